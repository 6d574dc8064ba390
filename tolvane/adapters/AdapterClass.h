// Tests on entries of the adapter list: family and personality, SLI-4, slot sharing (dual, quad and
// multi-channel), blades; the flash JEDEC id from READ_REV, and the family code.
#ifndef TOLVANE_ADAPTER_CLASS_H
#define TOLVANE_ADAPTER_CLASS_H

#include <cstdint>

// Every test takes the 0-based adapter index and answers 1 or 0; an index outside the list gives 0.
int isFenrow(uint32_t index);
int isTorvikFC(uint32_t index);
int isTorvikFCoE(uint32_t index);
int isTorvikCNA(uint32_t index);
int isTorvik(uint32_t index);
int isTorvikG6(uint32_t index);
int isPellanFCoE(uint32_t index);
int isHBATypeStrandcore(uint32_t index);
int isHBATypeStrandcoreFCoE(uint32_t index);
int isHBATypeStrandcoreiSCSI(uint32_t index);
int isHBATypeStrandcoreNIC(uint32_t index);
int isQBFCoEDevId(uint32_t index);
int isQBiSCSIDevId(uint32_t index);
int isQBNICDevId(uint32_t index);
int isQBDevId(uint32_t index);
int isSLI4(uint32_t index);
int isLegacyFC(uint32_t index);
int isVantryBlade(uint32_t index);

// Slot sharing. IsItDC stores the other port's index in gOtherChannel when it answers 1.
int IsItDC(uint32_t index);
int IsItQC(uint32_t index);
int IsItMcFC(uint32_t index);
int IsItMcCNA(uint32_t index);

// Flash JEDEC id from READ_REV: SLI-4 path, and SLI-2/3 path. 0 when it cannot be read.
uint16_t GetJedecId4(uint32_t index);
uint16_t GetJedecId_new(uint32_t index);

// Family code: a 16-bit device-id-like code, or kFamilyNone.
inline constexpr uint32_t kFamilyNone = 0xFFF20000;
uint32_t AdapterFamily_DOS(uint32_t index);

// The pure parts of the above, on ids and reply words alone.
// Bits 12-27 of a READ_REV revision word.
inline constexpr uint16_t JedecFromRevWord(uint32_t word)
{
    return static_cast<uint16_t>((word >> 12) & 0xFFFF);
}
// biu_rev carries the JEDEC id when a bit above bit 3 is set.
inline constexpr bool BiuRevHasJedec(uint32_t biuRev)
{
    return (biuRev & ~0xFu) != 0;
}
// The family code decided from ids; kFamilyNeedsSramProbe when only the SRAM probe can tell (JEDEC 0x38).
inline constexpr uint32_t kFamilyNeedsSramProbe = 0;
uint32_t FamilyCodeFromIds(uint16_t jedecId, uint16_t deviceId, uint16_t vendorId, uint16_t subsystemId,
                           uint16_t subsystemVendorId);
// The two Halden families told apart by the probe's status and R-bus SRAM size.
uint32_t FamilyCodeFromSramProbe(uint32_t probeStatus, uint32_t maxRbusSize);

// Index of the other port of a dual-channel adapter, written by IsItDC; read by the download commands.
extern uint8_t gOtherChannel;
// SRAM sizes of the last probe made for the family decision.
extern uint32_t MaxRbusSize;
extern uint32_t MaxIbusSize;

#endif
