// Adapter state in the server's state directory, shared by every process of the server.
//
// Layout: <state>/adapters/<name>/
//   lock             flock'ed exclusively around every command to the adapter
//   state            "key = value" lines: versions, counters, pending activations, port names
//   region-<n>.bin   configuration region <n> as written (absent: never written)
//   region-<n>.uninit  marker of a region that exists but is not initialised
//   fn<f>/region-<n>.bin  region <n> that PCI function <f> holds for itself
#ifndef SIM_COMMON_ADAPTER_STATE_H
#define SIM_COMMON_ADAPTER_STATE_H

#include "desc.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

struct AdapterState {
    std::map<std::string, std::string> kv;
    std::string get(const std::string& key, const std::string& def = "") const;
    uint64_t getNum(const std::string& key, uint64_t def = 0) const;
    void set(const std::string& key, const std::string& value) { kv[key] = value; }
    void setNum(const std::string& key, uint64_t value);
};

std::string adapterDir(const std::string& stateDir, const std::string& name);
// Owner name of a function's own regions ("<adapter>/fn<N>": they live in that subdirectory).
std::string functionRegionOwner(const Function& f);
// Owner of region `region` as the given host sees it: its function's own, else the adapter's.
std::string regionOwner(const Server& srv, const Adapter& a, int host, int region);
bool loadAdapterState(const std::string& stateDir, const std::string& name, AdapterState& st);
bool saveAdapterState(const std::string& stateDir, const std::string& name, const AdapterState& st);

// Creates the adapter's directory and initial state from the description unless it exists already.
bool initAdapterState(const std::string& stateDir, const Adapter& a, const Server& srv, std::string& err);

// The regions that hold boot configuration and the names a host starts with.
inline constexpr int kBootConfigurationRegions[] = {0, 8, 9, 10};
// What a factory reset returns to the description, for the adapter and each of its functions: the
// names its hosts run with (volatile names, hard addresses and the FFV name go) and the boot
// configuration regions. `st` is the adapter's state, saved by the caller.
void restoreFactoryConfiguration(const std::string& stateDir, const Adapter& a, const Server& srv, AdapterState& st);

enum class RegionKind { Never, Uninitialised, Data };
RegionKind readRegion(const std::string& stateDir, const std::string& name, int region, std::vector<uint8_t>& data);
bool writeRegion(const std::string& stateDir, const std::string& name, int region, const std::vector<uint8_t>& data);
bool setRegionUninitialised(const std::string& stateDir, const std::string& name, int region);
bool eraseRegion(const std::string& stateDir, const std::string& name, int region);
std::vector<int> listRegions(const std::string& stateDir, const std::string& name);

// Exclusive lock of one board; released by the destructor.
class BoardLock {
public:
    BoardLock(const std::string& stateDir, const std::string& name);
    ~BoardLock();
    BoardLock(const BoardLock&) = delete;
    BoardLock& operator=(const BoardLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Appends one line (a newline is added) to <state>/journal in a single write.
void appendJournal(const std::string& stateDir, const std::string& line);

}  // namespace sim

#endif
