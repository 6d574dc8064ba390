// Helpers of the in-server mailbox tests: the server's journal and faults, mailbox images.
#ifndef VOSKA_TESTS_SIM_JOURNAL_H
#define VOSKA_TESTS_SIM_JOURNAL_H

#include "libvoska_api.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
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

#endif
