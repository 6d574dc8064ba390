// VPD of configuration region 14: conversion of the PCI VPD resources into a compact entry list, the walk
// over that list, and the OEM-board check.
#ifndef TOLVANE_VPD_CONVERSION_H
#define TOLVANE_VPD_CONVERSION_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Raw VPD and the compact list never exceed this many bytes.
inline constexpr size_t kVpdAreaBytes = 1024;

// Reads region 14 of the adapter and converts it in place in `buffer`. `length`: on entry the capacity to
// use (at most buffer.size()), on return the raw bytes the read delivered. 0; the read's status; 1 when the
// capacity is too small or the data cannot be converted; 2 when it does not begin with an identifier.
uint32_t GetVPD(uint32_t index, std::span<uint8_t> buffer, uint32_t* length);

// Converts raw VPD (all of `data`) in place into the compact list: entries of two name bytes, a length byte
// n and n value bytes, ended by a zero byte. 0; 1 when longer than 1024 bytes, when a resource other than
// identifier and read-only data comes, or when a record runs past the data; 2 when the first byte is not
// 0x82. On 1 and 2 the data is left as it was. With endInsideData, keywords that run to the end of the
// data without "RV" or a zero byte are refused (1) instead of ending the list there.
int CConvertVPD(std::span<uint8_t> data, bool endInsideData = false);

// Copies the entry at `pos` of the compact list into `name` and `value` (terminated texts) and returns the
// position of the next entry; none at the end of the list, when name holds 3 bytes or fewer, or when value
// holds fewer than 256.
std::optional<size_t> GetNextVpdEntry(std::span<const uint8_t> list, size_t pos, std::span<char> name,
                                      std::span<char> value);

// Sets oemBoardFlag of the entry: 1 when a VPD keyword "VG" ends in "1014", else 0.
void Varkon_ZRange_Check(uint32_t index);

#endif
