// Port settings of the simulated driver: FCP priority rules, the LUN priority (Velora) selection
// protocol and the authentication settings, kept per host in the adapter state:
//   fcp_pri.<host>        the rule list, 36 bytes a rule (hex)
//   velora.<host>.luns    enabled LUNs "VPT:TGT:LUN:PRIORITY" (hex) separated by ','
//   velora.<host>.sel     the selection "VPT:TGT" (0: every one), velora.<host>.cursor the next match,
//                         velora.<host>.current the LUN read last, whose status, priority, initiator
//                         and target the attributes show
//   velora.<host>.state, velora.<host>.priority   the values written for the next LUN write
//   auth.<host>.cfg       the authentication settings, 48 bytes an entry (hex)
//   auth.<host>.pw.<LOCAL><REMOTE>  "LTYPE:LLEN:RTYPE:RLEN" of a pair's passwords: types and lengths,
//                         never the passwords themselves
// The request layouts are decoded here by their own offsets, not the library's headers.
#include "settings.h"

#include "context.h"
#include "ini.h"
#include "wire.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace simdrv {

using namespace sim::wire;

namespace {

// ---- wire layouts ----

constexpr uint32_t kCmdGetFcpPri = 12;
constexpr uint32_t kCmdSetFcpPri = 13;
constexpr uint32_t kCmdAuthCfg = 15;
constexpr size_t kFcpPriCount = 16;       // rule count (set) or capacity (get)
constexpr size_t kFcpRuleSize = 36;       // src 0, tgt 8, first LUN 16, last LUN 24, priority 32
constexpr uint32_t kFcpMaxRules = 1000;
constexpr size_t kAuthCfgOp = 16;
constexpr size_t kAuthCfgWwpn = 20;       // 8 bytes, transmission order
constexpr size_t kAuthCfgParam = 28;
// The last field read, the parameter at 28, ends here.
constexpr size_t kAuthCfgReqMin = 32;
constexpr size_t kCfgListHead = 12;       // version 0, entry_cnt 4, reserved 8
constexpr size_t kCfgEntrySize = 48;      // local 0, remote 8 ... status 40
constexpr size_t kCfgEntryStatus = 40;
// The two names take 16 bytes and the two password blocks 132 each: 16 + 264 = 280.
constexpr size_t kPasswdV2Size = 280;     // local 0, remote 8, local password 16, remote password 148
constexpr size_t kPasswdInfoSize = 132;   // length 0, type 2, bytes 4
constexpr const char* kAuthObject = "/driver/auth.cfg";

// Keeps the byte order and writes lower-case digits, so equal bytes give equal text. authConfig
// relies on this when it compares port names and builds state keys.
std::string hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// The reverse of hex(). Empty text gives no bytes and an odd last digit is dropped. The text must
// hold only hex digits, because stoul throws on a pair it cannot convert.
std::vector<uint8_t> unhex(const std::string& s) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
    return out;
}

std::string num(uint64_t v) {
    char b[24];
    snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

// Accepts 1 to 16 hex digits with an optional 0x, so the value fits 64 bits. Signs and inner
// spaces are refused, and v is left alone on failure.
bool parseHex(const std::string& text, uint64_t& v) {
    std::string t = sim::trim(text);
    if (t.rfind("0x", 0) == 0 || t.rfind("0X", 0) == 0) t = t.substr(2);
    if (t.empty() || t.size() > 16 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    v = std::stoull(t, nullptr, 16);
    return true;
}

// The ten-digit limit keeps stoull from overflowing. v is set even when it exceeds max, so callers
// must go by the return value.
bool parseDec(const std::string& text, uint64_t max, uint64_t& v) {
    const std::string t = sim::trim(text);
    if (t.empty() || t.size() > 10 || t.find_first_not_of("0123456789") != std::string::npos) return false;
    v = std::stoull(t);
    return v <= max;
}

// The attribute name without "tfcd_" or "zorvfcoe_".
std::string bare(const std::string& attr) {
    for (const char* p : {"tfcd_", "zorvfcoe_"})
        if (attr.rfind(p, 0) == 0) return attr.substr(strlen(p));
    // Returning the name unchanged is how the two attribute tests below recognise a name without a
    // driver prefix.
    return attr;
}

std::string hostAttr(int host, const std::string& attr) {
    return "/sys/class/scsi_host/host" + std::to_string(host) + "/" + attr;
}

// The prefixed name the host shows for a bare attribute name.
std::string prefixed(int host, const std::string& name) {
    const sim::Function* f = ctx().server.functionOfHost(host);
    // A host is either a physical function or a virtual port, which takes the driver of its
    // parent. When neither is found, the server's FC driver names the attribute.
    const sim::Vport* v = f ? nullptr : ctx().server.vportOfHost(host);
    if (!f && v) f = ctx().server.function(v->parent);
    return (f ? f->driver : ctx().server.fcDriver) + "_" + name;
}

void setFile(int host, const std::string& attr, const std::string& text) {
    // Without O_CREAT only an existing attribute file is rewritten; when the open fails, the
    // update is silently skipped.
    int fd = real::open(hostAttr(host, attr).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
    if (fd < 0) return;
    ssize_t n = real::write(fd, text.data(), text.size());
    (void)n;
    real::close(fd);
}

// ---- Velora ----

struct KrdLun {
    // The first three fields together identify an entry; priority is the value stored for it.
    uint64_t vpt = 0, tgt = 0, lun = 0, priority = 0;
};

std::string key(int host, const char* what) { return std::string("velora.") + std::to_string(host) + "." + what; }

// Entries keep their stored order, which the read cursor depends on. An item without four hex
// fields is left out.
std::vector<KrdLun> loadLuns(const sim::AdapterState& st, int host) {
    std::vector<KrdLun> out;
    for (const std::string& item : sim::splitWords([&] {
             std::string t = st.get(key(host, "luns"));
             std::replace(t.begin(), t.end(), ',', ' ');
             return t;
         }())) {
        KrdLun l;
        unsigned long long a, b, c, d;
        if (sscanf(item.c_str(), "%llx:%llx:%llx:%llx", &a, &b, &c, &d) == 4) {
            l.vpt = a, l.tgt = b, l.lun = c, l.priority = d;
            out.push_back(l);
        }
    }
    return out;
}

void saveLuns(sim::AdapterState& st, int host, const std::vector<KrdLun>& luns) {
    std::string t;
    for (const KrdLun& l : luns) {
        char b[80];
        // Four 16-digit numbers, three colons and the terminator need 68 bytes at most.
        snprintf(b, sizeof b, "%llx:%llx:%llx:%llx", static_cast<unsigned long long>(l.vpt),
                 static_cast<unsigned long long>(l.tgt), static_cast<unsigned long long>(l.lun),
                 static_cast<unsigned long long>(l.priority));
        if (!t.empty()) t += ",";
        t += b;
    }
    st.set(key(host, "luns"), t);
}

void selection(const sim::AdapterState& st, int host, uint64_t& vpt, uint64_t& tgt) {
    unsigned long long a = 0, b = 0;
    // A partial match may have filled a alone, so both are reset. A missing or damaged selection
    // thus reads as 0:0, which matches every LUN on reads but is refused for LUN writes.
    if (sscanf(st.get(key(host, "sel")).c_str(), "%llx:%llx", &a, &b) != 2) a = b = 0;
    vpt = a;
    tgt = b;
}

void setSelection(sim::AdapterState& st, int host, uint64_t vpt, uint64_t tgt) {
    char b[48];
    snprintf(b, sizeof b, "%llx:%llx", static_cast<unsigned long long>(vpt), static_cast<unsigned long long>(tgt));
    st.set(key(host, "sel"), b);
    // The cursor and the last LUN belong to the old selection's matches. With "current" empty,
    // attributeRead leaves the attribute files as they are, so they show the values just written.
    st.setNum(key(host, "cursor"), 0);
    st.set(key(host, "current"), "");
}

// Changes st in memory only, so the caller has to save it. Each accepted value is also echoed into
// its attribute file; a refused one returns EINVAL before anything is changed.
int veloraWrite(sim::AdapterState& st, int host, const std::string& name, const std::string& value, std::string& note) {
    uint64_t v = 0;
    uint64_t vpt = 0, tgt = 0;
    selection(st, host, vpt, tgt);
    if (name == "velora_vpt" || name == "velora_tgt") {
        if (!parseHex(value, v)) return EINVAL;
        // One write replaces one half of the pair, and the other half is kept from the stored
        // selection.
        if (name == "velora_vpt") vpt = v;
        else tgt = v;
        setSelection(st, host, vpt, tgt);
        setFile(host, prefixed(host, name), num(v) + "\n");
        return 0;
    }
    if (name == "velora_lun_state") {
        if (!parseDec(value, 1, v)) return EINVAL;
        st.setNum(key(host, "state"), v);
        setFile(host, prefixed(host, name), std::to_string(v) + "\n");
        return 0;
    }
    if (name == "velora_priority") {
        if (!parseDec(value, 255, v)) return EINVAL;
        st.setNum(key(host, "priority"), v);
        setFile(host, prefixed(host, name), std::to_string(v) + "\n");
        return 0;
    }
    // velora_lun: the state and priority written before apply to this LUN of the selected pair.
    if (!parseHex(value, v) || vpt == 0 || tgt == 0) return EINVAL;
    // With pair 0x10 and 0x20 selected, state 1 and priority 7, writing LUN 5 stores "10:20:5:7".
    // Writing it again after state 0 removes that entry.
    std::vector<KrdLun> luns = loadLuns(st, host);
    auto it = std::find_if(luns.begin(), luns.end(), [&](const KrdLun& l) { return l.vpt == vpt && l.tgt == tgt && l.lun == v; });
    const uint64_t state = st.getNum(key(host, "state")), priority = st.getNum(key(host, "priority"));
    if (state == 1) {
        // A LUN already enabled gets its new priority in place, so the list holds no second entry
        // for it and its order stays.
        if (it == luns.end()) luns.push_back(KrdLun{vpt, tgt, v, priority});
        else it->priority = priority;
        note += " applied=enable priority=" + std::to_string(priority);
    } else {
        if (it != luns.end()) luns.erase(it);
        note += " applied=disable";
    }
    saveLuns(st, host, luns);
    // Adding or removing an entry can shift the matches, so reading starts again from the first.
    st.setNum(key(host, "cursor"), 0);
    setFile(host, prefixed(host, name), num(v) + "\n");
    return 0;
}

// ---- FCP priority and authentication commands ----

void fcpPriority(uint32_t cmd, VendorData& v) {
    sim::AdapterState st;
    const sim::Adapter* a = ctx().server.adapterOfHost(v.host);
    // The request must reach past the 4-byte count, which makes 20 bytes the minimum.
    if (!a || v.req->size() < kFcpPriCount + 4) {
        v.result = -EINVAL;
        return;
    }
    const uint32_t n = get32(v.req->data() + kFcpPriCount);
    // Four leading bytes and the rules: a count of 2 needs 4 + 72 = 76.
    const size_t len = 4 + kFcpRuleSize * n;
    const std::string k = "fcp_pri." + std::to_string(v.host);
    if (n > kFcpMaxRules) {
        v.result = -EINVAL;
        v.notes = "rules=" + std::to_string(n) + " error=\"more than 1000 rules\"";
        return;
    }
    // Taken before the load and kept until return, so that a change to the state is not based on a
    // copy another lock holder has since replaced.
    sim::BoardLock lock(ctx().state, a->name);
    sim::loadAdapterState(ctx().state, a->name, st);
    if (cmd == kCmdSetFcpPri) {
        if (!v.dout || v.doutLen < len) {
            v.result = -EINVAL;
            v.notes = "error=\"rule list shorter than its count\"";
            return;
        }
        // The rules are stored as raw bytes without the four in front. A count of 0 stores an
        // empty list, which clears the rules.
        st.set(k, hex(v.dout + 4, kFcpRuleSize * n));
        sim::saveAdapterState(ctx().state, a->name, st);
        v.notes = "rules=" + std::to_string(n);
        for (uint32_t i = 0; i < n; ++i) v.notes += (i ? "," : " priorities=") + std::to_string(v.dout[4 + kFcpRuleSize * i + 32]);
        return;
    }
    // The buffer must hold the whole capacity asked for, even if fewer rules are stored.
    if (v.dinLen < len) {
        v.result = -EINVAL;
        v.notes = "error=\"in buffer shorter than the capacity\"";
        return;
    }
    const std::vector<uint8_t> rules = unhex(st.get(k));
    const uint32_t have = static_cast<uint32_t>(rules.size() / kFcpRuleSize);
    const uint32_t give = std::min(have, n);
    v.din.assign(len, 0);
    // The reply starts with the number of rules held, not the number returned. With 3 stored and a
    // capacity of 2, it says 3, carries 2 and rcvLen is 76. A capacity of 0 fetches just the
    // count.
    put32(v.din.data(), have);
    std::copy_n(rules.begin(), kFcpRuleSize * give, v.din.begin() + 4);
    v.rcvLen = static_cast<uint32_t>(4 + kFcpRuleSize * give);
    v.notes = "capacity=" + std::to_string(n) + " rules=" + std::to_string(have);
}

std::string objectFile(const sim::Adapter& a) {
    std::string name = kAuthObject;
    // The object name contains slashes; in hex it becomes a single file name inside the objects
    // directory.
    return sim::adapterDir(ctx().state, a.name) + "/objects/" + hex(reinterpret_cast<const uint8_t*>(name.data()), name.size());
}

void authConfig(VendorData& v) {
    const sim::Adapter* a = ctx().server.adapterOfHost(v.host);
    if (!a || v.req->size() < kAuthCfgReqMin) {
        v.result = -EINVAL;
        return;
    }
    const uint8_t* q = v.req->data();
    const uint32_t op = get32(q + kAuthCfgOp), param = get32(q + kAuthCfgParam);
    // Kept in transmission order, so it can be compared directly with the first 8 bytes of a
    // stored entry.
    const std::string wwpn = hex(q + kAuthCfgWwpn, 8);
    v.notes = "op=" + std::to_string(op) + " param=" + std::to_string(param);
    // Request and reply share one layout, so only the part that both buffers cover is usable.
    const uint32_t len = std::min(v.doutLen, v.dinLen);
    if (!v.dout) {
        v.result = -EINVAL;
        return;
    }
    // The reply starts as a copy of the request, and each operation overwrites only the bytes it
    // answers.
    v.din.assign(v.dout, v.dout + v.doutLen);
    v.rcvLen = len;
    sim::BoardLock lock(ctx().state, a->name);
    sim::AdapterState st;
    sim::loadAdapterState(ctx().state, a->name, st);
    const std::string cfgKey = "auth." + std::to_string(v.host) + ".cfg";
    std::vector<uint8_t> cfg = unhex(st.get(cfgKey));
    // Finds the offset of an entry by its first 16 bytes, the local and remote names, or -1. It
    // searches cfg as it stands at the call, so a pair repeated within one request updates the
    // entry its first occurrence added.
    auto findEntry = [&](const uint8_t* pair) {
        for (size_t at = 0; at + kCfgEntrySize <= cfg.size(); at += kCfgEntrySize)
            if (std::memcmp(cfg.data() + at, pair, 16) == 0) return static_cast<long>(at);
        return -1L;
    };
    bool save = false;
    if (op == 1 || op == 2 || op == 3) {
        const uint32_t count = len >= kCfgListHead ? get32(v.dout + 4) : 0;
        // The product is taken in 64 bits so that a huge count cannot wrap past the check. Two
        // entries need 12 + 96 = 108 bytes.
        if (len < kCfgListHead || kCfgListHead + uint64_t{kCfgEntrySize} * count > len) {
            v.result = -EINVAL;
            v.notes += " error=\"entry list longer than the buffer\"";
            return;
        }
        v.notes += " entries=" + std::to_string(count);
        if (op == 1) {
            for (uint32_t i = 0; i < count; ++i) {
                std::vector<uint8_t> e(v.dout + kCfgListHead + kCfgEntrySize * i, v.dout + kCfgListHead + kCfgEntrySize * (i + 1));
                // The caller's status word is not stored; an entry written here starts from status
                // 0.
                put32(e.data() + kCfgEntryStatus, 0);
                const long at = findEntry(e.data());
                if (at >= 0) std::copy(e.begin(), e.end(), cfg.begin() + at);
                else cfg.insert(cfg.end(), e.begin(), e.end());
            }
            save = true;
        } else if (op == 3) {
            for (uint32_t i = 0; i < count; ++i) {
                // A pair that is not stored is passed over without an error.
                const long at = findEntry(v.dout + kCfgListHead + kCfgEntrySize * i);
                if (at >= 0) cfg.erase(cfg.begin() + at, cfg.begin() + at + kCfgEntrySize);
            }
            save = true;
        } else {
            // The entries of the local port asked for; the count is every one, the list what fits.
            uint32_t found = 0;
            for (size_t at = 0; at + kCfgEntrySize <= cfg.size(); at += kCfgEntrySize) {
                if (hex(cfg.data() + at, 8) != wwpn) continue;
                // count was checked against the buffer above, so the copies stay inside din. With
                // room for 1 and 3 matches, one entry is copied and the count says 3, telling the
                // caller what size to ask for.
                if (found < count) std::copy_n(cfg.begin() + at, kCfgEntrySize, v.din.begin() + kCfgListHead + kCfgEntrySize * found);
                ++found;
            }
            put32(v.din.data() + 4, found);
            v.notes += " wwpn=" + wwpn + " found=" + std::to_string(found);
        }
        if (save) st.set(cfgKey, hex(cfg.data(), cfg.size()));
    } else if (op == 4 || op == 5) {
        if (len < kPasswdV2Size) {
            v.result = -EINVAL;
            return;
        }
        // The key is the local name followed by the remote name, so the same two ports in the
        // other order form a separate record.
        const std::string pwKey = "auth." + std::to_string(v.host) + ".pw." + hex(v.dout, 16);
        const uint8_t* lp = v.dout + 16;
        const uint8_t* rp = v.dout + 16 + kPasswdInfoSize;
        if (op == 4) {
            char b[64];
            // The record puts type before length, while on the wire the length comes first, at 0,
            // and the type at 2.
            snprintf(b, sizeof b, "%u:%u:%u:%u", get16(lp + 2), get16(lp), get16(rp + 2), get16(rp));
            st.set(pwKey, b);
            save = true;
            v.notes += " local_type=" + std::to_string(get16(lp + 2)) + " local_len=" + std::to_string(get16(lp)) +
                       " remote_type=" + std::to_string(get16(rp + 2)) + " remote_len=" + std::to_string(get16(rp));
        } else {
            unsigned lt, ll, rt, rl;
            // Only a pair stored earlier by operation 4 can be queried.
            if (sscanf(st.get(pwKey).c_str(), "%u:%u:%u:%u", &lt, &ll, &rt, &rl) != 4) {
                v.result = -ENOENT;
                return;
            }
            // The types only: a driver hands no password back.
            std::fill(v.din.begin() + 16, v.din.begin() + kPasswdV2Size, 0);
            // The length words stay zero from the fill, although the record holds them.
            put16(v.din.data() + 16 + 2, static_cast<uint16_t>(lt));
            put16(v.din.data() + 16 + kPasswdInfoSize + 2, static_cast<uint16_t>(rt));
        }
    } else if (op == 6 || op == 7) {
        // The search for the terminator stops at len, so a name without one does not lead past the
        // buffer.
        const std::string name(reinterpret_cast<const char*>(v.dout), strnlen(reinterpret_cast<const char*>(v.dout), len));
        v.notes += " object=\"" + name + "\"";
        // The length must be exactly the name and its terminator, 16 + 1 = 17 bytes.
        if (name != kAuthObject || len != name.size() + 1) {
            v.result = -EINVAL;
            return;
        }
        // Operation 6 writes the current entry list to this file and operation 7 deletes the file.
        // Neither changes the list in the adapter state.
        const std::string path = objectFile(*a);
        if (op == 6) {
            ::mkdir((sim::adapterDir(ctx().state, a->name) + "/objects").c_str(), 0755);
            if (!sim::writeFileAtomic(path, hex(cfg.data(), cfg.size()) + "\n")) v.result = -EIO;
        } else if (::unlink(path.c_str()) != 0) {
            v.result = -ENOENT;
        }
    } else {
        v.result = -EINVAL;
    }
    // The refusals that return early do not reach this point, so they leave the stored state
    // unchanged.
    if (save) sim::saveAdapterState(ctx().state, a->name, st);
}

}  // namespace

bool isSettingsAttribute(const std::string& attr) {
    const std::string b = bare(attr);
    if (b == attr) return false;  // the settings attributes carry the driver prefix
    return b == "enable_fcp_priority" || b == "velora_vpt" || b == "velora_tgt" || b == "velora_lun" ||
           b == "velora_lun_state" || b == "velora_priority" || b == "authenticate";
}

// Names not handled here go to veloraWrite, which treats an unrecognised one as velora_lun. The
// caller must therefore have checked isSettingsAttribute first.
int settingsWrite(const sim::Adapter& a, sim::AdapterState& st, int host, const std::string& attr,
                  const std::string& value, std::string& note) {
    (void)a;
    const std::string b = bare(attr);
    if (b == "enable_fcp_priority") {
        uint64_t v = 0;
        if (!parseDec(value, 1, v)) return EINVAL;
        // This flag lives only in its attribute file; st is not touched.
        setFile(host, attr, std::to_string(v) + "\n");
        return 0;
    }
    if (b == "authenticate") {
        // Starts an authentication with a remote port of this host; it completes at once.
        uint64_t v = 0;
        if (!parseHex(value, v)) return EINVAL;
        // The target must be a remote port of this same host; one known on another host is refused
        // like an unknown name.
        const auto& rports = ctx().server.rports;
        if (std::none_of(rports.begin(), rports.end(), [&](const sim::RemotePort& r) { return r.host == host && r.wwpn == v; }))
            return EINVAL;
        setFile(host, "auth_state", "Authenticated\n");
        st.setNum("auth." + std::to_string(host) + ".started", st.getNum("auth." + std::to_string(host) + ".started") + 1);
        note += " target=" + num(v);
        return 0;
    }
    return veloraWrite(st, host, b, value, note);
}

// velora_lun_state is not included, so its file simply keeps the value last written.
bool isReadActiveAttribute(const std::string& attr) {
    const std::string b = bare(attr);
    return b != attr && (b == "velora_lun" || b == "velora_lun_status" || b == "velora_priority" || b == "velora_vpt" ||
                         b == "velora_tgt");
}

void attributeRead(int host, const std::string& attr) {
    const Context& c = ctx();
    const sim::Adapter* a = c.server.adapterOfHost(host);
    if (!a) return;
    // Held from loading the cursor to saving it, so two readers cannot be given the same position.
    sim::BoardLock lock(c.state, a->name);
    sim::AdapterState st;
    sim::loadAdapterState(c.state, a->name, st);
    const std::string b = bare(attr);
    if (b != "velora_lun") {
        // The LUN read last: its status, priority, initiator and target (after a selection was
        // written, the selection).
        unsigned long long vpt, tgt, lun, priority;
        // With no LUN read since the last selection or the end of the list, the file is left as it
        // is.
        if (sscanf(st.get(key(host, "current")).c_str(), "%llx:%llx:%llx:%llx", &vpt, &tgt, &lun, &priority) != 4) return;
        // Only enabled LUNs are in the list, so the status of one that was read is 1.
        if (b == "velora_lun_status") setFile(host, attr, "1\n");
        else if (b == "velora_priority") setFile(host, attr, std::to_string(priority) + "\n");
        else setFile(host, attr, num(b == "velora_vpt" ? vpt : tgt) + "\n");
        return;
    }
    uint64_t vpt = 0, tgt = 0;
    selection(st, host, vpt, tgt);
    std::vector<KrdLun> match;
    for (const KrdLun& l : loadLuns(st, host))
        if ((vpt == 0 || l.vpt == vpt) && (tgt == 0 || l.tgt == tgt)) match.push_back(l);
    // The cursor counts within the matches, not the whole list. With LUNs 1 and 2 matching,
    // successive reads show 0x1, 0x2, 0xffffffffffffffff and then 0x1 again.
    const uint64_t cursor = st.getNum(key(host, "cursor"));
    if (cursor < match.size()) {
        const KrdLun& l = match[cursor];
        setFile(host, attr, num(l.lun) + "\n");
        char cur[80];
        snprintf(cur, sizeof cur, "%llx:%llx:%llx:%llx", static_cast<unsigned long long>(l.vpt),
                 static_cast<unsigned long long>(l.tgt), static_cast<unsigned long long>(l.lun),
                 static_cast<unsigned long long>(l.priority));
        // Saved as a copy, so the companion attributes go on describing this LUN even if its entry
        // is changed or removed afterwards.
        st.set(key(host, "current"), cur);
        st.setNum(key(host, "cursor"), cursor + 1);
    } else {
        // After the last LUN the list starts again.
        setFile(host, attr, "0xffffffffffffffff\n");
        st.set(key(host, "current"), "");
        st.setNum(key(host, "cursor"), 0);
    }
    sim::saveAdapterState(c.state, a->name, st);
}

bool isSettingsCommand(uint32_t cmd) { return cmd == kCmdGetFcpPri || cmd == kCmdSetFcpPri || cmd == kCmdAuthCfg; }

// Any command other than 15 goes to fcpPriority, which handles everything except 13 as a read.
// Callers need isSettingsCommand to filter first.
void settingsCommand(uint32_t cmd, VendorData& v) {
    if (cmd == kCmdAuthCfg) authConfig(v);
    else fcpPriority(cmd, v);
}

}  // namespace simdrv
