/*
 * Pins down when the debug log is written: text is appended to a vnydbg.log that already stands in
 * the program's directory, and a write does not create one. The global binDIR ties the parts
 * together, since getBinDirectory fills it and the log calls look there. Fixture tests point
 * binDIR at a temporary directory and log from this process, while the ProgramStart tests run a
 * copied probe, so directory lookup, settings and first log line happen as in a real start. LogFp
 * is expected to be null again after a write.
 */
#include "LogMessageCommon.h"

#include "IniSettings.h"

#include "ProcessRunner.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class LogMessageTest : public ::testing::Test {
  protected:
    // binDIR is a process-wide buffer, so each test sets it afresh and TearDown empties it before
    // the temporary directory goes away.
    void SetUp() override { std::snprintf(binDIR, sizeof binDIR, "%s", dir.dirWithSlash().c_str()); }
    void TearDown() override { binDIR[0] = '\0'; }
    TempDir dir;
};

// Copies the start-sequence probe into `where` and runs it there.
RunResult RunProbeIn(const fs::path& where) {
    // The program finds its directory from its own executable, so the probe must be a real copy; a
    // symlink would resolve back to the build location.
    fs::path copy = where / "log_probe";
    fs::copy_file(LOG_PROBE, copy, fs::copy_options::overwrite_existing);
    ::chmod(copy.c_str(), 0755);
    RunRequest req;
    req.argv = {copy.string()};
    return RunProgram(req);
}

} // namespace

TEST(GetBinDirectory, IsTheRunningProgramsDirectory) {
    std::string self = fs::read_symlink("/proc/self/exe").parent_path().string() + "/";
    char name[] = "anything";
    char* argv[] = {name, nullptr};
    getBinDirectory(argv);
    EXPECT_EQ(std::string(binDIR), self);

    // binDIR still holds the first call's result, so this checks that a null argv leaves the right
    // directory in place.
    getBinDirectory(nullptr);
    EXPECT_EQ(std::string(binDIR), self);

    // 220 characters is the longest first argument accepted; the next test shows 221 emptying
    // binDIR.
    std::string longest(220, 'a');
    char* argvLongest[] = {longest.data(), nullptr};
    getBinDirectory(argvLongest);
    EXPECT_EQ(std::string(binDIR), self);
}

TEST(GetBinDirectory, OverlongFirstArgumentLeavesNoDirectoryRatherThanTheCurrentOne) {
    std::string tooLong(221, 'a');
    char* argv[] = {tooLong.data(), nullptr};
    getBinDirectory(argv);
    EXPECT_STREQ(binDIR, "");
}

TEST(FileExist, Table) {
    TempDir dir;
    dir.write("vnydbg.log", "");
    fs::create_directory(dir.path() / "sub");
    struct Case {
        const char* name;
        std::string directory;
        int expected;
    } cases[] = {
        {"vnydbg.log", dir.path().string(), 0},
        {"vnydbg.log", dir.dirWithSlash(), 0},
        {"sub", dir.path().string(), 0},
        {"VNYDBG.LOG", dir.path().string(), 1},
        {"vnydbg.lo", dir.path().string(), 1},
        {"vnydbg.log.old", dir.path().string(), 1},
        {"rm.conf", dir.path().string(), 1},
        {"vnydbg.log", (dir.path() / "missing").string(), 1},
        {"vnydbg.log", "", 1},
    };
    for (const auto& c : cases) {
        // The result is 0 for found and 1 for not found, the reverse of a boolean.
        EXPECT_EQ(fileExist(c.name, c.directory.c_str()), c.expected) << c.name << " in " << c.directory;
    }
    EXPECT_EQ(fileExist(nullptr, "/"), 1);
    EXPECT_EQ(fileExist("x", nullptr), 1);
}

TEST(RemoveChars, Table) {
    struct Case {
        const char* in;
        char c;
        const char* out;
    } cases[] = {
        {"a\"b\"c", '"', "abc"}, {"\"\"\"", '"', ""}, {"", '"', ""}, {"abc", '"', "abc"}, {"a/b/", '/', "ab"},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        removeChars(text.data(), c.c);
        // The text is shortened in place but the string keeps its old size, so the comparison must
        // stop at the moved terminator.
        EXPECT_STREQ(text.c_str(), c.out) << c.in;
    }
    removeChars(nullptr, 'x');
}

TEST_F(LogMessageTest, NothingIsWrittenOrCreatedWithoutTheLog) {
    EXPECT_EQ(rm_fprintf(LogFp, "%s", "text"), 0);
    LogMessage(LogFp, "text");
    OpenLogFile();
    EXPECT_EQ(LogFp, nullptr);
    EXPECT_FALSE(dir.has("vnydbg.log"));
}

TEST_F(LogMessageTest, AppendsToAnExistingLogAndClosesIt) {
    dir.write("vnydbg.log", "earlier\n");
    LogMessage(LogFp, "50% done %s %n");
    EXPECT_EQ(LogFp, nullptr);
    // The count covers the formatted text: "value=" is 6, "42" is 2 and the newline 1, giving 9.
    // Unlike LogMessage, rm_fprintf adds no newline and does expand its format.
    EXPECT_EQ(rm_fprintf(LogFp, "value=%d\n", 42), 9);
    EXPECT_EQ(LogFp, nullptr);
    EXPECT_EQ(dir.read("vnydbg.log"), "earlier\n50% done %s %n\nvalue=42\n");
    EXPECT_EQ(std::string(LogFnFull), dir.dirWithSlash() + "vnydbg.log");
}

TEST_F(LogMessageTest, EachWriteNoticesTheLogComingAndGoing) {
    LogMessage(LogFp, "before");
    dir.write("vnydbg.log", "");
    LogMessage(LogFp, "during");
    // With the log gone, the next write must not bring it back.
    fs::remove(dir.path() / "vnydbg.log");
    LogMessage(LogFp, "after");
    EXPECT_FALSE(dir.has("vnydbg.log"));
}

TEST_F(LogMessageTest, UnknownDirectoryMeansNoLog) {
    dir.write("vnydbg.log", "");
    binDIR[0] = '\0';
    EXPECT_EQ(rm_fprintf(LogFp, "x"), 0);
    EXPECT_EQ(dir.read("vnydbg.log"), "");
}

TEST_F(LogMessageTest, LongLinesAreWrittenWhole) {
    dir.write("vnydbg.log", "");
    std::string text(5000, 'w');
    LogMessage(LogFp, text.c_str());
    EXPECT_EQ(dir.read("vnydbg.log"), text + "\n");
}

TEST_F(LogMessageTest, DebugLinesOnlyWhileTheDebugBitIsSetAndCutToTheirBuffer) {
    dir.write("vnydbg.log", "");
    // Options is shared by the whole process, so the old mode is put back for later tests.
    const uint32_t saved = Options.logMode;
    Options.logMode = kLogModeMgmtTrace;
    DebugLog("off %d\n", 1);
    EXPECT_EQ(dir.read("vnydbg.log"), "");

    Options.logMode = kLogModeDebug | kLogModeMgmtTrace;
    DebugLog("on %d %s\n", 2, "100%");
    std::string longText(300, 'd');
    DebugLog("%s", longText.c_str());
    Options.logMode = saved;
    // Of the 300 characters 255 arrive, which fits a 256-byte buffer with its terminator, and no
    // newline is added.
    EXPECT_EQ(dir.read("vnydbg.log"), "on 2 100%\n" + std::string(255, 'd'));
}

TEST(ProgramStart, SettingsAreReadOnlyWhenTheDebugLogExists) {
    struct Case {
        bool conf, log;
        const char* logMode;
    } cases[] = {
        {true, false, "0"},
        {true, true, "8000"},
        {false, true, "0"},
        {false, false, "0"},
    };
    for (const auto& c : cases) {
        // The space and quotes in the name must come through unchanged in the reported binDIR.
        TempDir dir("/tmp/vny \"quoted\" dir-XXXXXX");
        if (c.conf) {
            dir.write("rm.conf", "LOG_MODE=0x8000\n");
        }
        if (c.log) {
            dir.write("vnydbg.log", "");
        }
        RunResult r = RunProbeIn(dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "binDIR=" + dir.dirWithSlash() + "\nlogMode=" + c.logMode + "\n");
        if (c.log) {
            EXPECT_EQ(dir.read("vnydbg.log"), "probe start 100%s\n");
        } else {
            EXPECT_FALSE(dir.has("vnydbg.log"));
        }
    }
}

TEST(ProgramStart, UnfindableDirectoryFailsCleanly) {
    // A program path too long for binDIR: no settings, no log, and never the current directory.
    TempDir dir;
    fs::path deep = dir.path();
    // Each round adds 41 characters with the slash: a 20-character start passes 225 and stops at
    // 266. Short components stay within the file name limit.
    while (deep.string().size() <= 230) {
        deep /= std::string(40, 'd');
    }
    fs::create_directories(deep);
    std::ofstream(deep / "rm.conf") << "LOG_MODE=0x8000\n";
    std::ofstream(deep / "vnydbg.log");
    RunResult r = RunProbeIn(deep);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "binDIR=\nlogMode=0\n");
    EXPECT_EQ(fs::file_size(deep / "vnydbg.log"), 0u);
}

// A FIFO by the log's name is no log: the write answers at once (the alarm ends a test that waits) and
// nothing reaches a reader of it.
TEST_F(LogMessageTest, FifoByTheLogsNameIsNoLog) {
    const std::string fifo = (dir.path() / "vnydbg.log").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::alarm(5);
    EXPECT_EQ(rm_fprintf(LogFp, "%s", "no reader"), 0);
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // With a reader present even a non-blocking open for writing would succeed, so the refusal
    // here must come from the kind of file.
    EXPECT_EQ(rm_fprintf(LogFp, "%s", "a reader"), 0);
    char c;
    // Zero means end of file: no bytes are waiting and no writer still holds the FIFO open.
    EXPECT_EQ(::read(reader, &c, 1), 0);
    ::close(reader);
    ::alarm(0);
    EXPECT_EQ(LogFp, nullptr);
}

// A link by the log's name is no log: what the program writes never reaches the file it points to.
TEST_F(LogMessageTest, LinkByTheLogsNameIsNoLog) {
    dir.write("elsewhere", "kept\n");
    // The target is an existing regular file, so a check that followed the link would accept it.
    ASSERT_EQ(::symlink((dir.path() / "elsewhere").c_str(), (dir.path() / "vnydbg.log").c_str()), 0);
    EXPECT_EQ(rm_fprintf(LogFp, "%s", "through the link"), 0);
    LogMessage(LogFp, "through the link");
    EXPECT_EQ(LogFp, nullptr);
    EXPECT_EQ(dir.read("elsewhere"), "kept\n");
}
