// The older mailbox entry points on an SLI-3 board of the tfcd driver at management version 1.0
// (libvoska/tests/sli3.srv), and its driver information.
#include "libvoska_api.h"
#include "sim_journal.h"

#include <gtest/gtest.h>

namespace {

class Sli3Mailbox : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(sim_state().empty());
        std::vector<VSK_BRDINFO> ba(4);
        ASSERT_EQ(VSK_InitDiagEnv(ba.data(), 4), 1u);
        ASSERT_EQ(ba[0].a_busid, 0x0Cu);
        ASSERT_STREQ(ba[0].a_drvrid, "11.4.1.7");
    }
    void TearDown() override { clear_faults(); }
};

TEST_F(Sli3Mailbox, ReadRevThroughTheUtilitysCall) {
    MboxImage m(256, MBX_READ_REV);
    m.bytes[200] = 0x99;  // beyond the 128 bytes that come back
    EXPECT_EQ(VSK_IssueMboxWithRetry(0, m.mb(), 32, 128, 2, 100), 0u);
    EXPECT_EQ(m.status(), 0);
    EXPECT_EQ(m.get32(4 + 12), 0x020A0103u);
    EXPECT_EQ(m.bytes[200], 0x99);
    EXPECT_EQ(journal_lines("cmd=READ_REV").size(), 1u);
    EXPECT_EQ(VSK_IssueMboxWithRetryV2(0, m.mb(), 64, 0, 0), 3u);
}

TEST_F(Sli3Mailbox, BusyBoardGetsRetryCountPlusOneAttempts) {
    add_fault("mbox READ_REV count=* busy");
    MboxImage m(256, MBX_READ_REV);
    EXPECT_EQ(VSK_IssueMboxWithRetry(0, m.mb(), 32, 128, 2, 100), 2u);
    EXPECT_EQ(m.status(), 253);
    EXPECT_EQ(journal_lines("cmd=READ_REV").size(), 3u);
    EXPECT_EQ(slept_us(), 3000000u);
}

TEST_F(Sli3Mailbox, ExtendedCallPausesInMillisecondsBelowOneSecond) {
    add_fault("mbox READ_REV count=1 busy");
    uint8_t ext[2048] = {};
    MboxImage m(256, MBX_READ_REV);
    EXPECT_EQ(VSK_IssueMboxWithRetryEx(0, m.mb(), ext, 0, 0, 0, 2, 100), 0u);
    EXPECT_EQ(slept_us(), 100000u);
    add_fault("mbox 17 count=1 busy");  // a rule of its own: occurrences count per rule text
    MboxImage n(256, MBX_READ_REV);
    EXPECT_EQ(VSK_IssueMboxWithRetryEx(0, n.mb(), ext, 0, 0, 0, 2, 1500), 0u);
    EXPECT_EQ(slept_us(), 2100000u);
}

TEST_F(Sli3Mailbox, ExtensionLimits) {
    uint8_t ext[4096] = {};
    MboxImage m(256, MBX_READ_REV);
    EXPECT_EQ(VSK_IssueMboxWithRetryEx(0, m.mb(), ext, 5, 513, 0, 0, 0), 3u);
    EXPECT_EQ(VSK_IssueMboxWithRetryEx(0, m.mb(), ext, 5, 0, 513, 0, 0), 3u);
    MboxImage cfg(256, MBX_UPDATE_CFG);
    cfg.put32(4, 2 | (1u << 5));
    cfg.put32(16, 2049);
    EXPECT_EQ(VSK_IssueMboxWithRetryEx(0, cfg.mb(), ext, 5, 0, 0, 0, 0), 1u);
    EXPECT_EQ(cfg.status(), 252);
    MboxImage big(256, MBX_READ_REV);
    EXPECT_EQ(VSK_IssueMboxWithRetry(0, big.mb(), 65, 128, 0, 0), 1u);
    EXPECT_EQ(big.status(), 252);
    EXPECT_TRUE(journal_lines("req=mbox").empty());
}

// The older entry points refuse a reply that lacks the block or the extension words asked for;
// the plain call, which reads no extension words, takes 300 bytes as a whole block.
TEST_F(Sli3Mailbox, ShortReplyIsAFailure) {
    struct Case {
        const char* rule;
        uint32_t ext_rc, plain_rc;
    } cases[] = {
        {"mbox READ_NV count=* empty", 2, 2},
        {"mbox READ_NV count=* short=200", 2, 2},
        {"mbox READ_NV count=* short=300", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        add_fault(c.rule);
        uint8_t ext[2048];
        std::memset(ext, 0xCC, sizeof ext);
        MboxImage m(256, MBX_READ_NV);
        EXPECT_EQ(VSK_IssueMboxWithRetryEx(0, m.mb(), ext, 5, 0, 16, 0, 0), c.ext_rc);
        EXPECT_EQ(m.status(), 252);
        EXPECT_EQ(ext[0], 0xCC);  // nothing taken from the short reply
        MboxImage r(256, MBX_READ_NV);
        EXPECT_EQ(VSK_IssueMboxWithRetry(0, r.mb(), 32, 128, 0, 0), c.plain_rc);
        EXPECT_EQ(r.status(), c.plain_rc == 0 ? 0 : 252);
        clear_faults();
    }
}

TEST_F(Sli3Mailbox, ExtensionDataComesBack) {
    uint8_t ext[2048];
    std::memset(ext, 0xCC, sizeof ext);
    MboxImage m(256, MBX_READ_NV);
    EXPECT_EQ(VSK_IssueMboxWithRetryEx(0, m.mb(), ext, 5, 0, 16, 1, 100), 0u);
    const std::vector<std::string> lines = journal_lines("cmd=READ_NV");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("outExt=16"), std::string::npos);
    EXPECT_EQ(ext[64], 0xCC);  // only the 16 words asked for were replaced
}

TEST_F(Sli3Mailbox, DriverInformationOfAnSli3FcPort) {
    VSKDRVINFO info{};
    info.drvInfoVer = 4;
    EXPECT_EQ(VSK_GetDrvInfo(0, &info), 0u);
    EXPECT_STREQ(info.drvName, "tfcd");
    EXPECT_STREQ(info.drvVer, "11.4.1.7");
    EXPECT_EQ(info.sliMode, 3u);
    EXPECT_EQ(info.d_id, 0x010400u);
    // An FC function (the protocol attribute is off at version 1.0), never the SLI-4 path.
    EXPECT_EQ(info.featureList & ~0x100ull, 0x471ull);
}

}  // namespace
