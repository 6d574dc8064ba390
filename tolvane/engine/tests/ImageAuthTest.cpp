// Without an adapter: the download key table (format, refusals, the root-only file), the security and
// LOAD_AREA requests against their byte offsets, the key-id block of generated images, and the
// absolute images' id tables.
#include "AbsoluteDownload.h"
#include "AbsoluteImage.h"
#include "ImageAuth.h"
#include "ImageGen.h"
#include "diaglib.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Gives the key table text for a generated chain. The same seed must give the same chain each
// time, since the parse test builds it a second time to compare against.
std::string TableOf(uint32_t seed)
{
    return simimages::KekTableText(simimages::MakeTestKeyChain(seed));
}

// Takes a chain through its text form and back, and compares each entry with the chain it came
// from.
TEST(KekTable, GeneratedChainParses)
{
    std::string why;
    const std::vector<KekEntry> t = ParseKekTable(TableOf(7), &why);
    // This has to be fatal, because the loop below indexes three entries.
    ASSERT_EQ(t.size(), 3u) << why;
    const auto chain = simimages::MakeTestKeyChain(7);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(t[i].idText, chain[i].id);
        EXPECT_EQ(t[i].idLength, chain[i].id.size());
        EXPECT_EQ(t[i].predecessor, chain[i].predecessor);
        EXPECT_EQ(t[i].flags, chain[i].flags);
        // The key is 40 bytes, written in the table as 80 hexadecimal digits.
        EXPECT_EQ(std::memcmp(t[i].key.data(), chain[i].key.data(), 40), 0);
    }
}

// One bad line must make the whole table come back empty with a reason, rather than leave the good
// entries in use.
TEST(KekTable, MalformedTablesAreRefusedWhole)
{
    // The letter a is a valid hexadecimal digit, so this key is well formed and each row can fail
    // for the reason in its label.
    const std::string key(80, 'a');
    struct Case {
        const char* label;
        std::string text;
    } cases[] = {
        {"empty", "# nothing\n"},
        {"five fields", "0 1 2 3 " + key + "\n"},
        {"short key", "0 1 2 3 abcd ID\n"},
        {"key not hex", "0 1 2 3 " + std::string(80, 'g') + " ID\n"},
        {"predecessor past the table", "0 3 2 3 " + key + " ID\n"},
        {"negative number", "-1 1 2 3 " + key + " ID\n"},
        {"id longer than the wire carries", "0 1 2 3 " + key + " " + std::string(65, 'K') + "\n"},
        {"four keys", std::string(4, ' ') + "0 1 2 3 " + key + " A\n0 1 2 3 " + key + " B\n0 1 2 3 " + key +
                          " C\n0 1 2 3 " + key + " D\n"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that a reason from an earlier case cannot satisfy the check
        // for this one.
        std::string why;
        EXPECT_TRUE(ParseKekTable(c.text, &why).empty()) << c.label;
        EXPECT_FALSE(why.empty()) << c.label;
        // A refusal never quotes the key material.
        EXPECT_EQ(why.find(key), std::string::npos) << c.label;
    }
}

// The table file belongs to whoever runs the test, so the last load gives 3 entries for root and
// none for another user.
TEST(KekTable, OnlyARootOnlyRegularFileIsRead)
{
    // The process id in the name keeps test runs at the same time out of each other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kektable-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "table").string();
    std::ofstream(file) << TableOf(3);
    const std::string link = (dir / "link").string();
    std::filesystem::create_symlink(file, link);
    std::string why;
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    EXPECT_TRUE(LoadKekTable(file.c_str(), &why).empty());
    // From here the target's mode is right, so the link below is not refused for the permissions
    // of the file it leads to.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    EXPECT_TRUE(LoadKekTable(link.c_str(), &why).empty());  // not through a link
    EXPECT_TRUE(LoadKekTable(dir.c_str(), &why).empty());
    EXPECT_TRUE(LoadKekTable((dir / "missing").c_str(), &why).empty());
    // A FIFO is no key table, found without waiting for a writer.
    const std::string fifo = (dir / "fifo").string();
    // Mode 0600 matches the accepted file, which leaves the type as what is wrong with it. The
    // alarm ends the process if the load blocks on opening it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::alarm(30);
    EXPECT_TRUE(LoadKekTable(fifo.c_str(), &why).empty());
    ::alarm(0);
    // Accepted only when root owns it.
    EXPECT_EQ(LoadKekTable(file.c_str(), &why).size(), ::geteuid() == 0 ? 3u : 0u) << why;
    std::filesystem::remove_all(dir);
}

TEST(SecurityRequests, SetKekCarriesTheEntryAtItsOffsets)
{
    KekEntry e;
    e.id0 = 0x11223344;
    e.id1 = 0x55667788;
    // The key bytes run from 1 to 40, all different, so a shifted or swapped byte shows up in the
    // comparison.
    for (size_t i = 0; i < e.key.size(); ++i)
        e.key[i] = static_cast<uint8_t>(i + 1);
    e.idText = "ABCDEFG";
    e.idLength = 7;
    MailboxBuf mb;
    // Filled with a nonzero pattern so that a zero found later was written by the builder and not
    // left over.
    mb.bytes.fill(0xEE);
    BuildSetKekRequest(mb.span(), e);
    const uint8_t* b = mb.bytes.data();
    EXPECT_EQ(b[1], 0xF9);
    EXPECT_EQ(b[7], 13);
    const uint8_t fixed[] = {0x20, 0x02, 0x01, 0x00, 0x28, 0x02};
    EXPECT_EQ(std::memcmp(b + 8, fixed, 6), 0);
    // The id length is a 16-bit value with its low byte first, so 7 is stored as 07 00.
    EXPECT_EQ(b[14] | b[15] << 8, 7);
    // The second id word comes first: id1 is at offset 16 and id0 at offset 20.
    const uint8_t ids[] = {0x55, 0x66, 0x77, 0x88, 0x11, 0x22, 0x33, 0x44};  // each word byte-reversed in host order
    EXPECT_EQ(std::memcmp(b + 16, ids, 8), 0);
    // The key keeps its byte order, unlike the ids before it and the text after it.
    EXPECT_EQ(std::memcmp(b + 24, e.key.data(), 40), 0);
    // The text is reversed within each group of four: ABCD becomes DCBA, and EFG with its padding
    // zero becomes 0, G, F, E.
    const uint8_t text[] = {'D', 'C', 'B', 'A', 0, 'G', 'F', 'E'};
    EXPECT_EQ(std::memcmp(b + 64, text, 8), 0);
    EXPECT_EQ(b[200], 0);  // the rest of the block is cleared
}

TEST(SecurityRequests, KeyIdAnswerIsBoundedByWhatItCarries)
{
    std::array<uint8_t, 124> answer{};
    const char id[] = "TEST";
    // The text starts at offset 12 with the bytes of its word reversed, so the first letter lies
    // at offset 15 and the last at 12.
    for (int i = 0; i < 4; ++i)
        answer[12 + (3 - i)] = static_cast<uint8_t>(id[i]);
    uint32_t length = 4;
    std::memcpy(answer.data() + 8, &length, 4);
    std::string text;
    ASSERT_EQ(ParseGetKekAnswer(answer, text), 0);
    EXPECT_EQ(text, "TEST");
    // 65 bytes from offset 12 would still fit in the 124-byte answer, so it is the limit on the id
    // length that must refuse this.
    length = 65;
    std::memcpy(answer.data() + 8, &length, 4);
    EXPECT_EQ(ParseGetKekAnswer(answer, text), KEK_FAILURE);
}

TEST(LoadAreaRequests, EraseAndDataAtTheirOffsets)
{
    MailboxBuf mb;
    BuildLoadAreaErase(mb.span(), 1, 0x5A, 0x00100000, 0x2000);
    EXPECT_EQ(mb.bytes[1], 0x81);
    // 0x18 is 0x08 for update_flash plus 0x10 for erase_or_prog.
    EXPECT_EQ(mb.bytes[4], 0x18);  // update_flash, erase_or_prog
    EXPECT_EQ(mb.bytes[5], 0);
    EXPECT_EQ(mb.bytes[6], 1);
    EXPECT_EQ(mb.bytes[7], 0x5A);
    EXPECT_EQ(GetWord(mb.bytes, 8), 0x00100000u);
    EXPECT_EQ(GetWord(mb.bytes, 12), 0x2000u);
    // An erase carries no data, so this word is zero. For a data request it is 20, the offset at
    // which the piece begins.
    EXPECT_EQ(GetWord(mb.bytes, 16), 0u);
    const std::array<uint8_t, 8> piece = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const bool last : {false, true}) {
        // The buffer still holds the previous request, so the builder must set each checked field
        // itself.
        BuildLoadAreaData(mb.span(), last ? 4 : 3, 0x5A, 0x00100060, piece, last);
        // 0x0A is update_flash, 0x08, plus method, 0x02. The last piece adds load_cmplt, 0x01,
        // which gives 0x0B.
        EXPECT_EQ(mb.bytes[4], last ? 0x0B : 0x0A);  // update_flash, method, load_cmplt on the last
        EXPECT_EQ(mb.bytes[6], last ? 4 : 3);
        EXPECT_EQ(GetWord(mb.bytes, 8), 0x00100060u);
        EXPECT_EQ(GetWord(mb.bytes, 12), 8u);
        EXPECT_EQ(GetWord(mb.bytes, 16), 20u);
        EXPECT_EQ(std::memcmp(mb.bytes.data() + 20, piece.data(), 8), 0);
    }
}

TEST(KeyIdBlock, ReadFromAGeneratedSignedImage)
{
    simimages::PrgSpec p;
    p.signedImage = true;
    p.kekId = "TEST-KEK-1-GEN3";
    simimages::PrgLayout layout;
    const simimages::Bytes b = simimages::MakePrg(p, &layout);
    // A temporary file that is deleted when it is closed.
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(b.data(), 1, b.size(), f);
    std::rewind(f);
    PRG_HEADER h{};
    ASSERT_EQ(ReadPRGImageHeader(f, &h), 0);
    char id[kKekIdMax + 1]{};
    // Goes in as the room for the id and comes back as the length found, here 15.
    uint32_t length = kKekIdMax;
    uint8_t signedFlag = 0;
    ASSERT_EQ(ReadKekIdFromImage(f, id, &length, static_cast<long>(h.kek_loc) - 268, &signedFlag), 0);
    EXPECT_EQ(std::string(id, length), "TEST-KEK-1-GEN3");
    EXPECT_EQ(signedFlag, 1);
    // The read must leave the file position just behind the key-id block, where the generator's
    // layout says it ends.
    EXPECT_EQ(std::ftell(f), static_cast<long>(layout.kekBlockOffset + kKekBlockBytes));
    // A buffer that cannot take the whole id is refused.
    length = 100;
    EXPECT_EQ(ReadKekIdFromImage(f, id, &length, 0, &signedFlag), KEK_FAILURE);
    std::fclose(f);
}

TEST(AbsoluteTables, FamilyOfTheIdByte)
{
    struct Case {
        uint8_t id;
        uint32_t family;
        uint8_t kind;
    } cases[] = {
        {0x0A, 0x1AE5, 0}, {0xC0, 0xFD00, 0xC0}, {0xCC, 0xFD00, 0}, {0x78, 0xF100, 0x78}, {0x7A, 0xF100, 0x7A},
        {0xE0, 0xFE00, 0xE0}, {0xEB, 0xFE00, 0}, {0x72, 0xF180, 0}, {0xA8, 0xF0D1, 0}, {0x58, 0xFE05, 0},
        {0x99, 0x12993456, 0},
    };
    // The last row's id has no family of its own, so the second argument comes back unchanged. The
    // kind repeats the id byte for some ids only: 0xC0 gives 0xC0, while 0xCC has the same family
    // but gives 0.
    for (const Case& c : cases) {
        uint8_t kind = 0;
        EXPECT_EQ(AbsFamilyOfId(c.id, 0x12993456, &kind), c.family) << std::hex << int{c.id};
        EXPECT_EQ(kind, c.kind) << std::hex << int{c.id};
    }
}

TEST(AbsoluteTables, DwcType7AndBootLists)
{
    struct Case {
        const char* label;
        AllowListAdapter adapter;
        uint8_t id;
        bool type7;  // else boot BIOS
        bool insideDwc;
        int status;
        // Whether the refusal comes with a text for the user; some refusals carry none.
        bool message;
    } cases[] = {
        {"FE00 plain", {0xFE00, 0, false, false}, 0xE3, true, false, 0, false},
        {"FE00 plain, DC id", {0xFE00, 0, false, false}, 0xE1, true, false, ALLOW_REFUSED_ADAPTER, false},
        // Both 0xFE00 rows: the OEM list admits 0xEA but the second row does not.
        {"FE00 OEM, both rows", {0xFE00, 0, false, true}, 0xEA, true, false, ALLOW_REFUSED_ADAPTER, false},
        {"FE00 OEM", {0xFE00, 0, false, true}, 0xEB, true, false, 0, false},
        {"F100 with message", {0xF100, 0, false, false}, 0x72, true, false, ALLOW_REFUSED_ADAPTER, true},
        {"family without a row", {0x1234, 0, false, false}, 0x01, true, false, 0, false},
        {"F180 boot", {0xF180, 0, false, false}, 0x7C, false, false, ALLOW_REFUSED_ADAPTER, true},
        {"FA00 OEM device boot", {0xFA00, 0xFC00, false, false}, 0x84, false, false, 0, false},
        {"FA00 OEM device, plain id", {0xFA00, 0xFC00, false, false}, 0x81, false, false, ALLOW_REFUSED_ADAPTER, false},
        {"FB00 BWC", {0xFB00, 0, false, false}, 0x09, false, false, ALLOW_REFUSED_ADAPTER, false},
        {"FB00 inside a DWC: no row", {0xFB00, 0, false, false}, 0x09, false, true, 0, false},
    };
    for (const Case& c : cases) {
        // insideDwc matters only to boot BIOS rows. Family 0xFB00 with id 0x09 is refused on its
        // own but passes inside a DWC, where no row applies to it.
        const AllowDecision d = c.type7 ? DecideDwcType7(c.adapter, c.id) : DecideBootBios(c.adapter, c.id, c.insideDwc);
        EXPECT_EQ(d.status, c.status) << c.label;
        EXPECT_EQ(d.message != nullptr, c.message) << c.label;
    }
    EXPECT_FALSE(AwcFamilyAccepted(0xF0F5, 0xF0F5 - 1, 0));
    // The kind decides here: family 0xFD00 is accepted with kind 0xC0 and refused with 0, the two
    // kinds that ids 0xC0 and 0xCC give in the family test.
    EXPECT_TRUE(AwcFamilyAccepted(0xFC10, 0xFD00, 0xC0));
    EXPECT_FALSE(AwcFamilyAccepted(0xFC10, 0xFD00, 0));
    EXPECT_TRUE(AwcSkipPair(0xF98D, 0xF980));
    // These two also share their high byte, as the accepted pair does, so a common high byte is
    // not enough to make a skip pair.
    EXPECT_FALSE(AwcSkipPair(0xFE05, 0xFE00));
}

}  // namespace
