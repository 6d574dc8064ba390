// The command runner, the listing parser and the adapter records, and the query lines and closing
// messages made from them.
#include "GrellanTestSupport.h"

#include "LogMessageCommon.h"
#include "grellanOffline.h"
#include "grellan_common.h"
#include "grellan_matrix.h"
#include "grellan_status.h"
#include "grellan_supported_dev.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace grellantest;

namespace {

// Collects what logOutput writes (through the /log= file, with standard output silenced).
class OutputCapture {
  public:
    // logfile and silentFlag are globals, so two captures must not overlap: the first to end would
    // detach the other one's file.
    OutputCapture() {
        file_ = std::tmpfile();
        logfile = file_;
        silentFlag = 1;
    }
    ~OutputCapture() {
        // Detached before the file is closed, so that later output cannot go to a closed stream.
        logfile = nullptr;
        silentFlag = 0;
        std::fclose(file_);
    }
    // Returns everything written so far, not just what is new since the last call. Reading up to
    // the end of the file leaves the position there, so output may go on after the call.
    std::string text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) {
            out.append(buf, n);
        }
        return out;
    }

  private:
    FILE* file_;
};

// The functions under test keep their state in globals, so each test starts from reset switches
// and an empty program directory of its own. Tests that run the utility call writeTolvane first;
// the others build or parse records directly.
class GrellanState : public ::testing::Test {
  protected:
    void SetUp() override {
        initGlobals();
        char arg0[] = "grellan";
        char* argv[] = {arg0, nullptr};
        parseCommandLine(1, argv);  // zeroes every switch
        // Cleared after the parse, whatever it made of an empty command line, because
        // isInventoryMode gives 0 while this flag is set.
        helpFlag = 0;
        // The path ends in a slash; the utility is looked for in this directory and nowhere else.
        copyBounded(binDIR, sizeof binDIR, dir.slash().c_str());
    }
    // The records, the capture file and binDIR outlive the fixture object and must be cleared
    // here. The directory itself goes later, with the dir member, so binDIR is emptied rather than
    // left naming a removed path.
    void TearDown() override {
        freeHbaList();
        removeCaptureFile();
        binDIR[0] = '\0';
    }
    // Installs only the fake utility and its answers. No copy of grellan is needed, since these
    // tests call its functions in their own process. Calling it again replaces the listing and the
    // exit status.
    void writeTolvane(const std::string& listing, int status = 0) {
        writeFile(dir.path() / "tolvane", kFakeTolvane);
        ::chmod((dir.path() / "tolvane").c_str(), 0755);
        writeFile(dir.path() / "listing.txt", listing);
        writeFile(dir.path() / "status.txt", std::to_string(status) + "\n");
    }
    static std::string demoListing() { return readFile(std::string(GRELLAN_TEST_DATA) + "/listattr_demo.txt"); }
    // Walks the list from its head, because a std::list has no index. i must be below
    // hbalist.size(); nothing here checks it, so check the size first where the number of records
    // is in doubt.
    static HbaRecord& at(size_t i) { return *std::next(hbalist.begin(), static_cast<long>(i)); }

    TempDir dir;
};

// The file names hold shell syntax, a command substitution and a semicolon. If the command line
// went through a shell, the file P or Q would appear in the directory.
TEST_F(GrellanState, UtilityArgumentsArriveWholeAndRunNothing) {
    writeTolvane("out\n");
    const std::string hostile = dir.slash() + "x$(touch " + dir.slash() + "P).ufi";
    const std::string blanks = dir.slash() + "name with blanks; touch " + dir.slash() + "Q.ufi";
    std::string capture;
    // A preset that the utility does not return, so a status that was never stored would show.
    uint16_t status = 99;
    ASSERT_EQ(executeUtilityCommand({"download", "n=1", "i=" + hostile, "i=" + blanks}, capture, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(capture, "out");
    // The fake utility writes the number of arguments before the arguments themselves, so a name
    // split at its blanks would raise the 4 as well as change the lines.
    EXPECT_EQ(readFile(dir.path() / "tolvane.args"),
              "4\n<download>\n<n=1>\n<i=" + hostile + ">\n<i=" + blanks + ">\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "P"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Q"));
}

// Each output is run with exit status 3 while the call itself returns 0: the return value says
// whether the utility ran, and the status carries its exit code.
TEST_F(GrellanState, CaptureKeepsWholeLinesThatFitAndDropsTheLastCharacter) {
    struct Case {
        std::string output;
        std::string capture;
    };
    const std::string line100(99, 'a');
    std::string many;
    for (int i = 0; i < 60; ++i) {
        many += line100 + "\n";  // 6000 characters: 51 lines fit below 5119
    }
    std::string expectMany;
    for (int i = 0; i < 51; ++i) {
        expectMany += line100 + "\n";
    }
    // The 51 lines make 5100 characters, and a 52nd would make 5200. The capture then loses its
    // last character, here the final line feed, which leaves 5099.
    expectMany.pop_back();
    const std::vector<Case> cases = {
        {"", ""},
        {"one line\n", "one line"},
        {"two\nlines\n", "two\nlines"},
        {"no line feed", "no line fee"},
        {many, expectMany},
        {std::string(6000, 'z') + "\nNO Error\n", ""},  // the first line does not fit: nothing after it is seen
    };
    for (const Case& c : cases) {
        writeTolvane(c.output, 3);
        // Filled beforehand, so the cases that expect an empty capture also prove that old text is
        // cleared.
        std::string capture = "stale";
        uint16_t status = 0;
        EXPECT_EQ(executeUtilityCommand({"x"}, capture, &status), 0);
        EXPECT_EQ(status, 3);
        EXPECT_EQ(capture, c.capture) << c.output.size();
        // The same text must also stand in the global buffer, not only in the caller's string.
        EXPECT_EQ(std::string(buffer), c.capture);
    }
}

// The count covers the whole output, 4 for "abc\n", while the text read back is one character
// shorter. The buffer needs count + 1 bytes for the terminating null.
TEST_F(GrellanState, KeptCaptureIsCountedAndReadWithoutItsLastCharacter) {
    writeTolvane("abc\n");
    uint16_t status = 0;
    ASSERT_EQ(executeUtilityCommandWithNobuf({"listattr"}, &status), 0);
    uint32_t count = 0;
    ASSERT_EQ(getCharacterCountFromTempFile(&count), 0);
    EXPECT_EQ(count, 4u);
    std::vector<char> text(count + 1);
    ASSERT_EQ(getBufferDataFromTempFile(text.data(), count), 0);
    EXPECT_STREQ(text.data(), "abc");
    // A shorter count cuts the text to that many characters.
    std::vector<char> shorter(3);
    // Two characters and the terminating null fill the three bytes exactly.
    ASSERT_EQ(getBufferDataFromTempFile(shorter.data(), 2), 0);
    EXPECT_STREQ(shorter.data(), "ab");
    removeCaptureFile();
    // This 4 is the return value that reports a failure, not a character count like the one above.
    EXPECT_EQ(getCharacterCountFromTempFile(&count), 4);

    writeTolvane("");
    ASSERT_EQ(executeUtilityCommandWithNobuf({"listattr"}, &status), 0);
    // An utility that printed nothing is reported in the same way as a capture that does not
    // exist.
    EXPECT_EQ(getCharacterCountFromTempFile(&count), 4);
}

// isCommandAvailable answers 0 for available and 1 for not available, the reverse of a boolean.
TEST_F(GrellanState, UtilityMustBeAnExecutableFileBesideTheProgram) {
    EXPECT_EQ(isCommandAvailable("tolvane"), 1);
    writeTolvane("");
    EXPECT_EQ(isCommandAvailable("tolvane"), 0);
    ::chmod((dir.path() / "tolvane").c_str(), 0644);
    EXPECT_EQ(isCommandAvailable("tolvane"), 1);
    std::filesystem::create_directory(dir.path() / "adir");
    // A directory normally has its execute bits set, so the mode alone is not enough: the name
    // must stand for a file.
    EXPECT_EQ(isCommandAvailable("adir"), 1);
    // A utility that cannot be started leaves no capture.
    std::filesystem::remove(dir.path() / "tolvane");
    std::string none = "stale";
    uint16_t notStarted = 0;
    // Three things mark a program that could not be started: the return value 1, the status 127
    // (the shell's number for a command not found) and a cleared capture.
    EXPECT_EQ(executeUtilityCommand({"listattr"}, none, &notStarted), 1);
    EXPECT_EQ(none, "");
    EXPECT_EQ(notStarted, 127);
    // A tolvane on PATH does not count, and nothing runs without a program directory.
    binDIR[0] = '\0';
    // sh is found on the PATH of practically any system, so a search there would give 0.
    EXPECT_EQ(isCommandAvailable("sh"), 1);
    std::string capture;
    uint16_t status = 0;
    EXPECT_EQ(executeUtilityCommand({"listattr"}, capture, &status), 1);
}

// The value starts after the separator and any blanks, and ends at a blank, a comma or the line
// end. The key is found anywhere in the text, so "Device ID" would also match inside "Sub Device
// ID"; the first occurrence wins, which makes the order of the lines matter. A buffer of 5 holds
// "0123" and the null.
TEST(GrellanValueInInputLine, FindsTheFirstKeyAndCutsTheValue) {
    struct Case {
        const char* text;
        const char* key;
        size_t size;
        int result;
        const char* value;
    };
    const Case cases[] = {
        {"Model                : CVe11100-M\nVPD Model : 1\n", "Model", 80, 0, "CVe11100-M"},
        {"Device ID : 0710\nSub Device ID : E70E\n", "Device ID", 80, 0, "0710"},
        {"Model : two words\n", "Model", 80, 0, "two"},
        {"Model : a,b;c\n", "Model", 80, 0, "a"},
        {"Model : value\r\n", "Model", 80, 0, "value"},
        {"Model : 0123456789\n", "Model", 5, 0, "0123"},
        {"", "Model", 80, 1, "N/A"},
        {"Model value without separator\n", "Model", 80, 1, "N/A"},
        {"Serial : x\n", "Model", 80, 1, "N/A"},
        {"x : y\nModel\n", "Model", 80, 1, "N/A"},
        {"Model :   \n", "Model", 80, 1, "N/A"},
    };
    for (const Case& c : cases) {
        // Shows that a failed search also writes the value, as "N/A", and does not leave the old
        // text in place.
        char value[80] = "stale";
        EXPECT_EQ(getValueInInputLine(c.text, c.key, value, c.size, ':'), c.result) << c.text;
        EXPECT_STREQ(value, c.value) << c.text;
    }
}

// The list must be complete before the grouping passes run, because a function can depend on one
// listed after it: record 2 is a NIC whose cnaType comes from an FCoE function further down.
TEST_F(GrellanState, DemoListingBecomesGroupedRecords) {
    writeTolvane(demoListing());
    ASSERT_EQ(makeHbaList(), 0);
    setParentCNAFunction();
    setCNANumbers();
    appendCNAParentFunction();
    ASSERT_EQ(hbalist.size(), 7u);
    EXPECT_EQ(gHbaCount, 7);
    // The four type counts add up to the total: 2 + 3 + 1 + 1 = 7.
    EXPECT_EQ(gFCCount, 2);
    EXPECT_EQ(gNICCount, 3);
    EXPECT_EQ(gISCSICount, 1);
    EXPECT_EQ(gFCOECount, 1);
    EXPECT_EQ(knownHbaCount, 7);
    EXPECT_EQ(gBCDownloadCapableCount, 1);

    const HbaRecord& fc = at(0);
    EXPECT_EQ(fc.adapterNumber, 1u);
    EXPECT_STREQ(fc.model, "ZQ1234");
    EXPECT_STREQ(fc.fwMatrixType, "ZQ1234");
    // An older FC version is split after its two letters: "PD282A4" becomes the type "PD" and the
    // version "282A4". The image record keeps the whole text in decodedVersion.
    EXPECT_STREQ(fc.fwType, "PD");
    EXPECT_STREQ(fc.fwVersion, "282A4");
    EXPECT_STREQ(fc.bcType, "PU");
    EXPECT_STREQ(fc.bcVersion, "502A1");
    EXPECT_EQ(fc.bootEnabled, 1u);
    EXPECT_STREQ(fc.permanentMac, "NONE");
    EXPECT_STREQ(fc.fwImageVersion.decodedVersion, "PD282A4");
    // "282A4" is taken apart character by character: 2, 8, 2, then A as 1, then 4.
    EXPECT_EQ(fc.fwImageVersion.encoded_rev.version, 2u);
    EXPECT_EQ(fc.fwImageVersion.encoded_rev.revision, 8u);
    EXPECT_EQ(fc.fwImageVersion.encoded_rev.fixlevel, 2u);
    EXPECT_EQ(fc.fwImageVersion.encoded_rev.dist_type, 1u);
    EXPECT_EQ(fc.fwImageVersion.encoded_rev.dist_cnt, 4u);
    EXPECT_EQ(fc.imageType, FC_IMAGE);
    // The older FC port stays outside the groups, while the Torvik port takes group number 0. Zero
    // is therefore a real group and cannot stand for "none".
    EXPECT_EQ(fc.cnaNumber, kCnaNotGrouped);

    const HbaRecord& torvik = at(1);
    EXPECT_STREQ(torvik.fwVersion, "11.2.156.27");
    // A Torvik FC port has a dotted version without letters, so its type stays empty.
    EXPECT_STREQ(torvik.fwType, "");
    EXPECT_STREQ(torvik.bcVersion, "NONE");
    EXPECT_STREQ(torvik.bcType, "N/A");
    EXPECT_EQ(torvik.imageType, GRP_IMAGE);
    EXPECT_EQ(torvik.fwImageVersion.extType, GRPext);
    EXPECT_EQ(torvik.cnaNumber, 0u);

    const HbaRecord& nic = at(2);
    EXPECT_EQ(nic.functionType, kFunctionNIC);
    EXPECT_EQ(nic.cnaType, kFunctionFCoE);  // the adapter's last FCoE or iSCSI function decides
    EXPECT_STREQ(nic.model, "CVe11100-FCoE");
    EXPECT_STREQ(nic.permanentMac, "00:90:FA:00:00:01");
    EXPECT_STREQ(nic.portWwn, "NONE");
    EXPECT_EQ(nic.imageType, QB3_IMAGE);
    // The dotted version is stored number by number, the first part in cnaVersion[0] and the last
    // in cnaVersion[3].
    EXPECT_EQ(nic.cnaVersion[0], 10u);
    EXPECT_EQ(nic.cnaVersion[3], 15u);
    EXPECT_EQ(nic.fwImageVersion.asicRevisionId, 0x10u);
    EXPECT_EQ(nic.cnaNumber, 1u);
    EXPECT_EQ(at(3).cnaNumber, 1u);
    EXPECT_EQ(at(4).cnaNumber, 1u);
    EXPECT_STREQ(at(3).model, "CVe11100-iSCSI");
    EXPECT_STREQ(at(4).model, "CVe11100-FCoE");
    EXPECT_STREQ(at(5).model, "CVe14100-NIC");
    EXPECT_EQ(at(5).imageType, QB4_IMAGE);
    EXPECT_EQ(at(5).cnaNumber, 2u);
    // Orsolo versions of majors 2 and 3 get a '1' after their first dot.
    EXPECT_STREQ(at(6).fwVersion, "2.102.517.7");
    // The numbers are taken from the altered text, so the second part is 102 and agrees with
    // fwVersion.
    EXPECT_EQ(at(6).cnaVersion[1], 102u);
    EXPECT_EQ(at(6).imageType, QB2_IMAGE);
    EXPECT_EQ(gCNACount, 4);
    // The fake utility keeps only its latest call, which was the listing with exactly these two
    // arguments.
    EXPECT_EQ(readFile(dir.path() / "tolvane.args"), "2\n<listattr>\n</c>\n");
}

TEST_F(GrellanState, ListingRecordEdgeCases) {
    // Each parse call adds its record to the list, so the five calls below give records 0 to 4
    // although each text says "HBA : 1".
    auto record = [](const std::string& body) { return "HBA : 1\n" + body; };
    // Classification by text: iSCSI before NIC before FCoE.
    parseHbaListing(record("Model : NICE-1\nFW Version : 1.2.3.4\n").c_str());
    parseHbaListing(record("Function Type : iSCSI\nModel : NIC\n").c_str());
    parseHbaListing(record("Function Type : FCoE\nFW Version : N/A\n").c_str());
    // An older FC port without firmware version and with boot code "none".
    parseHbaListing(record("Function Type : FC\nDevice ID : F100\nVendor ID : 10DF\nSub Device ID : F100\n"
                           "Sub Vendor ID : 10DF\nFW Version : N/A\nBoot Version : none\nBoot Enabled : 1\n")
                        .c_str());
    // Short version texts never read past their end.
    parseHbaListing(record("Function Type : FC\nDevice ID : F100\nVendor ID : 10DF\nSub Device ID : F100\n"
                           "Sub Vendor ID : 10DF\nFW Version : P\nBoot Version : Q\nBoot Enabled : 1\n")
                        .c_str());
    ASSERT_EQ(hbalist.size(), 5u);
    // This record has no Function Type line; the letters NIC inside the model "NICE-1" are enough
    // to classify it.
    EXPECT_EQ(at(0).functionType, kFunctionNIC);
    // The model says NIC, but iSCSI is looked for first and wins.
    EXPECT_EQ(at(1).functionType, kFunctionISCSI);
    EXPECT_EQ(at(2).functionType, kFunctionFCoE);
    // What replaces a missing firmware version depends on the type: zeros in four parts here,
    // "000A0" with the type "PD" for the older FC port in record 3.
    EXPECT_STREQ(at(2).fwVersion, "0.0.0.0");
    EXPECT_EQ(at(2).supported, 0u);  // no ids: unknown device
    EXPECT_STREQ(at(3).fwVersion, "000A0");
    EXPECT_STREQ(at(3).fwType, "PD");
    EXPECT_STREQ(at(3).bcVersion, "NONE");
    EXPECT_STREQ(at(3).bcType, "N/A");
    // The listing says enabled, but without boot code there is nothing to enable, so the flag is
    // cleared.
    EXPECT_EQ(at(3).bootEnabled, 0u);
    // The split after two letters leaves nothing of a one-character version, so the version is
    // empty and the single letter goes to the type.
    EXPECT_STREQ(at(4).fwVersion, "");
    EXPECT_STREQ(at(4).bcVersion, "");
    EXPECT_STREQ(at(4).bcType, "Q");

    // With sysfs discovery the listing's FCoE functions are left out.
    freeHbaList();
    // Set back together with the list, so that counting starts again from no records.
    gHbaCount = 0;
    sysFsDiscoFlag = 1;
    parseHbaListing((record("Function Type : FCoE\n") + "\nHBA : 2\nFunction Type : NIC\n").c_str());
    // Cleared right after the parse, so that the switch affects this one listing only.
    sysFsDiscoFlag = 0;
    ASSERT_EQ(hbalist.size(), 1u);
    EXPECT_EQ(at(0).functionType, kFunctionNIC);
}

// Values the utility could not read ("N/A") group nothing and update nothing; an unknown four-part
// version ("0.0.0.0") is not compared. Each row: a record's lines, what it must be.
TEST_F(GrellanState, UnreadListingValuesGroupAndUpdateNothing) {
    struct Row {
        const char* lines;
        bool grouped;     // in the adapter group of the first record (an iSCSI function)
        uint8_t refused;  // 0, or the status it is refused with
    };
    // These lines follow the lines of each row, which keeps "Device ID" ahead of "Sub Device ID";
    // the other way round the search would read E70E as the device id. Serial number and PCI
    // device are the same for all rows, so grouping turns on the bus and function numbers.
    const std::string common = "Serial Number : ZQ5A0012345\nModel : CVe11100\nVendor ID : 10DF\n"
                               "Sub Device ID : E70E\nSub Vendor ID : 10DF\nPCI Dev Number : 0\n";
    // Status 15 stands for an unread location or id and 10 for an unread firmware version. Row 3,
    // counted from 0, has no device id but a known location, so it joins the group and is still
    // refused.
    const Row rows[] = {
        {"Function Type : iSCSI\nDevice ID : 0712\nPCI Bus Number : 5\nPCI Fun Number : 2\nFW Version : 10.2.370.15\n",
         true, 0},
        {"Function Type : NIC\nDevice ID : 0710\nPCI Bus Number : N/A\nPCI Fun Number : 0\nFW Version : 10.2.370.15\n",
         false, 15},
        {"Function Type : NIC\nDevice ID : 0710\nPCI Bus Number : 5\nPCI Fun Number : N/A\nFW Version : 10.2.370.15\n",
         false, 15},
        {"Function Type : NIC\nDevice ID : N/A\nPCI Bus Number : 5\nPCI Fun Number : 1\nFW Version : 10.2.370.15\n",
         true, 15},
        {"Function Type : NIC\nDevice ID : 0710\nPCI Bus Number : 5\nPCI Fun Number : 1\nFW Version : 0.0.0.0\n",
         true, 10},
        {"Function Type : NIC\nDevice ID : 0710\nPCI Bus Number : 5\nPCI Fun Number : 1\nFW Version : N/A\n",
         true, 10},
        {"Function Type : NIC\nDevice ID : 0710\nPCI Bus Number : 5\nPCI Fun Number : 1\nFW Version : 10.2.370.15\n",
         true, 0},
    };
    std::string listing;
    for (size_t i = 0; i < std::size(rows); ++i) {
        // "Device ID" before "Sub Device ID", as the utility prints them.
        listing += "HBA : " + std::to_string(i + 1) + "\n" + rows[i].lines + common + "\n";
    }
    parseHbaListing(listing.c_str());
    setParentCNAFunction();
    setCNANumbers();
    ASSERT_EQ(hbalist.size(), std::size(rows));
    // Opened after the parse and kept for the whole loop, so it holds the refusal messages of all
    // rows.
    OutputCapture capture;
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        HbaRecord& rec = at(i);
        EXPECT_EQ(rec.cnaNumber == at(0).cnaNumber, rows[i].grouped);
        if (rec.functionType == kFunctionNIC) {
            // A grouped NIC takes the iSCSI type of record 0; one left out of the group keeps its
            // own type.
            EXPECT_EQ(rec.cnaType, rows[i].grouped ? kFunctionISCSI : kFunctionNIC);
        }
        // Read before the call, because each refusal must add exactly one to the failed downloads
        // and an accepted record none.
        const uint16_t failedBefore = numFailedDownloads;
        EXPECT_EQ(refuseUnreadRecord(&rec), rows[i].refused != 0);
        EXPECT_EQ(rec.fwDownloadStatus, rows[i].refused);
        EXPECT_EQ(numFailedDownloads, failedBefore + (rows[i].refused != 0 ? 1 : 0));
    }
    const std::string text = capture.text();
    // The messages use the adapter number, which starts at 1: HBA 2 is row 1 of the table and HBA
    // 5 is row 4.
    EXPECT_NE(text.find("grellan: Error - the PCI ids or location of HBA 2 (CVe11100) could not be read, the "
                        "adapter is not updated"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("grellan: Error - the installed firmware version of HBA 5 (CVe11100) could not be read"),
              std::string::npos)
        << text;
}

TEST_F(GrellanState, ListOperations) {
    HbaRecord* a = addHba(1);
    HbaRecord* b = addHba(1);
    HbaRecord* c = addHba(0);  // at the head
    a->functionType = kFunctionFCoE;
    b->functionType = kFunctionNIC;
    c->functionType = kFunctionFCoE;
    b->pciBus = 5;
    b->pciFunction = 1;
    EXPECT_EQ(gHbaCount, 3);
    // The number follows the order of creation, not the place in the list: the third record made
    // is 3 although it stands at the head.
    EXPECT_EQ(c->adapterNumber, 3u);
    EXPECT_EQ(&hbalist.front(), c);
    EXPECT_EQ(getHbaByBusProps(0, 5, 0, 1), b);
    // The same search with the numbers given as text; it must find the same record as the numeric
    // one.
    EXPECT_EQ(getNIC_HBA("0", "5", "0", "1"), b);
    EXPECT_EQ(getHbaByBusProps(0, 5, 0, 2), nullptr);
    // Removes both FCoE records, the first and the last made, so a and c must not be used after
    // this line. b stays valid, since erasing from a std::list does not move the other elements.
    deleteHba(kFunctionFCoE);
    EXPECT_EQ(gHbaCount, 1);
    ASSERT_EQ(hbalist.size(), 1u);
    EXPECT_EQ(&hbalist.front(), b);
    deleteHba(kFunctionNIC);
    EXPECT_EQ(gHbaCount, 0);
    EXPECT_TRUE(hbalist.empty());
}

TEST_F(GrellanState, RecordsWithUnusableDataAreFlagged) {
    // Zero-filled, so no unread bit is set until the loop at the end and the earlier cases fail on
    // their texts alone.
    HbaRecord r{};
    // Fills the five fields the check depends on and returns its verdict, 0 for usable and 1 for
    // an error. FC and FCoE records are judged by the WWN, NIC and iSCSI records by the MAC
    // address, so the other address may be "NONE".
    auto set = [&r](uint32_t type, const char* wwn, const char* mac, const char* model, const char* fw) {
        r.functionType = type;
        copyField(r.portWwn, wwn);
        copyField(r.permanentMac, mac);
        copyField(r.model, model);
        copyField(r.fwVersion, fw);
        return errorInHbaData(&r);
    };
    EXPECT_EQ(set(kFunctionFC, "10:00:00:00:C9:00:00:01", "NONE", "M", "1"), 0);
    EXPECT_EQ(set(kFunctionFC, "00:00:00:00:00:00:00:00", "NONE", "M", "1"), 1);
    EXPECT_EQ(set(kFunctionFCoE, "N/A", "NONE", "M", "1"), 1);
    EXPECT_EQ(set(kFunctionNIC, "NONE", "00:90:FA:00:00:01", "M", "1"), 0);
    EXPECT_EQ(set(kFunctionNIC, "NONE", "00:00:00:00:00:00", "M", "1"), 1);
    EXPECT_EQ(set(kFunctionISCSI, "NONE", "00-00-00-00-00-00", "M", "1"), 1);
    EXPECT_EQ(set(kFunctionNIC, "NONE", "00:90:FA:00:00:01", "UNKNOWN_MODEL", "1"), 1);
    EXPECT_EQ(set(kFunctionNIC, "NONE", "00:90:FA:00:00:01", "M", "NONE"), 1);
    // Values the listing could not read.
    EXPECT_EQ(set(kFunctionNIC, "NONE", "00:90:FA:00:00:01", "M", "0.0.0.0"), 1);
    EXPECT_EQ(set(kFunctionFCoE, "10:00:00:00:C9:00:00:01", "NONE", "M", "0.0.0.0"), 1);
    for (const uint32_t unread : {kUnreadLocation, kUnreadIds}) {
        r.unreadValues = unread;
        // The same values passed with 0 further up, so the single unread bit alone must cause the
        // error.
        EXPECT_EQ(set(kFunctionNIC, "NONE", "00:90:FA:00:00:01", "M", "1"), 1);
    }
}

// A boot code version the listing could not read (zeros) fails the record's query, as such a
// firmware version does, and so does a factory address it could not read (all FF); the same record
// with both read passes.
TEST_F(GrellanState, UnreadBootVersionOrAddressFailsTheQuery) {
    const std::string common = "Function Type : NIC\nModel : CVe11100\nDevice ID : 0710\nVendor ID : 10DF\n"
                               "Sub Device ID : E70E\nSub Vendor ID : 10DF\nPCI Bus Number : 5\n"
                               "PCI Dev Number : 0\nPCI Fun Number : 1\nFW Version : 10.2.370.15\n";
    struct Case {
        const char* mac;
        const char* boot;
        int error;
    };
    // Only an address made entirely of FF counts as unread, in either letter case and with colons
    // or dashes; one that ends in FE is accepted.
    const Case cases[] = {
        {"00:90:FA:00:00:01", "10.2.370.15", 0},
        {"00:90:FA:00:00:01", "0.0.0.0", 1},
        {"FF:FF:FF:FF:FF:FF", "10.2.370.15", 1},
        {"ff-ff-ff-ff-ff-ff", "10.2.370.15", 1},
        {"FF:FF:FF:FF:FF:FE", "10.2.370.15", 0},
    };
    for (const Case& c : cases) {
        freeHbaList();
        // The list is rebuilt for each case, so that record 0 is the one just parsed.
        gHbaCount = 0;
        parseHbaListing(("HBA : 1\n" + common + "Permanent Mac : " + c.mac + "\nBoot Version : " + c.boot + "\n")
                            .c_str());
        ASSERT_EQ(hbalist.size(), 1u);
        EXPECT_EQ(errorInHbaData(&at(0)), c.error) << c.mac << " " << c.boot;
    }
}

TEST_F(GrellanState, InventoryModeNeedsTheQuerySwitchAlone) {
    EXPECT_EQ(isInventoryMode(), 0);
    queryFlag = 1;
    EXPECT_EQ(isInventoryMode(), 1);
    // Each switch is set alone beside the query switch and cleared again, so a failure points to
    // that one switch.
    for (uint32_t* flag : {&updateFlag, &rewriteFlag, &downgradeFlag, &forceFwFlag, &forceBiosFlag, &helpFlag,
                           &autoFlag}) {
        *flag = 1;
        EXPECT_EQ(isInventoryMode(), 0);
        *flag = 0;
    }
    // These two switches do not change what the run does to an adapter, so the run still counts as
    // an inventory.
    verboseFlag = vpdFlag = 1;
    EXPECT_EQ(isInventoryMode(), 1);
}

// Only the end of each line is compared, because that is where the kinds differ. Image names are
// given in lower case and must appear in upper case.
TEST_F(GrellanState, QueryLineKinds) {
    writeTolvane(demoListing());
    ASSERT_EQ(makeHbaList(), 0);
    appendCNAParentFunction();
    queryFlag = 1;
    struct Case {
        size_t record;
        const char* image;
        int kind;
        const char* tail;
    };
    const Case cases[] = {
        {0, "pd290a0.all", kQuerySupportedFw, ", Supported Firmware=PD290A0.ALL, Boot Enabled=1"},
        {0, "pu510a2.prg", kQuerySupportedBc, ", Supported Boot Code=PU510A2.PRG, Boot Enabled=1"},
        {0, "NONE", kQueryNoBc, ", Supported Boot Code=NONE, Boot Enabled=1"},
        {1, "x.grp", kQuerySupportedBc, ", Boot Enabled=0"},  // no boot code column on Torvik FC ports
        {2, "oc11-10.6.ufi", kQueryNoFw, "Boot Code=10.2.370.15, Supported Firmware=OC11-10.6.UFI"},
        {2, "oc11-10.6.ufi", kQuerySupportedBc, "Boot Code=10.2.370.15"},
        {2, "NONE", kQueryPlain, "Boot Code=10.2.370.15"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so the text holds exactly one query line.
        OutputCapture out;
        printVNY_Query(&at(c.record), c.image, c.kind);
        std::string text = out.text();
        std::string tail = c.tail;
        // Stops the test before the subtraction below, which is unsigned and would wrap round if
        // the text were shorter than the tail.
        ASSERT_GE(text.size(), tail.size()) << text;
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
        // The search starts at position 1: a line feed may open the text, but none may follow, so
        // each query stays on one line.
        EXPECT_EQ(text.find('\n', 1), std::string::npos);
    }
    // Without the query switch nothing is written.
    queryFlag = 0;
    OutputCapture out;
    printVNY_Query(&at(0), "NONE", kQuerySupportedFw);
    EXPECT_EQ(out.text(), "");
}

// Unsupported adapters change the return code and not the wording: one failure of two downloads
// gives 3, and 14 once an unsupported adapter is present. In the same way 5 becomes 15 and 7
// becomes 16.
TEST_F(GrellanState, ClosingMessagesOfUpdateRuns) {
    struct Case {
        uint16_t known, match, downloads, failed, unsupported, hbas, bootCapable, twice;
        uint32_t update, forceFw, forceBios;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {1, 1, 2, 2, 0, 2, 0, 0, 1, 0, 0, 2, "\n\ngrellan: Error - all required updates failed - Return Code=2\n\n"},
        {1, 1, 2, 1, 0, 2, 0, 0, 1, 0, 0, 3, "\n\ngrellan: Error - some required updates failed - Return Code=3\n\n"},
        {1, 1, 2, 1, 1, 3, 0, 0, 1, 0, 0, 14, "\n\ngrellan: Error - some required updates failed - Return Code=14\n\n"},
        {1, 1, 2, 0, 0, 2, 0, 0, 1, 0, 0, 0, "\n\ngrellan: All required updates succeeded - Return Code=0\n\n"},
        {1, 1, 0, 0, 0, 2, 0, 0, 1, 0, 0, 1, "\n\ngrellan: No updates required - Return Code=1\n\n"},
        {0, 0, 0, 0, 0, 2, 0, 0, 1, 0, 0, 5, "\n\ngrellan: Error - no supported Vantry HBAs found - Return Code=5\n\n"},
        {2, 0, 0, 0, 2, 2, 0, 0, 1, 0, 0, 15, "\n\ngrellan: Error - no supported Vantry HBAs found - Return Code=15\n\n"},
        {1, 0, 0, 0, 0, 2, 1, 0, 0, 1, 1, 7,
         "\n\ngrellan: No compatible firmware or boot code found - Return Code=7\n\n"},
        {1, 0, 0, 0, 0, 2, 0, 0, 0, 1, 1, 7, "\n\ngrellan: No compatible firmware found - Return Code=7\n\n"},
        {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 7,
         "\n\ngrellan: Installed adapters do not support boot code downloads - Return Code=7\n\n"},
        {1, 0, 0, 0, 1, 2, 1, 0, 1, 0, 0, 16,
         "\n\ngrellan: No compatible firmware and/or boot code found - Return Code=16\n\n"},
        {1, 1, 3, 0, 0, 3, 0, 3, 1, 0, 0, 0,
         "\n\ngrellan: All required updates succeeded - Return Code=0\n\n3 adapters include a special firmware "
         "release that requires the firmware\ndownload process to be performed twice. Reboot the system and run "
         "grellan\nagain using the /f or /rewrite option to download the same firmware file again.\n"},
    };
    for (const Case& c : cases) {
        // Each row sets every counter and switch it names, so nothing is carried over from the row
        // before.
        knownHbaCount = c.known;
        fwMatch = c.match;
        numDownloads = c.downloads;
        numFailedDownloads = c.failed;
        gUNSUP_QB2XCNACount = c.unsupported;
        gHbaCount = c.hbas;
        gBCDownloadCapableCount = c.bootCapable;
        numIntRebootDownloads = c.twice;
        updateFlag = c.update;
        forceFwFlag = c.forceFw;
        forceBiosFlag = c.forceBios;
        OutputCapture out;
        // The number returned and the number in the printed text must agree, so both are checked.
        EXPECT_EQ(printExecutionModeStatusMsg(), c.code) << c.text;
        EXPECT_EQ(out.text(), c.text);
    }
}

TEST_F(GrellanState, ResultLineAndRebootAdvice) {
    HbaRecord r{};
    copyField(r.model, "ZQ1234");
    copyField(r.portType, "FC");
    copyField(r.portWwn, "10:00:00:00:C9:12:34:56");
    char line[512];
    // The new version is passed with its letters and printed without them, "PD290A0" as 290A0, to
    // match the form of the old one. The image name is printed as given.
    printFwLine(line, sizeof line, &r, "PD290A0", "Firmware", "282A4", "pd290a0.all");
    std::string text = line;
    EXPECT_NE(text.find("HBA=ZQ1234, Port Type=FC, WWN=10:00:00:00:C9:12:34:56,\nUpdate=Firmware, "
                        "Image=pd290a0.all, New=290A0, Old=282A4, Status="),
              std::string::npos)
        << text;
    EXPECT_EQ(text[0], '\n');

    // Two downloads, none failed and one that needs no reboot leave 2 - 0 - 1 = 1 adapter waiting
    // for a reboot, so the advice is printed.
    numSLI4Downloads = 2;
    numSLI4FailedDownloads = 0;
    numSLI4DlNoRebootReq = 1;
    {
        OutputCapture out;
        printRebootMessage();
        EXPECT_EQ(out.text(), "Please reboot system to activate new firmware.\n");
    }
    // Now neither of the two downloads needs a reboot, so nothing may be printed. The blocks end
    // each capture before the next one opens.
    numSLI4DlNoRebootReq = 2;
    {
        OutputCapture out;
        printRebootMessage();
        EXPECT_EQ(out.text(), "");
    }
}

}  // namespace
