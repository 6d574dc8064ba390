// Adapter objects written with WRITE_OBJECT pieces through the multi-buffer SLI_CONFIG path and read
// back with READ_OBJECT, inside a server of two SLI-4 adapters (objects.srv). The requests are laid
// out here byte by byte, apart from any builder of the utility, so that a layout mistake on either
// side of the mailbox shows.
#include "libvoska_api.h"
#include "sim_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Embedded SLI_CONFIG block: sub-command header from 24, body from 40, host buffers after the block.
constexpr size_t kBlock = 256;
constexpr size_t kOpcode = 24, kSubsystem = 25, kRequestLength = 32;
constexpr size_t kRspStatus = 28, kRspAdditional = 29;
constexpr size_t kWord40 = 40, kWord44 = 44, kName = 48, kHbdCount = 152, kHbd0 = 156;
constexpr uint8_t kReadObject = 0xAB, kWriteObject = 0xAC;
constexpr uint32_t kPiece = 1024;  // one host buffer per command, as the utility sends them
constexpr uint32_t kEof = 1u << 31, kNoCommit = 1u << 30;
constexpr uint32_t kRetries = 1, kRetryWaitMs = 300000;

// An object command of the common subsystem; `hbd` bytes of host buffer after the block, none for 0.
MboxImage object_command(uint8_t opcode, const std::string& name, uint32_t word40, uint32_t word44, uint32_t hbd) {
    MboxImage m(kBlock + hbd, MBX_SLI_CONFIG);
    m.bytes[4] = 1;  // embedded
    m.put32(8, 232); // payload: block offsets 24 to 255
    m.bytes[kOpcode] = opcode;
    m.bytes[kSubsystem] = 1;
    m.put32(kRequestLength, 116 + (hbd != 0 ? 12 : 0));
    m.put32(kWord40, word40);
    m.put32(kWord44, word44);
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 103), m.bytes.begin() + kName);
    if (hbd != 0) {
        m.put32(kHbdCount, 1);
        m.put32(kHbd0, hbd);  // length in bits 0-23; both address words stay 0 for the library
    }
    return m;
}

struct Answer {
    uint32_t rc = 0;                  // VSK_IssueMboxWithRetryV2
    uint16_t mbx = 0;                 // mbxStatus
    uint8_t status = 0, additional = 0;
    uint32_t word40 = 0, word44 = 0;  // actual length; end of file or change status
    std::vector<uint8_t> data;        // the host buffer as it came back
    bool ok() const { return rc == 0 && mbx == 0 && status == 0; }
};

Answer issue(uint32_t board, MboxImage& m) {
    Answer a;
    a.rc = VSK_IssueMboxWithRetryV2(board, m.mb(), m.words(), kRetries, kRetryWaitMs);
    a.mbx = m.status();
    a.status = m.bytes[kRspStatus];
    a.additional = m.bytes[kRspAdditional];
    a.word40 = m.get32(kWord40);
    a.word44 = m.get32(kWord44);
    a.data.assign(m.bytes.begin() + kBlock, m.bytes.end());
    return a;
}

Answer object_size(uint32_t board, const std::string& name) {
    MboxImage m = object_command(kReadObject, name, 0, 0, 0);
    return issue(board, m);
}

Answer read_piece(uint32_t board, const std::string& name, uint32_t offset, uint32_t want) {
    MboxImage m = object_command(kReadObject, name, want, offset, kPiece);
    return issue(board, m);
}

Answer write_piece(uint32_t board, const std::string& name, const uint8_t* data, uint32_t len, uint32_t offset,
                   uint32_t flags, uint32_t hbd = kPiece) {
    MboxImage m = object_command(kWriteObject, name, len | flags, offset, hbd);
    std::copy_n(data, std::min(len, hbd), m.bytes.begin() + kBlock);
    return issue(board, m);
}

// Writes an object in 1024-byte pieces, end of file on the last; the pieces before it carry
// no-commit when asked. Stops at the first failed answer, as the utility does.
std::vector<Answer> write_object(uint32_t board, const std::string& name, const std::vector<uint8_t>& bytes,
                                 bool no_commit_before_eof = false) {
    std::vector<Answer> answers;
    for (uint32_t off = 0; off < bytes.size(); off += kPiece) {
        const uint32_t len = std::min<uint32_t>(kPiece, static_cast<uint32_t>(bytes.size()) - off);
        const bool last = off + len == bytes.size();
        const uint32_t flags = last ? kEof : (no_commit_before_eof ? kNoCommit : 0);
        answers.push_back(write_piece(board, name, bytes.data() + off, len, off, flags));
        if (!answers.back().ok())
            break;
    }
    return answers;
}

// Reads a whole object the utility's way: the size, then pieces until end of file.
std::optional<std::vector<uint8_t>> read_object(uint32_t board, const std::string& name) {
    const Answer size = object_size(board, name);
    if (!size.ok())
        return std::nullopt;
    std::vector<uint8_t> out;
    bool eof = false;
    while (out.size() < size.word40 && !eof) {
        const uint32_t want = std::min<uint32_t>(kPiece, size.word40 - static_cast<uint32_t>(out.size()));
        const Answer a = read_piece(board, name, static_cast<uint32_t>(out.size()), want);
        if (!a.ok() || a.word40 > want)
            return std::nullopt;
        out.insert(out.end(), a.data.begin(), a.data.begin() + a.word40);
        eof = (a.word44 & kEof) != 0;
    }
    return out;
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
    return v;
}

bool has(const std::string& line, const std::string& text) { return line.find(text) != std::string::npos; }

class ObjectStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(sim_state().empty());
        std::vector<VSK_BRDINFO> ba(8);
        ASSERT_EQ(VSK_InitDiagEnv(ba.data(), 8), 3u);
    }
    void TearDown() override {
        clear_faults();
        VSK_FreeDiagEnv();
    }
};

TEST_F(ObjectStore, PiecesReadBackIdentical) {
    struct Form {
        const char* name;
        bool no_commit_before_eof;
        uint8_t seed;
    } forms[] = {{"/fw/plain.bin", false, 0x11}, {"/fw/staged.bin", true, 0x5C}};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        const std::string name = f.name;
        const std::vector<uint8_t> bytes = pattern(4 * kPiece + 516, f.seed);
        const std::vector<Answer> written = write_object(0, name, bytes, f.no_commit_before_eof);
        ASSERT_EQ(written.size(), 5u);
        for (size_t i = 0; i < written.size(); ++i) {
            EXPECT_TRUE(written[i].ok()) << i << " rc " << written[i].rc << " status " << int(written[i].status);
            EXPECT_EQ(written[i].word40, i < 4 ? kPiece : 516u) << i;  // actual write length
            EXPECT_EQ(written[i].word44 & 0xFF, 0u) << i;              // change status: nothing to activate
        }

        // Each piece went out as its own tagged exchange of one host buffer, decoded at the offsets above.
        std::vector<std::string> lines;
        for (const std::string& l : journal_lines("object=" + name + " "))
            if (has(l, "opcode=0xac"))
                lines.push_back(l);
        ASSERT_EQ(lines.size(), 5u);
        for (size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            EXPECT_TRUE(has(lines[i], " seq=1 ") && has(lines[i], " emb=1 subsystem=1 "));
            EXPECT_TRUE(has(lines[i], " bufs=1 dir=write "));
            char offset[40];
            snprintf(offset, sizeof offset, " offset=0x%zx length=%u", i * kPiece, i < 4 ? kPiece : 516u);
            EXPECT_TRUE(has(lines[i], offset));
            EXPECT_EQ(has(lines[i], " eof=1"), i == 4);
            EXPECT_EQ(has(lines[i], " nocommit=1"), f.no_commit_before_eof && i < 4);
        }

        const Answer size = object_size(0, name);
        EXPECT_TRUE(size.ok());
        EXPECT_EQ(size.word40, bytes.size());

        // Pieces as the utility asks for them: end of file only on the last.
        std::vector<uint8_t> back;
        for (uint32_t off = 0; off < bytes.size(); off += kPiece) {
            const uint32_t want = std::min<uint32_t>(kPiece, static_cast<uint32_t>(bytes.size()) - off);
            const Answer a = read_piece(0, name, off, want);
            ASSERT_TRUE(a.ok()) << off;
            ASSERT_EQ(a.word40, want) << off;
            EXPECT_EQ((a.word44 & kEof) != 0, off + want == bytes.size()) << off;
            back.insert(back.end(), a.data.begin(), a.data.begin() + a.word40);
        }
        EXPECT_TRUE(back == bytes);
        EXPECT_EQ(journal_lines("object=" + name + " ").size(), 5u + 1u + 5u);

        // Asking for a whole piece at the tail gives what is left, with end of file.
        const Answer tail = read_piece(0, name, 4 * kPiece, kPiece);
        EXPECT_TRUE(tail.ok());
        EXPECT_EQ(tail.word40, 516u);
        EXPECT_NE(tail.word44 & kEof, 0u);

        // The objects belong to the adapter: its other port sees them, the other adapter does not.
        EXPECT_EQ(read_object(1, name), bytes);
        const Answer elsewhere = object_size(2, name);
        EXPECT_EQ(elsewhere.rc, 0u);
        EXPECT_EQ(elsewhere.status, 1);
        EXPECT_EQ(elsewhere.additional, 0xA0);
    }
}

TEST_F(ObjectStore, RewriteReplacesTheWholeObject) {
    const std::string name = "/cfg/table";
    const std::vector<uint8_t> first = pattern(3 * kPiece + 100, 0x21);
    for (const Answer& a : write_object(0, name, first))
        ASSERT_TRUE(a.ok());
    const std::vector<uint8_t> second = pattern(kPiece + 4, 0x77);  // a full piece and a 4-byte one
    const std::vector<Answer> written = write_object(0, name, second);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_TRUE(written[0].ok() && written[1].ok());
    EXPECT_EQ(written[1].word40, 4u);
    EXPECT_EQ(object_size(0, name).word40, second.size());
    EXPECT_EQ(read_object(0, name), second);
}

// A write the adapter refuses or never answers is a failure, the writer stops there, and the
// object keeps its committed contents.
TEST_F(ObjectStore, RefusedPieceIsReportedAndCommitsNothing) {
    struct Case {
        const char* rule;  // applied from the second piece of the new contents on
        uint32_t rc;
        uint16_t mbx;
        bool completes;
    } cases[] = {
        {"mbox SLI_CONFIG skip=1 status=16", 2, 16, false},
        {"mbox SLI_CONFIG skip=1 count=* busy", 2, 253, false},
        {"mbox SLI_CONFIG skip=1 result=-5", 2, 252, false},  // the transport failed
        {"mbox SLI_CONFIG skip=1 empty", 2, 252, false},      // no reply: the buffer holds the request
        {"mbox SLI_CONFIG skip=1 short=200", 2, 252, false},  // less than the reply block
        {"mbox SLI_CONFIG skip=1 busy", 0, 0, true},  // one busy answer: sent again after the pause
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const std::string name = "/refused/" + std::to_string(n++);
        const std::vector<uint8_t> old = pattern(512, 0x30);
        for (const Answer& a : write_object(0, name, old))
            ASSERT_TRUE(a.ok());
        add_fault(c.rule);
        const std::vector<uint8_t> fresh = pattern(3 * kPiece, 0x90);
        const std::vector<Answer> written = write_object(0, name, fresh);
        clear_faults();
        if (c.completes) {
            ASSERT_EQ(written.size(), 3u);
            EXPECT_TRUE(written.back().ok());
            EXPECT_EQ(read_object(0, name), fresh);
        } else {
            ASSERT_EQ(written.size(), 2u);  // nothing is sent after the refused piece
            EXPECT_FALSE(written[1].ok());
            EXPECT_EQ(written[1].rc, c.rc);
            EXPECT_EQ(written[1].mbx, c.mbx);
            EXPECT_EQ(read_object(0, name), old);
        }
        const std::vector<std::string> faulted = journal_lines(std::string("fault=\"") + c.rule + "\"");
        EXPECT_FALSE(faulted.empty());
        for (const std::string& l : faulted)
            EXPECT_TRUE(has(l, "opcode=0xac")) << l;
    }
}

// A read piece that comes back short is a failure, not the buffer as it was sent.
TEST_F(ObjectStore, ShortReadPieceIsAFailure) {
    const std::vector<uint8_t> bytes = pattern(kPiece, 0x21);
    for (const Answer& a : write_object(0, "/short", bytes))
        ASSERT_TRUE(a.ok());
    for (const char* rule : {"mbox SLI_CONFIG empty", "mbox SLI_CONFIG short=600"}) {
        SCOPED_TRACE(rule);
        add_fault(rule);
        const Answer a = read_piece(0, "/short", 0, kPiece);
        EXPECT_EQ(a.rc, 2u);
        EXPECT_EQ(a.mbx, 252);
        clear_faults();
    }
    EXPECT_EQ(read_object(0, "/short"), bytes);
}

// Requests the store itself turns down come back with the response status set and the mailbox
// status clear: a caller that checks only the library's result would take them for success.
TEST_F(ObjectStore, StoreRefusalsAreInTheResponseStatus) {
    const Answer missing = object_size(0, "/no/such");
    EXPECT_EQ(missing.rc, 0u);
    EXPECT_EQ(missing.mbx, 0);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.additional, 0xA0);
    const Answer missing_piece = read_piece(0, "/no/such", 0, kPiece);
    EXPECT_EQ(missing_piece.status, 1);
    EXPECT_EQ(missing_piece.additional, 0xA0);

    const std::string name = "/gap";
    const std::vector<uint8_t> bytes = pattern(3 * kPiece, 0x44);
    ASSERT_TRUE(write_piece(0, name, bytes.data(), kPiece, 0, 0).ok());
    struct Case {
        const char* what;
        uint32_t len, offset, hbd;
    } cases[] = {
        {"a piece past the end written so far", kPiece, 2 * kPiece, kPiece},
        {"a piece longer than its host buffer", 2 * kPiece, kPiece, kPiece},
    };
    for (const Case& c : cases) {
        const Answer a = write_piece(0, name, bytes.data() + c.offset, c.len, c.offset, kEof, c.hbd);
        EXPECT_EQ(a.rc, 0u) << c.what;
        EXPECT_EQ(a.mbx, 0) << c.what;
        EXPECT_NE(a.status, 0) << c.what;
    }
    // Neither ended the object.
    EXPECT_EQ(object_size(0, name).status, 1);
}

}  // namespace
