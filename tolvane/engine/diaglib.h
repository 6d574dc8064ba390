// The utility's road to a Fibre Channel adapter's firmware: one mailbox layer that picks the library
// entry point by SLI mode, the adapter-memory reader, and one small wrapper per mailbox command.
#ifndef TOLVANE_DIAGLIB_H
#define TOLVANE_DIAGLIB_H

#include "DiagServices.h"
#include "WireFields.h"  // GetWord, PutWord, GetHalf, PutHalf

#include <libvoska_api.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

// ---- the mailbox buffer ---------------------------------------------------------------------------

// A zero-filled 384-byte buffer whose first 256 bytes are the mailbox block. SLI-2/3 adapters
// exchange bytes 0-127, SLI-4 adapters bytes 0-255; the rest never travels.
struct alignas(8) MailboxBuf {
    std::array<uint8_t, kMailboxBufferBytes> bytes{};

    MailboxBuffer span() { return MailboxBuffer(bytes); }
    MAILBOX_t* block() { return reinterpret_cast<MAILBOX_t*>(bytes.data()); }
};

// Byte offsets in the block (the parameter variant starts at byte 4).
namespace mbx {
inline constexpr size_t kOwner = 0;     // bit 0 mbxOwner, bit 1 mbxHc
inline constexpr size_t kCommand = 1;
inline constexpr size_t kStatus = 2;    // 16-bit
inline constexpr size_t kVar = 4;
inline constexpr uint8_t kOwnerBit = 0x01;
inline constexpr uint8_t kHcBit = 0x02;
inline constexpr size_t kSli3Bytes = 128;      // what travels to and from an SLI-2/3 adapter
inline constexpr size_t kSli3DumpWords = 27;   // data words of one SLI-2/3 DUMP_MEMORY answer
inline constexpr size_t kSli3DumpBytes = 108;

// DUMP_MEMORY
inline constexpr size_t kDumpType = 4;          // bits 0-3 type, bit 4 version, bit 5 offset
inline constexpr size_t kDumpRegion = 8;        // 16-bit region_id
inline constexpr size_t kDumpEntryIndex = 10;   // 16-bit byte offset into the region
inline constexpr size_t kDumpBaseAdr = 12;      // SLI-4 region dumps: bytes the host takes after the block
inline constexpr size_t kDumpWordCnt = 16;      // asked in words; answered in bytes for region dumps
inline constexpr size_t kDumpRespData = 20;
inline constexpr size_t kDumpSli4Returned = 24; // SLI-4 region dumps: bytes returned
inline constexpr uint8_t kDumpVersion = 0x10;
inline constexpr uint8_t kDumpOffset = 0x20;

// UPDATE_CFG
inline constexpr size_t kUpdType = 4;           // bits 0-3 req_type, bit 4 Vbit, bit 5 Obit
inline constexpr size_t kUpdRegion = 8;
inline constexpr size_t kUpdEntryLen = 10;
inline constexpr size_t kUpdRspInfo = 12;
inline constexpr size_t kUpdByteLen = 16;
inline constexpr size_t kUpdCfgData = 20;
inline constexpr uint8_t kUpdVbit = 0x10;
inline constexpr uint8_t kUpdObit = 0x20;

// LOAD_SM
inline constexpr size_t kLoadSmWord = 4;
inline constexpr size_t kLoadSmToAdr = 8;
inline constexpr size_t kLoadSmLen = 12;
inline constexpr size_t kLoadSmFrom = 16;

// READ_REV
inline constexpr size_t kRevWord0 = 4;
inline constexpr uint32_t kRevVersionBit = 1u << 31;
inline constexpr uint32_t kRevBit27 = 1u << 27;

// READ_NV / WRITE_WWN
inline constexpr size_t kUlaGuard = 4;
inline constexpr size_t kUlaWord0 = 8;
inline constexpr size_t kUlaWord1 = 12;
}  // namespace mbx

static_assert(offsetof(struct MAILBOX, mbxStatus) == mbx::kStatus && offsetof(struct MAILBOX, un) == mbx::kVar);
static_assert(mbx::kVar + offsetof(DUMP_VAR, base_adr) == mbx::kDumpBaseAdr &&
              mbx::kVar + offsetof(DUMP_VAR, word_cnt) == mbx::kDumpWordCnt &&
              mbx::kVar + offsetof(DUMP_VAR, resp_data) == mbx::kDumpRespData);
static_assert(mbx::kVar + offsetof(UPDATE_CFG_VAR, rsp_info) == mbx::kUpdRspInfo &&
              mbx::kVar + offsetof(UPDATE_CFG_VAR, byte_len) == mbx::kUpdByteLen &&
              mbx::kVar + offsetof(UPDATE_CFG_VAR, cfg_data) == mbx::kUpdCfgData);
static_assert(mbx::kVar + offsetof(LOAD_SM_VAR, dl_to_adr) == mbx::kLoadSmToAdr &&
              mbx::kVar + offsetof(LOAD_SM_VAR, dl_len) == mbx::kLoadSmLen &&
              mbx::kVar + offsetof(LOAD_SM_VAR, un) == mbx::kLoadSmFrom);
static_assert(mbx::kVar + offsetof(READ_REV_VAR, biu_rev) == kReadRevBiuRevOffset &&
              mbx::kVar + offsetof(READ_REV_VAR, sm_rev) == kReadRevSmRevOffset);

// ---- results and globals of the layer -------------------------------------------------------------

inline constexpr uint32_t kMboxWrapperFailure = 0xFFFF0000;  // command and status stand in gErrorData
inline constexpr uint32_t kCtlRegWriteFailure = 0xFFFD0000;
inline constexpr uint32_t kDumpAddressRefused = 273;
// An adapter-memory dump answered with fewer words than were asked: a failed read, never data.
inline constexpr uint32_t kDumpShortAnswer = 0xFFEE0000;
// The status the layer gives when the library refused or failed a command without a mailbox status:
// the library's own "never reached the firmware" status.
inline constexpr uint16_t kMbxNotDelivered = 252;
inline constexpr uint16_t kMbxBusy = 253;

// mbxCommand and mbxStatus of the last command whose wrapper reported a failure.
extern uint16_t gErrorData[2];
// Board of the direct flash programming.
extern uint32_t WINboard;
// Process-wide diagnostic mode: 0 not set, 1 online, 2 offline.
extern uint32_t diagnosticMode;

// Stores the block's command and status in gErrorData.
void SetErrorData(MailboxBuffer mailbox);

// ---- mailbox layer --------------------------------------------------------------------------------

// Sends the block: SLI-2/3 adapters 128 bytes each way (2 busy retries), SLI-4 adapters through
// IssueMbox4. 0, or the block's 16-bit status; a library failure that left the status at 0 gives 252.
uint32_t IssueMbox1(uint32_t adapter, MailboxBuffer mailbox);
// SLI-4 path: 256 bytes each way, 1 busy retry. Results as IssueMbox1.
uint32_t IssueMbox4(uint32_t adapter, MailboxBuffer mailbox);

// Reads count words (at most 27 per call) of adapter memory from address into destination, which
// takes at most its own size. 0; 273 address outside the readable range; kDumpShortAnswer when the
// answer holds fewer words than asked (destination untouched); the IssueMbox1 result.
uint32_t DumpMemory1(uint32_t adapter, std::span<uint8_t> destination, uint32_t address, uint32_t count);
uint32_t DumpMemory(uint32_t adapter, std::span<uint8_t> destination, uint32_t address, uint32_t count);

// Control registers of SLI-2/3 boards, through the library. The I/O forms address WINboard (the base
// argument only names the register window of the board being programmed); a failed read reads 0.
uint32_t ReadCtlReg1(uint32_t adapter, uint32_t* value, uint32_t offset);
uint32_t WriteCtlReg1(uint32_t adapter, uint32_t* value, uint32_t offset);
uint32_t ReadIoReg(uint32_t base, uint32_t offset);
uint32_t WriteIoReg(uint32_t base, uint32_t offset, uint32_t value);  // 0 or the library status
void WriteIoReg1(uint32_t board, uint32_t ignored, uint32_t offset, uint32_t value);
// 0, or the library status.
uint32_t GetLinkInfo(uint32_t adapter, LINKINFO* info);

int IsItDirectDownloadJedecID(uint32_t adapter);
int IsItDirectDownloadJedecID1();
int IsIt2MjedecID(uint32_t adapter);
// 1 when the driver runs the board in SLI mode 4 and offers the extended SLI-4 mailbox.
int IsIssueMboxV2ExtSupported(uint32_t adapter);
// Family 0xF180 boards are left alone (0xF180); else the library's SetBrdEnv.
uint32_t SetBrdEnv_Common(uint32_t adapter, uint32_t mode);
// Keeps diagnosticMode: mode 1 or 2 stores it (0), mode 0 answers it, others 0.
uint32_t SetBrdEnv_Windows(uint32_t adapter, uint32_t mode);
void SetBoardToONDI(uint32_t adapter);
void SetBoardToOFFDI(uint32_t adapter);

// ---- SLI-3 command wrappers -----------------------------------------------------------------------

// Bytes of the answers the wrappers copy out.
inline constexpr size_t kNvparmsBytes = 40;
inline constexpr size_t kNvparmsCnaBytes = 252;
inline constexpr size_t kReadConfigBytes = 44;
inline constexpr size_t kReadStatusBytes = 48;
inline constexpr size_t kLinkStatBytes = 40;

// The fixed word that every WRITE_WWN command carries in its first parameter word.
inline constexpr uint32_t kUlaGuardWord = 0x57574E01;

// out must hold 252 bytes for converged functions, 40 for others.
uint32_t ReadNvparms(uint32_t adapter, std::span<uint8_t> out);
uint32_t InitLink(uint32_t adapter, const INIT_LINK_VAR& params);
uint32_t ConfigLink(uint32_t adapter, const CONFIG_LINK& params);
uint32_t ConfigRing(uint32_t adapter, const CONFIG_RING_VAR& params);
uint32_t ReadConfig(uint32_t adapter, std::span<uint8_t, kReadConfigBytes> out);
uint32_t ReadStatus(uint32_t adapter, std::span<uint8_t, kReadStatusBytes> out, uint32_t clear);
uint32_t MbxReturnLinkStat(uint32_t adapter, std::span<uint8_t, kLinkStatBytes> out);
uint32_t DeleteLoadEntry(uint32_t adapter, const PROG_ID& progId);
// Board offline around the command, online again whatever its outcome.
uint32_t Restart(uint32_t adapter, uint32_t a, uint32_t b);
uint32_t ReadUla(uint32_t adapter, std::span<uint32_t, 2> out);
uint32_t WriteUla(uint32_t adapter, std::span<const uint32_t, 2> in);

// Adapter-memory probes at 0x80001C.
uint32_t ReadJedecID(uint32_t adapter);
uint32_t GetJedecId(uint32_t adapter);
uint32_t GetFullJedecId(uint32_t adapter);

// Board offline, then 0x08000000 and 0 written to the register at 12. 0; 0xFFFD0000 a failed write
// (the board stays offline).
uint32_t InitializeWispen(uint32_t adapter);
uint32_t GetAdapterState(uint32_t adapter);
uint32_t MapVirtualToPhysical(uint32_t address);

// ---- pure builders --------------------------------------------------------------------------------

// DUMP_MEMORY of adapter memory (type 1, Hc): count words from address with its low two bits cleared.
void BuildDumpMemory(MailboxBuffer mailbox, uint32_t address, uint32_t count);
// The answer of an adapter-memory dump: 0 when it holds the `asked` words it was sent for, else
// kDumpShortAnswer.
uint32_t DumpAnswerWhole(std::span<const uint8_t> mailbox, uint32_t asked);
// The readable-address test of DumpMemory1: true when the address may be read.
bool DumpAddressAllowed(uint32_t address, bool directDownloadPart);
// 1 for the JEDEC ids of the direct-download flash parts, of the 2 MB flash parts.
bool IsDirectDownloadJedec(uint16_t jedecId);
bool Is2MJedec(uint16_t jedecId);

#endif
