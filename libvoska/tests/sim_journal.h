// Helpers of the in-server mailbox tests: the server's journal and faults, mailbox images.
#ifndef VOSKA_TESTS_SIM_JOURNAL_H
#define VOSKA_TESTS_SIM_JOURNAL_H

#include "libvoska_api.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
