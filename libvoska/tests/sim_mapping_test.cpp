// Port statistics, target mappings and bind lists through the exported interface, on the simulated
// server (libvoska/tests/npiv.srv). Board 0 (host0) sees two FCP targets and a fabric port:
//   target0  LUN 0 (sg0, sda), LUN 1 (sg1, sdb; its page 0x83 holds no descriptor)
//   target1  LUN 0 (sg2, tape st0), LUN 5 (sg3, sdc; its first designator names the target port)
#include "libvoska_api.h"
#include "sim_journal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBoard = 0;
constexpr uint32_t kNoBoard = 7;

std::string text(const HBA_WWN& w) {
    char b[24];
    std::snprintf(b, sizeof b, "%02x%02x%02x%02x%02x%02x%02x%02x", w.wwn[0], w.wwn[1], w.wwn[2], w.wwn[3], w.wwn[4],
                  w.wwn[5], w.wwn[6], w.wwn[7]);
    return b;
}

std::vector<uint8_t> bytes_of(uint64_t v) {
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
}


class Mapping : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(sim_state().empty());
        std::vector<VSK_BRDINFO> ba(8);
        ASSERT_EQ(VSK_InitDiagEnv(ba.data(), 8), 2u);
    }
};

TEST_F(Mapping, StatisticsMoveAndReadRelativeToTheBaseline) {
    HBA_PORTSTATISTICS first{}, second{};
    ASSERT_EQ(GetPortStatistics(kBoard, 0, &first), 0u);
    ASSERT_EQ(GetPortStatistics(kBoard, 0, &second), 0u);
    EXPECT_GT(first.TxFrames, 1000);
    EXPECT_GT(second.TxFrames, first.TxFrames);
    EXPECT_GT(second.RxWords, first.RxWords);
    EXPECT_EQ(second.ErrorFrames, 7);
    EXPECT_EQ(second.LIPCount, -1);  // not kept by the driver
    EXPECT_EQ(second.NOSCount, 0);

    ResetStatistics(kBoard, 0);
    HBA_PORTSTATISTICS after{};
    ASSERT_EQ(GetPortStatistics(kBoard, 0, &after), 0u);
    // Only what moved since the reset.
    EXPECT_GT(after.TxFrames, 0);
    EXPECT_LT(after.TxFrames, second.TxFrames - 1000);
    EXPECT_GT(after.RxFrames, 0);
    EXPECT_LT(after.RxFrames, second.RxFrames - 2000);
    EXPECT_GT(after.SecondsSinceLastReset, 0);
    EXPECT_EQ(after.ErrorFrames, 0);
    // Not kept: LIP and dumped-frame counts stay -1, any other such counter reads 0.
    EXPECT_EQ(after.LIPCount, -1);
    EXPECT_EQ(after.DumpedFrames, -1);
    EXPECT_EQ(after.LinkFailureCount, 0);

    EXPECT_EQ(GetPortStatistics(kNoBoard, 0, &after), 12u);
    ResetStatistics(kNoBoard, 0);  // nothing to reset, nothing breaks
}

TEST_F(Mapping, TargetMappingListsEveryLunWithItsAddresses) {
    ListRoom<HBA_FCPTARGETMAPPING> room(4);
    ASSERT_EQ(GetFcpTargetMapping(kBoard, room.list()), 0u);
    ASSERT_EQ(room.count(), 4u);
    struct Want {
        const char* node;
        uint32_t target;
        uint32_t lun;
        uint32_t fcid;
        const char* wwpn;
    };
    const Want want[] = {{"/dev/sda", 0, 0, 0x010e00, "5006016000000001"},
                         {"/dev/sdb", 0, 1, 0x010e00, "5006016000000001"},
                         {"/dev/st0", 1, 0, 0x010f00, "5006016000000002"},  // a tape: its tape node
                         {"/dev/sdc", 1, 5, 0x010f00, "5006016000000002"}};
    for (size_t i = 0; i < 4; ++i) {
        const HBA_FCPSCSIENTRY& e = room.at(i);
        EXPECT_STREQ(e.ScsiId.OSDeviceName, want[i].node) << i;
        EXPECT_EQ(e.ScsiId.ScsiBusNumber, 0u) << i;
        EXPECT_EQ(e.ScsiId.ScsiTargetNumber, want[i].target) << i;
        EXPECT_EQ(e.ScsiId.ScsiOSLun, want[i].lun) << i;
        EXPECT_EQ(e.FcpId.FcId, want[i].fcid) << i;
        EXPECT_EQ(text(e.FcpId.PortWWN), want[i].wwpn) << i;
    }
    EXPECT_EQ(bytes_of(room.at(3).FcpId.FcpLun), (std::vector<uint8_t>{0x00, 0x05, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(text(room.at(3).FcpId.NodeWWN), "5006016080000002");
}

TEST_F(Mapping, ListsStopAtTheCallersRoom) {
    ListRoom<HBA_FCPTARGETMAPPING> none(0);
    EXPECT_EQ(GetFcpTargetMapping(kBoard, none.list()), 7u);
    EXPECT_EQ(none.count(), 4u);
    EXPECT_TRUE(none.untouched(0));
    ListRoom<HBA_FCPTARGETMAPPING> three(3);
    EXPECT_EQ(GetFcpTargetMapping(kBoard, three.list()), 7u);
    EXPECT_EQ(three.count(), 4u);
    EXPECT_STREQ(three.at(2).ScsiId.OSDeviceName, "/dev/st0");
    EXPECT_TRUE(three.untouched(3));

    ListRoom<HBA_BIND_LIST> two(2);
    EXPECT_EQ(GetFcpBindList(kBoard, two.list()), 1u);
    EXPECT_EQ(two.count(), 3u);
    EXPECT_TRUE(two.untouched(2));

    HBA_WWN own{{0x20, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};
    ListRoom<HBA_FCPTARGETMAPPINGV2> v2(0);
    EXPECT_EQ(VSK_GetFcpTargetMappingV2(kBoard, &own, v2.list()), 7u);
    EXPECT_EQ(v2.count(), 4u);
    EXPECT_TRUE(v2.untouched(0));
    EXPECT_TRUE(journal_lines("req=scsi").empty());

    // No board: no entries.
    ListRoom<HBA_FCPTARGETMAPPING> room(4);
    EXPECT_EQ(GetFcpTargetMapping(kNoBoard, room.list()), 0u);
    EXPECT_EQ(room.count(), 0u);
}

TEST_F(Mapping, V2AddsTheLunIdentifierFromInquiryPage83) {
    HBA_WWN own{{0x20, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};
    ListRoom<HBA_FCPTARGETMAPPINGV2> room(4);
    ASSERT_EQ(VSK_GetFcpTargetMappingV2(kBoard, &own, room.list()), 0u);
    ASSERT_EQ(room.count(), 4u);
    EXPECT_STREQ(room.at(0).ScsiId.OSDeviceName, "/dev/sda");
    EXPECT_EQ(room.at(3).ScsiId.ScsiOSLun, 5u);
    // LUN 0 of target0: one NAA designator of the logical unit, header included.
    const uint8_t naa[] = {0x01, 0x03, 0x00, 0x08, 0x50, 0x06, 0x01, 0x60, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(room.at(0).LUID.buffer, naa, sizeof naa), 0);
    // The tape on target1 LUN 0 answers through its SCSI generic node.
    EXPECT_EQ(static_cast<uint8_t>(room.at(2).LUID.buffer[0]), 0x01);
    EXPECT_EQ(static_cast<uint8_t>(room.at(2).LUID.buffer[9]), 0x00);
    EXPECT_EQ(static_cast<uint8_t>(room.at(2).LUID.buffer[4]), 0x50);
    // LUN 1 gives a page without a descriptor, and LUN 5's first designator names the target port:
    // their identifiers stay as the caller had them.
    for (size_t lun : {1, 3})
        for (char c : room.at(lun).LUID.buffer)
            ASSERT_EQ(static_cast<uint8_t>(c), ListRoom<HBA_FCPTARGETMAPPINGV2>::kFill) << lun;
    // Every LUN was asked through its SCSI generic node, EVPD page 0x83, 255 bytes.
    const std::vector<std::string> asked = journal_lines("req=scsi");
    ASSERT_EQ(asked.size(), 4u);
    for (const char* node : {"node=sg0 ", "node=sg1 ", "node=sg2 ", "node=sg3 "}) {
        bool found = false;
        for (const std::string& line : asked)
            found = found || (line.find(node) != std::string::npos && line.find("cdb=12018300ff00") != std::string::npos);
        EXPECT_TRUE(found) << node;
    }
}

TEST_F(Mapping, V2RefusesAnotherPortsName) {
    HBA_WWN other{{0x20, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x66}};
    ListRoom<HBA_FCPTARGETMAPPINGV2> room(4);
    EXPECT_EQ(VSK_GetFcpTargetMappingV2(kBoard, &other, room.list()), 5u);
    EXPECT_EQ(room.count(), 4u);
    EXPECT_TRUE(room.untouched(0));
    EXPECT_EQ(VSK_GetFcpTargetMappingV2(kNoBoard, &other, room.list()), 1u);
}

TEST_F(Mapping, BindListHasEveryRemotePort) {
    ListRoom<HBA_BIND_LIST> room(4);
    ASSERT_EQ(GetFcpBindList(kBoard, room.list()), 0u);
    ASSERT_EQ(room.count(), 3u);
    const HBA_BIND_ENTRY& target1 = room.at(1);
    EXPECT_EQ(target1.bind_type, static_cast<uint32_t>(BIND_NONE));
    EXPECT_EQ(target1.scsi_id, 1u);
    EXPECT_EQ(target1.did, 0x010f00u);
    EXPECT_EQ(text(target1.wwpn), "5006016000000002");
    EXPECT_EQ(text(target1.wwnn), "5006016080000002");
    EXPECT_EQ(target1.flags, 5u);
    const HBA_BIND_ENTRY& fabric = room.at(2);
    EXPECT_EQ(fabric.scsi_id, 0xFFFFFFFFu);
    EXPECT_EQ(fabric.did, 0xfffffcu);
    EXPECT_EQ(fabric.flags, 8u);  // no SCSI target
    EXPECT_TRUE(room.untouched(3));
    EXPECT_EQ(GetFcpBindList(kNoBoard, room.list()), 0u);
    EXPECT_EQ(room.count(), 0u);
}

TEST_F(Mapping, BindingsKeptByNobody) {
    ListRoom<HBA_FCPBINDING> binding(2);
    EXPECT_EQ(GetFcpPersistentBinding(kBoard, binding.list()), 0u);
    EXPECT_EQ(binding.count(), 0u);
    EXPECT_TRUE(binding.untouched(0));
    HBA_WWN w{};
    EXPECT_EQ(AddBind(kBoard, BIND_WWPN, &w, 1), 2u);
    EXPECT_EQ(DelBind(kBoard, BIND_WWPN, &w), 2u);
    EXPECT_EQ(GetIOinfo(kBoard, nullptr), 2u);
    ListRoom<HBA_FCPTARGETMAPPING> mapping(1);
    EXPECT_EQ(VSK_GetFcpTargetMappingByWWN(kBoard, &w, mapping.list()), 2u);
    EXPECT_TRUE(mapping.untouched(0));
}

}  // namespace
