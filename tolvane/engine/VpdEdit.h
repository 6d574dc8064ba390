// Editing of a Fibre Channel adapter's VPD (configuration region 14): one vendor keyword of the
// read-only resource replaced or added, the "RV" checksum kept valid, and the region written back.
#ifndef TOLVANE_VPD_EDIT_H
#define TOLVANE_VPD_EDIT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The edited image: the first 1024 bytes of region 14.
inline constexpr size_t kVpdImageBytes = 1024;
using VpdImage = std::span<uint8_t, kVpdImageBytes>;
using ConstVpdImage = std::span<const uint8_t, kVpdImageBytes>;

// Tags and the longest keyword data an edit takes.
inline constexpr uint8_t kVpdIdentifierTag = 0x82;
inline constexpr uint8_t kVpdReadOnlyTag = 0x90;
inline constexpr uint8_t kVpdEndTag = 0x78;
inline constexpr uint32_t kVpdFieldDataMax = 64;

// Statuses of the editing operations.
inline constexpr uint32_t kVpdEditBadArgument = 4;   // missing argument, data too long, or a result that does not fit
inline constexpr uint32_t kVpdEditMissing = 178;     // read-only resource, keyword or "RV" missing
inline constexpr uint32_t kVpdEditMalformed = 250;   // no identifier string first, or an "RV" checksum that does not verify
inline constexpr uint32_t kVpdEditReadFailed = 1;    // the region cannot be read
inline constexpr uint32_t kVpdEditSmallMailbox = 2;  // the adapter cannot take the 1024-byte write
inline constexpr uint32_t kVpdWriteRebuildFailed = 1;

// The 8-bit sum of the bytes.
uint8_t ComputeAddingChecksum(std::span<const uint8_t> bytes);

// Position in the image of what name asks for: a name whose first byte is 0x82 the identifier string,
// 0x90 the read-only resource tag, a two-character text that keyword of the read-only resource.
// Nothing for a missing one, and for anything the image's own lengths would place outside it.
std::optional<size_t> FindVpdTag(ConstVpdImage image, const char* name);

// True when the image holds an "RV" keyword and the bytes from the start through its checksum byte
// sum to 0 modulo 256.
bool VpdChecksumVerifies(ConstVpdImage image);

// True when bytes (a VPD file, at most kVpdImageBytes of it read) begin with the identifier string
// and hold a read-only resource whose "RV" checksum verifies: a file that may go into region 14.
bool VpdFileVerifies(std::span<const uint8_t> bytes);

// Takes the keyword out of the read-only resource and closes the gap; "RV" then fills the resource up
// to its old end. 0, 4, 178 or 250; the image is unchanged on failure.
uint32_t RemoveVxVpdField(VpdImage image, const char* keyword);
// Writes the keyword with length bytes of data where "RV" began, then a new "RV" of at least 4 bytes
// whose field ends on the last byte but one of a 128-byte block; the resources that followed the
// read-only one and the end tag move along and start on that last byte. The read-only resource's
// declared length follows its new end. 0, 4, 178 or 250 (also when no end tag closes the resources);
// the image is unchanged on failure.
uint32_t InsertVxVpdField(VpdImage image, const char* keyword, const uint8_t* data, uint8_t length);

// Replaces or adds the keyword in the adapter's VPD and writes it back; the VPD as read is written
// back when the write fails. 0; 4; 178; 250; 1 when the region cannot be read; else the write's
// failure (that of the write-back when it fails too).
uint32_t AppendVxVPDField(uint32_t adapter, const char* keyword, const uint8_t* data, uint32_t length);

// Writes the 1024 bytes of the image into region 14 (length is not used). Only when the adapter
// answers that the region is damaged is it rebuilt (after a clean-up shows the adapter takes region
// commands) and the image written into it again. 0; 2 without the large mailbox; the library's status
// of a failed write, the region left as it was (3: the library refuses the call, SLI-4 boards); that
// of the write after a rebuild; 1 (WIN_Error 38) when the rebuild failed.
uint32_t WriteVpd(uint32_t adapter, ConstVpdImage image, uint32_t length);

#endif
