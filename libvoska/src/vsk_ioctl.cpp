// Bsg transport: opens a host's or a remote port's bsg node, sends one request with the single SG_IO
// of the library, and the senders of the mailbox, management-version, CT, ELS and management-response
// requests built from vsk_bsg.
#include "vsk_api.h"
#include "vsk_bsg.h"
#include "vsk_mmm.h"

#include <dirent.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// Repeats the SG_IO while it fails with EINTR, so a signal arriving during the call does not
// surface as a failed request. Any other failure returns at once with errno still set by ioctl.
// The header is passed as an untyped pointer and goes to the kernel as it is.
int vsk_sg_io(int fd, void* hdr) {
    int rc;
    do {
        rc = ::ioctl(fd, SG_IO, hdr);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

// Sends a prepared header on an open node and, when trace is set, logs the request before and the
// reply after. Both log lines follow the addresses stored in the header, so hdr.request and
// hdr.response must point to live structures. It judges neither the ioctl's result nor the
// reply's: a caller must test both, since an ioctl that succeeds can still carry a nonzero driver
// result.
int vsk_bsg_sg_io(int fd, sg_io_v4& hdr, bool trace) {
    // sg_io_v4 holds user addresses as 64-bit integers, so the pointer is recovered through
    // uintptr_t, which keeps the conversion valid on 32-bit builds too.
    const auto* req = reinterpret_cast<const fc_bsg_request*>(static_cast<uintptr_t>(hdr.request));
    if (trace)
        libvoska_syslog(LOG_BSG, "%s - msgcode x%08x command %u request_len %u dout %u din %u timeout %u", __func__,
                        req->msgcode, req->cmd.vendor_cmd[0], hdr.request_len, hdr.dout_xfer_len, hdr.din_xfer_len,
                        hdr.timeout);
    const int rc = vsk_sg_io(fd, &hdr);
    // Taken straight after the ioctl, because the logging below may make calls that change errno.
    // On a success it is 0, so a traced call that worked leaves errno at 0.
    const int err = rc < 0 ? errno : 0;
    if (!trace)
        return rc;
    // The reply is found through the header and not through a frame, so callers that point
    // hdr.response at a larger reply of their own, as the link speed request does, still get the
    // right result logged.
    const auto* reply = reinterpret_cast<const fc_bsg_reply*>(static_cast<uintptr_t>(hdr.response));
    libvoska_syslog(LOG_BSG, "%s - rc %d errno %d result x%08x rcv_len %u", __func__, rc, err, reply->result,
                    reply->reply_payload_rcv_len);
    errno = err; // callers report why the ioctl failed
    return rc;
}

// Gate and initialiser for a request: it asks the support table first and fills the header only
// when the command is offered. A return of 1 means not offered, and header, request and reply are
// then untouched here. Note the order: the table takes command before code, the other way round
// from this function's own parameters. The CT and ELS senders pass command 0, as their message
// code alone tells them apart.
int bsg_init_header(sg_io_v4& hdr, fc_bsg_request& req, fc_bsg_reply& reply, uint32_t code, uint32_t command,
                    uint32_t timeout) {
    if (find_bsg_ioctl_mmm(static_cast<int>(command), static_cast<int>(code)) != MMM_SUPPORTED)
        return 1;
    vsk_bsg_fill_header(hdr, req, reply, code, command, timeout);
    return 0;
}

// Shared last step of the host and board lookups: checks that the host's node is offered, then
// opens it. The descriptor belongs to the caller, and -1 covers both a node that is not offered
// and a failed open, though the refusal is not logged here. fn is the name the log lines appear
// under; board matters to the log text alone, and a negative one means the caller has no board
// number to show.
static int open_node(const char* fn, uint32_t host_no, int board) {
    char name[32];
    // The support check takes the bare node name, the prefix followed by the host number, while
    // the open below needs the full path, so the two are built separately.
    std::snprintf(name, sizeof name, "%s%u", VSK_BSG_FC_HOST, host_no);
    if (find_bsg_device_mmm(VSK_BSG_DIR, name) != MMM_SUPPORTED)
        return -1;
    const std::string path = vsk_bsg_host_node(host_no);
    libvoska_syslog(LOG_DEVICE_NAME, "%s() - %s", fn, path.c_str());
    // O_CLOEXEC keeps the descriptor from leaking into a program the calling process may exec
    // while a request is running.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (board < 0)
            libvoska_syslog(LOG_ERROR, "%s - open failed: pathname %s", fn, path.c_str());
        else
            libvoska_syslog(LOG_ERROR, "%s - open failed: board %d pathname %s", fn, board, path.c_str());
    }
    return fd;
}

// Opens the node from the host record alone, with no list lookup or refresh, so it suits callers
// that already hold a host. The caller owns the descriptor returned; -1 stands for a null host as
// well as for a node that could not be opened.
int map_host_to_bsg(const vsk_host* host) {
    if (host == nullptr)
        return -1;
    return open_node(__func__, host->id, -1);
}

// One request on the host's node, opened and closed around it: the ioctl's result (0 or more), -1 when
// the node cannot be opened, -5 when the ioctl fails (logged).
static int sg_io_on_host(const char* fn, const vsk_host* host, sg_io_v4& hdr) {
    const int fd = map_host_to_bsg(host);
    const UniqueFd fd_closer(fd);  // closed on every way out, a cancellation included
    if (fd < 0)
        return -1;
    // A positive result is passed on unchanged: the caller decides whether it counts as a failure,
    // as the link speed request does when it turns it into -5.
    const int rc = vsk_bsg_sg_io(fd, hdr);
    if (rc < 0) {
        libvoska_syslog(LOG_ERROR, "%s - ioctl failed x%08x", fn, static_cast<unsigned>(rc));
        return -5;
    }
    return rc;
}

// Finds a host by its index in the list, which is not the system's host number: that is host->id.
// The list is scanned when it does not exist yet; later calls refresh just the host asked for. A
// host that is found comes back read-locked, so callers here copy what they need and unlock before
// any slow work. Because of the refresh's write lock, a thread that already holds this host
// read-locked must use board_node instead.
vsk_host_guard lookup_vsk_host(uint32_t board) {
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - board %d : no host", __func__, static_cast<int>(board));
        return host;
    }
    // Refresh under the write lock, then hand the host back read-locked. The record stays in the
    // list: only VSK_FreeDiagEnv takes it apart.
    vsk_host_refresh(host);
    return host;
}

// Translates a board index into the host number, then opens that host's node. A negative board
// skips the lookup and ends in the same null test as an unknown one. Callers own the descriptor
// returned.
int map_board_to_bsg(int board) {
    vsk_host_guard host = board >= 0 ? lookup_vsk_host(static_cast<uint32_t>(board)) : vsk_host_guard();
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - invalid board %d", __func__, board);
        return -1;
    }
    // The number is copied out and the lock released before the open, so the host is not kept
    // locked while the device is being opened.
    const uint32_t host_no = host->id;
    vsk_host_unlock(host);
    return open_node(__func__, host_no, board);
}

// Sends one mailbox request over a route worked out beforehand, so there is no list lookup or
// rescan on this path. Both req and rep must span VSK_BSG_MBOX_BUF_LEN bytes, whatever the
// extension lengths are, because the spans are made with that size and nothing here can check it.
// Returns the number of reply bytes, 0 or more; -1 when the node is not allowed or cannot be
// opened; -5 for null buffers, a command not offered, a frame the builder turns down, a failed
// ioctl or a nonzero driver result.
int send_bsg_mbox_write_read_extended(const vsk_mbox_route& route, uint8_t* req, uint8_t* rep, uint8_t mbOffset,
                                      uint32_t inExtWLen, uint32_t outExtWLen, uint32_t extMBoxTag,
                                      uint32_t extSeqNum, uint32_t timeout) {
    static const char* const fn = "send_bsg_mbox_write_read_extended";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    if (req == nullptr || rep == nullptr)
        return -5;
    vsk_bsg_frame f;
    if (bsg_init_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, TFCD_BSG_MBOX, timeout) != 0)
        return -5;
    if (vsk_bsg_build_mbox(f, std::span<uint8_t>(req, VSK_BSG_MBOX_BUF_LEN), std::span<uint8_t>(rep, VSK_BSG_MBOX_BUF_LEN),
                           mbOffset, inExtWLen, outExtWLen, extMBoxTag, extSeqNum, timeout) != vsk_frame_rc::ok)
        return -5;
    // The host's node, as its scan worked it out (map_host_to_bsg's checks, without their cost).
    if (!route.node_allowed)
        return -1;
    // The log lines of this open carry the name map_host_to_bsg, so they read the same as when the
    // node is opened through that function.
    libvoska_syslog(LOG_DEVICE_NAME, "%s() - %s", "map_host_to_bsg", route.node_path);
    const int fd = ::open(route.node_path, O_RDWR | O_CLOEXEC);
    const UniqueFd fd_closer(fd);  // closed on every way out, a cancellation included
    if (fd < 0) {
        libvoska_syslog(LOG_ERROR, "%s - open failed: pathname %s", "map_host_to_bsg", route.node_path);
        return -1;
    }
    const int rc = vsk_bsg_sg_io(fd, f.hdr);
    if (rc < 0) {
        libvoska_syslog(LOG_ERROR, "%s - ioctl failed x%08x", fn, static_cast<unsigned>(rc));
        return -5;
    }
    // Tested apart from rc because the two report different layers: rc says whether the ioctl ran,
    // the result whether the driver carried out the mailbox command.
    if (f.reply.result != 0) {
        libvoska_syslog(LOG_ERROR, "%s - reply result not zero x%08x", fn, f.reply.result);
        return -5;
    }
    // Never report more than the in buffer holds.
    return static_cast<int>(std::min<uint32_t>(f.reply.reply_payload_rcv_len, VSK_BSG_MBOX_BUF_LEN));
}

// Takes the route from the host record and hands over to the route form. The null test has to come
// first because the route is read through the host; it gives -1, the same value as a missing node,
// where null buffers give -5.
int send_bsg_mbox_write_read_extended(const vsk_host* host, uint8_t* req, uint8_t* rep, uint8_t mbOffset,
                                      uint32_t inExtWLen, uint32_t outExtWLen, uint32_t extMBoxTag,
                                      uint32_t extSeqNum, uint32_t timeout) {
    if (host == nullptr)
        return -1;
    return send_bsg_mbox_write_read_extended(vsk_host_mbox_route(host), req, rep, mbOffset, inExtWLen, outExtWLen,
                                             extMBoxTag, extSeqNum, timeout);
}

// Plain form for commands without an extension sequence: tag and sequence number are 0, and the
// timeout is picked from byte 1 of the request. That byte is read before the extended sender makes
// its own null test, so req has to be tested here as well; rep is left to the extended sender.
int send_bsg_mbox_write_read(const vsk_mbox_route& route, uint8_t* req, uint8_t* rep, uint8_t mbOffset,
                             uint32_t inExtWLen, uint32_t outExtWLen) {
    if (req == nullptr)
        return -5;
    return send_bsg_mbox_write_read_extended(route, req, rep, mbOffset, inExtWLen, outExtWLen, 0, 0,
                                             vsk_bsg_mbox_timeout(req[1]));
}

int send_bsg_mbox_write_read(const vsk_host* host, uint8_t* req, uint8_t* rep, uint8_t mbOffset, uint32_t inExtWLen,
                             uint32_t outExtWLen) {
    if (host == nullptr)
        return -1;
    return send_bsg_mbox_write_read(vsk_host_mbox_route(host), req, rep, mbOffset, inExtWLen, outExtWLen);
}

// One management-version request on an open node: the ioctl's result, with the reply in f. Each
// caller logs a failure in its own words.
static int mgmt_rev_on(int fd, vsk_bsg_frame& f) {
    vsk_bsg_build_mgmt_rev(f, VSK_BSG_TIMEOUT_MS);
    return vsk_bsg_sg_io(fd, f.hdr);
}

// Asks the driver for its management version through board 0, so it fails when the list has no
// host at index 0, even if other boards exist. Both outputs are written together after every check
// has passed; on -1 or -5 they keep the caller's values.
int send_bsg_get_mgmt_rev(uint32_t* major, uint32_t* minor) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (major == nullptr || minor == nullptr)
        return -1;
    // Asks the support table directly instead of through bsg_init_header, since the frame is built
    // later by mgmt_rev_on. Doing it first avoids the host refresh and the open for a command that
    // is not offered.
    if (find_bsg_ioctl_mmm(TFCD_BSG_GET_MGMT_REV, static_cast<int>(FC_BSG_HST_VENDOR)) != MMM_SUPPORTED)
        return -1;
    const int fd = map_board_to_bsg(0);
    const UniqueFd fd_closer(fd);  // closed on every way out, a cancellation included
    if (fd < 0)
        return -1;
    vsk_bsg_frame f;
    const int rc = mgmt_rev_on(fd, f);
    if (rc < 0) {
        libvoska_syslog(LOG_ERROR, "%s - ioctl failed x%08x", __func__, static_cast<unsigned>(rc));
        return -5;
    }
    if (f.reply.result != 0) {
        libvoska_syslog(LOG_ERROR, "%s - result x%08x", __func__, f.reply.result);
        return -5;
    }
    *major = f.reply.reply_data.mgmt_rev.major;
    *minor = f.reply.reply_data.mgmt_rev.minor;
    libvoska_syslog(LOG_BSG, "%s - major %d minor %d", __func__, *major, *minor);
    return 0;
}

// The same query by host number, with the return value the other way round: 1 is success and 0
// failure. It goes straight to the node without the support checks or the host list used by
// send_bsg_get_mgmt_rev. major and minor must not be null, as they are written without a test;
// they stay unchanged on failure.
int vsk_bsg_read_mgmt_rev(uint32_t host_no, uint32_t* major, uint32_t* minor) {
    static const char* const fn = "fetch_management_version";
    const std::string path = vsk_bsg_host_node(host_no);
    libvoska_syslog(LOG_MMM, "%s - getting tfcd managagement version from /dev/bsg/fc_host%u", fn, host_no);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    const UniqueFd fd_closer(fd);  // closed on every way out, a cancellation included
    if (fd < 0) {
        libvoska_syslog(LOG_ERROR, "%s - failed to open - %s", fn, path.c_str());
        return 0;
    }
    vsk_bsg_frame f;
    const int rc = mgmt_rev_on(fd, f);
    if (rc < 0 || f.reply.result != 0) {
        // With rc at 0 or above it was the driver that refused, so its result gets a line of its
        // own ahead of the general one, and such a failure logs two lines.
        if (rc >= 0)
            libvoska_syslog(LOG_ERROR, "%s - bad result x%08x", fn, f.reply.result);
        libvoska_syslog(LOG_ERROR, "%s - ioctl failed x%08x result x%08x", fn, static_cast<unsigned>(rc),
                        f.reply.result);
        return 0;
    }
    *major = f.reply.reply_data.mgmt_rev.major;
    *minor = f.reply.reply_data.mgmt_rev.minor;
    return 1;
}

// C entry point that folds the sender's -1 and -5 into 1, so a caller learns that the query failed
// but not why. The function-level try, here and on the other exported functions, keeps C++
// exceptions such as a failed allocation from crossing into C callers.
extern "C" VSK_EXPORT uint32_t GetMgmtRev(uint32_t* major, uint32_t* minor) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return send_bsg_get_mgmt_rev(major, minor) == 0 ? 0 : 1;
} catch (...) {
    return vsk_entry_failure(1);
}

// Tests that the driver answers by running the version query and dropping the numbers. It keeps no
// descriptor or other state of its own, so there is nothing to close afterwards.
extern "C" VSK_EXPORT uint32_t open_tfcdvsk() try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    uint32_t major = 0, minor = 0;
    if (GetMgmtRev(&major, &minor) != 0) {
        libvoska_syslog(LOG_ERROR, "%s - Could not obtain vsk rev info from driver", __func__);
        return 1;
    }
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// Command 14: whether the driver supports a forced link speed. The reply is the 16-byte FC reply
// followed by one byte.
int send_bsg_get_torvik_link_speed(const vsk_host* host, uint8_t* supported) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (host == nullptr || supported == nullptr)
        return -1;
    // Packed so that the flag sits directly behind the reply and the size carries no tail padding.
    // The size is sent as max_response_len, so padding would announce a longer reply than the 17
    // bytes meant.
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
    // bsg_init_header was given f.reply for the response, so the address and length are replaced
    // after it and before sending. From here on the answer is in rep: f.reply is not filled, and
    // testing f.reply.result would say nothing about this request.
    f.hdr.response = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&rep));
    f.hdr.max_response_len = sizeof rep;
    const int rc = sg_io_on_host(__func__, host, f.hdr);
    if (rc < 0)
        return rc;
    if (rep.reply.result != 0) {
        libvoska_syslog(LOG_ERROR, "%s - result x%08x", __func__, rep.reply.result);
        return -5;
    }
    // A positive ioctl result counts as a failure too. The test follows the driver's result so
    // that the result gets logged when both are set, and *supported is written once both are clean
    // zeros.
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
    const UniqueFd fd_closer(fd);  // closed on every way out, a cancellation included
    if (fd < 0)
        return false;
    rc = vsk_bsg_sg_io(fd, hdr);
    if (rc != 0)
        libvoska_syslog(LOG_ERROR, "%s - ioctl failed x%08x", fn, static_cast<unsigned>(rc));
    return true;
}

namespace {

// Outcomes kept apart so that the set and get entry points can map them to their own return codes:
// the set tells a missing node from a failed ioctl, while the get reports both as 1.
enum class fcp_pri_rc { ok, refused, not_offered, no_node, io_failed, driver_failed };

// One FCP priority command with the caller's rule list: a set sends it, a get fills it.
fcp_pri_rc fcp_priority_request(const char* fn, uint32_t board, VSK_QoSConfig* rules, bool set) {
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    // The upper limit also bounds the span computed below: without it a wild count in the caller's
    // memory would describe a buffer far larger than any real list.
    if (rules == nullptr || rules->numberOfEntries > TFCD_FCP_PRI_MAX_RULES)
        return fcp_pri_rc::refused;
    vsk_bsg_frame f;
    const uint32_t command = set ? TFCD_BSG_SET_FCP_PRIORITY : TFCD_BSG_GET_FCP_PRIORITY;
    if (bsg_init_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, command, VSK_BSG_TIMEOUT_MS) != 0)
        return fcp_pri_rc::not_offered;
    // Copied before the request, because a get overwrites the count in the same memory. The copy
    // still holds the caller's room when the reply length is checked.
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
    if (!set) {
        // The list read is what the driver returned: its count, and every rule of it that fits the
        // caller's room. Anything less leaves the caller's own words standing as the driver's.
        const uint32_t got = f.reply.reply_payload_rcv_len;
        // The smaller of the driver's count and the caller's room is required. With room for 4
        // rules and a returned count of 2, the reply must hold 4 bytes plus 2 rules; with a
        // returned count of 10 it must hold 4 bytes plus 4 rules. Under 4 bytes the count itself
        // did not arrive, so it is not used, and the wanted value of 4 makes the next test fail.
        const uint64_t wanted = got >= 4 ? 4 + uint64_t{TFCD_FCP_PRI_RULE_LEN} * std::min(rules->numberOfEntries, n) : 4;
        if (got < wanted) {
            libvoska_syslog(LOG_ERROR, "%s - short reply %d bytes of %d", fn, static_cast<int>(got),
                            static_cast<int>(wanted));
            return fcp_pri_rc::driver_failed;
        }
    }
    return fcp_pri_rc::ok;
}

}  // namespace

// Returns 0 on success, 2 when the command is not offered, -1 without a node and -5 when the ioctl
// fails. The default takes the two that remain, a list refused before sending and a refusal by the
// driver, as 1.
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
    return vsk_entry_failure(1);
}

// Coarser than the set: apart from success and a command not offered, each outcome is 1. After a 1
// the list may already have been partly overwritten, since the reply goes into the caller's memory
// before it is checked.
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
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT int32_t send_bsg_auth_cfg_mgmt(uint32_t board, uint8_t cmd, HBA_WWN* wwpn, uint32_t bufSize,
                                                     void* pBuf, uint8_t flgs) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // A null buffer is accepted with size 0, which makes an empty span for commands that carry no
    // data. wwpn may be null as well and reaches the builder as a null pointer.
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
    // The ioctl's own result comes before the driver's, because the reply says nothing dependable
    // when the ioctl did not succeed. With rc at 0 the return value is the driver's result, where
    // 0 is success.
    if (rc != 0)
        return rc;
    return static_cast<int32_t>(f.reply.result);
} catch (...) {
    return vsk_entry_failure(-1);
}

// ---- Loopback and bridge-chip requests ------------------------------------------------------------

// The board's node, found without a rescan: these requests may run while the caller holds the host
// read-locked (a bridge-chip change inside a loopback change), where a rescan's write lock would
// wait for ever. -1 without a host or a node.
static int board_node(const char* fn, uint32_t board) {
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    // The lookup takes the host as the list has it, without vsk_host_refresh. The unlock below
    // matches this hold and not one the caller may have.
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr)
        return -1;
    const uint32_t host_no = host->id;
    vsk_host_unlock(host);
    return open_node(fn, host_no, static_cast<int>(board));
}

// One request on the board's node: the ioctl's result, or -errno when it fails (logged with what).
static int sg_io_on_board(const char* fn, const char* what, int fd, sg_io_v4& hdr) {
    const UniqueFd fd_closer(fd);  // closed on every way out, a cancellation included
    int rc = vsk_bsg_sg_io(fd, hdr);
    if (rc < 0) {
        // errno is read before the log call can change it, which relies on vsk_bsg_sg_io putting
        // it back after its own trace. ENODEV, 19 on Linux, gives -19; should errno be 0, -EIO
        // keeps the return value negative so that callers still see a failure.
        rc = errno > 0 ? -errno : -EIO;
        libvoska_syslog(LOG_ERROR, "%s - %s x%08x", fn, what, static_cast<unsigned>(rc));
    }
    return rc;
}

// Sends a command or a data request, chosen by type, and writes the exchange number back through
// xri, which is both input and output. *rsp_size is read as the room in rsp_buf and is not updated
// here. A null cmd_buf or rsp_buf becomes an empty span whatever its size says. Returns 0, -1 when
// nothing was sent, or -5 for a failed ioctl, a driver refusal or a positive ioctl result.
int send_bsg_quarn_command(uint32_t board, uint8_t* cmd_buf, uint32_t cmd_size, uint8_t* rsp_buf, uint32_t* rsp_size,
                           uint32_t* xri, quarn_type type) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (rsp_size == nullptr || xri == nullptr)
        return -1;
    const uint32_t command = type == QUARN_DATA ? TFCD_BSG_QUARN_DATA : TFCD_BSG_QUARN_CMD;
    vsk_bsg_frame f;
    // The answer is longer than the common reply, so it has its own structure, which the builder
    // is given along with the frame. The exchange and the result are read from here and not from
    // f.reply.
    tfcd_bsg_quarn_reply reply{};
    if (bsg_init_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, command, VSK_BSG_TIMEOUT_MS) != 0)
        return -1;
    vsk_bsg_build_quarn(f, reply, command, *xri, std::span<const uint8_t>(cmd_buf, cmd_buf ? cmd_size : 0),
                        std::span<uint8_t>(rsp_buf, rsp_buf ? *rsp_size : 0));
    const int fd = board_node(__func__, board);
    if (fd < 0)
        return -1;
    // The descriptor is closed by this call on success and failure alike, which is why no
    // fd_closer stands in this function.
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
    // board_node, and not map_board_to_bsg, because the caller may hold the host read-locked
    // during a loopback change.
    const int fd = board_node(fn, board);
    if (fd < 0)
        return no_node;
    const int rc = sg_io_on_board(fn, ioctl_text, fd, f.hdr);
    if (rc < 0)
        return rc;
    if (f.reply.result != 0) {
        libvoska_syslog(LOG_ERROR, "%s - reply result x%08x", fn, f.reply.result);
        // The 32-bit result is returned as a signed number, so a driver value of 0xffffffea comes
        // out as -22.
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

// Sends bufSize bytes through the loopback and collects what comes back in RcvBuffer. It does not
// compare the two buffers: a return of 0 means that the requested number of bytes arrived, and
// checking their content is left to the caller. The loopback mode is set up separately, with
// send_bsg_config_loopback. With bufSize 0 null buffers are accepted and the length check passes.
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
    const UniqueFd fd_closer(fd);  // closed on every way out, a cancellation included
    if (fd < 0)
        return -1;
    // Calls the ioctl directly, so a failure returns its plain negative result and not the -errno
    // that sg_io_on_board would make of it.
    const int rc = vsk_bsg_sg_io(fd, f.hdr);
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

// ---- remote-port nodes ---------------------------------------------------------------------------------

namespace {

// Deleter that lets a unique_ptr own the directory stream. The walk has several returns inside its
// loop and also copies a string that may throw; the stream is closed on each of those ways out.
struct dir_closer {
    void operator()(DIR* d) const { ::closedir(d); }
};
using dir_ptr = std::unique_ptr<DIR, dir_closer>;

// How a directory walk ended. The callers need the distinction for their log lines alone, as each
// outcome but found makes them return -1.
enum class rport_walk { found, no_host, no_prefix, no_dir, readdir_failed, no_match };

// Walks the remote-port class directory in its own order for the board's ports ("rport-<host>:",
// never another host's) whose attribute `filename` reads match_str and that `accept` takes (all when
// null). The host is rescanned first. last holds the last attribute text read.
rport_walk find_rport_entry(int board, const char* filename, const char* match_str,
                            bool (*accept)(const char*), std::string& entry, uint32_t& host_no,
                            char (&last)[40]) {
    last[0] = '\0';
    vsk_host_guard host = board >= 0 ? lookup_vsk_host(static_cast<uint32_t>(board)) : vsk_host_guard();
    if (host == nullptr)
        return rport_walk::no_host;
    host_no = host->id;
    vsk_host_unlock(host);
    char prefix[20];
    // The colon is part of the prefix so that host 1 does not take the ports of host 12:
    // "rport-1:" fails to match "rport-12:0-3". The longest text, for host 4294967295, has 17
    // characters and fits.
    const int n = std::snprintf(prefix, sizeof prefix, "rport-%u:", host_no);
    if (n < 0 || static_cast<size_t>(n) >= sizeof prefix)
        return rport_walk::no_prefix;
    const dir_ptr dir(::opendir(VSK_RPORT_CLASS_DIR));
    if (!dir)
        return rport_walk::no_dir;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end.
        // Clearing it before each call is what tells the two apart; the reads done for the
        // previous entry may have left a value in it.
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (e == nullptr)
            return errno != 0 ? rport_walk::readdir_failed : rport_walk::no_match;
        if (std::strncmp(e->d_name, prefix, std::strlen(prefix)) != 0)
            continue;
        char attr_dir[300];
        std::snprintf(attr_dir, sizeof attr_dir, "%s/%s/", VSK_RPORT_CLASS_DIR, e->d_name);
        // An attribute that cannot be read skips the entry and does not end the walk, so a port
        // that disappears meanwhile does not hide the others. The comparison is exact, so
        // match_str must have the attribute's own form, with its 0x prefix, case and zero padding.
        if (vsk_sysfs_read_str(attr_dir, filename, last, sizeof last) == nullptr ||
            std::strcmp(last, match_str) != 0)
            continue;
        if (accept != nullptr && !accept(e->d_name))
            continue;
        entry = e->d_name;
        return rport_walk::found;
    }
}

// The walk's failures that every caller reports alike.
void log_walk_failure(const char* fn, rport_walk rc, int board) {
    if (rc == rport_walk::no_host)
        libvoska_syslog(LOG_ERROR, "%s - invalid board %d", fn, board);
    else if (rc == rport_walk::no_dir)
        libvoska_syslog(LOG_ERROR, "%s - failed to open dir %s", fn, VSK_RPORT_CLASS_DIR);
    else if (rc == rport_walk::readdir_failed)
        libvoska_syslog(LOG_ERROR, "%s - readdir failed for %s", fn, VSK_RPORT_CLASS_DIR);
}

bool bsg_node_offered(const char* entry) {
    return find_bsg_device_mmm(VSK_BSG_DIR, entry) == MMM_SUPPORTED;
}

// Writes the name as "0x" and 16 lowercase digits with leading zeros, the form the exact
// comparison in find_rport_entry depends on. That is 18 characters plus the terminator, so it fits
// the 20 bytes.
void wwn_text(const HBA_WWN& wwn, char (&text)[20]) {
    const uint8_t* w = wwn.wwn;
    std::snprintf(text, sizeof text, "0x%02x%02x%02x%02x%02x%02x%02x%02x", w[0], w[1], w[2], w[3], w[4], w[5],
                  w[6], w[7]);
}

} // namespace

// Opens the node of the board's remote port whose attribute filename reads match_str.
// bsg_node_offered is passed as the extra test, so a matching port without an offered node is
// passed over and the search goes on to the next. The entry's directory name doubles as the node's
// name. The caller owns the descriptor; every failure is -1.
extern "C" VSK_EXPORT int map_rport_to_bsg(int board, const char* filename, const char* match_str) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (filename == nullptr || match_str == nullptr)
        return -1;
    std::string entry;
    uint32_t host_no = 0;
    char last[40];
    const rport_walk rc =
        find_rport_entry(board, filename, match_str, bsg_node_offered, entry, host_no, last);
    if (rc != rport_walk::found) {
        if (rc == rport_walk::no_prefix)
            libvoska_syslog(LOG_ERROR, "%s - board %d could not form rport name", __func__, board);
        else if (rc == rport_walk::no_match)
            libvoska_syslog(LOG_BSG, "%s - board %d no match %s entry for filename %s", __func__, board,
                            match_str, filename);
        else
            log_walk_failure(__func__, rc, board);
        return -1;
    }
    char path[300];
    std::snprintf(path, sizeof path, "%s/%s", VSK_BSG_DIR, entry.c_str());
    libvoska_syslog(LOG_DEVICE_NAME, "%s() - %s", __func__, path);
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        libvoska_syslog(LOG_ERROR, "%s - open failed: board %d path %s", __func__, board, path);
    return fd;
} catch (...) {
    return vsk_entry_failure(-1);
}

extern "C" VSK_EXPORT int map_wwn_to_bsg(int board, HBA_WWN wwn) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    char text[20];
    wwn_text(wwn, text);
    return map_rport_to_bsg(board, "port_name", text);
} catch (...) {
    return vsk_entry_failure(-1);
}

// Port ids are matched as text against port_id, padded to six digits: 0x10203 becomes "0x010203".
extern "C" VSK_EXPORT int map_did_to_bsg(int board, uint32_t did) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    char text[9];
    const int n = std::snprintf(text, sizeof text, "0x%06x", did);
    // The buffer doubles as a range check. A 24-bit id takes 8 characters plus the terminator;
    // 0x1020304 needs 9 characters, no longer fits and is turned down before a truncated text
    // could match some other port.
    if (n < 0 || static_cast<size_t>(n) >= sizeof text) {
        libvoska_syslog(LOG_ERROR, "%s - board %d could format did %d", __func__, board,
                        static_cast<int>(did));
        return -1;
    }
    return map_rport_to_bsg(board, "port_id", text);
} catch (...) {
    return vsk_entry_failure(-1);
}

// Resolves a node or port name to the port's id by reading sysfs, without opening a bsg node;
// hence no accept test is given to the walk. Any type other than NODE_WWN is looked up as a port
// name. *did is written on success alone, but its old value is read for the log when nothing
// matches, so callers should initialise it.
extern "C" VSK_EXPORT int map_wwn_to_port_id(int board, HBA_WWNTYPE wwntype, HBA_WWN wwn, uint32_t* did) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (did == nullptr)
        return -1;
    char text[20];
    wwn_text(wwn, text);
    std::string entry;
    uint32_t host_no = 0;
    char last[40];
    const rport_walk rc = find_rport_entry(board, wwntype == NODE_WWN ? "node_name" : "port_name", text,
                                           nullptr, entry, host_no, last);
    if (rc != rport_walk::found) {
        if (rc == rport_walk::no_prefix)
            libvoska_syslog(LOG_ERROR, "%s - board %d host id %d : cannot format rport name", __func__, board,
                            static_cast<int>(host_no));
        else if (rc == rport_walk::no_match)
            libvoska_syslog(LOG_BSG, "%s - board %d no match - port_id %s did x%08x", __func__, board, last,
                            *did);
        else
            log_walk_failure(__func__, rc, board);
        return -1;
    }
    char attr_dir[300];
    std::snprintf(attr_dir, sizeof attr_dir, "%s/%s/", VSK_RPORT_CLASS_DIR, entry.c_str());
    char port_id[40];
    // A second read, made after the walk has finished, so the port may have gone in between; that
    // case is reported as no match. strtoul in base 16 below accepts the 0x prefix of the
    // attribute.
    if (vsk_sysfs_read_str(attr_dir, "port_id", port_id, sizeof port_id) == nullptr) {
        libvoska_syslog(LOG_BSG, "%s - board %d no match - port_id %s did x%08x", __func__, board, port_id,
                        *did);
        return -1;
    }
    *did = static_cast<uint32_t>(std::strtoul(port_id, nullptr, 16));
    const uint8_t* w = wwn.wwn;
    libvoska_syslog(LOG_BSG, "%s - board %d : mapped wwn 0x%02x%02x%02x%02x%02x%02x%02x%02x to did x%08x",
                    __func__, board, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], *did);
    return 0;
} catch (...) {
    return vsk_entry_failure(-1);
}

// ---- CT, ELS and management response requests -----------------------------------------------------------

extern "C" VSK_EXPORT int send_bsg_ct(int fd, void* inbuf, uint32_t incnt, void* outbuf,
                                      uint32_t outcnt) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    vsk_bsg_frame f;
    if (bsg_init_header(f.hdr, f.req, f.reply, FC_BSG_RPT_CT, 0, VSK_BSG_TIMEOUT_MS) != 0)
        return -EINVAL;
    if (inbuf == nullptr || outbuf == nullptr ||
        vsk_bsg_build_rport(f, FC_BSG_RPT_CT,
                            std::span<const uint8_t>(static_cast<const uint8_t*>(inbuf), incnt),
                            std::span<uint8_t>(static_cast<uint8_t*>(outbuf), outcnt),
                            VSK_BSG_TIMEOUT_MS) != vsk_frame_rc::ok)
        return -EINVAL;
    const int rc = vsk_bsg_sg_io(fd, f.hdr);
    if (rc < 0) {
        // Saved before the log call, which could replace the value that is about to be returned.
        const int err = errno;
        libvoska_syslog(LOG_ERROR, "%s - ioctl failed fd %d with rc x%08x", __func__, fd,
                        static_cast<unsigned>(rc));
        return -err;
    }
    if (f.reply.result != 0) {
        libvoska_syslog(LOG_ERROR, "%s - reply result x%08x", __func__, f.reply.result);
        return static_cast<int>(f.reply.result);
    }
    // Never report more than the caller's buffer holds.
    const uint32_t received = std::min(f.reply.reply_payload_rcv_len, outcnt);
    libvoska_syslog(LOG_BSG, "%s - receive length %d", __func__, static_cast<int>(received));
    return static_cast<int>(received);
} catch (...) {
    return vsk_entry_failure(-1);
}

// Opens the port's node by port name, sends, and closes it again. The result of send_bsg_ct goes
// back unchanged, so unlike the port id form a caller sees the -errno values. The last parameter
// is not used.
extern "C" VSK_EXPORT int send_bsg_ct_to_wwn(uint32_t board, HBA_WWN PortWWN, void* inbuf, uint32_t incnt,
                                             void* outbuf, uint32_t outcnt, uint32_t) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    const int fd = map_wwn_to_bsg(static_cast<int>(board), PortWWN);
    const UniqueFd fd_closer(fd);  // closed on every way out, a cancellation included
    if (fd < 0)
        return -1;
    const int rc = send_bsg_ct(fd, inbuf, incnt, outbuf, outcnt);
    return rc;
} catch (...) {
    return vsk_entry_failure(-1);
}

extern "C" VSK_EXPORT int send_bsg_ct_to_did(uint32_t board, uint32_t portid, void* inbuf, uint32_t incnt,
                                             void* outbuf, uint32_t outcnt) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    const int fd = map_did_to_bsg(static_cast<int>(board), portid);
    const UniqueFd fd_closer(fd);  // closed on every way out, a cancellation included
    if (fd < 0)
        return -1;
    const int rc = send_bsg_ct(fd, inbuf, incnt, outbuf, outcnt);
    if (rc >= 0) {
        libvoska_syslog(LOG_BSG, "%s - bytes transferred %d", __func__, rc);
        return rc;
    }
    // Maps the -errno of send_bsg_ct to this function's own codes. A driver result of 0xffffff92
    // reads as -110, which is -ETIMEDOUT on Linux, and so ends as 0: callers cannot tell a timeout
    // from a reply of no bytes by the return value. -EINVAL, from a request that could not be
    // built, falls to the default and gives -4.
    switch (-rc) {
    case ETIMEDOUT:
        libvoska_syslog(LOG_ERROR, "%s - error timed out", __func__);
        return 0;
    case ERANGE:
        libvoska_syslog(LOG_ERROR, "%s - error range", __func__);
        return -3;
    case ENODEV:
    case EACCES:
        libvoska_syslog(LOG_ERROR, "%s - error no dev or access", __func__);
        return -1;
    case ENOMEM:
        libvoska_syslog(LOG_ERROR, "%s - error no mem", __func__);
        return -2;
    default:
        libvoska_syslog(LOG_ERROR, "%s - error other", __func__);
        return -4;
    }
} catch (...) {
    return vsk_entry_failure(-1);
}

// Sends an ELS request to a port named by id or by port name. On entry *rspsize is the room in
// rspbuf. A return of 0 means the exchange completed, not that the port accepted: after a reject
// the buffer holds an LS_RJT and *rspsize is 8, so callers must look at the response itself. Each
// failure is -1.
extern "C" VSK_EXPORT int send_bsg_els(uint32_t board, DestID* dest, void* reqbuf, uint32_t reqsize,
                                       void* rspbuf, uint32_t* rspsize) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (dest == nullptr || reqbuf == nullptr || rspbuf == nullptr || rspsize == nullptr || reqsize == 0) {
        libvoska_syslog(LOG_ERROR, "%s - missing argument", __func__);
        return -1;
    }
    // A rejected request is reported as an 8-byte LS_RJT: the room must be there before it is sent.
    if (*rspsize < VSK_LS_RJT_LEN) {
        libvoska_syslog(LOG_ERROR, "%s - response buffer size %d less than %d", __func__,
                        static_cast<int>(*rspsize), static_cast<int>(VSK_LS_RJT_LEN));
        return -1;
    }
    const std::span<const uint8_t> req(static_cast<const uint8_t*>(reqbuf), reqsize);
    const std::span<uint8_t> rsp(static_cast<uint8_t*>(rspbuf), *rspsize);
    vsk_bsg_frame f;
    // The request is built before the node is looked up, so a request that is not offered or does
    // not fit costs no rescan or directory walk.
    if (bsg_init_header(f.hdr, f.req, f.reply, FC_BSG_RPT_ELS, 0, VSK_BSG_TIMEOUT_MS) != 0 ||
        vsk_bsg_build_rport(f, FC_BSG_RPT_ELS, req, rsp, VSK_BSG_TIMEOUT_MS) != vsk_frame_rc::ok)
        return -1;
    HBA_WWN wwpn;
    std::memcpy(wwpn.wwn, dest->wwpn, sizeof wwpn.wwn);
    // idType 1 selects the port id; any other value selects the port name copied above. Both
    // lookups give a descriptor that is owned here.
    const int fd = dest->idType == 1 ? map_did_to_bsg(static_cast<int>(board), dest->d_id)
                                     : map_wwn_to_bsg(static_cast<int>(board), wwpn);
    const UniqueFd fd_closer(fd);  // closed on every way out, a cancellation included
    if (fd < 0)
        return -1;
    const int rc = vsk_bsg_sg_io(fd, f.hdr);
    if (rc < 0) {
        libvoska_syslog(LOG_ERROR, "%s - ioctl failed x%08x", __func__, static_cast<unsigned>(rc));
        return -1;
    }
    // The driver failed the request: nothing in the buffer is an answer.
    if (f.reply.result != 0) {
        libvoska_syslog(LOG_ERROR, "%s - reply result x%08x", __func__, f.reply.result);
        return -1;
    }
    const fc_bsg_ctels_reply& ctels = f.reply.reply_data.ctels_reply;
    // A reject by the remote port arrives with a driver result of 0, so the status has to be
    // tested separately once the result has passed. Any other status leaves the response in the
    // caller's buffer as it was received.
    if (ctels.status != FC_CTELS_STATUS_REJECT)
        return 0;
    // Must come before vsk_els_write_ls_rjt, which is given the same buffer: the check needs the
    // response as it was received. When it finds a false reject, the echo data stays in place and
    // the call succeeds like an accepted one.
    if (vsk_els_echo_falsely_rejected(req, rsp, f.reply.reply_payload_rcv_len)) {
        libvoska_syslog(LOG_BSG, "%s - BSG els echo command falsely rejected", __func__);
        return 0;
    }
    libvoska_syslog(LOG_BSG, "%s - reply result FC_CTELS_STATUS_REJECT", __func__);
    vsk_els_write_ls_rjt(rsp, ctels);
    *rspsize = VSK_LS_RJT_LEN;
    return 0;
} catch (...) {
    return vsk_entry_failure(-1);
}

// Turns a node or port name into a port id first and then sends by id, because send_bsg_els takes
// port names but no node names. rspbuf and rspsize are checked there, after the lookup has been
// done.
extern "C" VSK_EXPORT int send_bsg_els_rnid(uint32_t board, HBA_WWN* wwn, HBA_WWNTYPE wwntype, void* rspbuf,
                                            uint32_t* rspsize) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (wwn == nullptr)
        return -1;
    uint32_t did = 0;
    if (map_wwn_to_port_id(static_cast<int>(board), wwntype, *wwn, &did) != 0)
        return -1;
    DestID dest{};
    dest.idType = 1;
    dest.d_id = did;
    ELS_RNID rnid = vsk_els_rnid_request();
    return send_bsg_els(board, &dest, &rnid, sizeof rnid, rspbuf, rspsize);
} catch (...) {
    return vsk_entry_failure(-1);
}

// Answers the management request known by tag, through the board's node. Returns 0, -1 when
// nothing was sent, or -5 when the ioctl or the driver failed. After -5 errno holds the reason, so
// it is set on both of those paths; an empty or unbuildable response sets EINVAL with -1.
extern "C" VSK_EXPORT int send_bsg_mgmt_response(uint32_t board, void* outbuf, uint32_t outcnt,
                                                 uint32_t tag) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    vsk_bsg_frame f;
    if (bsg_init_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, TFCD_BSG_SEND_MGMT_RESP,
                        VSK_BSG_TIMEOUT_MS) != 0)
        return -1;
    if (outbuf == nullptr ||
        vsk_bsg_build_mgmt_response(f, std::span<const uint8_t>(static_cast<const uint8_t*>(outbuf), outcnt),
                                    tag, VSK_BSG_TIMEOUT_MS) != vsk_frame_rc::ok) {
        errno = EINVAL;
        return -1;
    }
    const int fd = map_board_to_bsg(static_cast<int>(board));
    const UniqueFd fd_closer(fd);  // closed on every way out, a cancellation included
    if (fd < 0)
        return -1;
    const int rc = vsk_bsg_sg_io(fd, f.hdr);
    const int err = errno;
    if (rc < 0) {
        libvoska_syslog(LOG_ERROR, "%s - ioctl failed with rc x%08x", __func__, static_cast<unsigned>(rc));
        // Put back after the log call, so that the caller finds the ioctl's error and not one left
        // by the logging.
        errno = err;
        return -5;
    }
    // The driver's refusal comes in the reply as minus its errno.
    if (f.reply.result != 0) {
        libvoska_syslog(LOG_ERROR, "%s - reply result x%08x", __func__, f.reply.result);
        // The result is unsigned, so it is read as signed before the sign is turned: 0xffffffea is
        // -22, and errno becomes 22, EINVAL.
        errno = -static_cast<int32_t>(f.reply.result);
        return -5;
    }
    libvoska_syslog(LOG_BSG, "%s - outcnt %d tag x%08x", __func__, static_cast<int>(outcnt), tag);
    return 0;
} catch (...) {
    return vsk_entry_failure(-1);
}
