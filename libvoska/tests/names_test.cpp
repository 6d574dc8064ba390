// Name tables: words to numbers and back, single values and bit sets.
#include "vsk_api.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The row with the null name ends the table. Its 0 is also the answer for a text that matches
// nothing, so no real mode uses 0.
const named_const board_modes[] = {
    {"online", 1}, {"offline", 2}, {"warm", 3}, {"dump", 4}, {"error", 5}, {nullptr, 0},
};

TEST(NameTables, Str2enumMatchesByPrefixAfterBlanks) {
    // The table's name must be a prefix of the text, not the reverse: "warm start" gives 3, while
    // "off" is shorter than "offline" and gives 0.
    struct Case {
        const char* text;
        uint32_t want;
    } cases[] = {
        {" offline", 2}, {"online\n", 1}, {"\twarm start", 3}, {"error", 5}, {"standby", 0}, {"", 0}, {"off", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str2enum(c.text, board_modes), c.want) << c.text;
    EXPECT_EQ(str2enum(nullptr, board_modes), 0u);
}

TEST(NameTables, Enum2strCopiesBoundedAndLeavesUnknownUntouched) {
    char buf[16];
    EXPECT_EQ(enum2str(buf, sizeof buf, 2, board_modes), 7);
    EXPECT_STREQ(buf, "offline");

    // Four bytes hold three characters and the terminator; the result counts what was copied, not
    // the full seven.
    char small[4];
    EXPECT_EQ(enum2str(small, sizeof small, 2, board_modes), 3);
    EXPECT_STREQ(small, "off");

    // Ten bytes are the nine letters and the terminator. An unknown value writes nothing, so a
    // caller must fill the buffer beforehand or check for 0.
    std::memcpy(buf, "untouched", 10);
    EXPECT_EQ(enum2str(buf, sizeof buf, 6, board_modes), 0);
    EXPECT_STREQ(buf, "untouched");
}

TEST(NameTables, Str2bitfieldOrsEveryItem) {
    EXPECT_EQ(str2bitfield("FCP Target, FCP Initiator", ',', vsk_rport_roles), 3u);
    EXPECT_EQ(str2bitfield("Fabric Port", ',', vsk_rport_roles), 0x10u);
    // Empty items and leading blanks are skipped.
    EXPECT_EQ(str2bitfield(",, Directory Server,Time Server", ',', vsk_rport_roles), 0xC0u);
    EXPECT_EQ(str2bitfield("unknown", ',', vsk_rport_roles), 0u);
    EXPECT_EQ(str2bitfield("", ',', vsk_rport_roles), 0u);
    EXPECT_EQ(str2bitfield(nullptr, ',', vsk_rport_roles), 0u);
    // An item shorter than a name does not match it.
    EXPECT_EQ(str2bitfield("FCP", ',', vsk_rport_roles), 0u);
}

TEST(NameTables, Bitfield2strJoinsAndCuts) {
    char buf[64];
    // 10 + 2 + 13 characters: a blank follows the separator.
    EXPECT_EQ(bitfield2str(buf, sizeof buf, 3, ',', vsk_rport_roles), 25);
    EXPECT_STREQ(buf, "FCP Target, FCP Initiator");

    char cut[16];
    // The filler would expose a missing terminator.
    std::memset(cut, 'x', sizeof cut);
    EXPECT_EQ(bitfield2str(cut, sizeof cut, 3, ',', vsk_rport_roles), 15);
    EXPECT_STREQ(cut, "FCP Target, FCP");

    // Unlike enum2str with an unknown value, an empty bit set does write an empty string.
    EXPECT_EQ(bitfield2str(buf, sizeof buf, 0, ',', vsk_rport_roles), 0);
    EXPECT_STREQ(buf, "");

    char tiny[1];
    EXPECT_EQ(bitfield2str(tiny, sizeof tiny, 3, ',', vsk_rport_roles), 0);
    EXPECT_EQ(tiny[0], '\0');
}

TEST(NameTables, ChopCrRemovesOnlyTheLastLineFeed) {
    // The text is changed in place, so it must be a writable array, not a literal.
    char a[] = "one\ntwo\n";
    EXPECT_STREQ(vsk_str_chop_cr(a), "one\ntwo");
    char b[] = "none";
    EXPECT_STREQ(vsk_str_chop_cr(b), "none");
    EXPECT_EQ(vsk_str_chop_cr(nullptr), nullptr);
}

}  // namespace
