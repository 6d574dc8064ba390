// ELS and CT pass-through on the remote ports: ECHO, RNID and LS_RJT for ELS; the name server's
// queries and configured answers for CT.
#include "rport.h"

#include "context.h"
#include "desc.h"
#include "wire.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace simdrv {

using namespace sim::wire;

namespace {

// Pads to two digits but never cuts: 5 gives "0x05", 0x1234 gives "0x1234". The widest 32-bit
// value needs 11 bytes with its terminator, so b has room.
std::string hex2(unsigned v) {
    char b[16];
    snprintf(b, sizeof b, "0x%02x", v);
    return b;
}

// The top 4096 ids of the 24-bit address space, 0xFFF000 to 0xFFFFFF, count as fabric services;
// nameServer leaves them out of its answers.
bool wellKnown(uint32_t id) { return id >= 0xFFF000; }

// The FC transport passes requests only to ports that are logged in.
bool offline(RportExchange& x, const sim::RemotePort& rp) {
    // Any state other than exactly "Online" fails the request. The negative result also makes
    // rportPassThru return before it sets a receive length.
    if (rp.state == "Online") return false;
    x.result = -ENXIO;
    x.journal += " error=\"port not online\"";
    return true;
}

// The bytes not set here stay 0, the vendor byte included, which els copies into the reply data.
std::vector<uint8_t> lsRjt(uint8_t reason, uint8_t explanation) {
    std::vector<uint8_t> a(8, 0);
    a[0] = kElsLsRjt;
    a[kLsRjtReason] = reason;
    a[kLsRjtExplanation] = explanation;
    return a;
}

// Only the topology discovery format gets the specific part, and that path dereferences rp.rnid,
// so the caller must have checked it. Every other format is answered with format 0 and just the 16
// bytes of names, port name first.
std::vector<uint8_t> rnidAccept(const sim::RemotePort& rp, uint8_t format) {
    const bool topology = format == kRnidTopologyDisc;
    const size_t specific = topology ? kRnidTopologyDiscLen : 0;
    std::vector<uint8_t> a(kRnidAccCommon + 16 + specific, 0);
    a[0] = kElsAcc;
    a[kRnidAccFormat] = topology ? kRnidTopologyDisc : 0;
    a[kRnidAccCommonLen] = 16;
    a[kRnidAccSpecificLen] = static_cast<uint8_t>(specific);
    putBe64(&a[kRnidAccCommon], rp.wwpn);
    putBe64(&a[kRnidAccCommon + 8], rp.wwnn);
    if (topology) std::copy(rp.rnid->begin(), rp.rnid->end(), a.begin() + kRnidAccCommon + 16);
    return a;
}

// Reads x.dout[0] unchecked, relying on rportPassThru to have refused an empty payload. A reject
// still counts as a completed request: x.result stays 0 and the reply data carries the refusal.
void els(RportExchange& x, const sim::RemotePort& rp) {
    const uint8_t code = x.dout[0];
    x.journal += " req=els code=" + hex2(code) + " cmd=" + sim::elsCommandName(code) + " len=" + std::to_string(x.doutLen);
    // The request block names the ELS code a second time; the two must agree, and a block too
    // short to hold it is refused as well.
    if (x.reqLen <= kReqElsCode || x.req[kReqElsCode] != code) {
        x.result = -EINVAL;
        x.journal += " error=\"els_code does not match the payload\"";
        return;
    }
    const Context& c = ctx();
    // The fault is matched before the port's state is looked at, so an injected error or crash
    // takes effect on an offline port too.
    x.fault = matchFault(c.state, "els", sim::elsCommandName(code), code, x.host);
    if (x.fault.err || x.fault.crash || offline(x, rp)) return;
    std::vector<uint8_t> answer;
    // An echo returns the payload with its first word turned into the accept word. The min keeps
    // the fill inside payloads shorter than four bytes: with two bytes, only byte 1 is cleared.
    if (code == kElsEcho) {
        answer.assign(x.dout, x.dout + x.doutLen);
        answer[0] = kElsAcc;
        std::fill(answer.begin() + 1, answer.begin() + std::min<size_t>(4, answer.size()), 0);
    } else if (code == kElsRnid && rp.rnid) {
        answer = rnidAccept(rp, x.doutLen > kRnidFormat ? x.dout[kRnidFormat] : 0);
    } else {
        // An RNID to a port without configured RNID data also ends here.
        answer = lsRjt(kLsRjtCmdNotSupported, 0);
    }
    if (answer[0] == kElsLsRjt) {
        put32(x.replyData, kCtelsReject);
        x.replyData[5] = answer[kLsRjtReason];
        x.replyData[6] = answer[kLsRjtExplanation];
        x.replyData[7] = answer[kLsRjtVendor];
    }
    x.journal += answer[0] == kElsLsRjt ? " rsp=LS_RJT reason=" + hex2(answer[kLsRjtReason]) : " rsp=ACC";
    x.din = std::move(answer);
}

// The name server's answer to a query, or a reject (reason, explanation).
bool nameServer(const sim::Server& srv, const RportExchange& x, uint16_t cmd, std::vector<uint8_t>& payload,
                uint8_t& reason, uint8_t& explanation) {
    const uint8_t* iu = x.dout;
    reason = kCtRjtUnableToPerform;
    // Collects the matching ports of the requesting host only. The pointers refer into srv.rports,
    // so that container must not change while they are in use.
    auto ports = [&](auto pred) {
        std::vector<const sim::RemotePort*> out;
        for (const auto& r : srv.rports)
            if (r.host == x.host && !wellKnown(r.portId) && pred(r)) out.push_back(&r);
        return out;
    };
    switch (cmd) {
    case 0x0171: {  // GID_FT: port ids of the ports of one FC-4 type (8, FCP)
        // The type is the last byte of the word after the CT header. A shorter IU yields 0, which
        // matches no port and so ends in the reject.
        const uint8_t type = x.doutLen > kCtHeaderSize + 3 ? iu[kCtHeaderSize + 3] : 0;
        auto list = ports([&](const sim::RemotePort& r) { return type == 8 && r.roles.find("FCP") != std::string::npos; });
        if (list.empty()) {
            explanation = 0x07;  // FC-4 types not registered
            return false;
        }
        for (size_t i = 0; i < list.size(); ++i) {
            // Each entry is a control byte and a 24-bit port id; 0x80 marks the last one. Ports
            // 0x010200 and 0x010300 give 00 01 02 00 80 01 03 00.
            uint8_t e[4] = {static_cast<uint8_t>(i + 1 == list.size() ? 0x80 : 0), 0, 0, 0};
            putBe24(e + 1, list[i]->portId);
            payload.insert(payload.end(), e, e + 4);
        }
        return true;
    }
    case 0x0112:    // GPN_ID
    case 0x0113: {  // GNN_ID
        // The id sits in the low three bytes of its word, hence the +1.
        const uint32_t id = x.doutLen >= kCtHeaderSize + 4 ? getBe24(iu + kCtHeaderSize + 1) : 0;
        auto list = ports([&](const sim::RemotePort& r) { return r.portId == id; });
        if (list.empty()) {
            explanation = 0x01;  // port id not registered
            return false;
        }
        payload.assign(8, 0);
        putBe64(payload.data(), cmd == 0x0112 ? list[0]->wwpn : list[0]->wwnn);
        return true;
    }
    case 0x0121: {  // GID_PN
        const uint64_t wwpn = x.doutLen >= kCtHeaderSize + 8 ? getBe64(iu + kCtHeaderSize) : 0;
        auto list = ports([&](const sim::RemotePort& r) { return r.wwpn == wwpn; });
        if (list.empty()) {
            explanation = 0x02;  // port name not registered
            return false;
        }
        payload.assign(4, 0);
        putBe24(payload.data() + 1, list[0]->portId);
        return true;
    }
    // Replaces the reason preset at the top, which suits only known queries that find nothing.
    default:
        reason = kCtRjtCmdNotSupported;
        explanation = 0;
        return false;
    }
}

void ct(RportExchange& x, const sim::RemotePort& rp) {
    x.journal += " req=ct";
    if (x.doutLen < kCtHeaderSize) {
        x.result = -EINVAL;
        x.journal += " error=\"CT IU shorter than its header\"";
        return;
    }
    const uint16_t cmd = getBe16(x.dout + kCtCommand);
    x.journal += " fs_type=" + hex2(x.dout[kCtFsType]) + " cmd=" + sim::ctCommandName(cmd) + " len=" + std::to_string(x.doutLen);
    const Context& c = ctx();
    x.fault = matchFault(c.state, "ct", sim::ctCommandName(cmd), cmd, x.host);
    if (x.fault.err || x.fault.crash || offline(x, rp)) return;
    std::vector<uint8_t> payload;
    uint8_t reason = kCtRjtCmdNotSupported, explanation = 0;
    bool accept;
    // A configured answer wins over the built-in name server, even on the name server's own port.
    // Other ports reject whatever is not configured, with the reason and explanation preset above.
    if (auto it = rp.ct.find(cmd); it != rp.ct.end()) {
        payload = it->second;
        accept = true;
    } else if (rp.portId == kNameServerId) {
        accept = nameServer(c.server, x, cmd, payload, reason, explanation);
    } else {
        accept = false;
    }
    // The answer keeps the request's header bytes ahead of the command field and clears the rest,
    // so request values there do not leak into it.
    std::vector<uint8_t> answer(x.dout, x.dout + kCtHeaderSize);
    std::fill(answer.begin() + kCtCommand, answer.end(), 0);
    putBe16(&answer[kCtCommand], accept ? kCtAccept : kCtReject);
    if (!accept) {
        answer[kCtReason] = reason;
        answer[kCtExplanation] = explanation;
    }
    // On a reject the payload is still empty, because nameServer fills it only on the paths that
    // return true.
    answer.insert(answer.end(), payload.begin(), payload.end());
    x.journal += accept ? " rsp=accept" : " rsp=reject reason=" + hex2(reason) + " explanation=" + hex2(explanation);
    x.din = std::move(answer);
}

}  // namespace

// Control runs through lookup, argument checks, the ELS or CT handler, then the fault's changes to
// a finished answer. Those last steps come after the handlers because they override what the
// handlers left.
void rportPassThru(RportExchange& x) {
    const Context& c = ctx();
    const sim::RemotePort* rp = c.server.rport(x.host, x.number);
    if (!rp) {
        x.result = -ENXIO;
        x.journal += " req=rport error=\"no such remote port\"";
        return;
    }
    if (!x.dout || x.doutLen == 0 || x.dinLen == 0) {
        x.result = -EINVAL;
        x.journal += " req=rport error=\"request without payload or answer room\"";
        return;
    }
    // Every message code other than the ELS one is handled as CT.
    if (x.msgcode == kMsgRportEls) els(x, *rp);
    else ct(x, *rp);
    if (x.result != 0 || x.fault.err || x.fault.crash) return;
    // x.din keeps the whole answer while rcvLen is capped by the caller's room: 100 bytes into a
    // room of 64 report 64.
    x.rcvLen = std::min<uint32_t>(static_cast<uint32_t>(x.din.size()), x.dinLen);
    // An injected reject overwrites the reason and explanation of a genuine one, but leaves x.din
    // and byte 7 alone.
    if (x.fault.reject) {
        put32(x.replyData, kCtelsReject);
        x.replyData[5] = x.fault.reject->first;
        x.replyData[6] = x.fault.reject->second;
    }
    // The min means a fault can shorten the received length, never extend it past the answer.
    if (x.fault.shortLen) x.rcvLen = std::min(x.rcvLen, *x.fault.shortLen);
    if (x.fault.result) x.result = *x.fault.result;
    // Covers ELS and injected rejects alike. A CT reject travels inside the answer IU and does not
    // touch the reply data, so it is not reported here.
    if (get32(x.replyData) == kCtelsReject)
        x.journal += " status=reject reason=" + hex2(x.replyData[5]) + " explanation=" + hex2(x.replyData[6]);
}

}  // namespace simdrv
