// Generates the sysfs tree of a described server, laid out the way the kernel lays it out.
#ifndef SIM_SIMHOST_SYSFS_TREE_H
#define SIM_SIMHOST_SYSFS_TREE_H

#include "desc.h"

#include <string>

namespace sim {

// Builds the tree under root (which becomes /sys inside the server). fwrev and board_mode come
// from the adapters' current state when stateDir holds it. Returns false with err on failure.
bool buildSysfs(const Server& srv, const std::string& root, const std::string& stateDir, std::string& err);

// Adds the directories of a virtual port that srv lists to a built tree under root, and takes them
// away again; the parent's npiv_vports_inuse follows srv's list.
bool addVportTree(const Server& srv, const Vport& v, const std::string& root, const std::string& stateDir,
                  std::string& err);
bool removeVportTree(const Server& srv, const Vport& v, const std::string& root, std::string& err);

// Builds the /dev/bsg nodes (plain files the simulated driver recognises) under devDir.
bool buildBsgNodes(const Server& srv, const std::string& bsgDir, std::string& err);
// Builds the device nodes of the described LUNs (sg, block and tape: plain files the simulated
// driver recognises) in devDir.
bool buildLunNodes(const Server& srv, const std::string& devDir, std::string& err);

// Path (relative to /sys) of a function's PCI directory, e.g. devices/pci0000:00/0000:00:03.0/0000:05:00.2
std::string pciFunctionDir(const Adapter& a, int function);

}  // namespace sim

#endif
