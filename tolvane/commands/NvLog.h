// The non-volatile event log of a Fibre Channel adapter (READNVLOG): the status and read mailbox
// blocks, the bound of what can be read, and the lines the log is shown in.
#ifndef TOLVANE_NV_LOG_H
#define TOLVANE_NV_LOG_H

#include "DiagServices.h"

#include <cstdint>
#include <span>
#include <string>

inline constexpr uint8_t kMbxReadEventLogStatus = 0x37;
inline constexpr uint8_t kMbxReadNvLog = 0x3A;
inline constexpr uint32_t kNvLogPiece = 120;       // bytes one read brings back in the block
inline constexpr uint32_t kNvLogMaxBytes = 4096;   // what the 12-bit offset of a read reaches
inline constexpr size_t kNvLogSizeOffset = 8;      // status answer: the size in bytes
inline constexpr size_t kNvLogDataOffset = 8;      // read answer: the piece

// Pure builders of the two commands (the buffer is zeroed first).
void BuildNvLogStatus(MailboxBuffer mailbox);
void BuildNvLogRead(MailboxBuffer mailbox, uint32_t offset, uint32_t length);

// The bytes READNVLOG reads of a log of `size` bytes: never past what a read can address.
uint32_t NvLogReadableBytes(uint32_t size);

// The lines of one piece: five 32-bit words of each group of 20 bytes that starts inside it.
std::string FormatNvLogPiece(std::span<const uint8_t> data, uint32_t length);

// READNVLOG: WIN_Error 0, 47, 53 or 54.
uint32_t displayNVlog(uint32_t index);

#endif
