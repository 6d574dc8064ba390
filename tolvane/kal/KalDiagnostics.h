// KalDiagnostics: the tests a converged controller runs itself through the management library:
// the host-to-DDR DMA test and the network loopback test (actions of its "Diagnostics" group),
// split into passes of at most 4096 cycles whose result counters add up in one record, and the
// 10GBASE-T PHY's self test and cable TDR test.
#ifndef TOLVANE_KAL_DIAGNOSTICS_H
#define TOLVANE_KAL_DIAGNOSTICS_H

#include "Kal.h"
#include "Kal10GBaseT.h"

#include <cstddef>
#include <cstdint>

// Further statuses of the tests (beside those of Kal.h and the loopback mode's 21).
inline constexpr int KAL_STATUS_TEST_STOPPED = 22;     // the run flag was clear before a pass
inline constexpr int KAL_STATUS_TEST_PARAMETER = 107;  // size or cycle count out of range

inline constexpr int32_t KAL_TEST_PASS_CYCLES = 4096;  // the most cycles one pass runs

// Control and result record of both tests. The caller clears it and sets the control fields; the
// tests only add to the counters, so one record collects the totals of all passes.
struct KovaTestRecord {
    uint8_t runFlag;       // nonzero: go on; tested before every pass
    uint8_t stopOnError;   // nonzero: end the test at the first pass that fails
    uint8_t loopbackType;  // network loopback: 1 MAC, 2 PHY, 3 one-port
    char pattern[9];       // test pattern text, at most 8 characters
    uint32_t size;         // DMA transfer (4-4096) or loopback frame (64-8192) size in bytes
    int32_t cycles;        // cycles to run; 0 runs until the run flag is cleared or SIGINT comes
    int32_t completeCycles;
    int32_t errorCycles;
    int32_t sendErrors;
    int32_t receiveErrors;
    int32_t dataMiscompares;
};
static_assert(sizeof(KovaTestRecord) == 40 && offsetof(KovaTestRecord, size) == 12 &&
              offsetof(KovaTestRecord, cycles) == 16 && offsetof(KovaTestRecord, dataMiscompares) == 36);

// The whole test: 107 for a size or a negative cycle count out of range (nothing done), 22 when
// stopped (the run flag found clear; an interrupt clears it), else the status of the last pass,
// or of the first failed one with stop-on-error set. Loopback mode is left after every pass.
int RunKOVADmaTest(KovaTag controller, KovaTestRecord* rec);
int RunKOVANWLoopbackTest(KovaTag controller, uint8_t port, KovaTestRecord* rec);

// A pass's counter, as the library's text reads, added to a test's total: the sum is held within
// int32, whatever number the text holds.
int32_t KalAddCounter(int32_t total, long value);

// One pass each, adding its counters to the record.
int RunOneDmaTest(KovaTag controller, int cycles, KovaTestRecord* rec);
int RunOneNWLoopbackTest(KovaTag controller, uint8_t port, int cycles, KovaTestRecord* rec);

// PHY self test: `result` is 1 until the test has run, then its "SelfTestResult".
int RunMDIOSelfTest(KovaTag function, int* result);
// Cable TDR test and its results.
int RunTDRTest(KovaTag function, Kal10GBaseTTdrResult* result);

#endif
