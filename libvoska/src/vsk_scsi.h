// SCSI pass-through pieces: the SG_IO version-3 header, the CDBs the library builds, the FCP_CMND
// IU it takes and the FCP_RSP it answers with, and the REPORT LUNS answer it builds itself. Pure
// functions, no I/O: vsk_scsi.cpp sends what these build.
#ifndef VSK_SCSI_H
#define VSK_SCSI_H

#include <scsi/sg.h> // struct sg_io_hdr, SG_DXFER_*

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

static_assert(sizeof(sg_io_hdr) == 88);
static_assert(offsetof(sg_io_hdr, dxfer_direction) == 4 && offsetof(sg_io_hdr, cmd_len) == 8 &&
              offsetof(sg_io_hdr, mx_sb_len) == 9 && offsetof(sg_io_hdr, dxfer_len) == 12 &&
              offsetof(sg_io_hdr, dxferp) == 16 && offsetof(sg_io_hdr, cmdp) == 24 &&
              offsetof(sg_io_hdr, sbp) == 32 && offsetof(sg_io_hdr, timeout) == 40 &&
              offsetof(sg_io_hdr, status) == 64 && offsetof(sg_io_hdr, sb_len_wr) == 67 &&
              offsetof(sg_io_hdr, driver_status) == 70 && offsetof(sg_io_hdr, resid) == 72);

inline constexpr int VSK_SG_INTERFACE_ID = 'S';
inline constexpr uint32_t VSK_SCSI_MAX_CDB = 16;
inline constexpr uint32_t VSK_SCSI_MAX_SENSE = 255;
inline constexpr uint32_t VSK_SCSI_WAIT_FOREVER = 0xFFFFFFFF; // ms
inline constexpr uint32_t VSK_INQ_MAX_ALLOC = 65535;
inline constexpr uint32_t VSK_SCSI_SECTOR = 512;

// ---- CDBs ------------------------------------------------------------------------------------------

struct vsk_cdb {
    uint8_t bytes[VSK_SCSI_MAX_CDB] = {};
    uint8_t len = 0;
};

// INQUIRY (6 bytes): byte 1 bit 0 EVPD, byte 2 page code, bytes 3-4 allocation length.
vsk_cdb vsk_cdb_inquiry(bool evpd, uint8_t page, uint16_t alloc);
// READ CAPACITY(10), nothing but the opcode.
vsk_cdb vsk_cdb_read_capacity();
// READ(10) or WRITE(10): bytes 2-5 sector, bytes 7-8 data_size / 512 (low 16 bits).
vsk_cdb vsk_cdb_rw10(uint8_t opcode, uint32_t sector, uint32_t data_size);
// A 16-byte CDB holding only the opcode.
vsk_cdb vsk_cdb_opcode16(uint8_t opcode);
// REPORT LUNS (12 bytes): bytes 6-9 allocation length.
vsk_cdb vsk_cdb_report_luns(uint32_t alloc);

// ---- SG_IO header ----------------------------------------------------------------------------------

// Zeroes hdr and sets interface 'S', the direction, CDB, data, sense room and timeout (ms).
void vsk_sg_fill_header(sg_io_hdr& hdr, int dir, uint8_t* cdb, uint8_t cdb_len, void* data, uint32_t data_len,
                        uint8_t* sense, uint8_t sense_len, uint32_t timeout);

// ---- LUN forms --------------------------------------------------------------------------------------

// The OS LUN number of a SCSI LUN given as a u64 whose memory bytes are the 8-byte LUN.
uint64_t vsk_u64_scsi_lun_to_lun_id(uint64_t scsi_lun);
// The single-level SCSI LUN of an OS LUN number: bits 8-15 in byte 0, bits 0-7 in byte 1.
void vsk_lun_id_to_single_level(uint64_t lun_id, uint8_t* scsi_lun);

// The answer of REPORT LUNS built from a list of OS LUN numbers: one single-level entry per LUN from
// byte 8 while it fits, the entries' length big-endian in bytes 0-3, *data_size = 8 + that length.
// The buffer is cleared first. Refuses (false, nothing written) a buffer under the 8-byte header.
bool vsk_build_report_luns(std::span<uint8_t> buf, const std::vector<uint64_t>& luns, uint32_t* data_size);
inline constexpr uint32_t VSK_REPORT_LUNS_HDR = 8;

// ---- FCP_CMND and FCP_RSP -----------------------------------------------------------------------------

struct vsk_fcp_cmnd {
    uint8_t fcp_lun[8];
    uint8_t crn;
    uint8_t task_attribute;
    uint8_t task_management;
    uint8_t flags; // additional CDB length, RDDATA (0x02), WRDATA (0x01)
    uint8_t cdb[16];
    uint8_t fcp_dl[4]; // big-endian
};
static_assert(sizeof(vsk_fcp_cmnd) == 32);
static_assert(offsetof(vsk_fcp_cmnd, flags) == 11 && offsetof(vsk_fcp_cmnd, cdb) == 12 &&
              offsetof(vsk_fcp_cmnd, fcp_dl) == 28);

struct vsk_fcp_rsp {
    uint8_t reserved[10];
    uint8_t flags; // VSK_FCP_* below
    uint8_t scsi_status;
    uint8_t resid[4];     // big-endian
    uint8_t sense_len[4]; // big-endian
    uint8_t reserved2[12];
};
static_assert(sizeof(vsk_fcp_rsp) == 32);
static_assert(offsetof(vsk_fcp_rsp, flags) == 10 && offsetof(vsk_fcp_rsp, scsi_status) == 11 &&
              offsetof(vsk_fcp_rsp, resid) == 12 && offsetof(vsk_fcp_rsp, sense_len) == 16);

inline constexpr uint8_t VSK_FCP_SNS_LEN_VALID = 0x02;
inline constexpr uint8_t VSK_FCP_RESID_OVER = 0x04;
inline constexpr uint8_t VSK_FCP_RESID_UNDER = 0x08;
inline constexpr uint32_t VSK_FCP_CMND_LEN = 32;
inline constexpr uint32_t VSK_FCP_RSP_MIN = 32;
inline constexpr uint32_t VSK_FCP_RSP_MAX = 287;
inline constexpr uint32_t VSK_FCP_MAX_TIMEOUT_S = 4294966;

uint32_t vsk_fcp_dl(const vsk_fcp_cmnd& iu);
// The SG_IO direction of the IU's byte 11: 2 from device, 3 both, 1 to device, anything else none.
int vsk_fcp_data_direction(uint8_t flags);
// Seconds to SG_IO milliseconds: 0 waits for ever; above 4294966 s the longest bounded wait.
uint32_t vsk_fcp_timeout_ms(uint32_t seconds);
// The FCP_RSP header in the first 32 bytes of rsp (which the caller cleared): status, the sense
// length when sense came, a positive residual as under-run and a negative one as over-run.
void vsk_fcp_fill_rsp(std::span<uint8_t> rsp, uint8_t scsi_status, uint32_t sense_len, int32_t resid);

#endif
