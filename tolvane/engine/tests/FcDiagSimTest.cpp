// The Fibre Channel test commands' engine and the PHY loader inside the simulated server of
// fcdiag.srv: each loopback test passing on a healthy adapter and failing with its message and code
// when the echo comes back corrupted, the error options, the loopback plug, and a PHY image loaded
// and read back.
#include "AdapterList.h"
#include "DirectFlash.h"
#include "FcDiagnostics.h"
#include "IniSettings.h"
#include "LogMessageCommon.h"
#include "FrontEndGlobals.h"
#include "TolvaneAdapterDiscovery.h"
#include "PhyLoader.h"
#include "Reset.h"
#include "SimServerFixture.h"
#include "wintolvane.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using simserver::Count;
using simserver::ReadFile;

class FcDiagSim : public ::testing::Test {
protected:
    uint32_t hba = UINT32_MAX, phy = UINT32_MAX;
    std::string state;

    void SetUp() override
    {
        state = simserver::StateDir();
        ASSERT_FALSE(state.empty()) << "runs inside simhost";
        const std::vector<vsk_brdinfo> boards = simserver::ListBoards();
        ASSERT_EQ(boards.size(), 2u);
        for (uint32_t i = 0; i < boards.size(); ++i) {
            if (boards[i].a_busid == 6)
                hba = i;
            if (boards[i].a_busid == 7) {
                phy = i;
                gAdapters[i].pciSubsystemId = kPhyBoardSubsystem;
            }
        }
        ASSERT_NE(hba, UINT32_MAX);
        ASSERT_NE(phy, UINT32_MAX);
        gScreen = 1;
        gLogFile = nullptr;
        gSTOP = 0;
        WIN_Error = 0;
    }
    void TearDown() override { gAdapters.clear(); }

    void Faults(const std::string& rules) { std::ofstream(state + "/faults", std::ios::trunc) << rules; }
    std::string Journal() { return ReadFile(state + "/journal"); }

    // RunTestThruCmd on one adapter; its console output and the journal lines it added.
    uint32_t RunTests(uint32_t adapter, uint32_t mask, uint32_t cycles, uint32_t option, std::string& out,
                      std::string& journal)
    {
        gAdapterUnderTest.assign(gAdapterCount, 0);
        gAdapterUnderTest[adapter] = 1;
        GTestMask = mask;
        GTestLoopCount = cycles;
        GTestErrorOpt = option;
        const std::string before = Journal();
        testing::internal::CaptureStdout();
        const uint32_t rc = RunTestThruCmd();
        out = testing::internal::GetCapturedStdout();
        journal = Journal().substr(before.size());
        return rc;
    }
};

struct LoopbackCase {
    const char* name;
    uint32_t mask;
    const char* fault;    // the rule that corrupts this test's echo
    const char* request;  // the journal's mark of one transfer
    uint32_t code;        // WIN_Error of a corrupted echo
    const char* failure;  // what the corrupted echo prints
};

const LoopbackCase kLoopbacks[] = {
    {"Pci", kTestMaskPci, "mbox RUN_BIU_DIAG64 corrupt\n", "cmd=RUN_BIU_DIAG64", 13,
     "   PCI Loopback test fails on adapter 1\n   Pass 0 test(s)\n"},
    {"Internal", kTestMaskInternal, "vendor 5 corrupt\n", "diag=test len=4096 loopback=internal", 23,
     "   [RunLoopbackTest] (RunTest) Error: Data mis-compare. Cycle: 0, Byte index: 0\n"
     "   RcvBuf[0] = ff,\tXmitBuf[0] = 0\n"},
    {"External", kTestMaskExternal, "vendor 5 corrupt\n", "diag=test len=4096 loopback=external", 24,
     "   [RunLoopbackTest] (RunTest) Error: Data mis-compare. Cycle: 0, Byte index: 0\n"
     "   RcvBuf[0] = ff,\tXmitBuf[0] = 0\n"},
};

void PrintTo(const LoopbackCase& c, std::ostream* os)
{
    *os << c.name;
}

class FcLoopbackSim : public FcDiagSim, public ::testing::WithParamInterface<LoopbackCase> {};

TEST_P(FcLoopbackSim, PassesOnAHealthyAdapter)
{
    const LoopbackCase& c = GetParam();
    std::string out, journal;
    EXPECT_EQ(RunTests(hba, c.mask, 3, 1, out, journal), 0u) << out;
    EXPECT_EQ(Count(journal, c.request), 3u) << journal;
    EXPECT_NE(out.find("**Start tests on Adapter 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("   Pass 3 test(s)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("*Complete tests on Adapter 1, NO error\n"), std::string::npos) << out;
    EXPECT_EQ(gAdapters[hba].testCounters[c.mask == kTestMaskPci ? 0 : c.mask == kTestMaskInternal ? 1 : 2], 3u);
    if (c.mask != kTestMaskPci) {  // the port leaves loopback
        EXPECT_EQ(ReadFile(state + "/adapters/hba/state").find("loopback.0"), std::string::npos);
    }
}

TEST_P(FcLoopbackSim, FailsWhenTheEchoIsCorrupted)
{
    const LoopbackCase& c = GetParam();
    Faults(c.fault);
    std::string out, journal;
    EXPECT_EQ(RunTests(hba, c.mask, 3, 1, out, journal), c.code) << out;
    EXPECT_EQ(WIN_Error, c.code);
    EXPECT_NE(out.find(c.failure), std::string::npos) << out;
    EXPECT_NE(out.find("Encounter Error, stop all tests\n"), std::string::npos) << out;
    EXPECT_EQ(Count(journal, c.request), 1u) << journal;  // error option 1: nothing after the failure
    EXPECT_TRUE(HasState(gAdapters[hba], kStateTestFailed));
    EXPECT_EQ(gSTOP, 1);
    // The stop outlives the command.
    EXPECT_EQ(RunTests(hba, c.mask, 1, 1, out, journal), 22u);
    EXPECT_EQ(Count(journal, c.request), 0u);
}

INSTANTIATE_TEST_SUITE_P(Tests, FcLoopbackSim, ::testing::ValuesIn(kLoopbacks),
                         [](const ::testing::TestParamInfo<LoopbackCase>& info) { return std::string(info.param.name); });

// With debug logging on, each Fibre Channel loopback names itself and its type in the log.
TEST_F(FcDiagSim, LoopbackTestsAreTraced)
{
    std::snprintf(binDIR, sizeof binDIR, "%s/", state.c_str());
    const std::string log = state + "/vnydbg.log";
    Options.logMode = kLogModeDebug;
    for (const auto& [mask, type] : {std::pair{kTestMaskInternal, 1}, std::pair{kTestMaskExternal, 2}}) {
        std::ofstream(log, std::ios::trunc).close();
        std::string out, journal;
        EXPECT_EQ(RunTests(hba, mask, 1, 1, out, journal), 0u) << out;
        EXPECT_EQ(ReadFile(log), "\n[RunLoopbackTest]\n\n[RunLoopbackTest] - TestType " + std::to_string(type) + "\n");
    }
    Options.logMode = 0;
}

TEST_F(FcDiagSim, ErrorOptionsRepeatOrGoOn)
{
    std::string out, journal;
    // Option 2: a PCI loopback that fails once passes on the repeat, and the internal loopback runs.
    Faults("mbox RUN_BIU_DIAG64 corrupt\n");
    EXPECT_EQ(RunTests(hba, kTestMaskPci | kTestMaskInternal, 1, 2, out, journal), 13u) << out;
    EXPECT_EQ(Count(journal, "cmd=RUN_BIU_DIAG64"), 2u) << journal;
    EXPECT_EQ(Count(journal, "loopback=internal"), 1u) << journal;
    EXPECT_NE(out.find("*Complete tests on Adapter 1, WITH error\n"), std::string::npos) << out;
    EXPECT_EQ(gSTOP, 0);

    // Option 2: the fourth failure stops everything with 25.
    Faults("mbox RUN_BIU_DIAG64 count=* corrupt\n");
    EXPECT_EQ(RunTests(hba, kTestMaskPci | kTestMaskInternal, 1, 2, out, journal), 25u) << out;
    EXPECT_EQ(Count(journal, "cmd=RUN_BIU_DIAG64"), 4u) << journal;
    EXPECT_EQ(Count(journal, "loopback=internal"), 0u) << journal;
    EXPECT_NE(out.find("Error already repeats 4 times. Stop\n"), std::string::npos) << out;
    gSTOP = 0;

    // Option 3: every cycle runs, and the test still fails.
    Faults("vendor 5 count=2 corrupt\n");
    EXPECT_EQ(RunTests(hba, kTestMaskInternal, 4, 3, out, journal), 23u) << out;
    EXPECT_EQ(Count(journal, "loopback=internal"), 1u) << journal;  // a mis-compare ends the cycles
    EXPECT_NE(out.find("*Complete tests on Adapter 1, WITH error\n"), std::string::npos) << out;
}

TEST_F(FcDiagSim, ExternalLoopbackNeedsAPlug)
{
    // The PHY board's port is on a fabric: no plug loops it back, and nothing is sent.
    std::string out, journal;
    EXPECT_EQ(RunTests(phy, kTestMaskExternal, 1, 3, out, journal), 24u) << out;
    EXPECT_NE(out.find("    Loopback plug not detected. Unable to run test. Possible problems:\n"), std::string::npos)
        << out;
    EXPECT_EQ(Count(journal, "diag="), 0u) << journal;
}

TEST_F(FcDiagSim, NoCyclesNeverPassAsTested)
{
    std::string out, journal;
    EXPECT_EQ(RunTests(hba, kTestMaskPci, 0, 1, out, journal), 55u) << out;
    EXPECT_EQ(journal, "");
}

TEST_F(FcDiagSim, LocalLoopbackOnlyForADownLink)
{
    uint8_t flag = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(SetLocalLoopBackMode(hba, &flag), 0u);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(flag, 0);
    EXPECT_NE(out.find("Link State is not in the state LNK_DOWN or LNK_DOWN_PERSIST\n"), std::string::npos) << out;
}

// ---- the PHY loader -------------------------------------------------------------------------------

// An Intel HEX record with its checksum (damaged: one off), CR and LF.
std::string Record(uint16_t address, uint8_t type, const std::vector<uint8_t>& data, bool damaged = false)
{
    std::vector<uint8_t> rec = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                                static_cast<uint8_t>(address), type};
    rec.insert(rec.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : rec)
        sum = static_cast<uint8_t>(sum + b);
    rec.push_back(static_cast<uint8_t>(-sum + (damaged ? 1 : 0)));
    std::string line = ":";
    char hex[3];
    for (uint8_t b : rec) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line + "\r\n";
}

class PhyLoaderSim : public FcDiagSim {
protected:
    // Three 32-byte records (77-character lines) and the end record.
    std::string Image(bool damaged = false)
    {
        std::string text;
        for (uint16_t r = 0; r < 3; ++r) {
            std::vector<uint8_t> data(32);
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<uint8_t>(0x10 * (r + 1) + i);
            text += Record(static_cast<uint16_t>(r * 32), 0, data, damaged && r == 1);
        }
        return text + Record(0, 1, {});
    }
    std::string Write(const std::string& text)
    {
        const std::string path = state + "/phy.hex";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }
    uint32_t Load(uint32_t adapter, const std::string& path, std::string& out, std::string& journal)
    {
        const std::string before = Journal();
        testing::internal::CaptureStdout();
        LoadVitesseImage(adapter, path.c_str(), 0);
        out = testing::internal::GetCapturedStdout();
        journal = Journal().substr(before.size());
        return WIN_Error;
    }
};

TEST_F(PhyLoaderSim, ImageIsLoadedAndReadBack)
{
    std::string out, journal;
    ASSERT_EQ(Load(phy, Write(Image()), out, journal), 0u) << out;
    EXPECT_EQ(Count(journal, "phy=line"), 4u) << journal;
    EXPECT_EQ(Count(journal, "phy=line offset=0 len=77 parity=0"), 1u) << journal;
    EXPECT_EQ(Count(journal, "phy=line offset=154 len=77 parity=0 status"), 1u) << journal;
    EXPECT_EQ(Count(journal, "phy=line offset=231 len=13 parity=1 last=1"), 1u) << journal;
    EXPECT_EQ(Count(journal, "attr=issue_reset"), 1u) << journal;
    EXPECT_NE(out.find("Last Line Byte Count 13\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nSuccessful download of Vitesse FW image  \nBootloader Version = 207  \nChecksum Errors = 0\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nApplication Version just downloaded = 10.11.12.13\n"), std::string::npos) << out;

    // READVITESSE shows the PHY's memory: the second record's bytes from 0x20.
    std::memset(gCmdArgs, 0, sizeof gCmdArgs);
    const char* words[] = {"READVITESSE", "n=2", "o=32", "c=16"};
    for (int i = 0; i < 4; ++i)
        std::snprintf(gCmdArgs[i], kCmdWordSize, "%s", words[i]);
    std::snprintf(gCmdArgs[1], kCmdWordSize, "n=%u", phy + 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(temp_ReadVitesse(4), 0u);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nSuccessful Vitesse Read\n"), std::string::npos) << out;
    EXPECT_NE(out.find("00000000: 20212223 24252627 |"), std::string::npos) << out;
    EXPECT_NE(out.find("00000008: 28292a2b 2c2d2e2f |"), std::string::npos) << out;
}

TEST_F(PhyLoaderSim, RefusedImagesSendNothing)
{
    struct Case {
        const char* name;
        bool otherBoard;
        std::string text;
        bool missing;
        uint32_t code;
        const char* message;
    };
    const std::string longLine = ":" + std::string(95, '0') + "\r\n";
    const Case cases[] = {
        {"not the PHY board", true, Image(), false, 67, "ERROR: Not an Varkon QFRM board\n"},
        {"missing file", false, "", true, 4, "ERROR: Can't open specified file\n"},
        {"empty file", false, "", false, 4, "ERROR: Can't open specified file\n"},
        {"line past the block", false, Image().substr(0, 77) + longLine + Record(0, 1, {}), false, 4,
         "ERROR: Line 2 of the PHY image is longer than 92 characters\n"},
    };
    for (const Case& c : cases) {
        const std::string path = c.missing ? state + "/none.hex" : Write(c.text);
        std::string out, journal;
        EXPECT_EQ(Load(c.otherBoard ? hba : phy, path, out, journal), c.code) << c.name << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << out;
        EXPECT_EQ(Count(journal, "cmd=DOWN_LOAD"), 0u) << c.name << journal;
    }
    // A FIFO, a directory or a link to /dev/zero is a file that cannot be opened, found at once.
    ::alarm(30);
    for (const std::string& odd : simserver::NoRegularFiles(state)) {
        std::string out, journal;
        EXPECT_EQ(Load(phy, odd, out, journal), 4u) << odd << out;
        EXPECT_NE(out.find("ERROR: Can't open specified file\n"), std::string::npos) << odd << out;
        EXPECT_EQ(Count(journal, "cmd=DOWN_LOAD"), 0u) << odd << journal;
    }
    ::alarm(0);
}

TEST_F(PhyLoaderSim, DamagedLoadIsAFailure)
{
    std::string out, journal;
    EXPECT_EQ(Load(phy, Write(Image(true)), out, journal), 2u) << out;
    EXPECT_NE(out.find("Checksum Errors = 1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Successful download"), std::string::npos) << out;

    Faults("mbox DOWN_LOAD skip=1 status=3\n");
    EXPECT_EQ(Load(phy, Write(Image()), out, journal), 2u) << out;
    EXPECT_NE(out.find("DOWN_LOAD mailbox for Vitesse ERROR, status 3\n"), std::string::npos) << out;
    EXPECT_EQ(Count(journal, "cmd=DOWN_LOAD"), 2u) << journal;
    EXPECT_EQ(Count(journal, "attr=issue_reset"), 0u) << journal;
}

// The reset after the load starts the PHY's new firmware: one that fails leaves the port out of
// service, which the load answers with 14 and without the version it could not read.
TEST_F(PhyLoaderSim, FailedResetAfterTheLoadIsAFailure)
{
    Faults("attr issue_reset errno=EIO\n");
    std::string out, journal;
    EXPECT_EQ(Load(phy, Write(Image()), out, journal), 14u) << out;
    EXPECT_NE(out.find("Reset failed on adapter " + std::to_string(phy + 1) + " Stat 00000001\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("Successful download"), std::string::npos) << out;
    EXPECT_EQ(Count(journal, "phy=line"), 4u) << journal;
}

TEST_F(PhyLoaderSim, ReadVitesseChecksItsAdapterNumber)
{
    for (const char* n : {"n=0", "n=3", "n=258"}) {
        std::memset(gCmdArgs, 0, sizeof gCmdArgs);
        const char* words[] = {"READVITESSE", n, "o=0", "c=4"};
        for (int i = 0; i < 4; ++i)
            std::snprintf(gCmdArgs[i], kCmdWordSize, "%s", words[i]);
        const std::string before = Journal();
        testing::internal::CaptureStdout();
        EXPECT_EQ(temp_ReadVitesse(4), 1u) << n;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Invalid Adapter Number: "), std::string::npos) << n << out;
        EXPECT_EQ(Journal(), before) << n;
    }
    // A number past 32 bits is refused as typed, before anything reaches an adapter.
    std::memset(gCmdArgs, 0, sizeof gCmdArgs);
    const char* words[] = {"READVITESSE", "n=99999999999999999999", "o=0", "c=4"};
    for (int i = 0; i < 4; ++i)
        std::snprintf(gCmdArgs[i], kCmdWordSize, "%s", words[i]);
    const std::string before = Journal();
    testing::internal::CaptureStdout();
    EXPECT_EQ(temp_ReadVitesse(4), 55u);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Value out of range: 99999999999999999999"),
              std::string::npos);
    EXPECT_EQ(Journal(), before);
}

}  // namespace

// ---- direct flash download ------------------------------------------------------------------------

namespace {

class DirectDownloadSim : public FcDiagSim {
protected:
    void SetUp() override
    {
        FcDiagSim::SetUp();
        std::snprintf(gAdapters[hba].modelName, sizeof gAdapters[hba].modelName, "%s", "ZQ-FC8");
        std::snprintf(gAdapters[phy].modelName, sizeof gAdapters[phy].modelName, "%s", "ZQ-FC10");
        gDirectDownloadDone.assign(gAdapterCount, 0);
    }
    // A raw flash image: the eight marker words, a zero word, then `extra` counting bytes.
    std::string Image(size_t extra, uint32_t fourthWord = kFlashImageMarker)
    {
        image.clear();
        for (int w = 0; w < 8; ++w) {
            const uint32_t v = w == 3 ? fourthWord : kFlashImageMarker;
            for (int s = 24; s >= 0; s -= 8)
                image.push_back(static_cast<char>(v >> s));
        }
        image.append(4, '\0');
        for (size_t i = 0; i < extra; ++i)
            image.push_back(static_cast<char>(i * 7 + 1));
        const std::string path = state + "/direct.bin";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << image;
        std::snprintf(GselectedInputFileName, sizeof GselectedInputFileName, "%s", path.c_str());
        return path;
    }
    std::string Chip(const char* adapter) { return ReadFile(state + "/adapters/" + adapter + "/flashchip.bin"); }
    template <typename F>
    uint32_t Run(F action, std::string& out, std::string& journal)
    {
        const std::string before = Journal();
        testing::internal::CaptureStdout();
        const uint32_t rc = action();
        out = testing::internal::GetCapturedStdout();
        journal = Journal().substr(before.size());
        return rc;
    }
    std::string image;
};

TEST_F(DirectDownloadSim, ImageIsWrittenIntoTheChip)
{
    Image(1000);
    std::string out, journal;
    // AMD chip, IEEE address readable: warm start, programming, reset.
    EXPECT_EQ(Run([&] { return PciDownloadOne(hba); }, out, journal), 0u) << out;
    EXPECT_NE(out.find("AMD Flash\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Going to erase 32 sectors\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Successful Direct Download for this adapter\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Verify ERROR"), std::string::npos) << out;
    EXPECT_NE(out.find("Going to RESET this adapter\n"), std::string::npos) << out;
    EXPECT_EQ(Count(journal, "attr=issue_reset"), 1u);
    EXPECT_TRUE(HasState(gAdapters[hba], kStateDirectDownloadReset));
    std::string chip = Chip("hba");
    ASSERT_EQ(chip.size(), 0x200000u);  // every sector erased
    EXPECT_EQ(chip.substr(0, image.size()), image);
    EXPECT_EQ(chip.find_first_not_of('\xff', image.size()), std::string::npos);

    // Intel C3 chip, no IEEE address: a power cycle instead of the reset.
    EXPECT_EQ(Run([&] { return PciDownloadOne(phy); }, out, journal), 0u) << out;
    EXPECT_NE(out.find("INTEL_C3 FlashSize 0x00200000 SectorSize 0x00010000 SectorCount 39\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Successful Direct Download. Please power cycle to complete the operation!\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(Count(journal, "attr=issue_reset"), 0u);
    chip = Chip("phy");
    EXPECT_EQ(chip.substr(0, image.size()), image);
}

TEST_F(DirectDownloadSim, BadImageOrRefusedFlashWritesNothing)
{
    std::string out, journal;
    Image(100, 0x12345678);
    EXPECT_EQ(Run([&] { return PciDownloadOne(hba); }, out, journal), 1u) << out;
    EXPECT_NE(out.find("First 8 words: E59FF3F8 E59FF3F8 E59FF3F8 12345678 \nCorrupted or incorrect file\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Pci Interface Download failed on adapter 1 Stat 00000001\n"), std::string::npos) << out;
    EXPECT_EQ(Count(journal, "attr=ctlreg"), 0u) << journal;

    // The flash is never handed over: nothing reaches the chip, and the adapter is reset.
    Image(100);
    Faults("attr ctlreg count=* errno=EIO\n");
    EXPECT_EQ(Run([&] { return PciDownloadOne(hba); }, out, journal), 1u) << out;
    EXPECT_NE(out.find("\nRom Access is not granted\n"), std::string::npos) << out;
    EXPECT_EQ(Count(journal, "attr=issue_reset"), 1u);
    EXPECT_EQ(Chip("hba"), "");
}

// The reset after a direct download brings the port back: one that fails is the download's failure.
TEST_F(DirectDownloadSim, FailedResetAfterTheDownloadIsAFailure)
{
    Image(64);
    Faults("attr issue_reset errno=EIO\n");
    std::string out, journal;
    EXPECT_EQ(Run([&] { return PciDownloadOne(hba); }, out, journal), 1u) << out;
    EXPECT_NE(out.find("Successful Direct Download for this adapter\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Reset failed on adapter 1 Stat 00000001\n"), std::string::npos) << out;
    EXPECT_EQ(Count(journal, "attr=issue_reset"), 1u) << journal;
}

// A board of the Zandor family without a readable IEEE address gets its control register back less
// bit 0x20; a register it cannot read is not written, and the download does not start.
TEST_F(DirectDownloadSim, UnreadableControlRegisterIsNotWritten)
{
    Image(64);
    gAdapters[phy].pciDeviceId = 0xF100;
    // The register window of phy's host, one word short of the register at 16.
    std::filesystem::resize_file("/sys/class/scsi_host/host1/ctlreg", 16);
    std::string out, journal;
    EXPECT_EQ(Run([&] { return PciDownloadOne(phy); }, out, journal), 200u) << out;
    EXPECT_NE(out.find("\nRead IEEE fails\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ReadCtlReg fails - Status 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("WarmstartReset fails\n"), std::string::npos) << out;
    EXPECT_EQ(Count(journal, "attr=ctlreg"), 0u) << journal;
    EXPECT_EQ(Chip("phy"), "");
}

struct FlashFaultCase {
    const char* name;
    bool intel;           // the Intel C3 chip of "phy", else the AMD chip of "hba"
    const char* fault;    // the chip's fault rule
    size_t extra;         // image bytes after the marker words
    const char* failure;  // what the download prints
    bool erased;          // the chip was erased before the failure
};

// Byte 0x40 of the image is its 29th counting byte: the word 0xC5CC, bit 7 set as erased flash
// reads, so an AMD chip's data polling ends even where the word did not go in.
const FlashFaultCase kFlashFaults[] = {
    {"IntelProgramError", true, "flashchip program:0x40 corrupt\n", 1000,
     "PciInterfaceDownload #2: After PROGRAM, error=1 data_flash_offset=64 FlashSize=2097152\n", true},
    {"AmdWordNotProgrammed", false, "flashchip program:0x40 corrupt\n", 1000,
     "Verify ERROR at offset 00000040: wrote c5cc read ffff\n", true},
    {"AmdReadBackDiffers", false, "flashchip read:0x40 count=* corrupt\n", 1000,
     "Verify ERROR at offset 00000040: wrote c5cc read c5cd\n", true},
    {"IntelReadBackDiffers", true, "flashchip read:0x3e0 count=* corrupt\n", 1000,
     "Verify ERROR at offset 000003e0: wrote 252c read 252d\n", true},
    {"LargerThanTheFlash", false, "", 0x200000 - 36 + 2,
     "ERROR: file of 2097154 bytes does not fit the flash of 2097152 bytes\n", false},
    {"OddLength", true, "", 1001, "ERROR: odd EOF boundry\n", false},
};

void PrintTo(const FlashFaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class DirectFlashFaultSim : public DirectDownloadSim, public ::testing::WithParamInterface<FlashFaultCase> {};

TEST_P(DirectFlashFaultSim, FailsAndHandsTheFlashBack)
{
    const FlashFaultCase& c = GetParam();
    Image(c.extra);
    Faults(c.fault);
    std::string out, journal;
    const uint32_t adapter = c.intel ? phy : hba;
    EXPECT_EQ(Run([&] { return PciDownloadOne(adapter); }, out, journal), 1u) << out;
    EXPECT_NE(out.find(c.failure), std::string::npos) << out;
    EXPECT_EQ(out.find("Successful Direct Download"), std::string::npos) << out;
    EXPECT_NE(out.find("Pci Interface Download failed on adapter"), std::string::npos) << out;
    EXPECT_EQ(out.find("Erase completed") != std::string::npos, c.erased) << out;
    // The last word written to the ownership register (0x64) releases the flash.
    const size_t last = journal.rfind("attr=ctlreg offset=100 ");
    ASSERT_NE(last, std::string::npos) << journal;
    const std::string released = "attr=ctlreg offset=100 value=0x00000000 errno=0";
    EXPECT_EQ(journal.compare(last, released.size(), released), 0) << journal.substr(last, 60);
}

INSTANTIATE_TEST_SUITE_P(Faults, DirectFlashFaultSim, ::testing::ValuesIn(kFlashFaults),
                         [](const ::testing::TestParamInfo<FlashFaultCase>& i) { return std::string(i.param.name); });

TEST_F(DirectDownloadSim, AFailedRegisterWriteEndsTheDownloadAtOnce)
{
    // The register window stops taking writes while the image is programmed: without its commands the
    // chip's answers are stale, and the AMD data polling would wait on them for minutes.
    Image(1000);
    Faults("attr ctlreg skip=2000 count=* errno=EIO\n");
    std::string out, journal;
    EXPECT_EQ(Run([&] { return PciDownloadOne(hba); }, out, journal), 1u) << out;
    EXPECT_EQ(out.find("Successful Direct Download"), std::string::npos) << out;
    EXPECT_NE(out.find("Pci Interface Download failed on adapter"), std::string::npos) << out;
    EXPECT_NE(out.find("Flash register 60 write fails - Status "), std::string::npos) << out;
    EXPECT_EQ(out.find("Program TimeOut"), std::string::npos) << out;
    EXPECT_LT(Count(journal, "attr=ctlreg"), 2003u) << "no write after the failed one but the release";
}

TEST_F(DirectDownloadSim, EveryPortOfAModel)
{
    Image(64);
    std::string out, journal;
    // By model name: only the matching port, with the results.
    std::snprintf(gAdapterStr, sizeof gAdapterStr, "%s", "zq-fc10");
    EXPECT_EQ(Run([] { return DoPciInterfaceDownload(); }, out, journal), 0u) << out;
    EXPECT_EQ(WIN_Error, 0u);
    char line[64];
    std::snprintf(line, sizeof line, "\nResults:\n\tadapter %u: OK\n", phy + 1);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(Chip("hba"), "");
    EXPECT_EQ(Chip("phy").substr(0, image.size()), image);

    std::snprintf(gAdapterStr, sizeof gAdapterStr, "%s", "NO-SUCH");
    EXPECT_EQ(Run([] { return DoPciInterfaceDownload(); }, out, journal), 6u) << out;
    EXPECT_NE(out.find("Invalid Adapter Name\n"), std::string::npos) << out;

    // The default adapters: both ports, and a failure on one is the command's.
    std::snprintf(gAdapterStr, sizeof gAdapterStr, "%s", "default");
    Faults("attr ctlreg host=1 count=* errno=EIO\n");
    EXPECT_EQ(Run([] { return DoPciInterfaceDownload(); }, out, journal), 200u) << out;
    EXPECT_NE(out.find("\nForce Direct Download to default adapter"), std::string::npos) << out;
    EXPECT_EQ(Chip("hba").substr(0, image.size()), image);
}

}  // namespace
