// grellan: entry point.
#include <cstdio>

int main() {
    std::fputs("grellan: not built yet\n", stderr);
    return 1;
}
