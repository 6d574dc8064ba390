// Fibre Channel type codes and the build versions of absolute and relative image files.
// Diagnostics go to dbg.log only.
#include "GetKXFirmwareVersion.h"

#include "Board.h"
#include "CLUImage.h"
#include "FamilyLetters.h"
#include "NamedFile.h"
#include "grellan_common.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Writes three bytes, so code needs room for two letters and the terminator.
void putCode(char* code, int family, char kind) {
    code[0] = familyLetter(family);
    code[1] = kind;
    code[2] = '\0';
}

// Lets the File pointer close the stream on every early return of the readers. unique_ptr does not
// call its deleter for a null pointer, so fclose never receives one.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// One row of the overlay image-id tables: the family and the kind letters of the SLI-2 and the
// SLI-3 overlays (they differ in two ids only). Family -1: the id is known but has no code.
struct OverlayRow {
    uint8_t id;
    // Signed, so that it can hold the -1 marker.
    int8_t family2;
    char kind2;
    int8_t family3;
    char kind3;
};

// The ids whose columns differ are 41 (family 5 'F' against family 15 'D') and 235 (kind 'J'
// against 'D'). overlayImageType refuses ids outside 18 to 241 before it searches, so a row beyond
// those ends also needs that range widened.
constexpr OverlayRow kOverlayIds[] = {
    {18, -1, 0, -1, 0},     {41, 5, 'F', 15, 'D'},  {66, 15, 'D', 15, 'D'},  {97, 12, 'F', 12, 'F'},
    {99, 12, 'D', 12, 'D'}, {106, 12, 'F', 12, 'F'}, {107, 12, 'F', 12, 'F'}, {108, 12, 'F', 12, 'F'},
    {113, 14, 'F', 14, 'F'}, {114, 0, 'D', 0, 'D'},  {115, 15, 'D', 15, 'D'}, {116, 15, 'H', 15, 'H'},
    {121, 15, 'F', 15, 'F'}, {122, 15, 'D', 15, 'D'}, {123, 15, 'D', 15, 'D'}, {129, 16, 'F', 16, 'F'},
    {131, 16, 'D', 16, 'D'}, {138, 16, 'D', 16, 'D'}, {139, 16, 'J', 16, 'J'}, {140, 16, 'D', 16, 'D'},
    {145, 18, 'F', 18, 'F'}, {162, 24, 'D', 24, 'D'}, {178, 22, 'M', 22, 'M'}, {193, 24, 'F', 24, 'F'},
    {195, 24, 'D', 24, 'D'}, {202, 24, 'I', 24, 'I'}, {203, 24, 'J', 24, 'J'}, {204, 24, 'E', 24, 'E'},
    {205, 24, 'D', 24, 'D'}, {209, 26, 'F', 26, 'F'}, {225, 28, 'F', 28, 'F'}, {227, 28, 'D', 28, 'D'},
    {234, 28, 'F', 28, 'F'}, {235, 28, 'J', 28, 'D'}, {236, 28, 'E', 28, 'E'}, {241, 30, 'F', 30, 'F'},
};

// Shared by the SLI-2 and SLI-3 lookups; sli3 selects the column pair. A result of 0 means the id
// is listed, not that it has a code: id 18 returns 0 with an empty string.
int overlayImageType(uint32_t imageId, char* code, bool sli3) {
    if (code == nullptr) {
        return 1;
    }
    // Emptied first, so an unknown id and a listed id without a code both leave a valid empty
    // string.
    code[0] = '\0';
    if (imageId >= 18 && imageId <= 241) {
        for (const OverlayRow& row : kOverlayIds) {
            if (row.id != imageId) {
                continue;
            }
            const int family = sli3 ? row.family3 : row.family2;
            if (family >= 0) {
                putCode(code, family, sli3 ? row.kind3 : row.kind2);
            }
            return 0;
        }
    }
    logDebugOutput("Encoded Type = UNKNOWN\n\n");
    return 1;
}

// The version text behind the type code: the code, then version, revision, fix level, the
// distribution letter and count of the program id's first word.
void setDecodedVersion(CLUImage* image, const encoded_rev& rev) {
    // legacyType must already be final, because it becomes the front of the text. With version 3,
    // revision 2, fix level 1, distribution type 1 and count 4, the part behind the code is
    // "321A4".
    char text[16] = "";
    getEncodedRev(rev, text, sizeof text);
    std::snprintf(image->decodedVersion, sizeof image->decodedVersion, "%s%s", image->legacyType, text);
    logDebugOutput("Encoded Ver   = %s\n", image->decodedVersion);
}

// The first word of a file, most significant byte first. 0, or INVALID_IMAGE_ERROR.
int readFirstWord(std::FILE* file, uint32_t* word) {
    uint8_t b[4];
    // Fewer than four bytes counts as an invalid image. The word is built by shifts, so bytes 12
    // 34 56 78 (hex) give 0x12345678 whatever the byte order of the host.
    if (std::fread(b, 1, sizeof b, file) != sizeof b) {
        return INVALID_IMAGE_ERROR;
    }
    *word = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    return 0;
}

// Opens an image file for one of the readers and reads its first word (most significant byte
// first): 0, OPEN_FILE_ERROR, INVALID_IMAGE_ERROR (no first word) or ERROR_READING_FILE.
int startImageReader(const char* path, const CLUImage* image, const char* banner, const char* reading, File& file,
                     uint32_t& first) {
    // The open stream is handed back through file, which the caller owns. On success it stands
    // four bytes into the file, so both readers rewind before they read a header.
    logDebugOutput("%s", banner);
    // A regular file only, opened without waiting (the scan checked it, but it may have changed since).
    file.reset(path != nullptr ? OpenNamedInputStream(path, "rb") : nullptr);
    if (!file) {
        logDebugOutput("OPEN_FILE_ERROR - Could not open image file = %s, Status = %X\n", path != nullptr ? path : "",
                       static_cast<unsigned>(OPEN_FILE_ERROR));
        return OPEN_FILE_ERROR;
    }
    // Tested after the open, so a null record together with a path that cannot be opened reports
    // OPEN_FILE_ERROR.
    if (image == nullptr) {
        return ERROR_READING_FILE;
    }
    logDebugOutput("Input file = %s\n", path);
    logDebugOutput("%s", reading);
    if (readFirstWord(file.get(), &first) != 0) {
        logDebugOutput("INVALID_IMAGE_ERROR - Status = %X\n", static_cast<unsigned>(INVALID_IMAGE_ERROR));
        return INVALID_IMAGE_ERROR;
    }
    return 0;
}

}  // namespace

int getSLI_2_ImageType(uint32_t imageId, char* code) {
    return overlayImageType(imageId, code, false);
}

int getSLI_3_ImageType(uint32_t imageId, char* code) {
    return overlayImageType(imageId, code, true);
}

// The id packs both parts of the code: the family is id / 8 and the kind is id % 8. Id 125 is 15 *
// 8 + 5, so it gives family 15 and kind 'E'. An id that is not accepted leaves code empty and
// returns 1.
int getBootCodeType(uint32_t imageId, char* code) {
    if (code == nullptr) {
        return 1;
    }
    code[0] = '\0';
    // Indexed by id % 8; the zeros at 0 and 4 mark remainders that have no kind letter.
    static constexpr char kKinds[8] = {0, 'B', 'O', 'C', 0, 'E', 'P', 'U'};
    static constexpr int kAllKinds[] = {3, 5, 9, 11, 12, 14, 15, 16, 18, 22, 24, 26, 28, 30};
    static constexpr int kNoUpdateKind[] = {4, 6, 8};  // these families have no kind 7
    const int family = static_cast<int>(imageId / 8);
    const uint32_t kind = imageId % 8;
    bool listed = false;
    // The limits are the ends of the listed families: 25 is 3 * 8 + 1 and 247 is 30 * 8 + 7. A
    // family added outside 3 to 30 needs them changed as well.
    if (imageId >= 25 && imageId <= 247 && kKinds[kind] != 0) {
        for (int f : kAllKinds) {
            listed = listed || f == family;
        }
        for (int f : kNoUpdateKind) {
            // Family 4 shows the difference: id 38 (remainder 6) gives 'P', while id 39 (remainder
            // 7) is refused.
            listed = listed || (f == family && kind != 7);
        }
    }
    if (!listed) {
        logDebugOutput("Encoded Type = UNKNOWN\n\n");
        return 1;
    }
    putCode(code, family, kKinds[kind]);
    return 0;
}

// Decides by zeroinit_br what one record of an absolute file contributes. Only a DWC record writes
// to the image; the AWC, BWC and FWC kinds are accepted without changing it. When a file holds
// several DWC records, the last one read determines the type and version.
int verifyAbsImageFile(std::FILE* file, const AIF_HEADER* header, CLUImage* image) {
    if (file == nullptr || header == nullptr || image == nullptr) {
        return ERROR_READING_FILE;
    }
    const uint8_t id = header->prog_id.ID;
    const uint8_t type = header->prog_id.Type;
    switch (header->zeroinit_br) {
    case AIF_IMAGE_AWC: {
        // Nothing of it is read; the position is kept for the caller's walk all the same.
        long pos = std::ftell(file);
        // Seeking to the position just obtained moves nothing, so this fails only when the stream
        // cannot report or set its position.
        if (pos < 0 || std::fseek(file, pos, SEEK_SET) != 0) {
            logDebugOutput("INVALID_IMAGE_ERROR | ERROR_READING_FILE - Error reading AWC Image! Status = %X\n",
                           static_cast<unsigned>(ERROR_READING_FILE));
            return ERROR_READING_FILE;
        }
        return 0;
    }
    case AIF_IMAGE_DWC: {
        encoded_rev rev{};
        // Copies the leading bytes of the program id into the revision record, which avoids
        // reading one type through a pointer to another.
        std::memcpy(&rev, &header->prog_id, sizeof rev);
        // Stored before the type lookup, so it stays set even when the lookup then refuses the
        // record.
        image->encoded_rev = rev;
        logDebugOutput("DWC ImageID   = %X\n", id);
        logDebugOutput("DWC ImageType = %X\n", type);
        int found;
        // The same id can mean different codes in the two overlay kinds, so the program type has
        // to pick the table.
        if (type == PROG_TYPE_SLI2_OVERLAY) {
            found = getSLI_2_ImageType(id, image->legacyType);
        } else if (type == PROG_TYPE_SLI3_OVERLAY) {
            found = getSLI_3_ImageType(id, image->legacyType);
        } else {
            logDebugOutput("INVALID_IMAGE_ERROR | ERROR_READING_FILE - Unknown ImageType = %X, Status = %X\n", type,
                           static_cast<unsigned>(ERROR_READING_FILE));
            return ERROR_READING_FILE;
        }
        if (found != 0) {
            return ERROR_READING_FILE;
        }
        logDebugOutput("Encoded Type  = %s\n", image->legacyType);
        // Runs after the lookup because the text starts with legacyType. For a listed id without a
        // code, the version stands alone.
        setDecodedVersion(image, rev);
        return 0;
    }
    case AIF_IMAGE_BWC:
        logDebugOutput("\n###### BWC IMAGE ######\n");
        logDebugOutput("BWC ImageID   = %X\n", id);
        logDebugOutput("BWC ImageType = %X\n\n", type);
        return 0;
    case AIF_IMAGE_FWC:
        logDebugOutput("\n###### FWC IMAGE ######\n");
        logDebugOutput("FWC ImageID   = %X\n", id);
        logDebugOutput("FWC ImageType = %X\n", type);
        return 0;
    default:
        return ERROR_READING_FILE;
    }
}

// Walks the records from the start of the file, passing each header to verifyAbsImageFile, and
// then validates the checksum when the file has one. The record is filled during the walk, so a
// later error, including a bad checksum, can return with version fields already set.
int getALLBuildVersion(const char* path, CLUImage* image) {
    File file;
    uint32_t first = 0;
    if (int st = startImageReader(path, image, "\n[getALLBuildVersion]\n", "Reading ALL Header...\n", file, first);
        st != 0) {
        return st;
    }
    if (first != NOP_IMAGE_TYPE) {
        logDebugOutput("INCOMPAT_IMAGE_ERROR - image_type != NOP_IMAGE_TYPE, Status = %X\n",
                       static_cast<unsigned>(INCOMPAT_IMAGE_ERROR));
        return INCOMPAT_IMAGE_ERROR;
    }
    const int checksumType = GetFileChecksumType(path);
    // The first word, already consumed by startImageReader, belongs to the first record's header.
    std::rewind(file.get());
    uint64_t length = 0;  // of the records read so far; 64 bits, so no file can wrap it
    for (;;) {
        AIF_HEADER header{};
        int st = ReadAifHeader(file.get(), &header);
        // This is the only way out of the loop without an error, so a remainder reported as too
        // short for a header also ends the list quietly.
        if (st == SHORT_IMAGE_ERROR) {
            break;  // the end of the file ends the list
        }
        if (st != 0) {
            logDebugOutput("INVALID_IMAGE_ERROR | ERROR_READING_FILE - Status = %X\n",
                           static_cast<unsigned>(ERROR_READING_FILE));
            return ERROR_READING_FILE;
        }
        if (header.compress_br != NOP_IMAGE_TYPE) {
            logDebugOutput("INVALID_IMAGE_ERROR | ERROR_READING_FILE - Aif_header.compress_br != NOP_IMAGE_TYPE, "
                           "Status = %X\n",
                           static_cast<unsigned>(ERROR_READING_FILE));
            return ERROR_READING_FILE;
        }
        // Each record takes its header, its ro_size bytes and, in files with a word checksum, four
        // more bytes. With ro_size 1000 and such a checksum, length grows by 1004 plus the header
        // size.
        length += uint64_t{header.ro_size} + sizeof(AIF_HEADER) + (checksumType == FILE_CHECKSUM_WORD ? 4 : 0);
        // Whatever the reason for the refusal, the caller sees INCOMPAT_IMAGE_ERROR.
        if (verifyAbsImageFile(file.get(), &header, image) != 0) {
            return INCOMPAT_IMAGE_ERROR;
        }
        // fseek takes a long, so the limit is tested before the narrowing cast. The offset counts
        // from the start of the file, so the next header is found wherever the stream stood
        // before.
        if (length > static_cast<uint64_t>(LONG_MAX) || std::fseek(file.get(), static_cast<long>(length), SEEK_SET) != 0) {
            logDebugOutput("INVALID_IMAGE_ERROR | ERROR_READING_FILE - fseek accuFileSize failed - Status = %X\n",
                           static_cast<unsigned>(ERROR_READING_FILE));
            return ERROR_READING_FILE;
        }
    }
    if (checksumType == FILE_CHECKSUM_WORD) {
        std::rewind(file.get());
        // All records and the closing word of the file.
        const uint64_t words = (length + 4) / 4 - 1;
        // A word count that does not fit 32 bits would be cut by the cast, so it is reported as a
        // bad checksum through the sum of 1. Otherwise 0 means the checksum holds. A length of 400
        // gives 404 / 4 - 1 = 100 words.
        uint32_t sum = words > 0xFFFFFFFFull ? 1u : ValidateFileChecksum(file.get(), static_cast<uint32_t>(words));
        if (sum != 0) {
            logDebugOutput("BAD_CHECKSUM_ERROR - Checksum = %08lX, Status = %X\n", static_cast<unsigned long>(sum),
                           static_cast<unsigned>(BAD_CHECKSUM_ERROR));
            return BAD_CHECKSUM_ERROR;
        }
    }
    return 0;
}

// Reads a single header, where getALLBuildVersion walks a list. The type code comes from the boot
// id, may be corrected from the option ROM, and only then goes into the version text.
int getPRGBuildVersion(const char* path, CLUImage* image) {
    File file;
    uint32_t first = 0;
    if (int st = startImageReader(path, image, "\n[getPRGBuildVersion]\n", "Reading PRG Header...\n", file, first);
        st != 0) {
        return st;
    }
    // The test is the reverse of the one in getALLBuildVersion: this first word marks an absolute
    // file, so each reader refuses the other's kind.
    if (first == NOP_IMAGE_TYPE) {
        logDebugOutput("INCOMPAT_IMAGE_ERROR - Image Type = %X, Status = %X\n", first,
                       static_cast<unsigned>(INCOMPAT_IMAGE_ERROR));
        return INCOMPAT_IMAGE_ERROR;
    }
    std::rewind(file.get());
    PRG_HEADER header{};
    if (int st = ReadPRGImageHeader(file.get(), &header); st != 0) {
        return st;
    }
    logDebugOutput("PRG ImageID   = %X\n", header.prog_id.ID);
    if (getBootCodeType(header.prog_id.ID, image->legacyType) != 0) {
        logDebugOutput("INCOMPAT_IMAGE_ERROR - Status = %X\n", static_cast<unsigned>(INCOMPAT_IMAGE_ERROR));
        return INCOMPAT_IMAGE_ERROR;
    }
    // A family-15 boot image whose option ROM names device 0xF180 is the family-0 board's.
    if (image->legacyType[0] == familyLetter(15)) {
        // The data starts right behind the header, whose size depends on the flag, so the wrong
        // size would make the option ROM check read from the wrong place.
        const long data = (header.flags & PRG_FLAG_LONG_HEADER) != 0 ? PRG_LONG_HEADER_SIZE : PRG_HEADER_SIZE;
        // If the seek or the check fails, the file is still accepted and keeps the family-15
        // letter.
        if (std::fseek(file.get(), data, SEEK_SET) == 0 && ValidateRavikBootProgId(file.get(), RAVIK_BOOT_DEVICE_ID) == 0) {
            image->legacyType[0] = familyLetter(0);
        }
    }
    logDebugOutput("Encoded Type  = %s\n", image->legacyType);
    encoded_rev rev{};
    std::memcpy(&rev, &header.prog_id, sizeof rev);
    // Has to follow the letter correction above, or the version text would carry the family-15
    // letter while legacyType carries the other.
    setDecodedVersion(image, rev);
    image->encoded_rev = rev;
    return 0;
}

// Derives the code from an adapter's PCI ids instead of a file, using the same family and kind
// letters, so that the two can be compared. All four ids must be non-zero.
int getLegacyFwType(char* code, size_t codeSize, uint32_t deviceId, uint32_t vendorId, uint32_t subDeviceId,
                    uint32_t subVendorId, uint32_t multiChannel) {
    logDebugOutput("\n[getLegacyFwType]\n");
    if (code == nullptr || deviceId == 0 || vendorId == 0 || subDeviceId == 0 || subVendorId == 0) {
        logDebugOutput("Invalid arguments! rm_status %d\n", 4);
        return 4;
    }
    // putCode needs only three bytes; the limit of 8 equals the size of the record's legacyType
    // field.
    if (codeSize < 8) {
        logDebugOutput("Insufficient buffer! rm_status %d\n", 4);
        return 4;
    }
    const int d = static_cast<int>(deviceId);
    const int v = static_cast<int>(vendorId);
    const int ss = static_cast<int>(subDeviceId);
    const int sv = static_cast<int>(subVendorId);
    const bool multi = multiChannel != 0;
    int status = 0;
    switch (deviceId) {
    case 0x0700: case 0x0702: case 0x0704: case 0x0710: case 0x0712: case 0x0714:
    case 0x0720: case 0x0722: case 0x0724: case 0xE200: case 0xE220: case 0xE260: case 0xE300:
        // These devices are recognised but have no two-letter code, so the result is an empty
        // string with status 0.
        code[0] = '\0';
        break;
    case 0xF015: putCode(code, 5, 'F'); break;
    case 0xF098: putCode(code, 14, 'F'); break;
    case 0xF0A1: putCode(code, 22, 'M'); break;
    case 0xF0A5: putCode(code, 18, 'F'); break;
    case 0xF0D5: putCode(code, 26, 'F'); break;
    case 0xF0E1: putCode(code, 3, 'M'); break;
    case 0xF0E5: putCode(code, 30, 'F'); break;
    case 0xF100:
        // The order matters: a board that meets both tests gets 'H', and 'D' is left for boards
        // that meet neither.
        if (isZandorDoskinBladeBoard(d, v, ss, sv)) {
            putCode(code, 15, 'H');
        } else if (isZandorBladeBoard(d, v, ss, sv)) {
            putCode(code, 15, 'F');
        } else {
            putCode(code, 15, 'D');
        }
        break;
    case 0xF180: putCode(code, 0, 'D'); break;
    // For this device the channel count alone decides the kind.
    case 0xF980: putCode(code, 12, multi ? 'F' : 'D'); break;
    case 0xFA00: putCode(code, 16, 'D'); break;
    // Either condition is enough for 'F': a blade board with one channel gets it, and so does any
    // other board with several channels. A single-channel board that is not a blade gets 'D'.
    case 0xFD00: putCode(code, 24, isMirelBladeBoard(d, v, ss, sv) || multi ? 'F' : 'D'); break;
    case 0xFE00: putCode(code, 28, isCaskelBladeBoard(d, v, ss, sv) || multi ? 'F' : 'D'); break;
    case 0xFE05: putCode(code, 11, multi ? 'F' : 'D'); break;
    // An unlisted device returns 1 and leaves code as the caller passed it.
    default: status = 1; break;
    }
    logDebugOutput("%-20s : %s\n", "getLegacyFwType", code);
    return status;
}

// Writes the revision fields as one run of text, cut to outSize if need be, and returns 0 in every
// case.
int getEncodedRev(const struct encoded_rev& rev, char* out, size_t outSize) {
    logDebugOutput("Version       = %u\n", static_cast<unsigned>(rev.version));
    logDebugOutput("Revision      = %u\n", static_cast<unsigned>(rev.revision));
    logDebugOutput("Fixlevel      = %u\n", static_cast<unsigned>(rev.fixlevel));
    static constexpr char kLetters[4] = {'N', 'A', 'B', 'X'};
    // The mask keeps the index inside the four letters: 0 is 'N', 1 is 'A', 2 is 'B' and 3 is 'X'.
    char letter = kLetters[rev.dist_type & 3];
    logDebugOutput("Dist_type     = %c (%u)\n", letter, static_cast<unsigned>(rev.dist_type));
    logDebugOutput("Dist_cnt      = %u\n", static_cast<unsigned>(rev.dist_cnt));
    // The numbers are joined without separators, so the text cannot be split back reliably: 1, 11,
    // 0 and 11, 1, 0 both start "1110". Code that needs the single fields should take them from
    // the record's encoded_rev.
    std::snprintf(out, outSize, "%u%u%u%c%u", static_cast<unsigned>(rev.version),
                  static_cast<unsigned>(rev.revision), static_cast<unsigned>(rev.fixlevel), letter,
                  static_cast<unsigned>(rev.dist_cnt));
    return 0;
}
