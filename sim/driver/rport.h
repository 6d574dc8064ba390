// ELS and CT pass-through on a remote port's bsg node ("rport-H:0-N"): the port answers from the
// server description, decoded from the request's wire bytes.
#ifndef SIM_DRIVER_RPORT_H
#define SIM_DRIVER_RPORT_H

#include "faults.h"

#include <cstdint>
#include <string>
#include <vector>

namespace simdrv {

struct RportExchange {
    // the request
    int host = -1;
    int number = 0;
    uint32_t msgcode = 0;
    const uint8_t* req = nullptr;  // the FC bsg request
    size_t reqLen = 0;
    const uint8_t* dout = nullptr;  // the ELS payload or CT IU
    uint32_t doutLen = 0;
    uint32_t dinLen = 0;
    // the reply
    int32_t result = 0;
    uint32_t rcvLen = 0;
    uint8_t replyData[8] = {};  // fc_bsg_ctels_reply: status word, then the reject data
    std::vector<uint8_t> din;
    std::string journal;        // " key=value..." for the journal line
    Fault fault;                // an injected errno or crash is the caller's to apply
};

void rportPassThru(RportExchange& x);

}  // namespace simdrv

#endif
