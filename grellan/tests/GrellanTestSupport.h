// Fixtures of the grellan tests: a program directory holding a copy of grellan and a fake tolvane
// that prints a fixed attribute listing and records the arguments it was given.
#ifndef GRELLAN_TESTS_SUPPORT_H
#define GRELLAN_TESTS_SUPPORT_H

#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace grellantest {

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

class TempDir {
  public:
    TempDir() {
        std::string t = "/tmp/grellan-test-XXXXXX";
        path_ = ::mkdtemp(t.data());
        // Readable by everyone: one test runs the program as an ordinary user.
        ::chmod(path_.c_str(), 0755);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string slash() const { return path_.string() + "/"; }

  private:
    std::filesystem::path path_;
};

// The fake utility. It records "<count>" and then one "<arg>" line per argument in tolvane.args.
// A "download" command is also appended to downloads.log as one line of "<arg>" words; it prints
// download.txt (listing.txt when absent), takes listing.after (when present) as the listing from
// then on, and exits with the number in download-status.txt (status.txt when absent). Any other command waits at an optional meeting
// point (file "meet": "send FIFO" or "receive FIFO"), prints listing.txt and exits with the number
// in status.txt.
constexpr const char* kFakeTolvane = R"SH(#!/bin/sh
d=$(dirname "$0")
{ printf '%s\n' "$#"; for a in "$@"; do printf '<%s>\n' "$a"; done; } > "$d/tolvane.args"
if [ "$1" = download ]; then
  { for a in "$@"; do printf '<%s>' "$a"; done; printf '\n'; } >> "$d/downloads.log"
  if [ -f "$d/listing.after" ]; then cp "$d/listing.after" "$d/listing.txt"; fi
  if [ -f "$d/download.txt" ]; then cat "$d/download.txt"; else cat "$d/listing.txt"; fi
  if [ -f "$d/download-status.txt" ]; then exit "$(cat "$d/download-status.txt")"; fi
  exit "$(cat "$d/status.txt")"
fi
if [ -f "$d/meet" ]; then
  read role fifo < "$d/meet"
  if [ "$role" = send ]; then echo here > "$fifo"; else read x < "$fifo"; fi
fi
cat "$d/listing.txt"
exit "$(cat "$d/status.txt")"
)SH";

struct ProgramDir {
    TempDir dir;

    explicit ProgramDir(bool withTolvane = true) {
        std::filesystem::copy_file(GRELLAN_BINARY, dir.path() / "grellan");
        ::chmod((dir.path() / "grellan").c_str(), 0755);
        if (withTolvane) {
            writeFile(dir.path() / "tolvane", kFakeTolvane);
            ::chmod((dir.path() / "tolvane").c_str(), 0755);
            setListing(readFile(std::string(GRELLAN_TEST_DATA) + "/listattr_demo.txt"));
            setStatus(0);
        }
    }
    void setListing(const std::string& text) { writeFile(dir.path() / "listing.txt", text); }
    void setStatus(int status) { writeFile(dir.path() / "status.txt", std::to_string(status) + "\n"); }
    void writeMatrix(const std::string& text = "/ model firmware boot\n") {
        writeFile(dir.path() / "fwmatrix.txt", text);
    }
    void setDownload(const std::string& output, int status = 0) {
        writeFile(dir.path() / "download.txt", output);
        writeFile(dir.path() / "download-status.txt", std::to_string(status) + "\n");
    }
    // The listing the utility gives once a download has run.
    void setListingAfterDownload(const std::string& text) { writeFile(dir.path() / "listing.after", text); }
    // One line per download command the utility received, each argument as "<arg>".
    std::vector<std::string> downloads() const {
        std::vector<std::string> lines;
        std::istringstream in(readFile(dir.path() / "downloads.log"));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    std::string program() const { return (dir.path() / "grellan").string(); }
    std::string tolvaneArgs() const { return readFile(dir.path() / "tolvane.args"); }
    bool tolvaneRan() const { return std::filesystem::exists(dir.path() / "tolvane.args"); }
};

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;  // standard error, kept apart (runProgram only)
};

// Runs program with args (argv[0] given separately) in cwd, optionally as another user.
// Standard output goes to outFd; standard error to errFd, or to the test's own when it is -1.
inline pid_t startProgram(const std::string& program, const std::string& argv0, const std::vector<std::string>& args,
                          const std::string& cwd, int outFd, std::optional<uid_t> asUser = std::nullopt,
                          int errFd = -1) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outFd, 1);
        if (errFd >= 0) {
            ::dup2(errFd, 2);
        }
        if (::chdir(cwd.c_str()) != 0) {
            ::_exit(126);
        }
        if (asUser) {
            if (::setgid(*asUser) != 0 || ::setuid(*asUser) != 0) {
                ::_exit(126);
            }
        }
        std::vector<char*> v;
        v.push_back(const_cast<char*>(argv0.c_str()));
        for (const std::string& a : args) {
            v.push_back(const_cast<char*>(a.c_str()));
        }
        v.push_back(nullptr);
        ::execv(program.c_str(), v.data());
        ::_exit(127);
    }
    return pid;
}

inline Outcome finishProgram(pid_t pid, int readFd) {
    Outcome o;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(readFd, buf, sizeof buf)) > 0) {
        o.out.append(buf, static_cast<size_t>(n));
    }
    ::close(readFd);
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return o;
}

inline Outcome runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                          std::optional<uid_t> asUser = std::nullopt, std::optional<std::string> argv0 = std::nullopt) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    // Standard error into a file, so that neither stream can stall the program while the other is read.
    std::FILE* err = std::tmpfile();
    pid_t pid = startProgram(program, argv0.value_or(program), args, cwd, fds[1], asUser,
                             err != nullptr ? ::fileno(err) : -1);
    ::close(fds[1]);
    Outcome o = finishProgram(pid, fds[0]);
    if (err != nullptr) {
        std::rewind(err);
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, err)) > 0;) {
            o.err.append(buf, n);
        }
        std::fclose(err);
    }
    return o;
}

// ---- Inside the simulated server ------------------------------------------------------------------

inline std::string serverState() {
    const char* s = std::getenv("SIMHOST_STATE");
    return s != nullptr ? s : "";
}

// Journal lines of the server holding `what`, in order, from the "req=" word on.
inline std::vector<std::string> journal(const std::string& what) {
    std::vector<std::string> out;
    std::istringstream in(readFile(serverState() + "/journal"));
    for (std::string l; std::getline(in, l);) {
        if (l.find(what) != std::string::npos && l.find("req=") != std::string::npos) {
            out.push_back(l.substr(l.find("req=")));
        }
    }
    return out;
}

// One of the server's stand-in commands (lsmod, rmmod, ethtool, ip, ...).
inline Outcome standIn(const std::string& tool, const std::vector<std::string>& args) {
    return runProgram(serverState() + "/bin/" + tool, args, "/");
}

}  // namespace grellantest

#endif
