// The FCF table of a simulated FCoE port (fcf.N of its function in the description), walked one
// record per READ_FCF_TABLE.
#include "diag.h"

#include "context.h"
#include "wire.h"

#include <algorithm>
#include <cstdio>

namespace simdrv {

using namespace sim::wire;

namespace {

std::string hex4(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "0x%04x", v);
    return b;
}

// Big-endian bytes of the low n bytes of v (names, MAC, FC-MAP: first byte most significant).
void putBytes(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

}  // namespace

void readFcfTable(SliConfigCommand& s) {
    MboxCommand& c = s.mb;
    if (s.embedded || s.buffers.empty() || s.buffers[0].size() < kFcfBufSize) {
        c.setStatus(1);  // the command needs its one 580-byte buffer
        c.note("error=\"READ_FCF_TABLE without its buffer\"");
        return;
    }
    std::vector<uint8_t>& b = s.buffers[0];
    const uint32_t want = get16(b.data() + kFcfReqIndex);
    const uint32_t reqLen = get32(b.data() + kFcfReqPayloadLen);
    const sim::Function* f = c.server.functionOfHost(c.host);
    const std::vector<sim::Fcf> none;
    const std::vector<sim::Fcf>& table = f ? f->fcfs : none;
    auto it = want == 0xFFFF ? table.begin()
                             : std::find_if(table.begin(), table.end(), [&](const sim::Fcf& x) { return x.index == want; });
    std::fill(b.begin(), b.end(), 0);
    b[0] = 8;
    b[1] = 12;
    c.note("fcf_index=" + hex4(want));
    if (reqLen != kFcfPayload || it == table.end()) {
        b[kFcfRspStatus] = 1;  // no such record (or a request of another length)
        c.note("found=no");
        return;
    }
    const sim::Fcf& x = *it;
    const uint32_t next = x.next ? *x.next : (it + 1 != table.end() ? (it + 1)->index : 0xFFFF);
    put32(b.data() + kFcfRspLength, kFcfPayload);
    put32(b.data() + kFcfRspActualLength, kFcfPayload);
    put16(b.data() + kFcfRspNext, static_cast<uint16_t>(next));
    uint8_t* r = b.data() + kFcfRecord;
    put32(r + kFcfMaxReceive, x.maxReceive);
    put32(r + kFcfKeepAlive, x.keepAlive);
    put32(r + kFcfPriority, x.priority);
    putBytes(r + kFcfMac, x.mac, 6);
    r[kFcfAvailable] = x.available ? 1 : 0;
    r[kFcfMacProvider] = 1;
    putBytes(r + kFcfFabricName, x.fabric, 8);
    putBytes(r + kFcfFcMap, x.fcMap, 3);
    r[kFcfValid] = x.valid ? 1 : 0;
    put16(r + kFcfIndex, x.index);
    for (uint16_t v : x.vlans) r[kFcfVlanBitmap + v / 8] = static_cast<uint8_t>(r[kFcfVlanBitmap + v / 8] | 1u << (v % 8));
    putBytes(r + kFcfSwitchName, x.switchName, 8);
    c.note("record=" + hex4(x.index) + " valid=" + (x.valid ? "1" : "0") + " next=" + hex4(next));
}

}  // namespace simdrv
