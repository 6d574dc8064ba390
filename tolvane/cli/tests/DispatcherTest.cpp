// The dispatcher: unknown words, word-count bounds, adapter checks on the 32-bit number, script-only
// commands and help.
#include "CommandTable.h"
#include "FrontEndFixture.h"
#include "TolvaneErrorCodes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Dispatcher = FrontEndTest;

// The word is typed in lower case and reported in upper case, because it is raised before the
// lookup. The code must also be left in WIN_Error, as the main program takes the completion line
// and the exit status from there and not from the dispatcher's return value.
TEST_F(Dispatcher, UnknownWordIsReportedUpperCasedWithAnEmptyLine)
{
    EXPECT_EQ(Run({"frobnicate", "n=1"}), 26u);
    EXPECT_EQ(Output(), "% Unknown command: FROBNICATE\n\n");
    EXPECT_EQ(WIN_Error, 26u);
}

// Covers the word split over two arguments, with and without extra letters, and the word short of
// its last letter. None of them may reach the handler: arguments are not joined and a prefix does
// not count.
TEST_F(Dispatcher, NearMissesOfTheFactoryWordAreUnknownWords)
{
    EXPECT_EQ(Run({"QZRTxxx", "918yyy"}), 26u);
    EXPECT_EQ(Run({"QZRT", "918"}), 26u);
    EXPECT_EQ(Run({"QZRT918SETMACAD"}), 26u);
}

TEST_F(Dispatcher, AdapterNumbersAreCheckedWithAllTheirBits)
{
    MakeList(1);
    // 257 would be adapter 1 if the number were kept in 8 bits.
    EXPECT_EQ(Run({"readbootdevice", "n=257"}), 1u);
    // Adapter numbers start at 1, so 0 is outside the list even when it holds an entry.
    EXPECT_EQ(Run({"readbootdevice", "n=0"}), 1u);
    // A number past 32 bits is refused as typed, not shown saturated.
    EXPECT_EQ(Run({"readbootdevice", "n=4294967296"}), 55u);
    // The parsed number would saturate at 4294967295, so the message has to be built from the
    // typed word. The code is 55 for a bad value, not 1 for an unknown adapter.
    EXPECT_NE(Output().find("Value out of range: 4294967296"), std::string::npos);
    EXPECT_EQ(Run({"listwwn", "n=2"}), 1u);
    EXPECT_NE(Output().find("Invalid Adapter Number: 2"), std::string::npos);
}

// The list holds a plain adapter as 1 and a converged function as 2. Number 2 exists but is of the
// wrong kind, which gives 71; number 3 is past the end, which gives 1. The two refusals have
// different texts as well as different codes.
TEST_F(Dispatcher, PortCheckWithKindTellsConvergedFunctionsApart)
{
    MakeList(1, {0x24});
    EXPECT_EQ(Run({"readbootdevice", "n=2"}), 71u);
    EXPECT_NE(Output().find("Command not supported on Adapter Number: 2\n"), std::string::npos);
    EXPECT_EQ(Run({"readbootdevice", "n=3"}), 1u);
    EXPECT_NE(Output().find("Invalid Adapter Number: 3\n"), std::string::npos);
}

// Adapter 2 is converged but not a NIC function, so readmac refuses it with 71. This check says
// "supported by" where the port check says "supported on"; a change that merges the two texts
// breaks one of the tests.
TEST_F(Dispatcher, NicCheckNamesTheTypedNumber)
{
    MakeList(1, {0x24, 0x22});
    EXPECT_EQ(Run({"readmac", "n=2"}), 71u);
    EXPECT_NE(Output().find("Command not supported by Adapter Number: 2\n"), std::string::npos);
    EXPECT_EQ(Run({"readmac", "n=9"}), 1u);
}

// A line can have an acceptable number of words and still lack n=. The writesvmac line shows it:
// m= given twice fills both places, yet no adapter is named, so the answer is 50 and not the
// word-count code 27.
TEST_F(Dispatcher, ACommandWithoutItsAdapterIsRefused)
{
    MakeList(2);
    EXPECT_EQ(Run({"pcidata"}), 50u);
    EXPECT_EQ(Run({"jumper", "s=1", "r=6"}), 50u);
    EXPECT_EQ(Run({"writesvmac", "m=001122334455", "m=001122334455"}), 50u);
}

// Both ends are tested: listhba and writeffv get a word too many, readconfig lacks its l= and
// reset has no parameter at all. Each gives 27, before the values are of interest.
TEST_F(Dispatcher, WordCountBounds)
{
    MakeList(1);
    EXPECT_EQ(Run({"listhba", "x", "y"}), 27u);
    EXPECT_NE(Output().find("listhba syntax error"), std::string::npos);
    EXPECT_EQ(Run({"readconfig", "n=1", "r=1"}), 27u);
    EXPECT_EQ(Run({"writeffv", "n=1", "i=1.2.3.4", "x"}), 27u);
    EXPECT_EQ(Run({"reset"}), 27u);
}

TEST_F(Dispatcher, ScriptOnlyAndNotInScriptCommands)
{
    MakeList(1);
    EXPECT_EQ(Run({"logfile", "l=x.txt"}), 28u);
    EXPECT_NE(Output().find("Logfile Command supported only in script file"), std::string::npos);
    // Here the word count is tested before the script rule: without its parameter logfile gives 27
    // even outside a script.
    EXPECT_EQ(Run({"logfile"}), 27u);
    EXPECT_EQ(Run({"screendisplay"}), 28u);  // tested before the word count
    EXPECT_NE(Output().find("ScreenDisplay Command supported only in script file"), std::string::npos);
    // Stands in for a running script, as the main program sets this flag around the script file.
    // From here the script-only commands are accepted, while writewwn, which may not run in a
    // script, is refused with 44.
    gScript = 1;
    EXPECT_EQ(Run({"writewwn", "n=1"}), 44u);
    // A number other than 0 or 1 is answered as a syntax error (27), while a value that is no
    // number gives 57. After an accepted o= the value is found in gScreen.
    EXPECT_EQ(Run({"screendisplay", "o=2"}), 27u);
    EXPECT_EQ(Run({"screendisplay", "o=x"}), 57u);
    EXPECT_EQ(Run({"screendisplay", "o=1"}), 0u);
    EXPECT_EQ(gScreen, 1);
    EXPECT_EQ(Run({"screendisplay", "o=0"}), 0u);
    EXPECT_EQ(gScreen, 0);
}

// Help keeps its own idea of what is known, apart from the command table: listattr is a command
// but has no syntax text and gives 27, while changemac has a syntax text and gives 0 although
// running it is an unknown command.
TEST_F(Dispatcher, HelpShowsSyntaxOrRefusesUnknownWords)
{
    EXPECT_EQ(Run({"help", "download"}), 0u);
    EXPECT_EQ(Output(),
              "Syntax: download <n=adapter> <i=path/image_filename>\n"
              "OR\nSyntax: download <a=adaptername> <i=path/image_filename>\n");
    // The question mark is the same command as help, the case of the searched word does not
    // matter, and words after it are ignored.
    EXPECT_EQ(Run({"?", "DOWNLOAD", "extra"}), 0u);
    EXPECT_EQ(Run({"help", "listattr"}), 27u);
    EXPECT_EQ(Output().find("Syntax Error\n") != std::string::npos, true);
    EXPECT_EQ(Run({"help", "changemac"}), 0u);
    EXPECT_EQ(Run({"changemac"}), 26u);
    EXPECT_EQ(Run({"help"}), 0u);
    std::string list = Output();
    // An "ends with" test: the last occurrence of the closing text must start exactly its own
    // length before the end of the output, so nothing may be printed after it.
    EXPECT_EQ(list.rfind("    writevlanprops      \nEnter ./tolvane help <command> for command syntax display\n"),
              list.size() - std::string("    writevlanprops      \nEnter ./tolvane help <command> for command syntax "
                                        "display\n").size());
    // The factory word is in the table and can be run, but the command list must not show it.
    EXPECT_EQ(list.find("QZRT"), std::string::npos);
}

// The adapter number is valid here, so the refusal comes from the command itself, once it finds
// that the entry belongs to no family it handles. The whole output is compared, so no other line
// may go with it.
TEST_F(Dispatcher, FactoryDefaultsOnAnEntryOfNoFamilyServed)
{
    MakeList(1);
    EXPECT_EQ(Run({"factorydefaults", "n=1"}), 71u);
    EXPECT_EQ(Output(), "factorydefaults is not supported on HBA 1\n");
}

// Even with a converged function in the list the command succeeds without a word of output. Two
// words after the command are one too many and give 27.
TEST_F(Dispatcher, ListCnaPrintsNothingAndSucceeds)
{
    MakeList(1, {0x22});
    EXPECT_EQ(Run({"listcna"}), 0u);
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(Run({"listcna", "n=1", "x"}), 27u);
    EXPECT_EQ(Output(), "listcna syntax error\n");
}

// The device id decides, not the kind of function: entries 2 and 4 are both made with 0x22, yet
// 0x0700 is refused with 71 and 0x0710 goes on to the read. gAdapters counts from 0, so n=2 is
// gAdapters[1].
TEST_F(Dispatcher, VpdOfOrsoloNicAndIscsiFunctionsIsRefused)
{
    MakeList(1, {0x22, 0x24, 0x22});
    gAdapters[1].cnaDeviceId = 0x0700;  // Orsolo NIC
    gAdapters[2].cnaDeviceId = 0x0702;  // Orsolo iSCSI
    gAdapters[3].cnaDeviceId = 0x0710;  // Quillet NIC
    EXPECT_EQ(Run({"vpd", "n=2"}), 71u);
    EXPECT_EQ(Output(), "Command not supported on Adapter Number: 2\n");
    EXPECT_EQ(Run({"vpd", "n=3"}), 71u);
    // Others are read (here without the management library, so the read fails).
    EXPECT_EQ(Run({"vpd", "n=4"}), 141u);
    EXPECT_NE(Output().find("Attempt to read VPD information fails. Adapter #4"), std::string::npos);
}

// The external loopback of a converged function needs its link up (a plug) before the test runs.
TEST_F(Dispatcher, ExternalLoopbackChecksThePlugFirst)
{
    // Entry 2 is the function whose link state is set by hand below, and entry 3 is the NIC
    // function for the later lines.
    MakeList(1, {0x24, 0x22});
    const std::vector<std::string> words = {"extloopback", "n=2", "p=abcd", "c=1500", "r=1"};
    gAdapters[1].linkUp = 0;
    // The answer is 9 although the management library is missing as well, which shows that the
    // link is tested before the library is needed. In the other order this line would give 72.
    EXPECT_EQ(Run(words), 9u);
    EXPECT_EQ(Output(), "NO loopback plug - Unable to run External Loopback\n");
    // With the link up the test itself runs; here the management library is missing.
    gAdapters[1].linkUp = 1;
    EXPECT_EQ(Run(words), 72u);
    EXPECT_EQ(Output(), "KOVA not available\n");
    // A NIC function's plug is its controller's to tell, through the management library.
    EXPECT_EQ(Run({"extloopback", "n=3", "p=abcd", "c=1500", "r=1"}), 72u);
    // Without its repeat count the line is refused with 21, the code of the loopback tests, and
    // not with the general word-count code 27.
    EXPECT_EQ(Run({"extloopback", "n=3", "p=abcd", "c=1500"}), 21u);
    EXPECT_NE(Output().find("Incorrect Test Parameters\n"), std::string::npos);
}

// The pattern, byte count and repeat count are all in range, so the refusal can only come from the
// adapter. n=all gives 21 too, although entry 2 is a converged function: these tests want one
// named adapter.
TEST_F(Dispatcher, NetworkLoopbacksAreForConvergedFunctionsOnly)
{
    MakeList(1, {0x22});
    for (const char* word : {"phyloopback", "macloopback"}) {
        EXPECT_EQ(Run({word, "n=1", "p=abcd", "c=1500", "r=1"}), 21u) << word;
        EXPECT_NE(Output().find("Command not supported on Adapter Number: 1\n"), std::string::npos) << word;
        EXPECT_EQ(Run({word, "n=all", "p=abcd", "c=1500", "r=1"}), 21u) << word;
    }
}

// The whole text is compared, so a new release number or date has to be changed here too. The
// service version reads N/A because the tests run without the management library.
TEST_F(Dispatcher, VersionPrintsTheReleaseLine)
{
    EXPECT_EQ(Run({"version"}), 0u);
    EXPECT_EQ(Output(), "tolvane 12.0.1280.5 released on August 7, 2017\nKOVA Service Version N/A\n");
    EXPECT_EQ(Run({"version", "x", "y"}), 27u);
}

// Only entry 3 is a NIC function; its addresses are set through index 2. The full listing names
// the other entries as "not a NIC HBA" and still succeeds, but asking for one of them by number
// (n=2) is refused with 1.
TEST_F(Dispatcher, ListMacShowsNicEntriesAndRefusesOthers)
{
    MakeList(1, {0x24, 0x22});
    const uint8_t mac[6] = {0x00, 0x90, 0xfa, 0x5a, 0x00, 0x10};
    std::memcpy(gAdapters[2].macAddress, mac, 6);
    std::memcpy(gAdapters[2].factoryMacAddress, mac, 6);
    EXPECT_EQ(Run({"listmac"}), 0u);
    EXPECT_EQ(Output(), "adapter 1: not a NIC HBA\nadapter 2: not a NIC HBA\n"
              "adapter 3: NIC Permanent MAC 00-90-fa-5a-00-10  MAC 00-90-fa-5a-00-10\n");
    EXPECT_EQ(Run({"listmac", "n=2"}), 1u);
    // Clears only the current address and leaves the factory one in place. The listing then fails
    // with 84, so the permanent address does not stand in for a missing current one.
    std::memset(gAdapters[2].macAddress, 0, 6);
    EXPECT_EQ(Run({"listmac", "n=all"}), 84u);
}

// An empty list and a list without a fitting entry are different results. With no entries listwwn
// reports 45; with only a converged function it prints nothing and returns 0, whereas listmac
// answers 75 because that function is not a NIC.
TEST_F(Dispatcher, ListsOnAnEmptyList)
{
    EXPECT_EQ(Run({"listwwn"}), 45u);
    EXPECT_NE(Output().find("No Vantry adapter detected in the system"), std::string::npos);
    MakeList(0, {0x24});
    EXPECT_EQ(Run({"listwwn"}), 0u);  // converged functions are never WWN entries
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(Run({"listmac"}), 75u);
}

// 254 characters is the longest word the main program lets through. The full message would need 19
// characters of text, the word and two newlines, 275 in all, so it has to be cut to the limit of
// 256 and still end its line.
TEST_F(Dispatcher, LongWordsAreBoundedInMessages)
{
    std::string word(254, 'x');
    EXPECT_EQ(Run({word}), 26u);
    std::string out = Output();
    EXPECT_LE(out.size(), 256u);
    EXPECT_EQ(out.back(), '\n');
}

// The order of refusals, row by row: a line that names an adapter the list does not hold (n=13 of
// 12 entries) together with a bad value, a missing parameter or a word too many gets the refusal of
// that value, never the adapter's. Every row of the table that takes an adapter has its line here.
TEST_F(Dispatcher, ABadValueIsRefusedBeforeTheAdapter)
{
    // Four plain adapters and eight converged functions make 12 entries of mixed kinds, so n=13 is
    // the first number past the end.
    MakeList(4, {0x22, 0x22, 0x22, 0x22, 0x24, 0x24, 0x24, 0x24});
    const std::string w0 = "w0=10000000", w1 = "w1=c9abcdef";
    struct Case {
        std::vector<std::string> words;
        uint32_t code;
        const char* message;
    };
    // Commands that take nothing but an adapter have no other value to spoil. Their lines give n=
    // a second time as n=x, which is read too and gives 57, or add a bare "x", which gives 50
    // where the word count still fits and 27 where it is one too many. Lines with a range sit
    // close to it where they can: phyloopback uses c=1499 against a minimum of 1500.
    const std::vector<Case> cases = {
        {{"jumper", "n=13", "s=3"}, 12, "selection value of 3: out of range"},
        {{"setbootdevice", "n=13", "l=300", "t=1", w0, w1}, 36, "Invalid LUN number: 300"},
        {{"setaltboot", "n=13", "i=8", "l=1", w0, w1}, 35, "Index out of range"},
        {{"scriptwwpn", "n=13", "w0=1000000", w1}, 27, "Input for WWN too short"},
        {{"scriptwwnn", "n=13", "w0=1000000G", w1}, 57, "Non-Numeric Input"},
        {{"scriptvwwpn", "n=13", w0, "w1=c9abcdef0"}, 27, "Input for WWN too long"},
        {{"scriptvwwnn", "n=13", "w0=", w1}, 27, "Input for WWN too short"},
        {{"readconfig", "n=13", "r=33", "l=8"}, 5, "config region 33 value out of range"},
        {{"download", "n=13", "i="}, 55, "No Input Parameters"},
        {{"loadimage", "n=13", "i=f.hex", "t=2"}, 68, "Image Type Not Supported"},
        {{"readvitesse", "n=13", "o=x", "c=1"}, 57, "Non-Numeric Input"},
        {{"reset", "n=13", "n=x"}, 57, "Non-Numeric Input"},
        {{"writeffv", "n=13", "i=1.2"}, 55, "Invalid Input Value"},
        {{"writewwn", "n=13", "n=x"}, 57, "Non-Numeric Input"},
        {{"pciloopback", "n=13", "r=1", "o=9"}, 21, "Test Error Option out of range 1 - 3"},
        {{"dmatest", "n=13", "p=ab", "c=64", "r=1"}, 55, "Pattern string longer than 8 bytes or shorter than 3 bytes"},
        {{"intloopback", "n=13", "p=ab", "c=1500", "r=1", "t=1"}, 21,
         "Pattern string longer than 8 bytes or shorter than 3 bytes"},
        {{"phyloopback", "n=13", "p=abcd", "c=1499", "r=1"}, 21, "For PHY Loopback- Byte Count out of range 1500 - 8192"},
        {{"macloopback", "n=13", "p=abcd", "c=1500", "r=0"}, 21, "No Repeat Count"},
        {{"extloopback", "n=13", "p=abcd", "c=99999", "r=1"}, 21, "Byte Count out of range 1500 - 8192"},
        {{"hbaattr", "n=13", "x"}, 27, "hbaattr syntax error"},
        {{"pcidata", "x", "n=13"}, 50, "Incorrect Input Symbols"},
        {{"pcidataext", "x", "n=13"}, 50, "Incorrect Input Symbols"},
        {{"listwwn", "n=13", "x"}, 27, "listwwn syntax error"},
        {{"listmac", "n=13", "x"}, 27, "listmac syntax error"},
        {{"readbootdevice", "x", "n=13"}, 50, "Incorrect Input Symbols"},
        {{"readaltboot", "x", "n=13"}, 50, "Incorrect Input Symbols"},
        {{"listboot", "x", "n=13"}, 50, "Incorrect Input Symbols"},
        {{"disablebootdevice", "x", "n=13"}, 50, "Incorrect Input Symbols"},
        {{"enablebootdevice", "x", "n=13"}, 50, "Incorrect Input Symbols"},
        {{"readnvlog", "x", "n=13"}, 50, "Incorrect Input Symbols"},
        {{"listffv", "n=13", "x"}, 27, "listffv syntax error"},
        {{"listrev", "x", "n=13"}, 50, "Incorrect Input Symbols"},
        {{"restorenvwwn", "x", "n=13"}, 50, "Incorrect Input Symbols"},
        {{"restoredefwwn", "x", "n=13"}, 50, "Incorrect Input Symbols"},
        {{"writevpd", "n=13", "c="}, 55, "No Input Parameters"},
        {{"savevpd", "n=13", "i="}, 55, "No Output file"},
        {{"savewwn", "n=13", "c="}, 55, "No Input Parameters"},
        {{"restorewwn", "n=13", "c="}, 55, "No Input Parameters"},
        {{"vpd", "x", "n=13"}, 50, "Incorrect Input Symbols"},
        {{"personalityinfo", "x", "n=13"}, 50, "Incorrect Input Symbols"},
        {{"changepersonality", "n=13", "p="}, 55, "No Input Parameters"},
        {{"factorydefaults", "n=13", "n=x"}, 57, "Non-Numeric Input\n"},
        {{"getbootparams", "n=13", "p="}, 55, "No Input Parameters\n"},
        {{"setdefbootparams", "n=13", "p="}, 55, "No Input Parameters\n"},
        {{"dump", "n=13", "n=x"}, 57, "Non-Numeric Input"},
        {{"writesvmac", "n=13", "m=00112233445"}, 27, "Input for MAC too short\n"},
        {{"restoredefsvmac", "n=13", "n=x"}, 57, "Non-Numeric Input\n"},
        {{"writevlanprops", "n=13", "i=99999999999", "p=1"}, 55, "Value out of range: 99999999999\n"},
        {{"readvlanprops", "n=13", "n=x"}, 57, "Non-Numeric Input\n"},
        {{"restoredefvlanprops", "n=13", "n=x"}, 57, "Non-Numeric Input\n"},
        {{"readmac", "n=13", "n=x"}, 57, "Non-Numeric Input\n"},
        {{"networkboot", "n=13", "t=iscsi", "s=1"}, 55, "Invalid network boot type\n"},
    };
    // The words that name no adapter at all: nothing to order.
    const std::set<std::string> noAdapter = {"QZRT918SETMACADR", "LOGFILE", "LISTATTR", "LISTFW", "LISTHBA",
                                             "LISTHBAS", "LISTCNA", "VERSION", "SCREENDISPLAY", "HELP", "?"};
    std::set<std::string> covered;
    for (const Case& c : cases) {
        std::string word = c.words[0];
        // The table's words are upper case, so the typed word is raised before it is noted as
        // covered; otherwise the search at the end would miss it.
        for (char& ch : word) {
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        covered.insert(word);
        EXPECT_EQ(Run(c.words), c.code) << c.words[0];
        const std::string out = Output();
        EXPECT_NE(out.find(c.message), std::string::npos) << c.words[0] << ": " << out;
        // "Adapter Number" is part of the refusals for an unknown adapter and for one of the wrong
        // kind. Its absence shows that no adapter message was printed beside the expected one,
        // which the code alone would not reveal.
        EXPECT_EQ(out.find("Adapter Number"), std::string::npos) << c.words[0] << ": " << out;
    }
    // Goes over the table itself, so a command added later fails here until it has a line above or
    // is named as taking no adapter.
    for (const CommandRow& row : CommandRows()) {
        const std::string word(row.word);
        if (noAdapter.count(word) != 0) {
            // Keeps the exception list honest: a row that declares parameters or an adapter check
            // cannot be excused by adding its word there. LOGFILE and SCREENDISPLAY pass although
            // they accept l= and o=, because their rows declare no parameters.
            EXPECT_EQ(row.paramCount, 0u) << word << " takes parameters";
            EXPECT_EQ(row.check, Check::None) << word;
        } else {
            EXPECT_EQ(covered.count(word), 1u) << word << " has no line in the refusal-order table";
        }
    }
}

}  // namespace
