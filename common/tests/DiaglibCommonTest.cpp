// Image ids, PRG headers, both checksums and option-ROM headers, on images from the generator.
#include "DiaglibCommon.h"
#include "ImageGen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

using simimages::Bytes;
using simimages::PrgCorruption;
using simimages::PrgSpec;
using simimages::RomCorruption;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// An anonymous file holding the bytes, positioned at offset 0.
File Open(const Bytes& bytes) {
    File f(std::tmpfile());
    if (f && !bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), f.get());
    }
    // Besides going back to offset 0, the rewind is required between writing and reading on the
    // same update stream.
    std::rewind(f.get());
    return f;
}

// Base spec for the tests. The nibbles of ver and rev and the bytes of compat differ, so a field
// read from the wrong place gives a wrong value instead of a matching one.
PrgSpec Prg(uint8_t type, uint8_t id) {
    PrgSpec s;
    s.type = type;
    s.id = id;
    s.ver = 0x23;
    s.rev = 0x41;
    s.compat = 0x80010203;
    s.dataSize = 300;
    return s;
}

// What the relative download runs before the first command, as far as these formats go.
struct HeaderAndFile {
    // The read status and both sums start out as failures, so a step that Check never reached
    // cannot pass for a good one.
    int read = -1;
    uint32_t headerSum = 1;
    uint32_t fileSum = 1;
    PRG_HEADER h{};
};

HeaderAndFile Check(const Bytes& image) {
    HeaderAndFile r;
    File f = Open(image);
    r.read = ReadPRGImageHeader(f.get(), &r.h);
    if (r.read != 0) {
        return r;
    }
    r.headerSum = PrgHeaderChecksum(r.h);
    // The header read has moved the position past the header, while the file sum counts from
    // wherever the file stands.
    std::rewind(f.get());
    // The count is one less than the number of 32-bit words in the image: a length of 400 bytes
    // gives 99.
    r.fileSum = ValidateFileChecksum(f.get(), r.h.length / 4 - 1);
    return r;
}

TEST(ProgId, HostLayoutOfTheFileWord) {
    Bytes img = simimages::MakePrg(Prg(11, 0x72));
    HeaderAndFile r = Check(img);
    ASSERT_EQ(r.read, 0);
    EXPECT_EQ(r.h.length, img.size());
    EXPECT_EQ(r.h.prog_id.Type, 11);
    EXPECT_EQ(r.h.prog_id.ID, 0x72);
    EXPECT_EQ(r.h.prog_id.Ver, 0x23);
    EXPECT_EQ(r.h.prog_id.Rev, 0x41);
    EXPECT_EQ(r.h.prog_id.u.revcomp, 0x80010203u);
    // The bits view the same word as revcomp: in 0x80010203 the top bit gives ldflag 1, and the 3
    // and 2 at the low end give BIUver and ENDECver.
    EXPECT_EQ(r.h.prog_id.u.bits.ldflag, 1u);
    EXPECT_EQ(r.h.prog_id.u.bits.BIUver, 3u);
    EXPECT_EQ(r.h.prog_id.u.bits.ENDECver, 2u);
    EXPECT_EQ(r.h.link_addr, 0x100000u);

    encoded_rev e{};
    // Copying the four bytes reads the same word through the second layout without an aliasing
    // cast. Ver 0x23 splits into version 2 and revision 3; Rev 0x41, binary 01 00 0001, into
    // fixlevel 1, dist_type 0 and dist_cnt 1.
    std::memcpy(&e, &r.h.prog_id, 4);
    EXPECT_EQ(e.type, 11u);
    EXPECT_EQ(e.id, 0x72u);
    EXPECT_EQ(e.version, 2u);
    EXPECT_EQ(e.revision, 3u);
    EXPECT_EQ(e.fixlevel, 1u);
    EXPECT_EQ(e.dist_type, 0u);
    EXPECT_EQ(e.dist_cnt, 1u);
}

// A type without a name yields an empty string, not null. The names do not run in ranges: 11 and
// 14 share one while 13 between them has none.
TEST(ProgId, TypeNames) {
    EXPECT_STREQ(ProgTypeName(2), "Functional Firmware");
    EXPECT_STREQ(ProgTypeName(3), "Boot BIOS");
    EXPECT_STREQ(ProgTypeName(11), "SLI-3 Overlay");
    EXPECT_STREQ(ProgTypeName(14), "SLI-3 Overlay");
    EXPECT_STREQ(ProgTypeName(10), "");
    EXPECT_STREQ(ProgTypeName(13), "");
    EXPECT_STREQ(ProgTypeName(0xFF), "");
}

TEST(Checksums, GeneratedImagesValidate) {
    struct Case {
        const char* what;
        PrgSpec spec;
    };
    PrgSpec longSigned = Prg(2, 0x72);
    longSigned.longHeader = true;
    longSigned.signedImage = true;
    longSigned.kekId = "KEK-A";
    PrgSpec boot = Prg(3, 0x7D);
    boot.rom = simimages::OptionRomSpec{};
    PrgSpec tiny = Prg(7, 0x63);
    tiny.dataSize = 0;
    PrgSpec big = Prg(2, 0x61);
    // 24596 bytes of data make three full chunks of 8192 bytes and a remainder, so both the carry
    // of the sum from chunk to chunk and a short last chunk are exercised.
    big.dataSize = 3 * 8192 + 20; // the file sum runs over several 2048-word chunks
    const Case cases[] = {
        {"short header", Prg(2, 0x61)}, {"long header, signed", longSigned},
        {"boot image", boot},           {"header and check word only", tiny},
        {"several chunks", big},
    };
    for (const Case& c : cases) {
        HeaderAndFile r = Check(simimages::MakePrg(c.spec));
        ASSERT_EQ(r.read, 0) << c.what;
        EXPECT_EQ(r.headerSum, 0u) << c.what;
        EXPECT_EQ(r.fileSum, 0u) << c.what;
    }
}

TEST(Checksums, CorruptImagesAreRefused) {
    struct Case {
        PrgCorruption corruption;
        int read;
        bool headerBad;
        bool fileBad;
    };
    // Each checksum corruption breaks one sum and leaves the other at 0, which shows that the two
    // are independent. For the truncated header neither sum is computed; its two true values come
    // from the start values of HeaderAndFile.
    const Case cases[] = {
        {PrgCorruption::HeaderChecksum, 0, true, false},
        {PrgCorruption::FileChecksum, 0, false, true},
        {PrgCorruption::Short, 0, false, true}, // the sum cannot be completed
        {PrgCorruption::TruncatedHeader, SHORT_IMAGE_ERROR, true, true},
    };
    for (const Case& c : cases) {
        PrgSpec s = Prg(2, 0x61);
        s.corruption = c.corruption;
        HeaderAndFile r = Check(simimages::MakePrg(s));
        EXPECT_EQ(r.read, c.read) << static_cast<int>(c.corruption);
        EXPECT_EQ(r.headerSum != 0, c.headerBad) << static_cast<int>(c.corruption);
        EXPECT_EQ(r.fileSum != 0, c.fileBad) << static_cast<int>(c.corruption);
    }
}

TEST(Checksums, HeaderEdgeCases) {
    PRG_HEADER zero{};
    // The sum starts at 0xAAAAAAAA and rotates left by one bit per word. With zero words only the
    // rotation acts, and after an even number of steps the seed is back; an all-zero header thus
    // does not validate.
    EXPECT_EQ(PrgHeaderChecksum(zero), 0xAAAAAAAAu);
    // A check word computed over words 1 to 10 validates whatever they hold.
    uint32_t w[12] = {0, 0xDEADBEEF, 1, 2, 3, 4, 5, 6, 7, 8, 0xFFFFFFFF, 0};
    uint32_t c = 0xAAAAAAAA;
    for (int i = 1; i <= 10; ++i) {
        c = ((c << 1) | (c >> 31)) ^ w[i];
    }
    // The last step of the check rotates the running value and XORs in the final word. Storing the
    // rotated value itself makes that step come out as 0. The second pointer passed to
    // ValidateChecksum names this word, which is included in the sum.
    w[11] = (c << 1) | (c >> 31);
    EXPECT_EQ(ValidateChecksum(&w[1], &w[11]), 0u);
    // Rotation and XOR keep a one-bit difference a one-bit difference, so a single flipped bit
    // cannot cancel out before the end.
    w[5] ^= 1;
    EXPECT_NE(ValidateChecksum(&w[1], &w[11]), 0u);
}

TEST(Checksums, FileSumRestoresPositionAndCoversOnlyTheImage) {
    Bytes img = simimages::MakePrg(Prg(2, 0x61));
    Bytes withTail = img;
    withTail.insert(withTail.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    File f = Open(withTail);
    ASSERT_EQ(std::fseek(f.get(), 0, SEEK_SET), 0);
    EXPECT_EQ(ValidateFileChecksum(f.get(), static_cast<uint32_t>(img.size() / 4 - 1)), 0u);
    EXPECT_EQ(std::ftell(f.get()), 0);
    // Counted from the second image of a packed file.
    Bytes two = simimages::PackPrgs({img, img});
    File g = Open(two);
    ASSERT_EQ(std::fseek(g.get(), static_cast<long>(img.size()), SEEK_SET), 0);
    EXPECT_EQ(ValidateFileChecksum(g.get(), static_cast<uint32_t>(img.size() / 4 - 1)), 0u);
    EXPECT_EQ(std::ftell(g.get()), static_cast<long>(img.size()));
    // A length word below 4 gives a count that runs past the end: refused, not looped over.
    EXPECT_EQ(ValidateFileChecksum(g.get(), 0xFFFFFFFFu), static_cast<uint32_t>(ERROR_READING_FILE));
    EXPECT_EQ(ValidateFileChecksum(nullptr, 1), static_cast<uint32_t>(ERROR_READING_FILE));
}

TEST(PrgHeader, ReadErrors) {
    PRG_HEADER h;
    EXPECT_EQ(ReadPRGImageHeader(nullptr, &h), 1);
    File f = Open(Bytes(48, 0));
    EXPECT_EQ(ReadPRGImageHeader(f.get(), nullptr), 1);
    File empty = Open(Bytes{});
    EXPECT_EQ(ReadPRGImageHeader(empty.get(), &h), SHORT_IMAGE_ERROR);
    std::FILE* wo = std::fopen("/dev/null", "w"); // reading a write-only stream fails without end of file
    ASSERT_NE(wo, nullptr);
    EXPECT_EQ(ReadPRGImageHeader(wo, &h), ERROR_READING_FILE);
    std::fclose(wo);
    // A whole header leaves the position 48 bytes further.
    Bytes img = simimages::MakePrg(Prg(2, 1));
    File g = Open(img);
    ASSERT_EQ(ReadPRGImageHeader(g.get(), &h), 0);
    EXPECT_EQ(std::ftell(g.get()), 48);
}

TEST(AifHeader, WordsInHostOrderAndShortFiles) {
    simimages::AllSpec spec;
    spec.images[0].roSize = 64;
    spec.images[0].imageBase = 0x00240000;
    File f = Open(simimages::MakeAll(spec));
    AIF_HEADER h{};
    ASSERT_EQ(ReadAifHeader(f.get(), &h), 0);
    EXPECT_EQ(h.compress_br, NOP_IMAGE_TYPE);
    EXPECT_EQ(h.zeroinit_br, AIF_IMAGE_DWC);
    EXPECT_EQ(h.ro_size, 64u);
    EXPECT_EQ(h.image_base, 0x00240000u);
    EXPECT_EQ(h.prog_id.Type, 7);
    EXPECT_EQ(h.prog_id.ID, 41);
    EXPECT_EQ(h.prog_id.Ver, 0x28);
    EXPECT_EQ(h.prog_id.Rev, 0x14);
    EXPECT_EQ(std::ftell(f.get()), 128);
    File shortFile = Open(Bytes(100, 0));
    EXPECT_EQ(ReadAifHeader(shortFile.get(), &h), SHORT_IMAGE_ERROR);
    EXPECT_EQ(ReadAifHeader(nullptr, &h), ERROR_READING_FILE);
}

TEST(FileChecksumType, EverythingAfterTheFirstDotOfTheFileName) {
    struct Case {
        const char* name;
        int type;
    };
    // The comparison knows two spellings of the extension, all lower and all upper case, so mixed
    // case falls to the word checksum. So does a null or empty name.
    const Case cases[] = {
        {"fw.aif", FILE_CHECKSUM_NONE},
        {"FW.AIF", FILE_CHECKSUM_NONE},
        {"/opt/images/fw.aif", FILE_CHECKSUM_NONE},
        {"./fw.aif", FILE_CHECKSUM_NONE},         // a leading "./" does not hide the extension
        {"/opt/v2.0/fw.aif", FILE_CHECKSUM_NONE}, // nor a dot in a directory name
        {"fw.prg", FILE_CHECKSUM_WORD},
        {"fw.Aif", FILE_CHECKSUM_WORD},
        {"image.aif.bak", FILE_CHECKSUM_WORD},
        {"fw.aifx", FILE_CHECKSUM_WORD},
        {"fw.v2.aif", FILE_CHECKSUM_WORD},         // the text after the first dot is "v2.aif"
        {"/opt/v2.0/fw.v2.aif", FILE_CHECKSUM_WORD},
        {".aif", FILE_CHECKSUM_NONE},
        {"fw.", FILE_CHECKSUM_WORD},
        {"/opt/x.aif/fw.prg", FILE_CHECKSUM_WORD}, // a directory named like an AIF file
        {"/opt/x.aif/fw", FILE_CHECKSUM_WORD},
        {"fw", FILE_CHECKSUM_WORD},
        {"", FILE_CHECKSUM_WORD},
        {nullptr, FILE_CHECKSUM_WORD},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFileChecksumType(c.name), c.type) << (c.name ? c.name : "(null)");
    }
}

TEST(ImageType, FirstWordDecides) {
    Bytes abs = {0xE1, 0xA0, 0x00, 0x00, 0, 0, 0, 0};
    File a = Open(abs);
    // An odd position shows that the type comes from the first word of the file, not from the
    // current position, and that the position is put back.
    ASSERT_EQ(std::fseek(a.get(), 5, SEEK_SET), 0);
    EXPECT_EQ(GetImageType(a.get()), 1);
    EXPECT_EQ(std::ftell(a.get()), 5);
    File r = Open(simimages::MakePrg(Prg(2, 1)));
    EXPECT_EQ(GetImageType(r.get()), 2);
    File s = Open(Bytes{0xE1, 0xA0});
    EXPECT_EQ(GetImageType(s.get()), ERROR_READING_FILE);
}

TEST(ByteOrder, SwapBytes) {
    const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t dst[8];
    std::memset(dst, 0xEE, sizeof dst);
    // Byte i goes to offset i ^ 3. With a length of 6, bytes 4 and 5 land at offsets 7 and 6,
    // leaving offsets 4 and 5 untouched at 0xEE; the destination therefore needs room for the
    // length rounded up to a multiple of 4.
    SwapBytes(src, dst, 6);
    const uint8_t want[8] = {4, 3, 2, 1, 0xEE, 0xEE, 6, 5};
    EXPECT_EQ(std::memcmp(dst, want, 8), 0);
    uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SwapBytes0(buf, 8);
    const uint8_t want0[8] = {4, 3, 2, 1, 8, 7, 6, 5};
    EXPECT_EQ(std::memcmp(buf, want0, 8), 0);
    SwapBytes0(nullptr, 8);
}

TEST(OptionRom, GoodHeadersAndTheirDeviceIds) {
    struct Case {
        uint16_t pointer;
        uint16_t device;
    };
    // 0x0120 needs both bytes of the pointer: a reader that took only the low byte would look at
    // 0x20.
    const Case cases[] = {{0x1C, 0xF100}, {0x20, 0xF180}, {0x0120, 0xF180}, {0x40, 0xFE00}};
    for (const Case& c : cases) {
        PrgSpec s = Prg(3, 0x7D);
        s.rom = simimages::OptionRomSpec{0x1D4E, c.device, c.pointer, 512};
        File f = Open(simimages::MakePrg(s));
        ASSERT_EQ(std::fseek(f.get(), 48, SEEK_SET), 0);
        PCI_ROM_HEADER pci{};
        ASSERT_EQ(ReadBootImagePciHeader2(f.get(), &pci), 0) << c.pointer;
        EXPECT_EQ(std::memcmp(pci.Signature, "PCIR", 4), 0);
        EXPECT_EQ(pci.VendorId, 0x1D4E);
        EXPECT_EQ(pci.DeviceId, c.device);
        EXPECT_EQ(pci.Length, 28);
        EXPECT_EQ(pci.Indicator, 0x80);
    }
}

TEST(OptionRom, CorruptHeadersAreRefused) {
    struct Case {
        RomCorruption corruption;
        int status;
    };
    const Case cases[] = {
        {RomCorruption::Signature, 1},
        {RomCorruption::Pointer, 1},
        {RomCorruption::Pcir, 1},
    };
    for (const Case& c : cases) {
        PrgSpec s = Prg(3, 0x7D);
        s.rom = simimages::OptionRomSpec{};
        // Set to the id the Ravik check accepts, so a refusal below can come only from the
        // corruption.
        s.rom->deviceId = 0xF180;
        s.romCorruption = c.corruption;
        Bytes img = simimages::MakePrg(s);
        File f = Open(img);
        ASSERT_EQ(std::fseek(f.get(), 48, SEEK_SET), 0);
        PCI_ROM_HEADER pci{};
        EXPECT_EQ(ReadBootImagePciHeader2(f.get(), &pci), c.status);
        ASSERT_EQ(std::fseek(f.get(), 48, SEEK_SET), 0);
        EXPECT_EQ(ValidateRavikBootProgId(f.get(), 0xF180), c.status);
        EXPECT_EQ(std::ftell(f.get()), 48);
        // The corrupt ROM still sits in an image whose sums are right: only the ROM check refuses it.
        HeaderAndFile r = Check(img);
        EXPECT_EQ(r.headerSum, 0u);
        EXPECT_EQ(r.fileSum, 0u);
    }
    PCI_ROM_HEADER pci{};
    EXPECT_EQ(ReadBootImagePciHeader2(nullptr, &pci), 1);
    // A ROM cut off inside its data structure: end of file.
    Bytes cut = simimages::MakeOptionRom(simimages::OptionRomSpec{});
    // Keeps 36 bytes: the 28 before the data structure at 0x1C and the first 8 of the structure.
    cut.resize(0x1C + 8);
    Bytes file(cut.size());
    for (size_t i = 0; i < cut.size(); ++i) {
        // Reverses the bytes inside each 32-bit word, the order in which the image file holds the
        // ROM. The index i ^ 3 stays in range only because 36 is a multiple of 4.
        file[i ^ 3] = cut[i];
    }
    File f = Open(file);
    EXPECT_EQ(ReadBootImagePciHeader2(f.get(), &pci), SHORT_IMAGE_ERROR);
}

TEST(OptionRom, RavikBootImageCheck) {
    struct Case {
        uint32_t family;
        uint16_t device;
        int status;
    };
    const int kRefused = static_cast<int>(0xFFF70001u);
    const Case cases[] = {
        {0xF180, 0xF180, 0},
        {0xF180, 0xF100, kRefused},
        {0xF100, 0xF180, kRefused}, // every other family is refused without reading
        {0xF100, 0xF100, kRefused},
    };
    for (const Case& c : cases) {
        PrgSpec s = Prg(3, 0x7D);
        s.rom = simimages::OptionRomSpec{};
        s.rom->deviceId = c.device;
        File f = Open(simimages::MakePrg(s));
        ASSERT_EQ(std::fseek(f.get(), 48, SEEK_SET), 0);
        EXPECT_EQ(ValidateRavikBootProgId(f.get(), c.family), c.status)
            << std::hex << c.family << " " << c.device;
        EXPECT_EQ(std::ftell(f.get()), 48);
    }
    // The family is tested before the stream is touched, so even a null stream gets the refusal
    // code.
    EXPECT_EQ(ValidateRavikBootProgId(nullptr, 0xF100), kRefused);
}

TEST(AllowListLookup, CheckId) {
    // The first byte counts the ids that follow, and a result of 0 means found. With a count of 0
    // the 0x61 behind it is not looked at, and a null list is treated as holding nothing.
    const uint8_t list[] = {3, 0x61, 0x63, 0xE0};
    EXPECT_EQ(checkId(0x61, list), 0);
    EXPECT_EQ(checkId(0xE0, list), 0);
    EXPECT_EQ(checkId(0x62, list), 1);
    const uint8_t empty[] = {0, 0x61};
    EXPECT_EQ(checkId(0x61, empty), 1);
    EXPECT_EQ(checkId(0x61, nullptr), 1);
}

} // namespace
