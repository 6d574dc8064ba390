// Port settings the simulated driver keeps: the FCP priority rules (vendor commands 12 and 13) and
// their flag, the LUN priority (Velora) selection protocol on the host's attributes, and the
// authentication attributes and settings (vendor command 15).
#ifndef SIM_DRIVER_SETTINGS_H
#define SIM_DRIVER_SETTINGS_H

#include "adapter_state.h"
#include "desc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace simdrv {

// Attribute names without the driver prefix: "velora_lun", "enable_fcp_priority", "authenticate"...
bool isSettingsAttribute(const std::string& attr);
// A write to one of them, under the adapter's lock with its state loaded: 0 or the errno.
int settingsWrite(const sim::Adapter& a, sim::AdapterState& st, int host, const std::string& attr,
                  const std::string& value, std::string& note);

// An attribute whose every read gives the driver's answer of the moment: "velora_lun" the next
// LUN of the selection, "velora_lun_status", "velora_priority", "velora_vpt", "velora_tgt" those of
// the LUN read last.
bool isReadActiveAttribute(const std::string& attr);
// Before a read of it is opened: moves the host's LUN cursor, rewrites the attribute file.
void attributeRead(int host, const std::string& attr);

// Vendor commands 12, 13 and 15 of a host.
struct VendorData {
    int host = -1;
    const std::vector<uint8_t>* req = nullptr;  // the request, from byte 0 (message code)
    const uint8_t* dout = nullptr;
    uint32_t doutLen = 0;
    uint32_t dinLen = 0;
    int32_t result = 0;
    uint32_t rcvLen = 0;
    std::vector<uint8_t> din;  // what goes back in the data-in buffer
    std::string notes;         // journal fields
};
bool isSettingsCommand(uint32_t cmd);
void settingsCommand(uint32_t cmd, VendorData& v);

}  // namespace simdrv

#endif
