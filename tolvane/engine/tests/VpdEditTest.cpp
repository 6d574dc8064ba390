// VPD editing without an adapter: the keyword walk over byte tables (malformed lengths included),
// removal and insertion with every result checked by a reader of this test's own, and the refusals
// that leave the image as it was.
#include "VpdEdit.h"
#include "VpdTestReader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

using vpdtest::Image;
using vpdtest::Read;
using vpdtest::Reading;

// Identifier "ZQ-FC3 Adapter" (0-16), read-only resource tag at 17, PN at 20, EC at 31, SN at 38,
// V1 at 53, V2 at 62, RV at 74 (checksum at 77, 50 bytes), end tag at 127.
constexpr const char* kFixture =
    "82 0e 00 5a 51 2d 46 43 33 20 41 64 61 70 74 65 72 90 6b 00 50 4e 08 50 4e 30 30 30 30 30 31 45 43 04 "
    "41 31 42 32 53 4e 0c 53 4e 30 31 32 33 34 35 36 37 38 39 56 31 06 76 6f 6e 65 31 32 56 32 09 5a 51 2d "
    "46 43 33 2d 4c 50 52 56 32 5e 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 78";

Image Fixture()
{
    Image img{};
    size_t n = 0;
    unsigned byte = 0;
    int used = 0;
    for (const char* p = kFixture; std::sscanf(p, "%2x%n", &byte, &used) == 1; p += used)
        img[n++] = static_cast<uint8_t>(byte);
    return img;
}

std::vector<std::pair<std::string, std::string>> FixtureKeywords()
{
    return {{"PN", "PN000001"}, {"EC", "A1B2"}, {"SN", "SN0123456789"}, {"V1", "vone12"}, {"V2", "ZQ-FC3-LP"}};
}

uint32_t Insert(Image& img, const char* key, const std::string& data)
{
    return InsertVxVpdField(img, key, reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint8_t>(data.size()));
}

TEST(VpdEdit, FixtureReadsAsValidVpd)
{
    const Reading r = Read(Fixture());
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.keywords, FixtureKeywords());
    EXPECT_EQ(r.rv, 74u);
    EXPECT_EQ(r.endTag, 127u);
    EXPECT_TRUE(VpdChecksumVerifies(Fixture()));
}

TEST(VpdEdit, ChecksumIsTheEightBitSum)
{
    const std::vector<uint8_t> bytes{0xFF, 0x02, 0x80, 0x80};
    EXPECT_EQ(ComputeAddingChecksum(bytes), 0x01);
    EXPECT_EQ(ComputeAddingChecksum({}), 0);
}

TEST(VpdEdit, FindByName)
{
    const Image img = Fixture();
    const char identifier[] = {static_cast<char>(0x82), 0};
    const char readOnly[] = {static_cast<char>(0x90), 0};
    const struct {
        const char* name;
        std::optional<size_t> at;
    } cases[] = {
        {identifier, 0}, {readOnly, 17}, {"PN", 20}, {"SN", 38}, {"V2", 62}, {"RV", 74},
        {"V9", std::nullopt}, {"P", std::nullopt}, {nullptr, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindVpdTag(img, c.name), c.at) << (c.name ? c.name : "null");
}

// Lengths that point outside the image or below the resource header find nothing, and the walk
// reads nothing past the 1024 bytes whatever a keyword's length says.
TEST(VpdEdit, MalformedLengthsFindNothing)
{
    const struct {
        const char* name;
        std::function<void(Image&)> spoil;
    } cases[] = {
        {"resource length 2", [](Image& i) { i[18] = 2; }},
        {"resource length 0", [](Image& i) { i[18] = 0; }},
        {"identifier past the image", [](Image& i) { i[2] = 0xFF; }},
        {"not an identifier", [](Image& i) { i[0] = 0x90; }},
        {"keywords that run past the image",
         [](Image& i) {
             i[18] = i[19] = 0xFF;  // a resource that claims more than the image
             i[22] = 0xFF;          // PN: 258 bytes, then three more such keywords
             for (size_t at : {278u, 536u, 794u}) {
                 i[at] = 'Z';
                 i[at + 1] = 'Z';
                 i[at + 2] = 0xFF;
             }
         }},
    };
    for (const auto& c : cases) {
        Image img = Fixture();
        c.spoil(img);
        EXPECT_FALSE(FindVpdTag(img, "V2")) << c.name;
        EXPECT_FALSE(FindVpdTag(img, "RV")) << c.name;
        const Image before = img;
        EXPECT_NE(Insert(img, "V1", "x"), 0u) << c.name;
        EXPECT_NE(RemoveVxVpdField(img, "PN"), 0u) << c.name;
        EXPECT_EQ(img, before) << c.name;
    }
}

TEST(VpdEdit, ReplacingKeepsEveryOtherKeywordAndTheSize)
{
    Image img = Fixture();
    ASSERT_EQ(RemoveVxVpdField(img, "V1"), 0u);
    ASSERT_EQ(Insert(img, "V1", "a longer V1 value"), 0u);
    const Reading r = Read(img);
    ASSERT_EQ(r.error, "");
    auto expected = FixtureKeywords();
    expected.erase(expected.begin() + 3);
    expected.emplace_back("V1", "a longer V1 value");
    EXPECT_EQ(r.keywords, expected);
    EXPECT_EQ(r.endTag, 127u) << "the result ends in the same 128-byte block";
}

TEST(VpdEdit, RemovingTheLastKeywordMovesRvToIt)
{
    Image img = Fixture();
    ASSERT_EQ(RemoveVxVpdField(img, "V2"), 0u);
    const Reading r = Read(img);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.rv, 62u);
    EXPECT_EQ(r.endTag, 127u) << "the old end tag stays";
    auto expected = FixtureKeywords();
    expected.pop_back();
    EXPECT_EQ(r.keywords, expected);
}

TEST(VpdEdit, RvFieldFillsTheChecksumsBlock)
{
    // Two insertions put the new "RV" at 200: checksum 203, length 52, end tag 255, and the
    // resource's declared length follows its end.
    Image img = Fixture();
    ASSERT_EQ(Insert(img, "V3", std::string(64, '3')), 0u);
    ASSERT_EQ(Insert(img, "V4", std::string(56, '4')), 0u);
    const Reading r = Read(img);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.rv, 200u);
    EXPECT_EQ(img[202], 52);
    EXPECT_EQ(img[255], 0x78);
    EXPECT_EQ(img[18] | img[19] << 8, 255 - 20);
    EXPECT_EQ(r.keywords.back(), (std::pair<std::string, std::string>{"V4", std::string(56, '4')}));
    EXPECT_TRUE(FindVpdTag(img, "V4"));
}

TEST(VpdEdit, ChecksumOnTheLastByteButOneRunsToTheNextBlock)
{
    // RV at 124: its checksum at 127 leaves no room for the end tag in that block.
    Image img = Fixture();
    ASSERT_EQ(Insert(img, "V5", std::string(47, '5')), 0u);
    const Reading r = Read(img);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.rv, 124u);
    EXPECT_EQ(img[126], 128);
    EXPECT_EQ(r.endTag, 255u);
}

// Sets the "RV" checksum byte at `checksum` so that the bytes through it sum to 0.
void Balance(Image& img, size_t checksum)
{
    img[checksum] = 0;
    img[checksum] = static_cast<uint8_t>(0x100 - std::accumulate(img.begin(), img.begin() + checksum, 0u) % 0x100);
}

TEST(VpdEdit, ResourcesAfterTheReadOnlyOneAreKept)
{
    // Identifier "ZQ" (0-4), read-only resource at 5 (PN at 8, RV at 13 with 4 bytes, checksum at
    // 16), a read-write resource at 20 holding "YA" = "abc", end tag at 29.
    const std::vector<uint8_t> bytes = {0x82, 0x02, 0x00, 'Z', 'Q', 0x90, 0x0C, 0x00, 'P', 'N', 0x02, '0', '1',
                                        'R',  'V',  0x04, 0x00, 0x00, 0x00, 0x00, 0x91, 0x06, 0x00, 'Y', 'A',
                                        0x03, 'a',  'b',  'c',  0x78};
    Image img{};
    std::copy(bytes.begin(), bytes.end(), img.begin());
    Balance(img, 16);
    const std::vector<uint8_t> readWrite(bytes.begin() + 20, bytes.begin() + 29);
    ASSERT_EQ(Read(img).error, "");
    ASSERT_EQ(Read(img).after, readWrite);

    ASSERT_EQ(Insert(img, "V1", "new"), 0u);
    Reading r = Read(img);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.keywords, (std::vector<std::pair<std::string, std::string>>{{"PN", "01"}, {"V1", "new"}}));
    EXPECT_EQ(r.after, readWrite);
    EXPECT_EQ(r.endTag, 127u + readWrite.size()) << "the read-only resource still ends on its block's last byte";
    EXPECT_TRUE(VpdChecksumVerifies(img));
    // Replacing the keyword (the edit of the adapter's VPD) keeps them too.
    ASSERT_EQ(RemoveVxVpdField(img, "V1"), 0u);
    ASSERT_EQ(Insert(img, "V1", "newer"), 0u);
    r = Read(img);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.keywords.back(), (std::pair<std::string, std::string>{"V1", "newer"}));
    EXPECT_EQ(r.after, readWrite);

    // Bytes after the read-only resource that do not end with the end tag are nothing this edit
    // understands: it is refused and the image is left alone.
    Image unended = img;
    unended[r.endTag] = 0x00;
    const Image before = unended;
    EXPECT_EQ(Insert(unended, "V2", "x"), kVpdEditMalformed);
    EXPECT_EQ(unended, before);
}

// Found by fuzzing: 123 bytes whose "RV" checksum sits at 112. A keyword of 9, 10 or 11 bytes puts
// the new checksum at 124, 125 or 126 of its block, too close to the block's end for an "RV" that
// the keyword walk reaches; 12 bytes put it on the block's last byte.
TEST(VpdEdit, EveryInsertLeavesAnRvTheWalkFinds)
{
    std::vector<uint8_t> fuzzed = {0x82, 0x01, 0x00, 0x58, 0x90, 0x73, 0x00, 0x56, 0x31, 0x63};
    fuzzed.insert(fuzzed.end(), 99, 0x41);
    fuzzed.insert(fuzzed.end(), {0x52, 0x56, 0x0a, 0x63});
    fuzzed.insert(fuzzed.end(), 9, 0x00);
    fuzzed.push_back(0x78);
    ASSERT_EQ(fuzzed.size(), 123u);
    for (size_t length : {9u, 10u, 11u, 12u}) {
        Image img{};
        std::copy(fuzzed.begin(), fuzzed.end(), img.begin());
        ASSERT_TRUE(VpdChecksumVerifies(img));
        ASSERT_EQ(Insert(img, "V5", std::string(length, '5')), 0u) << length;
        const Reading r = Read(img);
        EXPECT_EQ(r.error, "") << length;
        EXPECT_EQ(FindVpdTag(img, "RV"), 112u + length) << length;
        EXPECT_TRUE(VpdChecksumVerifies(img)) << length;
        EXPECT_EQ((r.endTag + 1) % 128, 0u) << length;
        // A second edit of the same VPD.
        ASSERT_EQ(RemoveVxVpdField(img, "V5"), 0u) << length;
        ASSERT_EQ(Insert(img, "V5", "again"), 0u) << length;
        EXPECT_EQ(Read(img).error, "") << length;
        EXPECT_TRUE(VpdChecksumVerifies(img)) << length;
    }
}

TEST(VpdEdit, AnInsertionThatWouldNotFitIsRefusedWhole)
{
    Image img = Fixture();
    char key[3] = "YA";
    uint32_t rc = 0;
    int done = 0;
    for (; done < 20 && rc == 0; ++done, ++key[1]) {
        const Image before = img;
        rc = Insert(img, key, std::string(64, 'y'));
        if (rc != 0) {
            EXPECT_EQ(img, before);
        }
    }
    EXPECT_EQ(rc, kVpdEditBadArgument);
    EXPECT_EQ(done, 15);  // 14 fit, the 15th would end past byte 1023
    EXPECT_EQ(Read(img).error, "");
}

TEST(VpdEdit, RefusalsLeaveTheImageAsItWas)
{
    Image badSum = Fixture();
    badSum[45] ^= 0x01;  // a byte of SN's data
    Image noRv = Fixture();
    noRv[74] = 'Z';
    Image notVpd = Fixture();
    notVpd[0] = 0x00;
    const std::string big(65, 'x');
    const struct {
        const char* name;
        Image img;
        const char* key;
        uint32_t remove;
        uint32_t insert;
        const std::string* data;
    } cases[] = {
        {"checksum does not verify", badSum, "V1", kVpdEditMalformed, kVpdEditMalformed, nullptr},
        {"no RV", noRv, "V1", kVpdEditMissing, kVpdEditMissing, nullptr},
        {"not VPD", notVpd, "V1", kVpdEditMissing, kVpdEditMalformed, nullptr},
        {"keyword absent", Fixture(), "V7", kVpdEditMissing, 0, nullptr},
        {"RV itself", Fixture(), "RV", kVpdEditBadArgument, kVpdEditBadArgument, nullptr},
        {"data of 65 bytes", Fixture(), "V1", 0, kVpdEditBadArgument, &big},
        {"no keyword", Fixture(), nullptr, kVpdEditBadArgument, kVpdEditBadArgument, nullptr},
    };
    for (const auto& c : cases) {
        Image img = c.img;
        if (c.remove != 0) {
            EXPECT_EQ(RemoveVxVpdField(img, c.key), c.remove) << c.name;
            EXPECT_EQ(img, c.img) << c.name;
        }
        if (c.insert != 0) {
            const std::string data = c.data ? *c.data : "new";
            EXPECT_EQ(InsertVxVpdField(img, c.key, reinterpret_cast<const uint8_t*>(data.data()),
                                       static_cast<uint8_t>(std::min<size_t>(data.size(), 255))),
                      c.insert)
                << c.name;
            EXPECT_EQ(img, c.img) << c.name;
        }
    }
    Image img = Fixture();
    EXPECT_EQ(InsertVxVpdField(img, "V1", nullptr, 1), kVpdEditBadArgument);
    // Without an adapter read: the argument checks come first.
    EXPECT_EQ(AppendVxVPDField(0, "V1", reinterpret_cast<const uint8_t*>(big.data()), 65), kVpdEditBadArgument);
    EXPECT_EQ(AppendVxVPDField(0, nullptr, reinterpret_cast<const uint8_t*>(big.data()), 1), kVpdEditBadArgument);
}

}  // namespace

namespace {

// A VPD file as a generator lays it out: the "RV" field is its last keyword, one byte long.
std::vector<uint8_t> ShortRvFile()
{
    std::vector<uint8_t> v = {0x82, 0x02, 0x00, 'Z', 'Q', 0x90, 0x0b, 0x00, 'P', 'N', 0x04, 'P', 'N', '0', '1',
                              'R',  'V',  0x01, 0x00, 0x78};
    const size_t checksum = 18;
    v[checksum] = static_cast<uint8_t>(0x100 - std::accumulate(v.begin(), v.begin() + checksum, 0u) % 0x100);
    return v;
}

TEST(VpdFile, OnlyVpdWithAVerifyingChecksumMayBeWritten)
{
    const Image fixture = Fixture();
    const std::vector<uint8_t> region(fixture.begin(), fixture.begin() + 128);
    EXPECT_TRUE(VpdFileVerifies(region));
    EXPECT_TRUE(VpdFileVerifies(ShortRvFile()));
    // A file longer than the image is judged by the image's bytes.
    std::vector<uint8_t> padded = ShortRvFile();
    padded.resize(2028, 0xEE);
    EXPECT_TRUE(VpdFileVerifies(padded));

    const struct {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    } refused[] = {
        {"empty", [](std::vector<uint8_t>& v) { v.clear(); }},
        {"no identifier first", [](std::vector<uint8_t>& v) { v[0] = 0x91; }},
        {"no read-only resource", [](std::vector<uint8_t>& v) { v[5] = 0x91; }},
        {"checksum off by one", [](std::vector<uint8_t>& v) { ++v[18]; }},
        {"data changed after the checksum was made", [](std::vector<uint8_t>& v) { v[12] = 'X'; }},
        {"RV past the resource's declared end", [](std::vector<uint8_t>& v) { v[6] = 0x07; }},
        {"resource longer than the image", [](std::vector<uint8_t>& v) { v[7] = 0x04; }},
        {"truncated before RV", [](std::vector<uint8_t>& v) { v.resize(14); }},
        {"RV without data", [](std::vector<uint8_t>& v) { v[17] = 0; }},
    };
    for (const auto& c : refused) {
        std::vector<uint8_t> v = ShortRvFile();
        c.damage(v);
        EXPECT_FALSE(VpdFileVerifies(v)) << c.name;
    }
}

}  // namespace
