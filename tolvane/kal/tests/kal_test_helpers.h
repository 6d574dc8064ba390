// Helpers of the KAL tests of diagnostics, dumps, personality and data-center bridging: faults
// injected into the libkova stand-in and counts in the call trace.
#ifndef TOLVANE_TESTS_KAL_TEST_HELPERS_H
#define TOLVANE_TESTS_KAL_TEST_HELPERS_H

#include "KalDiagnostics.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Appends a rule to the stand-in's faults file in `stateDir` (see sim/kova/README.md).
inline void InjectKovaFault(const std::string& stateDir, const std::string& rule) {
    std::filesystem::create_directories(stateDir + "/kova");
    std::ofstream(stateDir + "/kova/faults", std::ios::app) << rule << "\n";
}

inline size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The values traced for one parameter slot, in call order ("  params[N]: value" lines).
inline std::vector<std::string> TracedSlot(const std::string& trace, int slot) {
    std::vector<std::string> values;
    const std::string key = "  params[" + std::to_string(slot) + "]: ";
    for (size_t at = trace.find(key); at != std::string::npos; at = trace.find(key, at + 1)) {
        size_t end = trace.find('\n', at);
        values.push_back(trace.substr(at + key.size(), end - at - key.size()));
    }
    return values;
}

// A test record as the diagnostics front end fills it.
inline KovaTestRecord TestRecord(uint32_t size, int32_t cycles, uint8_t stopOnError = 1, uint8_t loopbackType = 0) {
    KovaTestRecord rec{};
    rec.runFlag = 1;
    rec.stopOnError = stopOnError;
    rec.loopbackType = loopbackType;
    std::snprintf(rec.pattern, sizeof rec.pattern, "%s", "5AA5F00F");
    rec.size = size;
    rec.cycles = cycles;
    return rec;
}

inline std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#endif
