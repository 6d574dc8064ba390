// selkran: entry point.
#include <cstdio>

int main() {
    std::fputs("selkran: not built yet\n", stderr);
    return 1;
}
