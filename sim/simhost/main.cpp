// simhost: builds a simulated server from a description and runs a command inside it.
//
//   simhost run --server FILE [--state DIR] [--keep] -- COMMAND [ARGS...]
//   simhost show --state DIR
//   simhost event [--state DIR] --host N --code CODE [--num N] [--data HEX] [--vendor-id ID] [--count N]
//   simhost event [--state DIR] --raw HEX [--count N]
//   simhost ct-event [--state DIR] --host N --type T [--data HEX] [--tag N] [--count N] [--wait MS]
//
// Called as "modinfo", "modprobe", "lsmod", "rmmod", "ethtool" or "ip" (the links in the server's
// bin directory), it answers as those commands would from the description and the server's state;
// called as "kestrad" (the server's "/etc/init.d/kestrad"), it records a reload of the
// authentication daemon in the journal.
#include "adapter_state.h"
#include "desc.h"
#include "host_modules.h"
#include "ini.h"
#include "namespace.h"
#include "standins.h"
#include "sysfs_tree.h"
#include "vports.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#ifndef SIMHOST_DRIVER_PATH
#define SIMHOST_DRIVER_PATH ""
#endif

namespace {

int usage() {
    fputs("usage: simhost run --server FILE [--state DIR] [--keep] -- COMMAND [ARGS...]\n"
          "       simhost show --state DIR\n"
          "       simhost event [--state DIR] --host N --code CODE [--num N] [--data HEX] [--vendor-id ID] [--count N]\n"
          "       simhost event [--state DIR] --raw HEX [--count N]\n"
          "       simhost ct-event [--state DIR] --host N --type T [--data HEX] [--tag N] [--count N] [--wait MS]\n",
          stderr);
    return 2;
}

std::string selfPath() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = 0;
    return buf;
}

bool mkdirOk(const std::string& p, mode_t m = 0755) { return ::mkdir(p.c_str(), m) == 0 || errno == EEXIST; }

std::string driverPath() {
    const char* env = getenv("SIMHOST_DRIVER");
    if (env && *env) return env;
    return SIMHOST_DRIVER_PATH;
}

// The absolute form of a path the caller names (symlinks resolved where it exists), or "" when the
// text does not look like a path.
std::string namedPath(const std::string& text, const std::string& cwd) {
    struct stat sb;
    if (text.empty() || (text[0] != '/' && text.find('/') == std::string::npos && ::stat(text.c_str(), &sb) != 0))
        return "";
    char real[PATH_MAX];
    if (::realpath(text.c_str(), real)) return real;
    return text[0] == '/' ? text : cwd + "/" + text;
}

// What the command needs from the caller's machine: the server description, the working directory,
// the program (looked up on PATH like execvp does), its arguments that name paths, and the stand-ins.
std::vector<std::string> reachablePaths(const std::string& server, char** args) {
    char buf[PATH_MAX];
    const std::string cwd = ::getcwd(buf, sizeof buf) ? buf : "";
    std::vector<std::string> paths{server, cwd, selfPath(), driverPath()};
    const std::string program = args[0];
    if (program.find('/') == std::string::npos) {
        const char* path = getenv("PATH");
        std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
        for (size_t at = 0; at <= dirs.size();) {
            size_t end = dirs.find(':', at);
            if (end == std::string::npos) end = dirs.size();
            const std::string candidate = (end > at ? dirs.substr(at, end - at) : ".") + "/" + program;
            if (::access(candidate.c_str(), X_OK) == 0) {
                paths.push_back(namedPath(candidate, cwd));
                break;
            }
            at = end + 1;
        }
    }
    for (char** a = args; *a; ++a) paths.push_back(namedPath(*a, cwd));
    return paths;
}

// Prepares the state directory: sysfs tree, /dev staging, bin directory, adapter state.
bool prepareState(const sim::Server& srv, const std::string& state, std::string& err) {
    if (!mkdirOk(state) || !mkdirOk(state + "/root")) {
        err = "cannot create " + state + ": " + strerror(errno);
        return false;
    }
    for (const auto& a : srv.adapters)
        if (!sim::initAdapterState(state, a, srv, err)) return false;

    sim::removeTree(state + "/sys");
    sim::removeTree(state + "/root/dev");
    sim::removeTree(state + "/bin");
    if (!mkdirOk(state + "/sys") || !mkdirOk(state + "/root/dev") || !mkdirOk(state + "/bin")) {
        err = "cannot create directories in " + state + ": " + strerror(errno);
        return false;
    }
    if (!sim::initModules(state, srv, err)) return false;
    // Virtual ports created or deleted in earlier runs on this state.
    sim::Server live = srv;
    if (!sim::applyVportState(live, state, err)) return false;
    if (!sim::buildSysfs(live, state + "/sys", state, err)) return false;
    if (!sim::buildBsgNodes(live, state + "/root/dev/bsg", err)) return false;
    if (!sim::buildLunNodes(live, state + "/root/dev", err)) return false;
    const std::string self = selfPath();
    for (const char* tool : {"modinfo", "modprobe", "lsmod", "rmmod", "ethtool", "ip"}) {
        if (::symlink(self.c_str(), (state + "/bin/" + tool).c_str()) != 0) {
            err = std::string("cannot link ") + tool + ": " + strerror(errno);
            return false;
        }
    }
    int fd = ::open((state + "/journal").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    return true;
}

// LD_PRELOAD splits its list at blanks and colons and has no quoting: a driver whose path holds one
// is named by a link in the server's private /tmp instead.
std::string preloadName(const std::string& driver) {
    if (driver.find_first_of(" \t\n:") == std::string::npos) return driver;
    const std::string dir = "/tmp/.simhost", link = dir + "/libsimdriver.so";
    ::unlink(link.c_str());
    if ((::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) || ::symlink(driver.c_str(), link.c_str()) != 0) {
        fprintf(stderr, "simhost: cannot link %s for the preload: %s\n", driver.c_str(), strerror(errno));
        return driver;
    }
    return link;
}

void setEnv(const std::string& state, const std::string& server) {
    setenv("SIMHOST_STATE", state.c_str(), 1);
    setenv("SIMHOST_SERVER", server.c_str(), 1);
    const char* path = getenv("PATH");
    std::string p = state + "/bin:" + (path && *path ? path : "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    setenv("PATH", p.c_str(), 1);
    std::string drv = driverPath();
    if (!drv.empty()) {
        const char* pre = getenv("LD_PRELOAD");
        std::string v = preloadName(drv) + (pre && *pre ? std::string(":") + pre : "");
        setenv("LD_PRELOAD", v.c_str(), 1);
    }
    // A preloaded library ahead of the sanitizer runtime is expected here.
    const char* asan = getenv("ASAN_OPTIONS");
    std::string a = asan && *asan ? std::string(asan) + ":verify_asan_link_order=0" : "verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", a.c_str(), 1);
}

int cmdRun(int argc, char** argv) {
    std::string server, state;
    bool keep = false;
    int i = 2;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") { ++i; break; }
        if (a == "--server" && i + 1 < argc) server = argv[++i];
        else if (a == "--state" && i + 1 < argc) state = argv[++i];
        else if (a == "--keep") keep = true;
        else return usage();
    }
    if (server.empty() || i >= argc) return usage();
    char real[PATH_MAX];
    if (!::realpath(server.c_str(), real)) {
        fprintf(stderr, "simhost: cannot find server description %s: %s\n", server.c_str(), strerror(errno));
        return 2;
    }
    server = real;
    sim::Server srv;
    std::string err;
    if (!sim::loadServer(server, srv, err)) {
        fprintf(stderr, "simhost: %s\n", err.c_str());
        return 2;
    }
    bool temporary = state.empty();
    if (temporary) {
        char tmpl[] = "/tmp/simhost.XXXXXX";
        if (!::mkdtemp(tmpl)) {
            fprintf(stderr, "simhost: cannot create a state directory: %s\n", strerror(errno));
            return 2;
        }
        state = tmpl;
    } else {
        if (!mkdirOk(state)) {
            fprintf(stderr, "simhost: cannot create %s: %s\n", state.c_str(), strerror(errno));
            return 2;
        }
        if (!::realpath(state.c_str(), real)) {
            fprintf(stderr, "simhost: %s: %s\n", state.c_str(), strerror(errno));
            return 2;
        }
        state = real;
    }
    const std::vector<std::string> reachable = reachablePaths(server, argv + i);
    // A server that lives only as long as the command is built in memory inside its namespace and
    // goes with it: nothing to write to the disk or to remove afterwards.
    const bool inMemory = temporary && !keep;
    if (!inMemory && !prepareState(srv, state, err)) {
        fprintf(stderr, "simhost: %s\n", err.c_str());
        return 2;
    }
    fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        fprintf(stderr, "simhost: fork: %s\n", strerror(errno));
        if (inMemory) ::rmdir(state.c_str());
        return 2;
    }
    if (pid == 0) {
        char cwd[PATH_MAX];
        const bool haveCwd = ::getcwd(cwd, sizeof cwd) != nullptr;
        if (!sim::enterNamespaces(err) || (inMemory && !sim::mountScratch(state, err))) {
            fprintf(stderr, "simhost: cannot build the server: %s\n", err.c_str());
            _exit(2);
        }
        if (inMemory && !prepareState(srv, state, err)) {
            fprintf(stderr, "simhost: %s\n", err.c_str());
            _exit(2);
        }
        if (!sim::layServer(state, reachable, err)) {
            fprintf(stderr, "simhost: cannot build the server: %s\n", err.c_str());
            _exit(2);
        }
        if (!sim::placeDaemonFiles(state, srv.kestrad, srv.krdStore, selfPath(), err)) {
            fprintf(stderr, "simhost: cannot build the server: %s\n", err.c_str());
            _exit(2);
        }
        // Onto the working directory as the server shows it (bound back when /tmp covered it).
        if (haveCwd && ::chdir(cwd) != 0) {
            fprintf(stderr, "simhost: cannot enter %s: %s\n", cwd, strerror(errno));
            _exit(2);
        }
        setEnv(state, server);
        ::execvp(argv[i], argv + i);
        fprintf(stderr, "simhost: cannot run %s: %s\n", argv[i], strerror(errno));
        _exit(127);
    }
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    int rc = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : 2;
    if (inMemory) ::rmdir(state.c_str());  // the empty mount point, as seen from here
    else if (temporary) fprintf(stderr, "simhost: state kept in %s\n", state.c_str());
    return rc;
}

// The factory IEEE address a region holds: region 16 as two little-endian words whose top byte is
// the address's first, region 32 (of SLI-4 functions) in name order.
std::string ieeeText(const std::vector<uint8_t>& d, int region) {
    static const int kWordOrder[] = {3, 2, 1, 0, 7, 6, 5, 4};
    std::string out;
    char b[4];
    for (int i = 0; i < 8; ++i) {
        snprintf(b, sizeof b, i ? ":%02x" : "%02x", d[region == 16 ? kWordOrder[i] : i]);
        out += b;
    }
    return out;
}

void printHex(const std::vector<uint8_t>& d) {
    for (size_t off = 0; off < d.size(); off += 16) {
        size_t n = d.size() - off < 16 ? d.size() - off : 16;
        printf("    %04zx: %s\n", off, sim::hexBytes(d.data() + off, n).c_str());
    }
}

// The libkova stand-in keeps its changes (flash upgrades, property writes) in STATE/kova/state,
// one "P path<TAB>value" or "R path<TAB>count" a line; it is replaced atomically, so no lock.
void showKova(const std::string& state) {
    FILE* f = fopen((state + "/kova/state").c_str(), "r");
    if (f == nullptr) return;
    printf("converged controllers (libkova stand-in)\n");
    char line[1024];
    while (fgets(line, sizeof line, f) != nullptr) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        const size_t tab = l.find('\t');
        if (l.size() > 2 && l[1] == ' ' && tab != std::string::npos) {
            const std::string key = l.substr(2, tab - 2), value = l.substr(tab + 1);
            if (l[0] == 'P') {
                printf("  %s = %s\n", key.c_str(), value.c_str());
                continue;
            }
            if (l[0] == 'R') {
                printf("  %s: scripted results used = %s\n", key.c_str(), value.c_str());
                continue;
            }
        }
        printf("  %s\n", l.c_str());
    }
    fclose(f);
}

int cmdShow(int argc, char** argv) {
    std::string state;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--state" && i + 1 < argc) state = argv[++i];
        else return usage();
    }
    if (state.empty()) {
        const char* env = getenv("SIMHOST_STATE");
        if (env) state = env;
    }
    if (state.empty()) return usage();
    std::vector<std::string> names;
    std::string listing;
    if (DIR* d = ::opendir((state + "/adapters").c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        ::closedir(d);
    } else {
        fprintf(stderr, "simhost: %s holds no server state\n", state.c_str());
        return 1;
    }
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        sim::AdapterState st;
        sim::BoardLock lock(state, n);
        if (!sim::loadAdapterState(state, n, st)) {
            fprintf(stderr, "simhost: adapter %s: unreadable state\n", n.c_str());
            return 1;
        }
        printf("adapter %s\n", n.c_str());
        for (const auto& [k, v] : st.kv) printf("  %s = %s\n", k.c_str(), v.c_str());
        // The adapter's regions, then those its functions hold for themselves ("fn4/region 16").
        std::vector<std::pair<std::string, std::string>> owners = {{n, ""}};
        if (DIR* d = ::opendir(sim::adapterDir(state, n).c_str())) {
            std::vector<std::string> fns;
            while (dirent* e = ::readdir(d)) {
                int f;
                if (sscanf(e->d_name, "fn%d", &f) == 1 && std::string(e->d_name) == "fn" + std::to_string(f))
                    fns.push_back(e->d_name);
            }
            ::closedir(d);
            std::sort(fns.begin(), fns.end());
            for (const auto& f : fns) owners.emplace_back(n + "/" + f, f + "/");
        }
        for (const auto& [owner, label] : owners) {
            for (int r : sim::listRegions(state, owner)) {
                std::vector<uint8_t> data;
                sim::RegionKind kind = sim::readRegion(state, owner, r, data);
                if (kind == sim::RegionKind::Uninitialised) {
                    printf("  %sregion %d: uninitialised\n", label.c_str(), r);
                } else {
                    printf("  %sregion %d: %zu bytes\n", label.c_str(), r, data.size());
                    printHex(data);
                    if ((r == 16 || r == 32) && data.size() >= 8)
                        printf("  %sfactory IEEE address %s\n", label.c_str(), ieeeText(data, r).c_str());
                }
            }
        }
        showObjects(state, n);
    }
    std::string vports;
    if (sim::readFile(state + "/vports", vports)) printf("virtual ports (created and deleted ones applied)\n%s", vports.c_str());
    showKova(state);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string base = argv[0];
    size_t slash = base.rfind('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    if (base == "modinfo") return sim::standinModinfo(argc, argv);
    if (base == "modprobe") return sim::standinModprobe(argc, argv);
    if (base == "kestrad") return sim::standinKestrad(argc, argv);
    if (base == "lsmod") return sim::standinLsmod(argc, argv);
    if (base == "rmmod") return sim::standinRmmod(argc, argv);
    if (base == "ethtool") return sim::standinEthtool(argc, argv);
    if (base == "ip") return sim::standinIp(argc, argv);
    if (argc < 2) return usage();
    std::string cmd = argv[1];
    if (cmd == "run") return cmdRun(argc, argv);
    if (cmd == "show") return cmdShow(argc, argv);
    if (cmd == "event") return sim::cmdEvent(argc, argv);
    if (cmd == "ct-event") return sim::cmdCtEvent(argc, argv);
    return usage();
}
