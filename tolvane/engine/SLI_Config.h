// SLI configuration commands: the SLI_CONFIG mailbox (embedded and non-embedded), its sub-command
// request and response headers, the mapping of an outcome to the utility's codes, and the common
// configuration sub-commands (controller attributes, boot-code enable, VPD, PHY configuration,
// feature setting, FRU EEPROM, physical port number and name).
#ifndef TOLVANE_SLI_CONFIG_H
#define TOLVANE_SLI_CONFIG_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

// Request header of a sub-command (mailbox offset 24 when embedded, 256 when not).
struct SLI_CONFIG_SUBCMD {
    uint8_t opCode;
    uint8_t subSystem;  // 1 common, 0x0C FCoE, 0x13 vendor
    uint8_t port;
    uint8_t domain;
    uint32_t timeout;
    uint32_t requestLength;  // bytes of the body
    uint8_t version;
    uint8_t rsvd[3];
};
static_assert(std::is_standard_layout_v<SLI_CONFIG_SUBCMD> && sizeof(SLI_CONFIG_SUBCMD) == 16);
static_assert(offsetof(SLI_CONFIG_SUBCMD, requestLength) == 8 && offsetof(SLI_CONFIG_SUBCMD, version) == 12);

// Response header the adapter writes over the request header.
struct SLI_CONFIG_SUBRSP {
    uint8_t opCode;
    uint8_t subSystem;
    uint8_t port;
    uint8_t domain;
    uint8_t status;
    uint8_t additionalStatus;
    uint8_t rsvd[2];
    uint32_t responseLength;  // body bytes the adapter wrote
    uint32_t actualLength;    // body bytes the whole answer needs
};
static_assert(std::is_standard_layout_v<SLI_CONFIG_SUBRSP> && sizeof(SLI_CONFIG_SUBRSP) == 16);
static_assert(offsetof(SLI_CONFIG_SUBRSP, status) == 4 && offsetof(SLI_CONFIG_SUBRSP, responseLength) == 8 &&
              offsetof(SLI_CONFIG_SUBRSP, actualLength) == 12);

// The front end's attribute record; the caller zeroes it. The leading block is not written here.
struct CntlAddlAttributes {
    uint8_t leading[352];
    char fc_universal_bios_version[32];
    char fc_x86_bios_version[32];
    char fc_efi_bios_version[32];
    char fc_fcode_version[32];
    char fc_fifth_version[16];
};
static_assert(sizeof(CntlAddlAttributes) == 496 && offsetof(CntlAddlAttributes, fc_universal_bios_version) == 352);

// The PHY configuration, in the order the answer is read.
struct PhyConfigRecord {
    uint32_t field[7];
};

// Layout of the SLI_CONFIG mailbox image.
namespace slicfg {
inline constexpr size_t kBufferBytes = 384;     // an embedded command's zero-filled buffer
inline constexpr size_t kMailboxBytes = 256;
inline constexpr size_t kCommand = 1;
inline constexpr size_t kMbxStatus = 2;
inline constexpr size_t kWord1 = 4;             // bit 0 embedded, bits 3-7 buffer descriptors
inline constexpr size_t kPayloadLength = 8;
inline constexpr size_t kEmbeddedSub = 24;      // sub-command of an embedded command
inline constexpr size_t kDescriptor = 24;       // first descriptor of a non-embedded command
inline constexpr size_t kSubHeader = 16;
inline constexpr uint32_t kEmbeddedPayload = 232;
inline constexpr uint32_t kEmbeddedBodyMax = kEmbeddedPayload - kSubHeader;  // 216
inline constexpr uint32_t kNonEmbeddedPayloadMax = 3000;
inline constexpr uint8_t kSliConfig = 0x9B;
inline constexpr uint32_t kSetFeatureParamMax = 208;
} // namespace slicfg

// A sub-command to build.
struct SliConfigRequest {
    uint8_t subSystem = 1;
    uint8_t opCode = 0;
    uint8_t version = 0;
    uint8_t domain = 0;
    uint32_t requestLength = 0;
    std::span<const uint8_t> body;          // request body bytes (the rest stays zero)
    uint32_t payloadLength = slicfg::kEmbeddedPayload;
};

// Embedded command into a 384-byte (at least 256-byte) buffer: 64 words to send, or 0 when the body
// or payload does not fit the block.
uint32_t SC_BuildEmbedded(std::span<uint8_t> buffer, const SliConfigRequest& request);
// Non-embedded command into a buffer of 256 + payloadLength bytes: the words to send, or 0 when the
// buffer is not that size, the payload exceeds 3000 bytes, or the body exceeds the payload.
uint32_t SC_BuildNonEmbedded(std::span<uint8_t> buffer, const SliConfigRequest& request);

// The answer of a sub-command whose header lies at `sub` within `area` bytes: the header fields
// and the body the adapter wrote, its length cut to the room the area has.
struct SliConfigAnswer {
    uint8_t status = 0;
    uint8_t additionalStatus = 0;
    uint32_t responseLength = 0;  // as the adapter answered
    uint32_t actualLength = 0;
    std::span<const uint8_t> body;  // min(responseLength, room) bytes
    std::span<const uint8_t> area;  // the whole body area, whatever the adapter said
};
SliConfigAnswer SC_ReadAnswer(std::span<const uint8_t> subCommandArea);

// One SLI_CONFIG exchange of `words` words of `image` (8-byte aligned, a mailbox block first):
// the library's status, the mailbox status, the answer of the sub-command at `subAt` and the
// outcome mapped to the utility's codes.
struct SliConfigOutcome {
    uint32_t vsk = 0;
    uint16_t mbxStatus = 0;
    SliConfigAnswer answer;
    int mapped = 0;
};
SliConfigOutcome SC_Issue(uint32_t board, std::span<uint8_t> image, uint32_t words, size_t subAt);

int SC_ProcessSliConfigResponseStatus(uint32_t vskStatus, uint16_t mbxStatus, uint8_t status, uint8_t additionalStatus);

int SC_PerformCommonGetCntlAddlAttributes(uint32_t board, CntlAddlAttributes* attributes);
int SC_PerformCommonGetBootConfig(uint32_t board, uint8_t* bootConfig);
int SC_PerformCommonSetBootConfig(uint32_t board, uint8_t bootConfig);
int SC_GetVPD_V0(uint32_t board, uint8_t* buffer, uint32_t capacity, uint32_t* length);
int SC_GetVPD_V1(uint32_t board, uint8_t domain, uint8_t* buffer, uint32_t capacity, uint32_t* length);
int SC_GetPhyConfig(uint32_t board, PhyConfigRecord* record);
// 4 when the parameters do not fit the embedded block (more than 208 bytes) or are missing.
int SC_CommonSetFeature(uint32_t board, uint32_t feature, uint32_t paramLength, const uint8_t* params);
// Reads the FRU EEPROM in 128-byte requests up to 1536 bytes; an answer of 0 bytes ends the read.
int SC_GetFRUVPD(uint32_t board, uint8_t* buffer, uint32_t* length);
int SLI_CFG_GetPortNumber(uint32_t board);
int SLI_CFG_GetPortName(uint32_t board, uint8_t* name);

#endif
