// Wakeup parameters: the record in configuration region 4 that names the image the adapter starts
// for each image type; reading, slot rules, writing back, and the expansion-ROM activation.
#ifndef TOLVANE_WAKEUP_H
#define TOLVANE_WAKEUP_H

#include "DiagServices.h"
#include "DiaglibCommon.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <type_traits>

// Fifteen host-order words as the region dump returns them.
struct WAKEUP_PARMS {
    PROG_ID prog_id;       // 0-7: functional firmware (type 2)
    uint32_t boot_select;  // 8-11: jumper settings; bits above 4 are kept as read
    PROG_ID boot_bios;     // 12-19: type 3; all zero starts no boot BIOS
    PROG_ID sli1;          // 20-27: type 6
    PROG_ID sli2;          // 28-35: type 7
    PROG_ID sli3;          // 36-43: type 11
    PROG_ID sli4;          // 44-51: type 14
    PROG_ID exp_rom;       // 52-59: the boot BIOS as activated on 2 MB families
};
static_assert(std::is_standard_layout_v<WAKEUP_PARMS> && sizeof(WAKEUP_PARMS) == 60);
static_assert(offsetof(WAKEUP_PARMS, boot_select) == 8 && offsetof(WAKEUP_PARMS, boot_bios) == 12);
static_assert(offsetof(WAKEUP_PARMS, sli1) == 20 && offsetof(WAKEUP_PARMS, sli2) == 28);
static_assert(offsetof(WAKEUP_PARMS, sli3) == 36 && offsetof(WAKEUP_PARMS, sli4) == 44);
static_assert(offsetof(WAKEUP_PARMS, exp_rom) == 52);

inline constexpr uint32_t kWakeupRegion = 4;
inline constexpr uint32_t kWakeupBytes = 60;
inline constexpr uint32_t WAKEUP_NO_SLOT = 0xFFF10000;      // image type without a wakeup slot
inline constexpr uint32_t WAKEUP_FAILURE = 0xFFFF0000;      // record read or write failed
inline constexpr uint32_t EXP_ROM_BAD_PROGRESS = 0xFFEC0000;
inline constexpr uint32_t kAifHeaderBytes = 128;
// Requests of one expansion-ROM step before the activation is given up as stuck.
inline constexpr uint32_t kExpRomMaxRounds = 64;
// Packed images an absolute file is walked for before the walk is given up.
inline constexpr uint32_t kMaxPackedImages = 64;

// Byte offset of the slot of an image type, or nullopt for the types without one.
std::optional<size_t> WakeupSlotOffset(uint8_t type);
// The slot of an image type in a record, or nullptr.
PROG_ID* WakeupSlot(WAKEUP_PARMS& parms, uint8_t type);

// Pure slot rule of UpdateWakeupParms: stores the id in its type's slot (and for type 3 on a 2 MB
// family in the expansion-ROM slot too). 0, or WAKEUP_NO_SLOT with the record unchanged.
uint32_t PutWakeupSlot(WAKEUP_PARMS& parms, const PROG_ID& id, bool twoMbFamily);
// The rule of UpdateTempWakeupParms: types 2, 3, 6, 7 and 11 only.
uint32_t PutTempWakeupSlot(WAKEUP_PARMS& parms, const PROG_ID& id, bool twoMbFamily);

// UPDATE_CFG write of the record into region 4 (the first `clear` bytes of the buffer zeroed first).
void BuildWakeupWrite(MailboxBuffer mailbox, const WAKEUP_PARMS& parms, bool ownerAndVbit, size_t clear);
// LOAD_EXP_ROM request of one step.
void BuildLoadExpRom(MailboxBuffer mailbox, uint8_t step, uint32_t address, const PROG_ID& id);

// Adapter operations; 0 is success.
// The whole 60-byte record, or the dump's failure (kRegionShortRead for fewer bytes), *parms untouched.
int ReadWakeupParms(uint32_t adapter, WAKEUP_PARMS* parms);
int UpdateWakeupParms(uint32_t adapter, const PROG_ID* id);
int UpdateTempWakeupParms(uint32_t adapter, const PROG_ID* id, WAKEUP_PARMS* parms);
int UpdateWakeupParms1(uint32_t adapter, const WAKEUP_PARMS* parms);
int UpdateAbsWakeupParms(uint32_t adapter, const WAKEUP_PARMS* parms);
int DisableBootBios(uint32_t adapter);
int IsWakeupImage(uint32_t adapter, const PROG_ID* id);
int BuildWakeupParms(uint32_t adapter, std::FILE* file, uint8_t* aifHeader, WAKEUP_PARMS* parms);
int processLoadExpRom(uint32_t adapter, const WAKEUP_PARMS* parms, int noUpdate);

#endif
