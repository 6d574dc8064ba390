/* A program built against the installed libvoska: prints the library's version, which needs no adapter. */
#include <libvoska_api.h>
#include <stdio.h>

int main(void)
{
    char version[19] = "";
    VSK_GetLibVer(version);
    printf("%s\n", version);
    return 0;
}
