// Object files of Torvik controllers: the adapter keeps firmware and VPD as named objects that the
// host reads, writes, lists and deletes with embedded SLI_CONFIG commands of the common subsystem,
// their data travelling in one host buffer behind the mailbox. Also the ".grp" firmware file
// header and its checks, the firmware download to "/prg", the VPD object read, the firmware-version
// query, and the small byte-order helpers of the image files.
// Shared by tolvane and grellan; each program supplies the two links to the adapter (the gate and
// the send, declared at the end), grellan's as refusals.
#ifndef SHARED_FLASH_FILE_SYS_H
#define SHARED_FLASH_FILE_SYS_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

// 140-byte header of an object firmware file; the first three words are big-endian on file.
struct _GRP_HEADER {
    uint32_t word0;     // not examined
    uint32_t magic;     // 0xFEAA0001 object images, 0xFEAA0003 sixth-generation images
    uint32_t signature; // upper half 0xF7A2 object images, 0xF70C sixth-generation images
    char version[128];
};
static_assert(std::is_standard_layout_v<_GRP_HEADER> && sizeof(_GRP_HEADER) == 140);
static_assert(offsetof(_GRP_HEADER, magic) == 4 && offsetof(_GRP_HEADER, signature) == 8 &&
              offsetof(_GRP_HEADER, version) == 12);

inline constexpr uint32_t kGrpMagic = 0xFEAA0001;
inline constexpr uint32_t kGrpMagicG6 = 0xFEAA0003;
inline constexpr uint16_t kGrpSignature = 0xF7A2;
inline constexpr uint16_t kGrpSignatureG6 = 0xF70C;

// Results of a completed object write beside 0: the new firmware becomes active after a reboot, or
// after an adapter reset.
inline constexpr int FFS_REBOOT_NEEDED = static_cast<int>(0xFFE80000u);
inline constexpr int FFS_RESET_NEEDED = static_cast<int>(0xFFE90000u);

// Object command codes (common subsystem).
inline constexpr uint8_t kOpReadObject = 0xAB;
inline constexpr uint8_t kOpWriteObject = 0xAC;
inline constexpr uint8_t kOpReadObjectList = 0xAD;
inline constexpr uint8_t kOpDeleteObject = 0xAE;
inline constexpr uint8_t kOpGetFwVersion = 0x23;

inline constexpr uint32_t kObjectPiece = 1024;       // bytes per read or write command
inline constexpr uint32_t kObjectListEntry = 160;    // bytes of one directory entry
inline constexpr uint32_t kMailboxImage = 256;       // the block in front of the host-buffer data
inline constexpr size_t kObjectNameMax = 103;        // object commands
inline constexpr size_t kObjectDirNameMax = 102;     // directory commands
// The largest object file the download reads into memory. Firmware objects are a few MB; anything
// far larger is not an image for these controllers.
inline constexpr uint32_t kObjectFileMax = 64u * 1024 * 1024;
// The most directory entries a listing fetches, whatever the adapter claims.
inline constexpr uint32_t kObjectListMax = 4096;

// Byte offsets of the mailbox image of the object commands.
namespace objmb {
inline constexpr size_t kCommand = 1;
inline constexpr size_t kStatus = 2;          // 16-bit mbxStatus
inline constexpr size_t kEmbedded = 4;        // bit 0
inline constexpr size_t kPayloadLength = 8;
inline constexpr size_t kOpCode = 24;
inline constexpr size_t kSubSystem = 25;
inline constexpr size_t kRspStatus = 28;
inline constexpr size_t kRspAdditional = 29;
inline constexpr size_t kRequestLength = 32;
inline constexpr size_t kBody0 = 40;          // length word / entry counts / actual length
inline constexpr size_t kBody1 = 44;          // offset / end of file / change status
inline constexpr size_t kName = 48;           // 104-byte name field
inline constexpr size_t kNameField = 104;
inline constexpr size_t kDescriptorCount = 152;
inline constexpr size_t kDescriptor = 156;    // length bits 0-23, address low, address high
inline constexpr size_t kActiveVersion = 40;  // GET_FW_VERSION answer, 32 bytes
inline constexpr size_t kFlashVersion = 72;   // GET_FW_VERSION answer, 32 bytes
inline constexpr uint8_t kSliConfig = 0x9B;
inline constexpr uint32_t kEmbeddedPayload = 232;
inline constexpr uint32_t kEndOfFile = 1u << 31;
inline constexpr uint32_t kNoCommit = 1u << 30;
inline constexpr uint32_t kLengthMask = 0x00FFFFFF;
} // namespace objmb

// One object command to build.
struct ObjectCommand {
    uint8_t opCode = 0;
    uint32_t requestLength = 0;
    uint32_t body0 = 0;           // word at 40
    uint32_t body1 = 0;           // word at 44
    const char* name = nullptr;   // object or directory name; nullptr when the command has none
    size_t nameMax = kObjectNameMax;
    uint32_t hostBuffer = 0;      // bytes of the one host buffer; 0: no descriptor
};

// Builds the command into `buffer`, which must hold 256 + hostBuffer bytes and is cleared first.
// Returns the number of 32-bit words to send, or 0 when the request cannot be built (name missing,
// empty or too long, host buffer above 1024 bytes or beyond the buffer).
uint32_t BuildObjectCommand(std::span<uint8_t> buffer, const ObjectCommand& command);

// Status of a failed object command: 3 (status 1, additional 0xA0), 203 and 209 for the signature
// answers of WRITE_OBJECT, else 1.
int ObjectCommandFailure(uint8_t opCode, uint8_t status, uint8_t additionalStatus);
// Result of a completed write from the last answer's change status.
int MapObjectChangeStatus(uint8_t changeStatus);

int SLI_CFG_GetObjectListCount(uint8_t board, const char* directory, uint32_t* count);
int SLI_CFG_ListObjects(uint8_t board, uint8_t* entries, uint32_t capacity, const char* directory, uint32_t* count);
int SLI_CFG_GetObjectSize(uint8_t board, const char* name, uint32_t* size);
int SLI_CFG_ReadObject(uint8_t board, const char* name, uint8_t* buffer, uint32_t length, uint32_t* bytesRead);
int SLI_CFG_WriteObject(uint8_t board, const char* name, const uint8_t* data, uint32_t length, uint32_t* bytesWritten,
                        int commit);
int SLI_CFG_DeleteObject(uint8_t board, const char* name);

// Header checks of a ".grp" file: 0 valid; 1 wrong magic or signature; 197 shorter than 140 bytes;
// 199 cannot be opened.
int VerifyGRP_InitHeader(_GRP_HEADER* header, const char* path);
int VerifyGRP_G6_InitHeader(_GRP_HEADER* header, const char* path);
// 0 or 194.
int FFS_VerifyFirmwareV2(const char* path);
int FFS_VerifyFirmwareG6(const char* path);
int FFS_VerifyFirmware(int ignored, const char* path);

// Writes the file unchanged as the named object (committed): the write's result, 4, 1 (cannot be
// opened or read, or larger than kObjectFileMax), 8 (no memory).
int FFS_DownloadFile(uint8_t board, const char* objectName, const char* path);
int FFS_DownloadFirmware(uint8_t board, const char* path);

// The payload of a VPD object (140-byte header, payload, 4 trailing bytes): 0 with the payload;
// 7 when the object is too short or the buffer too small; 4 bad argument; or the read's status.
int FFS_ReadVPD(uint8_t board, const char* name, uint8_t* buffer, uint32_t length, uint32_t* payloadLength);
// The payload step of FFS_ReadVPD on an object already read.
int FFS_ExtractVpdPayload(std::span<const uint8_t> object, uint8_t* buffer, uint32_t length, uint32_t* payloadLength);

// Active firmware version (bytes 0-31) and firmware on flash (32-63) of a 64-byte buffer: 0, 1, 2, 4.
int SLI_CFG_GetFwVersion(uint8_t board, char* versions);
int CLU_SLI_CFG_GetFwVersion(uint8_t board, char* active, char* flash);

int isBigEndian();
void SwapSizeN(uint8_t* bytes, size_t n);
void SwapGRPHeaderForBigEndian(_GRP_HEADER* header);
// Places the name and its terminator in the name field, unchanged.
void SwapString(uint8_t* field, const char* name);

// ---- the links to the adapter, one definition per program ----------------------------------------
// 1 when the board takes the extended SLI-4 mailbox (host buffers), else 0.
int IsIssueMboxV2ExtSupported(uint32_t adapter);
// Sends `words` words of `buffer` (mailbox image and host-buffer data) and puts the answer back in
// place; the adapter-access library's status (0 success, 2 nonzero mailbox status, others failures).
uint32_t FFS_IssueMbox(uint8_t board, uint8_t* buffer, uint32_t words, uint32_t retries, uint32_t waitMs);

#endif
