// Fuzzes libvoska's readers of sysfs attributes. The harness runs in a mount namespace of its own with
// an empty tmpfs over /sys/class (fuzz/PrivateServer.h); each input fills every attribute file the
// library's compatibility table knows (host, FC host, remote and virtual ports), one input line per
// file in turn. Then every typed reader reads every file, the host and remote-port scans and the
// HBA-API port attributes read theirs, and
// the texts taken apart after a read (the virtual port's npiv_info, the FC-4 types, the host link, the
// SAN diagnostics control attribute, the logging mask) take each line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "PrivateServer.h"
#include "vsk_api.h"
#include "vsk_mmm.h"

namespace {

bool gPrivateSysfs = false;

// The directory of one instance of a table row's class.
std::string InstanceDir(const std::string& classDir) {
    if (classDir == "/sys/class/fc_remote_ports") {
        return classDir + "/rport-0:0-0/";
    }
    if (classDir == "/sys/class/fc_vports") {
        return classDir + "/vport-0:0-0/";
    }
    return classDir + "/host0/";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gPrivateSysfs = fuzz::PrivateServer(false);
    if (!gPrivateSysfs) {
        std::perror("fuzz_sysfs_attrs: no private /sys/class, only the texts are fuzzed");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> lines = fuzz::Lines(fuzz::AsText(data, size));
    if (lines.empty()) {
        lines.emplace_back();
    }
    for (const std::string& line : lines) {
        (void)vsk_npiv_info_vpi(line.c_str());
        uint8_t bits[32] = {};
        vsk_parse_fc4_types(line.c_str(), bits);
        if (const std::optional<std::string> dir = vsk_pci_dev_from_link(line)) {
            FUZZ_CHECK(dir->rfind("/sys/devices", 0) == 0 && dir->back() == '/');
        }
        (void)vsk_mask_from_text(line.c_str());
    }
    const vsk_sd_ctrl ctrl = vsk_sd_parse_ctrl(fuzz::AsText(data, size));
    FUZZ_CHECK(ctrl.bounds_count <= SD_MAX_BUCKETS);
    if (!gPrivateSysfs) {
        return 0;
    }

    // Every attribute of the table, filled line by line.
    std::vector<std::pair<std::string, std::string>> files;
    size_t k = 0;
    for (const MMM_SYSFS* row = mmm_set_sys_class(); row->dir_string[0] != '\0'; ++row, ++k) {
        const std::string dir = InstanceDir(row->dir_string);
        FUZZ_CHECK(fuzz::WriteServerFile(dir + row->file_string, lines[k % lines.size()]));
        files.emplace_back(dir, row->file_string);
    }
    for (const auto& [dir, file] : files) {
        char text[256];
        if (vsk_sysfs_read_str(dir.c_str(), file.c_str(), text, sizeof text) != nullptr) {
            FUZZ_CHECK(std::memchr(text, '\0', sizeof text) != nullptr);
        }
        (void)vsk_sysfs_read_int(dir.c_str(), file.c_str());
        (void)vsk_sysfs_read_uint(dir.c_str(), file.c_str());
        (void)vsk_sysfs_read_hexuint32(dir.c_str(), file.c_str());
        (void)vsk_sysfs_read_hexuint64(dir.c_str(), file.c_str());
        uint8_t wwn[8];
        vsk_sysfs_read_wwn(dir.c_str(), file.c_str(), wwn);
        if (const std::optional<std::string> t = vsk_sysfs_read_text(dir.c_str(), file.c_str())) {
            FUZZ_CHECK(!t->empty() && t->size() < 256);
        }
    }

    // The host as a scan reads it, and its port as the HBA API reports it.
    sysfs_ver = LK2_6_12;
    vsk_host host;
    host.id = 0;
    host.brd_idx = 0;
    vsk_sysfs_scan_host(&host);
    vsk_sysfs_scan_rports(&host);
    host.rwlock.read_lock();
    HBA_PORTATTRIBUTES attributes{};
    (void)vsk_sysfs_read_port(&host.port, &attributes);
    (void)vsk_sysfs_read_mlomode(&host.port);
    for (vsk_port* remote = host.port_list.get(); remote != nullptr; remote = remote->next.get()) {
        (void)vsk_sysfs_read_port(remote, &attributes);
    }
    host.rwlock.unlock();
    return 0;
}
