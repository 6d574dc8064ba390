// The boot configuration regions of Fibre Channel ports on the adapter: readers and writers of
// regions 0 (non-volatile port parameters), 8, 9 and 10, the re-creation of a region in flash and
// the initial contents of the three boot forms. Every operation takes the 0-based adapter index and
// returns a status of the table below.
#ifndef TOLVANE_BOOT_REGIONS_H
#define TOLVANE_BOOT_REGIONS_H

#include "BootRecords.h"
#include "diaglib.h"

#include <cstdint>
#include <span>

inline constexpr uint32_t kCluOk = 0;
inline constexpr uint32_t kCluFailed = 1;         // mailbox or transport failure
inline constexpr uint32_t kCluStatusE0 = 2;       // region read answered 0xE0
inline constexpr uint32_t kCluZeroNvParms = 21;   // Torvik FC: all-zero NV parameters refused
inline constexpr uint32_t kCluNoEntry = 217;      // the region has no entry or is not initialised
inline constexpr uint32_t kCluReinitialise = 218; // the write was refused: re-initialise the region
inline constexpr uint32_t kCluWriteFailed = 219;  // an SLI-4 write failed, an unknown flash layout, or a
                                                  // form these adapters do not take

// Response word of an UPDATE_CFG the adapter refused because the region must be initialised first.
inline constexpr uint32_t kCluRspReinitialise = 0xFFFFFFF5;
// Flash sector bases of the configuration regions by the first image's start address.
inline constexpr uint32_t kCluSectorBase20000 = 0x70000;
inline constexpr uint32_t kCluSectorBase40004 = 0x1E0000;

// Mailbox paths: Torvik ports through the SLI-4 entry point (64 words), others with the given counts.
uint32_t CLU_IssueMboxWithRetry(uint32_t board, MailboxBuf& mailbox, uint32_t inWords, uint32_t outBytes);
uint32_t CLU_IssueMboxWithRetryEx(uint32_t board, MailboxBuf& mailbox, uint8_t* extension, uint8_t mbOffset,
                                  uint32_t inExtWords, uint32_t outExtWords);
uint32_t CLU_IssueUpdateCfgMBox(uint32_t board, uint32_t reqType, uint32_t region, std::span<const uint8_t> data,
                                uint32_t* response);

uint32_t CLU_ReadNvParms(uint32_t board, Region0& out);
uint32_t CLU_WriteNvParms(uint32_t board, const Region0& in);

// Readers: the buffer is left untouched when the read fails.
uint32_t CLU_ReadConfigRegion0(uint32_t board, Region0& out);
uint32_t CLU_ReadConfigRegion8_X86(uint32_t board, Region8X86& out);
uint32_t CLU_ReadConfigRegion8_OB(uint32_t board, Region8OB& out);  // decoded form
uint32_t CLU_ReadConfigRegion9(uint32_t board, Region9& out);
uint32_t CLU_ReadConfigRegion10(uint32_t board, Region10& out);
uint32_t CLU_ReadWakeupParams(uint32_t board, WakeupBytes& out);

// Writers.
uint32_t CLU_WriteConfigRegionV2(uint32_t board, uint32_t region, std::span<const uint8_t> data);
uint32_t CLU_WriteConfigRegion(uint32_t board, uint32_t region, std::span<const uint8_t> data);
uint32_t CLU_WriteConfigRegionSLI4(uint32_t board, uint32_t region, std::span<const uint8_t> data);
uint32_t CLU_WriteConfigRegion0(uint32_t board, const Region0& in);
uint32_t CLU_WriteConfigRegion8_X86(uint32_t board, const Region8X86& in);
uint32_t CLU_WriteConfigRegion8_OB(uint32_t board, const Region8OB& decoded);
uint32_t CLU_WriteConfigRegion9(uint32_t board, const Region9& in);
uint32_t CLU_WriteConfigRegion10(uint32_t board, const Region10& in);

// Erases the region's flash sector and initialises it with `length` bytes: 0, 219 for a flash
// layout it does not know (nothing erased), or the status of the failing step (its number printed).
uint32_t CLU_ReconstructRegion(uint32_t board, uint32_t region, uint32_t length);
// The guarded LOAD_SM word of the sector erase.
uint32_t CluEraseWord();

void CLU_InitConfigRegion0Data(uint32_t board, Region0& out);
uint32_t CLU_XLRM_SetBootParamsX86Init(uint32_t board, int recreate);
uint32_t CLU_XLRM_SetBootParamsEFIInit(uint32_t board, int recreate);
uint32_t CLU_XLRM_SetBootParamsOBInit(uint32_t board, int recreate);

#endif
