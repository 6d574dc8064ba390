// Flash and RAM load lists of Fibre Channel adapters: the walkers, image descriptions, deletion of
// stored images and the boot-image report.
#ifndef TOLVANE_LOAD_LIST_H
#define TOLVANE_LOAD_LIST_H

#include "DiaglibCommon.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

// The utility's copy of one list entry.
struct LOAD_LIST_ENTRY {
    uint32_t next;        // word 0: adapter address of the next entry
    uint32_t word1;
    uint32_t image;       // word 2: adapter address of the image (flash) or program (RAM)
    uint32_t word3;
    PROG_ID progId;       // words 4-5 (flash) or 7-8 (RAM)
    char description[24];
};
static_assert(std::is_standard_layout_v<LOAD_LIST_ENTRY> && sizeof(LOAD_LIST_ENTRY) == 48);
static_assert(offsetof(LOAD_LIST_ENTRY, progId) == 16 && offsetof(LOAD_LIST_ENTRY, description) == 24);

inline constexpr uint32_t kMaxLoadListEntries = 10;

struct FLASH_LOAD_LIST {
    uint32_t count;
    LOAD_LIST_ENTRY entries[kMaxLoadListEntries];
};

struct BOOT_IMAGE_ITEM {
    PROG_ID progId;
    uint8_t enabled;
};

struct BOOT_IMAGE_REPORT {
    uint32_t enabledCount;
    uint32_t disabledCount;
    BOOT_IMAGE_ITEM items[kMaxLoadListEntries];
};

inline constexpr uint32_t kFlashListHead = 0x79C;
inline constexpr uint32_t kRamListHead = 0x794;
inline constexpr uint32_t kFlashEntryWords = 6;
inline constexpr uint32_t kRamEntryWords = 9;

// Results of the walkers.
inline constexpr uint32_t LOAD_LIST_EMPTY = 1;
inline constexpr uint32_t LOAD_LIST_END = 2;
// A list that does not end within kMaxLoadListEntries entries, or comes back to an entry already
// walked: the adapter's list is not one this utility can hold.
inline constexpr uint32_t LOAD_LIST_TOO_LONG = 0xFFEE0000;

// The image that DeleteFlash removes.
extern PROG_ID Fprog_id;

// Pure parts.
bool IsFreeProgId(const PROG_ID& id);
// Fills next, word1, image, word3 and progId from words read at an entry (6 flash words, 9 RAM words).
void ParseLoadListEntry(std::span<const uint8_t> words, bool flash, LOAD_LIST_ENTRY& entry);
// The description from the 24 name bytes of an image: "" when no NUL or line feed ends it.
void DescribeFromName(std::span<const uint8_t, 24> name, uint8_t type, char (&description)[24]);

// Remembers the entries a walk has passed, so that a list that never returns to its head ends.
class LoadListGuard {
public:
    // false when the address was already walked or the bound is reached.
    bool Visit(uint32_t address);

private:
    uint32_t seen_[kMaxLoadListEntries]{};
    uint32_t count_ = 0;
};

uint32_t GetNextFlashEntry(uint32_t adapter, LOAD_LIST_ENTRY* entry, uint32_t* cursor);
uint32_t GetNextRamEntry(uint32_t adapter, LOAD_LIST_ENTRY* entry, uint32_t* cursor);
uint32_t ReadFlashLoadList(uint32_t adapter, FLASH_LOAD_LIST* list);
uint32_t DeleteImageType(uint32_t adapter, uint8_t type);
// As DeleteImageType, but the image named by `keep` stays (the running image of the type).
uint32_t DeleteImageTypeExcept(uint32_t adapter, uint8_t type, const PROG_ID* keep);
// The adapter address of the name stored in an image: the image's text address (word 1 of a test
// program's body, word 2 of any other), translated from its link address into flash for the flash
// list. 0, or the failed read's status.
uint32_t ImageNameAddress(uint32_t adapter, const LOAD_LIST_ENTRY& entry, bool flashList, uint32_t* address);
uint32_t GetProgramDescription(uint32_t adapter, uint16_t flashList, LOAD_LIST_ENTRY* entry);
uint8_t IsBootBiosEnabled(uint32_t adapter, BOOT_IMAGE_REPORT* report);
int DeleteFlash(uint32_t adapter);

#endif
