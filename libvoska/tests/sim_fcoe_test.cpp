// FCoE fabric calls on the simulated server (libvoska/tests/fcoe.srv): the FCF table walked with
// READ_FCF_TABLE, and the FCF connection list and FIP parameters kept in region 23, set by one
// process and read by another, with their bytes where the region's layout puts them.
#include "libvoska_api.h"
#include "sim_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFc4 = 0;    // host0, Fibre Channel
constexpr uint32_t kFc3 = 1;    // host1, Fibre Channel
constexpr uint32_t kFcoe = 2;   // host2, FCoE, four FCFs of which three are valid
constexpr uint32_t kFcoe2 = 3;  // host3, FCoE, no fabric, two FCFs
constexpr uint32_t kLoop = 4;   // host4, FCoE, an FCF chain that comes back on itself
constexpr uint32_t kNoBoard = 9;
constexpr uint8_t kGuard = 0xAB;

std::string tool(std::vector<std::string> args) { return run_tool(FCOE_TOOL, std::move(args)); }

class Fcoe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(sim_state().empty());
        std::vector<VSK_BRDINFO> ba(8);
        ASSERT_EQ(VSK_InitDiagEnv(ba.data(), 8), 5u);
        ASSERT_EQ(ba[kFcoe].a_busid, 0x0Eu);
    }
    void TearDown() override { clear_faults(); }
};

// A caller's list with room for `room` entries and one more, every byte past the head a guard.
template <class List, class Entry>
struct Room {
    std::vector<uint8_t> bytes;
    explicit Room(size_t room) : bytes(offsetof(List, entries) + (room + 1) * sizeof(Entry), kGuard) {
        std::fill(bytes.begin(), bytes.begin() + static_cast<long>(offsetof(List, entries)), 0);
        list()->version = 1;
        list()->numberOfEntries = static_cast<decltype(list()->numberOfEntries)>(room);
    }
    List* list() { return reinterpret_cast<List*>(bytes.data()); }
    Entry entry(size_t i) const {
        Entry e;
        std::memcpy(&e, bytes.data() + offsetof(List, entries) + i * sizeof(Entry), sizeof e);
        return e;
    }
    void set(size_t i, const Entry& e) {
        std::memcpy(bytes.data() + offsetof(List, entries) + i * sizeof(Entry), &e, sizeof e);
    }
    // No byte from entry i on was written.
    bool untouched_from(size_t i) const {
        return std::all_of(bytes.begin() + static_cast<long>(offsetof(List, entries) + i * sizeof(Entry)), bytes.end(),
                           [](uint8_t b) { return b == kGuard; });
    }
};
using FcfRoom = Room<VSK_FCoEFCFList, VSK_FCoEFCFInfo>;
using ConnectRoom = Room<VSK_FCoEConnectList, VSK_FCoEFCFConnectEntry>;

std::string wwn(const uint8_t* p) { return hex_of(p, 8); }

// The FCFs of host2's table that are valid, as its description gives them.
struct WantFcf {
    const char* fabric;
    const char* sw;
    const char* mac;
    uint16_t state;
    std::vector<uint16_t> vlans;
    const char* fc_map;
    uint32_t lka, priority;
};
const WantFcf kValid[] = {
    {"100000051e000005", "200000051e000005", "0efc00000005", 1, {1, 100}, "0efc00", 8000, 128},
    {"100000051e000009", "200000051e000009", "0efc00000009", 0, {4095}, "0efc03", 4000, 3},
    {"100000051e000020", "200000051e000020", "0efc00000020", 1, {200}, "0efc00", 8000, 7},
};

void expect_fcf(const VSK_FCoEFCFInfo& e, const WantFcf& w) {
    EXPECT_EQ(wwn(e.fabricName), w.fabric);
    EXPECT_EQ(wwn(e.switchName), w.sw);
    EXPECT_EQ(hex_of(e.mac, 6), w.mac);
    EXPECT_EQ(e.state, w.state);
    uint8_t bitmap[512] = {};
    for (uint16_t v : w.vlans)
        bitmap[v / 8] = static_cast<uint8_t>(bitmap[v / 8] | 1u << (v % 8));
    EXPECT_EQ(std::memcmp(e.vlanBitmap, bitmap, sizeof bitmap), 0) << w.fabric;
    EXPECT_EQ(hex_of(e.fcMap, 3), w.fc_map);
    EXPECT_EQ(e.lkaPeriod, w.lka);
    EXPECT_EQ(e.priority, w.priority);
    EXPECT_EQ(e.reserved1, 0);
    EXPECT_EQ(hex_of(e.reserved2, 4), "00000000");
}

// The FCF indexes the READ_FCF_TABLE requests asked for, in order.
std::vector<std::string> fcf_requests() {
    std::vector<std::string> out;
    for (const std::string& line : journal_lines("opcode=0x8 ")) {
        const size_t at = line.find("fcf_index=");
        out.push_back(at == std::string::npos ? "" : line.substr(at + 10, 6));
    }
    return out;
}

TEST_F(Fcoe, FcfTableReadInFull) {
    FcfRoom r(4);
    ASSERT_EQ(VSK_FCoEGetFCFList(kFcoe, r.list()), 0u);
    EXPECT_EQ(r.list()->version, 1);
    EXPECT_EQ(r.list()->numberOfEntries, 3);
    EXPECT_EQ(r.list()->nActiveFCFs, 1);
    for (size_t i = 0; i < 3; ++i)
        expect_fcf(r.entry(i), kValid[i]);
    EXPECT_TRUE(r.untouched_from(3));
    // The first record is not valid; the walk follows the firmware's next index to the end.
    EXPECT_EQ(fcf_requests(), (std::vector<std::string>{"0xffff", "0x0005", "0x0009", "0x0020"}));
    // A port without a fabric name has no active FCF.
    FcfRoom none(2);
    ASSERT_EQ(VSK_FCoEGetFCFList(kFcoe2, none.list()), 0u);
    EXPECT_EQ(none.list()->numberOfEntries, 2);
    EXPECT_EQ(none.list()->nActiveFCFs, 0);
    EXPECT_EQ(wwn(none.entry(1).fabricName), "100000051e000002");
}

class FcfTableRoom : public Fcoe, public ::testing::WithParamInterface<size_t> {};

TEST_P(FcfTableRoom, IsCutAtTheCallersRoom) {
    const size_t room = GetParam();
    FcfRoom r(room);
    EXPECT_EQ(VSK_FCoEGetFCFList(kFcoe, r.list()), 7u);
    EXPECT_EQ(r.list()->numberOfEntries, 3);
    for (size_t i = 0; i < room; ++i)
        expect_fcf(r.entry(i), kValid[i]);
    EXPECT_TRUE(r.untouched_from(room));
}

INSTANTIATE_TEST_SUITE_P(Rooms, FcfTableRoom, ::testing::Values(size_t{0}, size_t{2}),
                         [](const ::testing::TestParamInfo<size_t>& i) { return "Room" + std::to_string(i.param); });

TEST_F(Fcoe, FcfTableFailures) {
    // A chain of next indexes that comes back on itself ends instead of walking for ever.
    FcfRoom loop(4);
    EXPECT_EQ(VSK_FCoEGetFCFList(kLoop, loop.list()), 1u);
    EXPECT_EQ(fcf_requests(), (std::vector<std::string>{"0xffff", "0x0002", "0x0001"}));
    // A mailbox status ends the walk with the mailbox result.
    add_fault("mbox SLI_CONFIG skip=1 status=0x40");
    FcfRoom r(4);
    EXPECT_EQ(VSK_FCoEGetFCFList(kFcoe, r.list()), 2u);
    EXPECT_TRUE(r.untouched_from(0));
}

TEST_F(Fcoe, CommonChecksOfAllFiveCalls) {
    // Each call with a board, a version and whether the record is given: its result.
    using Call = uint32_t (*)(uint32_t, uint8_t, bool);
    const struct {
        const char* name;
        Call call;
    } calls[] = {
        {"GetFCFList",
         [](uint32_t b, uint8_t v, bool given) {
             FcfRoom r(1);
             r.list()->version = v;
             const uint32_t rc = VSK_FCoEGetFCFList(b, given ? r.list() : nullptr);
             return rc == 4 && r.list()->version != 1 ? 99u : rc;
         }},
        {"SetFCFConnectList",
         [](uint32_t b, uint8_t v, bool given) {
             ConnectRoom r(1);
             r.list()->version = v;
             r.list()->numberOfEntries = 0;
             const uint32_t rc = VSK_FCoESetFCFConnectList(b, given ? r.list() : nullptr);
             return rc == 4 && r.list()->version != 1 ? 99u : rc;
         }},
        {"GetFCFConnectList",
         [](uint32_t b, uint8_t v, bool given) {
             ConnectRoom r(1);
             r.list()->version = v;
             const uint32_t rc = VSK_FCoEGetFCFConnectList(b, given ? r.list() : nullptr);
             return rc == 4 && r.list()->version != 1 ? 99u : rc;
         }},
        {"SetParams",
         [](uint32_t b, uint8_t v, bool given) {
             VSK_FCoEParam p{v, {}, {0x0E, 0xFC, 0x00}, 1, 0};
             const uint32_t rc = VSK_FCoESetParams(b, given ? &p : nullptr);
             return rc == 4 && p.version != 1 ? 99u : rc;
         }},
        {"GetParams",
         [](uint32_t b, uint8_t v, bool given) {
             VSK_FCoEParam p{v, {}, {}, 0, 0};
             const uint32_t rc = VSK_FCoEGetParams(b, given ? &p : nullptr);
             return rc == 4 && p.version != 1 ? 99u : rc;
         }},
    };
    for (const auto& c : calls) {
        EXPECT_EQ(c.call(kFcoe, 1, false), 1u) << c.name;
        EXPECT_EQ(c.call(kFcoe, 2, true), 4u) << c.name;  // and the version reads 1 afterwards
        EXPECT_EQ(c.call(kNoBoard, 1, true), 3u) << c.name;
        EXPECT_EQ(c.call(kFc4, 1, true), 2u) << c.name;
        EXPECT_EQ(c.call(kFc3, 1, true), 2u) << c.name;
    }
    EXPECT_TRUE(journal_lines("region=23").empty());
    EXPECT_TRUE(fcf_requests().empty());
}

// ---- region 23 ----------------------------------------------------------------------------------

VSK_FCoEFCFConnectEntry connect_entry(uint16_t flags, uint16_t vlan, uint8_t last) {
    VSK_FCoEFCFConnectEntry e{};
    e.flags = flags;
    e.vlanId = vlan;
    const uint8_t fabric[8] = {0x10, 0, 0, 0x05, 0x1e, 0, 0, last};
    const uint8_t sw[8] = {0x20, 0, 0, 0x05, 0x1e, 0, 0, last};
    std::memcpy(e.fabricName, fabric, 8);
    std::memcpy(e.switchName, sw, 8);
    return e;
}

uint32_t set_connect(uint32_t board, const std::vector<VSK_FCoEFCFConnectEntry>& entries, uint8_t count) {
    ConnectRoom r(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        r.set(i, entries[i]);
    r.list()->numberOfEntries = count;
    return VSK_FCoESetFCFConnectList(board, r.list());
}

// The connection record's bytes for the given entries: type, length, then 16 FCFC entries.
std::vector<uint8_t> connect_record(const std::vector<VSK_FCoEFCFConnectEntry>& entries) {
    std::vector<uint8_t> rec(324, 0);
    rec[0] = 0xA1, rec[1] = 80;
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* c = rec.data() + 4 + 20 * i;
        const uint16_t flags1 = static_cast<uint16_t>(1 | (entries[i].flags & 0x3E));
        c[0] = static_cast<uint8_t>(flags1), c[1] = static_cast<uint8_t>(flags1 >> 8);
        c[2] = static_cast<uint8_t>(entries[i].vlanId), c[3] = static_cast<uint8_t>(entries[i].vlanId >> 8);
        std::memcpy(c + 4, entries[i].fabricName, 8);
        std::memcpy(c + 12, entries[i].switchName, 8);
    }
    return rec;
}

void put(std::vector<uint8_t>& region, size_t at, const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), region.begin() + static_cast<long>(at));
}

size_t region_writes() { return journal_lines("UPDATE_CFG code=27 req_type=2 region=23").size(); }

TEST_F(Fcoe, ConnectListOnAnEmptyRegionIsReadByAnotherProcess) {
    ASSERT_TRUE(region_file("cna", 23).empty());
    const std::vector<VSK_FCoEFCFConnectEntry> one = {connect_entry(0x3F, 100, 0x05)};
    ASSERT_EQ(set_connect(kFcoe, one, 1), 0u);
    // The region was initialised, then written with the record at byte 8 and the end at 332.
    std::vector<uint8_t> want = r23_head();
    put(want, 8, connect_record(one));
    put(want, 332, {0xFF, 0, 0, 0});
    EXPECT_EQ(want[12], 0x3F);
    EXPECT_EQ(region_file("cna", 23), want);
    EXPECT_EQ(region_writes(), 2u);
    // Flags come back without the library's in-use bit.
    EXPECT_EQ(tool({"getconnect", "2", "4"}), "rc=0 n=1 max=16 0x3e:100:100000051e000005:200000051e000005");
}

TEST_F(Fcoe, ConnectListRoomAndRefusals) {
    const std::vector<VSK_FCoEFCFConnectEntry> three = {connect_entry(0x02, 10, 1), connect_entry(0x04, 20, 2),
                                                        connect_entry(0x3E, 30, 3)};
    ASSERT_EQ(set_connect(kFcoe, three, 3), 0u);
    ConnectRoom r(2);
    EXPECT_EQ(VSK_FCoEGetFCFConnectList(kFcoe, r.list()), 7u);
    EXPECT_EQ(r.list()->numberOfEntries, 3);
    EXPECT_EQ(r.list()->maxNumOfEntries, 16);
    for (size_t i = 0; i < 2; ++i) {
        const VSK_FCoEFCFConnectEntry e = r.entry(i);
        EXPECT_EQ(e.flags, three[i].flags);
        EXPECT_EQ(e.vlanId, three[i].vlanId);
        EXPECT_EQ(wwn(e.fabricName), wwn(three[i].fabricName));
        EXPECT_EQ(wwn(e.switchName), wwn(three[i].switchName));
        EXPECT_EQ(hex_of(e.reserved, 2), "0000");
    }
    EXPECT_TRUE(r.untouched_from(2));

    // Too many entries and flags outside the mask write nothing.
    const std::vector<uint8_t> before = region_file("cna", 23);
    const size_t writes = region_writes();
    std::vector<VSK_FCoEFCFConnectEntry> many(17, connect_entry(0, 1, 1));
    ConnectRoom big(17);
    for (size_t i = 0; i < many.size(); ++i)
        big.set(i, many[i]);
    big.list()->numberOfEntries = 17;
    EXPECT_EQ(VSK_FCoESetFCFConnectList(kFcoe, big.list()), 7u);
    EXPECT_EQ(big.list()->numberOfEntries, 16);
    EXPECT_EQ(set_connect(kFcoe, {connect_entry(0x02, 1, 1), connect_entry(0x40, 2, 2)}, 2), 5u);
    EXPECT_EQ(region_file("cna", 23), before);
    EXPECT_EQ(region_writes(), writes);

    // A shorter list replaces the record where it stands.
    ASSERT_EQ(set_connect(kFcoe, {three[2]}, 1), 0u);
    std::vector<uint8_t> want = r23_head();
    put(want, 8, connect_record({three[2]}));
    put(want, 332, {0xFF, 0, 0, 0});
    EXPECT_EQ(region_file("cna", 23), want);
    // No list yet on a board whose region holds none: no entries, and no failure.
    std::vector<uint8_t> empty = r23_head();
    put(empty, 8, {0xFF, 0, 0, 0});
    write_region_file("cna", 23, empty);
    EXPECT_EQ(tool({"getconnect", "3", "2"}), "rc=0 n=0 max=16");
}

TEST_F(Fcoe, ParametersSetByOneProcessReadByAnother) {
    VSK_FCoEParam p{1, {9, 9, 9}, {}, 0, 7};
    ASSERT_EQ(VSK_FCoEGetParams(kFcoe, &p), 0u);  // nothing stored: the defaults
    EXPECT_EQ(hex_of(p.FCMap, 3), "0efc00");
    EXPECT_EQ(p.VLanValid, 1);
    EXPECT_EQ(p.VLanId, 0);
    EXPECT_EQ(hex_of(p.reserved, 3), "000000");

    EXPECT_EQ(tool({"setparams", "2", "0efc03", "1", "0x123"}), "rc=0");
    std::vector<uint8_t> want = r23_head();
    put(want, 8, {0xA0, 0x02, 0x01, 0x01, 0x0E, 0xFC, 0x03, 0x00, 0x23, 0x01, 0x00, 0x00, 0xFF, 0, 0, 0});
    EXPECT_EQ(region_file("cna", 23), want);
    ASSERT_EQ(VSK_FCoEGetParams(kFcoe, &p), 0u);
    EXPECT_EQ(hex_of(p.FCMap, 3), "0efc03");
    EXPECT_EQ(p.VLanValid, 1);
    EXPECT_EQ(p.VLanId, 0x123);

    // No valid VLAN id: flag and tag stored as zero, read back as VLAN id 0.
    VSK_FCoEParam none{1, {}, {0x0E, 0xFC, 0x03}, 0, 0x55};
    ASSERT_EQ(VSK_FCoESetParams(kFcoe, &none), 0u);
    put(want, 8, {0xA0, 0x02, 0x01, 0x00, 0x0E, 0xFC, 0x03, 0x00, 0x00, 0x00});
    EXPECT_EQ(region_file("cna", 23), want);
    EXPECT_EQ(tool({"getparams", "2"}), "rc=0 fcmap=0efc03 valid=1 vlan=0x0");

    // The connection list joins behind the parameters; a bad VLanValid changes nothing.
    const std::vector<VSK_FCoEFCFConnectEntry> one = {connect_entry(0x08, 7, 9)};
    ASSERT_EQ(set_connect(kFcoe2, one, 1), 0u);
    put(want, 20, connect_record(one));
    put(want, 344, {0xFF, 0, 0, 0});
    EXPECT_EQ(region_file("cna", 23), want);
    VSK_FCoEParam bad{1, {}, {1, 2, 3}, 2, 1};
    EXPECT_EQ(VSK_FCoESetParams(kFcoe, &bad), 1u);
    EXPECT_EQ(region_file("cna", 23), want);
}

// A region that could not be read is a failure: never "no list yet" nor the defaults.
TEST_F(Fcoe, UnreadRegionIsAFailureNotAnEmptyRecord) {
    for (const char* reply : {"empty", "short=300"}) {
        SCOPED_TRACE(reply);
        clear_faults();
        add_fault(std::string("mbox DUMP_MEMORY count=* ") + reply);
        ConnectRoom r(4);
        EXPECT_NE(VSK_FCoEGetFCFConnectList(kFcoe, r.list()), 0u);
        VSK_FCoEParam p{1, {9, 9, 9}, {}, 0, 7};
        EXPECT_NE(VSK_FCoEGetParams(kFcoe, &p), 0u);
    }
}

TEST_F(Fcoe, Region23WritersInParallelKeepEveryRecord) {
    // Processes change the parameters and the connection list of both ports at once; each change is
    // a whole read-modify-write of the region, so neither record is lost.
    std::vector<std::vector<std::string>> runs;
    for (int i = 0; i < 8; ++i) {
        const std::string board = i % 4 < 2 ? "2" : "3";
        if (i % 2 == 0)
            runs.push_back({"setparams", board, "0efc01", "1", "100"});
        else
            runs.push_back({"setconnect", board, "0x2:5:1000000000000001:2000000000000001"});
    }
    EXPECT_EQ(run_tools_at_once(FCOE_TOOL, runs), 0u);
    const std::vector<uint8_t> r = region_file("cna", 23);
    ASSERT_EQ(r.size(), 1024u);
    // Both records, one after the other in whichever order they were first written, then the end.
    const bool params_first = r[8] == 0xA0;
    const size_t fip = params_first ? 8 : 332, fcfc = params_first ? 20 : 8;
    EXPECT_EQ(r[fip], 0xA0);
    EXPECT_EQ(r[fip + 3], 0x01);
    EXPECT_EQ(r[fip + 8], 100);
    EXPECT_EQ(r[fcfc], 0xA1);
    EXPECT_EQ(r[fcfc + 4], 0x03);
    EXPECT_EQ(r[344], 0xFF);
    EXPECT_TRUE(std::all_of(r.begin() + 348, r.end(), [](uint8_t b) { return b == 0; }));
    // Every change was a read followed by its write, never two reads in between.
    const std::vector<std::string> seq = region_reads_and_writes(23);
    ASSERT_EQ(seq.size(), 2u + 16u);  // the first change also initialised the region
    for (size_t i = 0; i + 1 < seq.size(); i += 2)
        EXPECT_EQ(seq[i] + seq[i + 1], "rw") << i;
}

}  // namespace
