// Fuzzes the VPD conversions (Fibre Channel and converged adapters) and the walks of their entry lists:
// every walk ends, each step moves forward, and names and values come back terminated.
#include <cstring>
#include <vector>

#include "Clu_Vpd.h"
#include "FuzzInput.h"
#include "VpdConversion.h"

namespace {

template <typename Next>
void Walk(const std::vector<uint8_t>& list, Next next) {
    char name[8];
    char value[256];
    size_t pos = 0;
    // Each step gains at least one byte, so a list of n bytes allows at most n steps: with 3 bytes
    // the offsets may go 0, 1, 2, 3, and the fourth call must return nothing. An empty list still
    // gets one call.
    for (size_t steps = 0; steps <= list.size(); ++steps) {
        // Refilled before each call, so that a NUL found below was written by this call and is not
        // left from the one before.
        std::memset(name, 'x', sizeof name);
        std::memset(value, 'x', sizeof value);
        const std::optional<size_t> after = next(list, pos, std::span<char>(name), std::span<char>(value));
        if (!after) {
            return;
        }
        FUZZ_CHECK(*after > pos);
        FUZZ_CHECK(std::memchr(name, '\0', sizeof name) != nullptr);
        FUZZ_CHECK(std::memchr(value, '\0', sizeof value) != nullptr);
        if (name[0] != '\0') {
            (void)VpdLabelOf(name);
        }
        pos = *after;
    }
    // A string literal is never null, so its negation is false and reaching this line fails the
    // check.
    FUZZ_CHECK(!"the walk did not end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool endInside : {false, true}) {
        // A fresh copy for each setting, since Walk reads the same vector that the conversion was
        // given.
        std::vector<uint8_t> fc(data, data + size);
        if (CConvertVPD(fc, endInside) == 0) {
            Walk(fc, [](std::span<const uint8_t> l, size_t p, std::span<char> n, std::span<char> v) {
                return GetNextVpdEntry(l, p, n, v);
            });
        }
    }
    std::vector<uint8_t> cna(data, data + size);
    if (CLU_ConvertVPD(cna) == 0) {
        Walk(cna, [](std::span<const uint8_t> l, size_t p, std::span<char> n, std::span<char> v) {
            return CLU_GetNextVpdEntry(l, p, n, v);
        });
    }
    return 0;
}
