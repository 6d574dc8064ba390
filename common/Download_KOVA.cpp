// Converged-adapter image files: header and flash-directory readers, build strings, and the checks
// that tie a ".ufi" file to an adapter generation, vendor and revision.
#include "Download_KOVA.h"

#include "Board.h"
#include "FlashFileSys.h"
#include "IniSettings.h"
#include "LogMessageCommon.h"
#include "NamedFile.h"

#include <array>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

// Reads converged-adapter ".ufi" files and decides whether one fits a given adapter.
// VerifyCNAImage picks a verifier by device id. That verifier reads the file header, takes the
// generation from the first character of the build string, compares the file's size with the
// length in the header, and then applies its own vendor, device or revision test. The readers put
// numbers into host order before anything compares or logs them. They each open the file again by
// path, so no file position passes between steps. The two mapping functions at the end translate
// flash codes into statuses and statuses into command errors.
const char kUfiFlashDirCookie[kUfiCookieSize] = {'*', '*', '*', ' ', 'K', 'V', ' ', 'F', 'L', 'A', 'S', 0,  0,  0,  0,  0,
                                                 'H', ' ', 'D', 'I', 'R', 'E', 'C', 'T', 'O', 'R', 'Y', ' ', '*', '*', '*', ' '};

namespace {

// unique_ptr skips its deleter when it holds null, so a failed open never reaches fclose, and
// every early return still closes an open file.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Lets the header dumps return before they build any text. The directory dump depends on it most,
// because it writes to LogFp directly instead of going through Debug.
bool DebugOn()
{
    return (Options.logMode & kLogModeDebug) != 0;
}

// One debug line, cut to `Size` bytes and written as plain text.
template <size_t Size = 128>
void Debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Size is a template parameter so that ordinary calls get the 128-byte limit and a long dump can
// ask for more, as in Debug<1024>.
template <size_t Size>
void Debug(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    DebugLogV(Size, format, ap);
    va_end(ap);
}

void Swap32(uint32_t& v)
{
    v = __builtin_bswap32(v);
}

// A fixed-size text field as a terminated string of at most `max` characters.
template <size_t N>
std::array<char, N + 1> Terminated(const char* field, size_t max)
{
    // The array has one byte more than the field and starts as zeros, so a field filled to its
    // last character still ends in a terminator: N = 23 gives 24 bytes.
    std::array<char, N + 1> out{};
    size_t n = 0;
    // Both limits are tested before field[n] is read, so a field without a zero byte is not read
    // past its end.
    while (n < max && n < N && field[n] != '\0') {
        out[n] = field[n];
        ++n;
    }
    return out;
}

} // namespace

// Returns 0 for a null path, a file that cannot be opened or measured, and an empty file alike, so
// callers cannot tell these apart.
int32_t GetFileLength(const char* path)
{
    if (path == nullptr) {
        return 0;
    }
    File f(OpenNamedInputStream(path, "rb"));
    if (!f || std::fseek(f.get(), 0, SEEK_END) != 0) {
        return 0;
    }
    long size = std::ftell(f.get());
    if (size < 0) {
        return 0;
    }
    // Where long has 64 bits, a file of 2 GiB or more is reported as 2147483647 instead of
    // wrapping to a negative length.
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

// Copies the first length bytes of the file in file order; the typed readers do the byte swapping.
// The buffer must have room for length bytes.
int ReadUFIHeader(const char* path, void* buffer, size_t length)
{
    if (path == nullptr || buffer == nullptr) {
        return RM_STATUS_BAD_ARGUMENT;
    }
    // Cleared before the open, so a failed open leaves zeros and a short read leaves zeros after
    // the bytes that did arrive.
    std::memset(buffer, 0, length);
    File f(OpenNamedInputStream(path, "rb"));
    if (!f) {
        Debug("[ReadUFIHeader] RM_STATUS_ERROR_READING_RESOURCE - Unable to open ifstream! Status = %d\n",
              RM_STATUS_ERROR_READING_RESOURCE);
        return RM_STATUS_ERROR_READING_RESOURCE;
    }
    size_t got = std::fread(buffer, 1, length, f.get());
    if (got == length) {
        return RM_STATUS_OK;
    }
    Debug("[ReadUFIHeader] bytes read %d < header length %d. Return RM_STATUS_ERROR_SHORT_FWIMAGE\n",
          static_cast<int>(got), static_cast<int>(length));
    return RM_STATUS_ERROR_SHORT_FWIMAGE;
}

// The swap comes before the dump so that the log shows host-order values. On a failed read neither
// runs, and the header may hold a partial record in file order.
int ReadUFIHeaderQB2(const char* path, UFI_HEADER* header)
{
    if (path == nullptr || header == nullptr) {
        return RM_STATUS_BAD_ARGUMENT;
    }
    int status = ReadUFIHeader(path, header, sizeof(*header));
    if (status == RM_STATUS_OK) {
        SwapUFIHeaderForBigEndian(header);
        WriteUFIHeaderDebug(header);
    }
    return status;
}

// Reads the same start of the file as ReadUFIHeaderQB2 but lays UFI_HEADER_QB3 over it, which is
// how a caller gets at AsicTypeRevision.
int ReadUFIHeaderQB3(const char* path, UFI_HEADER_QB3* header)
{
    if (path == nullptr || header == nullptr) {
        return RM_STATUS_BAD_ARGUMENT;
    }
    int status = ReadUFIHeader(path, header, sizeof(*header));
    if (status == RM_STATUS_OK) {
        SwapUFIHeaderForBigEndianQB3(header);
        WriteUFIHeaderDebugQB3(header);
    }
    return status;
}

// Reads through UFI_HEADER whatever the generation. The QB3 and Pellan checks call it too, so they
// depend on the build string lying at the same offset in both header layouts.
int GetRawUFIBuildString(const char* path, char* text)
{
    if (text == nullptr) {
        return RM_STATUS_BAD_ARGUMENT;
    }
    UFI_HEADER header{};
    int status = ReadUFIHeaderQB2(path, &header);
    if (status != RM_STATUS_OK) {
        return status;
    }
    auto build = Terminated<23>(header.buildVersionString, 23);
    // Copies all 24 bytes, terminator and zero padding included, so text must have room for 24
    // even when the string is short. On failure text is left as it was.
    std::memcpy(text, build.data(), build.size());
    return RM_STATUS_OK;
}

// The first character alone decides the generation: '1' and '2' both give 2, '3' gives 3 and '4'
// gives 4. With any other character the outputs are not written.
int DecodeRawBuildString(const char* buildString, uint8_t* generation, char* versionText)
{
    if (buildString == nullptr || buildString[0] == '\0' || generation == nullptr || versionText == nullptr) {
        return RM_STATUS_BAD_ARGUMENT;
    }
    uint8_t gen = 0;
    switch (buildString[0]) {
    case '1':
    case '2':
        gen = 2;
        break;
    case '3':
        gen = 3;
        break;
    case '4':
        gen = 4;
        break;
    default:
        return RM_STATUS_ERROR;
    }
    *generation = gen;
    // A digit followed by a space is a prefix and is dropped; otherwise the digit belongs to the
    // version. "3 1.2.3" gives generation 3 and "1.2.3", while "4.1.2" gives generation 4 and
    // stays whole. Reading buildString[1] is valid because the first character is known not to be
    // the terminator.
    const char* version = buildString[1] == ' ' ? buildString + 2 : buildString;
    // versionText must hold 24 bytes; a longer version is cut to 23 characters.
    std::snprintf(versionText, 24, "%s", version);
    return RM_STATUS_OK;
}

// Looks for the directory cookie in whole cookie-sized steps from startOffset, then reads the
// structure that begins with it. A cookie is found only at startOffset plus a multiple of
// kUfiCookieSize, so a caller passing another offset also changes which positions are examined.
int ReadUFIFlashDir(const char* path, UFI_FLASH_DIR* directory, uint32_t startOffset)
{
    if (path == nullptr || directory == nullptr) {
        return RM_STATUS_BAD_ARGUMENT;
    }
    std::memset(directory, 0, sizeof(*directory));
    File f(OpenNamedInputStream(path, "rb"));
    if (!f) {
        Debug("[ReadUFIFlashDir] RM_STATUS_ERROR_READING_RESOURCE - Unable to open ifstream! Status = %d\n",
              RM_STATUS_ERROR_READING_RESOURCE);
        return RM_STATUS_ERROR_READING_RESOURCE;
    }
    // Seeking past the end of a file normally succeeds; the first fread then comes up short and
    // the result is still RM_STATUS_NOTHING_TO_ACT_ON.
    if (std::fseek(f.get(), static_cast<long>(startOffset), SEEK_SET) != 0) {
        return RM_STATUS_NOTHING_TO_ACT_ON;
    }
    std::array<char, kUfiCookieSize> piece{};
    // -1 marks "not found" because 0 is a valid position for the cookie.
    long found = -1;
    for (;;) {
        // Taken before the read, since fread moves the position past the piece being compared.
        long at = std::ftell(f.get());
        // A piece cut short by the end of the file ends the search, and so does a read error; both
        // are reported as no directory.
        if (std::fread(piece.data(), 1, piece.size(), f.get()) != piece.size()) {
            break;
        }
        // memcmp over the full size is needed because the cookie has zero bytes in its middle,
        // after "FLAS"; a string compare would stop there and ignore the second half.
        if (std::memcmp(piece.data(), kUfiFlashDirCookie, kUfiCookieSize) == 0) {
            found = at;
            break;
        }
    }
    if (found < 0) {
        return RM_STATUS_NOTHING_TO_ACT_ON;
    }
    // Goes back to the cookie because it is the first part of UFI_FLASH_DIR. A directory cut off
    // by the end of the file gives RM_STATUS_ERROR, which keeps it apart from a file with no
    // directory.
    if (std::fseek(f.get(), found, SEEK_SET) != 0 ||
        std::fread(directory, 1, sizeof(*directory), f.get()) != sizeof(*directory)) {
        return RM_STATUS_ERROR;
    }
    SwapUFIFlashDirForBigEndian(directory);
    WriteUFIFlashDirDebug(directory);
    return RM_STATUS_OK;
}

// One entry that isOrsoloBoard accepts is enough, whatever the other entries hold. The ids must
// already be in host order, as ReadUFIFlashDir leaves them.
int isUFIFlashDirQB2(const UFI_FLASH_DIR* directory)
{
    if (directory == nullptr) {
        return 0;
    }
    for (const auto& ids : directory->ids) {
        if (isOrsoloBoard(static_cast<int>(ids.deviceId))) {
            return 1;
        }
    }
    return 0;
}

// The same one-entry rule as isUFIFlashDirQB2, tested with isQuilletBoard.
int isUFIFlashDirQB3(const UFI_FLASH_DIR* directory)
{
    if (directory == nullptr) {
        return 0;
    }
    for (const auto& ids : directory->ids) {
        if (isQuilletBoard(static_cast<int>(ids.deviceId))) {
            return 1;
        }
    }
    return 0;
}

// The file must be exactly as long as its header says. With 0x1000 in the header, a file of 0xFFF
// bytes is short and one of 0x1001 bytes is long.
int VerifyUFIFileSize(const char* path)
{
    if (path == nullptr) {
        return RM_STATUS_BAD_ARGUMENT;
    }
    // GetFileLength never returns a negative value, so the cast keeps the number and both
    // comparisons below are unsigned. A result of 0 may mean a missing file as well as an empty
    // one.
    uint32_t size = static_cast<uint32_t>(GetFileLength(path));
    if (size == 0) {
        return RM_STATUS_NOTHING_TO_ACT_ON;
    }
    UFI_HEADER header{};
    int status = ReadUFIHeaderQB2(path, &header);
    if (status != RM_STATUS_OK) {
        return status;
    }
    if (size < header.fileLength) {
        Debug("[VerifyUFIFileSize] fileLength < ufi_header.fileLength. Return RM_STATUS_ERROR_SHORT_FWIMAGE\n");
        Debug("[VerifyUFIFileSize] fileLength: 0x%x ,ufi_header.fileLength: 0x%x\n", size, header.fileLength);
        return RM_STATUS_ERROR_SHORT_FWIMAGE;
    }
    if (size > header.fileLength) {
        Debug("[VerifyUFIFileSize] fileLength > ufi_header.fileLength. Return RM_STATUS_ERROR_LONG_FWIMAGE\n");
        Debug("[VerifyUFIFileSize] fileLength: 0x%x ,ufi_header.fileLength: 0x%x\n", size, header.fileLength);
        return RM_STATUS_ERROR_LONG_FWIMAGE;
    }
    return RM_STATUS_OK;
}

// QB2 is the fallback, not a tested family: a device that is neither Pellan nor Quillet goes
// there, and the vendor and device checks of VerifyCNAFirmwareQB2 decide.
int VerifyCNAImage(const CnaDownloadRequest* request)
{
    if (request == nullptr) {
        return RM_STATUS_BAD_ARGUMENT;
    }
    int device = static_cast<int>(request->deviceId);
    if (isPellanBoard(device)) {
        Debug("[VerifyCNAImage] Pellan device detected.  Calling VerifyCNAFirmwarePellan().\n");
        return VerifyCNAFirmwarePellan(request);
    }
    if (isQuilletBoard(device)) {
        Debug("[VerifyCNAImage] QB3 device detected.  Calling VerifyCNAFirmwareQB3().\n");
        return VerifyCNAFirmwareQB3(request);
    }
    Debug("[VerifyCNAImage] QB2 device detected.  Calling VerifyCNAFirmwareQB2().\n");
    return VerifyCNAFirmwareQB2(request);
}

namespace {

// The generation named by the build string must be `expected` and the file as long as its header
// says: RM_STATUS_OK, else the status of the check. `field` opens the debug line of a wrong generation.
int CheckGenerationAndSize(const char* path, const char* build, uint8_t expected, const char* field)
{
    uint8_t generation = 0;
    std::array<char, 24> version{};
    // An empty build string or an unknown first character is reported as an incompatible image,
    // not with the decoder's own status, because here it describes the file and not a caller's
    // mistake.
    if (DecodeRawBuildString(build, &generation, version.data()) != RM_STATUS_OK) {
        return RM_STATUS_ERROR_INCOMP_IMAGE;
    }
    if (generation != expected) {
        Debug("%s = %s. Return RM_STATUS_ERROR_INCOMP_IMAGE\n", field, build);
        return RM_STATUS_ERROR_INCOMP_IMAGE;
    }
    return VerifyUFIFileSize(path);
}

} // namespace

// Tests run from general to specific: generation, size, vendor, then device. The flash directory
// is searched only when the header's own device id does not match.
int VerifyCNAFirmwareQB2(const CnaDownloadRequest* request)
{
    Debug("[VerifyCNAFirmwareQB2] QB2 device detected.  Verifying QB2 firmware.\n");
    if (request == nullptr) {
        return RM_STATUS_BAD_ARGUMENT;
    }
    UFI_HEADER header{};
    int status = ReadUFIHeaderQB2(request->imagePath, &header);
    if (status != RM_STATUS_OK) {
        return status;
    }
    auto build = Terminated<23>(header.buildVersionString, 23);
    status = CheckGenerationAndSize(request->imagePath, build.data(), 2,
                                    "[VerifyCNAFirmwareQB2] ufi_header.buildVersionString[0]");
    if (status != RM_STATUS_OK) {
        return status;
    }
    // The vendor must match in every case; a fitting directory entry cannot make up for a
    // different vendor.
    if (request->vendorId != header.vendorId) {
        Debug("[VerifyCNAFirmwareQB2] NO MATCH UFI vendorID %x\n", header.vendorId);
        return RM_STATUS_ERROR_INCOMP_IMAGE;
    }
    if (request->deviceId == header.deviceId) {
        Debug("[VerifyCNAFirmwareQB2] MATCH UFI deviceID %x\n", header.deviceId);
        return RM_STATUS_OK;
    }
    UFI_FLASH_DIR directory{};
    status = ReadUFIFlashDir(request->imagePath, &directory, 0);
    if (status != RM_STATUS_OK) {
        return status;
    }
    // This match is by board family, so the entry that passes need not carry the device id of the
    // request.
    if (isUFIFlashDirQB2(&directory)) {
        Debug("[VerifyCNAFirmwareQB2] Firmware verified. Returning RM_STATUS_OK\n");
        return RM_STATUS_OK;
    }
    Debug("[VerifyCNAFirmwareQB2] Firmware verification failed. Returning RM_STATUS_ERROR_INCOMP_IMAGE\n");
    return RM_STATUS_ERROR_INCOMP_IMAGE;
}

int VerifyCNAFirmwareQB3(const CnaDownloadRequest* request)
{
    if (request == nullptr) {
        return RM_STATUS_BAD_ARGUMENT;
    }
    const uint32_t revision = request->revisionId;
    // This choice affects only the log line; the revision rules are applied further down.
    if (revision <= 15) {
        Debug("[VerifyCNAFirmwareQB3] This is a QB3 adapter. revisionID=%d\n", revision);
    } else if (revision == 16) {
        Debug("[VerifyCNAFirmwareQB3] This is a QB3-R adapter. revisionID=%d\n", revision);
    } else {
        Debug("[VerifyCNAFirmwareQB3] This is a QB3-R P2 adapter. revisionID=%d\n", revision);
    }
    std::array<char, 24> build{};
    int status = GetRawUFIBuildString(request->imagePath, build.data());
    if (status != RM_STATUS_OK) {
        return status;
    }
    status = CheckGenerationAndSize(request->imagePath, build.data(), 3,
                                    "[VerifyCNAFirmwareQB3] ufi_header_qb3.buidVersionString[0]");
    if (status != RM_STATUS_OK) {
        return status;
    }
    // Revisions 0 to 15 pass on generation and size alone, whatever AsicTypeRevision the file
    // carries, so the QB3 header is not read for them.
    if (revision <= 15) {
        Debug("[VerifyCNAFirmwareQB3] Firmware verified. Returning RM_STATUS_OK\n");
        return RM_STATUS_OK;
    }
    UFI_HEADER_QB3 header{};
    status = ReadUFIHeaderQB3(request->imagePath, &header);
    if (status != RM_STATUS_OK) {
        return status;
    }
    const uint8_t asic = header.AsicTypeRevision;
    // Revision 16 takes images marked 16 or 17, and higher revisions take only 17. An image marked
    // 16 therefore passes on revision 16 but is refused on revision 17, while one marked 17 passes
    // on both.
    const bool fits = revision == 16 ? (asic == 16 || asic == 17) : asic == 17;
    if (fits) {
        Debug("[VerifyCNAFirmwareQB3] Firmware verified. AsicTypeRevision %X == revisionID %X. Returning RM_STATUS_OK\n",
              asic, revision);
        return RM_STATUS_OK;
    }
    Debug("[VerifyCNAFirmwareQB3] Firmware verification failed. AsicTypeRevision %X != revisionID %X. Returning "
          "RM_STATUS_ERROR_INCOMP_IMAGE\n",
          asic, revision);
    return RM_STATUS_ERROR_INCOMP_IMAGE;
}

// Needs a generation 4 build string and the exact file size before it looks at the revision. The
// header is then read a second time in the QB3 layout, because the supported revision is not taken
// from UFI_HEADER.
int VerifyCNAFirmwarePellan(const CnaDownloadRequest* request)
{
    if (request == nullptr) {
        return RM_STATUS_BAD_ARGUMENT;
    }
    std::array<char, 24> build{};
    int status = GetRawUFIBuildString(request->imagePath, build.data());
    if (status != RM_STATUS_OK) {
        return status;
    }
    status = CheckGenerationAndSize(request->imagePath, build.data(), 4,
                                    "[VerifyCNAFirmwarePellan] ufi_header.buidVersionString");
    if (status != RM_STATUS_OK) {
        return status;
    }
    UFI_HEADER_QB3 header{};
    status = ReadUFIHeaderQB3(request->imagePath, &header);
    if (status != RM_STATUS_OK) {
        return status;
    }
    const uint32_t asic = header.AsicTypeRevision;
    // AsicTypeRevision acts as an upper limit here, unlike the fixed values of the QB3 check: an
    // image marked 0x10 fits revisions up to and including 0x10 and is refused for 0x11.
    if (asic < request->revisionId) {
        Debug("[VerifyCNAFirmwarePellan] Firmware verification failed. ASIC_Support %X < revisionID %X. Returning "
              "RM_STATUS_ERROR_INCOMP_IMAGE\n",
              asic, request->revisionId);
        return RM_STATUS_ERROR_INCOMP_IMAGE;
    }
    Debug("[VerifyCNAFirmwarePellan] Firmware verified. ASIC_Support %X >= revisionID %X. Returning RM_STATUS_OK\n",
          asic, request->revisionId);
    return RM_STATUS_OK;
}

// The file's numbers are little-endian, so only a big-endian host changes them. Call it once per
// read, as a second call would undo the first. Text fields are byte sequences and stay as they
// are.
void SwapUFIHeaderForBigEndian(UFI_HEADER* header)
{
    if (header == nullptr || !isBigEndian()) {
        return;
    }
    Debug("SwapUFIHeaderForBigEndian: isBigEndian() TRUE. Swaping the header information.\n");
    for (uint32_t* w : {&header->checksum, &header->antidote, &header->vendorId, &header->deviceId,
                        &header->subVendorId, &header->subDeviceId, &header->fileLength, &header->chunkNumber,
                        &header->chunkSize, &header->numImages}) {
        Swap32(*w);
    }
}

void SwapUFIHeaderForBigEndianQB3(UFI_HEADER_QB3* header)
{
    if (header == nullptr || !isBigEndian()) {
        return;
    }
    Debug("SwapUFIHeaderForBigEndianQB3: isBigEndian() TRUE. Swaping the header information.\n");
    // A numeric field of more than one byte that is added to the header must join this list, or
    // big-endian hosts will see it reversed.
    for (uint32_t* w : {&header->fileLength, &header->checksum, &header->antidote, &header->numImages}) {
        Swap32(*w);
    }
}

void SwapUFIFlashDirForBigEndian(UFI_FLASH_DIR* directory)
{
    if (directory == nullptr || !isBigEndian()) {
        return;
    }
    Debug("SwapUFIFlashDirForBigEndian: isBigEndian() TRUE. Swaping the header information.\n");
    for (uint32_t* w : {&directory->formatRevNumber, &directory->checksum, &directory->antidote,
                        &directory->buildNumber}) {
        Swap32(*w);
    }
    // The id entries are swapped as well, because the board tests compare deviceId as a host
    // number.
    for (auto& ids : directory->ids) {
        for (uint32_t* w : {&ids.vendorId, &ids.deviceId, &ids.subVendorId, &ids.subDeviceId}) {
            Swap32(*w);
        }
    }
}

void WriteUFIHeaderDebug(const UFI_HEADER* header)
{
    if (header == nullptr || !DebugOn()) {
        return;
    }
    // The text fields may fill their whole width without a zero byte, so they are copied into
    // terminated strings before %s prints them.
    auto signature = Terminated<31>(header->signature, 31);
    auto build = Terminated<23>(header->buildVersionString, 23);
    Debug("\nUFI File Header\n");
    // The labels alone are longer than the default 128 bytes, so this call needs the larger size
    // to avoid losing most of the fields.
    Debug<1024>("signature          : %s\nchecksum           : 0x%x\nantidote           : 0x%x\nvendorId           : "
                "0x%x\ndeviceId           : 0x%x\nsubVendorId        : 0x%x\nsubDeviceId        : 0x%x\nfileLength    "
                "     : 0x%x\nchunkNumber        : %d\nchunkSize          : %d\nnumImages          : "
                "%d\nbuidVersionString  : %s\n",
                signature.data(), header->checksum, header->antidote, header->vendorId, header->deviceId,
                header->subVendorId, header->subDeviceId, header->fileLength, header->chunkNumber, header->chunkSize,
                header->numImages, build.data());
}

void WriteUFIHeaderDebugQB3(const UFI_HEADER_QB3* header)
{
    if (header == nullptr || !DebugOn()) {
        return;
    }
    auto signature = Terminated<51>(header->signature, 51);
    auto ufiVersion = Terminated<4>(header->ufiVersion, 4);
    auto build = Terminated<23>(header->buidVersionString, 23);
    Debug("\nUFI File Header (QB3/Pellan)\n");
    Debug<1024>("signature         : %s\nUFI version       : %s\nfileLength        : 0x%x\nchecksum          : "
                "0x%x\nantidote          : 0x%x\nnumImages         : 0x%x\nbuidVersionString : %s\n",
                signature.data(), ufiVersion.data(), header->fileLength, header->checksum, header->antidote,
                header->numImages, build.data());
}

void WriteUFIFlashDirDebug(const UFI_FLASH_DIR* directory)
{
    if (directory == nullptr || !DebugOn()) {
        return;
    }
    auto first = Terminated<16>(directory->cookie[0], 16);
    // The second half of the cookie has 16 characters and ends in a space; the limit of 15 leaves
    // that space out of the log.
    auto second = Terminated<15>(directory->cookie[1], 15);
    // The 36 value lines take at least 27 characters each, 972 in all before the signature lines,
    // so the text grows in a string instead of being fitted to a fixed Debug size.
    std::string block;
    auto value = [&](const char* name, uint32_t v) {
        std::array<char, 64> line{};
        std::snprintf(line.data(), line.size(), "%-21s: 0x%x\n", name, v);
        block += line.data();
    };
    block += "signature            : " + std::string(first.data()) + "\n";
    block += "                     : " + std::string(second.data()) + "\n";
    value("formatRevNumber", directory->formatRevNumber);
    value("checksum", directory->checksum);
    value("antidote", directory->antidote);
    value("buildNumber", directory->buildNumber);
    for (int k = 0; k < 8; ++k) {
        std::array<char, 24> name{};
        // The log numbers entries from 1 while the array counts from 0, so vendorId1 is ids[0].
        std::snprintf(name.data(), name.size(), "vendorId%d", k + 1);
        value(name.data(), directory->ids[k].vendorId);
        std::snprintf(name.data(), name.size(), "deviceId%d", k + 1);
        value(name.data(), directory->ids[k].deviceId);
        std::snprintf(name.data(), name.size(), "subVendorId%d", k + 1);
        value(name.data(), directory->ids[k].subVendorId);
        std::snprintf(name.data(), name.size(), "subDeviceId%d", k + 1);
        value(name.data(), directory->ids[k].subDeviceId);
    }
    block += "\n";
    Debug("\nUFI Flash Directory Header\n");
    // The block is passed as an argument and not as the format, so a percent sign in the cookie
    // text is printed as it stands.
    rm_fprintf(LogFp, "%s", block.c_str());
}

// The plain numbers returned here are statuses that MapCnaStatusToCommandError also lists, so the
// two switches must change together. Code 55 becomes 247 there and ends as command error 80; code
// 318 becomes 169 and ends as 87.
int MapUpgradeFlashCode(int kovaCode)
{
    switch (kovaCode) {
    case 0:
        return RM_STATUS_OK;
    case 39:
        return RM_STATUS_NOTHING_TO_ACT_ON;
    case 40:
        return 244;
    case 55:
        return 247;
    case 162:
        return RM_STATUS_ERROR_INCOMP_IMAGE;
    case 173:
        return 64;
    case 235:
        return RM_STATUS_UNSUPPORTED;
    case 318:
        return 169;
    case 336:
        return RM_STATUS_INVALID_SIGNATURE;
    case 337:
        return RM_STATUS_MISSING_SIGNATURE;
    // Unlisted codes are reported as a library failure, so a new code is never mistaken for
    // success.
    default:
        return RM_STATUS_LIBRARY_FAILURE;
    }
}

// Several statuses may share one command error: flash codes 40 and 173 arrive as 244 and 64, and
// both leave as 31. A status with no case of its own becomes 141, so only RM_STATUS_OK gives 0.
uint32_t MapCnaStatusToCommandError(int status)
{
    switch (status) {
    case RM_STATUS_OK:
        return 0;
    case RM_STATUS_UNSUPPORTED:
        return 71;
    case 64:
    case 244:
        return 31;
    case 169:
        return 87;
    case RM_STATUS_ERROR_INCOMP_IMAGE:
        return 70;
    case RM_STATUS_NOTHING_TO_ACT_ON:
        return 4;
    case RM_STATUS_INVALID_SIGNATURE:
        return 90;
    case RM_STATUS_MISSING_SIGNATURE:
        return 89;
    case 247:
        return 80;
    default:
        return 141;
    }
}
