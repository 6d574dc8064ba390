// Converged ".ufi" files: readers, build strings, the size check and the generation, vendor and
// revision checks, on files from the generator; the status maps of the converged download.
#include "Download_KOVA.h"
#include "ImageGen.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

using simimages::UfiCorruption;
using simimages::UfiSpec;

constexpr uint32_t kVendor = 0x19A2;
// The checks group device ids rather than match single ones: OrsoloCheck below also sends 0x0702,
// which appears in no file it writes.
constexpr uint32_t kOrsoloNic = 0x0700;
constexpr uint32_t kOrsoloFcoe = 0x0704;
constexpr uint32_t kQuilletFcoe = 0x0714;
constexpr uint32_t kPellanFcoe = 0x0724;

// Each test gets a fresh fixture, so a new directory and file counter. A test changes a UfiSpec,
// writes it as a file and passes the path to the readers or, inside a request, to the image check.
class UfiFiles : public ::testing::Test {
  protected:
    TempDir dir_;
    // Numbers the files f0.ufi, f1.ufi and so on, so a later Write in the same test does not
    // replace a file whose path is still in use.
    int n_ = 0;

    // The write is checked with EXPECT, so a failure is recorded but the path is still returned
    // and the test goes on.
    std::string Write(const UfiSpec& spec)
    {
        std::string path = dir_.dirWithSlash() + "f" + std::to_string(n_++) + ".ufi";
        EXPECT_TRUE(simimages::WriteFile(path, simimages::MakeUfi(spec)));
        return path;
    }

    // Header generation and build string are set independently, which lets a test make them
    // disagree, as Gen(2, "5 1.1.1") does.
    static UfiSpec Gen(int generation, const char* build, uint32_t device = kOrsoloNic)
    {
        UfiSpec s;
        s.generation = generation;
        s.buildString = build;
        s.vendorId = kVendor;
        s.deviceId = device;
        return s;
    }

    // Takes a reference so that a request built within the call can be checked; the address of a
    // temporary cannot be taken directly.
    static int Verify(const CnaDownloadRequest& r) { return VerifyCNAImage(&r); }

    // The image path is set from path.c_str(), so use the request only while that string lives.
    // Verify(Request(Write(s), ...)) keeps to this, as the temporary string lasts until the full
    // expression ends.
    static CnaDownloadRequest Request(const std::string& path, uint32_t device, uint32_t revision = 0,
                                      uint32_t vendor = kVendor)
    {
        CnaDownloadRequest r{};
        r.KovaTag = 7;
        r.imagePath = path.c_str();
        r.deviceId = device;
        r.vendorId = vendor;
        r.revisionId = revision;
        return r;
    }
};

TEST_F(UfiFiles, HeadersReadAsLaidOutAndShortFilesAreRefused)
{
    UfiSpec s = Gen(2, "2 10.2.370.15", kOrsoloFcoe);
    s.subVendorId = 0x1234;
    std::string p = Write(s);
    UFI_HEADER h{};
    // ASSERT stops the test here, since the field comparisons below mean nothing unless the header
    // was read.
    ASSERT_EQ(ReadUFIHeaderQB2(p.c_str(), &h), 0);
    EXPECT_EQ(h.vendorId, kVendor);
    EXPECT_EQ(h.deviceId, kOrsoloFcoe);
    EXPECT_EQ(h.subVendorId, 0x1234u);
    EXPECT_EQ(h.fileLength, static_cast<uint32_t>(GetFileLength(p.c_str())));

    // The generation 3 reader also gives the ASIC revision and the build string, which the Quillet
    // and Pellan cases below rely on.
    UfiSpec q = Gen(3, "3 11.1.2.3");
    q.asicRevision = 0x11;
    UFI_HEADER_QB3 h3{};
    ASSERT_EQ(ReadUFIHeaderQB3(Write(q).c_str(), &h3), 0);
    EXPECT_EQ(h3.AsicTypeRevision, 0x11);
    EXPECT_EQ(std::string(h3.buidVersionString), "3 11.1.2.3");

    s.corruption = UfiCorruption::TinyFile;
    // Three failures stay apart: 197 for a file that is too short, 199 for one that cannot be
    // opened and 4 for a null path. GetFileLength has no status to give and answers 0 for both a
    // null path and a missing file.
    EXPECT_EQ(ReadUFIHeaderQB2(Write(s).c_str(), &h), 197);
    EXPECT_EQ(ReadUFIHeaderQB2((dir_.dirWithSlash() + "missing.ufi").c_str(), &h), 199);
    EXPECT_EQ(ReadUFIHeaderQB2(nullptr, &h), 4);
    EXPECT_EQ(GetFileLength(nullptr), 0);
    EXPECT_EQ(GetFileLength((dir_.dirWithSlash() + "missing.ufi").c_str()), 0);
}

TEST(UfiBuildString, DecodesGenerationAndVersionText)
{
    struct Case {
        const char* build;
        int status;
        uint8_t generation;
        const char* version;
    } cases[] = {
        {"1.2.3.4", 0, 2, "1.2.3.4"},
        {"2 10.2.370.15", 0, 2, "10.2.370.15"},
        {"3 11.1.2.3", 0, 3, "11.1.2.3"},
        {"4 12.0.193.15", 0, 4, "12.0.193.15"},
        {"5 1.2.3", 1, 0xEE, "untouched"},
        {"", 4, 0xEE, "untouched"},
    };
    for (const auto& c : cases) {
        // Both outputs start with marker values, so the two failing cases also prove that a
        // refused string leaves them unwritten.
        uint8_t generation = 0xEE;
        std::array<char, 24> version{};
        std::snprintf(version.data(), version.size(), "untouched");
        EXPECT_EQ(DecodeRawBuildString(c.build, &generation, version.data()), c.status) << c.build;
        EXPECT_EQ(generation, c.generation) << c.build;
        EXPECT_STREQ(version.data(), c.version) << c.build;
    }
    EXPECT_EQ(DecodeRawBuildString(nullptr, nullptr, nullptr), 4);
}

// A FIFO, a directory or a link to /dev/zero is a file that cannot be opened, found at once, as a
// missing one is.
TEST_F(UfiFiles, NoRegularFileIsAFileThatCannotBeOpened)
{
    // Opening a FIFO for reading can block until a writer appears, and /dev/zero never reaches an
    // end, hence the time limit around the loop.
    Deadline limit(10);
    const std::string missing = dir_.dirWithSlash() + "missing.ufi";
    for (const std::string& p : NoRegularFiles(dir_)) {
        UFI_HEADER header{};
        UFI_FLASH_DIR directory{};
        EXPECT_EQ(ReadUFIHeader(p.c_str(), &header, sizeof header), RM_STATUS_ERROR_READING_RESOURCE) << p;
        EXPECT_EQ(ReadUFIFlashDir(p.c_str(), &directory, 0), RM_STATUS_ERROR_READING_RESOURCE) << p;
        EXPECT_EQ(GetFileLength(p.c_str()), 0) << p;
        // One device id for each of the three checks. The result is compared with that for a
        // missing file, so this test needs no status number of its own.
        for (uint32_t device : {kOrsoloNic, kQuilletFcoe, kPellanFcoe}) {
            EXPECT_EQ(Verify(Request(p, device)), Verify(Request(missing, device))) << p << " " << device;
        }
    }
}

TEST_F(UfiFiles, RawBuildStringStopsAt23Characters)
{
    // The text has 2 + 11 + 1 + 9 = 23 characters, the most that fits the 24-byte array below
    // together with its terminator.
    std::string p = Write(Gen(2, "2 10.2.370.15.aaaaaaaaa"));
    std::array<char, 24> text{};
    ASSERT_EQ(GetRawUFIBuildString(p.c_str(), text.data()), 0);
    EXPECT_STREQ(text.data(), "2 10.2.370.15.aaaaaaaaa");
    EXPECT_EQ(GetRawUFIBuildString(p.c_str(), nullptr), 4);
}

TEST_F(UfiFiles, SizeCheckAgainstFileLength)
{
    // Too long and too short have different statuses, 196 and 197, and a tiny file counts as too
    // short.
    struct Case {
        UfiCorruption corruption;
        int status;
    } cases[] = {
        {UfiCorruption::None, 0},     {UfiCorruption::Long, 196},        {UfiCorruption::Short, 197},
        {UfiCorruption::TinyFile, 197},
    };
    for (const auto& c : cases) {
        UfiSpec s = Gen(2, "2 10.2.370.15");
        s.corruption = c.corruption;
        EXPECT_EQ(VerifyUFIFileSize(Write(s).c_str()), c.status) << static_cast<int>(c.corruption);
    }
    // An empty file and a missing one both give 200 here, although the header reader answers 199
    // for the missing one.
    dir_.write("empty.ufi", "");
    EXPECT_EQ(VerifyUFIFileSize((dir_.dirWithSlash() + "empty.ufi").c_str()), 200);
    EXPECT_EQ(VerifyUFIFileSize((dir_.dirWithSlash() + "missing.ufi").c_str()), 200);
    EXPECT_EQ(VerifyUFIFileSize(nullptr), 4);
}

TEST_F(UfiFiles, FlashDirectoryFoundOnlyOnThe32ByteGrid)
{
    UfiSpec s = Gen(2, "2 10.2.370.15");
    // The first and last of the eight slots are filled, so reading both back covers the two ends
    // of the id table.
    s.dirDeviceIds = {0x1111, 0, 0, 0, 0, 0, 0, kOrsoloFcoe};
    UFI_FLASH_DIR d{};
    ASSERT_EQ(ReadUFIFlashDir(Write(s).c_str(), &d, 0), 0);
    EXPECT_EQ(d.ids[0].deviceId, 0x1111u);
    EXPECT_EQ(d.ids[7].deviceId, kOrsoloFcoe);
    EXPECT_EQ(d.buildNumber, 370u);
    EXPECT_EQ(isUFIFlashDirQB2(&d), 1);
    EXPECT_EQ(isUFIFlashDirQB3(&d), 0);

    // A cookie off the grid counts as no cookie at all, so both give 200. A directory that is cut
    // short gives 1 instead.
    s.corruption = UfiCorruption::MisalignedCookie;
    EXPECT_EQ(ReadUFIFlashDir(Write(s).c_str(), &d, 0), 200);
    s.corruption = UfiCorruption::NoCookie;
    EXPECT_EQ(ReadUFIFlashDir(Write(s).c_str(), &d, 0), 200);
    s.corruption = UfiCorruption::TruncatedDir;
    EXPECT_EQ(ReadUFIFlashDir(Write(s).c_str(), &d, 0), 1);
    EXPECT_EQ(ReadUFIFlashDir((dir_.dirWithSlash() + "missing.ufi").c_str(), &d, 0), 199);
    EXPECT_EQ(ReadUFIFlashDir(nullptr, &d, 0), 4);
}

TEST_F(UfiFiles, OrsoloCheck)
{
    UfiSpec own = Gen(2, "2 10.2.370.15", kOrsoloFcoe);
    std::string p = Write(own);
    EXPECT_EQ(Verify(Request(p, kOrsoloFcoe)), 0);            // header device id
    EXPECT_EQ(Verify(Request(p, kOrsoloFcoe, 0, 0x10DF)), 194); // other vendor
    EXPECT_EQ(Verify(Request(p, kOrsoloNic)), 194);           // no Orsolo id in the directory

    UfiSpec listed = own;
    // Slot 5 holds 0x0700 while the request asks for 0x0702. It passes because the directory needs
    // some Orsolo id, not the same one.
    listed.dirDeviceIds[5] = kOrsoloNic;
    EXPECT_EQ(Verify(Request(Write(listed), 0x0702)), 0);  // any Orsolo id of the directory
    // Once the header id does not match, the directory decides, and its read status comes through
    // unchanged: 200 for the misaligned cookie, 1 for the cut directory, not the general 194.
    listed.corruption = UfiCorruption::MisalignedCookie;
    EXPECT_EQ(Verify(Request(Write(listed), 0x0702)), 200);
    listed.corruption = UfiCorruption::TruncatedDir;
    EXPECT_EQ(Verify(Request(Write(listed), 0x0702)), 1);

    // Device and vendor match in the next three, so only the generation decides. Generation 3 and
    // a build string starting with 5 are refused; a string without a generation digit counts as 2
    // and passes.
    EXPECT_EQ(Verify(Request(Write(Gen(3, "3 11.1.2.3", kOrsoloFcoe)), kOrsoloFcoe)), 194);
    EXPECT_EQ(Verify(Request(Write(Gen(2, "5 1.1.1", kOrsoloFcoe)), kOrsoloFcoe)), 194);
    EXPECT_EQ(Verify(Request(Write(Gen(2, "1.1.1", kOrsoloFcoe)), kOrsoloFcoe)), 0);
    UfiSpec longer = own;
    longer.corruption = UfiCorruption::Long;
    EXPECT_EQ(Verify(Request(Write(longer), kOrsoloFcoe)), 196);
    EXPECT_EQ(VerifyCNAImage(nullptr), 4);
}

TEST_F(UfiFiles, QuilletRevisionClasses)
{
    // Below revision 0x10 the file's ASIC byte is not compared: 0x00 and 0x30 both pass. Revision
    // 0x10 takes 0x10 and 0x11 but not 0x0F. Revision 0x11 takes 0x11 but not 0x10, and 0x20 also
    // takes 0x11 while refusing 0x20.
    struct Case {
        uint32_t revision;
        uint8_t asic;
        int status;
    } cases[] = {
        {0x0F, 0x00, 0},   {0x00, 0x30, 0},   {0x10, 0x10, 0}, {0x10, 0x11, 0},
        {0x10, 0x0F, 194}, {0x11, 0x11, 0},   {0x11, 0x10, 194}, {0x20, 0x11, 0},
        {0x20, 0x20, 194},
    };
    for (const auto& c : cases) {
        UfiSpec s = Gen(3, "3 11.1.2.3", kQuilletFcoe);
        s.asicRevision = c.asic;
        EXPECT_EQ(Verify(Request(Write(s), kQuilletFcoe, c.revision)), c.status)
            << "revision " << c.revision << " asic " << int(c.asic);
    }
    // Quillet and Pellan compare neither vendor nor device id.
    EXPECT_EQ(Verify(Request(Write(Gen(3, "3 11.1.2.3", 0x1234)), kQuilletFcoe, 1, 0x10DF)), 0);
    // Revision 1 is in the class that ignores the ASIC byte, so this refusal comes from the
    // generation alone.
    EXPECT_EQ(Verify(Request(Write(Gen(4, "4 12.0.1.1")), kQuilletFcoe, 1)), 194);
    UfiSpec shorter = Gen(3, "3 11.1.2.3");
    shorter.corruption = UfiCorruption::Short;
    EXPECT_EQ(Verify(Request(Write(shorter), kQuilletFcoe, 1)), 197);
}

TEST_F(UfiFiles, PellanTakesFilesUpToTheirRevision)
{
    // The request below has revision 2. Files marked 2 or 3 pass and one marked 1 is refused, so
    // the file's revision must not be lower than the adapter's.
    struct Case {
        uint8_t asic;
        int status;
    } cases[] = {{2, 0}, {3, 0}, {1, 194}};
    for (const auto& c : cases) {
        UfiSpec s = Gen(4, "4 12.0.193.15", kPellanFcoe);
        s.asicRevision = c.asic;
        EXPECT_EQ(Verify(Request(Write(s), kPellanFcoe, 2)), c.status) << int(c.asic);
    }
    // No file revision is below 0, so asking with revision 0 leaves the generation as the reason
    // for the 194.
    EXPECT_EQ(Verify(Request(Write(Gen(3, "3 11.1.2.3")), kPellanFcoe, 0)), 194);
    UfiSpec tiny = Gen(4, "4 12.0.193.15");
    tiny.corruption = UfiCorruption::TinyFile;
    EXPECT_EQ(Verify(Request(Write(tiny), kPellanFcoe, 0)), 197);
}

TEST(CnaStatusMaps, LibraryCodesAndCommandErrors)
{
    // Each row follows one code through both maps: library code 40 becomes status 244, which
    // becomes command error 31. The codes 1 and 999 have no entry of their own and end at 114 and
    // 141.
    struct Case {
        int kova;
        int status;
        uint32_t command;
    } cases[] = {
        {0, 0, 0},       {39, 200, 4},    {40, 244, 31},   {55, 247, 80},   {162, 194, 70},
        {173, 64, 31},   {235, 2, 71},    {318, 169, 87},  {336, 203, 90},  {337, 209, 89},
        {1, 114, 141},   {999, 114, 141},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MapUpgradeFlashCode(c.kova), c.status) << c.kova;
        // The second map is fed the expected status, not the first map's answer, so a fault in one
        // does not show up as a fault in the other.
        EXPECT_EQ(MapCnaStatusToCommandError(c.status), c.command) << c.kova;
    }
    // These statuses from the file checks have no command error of their own and share 141, unlike
    // 194 and 200 in the table above.
    for (int s : {1, 4, 196, 197, 199}) {
        EXPECT_EQ(MapCnaStatusToCommandError(s), 141u) << s;
    }
}

} // namespace
