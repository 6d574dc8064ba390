// Boot BIOS maintenance during absolute downloads: the boot images in the adapter's flash, the boot
// BIOS and expansion-ROM wakeup slots a DWC or BWC record sets, their activation, and the family check
// of the boot image inside a DWC record.
#ifndef TOLVANE_BOOT_BIOS_H
#define TOLVANE_BOOT_BIOS_H

#include "Wakeup.h"

#include <cstdint>
#include <cstdio>

inline constexpr uint32_t kBootIdEntries = 10;

// The boot BIOS images found in the adapter's flash load list (GetBootBiosImages1).
extern PROG_ID bootId[kBootIdEntries];

void GetBootBiosImages1(uint32_t adapter);
// Each returns 0 or the failure of the expansion-ROM activation; done is set once the slots changed.
int maintainBootBios_DWC1(uint32_t adapter, WAKEUP_PARMS* parms, int* done);
int maintainBootBios_DWC2(uint32_t adapter, WAKEUP_PARMS* parms, int* done);
int maintainBootBios_BWC(uint32_t adapter, WAKEUP_PARMS* parms, int* done, uint32_t newWord0);

// Sets the slots of the record's images in `parms`: the first firmware record of a file over the
// adapter's parameters as read, a later one (laterDwc) over what the download named before it.
// 1 a slot was set, 0 none; 0xFFFF0000 the wakeup parameters cannot be read; 0xFFF90001 a seek
// failed; a broken embedded chain or a failed activation gives its status.
int BuildWakeupParms2Mb_DWC(uint32_t adapter, int fileKind, int bwcFlag, std::FILE* file, long recordOffset,
                            const AIF_HEADER* header, WAKEUP_PARMS* parms, bool laterDwc = false);
// 1, or the failure of the expansion-ROM activation.
int BuildWakeupParms2Mb_BWC(uint32_t adapter, int fileKind, std::FILE* file, long recordOffset,
                            const AIF_HEADER* header, WAKEUP_PARMS* parms);
// 0, 0xFFF70001 (first embedded boot image not for this family), 0xFFF90001, or a broken chain's status.
int ValidateBootBIOS(uint32_t adapter, long recordOffset, const AIF_HEADER* header, std::FILE* file);

#endif
