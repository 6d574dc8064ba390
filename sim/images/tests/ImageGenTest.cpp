// The generator's bytes at their offsets, checked with sums computed here.
#include "ImageGen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace simimages;

namespace {

// Builds small images from filled-in specs and checks selected bytes at fixed offsets, so a change
// of layout, byte order or checksum shows up here. Each image is a byte vector in memory, and the
// tests share no state. Small readers turn its raw bytes into big-endian words, option ROM order
// or little-endian values, while the checksum is worked out separately from the generator's own
// arithmetic. The corruption checks reuse a spec, set one fault at a time and in several cases
// confirm that the other sums still hold.
uint32_t Be(const Bytes& b, size_t at) {
    return (uint32_t{b.at(at)} << 24) | (uint32_t{b.at(at + 1)} << 16) | (uint32_t{b.at(at + 2)} << 8) |
           b.at(at + 3);
}

// Rotate-and-XOR over big-endian words, written out again here.
uint32_t Sum(const Bytes& b, size_t from, size_t words) {
    // The final rotation makes the result over a range without its check word equal to that word.
    // Taking the word in as well XORs two equal values, so an intact range gives 0. With no words
    // at all the result is 0x55555555, the start value rotated by one bit.
    uint32_t c = 0xAAAAAAAA;
    for (size_t i = 0; i < words; ++i) {
        c = ((c << 1) | (c >> 31)) ^ Be(b, from + 4 * i);
    }
    return (c << 1) | (c >> 31);
}

// The option ROM of a boot image, read back from its big-endian words.
Bytes RomOf(const Bytes& file, size_t at, size_t size) {
    Bytes rom(size);
    for (size_t i = 0; i < size; ++i) {
        // i ^ 3 mirrors the position inside each group of four, so ROM bytes 0, 1, 2, 3 come from
        // file bytes 3, 2, 1, 0 counted from at. Pass sizes that are multiples of 4, because a
        // partial last group reads beyond at + size.
        rom[i] = file.at(at + (i ^ 3));
    }
    return rom;
}

TEST(PrgGen, ShortHeaderLayoutAndSums) {
    PrgSpec s;
    s.type = 7;
    s.id = 0x63;
    s.ver = 0x21;
    s.rev = 0x05;
    s.compat = 0x12345678;
    s.dataSize = 200;
    s.linkAddr = 0x40000;
    Bytes b = MakePrg(s);
    // 48 header bytes, 200 data bytes and a 4-byte check word make 252 bytes, which is 63 words
    // for the file sum below.
    ASSERT_EQ(b.size(), 48u + 200 + 4);
    EXPECT_EQ(Be(b, 0), b.size());
    EXPECT_EQ(b[4], 7); // Type, ID, Ver, Rev in file order
    EXPECT_EQ(b[5], 0x63);
    EXPECT_EQ(b[6], 0x21);
    EXPECT_EQ(b[7], 0x05);
    EXPECT_EQ(Be(b, 8), 0x12345678u);
    EXPECT_EQ(Be(b, 12), 0u);
    EXPECT_EQ(Be(b, 28), 0x40000u);
    // The header sum skips the size word at 0 and runs over 11 words, bytes 4 to 47. The file sum
    // starts at 0 and takes in the header too.
    EXPECT_EQ(Sum(b, 4, 11), 0u);
    EXPECT_EQ(Sum(b, 0, b.size() / 4), 0u);
}

TEST(PrgGen, LongHeaderSignedBlockAndDescription) {
    PrgSpec s;
    s.type = 2;
    s.id = 0x72;
    s.longHeader = true;
    s.signedImage = true;
    s.kekId = "KEK-ROOT-2";
    s.description = "Firmware 2.10a5";
    PrgLayout lay;
    Bytes b = MakePrg(s, &lay);
    EXPECT_EQ(Be(b, 12), 0x18u);
    // The long header moves the data from 48 to 100, and the name lookup below depends on that
    // offset.
    EXPECT_EQ(lay.dataOffset, 100u);
    // The block lies at the end of the 48-byte header + locator - 268 and ends before the check word.
    size_t block = 48 + Be(b, 32) - 268;
    EXPECT_EQ(block, lay.kekBlockOffset);
    EXPECT_EQ(block + 264, b.size() - 4);
    EXPECT_NE(Be(b, block), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[block + 112])), "KEK-ROOT-2");
    // Name pointer at data + 8 (type 2), relocated by the link address; text in file order.
    size_t p = 100 + (Be(b, 100 + 8) - Be(b, 28));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[p])), "Firmware 2.10a5");
    EXPECT_EQ(Sum(b, 4, 11), 0u);
    EXPECT_EQ(Sum(b, 0, b.size() / 4), 0u);
}

TEST(PrgGen, BootImageCarriesOptionRom) {
    PrgSpec s;
    s.type = 3;
    s.id = 0x7D;
    s.rom = OptionRomSpec{0x1D4E, 0xF180, 0x0120, 512};
    s.description = "BIOS 4.02";
    Bytes b = MakePrg(s);
    Bytes rom = RomOf(b, 48, 512);
    EXPECT_EQ(rom[0], 0x55);
    EXPECT_EQ(rom[1], 0xAA);
    EXPECT_EQ(rom[0x18], 0x20); // only the low byte of 0x0120 points at the structure
    EXPECT_EQ(rom[0x19], 0x01);
    EXPECT_EQ(std::memcmp(&rom[0x20], "PCIR", 4), 0);
    // Inside the ROM the structure's fields are little-endian, with the vendor at +4 and the
    // device at +6, so the low byte comes first once RomOf has restored the order.
    EXPECT_EQ(rom[0x20 + 6] | (rom[0x20 + 7] << 8), 0xF180);
    EXPECT_EQ(rom[0x20 + 4] | (rom[0x20 + 5] << 8), 0x1D4E);
    // Boot image names are read in memory order.
    size_t p = 48 + (Be(b, 48 + 8) - Be(b, 28));
    // The name has 9 characters, but 12 are read to keep whole groups of four, and the surplus is
    // cut off below. This works only while p lies on a word boundary of the image.
    Bytes text = RomOf(b, p, 12);
    EXPECT_EQ(std::string(text.begin(), text.begin() + 9), "BIOS 4.02");
    EXPECT_EQ(Sum(b, 0, b.size() / 4), 0u);
}

TEST(PrgGen, Corruptions) {
    PrgSpec s;
    s.dataSize = 64;
    const size_t good = MakePrg(s).size();
    s.corruption = PrgCorruption::HeaderChecksum;
    Bytes h = MakePrg(s);
    EXPECT_NE(Sum(h, 4, 11), 0u);
    // The file sum still holds, so the file's check word was worked out over the damaged header.
    // The next case is the reverse, which lets a reader's two checks be tested apart.
    EXPECT_EQ(Sum(h, 0, h.size() / 4), 0u);
    s.corruption = PrgCorruption::FileChecksum;
    Bytes f = MakePrg(s);
    EXPECT_EQ(Sum(f, 4, 11), 0u);
    EXPECT_NE(Sum(f, 0, f.size() / 4), 0u);
    s.corruption = PrgCorruption::Short;
    EXPECT_EQ(MakePrg(s).size(), good - 4);
    s.corruption = PrgCorruption::Long;
    EXPECT_EQ(MakePrg(s).size(), good + 4);
    s.corruption = PrgCorruption::TruncatedHeader;
    // 40 bytes end inside the 48-byte header.
    EXPECT_EQ(MakePrg(s).size(), 40u);

    PrgSpec boot;
    boot.type = 3;
    boot.rom = OptionRomSpec{};
    boot.romCorruption = RomCorruption::Signature;
    EXPECT_NE(RomOf(MakePrg(boot), 48, 4)[0], 0x55);
    boot.romCorruption = RomCorruption::Pointer;
    Bytes rp = RomOf(MakePrg(boot), 48, 0x20);
    // ORing the four pointer bytes gives 0 only if every one of them is 0.
    EXPECT_EQ(rp[0x18] | rp[0x19] | rp[0x1A] | rp[0x1B], 0);
}

TEST(PrgGen, RefusesContentThatDoesNotFit) {
    PrgSpec s;
    s.description = std::string(24, 'x');
    EXPECT_THROW(MakePrg(s), GenError);
    PrgSpec k;
    // The key name starts 112 bytes into a block of 264, which leaves 152 bytes, one fewer than
    // this name needs.
    k.kekId = std::string(153, 'k');
    EXPECT_THROW(MakePrg(k), GenError);
    PrgSpec r;
    // A structure at 0x1C in a 30-byte ROM has 2 bytes left, too few even for its four-character
    // signature.
    r.rom = OptionRomSpec{0, 0, 0x1C, 30};
    EXPECT_THROW(MakePrg(r), GenError);
}

TEST(PrgGen, PackedChainEndsInMarker) {
    PrgSpec a;
    a.dataSize = 16;
    PrgSpec b2 = a;
    b2.type = 7;
    Bytes ia = MakePrg(a);
    Bytes ib = MakePrg(b2);
    // The first word is the top bit plus the mask, 0x80000000 | 0x3. The images follow without
    // gaps, and since each opens with its own size, adding that size to its offset finds the next
    // image or the closing marker.
    Bytes packed = PackPrgs({ia, ib}, 0x3);
    EXPECT_EQ(Be(packed, 0), 0x80000003u);
    EXPECT_EQ(Be(packed, 4), ia.size());
    EXPECT_EQ(Be(packed, 4 + ia.size()), ib.size());
    EXPECT_EQ(Be(packed, packed.size() - 4), 0xFFFFFFFFu);
}

TEST(VpdGen, ResourcesKeywordsAndChecksum) {
    VpdSpec s;
    s.idString = "Model X";
    s.keywords = {{"SN", "SER123"}, {"V3", "T2:61,63"}};
    Bytes v = MakeVpd(s);
    ASSERT_GE(v.size(), 10u);
    EXPECT_EQ(v[0], 0x82);
    EXPECT_EQ(v[1] | (v[2] << 8), 7);
    EXPECT_EQ(std::string(v.begin() + 3, v.begin() + 10), "Model X");
    size_t ro = 10;
    EXPECT_EQ(v[ro], 0x90);
    size_t roLen = v[ro + 1] | (v[ro + 2] << 8);
    // Each keyword costs 3 bytes of name and length plus its value: 9 for SN and 11 for V3. RV
    // adds 3 and one checksum byte, so the length is 24.
    EXPECT_EQ(roLen, (3u + 6) + (3u + 8) + 4);
    EXPECT_EQ(std::string(v.begin() + 13, v.begin() + 15), "SN");
    EXPECT_EQ(v[15], 6);
    size_t rv = ro + 3 + roLen - 4;
    EXPECT_EQ(std::string(v.begin() + rv, v.begin() + rv + 2), "RV");
    uint8_t sum = 0;
    // Here rv is 10 + 3 + 24 - 4 = 33, and the loop runs through byte 36, the checksum itself. The
    // sum starts at the first byte of the data, not at the read-only tag, and wraps at 256 to
    // reach 0.
    for (size_t i = 0; i <= rv + 3; ++i) {
        sum = static_cast<uint8_t>(sum + v[i]);
    }
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(v.back(), 0x78);
}

TEST(VpdGen, Corruptions) {
    VpdSpec s;
    s.idString = "M";
    s.keywords = {{"SN", "1"}};
    s.corruption = VpdCorruption::RoLengthZero;
    Bytes z = MakeVpd(s);
    // The one-letter ID string takes 3 + 1 bytes, so the next resource tag is at 4.
    EXPECT_EQ(z[4], 0x90);
    EXPECT_EQ(z[5] | (z[6] << 8), 0);
    s.corruption = VpdCorruption::NoReadOnly;
    EXPECT_EQ(MakeVpd(s)[4], 0x91);
    s.corruption = VpdCorruption::NoEndTag;
    EXPECT_NE(MakeVpd(s).back(), 0x78);
    s.corruption = VpdCorruption::None;
    s.padTo = 1024;
    EXPECT_EQ(MakeVpd(s).size(), 1024u);
    s.keywords = {{"SNX", "1"}};
    EXPECT_THROW(MakeVpd(s), GenError);
}

TEST(UfiGen, HeadersDirectoryAndLength) {
    UfiSpec s;
    s.generation = 2;
    s.buildString = "2 10.2.370.15";
    s.vendorId = 0x19A2;
    s.deviceId = 0x0710;
    s.dirDeviceIds[5] = 0x0714;
    Bytes b = MakeUfi(s);
    auto le = [&](size_t at) {
        // The top byte is widened before the shift, since moving a byte of 0x80 or more up by 24
        // would reach the sign bit of an int.
        return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
    };
    EXPECT_EQ(le(40), 0x19A2u);
    EXPECT_EQ(le(44), 0x0710u);
    EXPECT_EQ(le(56), b.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[72])), "2 10.2.370.15");
    // The cookie holds zero bytes in its middle, so it is compared by length; a string comparison
    // would stop after 11 characters.
    EXPECT_EQ(std::memcmp(&b[96], "*** KV FLAS\0\0\0\0\0H DIRECTORY *** ", 32), 0);
    // Directory entries are 16 bytes apart, so entry 5 has its device ID at 96 + 52 + 80 = 228.
    EXPECT_EQ(le(96 + 52 + 16 * 5), 0x0714u);

    UfiSpec q;
    q.generation = 3;
    q.buildString = "3 11.1.0.0";
    q.asicRevision = 0x11;
    Bytes c = MakeUfi(q);
    EXPECT_EQ(c[96], 0x11);
    EXPECT_EQ(std::memcmp(&c[128], "*** KV FLAS", 11), 0);

    q.corruption = UfiCorruption::MisalignedCookie;
    // The directory belongs at 128 in generation 3, and this fault moves it 8 bytes on.
    EXPECT_EQ(std::memcmp(&MakeUfi(q)[136], "*** KV FLAS", 11), 0);
    q.corruption = UfiCorruption::Long;
    EXPECT_EQ(MakeUfi(q).size(), c.size() + 1);
    q.corruption = UfiCorruption::Short;
    EXPECT_EQ(MakeUfi(q).size(), c.size() - 1);
}

TEST(GrpGen, HeaderWordsAndCorruptions) {
    GrpSpec s;
    s.version = "12.0.193.15";
    s.payloadSize = 64;
    Bytes b = MakeGrp(s);
    // 140 header bytes and 64 of payload. The Short case below stops at 139, one byte before the
    // header is complete.
    EXPECT_EQ(b.size(), 204u);
    EXPECT_EQ(Be(b, 4), 0xFEAA0001u);
    EXPECT_EQ(Be(b, 8) >> 16, 0xF7A2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[12])), "12.0.193.15");
    s.sixthGeneration = true;
    Bytes g6 = MakeGrp(s);
    EXPECT_EQ(Be(g6, 4), 0xFEAA0003u);
    EXPECT_EQ(Be(g6, 8) >> 16, 0xF70Cu);
    s.corruption = GrpCorruption::Short;
    EXPECT_EQ(MakeGrp(s).size(), 139u);
    s.corruption = GrpCorruption::OddLength;
    EXPECT_EQ(MakeGrp(s).size() % 4, 1u);

    Bytes obj = MakeVpdObject(Bytes(1024, 0x5A));
    // 140 header bytes and 1024 of data leave 4 more bytes at the end.
    EXPECT_EQ(obj.size(), 1168u);
    EXPECT_EQ(obj[140], 0x5A);
}

TEST(AllGen, RecordsHeadersAndSums) {
    AllSpec s;
    AifSpec dwc;
    dwc.roSize = 256;
    AifSpec bwc;
    bwc.kind = kAifBwc;
    bwc.type = 3;
    bwc.id = 0x7D;
    bwc.roSize = 128;
    s.images = {dwc, bwc};
    Bytes b = MakeAll(s);
    // Two records of header, image and closing word, then the file's closing word.
    ASSERT_EQ(b.size(), (128u + 256 + 4) + (128u + 128 + 4) + 4);
    EXPECT_EQ(Be(b, 0), 0xE1A00000u);
    EXPECT_EQ(Be(b, 8), 0xE1A02002u);
    EXPECT_EQ(Be(b, 20), 256u);
    // Type, ID, version and revision share this word, one byte each from the top. The first image
    // shows the spec's defaults, and the second has 3 and 0x7D in the upper half.
    EXPECT_EQ(Be(b, 56), 0x07292814u);
    EXPECT_EQ(Sum(b, 0, (128 + 256 + 4) / 4), 0u);
    const size_t second = 128 + 256 + 4;
    EXPECT_EQ(Be(b, second), 0xE1A00000u);
    EXPECT_EQ(Be(b, second + 8), 0xE1A03003u);
    EXPECT_EQ(Be(b, second + 56) >> 16, 0x037Du);
    EXPECT_EQ(Sum(b, second, (128 + 128 + 4) / 4), 0u);
    EXPECT_EQ(Sum(b, 0, b.size() / 4), 0u);

    s.checksums = false;
    // Without checksums both record words and the file word disappear, 12 bytes in all.
    EXPECT_EQ(MakeAll(s).size(), (128u + 256) + (128u + 128));

    s.checksums = true;
    s.corruption = AllCorruption::SecondMarker;
    Bytes m = MakeAll(s);
    EXPECT_EQ(Be(m, second), 0xE1A00001u);
    // The file sum still holds, so only the marker gives the fault away.
    EXPECT_EQ(Sum(m, 0, m.size() / 4), 0u);
    s.corruption = AllCorruption::UnknownKind;
    Bytes k = MakeAll(s);
    EXPECT_EQ(Be(k, second + 8), 0xE1A05005u);
    EXPECT_EQ(Sum(k, 0, k.size() / 4), 0u);
    s.corruption = AllCorruption::FileChecksum;
    EXPECT_NE(Sum(MakeAll(s), 0, b.size() / 4), 0u);
    s.corruption = AllCorruption::Truncated;
    EXPECT_EQ(MakeAll(s).size(), b.size() - 64);
    s.corruption = AllCorruption::FirstWord;
    EXPECT_EQ(Be(MakeAll(s), 0), 0xE1A00001u);

    s.images = {dwc};
    s.corruption = AllCorruption::SecondMarker;
    // With a single image there is no second marker to damage, so the request is refused.
    EXPECT_THROW(MakeAll(s), GenError);
    s.corruption = AllCorruption::None;
    // The corruption is cleared first, so the refusal can come only from the size, which is not a
    // whole number of words.
    s.images[0].roSize = 6;
    EXPECT_THROW(MakeAll(s), GenError);
}

} // namespace
