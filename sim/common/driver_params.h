// The driver's tunable parameters as it shows them per SCSI host ("<driver>_<name>"): limits,
// defaults and whether a write takes effect at run time.
#ifndef SIM_COMMON_DRIVER_PARAMS_H
#define SIM_COMMON_DRIVER_PARAMS_H

#include <cstdint>
#include <string>

namespace sim {

struct DriverParam {
    const char* name;
    uint32_t low, high, def;
    bool hex;        // shown as "0x..", else decimal
    bool runtime;    // writable while the driver runs
    bool linkReset;  // a write may carry the "nolip " prefix
};

// The parameters, ended by a row with a null name.
extern const DriverParam kDriverParams[];

// The parameter an attribute name ("tfcd_topology", "zorvfcoe_topology") stands for, or null.
const DriverParam* driverParam(const std::string& attr);

}  // namespace sim

#endif
