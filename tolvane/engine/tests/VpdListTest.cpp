// The VPD entry list: conversion of raw VPD (both byte orders, every malformed form refused without a
// read past the data), the walk over the list and the listing labels.
#include "Clu_Vpd.h"

#include "VpdBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace vpdbytes;

// Converts to four entries: the identifier string, then PN, SN and V2 in this order.
Bytes Card()
{
    return Cat(Cat(Identifier("ZQ Card"), ReadOnly({{"PN", "P1"}, {"SN", "S123"}, {"V2", "ZQ-2"}})), Bytes{0x78});
}

struct Entry {
    std::string key, data;
};

// Collects the entries of a converted list. Each call returns the position for the next one, and
// an empty optional ends the loop. Key and data are taken as C strings, so data holding a zero
// byte would be cut there.
std::vector<Entry> Walk(const Bytes& list)
{
    std::vector<Entry> out;
    // The key and data areas have the smallest sizes that are accepted; one byte less in either is
    // refused, as a later test checks.
    std::array<char, 4> key{};
    std::array<char, 256> data{};
    std::optional<size_t> pos = 0;
    while ((pos = CLU_GetNextVpdEntry(list, *pos, key, data)))
        out.push_back({key.data(), data.data()});
    return out;
}

TEST(CluConvertVpd, ConvertsInPlaceIntoTheEntryList)
{
    Bytes raw = Card();
    ASSERT_EQ(CLU_ConvertVPD(raw), 0u);
    const auto entries = Walk(raw);
    ASSERT_EQ(entries.size(), 4u);
    // The identifier has no two-letter keyword, so its tag byte, doubled, serves as the key.
    EXPECT_EQ(entries[0].key, "\x82\x82");
    EXPECT_EQ(entries[0].data, "ZQ Card");
    EXPECT_EQ(entries[1].key, "PN");
    EXPECT_EQ(entries[2].key, "SN");
    EXPECT_EQ(entries[2].data, "S123");
    EXPECT_EQ(entries[3].data, "ZQ-2");
}

TEST(CluConvertVpd, SwappedWordsConvertLikeTheStraightForm)
{
    Bytes straight = Card();
    // Rounds the size up to a multiple of 4 (30 would become 32), since the loop below reverses
    // whole words and must not run past the end.
    straight.resize((straight.size() + 3) & ~size_t{3}, 0);
    Bytes swapped = straight;
    for (size_t i = 0; i < swapped.size(); i += 4)
        std::reverse(swapped.begin() + static_cast<std::ptrdiff_t>(i), swapped.begin() + static_cast<std::ptrdiff_t>(i) + 4);
    // Confirms the setup: the identifier tag has moved from byte 0 to byte 3.
    ASSERT_EQ(swapped[3], 0x82);
    ASSERT_EQ(CLU_ConvertVPD(straight), 0u);
    ASSERT_EQ(CLU_ConvertVPD(swapped), 0u);
    // Compares the whole buffers, so whatever follows the list must match as well.
    EXPECT_EQ(straight, swapped);
}

// Each case is its own exactly sized buffer: AddressSanitizer catches a read past the data.
TEST(CluConvertVpd, MalformedVpdIsRefusedWithoutReadingPastTheData)
{
    const Bytes good = Card();
    Bytes identOverrun = Identifier("ABC");
    identOverrun[1] = 40;  // the identifier claims more than there is
    Bytes keywordOverrun = Cat(Identifier("A"), ReadOnly({{"SN", "S1"}}));
    // SN's length byte is at 9: 4 bytes of identifier resource, 3 of resource header, 2 of keyword
    // name.
    keywordOverrun[4 + 3 + 2] = 200;  // SN's length byte runs past the end
    // The data stops right after the last keyword, with neither an end tag nor a zero byte; the
    // zero padding in the next test makes a similar list acceptable.
    const Bytes noEnd = Cat(Identifier("A"), ReadOnly({{"SN", "S1"}, {"PN", "P"}}, false));
    const Bytes identOnly = Identifier("A");
    // Two bytes of a three-byte resource header: the high byte of the length is missing.
    const Bytes cutHeader = Cat(Identifier("A"), Bytes{0x90, 0x10});
    // The keyword name is there but its length byte is not.
    const Bytes cutKeyword = Cat(Cat(Identifier("A"), Bytes{0x90, 0x10, 0x00}), Bytes{'S', 'N'});
    const Bytes otherTag = Cat(Identifier("A"), Bytes{0x91, 0x01, 0x00, 0x00});
    // Status 21 is for data over 1024 bytes, which 1025 exceeds by one; every other case expects
    // 250.
    struct Case {
        const char* name;
        Bytes data;
        uint32_t status;
    } cases[] = {
        {"too long", Bytes(1025, 0x82), 21},
        {"not VPD", Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 250},
        {"empty", Bytes{}, 250},
        {"identifier past the end", identOverrun, 250},
        {"keyword past the end", keywordOverrun, 250},
        {"no end of the keywords", noEnd, 250},
        {"identifier and nothing after", identOnly, 250},
        {"truncated read-only header", cutHeader, 250},
        {"truncated keyword", cutKeyword, 250},
        {"other resource", otherTag, 250},
        {"truncated list of a good card", Bytes(good.begin(), good.end() - 6), 250},
    };
    for (Case& c : cases) {
        Bytes exact(c.data.begin(), c.data.end());
        const Bytes before = exact;
        EXPECT_EQ(CLU_ConvertVPD(exact), c.status) << c.name;
        // Staying unchanged is only demanded of data that starts with the identifier tag and is
        // refused with 250; the oversized case and the one without the tag are left out.
        if (c.status == 250 && !before.empty() && before[0] == 0x82) {
            EXPECT_EQ(exact, before) << c.name << ": refused data stays as it was";
        }
    }
}

TEST(CluConvertVpd, AZeroByteInsideTheDataEndsTheList)
{
    // Keywords followed by zero padding (a region read longer than its VPD) end at the zero byte.
    Bytes raw = Cat(Identifier("A"), ReadOnly({{"SN", "S1"}}, false));
    raw.resize(raw.size() + 8, 0);
    ASSERT_EQ(CLU_ConvertVPD(raw), 0u);
    const auto entries = Walk(raw);
    // The identifier and SN; none of the eight padding bytes shows up as an entry.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].data, "S1");
}

TEST(CluGetNextVpdEntry, RefusesSmallAreasAndStopsAtTheEnd)
{
    Bytes raw = Card();
    ASSERT_EQ(CLU_ConvertVPD(raw), 0u);
    // Each small area is paired with one of sufficient size, so either alone must cause the
    // refusal.
    std::array<char, 3> smallKey{};
    std::array<char, 4> key{};
    std::array<char, 255> smallData{};
    std::array<char, 256> data{};
    EXPECT_FALSE(CLU_GetNextVpdEntry(raw, 0, smallKey, data));
    EXPECT_FALSE(CLU_GetNextVpdEntry(raw, 0, key, smallData));
    EXPECT_FALSE(CLU_GetNextVpdEntry(raw, raw.size(), key, data));
    // A list cut inside an entry never yields bytes past its end.
    const Bytes cut(raw.begin(), raw.begin() + 5);
    // Two key bytes and a length byte come before the data, so five bytes leave just "ZQ" of "ZQ
    // Card". The entry is shortened, not refused, and the position it returns yields nothing more.
    auto next = CLU_GetNextVpdEntry(cut, 0, key, data);
    ASSERT_TRUE(next);
    EXPECT_STREQ(data.data(), "ZQ");
    EXPECT_FALSE(CLU_GetNextVpdEntry(cut, *next, key, data));
}

TEST(VpdLabels, EveryLabelIsPaddedTo22Characters)
{
    // The common width lines up the colons of the listing, whatever the length of the text in
    // parentheses.
    const char* keys[] = {"CP", "EC", "FG", "LC", "MN", "PG", "PN", "SN"};
    for (const char* k : keys) {
        const char* label = VpdLabelOf(k);
        ASSERT_NE(label, nullptr) << k;
        EXPECT_EQ(std::strlen(label), 22u) << k;
        EXPECT_EQ(std::strncmp(label, k, 2), 0) << k;
    }
    EXPECT_STREQ(VpdLabelOf("SN"), "SN (Serial Number)    ");
    // V1 has no label, so a caller must handle null before printing.
    EXPECT_EQ(VpdLabelOf("V1"), nullptr);
}

}  // namespace
