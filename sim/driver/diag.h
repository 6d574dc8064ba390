// Loopback diagnostics and the Quarn FCoE bridge chip of the simulated adapters, and the FCF table
// an FCoE port's firmware keeps.
#ifndef SIM_DRIVER_DIAG_H
#define SIM_DRIVER_DIAG_H

#include "mbox.h"

#include <cstdint>
#include <string>
#include <vector>

namespace simdrv {

// A bsg vendor request of the diagnostic and bridge-chip kind, as the driver received it.
struct VendorRequest {
    int host;
    uint32_t cmd;
    const std::vector<uint8_t>& req;  // the request bytes (request_len of them)
    const uint8_t* dout;              // data out, doutLen bytes (may be null)
    uint32_t doutLen;
    uint32_t dinLen;                  // room of the data-in buffer
};

// What the driver answers: the reply's result, the data returned, the reply bytes after the
// 16-byte FC reply, and key fields for the journal.
struct VendorAnswer {
    int32_t result = 0;
    uint32_t rcvLen = 0;
    std::vector<uint8_t> din;
    std::vector<uint8_t> replyTail;
    std::string journal;
    void note(const std::string& kv) { journal += " " + kv; }
};

// Commands 4 (set diagnostic mode), 5 (loopback frame), 10 (end diagnostic mode, SLI-4), 8 and 9
// (bridge-chip command and download data).
bool isDiagCommand(uint32_t cmd);
void diagVendor(const VendorRequest& q, VendorAnswer& a);

// A write to the FC host's "issue_lip": "1" resets the link, which ends a loopback. 0 or EINVAL.
// Caller holds the board lock and saves the state.
int issueLip(int host, const std::string& value, sim::AdapterState& st);

// MBX_SET_VARIABLE: the bridge chip's variables.
void setVariable(MboxCommand& c);

// DOWN_LOAD blocks marked for the PHY (0x8C at byte 5): image lines, reads and the version query.
void phyLoader(MboxCommand& c);

// RUN_BIU_DIAG64: the PCI loopback; the transmit data come back as the receive data.
void biuDiag(MboxCommand& c);

// READ_FCF_TABLE (SLI_CONFIG subsystem 12, opcode 8): one record of the port's FCF table.
void readFcfTable(SliConfigCommand& s);

}  // namespace simdrv

#endif
