// The command table and the parameter rules: words, bounds, keys, numbers and texts, each refusal
// with its message and code.
#include "CommandHandlers.h"
#include "CommandTable.h"
#include "FrontEndFixture.h"
#include "TolvaneErrorCodes.h"

#include <cctype>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Checks both the words and their positions, so a row added, moved or removed in the table must be
// changed at the same place in this list. Words here are upper case because that is how the table
// holds them.
TEST(CommandTable, HoldsTheWordsInDispatchOrder)
{
    const std::vector<std::string> order = {
        "JUMPER", "SETBOOTDEVICE", "SETALTBOOT", "SCRIPTWWPN", "SCRIPTWWNN", "SCRIPTVWWPN", "SCRIPTVWWNN",
        "READCONFIG", "DOWNLOAD", "LOADIMAGE", "READVITESSE", "RESET", "WRITEFFV", "QZRT918SETMACADR", "WRITEWWN",
        "PCILOOPBACK", "DMATEST", "INTLOOPBACK", "PHYLOOPBACK", "MACLOOPBACK", "EXTLOOPBACK", "LOGFILE",
        "LISTATTR", "HBAATTR", "LISTFW", "PCIDATA", "PCIDATAEXT", "LISTHBA", "LISTHBAS", "LISTCNA", "LISTWWN",
        "LISTMAC", "VERSION", "READBOOTDEVICE", "READALTBOOT", "LISTBOOT", "DISABLEBOOTDEVICE",
        "ENABLEBOOTDEVICE", "READNVLOG", "LISTFFV", "LISTREV", "RESTORENVWWN", "RESTOREDEFWWN", "WRITEVPD",
        "SAVEVPD", "SAVEWWN", "RESTOREWWN", "VPD", "PERSONALITYINFO", "CHANGEPERSONALITY", "FACTORYDEFAULTS",
        "GETBOOTPARAMS", "SETDEFBOOTPARAMS", "SCREENDISPLAY", "DUMP", "WRITESVMAC", "RESTOREDEFSVMAC",
        "WRITEVLANPROPS", "READVLANPROPS", "RESTOREDEFVLANPROPS", "READMAC", "NETWORKBOOT", "HELP", "?"};
    auto rows = CommandRows();
    // Stops the test on a size mismatch, because the loop below indexes the rows by the length of
    // this list and would read past the end of a shorter table.
    ASSERT_EQ(rows.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(rows[i].word, order[i]) << i;
        // Compares addresses, not words: the lookup must give the row itself. If a word stood in
        // the table twice, one of its two positions would fail here, since one lookup cannot
        // return both rows.
        EXPECT_EQ(FindCommand(order[i]), &rows[i]);
    }
}

// The lookup compares exactly. A prefix of several words (LIST), a word with a letter too many
// (LISTHBAX) and the front part of a longer word (QZRT918) find nothing, so a caller must handle a
// null result.
TEST(CommandTable, MatchesWholeWordsOnly)
{
    EXPECT_EQ(FindCommand("LIST"), nullptr);
    EXPECT_EQ(FindCommand("LISTHBAX"), nullptr);
    EXPECT_EQ(FindCommand("QZRT918"), nullptr);
    EXPECT_EQ(FindCommand("listhba"), nullptr);  // the dispatcher upper-cases first
}

// The command list and the table name the same commands: every listed name is a word of the table,
// and every word of the table is listed unless it is one of those that run without being listed.
TEST(CommandTable, HelpListAndTableAgree)
{
    // Words that run but are left out of the command list. A new command that is not to be shown
    // by help belongs here, otherwise the last loop of the test fails for it.
    const std::set<std::string> unlisted = {
        "JUMPER", "LOADIMAGE", "READVITESSE", "WRITEFFV", "PHYLOOPBACK", "MACLOOPBACK", "LISTATTR", "LISTFW",
        "PCIDATA", "PCIDATAEXT", "LISTHBAS", "LISTCNA", "READNVLOG", "LISTFFV", "WRITEVPD", "SAVEVPD",
        "GETBOOTPARAMS", "SETDEFBOOTPARAMS", "NETWORKBOOT", "QZRT918SETMACADR", "?"};
    std::set<std::string> listed;
    for (const char* name : HelpCommandNames()) {
        std::string word(name);
        if (word == "@" || word == "repeat") {
            continue;  // script-file words, not commands
        }
        if (word.back() == '\'') {
            word.pop_back();  // "restoredefvlanprops'" is listed with its apostrophe
        }
        // The help names are written in lower case while the lookup is case-sensitive, so they are
        // raised before the search.
        for (char& c : word) {
            // The cast to unsigned char matters: toupper is undefined for a negative char other
            // than EOF.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        EXPECT_NE(FindCommand(word), nullptr) << name << " is listed but is no command";
        // The second member of insert's result is false when the word was already in the set,
        // which is how a name listed twice is caught.
        EXPECT_TRUE(listed.insert(word).second) << name << " is listed twice";
    }
    for (const CommandRow& row : CommandRows()) {
        const std::string word(row.word);
        // Each count in a set is 0 or 1, so unequal counts mean the word is in exactly one of the
        // two. LOADIMAGE gives 0 and 1 and passes; a new word in neither set gives 0 and 0, and a
        // word in both gives 1 and 1, and both fail.
        EXPECT_NE(listed.count(word), unlisted.count(word)) << word << " must be either listed or known as unlisted";
    }
}

// Every word does its work: none answers that this program does not offer it.
TEST(CommandTable, EveryRowHasAHandler)
{
    for (const CommandRow& row : CommandRows()) {
        EXPECT_NE(row.handler, nullptr) << row.word;
    }
}

// The result is optional: "0" is a valid number with value 0, while an empty text or one with a
// sign, blank or letter gives no value. Callers have to test for presence, not for zero.
TEST(ParseDecimal, AcceptsDigitsOnlyAndSaturates)
{
    EXPECT_EQ(ParseDecimal("0"), 0u);
    EXPECT_EQ(ParseDecimal("257"), 257u);
    EXPECT_EQ(ParseDecimal("4294967295"), 4294967295u);
    // Twenty digits do not fit 32 bits and end at the same value as "4294967295" above. The result
    // alone therefore cannot tell an overflow from the largest number; a caller that must refuse
    // the overflow has to look at the text as well.
    EXPECT_EQ(ParseDecimal("99999999999999999999"), UINT32_MAX);
    EXPECT_FALSE(ParseDecimal(""));
    EXPECT_FALSE(ParseDecimal("12a"));
    EXPECT_FALSE(ParseDecimal("-1"));
    EXPECT_FALSE(ParseDecimal(" 1"));
}

// One line of input with what the parser must answer. The message is searched for as a part of the
// output, so a text that ends in a newline also pins the end of that printed line.
struct ParseCase {
    std::vector<std::string> words;  // word 0 is the command word (upper case)
    uint32_t code;
    const char* message;             // part of what is printed; nullptr: nothing checked
};

// Adds the parameter to the existing fixture through WithParamInterface, which keeps the list and
// output helpers of FrontEndTest usable in the parameterised test.
class ParameterRules : public FrontEndTest, public ::testing::WithParamInterface<ParseCase> {};

// Calls the parser directly instead of going through the dispatcher, so the rows give the command
// word already in upper case and test the rules for the values alone.
TEST_P(ParameterRules, RefusesWithMessageAndCode)
{
    // Two plain adapters and one converged function make three entries, which is why many rows
    // below can name n=3.
    MakeList(2, {0x22});
    const ParseCase& c = GetParam();
    const CommandRow* row = FindCommand(c.words[0]);
    // The row is dereferenced below, so a misspelt command word in a case must end the test here.
    ASSERT_NE(row, nullptr);
    // The word table is a global that keeps its content between cases; clearing it stops words of
    // an earlier, longer line from being left behind.
    std::memset(gCmdArgs, 0, sizeof gCmdArgs);
    for (size_t i = 0; i < c.words.size(); ++i) {
        std::snprintf(gCmdArgs[i], kCmdWordSize, "%s", c.words[i].c_str());
    }
    ParsedParams out;
    // The count includes the command word, so a line with three parameters passes 4. The table
    // goes in as a writable span because the parser may change the words in place.
    EXPECT_EQ(ParseParameters(*row, std::span<char[256]>(gCmdArgs), static_cast<int>(c.words.size()), out), c.code);
    if (c.message != nullptr) {
        EXPECT_NE(Output().find(c.message), std::string::npos) << c.message;
    }
}

// Many rows stand in pairs on the two sides of a limit: r=32 passes and r=33 gives 5, l=4 passes
// and l=3 gives 55, a personality name of 19 characters passes and one of 20 does not. "n=ALLx"
// gives 35 like "n=all", so only the start of the value is compared, while the mixed-case "All"
// falls through to the numeric test and gives 57. In "i=/img/an=1.grp" the parser also finds n=
// with the value "1.grp", hence 57.
INSTANTIATE_TEST_SUITE_P(
    Table, ParameterRules,
    ::testing::Values(
        // n=: all only where accepted, decided before the numeric test; "All" is not all
        ParseCase{{"READBOOTDEVICE", "n=all"}, 35, "Command does not support All Adapters option\n"},
        ParseCase{{"READBOOTDEVICE", "n=ALLx"}, 35, nullptr},
        ParseCase{{"READBOOTDEVICE", "n=All"}, 57, "Non-Numeric Input\n"},
        ParseCase{{"READBOOTDEVICE", "n="}, 57, "Non-Numeric Input"},
        ParseCase{{"RESET", "n=all"}, 0, nullptr},
        ParseCase{{"READBOOTDEVICE", "N=1"}, 0, nullptr},
        // decimal ranges at parse time
        ParseCase{{"READCONFIG", "n=1", "r=33", "l=8"}, 5, "config region 33 value out of range"},
        ParseCase{{"READCONFIG", "n=1", "r=32", "l=3"}, 55, "Byte Length too small"},
        ParseCase{{"READCONFIG", "n=1", "r=32", "l=4"}, 0, nullptr},
        ParseCase{{"READCONFIG", "n=1", "r=x", "l=4"}, 57, "Non-Numeric Input"},
        ParseCase{{"JUMPER", "n=1", "s=3"}, 12, "selection value of 3: out of range"},
        ParseCase{{"JUMPER", "n=1", "s=2", "r=5"}, 5, "config region 5 value out of range"},
        ParseCase{{"SETALTBOOT", "n=1", "i=8", "l=0", "w0=10000000", "w1=C9ABCDEF"}, 35, "Index out of range"},
        ParseCase{{"LOADIMAGE", "n=1", "i=f", "t=2"}, 68, "Image Type Not Supported"},
        ParseCase{{"LOADIMAGE", "n=1", "i=f", "t=225"}, 0, nullptr},
        ParseCase{{"DMATEST", "n=3", "p=ab", "c=64", "r=1"}, 55, "Pattern string longer than 8 bytes"},
        ParseCase{{"DMATEST", "n=3", "p=123456789", "c=64", "r=1"}, 55, nullptr},
        ParseCase{{"DMATEST", "n=3", "p=abc", "c=4097", "r=1"}, 55, "Byte Count out of range 64 - 4096"},
        ParseCase{{"DMATEST", "n=3", "p=abc", "c=64", "r=0"}, 55, "No Repeat Count"},
        // texts: empty values and fixed-size fields
        ParseCase{{"DOWNLOAD", "n=1", "i="}, 55, "No Input Parameters"},
        ParseCase{{"SAVEVPD", "n=1", "i="}, 55, "No Output file"},
        ParseCase{{"CHANGEPERSONALITY", "n=3", "p=1234567890123456789"}, 0, nullptr},
        ParseCase{{"CHANGEPERSONALITY", "n=3", "p=12345678901234567890"}, 55, "Invalid Input Value"},
        ParseCase{{"NETWORKBOOT", "n=3", "t=PXEBOOT", "s=1"}, 55, "Invalid network boot type\n"},
        ParseCase{{"NETWORKBOOT", "n=3", "t=pxe", "s=2"}, 55, "Invalid network boot setting\n"},
        ParseCase{{"NETWORKBOOT", "n=x", "t=pxe", "s=1"}, 57, "Non-Numeric Input!\n"},
        // world-wide-name and MAC words
        ParseCase{{"SCRIPTWWPN", "n=1", "w0=1000000", "w1=C9ABCDEF"}, 27, "Input for WWN too short"},
        ParseCase{{"SCRIPTWWPN", "n=1", "w0=100000000", "w1=C9ABCDEF"}, 27, "Input for WWN too long"},
        ParseCase{{"SCRIPTWWPN", "n=1", "w0=1000000G", "w1=C9ABCDEF"}, 57, "Non-Numeric Input"},
        ParseCase{{"SCRIPTWWPN", "n=1", "w0=10000000", "w1=c9abcdef"}, 0, nullptr},
        ParseCase{{"SCRIPTWWPN", "n=1", "xw0=10000000", "w1=c9abcdef"}, 50, "Incorrect Input Symbols"},
        ParseCase{{"WRITESVMAC", "n=3", "m=00112233445"}, 27, "Input for MAC too short\n"},
        ParseCase{{"WRITESVMAC", "n=3", "m=0011223344556"}, 27, "Input for MAC too long\n"},
        ParseCase{{"WRITESVMAC", "n=3", "m=00112233445Z"}, 57, "Non-Numeric Input\n"},
        // lower-case-only keys
        ParseCase{{"WRITEVLANPROPS", "n=3", "I=5", "P=1"}, 50, "Incorrect Input Symbols\n"},
        ParseCase{{"WRITEVLANPROPS", "n=3", "i=5", "p=1"}, 0, nullptr},
        // a key anywhere in a word counts: the file word is also an n= word
        ParseCase{{"DOWNLOAD", "n=1", "i=/img/an=1.grp"}, 57, "Non-Numeric Input"},
        // counter minimum
        ParseCase{{"SAVEWWN", "n=1", "x=file"}, 50, "Incorrect Input Symbols"}),
    [](const ::testing::TestParamInfo<ParseCase>& info) {
        // The words of the line, letters and digits only, then the row number (names must be unique).
        std::string name;
        // GoogleTest accepts only letters, digits and underscores in these names, so "=", "/" and
        // "." are dropped. The row {"RESET", "n=all"} at index 4 becomes RESET_nall_4.
        for (const std::string& w : info.param.words) {
            for (char ch : w) {
                if (std::isalnum(static_cast<unsigned char>(ch)))
                    name += ch;
            }
            name += '_';
        }
        // The index is the position in the list above, so a row inserted in the middle renames the
        // tests after it; a filter that names a single case must then be adjusted.
        return name + std::to_string(info.index);
    });

// The parameters come in a different order in the two halves, n= last and then first, to show that
// the keys and not the positions decide.
TEST_F(FrontEndTest, WwnWordsAreReadAsHexAndMacAsTwoHalves)
{
    std::memset(gCmdArgs, 0, sizeof gCmdArgs);
    std::snprintf(gCmdArgs[0], kCmdWordSize, "SCRIPTWWPN");
    std::snprintf(gCmdArgs[1], kCmdWordSize, "w0=10000000");
    std::snprintf(gCmdArgs[2], kCmdWordSize, "w1=c9abcdef");
    std::snprintf(gCmdArgs[3], kCmdWordSize, "n=1");
    ParsedParams p;
    ASSERT_EQ(ParseParameters(*FindCommand("SCRIPTWWPN"), std::span<char[256]>(gCmdArgs), 4, p), 0u);
    EXPECT_EQ(p.Number(Key::W0), 0x10000000u);
    EXPECT_EQ(p.Number(Key::W1), 0xC9ABCDEFu);
    EXPECT_STREQ(gCmdArgs[2], "w1=C9ABCDEF");  // upper-cased in place by the check
    EXPECT_EQ(p.adapterNumber, 1u);

    // The table is not cleared here: slot 3 is outside the count of 3 passed below, so the n=1
    // written there for the first line must play no part in the second.
    std::snprintf(gCmdArgs[0], kCmdWordSize, "WRITESVMAC");
    std::snprintf(gCmdArgs[1], kCmdWordSize, "n=3");
    std::snprintf(gCmdArgs[2], kCmdWordSize, "m=0011aabbccdd");
    // A fresh result object keeps numbers parsed from the first line from passing for those of the
    // second.
    ParsedParams m;
    ASSERT_EQ(ParseParameters(*FindCommand("WRITESVMAC"), std::span<char[256]>(gCmdArgs), 3, m), 0u);
    // The twelve digits are split four and eight: 0011 becomes the high half 0x0011 and aabbccdd
    // the low half 0xAABBCCDD.
    EXPECT_EQ(m.macHigh, 0x0011u);
    EXPECT_EQ(m.macLow, 0xAABBCCDDu);
}

// A process status keeps only its low 8 bits on POSIX systems. 256, 512 and 0x80000000 all have a
// zero low byte and would look like success to a shell, so they must be mapped to something else.
// The test asks only that the result is not 0, not which value it is.
TEST(ExitStatus, KeepsCodesUpTo255AndNeverWrapsToSuccess)
{
    EXPECT_EQ(ExitStatusOf(0), 0);
    EXPECT_EQ(ExitStatusOf(80), 80);
    EXPECT_EQ(ExitStatusOf(255), 255);
    EXPECT_NE(ExitStatusOf(256), 0);
    EXPECT_NE(ExitStatusOf(512), 0);
    EXPECT_NE(ExitStatusOf(0x80000000u), 0);
    // 80 and 87 count as success although they are not zero. ExitStatusOf still passes 80 on
    // unchanged, so a calling script sees 80, not 0.
    EXPECT_TRUE(IsSuccessCode(80));
    EXPECT_TRUE(IsSuccessCode(87));
    EXPECT_FALSE(IsSuccessCode(89));
}

}  // namespace
