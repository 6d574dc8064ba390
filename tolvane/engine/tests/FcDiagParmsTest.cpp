// The test commands' parameter parsers over a list of two Fibre Channel ports (the second a Fenrow
// board) and one converged function: the forms each parser accepts and refuses, with the message,
// the command error code and the test globals they leave.
#include "AdapterList.h"
#include "FcDiagnostics.h"
#include "FrontEndGlobals.h"
#include "TolvaneAdapterDiscovery.h"
#include "wintolvane.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each value picks one call in Run: Fc goes to getTestParms, Internal and External to
// getTestParms4 with 0 or 1, Phy and Mac to getTestParms4v2 with 2 or 1. A value added here needs
// its own branch there; without one rc stays 0 and the line looks refused.
enum class Parser { Fc, Internal, External, Phy, Mac };

// Filled by position, both in kCases and in the hand-built cases of the last test, so a field
// moved or inserted here shifts the values of each row.
struct Case {
    // Ends the generated test name, so it must be unique in kCases and made of letters and digits.
    // The cases built by hand leave it empty because they are not registered as tests.
    const char* name;
    Parser parser;
    const char* line;     // the command words
    int accepted;         // the parser's answer (nonzero: 1)
    uint32_t code;        // WIN_Error afterwards (starts at 0)
    const char* message;  // printed, or "" for no check
};

// Adapter numbers are typed from 1: n=3 is gAdapters[2], the converged function. The large numbers
// sit where a narrowing conversion would hide them: r=4294967296 would become 0 in 32 bits,
// r=2147483648 is one past a signed int, and c=4294968796 would wrap to 1500, a permitted byte
// count. A refusal does not imply a code: several rows expect answer 0 with WIN_Error still 0,
// which is why the two are listed apart.
const Case kCases[] = {
    // PCILOOPBACK: n=, r= and o= all needed.
    {"FcOneAdapter", Parser::Fc, "PCILOOPBACK n=1 r=10 o=1", 1, 0, ""},
    {"FcAllAdapters", Parser::Fc, "PCILOOPBACK n=all r=1 o=3", 1, 0, ""},
    {"FcAllUpperCaseIsNotANumber", Parser::Fc, "PCILOOPBACK n=ALL r=1 o=3", 0, 57, "Non-Numeric Input"},
    {"FcTooFewWords", Parser::Fc, "PCILOOPBACK n=1 r=1", 0, 0, "syntax error"},
    {"FcMissingOption", Parser::Fc, "PCILOOPBACK n=1 r=1 x=1", 0, 0, ""},
    {"FcZeroCycles", Parser::Fc, "PCILOOPBACK n=1 r=0 o=1", 0, 55, "No Repeat Count"},
    {"FcCyclesPast32Bits", Parser::Fc, "PCILOOPBACK n=1 r=4294967296 o=1", 0, 55, "No Repeat Count"},
    {"FcNegativeCycles", Parser::Fc, "PCILOOPBACK n=1 r=-1 o=1", 0, 57, "Non-Numeric Input"},
    {"FcErrorOptionZero", Parser::Fc, "PCILOOPBACK n=1 r=1 o=0", 0, 55, "Test Error Option out of range 1 - 3"},
    {"FcErrorOptionFour", Parser::Fc, "PCILOOPBACK n=1 r=1 o=4", 0, 55, "Test Error Option out of range 1 - 3"},
    {"FcConvergedFunction", Parser::Fc, "PCILOOPBACK n=3 r=1 o=1", 0, 0, "Command not supported on Adapter Number: 3\n"},
    {"FcNoSuchAdapter", Parser::Fc, "PCILOOPBACK n=9 r=1 o=1", 0, 0, "Invalid Adapter Number: 9\n"},
    {"FcAdapterZero", Parser::Fc, "PCILOOPBACK n=0 r=1 o=1", 0, 0, "Invalid Adapter Number: 0\n"},
    {"FcNoAllForIntloopback", Parser::Fc, "INTLOOPBACK n=all r=1 o=1", 0, 0,
     "Invalid option: intloopback does not support n=all"},
    // INTLOOPBACK: a converged function takes n=, r=, c=, t= and p=; others go to getTestParms.
    {"IntConverged", Parser::Internal, "INTLOOPBACK n=3 r=2 c=1500 t=1 p=abc", 1, 0, ""},
    {"IntFibreChannelGoesToFcParser", Parser::Internal, "INTLOOPBACK n=1 r=5 o=2", 1, 0, ""},
    {"IntAllUpperCaseGoesToFcParser", Parser::Internal, "INTLOOPBACK n=ALL r=5 o=2", 0, 57, "Non-Numeric Input"},
    {"IntFenrow", Parser::Internal, "INTLOOPBACK n=2 r=2 c=1500 t=1 p=abc", 0, 71,
     "Command not supported on Adapter Number: 2\n"},
    {"IntNoSuchAdapter", Parser::Internal, "INTLOOPBACK n=7 r=2 c=1500 t=1 p=abc", 0, 0, "Invalid Adapter Number: 7\n"},
    {"IntAdapterNotANumber", Parser::Internal, "INTLOOPBACK n=x r=2 c=1500 t=1 p=abc", 0, 57, "Non-Numeric Input"},
    {"IntTooFewWords", Parser::Internal, "INTLOOPBACK n=3 r=2 c=1500 p=abc", 0, 0, "syntax error"},
    // The adapter is checked before the word count: the Fibre Channel form is the shorter one.
    {"IntFcFormNoSuchAdapter", Parser::Internal, "INTLOOPBACK n=13 r=1 o=1", 0, 0, "Invalid Adapter Number: 13\n"},
    {"IntFcFormFenrow", Parser::Internal, "INTLOOPBACK n=2 r=1 o=1", 0, 71, "Command not supported on Adapter Number: 2\n"},
    {"IntTooFewWordsBeforeTheAdapter", Parser::Internal, "INTLOOPBACK r=1 n=13 o=1", 0, 0, "syntax error"},
    {"ExtFcFormNoSuchAdapter", Parser::External, "EXTLOOPBACK n=13 r=1 o=1", 0, 0, "Invalid Adapter Number: 13\n"},
    {"IntZeroCycles", Parser::Internal, "INTLOOPBACK n=3 r=0 c=1500 t=1 p=abc", 0, 55, "No Repeat Count"},
    {"IntCyclesPastInt", Parser::Internal, "INTLOOPBACK n=3 r=2147483648 c=1500 t=1 p=abc", 0, 55, "No Repeat Count"},
    {"IntTypeThree", Parser::Internal, "INTLOOPBACK n=3 r=2 c=1500 t=3 p=abc", 0, 55, "Test Type out of range 1 - 2"},
    {"IntShortPattern", Parser::Internal, "INTLOOPBACK n=3 r=2 c=1500 t=1 p=ab", 0, 55,
     "Pattern string longer than 8 bytes or shorter than 3 bytes"},
    {"IntLongPattern", Parser::Internal, "INTLOOPBACK n=3 r=2 c=1500 t=1 p=abcdefghi", 0, 55,
     "Pattern string longer than 8 bytes or shorter than 3 bytes"},
    {"IntMacLoopbackAt4056", Parser::Internal, "INTLOOPBACK n=3 r=2 c=4056 t=1 p=abc", 1, 0, ""},
    {"IntMacLoopbackPast4056", Parser::Internal, "INTLOOPBACK n=3 r=2 c=4057 t=1 p=abc", 0, 55,
     "For MAC Loopback- Byte Count out of range 1500 - 4056"},
    {"IntPhyLoopbackPast8192", Parser::Internal, "INTLOOPBACK n=3 r=2 c=8193 t=2 p=abc", 0, 55,
     "Byte Count out of range 1500 - 8192"},
    {"IntByteCountWrapsNotIntoRange", Parser::Internal, "INTLOOPBACK n=3 r=2 c=4294968796 t=2 p=abc", 0, 55,
     "Byte Count out of range 1500 - 8192"},
    // EXTLOOPBACK: no t=, the one-port type.
    {"ExtConverged", Parser::External, "EXTLOOPBACK n=3 r=2 c=8192 p=abcdefgh", 1, 0, ""},
    {"ExtTooFewWords", Parser::External, "EXTLOOPBACK n=3 r=2 c=1500", 0, 0, "syntax error"},
    {"ExtNoAll", Parser::External, "EXTLOOPBACK n=all r=2 o=1", 0, 0, "Invalid option: extloopback does not support n=all"},
    // PHYLOOPBACK and MACLOOPBACK: converged functions only.
    {"PhyConverged", Parser::Phy, "PHYLOOPBACK n=3 r=1 c=1500 p=abcd", 1, 0, ""},
    {"PhyFibreChannel", Parser::Phy, "PHYLOOPBACK n=1 r=1 c=1500 p=abcd", 0, 71,
     "Command not supported on Adapter Number: 1\n"},
    {"PhyByteCount", Parser::Phy, "PHYLOOPBACK n=3 r=1 c=9000 p=abcd", 0, 55,
     "For PHY Loopback- Byte Count out of range 1500 - 8192"},
    {"PhyNoAll", Parser::Phy, "PHYLOOPBACK n=all r=1 o=1", 0, 0, "Invalid option: phyloopback does not support n=all"},
    {"MacAt8192", Parser::Mac, "MACLOOPBACK n=3 r=1 c=8192 p=abcd", 1, 0, ""},
    {"MacByteCount", Parser::Mac, "MACLOOPBACK n=3 r=1 c=1000 p=abcd", 0, 55,
     "For MAC Loopback- Byte Count out of range 1500 - 8192"},
    {"MacMissingPattern", Parser::Mac, "MACLOOPBACK n=3 r=1 c=1500 x=1", 0, 21, ""},
    {"MacTooFewWords", Parser::Mac, "MACLOOPBACK n=3 r=1 c=1500", 0, 0, "syntax error"},
    {"PhyTooFewWordsNoSuchAdapter", Parser::Phy, "PHYLOOPBACK n=13 r=1", 0, 0, "Invalid Adapter Number: 13\n"},
};

// GoogleTest finds this through the namespace of Case and shows the command line as the
// parameter's value, where it would otherwise dump the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.line;
}

// Serves both the table test and a plain TEST_F; the latter has no parameter, so its body must not
// call GetParam.
class TestParms : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        // Only the two Fibre Channel ports count here, while gTotalHBAs adds the converged
        // function that follows them in gAdapters.
        gAdapterCount = 2;
        gTotalHBAs = 3;
        // Zeroed entries are enough for the parsers: entry 0 stays as it is and is taken for an
        // ordinary Fibre Channel port.
        gAdapters.assign(3, AdapterListEntry{});
        gAdapters[1].pciDeviceId = 0xE131;  // Fenrow
        gAdapters[2].functionFlags = kFunctionCNA | kFunctionNIC;
        gScreen = 1;
        gLogFile = nullptr;
        WIN_Error = 0;
        // -1 and the 99 below are values no accepted line leaves, so finding 0 or 1, or adapter
        // index 2, proves that the parser wrote them.
        gTestOnOrsolo = -1;
        gSelectedAdapter = 99;
        gTestByteCount = 0;
        gLoopbackTestType = 0;
        gSelectedPattern[0] = '\0';
    }
    void TearDown() override { gAdapters.clear(); }

    // Runs the parser of the case over its words; the console output.
    int Run(const Case& c, std::string& out)
    {
        // One test body calls Run several times without SetUp in between. Without the clearing,
        // the five words of EXTLOOPBACK would still be followed by the sixth word of the
        // INTLOOPBACK line before it.
        std::memset(gCmdArgs, 0, sizeof gCmdArgs);
        std::istringstream words(c.line);
        std::string word;
        int count = 0;
        // The count includes the command itself, so "PCILOOPBACK n=1 r=10 o=1" gives 4. Words past
        // kCmdWords are dropped, not written beyond the array.
        while (words >> word && count < kCmdWords)
            std::snprintf(gCmdArgs[count++], kCmdWordSize, "%s", word.c_str());
        // GoogleTest allows one stdout capture at a time, so nothing between here and the matching
        // Get may leave the function.
        testing::internal::CaptureStdout();
        int rc = 0;
        switch (c.parser) {
        case Parser::Fc:
            rc = getTestParms(count);
            break;
        case Parser::Internal:
            rc = getTestParms4(count, 0);
            break;
        case Parser::External:
            rc = getTestParms4(count, 1);
            break;
        case Parser::Phy:
            rc = getTestParms4v2(count, 2);
            break;
        case Parser::Mac:
            rc = getTestParms4v2(count, 1);
            break;
        }
        out = testing::internal::GetCapturedStdout();
        return rc;
    }
};

TEST_P(TestParms, AcceptsOrRefusesWithItsMessageAndCode)
{
    const Case& c = GetParam();
    std::string out;
    const int rc = Run(c, out);
    // The parsers promise only nonzero for acceptance, so the answer is folded to 1 before
    // comparing.
    EXPECT_EQ(rc != 0 ? 1 : 0, c.accepted) << out;
    EXPECT_EQ(WIN_Error, c.code) << out;
    // A substring match, so other text around the message does not matter; an empty message means
    // unchecked, not that nothing was printed.
    if (*c.message != '\0') {
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    // For a refused line the table makes no claim about the other globals, which may be partly
    // set.
    if (c.accepted == 0 || c.code != 0)
        return;
    // What an accepted line leaves for the tests.
    const bool fc = c.parser == Parser::Fc || std::strstr(c.line, "o=") != nullptr;
    // An o= word marks the Fibre Channel form even under INTLOOPBACK: "INTLOOPBACK n=1 r=5 o=2" is
    // handed to getTestParms and leaves 0. The search covers the whole line, so a pattern in
    // kCases must not contain "o=".
    EXPECT_EQ(gTestOnOrsolo, fc ? 0 : 1);
    if (!fc) {
        // Holds because each accepted converged row uses n=3, stored as the zero-based index 2.
        EXPECT_EQ(gSelectedAdapter, 2u);
    }
}

// Names each test after its row, as in
// Forms/TestParms.AcceptsOrRefusesWithItsMessageAndCode/FcOneAdapter, so that one form can be run
// by filter.
INSTANTIATE_TEST_SUITE_P(Forms, TestParms, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The lines run one after another on the same globals, so each must overwrite what the one before
// it left. ASSERT stops at a refused line, whose globals would say nothing.
TEST_F(TestParms, AcceptedParametersReachTheTestGlobals)
{
    std::string out;
    ASSERT_EQ(Run({"", Parser::Fc, "PCILOOPBACK n=2 r=7 o=2", 1, 0, ""}, out), 1) << out;
    // One flag per Fibre Channel port and none for the converged function: n=2 sets the second.
    // This also shows PCILOOPBACK accepting the Fenrow board that INTLOOPBACK refuses with 71.
    EXPECT_EQ(gAdapterUnderTest, (std::vector<int>{0, 1}));
    EXPECT_EQ(GTestLoopCount, 7u);
    EXPECT_EQ(GTestErrorOpt, 2u);
    ASSERT_EQ(Run({"", Parser::Fc, "PCILOOPBACK n=all r=1 o=3", 1, 0, ""}, out), 1) << out;
    EXPECT_EQ(gAdapterUnderTest, (std::vector<int>{1, 1}));

    ASSERT_EQ(Run({"", Parser::Internal, "INTLOOPBACK n=3 r=12 c=2000 t=2 p=abcdefgh", 1, 0, ""}, out), 1) << out;
    // The converged form keeps its cycles in this global, not in GTestLoopCount, which the Fibre
    // Channel form fills.
    EXPECT_EQ(gTestRepeatCount, 12);
    EXPECT_EQ(gTestByteCount, 2000u);
    EXPECT_EQ(gLoopbackTestType, 2u);
    // Eight characters is the longest pattern accepted, so this also checks that the last one and
    // the terminator survive.
    EXPECT_STREQ(gSelectedPattern, "abcdefgh");
    ASSERT_EQ(Run({"", Parser::External, "EXTLOOPBACK n=3 r=1 c=1500 p=xyz", 1, 0, ""}, out), 1) << out;
    // EXTLOOPBACK has no t= word, so the parser supplies 3 itself, a value that t= refuses when
    // typed.
    EXPECT_EQ(gLoopbackTestType, 3u);
    ASSERT_EQ(Run({"", Parser::Mac, "MACLOOPBACK n=3 r=1 c=1500 p=xyz", 1, 0, ""}, out), 1) << out;
    // The line before left 3, so 1 shows that MACLOOPBACK sets the type although it has no t= word
    // either.
    EXPECT_EQ(gLoopbackTestType, 1u);
}

}  // namespace
