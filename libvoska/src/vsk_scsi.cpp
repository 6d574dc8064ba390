// SCSI commands to the LUNs behind a board's remote ports: one SG_IO (version-3 header) on the
// LUN's SCSI generic or block node, and the INQUIRY built on it.
#include "vsk_api.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kLongestWait = 0xFFFFFFFFu;
constexpr uint32_t kMaxInquiryLength = 65535;

}  // namespace

uint32_t vsk_send_bsg_scsi_cmd(const char* file_name, int data_dir, uint32_t timeout, uint8_t* cmd_blk,
                               uint64_t cmd_size, uint8_t* data_buff, uint32_t* data_size, uint8_t* sense_buff,
                               uint32_t* sense_size) {
    static const char* const fn = "vsk_send_bsg_scsi_cmd";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    if (file_name == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - file name is NULL", fn);
        return 3;
    }
    if (cmd_size > 16) {
        libvoska_syslog(LOG_ERROR, "%s - command size %d > 16", fn, static_cast<int>(cmd_size));
        return 1;
    }
    if (cmd_blk == nullptr || data_size == nullptr || sense_size == nullptr)
        return 1;
    sg_io_hdr_t hdr{};
    hdr.interface_id = 'S';
    hdr.dxfer_direction = data_dir;
    hdr.cmd_len = static_cast<unsigned char>(cmd_size);
    hdr.mx_sb_len = static_cast<unsigned char>(std::min<uint32_t>(*sense_size, 255));
    hdr.dxfer_len = *data_size;
    hdr.dxferp = data_buff;
    hdr.cmdp = cmd_blk;
    hdr.sbp = sense_buff;
    hdr.timeout = timeout;
    libvoska_syslog(LOG_DEVICE_NAME, "%s() - %s", fn, file_name);
    const int fd = ::open(file_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        libvoska_syslog(LOG_ERROR, "%s - open failed for %s", fn, file_name);
        return 1;
    }
    int rc;
    do {
        rc = ::ioctl(fd, SG_IO, &hdr);
    } while (rc < 0 && errno == EINTR);
    ::close(fd);
    if (rc < 0) {
        libvoska_syslog(LOG_ERROR, "%s - ioctl failed driver_status x%08x", fn, static_cast<unsigned>(hdr.driver_status));
        return 1;
    }
    *sense_size = hdr.sb_len_wr;
    const int moved = static_cast<int>(*data_size) - hdr.resid;
    *data_size = moved > 0 ? static_cast<uint32_t>(moved) : 0;
    libvoska_syslog(LOG_BSG, "%s - ioctl ok, sense_size %d data_size %d", fn, static_cast<int>(*sense_size),
                    static_cast<int>(*data_size));
    return 0;
}

uint32_t vsk_send_scsi_inq(const char* file_name, int evpd, uint32_t page, uint8_t* data_buff, uint32_t* data_size,
                           uint8_t* sense_buff, uint32_t* sense_size) {
    static const char* const fn = "vsk_send_scsi_inq";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    if (data_size == nullptr)
        return 1;
    if (*data_size > kMaxInquiryLength) {
        libvoska_syslog(LOG_ERROR, "%s - data_size %d greater than %d", fn, static_cast<int>(*data_size),
                        static_cast<int>(kMaxInquiryLength));
        return 1;
    }
    uint8_t cdb[6] = {0x12, static_cast<uint8_t>(evpd != 0 ? 1 : 0), static_cast<uint8_t>(page),
                      static_cast<uint8_t>(*data_size >> 8), static_cast<uint8_t>(*data_size), 0};
    return vsk_send_bsg_scsi_cmd(file_name, SG_DXFER_FROM_DEV, kLongestWait, cdb, sizeof cdb, data_buff, data_size,
                                 sense_buff, sense_size);
}

vsk_lun* vsk_search_lun(uint32_t board, HBA_WWN* rwwpn, uint64_t lun) {
    static const char* const fn = "vsk_search_lun";
    if (rwwpn == nullptr)
        return nullptr;
    uint8_t scsi_lun[8];
    std::memcpy(scsi_lun, &lun, sizeof scsi_lun);
    const uint64_t lun_id = vsk_scsi_lun_to_lun_id(scsi_lun);
    vsk_host* host = vsk_host_find_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no host on board %d", fn, static_cast<int>(board));
        return nullptr;
    }
    const uint8_t* w = rwwpn->wwn;
    vsk_port* port = vsk_port_find_by_wwpn(host->port_list.get(), w);
    if (port == nullptr) {
        vsk_host_unlock(host);
        libvoska_syslog(LOG_ERROR, "%s - no port on board %d rwwpn x%02x%02x%02x%02x%02x%02x%02x%02x", fn,
                        static_cast<int>(board), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
        return nullptr;
    }
    vsk_lun* found = vsk_lun_find_by_id(port->lun_list.get(), lun_id);
    vsk_host_unlock(host);
    if (found == nullptr)
        libvoska_syslog(LOG_ERROR, "%s - no lun on board %d rwwpn x%02x%02x%02x%02x%02x%02x%02x%02x", fn,
                        static_cast<int>(board), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    return found;
}

const char* vsk_lun_to_file_name(vsk_lun* lun) {
    if (lun == nullptr)
        return nullptr;
    if (lun->generic_scsi_dev)
        return lun->generic_scsi_dev->c_str();
    return lun->block_dev ? lun->block_dev->c_str() : nullptr;
}

extern "C" VSK_EXPORT uint32_t SendScsiInquiry(uint32_t board, HBA_WWN* wwpn, uint64_t lun, uint8_t evpd,
                                               uint32_t pagecode, uint8_t* data_buff, uint32_t* data_size,
                                               uint8_t* sense_buff, uint32_t* sense_size) try {
    static const char* const fn = "SendScsiInquiry";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    vsk_lun* found = vsk_search_lun(board, wwpn, lun);
    if (found == nullptr) {
        const uint8_t zero[8] = {};
        const uint8_t* w = wwpn != nullptr ? wwpn->wwn : zero;
        libvoska_syslog(LOG_ERROR, "%s - lun_id %ld not found on board %d wwpn x%02x%02x%02x%02x%02x%02x%02x%02x", fn,
                        static_cast<long>(lun), static_cast<int>(board), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
        return 1;
    }
    // The name is taken from the record at once: a rescan may replace the record.
    const char* node = vsk_lun_to_file_name(found);
    const std::string name = node != nullptr ? node : "";
    return vsk_send_scsi_inq(node != nullptr ? name.c_str() : nullptr, evpd, pagecode, data_buff, data_size,
                             sense_buff, sense_size);
} catch (...) {
    return 1;
}
