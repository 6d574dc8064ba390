// Generator of image files, each field put at its byte offset here.
#include "ImageGen.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace simimages {

namespace {

// Builds firmware and configuration images in memory from specifications, with optional deliberate
// damage for testing readers. A builder lays out its sizes, fills the free space with repeatable
// pseudo-random bytes, puts the fields over them and computes check words last, because these
// cover what was written before. Damage is applied at the step where the intended check fails,
// with other check words recomputed where needed. Builders nest: an option ROM goes into a PRG
// image, and PRG images go into the records of an absolute file. A specification that cannot be
// laid out throws GenError, and equal specifications give equal bytes.
constexpr uint32_t kPrgShortHeader = 48;
constexpr uint32_t kPrgLongHeader = 100;
constexpr uint32_t kFlagLongHeader = 0x08;
constexpr uint32_t kFlagSigned = 0x10;
constexpr uint32_t kKekBlockSize = 264;
constexpr uint32_t kKekIdOffset = 112; // inside the block
// The key id fills the rest of the block, 112 + 152 = 264, so an id of full length has no zero
// byte after it.
constexpr uint32_t kKekIdMax = 152;
// Counts the terminating zero, which leaves 23 characters for the text.
constexpr uint32_t kDescriptionSize = 24;

// The top bit comes back in at the bottom: 0x80000001 becomes 0x00000003.
uint32_t Rotl1(uint32_t v) {
    return (v << 1) | (v >> 31);
}

// Only grows, with zeros, and never shrinks. Growing may move the buffer, so pointers into it do
// not survive a call.
void Ensure(Bytes& b, size_t size) {
    if (b.size() < size) {
        b.resize(size, 0);
    }
}

// Takes 64 bits so that neither the caller's sum nor the rounding wraps before the limit is
// tested. 53 becomes 56, and 56 stays.
uint32_t RoundUp4(uint64_t v) {
    if (v > 0xFFFFFFF0u) {
        throw GenError("image too large");
    }
    return static_cast<uint32_t>((v + 3) & ~uint64_t{3});
}

// The check word that makes the rotate-and-XOR sum over `words` words followed by it come to 0.
uint32_t ClosingWord(const Bytes& b, size_t from, size_t words) {
    uint32_t c = 0xAAAAAAAA;
    for (size_t i = 0; i < words; ++i) {
        c = Rotl1(c) ^ GetBE32(b, from + i * 4);
    }
    return Rotl1(c); // next step gives rotl(c) ^ w = 0
}

// A xorshift generator. The added constant keeps seed 0 from starting at state 0, which the shifts
// could never leave. The buffer must already reach `to`, because the writes do not grow it.
void Fill(Bytes& b, size_t from, size_t to, uint32_t seed) {
    uint32_t x = seed * 2654435761u + 0x9E3779B9u;
    for (size_t i = from; i < to; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = static_cast<uint8_t>(x);
    }
}

// ROM bytes go into the file as big-endian words: every group of 4 reversed.
void PutRomSwapped(Bytes& b, size_t at, const Bytes& rom) {
    // i ^ 3 sends bytes 0, 1, 2, 3 to places 3, 2, 1, 0. The ROM's size must be a multiple of 4,
    // or the last group would land past its end; MakeOptionRom ensures that.
    for (size_t i = 0; i < rom.size(); ++i) {
        b[at + (i ^ 3)] = rom[i];
    }
}

} // namespace

// Grows the buffer when the field ends past it, so writing at b.size() appends. The builders rely
// on this for terminators and check words.
void PutBE32(Bytes& b, size_t at, uint32_t v) {
    Ensure(b, at + 4);
    b[at] = static_cast<uint8_t>(v >> 24);
    b[at + 1] = static_cast<uint8_t>(v >> 16);
    b[at + 2] = static_cast<uint8_t>(v >> 8);
    b[at + 3] = static_cast<uint8_t>(v);
}

void PutLE32(Bytes& b, size_t at, uint32_t v) {
    Ensure(b, at + 4);
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}

void PutLE16(Bytes& b, size_t at, uint16_t v) {
    Ensure(b, at + 2);
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Unlike the writers this does not grow the buffer: reading past the end throws std::out_of_range.
uint32_t GetBE32(const Bytes& b, size_t at) {
    return (uint32_t{b.at(at)} << 24) | (uint32_t{b.at(at + 1)} << 16) | (uint32_t{b.at(at + 2)} << 8) |
           b.at(at + 3);
}

// Over words that include their closing word the result is 0, since rotating 0 leaves 0. Over the
// words before it, the result is the closing word itself.
uint32_t RotXorSum(const Bytes& b, size_t from, size_t words) {
    uint32_t c = 0xAAAAAAAA;
    for (size_t i = 0; i < words; ++i) {
        c = Rotl1(c) ^ GetBE32(b, from + i * 4);
    }
    return Rotl1(c);
}

Bytes MakeOptionRom(const OptionRomSpec& spec, RomCorruption corruption) {
    const uint32_t pcir = spec.pcirPointer & 0xFF;
    // The 28-byte data structure must fit, so with the lowest position, 0x1C, the smallest ROM is
    // 56 bytes. The multiple of 4 is what the later byte swap in MakePrg needs.
    if (spec.size % 4 != 0 || spec.size < pcir + 28 || pcir < 0x1C) {
        throw GenError("option ROM size must be a multiple of 4 holding the data structure after 0x1C");
    }
    Bytes rom(spec.size, 0);
    rom[0] = 0x55;
    rom[1] = 0xAA;
    // Rounded up: 1028 bytes give 3 units. The data structure repeats the count at its offset 16.
    rom[2] = static_cast<uint8_t>((spec.size + 511) / 512); // length in 512-byte units
    PutLE16(rom, 0x18, spec.pcirPointer);
    std::memcpy(&rom[pcir], "PCIR", 4);
    PutLE16(rom, pcir + 4, spec.vendorId);
    PutLE16(rom, pcir + 6, spec.deviceId);
    PutLE16(rom, pcir + 8, 0);   // no VPD
    PutLE16(rom, pcir + 10, 28); // structure length
    rom[pcir + 12] = 3;          // structure revision
    rom[pcir + 13] = 0x00;       // class code: Fibre Channel storage controller (0x0C0400)
    rom[pcir + 14] = 0x04;
    rom[pcir + 15] = 0x0C;
    PutLE16(rom, pcir + 16, static_cast<uint16_t>((spec.size + 511) / 512));
    PutLE16(rom, pcir + 18, 1); // code revision
    rom[pcir + 20] = 0;         // x86 code
    rom[pcir + 21] = 0x80;      // last image
    switch (corruption) {
    case RomCorruption::None:
        break;
    case RomCorruption::Signature:
        rom[0] = 0x00;
        break;
    case RomCorruption::Pointer:
        // Clears four bytes, 0x18 to 0x1B. The data structure starts at 0x1C or later, so it stays
        // whole and only the way to it is lost.
        PutLE32(rom, 0x18, 0);
        break;
    case RomCorruption::Pcir:
        // The pointer still leads to the structure, whose signature now reads "PCIX".
        rom[pcir + 3] = 'X';
        break;
    }
    return rom;
}

// The steps depend on their order: data, description and key block first, then the header check
// word, then the file check word, then the damage. The layout, if asked for, gives the offsets and
// length from before any damage.
Bytes MakePrg(const PrgSpec& spec, PrgLayout* layout) {
    if (spec.kekId.size() > kKekIdMax) {
        throw GenError("key-id text longer than 152 bytes");
    }
    if (spec.description.size() >= kDescriptionSize) {
        throw GenError("description longer than 23 characters");
    }
    const uint32_t dataOff = spec.longHeader ? kPrgLongHeader : kPrgShortHeader;
    Bytes rom;
    if (spec.rom) {
        rom = MakeOptionRom(*spec.rom, spec.romCorruption);
    }

    // Where the description sits inside the data: after the ROM's data structure for boot images,
    // else after the two pointer words at the data start.
    uint32_t descOff = 0;
    if (!spec.description.empty()) {
        if (spec.rom) {
            // Directly behind the 28-byte data structure, rounded up to a word: a pointer of 0x1C
            // gives 56, and 0x1D gives 60.
            descOff = RoundUp4((spec.rom->pcirPointer & 0xFF) + 28);
            if (descOff + kDescriptionSize > rom.size()) {
                throw GenError("option ROM too small for the description");
            }
        } else {
            descOff = 16;
        }
    }
    // A boot image's description lies inside the ROM and is already counted. Otherwise the data
    // must hold 16 + 24 = 40 bytes.
    uint64_t used = rom.size();
    if (!spec.description.empty() && !spec.rom) {
        used = descOff + kDescriptionSize;
    }
    const uint32_t checkBytes = spec.checkWord ? 4 : 0;
    // The requested data size is a minimum. A signed image with a description and no ROM needs 40
    // + 264 = 304 bytes, so a request for 100 gives 304 and one for 400 stays. The sum keeps the
    // key block at the end clear of the content at the start.
    uint32_t dataSize =
        RoundUp4(std::max<uint64_t>(spec.dataSize, used + (spec.signedImage ? kKekBlockSize : 0)));
    const uint32_t length = dataOff + dataSize + checkBytes;

    Bytes b(length, 0);
    // Starts behind the short header even when the header is long, so the long header's other 52
    // bytes hold pseudo-random data as well.
    Fill(b, kPrgShortHeader, length, spec.seed);
    // Header words 0-11.
    PutBE32(b, 0, length);
    PutBE32(b, 4,
            (uint32_t{spec.type} << 24) | (uint32_t{spec.id} << 16) | (uint32_t{spec.ver} << 8) | spec.rev);
    PutBE32(b, 8, spec.compat);
    PutBE32(b, 12, (spec.longHeader ? kFlagLongHeader : 0) | (spec.signedImage ? kFlagSigned : 0));
    for (size_t off = 16; off < 44; off += 4) {
        PutBE32(b, off, 0);
    }
    PutBE32(b, 28, spec.linkAddr);

    if (!rom.empty()) {
        PutRomSwapped(b, dataOff, rom);
    }
    // The stored pointer is an address, not a file offset: it counts from the link address as the
    // place of the data's first byte.
    if (!spec.description.empty()) {
        // The running image holds a pointer to its name text at data + 4 (type 0) or data + 8.
        PutBE32(b, dataOff + (spec.type == 0 ? 4 : 8), spec.linkAddr + descOff);
        // All 24 bytes are written, so the zeros after the text replace fill bytes and end the
        // string.
        char text[kDescriptionSize] = {};
        std::memcpy(text, spec.description.data(), spec.description.size());
        for (uint32_t i = 0; i < kDescriptionSize; ++i) {
            // Boot images are read in memory order, the others from big-endian words.
            size_t at = dataOff + descOff + (spec.type == 3 ? (i ^ 3) : i);
            b[at] = static_cast<uint8_t>(text[i]);
        }
    }
    uint32_t kekOff = 0;
    if (spec.signedImage) {
        // The block takes the last 264 bytes of the data, before any check word. With a short
        // header, 400 data bytes and a check word the length is 452, the block starts at 184, and
        // the word at 32 holds 184 - 48 = 136 plus the bias.
        kekOff = length - checkBytes - kKekBlockSize;
        std::memset(&b[kekOff], 0, kKekBlockSize);
        // Separate from the signed flag in the header, so an image can claim a signature there
        // while its block does not.
        PutBE32(b, kekOff, spec.kekSignedWord ? 1 : 0);
        std::memcpy(&b[kekOff + kKekIdOffset], spec.kekId.data(), spec.kekId.size());
        // The block is located from the end of the 48-byte header, whatever the header's form.
        PutBE32(b, 32, kekOff - kPrgShortHeader + spec.kekBias);
    }
    // Covers offsets 4 to 43 and leaves out the length word at 0. It must follow every other
    // header field, including the key block's location at 32.
    PutBE32(b, 44, ClosingWord(b, 4, 10));
    if (spec.checkWord) {
        // Covers the whole image up to its last word, the header's check word included, so it has
        // to come after that one.
        PutBE32(b, length - 4, ClosingWord(b, 0, (length - 4) / 4));
    }

    switch (spec.corruption) {
    case PrgCorruption::None:
        break;
    case PrgCorruption::HeaderChecksum:
        PutBE32(b, 44, GetBE32(b, 44) ^ 0x00010000);
        // The file check word is made to fit the changed header, so that only the header check
        // fails.
        if (spec.checkWord) {
            PutBE32(b, length - 4, ClosingWord(b, 0, (length - 4) / 4));
        }
        break;
    case PrgCorruption::FileChecksum:
        if (!spec.checkWord) {
            throw GenError("an image without check word cannot have a bad one");
        }
        PutBE32(b, length - 4, GetBE32(b, length - 4) ^ 0x80000000);
        break;
    case PrgCorruption::Short:
        // The length word keeps its old value and now names 4 bytes more than the file has. If
        // there is a check word, that is what gets cut off.
        b.resize(length - 4);
        break;
    case PrgCorruption::Long:
        b.insert(b.end(), {0xDE, 0xAD, 0xBE, 0xEF});
        break;
    case PrgCorruption::TruncatedHeader:
        // Ends inside the 48-byte header, before its check word.
        b.resize(40);
        break;
    case PrgCorruption::PartialWord:
        b.insert(b.end(), {0xDE, 0xAD});
        // The length word agrees with the file but is no longer a multiple of 4. The header check
        // does not cover this word and stays valid; the file check does, so it is computed again.
        PutBE32(b, 0, length + 2);
        if (spec.checkWord) {
            PutBE32(b, length - 4, ClosingWord(b, 0, (length - 4) / 4));
        }
        break;
    }
    if (layout != nullptr) {
        *layout = PrgLayout{length, dataOff, kekOff, spec.description.empty() ? 0 : dataOff + descOff};
    }
    return b;
}

Bytes PackPrgs(const std::vector<Bytes>& images, std::optional<uint32_t> bitmap) {
    Bytes out;
    if (bitmap) {
        // The top bit is set whatever the caller passes: 0x5 is written as 0x80000005.
        PutBE32(out, 0, *bitmap | 0x80000000u);
    }
    for (const Bytes& img : images) {
        out.insert(out.end(), img.begin(), img.end());
    }
    // The end word is written even when there are no images.
    PutBE32(out, out.size(), 0xFFFFFFFF);
    return out;
}

Bytes MakeVpd(const VpdSpec& spec) {
    if (spec.idString.size() > 0xFFFF) {
        throw GenError("identifier string too long");
    }
    Bytes v;
    v.push_back(0x82);
    // Resource lengths are stored low byte first in two bytes, hence the 0xFFFF limit above.
    v.push_back(static_cast<uint8_t>(spec.idString.size()));
    v.push_back(static_cast<uint8_t>(spec.idString.size() >> 8));
    v.insert(v.end(), spec.idString.begin(), spec.idString.end());

    Bytes ro;
    for (const auto& [name, value] : spec.keywords) {
        if (name.size() != 2) {
            throw GenError("VPD keyword names have two characters: " + name);
        }
        if (value.size() > 255) {
            throw GenError("VPD keyword value longer than 255 bytes: " + name);
        }
        ro.insert(ro.end(), name.begin(), name.end());
        ro.push_back(static_cast<uint8_t>(value.size()));
        ro.insert(ro.end(), value.begin(), value.end());
    }
    // The RV keyword adds 4 bytes: two for its name, one for its length and one for the checksum.
    // A single keyword with a 5-byte value gives 3 + 5 + 4 = 12.
    size_t roLen = ro.size() + (spec.rv ? 4 : 0);
    if (roLen > 0xFFFF) {
        throw GenError("read-only resource too long");
    }
    if (spec.corruption == VpdCorruption::RoLengthZero) {
        roLen = 0;
    }
    v.push_back(spec.corruption == VpdCorruption::NoReadOnly ? 0x91 : 0x90);
    v.push_back(static_cast<uint8_t>(roLen));
    v.push_back(static_cast<uint8_t>(roLen >> 8));
    // With a zero length the keywords and RV are left out too, so the end tag follows the empty
    // resource directly.
    if (spec.corruption != VpdCorruption::RoLengthZero) {
        v.insert(v.end(), ro.begin(), ro.end());
        if (spec.rv) {
            v.push_back('R');
            v.push_back('V');
            v.push_back(1);
            // The checksum byte makes all bytes from the start through itself sum to 0.
            uint8_t sum = 0;
            // Runs over everything written so far, from the identifier tag to RV's length byte, so
            // nothing before this point may change afterwards. A sum of 0x3C gives the check byte
            // 0xC4; a sum of 0 gives 0.
            for (uint8_t c : v) {
                sum = static_cast<uint8_t>(sum + c);
            }
            uint8_t check = static_cast<uint8_t>(0x100 - sum);
            if (spec.corruption == VpdCorruption::BadRvChecksum) {
                check = static_cast<uint8_t>(check + 1);
            }
            v.push_back(check);
        }
    }
    if (spec.corruption != VpdCorruption::NoEndTag) {
        v.push_back(0x78);
    }
    // Zeros after the end tag, outside the checksum. A padding size of 0 means no padding.
    if (spec.padTo > 0) {
        if (v.size() > spec.padTo) {
            throw GenError("VPD longer than the padding size");
        }
        v.resize(spec.padTo, 0);
    }
    return v;
}

Bytes MakeUfi(const UfiSpec& spec) {
    if (spec.generation < 2 || spec.generation > 4) {
        throw GenError("UFI generation must be 2, 3 or 4");
    }
    // The string starts at 72 and the smaller header ends at 96, so 23 characters leave one
    // terminating zero. In the larger header, byte 96 holds the ASIC revision.
    if (spec.buildString.size() > 23) {
        throw GenError("build string longer than 23 characters");
    }
    const size_t headerSize = spec.generation == 2 ? 96 : 128;
    const size_t dirSize = 2256;
    Bytes b(headerSize, 0);
    if (spec.generation == 2) {
        const char sig[] = "UFI FIRMWARE IMAGE";
        std::memcpy(&b[0], sig, sizeof sig - 1);
        PutLE32(b, 32, 0); // checksum (not interpreted)
        PutLE32(b, 36, 0); // antidote
        PutLE32(b, 40, spec.vendorId);
        PutLE32(b, 44, spec.deviceId);
        PutLE32(b, 48, spec.subVendorId);
        PutLE32(b, 52, spec.subDeviceId);
        PutLE32(b, 60, 1);    // chunk number
        PutLE32(b, 64, 4096); // chunk size
        PutLE32(b, 68, 1);    // images
    } else {
        const char sig[] = "UFI FIRMWARE IMAGE (QB3/PELLAN)";
        std::memcpy(&b[0], sig, sizeof sig - 1);
        std::memcpy(&b[52], "0300", 4); // UFI version
        PutLE32(b, 60, 0);
        PutLE32(b, 64, 0);
        PutLE32(b, 68, 1);
        b[96] = spec.asicRevision;
    }
    std::memcpy(&b[72], spec.buildString.data(), spec.buildString.size());

    if (spec.directory && spec.corruption != UfiCorruption::NoCookie) {
        // Rounds up to a multiple of 32, which both header sizes already are, so the directory
        // follows the header directly. The misaligned case moves it to 104 or 136.
        size_t dirAt = (headerSize + 31) / 32 * 32;
        if (spec.corruption == UfiCorruption::MisalignedCookie) {
            dirAt += 8;
        }
        Bytes dir(dirSize, 0);
        // The cookie consists of two 16-byte halves. The first has 11 characters and is left zero
        // up to offset 16, so the text is not one continuous string.
        std::memcpy(&dir[0], "*** KV FLAS", 11);
        std::memcpy(&dir[16], "H DIRECTORY *** ", 16);
        PutLE32(dir, 32, 1);   // format revision
        PutLE32(dir, 44, 370); // build number
        // Eight entries of 16 bytes from offset 48, with the vendor at +0 and the device at +4. A
        // device id of 0 leaves its entry all zero.
        for (size_t k = 0; k < 8; ++k) {
            if (spec.dirDeviceIds[k] != 0) {
                PutLE32(dir, 48 + 16 * k, spec.vendorId);
                PutLE32(dir, 52 + 16 * k, spec.dirDeviceIds[k]);
            }
        }
        b.resize(dirAt, 0);
        b.insert(b.end(), dir.begin(), dir.end());
        // Keeps 1128 of the 2256 bytes. The payload is skipped below in this case, since it would
        // otherwise fill up the missing half.
        if (spec.corruption == UfiCorruption::TruncatedDir) {
            b.resize(dirAt + dirSize / 2);
        }
    }
    if (spec.corruption != UfiCorruption::TruncatedDir) {
        size_t at = b.size();
        b.resize(at + spec.payloadSize, 0);
        Fill(b, at, b.size(), spec.deviceId);
    }
    // Written once the content is complete but before the size changes below, so that the long,
    // short and tiny files disagree with it.
    PutLE32(b, 56, static_cast<uint32_t>(b.size()));
    switch (spec.corruption) {
    case UfiCorruption::Long:
        b.push_back(0);
        break;
    case UfiCorruption::Short:
        b.pop_back();
        break;
    case UfiCorruption::TinyFile:
        // Shorter than either header size, 96 or 128.
        b.resize(90);
        break;
    default:
        break;
    }
    return b;
}

Bytes MakeGrp(const GrpSpec& spec) {
    // The version field starts at 12, and 12 + 127 + 1 = 140: the longest text and its terminating
    // zero end exactly where the header does.
    if (spec.version.size() > 127) {
        throw GenError("version text longer than 127 characters");
    }
    if (spec.payloadSize % 4 != 0) {
        throw GenError("object payload size must be a multiple of 4");
    }
    Bytes b(140, 0);
    PutBE32(b, 0, 140 + spec.payloadSize);
    uint32_t magic = spec.sixthGeneration ? 0xFEAA0003 : 0xFEAA0001;
    uint32_t sig = spec.sixthGeneration ? 0xF70C0001 : 0xF7A20001;
    // One flipped bit is enough to spoil the value, and the signature is spoiled on its own in the
    // same way.
    if (spec.corruption == GrpCorruption::BadMagic) {
        magic ^= 0x00000100;
    }
    if (spec.corruption == GrpCorruption::BadSignature) {
        sig ^= 0x00100000;
    }
    PutBE32(b, 4, magic);
    PutBE32(b, 8, sig);
    std::memcpy(&b[12], spec.version.data(), spec.version.size());
    b.resize(140 + spec.payloadSize, 0);
    Fill(b, 140, b.size(), spec.seed);
    switch (spec.corruption) {
    case GrpCorruption::Short:
        // One byte less than the header.
        b.resize(139);
        break;
    case GrpCorruption::OddLength:
        // The length word still names the size without the extra byte.
        b.push_back(0);
        break;
    default:
        break;
    }
    return b;
}

namespace {

// 264 bytes of block plus the 4 bytes that stay behind it at the image's end.
constexpr uint32_t kAwcKekBias = 268; // AWC block: image start + ro_size - 268
constexpr uint32_t kFamilyWordOffset = 496;

// The image bytes of one record (before any corruption), roSize grown to fit.
Bytes AifImage(const AifSpec& img, uint32_t index) {
    Bytes image;
    uint32_t need = img.roSize;
    if (img.kind == kAifDwc && !img.prgs.empty()) {
        // Embedded images start at offset 4 and follow one another without gaps up to an end word.
        // MakeAll relies on this when it looks for the second image's length word.
        image.resize(4, 0); // the word before the first embedded image
        for (const Bytes& p : img.prgs) {
            image.insert(image.end(), p.begin(), p.end());
        }
        PutBE32(image, image.size(), 0xFFFFFFFF);
        need = std::max<uint32_t>(need, RoundUp4(image.size()));
    }
    if (img.kind == kAifFwc && img.kekId) {
        PrgSpec p;
        p.type = img.type;
        p.id = img.id;
        p.ver = img.ver;
        p.signedImage = true;
        p.kekId = *img.kekId;
        p.kekSignedWord = !img.signedFlagOnly;
        // Makes the location word point to the end of the key block instead of its start, as the
        // bias equals the block's size.
        p.kekBias = 264;
        // At least 400 bytes, so that the 264-byte key block leaves room for other data.
        p.dataSize = std::max<uint32_t>(img.roSize, 400);
        p.seed = img.seed + index;
        image = MakePrg(p);
        need = static_cast<uint32_t>(image.size());
    }
    if (img.familyId) {
        need = std::max<uint32_t>(need, kFamilyWordOffset + 4);
    }
    if (img.kind == kAifAwc && img.kekId) {
        // 496 + 4 + 264 + 4 = 768. The key block then starts at 768 - 268 = 500 or later, just
        // behind the family word at 496 to 499.
        need = std::max<uint32_t>(need, kFamilyWordOffset + 4 + kKekBlockSize + 4);
    }
    if (need % 4 != 0 || need > (64u << 20)) {
        throw GenError("image size must be a multiple of 4, at most 64 MiB");
    }
    // Remembered before growing, because only an image without content gets pseudo-random bytes.
    // Embedded images stay as they are and are padded with zeros.
    const size_t filled = image.size();
    Ensure(image, need);
    if (filled == 0) {
        Fill(image, 0, need, img.seed + index);
        if (img.kind == kAifDwc && need >= 8) {
            PutBE32(image, 4, 0xFFFFFFFF); // a firmware record without embedded images: the chain ends at once
        }
    }
    if (img.kind == kAifAwc) {
        // A PRG-style header leads the firmware: length, program id, flags (0x10: signed).
        PutBE32(image, 0, need);
        PutBE32(image, 4, (uint32_t{img.type} << 24) | (uint32_t{img.id} << 16) | (uint32_t{img.ver} << 8) | img.rev);
        PutBE32(image, 12, img.kekId ? kFlagSigned : 0);
        if (img.kekId) {
            if (img.kekId->size() > kKekIdMax) {
                throw GenError("key id longer than 152 bytes");
            }
            const size_t at = need - kAwcKekBias;
            std::memset(&image[at], 0, kKekBlockSize);
            // With only the flag wanted, the header says signed while the block's first word stays
            // 0.
            PutBE32(image, at, img.signedFlagOnly ? 0 : 1);
            std::memcpy(&image[at + kKekIdOffset], img.kekId->data(), img.kekId->size());
        }
    }
    if (img.familyId) {
        PutBE32(image, kFamilyWordOffset, uint32_t{*img.familyId} << 16);
    }
    return image;
}

} // namespace

// Each record is a 128-byte header, the image and, if wanted, a check word, placed one after
// another. Damage to a single record hits the first, the second or the last one, depending on its
// kind.
Bytes MakeAll(const AllSpec& spec) {
    if (spec.images.empty()) {
        throw GenError("an absolute file holds at least one image");
    }
    if (spec.corruption == AllCorruption::SecondMarker && spec.images.size() < 2) {
        throw GenError("second-marker needs two images");
    }
    constexpr uint32_t kMarker = 0xE1A00000;
    Bytes b;
    for (size_t n = 0; n < spec.images.size(); ++n) {
        const AifSpec& img = spec.images[n];
        Bytes image = AifImage(img, static_cast<uint32_t>(n));
        if (spec.corruption == AllCorruption::ZeroLengthMember && n == 0) {
            if (img.prgs.size() < 2) {
                throw GenError("zero-length-member needs a DWC record with two embedded images");
            }
            // The second embedded image's length word lies behind the leading word and the first
            // image. It is cleared before the record's check word is computed, so the checksums
            // still hold.
            PutBE32(image, 4 + img.prgs[0].size(), 0);
        }
        const auto roSize = static_cast<uint32_t>(image.size());
        const size_t at = b.size();
        uint32_t word0 = kMarker;
        if ((spec.corruption == AllCorruption::FirstWord && n == 0) ||
            (spec.corruption == AllCorruption::SecondMarker && n == 1)) {
            word0 = 0xE1A00001;
        }
        uint32_t kind = img.kind;
        if (spec.corruption == AllCorruption::UnknownKind && n + 1 == spec.images.size()) {
            kind = 0xE1A05005;
        }
        PutBE32(b, at + 0, word0);
        PutBE32(b, at + 4, kMarker);                 // reloc_br
        PutBE32(b, at + 8, kind);                    // zeroinit_br: the image kind
        PutBE32(b, at + 12, 0xEB00000C);             // entry_br
        PutBE32(b, at + 16, 0xEF000000u | img.loadArea);
        // Only the size field is false: 0xFFFFFF80 plus the 128-byte header is 2^32, which wraps
        // to 0 in 32 bits. The image bytes and the erase length remain true.
        const bool wraps = spec.corruption == AllCorruption::WrappingSize && n + 1 == spec.images.size();
        PutBE32(b, at + 20, wraps ? 0xFFFFFF80u : roSize); // ro_size
        PutBE32(b, at + 24, spec.corruption == AllCorruption::RwSize && n == 0 ? 4 : 0); // rw_size
        PutBE32(b, at + 40, img.imageBase);
        PutBE32(b, at + 44, roSize);                 // work_space: the erase length
        PutBE32(b, at + 56, (uint32_t{img.type} << 24) | (uint32_t{img.id} << 16) | (uint32_t{img.ver} << 8) | img.rev);
        // Fills the header up to 128 bytes with zeros. Without it the image would be appended
        // directly behind the last field, at offset 60.
        Ensure(b, at + 128);
        b.insert(b.end(), image.begin(), image.end());
        if (spec.checksums) {
            // The count covers header and image, which works out because image sizes are multiples
            // of 4.
            const size_t words = (128 + roSize) / 4;
            uint32_t closing = ClosingWord(b, at, words);
            if (spec.corruption == AllCorruption::RecordChecksum && n == 0) {
                closing ^= 1;
            }
            PutBE32(b, at + 128 + roSize, closing);
        }
    }
    if (spec.checksums && spec.fileChecksumWord) {
        // Covers all records with their check words. As it is computed after them, a spoiled
        // record check word leaves the file check valid.
        const size_t end = b.size();
        uint32_t closing = ClosingWord(b, 0, end / 4);
        if (spec.corruption == AllCorruption::FileChecksum) {
            closing ^= 1;
        }
        PutBE32(b, end, closing);
    }
    if (spec.corruption == AllCorruption::Truncated) {
        // More than 192 bytes are required so that more than a 128-byte header remains after 64
        // are cut.
        if (b.size() <= 64 + 128) {
            throw GenError("truncated needs more than 192 bytes");
        }
        b.resize(b.size() - 64);
    }
    return b;
}

// Newest first: entry 0 is GEN3 and names 1 as its predecessor, entry 1 is GEN2 and names 2, and
// entry 2 is GEN1, which carries flag 1 and ends the chain. The predecessor is a position in the
// vector, so the order matters.
std::vector<TestKek> MakeTestKeyChain(uint32_t seed) {
    std::vector<TestKek> chain(3);
    for (uint32_t i = 0; i < 3; ++i) {
        TestKek& k = chain[i];
        k.flags = i == 2 ? 1 : 0;
        k.predecessor = i == 2 ? 0 : i + 1;
        k.id0 = seed * 0x10001u + i;
        k.id1 = ~k.id0;
        Bytes key(40, 0);
        // The entry number goes into the seed so that the three keys differ.
        Fill(key, 0, key.size(), seed * 7 + i + 1);
        std::memcpy(k.key.data(), key.data(), key.size());
        char id[48];
        std::snprintf(id, sizeof id, "TEST-KEK-%u-GEN%u", seed, 3 - i);
        k.id = id;
    }
    return chain;
}

// Writes one line per key in vector order. That order must be kept, since the predecessor column
// refers to positions counted from 0 after the heading line.
std::string KekTableText(const std::vector<TestKek>& chain) {
    std::string out = "# download keys: FLAGS PREDECESSOR ID0 ID1 KEY KEKID (generated test keys)\n";
    for (const TestKek& k : chain) {
        char head[64];
        std::snprintf(head, sizeof head, "%u %u 0x%08x 0x%08x ", k.flags, k.predecessor, k.id0, k.id1);
        out += head;
        for (uint8_t byte : k.key) {
            char hx[3];
            std::snprintf(hx, sizeof hx, "%02x", byte);
            out += hx;
        }
        out += " " + k.id + "\n";
    }
    return out;
}

Bytes MakeVpdObject(const Bytes& vpd) {
    Bytes b(140, 0);
    // The total size: a 140-byte header, the VPD and 4 closing zero bytes, so 256 bytes of VPD
    // give 400.
    PutBE32(b, 0, static_cast<uint32_t>(vpd.size() + 144));
    b.insert(b.end(), vpd.begin(), vpd.end());
    b.insert(b.end(), 4, 0);
    return b;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    // An empty image is an empty file (and no null buffer goes to fwrite).
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose may change errno, so the cause of a failed write is put back afterwards. If fclose
    // itself fails its own errno stands, and the result is false because buffered data may not
    // have reached the file.
    int saved = errno;
    if (std::fclose(f) != 0) {
        ok = false;
    } else if (!ok) {
        errno = saved;
    }
    return ok;
}

} // namespace simimages
