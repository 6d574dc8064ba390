// Library frame: version text.
#include "libvoska_api.h"

#include <cstdio>

extern "C" VSK_EXPORT void VSK_GetLibVer(char* ver) {
    if (ver == nullptr)
        return;
    std::snprintf(ver, 19, "%d.%d.%d%s", 12, 0, 1241, "");
}
