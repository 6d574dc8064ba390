// SG_IO (sg_io_hdr, interface 'S') on the sg, block and tape nodes of the remote ports' LUNs: the
// LUN answers INQUIRY, REPORT LUNS, READ CAPACITY(10), TEST UNIT READY, READ(10) and WRITE(10) from
// the description (page 0x83 the LUN's own or one NAA designator), decoded from the CDB's wire
// bytes; any other command, or a faults-file rule, gets CHECK CONDITION with sense data.
#include "adapter_state.h"
#include "context.h"
#include "driver.h"
#include "faults.h"
#include "ini.h"
#include "wire.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace simdrv {

using namespace sim::wire;

namespace {

// What a command handler below hands to scsiIo, which fits it to the caller's header. The default
// value is GOOD status with nothing to move, the complete answer to TEST UNIT READY. scsiIo looks
// at data and accepts only while status is GOOD.
struct Answer {
    uint8_t status = kScsiGood;
    std::vector<uint8_t> data;   // what the LUN sends (data-in commands)
    uint64_t accepts = 0;        // what it takes (data-out commands)
    std::vector<uint8_t> sense;
};

// Fixed-format sense data.
std::vector<uint8_t> sense(uint8_t key, uint8_t asc, uint8_t ascq = 0) {
    // Byte 7 counts the bytes after it: 18 in all less the first 8 is 10, so the size and that
    // value change together.
    std::vector<uint8_t> s(18, 0);
    s[0] = 0x70;
    s[2] = key;
    s[7] = 10;
    s[12] = asc;
    s[13] = ascq;
    return s;
}

// Sense key 5 is ILLEGAL REQUEST. The additional code tells the refusals apart: 0x20 unknown
// opcode, 0x21 block address out of range, 0x24 invalid field in the CDB.
Answer illegal(uint8_t asc) {
    Answer a;
    a.status = kScsiCheckCondition;
    a.sense = sense(0x05, asc);
    return a;
}

// scsiIo gives the name to matchFault as well as to the journal, so renaming one affects both. An
// opcode without a name becomes its hex text, such as "0xa3".
std::string opName(uint8_t op) {
    switch (op) {
    case kOpTestUnitReady: return "TEST_UNIT_READY";
    case kOpInquiry: return "INQUIRY";
    case kOpReadCapacity10: return "READ_CAPACITY";
    case kOpRead10: return "READ_10";
    case kOpWrite10: return "WRITE_10";
    case kOpReportLuns: return "REPORT_LUNS";
    default: {
        char b[8];
        snprintf(b, sizeof b, "0x%02x", op);
        return b;
    }
    }
}

// Fixed-width SCSI text: "ABC" in width 8 is followed by five spaces, and longer text is cut. The
// vector must already hold off + width bytes.
void putText(std::vector<uint8_t>& d, size_t off, const std::string& t, size_t width) {
    for (size_t i = 0; i < width; ++i) d[off + i] = static_cast<uint8_t>(i < t.size() ? t[i] : ' ');
}

// Without a serial in the description, the port name and LUN number make one, so LUNs of one port
// differ. The longest result is 16 + 1 + 20 = 37 characters, which fits the buffer with its
// terminator.
std::string serialOf(const sim::Lun& l, const sim::RemotePort& rp) {
    if (!l.serial.empty()) return l.serial;
    char b[40];
    snprintf(b, sizeof b, "%016llX-%llu", static_cast<unsigned long long>(rp.wwpn), static_cast<unsigned long long>(l.id));
    return b;
}

Answer inquiry(const uint8_t* cdb, const sim::Lun& l, const sim::RemotePort& rp) {
    // Peripheral device type: 0 is a disk, 1 a tape.
    const uint8_t type = l.tape.empty() ? 0x00 : 0x01;
    const bool evpd = cdb[1] & 1;
    const uint8_t page = cdb[2];
    Answer a;
    if (!evpd) {
        // A page code means something only with the EVPD bit set.
        if (page != 0) return illegal(0x24);
        a.data.assign(36, 0);
        a.data[0] = type;
        a.data[2] = 0x06;  // SPC-4
        a.data[3] = 0x02;  // response data format
        // The additional length counts the bytes after byte 4, here 31.
        a.data[4] = 36 - 5;
        putText(a.data, 8, l.vendor, 8);
        putText(a.data, 16, l.product, 16);
        putText(a.data, 32, l.revision, 4);
    } else if (page == 0x00) {
        // The list of supported pages, itself included. A page added below needs an entry here and
        // a higher length in byte 3.
        a.data = {type, 0x00, 0x00, 3, 0x00, 0x80, 0x83};
    } else if (page == 0x80) {
        const std::string sn = serialOf(l, rp);
        a.data = {type, 0x80, 0x00, static_cast<uint8_t>(sn.size())};
        a.data.insert(a.data.end(), sn.begin(), sn.end());
    } else if (page == 0x83 && !l.vpd83.empty()) {
        a.data = l.vpd83;  // the LUN's own page from the description
    } else if (page == 0x83) {
        // One NAA designator of the logical unit: the port's name with the LUN in its low bits.
        a.data = {type, 0x83, 0x00, 12, 0x01, 0x03, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0};
        // The top four bits are NAA type 5, the next 44 come from the port name and the last 16
        // from the LUN. Port 0x2100001122334455 with LUN 3 gives 0x5100001122330003.
        putBe64(&a.data[8], (0x5ull << 60) | (rp.wwpn & 0x0FFFFFFFFFFF0000ull) | (l.id & 0xFFFF));
    } else {
        return illegal(0x24);
    }
    // The LUN sends no more than the CDB's allocation length.
    a.data.resize(std::min<size_t>(a.data.size(), getBe16(cdb + 3)));
    // The length fields filled in above keep their full values after the cut, so a caller that
    // asked for too little can learn how much to request.
    return a;
}

Answer reportLuns(const uint8_t* cdb, const sim::RemotePort& rp) {
    // The allocation length must have room for the 8-byte header and one entry. Above that, the
    // list is not cut here; scsiIo limits it to the caller's buffer.
    if (getBe32(cdb + 6) < 16) return illegal(0x24);
    Answer a;
    a.data.assign(8, 0);
    for (const auto& l : rp.luns) {
        uint8_t e[8] = {};
        // Each 16-bit piece of the number is big-endian, lowest piece first: LUN 0x00020001 is
        // sent as 00 01 00 02 00 00 00 00.
        for (int k = 0; k < 4; ++k) putBe16(e + 2 * k, static_cast<uint16_t>(l.id >> (16 * k)));
        a.data.insert(a.data.end(), e, e + 8);
    }
    putBe32(a.data.data(), static_cast<uint32_t>(a.data.size() - 8));
    return a;
}

Answer readCapacity(const sim::Lun& l) {
    Answer a;
    a.data.assign(8, 0);
    // The field is the last block address, not the count: 2048 blocks give 2047. An empty LUN
    // gives 0 instead of wrapping, and a size beyond 32 bits gives 0xFFFFFFFF.
    putBe32(&a.data[0], static_cast<uint32_t>(std::min<uint64_t>(l.blocks ? l.blocks - 1 : 0, 0xFFFFFFFFu)));
    putBe32(&a.data[4], l.blockSize);
    return a;
}

// READ(10) and WRITE(10). A read returns each block with its LBA big-endian in its first 8 bytes.
Answer readWrite(const uint8_t* cdb, const sim::Lun& l, uint32_t room) {
    // Both are 64 bits wide so that their sum cannot wrap in the range check.
    const uint64_t lba = getBe32(cdb + 2), blocks = getBe16(cdb + 7);
    if (lba + blocks > l.blocks) return illegal(0x21);
    Answer a;
    const uint64_t bytes = blocks * l.blockSize;
    if (cdb[0] == kOpWrite10) {
        a.accepts = bytes;
        return a;
    }
    // Limited to the caller's buffer, so a large block count allocates no more than can be
    // delivered.
    a.data.assign(static_cast<size_t>(std::min<uint64_t>(bytes, room)), 0);
    // The loop ends where a cut block has no room for its address. With 512-byte blocks and 1028
    // bytes, blocks 0 and 1 are stamped and the last 4 bytes stay zero.
    for (uint64_t b = 0; b * l.blockSize + 8 <= a.data.size(); ++b) putBe64(&a.data[b * l.blockSize], lba + b);
    return a;
}

Answer answer(const uint8_t* cdb, const sim::Lun& l, const sim::RemotePort& rp, uint32_t room) {
    switch (cdb[0]) {
    case kOpTestUnitReady: return Answer{};
    case kOpInquiry: return inquiry(cdb, l, rp);
    case kOpReportLuns: return reportLuns(cdb, rp);
    case kOpReadCapacity10: return readCapacity(l);
    case kOpRead10:
    case kOpWrite10: return readWrite(cdb, l, room);
    default: return illegal(0x20);  // invalid command operation code
    }
}

const char* dirName(int32_t d) {
    switch (d) {
    case kDxferNone: return "none";
    case kDxferToDev: return "to";
    case kDxferFromDev: return "from";
    case kDxferToFromDev: return "both";
    default: return "bad";
    }
}

}  // namespace

// Returns -1 with errno when the request itself is refused. Once the LUN has answered, the return
// is 0 even for CHECK CONDITION, and the caller finds the outcome in the header.
int scsiIo(const std::string& dev, void* hdrArg) {
    const Context& c = ctx();
    const sim::RemotePort* rp = nullptr;
    const sim::Lun* lun = c.server.lunOfDevice(dev, &rp);
    if (!lun || !rp) {
        errno = ENXIO;
        return -1;
    }
    if (!hdrArg) {
        errno = EFAULT;
        return -1;
    }
    // Work is done on a copy that goes back only at the end, so a refused request leaves the
    // caller's header unchanged.
    SgIoV3 h;
    memcpy(&h, hdrArg, sizeof h);
    std::string j = who() + " node=" + dev + " req=scsi host=" + std::to_string(rp->host) + " target=" +
                    std::to_string(rp->target) + " lun=" + std::to_string(lun->id);
    // errno is set last because writing the journal could change it.
    auto fail = [&](int err, const char* why) {
        sim::appendJournal(c.state, j + " error=\"" + why + "\" errno=" + std::to_string(err));
        errno = err;
        return -1;
    };
    if (h.interface_id != 'S') return fail(ENOSYS, "not an sg_io_hdr");
    if (h.cmd_len < 6 || h.cmd_len > 16 || !h.cmdp || h.iovec_count) return fail(EINVAL, "bad CDB");
    if (h.dxfer_len && !h.dxferp) return fail(EFAULT, "no data buffer");
    // Zero-filled because the handlers read up to byte 9 even when the caller's CDB has only 6
    // bytes.
    uint8_t cdb[16] = {};
    memcpy(cdb, reinterpret_cast<const void*>(static_cast<uintptr_t>(h.cmdp)), h.cmd_len);
    const std::string op = opName(cdb[0]);
    j += " op=" + op + " cdb=" + sim::hexBytes(cdb, h.cmd_len, "") + " dir=" + dirName(h.dxfer_direction) +
         " len=" + std::to_string(h.dxfer_len) + " timeout=" + std::to_string(h.timeout);

    Fault f = matchFault(c.state, "scsi", op, cdb[0], rp->host, static_cast<int64_t>(lun->id));
    if (f.any) j += " fault=\"" + f.text + "\"";
    // The journal line has to be written first, since nothing runs after SIGKILL.
    if (f.crash) {
        sim::appendJournal(c.state, j);
        ::kill(::getpid(), SIGKILL);
    }
    if (f.err) return fail(f.err, "injected");

    Answer a;
    if (f.sense) {
        a.status = kScsiCheckCondition;
        a.sense = *f.sense;
    } else {
        a = answer(cdb, *lun, *rp, h.dxfer_len);
    }
    // Data moves only in the direction the request allows.
    uint32_t moved = 0;
    const bool in = h.dxfer_direction == kDxferFromDev || h.dxfer_direction == kDxferToFromDev;
    const bool out = h.dxfer_direction == kDxferToDev || h.dxfer_direction == kDxferToFromDev;
    if (a.status == kScsiGood && in && !a.data.empty()) {
        moved = static_cast<uint32_t>(std::min<size_t>(a.data.size(), h.dxfer_len));
        // An injected short length can only lower the count. With a 4096-byte buffer and 512
        // injected, resid below becomes 3584.
        if (f.shortLen) moved = std::min(moved, *f.shortLen);
        memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(h.dxferp)), a.data.data(), moved);
    } else if (a.status == kScsiGood && out && a.accepts) {
        // A write is only counted; the caller's bytes are not read.
        moved = static_cast<uint32_t>(std::min<uint64_t>(a.accepts, h.dxfer_len));
    }
    uint8_t senseLen = 0;
    if (!a.sense.empty() && h.sbp && h.mx_sb_len) {
        senseLen = static_cast<uint8_t>(std::min<size_t>(a.sense.size(), h.mx_sb_len));
        memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(h.sbp)), a.sense.data(), senseLen);
    }
    h.status = a.status;
    // The older form of the status drops its lowest bit: CHECK CONDITION 0x02 becomes 0x01.
    h.masked_status = static_cast<uint8_t>(a.status >> 1);
    h.msg_status = 0;
    h.sb_len_wr = senseLen;
    h.host_status = 0;
    h.driver_status = senseLen ? kDriverSense : 0;
    h.resid = static_cast<int32_t>(h.dxfer_len - moved);
    h.duration = 1;
    h.info = a.status != kScsiGood ? kSgInfoCheck : 0;
    memcpy(hdrArg, &h, sizeof h);
    char st[8];
    snprintf(st, sizeof st, "0x%02x", a.status);
    sim::appendJournal(c.state, j + " status=" + st + " sense=" + std::to_string(senseLen) + " moved=" + std::to_string(moved));
    return 0;
}

}  // namespace simdrv
