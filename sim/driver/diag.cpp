// Loopback diagnostics and the Quarn bridge chip of the simulated adapters, decoded from the wire.
//
// Adapter state keys: loopback.<host> ("internal" or "external") while a port is in loopback,
// lips.<host> (link resets), quarn.loopback.<port> (the chip's loopback type per port),
// quarn.xri (the last exchange id the chip gave out), quarn.download.<xri> ("LENGTH TYPE" of a
// download whose data has not come), quarn.image ("LENGTH TYPE" of the last complete download),
// variable.<code> (values of MBX_SET_VARIABLE).
#include "diag.h"

#include "adapter_state.h"
#include "context.h"
#include "wire.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace simdrv {

using namespace sim::wire;

namespace {

// The chip's response: its code as the first word of the data returned, the exchange id after
// the FC reply.
void chipResponse(VendorAnswer& a, uint32_t dinLen, uint32_t code, uint32_t xri) {
    a.note("rsp_code=" + std::to_string(code) + " xri=" + hexNum(xri));
    a.din.assign(4, 0);
    put32(a.din.data(), code);
    a.rcvLen = std::min<uint32_t>(4, dinLen);
    a.replyTail.assign(4, 0);
    put32(a.replyTail.data(), xri);
}

// Command 8: a chip command, or the header of a download (which opens an exchange for its data).
void quarnCommand(const VendorRequest& q, VendorAnswer& a, sim::AdapterState& st, uint32_t xri) {
    if (q.doutLen < 4 || !q.dout) {
        a.result = -EINVAL;
        a.note("error=\"no chip command\"");
        return;
    }
    const uint32_t code = get32(q.dout);
    a.note("code=" + hexNum(code));
    const uint32_t w1 = q.doutLen >= 8 ? get32(q.dout + 4) : 0, w2 = q.doutLen >= 12 ? get32(q.dout + 8) : 0;
    if (code == kQuarnDownload) {
        if (q.doutLen < 12) return chipResponse(a, q.dinLen, 6, xri);
        xri = static_cast<uint32_t>(st.getNum("quarn.xri", 0xFF) + 1);
        st.setNum("quarn.xri", xri);
        st.set("quarn.download." + std::to_string(xri), std::to_string(w1) + " " + std::to_string(w2));
        a.note("length=" + std::to_string(w1) + " type=" + std::to_string(w2));
        return chipResponse(a, q.dinLen, 0, xri);
    }
    if (code == kQuarnLoopback) {
        if (q.doutLen < 12 || w1 > 1) return chipResponse(a, q.dinLen, 6, xri);
        st.setNum("quarn.loopback." + std::to_string(w1), w2);
        a.note("port=" + std::to_string(w1) + " type=" + std::to_string(w2));
        return chipResponse(a, q.dinLen, 0, xri);
    }
    chipResponse(a, q.dinLen, 0, xri);
}

// Command 9: the data of the download that the exchange's header announced.
void quarnData(const VendorRequest& q, VendorAnswer& a, sim::AdapterState& st, uint32_t xri) {
    const std::string key = "quarn.download." + std::to_string(xri);
    const std::string open = st.get(key);
    a.note("len=" + std::to_string(q.doutLen));
    unsigned long long length = 0, type = 0;
    if (open.empty() || std::sscanf(open.c_str(), "%llu %llu", &length, &type) != 2)
        return chipResponse(a, q.dinLen, 4, xri);
    st.kv.erase(key);
    if (length != q.doutLen) return chipResponse(a, q.dinLen, 5, xri);
    st.set("quarn.image", open);
    chipResponse(a, q.dinLen, 0, xri);
}

}  // namespace

bool isDiagCommand(uint32_t cmd) {
    return cmd == kCmdDiagMode || cmd == kCmdDiagTest || cmd == kCmdDiagModeEnd || cmd == kCmdQuarnCmd ||
           cmd == kCmdQuarnData;
}

void diagVendor(const VendorRequest& q, VendorAnswer& a) {
    const Context& c = ctx();
    const sim::Adapter* ad = c.server.adapterOfHost(q.host);
    if (!ad) {
        a.result = -ENODEV;
        return;
    }
    const bool quarn = q.cmd == kCmdQuarnCmd || q.cmd == kCmdQuarnData;
    const size_t need = quarn ? kQuarnReqSize : q.cmd == kCmdDiagTest ? kReqVendorCmd + 4 : kDiagModeReqSize;
    if (q.req.size() < need) {
        a.result = -EINVAL;
        a.note("error=\"request shorter than " + std::to_string(need) + " bytes\"");
        return;
    }
    if (quarn && !ad->bridgeChip) {
        a.result = -ENODEV;
        a.note("error=\"no bridge chip\"");
        return;
    }
    sim::BoardLock lock(c.state, ad->name);
    sim::AdapterState st;
    sim::loadAdapterState(c.state, ad->name, st);
    const std::string loopKey = "loopback." + std::to_string(q.host);
    switch (q.cmd) {
    case kCmdDiagMode: {
        const uint32_t type = get32(q.req.data() + kDiagModeType), timeout = get32(q.req.data() + kDiagModeTimeout);
        a.note("diag=set type=" + std::to_string(type) + " timeout=" + std::to_string(timeout));
        if (type != 1 && type != 2) {
            a.result = -EINVAL;
            return;
        }
        st.set(loopKey, type == 1 ? "internal" : "external");
        break;
    }
    case kCmdDiagTest: {
        const std::string mode = st.get(loopKey);
        a.note("diag=test len=" + std::to_string(q.doutLen) + " loopback=" + (mode.empty() ? "none" : mode));
        if (mode.empty()) {
            a.result = -EPERM;  // no frame goes round a port that is not looped
            return;
        }
        const uint32_t n = std::min(q.doutLen, q.dinLen);
        if (q.dout) a.din.assign(q.dout, q.dout + n);
        a.rcvLen = n;
        return;  // nothing changed
    }
    case kCmdDiagModeEnd:
        a.note("diag=end was=" + st.get(loopKey, "none"));
        if (ad->sli != 4) {
            a.result = -EINVAL;
            return;
        }
        st.kv.erase(loopKey);
        break;
    case kCmdQuarnCmd:
    case kCmdQuarnData: {
        const uint32_t xri = get32(q.req.data() + kQuarnXri);
        if (q.cmd == kCmdQuarnCmd) quarnCommand(q, a, st, xri);
        else quarnData(q, a, st, xri);
        break;
    }
    default:
        return;
    }
    sim::saveAdapterState(c.state, ad->name, st);
}

int issueLip(int host, const std::string& value, sim::AdapterState& st) {
    if (value != "1") return EINVAL;
    st.kv.erase("loopback." + std::to_string(host));
    st.setNum("lips." + std::to_string(host), st.getNum("lips." + std::to_string(host)) + 1);
    return 0;
}

void setVariable(MboxCommand& c) {
    const uint32_t code = get32(c.req + kSetVarCode), value = get32(c.req + kSetVarValue);
    c.note("variable=" + hexNum(code) + " value=" + std::to_string(value));
    c.st().setNum("variable." + hexNum(code), value);
    // The chip's loopback switch: 0 takes both ports out of the chip's loopback.
    if (code == kVarQuarnLoopbackOff && value == 0 && c.adapter.bridgeChip)
        for (const char* port : {"0", "1"}) c.st().kv.erase(std::string("quarn.loopback.") + port);
    c.dirty = true;
    c.setStatus(0);
}

}  // namespace simdrv
