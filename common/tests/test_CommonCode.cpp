/*
 * Checks number and version parsing, byte swapping, console and log printing, dumps, timers and
 * keyboard waits against fixed tables and captured output. Much of the tested code works through
 * globals: gScript decides whether a trailing line ending is accepted, gScreen and gLogFile decide
 * where text goes, and szTempBuffer holds the message for PrintTwo. The fixture therefore sets
 * these four before each test. Output tests swap a descriptor for a temporary file and read it
 * back, while the keyboard tests put a pipe on descriptor 0.
 */
#include "CommonCode.h"
#include "FrontEndGlobals.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

class CommonCodeTest : public ::testing::Test {
  protected:
    // gLogLost is not reset here, so a test that makes the log fail has to clear it before and
    // after.
    void SetUp() override {
        gScreen = 1;
        gScript = 0;
        gLogFile = nullptr;
        std::memset(szTempBuffer, 0, sizeof szTempBuffer);
    }
    // Closes a log the test left open. CloseLogFile and a failed write set gLogFile to null, which
    // keeps the same stream from being closed twice.
    void TearDown() override {
        if (gLogFile != nullptr) {
            std::fclose(gLogFile);
            gLogFile = nullptr;
        }
        gScreen = 1;
        gScript = 0;
    }

    // Needs a stream open for reading as well as writing, as tmpfile() gives. The stream stays
    // open, so TearDown can still close it.
    static std::string ReadAll(FILE* f) {
        std::fflush(f);
        std::rewind(f);
        std::string out;
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            out.append(buf, n);
        }
        return out;
    }
};

// One row for the text checks: 1 means accepted, 0 rejected. The same text can appear twice with a
// different script value, as "12\r\n" does.
struct TextCase {
    const char* text;
    int script; // gScript while checking
    int expected;
};

} // namespace

TEST_F(CommonCodeTest, IsDecNumericTable) {
    const TextCase cases[] = {
        {"0", 0, 1},   {"1234567890", 0, 1}, {"", 0, 1},    {"12\r\n", 1, 1},   {"12\r\n", 0, 0},
        {"\n", 1, 1},  {"12a", 0, 0},        {"-1", 0, 0},  {"+1", 0, 0},       {" 1", 0, 0},
        {"1.5", 0, 0}, {"0x10", 0, 0},       {"12 ", 1, 0}, {"\xd9\xa3", 0, 0},
    };
    for (const auto& c : cases) {
        gScript = c.script;
        EXPECT_EQ(IsDecNumeric(c.text), c.expected) << "'" << c.text << "' script=" << c.script;
    }
    EXPECT_EQ(IsDecNumeric(nullptr), 0);
}

TEST_F(CommonCodeTest, IsHexNumericTableAndUpperCasesInPlace) {
    const TextCase cases[] = {
        {"0123456789abcdef", 0, 1}, {"DEADBEEF", 0, 1}, {"", 0, 1},    {"0x10", 0, 0}, {"12g", 0, 0},
        {"ab\r\n", 1, 1},           {"ab\r\n", 0, 0},   {"a b", 0, 0}, {"-1", 0, 0},
    };
    for (const auto& c : cases) {
        gScript = c.script;
        // IsHexNumeric writes upper case into its argument, so it gets a copy; the table's string
        // literals must not be modified.
        std::string text = c.text;
        EXPECT_EQ(IsHexNumeric(text.data()), c.expected) << "'" << c.text << "' script=" << c.script;
    }
    gScript = 0;
    char wwn[] = "10000000c9a1b2c3";
    EXPECT_EQ(IsHexNumeric(wwn), 1);
    EXPECT_STREQ(wwn, "10000000C9A1B2C3");
    EXPECT_EQ(IsHexNumeric(nullptr), 0);
}

// Every accepted row is eight characters long, line ending included: "1.2.34\r\n" passes in script
// mode as 6 + 2, while "1.2.3" fails with five.
TEST_F(CommonCodeTest, FfvStringTable) {
    const TextCase cases[] = {
        {"1.22.333", 0, 1},  {"12.3.456", 0, 1}, {"1.2.3", 0, 0},      {"1.2a.333", 0, 0},
        {"12345678", 0, 0},  {"1.22.33x", 0, 0}, {"1.2.3.45", 0, 1}, // only the first three fields count
        {"1..2.333", 0, 1},                                          // empty fields are skipped
        {"1.22.333 ", 0, 0}, {"", 0, 0},         {"1.2.34\r\n", 1, 1}, {"1.2.34\r\n", 0, 0},
    };
    for (const auto& c : cases) {
        gScript = c.script;
        EXPECT_EQ(isValidFFVString(c.text), c.expected) << "'" << c.text << "'";
    }
    EXPECT_EQ(isValidFFVString(nullptr), 0);
}

// Fields after the fourth are not checked, so "1.2.3.4.x" passes, and empty fields are skipped:
// "1..2.3.4" still has four, "..." has none.
TEST_F(CommonCodeTest, FourPartVersionTable) {
    const TextCase cases[] = {
        {"11.2.0.1", 0, 1}, {"11.2.0", 0, 0},   {"1.2.3.4.x", 0, 1}, {"1.2.3.a", 0, 0},    {"", 0, 0},
        {"...", 0, 0},      {"1..2.3.4", 0, 1}, {"a.b.c.d", 0, 0},   {"11.2.0.1\n", 1, 1},
    };
    for (const auto& c : cases) {
        gScript = c.script;
        EXPECT_EQ(isValid4Tupple(c.text, std::strlen(c.text) + 1), c.expected) << "'" << c.text << "'";
    }
    EXPECT_EQ(isValid4Tupple(nullptr, 16), 0);
    EXPECT_EQ(isValid4Tupple("1.2.3.4", 0), 0);
    // The size is the caller's buffer: its last byte ends the text, even when no NUL is there.
    const char unterminated[8] = {'1', '.', '2', '.', '3', '.', '4', '5'};
    EXPECT_EQ(isValid4Tupple(unterminated, sizeof unterminated), 1);
    EXPECT_EQ(isValid4Tupple("1.2.3.4", 6), 0); // seen as "1.2.3"
}

TEST_F(CommonCodeTest, SwapBytesTurnsEveryWord) {
    uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
    SwapBytes1(bytes, sizeof bytes);
    const uint8_t expected[] = {4, 3, 2, 1, 8, 7, 6, 5};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);

    // A partial last word is left alone and nothing beyond the length is touched.
    uint8_t odd[] = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE};
    SwapBytes1(odd, 6);
    const uint8_t oddExpected[] = {4, 3, 2, 1, 5, 6, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(odd, oddExpected, sizeof odd), 0);
    SwapBytes1(nullptr, 8);
}

TEST_F(CommonCodeTest, ValidateWwnTable) {
    // Names as they are written; ValidateWwn gets them in mailbox word order.
    struct Case {
        uint8_t first, second;
        int expected;
    } cases[] = {
        {0x10, 0x00, 0},  {0x10, 0x01, 58}, {0x11, 0x00, 58}, {0x21, 0x00, 0},
        {0x2F, 0xFF, 0},  {0x30, 0x12, 0},  {0x50, 0x06, 0},  {0x60, 0x00, 58},
        {0x00, 0x00, 58}, {0x40, 0x00, 58}, {0xF0, 0x00, 58},
    };
    for (const auto& c : cases) {
        uint8_t name[8] = {c.first, c.second, 0x00, 0x00, 0xC9, 0x12, 0x34, 0x56};
        uint8_t mailbox[8];
        std::memcpy(mailbox, name, sizeof name);
        // Reverses each 4-byte half: 10 00 00 00 C9 12 34 56 becomes 00 00 00 10 56 34 12 C9. The
        // byte ValidateWwn judges first in the written name is thus at index 3.
        SwapBytes1(mailbox, sizeof mailbox);
        EXPECT_EQ(ValidateWwn(mailbox), c.expected) << std::hex << int(c.first) << " " << int(c.second);
    }
    EXPECT_EQ(ValidateWwn(nullptr), 58);
}

TEST_F(CommonCodeTest, AdapterNumbers) {
    EXPECT_EQ(GetAdapterNumber(0), 1u);
    EXPECT_EQ(GetAdapterNumber(255), 256u);
    EXPECT_EQ(GetAdapterIndex(1), 0);
    // 255 is what 0 - 1 gives in eight bits. GetAdapterIndexV2 is checked with 300, which would
    // not fit in a byte.
    EXPECT_EQ(GetAdapterIndex(0), 255);
    EXPECT_EQ(GetAdapterIndexV2(1), 0u);
    EXPECT_EQ(GetAdapterIndexV2(300), 299u);
}

TEST_F(CommonCodeTest, KXprintfIsBoundedAndNeverReformats) {
    StdoutCapture cap;
    std::string longText(1000, 'L');
    int n1 = KXprintf("%s", longText.c_str());
    int n2 = KXprintf("%s", "100%s %n %d");
    // Taken before the checks because text() also puts the real stdout back, so a failure report
    // is not swallowed by the capture.
    std::string out = cap.text();
    EXPECT_EQ(n1, 255);
    EXPECT_EQ(n2, 11);
    EXPECT_EQ(out, std::string(255, 'L') + "100%s %n %d");
}

TEST_F(CommonCodeTest, PrintTwoWritesMessageUnchangedToConsoleAndScriptLog) {
    gLogFile = std::tmpfile();
    std::snprintf(szTempBuffer, sizeof szTempBuffer, "%s", "Done 100%s %n %x");
    StdoutCapture cap;
    PrintTwo();
    EXPECT_EQ(cap.text(), "Done 100%s %n %x\n");
    EXPECT_EQ(ReadAll(gLogFile), "Done 100%s %n %x\n");
    // The 16 characters of the message plus the line feed that PrintTwo adds.
    EXPECT_EQ(nWrite, 17);
}

TEST_F(CommonCodeTest, PrintTwoHonoursScreenSwitch) {
    gScreen = 0;
    gLogFile = std::tmpfile();
    std::snprintf(szTempBuffer, sizeof szTempBuffer, "quiet");
    StdoutCapture cap;
    PrintTwo();
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(ReadAll(gLogFile), "quiet\n");
}

TEST_F(CommonCodeTest, PrintTwoNeverRunsPastAFullBuffer) {
    // 255 characters, and then a buffer with no terminator at all: both end as 254 + line feed.
    for (size_t fill : {size_t{254}, size_t{255}, sizeof szTempBuffer}) {
        std::memset(szTempBuffer, 'M', fill);
        if (fill < sizeof szTempBuffer) {
            szTempBuffer[fill] = '\0';
        }
        StdoutCapture cap;
        PrintTwo();
        EXPECT_EQ(cap.text(), std::string(254, 'M') + "\n") << fill;
        // In the unterminated case this byte held an 'M' before the call, so PrintTwo itself must
        // have ended the text: 254 characters, the line feed at index 254, the terminator here.
        EXPECT_EQ(szTempBuffer[255], '\0');
    }
}

TEST_F(CommonCodeTest, PrintThreeGoesToBothAndAddsNothing) {
    gLogFile = std::tmpfile();
    // Longer than the 255 characters KXprintf stops at, which shows that PrintThree does not share
    // that limit.
    std::string longText(600, 'p');
    StdoutCapture cap;
    PrintThree("%s|%d", longText.c_str(), 7);
    EXPECT_EQ(cap.text(), longText + "|7");
    EXPECT_EQ(ReadAll(gLogFile), longText + "|7");
}

// A script log that cannot take a line (/dev/full): the reason on standard error, the failure kept,
// the log closed, and the console back on with the line that was lost.
TEST_F(CommonCodeTest, ALogThatLosesALineSaysSoAndTheConsoleTakesOver) {
    gLogLost = 0;
    gScreen = 0;
    // Opening /dev/full succeeds and only writing out the data fails with ENOSPC, so the loss
    // shows up inside PrintTwo rather than here.
    gLogFile = std::fopen("/dev/full", "w");
    ASSERT_NE(gLogFile, nullptr);
    std::snprintf(szTempBuffer, sizeof szTempBuffer, "first");
    StdoutCapture err(2);
    StdoutCapture out;
    PrintTwo();
    // By now the log is closed and gScreen is 1 again, so this line goes to the console alone and
    // the error is reported just once.
    PrintThree("second\n");
    EXPECT_EQ(out.text(), "first\nsecond\n");
    EXPECT_EQ(err.text(), "Unable to write logfile: No space left on device\n");
    EXPECT_EQ(gLogLost, ENOSPC);
    EXPECT_EQ(gLogFile, nullptr);
    EXPECT_EQ(gScreen, 1);
    EXPECT_TRUE(CloseLogFile());  // nothing left open
    gLogLost = 0;
}

// Text that only the close finds lost counts too.
TEST_F(CommonCodeTest, CloseLogFileReportsTextItCouldNotWrite) {
    gLogLost = 0;
    gLogFile = std::fopen("/dev/full", "w");
    ASSERT_NE(gLogFile, nullptr);
    // The text fits in the stream's buffer, so fputs succeeds and the error first appears when
    // CloseLogFile writes the buffer out.
    std::fputs("buffered", gLogFile);
    StdoutCapture err(2);
    EXPECT_FALSE(CloseLogFile());
    EXPECT_EQ(err.text(), "Unable to write logfile: No space left on device\n");
    EXPECT_EQ(gLogLost, ENOSPC);
    EXPECT_EQ(gLogFile, nullptr);
    gLogLost = 0;
}

TEST_F(CommonCodeTest, PrintToLogFileWithoutLogDoesNothing) {
    std::snprintf(szTempBuffer, sizeof szTempBuffer, "x");
    // A marker no successful write would leave, so finding it afterwards shows that nWrite was not
    // touched.
    nWrite = -1;
    PrintToLogFile();
    EXPECT_EQ(nWrite, -1);
}

// dispDlStr adds the dots and a line feed; after that the line ends only once 100 is reported.
TEST_F(CommonCodeTest, DownloadProgressRunsAlongOneLine) {
    StdoutCapture cap;
    dispDlStr("Loading Image");
    dispDlInt(0);
    dispDlInt(50);
    dispDlInt(100);
    EXPECT_EQ(cap.text(), "Loading Image...\n0% complete 50% complete 100% complete\n");
}

TEST_F(CommonCodeTest, Dumps) {
    uint8_t bytes[18];
    for (int i = 0; i < 18; ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    const uint32_t words[] = {0x12345678, 1, 2, 3, 0xFFFFFFFF};
    StdoutCapture cap;
    DumpBytes(bytes, sizeof bytes);
    // The length counts words, not bytes, but the row offsets count bytes: four words fill a row,
    // so the fifth is at 0010.
    DumpWords(words, 5);
    EXPECT_EQ(cap.text(), "\nByte Dump\n0000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n0010: 10 11\n"
                          "\nWord Dump\n0000: 12345678 00000001 00000002 00000003\n0010: ffffffff\n");
}

TEST_F(CommonCodeTest, TimersIgnoreSlotsOutOfRange) {
    // Start and stop are set by hand to get an exact difference, 160 - 100 = 60, without waiting
    // on the clock.
    gSystemTimer[3] = {100, 160};
    EXPECT_EQ(GetTimerResults(3), 60);
    StartTimer(-1);
    StartTimer(kSystemTimerSlots);
    StopTimer(99);
    EXPECT_EQ(GetTimerResults(kSystemTimerSlots), 0);
    StartTimer(0);
    StopTimer(0);
    EXPECT_GE(GetTimerResults(0), 0);
    StdoutCapture cap;
    ShowStartTime(0);
    ShowStopTime(-5);
    std::string out = cap.text();
    // The time takes 19 characters and the line feed one, so nothing is left over that
    // ShowStopTime(-5) could have printed.
    EXPECT_EQ(out.size(), 20u); // "Www Mmm dd hh:mm:ss" and a line feed
    EXPECT_EQ(out.back(), '\n');
}

namespace {

// Puts a pipe on descriptor 0 for its lifetime.
class StdinPipe {
  public:
    StdinPipe() {
        int p[2];
        if (::pipe(p) == 0) {
            readEnd_ = p[0];
            writeEnd_ = p[1];
        }
        saved_ = ::dup(0);
        ::dup2(readEnd_, 0);
    }
    ~StdinPipe() {
        closeWriter();
        ::dup2(saved_, 0);
        ::close(saved_);
        ::close(readEnd_);
        // End of input sticks to stdin as a flag; left set, it could make a later test's reads
        // fail although descriptor 0 is restored.
        std::clearerr(stdin);
    }
    StdinPipe(const StdinPipe&) = delete;
    StdinPipe& operator=(const StdinPipe&) = delete;
    // Keep the text short: nothing reads the pipe during the call, so a text larger than the pipe
    // holds would block here.
    void feed(const std::string& text) {
        ssize_t n = ::write(writeEnd_, text.data(), text.size());
        (void)n;
    }
    // The reader sees end of input only after this. Setting -1 lets the destructor call it again
    // without closing a reused descriptor number.
    void closeWriter() {
        if (writeEnd_ >= 0) {
            ::close(writeEnd_);
            writeEnd_ = -1;
        }
    }

  private:
    int readEnd_ = -1, writeEnd_ = -1, saved_ = -1;
};

} // namespace

TEST_F(CommonCodeTest, KbhitSeesWaitingInputWithoutBlocking) {
    StdinPipe in;
    // The write end is still open, so the pipe is empty but not at end of input.
    EXPECT_EQ(kbhit(), 0);
    in.feed("x");
    EXPECT_EQ(kbhit(), 1);
}

TEST_F(CommonCodeTest, PauseAndWaitPromptsAndTakesOneLine) {
    StdinPipe in;
    in.feed("go on\n");
    StdoutCapture cap;
    pause_and_wait();
    EXPECT_EQ(cap.text(), "\nHit RETURN or ENTER key to continue\n");
}

TEST_F(CommonCodeTest, PauseAndWaitReturnsAtEndOfInput) {
    StdinPipe in;
    // Without this, pause_and_wait would wait for a line that never comes.
    in.closeWriter();
    StdoutCapture cap;
    pause_and_wait();
    EXPECT_EQ(cap.text(), "\nHit RETURN or ENTER key to continue\n");
}
