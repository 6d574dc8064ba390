// Pure parts of the mailbox layer, the region commands and the VPD walk: request builders, address
// and family tables, the memory display, and the region-14 walk over scripted pieces.
#include "ConfigRegions.h"
#include "VpdRead.h"
#include "diaglib.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---- builders -------------------------------------------------------------------------------------

TEST(DiaglibBuilders, MemoryDumpClearsTheLowAddressBitsAndSetsHc)
{
    // Filling the buffer with 0xEE first makes leftovers visible: a builder that set only its own
    // fields would leave 0xEE at byte 383 and in the response word, where zeros are expected.
    MailboxBuf mb;
    mb.bytes.fill(0xEE);
    BuildDumpMemory(mb.span(), 0x80001F, 27);
    EXPECT_EQ(mb.bytes[mbx::kCommand], MBX_DUMP_MEMORY);
    EXPECT_EQ(mb.bytes[mbx::kOwner], mbx::kHcBit);
    EXPECT_EQ(mb.bytes[mbx::kDumpType], 1);
    // The base is rounded down to a four-byte boundary: 0x80001F with its two low bits cleared is
    // 0x80001C. The word count passes through as given.
    EXPECT_EQ(GetWord(mb.bytes, mbx::kDumpBaseAdr), 0x80001Cu);
    EXPECT_EQ(GetWord(mb.bytes, mbx::kDumpWordCnt), 27u);
    // the rest of the buffer is zero again, the part that never travels included
    EXPECT_EQ(mb.bytes[383], 0);
    EXPECT_EQ(GetWord(mb.bytes, mbx::kDumpRespData), 0u);
}

TEST(DiaglibBuilders, RegionDumpUpdateAndErase)
{
    MailboxBuf mb;
    BuildRegionDump(mb.span(), 14, 104, 26);
    EXPECT_EQ(mb.bytes[mbx::kCommand], MBX_DUMP_MEMORY);
    EXPECT_EQ(mb.bytes[mbx::kDumpType], 0x12);  // type 2, version
    EXPECT_EQ(GetHalf(mb.bytes, mbx::kDumpRegion), 14);
    EXPECT_EQ(GetHalf(mb.bytes, mbx::kDumpEntryIndex), 104);
    EXPECT_EQ(GetWord(mb.bytes, mbx::kDumpWordCnt), 26u);

    // The same buffer is reused without clearing, so each builder has to replace whatever the one
    // before it left in the fields checked here.
    BuildUpdateCfg(mb.span(), 1, 8, 60);
    EXPECT_EQ(mb.bytes[mbx::kCommand], MBX_UPDATE_CFG);
    EXPECT_EQ(mb.bytes[mbx::kUpdType], 0x11);  // initialise, Vbit
    EXPECT_EQ(GetHalf(mb.bytes, mbx::kUpdRegion), 8);
    EXPECT_EQ(GetHalf(mb.bytes, mbx::kUpdEntryLen), 60);
    EXPECT_EQ(GetWord(mb.bytes, mbx::kUpdByteLen), 60u);
    EXPECT_EQ(mb.bytes[mbx::kOwner], 0);

    // Region 14 as a sector address: 14 * 4096 is 0xE000, which on top of 0x70000 gives the
    // 0x7E000 expected below.
    BuildSectorErase(mb.span(), 0x70000 + 14 * 4096);
    EXPECT_EQ(mb.bytes[mbx::kCommand], MBX_LOAD_SM);
    // This word packs two things: the flag bits in its low byte and the guard value in the upper
    // 24 bits, so they are compared separately.
    const uint32_t w = GetWord(mb.bytes, mbx::kLoadSmWord);
    EXPECT_EQ(w & 0xFF, 0x2Au);  // method, update_flash, version; erase_or_prog clear
    EXPECT_EQ(w >> 8, kEraseGuard);
    EXPECT_EQ(GetWord(mb.bytes, mbx::kLoadSmToAdr), 0x7E000u);
    EXPECT_EQ(GetWord(mb.bytes, mbx::kLoadSmLen), 4u);
    EXPECT_EQ(GetWord(mb.bytes, mbx::kLoadSmFrom), 20u);
}

TEST(DiaglibTables, ReadableAddressesByFlashPart)
{
    // The same address can be accepted or refused depending on the direct flag, as 0x02000000
    // shows. The pairs around 0x02000000 and 0x20000000 pin the last accepted word and the first
    // refused one for each mode.
    struct Case {
        uint32_t address;
        bool direct;
        bool allowed;
    } cases[] = {
        {0x00000788, false, true},  {0x01FFFFFC, false, true},  {0x02000000, false, false},
        {0x02000000, true, true},   {0x1FFFFFFC, true, true},   {0x20000000, true, false},
        {0x80001C00, false, false}, {0x80000000, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DumpAddressAllowed(c.address, c.direct), c.allowed) << std::hex << c.address << " " << c.direct;
}

TEST(DiaglibTables, FlashPartClasses)
{
    for (uint16_t id : {0x12, 0x577, 0x1004, 0x510, 0x364}) {
        EXPECT_TRUE(IsDirectDownloadJedec(id)) << std::hex << id;
        EXPECT_TRUE(Is2MJedec(id)) << std::hex << id;
    }
    // Id 0x38 tells the two predicates apart: it counts as a 2M part but not as a direct download
    // part, so neither can stand in for the other.
    EXPECT_FALSE(IsDirectDownloadJedec(0x38));
    EXPECT_TRUE(Is2MJedec(0x38));
    // 0x37 and 0x39 sit on either side of the accepted 0x38, so a range check in place of an exact
    // match would fail here.
    for (uint16_t id : {0x0, 0x37, 0x39, 0x5037})
        EXPECT_FALSE(Is2MJedec(id)) << std::hex << id;
}

TEST(DiaglibTables, RegionLayoutTemperatureAndRebuild)
{
    EXPECT_EQ(RegionAreaStart(0x00020000), 0x70000u);
    EXPECT_EQ(RegionAreaStart(0xFFF20000), 0x70000u);  // only the low 20 bits count
    // The low bits of the id matter as well: 0x00040004 has a region area, while 0x00040000 is
    // unknown and yields 0, the value for no known layout.
    EXPECT_EQ(RegionAreaStart(0x00040004), 0x1E0000u);
    EXPECT_EQ(RegionAreaStart(0x00040000), 0u);
    EXPECT_EQ(RegionAreaStart(0), 0u);

    // The low byte of each argument is kept, the first one lowest: 0x34, then 0x56 shifted by 8,
    // then 0x78 shifted by 16. The high bytes 0x12, 0xAB and 0xFF must not leak in.
    EXPECT_EQ(PackBoardTemp(0x1234, 0xAB56, 0xFF78), 0x785634u);
    EXPECT_TRUE(BoardTempFamily(0xF100));
    EXPECT_TRUE(BoardTempFamily(0xE200));
    EXPECT_FALSE(BoardTempFamily(0xF0D5));
    EXPECT_FALSE(BoardTempFamily(0xFFF20000));

    for (uint32_t s : {0xFFF6u, 0xFFF7u, 0xFFFDu, 0xFFFEu})
        EXPECT_TRUE(RegionNeedsRebuild(s)) << std::hex << s;
    // transport failures, busy, a bad region id and ordinary errors never erase a sector
    for (uint32_t s : {0u, 252u, 253u, 254u, 16u, 0xFFFCu, 0xFFF5u})
        EXPECT_FALSE(RegionNeedsRebuild(s)) << std::hex << s;
}

TEST(DiaglibTables, SegmentedAddress)
{
    // The upper half is a segment worth 16 bytes a step: 0x1234 * 16 + 0x0005 = 0x12345. The
    // second case gives 0x10FFEF, so the sum must not wrap at 20 bits.
    EXPECT_EQ(MapVirtualToPhysical(0x12340005), 0x12345u);
    EXPECT_EQ(MapVirtualToPhysical(0xFFFFFFFF), 0xFFFF0u + 0xFFFF);
}

// ---- memory display -------------------------------------------------------------------------------

TEST(DisplayMemory, LinesOfEightBytesAndWholeGroups)
{
    std::vector<uint8_t> data = {'A', 'B', 'C', 'D', 0x01, 'f', 'g', 'h', 'i', 'j', 'k', 'l', 0, 0, 0, 0};
    // The last argument chooses the byte order within a word: 1 keeps memory order, 0 reverses it
    // in both the hex and the text column. The unprintable 0x01 appears as a dot.
    EXPECT_EQ(FormatMemoryLine(data, 0, 0, 10, 1), "\n00000000: 41424344 01666768 |ABCD.fgh|");
    // the group at 8 starts below the length and is shown whole
    EXPECT_EQ(FormatMemoryLine(data, 0, 8, 10, 1), "\n00000008: 696a6b6c |ijkl|");
    // reversed within each word, and a shown base
    EXPECT_EQ(FormatMemoryLine(data, 0x100, 0, 8, 0), "\n00000100: 44434241 68676601 |DCBAhgf.|");
}

// ---- region-14 walk -------------------------------------------------------------------------------

std::vector<uint8_t> Resource(uint8_t tag, const std::vector<uint8_t>& body)
{
    // A resource is a tag byte, a 16-bit length with the low byte first, then the body. A body of
    // 200 bytes therefore gets the length bytes 0xC8 and 0x00.
    std::vector<uint8_t> r(3 + body.size());
    r[0] = tag;
    r[1] = static_cast<uint8_t>(body.size() & 0xFF);
    r[2] = static_cast<uint8_t>(body.size() >> 8);
    std::copy(body.begin(), body.end(), r.begin() + 3);
    return r;
}

std::vector<uint8_t> Keyword(const char* key, const std::string& data)
{
    // A keyword has a two-character name and a single length byte, so data must not exceed 255
    // bytes; 256 would be stored as length 0 and the data read as further keywords.
    std::vector<uint8_t> k(3 + data.size());
    k[0] = static_cast<uint8_t>(key[0]);
    k[1] = static_cast<uint8_t>(key[1]);
    k[2] = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), k.begin() + 3);
    return k;
}

std::vector<uint8_t> Vpd(const std::string& ident, const std::vector<std::vector<uint8_t>>& keywords)
{
    // The keywords are joined first because the length of the 0x90 resource has to cover all of
    // them. The closing 0x78 tag carries no length.
    std::vector<uint8_t> ro;
    for (const auto& k : keywords)
        ro.insert(ro.end(), k.begin(), k.end());
    std::vector<uint8_t> v = Resource(0x82, std::vector<uint8_t>(ident.begin(), ident.end()));
    const auto r = Resource(0x90, ro);
    v.insert(v.end(), r.begin(), r.end());
    v.push_back(0x78);
    return v;
}

// A region served in pieces the way the adapter serves it; counts the reads by offset.
struct Region {
    // The default failure offset is UINT32_MAX, which is not a multiple of four, so no aligned
    // read ever matches it.
    explicit Region(std::vector<uint8_t> b, uint32_t fail = UINT32_MAX) : bytes(std::move(b)), failAt(fail) {}

    std::vector<uint8_t> bytes;
    uint32_t failAt;  // reads at this offset fail
    std::map<uint32_t, int> reads;

    VpdPieceReader Reader()
    {
        // The reader captures this Region by pointer, so the Region must outlive it and stay in
        // place while a walk runs.
        return [this](uint32_t offset, std::span<uint8_t, 104> out, uint32_t* n) -> uint32_t {
            // Counted before the failure check, so a failed read shows up in the map too.
            ++reads[offset];
            EXPECT_EQ(offset % 4, 0u);
            if (offset == failAt)
                return 0xFFF7;
            // Near the end a piece is short, and at the end it has length 0 while the read still
            // succeeds. That is how an empty region differs from a failing one.
            const size_t have = offset < bytes.size() ? bytes.size() - offset : 0;
            *n = static_cast<uint32_t>(std::min<size_t>(have, out.size()));
            std::copy_n(bytes.begin() + offset, *n, out.begin());
            return 0;
        };
    }
};

TEST(VpdWalk, KeywordsIntoTheRecordAcrossPieces)
{
    const std::string sn40 = "SN0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZab";
    // The keywords start at offset 20, after a 17-byte identifier resource and a 3-byte header. PN
    // takes 11 bytes and EC 43, so the SN data runs from 77 to 116, and even the 31 characters
    // kept straddle offset 104.
    Region r{Vpd("ZQ-FC3 Adapter", {Keyword("PN", "PN000001"), Keyword("EC", std::string(40, 'E')),
                                    Keyword("SN", sn40), Keyword("V1", "vone12"), Keyword("V2", "ZQ-FC3-LP"),
                                    Keyword("V3", "T2:12,34T3:5"), Keyword("V4", "2 A"), Keyword("RV", "\1")})};
    VpdRecord rec{};
    ASSERT_TRUE(WalkVpdRegion(r.Reader(), &rec));
    EXPECT_EQ(rec.present, 1u);
    EXPECT_EQ(std::string(rec.SN), sn40.substr(0, 31));  // crosses the 104-byte piece, cut to its field
    EXPECT_STREQ(rec.V1, "vone12");
    EXPECT_STREQ(rec.V2, "ZQ-FC3-LP");
    EXPECT_STREQ(rec.V3, "T2:12,34T3:5");
    EXPECT_STREQ(rec.V4, "2 A");
    EXPECT_EQ(r.reads.begin()->first, 0u);
    EXPECT_GE(r.reads.size(), 2u);
}

TEST(VpdWalk, FieldLimitsAndTheFifthKeywordEndsTheWalk)
{
    // V1, V2, V4, SN and V3 are the five that count, so the second V1 is never reached and cannot
    // overwrite the first. Skipped names such as PN and EC do not count towards the five, as the
    // previous test shows.
    Region r{Vpd("X", {Keyword("V1", std::string(255, '1')), Keyword("V2", std::string(90, '2')),
                       Keyword("V4", std::string(25, '4')), Keyword("SN", "S"), Keyword("V3", "T2:1"),
                       Keyword("V1", "again")})};
    VpdRecord rec{};
    ASSERT_TRUE(WalkVpdRegion(r.Reader(), &rec));
    EXPECT_EQ(std::string(rec.V1), std::string(255, '1'));
    EXPECT_EQ(std::string(rec.V2), std::string(79, '2'));
    EXPECT_EQ(std::string(rec.V4), std::string(19, '4'));
    EXPECT_STREQ(rec.SN, "S");
    EXPECT_STREQ(rec.V3, "T2:1");
}

TEST(VpdWalk, EmptyResourceFailuresAndStrangeTags)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t failAt;
        bool ok;
        uint32_t present;
    };
    // The identifier resource takes 3 + 200 bytes, so the next tag is at 203 and is fetched by a
    // read at 200, the offset at which one case below fails.
    std::vector<uint8_t> longIdent = Vpd(std::string(200, 'I'), {Keyword("SN", "LONG")});
    const Case cases[] = {
        {"read-only resource of length 0", {0x82, 1, 0, 'x', 0x90, 0, 0, 0x78}, UINT32_MAX, true, 0},
        {"no read-only resource", {0x82, 1, 0, 'x', 0x78}, UINT32_MAX, true, 0},
        {"not VPD at all", {0xFF, 0xFF, 0xFF, 0xFF}, UINT32_MAX, true, 0},
        {"never written", {}, 0, false, 0},
        {"fails behind a long identifier", longIdent, 200, false, 0},
        {"empty region", {}, UINT32_MAX, true, 0},
    };
    for (const Case& c : cases) {
        Region r{c.bytes, c.failAt};
        VpdRecord rec{};
        // A stale value shows that the walk itself sets present to 0, on failure as well as when
        // no keywords are found.
        rec.present = 7;
        EXPECT_EQ(WalkVpdRegion(r.Reader(), &rec), c.ok) << c.name;
        EXPECT_EQ(rec.present, c.present) << c.name;
        EXPECT_EQ(rec.SN[0], 0) << c.name;
    }
    // an identifier longer than one piece is stepped over by reading at the offset behind it
    Region r{longIdent};
    VpdRecord rec{};
    ASSERT_TRUE(WalkVpdRegion(r.Reader(), &rec));
    EXPECT_STREQ(rec.SN, "LONG");
    EXPECT_EQ(r.reads.count(200), 1u);
}

TEST(VpdWalk, UnalignedResourceStartsAreReadFromTheWordBefore)
{
    // identifier of 2 bytes: the keywords start at offset 8; a skipped 110-byte keyword ends at 121,
    // so the next piece is read from 120 and its first byte skipped
    Region r{Vpd("ab", {Keyword("EC", std::string(110, 'e')), Keyword("SN", "AFTER"), Keyword("V3", "T2:1")})};
    // The first piece covers offsets 0 to 103, so the SN header at 121 can only come from a second
    // read.
    VpdRecord rec{};
    ASSERT_TRUE(WalkVpdRegion(r.Reader(), &rec));
    EXPECT_STREQ(rec.SN, "AFTER");
    EXPECT_STREQ(rec.V3, "T2:1");
    EXPECT_EQ(r.reads.count(120), 1u);
}

}  // namespace
