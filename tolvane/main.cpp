// tolvane: entry point.
#include <cstdio>

int main() {
    std::fputs("tolvane: not built yet\n", stderr);
    return 1;
}
