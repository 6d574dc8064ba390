// Bsg frames and mailbox buffers, checked byte by byte against the driver's offsets, without I/O.
#include "vsk_bsg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// The sg header stores its buffer addresses as 64-bit integers, so pointers are widened the same
// way here before being compared with header fields.
uint64_t addr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Copies the object representation, padding included, so T must be trivially copyable. The result
// owns its bytes and stays valid after the record is gone, which built() depends on.
template <typename T> std::vector<uint8_t> bytes_of(const T& rec) {
    std::vector<uint8_t> b(sizeof rec);
    std::memcpy(b.data(), &rec, sizeof rec);
    return b;
}

// Reads in host byte order and has no bounds check: the caller keeps off + 4 within b. Copying
// instead of casting the pointer makes any offset usable, aligned or not.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t off) {
    uint32_t v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}

// The vendor id sits at request offset 4, which is not a multiple of 8, so this read has to be a
// copy and not a 64-bit load through a cast pointer.
uint64_t u64_at(const std::vector<uint8_t>& b, size_t off) {
    uint64_t v;
    std::memcpy(&v, b.data() + off, 8);
    return v;
}

// Overwrites four bytes in place and never grows the vector, so the image must already reach off +
// 4.
void put_u32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    std::memcpy(b.data() + off, &v, 4);
}

// Fills the frame with a value no builder would leave by chance, so a field that was not set, or a
// refusal that wrote something, shows up. The cast to void* tells the compiler that overwriting a
// class object as raw memory is intended.
void poison(vsk_bsg_frame& f) {
    std::memset(static_cast<void*>(&f), 0xA5, sizeof f);
}

// True while every byte, padding included, still holds the pattern from poison(). A refused build
// must therefore write nothing at all, not even a header it would later abandon.
bool poisoned(const vsk_bsg_frame& f) {
    auto b = reinterpret_cast<const uint8_t*>(&f);
    return std::all_of(b, b + sizeof f, [](uint8_t c) { return c == 0xA5; });
}

// Every byte of the bsg header other than the listed fields must be zero.
void expect_rest_of_header_zero(const sg_io_v4& h) {
    // Works on a copy, so the caller's header keeps its values. The fields cleared here are those
    // the layout loop compares by value; a builder that starts to set another header field fails
    // here until the field is cleared below and checked there. The protocol field stays among the
    // bytes that must be zero, and zero is BSG_PROTOCOL_SCSI.
    sg_io_v4 c = h;
    c.guard = 0;
    c.subprotocol = 0;
    c.request_len = 0;
    c.request = 0;
    c.max_response_len = 0;
    c.response = 0;
    c.dout_xfer_len = 0;
    c.dout_xferp = 0;
    c.din_xfer_len = 0;
    c.din_xferp = 0;
    c.timeout = 0;
    auto b = bytes_of(c);
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; }));
}

TEST(BsgNode, HostPath) {
    EXPECT_EQ(vsk_bsg_host_node(3), "/dev/bsg/fc_host3");
    EXPECT_EQ(vsk_bsg_host_node(0), "/dev/bsg/fc_host0");
    // The largest 32-bit host number must print as unsigned; a signed conversion would give
    // "fc_host-1".
    EXPECT_EQ(vsk_bsg_host_node(4294967295u), "/dev/bsg/fc_host4294967295");
}

// What a builder left: the header, the request's bytes, the reply's bytes, and whether the header
// addresses the frame's own request and reply records.
struct Built {
    // The request and response addresses in this copy point into a frame that no longer exists
    // once the builder's lambda returns. They may not be followed, which is why the bytes are
    // copied out and the address check is stored as a flag.
    sg_io_v4 hdr;
    std::vector<uint8_t> req, reply;
    bool own_records;
};

// The reply is a separate parameter because the bridge-chip command answers into a record outside
// the frame. It must be called while frame and reply still live, since it compares their addresses
// with the header.
template <typename Frame, typename Reply>
Built built(const Frame& f, const Reply& reply) {
    return {f.hdr, bytes_of(f.req), bytes_of(reply),
            f.hdr.request == addr(&f.req) && f.hdr.response == addr(&reply)};
}

// A request word: width 1, 4 or 8 bytes at a byte offset.
struct Word {
    // Widths 8 and 4 are read in host order and any other width as a single byte; the result is
    // widened to 64 bits before it is compared with value.
    size_t off;
    int width;
    uint64_t value;
};

// Written as a number and not as FC_BSG_HST_VENDOR, so the first row of the table also checks the
// constant that is passed to the builder.
constexpr uint64_t kVendorMsg = 0x800000FFu;
constexpr uint64_t kVendorId = 0x01000000000010DFull;

// Every frame the builders make, against the driver's layout: the header's lengths, timeout and
// transfers (every other header byte zero), the request's words (zero from zero_from on), and a
// zeroed reply, though the frame was full of garbage before.
TEST(BsgFrames, LayoutAtTheDriverOffsets) {
    // These buffers are declared before the table and must not be resized or moved until the loop
    // is done: the headers hold their data() addresses, and the rows point back to the vectors for
    // comparison.
    std::vector<uint8_t> xmit(4096, 1), rcv(4096), cmd(112, 7), rsp(4), ct_data(65536), out(4096), in(4096);
    std::vector<uint8_t> els = {0x78, 0, 0, 0, 0xDF, 0, 0, 0}, ct(20, 0xCC), pass_in(64), answer(20, 0x42);
    // Gives each row a fresh poisoned frame, lets fill build into it, and returns copies, so no
    // row can profit from bytes a previous builder left.
    auto frame = [](auto fill) {
        vsk_bsg_frame f;
        poison(f);
        fill(f);
        return built(f, f.reply);
    };
    auto diag_mode = [&](uint32_t command, uint32_t type, uint32_t timeout) {
        return frame([=](vsk_bsg_frame& f) { vsk_bsg_build_diag_mode(f, command, type, timeout); });
    };
    // The inner lambda returns void because ASSERT_EQ leaves its function with a plain return. The
    // payload is taken by reference, since a copy would put a different address in the header than
    // the row expects. For ELS the first payload byte, 0x78, must also appear at request offset 4;
    // for CT everything after the code stays zero.
    auto rport = [&](uint32_t code, std::vector<uint8_t>& payload) {
        return frame([&, code](vsk_bsg_frame& f) {
            ASSERT_EQ(vsk_bsg_build_rport(f, code, payload, pass_in, VSK_BSG_TIMEOUT_MS), vsk_frame_rc::ok);
        });
    };
    // zero_from is where the last meaningful request byte ends, which can be before request_len:
    // the management version sends 24 bytes, but its words end at 16, so bytes 16 to 23 must go
    // out as zeros. Words left out of a row, such as the vendor id in some of them, are simply not
    // compared.
    struct Layout {
        const char* name;
        Built b;
        uint32_t request_len, max_response_len, timeout;
        const std::vector<uint8_t>* dout;  // null: no transfer out
        const std::vector<uint8_t>* din;   // null: no transfer in
        std::vector<Word> words;
        size_t zero_from;
    };
    const Layout layouts[] = {
        {"vendor header", frame([](vsk_bsg_frame& f) { vsk_bsg_fill_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, 12, 60000); }),
         20, 16, 60000, nullptr, nullptr, {{0, 4, kVendorMsg}, {4, 8, kVendorId}, {12, 4, 12}}, 16},
        {"ELS pass-through header", frame([](vsk_bsg_frame& f) { vsk_bsg_fill_header(f.hdr, f.req, f.reply, FC_BSG_RPT_ELS, 0, 1000); }),
         20, 16, 1000, nullptr, nullptr, {{0, 4, FC_BSG_RPT_ELS}}, 4},
        {"CT pass-through header", frame([](vsk_bsg_frame& f) { vsk_bsg_fill_header(f.hdr, f.req, f.reply, FC_BSG_RPT_CT, 0, 1000); }),
         20, 16, 1000, nullptr, nullptr, {{0, 4, FC_BSG_RPT_CT}}, 4},
        {"management version", frame([](vsk_bsg_frame& f) { vsk_bsg_build_mgmt_rev(f, VSK_BSG_TIMEOUT_MS); }),
         24, 16, 60000, nullptr, nullptr, {{0, 4, kVendorMsg}, {4, 8, kVendorId}, {12, 4, 6}}, 16},
        {"internal loopback", diag_mode(4, 1, 15), 32, 16, 60000, nullptr, nullptr,
         {{0, 4, kVendorMsg}, {12, 4, 4}, {16, 4, 1}, {20, 4, 15}}, 24},
        {"external loopback", diag_mode(4, 2, 60), 32, 16, 60000, nullptr, nullptr,
         {{0, 4, kVendorMsg}, {12, 4, 4}, {16, 4, 2}, {20, 4, 60}}, 24},
        {"end of diagnostic mode", diag_mode(10, 0, 60000), 32, 16, 60000, nullptr, nullptr,
         {{0, 4, kVendorMsg}, {12, 4, 10}, {16, 4, 0}, {20, 4, 60000}}, 24},
        {"loopback frame", frame([&](vsk_bsg_frame& f) { vsk_bsg_build_diag_test(f, xmit, rcv); }), 24, 16, 60000,
         &xmit, &rcv, {{12, 4, 5}}, 16},
        {"bridge-chip command", [&] {
             // Both records are poisoned, and built() receives the separate reply, so own_records
             // holds only if the header's response address is that reply and not f.reply. The
             // longer response, 20 bytes, is the 16-byte FC reply plus the 4-byte exchange id.
             vsk_bsg_frame f;
             tfcd_bsg_quarn_reply reply;
             poison(f);
             std::memset(&reply, 0xA5, sizeof reply);
             vsk_bsg_build_quarn(f, reply, 9, 0x1234, cmd, rsp);
             return built(f, reply);
         }(),
         28, 20, 60000, &cmd, &rsp, {{12, 4, 9}, {16, 4, 0x1234}}, 20},
        {"set CT event", [] {
             // The mask 0x85 is 0x80 + 0x04 + 0x01, and offset 16 must hold just 0x04. The type
             // 0xFA and the id 4321 follow at 20 and 24. The builder takes no timeout and sets
             // 30000 itself.
             vsk_ct_event_frame f;
             std::memset(static_cast<void*>(&f), 0xA5, sizeof f);
             vsk_bsg_build_set_ct_event(f, 0x85, 0xFA, 4321);  // only the CT bit of the mask goes
             return built(f, f.reply);
         }(),
         36, 24, 30000, nullptr, nullptr,
         {{0, 4, kVendorMsg}, {4, 8, kVendorId}, {12, 4, 1}, {16, 4, 0x04}, {20, 4, 0xFA}, {24, 4, 4321}}, 28},
        {"get CT event", [&] {
             vsk_ct_event_frame f;
             std::memset(static_cast<void*>(&f), 0xA5, sizeof f);
             vsk_bsg_build_get_ct_event(f, 4321, ct_data);
             return built(f, f.reply);
         }(),
         32, 24, 60000, nullptr, &ct_data, {{0, 4, kVendorMsg}, {12, 4, 2}, {16, 4, 4321}}, 20},
        {"mailbox", frame([&](vsk_bsg_frame& f) {
             // The arguments 5, 512, 17, 0xCAFE and 3 are all different, so a swap of two request
             // words cannot go unnoticed: they must land in that order at offsets 16, 20, 24, 28
             // and 32.
             ASSERT_EQ(vsk_bsg_build_mbox(f, out, in, 5, 512, 17, 0xCAFE, 3, 330000), vsk_frame_rc::ok);
         }),
         44, 16, 330000, &out, &in,
         {{0, 4, kVendorMsg}, {4, 8, kVendorId}, {12, 4, 7}, {16, 4, 5}, {20, 4, 512}, {24, 4, 17},
          {28, 4, 0xCAFE}, {32, 4, 3}}, 36},
        {"SLI_CONFIG piece (one buffer both ways, 1-based sequence)", frame([&](vsk_bsg_frame& f) {
             // The piece index counts from 0 but the driver's sequence counts from 1, so index 2
             // must be sent as 3 at offset 32. The tag 41 goes to offset 28, and the same buffer
             // serves as both transfers, so the reply overwrites what was sent.
             ASSERT_EQ(vsk_bsg_build_sli_config(f, out, 41, 2), vsk_frame_rc::ok);
         }),
         44, 16, 330000, &out, &out,
         {{0, 4, kVendorMsg}, {12, 4, 7}, {16, 4, 5}, {20, 4, 0}, {24, 4, 0}, {28, 4, 41}, {32, 4, 3}}, 36},
        {"ELS to a remote port", rport(FC_BSG_RPT_ELS, els), 20, 16, 60000, &els, &pass_in,
         {{0, 4, FC_BSG_RPT_ELS}, {4, 1, 0x78}}, 5},
        {"CT to a remote port", rport(FC_BSG_RPT_CT, ct), 20, 16, 60000, &ct, &pass_in, {{0, 4, FC_BSG_RPT_CT}}, 4},
        {"management response", frame([&](vsk_bsg_frame& f) {
             // The answer travels out and nothing comes back in, so the din fields must stay zero.
             // The tag 0xCAFE0001 has its top bit set and must arrive at offset 16 unchanged.
             ASSERT_EQ(vsk_bsg_build_mgmt_response(f, answer, 0xCAFE0001, VSK_BSG_TIMEOUT_MS), vsk_frame_rc::ok);
         }),
         28, 16, 60000, &answer, nullptr, {{0, 4, kVendorMsg}, {4, 8, kVendorId}, {12, 4, 3}, {16, 4, 0xCAFE0001}}, 20},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        const sg_io_v4& h = l.b.hdr;
        // 'Q' marks an sg version 4 header, and subprotocol 2 is BSG_SUB_PROTOCOL_SCSI_TRANSPORT,
        // which hands the request to the transport class instead of treating it as a SCSI command.
        EXPECT_EQ(h.guard, 'Q');
        EXPECT_EQ(h.subprotocol, 2u);
        EXPECT_TRUE(l.b.own_records);
        EXPECT_EQ(h.request_len, l.request_len);
        EXPECT_EQ(h.max_response_len, l.max_response_len);
        EXPECT_EQ(h.timeout, l.timeout);
        // A direction without a buffer needs both a zero length and a zero address; checking one
        // of them would miss a stale pointer or a stale size.
        EXPECT_EQ(h.dout_xfer_len, l.dout != nullptr ? l.dout->size() : 0u);
        EXPECT_EQ(h.dout_xferp, l.dout != nullptr ? addr(l.dout->data()) : 0u);
        EXPECT_EQ(h.din_xfer_len, l.din != nullptr ? l.din->size() : 0u);
        EXPECT_EQ(h.din_xferp, l.din != nullptr ? addr(l.din->data()) : 0u);
        expect_rest_of_header_zero(h);
        // An assertion and not an expectation, because the word reads below are not
        // bounds-checked. The request record may be larger than request_len, since the length sent
        // depends on the command.
        ASSERT_GE(l.b.req.size(), l.request_len);
        for (const Word& w : l.words) {
            const uint64_t got = w.width == 8 ? u64_at(l.b.req, w.off) : w.width == 4 ? u32_at(l.b.req, w.off) : l.b.req[w.off];
            EXPECT_EQ(got, w.value) << "request offset " << w.off;
        }
        // Runs to the end of the whole request record, past request_len, so the part that is not
        // sent must be cleared as well.
        EXPECT_TRUE(std::all_of(l.b.req.begin() + static_cast<long>(l.zero_from), l.b.req.end(),
                                [](uint8_t x) { return x == 0; }));
        EXPECT_TRUE(std::all_of(l.b.reply.begin(), l.b.reply.end(), [](uint8_t x) { return x == 0; }));
    }
}

// What the driver answers lands in the reply fields the callers read.
TEST(BsgFrames, RepliesReadAtTheDriverOffsets) {
    // Management version: result, length, major, minor at reply offsets 0, 4, 8, 12.
    vsk_bsg_frame f;
    const uint32_t rev[] = {0, 8, 2, 1};
    std::memcpy(&f.reply, rev, sizeof rev);
    EXPECT_EQ(f.reply.result, 0u);
    EXPECT_EQ(f.reply.reply_data.mgmt_rev.major, 2u);
    EXPECT_EQ(f.reply.reply_data.mgmt_rev.minor, 1u);
    // The bridge chip's exchange id comes after the FC reply.
    tfcd_bsg_quarn_reply quarn;
    // Five words of four bytes: the first four fill the 16-byte FC reply and the fifth, at offset
    // 16, is the exchange id.
    const uint32_t xri[] = {0, 4, 0, 0, 0x4321};
    std::memcpy(&quarn, xri, sizeof xri);
    EXPECT_EQ(quarn.xri, 0x4321u);
    // A CT event: result, length, then the exchange tag and the type at 8 and 12.
    vsk_ct_event_frame c;
    // The six words match the 24-byte response the CT-event builders announce: the 16-byte FC
    // reply and 8 bytes after it.
    const uint32_t tag[] = {0, 5, 0x80000123u, 0xFA, 0, 0};
    std::memcpy(&c.reply, tag, sizeof tag);
    EXPECT_EQ(c.reply.reply.reply_payload_rcv_len, 5u);
    EXPECT_EQ(c.reply.reply.reply_data.ct_event.immed_data, 0x80000123u);
    EXPECT_EQ(c.reply.reply.reply_data.ct_event.type, 0xFAu);
    // Without data the get-CT-event request moves nothing in.
    vsk_bsg_build_get_ct_event(c, 1, {});
    // An empty span must give a zero address as well as a zero length. The frame was not cleared
    // beforehand, so the builder has to write both fields.
    EXPECT_EQ(c.hdr.din_xferp, 0u);
    EXPECT_EQ(c.hdr.din_xfer_len, 0u);
}

// Both buffers have exactly the 4096 bytes the mailbox builder demands as a minimum, so a case
// that shortens one of them is refused for that reason alone. Each test starts with a poisoned
// frame.
class MboxFrame : public ::testing::Test {
  protected:
    std::vector<uint8_t> out = std::vector<uint8_t>(4096);
    std::vector<uint8_t> in = std::vector<uint8_t>(4096);
    vsk_bsg_frame f;
    void SetUp() override { poison(f); }
};

TEST_F(MboxFrame, BadLengthsRefusedBeforeAnythingIsWritten) {
    std::vector<uint8_t> short_buf(4095);
    struct Case {
        const char* name;
        // Views into vectors of the fixture and the test, which therefore must outlive the table.
        // The empty braces in the "empty out" row give a span with no data.
        std::span<uint8_t> o, i;
        uint32_t in_w, out_w;
        vsk_frame_rc rc;
    };
    const Case cases[] = {
        {"short out", short_buf, in, 0, 0, vsk_frame_rc::short_out},
        {"short in", out, short_buf, 0, 0, vsk_frame_rc::short_in},
        {"empty out", {}, in, 0, 0, vsk_frame_rc::short_out},
        {"in ext 513", out, in, 513, 0, vsk_frame_rc::ext_too_long},
        {"out ext 513", out, in, 0, 513, vsk_frame_rc::ext_too_long},
        {"huge ext", out, in, 0xFFFFFFFF, 0, vsk_frame_rc::ext_too_long},
    };
    // The frame is poisoned again for each case, so a write is blamed on the case that made it.
    // The extension lengths are compared as unsigned: 0xFFFFFFFF read as signed would be -1 and
    // slip under the limit of 512.
    for (const Case& c : cases) {
        poison(f);
        EXPECT_EQ(vsk_bsg_build_mbox(f, c.o, c.i, 5, c.in_w, c.out_w, 0, 0, 60000), c.rc) << c.name;
        EXPECT_TRUE(poisoned(f)) << c.name;
    }
    // The limits themselves, and a larger buffer, are admitted.
    std::vector<uint8_t> big(8192);
    // The transfer length is the fixed 4096 bytes and not the size of the span, so an 8192-byte
    // buffer is used only in its first half.
    EXPECT_EQ(vsk_bsg_build_mbox(f, big, in, 0, 512, 512, 0, 0, 60000), vsk_frame_rc::ok);
    EXPECT_EQ(f.hdr.dout_xfer_len, 4096u);
}

TEST_F(MboxFrame, SliConfigPieceRefusedWhenTheBufferIsShort) {
    EXPECT_EQ(vsk_bsg_build_sli_config(f, std::span(out).first(100), 41, 0), vsk_frame_rc::short_out);
    EXPECT_TRUE(poisoned(f));
}

TEST(MboxTimeout, ClassFromCommandByte) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end. Going through all 256 values also shows that unknown commands fall into the shorter
    // class.
    for (int cmd = 0; cmd < 256; ++cmd) {
        bool flash = cmd == MBX_WRITE_NV || cmd == MBX_UPDATE_CFG || cmd == MBX_DOWN_LOAD ||
                     cmd == MBX_DEL_LD_ENTRY || cmd == MBX_LOAD_AREA || cmd == MBX_WRITE_WWN ||
                     cmd == MBX_LOAD_EXP_ROM;
        EXPECT_EQ(vsk_bsg_mbox_timeout(static_cast<uint8_t>(cmd)), flash ? 330000u : 60000u) << cmd;
    }
    // Repeats two cases with plain numbers, because the loop shares its constants with the library
    // header and would not notice if one of them had a wrong value.
    EXPECT_EQ(vsk_bsg_mbox_timeout(27), 330000u); // UPDATE_CFG
    EXPECT_EQ(vsk_bsg_mbox_timeout(23), 60000u);  // DUMP_MEMORY
}

TEST(MboxOut, BlockThenExtensionRestZero) {
    // The buffer starts as 0xEE, so the zeros expected at its end prove that staging clears the
    // tail and does not rely on a fresh buffer.
    std::vector<uint8_t> out(4096, 0xEE);
    std::vector<uint8_t> block(256);
    // Counts 1, 2, up to 255 and wraps to 0 in the last byte. Each value occurs once, so a block
    // copied to a shifted position does not compare equal.
    std::iota(block.begin(), block.end(), uint8_t{1});
    std::vector<uint8_t> ext(100, 0x5A);
    ASSERT_EQ(vsk_bsg_stage_mbox_out(out, block, ext), vsk_frame_rc::ok);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), out.begin()));
    // The extension starts right after the 256-byte block: 256 + 100 = 356 is the first byte that
    // must be zero.
    EXPECT_TRUE(std::all_of(out.begin() + 256, out.begin() + 356, [](uint8_t x) { return x == 0x5A; }));
    EXPECT_TRUE(std::all_of(out.begin() + 356, out.end(), [](uint8_t x) { return x == 0; }));

    // The extension may fill the buffer exactly; no extension leaves everything after the block zero.
    std::vector<uint8_t> full(3840, 0x77);
    // 256 + 3840 = 4096, so the last extension byte lands in out[4095]. The next call reuses this
    // buffer without an extension and must wipe the 0x77 bytes, or a later command would carry
    // data of an earlier one.
    ASSERT_EQ(vsk_bsg_stage_mbox_out(out, block, full), vsk_frame_rc::ok);
    EXPECT_EQ(out[4095], 0x77);
    ASSERT_EQ(vsk_bsg_stage_mbox_out(out, block, {}), vsk_frame_rc::ok);
    EXPECT_TRUE(std::all_of(out.begin() + 256, out.end(), [](uint8_t x) { return x == 0; }));
}

TEST(MboxOut, BadLengthsLeaveTheBufferAlone) {
    std::vector<uint8_t> out(4096, 0xEE);
    // Each length misses its limit by one: the block must be exactly 256 bytes, and an extension
    // of 3841 would end at 4097. Lengths are checked before the first copy, so a refusal changes
    // nothing.
    std::vector<uint8_t> block(256), block_short(255), block_long(257), ext_long(3841), small(4095);
    EXPECT_EQ(vsk_bsg_stage_mbox_out(small, block, {}), vsk_frame_rc::short_out);
    EXPECT_EQ(vsk_bsg_stage_mbox_out(out, block_short, {}), vsk_frame_rc::block_size);
    EXPECT_EQ(vsk_bsg_stage_mbox_out(out, block_long, {}), vsk_frame_rc::block_size);
    EXPECT_EQ(vsk_bsg_stage_mbox_out(out, block, ext_long), vsk_frame_rc::ext_too_long);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t x) { return x == 0xEE; }));
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t x) { return x == 0; }));
}

TEST(MboxReply, DataBoundedByWhatTheDriverReturned) {
    std::vector<uint8_t> in(4096);
    struct Case {
        size_t in_len;
        uint32_t rcv;
        size_t want;
    };
    // The expected size is the smaller of buffer length and received count, less the 256-byte
    // block, and never below zero. With 4096 and 300 that is 44; with 4096 and 9000 it is 4096 -
    // 256 = 3840; with 1000 and 4096 it is 744. For 200 and 4096 an unsigned 200 - 256 would wrap
    // to a huge size, so the result has to be 0.
    const Case cases[] = {
        {4096, 0, 0},       {4096, 100, 0},     {4096, 256, 0},           {4096, 257, 1},    {4096, 300, 44},
        {4096, 4096, 3840}, {4096, 9000, 3840}, {4096, 0xFFFFFFFF, 3840}, {1000, 4096, 744}, {200, 4096, 0},
    };
    for (const Case& c : cases) {
        auto d = vsk_bsg_mbox_reply_data(std::span<const uint8_t>(in.data(), c.in_len), c.rcv);
        EXPECT_EQ(d.size(), c.want) << c.in_len << "/" << c.rcv;
        // The start address is promised for a non-empty result only, so callers should look at the
        // size before the pointer.
        if (!d.empty()) {
            EXPECT_EQ(d.data(), in.data() + 256);
        }
    }
}

// ---- multi-buffer SLI_CONFIG ----------------------------------------------------------------------------

std::vector<uint8_t> nonembedded_image(size_t image_len, std::initializer_list<uint32_t> lens) {
    // Builds a zeroed image with its command in byte 1 and one descriptor per length. The length
    // words lie at 32 + 12 * i, so image_len must cover the last of them; the writes are not
    // checked. The buffers' own bytes are not written, and image_len may deliberately disagree
    // with lens.
    std::vector<uint8_t> img(image_len);
    img[1] = MBX_SLI_CONFIG;
    // Bit 0 clear means not embedded, and the descriptor count starts at bit 3: three lengths give
    // 3 << 3 = 0x18.
    put_u32(img, 4, static_cast<uint32_t>(lens.size()) << 3); // emb 0, sge_count
    uint32_t i = 0;
    for (uint32_t len : lens)
        put_u32(img, 32 + 12 * i++, len);
    return img;
}

// The embedded form keeps its count at 152 and its length words at 156 + 12 * i. The count is a
// parameter of its own so that a test can store one that does not match the lengths, such as 9 or
// 0xFFFFFFFF with none.
std::vector<uint8_t> hbd_image(size_t image_len, uint32_t count, std::initializer_list<uint32_t> lens) {
    std::vector<uint8_t> img(image_len);
    img[1] = MBX_SLI_CONFIG;
    put_u32(img, 4, 1); // emb 1
    img[24] = 0xAB;
    img[25] = 1;
    put_u32(img, 152, count);
    uint32_t i = 0;
    for (uint32_t len : lens)
        put_u32(img, 156 + 12 * i++, len);
    return img;
}

TEST(SliConfigPlan, NonEmbeddedChunks) {
    // Bits 24-31 of buf_len are not part of the length.
    auto img = nonembedded_image(256 + 100 + 3840 + 8, {100, 0xFF000000 | 3840, 8});
    // The block travels together with the first buffer, so three buffers make three chunks and not
    // four: 256 + 100 = 356, then 356 + 3840 = 4196, then 4196 + 8 = 4204, the image size. If the
    // top byte of the second length were kept, it would be refused as too long.
    vsk_sli_config_plan plan;
    ASSERT_EQ(vsk_sli_config_plan_exchange(img, MAILBOX_NONEMBEDDED, plan), vsk_frame_rc::ok);
    ASSERT_EQ(plan.count, 3u);
    EXPECT_EQ(plan.total, 4204u);
    EXPECT_EQ(plan.chunk[0].offset, 0u);
    EXPECT_EQ(plan.chunk[0].length, 356u);
    EXPECT_EQ(plan.chunk[1].offset, 356u);
    EXPECT_EQ(plan.chunk[1].length, 3840u);
    EXPECT_EQ(plan.chunk[2].offset, 4196u);
    EXPECT_EQ(plan.chunk[2].length, 8u);
}

TEST(SliConfigPlan, EmbeddedHostBufferChunks) {
    // The first buffer is 4096 - 256 - 16 = 3824 bytes, so with the block the first chunk is 4080.
    // The second starts there with 272 bytes and ends at 4352, the whole image.
    auto img = hbd_image(256 + 4096, 2, {4096 - 256 - 16, 272});
    vsk_sli_config_plan plan;
    ASSERT_EQ(vsk_sli_config_plan_exchange(img, MAILBOX_EMBEDDED_HBD, plan), vsk_frame_rc::ok);
    ASSERT_EQ(plan.count, 2u);
    EXPECT_EQ(plan.chunk[0].length, 4096u - 16);
    EXPECT_EQ(plan.chunk[1].offset, 4096u - 16);
    EXPECT_EQ(plan.chunk[1].length, 272u);
    EXPECT_EQ(plan.total, img.size());
}

TEST(SliConfigPlan, ZeroBuffersIsAnEmptyPlan) {
    vsk_sli_config_plan plan;
    // A value left from earlier use, which a successful plan must overwrite. The total is still
    // 256 because the block counts even when there are no chunks, so callers must go by count to
    // see that there is nothing to exchange.
    plan.count = 7;
    ASSERT_EQ(vsk_sli_config_plan_exchange(nonembedded_image(256, {}), MAILBOX_NONEMBEDDED, plan),
              vsk_frame_rc::ok);
    EXPECT_EQ(plan.count, 0u);
    EXPECT_EQ(plan.total, 256u);
    ASSERT_EQ(vsk_sli_config_plan_exchange(hbd_image(256, 0, {}), MAILBOX_EMBEDDED_HBD, plan),
              vsk_frame_rc::ok);
    EXPECT_EQ(plan.count, 0u);
}

TEST(SliConfigPlan, RefusalsLeaveThePlanAlone) {
    auto max_mse = nonembedded_image(256, {});
    // Nineteen is the largest count that fits: the last length word is at 32 + 12 * 18 = 248,
    // inside the 256-byte block. A twentieth would be at 260, in the data area, where its value is
    // not a descriptor.
    put_u32(max_mse, 4, 19u << 3);
    auto over_mse = nonembedded_image(4096, {});
    put_u32(over_mse, 4, 20u << 3); // the 5-bit count can name descriptors past the block
    auto all_mse = nonembedded_image(4096, {});
    // 31 is the largest value five bits can hold.
    put_u32(all_mse, 4, 31u << 3);

    struct Case {
        const char* name;
        std::vector<uint8_t> img;
        mailbox_format fmt;
        vsk_frame_rc rc;
    };
    // Refused images are made large enough that only the limit under test can be the cause. 3840
    // is the 4096-byte exchange buffer less the block. In "image one short" the buffers need 256 +
    // 300 = 556 bytes and the image has 555; the next row has them all.
    const Case cases[] = {
        {"19 empty descriptors", max_mse, MAILBOX_NONEMBEDDED, vsk_frame_rc::ok},
        {"20 descriptors", over_mse, MAILBOX_NONEMBEDDED, vsk_frame_rc::too_many_buffers},
        {"31 descriptors", all_mse, MAILBOX_NONEMBEDDED, vsk_frame_rc::too_many_buffers},
        {"8 hbd", hbd_image(256, 8, {}), MAILBOX_EMBEDDED_HBD, vsk_frame_rc::ok},
        {"9 hbd", hbd_image(4096, 9, {}), MAILBOX_EMBEDDED_HBD, vsk_frame_rc::too_many_buffers},
        {"hbd count -1", hbd_image(4096, 0xFFFFFFFF, {}), MAILBOX_EMBEDDED_HBD,
         vsk_frame_rc::too_many_buffers},
        {"buffer 3840", nonembedded_image(256 + 3840, {3840}), MAILBOX_NONEMBEDDED, vsk_frame_rc::ok},
        {"buffer 3841", nonembedded_image(8192, {3841}), MAILBOX_NONEMBEDDED, vsk_frame_rc::buffer_too_long},
        {"hbd 3841", hbd_image(8192, 1, {3841}), MAILBOX_EMBEDDED_HBD, vsk_frame_rc::buffer_too_long},
        {"image one short", nonembedded_image(256 + 300 - 1, {100, 200}), MAILBOX_NONEMBEDDED,
         vsk_frame_rc::buffers_exceed_image},
        {"image exact", nonembedded_image(256 + 300, {100, 200}), MAILBOX_NONEMBEDDED, vsk_frame_rc::ok},
        {"image shorter than block", std::vector<uint8_t>(255), MAILBOX_NONEMBEDDED,
         vsk_frame_rc::short_image},
        {"no image", {}, MAILBOX_EMBEDDED_HBD, vsk_frame_rc::short_image},
        {"unknown format", nonembedded_image(256, {}), static_cast<mailbox_format>(3),
         vsk_frame_rc::bad_format},
    };
    for (const Case& c : cases) {
        vsk_sli_config_plan plan;
        // No image in the table has 99 buffers or 99 bytes, so these values survive only if a
        // refused call leaves the plan untouched.
        plan.count = 99;
        plan.total = 99;
        EXPECT_EQ(vsk_sli_config_plan_exchange(c.img, c.fmt, plan), c.rc) << c.name;
        if (c.rc != vsk_frame_rc::ok) {
            EXPECT_EQ(plan.count, 99u) << c.name;
            EXPECT_EQ(plan.total, 99u) << c.name;
        }
    }
}

// An image of a block and three buffers whose bytes say where they came from.
class SliConfigExchange : public ::testing::Test {
  protected:
    // The image has 3308 bytes and is planned as chunks at 0 (296 bytes), 296 (3000) and 3296
    // (12).
    std::vector<uint8_t> img = nonembedded_image(256 + 40 + 3000 + 12, {40, 3000, 12});
    vsk_sli_config_plan plan;
    std::vector<uint8_t> buf = std::vector<uint8_t>(4096, 0xEE);

    void SetUp() override {
        // Starts after the block, because the planner reads its descriptors there. As 7 is odd, i
        // * 7 takes 256 different values before it repeats, so data copied from a slightly wrong
        // offset does not match.
        for (size_t i = 256; i < img.size(); ++i)
            img[i] = static_cast<uint8_t>(i * 7);
        ASSERT_EQ(vsk_sli_config_plan_exchange(img, MAILBOX_NONEMBEDDED, plan), vsk_frame_rc::ok);
    }
};

TEST_F(SliConfigExchange, WriteSendsEveryChunkAndTakesTheLastReplyBlock) {
    const auto original = img;
    for (uint32_t i = 0; i < plan.count; ++i) {
        // Stale bytes from the previous round are replaced with 0xEE, so the zero check after the
        // chunk shows that each stage call clears the rest of the buffer, even for the 12-byte
        // last chunk.
        std::fill(buf.begin(), buf.end(), 0xEE);
        ASSERT_EQ(vsk_sli_config_stage(plan, i, MAILBOX_WRITE, img, buf), vsk_frame_rc::ok);
        const auto& c = plan.chunk[i];
        EXPECT_TRUE(std::equal(img.begin() + c.offset, img.begin() + c.offset + c.length, buf.begin())) << i;
        EXPECT_TRUE(std::all_of(buf.begin() + c.length, buf.end(), [](uint8_t x) { return x == 0; })) << i;

        // The driver's reply block: status in bytes 2-3.
        buf[2] = static_cast<uint8_t>(0x10 + i);
        // For a write the replies to the first two requests must not touch the image, since the
        // remaining chunks are still to be sent from it. Only the take for the last index stores a
        // reply block.
        ASSERT_EQ(vsk_sli_config_take(plan, i, MAILBOX_WRITE, buf, img), vsk_frame_rc::ok);
        if (i + 1 < plan.count) {
            EXPECT_EQ(img, original) << "image changed before the last request, " << i;
        }
    }
    // 0x10 + 2, the mark of the third reply. The data after the block must remain what the caller
    // wanted to write.
    EXPECT_EQ(img[2], 0x12);
    EXPECT_TRUE(std::equal(img.begin() + 256, img.end(), original.begin() + 256));
}

TEST_F(SliConfigExchange, ReadStagesOnlyTheFirstAndTakesEveryChunk) {
    // A read sends just the first chunk, the block with the first 40 bytes behind it, 296 bytes in
    // all, and zeros after that.
    ASSERT_EQ(vsk_sli_config_stage(plan, 0, MAILBOX_READ, img, buf), vsk_frame_rc::ok);
    EXPECT_TRUE(std::equal(img.begin(), img.begin() + 296, buf.begin()));
    EXPECT_TRUE(std::all_of(buf.begin() + 296, buf.end(), [](uint8_t x) { return x == 0; }));

    for (uint32_t i = 0; i < plan.count; ++i) {
        if (i > 0) {
            // Later requests carry the buffer as the previous reply left it.
            std::vector<uint8_t> before = buf;
            ASSERT_EQ(vsk_sli_config_stage(plan, i, MAILBOX_READ, img, buf), vsk_frame_rc::ok);
            EXPECT_EQ(buf, before);
        }
        // The driver returns buffer i's data from byte 0 of the exchange buffer.
        std::fill(buf.begin(), buf.end(), static_cast<uint8_t>(0xA0 + i));
        ASSERT_EQ(vsk_sli_config_take(plan, i, MAILBOX_READ, buf, img), vsk_frame_rc::ok);
    }
    // The first reply replaces the block too, descriptors included, with 0xA0. The later calls
    // still succeed because they work from the plan made beforehand; it must not be computed again
    // from the image in mid-exchange.
    const auto& c = plan.chunk;
    EXPECT_TRUE(std::all_of(img.begin(), img.begin() + c[0].length, [](uint8_t x) { return x == 0xA0; }));
    EXPECT_TRUE(std::all_of(img.begin() + c[1].offset, img.begin() + c[1].offset + c[1].length,
                            [](uint8_t x) { return x == 0xA1; }));
    EXPECT_TRUE(std::all_of(img.begin() + c[2].offset, img.end(), [](uint8_t x) { return x == 0xA2; }));
}

TEST_F(SliConfigExchange, StageAndTakeRefuseOutsideThePlan) {
    // short_img is one byte smaller than plan.total. Staging chunk 0 from it is refused although
    // that chunk ends at 296, so the whole plan is checked against the image and not just the
    // chunk in use.
    std::vector<uint8_t> short_buf(4095, 0xEE), short_img(img.begin(), img.end() - 1);
    const auto original = img;
    const std::vector<uint8_t> buf_before = buf;

    EXPECT_EQ(vsk_sli_config_stage(plan, 3, MAILBOX_WRITE, img, buf), vsk_frame_rc::bad_index);
    EXPECT_EQ(vsk_sli_config_stage(plan, 0, MAILBOX_WRITE, short_img, buf), vsk_frame_rc::bad_index);
    EXPECT_EQ(vsk_sli_config_stage(plan, 0, MAILBOX_WRITE, img, short_buf), vsk_frame_rc::short_out);
    EXPECT_EQ(vsk_sli_config_stage(plan, 0, static_cast<mailbox_type>(0), img, buf),
              vsk_frame_rc::bad_format);
    EXPECT_EQ(buf, buf_before);
    EXPECT_TRUE(std::all_of(short_buf.begin(), short_buf.end(), [](uint8_t x) { return x == 0xEE; }));

    EXPECT_EQ(vsk_sli_config_take(plan, 3, MAILBOX_READ, buf, img), vsk_frame_rc::bad_index);
    EXPECT_EQ(vsk_sli_config_take(plan, 2, MAILBOX_READ, buf, short_img), vsk_frame_rc::bad_index);
    EXPECT_EQ(vsk_sli_config_take(plan, 0, MAILBOX_READ, short_buf, img), vsk_frame_rc::short_out);
    EXPECT_EQ(img, original);

    // A plan that names more bytes than its chunks may hold is refused too.
    vsk_sli_config_plan forged = plan;
    // Chunk 1 starts at 296 and would now end at 5296, beyond the 3308-byte image and longer than
    // the 4096-byte exchange buffer. In the second case index 0 itself is in order, but the
    // impossible count is enough to refuse the plan.
    forged.chunk[1].length = 5000;
    EXPECT_EQ(vsk_sli_config_stage(forged, 1, MAILBOX_WRITE, img, buf), vsk_frame_rc::bad_index);
    forged = plan;
    forged.count = 40;
    EXPECT_EQ(vsk_sli_config_take(forged, 0, MAILBOX_READ, buf, img), vsk_frame_rc::bad_index);
    EXPECT_EQ(img, original);
}

TEST_F(SliConfigExchange, EmptyPlanHasNoRequests) {
    vsk_sli_config_plan empty;
    ASSERT_EQ(vsk_sli_config_plan_exchange(nonembedded_image(256, {}), MAILBOX_NONEMBEDDED, empty),
              vsk_frame_rc::ok);
    // Image and buffer are both usable here, so the refusal comes from the index: with count 0
    // even index 0 is outside the plan.
    EXPECT_EQ(vsk_sli_config_stage(empty, 0, MAILBOX_READ, img, buf), vsk_frame_rc::bad_index);
}

// ---- remote-port pass-through and management response ---------------------------------------------------

TEST(BsgRport, RefusedWithoutPayloadOrForAnotherCode) {
    std::vector<uint8_t> out(8, 1), in(8);
    vsk_bsg_frame f;
    // One fill serves all three calls, as a write by any of them would break the pattern. Both
    // directions need a buffer, and a host message code is not accepted for a remote port.
    poison(f);
    EXPECT_EQ(vsk_bsg_build_rport(f, FC_BSG_RPT_ELS, {}, in, 1), vsk_frame_rc::no_payload);
    EXPECT_EQ(vsk_bsg_build_rport(f, FC_BSG_RPT_CT, out, {}, 1), vsk_frame_rc::no_payload);
    EXPECT_EQ(vsk_bsg_build_rport(f, FC_BSG_HST_VENDOR, out, in, 1), vsk_frame_rc::bad_code);
    EXPECT_TRUE(poisoned(f));
}

TEST(BsgRport, ReplyDataOfARejectedRequest) {
    vsk_bsg_frame f;
    // Laid out as the driver would leave it on a little-endian host: result 0, received length 8,
    // status 1, then four reject bytes. The second to fourth of those are the reason, its
    // explanation and the vendor byte.
    const uint8_t answer[16] = {0, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0x00, 0x0B, 0x2A, 0x07};
    std::memcpy(&f.reply, answer, sizeof answer);
    EXPECT_EQ(f.reply.reply_data.ctels_reply.status, FC_CTELS_STATUS_REJECT);
    EXPECT_EQ(f.reply.reply_data.ctels_reply.rjt_data.reason_code, 0x0B);
    EXPECT_EQ(f.reply.reply_data.ctels_reply.rjt_data.reason_explanation, 0x2A);
    EXPECT_EQ(f.reply.reply_data.ctels_reply.rjt_data.vendor_unique, 0x07);
}

TEST(BsgMgmtResponse, RefusedWithoutAnAnswer) {
    vsk_bsg_frame g;
    poison(g);
    EXPECT_EQ(vsk_bsg_build_mgmt_response(g, {}, 1, 1), vsk_frame_rc::no_payload);
    EXPECT_TRUE(poisoned(g));
}

TEST(ElsReject, EchoAnsweredInFullIsNoReject) {
    // The first byte tells the frames apart: 0x10 is ECHO, 0x02 an accept, 0x01 a reject (LS_RJT)
    // and 0x78 RNID. The function says yes only for an ECHO request whose answer is an accept and
    // whose received count equals the request's 8 bytes; 4 and 9 both fail.
    const std::vector<uint8_t> echo = {0x10, 0, 0, 0, 1, 2, 3, 4};
    const std::vector<uint8_t> acc = {0x02, 0, 0, 0, 1, 2, 3, 4};
    const std::vector<uint8_t> rjt = {0x01, 0, 0, 0, 0, 9, 0, 0};
    const std::vector<uint8_t> rnid = {0x78, 0, 0, 0, 0xDF, 0, 0, 0};
    struct Case {
        const char* name;
        const std::vector<uint8_t>* req;
        const std::vector<uint8_t>* rsp;
        uint32_t rcv;
        bool accept;
    } cases[] = {
        {"full echo accept", &echo, &acc, 8, true},
        {"echo accept cut short", &echo, &acc, 4, false},
        {"echo accept longer than asked", &echo, &acc, 9, false},
        {"echo answered by LS_RJT", &echo, &rjt, 8, false},
        {"not an echo", &rnid, &acc, 8, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vsk_els_echo_falsely_rejected(*c.req, *c.rsp, c.rcv), c.accept) << c.name;
}

TEST(ElsReject, LsRjtFromTheReplyOrRefusedWithoutRoom) {
    fc_bsg_ctels_reply reply{};
    reply.status = FC_CTELS_STATUS_REJECT;
    // These four bytes must be copied unchanged to bytes 4 to 7 of the response, behind the LS_RJT
    // word 01 00 00 00.
    reply.rjt_data = {1, 0x0B, 0x2A, 0x07};
    std::vector<uint8_t> rsp(10, 0xEE);
    ASSERT_TRUE(vsk_els_write_ls_rjt(rsp, reply));
    // The reject takes 8 bytes. The last two of the ten must keep 0xEE, and a 7-byte buffer gets
    // nothing at all instead of a truncated reject.
    EXPECT_EQ(rsp, (std::vector<uint8_t>{0x01, 0, 0, 0, 1, 0x0B, 0x2A, 0x07, 0xEE, 0xEE}));
    std::vector<uint8_t> small(7, 0xEE);
    EXPECT_FALSE(vsk_els_write_ls_rjt(small, reply));
    EXPECT_EQ(small, std::vector<uint8_t>(7, 0xEE));
}

TEST(ElsRnid, PayloadAsSent) {
    const ELS_RNID r = vsk_els_rnid_request();
    // Comparing vectors also compares their size, so the structure must be exactly 8 bytes with no
    // padding.
    EXPECT_EQ(bytes_of(r), (std::vector<uint8_t>{0x78, 0, 0, 0, 0xDF, 0, 0, 0}));
}

TEST(CtAddress, FsTypeChoosesTheFabricService) {
    struct Case {
        uint8_t fs_type;
        uint32_t did;
    } cases[] = {{0xFA, 0xFFFFFA}, {0xFB, 0xFFFFFB}, {0xFC, 0xFFFFFC}, {0xFD, 0xFFFFFD},
                 {0x20, 0xFFFFFC}, {0xF9, 0xFFFFFC}, {0xFE, 0xFFFFFC}, {0x00, 0xFFFFFC}};
    for (const Case& c : cases)
        EXPECT_EQ(vsk_ct_fs_type_did(c.fs_type), c.did) << int{c.fs_type};
    // The accepted addresses have 0xFFFF in bits 8 to 23, whatever the low byte is: 0xFFFF00
    // passes, while 0xFFFEFC fails by one bit although its low byte is that of the directory
    // service.
    EXPECT_TRUE(vsk_ct_well_known_did(0xFFFFFC));
    EXPECT_TRUE(vsk_ct_well_known_did(0x00FFFF00));
    EXPECT_FALSE(vsk_ct_well_known_did(0x010E00));
    EXPECT_FALSE(vsk_ct_well_known_did(0xFFFEFC));
}

} // namespace
