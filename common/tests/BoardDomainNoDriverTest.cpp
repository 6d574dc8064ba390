// The FCoE PCI domain lookup on a server without the FCoE driver (domain_nodriver.srv).
#include "Board.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

TEST(BoardDomainNoDriver, DriverDirectoryMissing)
{
    const std::array<uint8_t, 8> wwpn = {0x10, 0x00, 0x00, 0x90, 0xfa, 0x00, 0x00, 0x02};
    EXPECT_EQ(GetDomainNumber(wwpn), -1);
}

}  // namespace
