// The driver's CT event commands over the server's CT frame queues.
#include "ctevent.h"

#include "context.h"
#include "ct_bus.h"
#include "wire.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace simdrv {

using namespace sim::wire;

namespace {

std::string hexNum(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "0x%x", v);
    return b;
}

// Monotonic time, so setting the wall clock cannot move a waiter's deadline; 12 s and 345678901 ns
// give 12345.
uint64_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// A request shorter than its command's: EINVAL, said in the journal.
bool tooShort(const std::vector<uint8_t>& req, size_t size, const char* what, CtEventReply& r) {
    // Must pass before any get32 on the request, as those reads check no length. Longer requests
    // are accepted; on true the caller returns r as filled here.
    if (req.size() >= size) return false;
    r.result = -EINVAL;
    r.journal = std::string(" error=\"") + what + " request shorter than " + std::to_string(size) + " bytes\"";
    return true;
}

}  // namespace

CtEventReply setCtEvent(int host, const std::vector<uint8_t>& req, uint32_t timeoutMs) {
    CtEventReply r;
    if (tooShort(req, kSetCtReqSize, "set-CT-event", r)) return r;
    const uint32_t mask = get32(req.data() + kSetCtTypeMask);
    const uint32_t type = get32(req.data() + kSetCtReqId);
    const uint32_t pid = get32(req.data() + kSetCtRegId);
    r.journal = " type_mask=" + hexNum(mask) + " type=" + hexNum(type) + " reg=" + std::to_string(pid);
    // Bit 0x04 must be set in the mask: 0x06 passes, 0x03 is refused. The journal is already
    // filled, so a refusal still shows the values.
    if ((mask & 0x04) == 0 || pid == 0) {
        r.result = -EINVAL;
        return r;
    }
    const std::string& state = ctx().state;
    if (!sim::ctRegisterWaiter(state, host, pid, type)) {
        r.result = -EIO;
        return r;
    }
    // The driver holds the request until a frame comes for the waiter: a real pause, polled.
    const uint64_t end = nowMs() + (timeoutMs ? timeoutMs : 30000);
    for (;;) {
        // Polled before the deadline check, so a frame that came during the last pause is still
        // announced.
        if (auto size = sim::ctAnnounce(state, host, pid)) {
            // An announced size of 0 is reported as 1, which keeps rcvLen nonzero whenever a frame
            // is ready.
            r.rcvLen = *size ? *size : 1;
            r.journal += " ready=1";
            return r;
        }
        if (nowMs() >= end) break;
        // A signal may cut this 5 ms pause short; that only polls sooner, since the deadline is
        // absolute.
        timespec pause{0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    r.result = -EAGAIN;
    r.journal += " ready=0";
    return r;
}

CtEventReply getCtEvent(int host, const std::vector<uint8_t>& req, uint32_t dinLen) {
    CtEventReply r;
    if (tooShort(req, kGetCtReqSize, "get-CT-event", r)) return r;
    const uint32_t pid = get32(req.data() + kGetCtRegId);
    r.journal = " reg=" + std::to_string(pid);
    bool more = false;
    auto frame = sim::ctFetch(ctx().state, host, pid, more);
    // No waiting here: without a frame the call fails at once.
    if (!frame) {
        r.result = -ENOENT;
        return r;
    }
    r.din = frame->data;
    // din keeps the whole frame while rcvLen is capped: 300 bytes with a dinLen of 256 give rcvLen
    // 256, and the journal says 300.
    r.rcvLen = static_cast<uint32_t>(std::min<size_t>(frame->data.size(), dinLen));
    r.vendor[0] = frame->tag | (more ? kCtMore : 0);
    r.vendor[1] = frame->type;
    r.journal += " tag=" + hexNum(r.vendor[0]) + " bytes=" + std::to_string(frame->data.size());
    return r;
}

}  // namespace simdrv
