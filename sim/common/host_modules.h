// The kernel modules a simulated server has loaded, shared by its lsmod, rmmod and modprobe
// stand-ins and by what the drivers' interfaces answer. Kept in <state>/modules, one name a line.
#ifndef SIM_COMMON_HOST_MODULES_H
#define SIM_COMMON_HOST_MODULES_H

#include "desc.h"

#include <string>
#include <vector>

namespace sim {

// The modules loaded when the server starts: the FC driver, the drivers its functions name, the
// further modules of the description and sg.
std::vector<std::string> bootModules(const Server& srv);

// Writes the boot list unless the state holds a list already (kept across runs of one state).
bool initModules(const std::string& stateDir, const Server& srv, std::string& err);

// The loaded modules in load order (the boot list when the state has none).
std::vector<std::string> loadedModules(const std::string& stateDir, const Server& srv);
bool moduleLoaded(const std::string& stateDir, const Server& srv, const std::string& module);

// Adds or removes one module; false when the list cannot be written. Serialized by a lock.
bool setModuleLoaded(const std::string& stateDir, const Server& srv, const std::string& module, bool loaded);

}  // namespace sim

#endif
