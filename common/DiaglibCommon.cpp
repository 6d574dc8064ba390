// Relative-image formats and checksums read by both tolvane and grellan.
#include "DiaglibCommon.h"

#include "LogMessageCommon.h"

#include <array>
#include <bit>
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

// Reads headers and computes checksums of firmware and option-ROM image files, whose words are
// stored most significant byte first. Fixed-size reads go through ReadExact, which gives a short
// file a different status from a read error, and BigEndianWord or SwapBytes puts the bytes in host
// order. dHostEndian steers the byte placement in ReadPRGImageHeader. The header readers leave the
// file position moved, while the file checksum, the image type test and the Ravik check put it
// back. A caller chaining header reads must therefore position the file itself.
int dHostEndian = 1;

namespace {

constexpr uint32_t kChecksumSeed = 0xAAAAAAAA; // 0x55555555 rotated right by one bit
constexpr size_t kChecksumChunkWords = 2048;

// Reads exactly n bytes; the status tells end of file from another failure.
int ReadExact(std::FILE* file, uint8_t* out, size_t n) {
    size_t got = std::fread(out, 1, n, file);
    if (got == n) {
        return 0;
    }
    // fread returns a short count for both cases, and feof separates them: a truncated image
    // against a device or stream error.
    return std::feof(file) ? SHORT_IMAGE_ERROR : ERROR_READING_FILE;
}

// File bytes to a host word: the file stores the most significant byte first.
uint32_t BigEndianWord(const uint8_t* b) {
    // Built with shifts, so the result does not depend on the host's byte order: bytes 12 34 56 78
    // give 0x12345678. The casts keep the shift by 24 out of signed arithmetic.
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// Reads 4 bytes of an option ROM, reversed as a group, and gives them as a host word.
int ReadRomWord(std::FILE* file, uint32_t* word) {
    uint8_t raw[4];
    if (int st = ReadExact(file, raw, sizeof raw); st != 0) {
        return st;
    }
    *word = BigEndianWord(raw);
    return 0;
}

} // namespace

const char* ProgTypeName(uint8_t type) {
    switch (type) {
    case PROG_TYPE_TEST:
        return "Test Program";
    case PROG_TYPE_UTILITY:
        return "Utility Program";
    case PROG_TYPE_FUNCTIONAL_FW:
        return "Functional Firmware";
    case PROG_TYPE_BOOT_BIOS:
        return "Boot BIOS";
    case PROG_TYPE_CONFIG_DATA:
        return "Configuration Data";
    case PROG_TYPE_SEQUENCER_FW:
        return "Sequencer Firmware";
    case PROG_TYPE_SLI1_OVERLAY:
        return "SLI-1 Overlay";
    case PROG_TYPE_SLI2_OVERLAY:
        return "SLI-2 Overlay";
    case PROG_TYPE_SW_PORT:
        return "SW Port";
    case PROG_TYPE_HW_DOWNLOAD:
        return "HW Download";
    case PROG_TYPE_SLI3_OVERLAY:
    case PROG_TYPE_SLI4_OVERLAY:
        return "SLI-3 Overlay";
    default:
        // An unknown type gives an empty string and not a null pointer, so the result can be
        // printed without a check.
        return "";
    }
}

int ReadPRGImageHeader(std::FILE* file, PRG_HEADER* header) {
    if (file == nullptr || header == nullptr) {
        return 1;
    }
    // The header is cleared first and filled only after the last byte has arrived, so a failed
    // read leaves zeros and never half a header.
    std::memset(header, 0, sizeof *header);
    std::array<uint8_t, sizeof(PRG_HEADER)> host{};
    for (size_t i = 0; i < host.size(); ++i) {
        if (std::feof(file)) {
            return SHORT_IMAGE_ERROR;
        }
        int c = std::fgetc(file);
        if (c == EOF) {
            return std::feof(file) ? SHORT_IMAGE_ERROR : ERROR_READING_FILE;
        }
        // i ^ 3 mirrors the position within each group of four: file bytes 0, 1, 2, 3 land at 3,
        // 2, 1, 0, which turns a big-endian word into a little-endian one. For any other
        // dHostEndian value the bytes stay in file order.
        host[dHostEndian == 1 ? (i ^ 3) : i] = static_cast<uint8_t>(c);
    }
    std::memcpy(header, host.data(), host.size());
    return 0;
}

int ReadAifHeader(std::FILE* file, AIF_HEADER* header) {
    if (file == nullptr || header == nullptr) {
        return ERROR_READING_FILE;
    }
    std::array<uint8_t, sizeof(AIF_HEADER)> raw{};
    if (int st = ReadExact(file, raw.data(), raw.size()); st != 0) {
        return st;
    }
    std::array<uint32_t, sizeof(AIF_HEADER) / 4> words{};
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = BigEndianWord(&raw[i * 4]);
    }
    // Reached only after a complete read, so on failure the caller's header keeps its old
    // contents, unlike in ReadPRGImageHeader.
    std::memcpy(header, words.data(), sizeof *header);
    return 0;
}

uint32_t RotateXorChecksum(std::span<const uint32_t> words) {
    uint32_t c = kChecksumSeed;
    for (uint32_t w : words) {
        // Rotating before each XOR makes the sum depend on the order of the words. For the single
        // word 1, the seed rotates to 0x55555555, the XOR gives 0x55555554, and the final rotation
        // returns 0xAAAAAAA8.
        c = std::rotl(c, 1) ^ w;
    }
    return std::rotl(c, 1);
}

uint32_t ValidateChecksum(const uint32_t* first, const uint32_t* last) {
    if (first == nullptr || last == nullptr || last < first) {
        // The value for an empty range, 0x55555555: the same that RotateXorChecksum gives for no
        // words.
        return std::rotl(kChecksumSeed, 1);
    }
    // last points at the final word itself, not past it, hence the + 1. Equal pointers cover one
    // word.
    return RotateXorChecksum(std::span<const uint32_t>(first, static_cast<size_t>(last - first) + 1));
}

uint32_t PrgHeaderChecksum(const PRG_HEADER& header) {
    std::array<uint32_t, 12> words{};
    std::memcpy(words.data(), &header, sizeof header);
    // Sums words 1 to 11 and leaves out word 0. The copy needs a header of at most 48 bytes, the
    // size of the array.
    return ValidateChecksum(&words[1], &words[11]);
}

uint32_t ValidateFileChecksum_DOS(std::FILE* file, uint32_t count) {
    constexpr auto kFail = static_cast<uint32_t>(ERROR_READING_FILE);
    if (file == nullptr) {
        return kFail;
    }
    long start = std::ftell(file);
    if (start < 0) {
        return kFail;
    }
    // count is the index of the last word, so 0 still reads one word. The addition is done in 64
    // bits because 0xFFFFFFFF + 1 would wrap to 0 in 32 bits and skip the whole file.
    uint64_t remaining = uint64_t{count} + 1;
    uint32_t c = kChecksumSeed;
    std::vector<uint8_t> chunk(kChecksumChunkWords * 4);
    bool complete = true;
    while (remaining > 0) {
        size_t words = remaining < kChecksumChunkWords ? static_cast<size_t>(remaining) : kChecksumChunkWords;
        // Reads items of 4 bytes, so got counts whole words and a partial word at the end of the
        // file shows up as a short read. A count of 2048 means 2049 words, read as 2048 and then
        // 1.
        size_t got = std::fread(chunk.data(), 4, words, file);
        for (size_t i = 0; i < got; ++i) {
            c = std::rotl(c, 1) ^ BigEndianWord(&chunk[i * 4]);
        }
        remaining -= got;
        if (got < words) {
            // The file ended before the counted words: no checksum can be claimed for it.
            complete = false;
            break;
        }
    }
    // The seek stands first in the condition so that the position is restored even when the file
    // was too short.
    if (std::fseek(file, start, SEEK_SET) != 0 || !complete) {
        return kFail;
    }
    return std::rotl(c, 1);
}

uint32_t ValidateFileChecksum(std::FILE* file, uint32_t count) {
    return ValidateFileChecksum_DOS(file, count);
}

int GetFileChecksumType(const char* fileName) {
    if (fileName == nullptr) {
        return FILE_CHECKSUM_WORD;
    }
    // Everything after the first dot of the file name itself counts ("fw.v2.aif" is not an AIF
    // file); a dot in a directory name never does.
    const std::string_view path(fileName);
    const size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos) {
        return FILE_CHECKSUM_WORD;
    }
    const std::string_view rest = name.substr(dot + 1);
    // Just these two spellings match: "dir.d/fw.aif" gives FILE_CHECKSUM_NONE, while "fw.Aif"
    // gives FILE_CHECKSUM_WORD.
    return (rest == "aif" || rest == "AIF") ? FILE_CHECKSUM_NONE : FILE_CHECKSUM_WORD;
}

int GetImageType(std::FILE* file) {
    if (file == nullptr) {
        return ERROR_READING_FILE;
    }
    long pos = std::ftell(file);
    if (pos < 0) {
        return ERROR_READING_FILE;
    }
    // The type is in the first word of the file, wherever the caller stands in it.
    std::rewind(file);
    uint8_t raw[4];
    int st = ReadExact(file, raw, sizeof raw);
    // The seek comes before the status test, so a failed read also restores the position. A file
    // shorter than 4 bytes is reported as ERROR_READING_FILE, not as a short image.
    if (std::fseek(file, pos, SEEK_SET) != 0 || st != 0) {
        return ERROR_READING_FILE;
    }
    return BigEndianWord(raw) == NOP_IMAGE_TYPE ? 1 : 2;
}

void SwapBytes(const void* source, void* destination, uint16_t length) {
    const auto* src = static_cast<const uint8_t*>(source);
    auto* dst = static_cast<uint8_t*>(destination);
    for (size_t i = 0; i < length; ++i) {
        // Source and destination must be different buffers: in place, writing byte 3 first would
        // destroy a byte not yet read. The destination needs room up to the next multiple of 4, so
        // a length of 5 writes index 7.
        dst[i ^ 3] = src[i];
    }
}

void SwapBytes0(void* buffer, uint16_t length) {
    if (buffer == nullptr) {
        return;
    }
    std::vector<uint8_t> tmp;
    try {
        // SwapBytes writes up to the next multiple of 4.
        tmp.resize((size_t{length} + 3) & ~size_t{3});
    } catch (const std::bad_alloc&) {
        std::fputs("SwapBytes0: No buffer allocated\n", stdout);
        return;
    }
    // Swapped into a separate buffer and copied back, because SwapBytes cannot work in place.
    SwapBytes(buffer, tmp.data(), length);
    std::memcpy(buffer, tmp.data(), length);
}

namespace {

// The option-ROM header reader of both forms; `trace` writes the boot-image check's debug lines.
int ReadRomPciHeader(std::FILE* file, PCI_ROM_HEADER* pciHeader, bool trace) {
    if (trace) {
        DebugLog("[ReadBootImagePciHeader] Enter\n");
    }
    if (file == nullptr || pciHeader == nullptr) {
        return 1;
    }
    long start = std::ftell(file);
    if (start < 0) {
        return ERROR_READING_FILE;
    }
    uint32_t word = 0;
    if (int st = ReadRomWord(file, &word); st != 0) {
        return st;
    }
    // The ROM's first bytes 55 AA are the low half of the word, as each group of four is stored
    // reversed: file bytes 00 40 AA 55 read as 0x0040AA55 and pass.
    if ((word & 0xFFFF) != 0xAA55) {
        if (trace) {
            DebugLog("[ReadBootImagePciHeader] Error: ImageSignature is invalid.  Signature is 0x%x\n", word);
        }
        return 1;
    }
    // The pointer to the PCI header lies at ROM offset 24. Offsets are taken from start, so the
    // ROM may begin anywhere in the file.
    if (std::fseek(file, start + 24, SEEK_SET) != 0) {
        return ERROR_READING_FILE;
    }
    if (int st = ReadRomWord(file, &word); st != 0) {
        return st;
    }
    if (word == 0) {
        return 1;
    }
    // A pointer of 0x1C places the header 28 bytes after the start of the ROM.
    long offset = word & 0xFF; // only the pointer's low byte is used
    if (std::fseek(file, start + offset, SEEK_SET) != 0) {
        return ERROR_READING_FILE;
    }
    std::array<uint8_t, sizeof(PCI_ROM_HEADER)> raw{};
    std::memset(pciHeader, 0, sizeof *pciHeader);
    if (int st = ReadExact(file, raw.data(), raw.size()); st != 0) {
        return st;
    }
    std::array<uint8_t, sizeof(PCI_ROM_HEADER)> rom{};
    // Undoes the group reversal so that the fields lie as in the ROM; a signature stored as "RICP"
    // reads "PCIR" afterwards.
    SwapBytes(raw.data(), rom.data(), static_cast<uint16_t>(raw.size()));
    std::memcpy(pciHeader, rom.data(), rom.size());
    if (std::memcmp(pciHeader->Signature, "PCIR", 4) == 0) {
        return 0;
    }
    if (trace) {
        // The file's bytes as characters; one the log cannot show (a NUL would end the line) as '.'.
        char sig[4];
        for (size_t i = 0; i < sizeof sig; ++i) {
            const auto c = static_cast<unsigned char>(pciHeader->Signature[i]);
            sig[i] = std::isprint(c) != 0 ? static_cast<char>(c) : '.';
        }
        DebugLog("[ReadBootImagePciHeader] Error: pPciHeader->Signature is invalid.  Signature is %c%c%c%c\n", sig[0],
                 sig[1], sig[2], sig[3]);
    }
    return 1;
}

} // namespace

int ReadBootImagePciHeader2(std::FILE* file, PCI_ROM_HEADER* pciHeader) {
    return ReadRomPciHeader(file, pciHeader, false);
}

int ReadBootImagePciHeader(std::FILE* file, PCI_ROM_HEADER* pciHeader) {
    return ReadRomPciHeader(file, pciHeader, true);
}

int ValidateRavikBootProgId(std::FILE* file, uint32_t family) {
    constexpr int kIncompatible = INCOMPAT_IMAGE_ERROR | INCORRECT_ADPT;
    // Checked before the file, so another family answers kIncompatible even when file is null.
    if (family != RAVIK_BOOT_DEVICE_ID) {
        return kIncompatible;
    }
    if (file == nullptr) {
        return 1;
    }
    long pos = std::ftell(file);
    if (pos < 0) {
        return ERROR_READING_FILE;
    }
    PCI_ROM_HEADER pci{};
    int st = ReadBootImagePciHeader2(file, &pci);
    // The position is put back before the status is examined, so each result of the header read
    // leaves the file where the caller had it.
    if (std::fseek(file, pos, SEEK_SET) != 0) {
        return ERROR_READING_FILE;
    }
    if (st != 0) {
        return st;
    }
    return pci.DeviceId == RAVIK_BOOT_DEVICE_ID ? 0 : kIncompatible;
}

int checkId(uint8_t id, const uint8_t* allowList) {
    if (allowList == nullptr) {
        return 1;
    }
    // The first byte of the list is its length and the ids follow: with {2, 0x10, 0x20}, id 0x20
    // gives 0 and 0x30 gives 1. The counter is wider than a byte, so a length of 255 still ends
    // the loop. An empty list, like a null one, refuses every id.
    for (unsigned i = 1; i <= allowList[0]; ++i) {
        if (allowList[i] == id) {
            return 0;
        }
    }
    return 1;
}
