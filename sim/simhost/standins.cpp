// Stand-ins for modinfo, modprobe, lsmod and rmmod, answering from the server description and its
// loaded-module list, and the netlink event injector.
#include "standins.h"

#include "adapter_state.h"
#include "ct_bus.h"
#include "desc.h"
#include "host_modules.h"
#include "ini.h"
#include "netlink_bus.h"
#include "wire.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace sim {

namespace {

// Only SIMHOST_SERVER is required here. Callers that need SIMHOST_STATE read it themselves and
// decide what its absence means.
bool loadFromEnv(Server& srv, const char* tool) {
    const char* path = getenv("SIMHOST_SERVER");
    std::string err;
    if (!path || !loadServer(path, srv, err)) {
        fprintf(stderr, "%s: the simulated server is not available%s%s\n", tool, err.empty() ? "" : ": ", err.c_str());
        return false;
    }
    return true;
}

std::string release() {
    struct utsname u;
    return ::uname(&u) == 0 ? u.release : "unknown";
}

// A module without an entry gets its own name plus " driver", so "foo" becomes "foo driver".
std::string moduleDescription(const std::string& m) {
    if (m == "tfcd") return "Torvik Fibre Channel driver";
    if (m == "zorvfcoe") return "Zorvik FCoE driver";
    if (m == "kqnet") return "Kestrel NIC driver";
    if (m == "kqiscsi") return "Kestrel iSCSI driver";
    if (m == "sg") return "SCSI generic (sg) driver";
    return m + " driver";
}

}  // namespace

// Modules are answered one by one: an unknown name sets the exit code to 1, yet the names after it
// are still printed.
int standinModinfo(int argc, char** argv) {
    Server srv;
    if (!loadFromEnv(srv, "modinfo")) return 1;
    std::string field;
    bool nul = false;
    std::vector<std::string> mods;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // The branches that take a value come before the general option branch. A final "-F" with
        // no value falls through to that branch and is ignored. "-k" has to consume its value, or
        // that word would be taken for a module name.
        if ((a == "-F" || a == "--field") && i + 1 < argc) field = argv[++i];
        else if (a.rfind("--field=", 0) == 0) field = a.substr(8);
        else if (a == "-0" || a == "--null") nul = true;
        else if (a == "-k" && i + 1 < argc) ++i;
        else if (!a.empty() && a[0] == '-') continue;
        else mods.push_back(a);
    }
    if (mods.empty()) {
        fputs("modinfo: ERROR: missing module or filename.\n", stderr);
        return 1;
    }
    int rc = 0;
    // With -0 the null character ends each printed field, in the full listing as well as for a
    // single one.
    const char end = nul ? '\0' : '\n';
    for (const auto& m : mods) {
        if (!srv.knowsModule(m)) {
            fprintf(stderr, "modinfo: ERROR: Module %s not found.\n", m.c_str());
            rc = 1;
            continue;
        }
        const std::string file = "/lib/modules/" + release() + "/extra/" + m + ".ko";
        // The order of this list is the order of the output. All modules but sg share the
        // description's driver version.
        std::vector<std::pair<std::string, std::string>> fields = {
            {"filename", file}, {"version", m == "sg" ? "3.5.36" : srv.driverVersion},
            {"description", moduleDescription(m)}, {"license", "GPL"}, {"name", m}};
        for (const auto& [k, v] : fields) {
            // With a field chosen, only its bare value is printed, and a field name not in the
            // list prints nothing without changing the exit code. Otherwise the label is padded to
            // 16 columns: "name:" is followed by 11 spaces.
            if (!field.empty()) {
                if (k == field) printf("%s%c", v.c_str(), end);
            } else {
                printf("%-16s%s%c", (k + ":").c_str(), v.c_str(), end);
            }
        }
    }
    return rc;
}

// Modules are handled in order and the first unknown one ends the run with 1. Changes already made
// for the names before it stay.
int standinModprobe(int argc, char** argv) {
    Server srv;
    if (!loadFromEnv(srv, "modprobe")) return 1;
    bool quiet = false, remove = false;
    std::vector<std::string> mods;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-q" || a == "--quiet") quiet = true;
        else if (a == "-r" || a == "--remove") remove = true;
        else if (!a.empty() && a[0] == '-') continue;
        else if (a.find('=') == std::string::npos) mods.push_back(a);
        // Options count only before the first module when loading: "modprobe tfcd -r" stops at
        // tfcd and loads it. With -r given first, the loop goes on and every plain word is a
        // module to remove.
        if (!remove && !mods.empty()) break;  // the words after a module are its parameters
    }
    const char* state = getenv("SIMHOST_STATE");
    for (const auto& m : mods) {
        // A module missing from the description is still accepted if it is in the loaded list, so
        // that it can be removed. The test of state guards the call when SIMHOST_STATE is unset.
        if (!srv.knowsModule(m) && !(state && moduleLoaded(state, srv, m))) {
            if (!quiet) fprintf(stderr, "modprobe: FATAL: Module %s not found in directory /lib/modules/%s\n", m.c_str(), release().c_str());
            return 1;
        }
        // Without SIMHOST_STATE a known module still gives exit code 0, but nothing is recorded.
        if (state) setModuleLoaded(state, srv, m, !remove);
    }
    return 0;
}

// The rows come from the loaded list that modprobe and rmmod change. Size and use count are
// constants, the same for each module.
int standinLsmod(int, char**) {
    Server srv;
    if (!loadFromEnv(srv, "lsmod")) return 1;
    const char* state = getenv("SIMHOST_STATE");
    printf("Module                  Size  Used by\n");
    for (const auto& m : loadedModules(state ? state : "", srv)) printf("%-19s %8u  0\n", m.c_str(), 65536u);
    return 0;
}

// Unlike standinModprobe, a failure does not end the run: the remaining names are still tried and
// the exit code becomes 1. Only removals that succeeded are journalled.
int standinRmmod(int argc, char** argv) {
    Server srv;
    if (!loadFromEnv(srv, "rmmod")) return 1;
    const char* state = getenv("SIMHOST_STATE");
    int rc = 0;
    bool any = false;
    for (int i = 1; i < argc; ++i) {
        std::string m = argv[i];
        if (!m.empty() && m[0] == '-') continue;
        // Set before the loaded check, so a name that is not loaded gets its own error and not the
        // missing-name one as well.
        any = true;
        // The loaded list decides here, not the description. An unset state counts as not loaded,
        // which also keeps the null pointer from the calls below.
        if (!state || !moduleLoaded(state, srv, m)) {
            fprintf(stderr, "rmmod: ERROR: Module %s is not currently loaded\n", m.c_str());
            rc = 1;
            continue;
        }
        if (!setModuleLoaded(state, srv, m, false)) {
            fprintf(stderr, "rmmod: ERROR: could not remove module %s: Input/output error\n", m.c_str());
            rc = 1;
            continue;
        }
        appendJournal(state, "pid=" + std::to_string(getpid()) + " prog=rmmod req=module remove=" + m);
    }
    if (!any) {
        fputs("rmmod: ERROR: missing module name.\n", stderr);
        return 1;
    }
    return rc;
}

namespace {

// One "--name VALUE" option of an injector: its handler takes the value and says whether it is good.
struct Option {
    // Compared as a whole word, dashes included, for example "--host".
    const char* name;
    // Returning false makes parseOptions stop with its "bad" message. The handlers built below
    // leave their target unchanged in that case.
    std::function<bool(const std::string&)> take;
};

// A number from min to max into out; seen, when given, is set.
std::function<bool(const std::string&)> numberInto(uint64_t& out, uint64_t min, uint64_t max, bool* seen = nullptr) {
    // The returned function holds a reference to out and a copy of the seen pointer, so both
    // variables must outlive it. The commands below keep them as locals that last through
    // parseOptions.
    return [&out, min, max, seen](const std::string& v) {
        auto n = parseNumber(v);
        // Both limits are inclusive: with 0 to 0xFFFF, 65535 is taken and 65536 refused. Text that
        // is not a number is refused too, and out keeps its default.
        if (!n || *n < min || *n > max) return false;
        out = *n;
        if (seen) *seen = true;
        return true;
    };
}

// The counterpart of numberInto for hex bytes, with the same lifetime rule. nonEmpty refuses a
// value that parses to no bytes, as --raw needs. An option given twice replaces the earlier bytes
// instead of adding to them.
std::function<bool(const std::string&)> bytesInto(std::vector<uint8_t>& out, bool nonEmpty = false, bool* seen = nullptr) {
    return [&out, nonEmpty, seen](const std::string& v) {
        auto b = parseHexBytes(v);
        if (!b || (nonEmpty && b->empty())) return false;
        out = *b;
        if (seen) *seen = true;
        return true;
    };
}

// Reads the options after the command word, "--state DIR" among them (SIMHOST_STATE otherwise).
// 0, or 2 after "simhost CMD: bad OPTION".
int parseOptions(const char* cmd, int argc, char** argv, std::string& state, const std::vector<Option>& options) {
    // Read before the options so that "--state" overrides it.
    if (const char* env = getenv("SIMHOST_STATE")) state = env;
    // Words 0 and 1 are the program and the command. The rest is read strictly in pairs, so the
    // word after an option is its value even when it begins with dashes.
    for (int i = 2; i < argc; i += 2) {
        const std::string a = argv[i];
        const Option* o = nullptr;
        for (const Option& c : options)
            if (a == c.name) o = &c;
        // The bound is tested first, so an option at the end without a value is bad. "--state" is
        // handled here by a comma expression that assigns and yields true. An unknown option
        // leaves o null, which makes the result false.
        const bool good = i + 1 < argc && (a == "--state" ? (state = argv[i + 1], true) : o && o->take(argv[i + 1]));
        if (!good) {
            fprintf(stderr, "simhost %s: bad %s\n", cmd, a.c_str());
            return 2;
        }
    }
    // Catches an empty "--state" value as well as a missing variable.
    if (state.empty()) {
        fprintf(stderr, "simhost %s: no --state and no SIMHOST_STATE\n", cmd);
        return 2;
    }
    return 0;
}

// The longest result is "0x" with 16 digits and the terminator, 19 bytes, which fits the buffer.
std::string hexText(uint64_t v) {
    char b[24];
    snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

}  // namespace

// Exit code 2 means bad options and 1 a failed injection. On success the printed number is the
// result of the last injection, not a sum over --count.
int cmdEvent(int argc, char** argv) {
    std::string state;
    uint64_t host = 0, code = 0, num = 1, vendor = 0, count = 1;
    bool haveHost = false, haveCode = false, haveVendor = false, haveRaw = false;
    std::vector<uint8_t> data, raw;
    const int bad = parseOptions("event", argc, argv, state,
                                 {{"--host", numberInto(host, 0, 0xFFFF, &haveHost)},
                                  {"--code", numberInto(code, 0, 0xFFFFFFFFu, &haveCode)},
                                  {"--num", numberInto(num, 0, 0xFFFFFFFFu)},
                                  {"--vendor-id", numberInto(vendor, 0, UINT64_MAX, &haveVendor)},
                                  {"--data", bytesInto(data)},
                                  {"--raw", bytesInto(raw, true, &haveRaw)},
                                  {"--count", numberInto(count, 1, 1000000)}});
    if (bad) return bad;
    // A raw message is sent as given, so host and code are needed only when the event is built
    // here.
    if (!haveRaw && (!haveHost || !haveCode)) {
        fputs("simhost event: --host and --code are required\n", stderr);
        return 2;
    }
    // haveVendor, not a zero test, decides: an explicit "--vendor-id 0" stays 0 even with code
    // 0xFFFF.
    if (!haveVendor && code == 0xFFFF) vendor = wire::kVendorId;
    // --count N sends N events numbered from --num on, in order.
    int n = 0;
    for (uint64_t i = 0; i < count; ++i) {
        // Raw bytes are sent again unchanged for each count. For built events the number is summed
        // in 64 bits and cut to 32, so --num 0xFFFFFFFF with --count 2 sends 4294967295 and then
        // 0.
        const std::vector<uint8_t> msg =
            haveRaw ? raw
                    : buildFcEvent(static_cast<uint16_t>(host), static_cast<uint32_t>(num + i), static_cast<uint32_t>(code),
                                   vendor, data, static_cast<uint64_t>(time(nullptr)));
        n = netlinkInject(state, msg);
        // Events injected before the failure stay sent, though no journal line is written for
        // them.
        if (n < 0) {
            fprintf(stderr, "simhost event: cannot read %s\n", netlinkDir(state).c_str());
            return 1;
        }
    }
    // A raw event without --host is journalled as host=-1, and count appears only when it is above
    // 1.
    appendJournal(state, "pid=" + std::to_string(getpid()) + " req=netlink-event host=" +
                             (haveHost ? std::to_string(host) : std::string("-1")) + " code=" + hexText(code) +
                             (count > 1 ? " count=" + std::to_string(count) : std::string()) +
                             " receivers=" + std::to_string(n));
    printf("%d\n", n);
    return 0;
}

// Unlike cmdEvent, this hands all its frames to a single injection, so the printed number covers
// the whole batch.
int cmdCtEvent(int argc, char** argv) {
    std::string state;
    uint64_t host = 0, type = 0, tag = 0x100, count = 1, waitMs = 0;
    bool haveHost = false, haveType = false;
    std::vector<uint8_t> data;
    const int bad = parseOptions("ct-event", argc, argv, state,
                                 {{"--host", numberInto(host, 0, 0xFFFF, &haveHost)},
                                  {"--type", numberInto(type, 0, 0xFFFF, &haveType)},
                                  {"--tag", numberInto(tag, 0, 0x7FFFFFFF)},
                                  {"--count", numberInto(count, 1, 1000)},
                                  {"--wait", numberInto(waitMs, 0, 600000)},
                                  {"--data", bytesInto(data)}});
    if (bad) return bad;
    if (!haveHost || !haveType) {
        fputs("simhost ct-event: --host and --type are required\n", stderr);
        return 2;
    }
    const int h = static_cast<int>(host);
    // --wait: until a waiter of that type is registered on the host. A pause the server never
    // fast-forwards (ppoll is not one of the sleeps it shortens).
    for (uint64_t waited = 0; waited < waitMs && ctWaiters(state, h, static_cast<uint32_t>(type)) == 0; waited += 5) {
        // Five milliseconds in nanoseconds. With --wait 12 the waiters are checked at 0, 5 and 10,
        // giving at most three pauses. Running out of time is no error: the frames are injected
        // anyway. With --wait 0 there is no check at all.
        timespec pause{0, 5 * 1000 * 1000};
        ppoll(nullptr, 0, &pause, nullptr);
    }
    std::vector<CtFrame> frames;
    // Tags rise by one per frame. The limits on --tag and --count keep the sum within 32 bits:
    // 0x7FFFFFFF plus 999 is 0x800003E6.
    for (uint64_t i = 0; i < count; ++i) frames.push_back(CtFrame{static_cast<uint32_t>(tag + i), static_cast<uint32_t>(type), data});
    const int n = ctInject(state, h, static_cast<uint32_t>(type), frames);
    if (n < 0) {
        fprintf(stderr, "simhost ct-event: cannot write %s\n", ctHostDir(state, h).c_str());
        return 1;
    }
    appendJournal(state, "pid=" + std::to_string(getpid()) + " req=ct-event host=" + std::to_string(host) + " type=" +
                             hexText(type) + " count=" + std::to_string(count) + " receivers=" + std::to_string(n));
    printf("%d\n", n);
    return 0;
}

// A reload changes no configuration. It journals the mode and line count that "/etc/kestrad.conf"
// has at this moment, or that the file is missing.
int standinKestrad(int argc, char** argv) {
    const char* state = getenv("SIMHOST_STATE");
    const std::string action = argc > 1 ? argv[1] : "";
    if (action != "reload") {
        fprintf(stderr, "Usage: /etc/init.d/kestrad {reload}\n");
        return 1;
    }
    // The journal is the only result of a reload, so an unset or empty state directory is an
    // error.
    if (!state || !*state) {
        fputs("kestrad: the simulated server is not available\n", stderr);
        return 1;
    }
    std::string line = "pid=" + std::to_string(getpid()) + " prog=kestrad req=reload";
    struct stat sb;
    // lstat describes the entry itself: a symbolic link is reported with its own mode and
    // conf_kind=other, not as the file it points to.
    if (::lstat("/etc/kestrad.conf", &sb) == 0) {
        char mode[16];
        // The mask drops the file type and keeps the permission and special bits, so a regular
        // file with mode 0600 prints as "0600".
        snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(sb.st_mode & 07777));
        std::string text;
        readFile("/etc/kestrad.conf", text);
        // Lines are counted as newline characters, so a last line without one is not counted:
        // "a\nb" gives 1.
        line += std::string(" conf_mode=") + mode + " conf_lines=" +
                std::to_string(std::count(text.begin(), text.end(), '\n')) + (S_ISREG(sb.st_mode) ? "" : " conf_kind=other");
    } else {
        line += " conf=missing";
    }
    appendJournal(state, line);
    return 0;
}

}  // namespace sim

// Files an adapter holds beside its state and regions (images, objects, load lists).
void showObjects(const std::string& state, const std::string& adapter) {
    // Names are gathered and sorted before printing, because readdir promises no order. A
    // directory that cannot be opened leaves the list empty and nothing is printed.
    std::vector<std::string> names;
    if (DIR* d = ::opendir(sim::adapterDir(state, adapter).c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            // Besides the adapter's own state, lock and regions, this drops hidden entries and
            // names that contain ".tmp.".
            if (n[0] == '.' || n == "state" || n == "lock" || n.rfind("region-", 0) == 0 || n.find(".tmp.") != std::string::npos)
                continue;
            // A function's own regions (fn<N>/) are shown with the adapter's regions.
            if (n.size() > 2 && n.rfind("fn", 0) == 0 && n.find_first_not_of("0123456789", 2) == std::string::npos)
                continue;
            // Names that merely resemble a function directory get here: "fn0" was skipped, but
            // "fn" and "fn1a" are listed.
            names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        std::string data;
        // An entry that cannot be read is still listed, by name and without a size.
        if (!sim::readFile(sim::adapterDir(state, adapter) + "/" + n, data)) {
            printf("  object %s\n", n.c_str());
            continue;
        }
        printf("  object %s: %zu bytes\n", n.c_str(), data.size());
        // At most the first 64 bytes are dumped, while the size printed above is the full one. An
        // empty object has no dump rows.
        size_t shown = data.size() < 64 ? data.size() : 64;
        for (size_t off = 0; off < shown; off += 16) {
            // The last row may be short: 40 bytes give rows of 16, 16 and 8 at offsets 0000, 0010
            // and 0020.
            size_t k = shown - off < 16 ? shown - off : 16;
            printf("    %04zx: %s\n", off, sim::hexBytes(reinterpret_cast<const uint8_t*>(data.data()) + off, k).c_str());
        }
    }
}
