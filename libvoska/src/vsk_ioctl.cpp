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

int vsk_sg_io(int fd, void* hdr) {
    int rc;
    do {
        rc = ::ioctl(fd, SG_IO, hdr);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

int vsk_bsg_sg_io(int fd, sg_io_v4& hdr) {
    const auto* req = reinterpret_cast<const fc_bsg_request*>(static_cast<uintptr_t>(hdr.request));
    libvoska_syslog(LOG_BSG, "%s - msgcode x%08x command %u request_len %u dout %u din %u timeout %u", __func__,
                    req->msgcode, req->cmd.vendor_cmd[0], hdr.request_len, hdr.dout_xfer_len, hdr.din_xfer_len,
                    hdr.timeout);
    const int rc = vsk_sg_io(fd, &hdr);
    const int err = rc < 0 ? errno : 0;
    const auto* reply = reinterpret_cast<const fc_bsg_reply*>(static_cast<uintptr_t>(hdr.response));
    libvoska_syslog(LOG_BSG, "%s - rc %d errno %d result x%08x rcv_len %u", __func__, rc, err, reply->result,
                    reply->reply_payload_rcv_len);
    errno = err; // callers report why the ioctl failed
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
