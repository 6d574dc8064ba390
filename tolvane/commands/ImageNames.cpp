// Image names of the flash load list (the boot lists show them) and the bounded walk to one entry.
#include "ImageNames.h"

#include "Revision.h"
#include "diaglib.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Counted in 32-bit words, as DumpMemory takes its length: 12 words fill the 48-byte buffer of one
// entry.
constexpr uint32_t kEntryWords = 12;

// Cuts the text to the room of `out`, terminator included; an empty span has no place even for the
// terminator and is left alone.
void Copy(std::span<char> out, const char* text)
{
    if (!out.empty()) {
        std::snprintf(out.data(), out.size(), "%s", text);
    }
}

}  // namespace

void NameFromStoredBytes(std::span<const uint8_t, kImageNameBytes> bytes, bool asStored, std::span<char> out)
{
    if (out.empty()) {
        return;
    }
    size_t n = 0;
    // Stopping one short of the room keeps a place for the terminator; with 24 bytes of room at
    // most 23 characters are copied.
    for (; n < bytes.size() && n + 1 < out.size(); ++n) {
        // XOR with 3 mirrors the index inside its four-byte word: 0, 1, 2, 3 read bytes 3, 2, 1,
        // 0, and 4 reads 7. The 24 bytes are whole words, so the index stays below 24.
        const char c = static_cast<char>(bytes[asStored ? n : (n ^ 3)]);
        if (c == '\0' || c == '\n') {
            break;
        }
        out[n] = c;
    }
    out[n] = '\0';
}

void GetImageDescription(const PROG_ID& id, std::span<char> out)
{
    const char* name = ProgTypeName(id.Type);
    if (name[0] != '\0') {
        Copy(out, name);
    }
}

uint32_t GetImageName(uint8_t index, const LOAD_LIST_ENTRY& entry, int flashList, std::span<char> out)
{
    if (IsFreeProgId(entry.progId)) {
        Copy(out, kAvailableSlot);
        return 0;
    }
    // Cleared before any step that can fail, so an early return leaves an empty name and not the
    // caller's old text.
    Copy(out, "");
    if (entry.progId.Type == PROG_TYPE_BOOT_BIOS) {
        std::array<char, 32> text{};
        show_encoded_rev1(index, EncodedRevOf(entry.progId), text);
        Copy(out, text.data());
        return 0;
    }
    uint32_t address = 0;
    uint32_t rc = ImageNameAddress(index, entry, flashList == 1, &address);
    if (rc != 0) {
        return rc;
    }
    std::array<uint8_t, kImageNameBytes> bytes{};
    if ((rc = DumpMemory(index, bytes, address, kImageNameBytes / 4)) != 0) {
        return rc;
    }
    NameFromStoredBytes(bytes, false, out);
    return 0;
}

void GetImageName_new(uint8_t /*index*/, const LOAD_LIST_ENTRY& entry, int /*flashList*/, std::span<char> out)
{
    if (IsFreeProgId(entry.progId)) {
        Copy(out, kAvailableSlot);
        return;
    }
    std::array<uint8_t, kImageNameBytes> bytes{};
    std::memcpy(bytes.data(), entry.description, bytes.size());
    NameFromStoredBytes(bytes, true, out);
}

uint32_t GetFlashLoadEntry(uint8_t index, uint32_t n, LOAD_LIST_ENTRY& out)
{
    std::array<uint8_t, 4> head{};
    if (DumpMemory(index, head, kFlashListHead, 1) != 0) {
        return 1;
    }
    uint32_t address = GetWord(head, 0);
    // The list is circular and lives in adapter memory: walk no further than a load list holds
    // and never twice through the same entry, whatever the words say.
    LoadListGuard guard;
    for (uint32_t position = 0;; ++position) {
        // The last entry links back to the list head, so meeting that address ends the walk; an
        // empty list ends here at position 0.
        if (address == kFlashListHead || !guard.Visit(address)) {
            return 1;
        }
        std::array<uint8_t, kEntryWords * 4> raw{};
        if (DumpMemory(index, raw, address, kEntryWords) != 0) {
            return 1;
        }
        if (position == n) {
            LOAD_LIST_ENTRY entry{};
            std::memcpy(&entry, raw.data(), sizeof entry);
            if (IsFreeProgId(entry.progId)) {
                return 1;
            }
            // Assigned only after the free-slot test, so each return of 1 leaves the caller's
            // entry untouched.
            out = entry;
            return 0;
        }
        // Word 0 of an entry is the link to the next one.
        address = GetWord(raw, 0);
    }
}
