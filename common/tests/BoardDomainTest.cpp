// The FCoE PCI domain lookup, run inside the simulated server (domain.srv).
#include "Board.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using Wwn = std::array<uint8_t, 8>;

TEST(BoardDomain, FindsTheFunctionOfThePortName)
{
    struct Case {
        const char* name;
        Wwn wwpn;
        // Domain number, or -1 when no port matches; 0 is a real domain, so it must not be taken
        // for a failure.
        int domain;
    } const cases[] = {
        {"domain 0", {0x10, 0x00, 0x00, 0x90, 0xfa, 0x00, 0x00, 0x02}, 0},
        {"domain 0x10 read as hex", {0x10, 0x00, 0x00, 0x90, 0xfa, 0x00, 0x10, 0x05}, 0x10},
        {"port of another driver", {0x10, 0x00, 0x00, 0x00, 0xc9, 0xaa, 0xbb, 0x07}, -1},
        {"unknown port", {0x10, 0x00, 0x00, 0x90, 0xfa, 0x00, 0x00, 0x03}, -1},
        {"node name is not a port name", {0x20, 0x00, 0x00, 0x90, 0xfa, 0x00, 0x00, 0x02}, -1},
    };
    for (const auto& c : cases) {
        // Both lookups are held to the same row, so they must agree on refusals too: changing only
        // the leading 0x10 to 0x20 already turns domain 0 into -1.
        EXPECT_EQ(GetDomainNumber(c.wwpn), c.domain) << c.name;
        EXPECT_EQ(GetDomainNumUsingSysDir(c.wwpn), c.domain) << c.name;
    }
}

}  // namespace
