// The FFV name, a 32-byte text an SLI-4 Fibre Channel adapter or a converged controller keeps for the
// user: read and written with one embedded SLI_CONFIG mailbox, or taken from the converged
// controller's properties.
#ifndef TOLVANE_FFV_H
#define TOLVANE_FFV_H

#include "DiagServices.h"

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr size_t kFfvNameBytes = 32;
inline constexpr uint32_t kFfvReadFailed = 81;
inline constexpr uint32_t kFfvWriteFailed = 82;
inline constexpr uint32_t kFfvNoKova = 72;
inline constexpr uint32_t kFfvNotAvailable = 2;

// The request: sub-command 2 of subsystem 0x13, body of 36 bytes (opType at 40, the name's length
// at 41, the name at 44-75 of the block). write: opType 1 with the name, else a read.
namespace ffv {
inline constexpr uint8_t kSubsystem = 0x13;
inline constexpr uint8_t kOpCode = 2;
inline constexpr uint32_t kRequestLength = kFfvNameBytes + 4;
inline constexpr size_t kOpType = 40;
inline constexpr size_t kLength = 41;
inline constexpr size_t kName = 44;
}  // namespace ffv
void BuildFfvRequest(MailboxBuffer mailbox, bool write, const char* name);

// SLI-4 adapters with the extended mailbox: 0 and the 32 bytes of the name in out; 81 on any failure.
uint32_t VendorManageFFV_Read(uint32_t adapter, std::span<uint8_t, kFfvNameBytes> out);
// 0 when the adapter took the name (at most its first 32 bytes); 82 on any failure.
uint32_t VendorManageFFV_Write(uint32_t adapter, const char* text);
// A converged function: the name its controller reported at discovery. 0; 72 without the management
// library; 2 when the controller has none ("Not Available").
uint32_t VendorManageFFV_ReadViaKOVA(uint32_t adapter, std::span<uint8_t, kFfvNameBytes> out);
// A converged function: its controller takes at most the first 32 bytes of the name. The management
// library's status; 72 without it; 2 when the adapter names no controller or there is no text.
uint32_t VendorManageFFV_WriteViaKOVA(uint32_t adapter, const char* text);

#endif
