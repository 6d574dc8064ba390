// A process of its own that registers for CT frames on board 0 and ends without unregistering:
// prints the pid of each waiter process it leaves, for the test to see them end with it.
#include "libvoska_api.h"
#include "sim_events.h"

#include <cstdio>

namespace {

void on_frame(uint32_t, uint32_t, void*, uint32_t, uint16_t, void*) {}

}  // namespace

int main() {
    VSK_BRDINFO ba[8];
    if (VSK_InitDiagEnv(ba, 8) == 0)
        return 2;
    uint32_t status = 0;
    if (RegisterForCTEvents(0, 0xFA, on_frame, nullptr, &status) == nullptr)
        return 3;
    for (pid_t pid : children_of(getpid()))
        std::printf("%d\n", static_cast<int>(pid));
    return 0;
}
