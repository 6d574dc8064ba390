// Driver-compatibility tables: which sysfs attributes, netlink events, bsg commands and bsg nodes the
// running driver's management version offers, and the look-ups every access makes first.
#include "vsk_mmm.h"

#include "vsk_api.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The four numbers are the lowest and highest management version a row is good for, here 1.0 to
// 9.9, checked by vsk_mmm_window_check. Rows start out as supported and are switched off later by
// vsk_mmm_narrow. The help text must not be empty, because an empty one marks the end of a table.
#define MMM_W(help) MMM_WINDOW{MMM_SUPPORTED, 1, 0, 9, 9, help}
// For rows that need at least 1.1: with a negotiated version of 1.0 they are switched off, with
// 2.0 they stay, since the lowest minor counts only while the major is still 1.
#define MMM_W11(help) MMM_WINDOW{MMM_SUPPORTED, 1, 1, 9, 9, help}
#define MMM_W20(help) MMM_WINDOW{MMM_SUPPORTED, 2, 0, 9, 9, help}

namespace {

// The class attributes of both drivers, in table order. A prefixed name takes the driver's attribute
// prefix ("tfcd_" or "zorvfcoe_"); the tfcd driver alone has the rows marked tfcd-only.
enum class_row_kind : unsigned { kPlain = 0, kPrefixed = 1, kTfcdOnly = 2, kTfcdOnlyPrefixed = 3 };
// One source row, from which the tables of both drivers are built. The kind is used as two bits, 1
// for the prefix and 2 for tfcd-only, so kTfcdOnlyPrefixed (3) answers to both tests.
struct class_row {
    MMM_WINDOW window;
    const char* dir;
    const char* name;
    class_row_kind kind;
};
// These rows are constant; the supported flag that changes at run time lives in the two copies
// made by fill_class_table. Adding or removing a row changes the counts that the static_assert
// below compares with the header's constants, so both places must change together. A tfcd-only row
// changes the tfcd count alone.
constexpr class_row class_rows[] = {
    {MMM_W("NPIV: physical port, virtual port or not supported (R)"), "/sys/class/scsi_host", "npiv_info", kPlain},
    {MMM_W("Controls what kind of driver messages are logged (RW)"), "/sys/class/scsi_host", "log_verbose", kPrefixed},
    {MMM_W("Unique id of the host (R)"), "/sys/class/scsi_host", "unique_id", kPlain},
    {MMM_W("Temperature sensor support (R)"), "/sys/class/scsi_host", "temp_sensor", kPrefixed},
    {MMM_W("N_Port event count (R)"), "/sys/class/scsi_host", "nport_evt_cnt", kPlain},
    {MMM_W("Host information (R)"), "/sys/class/scsi_host", "info", kPlain},
    {MMM_W("Serial number (R)"), "/sys/class/scsi_host", "serialnum", kPlain},
    {MMM_W("Hardware version (R)"), "/sys/class/scsi_host", "hdw", kPlain},
    {MMM_W("Firmware revision and SLI mode (R)"), "/sys/class/scsi_host", "fwrev", kPlain},
    {MMM_W("Option ROM version (R)"), "/sys/class/scsi_host", "option_rom_version", kPlain},
    {MMM_W("Driver version (R)"), "/sys/class/scsi_host", "drvr_version", kPrefixed},
    {MMM_W("Board state: error, warm start, offline, online (RW)"), "/sys/class/scsi_host", "board_mode", kPlain},
    {MMM_W("Model name (R)"), "/sys/class/scsi_host", "modelname", kPlain},
    {MMM_W("Model description (R)"), "/sys/class/scsi_host", "modeldesc", kPlain},
    {MMM_W("Program type (R)"), "/sys/class/scsi_host", "programtype", kPlain},
    {MMM_W("Port number (R)"), "/sys/class/scsi_host", "portnum", kPlain},
    {MMM_W("Link state (R)"), "/sys/class/scsi_host", "link_state", kPlain},
    {MMM_W("Driver statistics data (R)"), "/sys/class/scsi_host", "drvr_stat_data", kPrefixed},
    {MMM_W("Driver statistics collection control (RW)"), "/sys/class/scsi_host", "stat_data_ctrl", kPrefixed},
    {MMM_W("Mbox: used to sync application access for BSG mbox access (RW)"), "/sys/class/scsi_host", "mbox", kPlain},
    {MMM_W("Control registers (RW)"), "/sys/class/scsi_host", "ctlreg", kPlain},
    {MMM_W("Adapter reset control: Selectively resets an adapter with selective (W)"), "/sys/class/scsi_host", "issue_reset", kPlain},
    {MMM_W("NPIV enabled (R)"), "/sys/class/scsi_host", "enable_npiv", kPrefixed},
    {MMM_W("Restrict logins of virtual ports (RW)"), "/sys/class/scsi_host", "restrict_login", kPrefixed},
    {MMM_W("Static virtual port (R)"), "/sys/class/scsi_host", "static_vport", kPrefixed},
    {MMM_W20("FCP priority enabled (RW)"), "/sys/class/scsi_host", "enable_fcp_priority", kPrefixed},
    {MMM_W11("Protocol: fc or fcoe (R)"), "/sys/class/scsi_host", "protocol", kPlain},
    {MMM_W11("Velora supported (R)"), "/sys/class/scsi_host", "velora_supported", kPrefixed},
    {MMM_W11("Velora enabled (RW)"), "/sys/class/scsi_host", "EnableVelora", kPrefixed},
    {MMM_W11("Velora virtual port (RW)"), "/sys/class/scsi_host", "velora_vpt", kPrefixed},
    {MMM_W11("Velora target (RW)"), "/sys/class/scsi_host", "velora_tgt", kPrefixed},
    {MMM_W11("Velora LUN (RW)"), "/sys/class/scsi_host", "velora_lun", kPrefixed},
    {MMM_W11("Velora LUN state (RW)"), "/sys/class/scsi_host", "velora_lun_state", kPrefixed},
    {MMM_W11("Velora LUN status (R)"), "/sys/class/scsi_host", "velora_lun_status", kPrefixed},
    {MMM_W11("Velora priority (RW)"), "/sys/class/scsi_host", "velora_priority", kPrefixed},
    {MMM_W11("Log throttle count (RW)"), "/sys/class/scsi_host", "thottle_log_cnt", kPrefixed},
    {MMM_W11("Log throttle time (RW)"), "/sys/class/scsi_host", "thottle_log_time", kPrefixed},
    {MMM_W11("NVMe information (R)"), "/sys/class/scsi_host", "nvme_info", kTfcdOnly},
    {MMM_W("Authentication enabled (RW)"), "/sys/class/scsi_host", "enable_auth", kTfcdOnlyPrefixed},
    {MMM_W("Start authentication (W)"), "/sys/class/scsi_host", "authenticate", kTfcdOnlyPrefixed},
    {MMM_W("Authentication DH group (R)"), "/sys/class/scsi_host", "auth_dhgroup", kTfcdOnly},
    {MMM_W("Authentication direction (R)"), "/sys/class/scsi_host", "auth_dir", kTfcdOnly},
    {MMM_W("Authentication hash (R)"), "/sys/class/scsi_host", "auth_hash", kTfcdOnly},
    {MMM_W("Last authentication (R)"), "/sys/class/scsi_host", "auth_last", kTfcdOnly},
    {MMM_W("Next authentication (R)"), "/sys/class/scsi_host", "auth_next", kTfcdOnly},
    {MMM_W("Authentication protocol (R)"), "/sys/class/scsi_host", "auth_protocol", kTfcdOnly},
    {MMM_W11("Authentication state (R)"), "/sys/class/scsi_host", "auth_state", kTfcdOnly},
    {MMM_W("FC address (R)"), "/sys/class/fc_host", "port_id", kPlain},
    {MMM_W("Node name (R)"), "/sys/class/fc_host", "node_name", kPlain},
    {MMM_W("Port name (R)"), "/sys/class/fc_host", "port_name", kPlain},
    {MMM_W("Port type (R)"), "/sys/class/fc_host", "port_type", kPlain},
    {MMM_W("Port state (R)"), "/sys/class/fc_host", "port_state", kPlain},
    {MMM_W("Supported classes of service (R)"), "/sys/class/fc_host", "supported_classes", kPlain},
    {MMM_W("Symbolic name (R)"), "/sys/class/fc_host", "symbolic_name", kPlain},
    {MMM_W("Supported speeds (R)"), "/sys/class/fc_host", "supported_speeds", kPlain},
    {MMM_W("Link speed (R)"), "/sys/class/fc_host", "speed", kPlain},
    {MMM_W("Maximum frame size (R)"), "/sys/class/fc_host", "maxframe_size", kPlain},
    {MMM_W("Fabric name (R)"), "/sys/class/fc_host", "fabric_name", kPlain},
    {MMM_W("Supported FC-4 types (R)"), "/sys/class/fc_host", "supported_fc4s", kPlain},
    {MMM_W("Active FC-4 types (R)"), "/sys/class/fc_host", "active_fc4s", kPlain},
    {MMM_W("Maximum virtual ports (R)"), "/sys/class/fc_host", "max_npiv_vports", kPlain},
    {MMM_W("Virtual ports in use (R)"), "/sys/class/fc_host", "npiv_vports_inuse", kPlain},
    {MMM_W("Create a virtual port (W)"), "/sys/class/fc_host", "vport_create", kPlain},
    {MMM_W("Delete a virtual port (W)"), "/sys/class/fc_host", "vport_delete", kPlain},
    {MMM_W("Target id binding type (RW)"), "/sys/class/fc_host", "tgtid_bind_type", kPlain},
    {MMM_W("Statistics: seconds since last reset (R)"), "/sys/class/fc_host", "seconds_since_last_reset", kPlain},
    {MMM_W("Statistics: frames sent (R)"), "/sys/class/fc_host", "tx_frames", kPlain},
    {MMM_W("Statistics: words sent (R)"), "/sys/class/fc_host", "tx_words", kPlain},
    {MMM_W("Statistics: frames received (R)"), "/sys/class/fc_host", "rx_frames", kPlain},
    {MMM_W("Statistics: words received (R)"), "/sys/class/fc_host", "rx_words", kPlain},
    {MMM_W("Statistics: LIP count (R)"), "/sys/class/fc_host", "lip_count", kPlain},
    {MMM_W("Statistics: NOS count (R)"), "/sys/class/fc_host", "nos_count", kPlain},
    {MMM_W("Statistics: error frames (R)"), "/sys/class/fc_host", "error_frames", kPlain},
    {MMM_W("Statistics: dumped frames (R)"), "/sys/class/fc_host", "dumped_frames", kPlain},
    {MMM_W("Statistics: link failures (R)"), "/sys/class/fc_host", "link_failure_count", kPlain},
    {MMM_W("Statistics: loss of sync (R)"), "/sys/class/fc_host", "loss_of_sync_count", kPlain},
    {MMM_W("Statistics: loss of signal (R)"), "/sys/class/fc_host", "loss_of_signal_count", kPlain},
    {MMM_W("Statistics: primitive sequence protocol errors (R)"), "/sys/class/fc_host", "prim_seq_protocol_err_count", kPlain},
    {MMM_W("Statistics: invalid transmission words (R)"), "/sys/class/fc_host", "invalid_tx_word_count", kPlain},
    {MMM_W("Statistics: invalid CRCs (R)"), "/sys/class/fc_host", "invalid_crc_count", kPlain},
    {MMM_W("Remote port roles (R)"), "/sys/class/fc_remote_ports", "roles", kPlain},
    {MMM_W("Remote port name (R)"), "/sys/class/fc_remote_ports", "port_name", kPlain},
    {MMM_W("Remote port FC address (R)"), "/sys/class/fc_remote_ports", "port_id", kPlain},
    {MMM_W("Remote node name (R)"), "/sys/class/fc_remote_ports", "node_name", kPlain},
    {MMM_W("Remote port SCSI target id (R)"), "/sys/class/fc_remote_ports", "scsi_target_id", kPlain},
    {MMM_W("Remote port classes of service (R)"), "/sys/class/fc_remote_ports", "supported_classes", kPlain},
    {MMM_W("Remote port maximum frame size (R)"), "/sys/class/fc_remote_ports", "maxframe_size", kPlain},
    {MMM_W("Remote port state (R)"), "/sys/class/fc_remote_ports", "port_state", kPlain},
    {MMM_W("Virtual port name (R)"), "/sys/class/fc_vports", "port_name", kPlain},
    {MMM_W("Virtual node name (R)"), "/sys/class/fc_vports", "node_name", kPlain},
    {MMM_W("Virtual port symbolic name (R)"), "/sys/class/fc_vports", "symbolic_name", kPlain},
    {MMM_W("Virtual port state (R)"), "/sys/class/fc_vports", "vport_state", kPlain},
};

// Counts at compile time the rows that fill_class_table will copy for one driver. Its condition
// must stay the exact counterpart of the skip in that function, or the checked count and the
// number of rows written drift apart.
constexpr size_t class_rows_of(bool tfcd) {
    size_t n = 0;
    for (const class_row& r : class_rows)
        n += tfcd || (r.kind & kTfcdOnly) == 0 ? 1 : 0;
    return n;
}
// The tables are sized from the header's constants, and fill_class_table writes without a bounds
// check. This check is what keeps its last row and the end row inside the array.
static_assert(class_rows_of(true) == vsk_mmm_sys_class_tfcd_rows && class_rows_of(false) == vsk_mmm_sys_class_zorvfcoe_rows);

// One driver's table from the rows, the all-zero end row after them.
template <size_t N>
bool fill_class_table(MMM_SYSFS (&table)[N], const char* prefix, bool tfcd) {
    // Counts rows written, not rows read: after a skipped tfcd-only row the next row closes the
    // gap, so the same attribute can have different indexes in the two tables.
    size_t i = 0;
    for (const class_row& r : class_rows) {
        if (!tfcd && (r.kind & kTfcdOnly) != 0)
            continue;
        MMM_SYSFS& row = table[i++];
        // The window is copied, so narrowing one driver's table leaves the other table and
        // class_rows as they were.
        row.window = r.window;
        // Both strings are cut to the size of their field and always terminated. With the prefix
        // "tfcd_", the prefixed row "log_verbose" becomes "tfcd_log_verbose", while the plain row
        // "info" stays "info".
        std::snprintf(row.dir_string, sizeof row.dir_string, "%s", r.dir);
        std::snprintf(row.file_string, sizeof row.file_string, "%s%s", (r.kind & kPrefixed) != 0 ? prefix : "",
                      r.name);
    }
    // The loops over the tables stop at this row. Here i equals the row count, which is the extra
    // element each table is declared with.
    table[i] = MMM_SYSFS{};
    return true;
}

}  // namespace

// These two tables are defined ahead of class_tables_filled because objects in one source file are
// initialised in the order they are defined, and the filling has to come last.
MMM_SYSFS mmm_sys_class_tfcd_template[vsk_mmm_sys_class_tfcd_rows + 1];
MMM_SYSFS mmm_sys_class_zorvfcoe_template[vsk_mmm_sys_class_zorvfcoe_rows + 1];
// The variable exists for its initialiser, which fills both tables during static initialisation.
// The second call depends on the first returning true. A static initialiser in another source file
// may run earlier, so it must not count on finding the rows in place.
[[maybe_unused]] const bool class_tables_filled = fill_class_table(mmm_sys_class_tfcd_template, "tfcd_", true) &&
                                                  fill_class_table(mmm_sys_class_zorvfcoe_template, "zorvfcoe_", false);

// The directory here is just the root of the tree. The look-up compares the beginning of the path
// and then the file name, so one "irq" row serves the devices at any depth below it.
MMM_SYSFS mmm_sys_devices_template[vsk_mmm_sys_devices_rows + 1] = {
    {MMM_W("IRQ: assigned irq (R)"), "/sys/devices", "irq"},
    {MMM_W("PCI device id (R)"), "/sys/devices", "device"},
    {MMM_W("PCI vendor id (R)"), "/sys/devices", "vendor"},
    {MMM_W("PCI config (RW)"), "/sys/devices", "config"},
    {},
};

// The last two columns are the code and the event code. The event code takes part in a look-up
// only for code 0xFFFF; the other rows carry 0 there and are found by their code alone.
MMM_NETLINK mmm_netlink_template[vsk_mmm_netlink_rows + 1] = {
    {MMM_W("Netlink link up event"), 0x0002, 0},
    {MMM_W("Netlink link down event"), 0x0003, 0},
    {MMM_W("Netlink RSCN event"), 0x0005, 0},
    {MMM_W("Netlink port online event"), 0x0202, 0},
    {MMM_W("Netlink vendor unique link event"), 0xFFFF, 0x0001},
    {MMM_W("Netlink vendor unique RSCN event"), 0xFFFF, 0x0002},
    {MMM_W("Netlink vendor unique CT event"), 0xFFFF, 0x0004},
    {MMM_W("Netlink vendor unique dump event"), 0xFFFF, 0x0010},
    {MMM_W("Netlink vendor unique temperature event"), 0xFFFF, 0x0020},
    {MMM_W("Netlink vendor unique VportRSCN event"), 0xFFFF, 0x0040},
    {MMM_W("Netlink vendor unique ELS event"), 0xFFFF, 0x0080},
    {MMM_W("Netlink vendor unique fabric event"), 0xFFFF, 0x0100},
    {MMM_W("Netlink vendor unique SCSI event"), 0xFFFF, 0x0200},
    {MMM_W("Netlink vendor unique board event"), 0xFFFF, 0x0400},
    {MMM_W("Netlink vendor unique adapter event"), 0xFFFF, 0x0800},
    {},
};

// The last two columns are the code and the command. Code 0x800000FF is shared by many rows, which
// the command tells apart. Look-ups scan from the top, so the rows need not be in numeric order,
// as command 10 ahead of 6 shows, but the pairs must stay unique because the first match wins.
MMM_BSG_IOCTL mmm_bsg_ioctl_template[vsk_mmm_bsg_ioctl_rows + 1] = {
    {MMM_W("BSG report ELS"), 0x40000001, 0},
    {MMM_W("BSG send CT command"), 0x40000002, 0},
    {MMM_W("BSG vendor unique set CT event"), 0x800000FF, 1},
    {MMM_W("BSG vendor unique get CT event"), 0x800000FF, 2},
    {MMM_W("BSG vendor unique send management response"), 0x800000FF, 3},
    {MMM_W("BSG vendor unique diag mode"), 0x800000FF, 4},
    {MMM_W("BSG vendor unique diag test"), 0x800000FF, 5},
    {MMM_W("BSG vendor unique sli4 diag mode end"), 0x800000FF, 10},
    {MMM_W("BSG vendor unique get management rev"), 0x800000FF, 6},
    {MMM_W("BSG vendor unique mbox"), 0x800000FF, 7},
    {MMM_W("BSG vendor unique quarn command"), 0x800000FF, 8},
    {MMM_W("BSG vendor unique quarn data"), 0x800000FF, 9},
    {MMM_W20("BSG vendor unique get fcp priority"), 0x800000FF, 12},
    {MMM_W20("BSG vendor unique set fcp priority"), 0x800000FF, 13},
    {MMM_W("BSG vendor unique to get torvik link speed support"), 0x800000FF, 14},
    {MMM_W("BSG vendor unique manage auth config"), 0x800000FF, 15},
    {},
};

// The file strings are beginnings of node names, not whole names, so the "fc_host" row covers
// fc_host3 as well as fc_host12. The table goes through the same narrowing and display code as the
// sysfs tables, so its rows must stay of the MMM_SYSFS type.
MMM_BSG_DEV mmm_bsg_device_template[vsk_mmm_bsg_device_rows + 1] = {
    {MMM_W("FC host device: fc_host3"), "/dev/bsg", "fc_host"},
    {MMM_W("Remote port device: rport-2:0-1"), "/dev/bsg", "rport-"},
    {},
};

// The tfcd pair holds what the driver reported and is 0.0 until a version has been read. The
// libvoska pair starts at 2.0 and is lowered to the driver's version when that is older; it is
// this pair that the table windows are checked against.
uint32_t tfcd_major = 0;
uint32_t tfcd_minor = 0;
uint32_t libvoska_major = 2;
uint32_t libvoska_minor = 0;

namespace {

const char* yes_no(int flag) { return flag == MMM_SUPPORTED ? "yes" : "no"; }

// An empty prefix matches any text, so callers that pass text from outside as the prefix must have
// checked its length first, as valid_lengths does for the bsg look-up.
bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

template <class Row>
bool is_end_row(const Row& row) {
    // The help text decides, not the rest of the row. A real row with an empty help text would
    // hide itself and the rows after it from look-ups, narrowing and display.
    return row.window.a_help[0] == '\0';
}

// Directory and file lengths, logged and checked the same way by every sysfs-style look-up.
bool valid_lengths(const char* fn, const char* dir_name, const char* file_name, std::string& dir_copy) {
    char copy[257];
    // The copy holds at most 256 characters; a longer directory is cut there, and the later
    // comparisons see the cut text.
    std::snprintf(copy, sizeof copy, "%s", dir_name != nullptr ? dir_name : "");
    dir_copy = copy;
    const int dir_len = static_cast<int>(dir_copy.size());
    const int file_len = file_name != nullptr ? static_cast<int>(std::strlen(file_name)) : 0;
    libvoska_syslog(LOG_MMM, "%s - FULL PATH %s (%d) %s (%d)\n", fn, dir_copy.c_str(), dir_len,
                    file_name != nullptr ? file_name : "", file_len);
    if (file_len < 1 || dir_len < 2) {
        libvoska_syslog(LOG_ERROR, "%s - invalid length dir_len %d file_len %d\n", fn, dir_len, file_len);
        return false;
    }
    return true;
}

// Sysfs rows name whole attribute files: a name that is only the beginning of a listed attribute
// ("port" of "portnum") is not that attribute.
bool file_matches(const MMM_SYSFS& row, const char* file_name) {
    // The limit is the size of the field, not the length of the name, so the terminator is
    // compared too. That makes it a whole-name match in both directions: neither "port" nor
    // "portnumber" matches "portnum".
    return std::strncmp(row.file_string, file_name, sizeof row.file_string) == 0;
}

}  // namespace

int vsk_mmm_window_check(const MMM_WINDOW& w, uint32_t major, uint32_t minor) {
    if (major < w.minMajor || major > w.maxMajor)
        return 1;
    // Minors are compared only at the two edge majors. Comparing them everywhere would wrongly
    // refuse 2.0 for a window that starts at 1.1.
    if (major == w.minMajor && minor < w.minMinor)
        return 2;
    if (major == w.maxMajor && minor > w.maxMinor)
        return 3;
    return 0;
}

void vsk_mmm_lower_version(uint32_t drv_major, uint32_t drv_minor, uint32_t& lib_major, uint32_t& lib_minor) {
    if (drv_major < lib_major) {
        lib_major = drv_major;
        // The minor goes along with the major even when it is the larger number, since a minor
        // means something only within its own major. Going from 2.0 to driver 1.3 must give 1.3,
        // not 1.0.
        lib_minor = drv_minor;
        libvoska_syslog(LOG_MMM, "%s - down reving libvoska major and minor\n", "get_tfcd_management_version");
    } else if (drv_major == lib_major && drv_minor < lib_minor) {
        // The majors are equal here, so lowering the minor is enough: library 2.3 with driver 2.1
        // would end at 2.1.
        lib_minor = drv_minor;
        libvoska_syslog(LOG_MMM, "%s - down revving libvoska minor\n", "get_tfcd_management_version");
    } else if (drv_major == lib_major && drv_minor > lib_minor) {
        libvoska_syslog(LOG_MMM, "%s - driver has newer minor\n", "get_tfcd_management_version");
    } else if (drv_major > lib_major) {
        libvoska_syslog(LOG_MMM, "%s - driver has newer major\n", "get_tfcd_management_version");
    }
}

// Switches off the rows whose window does not hold the given version. It never switches a row back
// on, so a later call with a newer version cannot undo an earlier one. The kind affects nothing
// but the wording of the log lines.
void vsk_mmm_narrow(std::span<MMM_SYSFS> table, uint32_t major, uint32_t minor, vsk_mmm_kind kind) {
    static const char* const fn = "update_mmm";
    for (size_t i = 0; i < table.size() && !is_end_row(table[i]); ++i) {
        const int why = vsk_mmm_window_check(table[i].window, major, minor);
        if (why == 0)
            continue;
        // The row stays in its place with the flag changed. A look-up still finds it and logs it
        // as not supported, which is different from the error logged for an unknown name, and the
        // logged indexes stay valid.
        table[i].window.supported = MMM_UNSUPPORTED;
        const int idx = static_cast<int>(i);
        switch (kind) {
        case vsk_mmm_kind::sys_class:
            if (why == 1)
                libvoska_syslog(LOG_MMM, "%s - SysClass index %d major not supported, too low\n", fn, idx);
            else if (why == 2)
                libvoska_syslog(LOG_MMM, "%s - Sysclass index %d minor not supported, too high\n", fn, idx);
            else
                libvoska_syslog(LOG_MMM, "%s - Sysclass index %d minor not supported, too low\n", fn, idx);
            break;
        case vsk_mmm_kind::sys_devices:
            if (why == 1)
                libvoska_syslog(LOG_MMM, "%s - SysDevices index %d major not supported, too low\n", fn, idx);
            else if (why == 2)
                libvoska_syslog(LOG_MMM, "%s - SysDevices index %d minor not supported, too high\n", fn, idx);
            else
                libvoska_syslog(LOG_MMM, "%s - SysDevice index %d minor not supported, too low\n", fn, idx);
            break;
        case vsk_mmm_kind::bsg_device:
            if (why == 1)
                libvoska_syslog(LOG_MMM, "%s - Bsg device index %d major not supported, too low\n", fn, idx);
            else if (why == 2)
                libvoska_syslog(LOG_MMM, "%s - Bsg device index %d minor not supported, too high\n", fn, idx);
            else
                libvoska_syslog(LOG_MMM, "%s - Bsg device index %d minor not supported, too low\n", fn, idx);
            break;
        }
    }
}

// Works like the sysfs version with the same window check and one-way switch. The row type alone
// says which table is meant, so no kind is needed for the log text.
void vsk_mmm_narrow(std::span<MMM_NETLINK> table, uint32_t major, uint32_t minor) {
    static const char* const fn = "update_mmm";
    for (size_t i = 0; i < table.size() && !is_end_row(table[i]); ++i) {
        const int why = vsk_mmm_window_check(table[i].window, major, minor);
        if (why == 0)
            continue;
        table[i].window.supported = MMM_UNSUPPORTED;
        const int idx = static_cast<int>(i);
        if (why == 1)
            libvoska_syslog(LOG_MMM, "%s - Netlink index %d major not supported, too low\n", fn, idx);
        else if (why == 2)
            libvoska_syslog(LOG_MMM, "%s - Netlink index %d minor not supported, too high\n", fn, idx);
        else
            libvoska_syslog(LOG_MMM, "%s - Netlink index %d minor not supported, too low\n", fn, idx);
    }
}

// Judges each row by its own window, so rows that share code 0x800000FF are switched off
// separately. With version 1.1 the two fcp priority commands go, and the mbox command stays.
void vsk_mmm_narrow(std::span<MMM_BSG_IOCTL> table, uint32_t major, uint32_t minor) {
    static const char* const fn = "update_mmm";
    for (size_t i = 0; i < table.size() && !is_end_row(table[i]); ++i) {
        const int why = vsk_mmm_window_check(table[i].window, major, minor);
        if (why == 0)
            continue;
        table[i].window.supported = MMM_UNSUPPORTED;
        const int idx = static_cast<int>(i);
        if (why == 1)
            libvoska_syslog(LOG_MMM, "%s - Bsg ioctl index %d major not supported, too low\n", fn, idx);
        else if (why == 2)
            libvoska_syslog(LOG_MMM, "%s - Bsg ioctl index %d minor not supported, too high\n", fn, idx);
        else
            libvoska_syslog(LOG_MMM, "%s - Bsg ioctl index %d minor not supported, too low\n", fn, idx);
    }
}

// Gives a bare pointer to the first row, without the length. A caller that needs a span must
// choose the size by the same vsk_zorvfcoe_installed test, because the two tables differ in
// length.
MMM_SYSFS* mmm_set_sys_class() {
    return vsk_zorvfcoe_installed() ? mmm_sys_class_zorvfcoe_template : mmm_sys_class_tfcd_template;
}

// Makes the same choice as mmm_set_sys_class but returns a span, which takes its length from the
// array. The choice is made anew on each call and not remembered.
static std::span<const MMM_SYSFS> sys_class_in_force() {
    if (vsk_zorvfcoe_installed())
        return mmm_sys_class_zorvfcoe_template;
    return mmm_sys_class_tfcd_template;
}

// Returns the supported flag of the first row that fits, or 0 for bad lengths, a directory outside
// "/sys/device" or an unlisted file name. The directory needs no trailing slash here, unlike in
// the class look-up.
int vsk_mmm_find_sys_device_in(std::span<const MMM_SYSFS> table, const char* dir_name, const char* file_name) {
    static const char* const fn = "find_sys_device_mmm";
    std::string dir;
    if (!valid_lengths(fn, dir_name, file_name, dir))
        return 0;
    if (!starts_with(dir.c_str(), "/sys/device")) {
        libvoska_syslog(LOG_ERROR, "%s - sys device path invalid for dir %s\n", fn, dir.c_str());
        return 0;
    }
    for (size_t i = 0; i < table.size() && !is_end_row(table[i]); ++i) {
        // Nothing of the path after "/sys/device" is compared, so the file name settles the match.
        // Two rows with the same file name could not be told apart, and the first would win.
        if (starts_with(table[i].dir_string, "/sys/device") && file_matches(table[i], file_name)) {
            libvoska_syslog(LOG_MMM, "%s - directory %s file %s index %d - supported %s\n", fn, table[i].dir_string,
                            table[i].file_string, static_cast<int>(i), yes_no(table[i].window.supported));
            return table[i].window.supported;
        }
    }
    libvoska_syslog(LOG_ERROR, "%s - directory %s or file %s not found\n", fn, dir.c_str(), file_name);
    return 0;
}

// Reduces the directory to its class directory and then looks for an exact pair of directory and
// file name. For example "/sys/class/scsi_host/host3/" with "info" becomes "/sys/class/scsi_host"
// with "info". The result is the row's supported flag, or 0 when the input is refused or not
// found.
int vsk_mmm_find_sys_class_in(std::span<const MMM_SYSFS> table, const char* dir_name, const char* file_name) {
    static const char* const fn = "find_sys_class_mmm";
    std::string dir;
    if (!valid_lengths(fn, dir_name, file_name, dir))
        return 0;
    // Device paths are handed over before the trailing slash is demanded. They are looked up in
    // the devices table and not in the table passed in.
    if (starts_with(dir.c_str(), "/sys/device"))
        return vsk_mmm_find_sys_device_in(mmm_sys_devices_template, dir_name, file_name);
    // Statistics live one level below the host's own directory.
    if (starts_with(dir.c_str(), "/sys/class/f")) {
        // The cut keeps the slash in front of "statistics", which the next check requires:
        // "/sys/class/fc_host/host3/statistics/" becomes "/sys/class/fc_host/host3/". Without this
        // step the host name would be left in the path, and no row would match.
        const size_t stats = dir.find("/statistics/");
        if (stats != std::string::npos)
            dir.resize(stats + 1);
    }
    // The steps below drop this slash and then the last path part. Without the check,
    // "/sys/class/scsi_host/host3" would lose the "3" instead of the slash. The text cannot be
    // empty here, as valid_lengths asks for two characters and the statistics cut keeps at least
    // one.
    if (dir.back() != '/') {
        libvoska_syslog(LOG_ERROR, "%s - missing '/' in dir_name %s\n", fn, dir.c_str());
        return 0;
    }
    dir.pop_back();
    const size_t last = dir.rfind('/');
    // A path with no slash left becomes empty. It then matches no row and ends in the not-found
    // message.
    dir.resize(last == std::string::npos ? 0 : last);
    libvoska_syslog(LOG_MMM, "%s - ADJUSTED  %s (%d) %s (%d)\n", fn, dir.c_str(), static_cast<int>(dir.size()),
                    file_name, static_cast<int>(std::strlen(file_name)));
    for (size_t i = 0; i < table.size() && !is_end_row(table[i]); ++i) {
        // The directory must be equal as well, because file names repeat: "port_name" is listed
        // under fc_host, fc_remote_ports and fc_vports, each with its own flag.
        if (dir == table[i].dir_string && file_matches(table[i], file_name)) {
            libvoska_syslog(LOG_MMM, "%s - directory %s file %s index %d - supported %s\n", fn, table[i].dir_string,
                            table[i].file_string, static_cast<int>(i), yes_no(table[i].window.supported));
            return table[i].window.supported;
        }
    }
    libvoska_syslog(LOG_ERROR, "%s - directory %s or file %s not found\n", fn, dir.c_str(), file_name);
    return 0;
}

// Answers for a kind of bsg node, not for one node: the name is reduced to a key by its beginning,
// so fc_host3 and fc_host12 get the same row. It returns that row's supported flag, or 0 for
// another kind of name or an unknown directory.
int vsk_mmm_find_bsg_device_in(std::span<const MMM_SYSFS> table, const char* dir_name, const char* file_name) {
    static const char* const fn = "find_bsg_device_mmm";
    std::string dir;
    if (!valid_lengths(fn, dir_name, file_name, dir))
        return 0;
    const char* key = nullptr;
    if (starts_with(file_name, "fc_host"))
        key = "fc_hos";
    else if (starts_with(file_name, "rport-"))
        key = "rport";
    else {
        libvoska_syslog(LOG_ERROR, "%s - sys device path invalid for dir %s\n", fn, dir.c_str());
        return 0;
    }
    for (size_t i = 0; i < table.size() && !is_end_row(table[i]); ++i) {
        // The row's directory must begin with the caller's, not the other way round. "/dev/bsg"
        // matches, but "/dev/bsg/" does not, as it is longer than the listed text.
        if (starts_with(table[i].dir_string, dir.c_str()) && starts_with(table[i].file_string, key)) {
            libvoska_syslog(LOG_MMM, "%s - directory %s file %s index %d - supported %s\n", fn, table[i].dir_string,
                            table[i].file_string, static_cast<int>(i), yes_no(table[i].window.supported));
            return table[i].window.supported;
        }
    }
    libvoska_syslog(LOG_ERROR, "%s - directory %s or file %s not found\n", fn, dir.c_str(), file_name);
    return 0;
}

// Takes the command first and the code second, the reverse of the column order in the table. Both
// are plain int, so the compiler does not notice a swap. It returns the supported flag of the
// matching row, or 0 when there is none.
int vsk_mmm_find_bsg_ioctl_in(std::span<const MMM_BSG_IOCTL> table, int command, int code) {
    static const char* const fn = "find_bsg_ioctl_mmm";
    // As an int, 0x800000FF is negative. Comparing as unsigned keeps it equal to the table's value
    // and prints it as expected.
    const uint32_t ucode = static_cast<uint32_t>(code);
    const uint32_t ucommand = static_cast<uint32_t>(command);
    for (size_t i = 0; i < table.size() && !is_end_row(table[i]); ++i) {
        // The command counts only with code 0x800000FF: that code with command 7 finds the mbox
        // row, while code 0x40000002 finds the CT row whatever the command is.
        const bool match = ucode != 0x800000FFu ? table[i].code == ucode
                                                : table[i].code == 0x800000FFu && table[i].command == ucommand;
        if (match) {
            libvoska_syslog(LOG_MMM, "%s - %s - supported %s\n", fn, table[i].window.a_help,
                            yes_no(table[i].window.supported));
            return table[i].window.supported;
        }
    }
    libvoska_syslog(LOG_ERROR, "%s - code x%08x command x%08x not found\n", fn, ucode, ucommand);
    return 0;
}

// The counterpart of the bsg command look-up, but with the code first. It returns the supported
// flag, or 0 when no row fits.
int vsk_mmm_find_netlink_in(std::span<const MMM_NETLINK> table, int code, int eventCode) {
    static const char* const fn = "find_netlink_mmm";
    const uint32_t ucode = static_cast<uint32_t>(code);
    const uint32_t uevent = static_cast<uint32_t>(eventCode);
    for (size_t i = 0; i < table.size() && !is_end_row(table[i]); ++i) {
        // Event codes are compared for equality, not as bit masks. Code 0xFFFF with event 0x0010
        // finds the dump row, while 0x0003 finds nothing although rows for 1 and 2 exist. For
        // other codes the event is ignored.
        const bool match =
            ucode != 0xFFFFu ? table[i].code == ucode : table[i].code == 0xFFFFu && table[i].eventCode == uevent;
        if (match) {
            libvoska_syslog(LOG_MMM, "%s - %s - supported %s\n", fn, table[i].window.a_help,
                            yes_no(table[i].window.supported));
            return table[i].window.supported;
        }
    }
    libvoska_syslog(LOG_ERROR, "%s - code x%08x eventCode x%08x not found\n", fn, ucode, uevent);
    return 0;
}

// The table is picked at the time of the call, so the answer follows the installed driver and
// whatever narrowing that driver's table has had so far.
int find_sys_class_mmm(const char* dir_name, const char* file_name) {
    return vsk_mmm_find_sys_class_in(sys_class_in_force(), dir_name, file_name);
}

int find_sys_device_mmm(const char* dir_name, const char* file_name) {
    return vsk_mmm_find_sys_device_in(mmm_sys_devices_template, dir_name, file_name);
}

int find_bsg_device_mmm(const char* dir_name, const char* file_name) {
    return vsk_mmm_find_bsg_device_in(mmm_bsg_device_template, dir_name, file_name);
}

int find_bsg_ioctl_mmm(int command, int code) { return vsk_mmm_find_bsg_ioctl_in(mmm_bsg_ioctl_template, command, code); }

int find_netlink_mmm(int code, int eventCode) { return vsk_mmm_find_netlink_in(mmm_netlink_template, code, eventCode); }

namespace {

// Each line is formatted first and then written as plain text.
void show_line(int display, const char* line) {
    // The text is passed as data in both branches, so a percent sign in a help text is printed as
    // it is and not read as a format.
    if (display == 0)
        libvoska_syslog(LOG_MMM, "%s", line);
    else
        std::fputs(line, stdout);
}

// Prints switched-off rows too, marked "no". The index shown is the row's position, the same
// number the narrowing and look-up log lines use.
void show_sysfs(int display, std::span<const MMM_SYSFS> table) {
    char line[1024];
    std::snprintf(line, sizeof line, "Index %-31s\t%-13s\t\t\tUse\tmin\tmax\thelp\n", "Directory ", "File");
    show_line(display, line);
    for (size_t i = 0; i < table.size() && !is_end_row(table[i]); ++i) {
        const MMM_SYSFS& r = table[i];
        std::snprintf(line, sizeof line, "%3d   %-30s\t%-25s\t%s\t%d.%d\t%d.%d\t%s\n", static_cast<int>(i),
                      r.dir_string, r.file_string, yes_no(r.window.supported), r.window.minMajor, r.window.minMinor,
                      r.window.maxMajor, r.window.maxMinor, r.window.a_help);
        show_line(display, line);
    }
}

}  // namespace

// Shows the flags as they stand at the moment, so before a driver version has been applied the
// rows read "yes". A display of 0 sends the lines to the log, another value to standard output.
void vsk_show_mmm(int display) {
    char line[1024];
    std::snprintf(line, sizeof line, "%s - Sysfs class files\n", __func__);
    show_line(display, line);
    show_sysfs(display, sys_class_in_force());

    std::snprintf(line, sizeof line, "%s - Sysfs device(s) files\n", __func__);
    show_line(display, line);
    show_sysfs(display, mmm_sys_devices_template);

    std::snprintf(line, sizeof line, "%s - Netlink events\n", __func__);
    show_line(display, line);
    show_line(display, "Index\tcode\tevent\tUse\tmin\tmax\thelp\n");
    // This loop has no length to stop it and depends on the end row being there; the same holds
    // for the bsg command loop below.
    for (size_t i = 0; !is_end_row(mmm_netlink_template[i]); ++i) {
        const MMM_NETLINK& r = mmm_netlink_template[i];
        std::snprintf(line, sizeof line, "%3d\t%04x\t%04x\t%s\t%d:%d\t%d:%d     %s\n", static_cast<int>(i), r.code,
                      r.eventCode, yes_no(r.window.supported), r.window.minMajor, r.window.minMinor,
                      r.window.maxMajor, r.window.maxMinor, r.window.a_help);
        show_line(display, line);
    }

    std::snprintf(line, sizeof line, "%s - BSG ioctl commands\n", __func__);
    show_line(display, line);
    show_line(display, "Index\tcode\t\tcommand\t\tUse\tmin\tmax\thelp\n");
    for (size_t i = 0; !is_end_row(mmm_bsg_ioctl_template[i]); ++i) {
        const MMM_BSG_IOCTL& r = mmm_bsg_ioctl_template[i];
        std::snprintf(line, sizeof line, "%3d\t%08x\t%08x\t%s\t%d:%d\t%d:%d     %s\n", static_cast<int>(i), r.code,
                      r.command, yes_no(r.window.supported), r.window.minMajor, r.window.minMinor,
                      r.window.maxMajor, r.window.maxMinor, r.window.a_help);
        show_line(display, line);
    }

    std::snprintf(line, sizeof line, "%s - BSG devices\n", __func__);
    show_line(display, line);
    show_sysfs(display, mmm_bsg_device_template);
}

// Goes up by one on each call of vsk_mmm_apply_driver_version, ahead of the changes to versions
// and tables. A new value therefore says that a narrowing has begun, not that it has finished.
std::atomic<uint32_t> vsk_mmm_generation{1};

// Settles the common version and narrows the tables to it. With driver 1.0 the library drops to
// 1.0: "protocol" (from 1.1) and "enable_fcp_priority" (from 2.0) go off, and "info" (from 1.0)
// stays.
void vsk_mmm_apply_driver_version(uint32_t drv_major, uint32_t drv_minor) {
    ++vsk_mmm_generation;
    tfcd_major = drv_major;
    tfcd_minor = drv_minor;
    // Starting again from 2.0 keeps an earlier, older driver from holding the library version
    // down. Rows that were switched off for that driver do not come back, though.
    libvoska_major = 2;
    libvoska_minor = 0;
    vsk_mmm_lower_version(drv_major, drv_minor, libvoska_major, libvoska_minor);
    libvoska_syslog(LOG_MMM, "%s - tfcd driver mmm %d.%d  libvoska mmm %d.%d\n", "get_tfcd_management_version",
                    tfcd_major, tfcd_minor, libvoska_major, libvoska_minor);
    // Only the class table in force now is narrowed; a row once off stays off.
    vsk_mmm_narrow(std::span<MMM_SYSFS>(mmm_set_sys_class(), vsk_zorvfcoe_installed()
                                                                 ? std::size(mmm_sys_class_zorvfcoe_template)
                                                                 : std::size(mmm_sys_class_tfcd_template)),
                   libvoska_major, libvoska_minor, vsk_mmm_kind::sys_class);
    // The lowered library version is used, not the driver's own: a driver at 3.0 is treated as
    // 2.0.
    vsk_mmm_narrow(mmm_sys_devices_template, libvoska_major, libvoska_minor, vsk_mmm_kind::sys_devices);
    vsk_mmm_narrow(mmm_netlink_template, libvoska_major, libvoska_minor);
    vsk_mmm_narrow(mmm_bsg_ioctl_template, libvoska_major, libvoska_minor);
    vsk_mmm_narrow(mmm_bsg_device_template, libvoska_major, libvoska_minor, vsk_mmm_kind::bsg_device);
}

// Plain open test, not looked up in the tables: it runs before they are narrowed.
static bool mmm_sysfs_test_file(const std::string& dir, const char* file) {
    // The parts are joined as they are, so dir must end with a slash.
    const std::string path = dir + file;
    libvoska_syslog(LOG_DEVICE_NAME, "%s() - %s", "mmm_sysfs_test_file", path.c_str());
    // Tests whether the file can be opened for reading, not just whether it exists. A file without
    // read permission counts as absent.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const UniqueFd fd_closer(fd);  // closed on every way out, a cancellation included
    if (fd < 0) {
        libvoska_syslog(LOG_ERROR, "%s - failed to open - %s", "mmm_sysfs_test_file", path.c_str());
        return false;
    }
    return true;
}

// Returns the number of the first listed host that has one of the two drivers' attributes and is a
// physical port, or -1 when there is none. A host that fails a step is skipped and the search goes
// on.
int vsk_mmm_pick_physical_host() {
    static const char* const fn = "fetch_management_version";
    const std::vector<std::string> hosts = vsk_list_dir("/sys/class/scsi_host", "host");
    libvoska_syslog(LOG_MMM, "%s - found %d SCSI host(s)", fn, static_cast<int>(hosts.size()));
    for (const std::string& name : hosts) {
        const std::string dir = "/sys/class/scsi_host/" + name + "/";
        // The log attribute carries the driver's prefix, so it shows which hosts belong to either
        // driver. The second name is tried only when the first cannot be opened.
        if (!mmm_sysfs_test_file(dir, "tfcd_log_verbose") && !mmm_sysfs_test_file(dir, "zorvfcoe_log_verbose"))
            continue;
        if (!mmm_sysfs_test_file(dir, "npiv_info"))
            continue;
        if (!vsk_sysfs_test_dir(dir.c_str())) {
            libvoska_syslog(LOG_MMM, "%s - could not open directory %s", fn, dir.c_str());
            continue;
        }
        const std::optional<std::string> npiv = vsk_sysfs_read_text(dir.c_str(), "npiv_info");
        // Virtual ports fall through to the message below. The whole text must be equal, so a
        // trailing newline in what the reader returns would make the comparison fail.
        if (npiv && (*npiv == "NPIV Physical" || *npiv == "NPIV Not Supported")) {
            libvoska_syslog(LOG_MMM, "%s - using physcial port at host %s", fn, name.c_str());
            char* end = nullptr;
            // The 4 skips the letters "host", so "host12" gives 12.
            const unsigned long no = std::strtoul(name.c_str() + 4, &end, 10);
            // Refuses a name without digits, one with text after them and a number that does not
            // fit an int. The limit also keeps the result from turning negative, which callers
            // read as no host found.
            if (end != name.c_str() + 4 && *end == '\0' && no <= 0x7FFFFFFFul)
                return static_cast<int>(no);
            continue;
        }
        libvoska_syslog(LOG_MMM, "%s - host at %s is not a physical port", fn, name.c_str());
    }
    libvoska_syslog(LOG_MMM, "%s - did not find an tfcd SCSI host", fn);
    return -1;
}

// The driver's management version from its first physical port; 1 when read.
static int fetch_management_version() {
    const int host_no = vsk_mmm_pick_physical_host();
    if (host_no < 0)
        return 0;
    // Read into local variables first, so a failed read leaves the global driver version
    // untouched.
    uint32_t major = 0, minor = 0;
    if (!vsk_bsg_read_mgmt_rev(static_cast<uint32_t>(host_no), &major, &minor))
        return 0;
    tfcd_major = major;
    tfcd_minor = minor;
    return 1;
}

// Returns 1 when the driver's version was read and the tables were narrowed to it, otherwise 0.
// Look-ups made before this call see the tables as yet without that narrowing.
int get_tfcd_management_version() {
    // The reset comes first so that a failed read does not leave the version of an earlier call
    // behind: the driver then stands at 0.0 and the library at 2.0.
    tfcd_major = 0;
    tfcd_minor = 0;
    libvoska_major = 2;
    libvoska_minor = 0;
    // On failure the tables and the generation counter are left alone. Rows keep the flags they
    // had, which on a first call means supported.
    if (!fetch_management_version())
        return 0;
    vsk_mmm_apply_driver_version(tfcd_major, tfcd_minor);
    return 1;
}
