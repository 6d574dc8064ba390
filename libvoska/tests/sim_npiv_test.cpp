// Virtual ports, their list, the NPIV checklist and the node lists through the exported interface,
// on the simulated server (libvoska/tests/npiv.srv):
//   board 0 = host0  ready for NPIV, room for three virtual ports, the static port host5 in use
//   board 1 = host1  NPIV off in the driver, link down
#include "libvoska_api.h"
#include "sim_journal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kReady = 0;
constexpr uint32_t kNotReady = 1;
// SetUp insists that the library finds two boards, so index 7 lies past the list. The exported
// calls answer a missing board with different codes: 11 from creation, 12 from the list, 3 from
// deletion and the ready test.
constexpr uint32_t kNoBoard = 7;

// Takes at most eight bytes, because std::copy does not check the size of the target. A shorter
// list leaves the remaining bytes zero.
HBA_WWN wwn(std::initializer_list<uint8_t> b) {
    HBA_WWN w{};
    std::copy(b.begin(), b.end(), w.wwn);
    return w;
}

const HBA_WWN kPhysWwpn = wwn({0x20, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
const HBA_WWN kStaticWwpn = wwn({0x21, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
// No port has this name when a test starts, so creation can use it and lookups of it can fail.
const HBA_WWN kNewWwpn = wwn({0x21, 0x00, 0x00, 0x11, 0x22, 0x33, 0x00, 0x01});
const HBA_WWN kNewWwnn = wwn({0x29, 0x00, 0x00, 0x11, 0x22, 0x33, 0x00, 0x01});

// Sixteen lower-case digits without separators, the form in which the journal and the server's
// state file hold names. With the terminator that takes 17 of the 24 bytes.
std::string text(const HBA_WWN& w) {
    char b[24];
    std::snprintf(b, sizeof b, "%02x%02x%02x%02x%02x%02x%02x%02x", w.wwn[0], w.wwn[1], w.wwn[2], w.wwn[3], w.wwn[4],
                  w.wwn[5], w.wwn[6], w.wwn[7]);
    return b;
}

bool same(const HBA_WWN& a, const HBA_WWN& b) { return std::memcmp(a.wwn, b.wwn, 8) == 0; }

// Names left out stay all zero, which creation refuses unless VSK_VP_OPT_GENERATE_NAMES is set. A
// test of the version check has to overwrite ver afterwards.
VSK_VPAttrib attrib(const HBA_WWN& wwpn = {}, const HBA_WWN& wwnn = {}, uint32_t options = 0) {
    VSK_VPAttrib a{};
    a.ver = VSK_VPATTRIB_VERSION;
    a.wwpn = wwpn;
    a.wwnn = wwnn;
    a.options = options;
    return a;
}


// An empty result shows that a call gave up before it wrote to the driver, which a return code
// alone cannot tell.
std::vector<std::string> creates() { return journal_lines("attr=vport_create"); }
std::vector<std::string> deletes() { return journal_lines("attr=vport_delete"); }

class Npiv : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so no test works on a server with
    // a different set of boards.
    void SetUp() override {
        ASSERT_FALSE(sim_state().empty());
        std::vector<VSK_BRDINFO> ba(8);
        ASSERT_EQ(VSK_InitDiagEnv(ba.data(), 8), 2u);
    }
    // Removes faults a test has added, so they cannot hit the next one. Virtual ports are not
    // deleted here, though some tests leave theirs behind and others count from the static port
    // alone: each test needs a fresh server state.
    void TearDown() override { clear_faults(); }

    // Keeps the library's order, so comparing with a vector also checks that the static port comes
    // first. Room for eight is ample for a board that holds three, and the loop relies on that:
    // with too little room the count exceeds the entries stored.
    static std::vector<std::string> listed(uint32_t board) {
        ListRoom<VSK_VPEntryList> room(8);
        EXPECT_EQ(VSK_VPGetList(board, room.list()), 0u);
        std::vector<std::string> out;
        for (uint32_t i = 0; i < room.count(); ++i)
            out.push_back(text(room.at(i).wwpn));
        return out;
    }
};

TEST_F(Npiv, CreatedWithGivenNamesListedReadAndDeleted) {
    VSK_VPAttrib a = attrib(kNewWwpn, kNewWwnn);
    char name[] = "db1";
    ASSERT_EQ(VSK_VPCreate(kReady, name, &a), 0u);
    const std::vector<std::string> written = creates();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_NE(written[0].find("host=0 attr=vport_create value=\"" + text(kNewWwpn) + ":" + text(kNewWwnn) + "\""),
              std::string::npos)
        << written[0];
    // Read back: the second virtual port of host0 (VPI 2), with its symbolic name.
    EXPECT_TRUE(same(a.wwpn, kNewWwpn));
    EXPECT_TRUE(same(a.wwnn, kNewWwnn));
    EXPECT_STREQ(a.name, "Vantry PPN-21:00:00:11:22:33:00:01 VPort-2 VName-db1");
    EXPECT_EQ(a.state, VPORT_STATE_ACTIVE);
    EXPECT_EQ(a.portFcId, 0x010a02u);
    EXPECT_EQ(a.restrictLogin, 1);
    // Zero here against 1 for the static port, which cannot be deleted.
    EXPECT_EQ(a.flags, 0);
    EXPECT_EQ(a.checklist, 0xFFu);
    EXPECT_EQ(listed(kReady), (std::vector<std::string>{text(kStaticWwpn), text(kNewWwpn)}));

    VSK_VPAttrib again = attrib();
    HBA_WWN w = kNewWwpn;
    ASSERT_EQ(VSK_VPGetAttrib(kNotReady, &w, &again), 0u);  // any board finds it by name
    EXPECT_STREQ(again.name, a.name);

    ASSERT_EQ(VSK_VPDelete(kReady, &w, 0), 0u);
    ASSERT_EQ(deletes().size(), 1u);
    // The caller passed just the port name, so the node name in the written pair comes from the
    // library's own lookup.
    EXPECT_NE(deletes()[0].find("value=\"" + text(kNewWwpn) + ":" + text(kNewWwnn) + "\""), std::string::npos);
    EXPECT_EQ(listed(kReady), (std::vector<std::string>{text(kStaticWwpn)}));
    EXPECT_EQ(VSK_VPGetAttrib(kReady, &w, &again), 4u);
    EXPECT_EQ(VSK_VPDeleteV2(kReady, &w, 0, nullptr), 4u);
}

TEST_F(Npiv, GeneratedNamesTakeTheFirstFreeCandidate) {
    // Option 0x01 is accepted beside the generate flag, whereas 0x04 and 0x80 are refused in the
    // table below.
    VSK_VPAttrib a = attrib({}, {}, VSK_VP_OPT_GENERATE_NAMES | 0x01);
    ASSERT_EQ(VSK_VPCreate(kReady, nullptr, &a), 0u);
    // Candidates vary the third byte of the physical port's name: 20:00:00:11:22:33:44:55 gives
    // 20:00:01:11:22:33:44:55 first, then 20:00:02 with the same tail for the second port. The
    // generated node name starts with 28 instead of 20.
    EXPECT_EQ(text(a.wwpn), "2000011122334455");
    EXPECT_EQ(text(a.wwnn), "2800011122334455");
    EXPECT_STREQ(a.name, "Vantry PPN-20:00:01:11:22:33:44:55 VPort-2");  // no symbolic name
    // The first candidate is taken now; a given node name stays as it is.
    VSK_VPAttrib b = attrib({}, kNewWwnn, VSK_VP_OPT_GENERATE_NAMES);
    ASSERT_EQ(VSK_VPCreate(kReady, nullptr, &b), 0u);
    EXPECT_EQ(text(b.wwpn), "2000021122334455");
    EXPECT_TRUE(same(b.wwnn, kNewWwnn));
    EXPECT_EQ(listed(kReady).size(), 3u);

    HBA_WWN w = a.wwpn;
    EXPECT_EQ(VSK_VPDeleteV2(kReady, &w, 0, nullptr), 0u);
    w = b.wwpn;
    EXPECT_EQ(VSK_VPDeleteV2(kReady, &w, 0, nullptr), 0u);
    EXPECT_EQ(listed(kReady), (std::vector<std::string>{text(kStaticWwpn)}));
}

TEST_F(Npiv, CreationBeyondTheLimitIsRefusedBeforeAnyWrite) {
    // The static port takes one of the three places, so two creations fill the board.
    for (int i = 0; i < 2; ++i) {
        VSK_VPAttrib a = attrib({}, {}, VSK_VP_OPT_GENERATE_NAMES);
        ASSERT_EQ(VSK_VPCreate(kReady, nullptr, &a), 0u) << i;
    }
    VSK_VPAttrib full = attrib(kNewWwpn, kNewWwnn);
    EXPECT_EQ(VSK_VPCreate(kReady, nullptr, &full), 4u);
    // Still the two lines from the loop: the third call wrote nothing.
    EXPECT_EQ(creates().size(), 2u);
    uint32_t checklist = 0;
    // The test itself succeeds on a full board; the lack of room shows only as a cleared bit in
    // the checklist.
    EXPECT_EQ(VSK_NPIVReadyTest(kReady, &checklist), 0u);
    EXPECT_EQ(checklist & NPIV_CHK_VPORT_ROOM, 0u);
}

// One creation request and the code it must return. The rows below fill it by position, so the
// order of the fields matters.
struct Refusal {
    const char* name;
    uint32_t board;
    uint8_t ver;
    uint32_t options;
    HBA_WWN wwpn;
    HBA_WWN wwnn;
    uint32_t expected;
};

// GoogleTest finds this by the argument's namespace and prints the row's name instead of its raw
// bytes.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class NpivRefusal : public Npiv, public ::testing::WithParamInterface<Refusal> {};

TEST_P(NpivRefusal, NothingIsWritten) {
    const Refusal& r = GetParam();
    VSK_VPAttrib a = attrib(r.wwpn, r.wwnn, r.options);
    a.ver = r.ver;
    EXPECT_EQ(VSK_VPCreate(r.board, nullptr, &a), r.expected);
    EXPECT_TRUE(creates().empty());
}

// Each row spoils one thing and keeps the rest valid, so the code points to a single cause.
// Option0x80 has zero names but also sets the generate flag, so the 12 it expects cannot come from
// the missing names. The row names become part of the test names and may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Create, NpivRefusal,
    ::testing::Values(Refusal{"RecordVersion2", kReady, 2, 0, kNewWwpn, kNewWwnn, 1},
                      Refusal{"Option0x04", kReady, 3, 0x04, kNewWwpn, kNewWwnn, 12},
                      Refusal{"Option0x80", kReady, 3, 0x80 | VSK_VP_OPT_GENERATE_NAMES, {}, {}, 12},
                      Refusal{"ZeroPortName", kReady, 3, 0, {}, kNewWwnn, 6},
                      Refusal{"ZeroNodeName", kReady, 3, 0, kNewWwpn, {}, 6},
                      Refusal{"PortNameOfThePhysicalPort", kReady, 3, 0, kPhysWwpn, kNewWwnn, 5},
                      Refusal{"PortNameOfTheStaticPort", kReady, 3, 0, kStaticWwpn, kNewWwnn, 5},
                      Refusal{"NoBoard", kNoBoard, 3, 0, kNewWwpn, kNewWwnn, 11}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(Npiv, DriverRefusalIsReportedWithTheChecklist) {
    add_fault("attr vport_create errno=EBUSY");
    VSK_VPAttrib a = attrib(kNewWwpn, kNewWwnn);
    EXPECT_EQ(VSK_VPCreate(kReady, nullptr, &a), 1u);
    // All prerequisites held, so the refusal came from the driver's write and not from an unmet
    // condition.
    EXPECT_EQ(a.checklist, 0xFFu);
    EXPECT_EQ(listed(kReady).size(), 1u);
}

TEST_F(Npiv, StaticPortIsNotDeleted) {
    HBA_WWN w = kStaticWwpn;
    VSK_VPAttrib a = attrib();
    ASSERT_EQ(VSK_VPGetAttrib(kReady, &w, &a), 0u);
    EXPECT_EQ(a.flags, 1);
    EXPECT_STREQ(a.name, "Vantry PPN-21:00:00:11:22:33:44:55 VPort-1 VName-boot");
    EXPECT_EQ(VSK_VPDelete(kReady, &w, 0), 15u);
    EXPECT_TRUE(deletes().empty());
    EXPECT_EQ(VSK_VPDelete(kNoBoard, &w, 0), 3u);
}

TEST_F(Npiv, AttributesOfAWrongVersionOrUnknownPort) {
    HBA_WWN w = kStaticWwpn;
    VSK_VPAttrib a = attrib();
    a.ver = 2;
    EXPECT_EQ(VSK_VPGetAttrib(kReady, &w, &a), 1u);
    // With the version right again, the next failure can come only from the name.
    a.ver = VSK_VPATTRIB_VERSION;
    HBA_WWN physical = kPhysWwpn;  // a physical port is no virtual port
    EXPECT_EQ(VSK_VPGetAttrib(kReady, &physical, &a), 4u);
}

TEST_F(Npiv, ReadyTestSaysWhatIsMissing) {
    uint32_t checklist = 0;
    ASSERT_EQ(VSK_NPIVReadyTest(kReady, &checklist), 0u);
    EXPECT_EQ(checklist, 0xFFu);
    ASSERT_EQ(VSK_NPIVReadyTest(kNotReady, &checklist), 0u);
    // NPIV is off in the driver and the link is down; the rest holds.
    EXPECT_EQ(checklist, static_cast<uint32_t>(NPIV_CHK_SLI3 | NPIV_CHK_FIRMWARE | NPIV_CHK_VPORT_ROOM |
                                               NPIV_CHK_FABRIC));
    // A board without a host meets nothing, and says so.
    checklist = 0x55;
    // The checklist was preset to 0x55, so the zero below proves that the failing call cleared it.
    EXPECT_EQ(VSK_NPIVReadyTest(kNoBoard, &checklist), 3u);
    EXPECT_EQ(checklist, 0u);
    EXPECT_EQ(fill_npiv_checklist(kNoBoard, 0), 0u);
    // The port state passed in removes bits from a full list: this one clears 0x80, leaving 0x7F,
    // and the failed state clears 0x40 as well, leaving 0x3F.
    EXPECT_EQ(fill_npiv_checklist(kReady, VPORT_STATE_NO_FABRIC_RESOURCES), 0x7Fu);
    EXPECT_EQ(fill_npiv_checklist(kReady, VPORT_STATE_FAILED), 0x3Fu);
}

TEST_F(Npiv, ListRoomZeroAsksForTheCountOnly) {
    VSK_VPAttrib a = attrib(kNewWwpn, kNewWwnn);
    ASSERT_EQ(VSK_VPCreate(kReady, nullptr, &a), 0u);
    ListRoom<VSK_VPEntryList> none(0);
    // Code 7 means the room was too small. The count then gives the ports present, not the entries
    // stored, so a caller can allocate that many and ask again.
    EXPECT_EQ(VSK_VPGetList(kReady, none.list()), 7u);
    EXPECT_EQ(none.count(), 2u);
    EXPECT_TRUE(none.untouched(0));  // nothing written past the room
    ListRoom<VSK_VPEntryList> one(1);
    EXPECT_EQ(VSK_VPGetList(kReady, one.list()), 7u);
    EXPECT_EQ(one.count(), 2u);
    // A list that is too short is still filled as far as it goes.
    EXPECT_EQ(text(one.at(0).wwpn), text(kStaticWwpn));
    EXPECT_EQ(one.at(0).portFcId, 0x010a01u);
    EXPECT_TRUE(one.untouched(1));
    // The second board has no virtual ports.
    ListRoom<VSK_VPEntryList> room(4);
    EXPECT_EQ(VSK_VPGetList(kNotReady, room.list()), 0u);
    EXPECT_EQ(room.count(), 0u);
    EXPECT_EQ(VSK_VPGetList(kNoBoard, room.list()), 12u);
}

TEST_F(Npiv, CreatedPortIsKeptInTheServerState) {
    VSK_VPAttrib a = attrib(kNewWwpn, kNewWwnn);
    char name[] = "db1";
    ASSERT_EQ(VSK_VPCreate(kReady, name, &a), 0u);
    // Reads the simulated server's own file, so the check does not depend on the library's list or
    // attribute calls.
    std::ifstream in(sim_state() + "/vports");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("wwpn = 0x" + text(kNewWwpn)), std::string::npos) << s.str();
    EXPECT_NE(s.str().find("symbolic_name = db1"), std::string::npos) << s.str();
}

TEST_F(Npiv, PhysicalPortBehindAVirtualOne) {
    int board = -1;
    uint32_t bus = 99;
    // The first argument is a host number, not a board index: 5 is the static port host5, which
    // sits on board 0. The preset -1 and 99 differ from the expected results, so a call that
    // stored nothing would show.
    ASSERT_EQ(vpGetPhys(5, &board, &bus), 0u);
    EXPECT_EQ(board, 0);
    EXPECT_EQ(bus, 0u);
    // Host 0 is a physical port and has none behind it; it gets the same code as the unknown host
    // 42.
    EXPECT_EQ(vpGetPhys(0, &board, &bus), 3u);
    EXPECT_EQ(vpGetPhys(42, &board, &bus), 3u);
}

TEST_F(Npiv, ResourcesAreNotOfferedByThisDriver) {
    VSK_VPResource res{};
    // An existing board gives 1 and a missing one 3, so callers can tell an unsupported query from
    // a wrong index.
    EXPECT_EQ(VSK_VPGetResource(kReady, &res), 1u);
    EXPECT_EQ(VSK_VPGetResource(kNoBoard, &res), 3u);
}

TEST_F(Npiv, NodeListOfALocalPortHoldsItsTargets) {
    HBA_WWN local = kPhysWwpn;
    ListRoom<VSK_GetNodeInfo> room(4);
    ASSERT_EQ(VSK_GetAllNodeInfoByWWN(0, &local, room.list()), 0u);
    ASSERT_EQ(room.count(), 2u);  // the directory server is no FCP target
    const VSK_NodeInfoEntry& t1 = room.at(1);
    EXPECT_EQ(t1.type, 0u);
    EXPECT_EQ(t1.nodeState, 2u);
    EXPECT_EQ(t1.scsiId.ScsiTargetNumber, 1u);
    EXPECT_STREQ(t1.scsiId.OSDeviceName, "");
    EXPECT_EQ(t1.fcpId.FcId, 0x010f00u);
    EXPECT_EQ(text(t1.fcpId.PortWWN), "5006016000000002");
    EXPECT_EQ(text(t1.fcpId.NodeWWN), "5006016080000002");
    EXPECT_EQ(t1.fcpId.FcpLun, 0u);

    // Past the room remote ports are counted unread: enough room for a second call, not fewer.
    ListRoom<VSK_GetNodeInfo> one(1);
    EXPECT_EQ(VSK_GetAllNodeInfoByWWN(0, &local, one.list()), 7u);
    // One target is stored and two remote ports are counted without being read. One of those is
    // the directory server, which the first call read and left out, hence 3 here against 2 there.
    EXPECT_EQ(one.count(), 3u);
    EXPECT_EQ(one.at(0).scsiId.ScsiTargetNumber, 0u);
    EXPECT_TRUE(one.untouched(1));

    HBA_WWN nobody = kNewWwpn;
    // An unknown local port name is no error: the call succeeds with an empty list, so callers
    // must look at the count.
    EXPECT_EQ(VSK_GetAllNodeInfoByWWN(0, &nobody, room.list()), 0u);
    EXPECT_EQ(room.count(), 0u);
}

}  // namespace
