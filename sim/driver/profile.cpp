// Profile descriptors and the FCoE port diagnostics of a simulated SLI-4 adapter, decoded from the
// sub-command at these offsets (header: opcode 0, subsystem 1, domain 3, request length 8,
// version 12, selector bytes 14 and 15; the answer's status 4, additional status 5, response length
// 8, actual length 12; the body from 16).
//
// Description keys of the adapter: "profile.descriptors" (how many it keeps, default 3, the
// expansion-ROM one last), "profile.xrom" (its presentation value, default 2: presented),
// "profile.xrom_locked" (1: bit 5 of byte 23 clear, the presentation cannot change; a write keeps
// the adapter's own bit 5),
// "dport.tests" (entries of a D-port test, default 3), "dport.result" (its result byte, default 0).
// State keys: "profile.list" (the descriptors as written, hexadecimal), "dport.mode",
// "linkdiag.state".
#include "profile.h"

#include "ini.h"
#include "wire.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace simdrv {

using namespace sim::wire;

namespace {

constexpr size_t kSub = 24;        // an embedded sub-command in the block
constexpr size_t kBody = 16;       // body within the sub-command
constexpr size_t kDesc = 72;
constexpr uint8_t kXromType = 0x40;
constexpr size_t kDPortEntry = 12;
constexpr size_t kEmbeddedBodyRoom = 256 - kSub - kBody;

std::string extra(const SliConfigCommand& s, const char* key, const char* def) {
    auto it = s.mb.adapter.extra.find(key);
    return it != s.mb.adapter.extra.end() ? it->second : def;
}

long extraNum(const SliConfigCommand& s, const char* key, long def) {
    return std::strtol(extra(s, key, std::to_string(def).c_str()).c_str(), nullptr, 0);
}

// The descriptors the description gives: plain ones of types 0x10, 0x11, ... then the
// expansion-ROM presentation descriptor.
std::vector<uint8_t> describedList(const SliConfigCommand& s) {
    const long n = std::clamp(extraNum(s, "profile.descriptors", 3), 0L, 64L);
    std::vector<uint8_t> list(static_cast<size_t>(n) * kDesc, 0);
    for (long i = 0; i < n; ++i) {
        uint8_t* d = list.data() + i * kDesc;
        d[1] = static_cast<uint8_t>(kDesc);
        if (i + 1 < n) {
            d[0] = static_cast<uint8_t>(0x10 + i);
            for (size_t k = 2; k < kDesc; ++k) d[k] = static_cast<uint8_t>(i + k);
            continue;
        }
        d[0] = kXromType;
        d[3] = 0xC0;
        const uint8_t presentation = static_cast<uint8_t>(extraNum(s, "profile.xrom", 2) & 3);
        const bool locked = extraNum(s, "profile.xrom_locked", 0) != 0;
        d[23] = static_cast<uint8_t>(presentation << 6 | (locked ? 0 : 0x20) | 0x18);
    }
    return list;
}

std::vector<uint8_t> currentList(SliConfigCommand& s) {
    const std::string hex = s.mb.st().get("profile.list");
    if (hex.empty()) return describedList(s);
    std::vector<uint8_t> list;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) list.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return list;
}

void answer(uint8_t* sub, uint32_t responseLength, uint32_t actualLength) {
    put32(sub + 8, responseLength);
    put32(sub + 12, actualLength);
}

void refuse(uint8_t* sub, SliConfigCommand& s, uint8_t status, uint8_t additional, const char* why) {
    sub[4] = status;
    sub[5] = additional;
    s.mb.note(std::string("error=\"") + why + "\"");
}

// The embedded sub-command, with the block's payload length and the header fields noted.
uint8_t* embedded(SliConfigCommand& s) {
    uint8_t* sub = s.mb.rep + kSub;
    s.mb.note("payload_length=" + std::to_string(get32(s.mb.req + kSliPayloadLen)) +
              " request_length=" + std::to_string(get32(s.mb.req + kSub + 8)) + " version=" +
              std::to_string(s.mb.req[kSub + 12]));
    return sub;
}

std::string portText(uint8_t byte) {
    return "port=" + std::to_string(byte & 0x3F) + " port_flags=" + std::to_string(byte >> 6);
}

}  // namespace

void getProfileConfig(SliConfigCommand& s) {
    if (s.embedded || s.buffers.empty() || s.buffers[0].size() < kBody + 4) {
        s.mb.setStatus(1);
        s.mb.note("error=\"GET_PROFILE_CONFIG without its buffer\"");
        return;
    }
    std::vector<uint8_t>& b = s.buffers[0];
    s.mb.note("payload_length=" + std::to_string(b.size()) + " request_length=" + std::to_string(get32(b.data() + 8)) +
              " version=" + std::to_string(b[12]) + " domain=" + std::to_string(b[3]) + " selector_a=" +
              std::to_string(b[15]) + " selector_b=" + std::to_string(b[14]));
    const std::vector<uint8_t> list = currentList(s);
    const size_t have = list.size() / kDesc;
    const size_t room = (b.size() - kBody - 4) / kDesc;
    const size_t fit = std::min(have, room);
    std::fill(b.begin() + 4, b.end(), 0);
    put32(b.data() + kBody, static_cast<uint32_t>(have));
    std::memcpy(b.data() + kBody + 4, list.data(), fit * kDesc);
    answer(b.data(), static_cast<uint32_t>(4 + fit * kDesc), static_cast<uint32_t>(4 + have * kDesc));
    s.mb.note("descriptors=" + std::to_string(have) + " sent=" + std::to_string(fit));
}

void setProfileConfig(SliConfigCommand& s) {
    uint8_t* sub = embedded(s);
    const uint8_t* body = s.mb.req + kSub + kBody;
    const uint32_t count = get32(body + 4);
    const uint32_t reqLen = get32(s.mb.req + kSub + 8);
    s.mb.note("count=" + std::to_string(count));
    if (!s.embedded || 8 + count * kDesc > kEmbeddedBodyRoom || reqLen != 8 + count * kDesc) {
        refuse(sub, s, 1, 0x10, "descriptors past the block or a request length that does not match");
        return;
    }
    std::vector<uint8_t> list = currentList(s);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* d = body + 8 + i * kDesc;
        s.mb.note("type=" + hexNum(d[0]) + " byte3=" + hexNum(d[3]) + " bytes12=" + sim::hexBytes(d + 12, 3, "") +
                  " bytes16=" + sim::hexBytes(d + 16, 2, "") + " byte23=" + hexNum(d[23]));
        bool replaced = false;
        for (size_t k = 0; k + kDesc <= list.size(); k += kDesc) {
            if (list[k] == d[0]) {
                // Whether the presentation may change is the adapter's to say, not the writer's.
                const uint8_t changeable = list[k + 23] & 0x20;
                std::memcpy(list.data() + k, d, kDesc);
                if (d[0] == kXromType) list[k + 23] = static_cast<uint8_t>((list[k + 23] & ~0x20) | changeable);
                replaced = true;
                break;
            }
        }
        if (!replaced) list.insert(list.end(), d, d + kDesc);
    }
    s.mb.st().set("profile.list", sim::hexBytes(list.data(), list.size(), ""));
    s.mb.dirty = true;
    answer(sub, 0, 0);
}

void getPortNumber(SliConfigCommand& s) {
    uint8_t* sub = embedded(s);
    // The physical port: the function's place among the adapter's functions of its kind.
    const sim::Function* f = s.mb.server.functionOfHost(s.mb.host);
    uint32_t port = 0;
    if (f != nullptr)
        for (const sim::Function& o : s.mb.server.functions)
            if (o.adapter == f->adapter && o.personality == f->personality && o.function < f->function) ++port;
    put32(sub + kBody + 8, port);
    answer(sub, 16, 16);
    s.mb.note("port=" + std::to_string(port));
}

void setLinkDiagState(SliConfigCommand& s) {
    uint8_t* sub = embedded(s);
    const uint8_t* body = s.mb.req + kSub + kBody;
    s.mb.note(portText(body[2]) + " state=" + hexNum(body[0]));
    s.mb.st().setNum("linkdiag.state", body[0]);
    s.mb.dirty = true;
    answer(sub, 0, 0);
}

void setDPortMode(SliConfigCommand& s) {
    uint8_t* sub = embedded(s);
    const uint8_t* body = s.mb.req + kSub + kBody;
    s.mb.note(portText(body[4]) + " mode=" + hexNum(body[0]));
    s.mb.st().setNum("dport.mode", body[0] & 1);
    s.mb.dirty = true;
    answer(sub, 0, 0);
}

void getDPortResults(SliConfigCommand& s) {
    uint8_t* sub = embedded(s);
    const uint8_t* req = s.mb.req + kSub + kBody;
    s.mb.note(portText(req[0]));
    uint8_t* body = sub + kBody;
    std::memset(body, 0, kEmbeddedBodyRoom);
    const size_t tests = static_cast<size_t>(std::clamp(extraNum(s, "dport.tests", 3), 0L, 255L));
    // The block carries the entries that fit it; the count says how many the test ran.
    const size_t carried = std::min(tests, (kEmbeddedBodyRoom - 16) / kDPortEntry);
    body[0] = static_cast<uint8_t>(extraNum(s, "dport.result", 0));
    body[1] = static_cast<uint8_t>(tests);
    put32(body + 4, static_cast<uint32_t>(s.mb.st().getNum("dport.mode")));
    put32(body + 8, 0x1000);
    put16(body + 12, 5);
    put16(body + 14, 3);
    for (size_t i = 0; i < carried; ++i) {
        uint8_t* e = body + 16 + i * kDPortEntry;
        for (size_t k = 0; k < kDPortEntry; ++k) e[k] = static_cast<uint8_t>(i + 1);
    }
    answer(sub, static_cast<uint32_t>(16 + carried * kDPortEntry), static_cast<uint32_t>(16 + tests * kDPortEntry));
    s.mb.note("tests=" + std::to_string(tests) + " carried=" + std::to_string(carried));
}

}  // namespace simdrv
