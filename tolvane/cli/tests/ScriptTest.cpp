// Script files: comments, the repeat line, refused lines, the exit status of the last line, and the
// splitting of script lines into words.
#include "FrontEndFixture.h"
#include "Script.h"
#include "TolvaneErrorCodes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test runs command lines and checks the code they leave, the text they print, or both.
// RunScript writes the script into one temporary file that SetUp creates and TearDown removes,
// clears the shared WIN_Error and gExitFlag, and lets ProcessCommandFile run it; the printed text
// is then fetched with Output(). The counts rely on Output() returning only what was printed since
// the call before it. The ParseCmdline0 test stands apart: it uses no fixture and reads the words
// straight from gCmdArgs.
class Scripts : public FrontEndTest {
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        gScript = 1;
        // mkstemp writes the name it picked over the X's, so this must be a writable array.
        char name[] = "/tmp/tolvane_script_XXXXXX";
        int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = name;
    }
    void TearDown() override
    {
        ::unlink(path_.c_str());
        FrontEndTest::TearDown();
    }
    uint32_t RunScript(const std::string& text)
    {
        // The unnamed stream is destroyed at the end of this statement, which closes the file
        // before ProcessCommandFile opens it. Opening it also empties the script of an earlier
        // run.
        std::ofstream(path_) << text;
        // Cleared so that a code left by an earlier run cannot pass for this one's.
        WIN_Error = 0;
        gExitFlag = 0;
        ProcessCommandFile(path_.c_str());
        return WIN_Error;
    }
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    }
    std::string path_;
};

TEST_F(Scripts, CommentsAndEmptyLinesRunNothing)
{
    EXPECT_EQ(RunScript("; a comment\n\n   \n;version\n"), 0u);
    std::string out = Output();
    EXPECT_EQ(out.find("Command:"), std::string::npos);
    EXPECT_NE(out.find(">>>>>>> Test Script starts on "), std::string::npos);
    EXPECT_NE(out.find(">>>>>>> Test Script stops on "), std::string::npos);
}

TEST_F(Scripts, LinesThatStartWithANulAreSkipped)
{
    // Only the text before a NUL belongs to the line: a line that begins with one runs nothing.
    EXPECT_EQ(RunScript(std::string("\0version\nversion\n", 17)), 0u);
    std::string out = Output();
    EXPECT_EQ(out.find("Unknown command"), std::string::npos) << out;
    EXPECT_EQ(Count(out, "Command: version\n"), 1u) << out;
    // The length is given because a plain literal would end at the NUL: 7 letters, the NUL and 5
    // more characters make 13.
    EXPECT_EQ(RunScript(std::string("version\0 x y\n", 13)), 0u);
    EXPECT_EQ(Count(Output(), "Command: version\n"), 1u);
}

TEST_F(Scripts, RepeatRunsTheLinesAboveCountPlusOneTimes)
{
    // r=2 gives three passes, and the last line of the last pass is bogus, hence 26.
    EXPECT_EQ(RunScript("version\nbogus\nrepeat r=2\nversion x y\n"), 26u);
    std::string out = Output();
    EXPECT_EQ(Count(out, "Command: version\n"), 3u);
    EXPECT_EQ(Count(out, "Command: bogus\n"), 3u);
    EXPECT_EQ(Count(out, "Command: version x y"), 0u);  // below the repeat line: never runs
    EXPECT_NE(out.find("***Repeat series of tests #1"), std::string::npos);
    EXPECT_NE(out.find("***Repeat series of tests #2"), std::string::npos);
    EXPECT_NE(out.find("End of Repeating 2 times"), std::string::npos);
    // every executed line is shown as typed and after "Command: "
    EXPECT_EQ(Count(out, "version\n"), 6u);
}

TEST_F(Scripts, ExitStatusFollowsTheLastLine)
{
    EXPECT_EQ(RunScript("bogus\nversion\n"), 0u);
    EXPECT_EQ(RunScript("version\nbogus\n"), 26u);
    EXPECT_NE(Output().find("Reported Error of 26"), std::string::npos);
}

TEST_F(Scripts, RepeatCountMustBeDecimalAndRepeatIsLowerCaseOnly)
{
    // The version line below would have ended the script with 0, so 57 also shows that the bad
    // repeat line stopped it.
    EXPECT_EQ(RunScript("version\nrepeat r=x\nversion\n"), 57u);
    EXPECT_NE(Output().find("Non-Numeric Input Parameter"), std::string::npos);
    EXPECT_EQ(RunScript("REPEAT r=1\n"), 26u);
    EXPECT_EQ(RunScript("version\nrepeat r=0\n"), 0u);
    EXPECT_EQ(Count(Output(), "Command: version"), 1u);
}

TEST_F(Scripts, OverlongLinesAndTooManyWordsAreRefusedWhole)
{
    std::string longLine = "version " + std::string(150, 'x');
    EXPECT_EQ(RunScript(longLine + "\n"), 27u);
    std::string out = Output();
    EXPECT_EQ(out.find("tolvane 12.0"), std::string::npos);  // no piece of it ran
    EXPECT_EQ(out.find("Unknown command"), std::string::npos);

    std::string manyWords = "version";
    // 21 words in only 47 characters, so it is the word count that is refused here, not the
    // length.
    for (int i = 0; i < 20; ++i) {
        manyWords += " a";
    }
    EXPECT_EQ(RunScript(manyWords + "\n"), 27u);
    EXPECT_EQ(Output().find("tolvane 12.0"), std::string::npos);
}

TEST_F(Scripts, LineEndsAndTrailingBlanksAreTrimmed)
{
    // Untrimmed, the three blanks would split this into four words, more than the two VERSION
    // allows.
    EXPECT_EQ(RunScript("version   \r\n"), 0u);
    EXPECT_NE(Output().find("tolvane 12.0.1280.5"), std::string::npos);
    EXPECT_EQ(RunScript(" version\n"), 26u);  // a leading blank gives an empty command word
    EXPECT_NE(Output().find("% Unknown command: \n"), std::string::npos);
}

TEST_F(Scripts, MissingScriptFileGives4)
{
    WIN_Error = 0;
    ProcessCommandFile("/nonexistent/script.txt");
    EXPECT_EQ(WIN_Error, 4u);
}

TEST_F(Scripts, LogFileNamesAreBoundedAndOpened)
{
    std::string dir = path_ + ".d";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    std::string name = dir + "/other.txt";
    gLogFile = nullptr;  // LOGFILE closes the open log; keep the fixture's own
    EXPECT_EQ(Run({"logfile", "l=" + std::string(80, 'a')}), 27u);
    EXPECT_EQ(Run({"logfile", "l="}), 55u);
    EXPECT_EQ(Run({"logfile", "x=1"}), 27u);
    EXPECT_EQ(Run({"logfile", "l=" + name}), 0u);
    EXPECT_NE(gLogFile, nullptr);
    // Closed and cleared here, so that the next LOGFILE does not close the same file again.
    std::fclose(gLogFile);
    gLogFile = nullptr;
    // The path is well under 80 characters: 4 comes from the failed open, not from the length
    // check.
    EXPECT_EQ(Run({"logfile", "l=" + dir + "/missing/x.txt"}), 4u);
    EXPECT_EQ(gLogFile, nullptr);
    ::unlink(name.c_str());
    ::rmdir(dir.c_str());
}

TEST(ParseCmdline0, SplitsAtEveryBlank)
{
    EXPECT_EQ(ParseCmdline0("a  b"), 3);
    EXPECT_STREQ(gCmdArgs[0], "a");
    EXPECT_STREQ(gCmdArgs[1], "");
    EXPECT_STREQ(gCmdArgs[2], "b");
    EXPECT_EQ(ParseCmdline0("a\tb"), 1);
    EXPECT_EQ(ParseCmdline0(""), 0);
}

}  // namespace
