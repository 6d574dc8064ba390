// VPD of a Fibre Channel adapter: the region-14 walker that fills the shared VpdRecord (and with it
// the V3 image allow list).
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

// The VPD of one adapter of any kind (CLU_GetVPD, CLU_ConvertVPD, ...): Clu_Vpd.h.
#include "Clu_Vpd.h"

#endif
