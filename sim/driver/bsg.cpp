// SG_IO on the bsg nodes: the FC bsg vendor requests of the driver, decoded from the wire bytes.
#include "adapter_state.h"
#include "context.h"
#include "diag.h"
#include "ctevent.h"
#include "driver.h"
#include "faults.h"
#include "mbox.h"
#include "settings.h"
#include "rport.h"
#include "wire.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace simdrv {

using namespace sim::wire;

namespace {

// Answers SG_IO on a bsg node by carrying one Request from decoding to reply. sgIo copies the
// caller's header and request bytes in, picks a handler by message code and vendor command, and
// the handler fills result, rcvLen and din; journal then records the outcome and finish copies it
// to the caller. A refused command normally still gives a successful ioctl with a negative result
// in the reply, while -1 with errno is kept for bad headers, unknown hosts and injected errors.
// SLI_CONFIG commands spread over several requests keep their state in exchanges() between calls.
struct Request {
    SgIoV4 h{};
    std::vector<uint8_t> req;
    int host = -1;
    bool rport = false;
    std::string node;
    // reply
    int32_t result = 0;
    // Both the length reported to the caller and a limit on how much of din is copied, so lowering
    // it shortens the transfer.
    uint32_t rcvLen = 0;
    uint8_t vendorReply[8] = {};
    std::vector<uint8_t> replyTail;  // reply bytes after the 16-byte FC reply (bridge-chip requests)
    std::vector<uint8_t> din;  // what the driver returns in the data-in buffer
    std::string journal;
    // Puts a space before each entry, so entries can be added in any order and still read as one
    // line.
    void note(const std::string& kv) { journal += " " + kv; }
};

void journal(const Request& r) {
    const Context& c = ctx();
    sim::appendJournal(c.state, who() + " node=" + r.node + r.journal + " result=" + std::to_string(r.result) +
                                    " rcv=" + std::to_string(r.rcvLen));
}

// Copies the reply into the caller's buffers and header.
void finish(Request& r, void* hdrArg) {
    // The reply is optional. Without a buffer the command's outcome is not delivered, and
    // response_len keeps the value the caller sent.
    if (r.h.response && r.h.max_response_len) {
        std::vector<uint8_t> rep(kRepSize, 0);
        put32(rep.data() + kRepResult, static_cast<uint32_t>(r.result));
        put32(rep.data() + kRepRcvLen, r.rcvLen);
        memcpy(rep.data() + kRepVendor, r.vendorReply, sizeof r.vendorReply);
        rep.insert(rep.end(), r.replyTail.begin(), r.replyTail.end());
        // Cut to the caller's room: a 20-byte bridge-chip reply in a 16-byte buffer loses its
        // tail, and response_len says 16.
        uint32_t n = std::min<uint32_t>(r.h.max_response_len, static_cast<uint32_t>(rep.size()));
        memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(r.h.response)), rep.data(), n);
        r.h.response_len = n;
    }
    if (r.h.din_xferp && r.h.din_xfer_len && !r.din.empty()) {
        // The smallest of the data held, the caller's buffer and the reported length: 4096 bytes
        // held, a 1024-byte buffer and rcvLen 300 copy 300.
        size_t n = std::min<size_t>({r.din.size(), r.h.din_xfer_len, r.rcvLen});
        memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(r.h.din_xferp)), r.din.data(), n);
    }
    r.h.driver_status = 0;
    r.h.transport_status = 0;
    r.h.device_status = 0;
    r.h.info = 0;
    r.h.duration = 1;
    // A 4096-byte buffer with 256 bytes received leaves 3840. The comparison keeps the unsigned
    // subtraction from wrapping when rcvLen is the larger.
    r.h.din_resid = static_cast<int32_t>(r.h.din_xfer_len > r.rcvLen ? r.h.din_xfer_len - r.rcvLen : 0);
    r.h.dout_resid = 0;
    memcpy(hdrArg, &r.h, sizeof r.h);
}

// Applies an injected errno or crash. Returns true when the request ends here with errno set.
bool injectedFailure(Request& r, const Fault& f) {
    // Handles only crash and errno. The other kinds of fault, such as a short length or a replaced
    // result, are applied by the callers after the command has run.
    if (!f.any) return false;
    r.note("fault=\"" + f.text + "\"");
    if (f.crash) {
        journal(r);
        ::kill(::getpid(), SIGKILL);
    }
    if (f.err) {
        r.note("errno=" + std::to_string(f.err));
        journal(r);
        // Set after the journal is written, because the calls made for that could change errno.
        errno = f.err;
        return true;
    }
    return false;
}

void getMgmtRev(Request& r) {
    const Context& c = ctx();
    put32(r.vendorReply, c.server.mgmtMajor);
    put32(r.vendorReply + 4, c.server.mgmtMinor);
    r.note("major=" + std::to_string(c.server.mgmtMajor) + " minor=" + std::to_string(c.server.mgmtMinor));
}

// FCP priority rules and authentication settings: the data-out buffer and what goes back in.
void settings(Request& r, uint32_t cmd) {
    VendorData v;
    v.host = r.host;
    v.req = &r.req;
    v.dout = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(r.h.dout_xferp));
    // A null pointer gives length 0 whatever the header says, and lengths are capped at 1 MiB
    // before the command sees them.
    v.doutLen = r.h.dout_xferp ? std::min<uint32_t>(r.h.dout_xfer_len, 1u << 20) : 0;
    v.dinLen = r.h.din_xferp ? std::min<uint32_t>(r.h.din_xfer_len, 1u << 20) : 0;
    settingsCommand(cmd, v);
    r.result = v.result;
    // Limited to the room offered, so the command cannot report more than the caller's buffer
    // takes.
    r.rcvLen = std::min<uint32_t>(v.rcvLen, v.dinLen);
    r.din = std::move(v.din);
    if (!v.notes.empty()) r.note(v.notes);
}

// Loopback and bridge-chip commands.
void diag(Request& r, uint32_t cmd) {
    const uint8_t* dout = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(r.h.dout_xferp));
    VendorRequest q{r.host, cmd, r.req, dout, dout ? r.h.dout_xfer_len : 0, r.h.din_xferp ? r.h.din_xfer_len : 0};
    VendorAnswer a;
    diagVendor(q, a);
    r.result = a.result;
    r.rcvLen = a.rcvLen;
    r.din = std::move(a.din);
    r.replyTail = std::move(a.replyTail);
    // Appended as it comes, without the leading space that note() would add.
    r.journal += a.journal;
}

// Command 3: the answer to a CT request received with a CT event, the exchange tag at request
// offset 16 and the answer in data-out.
void sendMgmtResponse(Request& r) {
    // The tag occupies bytes 16 to 19, hence the 20-byte minimum. Of the answer itself only the
    // length is recorded.
    if (r.req.size() < kMgmtRespReqSize || !r.h.dout_xferp || !r.h.dout_xfer_len) {
        r.result = -EINVAL;
        r.note("error=\"management response without its tag or answer\"");
        return;
    }
    r.note("tag=" + hexNum(get32(r.req.data() + kMgmtRespTag)) + " len=" + std::to_string(r.h.dout_xfer_len));
}

// ---- mailbox ----

void runCommand(MboxCommand& mc, const Fault& f, int code, const sim::Adapter& a) {
    // The first match decides: injected busy, injected status, the status configured for this
    // command code, then the handler. With one of the first three the handler does not run, so the
    // adapter state stays as it was.
    auto cfg = a.status.find(code);
    if (f.busy) {
        mc.setStatus(kStatusBusy);
    } else if (f.status) {
        mc.setStatus(*f.status);
        if (f.rspInfo) put32(mc.rep + kUpdRspInfo, *f.rspInfo);
    } else if (cfg != a.status.end()) {
        mc.setStatus(cfg->second);
    } else if (MboxHandler h = mboxHandler(code)) {
        // Success is set first so that the handler can replace it with its own status.
        mc.setStatus(0);
        h(mc);
    } else {
        mc.setStatus(0);
    }
    mc.rep[kMbWord0] &= static_cast<uint8_t>(~1u);  // the host owns the block again
    // Saves without taking the lock itself; the caller must hold the BoardLock, as mailbox does.
    if (mc.dirty) sim::saveAdapterState(mc.state, a.name, mc.st());
}

// One SLI_CONFIG command gathered or handed out over several requests. lens and bufs share their
// index, block holds the request until execution and the reply afterwards, and next is the
// sequence number that must come next.
struct Exchange {
    bool write = false, embedded = false;
    int subsystem = -1, opcode = -1;
    std::vector<uint32_t> lens;
    std::vector<uint8_t> block;
    std::vector<std::vector<uint8_t>> bufs;
    uint32_t next = 1;
};

// Guards the map of exchanges. sliConfigExchange holds it while executeSliConfig takes the board
// lock, so the order is this mutex first, then the board.
std::mutex gExMutex;
[[maybe_unused]] const bool kExMutexForkSafe = forkSafe(gExMutex);
// Keyed by host and tag, so equal tags on two hosts do not meet. The map lives in process memory:
// every request of an exchange has to come through the same process.
std::map<std::pair<int, uint32_t>, Exchange>& exchanges() {
    static std::map<std::pair<int, uint32_t>, Exchange> m;
    return m;
}

// Carries out the gathered SLI_CONFIG command; the reply block replaces ex.block.
void executeSliConfig(Request& r, Exchange& ex, const sim::Adapter& a) {
    const Context& c = ctx();
    Fault f = matchFault(c.state, "mbox", "SLI_CONFIG", 155, r.host);
    if (f.any) r.note("fault=\"" + f.text + "\"");
    if (f.crash) {
        journal(r);
        ::kill(::getpid(), SIGKILL);
    }
    // The reply begins as a copy of the request block, so fields that the handler leaves alone go
    // back as they were sent.
    std::vector<uint8_t> rep(ex.block);
    sim::BoardLock lock(c.state, a.name);
    MboxCommand mc{c.state, c.server, a, r.host, ex.block.data(), ex.block.size(), rep.data(), rep.size(), 5, 0, 0};
    auto cfg = a.status.find(155);
    if (f.busy) mc.setStatus(kStatusBusy);
    else if (f.status) mc.setStatus(*f.status);
    else if (cfg != a.status.end()) mc.setStatus(cfg->second);
    else {
        mc.setStatus(0);
        // For a read, the buffers after the first are cleared before the handler fills them. The
        // first is kept because it carries the data sent with the block.
        if (!ex.write)
            for (size_t i = 0; i < ex.bufs.size(); ++i)
                if (i > 0) std::fill(ex.bufs[i].begin(), ex.bufs[i].end(), 0);
        // A subsystem and opcode without a handler succeed with status 0 and the buffers as
        // prepared above.
        if (SliConfigHandler h = sliConfigHandler(ex.subsystem, ex.opcode)) {
            SliConfigCommand s{mc, ex.embedded, ex.subsystem, ex.opcode, ex.bufs};
            h(s);
        }
    }
    mc.rep[kMbWord0] &= static_cast<uint8_t>(~1u);
    if (mc.dirty) sim::saveAdapterState(c.state, a.name, mc.st());
    ex.block = rep;
    r.note("cmd=SLI_CONFIG code=155 emb=" + std::to_string(ex.embedded ? 1 : 0) + " subsystem=" + std::to_string(ex.subsystem) +
           " opcode=" + hexNum(static_cast<uint32_t>(ex.opcode)) + " bufs=" + std::to_string(ex.lens.size()) +
           (ex.write ? " dir=write" : " dir=read") + (mc.journal.empty() ? "" : " " + mc.journal) +
           " status=" + hexNum(mc.status()));
    // The caller later takes the minimum of rcvLen and the real length, so a shortened value set
    // here survives.
    if (f.shortLen) r.rcvLen = std::min(r.rcvLen, *f.shortLen);
    if (f.result) r.result = *f.result;
}

void sliConfigExchange(Request& r, const sim::Adapter& a, const uint8_t* dout, uint32_t doutLen, uint32_t tag, uint32_t seq) {
    std::lock_guard<std::mutex> g(gExMutex);
    auto key = std::make_pair(r.host, tag);
    auto& all = exchanges();
    // Sequence 1 opens an exchange; an unfinished one under the same host and tag is replaced or
    // erased once this request passes its checks.
    if (seq == 1) {
        if (doutLen < kMbSize || dout[kMbCommand] != 155) {
            r.result = -EINVAL;
            r.note("error=\"multi-buffer exchange without an SLI_CONFIG block\"");
            return;
        }
        Exchange ex;
        ex.block.assign(dout, dout + kMbSize);
        ex.embedded = dout[kSliWord1] & 1;
        uint32_t count;
        if (ex.embedded) {
            count = get32(dout + kSliHbdCount);
            // A count above the limit becomes 9 while at most 8 lengths are read, so the size
            // comparison below rejects it: a count of 200 gives 9 against 8.
            if (count > kSliHbdMax) count = kSliHbdMax + 1;
            for (uint32_t i = 0; i < count && i < kSliHbdMax; ++i) ex.lens.push_back(get32(dout + kSliHbdBase + kSliMseSize * i) & kSliBufLenMask);
            ex.subsystem = dout[kSliEmbSubsystem];
            ex.opcode = dout[kSliEmbOpcode];
            // Marks the commands whose buffers travel from the host. They run only when the last
            // buffer has arrived; anything else is treated as a read.
            ex.write = ex.subsystem == 1 && ex.opcode == 0xAC;
        } else {
            // The shift binds tighter than the mask, so this takes bits 3 to 7: a word of 0x18
            // gives 3 descriptors.
            count = get32(dout + kSliWord1) >> 3 & 0x1F;
            if (count > kSliMseMax) count = kSliMseMax + 1;
            for (uint32_t i = 0; i < count && i < kSliMseMax; ++i) ex.lens.push_back(get32(dout + kSliMseBase + kSliMseSize * i + 8) & kSliBufLenMask);
            // In the non-embedded form the opcode and subsystem are the first two bytes of the
            // first buffer, at 256 and 257. If they were not sent, -1 stands in.
            ex.subsystem = doutLen > kMbSize + 1 ? dout[kMbSize + 1] : -1;
            ex.opcode = doutLen > kMbSize ? dout[kMbSize] : -1;
            ex.write = ex.subsystem == 12 && ex.opcode == 9;
        }
        r.note("tag=" + std::to_string(tag) + " seq=1");
        // The first buffer travels behind the block in this same request. The largest one just
        // fits: 256 + 3840 = 4096 bytes.
        if (ex.lens.empty() || ex.lens.size() != count ||
            std::any_of(ex.lens.begin(), ex.lens.end(), [](uint32_t l) { return l > kSliBufMax; }) ||
            kMbSize + ex.lens[0] > doutLen) {
            r.result = -EINVAL;
            r.note("error=\"bad buffer descriptors\"");
            return;
        }
        ex.bufs.resize(ex.lens.size());
        for (size_t i = 0; i < ex.lens.size(); ++i) ex.bufs[i].assign(ex.lens[i], 0);
        memcpy(ex.bufs[0].data(), dout + kMbSize, ex.lens[0]);
        bool last = ex.lens.size() == 1;
        // A read runs at once and later sequences only fetch its buffers. A write waits for the
        // last buffer, unless there is only one.
        if (!ex.write || last) executeSliConfig(r, ex, a);
        // The answer starts as an echo of the data sent, then the block and the first buffer are
        // laid over it.
        r.din.assign(dout, dout + doutLen);
        memcpy(r.din.data(), ex.block.data(), kMbSize);
        memcpy(r.din.data() + kMbSize, ex.bufs[0].data(), ex.lens[0]);
        r.rcvLen = std::min<uint32_t>(r.rcvLen, kMbSize + ex.lens[0]);
        if (!last) {
            ex.next = 2;
            all[key] = std::move(ex);
        } else {
            all.erase(key);
        }
        return;
    }
    r.note("tag=" + std::to_string(tag) + " seq=" + std::to_string(seq));
    auto it = all.find(key);
    // A sequence out of order is refused but the exchange stays, so the expected one can still
    // follow.
    if (it == all.end() || it->second.next != seq) {
        r.result = -EINVAL;
        r.note("error=\"no exchange waits for this sequence\"");
        return;
    }
    Exchange& ex = it->second;
    // The index is in range because next starts at 2 and the exchange is erased with its last
    // buffer.
    uint32_t len = ex.lens[seq - 1];
    if (len > doutLen) {
        r.result = -EINVAL;
        r.note("error=\"buffer longer than the data sent\"");
        // Unlike a wrong sequence number, a buffer that is too short ends the exchange; the host
        // has to begin again with sequence 1.
        all.erase(it);
        return;
    }
    r.din.assign(dout, dout + doutLen);
    bool last = seq == ex.lens.size();
    if (ex.write) {
        memcpy(ex.bufs[seq - 1].data(), dout, len);
        if (last) {
            executeSliConfig(r, ex, a);
            memcpy(r.din.data(), ex.block.data(), std::min<size_t>(kMbSize, r.din.size()));
        }
        // The last write also returns the block, so at least 256 bytes count: a final buffer of
        // 100 bytes reports 256, an earlier one its own length.
        r.rcvLen = std::min<uint32_t>(r.rcvLen, std::max<uint32_t>(len, last ? kMbSize : 0));
    } else {
        memcpy(r.din.data(), ex.bufs[seq - 1].data(), len);
        r.rcvLen = std::min<uint32_t>(r.rcvLen, len);
    }
    if (last) all.erase(it);
    else ex.next = seq + 1;
}

// Sets failed only for an injected errno, which must end the ioctl with -1. Other errors go into
// r.result and are delivered in the reply.
void mailbox(Request& r, bool& failed) {
    const Context& c = ctx();
    if (r.req.size() < kMboxReqSize) {
        r.result = -EINVAL;
        r.note("error=\"mailbox request shorter than 44 bytes\"");
        return;
    }
    const uint8_t* q = r.req.data();
    const uint32_t mbOffset = get32(q + kMboxReqMbOffset), inExt = get32(q + kMboxReqInExtWLen),
                   outExt = get32(q + kMboxReqOutExtWLen), tag = get32(q + kMboxReqTag), seq = get32(q + kMboxReqSeq);
    const uint32_t doutLen = std::min<uint32_t>(r.h.dout_xfer_len, kMboxBufferSize);
    const uint32_t dinLen = std::min<uint32_t>(r.h.din_xfer_len, kMboxBufferSize);
    r.note("req=mbox mbOffset=" + std::to_string(mbOffset) + " inExt=" + std::to_string(inExt) + " outExt=" + std::to_string(outExt));
    const sim::Adapter* a = c.server.adapterOfHost(r.host);
    if (!r.h.dout_xferp || !r.h.din_xferp || doutLen < kMbSize || dinLen < kMbSize) {
        r.result = -EINVAL;
        r.note("error=\"mailbox request without its 4096-byte buffers\"");
        return;
    }
    const uint8_t* dout = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(r.h.dout_xferp));
    // Starts at the full data-in length; the later steps only lower it.
    r.rcvLen = dinLen;
    if (!a) {
        r.result = -ENODEV;
        return;
    }
    // A nonzero tag marks one request of a multi-buffer exchange. Tag 0 is a complete command by
    // itself and must have sequence 0.
    if (tag != 0) {
        sliConfigExchange(r, *a, dout, doutLen, tag, seq);
        return;
    }
    if (seq != 0 || kMbSize + inExt * 4 > doutLen || kMbSize + outExt * 4 > dinLen) {
        r.result = -EINVAL;
        r.note("error=\"extension lengths or sequence do not fit the request\"");
        return;
    }
    const int code = dout[kMbCommand];
    r.note("cmd=" + sim::mboxCommandName(code) + " code=" + std::to_string(code));
    Fault f = matchFault(c.state, "mbox", sim::mboxCommandName(code), code, r.host);
    if (injectedFailure(r, f)) {
        failed = true;
        return;
    }
    // Only the 256-byte block is taken from the request; everything behind it starts as zeros
    // until the handler writes there.
    std::vector<uint8_t> rep(dinLen, 0);
    memcpy(rep.data(), dout, kMbSize);
    {
        // The lock spans the handler and the save inside runCommand, so the state cannot change
        // between them through another holder.
        sim::BoardLock lock(c.state, a->name);
        MboxCommand mc{c.state, c.server, *a, r.host, dout, doutLen, rep.data(), rep.size(), mbOffset, inExt, outExt};
        runCommand(mc, f, code, *a);
        // Applied after the handler so that the injected word overrides its output.
        if (f.word) put32(rep.data() + f.word->first, f.word->second);
        if (f.corrupt && rep.size() > kMbSize) rep[kMbSize] = static_cast<uint8_t>(~rep[kMbSize]);
        if (!mc.journal.empty()) r.note(mc.journal);
        r.note("status=" + hexNum(mc.status()));
    }
    r.din = std::move(rep);
    if (f.shortLen) r.rcvLen = std::min(r.rcvLen, *f.shortLen);
    if (f.result) r.result = *f.result;
}

}  // namespace

int sgIo(const std::string& node, void* hdrArg) {
    const Context& c = ctx();
    Request r;
    r.node = node;
    if (!hdrArg) {
        errno = EFAULT;
        return -1;
    }
    memcpy(&r.h, hdrArg, sizeof r.h);
    // At least 4 bytes are needed to read the message code. Requests are limited to 4096 bytes and
    // data to 16 MiB each way, and scattered buffers are refused.
    if (r.h.guard != 'Q' || r.h.protocol != 0 || r.h.subprotocol != 2 || !r.h.request || r.h.request_len < 4 ||
        r.h.request_len > 4096 || r.h.dout_xfer_len > (1u << 24) || r.h.din_xfer_len > (1u << 24) ||
        r.h.dout_iovec_count || r.h.din_iovec_count) {
        r.note("req=invalid errno=EINVAL");
        journal(r);
        errno = EINVAL;
        return -1;
    }
    const uint8_t* req = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(r.h.request));
    r.req.assign(req, req + r.h.request_len);
    int h = 0, t = 0, n = 0;
    // "fc_host3" gives host 3; "rport-3:0-5" gives host 3 and remote port number 5. Other names
    // leave the host at -1 and end in ENXIO.
    if (sscanf(node.c_str(), "fc_host%d", &h) == 1) {
        r.host = h;
    } else if (sscanf(node.c_str(), "rport-%d:%d-%d", &h, &t, &n) == 3) {
        r.host = h;
        r.rport = true;
    }
    const std::vector<int> hosts = c.server.hosts();
    if (r.host < 0 || std::find(hosts.begin(), hosts.end(), r.host) == hosts.end()) {
        errno = ENXIO;
        return -1;
    }
    const uint32_t msgcode = get32(r.req.data() + kReqMsgcode);
    bool failed = false;
    // Vendor requests belong to host nodes and ELS or CT requests to remote-port nodes; a message
    // code on the wrong kind of node gets -EINVAL.
    if (msgcode == kMsgHostVendor && !r.rport) {
        if (r.req.size() < kVendorHeaderSize) {
            r.result = -EINVAL;
            r.note("req=vendor error=\"request shorter than the vendor header\"");
        } else if (get64(r.req.data() + kReqVendorId) != kVendorId) {
            r.result = -ESRCH;  // the transport refuses a vendor id that is not the driver's
            r.note("req=vendor vendor_id=" + hexNum(get64(r.req.data() + kReqVendorId)));
        } else {
            const uint32_t cmd = get32(r.req.data() + kReqVendorCmd);
            if (cmd == kCmdMbox) {
                mailbox(r, failed);
            } else {
                r.note("req=vendor cmd=" + std::to_string(cmd));
                Fault f = matchFault(c.state, "vendor", std::to_string(cmd), static_cast<int>(cmd), r.host);
                // The journal line is already written and errno set at this point, so it returns
                // directly.
                if (injectedFailure(r, f)) return -1;
                if (cmd == kCmdGetMgmtRev) {
                    getMgmtRev(r);
                } else if (cmd == kCmdSendMgmtResp) {
                    sendMgmtResponse(r);
                } else if (cmd == kCmdSetCtEvent || cmd == kCmdGetCtEvent) {
                    const uint32_t dinLen = r.h.din_xferp ? r.h.din_xfer_len : 0;
                    CtEventReply ct = cmd == kCmdSetCtEvent ? setCtEvent(r.host, r.req, r.h.timeout)
                                                            : getCtEvent(r.host, r.req, dinLen);
                    r.result = ct.result;
                    r.rcvLen = ct.rcvLen;
                    put32(r.vendorReply, ct.vendor[0]);
                    put32(r.vendorReply + 4, ct.vendor[1]);
                    r.din = std::move(ct.din);
                    r.journal += ct.journal;
                } else if (isSettingsCommand(cmd)) {
                    settings(r, cmd);
                } else if (isDiagCommand(cmd) && !f.result) {
                    diag(r, cmd);  // a failed one is not carried out
                } else if (cmd == 0 || cmd == 11 || cmd > 15) {
                    r.result = -EINVAL;
                }
                // the other vendor commands come with the features that use them: they succeed
                if (f.result) r.result = *f.result;
                // Comes after the command and can only shorten: a fault asking for more than was
                // received changes nothing.
                if (f.shortLen) r.rcvLen = std::min(r.rcvLen, *f.shortLen);
                if (f.corrupt && !r.din.empty()) r.din[0] = static_cast<uint8_t>(~r.din[0]);
            }
        }
    } else if ((msgcode == kMsgRportEls || msgcode == kMsgRportCt) && r.rport) {
        RportExchange x;
        x.host = r.host;
        x.number = n;
        x.msgcode = msgcode;
        x.req = r.req.data();
        x.reqLen = r.req.size();
        x.dout = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(r.h.dout_xferp));
        x.doutLen = x.dout ? r.h.dout_xfer_len : 0;
        x.dinLen = r.h.din_xferp ? r.h.din_xfer_len : 0;
        rportPassThru(x);
        r.journal += x.journal;
        // The fault is known only after the pass-through call, and its notes are added first so
        // that an injected failure is journaled with them.
        if (injectedFailure(r, x.fault)) return -1;
        r.result = x.result;
        r.rcvLen = x.rcvLen;
        memcpy(r.vendorReply, x.replyData, sizeof r.vendorReply);
        r.din = std::move(x.din);
    } else {
        r.result = -EINVAL;
        r.note("req=unknown msgcode=" + hexNum(msgcode));
    }
    if (failed) return -1;
    // Reached for refused commands too: their negative result is journaled and copied out, and the
    // ioctl returns 0.
    journal(r);
    finish(r, hdrArg);
    return 0;
}

}  // namespace simdrv
