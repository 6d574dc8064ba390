// Fuzzes libvoska's reading of what the adapter and the driver answer: region 23 (the persistent
// link-down record as the library rewrites it, the FCF connection and FIP records), the FCF table
// reply, multi-buffer SLI_CONFIG replies, the mailbox reply data, rejected ELS replies, the SAN
// diagnostics control and data records, and the CT and SCSI answers of the senders. The senders go
// through this harness's own ioctl: an SG_IO on one of its device files takes the driver's answer
// (status words, lengths, data and sense) from the input; everything else goes to the kernel.
#include <fcntl.h>
#include <linux/bsg.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "SgIoStandIn.h"
#include "vsk_api.h"
#include "vsk_bsg.h"
#include "vsk_fcoe.h"
#include "vsk_scsi.h"

namespace {

const uint8_t* gData = nullptr;
size_t gSize = 0;
ino_t gNode = 0;  // the device file the senders are given

// The input from byte `at` on, zero-padded to n bytes.
std::vector<uint8_t> Padded(size_t at, size_t n) {
    std::vector<uint8_t> v(n, 0);
    if (at < gSize) {
        std::memcpy(v.data(), gData + at, std::min(n, gSize - at));
    }
    return v;
}

uint32_t Word(size_t at) {
    const std::vector<uint8_t> b = Padded(at, 4);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// The driver's answer to one SG_IO: words 0-3 of the input are the status words, then the data.
int Answer(void* arg) {
    const uint32_t control = Word(0);
    if ((control & 1) != 0) {
        errno = EIO;
        return -1;
    }
    const std::vector<uint8_t> data = Padded(16, 4096);
    if (*static_cast<const int*>(arg) == 'Q') {  // bsg (sg_io_v4)
        auto* h = static_cast<sg_io_v4*>(arg);
        auto* reply = reinterpret_cast<fc_bsg_reply*>(static_cast<uintptr_t>(h->response));
        FUZZ_CHECK(reply != nullptr && h->max_response_len >= sizeof(fc_bsg_reply));
        reply->result = (control & 2) != 0 ? Word(4) : 0;
        reply->reply_payload_rcv_len = Word(8);
        std::memcpy(reply->reply_data.bytes, data.data(), sizeof reply->reply_data.bytes);
        h->response_len = sizeof(fc_bsg_reply);
        if (h->din_xfer_len > 0) {
            std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(h->din_xferp)), data.data(),
                        std::min<size_t>(h->din_xfer_len, data.size()));
        }
        h->din_resid = static_cast<int32_t>(Word(12));
        return 0;
    }
    auto* h = static_cast<sg_io_hdr*>(arg);  // SCSI generic
    FUZZ_CHECK(h->interface_id == 'S');
    h->status = static_cast<uint8_t>(control >> 8);
    h->host_status = static_cast<uint16_t>(control >> 16);
    h->driver_status = static_cast<uint16_t>(Word(4));
    // The kernel never writes more sense than the room it was given.
    h->sb_len_wr = static_cast<uint8_t>(std::min<uint32_t>(Word(8) & 0xFF, h->mx_sb_len));
    std::memcpy(h->sbp, data.data(), h->sb_len_wr);
    h->resid = static_cast<int>(Word(12));
    if (h->dxfer_len > 0 && h->dxferp != nullptr) {
        std::memcpy(h->dxferp, data.data(), std::min<size_t>(h->dxfer_len, data.size()));
    }
    return 0;
}

// The device file handed to the senders, and an open descriptor of it.
const std::string& Node() {
    static const std::string path = [] {
        static const uint8_t kNothing[1] = {0};
        std::string p = fuzz::AsNamedFile(kNothing, 0, "sg0");
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0) {
            std::abort();
        }
        gNode = st.st_ino;
        return p;
    }();
    return path;
}

// The persistent link-down record as VSK_SetPersistLinkDown rewrites an image it has read.
void RewriteLinkDown(std::vector<uint8_t> image, uint16_t option) {
    std::vector<uint8_t> rebuild(vsk_r23_size, 0);
    int off = -1;
    const int rc = vsk_r23_find(image.data(), 0xA2, &off);
    if (rc == -2) {
        FUZZ_CHECK(off >= 8 && off + 4 <= static_cast<int>(vsk_r23_size));
        (void)create_driver_specific(option, off, image.data());
        return;
    }
    if (rc != 0 || off + 8 > static_cast<int>(vsk_r23_size) - 1) {
        return;
    }
    int end = -1;
    if (remove_driver_specific(image.data(), rebuild.data(), off, &end) != 0) {
        return;
    }
    FUZZ_CHECK(end >= 0 && end <= static_cast<int>(vsk_r23_size));
    int newLength = 0;
    if (rebuild_port_status(image.data(), option, off, &newLength) != 0) {
        return;
    }
    if (end + newLength + 4 <= static_cast<int>(vsk_r23_size)) {
        (void)add_driver_specific(image.data(), off, rebuild.data(), end, newLength);
    }
}

}  // namespace

bool fuzz::OwnsSgIoFile(const struct stat& st) {
    return gNode != 0 && st.st_ino == gNode;
}

int fuzz::AnswerSgIo(void* hdr) {
    return Answer(hdr);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gData = data;
    gSize = size;
    const std::string& node = Node();

    // Region 23.
    const std::vector<uint8_t> image = Padded(0, vsk_r23_size);
    RewriteLinkDown(image, 0);
    RewriteLinkDown(image, 1);
    for (uint8_t type : {uint8_t{vsk_r23_fcfc_type}, uint8_t{vsk_r23_fip_type}}) {
        int off = -1;
        if (vsk_r23_find(image.data(), type, &off) != 0) {
            continue;
        }
        FUZZ_CHECK(off >= 8 && off + 4 <= static_cast<int>(vsk_r23_size));
        if (type == vsk_r23_fcfc_type && off + static_cast<int>(sizeof(FCFChdr)) <= static_cast<int>(vsk_r23_size) - 1) {
            std::vector<VSK_FCoEFCFConnectEntry> entries(vsk_fcoe_max_connect);
            (void)vsk_r23_read_fcf_connect(image.data(), off, entries.data(), static_cast<uint32_t>(entries.size()));
        } else if (type == vsk_r23_fip_type && off + static_cast<int>(sizeof(FIPhdr)) <= static_cast<int>(vsk_r23_size) - 1) {
            VSK_FCoEParam param;
            vsk_r23_read_fip(image.data(), off, param);
        }
    }

    // The FCF table reply.
    const std::vector<uint8_t> exchange = Padded(0, vsk_fcf_exchange_len);
    const vsk_tfcd_sli4_read_fcf_table_rsp rsp = vsk_fcf_response(exchange);
    VSK_FCoEFCFInfo info;
    vsk_fcf_fill_info(rsp.record, info);

    // Multi-buffer SLI_CONFIG: the plan from the block, every reply taken back into the image.
    for (mailbox_format fmt : {MAILBOX_NONEMBEDDED, MAILBOX_EMBEDDED_HBD}) {
        std::vector<uint8_t> sli = Padded(0, std::max<size_t>(size, 256));
        vsk_sli_config_plan plan;
        if (vsk_sli_config_plan_exchange(sli, fmt, plan) != vsk_frame_rc::ok) {
            continue;
        }
        FUZZ_CHECK(plan.total <= sli.size() && plan.count <= plan.chunk.size());
        const std::vector<uint8_t> buf = Padded(4, VSK_BSG_MBOX_BUF_LEN);
        for (mailbox_type mode : {MAILBOX_READ, MAILBOX_WRITE}) {
            for (uint32_t i = 0; i < plan.count; ++i) {
                (void)vsk_sli_config_take(plan, i, mode, buf, sli);
            }
        }
    }

    // Mailbox reply data.
    const std::vector<uint8_t> in = Padded(0, VSK_BSG_MBOX_BUF_LEN);
    const std::span<const uint8_t> reply = vsk_bsg_mbox_reply_data(in, Word(0));
    FUZZ_CHECK(reply.empty() || (reply.data() >= in.data() + 256 && reply.data() + reply.size() <= in.data() + in.size()));

    // A rejected ELS.
    const std::vector<uint8_t> els = Padded(0, 16);
    (void)vsk_els_echo_falsely_rejected(std::span<const uint8_t>(els.data(), 4), std::span<const uint8_t>(els.data() + 4, 4),
                                        Word(8));
    fc_bsg_ctels_reply ctels;
    std::memcpy(&ctels, els.data(), sizeof ctels);
    uint8_t rjt[8];
    for (size_t room : {size_t{4}, sizeof rjt}) {
        (void)vsk_els_write_ls_rjt(std::span<uint8_t>(rjt, room), ctels);
    }

    // SAN diagnostics: the control attribute and one data record.
    const std::string_view text = fuzz::AsText(data, size);
    const vsk_sd_ctrl ctrl = vsk_sd_parse_ctrl(text);
    FUZZ_CHECK(ctrl.bounds_count <= SD_MAX_BUCKETS);
    SD_IO_Latency_Response latency{};
    (void)vsk_sd_parse_record(text.substr(0, 238), latency);

    // The senders' answers.
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    uint8_t ct[64] = {1, 0, 0, 0, 0xFC, 2};
    uint8_t ctAnswer[512];
    const int received = send_bsg_ct(fd, ct, sizeof ct, ctAnswer, sizeof ctAnswer);
    if ((Word(0) & 3) == 0) {  // the driver's result word was 0: the count of bytes received
        FUZZ_CHECK(received >= 0 && received <= static_cast<int>(sizeof ctAnswer));
    }
    ::close(fd);

    uint8_t inquiry[255];
    uint8_t sense[32];
    uint32_t dataSize = sizeof inquiry;
    uint32_t senseSize = sizeof sense;
    if (vsk_send_scsi_inq(node.c_str(), 1, 0x83, inquiry, &dataSize, sense, &senseSize) == 0) {
        FUZZ_CHECK(dataSize <= sizeof inquiry && senseSize <= sizeof sense);
    }
    uint8_t cdb[10] = {0x25};
    uint8_t capacity[8];
    dataSize = sizeof capacity;
    senseSize = sizeof sense;
    if (vsk_send_scsi_cmd(node.c_str(), SG_DXFER_FROM_DEV, 1000, cdb, sizeof cdb, capacity, &dataSize, sense,
                          &senseSize) == 0) {
        FUZZ_CHECK(dataSize <= sizeof capacity && senseSize <= sizeof sense);
    }
    return 0;
}
