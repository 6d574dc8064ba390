// Two-letter type codes of Fibre Channel adapters and images: the family letters, the adapter
// table by PCI ids, and the text form of an encoded revision.
#ifndef GRELLAN_GET_KX_FIRMWARE_VERSION_H
#define GRELLAN_GET_KX_FIRMWARE_VERSION_H

#include "DiaglibCommon.h"

#include <cstddef>
#include <cstdint>

// The letter of a controller family (family n owns boot image ids 8n+1 to 8n+7); '\0' for a
// number that names no family. The utility's revision display must use the same letters.
char familyLetter(int family);

// Writes the adapter's type code (or "" for converged and Torvik devices) at the start of code.
// 0 found, 1 device not in the table (code untouched), 4 bad arguments or buffer below 8 bytes.
int getLegacyFwType(char* code, size_t codeSize, uint32_t deviceId, uint32_t vendorId, uint32_t subDeviceId,
                    uint32_t subVendorId, uint32_t multiChannel);

// Version, revision and fix level, the distribution letter and count: "280A4". out holds 16 bytes.
int getEncodedRev(const struct encoded_rev& rev, char* out, size_t outSize);

#endif
