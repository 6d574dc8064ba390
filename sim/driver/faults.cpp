// The faults file.
#include "faults.h"

#include "adapter_state.h"
#include "context.h"
#include "desc.h"
#include "ini.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace simdrv {

namespace {

// Returns 0 for anything it cannot resolve, which works as the failure value because 0 is never a
// real errno. Names are tried first and match exactly, in upper case; a number counts only from 1
// to 4095, the range Linux uses for error codes.
int errnoByName(const std::string& s) {
    static const std::pair<const char*, int> names[] = {
        {"EPERM", EPERM}, {"ENOENT", ENOENT}, {"EIO", EIO}, {"ENXIO", ENXIO}, {"EAGAIN", EAGAIN},
        {"ENOMEM", ENOMEM}, {"EACCES", EACCES}, {"EBUSY", EBUSY}, {"ENODEV", ENODEV}, {"EINVAL", EINVAL},
        {"ENOSPC", ENOSPC}, {"ENOTTY", ENOTTY}, {"ETIMEDOUT", ETIMEDOUT}, {"EOPNOTSUPP", EOPNOTSUPP},
        {"EPROTONOSUPPORT", EPROTONOSUPPORT}, {"EFAULT", EFAULT}, {"EINTR", EINTR}};
    for (const auto& [n, v] : names)
        if (s == n) return v;
    auto v = sim::parseNumber(s);
    return v && *v > 0 && *v < 4096 ? static_cast<int>(*v) : 0;
}

// A terminating signal a process may be sent where a call arrives: by name or number.
int signalByName(const std::string& s) {
    // Names stand without the SIG prefix, so "TERM" is found while "SIGTERM" falls through to the
    // number parse. Numbers 1 to 64 are taken, and 0 tells the caller that the value is unusable.
    static const std::pair<const char*, int> names[] = {
        {"HUP", SIGHUP}, {"INT", SIGINT}, {"QUIT", SIGQUIT}, {"TERM", SIGTERM}};
    for (const auto& [n, v] : names)
        if (s == n) return v;
    auto v = sim::parseNumber(s);
    return v && *v > 0 && *v < 65 ? static_cast<int>(*v) : 0;
}

// Strips a leading minus before the number parse and negates afterwards: "-5" parses "5" and
// yields -5. The caller narrows the result, so rsp_info=-1 is stored as 0xFFFFFFFF.
std::optional<int64_t> signedNumber(const std::string& s) {
    if (!s.empty() && s[0] == '-') {
        auto v = sim::parseNumber(s.substr(1));
        if (!v) return std::nullopt;
        return -static_cast<int64_t>(*v);
    }
    auto v = sim::parseNumber(s);
    if (!v) return std::nullopt;
    return static_cast<int64_t>(*v);
}

// One parsed line of the faults file. A host or lun of -1 means the rule does not restrict it,
// since 0 is a valid number for both. With the defaults, a rule hits the first matching request
// and no later one.
struct Rule {
    int line = 0;
    std::string kind, match;
    int host = -1;
    int64_t lun = -1;
    uint64_t skip = 0, count = 1;
    bool forever = false;
    Fault fault;
};

// Needs at least a kind, a match and one more word. Options may come in any order; different
// outcomes add up in one Fault, and a repeated key overwrites the earlier value. An unknown key or
// an unusable value rejects the whole rule. The kind is not checked here, so a misspelt one parses
// but matches no request of the intended kind.
bool parseRule(const std::string& lineText, int lineNo, Rule& r) {
    auto words = sim::splitWords(lineText);
    if (words.size() < 3) return false;
    r.line = lineNo;
    r.kind = words[0];
    r.match = words[1];
    // The trimmed line is both the journal text and the key of the rule's counter, so changing
    // even a space between two words starts a new count.
    r.fault.text = sim::trim(lineText);
    for (size_t i = 2; i < words.size(); ++i) {
        const std::string& w = words[i];
        size_t eq = w.find('=');
        // A word without "=" becomes the key with an empty value, which is how flags such as busy
        // and crash arrive.
        std::string k = w.substr(0, eq), v = eq == std::string::npos ? "" : w.substr(eq + 1);
        if (k == "host") { auto n = sim::parseNumber(v); if (!n) return false; r.host = static_cast<int>(*n); }
        else if (k == "lun") { auto n = sim::parseNumber(v); if (!n || *n > INT64_MAX) return false; r.lun = static_cast<int64_t>(*n); }
        else if (k == "sense") { auto b = sim::parseHexBytes(v); if (!b || b->empty() || b->size() > 252) return false; r.fault.sense = *b; r.fault.any = true; }
        else if (k == "reject") {
            size_t colon = v.find(':');
            if (colon == std::string::npos) return false;
            auto reason = sim::parseNumber(v.substr(0, colon)), expl = sim::parseNumber(v.substr(colon + 1));
            if (!reason || !expl || *reason > 0xFF || *expl > 0xFF) return false;
            r.fault.reject = std::make_pair(static_cast<uint8_t>(*reason), static_cast<uint8_t>(*expl));
            r.fault.any = true;
        }
        else if (k == "skip") { auto n = sim::parseNumber(v); if (!n) return false; r.skip = *n; }
        else if (k == "count") { if (v == "*") r.forever = true; else { auto n = sim::parseNumber(v); if (!n) return false; r.count = *n; } }
        else if (k == "busy") { r.fault.busy = true; r.fault.any = true; }
        else if (k == "status") { auto n = sim::parseNumber(v); if (!n || *n > 0xFFFF) return false; r.fault.status = static_cast<uint16_t>(*n); r.fault.any = true; }
        else if (k == "rsp_info") { auto n = signedNumber(v); if (!n) return false; r.fault.rspInfo = static_cast<uint32_t>(*n); r.fault.any = true; }
        else if (k == "short") { auto n = sim::parseNumber(v); if (!n) return false; r.fault.shortLen = static_cast<uint32_t>(*n); r.fault.any = true; }
        else if (k == "empty") { r.fault.shortLen = 0; r.fault.any = true; }
        else if (k == "result") { auto n = signedNumber(v); if (!n) return false; r.fault.result = static_cast<int32_t>(*n); r.fault.any = true; }
        else if (k == "errno") { r.fault.err = errnoByName(v); if (!r.fault.err) return false; r.fault.any = true; }
        else if (k == "crash") { r.fault.crash = true; r.fault.any = true; }
        else if (k == "signal") { r.fault.signal = signalByName(v); if (!r.fault.signal) return false; r.fault.any = true; }
        else if (k == "corrupt") { r.fault.corrupt = true; r.fault.any = true; }
        else if (k == "word") {
            size_t colon = v.find(':');
            if (colon == std::string::npos) return false;
            auto off = sim::parseNumber(v.substr(0, colon)), val = sim::parseNumber(v.substr(colon + 1));
            // The offset must be word-aligned and at most 252, so the last word that can be
            // replaced covers bytes 252 to 255.
            if (!off || !val || *off > 252 || *off % 4 != 0 || *val > 0xFFFFFFFFull) return false;
            r.fault.word = std::make_pair(static_cast<uint32_t>(*off), static_cast<uint32_t>(*val));
            r.fault.any = true;
        }
        else return false;
    }
    // Filters and counts alone do not make a rule: "mbox * host=1 skip=2" is rejected because it
    // names no outcome.
    return r.fault.any;
}

// Host and LUN filters come before the "*" shortcut, so a wildcard rule still honours them. After
// that each kind decides whether the match is compared with the code or with the name.
bool ruleMatches(const Rule& r, const std::string& kind, const std::string& what, int code, int host, int64_t lun) {
    if (r.kind != kind) return false;
    if (r.host >= 0 && r.host != host) return false;
    if (r.lun >= 0 && r.lun != lun) return false;
    if (r.match == "*") return true;
    // Mailbox matches are resolved to a command code and compared as codes. One that does not
    // resolve never matches, because there is no fallback to the name.
    if (kind == "mbox") {
        auto c = sim::mboxCommandCode(r.match);
        return c && *c == code;
    }
    if (kind == "vendor") {
        auto c = sim::parseNumber(r.match);
        return c && static_cast<int>(*c) == code;
    }
    if (kind == "flashchip") {  // OPERATION or OPERATION:ADDRESS, code the chip address
        const size_t colon = r.match.find(':');
        if (colon == std::string::npos) return r.match == what;
        auto at = sim::parseNumber(r.match.substr(colon + 1));
        // Both halves must agree: "OP:64" matches operation "OP" at address 64 only. Without a
        // colon the rule covers the operation at every address.
        return r.match.compare(0, colon, what) == 0 && at && *at == static_cast<uint64_t>(code);
    }
    if (kind == "file" && !r.match.empty() && r.match.back() == '*')
        return what.compare(0, r.match.size() - 1, r.match, 0, r.match.size() - 1) == 0;
    // A numeric match is decided by the code alone; anything else falls through to the name
    // comparison at the end.
    if (kind == "scsi" || kind == "els" || kind == "ct") {
        auto c = sim::parseNumber(r.match);
        if (c) return static_cast<int>(*c) == code;
    }
    return r.match == what;
}

}  // namespace

// Finds the first rule in file order that applies to this request and counts the request for every
// rule it matches. The caller must test any on the result: when it is false, no fault applies,
// though text may still carry a complaint about a bad rule.
Fault matchFault(const std::string& state, const std::string& kind, const std::string& what, int code, int host,
                 int64_t lun) {
    Fault none;
    const std::string path = state + "/faults";
    struct stat sb;
    // With no faults file, or an empty one, the request costs one stat and neither takes the lock
    // nor touches the counters.
    if (::stat(path.c_str(), &sb) != 0 || sb.st_size == 0) return none;
    // The lock covers reading, raising and writing back the counters. Without it, two processes
    // could read the same count and both take an occurrence meant for one of them.
    int lock = ::open((state + "/faults.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) return none;
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::string text, seenText;
    sim::readFile(path, text);
    sim::readFile(state + "/faults.seen", seenText);
    // Counters are kept by rule text, so a rewritten faults file starts its new rules afresh.
    std::map<std::string, uint64_t> seen;
    {
        size_t pos = 0;
        while (pos < seenText.size()) {
            size_t nl = seenText.find('\n', pos);
            if (nl == std::string::npos) nl = seenText.size();
            std::string l = seenText.substr(pos, nl - pos);
            // Each line is the count, a space and the rule text. Only the first space separates
            // them, since the text has spaces of its own: "3 mbox READ_REV busy" gives 3 for "mbox
            // READ_REV busy".
            size_t sp = l.find(' ');
            if (sp != std::string::npos) {
                auto n = sim::parseNumber(l.substr(0, sp));
                if (n) seen[l.substr(sp + 1)] = *n;
            }
            pos = nl + 1;
        }
    }
    Fault chosen;
    bool changed = false;
    int lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string l = sim::trim(text.substr(pos, nl - pos));
        pos = nl + 1;
        // Counted before blank lines and comments are skipped, so the reported number is the
        // line's position in the file.
        ++lineNo;
        if (l.empty() || l[0] == '#') continue;
        Rule r;
        if (!parseRule(l, lineNo, r)) {
            // A rule that does not parse is reported once per request in the journal.
            if (!chosen.any) chosen.text = "bad fault rule at line " + std::to_string(lineNo);
            continue;
        }
        if (!ruleMatches(r, kind, what, code, host, lun)) continue;
        // Raised even when an earlier rule was already chosen, so a rule's count does not depend
        // on its place in the file. Identical lines share one counter, and a single request raises
        // it once for each of them.
        uint64_t n = ++seen[r.fault.text];
        changed = true;
        // With skip=1 count=2, n=1 passes, n=2 and n=3 get the fault, and n=4 passes again. The
        // assignment also replaces any bad-rule text left by an earlier line.
        if (!chosen.any && n > r.skip && (r.forever || n <= r.skip + r.count)) chosen = r.fault;
    }
    if (changed) {
        std::string out;
        // Writes back the whole map, including counts of rules no longer in the faults file, so a
        // rule that is put back with the same text resumes its old count. This must happen before
        // the lock is closed.
        for (const auto& [t, n] : seen) out += std::to_string(n) + " " + t + "\n";
        sim::writeFileAtomic(state + "/faults.seen", out);
    }
    ::close(lock);
    return chosen;
}

// Matches on the operation and the last path component, so a rename to "/a/krd.conf" is looked up
// as "rename:krd.conf". The host is passed as -1, so a file rule with host=N never matches.
int fileFault(const std::string& op, const std::string& path) {
    const Context& c = ctx();
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    Fault f = matchFault(c.state, "file", op + ":" + name, 0, -1);
    if (!f.any) return 0;
    std::string line = who() + " req=file op=" + op + " name=" + name + " fault=\"" + f.text + "\"";
    if (f.crash) {
        // Journalled before the kill, because SIGKILL cannot be caught and nothing after it would
        // run.
        sim::appendJournal(c.state, line);
        ::kill(::getpid(), SIGKILL);
    }
    if (f.signal != 0) {
        // Delivered here, as an interrupt from outside would be; a process that lives on makes the call.
        sim::appendJournal(c.state, line + " signal=" + std::to_string(f.signal));
        ::kill(::getpid(), f.signal);
        // If the process survives the signal, a rule without errno lets the call go ahead. With
        // signal=TERM errno=EINTR, a process that handles TERM gets a second journal line and the
        // call fails with EINTR.
        if (f.err == 0) return 0;
    }
    sim::appendJournal(c.state, line + " errno=" + std::to_string(f.err));
    return f.err;
}

}  // namespace simdrv
