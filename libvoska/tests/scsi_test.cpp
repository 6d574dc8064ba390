// The SCSI pass-through's pure pieces: CDBs, LUN forms, the built REPORT LUNS answer, the FCP_CMND
// direction and timeout, and the synthesised FCP_RSP, byte by byte.
#include "vsk_api.h"
#include "vsk_scsi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies exactly len bytes, so comparing with an expected vector checks the command's length along
// with its content.
std::vector<uint8_t> cdb_bytes(const vsk_cdb& c) { return std::vector<uint8_t>(c.bytes, c.bytes + c.len); }

// Each byte is widened to 32 bits before the shift. As a plain int, a first byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// Lays the bytes out in memory order, pads with zeros to eight and reads them as one host integer,
// the form in which the converter takes a SCSI LUN. The list must not hold more than eight bytes.
uint64_t u64_of(std::initializer_list<uint8_t> b) {
    uint8_t bytes[8] = {};
    std::copy(b.begin(), b.end(), bytes);
    uint64_t v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

TEST(ScsiCdb, BuildersSetTheirFieldsBigEndian) {
    using V = std::vector<uint8_t>;
    // Byte 1 is the vital product data bit and byte 2 the page. The allocation length fills bytes
    // 3 and 4, high byte first.
    EXPECT_EQ(cdb_bytes(vsk_cdb_inquiry(true, 0x83, 255)), (V{0x12, 0x01, 0x83, 0x00, 0xFF, 0x00}));
    EXPECT_EQ(cdb_bytes(vsk_cdb_inquiry(false, 0, 0x1234)), (V{0x12, 0x00, 0x00, 0x12, 0x34, 0x00}));
    // The last argument counts bytes, the command counts blocks of 512: 4096 / 512 = 8. Block
    // address 258 is 0x0102.
    EXPECT_EQ(cdb_bytes(vsk_cdb_rw10(0x28, 258, 4096)), (V{0x28, 0, 0, 0, 0x01, 0x02, 0, 0, 0x08, 0}));
    // 1000 / 512 is rounded down to 1 block, so a partial block is not asked for. In the next case
    // 0x10000 * 512 + 1024 bytes are 65538 blocks, of which the low 16 bits leave 2.
    EXPECT_EQ(cdb_bytes(vsk_cdb_rw10(0x2A, 0x01020304, 1000)), (V{0x2A, 0, 1, 2, 3, 4, 0, 0, 0x01, 0}));
    // The block count keeps its low 16 bits only.
    EXPECT_EQ(cdb_bytes(vsk_cdb_rw10(0x28, 0, 0x10000u * 512 + 1024)), (V{0x28, 0, 0, 0, 0, 0, 0, 0, 2, 0}));
    EXPECT_EQ(cdb_bytes(vsk_cdb_read_capacity()), (V{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(cdb_bytes(vsk_cdb_report_luns(0x01020304)), (V{0xA0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0}));
    const vsk_cdb op = vsk_cdb_opcode16(0x5A);
    EXPECT_EQ(op.len, 16);
    EXPECT_EQ(cdb_bytes(op), (V{0x5A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ScsiCdb, HeaderCarriesTheRequestAndNothingElse) {
    uint8_t cdb[6] = {0x12}, data[8], sense[18];
    sg_io_hdr h;
    // The 0x5A pattern makes a field that the function forgets visible: iovec_count, flags,
    // usr_ptr, status and resid read as zero below just because the function clears the header.
    std::memset(&h, 0x5A, sizeof h);
    vsk_sg_fill_header(h, SG_DXFER_FROM_DEV, cdb, 6, data, 8, sense, 18, 0xFFFFFFFF);
    EXPECT_EQ(h.interface_id, 'S');
    EXPECT_EQ(h.dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(h.cmd_len, 6);
    EXPECT_EQ(h.mx_sb_len, 18);
    EXPECT_EQ(h.dxfer_len, 8u);
    EXPECT_EQ(h.dxferp, data);
    EXPECT_EQ(h.cmdp, cdb);
    EXPECT_EQ(h.sbp, sense);
    EXPECT_EQ(h.timeout, 0xFFFFFFFFu);
    EXPECT_EQ(h.iovec_count, 0);
    EXPECT_EQ(h.flags, 0u);
    EXPECT_EQ(h.usr_ptr, nullptr);
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.resid, 0);
}

TEST(ScsiLun, ScsiLunLevelsBecomeOsLunBits) {
    struct Case {
        const char* name;
        // The eight LUN bytes as they lie in memory, not a number with a meaning of its own. Each
        // pair is one level, high byte first, and level n lands in bits 16 * n and up: 40 00 01 02
        // gives 0x4000 | 0x0102 << 16 = 0x01024000.
        uint64_t scsi_lun;
        uint64_t lun_id;
    } cases[] = {
        {"peripheral LUN 5", u64_of({0x00, 0x05}), 5},
        {"flat space, second level", u64_of({0x40, 0x00, 0x01, 0x02}), 0x01024000},
        {"second level 80 01", u64_of({0x00, 0x00, 0x80, 0x01}), 0x80010000},
        {"all four levels", u64_of({0, 1, 0, 2, 0, 3, 0, 4}), 0x0004000300020001},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vsk_u64_scsi_lun_to_lun_id(c.scsi_lun), c.lun_id) << c.name;

    uint8_t lun[8];
    std::memset(lun, 0xEE, sizeof lun);
    // Keeps the low 16 bits: 0x12345 becomes 23 45, and the 1 above them is lost. The other six
    // bytes must be cleared, which the 0xEE fill makes visible.
    vsk_lun_id_to_single_level(0x12345, lun);
    EXPECT_EQ(std::vector<uint8_t>(lun, lun + 8), (std::vector<uint8_t>{0x23, 0x45, 0, 0, 0, 0, 0, 0}));
}

TEST(ScsiReportLuns, EntriesWhileTheyFit) {
    struct Case {
        const char* name;
        size_t room;
        // header is the list length in the first four bytes, data_size that length plus the 8-byte
        // header. With room for 24 bytes, (24 - 8) / 8 = 2 entries fit, so 16 and 24. The list
        // length counts the entries written and not the three LUNs there are. With 15 bytes no
        // whole entry fits.
        uint32_t header, data_size;
    } cases[] = {
        {"room for two of three", 24, 16, 24},
        {"room for all and more", 64, 24, 32},
        {"room for part of one", 15, 0, 8},
        {"header only", 8, 0, 8},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buf(c.room, 0xEE);
        uint32_t data_size = 0;
        ASSERT_TRUE(vsk_build_report_luns(buf, {1, 2, 3}, &data_size)) << c.name;
        EXPECT_EQ(be32(buf.data()), c.header) << c.name;
        EXPECT_EQ(data_size, c.data_size) << c.name;
        // The LUN number stands in the second byte of each 8-byte entry, the low byte of its first
        // level.
        for (uint32_t i = 0; i < c.header / 8; ++i)
            EXPECT_EQ(buf[8 + 8 * i + 1], i + 1) << c.name;
        // The room behind the last entry is cleared too, so the caller does not get old buffer
        // content back.
        for (size_t i = data_size; i < buf.size(); ++i)
            EXPECT_EQ(buf[i], 0) << c.name << " byte " << i;
    }
    // Room for less than the header: refused, nothing written.
    std::vector<uint8_t> small(7, 0xEE);
    // Starts at 7 and must still be 7 afterwards: a refused call leaves the size alone as well as
    // the buffer.
    uint32_t data_size = 7;
    EXPECT_FALSE(vsk_build_report_luns(small, {1}, &data_size));
    EXPECT_EQ(data_size, 7u);
    EXPECT_EQ(small[0], 0xEE);
}

TEST(FcpCmnd, ByteElevenChoosesTheDirection) {
    struct Case {
        uint8_t flags;
        // Bit 0 is write data and bit 1 read data, seen from the initiator, so 0x02 means from the
        // device. The byte is judged as a whole: 0x06 and 0x05 have one of these bits set, but the
        // further bit 2 makes them no transfer.
        int dir;
    } cases[] = {{0x02, SG_DXFER_FROM_DEV}, {0x03, SG_DXFER_TO_FROM_DEV}, {0x01, SG_DXFER_TO_DEV},
                 {0x00, SG_DXFER_NONE},     {0x06, SG_DXFER_NONE},        {0x05, SG_DXFER_NONE}};
    for (const Case& c : cases)
        EXPECT_EQ(vsk_fcp_data_direction(c.flags), c.dir) << int{c.flags};
}

TEST(FcpCmnd, TimeoutInSecondsBecomesMilliseconds) {
    // 0 seconds stands for no limit and becomes the largest value, which the sg driver takes as no
    // timeout.
    EXPECT_EQ(vsk_fcp_timeout_ms(0), 0xFFFFFFFFu);
    EXPECT_EQ(vsk_fcp_timeout_ms(1), 1000u);
    EXPECT_EQ(vsk_fcp_timeout_ms(4294966), 4294966000u);
    // Seconds are capped at 4294966 before they are multiplied by 1000. This keeps large values
    // from wrapping round to a short timeout, and a finite time from reaching 0xFFFFFFFF, the
    // value for no limit.
    EXPECT_EQ(vsk_fcp_timeout_ms(4294967), 4294966000u);
    EXPECT_EQ(vsk_fcp_timeout_ms(0xFFFFFFFF), 4294966000u);
}

TEST(FcpCmnd, FcpDlIsBigEndian) {
    vsk_fcp_cmnd iu{};
    // Byte 2 of four is worth 256 each: 0x10 * 256 = 4096. Read in little-endian order it would be
    // 0x100000.
    iu.fcp_dl[2] = 0x10;
    EXPECT_EQ(vsk_fcp_dl(iu), 4096u);
}

TEST(FcpRsp, FlagsStatusResidualAndSenseLength) {
    struct Case {
        const char* name;
        uint8_t status;
        uint32_t sense_len;
        int32_t resid;
        // 0x02 says that the sense length is valid, 0x04 over-run and 0x08 under-run. The sign of
        // resid chooses between the last two and the field takes its size, so -512 gives 0x04 and
        // 512. Sense data and an under-run together give 0x0A.
        uint8_t flags;
        uint32_t resid_field, sense_field;
    } cases[] = {
        {"good, everything moved", 0x00, 0, 0, 0x00, 0, 0},
        {"under-run", 0x00, 0, 3584, 0x08, 3584, 0},
        {"over-run", 0x00, 0, -512, 0x04, 512, 0},
        {"check condition with sense", 0x02, 18, 0, 0x02, 0, 18},
        {"check condition, nothing moved", 0x02, 18, 512, 0x0A, 512, 18},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rsp(40, 0);
        vsk_fcp_fill_rsp(rsp, c.status, c.sense_len, c.resid);
        EXPECT_EQ(rsp[10], c.flags) << c.name;
        EXPECT_EQ(rsp[11], c.status) << c.name;
        EXPECT_EQ(be32(&rsp[12]), c.resid_field) << c.name;
        EXPECT_EQ(be32(&rsp[16]), c.sense_field) << c.name;
        // Samples bytes outside the fields that are filled: the start, the byte before the flags,
        // and two behind the sense length, which ends at byte 19.
        for (size_t i : {0, 9, 20, 31})
            EXPECT_EQ(rsp[i], 0) << c.name << " byte " << i;
    }
}

} // namespace
