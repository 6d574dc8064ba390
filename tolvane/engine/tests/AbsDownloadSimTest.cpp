// Absolute image download through the download engine's entry point and the library, against the
// simulated adapters of absdl.srv: each kind of absolute file written into the adapter's flash areas
// with its wakeup parameters, every corrupt file refused before anything is written, the adapter's
// out-of-step answers, an interrupted download, and what the library's mailbox allow-list does to a
// signed image on the signed-only family. Runs inside simhost, each case in a fresh server.
#include "AbsDownloadFixture.h"
#include "AbsoluteDownload.h"
#include "BootBios.h"
#include "FcDownload.h"
#include "diaglib.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace absdl {
namespace {

AifSpec Record(uint32_t kind, uint8_t type, uint8_t id, uint8_t ver, uint32_t roSize, uint32_t base = kBase)
{
    AifSpec a;
    a.kind = kind;
    a.type = type;
    a.id = id;
    a.ver = ver;
    a.rev = 0;
    a.roSize = roSize;
    a.imageBase = base;
    return a;
}

// A firmware record for family 0xFE00 carrying a functional image.
AifSpec Firmware(uint8_t ver, uint32_t base = kBase)
{
    AifSpec a = Record(simimages::kAifDwc, 7, 0xE3, ver, 256, base);
    simimages::PrgSpec p;
    p.type = 2;
    p.id = 0xE3;
    p.ver = ver;
    p.dataSize = 300;
    a.prgs.push_back(simimages::MakePrg(p));
    return a;
}

uint32_t Word(const std::string& region, size_t at)
{
    if (region.size() < at + 4)
        return 0xDEADBEEF;
    return static_cast<uint8_t>(region[at]) | static_cast<uint8_t>(region[at + 1]) << 8 |
           static_cast<uint8_t>(region[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(region[at + 3])) << 24;
}

Bytes All(std::vector<AifSpec> images, AllCorruption corruption = AllCorruption::None)
{
    AllSpec s;
    s.images = std::move(images);
    s.corruption = corruption;
    return simimages::MakeAll(s);
}

// A single-image file: the records without the closing word of an ".all" file.
Bytes Single(std::vector<AifSpec> images, AllCorruption corruption = AllCorruption::None)
{
    AllSpec s;
    s.images = std::move(images);
    s.corruption = corruption;
    s.fileChecksumWord = false;
    return simimages::MakeAll(s);
}

TEST_F(AbsDownloadSim, EachKindOfFileIsWrittenAndNamedInTheWakeupParameters)
{
    struct Case {
        const char* name;
        std::vector<AifSpec> records;
        std::vector<std::pair<size_t, uint32_t>> wakeup;  // region 4 words expected after it
    };
    const Case cases[] = {
        {"fw.dwc", {Firmware(0x30, 0x100000)}, {{0, 0x02E33000}}},
        // A one-piece boot image; a standalone ".bwc" sets the boot BIOS and expansion-ROM slots.
        {"boot.bwc", {Record(simimages::kAifBwc, 3, 0xE5, 0x12, 64, 0x200000)}, {{12, 0x03E51200}, {52, 0x03E51200}}},
        {"fw.img", {[] {
             AifSpec a = Record(simimages::kAifAwc, 0xFF, 0xEA, 0x20, 1024, 0x300000);
             a.familyId = 0xEA;
             return a;
         }()},
         {{0, 0x02E33000}}},
        // Every AWC record of an ".all" file is judged by the family word of the first record's image.
        {"set.all",
         {[] {
              AifSpec a = Firmware(0x31, 0x400000);
              a.familyId = 0xEA;
              return a;
          }(),
          Record(simimages::kAifBwc, 3, 0xE6, 0x13, 200, 0x500000),
          [] {
              AifSpec a = Record(simimages::kAifAwc, 0xFF, 0xEA, 0x21, 1024, 0x600000);
              a.familyId = 0xEA;
              return a;
          }()},
         {{0, 0x02E33100}, {52, 0x03E61300}}},
        // Two firmware records: each names its own image, the second keeps what the first named.
        {"two.all",
         {Firmware(0x32, 0x700000), [] {
              AifSpec a = Record(simimages::kAifDwc, 7, 0xE3, 0x40, 256, 0x800000);
              simimages::PrgSpec p;
              p.type = 6;
              p.id = 0xE3;
              p.ver = 0x40;
              p.dataSize = 300;
              a.prgs.push_back(simimages::MakePrg(p));
              return a;
          }()},
         {{0, 0x02E33200}, {20, 0x06E34000}}},
    };
    for (const Case& c : cases) {
        const bool all = std::string(c.name).find(".all") != std::string::npos;
        const Bytes file = all ? All(c.records) : Single(c.records);
        const std::string before = Journal();
        testing::internal::CaptureStdout();
        const uint32_t rc = Download(hba, File(file, c.name));
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(rc, 0u) << c.name << "\n" << out;
        const std::string j = Journal().substr(before.size());
        size_t at = 0;
        for (const AifSpec& r : c.records) {
            char committed[40];
            std::snprintf(committed, sizeof committed, "committed_area=0x%08x", r.imageBase);
            EXPECT_EQ(Count(j, committed), 1u) << c.name << " " << committed;
            EXPECT_EQ(Area("hba", r.imageBase), AreaBytes(file, at)) << c.name;
            at += 128 + simimages::GetBE32(file, at + 20) + 4;
        }
        const std::string region = Region4("hba");
        for (const auto& [offset, word] : c.wakeup)
            EXPECT_EQ(Word(region, offset), word) << c.name << " wakeup byte " << offset;
    }
    // The one-piece boot image went as a first piece, never marked last, and the adapter took it whole.
    EXPECT_NE(Journal().find("piece=64 step=3 to=0x00200000"), std::string::npos);
    EXPECT_EQ(Journal().find("step=4 to=0x00200000"), std::string::npos);
}

TEST_F(AbsDownloadSim, AwcOfTheRunningVersionIsSkippedOnlyInsideAnAllFile)
{
    AifSpec running = Record(simimages::kAifAwc, 0xFF, 0xEA, 0x10, 1024, 0x300000);  // word 0xFFEA1000
    running.familyId = 0xEA;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Download(hba, File(All({Firmware(0x30), running}), "fw.all")), 0u);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("AWC in ALL with same Version, same ID: Skip\n"), std::string::npos) << out;
    EXPECT_EQ(Area("hba", 0x300000), "");
    EXPECT_EQ(Download(hba, File(Single({running}), "fw.awc")), 0u);
    EXPECT_NE(Area("hba", 0x300000), "");
}

TEST_F(AbsDownloadSim, CorruptFilesAreRefusedBeforeAnythingIsWritten)
{
    AifSpec signedAwc = Record(simimages::kAifAwc, 0xFF, 0xEA, 0x20, 1024);
    signedAwc.familyId = 0xEA;
    AifSpec wrongFamily = signedAwc;
    wrongFamily.familyId = 0x72;
    AifSpec twoMembers = Firmware(0x30);
    twoMembers.prgs.push_back(twoMembers.prgs[0]);
    AifSpec wrongBoot = Firmware(0x30);
    simimages::PrgSpec boot;
    boot.type = 3;
    boot.id = 0x79;  // a 0xF100 boot BIOS id
    wrongBoot.prgs.push_back(simimages::MakePrg(boot));
    // After the last record, a header's worth of bytes is read as another record.
    Bytes trailing = Single({Firmware(0x30)});
    trailing.insert(trailing.end(), 200, 0);
    struct Case {
        const char* label;
        Bytes file;
        const char* name;
        uint32_t status;
    };
    const Case cases[] = {
        {"second marker", All({Firmware(0x30), Firmware(0x31, 0x200000)}, AllCorruption::SecondMarker), "a.all",
         0xFFF90001},
        {"unknown kind", All({Firmware(0x30)}, AllCorruption::UnknownKind), "a.all", 0xFFF70001},
        {"file checksum", All({Firmware(0x30), Firmware(0x31, 0x200000)}, AllCorruption::FileChecksum), "a.all",
         0xFFF80000},
        {"record checksum", All({Firmware(0x30), Firmware(0x31, 0x200000)}, AllCorruption::RecordChecksum),
         "a.all", 0xFFF80000},
        {"truncated", All({Firmware(0x30), Firmware(0x31, 0x200000)}, AllCorruption::Truncated), "a.all",
         0xFFF90002},
        {"zero-length member", Single({twoMembers}, AllCorruption::ZeroLengthMember), "a.dwc", 0xFFF90000},
        {"wrapping size", All({Firmware(0x30), Firmware(0x31, 0x200000)}, AllCorruption::WrappingSize), "a.all",
         0xFFF90002},
        {"read-write size", Single({Firmware(0x30)}, AllCorruption::RwSize), "a.dwc", 0xFFF90000},
        {"wrong family", Single({wrongFamily}), "a.awc", 0xFFF70001},
        {"boot id of another family", Single({Record(simimages::kAifBwc, 3, 0x79, 0x12, 64)}), "a.bwc", 0xFFF70001},
        {"embedded boot id of another family", Single({wrongBoot}), "a.dwc", 0xFFF70001},
        {"FPGA image on another family", Single({Record(simimages::kAifFwc, 9, 0x30, 0x10, 512)}), "a.fwc", 0xFFF70001},
        {"a header's worth of data after the record", trailing, "a.dwc", 0xFFF90001},
    };
    const std::string region = Region4("hba");
    for (const Case& c : cases) {
        const std::string before = Journal();
        testing::internal::CaptureStdout();
        const uint32_t rc = Download(hba, File(c.file, c.name));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, c.status) << c.label << "\n" << out;
        const std::string j = Journal().substr(before.size());
        EXPECT_EQ(Count(j, "cmd=LOAD_AREA"), 0u) << c.label;
        EXPECT_EQ(Count(j, "cmd=UPDATE_CFG"), 0u) << c.label;
    }
    EXPECT_EQ(Region4("hba"), region);
}

// Fewer bytes than a header after the last record end the file: the record is downloaded, the bytes
// after it are never sent.
TEST_F(AbsDownloadSim, BytesShortOfAHeaderAfterTheLastRecordEndTheFile)
{
    for (const char* name : {"fw.dwc", "fw.all"}) {
        const bool all = std::string(name) == "fw.all";
        Bytes file = all ? All({Firmware(0x30, 0x100000)}) : Single({Firmware(0x30, 0x100000)});
        file.insert(file.end(), 40, 0x5A);
        const std::string before = Journal();
        testing::internal::CaptureStdout();
        const uint32_t rc = Download(hba, File(file, name));
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(rc, 0u) << name << "\n" << out;
        EXPECT_NE(out.find("End Of File\n"), std::string::npos) << name << "\n" << out;
        EXPECT_EQ(out.find("Long Image"), std::string::npos) << name << "\n" << out;
        EXPECT_EQ(Area("hba", 0x100000), AreaBytes(file, 0)) << name;
        const std::string j = Journal().substr(before.size());
        EXPECT_EQ(Count(j, "committed_area=0x00100000"), 1u) << name;
    }
}

// On the signed-only family a firmware file's download starts from parameters cleared but for the boot
// slots. Its first firmware record sets its slots over the adapter's parameters, so a slot it does not
// carry keeps the adapter's value; a later record of the same file builds on what the download named.
TEST_F(AbsDownloadSim, FirmwareRecordSetsItsSlotsOverTheAdaptersParameters)
{
    std::string wakeup(60, '\0');
    auto put = [](std::string& s, size_t at, uint32_t w) {
        for (int i = 0; i < 4; ++i)
            s[at + i] = static_cast<char>(w >> (8 * i));
    };
    put(wakeup, 0, 0x02721000);
    put(wakeup, 20, 0x06720500);  // an SLI-1 overlay the record does not carry
    WriteFile(state + "/adapters/rv/region-4.bin", wakeup);
    AifSpec dwc = Record(simimages::kAifDwc, 2, 0x72, 0x30, 256);
    simimages::PrgSpec p;
    p.type = 2;
    p.id = 0x72;
    p.ver = 0x30;
    p.dataSize = 300;
    dwc.prgs.push_back(simimages::MakePrg(p));
    std::FILE* f = std::fopen(File(Single({dwc}), "rv.dwc").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    AIF_HEADER h{};
    ASSERT_EQ(ReadAifHeader(f, &h), 0);
    auto word = [](const WAKEUP_PARMS& w, size_t at) {
        uint32_t v;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(&w) + at, 4);
        return v;
    };

    WAKEUP_PARMS cleared{};
    EXPECT_EQ(BuildWakeupParms2Mb_DWC(rv, 2, 0, f, 0, &h, &cleared), 1);
    EXPECT_EQ(word(cleared, 0), 0x02723000u);
    EXPECT_EQ(word(cleared, 20), 0x06720500u);

    WAKEUP_PARMS named{};
    std::memcpy(reinterpret_cast<uint8_t*>(&named) + 28, "\x00\x01\x72\x07", 4);  // a record before it
    EXPECT_EQ(BuildWakeupParms2Mb_DWC(rv, 1, 1, f, 0, &h, &named, true), 1);
    EXPECT_EQ(word(named, 0), 0x02723000u);
    EXPECT_EQ(word(named, 28), 0x07720100u);
    EXPECT_EQ(word(named, 20), 0u);
    std::fclose(f);
}

TEST_F(AbsDownloadSim, OutOfStepAnswersFailTheDownload)
{
    struct Case {
        const char* label;
        const char* fault;
    };
    const Case cases[] = {
        // The first answer is the erase's.
        {"load complete before the last piece", "mbox LOAD_AREA skip=1 word=4:0x00000400\n"},
        {"another next address", "mbox LOAD_AREA skip=1 word=8:0x00000000\n"},
        {"an erase that never ends", "mbox LOAD_AREA count=* word=4:0x00000100\n"},
    };
    const std::string region = Region4("hba");
    for (const Case& c : cases) {
        Faults(c.fault);
        const std::string before = Journal();
        testing::internal::CaptureStdout();
        const uint32_t rc = Download(hba, File(Single({Firmware(0x30)}), "fw.dwc"));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, LOAD_AREA_BAD_PROGRESS) << c.label << "\n" << out.substr(0, 2000);
        EXPECT_EQ(Count(Journal().substr(before.size()), "committed_area="), 0u) << c.label;
    }
    Faults("");
    EXPECT_EQ(Region4("hba"), region);
    EXPECT_EQ(Area("hba"), "");
}

TEST_F(AbsDownloadSim, InterruptedDownloadLeavesTheOldImageBooting)
{
    const Bytes v1 = Single({Firmware(0x30)});
    ASSERT_EQ(Download(hba, File(v1, "v1.dwc")), 0u);
    const std::string area = Area("hba");
    const std::string region = Region4("hba");
    ASSERT_EQ(Word(region, 0), 0x02E33000u);
    const std::string v2 = File(Single({Firmware(0x40)}), "v2.dwc");
    Faults("mbox LOAD_AREA skip=3 crash\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Download(hba, v2);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    Faults("");
    EXPECT_EQ(Area("hba"), area);
    EXPECT_EQ(Region4("hba"), region);
    // The next download starts over cleanly.
    EXPECT_EQ(Download(hba, v2), 0u);
    EXPECT_EQ(Word(Region4("hba"), 0), 0x02E34000u);
}

// The boot image the wakeup parameters name is looked up among the boot images in flash and
// activated with LOAD_EXP_ROM: DWC1 fills in the expansion-ROM slot, DWC2 the boot BIOS slot too.
// A LOAD_EXP_ROM the adapter refuses is reported and leaves the adapter's parameters as they were.
TEST_F(AbsDownloadSim, BootBiosInFlashIsActivatedByTheExpansionRomSlot)
{
    // Two boot images beside the functional firmware.
    ::mkdir((state + "/adapters/hba/flash").c_str(), 0755);
    WriteFile(state + "/adapters/hba/flash/list", "02e31000 00000000 200\n03e51200 11111111 200\n03e61300 22222222 200\n");
    struct Case {
        const char* name;
        bool both;              // DWC2, else DWC1
        uint32_t romWord0;      // the expansion ROM slot's word 0
        const char* fault;
        int result;
        int done;
        uint32_t romWord1;      // the slot's word 1 afterwards
    };
    const Case cases[] = {
        {"DWC1 finds the image", false, 0x03E61300, "", 0, 1, 0x22222222},
        {"DWC2 finds the image", true, 0x03E51200, "", 0, 1, 0x11111111},
        {"no such image in flash", true, 0x03E79900, "", 0, 0, 0},
        {"LOAD_EXP_ROM refused", false, 0x03E61300, "mbox LOAD_EXP_ROM status=0x5\n", 5, 1, 0x22222222},
    };
    for (const Case& c : cases) {
        std::remove((state + "/faults.seen").c_str());
        Faults(c.fault);
        const std::string region = Region4("hba");
        WAKEUP_PARMS parms{};
        std::memcpy(&parms.exp_rom, &c.romWord0, 4);
        if (c.both)
            parms.boot_bios = parms.exp_rom;
        int done = -1;
        const std::string before = Journal();
        const int rc = c.both ? maintainBootBios_DWC2(hba, &parms, &done) : maintainBootBios_DWC1(hba, &parms, &done);
        const std::string j = Journal().substr(before.size());
        EXPECT_EQ(rc, c.result) << c.name;
        EXPECT_EQ(done, c.done) << c.name;
        uint32_t word1 = 0;
        std::memcpy(&word1, reinterpret_cast<const uint8_t*>(&parms.exp_rom) + 4, 4);
        EXPECT_EQ(word1, c.romWord1) << c.name;
        uint32_t biosWord1 = 0;
        std::memcpy(&biosWord1, reinterpret_cast<const uint8_t*>(&parms.boot_bios) + 4, 4);
        EXPECT_EQ(biosWord1, c.both ? c.romWord1 : 0u) << c.name;
        if (c.done == 0) {
            EXPECT_EQ(Count(j, "cmd=LOAD_EXP_ROM"), 0u) << c.name;
        } else if (c.result == 0) {
            // Activated, and the parameters written as they now stand.
            EXPECT_GE(Count(j, "cmd=LOAD_EXP_ROM"), 2u) << c.name << "\n" << j;
            const std::string now = Region4("hba");
            ASSERT_EQ(now.size(), 60u) << c.name;
            EXPECT_EQ(std::memcmp(now.data() + 52, &parms.exp_rom, 8), 0) << c.name;
        } else {
            EXPECT_EQ(Count(j, "cmd=LOAD_EXP_ROM"), 1u) << c.name << "\n" << j;
            EXPECT_EQ(gErrorData[0], 0x9C) << c.name;
            EXPECT_EQ(gErrorData[1], 5) << c.name;
            EXPECT_EQ(Region4("hba"), region) << c.name;
        }
    }
    Faults("");
}

// The library's allow-list does not carry the security command: a signed image on the signed-only
// family stops at the first key command, before anything is erased.
TEST_F(AbsDownloadSim, SignedImageStopsAtTheLibrarysAllowList)
{
    AifSpec dwc = Record(simimages::kAifDwc, 2, 0x72, 0x30, 256);
    dwc.prgs.push_back(SignedPrg(2, 0x72, Key(3)));
    const std::string path = File(Single({dwc}), "rv.dwc");
    const std::string before = Journal();
    testing::internal::CaptureStdout();
    const uint32_t rc = Download(rv, path);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 1u) << out;  // the key failure (93) as the dispatcher maps it
    EXPECT_NE(out.find("Authentication Error\n"), std::string::npos) << out;
    const std::string j = Journal().substr(before.size());
    EXPECT_EQ(Count(j, "cmd=LOAD_AREA"), 0u);
    EXPECT_EQ(Count(j, "cmd=SECURITY"), 0u);
    // A relative signed image goes the same way.
    EXPECT_EQ(Download(rv, File(SignedPrg(2, 0x72, Key(3)), "rv.prg")), 1u);
    EXPECT_EQ(Count(Journal().substr(before.size()), "cmd=DOWN_LOAD"), 0u);
}

TEST_F(AbsDownloadSim, UnsignedOrUnknownKeyImagesAreRefusedOnTheSignedOnlyFamily)
{
    AifSpec unsignedMember = Record(simimages::kAifDwc, 2, 0x72, 0x30, 256);
    unsignedMember.prgs.push_back(SignedPrg(2, 0x72, ""));
    AifSpec unknownKey = Record(simimages::kAifDwc, 2, 0x72, 0x30, 256);
    unknownKey.prgs.push_back(SignedPrg(2, 0x72, "SOME-OTHER-KEY"));
    AifSpec unsignedAwc = Record(simimages::kAifAwc, 0xFF, 0x72, 0x30, 1024);
    unsignedAwc.familyId = 0x72;
    for (const AifSpec& r : {unsignedMember, unknownKey, unsignedAwc}) {
        const std::string before = Journal();
        testing::internal::CaptureStdout();
        const uint32_t rc = Download(rv, File(All({r}), "rv.all"));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, 0xFFEB0000u) << out;
        const std::string j = Journal().substr(before.size());
        EXPECT_EQ(Count(j, "cmd=LOAD_AREA"), 0u);
        EXPECT_EQ(Count(j, "cmd=UPDATE_CFG"), 0u);
    }
    // A key table that group or others could read is not used: no key is known.
    InstallKeys(0644);
    AifSpec good = Record(simimages::kAifDwc, 2, 0x72, 0x30, 256);
    good.prgs.push_back(SignedPrg(2, 0x72, Key(3)));
    EXPECT_EQ(Download(rv, File(All({good}), "rv.all")), 0xFFEB0000u);
}

}  // namespace
}  // namespace absdl
