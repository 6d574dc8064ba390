// World wide names, the factory IEEE address and the FFV name of the simulated adapters, decoded at
// these offsets of the block:
//   READ_NV / WRITE_NV / WRITE_VPARMS: reserved words 4-15 (all ones on a READ_NV of an SLI-2/3
//     adapter: the names in force, volatile ones included), port name 20, node name 28, hardAL_PA
//     and pref_DID word 36.
//     SLI-2/3 adapters carry a name as two little-endian words whose top byte is the name's first
//     (bytes 3 2 1 0 7 6 5 4); SLI-4 adapters carry its eight bytes in name order.
//   WRITE_WWN: guard word 4, the IEEE address as two words at 8 and 12 (a read when both are 0).
//   FFV (SLI_CONFIG embedded, subsystem 0x13 opcode 2): opType bit 0 of byte 40, name length 41,
//     name 44-75; the answer's status 28, additional status 29, lengths 32 and 36.
//
// State keys: wwpn.<host>, wwnn.<host> (non-volatile names in force), pending.wwpn.<host> and
// pending.wwnn.<host> (written, in force after a reset; READ_NV reads them back at once),
// vwwpn.<host> and vwwnn.<host> (volatile names in force, 0 for none; pending.* until a reset),
// alpa_did.<host> (word 36), ffv_name. The IEEE address is the factory region: region 16 as two
// little-endian words, or on SLI-4 adapters the host's region 32 in name order.
#include "names.h"

#include "adapter_state.h"
#include "controller_link.h"
#include "wire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace simdrv {

using namespace sim::wire;

namespace {

constexpr size_t kNvReserved = 4;
constexpr size_t kNvPortName = 20;
constexpr size_t kNvNodeName = 28;
constexpr size_t kNvAlpaDid = 36;
constexpr size_t kUlaGuardAt = 4;
constexpr size_t kUlaWords = 8;
constexpr uint32_t kUlaGuard = 0x57574E01;  // the word every WRITE_WWN must carry
constexpr uint16_t kStatusRefused = 0x10;

constexpr size_t kFfvStatus = 28;
constexpr size_t kFfvAdditional = 29;
constexpr size_t kFfvResponseLength = 32;
constexpr size_t kFfvActualLength = 36;
constexpr size_t kFfvOpType = 40;
constexpr size_t kFfvLength = 41;
constexpr size_t kFfvName = 44;
constexpr size_t kFfvNameBytes = 32;
constexpr uint32_t kFfvBody = 36;

bool sli4(const MboxCommand& c) { return c.adapter.sli == 4; }

uint64_t getName(const uint8_t* p, bool nameOrder) {
    if (!nameOrder) return static_cast<uint64_t>(get32(p)) << 32 | get32(p + 4);
    uint64_t w = 0;
    for (int i = 0; i < 8; ++i) w = w << 8 | p[i];
    return w;
}

void putName(uint8_t* p, uint64_t w, bool nameOrder) {
    if (!nameOrder) {
        put32(p, static_cast<uint32_t>(w >> 32));
        put32(p + 4, static_cast<uint32_t>(w));
        return;
    }
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(w >> (56 - 8 * i));
}

std::string nameText(uint64_t w) {
    char b[24];
    snprintf(b, sizeof b, "0x%016llx", static_cast<unsigned long long>(w));
    return b;
}

// A non-volatile name as last written (pending until a reset puts it in force).
uint64_t nvName(MboxCommand& c, const std::string& which) {
    const std::string key = which + "." + std::to_string(c.host);
    return c.st().getNum("pending." + key, c.st().getNum(key));
}

// The factory region of the IEEE address as this host sees it.
int ieeeRegion(const MboxCommand& c) { return sli4(c) ? 32 : 16; }

// Reverses the bytes of each word (name order to the little-endian words and back).
void reverseWords(uint8_t* p, size_t n) {
    for (size_t i = 0; i + 4 <= n; i += 4) std::reverse(p + i, p + i + 4);
}

}  // namespace

std::string activeName(const sim::AdapterState& st, const std::string& which, int host) {
    const std::string h = std::to_string(host);
    const uint64_t v = st.getNum("v" + which + "." + h);
    return v != 0 ? nameText(v) : st.get(which + "." + h);
}

void readNv(MboxCommand& c) {
    const std::string h = std::to_string(c.host);
    uint64_t wwpn = nvName(c, "wwpn"), wwnn = nvName(c, "wwnn");
    // With its three reserved words all ones an SLI-2/3 adapter answers the names it runs with: a
    // volatile override in force stands for its non-volatile name.
    bool current = !sli4(c);
    for (size_t at = kNvReserved; at < kNvReserved + 12; at += 4) current = current && get32(c.req + at) == 0xFFFFFFFFu;
    if (current) {
        if (const uint64_t v = c.st().getNum("vwwpn." + h); v != 0) wwpn = v;
        if (const uint64_t v = c.st().getNum("vwwnn." + h); v != 0) wwnn = v;
    }
    putName(c.rep + kNvPortName, wwpn, sli4(c));
    putName(c.rep + kNvNodeName, wwnn, sli4(c));
    // hardAL_PA and pref_DID live in region 0 with the other NV parameters once it holds them
    std::vector<uint8_t> nv;
    const bool stored = sim::readRegion(c.state, sim::regionOwner(c.server, c.adapter, c.host, 0), 0, nv) ==
                            sim::RegionKind::Data && nv.size() >= kNvAlpaDid - kNvPortName + 4;
    put32(c.rep + kNvAlpaDid, stored ? get32(nv.data() + (kNvAlpaDid - kNvPortName))
                                     : static_cast<uint32_t>(c.st().getNum("alpa_did." + h)));
    c.setStatus(0);
    c.note("wwpn=" + hexNum(wwpn));
}

void writeNv(MboxCommand& c) {
    const std::string h = std::to_string(c.host);
    const uint64_t wwpn = getName(c.req + kNvPortName, sli4(c)), wwnn = getName(c.req + kNvNodeName, sli4(c));
    const uint32_t alpaDid = get32(c.req + kNvAlpaDid);
    c.st().set("pending.wwpn." + h, nameText(wwpn));
    c.st().set("pending.wwnn." + h, nameText(wwnn));
    c.st().setNum("alpa_did." + h, alpaDid);
    c.dirty = true;
    // The NV parameters are region 0: its dump shows what was written.
    std::vector<uint8_t> nv(c.req + kNvPortName, c.req + kNvAlpaDid + 4);
    sim::writeRegion(c.state, sim::regionOwner(c.server, c.adapter, c.host, 0), 0, nv);
    c.setStatus(0);
    c.note("wwpn=" + hexNum(wwpn) + " wwnn=" + hexNum(wwnn) + " alpa_did=" + hexNum(alpaDid));
}

void writeVparms(MboxCommand& c) {
    const std::string h = std::to_string(c.host);
    const uint64_t wwpn = getName(c.req + kNvPortName, sli4(c)), wwnn = getName(c.req + kNvNodeName, sli4(c));
    c.st().set("pending.vwwpn." + h, nameText(wwpn));
    c.st().set("pending.vwwnn." + h, nameText(wwnn));
    c.dirty = true;
    c.setStatus(0);
    c.note("vwwpn=" + hexNum(wwpn) + " vwwnn=" + hexNum(wwnn) + " alpa_did=" + hexNum(get32(c.req + kNvAlpaDid)));
}

void writeWwn(MboxCommand& c) {
    if (get32(c.req + kUlaGuardAt) != kUlaGuard) {
        c.setStatus(kStatusRefused);
        c.note("guard=" + hexNum(get32(c.req + kUlaGuardAt)));
        return;
    }
    const int region = ieeeRegion(c);
    const std::string owner = sim::regionOwner(c.server, c.adapter, c.host, region);
    uint8_t words[8];
    memcpy(words, c.req + kUlaWords, sizeof words);
    const bool read = get32(words) == 0 && get32(words + 4) == 0;
    if (read) {
        std::vector<uint8_t> data;
        if (sim::readRegion(c.state, owner, region, data) != sim::RegionKind::Data || data.size() < sizeof words) {
            c.setStatus(kCfgNoEntry);
            return;
        }
        memcpy(words, data.data(), sizeof words);
        if (sli4(c)) reverseWords(words, sizeof words);
        memcpy(c.rep + kUlaWords, words, sizeof words);
    } else {
        if (sli4(c)) reverseWords(words, sizeof words);
        if (!sim::writeRegion(c.state, owner, region, std::vector<uint8_t>(words, words + sizeof words))) {
            c.setStatus(kStatusRefused);
            return;
        }
    }
    c.setStatus(0);
    c.note(std::string(read ? "read" : "write") + " ieee=" + hexNum(getName(c.req + kUlaWords, false)));
}

void manageFfv(SliConfigCommand& s) {
    MboxCommand& c = s.mb;
    const bool write = c.req[kFfvOpType] & 1;
    c.rep[kFfvStatus] = 0;
    c.rep[kFfvAdditional] = 0;
    put32(c.rep + kFfvResponseLength, kFfvBody);
    put32(c.rep + kFfvActualLength, kFfvBody);
    if (write) {
        const size_t n = c.req[kFfvLength];
        const char* p = reinterpret_cast<const char*>(c.req + kFfvName);
        // A name the state's text lines cannot hold is refused like a bad parameter.
        const bool printable = std::all_of(p, p + std::min(n, kFfvNameBytes), [](char ch) { return ch >= 0x20 && ch < 0x7F; });
        if (n > kFfvNameBytes || !printable) {
            c.rep[kFfvStatus] = 2;
            c.rep[kFfvAdditional] = 0x18;
            c.note("ffv refused length=" + std::to_string(n));
            return;
        }
        // A converged controller keeps one name for all its functions.
        sim::ControllerLink link;
        if (link.openByAdapter(c.state, c.server, c.adapter)) {
            link.setProperty("FFVName", std::string(p, n));
        } else {
            c.st().set("ffv_name", std::string(p, n));
            c.dirty = true;
        }
        c.note("ffv write \"" + std::string(p, n) + "\"");
        return;
    }
    sim::ControllerLink link;
    const std::string name =
        link.openByAdapter(c.state, c.server, c.adapter) ? link.property("FFVName") : c.st().get("ffv_name");
    memset(c.rep + kFfvName, 0, kFfvNameBytes);
    memcpy(c.rep + kFfvName, name.data(), std::min(name.size(), kFfvNameBytes));
    c.rep[kFfvLength] = static_cast<uint8_t>(std::min(name.size(), kFfvNameBytes));
    c.note("ffv read \"" + name + "\"");
}

}  // namespace simdrv
