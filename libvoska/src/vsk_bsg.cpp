// Bsg request frames: SG_IO header, vendor requests, mailbox buffers, SLI_CONFIG buffer plans.
#include "vsk_bsg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Copies through memcpy, so off need not be aligned; the value is read in host byte order. There
// is no bounds check: the caller must know that off + 4 lies inside bytes, which
// vsk_sli_config_plan_exchange ensures by first demanding a full 256-byte block.
uint32_t load_u32(std::span<const uint8_t> bytes, size_t off) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + off, sizeof v);
    return v;
}

uint64_t address_of(const void* p) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

constexpr size_t SLI_CONFIG_HDR_WORD = offsetof(tfcd_sli_config_mbox, un); // SLI4_CONFIG word 0

// Block offsets of a descriptor's length word.
constexpr size_t mse_len_offset(uint32_t i) {
    return offsetof(tfcd_sli_config_mbox, un) + offsetof(tfcd_sli_config_emb0_subsys, mse) +
           i * sizeof(tfcd_sli_config_mse) + offsetof(tfcd_sli_config_mse, buf_len);
}
constexpr size_t hbd_len_offset(uint32_t i) {
    return offsetof(tfcd_sli_config_mbox, un) + offsetof(tfcd_sli_config_emb1_subsys, hbd) +
           i * sizeof(tfcd_sli_config_hbd) + offsetof(tfcd_sli_config_hbd, buf_len);
}
constexpr size_t HBD_COUNT_OFFSET =
    offsetof(tfcd_sli_config_mbox, un) + offsetof(tfcd_sli_config_emb1_subsys, hbd_count);

// These checks pin the struct layout to fixed block offsets and prove that the last descriptor
// still ends inside the 256-byte block. With the count capped at the same maximum, no length read
// in the plan loop can leave the block.
static_assert(mse_len_offset(0) == 32 &&
              mse_len_offset(TFCD_SLI_CONFIG_MAX_MSE - 1) + 4 <= VSK_MBOX_BLOCK_LEN);
static_assert(hbd_len_offset(0) == 156 &&
              hbd_len_offset(TFCD_SLI_CONFIG_MAX_HBD - 1) + 12 <= VSK_MBOX_BLOCK_LEN);
static_assert(HBD_COUNT_OFFSET == 152);

// Keeps bits 0 to 23 of a length word and drops the top byte, so 0x01000F00 reads as 0xF00, which
// is 3840.
constexpr uint32_t BUF_LEN_MASK = 0x00FFFFFF;

} // namespace

std::string vsk_bsg_host_node(uint32_t host) {
    // The longest result, with host 4294967295, is 26 characters, so 64 bytes never truncate the
    // path.
    char path[64];
    std::snprintf(path, sizeof path, "%s/%s%u", VSK_BSG_DIR, VSK_BSG_FC_HOST, host);
    return path;
}

void vsk_bsg_fill_header(sg_io_v4& hdr, fc_bsg_request& req, fc_bsg_reply& reply, uint32_t code,
                         uint32_t command, uint32_t timeout) {
    // Builders call this function first and set their own fields afterwards, because the zeroing
    // wipes earlier values. It also gives them defaults: a transfer length and address that a
    // builder leaves alone stay zero, meaning no data in that direction.
    std::memset(&hdr, 0, sizeof hdr);
    std::memset(&req, 0, sizeof req);
    std::memset(&reply, 0, sizeof reply);

    hdr.guard = BSG_GUARD;
    hdr.protocol = BSG_PROTOCOL_SCSI;
    hdr.subprotocol = BSG_SUB_PROTOCOL_SCSI_TRANSPORT;
    // Default length covering the bare header. Builders with command words of their own replace it
    // after this call; vsk_bsg_build_rport keeps it.
    hdr.request_len = TFCD_BSG_HDR_LEN;
    hdr.request = address_of(&req);
    hdr.max_response_len = TFCD_BSG_REPLY_LEN;
    hdr.response = address_of(&reply);
    hdr.timeout = timeout;

    req.msgcode = code;
    // For pass-through codes command is ignored and the vendor id and command words stay zero.
    if (code == FC_BSG_HST_VENDOR) {
        req.vendor_id = TFCD_BSG_VENDOR_ID;
        req.cmd.vendor_cmd[0] = command;
    }
}

void vsk_bsg_build_mgmt_rev(vsk_bsg_frame& f, uint32_t timeout) {
    vsk_bsg_fill_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, TFCD_BSG_GET_MGMT_REV, timeout);
    f.hdr.request_len = TFCD_BSG_MGMT_REV_LEN;
}

void vsk_bsg_build_diag_mode(vsk_bsg_frame& f, uint32_t command, uint32_t type, uint32_t timeout) {
    vsk_bsg_fill_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, command, VSK_BSG_TIMEOUT_MS);
    f.hdr.request_len = TFCD_BSG_DIAG_MODE_LEN;
    f.req.cmd.diag_mode.type = type;
    // This is the timeout carried inside the request for the driver; the header's own timeout was
    // fixed in the call above and does not follow it.
    f.req.cmd.diag_mode.timeout = timeout;
}

void vsk_bsg_build_diag_test(vsk_bsg_frame& f, std::span<const uint8_t> xmit, std::span<uint8_t> rcv) {
    vsk_bsg_fill_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, TFCD_BSG_DIAG_TEST, VSK_BSG_TIMEOUT_MS);
    f.hdr.request_len = TFCD_BSG_DIAG_TEST_LEN;
    f.hdr.dout_xfer_len = static_cast<uint32_t>(xmit.size());
    f.hdr.dout_xferp = address_of(xmit.data());
    f.hdr.din_xfer_len = static_cast<uint32_t>(rcv.size());
    f.hdr.din_xferp = address_of(rcv.data());
}

void vsk_bsg_build_quarn(vsk_bsg_frame& f, tfcd_bsg_quarn_reply& reply, uint32_t command, uint32_t xri,
                         std::span<const uint8_t> cmd, std::span<uint8_t> rsp) {
    vsk_bsg_fill_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, command, VSK_BSG_TIMEOUT_MS);
    std::memset(&reply, 0, sizeof reply);
    f.hdr.request_len = TFCD_BSG_QUARN_LEN;
    f.req.cmd.quarn.xri = xri;
    // Redirects the reply from f.reply, which the header call had set, to the larger record of the
    // caller. Results are therefore read from reply, not f.reply, and reply has to stay in place
    // until the ioctl returns.
    f.hdr.response = address_of(&reply);
    f.hdr.max_response_len = sizeof reply;
    f.hdr.dout_xfer_len = static_cast<uint32_t>(cmd.size());
    f.hdr.dout_xferp = address_of(cmd.data());
    f.hdr.din_xfer_len = static_cast<uint32_t>(rsp.size());
    f.hdr.din_xferp = address_of(rsp.data());
}

vsk_frame_rc vsk_bsg_build_mbox(vsk_bsg_frame& f, std::span<uint8_t> out, std::span<uint8_t> in,
                                uint8_t mbOffset, uint32_t inExtWLen, uint32_t outExtWLen,
                                uint32_t extMBoxTag, uint32_t extSeqNum, uint32_t timeout) {
    // All checks come before the header call, so a refused request leaves f as it was. When both
    // buffers are short, short_out is the one reported.
    if (out.size() < VSK_BSG_MBOX_BUF_LEN)
        return vsk_frame_rc::short_out;
    if (in.size() < VSK_BSG_MBOX_BUF_LEN)
        return vsk_frame_rc::short_in;
    if (inExtWLen > VSK_MBOX_EXT_MAX_WORDS || outExtWLen > VSK_MBOX_EXT_MAX_WORDS)
        return vsk_frame_rc::ext_too_long;

    vsk_bsg_fill_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, TFCD_BSG_MBOX, timeout);
    f.req.cmd.mbox.mbOffset = mbOffset;
    f.req.cmd.mbox.inExtWLen = inExtWLen;
    f.req.cmd.mbox.outExtWLen = outExtWLen;
    f.req.cmd.mbox.extMBoxTag = extMBoxTag;
    f.req.cmd.mbox.extSeqNum = extSeqNum;

    f.hdr.request_len = TFCD_BSG_MBOX_REQ_LEN;
    // Both transfers are a fixed 4096 bytes whatever the extension lengths say. Larger spans are
    // accepted, but only their first 4096 bytes are used.
    f.hdr.dout_xfer_len = VSK_BSG_MBOX_BUF_LEN;
    f.hdr.dout_xferp = address_of(out.data());
    f.hdr.din_xfer_len = VSK_BSG_MBOX_BUF_LEN;
    f.hdr.din_xferp = address_of(in.data());
    return vsk_frame_rc::ok;
}

vsk_frame_rc vsk_bsg_build_fcp_priority(vsk_bsg_frame& f, bool set, std::span<uint8_t> rules, uint32_t count,
                                        uint32_t timeout) {
    // Capping count before the multiplication below keeps len far from 32-bit overflow: 1000 rules
    // need 4 + 36 * 1000 = 36004 bytes, and 0 rules still need the 4 leading bytes.
    if (count > TFCD_FCP_PRI_MAX_RULES)
        return vsk_frame_rc::too_many_buffers;
    const uint32_t len = 4 + TFCD_FCP_PRI_RULE_LEN * count;
    if (rules.size() < len)
        return vsk_frame_rc::short_out;

    const uint32_t command = set ? TFCD_BSG_SET_FCP_PRIORITY : TFCD_BSG_GET_FCP_PRIORITY;
    vsk_bsg_fill_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, command, timeout);
    // The copy below starts at the first command word, which the header call has already filled,
    // so the record has to carry the command again or it would be lost.
    const set_tfcd_fcp_pri_rules words{command, count};
    static_assert(sizeof words <= sizeof f.req.cmd);
    std::memcpy(&f.req.cmd, &words, sizeof words);
    f.hdr.request_len = TFCD_BSG_FCP_PRI_REQ_LEN;
    // A get skips this, so the out length and address stay zero from the header call. The size
    // check above applies to it all the same, because the answer is written into rules.
    if (set) {
        f.hdr.dout_xfer_len = len;
        f.hdr.dout_xferp = address_of(rules.data());
    }
    f.hdr.din_xfer_len = len;
    f.hdr.din_xferp = address_of(rules.data());
    return vsk_frame_rc::ok;
}

void vsk_bsg_build_auth_cfg_mgmt(vsk_bsg_frame& f, uint32_t cfg_op, const uint8_t* wwpn, uint32_t param,
                                 std::span<uint8_t> buf, uint32_t timeout) {
    vsk_bsg_fill_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, TFCD_BSG_AUTH_CFG_MGMT, timeout);
    auth_cfg_mgmt_req words{};
    words.command = TFCD_BSG_AUTH_CFG_MGMT;
    words.cfg_op = cfg_op;
    // A null wwpn leaves the field zero from the initialiser. Otherwise the pointer must lead to
    // as many readable bytes as the field holds, since no length comes with it.
    if (wwpn != nullptr)
        std::memcpy(words.wwpn, wwpn, sizeof words.wwpn);
    words.param = param;
    static_assert(sizeof words <= sizeof f.req.cmd);
    std::memcpy(&f.req.cmd, &words, sizeof words);
    f.hdr.request_len = TFCD_BSG_AUTH_CFG_REQ_LEN;
    // Both directions name the same memory, so the answer overwrites the data that was sent; a
    // caller that still needs the request must keep its own copy.
    f.hdr.dout_xfer_len = static_cast<uint32_t>(buf.size());
    f.hdr.dout_xferp = address_of(buf.data());
    f.hdr.din_xfer_len = static_cast<uint32_t>(buf.size());
    f.hdr.din_xferp = address_of(buf.data());
}

uint32_t vsk_bsg_mbox_timeout(uint8_t mbxCommand) {
    switch (mbxCommand) {
    case MBX_WRITE_NV:
    case MBX_UPDATE_CFG:
    case MBX_DOWN_LOAD:
    case MBX_DEL_LD_ENTRY:
    case MBX_LOAD_AREA:
    case MBX_WRITE_WWN:
    case MBX_LOAD_EXP_ROM:
        return VSK_BSG_FLASH_TIMEOUT_MS;
    default:
        return VSK_BSG_TIMEOUT_MS;
    }
}

vsk_frame_rc vsk_bsg_stage_mbox_out(std::span<uint8_t> out, std::span<const uint8_t> block,
                                    std::span<const uint8_t> ext) {
    if (out.size() < VSK_BSG_MBOX_BUF_LEN)
        return vsk_frame_rc::short_out;
    if (block.size() != VSK_MBOX_BLOCK_LEN)
        return vsk_frame_rc::block_size;
    // The limit is what remains behind the block: 256 + 3840 = 4096, so the largest extension ends
    // exactly at the end of the buffer.
    if (ext.size() > VSK_BSG_MBOX_EXT_MAX)
        return vsk_frame_rc::ext_too_long;

    // Clearing first removes leftovers of an earlier request behind a short extension. For the
    // same reason block and ext must not lie inside out: they would be wiped before being copied.
    std::fill_n(out.begin(), VSK_BSG_MBOX_BUF_LEN, uint8_t{0});
    std::copy(block.begin(), block.end(), out.begin());
    std::copy(ext.begin(), ext.end(), out.begin() + VSK_MBOX_BLOCK_LEN);
    return vsk_frame_rc::ok;
}

std::span<const uint8_t> vsk_bsg_mbox_reply_data(std::span<const uint8_t> in, uint32_t rcv_len) {
    // With a 4096-byte buffer, rcv_len 300 gives the 44 bytes from 256 to 299, rcv_len 256 gives
    // nothing, and rcv_len 5000 is cut to 4096 and gives 3840 bytes. The result is a view into in
    // and is valid only as long as that buffer is.
    size_t end = std::min({static_cast<size_t>(rcv_len), in.size(), VSK_BSG_MBOX_BUF_LEN});
    if (end <= VSK_MBOX_BLOCK_LEN)
        return {};
    return in.subspan(VSK_MBOX_BLOCK_LEN, end - VSK_MBOX_BLOCK_LEN);
}

vsk_frame_rc vsk_sli_config_plan_exchange(std::span<const uint8_t> image, mailbox_format fmt,
                                          vsk_sli_config_plan& plan) {
    if (fmt != MAILBOX_NONEMBEDDED && fmt != MAILBOX_EMBEDDED_HBD)
        return vsk_frame_rc::bad_format;
    if (image.size() < VSK_MBOX_BLOCK_LEN)
        return vsk_frame_rc::short_image;

    // The counts come from the caller's block: only as many descriptors as the block holds are read.
    uint32_t count;
    uint32_t max;
    if (fmt == MAILBOX_NONEMBEDDED) {
        // The count sits in bits 3 to 7, so a word of 0x28 means 5 buffers. Five bits can express
        // up to 31, more than the block has descriptors for, hence the check against max below.
        count = (load_u32(image, SLI_CONFIG_HDR_WORD) >> 3) & 0x1F;
        max = TFCD_SLI_CONFIG_MAX_MSE;
    } else {
        count = load_u32(image, HBD_COUNT_OFFSET);
        max = TFCD_SLI_CONFIG_MAX_HBD;
    }
    if (count > max)
        return vsk_frame_rc::too_many_buffers;

    // Built in a local and assigned only at the end, so a refusal halfway through the loop cannot
    // leave the caller with a partly filled plan.
    vsk_sli_config_plan p;
    p.count = count;
    // Starts behind the block. With at most 19 buffers of 3840 bytes the sum reaches 73216, so the
    // later casts to 32 bits lose nothing.
    uint64_t end = VSK_MBOX_BLOCK_LEN;
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = fmt == MAILBOX_NONEMBEDDED ? mse_len_offset(i) : hbd_len_offset(i);
        uint32_t len = load_u32(image, at) & BUF_LEN_MASK;
        // The cap makes chunk 0 fit one exchange buffer even with the block in front: 256 + 3840 =
        // 4096.
        if (len > VSK_SLI_CONFIG_BUF_MAX)
            return vsk_frame_rc::buffer_too_long;
        // Chunk 0 starts at 0 to take the block along. Buffers of 1000 and 500 bytes give chunk 0
        // offset 0, length 1256, then chunk 1 offset 1256, length 500, and a total of 1756.
        uint32_t start = i == 0 ? 0 : static_cast<uint32_t>(end);
        end += len;
        p.chunk[i] = {start, static_cast<uint32_t>(end - start)};
    }
    if (end > image.size())
        return vsk_frame_rc::buffers_exceed_image;
    // With a count of 0 the loop does not run and total is 256. The plan is accepted, but
    // check_chunk then refuses every index.
    p.total = static_cast<uint32_t>(end);
    plan = p;
    return vsk_frame_rc::ok;
}

namespace {

// Shared gate of vsk_sli_config_stage and vsk_sli_config_take. The plan is a plain struct in the
// caller's hands, so its numbers are checked again against the actual image and buffer before each
// copy.
vsk_frame_rc check_chunk(const vsk_sli_config_plan& plan, uint32_t i, mailbox_type mode, size_t image_len,
                         size_t buf_len) {
    if (mode != MAILBOX_READ && mode != MAILBOX_WRITE)
        return vsk_frame_rc::bad_format;
    // Has to come before plan.chunk[i] is read: it bounds i by count and count by the array size.
    if (i >= plan.count || plan.count > plan.chunk.size() || image_len < plan.total)
        return vsk_frame_rc::bad_index;
    const vsk_sli_config_chunk& c = plan.chunk[i];
    // The sum is done in 64 bits because two 32-bit values could wrap to a small number and pass
    // the comparison.
    if (c.length > VSK_BSG_MBOX_BUF_LEN || uint64_t{c.offset} + c.length > image_len)
        return vsk_frame_rc::bad_index;
    if (buf_len < VSK_BSG_MBOX_BUF_LEN)
        return vsk_frame_rc::short_out;
    return vsk_frame_rc::ok;
}

} // namespace

// For each i from 0 to count - 1 the order is this call, vsk_bsg_build_sli_config, the ioctl, then
// vsk_sli_config_take, all on the same buf.
vsk_frame_rc vsk_sli_config_stage(const vsk_sli_config_plan& plan, uint32_t i, mailbox_type mode,
                                  std::span<const uint8_t> image, std::span<uint8_t> buf) {
    if (auto rc = check_chunk(plan, i, mode, image.size(), buf.size()); rc != vsk_frame_rc::ok)
        return rc;
    // The index and sizes have been checked by now, so a bad index is refused even where nothing
    // is copied.
    if (mode == MAILBOX_READ && i > 0)
        return vsk_frame_rc::ok;
    const vsk_sli_config_chunk& c = plan.chunk[i];
    std::fill_n(buf.begin(), VSK_BSG_MBOX_BUF_LEN, uint8_t{0});
    std::copy_n(image.begin() + c.offset, c.length, buf.begin());
    return vsk_frame_rc::ok;
}

vsk_frame_rc vsk_sli_config_take(const vsk_sli_config_plan& plan, uint32_t i, mailbox_type mode,
                                 std::span<const uint8_t> buf, std::span<uint8_t> image) {
    if (auto rc = check_chunk(plan, i, mode, image.size(), buf.size()); rc != vsk_frame_rc::ok)
        return rc;
    // Chunk 0 includes the block, so the first read reply also replaces the descriptors in the
    // image. Later chunks must come from the plan made beforehand, not from a new reading of the
    // image.
    if (mode == MAILBOX_READ) {
        const vsk_sli_config_chunk& c = plan.chunk[i];
        std::copy_n(buf.begin(), c.length, image.begin() + c.offset);
    } else if (i + 1 == plan.count) {
        std::copy_n(buf.begin(), VSK_MBOX_BLOCK_LEN, image.begin());
    }
    return vsk_frame_rc::ok;
}

vsk_frame_rc vsk_bsg_build_sli_config(vsk_bsg_frame& f, std::span<uint8_t> buf, uint32_t tag, uint32_t i) {
    // Out and in are the same buffer, so each reply overwrites what was sent. A buffer under 4096
    // bytes is refused as short_out.
    return vsk_bsg_build_mbox(f, buf, buf, VSK_SLI_CONFIG_MBOFFSET, 0, 0, tag, i + 1,
                              VSK_BSG_FLASH_TIMEOUT_MS);
}

// ---- CT event requests ----------------------------------------------------------------------------------

namespace {

void fill_ct_event(vsk_ct_event_frame& f, uint32_t command, uint32_t request_len, uint32_t timeout) {
    // The header call clears only the inner reply and points the response at it with the ordinary
    // length. The lines below clear the remaining bytes and then widen address and length to the
    // whole record, so they must follow it.
    vsk_bsg_fill_header(f.hdr, f.req, f.reply.reply, FC_BSG_HST_VENDOR, command, timeout);
    std::memset(f.reply.reserved, 0, sizeof f.reply.reserved);
    f.hdr.request_len = request_len;
    f.hdr.response = address_of(&f.reply);
    f.hdr.max_response_len = TFCD_CT_EVENT_REPLY_LEN;
}

} // namespace

void vsk_bsg_build_set_ct_event(vsk_ct_event_frame& f, uint32_t mask, uint32_t type, uint32_t reg_id) {
    fill_ct_event(f, TFCD_BSG_SET_CT_EVENT, TFCD_BSG_SET_CT_EVENT_LEN, VSK_CT_SET_EVENT_TIMEOUT_MS);
    // Only bit 2 gets through: a mask of 0x07 becomes 0x04, and 0x03 becomes 0.
    f.req.cmd.set_ct_event.type_mask = mask & 0x04;
    f.req.cmd.set_ct_event.ev_req_id = type;
    f.req.cmd.set_ct_event.ev_reg_id = reg_id;
}

void vsk_bsg_build_get_ct_event(vsk_ct_event_frame& f, uint32_t reg_id, std::span<uint8_t> data) {
    fill_ct_event(f, TFCD_BSG_GET_CT_EVENT, TFCD_BSG_GET_CT_EVENT_LEN, VSK_CT_GET_EVENT_TIMEOUT_MS);
    f.req.cmd.get_ct_event.ev_reg_id = reg_id;
    f.req.cmd.get_ct_event.ev_req_id = 0;
    // With empty data the in length and address keep the zeros from the header call, so the
    // request asks for no event data.
    if (!data.empty()) {
        f.hdr.din_xferp = address_of(data.data());
        f.hdr.din_xfer_len = static_cast<uint32_t>(data.size());
    }
}

ELS_RNID vsk_els_rnid_request() {
    // Value initialisation zeroes the unnamed bytes and the padding, so the payload is 78 00 00 00
    // DF 00 00 00.
    ELS_RNID r{};
    r.code = ELS_CMD_RNID;
    r.Format = RNID_TOPOLOGY_DISC;
    return r;
}

vsk_frame_rc vsk_bsg_build_rport(vsk_bsg_frame& f, uint32_t code, std::span<const uint8_t> out,
                                 std::span<uint8_t> in, uint32_t timeout) {
    if (code != FC_BSG_RPT_ELS && code != FC_BSG_RPT_CT)
        return vsk_frame_rc::bad_code;
    if (out.empty() || in.empty())
        return vsk_frame_rc::no_payload;

    vsk_bsg_fill_header(f.hdr, f.req, f.reply, code, 0, timeout);
    // The remote-port layout is laid over the start of f.req and replaces what the header call
    // wrote there, so msgcode has to be set again. Fields not set here, such as the CT preamble,
    // go out as zero.
    fc_bsg_rport_request r{};
    r.msgcode = code;
    // Reading out[0] relies on the empty check above.
    if (code == FC_BSG_RPT_ELS)
        r.rqst_data.els_code = out[0];
    std::memcpy(static_cast<void*>(&f.req), &r, sizeof r);

    f.hdr.dout_xfer_len = static_cast<uint32_t>(out.size());
    f.hdr.dout_xferp = address_of(out.data());
    f.hdr.din_xfer_len = static_cast<uint32_t>(in.size());
    f.hdr.din_xferp = address_of(in.data());
    return vsk_frame_rc::ok;
}

vsk_frame_rc vsk_bsg_build_mgmt_response(vsk_bsg_frame& f, std::span<const uint8_t> answer, uint32_t tag,
                                         uint32_t timeout) {
    if (answer.empty())
        return vsk_frame_rc::no_payload;
    // The in length and address stay zero, so nothing but the reply record comes back.
    vsk_bsg_fill_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, TFCD_BSG_SEND_MGMT_RESP, timeout);
    f.req.cmd.mgmt_resp.tag = tag;
    f.hdr.request_len = TFCD_BSG_MGMT_RESP_LEN;
    f.hdr.dout_xfer_len = static_cast<uint32_t>(answer.size());
    f.hdr.dout_xferp = address_of(answer.data());
    return vsk_frame_rc::ok;
}

bool vsk_els_echo_falsely_rejected(std::span<const uint8_t> req, std::span<const uint8_t> rsp,
                                   uint32_t rcv_len) {
    static constexpr uint8_t echo[4] = {ELS_CMD_ECHO, 0, 0, 0};
    static constexpr uint8_t acc[4] = {ELS_CMD_ACC, 0, 0, 0};
    // The sizes are tested first so that neither comparison reads past a short span. The length
    // test uses rcv_len, since rsp.size() is only the room offered: a 12-byte ECHO needs rcv_len
    // 12, and 8 would leave it rejected.
    return req.size() >= 4 && rsp.size() >= 4 && std::equal(echo, echo + 4, req.begin()) &&
           std::equal(acc, acc + 4, rsp.begin()) && rcv_len == req.size();
}

bool vsk_els_write_ls_rjt(std::span<uint8_t> rsp, const fc_bsg_ctels_reply& reply) {
    if (rsp.size() < VSK_LS_RJT_LEN)
        return false;
    const uint8_t rjt[VSK_LS_RJT_LEN] = {ELS_CMD_LS_RJT,
                                         0,
                                         0,
                                         0,
                                         reply.rjt_data.action,
                                         reply.rjt_data.reason_code,
                                         reply.rjt_data.reason_explanation,
                                         reply.rjt_data.vendor_unique};
    // Just the first 8 bytes are replaced; anything behind them in a larger rsp keeps its old
    // content, so the caller should report a length of 8.
    std::copy(rjt, rjt + VSK_LS_RJT_LEN, rsp.begin());
    return true;
}

uint32_t vsk_ct_fs_type_did(uint8_t fs_type) {
    // In this range the type is itself the low address byte: 0xFA gives 0xFFFFFA.
    if (fs_type >= 0xFA && fs_type <= 0xFD)
        return 0xFFFF00u | fs_type;
    return 0xFFFFFC;
}

bool vsk_ct_well_known_did(uint32_t did) {
    // The low byte may be anything and bits 24 to 31 are ignored, so 0xFFFFFC matches while
    // 0xFFFC01 does not.
    return (did & 0xFFFF00u) == 0xFFFF00u;
}
