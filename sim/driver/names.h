// World wide names, the factory IEEE address and the FFV name of the simulated adapters: the
// NV-parameter commands (READ_NV, WRITE_NV, WRITE_VPARMS), WRITE_WWN and the FFV SLI_CONFIG
// sub-command (subsystem 0x13, opcode 2).
#ifndef SIM_DRIVER_NAMES_H
#define SIM_DRIVER_NAMES_H

#include "mbox.h"

#include <string>

namespace simdrv {

void readNv(MboxCommand& c);       // 2
void writeNv(MboxCommand& c);      // 3
void writeVparms(MboxCommand& c);  // 50
void writeWwn(MboxCommand& c);     // 152 (0x98)
void manageFfv(SliConfigCommand& s);

// The name a host shows after a reset ("wwpn" or "wwnn"): its volatile name when one is set, else
// the non-volatile one; empty when the state holds neither.
std::string activeName(const sim::AdapterState& st, const std::string& which, int host);

}  // namespace simdrv

#endif
