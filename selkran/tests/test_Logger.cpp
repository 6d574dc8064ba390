// The component log: creation, echo and silence, refusal of symlinks, bytes kept as they are.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// A record chained from several writes ("Flash complete [", the code, "]\n") is echoed and appended in
// one piece once its line ends: a log refused while it is built loses nothing, one refused when it
// ends loses the whole record, and the error line never falls inside it. Before, each write was
// appended on its own: "Flash complete []" in the log, the error line inside the echoed record.
TEST(Logger, ARecordIsWrittenWhole) {
    struct Case {
        const char* what;
        int refusedAt;  // the write (0, 1, 2) during which the log is a directory
        const char* echoed;
        const char* logged;
    };
    const Case cases[] = {
        {"refused while built", 1, "Flash complete [1]\n", "Flash complete [1]\n"},
        {"refused when whole", 2, "Flash complete [1]\nERROR : Unable to write to log file\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const std::string log = tmp / "Component.log";
        const std::string away = tmp / "away";
        testing::internal::CaptureStdout();
        {
            Logger logger(log);
            for (int i = 0; i < 3; ++i) {
                if (i == c.refusedAt) {
                    ASSERT_EQ(::rename(log.c_str(), away.c_str()), 0);
                    ASSERT_EQ(::mkdir(log.c_str(), 0755), 0);
                }
                if (i == 1) {
                    logger.Write(1);
                } else {
                    logger.Write(i == 0 ? "Flash complete [" : "]\n");
                }
                if (i == c.refusedAt) {
                    ASSERT_EQ(::rmdir(log.c_str()), 0);
                    ASSERT_EQ(::rename(away.c_str(), log.c_str()), 0);
                }
            }
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.echoed);
        EXPECT_EQ(ReadFile(log), c.logged);
    }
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

// A log that is a symlink is never written, nor one in a folder reached through a link that someone
// else made; the folder through a link of root's or ours is the folder ("mkdir -p" follows it).
TEST(Logger, RefusesSymlinksButFollowsOurFolderLink) {
    TempDir tmp;
    WriteFile(tmp / "target", "precious\n");
    ASSERT_EQ(::mkdir((tmp / "real").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((tmp / "target").c_str(), (tmp / "real/Component.log").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "real").c_str(), (tmp / "linkdir").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "real").c_str(), (tmp / "theirs").c_str()), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::lchown((tmp / "theirs").c_str(), 65534, 65534), 0);
    }
    struct Case {
        std::string path;
        bool written;
    };
    std::vector<Case> cases = {{tmp / "real/Component.log", false}, {tmp / "linkdir/other.log", true}};
    if (root) {
        cases.push_back({tmp / "theirs/third.log", false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStdout();
        Logger logger(c.path);
        logger.SetSilent(true);  // the error line shows all the same
        logger.Write("x\n");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.written ? "" : "ERROR : Unable to write to log file\n");
        EXPECT_EQ(logger.OpenForAppend().valid(), c.written);
    }
    EXPECT_EQ(ReadFile(tmp / "target"), "precious\n");
    EXPECT_EQ(ReadFile(tmp / "real/other.log"), "x\n");
    EXPECT_FALSE(std::filesystem::exists(tmp / "real/third.log"));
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
    {
        Logger logger(tmp / "a-file/x.log");
        logger.Write("a").Write("\n").Write("b\nc");  // "c" is written when the logger ends
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\nERROR : Unable to write to log file\nb\nERROR : Unable to "
                                                      "write to log file\ncERROR : Unable to write to log file\n");
}

}  // namespace
