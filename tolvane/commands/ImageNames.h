// Names of the images on a Fibre Channel adapter's flash load list: the name stored inside an
// image, the decoded version of a boot image, the fixed names of the image types, and the walk to
// the n-th entry of the flash load list.
#ifndef TOLVANE_IMAGE_NAMES_H
#define TOLVANE_IMAGE_NAMES_H

#include "DiaglibCommon.h"
#include "LoadList.h"

#include <cstdint>
#include <span>

inline constexpr char kAvailableSlot[] = "Available";
// Room of an image name, terminator included.
inline constexpr size_t kImageNameBytes = 24;

// The type's name into `out` (cut to its room); `out` is left unchanged for a type without a name.
void GetImageDescription(const PROG_ID& id, std::span<char> out);

// The name of the image an entry copy names: "Available" for an empty slot, the decoded version
// for a boot image, else the 24 bytes stored at the image's text address, each word's bytes
// reversed, cut at the first NUL or line feed and at the room of `out`. `flashList` 1 for entries
// of the flash load list (their text addresses are link addresses). 0, or the status of the
// failed memory read (the name is then empty).
uint32_t GetImageName(uint8_t index, const LOAD_LIST_ENTRY& entry, int flashList, std::span<char> out);

// The 24 name bytes the utility keeps in an entry copy, or "Available" for an empty slot.
void GetImageName_new(uint8_t index, const LOAD_LIST_ENTRY& entry, int flashList, std::span<char> out);

// Entry n (from 0) of the flash load list, 48 bytes read from adapter memory: 0 when it holds an
// image and was copied into `out`; 1 when it is empty, lies past the end of the list, cannot be
// read, or the list runs past the entries a load list can hold or comes back to an entry already
// walked (`out` is then unchanged).
uint32_t GetFlashLoadEntry(uint8_t index, uint32_t n, LOAD_LIST_ENTRY& out);

// Pure parts: the name of 24 stored bytes (each word's bytes reversed unless `asStored`), cut at
// the first NUL or line feed and at the room of `out`.
void NameFromStoredBytes(std::span<const uint8_t, kImageNameBytes> bytes, bool asStored, std::span<char> out);

#endif
