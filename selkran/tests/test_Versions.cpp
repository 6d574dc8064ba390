// Version texts: splitting, comparison and the action each comparison gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Versions.h"

namespace {

// Empty parts are kept at the start and in the middle but not at the end: ".5" gives "" and "5",
// while "1." gives just "1". An empty text gives no parts at all, not one empty part.
TEST(Versions, SplitString) {
    const std::vector<std::pair<std::wstring, std::vector<std::wstring>>> cases = {
        {L"", {}},
        {L"1.", {L"1"}},
        {L".5", {L"", L"5"}},
        {L"1..2", {L"1", L"", L"2"}},
        {L"11.2.3", {L"11", L"2", L"3"}},
        {L"abc", {L"abc"}},
    };
    for (const auto& [text, parts] : cases) {
        // The message narrows the text character by character, so it stays readable only while the
        // cases are plain ASCII.
        EXPECT_EQ(SplitString(text, L'.'), parts) << std::string(text.begin(), text.end());
    }
}

// The sign is seen from the packaged side: 1 means the package is newer, so swapping the operands
// would turn an upgrade into a downgrade.
struct Cmp {
    const wchar_t* packaged;
    const wchar_t* installed;
    int expected;
};

// Parts compare as numbers, so "2.1" equals "2.01" and "1.10" beats "1.9". An extra part still
// counts when it is zero: "2.1.0" beats "2.1".
TEST(Versions, CompareVersions) {
    const std::vector<Cmp> cases = {
        {L"10.2", L"9.7", 1},
        {L"9.7", L"10.2", -1},
        {L"2.1", L"2.01", 0},
        {L"2.1.0", L"2.1", 1},
        {L"2.1", L"2.1.0", -1},
        {L"1.10", L"1.9", 1},
        {L"1.x", L"1.y", -1},
        {L"2.1a", L"2.1b", -1},
        {L"", L"", 0},
        {L"", L"1", -1},
        {L"1", L"", 1},
        {L"11.1.183.21", L"11.1.183.21", 0},
        // Parts too long for any integer type still compare as numbers.
        {L"1.99999999999999999999999", L"1.100000000000000000000000", -1},
        {L"1.000000000000000000000000000007", L"1.7", 0},
    };
    for (const Cmp& c : cases) {
        EXPECT_EQ(CompareVersions(c.packaged, c.installed), c.expected)
            << std::wstring(c.packaged).size() << " " << std::string(c.packaged, c.packaged + wcslen(c.packaged))
            << " vs " << std::string(c.installed, c.installed + wcslen(c.installed));
    }
}

// A result of 0 does not mean equal texts: "5X1" against "5Y1" and "123" against "456" both give
// it, and ActionFor turns 0 into "rewrite".
TEST(Versions, SplitCompare) {
    const std::vector<Cmp> cases = {
        {L"5A2", L"5A1", 1},     // heads equal, tails 2 > 1
        {L"6A1", L"5B9", 1},     // heads decide; the set-aside letters are never compared
        {L"5X1", L"5Y1", 0},
        {L"4.02a1", L"4.02a1", 0},  // head "4", tail "02a1"
        {L"123", L"5A1", -1},    // all digits: empty head and tail against head 5
        {L"123", L"456", 0},     // both all digits: nothing compared
        {L"", L"", 0},
    };
    for (const Cmp& c : cases) {
        EXPECT_EQ(SplitCompareVersions(c.packaged, c.installed), c.expected)
            << std::string(c.packaged, c.packaged + wcslen(c.packaged)) << " vs "
            << std::string(c.installed, c.installed + wcslen(c.installed));
    }
}

TEST(Versions, ActionsAndPadding) {
    EXPECT_EQ(ActionFor(1), L"upgrade");
    EXPECT_EQ(ActionFor(0), L"rewrite");
    EXPECT_EQ(ActionFor(-1), L"downgrade");
    // A value outside -1 to 1 gets its own word.
    EXPECT_EQ(ActionFor(2), L"unknown");
    // Zeros are added on the left up to four characters; longer text is never cut.
    EXPECT_EQ(PadHex4(""), "0000");
    EXPECT_EQ(PadHex4("7"), "0007");
    EXPECT_EQ(PadHex4("720"), "0720");
    EXPECT_EQ(PadHex4("19A2"), "19A2");
    EXPECT_EQ(PadHex4("12345"), "12345");
}

}  // namespace
