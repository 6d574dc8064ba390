// Test helpers: a private temporary directory, whole-file reads and writes, a working-directory switch.
#ifndef SELKRAN_TESTS_TEST_FILES_H
#define SELKRAN_TESTS_TEST_FILES_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Gives tests a directory of their own on disk and helpers to fill it, read it back and work
// inside it. TempDir removes its whole tree at the end of its scope and CwdGuard returns to the
// earlier directory, so a guard that enters a TempDir belongs after it in the scope. File contents
// pass as raw bytes.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/selkran-test-XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        EXPECT_NE(made, nullptr);
        path_ = made != nullptr ? made : "/nonexistent";
    }
    ~TempDir() {
        // With an error_code a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A file that cannot be opened reads as "", the same as an empty one.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // ASSERT_TRUE returns from this helper only; the calling test records the failure and runs on.
    ASSERT_TRUE(out.good()) << path;
}

// Runs the test inside a directory and goes back afterwards.
class CwdGuard {
public:
    explicit CwdGuard(const std::string& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~CwdGuard() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }
    CwdGuard(const CwdGuard&) = delete;
    CwdGuard& operator=(const CwdGuard&) = delete;

private:
    std::filesystem::path old_;
};

#endif
