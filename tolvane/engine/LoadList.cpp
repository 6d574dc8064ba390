// Flash and RAM load lists of Fibre Channel adapters, read from adapter memory.
#include "LoadList.h"

#include "CommonCode.h"
#include "Wakeup.h"
#include "diaglib.h"
#include "wintolvane.h"

#include <algorithm>
#include <array>
#include <cstring>

// Walks the load lists held in adapter memory, names the images on them and deletes stored images.
// GetNextEntry follows one link per call, and ReadFlashLoadList gathers the flash chain into a
// fixed array, from which deletion by type and the boot-image report then work. Descriptions need
// further reads through ImageNameAddress, so walking a list also reads the images it points to.
// DeleteFlash does not use the list: it takes its target from Fprog_id, which must be set before
// the call, and leaves its result in WIN_Error as well as returning it.
PROG_ID Fprog_id{};

namespace {

constexpr char kAvailable[] = "<Available>";
constexpr char kUnknown[] = "<Unknown>";
constexpr uint8_t kHighestType = 0x0E;

// The count given to DumpMemory is in words, so 1 fills the four bytes. On a failed read *value
// keeps what it held.
uint32_t ReadWord(uint32_t adapter, uint32_t address, uint32_t* value)
{
    std::array<uint8_t, 4> b{};
    const uint32_t rc = DumpMemory(adapter, b, address, 1);
    if (rc == 0)
        std::memcpy(value, b.data(), 4);
    return rc;
}

void SetDescription(LOAD_LIST_ENTRY* entry, const char* text)
{
    std::snprintf(entry->description, sizeof entry->description, "%s", text);
}

// A cursor of 0 starts the walk at the list head; after that it holds the address of the entry to
// read next. The chain is circular, so a cursor equal to the head means the end, and a head that
// points to itself means an empty list.
uint32_t GetNextEntry(uint32_t adapter, LOAD_LIST_ENTRY* entry, uint32_t* cursor, uint32_t head, uint32_t words)
{
    if (*cursor == head)
        return LOAD_LIST_END;
    if (*cursor == 0) {
        const uint32_t rc = ReadWord(adapter, head, cursor);
        if (rc != 0)
            return rc;
        if (*cursor == head)
            return LOAD_LIST_EMPTY;
    }
    // Sized for the longer RAM entry (36 bytes); a flash entry uses only the first 24.
    std::array<uint8_t, kRamEntryWords * 4> raw{};
    const uint32_t rc = DumpMemory(adapter, std::span(raw).first(words * 4), *cursor, words);
    if (rc != 0)
        return rc;
    const bool flash = head == kFlashListHead;
    ParseLoadListEntry(std::span(raw).first(words * 4), flash, *entry);
    // The cursor moves on only after this succeeds, so a failed read leaves it on the same entry.
    GetProgramDescription(adapter, flash ? 1 : 0, entry);
    *cursor = entry->next;
    return 0;
}

}  // namespace

bool IsFreeProgId(const PROG_ID& id)
{
    // Erased flash reads as all ones, so both an all-zero and an all-ones first word count as
    // free. The second word is not looked at.
    uint32_t w0 = 0;
    std::memcpy(&w0, &id, 4);
    return w0 == 0 || w0 == 0xFFFFFFFF;
}

void ParseLoadListEntry(std::span<const uint8_t> words, bool flash, LOAD_LIST_ENTRY& entry)
{
    const size_t need = (flash ? kFlashEntryWords : kRamEntryWords) * 4;
    // Cleared before the size check, so words that are too short give an all-zero entry, which
    // IsFreeProgId then reports as free.
    entry = LOAD_LIST_ENTRY{};
    if (words.size() < need)
        return;
    entry.next = GetWord(words, 0);
    entry.word1 = GetWord(words, 4);
    entry.image = GetWord(words, 8);
    entry.word3 = GetWord(words, 12);
    std::memcpy(&entry.progId, words.data() + (flash ? 16 : 28), sizeof entry.progId);
}

void DescribeFromName(std::span<const uint8_t, 24> name, uint8_t type, char (&description)[24])
{
    std::memset(description, 0, sizeof description);
    for (size_t i = 0; i < sizeof description; ++i) {
        // Other types store the text with the bytes of each word reversed: i ^ 3 reads indexes 3,
        // 2, 1, 0, then 7, 6, 5, 4. Boot BIOS names are read straight through.
        const char c = static_cast<char>(name[type == PROG_TYPE_BOOT_BIOS ? i : (i ^ 3)]);
        if (c == '\0' || c == '\n')
            return;
        description[i] = c;
    }
    // No terminator within the 24 characters: not a name.
    std::memset(description, 0, sizeof description);
}

bool LoadListGuard::Visit(uint32_t address)
{
    if (count_ == kMaxLoadListEntries)
        return false;
    for (uint32_t i = 0; i < count_; ++i)
        if (seen_[i] == address)
            return false;
    seen_[count_++] = address;
    return true;
}

uint32_t GetNextFlashEntry(uint32_t adapter, LOAD_LIST_ENTRY* entry, uint32_t* cursor)
{
    return GetNextEntry(adapter, entry, cursor, kFlashListHead, kFlashEntryWords);
}

uint32_t GetNextRamEntry(uint32_t adapter, LOAD_LIST_ENTRY* entry, uint32_t* cursor)
{
    return GetNextEntry(adapter, entry, cursor, kRamListHead, kRamEntryWords);
}

uint32_t ReadFlashLoadList(uint32_t adapter, FLASH_LOAD_LIST* list)
{
    list->count = 0;
    uint32_t cursor = 0;
    LoadListGuard guard;
    uint32_t rc = GetNextFlashEntry(adapter, &list->entries[0], &cursor);
    if (rc != 0)
        return rc;
    for (;;) {
        // Counted once the entry is completely read, so after an error count still covers only
        // filled entries. Ten entries whose last link is the head succeed; any other tenth link
        // gives LOAD_LIST_TOO_LONG before entries[10] could be written.
        ++list->count;
        if (cursor == kFlashListHead)
            return 0;
        // An eleventh entry does not fit; a chain that comes back to itself never ends.
        if (list->count == kMaxLoadListEntries || !guard.Visit(cursor))
            return LOAD_LIST_TOO_LONG;
        rc = GetNextFlashEntry(adapter, &list->entries[list->count], &cursor);
        if (rc != 0)
            return rc == LOAD_LIST_END ? 0 : rc;
    }
}

uint32_t ImageNameAddress(uint32_t adapter, const LOAD_LIST_ENTRY& entry, bool flashList, uint32_t* address)
{
    const uint8_t type = entry.progId.Type;
    uint32_t body = entry.image;
    uint32_t rc = 0;
    if (flashList) {
        uint32_t flags = 0;
        if ((rc = ReadWord(adapter, entry.image + 12, &flags)) != 0)
            return rc;
        // The header length depends on a flag in the image itself, so the flags word has to be
        // read before anything in the body can be found.
        body = entry.image + ((flags & PRG_FLAG_LONG_HEADER) ? PRG_LONG_HEADER_SIZE : PRG_HEADER_SIZE);
    }
    uint32_t text = 0;
    if ((rc = ReadWord(adapter, body + (type == 0 ? 4 : 8), &text)) != 0)
        return rc;
    text &= ~3u;
    if (flashList) {
        uint32_t link = 0;
        if ((rc = ReadWord(adapter, entry.image + 28, &link)) != 0)
            return rc;
        // With body 0x1020, link address 0x8000 and text address 0x8040, the name is at 0x1060.
        // RAM programs skip this step and use the text address as it stands.
        text = body + (text - link);
    }
    *address = text;
    return 0;
}

uint32_t GetProgramDescription(uint32_t adapter, uint16_t flashList, LOAD_LIST_ENTRY* entry)
{
    // Tested before the type, because a free slot has no image whose name could be read.
    if (IsFreeProgId(entry->progId)) {
        SetDescription(entry, kAvailable);
        return 0;
    }
    const uint8_t type = entry->progId.Type;
    if (type > kHighestType) {
        SetDescription(entry, kUnknown);
        return 0;
    }
    uint32_t text = 0;
    uint32_t rc = ImageNameAddress(adapter, *entry, flashList != 0, &text);
    if (rc != 0)
        return rc;
    std::array<uint8_t, 24> name{};
    if ((rc = DumpMemory(adapter, name, text, 6)) != 0)
        return rc;
    DescribeFromName(name, type, entry->description);
    return 0;
}

uint32_t DeleteImageTypeExcept(uint32_t adapter, uint8_t type, const PROG_ID* keep)
{
    // The whole list is copied before the first deletion, so deleting cannot disturb the walk. An
    // empty list comes back as LOAD_LIST_EMPTY, not 0, and a failed deletion stops the loop with
    // the earlier ones already done.
    FLASH_LOAD_LIST list{};
    const uint32_t rc = ReadFlashLoadList(adapter, &list);
    if (rc != 0)
        return rc;
    for (uint32_t i = 0; i < list.count; ++i) {
        const PROG_ID& id = list.entries[i].progId;
        if (IsFreeProgId(id) || id.Type != type)
            continue;
        // The running image is told by word 0, as IsWakeupImage tells it.
        if (keep != nullptr && std::memcmp(&id, keep, 4) == 0)
            continue;
        const uint32_t del = DeleteLoadEntry(adapter, id);
        if (del != 0)
            return del;
    }
    return 0;
}

uint32_t DeleteImageType(uint32_t adapter, uint8_t type)
{
    return DeleteImageTypeExcept(adapter, type, nullptr);
}

// Returns 255 when the list cannot be read, is empty or holds no boot BIOS; otherwise the enabled
// state of the last one found. When the read fails, the report is left untouched.
uint8_t IsBootBiosEnabled(uint32_t adapter, BOOT_IMAGE_REPORT* report)
{
    FLASH_LOAD_LIST list{};
    if (ReadFlashLoadList(adapter, &list) != 0)
        return 255;
    report->enabledCount = 0;
    report->disabledCount = 0;
    uint8_t result = 255;
    uint32_t items = 0;
    for (uint32_t i = 0; i < list.count; ++i) {
        const PROG_ID& id = list.entries[i].progId;
        if (IsFreeProgId(id) || id.Type != PROG_TYPE_BOOT_BIOS)
            continue;
        // Cannot overrun: items has as many places as the list has entries.
        BOOT_IMAGE_ITEM& item = report->items[items++];
        item.progId = id;
        item.enabled = IsWakeupImage(adapter, &id) == 1 ? 1 : 0;
        ++(item.enabled ? report->enabledCount : report->disabledCount);
        result = item.enabled;
    }
    return result;
}

int DeleteFlash(uint32_t adapter)
{
    MailboxBuf mb;
    mb.bytes[mbx::kOwner] = mbx::kOwnerBit;
    mb.bytes[mbx::kCommand] = MBX_DEL_LD_ENTRY;
    mb.bytes[mbx::kVar] = 1;  // the flash load list
    std::memcpy(mb.bytes.data() + 8, &Fprog_id, sizeof Fprog_id);
    int result = 0;
    WAKEUP_PARMS parms{};
    if (IssueMbox1(adapter, mb.span()) != 0) {
        std::snprintf(szTempBuffer, sizeof szTempBuffer, "Delete Load Entry fails");
        result = 42;
    } else if (ReadWakeupParms(adapter, &parms) != 0) {
        std::snprintf(szTempBuffer, sizeof szTempBuffer, "Read Wakeup Parms error");
        result = 19;
    } else {
        uint32_t slot = 0, deleted = 0;
        std::memcpy(&slot, &parms.boot_bios, 4);
        std::memcpy(&deleted, &Fprog_id, 4);
        // Only word 0 is compared. The boot BIOS slot is cleared so that it does not go on naming
        // the deleted image; this comes after the deletion, so results 19 and 20 mean the image is
        // already gone.
        if (slot == deleted) {
            parms.boot_bios = PROG_ID{};
            if (UpdateWakeupParms1(adapter, &parms) != 0) {
                std::snprintf(szTempBuffer, sizeof szTempBuffer, "Update Wakeup Parms error");
                result = 20;
            }
        }
    }
    if (result != 0)
        PrintTwo();
    WIN_Error = static_cast<uint32_t>(result);
    return result;
}
