// The logging mask file under /tmp, run inside the simulated server (its /tmp is private): the mask
// is honoured only from a regular root-owned file that no one else may write, and the library
// never writes through a link planted at the file's name.
#include "vsk_api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::string mask_path = "/tmp/libvoska_syslog_enable";

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Unlinking first makes the stream create a new file instead of writing through a link left at the
// name. The inner block closes the stream, so the text is on disk before the mode changes.
void write_file(const std::string& path, const std::string& text, mode_t mode) {
    ::unlink(path.c_str());
    {
        std::ofstream out(path);
        out << text;
    }
    // Sets the exact mode whatever the umask: under 022, a file created as 0666 would end up 0644.
    // A failure here returns from this helper only, not from the calling test.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

uint32_t mask_after_reread() {
    libvoska_open_syslog();
    return libvoska_logging_enable.load();
}

class MaskFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Root is needed because the files written here must be root-owned to be honoured.
        // Skipping in SetUp skips the test body, but TearDown still runs.
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root (inside the simulated server)";
        ::unlink(mask_path.c_str());
    }
    void TearDown() override {
        ::unlink(mask_path.c_str());
        ::unlink("/tmp/victim");
        // With the file gone, rereading drops the process-wide mask to 0, so no classes stay on
        // for the next test.
        libvoska_open_syslog();
    }
};

TEST_F(MaskFile, MissingFileMeansLoggingOff) {
    EXPECT_EQ(mask_after_reread(), 0u);
    EXPECT_EQ(libvoska_syslog(LOG_ERROR, "%s - test", __func__), 0);
}

TEST_F(MaskFile, RootOwnedFileSwitchesItsClassesOn) {
    write_file(mask_path, "00004000\n", 0644);
    EXPECT_EQ(mask_after_reread(), static_cast<uint32_t>(LOG_ERROR));
    EXPECT_EQ(libvoska_syslog(LOG_ERROR, "%s - logged", __func__), LOG_ERROR);
    EXPECT_EQ(libvoska_syslog(LOG_TRACE, "%s()", __func__), LOG_ERROR);  // class off: returns the mask
    write_file(mask_path, "garbage\n", 0644);
    // Text that does not parse replaces the earlier 0x4000 with 0; the old mask is not kept.
    EXPECT_EQ(mask_after_reread(), 0u);
}

TEST_F(MaskFile, WritableByOthersOrNotARegularFileIsIgnored) {
    // Write permission for the group, for others, then for both; the content is valid each time,
    // so only the mode can cause the 0.
    for (mode_t mode : {0664, 0646, 0666}) {
        write_file(mask_path, "00004000\n", mode);
        EXPECT_EQ(mask_after_reread(), 0u) << std::oct << mode;
    }
    ::unlink(mask_path.c_str());

    // A link, even to a trusted file, is not followed.
    write_file("/tmp/victim", "0003ffff\n", 0644);
    ASSERT_EQ(::symlink("/tmp/victim", mask_path.c_str()), 0);
    EXPECT_EQ(mask_after_reread(), 0u);
    ::unlink(mask_path.c_str());

    // A FIFO neither blocks the reader nor counts.
    ASSERT_EQ(::mkfifo(mask_path.c_str(), 0644), 0);
    // A plain blocking open for reading would hang here, since the FIFO has no writer.
    EXPECT_EQ(mask_after_reread(), 0u);
    ::unlink(mask_path.c_str());

    ASSERT_EQ(::mkdir(mask_path.c_str(), 0755), 0);
    EXPECT_EQ(mask_after_reread(), 0u);
    ::rmdir(mask_path.c_str());
}

TEST_F(MaskFile, EnableReplacesAPlantedLinkInsteadOfWritingThroughIt) {
    write_file("/tmp/victim", "precious\n", 0644);
    ASSERT_EQ(::symlink("/tmp/victim", mask_path.c_str()), 0);
    libvoska_syslog_enable(LOG_ERROR | LOG_MMM);
    EXPECT_EQ(read_file("/tmp/victim"), "precious\n");
    struct stat st {};
    // lstat looks at the name itself; stat would follow a surviving link and report the regular
    // 0644 victim.
    ASSERT_EQ(::lstat(mask_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // 0x4000 | 0x8000, written as eight hex digits and a newline.
    EXPECT_EQ(read_file(mask_path), "0000c000\n");
    EXPECT_EQ(libvoska_logging_enable.load(), static_cast<uint32_t>(LOG_ERROR | LOG_MMM));  // in force at once
}

TEST_F(MaskFile, EnableIgnoresValuesAboveTheMask) {
    libvoska_syslog_enable(LOG_ERROR);
    // Bit 18 lies just above 0x3ffff; the call leaves both the file and the mask in force
    // unchanged.
    libvoska_syslog_enable(0x40000);
    EXPECT_EQ(read_file(mask_path), "00004000\n");
    EXPECT_EQ(libvoska_logging_enable.load(), static_cast<uint32_t>(LOG_ERROR));
}

TEST_F(MaskFile, BacktraceClassLogsWithoutFailing) {
    libvoska_syslog_enable(LOG_ERROR | LOG_BACKTRACE);
    // The result is the whole mask, not just the class that was logged.
    EXPECT_EQ(libvoska_syslog(LOG_ERROR, "%s - with stack", __func__), LOG_ERROR | LOG_BACKTRACE);
    libvoska_backtrace();
}

TEST_F(MaskFile, UnlinkRemovesTheFile) {
    libvoska_syslog_enable(LOG_ERROR);
    EXPECT_EQ(libvoska_syslog_unlink(), 0);
    EXPECT_NE(::access(mask_path.c_str(), F_OK), 0);
    // A second removal finds no file and reports -1.
    EXPECT_EQ(libvoska_syslog_unlink(), -1);
    EXPECT_EQ(mask_after_reread(), 0u);
}

}  // namespace
