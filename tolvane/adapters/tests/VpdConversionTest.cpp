// VPD conversion, list walk and OEM check.
#include "VpdConversion.h"

#include "AdapterFixture.h"
#include "VpdBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vpdbytes;

// The example region (the read-only resource's own length is not used by the conversion): identifier "ABCDE", then "VG" = "1014", then "RV".
Bytes ExampleRegion()
{
    return Cat(Identifier("ABCDE"), ReadOnly({{"VG", "1014"}}));
}

TEST(CConvertVPD, ConvertsTheExampleInPlace)
{
    Bytes data = ExampleRegion();
    // 3 header bytes and 5 characters for the identifier, 7 for the VG record, and 7 for the
    // read-only resource's header and its RV record.
    ASSERT_EQ(data.size(), 22u);
    ASSERT_EQ(CConvertVPD(data), 0);
    // The identifier becomes a record shaped like a keyword: its tag doubled as a two-byte name,
    // then a one-byte length in place of the two-byte one. The read-only header and RV are
    // dropped, so 8 + 7 = 15 bytes remain of the 22.
    const Bytes want = {0x82, 0x82, 5, 'A', 'B', 'C', 'D', 'E', 'V', 'G', 4, '1', '0', '1', '4'};
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 15), want);
    EXPECT_EQ(Bytes(data.begin() + 15, data.end()), Bytes(7, 0)) << "the rest of the raw length is zero";
}

TEST(CConvertVPD, RefusesAndLeavesDataUnchanged)
{
    struct Case {
        const char* name;
        Bytes data;
        int expected;
    };
    Bytes tooLong = ExampleRegion();
    // One byte over the limit; the content is otherwise the valid example, so size alone causes
    // the refusal.
    tooLong.resize(1025, 0);
    Bytes identOverrun = Identifier("ABCDE");
    identOverrun[1] = 40;  // claims 40 bytes of text, 5 are there
    Bytes keywordOverrun = Cat(Identifier("ID"), ReadOnly({{"SN", "12345"}}, false));
    keywordOverrun.back() = '5';
    // The value's five characters are the last bytes, as RV is left out here, which puts the
    // length byte sixth from the end.
    keywordOverrun[keywordOverrun.size() - 6] = 200;  // SN claims 200 bytes
    // The length is stored low byte first, and both bytes are 0xFF. The total stays at the
    // permitted 1024, so the refusal comes from the identifier's length and not from the size
    // limit.
    Bytes hugeIdentifier = {0x82, 0xFF, 0xFF};
    hugeIdentifier.resize(1024, 'x');
    // Code 2 means the data does not begin with an identifier tag, which includes empty data; the
    // other refusals give 1.
    const Case cases[] = {
        {"longer than 1024", tooLong, 1},
        {"first byte not 0x82", Cat(Bytes{0x90, 0, 0}, ExampleRegion()), 2},
        {"empty", Bytes{}, 2},
        {"unknown tag after identifier", Cat(Identifier("ABC"), Bytes{0x78, 0, 0}), 1},
        {"identifier runs past the data", identOverrun, 1},
        {"keyword runs past the data", keywordOverrun, 1},
        {"identifier of 65535 bytes", hugeIdentifier, 1},
    };
    for (const auto& c : cases) {
        // Conversion works in place, so it gets a copy and the case keeps the original for the
        // comparison.
        Bytes data = c.data;
        EXPECT_EQ(CConvertVPD(data), c.expected) << c.name;
        EXPECT_EQ(data, c.data) << c.name;
    }
}

TEST(CConvertVPD, ZeroLengthRecordEndsTheList)
{
    // SN sits behind the empty EC on purpose: conversion still succeeds, but the walk never
    // reaches SN.
    Bytes data = Cat(Identifier("ID"), ReadOnly({{"PN", "P1"}, {"EC", ""}, {"SN", "S9"}}));
    ASSERT_EQ(CConvertVPD(data), 0);
    std::array<char, 4> name{};
    std::array<char, 256> value{};
    auto pos = GetNextVpdEntry(data, 0, name, value);
    ASSERT_TRUE(pos);
    EXPECT_STREQ(value.data(), "ID");
    // The returned position is the offset of the next record and is passed back in to continue the
    // walk.
    pos = GetNextVpdEntry(data, *pos, name, value);
    ASSERT_TRUE(pos);
    EXPECT_STREQ(name.data(), "PN");
    EXPECT_FALSE(GetNextVpdEntry(data, *pos, name, value)) << "EC has length 0: the list ends there";
}

TEST(CConvertVPD, DataWithoutRvEndsAtTheEnd)
{
    // The false argument leaves out RV, so the conversion has to stop at the end of the data
    // instead.
    Bytes data = Cat(Identifier("ID"), ReadOnly({{"SN", "S1"}}, false));
    EXPECT_EQ(CConvertVPD(data), 0);
}

TEST(GetNextVpdEntry, AreaSizesAndEnd)
{
    Bytes data = ExampleRegion();
    ASSERT_EQ(CConvertVPD(data), 0);
    std::array<char, 4> name{};
    std::array<char, 256> value{};
    // Both short areas are one below the accepted size. A one-byte length allows 255 characters,
    // and the terminating NUL makes 256.
    std::array<char, 255> shortValue{};
    std::array<char, 3> shortName{};
    EXPECT_FALSE(GetNextVpdEntry(data, 0, name, shortValue)) << "value area of 255";
    EXPECT_FALSE(GetNextVpdEntry(data, 0, shortName, value)) << "name area of 3";
    auto pos = GetNextVpdEntry(data, 0, name, value);
    // The first record takes 3 + 5 bytes, so the next starts at 8; VG takes 3 + 4 more and ends at
    // 15, where the zero fill ends the list.
    ASSERT_EQ(pos, 8u);
    EXPECT_STREQ(name.data(), "\x82\x82");
    EXPECT_STREQ(value.data(), "ABCDE");
    pos = GetNextVpdEntry(data, *pos, name, value);
    ASSERT_EQ(pos, 15u);
    EXPECT_STREQ(name.data(), "VG");
    EXPECT_STREQ(value.data(), "1014");
    EXPECT_FALSE(GetNextVpdEntry(data, *pos, name, value));
    // An offset beyond the 22 bytes gives no entry rather than a read out of range.
    EXPECT_FALSE(GetNextVpdEntry(data, 1000, name, value));
}

TEST(GetNextVpdEntry, TruncatedListStaysInBounds)
{
    const Bytes list = {'S', 'N', 50, 'a', 'b'};  // claims 50 value bytes, 2 are there
    std::array<char, 4> name{};
    std::array<char, 256> value{};
    // The value is cut to the two bytes present, and the returned position must then yield no
    // further entry.
    auto pos = GetNextVpdEntry(list, 0, name, value);
    ASSERT_TRUE(pos);
    EXPECT_STREQ(value.data(), "ab");
    EXPECT_FALSE(GetNextVpdEntry(list, *pos, name, value));
}

class VpdRead : public AdapterListTest {};

TEST_F(VpdRead, GetVpdReadsConvertsAndReportsLength)
{
    SetAdapterList({FcPort({0xF100})});
    Fake().adapters[0].region14 = ExampleRegion();
    std::array<uint8_t, 1024> buf;
    // A non-zero fill, so that zeros found later must have been written by the call.
    buf.fill(0xEE);
    // Capacity on the way in, bytes read on the way out: 22 is the raw length, not the 15
    // converted bytes.
    uint32_t length = 1024;
    EXPECT_EQ(GetVPD(0, buf, &length), 0u);
    EXPECT_EQ(length, 22u);
    EXPECT_EQ(buf[0], 0x82);
    EXPECT_EQ(buf[15], 0);
    EXPECT_EQ(buf[1023], 0) << "the whole capacity is cleared first";
}

TEST_F(VpdRead, GetVpdFailures)
{
    SetAdapterList({FcPort({0xF100})});
    std::array<uint8_t, 1024> buf;

    // The read fails: its status and length 0.
    Fake().adapters[0].region14Status = 0x1E;
    uint32_t length = 1024;
    EXPECT_EQ(GetVPD(0, buf, &length), 0x1Eu);
    EXPECT_EQ(length, 0u);

    // Capacity 100 for 400 bytes: 1, the length read, and the buffer stays cleared.
    Fake().adapters[0].region14Status = 0;
    Fake().adapters[0].region14 = ExampleRegion();
    Fake().adapters[0].region14.resize(400, 0);
    buf.fill(0xEE);
    length = 100;
    EXPECT_EQ(GetVPD(0, buf, &length), 1u);
    EXPECT_EQ(length, 400u);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + 100, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(buf[100], 0xEE) << "nothing past the capacity is touched";

    // Not an identifier resource first: 2.
    Fake().adapters[0].region14 = {0x90, 0x03, 0x00, 'R', 'V', 0};
    // The previous call overwrote length with 400, so the capacity has to be set again.
    length = 1024;
    EXPECT_EQ(GetVPD(0, buf, &length), 2u);

    // A reader that reports more bytes than the work area holds is not trusted.
    Fake().adapters[0].region14 = ExampleRegion();
    // The region really holds 22 bytes; only the reported count is inflated.
    Fake().adapters[0].claimedBytes = 5000;
    length = 1024;
    EXPECT_EQ(GetVPD(0, buf, &length), 1u);
}

struct OemCase {
    const char* name;
    Bytes region;
    uint16_t expected;
};

TEST_F(VpdRead, OemCheck)
{
    // The flag depends on the last four characters of a VG value: "OEM-A1014" matches, "10145"
    // ends in "0145" and does not, and "014" is too short. One match is enough, and a later VG
    // without it does not undo the result.
    const OemCase cases[] = {
        {"VG ends in 1014", ExampleRegion(), 1},
        {"VG ends in 1014 after other text", Cat(Identifier("X"), ReadOnly({{"VG", "OEM-A1014"}})), 1},
        {"1014 in the middle", Cat(Identifier("X"), ReadOnly({{"VG", "10145"}})), 0},
        {"short VG", Cat(Identifier("X"), ReadOnly({{"VG", "014"}})), 0},
        {"other keyword", Cat(Identifier("X"), ReadOnly({{"V5", "1014"}})), 0},
        {"any VG entry counts", Cat(Identifier("X"), ReadOnly({{"VG", "1014"}, {"VG", "0000"}})), 1},
        {"later VG entry counts", Cat(Identifier("X"), ReadOnly({{"VG", "0000"}, {"VG", "x1014"}})), 1},
        {"not VPD", Bytes{0x91, 0x00, 0x00}, 0},
    };
    for (const auto& c : cases) {
        AdapterListEntry e = FcPort({0xF100});
        e.oemBoardFlag = 7;  // cleared first, whatever the outcome
        SetAdapterList({e});
        Fake().adapters[0].region14 = c.region;
        Varkon_ZRange_Check(0);
        EXPECT_EQ(gAdapters[0].oemBoardFlag, c.expected) << c.name;
    }
    Fake().adapters[0].region14Status = 3;
    // Preset to 1 so that the 0 expected below must come from the call.
    gAdapters[0].oemBoardFlag = 1;
    Varkon_ZRange_Check(0);
    EXPECT_EQ(gAdapters[0].oemBoardFlag, 0) << "a failed read leaves the flag at 0";
}

}  // namespace
