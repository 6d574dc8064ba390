// What one call of an exported function answers and leaves, for the test that runs every export
// with each allocation failing in turn (sim_exports_test.cpp): its return value, the bytes it wrote
// into the caller's areas, the event registration table and the processes it started. A failed
// allocation must end as a failed call: an answer that reads as the fault-free one carries the
// fault-free output, and the table and the processes are as the fault-free call or the call
// before left them.
#ifndef SIM_EXPORTS_ANSWER_H
#define SIM_EXPORTS_ANSWER_H

#include "vsk_api.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace exports_answer {

// A call's return value; a function of type void has none.
struct Answer {
    bool returns = false;
    uint64_t value = 0;
    bool operator==(const Answer&) const = default;
};

// The return value of f(args), whatever its type.
template <class R>
Answer answer_of(R r) {
    if constexpr (std::is_pointer_v<R>)
        return {true, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(r))};
    else
        return {true, static_cast<uint64_t>(r)};
}

// The registration table as text: per board its count and each slot's id, first slot, kind, output
// size and buffer, whether a waiter serves it and what it has queued. Waiter ids differ from run
// to run; that one is there is what counts.
inline std::string event_table() {
    std::string t;
    vsk_event_lock l;
    for (uint32_t b = 0; b < vsk_event_boards; ++b) {
        if (vsk_RegEventCnt[b] == 0)
            continue;
        t += "board " + std::to_string(b) + " count " + std::to_string(vsk_RegEventCnt[b]) + ":";
        for (uint32_t i = 0; i < vsk_event_slots; ++i) {
            const RegEvent& s = vsk_RegEvent[b][i];
            char slot[160];
            std::snprintf(slot, sizeof slot, " [id %u first %u mask %x outsz %u buffer %zu waiter %d queued %zu]",
                          s.event_id, s.e_firstchild, s.e_mask, s.e_outsz, s.e_out ? s.e_out->size() : size_t{0},
                          s.e_pid != 0, s.events.size());
            t += slot;
        }
        t += "\n";
    }
    return t;
}

// The waiters the table names.
inline std::set<pid_t> table_waiters() {
    std::set<pid_t> pids;
    vsk_event_lock l;
    for (uint32_t b = 0; b < vsk_event_boards; ++b)
        for (uint32_t i = 0; i < vsk_event_slots; ++i)
            if (vsk_RegEvent[b][i].e_pid != 0)
                pids.insert(static_cast<pid_t>(vsk_RegEvent[b][i].e_pid));
    return pids;
}

// The children of this process, running or not yet reaped.
inline std::set<pid_t> children() {
    std::set<pid_t> pids;
    const pid_t self = ::getpid();
    DIR* d = opendir("/proc");
    if (d == nullptr)
        return pids;
    while (const dirent* e = readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0')
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        FILE* f = std::fopen(path, "re");
        if (f == nullptr)
            continue;
        char line[512] = {};
        const bool read = std::fgets(line, sizeof line, f) != nullptr;
        std::fclose(f);
        // pid (comm) state ppid ...: the name may hold blanks and parentheses, the last ")" ends it.
        const char* close = read ? std::strrchr(line, ')') : nullptr;
        char state = 0;
        long ppid = 0;
        if (close != nullptr && std::sscanf(close + 1, " %c %ld", &state, &ppid) == 2 && ppid == self)
            pids.insert(static_cast<pid_t>(pid));
    }
    closedir(d);
    return pids;
}

// What a call left: its answer, what it wrote, the registration table.
struct Outcome {
    Answer answer;
    std::vector<uint8_t> written;
    std::string table;
};

// The fault-free outcome, from two fault-free calls: bytes and an answer that differ between
// them (a time, a counter) are not compared.
struct Reference {
    Outcome outcome;
    std::vector<bool> varies;
    bool answer_varies = false;

    Reference(const Outcome& first, const Outcome& second) : outcome(first), varies(first.written.size()) {
        for (size_t i = 0; i < varies.size(); ++i)
            varies[i] = i >= second.written.size() || first.written[i] != second.written[i];
        answer_varies = !(first.answer == second.answer);
    }
    // The first byte where got differs from the fault-free output, or -1.
    long first_difference(const std::vector<uint8_t>& got) const {
        for (size_t i = 0; i < varies.size(); ++i)
            if (!varies[i] && (i >= got.size() || got[i] != outcome.written[i]))
                return static_cast<long>(i);
        return -1;
    }
};

}  // namespace exports_answer

#endif
