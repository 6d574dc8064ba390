// Helpers of the in-server event tests: injecting kernel events and CT frames, waiting for
// callbacks, and the processes the test process has left.
#ifndef VOSKA_TESTS_SIM_EVENTS_H
#define VOSKA_TESTS_SIM_EVENTS_H

#include "ProcessRunner.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// A pause the simulated server does not fast-forward (it shortens the sleep calls, not ppoll).
inline void pause_ms(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    ppoll(nullptr, 0, &ts, nullptr);
}

// Polls pred every 5 ms for at most ms milliseconds; its last answer.
inline bool wait_until(const std::function<bool()>& pred, int ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return pred();
        pause_ms(5);
    }
    return true;
}

// Little-endian data words as the hex text simhost takes.
inline std::string words_hex(const std::vector<uint32_t>& words) {
    std::string hex;
    char b[3];
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) {
            std::snprintf(b, sizeof b, "%02x", static_cast<unsigned>(w >> (8 * i) & 0xFF));
            hex += b;
        }
    return hex;
}

// Bytes as hex text.
inline std::string bytes_hex(const std::vector<uint8_t>& bytes) {
    std::string hex;
    char b[3];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        hex += b;
    }
    return hex;
}

// simhost with arguments; its exit status and the receivers it printed.
inline RunResult simhost(const std::vector<std::string>& args) {
    RunRequest r;
    r.argv = {SIMHOST_BIN};
    r.argv.insert(r.argv.end(), args.begin(), args.end());
    r.timeoutMs = 120000;
    return RunProgram(r);
}

// Injects count kernel events of code for a SCSI host, data as hex ("" for none); the receivers.
inline int inject_event(int host, uint32_t code, const std::string& data_hex = "", int count = 1, uint32_t num = 1) {
    std::vector<std::string> args = {"event", "--host", std::to_string(host), "--code", std::to_string(code),
                                     "--num", std::to_string(num), "--count", std::to_string(count)};
    if (!data_hex.empty()) {
        args.push_back("--data");
        args.push_back(data_hex);
    }
    const RunResult r = simhost(args);
    return r.status == 0 ? std::atoi(r.out.c_str()) : -1;
}

// The text of /proc/<pid>/stat, "" when the process is gone. Read with plain read(): the process may
// end while its stat file is read, and that read then fails with ESRCH, which means it has ended.
inline std::string proc_stat(const std::string& pid) {
    const std::string path = "/proc/" + pid + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Processes whose parent is pid, zombies included.
inline std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> out;
    DIR* d = opendir("/proc");
    if (d == nullptr)
        return out;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        const long p = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0')
            continue;
        const std::string stat = proc_stat(e->d_name);
        const size_t paren = stat.rfind(')');
        if (paren == std::string::npos)
            continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(stat.c_str() + paren + 1, " %c %ld", &state, &ppid) == 2 && ppid == pid)
            out.push_back(static_cast<pid_t>(p));
    }
    closedir(d);
    return out;
}

// True while pid runs (a zombie has ended).
inline bool running(pid_t pid) {
    const std::string stat = proc_stat(std::to_string(pid));
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

#endif
