// Pure pieces of the update phases: matrix lines and look-ups, the boot-version compare, XML
// escaping, the host-check parsers, the NIC outcome texts and the file helpers.
#include "GrellanTestSupport.h"

#include "LogMessageCommon.h"
#include "grellan_common.h"
#include "grellan_download.h"
#include "grellan_driver.h"
#include "grellan_files.h"
#include "grellan_host.h"
#include "grellan_matrix.h"
#include "grellan_supported_dev.h"
#include "grellan_xml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace grellantest;

namespace {

// Puts a matrix text where the look-ups find it: `matrix` is not a member but a variable shared
// with getFwMatrixMatch, so two objects of this type must not be alive at once. The destructor
// closes the stream before the member `dir` goes away, and sets the pointer to null so that no
// later test reads a closed stream.
struct MatrixFile {
    TempDir dir;
    explicit MatrixFile(const std::string& text) {
        writeFile(dir.path() / "fwmatrix.txt", text);
        matrix = std::fopen((dir.path() / "fwmatrix.txt").c_str(), "re");
    }
    ~MatrixFile() {
        std::fclose(matrix);
        matrix = nullptr;
    }
};

// Everything but the four fields set here stays zero. The key goes into both fwMatrixType and
// model, so a look-up sees the same text whichever of the two it reads.
HbaRecord record(uint32_t functionType, uint32_t deviceId, const char* key) {
    HbaRecord r{};
    r.functionType = functionType;
    r.deviceId = deviceId;
    copyField(r.fwMatrixType, key);
    copyField(r.model, key);
    return r;
}

}  // namespace

TEST(GrellanMatrix, LinesAreReadWholeAndSplitAtBlanks) {
    TempDir dir;
    // 19 characters, 300 times 'x' and 19 more make 338. A reader that took such a line in pieces
    // would meet "CVe14100-NIC b.ufi" in the tail and accept it as an entry of its own.
    const std::string longLine = "CVe11100-NIC a.ufi " + std::string(300, 'x') + " CVe14100-NIC b.ufi";
    // Five lines: one split at a tab and at a double blank with its carriage return dropped, an
    // empty one, a comment, the over-long one, and a last one without a line feed.
    writeFile(dir.path() / "m", "A\tb.ufi  c.prg\r\n\n/ comment\n" + longLine + "\nlast");
    FILE* f = std::fopen((dir.path() / "m").c_str(), "re");
    ASSERT_NE(f, nullptr);
    MatrixLine line;
    std::vector<MatrixLine> lines;
    // The same MatrixLine serves every call, so a read has to clear what the one before left: the
    // empty second line must not keep the three words of the first.
    while (readMatrixLine(f, line)) {
        lines.push_back(line);
    }
    std::fclose(f);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].words, (std::vector<std::string>{"A", "b.ufi", "c.prg"}));
    EXPECT_TRUE(lines[1].words.empty());
    EXPECT_TRUE(lines[3].overLong);  // one line, not a second one starting at character 256
    EXPECT_TRUE(lines[3].words.empty());  // invalid as a whole: none of its words may match
    EXPECT_FALSE(lines[4].overLong);
    EXPECT_EQ(lines[4].words, (std::vector<std::string>{"last"}));

    // The limit itself, with and without a line feed: 255 characters are a line, 256 are not.
    struct LimitCase {
        std::string text;
        bool overLong;
        // Length of the longest word found; 0 for an over-long line, because such a line gives no
        // words at all.
        size_t longestWord;
    };
    // The carriage return counts towards the limit and the line feed does not. In the last case
    // 250 blanks and "ab cd" make 255 characters, and the '\r' is number 256, so the line is
    // refused although its text alone would fit.
    const LimitCase limits[] = {
        {std::string(255, 'A'), false, 255},
        {std::string(255, 'A') + "\n", false, 255},
        {std::string(256, 'A'), true, 0},
        {std::string(256, 'A') + "\n", true, 0},
        {std::string(250, ' ') + "ab cd" + "\r\n", true, 0},
    };
    for (const LimitCase& c : limits) {
        writeFile(dir.path() / "limit", c.text);
        FILE* lf = std::fopen((dir.path() / "limit").c_str(), "re");
        ASSERT_NE(lf, nullptr);
        MatrixLine one;
        ASSERT_TRUE(readMatrixLine(lf, one)) << c.text.size();
        EXPECT_EQ(one.overLong, c.overLong) << c.text.size();
        size_t longest = 0;
        for (const std::string& w : one.words) {
            longest = std::max(longest, w.size());
        }
        EXPECT_EQ(longest, c.longestWord) << c.text.size();
        // The next read must find the end of the file: neither the rest of an over-long line nor
        // the final line feed may come back as another line.
        EXPECT_FALSE(readMatrixLine(lf, one));
        std::fclose(lf);
    }

    // A name of 31 characters still fits a 32-byte field with its terminator, like `fw` and `bc`
    // in the look-up test. A longer one is replaced as a whole rather than cut, since a cut name
    // could be that of a different file.
    EXPECT_EQ(matrixWord(std::string(31, 'a')), std::string(31, 'a'));
    EXPECT_EQ(matrixWord(std::string(32, 'a')), "INVALID_FILE");
}

// The result is 0 for a known model and 1 for an unknown one. The name must match with its suffix,
// so "CVe11100" alone is unknown. `type` starts as "x" to show that the call empties it.
TEST(GrellanMatrix, KnownModelsIgnoreCase) {
    char type[20] = "x";
    EXPECT_EQ(isSupportedHBA("cve11100-nic", type), 0);
    EXPECT_STREQ(type, "");
    EXPECT_EQ(isSupportedHBA("CVe14100-iSCSI", type), 0);
    EXPECT_EQ(isSupportedHBA("CVe11100", type), 1);
    EXPECT_EQ(isSupportedHBA("", type), 1);
}

// The look-ups share one stream and run in turn. Since the last matching line decides, a look-up
// has to read to the end of the file, so the next one must start again from the top.
TEST(GrellanMatrix, LookUpRules) {
    MatrixFile m("/ comment line\n"
                 "ZQ1234-E fw1.all bc1.prg\n"
                 "CVe11100-NIC first.ufi boot.prg\n"
                 "cve11100-nic second.ufi\n"
                 "ZQ9 " + std::string(40, 'f') + ".all\n"
                 "ZQ8\n");
    char fw[32];
    char bc[32];
    // The count adds up over calls and is not reset by a look-up, so it has to start from 0 for
    // the total checked below.
    knownHbaCount = 0;

    // An FC key is compared up to its '-'; both files are read.
    HbaRecord fc = record(kFunctionFC, 0xF100, "ZQ1234");
    EXPECT_EQ(getFwMatrixMatch(&fc, fw, bc), 1);
    EXPECT_STREQ(fw, "fw1.all");
    EXPECT_STREQ(bc, "bc1.prg");

    // A converged key must match whole; the last matching line decides, each one counts.
    HbaRecord nic = record(kFunctionNIC, 0x0710, "CVe11100-NIC");
    EXPECT_EQ(getFwMatrixMatch(&nic, fw, bc), 1);
    EXPECT_STREQ(fw, "second.ufi");
    EXPECT_STREQ(bc, "NONE");  // never a boot file for converged functions
    // One line for the FC key and two for the NIC key: 1 + 2 = 3.
    EXPECT_EQ(knownHbaCount, 3);
    HbaRecord nicPrefix = record(kFunctionNIC, 0x0710, "CVe11100");
    EXPECT_EQ(getFwMatrixMatch(&nicPrefix, fw, bc), 0);

    // The file word has 40 + 4 = 44 characters, over the limit of 31. The line still counts as a
    // match, so the caller gets 1 together with a name that marks the entry as unusable.
    HbaRecord longWord = record(kFunctionFC, 0xF100, "ZQ9");
    EXPECT_EQ(getFwMatrixMatch(&longWord, fw, bc), 1);
    EXPECT_STREQ(fw, "INVALID_FILE");
    // A line with a key but no files is a match, and a key that is not in the table is none. Both
    // leave "NONE" in the file names, so only the return value tells them apart.
    HbaRecord bare = record(kFunctionFC, 0xF100, "ZQ8");
    EXPECT_EQ(getFwMatrixMatch(&bare, fw, bc), 1);
    EXPECT_STREQ(fw, "NONE");
    HbaRecord none = record(kFunctionFC, 0xF100, "ZQ7");
    EXPECT_EQ(getFwMatrixMatch(&none, fw, bc), 0);
    EXPECT_STREQ(fw, "NONE");
    EXPECT_STREQ(bc, "NONE");
}

// With start 2 the first pair is compared as "502A1" against "501A1". Equal texts are not greater,
// a text that goes on after an equal beginning is, and a null argument gives 0 instead of a crash.
TEST(GrellanMatrix, IsGreaterComparesFromTheStartPosition) {
    EXPECT_EQ(isGreater("PU502A1", "PU501A1", 2), 1);
    EXPECT_EQ(isGreater("PU501A1", "PU502A1", 2), 0);
    EXPECT_EQ(isGreater("PU502A1", "PU502A1", 2), 0);
    EXPECT_EQ(isGreater("AA502A1", "ZZ502A1", 2), 0);  // the letters before start do not count
    EXPECT_EQ(isGreater("PU502A11", "PU502A1", 2), 1);
    EXPECT_EQ(isGreater(nullptr, "x", 0), 0);
}

// Control characters, the tab among them, become '?'. Bytes that are not valid UTF-8 are replaced
// one by one, so the two bytes of the overlong form give two question marks. A null pointer gives
// an empty text.
TEST(GrellanXml, EscapingKeepsTheDocumentWellFormed) {
    EXPECT_EQ(xmlEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
    EXPECT_EQ(xmlEscape("tab\there\x01"), "tab?here?");
    EXPECT_EQ(xmlEscape("caf\xC3\xA9"), "caf\xC3\xA9");  // valid UTF-8 stays
    EXPECT_EQ(xmlEscape("bad\xC3"), "bad?");              // a cut sequence does not
    EXPECT_EQ(xmlEscape("\xC0\xAF"), "??");               // nor an overlong form
    EXPECT_EQ(xmlEscape(nullptr), "");
}

// The release is the word after "Linux version"; a text without it gives an empty string, which
// the next function in turn takes as not allowed.
TEST(GrellanHost, KernelReleaseAndMechanism) {
    EXPECT_EQ(kernelReleaseFromVersionText("Linux version 4.18.0-305.el8.x86_64 (mockbuild@x) #1 SMP\n"),
              "4.18.0-305.el8.x86_64");
    EXPECT_EQ(kernelReleaseFromVersionText("no release here"), "");
    struct Case {
        const char* release;
        int allows;
    };
    // The border lies between 2.6.31 and 2.6.32, and the numbers count in order: 2.4.40 is refused
    // although 40 is above 32, because 4 is below 6. A release of two numbers such as 3.0 is
    // enough. The null pointers show that a caller may leave out the three numbers.
    for (const Case& c : {Case{"2.6.32-71.el6", 1}, Case{"2.6.31", 0}, Case{"3.0", 1}, Case{"4.18.0", 1},
                          Case{"2.4.40", 0}, Case{"0.0.0", 0}, Case{"", 0}}) {
        EXPECT_EQ(kernelAllowsEthtool(c.release, nullptr, nullptr, nullptr), c.allows) << c.release;
    }
    int major = 0, minor = 0, patch = 0;
    kernelAllowsEthtool("2.6.32-71", &major, &minor, &patch);
    // Packs the three numbers into one value, 2 * 10000 + 6 * 100 + 32 = 20632, so that a single
    // comparison shows which of them is wrong.
    EXPECT_EQ(major * 10000 + minor * 100 + patch, 20632);
}

// The minor number is read as a whole number and not as a decimal fraction: 5.10 gives 10, which
// is later than 5.4. The line feed at the end is optional.
TEST(GrellanHost, RedHatReleaseFields) {
    long major = 0, minor = 0;
    ASSERT_TRUE(redhatReleaseNumbers("Red Hat Enterprise Linux Server release 5.4 (Tikanga)\n", &major, &minor));
    EXPECT_EQ(major, 5);
    EXPECT_EQ(minor, 4);
    ASSERT_TRUE(redhatReleaseNumbers("Red Hat Enterprise Linux Server release 5.10 (Tikanga)", &major, &minor));
    EXPECT_EQ(minor, 10);
    EXPECT_FALSE(redhatReleaseNumbers("Fedora release 38", &major, &minor));
}

TEST(GrellanHost, ListingParsers) {
    const std::string lsmod = "Module Size Used by\nkqnet_extra 1 0\nkqiscsi 2 0\n";
    EXPECT_FALSE(lsmodListsModule(lsmod, "kqnet"));  // a longer name is another module
    EXPECT_TRUE(lsmodListsModule(lsmod + "kqnet 3 1\n", "kqnet"));
    EXPECT_FALSE(lsmodListsModule(lsmod, ""));
    // The line "version: 1" stands first and must not be taken for the firmware version. Only the
    // first word of the value is returned, so " extra" is dropped.
    EXPECT_EQ(ethtoolFirmwareVersion("driver: kqnet\nversion: 1\nfirmware-version: 10.2.370.15 extra\n"),
              "10.2.370.15");
    EXPECT_EQ(ethtoolFirmwareVersion("driver: kqnet\n"), "");
    // A line goes when it names the module in any role, as an alias or in its options, and also
    // when it is the last one without a line feed. The lines kept are unchanged, with their line
    // feeds.
    EXPECT_EQ(withoutKqnetLines("alias eth0 e1000\nalias eth2 kqnet\noptions kqnet x=1"), "alias eth0 e1000\n");
}

TEST(GrellanHost, AttributeFileReaders) {
    TempDir dir;
    struct Case {
        const char* text;
        uint32_t id;
    };
    // Of several lines the last one counts. The final character is dropped as the line feed, so
    // "0x0712" without one loses its 2 and reads as 0x71. An empty file gives 0, the same as a
    // missing one.
    const Case cases[] = {{"0x0710\n", 0x0710}, {"0x0700\n0x0714\n", 0x0714}, {"", 0}, {"0x0712", 0x71}};
    for (const Case& c : cases) {
        writeFile(dir.path() / "device", c.text);
        EXPECT_EQ(getDeviceID((dir.path() / "device").c_str()), c.id) << c.text;
    }
    char mac[32] = "keep";
    writeFile(dir.path() / "address", "00:90:fa:5a:00:10\n");
    EXPECT_EQ(getMacAddress(mac, sizeof mac, (dir.path() / "address").c_str()), 0);
    EXPECT_STREQ(mac, "00:90:fa:5a:00:10");
    // Six bytes hold five characters and the terminator. A cut address still returns 0, so a
    // caller that needs the whole address has to bring a large enough buffer.
    char small[6];
    EXPECT_EQ(getMacAddress(small, sizeof small, (dir.path() / "address").c_str()), 0);
    EXPECT_STREQ(small, "00:90");  // cut at the buffer
    EXPECT_EQ(getMacAddress(mac, sizeof mac, (dir.path() / "missing").c_str()), 4);
    EXPECT_EQ(getDeviceID((dir.path() / "missing").c_str()), 0u);
}

// Status 0 and status 255 both count as success, and 255 also tells the user to repeat the flash.
// None of the failure texts may contain "NO Error", not even in passing, or a reader searching for
// these words would take a failure for a success.
TEST(GrellanDownload, NicOutcomeTextsAndNames) {
    EXPECT_NE(nicFlashOutcomeText(0).find("NO Error"), std::string::npos);
    EXPECT_NE(nicFlashOutcomeText(255).find("NO Error"), std::string::npos);
    EXPECT_NE(nicFlashOutcomeText(255).find("performed twice"), std::string::npos);
    for (int status : {1, 89, 90, 127, 137}) {
        EXPECT_EQ(nicFlashOutcomeText(status).find("NO Error"), std::string::npos) << status;
    }
    // A slash or a dot name would lead elsewhere when the name becomes part of a path, and "-f"
    // would be read as an option by a command. The last one has 21 characters, and Linux allows 15
    // for an interface.
    for (const char* bad : {"", ".", "..", "a/b", "-f", "eth 0", "averyveryverylongname"}) {
        EXPECT_FALSE(isInterfaceName(bad)) << bad;
    }
    EXPECT_TRUE(isInterfaceName("eth2"));
    EXPECT_TRUE(isInterfaceName("UPLINK0"));
    for (const char* bad : {"", ".", "..", "../x.ufi", "a/b.ufi"}) {
        EXPECT_FALSE(isPlainFileName(bad)) << bad;
    }
    // Blanks and wildcard characters are allowed here: the check only makes sure that the name
    // stays inside the directory it is joined to.
    EXPECT_TRUE(isPlainFileName("* .ufi"));
}

TEST(GrellanFiles, ReplacementNeverWritesThroughALink) {
    TempDir dir;
    writeFile(dir.path() / "victim", "victim");
    // The name to be written is a link to another file. The write must replace the link itself, so
    // the victim keeps its text and "target" becomes a regular file.
    std::filesystem::create_symlink(dir.path() / "victim", dir.path() / "target");
    ASSERT_TRUE(writeFileAtomically((dir.path() / "target").string(), "new", 0600));
    EXPECT_EQ(readFile(dir.path() / "victim"), "victim");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "target"));
    EXPECT_EQ(readFile(dir.path() / "target"), "new");
    std::string content;
    std::filesystem::create_symlink(dir.path() / "victim", dir.path() / "link");
    EXPECT_FALSE(readWholeFile((dir.path() / "link").string(), content));
    // The failed copy must not leave an empty or partial destination behind, which a later step
    // could take for the real file.
    EXPECT_FALSE(copyFileAtomically((dir.path() / "missing").string(), (dir.path() / "x").string(), 0644));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
    // Nothing but the target is left in the directory.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    // The three are "victim", "target" and "link". A temporary file left by the write or by the
    // failed copy would make it four.
    EXPECT_EQ(entries, 3u);
}

// An image to download, a file to copy or read whole: a FIFO, a directory or /dev/zero in its place
// is refused at once (each run in a child process under a time limit). Before, a FIFO stopped the
// run for good, /dev/zero was read without end and a directory passed for an image.
TEST(GrellanFiles, NonRegularFilesAreRefusedAtOnce) {
    struct Place {
        const char* what;
        std::function<int(const std::string& dir)> run;  // 1 when refused as the place should
    };
    // Fills in a record and an image that are complete apart from the planted file, so that the
    // file is the only reason to refuse. The shared directories and flags are changed in the child
    // process alone; the other tests do not see them.
    auto download = [](bool boot, const std::string& dir) {
        HbaRecord rec = record(kFunctionFC, 0xF100, "ZQ1234");
        copyField(rec.fwVersion, "2.82A4");
        copyField(rec.bcVersion, "5.02A1");
        CLUImage image{};
        copyField(image.filename, "trap.ufi");
        copyField(image.decodedVersion, "10.2.400.1");
        std::snprintf(boot ? bcDIR : fwDIR, sizeof fwDIR, "%s", dir.c_str());
        binDIR[0] = '\0';  // no utility: a download that got past the image would fail with status 3
        previewFlag = xmlFlag = 0;
        int result = boot ? executeBiosDownload(&rec, &image) : executeFwDownload(&rec, &image);
        // Both conditions must hold: the phase returns 1, and status 20 is stored in the field of
        // that phase, bcDownloadStatus or fwDownloadStatus. A refusal for another reason therefore
        // gives 0.
        return result == 1 && (boot ? rec.bcDownloadStatus : rec.fwDownloadStatus) == 20 ? 1 : 0;
    };
    const Place places[] = {
        {"firmware image", [&](const std::string& dir) { return download(false, dir); }},
        {"boot code image", [&](const std::string& dir) { return download(true, dir); }},
        {"file read whole",
         [](const std::string& dir) {
             // The old text shows that a refused read empties the buffer, so a caller cannot go on
             // with the content of an earlier file.
             std::string content = "stale";
             return !readWholeFile(dir + "trap.ufi", content) && content.empty() ? 1 : 0;
         }},
        {"image copy",
         [](const std::string& dir) {
             return !copyFileAtomically(dir + "trap.ufi", dir + "copy.ufi", 0644) &&
                            !std::filesystem::exists(dir + "copy.ufi")
                        ? 1
                        : 0;
         }},
    };
    for (const Place& place : places) {
        for (OddFile kind : kOddFiles) {
            SCOPED_TRACE(std::string(place.what) + ", " + oddFileName(kind));
            // A new directory for each pair, since the odd file is planted under the same name
            // every time.
            TempDir dir;
            ASSERT_TRUE(plantOddFile(dir.path() / "trap.ufi", kind));
            // The answer is compared as an optional, so a wrong refusal (0) and a run stopped by
            // the limit (nullopt) both fail the test, and the loop still goes on to the next kind.
            std::optional<int> r = resultWithin(kAnswerLimit, [&] { return place.run(dir.slash()); });
            EXPECT_EQ(r, std::optional<int>(1)) << "(nullopt: no answer within the limit)";
        }
    }
    // A device read whole by its own name, not through a link.
    std::optional<int> r = resultWithin(kAnswerLimit, [] {
        std::string content;
        // The value is turned round: readWholeFile returns false when it refuses, and 1 stands for
        // a refusal here as in the places above.
        return readWholeFile("/dev/zero", content) ? 0 : 1;
    });
    EXPECT_EQ(r, std::optional<int>(1)) << "(nullopt: no answer within the limit)";
}
