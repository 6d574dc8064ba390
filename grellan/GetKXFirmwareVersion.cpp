// Fibre Channel type codes. Diagnostics go to dbg.log only.
#include "GetKXFirmwareVersion.h"

#include "Board.h"
#include "FamilyLetters.h"
#include "grellan_common.h"

#include <cstdio>

namespace {

void putCode(char* code, int family, char kind) {
    code[0] = familyLetter(family);
    code[1] = kind;
    code[2] = '\0';
}

}  // namespace

int getLegacyFwType(char* code, size_t codeSize, uint32_t deviceId, uint32_t vendorId, uint32_t subDeviceId,
                    uint32_t subVendorId, uint32_t multiChannel) {
    logDebugOutput("\n[getLegacyFwType]\n");
    if (code == nullptr || deviceId == 0 || vendorId == 0 || subDeviceId == 0 || subVendorId == 0) {
        logDebugOutput("Invalid arguments! rm_status %d\n", 4);
        return 4;
    }
    if (codeSize < 8) {
        logDebugOutput("Insufficient buffer! rm_status %d\n", 4);
        return 4;
    }
    const int d = static_cast<int>(deviceId);
    const int v = static_cast<int>(vendorId);
    const int ss = static_cast<int>(subDeviceId);
    const int sv = static_cast<int>(subVendorId);
    const bool multi = multiChannel != 0;
    int status = 0;
    switch (deviceId) {
    case 0x0700: case 0x0702: case 0x0704: case 0x0710: case 0x0712: case 0x0714:
    case 0x0720: case 0x0722: case 0x0724: case 0xE200: case 0xE220: case 0xE260: case 0xE300:
        code[0] = '\0';
        break;
    case 0xF015: putCode(code, 5, 'F'); break;
    case 0xF098: putCode(code, 14, 'F'); break;
    case 0xF0A1: putCode(code, 22, 'M'); break;
    case 0xF0A5: putCode(code, 18, 'F'); break;
    case 0xF0D5: putCode(code, 26, 'F'); break;
    case 0xF0E1: putCode(code, 3, 'M'); break;
    case 0xF0E5: putCode(code, 30, 'F'); break;
    case 0xF100:
        if (isZandorDoskinBladeBoard(d, v, ss, sv)) {
            putCode(code, 15, 'H');
        } else if (isZandorBladeBoard(d, v, ss, sv)) {
            putCode(code, 15, 'F');
        } else {
            putCode(code, 15, 'D');
        }
        break;
    case 0xF180: putCode(code, 0, 'D'); break;
    case 0xF980: putCode(code, 12, multi ? 'F' : 'D'); break;
    case 0xFA00: putCode(code, 16, 'D'); break;
    case 0xFD00: putCode(code, 24, isMirelBladeBoard(d, v, ss, sv) || multi ? 'F' : 'D'); break;
    case 0xFE00: putCode(code, 28, isCaskelBladeBoard(d, v, ss, sv) || multi ? 'F' : 'D'); break;
    case 0xFE05: putCode(code, 11, multi ? 'F' : 'D'); break;
    default: status = 1; break;
    }
    logDebugOutput("%-20s : %s\n", "getLegacyFwType", code);
    return status;
}

int getEncodedRev(const struct encoded_rev& rev, char* out, size_t outSize) {
    logDebugOutput("Version       = %u\n", static_cast<unsigned>(rev.version));
    logDebugOutput("Revision      = %u\n", static_cast<unsigned>(rev.revision));
    logDebugOutput("Fixlevel      = %u\n", static_cast<unsigned>(rev.fixlevel));
    static constexpr char kLetters[4] = {'N', 'A', 'B', 'X'};
    char letter = kLetters[rev.dist_type & 3];
    logDebugOutput("Dist_type     = %c (%u)\n", letter, static_cast<unsigned>(rev.dist_type));
    logDebugOutput("Dist_cnt      = %u\n", static_cast<unsigned>(rev.dist_cnt));
    std::snprintf(out, outSize, "%u%u%u%c%u", static_cast<unsigned>(rev.version),
                  static_cast<unsigned>(rev.revision), static_cast<unsigned>(rev.fixlevel), letter,
                  static_cast<unsigned>(rev.dist_cnt));
    return 0;
}
