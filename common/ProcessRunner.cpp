// Runs an external program from an argv vector with fork/exec; no shell ever parses the arguments.
#include "ProcessRunner.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <string_view>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Closes a descriptor when the holder goes out of scope.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset(o.release());
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

bool MakePipe(Fd& readEnd, Fd& writeEnd) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) {
        return false;
    }
    readEnd.reset(p[0]);
    writeEnd.reset(p[1]);
    return true;
}

void SetNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Finds the program the way a shell does: a name holding '/' is used as it stands, any other name is
// searched on PATH (an empty PATH element means the current directory).
bool ResolveProgram(const std::string& name, std::string& path, int& err) {
    if (name.empty()) {
        err = ENOENT;
        return false;
    }
    if (name.find('/') != std::string::npos) {
        path = name;
        return true;
    }
    const char* env = ::getenv("PATH");
    std::string search = env ? env : "/usr/local/bin:/usr/bin:/bin";
    err = ENOENT;
    size_t start = 0;
    for (;;) {
        size_t end = search.find(':', start);
        std::string dir = search.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = dir.empty() ? name : dir + "/" + name;
        if (IsExecutableFile(candidate)) {
            path = candidate;
            return true;
        }
        if (::access(candidate.c_str(), F_OK) == 0) {
            err = EACCES; // present but not runnable: report that rather than "not found"
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return false;
}

int64_t NowMs() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int StatusFromWait(int ws) {
    if (WIFEXITED(ws)) {
        return WEXITSTATUS(ws);
    }
    if (WIFSIGNALED(ws)) {
        return 128 + WTERMSIG(ws);
    }
    return 127;
}

RunResult NotStarted(const std::string& name, const std::string& why) {
    RunResult r;
    r.status = 127;
    r.err = name + ": " + why + "\n";
    return r;
}

// Everything the child needs, prepared before fork so the child only makes async-signal-safe calls.
struct ChildPlan {
    std::vector<int> sources; // our descriptors...
    std::vector<int> targets; // ...and the numbers they take in the child
    int errFd = -1;           // reports a failed exec to the parent
    int highFloor = 0;        // descriptors at or above this survive the shuffling
    int fdLimit = 0;          // fallback bound when close_range is missing
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* shArgv = nullptr;
};

[[noreturn]] void ChildFail(int errFd, int err) {
    ssize_t n = ::write(errFd, &err, sizeof err);
    (void)n;
    ::_exit(127);
}

void CloseFrom(int from, int to, const ChildPlan& plan) {
    // close [from, to] inclusive; to == INT_MAX means "to the end"
    if (from > to) {
        return;
    }
    unsigned int last = to == INT_MAX ? ~0U : static_cast<unsigned int>(to);
    if (::syscall(SYS_close_range, static_cast<unsigned int>(from), last, 0U) == 0) {
        return;
    }
    int end = to == INT_MAX ? plan.fdLimit : std::min(to, plan.fdLimit);
    for (int fd = from; fd <= end; ++fd) {
        ::close(fd);
    }
}

[[noreturn]] void RunChild(const ChildPlan& plan) {
    // Let the program see broken pipes the normal way even when we ignore them.
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGPIPE, &sa, nullptr);

    // Park every source and the error pipe above all target numbers first, so that placing one
    // descriptor can never overwrite another that is still to be placed.
    int errFd = ::fcntl(plan.errFd, F_DUPFD_CLOEXEC, plan.highFloor);
    if (errFd < 0) {
        ::_exit(127);
    }
    constexpr size_t kMaxMapped = 64;
    int parked[kMaxMapped];
    size_t count = plan.sources.size();
    for (size_t i = 0; i < count; ++i) {
        parked[i] = ::fcntl(plan.sources[i], F_DUPFD_CLOEXEC, plan.highFloor);
        if (parked[i] < 0) {
            ChildFail(errFd, errno);
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (::dup2(parked[i], plan.targets[i]) < 0) {
            ChildFail(errFd, errno);
        }
    }
    // Close everything inherited that is neither a target nor the error pipe.
    int maxTarget = 2;
    for (int t : plan.targets) {
        maxTarget = std::max(maxTarget, t);
    }
    for (int fd = 3; fd <= maxTarget; ++fd) {
        bool keep = false;
        for (int t : plan.targets) {
            keep = keep || t == fd;
        }
        if (!keep) {
            ::close(fd);
        }
    }
    CloseFrom(maxTarget + 1, errFd - 1, plan);
    CloseFrom(errFd + 1, INT_MAX, plan);

    ::execve(plan.path, plan.argv, environ);
    if (errno == ENOEXEC) {
        // A script without "#!": run it with the shell, as a shell would.
        ::execve("/bin/sh", plan.shArgv, environ);
    }
    ChildFail(errFd, errno);
}

// Keeps SIGPIPE from killing us while we feed a child that stops reading; restores the mask after.
class SigpipeGuard {
  public:
    SigpipeGuard() {
        sigset_t pending;
        ::sigemptyset(&pending);
        ::sigpending(&pending);
        wasPending_ = ::sigismember(&pending, SIGPIPE) == 1;
        sigset_t block;
        ::sigemptyset(&block);
        ::sigaddset(&block, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &block, &old_);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;
    ~SigpipeGuard() {
        if (!wasPending_) {
            sigset_t only;
            ::sigemptyset(&only);
            ::sigaddset(&only, SIGPIPE);
            struct timespec zero {};
            while (::sigtimedwait(&only, nullptr, &zero) == SIGPIPE) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

  private:
    sigset_t old_{};
    bool wasPending_ = false;
};

// Reads what is there now; returns false at end of file or on a hard error.
bool ReadSome(int fd, std::string& into) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        return false;
    }
}

} // namespace

RunResult RunProgram(const RunRequest& req) {
    if (req.argv.empty() || req.argv[0].empty()) {
        return NotStarted("", "no program given");
    }
    const std::string& name = req.argv[0];

    std::string path;
    int err = 0;
    if (!ResolveProgram(name, path, err)) {
        return NotStarted(name, err == EACCES ? std::strerror(err) : "command not found");
    }

    // Extra descriptors: each must be open here and land on a distinct number above the standard three.
    constexpr size_t kMaxExtra = 60;
    if (req.extraFds.size() > kMaxExtra) {
        return NotStarted(name, "too many descriptors to pass");
    }
    for (size_t i = 0; i < req.extraFds.size(); ++i) {
        auto [ours, theirs] = req.extraFds[i];
        if (ours < 0 || theirs < 3 || ::fcntl(ours, F_GETFD) < 0) {
            return NotStarted(name, "invalid descriptor to pass");
        }
        for (size_t j = 0; j < i; ++j) {
            if (req.extraFds[j].second == theirs) {
                return NotStarted(name, "descriptor passed twice");
            }
        }
    }

    // A standard output we hand down but do not have open becomes /dev/null in the child. Checked
    // before any pipe is made, since a new pipe could otherwise take the free number.
    Fd nullOut;
    bool outInherited = !req.captureStdout;
    bool errInherited = !req.mergeStderr && !req.captureStderr;
    int inheritedOut = STDOUT_FILENO, inheritedErr = STDERR_FILENO;
    if ((outInherited && ::fcntl(STDOUT_FILENO, F_GETFD) < 0) ||
        (errInherited && ::fcntl(STDERR_FILENO, F_GETFD) < 0)) {
        nullOut.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (!nullOut.valid()) {
            return NotStarted(name, std::strerror(errno));
        }
        if (outInherited && ::fcntl(STDOUT_FILENO, F_GETFD) < 0) {
            inheritedOut = nullOut.get();
        }
        if (errInherited && ::fcntl(STDERR_FILENO, F_GETFD) < 0) {
            inheritedErr = nullOut.get();
        }
    }
    if (outInherited || errInherited) {
        std::fflush(stdout); // what we printed comes before what the child prints
    }

    Fd inRead, inWrite, outRead, outWrite, errRead, errWrite, execRead, execWrite;
    if (req.stdinData) {
        if (!MakePipe(inRead, inWrite)) {
            return NotStarted(name, std::strerror(errno));
        }
    } else {
        inRead.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!inRead.valid()) {
            return NotStarted(name, std::strerror(errno));
        }
    }
    if (req.captureStdout && !MakePipe(outRead, outWrite)) {
        return NotStarted(name, std::strerror(errno));
    }
    bool separateErr = req.captureStderr && !req.mergeStderr;
    if (separateErr && !MakePipe(errRead, errWrite)) {
        return NotStarted(name, std::strerror(errno));
    }
    if (!MakePipe(execRead, execWrite)) {
        return NotStarted(name, std::strerror(errno));
    }

    ChildPlan plan;
    int stdoutSource = req.captureStdout ? outWrite.get() : inheritedOut;
    int stderrSource = req.mergeStderr ? stdoutSource : (separateErr ? errWrite.get() : inheritedErr);
    plan.sources = {inRead.get(), stdoutSource, stderrSource};
    plan.targets = {0, 1, 2};
    for (auto [ours, theirs] : req.extraFds) {
        plan.sources.push_back(ours);
        plan.targets.push_back(theirs);
    }
    int top = 2;
    for (int t : plan.targets) {
        top = std::max(top, t);
    }
    plan.highFloor = top + 1;
    plan.errFd = execWrite.get();
    struct rlimit rl {};
    plan.fdLimit = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < 65536) {
        plan.fdLimit = static_cast<int>(rl.rlim_cur);
    }

    std::vector<std::string> shStrings;
    shStrings.reserve(req.argv.size() + 1);
    shStrings.push_back("sh");
    shStrings.push_back(path);
    for (size_t i = 1; i < req.argv.size(); ++i) {
        shStrings.push_back(req.argv[i]);
    }
    std::vector<char*> argvPtrs;
    for (const auto& a : req.argv) {
        argvPtrs.push_back(const_cast<char*>(a.c_str()));
    }
    argvPtrs.push_back(nullptr);
    std::vector<char*> shPtrs;
    for (auto& a : shStrings) {
        shPtrs.push_back(a.data());
    }
    shPtrs.push_back(nullptr);
    plan.path = path.c_str();
    plan.argv = argvPtrs.data();
    plan.shArgv = shPtrs.data();

    pid_t pid = ::fork();
    if (pid < 0) {
        return NotStarted(name, std::strerror(errno));
    }
    if (pid == 0) {
        RunChild(plan);
    }

    // Parent: drop the child's ends so end of file arrives when the child is done.
    inRead.reset();
    outWrite.reset();
    errWrite.reset();
    execWrite.reset();

    RunResult result;
    int execErr = 0;
    ssize_t got;
    do {
        got = ::read(execRead.get(), &execErr, sizeof execErr);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof execErr)) {
        int ws = 0;
        while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
        }
        return NotStarted(name, std::strerror(execErr));
    }
    execRead.reset();

    std::optional<SigpipeGuard> sigpipe;
    if (inWrite.valid()) {
        sigpipe.emplace();
        SetNonBlocking(inWrite.get());
    }
    if (outRead.valid()) {
        SetNonBlocking(outRead.get());
    }
    if (errRead.valid()) {
        SetNonBlocking(errRead.get());
    }
    // The process descriptor becomes readable when the child ends, even if a descendant keeps our
    // pipes open; without one (old kernels) we look with waitpid at short intervals.
    Fd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

    std::string_view input = req.stdinData ? std::string_view(*req.stdinData) : std::string_view();
    size_t written = 0;
    if (inWrite.valid() && input.empty()) {
        inWrite.reset();
    }
    int64_t deadline = req.timeoutMs >= 0 ? NowMs() + req.timeoutMs : -1;
    bool reaped = false;
    bool statusKnown = true;
    int waitStatus = 0;

    auto tryReap = [&](int flags) {
        pid_t w;
        do {
            w = ::waitpid(pid, &waitStatus, flags);
        } while (w < 0 && errno == EINTR);
        if (w == pid) {
            reaped = true;
        } else if (w < 0 && errno == ECHILD) {
            reaped = true; // someone else reaped it (SIGCHLD ignored): its status is lost
            statusKnown = false;
        }
    };

    while (!reaped) {
        struct pollfd pfds[4];
        int n = 0;
        int inIdx = -1, outIdx = -1, errIdx = -1, pidIdx = -1;
        if (inWrite.valid()) {
            inIdx = n;
            pfds[n++] = {inWrite.get(), POLLOUT, 0};
        }
        if (outRead.valid()) {
            outIdx = n;
            pfds[n++] = {outRead.get(), POLLIN, 0};
        }
        if (errRead.valid()) {
            errIdx = n;
            pfds[n++] = {errRead.get(), POLLIN, 0};
        }
        if (pidFd.valid()) {
            pidIdx = n;
            pfds[n++] = {pidFd.get(), POLLIN, 0};
        }
        int wait = -1;
        if (!pidFd.valid()) {
            wait = 20;
        }
        if (deadline >= 0) {
            int64_t left = std::max<int64_t>(0, deadline - NowMs());
            wait = wait < 0 ? static_cast<int>(std::min<int64_t>(left, INT_MAX))
                            : static_cast<int>(std::min<int64_t>(left, wait));
        }
        int ready = ::poll(pfds, static_cast<nfds_t>(n), wait);
        if (ready < 0 && errno != EINTR) {
            break; // cannot watch the child any more: stop it below
        }
        if (ready > 0) {
            if (inIdx >= 0 && pfds[inIdx].revents != 0) {
                ssize_t w = ::write(inWrite.get(), input.data() + written, input.size() - written);
                if (w > 0) {
                    written += static_cast<size_t>(w);
                }
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                    inWrite.reset(); // all fed, or the child stopped reading
                }
            }
            if (outIdx >= 0 && pfds[outIdx].revents != 0 && !ReadSome(outRead.get(), result.out)) {
                outRead.reset();
            }
            if (errIdx >= 0 && pfds[errIdx].revents != 0 && !ReadSome(errRead.get(), result.err)) {
                errRead.reset();
            }
            if (pidIdx >= 0 && pfds[pidIdx].revents != 0) {
                tryReap(0);
            }
        }
        if (!reaped && !pidFd.valid()) {
            tryReap(WNOHANG);
        }
        if (!reaped && deadline >= 0 && NowMs() >= deadline) {
            ::kill(pid, SIGKILL);
            result.timedOut = true;
            tryReap(0);
        }
    }
    if (!reaped) {
        ::kill(pid, SIGKILL);
        tryReap(0);
    }
    // Whatever the child wrote before it ended is still in the pipes.
    if (outRead.valid()) {
        ReadSome(outRead.get(), result.out);
    }
    if (errRead.valid()) {
        ReadSome(errRead.get(), result.err);
    }
    result.status = statusKnown ? StatusFromWait(waitStatus) : 127;
    return result;
}
