// Data-center bridging, loopback mode and the converged tests, personality, dumps and the
// node-tree report on the demo server's controllers, run inside simhost. What one process changes,
// another process reads back.
#include "KalDcb.h"
#include "KalDiagnostics.h"
#include "KalDumps.h"
#include "KalPersonality.h"
#include "kal_demo_fixture.h"
#include "kal_test_helpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The lookup is checked with EXPECT because ASSERT needs a function that returns void. After a
// failed lookup the test goes on, with -1 unless the call wrote something else.
KovaTag Port(int controller, int port) {
    KovaTag tag = -1;
    std::string name = "PortDiscoveryAndConfiguration" + std::to_string(port);
    EXPECT_EQ(KAL_get_node_tag(DemoController(controller), name.c_str(), &tag, KOVA_NODE_GROUP), 0);
    return tag;
}

using KalConvergedDemoTest = KalDemoServerTest;

// Each setter gets a record in which a few fields are filled, and must change just those. Port 1
// is left alone and read as well, which shows both the starting values and that a change stays on
// its port.
TEST_F(KalConvergedDemoTest, DcbSettingsAreReadBackByAnotherProcess) {
    const KovaTag port = Port(0, 0);
    KalLldpSettings lldp;
    // With all bytes 0xFF a signed field reads -1, which the setters take as "leave this as it
    // is". A zeroed record would instead ask for 0 in the fields not meant to change.
    std::memset(&lldp, 0xFF, sizeof lldp);
    lldp.TxState = 0;
    lldp.SystemCapabilitiesTLV = 1;
    ASSERT_EQ(KAL_SetLldpProperties(port, &lldp), 0);
    KalDcbPfcSettings pfc;
    std::memset(&pfc, 0xFF, sizeof pfc);
    pfc.admin.PriorityBitMap = 0x18;
    pfc.admin.Willing = 0;
    ASSERT_EQ(KAL_SetPfcProperties(port, &pfc), 0);
    auto pg = std::make_unique<KalPgSettings>();
    std::memset(pg.get(), 0xFF, sizeof *pg);
    // The two bandwidths add up to 100, as the 50 and 50 they replace do.
    pg->admin.pg[0].Bandwidth = 40;
    pg->admin.pg[1].Bandwidth = 60;
    pg->admin.pg[1].PriorityMembership = 0x18;
    ASSERT_EQ(KAL_SetPGPriorities(port, pg.get()), 0);
    KalQcnSettings qcn;
    std::memset(&qcn, 0xFF, sizeof qcn);
    qcn.admin.Enabled = 1;
    ASSERT_EQ(KAL_SetQCNProperties(port, &qcn), 0);
    const KalAppTlvRequest iscsi = {1, 3260, 0x10};
    ASSERT_EQ(KAL_AddAppTlv(port, &iscsi), 0);

    // The reader looks its ports up itself in a process of its own, so the values cannot come from
    // records or tags held by the process that set them.
    std::string seen = InAnotherProcess([] {
        char line[512];
        std::string out;
        for (int p = 0; p < 2; ++p) {
            const KovaTag port = Port(0, p);
            KalLldpSettings lldp{};
            KalDcbPfcSettings pfc{};
            auto pg = std::make_unique<KalPgSettings>();
            KalQcnSettings qcn{};
            auto tlv = std::make_unique<KalAppTlvSettings>();
            // The bitwise OR runs all five reads, where || would stop at the first failure; rc is
            // 0 just when each of them answered 0.
            int rc = KAL_GetLldpProperties(port, &lldp) | KAL_GetPfcProperties(port, &pfc) |
                     KAL_GetPGProperties(port, pg.get()) | KAL_GetQCNProperties(port, &qcn) |
                     KAL_GetAppTlvProperties(port, tlv.get());
            std::snprintf(line, sizeof line,
                          "port %d: rc=%d tx=%d caps=%d pfc=0x%x willing=%d pg0=%d/0x%x pg1=%d/0x%x qcn=%d "
                          "tlv0=0x%x tlv1=%u/%u/0x%x\n",
                          p, rc, lldp.TxState, lldp.SystemCapabilitiesTLV, pfc.admin.PriorityBitMap,
                          pfc.admin.Willing, pg->admin.pg[0].Bandwidth, pg->admin.pg[0].PriorityMembership,
                          pg->admin.pg[1].Bandwidth, pg->admin.pg[1].PriorityMembership, qcn.admin.Enabled,
                          tlv->admin.tlv[0].ProtocolID, tlv->admin.tlv[1].ProtocolSelector, tlv->admin.tlv[1].ProtocolID,
                          tlv->admin.tlv[1].PriorityBitMap);
            out += line;
        }
        return out;
    });
    // Port 0 differs from port 1 in the fields that were set. The membership of pg0 was not sent
    // and reads 0xf7 on both, and the added application entry follows the one already there
    // (0x8906).
    EXPECT_EQ(seen,
              "port 0: rc=0 tx=0 caps=1 pfc=0x18 willing=0 pg0=40/0xf7 pg1=60/0x18 qcn=1 tlv0=0x8906 tlv1=1/3260/0x10\n"
              "port 1: rc=0 tx=1 caps=0 pfc=0x8 willing=1 pg0=50/0xf7 pg1=50/0x8 qcn=0 tlv0=0x8906 tlv1=0/0/0x0\n");
}

TEST_F(KalConvergedDemoTest, TestsRunInLoopbackModeAndLeaveIt) {
    const KovaTag controller = DemoController(0);
    ASSERT_EQ(KAL_EnterLoopbackMode(controller, 1, 1, KAL_LOOPBACK_PHY), 0);
    ASSERT_EQ(KAL_ExitLoopbackMode(controller, 1, 1), 0);

    // DMA: three passes.
    KovaTestRecord rec = TestRecord(4096, 9000);
    // 9000 cycles in passes of at most 4096: 4096 + 4096 + 808.
    ASSERT_EQ(RunKOVADmaTest(controller, &rec), 0);
    EXPECT_EQ(rec.completeCycles, 9000);
    EXPECT_EQ(rec.dataMiscompares, 0);
    // A frame damaged in the second pass ends it there.
    InjectKovaFault(DemoState(), "Strandcore0/Diagnostics/HostToDDRDMATest skip=1 count=1 corrupt");
    // Built anew because the test writes its results into the record.
    rec = TestRecord(4096, 9000);
    EXPECT_EQ(RunKOVADmaTest(controller, &rec), KAL_STATUS_LIBRARY);
    EXPECT_EQ(rec.completeCycles, 4096);

    // Network loopback on port 0, at the bounds of the frame size.
    for (uint32_t size : {64u, 1500u, 8192u}) {
        rec = TestRecord(size, 5000, 1, KAL_LOOPBACK_MAC);
        ASSERT_EQ(RunKOVANWLoopbackTest(controller, 0, &rec), 0) << size;
        EXPECT_EQ(rec.completeCycles, 5000);
        EXPECT_EQ(rec.errorCycles, 0);
    }
    // A failed pass: the test ends, and the port is out of loopback mode all the same.
    InjectKovaFault(DemoState(), "Strandcore0/Diagnostics/NetworkLoopBackTest count=1 corrupt");
    // The 100 cycles fit into a single pass, so the damaged pass leaves 0 complete cycles.
    rec = TestRecord(1500, 100, 1, KAL_LOOPBACK_PHY);
    EXPECT_EQ(RunKOVANWLoopbackTest(controller, 0, &rec), KAL_STATUS_LIBRARY);
    EXPECT_EQ(rec.completeCycles, 0);
    // Another process enters and leaves the mode on the same port; both calls answering 0 shows
    // that the failed test did not leave the port in it.
    std::string mode = InAnotherProcess([] {
        int rc = KAL_EnterLoopbackMode(DemoController(0), 0, 0, KAL_LOOPBACK_MAC);
        int out = KAL_ExitLoopbackMode(DemoController(0), 0, 0);
        return std::to_string(rc) + " " + std::to_string(out);
    });
    EXPECT_EQ(mode, "0 0");
}

// A change moves the configured personality and leaves the current one, so a caller has to compare
// the two to see that a reboot is due.
TEST_F(KalConvergedDemoTest, PersonalityChangeIsPendingUntilReboot) {
    auto info = std::make_unique<KalPersonalityInfo>();
    ASSERT_EQ(KAL_GetAdapterPersonalityInfo(DemoController(0), info.get()), 0);
    EXPECT_STREQ(info->current, "FCoE");
    EXPECT_STREQ(info->configured, "FCoE");
    // Asserted before an entry of the list is used.
    ASSERT_EQ(info->count, 3);
    EXPECT_STREQ(info->available[0], "NIC");

    ASSERT_EQ(KAL_ChangeAdapterPersonality(DemoController(0), "NIC"), 0);
    std::string seen = InAnotherProcess([] {
        auto info = std::make_unique<KalPersonalityInfo>();
        int rc = KAL_GetAdapterPersonalityInfo(DemoController(0), info.get());
        return std::to_string(rc) + " " + info->current + " -> " + info->configured;
    });
    EXPECT_EQ(seen, "0 FCoE -> NIC");

    // The Pellan controller refuses any change; no controller takes a name it does not offer.
    EXPECT_EQ(KAL_ChangeAdapterPersonality(DemoController(1), "NIC"), KAL_STATUS_PERSONALITY_REFUSED);
    EXPECT_EQ(KAL_ChangeAdapterPersonality(DemoController(0), "RoCE"), KAL_STATUS_PERSONALITY_REFUSED);
    // This fault sits on a property, not on an action, and comes last because it stays in force
    // for later reads. The library's code 176 is turned into the layer's own status.
    InjectKovaFault(DemoState(), "Strandcore0/Personality/AvailablePersonalities 1 176 The available personalities cannot be read");
    EXPECT_EQ(KAL_GetAdapterPersonalityInfo(DemoController(0), info.get()), KAL_STATUS_PERSONALITIES_UNREADABLE);
}

// File names are built from the serial number in its path form, not from the raw property. The
// dump calls get complete paths, so the directory has to exist before the first of them.
TEST_F(KalConvergedDemoTest, DumpsAreWrittenUnderSanitisedNames) {
    const KovaTag controller = DemoController(0);
    auto props = std::make_unique<KalQbProperties>();
    ASSERT_EQ(KAL_GetQBProperties(controller, props.get()), 0);
    char serial[64];
    ASSERT_GT(KAL_SerialNumberForPath(props->SerialNumber, serial, sizeof serial), 0u);
    const std::string dir = DemoState() + "/dumps/";
    // mkdir fails if the directory exists, so the test relies on a state directory without dumps
    // from an earlier run.
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string arm = dir + "demohost_" + serial + "_240102-030405.vdx";
    const std::string core = dir + "demohost_" + serial + "_core.vdx";
    EXPECT_EQ(arm, dir + "demohost_ZQ5A0012345_240102-030405.vdx");

    ASSERT_EQ(GenerateVdxDump(controller, KAL_SNAPSHOT_FLASH, arm.c_str(), 0), 0);
    ASSERT_EQ(GenerateCoreDump(controller, "", core.c_str()), 0);
    struct stat st {};
    ASSERT_EQ(stat(arm.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 65536);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(core.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 262144);
    // rfind with position 0 can match just at the start, so this asks whether the file begins with
    // the line.
    EXPECT_EQ(FileText(arm).rfind("KOVA ARM log of Strandcore0 from FLASH\n", 0), 0u);

    // A link planted under the name the next dump takes is not followed.
    const std::string planted = dir + "demohost_" + serial + "_240102-030406.vdx";
    ASSERT_EQ(symlink(core.c_str(), planted.c_str()), 0);
    EXPECT_EQ(GenerateVdxDump(controller, KAL_SNAPSHOT_RAM, planted.c_str(), 0), KAL_STATUS_DUMP_FAILED);
    // The size of the link's target is compared again, since a dump written through the link would
    // have replaced the core dump.
    ASSERT_EQ(stat(core.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 262144);
}

TEST_F(KalConvergedDemoTest, NodeTreeReportOfAController) {
    char* text = nullptr;
    size_t size = 0;
    // The stream allocates the buffer itself. text and size are valid once the stream is closed,
    // and the buffer then has to be released with free.
    FILE* out = open_memstream(&text, &size);
    int count = _LocalDmp_ReportKovaNode(DemoController(0), "/Strandcore0", 1, 0, out);
    std::fclose(out);
    const std::string report(text, size);
    std::free(text);
    const std::string golden = FileText(KAL_NODE_TREE_GOLDEN);
    // Written on a mismatch alone, so the two reports can be compared in full as files.
    if (report != golden) std::ofstream(KAL_NODE_TREE_ACTUAL) << report;
    EXPECT_EQ(report, golden) << "actual report written to " << KAL_NODE_TREE_ACTUAL;
    // The returned count is node headers plus property lines. Headers end in " :" and properties
    // are indented by two spaces; lines indented deeper also match the two-space pattern, so they
    // are subtracted again.
    EXPECT_EQ(static_cast<size_t>(count), CountOf(report, " :\n") + CountOf(report, "\n  ") - CountOf(report, "\n   "));

    // The root with a depth limit of 1: its properties and the controllers' headers.
    out = open_memstream(&text, &size);
    count = Dmp_KovaReport(1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(text, size),
              "\n/ :\n  KOVAServiceVersion=12.0.193.14\n  KOVAHierarchyVersion=2.6\n  KOVADebugLevel=0\n"
              "\n/Strandcore0 :\n\n/Strandcore1 :\n");
    std::free(text);
    // Three headers (the root and two controllers) and the root's three properties.
    EXPECT_EQ(count, 6);
}

}  // namespace
