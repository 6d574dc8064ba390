// VPD of a Fibre Channel adapter: the region-14 walker that fills the shared VpdRecord (and with it
// the V3 image allow list), and the reader and printer of any adapter's VPD.
#ifndef TOLVANE_VPD_READ_H
#define TOLVANE_VPD_READ_H

#include "DiagServices.h"

#include <cstdint>
#include <functional>
#include <span>

// 1: the 32-bit words of adapter data are reversed into host order as they are read (the only value
// this system uses); any other value takes the bytes in their stored order.
extern int gHostEndian;

// Fills record from configuration region 14 (104-byte pieces). Prints one console line when the
// region cannot be read before the read-only resource is found.
void readVPD(uint32_t adapter, VpdRecord* record);

// The walk of readVPD over any piece source: read(offset, out, bytes) reads region bytes from the
// word-aligned offset into out (104 bytes) and returns 0 and the bytes delivered, or a failure.
// Returns false when a read failed before the read-only resource was found.
using VpdPieceReader = std::function<uint32_t(uint32_t offset, std::span<uint8_t, 104> out, uint32_t* bytes)>;
bool WalkVpdRegion(const VpdPieceReader& read, VpdRecord* record);

// Raw VPD of the adapter converted into an entry list in buffer; *length: room in, raw length out.
// 0; 1 failed read or no source; 7 buffer too small; 21, 250 conversion; 231 temperature read says
// the adapter has none.
uint32_t CLU_GetVPD(uint32_t adapter, std::span<uint8_t> buffer, uint32_t* length);
// Raw VPD into an entry list in place. 0; 21 longer than 1024 bytes; 250 not VPD.
uint32_t CLU_ConvertVPD(std::span<uint8_t> buffer);

#endif
