// World wide names of Fibre Channel adapters: the non-volatile and volatile port and node names
// (NV-parameter mailbox commands), the factory IEEE address, the saved-WWN files and the operator's
// interactive entry of names.
#ifndef TOLVANE_WWN_H
#define TOLVANE_WWN_H

#include "diaglib.h"

#include <array>
#include <cstdint>
#include <optional>

// A name as two host-order words: name byte 0 is the top byte of word 0, name byte 4 that of word 1.
using WwnWords = std::array<uint32_t, 2>;

// Command error codes of the name operations (also stored in WIN_Error).
inline constexpr uint32_t kWwnOpenFile = 4;
inline constexpr uint32_t kWwnResetFailed = 14;
inline constexpr uint32_t kWwnInputLength = 27;
inline constexpr uint32_t kWwnNoFactoryIeee = 30;
inline constexpr uint32_t kWwnFileRead = 31;
inline constexpr uint32_t kWwnFileShort = 32;
inline constexpr uint32_t kWwnReadNv = 33;
inline constexpr uint32_t kWwnWriteNv = 34;
inline constexpr uint32_t kWwnRestart = 47;
inline constexpr uint32_t kWwnWriteVolatile = 48;
inline constexpr uint32_t kWwnNonNumeric = 57;
inline constexpr uint32_t kWwnInvalid = 58;
inline constexpr uint32_t kWwnIeeeWriteFailed = 200;
inline constexpr uint32_t kWwnInvalidAdapter = 1;

// NV-parameter mailbox layout (READ_NV, WRITE_NV, WRITE_VPARMS), offsets in the block.
namespace nvparm {
inline constexpr size_t kRsvd1 = 4;       // three words; 0xFFFFFFFF each on some SLI-2/3 reads
inline constexpr size_t kPortName = 20;
inline constexpr size_t kNodeName = 28;
inline constexpr size_t kAlpaDid = 36;    // hardAL_PA bits 0-7, pref_DID bits 8-31
inline constexpr size_t kSavedFileBytes = 8;
}  // namespace nvparm
static_assert(mbx::kVar + offsetof(READ_NV_VAR, portname) == nvparm::kPortName &&
              mbx::kVar + offsetof(READ_NV_VAR, nodename) == nvparm::kNodeName &&
              mbx::kVar + offsetof(READ_NV_VAR, rsvd3) == nvparm::kAlpaDid + 4);

// The node name derived from a port name or IEEE address: the NAA nibble replaced by 2.
WwnWords DerivedNodeName(const WwnWords& name);

// Non-volatile names: gWWN and gWWNN (a first word of 0 keeps the adapter's present name) written
// after validation; the reset flag ends a successful write with a reset. SLI-4 adapters go to the
// forms ending in 4. 0, 33, 58, 34 or 14.
uint32_t changeWWN(uint32_t adapter, uint32_t reset);
uint32_t changeWWN4(uint32_t adapter, uint32_t reset);
// Volatile names from gWWN and gWWNN. SLI-2/3: restart without configured port first and a reset
// after (also after a failed restart, validation or write); 0, 33, 47, 58, 48 or 14.
uint32_t changeVWWN(uint32_t adapter);
uint32_t changeVWWN4(uint32_t adapter);
// Clears the volatile names, so that the non-volatile ones are in force again. 0, 33, 47, 48 or 14.
uint32_t clearVolatileWWN(uint32_t adapter, uint32_t reset);
uint32_t clearVolatileWWN4(uint32_t adapter, uint32_t reset);
// Asks the operator for the four name words, then changeWWN. 0, 33, 27, 57 or changeWWN's failure.
uint32_t writeOneWWN(uint32_t adapter, uint32_t reset);
// The hidden factory command: asks for the adapter number and the IEEE address words, writes the
// address and resets the adapter. 0, 1 (no such port), 27, 57 or 200.
uint32_t writeIEEE();
// Saves the factory IEEE address (region 16) into an 8-byte file; WIN_Error 4 or 30 on failure.
void ReadAndSaveWWN(uint32_t adapter, const char* path);
// Writes the port name from a saved file and the node name derived from it, then resets the adapter.
// The file must hold exactly one valid name. 0, 4, 31, 32, 58, 33, 34 or 14.
uint32_t RestoreWWN(uint32_t adapter, const char* path);
uint32_t RestoreWWN4(uint32_t adapter, const char* path);
// The factory IEEE address as port name, its derived node name, through changeWWN. 30 or changeWWN's result.
uint32_t restoreOriginalWWN(uint32_t adapter, uint32_t reset);

// The saved file's 8 bytes (two little-endian host words) as a name, or nothing when they are not a
// valid name.
std::optional<WwnWords> SavedFileName(const std::array<uint8_t, nvparm::kSavedFileBytes>& bytes);

#endif
