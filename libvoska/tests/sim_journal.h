// Helpers of the in-server tests: the server's journal, faults and adapter regions, mailbox images,
// and a second process of the test's own.
#ifndef VOSKA_TESTS_SIM_JOURNAL_H
#define VOSKA_TESTS_SIM_JOURNAL_H

#include "libvoska_api.h"

#include <cstddef>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

inline std::string sim_state() {
    const char* s = std::getenv("SIMHOST_STATE");
    return s != nullptr ? s : "";
}

inline std::vector<std::string> journal_lines(const std::string& needle = "") {
    std::ifstream in(sim_state() + "/journal");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (needle.empty() || line.find(needle) != std::string::npos)
            lines.push_back(line);
    return lines;
}

inline void add_fault(const std::string& rule) {
    std::ofstream(sim_state() + "/faults", std::ios::app) << rule << "\n";
}

inline void clear_faults() { std::ofstream(sim_state() + "/faults", std::ios::trunc); }

// Total of the server's fast-forwarded sleeps, in microseconds.
inline uint64_t slept_us() {
    std::ifstream in(sim_state() + "/sleep");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unsigned long long total = 0, count = 0;
    if (std::sscanf(text.c_str(), "total_us = %llu count = %llu", &total, &count) != 2)
        return 0;
    return total;
}

// Runs a tool program in a process of its own and returns what it printed, without trailing newlines.
inline std::string run_tool(std::string path, std::vector<std::string> args) {
    int fds[2];
    if (::pipe(fds) != 0)
        return "";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<char*> argv;
        argv.push_back(path.data());
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Starts a tool program once per argument list, all at once, and waits for them: the number that
// did not exit with status 0.
inline size_t run_tools_at_once(const std::string& path, const std::vector<std::vector<std::string>>& runs) {
    std::vector<pid_t> kids;
    size_t failed = 0;
    for (std::vector<std::string> args : runs) {
        const pid_t pid = ::fork();
        if (pid < 0) {
            ++failed;
            continue;
        }
        if (pid == 0) {
            std::vector<char*> argv{const_cast<char*>(path.c_str())};
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
        kids.push_back(pid);
    }
    for (const pid_t pid : kids) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failed;
    }
    return failed;
}

// The order of a region's reads ("r") and writes ("w") in the journal.
inline std::vector<std::string> region_reads_and_writes(int region) {
    std::vector<std::string> seq;
    for (const std::string& line : journal_lines("region=" + std::to_string(region) + " "))
        seq.push_back(line.find("DUMP_MEMORY") != std::string::npos ? "r" : "w");
    return seq;
}

inline std::string hex_of(const uint8_t* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// A configuration region as the adapter keeps it in the state directory (empty: never written).
inline std::vector<uint8_t> region_file(const std::string& adapter, int region) {
    std::ifstream in(sim_state() + "/adapters/" + adapter + "/region-" + std::to_string(region) + ".bin",
                     std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_region_file(const std::string& adapter, int region, const std::vector<uint8_t>& data) {
    const std::string dir = sim_state() + "/adapters/" + adapter;
    ::unlink((dir + "/region-" + std::to_string(region) + ".uninit").c_str());
    std::ofstream(dir + "/region-" + std::to_string(region) + ".bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A region-23 image holding only its head ("RG23", version 1), the rest zero.
inline std::vector<uint8_t> r23_head() {
    std::vector<uint8_t> r(1024, 0);
    r[0] = 0x52, r[1] = 0x47, r[2] = 0x32, r[3] = 0x33, r[4] = 1;
    return r;
}

// A mailbox image: the 256-byte block and whatever follows it.
struct MboxImage {
    std::vector<uint8_t> bytes;
    explicit MboxImage(size_t len = 256, uint8_t command = 0) : bytes(len, 0) { bytes[1] = command; }
    void put32(size_t off, uint32_t v) { std::memcpy(&bytes[off], &v, 4); }
    uint32_t get32(size_t off) const {
        uint32_t v;
        std::memcpy(&v, &bytes[off], 4);
        return v;
    }
    uint16_t status() const {
        uint16_t s;
        std::memcpy(&s, &bytes[2], 2);
        return s;
    }
    MAILBOX_t* mb() { return reinterpret_cast<MAILBOX_t*>(bytes.data()); }
    uint32_t words() const { return static_cast<uint32_t>(bytes.size() / 4); }
};

// A list record of the library (a count, then entries) with room for n entries, filled with a
// byte pattern so that writes past the room show.
template <class List>
struct ListRoom {
    static constexpr uint8_t kFill = 0xAB;
    using Entry = std::remove_reference_t<decltype(std::declval<List&>().entry[0])>;
    std::vector<uint64_t> storage;
    explicit ListRoom(uint32_t n) : storage((offsetof(List, entry) + (n + 1) * sizeof(Entry) + 7) / 8) {
        std::memset(storage.data(), kFill, storage.size() * 8);
        count() = n;
    }
    List* list() { return reinterpret_cast<List*>(storage.data()); }
    uint32_t& count() {
        if constexpr (requires { list()->NumberOfEntries; })
            return list()->NumberOfEntries;
        else
            return list()->numberOfEntries;
    }
    Entry& at(size_t i) {
        return *reinterpret_cast<Entry*>(reinterpret_cast<unsigned char*>(list()) + offsetof(List, entry) +
                                         i * sizeof(Entry));
    }
    bool untouched(size_t i) {
        const auto* p = reinterpret_cast<const uint8_t*>(&at(i));
        for (size_t k = 0; k < sizeof(Entry); ++k)
            if (p[k] != kFill)
                return false;
        return true;
    }
};

#endif
