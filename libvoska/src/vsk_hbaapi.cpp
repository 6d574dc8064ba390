// HBA-API style adapter and port attributes, read from the driver's and the FC transport's sysfs
// attributes; the port reader is shared with the link, node and FCF entry points. The HBA-API style
// CT, ELS and RNID pass-through entry points over the remote-port requests of the bsg transport.
#include "vsk_api.h"
#include "vsk_bsg.h"
#include "vsk_mmm.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Maps the port_state text to the number stored in PortState. Several names share 1: "Not
// Present", "Blocked" and "Deleted" come out the same as "Unknown". The nullptr row ends the table
// and carries that same 1.
const named_const vsk_port_states[] = {
    {"Unknown", 1}, {"Not Present", 1}, {"Online", 2},  {"Offline", 3},  {"Blocked", 1}, {"Bypassed", 4},
    {"Diagnostics", 5}, {"Linkdown", 6}, {"Error", 7}, {"Loopback", 8}, {"Deleted", 1}, {nullptr, 1},
};

// Maps the port_type text to PortType. The numbers have gaps, so a row's position says nothing
// about its value. The end row repeats the value of "Unknown".
const named_const vsk_port_types[] = {
    {"Unknown", 1}, {"Other", 2},  {"Not Present", 3}, {"NPort", 5},          {"NLPort", 6},
    {"FLPort", 7},  {"FPort", 8},  {"EPort", 9},       {"GPort", 10},         {"LPort", 20},
    {"Point-To-Point", 21}, {nullptr, 1},
};

// Each value is a single bit, because the table serves both the supported_speeds list and the one
// current speed. Ports able to do 8 and 16 Gbit give 16 | 32 = 48. The bits do not rise with the
// speed: 10 Gbit is 4 while 4 Gbit is 8, so values must not be compared by size.
const named_const vsk_port_speeds[] = {
    {"1 Gbit", 1},   {"2 Gbit", 2},   {"4 Gbit", 8},   {"8 Gbit", 16},  {"10 Gbit", 4},
    {"16 Gbit", 32}, {"32 Gbit", 64}, {"64 Gbit", 128}, {"Not Negotiated", 0x8000}, {nullptr, 0},
};

// Class n is bit n: Class 3 is 1 << 3 = 8 and Class 6 is 1 << 6 = 64. A port with Class 2 and
// Class 3 therefore has 4 | 8 = 12.
const named_const vsk_fc_cos[] = {
    {"Class 1", 2}, {"Class 2", 4}, {"Class 3", 8}, {"Class 4", 16}, {"Class 6", 64}, {nullptr, 0},
};

namespace {

const char* driver_name() { return vsk_zorvfcoe_installed() ? "zorvfcoe" : "tfcd"; }

// The local port is recognised by address: it is the one embedded in the host itself, while remote
// ports hang on port_list. A copy of the local port would not pass this test.
bool is_local_port(const vsk_port* port) { return port->host != nullptr && port == &port->host->port; }

// The port's own sysfs directory.
std::string port_dir(const vsk_port* port) {
    // The longest form, the rport path with two ten-digit numbers, takes under 60 characters, so
    // 96 leaves room. The port's host is dereferenced right below without a check, so callers test
    // it for null first.
    char dir[96];
    const uint32_t h = port->host->id;
    // A local port differs between the trees only in its class directory. A remote port also
    // changes its key: the rport id on the current tree, the SCSI target id on older ones.
    if (is_local_port(port))
        std::snprintf(dir, sizeof dir, sysfs_ver == LK2_6_12 ? "/sys/class/fc_host/host%u/" : "/sys/class/scsi_host/host%u/",
                      h);
    else if (sysfs_ver == LK2_6_12)
        std::snprintf(dir, sizeof dir, "/sys/class/fc_remote_ports/rport-%u:0-%u/", h, port->id);
    else
        std::snprintf(dir, sizeof dir, "/sys/class/fc_transport/target%u:0:%u/", h, port->scsi_target_id);
    return dir;
}

// A text attribute: absent when refused, missing or empty.
std::optional<std::string> text_of(const char* dir, const char* name) { return vsk_sysfs_read_text(dir, name); }

// Packs a binary HBA_OSDN into the name field instead of text, so readers must take it as a
// structure and not as a string. The destination must have 256 bytes, all of which are written.
void fill_osdn(const vsk_port* port, char* os_device_name) {
    HBA_OSDN osdn{};
    std::snprintf(osdn.drvname, sizeof osdn.drvname, "%s", driver_name());
    osdn.instance = static_cast<uint32_t>(port->host->vend_idx);
    osdn.target = port->scsi_target_id;
    osdn.lun = 0;
    osdn.bus = port->host->id;
    osdn.flags = 0;
    if (port->serial_number != nullptr && *port->serial_number) {
        const std::string& sn = **port->serial_number;
        // The serial is clipped to the InquirySN field and gets no terminator when it fills it, so
        // sizeSN is what tells its length. A shorter serial is followed by zeros from the
        // initialisation.
        const size_t n = std::min(sn.size(), sizeof osdn.InquirySN);
        osdn.sizeSN = static_cast<char>(n);
        std::memcpy(osdn.InquirySN, sn.data(), n);
    }
    std::memset(os_device_name, 0, 256);
    std::memcpy(os_device_name, &osdn, sizeof osdn);
}

// The text of a driver version attribute from its first digit-led word: "Torvik FC 12.0.1" gives
// "12.0.1"; a text that starts with a digit gives nothing.
void driver_version_word(const char* text, char* out, size_t out_len) {
    out[0] = '\0';
    const char* p = text;
    while (*p != '\0' && (*p < '0' || *p > '9'))
        ++p;
    // A text without a digit passes this test with p on the terminator, and the length found below
    // is then 0, so out stays empty. The match starts at the digit itself, even inside a word:
    // "v12.0.1" gives "12.0.1".
    if (p == text)
        return;
    while (*p == ' ' || *p == '\t')
        ++p;
    // The word ends at the next blank or tab and is clipped to leave space for the terminator, so
    // out_len must be at least 1.
    const size_t n = std::min(std::strcspn(p, " \t"), out_len - 1);
    std::memcpy(out, p, n);
    out[n] = '\0';
}

// Finds the board's host and refreshes it; the host comes back read-locked.
vsk_host_guard refreshed_host(const char* fn, uint32_t board) {
    return vsk_board_host(fn, board, true, vsk_no_host_text::on_board);
}

// Index 0 is the head of the list, and an index past the end gives null. The pointer belongs to
// the host's list, so it may be used only while the caller holds the host.
vsk_port* port_at(vsk_host* host, uint32_t port_idx) {
    vsk_port* p = host->port_list.get();
    for (uint32_t i = 0; p != nullptr && i < port_idx; ++i)
        p = p->next.get();
    return p;
}

// Common body of the two by-index entry points, which differ in their log name and in no_port, the
// result for an index past the list. Arguments are checked before the host is looked up, so a bad
// call costs no rescan.
uint32_t attributes_by_index(const char* fn, uint32_t board, uint32_t chan, uint32_t port_idx,
                             HBA_PORTATTRIBUTES* attr, uint32_t no_port) {
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    if (chan != 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d chan %d not supported", fn, static_cast<int>(board),
                        static_cast<int>(chan));
        return 1;
    }
    if (attr == nullptr)
        return 1;
    vsk_host_guard host = refreshed_host(fn, board);
    if (host == nullptr)
        return 12;
    vsk_port* port = port_at(host, port_idx);
    if (port == nullptr) {
        vsk_host_unlock(host);
        libvoska_syslog(LOG_HBAAPI, "%s - no port on board %d port_idx %d", fn, static_cast<int>(board),
                        static_cast<int>(port_idx));
        return no_port;
    }
    // The read runs under the host lock because port points into the host's list; the lock is
    // given back only after the attributes have been copied out.
    const int rc = vsk_read_port(port, attr);
    vsk_host_unlock(host);
    return static_cast<uint32_t>(rc);
}

}  // namespace

// Looks up a board by index and hands it back read-locked, or null after logging. The host list is
// scanned on demand, only while there is none. The text argument changes nothing but the wording
// of the log line; with refresh set, the host is rescanned before it is returned.
vsk_host_guard vsk_board_host(const char* fn, uint32_t board, bool refresh, vsk_no_host_text text) {
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        if (text == vsk_no_host_text::for_board)
            libvoska_syslog(LOG_ERROR, "%s - no host for board %d", fn, static_cast<int>(board));
        else
            libvoska_syslog(LOG_ERROR, "%s - no host on board %d", fn, static_cast<int>(board));
        return host;
    }
    if (refresh)
        vsk_host_refresh(host);
    return host;
}

void vsk_host_refresh(vsk_host_guard& host) {
    // The rescans take the write lock: the read lock is let go meanwhile, and the guard holds the
    // host again only once they are done (a failed rescan leaves it free).
    vsk_host* const h = host.get();
    // The raw pointer is taken before this release because both rescans and the relock below still
    // need to name the host.
    host.release();
    vsk_sysfs_scan_host(h);
    vsk_sysfs_scan_rports(h);
    host.lock(h);
}

// Turns a blank-separated list of "0xNN" words into bytes, one word per byte in order. "0x00 0x00
// 0x01" sets bits[2] to 1 and leaves the other 31 bytes 0. bits must have 32 bytes; a null text
// leaves them all clear, and words after the 32nd are ignored.
void vsk_parse_fc4_types(const char* text, uint8_t* bits) {
    std::memset(bits, 0, 32);
    if (text == nullptr)
        return;
    const char* p = text;
    for (int i = 0; i < 32; ++i) {
        while (*p == ' ' || *p == '\t')
            ++p;
        // The end of the text stops here too, since its terminator is not '0'. Bytes already
        // stored are kept, so a list broken in the middle still yields its leading part.
        if (p[0] != '0' || p[1] != 'x')
            return;
        char* end = nullptr;
        const unsigned long v = std::strtoul(p + 2, &end, 16);
        // Refuses a prefix without digits, a value over one byte such as 0x100, and digits
        // followed by anything but a blank, a tab or the end. The offending word leaves its byte
        // at 0 and ends the parse.
        if (end == p + 2 || v > 0xFF || (*end != '\0' && *end != ' ' && *end != '\t'))
            return;
        bits[i] = static_cast<uint8_t>(v);
        p = end;
    }
}

// Fills attr from the port's own directory first and from the local HBA's fc_host directory after
// that. Gives 0, or 8 for a null argument, a vanished directory or an absent port; attr is
// untouched in those cases. The caller must hold the host, since the port list is walked here.
int vsk_read_port(vsk_port* port, HBA_PORTATTRIBUTES* attr) {
    static const char* const fn = "vsk_sysfs_read_port";
    if (port == nullptr || port->host == nullptr || attr == nullptr)
        return 8;
    driver_name();
    const std::string dir = port_dir(port);
    const char* d = dir.c_str();
    // The port comes from the lists in memory, which can outlive the sysfs entry, so the directory
    // is tested again before its attributes are read.
    if (!vsk_sysfs_test_dir(d)) {
        libvoska_syslog(LOG_ERROR, "%s - stale data on %s", fn, d);
        return 8;
    }
    const std::string state = text_of(d, "port_state").value_or("");
    // "Not Present" has 11 characters, so cmp is 11 and the whole text is compared. A longer text
    // is compared up to the literal's terminator at position 12 and so differs. A shorter one
    // matches as a prefix: "Not" is taken as not present too.
    const size_t cmp = std::min<size_t>(state.size(), 12);
    if (state.empty() || std::strncmp(state.c_str(), "Not Present", cmp) == 0) {
        libvoska_syslog(LOG_ERROR, "%s - Expected Not Present but got %s on %s", fn, state.c_str(), d);
        return 8;
    }
    attr->PortState = str2enum(state.c_str(), vsk_port_states);
    const std::optional<std::string> cos = text_of(d, "supported_classes");
    attr->PortSupportedClassofService = cos ? str2bitfield(cos->c_str(), ',', vsk_fc_cos) : 0;
    attr->PortMaxFrameSize = static_cast<uint32_t>(vsk_sysfs_read_int(d, "maxframe_size"));
    attr->PortFcId = vsk_sysfs_read_hexuint32(d, "port_id");
    vsk_sysfs_read_wwn(d, "port_name", attr->PortWWN.wwn);
    vsk_sysfs_read_wwn(d, "node_name", attr->NodeWWN.wwn);
    fill_osdn(port, attr->OSDeviceName);
    // Only the local port has discovered ports to count, one for each node of the host's list; a
    // remote port reports 0.
    uint32_t discovered = 0;
    if (is_local_port(port))
        for (const vsk_port* p = port->host->port_list.get(); p != nullptr; p = p->next.get())
            ++discovered;
    attr->NumberofDiscoveredPorts = discovered;

    // Type, names, speeds, fabric and FC-4 maps are the local HBA port's, for remote ports too.
    char host_dir[64];
    // This path is the fc_host one on every tree, unlike port_dir, which picks its directory by
    // sysfs_ver.
    std::snprintf(host_dir, sizeof host_dir, "/sys/class/fc_host/host%u/", port->host->id);
    // A missing port_type leaves attr->PortType as the caller passed it, whereas the class and
    // speed fields around it fall back to 0. Callers that need a defined value clear the structure
    // first, as GetFcpBindList does.
    if (const std::optional<std::string> type = text_of(host_dir, "port_type"))
        attr->PortType = str2enum(type->c_str(), vsk_port_types);
    // Cleared in full so that no bytes of the caller's buffer remain behind a short name.
    std::memset(attr->PortSymbolicName, 0, sizeof attr->PortSymbolicName);
    vsk_sysfs_read_str(host_dir, "symbolic_name", attr->PortSymbolicName, sizeof attr->PortSymbolicName);
    const std::optional<std::string> speeds = text_of(host_dir, "supported_speeds");
    attr->PortSupportedSpeed = speeds ? str2bitfield(speeds->c_str(), ',', vsk_port_speeds) : 0;
    const std::optional<std::string> speed = text_of(host_dir, "speed");
    // Uses the same table as the supported speeds, so PortSpeed is one of those bits: a link at 16
    // Gbit reads 32 and can be tested against PortSupportedSpeed with an AND.
    attr->PortSpeed = speed ? str2enum(speed->c_str(), vsk_port_speeds) : 0;
    vsk_sysfs_read_wwn(host_dir, "fabric_name", attr->FabricName.wwn);
    const std::optional<std::string> fc4s = text_of(host_dir, "supported_fc4s");
    vsk_parse_fc4_types(fc4s ? fc4s->c_str() : nullptr, attr->PortSupportedFc4Types.bits);
    const std::optional<std::string> active = text_of(host_dir, "active_fc4s");
    vsk_parse_fc4_types(active ? active->c_str() : nullptr, attr->PortActiveFc4Types.bits);
    return 0;
}

// The function-level try keeps C++ exceptions from crossing the C interface, and the other
// exported functions here are built the same way. The value given to vsk_entry_failure is 1, which
// differs from the reader's own 8.
extern "C" VSK_EXPORT int vsk_sysfs_read_port(vsk_port* port, HBA_PORTATTRIBUTES* attr) try {
    return vsk_read_port(port, attr);
} catch (...) {
    return vsk_entry_failure(1);
}

// Gives 8 for a null or stale port, 1 when the mode is on and 0 when it is off. The port's
// directory is only tested for existence; the mode itself is an attribute of the host.
int vsk_sysfs_read_mlomode(vsk_port* port) {
    static const char* const fn = "vsk_sysfs_read_mlomode";
    if (port == nullptr || port->host == nullptr)
        return 8;
    const std::string dir = port_dir(port);
    if (!vsk_sysfs_test_dir(dir.c_str())) {
        libvoska_syslog(LOG_ERROR, "%s - stale data on %s", fn, dir.c_str());
        return 8;
    }
    const std::string host_dir = vsk_host_dir(port->host);
    // The default makes a host without mlomode support read as off. Where it is supported but
    // cannot be read, the text becomes empty and ends as off too.
    std::string mode = "0";
    if (find_sys_class_mmm(host_dir.c_str(), "mlomode") == MMM_SUPPORTED)
        mode = text_of(host_dir.c_str(), "mlomode").value_or("");
    // Anything but a leading "1" is the mode off.
    return mode.compare(0, 1, "1") == 0 ? 1 : 0;
}

// The length is fixed at 256, so out must have that many bytes. A null argument makes the call do
// nothing.
extern "C" VSK_EXPORT void get_parm_hbaapi(char* out, char* parm) try {
    if (out == nullptr || parm == nullptr)
        return;
    get_parm_util(out, 256, parm);
} catch (...) {
    vsk_entry_failure();
}

// Gathers the adapter's data from three places: the host directory, the fc_host directory and the
// PCI device directory. It works on the host as last scanned, without the rescan that the port
// readers make.
extern "C" VSK_EXPORT uint32_t GetAdapterAttributes(uint32_t board, HBA_ADAPTERATTRIBUTES* out) try {
    static const char* const fn = "GetAdapterAttributes";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    // A host without a PCI device is refused as well, because the vendor id is read through
    // pci_dev further down. The three cases share one result and one log text, and the lock is
    // given back only if a host was found.
    if (host == nullptr || !host->pci_dev || out == nullptr) {
        if (host != nullptr)
            vsk_host_unlock(host);
        libvoska_syslog(LOG_ERROR, "%s - no host on board %d", fn, static_cast<int>(board));
        return 12;
    }
    // Clearing first means that a field whose attribute is missing does not show the caller's old
    // bytes.
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->Manufacturer, sizeof out->Manufacturer, "%s", "Vantry Corporation");
    const std::string sh = vsk_host_dir(host);
    const char* d = sh.c_str();
    char fh[64];
    std::snprintf(fh, sizeof fh, "/sys/class/fc_host/host%u/", host->id);
    vsk_sysfs_read_str(d, "serialnum", out->SerialNumber, sizeof out->SerialNumber);
    vsk_sysfs_read_str(d, "modelname", out->Model, sizeof out->Model);
    vsk_sysfs_read_str(d, "modeldesc", out->ModelDescription, sizeof out->ModelDescription);
    std::memcpy(out->NodeWWN.wwn, host->port.wwnn, sizeof out->NodeWWN.wwn);
    if (vsk_sysfs_read_str(fh, "symbolic_name", out->NodeSymbolicName, sizeof out->NodeSymbolicName) == nullptr)
        out->NodeSymbolicName[0] = '\0';
    vsk_sysfs_read_str(d, "hdw", out->HardwareVersion, sizeof out->HardwareVersion);
    char name[64];
    // The attribute that holds the driver version has no fixed name here; it is obtained from
    // driver_version through get_parm_util and then read like the others.
    get_parm_util(name, sizeof name, driver_version);
    char text[256];
    if (vsk_sysfs_read_str(d, name, text, sizeof text) != nullptr)
        driver_version_word(text, out->DriverVersion, sizeof out->DriverVersion);
    vsk_sysfs_read_str(d, "option_rom_version", out->OptionROMVersion, sizeof out->OptionROMVersion);
    vsk_sysfs_read_str(d, "fwrev", out->FirmwareVersion, sizeof out->FirmwareVersion);
    // Cuts the SLI part off the firmware text and zeroes the field to its end, not just at the
    // cut. "12.0, sli-4" becomes "12.0": the match is at offset 4, so sizeof - 4 bytes are
    // cleared.
    if (char* sli = std::strstr(out->FirmwareVersion, ", sli-"))
        std::memset(sli, 0, sizeof out->FirmwareVersion - static_cast<size_t>(sli - out->FirmwareVersion));
    out->VendorSpecificID = vsk_sysfs_read_hexuint32(host->pci_dev->c_str(), "vendor");
    out->NumberOfPorts = 1;
    std::snprintf(out->DriverName, sizeof out->DriverName, "%s", driver_name());
    vsk_host_unlock(host);
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// Reads the port embedded in the host, so the discovered-port count is filled in. Besides 1 for
// bad arguments and 12 for no board, the reader's 8 for stale data passes through.
extern "C" VSK_EXPORT uint32_t GetAdapterPortAttributes(uint32_t board, uint32_t chan, HBA_PORTATTRIBUTES* out) try {
    static const char* const fn = "GetAdapterPortAttributes";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    if (chan != 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d chan %d not supported", fn, static_cast<int>(board),
                        static_cast<int>(chan));
        return 1;
    }
    if (out == nullptr)
        return 1;
    vsk_host_guard host = refreshed_host(fn, board);
    if (host == nullptr)
        return 12;
    const int rc = vsk_read_port(&host->port, out);
    vsk_host_unlock(host);
    return static_cast<uint32_t>(rc);
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t GetPortAttributesByIndex(uint32_t board, uint32_t chan, uint32_t port_idx,
                                                        HBA_PORTATTRIBUTES* attr) try {
    return attributes_by_index("GetPortAttributesByIndex", board, chan, port_idx, attr, 1);
} catch (...) {
    return vsk_entry_failure(1);
}

// An index past the list gives 12 here, the same as a board that is not found, so the result alone
// does not tell the two apart; GetPortAttributesByIndex gives 1 for the index.
extern "C" VSK_EXPORT uint32_t GetDiscoveredPortAttributes(uint32_t board, uint32_t chan, uint32_t port_idx,
                                                           HBA_PORTATTRIBUTES* attr) try {
    return attributes_by_index("GetDiscoveredPortAttributes", board, chan, port_idx, attr, 12);
} catch (...) {
    return vsk_entry_failure(1);
}

// The search runs over the remote-port list, and the host's own embedded port is not handed to it.
// Failures are all reported as 8, be it a null argument, an unknown board, an unknown name or
// stale sysfs data.
extern "C" VSK_EXPORT uint32_t GetPortAttributesByWWN(uint32_t board, HBA_WWN* PortWWN, HBA_PORTATTRIBUTES* attr) try {
    static const char* const fn = "GetPortAttributesByWWN";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    if (PortWWN == nullptr || attr == nullptr)
        return 8;
    vsk_host_guard host = refreshed_host(fn, board);
    if (host == nullptr)
        return 8;
    vsk_port* port = vsk_port_find_by_wwpn(host->port_list.get(), PortWWN->wwn);
    if (port == nullptr) {
        vsk_host_unlock(host);
        libvoska_syslog(LOG_HBAAPI, "%s - no port on board %d", fn, static_cast<int>(board));
        return 8;
    }
    const int rc = vsk_read_port(port, attr);
    vsk_host_unlock(host);
    return static_cast<uint32_t>(rc);
} catch (...) {
    return vsk_entry_failure(8);
}

extern "C" VSK_EXPORT uint32_t RefreshInformation(uint32_t board) try {
    static const char* const fn = "RefreshInformation";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no host on board %d", fn, static_cast<int>(board));
        return 12;
    }
    // Same release-then-rescan order as vsk_host_refresh, but the host is not locked again because
    // nothing is read from it afterwards. The result is 0 once the board was found, whatever the
    // rescans met.
    vsk_host* const h = host.get();
    host.release();
    vsk_sysfs_scan_host(h);
    vsk_sysfs_scan_rports(h);
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// ---- Port statistics, target mappings and bindings ---------------------------------------------------

namespace {

// fc_host statistics attributes in the order of HBA_PORTSTATISTICS.
constexpr const char* kStatNames[] = {
    "seconds_since_last_reset", "tx_frames", "tx_words", "rx_frames", "rx_words",
    "lip_count", "nos_count", "error_frames", "dumped_frames", "link_failure_count",
    "loss_of_sync_count", "loss_of_signal_count", "prim_seq_protocol_err_count", "invalid_tx_word_count",
    "invalid_crc_count",
};
constexpr size_t kStatCount = sizeof kStatNames / sizeof kStatNames[0];
// The counters are copied as one block into HBA_PORTSTATISTICS, so there must be one name for each
// 64-bit field: 15 * 8 = 120 bytes. This checks the number only; a name in the wrong place would
// compile and fill the wrong field.
static_assert(kStatCount * sizeof(int64_t) == sizeof(HBA_PORTSTATISTICS));

using stat_array = std::array<uint64_t, kStatCount>;

// The port's counters: the fc_host statistics on the current tree (a missing one reads 0), the raw
// "stats" attribute on older ones. False when the raw attribute gives less than a whole record.
bool read_port_statistics(const vsk_host* host, stat_array& out) {
    if (sysfs_ver == LK2_6_12) {
        for (size_t i = 0; i < kStatCount; ++i)
            out[i] = vsk_host_stat_read(host, kStatNames[i]);
        return true;
    }
    // Any other return than the full 120 bytes, negative errors included, counts as failure, so a
    // partly filled record is not used.
    return vsk_host_stats_read(host, out.data(), 0, sizeof out) == static_cast<int>(sizeof out);
}

// The OS LUN number as a single-level SCSI LUN, in the memory order of HBA_FCPID's FcpLun.
uint64_t single_level_lun(uint64_t lun_id) {
    // Only the low 16 bits are kept, high byte first, with six zero bytes after them: LUN 258 is
    // 0x0102 and gives 01 02 00 00 00 00 00 00. The bytes are copied rather than shifted into v,
    // so memory order is the same on any machine; on a little-endian one LUN 5 reads as 0x0500.
    uint8_t bytes[8] = {static_cast<uint8_t>((lun_id >> 8) & 0xFF), static_cast<uint8_t>(lun_id & 0xFF)};
    uint64_t v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

// The host's LUNs in the order of its remote ports and their LUN lists: the first `room` become
// entries, all are counted. Runs under the host's read lock.
uint32_t map_luns(vsk_host* host, uint32_t room, std::vector<HBA_FCPSCSIENTRY>& out) {
    uint32_t count = 0;
    for (const vsk_port* port = host->port_list.get(); port != nullptr; port = port->next.get()) {
        // count is raised in the loop head, so the continue below still counts a LUN that has no
        // room. With room 2 and three LUNs, out gets two entries and the result is 3.
        for (const vsk_lun* lun = port->lun_list.get(); lun != nullptr; lun = lun->next.get(), ++count) {
            if (count >= room)
                continue;
            HBA_FCPSCSIENTRY& e = out.emplace_back();
            std::memset(&e, 0, sizeof e);
            // Prefers the block device, then the tape device, then the generic SCSI node. A LUN
            // with none of them still gets an entry, with an empty name.
            const std::optional<std::string>& node =
                lun->block_dev ? lun->block_dev : lun->tape_dev ? lun->tape_dev : lun->generic_scsi_dev;
            std::snprintf(e.ScsiId.OSDeviceName, sizeof e.ScsiId.OSDeviceName, "%s", node.value_or("").c_str());
            e.ScsiId.ScsiBusNumber = 0;
            e.ScsiId.ScsiTargetNumber = port->scsi_target_id;
            e.ScsiId.ScsiOSLun = static_cast<uint32_t>(lun->id);
            e.FcpId.FcId = port->port_id;
            std::memcpy(e.FcpId.NodeWWN.wwn, port->wwnn, 8);
            std::memcpy(e.FcpId.PortWWN.wwn, port->wwpn, 8);
            e.FcpId.FcpLun = single_level_lun(lun->id);
        }
    }
    return count;
}

// The board's LUN mapping after a rescan: the first `room` entries, and the count of all LUNs
// (0 when no board has the index).
uint32_t board_lun_mapping(const char* fn, uint32_t board, uint32_t room, std::vector<HBA_FCPSCSIENTRY>& entries) {
    // A missing board is no error to GetFcpTargetMapping: the count of 0 makes it return 0 with an
    // empty list.
    vsk_host_guard host = refreshed_host(fn, board);
    if (host == nullptr)
        return 0;
    // The entries are full copies, so they stay usable after the unlock. VSK_GetFcpTargetMappingV2
    // relies on this when it sends an INQUIRY for each of them without holding the host.
    const uint32_t count = map_luns(host, room, entries);
    vsk_host_unlock(host);
    return count;
}

// The first designation descriptor of an INQUIRY page 0x83 answer into luid, when it names the
// logical unit with a vendor, T10, EUI-64 or NAA designator; luid is left alone otherwise.
void take_lun_identifier(const uint8_t* resp, uint32_t received, HBA_LUID& luid) {
    // The page starts with a 4-byte header, and the first descriptor has 4 header bytes of its
    // own, so fewer than 8 received bytes hold nothing to read.
    constexpr uint32_t kDescriptor = 4;
    constexpr uint32_t kRoom = 256 - kDescriptor;
    if (received < kDescriptor + 4)
        return;  // no descriptor header came back
    const uint8_t code = resp[kDescriptor + 1];
    // Bits 4 and 5 tell what the designator belongs to, 0 being the logical unit, and the low four
    // bits its type. 0x03 is an NAA name of the unit and is taken; 0x13 names a target port and is
    // left.
    const unsigned association = (code >> 4) & 0x3;
    const unsigned type = code & 0xF;
    if (association != 0 || type > 3)
        return;
    // The descriptor is copied with its header, hence the 4 added to its length byte. An 8-byte
    // NAA name in a 20-byte answer gives min(12, 16, 252) = 12. The other two limits stop a length
    // byte that claims more than arrived or than fits.
    const uint32_t length = std::min({4u + resp[kDescriptor + 3], received - kDescriptor, kRoom});
    std::memcpy(luid.buffer, resp + kDescriptor, length);
}

}  // namespace

// Reports the counters since the last ResetStatistics, or the raw totals if there is no baseline.
// pstat is written only at the very end, so a failed call leaves it alone. The second argument is
// ignored.
extern "C" VSK_EXPORT uint32_t GetPortStatistics(uint32_t board, uint32_t, HBA_PORTSTATISTICS* pstat) try {
    static const char* const fn = "GetPortStatistics";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    vsk_host_guard host = vsk_board_host(fn, board, false, vsk_no_host_text::on_board);
    if (host == nullptr)
        return 12;
    stat_array sample{};
    if (pstat == nullptr || !read_port_statistics(host, sample)) {
        vsk_host_unlock(host);
        libvoska_syslog(LOG_ERROR, "%s - board %d error reading host stats", fn, static_cast<int>(board));
        return 1;
    }
    // The baseline is empty until a reset has stored one, and the size test tells the two states
    // apart. With 100 frames at the reset and 130 now, the caller sees 30.
    if (host->stat_reset.size() == sizeof sample) {
        stat_array base;
        std::memcpy(base.data(), host->stat_reset.data(), sizeof base);
        for (size_t i = 0; i < kStatCount; ++i)
            sample[i] -= base[i];  // wraps in 64 bits
    }
    vsk_host_unlock(host);
    std::memcpy(pstat, sample.data(), sizeof *pstat);
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// Resets nothing in the driver: it records the present counters as the baseline that
// GetPortStatistics subtracts. The caller gets no result, so failures show only in the log.
extern "C" VSK_EXPORT void ResetStatistics(uint32_t board, uint32_t) try {
    static const char* const fn = "ResetStatistics";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    vsk_host_guard host = vsk_board_host(fn, board, false, vsk_no_host_text::on_board);
    if (host == nullptr)
        return;
    // The baseline comes from the counters GetPortStatistics reads, so the two subtract.
    stat_array base{};
    const bool ok = read_port_statistics(host, base);
    if (ok) {
        constexpr uint64_t kNotKept = ~0ull;
        // Not kept by the driver: a zero baseline leaves them reading -1.
        for (size_t i : {offsetof(HBA_PORTSTATISTICS, DumpedFrames), offsetof(HBA_PORTSTATISTICS, LIPCount),
                         offsetof(HBA_PORTSTATISTICS, NOSCount)})
            if (base[i / sizeof(int64_t)] == kNotKept)
                base[i / sizeof(int64_t)] = 0;
    }
    // Readers see the whole old baseline or the whole new one. The copy is made before the write
    // lock, which nothing that can fail runs under.
    std::vector<uint8_t> baseline;
    if (ok)
        baseline.assign(reinterpret_cast<const uint8_t*>(base.data()),
                        reinterpret_cast<const uint8_t*>(base.data()) + sizeof base);
    // The read lock is let go before the write lock is asked for, since the write lock cannot be
    // had while this thread still reads.
    vsk_host* const h = host.get();
    host.release();
    {
        const vsk_host_write_guard held(h);
        // If the counters could not be read, baseline is empty and the swap drops the old one, so
        // later reads give raw totals. The former contents are freed when the function ends, after
        // the write lock is gone.
        h->stat_reset.swap(baseline);
    }
    if (!ok)
        libvoska_syslog(LOG_ERROR, "%s - board %d error reading host stats", fn, static_cast<int>(board));
} catch (...) {
    vsk_entry_failure();
}

extern "C" VSK_EXPORT uint32_t GetFcpTargetMapping(uint32_t board, HBA_FCPTARGETMAPPING* mapping) try {
    static const char* const fn = "GetFcpTargetMapping";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    if (mapping == nullptr)
        return 4;
    // NumberOfEntries is the caller's room on the way in and the count of all LUNs on the way out.
    // With room for 4 and 6 LUNs present, four entries are written, the field becomes 6 and the
    // result is 7, so the caller can retry with a larger list.
    const uint32_t room = mapping->NumberOfEntries;
    std::vector<HBA_FCPSCSIENTRY> entries;
    const uint32_t count = board_lun_mapping(fn, board, room, entries);
    for (size_t i = 0; i < entries.size(); ++i)
        *vsk_list_entry(mapping, i) = entries[i];
    mapping->NumberOfEntries = count;
    if (count > room) {
        libvoska_syslog(LOG_HBAAPI, "%s - more data on board %d", fn, static_cast<int>(board));
        return 7;
    }
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t VSK_GetFcpTargetMappingV2(uint32_t board, HBA_WWN* hbaPortWWN,
                                                         HBA_FCPTARGETMAPPINGV2* mapping2) try {
    static const char* const fn = "VSK_GetFcpTargetMappingV2";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    const int b = static_cast<int>(board);
    if (hbaPortWWN == nullptr || mapping2 == nullptr)
        return 1;
    HBA_PORTATTRIBUTES attr{};
    if (GetAdapterPortAttributes(board, 0, &attr) != 0) {
        libvoska_syslog(LOG_ERROR, "%s - get adapter port attributes failed on board %d", fn, b);
        return 1;
    }
    const uint8_t* w = hbaPortWWN->wwn;
    // The mapping is given only when the name is that of the board's own port, which the call
    // above has just read from sysfs.
    if (std::memcmp(w, attr.PortWWN.wwn, 8) != 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d illegal wwn x%02x%02x%02x%02x%02x%02x%02x%02x ", fn, b, w[0], w[1],
                        w[2], w[3], w[4], w[5], w[6], w[7]);
        return 5;
    }
    const uint32_t room = mapping2->NumberOfEntries;
    std::vector<HBA_FCPSCSIENTRY> entries;
    const uint32_t count = board_lun_mapping(fn, board, room, entries);
    mapping2->NumberOfEntries = count;
    // Unlike GetFcpTargetMapping, a list that is too small gets no entries at all, only the count
    // needed; this also avoids sending INQUIRY commands for a partial result.
    if (count > room) {
        libvoska_syslog(LOG_HBAAPI, "%s - more data on board %d", fn, b);
        return 7;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const HBA_FCPSCSIENTRY& src = entries[i];
        HBA_FCPSCSIENTRYV2& dst = *vsk_list_entry(mapping2, i);
        dst.ScsiId = src.ScsiId;
        dst.FcpId = src.FcpId;
        uint8_t data[256] = {};
        uint8_t sense[64] = {};
        uint32_t data_size = 255;
        uint32_t sense_size = sizeof sense;
        // A local copy is passed because src is const and the inquiry takes a pointer it could
        // write through.
        HBA_WWN port = src.FcpId.PortWWN;
        // Asks for vital product data page 0x83, the device identification. A failed inquiry, an
        // empty answer or returned sense data does not fail the call: the entry stands and its
        // LUID keeps what the caller had there.
        if (SendScsiInquiry(board, &port, src.FcpId.FcpLun, 1, 0x83, data, &data_size, sense, &sense_size) == 0 &&
            data_size > 0 && sense_size == 0)
            take_lun_identifier(data, std::min<uint32_t>(data_size, sizeof data), dst.LUID);
    }
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// Answers 2, the HBA-API status for an unsupported function, without looking at its arguments.
extern "C" VSK_EXPORT uint32_t VSK_GetFcpTargetMappingByWWN(uint32_t, HBA_WWN*, HBA_FCPTARGETMAPPING*) try {
    libvoska_syslog(LOG_TRACE, "%s()", "VSK_GetFcpTargetMappingByWWN");
    return 2;
} catch (...) {
    return vsk_entry_failure(1);
}

// Succeeds with an empty list, so callers see no persistent bindings rather than an error. A null
// binding is accepted.
extern "C" VSK_EXPORT uint32_t GetFcpPersistentBinding(uint32_t, HBA_FCPBINDING* binding) try {
    libvoska_syslog(LOG_TRACE, "%s()", "GetFcpPersistentBinding");
    if (binding != nullptr)
        binding->NumberOfEntries = 0;
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t GetFcpBindList(uint32_t board, HBA_BIND_LIST_PTR bind_list) try {
    static const char* const fn = "GetFcpBindList";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    if (bind_list == nullptr)
        return 4;
    vsk_host_guard host = refreshed_host(fn, board);
    // An unknown board counts as success with no entries, as in GetFcpTargetMapping.
    if (host == nullptr) {
        bind_list->NumberOfEntries = 0;
        return 0;
    }
    const uint32_t room = bind_list->NumberOfEntries;
    uint32_t count = 0;
    for (vsk_port* port = host->port_list.get(); port != nullptr; port = port->next.get()) {
        // Ports past the room are counted without touching sysfs, so a stale one among them is
        // included. With room 2 and ports A, B (stale), C and D, A and C are stored, D is counted,
        // and the call reports 3 with result 1.
        if (count >= room) {
            ++count;  // counted, not read
            continue;
        }
        HBA_PORTATTRIBUTES attr{};
        if (vsk_read_port(port, &attr) != 0)
            continue;  // its sysfs data is gone
        // The slot is the number of entries stored so far, not the port's place in the list, so
        // skipped ports leave no gaps.
        HBA_BIND_ENTRY* e = vsk_list_entry(bind_list, count);
        e->bind_type = BIND_NONE;
        e->scsi_id = port->scsi_target_id;
        e->did = attr.PortFcId;
        e->wwnn = attr.NodeWWN;
        e->wwpn = attr.PortWWN;
        // A target id of all ones marks a port without a SCSI target; such an entry gets flags 8
        // and the others 5.
        e->flags = port->scsi_target_id == 0xFFFFFFFFu ? 8 : 5;
        ++count;
    }
    vsk_host_unlock(host);
    bind_list->NumberOfEntries = count;
    if (count > room) {
        libvoska_syslog(LOG_ERROR, "%s - board %d found %d entries but bind list entries %d", fn,
                        static_cast<int>(board), static_cast<int>(count), static_cast<int>(room));
        return 1;
    }
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// Bindings cannot be changed through this library: AddBind and DelBind both answer 2 and leave
// their arguments unread.
extern "C" VSK_EXPORT uint32_t AddBind(uint32_t, uint8_t, void*, uint32_t) try {
    libvoska_syslog(LOG_TRACE, "%s()", "AddBind");
    return 2;
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t DelBind(uint32_t, uint8_t, void*) try {
    libvoska_syslog(LOG_TRACE, "%s()", "DelBind");
    return 2;
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t GetIOinfo(uint32_t, IOinfo*) try {
    libvoska_syslog(LOG_TRACE, "%s()", "GetIOinfo");
    return 2;
} catch (...) {
    return vsk_entry_failure(1);
}

// ---- CT, ELS and RNID pass-through ----------------------------------------------------------------------

namespace {

// Results of SendMgmtResponse, the event interface's fc_error_codes.
constexpr uint32_t mgmt_rsp_buffer_overflow = 255;
constexpr uint32_t mgmt_rsp_link_unavailable = 253;
constexpr uint32_t mgmt_rsp_insufficient_resources = 252;
constexpr uint32_t mgmt_rsp_invalid_tag = 250;

} // namespace

// Accepts only the well-known fabric addresses and refuses others with -4 before anything is sent.
// A positive result is the number of response bytes, which SendCTPassThru relies on.
extern "C" VSK_EXPORT int GetCTInfo(uint32_t board, uint32_t portid, void* inbuf, uint32_t incnt, void* outbuf,
                                    uint32_t outcnt) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (!vsk_ct_well_known_did(portid)) {
        libvoska_syslog(LOG_ERROR, "%s - board %d masked portid x%08x should be x%08x", __func__,
                        static_cast<int>(board), portid & 0xFFFF00u, 0xFFFF00u);
        return -4;
    }
    return send_bsg_ct_to_did(board, portid, inbuf, incnt, outbuf, outcnt);
} catch (...) {
    return vsk_entry_failure(-4);
}

extern "C" VSK_EXPORT uint32_t SendCTPassThru(uint32_t board, void* pReqBuffer, uint32_t ReqBufferSize,
                                              void* pRspBuffer, uint32_t* RspBufferSize) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // FS_TYPE sits in the CT header: a request shorter than the header names no service.
    if (pReqBuffer == nullptr || pRspBuffer == nullptr || RspBufferSize == nullptr ||
        ReqBufferSize < VSK_CT_IU_HDR_LEN) {
        libvoska_syslog(LOG_ERROR, "%s - board %d request size %d less than %d", __func__, static_cast<int>(board),
                        static_cast<int>(ReqBufferSize), static_cast<int>(VSK_CT_IU_HDR_LEN));
        return 1;
    }
    // The destination is not an argument; it follows from the FS_TYPE byte of the caller's own
    // header. The size check above guarantees that this byte lies within the request.
    const uint32_t portid = vsk_ct_fs_type_did(static_cast<const uint8_t*>(pReqBuffer)[VSK_CT_FS_TYPE]);
    const int rc = GetCTInfo(board, portid, pReqBuffer, ReqBufferSize, pRspBuffer, *RspBufferSize);
    // An empty answer is a failure here as well as a negative code, and *RspBufferSize then keeps
    // the caller's value.
    if (rc <= 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d get ct info failed", __func__, static_cast<int>(board));
        return 1;
    }
    *RspBufferSize = static_cast<uint32_t>(rc);
    libvoska_syslog(LOG_IOCTL, "%s - board %d portid x%08x reqsize %d respsize %d", __func__, static_cast<int>(board),
                    portid, static_cast<int>(ReqBufferSize), rc);
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t SendMgmtCommand(uint32_t board, HBA_WWN PortWWN, void* inbuf, uint32_t incnt,
                                               void* outbuf, uint32_t* outcnt, uint32_t tmo) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (outcnt == nullptr)
        return 1;
    // The result goes into *outcnt before its sign is tested, so after a failure the caller finds
    // the negative code there as an unsigned number: -4 reads 4294967292. A result of 0 is success
    // here, unlike in SendCTPassThru.
    const int rc = send_bsg_ct_to_wwn(board, PortWWN, inbuf, incnt, outbuf, *outcnt, tmo);
    *outcnt = static_cast<uint32_t>(rc);
    if (rc < 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d request failed %d", __func__, static_cast<int>(board), rc);
        return 1;
    }
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t SendMgmtResponse(uint32_t board, void* outbuf, uint32_t outcnt, uint32_t tag) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // Cleared so that a value left by some earlier call is not taken for the reason of this
    // failure.
    errno = 0;
    if (send_bsg_mgmt_response(board, outbuf, outcnt, tag) == 0)
        return 0;
    // Saved before the log call, which may change errno itself.
    const int err = errno;
    libvoska_syslog(LOG_ERROR, "%s - board %d tag x%08x failed errno %d", __func__, static_cast<int>(board), tag, err);
    // ERANGE gives 255, ETIMEDOUT 250 and EACCES 253. Anything else, including an errno still 0,
    // falls to 252, as does an exception.
    switch (err) {
    case ERANGE:
        return mgmt_rsp_buffer_overflow;
    case ETIMEDOUT:
        return mgmt_rsp_invalid_tag;
    case EACCES:
        return mgmt_rsp_link_unavailable;
    default:
        return mgmt_rsp_insufficient_resources;
    }
} catch (...) {
    return vsk_entry_failure(mgmt_rsp_insufficient_resources);
}

extern "C" VSK_EXPORT uint32_t VSK_SendELSCmd(uint32_t board, DestID* dest, void* reqbuf, uint32_t reqsize,
                                              void* rspbuf, uint32_t* rspsize) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // The signed result is passed on unchanged in its bits, so a -1 reaches the caller as
    // 0xFFFFFFFF, the same value the exception path hands over.
    return static_cast<uint32_t>(send_bsg_els(board, dest, reqbuf, reqsize, rspbuf, rspsize));
} catch (...) {
    return vsk_entry_failure(static_cast<uint32_t>(-1));
}

extern "C" VSK_EXPORT uint32_t SendRNID(uint32_t board, HBA_WWN* wwn, HBA_WWNTYPE wwntype, void* pRspBuffer,
                                        uint32_t* RspBufferSize) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // The cast lets one comparison cover both ends: a negative type turns into a large unsigned
    // number and is refused too.
    if (static_cast<uint32_t>(wwntype) > PORT_WWN) {
        libvoska_syslog(LOG_ERROR, "%s - board %d wwntype %d not node %d or port %d", __func__,
                        static_cast<int>(board), static_cast<int>(wwntype), NODE_WWN, PORT_WWN);
        return 1;
    }
    // Whatever error the request gives is reduced to 1; its details do not reach the caller.
    return send_bsg_els_rnid(board, wwn, wwntype, pRspBuffer, RspBufferSize) == 0 ? 0 : 1;
} catch (...) {
    return vsk_entry_failure(1);
}
