// Test-only stand-in for the adapter I/O services of DiagServices.h: answers from per-adapter scripts
// that a test sets, and counts the calls.
#ifndef TOLVANE_TESTS_FAKE_DIAG_SERVICES_H
#define TOLVANE_TESTS_FAKE_DIAG_SERVICES_H

#include "DiagServices.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct FakeAdapter {
    uint32_t readRevStatus = 0;   // ReadRev / ReadRev4 result
    uint32_t biuRev = 0;
    uint32_t smRev = 0;
    uint32_t region14Status = 0;  // DumpConfigurationData on region 14
    std::vector<uint8_t> region14{};
    uint32_t claimedBytes = 0;    // when nonzero, the byte count the dump reports instead of the real one
    uint32_t sramStatus = 0;      // GetMaxSramSize
    uint32_t rbus = 0;
    uint32_t ibus = 0;
    int vpdStatus = 0;            // CLU_PrintVPD; nonzero: the record stays cleared
    std::string sn{}, v1{}, v2{}, v3{}, v4{};
};

struct FakeDiag {
    std::map<uint32_t, FakeAdapter> adapters;
    int readRevCalls = 0;
    int readRev4Calls = 0;
    int dumpCalls = 0;
    int sramCalls = 0;
    int printVpdCalls = 0;
};

// Reset between tests.
FakeDiag& Fake();
void ResetFake();

#endif
