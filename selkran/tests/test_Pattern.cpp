// The regular-expression kit: syntax, Perl-style greedy groups, flags, and bounded work on hostile text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Pattern.h"

namespace {

// One row of the table below. A group that took no part in the match is listed as "", and only the
// groups listed are compared, so a row with {} says nothing about groups.
struct MatchCase {
    const char* expr;
    unsigned flags;
    std::string text;
    bool matches;
    std::vector<std::string> groups;  // groups 1..n when it matches
};

TEST(Pattern, FullMatchTable) {
    // The group rows pin down the order of tries. For (a|ab)(c|bcd) on abcd, a is tried first and
    // bcd takes the rest; ab followed by c would leave the d over. For (a+)(a*) the first group
    // takes all three letters and leaves the second empty but set.
    const std::vector<MatchCase> cases = {
        {"\\d+", Pattern::kNone, "12345", true, {}},
        {"\\d+", Pattern::kNone, "12a45", false, {}},
        {"\\d+", Pattern::kNone, "", false, {}},
        {"\\d+", Pattern::kNone, "123\n", false, {}},  // full match: a trailing line feed is text too
        {"a.c", Pattern::kNone, "a\nc", false, {}},
        {"a.c", Pattern::kDotAll, "a\nc", true, {}},
        {"abc", Pattern::kCaseInsensitive, "AbC", true, {}},
        {"abc", Pattern::kNone, "AbC", false, {}},
        {"(a|ab)(c|bcd)", Pattern::kNone, "abcd", true, {"a", "bcd"}},
        {"(a+)(a*)", Pattern::kNone, "aaa", true, {"aaa", ""}},
        {"(.+),(.+)", Pattern::kNone, "x,y,z", true, {"x,y", "z"}},  // greedy: the last comma that works
        {"(\\w{1,4}),", Pattern::kNone, "ABCD,", true, {"ABCD"}},
        {"(\\w{1,4}),", Pattern::kNone, "ABCDE,", false, {}},
        {"x{2,}", Pattern::kNone, "xxxxx", true, {}},
        {"x{3}", Pattern::kNone, "xx", false, {}},
        {"[\\w\\.]+", Pattern::kNone, "AB1.2_3", true, {}},
        {"[\\w\\.]+", Pattern::kNone, "AB1.2-3", false, {}},
        {"[^a-c]+", Pattern::kNone, "xyz", true, {}},
        {"[^a-c]+", Pattern::kNone, "xbz", false, {}},
        {"(?:ab)+(c)?", Pattern::kNone, "ababab", true, {""}},
        {"^a$\\n^b$", Pattern::kMultiline, "a\nb", true, {}},
        {"^a$\\n^b$", Pattern::kNone, "a\nb", false, {}},
        {"a\\.b", Pattern::kNone, "a.b", true, {}},
        {"a\\.b", Pattern::kNone, "axb", false, {}},
        {"(a*)*b", Pattern::kNone, "aaab", true, {"aaa"}},  // an empty pass does not repeat a loop
        {"Red Hat Enterprise Linux.*release 5.*", Pattern::kDotAll | Pattern::kMultiline,
         "Red Hat Enterprise Linux Server release 5.8 (Tikanga)\n", true, {}},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(std::string(c.expr) + " on \"" + c.text + "\"");
        std::string error;
        const auto pattern = Pattern::Compile(c.expr, c.flags, &error);
        // A row that does not compile ends the whole test, as the pattern is dereferenced in the
        // next step.
        ASSERT_TRUE(pattern.has_value()) << error;
        Matcher m(*pattern, c.text);
        ASSERT_EQ(m.Matches(), c.matches);
        if (c.matches) {
            EXPECT_EQ(m.Group(0), c.text);
            for (std::size_t i = 0; i < c.groups.size(); ++i) {
                // Group 0 is the whole match, so the first listed group has number 1.
                EXPECT_EQ(m.Group(static_cast<int>(i + 1)), c.groups[i]) << "group " << i + 1;
            }
        } else {
            // A failed match must leave no partial groups behind from the paths that were tried.
            EXPECT_EQ(m.Group(0), "");
            EXPECT_FALSE(m.GroupMatched(1));
        }
    }
}

TEST(Pattern, GroupsOutOfRangeOrUnsetAreEmpty) {
    // Only one side of the alternation can take part, so group 1 exists but is unset, while 3 and
    // -1 do not exist. Group() gives "" for all of them, and only GroupMatched tells unset from
    // empty.
    const auto pattern = Pattern::Compile("(a)|(b)");
    ASSERT_TRUE(pattern);
    Matcher m(*pattern, "b");
    ASSERT_TRUE(m.Matches());
    EXPECT_FALSE(m.GroupMatched(1));
    EXPECT_EQ(m.Group(1), "");
    EXPECT_EQ(m.Group(2), "b");
    EXPECT_EQ(m.Group(3), "");
    EXPECT_EQ(m.Group(-1), "");
    EXPECT_EQ(pattern->GroupCount(), 2);
}

TEST(Pattern, SyntaxErrorsAreRefused) {
    // Besides plain mistakes the list has a reversed count and a reversed range, an unknown
    // escape, a repeat count that is too large, and a lookahead, which is not supported. Each must
    // also fill in the error text.
    for (const char* bad : {"(ab", "ab)", "[ab", "*a", "a{2,1}", "a{", "\\", "\\q", "a{5000}", "(?=a)", "[z-a]"}) {
        SCOPED_TRACE(bad);
        std::string error;
        EXPECT_FALSE(Pattern::Compile(bad, Pattern::kNone, &error).has_value());
        EXPECT_FALSE(error.empty());
    }
}

TEST(Pattern, DeepNestingIsRefusedNotRecursedInto) {
    // The parentheses balance, so the syntax is correct and depth is the only reason to refuse it.
    const std::string deep = std::string(10000, '(') + "a" + std::string(10000, ')');
    EXPECT_FALSE(Pattern::Compile(deep).has_value());
}

// The order of the labels keeps the groups apart. VID= also occurs inside SVID=, and the greedy .*
// tries that later place first, but no SSID= follows there, so the match falls back to the real
// VID.
constexpr const char* kQueryExpr =
    "HBA=(.+),.*PCI ID=(\\w{1,4}),.*VID=(\\w{1,4}),.*SSID=(\\w{1,4}),.*SVID=(\\w{1,4}),.*Firmware=(.+),"
    ".*Boot Code=([\\w\\.]+).*";

TEST(Pattern, QueryLineGroups) {
    const auto pattern = Pattern::Compile(kQueryExpr, Pattern::kDotAll);
    ASSERT_TRUE(pattern);
    const std::string line =
        "HBA=CVe8100, 2-port, Port Type=NIC, MAC=00-90-FA-00-00-01, PCI ID=720, VID=19A2, SSID=E810, SVID=10DF, "
        "Firmware=11.2.1153.23, Boot Code=11.2.1153.23, Supported Firmware=CV11.4.zip";
    Matcher m(*pattern, line);
    ASSERT_TRUE(m.Matches());
    // The group is greedy and runs to the last comma before PCI ID, so it holds the port type and
    // address as well as the model.
    EXPECT_EQ(m.Group(1), "CVe8100, 2-port, Port Type=NIC, MAC=00-90-FA-00-00-01");
    EXPECT_EQ(m.Group(2), "720");
    EXPECT_EQ(m.Group(3), "19A2");
    EXPECT_EQ(m.Group(4), "E810");
    EXPECT_EQ(m.Group(5), "10DF");
    // The later "Supported Firmware=" is not taken, because no Boot Code= comes after it.
    EXPECT_EQ(m.Group(6), "11.2.1153.23");
    EXPECT_EQ(m.Group(7), "11.2.1153.23");
}

// Lines built to make a naive backtracker explode: they must end (quickly, by construction) and not match.
TEST(Pattern, HostileLinesAreBounded) {
    const auto pattern = Pattern::Compile(kQueryExpr, Pattern::kDotAll);
    ASSERT_TRUE(pattern);
    std::string commas = "HBA=";
    // Every repeated set of labels adds more places where each group could begin or end, so the
    // number of combinations grows steeply with the length.
    while (commas.size() < 20000) {
        commas += ",PCI ID=1,VID=1,SSID=1,SVID=1,Firmware=1,";
    }
    std::string noBoot = commas + "Boot Code=";  // no boot code characters: cannot match
    std::string longLine(Pattern::kMaxText + 1, 'x');
    // The first text lacks the boot code label, the second has the label with nothing after it,
    // and the third is one byte over the limit.
    for (const std::string* text : {&commas, &noBoot, &longLine}) {
        Matcher m(*pattern, *text);
        EXPECT_FALSE(m.Matches());
    }
    // At the size limit a matching line still matches.
    std::string big = "HBA=" + std::string(Pattern::kMaxText - 200, 'M') +
                      ", PCI ID=1, VID=2, SSID=3, SVID=4, Firmware=5, Boot Code=6";
    // The labels and values around the model take 62 bytes, so with 200 taken off the text ends
    // 138 bytes below the limit.
    ASSERT_LE(big.size(), Pattern::kMaxText);
    Matcher m(*pattern, big);
    EXPECT_TRUE(m.Matches());
    EXPECT_EQ(m.Group(7), "6");
}

TEST(Pattern, BytesAbove0x7FAreOrdinaryCharacters) {
    const auto pattern = Pattern::Compile("HBA=(.+)", Pattern::kDotAll);
    ASSERT_TRUE(pattern);
    // 0xFF never occurs in valid UTF-8, so the match must work byte by byte and hand the bytes
    // back unchanged.
    const std::string text = "HBA=\xC3\xA9\xFF\x80";
    Matcher m(*pattern, text);
    ASSERT_TRUE(m.Matches());
    EXPECT_EQ(m.Group(1), "\xC3\xA9\xFF\x80");
}

}  // namespace
