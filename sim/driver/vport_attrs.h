// Virtual ports of the simulated driver: the FC transport's vport_create and vport_delete, and the
// symbolic name of a virtual port.
#ifndef SIM_DRIVER_VPORT_ATTRS_H
#define SIM_DRIVER_VPORT_ATTRS_H

#include "context.h"

#include <string>

namespace simdrv {

// A write of "<wwpn>:<wwnn>" (16 hexadecimal digits each, a line feed allowed) to "vport_create" or
// "vport_delete" of a physical port's fc_host. 0, or the errno the write fails with: EINVAL bad
// names, ENOSPC no room (or no NPIV), EEXIST the port name is in use, ENODEV no such virtual port,
// EPERM a static one. note gains what the journal should show.
int vportWrite(const Context& c, int host, const std::string& attr, const std::string& value, std::string& note);

// "fc_vports/vport-H:0-N/symbolic_name": the attribute as the active-attribute layer names it.
bool isVportNameAttribute(const std::string& attr);
std::string vportNameAttribute(int parentHost, int number);
// A new symbolic name (at most 64 characters): 0, EINVAL, ENODEV.
int vportNameWrite(const Context& c, const std::string& attr, const std::string& value);

}  // namespace simdrv

#endif
