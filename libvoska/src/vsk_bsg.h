// Bsg request frames: pure builders of the SG_IO header, the vendor request and the mailbox data
// buffers, and the buffer plan of a multi-buffer SLI_CONFIG exchange. Nothing here opens a node or
// issues an ioctl; the sender checks the driver's compatibility window, builds with these, then makes
// the one SG_IO call. Every builder checks all its lengths first and writes nothing when it refuses.
#ifndef VSK_BSG_H
#define VSK_BSG_H

#include "tfcd_bsg.h"
#include "vsk_mbox.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// ---- limits -------------------------------------------------------------------------------------------

inline constexpr size_t VSK_MBOX_BLOCK_LEN = 256;    // the MAILBOX_t block
inline constexpr size_t VSK_BSG_MBOX_BUF_LEN = 4096; // the out buffer and the in buffer, each
inline constexpr size_t VSK_BSG_MBOX_EXT_MAX = VSK_BSG_MBOX_BUF_LEN - VSK_MBOX_BLOCK_LEN; // 3840
inline constexpr uint32_t VSK_MBOX_EXT_MAX_WORDS = 512;  // inExtWLen, outExtWLen
inline constexpr uint32_t VSK_SLI_CONFIG_BUF_MAX = 3840; // one SLI_CONFIG buffer
inline constexpr uint32_t VSK_SLI_CONFIG_MBOFFSET = 5;
inline constexpr uint32_t VSK_BSG_TIMEOUT_MS = 60000;
inline constexpr uint32_t VSK_BSG_FLASH_TIMEOUT_MS = 330000; // commands that write flash

inline constexpr const char* VSK_BSG_DIR = "/dev/bsg";
inline constexpr const char* VSK_BSG_FC_HOST = "fc_host";

// Why a builder refused. ok is 0.
enum class vsk_frame_rc {
    ok = 0,
    short_out,            // out buffer shorter than 4096 bytes
    short_in,             // in buffer shorter than 4096 bytes
    ext_too_long,         // extension longer than 512 words / 3840 bytes after the block
    block_size,           // block not exactly 256 bytes
    bad_format,           // unknown mailbox_format or mailbox_type
    short_image,          // caller's image shorter than the 256-byte block
    too_many_buffers,     // descriptor count beyond the descriptors the block holds
    buffer_too_long,      // a buffer above 3840 bytes
    buffers_exceed_image, // 256 + all buffers longer than the caller's image
    bad_index,            // buffer index outside the plan, or an image that is not the planned one
    no_payload,           // a pass-through or management response without data to send or room to receive
    bad_code,             // a message code the builder does not build
};

// ---- node ---------------------------------------------------------------------------------------------

// "/dev/bsg/fc_host<host>" for a SCSI host number.
std::string vsk_bsg_host_node(uint32_t host);

// ---- frame ----------------------------------------------------------------------------------------------

// One request as SG_IO takes it. hdr points at req and reply inside the same record and at the
// caller's data buffers, so the record stays where it was built (no copies) until the ioctl returns,
// and the data buffers outlive it. After the ioctl: reply.result 0 is success, and
// reply.reply_payload_rcv_len the bytes the driver put into the in buffer.
struct vsk_bsg_frame {
    sg_io_v4 hdr;
    fc_bsg_request req;
    fc_bsg_reply reply;

    vsk_bsg_frame() = default;
    vsk_bsg_frame(const vsk_bsg_frame&) = delete;
    vsk_bsg_frame& operator=(const vsk_bsg_frame&) = delete;
};

// The pure half of bsg_init_header (which first asks the bsg command window): zeroes hdr, req and
// reply, then sets guard 'Q', protocol 0, subprotocol 2 (SCSI transport), request_len 20, request and
// response addresses, max_response_len 16, timeout (ms); req.msgcode = code, and for a vendor code
// (0x800000FF) the vendor id and the command number at offset 12. Pass-through codes use command 0.
void vsk_bsg_fill_header(sg_io_v4& hdr, fc_bsg_request& req, fc_bsg_reply& reply, uint32_t code,
                         uint32_t command, uint32_t timeout);

// Vendor command 6 (management version): request_len 24, no data. After SG_IO,
// reply.reply_data.mgmt_rev holds major and minor when reply.result is 0.
void vsk_bsg_build_mgmt_rev(vsk_bsg_frame& f, uint32_t timeout);

// Vendor command 7 (mailbox), the frame of send_bsg_mbox_write_read_extended: request_len 44,
// dout = out (4096 bytes), din = in (4096 bytes; may be the same buffer as out), the mailbox words
// mbOffset, inExtWLen, outExtWLen, extMBoxTag, extSeqNum at request offsets 16..32, reserved zero.
// Refuses out or in shorter than 4096 bytes, and either extension length above 512 words.
vsk_frame_rc vsk_bsg_build_mbox(vsk_bsg_frame& f, std::span<uint8_t> out, std::span<uint8_t> in,
                                uint8_t mbOffset, uint32_t inExtWLen, uint32_t outExtWLen,
                                uint32_t extMBoxTag, uint32_t extSeqNum, uint32_t timeout);

// Timeout class of send_bsg_mbox_write_read, from the block's command byte alone: 330000 ms for
// WRITE_NV, UPDATE_CFG, DOWN_LOAD, DEL_LD_ENTRY, LOAD_AREA, WRITE_WWN, LOAD_EXP_ROM; 60000 otherwise.
uint32_t vsk_bsg_mbox_timeout(uint8_t mbxCommand);

// Vendor commands 13 (set, set true) and 12 (get) of the FCP priority rules: request_len 28, the
// rule count at request offset 16. A set sends rules (4 + 36 x count bytes) out and names the same
// memory as the in transfer; a get names it as the in transfer only, for count rules. Refuses more
// than 1000 rules (too_many_buffers) and a buffer shorter than the count needs (short_out).
vsk_frame_rc vsk_bsg_build_fcp_priority(vsk_bsg_frame& f, bool set, std::span<uint8_t> rules, uint32_t count,
                                        uint32_t timeout);

// Vendor command 15 (manage auth config): request_len 40, cfg_op at request offset 16, the WWPN
// (or zeros) at 20, param at 28, zeros to 40; buf is both the out and the in transfer.
void vsk_bsg_build_auth_cfg_mgmt(vsk_bsg_frame& f, uint32_t cfg_op, const uint8_t* wwpn, uint32_t param,
                                 std::span<uint8_t> buf, uint32_t timeout);
// ---- diagnostic (loopback) and bridge-chip requests -----------------------------------------------

// Vendor command 4 (set a port's diagnostic mode: type 1 internal or 2 external loopback, with the
// caller's timeout passed on) or 10 (end it on SLI-4 boards): request_len 32, no data, the 16-byte
// reply; the request itself waits 60000 ms.
void vsk_bsg_build_diag_mode(vsk_bsg_frame& f, uint32_t command, uint32_t type, uint32_t timeout);

// Vendor command 5 (one loopback frame): request_len 24, the frame out from xmit and back into rcv,
// each of the same length; 60000 ms.
void vsk_bsg_build_diag_test(vsk_bsg_frame& f, std::span<const uint8_t> xmit, std::span<uint8_t> rcv);

// Vendor command 8 (a bridge-chip command, or the header of a download) or 9 (the download's data):
// request_len 28 with the command word and exchange id, the command bytes out, the chip's response
// in (at most rsp's length), and the 20-byte reply that brings back the exchange id; 60000 ms.
void vsk_bsg_build_quarn(vsk_bsg_frame& f, tfcd_bsg_quarn_reply& reply, uint32_t command, uint32_t xri,
                         std::span<const uint8_t> cmd, std::span<uint8_t> rsp);

// ---- mailbox data buffers ----------------------------------------------------------------------------

// Lays out the out buffer of a mailbox request: all 4096 bytes zeroed, the 256-byte block at 0, the
// extension data from byte 256. Refuses out shorter than 4096, block not 256 bytes, ext above 3840.
vsk_frame_rc vsk_bsg_stage_mbox_out(std::span<uint8_t> out, std::span<const uint8_t> block,
                                    std::span<const uint8_t> ext);

// The reply data of a mailbox request: in bytes 256 up to the driver's reply_payload_rcv_len (which
// counts from byte 0 of the in buffer, block included), never past the in buffer or byte 4096.
// Empty when the driver returned no more than the block.
std::span<const uint8_t> vsk_bsg_mbox_reply_data(std::span<const uint8_t> in, uint32_t rcv_len);

// ---- multi-buffer SLI_CONFIG exchange ----------------------------------------------------------------

// Chunk i of the caller's image: buffer i's data, and for i == 0 the block before it.
struct vsk_sli_config_chunk {
    uint32_t offset; // image byte offset: 0, then the end of the previous chunk
    uint32_t length; // buffer length, plus 256 for chunk 0
};

struct vsk_sli_config_plan {
    uint32_t count = 0; // buffers; 0 means there is nothing to send
    uint32_t total = 0; // image bytes the exchange covers: 256 + all buffer lengths
    std::array<vsk_sli_config_chunk, TFCD_SLI_CONFIG_MAX_MSE> chunk{};
};

// Reads the buffer count and lengths from the block at the start of image (sge_count and the mse
// descriptors for MAILBOX_NONEMBEDDED, hbd_count and the hbd descriptors for MAILBOX_EMBEDDED_HBD;
// lengths are bits 0-23 of buf_len) and lays the chunks out. Refuses an image shorter than the block,
// a count beyond the descriptors the block holds (19 mse, 8 hbd), a buffer above 3840 bytes, and
// buffers that with the block do not fit in the image. Leaves plan untouched when it refuses.
vsk_frame_rc vsk_sli_config_plan_exchange(std::span<const uint8_t> image, mailbox_format fmt,
                                          vsk_sli_config_plan& plan);

// Before request i (sequence i + 1) of the exchange, fills the 4096-byte exchange buffer:
// MAILBOX_WRITE: every chunk, zero-padded; MAILBOX_READ: chunk 0 only, later requests carry the
// buffer as the previous reply left it.
vsk_frame_rc vsk_sli_config_stage(const vsk_sli_config_plan& plan, uint32_t i, mailbox_type mode,
                                  std::span<const uint8_t> image, std::span<uint8_t> buf);

// After request i returned: MAILBOX_READ copies the chunk's length back over chunk i of the image;
// MAILBOX_WRITE copies the reply block (256 bytes) over the image's block after the last request
// and nothing before it.
vsk_frame_rc vsk_sli_config_take(const vsk_sli_config_plan& plan, uint32_t i, mailbox_type mode,
                                 std::span<const uint8_t> buf, std::span<uint8_t> image);

// Frame of request i of the exchange: the buffer is both out and in data, mbOffset 5, no extension
// words, the exchange's tag, sequence number i + 1, 330000 ms.
vsk_frame_rc vsk_bsg_build_sli_config(vsk_bsg_frame& f, std::span<uint8_t> buf, uint32_t tag, uint32_t i);

// ---- CT event requests ----------------------------------------------------------------------------------

inline constexpr uint32_t VSK_CT_SET_EVENT_TIMEOUT_MS = 30000;
inline constexpr uint32_t VSK_CT_GET_EVENT_TIMEOUT_MS = 60000;

// A CT event request: as vsk_bsg_frame, with the 24-byte reply of these commands.
struct vsk_ct_event_frame {
    sg_io_v4 hdr;
    fc_bsg_request req;
    tfcd_ct_event_reply reply;

    vsk_ct_event_frame() = default;
    vsk_ct_event_frame(const vsk_ct_event_frame&) = delete;
    vsk_ct_event_frame& operator=(const vsk_ct_event_frame&) = delete;
};

// Vendor command 1: request_len 36, no data, reply 24 bytes, 30000 ms; type_mask = mask & 0x04,
// ev_req_id = the CT GS type, ev_reg_id = the waiter's pid, 8 bytes of zero after.
void vsk_bsg_build_set_ct_event(vsk_ct_event_frame& f, uint32_t mask, uint32_t type, uint32_t reg_id);

// Vendor command 2: request_len 32, din = data (may be empty), reply 24 bytes, 60000 ms;
// ev_reg_id = the waiter's pid, ev_req_id 0, 8 bytes of zero after.
void vsk_bsg_build_get_ct_event(vsk_ct_event_frame& f, uint32_t reg_id, std::span<uint8_t> data);

// ---- remote-port pass-through and management response -------------------------------------------------

inline constexpr const char* VSK_RPORT_CLASS_DIR = "/sys/class/fc_remote_ports";

// ELS command codes the library looks at, and the RNID format it asks for.
inline constexpr uint8_t ELS_CMD_LS_RJT = 0x01;
inline constexpr uint8_t ELS_CMD_ACC = 0x02;
inline constexpr uint8_t ELS_CMD_ECHO = 0x10;
inline constexpr uint8_t ELS_CMD_RNID = 0x78;
inline constexpr uint8_t RNID_TOPOLOGY_DISC = 0xDF; // general topology discovery format
inline constexpr uint32_t VSK_LS_RJT_LEN = 8;

// The RNID payload as sent.
struct ELS_RNID {
    uint8_t code; // ELS_CMD_RNID
    uint8_t b1;
    uint8_t b2;
    uint8_t b3;
    uint8_t Format; // RNID_TOPOLOGY_DISC
    uint8_t pad[3];
};
static_assert(sizeof(ELS_RNID) == 8 && offsetof(ELS_RNID, Format) == 4);

ELS_RNID vsk_els_rnid_request();

// An ELS (FC_BSG_RPT_ELS, els_code = out[0]) or CT (FC_BSG_RPT_CT, preamble words 0) request on a
// remote port's node: out is the payload sent, in the room for the answer. Refuses another code and an
// empty out or in; leaves f untouched then.
vsk_frame_rc vsk_bsg_build_rport(vsk_bsg_frame& f, uint32_t code, std::span<const uint8_t> out, std::span<uint8_t> in,
                                 uint32_t timeout);

// Vendor command 3 on the host's node: request_len 28, the exchange tag at request offset 16,
// data-out = the answer, nothing in. Refuses an empty answer.
vsk_frame_rc vsk_bsg_build_mgmt_response(vsk_bsg_frame& f, std::span<const uint8_t> answer, uint32_t tag,
                                         uint32_t timeout);

// A reply flagged rejected that is an accept after all: the request is an ECHO (10 00 00 00), the
// answer an LS_ACC (02 00 00 00) and exactly as long as the request.
bool vsk_els_echo_falsely_rejected(std::span<const uint8_t> req, std::span<const uint8_t> rsp, uint32_t rcv_len);

// The 8-byte LS_RJT a rejected ELS is reported as: 01 00 00 00, then action, reason code, reason
// explanation and vendor unique of the reply. Refuses (false, nothing written) room under 8 bytes.
bool vsk_els_write_ls_rjt(std::span<uint8_t> rsp, const fc_bsg_ctels_reply& reply);

// CT IUs: the 16-byte header, FS_TYPE at byte 4 choosing the fabric service.
inline constexpr uint32_t VSK_CT_IU_HDR_LEN = 16;
inline constexpr size_t VSK_CT_FS_TYPE = 4;
// 0xFA-0xFD go to 0xFFFFFA-0xFFFFFD, every other FS_TYPE to the name server 0xFFFFFC.
uint32_t vsk_ct_fs_type_did(uint8_t fs_type);
// A fabric well-known address: bits 8 to 23 all set.
bool vsk_ct_well_known_did(uint32_t did);

#endif
