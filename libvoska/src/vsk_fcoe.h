// FCoE layouts of the library: the READ_FCF_TABLE exchange (an SLI_CONFIG mailbox with one 580-byte
// buffer that holds the request and then the response) and the two region-23 records that keep the
// FCoE settings, with the pure builders and readers over them. Not exported.
#ifndef VSK_FCOE_H
#define VSK_FCOE_H

#include "libvoska_api.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

// ---- READ_FCF_TABLE ---------------------------------------------------------------------------------

// One FCF as the firmware reports it, 556 bytes.
struct vsk_fcf_record_entry {
    uint32_t max_receive_size;
    uint32_t fip_keep_alive;
    uint32_t fip_priority;
    uint8_t mac0, mac1, mac2, mac3, mac4, mac5;
    uint8_t fcf_available;
    uint8_t mac_address_provider;
    uint8_t fabric_name0, fabric_name1, fabric_name2, fabric_name3;
    uint8_t fabric_name4, fabric_name5, fabric_name6, fabric_name7;
    uint8_t fcMap0, fcMap1, fcMap2;
    uint8_t fcfValid;
    uint16_t fcf_index;
    uint16_t fcf_state;
    uint8_t vlan_bitmap[512];
    uint8_t switch_name0, switch_name1, switch_name2, switch_name3;
    uint8_t switch_name4, switch_name5, switch_name6, switch_name7;
};
static_assert(std::is_standard_layout_v<vsk_fcf_record_entry> && sizeof(vsk_fcf_record_entry) == 556);
static_assert(offsetof(vsk_fcf_record_entry, fip_priority) == 8 && offsetof(vsk_fcf_record_entry, mac0) == 12 &&
              offsetof(vsk_fcf_record_entry, fcf_available) == 18 &&
              offsetof(vsk_fcf_record_entry, fabric_name0) == 20 && offsetof(vsk_fcf_record_entry, fcMap0) == 28 &&
              offsetof(vsk_fcf_record_entry, fcfValid) == 31 && offsetof(vsk_fcf_record_entry, fcf_index) == 32 &&
              offsetof(vsk_fcf_record_entry, vlan_bitmap) == 36 &&
              offsetof(vsk_fcf_record_entry, switch_name0) == 548);

// The request at the start of the buffer (the SLI-4 common request head, then the index), 24 bytes.
struct vsk_tfcd_sli4_read_fcf_table_cmd {
    uint8_t opCode;          // 8
    uint8_t subSystem;       // 12, FCoE
    uint8_t port_number;     // 0
    uint8_t domain;          // 0
    uint32_t time_out;       // 0
    uint32_t payload_length; // 564: the bytes of the response after its head
    uint32_t version;        // 0
    uint16_t fcf_index;      // 0xFFFF for the first record
    uint16_t reserved1;
    uint32_t reserved2;
};
static_assert(std::is_standard_layout_v<vsk_tfcd_sli4_read_fcf_table_cmd> &&
              sizeof(vsk_tfcd_sli4_read_fcf_table_cmd) == 24);
static_assert(offsetof(vsk_tfcd_sli4_read_fcf_table_cmd, time_out) == 4 &&
              offsetof(vsk_tfcd_sli4_read_fcf_table_cmd, payload_length) == 8 &&
              offsetof(vsk_tfcd_sli4_read_fcf_table_cmd, fcf_index) == 16);

// The response over the same buffer (the SLI-4 common response head, then the walk and the record).
struct vsk_tfcd_sli4_read_fcf_table_rsp {
    uint8_t opCode;
    uint8_t subSystem;
    uint16_t reserved0;
    uint8_t status;
    uint8_t additional_status;
    uint16_t reserved1;
    uint32_t response_length;
    uint32_t actual_length; // must be 564
    uint32_t event_tag;
    uint16_t next_valid_fcf_index; // 0xFFFF after the last record
    uint16_t reserved2;
    vsk_fcf_record_entry record;
};
static_assert(std::is_standard_layout_v<vsk_tfcd_sli4_read_fcf_table_rsp> &&
              sizeof(vsk_tfcd_sli4_read_fcf_table_rsp) == 580);
static_assert(offsetof(vsk_tfcd_sli4_read_fcf_table_rsp, status) == 4 &&
              offsetof(vsk_tfcd_sli4_read_fcf_table_rsp, additional_status) == 5 &&
              offsetof(vsk_tfcd_sli4_read_fcf_table_rsp, actual_length) == 12 &&
              offsetof(vsk_tfcd_sli4_read_fcf_table_rsp, next_valid_fcf_index) == 20 &&
              offsetof(vsk_tfcd_sli4_read_fcf_table_rsp, record) == 24);

inline constexpr uint32_t vsk_fcf_payload_len = 580;  // the one buffer
inline constexpr uint32_t vsk_fcf_request_len = 24;
inline constexpr uint32_t vsk_fcf_response_len = 564;  // payload_length and actual_length
inline constexpr uint32_t vsk_fcf_exchange_len = 256 + vsk_fcf_payload_len;  // 836 bytes, 209 words
inline constexpr uint16_t vsk_fcf_first_index = 0xFFFF;  // first request; also the end of the walk

// Clears the exchange buffer and fills the SLI_CONFIG block (non-embedded, one 580-byte buffer,
// payload 24) and the request for fcf_index. Refuses (false) a buffer shorter than 836 bytes.
bool vsk_fcf_build_request(std::span<uint8_t> exchange, uint16_t fcf_index);
// The response as it stands in an exchange buffer of at least 836 bytes.
vsk_tfcd_sli4_read_fcf_table_rsp vsk_fcf_response(std::span<const uint8_t> exchange);
// One caller entry from a firmware record: all 552 bytes cleared, then the names, MAC, state,
// VLAN bitmap, FC-MAP, keep-alive period and priority.
void vsk_fcf_fill_info(const vsk_fcf_record_entry& rec, VSK_FCoEFCFInfo& info);

// ---- Region-23 FCoE records -------------------------------------------------------------------------

inline constexpr uint8_t vsk_r23_fip_type = 0xA0;
inline constexpr uint8_t vsk_r23_fcfc_type = 0xA1;
inline constexpr uint8_t vsk_r23_fip_words = 2;
inline constexpr uint8_t vsk_r23_fcfc_words = 80;
inline constexpr uint32_t vsk_fcoe_max_connect = 16;
inline constexpr uint16_t vsk_fcfc_in_use = 0x0001;
inline constexpr uint16_t vsk_fcfc_flags_mask = 0x003E;  // the caller's flags, stored and returned
inline constexpr uint16_t vsk_fcfc_flags_allowed = 0x003F;

// FIP parameter record, 12 bytes.
struct FIPhdr {
    uint8_t type;       // 0xA0
    uint8_t length;     // 2
    uint8_t version;    // 1
    uint8_t parm_flags; // bit 0: the VLAN id is valid
    uint8_t FCMAP[3];
    uint8_t reserved1;
    uint8_t VLAN_tag[2]; // low byte first; 0 when not valid
    uint8_t reserved2[2];
};
static_assert(std::is_standard_layout_v<FIPhdr> && sizeof(FIPhdr) == 12 && offsetof(FIPhdr, FCMAP) == 4 &&
              offsetof(FIPhdr, VLAN_tag) == 8);

// One FCF connection entry, 20 bytes; 16-bit fields little-endian.
struct FCFC {
    uint8_t flags1[2];   // bit 0 in use, bits 1-5 the caller's flags
    uint8_t vlan_tag[2];
    uint8_t fabric_name[8];
    uint8_t switch_name[8];
};
static_assert(std::is_standard_layout_v<FCFC> && sizeof(FCFC) == 20 && offsetof(FCFC, fabric_name) == 4 &&
              offsetof(FCFC, switch_name) == 12);

// FCF connection record, 324 bytes.
struct FCFChdr {
    uint8_t type;   // 0xA1
    uint8_t length; // 80
    uint8_t reserved[2];
    FCFC record[vsk_fcoe_max_connect];
};
static_assert(std::is_standard_layout_v<FCFChdr> && sizeof(FCFChdr) == 324 && offsetof(FCFChdr, record) == 4);

// Writes the region's end head at `at` and clears the bytes after it up to and including byte 1022.
void vsk_r23_end_after(uint8_t* region_data, int at);

// Builds the connection record at offset (which the caller has checked: offset + 324 fits) from
// count caller entries. 0, or 5 when an entry's flags leave the mask 0x3F (logged; the image is then
// partly built and must not be written).
uint32_t vsk_r23_build_fcf_connect(uint8_t* region_data, int offset, const VSK_FCoEFCFConnectEntry* entries,
                                   uint32_t count);
// Walks the 16 entries of the connection record at offset: fills at most room caller entries with
// those in use, in order, and returns how many are in use.
uint32_t vsk_r23_read_fcf_connect(const uint8_t* region_data, int offset, VSK_FCoEFCFConnectEntry* entries,
                                  uint32_t room);
// Writes the 12-byte FIP parameter record at offset.
void vsk_r23_build_fip(uint8_t* region_data, int offset, const VSK_FCoEParam& param);
// Reads the record at offset into param: version 1, FC-MAP, VLanValid 1, the VLAN id when flagged valid.
void vsk_r23_read_fip(const uint8_t* region_data, int offset, VSK_FCoEParam& param);

#endif
