// Fixtures of the grellan tests: a program directory holding a copy of grellan and a fake tolvane
// that prints a fixed attribute listing and records the arguments it was given.
#ifndef GRELLAN_TESTS_SUPPORT_H
#define GRELLAN_TESTS_SUPPORT_H

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <poll.h>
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
    bool timedOut = false;  // killed at the time limit (runProgramWithin only)
};

// Time limits that turn a wait without end (an open of a FIFO, a read of an endless device) into a
// failure. A refusal itself takes milliseconds: a call in a child process gets one second. A whole
// run of the program (its start, the fake utility's shell, under a sanitizer on a loaded machine
// more than a second with no wait at all) gets ten.
constexpr std::chrono::seconds kAnswerLimit{1};
constexpr std::chrono::seconds kRunLimit{10};

// Runs program with args (argv[0] given separately) in cwd, optionally as another user.
// Standard output goes to outFd; standard error to errFd, or to the test's own when it is -1.
// With ownGroup the program leads a process group of its own, so that it can be killed with its children.
inline pid_t startProgram(const std::string& program, const std::string& argv0, const std::vector<std::string>& args,
                          const std::string& cwd, int outFd, std::optional<uid_t> asUser = std::nullopt,
                          int errFd = -1, bool ownGroup = false) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (ownGroup) {
            ::setpgid(0, 0);
        }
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

// What the program wrote into the file that stood for its standard error; the file is closed.
inline void takeStandardError(std::FILE* err, Outcome& o) {
    if (err == nullptr) {
        return;
    }
    std::rewind(err);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, err)) > 0;) {
        o.err.append(buf, n);
    }
    std::fclose(err);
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
    takeStandardError(err, o);
    return o;
}

// runProgram under a real time limit: a run still going at the limit is killed, its children with it,
// and comes back with timedOut set.
inline Outcome runProgramWithin(std::chrono::milliseconds limit, const std::string& program,
                                const std::vector<std::string>& args, const std::string& cwd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    std::FILE* err = std::tmpfile();
    pid_t pid = startProgram(program, program, args, cwd, fds[1], std::nullopt, err != nullptr ? ::fileno(err) : -1,
                             true);
    ::close(fds[1]);
    ::setpgid(pid, pid);  // either side may get there first
    Outcome o;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready == 0) {
            o.timedOut = true;
            ::kill(-pid, SIGKILL);
            break;
        }
        char buf[4096];
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        o.out.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    o.status = o.timedOut ? -1 : WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    takeStandardError(err, o);
    return o;
}

// What stands where a file should: a FIFO (an open waits for a peer), a directory (reads as empty)
// or a link to /dev/zero (reads without end).
enum class OddFile { Fifo, Directory, ZeroLink };
constexpr OddFile kOddFiles[] = {OddFile::Fifo, OddFile::Directory, OddFile::ZeroLink};

inline const char* oddFileName(OddFile kind) {
    switch (kind) {
    case OddFile::Fifo: return "FIFO";
    case OddFile::Directory: return "directory";
    case OddFile::ZeroLink: return "link to /dev/zero";
    }
    return "";
}

// Puts one in place of whatever stands at p.
inline bool plantOddFile(const std::filesystem::path& p, OddFile kind) {
    std::filesystem::remove_all(p);
    switch (kind) {
    case OddFile::Fifo: return ::mkfifo(p.c_str(), 0600) == 0;
    case OddFile::Directory: return std::filesystem::create_directory(p);
    case OddFile::ZeroLink: std::filesystem::create_symlink("/dev/zero", p); return true;
    }
    return false;
}

// fn run in a child process under a real time limit: its result (0 to 255), or nothing when it was
// still running at the limit (it is killed then) or ended otherwise.
inline std::optional<int> resultWithin(std::chrono::milliseconds limit, const std::function<int()>& fn) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int r = fn();
        std::fflush(nullptr);
        ::_exit(r & 0xFF);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int ws = 0;
    while (::waitpid(pid, &ws, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &ws, 0);
            return std::nullopt;
        }
        ::usleep(2000);
    }
    if (!WIFEXITED(ws)) {
        return std::nullopt;
    }
    return WEXITSTATUS(ws);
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
