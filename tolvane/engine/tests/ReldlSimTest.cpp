// Relative image download against the simulated adapters of reldl.srv: images made by the image
// generator go through the library's mailbox path into the simulated flash manager; the adapter's
// journal, flash list and region 4 tell what happened. Runs inside simhost, each case in a fresh server.
#include "AdapterList.h"
#include "AllowList.h"
#include "CommonCode.h"
#include "ImageGen.h"
#include "IniSettings.h"
#include "LoadList.h"
#include "LogMessageCommon.h"
#include "RelativeDownload.h"
#include "Reset.h"
#include "SimServerFixture.h"
#include "Wakeup.h"
#include "diaglib.h"
#include "wintolvane.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using simimages::Bytes;
using simimages::PrgCorruption;
using simimages::PrgSpec;

using simserver::Count;
using simserver::ReadFile;
using simserver::WriteFile;

// The id's first word carries type, id and version from the top byte down: type 2, id 0xE3 and
// version 0x20 read as 0x02E32000. It is copied out with memcpy, so nothing depends on how PROG_ID
// lays out its fields.
uint32_t Word0(const PROG_ID& id)
{
    uint32_t w = 0;
    std::memcpy(&w, &id, 4);
    return w;
}

// The inverse of Word0. Whatever follows the first word stays zero, which matches the second word
// 0x00000000 that the journal shows for generated images.
PROG_ID Id(uint32_t w0)
{
    PROG_ID id{};
    std::memcpy(&id, &w0, 4);
    return id;
}

constexpr uint32_t kRunningW0 = 0x02E31000;  // the image the fixture's wakeup parameters name

// Closes the stream at the end of the scope, also when an ASSERT leaves a test early. unique_ptr
// does not call the deleter for null, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The progress callbacks receive just a text or a number and no context, so what they hear is
// collected in globals. SetUp empties both; a test that compares the exact sequence of several
// downloads has to clear them in between.
std::vector<std::string> gSteps;
std::vector<int> gPercents;
void RecordStep(const char* s)
{
    gSteps.emplace_back(s);
}
void RecordPercent(int p)
{
    gPercents.push_back(p);
}

// Sorts the simulated boards into two roles and checks the starting state, so that each test can
// compare flash, region 4 and journal against a known beginning. Tests take the journal before an
// action and look at what was appended, because the fixture's own commands are in it too.
class ReldlSim : public simserver::FcServerTest {
protected:
    // Both indexes start at UINT32_MAX as a "not found" mark; SetUp asserts that each was replaced
    // before a test uses it to index gAdapters.
    uint32_t hba = UINT32_MAX;   // flash manager
    uint32_t loop = UINT32_MAX;  // fixed memory with a looping list

    void SetUp() override
    {
        FcServerTest::SetUp();
        // An ASSERT in the base SetUp returns from that function alone, so the failure has to be
        // looked up here before boards is used.
        if (HasFatalFailure())
            return;
        const auto n = static_cast<uint32_t>(boards.size());
        for (uint32_t i = 0; i < n; ++i) {
            AdapterListEntry& e = gAdapters[i];
            e.jedecId = 0x0577;  // family 0xFE00 with device 0xFE00
            (boards[i].a_busid == 6 ? hba : loop) = i;
        }
        ASSERT_NE(hba, UINT32_MAX);
        ASSERT_NE(loop, UINT32_MAX);
        // The flash holds the running image only.
        FLASH_LOAD_LIST list{};
        ASSERT_EQ(ReadFlashLoadList(hba, &list), 0u);
        ASSERT_EQ(list.count, 1u);
        // Many tests rely on this exact start: one functional image, 0x02e31000, which the wakeup
        // record also names. It is checked through the library and again in the simulator's own
        // list.
        ASSERT_EQ(FlashList(), "02e31000 00000000 200\n");
        gSteps.clear();
        gPercents.clear();
        // The count of packed images is a global of the library, so a value from earlier work
        // would spoil the tests that expect 0 or 2.
        NumPRGs_inDWC = 0;
    }

    std::string FlashList() const { return ReadFile(state + "/adapters/hba/flash/list"); }
    std::string Region4() const { return ReadFile(state + "/adapters/hba/region-4.bin"); }

    // ProcessDWCviaPRGs over a file of packed images, into `w`.
    int Packed(const Bytes& packed, WAKEUP_PARMS& w)
    {
        const std::string path = state + "/packed.dwc";
        // The string is built from iterators, not from a C string, because images contain zero
        // bytes that would cut it short.
        WriteFile(path, std::string(packed.begin(), packed.end()));
        File f(std::fopen(path.c_str(), "rb"));
        EXPECT_TRUE(f);
        uint8_t signedFlag = 0;
        return f ? ProcessDWCviaPRGs(hba, f.get(), 0, &w, &signedFlag, nullptr, nullptr) : -1;
    }

    // Writes the generated image below the state directory and returns its path. The default name
    // is shared, so a second call overwrites the first image; that is fine as long as it was
    // downloaded before.
    std::string Image(const PrgSpec& spec, const std::string& name = "image.prg")
    {
        const Bytes b = simimages::MakePrg(spec);
        const std::string path = state + "/" + name;
        WriteFile(path, std::string(b.begin(), b.end()));
        return path;
    }

    // A valid image of type 2 with id 0xE3, which the tests then bend into other types or damage.
    // The version becomes the third byte of the first id word: 0x11 gives 0x02E31100.
    static PrgSpec Functional(uint8_t ver, uint32_t size = 256)
    {
        PrgSpec s;
        s.type = 2;
        s.id = 0xE3;
        s.ver = ver;
        s.dataSize = size;
        s.description = "ZQ FW";
        return s;
    }

    // Downloads as the tests usually need it: the current wakeup record is read first, then passed
    // on for the download to update, and progress goes to the recorders. Returns the library's
    // status, or -1 if the file did not open.
    int Download(const std::string& path, uint32_t adapter)
    {
        File f(std::fopen(path.c_str(), "rb"));
        EXPECT_TRUE(f);
        if (!f)
            return -1;
        WAKEUP_PARMS wakeup{};
        EXPECT_EQ(ReadWakeupParms(adapter, &wakeup), 0);
        uint8_t signedFlag = 0;
        return RelativeDownloadWithRetry(adapter, f.get(), &wakeup, &signedFlag, RecordStep, RecordPercent);
    }

    // Reads the record anew from the adapter, so it shows what was really stored and not a
    // caller's copy. The slot pointer is dereferenced unchecked: call it just for types that have
    // a slot, such as 2 and 3.
    PROG_ID WakeupSlotOf(uint8_t type)
    {
        WAKEUP_PARMS w{};
        EXPECT_EQ(ReadWakeupParms(hba, &w), 0);
        return *WakeupSlot(w, type);
    }
};

// ---- a good image end to end ----------------------------------------------------------------------

TEST_F(ReldlSim, ImageLandsInFlashIsNamedAndActivatedByReset)
{
    const std::string path = Image(Functional(0x20, 1000));
    const std::string before = Journal();
    testing::internal::CaptureStdout();
    // Download() is not used here because it installs the recorders. This test passes the display
    // callbacks dispDlStr and dispDlInt, whose printed text is checked below.
    File f(std::fopen(path.c_str(), "rb"));
    ASSERT_TRUE(f);
    WAKEUP_PARMS wakeup{};
    ASSERT_EQ(ReadWakeupParms(hba, &wakeup), 0);
    uint8_t signedFlag = 0;
    const int rc = RelativeDownloadWithRetry(hba, f.get(), &wakeup, &signedFlag, dispDlStr, dispDlInt);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0) << out;

    EXPECT_NE(out.find("Loading Image...\n0% complete "), std::string::npos) << out;
    // The long match also fixes the order: the wakeup record is updated after the last piece, when
    // progress has reached 100.
    EXPECT_NE(out.find(" 99% complete 100% complete\nUpdating Wakeup Parameters...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Image Successfully Downloaded...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ProgramID 2e32000 0\n"), std::string::npos) << out;

    // One erase, ceil(L / 108) pieces, the last one marked.
    const std::string j = Journal().substr(before.size());
    // Header of 48 bytes, 1000 of data and a 4-byte checksum make 1052. That takes (1052 + 107) /
    // 108 = 10 pieces, and with the erase 11 DOWN_LOAD commands.
    const uint32_t length = 48 + 1000 + 4;
    EXPECT_EQ(Count(j, "cmd=DOWN_LOAD"), 1 + (length + 107) / 108);
    EXPECT_EQ(Count(j, "erase len=" + std::to_string(length) + " prog_id=0x02e32000:0x00000000"), 1u);
    EXPECT_EQ(Count(j, "last=1"), 1u);
    EXPECT_EQ(Count(j, "committed=0x02e32000:0x00000000"), 1u);

    // Stored beside the running image, and named in the wakeup slot of type 2.
    FLASH_LOAD_LIST list{};
    ASSERT_EQ(ReadFlashLoadList(hba, &list), 0u);
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(Word0(list.entries[0].progId), kRunningW0);
    EXPECT_EQ(Word0(list.entries[1].progId), 0x02E32000u);
    EXPECT_STREQ(list.entries[1].description, "ZQ FW");
    EXPECT_EQ(Word0(WakeupSlotOf(2)), 0x02E32000u);

    // The reset makes the adapter take it.
    const std::string beforeReset = Journal();
    EXPECT_EQ(ResetAdapter1(hba), 0u);
    EXPECT_NE(Journal().substr(beforeReset.size()).find("attr=issue_reset"), std::string::npos);
    const std::string st = ReadFile(state + "/adapters/hba/state");
    EXPECT_NE(st.find("flash.type2 = 0x02e32000 0x00000000"), std::string::npos) << st;
    // A leftover pending entry would mean that the reset did not take over the stored id, even if
    // the active line above looked right.
    EXPECT_EQ(st.find("pending.flash.type2"), std::string::npos) << st;
}

// Progress starts at 0, advances once per piece up to 99, and reaches 100 separately. For 216
// bytes the first piece of 108 shows 49; for 100 bytes the single piece goes straight to 99.
TEST_F(ReldlSim, ProgressAndPiecesFollowTheImageLength)
{
    // 216 bytes: two full pieces; 100 bytes: a single short one.
    struct Case {
        uint32_t length;
        std::vector<int> percents;
        size_t pieces, fullPieces;
    };
    for (const Case& c : {Case{216, {0, 49, 99, 100}, 2, 2}, Case{100, {0, 99, 100}, 1, 0}}) {
        gPercents.clear();
        // Header and checksum take 48 + 4 = 52 bytes, so the data size is the wanted length less
        // 52: 164 for the first case and 48 for the second.
        PrgSpec s = Functional(0x21, c.length - 52);
        s.description.clear();
        const std::string before = Journal();
        ASSERT_EQ(Download(Image(s), hba), 0);
        EXPECT_EQ(gPercents, c.percents);
        const std::string j = Journal().substr(before.size());
        EXPECT_EQ(Count(j, "cmd=DOWN_LOAD"), 1 + c.pieces);
        // A short piece is journaled with its own size, so the 100-byte image must show no piece
        // of 108.
        EXPECT_EQ(Count(j, "piece=108"), c.fullPieces);
        EXPECT_EQ(Count(j, "erase len=" + std::to_string(c.length)), 1u);
    }
    EXPECT_EQ(gSteps.front(), "Reading Header");
}

TEST_F(ReldlSim, ImagesWithoutSlotLeaveTheWakeupRecordAlone)
{
    PrgSpec s = Functional(0x10);
    s.type = 4;  // configuration data: no allow list, no slot
    s.id = 0x01;
    const std::string region = Region4();
    ASSERT_EQ(Download(Image(s), hba), 0);
    // Region 4 holds the wakeup record. Comparing its raw bytes also catches a rewrite that
    // changes some field no test reads.
    EXPECT_EQ(Region4(), region);
    EXPECT_NE(FlashList().find("04011000"), std::string::npos);
}

TEST_F(ReldlSim, BootImageOnTwoMbFamilyActivatesTheExpansionRom)
{
    PrgSpec s = Functional(0x30);
    s.type = 3;
    s.id = 0xE5;
    s.rom = simimages::OptionRomSpec{};
    const std::string before = Journal();
    ASSERT_EQ(Download(Image(s), hba), 0);
    const std::string j = Journal().substr(before.size());
    // Storing a boot image is not enough here: it must also be activated through LOAD_EXP_ROM. On
    // this adapter that ends after three commands, the sequence passing once through step 10.
    EXPECT_EQ(Count(j, "cmd=LOAD_EXP_ROM"), 3u);
    EXPECT_EQ(Count(j, "step=10 progress=11"), 1u);
    WAKEUP_PARMS w{};
    ASSERT_EQ(ReadWakeupParms(hba, &w), 0);
    EXPECT_EQ(Word0(w.boot_bios), 0x03E53000u);
    // One boot image fills two slots, boot_bios and exp_rom, while the functional image's slot
    // keeps its old id.
    EXPECT_EQ(Word0(w.exp_rom), 0x03E53000u);
    EXPECT_EQ(Word0(w.prog_id), kRunningW0);
}

TEST_F(ReldlSim, BootImageWhoseActivationFailsIsNotNamed)
{
    PrgSpec s = Functional(0x30);
    s.type = 3;
    s.id = 0xE5;
    s.rom = simimages::OptionRomSpec{};
    const std::string region = ReadFile(state + "/adapters/loop/region-4.bin");
    // The expansion ROM of "loop" never gets ready.
    EXPECT_EQ(static_cast<uint32_t>(Download(Image(s), loop)), EXP_ROM_BAD_PROGRESS);
    // An unchanged region 4 shows that activation comes before the wakeup update: an image that
    // could not be activated must not be named for the next start.
    EXPECT_EQ(ReadFile(state + "/adapters/loop/region-4.bin"), region);
}

// ---- refusals before anything is erased -------------------------------------------------------------

TEST_F(ReldlSim, BadImagesAreRefusedBeforeTheErase)
{
    // An empty line is found in any output, so for those cases the message is not checked and the
    // status alone decides.
    struct Case {
        const char* what;
        PrgSpec spec;
        int status;
        const char* line;
    };
    PrgSpec wrongId = Functional(0x20);
    wrongId.id = 0xE1;  // not in the family's list
    PrgSpec headerSum = Functional(0x20);
    headerSum.corruption = PrgCorruption::HeaderChecksum;
    PrgSpec fileSum = Functional(0x20);
    fileSum.corruption = PrgCorruption::FileChecksum;
    PrgSpec shortImage = Functional(0x20);
    shortImage.corruption = PrgCorruption::Short;
    PrgSpec longImage = Functional(0x20);
    longImage.corruption = PrgCorruption::Long;
    PrgSpec truncated = Functional(0x20);
    truncated.corruption = PrgCorruption::TruncatedHeader;
    PrgSpec partialWord = Functional(0x20);
    partialWord.corruption = PrgCorruption::PartialWord;
    const Case cases[] = {
        {"id", wrongId, ALLOW_REFUSED_ADAPTER, ""},
        {"header checksum", headerSum, BAD_CHECKSUM_ERROR, "Bad CheckSum Error\n"},
        {"file checksum", fileSum, BAD_CHECKSUM_ERROR, "Bad CheckSum\n"},
        {"short", shortImage, SHORT_IMAGE_ERROR, "Invalid Image - Short Image\n"},
        {"long", longImage, LONG_IMAGE_ERROR, "Invalid Image - Long Image\n"},
        {"truncated header", truncated, SHORT_IMAGE_ERROR, ""},
        {"length not whole words", partialWord, INVALID_IMAGE_ERROR, "Invalid Image - Length Not A Multiple Of 4\n"},
    };
    const std::string list = FlashList();
    const std::string region = Region4();
    for (const Case& c : cases) {
        const std::string before = Journal();
        testing::internal::CaptureStdout();
        const int rc = Download(Image(c.spec), hba);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, c.status) << c.what;
        EXPECT_NE(out.find(c.line), std::string::npos) << c.what << ": " << out;
        // The erase is itself a DOWN_LOAD command, so a count of zero proves that neither erase
        // nor piece was sent.
        EXPECT_EQ(Count(Journal().substr(before.size()), "cmd=DOWN_LOAD"), 0u) << c.what;
        EXPECT_EQ(FlashList(), list) << c.what;
        EXPECT_EQ(Region4(), region) << c.what;
    }
}

TEST_F(ReldlSim, WrongFamilyIsRefusedBeforeTheErase)
{
    // Changing the table entry is enough to turn the board into another family, since the
    // simulated adapter stays the same and the refusal comes from the library's own check.
    gAdapters[hba].jedecId = 0x1004;
    gAdapters[hba].pciDeviceId = 0xF180;  // family 0xF180: a boot image whose ROM is not for it
    PrgSpec s = Functional(0x20);
    s.type = 3;
    s.id = 0x7D;
    s.rom = simimages::OptionRomSpec{};
    const std::string before = Journal();
    const std::string region = Region4();
    EXPECT_EQ(Download(Image(s), hba), ALLOW_REFUSED_ADAPTER);
    EXPECT_EQ(Count(Journal().substr(before.size()), "cmd=DOWN_LOAD"), 0u);
    EXPECT_EQ(Region4(), region);
}

// With debug logging on, the boot-image check writes its steps and why it refused an image; without
// it, nothing.
TEST_F(ReldlSim, BootImageCheckIsTracedInTheDebugLog)
{
    gAdapters[hba].jedecId = 0x1004;
    gAdapters[hba].pciDeviceId = 0xF180;
    const std::string enter = "[ValidateZandorOrRavikBootProgId] Enter\n[ReadBootImagePciHeader] Enter\n";
    const std::string refused = "[ValidateZandorOrRavikBootProgId] Error: ReadBootImagePciHeader returned = 1\n";
    // The logs are compared whole, not searched, so an extra or missing line fails the case. The
    // last row has two faults in its ROM and still expects an empty log, because debug logging is
    // off.
    const struct {
        const char* name;
        uint16_t romDevice;
        simimages::RomCorruption corruption;
        bool debug;
        std::string log;
    } cases[] = {
        {"ROM for the family", 0xF180, simimages::RomCorruption::None, true, enter},
        {"ROM for another family", 0xF100, simimages::RomCorruption::None, true,
         enter + "[ValidateZandorOrRavikBootProgId] adapterFamily: 0xf180 != PciHeader.DevId: 0xf100. Returning "
                 "INCOMPAT_IMAGE_ERROR | INCORRECT_ADPT\n"},
        {"no option ROM", 0xF180, simimages::RomCorruption::Signature, true,
         enter + "[ReadBootImagePciHeader] Error: ImageSignature is invalid.  Signature is 0x2aa00\n" + refused},
        {"no PCI data structure", 0xF180, simimages::RomCorruption::Pcir, true,
         enter + "[ReadBootImagePciHeader] Error: pPciHeader->Signature is invalid.  Signature is PCIX\n" + refused},
        {"debug logging off", 0xF100, simimages::RomCorruption::Pcir, false, ""},
    };
    // Directs the debug log into the test's own state directory, where it is read back below as
    // vnydbg.log.
    std::snprintf(binDIR, sizeof binDIR, "%s/", state.c_str());
    const std::string log = state + "/vnydbg.log";
    for (const auto& c : cases) {
        PrgSpec s = Functional(0x20);
        s.type = 3;
        s.id = 0x7D;
        s.rom = simimages::OptionRomSpec{};
        s.rom->deviceId = c.romDevice;
        s.romCorruption = c.corruption;
        // Emptied for each case, because the exact comparison would otherwise see the lines of the
        // cases before.
        WriteFile(log, "");
        Options.logMode = c.debug ? kLogModeDebug : 0;
        testing::internal::CaptureStdout();
        // The result is deliberately left unchecked: some cases are accepted and others refused,
        // and this test is about the log alone.
        Download(Image(s), hba);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ReadFile(log), c.log) << c.name;
    }
    // The options are global, so debug logging must not stay on after the loop.
    Options.logMode = 0;
}

// ---- failures in the middle -------------------------------------------------------------------------

TEST_F(ReldlSim, FailureInTheMiddleKeepsThePreviousImage)
{
    const std::string list = FlashList();
    const std::string region = Region4();
    // Five DOWN_LOAD commands pass, the erase and four pieces, and the next one fails. The image
    // is 2052 bytes long, or 19 pieces, so the failure falls well inside the transfer.
    Faults("mbox DOWN_LOAD skip=5 status=0x22\n");
    testing::internal::CaptureStdout();
    const int rc = Download(Image(Functional(0x20, 2000)), hba);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0x22);
    EXPECT_NE(out.find("DOWN_LOAD Mailbox Command Download Error. Status 22\n"), std::string::npos) << out;
    // The first value, 0x1C, is 28, the code under which the journal lists DOWN_LOAD; the second
    // is the status the adapter gave.
    EXPECT_EQ(gErrorData[0], 0x1C);
    EXPECT_EQ(gErrorData[1], 0x22);
    EXPECT_EQ(FlashList(), list);
    EXPECT_EQ(Region4(), region);
    EXPECT_EQ(Word0(WakeupSlotOf(2)), kRunningW0);
    ASSERT_FALSE(gPercents.empty());
    // Reaching 100 would tell the user that a failed download had finished.
    EXPECT_NE(gPercents.back(), 100);
}

TEST_F(ReldlSim, CrashInTheMiddleKeepsThePreviousImage)
{
    const std::string path = Image(Functional(0x20, 2000));
    const std::string list = FlashList();
    const std::string region = Region4();
    // The erase and seven of the 19 pieces pass before the process dies, so the download is
    // interrupted with data already sent.
    Faults("mbox DOWN_LOAD skip=8 crash\n");
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Download(path, hba);
        // Reached just when the crash did not happen. _exit skips the exit handlers and the
        // fixture's cleanup, which belong to the parent, and the WIFSIGNALED check below then
        // fails the test.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The fault has to be lifted before the second download, which would otherwise meet the crash
    // in this process.
    Faults("");
    EXPECT_EQ(FlashList(), list);
    EXPECT_EQ(Region4(), region);
    // The next download starts over cleanly.
    EXPECT_EQ(Download(path, hba), 0);
    EXPECT_EQ(Word0(WakeupSlotOf(2)), 0x02E32000u);
}

TEST_F(ReldlSim, NoRoomIsReportedWithoutRetry)
{
    const std::string before = Journal();
    EXPECT_EQ(Download(Image(Functional(0x20, 0x300000)), hba), 241);
    // The single command is the erase: the adapter refuses the length there, so no piece follows.
    // Unlike the signature status 3851, this status leads to no second attempt.
    EXPECT_EQ(Count(Journal().substr(before.size()), "cmd=DOWN_LOAD"), 1u);
}

TEST_F(ReldlSim, SignatureRetriesKeepTheImageTheWakeupNames)
{
    // A second stored functional image that is not running.
    ASSERT_EQ(Download(Image(Functional(0x11)), hba), 0);
    WAKEUP_PARMS w{};
    ASSERT_EQ(ReadWakeupParms(hba, &w), 0);
    // The download above named 0x02e31100 in the wakeup record. Naming the running image again
    // leaves 0x02e31100 as the one functional image that may be deleted.
    w.prog_id = Id(kRunningW0);
    ASSERT_EQ(UpdateWakeupParms1(hba, &w), 0);

    Faults("mbox DOWN_LOAD count=2 status=3851\n");
    const std::string before = Journal();
    EXPECT_EQ(Download(Image(Functional(0x20)), hba), 0);
    const std::string j = Journal().substr(before.size());
    // Two refused commands lead to a single deletion, and it must hit 0x02e31100. Deleting the
    // image the record names could leave the adapter with nothing to start from.
    EXPECT_EQ(Count(j, "cmd=DEL_LD_ENTRY"), 1u);
    EXPECT_EQ(Count(j, "cmd=DEL_LD_ENTRY code=29 list_req=1 prog_id=0x02e31100"), 1u) << j;
    const std::string list = FlashList();
    EXPECT_NE(list.find("02e31000"), std::string::npos) << list;
    EXPECT_EQ(list.find("02e31100"), std::string::npos) << list;
    EXPECT_NE(list.find("02e32000"), std::string::npos) << list;
}

TEST_F(ReldlSim, SignatureFailureEndsAfterThreeRetries)
{
    Faults("mbox DOWN_LOAD count=* status=3851\n");
    const std::string before = Journal();
    EXPECT_EQ(Download(Image(Functional(0x20)), hba), 3851);
    const std::string j = Journal().substr(before.size());
    // One first attempt and three retries, each ending at its erase, make four commands. A piece
    // sent after a refused erase would raise the count.
    EXPECT_EQ(Count(j, "cmd=DOWN_LOAD"), 4u);
    EXPECT_EQ(Count(j, "cmd=DEL_LD_ENTRY"), 0u);  // only the running image is stored
    EXPECT_NE(FlashList().find("02e31000"), std::string::npos);
}

// ---- packed images ----------------------------------------------------------------------------------

TEST_F(ReldlSim, PackedImagesAreDownloadedAndRecorded)
{
    PrgSpec sli2 = Functional(0x10);
    sli2.type = 7;
    sli2.id = 0xE3;
    WAKEUP_PARMS w{};
    // Members are of types 2 and 7, so each goes into its own field of the record: prog_id gets
    // 0x02E32200 and sli2 gets 0x07E31000.
    ASSERT_EQ(Packed(simimages::PackPrgs({simimages::MakePrg(Functional(0x22)), simimages::MakePrg(sli2)}), w), 0);
    EXPECT_EQ(NumPRGs_inDWC, 2u);
    EXPECT_EQ(Word0(w.prog_id), 0x02E32200u);
    EXPECT_EQ(Word0(w.sli2), 0x07E31000u);
    // Superseded: the old functional image goes, the new ones stay.
    DeleteOldPRGs(hba);
    const std::string list = FlashList();
    EXPECT_EQ(list.find("02e31000"), std::string::npos) << list;
    EXPECT_NE(list.find("02e32200"), std::string::npos) << list;
    EXPECT_NE(list.find("07e31000"), std::string::npos) << list;
}

// A member after a good one whose header or file checksum fails: the whole file is refused before
// the good member is erased for or written, and nothing is recorded.
TEST_F(ReldlSim, APackedMemberFailingItsChecksumWritesNothing)
{
    for (const PrgCorruption corruption : {PrgCorruption::HeaderChecksum, PrgCorruption::FileChecksum}) {
        // The damaged member comes second on purpose. A loader that checked and wrote member by
        // member would already have stored the good one when it met the bad one.
        PrgSpec bad = Functional(0x10);
        bad.type = 7;
        bad.corruption = corruption;
        WAKEUP_PARMS w{};
        const std::string list = FlashList();
        const std::string before = Journal();
        testing::internal::CaptureStdout();
        EXPECT_EQ(Packed(simimages::PackPrgs({simimages::MakePrg(Functional(0x22)), simimages::MakePrg(bad)}), w),
                  BAD_CHECKSUM_ERROR);
        const std::string out = testing::internal::GetCapturedStdout();
        // This text is common to the header and the file message, so it fits both rounds.
        EXPECT_NE(out.find("Bad CheckSum"), std::string::npos) << out;
        EXPECT_EQ(Count(Journal().substr(before.size()), "cmd=DOWN_LOAD"), 0u);
        EXPECT_EQ(FlashList(), list);
        EXPECT_EQ(NumPRGs_inDWC, 0u);
        EXPECT_EQ(Word0(w.prog_id), 0u);
    }
}

TEST_F(ReldlSim, PackedChainWithZeroLengthEnds)
{
    Bytes packed = simimages::MakePrg(Functional(0x22));
    // The walk moves on by each member's length, so a length of 0 would keep it on the same header
    // for ever. It must be refused as an invalid image.
    Bytes zero(48, 0);  // a header whose length word is 0
    packed.insert(packed.end(), zero.begin(), zero.end());
    WAKEUP_PARMS w{};
    EXPECT_EQ(Packed(packed, w), INVALID_IMAGE_ERROR);
}

// ---- bounds on what the adapter supplies ------------------------------------------------------------

TEST_F(ReldlSim, LoadListThatNeverEndsIsRefused)
{
    FLASH_LOAD_LIST list{};
    // The list of "loop" never reports its end, so the reader stops by its own limit. The count
    // must stay within kMaxLoadListEntries, the bound callers can rely on for the entries.
    EXPECT_EQ(ReadFlashLoadList(loop, &list), LOAD_LIST_TOO_LONG);
    EXPECT_LE(list.count, kMaxLoadListEntries);
    EXPECT_EQ(DeleteImageType(loop, 2), LOAD_LIST_TOO_LONG);
    BOOT_IMAGE_REPORT report{};
    // 255 stands apart from a yes or no answer: with an unreadable list the question cannot be
    // decided.
    EXPECT_EQ(IsBootBiosEnabled(loop, &report), 255);
    const std::string before = Journal();
    testing::internal::CaptureStdout();
    DeleteOldPRGs(loop);  // returns: the walk is bounded
    testing::internal::GetCapturedStdout();
    // It returns no status here, so the number of reads in the journal serves as proof that the
    // walk stopped: at most one more than the entry limit.
    EXPECT_LE(Count(Journal().substr(before.size()), "cmd=DUMP_MEMORY"), 1 + kMaxLoadListEntries);
}

TEST_F(ReldlSim, ExpansionRomThatNeverGetsReadyIsGivenUp)
{
    WAKEUP_PARMS w{};
    w.exp_rom = Id(0x03E53000);
    const std::string before = Journal();
    EXPECT_EQ(static_cast<uint32_t>(processLoadExpRom(loop, &w, 1)), EXP_ROM_BAD_PROGRESS);
    // One command starts the activation and each round sends one more, so the limit on rounds also
    // limits the time spent on a ROM that never reports ready.
    EXPECT_EQ(Count(Journal().substr(before.size()), "cmd=LOAD_EXP_ROM"), 1 + kExpRomMaxRounds);
}

TEST_F(ReldlSim, FlashListWalkAndDeletion)
{
    // The cursor carries the position between calls and must be 0 to start a walk. Running past
    // the last entry gives LOAD_LIST_END, while a list with no entry at all gives LOAD_LIST_EMPTY.
    uint32_t cursor = 0;
    LOAD_LIST_ENTRY e{};
    ASSERT_EQ(GetNextFlashEntry(hba, &e, &cursor), 0u);
    EXPECT_EQ(Word0(e.progId), kRunningW0);
    EXPECT_EQ(GetNextFlashEntry(hba, &e, &cursor), LOAD_LIST_END);
    cursor = 0;
    EXPECT_EQ(GetNextRamEntry(hba, &e, &cursor), LOAD_LIST_EMPTY);

    // DeleteFlash takes its target from this global, so it has to be set first. It deletes even
    // the image that the wakeup record names, unlike the deletion during signature retries.
    Fprog_id = Id(kRunningW0);
    EXPECT_EQ(DeleteFlash(hba), 0);
    FLASH_LOAD_LIST list{};
    EXPECT_EQ(ReadFlashLoadList(hba, &list), LOAD_LIST_EMPTY);
    EXPECT_EQ(list.count, 0u);
}

TEST_F(ReldlSim, PhyRegistersOfTheBoardThatHasThePhy)
{
    gAdapters[hba].pciSubsystemId = kPhyBoardSubsystem;
    const std::string before = Journal();
    testing::internal::CaptureStdout();
    ReadVitesseNow(hba, 0x10, 8);
    const std::string out = testing::internal::GetCapturedStdout();
    // ReadVitesseNow's result is not taken from a return value here; WIN_Error and the printed
    // line tell how it went.
    EXPECT_EQ(WIN_Error, 0u);
    EXPECT_NE(out.find("\nSuccessful Vitesse Read\n"), std::string::npos) << out;
    // The register access travels as a DOWN_LOAD command marked phy=1, so counts of DOWN_LOAD
    // alone do not tell it from an image transfer.
    EXPECT_EQ(Count(Journal().substr(before.size()), "cmd=DOWN_LOAD code=28 phy=1"), 1u);
}

TEST_F(ReldlSim, WakeupRecordOperations)
{
    // A failed read sends nothing.
    Faults("mbox DUMP_MEMORY count=1 status=0xFFF7\n");
    const PROG_ID fresh = Id(0x02E34000);
    std::string before = Journal();
    testing::internal::CaptureStdout();
    // The update reads the record before it changes a slot. Writing after a failed read would
    // replace the other slots with whatever the buffer held.
    EXPECT_EQ(static_cast<uint32_t>(UpdateWakeupParms(hba, &fresh)), WAKEUP_FAILURE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Read fails  ");
    EXPECT_EQ(Count(Journal().substr(before.size()), "cmd=UPDATE_CFG"), 0u);
    Faults("");

    // A type without a slot writes nothing either.
    before = Journal();
    const PROG_ID config = Id(0x04011000);
    EXPECT_EQ(static_cast<uint32_t>(UpdateWakeupParms(hba, &config)), WAKEUP_NO_SLOT);
    EXPECT_EQ(Count(Journal().substr(before.size()), "cmd=UPDATE_CFG"), 0u);

    // The running image is told by word 0 alone.
    PROG_ID running = Id(kRunningW0);
    // revcomp lies outside the first word, so this id differs from the stored one and must still
    // be recognised.
    running.u.revcomp = 0x1234;
    EXPECT_EQ(IsWakeupImage(hba, &running), 1);
    EXPECT_EQ(IsWakeupImage(hba, &fresh), 0);
    EXPECT_EQ(IsWakeupImage(hba, &config), 0);

    // Boot BIOS on and off.
    const PROG_ID boot = Id(0x03E53000);
    ASSERT_EQ(UpdateWakeupParms(hba, &boot), 0);
    EXPECT_EQ(Word0(WakeupSlotOf(3)), 0x03E53000u);
    ASSERT_EQ(DisableBootBios(hba), 0);
    EXPECT_EQ(Word0(WakeupSlotOf(3)), 0u);
    // Disabling the boot BIOS clears the slot of type 3 alone; the functional image must stay
    // named.
    EXPECT_EQ(Word0(WakeupSlotOf(2)), kRunningW0);
}

TEST_F(ReldlSim, WarmStartBeforeADirectDownload)
{
    // No factory IEEE address (region 16): a power cycle is needed, and nothing is reset.
    std::string before = Journal();
    testing::internal::CaptureStdout();
    // The return value is 0 in both halves of this test. What was done, or what the user must do,
    // is told by gPower and gWarmstart.
    EXPECT_EQ(WarmstartReset1(hba), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nRead IEEE fails\n");
    EXPECT_EQ(gPower, 1u);
    EXPECT_EQ(gWarmstart, 0u);
    EXPECT_EQ(Journal().substr(before.size()).find("attr=board_mode"), std::string::npos);

    // With the address: offline, then warm.
    WriteFile(state + "/adapters/hba/region-16.bin", std::string("\x10\x00\x00\x00\xc9\x00\x01\x01", 8));
    before = Journal();
    EXPECT_EQ(WarmstartReset1(hba), 0u);
    EXPECT_EQ(gPower, 0u);
    EXPECT_EQ(gWarmstart, 1u);
    const std::string j = Journal().substr(before.size());
    const size_t offline = j.find("value=\"error\"");
    const size_t warm = j.find("value=\"warm\"");
    // find returns npos, the largest value, for a missing text. Both are asserted first so that
    // the order check compares real positions.
    ASSERT_NE(offline, std::string::npos) << j;
    ASSERT_NE(warm, std::string::npos) << j;
    EXPECT_LT(offline, warm);
}

TEST_F(ReldlSim, RestartWithoutConfiguredPortWaitsForTheFirmware)
{
    // The firmware shows itself ready at once.
    uint32_t ready = kFirmwareReadyBit;
    ASSERT_EQ(WriteCtlReg(hba, &ready, 8), 0u);
    const std::string before = Journal();
    EXPECT_EQ(ResetAdapter_NoConfigPort(hba, 0), 0u);
    const std::string j = Journal().substr(before.size());
    EXPECT_EQ(Count(j, "cmd=RESTART"), 1u);
    // The board is put into warm mode before RESTART is sent, and with the ready bit already set a
    // single RESTART is enough.
    EXPECT_LT(j.find("value=\"warm\""), j.find("cmd=RESTART"));

    // A firmware that never comes up is given up after the polls; a refused RESTART is reported.
    uint32_t notReady = 0;
    ASSERT_EQ(WriteCtlReg(hba, &notReady, 8), 0u);
    // Two things go wrong at once: the refused RESTART shows up as a printed warning, while the
    // call goes on and returns 47.
    Faults("mbox RESTART count=* status=0x5\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(ResetAdapter_NoConfigPort(hba, 0), 47u);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Warning: Cannot Restart adapter. Status 5"),
              std::string::npos);
}

TEST_F(ReldlSim, PortWithoutPersistentLinkDownIsAlreadyEnabled)
{
    // Both start with values the calls must not leave behind: 9 has to become 0, and a link state
    // of 0 lies outside the accepted range of 1 to 7.
    uint8_t setting = 9, link = 0;
    EXPECT_EQ(CLU_GetPersistLinkDownCfg(hba, &setting), 0u);
    EXPECT_EQ(setting, 0);
    EXPECT_EQ(CLU_GetLinkInfo(hba, &link), 0u);
    EXPECT_GE(link, 1);
    EXPECT_LE(link, 7);
    const std::string before = Journal();
    EXPECT_EQ(CLU_EnableAdapterPort(hba), 0u);
    // A port that is already enabled must not be reset, since that would interrupt its traffic for
    // nothing.
    EXPECT_EQ(Journal().substr(before.size()).find("issue_reset"), std::string::npos);
}

// With debug logging on, each step of lifting a persistent link-down leaves its line in the log.
TEST_F(ReldlSim, EnablingAPortTracesEachStep)
{
    std::snprintf(binDIR, sizeof binDIR, "%s/", state.c_str());
    const std::string log = state + "/vnydbg.log";
    std::ofstream(log, std::ios::trunc).close();
    Options.logMode = kLogModeDebug;
    // Empties the log, runs the action with its console output swallowed and returns what it
    // logged. Each check therefore sees the lines of its own call.
    auto traced = [&](const std::function<void()>& act) {
        std::ofstream(log, std::ios::trunc).close();
        testing::internal::CaptureStdout();
        act();
        testing::internal::GetCapturedStdout();
        return ReadFile(log);
    };
    std::string t = traced([&] { EXPECT_EQ(CLU_EnableAdapterPort(hba), 0u); });
    EXPECT_NE(t.find("\n[CLU_EnableAdapterPort] - Adapter port is already enabled. persistLinkDown 0\n"),
              std::string::npos)
        << t;

    // Puts the port into the state that takes the full path: the setting is cleared first, then
    // the adapter is reset so that the change takes effect.
    ASSERT_EQ(VSK_SetPersistLinkDown(hba, 1), 0u);
    t = traced([&] { EXPECT_EQ(CLU_EnableAdapterPort(hba), 0u); });
    for (const char* line : {"\n[CLU_EnableAdapterPort] - persistLinkDown 1, link state ",
                             "\n[CLU_EnableAdapterPort] - Persistent LinkDown cleared. Resetting adapter\n",
                             "\n[CLU_EnableAdapterPort] - Adapter port enabled\n"})
        EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;

    // Mailbox and vendor commands both fail, so the setting cannot be read by either way and the
    // call has to give up with 91.
    Faults("mbox * count=* errno=EIO\nvendor * count=* errno=EIO\n");
    t = traced([&] { EXPECT_EQ(CLU_EnableAdapterPort(hba), 91u); });
    EXPECT_NE(t.find("\n[CLU_EnableAdapterPort] - Unable to Retrieve Persistent LinkDown configuration\n"),
              std::string::npos)
        << t;
    Faults("");

    // Without the debug flag nothing is written.
    Options.logMode = 0;
    // The call is repeated after the faults are lifted; with the flag set even an already enabled
    // port logged a line, so the empty log comes from the flag.
    EXPECT_EQ(traced([&] { CLU_EnableAdapterPort(hba); }), "");
}

}  // namespace
