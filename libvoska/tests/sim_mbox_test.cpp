// The mailbox path to SLI-4 boards inside the demo server: admission, busy retries, transport
// failures, the multi-buffer SLI_CONFIG exchange and the mailbox lock between processes.
#include "libvoska_api.h"
#include "sim_journal.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace {

// Runs the SLI-4 tests against the simulated server, where set-up must find four boards. A test
// builds a mailbox image, sends it through an entry point, and then checks three things: the
// return code, the status written into the image, and the journal of requests that reached the
// simulated driver. Journal counts are totals for the test, so they hold only while set-up itself
// sends no mailbox.
class Sli4Mailbox : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(sim_state().empty());
        std::vector<VSK_BRDINFO> ba(8);
        ASSERT_EQ(VSK_InitDiagEnv(ba.data(), 8), 4u);
    }
    // Runs even after a failed ASSERT. A rule with count=* would otherwise keep the board busy for
    // whatever runs next.
    void TearDown() override { clear_faults(); }
};

TEST_F(Sli4Mailbox, ReadRevReturnsTheAdaptersRevisions) {
    MboxImage m(256, MBX_READ_REV);
    EXPECT_EQ(VSK_IssueMboxWithRetryV2(0, m.mb(), 64, 1, 100), 0u);
    EXPECT_EQ(m.status(), 0);
    // The command's own words start at byte 4, after the header word. The value packs the version
    // printed below: 0x0A, 0x02 and 0x0172 are 10, 2 and 370.
    EXPECT_EQ(m.get32(4 + 12), 0x0A020172u);  // fw_rev
    EXPECT_STREQ(reinterpret_cast<const char*>(&m.bytes[4 + 32]), "10.2.370.15");
    MboxImage other(256, MBX_READ_REV);
    EXPECT_EQ(VSK_IssueMboxWithRetryV2(2, other.mb(), 64, 1, 100), 0u);
    EXPECT_EQ(other.get32(4 + 12), 0x0A000323u);
    EXPECT_EQ(journal_lines("cmd=READ_REV").size(), 2u);
}

// The 100 ms asked for is rounded up to a whole second. Attempts one and two meet the busy rule
// and each is followed by a pause; the third succeeds, which gives three journal lines and
// 2,000,000 us.
TEST_F(Sli4Mailbox, BusyIsRetriedWithOneSecondPauses) {
    add_fault("mbox READ_REV count=2 busy");
    MboxImage m(256, MBX_READ_REV);
    EXPECT_EQ(VSK_IssueMboxWithRetryV2(0, m.mb(), 64, 2, 100), 0u);
    EXPECT_EQ(m.status(), 0);
    EXPECT_EQ(journal_lines("cmd=READ_REV").size(), 3u);
    EXPECT_EQ(slept_us(), 2000000u);
}

// One retry means two attempts, and the last busy attempt is also followed by a pause. 1500 ms
// rounds up to 2 s, so 2 x 2 s = 4,000,000 us.
TEST_F(Sli4Mailbox, StayingBusyEndsWithStatus253AfterTheLastPause) {
    add_fault("mbox READ_REV count=* busy");
    MboxImage m(256, MBX_READ_REV);
    EXPECT_EQ(VSK_IssueMboxWithRetryV2(0, m.mb(), 64, 1, 1500), 2u);
    EXPECT_EQ(m.status(), 253);
    EXPECT_EQ(journal_lines("cmd=READ_REV").size(), 2u);
    EXPECT_EQ(slept_us(), 4000000u);  // two pauses of two seconds
}

// Both entry points write status 252 for a code they refuse, but their return values differ: 2
// from the V2 call and 1 from the generic one.
TEST_F(Sli4Mailbox, RefusedCodeNeverReachesTheAdapter) {
    MboxImage m(256, MBX_WRITE_WWN);
    EXPECT_EQ(VSK_IssueMboxWithRetryV2(0, m.mb(), 64, 1, 100), 2u);
    EXPECT_EQ(m.status(), 252);
    MboxImage g(256, MBX_WRITE_WWN);
    EXPECT_EQ(IssueMboxGeneric(0, g.mb(), 64, 256), 1u);
    EXPECT_EQ(g.status(), 252);
    EXPECT_TRUE(journal_lines("req=mbox").empty());
}

// A reply without the block, or without the data the call reads, is no answer: the caller gets
// status 252, never its own request or zeros taken for the adapter's.
TEST_F(Sli4Mailbox, TransportWithoutDataIsAFailure) {
    struct Case {
        const char* rule;
        uint8_t command;
        uint32_t receive;  // DUMP_MEMORY's receive size
    } cases[] = {
        {"mbox READ_REV empty", MBX_READ_REV, 0},
        {"mbox READ_REV short=100", MBX_READ_REV, 0},      // part of the block
        {"mbox DUMP_MEMORY short=300", MBX_DUMP_MEMORY, 1024},  // the block and 44 of 1024 data bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        add_fault(c.rule);
        MboxImage m(2304, c.command);
        m.put32(4, 2);  // DUMP_MEMORY: type 2, a region
        m.put32(8, 14);
        m.put32(12, c.receive);
        // With a retry count of 0 the faulty reply is the only one, so no later good answer can
        // hide it.
        EXPECT_EQ(VSK_IssueMboxWithRetryV2(0, m.mb(), 512, 0, 100), 2u);
        EXPECT_EQ(m.status(), 252);
        // Two cases name READ_REV; without this the "empty" rule would still be there when the
        // "short=100" case runs.
        clear_faults();
    }
    add_fault("mbox READ_REV result=-5");
    MboxImage r(256, MBX_READ_REV);
    EXPECT_EQ(IssueMboxGeneric(0, r.mb(), 64, 256), 1u);
    EXPECT_EQ(r.status(), 252);
}

TEST_F(Sli4Mailbox, EntryPointsCheckTheSliMode) {
    MboxImage m(256, MBX_READ_REV);
    // A marker inside the block, to show that a refused call writes nothing back.
    m.bytes[100] = 0x77;
    EXPECT_EQ(VSK_IssueMboxWithRetry(0, m.mb(), 32, 128, 0, 0), 3u);
    uint8_t ext[64] = {};
    EXPECT_EQ(VSK_IssueMboxWithRetryEx(0, m.mb(), ext, 0, 0, 0, 0, 0), 3u);
    EXPECT_EQ(IssueMbox(0, m.mb(), 32, 128), 3u);
    EXPECT_EQ(m.bytes[100], 0x77);  // untouched
    // A call refused for the wrong SLI mode leaves the status at 0, so only the return code tells
    // the caller that nothing was sent.
    EXPECT_EQ(m.status(), 0);
    EXPECT_EQ(VSK_IssueMboxWithRetryV2(9, m.mb(), 64, 0, 0), 3u);
    EXPECT_EQ(VSK_IssueMboxWithRetryV2(0, nullptr, 64, 0, 0), 1u);
    EXPECT_TRUE(journal_lines("req=mbox").empty());
}

TEST_F(Sli4Mailbox, DumpReceiveSizeIsBoundedBeforeSending) {
    struct Case {
        uint32_t rcv;
        bool sent;
    } cases[] = {{0, false}, {2049, false}, {3841, false}, {2048, true}, {1024, true}};
    // The journal keeps growing through the loop, so each case is compared with the running total:
    // 0 after the three refused sizes, then 1 and 2.
    size_t sent = 0;
    for (const Case& c : cases) {
        MboxImage m(256, MBX_DUMP_MEMORY);
        m.put32(4, 2);                    // type 2: a region
        m.put32(8, 14);                   // region id
        m.put32(12, c.rcv);               // receive size
        VSK_IssueMboxWithRetryV2(0, m.mb(), 64, 0, 0);
        if (c.sent)
            ++sent;
        else
            EXPECT_EQ(m.status(), 252) << c.rcv;
        EXPECT_EQ(journal_lines("cmd=DUMP_MEMORY").size(), sent) << c.rcv;
    }
}

TEST_F(Sli4Mailbox, UpdateCfgWithObitTakesAtMost2048Bytes) {
    // The refused length goes first, because its check needs a journal that holds no UPDATE_CFG
    // line yet.
    for (uint32_t len : {2049u, 2048u}) {
        MboxImage m(2304, MBX_UPDATE_CFG);
        m.put32(4, 2 | (1u << 5));  // request type 2, Obit
        m.put32(8, 23);             // region 23
        m.put32(16, len);           // byte_len
        std::memset(&m.bytes[256], 0x5A, 2048);
        const uint32_t rc = VSK_IssueMboxWithRetryV2(0, m.mb(), 512, 0, 0);
        if (len == 2049) {
            EXPECT_EQ(m.status(), 252);
            EXPECT_TRUE(journal_lines("cmd=UPDATE_CFG").empty());
        } else {
            EXPECT_EQ(rc, 0u);
            EXPECT_EQ(journal_lines("cmd=UPDATE_CFG").size(), 1u);
        }
    }
}

// An embedded object write (subsystem 1, opcode 0xAC) with host buffers of the given lengths.
MboxImage object_write(const std::vector<uint32_t>& lens) {
    size_t total = 256;
    for (uint32_t l : lens)
        total += l;
    // Rounded up to whole words, since the entry points take the size in words: 257 bytes would
    // become 260.
    MboxImage m((total + 3) / 4 * 4, MBX_SLI_CONFIG);
    m.put32(4, 1);       // emb
    m.bytes[24] = 0xAC;  // opcode
    m.bytes[25] = 1;     // subsystem
    m.put32(152, static_cast<uint32_t>(lens.size()));
    // Descriptors are 12 bytes apart and the block has room for eight, so the third length lands
    // at byte 180. The count at byte 152 is written separately and is not capped here.
    for (size_t i = 0; i < lens.size() && i < 8; ++i)
        m.put32(156 + 12 * i, lens[i]);
    for (size_t i = 256; i < m.bytes.size(); ++i)
        m.bytes[i] = static_cast<uint8_t>(i * 7);
    return m;
}

// One command with three buffers becomes three journal lines, numbered from seq=1 under a tag.
TEST_F(Sli4Mailbox, ObjectWriteTravelsAsOneTaggedExchange) {
    MboxImage m = object_write({3000, 2000, 500});
    EXPECT_EQ(VSK_IssueMboxWithRetryV2(0, m.mb(), m.words(), 1, 100), 0u);
    EXPECT_EQ(m.status(), 0);
    const std::vector<std::string> lines = journal_lines("tag=");
    ASSERT_EQ(lines.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NE(lines[i].find("seq=" + std::to_string(i + 1)), std::string::npos) << lines[i];
    EXPECT_NE(lines[2].find("dir=write"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("bufs=3"), std::string::npos) << lines[2];
}

TEST_F(Sli4Mailbox, MultiBufferCountsAndLengthsAreBounded) {
    MboxImage too_long = object_write({4000});
    EXPECT_EQ(VSK_IssueMboxWithRetryV2(0, too_long.mb(), too_long.words(), 0, 0), 5u);
    EXPECT_EQ(too_long.status(), 252);

    MboxImage too_many = object_write({16, 16, 16, 16, 16, 16, 16, 16});
    too_many.put32(152, 9);  // more descriptors than the block holds
    EXPECT_EQ(VSK_IssueMboxWithRetryV2(0, too_many.mb(), too_many.words(), 0, 0), 5u);
    EXPECT_EQ(too_many.status(), 252);

    // The call is told 164 words, or 656 bytes, while the block and its buffer need 256 + 1000.
    MboxImage short_image = object_write({1000});
    EXPECT_EQ(VSK_IssueMboxWithRetryV2(0, short_image.mb(), 64 + 100, 0, 0), 5u);  // buffers do not fit

    MboxImage no_buffers = object_write({});
    EXPECT_EQ(VSK_IssueMboxWithRetryV2(0, no_buffers.mb(), 64, 0, 0), 1u);

    MboxImage tiny(256, MBX_SLI_CONFIG);
    tiny.put32(4, 1);
    EXPECT_EQ(VSK_IssueMboxWithRetryV2(0, tiny.mb(), 16, 0, 0), 1u);  // the block itself is cut
    EXPECT_EQ(tiny.status(), 252);

    // Non-embedded: subsystem 12 only with opcodes 8 and 9; nothing to send with sge_count 0.
    MboxImage nonemb(512, MBX_SLI_CONFIG);
    // In the non-embedded form the opcode and subsystem sit at the start of the first buffer, byte
    // 256, not at bytes 24 and 25. Word 4 stays zero, which means emb clear and no buffers.
    nonemb.bytes[256] = 7;
    nonemb.bytes[257] = 12;
    EXPECT_EQ(VSK_IssueMboxWithRetryV2(0, nonemb.mb(), nonemb.words(), 0, 0), 1u);
    nonemb.bytes[256] = 0x79;
    nonemb.bytes[257] = 1;
    EXPECT_EQ(VSK_IssueMboxWithRetryV2(0, nonemb.mb(), nonemb.words(), 0, 0), 0u);
    EXPECT_TRUE(journal_lines("req=mbox").empty());
}

TEST_F(Sli4Mailbox, NonEmbeddedReadCarriesItsBuffersBack) {
    MboxImage m(256 + 512, MBX_SLI_CONFIG);
    // Bit 0 is emb and the buffer count starts at bit 3, so one buffer gives the value 8.
    m.put32(4, 1u << 3);  // emb clear, one buffer
    m.put32(24 + 8, 512); // its length
    m.bytes[256] = 0x79;  // COMMON_GET_CNTL_ADDL_ATTRIBUTES
    m.bytes[257] = 1;
    EXPECT_EQ(VSK_IssueMboxWithRetryV2(0, m.mb(), m.words(), 0, 0), 0u);
    const std::vector<std::string> lines = journal_lines("tag=");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("dir=read"), std::string::npos);
}

// Two processes send multi-buffer exchanges to one host at once: no request of one process may
// come between the buffers of an exchange of the other.
TEST_F(Sli4Mailbox, TwoProcessesNeverInterleave) {
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool ok = true;
            for (int i = 0; i < 6; ++i) {
                MboxImage m = object_write({1500, 1500, 1500});
                // The call stands before "&& ok" so that it is made even after an earlier failure.
                ok = VSK_IssueMboxWithRetryV2(0, m.mb(), m.words(), 1, 100) == 0 && ok;
                MboxImage r(256, MBX_READ_REV);
                ok = VSK_IssueMboxWithRetryV2(0, r.mb(), 64, 1, 100) == 0 && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> lines;
    // The space after fc_host0 keeps out hosts whose names merely begin the same way.
    for (const std::string& line : journal_lines("node=fc_host0 "))
        if (line.find("req=mbox") != std::string::npos)
            lines.push_back(line);
    // Two processes, six rounds, and four requests a round: three buffers and one READ_REV, 48
    // lines in all. A busy retry would add lines and break this count.
    ASSERT_EQ(lines.size(), 2u * 6u * 4u);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Only the first line of an exchange is a starting point. The next two lines must carry
        // the same leading process id with seq=2 and seq=3, so the lock has to span the whole
        // exchange and not just one request.
        if (lines[i].find("seq=1") == std::string::npos)
            continue;
        const std::string pid = lines[i].substr(0, lines[i].find(' '));
        ASSERT_LT(i + 2, lines.size());
        for (size_t k = 1; k <= 2; ++k) {
            EXPECT_EQ(lines[i + k].substr(0, lines[i + k].find(' ')), pid) << lines[i + k];
            EXPECT_NE(lines[i + k].find("seq=" + std::to_string(k + 1)), std::string::npos) << lines[i + k];
        }
    }
}

}  // namespace
