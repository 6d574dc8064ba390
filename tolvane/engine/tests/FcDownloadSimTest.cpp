// The download entry points for Fibre Channel adapters inside the simulated server of reldl.srv: the
// dispatcher's Fibre Channel branch, DownloadOne with its progress and reset, and the download by
// model name.
#include "AdapterList.h"
#include "AdapterModelLookup.h"
#include "Download.h"
#include "FcDownload.h"
#include "ImageGen.h"
#include "LoadList.h"
#include "SimServerFixture.h"
#include "Wakeup.h"
#include "diaglib.h"
#include "wintolvane.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using simserver::Count;
using simserver::ReadFile;

// Runs the engine's download entry points against simulated Fibre Channel ports. SetUp finds two
// ports by their bus number, and Image writes the firmware file that a test hands to the engine
// through the global GselectedInputFileName. A test then judges the call by WIN_Error, by the
// captured console text and by the simulator's journal, mostly just the part added since a mark
// taken before the call.
class FcDownloadSim : public simserver::FcServerTest {
protected:
    // Both are indexes into gAdapters, with UINT32_MAX meaning not found. The engine's messages
    // count adapters from 1, so the tests print hba + 1 and loop + 1.
    uint32_t hba = UINT32_MAX;
    uint32_t loop = UINT32_MAX;  // its link is down

    void SetUp() override
    {
        FcServerTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the failure has
        // to be asked for here before boards and gAdapters are used.
        if (HasFatalFailure())
            return;
        const auto n = static_cast<uint32_t>(boards.size());
        // boards and gAdapters are walked with one index, which relies on both listing the ports
        // in the same order.
        for (uint32_t i = 0; i < n; ++i) {
            AdapterListEntry& e = gAdapters[i];
            e.jedecId = 0x0577;
            if (boards[i].a_busid == 6)
                hba = i;
            if (boards[i].a_busid == 7)
                loop = i;
        }
        // A port that was not found must stop the test here, since its UINT32_MAX would otherwise
        // be used as an index into gAdapters. A fatal failure in SetUp keeps the test body from
        // running.
        ASSERT_NE(hba, UINT32_MAX);
        ASSERT_NE(loop, UINT32_MAX);
    }

    // Writes a generated image and returns its path. The path is the same for each call, so a new
    // image replaces the one before it, and a test cannot hold two different images at once. Type
    // 2, id 0xE3 and version 0x20 are what the journal later shows as the committed word
    // 0x02e32000.
    std::string Image(uint8_t id, simimages::PrgCorruption corruption = simimages::PrgCorruption::None)
    {
        simimages::PrgSpec s;
        s.type = 2;
        s.id = id;
        s.ver = 0x20;
        s.dataSize = 500;
        s.corruption = corruption;
        const simimages::Bytes b = simimages::MakePrg(s);
        const std::string path = state + "/fw.prg";
        // The stream is a temporary that closes at the end of this statement, so the whole file is
        // on disk before the path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                     static_cast<std::streamsize>(b.size()));
        return path;
    }
};

TEST_F(FcDownloadSim, DownloadOneShowsProgressAndResets)
{
    // The string from Image lives until the end of this statement, which is long enough because
    // the path is copied into the global buffer.
    std::snprintf(GselectedInputFileName, sizeof GselectedInputFileName, "%s", Image(0xE3).c_str());
    // The journal only grows during the test, so its present length marks where the entries of
    // this download begin.
    const std::string before = ReadFile(state + "/journal");
    testing::internal::CaptureStdout();
    DownloadOne(static_cast<uint8_t>(hba));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(WIN_Error, 0u) << out;
    // The 2 MB family's link preparation comes between opening the file and reading its header.
    EXPECT_NE(out.find("Opening File...\nGetDriverType: DriverType=00000004\nLink State is not in the state "
                       "LNK_DOWN or LNK_DOWN_PERSIST\nReading Header...\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Loading Image...\n0% complete "), std::string::npos) << out;
    EXPECT_NE(out.find("100% complete\nUpdating Wakeup Parameters...\nImage Successfully Downloaded...\n"),
              std::string::npos)
        << out;
    const std::string j = ReadFile(state + "/journal").substr(before.size());
    // The word reads 02 for the type, e3 for the id and 20 for the version, followed by a zero
    // byte. Exactly one commit is expected.
    EXPECT_EQ(Count(j, "committed=0x02e32000"), 1u);
    // The reset comes after the last command of the download.
    const size_t reset = j.find("attr=issue_reset");
    ASSERT_NE(reset, std::string::npos) << j;
    // This also demands that an UPDATE_CFG was sent: without one, rfind gives npos, the largest
    // size_t, and no position is greater than that.
    EXPECT_GT(reset, j.rfind("cmd=UPDATE_CFG"));
    // The running mark must be gone once DownloadOne returns, or the adapter would still look
    // busy.
    EXPECT_FALSE(HasState(gAdapters[hba], kStateDownloadRunning));
    // The journal shows what was asked of the port; the state file shows that the simulated flash
    // really holds the new word.
    EXPECT_NE(ReadFile(state + "/adapters/hba/state").find("flash.type2 = 0x02e32000"), std::string::npos);
}

// Images that fail at different points, a bad checksum and several files that do not open, must
// all end alike: WIN_Error 7, a line with the exact status, and a port that was neither written to
// nor reset.
TEST_F(FcDownloadSim, FailedDownloadIsReportedAndNotReset)
{
    struct Case {
        std::string file;
        uint32_t status;
    };
    // The checksum image is written once, here, and stays valid for its round because nothing
    // later in the test calls Image again.
    std::vector<Case> cases = {
        {Image(0xE3, simimages::PrgCorruption::FileChecksum), 0xFFF80000},
        {state + "/missing.prg", DOWNLOAD_OPEN_ERROR},
    };
    // A FIFO, a directory or a link to /dev/zero is an image that cannot be opened, found at once.
    for (const std::string& odd : simserver::NoRegularFiles(state))
        cases.push_back({odd, DOWNLOAD_OPEN_ERROR});
    ::alarm(30);
    // The alarm set just above ends the process if an open blocks, as it could on a FIFO without a
    // writer, so that a hang becomes a failure. It is cancelled after the loop.
    for (const Case& c : cases) {
        std::snprintf(GselectedInputFileName, sizeof GselectedInputFileName, "%s", c.file.c_str());
        const std::string before = ReadFile(state + "/journal");
        testing::internal::CaptureStdout();
        DownloadOne(static_cast<uint8_t>(hba));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(WIN_Error, 7u);
        char line[64];
        // With hba at index 0, the checksum case must print "Download failed on adapter 1 Stat
        // FFF80000".
        std::snprintf(line, sizeof line, "Download failed on adapter %u Stat %08X\n", hba + 1, c.status);
        EXPECT_NE(out.find(line), std::string::npos) << out;
        const std::string j = ReadFile(state + "/journal").substr(before.size());
        EXPECT_EQ(j.find("attr=issue_reset"), std::string::npos);
        // No DOWN_LOAD at all may appear, so even the image with the bad checksum has to be
        // refused before its first piece goes to the port.
        EXPECT_EQ(Count(j, "cmd=DOWN_LOAD"), 0u);
        // The checksum image does open, so the open error text is expected only for the other
        // files.
        if (c.status == DOWNLOAD_OPEN_ERROR) {
            EXPECT_NE(out.find("Open File Error\n"), std::string::npos) << c.file << "\n" << out;
        }
    }
    ::alarm(0);
}

// The reset after the download brings the port back with its new firmware: one that fails leaves the
// port out of service, and the download answers 14 with the reset's status.
TEST_F(FcDownloadSim, FailedResetAfterTheDownloadIsAFailure)
{
    std::snprintf(GselectedInputFileName, sizeof GselectedInputFileName, "%s", Image(0xE3).c_str());
    // Only the reset is made to fail. The download before it runs normally, which separates code
    // 14 from the 7 of a failed download.
    Faults("attr issue_reset errno=EIO\n");
    testing::internal::CaptureStdout();
    DownloadOne(static_cast<uint8_t>(hba));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(WIN_Error, 14u) << out;
    EXPECT_NE(out.find("Reset failed on adapter " + std::to_string(hba + 1) + " Stat 00000001\n"), std::string::npos)
        << out;
    // The fault= mark on the journal entry shows that the reset was really sent and that the
    // injected error is what made it fail.
    EXPECT_NE(ReadFile(state + "/journal").find("attr=issue_reset value=\"selective\" fault="), std::string::npos);
}

// A port the link-down preparation put into local loopback leaves it however the download ends.
TEST_F(FcDownloadSim, DownloadEndsTheLocalLoopbackItSet)
{
    // Both rounds use the same port, so the second also starts from whatever state the failed
    // download left behind.
    const struct {
        const char* name;
        simimages::PrgCorruption corruption;
        uint32_t code;
    } cases[] = {{"failed", simimages::PrgCorruption::FileChecksum, 7}, {"passed", simimages::PrgCorruption::None, 0}};
    for (const auto& c : cases) {
        // The image is made anew in each round because both rounds use the same file name.
        std::snprintf(GselectedInputFileName, sizeof GselectedInputFileName, "%s", Image(0xE3, c.corruption).c_str());
        const std::string before = Journal();
        testing::internal::CaptureStdout();
        DownloadOne(static_cast<uint8_t>(loop));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(WIN_Error, c.code) << c.name << "\n" << out;
        EXPECT_NE(out.find("Setting board to local loopback mode succeeded\n"), std::string::npos) << c.name << out;
        const std::string j = Journal().substr(before.size());
        // Loopback is set once and ended by one successful issue_lip. The state file is then
        // checked as well, since a request in the journal does not by itself prove that the port
        // left loopback.
        EXPECT_EQ(Count(j, "diag=set type=1"), 1u) << c.name << "\n" << j;
        EXPECT_EQ(Count(j, "attr=issue_lip value=\"1\" errno=0"), 1u) << c.name << "\n" << j;
        EXPECT_EQ(ReadFile(state + "/adapters/loop/state").find("loopback.1"), std::string::npos) << c.name;
    }
}

// A loopback that cannot be ended leaves the port out of service: the download fails (and the port
// is not reset into its new firmware as if all went well).
TEST_F(FcDownloadSim, LoopbackThatCannotBeEndedFailsTheDownload)
{
    std::snprintf(GselectedInputFileName, sizeof GselectedInputFileName, "%s", Image(0xE3).c_str());
    // The count=* keeps the fault in force for repeated attempts, so trying issue_lip again does
    // not help.
    Faults("attr issue_lip count=* errno=EIO\n");
    const std::string before = Journal();
    testing::internal::CaptureStdout();
    DownloadOne(static_cast<uint8_t>(loop));
    const std::string out = testing::internal::GetCapturedStdout();
    // The image itself is good here; the 7 comes from the loopback that could not be ended.
    EXPECT_EQ(WIN_Error, 7u) << out;
    EXPECT_NE(out.find("Ending local loopback mode failed\n"), std::string::npos) << out;
    char line[64];
    // Status 200 is printed in hexadecimal, as "Stat 000000C8".
    std::snprintf(line, sizeof line, "Download failed on adapter %u Stat %08X\n", loop + 1, 200u);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(Journal().substr(before.size()).find("attr=issue_reset"), std::string::npos);
}

// Every read of the wakeup parameters (region 4) that a step writes back from, answered with
// nothing or with 20 of the 60 bytes: the step fails, sends no UPDATE_CFG and leaves the record byte
// for byte as it was. The reads are found from a run that goes as it should.
TEST_F(FcDownloadSim, ShortWakeupReadsWriteNothingBack)
{
    const std::string image = Image(0xE3);
    PROG_ID firmware{};
    firmware.Type = 2;
    firmware.ID = 0xE3;
    firmware.Ver = 0x21;
    // Gives the steps one form, whatever they return: DownloadOne reports through WIN_Error, the
    // other two through a zero return value. The lambdas capture by reference, so image, firmware
    // and hba must outlive the table.
    struct Step {
        const char* name;
        std::function<bool()> succeeded;
    };
    const Step steps[] = {
        {"download",
         [&] {
             std::snprintf(GselectedInputFileName, sizeof GselectedInputFileName, "%s", image.c_str());
             DownloadOne(static_cast<uint8_t>(hba));
             return WIN_Error == 0;
         }},
        {"UpdateWakeupParms", [&] { return UpdateWakeupParms(hba, &firmware) == 0; }},
        {"DisableBootBios", [&] { return DisableBootBios(hba) == 0; }},
    };
    namespace fs = std::filesystem;
    const fs::path adapter = state + "/adapters/hba";
    const fs::path saved = state + "/hba.saved";
    // Keeps the port's untouched state, so that each run can start from the same bytes.
    fs::copy(adapter, saved, fs::copy_options::recursive);
    // The directory is removed first because files a step has added would otherwise survive, and
    // because fs::copy reports an error on files that already exist.
    auto restore = [&] {
        fs::remove_all(adapter);
        fs::copy(saved, adapter, fs::copy_options::recursive);
    };
    // The port's DUMP_MEMORY requests in a stretch of the journal that read region 4, by their place.
    auto regionReads = [](const std::string& journal) {
        std::vector<size_t> at;
        // Counts all DUMP_MEMORY requests of the port, not just those for region 4, because the
        // fault rule's skip counts them all. If the regions read were 4, 9 and 4, the result would
        // be 0 and 2.
        size_t n = 0;
        for (size_t from = 0, end; from < journal.size(); from = end + 1) {
            end = journal.find('\n', from);
            // A last line without a newline ends at the end of the text; from then moves past the
            // size and the loop stops.
            if (end == std::string::npos)
                end = journal.size();
            const std::string line = journal.substr(from, end - from);
            if (line.find("node=fc_host0 ") == std::string::npos || line.find("cmd=DUMP_MEMORY") == std::string::npos)
                continue;
            // The spaces on both sides keep a region such as 40 from matching.
            if (line.find(" region=4 ") != std::string::npos)
                at.push_back(n);
            ++n;
        }
        return at;
    };
    // Each step first runs undisturbed to learn where its region 4 reads fall, then runs again for
    // each of those reads and each short answer.
    for (const Step& step : steps) {
        restore();
        size_t mark = Journal().size();
        testing::internal::CaptureStdout();
        const bool clean = step.succeeded();
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(clean) << step.name << "\n" << out;
        const std::vector<size_t> reads = regionReads(Journal().substr(mark));
        // With no reads found, the loop below would check nothing and the test would pass without
        // having tested the step.
        ASSERT_FALSE(reads.empty()) << step.name;
        for (const size_t at : reads) {
            for (const char* answer : {"word=16:0", "word=16:20"}) {
                const std::string what = std::string(step.name) + ", read " + std::to_string(at) + ", " + answer;
                // Starting from the same state also keeps the order of the reads the same, so the
                // position found in the clean run still points at the same read.
                restore();
                const std::string kept = ReadFile((adapter / "region-4.bin").string());
                ASSERT_EQ(kept.size(), 60u);
                // Earlier rounds must not count towards the new rule's skip, which has to begin at
                // this run's first request.
                fs::remove(state + "/faults.seen");
                // For position 2, skip=2 lets two DUMP_MEMORY requests through and alters the
                // third.
                Faults("mbox DUMP_MEMORY host=0 skip=" + std::to_string(at) + " " + answer + "\n");
                mark = Journal().size();
                testing::internal::CaptureStdout();
                const bool ok = step.succeeded();
                out = testing::internal::GetCapturedStdout();
                // The fault is lifted at once so that it cannot disturb the next step's clean run.
                Faults("");
                const std::string j = Journal().substr(mark);
                EXPECT_FALSE(ok) << what << "\n" << out;
                // Shows that the short answer was really given; otherwise the checks around it
                // would say nothing about short reads.
                EXPECT_NE(j.find("fault="), std::string::npos) << what;
                EXPECT_EQ(j.find("cmd=UPDATE_CFG"), std::string::npos) << what << "\n" << j;
                EXPECT_EQ(ReadFile((adapter / "region-4.bin").string()), kept) << what;
            }
        }
    }
}

// Calls the update function directly, without progress callbacks, to see the status it returns for
// a port's refusal rather than the WIN_Error that DownloadOne makes of it.
TEST_F(FcDownloadSim, NoFlashRoomAndSignatureFailuresAreMapped)
{
    const std::string path = Image(0xE3);
    std::ofstream(state + "/faults") << "mbox DOWN_LOAD count=* status=241\n";
    EXPECT_EQ(UpdateWispenFirmwareWithFeedback(hba, path.c_str(), nullptr, nullptr), 0xFFF60000u);
    // Replaces the first rule, so that only the new status can answer. The two port statuses are
    // 0xF1 and 0xF0B in hexadecimal, and each must get its own result.
    std::ofstream(state + "/faults", std::ios::trunc) << "mbox DOWN_LOAD count=* status=3851\n";
    EXPECT_EQ(UpdateWispenFirmwareWithFeedback(hba, path.c_str(), nullptr, nullptr), DOWNLOAD_SECURITY_FAILED);
}

TEST_F(FcDownloadSim, DownloadByModelNameTakesEveryPortOfTheModel)
{
    // Both ports share the model: each is downloaded and reset in turn.
    std::array<char, 256> model{};
    // The name is taken from one port, yet it selects both because they share the model.
    getAdapterModel(static_cast<uint8_t>(hba), model);
    ASSERT_NE(model[0], '\0');
    std::snprintf(GselectedInputFileName, sizeof GselectedInputFileName, "%s", Image(0xE3).c_str());
    std::snprintf(gAdapterStr, sizeof gAdapterStr, "%s", model.data());
    // The name is given in lower case to show that the lookup ignores case. The cast to unsigned
    // char is needed because tolower is undefined for negative char values.
    for (char* c = gAdapterStr; *c; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    const std::string before = ReadFile(state + "/journal");
    testing::internal::CaptureStdout();
    DoDorvaleDownload();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(WIN_Error, 0u) << out;
    EXPECT_EQ(Count(out, "*** Download to adapter #"), 2u) << out;
    EXPECT_NE(out.find("\n\n*** Download to adapter #1:\n"), std::string::npos) << out;
    const std::string j = ReadFile(state + "/journal").substr(before.size());
    EXPECT_EQ(Count(j, "attr=issue_reset"), 2u);
    EXPECT_EQ(Count(j, "committed=0x02e32000"), 2u);

    // A name that matches no adapter must give 6 and a message, replacing the 0 left by the
    // successful run.
    std::snprintf(gAdapterStr, sizeof gAdapterStr, "ZQ-NONE");
    testing::internal::CaptureStdout();
    DoDorvaleDownload();
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(WIN_Error, 6u);
    EXPECT_NE(out.find("Invalid Adapter Name"), std::string::npos) << out;
}

// One port's reset fails after its download: the command answers that port's 14, whichever port it
// is, and the other port is still downloaded and reset.
TEST_F(FcDownloadSim, DownloadByModelNameAnswersAFailedReset)
{
    std::array<char, 256> model{};
    getAdapterModel(static_cast<uint8_t>(hba), model);
    std::snprintf(GselectedInputFileName, sizeof GselectedInputFileName, "%s", Image(0xE3).c_str());
    // Failing each host in turn covers both orders, so a later success cannot hide an earlier
    // failure.
    for (const int failing : {0, 1}) {
        Faults("attr issue_reset host=" + std::to_string(failing) + " errno=EIO\n");
        std::snprintf(gAdapterStr, sizeof gAdapterStr, "%s", model.data());
        const std::string before = Journal();
        testing::internal::CaptureStdout();
        DoDorvaleDownload();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(WIN_Error, 14u) << "failing host " << failing << "\n" << out;
        EXPECT_EQ(Count(out, "Reset failed on adapter "), 1u) << out;
        const std::string j = Journal().substr(before.size());
        // The failed reset is journalled too, so two entries are expected although only one reset
        // succeeds. Both commits stand because the fault strikes after the download.
        EXPECT_EQ(Count(j, "attr=issue_reset"), 2u) << j;
        EXPECT_EQ(Count(j, "committed=0x02e32000"), 2u) << j;
    }
}

TEST_F(FcDownloadSim, DownloadByModelNameFailsWhenAnyPortFails)
{
    // One port's download refused, the other's accepted: whichever comes first, the command fails,
    // and the other port is still downloaded.
    std::array<char, 256> model{};
    getAdapterModel(static_cast<uint8_t>(hba), model);
    std::snprintf(GselectedInputFileName, sizeof GselectedInputFileName, "%s", Image(0xE3).c_str());
    for (const uint32_t failing : {0u, 1u}) {
        // "hba" is SCSI host 0, the other port host 1.
        const int host = failing == hba ? 0 : 1;
        std::ofstream(state + "/faults", std::ios::trunc)
            << "mbox DOWN_LOAD host=" << host << " count=* status=241\n";
        std::snprintf(gAdapterStr, sizeof gAdapterStr, "%s", model.data());
        // Cleared so that the 7 checked below comes from this round and not from the one before.
        WIN_Error = 0;
        const std::string before = ReadFile(state + "/journal");
        testing::internal::CaptureStdout();
        DoDorvaleDownload();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(WIN_Error, 7u) << "failing adapter #" << failing + 1 << "\n" << out;
        char line[64];
        std::snprintf(line, sizeof line, "Download failed on adapter %u Stat ", failing + 1);
        EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_EQ(Count(out, "Download failed on adapter "), 1u) << out;
        const std::string j = ReadFile(state + "/journal").substr(before.size());
        // Unlike a failed reset, a refused download leaves its port without a commit or a reset,
        // so just the other port's single entries remain.
        EXPECT_EQ(Count(j, "attr=issue_reset"), 1u) << j;
        EXPECT_EQ(Count(j, "committed=0x02e32000"), 1u) << j;
    }
}

}  // namespace
