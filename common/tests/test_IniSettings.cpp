#include "IniSettings.h"
#include "LogMessageCommon.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

class IniSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Options = {};
        std::snprintf(binDIR, sizeof binDIR, "%s", dir.dirWithSlash().c_str());
    }
    void TearDown() override {
        binDIR[0] = '\0';
        Options = {};
    }
    // Reads `text` as rm.conf; returns what the reader printed.
    std::string Load(const std::string& text) {
        dir.write("rm.conf", text);
        EXPECT_EQ(OpenIniFile(), 1);
        StdoutCapture cap;
        ProcessIniFile();
        EXPECT_EQ(IniFp, nullptr);
        return cap.text();
    }
    TempDir dir;
};

} // namespace

TEST_F(IniSettingsTest, LogModeForms) {
    struct Case {
        const char* text;
        uint32_t logMode;
    } cases[] = {
        {"   log_mode   =   0x8000\n", 0x8000}, {"LOG_MODE=32768\n", 0x8000},
        {"Log_Mode 0X80000\n", 0x80000},        {"\tLOG_MODE\t==\t0x88000", 0x88000}, // no final line feed
        {"LOG_MODE=1\nLOG_MODE=2\n", 2},    // the later setting wins
        {"LOG_MODE=0x100008000\n", 0x8000}, // low 32 bits
    };
    for (const auto& c : cases) {
        Options = {};
        EXPECT_EQ(Load(c.text), "") << c.text;
        EXPECT_EQ(Options.logMode, c.logMode) << c.text;
    }
}

TEST_F(IniSettingsTest, EveryKeyReachesItsField) {
    Load("DBG_MODE=1\nPARAM01=2\nPARAM02=3\nPARAM03=4\nPARAM04=5\nINSIZER=6\nOUTSIZER=7\nINSIZEW=8\n"
         "OUTSIZEW=9\nFILLBYTE=0x1FF\nREMOTE_HBA_WWPN=10:00:00:00:c9:12:34:56\n");
    EXPECT_EQ(Options.dbgMode, 1u);
    EXPECT_EQ(Options.logMode, 0u);
    EXPECT_EQ(Options.param01, 2u);
    EXPECT_EQ(Options.param02, 3u);
    EXPECT_EQ(Options.param03, 4u);
    EXPECT_EQ(Options.param04, 5u);
    EXPECT_EQ(Options.inSizeR, 6u);
    EXPECT_EQ(Options.outSizeR, 7u);
    EXPECT_EQ(Options.inSizeW, 8u);
    EXPECT_EQ(Options.outSizeW, 9u);
    EXPECT_EQ(Options.fillByte, 0xFF);
}

TEST_F(IniSettingsTest, CommentsUnknownKeysAndTrailingText) {
    struct Case {
        const char* text;
        const char* printed;
        uint32_t dbgMode;
    } cases[] = {
        {"// DBG_MODE=5\n", "", 0},
        {"   / DBG_MODE=5\n", "", 0},
        {"# DBG_MODE=5\n", "Unkonw Token Found", 0},
        {"DBG_MODE=5 and more text\n", "", 5},
        {"DBG_MODE=5\tDBG_MODE=6\n", "", 5},
        {"NOSUCH=1\nDBG_MODE=3\nALSO_NOT=2\n", "Unkonw Token FoundUnkonw Token Found", 3},
        {"\n   \n=5\n", "", 0}, // empty lines and empty keys
    };
    for (const auto& c : cases) {
        Options = {};
        EXPECT_EQ(Load(c.text), c.printed) << c.text;
        EXPECT_EQ(Options.dbgMode, c.dbgMode) << c.text;
    }
}

TEST_F(IniSettingsTest, ValuesThatDoNotParseReadAsZero) {
    struct Case {
        const char* text;
        uint32_t logMode;
    } cases[] = {
        {"LOG_MODE=abc\n", 0},    {"LOG_MODE=\n", 0},
        {"LOG_MODE=0x\n", 0},     {"DBG_MODE=7\nLOG_MODE=zz\n", 0}, // not the number of the line before
        {"LOG_MODE=12abc\n", 12},
    };
    for (const auto& c : cases) {
        Options = {};
        Load(c.text);
        EXPECT_EQ(Options.logMode, c.logMode) << c.text;
    }
}

TEST_F(IniSettingsTest, LongLinesAreReadInPiecesOf131) {
    // 131 characters of comment, then the rest of the same line is a line of its own.
    Load("//" + std::string(129, 'c') + "DBG_MODE=7\n");
    EXPECT_EQ(Options.dbgMode, 7u);
}

TEST_F(IniSettingsTest, NoFileNoDirectoryNoSettings) {
    EXPECT_EQ(OpenIniFile(), 0);
    EXPECT_EQ(IniFp, nullptr);
    ProcessIniFile(); // nothing open: nothing happens
    dir.write("rm.conf", "LOG_MODE=1\n");
    binDIR[0] = '\0';
    EXPECT_EQ(OpenIniFile(), 0);
    EXPECT_EQ(Options.logMode, 0u);
}

// A FIFO, a directory or a link to /dev/zero as rm.conf is no settings file, found without waiting.
TEST_F(IniSettingsTest, NoRegularFileIsNoSettingsFile) {
    Deadline limit(10);
    for (const std::string& p : NoRegularFiles(dir)) {
        std::filesystem::rename(p, dir.path() / "rm.conf");
        EXPECT_EQ(OpenIniFile(), 0) << p;
        EXPECT_EQ(IniFp, nullptr) << p;
        std::filesystem::remove(dir.path() / "rm.conf");
    }
}

// A read that fails part way is not the end of the file: what was read before it is not used.
TEST_F(IniSettingsTest, ReadErrorLeavesTheSettingsAsTheyWere) {
    struct Source {
        bool gave = false;
    } source;
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buf, size_t size) -> ssize_t {
        auto* s = static_cast<Source*>(cookie);
        if (s->gave) {
            errno = EIO;
            return -1;
        }
        s->gave = true;
        const char line[] = "LOG_MODE=0x8000\n";
        const size_t n = std::min(size, sizeof line - 1);
        std::memcpy(buf, line, n);
        return static_cast<ssize_t>(n);
    };
    Options.dbgMode = 3;
    IniFp = ::fopencookie(&source, "r", io);
    ASSERT_NE(IniFp, nullptr);
    ProcessIniFile();
    EXPECT_EQ(IniFp, nullptr);
    EXPECT_EQ(Options.logMode, 0u);
    EXPECT_EQ(Options.dbgMode, 3u);
}
