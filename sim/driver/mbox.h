// Mailbox commands of the simulated adapters.
#ifndef SIM_DRIVER_MBOX_H
#define SIM_DRIVER_MBOX_H

#include "adapter_state.h"
#include "desc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace simdrv {

// One mailbox command as the adapter sees it. The handler reads the request (block and
// extension data), fills the reply block and reply data, and adds key fields to the journal.
struct MboxCommand {
    MboxCommand(const std::string& st_, const sim::Server& srv, const sim::Adapter& a, int h, const uint8_t* rq,
                size_t rqLen, uint8_t* rp, size_t rpCap, uint32_t off, uint32_t inExt, uint32_t outExt)
        : state(st_), server(srv), adapter(a), host(h), req(rq), reqLen(rqLen), rep(rp), repCap(rpCap),
          mbOffset(off), inExtWLen(inExt), outExtWLen(outExt) {}
    const std::string& state;
    const sim::Server& server;
    const sim::Adapter& adapter;
    int host;
    const uint8_t* req;        // request: block (256 bytes) then extension data
    size_t reqLen;             // bytes of the request
    uint8_t* rep;              // reply: block then reply data; starts as a copy of the request block
    size_t repCap;             // bytes the reply can hold
    uint32_t mbOffset, inExtWLen, outExtWLen;
    std::string journal;       // key fields ("region=14 offset=0 ..."), added by the handler

    // Loaded on first use and saved by the caller when dirty, all under the board lock.
    sim::AdapterState& st();
    bool dirty = false;
    bool loaded = false;
    sim::AdapterState stateData;

    uint16_t status() const;
    void setStatus(uint16_t s);
    void note(const std::string& kv) { journal += (journal.empty() ? "" : " ") + kv; }
};

using MboxHandler = void (*)(MboxCommand&);

// "0x..." of a number, for the journal's key fields.
std::string hexNum(uint64_t v);

// The handler of a mailbox command code; commands without one answer status 0 (or the status
// the description gives for them).
MboxHandler mboxHandler(int code);

// An SLI_CONFIG command with its buffers gathered: the handler reads the block and the request
// data of every buffer and writes the reply block and reply buffers in place.
struct SliConfigCommand {
    MboxCommand& mb;           // block in mb.rep (reply) / mb.req (request)
    bool embedded;
    int subsystem, opcode;
    std::vector<std::vector<uint8_t>>& buffers;  // request data in, reply data out
};

using SliConfigHandler = void (*)(SliConfigCommand&);
SliConfigHandler sliConfigHandler(int subsystem, int opcode);

// Carries out pending activations (firmware applied at reset) and updates the sysfs attributes
// of the adapter's hosts. Caller holds the board lock.
void applyPending(const sim::Server& srv, const sim::Adapter& a, sim::AdapterState& st);

}  // namespace simdrv

#endif
