// The driver's CT event commands: the waiter's set-CT-event blocks until a CT frame of its GS type
// came for it (or its timeout), get-CT-event hands one announced frame out with its exchange tag.
#ifndef SIM_DRIVER_CTEVENT_H
#define SIM_DRIVER_CTEVENT_H

#include <cstdint>
#include <string>
#include <vector>

namespace simdrv {

struct CtEventReply {
    int32_t result = 0;
    uint32_t rcvLen = 0;
    uint32_t vendor[2] = {};        // reply words at offsets 8 and 12
    std::vector<uint8_t> din;       // data for the data-in buffer
    std::string journal;            // " key=value" pairs for the journal line
};

// req: the request bytes; timeoutMs: the request's timeout (0: 30 s).
CtEventReply setCtEvent(int host, const std::vector<uint8_t>& req, uint32_t timeoutMs);
CtEventReply getCtEvent(int host, const std::vector<uint8_t>& req, uint32_t dinLen);

}  // namespace simdrv

#endif
