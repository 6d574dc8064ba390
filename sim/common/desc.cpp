// Parser and checks of the server description.
#include "desc.h"

#include "ini.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>
#include <sstream>

namespace sim {

namespace {

// Turns the text of a server description into a Server and answers look-ups on it. parseServer
// gives each section to the parser of its kind and checks references between sections only after
// the last one, so their order in the file is free. The parsers report through Ctx::fail, which
// keeps the message and returns false; that false travels up to parseServer, which copies the text
// into `err`. Look-ups scan the vectors and return pointers into them, which hold only while the
// vectors stay unchanged. The tables at the end translate command names to codes and back.
struct Ctx {
    std::string err;
    bool fail(const IniSection& s, const IniEntry* e, const std::string& msg) {
        err = "line " + std::to_string(e ? e->line : s.line) + ": [" + s.kind +
              (s.name.empty() ? "" : " " + s.name) + "] " + msg;
        return false;
    }
};

// `out` is written only when the value is a number no larger than `max`.
bool num(Ctx& c, const IniSection& s, const IniEntry& e, uint64_t max, uint64_t& out) {
    auto v = parseNumber(e.value);
    if (!v || *v > max) return c.fail(s, &e, e.key + ": bad number '" + e.value + "'");
    out = *v;
    return true;
}

template <typename T>
bool numT(Ctx& c, const IniSection& s, const IniEntry& e, T& out) {
    // The limit comes from the type of the target, so 70000 for a 16-bit field is refused instead
    // of being cut to its low bits.
    uint64_t v;
    if (!num(c, s, e, static_cast<uint64_t>(std::numeric_limits<T>::max()), v)) return false;
    out = static_cast<T>(v);
    return true;
}

// Parsed values are never negative, so a field that starts below zero and still is afterwards was
// not given; the `host < 0` tests further down rely on that.
bool intT(Ctx& c, const IniSection& s, const IniEntry& e, int& out, int max = 1 << 20) {
    uint64_t v;
    if (!num(c, s, e, static_cast<uint64_t>(max), v)) return false;
    out = static_cast<int>(v);
    return true;
}

bool wwn(Ctx& c, const IniSection& s, const IniEntry& e, uint64_t& out) {
    auto v = parseWwn(e.value);
    if (!v) return c.fail(s, &e, e.key + ": bad world wide name '" + e.value + "'");
    out = *v;
    return true;
}

// Spelling is exact and in lower case; `out` keeps its value when the word is none of the six.
bool yesNo(Ctx& c, const IniSection& s, const IniEntry& e, bool& out) {
    if (e.value == "yes" || e.value == "1" || e.value == "true") out = true;
    else if (e.value == "no" || e.value == "0" || e.value == "false") out = false;
    else return c.fail(s, &e, e.key + ": expected yes or no");
    return true;
}

bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// Keys common to physical FC hosts and virtual ports.
bool fcKey(Ctx& c, const IniSection& s, const IniEntry& e, FcHost& fc, bool& handled) {
    // Two results: false means a known key with a bad value, and the caller stops. True with
    // `handled` false means the key is not one of these, and the caller tries its own keys.
    handled = true;
    const std::string& k = e.key;
    if (k == "host") return intT(c, s, e, fc.host, 65535);
    if (k == "wwpn") return wwn(c, s, e, fc.wwpn);
    if (k == "wwnn") return wwn(c, s, e, fc.wwnn);
    if (k == "port_id") {
        uint64_t v;
        // A port id has 24 bits, hence the limit.
        if (!num(c, s, e, 0xFFFFFF, v)) return false;
        fc.portId = static_cast<uint32_t>(v);
        return true;
    }
    if (k == "port_state") { fc.portState = e.value; return true; }
    if (k == "speed") { fc.speed = e.value; return true; }
    if (k == "link_state") { fc.linkState = e.value; return true; }
    if (k == "board_mode") { fc.boardMode = e.value; return true; }
    if (k == "npiv") {
        if (e.value != "physical" && e.value != "virtual" && e.value != "none")
            return c.fail(s, &e, "npiv: expected physical, virtual or none");
        fc.npiv = e.value;
        return true;
    }
    // The size test refuses a prefix with no name behind it. A plain `scsi_host` without the dot
    // is a different key, which parseFunction takes.
    if (startsWith(k, "scsi_host.") && k.size() > 10) { fc.scsiAttrs[k.substr(10)] = e.value; return true; }
    if (startsWith(k, "fc_host.") && k.size() > 8) { fc.fcAttrs[k.substr(8)] = e.value; return true; }
    if (startsWith(k, "stat.") && k.size() > 5) {
        // The value is checked here but kept as text, so `none` and the number's own spelling
        // survive.
        if (e.value != "none" && !parseNumber(e.value)) return c.fail(s, &e, k + ": a number or none");
        fc.stats[k.substr(5)] = e.value;
        return true;
    }
    if (startsWith(k, "stat_data.") && k.size() > 10) {
        int n = 0;
        // The number stands in the key, not in the value. A made-up entry with the key's tail as
        // its value lets intT check it, and an error still names the right line: `stat_data.3`
        // gives n = 3.
        IniEntry idx{k.substr(10), k.substr(10), e.line};
        if (!intT(c, s, idx, n, 9999)) return false;
        fc.statData[n] = e.value;
        return true;
    }
    handled = false;
    return true;
}

// Plain keys leave their result in `ok`, tested once after the chain; keys with a message of their
// own return at once. Unknown keys are errors, so a misspelt one does not pass unnoticed.
bool parseAdapter(Ctx& c, const IniSection& s, Adapter& a) {
    a.name = s.name;
    for (const auto& e : s.entries) {
        const std::string& k = e.key;
        bool ok = true;
        if (k == "pci") a.pci = e.value;
        else if (k == "bridge") a.bridge = e.value;
        else if (k == "vendor") ok = numT(c, s, e, a.vendor);
        else if (k == "subsystem_vendor") ok = numT(c, s, e, a.subsystemVendor);
        else if (k == "subsystem") ok = numT(c, s, e, a.subsystem);
        else if (k == "revision") ok = numT(c, s, e, a.revision);
        else if (k == "model") a.model = e.value;
        else if (k == "description") a.description = e.value;
        else if (k == "serial") a.serial = e.value;
        else if (k == "controller") a.controller = e.value;
        else if (k == "hdw") a.hdw = e.value;
        else if (k == "sli") ok = intT(c, s, e, a.sli, 4);
        else if (k == "sli4_if_type") ok = intT(c, s, e, a.sli4IfType, 255);
        else if (k == "fw_version") a.fwVersion = e.value;
        else if (k == "boot_version") a.bootVersion = e.value;
        else if (startsWith(k, "read_rev.")) {
            // The tail of the key selects the field: three names take text of at most 16
            // characters, the others a 32-bit number.
            std::string f = k.substr(9);
            if (f == "op_fw_name" || f == "sli1_fw_name" || f == "sli2_fw_name") {
                if (e.value.size() > 16) return c.fail(s, &e, f + ": at most 16 characters");
                a.readRevText[f] = e.value;
            } else {
                // The fields land in a map that would take any name, so the permitted ones are
                // listed and checked here.
                static const std::set<std::string> known = {
                    "word0", "biu_rev", "sm_rev", "fw_rev", "endec_rev", "fcph_low", "fcph_high",
                    "feature_level_low", "feature_level_high", "post_kern_rev", "op_fw_rev",
                    "sli1_fw_rev", "sli2_fw_rev", "rsvd3"};
                if (!known.count(f)) return c.fail(s, &e, "unknown READ_REV field '" + f + "'");
                uint64_t v;
                if (!num(c, s, e, 0xFFFFFFFFu, v)) return false;
                a.readRev[f] = v;
            }
        } else if (startsWith(k, "region.")) {
            // The number comes from the key and has to fit 16 bits. The value decides the list:
            // the word for uninitialised goes to uninitRegions, hex bytes go to regions.
            auto r = parseNumber(k.substr(7));
            if (!r || *r > 0xFFFF) return c.fail(s, &e, "bad region number");
            if (e.value == "uninitialised" || e.value == "uninitialized") {
                a.uninitRegions.push_back(static_cast<int>(*r));
            } else {
                auto b = parseHexBytes(e.value);
                if (!b) return c.fail(s, &e, "region data must be hex bytes or 'uninitialised'");
                a.regions[static_cast<int>(*r)] = *b;
            }
        } else if (startsWith(k, "memory.")) {
            // Both halves of the entry are parsed before either is tested, so one message covers a
            // bad address and bad bytes.
            auto addr = parseNumber(k.substr(7));
            auto b = parseHexBytes(e.value);
            if (!addr || *addr > 0xFFFFFFFFu || !b) return c.fail(s, &e, "memory.<address> = hex bytes");
            a.memory[static_cast<uint32_t>(*addr)] = *b;
        } else if (startsWith(k, "nvlog.")) {
            auto n = parseNumber(k.substr(6));
            if (!n || *n > 9999) return c.fail(s, &e, "bad event log entry number");
            std::vector<uint32_t> words;
            std::istringstream in(e.value);
            std::string w;
            while (in >> w) {
                // Words are hex with or without the prefix: `10` is read as 0x10, that is 16.
                auto v = parseNumber(w.rfind("0x", 0) == 0 ? w : "0x" + w);
                if (!v || *v > 0xFFFFFFFFu) return c.fail(s, &e, "nvlog.<n> = hex 32-bit words");
                words.push_back(static_cast<uint32_t>(*v));
            }
            // An empty value never enters the loop and would leave an entry without words.
            if (words.empty()) return c.fail(s, &e, "nvlog.<n> = hex 32-bit words");
            a.nvlog[static_cast<int>(*n)] = words;
        } else if (k == "nvlog_size") {
            uint64_t v;
            if (!num(c, s, e, 0xFFFFFFFFu, v)) return false;
            a.nvlogSize = v;
        } else if (k == "bridge_chip") {
            if (!yesNo(c, s, e, a.bridgeChip)) return false;
        } else if (startsWith(k, "status.")) {
            // The command may be a name or a number: `status.READ_REV = 5` stores 5 under code 17.
            auto code = mboxCommandCode(k.substr(7));
            uint64_t v;
            if (!code) return c.fail(s, &e, "unknown mailbox command '" + k.substr(7) + "'");
            if (!num(c, s, e, 0xFFFF, v)) return false;
            a.status[*code] = static_cast<uint16_t>(v);
        } else if (startsWith(k, "flash.") || startsWith(k, "x.") || startsWith(k, "phy.") || startsWith(k, "flashchip.") ||
                   startsWith(k, "profile.") || startsWith(k, "dport.") || startsWith(k, "security.")) {
            // Kept under the full key as unparsed text, so a mistake in the value is not noticed
            // here.
            a.extra[k] = e.value;
        } else {
            return c.fail(s, &e, "unknown key '" + k + "'");
        }
        if (!ok) return false;
    }
    if (a.pci.empty()) return c.fail(s, nullptr, "pci = domain:bus:slot is required");
    unsigned d, b, sl;
    char tail;
    // The trailing %c catches leftover text: `0000:05:00` gives three conversions, `0000:05:00x`
    // gives four and is refused. The slot is limited to 31 because a PCI bus has 32 device
    // numbers.
    if (sscanf(a.pci.c_str(), "%4x:%2x:%2x%c", &d, &b, &sl, &tail) != 3 || sl > 31)
        return c.fail(s, nullptr, "pci must look like 0000:05:00");
    // Four conversions are wanted, the last being the function digit. `sl` takes both slot and
    // function, as only the count matters. An empty bridge fails as well.
    if (sscanf(a.bridge.c_str(), "%4x:%2x:%2x.%1x%c", &d, &b, &sl, &sl, &tail) != 4)
        return c.fail(s, nullptr, "bridge must look like 0000:00:03.0");
    return true;
}

// "fcf.N = valid=yes available=yes fabric=WWN switch=WWN mac=MAC fc_map=0efc00 vlans=1,100
// keep_alive=N priority=N max_receive=N next=N", every word optional.
bool parseFcf(Ctx& c, const IniSection& s, const IniEntry& e, Fcf& f) {
    // The index is what follows `fcf.`; 0xFFFF itself is refused.
    auto idx = parseNumber(e.key.substr(4));
    if (!idx || *idx >= 0xFFFF) return c.fail(s, &e, "fcf.<index>: index below 0xFFFF");
    f.index = static_cast<uint16_t>(*idx);
    std::istringstream words(e.value);  // blank-separated: a VLAN list holds commas
    for (std::string w; words >> w;) {
        // A word without `=` becomes a key with an empty value.
        const size_t eq = w.find('=');
        const std::string k = w.substr(0, eq), v = eq == std::string::npos ? "" : w.substr(eq + 1);
        // Tried on every word, but only the numeric keys look at it; for the others an empty
        // result is normal.
        auto n = parseNumber(v);
        bool ok = true;
        if (k == "valid" || k == "available") {
            ok = v == "yes" || v == "no";
            (k == "valid" ? f.valid : f.available) = v == "yes";
        } else if (k == "fabric" || k == "switch") {
            auto x = parseWwn(v);
            ok = x.has_value();
            if (ok) (k == "fabric" ? f.fabric : f.switchName) = *x;
        } else if (k == "mac" || k == "fc_map") {
            auto b = parseHexBytes(v);
            // The length has to be exact, six bytes for mac and three for fc_map.
            ok = b && b->size() == (k == "mac" ? 6u : 3u);
            uint64_t x = 0;
            // First byte highest: 0e fc 00 becomes 0x0efc00. After a bad length x stays 0, and the
            // check at the end of the loop reports the word.
            if (ok) for (uint8_t y : *b) x = x << 8 | y;
            if (k == "mac") f.mac = x;
            else f.fcMap = static_cast<uint32_t>(x);
        } else if (k == "vlans") {
            size_t p = 0;
            // For `1,100` the passes start at 0 and 2 and add 1 and 100; then p is 6, past the
            // size of 5, and the loop ends. An id has to be below 4096.
            while (ok && p <= v.size()) {
                size_t q = v.find(',', p);
                if (q == std::string::npos) q = v.size();
                auto id = parseNumber(v.substr(p, q - p));
                ok = id && *id < 4096;
                if (ok) f.vlans.push_back(static_cast<uint16_t>(*id));
                p = q + 1;
            }
        } else if ((k == "keep_alive" || k == "priority" || k == "max_receive") && n && *n <= 0xFFFFFFFFu) {
            (k == "keep_alive" ? f.keepAlive : k == "priority" ? f.priority : f.maxReceive) = static_cast<uint32_t>(*n);
        } else if (k == "next" && n && *n <= 0xFFFF) {
            f.next = static_cast<uint16_t>(*n);
        } else {
            // Reached by unknown words and also by numeric keys whose value is missing or too
            // large, as those conditions include the range.
            ok = false;
        }
        if (!ok) return c.fail(s, &e, "fcf: bad '" + w + "'");
    }
    return true;
}

// FC keys are collected in a local FcHost and adopted only once the personality is known, so
// `personality` may stand anywhere in the section.
bool parseFunction(Ctx& c, const IniSection& s, Function& f) {
    f.name = s.name;
    FcHost fc;
    bool anyFc = false;
    for (const auto& e : s.entries) {
        const std::string& k = e.key;
        bool ok = true, handled = false;
        if (!fcKey(c, s, e, fc, handled)) return false;
        // Remembers that an FC key was seen, so that it can be refused later on a nic or iscsi
        // function.
        if (handled) { anyFc = true; continue; }
        if (k == "adapter") f.adapter = e.value;
        else if (k == "function") ok = intT(c, s, e, f.function, 7);
        else if (k == "personality") f.personality = e.value;
        else if (k == "device") ok = numT(c, s, e, f.device);
        else if (k == "subsystem") { uint16_t v = 0; ok = numT(c, s, e, v); f.subsystem = v; }
        else if (k == "driver") f.driver = e.value;
        else if (k == "irq") ok = intT(c, s, e, f.irq, 4095);
        else if (k == "netdev") f.netdev = e.value;
        else if (k == "link") {
            if (e.value != "up" && e.value != "down") return c.fail(s, &e, "link must be up or down");
            f.link = e.value;
        } else if (k == "scsi_host") ok = intT(c, s, e, f.scsiHost, 65535);
        else if (k == "mac") {
            auto b = parseHexBytes(e.value);
            if (!b || b->size() != 6) return c.fail(s, &e, "mac must be six hex bytes");
            // Shifts the six bytes in one by one, first byte highest.
            for (uint8_t x : *b) f.mac = f.mac << 8 | x;
        } else if (startsWith(k, "region.")) {
            auto r = parseNumber(k.substr(7));
            if (!r || *r > 0xFFFF) return c.fail(s, &e, "bad region number");
            auto b = parseHexBytes(e.value);
            if (!b) return c.fail(s, &e, "region data must be hex bytes");
            f.regions[static_cast<int>(*r)] = *b;
        } else if (startsWith(k, "fcf.")) {
            Fcf fcf;
            if (!parseFcf(c, s, e, fcf)) return false;
            f.fcfs.push_back(fcf);
        } else return c.fail(s, &e, "unknown key '" + k + "'");
        if (!ok) return false;
    }
    if (f.adapter.empty()) return c.fail(s, nullptr, "adapter = <name> is required");
    static const std::set<std::string> pers = {"fc", "fcoe", "nic", "iscsi"};
    if (!pers.count(f.personality)) return c.fail(s, nullptr, "personality must be fc, fcoe, nic or iscsi");
    bool fcLike = f.personality == "fc" || f.personality == "fcoe";
    if (fcLike) {
        // Host 0 is valid; only a negative number means that the key was missing.
        if (fc.host < 0) return c.fail(s, nullptr, "an fc or fcoe function needs host = <SCSI host number>");
        f.fc = fc;
    } else if (anyFc) {
        return c.fail(s, nullptr, "FC host keys on a " + f.personality + " function");
    }
    // Sorting puts equal indexes next to each other, so comparing neighbours finds every repeat.
    std::sort(f.fcfs.begin(), f.fcfs.end(), [](const Fcf& x, const Fcf& y) { return x.index < y.index; });
    for (size_t i = 1; i < f.fcfs.size(); ++i)
        if (f.fcfs[i].index == f.fcfs[i - 1].index) return c.fail(s, nullptr, "fcf index given twice");
    if (!f.fcfs.empty() && f.personality != "fcoe") return c.fail(s, nullptr, "fcf entries on a function that is no fcoe");
    if (f.personality == "nic" && f.netdev.empty())
        return c.fail(s, nullptr, "a nic function needs netdev = <interface name>");
    if (f.scsiHost >= 0 && f.personality != "iscsi")
        return c.fail(s, nullptr, "scsi_host is the SCSI host of an iscsi function");
    return true;
}

bool parseVport(Ctx& c, const IniSection& s, Vport& v) {
    v.name = s.name;
    // Set before the keys are read, so an `npiv` key in the section can still replace it.
    v.fc.npiv = "virtual";
    for (const auto& e : s.entries) {
        bool handled = false;
        if (!fcKey(c, s, e, v.fc, handled)) return false;
        if (handled) continue;
        if (e.key == "parent") v.parent = e.value;
        else if (e.key == "number") { if (!intT(c, s, e, v.number, 65535)) return false; }
        else if (e.key == "symbolic_name") v.symbolicName = e.value;
        else return c.fail(s, &e, "unknown key '" + e.key + "'");
    }
    // Only presence is tested here. That the parent exists and carries FC is for parseServer to
    // check.
    if (v.parent.empty() || v.fc.host < 0) return c.fail(s, nullptr, "parent = <function> and host = <n> are required");
    return true;
}

// lun.N.KEY (and vpd83.N) of an rport: what the LUN answers.
bool lunKey(Ctx& c, const IniSection& s, const IniEntry& e, Lun& l, const std::string& key) {
    // Limits the text to `max` characters and names the key when it is too long. The widths 8, 16
    // and 4 are those of the standard INQUIRY fields.
    auto text = [&](std::string& out, size_t max) {
        if (e.value.size() > max) return c.fail(s, &e, key + ": at most " + std::to_string(max) + " characters");
        out = e.value;
        return true;
    };
    if (key == "vendor") return text(l.vendor, 8);
    if (key == "product") return text(l.product, 16);
    if (key == "revision") return text(l.revision, 4);
    if (key == "serial") return text(l.serial, 64);
    if (key == "blocks") return num(c, s, e, 0xFFFFFFFFFFFFull, l.blocks);
    if (key == "vpd83") {
        auto b = parseHexBytes(e.value);
        if (!b || b->size() < 4 || b->size() > 255) return c.fail(s, &e, "vpd83: 4 to 255 hex bytes");
        l.vpd83 = *b;
        return true;
    }
    if (key == "block_size") {
        uint64_t v;
        // The limit of num lets 0 through, so it is tested separately. This fail replaces the
        // message num has left, giving one text for both cases.
        if (!num(c, s, e, 1u << 20, v) || v == 0) return c.fail(s, &e, "block_size: 1 to 1048576");
        l.blockSize = static_cast<uint32_t>(v);
        return true;
    }
    return c.fail(s, &e, "unknown LUN key '" + key + "'");
}

bool parseRport(Ctx& c, const IniSection& s, RemotePort& r) {
    r.name = s.name;
    std::vector<std::string> lunWords;
    // What a LUN answers: lun.N.KEY, and vpd83.N for its INQUIRY page 0x83; applied once luns is read.
    struct LunEntry {
        // Points into the section's own entries, which outlive this call; it is kept for the line
        // number in later messages.
        const IniEntry* e;
        std::optional<uint64_t> id;
        std::string key;
    };
    // Held back until all keys are read, so `lun.0.serial` may stand before the `luns` line that
    // creates LUN 0.
    std::vector<LunEntry> lunKeys;
    for (const auto& e : s.entries) {
        const std::string& k = e.key;
        bool ok = true;
        if (startsWith(k, "lun.")) {
            const std::string rest = k.substr(4);
            // For `lun.0.serial` the rest is `0.serial`, which splits at its first dot into id 0
            // and key `serial`.
            const size_t dot = rest.find('.');
            if (dot == std::string::npos) return c.fail(s, &e, "expected lun.<N>.<key>");
            lunKeys.push_back({&e, parseNumber(rest.substr(0, dot)), rest.substr(dot + 1)});
            continue;
        }
        if (startsWith(k, "vpd83.")) {
            // Another spelling of lun.<N>.vpd83; both end in the same branch of lunKey.
            lunKeys.push_back({&e, parseNumber(k.substr(6)), "vpd83"});
            continue;
        }
        if (k == "rnid") {
            auto b = parseHexBytes(e.value);
            if (!b || b->size() > 52) return c.fail(s, &e, "rnid: at most 52 hex bytes");
            r.rnid = *b;
            continue;
        }
        if (startsWith(k, "ct.")) {
            // The command may be given by name or by number, as ctCommandCode accepts both.
            auto code = ctCommandCode(k.substr(3));
            auto b = parseHexBytes(e.value);
            if (!code || !b) return c.fail(s, &e, "ct.<command> = hex bytes of the accept payload");
            r.ct[static_cast<uint16_t>(*code)] = *b;
            continue;
        }
        if (k == "host") ok = intT(c, s, e, r.host, 65535);
        else if (k == "number") ok = intT(c, s, e, r.number, 65535);
        else if (k == "wwpn") ok = wwn(c, s, e, r.wwpn);
        else if (k == "wwnn") ok = wwn(c, s, e, r.wwnn);
        else if (k == "port_id") { uint64_t v; ok = num(c, s, e, 0xFFFFFF, v); r.portId = static_cast<uint32_t>(v); }
        else if (k == "roles") r.roles = e.value;
        else if (k == "state") r.state = e.value;
        else if (k == "target") ok = intT(c, s, e, r.target, 65535);
        else if (k == "luns") lunWords = splitWords(e.value);
        else return c.fail(s, &e, "unknown key '" + k + "'");
        if (!ok) return false;
    }
    if (r.host < 0) return c.fail(s, nullptr, "host = <n> is required");
    for (const auto& w : lunWords) {
        // a LUN is "N" or "N:sgX:sdY" or "N:sgX:stY"
        Lun l;
        std::vector<std::string> parts;
        size_t p = 0;
        // Splits at colons: `0:sg1:sda` gives `0`, `sg1` and `sda`. The last part is the one with
        // no colon after it.
        for (;;) {
            size_t q = w.find(':', p);
            parts.push_back(w.substr(p, q == std::string::npos ? std::string::npos : q - p));
            if (q == std::string::npos) break;
            p = q + 1;
        }
        auto id = parseNumber(parts[0]);
        if (!id) return c.fail(s, nullptr, "bad LUN '" + w + "'");
        l.id = *id;
        // The first two letters decide the kind of device, so the names may come in either order.
        for (size_t i = 1; i < parts.size(); ++i) {
            if (startsWith(parts[i], "sg")) l.sg = parts[i];
            else if (startsWith(parts[i], "sd")) l.block = parts[i];
            else if (startsWith(parts[i], "st")) l.tape = parts[i];
            else return c.fail(s, nullptr, "bad LUN device '" + parts[i] + "'");
        }
        r.luns.push_back(l);
    }
    if (!r.luns.empty() && r.target < 0) return c.fail(s, nullptr, "LUNs need target = <scsi target id>");
    for (const LunEntry& k : lunKeys) {
        // A number that did not parse was let through when the key was read and is reported here
        // with that key's line.
        if (!k.id) return c.fail(s, k.e, "expected a LUN number in '" + k.e->key + "'");
        // Details apply only to LUNs listed in `luns`; they never create one.
        auto it = std::find_if(r.luns.begin(), r.luns.end(), [&](const Lun& l) { return l.id == *k.id; });
        if (it == r.luns.end()) return c.fail(s, k.e, "LUN " + std::to_string(*k.id) + " is not in luns");
        if (!lunKey(c, s, *k.e, *it, k.key)) return false;
    }
    return true;
}

}  // namespace

const Adapter* Server::adapter(const std::string& n) const {
    for (const auto& a : adapters) if (a.name == n) return &a;
    return nullptr;
}
const Function* Server::function(const std::string& n) const {
    for (const auto& f : functions) if (f.name == n) return &f;
    return nullptr;
}
// Functions without FC are passed over, so the host number of an iscsi function is not found here.
const Function* Server::functionOfHost(int host) const {
    for (const auto& f : functions) if (f.fc && f.fc->host == host) return &f;
    return nullptr;
}
const Vport* Server::vportOfHost(int host) const {
    for (const auto& v : vports) if (v.fc.host == host) return &v;
    return nullptr;
}
// A virtual port has no adapter of its own and belongs to that of its parent function. A parent
// name that does not resolve gives a null pointer.
const Adapter* Server::adapterOfHost(int host) const {
    const Function* f = functionOfHost(host);
    if (!f) {
        const Vport* v = vportOfHost(host);
        if (v) f = function(v->parent);
    }
    return f ? adapter(f->adapter) : nullptr;
}
// Physical and virtual FC hosts in ascending order; iscsi hosts are left out.
std::vector<int> Server::hosts() const {
    std::vector<int> h;
    for (const auto& f : functions) if (f.fc) h.push_back(f.fc->host);
    for (const auto& v : vports) h.push_back(v.fc.host);
    std::sort(h.begin(), h.end());
    return h;
}
const Lun* RemotePort::lun(uint64_t id) const {
    for (const auto& l : luns) if (l.id == id) return &l;
    return nullptr;
}
const RemotePort* Server::rport(int host, int number) const {
    for (const auto& r : rports) if (r.host == host && r.number == number) return &r;
    return nullptr;
}
const Lun* Server::lunOfDevice(const std::string& dev, const RemotePort** port) const {
    // A LUN without a tape or block device has an empty name there, so an empty `dev` would match
    // the wrong LUN.
    if (dev.empty()) return nullptr;
    for (const auto& r : rports)
        for (const auto& l : r.luns)
            if (l.sg == dev || l.block == dev || l.tape == dev) {
                // `port` is optional and is set only when a LUN is found.
                if (port) *port = &r;
                return &l;
            }
    return nullptr;
}
bool Server::knowsModule(const std::string& m) const {
    // These two count as known without being listed under `modules`.
    if (m == "sg" || m == fcDriver) return true;
    return std::find(modules.begin(), modules.end(), m) != modules.end();
}

// Sections are appended to `out`, which therefore has to start empty. On failure it holds whatever
// was read up to then and should not be used.
bool parseServer(const std::string& text, Server& out, std::string& err) {
    IniFile ini;
    if (!parseIni(text, ini, err)) return false;
    Ctx c;
    bool sawServer = false;
    std::set<std::string> controllers;  // the stand-in's top-level groups: [kova NAME]
    for (const auto& s : ini.sections) {
        if (s.kind.rfind("kova", 0) == 0) {  // the libkova stand-in reads these
            // Only a plain [kova NAME] without a slash is a controller an adapter can refer to;
            // other kinds that begin with `kova` are skipped unchecked.
            if (s.kind == "kova" && !s.name.empty() && s.name.find('/') == std::string::npos) controllers.insert(s.name);
            continue;
        }
        if (s.kind.empty()) {
            // Keys that stand before the first header arrive in a section without a kind. An empty
            // section of that sort is ignored.
            if (!s.entries.empty()) { c.fail(s, &s.entries[0], "key outside any section"); err = c.err; return false; }
            continue;
        }
        bool ok = true;
        if (s.kind == "server") {
            if (sawServer) { c.fail(s, nullptr, "a second [server] section"); err = c.err; return false; }
            sawServer = true;
            for (const auto& e : s.entries) {
                if (e.key == "hostname") out.hostname = e.value;
                else if (e.key == "fc_driver") {
                    // Leaves the loop with `ok` false; the test after the section chain copies the
                    // message into `err`.
                    if (e.value != "tfcd" && e.value != "zorvfcoe") { ok = c.fail(s, &e, "fc_driver must be tfcd or zorvfcoe"); break; }
                    out.fcDriver = e.value;
                } else if (e.key == "modules") out.modules = splitWords(e.value);
                else if (e.key == "driver_version") out.driverVersion = e.value;
                else if (e.key == "mgmt_version") {
                    unsigned ma, mi;
                    char tail;
                    // Two conversions exactly: `3.1` passes, `3.1a` gives a third and is refused.
                    if (sscanf(e.value.c_str(), "%u.%u%c", &ma, &mi, &tail) != 2) { ok = c.fail(s, &e, "mgmt_version must be MAJOR.MINOR"); break; }
                    out.mgmtMajor = ma;
                    out.mgmtMinor = mi;
                } else if (e.key == "fast_sleep") { if (!(ok = yesNo(c, s, e, out.fastSleep))) break; }
                else if (e.key == "kestrad") { if (!(ok = yesNo(c, s, e, out.kestrad))) break; }
                else if (e.key == "krd_store") { if (!(ok = yesNo(c, s, e, out.krdStore))) break; }
                else if (e.key == "ethtool_flash") { if (!(ok = yesNo(c, s, e, out.ethtoolFlash))) break; }
                else { ok = c.fail(s, &e, "unknown key '" + e.key + "'"); break; }
            }
        } else if (s.kind == "adapter") {
            Adapter a;
            ok = parseAdapter(c, s, a);
            out.adapters.push_back(std::move(a));
        } else if (s.kind == "function") {
            Function f;
            ok = parseFunction(c, s, f);
            out.functions.push_back(std::move(f));
        } else if (s.kind == "vport") {
            Vport v;
            ok = parseVport(c, s, v);
            out.vports.push_back(std::move(v));
        } else if (s.kind == "rport") {
            RemotePort r;
            ok = parseRport(c, s, r);
            out.rports.push_back(std::move(r));
        } else {
            ok = c.fail(s, nullptr, "unknown section kind '" + s.kind + "'");
        }
        if (!ok) { err = c.err; return false; }
        if (s.kind != "server" && s.name.empty()) { c.fail(s, nullptr, "section needs a name"); err = c.err; return false; }
    }
    // Cross checks: names unique, references resolve, host numbers and PCI functions unique.
    std::set<std::string> names;
    // The prefixes keep adapters and functions apart within one set, so an adapter and a function
    // may share a name.
    for (const auto& a : out.adapters)
        if (!names.insert("a:" + a.name).second) { err = "adapter '" + a.name + "' defined twice"; return false; }
    // An adapter is one controller, and a controller one adapter.
    std::set<std::string> linked;
    for (const auto& a : out.adapters) {
        if (a.controller.empty()) continue;
        if (!controllers.count(a.controller)) { err = "adapter '" + a.name + "': no controller [kova " + a.controller + "]"; return false; }
        // Adapters without a controller were skipped above, so any number of those may exist.
        if (!linked.insert(a.controller).second) { err = "controller '" + a.controller + "' named by two adapters"; return false; }
    }
    std::set<std::string> pciFns;
    std::set<int> hostNums;
    for (auto& f : out.functions) {
        if (!names.insert("f:" + f.name).second) { err = "function '" + f.name + "' defined twice"; return false; }
        const Adapter* a = out.adapter(f.adapter);
        if (!a) { err = "function '" + f.name + "': no adapter '" + f.adapter + "'"; return false; }
        // A function is identified by its adapter's address and its own number, for example
        // 0000:05:00.1; two functions with the same pair would be one device.
        if (!pciFns.insert(a->pci + "." + std::to_string(f.function)).second) {
            err = "function '" + f.name + "': PCI function " + a->pci + "." + std::to_string(f.function) + " used twice";
            return false;
        }
        // Filled in here rather than in parseFunction, because the [server] section with fc_driver
        // may come after the function.
        if (f.driver.empty()) {
            if (f.personality == "nic") f.driver = "kqnet";
            else if (f.personality == "iscsi") f.driver = "kqiscsi";
            else f.driver = out.fcDriver;
        }
        // FC functions, iscsi functions and virtual ports draw their SCSI host numbers from one
        // range, so all of them go through the same set.
        if (f.fc && !hostNums.insert(f.fc->host).second) { err = "SCSI host " + std::to_string(f.fc->host) + " used twice"; return false; }
        if (f.scsiHost >= 0 && !hostNums.insert(f.scsiHost).second) { err = "SCSI host " + std::to_string(f.scsiHost) + " used twice"; return false; }
    }
    for (const auto& v : out.vports) {
        const Function* p = out.function(v.parent);
        if (!p || !p->fc) { err = "vport '" + v.name + "': parent '" + v.parent + "' is no fc or fcoe function"; return false; }
        if (!hostNums.insert(v.fc.host).second) { err = "SCSI host " + std::to_string(v.fc.host) + " used twice"; return false; }
    }
    std::set<std::string> rportNames;
    for (const auto& r : out.rports) {
        // By now the set holds the hosts of all functions and vports, so a remote port may refer
        // to any of them.
        if (!hostNums.count(r.host)) { err = "rport '" + r.name + "': no SCSI host " + std::to_string(r.host); return false; }
        // Identified by host and number together: number 0 may occur on host 3 and on host 4, but
        // only once on each.
        if (!rportNames.insert(std::to_string(r.host) + ":" + std::to_string(r.number)).second) {
            err = "rport '" + r.name + "': rport-" + std::to_string(r.host) + ":0-" + std::to_string(r.number) + " defined twice";
            return false;
        }
    }
    // Device names for LUNs that did not give their own.
    std::set<std::string> used;
    // All given names are gathered before any is made up; otherwise an early LUN could take `sda`
    // when a later one asks for it. Tape names are left out since none of the made-up names begins
    // with st.
    for (const auto& r : out.rports)
        for (const auto& l : r.luns) { if (!l.sg.empty()) used.insert(l.sg); if (!l.block.empty()) used.insert(l.block); }
    // The counters run across all remote ports, so names are handed out in file order.
    int sgN = 0, sdN = 0;
    for (auto& r : out.rports)
        for (auto& l : r.luns) {
            // Each try uses up a number: with sg0 taken by a given name, the first LUN without one
            // gets sg1.
            while (l.sg.empty()) { std::string n = "sg" + std::to_string(sgN++); if (!used.count(n)) { l.sg = n; used.insert(n); } }
            // A tape LUN has no disk name, so none is made up for it.
            while (l.block.empty() && l.tape.empty()) {
                std::string n = "sd";
                int k = sdN++;
                std::string suf;
                // Letters count as Linux names its disks: 0 is a, 25 is z, 26 is aa and 701 is zz.
                // The minus one is needed because there is no zero digit: 26 gives `a`, then 26 /
                // 26 - 1 = 0 gives another `a`, then -1 ends the loop.
                do { suf.insert(suf.begin(), static_cast<char>('a' + k % 26)); k = k / 26 - 1; } while (k >= 0);
                n += suf;
                if (!used.count(n)) { l.block = n; used.insert(n); }
            }
        }
    return true;
}

// Checks each section by itself only; whether the parent exists and the host number is free is not
// tested here. `out` is emptied once the text has parsed as sections.
bool parseVports(const std::string& text, std::vector<Vport>& out, std::string& err) {
    IniFile ini;
    if (!parseIni(text, ini, err)) return false;
    Ctx c;
    out.clear();
    for (const auto& s : ini.sections) {
        if (s.kind.empty() && s.entries.empty()) continue;
        if (s.kind != "vport" || s.name.empty()) { c.fail(s, nullptr, "only [vport NAME] sections belong here"); err = c.err; return false; }
        Vport v;
        if (!parseVport(c, s, v)) { err = c.err; return false; }
        out.push_back(std::move(v));
    }
    return true;
}

// Writes one section with the keys that parseVport and fcKey read, so the two sides have to change
// together.
std::string vportText(const Vport& v) {
    char w[40];
    std::string t = "[vport " + v.name + "]\n";
    t += "parent = " + v.parent + "\nnumber = " + std::to_string(v.number) + "\nhost = " + std::to_string(v.fc.host) + "\n";
    snprintf(w, sizeof w, "0x%016llx", static_cast<unsigned long long>(v.fc.wwpn));
    t += std::string("wwpn = ") + w + "\n";
    snprintf(w, sizeof w, "0x%016llx", static_cast<unsigned long long>(v.fc.wwnn));
    t += std::string("wwnn = ") + w + "\n";
    snprintf(w, sizeof w, "0x%06x", v.fc.portId);
    t += std::string("port_id = ") + w + "\n";
    t += "port_state = " + v.fc.portState + "\nspeed = " + v.fc.speed + "\nlink_state = " + v.fc.linkState +
         "\nboard_mode = " + v.fc.boardMode + "\nnpiv = " + v.fc.npiv + "\n";
    // Written only when set, so a name never given and an empty one stay different after reading
    // back.
    if (v.symbolicName) t += "symbolic_name = " + *v.symbolicName + "\n";
    for (const auto& [k, val] : v.fc.scsiAttrs) t += "scsi_host." + k + " = " + val + "\n";
    for (const auto& [k, val] : v.fc.fcAttrs) t += "fc_host." + k + " = " + val + "\n";
    for (const auto& [k, val] : v.fc.stats) t += "stat." + k + " = " + val + "\n";
    return t;
}

bool loadServer(const std::string& path, Server& out, std::string& err) {
    std::string text;
    if (!readFile(path, text)) {
        err = "cannot read " + path;
        return false;
    }
    // Emptied first because parseServer appends. The path is set after that, or the reset would
    // wipe it; ControllerLink reads the same file again through it.
    out = Server{};
    out.path = path;
    if (!parseServer(text, out, err)) {
        err = path + ": " + err;
        return false;
    }
    return true;
}

namespace {
struct CmdName { const char* name; int code; };
// Searched from the top in both directions, so a name or a code that occurred twice would always
// give its first row.
const CmdName kCmds[] = {
    {"SHUTDOWN", 0}, {"LOAD_SM", 1}, {"READ_NV", 2}, {"WRITE_NV", 3}, {"RUN_BIU_DIAG", 4},
    {"INIT_LINK", 5}, {"DOWN_LINK", 6}, {"CONFIG_LINK", 7}, {"PART_SLIM", 8}, {"CONFIG_RING", 9},
    {"RESET_RING", 10}, {"READ_CONFIG", 11}, {"READ_RCONFIG", 12}, {"READ_SPARM", 13},
    {"READ_STATUS", 14}, {"READ_RPI", 15}, {"READ_XRI", 16}, {"READ_REV", 17}, {"READ_LNK_STAT", 18},
    {"REG_LOGIN", 19}, {"UNREG_LOGIN", 20}, {"READ_LA", 21}, {"CLEAR_LA", 22}, {"DUMP_MEMORY", 23},
    {"DUMP_CONTEXT", 24}, {"RUN_DIAGS", 25}, {"RESTART", 26}, {"UPDATE_CFG", 27}, {"DOWN_LOAD", 28},
    {"DEL_LD_ENTRY", 29}, {"RUN_PROGRAM", 30}, {"SET_MASK", 32}, {"SET_VARIABLE", 33},
    {"UNREG_D_ID", 35}, {"CONFIG_FARP", 37}, {"BEACON", 42}, {"WRITE_VPARMS", 50},
    {"READ_EVENT_LOG_STATUS", 55}, {"READ_EVENT_LOG", 56}, {"WRITE_EVENT_LOG", 57}, {"READ_NV_LOG", 58},
    {"PORT_CAPABILITIES", 59}, {"LOAD_AREA", 129}, {"RUN_BIU_DIAG64", 132}, {"CONFIG_PORT", 136},
    {"READ_SPARM64", 141}, {"READ_RPI64", 143}, {"REG_LOGIN64", 147}, {"READ_LA64", 149},
    {"WRITE_WWN", 152}, {"SET_DEBUG", 153}, {"SLI_CONFIG", 155}, {"LOAD_EXP_ROM", 156},
    {"SECURITY", 249},
};
}  // namespace

// With version `11.1`, sli 4 and interface type 2 the text is `11.1, sli-4:2:a`; with sli 3 it is
// `11.1, sli-3`.
std::string fwrevText(const Adapter& a, const std::string& version) {
    if (a.sli == 4) return version + ", sli-4:" + std::to_string(a.sli4IfType) + ":a";
    return version + ", sli-" + std::to_string(a.sli);
}

// `READ_REV`, `MBX_READ_REV` and `17` all give 17. Names are case-sensitive, and a number need not
// be in the table but has to fit one byte.
std::optional<int> mboxCommandCode(const std::string& in) {
    std::string s = in;
    if (s.rfind("MBX_", 0) == 0) s = s.substr(4);
    for (const auto& c : kCmds)
        if (s == c.name) return c.code;
    // Uses the text as given, not the shortened one, so a number behind the MBX_ prefix is not
    // accepted.
    auto v = parseNumber(in);
    if (v && *v <= 255) return static_cast<int>(*v);
    return std::nullopt;
}

std::string mboxCommandName(int code) {
    for (const auto& c : kCmds)
        if (c.code == code) return c.name;
    // Code 34 has no row and becomes `CMD_34`, a text for display that mboxCommandCode does not
    // take back.
    return "CMD_" + std::to_string(code);
}

namespace {
const CmdName kEls[] = {{"LS_RJT", 0x01}, {"ACC", 0x02}, {"PLOGI", 0x03}, {"LOGO", 0x05}, {"ECHO", 0x10},
                        {"RRQ", 0x12}, {"ADISC", 0x52}, {"RNID", 0x78}, {"RPS", 0x56}, {"RLS", 0x0F}};
const CmdName kCt[] = {{"GID_FT", 0x0171}, {"GPN_ID", 0x0112}, {"GNN_ID", 0x0113}, {"GID_PN", 0x0121},
                       {"GFF_ID", 0x011F}, {"RFT_ID", 0x0217}, {"GA_NXT", 0x0100}};

template <size_t N>
std::optional<int> codeOf(const CmdName (&table)[N], const std::string& s, uint64_t max) {
    // Names come first, and any other text has to be a number up to `max`, so commands without a
    // row can still be given by code.
    for (const auto& c : table)
        if (s == c.name) return c.code;
    auto v = parseNumber(s);
    if (v && *v <= max) return static_cast<int>(*v);
    return std::nullopt;
}

template <size_t N>
std::string nameOf(const CmdName (&table)[N], int code) {
    for (const auto& c : table)
        if (c.code == code) return c.name;
    char b[16];
    // At least two digits: code 4 gives 0x04 and 0x200 stays 0x200. codeOf can read the result
    // back as a number.
    snprintf(b, sizeof b, "0x%02x", code);
    return b;
}
}  // namespace

// ELS command codes fill one byte and CT command codes two, hence the different limits here and in
// ctCommandCode.
std::optional<int> elsCommandCode(const std::string& s) { return codeOf(kEls, s, 0xFF); }
std::string elsCommandName(int code) { return nameOf(kEls, code); }
std::optional<int> ctCommandCode(const std::string& s) { return codeOf(kCt, s, 0xFFFF); }
std::string ctCommandName(int code) { return nameOf(kCt, code); }

}  // namespace sim
