// Stand-ins for ethtool and ip over the server's NIC functions: driver information and firmware
// flashing through the NIC driver (sim/common/nic_flash), and the interfaces' up/down state, kept
// in the adapter state so that the next run's sysfs shows it too.
#include "standins.h"

#include "adapter_state.h"
#include "desc.h"
#include "host_modules.h"
#include "ini.h"
#include "nic_flash.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace sim {

namespace {

// Both variables must be set before the description is read. If either is missing, err stays empty
// and the message ends without the ": reason" part. On failure state is left untouched, and the
// callers return 1 before they use it.
bool loadServerEnv(Server& srv, std::string& state, const char* tool) {
    const char* path = getenv("SIMHOST_SERVER");
    const char* st = getenv("SIMHOST_STATE");
    std::string err;
    if (!path || !st || !loadServer(path, srv, err)) {
        fprintf(stderr, "%s: the simulated server is not available%s%s\n", tool, err.empty() ? "" : ": ", err.c_str());
        return false;
    }
    state = st;
    return true;
}

// The start of a journal line, such as "pid=4321 prog=ip". Callers append further fields with a
// leading space.
std::string who(const char* tool) { return "pid=" + std::to_string(getpid()) + " prog=" + tool; }

int ethtoolBadArguments() {
    fputs("ethtool: bad command line argument(s)\nFor more information run ethtool -h\n", stderr);
    return 1;
}

// The flash line depends on the same srv.ethtoolFlash that admits -f in standinEthtool, so keep
// the two conditions in step.
void ethtoolHelp(const Server& srv) {
    printf("ethtool version 6.1\n"
           "Usage:\n"
           "        ethtool DEVNAME\tDisplay standard information about device\n"
           "        ethtool -i|--driver DEVNAME\tShow driver information\n");
    if (srv.ethtoolFlash) printf("        ethtool -f|--flash DEVNAME FILENAME [ REGION-NUMBER-TO-FLASH ]\n");
    printf("        ethtool -h|--help\tShow this help\n");
}

// An unreadable file gives the same empty string as an empty one. Trailing newlines and spaces go,
// because standinIp prints the value in the middle of a line.
std::string readSys(const std::string& path) {
    std::string v;
    if (!readFile(path, v)) return "";
    while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
    return v;
}

// Joins the adapter's pci and the function number: "0000:03:00" and 1 give "0000:03:00.1". An
// adapter the description lacks gives an empty string.
std::string busInfo(const Server& srv, const Function& f) {
    const Adapter* a = srv.adapter(f.adapter);
    return a ? a->pci + "." + std::to_string(f.function) : "";
}

// The key "link.<netdev>", which standinIp writes, takes precedence over the description's f.link.
// An interface described as up therefore reads as down after "ip link set NAME down". Anything but
// the exact word "up" counts as down.
bool interfaceUp(const std::string& state, const Function& f) {
    AdapterState st;
    if (loadAdapterState(state, f.adapter, st)) return st.get("link." + f.netdev, f.link) == "up";
    return f.link == "up";
}

}  // namespace

int standinEthtool(int argc, char** argv) {
    Server srv;
    std::string state;
    if (!loadServerEnv(srv, state, "ethtool")) return 1;
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty()) return ethtoolBadArguments();
    if (a[0] == "-h" || a[0] == "--help") {
        ethtoolHelp(srv);
        return 0;
    }
    // A known option with the wrong number of words matches no branch and reaches the
    // bad-arguments return at the end.
    if ((a[0] == "-i" || a[0] == "--driver") && a.size() == 2) {
        std::string version, why;
        if (!nicFirmwareVersion(state, srv, a[1], version, why)) {
            fprintf(stderr, "Cannot get driver information: %s\n", why.c_str());
            return 71;
        }
        const Function* f = nicOfInterface(srv, a[1]);
        printf("driver: %s\nversion: %s\nfirmware-version: %s\nexpansion-rom-version: \nbus-info: %s\n"
               "supports-statistics: yes\nsupports-test: yes\nsupports-eeprom-access: yes\n"
               "supports-register-dump: no\nsupports-priv-flags: no\n",
               f->driver.c_str(), srv.driverVersion.c_str(), version.c_str(), busInfo(srv, *f).c_str());
        return 0;
    }
    if ((a[0] == "-f" || a[0] == "--flash") && srv.ethtoolFlash && (a.size() == 3 || a.size() == 4)) {
        // The region number is only checked for being decimal digits and does not reach nicFlash:
        // "2" passes, "0x2" is refused before anything is flashed.
        if (a.size() == 4 && a[3].find_first_not_of("0123456789") != std::string::npos) return ethtoolBadArguments();
        std::string why;
        if (nicFlash(state, srv, a[1], a[2], who("ethtool"), why) != 0) {
            fprintf(stderr, "Flashing failed: %s\n", why.c_str());
            return 1;
        }
        return 0;
    }
    // An empty argument is legal here: a[0][0] is then the terminating null character, so the
    // empty name goes to the interface lookup.
    if (a.size() == 1 && a[0][0] != '-') {
        const Function* f = nicOfInterface(srv, a[0]);
        // An interface exists for the caller only while its driver is loaded. The null test must
        // come first, since the second test reads f->driver.
        if (f == nullptr || !moduleLoaded(state, srv, f->driver)) {
            fprintf(stderr, "Cannot get device settings: No such device\n");
            return 75;
        }
        printf("Settings for %s:\n\tSpeed: 10000Mb/s\n\tDuplex: Full\n\tLink detected: %s\n", a[0].c_str(),
               interfaceUp(state, *f) ? "yes" : "no");
        return 0;
    }
    return ethtoolBadArguments();
}

int standinIp(int argc, char** argv) {
    Server srv;
    std::string state;
    if (!loadServerEnv(srv, state, "ip")) return 1;
    std::vector<std::string> a(argv + 1, argv + argc);
    // ip link show [dev] NAME | ip link set [dev] NAME up|down
    if (a.size() < 3 || (a[0] != "link" && a[0] != "l") || (a[1] != "show" && a[1] != "set")) {
        fputs("ip: this server answers \"ip link show [dev] NAME\" and \"ip link set [dev] NAME up|down\" only\n", stderr);
        return 255;
    }
    size_t at = 2;
    // "dev" is skipped only when another word follows, which keeps at inside the vector. "ip link
    // show dev" thus looks up an interface called "dev".
    if (a[at] == "dev" && at + 1 < a.size()) ++at;
    const std::string name = a[at];
    const Function* f = nicOfInterface(srv, name);
    if (f == nullptr || !moduleLoaded(state, srv, f->driver)) {
        fprintf(stderr, "Device \"%s\" does not exist.\n", name.c_str());
        return 1;
    }
    const std::string dir = "/sys/class/net/" + name;
    if (a[1] == "show") {
        if (at + 1 != a.size()) return 255;
        const bool up = interfaceUp(state, *f);
        printf("%s: %s: <BROADCAST,MULTICAST%s> mtu 1500 qdisc mq state %s mode DEFAULT group default qlen 1000\n"
               "    link/ether %s brd ff:ff:ff:ff:ff:ff\n",
               readSys(dir + "/ifindex").c_str(), name.c_str(), up ? ",UP,LOWER_UP" : "", up ? "UP" : "DOWN",
               readSys(dir + "/address").c_str());
        return 0;
    }
    // Exactly one word may follow the name. For "link set dev eth0 up", at is 3 and the size is 5,
    // so a[4] is the new state.
    if (at + 2 != a.size() || (a[at + 1] != "up" && a[at + 1] != "down")) {
        fprintf(stderr, "Error: either \"dev\" is duplicate, or \"%s\" is a garbage.\n",
                at + 1 < a.size() ? a[at + 1].c_str() : "");
        return 255;
    }
    const bool up = a[at + 1] == "up";
    {
        // The lock covers load, change and save, so that two runs holding it in turn do not
        // overwrite each other's keys. The block ends before the sysfs files are written.
        BoardLock lock(state, f->adapter);
        AdapterState st;
        loadAdapterState(state, f->adapter, st);
        st.set("link." + name, up ? "up" : "down");
        // Returning here keeps sysfs and the journal from reporting a state that was not stored.
        if (!saveAdapterState(state, f->adapter, st)) {
            fprintf(stderr, "RTNETLINK answers: Input/output error\n");
            return 2;
        }
    }
    // The running server's sysfs follows at once.
    writeFileAtomic(dir + "/flags", up ? "0x1003\n" : "0x1002\n");
    writeFileAtomic(dir + "/operstate", up ? "up\n" : "down\n");
    writeFileAtomic(dir + "/carrier", up ? "1\n" : "0\n");
    appendJournal(state, who("ip") + " req=link dev=" + name + " state=" + (up ? "up" : "down"));
    return 0;
}

}  // namespace sim
