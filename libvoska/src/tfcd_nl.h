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

#endif
