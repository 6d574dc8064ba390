// The driver's tunable parameters.
#include "driver_params.h"

#include <cstring>

namespace sim {

// Holds a fixed table of parameter limits, defaults and write behaviour, and a lookup that turns a
// driver-prefixed attribute name into its row. The lookup strips one of two known prefixes, then
// scans the rows in order until the one with the null name, so that row must stay last. Callers
// get pointers into the static table, which need no freeing.
const DriverParam kDriverParams[] = {
    {"log_verbose", 0, 0xFFFFFFFF, 0, true, true, false},
    {"lun_queue_depth", 1, 512, 30, false, false, false},
    {"tgt_queue_depth", 10, 65535, 65535, false, true, false},
    {"scan_down", 0, 1, 1, false, false, false},
    {"devloss_tmo", 1, 255, 30, false, true, false},
    {"topology", 0, 6, 0, false, true, true},
    {"link_speed", 0, 32, 0, false, true, true},
    {"fcp_class", 2, 3, 3, false, false, false},
    {"use_adisc", 0, 1, 0, false, true, false},
    {"ack0", 0, 1, 0, false, false, false},
    {"cr_delay", 0, 63, 0, false, false, false},
    {"cr_count", 1, 255, 1, false, false, false},
    {"fdmi_on", 0, 1, 1, false, false, false},
    {"max_luns", 0, 65535, 255, false, false, false},
    {"enable_npiv", 0, 1, 1, false, false, false},
    {"use_msi", 0, 2, 0, false, false, false},
    {"EnableVelora", 0, 1, 0, false, false, false},
    {"VeloraPriority", 0, 127, 0, false, true, false},
    {"throttle_log_cnt", 1, 1000, 10, false, true, false},
    {"throttle_log_time", 1, 60, 1, false, true, false},
    {"enable_Fabrisk", 0, 1, 0, false, false, false},
    {"enable_hba_heartbeat", 0, 1, 0, false, false, false},
    {"enable_mds_diags", 0, 1, 0, false, true, true},
    {"enable_bbcr", 0, 1, 1, false, true, true},
    {nullptr, 0, 0, 0, false, false, false},
};

const DriverParam* driverParam(const std::string& attr) {
    std::string name;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // "tfcd_topology" loses 5 characters and leaves "topology".
    if (attr.rfind("tfcd_", 0) == 0) name = attr.substr(5);
    else if (attr.rfind("zorvfcoe_", 0) == 0) name = attr.substr(9);
    else return nullptr;
    // The match is exact and case-sensitive. A bare "tfcd_" leaves an empty name, which equals no
    // row and ends in null.
    for (const DriverParam* p = kDriverParams; p->name; ++p)
        if (name == p->name) return p;
    return nullptr;
}

}  // namespace sim
