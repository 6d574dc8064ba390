// Two-letter type codes of Fibre Channel adapters and images: the family letters, the adapter
// table by PCI ids, the image-id tables, the text form of an encoded revision, and the build
// versions of absolute (".all") and relative (PRG) image files.
#ifndef GRELLAN_GET_KX_FIRMWARE_VERSION_H
#define GRELLAN_GET_KX_FIRMWARE_VERSION_H

#include "DiaglibCommon.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct CLUImage;

// The letter of a controller family (family n owns boot image ids 8n+1 to 8n+7); '\0' for a
// number that names no family. The utility's revision display must use the same letters.
char familyLetter(int family);

// Writes the adapter's type code (or "" for converged and Torvik devices) at the start of code.
// 0 found, 1 device not in the table (code untouched), 4 bad arguments or buffer below 8 bytes.
int getLegacyFwType(char* code, size_t codeSize, uint32_t deviceId, uint32_t vendorId, uint32_t subDeviceId,
                    uint32_t subVendorId, uint32_t multiChannel);

// Version, revision and fix level, the distribution letter and count: "280A4". out holds 16 bytes.
int getEncodedRev(const struct encoded_rev& rev, char* out, size_t outSize);

// Image-id tables. Each empties code (room for 8 bytes) and appends the family and kind letters
// of the id: 0 found (id 18 of the overlay tables has an empty code), 1 not in the table.
int getSLI_2_ImageType(uint32_t imageId, char* code);
int getSLI_3_ImageType(uint32_t imageId, char* code);
int getBootCodeType(uint32_t imageId, char* code);

// The record's type code and version from the last firmware (DWC) image of an absolute
// multi-image file. 0, or OPEN_FILE_ERROR, INVALID_IMAGE_ERROR, ERROR_READING_FILE,
// INCOMPAT_IMAGE_ERROR, BAD_CHECKSUM_ERROR.
int getALLBuildVersion(const char* path, CLUImage* image);
// One image of an absolute file, the file positioned right after its header (host order): a DWC
// image fills the record; 0, or ERROR_READING_FILE for an unknown kind or image id.
int verifyAbsImageFile(std::FILE* file, const AIF_HEADER* header, CLUImage* image);
// The record's type code and version from a relative (boot) image. 0, or a download status.
int getPRGBuildVersion(const char* path, CLUImage* image);

#endif
