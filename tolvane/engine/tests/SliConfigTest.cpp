// SLI_CONFIG framing: embedded and non-embedded builders, the answer reader's bounds, and the
// outcome mapping, without I/O.
#include "SLI_Config.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// Copies through memcpy because the byte address need not be aligned for a uint32_t; the value
// comes out in host byte order.
uint32_t Rd32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

TEST(SliConfigBuild, EmbeddedCommandAtItsOffsets)
{
    std::array<uint8_t, 384> b;
    // Filling with 0xEE makes the zero checks below mean something: bytes 42 and 383 read 0 only
    // if the builder clears past the body and past the 256-byte command too.
    b.fill(0xEE);
    std::array<uint8_t, 2> body{1, 1};
    SliConfigRequest r;
    r.opCode = 0x43;
    r.requestLength = 4;
    r.version = 0;
    r.body = body;
    // The result counts 32-bit words: 24 bytes ahead of the request plus 232 of payload are 256
    // bytes, or 64 words.
    ASSERT_EQ(SC_BuildEmbedded(b, r), 64u);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 0x9B);
    EXPECT_EQ(b[4], 1);
    EXPECT_EQ(Rd32(&b[8]), 232u);
    EXPECT_EQ(Rd32(&b[12]), 0u);
    EXPECT_EQ(b[24], 0x43);
    EXPECT_EQ(b[25], 1);
    EXPECT_EQ(Rd32(&b[28]), 0u);
    // This is requestLength as given, not the size of the two-byte body.
    EXPECT_EQ(Rd32(&b[32]), 4u);
    EXPECT_EQ(b[36], 0);
    EXPECT_EQ(b[40], 1);
    EXPECT_EQ(b[41], 1);
    EXPECT_EQ(b[42], 0);
    EXPECT_EQ(b[383], 0);

    // The same buffer is built again, so values of the first command must be overwritten.
    r.subSystem = 0x13;
    r.version = 1;
    r.domain = 2;
    ASSERT_EQ(SC_BuildEmbedded(b, r), 64u);
    EXPECT_EQ(b[25], 0x13);
    EXPECT_EQ(b[27], 2);
    EXPECT_EQ(b[36], 1);
}

TEST(SliConfigBuild, EmbeddedRefusesBodiesPastTheBlock)
{
    std::array<uint8_t, 384> b{};
    // The body starts at byte 40, so 216 bytes end exactly on byte 255; the 217th is refused.
    std::vector<uint8_t> body(216, 0x11);
    SliConfigRequest r;
    r.body = body;
    EXPECT_EQ(SC_BuildEmbedded(b, r), 64u);
    EXPECT_EQ(b[255], 0x11);
    body.push_back(0x11);
    r.body = body;
    EXPECT_EQ(SC_BuildEmbedded(b, r), 0u);
    // With the body emptied, the payload length alone causes the next refusal: 232 is what fits
    // after byte 24.
    r.body = {};
    r.payloadLength = 233;
    EXPECT_EQ(SC_BuildEmbedded(b, r), 0u);
    r.payloadLength = 20;  // the FCoE set commands' shorter payload
    EXPECT_EQ(SC_BuildEmbedded(b, r), 64u);
    // A payload of 20 would end at byte 43, yet 200 bytes are still too few for the command.
    EXPECT_EQ(SC_BuildEmbedded(std::span<uint8_t>(b).first(200), r), 0u);
}

TEST(SliConfigBuild, NonEmbeddedCommandWithOneDescriptor)
{
    std::vector<uint8_t> b(256 + 620, 0xEE);
    SliConfigRequest r;
    r.opCode = 0x79;
    r.payloadLength = 620;
    // 256 + 620 = 876 bytes, or 219 words; the request now starts at byte 256 instead of 24.
    ASSERT_EQ(SC_BuildNonEmbedded(b, r), 219u);
    EXPECT_EQ(b[1], 0x9B);
    EXPECT_EQ(b[4], 0x08);  // not embedded, one descriptor
    EXPECT_EQ(Rd32(&b[8]), 620u);
    EXPECT_EQ(Rd32(&b[24]), 0u);
    EXPECT_EQ(Rd32(&b[28]), 0u);
    EXPECT_EQ(Rd32(&b[32]), 620u);
    EXPECT_EQ(b[256], 0x79);
    EXPECT_EQ(b[257], 1);
    EXPECT_EQ(Rd32(&b[264]), 0u);
    EXPECT_EQ(b[875], 0);

    std::vector<uint8_t> v(256 + 1040);
    std::array<uint8_t, 4> body{0, 0, 2, 0};
    r.opCode = 0x5B;
    r.payloadLength = 1040;
    r.body = body;
    ASSERT_EQ(SC_BuildNonEmbedded(v, r), 324u);
    // The request header takes 16 bytes here as well, so this is body[2], at 256 + 16 + 2.
    EXPECT_EQ(v[256 + 18], 2);

    EXPECT_EQ(SC_BuildNonEmbedded(std::span<uint8_t>(v).first(1000), r), 0u);
    // The buffer has room for all 3260 bytes, so the refusal comes from the payload length itself.
    std::vector<uint8_t> big(256 + 3004);
    r.payloadLength = 3004;
    EXPECT_EQ(SC_BuildNonEmbedded(big, r), 0u);
}

TEST(SliConfigAnswer, BodyNeverReachesPastTheArea)
{
    std::array<uint8_t, 232> area{};
    area[4] = 1;
    area[5] = 0x67;
    // Both lengths claim more than the 232-byte area. They are reported as received, but the body
    // is cut to the 216 bytes after the 16-byte header.
    uint32_t len = 5000, actual = 6000;
    std::memcpy(&area[8], &len, 4);
    std::memcpy(&area[12], &actual, 4);
    SliConfigAnswer a = SC_ReadAnswer(area);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(a.additionalStatus, 0x67);
    EXPECT_EQ(a.responseLength, 5000u);
    EXPECT_EQ(a.actualLength, 6000u);
    EXPECT_EQ(a.body.size(), 216u);
    EXPECT_EQ(a.area.size(), 216u);
    len = 20;
    std::memcpy(&area[8], &len, 4);
    // Only the response length changed; the actual length is still 6000, so the body size follows
    // the former.
    EXPECT_EQ(SC_ReadAnswer(area).body.size(), 20u);
    EXPECT_TRUE(SC_ReadAnswer(std::span<const uint8_t>(area).first(10)).body.empty());
}

TEST(SliConfigStatus, OutcomeMapping)
{
    // Additional status 0x67 does not decide alone: it gives 0 with vsk 0 or mbx 0x4001, 28 with
    // vsk 2 and mbx 1, and 60 whenever status is 0x7E.
    struct Case {
        uint32_t vsk;
        uint16_t mbx;
        uint8_t status, additional;
        int result;
    } cases[] = {
        {0, 9, 0, 0x12, 0},      {0, 0, 1, 0x67, 0},      {0, 0, 1, 0x66, 148},  {2, 0x4001, 1, 0x67, 0},
        {2, 1, 0x7E, 0x00, 60},  {2, 1, 0x7E, 0x67, 60},  {2, 1, 1, 0xA7, 15},   {2, 1, 2, 0x1E, 251},
        {2, 1, 1, 0x1C, 204},    {2, 1, 3, 0x55, 248},    {2, 1, 1, 0x67, 28},   {2, 0, 0, 0, 28},
        {2, 0x4001, 0, 0, 28},   {2, 5, 0, 0x11, 0},      {2, 5, 4, 0x67, 0},    {2, 5, 4, 0x66, 28},
        {1, 0, 0, 0, 28},        {3, 0, 0, 0, 28},        {5, 0, 0, 0, 28},
    };
    for (const auto& c : cases) {
        // The casts print the two bytes as numbers; a uint8_t would be streamed as a character.
        EXPECT_EQ(SC_ProcessSliConfigResponseStatus(c.vsk, c.mbx, c.status, c.additional), c.result)
            << c.vsk << " " << c.mbx << " " << int(c.status) << " " << int(c.additional);
    }
}

TEST(SliConfigCommands, SetFeatureRefusesParametersThatDoNotFit)
{
    std::vector<uint8_t> params(209);
    // Refused before anything is built or sent (board 250 does not exist).
    EXPECT_EQ(SC_CommonSetFeature(250, 7, 209, params.data()), 4);
    // The length of 4 is kept small so that the null pointer is the reason for the refusal.
    EXPECT_EQ(SC_CommonSetFeature(250, 7, 4, nullptr), 4);
    EXPECT_EQ(SC_GetFRUVPD(250, nullptr, nullptr), 4);
    EXPECT_EQ(SLI_CFG_GetPortName(250, nullptr), 4);
}

} // namespace
