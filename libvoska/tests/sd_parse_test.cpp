// The texts of the driver's statistics-collection attributes, parsed without a server.
#include "vsk_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Builds the second line of the attribute with n rising boundaries 10, 20, 30 and so on. The first
// follows the colon directly and the others are set apart by one blank.
std::string bounds_line(int n) {
    std::string line = "Latency Ranges :";
    for (int i = 0; i < n; ++i)
        line += (i ? " " : "") + std::to_string(10 * (i + 1));
    return line + "\n";
}

TEST(SdControlText, FieldsAndBoundaries) {
    // Values are taken by the position of their field, not by its label: the next test writes a,
    // b, c, d and e as labels and gets the same members filled.
    const std::string text =
        "Statistical Data enabled :1, blocked :0, Bucket type :power2, Bucket base :0x10, Bucket step :010\n" +
        bounds_line(20);
    const vsk_sd_ctrl c = vsk_sd_parse_ctrl(text);
    EXPECT_TRUE(c.has_state);
    EXPECT_EQ(c.state, "1");
    EXPECT_EQ(c.type, "power2");
    EXPECT_EQ(c.base, 16u);  // automatic radix
    // A leading 0 means octal, so 010 is 8, as 0x10 above is 16.
    EXPECT_EQ(c.step, 8u);
    EXPECT_TRUE(c.has_line2);
    ASSERT_EQ(c.bounds_count, 20u);
    EXPECT_EQ(c.bounds[0], 10u);
    EXPECT_EQ(c.bounds[19], 200u);
}

TEST(SdControlText, WhatIsMissingIsReportedAsMissing) {
    struct Case {
        const char* name;
        std::string text;
        // What the parser should report as present. The one flag base stands for base and step
        // together.
        bool state, type, base, line2;
        uint32_t bounds;
    };
    // A damaged field costs just itself: a type without a colon leaves base, step and all 20
    // boundaries readable. Fewer than 20 boundaries are reported by their count, and 25 are cut to
    // 20. Whether the result is good enough is left to the caller, who has the flags and the count
    // for it.
    const Case cases[] = {
        {"nothing", "", false, false, false, false, 0},
        {"19 boundaries", "a:0,b:0,c:linear,d:2,e:1\n" + bounds_line(19), true, true, true, true, 19},
        {"25 boundaries", "a:0,b:0,c:linear,d:2,e:1\n" + bounds_line(25), true, true, true, true, 20},
        {"type without colon", "a:0,b:0,c linear,d:2,e:1\n" + bounds_line(20), true, false, true, true, 20},
        {"three fields", "a:0,b:0,c:No Bucket\n", true, true, false, false, 0},
        {"second line without colon", "a:0,b:0,c:linear,d:2,e:1\nLatency Ranges 1 2\n", true, true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vsk_sd_ctrl got = vsk_sd_parse_ctrl(c.text);
        EXPECT_EQ(got.has_state, c.state);
        EXPECT_EQ(got.has_type, c.type);
        EXPECT_EQ(got.has_base && got.has_step, c.base);
        EXPECT_EQ(got.has_line2, c.line2);
        EXPECT_EQ(got.bounds_count, c.bounds);
    }
}

TEST(SdDataRecord, PortNameAndCounts) {
    struct Case {
        const char* name;
        std::string record;
        int rc;
        uint8_t first, last;     // bytes 0 and 7 of the port name
        uint32_t count0, count19;
    };
    // The port name must be exactly 16 hexadecimal digits with a colon behind them, or the record
    // is refused with 1 and the name bytes keep their 0. 0xEEEEEEEE is the fill pattern and marks
    // a count that was not written: a record with fewer counts is valid and leaves the remaining
    // buckets as they were.
    const Case cases[] = {
        {"driver form", "5006016031200001:0000000001,0000000002,\n", 0, 0x50, 0x01, 1, 0xEEEEEEEE},
        {"upper case", "ABCDEF0123456789:7\n", 0, 0xAB, 0x89, 7, 0xEEEEEEEE},
        {"no counts", "5006016031200001:\n", 0, 0x50, 0x01, 0xEEEEEEEE, 0xEEEEEEEE},
        {"an empty item ends them", "5006016031200001:5,,6\n", 0, 0x50, 0x01, 5, 0xEEEEEEEE},
        {"15 digits", "500601603120001:1\n", 1, 0, 0, 0xEEEEEEEE, 0xEEEEEEEE},
        {"17 digits", "50060160312000011:1\n", 1, 0, 0, 0xEEEEEEEE, 0xEEEEEEEE},
        {"not hexadecimal", "500601603120000g:1\n", 1, 0, 0, 0xEEEEEEEE, 0xEEEEEEEE},
        {"no colon", "5006016031200001\n", 1, 0, 0, 0xEEEEEEEE, 0xEEEEEEEE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SD_IO_Latency_Response r;
        // The caller's old content must remain visible, so the record starts as a pattern. The two
        // name bytes are set to 0 to give refused records a value of their own to compare with.
        std::memset(&r, 0xEE, sizeof r);
        r.sd_iolatency_target_wwpn.wwn[0] = 0;
        r.sd_iolatency_target_wwpn.wwn[7] = 0;
        std::string rec = c.record;
        // Pads with zero bytes to the size of a full record: 16 digits, a colon, 20 counts of ten
        // digits and a comma each, and the newline make 17 + 220 + 1 = 238. The parser has to stop
        // at the text's end and not at the string's.
        rec.resize(238, '\0');
        EXPECT_EQ(vsk_sd_parse_record(rec, r), c.rc);
        EXPECT_EQ(r.sd_iolatency_target_wwpn.wwn[0], c.first);
        EXPECT_EQ(r.sd_iolatency_target_wwpn.wwn[7], c.last);
        EXPECT_EQ(r.sd_time_stats_array[0].sd_tstats_bucket_count, c.count0);
        EXPECT_EQ(r.sd_time_stats_array[19].sd_tstats_bucket_count, c.count19);
    }
    // 25 counts: the first 20 are taken.
    std::string rec = "5006016031200001:";
    for (int i = 1; i <= 25; ++i)
        rec += std::to_string(i) + ",";
    SD_IO_Latency_Response r{};
    ASSERT_EQ(vsk_sd_parse_record(rec, r), 0);
    // Index 19 is the last bucket of the array. Counts 21 to 25 have no place and are ignored, and
    // the record still reads as good.
    EXPECT_EQ(r.sd_time_stats_array[19].sd_tstats_bucket_count, 20u);
}

}  // namespace
