// The 10 Gb PHY of the OEM board and the PCI loopback of the simulated adapters, decoded from the
// mailbox wire bytes.
//
// The PHY takes its firmware as text lines (Intel HEX records) through DOWN_LOAD blocks marked 0x8C at
// byte 5; the line with load_cmplt set ends the load. Its memory then holds the data records whose
// checksums were right; a read (byte 6 bit 0) returns memory bytes from the offset at byte 8, as many as
// byte 12 asks, from block byte 20 with each 32-bit group reversed. The application version is the first
// word of that memory. Adapter state keys: phy.staging (hex text of the load in progress), phy.memory
// (hex bytes), phy.loads (completed loads). The description's phy.bootloader sets the bootloader
// version the last line's answer reports (default 0x0103).
#include "diag.h"

#include "ini.h"
#include "wire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace simdrv {

using namespace sim::wire;

namespace {

constexpr size_t kPhyWord = 4;        // flags: bit 0 load_cmplt
constexpr size_t kPhyRead = 6;        // bit 0: a read, not a line
constexpr size_t kPhyOffset = 8;
constexpr size_t kPhyLength = 12;
constexpr size_t kPhyDataAt = 16;
constexpr size_t kPhyParity = 28;
constexpr size_t kPhyLineText = 32;
constexpr size_t kSli3Block = 128;    // what travels of a block
constexpr size_t kPhyReplyData = 20;
constexpr size_t kPhyMemory = 0x10000;
constexpr uint16_t kRefused = 0x0F;
constexpr size_t kBiuXmitBde = 8;     // RUN_BIU_DIAG64: size word of the transmit descriptor
constexpr size_t kBiuRcvBde = 20;     // and of the receive descriptor

std::vector<uint8_t> fromHex(const std::string& text) {
    std::vector<uint8_t> out;
    unsigned v = 0;
    int n = 0;
    for (size_t i = 0; i < text.size(); i += static_cast<size_t>(n > 0 ? n : 1)) {
        if (sscanf(text.c_str() + i, "%2x%n", &v, &n) != 1) break;
        out.push_back(static_cast<uint8_t>(v));
        while (i + static_cast<size_t>(n) < text.size() && text[i + static_cast<size_t>(n)] == ' ') ++n;
    }
    return out;
}

int hexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One Intel HEX record into memory; false when it is damaged (bad digits or checksum).
bool applyRecord(const uint8_t* p, size_t n, std::vector<uint8_t>& memory) {
    while (n > 0 && (p[n - 1] == '\r' || p[n - 1] == '\n')) --n;
    if (n < 11 || p[0] != ':' || (n - 1) % 2 != 0) return false;
    std::vector<uint8_t> rec;
    for (size_t i = 1; i + 1 < n; i += 2) {
        const int hi = hexDigit(p[i]), lo = hexDigit(p[i + 1]);
        if (hi < 0 || lo < 0) return false;
        rec.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    uint8_t sum = 0;
    for (uint8_t b : rec) sum = static_cast<uint8_t>(sum + b);
    if (sum != 0 || rec.size() != size_t{rec[0]} + 5) return false;
    if (rec[3] == 0) {
        const size_t at = size_t{rec[1]} << 8 | rec[2];
        for (size_t i = 0; i < rec[0] && at + i < memory.size(); ++i) memory[at + i] = rec[4 + i];
    }
    return true;
}

void phyRead(MboxCommand& c) {
    const uint32_t offset = get32(c.req + kPhyOffset), count = get32(c.req + kPhyLength);
    const uint32_t at = get32(c.req + kPhyDataAt);
    c.note("phy=read offset=" + std::to_string(offset) + " count=" + std::to_string(count));
    if (at != kPhyReplyData) {
        c.setStatus(kRefused);
        return;
    }
    const std::vector<uint8_t> memory = fromHex(c.st().get("phy.memory"));
    const size_t n = std::min<size_t>((size_t{count} + 3) & ~size_t{3}, kSli3Block - kPhyReplyData);
    memset(c.rep + kPhyReplyData, 0, kSli3Block - kPhyReplyData);
    for (size_t i = 0; i < n; ++i) {
        const size_t src = size_t{offset} + i;
        c.rep[kPhyReplyData + (i & ~size_t{3}) + 3 - (i & 3)] = src < memory.size() ? memory[src] : 0;
    }
    c.setStatus(0);
}

void phyLine(MboxCommand& c) {
    const bool last = c.req[kPhyWord] & 1;
    const uint32_t offset = get32(c.req + kPhyOffset), length = get32(c.req + kPhyLength);
    const uint32_t parity = get32(c.req + kPhyParity), at = get32(c.req + kPhyDataAt);
    c.note("phy=line offset=" + std::to_string(offset) + " len=" + std::to_string(length) +
           " parity=" + std::to_string(parity) + (last ? " last=1" : ""));
    std::vector<uint8_t> staging = offset == 0 ? std::vector<uint8_t>{} : fromHex(c.st().get("phy.staging"));
    // The text travels in the block: it must fit, and lines must come in order.
    if (at != kPhyLineText || kPhyLineText + length > kSli3Block || offset != staging.size()) {
        c.note("error=\"line out of order or too long\"");
        c.setStatus(kRefused);
        return;
    }
    uint8_t text[kSli3Block] = {};
    memcpy(text, c.req + kPhyLineText, kSli3Block - kPhyLineText);
    for (size_t w = 0; w + 4 <= sizeof text; w += 4) std::reverse(text + w, text + w + 4);
    staging.insert(staging.end(), text, text + length);
    c.dirty = true;
    if (!last) {
        c.st().set("phy.staging", sim::hexBytes(staging.data(), staging.size()));
        c.setStatus(0);
        return;
    }
    std::vector<uint8_t> memory(kPhyMemory, 0xFF);
    uint32_t errors = 0;
    for (size_t b = 0; b < staging.size();) {
        size_t e = b;
        while (e < staging.size() && staging[e] != '\n') ++e;
        if (e > b && !applyRecord(staging.data() + b, e - b, memory)) ++errors;
        b = e + 1;
    }
    c.st().kv.erase("phy.staging");
    size_t used = memory.size();
    while (used > 0 && memory[used - 1] == 0xFF) --used;
    c.st().set("phy.memory", sim::hexBytes(memory.data(), used));
    c.st().setNum("phy.loads", c.st().getNum("phy.loads") + 1);
    auto boot = c.adapter.extra.find("phy.bootloader");
    auto version = boot == c.adapter.extra.end() ? std::nullopt : sim::parseNumber(boot->second);
    put32(c.rep + kPhyReplyData, static_cast<uint32_t>(version ? *version : 0x0103));
    put32(c.rep + kPhyReplyData + 4, errors);
    c.note("checksum_errors=" + std::to_string(errors));
    c.setStatus(0);
}

}  // namespace

void phyLoader(MboxCommand& c) {
    if (c.req[kPhyRead] & 1) phyRead(c);
    else phyLine(c);
}

void biuDiag(MboxCommand& c) {
    // The buffers travel behind the block: what the host sends comes back unchanged.
    const uint32_t xmit = get32(c.req + kBiuXmitBde) & 0xFFFFFF, rcv = get32(c.req + kBiuRcvBde) & 0xFFFFFF;
    const size_t room = std::min(c.reqLen, c.repCap) - kMbSize;
    const size_t n = std::min<size_t>({xmit, rcv, room});
    memcpy(c.rep + kMbSize, c.req + kMbSize, n);
    c.note("biu xmit=" + std::to_string(xmit) + " rcv=" + std::to_string(rcv));
    c.setStatus(0);
}

}  // namespace simdrv
