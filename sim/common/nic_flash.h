// The NIC driver's view of the converged controllers: which controller serves a network interface,
// the firmware version the driver reports for it, and a flash through the driver's interface (what
// "ethtool -f" and a write to the interface's flash_fw file ask of it). The controllers are those
// of the libkova stand-in, so a flash here is seen by the management library as well.
#ifndef SIM_COMMON_NIC_FLASH_H
#define SIM_COMMON_NIC_FLASH_H

#include "desc.h"

#include <string>

namespace sim {

// The NIC function behind interface `ifname`, or null.
const Function* nicOfInterface(const Server& srv, const std::string& ifname);

// The firmware version the driver reports for the interface: its controller's version on flash
// (else its active version). False, with the reason, when no loaded driver serves the interface
// or no controller stands behind it.
bool nicFirmwareVersion(const std::string& stateDir, const Server& srv, const std::string& ifname,
                        std::string& version, std::string& why);

// Flashes the firmware file `name` (below /lib/firmware, where the kernel's firmware loader looks)
// into the controller serving the interface, with the controller's own image checks. 0, or an
// errno: ENODEV (no such interface, or its driver is not loaded), ENOENT (no such file), EINVAL
// (a bad name, or the controller refused the image). `why` holds the reason; a journal line
// beginning with `who` records the request.
int nicFlash(const std::string& stateDir, const Server& srv, const std::string& ifname, const std::string& name,
             const std::string& who, std::string& why);

}  // namespace sim

#endif
