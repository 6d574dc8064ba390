// Injected faults of the stand-in: rules "PATH [call=NAME] [skip=N] [count=N|count=*] OUTCOME" in
// STATE/kova/faults, OUTCOME being "corrupt" or "STATUS [CODE|none [TEXT]]"; each rule's
// occurrences are counted in the state under "F <rule>".
#include "kova_faults.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace kova {

namespace {

// A rule with neither skip= nor count= keeps the defaults below and so takes the first matching
// call and no later one.
struct Rule {
    std::string text;  // the line as written: its counter's key
    std::string path;
    std::string call;  // empty: the node's own calls
    unsigned long skip = 0;
    unsigned long count = 1;
    bool always = false;
    InjectedFault fault;
};

std::string ReadFaults(const std::string& dir) {
    std::string out;
    if (dir.empty()) return out;
    // A missing file, or a symbolic link, which O_NOFOLLOW makes open refuse, reads as no rules.
    int fd = open((dir + "/faults").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return out;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

// Cuts the next blank-separated word off the front of `s`; an empty result means the line is used
// up.
std::string_view Word(std::string_view& s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    size_t n = 0;
    while (n < s.size() && s[n] != ' ' && s[n] != '\t') ++n;
    std::string_view w = s.substr(0, n);
    s.remove_prefix(n);
    return w;
}

bool ParseCount(std::string_view v, unsigned long& out) {
    if (v.empty()) return false;
    std::string t(v);
    char* end = nullptr;
    out = std::strtoul(t.c_str(), &end, 10);
    // Digits followed by anything else, as in "3x", leave `end` short of the terminator and the
    // rule is refused.
    return *end == '\0';
}

// A rule that cannot be read is left out, as the simulated driver does with its faults file.
bool ParseRule(std::string_view line, Rule& r) {
    r.text = std::string(line);
    for (char& c : r.text)
        if (c == '\t') c = ' ';  // the counter's key lives in a tab-separated file
    std::string_view rest = line;
    r.path = std::string(Word(rest));
    if (r.path.empty()) return false;
    for (;;) {
        // Options may come in any order. The first word that is none of them already belongs to
        // the outcome, so the position before it is kept and ParseOutcome gets that word too.
        std::string_view save = rest;
        std::string_view w = Word(rest);
        if (w.substr(0, 5) == "call=") {
            r.call = std::string(w.substr(5));
            if (r.call.empty()) return false;
        } else if (w.substr(0, 5) == "skip=") {
            if (!ParseCount(w.substr(5), r.skip)) return false;
        } else if (w == "count=*") {
            r.always = true;
        } else if (w.substr(0, 6) == "count=") {
            if (!ParseCount(w.substr(6), r.count)) return false;
        } else if (w == "corrupt") {
            r.fault.corrupt = true;
            return true;
        } else {
            return ParseOutcome(save, r.fault.outcome);
        }
    }
}

bool OwnCall(std::string_view call) {
    return call == "KOVA_get_property_val" || call == "KOVA_set_property_val" || call == "KOVA_refresh_group" ||
           call == "KOVA_do_action";
}

}  // namespace

bool TakeInjectedFault(StateStore& store, std::string_view call, const std::string& path, InjectedFault& fault) {
    const std::string text = ReadFaults(store.Dir());
    if (text.empty()) return false;
    std::vector<Rule> rules;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string_view line(text.data() + pos, nl - pos);
        pos = nl + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        Rule r;
        if (!ParseRule(line, r) || r.path != path) continue;
        // Without "call=" the rule is limited to the four names in OwnCall; with it, the name must
        // match exactly.
        if (r.call.empty() ? OwnCall(call) : r.call == call) rules.push_back(std::move(r));
    }
    // The state is updated only when some rule concerns this call.
    if (rules.empty()) return false;

    bool hit = false;
    std::string error;
    store.Update(
        [&](StateStore::Map& m) {
            for (const Rule& r : rules) {
                // A new key starts as "", which reads as 0. With skip=2 count=1 the values 0 and 1
                // are counted without a fault, 2 applies and stores 3, and from then on the rule
                // neither applies nor counts, so later rules get their turn.
                std::string& seen = m["F " + r.text];
                unsigned long s = std::strtoul(seen.c_str(), nullptr, 10);
                bool applies = s >= r.skip && (r.always || s < r.skip + r.count);
                if (s < r.skip || applies) seen = std::to_string(s + 1);
                if (applies) {
                    fault = r.fault;
                    hit = true;
                    // The first rule that applies ends the search. Rules before it that are still
                    // skipping have counted this call; rules after it have not.
                    return;
                }
            }
        },
        error);
    return hit;
}

}  // namespace kova
