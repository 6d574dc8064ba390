// Converged-adapter diagnostics: the DMA and network loopback tests in passes of at most 4096
// cycles with their counters added up, and the PHY self test and TDR test sequences.
#include "KalDiagnostics.h"
#include "KalInternal.h"
#include "KalPersonality.h"

#include "CommonCode.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kEndlessPasses = 8192;     // remaining count of a test of 0 cycles, set anew each pass
constexpr uint32_t kLoopbackSettleUs = 1000000;  // the port settles in loopback mode before a test

volatile sig_atomic_t gTestInterrupted = 0;

extern "C" void OnTestInterrupt(int) { gTestInterrupted = 1; }

// While a test runs, SIGINT stops it after the pass under way (which still leaves loopback mode).
class InterruptStopsTest {
public:
    InterruptStopsTest() {
        gTestInterrupted = 0;
        struct sigaction sa {};
        sa.sa_handler = OnTestInterrupt;
        sigemptyset(&sa.sa_mask);
        installed_ = sigaction(SIGINT, &sa, &previous_) == 0;
    }
    ~InterruptStopsTest() {
        if (installed_) sigaction(SIGINT, &previous_, nullptr);
    }
    InterruptStopsTest(const InterruptStopsTest&) = delete;
    InterruptStopsTest& operator=(const InterruptStopsTest&) = delete;

private:
    struct sigaction previous_ {};
    bool installed_ = false;
};

// Adds the counters the library left in "Diagnostics" after a pass; the first failing lookup or
// read ends it, with the counters before it added.
int AddCounters(KovaTag diag, KovaTestRecord* rec) {
    struct {
        const char* name;
        int32_t* total;
    } counters[] = {{"TotalCompleteCycles", &rec->completeCycles},
                    {"TotalErrorCycles", &rec->errorCycles},
                    {"ReceiveErrorCount", &rec->receiveErrors},
                    {"SendErrorCount", &rec->sendErrors},
                    {"DataMiscompareCount", &rec->dataMiscompares}};
    for (const auto& c : counters) {
        KovaTag prop = 0;
        int rc = KAL_get_node_tag(diag, c.name, &prop, KOVA_NODE_PROPERTY);
        if (rc != 0) return rc;
        char value[KAL_VALUE_SIZE] = {};
        if ((rc = KAL_get_property_val(diag, prop, value, sizeof value)) != 0) return rc;
        *c.total = KalAddCounter(*c.total, std::strtol(value, nullptr, 10));
    }
    return 0;
}

// "Diagnostics", the test action in it, and the slots both tests fill alike: pattern, size and the
// pass's cycles.
int PreparePass(KovaTag controller, const char* action, const KovaTestRecord* rec, int cycles, KovaTag* diag,
                KovaTag* test, KalActionParams& params) {
    int rc = KalFindAction(controller, "Diagnostics", action, diag, test);
    if (rc != 0) return rc;
    char pattern[sizeof rec->pattern] = {};
    std::memcpy(pattern, rec->pattern, strnlen(rec->pattern, sizeof rec->pattern - 1));
    KalPutSlot(params, 0, pattern);
    KalPutSlotInt(params, 1, rec->size);
    KalPutSlotInt(params, 2, cycles);
    return 0;
}

// The pass loop both tests share.
template <typename Pass>
int RunPasses(KovaTestRecord* rec, uint32_t minSize, uint32_t maxSize, Pass pass) {
    if (rec == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    // A negative count would reach the library as a pass of that many cycles.
    if (rec->size < minSize || rec->size > maxSize || rec->cycles < 0) return KAL_STATUS_TEST_PARAMETER;
    InterruptStopsTest interrupt;
    int32_t remaining = rec->cycles == 0 ? kEndlessPasses : rec->cycles;
    int status = 0;
    while (remaining != 0) {
        int32_t cycles = remaining;
        if (remaining > KAL_TEST_PASS_CYCLES) {
            cycles = KAL_TEST_PASS_CYCLES;
            remaining -= KAL_TEST_PASS_CYCLES;
        } else {
            remaining = 0;
        }
        if (gTestInterrupted != 0) rec->runFlag = 0;
        if (rec->runFlag == 0) return KAL_STATUS_TEST_STOPPED;
        if (rec->cycles == 0) remaining = kEndlessPasses;
        status = pass(cycles);
        if (status != 0 && rec->stopOnError != 0) return status;
    }
    return status;
}

}  // namespace

int RunOneDmaTest(KovaTag controller, int cycles, KovaTestRecord* rec) {
    if (rec == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag diag = 0;
    KovaTag test = 0;
    auto blocks = KalNewActionBlocks();
    int rc = PreparePass(controller, "HostToDDRDMATest", rec, cycles, &diag, &test, blocks->params);
    if (rc != 0) return rc;
    if ((rc = KAL_do_action(diag, test, &blocks->params, &blocks->result, 0)) != 0) return rc;
    return AddCounters(diag, rec);
}

int RunOneNWLoopbackTest(KovaTag controller, uint8_t port, int cycles, KovaTestRecord* rec) {
    if (rec == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag diag = 0;
    KovaTag test = 0;
    auto blocks = KalNewActionBlocks();
    int rc = PreparePass(controller, "NetworkLoopBackTest", rec, cycles, &diag, &test, blocks->params);
    if (rc != 0) return rc;
    KalPutSlotInt(blocks->params, 3, port);
    KalPutSlotInt(blocks->params, 4, port);
    const char* types[] = {"", "MacLoopBack", "PhyLoopBack", "OnePortLoopBack"};
    KalPutSlot(blocks->params, 5, rec->loopbackType <= 3 ? types[rec->loopbackType] : "");

    // Once entering was tried, loopback mode is left whatever fails.
    if ((rc = KAL_EnterLoopbackMode(controller, port, port, rec->loopbackType)) != 0) {
        KAL_ExitLoopbackMode(controller, port, port);
        return rc;
    }
    vny_usleep(kLoopbackSettleUs);
    if ((rc = KAL_do_action(diag, test, &blocks->params, &blocks->result, 0)) != 0) {
        KAL_ExitLoopbackMode(controller, port, port);
        return rc;
    }
    if ((rc = KAL_ExitLoopbackMode(controller, port, port)) != 0) return rc;
    return AddCounters(diag, rec);
}

int32_t KalAddCounter(int32_t total, long value) {
    // Compared with the room left rather than added first: a value near LONG_MAX would overflow even
    // the wider sum.
    const long long room = static_cast<long long>(INT32_MAX) - total;
    const long long floor = static_cast<long long>(INT32_MIN) - total;
    if (value > room) return INT32_MAX;
    if (value < floor) return INT32_MIN;
    return static_cast<int32_t>(total + value);
}

int RunKOVADmaTest(KovaTag controller, KovaTestRecord* rec) {
    return RunPasses(rec, 4, 4096, [&](int cycles) { return RunOneDmaTest(controller, cycles, rec); });
}

int RunKOVANWLoopbackTest(KovaTag controller, uint8_t port, KovaTestRecord* rec) {
    return RunPasses(rec, 64, 8192, [&](int cycles) { return RunOneNWLoopbackTest(controller, port, cycles, rec); });
}

int RunMDIOSelfTest(KovaTag function, int* result) {
    if (result == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    *result = 1;
    int rc = KAL_10GBaseT_SelfTest(function);
    if (rc != 0) return rc;
    return KAL_10GBaseT_GetSelfTestResult(function, result);
}

int RunTDRTest(KovaTag function, Kal10GBaseTTdrResult* result) {
    if (result == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    int rc = KAL_10GBaseT_RunTDR(function);
    if (rc != 0) return rc;
    return KAL_10GBaseT_GetTDRResult(function, result);
}
