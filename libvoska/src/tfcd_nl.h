// Driver interface over netlink: the SCSI transport messages of the Fibre Channel transport as the
// listener reads them (host byte order), and a parser that checks every declared length against
// what was received before anything is read. Not exported.
#ifndef TFCD_NL_H
#define TFCD_NL_H

#include <cstddef>
#include <cstdint>

inline constexpr int VSK_NETLINK_SCSITRANSPORT = 18;
inline constexpr uint16_t VSK_NL_SCSI_TRANSPORT_MSG = 0x11;  // nlmsg_type of a SCSI transport message
inline constexpr uint16_t VSK_NL_ERROR = 2;                  // nlmsg_type of a netlink error
inline constexpr uint8_t VSK_SCSI_NL_VERSION = 1;
inline constexpr uint8_t VSK_SCSI_NL_TRANSPORT_FC = 1;
inline constexpr uint16_t VSK_FC_NL_ASYNC_EVENT = 0x100;

struct scsi_nl_hdr {
    uint8_t version;
    uint8_t transport;
    uint16_t magic;
    uint16_t msgtype;
    uint16_t msglen;
};
static_assert(sizeof(scsi_nl_hdr) == 8);

struct fc_nl_event {
    scsi_nl_hdr snlh;
    uint64_t seconds;
    uint64_t vendor_id;
    uint16_t host_no;
    uint16_t event_datalen;  // bytes of event data from event_data on
    uint32_t event_num;
    uint32_t event_code;
    uint32_t event_data;  // first data word; further words follow
};
static_assert(sizeof(fc_nl_event) == 40);
static_assert(offsetof(fc_nl_event, seconds) == 8 && offsetof(fc_nl_event, vendor_id) == 16 &&
              offsetof(fc_nl_event, host_no) == 24 && offsetof(fc_nl_event, event_datalen) == 26 &&
              offsetof(fc_nl_event, event_num) == 28 && offsetof(fc_nl_event, event_code) == 32 &&
              offsetof(fc_nl_event, event_data) == 36);

enum class vsk_nl_kind {
    fc_event,       // a well-formed FC asynchronous event
    error_message,  // a netlink error message; error holds its code
    bad_length,     // a declared length does not fit in what was received
    bad_version,
    bad_transport,
    bad_msgtype,
    unknown_type,   // type holds the netlink message type
};

struct vsk_nl_message {
    vsk_nl_kind kind = vsk_nl_kind::bad_length;
    uint16_t type = 0;
    int32_t error = 0;
    uint32_t value = 0;        // the bad version, transport or message type
    fc_nl_event event{};       // for fc_event
    const uint8_t* data = nullptr;  // event data (event_datalen bytes), inside the caller's buffer
};

// Parses the first netlink message of a received buffer of len bytes.
vsk_nl_message vsk_nl_parse(const uint8_t* buf, size_t len);

// ---- Event data of the driver's vendor-unique events (event code 0xFFFF) --------------------------
// The data words that follow event_num/event_code: the first word is the vendor event type.

inline constexpr uint32_t TFCD_VENDOR_RSCN = 0x02;
inline constexpr uint32_t TFCD_VENDOR_CT = 0x04;
inline constexpr uint32_t TFCD_VENDOR_DUMP = 0x10;
inline constexpr uint32_t TFCD_VENDOR_TEMP = 0x20;
inline constexpr uint32_t TFCD_VENDOR_VPORT_RSCN = 0x40;

// A vendor RSCN: its payload follows the two words.
struct tfcd_rscn_event_header {
    uint32_t event_type;  // 2
    uint32_t payload_length;
};
static_assert(sizeof(tfcd_rscn_event_header) == 8);

// SAN-diagnostics events: event types of the driver (128 ELS, 256 fabric, 512 SCSI, 1024 board,
// 2048 adapter); an event's data length must equal its layout's size.
struct tfcd_to_libvoska_header {
    uint32_t event_type;
    uint32_t subcategory;
};
static_assert(sizeof(tfcd_to_libvoska_header) == 8);

struct tfcd_els_event_header {
    uint32_t event_type;
    uint32_t subcategory;
    uint8_t wwpn[8];
    uint8_t wwnn[8];
};
static_assert(sizeof(tfcd_els_event_header) == 24 && offsetof(tfcd_els_event_header, wwnn) == 16);

struct tfcd_lsrjt_event {
    tfcd_els_event_header header;
    uint32_t command;
    uint32_t reason_code;
    uint32_t explanation;
};
static_assert(sizeof(tfcd_lsrjt_event) == 36 && offsetof(tfcd_lsrjt_event, explanation) == 32);

struct tfcd_logo_event {
    tfcd_els_event_header header;
    uint8_t logo_wwpn[8];
};
static_assert(sizeof(tfcd_logo_event) == 32);

using tfcd_fabric_event_header = tfcd_els_event_header;  // the same 24 bytes

struct tfcd_fcprdchkerr_event {
    tfcd_fabric_event_header header;
    uint32_t lun;
    uint32_t opcode;
    uint32_t fcpiparam;
};
static_assert(sizeof(tfcd_fcprdchkerr_event) == 36 && offsetof(tfcd_fcprdchkerr_event, fcpiparam) == 32);

struct tfcd_scsi_event_header {
    uint32_t event_type;
    uint32_t subcategory;
    uint32_t lun;
    uint8_t wwpn[8];
    uint8_t wwnn[8];
};
static_assert(sizeof(tfcd_scsi_event_header) == 28 && offsetof(tfcd_scsi_event_header, wwpn) == 12 &&
              offsetof(tfcd_scsi_event_header, wwnn) == 20);

struct tfcd_scsi_check_condition_event {
    tfcd_scsi_event_header header;
    uint8_t opcode;
    uint8_t sense_key;
    uint8_t asc;
    uint8_t ascq;
};
static_assert(sizeof(tfcd_scsi_check_condition_event) == 32 && offsetof(tfcd_scsi_check_condition_event, ascq) == 31);

struct tfcd_scsi_varqueuedepth_event {
    tfcd_scsi_event_header header;
    uint32_t oldval;
    uint32_t newval;
};
static_assert(sizeof(tfcd_scsi_varqueuedepth_event) == 36 && offsetof(tfcd_scsi_varqueuedepth_event, newval) == 32);

using tfcd_board_event_header = tfcd_to_libvoska_header;
using tfcd_adapter_event_header = tfcd_to_libvoska_header;

#endif
