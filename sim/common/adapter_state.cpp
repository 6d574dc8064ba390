// Adapter state in the server's state directory.
#include "adapter_state.h"

#include "ini.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

// Keeps what an adapter remembers between runs in files under its directory: one text of key/value
// lines, read and written whole, and a file per configuration region. initAdapterState seeds both
// from the description once; restoreFactoryConfiguration later puts names back in the AdapterState
// in memory and regions back on disk. The region functions take an owner name that becomes part of
// the path, so the same code serves an adapter and a PCI function. None of the load, save or
// region functions locks anything: a caller that loads, changes and saves has to hold a BoardLock
// across the whole sequence.
std::string AdapterState::get(const std::string& key, const std::string& def) const {
    auto it = kv.find(key);
    return it == kv.end() ? def : it->second;
}

// A missing key and a value that is no number both give `def`, so the caller cannot tell the two
// apart.
uint64_t AdapterState::getNum(const std::string& key, uint64_t def) const {
    auto it = kv.find(key);
    if (it == kv.end()) return def;
    auto v = parseNumber(it->second);
    return v ? *v : def;
}

void AdapterState::setNum(const std::string& key, uint64_t value) { kv[key] = std::to_string(value); }

std::string adapterDir(const std::string& stateDir, const std::string& name) {
    return stateDir + "/adapters/" + name;
}

// `st` is replaced only after the file has been read and parsed; on failure it keeps what it held.
bool loadAdapterState(const std::string& stateDir, const std::string& name, AdapterState& st) {
    std::string text, err;
    if (!readFile(adapterDir(stateDir, name) + "/state", text)) return false;
    IniFile ini;
    if (!parseIni(text, ini, err)) return false;
    st.kv.clear();
    // Sections are flattened into one map, so a key that occurs twice ends up with its last value.
    for (const auto& s : ini.sections)
        for (const auto& e : s.entries) st.kv[e.key] = e.value;
    return true;
}

// Keys and values are written as they are, so neither may hold a newline. The map is ordered by
// key, so equal states give equal text.
bool saveAdapterState(const std::string& stateDir, const std::string& name, const AdapterState& st) {
    std::string text;
    for (const auto& [k, v] : st.kv) text += k + " = " + v + "\n";
    return writeFileAtomic(adapterDir(stateDir, name) + "/state", text);
}

// Makes one level only, so parents have to be created first. An existing path counts as success,
// and after a failure errno is still that of mkdir for the caller's message.
static bool mkdirOk(const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0 || errno == EEXIST; }

// The names each host of the adapter runs with as the description gives them.
static void describedNames(const Adapter& a, const Server& srv, AdapterState& st) {
    for (int h : srv.hosts()) {
        const Adapter* ha = srv.adapterOfHost(h);
        // hosts() lists virtual ports too, and adapterOfHost resolves those through their parent
        // function, so each vport of the adapter gets its own pair of names.
        if (!ha || ha->name != a.name) continue;
        const Function* f = srv.functionOfHost(h);
        const Vport* v = srv.vportOfHost(h);
        // `v` cannot be null when `f` is: adapterOfHost has just found an adapter, which takes
        // either a function or a vport with this host number.
        const FcHost& fc = f ? *f->fc : v->fc;
        char b[64];
        // Zero-padded to 16 digits: a wwpn of 0x1234 on host 3 is stored as wwpn.3 =
        // 0x0000000000001234.
        snprintf(b, sizeof b, "0x%016llx", static_cast<unsigned long long>(fc.wwpn));
        st.set("wwpn." + std::to_string(h), b);
        snprintf(b, sizeof b, "0x%016llx", static_cast<unsigned long long>(fc.wwnn));
        st.set("wwnn." + std::to_string(h), b);
    }
}

// Region `n` of `owner` as described: its bytes, not initialised, or never written.
static void describedRegion(const std::string& stateDir, const std::string& owner, int n,
                            const std::map<int, std::vector<uint8_t>>& regions, const std::vector<int>& uninit) {
    // Bytes win when a region is both described with data and listed as uninitialised.
    if (auto it = regions.find(n); it != regions.end()) writeRegion(stateDir, owner, n, it->second);
    else if (std::find(uninit.begin(), uninit.end(), n) != uninit.end()) setRegionUninitialised(stateDir, owner, n);
    else eraseRegion(stateDir, owner, n);
}

// Names change only in `st`, while the regions change on disk at once; the two agree again when
// the caller has saved `st`.
void restoreFactoryConfiguration(const std::string& stateDir, const Adapter& a, const Server& srv, AdapterState& st) {
    // Names: the volatile ones and the hard addresses go, the non-volatile ones are the described.
    for (auto it = st.kv.begin(); it != st.kv.end();) {
        const std::string& k = it->first;
        // The prefixes are matched at the start of the key only, so counters, versions and the
        // plain wwpn.<host> keys stay. The test is done before the erase because `k` refers into
        // the entry that goes.
        const bool name = k.rfind("vwwpn.", 0) == 0 || k.rfind("vwwnn.", 0) == 0 || k.rfind("alpa_did.", 0) == 0 ||
                          k.rfind("pending.wwpn.", 0) == 0 || k.rfind("pending.wwnn.", 0) == 0 ||
                          k.rfind("pending.vwwpn.", 0) == 0 || k.rfind("pending.vwwnn.", 0) == 0 || k == "ffv_name";
        it = name ? st.kv.erase(it) : std::next(it);
    }
    // Runs after the purge and overwrites wwpn.<host> and wwnn.<host>, which the loop above left
    // in place.
    describedNames(a, srv, st);
    // The boot configuration regions of the adapter and of each of its functions.
    static const std::vector<int> none;
    for (int n : kBootConfigurationRegions) {
        describedRegion(stateDir, a.name, n, a.regions, a.uninitRegions);
        // Functions describe no uninitialised regions, hence the empty list. A function without
        // regions may have no directory; only eraseRegion runs for it, and that ignores missing
        // files.
        for (const Function& f : srv.functions)
            if (f.adapter == a.name) describedRegion(stateDir, functionRegionOwner(f), n, f.regions, none);
    }
}

// The state file is written last and its presence marks a finished setup. A run that fails halfway
// leaves no such file, so the next run does all the steps again.
bool initAdapterState(const std::string& stateDir, const Adapter& a, const Server& srv, std::string& err) {
    const std::string dir = adapterDir(stateDir, a.name);
    if (!mkdirOk(stateDir + "/adapters") || !mkdirOk(dir)) {
        err = "cannot create " + dir + ": " + strerror(errno);
        return false;
    }
    struct stat sb;
    if (::stat((dir + "/state").c_str(), &sb) == 0) return true;  // kept from an earlier run
    AdapterState st;
    st.set("fw_version", a.fwVersion);
    st.set("boot_version", a.bootVersion);
    st.setNum("resets", 0);
    st.setNum("restarts", 0);
    describedNames(a, srv, st);
    for (const auto& [n, data] : a.regions)
        if (!writeRegion(stateDir, a.name, n, data)) {
            err = "cannot write region " + std::to_string(n) + " of " + a.name;
            return false;
        }
    for (int n : a.uninitRegions)
        if (!setRegionUninitialised(stateDir, a.name, n)) {
            err = "cannot mark region " + std::to_string(n) + " of " + a.name;
            return false;
        }
    for (const Function& f : srv.functions) {
        // A function without regions of its own gets no directory; regionOwner sends its hosts to
        // the adapter's regions.
        if (f.adapter != a.name || f.regions.empty()) continue;
        const std::string owner = functionRegionOwner(f);
        if (!mkdirOk(adapterDir(stateDir, owner))) {
            err = "cannot create " + adapterDir(stateDir, owner) + ": " + strerror(errno);
            return false;
        }
        for (const auto& [n, data] : f.regions)
            if (!writeRegion(stateDir, owner, n, data)) {
                err = "cannot write region " + std::to_string(n) + " of " + f.name;
                return false;
            }
    }
    // Created ahead of the first command. A failure here is ignored, since BoardLock also opens
    // the file with O_CREAT.
    int fd = ::open((dir + "/lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    // Has to stay the last step: once this file exists, later calls return early and would not add
    // a region that is absent.
    if (!saveAdapterState(stateDir, a.name, st)) {
        err = "cannot write " + dir + "/state";
        return false;
    }
    return true;
}

std::string functionRegionOwner(const Function& f) { return f.adapter + "/fn" + std::to_string(f.function); }

// The description decides, not the files on disk, so the owner stays the same after a region is
// erased. A virtual port's host matches no function and gets the adapter's regions.
std::string regionOwner(const Server& srv, const Adapter& a, int host, int region) {
    const Function* f = srv.functionOfHost(host);
    if (f && f->adapter == a.name && f->regions.count(region)) return functionRegionOwner(*f);
    return a.name;
}

static std::string regionPath(const std::string& stateDir, const std::string& name, int region, const char* ext) {
    return adapterDir(stateDir, name) + "/region-" + std::to_string(region) + ext;
}

// `data` is emptied first and filled only for Data. The .bin file is looked for before the marker,
// so it wins if both exist.
RegionKind readRegion(const std::string& stateDir, const std::string& name, int region, std::vector<uint8_t>& data) {
    data.clear();
    std::string text;
    if (readFile(regionPath(stateDir, name, region, ".bin"), text)) {
        data.assign(text.begin(), text.end());
        return RegionKind::Data;
    }
    struct stat sb;
    if (::stat(regionPath(stateDir, name, region, ".uninit").c_str(), &sb) == 0) return RegionKind::Uninitialised;
    return RegionKind::Never;
}

// A region has either a .bin file or a marker, so each writer removes the other's file before
// making its own. The unlink result is ignored because that file is usually absent.
bool writeRegion(const std::string& stateDir, const std::string& name, int region, const std::vector<uint8_t>& data) {
    ::unlink(regionPath(stateDir, name, region, ".uninit").c_str());
    return writeFileAtomic(regionPath(stateDir, name, region, ".bin"), std::string(data.begin(), data.end()));
}

// The .bin file has to go, as readRegion looks for it first and would never reach the marker.
bool setRegionUninitialised(const std::string& stateDir, const std::string& name, int region) {
    ::unlink(regionPath(stateDir, name, region, ".bin").c_str());
    return writeFileAtomic(regionPath(stateDir, name, region, ".uninit"), "");
}

// Returns true even when nothing was there: erasing a region that was never written is no error.
bool eraseRegion(const std::string& stateDir, const std::string& name, int region) {
    ::unlink(regionPath(stateDir, name, region, ".bin").c_str());
    ::unlink(regionPath(stateDir, name, region, ".uninit").c_str());
    return true;
}

// Gives the numbers of regions with data or a marker, ascending and without repeats; a directory
// that cannot be opened gives an empty list.
std::vector<int> listRegions(const std::string& stateDir, const std::string& name) {
    std::vector<int> out;
    DIR* d = ::opendir(adapterDir(stateDir, name).c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        int n;
        char ext[16];
        // `region-8.uninit` yields 8 and `uninit`. The names lock, state and fn<N> fail the
        // pattern, and a longer suffix such as `bin.tmp` fails the comparison. The width 15 leaves
        // room for the terminator in `ext`.
        if (sscanf(e->d_name, "region-%d.%15s", &n, ext) == 2 && (!strcmp(ext, "bin") || !strcmp(ext, "uninit")))
            out.push_back(n);
    }
    ::closedir(d);
    // unique drops only neighbouring repeats, so the sort has to come first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Blocks until the lock is free, and on failure leaves held() false, which the caller has to
// check. A flock belongs to the open file, so a second BoardLock on the same board in one process
// waits for the first and must not be nested.
BoardLock::BoardLock(const std::string& stateDir, const std::string& name) {
    fd_ = ::open((adapterDir(stateDir, name) + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    // A signal can interrupt the wait; only other errors give up.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
}

BoardLock::~BoardLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the flock
}

// Best effort: failures are dropped and the caller is not told. O_APPEND puts each write at the
// current end of the file, so processes do not overwrite each other's lines.
void appendJournal(const std::string& stateDir, const std::string& line) {
    int fd = ::open((stateDir + "/journal").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string l = line + "\n";
    ssize_t n = ::write(fd, l.data(), l.size());
    (void)n;
    ::close(fd);
}

}  // namespace sim
