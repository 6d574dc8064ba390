// Converged-adapter image files (".ufi"): the two header layouts, the flash directory, the build
// string and the checks that decide whether a file belongs to an adapter before the management
// library writes it; the request record of a converged download and its status maps.
// Shared by tolvane and grellan. The one routine that differs between them, DownloadCNAImage, is
// defined by each program (tolvane through the management library; grellan refuses with 114).
#ifndef SHARED_DOWNLOAD_KOVA_H
#define SHARED_DOWNLOAD_KOVA_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Status values of the image-file routines (0 success).
inline constexpr int RM_STATUS_OK = 0;
inline constexpr int RM_STATUS_ERROR = 1;
inline constexpr int RM_STATUS_UNSUPPORTED = 2;
inline constexpr int RM_STATUS_BAD_ARGUMENT = 4;
inline constexpr int RM_STATUS_BUFFER_SMALL = 7;
inline constexpr int RM_STATUS_LIBRARY_FAILURE = 114;
inline constexpr int RM_STATUS_ERROR_INCOMP_IMAGE = 194;
inline constexpr int RM_STATUS_ERROR_LONG_FWIMAGE = 196;
inline constexpr int RM_STATUS_ERROR_SHORT_FWIMAGE = 197;
inline constexpr int RM_STATUS_ERROR_READING_RESOURCE = 199;
inline constexpr int RM_STATUS_NOTHING_TO_ACT_ON = 200;
inline constexpr int RM_STATUS_INVALID_SIGNATURE = 203;
inline constexpr int RM_STATUS_MISSING_SIGNATURE = 209;

// 96-byte header of Orsolo-generation files (build-string generation 2). Little-endian on file.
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
static_assert(std::is_standard_layout_v<UFI_HEADER> && sizeof(UFI_HEADER) == 96);
static_assert(offsetof(UFI_HEADER, checksum) == 32 && offsetof(UFI_HEADER, vendorId) == 40);
static_assert(offsetof(UFI_HEADER, deviceId) == 44 && offsetof(UFI_HEADER, fileLength) == 56);
static_assert(offsetof(UFI_HEADER, numImages) == 68 && offsetof(UFI_HEADER, buildVersionString) == 72);

// 128-byte header of Quillet and Pellan files (generations 3 and 4).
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
static_assert(std::is_standard_layout_v<UFI_HEADER_QB3> && sizeof(UFI_HEADER_QB3) == 128);
static_assert(offsetof(UFI_HEADER_QB3, ufiVersion) == 52 && offsetof(UFI_HEADER_QB3, fileLength) == 56);
static_assert(offsetof(UFI_HEADER_QB3, numImages) == 68 && offsetof(UFI_HEADER_QB3, buidVersionString) == 72);
static_assert(offsetof(UFI_HEADER_QB3, AsicTypeRevision) == 96);

// One of the eight id sets of the flash directory.
struct UFI_DIR_IDS {
    uint32_t vendorId;
    uint32_t deviceId;
    uint32_t subVendorId;
    uint32_t subDeviceId;
};
static_assert(sizeof(UFI_DIR_IDS) == 16);

// 2256-byte flash directory, found by the cookie at its start.
struct UFI_FLASH_DIR {
    char cookie[2][16];
    uint32_t formatRevNumber;
    uint32_t checksum;
    uint32_t antidote;
    uint32_t buildNumber;
    UFI_DIR_IDS ids[8];
    uint8_t rest[2080];
};
static_assert(std::is_standard_layout_v<UFI_FLASH_DIR> && sizeof(UFI_FLASH_DIR) == 2256);
static_assert(offsetof(UFI_FLASH_DIR, formatRevNumber) == 32 && offsetof(UFI_FLASH_DIR, buildNumber) == 44);
static_assert(offsetof(UFI_FLASH_DIR, ids) == 48 && offsetof(UFI_FLASH_DIR, rest) == 176);

inline constexpr size_t kUfiCookieSize = 32;
// "*** KV FLAS" and five zero bytes, then "H DIRECTORY *** " (no terminator).
extern const char kUfiFlashDirCookie[kUfiCookieSize];

// One converged download: what the checks and the flash upgrade take.
struct CnaDownloadRequest {
    int32_t KovaTag;           // controller node the upgrade runs on
    const char* imagePath;
    uint32_t deviceId;
    uint32_t vendorId;
    uint32_t subsystemId;      // carried, never compared
    uint32_t subsystemVendorId;
    uint32_t revisionId;       // PCI revision id of the controller
};

// File size in bytes; 0 for a null path or a file that cannot be opened (INT32_MAX when larger).
int32_t GetFileLength(const char* path);

// The first `length` bytes of the file into `buffer` (cleared first): 0, 4, 197 short, 199 unreadable.
int ReadUFIHeader(const char* path, void* buffer, size_t length);
int ReadUFIHeaderQB2(const char* path, UFI_HEADER* header);
int ReadUFIHeaderQB3(const char* path, UFI_HEADER_QB3* header);

// The build string (at most 23 characters and a terminator) into `text` (at least 24 bytes).
int GetRawUFIBuildString(const char* path, char* text);
// Generation (2, 3 or 4) and version text (at least 24 bytes) of a build string: 0; 1 no generation
// (outputs untouched); 4 null or empty string.
int DecodeRawBuildString(const char* buildString, uint8_t* generation, char* versionText);

// The 2256-byte flash directory whose cookie lies at startOffset plus a multiple of 32: 0; 1 it runs
// past the end of the file; 4; 199 unreadable; 200 no cookie.
int ReadUFIFlashDir(const char* path, UFI_FLASH_DIR* directory, uint32_t startOffset);
int isUFIFlashDirQB2(const UFI_FLASH_DIR* directory);
int isUFIFlashDirQB3(const UFI_FLASH_DIR* directory);

// File size against the header's fileLength: 0, 4, 196 long, 197 short, 199, 200 empty or unreadable.
int VerifyUFIFileSize(const char* path);

// 0 when the file may be written to the adapter of the request, else the first failing status.
int VerifyCNAImage(const CnaDownloadRequest* request);
int VerifyCNAFirmwareQB2(const CnaDownloadRequest* request);
int VerifyCNAFirmwareQB3(const CnaDownloadRequest* request);
int VerifyCNAFirmwarePellan(const CnaDownloadRequest* request);

// Byte order: on a big-endian host the 32-bit fields are reversed after reading.
void SwapUFIHeaderForBigEndian(UFI_HEADER* header);
void SwapUFIHeaderForBigEndianQB3(UFI_HEADER_QB3* header);
void SwapUFIFlashDirForBigEndian(UFI_FLASH_DIR* directory);

// Debug-log dumps (only while debug logging is on).
void WriteUFIHeaderDebug(const UFI_HEADER* header);
void WriteUFIHeaderDebugQB3(const UFI_HEADER_QB3* header);
void WriteUFIFlashDirDebug(const UFI_FLASH_DIR* directory);

// Checks (when `verify` is 1) and flash upgrade through the management library; the status of the
// download family. Defined by each program.
int DownloadCNAImage(const CnaDownloadRequest* request, int verify);

// The management library's code of a flash upgrade as a status of the download family.
int MapUpgradeFlashCode(int kovaCode);
// A status of DownloadCNAImage as the utility's command error.
uint32_t MapCnaStatusToCommandError(int status);

#endif
