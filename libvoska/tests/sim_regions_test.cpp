// Configuration regions on the simulated server (libvoska/tests/attrs.srv): reads and writes in
// both SLI forms, the region-23 record store and the persistent link-down, across processes.
#include "libvoska_api.h"
#include "sim_journal.h"
#include "vsk_api.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFc4 = 0;   // host0, SLI-4 FC
constexpr uint32_t kFc4b = 1;  // host1, the same adapter
constexpr uint32_t kFc3 = 2;   // host2, SLI-3 FC
constexpr uint32_t kCna = 3;   // host3, FCoE

// Runs the region tool in a process of its own and returns what it printed.
std::string tool(std::vector<std::string> args) { return run_tool(REGION_TOOL, std::move(args)); }

class Regions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(sim_state().empty());
        std::vector<VSK_BRDINFO> ba(8);
        ASSERT_EQ(VSK_InitDiagEnv(ba.data(), 8), 4u);
        ASSERT_EQ(ba[kFc4].a_busid, 0x0Au);
        ASSERT_EQ(ba[kFc3].a_busid, 0x0Cu);
        ASSERT_EQ(ba[kCna].a_busid, 0x0Eu);
    }
    void TearDown() override { clear_faults(); }
};

TEST_F(Regions, WrittenByOneProcessReadBackByAnother) {
    for (const uint32_t region : {4u, 14u}) {
        std::vector<uint8_t> data(200);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(region * 7 + i);
        uint32_t rsp = 99;
        EXPECT_EQ(VSK_IssueUpdateCfgMBox(kFc4, 2, region, data.data(), 200, &rsp), 0u) << region;
        EXPECT_EQ(rsp, 0u);
        EXPECT_EQ(tool({"dump", "0", std::to_string(region), "200"}), "rc=0 len=200 hex=" + hex_of(data.data(), 200));
    }
    // And the other way round: a region written by another process reads back here.
    EXPECT_EQ(tool({"update", "0", "4", "a1a2a3a4a5a6a7a8"}), "rc=0 rsp=0");
    uint8_t buf[64] = {};
    uint32_t len = sizeof buf;
    EXPECT_EQ(VSK_IssueDumpMBox(kFc4, 2, 0, 4, 0, buf, &len), 0u);
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(hex_of(buf, len), "a1a2a3a4a5a6a7a8");
}

TEST_F(Regions, ReadFromAnOffsetAndThroughTheSli4Layout) {
    std::vector<uint8_t> data(64);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    uint32_t rsp = 0;
    ASSERT_EQ(VSK_IssueUpdateCfgMBox(kFc4, 2, 4, data.data(), 64, &rsp), 0u);
    uint8_t buf[16] = {};
    uint32_t len = sizeof buf;
    EXPECT_EQ(VSK_IssueDumpMBox(kFc4, 2, 0x5A, 4, 40, buf, &len), 0u);
    EXPECT_EQ(hex_of(buf, len), hex_of(data.data() + 40, 16));
    const std::vector<std::string> lines = journal_lines("cmd=DUMP_MEMORY");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("region=4 offset=40 want=16"), std::string::npos) << lines.back();
    // The write went as one UPDATE_CFG with its data after the block.
    const std::vector<std::string> writes = journal_lines("cmd=UPDATE_CFG");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_NE(writes[0].find("req_type=2 region=4 entry_len=64 byte_len=64 obit=1"), std::string::npos) << writes[0];
}

// Lengths that are not whole words: every byte asked for arrives, in one request, and nothing is
// written past the caller's buffer (each buffer is exactly the length asked for).
TEST_F(Regions, Sli4ReadOfAPartialWordKeepsTheLastBytes) {
    std::vector<uint8_t> data(32);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(0xA0 + i);
    write_region_file("fc4", 4, data);
    struct Case {
        uint32_t offset;
        uint32_t length;
    };
    for (const Case c : {Case{0, 10}, Case{0, 1}, Case{0, 7}, Case{4, 11}, Case{20, 9}, Case{1, 31}}) {
        const size_t before = journal_lines("cmd=DUMP_MEMORY").size();
        std::vector<uint8_t> buf(c.length, 0);
        uint32_t len = c.length;
        EXPECT_EQ(VSK_IssueDumpMBox(kFc4, 2, 0, 4, c.offset, buf.data(), &len), 0u) << c.offset << "+" << c.length;
        EXPECT_EQ(len, c.length) << c.offset << "+" << c.length;
        EXPECT_EQ(hex_of(buf.data(), buf.size()), hex_of(data.data() + c.offset, c.length)) << c.offset << "+" << c.length;
        const std::vector<std::string> lines = journal_lines("cmd=DUMP_MEMORY");
        ASSERT_EQ(lines.size(), before + 1) << c.offset << "+" << c.length;
        EXPECT_NE(lines.back().find("want=" + std::to_string(c.length) + " returned=" + std::to_string(c.length)),
                  std::string::npos)
            << lines.back();
    }
}

// Writes of lengths that are not whole words: every byte reaches the region, or the write is not
// reported as done.
TEST_F(Regions, Sli4WriteOfAPartialWordKeepsTheLastBytes) {
    for (const uint32_t length : {1u, 3u, 7u, 10u, 31u, 201u}) {
        std::vector<uint8_t> data(length);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(0x5C + 3 * i);
        uint32_t rsp = 99;
        EXPECT_EQ(VSK_IssueUpdateCfgMBox(kFc4, 2, 4, data.data(), length, &rsp), 0u) << length;
        EXPECT_EQ(rsp, 0u) << length;
        EXPECT_EQ(hex_of(region_file("fc4", 4).data(), region_file("fc4", 4).size()), hex_of(data.data(), length)) << length;
        const std::vector<std::string> writes = journal_lines("cmd=UPDATE_CFG");
        ASSERT_FALSE(writes.empty());
        EXPECT_NE(writes.back().find("byte_len=" + std::to_string(length) + " obit=1 status=0x0"), std::string::npos)
            << writes.back();
        uint8_t buf[256] = {};
        uint32_t len = length;
        EXPECT_EQ(VSK_IssueDumpMBox(kFc4, 2, 0, 4, 0, buf, &len), 0u) << length;
        EXPECT_EQ(hex_of(buf, len), hex_of(data.data(), length)) << length;
    }
}

TEST_F(Regions, NeverWrittenAndUninitialisedRegionsAnswerWithTheirStatus) {
    uint8_t buf[32] = {};
    uint32_t len = sizeof buf;
    EXPECT_EQ(VSK_IssueDumpMBox(kFc4, 2, 0, 14, 0, buf, &len), 5u);  // never written
    EXPECT_EQ(len, 0u);
    len = sizeof buf;
    EXPECT_EQ(VSK_IssueDumpMBox(kFc4, 2, 0, 23, 0, buf, &len), 4u);  // uninitialised
    add_fault("mbox DUMP_MEMORY status=0xFFF6");
    len = sizeof buf;
    EXPECT_EQ(VSK_IssueDumpMBox(kFc4, 2, 0, 4, 0, buf, &len), 6u);
}

TEST_F(Regions, EntryPointChecks) {
    uint8_t buf[8] = {};
    uint32_t len = 0;
    EXPECT_EQ(VSK_IssueDumpMBox(kFc4, 2, 0, 4, 0, buf, &len), 7u);
    len = sizeof buf;
    EXPECT_EQ(VSK_IssueDumpMBox(kFc3, 2, 0, 4, 0, buf, &len), 3u);
    EXPECT_EQ(VSK_IssueDumpMBox(kFc4, 2, 0, 4, 0, nullptr, &len), 1u);
    EXPECT_EQ(VSK_IssueDumpMBox(9, 2, 0, 4, 0, buf, &len), 3u);
    uint32_t rsp = 0;
    EXPECT_EQ(VSK_IssueUpdateCfgMBox(kFc4, 1, 4, nullptr, 0, &rsp), 1u);
    EXPECT_EQ(VSK_IssueUpdateCfgMBox(kFc4, 3, 4, buf, 8, &rsp), 1u);
    EXPECT_EQ(VSK_IssueUpdateCfgMBox(kFc4, 4, 4, buf, 8, &rsp), 2u);
    EXPECT_EQ(VSK_IssueUpdateCfgMBox(kFc4, 2, 4, buf, 8, nullptr), 1u);
    EXPECT_EQ(VSK_IssueUpdateCfgMBox(kFc3, 2, 4, buf, 8, &rsp), 3u);
    EXPECT_TRUE(journal_lines("cmd=UPDATE_CFG").empty());
    // A refused write reports the firmware's response information.
    add_fault("mbox UPDATE_CFG status=0x10 rsp_info=-14");
    EXPECT_EQ(VSK_IssueUpdateCfgMBox(kFc4, 2, 4, buf, 8, &rsp), 2u);
    EXPECT_EQ(static_cast<int32_t>(rsp), -14);
}

TEST_F(Regions, Sli3ReadsInPiecesAndWritesWithTheExtension) {
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 3);
    uint32_t len = 1000;
    uint32_t rsp = 7;
    EXPECT_EQ(setRegionData(kFc3, 2, 4, 1000, 0, data.data(), &len, &rsp), 0u);
    EXPECT_EQ(len, 1000u);
    EXPECT_EQ(rsp, 0u);
    EXPECT_EQ(region_file("fc3", 4), data);

    std::vector<uint8_t> back(1000 + 16, 0xEE);
    len = 1000;
    uint32_t status = 1;
    EXPECT_EQ(getRegionData(kFc3, 2, 4, 0, back.data(), &len, &status, 0), 0u);
    EXPECT_EQ(len, 1000u);
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    EXPECT_EQ(back[1000], 0xEE);
    // 512, 488 bytes: 128 words, then the rest.
    const std::vector<std::string> pieces = journal_lines("cmd=DUMP_MEMORY");
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_NE(pieces[0].find("offset=0 want=512"), std::string::npos) << pieces[0];
    EXPECT_NE(pieces[1].find("offset=512 want=488"), std::string::npos) << pieces[1];

    // An SLI-2/3 request type outside 1 to 4, and a type other than 2 and 4.
    len = 8;
    EXPECT_EQ(setRegionData(kFc3, 5, 4, 8, 0, data.data(), &len, &rsp), 2u);
    EXPECT_EQ(setRegionData(kFc3, 3, 4, 8, 0, data.data(), &len, &rsp), 2u);
    // More bytes than the buffer holds are never taken from it.
    len = 8;
    EXPECT_EQ(setRegionData(kFc3, 2, 4, 16, 0, data.data(), &len, &rsp), 1u);
}

// A reply that claims more bytes than were asked for moves no more than was asked.
TEST_F(Regions, Sli3ReplyCountIsClampedToTheRequest) {
    std::vector<uint8_t> data(600, 0x5C);
    uint32_t len = 600;
    uint32_t rsp = 0;
    ASSERT_EQ(setRegionData(kFc3, 2, 4, 600, 0, data.data(), &len, &rsp), 0u);
    add_fault("mbox DUMP_MEMORY count=* word=16:4096");
    std::vector<uint8_t> back(8 + 64, 0xEE);
    len = 8;
    uint32_t status = 0;
    EXPECT_EQ(getRegionData(kFc3, 2, 4, 0, back.data(), &len, &status, 0), 0u);
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(back[8], 0xEE);
}

// An answer that brings nothing of a region the adapter has (a good status, no bytes) is a failed
// read on both board kinds: it is not an empty region to be written anew, so the link-down setting
// never replaces region 23, and the records of other owners in it, because of one.
TEST_F(Regions, AnswerWithNothingOfAWrittenRegionIsAFailedRead) {
    std::vector<uint8_t> r = r23_head();
    const uint8_t a0[12] = {0xA0, 0x01, 0x00, 0x00, 0x11, 0x12, 0x13, 0x14, 0xFF, 0, 0, 0};
    std::copy(std::begin(a0), std::end(a0), r.begin() + 8);
    write_region_file("fc4", 23, r);
    // Each rule afresh: a rule's count is kept by its text.
    auto only = [](const char* rule) {
        clear_faults();
        ::unlink((sim_state() + "/faults.seen").c_str());
        add_fault(rule);
    };
    uint8_t buf[64] = {};
    for (const char* rule : {"mbox DUMP_MEMORY word=24:0", "mbox DUMP_MEMORY count=* word=24:0"}) {
        only(rule);
        uint32_t len = sizeof buf;
        EXPECT_EQ(VSK_IssueDumpMBox(kFc4, 2, 0, 23, 0, buf, &len), 1u) << rule;
        EXPECT_EQ(len, 0u) << rule;
    }
    only("mbox DUMP_MEMORY word=24:0");
    EXPECT_NE(VSK_SetPersistLinkDown(kFc4, 1), 0u);
    EXPECT_EQ(region_file("fc4", 23), r);
    EXPECT_TRUE(journal_lines("cmd=UPDATE_CFG").empty());

    std::vector<uint8_t> data(200, 0x5C);
    uint32_t len = 200;
    uint32_t rsp = 0;
    ASSERT_EQ(setRegionData(kFc3, 2, 4, 200, 0, data.data(), &len, &rsp), 0u);
    only("mbox DUMP_MEMORY word=16:0");
    len = 200;
    uint32_t status = 1;
    EXPECT_EQ(getRegionData(kFc3, 2, 4, 0, data.data(), &len, &status, 0), 1u);
    EXPECT_EQ(len, 0u);
    // A region that ends before the length asked for still reads as far as it goes.
    clear_faults();
    std::vector<uint8_t> back(400, 0);
    len = 400;
    EXPECT_EQ(getRegionData(kFc3, 2, 4, 0, back.data(), &len, &status, 0), 0u);
    EXPECT_EQ(len, 200u);
}

TEST_F(Regions, LinkDownOnAnUninitialisedRegionWritesAFreshOne) {
    uint16_t value = 9;
    EXPECT_EQ(VSK_GetPersistLinkDown(kFc4, &value), 0u);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(VSK_SetPersistLinkDown(kFc4, 1), 0u);
    std::vector<uint8_t> want = r23_head();
    const uint8_t rec[16] = {0xA2, 0x02, 0x20, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0};
    std::copy(std::begin(rec), std::end(rec), want.begin() + 8);
    EXPECT_EQ(region_file("fc4", 23), want);
    EXPECT_EQ(VSK_GetPersistLinkDown(kFc4, &value), 0u);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(VSK_SetPersistLinkDown(kFc4, 0), 0u);
    EXPECT_EQ(VSK_GetPersistLinkDown(kFc4, &value), 0u);
    EXPECT_EQ(value, 0u);
}

TEST_F(Regions, ChangedRecordMovesBehindTheOthersAndASecondProcessSeesIt) {
    // FCoE records of another owner in front of our record, and one behind it.
    std::vector<uint8_t> r = r23_head();
    const uint8_t a0[8] = {0xA0, 0x01, 0x00, 0x00, 0x11, 0x12, 0x13, 0x14};
    const uint8_t ours[16] = {0xA2, 0x02, 0x20, 0x00, 0x01, 0x00, 0x01, 0x00, 0xFF, 0, 0, 0};
    const uint8_t a1[12] = {0xA1, 0x02, 0x00, 0x00, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28};
    size_t at = 8;
    std::copy(std::begin(a0), std::end(a0), r.begin() + at), at += 8;
    std::copy(std::begin(ours), std::begin(ours) + 12, r.begin() + at), at += 12;
    std::copy(std::begin(a1), std::end(a1), r.begin() + at), at += 12;
    r[at] = 0xFF;
    write_region_file("fc4", 23, r);

    EXPECT_EQ(VSK_SetPersistLinkDown(kFc4, 1), 0u);
    std::vector<uint8_t> want = r23_head();
    at = 8;
    std::copy(std::begin(a0), std::end(a0), want.begin() + at), at += 8;
    std::copy(std::begin(a1), std::end(a1), want.begin() + at), at += 12;
    const uint8_t moved[12] = {0xA2, 0x02, 0x20, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0, 0, 0};
    std::copy(std::begin(moved), std::end(moved), want.begin() + at), at += 12;
    want[at] = 0xFF;
    EXPECT_EQ(region_file("fc4", 23), want);

    // Another process clears it through the adapter's other port: the record stays at the end.
    EXPECT_EQ(tool({"linkdown", "1", "0"}), "rc=0");
    want[at - 6] = 0x01;
    EXPECT_EQ(region_file("fc4", 23), want);
    uint16_t value = 9;
    EXPECT_EQ(VSK_GetPersistLinkDown(kFc4b, &value), 0u);
    EXPECT_EQ(value, 0u);
}

TEST_F(Regions, LinkDownWritersInParallelLoseNoUpdate) {
    ASSERT_EQ(VSK_SetPersistLinkDown(kFc4, 1), 0u);
    // Several processes flip the setting at once; each change is a whole read-modify-write, so
    // the region always ends with exactly one well-formed record.
    std::vector<std::vector<std::string>> runs;
    for (int i = 0; i < 6; ++i)  // both ports of the adapter, both values
        runs.push_back({"linkdown", i % 2 == 0 ? "0" : "1", i % 3 == 0 ? "0" : "1"});
    EXPECT_EQ(run_tools_at_once(REGION_TOOL, runs), 0u);
    const std::vector<uint8_t> r = region_file("fc4", 23);
    ASSERT_EQ(r.size(), 1024u);
    EXPECT_EQ(r[8], 0xA2);
    EXPECT_EQ(r[16], 0xFF);
    EXPECT_EQ(r[20], 0xFF);
    EXPECT_TRUE(std::all_of(r.begin() + 24, r.end(), [](uint8_t b) { return b == 0; }));
    // Every change was a read followed by its write, never two reads in between.
    const std::vector<std::string> seq = region_reads_and_writes(23);
    ASSERT_EQ(seq.size(), 4u + 12u);  // the first change also initialised the region
    for (size_t i = 0; i + 1 < seq.size(); i += 2)
        EXPECT_EQ(seq[i] + seq[i + 1], "rw") << i;
}

TEST_F(Regions, LinkDownEntryPointChecks) {
    EXPECT_EQ(VSK_SetPersistLinkDown(kFc4, 2), 4u);
    EXPECT_EQ(VSK_SetPersistLinkDown(kCna, 1), 2u);
    uint16_t value = 0;
    EXPECT_EQ(VSK_GetPersistLinkDown(kCna, &value), 2u);
    EXPECT_EQ(VSK_GetPersistLinkDown(9, &value), 3u);
    EXPECT_EQ(VSK_SetPersistLinkDown(9, 1), 3u);
    EXPECT_EQ(VSK_GetPersistLinkDown(kFc4, nullptr), 1u);
    // A record of another driver id is not ours to change.
    std::vector<uint8_t> r = r23_head();
    const uint8_t other[12] = {0xA2, 0x02, 0x21, 0x00, 0x01, 0x00, 0x01, 0x00, 0xFF, 0, 0, 0};
    std::copy(std::begin(other), std::end(other), r.begin() + 8);
    r[20] = 0xFF;
    write_region_file("fc4", 23, r);
    EXPECT_EQ(VSK_GetPersistLinkDown(kFc4, &value), 0u);  // not found: defaults
    EXPECT_EQ(value, 0u);
}

}  // namespace
