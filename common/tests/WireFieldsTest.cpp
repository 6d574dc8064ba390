/*
 * Stores and reads 16- and 32-bit values low byte first at unaligned offsets of one array.
 */
#include "WireFields.h"

#include <gtest/gtest.h>

#include <array>

TEST(WireFields, LittleEndianAtAnyOffsetWithoutTouchingNeighbours) {
    std::array<uint8_t, 8> b{};
    b.fill(0xEE);
    PutWord(b, 1, 0x11223344);
    EXPECT_EQ(b, (std::array<uint8_t, 8>{0xEE, 0x44, 0x33, 0x22, 0x11, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(GetWord(b, 1), 0x11223344u);
    PutHalf(b, 5, 0xA1B2);
    EXPECT_EQ(b[5], 0xB2);
    EXPECT_EQ(b[6], 0xA1);
    EXPECT_EQ(b[7], 0xEE);
    EXPECT_EQ(GetHalf(b, 5), 0xA1B2);
    // Offset 4 straddles both values: 0x11 from PutWord, then 0xB2 from PutHalf.
    EXPECT_EQ(GetHalf(b, 4), 0xB211);
    EXPECT_EQ(GetWord(b, 4), 0xEEA1B211u);
}
