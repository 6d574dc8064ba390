/*
 * Runs real child programs through RunProgram and PreparedRun and checks what comes back: the exit
 * status, the captured output and error text, and the timeout flag. Many requests come from Probe,
 * whose first argument picks what the helper program does ("args", "exit", "cat", "hang"); others
 * start sh or a script written into a temporary directory. Tests that need more of the system
 * around the run open pipes, change descriptor 1 or alter the handling of SIGPIPE. Since that
 * state belongs to the whole process, they put it back right after the run, before they judge the
 * result.
 */
#include "ProcessRunner.h"

#include "TestSupport.h"
#include "sim_cancel_points.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kProbe = RUNNER_PROBE;

// The helper's own path becomes argv[0] and the given words follow it, so Probe({"exit", "5"})
// runs the helper with "exit" as its first argument.
RunRequest Probe(std::vector<std::string> args) {
    RunRequest req;
    req.argv = {kProbe};
    req.argv.insert(req.argv.end(), args.begin(), args.end());
    return req;
}

// A NUL ends a part rather than separating two, so empty parts survive: "a\0\0b\0" gives "a", ""
// and "b". Text after the last NUL is dropped.
std::vector<std::string> SplitNul(const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\0') {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

} // namespace

TEST(ProcessRunner, HostileArgumentsArriveByteExact) {
    TempDir dir;
    std::string marker = (dir.path() / "X").string();
    // Several entries would create the marker file if a shell ever expanded or ran them, which the
    // check for the file at the end would notice. The empty string is there because it is easily
    // lost when arguments are joined and split again.
    std::vector<std::string> hostile = {
        "a b",
        "$(touch " + marker + ")",
        "`touch " + marker + "`",
        "*",
        "'",
        "\"",
        "\"a b\"",
        "",
        "; touch " + marker,
        "| touch " + marker,
        "line1\nline2",
        "tab\there",
        "\\",
        "$HOME",
        "-",
        "--",
        "\xff\xfe high bytes",
    };
    RunResult r = RunProgram(Probe([&] {
        std::vector<std::string> a = {"args"};
        a.insert(a.end(), hostile.begin(), hostile.end());
        return a;
    }()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(SplitNul(r.out), hostile);
    EXPECT_FALSE(fs::exists(marker));
}

TEST(ProcessRunner, ExitStatusesComeBackAsSuch) {
    // Death by a signal is reported the way a shell does it, as 128 plus the signal number: signal
    // 15 must come back as 143, signal 9 as 137.
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"exit", "0"}, 0},           {{"exit", "87"}, 87},       {{"exit", "255"}, 255},
        {{"signal", "15"}, 128 + 15}, {{"signal", "9"}, 128 + 9}, {{"signal", "6"}, 128 + 6},
    };
    for (const auto& c : cases) {
        RunResult r = RunProgram(Probe(c.args));
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1];
        EXPECT_FALSE(r.timedOut);
    }
}

TEST(ProcessRunner, ProgramThatCannotStartGives127) {
    TempDir dir;
    fs::path plain = dir.path() / "not-executable";
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // the mode is set and the run starts.
    std::ofstream(plain) << "echo hi\n";
    ::chmod(plain.c_str(), 0644);

    // A name looked up on PATH, a missing path, a file without execute permission, a directory, an
    // empty name and no argv at all. They share the status 127, also where a shell would answer
    // 126 for a file it found but could not execute.
    std::vector<std::vector<std::string>> argvs = {
        {"no-such-program-anywhere-4711"},
        {(dir.path() / "missing").string()},
        {plain.string()},
        {dir.path().string()}, // a directory
        {""},
        {},
    };
    for (const auto& argv : argvs) {
        RunRequest req;
        req.argv = argv;
        RunResult r = RunProgram(req);
        EXPECT_EQ(r.status, 127) << (argv.empty() ? "(empty argv)" : argv[0]);
        EXPECT_FALSE(r.err.empty());
    }
}

// A run prepared ahead: found and given its streams before it runs, run once; output discarded
// goes nowhere (nothing is read back, nothing reaches ours), and the program still gets its input
// and its exit status comes back.
TEST(ProcessRunner, APreparedRunRunsOnceWithItsOutputDiscarded) {
    RunRequest req;
    req.argv = {"sh", "-c", "echo out; echo err >&2; exit 3"};
    req.discardOutput = true;
    PreparedRun run(req);
    // The script writes to both streams while ours are captured, so output that leaked through
    // instead of being discarded would show up here.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const RunResult r = run.Run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(run.Run().status, 127);  // not a second time

    // A program that is not found does not fail the constructor: Run() reports it, with 127 and
    // the message in err.
    RunRequest missing;
    missing.argv = {"no-such-program-anywhere-4711"};
    PreparedRun none(missing);
    const RunResult m = none.Run();
    EXPECT_EQ(m.status, 127);
    EXPECT_EQ(m.err, "no-such-program-anywhere-4711: command not found\n");
}

TEST(ProcessRunner, FindsProgramsOnPath) {
    RunRequest req;
    // After sh -c and its script the next word is $0, so "sh" fills that place and "found" arrives
    // as $1.
    req.argv = {"sh", "-c", "printf '%s' \"$1\"", "sh", "found"};
    RunResult r = RunProgram(req);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "found");
}

TEST(ProcessRunner, LargeOutputOnBothStreamsStaysWhole) {
    // A line has at least 87 bytes ("out 0 ", 80 times x, newline), so each stream carries 870,000
    // bytes or more, far beyond what a pipe holds by default. A runner that emptied one stream
    // before turning to the other could block for good against a child waiting to write.
    const int kLines = 10000;
    RunResult r = RunProgram(Probe({"lines", std::to_string(kLines)}));
    ASSERT_EQ(r.status, 0);
    std::istringstream out(r.out), err(r.err);
    std::string pad(80, 'x');
    std::string line;
    for (int i = 0; i < kLines; ++i) {
        ASSERT_TRUE(std::getline(out, line));
        ASSERT_EQ(line, "out " + std::to_string(i) + " " + pad);
        ASSERT_TRUE(std::getline(err, line));
        ASSERT_EQ(line, "err " + std::to_string(i) + " " + pad);
    }
    EXPECT_FALSE(std::getline(out, line));
    EXPECT_FALSE(std::getline(err, line));
}

TEST(ProcessRunner, ScriptWithoutInterpreterLineRunsWithShell) {
    TempDir dir;
    fs::path script = dir.path() / "plain-script";
    // Without a "#!" line the kernel refuses to execute the file (ENOEXEC), and it has to be
    // handed to a shell instead. The arguments must still pass through that extra step unexpanded.
    std::ofstream(script) << "printf '%s|' \"$@\"\nexit 3\n";
    ::chmod(script.c_str(), 0755);

    RunRequest req;
    req.argv = {script.string(), "a b", "*", "$(x)"};
    RunResult r = RunProgram(req);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "a b|*|$(x)|");
}

TEST(ProcessRunner, StdinIsFedWhole) {
    std::string data;
    for (int i = 0; i < 200000; ++i) {
        // 7 and 256 share no factor, so any 256 steps in a row produce every byte value once, NUL
        // included. 200000 bytes also exceed a pipe's default size, so input must be fed while the
        // output is being read.
        data += static_cast<char>(i * 7 % 256);
    }
    RunRequest req = Probe({"cat"});
    req.stdinData = data;
    RunResult r = RunProgram(req);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, data);
}

// The child must see end of file at once; if it shared our own stdin, cat could wait there for
// input.
TEST(ProcessRunner, StdinIsEmptyWhenNotGiven) {
    RunResult r = RunProgram(Probe({"cat"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST(ProcessRunner, ChildThatIgnoresStdinDoesNotHurtUs) {
    // The child ends without reading, so our writes meet a broken pipe. That must neither end this
    // process through SIGPIPE nor replace the child's status 5.
    RunRequest req = Probe({"exit", "5"});
    req.stdinData = std::string(4 * 1024 * 1024, 'z'); // far more than a pipe holds
    RunResult r = RunProgram(req);
    EXPECT_EQ(r.status, 5);
}

TEST(ProcessRunner, MergedStderrKeepsOrder) {
    // The helper writes o1 and o2 to stdout, e1 and e2 to stderr, in turn. Their order can be kept
    // only when both streams share one pipe; the second run shows them apart again.
    RunRequest req = Probe({"interleave"});
    req.mergeStderr = true;
    RunResult r = RunProgram(req);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "o1\ne1\no2\ne2\n");
    EXPECT_EQ(r.err, "");

    RunResult apart = RunProgram(Probe({"interleave"}));
    EXPECT_EQ(apart.out, "o1\no2\n");
    EXPECT_EQ(apart.err, "e1\ne2\n");
}

TEST(ProcessRunner, ExtraDescriptorReachesChild) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    RunRequest req = Probe({"tofd", "7", "through fd 7"});
    // Each pair is our descriptor first, then the number it gets in the child.
    req.extraFds = {{p[1], 7}};
    RunResult r = RunProgram(req);
    ::close(p[1]);
    EXPECT_EQ(r.status, 0);
    char buf[64] = {};
    // Our write end is closed by now, so if the child wrote nothing this read returns end of file
    // instead of blocking. A failed read gives -1, which the check below turns into an empty text.
    ssize_t n = ::read(p[0], buf, sizeof buf - 1);
    ::close(p[0]);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "through fd 7");
}

TEST(ProcessRunner, ExtraDescriptorMayTakeAnotherSourcesNumber) {
    // Our descriptor 7 goes to 8 and our 8 goes to 7: placing one must not clobber the other.
    int a[2], b[2];
    ASSERT_EQ(::pipe(a), 0);
    ASSERT_EQ(::pipe(b), 0);
    // High numbers, so that the two are unlikely to meet descriptors already in use; dup2 would
    // silently close those.
    int seven = ::dup2(a[1], 107), eight = ::dup2(b[1], 108);
    ::close(a[1]);
    ::close(b[1]);
    RunRequest req = Probe({"tofd", "108", "A"});
    // A full exchange: our 107 (pipe a) becomes the child's 108 and our 108 (pipe b) its 107. What
    // the helper writes to 108 must therefore come out of a[0].
    req.extraFds = {{seven, 108}, {eight, 107}};
    RunResult r = RunProgram(req);
    ::close(seven);
    ::close(eight);
    EXPECT_EQ(r.status, 0);
    char c = 0;
    EXPECT_EQ(::read(a[0], &c, 1), 1);
    EXPECT_EQ(c, 'A');
    ::close(a[0]);
    ::close(b[0]);
}

TEST(ProcessRunner, RefusesBadDescriptorMaps) {
    std::vector<std::vector<std::pair<int, int>>> maps = {
        {{1, 2}},         // onto a standard descriptor
        {{-1, 5}},        // not a descriptor
        {{1, 5}, {2, 5}}, // same number twice
        {{9999, 5}},      // not open
    };
    for (const auto& m : maps) {
        // The helper would return 0 if it ran, so 127 shows that the map was refused.
        RunRequest req = Probe({"exit", "0"});
        req.extraFds = m;
        EXPECT_EQ(RunProgram(req).status, 127);
    }
}

TEST(ProcessRunner, OtherInheritedDescriptorsAreClosed) {
    int leaked = ::open("/dev/null", O_RDONLY); // deliberately without close-on-exec
    ASSERT_GE(leaked, 0);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    RunRequest req = Probe({"fds"});
    req.extraFds = {{p[1], 9}};
    RunResult r = RunProgram(req);
    ::close(leaked);
    ::close(p[0]);
    ::close(p[1]);
    ASSERT_EQ(r.status, 0);
    // A set, because the order in which the child lists its descriptors does not matter. Neither
    // the leaked one nor the pipe's original numbers may appear, just the standard three and the
    // mapped 9.
    std::set<std::string> open;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        open.insert(line);
    }
    EXPECT_EQ(open, (std::set<std::string>{"0", "1", "2", "9"}));
}

TEST(ProcessRunner, TimeoutKillsTheChild) {
    RunRequest req = Probe({"hang"});
    // After 50 ms the child is killed with signal 9, hence 137; timedOut tells this from a kill
    // that came from elsewhere.
    req.timeoutMs = 50;
    RunResult r = RunProgram(req);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.status, 128 + 9);
}

TEST(ProcessRunner, TimeoutWithoutCapturedOutput) {
    RunRequest req = Probe({"hang"});
    // With neither stream captured there is no output to read from the child, and the time limit
    // has to hold all the same.
    req.captureStdout = false;
    req.captureStderr = false;
    req.timeoutMs = 50;
    RunResult r = RunProgram(req);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.status, 128 + 9);
}

TEST(ProcessRunner, ChildEndsWhileDescendantHoldsOutput) {
    // The background sleeper keeps the pipe open; the runner must return once the child itself ends.
    RunRequest req;
    // The shell closes its stderr first, so the background helper holds stdout alone. It then
    // prints the helper's process id ($!) and exits with 4 while the helper hangs on.
    req.argv = {"sh", "-c", "echo before; exec 2>&-; \"$1\" hang & echo $! ; exit 4", "sh", kProbe};
    RunResult r = RunProgram(req);
    EXPECT_EQ(r.status, 4);
    std::istringstream in(r.out);
    std::string first, pid;
    std::getline(in, first);
    std::getline(in, pid);
    EXPECT_EQ(first, "before");
    // The helper outlives the shell and has to be ended here. An empty text would become 0, and
    // kill with 0 signals our whole process group.
    if (!pid.empty()) {
        ::kill(std::atoi(pid.c_str()), SIGKILL);
    }
}

TEST(ProcessRunner, InheritedStdoutFollowsWhatWePrintedBefore) {
    StdoutCapture cap;
    std::printf("ours first|"); // still in our stdio buffer when the child starts
    RunRequest req = Probe({"interleave"});
    // The child writes straight to our descriptor 1, so our buffered text comes first only if it
    // is flushed before the child starts.
    req.captureStdout = false;
    req.mergeStderr = true;
    RunResult r = RunProgram(req);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(cap.text(), "ours first|o1\ne1\no2\ne2\n");
    EXPECT_EQ(r.out, "");
}

// Closed, or held by the read-only null device a program puts there when it starts without it: the
// child gets a null device it can write to, never our unusable one.
TEST(ProcessRunner, ClosedStdoutOfOursIsNullForTheChild) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "closed");
        // Text still buffered must go out while descriptor 1 is the real one, or it would be lost
        // with it.
        std::fflush(stdout);
        int saved = ::dup(1);
        ::close(1);
        if (held) {
            // open takes the lowest free number, which is 1 just after it was closed.
            ASSERT_EQ(::open("/dev/null", O_RDONLY), 1);
        }
        RunRequest req = Probe({"lines", "1000"});
        req.captureStdout = false;
        RunResult r = RunProgram(req);
        ::dup2(saved, 1);
        ::close(saved);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1000);
    }
}

// The programs ignore SIGPIPE so that a reader that went away cannot end them part way; what they
// start must still end on a broken pipe the way it would from a shell, whether we ignore the signal,
// block it, or both (either would survive the exec).
TEST(ProcessRunner, ChildGetsTheDefaultBrokenPipe) {
    struct Case {
        const char* what;
        bool ignore;
        bool block;
    };
    for (const Case& c : {Case{"ignored", true, false}, Case{"blocked", false, true}, Case{"both", true, true}}) {
        struct sigaction ours {};
        ours.sa_handler = c.ignore ? SIG_IGN : SIG_DFL;
        ::sigemptyset(&ours.sa_mask);
        struct sigaction before {};
        ASSERT_EQ(::sigaction(SIGPIPE, &ours, &before), 0);
        sigset_t pipeOnly, mask;
        ::sigemptyset(&pipeOnly);
        ::sigaddset(&pipeOnly, SIGPIPE);
        // The previous mask is kept in `mask` and restored after the run, as the old action is
        // from `before`.
        ASSERT_EQ(::pthread_sigmask(c.block ? SIG_BLOCK : SIG_UNBLOCK, &pipeOnly, &mask), 0);
        RunRequest req;
        // The shell sends the signal to itself. With the default action it dies and gives 128 + 13
        // = 141 on Linux; had it inherited our ignoring or blocking, it would go on to exit 0.
        req.argv = {"/bin/sh", "-c", "kill -PIPE $$; exit 0"};
        RunResult r = RunProgram(req);
        ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        ::sigaction(SIGPIPE, &before, nullptr);
        EXPECT_EQ(r.status, 128 + SIGPIPE) << c.what << ": " << r.err;
    }
}

// A thread cancelled at each cancellation point a run reaches, in turn, ends there alone: the process
// goes on (a cancellation met in a destructor would end it), and the run leaves neither a descriptor
// nor its child behind.
TEST(ProcessRunner, ACancelledRunEndsAloneAndLeavesNothing) {
    if (!cancel_points::kCancellationRuns) {
        GTEST_SKIP() << "AddressSanitizer's runtime cannot unwind a cancelled thread through instrumented frames";
    }
    // Counted before the first run, so descriptors the test program already holds do not look like
    // leftovers.
    const size_t descriptors = cancel_points::open_descriptors();
    RunRequest req = Probe({"cat"});
    req.stdinData = "fed and echoed";
    std::string lastOutput;
    auto nothingLeft = [&](long n) {
        SCOPED_TRACE("cancellation point " + std::to_string(n));
        EXPECT_EQ(cancel_points::open_descriptors(), descriptors);
        EXPECT_EQ(cancel_points::child_processes(), std::set<std::string>{});
        return !HasFailure();
    };
    // A cancelled run unwinds before the assignment, so lastOutput is set by a run that got to its
    // end.
    const long points = cancel_points::cancel_at_each_point([&] { lastOutput = RunProgram(req).out; }, nothingLeft);
    EXPECT_EQ(lastOutput, "fed and echoed");  // the run after the last point
    EXPECT_GT(points, 5) << "the run met fewer cancellation points than it has waits";
}
