// The component log: creation, echo and silence, refusal of symlinks, bytes kept as they are.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Logger.h"
#include "TestFiles.h"

namespace {

TEST(Logger, CreatesDirectoryAndLogAndAppendsChainedWrites) {
    TempDir tmp;
    const std::string log = tmp / "var/qzt/Component.log";
    testing::internal::CaptureStdout();
    {
        Logger logger(log);
        const mode_t mask = ::umask(022);
        ::umask(mask);
        struct stat st {};
        ASSERT_EQ(::stat((tmp / "var/qzt").c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0755u & ~mask);
        EXPECT_EQ(ReadFile(log), "");  // exists, empty, before any write
        logger.Write("Flash complete [").Write(7).Write("]\n").Write(std::wstring(L"w\u00e9\n"));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Flash complete [7]\nw\xe9\n");
    EXPECT_EQ(ReadFile(log), "Flash complete [7]\nw\xe9\n");
    {
        Logger again(log);
        again.Write("more\n");  // appends, never truncates
    }
    EXPECT_EQ(ReadFile(log), "Flash complete [7]\nw\xe9\nmore\n");
}

TEST(Logger, SilentStillLogs) {
    TempDir tmp;
    Logger logger(tmp / "Component.log");
    logger.SetSilent(true);
    testing::internal::CaptureStdout();
    logger.Write("quiet\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ReadFile(tmp / "Component.log"), "quiet\n");
}

// A log that is a symlink, or that lives in a directory reached through one, is never written.
TEST(Logger, RefusesSymlinks) {
    TempDir tmp;
    WriteFile(tmp / "target", "precious\n");
    ASSERT_EQ(::mkdir((tmp / "real").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((tmp / "target").c_str(), (tmp / "real/Component.log").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "real").c_str(), (tmp / "linkdir").c_str()), 0);
    for (const std::string& path : {tmp / "real/Component.log", tmp / "linkdir/other.log"}) {
        SCOPED_TRACE(path);
        testing::internal::CaptureStdout();
        Logger logger(path);
        logger.SetSilent(true);  // the error line shows all the same
        logger.Write("x\n");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR : Unable to write to log file\n");
        EXPECT_FALSE(logger.OpenForAppend().valid());
    }
    EXPECT_EQ(ReadFile(tmp / "target"), "precious\n");
    EXPECT_FALSE(std::filesystem::exists(tmp / "real/other.log"));
}

// A FIFO or a directory as the log is a log that cannot be opened, found without waiting for a reader.
TEST(Logger, NoRegularFileIsALogThatCannotBeOpened) {
    TempDir tmp;
    ASSERT_EQ(::mkfifo((tmp / "fifo.log").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir((tmp / "dir.log").c_str(), 0755), 0);
    ::alarm(10);  // a real time limit: an open that waits for a reader ends the test program
    for (const std::string& path : {tmp / "fifo.log", tmp / "dir.log"}) {
        SCOPED_TRACE(path);
        testing::internal::CaptureStdout();
        Logger logger(path);
        logger.SetSilent(true);
        logger.Write("x\n");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR : Unable to write to log file\n");
    }
    ::alarm(0);
}

TEST(Logger, UnwritableLogReportsEveryWriteAndGoesOn) {
    TempDir tmp;
    WriteFile(tmp / "a-file", "");  // the log's directory cannot be made
    testing::internal::CaptureStdout();
    Logger logger(tmp / "a-file/x.log");
    logger.Write("a").Write("b");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "aERROR : Unable to write to log file\nbERROR : Unable to write to log file\n");
}

}  // namespace
