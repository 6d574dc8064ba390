// Bsg transport: opens a host's bsg node, sends one vendor request with the single SG_IO of the
// library, and the senders of the mailbox and management-version requests built from vsk_bsg.
#include "vsk_api.h"
#include "vsk_bsg.h"
#include "vsk_mmm.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int vsk_bsg_sg_io(int fd, sg_io_v4& hdr, bool trace) {
    const auto* req = reinterpret_cast<const fc_bsg_request*>(static_cast<uintptr_t>(hdr.request));
    if (trace)
        libvoska_syslog(LOG_BSG, "%s - msgcode x%08x command %u request_len %u dout %u din %u timeout %u", __func__,
                        req->msgcode, req->cmd.vendor_cmd[0], hdr.request_len, hdr.dout_xfer_len, hdr.din_xfer_len,
                        hdr.timeout);
    int rc;
    do {
        rc = ::ioctl(fd, SG_IO, &hdr);
    } while (rc < 0 && errno == EINTR);
    const int err = errno;  // callers report the ioctl's errno, not the logging's
    if (!trace)
        return rc;
    const auto* reply = reinterpret_cast<const fc_bsg_reply*>(static_cast<uintptr_t>(hdr.response));
    libvoska_syslog(LOG_BSG, "%s - rc %d errno %d result x%08x rcv_len %u", __func__, rc, rc < 0 ? errno : 0,
                    reply->result, reply->reply_payload_rcv_len);
    errno = err;
    return rc;
}

int bsg_init_header(sg_io_v4& hdr, fc_bsg_request& req, fc_bsg_reply& reply, uint32_t code, uint32_t command,
                    uint32_t timeout) {
    if (find_bsg_ioctl_mmm(static_cast<int>(command), static_cast<int>(code)) != MMM_SUPPORTED)
        return 1;
    vsk_bsg_fill_header(hdr, req, reply, code, command, timeout);
    return 0;
}

static int open_node(const char* fn, uint32_t host_no, int board) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%u", VSK_BSG_FC_HOST, host_no);
    if (find_bsg_device_mmm(VSK_BSG_DIR, name) != MMM_SUPPORTED)
        return -1;
    const std::string path = vsk_bsg_host_node(host_no);
    libvoska_syslog(LOG_DEVICE_NAME, "%s() - %s", fn, path.c_str());
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (board < 0)
            libvoska_syslog(LOG_ERROR, "%s - open failed: pathname %s", fn, path.c_str());
        else
            libvoska_syslog(LOG_ERROR, "%s - open failed: board %d pathname %s", fn, board, path.c_str());
    }
    return fd;
}

int map_host_to_bsg(const vsk_host* host) {
    if (host == nullptr)
        return -1;
    return open_node(__func__, host->id, -1);
}

// One request on the host's node, opened and closed around it: the ioctl's result (0 or more), -1 when
// the node cannot be opened, -5 when the ioctl fails (logged).
static int sg_io_on_host(const char* fn, const vsk_host* host, sg_io_v4& hdr) {
    const int fd = map_host_to_bsg(host);
    if (fd < 0)
        return -1;
    const int rc = vsk_bsg_sg_io(fd, hdr);
    ::close(fd);
    if (rc < 0) {
        libvoska_syslog(LOG_ERROR, "%s - ioctl failed x%08x", fn, static_cast<unsigned>(rc));
        return -5;
    }
    return rc;
}

vsk_host* lookup_vsk_host(uint32_t board) {
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host* host = vsk_host_find_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - board %d : no host", __func__, static_cast<int>(board));
        return nullptr;
    }
    // Refresh under the write lock, then hand the host back read-locked. The record stays in the
    // list: only VSK_FreeDiagEnv takes it apart.
    vsk_host_unlock(host);
    vsk_sysfs_scan_host(host);
    vsk_sysfs_scan_rports(host);
    host->rwlock.read_lock();
    return host;
}

int map_board_to_bsg(int board) {
    vsk_host* host = board >= 0 ? lookup_vsk_host(static_cast<uint32_t>(board)) : nullptr;
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - invalid board %d", __func__, board);
        return -1;
    }
    const uint32_t host_no = host->id;
    vsk_host_unlock(host);
    return open_node(__func__, host_no, board);
}

int send_bsg_mbox_write_read_extended(const vsk_host* host, uint8_t* req, uint8_t* rep, uint8_t mbOffset,
                                      uint32_t inExtWLen, uint32_t outExtWLen, uint32_t extMBoxTag,
                                      uint32_t extSeqNum, uint32_t timeout) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (req == nullptr || rep == nullptr)
        return -5;
    vsk_bsg_frame f;
    if (bsg_init_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, TFCD_BSG_MBOX, timeout) != 0)
        return -5;
    if (vsk_bsg_build_mbox(f, std::span<uint8_t>(req, VSK_BSG_MBOX_BUF_LEN), std::span<uint8_t>(rep, VSK_BSG_MBOX_BUF_LEN),
                           mbOffset, inExtWLen, outExtWLen, extMBoxTag, extSeqNum, timeout) != vsk_frame_rc::ok)
        return -5;
    const int rc = sg_io_on_host(__func__, host, f.hdr);
    if (rc < 0)
        return rc;
    if (f.reply.result != 0) {
        libvoska_syslog(LOG_ERROR, "%s - reply result not zero x%08x", __func__, f.reply.result);
        return -5;
    }
    // Never report more than the in buffer holds.
    return static_cast<int>(std::min<uint32_t>(f.reply.reply_payload_rcv_len, VSK_BSG_MBOX_BUF_LEN));
}

int send_bsg_mbox_write_read(const vsk_host* host, uint8_t* req, uint8_t* rep, uint8_t mbOffset, uint32_t inExtWLen,
                             uint32_t outExtWLen) {
    if (req == nullptr)
        return -5;
    return send_bsg_mbox_write_read_extended(host, req, rep, mbOffset, inExtWLen, outExtWLen, 0, 0,
                                             vsk_bsg_mbox_timeout(req[1]));
}

// One management-version request on an open node; 0 with the version, -5 on failure.
static int mgmt_rev_on(const char* fn, int fd, uint32_t* major, uint32_t* minor, bool check_window) {
    vsk_bsg_frame f;
    if (check_window) {
        if (bsg_init_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, TFCD_BSG_GET_MGMT_REV, VSK_BSG_TIMEOUT_MS) != 0)
            return -1;
    }
    vsk_bsg_build_mgmt_rev(f, VSK_BSG_TIMEOUT_MS);
    const int rc = vsk_bsg_sg_io(fd, f.hdr);
    if (rc < 0 || f.reply.result != 0) {
        if (rc >= 0)
            libvoska_syslog(LOG_ERROR, "%s - bad result x%08x", fn, f.reply.result);
        libvoska_syslog(LOG_ERROR, "%s - ioctl failed x%08x result x%08x", fn, static_cast<unsigned>(rc),
                        f.reply.result);
        return -5;
    }
    *major = f.reply.reply_data.mgmt_rev.major;
    *minor = f.reply.reply_data.mgmt_rev.minor;
    return 0;
}

int send_bsg_get_mgmt_rev(uint32_t* major, uint32_t* minor) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (major == nullptr || minor == nullptr)
        return -1;
    if (find_bsg_ioctl_mmm(TFCD_BSG_GET_MGMT_REV, static_cast<int>(FC_BSG_HST_VENDOR)) != MMM_SUPPORTED)
        return -1;
    const int fd = map_board_to_bsg(0);
    if (fd < 0)
        return -1;
    const int rc = mgmt_rev_on(__func__, fd, major, minor, true);
    ::close(fd);
    if (rc != 0)
        return rc;
    libvoska_syslog(LOG_BSG, "%s - major %d minor %d", __func__, *major, *minor);
    return 0;
}

int vsk_bsg_read_mgmt_rev(uint32_t host_no, uint32_t* major, uint32_t* minor) {
    static const char* const fn = "fetch_management_version";
    const std::string path = vsk_bsg_host_node(host_no);
    libvoska_syslog(LOG_MMM, "%s - getting tfcd managagement version from /dev/bsg/fc_host%u", fn, host_no);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        libvoska_syslog(LOG_ERROR, "%s - failed to open - %s", fn, path.c_str());
        return 0;
    }
    const int rc = mgmt_rev_on(fn, fd, major, minor, false);
    ::close(fd);
    return rc == 0 ? 1 : 0;
}

uint32_t GetMgmtRev(uint32_t* major, uint32_t* minor) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return send_bsg_get_mgmt_rev(major, minor) == 0 ? 0 : 1;
}

uint32_t open_tfcdvsk() {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    uint32_t major = 0, minor = 0;
    if (GetMgmtRev(&major, &minor) != 0) {
        libvoska_syslog(LOG_ERROR, "%s - Could not obtain vsk rev info from driver", __func__);
        return 1;
    }
    return 0;
}

// Command 14: whether the driver supports a forced link speed. The reply is the 16-byte FC reply
// followed by one byte.
int send_bsg_get_torvik_link_speed(const vsk_host* host, uint8_t* supported) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (host == nullptr || supported == nullptr)
        return -1;
    struct __attribute__((packed)) link_speed_reply {
        fc_bsg_reply reply;
        uint8_t supported;
    };
    static_assert(sizeof(link_speed_reply) == 17 && offsetof(link_speed_reply, supported) == 16);
    vsk_bsg_frame f;
    link_speed_reply rep{};
    if (bsg_init_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, TFCD_BSG_GET_TORVIK_LINK_SPEED,
                        VSK_BSG_TIMEOUT_MS) != 0)
        return -1;
    f.hdr.request_len = 24;
    f.hdr.response = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&rep));
    f.hdr.max_response_len = sizeof rep;
    const int rc = sg_io_on_host(__func__, host, f.hdr);
    if (rc < 0)
        return rc;
    if (rep.reply.result != 0) {
        libvoska_syslog(LOG_ERROR, "%s - result x%08x", __func__, rep.reply.result);
        return -5;
    }
    if (rc > 0)
        return -5;
    *supported = rep.supported;
    libvoska_syslog(LOG_BSG, "%s - torvik link speed supported: %d", __func__, rep.supported);
    return 0;
}

// ---- FCP priority rules and authentication settings -------------------------------------------------

// One request on a board's node, opened and closed around it: false when the node cannot be opened,
// else true with the ioctl's result in rc (a nonzero result is logged).
static bool sg_io_on_board(const char* fn, uint32_t board, sg_io_v4& hdr, int& rc) {
    const int fd = map_board_to_bsg(static_cast<int>(board));
    if (fd < 0)
        return false;
    rc = vsk_bsg_sg_io(fd, hdr);
    ::close(fd);
    if (rc != 0)
        libvoska_syslog(LOG_ERROR, "%s - ioctl failed x%08x", fn, static_cast<unsigned>(rc));
    return true;
}

namespace {

enum class fcp_pri_rc { ok, refused, not_offered, no_node, io_failed, driver_failed };

// One FCP priority command with the caller's rule list: a set sends it, a get fills it.
fcp_pri_rc fcp_priority_request(const char* fn, uint32_t board, VSK_QoSConfig* rules, bool set) {
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    if (rules == nullptr || rules->numberOfEntries > TFCD_FCP_PRI_MAX_RULES)
        return fcp_pri_rc::refused;
    vsk_bsg_frame f;
    const uint32_t command = set ? TFCD_BSG_SET_FCP_PRIORITY : TFCD_BSG_GET_FCP_PRIORITY;
    if (bsg_init_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, command, VSK_BSG_TIMEOUT_MS) != 0)
        return fcp_pri_rc::not_offered;
    const uint32_t n = rules->numberOfEntries;
    const std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(rules), 4 + TFCD_FCP_PRI_RULE_LEN * n);
    if (vsk_bsg_build_fcp_priority(f, set, bytes, n, VSK_BSG_TIMEOUT_MS) != vsk_frame_rc::ok)
        return fcp_pri_rc::refused;
    int rc = 0;
    if (!sg_io_on_board(fn, board, f.hdr, rc))
        return fcp_pri_rc::no_node;
    if (rc != 0)
        return fcp_pri_rc::io_failed;
    if (f.reply.result != 0) {
        libvoska_syslog(LOG_ERROR, "%s - reply result x%08x", fn, f.reply.result);
        return fcp_pri_rc::driver_failed;
    }
    return fcp_pri_rc::ok;
}

}  // namespace

extern "C" VSK_EXPORT int32_t send_bsg_set_fcp_priority(uint32_t board, VSK_QoSConfig* pQosConfig) try {
    switch (fcp_priority_request(__func__, board, pQosConfig, true)) {
    case fcp_pri_rc::ok:
        return 0;
    case fcp_pri_rc::not_offered:
        return 2;
    case fcp_pri_rc::no_node:
        return -1;
    case fcp_pri_rc::io_failed:
        return -5;
    default:
        // A set the driver refused is no success either.
        return 1;
    }
} catch (...) {
    return 1;
}

extern "C" VSK_EXPORT int32_t send_bsg_get_fcp_priority(uint32_t board, VSK_QoSConfig* pQosConfig) try {
    switch (fcp_priority_request(__func__, board, pQosConfig, false)) {
    case fcp_pri_rc::ok:
        return 0;
    case fcp_pri_rc::not_offered:
        return 2;
    default:
        return 1;
    }
} catch (...) {
    return 1;
}

extern "C" VSK_EXPORT int32_t send_bsg_auth_cfg_mgmt(uint32_t board, uint8_t cmd, HBA_WWN* wwpn, uint32_t bufSize,
                                                     void* pBuf, uint8_t flgs) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (pBuf == nullptr && bufSize != 0)
        return -1;
    vsk_bsg_frame f;
    if (bsg_init_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, TFCD_BSG_AUTH_CFG_MGMT, VSK_BSG_TIMEOUT_MS) != 0)
        return -1;
    vsk_bsg_build_auth_cfg_mgmt(f, cmd, wwpn != nullptr ? wwpn->wwn : nullptr, flgs,
                                std::span<uint8_t>(static_cast<uint8_t*>(pBuf), bufSize), VSK_BSG_TIMEOUT_MS);
    int rc = 0;
    if (!sg_io_on_board(__func__, board, f.hdr, rc))
        return -1;
    if (rc != 0)
        return rc;
    return static_cast<int32_t>(f.reply.result);
} catch (...) {
    return -1;
}

// ---- Loopback and bridge-chip requests ------------------------------------------------------------

// The board's node, found without a rescan: these requests may run while the caller holds the host
// read-locked (a bridge-chip change inside a loopback change), where a rescan's write lock would
// wait for ever. -1 without a host or a node.
static int board_node(const char* fn, uint32_t board) {
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host* host = vsk_host_find_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr)
        return -1;
    const uint32_t host_no = host->id;
    vsk_host_unlock(host);
    return open_node(fn, host_no, static_cast<int>(board));
}

// One request on the board's node: the ioctl's result, or -errno when it fails (logged with what).
static int sg_io_on_board(const char* fn, const char* what, int fd, sg_io_v4& hdr) {
    int rc = vsk_bsg_sg_io(fd, hdr);
    if (rc < 0) {
        rc = errno > 0 ? -errno : -EIO;
        libvoska_syslog(LOG_ERROR, "%s - %s x%08x", fn, what, static_cast<unsigned>(rc));
    }
    ::close(fd);
    return rc;
}

int send_bsg_quarn_command(uint32_t board, uint8_t* cmd_buf, uint32_t cmd_size, uint8_t* rsp_buf, uint32_t* rsp_size,
                           uint32_t* xri, quarn_type type) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (rsp_size == nullptr || xri == nullptr)
        return -1;
    const uint32_t command = type == QUARN_DATA ? TFCD_BSG_QUARN_DATA : TFCD_BSG_QUARN_CMD;
    vsk_bsg_frame f;
    tfcd_bsg_quarn_reply reply{};
    if (bsg_init_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, command, VSK_BSG_TIMEOUT_MS) != 0)
        return -1;
    vsk_bsg_build_quarn(f, reply, command, *xri, std::span<const uint8_t>(cmd_buf, cmd_buf ? cmd_size : 0),
                        std::span<uint8_t>(rsp_buf, rsp_buf ? *rsp_size : 0));
    const int fd = board_node(__func__, board);
    if (fd < 0)
        return -1;
    const int rc = sg_io_on_board(__func__, "ioctl failed", fd, f.hdr);
    // The driver names the exchange whatever the outcome.
    *xri = reply.xri;
    if (rc < 0)
        return -5;
    // A request the driver failed brought no response code back: the caller's response word is
    // not the chip's, so the call fails rather than let it pass for a success.
    if (reply.reply.result != 0) {
        libvoska_syslog(LOG_ERROR, "%s - reply result x%08x", __func__, reply.reply.result);
        return -5;
    }
    if (rc > 0)
        return -5;
    libvoska_syslog(LOG_BSG, "%s - xri x%08x", __func__, *xri);
    return 0;
}

// Commands 4 and 10: -1 not offered or no node; -errno the ioctl failed; the driver's nonzero result.
static int diag_mode_request(const char* fn, const char* ioctl_text, uint32_t board, uint32_t command, uint32_t type,
                             uint32_t timeout, int no_node) {
    vsk_bsg_frame f;
    if (bsg_init_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, command, VSK_BSG_TIMEOUT_MS) != 0)
        return -1;
    vsk_bsg_build_diag_mode(f, command, type, timeout);
    const int fd = board_node(fn, board);
    if (fd < 0)
        return no_node;
    const int rc = sg_io_on_board(fn, ioctl_text, fd, f.hdr);
    if (rc < 0)
        return rc;
    if (f.reply.result != 0) {
        libvoska_syslog(LOG_ERROR, "%s - reply result x%08x", fn, f.reply.result);
        return static_cast<int>(f.reply.result);
    }
    return 0;
}

int send_bsg_config_loopback(uint32_t board, uint32_t type, uint32_t timeout) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return diag_mode_request(__func__, "ioctl failed", board, TFCD_BSG_DIAG_MODE, type, timeout, -1);
}

int send_bsg_sli4_endloopback(uint32_t board) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return diag_mode_request(__func__, "bsg ioctl failed", board, TFCD_BSG_SLI4_DIAG_MODE_END, 0, VSK_BSG_TIMEOUT_MS,
                             -5);
}

int send_bsg_test_loopback(uint32_t board, uint32_t bufSize, uint8_t* XmitBuffer, uint8_t* RcvBuffer) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (bufSize != 0 && (XmitBuffer == nullptr || RcvBuffer == nullptr))
        return -1;
    vsk_bsg_frame f;
    if (bsg_init_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, TFCD_BSG_DIAG_TEST, VSK_BSG_TIMEOUT_MS) != 0)
        return -1;
    vsk_bsg_build_diag_test(f, std::span<const uint8_t>(XmitBuffer, XmitBuffer ? bufSize : 0),
                            std::span<uint8_t>(RcvBuffer, RcvBuffer ? bufSize : 0));
    const int fd = board_node(__func__, board);
    if (fd < 0)
        return -1;
    const int rc = vsk_bsg_sg_io(fd, f.hdr);
    ::close(fd);
    if (rc < 0) {
        libvoska_syslog(LOG_ERROR, "%s - ioctl failed x%08x", __func__, static_cast<unsigned>(rc));
        return rc;
    }
    if (f.reply.result != 0) {
        libvoska_syslog(LOG_ERROR, "%s - reply result x%08x", __func__, f.reply.result);
        return static_cast<int>(f.reply.result);
    }
    // A frame that did not come back whole is a failed test, whatever the caller's buffer held.
    if (f.reply.reply_payload_rcv_len < bufSize) {
        libvoska_syslog(LOG_ERROR, "%s - board %d received %u of %u bytes", __func__, static_cast<int>(board),
                        f.reply.reply_payload_rcv_len, bufSize);
        return -5;
    }
    return rc;
}
