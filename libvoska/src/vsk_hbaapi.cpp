// HBA-API style adapter and port attributes, read from the driver's and the FC transport's sysfs
// attributes; the port reader is shared with the link, node and FCF entry points. The HBA-API style
// CT, ELS and RNID pass-through entry points over the remote-port requests of the bsg transport.
#include "vsk_api.h"
#include "vsk_bsg.h"
#include "vsk_mmm.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

const named_const vsk_port_states[] = {
    {"Unknown", 1}, {"Not Present", 1}, {"Online", 2},  {"Offline", 3},  {"Blocked", 1}, {"Bypassed", 4},
    {"Diagnostics", 5}, {"Linkdown", 6}, {"Error", 7}, {"Loopback", 8}, {"Deleted", 1}, {nullptr, 1},
};

const named_const vsk_port_types[] = {
    {"Unknown", 1}, {"Other", 2},  {"Not Present", 3}, {"NPort", 5},          {"NLPort", 6},
    {"FLPort", 7},  {"FPort", 8},  {"EPort", 9},       {"GPort", 10},         {"LPort", 20},
    {"Point-To-Point", 21}, {nullptr, 1},
};

const named_const vsk_port_speeds[] = {
    {"1 Gbit", 1},   {"2 Gbit", 2},   {"4 Gbit", 8},   {"8 Gbit", 16},  {"10 Gbit", 4},
    {"16 Gbit", 32}, {"32 Gbit", 64}, {"64 Gbit", 128}, {"Not Negotiated", 0x8000}, {nullptr, 0},
};

const named_const vsk_fc_cos[] = {
    {"Class 1", 2}, {"Class 2", 4}, {"Class 3", 8}, {"Class 4", 16}, {"Class 6", 64}, {nullptr, 0},
};

namespace {

const char* driver_name() { return vsk_zorvfcoe_installed() ? "zorvfcoe" : "tfcd"; }

bool is_local_port(const vsk_port* port) { return port->host != nullptr && port == &port->host->port; }

// The port's own sysfs directory.
std::string port_dir(const vsk_port* port) {
    char dir[96];
    const uint32_t h = port->host->id;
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

void wwn_of(const char* dir, const char* name, HBA_WWN& wwn) {
    vsk_u64_to_wwn(vsk_sysfs_read_hexuint64(dir, name), wwn.wwn);
}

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
    if (p == text)
        return;
    while (*p == ' ' || *p == '\t')
        ++p;
    const size_t n = std::min(std::strcspn(p, " \t"), out_len - 1);
    std::memcpy(out, p, n);
    out[n] = '\0';
}

// Finds the board's host and refreshes it; the host comes back read-locked.
vsk_host* refreshed_host(const char* fn, uint32_t board) {
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host* host = vsk_host_find_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no host on board %d", fn, static_cast<int>(board));
        return nullptr;
    }
    vsk_host_refresh(host);
    return host;
}

vsk_port* port_at(vsk_host* host, uint32_t port_idx) {
    vsk_port* p = host->port_list.get();
    for (uint32_t i = 0; p != nullptr && i < port_idx; ++i)
        p = p->next.get();
    return p;
}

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
    vsk_host* host = refreshed_host(fn, board);
    if (host == nullptr)
        return 12;
    vsk_port* port = port_at(host, port_idx);
    if (port == nullptr) {
        vsk_host_unlock(host);
        libvoska_syslog(LOG_HBAAPI, "%s - no port on board %d port_idx %d", fn, static_cast<int>(board),
                        static_cast<int>(port_idx));
        return no_port;
    }
    const int rc = vsk_sysfs_read_port(port, attr);
    vsk_host_unlock(host);
    return static_cast<uint32_t>(rc);
}

}  // namespace

void vsk_host_refresh(vsk_host* host) {
    vsk_host_unlock(host);
    vsk_sysfs_scan_host(host);
    vsk_sysfs_scan_rports(host);
    host->rwlock.read_lock();
}

void vsk_parse_fc4_types(const char* text, uint8_t* bits) {
    std::memset(bits, 0, 32);
    if (text == nullptr)
        return;
    const char* p = text;
    for (int i = 0; i < 32; ++i) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (p[0] != '0' || p[1] != 'x')
            return;
        char* end = nullptr;
        const unsigned long v = std::strtoul(p + 2, &end, 16);
        if (end == p + 2 || v > 0xFF || (*end != '\0' && *end != ' ' && *end != '\t'))
            return;
        bits[i] = static_cast<uint8_t>(v);
        p = end;
    }
}

int vsk_sysfs_read_port(vsk_port* port, HBA_PORTATTRIBUTES* attr) {
    static const char* const fn = "vsk_sysfs_read_port";
    if (port == nullptr || port->host == nullptr || attr == nullptr)
        return 8;
    driver_name();
    const std::string dir = port_dir(port);
    const char* d = dir.c_str();
    if (!vsk_sysfs_test_dir(d)) {
        libvoska_syslog(LOG_ERROR, "%s - stale data on %s", fn, d);
        return 8;
    }
    const std::string state = text_of(d, "port_state").value_or("");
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
    wwn_of(d, "port_name", attr->PortWWN);
    wwn_of(d, "node_name", attr->NodeWWN);
    fill_osdn(port, attr->OSDeviceName);
    uint32_t discovered = 0;
    if (is_local_port(port))
        for (const vsk_port* p = port->host->port_list.get(); p != nullptr; p = p->next.get())
            ++discovered;
    attr->NumberofDiscoveredPorts = discovered;

    // Type, names, speeds, fabric and FC-4 maps are the local HBA port's, for remote ports too.
    char host_dir[64];
    std::snprintf(host_dir, sizeof host_dir, "/sys/class/fc_host/host%u/", port->host->id);
    if (const std::optional<std::string> type = text_of(host_dir, "port_type"))
        attr->PortType = str2enum(type->c_str(), vsk_port_types);
    std::memset(attr->PortSymbolicName, 0, sizeof attr->PortSymbolicName);
    vsk_sysfs_read_str(host_dir, "symbolic_name", attr->PortSymbolicName, sizeof attr->PortSymbolicName);
    const std::optional<std::string> speeds = text_of(host_dir, "supported_speeds");
    attr->PortSupportedSpeed = speeds ? str2bitfield(speeds->c_str(), ',', vsk_port_speeds) : 0;
    const std::optional<std::string> speed = text_of(host_dir, "speed");
    attr->PortSpeed = speed ? str2enum(speed->c_str(), vsk_port_speeds) : 0;
    wwn_of(host_dir, "fabric_name", attr->FabricName);
    const std::optional<std::string> fc4s = text_of(host_dir, "supported_fc4s");
    vsk_parse_fc4_types(fc4s ? fc4s->c_str() : nullptr, attr->PortSupportedFc4Types.bits);
    const std::optional<std::string> active = text_of(host_dir, "active_fc4s");
    vsk_parse_fc4_types(active ? active->c_str() : nullptr, attr->PortActiveFc4Types.bits);
    return 0;
}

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
    std::string mode = "0";
    if (find_sys_class_mmm(host_dir.c_str(), "mlomode") == MMM_SUPPORTED)
        mode = text_of(host_dir.c_str(), "mlomode").value_or("");
    // Anything but a leading "1" is the mode off.
    return mode.compare(0, 1, "1") == 0 ? 1 : 0;
}

extern "C" VSK_EXPORT void get_parm_hbaapi(char* out, char* parm) {
    if (out == nullptr || parm == nullptr)
        return;
    get_parm_util(out, 256, parm);
}

extern "C" VSK_EXPORT uint32_t GetAdapterAttributes(uint32_t board, HBA_ADAPTERATTRIBUTES* out) try {
    static const char* const fn = "GetAdapterAttributes";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host* host = vsk_host_find_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr || !host->pci_dev || out == nullptr) {
        if (host != nullptr)
            vsk_host_unlock(host);
        libvoska_syslog(LOG_ERROR, "%s - no host on board %d", fn, static_cast<int>(board));
        return 12;
    }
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
    get_parm_util(name, sizeof name, driver_version);
    char text[256];
    if (vsk_sysfs_read_str(d, name, text, sizeof text) != nullptr)
        driver_version_word(text, out->DriverVersion, sizeof out->DriverVersion);
    vsk_sysfs_read_str(d, "option_rom_version", out->OptionROMVersion, sizeof out->OptionROMVersion);
    vsk_sysfs_read_str(d, "fwrev", out->FirmwareVersion, sizeof out->FirmwareVersion);
    if (char* sli = std::strstr(out->FirmwareVersion, ", sli-"))
        std::memset(sli, 0, sizeof out->FirmwareVersion - static_cast<size_t>(sli - out->FirmwareVersion));
    out->VendorSpecificID = vsk_sysfs_read_hexuint32(host->pci_dev->c_str(), "vendor");
    out->NumberOfPorts = 1;
    std::snprintf(out->DriverName, sizeof out->DriverName, "%s", driver_name());
    vsk_host_unlock(host);
    return 0;
} catch (...) {
    return 1;
}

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
    vsk_host* host = refreshed_host(fn, board);
    if (host == nullptr)
        return 12;
    const int rc = vsk_sysfs_read_port(&host->port, out);
    vsk_host_unlock(host);
    return static_cast<uint32_t>(rc);
} catch (...) {
    return 1;
}

extern "C" VSK_EXPORT uint32_t GetPortAttributesByIndex(uint32_t board, uint32_t chan, uint32_t port_idx,
                                                        HBA_PORTATTRIBUTES* attr) try {
    return attributes_by_index("GetPortAttributesByIndex", board, chan, port_idx, attr, 1);
} catch (...) {
    return 1;
}

extern "C" VSK_EXPORT uint32_t GetDiscoveredPortAttributes(uint32_t board, uint32_t chan, uint32_t port_idx,
                                                           HBA_PORTATTRIBUTES* attr) try {
    return attributes_by_index("GetDiscoveredPortAttributes", board, chan, port_idx, attr, 12);
} catch (...) {
    return 1;
}

extern "C" VSK_EXPORT uint32_t GetPortAttributesByWWN(uint32_t board, HBA_WWN* PortWWN, HBA_PORTATTRIBUTES* attr) try {
    static const char* const fn = "GetPortAttributesByWWN";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    if (PortWWN == nullptr || attr == nullptr)
        return 8;
    vsk_host* host = refreshed_host(fn, board);
    if (host == nullptr)
        return 8;
    vsk_port* port = vsk_port_find_by_wwpn(host->port_list.get(), PortWWN->wwn);
    if (port == nullptr) {
        vsk_host_unlock(host);
        libvoska_syslog(LOG_HBAAPI, "%s - no port on board %d", fn, static_cast<int>(board));
        return 8;
    }
    const int rc = vsk_sysfs_read_port(port, attr);
    vsk_host_unlock(host);
    return static_cast<uint32_t>(rc);
} catch (...) {
    return 8;
}

extern "C" VSK_EXPORT uint32_t RefreshInformation(uint32_t board) try {
    static const char* const fn = "RefreshInformation";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host* host = vsk_host_find_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no host on board %d", fn, static_cast<int>(board));
        return 12;
    }
    vsk_host_unlock(host);
    vsk_sysfs_scan_host(host);
    vsk_sysfs_scan_rports(host);
    return 0;
} catch (...) {
    return 1;
}

// ---- CT, ELS and RNID pass-through ----------------------------------------------------------------------

namespace {

// Results of SendMgmtResponse, the event interface's fc_error_codes.
constexpr uint32_t mgmt_rsp_buffer_overflow = 255;
constexpr uint32_t mgmt_rsp_link_unavailable = 253;
constexpr uint32_t mgmt_rsp_insufficient_resources = 252;
constexpr uint32_t mgmt_rsp_invalid_tag = 250;

} // namespace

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
    return -4;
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
    const uint32_t portid = vsk_ct_fs_type_did(static_cast<const uint8_t*>(pReqBuffer)[VSK_CT_FS_TYPE]);
    const int rc = GetCTInfo(board, portid, pReqBuffer, ReqBufferSize, pRspBuffer, *RspBufferSize);
    if (rc <= 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d get ct info failed", __func__, static_cast<int>(board));
        return 1;
    }
    *RspBufferSize = static_cast<uint32_t>(rc);
    libvoska_syslog(LOG_IOCTL, "%s - board %d portid x%08x reqsize %d respsize %d", __func__, static_cast<int>(board),
                    portid, static_cast<int>(ReqBufferSize), rc);
    return 0;
} catch (...) {
    return 1;
}

extern "C" VSK_EXPORT uint32_t SendMgmtCommand(uint32_t board, HBA_WWN PortWWN, void* inbuf, uint32_t incnt,
                                               void* outbuf, uint32_t* outcnt, uint32_t tmo) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (outcnt == nullptr)
        return 1;
    const int rc = send_bsg_ct_to_wwn(board, PortWWN, inbuf, incnt, outbuf, *outcnt, tmo);
    *outcnt = static_cast<uint32_t>(rc);
    if (rc < 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d request failed %d", __func__, static_cast<int>(board), rc);
        return 1;
    }
    return 0;
} catch (...) {
    return 1;
}

extern "C" VSK_EXPORT uint32_t SendMgmtResponse(uint32_t board, void* outbuf, uint32_t outcnt, uint32_t tag) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    errno = 0;
    if (send_bsg_mgmt_response(board, outbuf, outcnt, tag) == 0)
        return 0;
    const int err = errno;
    libvoska_syslog(LOG_ERROR, "%s - board %d tag x%08x failed errno %d", __func__, static_cast<int>(board), tag, err);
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
    return mgmt_rsp_insufficient_resources;
}

extern "C" VSK_EXPORT uint32_t VSK_SendELSCmd(uint32_t board, DestID* dest, void* reqbuf, uint32_t reqsize,
                                              void* rspbuf, uint32_t* rspsize) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return static_cast<uint32_t>(send_bsg_els(board, dest, reqbuf, reqsize, rspbuf, rspsize));
} catch (...) {
    return static_cast<uint32_t>(-1);
}

extern "C" VSK_EXPORT uint32_t SendRNID(uint32_t board, HBA_WWN* wwn, HBA_WWNTYPE wwntype, void* pRspBuffer,
                                        uint32_t* RspBufferSize) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (static_cast<uint32_t>(wwntype) > PORT_WWN) {
        libvoska_syslog(LOG_ERROR, "%s - board %d wwntype %d not node %d or port %d", __func__,
                        static_cast<int>(board), static_cast<int>(wwntype), NODE_WWN, PORT_WWN);
        return 1;
    }
    return send_bsg_els_rnid(board, wwn, wwntype, pRspBuffer, RspBufferSize) == 0 ? 0 : 1;
} catch (...) {
    return 1;
}
