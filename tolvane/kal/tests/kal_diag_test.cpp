// Loopback mode, personality and link configuration of a controller, and the converged tests:
// pass splitting, the run flag and interrupts, stop-on-error, counters, and the PHY sequences.
#include "KalDiagnostics.h"
#include "KalPersonality.h"
#include "kal_fixture.h"
#include "kal_test_helpers.h"

#include <atomic>
#include <climits>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

namespace {

// The controller's tag is looked up after the base SetUp, because the lookup needs a started
// client. It belongs to the default description: a test that calls UseServer has to look its
// controller up again through Path.
class KalDiagTest : public KalTest {
protected:
    void SetUp() override {
        KalTest::SetUp();
        controller_ = Path({"Strandcore0"});
    }
    KovaTag controller_ = 0;
};

// ---- loopback mode -------------------------------------------------------------------------------

TEST_F(KalDiagTest, LoopbackModeIsEnteredOnceAndLeft) {
    // The mode is a state held between calls: the first enter takes it, so the second is refused,
    // and the first exit gives it back, so the second has nothing to leave. Each successful enter
    // is paired with an exit, which leaves the controller free for the next step.
    EXPECT_EQ(KAL_EnterLoopbackMode(controller_, 0, 0, KAL_LOOPBACK_MAC), 0);
    EXPECT_EQ(KAL_EnterLoopbackMode(controller_, 0, 0, KAL_LOOPBACK_MAC), KAL_STATUS_LIBRARY);  // busy
    EXPECT_EQ(KAL_ExitLoopbackMode(controller_, 0, 0), 0);
    EXPECT_EQ(KAL_ExitLoopbackMode(controller_, 0, 0), KAL_STATUS_LIBRARY);  // not in loopback
    EXPECT_EQ(KAL_EnterLoopbackMode(controller_, 1, 1, KAL_LOOPBACK_ONE_PORT), 0);
    EXPECT_EQ(KAL_ExitLoopbackMode(controller_, 1, 1), 0);

    // Another type is refused before the action runs.
    StartTrace();
    EXPECT_EQ(KAL_EnterLoopbackMode(controller_, 0, 0, 4), KAL_STATUS_NO_ENTRY);
    EXPECT_EQ(CountOf(TraceLog(), "do_action"), 0u);
    EXPECT_EQ(KAL_EnterLoopbackMode(Path({"Strandcore1"}), 0, 0, 1), KAL_STATUS_LIBRARY);  // no Diagnostics group
}

// ---- personality ---------------------------------------------------------------------------------

TEST_F(KalDiagTest, PersonalityIsReadChangedAndPendingUntilReboot) {
    auto info = std::make_unique<KalPersonalityInfo>();
    ASSERT_EQ(KAL_GetAdapterPersonalityInfo(controller_, info.get()), 0);
    EXPECT_STREQ(info->current, "NIC");
    EXPECT_STREQ(info->configured, "NIC");
    ASSERT_EQ(info->count, 3);  // "NIC//iSCSI/FCoE/": no empty names
    EXPECT_STREQ(info->available[1], "iSCSI");
    EXPECT_STREQ(info->available[2], "FCoE");

    // A change moves only the configured name. The current one stays NIC, which is how a caller
    // can tell that a reboot is pending.
    ASSERT_EQ(KAL_ChangeAdapterPersonality(controller_, "iSCSI"), 0);
    ASSERT_EQ(KAL_GetAdapterPersonalityInfo(controller_, info.get()), 0);
    EXPECT_STREQ(info->current, "NIC");
    EXPECT_STREQ(info->configured, "iSCSI");

    EXPECT_EQ(KAL_GetAdapterPersonalityInfo(controller_, nullptr), KAL_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(KAL_ChangeAdapterPersonality(controller_, nullptr), KAL_STATUS_BAD_ARGUMENT);
    // A name of 300 characters is refused as a bad argument rather than cut to fit.
    EXPECT_EQ(KAL_ChangeAdapterPersonality(controller_, std::string(300, 'N').c_str()), KAL_STATUS_BAD_ARGUMENT);
}

TEST_F(KalDiagTest, PersonalityFailuresMapToTheirCodes) {
    KovaTag refusing = Path({"Strandcore1"});
    auto info = std::make_unique<KalPersonalityInfo>();
    // The numbers in a rule are the status of the call and then the code fetched afterwards, with
    // "none" where no code can be fetched. The last two cases guard against a false success: an
    // action that failed while its code reads 0 must not return 0, and neither must one whose code
    // is unknown.
    struct Case {
        const char* name;
        KovaTag controller;
        const char* fault;  // rule for the faults file, or null
        const char* personality;
        int want;
    } cases[] = {
        {"not offered", controller_, nullptr, "Storage", KAL_STATUS_PERSONALITY_REFUSED},
        {"change not supported", refusing, nullptr, "NIC", KAL_STATUS_PERSONALITY_REFUSED},
        {"other library code", controller_, "Strandcore0/Personality/SetPersonality 1 42 backend", "FCoE",
         KAL_STATUS_LIBRARY},
        {"failure whose code reads 0", controller_, "Strandcore0/Personality/SetPersonality 1 0 Success", "FCoE",
         KAL_STATUS_LIBRARY},
        {"code cannot be fetched", controller_, "Strandcore0/Personality/SetPersonality 1 none", "FCoE",
         KAL_STATUS_LIBRARY},
    };
    for (const Case& c : cases) {
        if (c.fault != nullptr) InjectKovaFault(dir_, c.fault);
        EXPECT_EQ(KAL_ChangeAdapterPersonality(c.controller, c.personality), c.want) << c.name;
    }
    ASSERT_EQ(KAL_GetAdapterPersonalityInfo(controller_, info.get()), 0);
    EXPECT_STREQ(info->configured, "NIC");  // none of them took effect

    // Each part that cannot be read has its own result: the list of available names gives one
    // status, the configured name another, and a failure on the current name falls back to the
    // general library status.
    EXPECT_EQ(KAL_GetAdapterPersonalityInfo(refusing, info.get()), KAL_STATUS_PERSONALITIES_UNREADABLE);
    InjectKovaFault(dir_, "Strandcore0/Personality/ConfiguredPersonality 1 177 The configured personality cannot be read");
    EXPECT_EQ(KAL_GetAdapterPersonalityInfo(controller_, info.get()), KAL_STATUS_CONFIGURED_UNREADABLE);
    InjectKovaFault(dir_, "Strandcore0/Personality/CurrentPersonality 14");
    EXPECT_EQ(KAL_GetAdapterPersonalityInfo(controller_, info.get()), KAL_STATUS_LIBRARY);
}

TEST_F(KalDiagTest, PersonalityNamesAreCutAndCounted) {
    // This builds 50 names: the alphabet first, then P1 to P49. The alphabet takes index 0, so P47
    // sits at index 47 and is the last one kept; P48 and P49 are dropped.
    std::string names = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int i = 1; i < 50; ++i) names += "/P" + std::to_string(i);
    UseServer(WriteServer("[kova]\nKOVAServiceVersion = 1\nKOVAHierarchyVersion = 1\n"
                          "[kova Strandcore0/Personality]\nCurrentPersonality = 0123456789012345678901234\n"
                          "ConfiguredPersonality = x\nAvailablePersonalities = " + names + "\n"));
    auto info = std::make_unique<KalPersonalityInfo>();
    ASSERT_EQ(KAL_GetAdapterPersonalityInfo(Path({"Strandcore0"}), info.get()), 0);
    // Names keep 19 characters: the 25 digits end at the second 8, and the alphabet below ends at
    // S.
    EXPECT_STREQ(info->current, "0123456789012345678");
    ASSERT_EQ(info->count, 48);  // the first 48 of 50
    EXPECT_STREQ(info->available[0], "ABCDEFGHIJKLMNOPQRS");
    EXPECT_STREQ(info->available[47], "P47");
}

// ---- link configuration --------------------------------------------------------------------------

TEST_F(KalDiagTest, LinkConfigurationsAreListedAndChosen) {
    auto info = std::make_unique<KalLinkReconfigInfo>();
    ASSERT_EQ(KAL_GetPortLinkReconfigInfo(controller_, info.get()), 0);
    EXPECT_EQ(info->ActiveLinkConfigID, 2);
    EXPECT_EQ(info->ConfiguredLinkConfigID, 2);
    // The entries keep their places even when one is not counted. With a count of 2, id 7 still
    // sits at index 2, so a loop that stops at count would miss it.
    EXPECT_EQ(info->count, 2);  // the entry with id 0 is listed, not counted
    EXPECT_EQ(info->entries[0].linkConfigID, 2);
    // The description is cut to 31 characters.
    EXPECT_STREQ(info->entries[0].LinkConfigDescription, "a description longer than thirt");
    EXPECT_EQ(info->entries[1].linkConfigID, 0);
    EXPECT_EQ(info->entries[2].linkConfigID, 7);
    EXPECT_STREQ(info->entries[2].LinkConfigDescription, "4x10G");

    ASSERT_EQ(KAL_SetPortLinkReConfigInfo(controller_, 7, 0), 0);
    ASSERT_EQ(KAL_GetPortLinkReconfigInfo(controller_, info.get()), 0);
    EXPECT_EQ(info->ActiveLinkConfigID, 2);  // until the next start
    EXPECT_EQ(info->ConfiguredLinkConfigID, 7);
    // Id 3 is not among the listed configurations, so the library refuses it.
    EXPECT_EQ(KAL_SetPortLinkReConfigInfo(controller_, 3, 0), KAL_STATUS_LIBRARY);

    // Factory defaults: the id goes along in slot 0 all the same.
    ASSERT_EQ(KAL_SetPortLinkReConfigInfo(controller_, 2, 0), 0);
    StartTrace();
    ASSERT_EQ(KAL_SetPortLinkReConfigInfo(controller_, 5, 1), 0);
    EXPECT_EQ(TracedSlot(TraceLog(), 0), std::vector<std::string>{"5"});
    ASSERT_EQ(KAL_GetPortLinkReconfigInfo(controller_, info.get()), 0);
    EXPECT_EQ(info->ConfiguredLinkConfigID, 7);

    // No configuration offered.
    UseServer(WriteServer("[kova]\nKOVAServiceVersion = 1\nKOVAHierarchyVersion = 1\n"
                          "[kova Strandcore0/LinkReconfiguration]\nActiveLinkConfigID = 1\nConfiguredLinkConfigID = 1\n"));
    // The 99 is a marker: a count of 0 afterwards shows that the call wrote the field and did not
    // leave it alone.
    info->count = 99;
    ASSERT_EQ(KAL_GetPortLinkReconfigInfo(Path({"Strandcore0"}), info.get()), 0);
    EXPECT_EQ(info->count, 0);
}

// ---- the tests -----------------------------------------------------------------------------------

TEST_F(KalDiagTest, LongTestsRunInPassesOfAtMost4096Cycles) {
    // Slot 2 of each traced action holds the cycles of that pass. 5000 splits into 4096 and 904;
    // 4096 stays a single pass, and 8192 makes two full ones with no empty third. The record's
    // counters have to add up to the requested total however many passes were run.
    struct Case {
        int32_t cycles;
        std::vector<std::string> passes;
    } cases[] = {
        {1, {"1"}}, {4096, {"4096"}}, {4097, {"4096", "1"}}, {5000, {"4096", "904"}}, {8192, {"4096", "4096"}},
    };
    for (const Case& c : cases) {
        // Starting the trace truncates the log, so the passes found below belong to this case
        // alone.
        StartTrace();
        KovaTestRecord rec = TestRecord(512, c.cycles);
        ASSERT_EQ(RunKOVADmaTest(controller_, &rec), 0) << c.cycles;
        EXPECT_EQ(TracedSlot(TraceLog(), 2), c.passes) << c.cycles;
        EXPECT_EQ(rec.completeCycles, c.cycles);
        EXPECT_EQ(rec.errorCycles, 0);
        std::remove((dir_ + "/vnydbg.log").c_str());
    }
}

TEST_F(KalDiagTest, TestParametersOutsideTheirRangesAreRefused) {
    // For DMA, both sides of each limit are tried: 4 and 4096 run, 3 and 4097 do not. For
    // loopback, 63 and 8193 lie just outside. Negative cycles are refused down to INT32_MIN; zero
    // is not in the table because it asks for a test without end.
    struct Case {
        const char* name;
        bool loopback;
        uint32_t size;
        int32_t cycles;
        int want;
    } cases[] = {
        {"dma size 3", false, 3, 1, KAL_STATUS_TEST_PARAMETER},
        {"dma size 4", false, 4, 1, 0},
        {"dma size 4096", false, 4096, 1, 0},
        {"dma size 4097", false, 4097, 1, KAL_STATUS_TEST_PARAMETER},
        {"loopback size 63", true, 63, 1, KAL_STATUS_TEST_PARAMETER},
        {"loopback size 8193", true, 8193, 1, KAL_STATUS_TEST_PARAMETER},
        {"negative cycles", false, 64, -5, KAL_STATUS_TEST_PARAMETER},
        {"negative loopback cycles", true, 64, INT32_MIN, KAL_STATUS_TEST_PARAMETER},
    };
    for (const Case& c : cases) {
        StartTrace();
        KovaTestRecord rec = TestRecord(c.size, c.cycles);
        int rc = c.loopback ? RunKOVANWLoopbackTest(controller_, 0, &rec) : RunKOVADmaTest(controller_, &rec);
        EXPECT_EQ(rc, c.want) << c.name;
        if (c.want != 0) {
            EXPECT_EQ(TraceLog(), "") << c.name;  // no library call
        }
        std::remove((dir_ + "/vnydbg.log").c_str());
    }
}

// The flag is checked before the first pass, both for an endless test (0 cycles) and for one of
// 10. The empty trace shows that neither the DMA nor the loopback test reached the library, so
// loopback mode was not entered either.
TEST_F(KalDiagTest, ClearRunFlagStopsBeforeAnyPass) {
    StartTrace();
    for (int32_t cycles : {0, 10}) {
        KovaTestRecord rec = TestRecord(64, cycles);
        rec.runFlag = 0;
        EXPECT_EQ(RunKOVADmaTest(controller_, &rec), KAL_STATUS_TEST_STOPPED);
        EXPECT_EQ(RunKOVANWLoopbackTest(controller_, 0, &rec), KAL_STATUS_TEST_STOPPED);
    }
    EXPECT_EQ(TraceLog(), "");
}

TEST_F(KalDiagTest, InterruptEndsAnEndlessTestCleanly) {
    struct sigaction before {};
    // The handler is read before the thread starts; read later, it could already be the test's
    // own, and the thread would wait for a change that had already happened.
    sigaction(SIGINT, nullptr, &before);
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        // Once the test has taken SIGINT over, interrupt it as a user at the console would.
        for (;;) {
            struct sigaction now {};
            sigaction(SIGINT, nullptr, &now);
            // A signal sent before the test installs its handler would meet the earlier handling,
            // which by default ends the process. The done flag stops the polling if the test
            // returns early, so that join cannot hang.
            if (now.sa_handler != before.sa_handler || done) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Once the test is over the earlier handler is back, so no signal may be sent any more.
        if (!done) kill(getpid(), SIGINT);
    });
    // Zero cycles means no end, so the interrupt is what stops this run.
    KovaTestRecord rec = TestRecord(64, 0);
    int rc = RunKOVADmaTest(controller_, &rec);
    // This must come before the join, since it is the thread's other way out of its loop.
    done = true;
    interrupter.join();
    EXPECT_EQ(rc, KAL_STATUS_TEST_STOPPED);
    EXPECT_EQ(rec.runFlag, 0);
    // Cycles are added in whole passes, so an interrupted run holds a multiple of 4096 and no
    // partial pass.
    EXPECT_EQ(rec.completeCycles % 4096, 0);
    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);  // the caller's handling is back
}

TEST_F(KalDiagTest, FailedPassesAndStopOnError) {
    // With stop-on-error set, the first failed pass ends the test and adds nothing.
    InjectKovaFault(dir_, "Strandcore0/Diagnostics/HostToDDRDMATest count=1 corrupt");
    // 5000 cycles would need two passes. The rule spoils the first, so the pass of 904 is never
    // started and the total stays 0.
    KovaTestRecord rec = TestRecord(256, 5000, 1);
    EXPECT_EQ(RunKOVADmaTest(controller_, &rec), KAL_STATUS_LIBRARY);
    EXPECT_EQ(rec.completeCycles, 0);

    // Without it a later pass that works makes the test work; both passes' counters add up.
    InjectKovaFault(dir_, "Strandcore0/Diagnostics/SendErrorCount count=1 1 6 counter unreadable");
    // The first pass fails while its counters are read, but its 4096 cycles have already been
    // added. The second adds 904, which gives 5000 and a result of 0.
    rec = TestRecord(256, 5000, 0);
    EXPECT_EQ(RunKOVADmaTest(controller_, &rec), 0);
    EXPECT_EQ(rec.completeCycles, 5000);

    // A counter that cannot be read ends the pass with the counters before it added.
    InjectKovaFault(dir_, "Strandcore0/Diagnostics/SendErrorCount count=1 1 6 counter lost");
    rec = TestRecord(256, 100);
    // The 5 stands for errors from earlier passes: it must survive, because a pass adds to the
    // record and does not reset it.
    rec.errorCycles = 5;
    EXPECT_EQ(RunOneDmaTest(controller_, 100, &rec), KAL_STATUS_LIBRARY);
    EXPECT_EQ(rec.completeCycles, 100);
    EXPECT_EQ(rec.errorCycles, 5);
    EXPECT_EQ(rec.sendErrors, 0);
}

TEST(KalDiagCounters, PassCountersAddUpWithinInt32WhateverTheLibrarySays) {
    // A counter's text may hold any number (strtol gives LONG_MAX or LONG_MIN past its range).
    struct Case {
        int32_t total;
        long value;
        int32_t want;
    } cases[] = {
        {10, 20, 30},
        {INT32_MAX - 1, 5, INT32_MAX},
        {INT32_MIN + 1, -5, INT32_MIN},
        {0, LONG_MAX, INT32_MAX},
        {5, LONG_MAX, INT32_MAX},
        {INT32_MAX, LONG_MAX, INT32_MAX},
        {-5, LONG_MIN, INT32_MIN},
        {INT32_MIN, LONG_MIN, INT32_MIN},
        {INT32_MIN, LONG_MAX, INT32_MAX},
        {INT32_MAX, LONG_MIN, INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KalAddCounter(c.total, c.value), c.want) << c.total << " + " << c.value;
    }
}

TEST_F(KalDiagTest, LoopbackPassLeavesLoopbackModeWhateverFails) {
    // Type 0: entering fails, the exit is still tried, and the test action never runs.
    KovaTestRecord rec = TestRecord(1500, 10);
    rec.loopbackType = 0;
    StartTrace();
    // The status of the failed enter is returned, not that of the exit, which fails too because
    // the controller is not in loopback.
    EXPECT_EQ(RunKOVANWLoopbackTest(controller_, 0, &rec), KAL_STATUS_NO_ENTRY);
    // The trace is copied here because the enter and exit below would add do_action lines of their
    // own.
    const std::string trace = TraceLog();
    EXPECT_EQ(CountOf(trace, "do_action"), 1u) << trace;  // the exit
    EXPECT_EQ(TracedSlot(trace, 5).size(), 0u);
    // An enter succeeds only when the mode is free, so this proves that the failed pass left
    // nothing behind.
    EXPECT_EQ(KAL_EnterLoopbackMode(controller_, 0, 0, KAL_LOOPBACK_MAC), 0);  // not left in loopback
    EXPECT_EQ(KAL_ExitLoopbackMode(controller_, 0, 0), 0);
}

// ---- PHY -----------------------------------------------------------------------------------------

TEST_F(KalDiagTest, PhySelfTestAndTdr) {
    KovaTag phy = Path({"Strandcore0", "NICPhysicalHBA0"});
    // Starting at -1, the result shows that the self test wrote the 0 itself; the failing PHY
    // further down has to replace that 0 with 1.
    int result = -1;
    ASSERT_EQ(RunMDIOSelfTest(phy, &result), 0);
    EXPECT_EQ(result, 0);
    Kal10GBaseTTdrResult tdr{};
    ASSERT_EQ(RunTDRTest(phy, &tdr), 0);
    EXPECT_EQ(tdr.PairAResult, 1);
    EXPECT_EQ(tdr.PairDResult, 4);
    EXPECT_EQ(tdr.PairCLengthEstimation, 13);
    EXPECT_EQ(tdr.NVPUsed, 69);

    // A self test that fails leaves the result at 1; a PHY without the TDR test says so.
    KovaTag failing = Path({"Strandcore0", "NICPhysicalHBA1"});
    EXPECT_EQ(RunMDIOSelfTest(failing, &result), KAL_STATUS_LIBRARY);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(RunTDRTest(failing, &tdr), KAL_STATUS_LIBRARY);
    EXPECT_EQ(RunMDIOSelfTest(controller_, &result), KAL_STATUS_LIBRARY);  // no BaseT10G group
}

}  // namespace
