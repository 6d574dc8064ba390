// Fixture of the KAL tests that run inside simhost on the demo server: a library client of their
// own per case, the demo's controllers by number, and readers run in another process.
#ifndef TOLVANE_TESTS_KAL_DEMO_FIXTURE_H
#define TOLVANE_TESTS_KAL_DEMO_FIXTURE_H

#include "IniSettings.h"
#include "Kal.h"
#include "LogMessageCommon.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

inline KovaTag DemoController(int n) {
    std::vector<uint32_t> tags(KAL_MIN_ARRAY);
    uint32_t count = KAL_MIN_ARRAY;
    EXPECT_EQ(KAL_EnumerateStrandcores(&count, tags.data()), 0);
    return n < static_cast<int>(count) ? static_cast<KovaTag>(tags[static_cast<size_t>(n)]) : -1;
}

// The simulated server's state directory.
inline std::string DemoState() {
    const char* s = std::getenv("SIMHOST_STATE");
    return s != nullptr ? s : "";
}

// The group reached from `from` by the group names of `path`, one below the other.
inline KovaTag Below(KovaTag from, std::initializer_list<const char*> path) {
    KovaTag t = from;
    for (const char* name : path) {
        KovaTag next = -1;
        EXPECT_EQ(KAL_get_node_tag(t, name, &next, KOVA_NODE_GROUP), 0) << name;
        t = next;
    }
    return t;
}

// Runs `reader` in a process of its own, with a library client of its own, and returns its text.
inline std::string InAnotherProcess(const std::function<std::string()>& reader) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        KOVA_exit();  // the parent's client stays the parent's
        char service[256];
        char hierarchy[256];
        std::string out = KAL_KOVA_Init(service, hierarchy) == 0 ? reader() : std::string("no client");
        ssize_t ignored = write(fds[1], out.data(), out.size());
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return text;
}

class KalDemoServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("SIMHOST_SERVER"), nullptr) << "runs inside simhost";
        char service[256];
        char hierarchy[256];
        ASSERT_EQ(KAL_KOVA_Init(service, hierarchy), 0);
    }
    void TearDown() override {
        StopTrace();
        KAL_KOVA_Exit();
    }

    // The management-call trace, into the server's state directory, on from here to TraceLog().
    void StartTrace() {
        traceDir_ = DemoState() + "/kal-trace/";
        std::filesystem::create_directories(traceDir_);
        std::ofstream(traceDir_ + "vnydbg.log").close();
        std::snprintf(binDIR, sizeof binDIR, "%s", traceDir_.c_str());
        Options.logMode = kLogModeMgmtTrace;
    }
    // Ends the trace; what it holds.
    std::string TraceLog() {
        StopTrace();
        std::ifstream in(traceDir_ + "vnydbg.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    void StopTrace() {
        Options.logMode = 0;
        binDIR[0] = '\0';
    }
    std::string traceDir_;
};

#endif
