// Image records: the ".ufi", ".grp", ".all" and PRG readers, the image list and its order, the
// version encodings and the update tests, and the Fibre Channel type codes and image-id tables.
#include "GrellanTestSupport.h"

#include "CLUImage.h"
#include "GetCNAFirmwareVersion.h"
#include "GetKXFirmwareVersion.h"
#include "ImageGen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

using namespace grellantest;

namespace {

// The name is appended straight to dir.slash(), so that text has to end in a separator. The write
// is checked with EXPECT_TRUE because gtest's ASSERT macros return without a value and can't be
// used in a function that returns a string; after a failed write the caller still gets the path
// and goes on.
std::string writeUfi(const TempDir& dir, const std::string& name, int generation, const std::string& build,
                     uint8_t asicRevision = 0,
                     simimages::UfiCorruption corruption = simimages::UfiCorruption::None) {
    simimages::UfiSpec spec;
    spec.generation = generation;
    spec.buildString = build;
    spec.asicRevision = asicRevision;
    spec.corruption = corruption;
    std::string path = dir.slash() + name;
    EXPECT_TRUE(simimages::WriteFile(path, simimages::MakeUfi(spec)));
    return path;
}

// Only the type and the four version numbers are set. decodedVersion stays empty, so a record made
// here suits functions that compare the numbers, not those that read the text.
CLUImage fourPart(uint32_t type, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    CLUImage img{};
    img.imageType = type;
    img.CNAMajorVer = a;
    img.CNAMinorVer = b;
    img.CNAReleaseVer = c;
    img.CNABuildVer = d;
    return img;
}

// The text goes in exactly as given and is cut to the field if too long. No padding is done here,
// so a test that needs the sortable form has to call padVersionString on the record itself.
CLUImage fcVersion(const char* decoded) {
    CLUImage img{};
    img.imageType = FC_IMAGE;
    img.extType = ALLext;
    std::snprintf(img.decodedVersion, sizeof img.decodedVersion, "%s", decoded);
    return img;
}

TEST(GrellanUfiReader, BuildStringsAndRevisions) {
    TempDir dir;
    struct Case {
        int generation;
        const char* build;
        uint8_t asic;
        int status;
        uint32_t imageType;
        const char* version;
        uint8_t isQBR;
    };
    const Case cases[] = {
        {3, "3 10.2.370.19", 16, 0, 3, "10.2.370.19", 1},
        {3, "3 10.2.370.19", 17, 0, 3, "10.2.370.19", 1},
        {3, "3 10.2.370.19", 0, 0, 3, "10.2.370.19", 0},
        {3, "3 10.2.370.19", 5, 0, 3, "10.2.370.19", 1},
        {4, "4 11.1.38.62", 15, 0, 4, "11.1.38.62", 1},
        {4, "4 11.1.38.62", 16, 0, 4, "11.1.38.62", 1},
        {2, "2 4.1.455.2", 0, 0, 2, "4.1.455.2", 0},
        {2, "1 4.0.360.15", 0, 0, 2, "4.0.360.15", 0},
        {2, "2.102.517.7", 0, 0, 2, "2.102.517.7", 0},  // no blank: the whole string is the version
        {2, "5 1.0.0.0", 0, 1, 0, "0.0.0.0", 0},
        {2, "", 0, 4, 0, "0.0.0.0", 0},
    };
    for (const Case& c : cases) {
        std::string path = writeUfi(dir, "a.ufi", c.generation, c.build, c.asic);
        CLUImage img{};
        EXPECT_EQ(getUFIBuildVersion(path.c_str(), &img), c.status) << c.build;
        EXPECT_EQ(img.imageType, c.imageType) << c.build;
        EXPECT_STREQ(img.decodedVersion, c.version) << c.build;
        EXPECT_EQ(img.isQBR, c.isQBR) << c.build << " " << int(c.asic);
        if (c.generation > 2 && c.status == 0) {
            EXPECT_EQ(img.asicRevisionId, c.asic);
        }
    }
    // One record serves all the failing calls below, each with its own status: 199 for a file that
    // isn't there, 197 for one that is too short and 4 for a null path.
    CLUImage img{};
    EXPECT_EQ(getUFIBuildVersion((dir.slash() + "missing.ufi").c_str(), &img), 199);
    std::string tiny = writeUfi(dir, "tiny.ufi", 2, "2 1.0.0.0", 0, simimages::UfiCorruption::TinyFile);
    EXPECT_EQ(getUFIBuildVersion(tiny.c_str(), &img), 197);
    EXPECT_STREQ(img.decodedVersion, "0.0.0.0");
    // A third-generation build string in a file too short for the newer header.
    writeFile(dir.path() / "short.ufi", std::string(72, '\0') + "3 10.2.370.19" + std::string(11, '\0'));
    // The file is 72 + 13 + 11 = 96 bytes, which just covers the 24-byte build string field at
    // offset 72. The text itself could be read, yet the leading 3 calls for a longer header, so
    // the result is 197 and not a version.
    EXPECT_EQ(getUFIBuildVersion((dir.slash() + "short.ufi").c_str(), &img), 197);
    EXPECT_EQ(getUFIBuildVersion(nullptr, &img), 4);
}

TEST(GrellanUfiReader, BuildStringIsCutAtTwentyThreeCharacters) {
    TempDir dir;
    std::string raw(96, '\0');
    // The text is exactly 24 characters and fills bytes 72 to 95, up to the end of the file. The
    // reader has to stop by count, as no zero byte follows.
    std::memcpy(&raw[72], "2 1234567890123456789012", 24);  // no terminator inside the field
    writeFile(dir.path() / "full.ufi", raw);
    // 24 bytes hold 23 characters and the terminator, which is why the last "2" of the field is
    // missing from the expected text. The ASSERT on the status keeps the comparison from reading
    // an unset buffer.
    char text[24];
    ASSERT_EQ(GetRawUFIBuildString((dir.slash() + "full.ufi").c_str(), text), 0);
    EXPECT_STREQ(text, "2 123456789012345678901");
}

TEST(GrellanImageList, AcceptsUfiNamesAndSortsByGenerationThenVersion) {
    TempDir root;
    std::string fw = root.slash() + "firmware/";
    std::filesystem::create_directory(fw);
    // A failed ASSERT_TRUE in here leaves only the lambda, not the test, so later lines still run
    // with that image missing.
    auto put = [&fw](const std::string& name, int gen, const std::string& build) {
        simimages::UfiSpec spec;
        spec.generation = gen;
        spec.buildString = build;
        ASSERT_TRUE(simimages::WriteFile(fw + name, simimages::MakeUfi(spec)));
    };
    put("a.ufi", 3, "3 10.2.370.19");
    put("b.UFI", 3, "3 10.6.100.1");
    put("x.ufi.bak", 2, "2 11.0.1.2");
    put("x$(touch P).ufi", 4, "4 1.0.0.1");
    put("name with blanks.ufi", 4, "4 1.0.0.2");
    put(std::string(59, 'n') + ".ufi", 2, "2 1.0.0.0");  // 63 characters
    put(std::string(60, 'n') + ".ufi", 2, "2 9.0.0.0");  // 64 characters: skipped
    writeFile(fw + "notes.txt", "text");
    writeFile(fw + "broken.ufi", "short");

    int status = -1;
    // The unreadable "broken.ufi" and the skipped long name don't turn the status into an error:
    // it is 0 as long as the listing itself worked and gave images.
    CLUImageList list = makeFileNameList(fw.c_str(), &status, kPurposeFirmware);
    EXPECT_EQ(status, 0);
    std::vector<std::string> order;
    for (const CLUImage& img : list) {
        order.push_back(img.decodedVersion);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"1.0.0.2", "1.0.0.1", "10.6.100.1", "10.2.370.19", "11.0.1.2",
                                               "1.0.0.0"}));
    std::set<std::string> names;
    for (const CLUImage& img : list) {
        names.insert(img.filename);
        EXPECT_STREQ(img.sortedVersion, "N/A");
        EXPECT_EQ(img.extType, UFIext);
    }
    EXPECT_TRUE(names.count("x$(touch P).ufi"));
    EXPECT_TRUE(names.count("name with blanks.ufi"));
    EXPECT_TRUE(names.count(std::string(59, 'n') + ".uf"));  // kept to 62 characters
    // The name holds a shell command that would create a file "P" if it were ever expanded by a
    // shell. Both the image directory and the working directory are looked at, since either could
    // be where such a command ran.
    EXPECT_FALSE(std::filesystem::exists(fw + "P"));
    EXPECT_FALSE(std::filesystem::exists("P"));
    const CLUImage* qb3 = getFirstCNAMatch(QB3_IMAGE, list);
    ASSERT_NE(qb3, nullptr);
    EXPECT_STREQ(qb3->filename, "b.UFI");
    EXPECT_EQ(qb3->CNAMajorVer, 10u);
    EXPECT_EQ(qb3->CNAReleaseVer, 100u);

    // A directory without images, one that does not exist, and paths that are refused.
    std::string empty = root.slash() + "empty/";
    // An empty list alone doesn't tell why: the status is 1 when the directory exists but holds
    // nothing for the purpose, 6 when it can't be found, and 0 when the path itself is refused.
    // Callers therefore have to look at the list as well as at the status.
    std::filesystem::create_directory(empty);
    EXPECT_TRUE(makeFileNameList(empty.c_str(), &status, kPurposeFirmware).empty());
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(makeFileNameList((root.slash() + "none/").c_str(), &status, kPurposeFirmware).empty());
    EXPECT_EQ(status, 6);
    EXPECT_TRUE(makeFileNameList(fw.c_str(), &status, kPurposeBootCode).empty());
    EXPECT_EQ(status, 1);
    // The path must end in a slash. The status was 1 from the call before, so the 0 seen here was
    // written by this call although nothing was listed.
    std::string noSlash = fw.substr(0, fw.size() - 1);
    EXPECT_TRUE(makeFileNameList(noSlash.c_str(), &status, kPurposeFirmware).empty());
    EXPECT_EQ(status, 0);
    // The slashes at both ends count too: 1 + 253 + 1 = 255 characters, one more than is accepted.
    std::string longPath = "/" + std::string(253, 'd') + "/";
    EXPECT_TRUE(makeFileNameList(longPath.c_str(), &status, kPurposeFirmware).empty());
    EXPECT_EQ(status, 0);
    longPath = "/" + std::string(252, 'd') + "/";  // 254 characters: accepted, then not found
    makeFileNameList(longPath.c_str(), &status, kPurposeFirmware);
    EXPECT_EQ(status, 6);
}

TEST(GrellanImageList, EqualVersionsKeepTheOrderTheyWereAdded) {
    CLUImageList list;
    CLUImage first = fourPart(QB3_IMAGE, 10, 2, 370, 19);
    std::snprintf(first.filename, sizeof first.filename, "first");
    // A copy differs from the first record in its file name alone, so the two tie on everything
    // that ranks them and only the order of adding can separate them.
    CLUImage second = first;
    std::snprintf(second.filename, sizeof second.filename, "second");
    CLUImage other{};  // a record of no known type stays at the end
    std::snprintf(other.filename, sizeof other.filename, "other");
    addFileNameToList(other, list);
    addFileNameToList(first, list);
    addFileNameToList(second, list);
    CLUImage fc = fcVersion("PD290A0");
    // The padding is done before the record is added, because its place in the list is chosen at
    // that moment.
    padVersionString(&fc);
    addFileNameToList(fc, list);
    std::vector<std::string> names;
    for (const CLUImage& img : list) {
        names.push_back(img.filename);
    }
    // The empty name is the Fibre Channel record, which fcVersion leaves without a file name. It
    // was added last but lands ahead of both generation-3 records, while "first" stays before
    // "second".
    EXPECT_EQ(names, (std::vector<std::string>{"other", "", "first", "second"}));
    EXPECT_STREQ(getFirstCNAMatch(QB3_IMAGE, list)->filename, "first");
}

TEST(GrellanVersions, FourPartEncoding) {
    struct Case {
        const char* text;
        int status;
        uint32_t parts[4];
    };
    // A leading 3 is stored as 2. Empty parts are passed over, so "1..2.3.4" still gives 1, 2, 3,
    // 4; a fifth part is ignored, and letters count as 0 without an error. Fewer than four parts
    // give status 4, but the ones found are stored and the rest set to 0, as "10.2.370" shows.
    const Case cases[] = {
        {"10.2.370.19", 0, {10, 2, 370, 19}},
        {"3.0.1.2", 0, {2, 0, 1, 2}},
        {"2.0.1.2", 0, {2, 0, 1, 2}},
        {"10.2.370", 4, {10, 2, 370, 0}},
        {"1..2.3.4", 0, {1, 2, 3, 4}},
        {"1.2.3.4.5", 0, {1, 2, 3, 4}},
        {"a.b.c.d", 0, {0, 0, 0, 0}},
        {"", 4, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Starting from 9s makes a 0 in the result prove that the function wrote it.
        uint32_t p[4] = {9, 9, 9, 9};
        EXPECT_EQ(encodeCNAVersion(&p[0], &p[1], &p[2], &p[3], 64, c.text), c.status) << c.text;
        // For an empty text only the status is checked; nothing here promises what the four
        // numbers hold afterwards.
        if (c.text[0] != '\0') {
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(p[i], c.parts[i]) << c.text << " part " << i;
            }
        }
    }
    // 3.x.y.z and 2.x.y.z are the same version.
    CLUImage a = fourPart(QB3_IMAGE, 0, 0, 0, 0);
    CLUImage b = a;
    encodeCNAVersion(&a.CNAMajorVer, &a.CNAMinorVer, &a.CNAReleaseVer, &a.CNABuildVer, 64, "3.0.1.2");
    encodeCNAVersion(&b.CNAMajorVer, &b.CNAMinorVer, &b.CNAReleaseVer, &b.CNABuildVer, 64, "2.0.1.2");
    // Had the leading 3 been kept, a would be greater than b and the answer 1.
    EXPECT_EQ(isGreaterCNAVersion(&a, &b), 0);
}

TEST(GrellanVersions, SortableFibreChannelVersions) {
    struct Case {
        const char* text;
        const char* sorted;
    };
    // The padding goes between the first six characters and the number, up to 13 characters in
    // all: "PD280A" and "12" become "PD280A" and "0000012". A shorter text such as "PD2" is filled
    // with zeros at its end. Longer texts aren't padded but are cut after 14 characters, which
    // leaves "PD280A00000045" whole and shortens the 18-character one to the same text.
    const Case cases[] = {
        {"PD280A4", "PD280A0000004"},
        {"PD280A12", "PD280A0000012"},
        {"PD2", "PD20000000000"},
        {"PD280A0000004", "PD280A0000004"},
        {"PD280A00000045", "PD280A00000045"},
        {"PD280A000000456789", "PD280A00000045"},
    };
    for (const Case& c : cases) {
        char out[16];
        ASSERT_EQ(padKxFwVersionString(out, c.text), 0);
        EXPECT_STREQ(out, c.sorted) << c.text;
    }
    char out[16];
    EXPECT_EQ(padKxFwVersionString(out, ""), 4);
    // Both arguments are already padded to the same width, so that comparing from left to right
    // agrees with comparing the numbers. The test is for strictly greater: equal versions give 0.
    EXPECT_EQ(isGreaterFCVersion("PD280A0000005", "PD280A0000004"), 1);
    EXPECT_EQ(isGreaterFCVersion("PD280A0000004", "PD280A0000005"), 0);
    EXPECT_EQ(isGreaterFCVersion("PD280A0000004", "PD280A0000004"), 0);
}

TEST(GrellanVersions, UpdateTests) {
    struct Case {
        const char* installed;
        const char* image;
        int flag;
        int result;
    };
    // With flag 0 only a newer image counts, with 1 an equal one does too, and 2 is needed before
    // "PDNONE" gives way to an image. The letter before the count isn't ranked by the alphabet: X
    // beats A but loses to B, and X and N tie. The count is compared as a number, so A10 is newer
    // than A9. Neither text is padded beforehand.
    const Case fc[] = {
        {"PD280A4", "PD280A5", 0, 1},
        {"PD280A4", "PD280X4", 0, 1},
        {"PD280X4", "PD280N4", 0, 0},
        {"PD280N4", "PD280X4", 0, 0},
        {"PD280B4", "PD280X4", 0, 0},
        {"PD280X4", "PD280B4", 0, 1},
        {"PD280A4", "PD280A4", 0, 0},
        {"PD280A4", "PD280A4", 1, 1},
        {"PD280A4", "PD281A4", 0, 1},
        {"PD290A4", "PD281A4", 0, 0},
        {"PD280A4", "PD380A4", 0, 1},
        {"PD280A9", "PD280A10", 0, 1},
        {"PDNONE", "PD280A4", 0, 0},
        {"PDNONE", "PD280A4", 2, 1},
        {"PDN/A", "PD280A4", 1, 1},
        {"P", "PD280A4", 0, 1},  // short texts are read only to their end
        {"PD2", "P", 0, 0},
    };
    for (const Case& c : fc) {
        CLUImage installed = fcVersion(c.installed);
        CLUImage image = fcVersion(c.image);
        EXPECT_EQ(isUpdateNeededFC(&installed, &image, c.flag), c.result) << c.installed << " " << c.image;
    }
    CLUImage cur = fourPart(QB3_IMAGE, 10, 2, 370, 19);
    CLUImage same = cur;
    CLUImage newer = fourPart(QB3_IMAGE, 10, 6, 100, 1);
    CLUImage nextGen = fourPart(QB4_IMAGE, 1, 0, 0, 0);
    EXPECT_EQ(isUpdateNeededCNA(&cur, &same, 1), 1);
    EXPECT_EQ(isUpdateNeededCNA(&cur, &same, 0), 0);
    EXPECT_EQ(isUpdateNeededCNA(&cur, &same, 2), 0);
    EXPECT_EQ(isUpdateNeededCNA(&cur, &newer, 0), 1);
    EXPECT_EQ(isUpdateNeededCNA(&newer, &cur, 1), 0);
    EXPECT_EQ(isUpdateNeededCNA(&cur, &nextGen, 0), 1);
    CLUImage fcImg = fcVersion("PD280A4");
    // 4 means that a record is of the wrong kind for the function. A caller that merely tests for
    // nonzero would take it for a yes, so the result has to be compared with 1.
    EXPECT_EQ(isUpdateNeededCNA(&fcImg, &fcImg, 0), 4);
    EXPECT_EQ(isUpdateNeededFC(&cur, &fcImg, 0), 4);
}

TEST(GrellanVersions, InstalledFibreChannelTextDecoding) {
    struct Case {
        const char* text;
        uint32_t version, revision, fix, dist, count;
    };
    // Each character after "PD" goes to its own field, the dot aside: "PD2.82A4" is version 2,
    // revision 8, fix level 2, A as 1 and count 4. B becomes 2, X becomes 3 and the unlisted Z
    // becomes 0. Only one digit of the count is read, so X17 gives 1, and the fix level 5 comes
    // out as 1.
    const Case cases[] = {
        {"PD2.82A4", 2, 8, 2, 1, 4},
        {"PD2.82B4", 2, 8, 2, 2, 4},
        {"PD2.82Z4", 2, 8, 2, 0, 4},
        {"PD2.85A4", 2, 8, 1, 1, 4},
        {"PD2.82X17", 2, 8, 2, 3, 1},
        {"PD", 0, 0, 0, 0, 0},
        {"PD2.", 2, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CLUImage img{};
        // The status is 0 even for "PD" and "PD2.", where the fields that the text doesn't reach
        // stay 0. Success therefore doesn't mean that a whole version was present.
        ASSERT_EQ(decodeRawFCBuildString(&img, c.text), 0);
        EXPECT_EQ(img.encoded_rev.version, c.version) << c.text;
        EXPECT_EQ(img.encoded_rev.revision, c.revision) << c.text;
        EXPECT_EQ(img.encoded_rev.fixlevel, c.fix) << c.text;
        EXPECT_EQ(img.encoded_rev.dist_type, c.dist) << c.text;
        EXPECT_EQ(img.encoded_rev.dist_cnt, c.count) << c.text;
    }
    EXPECT_EQ(decodeRawFCBuildString(nullptr, "PD"), 1);
}

TEST(GrellanVersions, Gates) {
    EXPECT_EQ(isSupportedQB2FirmwareVersion(4, 0, 360, 15), 1);
    EXPECT_EQ(isSupportedQB2FirmwareVersion(4, 0, 360, 14), 0);
    EXPECT_EQ(isSupportedQB2FirmwareVersion(4, 1, 0, 0), 1);
    EXPECT_EQ(isSupportedQB2FirmwareVersion(3, 99, 999, 999), 0);
    EXPECT_EQ(requiresInterimTorvikDownload(1, 1, 21, 4), 0);
    EXPECT_EQ(requiresInterimTorvikDownload(1, 1, 21, 5), 1);
    EXPECT_EQ(requiresInterimTorvikDownload(1, 1, 20, 999), 0);
    EXPECT_EQ(requiresInterimTorvikDownload(2, 0, 0, 0), 1);
    EXPECT_EQ(isTorvikMissingObjsFWVersion(1, 1, 21, 4), 1);
    EXPECT_EQ(isTorvikInterimFWVersion(1, 1, 21, 300), 1);
    // The third number decides: 222 is refused even with build 14, while 223 is accepted from
    // build 0.
    EXPECT_EQ(isSupportedNimborFw(10, 2, 222, 14), 0);
    EXPECT_EQ(isSupportedNimborFw(10, 2, 223, 0), 1);
}

TEST(GrellanImageMatches, RevisionAndPrefixLookups) {
    CLUImageList list;
    // Records are pushed directly instead of through addFileNameToList, so the lookups see them in
    // exactly the order written here. The list's size serves as the build number, which gives each
    // record a different version.
    auto add = [&list](uint32_t type, uint8_t qbr, uint32_t rev, const char* name) {
        CLUImage img = fourPart(type, 10, 0, 0, static_cast<uint32_t>(list.size()));
        img.isQBR = qbr;
        img.asicRevisionId = rev;
        std::snprintf(img.filename, sizeof img.filename, "%s", name);
        list.push_back(img);
    };
    add(QB3_IMAGE, 0, 0, "plain");
    add(QB3_IMAGE, 1, 17, "p2");
    add(QB3_IMAGE, 1, 16, "r");
    add(QB4_IMAGE, 1, 20, "qb4");
    CLUImage adapter = fourPart(QB3_IMAGE, 0, 0, 0, 0);
    adapter.isQBR = 1;
    adapter.asicRevisionId = 16;
    // An image fits when its revision is at least the adapter's, not only when the two are equal.
    // For revision 16 the search passes "plain", whose isQBR is 0, and stops at "p2" with 17,
    // before reaching the exact match "r". An adapter revision of 0 finds nothing.
    EXPECT_STREQ(getFirstQBRMatch(&adapter, list)->filename, "p2");
    adapter.asicRevisionId = 17;
    EXPECT_STREQ(getFirstQBRMatch(&adapter, list)->filename, "p2");
    adapter.asicRevisionId = 0;
    EXPECT_EQ(getFirstQBRMatch(&adapter, list), nullptr);
    CLUImage qb4 = fourPart(QB4_IMAGE, 0, 0, 0, 0);
    qb4.asicRevisionId = 16;
    // The same rule holds for generation 4: the image's 20 covers an adapter at 16 but not one at
    // 21.
    EXPECT_STREQ(getFirstQB4Match(&qb4, list)->filename, "qb4");
    qb4.asicRevisionId = 21;
    EXPECT_EQ(getFirstQB4Match(&qb4, list), nullptr);

    CLUImageList fcList = {fcVersion("PD290A0"), fcVersion("PU510A2")};
    // With a last argument of 0 the two-letter code has to match; a single "P" finds a record only
    // when that argument is 1, and then it is the first in the list.
    EXPECT_STREQ(getFirstMatch("PU", fcList, 0)->decodedVersion, "PU510A2");
    EXPECT_STREQ(getFirstMatch("P", fcList, 1)->decodedVersion, "PD290A0");
    EXPECT_EQ(getFirstMatch("P", fcList, 0), nullptr);
}

TEST(GrellanTypeCodes, AdapterTable) {
    struct Case {
        uint32_t device, vendor, sub, subVendor, multi;
        int status;
        std::string code;
    };
    // Braces around a single char build a one-character string through the initializer list;
    // std::string has no constructor that takes just a char. The expected codes come from
    // familyLetter, so the table below holds whichever letter a family has.
    const std::string P{familyLetter(15)};
    const std::string T{familyLetter(28)};
    const std::string M{familyLetter(12)};
    // Success can come with an empty code, as for the first two devices. One device can also have
    // several codes: for 0xF100 the subsystem ids decide between D, F and H, and for 0xFE00 the
    // multi value chooses F over D. An unknown device gives 1 and a zero vendor 4, and both leave
    // the caller's buffer as it was.
    const Case cases[] = {
        {0x0714, 0x10DF, 0xE70E, 0x10DF, 0, 0, ""},
        {0xE300, 0x10DF, 0xE300, 0x10DF, 0, 0, ""},
        {0xF100, 0x10DF, 0xF100, 0x10DF, 0, 0, P + "D"},
        {0xF100, 0x10DF, 0xF124, 0x10DF, 0, 0, P + "F"},
        {0xF100, 0x10DF, 0x338F, 0x103C, 0, 0, P + "H"},
        {0xFE00, 0x10DF, 0xFE00, 0x10DF, 1, 0, T + "F"},
        {0xFE00, 0x10DF, 0xFE00, 0x10DF, 0, 0, T + "D"},
        {0xF980, 0x10DF, 0xF980, 0x10DF, 0, 0, M + "D"},
        {0x1234, 0x10DF, 0x1234, 0x10DF, 0, 1, "keep"},
        {0xF100, 0, 0xF100, 0x10DF, 0, 4, "keep"},
    };
    for (const Case& c : cases) {
        char code[8] = "keep";
        EXPECT_EQ(getLegacyFwType(code, sizeof code, c.device, c.vendor, c.sub, c.subVendor, c.multi), c.status)
            << std::hex << c.device;
        EXPECT_EQ(std::string(code), c.code) << std::hex << c.device;
    }
    char small[8] = "keep";
    // A stated size of 7 is refused although the code would need only three bytes; the calls above
    // pass 8.
    EXPECT_EQ(getLegacyFwType(small, 7, 0xF100, 0x10DF, 0xF100, 0x10DF, 0), 4);
    // Every family has its own letter, and none is the placeholder 'X'.
    std::set<char> letters;
    for (int family : {0, 3, 4, 5, 6, 8, 9, 11, 12, 14, 15, 16, 18, 22, 24, 26, 28, 30}) {
        char l = familyLetter(family);
        EXPECT_TRUE(l >= 'A' && l <= 'Z' && l != 'X') << family;
        letters.insert(l);
    }
    // The set drops repeats, so 18 entries for the 18 families listed prove that no two share a
    // letter. A family without one, such as 1, gives a null character.
    EXPECT_EQ(letters.size(), 18u);
    EXPECT_EQ(familyLetter(1), '\0');

    struct encoded_rev rev {};
    rev.version = 2;
    rev.revision = 8;
    rev.fixlevel = 0;
    rev.dist_type = 1;
    rev.dist_cnt = 4;
    char text[16];
    getEncodedRev(rev, text, sizeof text);
    // The parts are written one after another: 2, 8, 0, then A for dist_type 1, then the count 4.
    // The two-letter code isn't part of this text.
    EXPECT_STREQ(text, "280A4");
}

// The braces make a string of exactly two characters. The family must have a letter: for an
// unknown one the string would begin with a null character and match no code read from a C string.
std::string code(int family, char kind) {
    return {familyLetter(family), kind};
}

TEST(GrellanGrpReader, VersionsGenerationsAndRefusals) {
    TempDir dir;
    struct Case {
        const char* name;
        bool g6;
        const char* version;
        simimages::GrpCorruption corruption;
        int status;
        uint32_t imageType;
        const char* decoded;
    };
    using G = simimages::GrpCorruption;
    const Case cases[] = {
        {"fw.grp", false, "12.0.193.15", G::None, 0, GRP_IMAGE, "12.0.193.15"},
        {"fw.GRP", true, "14.2.1.0", G::None, 0, GRP_G6_IMAGE, "14.2.1.0"},
        {"trail.grp", false, "1.2.3.4 build 77", G::None, 0, GRP_IMAGE, "1.2.3.4"},
        {"x.bin", false, "12.0.193.15", G::None, 194, 0, "0.0.0.0"},  // refused by its name
        {"short.grp", false, "12.0.193.15", G::Short, 197, 0, "0.0.0.0"},
        {"magic.grp", false, "12.0.193.15", G::BadMagic, 1, 0, "0.0.0.0"},
        {"sig.grp", true, "12.0.193.15", G::BadSignature, 1, 0, "0.0.0.0"},
    };
    for (const Case& c : cases) {
        simimages::GrpSpec spec;
        spec.sixthGeneration = c.g6;
        spec.version = c.version;
        spec.corruption = c.corruption;
        std::string path = dir.slash() + c.name;
        ASSERT_TRUE(simimages::WriteFile(path, simimages::MakeGrp(spec)));
        CLUImage img{};
        EXPECT_EQ(getGRPBuildVersion(path.c_str(), &img), c.status) << c.name;
        EXPECT_EQ(img.imageType, c.imageType) << c.name;
        EXPECT_STREQ(img.decodedVersion, c.decoded) << c.name;
    }
    CLUImage img{};
    EXPECT_EQ(getGRPBuildVersion((dir.slash() + "missing.grp").c_str(), &img), 199);
    EXPECT_EQ(getGRPBuildVersion(nullptr, &img), 4);

    // A version text that fills the whole field has no end: not decodable.
    _GRP_HEADER header{};
    std::memset(header.version, '1', sizeof header.version);
    // The buffer starts with "x" so that the empty text after the failure shows that the function
    // cleared it.
    char out[64] = "x";
    EXPECT_EQ(GetTorvikBuildString(out, &header), 1);
    EXPECT_STREQ(out, "");
    // With a terminator at index 127 the version is 127 characters long and counts as decodable,
    // although just 63 of them are kept.
    header.version[127] = '\0';
    EXPECT_EQ(GetTorvikBuildString(out, &header), 0);
    EXPECT_EQ(std::strlen(out), 63u);  // cut at the record's field
}

TEST(GrellanImageIdTables, OverlayAndBootIds) {
    struct Case {
        int table;  // 2 SLI-2 overlay, 3 SLI-3 overlay, 0 boot
        uint32_t id;
        int status;
        std::string code;
    };
    // The same id can mean different things in the two overlay tables: 41 is family 5 in SLI-2 and
    // family 15 in SLI-3. An empty code isn't always an error, since id 18 gives one with status
    // 0. An unknown id gives status 1 and, unlike getLegacyFwType, empties the buffer, so "keep"
    // never survives.
    const Case cases[] = {
        {2, 41, 0, code(5, 'F')},   {3, 41, 0, code(15, 'D')},  {2, 235, 0, code(28, 'J')},
        {3, 235, 0, code(28, 'D')}, {2, 18, 0, ""},             {3, 114, 0, code(0, 'D')},
        {2, 241, 0, code(30, 'F')}, {2, 17, 1, ""},             {3, 242, 1, ""},
        {2, 42, 1, ""},             {0, 47, 0, code(5, 'U')},   {0, 39, 1, ""},
        {0, 38, 0, code(4, 'P')},   {0, 25, 0, code(3, 'B')},   {0, 26, 0, code(3, 'O')},
        {0, 28, 1, ""},             {0, 24, 1, ""},             {0, 247, 0, code(30, 'U')},
        {0, 57, 1, ""},             {0, 125, 0, code(15, 'E')}, {0, 8, 1, ""},
    };
    for (const Case& c : cases) {
        char out[8] = "keep";
        int st = c.table == 2 ? getSLI_2_ImageType(c.id, out) : c.table == 3 ? getSLI_3_ImageType(c.id, out)
                                                                           : getBootCodeType(c.id, out);
        EXPECT_EQ(st, c.status) << c.table << " " << c.id;
        EXPECT_EQ(std::string(out), c.code) << c.table << " " << c.id;
    }
}

TEST(GrellanAllReader, LastFirmwareImageGivesTheVersion) {
    TempDir dir;
    using simimages::AifSpec;
    using simimages::AllCorruption;
    auto image = [](uint32_t kind, uint8_t type, uint8_t id, uint8_t ver, uint8_t rev) {
        AifSpec a;
        a.kind = kind;
        a.type = type;
        a.id = id;
        a.ver = ver;
        a.rev = rev;
        a.roSize = 256;
        return a;
    };
    const AifSpec awc = image(simimages::kAifAwc, 2, 0x10, 0x11, 0);
    const AifSpec dwc7 = image(simimages::kAifDwc, 7, 41, 0x28, 0x14);    // 2.8.0 A4
    // The version byte 0x31 splits into 3 and 1. The revision byte 0xA3 is 10 10 0011 in binary:
    // fix level 2, dist_type 2, which is B, and count 3. In the same way 0x14 is 00 01 0100,
    // giving 0, A and 4.
    const AifSpec dwc11 = image(simimages::kAifDwc, 11, 41, 0x31, 0xA3);  // 3.1.2 B3
    const AifSpec bwc = image(simimages::kAifBwc, 3, 0x7D, 0x12, 0);
    const AifSpec fwc = image(simimages::kAifFwc, 9, 0x20, 0x10, 0);
    struct Case {
        const char* name;
        std::vector<AifSpec> images;
        AllCorruption corruption;
        int status;
        const char* version;  // behind the two-letter code
        std::string type;
    };
    // Only the kAifDwc images supply a version, and a later one replaces an earlier one. The type
    // selects the overlay table for the id: 7 looks 41 up in SLI-2 and 11 in SLI-3. An error found
    // after the first image keeps what was already read, so a failing status can come with a
    // filled record, while a boot-only file succeeds with an empty one.
    const Case cases[] = {
        {"one.all", {dwc7}, AllCorruption::None, 0, "280A4", code(5, 'F')},
        {"mixed.all", {awc, dwc7, bwc, dwc11, fwc}, AllCorruption::None, 0, "312B3", code(15, 'D')},
        {"bootonly.all", {bwc}, AllCorruption::None, 0, "", ""},
        {"first.all", {dwc7}, AllCorruption::FirstWord, static_cast<int>(0xFFF70000), "", ""},
        {"second.all", {dwc7, bwc}, AllCorruption::SecondMarker, static_cast<int>(0xFFF90001), "280A4", code(5, 'F')},
        {"kind.all", {dwc7, bwc}, AllCorruption::UnknownKind, static_cast<int>(0xFFF70000), "280A4", code(5, 'F')},
        {"sum.all", {dwc7, bwc}, AllCorruption::FileChecksum, static_cast<int>(0xFFF80000), "280A4", code(5, 'F')},
        {"cut.all", {dwc7, bwc}, AllCorruption::Truncated, static_cast<int>(0xFFF80000), "280A4", code(5, 'F')},
        // A firmware image of a type the overlays do not name, or of an id without a code.
        {"type.all", {image(simimages::kAifDwc, 2, 41, 0x28, 0x14)}, AllCorruption::None,
         static_cast<int>(0xFFF70000), "", ""},
        {"id.all", {image(simimages::kAifDwc, 7, 42, 0x28, 0x14)}, AllCorruption::None,
         static_cast<int>(0xFFF70000), "", ""},
    };
    for (const Case& c : cases) {
        simimages::AllSpec spec;
        spec.images = c.images;
        spec.corruption = c.corruption;
        std::string path = dir.slash() + c.name;
        ASSERT_TRUE(simimages::WriteFile(path, simimages::MakeAll(spec)));
        CLUImage img{};
        EXPECT_EQ(getALLBuildVersion(path.c_str(), &img), c.status) << c.name;
        EXPECT_EQ(std::string(img.decodedVersion), c.type + c.version) << c.name;
        EXPECT_EQ(std::string(img.legacyType), c.type) << c.name;
    }
    // The encoded revision word and its image id and type travel into the record.
    simimages::AllSpec spec;
    spec.images = {dwc11};
    std::string path = dir.slash() + "rev.all";
    ASSERT_TRUE(simimages::WriteFile(path, simimages::MakeAll(spec)));
    CLUImage img{};
    ASSERT_EQ(getALLBuildVersion(path.c_str(), &img), 0);
    EXPECT_EQ(img.encoded_rev.version, 3u);
    EXPECT_EQ(img.encoded_rev.revision, 1u);
    EXPECT_EQ(img.encoded_rev.fixlevel, 2u);
    EXPECT_EQ(img.encoded_rev.dist_type, 2u);
    EXPECT_EQ(img.encoded_rev.dist_cnt, 3u);
    EXPECT_EQ(img.encoded_rev.id, 41u);
    EXPECT_EQ(img.encoded_rev.type, 11u);
    EXPECT_EQ(getALLBuildVersion((dir.slash() + "missing.all").c_str(), &img), static_cast<int>(0xFFFA0000));
    ASSERT_TRUE(simimages::WriteFile(dir.slash() + "empty.all", {}));
    // A file with no bytes is told apart from one that can't be opened: 0xFFF90000 against
    // 0xFFFA0000.
    EXPECT_EQ(getALLBuildVersion((dir.slash() + "empty.all").c_str(), &img), static_cast<int>(0xFFF90000));
    // ".aif" files carry no checksum words.
    spec.checksums = false;
    ASSERT_TRUE(simimages::WriteFile(dir.slash() + "plain.aif", simimages::MakeAll(spec)));
    EXPECT_EQ(getALLBuildVersion((dir.slash() + "plain.aif").c_str(), &img), 0);
}

TEST(GrellanPrgReader, BootImageCodesAndRefusals) {
    TempDir dir;
    struct Case {
        const char* name;
        uint8_t id;
        uint16_t romDevice;
        bool longHeader;
        simimages::PrgCorruption corruption;
        int status;
        std::string decoded;
    };
    using C = simimages::PrgCorruption;
    // The boot table turns id 47 into family 5 with U, and 0x31 and 0xA3 give "312B3" as in the
    // absolute files. With device 0xF180 only the family letter changes and the E stays, whichever
    // header length is used. Id 39 has no boot code, so the file is refused and no version is
    // stored.
    const Case cases[] = {
        {"b47.prg", 47, 0xF100, false, C::None, 0, code(5, 'U') + "312B3"},
        {"b125.prg", 125, 0xF100, false, C::None, 0, code(15, 'E') + "312B3"},
        // A family-15 image whose option ROM is device 0xF180's belongs to family 0.
        {"ravik.prg", 125, 0xF180, false, C::None, 0, code(0, 'E') + "312B3"},
        {"ravik-long.prg", 125, 0xF180, true, C::None, 0, code(0, 'E') + "312B3"},
        {"b39.prg", 39, 0xF100, false, C::None, static_cast<int>(0xFFF70000), ""},
        {"cut.prg", 47, 0xF100, false, C::TruncatedHeader, static_cast<int>(0xFFF90002), ""},
    };
    for (const Case& c : cases) {
        simimages::PrgSpec spec;
        spec.type = 3;
        spec.id = c.id;
        spec.ver = 0x31;
        spec.rev = 0xA3;
        spec.longHeader = c.longHeader;
        // The ROM description needs a value before its device id can be set, because the arrow on
        // the next line reaches into that object.
        spec.rom = simimages::OptionRomSpec{};
        spec.rom->deviceId = c.romDevice;
        spec.corruption = c.corruption;
        std::string path = dir.slash() + c.name;
        ASSERT_TRUE(simimages::WriteFile(path, simimages::MakePrg(spec)));
        CLUImage img{};
        EXPECT_EQ(getPRGBuildVersion(path.c_str(), &img), c.status) << c.name;
        EXPECT_EQ(std::string(img.decodedVersion), c.decoded) << c.name;
    }
    // An absolute file is not a relative image.
    simimages::AllSpec all;
    ASSERT_TRUE(simimages::WriteFile(dir.slash() + "abs.prg", simimages::MakeAll(all)));
    CLUImage img{};
    // An absolute image under a ".prg" name gets the same status as an id without a code, so this
    // value alone doesn't tell the two apart.
    EXPECT_EQ(getPRGBuildVersion((dir.slash() + "abs.prg").c_str(), &img), static_cast<int>(0xFFF70000));
    ASSERT_TRUE(simimages::WriteFile(dir.slash() + "tiny.prg", {1, 2}));
    EXPECT_EQ(getPRGBuildVersion((dir.slash() + "tiny.prg").c_str(), &img), static_cast<int>(0xFFF90000));
    EXPECT_EQ(getPRGBuildVersion((dir.slash() + "missing.prg").c_str(), &img), static_cast<int>(0xFFFA0000));
}

TEST(GrellanImageKinds, OnlyTheVersionDisplayReadsEveryKind) {
    struct Case {
        const char* name;
        int purpose;
        int status;
        uint32_t extType;
    };
    // kPurposeFirmware takes ".ufi" only, and kPurposeEither takes all four kinds, in capitals
    // too. kPurposeBootCode refuses even ".prg", which fits the empty list that makeFileNameList
    // gives for that purpose.
    const Case cases[] = {
        {"a.ufi", kPurposeFirmware, 0, UFIext}, {"a.UFI", kPurposeEither, 0, UFIext},
        {"a.grp", kPurposeEither, 0, GRPext},   {"a.GRP", kPurposeEither, 0, GRPext},
        {"a.all", kPurposeEither, 0, ALLext},   {"b.prg", kPurposeEither, 0, PRGext},
        {"a.grp", kPurposeFirmware, 1, 0},      {"a.all", kPurposeFirmware, 1, 0},
        {"b.prg", kPurposeBootCode, 1, 0},      {"notes.txt", kPurposeEither, 1, 0},
    };
    for (const Case& c : cases) {
        // 99 is no expected value, so the 0 after a refusal shows that the function resets the
        // type instead of leaving it alone.
        uint32_t ext = 99;
        EXPECT_EQ(isValidFileExtension(c.name, &ext, c.purpose), c.status) << c.name << " " << c.purpose;
        EXPECT_EQ(ext, c.extType) << c.name << " " << c.purpose;
    }
}

}  // namespace
