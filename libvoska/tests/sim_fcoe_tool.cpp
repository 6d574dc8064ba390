// A second process for the in-server FCoE tests: sets or reads a board's FCF connection list and
// FCoE parameters through the exported interface and prints what it got.
//   sim_fcoe_tool getconnect BOARD ROOM             -> "rc=N n=N max=N[ FLAGS:VLAN:FABRIC:SWITCH]..."
//   sim_fcoe_tool setconnect BOARD [FLAGS:VLAN:FABRIC:SWITCH]...  -> "rc=N"
//   sim_fcoe_tool getparams BOARD                   -> "rc=N fcmap=HEX valid=N vlan=N"
//   sim_fcoe_tool setparams BOARD FCMAP VALID VLAN  -> "rc=N"
// Numbers are decimal or 0x hex; names and the FC-MAP are hex bytes without separators.
#include "libvoska_api.h"
#include "sim_journal.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void hex_to(const std::string& hex, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n && 2 * i + 1 < hex.size(); ++i)
        out[i] = static_cast<uint8_t>(std::strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
}

unsigned long num(const char* s) { return std::strtoul(s, nullptr, 0); }

// A connection list with room for n entries, as callers allocate it.
std::vector<uint8_t> connect_list(size_t n) {
    return std::vector<uint8_t>(offsetof(VSK_FCoEConnectList, entries) + n * sizeof(VSK_FCoEFCFConnectEntry), 0);
}

VSK_FCoEFCFConnectEntry* entry_at(std::vector<uint8_t>& list, size_t i) {
    return reinterpret_cast<VSK_FCoEFCFConnectEntry*>(list.data() + offsetof(VSK_FCoEConnectList, entries) +
                                                      i * sizeof(VSK_FCoEFCFConnectEntry));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    std::vector<VSK_BRDINFO> boards(8);
    VSK_InitDiagEnv(boards.data(), 8);
    const std::string cmd = argv[1];
    const auto board = static_cast<uint32_t>(num(argv[2]));
    if (cmd == "getconnect" && argc == 4) {
        const size_t room = num(argv[3]);
        std::vector<uint8_t> buf = connect_list(room == 0 ? 1 : room);
        auto* list = reinterpret_cast<VSK_FCoEConnectList*>(buf.data());
        list->version = 1;
        list->numberOfEntries = static_cast<uint8_t>(room);
        const uint32_t rc = VSK_FCoEGetFCFConnectList(board, list);
        std::printf("rc=%u n=%u max=%u", rc, list->numberOfEntries, list->maxNumOfEntries);
        for (size_t i = 0; i < room && i < list->numberOfEntries; ++i) {
            const VSK_FCoEFCFConnectEntry* e = entry_at(buf, i);
            std::printf(" 0x%x:%u:%s:%s", e->flags, e->vlanId, hex_of(e->fabricName, 8).c_str(),
                        hex_of(e->switchName, 8).c_str());
        }
        std::printf("\n");
        return 0;
    }
    if (cmd == "setconnect") {
        const size_t n = static_cast<size_t>(argc - 3);
        std::vector<uint8_t> buf = connect_list(n == 0 ? 1 : n);
        auto* list = reinterpret_cast<VSK_FCoEConnectList*>(buf.data());
        list->version = 1;
        list->numberOfEntries = static_cast<uint8_t>(n);
        for (size_t i = 0; i < n; ++i) {
            char flags[16] = {}, fabric[17] = {}, sw[17] = {};
            unsigned vlan = 0;
            if (std::sscanf(argv[3 + i], "%15[^:]:%u:%16[^:]:%16s", flags, &vlan, fabric, sw) != 4)
                return 2;
            VSK_FCoEFCFConnectEntry* e = entry_at(buf, i);
            e->flags = static_cast<uint16_t>(num(flags));
            e->vlanId = static_cast<uint16_t>(vlan);
            hex_to(fabric, e->fabricName, 8);
            hex_to(sw, e->switchName, 8);
        }
        std::printf("rc=%u\n", VSK_FCoESetFCFConnectList(board, list));
        return 0;
    }
    if (cmd == "getparams") {
        VSK_FCoEParam p{};
        p.version = 1;
        const uint32_t rc = VSK_FCoEGetParams(board, &p);
        std::printf("rc=%u fcmap=%s valid=%u vlan=0x%x\n", rc, hex_of(p.FCMap, 3).c_str(), p.VLanValid, p.VLanId);
        return 0;
    }
    if (cmd == "setparams" && argc == 6) {
        VSK_FCoEParam p{};
        p.version = 1;
        hex_to(argv[3], p.FCMap, 3);
        p.VLanValid = static_cast<uint8_t>(num(argv[4]));
        p.VLanId = static_cast<uint16_t>(num(argv[5]));
        std::printf("rc=%u\n", VSK_FCoESetParams(board, &p));
        return 0;
    }
    return 2;
}
