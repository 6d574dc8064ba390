// A second process for the settings tests:
//   sim_settings_tool auth REMOTE COUNT   for COUNT remote ports from REMOTE (hexadecimal) on
//                                         board 0: adds the settings, changes them, and removes
//                                         those of every other port again
//   sim_settings_tool krd LUN [COUNT]     stores COUNT LUNs (default 1) from LUN of board 1's own target
//                                         in the LUN priority store
// Exits 0 when every call succeeded, else 1 with the failing call on stderr.
#include "libvoska_api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

HBA_WWN wwn(uint64_t v) {
    HBA_WWN w;
    for (int i = 0; i < 8; ++i)
        w.wwn[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
    return w;
}

int auth(uint64_t remote, unsigned count) {
    AUTH_PASSWD_INFO none{};
    none.type = 3;
    for (unsigned i = 0; i < count; ++i) {
        VNY_FCSP_CONFIG c{};
        c.local_entity = wwn(0x10000000c9300001ULL);
        c.remote_entity = wwn(remote + i);
        c.authentication_timeout = 30;
        c.authentication_mode = 1;
        c.authentication_type_priority[0] = 1;
        c.hash_priority[0] = 1;
        uint32_t rc = VSK_SetAuthConfig(0, &c, &none);
        if (rc == 0) {
            c.authentication_timeout = 40;
            rc = VSK_SetAuthConfig(0, &c, &none);
        }
        if (rc == 0 && i % 2 == 1)
            rc = VSK_DeleteAuthConfig(0, c.local_entity, c.remote_entity, &none);
        if (rc != 0) {
            std::fprintf(stderr, "port %u: status x%x\n", i, rc);
            return 1;
        }
    }
    return 0;
}

int krd(uint64_t lun, unsigned count) {
    HBA_WWN init = wwn(0x10000000c9400001ULL), tgt = wwn(0x5006016000004001ULL);
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t rc = VSK_SetKRDLun(1, &init, &tgt, lun + i, 1, 1);
        if (rc != 0) {
            std::fprintf(stderr, "krd: LUN %llu status %u\n", static_cast<unsigned long long>(lun + i), rc);
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<VSK_BRDINFO> boards(8);
    if (VSK_InitDiagEnv(boards.data(), 8) == 0) {
        std::fprintf(stderr, "no boards\n");
        return 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "auth") == 0)
        return auth(std::strtoull(argv[2], nullptr, 16), static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "krd") == 0)
        return krd(std::strtoull(argv[2], nullptr, 0),
                   argc == 4 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 1);
    std::fprintf(stderr, "usage: sim_settings_tool auth REMOTE COUNT | krd LUN [COUNT]\n");
    return 2;
}
