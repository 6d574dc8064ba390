// Stand-ins for modinfo, modprobe, lsmod and rmmod, answering from the server description and its
// loaded-module list, and the netlink event injector.
#include "standins.h"

#include "adapter_state.h"
#include "desc.h"
#include "host_modules.h"
#include "ini.h"
#include "netlink_bus.h"
#include "wire.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace sim {

namespace {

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

std::string moduleDescription(const std::string& m) {
    if (m == "tfcd") return "Torvik Fibre Channel driver";
    if (m == "zorvfcoe") return "Zorvik FCoE driver";
    if (m == "kqnet") return "Kestrel NIC driver";
    if (m == "kqiscsi") return "Kestrel iSCSI driver";
    if (m == "sg") return "SCSI generic (sg) driver";
    return m + " driver";
}

}  // namespace

int standinModinfo(int argc, char** argv) {
    Server srv;
    if (!loadFromEnv(srv, "modinfo")) return 1;
    std::string field;
    bool nul = false;
    std::vector<std::string> mods;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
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
    const char end = nul ? '\0' : '\n';
    for (const auto& m : mods) {
        if (!srv.knowsModule(m)) {
            fprintf(stderr, "modinfo: ERROR: Module %s not found.\n", m.c_str());
            rc = 1;
            continue;
        }
        const std::string file = "/lib/modules/" + release() + "/extra/" + m + ".ko";
        std::vector<std::pair<std::string, std::string>> fields = {
            {"filename", file}, {"version", m == "sg" ? "3.5.36" : srv.driverVersion},
            {"description", moduleDescription(m)}, {"license", "GPL"}, {"name", m}};
        for (const auto& [k, v] : fields) {
            if (!field.empty()) {
                if (k == field) printf("%s%c", v.c_str(), end);
            } else {
                printf("%-16s%s%c", (k + ":").c_str(), v.c_str(), end);
            }
        }
    }
    return rc;
}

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
        if (!remove && !mods.empty()) break;  // the words after a module are its parameters
    }
    const char* state = getenv("SIMHOST_STATE");
    for (const auto& m : mods) {
        if (!srv.knowsModule(m) && !(state && moduleLoaded(state, srv, m))) {
            if (!quiet) fprintf(stderr, "modprobe: FATAL: Module %s not found in directory /lib/modules/%s\n", m.c_str(), release().c_str());
            return 1;
        }
        if (state) setModuleLoaded(state, srv, m, !remove);
    }
    return 0;
}

int standinLsmod(int, char**) {
    Server srv;
    if (!loadFromEnv(srv, "lsmod")) return 1;
    const char* state = getenv("SIMHOST_STATE");
    printf("Module                  Size  Used by\n");
    for (const auto& m : loadedModules(state ? state : "", srv)) printf("%-19s %8u  0\n", m.c_str(), 65536u);
    return 0;
}

int standinRmmod(int argc, char** argv) {
    Server srv;
    if (!loadFromEnv(srv, "rmmod")) return 1;
    const char* state = getenv("SIMHOST_STATE");
    int rc = 0;
    bool any = false;
    for (int i = 1; i < argc; ++i) {
        std::string m = argv[i];
        if (!m.empty() && m[0] == '-') continue;
        any = true;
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

int cmdEvent(int argc, char** argv) {
    std::string state;
    const char* env = getenv("SIMHOST_STATE");
    if (env) state = env;
    long host = -1;
    uint64_t code = 0, num = 1, vendor = 0;
    bool haveCode = false, haveVendor = false;
    std::vector<uint8_t> data, raw;
    bool haveRaw = false;
    auto bad = [](const char* what) {
        fprintf(stderr, "simhost event: bad %s\n", what);
        return 2;
    };
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return bad(a.c_str());
        std::string v = argv[++i];
        if (a == "--state") state = v;
        else if (a == "--host") { auto n = parseNumber(v); if (!n || *n > 0xFFFF) return bad("--host"); host = static_cast<long>(*n); }
        else if (a == "--code") { auto n = parseNumber(v); if (!n || *n > 0xFFFFFFFFu) return bad("--code"); code = *n; haveCode = true; }
        else if (a == "--num") { auto n = parseNumber(v); if (!n || *n > 0xFFFFFFFFu) return bad("--num"); num = *n; }
        else if (a == "--vendor-id") { auto n = parseNumber(v); if (!n) return bad("--vendor-id"); vendor = *n; haveVendor = true; }
        else if (a == "--data") { auto b = parseHexBytes(v); if (!b) return bad("--data"); data = *b; }
        else if (a == "--raw") { auto b = parseHexBytes(v); if (!b || b->empty()) return bad("--raw"); raw = *b; haveRaw = true; }
        else return bad(a.c_str());
    }
    if (state.empty()) {
        fputs("simhost event: no --state and no SIMHOST_STATE\n", stderr);
        return 2;
    }
    std::vector<uint8_t> msg;
    if (haveRaw) {
        msg = raw;
    } else {
        if (host < 0 || !haveCode) {
            fputs("simhost event: --host and --code are required\n", stderr);
            return 2;
        }
        if (!haveVendor && code == 0xFFFF) vendor = wire::kVendorId;
        msg = buildFcEvent(static_cast<uint16_t>(host), static_cast<uint32_t>(num), static_cast<uint32_t>(code), vendor,
                           data, static_cast<uint64_t>(time(nullptr)));
    }
    int n = netlinkInject(state, msg);
    if (n < 0) {
        fprintf(stderr, "simhost event: cannot read %s\n", netlinkDir(state).c_str());
        return 1;
    }
    appendJournal(state, "pid=" + std::to_string(getpid()) + " req=netlink-event host=" + std::to_string(host) +
                             " code=0x" + [&] { char b[16]; snprintf(b, sizeof b, "%x", static_cast<unsigned>(code)); return std::string(b); }() +
                             " receivers=" + std::to_string(n));
    printf("%d\n", n);
    return 0;
}

}  // namespace sim

// Files an adapter holds beside its state and regions (images, objects, load lists).
void showObjects(const std::string& state, const std::string& adapter) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(sim::adapterDir(state, adapter).c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n[0] == '.' || n == "state" || n == "lock" || n.rfind("region-", 0) == 0 || n.find(".tmp.") != std::string::npos)
                continue;
            // A function's own regions (fn<N>/) are shown with the adapter's regions.
            if (n.size() > 2 && n.rfind("fn", 0) == 0 && n.find_first_not_of("0123456789", 2) == std::string::npos)
                continue;
            names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        std::string data;
        if (!sim::readFile(sim::adapterDir(state, adapter) + "/" + n, data)) {
            printf("  object %s\n", n.c_str());
            continue;
        }
        printf("  object %s: %zu bytes\n", n.c_str(), data.size());
        size_t shown = data.size() < 64 ? data.size() : 64;
        for (size_t off = 0; off < shown; off += 16) {
            size_t k = shown - off < 16 ? shown - off : 16;
            printf("    %04zx: %s\n", off, sim::hexBytes(reinterpret_cast<const uint8_t*>(data.data()) + off, k).c_str());
        }
    }
}
