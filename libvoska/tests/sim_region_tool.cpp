// A second process for the in-server tests: reads or changes a board's configuration regions
// through the exported interface and prints what it got.
//   sim_region_tool dump BOARD REGION LENGTH     -> "rc=N len=N hex=..."
//   sim_region_tool update BOARD REGION HEX      -> "rc=N rsp=N"
//   sim_region_tool linkdown BOARD VALUE         -> "rc=N"
#include "libvoska_api.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    std::vector<VSK_BRDINFO> boards(8);
    VSK_InitDiagEnv(boards.data(), 8);
    const std::string cmd = argv[1];
    const auto board = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0));
    if (cmd == "dump" && argc >= 5) {
        const auto region = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
        uint32_t len = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0));
        std::vector<uint8_t> buf(len + 1, 0);
        const uint32_t rc = VSK_IssueDumpMBox(board, 2, 0, region, 0, buf.data(), &len);
        std::printf("rc=%u len=%u hex=", rc, len);
        for (uint32_t i = 0; i < len; ++i)
            std::printf("%02x", buf[i]);
        std::printf("\n");
        return 0;
    }
    if (cmd == "update" && argc >= 5) {
        const auto region = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
        const std::string hex = argv[4];
        std::vector<uint8_t> data;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            data.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
        uint32_t rsp = 0;
        const uint32_t rc = VSK_IssueUpdateCfgMBox(board, 2, region, data.data(), static_cast<uint32_t>(data.size()), &rsp);
        std::printf("rc=%u rsp=%u\n", rc, rsp);
        return 0;
    }
    if (cmd == "linkdown") {
        const uint32_t rc = VSK_SetPersistLinkDown(board, static_cast<uint16_t>(std::strtoul(argv[3], nullptr, 0)));
        std::printf("rc=%u\n", rc);
        return 0;
    }
    return 2;
}
