// Revision texts, attribute records and the rules of the download commands, without adapter I/O;
// plus the dispatcher's refusals of those commands on an in-memory adapter list.
#include "Attributes.h"
#include "DownloadCommands.h"
#include "FamilyLetters.h"
#include "FrontEndFixture.h"
#include "Revision.h"
#include "diaglib.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Hands made-up values to the formatting and decision rules and compares the text or code that
// comes back. Revision words are packed by Word(), decoded with EncodedRevOf and rendered as text.
// Expected family codes are built with L(), so the tests fix the family and kind of an id but not
// the letter a family has. Board() gives the attribute tests one filled record, which they then
// vary. The tests on the fixture use an adapter list in memory, and the refusals among them check
// return codes and some of the messages.
uint32_t Word(unsigned version, unsigned revision, unsigned fix, unsigned type, unsigned count, unsigned id = 0,
              unsigned imageType = 0)
{
    // From the lowest bit up: count 4 bits, type 2, fix 2, revision 4, version 4, id 8, image type
    // 8. Word(5, 2, 0, 1, 3) gives 0x5213. Each value is masked to its width, so one that is too
    // large loses its upper bits instead of spilling into the next field.
    return (count & 0xF) | ((type & 3) << 4) | ((fix & 3) << 6) | ((revision & 0xF) << 8) | ((version & 0xF) << 12) |
           ((id & 0xFF) << 16) | ((imageType & 0xFF) << 24);
}

std::string L(int family, char kind)
{
    return std::string{familyLetter(family), kind};
}

}  // namespace

TEST(RevisionText, DistributionLetterAndCount)
{
    struct Case {
        uint32_t word;
        const char* upper;
        const char* lower;
    };
    // Types 0 to 3 stand for the letters N, A, B and X. The first word reads as version 5,
    // revision 2, fix 0, then A for type 1 and the count 3.
    const Case cases[] = {
        {Word(5, 2, 0, 1, 3), "5.20A3", "5.20a3"},
        {Word(11 & 0xF, 2, 3, 3, 0), "11.23", "11.23"},  // type X, count 0: no letter
        {Word(11 & 0xF, 2, 3, 3, 1), "11.23X1", "11.23x1"},
        {Word(2, 8, 0, 0, 0), "2.80N0", "2.80n0"},  // type N writes its letter even with count 0
        {Word(1, 0, 2, 2, 15), "1.02B15", "1.02b15"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RevisionText(EncodedRevOf(c.word), true), c.upper) << std::hex << c.word;
        EXPECT_EQ(RevisionText(EncodedRevOf(c.word), false), c.lower) << std::hex << c.word;
    }
}

TEST(RevisionText, ImageIdCodes)
{
    struct Case {
        uint8_t id;
        std::string code;
    };
    // For the ids that have a code, the family is the id divided by 8 and the remainder picks the
    // kind: 20 is 2 * 8 + 4. The same remainder can differ by family: 4 is R in family 2, L in
    // family 3 and has no code in family 6 (52). 128 stands apart, as it shares the code of 73 in
    // family 9.
    const Case cases[] = {
        {1, L(0, 'B')},   {2, "XX"},        {17, L(2, 'B')},  {20, L(2, 'R')},  {22, L(2, 'P')},  {23, "XX"},
        {28, L(3, 'L')},  {31, L(3, 'U')},  {52, "XX"},       {53, L(6, 'E')},  {73, L(9, 'B')},  {128, L(9, 'B')},
        {89, L(11, 'B')}, {91, "XX"},       {95, L(11, 'U')}, {100, L(12, 'R')}, {103, L(12, 'U')}, {116, "XX"},
        {169, L(21, 'B')}, {172, L(21, 'L')}, {200, "XX"},    {0, "XX"},        {8, "XX"},        {247, L(30, 'U')},
        {248, "XX"},      {255, "XX"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImageIdCode(c.id), c.code) << static_cast<int>(c.id);
    }
}

TEST(RevisionText, KindMarkersAndFcph)
{
    // The image type sets the marker between model and revision: 2 gives Init Load, the four types
    // below give Overlay, and 3 gives none.
    EXPECT_EQ(ModelRevText("ZQ-FC8", Word(2, 8, 0, 1, 5, 0, 2)), "ZQ-FC8 Init Load 2.80a5");
    for (unsigned type : {6u, 7u, 11u, 14u}) {
        EXPECT_EQ(ModelRevText("M", Word(1, 0, 0, 0, 1, 0, type)), "M Overlay 1.00n1");
    }
    EXPECT_EQ(ModelRevText("M", Word(1, 0, 0, 3, 0, 0, 3)), "M 1.00");
    EXPECT_STREQ(FcphVersionText(0), "None");
    EXPECT_STREQ(FcphVersionText(6), "4.0");
    EXPECT_STREQ(FcphVersionText(9), "4.3");
    EXPECT_STREQ(FcphVersionText(5), "UNKNOWN");
    EXPECT_STREQ(FcphVersionText(10), "UNKNOWN");
}

TEST_F(FrontEndTest, BootCodesOfFamily0xF180BoardsTakeTheFamily0Letter)
{
    MakeList(2);
    // This device id changes the first letter of the code only. Id 100 keeps its kind R but takes
    // family 0's letter instead of family 12's; id 200, which gives XX on the other board, becomes
    // family 0's letter and X.
    gAdapters[0].pciDeviceId = 0xF180;
    gAdapters[1].pciDeviceId = 0xFE00;
    char out[16];
    show_encoded_rev1(0, EncodedRevOf(Word(5, 2, 0, 1, 3, 100)), out);
    EXPECT_EQ(std::string(out), L(0, 'R') + "5.20A3");
    show_encoded_rev1(0, EncodedRevOf(Word(5, 2, 0, 1, 3, 200)), out);
    EXPECT_EQ(std::string(out), L(0, 'X') + "5.20A3");
    show_encoded_rev1(1, EncodedRevOf(Word(5, 2, 0, 1, 3, 200)), out);
    EXPECT_EQ(std::string(out), "XX5.20A3");
    // The output is bounded by its room.
    char small[6];
    // Six bytes hold five characters and the terminator, so the text is cut after 5.2.
    show_encoded_rev1(1, EncodedRevOf(Word(5, 2, 0, 1, 3, 100)), small);
    EXPECT_EQ(std::string(small), L(12, 'R') + "5.2");
}

TEST(RevisionListing, Sli4Lines)
{
    ReadRevReply r;
    r.biuRev = 2;
    r.opFwRev = Word(1, 2, 0, 0, 0, 0, 2);
    r.opFwName = "10.2.370.15";
    r.fcphHigh = 9;
    r.fcphLow = 6;
    const auto lines = FormatRev4Lines(r, "ZQE");
    ASSERT_EQ(lines.size(), 13u);
    // Fills a label with spaces up to column 38, where the value starts. The label must not be
    // longer than that, or the unsigned subtraction wraps round.
    auto padded = [](const std::string& label) { return label + std::string(38 - label.size(), ' '); };
    EXPECT_EQ(lines[0], padded(" 1st HW:") + "00000002");
    EXPECT_EQ(lines[2], "Service Processor:");
    EXPECT_EQ(lines[4], padded(" Kernel Rev:") + "ZQE Init Load 1.20n0");
    EXPECT_EQ(lines[5], padded(" Service Processor FW Name:") + "10.2.370.15");
    EXPECT_EQ(lines[6], "ULP:");
    EXPECT_EQ(lines[11], " Highest FC-PH Version Supported = 4.3");
    EXPECT_EQ(lines[12], " Lowest FC-PH Version Supported  = 4.0");
}

TEST(RevisionListing, NewerAndOlderLayouts)
{
    ReadRevReply r;
    // Bits 30 and 26 are set for the newer layout; the second half of the test clears the word and
    // gets the older layout from the same reply.
    r.word0 = (1u << 30) | (1u << 26);
    r.fwRev = Word(2, 8, 0, 1, 5, 0, 11);
    r.postKernRev = Word(1, 0, 0, 0, 1, 0, 0);
    r.opFwName = "ABC";
    r.rsvd3 = 0xAB;
    auto lines = FormatRevLines(r, 0xFE00, "M");
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0].rfind(" HW:", 0), 0u);
    EXPECT_EQ(lines[2], "FW Rev:");
    // An overlay is shown by name without a revision: 12 characters of label, 21 spaces and 13 of
    // text make the length of 46 checked next.
    EXPECT_EQ(lines[3], " Current FW:" + std::string(21, ' ') + "SLI-3 Overlay");
    EXPECT_EQ(lines[3].size(), 46u);
    EXPECT_EQ(lines[5], " Kernel:" + std::string(30, ' ') + "M 1.00n1");
    EXPECT_EQ(lines[6], " Init FW: M 0.00n0 (ABC)");
    EXPECT_EQ(lines[7].rfind(" SLI-2: ", 0), 0u);
    EXPECT_EQ(lines[8].rfind(" SLI-3: ", 0), 0u);
    EXPECT_EQ(lines.back(), " Feature Availability = 000000ab");

    r.word0 = 0;
    r.fwRev = 0x02814103;  // 2, 8, 1, 'A', 3
    r.postKernRev = 0;
    lines = FormatRevLines(r, 0x1234, "M");
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0].rfind(" BIU:", 0), 0u);
    EXPECT_EQ(lines[3].rfind(" ENDEC:", 0), 0u);
    EXPECT_EQ(lines[4], "FW Rev:");
    EXPECT_EQ(lines[5], " Operational FW Rev: 0x2814103 (2.81A3)");
    EXPECT_EQ(lines[6], " Diagnostic FW Rev: 0x0 (1.0)");
    EXPECT_EQ(lines[9], " Lowest FC-PH Version Supported = None");
}

TEST(RevisionListing, NamesOfOlderBoardsAreReversedPerWord)
{
    uint8_t mailbox[384] = {};
    const char stored[] = "08.2ZXS0";  // "2.80SXZ" with each 4-byte group reversed, padded
    // The reply starts 4 bytes into the mailbox. Only the 8 characters are copied, and the zeroed
    // buffer after them ends the name.
    std::memcpy(mailbox + 4 + offsetof(READ_REV_VAR, op_fw_name), stored, 8);
    // The flag reverses each group: 08.2 becomes 2.80 and ZXS0 becomes 0SXZ. Without it the bytes
    // stay as stored.
    EXPECT_EQ(ReadRevReplyOf(mailbox, true).opFwName, "2.800SXZ");
    EXPECT_EQ(ReadRevReplyOf(mailbox, false).opFwName, "08.2ZXS0");
}

namespace {

// A Fibre Channel board without boot code. Fields not set here keep the defaults of the type,
// which the expected texts show as 0, such as the device number and QBR.
HbaAttributes Board()
{
    HbaAttributes a;
    a.adapterNumber = 1;
    a.serialNumber = "ZQ5A0012345";
    a.model = "SC2000";
    a.firmwareVersion = "10.2.370.15";
    a.bootVersion = "NONE";
    a.biosVersion = "0.0.0.0";
    const uint8_t wwn[8] = {0x10, 0x00, 0x00, 0x90, 0xfa, 0x5a, 0x00, 0x14};
    std::memcpy(a.address, wwn, 8);
    a.functionType = "FC";
    a.deviceId = 0xFE00;
    a.vendorId = 0x10DF;
    a.subsystemId = 0xFE00;
    a.subsystemVendorId = 0x10DF;
    // Bus and revision have a letter in their hex form, so a decimal output would show at once as
    // 26 and 31.
    a.busNumber = 0x1A;
    a.functionNumber = 1;
    a.revisionId = 0x1F;
    return a;
}

}  // namespace

TEST(AttributeRecord, ListAttrLinesInOrder)
{
    HbaAttributes a = Board();
    EXPECT_EQ(FormatListAttr(a), "HBA                  : 1\n"
                                 "Serial Number        : ZQ5A0012345\n"
                                 "Model                : SC2000\n"
                                 "FW Version           : 10.2.370.15\n"
                                 "Boot Version         : NONE\n"
                                 "Boot Enabled         : 0\n"
                                 "Port WWN             : 10:00:00:90:FA:5A:00:14\n"
                                 "Function Type        : FC\n"
                                 "Device ID            : FE00\n"
                                 "Vendor ID            : 10DF\n"
                                 "Sub Device ID        : FE00\n"
                                 "Sub Vendor ID        : 10DF\n"
                                 "PCI Bus Number       : 1A\n"
                                 "PCI Dev Number       : 0\n"
                                 "PCI Fun Number       : 1\n"
                                 "VPD Model            : 0\n"
                                 "Multi Channel        : 0\n"
                                 "Configuration        : 0\n"
                                 "QBR                  : 0\n"
                                 "RevID                : 1F\n"
                                 "\n");
    a.biosInRecord = true;
    const std::string withBios = FormatListAttr(a);
    EXPECT_NE(withBios.find("Boot Enabled         : 0\nBIOS Version         : 0.0.0.0\nPort WWN"), std::string::npos);

    // The MAC form prints the first six of the eight address bytes.
    a.macAddress = true;
    a.functionType = "NIC";
    EXPECT_NE(FormatListAttr(a).find("Permanent Mac        : 10:00:00:90:FA:5A\nFunction Type        : NIC\n"),
              std::string::npos);
}

TEST(AttributeRecord, ListFwLine)
{
    HbaAttributes a = Board();
    EXPECT_EQ(FormatListFw(a), "HBA 1: SC2000; FW=10.2.370.15; BC=NONE; BS=0; pciID=FE00; venID=10DF; ssDID=FE00; "
                               "ssVID=10DF; DCflag=0; Config=0; SN=ZQ5A0012345; QBR=0; RevID=1F; vpdModel=0\n");
    a.biosInLine = true;
    a.bootEnabled = 1;
    EXPECT_NE(FormatListFw(a).find("; BS=1; BIOS=0.0.0.0; pciID="), std::string::npos);
}

TEST_F(FrontEndTest, ListingsOfAnEmptyList)
{
    EXPECT_EQ(Run({"listattr"}), 45u);
    EXPECT_EQ(Output(), "No Vantry adapter detected in the system\n");
    EXPECT_EQ(Run({"listfw"}), 45u);
    EXPECT_EQ(WIN_Error, 45u);
}

TEST(DownloadRules, ModelDownloadNeedsModelAfterLastAdapter)
{
    // The two numbers are word positions, and the model word must stand after the last n= word: 3
    // against 1 selects it, 2 against 2 does not.
    EXPECT_TRUE(ModelDownloadSelected(true, 2, 0));
    EXPECT_TRUE(ModelDownloadSelected(true, 3, 1));
    EXPECT_FALSE(ModelDownloadSelected(true, 1, 2));  // an n= word after it cancels it
    EXPECT_FALSE(ModelDownloadSelected(false, 0, 1));
    EXPECT_FALSE(ModelDownloadSelected(true, 2, 2));  // one word holding both keys
}

TEST(DownloadRules, BootSelectByte)
{
    struct Case {
        uint8_t current;
        uint32_t selection;
        uint32_t region;
        uint8_t after;
    };
    // All three selections keep the upper three bits. Selection 0 clears the rest, 1 leaves only
    // bit 4 set below them, and 2 writes twice the region plus 1: 0xF0 with region 7 gives 0xE0 +
    // 0x0F = 0xEF.
    const Case cases[] = {
        {0xFF, 0, 6, 0xE0}, {0x1F, 0, 7, 0x00}, {0xAF, 1, 6, 0xB0}, {0x00, 1, 7, 0x10},
        {0xFF, 2, 6, 0xED}, {0xF0, 2, 7, 0xEF}, {0x10, 2, 6, 0x0D},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BootSelectByte(c.current, c.selection, c.region), c.after)
            << static_cast<int>(c.current) << " s=" << c.selection << " r=" << c.region;
    }
}

TEST_F(FrontEndTest, DownloadCommandRefusals)
{
    // Adapter 1 is a board and adapter 2 a converged function, so n=3 is past the end of the list.
    MakeList(1, {0x22});
    EXPECT_EQ(Run({"download", "i=x.ufi", "x"}), 50u);  // one parameter only
    // The codes tell the mistakes apart: 55 for an empty i=, 1 for a number past the list, 57 for
    // one that is no number, and 27 for a missing i= word.
    EXPECT_EQ(Run({"download", "n=1", "i="}), 55u);
    EXPECT_NE(Output().find("No Input Parameters"), std::string::npos);
    EXPECT_EQ(Run({"download", "n=3", "i=x.ufi"}), 1u);
    EXPECT_EQ(Run({"download", "n=x", "i=x.ufi"}), 57u);
    EXPECT_EQ(Run({"download", "n=1"}), 27u);
    EXPECT_NE(Output().find("download syntax error"), std::string::npos);
}

TEST_F(FrontEndTest, ResetAndJumperRefusals)
{
    MakeList(1, {0x22});
    // 71 means that the adapter exists but does not take the command, 1 that there is no such
    // adapter.
    EXPECT_EQ(Run({"reset", "n=2"}), 71u);
    EXPECT_EQ(Run({"reset", "n=5"}), 1u);
    EXPECT_EQ(Run({"jumper", "n=1", "r=5", "s=2"}), 5u);
    EXPECT_EQ(Run({"jumper", "n=1", "s=3"}), 12u);
    EXPECT_EQ(Run({"jumper", "n=2", "s=1"}), 71u);     // converged function
    EXPECT_EQ(Run({"jumper", "n=1", "s=2"}), 27u);     // s=2 needs r=
    EXPECT_EQ(Run({"jumper", "n=1", "r=6", "s=1"}), 27u);  // s=1 takes no r=
    EXPECT_NE(Output().find("jumper syntax error"), std::string::npos);
    EXPECT_EQ(Run({"jumper", "n=1", "r=6"}), 50u);     // no selection
    EXPECT_EQ(Run({"listrev", "n=2"}), 71u);
}
