// SG_IO on the LUNs' device nodes (SCSI generic, block and tape): the commands of the SCSI layer,
// decoded from the version-3 request header at its documented offsets.
#include "adapter_state.h"
#include "context.h"
#include "driver.h"
#include "wire.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace simdrv {

using namespace sim::wire;

namespace {

constexpr uint8_t kCheckCondition = 0x02;
constexpr uint8_t kIllegalRequest = 0x05;

struct Found {
    const sim::RemotePort* rport = nullptr;
    const sim::Lun* lun = nullptr;
};

Found findLun(const sim::Server& srv, const std::string& node) {
    for (const auto& r : srv.rports)
        for (const auto& l : r.luns)
            if (l.sg == node || l.block == node || l.tape == node) return {&r, &l};
    return {};
}

std::vector<uint8_t> standardInquiry(const sim::Lun& l) {
    std::vector<uint8_t> d(36, 0);
    d[0] = l.tape.empty() ? 0x00 : 0x01;  // disk or tape
    d[2] = 0x05;                          // SPC-3
    d[3] = 0x02;                          // response format
    d[4] = 31;                            // additional length
    memcpy(&d[8], "ZQSTOR  ", 8);
    memcpy(&d[16], "VDISK           ", 16);
    memcpy(&d[32], "0001", 4);
    return d;
}

// Page 0x83 of a LUN: its own from the description, else one NAA designator of the logical unit,
// the remote port's name with the LUN number in its low bits.
std::vector<uint8_t> deviceIdentification(const sim::RemotePort& r, const sim::Lun& l) {
    if (!l.vpd83.empty()) return l.vpd83;
    std::vector<uint8_t> d = {static_cast<uint8_t>(l.tape.empty() ? 0x00 : 0x01), 0x83, 0x00, 0x0C, 0x01, 0x03, 0x00, 0x08};
    const uint64_t naa = (0x5ull << 60) | (r.wwpn & 0x0FFFFFFFFFFF0000ull) | (l.id & 0xFFFF);
    for (int shift = 56; shift >= 0; shift -= 8) d.push_back(static_cast<uint8_t>(naa >> shift));
    return d;
}

std::string hexText(const uint8_t* p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

}  // namespace

int scsiIo(const std::string& node, void* arg) {
    const Context& c = ctx();
    const Found f = findLun(c.server, node);
    if (!f.lun) {
        errno = ENOTTY;
        return -1;
    }
    SgIoV3 h;
    memcpy(&h, arg, sizeof h);
    if (h.interface_id != 'S' || h.cmd_len == 0 || h.cmd_len > 16 || !h.cmdp) {
        errno = EINVAL;
        return -1;
    }
    uint8_t cdb[16] = {};
    memcpy(cdb, reinterpret_cast<const void*>(static_cast<uintptr_t>(h.cmdp)), h.cmd_len);
    std::string line = who() + " node=" + node + " req=scsi host=" + std::to_string(f.rport->host) +
                       " target=" + std::to_string(f.rport->target) + " lun=" + std::to_string(f.lun->id) +
                       " cdb=" + hexText(cdb, h.cmd_len);

    std::vector<uint8_t> data;
    uint8_t sense[18] = {};
    bool check = false;
    if (cdb[0] == 0x12) {  // INQUIRY
        const bool evpd = cdb[1] & 1;
        const uint32_t alloc = static_cast<uint32_t>(cdb[3]) << 8 | cdb[4];
        if (!evpd && cdb[2] == 0) data = standardInquiry(*f.lun);
        else if (evpd && cdb[2] == 0x00) data = {0x00, 0x00, 0x00, 0x02, 0x00, 0x83};
        else if (evpd && cdb[2] == 0x83) data = deviceIdentification(*f.rport, *f.lun);
        else check = true;
        if (data.size() > alloc) data.resize(alloc);
    } else {
        check = true;  // only INQUIRY is answered
    }
    h.status = 0;
    h.masked_status = 0;
    h.sb_len_wr = 0;
    h.driver_status = 0;
    h.host_status = 0;
    uint32_t moved = 0;
    if (check) {
        // Fixed-format sense: ILLEGAL REQUEST, INVALID FIELD IN CDB.
        sense[0] = 0x70;
        sense[2] = kIllegalRequest;
        sense[7] = 10;
        sense[12] = 0x24;
        h.status = kCheckCondition;
        h.masked_status = kCheckCondition >> 1;
        h.driver_status = 0x08;  // sense data is valid
        h.sb_len_wr = static_cast<uint8_t>(std::min<size_t>(h.mx_sb_len, sizeof sense));
        if (h.sbp && h.sb_len_wr) memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(h.sbp)), sense, h.sb_len_wr);
    } else if (h.dxfer_direction == kSgDxferFromDev && h.dxferp) {
        moved = std::min<uint32_t>(h.dxfer_len, static_cast<uint32_t>(data.size()));
        memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(h.dxferp)), data.data(), moved);
    }
    h.resid = static_cast<int32_t>(h.dxfer_len - moved);
    memcpy(arg, &h, sizeof h);
    char tail[64];
    snprintf(tail, sizeof tail, " status=0x%02x sense=%u moved=%u", h.status, h.sb_len_wr, moved);
    sim::appendJournal(c.state, line + tail);
    return 0;
}

}  // namespace simdrv
