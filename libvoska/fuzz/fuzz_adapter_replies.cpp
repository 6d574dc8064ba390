// Fuzzes libvoska's entry points over the answers of an adapter and its driver. The harness is a
// small server of its own (fuzz/PrivateServer.h): one FCoE host with its FC host and one remote port
// in sysfs (and an FC port as board 1), their bsg nodes in /dev/bsg, and this harness's ioctl as the driver: every SG_IO on a
// bsg node echoes the request into the reply buffer and then takes from the input, in turn, whether
// the ioctl fails, the reply's result word and received length, patches of the reply data and the
// reply's own bytes. Driven: the mailbox path (READ_REV), multi-buffer SLI_CONFIG reads, region 23
// (persistent link-down, FIP parameters, FCF connection list) through the region reads, the FCF
// table walk, ELS and RNID, CT through both senders, and the SAN-diagnostics decoding of vendor
// events as the netlink listener hands them on.
#include <linux/bsg.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "PrivateServer.h"
#include "SgIoStandIn.h"
#include "vsk_api.h"
#include "vsk_bsg.h"

namespace {

bool gServer = false;
dev_t gBsgDevice = 0;
fuzz::Cursor gAnswers;

uint32_t Take(size_t n) {
    return gAnswers.Take(n);
}

void TakeInto(uint8_t* to, size_t n) {
    (void)gAnswers.TakeInto(to, n);
}

// The driver's answer to one bsg request.
int Answer(sg_io_v4& h) {
    if (gAnswers.Left() == 0) {
        errno = EIO;  // an adapter that has nothing more to say
        return -1;
    }
    const uint32_t control = Take(1);
    if ((control & 1) != 0) {
        errno = (control & 2) != 0 ? ETIMEDOUT : EIO;
        return -1;
    }
    auto* reply = reinterpret_cast<fc_bsg_reply*>(static_cast<uintptr_t>(h.response));
    FUZZ_CHECK(reply != nullptr && h.max_response_len >= sizeof(fc_bsg_reply));
    auto* in = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(h.din_xferp));
    const auto* out = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(h.dout_xferp));
    if (in != nullptr && out != nullptr && in != out) {
        std::memmove(in, out, std::min(h.din_xfer_len, h.dout_xfer_len));
    }
    std::memset(reply, 0, sizeof *reply);
    // Results are negative error numbers, as the transport reports them.
    reply->result = (control & 2) != 0 ? static_cast<uint32_t>(-static_cast<int32_t>(1 + Take(1) % 133)) : 0;
    reply->reply_payload_rcv_len = (control & 4) != 0 ? Take(2) : h.din_xfer_len;
    if ((control & 8) != 0) {
        TakeInto(reply->reply_data.bytes, sizeof reply->reply_data.bytes);
    }
    for (uint32_t patches = control >> 4; patches > 0 && in != nullptr && h.din_xfer_len > 0; --patches) {
        const uint32_t at = Take(2) % h.din_xfer_len;
        TakeInto(in + at, std::min<size_t>(Take(1), h.din_xfer_len - at));
    }
    h.response_len = sizeof(fc_bsg_reply);
    return 0;
}

// One SCSI host of the server as the kernel lays it out: the class entry a link into its PCI function.
bool AddHost(int n, const char* protocol, const char* device) {
    const std::string pci = "/sys/devices/pci0000:00/0000:00:0" + std::to_string(3 + n) + ".0/";
    const std::string name = "host" + std::to_string(n);
    const std::string host = pci + name + "/scsi_host/" + name + "/";
    const std::string fc = "/sys/class/fc_host/" + name + "/";
    const std::string rport = "/sys/class/fc_remote_ports/rport-" + std::to_string(n) + ":0-0/";
    const std::string wwn = std::to_string(n);
    const std::pair<std::string, std::string> files[] = {
        {pci + "device", std::string(device) + "\n"},
        {pci + "vendor", "0x10df\n"},
        {host + "unique_id", wwn + "\n"},
        {host + "fwrev", "11.2.156.27, sli-4:2:b\n"},
        {host + "protocol", std::string(protocol) + "\n"},
        {host + "npiv_info", "NPIV Physical\n"},
        {host + "serialnum", "FUZZ000" + wwn + "\n"},
        {host + "mbox", ""},
        {host + "info", "Fuzz adapter\n"},
        {fc + "port_name", "0x10000000c900000" + wwn + "\n"},
        {fc + "node_name", "0x20000000c900000" + wwn + "\n"},
        {fc + "port_id", "0x0101" + wwn + "0\n"},
        {fc + "fabric_name", "0x2000000533000001\n"},
        {fc + "port_state", "Online\n"},
        {fc + "port_type", "NPort (fabric via point-to-point)\n"},
        {fc + "speed", "10 Gbit\n"},
        {rport + "port_name", "0x20000000c900000" + std::to_string(3 + n) + "\n"},
        {rport + "node_name", "0x10000000c900000" + std::to_string(3 + n) + "\n"},
        {rport + "port_id", "0x0102" + wwn + "0\n"},
        {rport + "roles", "FCP Target\n"},
        {rport + "scsi_target_id", "0\n"},
        {rport + "port_state", "Online\n"},
        {"/dev/bsg/fc_" + name, ""},
        {"/dev/bsg/rport-" + wwn + ":0-0", ""},
    };
    for (const auto& [path, text] : files) {
        if (!fuzz::WriteServerFile(path, text)) {
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::create_directories("/sys/class/scsi_host", ec);
    std::filesystem::create_directory_symlink(
        "../../devices/pci0000:00/0000:00:0" + std::to_string(3 + n) + ".0/" + name + "/scsi_host/" + name,
        "/sys/class/scsi_host/" + name, ec);
    if (ec) {
        return false;
    }
    // The host list as a scan leaves it (the scan itself would load the SCSI generic module).
    auto record = std::make_unique<vsk_host>();
    record->id = static_cast<uint32_t>(n);
    record->brd_idx = n;
    vsk_host* added = vsk_host_insert(vsk_host_list, nullptr, std::move(record));
    ++vsk_host_count;
    vsk_sysfs_scan_host(added);
    vsk_sysfs_scan_rports(added);
    return added->pci_dev.has_value();
}

// The server: board 0 an FCoE function, board 1 a Fibre Channel port, each with one remote port.
bool BuildServer() {
    if (!fuzz::PrivateServer(true) || !AddHost(0, "fcoe", "0x0714") || !AddHost(1, "fc", "0xf100") ||
        ::mkdir(vsk_lock_dir, 0700) != 0) {
        return false;
    }
    struct stat st {};
    if (::stat("/dev/bsg", &st) != 0) {
        return false;
    }
    gBsgDevice = st.st_dev;
    const VSK_BRDINFO boards[2] = {};
    vsk_sd_init(boards, 2);
    return true;
}

int NoteEvent(uint32_t, HBA_WWN, uint32_t, uint32_t, void*, SD_event* event) {
    FUZZ_CHECK(event != nullptr);
    return 0;
}

// One registration for every category and subcategory the SAN diagnostics offer.
void RegisterSanDiagEvents() {
    const HBA_WWN own{};
    for (uint32_t category : {1u, 2u, 4u, 8u, 16u}) {
        for (uint32_t sub = 1; sub <= 64; sub <<= 1) {
            uint32_t handle = 0;
            static int context = 0;
            (void)VSK_SD_RegisterForEvent(0, own, category, sub, &context, &handle, NoteEvent);
        }
    }
}

constexpr HBA_WWN kRemotePort = {{0x20, 0x00, 0x00, 0x00, 0xC9, 0x00, 0x00, 0x03}};

}  // namespace

bool fuzz::OwnsSgIoFile(const struct stat& st) {
    return gServer && st.st_dev == gBsgDevice && S_ISREG(st.st_mode);
}

int fuzz::AnswerSgIo(void* hdr) {
    return Answer(*static_cast<sg_io_v4*>(hdr));
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gServer = BuildServer();
    if (!gServer) {
        std::perror("fuzz_adapter_replies: no private server, nothing is fuzzed");
        return 0;
    }
    RegisterSanDiagEvents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!gServer) {
        return 0;
    }
    gAnswers.Reset(data, size);

    // The mailbox path.
    alignas(8) uint8_t block[256] = {0, MBX_READ_REV};
    auto* mb = reinterpret_cast<MAILBOX_t*>(block);
    (void)VSK_IssueMboxWithRetryV2(0, mb, 64, 1, 0);

    // Multi-buffer SLI_CONFIG reads: two buffers after the block.
    std::vector<uint8_t> image(256 + 300 + 500, 0);
    image[1] = MBX_SLI_CONFIG;
    const uint32_t word1 = 2u << 3;
    const uint32_t lengths[2] = {300, 500};
    std::memcpy(image.data() + 4, &word1, 4);
    std::memcpy(image.data() + 24 + 8, &lengths[0], 4);
    std::memcpy(image.data() + 36 + 8, &lengths[1], 4);
    (void)IssueExtendedSLIConfig(0, reinterpret_cast<MAILBOX_t*>(image.data()), MAILBOX_READ, MAILBOX_NONEMBEDDED,
                                 static_cast<uint32_t>(image.size() / 4));

    // Region 23 and the FCF table.
    uint16_t linkDown = 0;
    (void)VSK_GetPersistLinkDown(1, &linkDown);
    VSK_FCoEParam param{};
    param.version = 1;
    (void)VSK_FCoEGetParams(0, &param);
    std::vector<uint8_t> connect(4 + 16 * sizeof(VSK_FCoEFCFConnectEntry), 0);
    auto* connectList = reinterpret_cast<VSK_FCoEConnectList*>(connect.data());
    connectList->version = 1;
    connectList->numberOfEntries = 16;
    if (VSK_FCoEGetFCFConnectList(0, connectList) == 0) {
        FUZZ_CHECK(connectList->numberOfEntries <= 16);
    }
    std::vector<uint8_t> fcfs(8 + 4 * sizeof(VSK_FCoEFCFInfo), 0);
    auto* fcfList = reinterpret_cast<VSK_FCoEFCFList*>(fcfs.data());
    fcfList->version = 1;
    fcfList->numberOfEntries = 4;
    (void)VSK_FCoEGetFCFList(0, fcfList);

    // ELS, RNID and CT to the remote port.
    HBA_WWN wwn = kRemotePort;
    uint8_t rnid[256];
    uint32_t rnidSize = sizeof rnid;
    if (SendRNID(0, &wwn, PORT_WWN, rnid, &rnidSize) == 0) {
        FUZZ_CHECK(rnidSize <= sizeof rnid);
    }
    DestID dest{};
    std::memcpy(dest.wwpn, kRemotePort.wwn, sizeof dest.wwpn);
    uint8_t echo[8] = {0x10};
    uint8_t elsAnswer[64];
    uint32_t elsSize = sizeof elsAnswer;
    if (VSK_SendELSCmd(0, &dest, echo, sizeof echo, elsAnswer, &elsSize) == 0) {
        FUZZ_CHECK(elsSize <= sizeof elsAnswer);
    }
    uint8_t ct[32] = {1, 0, 0, 0, 0xFC, 2, 0, 0, 0x01, 0x12};
    uint8_t ctAnswer[512];
    uint32_t ctSize = sizeof ctAnswer;
    (void)SendMgmtCommand(0, kRemotePort, ct, sizeof ct, ctAnswer, &ctSize, 0);
    FUZZ_CHECK(static_cast<int32_t>(ctSize) <= static_cast<int32_t>(sizeof ctAnswer));
    const int got = GetCTInfo(0, 0xFFFFFC, ct, sizeof ct, ctAnswer, sizeof ctAnswer);
    FUZZ_CHECK(got <= static_cast<int>(sizeof ctAnswer));

    // A vendor event as the netlink listener hands it on: the rest of the input is its data.
    const size_t rest = gAnswers.Left();
    std::vector<uint32_t> words(rest / 4 + 1, 0);
    std::memcpy(words.data(), gAnswers.At(), rest);
    signal_async_event_handler(0, 1, TFCDH_EVT_VENDOR_UNIQUE, words.data(), static_cast<uint32_t>(rest));
    return 0;
}
