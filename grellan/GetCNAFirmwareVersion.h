// Converged-adapter image files (".ufi"): the two header layouts, their readers and the build
// version reader that fills an image record.
#ifndef GRELLAN_GET_CNA_FIRMWARE_VERSION_H
#define GRELLAN_GET_CNA_FIRMWARE_VERSION_H

#include <cstddef>
#include <cstdint>

struct CLUImage;

// Statuses of the UFI readers.
constexpr int RM_STATUS_OK = 0;
constexpr int RM_STATUS_ERROR = 1;
constexpr int RM_STATUS_ERROR_INCOMP_IMAGE = 194;
constexpr int RM_STATUS_ERROR_SHORT_FWIMAGE = 197;
constexpr int RM_STATUS_ERROR_READING_RESOURCE = 199;
constexpr int RM_STATUS_NOTHING_TO_READ = 200;

// The 96-byte header of the second generation's files. Every field is stored least significant
// byte first; both layouts keep the build string at offset 72.
struct UFI_HEADER {
    char signature[32];
    uint32_t checksum;
    uint32_t antidote;
    uint32_t vendorId;
    uint32_t deviceId;
    uint32_t subVendorId;
    uint32_t subDeviceId;
    uint32_t fileLength;
    uint32_t chunkNumber;
    uint32_t chunkSize;
    uint32_t numImages;
    char buildVersionString[24];
};
static_assert(sizeof(UFI_HEADER) == 96);
static_assert(offsetof(UFI_HEADER, checksum) == 32 && offsetof(UFI_HEADER, vendorId) == 40);
static_assert(offsetof(UFI_HEADER, deviceId) == 44 && offsetof(UFI_HEADER, fileLength) == 56);
static_assert(offsetof(UFI_HEADER, numImages) == 68 && offsetof(UFI_HEADER, buildVersionString) == 72);

// The 128-byte header of the third and fourth generations' files.
struct UFI_HEADER_QB3 {
    char signature[52];
    char ufiVersion[4];
    uint32_t fileLength;
    uint32_t checksum;
    uint32_t antidote;
    uint32_t numImages;
    char buidVersionString[24];
    uint8_t AsicTypeRevision;
    uint8_t reserved[31];
};
static_assert(sizeof(UFI_HEADER_QB3) == 128);
static_assert(offsetof(UFI_HEADER_QB3, ufiVersion) == 52 && offsetof(UFI_HEADER_QB3, fileLength) == 56);
static_assert(offsetof(UFI_HEADER_QB3, numImages) == 68 && offsetof(UFI_HEADER_QB3, buidVersionString) == 72);
static_assert(offsetof(UFI_HEADER_QB3, AsicTypeRevision) == 96);

// Copies the build string (at most 23 characters) into text (at least 24 bytes): 0, 4, 199, 197.
int GetRawUFIBuildString(const char* path, char* text);
// Generation (2, 3 or 4) and version text (room for versionSize bytes): 0, 1 unknown generation
// (outputs untouched), 4 null or empty.
int DecodeRawBuildString(const char* raw, uint8_t* generation, char* version, size_t versionSize);
// Reads the 128-byte header: 0, 4, 199, 197.
int ReadUFIHeaderQB3(const char* path, UFI_HEADER_QB3* header);

// Fills the record's generation, version text and revision flags from a ".ufi" file.
int getUFIBuildVersion(const char* path, CLUImage* image);

#endif
