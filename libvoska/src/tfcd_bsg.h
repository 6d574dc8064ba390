// Driver interface of tfcd over bsg: the FC transport request and reply records as the library uses
// them, the vendor header, the vendor command numbers and the payloads of the commands the
// mailbox path and the management-version exchange send. Not exported.
#ifndef TFCD_BSG_H
#define TFCD_BSG_H

#include <linux/bsg.h> // struct sg_io_v4, the kernel's bsg request header

#include <cstddef>
#include <cstdint>

// ---- message codes and vendor header ----------------------------------------------------------------

inline constexpr uint32_t FC_BSG_HST_VENDOR = 0x800000FF; // host vendor request to the driver
inline constexpr uint32_t FC_BSG_RPT_ELS = 0x40000001;    // ELS pass-through to a remote port
inline constexpr uint32_t FC_BSG_RPT_CT = 0x40000002;     // CT pass-through to a remote port

inline constexpr uint64_t TFCD_BSG_VENDOR_ID = 0x01000000000010DFULL;

// Vendor command numbers (word at request offset 12). 11 is not used.
enum tfcd_bsg_command : uint32_t {
    TFCD_BSG_SET_CT_EVENT = 1,
    TFCD_BSG_GET_CT_EVENT = 2,
    TFCD_BSG_SEND_MGMT_RESP = 3,
    TFCD_BSG_DIAG_MODE = 4,
    TFCD_BSG_DIAG_TEST = 5,
    TFCD_BSG_GET_MGMT_REV = 6,
    TFCD_BSG_MBOX = 7,
    TFCD_BSG_QUARN_CMD = 8,
    TFCD_BSG_QUARN_DATA = 9,
    TFCD_BSG_SLI4_DIAG_MODE_END = 10,
    TFCD_BSG_GET_FCP_PRIORITY = 12,
    TFCD_BSG_SET_FCP_PRIORITY = 13,
    TFCD_BSG_GET_TORVIK_LINK_SPEED = 14,
    TFCD_BSG_AUTH_CFG_MGMT = 15,
};

// ---- vendor command payloads (from request offset 12 on) ----------------------------------------------

// Command 7: one mailbox block with its extension data.
struct tfcd_bsg_mbox_req {
    uint32_t command;    // TFCD_BSG_MBOX
    uint32_t mbOffset;   // mailbox word that refers to the extension data; 0 none, 5 otherwise
    uint32_t inExtWLen;  // words of extension data sent after the block
    uint32_t outExtWLen; // words of extension data wanted back after the block
    uint32_t extMBoxTag; // tag of a multi-buffer SLI_CONFIG exchange, else 0
    uint32_t extSeqNum;  // 1-based buffer number within that exchange, else 0
    uint32_t reserved[2];
};
static_assert(sizeof(tfcd_bsg_mbox_req) == 32);
static_assert(offsetof(tfcd_bsg_mbox_req, mbOffset) == 4);
static_assert(offsetof(tfcd_bsg_mbox_req, inExtWLen) == 8);
static_assert(offsetof(tfcd_bsg_mbox_req, outExtWLen) == 12);
static_assert(offsetof(tfcd_bsg_mbox_req, extMBoxTag) == 16);
static_assert(offsetof(tfcd_bsg_mbox_req, extSeqNum) == 20);
static_assert(offsetof(tfcd_bsg_mbox_req, reserved) == 24);

// Command 6: the driver's management version; the answer comes in the reply's reply_data.
struct tfcd_bsg_get_mgmt_rev_req {
    uint32_t command; // TFCD_BSG_GET_MGMT_REV
    uint32_t reserved[2];
};
static_assert(sizeof(tfcd_bsg_get_mgmt_rev_req) == 12);

struct tfcd_bsg_get_mgmt_rev_reply {
    uint32_t major;
    uint32_t minor;
};
static_assert(sizeof(tfcd_bsg_get_mgmt_rev_reply) == 8);

// Commands 13 (set) and 12 (get): the FCP priority rules. The rule list (a VSK_QoSConfig) is the
// data: out and in for a set, in only for a get.
struct set_tfcd_fcp_pri_rules {
    uint32_t command; // TFCD_BSG_SET_FCP_PRIORITY
    uint32_t number_of_entries;
};
struct get_tfcd_fcp_pri_rules {
    uint32_t command; // TFCD_BSG_GET_FCP_PRIORITY
    uint32_t number_of_entries;
};
static_assert(sizeof(set_tfcd_fcp_pri_rules) == 8 && sizeof(get_tfcd_fcp_pri_rules) == 8);
inline constexpr uint32_t TFCD_BSG_FCP_PRI_REQ_LEN = 28; // request_len of commands 12 and 13
inline constexpr uint32_t TFCD_FCP_PRI_MAX_RULES = 1000;
inline constexpr uint32_t TFCD_FCP_PRI_RULE_LEN = 36;

// Command 15: one operation on the driver's authentication settings; the data buffer goes out and
// comes back in the same memory.
struct auth_cfg_mgmt_req {
    uint32_t command; // TFCD_BSG_AUTH_CFG_MGMT
    uint32_t cfg_op;  // 1 set config, 2 get config, 3 delete config, 4 set password, 5 get password,
                      // 6 persist, 7 delete the persisted object
    uint8_t wwpn[8];  // transmission order, or zeros
    uint32_t param;   // the caller's src or flag byte
};
static_assert(sizeof(auth_cfg_mgmt_req) == 20);
static_assert(offsetof(auth_cfg_mgmt_req, cfg_op) == 4);
static_assert(offsetof(auth_cfg_mgmt_req, wwpn) == 8);
static_assert(offsetof(auth_cfg_mgmt_req, param) == 16);
inline constexpr uint32_t TFCD_BSG_AUTH_CFG_REQ_LEN = 40; // request_len of command 15
// Commands 4 and 10: set or end a port's diagnostic (loopback) mode; command 10 does not use type.
struct tfcd_bsg_diag_mode_set {
    uint32_t command; // TFCD_BSG_DIAG_MODE or TFCD_BSG_SLI4_DIAG_MODE_END
    uint32_t type;    // 1 internal, 2 external loopback
    uint32_t timeout; // the caller's value, passed on (60000 for command 10)
};
static_assert(sizeof(tfcd_bsg_diag_mode_set) == 12);
static_assert(offsetof(tfcd_bsg_diag_mode_set, type) == 4 && offsetof(tfcd_bsg_diag_mode_set, timeout) == 8);

// Command 5: one loopback frame out (data out) and back (data in).
struct tfcd_bsg_diag_mode_test {
    uint32_t command; // TFCD_BSG_DIAG_TEST
};
static_assert(sizeof(tfcd_bsg_diag_mode_test) == 4);

// Commands 8 and 9: a bridge-chip command phase or the data phase of a download.
struct tfcd_bsg_quarn_command {
    uint32_t cmd; // TFCD_BSG_QUARN_CMD or TFCD_BSG_QUARN_DATA
    uint32_t xri; // exchange id; the data phase sends the one its command phase returned
};
static_assert(sizeof(tfcd_bsg_quarn_command) == 8 && offsetof(tfcd_bsg_quarn_command, xri) == 4);

inline constexpr uint32_t TFCD_BSG_DIAG_MODE_LEN = 32;  // request_len of commands 4 and 10
inline constexpr uint32_t TFCD_BSG_DIAG_TEST_LEN = 24;  // request_len of command 5
inline constexpr uint32_t TFCD_BSG_QUARN_LEN = 28;      // request_len of commands 8 and 9

// Commands 1 and 2: the CT event waiter's requests. Set-CT-event blocks in the driver until a CT
// frame of the registered GS type is ready for the waiter; get-CT-event fetches one frame's data.
struct tfcd_bsg_set_ct_event_req {
    uint32_t command;   // TFCD_BSG_SET_CT_EVENT
    uint32_t type_mask; // registration mask AND 0x04
    uint32_t ev_req_id; // the CT GS type
    uint32_t ev_reg_id; // the waiter's process id
    uint32_t reserved[2];
};
static_assert(sizeof(tfcd_bsg_set_ct_event_req) == 24);
static_assert(offsetof(tfcd_bsg_set_ct_event_req, type_mask) == 4);
static_assert(offsetof(tfcd_bsg_set_ct_event_req, ev_req_id) == 8);
static_assert(offsetof(tfcd_bsg_set_ct_event_req, ev_reg_id) == 12);

struct tfcd_bsg_get_ct_event_req {
    uint32_t command;   // TFCD_BSG_GET_CT_EVENT
    uint32_t ev_reg_id; // the waiter's process id
    uint32_t ev_req_id; // 0
    uint32_t reserved[2];
};
static_assert(sizeof(tfcd_bsg_get_ct_event_req) == 20);
static_assert(offsetof(tfcd_bsg_get_ct_event_req, ev_reg_id) == 4);

struct get_ct_event_reply {
    uint32_t immed_data; // the exchange tag; bit 31 set while more frames are pending
    uint32_t type;
};
static_assert(sizeof(get_ct_event_reply) == 8);

inline constexpr uint32_t TFCD_BSG_SET_CT_EVENT_LEN = 36; // request_len of command 1
inline constexpr uint32_t TFCD_BSG_GET_CT_EVENT_LEN = 32; // request_len of command 2
inline constexpr uint32_t TFCD_CT_EVENT_MORE = 0x80000000u;

// Command 3: the answer to a CT request that arrived with a CT event; data-out is the answer.
struct tfcd_bsg_send_mgmt_resp {
    uint32_t command; // TFCD_BSG_SEND_MGMT_RESP
    uint32_t tag;     // exchange tag of the CT event
    uint32_t reserved[2];
};
static_assert(sizeof(tfcd_bsg_send_mgmt_resp) == 16);
static_assert(offsetof(tfcd_bsg_send_mgmt_resp, tag) == 4);

// ---- FC transport request and reply -------------------------------------------------------------------

// The request as the library sends it: message code, then for vendor requests the vendor id (at the
// unaligned offset 4, hence packed) and the vendor command words. The longest request it sends is the
// 44-byte mailbox request; request_len tells the driver how much of the record counts.
struct __attribute__((packed)) fc_bsg_request {
    uint32_t msgcode;
    uint64_t vendor_id;
    union {
        uint32_t vendor_cmd[8];
        tfcd_bsg_mbox_req mbox;
        tfcd_bsg_get_mgmt_rev_req mgmt_rev;
        tfcd_bsg_diag_mode_set diag_mode;
        tfcd_bsg_diag_mode_test diag_test;
        tfcd_bsg_quarn_command quarn;
        tfcd_bsg_set_ct_event_req set_ct_event;
        tfcd_bsg_get_ct_event_req get_ct_event;
        tfcd_bsg_send_mgmt_resp mgmt_resp;
    } cmd;
};
static_assert(sizeof(fc_bsg_request) == 44);
static_assert(offsetof(fc_bsg_request, vendor_id) == 4);
static_assert(offsetof(fc_bsg_request, cmd) == 12);

inline constexpr uint32_t TFCD_BSG_HDR_LEN = 20;      // bytes of the request that are always cleared
inline constexpr uint32_t TFCD_BSG_MBOX_REQ_LEN = 44; // request_len of command 7
inline constexpr uint32_t TFCD_BSG_MGMT_REV_LEN = 24; // request_len of command 6
inline constexpr uint32_t TFCD_BSG_MGMT_RESP_LEN = 28; // request_len of command 3

// Remote-port pass-through requests as the FC transport reads them: the message code, then the ELS
// command code (one byte) or the three CT preamble words. Laid over the start of fc_bsg_request.
struct __attribute__((packed)) fc_bsg_rport_request {
    uint32_t msgcode; // FC_BSG_RPT_ELS or FC_BSG_RPT_CT
    union {
        uint8_t els_code;
        uint32_t ct_preamble[3];
    } rqst_data;
};
static_assert(sizeof(fc_bsg_rport_request) == 16);
static_assert(offsetof(fc_bsg_rport_request, rqst_data) == 4);
static_assert(sizeof(fc_bsg_rport_request) <= sizeof(fc_bsg_request));

// Reply data of an ELS or CT pass-through.
inline constexpr uint32_t FC_CTELS_STATUS_OK = 0;
inline constexpr uint32_t FC_CTELS_STATUS_REJECT = 1;
struct fc_bsg_ctels_reply {
    uint32_t status; // FC_CTELS_STATUS_REJECT when the port rejected the request
    struct {
        uint8_t action;
        uint8_t reason_code;
        uint8_t reason_explanation;
        uint8_t vendor_unique;
    } rjt_data;
};
static_assert(sizeof(fc_bsg_ctels_reply) == 8);
static_assert(offsetof(fc_bsg_ctels_reply, rjt_data) == 4);

struct fc_bsg_reply {
    uint32_t result;                // 0 success, otherwise the driver's error
    uint32_t reply_payload_rcv_len; // bytes the driver returned in the data-in buffer
    union {
        uint8_t bytes[8];
        tfcd_bsg_get_mgmt_rev_reply mgmt_rev;
        get_ct_event_reply ct_event;
        fc_bsg_ctels_reply ctels_reply;
    } reply_data;
};
static_assert(sizeof(fc_bsg_reply) == 16);
static_assert(offsetof(fc_bsg_reply, reply_payload_rcv_len) == 4);
static_assert(offsetof(fc_bsg_reply, reply_data) == 8);

inline constexpr uint32_t TFCD_BSG_REPLY_LEN = 16; // max_response_len of every request but the CT events

// The CT event commands answer with a 24-byte reply.
struct tfcd_ct_event_reply {
    fc_bsg_reply reply;
    uint32_t reserved[2];
};
static_assert(sizeof(tfcd_ct_event_reply) == 24);
inline constexpr uint32_t TFCD_CT_EVENT_REPLY_LEN = 24;

// Reply of commands 8 and 9: the FC reply followed by the exchange id the driver used.
struct tfcd_bsg_quarn_reply {
    fc_bsg_reply reply;
    uint32_t xri;
};
static_assert(sizeof(tfcd_bsg_quarn_reply) == 20 && offsetof(tfcd_bsg_quarn_reply, xri) == 16);

// ---- the kernel's bsg header, the fields the library sets --------------------------------------------

// guard 'Q', protocol BSG_PROTOCOL_SCSI (0), subprotocol BSG_SUB_PROTOCOL_SCSI_TRANSPORT (2).
inline constexpr int32_t BSG_GUARD = 'Q';
static_assert(BSG_PROTOCOL_SCSI == 0 && BSG_SUB_PROTOCOL_SCSI_TRANSPORT == 2);

static_assert(sizeof(sg_io_v4) == 160);
static_assert(offsetof(sg_io_v4, request_len) == 12);
static_assert(offsetof(sg_io_v4, request) == 16);
static_assert(offsetof(sg_io_v4, max_response_len) == 44);
static_assert(offsetof(sg_io_v4, response) == 48);
static_assert(offsetof(sg_io_v4, dout_xfer_len) == 60);
static_assert(offsetof(sg_io_v4, din_xfer_len) == 68);
static_assert(offsetof(sg_io_v4, dout_xferp) == 72);
static_assert(offsetof(sg_io_v4, din_xferp) == 80);
static_assert(offsetof(sg_io_v4, timeout) == 88);

#endif
