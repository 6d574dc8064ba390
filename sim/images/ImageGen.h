// Generator of the image files the download engine reads, good and corrupt: relative (PRG) images with
// their option ROMs and signature blocks, VPD blobs, converged ".ufi" files and object ".grp" files.
// Each layout is spelled out here byte offset by byte offset, independently of the engine's headers,
// so that a layout mistake on either side fails a test.
#ifndef SIM_IMAGES_IMAGE_GEN_H
#define SIM_IMAGES_IMAGE_GEN_H

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace simimages {

using Bytes = std::vector<uint8_t>;

// Bad generator parameters (sizes that cannot hold the requested content, texts too long, ...).
struct GenError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Byte helpers over a growing buffer.
void PutBE32(Bytes& b, size_t at, uint32_t v);
void PutLE32(Bytes& b, size_t at, uint32_t v);
void PutLE16(Bytes& b, size_t at, uint16_t v);
uint32_t GetBE32(const Bytes& b, size_t at);

// The rotate-and-XOR sum over big-endian words (0 means valid).
uint32_t RotXorSum(const Bytes& b, size_t from, size_t words);

// ---- Option ROM of a boot image -------------------------------------------------------------------
struct OptionRomSpec {
    uint16_t vendorId = 0x1D4E;
    uint16_t deviceId = 0xF100;
    uint16_t pcirPointer = 0x1C; // 16-bit pointer at ROM offset 0x18; its low byte locates "PCIR"
    uint32_t size = 1024;        // ROM bytes, a multiple of 4
};

enum class RomCorruption {
    None,
    Signature, // 0xAA55 at ROM offset 0 destroyed
    Pointer,   // the 32-bit word at ROM offset 0x18 zero
    Pcir,      // "PCIR" destroyed
};

// The ROM in its own byte order (0x55 0xAA first).
Bytes MakeOptionRom(const OptionRomSpec& spec, RomCorruption corruption = RomCorruption::None);

// ---- Relative (PRG) image ---------------------------------------------------------------------------
enum class PrgCorruption {
    None,
    HeaderChecksum,  // header check word wrong (file check word still right)
    FileChecksum,    // trailing file check word wrong
    Short,           // the file ends 4 bytes before the length word says
    Long,            // 4 bytes more than the length word says
    TruncatedHeader, // only 40 bytes: not even a whole header
    PartialWord,     // 2 bytes after the check word that the length word counts (checksums still right)
};

struct PrgSpec {
    uint8_t type = 2;
    uint8_t id = 0;
    uint8_t ver = 0x10; // version bits 4-7, revision bits 0-3
    uint8_t rev = 0;    // distribution count / type and fix level
    uint32_t compat = 0;
    bool longHeader = false;   // 100-byte header, flag 0x08
    bool signedImage = false;  // flag 0x10 and a 264-byte key-id block before the check word
    std::string kekId;         // key-id text of the block (at most 152 bytes)
    uint32_t kekBias = 268;    // locator word 8 = block offset - 48 + bias (FPGA images: 264)
    bool kekSignedWord = true; // word 0 of the block nonzero ("signed")
    uint32_t dataSize = 256;   // image bytes between header and check word (grown to fit the content)
    uint32_t linkAddr = 0x100000;
    std::string description;          // 24-byte name text the flash listing shows (at most 23 characters)
    std::optional<OptionRomSpec> rom; // boot image: the data starts with this option ROM
    RomCorruption romCorruption = RomCorruption::None;
    bool checkWord = true; // false: no trailing check word (".aif" files)
    uint32_t seed = 1;     // fill pattern of the remaining data
    PrgCorruption corruption = PrgCorruption::None;
};

// Fixed offsets of a generated image, for tests that look inside.
struct PrgLayout {
    uint32_t length = 0;            // the length word
    uint32_t dataOffset = 0;        // 48 or 100
    uint32_t kekBlockOffset = 0;    // 0 when unsigned
    uint32_t descriptionOffset = 0; // 0 when no description
};

Bytes MakePrg(const PrgSpec& spec, PrgLayout* layout = nullptr);

// Several relative images packed back to back and closed by a 0xFFFFFFFF length word, optionally
// preceded by a member bitmap word with bit 31 set.
Bytes PackPrgs(const std::vector<Bytes>& images, std::optional<uint32_t> bitmap = std::nullopt);

// ---- VPD (PCI vital product data, configuration region 14) -------------------------------------------
enum class VpdCorruption {
    None,
    BadRvChecksum, // RV checksum byte off by one
    RoLengthZero,  // read-only resource of length 0
    NoReadOnly,    // an unknown tag where the read-only resource should start
    NoEndTag,      // the 0x78 end tag missing
};

struct VpdSpec {
    std::string idString = "Fibre Channel Adapter";
    std::vector<std::pair<std::string, std::string>> keywords; // two-character names, values <= 255 bytes
    bool rv = true;   // close the read-only resource with an RV checksum keyword
    size_t padTo = 0; // zero-fill up to this many bytes (region size); 0: no padding
    VpdCorruption corruption = VpdCorruption::None;
};

Bytes MakeVpd(const VpdSpec& spec);

// ---- Converged-adapter ".ufi" file ------------------------------------------------------------------
enum class UfiCorruption {
    None,
    Long,             // one byte more than fileLength
    Short,            // one byte less than fileLength
    NoCookie,         // no flash-directory cookie
    MisalignedCookie, // cookie 8 bytes off a multiple of 32
    TruncatedDir,     // the directory runs past the end of the file
    TinyFile,         // fewer bytes than the 96-byte header
};

struct UfiSpec {
    int generation = 2; // 2: 96-byte header; 3 and 4: 128-byte header
    std::string buildString = "2 10.2.370.15";
    uint32_t vendorId = 0x19A2;
    uint32_t deviceId = 0x0710;
    uint32_t subVendorId = 0;
    uint32_t subDeviceId = 0;
    uint8_t asicRevision = 0;
    std::array<uint32_t, 8> dirDeviceIds{};
    bool directory = true;
    uint32_t payloadSize = 4096; // bytes after the header and directory
    UfiCorruption corruption = UfiCorruption::None;
};

Bytes MakeUfi(const UfiSpec& spec);

// ---- Object ".grp" file --------------------------------------------------------------------------------
enum class GrpCorruption {
    None,
    BadMagic,
    BadSignature,
    Short,     // 139 bytes: less than the header
    OddLength, // one byte more: not a multiple of 4
};

struct GrpSpec {
    bool sixthGeneration = false; // magic 0xFEAA0003 and signature half 0xF70C
    std::string version = "12.0.193.15";
    uint32_t payloadSize = 2048;
    uint32_t seed = 1;
    GrpCorruption corruption = GrpCorruption::None;
};

Bytes MakeGrp(const GrpSpec& spec);

// ---- Absolute images: ".all" files --------------------------------------------------------------------
// Records back to back, each a 128-byte ARM Image Format header (32 big-endian words) followed by
// roSize image bytes and, when the file carries checksums, a word closing the record's checksum; the
// file then ends in a word closing the checksum of the whole file.
inline constexpr uint32_t kAifAwc = 0xE1A01001;
inline constexpr uint32_t kAifDwc = 0xE1A02002;
inline constexpr uint32_t kAifBwc = 0xE1A03003;
inline constexpr uint32_t kAifFwc = 0xE1A04004;

struct AifSpec {
    uint32_t kind = kAifDwc; // header word 2
    uint8_t type = 7;        // program id word (header word 14): Type, ID, Ver, Rev from the top byte down
    uint8_t id = 41;
    uint8_t ver = 0x28;      // version 2, revision 8
    uint8_t rev = 0x14;      // fix level 0, distribution A, count 4
    uint32_t roSize = 512;   // a multiple of 4 (grown to fit the content below)
    uint32_t imageBase = 0x00100000;
    uint8_t loadArea = 0;    // low byte of header word 4
    uint32_t seed = 1;
    // The id byte of the family word at image offset 496 (file offset 624 in the first record).
    std::optional<uint8_t> familyId;
    // DWC: relative images carried after one leading word, closed by 0xFFFFFFFF.
    std::vector<Bytes> prgs;
    // AWC and FWC: a key-id block naming this key (signed); AWC images start with a PRG-style header
    // whose signed flag says the same, FWC images are a whole signed relative image.
    std::optional<std::string> kekId;
    bool signedFlagOnly = false; // AWC/FWC: the header says signed but the block's first word is 0
};

enum class AllCorruption {
    None,
    FirstWord,        // the file does not start with the absolute-image marker
    SecondMarker,     // the second record's word 0 is not the marker (checksums still right)
    UnknownKind,      // the last record's kind word is none of the four (checksums still right)
    FileChecksum,     // the closing word of the file is wrong
    Truncated,        // the last 64 bytes are missing
    RecordChecksum,   // the first record's check word is wrong (the file checksum still right)
    ZeroLengthMember, // the first DWC record's second embedded image has a length word of 0
    WrappingSize,     // the last record's ro_size is so large that ro_size + 132 wraps 32 bits
    RwSize,           // the first record names rw_size 4 (checksums still right)
};

struct AllSpec {
    std::vector<AifSpec> images{AifSpec{}};
    bool checksums = true;
    bool fileChecksumWord = true; // false: a single-image file (".dwc", ".bwc", ...) ends with its record
    AllCorruption corruption = AllCorruption::None;
};

Bytes MakeAll(const AllSpec& spec);

// ---- A test chain of download keys -------------------------------------------------------------------
// Three made-up keys (newest first, each naming its predecessor, the last the root) from a seed: no key
// of any real adapter. The table text is the utility's key table format.
struct TestKek {
    uint32_t flags = 0;       // bit 0: root
    uint32_t predecessor = 0;
    uint32_t id0 = 0, id1 = 0;
    std::array<uint8_t, 40> key{};
    std::string id;
};
std::vector<TestKek> MakeTestKeyChain(uint32_t seed);
std::string KekTableText(const std::vector<TestKek>& chain);

// A VPD object: 140-byte header, the VPD, 4 trailing bytes.
Bytes MakeVpdObject(const Bytes& vpd);

// Writes the bytes to a file; false with errno set when that fails.
bool WriteFile(const std::string& path, const Bytes& bytes);

} // namespace simimages

#endif
