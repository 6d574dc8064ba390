// Pure parts of the relative download: the wakeup record and its slot rules, the request builders,
// the progress percentages, load-list entries and image names, the walk guard, the version compare,
// and the wakeup record built from an absolute file.
#include "LoadList.h"
#include "RelativeDownload.h"
#include "Reset.h"
#include "Wakeup.h"
#include "AdapterList.h"
#include "diaglib.h"
#include "wintolvane.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Fills only the fields the tests care about and leaves the rest zero from the braces, so two
// records built from the same arguments compare equal word by word.
PROG_ID Id(uint8_t type, uint8_t id, uint8_t ver, uint32_t compat = 0)
{
    PROG_ID p{};
    p.Type = type;
    p.ID = id;
    p.Ver = ver;
    p.u.revcomp = compat;
    return p;
}

// Copies the first four bytes of the record into a host word, which avoids an aliasing cast. The
// type ends up in the top byte, so type 2, id 0xE3, version 0x20 reads as 0x02E32000. The revcomp
// word is not part of it and has to be checked on its own.
uint32_t Word0(const PROG_ID& id)
{
    uint32_t w = 0;
    std::memcpy(&w, &id, 4);
    return w;
}

TEST(Wakeup, SlotOfEveryType)
{
    // Pairs of program type and byte offset in the record, where -1 marks a type that has no slot.
    // Type 14 does have an offset here, although PutTempWakeupSlot refuses it in the next test.
    const std::pair<uint8_t, int> expected[] = {{0, -1}, {1, -1}, {2, 0},   {3, 12},  {4, -1},
                                                {5, -1}, {6, 20}, {7, 28},  {8, -1},  {9, -1},
                                                {10, -1}, {11, 36}, {12, -1}, {13, -1}, {14, 44}};
    for (const auto& [type, offset] : expected) {
        const auto at = WakeupSlotOffset(type);
        // The loop moves on here because an empty optional must not be dereferenced below.
        if (offset < 0) {
            EXPECT_FALSE(at.has_value()) << int(type);
            continue;
        }
        ASSERT_TRUE(at.has_value()) << int(type);
        EXPECT_EQ(*at, static_cast<size_t>(offset)) << int(type);
        WAKEUP_PARMS w{};
        // Ties the two lookups together: the pointer WakeupSlot returns has to lie exactly as far
        // into the record as WakeupSlotOffset says.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(WakeupSlot(w, type)) - reinterpret_cast<uint8_t*>(&w), offset);
    }
}

TEST(Wakeup, SlotRules)
{
    WAKEUP_PARMS w{};
    // A recognisable value in a field that is no slot, so that a store running over from a
    // neighbouring slot would show at the end.
    w.boot_select = 0x12345;
    const PROG_ID boot = Id(3, 0xE5, 0x30);
    // With the flag off, a type 3 program lands in boot_bios alone; with it on, the same program
    // is also entered in exp_rom.
    EXPECT_EQ(PutWakeupSlot(w, boot, false), 0u);
    EXPECT_EQ(Word0(w.boot_bios), Word0(boot));
    EXPECT_EQ(Word0(w.exp_rom), 0u);
    EXPECT_EQ(PutWakeupSlot(w, boot, true), 0u);
    EXPECT_EQ(Word0(w.exp_rom), Word0(boot));
    EXPECT_EQ(w.boot_select, 0x12345u);

    // Type 14 has a slot for the adapter's record, not for a record in memory.
    const PROG_ID sli4 = Id(14, 0xE3, 0x10);
    WAKEUP_PARMS temp{};
    EXPECT_EQ(PutTempWakeupSlot(temp, sli4, false), WAKEUP_NO_SLOT);
    EXPECT_EQ(Word0(temp.sli4), 0u);
    // The same type 14 record is accepted by PutWakeupSlot, so the refusal above belongs to the
    // temp variant and not to the type.
    EXPECT_EQ(PutWakeupSlot(temp, sli4, false), 0u);
    EXPECT_EQ(Word0(temp.sli4), Word0(sli4));

    // The whole record is compared with a copy, so a refused type may not change a single byte,
    // even with the expansion ROM flag on.
    const WAKEUP_PARMS before = w;
    EXPECT_EQ(PutWakeupSlot(w, Id(4, 1, 0x10), true), WAKEUP_NO_SLOT);
    EXPECT_EQ(std::memcmp(&before, &w, sizeof w), 0);
}

TEST(Wakeup, WriteRequestLayout)
{
    WAKEUP_PARMS w{};
    w.prog_id = Id(2, 0xE3, 0x20, 0xCAFE);
    MailboxBuf mb;
    // The fill makes bytes the builder never touched distinguishable from bytes it cleared.
    mb.bytes.fill(0xEE);
    BuildWakeupWrite(mb.span(), w, false, 128);
    EXPECT_EQ(mb.bytes[0], 0);
    EXPECT_EQ(mb.bytes[1], 0x1B);
    EXPECT_EQ(mb.bytes[4], 2);
    // The low half is 4 and the high half is 60, the size of the record in bytes; the shift binds
    // tighter than the bitwise or.
    EXPECT_EQ(GetWord(mb.bytes, 8), 4u | 60u << 16);
    EXPECT_EQ(GetWord(mb.bytes, 16), 60u);
    EXPECT_EQ(std::memcmp(mb.bytes.data() + 20, &w, 60), 0);
    // The record occupies bytes 20 to 79, so byte 100 lies past it but inside the cleared 128.
    EXPECT_EQ(mb.bytes[100], 0);
    EXPECT_EQ(mb.bytes[128], 0xEE);  // only the first 128 bytes are cleared

    // Reuses the same buffer with the full size, so byte 128 has to turn from 0xEE to 0. Byte 4
    // goes from 2 to 0x12, that is, it gains the 0x10 bit.
    BuildWakeupWrite(mb.span(), w, true, kMailboxBufferBytes);
    EXPECT_EQ(mb.bytes[0], 1);
    EXPECT_EQ(mb.bytes[4], 0x12);
    EXPECT_EQ(mb.bytes[128], 0);
}

TEST(Wakeup, ExpansionRomRequestLayout)
{
    MailboxBuf mb;
    // Each argument has a different value so that a swap would show: 9 belongs in byte 6, 0x1100
    // in word 8, and the program's two words at 16 and 20.
    BuildLoadExpRom(mb.span(), 9, 0x1100, Id(3, 0xE5, 0x30, 7));
    EXPECT_EQ(mb.bytes[1], 0x9C);
    EXPECT_EQ(mb.bytes[5], 0);
    EXPECT_EQ(mb.bytes[6], 9);
    EXPECT_EQ(GetWord(mb.bytes, 8), 0x1100u);
    EXPECT_EQ(GetWord(mb.bytes, 16), 0x03E53000u);
    EXPECT_EQ(GetWord(mb.bytes, 20), 7u);
}

TEST(RelativeDownload, EraseAndPieceRequests)
{
    MailboxBuf mb;
    mb.bytes.fill(0xEE);
    BuildDownLoadErase(mb.span(), 1052, Id(2, 0xE3, 0x20, 5));
    EXPECT_EQ(mb.bytes[1], 0x1C);
    EXPECT_EQ(mb.bytes[4], 0x1A);  // method, update_flash, erase
    EXPECT_EQ(GetWord(mb.bytes, 8), 0u);
    // In the erase request this word carries the whole length to come; in the piece requests below
    // it carries the length of that one piece.
    EXPECT_EQ(GetWord(mb.bytes, 12), 1052u);
    EXPECT_EQ(GetWord(mb.bytes, 16), 0x02E32000u);
    EXPECT_EQ(GetWord(mb.bytes, 20), 5u);
    EXPECT_EQ(mb.bytes[24], 0);
    EXPECT_EQ(mb.bytes[128], 0xEE);

    std::vector<uint8_t> piece(108);
    for (size_t i = 0; i < piece.size(); ++i)
        piece[i] = static_cast<uint8_t>(i + 1);
    struct Case {
        size_t n;
        bool last, member;
        uint8_t flags;
    };
    // The flag byte builds up from 0x0A: the last piece adds 0x01, and a member adds 0x80, which
    // gives 0x8B. The erase bit 0x10 is never set on a piece.
    for (const Case& c : {Case{108, false, false, 0x0A}, Case{100, true, false, 0x0B}, Case{8, true, true, 0x8B}}) {
        BuildDownLoadPiece(mb.span(), std::span(piece).first(c.n), c.last, c.member);
        EXPECT_EQ(mb.bytes[4], c.flags);
        EXPECT_EQ(GetWord(mb.bytes, 12), c.n);
        EXPECT_EQ(GetWord(mb.bytes, 16), 20u);
        EXPECT_EQ(std::memcmp(mb.bytes.data() + 20, piece.data(), c.n), 0);
        // The buffer is reused with shrinking lengths, so a stale byte of the longer piece would
        // show here. With 108 bytes the check falls on byte 128, which the erase request left at
        // 0xEE, so a piece request must clear further than that.
        EXPECT_EQ(mb.bytes[20 + c.n], 0);
    }
}

TEST(RelativeDownload, Percentages)
{
    // Replays the download loop without an adapter and records each percentage only when it
    // differs from the one before, starting from 0.
    auto run = [](uint32_t length) {
        std::vector<int> shown{0};
        for (uint32_t remaining = length; remaining > 0;) {
            // The minimum keeps the unsigned remainder from wrapping when the last piece is
            // shorter than kDownloadPiece.
            remaining -= std::min(remaining, kDownloadPiece);
            const int p = DownloadPercent(remaining, length);
            if (p != shown.back())
                shown.push_back(p);
        }
        return shown;
    };
    // Even with nothing remaining the result is 99, not 100. A length of 216 takes two steps and
    // 100 takes one.
    EXPECT_EQ(run(216), (std::vector<int>{0, 49, 99}));
    EXPECT_EQ(run(100), (std::vector<int>{0, 99}));
    const auto big = run(1u << 20);
    // A length of 1 MiB moves in steps far below one percent, so rising values from 0 to 99 make
    // exactly 100 entries with none skipped.
    EXPECT_EQ(big.size(), 100u);
    EXPECT_EQ(big.back(), 99);
}

TEST(LoadList, EntriesOfBothLists)
{
    // Each word holds 0x100 plus its own index, so an expected value tells which word a field was
    // read from.
    std::array<uint8_t, 36> words{};
    for (size_t i = 0; i < 9; ++i)
        PutWord(words, i * 4, 0x100 + static_cast<uint32_t>(i));
    LOAD_LIST_ENTRY e{};
    // The short form is six words, with the program in words 4 and 5; the long form below is nine
    // words, with the program in words 7 and 8.
    ParseLoadListEntry(std::span(words).first(24), true, e);
    EXPECT_EQ(e.next, 0x100u);
    EXPECT_EQ(e.image, 0x102u);
    EXPECT_EQ(Word0(e.progId), 0x104u);
    EXPECT_EQ(e.progId.u.revcomp, 0x105u);
    ParseLoadListEntry(words, false, e);
    EXPECT_EQ(Word0(e.progId), 0x107u);
    EXPECT_EQ(e.progId.u.revcomp, 0x108u);
    // Too few words leave nothing behind.
    ParseLoadListEntry(std::span(words).first(20), true, e);
    // The entry still held values from the calls above, so the zero shows that a short read clears
    // the output rather than leaving it stale.
    EXPECT_EQ(e.next, 0u);

    EXPECT_TRUE(IsFreeProgId(PROG_ID{}));
    PROG_ID ff{};
    // Only the first word is set to ones, so a record counts as free without its revcomp word
    // being ones too.
    std::memset(&ff, 0xFF, 4);
    EXPECT_TRUE(IsFreeProgId(ff));
    EXPECT_FALSE(IsFreeProgId(Id(2, 1, 1)));
}

TEST(LoadList, NamesFromImageText)
{
    struct Case {
        const char* text;  // in reading order
        uint8_t type;
        const char* expected;
    };
    const Case cases[] = {
        {"ZQ FW 2.0", 2, "ZQ FW 2.0"},
        {"Boot 1.1\nrest", 3, "Boot 1.1"},
        {"ABCDEFGHIJKLMNOPQRSTUVWX", 2, ""},  // 24 characters, no end
        {"ABCDEFGHIJKLMNOPQRSTUVW", 6, "ABCDEFGHIJKLMNOPQRSTUVW"},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 24> mem{};
        // Except for type 3, the text lies byte-swapped within each word: character 0 goes to byte
        // 3 and character 4 to byte 7. The zeroed array supplies the terminator, which a
        // 24-character text leaves no room for.
        for (size_t i = 0; i < std::strlen(c.text) && i < 24; ++i)
            mem[c.type == 3 ? i : (i ^ 3)] = static_cast<uint8_t>(c.text[i]);
        char out[24];
        DescribeFromName(mem, c.type, out);
        EXPECT_STREQ(out, c.expected) << c.text;
    }
}

TEST(LoadList, GuardEndsCyclesAndLongLists)
{
    LoadListGuard cycle;
    EXPECT_TRUE(cycle.Visit(0x1000));
    EXPECT_TRUE(cycle.Visit(0x1020));
    EXPECT_FALSE(cycle.Visit(0x1000));

    LoadListGuard longList;
    // All these addresses differ, so nothing but the number of visits can end the list.
    for (uint32_t i = 0; i < kMaxLoadListEntries; ++i)
        EXPECT_TRUE(longList.Visit(0x2000 + i * 0x20));
    EXPECT_FALSE(longList.Visit(0x9000));
}

TEST(Reset, VersionTexts)
{
    struct Case {
        const char* a;
        const char* b;
        uint32_t expected;
    };
    // The result is 1 for equal, 0 for different and 4 when the texts can't be compared, as with a
    // missing or non-numeric field. Fields compare as numbers, so "02" equals "2".
    const Case cases[] = {
        {"2.80.0.5", "2.80.0.5", 1}, {"2.80.0.5", "2.80.0.6", 0}, {"2.80.0", "2.80.0.5", 4},
        {"2.80.x.5", "2.80.0.5", 4}, {"02.80.0.5", "2.80.0.5", 1},
    };
    for (const Case& c : cases) {
        char a[32], b[32];
        std::snprintf(a, sizeof a, "%s", c.a);
        std::snprintf(b, sizeof b, "%s", c.b);
        EXPECT_EQ(isActiveFwEqualToFwOnFlash(a, b), c.expected) << c.a << " " << c.b;
    }
    char a[] = "1.2.3.4";
    EXPECT_EQ(isActiveFwEqualToFwOnFlash(a, nullptr), 4u);
}

TEST(Reset, FactoryDefaultsRequestAndAnswer)
{
    MailboxBuf mb;
    mb.bytes.fill(0xEE);
    BuildFactoryDefaultsRequest(mb.span());
    EXPECT_EQ(mb.bytes[1], 0x9B);
    EXPECT_EQ(mb.bytes[4], 1);
    EXPECT_EQ(GetWord(mb.bytes, 8), 232u);
    EXPECT_EQ(mb.bytes[24], 0xA9);
    EXPECT_EQ(mb.bytes[25], 1);
    EXPECT_EQ(GetWord(mb.bytes, 28), 0u);
    EXPECT_EQ(GetWord(mb.bytes, 32), 4u);
    EXPECT_EQ(mb.bytes[36], 1);
    EXPECT_EQ(mb.bytes[40], 0);
    EXPECT_EQ(mb.bytes[41], 1);
    // Byte 300 held 0xEE before the call, so the clearing has to reach well past the first 128
    // bytes.
    EXPECT_EQ(mb.bytes[300], 0);

    struct Case {
        uint32_t library;
        uint8_t status, additional;
        uint32_t responseLength, actualLength;
        bool accepted;
    };
    // The first case is the only accepted one; each of the others changes a single field of it. A
    // library result of 2 is required, so a plain success of 0 is refused.
    for (const Case& c : {Case{2, 0x2C, 0, 4, 4, true}, Case{0, 0x2C, 0, 4, 4, false}, Case{2, 0, 0, 4, 4, false},
                          Case{2, 0x2C, 1, 4, 4, false}, Case{2, 0x2C, 0, 4, 8, false}}) {
        MailboxBuf answer;
        answer.bytes[28] = c.status;
        answer.bytes[29] = c.additional;
        PutWord(answer.bytes, 32, c.responseLength);
        PutWord(answer.bytes, 36, c.actualLength);
        EXPECT_EQ(FactoryDefaultsAccepted(c.library, answer.span()), c.accepted) << c.library << " " << int(c.status);
    }
}

TEST(Reset, PhyRegisterReadRequest)
{
    MailboxBuf mb;
    // The address goes to word 8 and the length to word 12. Word 16 holds 20, the same value a
    // download piece request carries there.
    BuildPhyRegisterRead(mb.span(), 0x40, 16);
    EXPECT_EQ(mb.bytes[1], 28);
    EXPECT_EQ(mb.bytes[5], 0x8C);
    EXPECT_EQ(mb.bytes[6], 1);
    EXPECT_EQ(GetWord(mb.bytes, 8), 0x40u);
    EXPECT_EQ(GetWord(mb.bytes, 12), 16u);
    EXPECT_EQ(GetWord(mb.bytes, 16), 20u);
}

// The parameter checks of "READVITESSE" that end before any mailbox goes out.
TEST(Reset, ReadVitesseParameters)
{
    // One default adapter in the global list lets n=1 pass the adapter lookup, so that case ends
    // at the later board check with 67.
    gAdapters.assign(1, AdapterListEntry{});
    gTotalHBAs = 1;
    struct Case {
        std::vector<const char*> words;
        uint32_t result;
        uint32_t winError;
    };
    // The returned value and WIN_Error are checked separately because they need not agree: 35 and
    // 50 leave the error at 0, while o=x1 returns 0 and sets 57. 257 would become 1 in eight bits,
    // and 4294967296 would become 0 in 32 bits.
    const Case cases[] = {
        {{"readvitesse", "n=all", "o=1", "c=4"}, 35, 0},
        {{"readvitesse", "n=1", "o=x1", "c=4"}, 0, 57},
        {{"readvitesse", "n=1", "o=1"}, 50, 0},
        {{"readvitesse", "n=1", "o=1", "c=4"}, 67, 67},  // not the board with the PHY
        {{"readvitesse", "n=9", "o=1", "c=4"}, 1, 1},    // no such adapter
        {{"readvitesse", "n=0", "o=1", "c=4"}, 1, 1},
        {{"readvitesse", "n=257", "o=1", "c=4"}, 1, 1},  // not adapter 1 by wrapping
        {{"readvitesse", "n=1", "o=4294967296", "c=4"}, 55, 55},
    };
    for (const Case& c : cases) {
        // Some cases expect the error to stay 0, so a value left by the previous case must not
        // survive.
        WIN_Error = 0;
        for (size_t i = 0; i < c.words.size(); ++i)
            std::snprintf(gCmdArgs[i], sizeof gCmdArgs[i], "%s", c.words[i]);
        // The count includes the command word. It also keeps the three-word case from seeing the
        // "c=4" that the case before left in gCmdArgs[3].
        EXPECT_EQ(temp_ReadVitesse(static_cast<int>(c.words.size())), c.result) << c.words[1] << c.words[2];
        EXPECT_EQ(WIN_Error, c.winError) << c.words[1] << c.words[2];
    }
    // The adapter list is global, so it is emptied again for the tests that run after this one.
    gAdapters.clear();
    gTotalHBAs = 0;
}

// ---- the wakeup record of an absolute file ------------------------------------------------------------

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Stores the word most significant byte first and grows the vector when needed; 0x02E32000 becomes
// 02 E3 20 00.
void PutBE(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    if (b.size() < at + 4)
        b.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// An absolute file with image_base 0x20000 and packed headers from 0x80.
std::vector<uint8_t> AbsoluteFile(const std::vector<std::pair<uint32_t, uint32_t>>& headers)
{
    std::vector<uint8_t> b(0x80, 0);
    PutBE(b, 0, NOP_IMAGE_TYPE);
    PutBE(b, 40, 0x20000);
    size_t at = 0x80;
    for (const auto& [length, word0] : headers) {
        PutBE(b, at, length);
        PutBE(b, at + 4, word0);
        // Gives each header at least 48 bytes, even when its length word is smaller or 0.
        b.resize(std::max<size_t>(b.size(), at + std::max<uint32_t>(length, 48)));
        at += length;
    }
    // A final length of 0 does not advance the position, so a terminator would overwrite that very
    // word; it is left out to keep the zero in the file. The empty check comes first because
    // back() needs an element.
    if (headers.empty() || headers.back().first != 0)
        PutBE(b, at, PRG_CHAIN_END);
    b.resize(at + 48);
    return b;
}

int BuildFrom(const std::vector<uint8_t>& bytes, WAKEUP_PARMS& w)
{
    std::unique_ptr<std::FILE, FileCloser> f(std::tmpfile());
    std::fwrite(bytes.data(), 1, bytes.size(), f.get());
    // Writing left the position at the end, and C also demands a reposition before a stream
    // switches from writing to reading.
    std::rewind(f.get());
    std::array<uint8_t, kAifHeaderBytes> aif{};
    return BuildWakeupParms(0, f.get(), aif.data(), &w);
}

TEST(Wakeup, RecordFromAbsoluteFile)
{
    WAKEUP_PARMS w{};
    // The headers lie at 0x80, 0x180 and 0x200, with the end mark at 0x260. Type 4 has no slot and
    // is passed over, and the walk still reaches type 7 behind it.
    ASSERT_EQ(BuildFrom(AbsoluteFile({{0x100, 0x02E32000}, {0x80, 0x04010000}, {0x60, 0x07E31000}}), w), 1);
    EXPECT_EQ(Word0(w.prog_id), 0x02E32000u);
    EXPECT_EQ(Word0(w.sli2), 0x07E31000u);

    // Only images without a slot: nothing filled, the output untouched.
    WAKEUP_PARMS untouched{};
    untouched.boot_select = 7;
    EXPECT_EQ(BuildFrom(AbsoluteFile({{0x80, 0x04010000}, {0x80, 0x04020000}}), untouched), 0);
    EXPECT_EQ(untouched.boot_select, 7u);

    // A length word of 0 never advances the walk: it is refused.
    EXPECT_EQ(BuildFrom(AbsoluteFile({{0x80, 0x02E32000}, {0, 0x02E33000}}), w), INVALID_IMAGE_ERROR);
}

}  // namespace
