// Diagnostics of the stand-in: loopback mode of a controller's ports (kept in the state as
// "L <Diagnostics path>/<port>"), the host-to-DDR DMA test and the network loopback test, which
// move a frame built from the pattern and compare what comes back, and the 10GBASE-T PHY's self
// test, cable TDR test and counters.
#include "kova_actions.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace kova {

namespace {

constexpr long kMaxCyclesPerRun = 4096;  // one run of a test action
constexpr int kBackendTestFailed = 1;

const char* const kLoopbackTypes[] = {"MacLoopBack", "PhyLoopBack", "OnePortLoopBack"};

bool IsLoopbackType(const std::string& t) {
    for (const char* k : kLoopbackTypes)
        if (t == k) return true;
    return false;
}

// The controller's ports, by number: the Diagnostics group's "ports" setting, else 0 and 1.
bool IsPort(const Node& diag, long port) {
    std::istringstream in(Setting(diag, "ports", "0 1"));
    long p = 0;
    while (in >> p)
        if (p == port) return true;
    return false;
}

std::string LoopbackKey(const Node& diag, long port) { return "L " + diag.path + "/" + std::to_string(port); }

// The loopback mode a port is in ("TYPE DESTINATION"), or "".
std::string LoopbackOf(StateStore& store, const Node& diag, long port) {
    std::string v;
    return store.Get(LoopbackKey(diag, port), v) ? v : std::string();
}

bool ReadPorts(const Node& diag, const ActionArgs& args, size_t first, long& src, long& dst, Outcome& out) {
    if (!ParseDecimal(args.value[first], src) || !ParseDecimal(args.value[first + 1], dst)) {
        out = Failure(KOVA_STATUS_INVALID_VALUE, KOVA_STATUS_INVALID_VALUE, "Invalid Value: port number");
        return false;
    }
    if (!IsPort(diag, src) || !IsPort(diag, dst)) {
        out = Failure(KOVA_STATUS_OUT_OF_RANGE, KOVA_STATUS_OUT_OF_RANGE, "Value out of range: no such port");
        return false;
    }
    return true;
}

// "EnterLoopBackMode": source port, destination port, loopback type.
Outcome EnterLoopback(StateStore& store, const Node& diag, const ActionArgs& args) {
    Outcome out;
    long src = 0, dst = 0;
    if (!ReadPorts(diag, args, 0, src, dst, out)) return out;
    if (!IsLoopbackType(args.value[2]))
        return Failure(KOVA_STATUS_INVALID_VALUE, KOVA_STATUS_INVALID_VALUE, "Invalid Value: loopback type");
    if (!LoopbackOf(store, diag, src).empty())
        return Failure(KOVA_STATUS_RESOURCE_BUSY, KOVA_STATUS_RESOURCE_BUSY,
                       "Resource Busy: port " + std::to_string(src) + " is in loopback mode already");
    std::string error;
    const std::string key = LoopbackKey(diag, src);
    const std::string mode = args.value[2] + " " + std::to_string(dst);
    if (!store.Update([&](StateStore::Map& m) { m[key] = mode; }, error))
        return Failure(KOVA_STATUS_UNKNOWN_ERROR, KOVA_STATUS_UNKNOWN_ERROR, error);
    return Success();
}

// "ExitLoopBackMode": source port, destination port.
Outcome ExitLoopback(StateStore& store, const Node& diag, const ActionArgs& args) {
    Outcome out;
    long src = 0, dst = 0;
    if (!ReadPorts(diag, args, 0, src, dst, out)) return out;
    if (LoopbackOf(store, diag, src).empty())
        return Failure(KOVA_STATUS_INVALID_VALUE, KOVA_STATUS_INVALID_VALUE,
                       "Invalid Value: port " + std::to_string(src) + " is not in loopback mode");
    std::string error;
    const std::string key = LoopbackKey(diag, src);
    if (!store.Update([&](StateStore::Map& m) { m.erase(key); }, error))
        return Failure(KOVA_STATUS_UNKNOWN_ERROR, KOVA_STATUS_UNKNOWN_ERROR, error);
    return Success();
}

struct TestRun {
    long size = 0;
    long cycles = 0;
    long errorCycles = 0;
    long miscompares = 0;
    size_t firstBadByte = 0;
};

// Sends `cycles` frames of `size` bytes built from the pattern through the path under test and
// compares each with what came back; a corrupting fault damages the first frame on its way.
void MoveFrames(const std::string& pattern, bool corrupt, TestRun& run) {
    std::vector<unsigned char> sent(static_cast<size_t>(run.size));
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<unsigned char>(pattern[i % pattern.size()]);
    for (long c = 0; c < run.cycles; ++c) {
        std::vector<unsigned char> received = sent;
        if (corrupt && c == 0) received[received.size() / 2] ^= 0x5A;
        for (size_t i = 0; i < sent.size(); ++i) {
            if (sent[i] == received[i]) continue;
            if (run.errorCycles == 0) run.firstBadByte = i;
            ++run.errorCycles;
            ++run.miscompares;
            break;
        }
    }
}

// Pattern, size and cycles of a test action, checked as the controller checks them.
bool ReadTestParams(const ActionArgs& args, long minSize, long maxSize, TestRun& run, Outcome& out) {
    const std::string& pattern = args.value[0];
    if (pattern.empty() || pattern.size() > 8 || !ParseDecimal(args.value[1], run.size) ||
        !ParseDecimal(args.value[2], run.cycles)) {
        out = Failure(KOVA_STATUS_INVALID_VALUE, KOVA_STATUS_INVALID_VALUE, "Invalid Value");
        return false;
    }
    if (run.size < minSize || run.size > maxSize || run.cycles < 1 || run.cycles > kMaxCyclesPerRun) {
        out = Failure(KOVA_STATUS_OUT_OF_RANGE, KOVA_STATUS_OUT_OF_RANGE, "Value out of range");
        return false;
    }
    return true;
}

// The counters a test leaves in the Diagnostics group, then its outcome.
Outcome FinishTest(const Tree& tree, StateStore& store, const Node& diag, const TestRun& run) {
    std::string error;
    const std::pair<const char*, long> counters[] = {
        {"TotalCompleteCycles", run.cycles}, {"TotalErrorCycles", run.errorCycles}, {"ReceiveErrorCount", 0},
        {"SendErrorCount", 0},               {"DataMiscompareCount", run.miscompares},
    };
    for (const auto& [name, value] : counters)
        if (!WriteProperty(tree, store, diag, name, std::to_string(value), error))
            return Failure(KOVA_STATUS_UNKNOWN_ERROR, KOVA_STATUS_UNKNOWN_ERROR, error);
    if (run.errorCycles != 0)
        return Failure(KOVA_STATUS_FAILED, kBackendTestFailed,
                       "Data miscompare in cycle 1 at byte " + std::to_string(run.firstBadByte));
    return Success();
}

// "HostToDDRDMATest": pattern, size (4-4096 bytes), cycles.
Outcome DmaTest(const Tree& tree, StateStore& store, const Node& diag, const ActionArgs& args) {
    TestRun run;
    Outcome out;
    if (!ReadTestParams(args, 4, 4096, run, out)) return out;
    MoveFrames(args.value[0], args.corrupt, run);
    return FinishTest(tree, store, diag, run);
}

// "NetworkLoopBackTest": pattern, size (64-8192 bytes), cycles, source and destination port,
// loopback type; the port must be in that loopback mode.
Outcome LoopbackTest(const Tree& tree, StateStore& store, const Node& diag, const ActionArgs& args) {
    TestRun run;
    Outcome out;
    if (!ReadTestParams(args, 64, 8192, run, out)) return out;
    long src = 0, dst = 0;
    if (!ReadPorts(diag, args, 3, src, dst, out)) return out;
    const std::string want = args.value[5] + " " + std::to_string(dst);
    if (!IsLoopbackType(args.value[5]) || LoopbackOf(store, diag, src) != want)
        return Failure(KOVA_STATUS_FAILED, kBackendTestFailed,
                       "Port " + std::to_string(src) + " is not in " + args.value[5] + " mode; no frame came back");
    MoveFrames(args.value[0], args.corrupt, run);
    return FinishTest(tree, store, diag, run);
}

// "SelfTest" and "RunTDR" of a "BaseT10G" group: the results come from its settings.
Outcome PhyTest(const Tree& tree, StateStore& store, const Node& phy, const std::vector<const char*>& results) {
    std::string error;
    for (const char* name : results) {
        const std::string key = std::string("result.") + name;
        if (phy.settings.count(key) == 0) continue;
        if (!WriteProperty(tree, store, phy, name, Setting(phy, key.c_str()), error))
            return Failure(KOVA_STATUS_UNKNOWN_ERROR, KOVA_STATUS_UNKNOWN_ERROR, error);
    }
    return Success();
}

// "ClearCounters" of a "BaseT10G" group: the PHY's counters read 0, unless it cannot clear them.
Outcome ClearPhyCounters(const Tree& tree, StateStore& store, const Node& phy) {
    const Node* supported = Child(tree, phy, "IsClearCountersSupported", KOVA_NODE_PROPERTY);
    if (supported != nullptr && CurrentValue(store, *supported) == "No")
        return Failure(KOVA_STATUS_NOT_IMPLEMENTED, KOVA_STATUS_NOT_IMPLEMENTED, "Not Implemented: the PHY keeps its counters");
    std::string error;
    for (const char* name : {"MDIPLLEventCounter", "10GEMIEventCounter", "PHYFrameCounter", "LDPCFrameHigh",
                             "LDPCFrameLow", "PHYCRC8High", "PHYCRC8Low"})
        if (!WriteProperty(tree, store, phy, name, "0", error))
            return Failure(KOVA_STATUS_UNKNOWN_ERROR, KOVA_STATUS_UNKNOWN_ERROR, error);
    return Success();
}

}  // namespace

bool DiagnosticsAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args, Outcome& out) {
    const Node& group = tree.nodes[static_cast<size_t>(n.parent)];
    if (n.name == "EnterLoopBackMode") out = EnterLoopback(store, group, args);
    else if (n.name == "ExitLoopBackMode") out = ExitLoopback(store, group, args);
    else if (n.name == "HostToDDRDMATest") out = DmaTest(tree, store, group, args);
    else if (n.name == "NetworkLoopBackTest") out = LoopbackTest(tree, store, group, args);
    else if (n.name == "SelfTest" && group.name == "BaseT10G") out = PhyTest(tree, store, group, {"SelfTestResult"});
    else if (n.name == "ClearCounters" && group.name == "BaseT10G") out = ClearPhyCounters(tree, store, group);
    else if (n.name == "RunTDR" && group.name == "BaseT10G")
        out = PhyTest(tree, store, group,
                      {"PairAResult", "PairBResult", "PairCResult", "PairDResult", "PairALengthEstimation",
                       "PairBLengthEstimation", "PairCLengthEstimation", "PairDLengthEstimation", "NVPUsed"});
    else return false;
    return true;
}

}  // namespace kova
