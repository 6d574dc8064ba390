// Runs an external program from an argv vector with fork/exec; no shell ever parses the arguments.
#include "ProcessRunner.h"

#include "Descriptor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <string_view>
#include <csignal>
#include <cstring>
#include <ctime>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Fd = UniqueFd;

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
    // Let the program see broken pipes the normal way even when we ignore or block them: both
    // would outlive the exec and change how it ends when its reader goes away.
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGPIPE, &sa, nullptr);
    sigset_t pipeOnly;
    ::sigemptyset(&pipeOnly);
    ::sigaddset(&pipeOnly, SIGPIPE);
    ::sigprocmask(SIG_UNBLOCK, &pipeOnly, nullptr);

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
            // sigtimedwait is a cancellation point, and one met in a destructor ends the process.
            int state = 0;
            ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
            sigset_t only;
            ::sigemptyset(&only);
            ::sigaddset(&only, SIGPIPE);
            struct timespec zero {};
            while (::sigtimedwait(&only, nullptr, &zero) == SIGPIPE) {
            }
            ::pthread_setcancelstate(state, nullptr);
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

// A request that cannot be run as given: the reason, or nothing when it can. Finds the program.
std::optional<std::string> CheckRequest(const RunRequest& req, std::string& path) {
    int err = 0;
    if (!ResolveProgram(req.argv[0], path, err)) {
        return err == EACCES ? std::strerror(err) : "command not found";
    }
    // Extra descriptors: each must be open here and land on a distinct number above the standard three.
    constexpr size_t kMaxExtra = 60;
    if (req.extraFds.size() > kMaxExtra) {
        return "too many descriptors to pass";
    }
    for (size_t i = 0; i < req.extraFds.size(); ++i) {
        auto [ours, theirs] = req.extraFds[i];
        if (ours < 0 || theirs < 3 || ::fcntl(ours, F_GETFD) < 0) {
            return "invalid descriptor to pass";
        }
        for (size_t j = 0; j < i; ++j) {
            if (req.extraFds[j].second == theirs) {
                return "descriptor passed twice";
            }
        }
    }
    return std::nullopt;
}

// The child's standard streams and the pipes between us. Our ends stay here; the child's ends are
// dropped once it runs, so that end of file arrives when it is done.
struct Streams {
    Fd nullOut;  // /dev/null for a standard output we hand down but do not have open
    Fd inRead, inWrite, outRead, outWrite, errRead, errWrite, execRead, execWrite;
    int stdoutSource = STDOUT_FILENO;
    int stderrSource = STDERR_FILENO;

    void DropChildEnds() {
        inRead.reset();
        outWrite.reset();
        errWrite.reset();
        execWrite.reset();
    }
};

// Decides where the child's output goes when it is not captured. Checked before any pipe is made,
// since a new pipe could otherwise take the free number. Empty, or the reason it failed.
// An output of ours that takes no writes: closed, or held by the read-only null device that stands
// in for one closed at start (KeepStandardDescriptors).
bool TakesNoWrites(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags < 0 || (flags & O_ACCMODE) == O_RDONLY;
}

std::optional<std::string> PlaceInheritedOutput(const RunRequest& req, Streams& s) {
    if (req.discardOutput) {
        s.nullOut.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (!s.nullOut.valid()) {
            return std::strerror(errno);
        }
        s.stdoutSource = s.nullOut.get();
        s.stderrSource = s.nullOut.get();
        return std::nullopt;
    }
    const bool outInherited = !req.captureStdout;
    const bool errInherited = !req.mergeStderr && !req.captureStderr;
    const bool outClosed = outInherited && TakesNoWrites(STDOUT_FILENO);
    const bool errClosed = errInherited && TakesNoWrites(STDERR_FILENO);
    if (outClosed || errClosed) {
        s.nullOut.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (!s.nullOut.valid()) {
            return std::strerror(errno);
        }
    }
    s.stdoutSource = outClosed ? s.nullOut.get() : STDOUT_FILENO;
    s.stderrSource = errClosed ? s.nullOut.get() : STDERR_FILENO;
    if (outInherited || errInherited) {
        std::fflush(stdout); // what we printed comes before what the child prints
    }
    return std::nullopt;
}

// Makes the pipes the request asks for, and the one that reports a failed exec.
std::optional<std::string> MakeStreams(const RunRequest& req, Streams& s) {
    if (auto why = PlaceInheritedOutput(req, s)) {
        return why;
    }
    if (req.stdinData) {
        if (!MakePipe(s.inRead, s.inWrite)) {
            return std::strerror(errno);
        }
    } else {
        s.inRead.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!s.inRead.valid()) {
            return std::strerror(errno);
        }
    }
    if (req.captureStdout && !req.discardOutput) {
        if (!MakePipe(s.outRead, s.outWrite)) {
            return std::strerror(errno);
        }
        s.stdoutSource = s.outWrite.get();
    }
    if (req.discardOutput) {
        // both already go to /dev/null
    } else if (req.mergeStderr) {
        s.stderrSource = s.stdoutSource;
    } else if (req.captureStderr) {
        if (!MakePipe(s.errRead, s.errWrite)) {
            return std::strerror(errno);
        }
        s.stderrSource = s.errWrite.get();
    }
    if (!MakePipe(s.execRead, s.execWrite)) {
        return std::strerror(errno);
    }
    return std::nullopt;
}

// The argument vectors the child executes: the program's own, and the shell's for a script
// without "#!". They point into this record, which must outlive the fork.
struct ChildArgv {
    std::vector<std::string> shStrings;
    std::vector<char*> argv;
    std::vector<char*> shArgv;

    ChildArgv(const std::vector<std::string>& args, const std::string& path) {
        shStrings.reserve(args.size() + 1);
        shStrings.push_back("sh");
        shStrings.push_back(path);
        for (size_t i = 1; i < args.size(); ++i) {
            shStrings.push_back(args[i]);
        }
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        for (auto& a : shStrings) {
            shArgv.push_back(a.data());
        }
        shArgv.push_back(nullptr);
    }
};

ChildPlan MakePlan(const RunRequest& req, const Streams& s, const std::string& path, const ChildArgv& args) {
    ChildPlan plan;
    plan.sources = {s.inRead.get(), s.stdoutSource, s.stderrSource};
    plan.targets = {0, 1, 2};
    for (auto [ours, theirs] : req.extraFds) {
        plan.sources.push_back(ours);
        plan.targets.push_back(theirs);
    }
    plan.highFloor = *std::max_element(plan.targets.begin(), plan.targets.end()) + 1;
    plan.errFd = s.execWrite.get();
    struct rlimit rl {};
    plan.fdLimit = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < 65536) {
        plan.fdLimit = static_cast<int>(rl.rlim_cur);
    }
    plan.path = path.c_str();
    plan.argv = args.argv.data();
    plan.shArgv = args.shArgv.data();
    return plan;
}

// The errno of a failed exec, which the child reports through the exec pipe; 0 once the program runs
// (the pipe closes on exec). A child that failed is reaped here.
int ExecError(pid_t pid, Fd& execRead) {
    int execErr = 0;
    ssize_t got;
    do {
        got = ::read(execRead.get(), &execErr, sizeof execErr);
    } while (got < 0 && errno == EINTR);
    execRead.reset();
    if (got != static_cast<ssize_t>(sizeof execErr)) {
        return 0;
    }
    int ws = 0;
    while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    return execErr;
}

// Feeds the running child's input, collects its output and reaps it, killing it at the deadline.
class ChildWatch {
  public:
    ChildWatch(pid_t pid, const RunRequest& req, Streams& s, RunResult& result)
        : pid_(pid), s_(s), result_(result),
          input_(req.stdinData ? std::string_view(*req.stdinData) : std::string_view()),
          deadline_(req.timeoutMs >= 0 ? NowMs() + req.timeoutMs : -1) {
        if (s_.inWrite.valid()) {
            sigpipe_.emplace();
            SetNonBlocking(s_.inWrite.get());
        }
        if (s_.outRead.valid()) {
            SetNonBlocking(s_.outRead.get());
        }
        if (s_.errRead.valid()) {
            SetNonBlocking(s_.errRead.get());
        }
        // The process descriptor becomes readable when the child ends, even if a descendant keeps
        // our pipes open; without one (old kernels) we look with waitpid at short intervals.
        pidFd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        if (s_.inWrite.valid() && input_.empty()) {
            s_.inWrite.reset();
        }
    }

    // Runs until the child has ended; its exit status.
    int Run() {
        while (!reaped_) {
            if (!PollOnce()) {
                break; // cannot watch the child any more: stop it below
            }
            if (!reaped_ && !pidFd_.valid()) {
                Reap(WNOHANG);
            }
            if (!reaped_ && deadline_ >= 0 && NowMs() >= deadline_) {
                ::kill(pid_, SIGKILL);
                result_.timedOut = true;
                Reap(0);
            }
        }
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            Reap(0);
        }
        // Whatever the child wrote before it ended is still in the pipes.
        if (s_.outRead.valid()) {
            ReadSome(s_.outRead.get(), result_.out);
        }
        if (s_.errRead.valid()) {
            ReadSome(s_.errRead.get(), result_.err);
        }
        return statusKnown_ ? StatusFromWait(waitStatus_) : 127;
    }

  private:
    void Reap(int flags) {
        pid_t w;
        do {
            w = ::waitpid(pid_, &waitStatus_, flags);
        } while (w < 0 && errno == EINTR);
        if (w == pid_) {
            reaped_ = true;
        } else if (w < 0 && errno == ECHILD) {
            reaped_ = true; // someone else reaped it (SIGCHLD ignored): its status is lost
            statusKnown_ = false;
        }
    }

    // How long one poll may wait: for ever, at most until the deadline, and briefly without a
    // process descriptor.
    int PollWait() const {
        int wait = pidFd_.valid() ? -1 : 20;
        if (deadline_ >= 0) {
            int64_t left = std::max<int64_t>(0, deadline_ - NowMs());
            wait = wait < 0 ? static_cast<int>(std::min<int64_t>(left, INT_MAX))
                            : static_cast<int>(std::min<int64_t>(left, wait));
        }
        return wait;
    }

    void FeedInput() {
        ssize_t w = ::write(s_.inWrite.get(), input_.data() + written_, input_.size() - written_);
        if (w > 0) {
            written_ += static_cast<size_t>(w);
        }
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written_ == input_.size()) {
            s_.inWrite.reset(); // all fed, or the child stopped reading
        }
    }

    // One wait for the child's streams or its end; false when poll itself failed.
    bool PollOnce() {
        struct pollfd pfds[4];
        int n = 0;
        int inIdx = -1, outIdx = -1, errIdx = -1, pidIdx = -1;
        auto watch = [&](const Fd& fd, short events, int& idx) {
            if (fd.valid()) {
                idx = n;
                pfds[n++] = {fd.get(), events, 0};
            }
        };
        watch(s_.inWrite, POLLOUT, inIdx);
        watch(s_.outRead, POLLIN, outIdx);
        watch(s_.errRead, POLLIN, errIdx);
        watch(pidFd_, POLLIN, pidIdx);
        int ready = ::poll(pfds, static_cast<nfds_t>(n), PollWait());
        if (ready < 0) {
            return errno == EINTR;
        }
        auto fired = [&](int idx) { return idx >= 0 && pfds[idx].revents != 0; };
        if (fired(inIdx)) {
            FeedInput();
        }
        if (fired(outIdx) && !ReadSome(s_.outRead.get(), result_.out)) {
            s_.outRead.reset();
        }
        if (fired(errIdx) && !ReadSome(s_.errRead.get(), result_.err)) {
            s_.errRead.reset();
        }
        if (fired(pidIdx)) {
            Reap(0);
        }
        return true;
    }

    pid_t pid_;
    Streams& s_;
    RunResult& result_;
    std::string_view input_;
    size_t written_ = 0;
    int64_t deadline_;
    std::optional<SigpipeGuard> sigpipe_;
    Fd pidFd_;
    bool reaped_ = false;
    bool statusKnown_ = true;
    int waitStatus_ = 0;
};

// A child started and not yet reaped: killed and reaped when the run is left another way (the
// calling thread cancelled in one of its waits, an allocation failing), so that none is left behind.
class ChildReaper {
  public:
    explicit ChildReaper(pid_t pid) : pid_(pid) {}
    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;
    ~ChildReaper() {
        if (pid_ <= 0) {
            return;
        }
        int state = 0;
        ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
        ::kill(pid_, SIGKILL);
        int ws = 0;
        while (::waitpid(pid_, &ws, 0) < 0 && errno == EINTR) {
        }
        ::pthread_setcancelstate(state, nullptr);
    }
    void Reaped() { pid_ = -1; }

  private:
    pid_t pid_;
};

} // namespace

struct PreparedRun::State {
    RunRequest req;
    std::string name;
    std::string path;
    std::optional<std::string> why; // the reason it cannot be started
    Streams streams;
    std::optional<ChildArgv> args;
    ChildPlan plan;
    bool used = false;
};

PreparedRun::PreparedRun(const RunRequest& req) : state_(new State) {
    State& s = *state_;
    try {
        s.req = req;
        if (req.argv.empty() || req.argv[0].empty()) {
            s.why = "no program given";
            return;
        }
        s.name = req.argv[0];
        if (auto why = CheckRequest(s.req, s.path)) {
            s.why = std::move(why);
            return;
        }
        if (auto why = MakeStreams(s.req, s.streams)) {
            s.why = std::move(why);
            return;
        }
        s.args.emplace(s.req.argv, s.path);
        s.plan = MakePlan(s.req, s.streams, s.path, *s.args);
    } catch (...) {
        delete state_;
        throw;
    }
}

PreparedRun::~PreparedRun() { delete state_; }

RunResult PreparedRun::Run() {
    State& s = *state_;
    RunResult result;
    // Not started: 127, and the reason when there is memory to say it.
    auto notStarted = [&](std::string_view why) {
        result.status = 127;
        try {
            result.err = s.name + ": " + std::string(why) + "\n";
        } catch (...) {
        }
        return std::move(result);
    };
    if (s.used) {
        return notStarted("already run");
    }
    s.used = true;
    if (s.why) {
        return notStarted(*s.why);
    }

    pid_t pid = ::fork();
    if (pid < 0) {
        return notStarted(std::strerror(errno));
    }
    if (pid == 0) {
        RunChild(s.plan);
    }
    ChildReaper reaper(pid);
    s.streams.DropChildEnds();
    if (int err = ExecError(pid, s.streams.execRead); err != 0) {
        reaper.Reaped();
        return notStarted(std::strerror(err));
    }
    result.status = ChildWatch(pid, s.req, s.streams, result).Run();
    reaper.Reaped();
    return result;
}

RunResult RunProgram(const RunRequest& req) {
    return PreparedRun(req).Run();
}
