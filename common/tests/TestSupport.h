// Small fixtures shared by the common/ unit tests: a temporary directory and a stdout capture.
#ifndef SHARED_TESTS_TEST_SUPPORT_H
#define SHARED_TESTS_TEST_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

class TempDir {
  public:
    explicit TempDir(const char* tmpl = "/tmp/vnyshared-test-XXXXXX") {
        std::string t = tmpl;
        path_ = ::mkdtemp(t.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string dirWithSlash() const { return path_.string() + "/"; }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path_ / name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool has(const std::string& name) const { return std::filesystem::exists(path_ / name); }

  private:
    std::filesystem::path path_;
};

// Sends descriptor 1 (or 2) to a temporary file for its lifetime; text() gives what was written.
class StdoutCapture {
  public:
    explicit StdoutCapture(int fd = 1) : fd_(fd) {
        std::fflush(stdout);
        file_ = std::tmpfile();
        saved_ = ::dup(fd_);
        ::dup2(::fileno(file_), fd_);
    }
    ~StdoutCapture() {
        restore();
        std::fclose(file_);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    std::string text() {
        restore();
        std::string out;
        std::rewind(file_);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) {
            out.append(buf, n);
        }
        return out;
    }

  private:
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stdout);
            ::dup2(saved_, fd_);
            ::close(saved_);
            saved_ = -1;
        }
    }
    int fd_;
    FILE* file_ = nullptr;
    int saved_ = -1;
};

// A real time limit on a test: SIGALRM ends the test program when the guard lives longer than the
// seconds given (a call that waits on a FIFO fails its test instead of hanging the suite).
class Deadline {
  public:
    explicit Deadline(unsigned seconds) { ::alarm(seconds); }
    ~Deadline() { ::alarm(0); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
};

// Names in `dir` that lead to what is no regular file: a FIFO without a writer, a directory and a
// link to /dev/zero. Each is a file that cannot be read.
inline std::vector<std::string> NoRegularFiles(const TempDir& dir) {
    const std::string fifo = (dir.path() / "fifo").string();
    const std::string sub = (dir.path() / "dir").string();
    const std::string zero = (dir.path() / "zero").string();
    if (::access(fifo.c_str(), F_OK) != 0) {
        ::mkfifo(fifo.c_str(), 0600);
        ::mkdir(sub.c_str(), 0700);
        ::symlink("/dev/zero", zero.c_str());
    }
    return {fifo, sub, zero};
}

#endif
