// The driver's CT frame queues: CT frames that the fabric sends to a host, waiting for the CT event
// waiters of that host.
//
// Layout: <state>/ct/host<N>/
//   lock              flock'ed around every change
//   seq               the last frame number given
//   <pid>/type        a waiter registered by its set-CT-event command (its process id and GS type)
//   <pid>/f<NNNNNNNNNN>  a frame the waiter has not been told of yet
//   <pid>/a<NNNNNNNNNN>  a frame announced by a set-CT-event answer, for get-CT-event to fetch
// A frame file holds its exchange tag and its type (4 bytes each, little-endian), then the data.
#ifndef SIM_COMMON_CT_BUS_H
#define SIM_COMMON_CT_BUS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct CtFrame {
    uint32_t tag = 0;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

std::string ctHostDir(const std::string& stateDir, int host);

// Registers waiter pid for frames of GS type on host (again: the type is kept as registered).
bool ctRegisterWaiter(const std::string& stateDir, int host, uint32_t pid, uint32_t type);
// Hands frames of GS type to every live waiter of the host registered for it; the frames of one
// call reach a waiter together. Waiters whose process is gone are dropped. The waiters reached, or
// -1 when the queues cannot be written.
int ctInject(const std::string& stateDir, int host, uint32_t type, const std::vector<CtFrame>& frames);
// Number of live waiters of host registered for GS type.
int ctWaiters(const std::string& stateDir, int host, uint32_t type);
// Announces every frame waiting for pid; the size of the first, or nothing when none waits.
std::optional<uint32_t> ctAnnounce(const std::string& stateDir, int host, uint32_t pid);
// Takes the oldest announced frame of pid; more tells whether announced frames remain.
std::optional<CtFrame> ctFetch(const std::string& stateDir, int host, uint32_t pid, bool& more);

}  // namespace sim

#endif
