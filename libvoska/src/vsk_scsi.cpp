// SCSI and FCP command pass-through: one SG_IO on a LUN's sg, block or tape node per command, the
// LUN found by board and remote port, by local and remote port names, or by an FCP_CMND IU.
#include "vsk_api.h"
#include "vsk_scsi.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

// ---- pure pieces ----------------------------------------------------------------------------------------

namespace {

// Stores the low 16 bits high byte first, the order SCSI and FCP fields use whatever the host's
// own order. Higher bits are dropped: 0x12345 is stored as 23 45.
void put_be16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Writing byte by byte needs no alignment of p, so it can point into the middle of a CDB. 4096 is
// stored as 00 00 10 00.
void put_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The casts come before the shifts because a uint8_t would be promoted to a signed int, and a
// first byte of 0x80 or more shifted by 24 would not fit in it.
uint32_t get_be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Shared start of the builders below. len is the CDB length that later goes to the kernel, so it
// has to match the command group of the opcode.
vsk_cdb cdb_of(uint8_t opcode, uint8_t len) {
    vsk_cdb c;
    c.bytes[0] = opcode;
    c.len = len;
    return c;
}

} // namespace

// Bit 0 of byte 1 asks for a vital product data page, and byte 2 names that page. With evpd set,
// page 0x80 and alloc 252, the first five bytes are 12 01 80 00 FC.
vsk_cdb vsk_cdb_inquiry(bool evpd, uint8_t page, uint16_t alloc) {
    vsk_cdb c = cdb_of(0x12, 6);
    c.bytes[1] = evpd ? 1 : 0;
    c.bytes[2] = page;
    put_be16(&c.bytes[3], alloc);
    return c;
}

vsk_cdb vsk_cdb_read_capacity() {
    return cdb_of(0x25, 10);
}

// Puts the start block in bytes 2 to 5 and the block count in bytes 7 and 8. A read at sector 2048
// of 4096 bytes gives 00 00 08 00 for the start and 00 08 for the count. The division rounds down,
// so 1000 bytes count as one block.
vsk_cdb vsk_cdb_rw10(uint8_t opcode, uint32_t sector, uint32_t data_size) {
    vsk_cdb c = cdb_of(opcode, 10);
    put_be32(&c.bytes[2], sector);
    put_be16(&c.bytes[7], (data_size / VSK_SCSI_SECTOR) & 0xFFFF);
    return c;
}

vsk_cdb vsk_cdb_opcode16(uint8_t opcode) {
    return cdb_of(opcode, 16);
}

// alloc is the room in the caller's buffer in bytes, not a number of LUNs. It takes the four bytes
// from byte 6 on.
vsk_cdb vsk_cdb_report_luns(uint32_t alloc) {
    vsk_cdb c = cdb_of(0xA0, 12);
    put_be32(&c.bytes[6], alloc);
    return c;
}

// Builds the SG_IO request without copying any buffer. The CDB, data and sense memory stay the
// caller's and must remain valid until the ioctl has returned. timeout is in milliseconds.
void vsk_sg_fill_header(sg_io_hdr& hdr, int dir, uint8_t* cdb, uint8_t cdb_len, void* data, uint32_t data_len,
                        uint8_t* sense, uint8_t sense_len, uint32_t timeout) {
    // Zeroing first matters beyond the fields set below: an iovec_count of 0 makes dxferp a plain
    // buffer rather than a scatter list, and the result fields start out as 0.
    std::memset(&hdr, 0, sizeof hdr);
    hdr.interface_id = VSK_SG_INTERFACE_ID;
    hdr.dxfer_direction = dir;
    hdr.cmd_len = cdb_len;
    hdr.mx_sb_len = sense_len;
    hdr.dxfer_len = data_len;
    hdr.dxferp = data;
    hdr.cmdp = cdb;
    hdr.sbp = sense;
    hdr.timeout = timeout;
}

// The argument is not a number but the eight SCSI LUN bytes as they lie in memory. On a
// little-endian host the bytes 00 05 00 00 00 00 00 00 arrive as 0x0500. Copying them out keeps
// their order on any host.
uint64_t vsk_u64_scsi_lun_to_lun_id(uint64_t scsi_lun) {
    uint8_t bytes[8];
    std::memcpy(bytes, &scsi_lun, sizeof bytes);
    return vsk_scsi_lun_to_lun_id(bytes);
}

// Fills all eight bytes of scsi_lun, so the caller must supply that much room. Only the first two
// carry the number: 5 becomes 00 05 followed by six zeros.
void vsk_lun_id_to_single_level(uint64_t lun_id, uint8_t* scsi_lun) {
    std::memset(scsi_lun, 0, 8);
    put_be16(scsi_lun, static_cast<uint32_t>(lun_id & 0xFFFF));
}

// Builds a REPORT LUNS answer in memory: an 8-byte header, then eight bytes per LUN. An empty list
// is a valid answer with only the header, a length of 0 and *data_size of 8. On false neither buf
// nor *data_size has been touched.
bool vsk_build_report_luns(std::span<uint8_t> buf, const std::vector<uint64_t>& luns, uint32_t* data_size) {
    if (buf.size() < VSK_REPORT_LUNS_HDR || data_size == nullptr)
        return false;
    // Clears the reserved half of the header and any tail past the last entry, so no old buffer
    // content is passed on as part of the answer.
    std::fill(buf.begin(), buf.end(), 0);
    size_t off = VSK_REPORT_LUNS_HDR;
    for (const uint64_t lun : luns) {
        // Stops before an entry that would fit only in part. A 36-byte buffer takes entries at 8,
        // 16 and 24; the next would end at 40, so the loop leaves with off at 32.
        if (off + 8 > buf.size())
            break;
        vsk_lun_id_to_single_level(lun, &buf[off]);
        off += 8;
    }
    // The length field counts the entry bytes without the header, while *data_size includes it.
    // Three entries give a length of 24 and a *data_size of 32.
    const auto length = static_cast<uint32_t>(off - VSK_REPORT_LUNS_HDR);
    put_be32(buf.data(), length);
    *data_size = VSK_REPORT_LUNS_HDR + length;
    return true;
}

// FCP_DL is the number of data bytes the command expects to move, kept in the IU in big-endian
// order.
uint32_t vsk_fcp_dl(const vsk_fcp_cmnd& iu) {
    return get_be32(iu.fcp_dl);
}

// Bit 0 stands for data written to the device and bit 1 for data read from it, so 3 means both
// ways. The whole byte is compared, not single bits: every value other than 1, 2 and 3 gives no
// data transfer.
int vsk_fcp_data_direction(uint8_t flags) {
    switch (flags) {
    case 2:
        return SG_DXFER_FROM_DEV;
    case 3:
        return SG_DXFER_TO_FROM_DEV;
    case 1:
        return SG_DXFER_TO_DEV;
    default:
        return SG_DXFER_NONE;
    }
}

// Turns the caller's seconds into the milliseconds SG_IO expects, with 0 meaning no limit. The cap
// is applied before the multiplication, which keeps the product from being formed with an
// arbitrarily large count of seconds.
uint32_t vsk_fcp_timeout_ms(uint32_t seconds) {
    if (seconds == 0)
        return VSK_SCSI_WAIT_FOREVER;
    return std::min(seconds, VSK_FCP_MAX_TIMEOUT_S) * 1000;
}

// Builds the FCP response header that an HBA caller expects from what SG_IO reported. It writes
// only the header at the start of rsp, so sense data the kernel has already put behind it stays in
// place. A buffer too small for the header is left alone.
void vsk_fcp_fill_rsp(std::span<uint8_t> rsp, uint8_t scsi_status, uint32_t sense_len, int32_t resid) {
    if (rsp.size() < VSK_FCP_RSP_MIN)
        return;
    vsk_fcp_rsp hdr{};
    hdr.scsi_status = scsi_status;
    // A length field counts only when its valid flag is set, so the two are set together. Without
    // sense data both stay zero.
    if (sense_len > 0) {
        hdr.flags |= VSK_FCP_SNS_LEN_VALID;
        put_be32(hdr.sense_len, sense_len);
    }
    // A positive residual means fewer bytes moved than requested, a negative one that the device
    // had more. With 4096 requested and 3584 moved, resid is 512 and the field holds 00 00 02 00.
    if (resid > 0) {
        hdr.flags |= VSK_FCP_RESID_UNDER;
        put_be32(hdr.resid, static_cast<uint32_t>(resid));
    } else if (resid < 0) {
        hdr.flags |= VSK_FCP_RESID_OVER;
        // The field holds a magnitude, so the sign is removed. Widening to 64 bits first keeps the
        // negation defined even for the lowest int32_t value, whose positive counterpart does not
        // fit in 32 bits.
        put_be32(hdr.resid, static_cast<uint32_t>(-static_cast<int64_t>(resid)));
    }
    // Copied as bytes because the caller's response buffer need not be aligned for the structure.
    std::memcpy(rsp.data(), &hdr, sizeof hdr);
}

// ---- the request ------------------------------------------------------------------------------------------

namespace {

// Gives 16 hex digits without separators for the log messages. With the terminating null that is
// 17 characters, within the 20 of text. w must point to eight bytes.
std::string wwn_hex(const uint8_t* w) {
    char text[20];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x%02x%02x", w[0], w[1], w[2], w[3], w[4], w[5],
                  w[6], w[7]);
    return text;
}

// Last step shared by the helpers that send a ready CDB. cdb is taken by value, so its bytes live
// in this frame until the call returns. No time limit is set. A null file_name is passed on and
// comes back as return code 3.
uint32_t send_cdb(const char* file_name, int dir, vsk_cdb cdb, uint8_t* data_buff, uint32_t* data_size,
                  uint8_t* sense_buff, uint32_t* sense_size) {
    return vsk_send_bsg_scsi_cmd(file_name, dir, VSK_SCSI_WAIT_FOREVER, cdb.bytes, cdb.len, data_buff,
                                 data_size, sense_buff, sense_size);
}

// The node name of a LUN found by board, copied at once: the record lives only until a rescan.
std::optional<std::string> board_lun_node(const char* fn, uint32_t board, const uint8_t* wwpn, uint64_t lun) {
    // wwpn may come from a void pointer of an exported call, so its bytes are copied into a real
    // HBA_WWN for the search.
    HBA_WWN rwwpn;
    std::memcpy(rwwpn.wwn, wwpn, sizeof rwwpn.wwn);
    vsk_lun* rec = vsk_search_lun(board, &rwwpn, lun);
    if (rec == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - lun_id %ld not found on board %d wwpn x%s", fn,
                        static_cast<long>(vsk_u64_scsi_lun_to_lun_id(lun)), static_cast<int>(board),
                        wwn_hex(wwpn).c_str());
        return std::nullopt;
    }
    const char* name = vsk_lun_to_file_name(rec);
    // An empty string means that the record exists but has no usable node, while nullopt means
    // that there is no record. The caller turns the two into different return codes.
    return std::string(name != nullptr ? name : "");
}

// A built CDB to the LUN of a board's remote port: 1 when there is no such LUN, 3 when it has no node.
uint32_t send_to_board_lun(const char* fn, uint32_t board, const void* wwpn, uint64_t lun, int dir,
                           vsk_cdb cdb, uint8_t* data_buff, uint32_t* data_size, uint8_t* sense_buff,
                           uint32_t* sense_size) {
    if (wwpn == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - wwpn is NULL", fn);
        return 1;
    }
    const std::optional<std::string> node = board_lun_node(fn, board, static_cast<const uint8_t*>(wwpn), lun);
    if (!node)
        return 1;
    // An empty name is handed on as a null pointer, because that is what vsk_send_bsg_scsi_cmd
    // answers with 3. An empty path would reach open and end as 1.
    return send_cdb(node->empty() ? nullptr : node->c_str(), dir, cdb, data_buff, data_size, sense_buff,
                    sense_size);
}

// Host number and target id of the remote port rwwpn behind the local port lwwpn: 4 when either is
// missing.
uint32_t find_host_target(const char* fn, const HBA_WWN* lwwpn, const HBA_WWN* rwwpn, int* host_id,
                          int* target_id) {
    // The two lookups depend on each other: the local port name gives the host number, and the
    // target id is then searched on that host. The outputs are meant for use only after a return
    // of 0.
    if (lwwpn == nullptr || rwwpn == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - wwpn is NULL", fn);
        return 4;
    }
    *host_id = vsk_get_host_id(lwwpn->wwn);
    if (*host_id < 0) {
        libvoska_syslog(LOG_ERROR, "%s - no host on lwwpn x%s", fn, wwn_hex(lwwpn->wwn).c_str());
        return 4;
    }
    *target_id = vsk_get_target_id(*host_id, rwwpn->wwn);
    if (*target_id < 0) {
        libvoska_syslog(LOG_ERROR, "%s - no target_is on host_id %d rwwpn x%s", fn, *host_id,
                        wwn_hex(rwwpn->wwn).c_str());
        return 4;
    }
    return 0;
}

// A built CDB to a LUN named by local and remote port names and its SCSI LUN bytes.
uint32_t send_by_wwn(const char* fn, const HBA_WWN* lwwpn, const HBA_WWN* rwwpn, const uint8_t* scsi_lun,
                     vsk_cdb cdb, uint8_t* data_buff, uint32_t* data_size, uint8_t* sense_buff,
                     uint32_t* sense_size) {
    // Return code 4 means that the host or target was not found, 1 that the target is there but no
    // node name was found for the LUN. The direction is fixed to reading, so only commands that
    // return data belong here.
    int host_id = -1, target_id = -1;
    if (const uint32_t rc = find_host_target(fn, lwwpn, rwwpn, &host_id, &target_id); rc != 0)
        return rc;
    char node[256];
    if (vsk_get_lun_file_name(host_id, target_id, scsi_lun, node, sizeof node) != 0) {
        libvoska_syslog(LOG_ERROR, "%s - get lun file name failed on host_id %d target_id %d", fn, host_id,
                        target_id);
        return 1;
    }
    return send_cdb(node, SG_DXFER_FROM_DEV, cdb, data_buff, data_size, sense_buff, sense_size);
}

// Has to run before anything reads *data_size or *sense_size. Several callers need *data_size to
// build the CDB, well before the common send function makes the same check.
bool sizes_present(const char* fn, const uint32_t* data_size, const uint32_t* sense_size) {
    if (data_size != nullptr && sense_size != nullptr)
        return true;
    libvoska_syslog(LOG_ERROR, "%s - size is NULL", fn);
    return false;
}

// READ(10) or WRITE(10) of *data_size / 512 blocks at sector to a board's LUN.
uint32_t send_rw10(const char* fn, uint8_t opcode, int dir, uint32_t board, const void* wwpn, uint64_t lun,
                   uint32_t sector, uint8_t* data_buff, uint32_t* data_size, uint8_t* sense_buff,
                   uint32_t* sense_size) {
    // The check cannot be left to the send function: *data_size is read for the block count while
    // the arguments of the call below are evaluated.
    if (!sizes_present(fn, data_size, sense_size))
        return 1;
    return send_to_board_lun(fn, board, wwpn, lun, dir, vsk_cdb_rw10(opcode, sector, *data_size), data_buff,
                             data_size, sense_buff, sense_size);
}

// The INQUIRY CDB for an allocation length of *data_size, which must fit its 16 bits.
bool inquiry_cdb(const char* fn, int evpd, uint32_t page, const uint32_t* data_size,
                 const uint32_t* sense_size, vsk_cdb& cdb) {
    if (!sizes_present(fn, data_size, sense_size))
        return false;
    // Tested before the cast to 16 bits below, which would otherwise change the request silently:
    // 65572 would turn into an allocation length of 36.
    if (*data_size > VSK_INQ_MAX_ALLOC) {
        libvoska_syslog(LOG_ERROR, "%s - data_size %d greater than %d", fn, static_cast<int>(*data_size),
                        static_cast<int>(VSK_INQ_MAX_ALLOC));
        return false;
    }
    // Only the low byte of page goes into the CDB. Any non-zero evpd counts as set, so callers
    // need not pass exactly 1.
    cdb = vsk_cdb_inquiry(evpd != 0, static_cast<uint8_t>(page), static_cast<uint16_t>(*data_size));
    return true;
}

// The built REPORT LUNS answers need room for their 8-byte header.
bool report_room(const char* fn, const uint8_t* data_buff, const uint32_t* data_size) {
    // data_size itself is not tested for null here, so callers run sizes_present first.
    if (data_buff != nullptr && *data_size >= VSK_REPORT_LUNS_HDR)
        return true;
    libvoska_syslog(LOG_ERROR, "%s - data_size %d less than %d", fn, static_cast<int>(*data_size),
                    static_cast<int>(VSK_REPORT_LUNS_HDR));
    return false;
}

} // namespace

// Common end point of the commands that take a CDB. *data_size and *sense_size hold the buffer
// room on entry and the bytes delivered on success; on failure they keep their values. 3 means no
// node name and 1 any other failure. 0 says that the ioctl was carried out, not that the device
// accepted the command: a check condition shows through a non-zero *sense_size.
extern "C" VSK_EXPORT uint32_t vsk_send_bsg_scsi_cmd(const char* file_name, int data_dir, uint32_t timeout,
                                                     uint8_t* cmd_blk, uint64_t cmd_size, uint8_t* data_buff,
                                                     uint32_t* data_size, uint8_t* sense_buff,
                                                     uint32_t* sense_size) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (file_name == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - file name is NULL", __func__);
        return 3;
    }
    // Checked at full 64-bit width, since the length is narrowed to one byte for the request
    // header.
    if (cmd_size > VSK_SCSI_MAX_CDB) {
        libvoska_syslog(LOG_ERROR, "%s - command size %d > 16", __func__, static_cast<int>(cmd_size));
        return 1;
    }
    if (cmd_blk == nullptr || !sizes_present(__func__, data_size, sense_size))
        return 1;
    sg_io_hdr hdr;
    // The sense room is limited before the cast because the header keeps it in one byte: an
    // unlimited 256 would become 0 and no sense data would be returned.
    vsk_sg_fill_header(hdr, data_dir, cmd_blk, static_cast<uint8_t>(cmd_size), data_buff, *data_size,
                       sense_buff, static_cast<uint8_t>(std::min(*sense_size, VSK_SCSI_MAX_SENSE)), timeout);
    libvoska_syslog(LOG_DEVICE_NAME, "%s() - %s", __func__, file_name);
    // O_NONBLOCK lets a tape or removable device be opened without waiting for a medium, and
    // O_CLOEXEC keeps the descriptor out of programs the process starts meanwhile.
    const int fd = ::open(file_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const UniqueFd fd_closer(fd);  // closed on every way out, a cancellation included
    if (fd < 0) {
        libvoska_syslog(LOG_ERROR, "%s - open failed for %s", __func__, file_name);
        return 1;
    }
    const int rc = vsk_sg_io(fd, &hdr);
    if (rc < 0) {
        libvoska_syslog(LOG_ERROR, "%s - ioctl failed driver_status x%08x", __func__, hdr.driver_status);
        return 1;
    }
    *sense_size = hdr.sb_len_wr;
    // The residual never exceeds what was asked; a negative one (over-run) moved the whole buffer.
    *data_size -= static_cast<uint32_t>(std::clamp<int64_t>(hdr.resid, 0, *data_size));
    libvoska_syslog(LOG_BSG, "%s - ioctl ok, sense_size %d data_size %d", __func__,
                    static_cast<int>(*sense_size), static_cast<int>(*data_size));
    return 0;
} catch (...) {
    // The try block spans the whole function, so anything thrown in the body arrives here instead
    // of running straight into a C caller. The argument is the failure code of this entry point.
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t vsk_send_scsi_cmd(const char* file_name, int data_dir, uint32_t timeout,
                                                 uint8_t* cmd_blk, uint64_t cmd_size, uint8_t* data_buff,
                                                 uint32_t* data_size, uint8_t* sense_buff,
                                                 uint32_t* sense_size) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return vsk_send_bsg_scsi_cmd(file_name, data_dir, timeout, cmd_blk, cmd_size, data_buff, data_size,
                                 sense_buff, sense_size);
} catch (...) {
    return vsk_entry_failure(1);
}

// Works on a node name the caller already has, so no board or port lookup takes place. The name is
// tested before the CDB is built, which gives a null name code 3 even when the sizes are wrong
// too.
extern "C" VSK_EXPORT uint32_t vsk_send_scsi_inq(const char* file_name, int evpd, uint32_t page,
                                                 uint8_t* data_buff, uint32_t* data_size, uint8_t* sense_buff,
                                                 uint32_t* sense_size) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (file_name == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - file name is NULL", __func__);
        return 3;
    }
    vsk_cdb cdb;
    if (!inquiry_cdb(__func__, evpd, page, data_size, sense_size, cdb))
        return 1;
    return send_cdb(file_name, SG_DXFER_FROM_DEV, cdb, data_buff, data_size, sense_buff, sense_size);
} catch (...) {
    return vsk_entry_failure(1);
}

// Prefers the sg node and falls back to the block node; a LUN with neither gives null. The pointer
// refers to the string inside the record, so it is valid only as long as the record is. Callers
// here copy it before use.
extern "C" VSK_EXPORT const char* vsk_lun_to_file_name(vsk_lun* lun) try {
    if (lun == nullptr)
        return nullptr;
    if (lun->generic_scsi_dev)
        return lun->generic_scsi_dev->c_str();
    return lun->block_dev ? lun->block_dev->c_str() : nullptr;
} catch (...) {
    return vsk_entry_failure(nullptr);
}

// Walks from board to host, to remote port, to LUN record. lun carries the eight SCSI LUN bytes
// and is converted to the id the records are searched by. Null means that any one of the steps
// failed.
extern "C" VSK_EXPORT vsk_lun* vsk_search_lun(uint32_t board, HBA_WWN* rwwpn, uint64_t lun) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (rwwpn == nullptr)
        return nullptr;
    const uint64_t lun_id = vsk_u64_scsi_lun_to_lun_id(lun);
    // The port and LUN lists hang off the host, so both searches run while it is held. Each path
    // after a successful hold must release it once.
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no host on board %d", __func__, static_cast<int>(board));
        return nullptr;
    }
    vsk_port* port = vsk_port_find_by_wwpn(host->port_list.get(), rwwpn->wwn);
    if (port == nullptr) {
        vsk_host_unlock(host);
        libvoska_syslog(LOG_ERROR, "%s - no port on board %d rwwpn x%s", __func__, static_cast<int>(board),
                        wwn_hex(rwwpn->wwn).c_str());
        return nullptr;
    }
    vsk_lun* found = vsk_lun_find_by_id(port->lun_list.get(), lun_id);
    // The host is released before the record is returned, so the hold does not protect the
    // caller's use of it. Callers should take what they need from the record at once.
    vsk_host_unlock(host);
    if (found == nullptr)
        libvoska_syslog(LOG_ERROR, "%s - no lun on board %d rwwpn x%s", __func__, static_cast<int>(board),
                        wwn_hex(rwwpn->wwn).c_str());
    return found;
} catch (...) {
    return vsk_entry_failure(nullptr);
}

extern "C" VSK_EXPORT uint32_t SendScsiInquiry(uint32_t board, HBA_WWN* wwpn, uint64_t lun, uint8_t evpd,
                                               uint32_t pagecode, uint8_t* data_buff, uint32_t* data_size,
                                               uint8_t* sense_buff, uint32_t* sense_size) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    vsk_cdb cdb;
    // Building the CDB first rejects missing or oversized lengths before any host is held or LUN
    // searched.
    if (!inquiry_cdb(__func__, evpd, pagecode, data_size, sense_size, cdb))
        return 1;
    return send_to_board_lun(__func__, board, wwpn, lun, SG_DXFER_FROM_DEV, cdb, data_buff, data_size,
                             sense_buff, sense_size);
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t SendReadCapacity(uint32_t board, HBA_WWN* wwpn, uint64_t lun,
                                                uint8_t* data_buff, uint32_t* data_size, uint8_t* sense_buff,
                                                uint32_t* sense_size) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // READ CAPACITY(10) has no allocation length, so no size is needed to build it. Null size
    // pointers are caught later, in vsk_send_bsg_scsi_cmd, after the LUN has been found.
    return send_to_board_lun(__func__, board, wwpn, lun, SG_DXFER_FROM_DEV, vsk_cdb_read_capacity(),
                             data_buff, data_size, sense_buff, sense_size);
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t SendScsiRead(uint32_t board, void* wwpn, uint64_t lun, uint32_t sector,
                                            uint8_t* data_buff, uint32_t* data_size, uint8_t* sense_buff,
                                            uint32_t* sense_size) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // 0x28 is READ(10). sector counts blocks, not bytes, and data_buff must have room for
    // *data_size bytes.
    return send_rw10(__func__, 0x28, SG_DXFER_FROM_DEV, board, wwpn, lun, sector, data_buff, data_size,
                     sense_buff, sense_size);
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t SendScsiWrite(uint32_t board, void* wwpn, uint64_t lun, uint32_t sector,
                                             uint8_t* data_buff, uint32_t* data_size, uint8_t* sense_buff,
                                             uint32_t* sense_size) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // 0x2A is WRITE(10), with the same layout as the read; only the opcode and the transfer
    // direction differ. On success *data_size tells how many bytes went to the device.
    return send_rw10(__func__, 0x2A, SG_DXFER_TO_DEV, board, wwpn, lun, sector, data_buff, data_size,
                     sense_buff, sense_size);
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t SendScsiCDB(uint32_t board, HBA_WWN* wwpn, uint64_t lun, uint32_t opcode,
                                           uint8_t* data_buff, uint32_t* data_size, uint8_t* sense_buff,
                                           uint32_t* sense_size) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // The caller chooses only the opcode, of which the low byte is used. The CDB is 16 bytes long
    // whatever the opcode, and data can only come from the device.
    return send_to_board_lun(__func__, board, wwpn, lun, SG_DXFER_FROM_DEV,
                             vsk_cdb_opcode16(static_cast<uint8_t>(opcode)), data_buff, data_size, sense_buff,
                             sense_size);
} catch (...) {
    return vsk_entry_failure(1);
}

// Asks the device itself through LUN 0 when that LUN has a record, and otherwise builds the answer
// from the records known for the port. Both ways fill data_buff in the same REPORT LUNS layout.
extern "C" VSK_EXPORT uint32_t SendReportLUNs(uint32_t board, HBA_WWN* wwpn, uint8_t* data_buff,
                                              uint32_t* data_size, uint8_t* sense_buff,
                                              uint32_t* sense_size) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (wwpn == nullptr || !sizes_present(__func__, data_size, sense_size))
        return 1;
    // LUN 0 is eight zero bytes, so the value 0 is right in any byte order. A miss is logged as an
    // error by the search but is no failure here; it leads to the built answer.
    if (vsk_lun* lun0 = vsk_search_lun(board, wwpn, 0); lun0 != nullptr) {
        const char* name = vsk_lun_to_file_name(lun0);
        const std::string node = name != nullptr ? name : "";
        // A LUN 0 record without a node ends here with code 3. The built answer is used only when
        // there is no record at all.
        return send_cdb(node.empty() ? nullptr : node.c_str(), SG_DXFER_FROM_DEV,
                        vsk_cdb_report_luns(*data_size), data_buff, data_size, sense_buff, sense_size);
    }
    // No LUN 0 to ask: answer from the LUN records of the port.
    if (!report_room(__func__, data_buff, data_size))
        return 1;
    // The search above has already released the host, so it is held anew and both lookups are
    // checked again: the lists may have changed in between.
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no host on board %d", __func__, static_cast<int>(board));
        return 1;
    }
    const vsk_port* port = vsk_port_find_by_wwpn(host->port_list.get(), wwpn->wwn);
    if (port == nullptr) {
        vsk_host_unlock(host);
        libvoska_syslog(LOG_ERROR, "%s - no port on board %d wwpn x%s", __func__, static_cast<int>(board),
                        wwn_hex(wwpn->wwn).c_str());
        return 1;
    }
    std::vector<uint64_t> luns;
    // The ids are collected while the host is still held, as a rescan could free the records
    // during the walk.
    for (const vsk_lun* l = port->lun_list.get(); l != nullptr; l = l->next.get())
        luns.push_back(l->id);
    // *data_size serves as the buffer size and then as the output. The span takes its value before
    // the call, so the later write does not affect the bounds.
    vsk_build_report_luns(std::span<uint8_t>(data_buff, *data_size), luns, data_size);
    *sense_size = 0;
    vsk_host_unlock(host);
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// Here the host follows from the local port name and not from a board number, so the first
// argument has no effect. If LUN 0 has no node, the LUNs are taken from the SCSI devices the
// kernel lists in sysfs.
extern "C" VSK_EXPORT uint32_t VSK_SendReportLUNsByWWN(uint32_t, HBA_WWN* lwwpn, HBA_WWN* rwwpn,
                                                       uint8_t* data_buff, uint32_t* data_size,
                                                       uint8_t* sense_buff, uint32_t* sense_size) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (!sizes_present(__func__, data_size, sense_size))
        return 1;
    int host_id = -1, target_id = -1;
    if (const uint32_t rc = find_host_target(__func__, lwwpn, rwwpn, &host_id, &target_id); rc != 0)
        return rc;
    const uint8_t lun0[8] = {};
    char node[256];
    // Failing to find this node is an expected case, logged under LOG_SCSI rather than as an
    // error, and leads on to the built answer.
    if (vsk_get_lun_file_name(host_id, target_id, lun0, node, sizeof node) == 0)
        return send_cdb(node, SG_DXFER_FROM_DEV, vsk_cdb_report_luns(*data_size), data_buff, data_size,
                        sense_buff, sense_size);

    libvoska_syslog(
        LOG_SCSI,
        "%s - get lun file name failed on host_id %d target_id %d constructing our own report luns reponse",
        __func__, host_id, target_id);
    if (!report_room(__func__, data_buff, data_size))
        return 1;
    char prefix[48];
    // Entries in sysfs are named host:channel:target:lun. The colon at the end is needed: for host
    // 3 and target 1 the prefix 3:0:1: leaves out the names of target 10.
    std::snprintf(prefix, sizeof prefix, "%d:0:%d:", host_id, target_id);
    std::vector<uint64_t> luns;
    for (const std::string& name : vsk_list_dir("/sys/class/scsi_device", prefix)) {
        unsigned long long lun = 0;
        // The starred conversions are skipped and not counted, so a result of 1 means that the LUN
        // itself was read. 3:0:1:7 yields 7.
        if (std::sscanf(name.c_str(), "%*d:0:%*d:%llu", &lun) == 1)
            luns.push_back(lun);
    }
    vsk_build_report_luns(std::span<uint8_t>(data_buff, *data_size), luns, data_size);
    *sense_size = 0;
    // A target without listed devices also returns 0; the answer then has a length of 0 and
    // *data_size is 8.
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// Unlike the other entry points, this one takes lun as a plain number and not as SCSI LUN bytes.
extern "C" VSK_EXPORT uint32_t VSK_SendReadCapacityByWWN(uint32_t, HBA_WWN* lwwpn, HBA_WWN* rwwpn,
                                                         uint32_t lun, uint8_t* data_buff,
                                                         uint32_t* data_size, uint8_t* sense_buff,
                                                         uint32_t* sense_size) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    uint8_t scsi_lun[8];
    // The number must be turned into SCSI LUN bytes before the node lookup, and only its low 16
    // bits take part.
    vsk_lun_id_to_single_level(lun & 0xFFFF, scsi_lun);
    return send_by_wwn(__func__, lwwpn, rwwpn, scsi_lun, vsk_cdb_read_capacity(), data_buff, data_size,
                       sense_buff, sense_size);
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t VSK_SendScsiInquiryByWWN(uint32_t, HBA_WWN* lwwpn, HBA_WWN* rwwpn,
                                                        uint64_t lun, uint8_t evpd, uint32_t pagecode,
                                                        uint8_t* data_buff, uint32_t* data_size,
                                                        uint8_t* sense_buff, uint32_t* sense_size) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    vsk_cdb cdb;
    if (!inquiry_cdb(__func__, evpd, pagecode, data_size, sense_size, cdb))
        return 1;
    uint8_t scsi_lun[8];
    // lun already holds the SCSI LUN bytes in memory order, so they are copied unchanged. Treating
    // the value as a number would swap them on a little-endian host.
    std::memcpy(scsi_lun, &lun, sizeof scsi_lun);
    return send_by_wwn(__func__, lwwpn, rwwpn, scsi_lun, cdb, data_buff, data_size, sense_buff, sense_size);
} catch (...) {
    return vsk_entry_failure(1);
}

// Takes a complete FCP_CMND IU, runs its CDB through SG_IO and rebuilds an FCP response from the
// result. 0 means that the ioctl was carried out, with the SCSI status in the response; 1 a bad
// argument, an unknown LUN or a failed open; 2 a failed ioctl; 3 a LUN without any node.
extern "C" VSK_EXPORT uint32_t SendBSGFcpCmdEx(uint32_t board, HBA_WWN* wwpn, void* cmd_buff,
                                               uint32_t cmd_size, void* data_buff, uint32_t* data_size,
                                               void* fcp_rsp_buffer, uint32_t* fcp_rsp_size,
                                               uint32_t timeout) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // The length must match exactly because a whole IU is copied out of cmd_buff further down; a
    // shorter buffer would be read past its end.
    if (cmd_size != VSK_FCP_CMND_LEN) {
        libvoska_syslog(LOG_ERROR, "%s - cmd_buff size %d must be %d", __func__, static_cast<int>(cmd_size),
                        static_cast<int>(VSK_FCP_CMND_LEN));
        return 1;
    }
    if (wwpn == nullptr || cmd_buff == nullptr || data_size == nullptr || fcp_rsp_buffer == nullptr ||
        fcp_rsp_size == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - missing argument", __func__);
        return 1;
    }
    // The upper limit matters for the request header too, where the sense room, this size less the
    // response header, has to fit in one byte.
    if (*fcp_rsp_size > VSK_FCP_RSP_MAX) {
        libvoska_syslog(LOG_ERROR, "%s - fcp_rsp_buffer size %d less than %d", __func__,
                        static_cast<int>(VSK_FCP_RSP_MAX), static_cast<int>(*fcp_rsp_size));
        return 1;
    }
    // The response header alone takes 32 bytes; the sense data goes after it.
    if (*fcp_rsp_size < VSK_FCP_RSP_MIN) {
        libvoska_syslog(LOG_ERROR, "%s - fcp_rsp_buffer size %d less than %d", __func__,
                        static_cast<int>(*fcp_rsp_size), static_cast<int>(VSK_FCP_RSP_MIN));
        return 1;
    }
    vsk_fcp_cmnd iu;
    // The copy frees cmd_buff from any alignment need and gives the CDB a place in this frame,
    // which the request header points to during the ioctl.
    std::memcpy(&iu, cmd_buff, sizeof iu);
    // The device moves up to FCP_DL bytes into the caller's buffer: it must have the room.
    const uint32_t fcp_dl = vsk_fcp_dl(iu);
    if (fcp_dl > *data_size) {
        libvoska_syslog(LOG_ERROR, "%s - fcp_dl %u greater than data_size %u", __func__, fcp_dl, *data_size);
        return 1;
    }
    if (fcp_dl > 0 && data_buff == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - fcp_dl %u with no data buffer", __func__, fcp_dl);
        return 1;
    }
    const std::span<uint8_t> rsp(static_cast<uint8_t*>(fcp_rsp_buffer), *fcp_rsp_size);
    // Clears the response only after its size has been checked. If a later step fails, the caller
    // finds zeros there and not the remains of an earlier command.
    std::fill(rsp.begin(), rsp.end(), 0);

    const int dir = vsk_fcp_data_direction(iu.flags);
    switch (dir) {
    case SG_DXFER_FROM_DEV:
        libvoska_syslog(LOG_BSG, "%s - SG_DXFER_FROM_DEV", __func__);
        break;
    case SG_DXFER_TO_FROM_DEV:
        libvoska_syslog(LOG_BSG, "%s - SG_DXFER_TO_FROM_DEV", __func__);
        break;
    case SG_DXFER_TO_DEV:
        libvoska_syslog(LOG_BSG, "%s - SG_DXFER_TO_DEV", __func__);
        break;
    default:
        libvoska_syslog(LOG_BSG, "%s - default SG_DXFER_NONE", __func__);
        break;
    }
    uint64_t fcp_lun;
    // Keeps the byte order of the IU, which is the form vsk_search_lun expects. The log line below
    // therefore shows the raw value and not the LUN number.
    std::memcpy(&fcp_lun, iu.fcp_lun, sizeof fcp_lun);
    libvoska_syslog(LOG_BSG, "%s - fcplun %ld ", __func__, static_cast<long>(fcp_lun));

    vsk_lun* rec = vsk_search_lun(board, wwpn, fcp_lun);
    if (rec == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - board %d failed to find wwpn x%s lun_id %ld", __func__,
                        static_cast<int>(board), wwn_hex(wwpn->wwn).c_str(),
                        static_cast<long>(vsk_u64_scsi_lun_to_lun_id(fcp_lun)));
        return 1;
    }
    // Chooses the node here rather than through vsk_lun_to_file_name because tape nodes count as
    // well. The order is sg, block, tape.
    const std::optional<std::string>& dev =
        rec->generic_scsi_dev ? rec->generic_scsi_dev : (rec->block_dev ? rec->block_dev : rec->tape_dev);
    if (!dev)
        return 3;
    // Copied before the open for the same reason as in board_lun_node: the reference points into a
    // record that a rescan may remove.
    const std::string node = *dev;

    sg_io_hdr hdr;
    // The kernel writes sense data straight to its final place behind the response header: a
    // 128-byte buffer leaves 96 bytes from offset 32. The transfer length is FCP_DL and not
    // *data_size, so a larger caller buffer does not enlarge the transfer. The whole cdb field is
    // sent, whatever the opcode.
    vsk_sg_fill_header(hdr, dir, iu.cdb, sizeof iu.cdb, data_buff, fcp_dl, rsp.data() + VSK_FCP_RSP_MIN,
                       static_cast<uint8_t>(*fcp_rsp_size - VSK_FCP_RSP_MIN), vsk_fcp_timeout_ms(timeout));
    libvoska_syslog(LOG_DEVICE_NAME, "%s() - %s", __func__, node.c_str());
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const UniqueFd fd_closer(fd);  // closed on every way out, a cancellation included
    if (fd < 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d failed to open %s", __func__, static_cast<int>(board),
                        node.c_str());
        return 1;
    }
    // A negative result leaves *data_size as it was and the response still zeroed, since both are
    // filled in only below.
    const int rc = vsk_sg_io(fd, &hdr);
    if (rc < 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d ioctl failed driver_status x%08x", __func__,
                        static_cast<int>(board), hdr.driver_status);
        return 2;
    }
    // What came back is FCP_DL less the residual; an over-run filled the whole transfer.
    *data_size = fcp_dl - static_cast<uint32_t>(std::clamp<int64_t>(hdr.resid, 0, fcp_dl));
    // Must follow the ioctl, which supplies status, sense length and residual. With an FCP_DL of
    // 4096 and a residual of 96, *data_size is 4000 and the response reports an under-run of 96.
    // *fcp_rsp_size keeps the caller's value; the length of the sense data is in the header.
    vsk_fcp_fill_rsp(rsp, hdr.status, hdr.sb_len_wr, hdr.resid);
    libvoska_syslog(LOG_BSG, "%s - ioctl data_size %d fcp_rsp_size %d", __func__,
                    static_cast<int>(*data_size), static_cast<int>(*fcp_rsp_size));
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// Forwards unchanged, so limits, return codes and the timeout in seconds are those of
// SendBSGFcpCmdEx.
extern "C" VSK_EXPORT uint32_t SendFcpCmdEx(uint32_t board, HBA_WWN* wwpn, void* cmd_buff, uint32_t cmd_size,
                                            void* data_buff, uint32_t* data_size, void* fcp_rsp_buffer,
                                            uint32_t* fcp_rsp_size, uint32_t timeout) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return SendBSGFcpCmdEx(board, wwpn, cmd_buff, cmd_size, data_buff, data_size, fcp_rsp_buffer,
                           fcp_rsp_size, timeout);
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t SendFcpCmd(uint32_t board, HBA_WWN* wwpn, void* cmd_buff, uint32_t cmd_size,
                                          void* data_buff, uint32_t* data_size, void* fcp_rsp_buffer,
                                          uint32_t* fcp_rsp_size) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // The 0 passes through to vsk_fcp_timeout_ms and becomes an unlimited wait, so this call can
    // block until the device or the kernel ends the command.
    return SendFcpCmdEx(board, wwpn, cmd_buff, cmd_size, data_buff, data_size, fcp_rsp_buffer, fcp_rsp_size,
                        0);
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t VSK_SendFcpCmd(uint32_t board, HBA_WWN* wwpn, void* cmd_buff,
                                              uint32_t cmd_size, void* data_buff, uint32_t* data_size,
                                              void* fcp_rsp_buffer, uint32_t* fcp_rsp_size) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // Reaches the same code through SendFcpCmd and therefore also waits without a limit.
    return SendFcpCmd(board, wwpn, cmd_buff, cmd_size, data_buff, data_size, fcp_rsp_buffer, fcp_rsp_size);
} catch (...) {
    return vsk_entry_failure(1);
}
