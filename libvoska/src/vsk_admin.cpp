// Library frame and board table: bringing the library up and down, board numbering and entries,
// PCI ids, board modes and adapter resets.
#include "vsk_api.h"
#include "vsk_mmm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

int global_fcfd = -1;

namespace {

const named_const board_mode_words[] = {
    {"online", DDI_ONDI}, {"offline", DDI_OFFDI}, {"warm", DDI_WARMDI}, {"dump", DDI_FWDUMPDI}, {"error", DDI_DIAGDI},
    {nullptr, 0},
};

const char* reset_word(uint32_t type) {
    switch (type) {
    case SLI_RESET_SELECTIVE:
        return "selective";
    case SLI_RESET_COORDINATED:
        return "coordinated";
    case SLI_RESET_FW_RESET:
        return "fw_reset";
    default:
        return nullptr;
    }
}

// The PCI address element of a host's PCI path ("/0000:05:00.2/"): bus, device, function.
bool pci_address(const std::string& pci_dev, unsigned* bus, unsigned* dev, unsigned* fn) {
    if (pci_dev.size() < 2)
        return false;
    const size_t end = pci_dev.rfind('/', pci_dev.size() - 1);
    const size_t start = end == std::string::npos || end == 0 ? std::string::npos : pci_dev.rfind('/', end - 1);
    if (start == std::string::npos)
        return false;
    const std::string elem = pci_dev.substr(start, end - start + 1);
    return std::sscanf(elem.c_str(), "/%*x:%x:%x.%x/", bus, dev, fn) == 3;
}

void fill_entry(const vsk_host* host, unsigned bus, unsigned dev, unsigned fn, VSK_BRDINFO& b) {
    const char* pci = host->pci_dev->c_str();
    b.a_mem_hi = b.a_mem_low = b.a_flash_hi = b.a_flash_low = b.a_ctlreg_hi = b.a_ctlreg_low = 0xFFFFFFFFu;
    b.a_intrlvl = static_cast<uint32_t>(vsk_sysfs_read_int(pci, "irq"));
    b.a_pci = (vsk_sysfs_read_hexuint32(pci, "device") << 16) | (vsk_sysfs_read_hexuint32(pci, "vendor") & 0xFFFF);
    b.a_busid = bus;
    b.a_devid = dev;
    b.a_pciFunc = static_cast<uint8_t>(fn);
    b.a_siglvl = 10;
    b.a_ddi = static_cast<uint16_t>(host->vend_idx);
    vsk_host_drv_ver(host, b.a_drvrid, sizeof b.a_drvrid);
    const std::string dir = vsk_host_dir(host);
    char text[256];
    std::memset(b.a_fwname, 0, sizeof b.a_fwname);
    if (vsk_sysfs_read_str(dir.c_str(), "fwrev", text, sizeof text) != nullptr)
        std::memcpy(b.a_fwname, text, std::min<size_t>(std::strlen(text), 30));
    b.a_offmask = vsk_sysfs_read_str(dir.c_str(), "board_mode", text, sizeof text) != nullptr
                      ? str2enum(text, board_mode_words)
                      : 0;
    std::memcpy(b.a_wwpn, host->port.wwpn, sizeof b.a_wwpn);
    b.a_onmask = ONDI_MBOX | ONDI_IOINFO | ONDI_LNKINFO | ONDI_NODEINFO | ONDI_RMEM | ONDI_RPCI | ONDI_RCTLREG |
                 ONDI_CFGPARAM | ONDI_CT | ONDI_HBAAPI | ONDI_LTL_ENDIAN;
    struct stat st {};
    const std::string slimem = dir + "slimem";
    b.a_onmask |= (::stat(slimem.c_str(), &st) == 0 && st.st_size == 4096) ? ONDI_SLI1 : ONDI_SLI2;
}

}  // namespace

extern "C" VSK_EXPORT uint32_t VSK_InitDiagEnv(vsk_brdinfo* ba, uint32_t count) try {
    libvoska_open_syslog();
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (global_fcfd == -1)
        global_fcfd = ::open("/dev/zorvfcoemgmt", O_RDWR | O_CLOEXEC);

    libvoska_syslog(LOG_MMM, "%s - Dumping MMM before updating tables", __func__);
    vsk_show_mmm(0);
    if (!get_tfcd_management_version())
        return 0;
    libvoska_syslog(LOG_MMM, "%s - Dumping MMM after tables have been updated", __func__);
    vsk_show_mmm(0);

    uint32_t boards = 0;
    if (vsk_host_list) {
        for (const vsk_host* h = vsk_host_list.get(); h != nullptr; h = h->next.get())
            ++boards;
    } else {
        boards = vsk_sysfs_scan_hosts(vsk_host_list);
        if (boards == 0) {
            libvoska_syslog(LOG_ERROR, "%s - No tfcd hosts found", __func__);
            return 0;
        }
        if (net_link_init() != 0) {
            libvoska_syslog(LOG_ERROR, "%s - Failed to initialize net_link interface", __func__);
            return 0;
        }
        if (!vsk_host_list) {
            libvoska_syslog(LOG_ERROR, "%s - no boards found", __func__);
            return 0;
        }
    }

    uint32_t i = 0;
    for (vsk_host* h = vsk_host_list.get(); h != nullptr; h = h->next.get()) {
        unsigned bus = 0, dev = 0, fn = 0;
        if (!h->pci_dev || !pci_address(*h->pci_dev, &bus, &dev, &fn))
            continue;
        if (ba != nullptr && i < count) {
            h->brd_idx = static_cast<int>(i);
            fill_entry(h, bus, dev, fn, ba[i]);
        }
        ++i;
    }
    if (i == 0) {
        libvoska_syslog(LOG_ERROR, "%s - no boards found", __func__);
        return 0;
    }
    if (i != boards)
        libvoska_syslog(LOG_ADMIN, "%s - callers limit %d allocated %d scanned %d", __func__, static_cast<int>(count),
                        static_cast<int>(i), static_cast<int>(boards));
    vsk_sd_init(ba, i);
    if (open_tfcdvsk() != 0) {
        VSK_FreeDiagEnv();
        libvoska_syslog(LOG_ERROR, "%s - open_tfcdvsk failed", __func__);
        return 0;
    }
    libvoska_syslog(LOG_ADMIN, "%s - pid %d %d boards found", __func__, static_cast<int>(::getpid()),
                    static_cast<int>(boards));
    return boards;
} catch (...) {
    return 0;
}

extern "C" VSK_EXPORT uint32_t InitDiagEnv(brdinfo* ba) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (ba == nullptr)
        return 0;
    std::vector<VSK_BRDINFO> boards(32);
    const uint32_t n = std::min<uint32_t>(VSK_InitDiagEnv(boards.data(), 32), 32);
    for (uint32_t i = 0; i < n; ++i) {
        const VSK_BRDINFO& from = boards[i];
        brdinfo& to = ba[i];
        to.a_mem_hi = from.a_mem_hi;
        to.a_mem_low = from.a_mem_low;
        to.a_flash_hi = from.a_flash_hi;
        to.a_flash_low = from.a_flash_low;
        to.a_ctlreg_hi = from.a_ctlreg_hi;
        to.a_ctlreg_low = from.a_ctlreg_low;
        to.a_intrlvl = from.a_intrlvl;
        to.a_pci = from.a_pci;
        to.a_busid = from.a_busid;
        to.a_devid = from.a_devid;
        to.a_ddi = static_cast<uint8_t>(from.a_ddi & 0xFF);
        to.a_onmask = from.a_onmask;
        to.a_offmask = from.a_offmask;
        std::memcpy(to.a_drvrid, from.a_drvrid, sizeof to.a_drvrid);
        std::memcpy(to.a_fwname, from.a_fwname, sizeof to.a_fwname);
    }
    return n;
} catch (...) {
    return 0;
}

extern "C" VSK_EXPORT uint32_t VSK_FreeDiagEnv(void) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // The listener files events in the hosts' records: it stops before they go.
    net_link_exit();
    vsk_sd_deinit();
    // Ports and LUNs go with their host; the chain is taken apart from the head.
    while (vsk_host_list) {
        std::unique_ptr<vsk_host> host = std::move(vsk_host_list);
        vsk_host_list = std::move(host->next);
        while (host->port_list) {
            std::unique_ptr<vsk_port> port = std::move(host->port_list);
            host->port_list = std::move(port->next);
            port->host = nullptr;
            while (port->lun_list) {
                std::unique_ptr<vsk_lun> lun = std::move(port->lun_list);
                port->lun_list = std::move(lun->next);
                vsk_lun_free(std::move(lun));
            }
            vsk_port_free(std::move(port));
        }
        vsk_host_free(host);
    }
    vsk_host_count = 0;
    libvoska_syslog(LOG_ADMIN, "%s - pid %d Finished", __func__, static_cast<int>(::getpid()));
    libvoska_syslog_unlink();
    if (global_fcfd != -1) {
        ::close(global_fcfd);
        global_fcfd = -1;
    }
    return 0;
}

extern "C" VSK_EXPORT uint32_t FreeDiagEnv(void) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return VSK_FreeDiagEnv();
}

extern "C" VSK_EXPORT uint32_t VSK_GetPCIIds(uint32_t board, VSK_PCIIds* PCIIds) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    vsk_host* host = vsk_host_find_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no host on board %d", __func__, static_cast<int>(board));
        return 3;
    }
    uint32_t rc = 0;
    unsigned long seg = 0, bus = 0, dev = 0, fn = 0;
    const size_t end = host->pci_dev ? host->pci_dev->rfind('/', host->pci_dev->size() - 1) : std::string::npos;
    const size_t start = end == std::string::npos || end == 0 ? std::string::npos : host->pci_dev->rfind('/', end - 1);
    if (PCIIds == nullptr) {
        rc = 4;
    } else if (start == std::string::npos ||
               std::sscanf(host->pci_dev->c_str() + start, "/%lx:%lx:%lx.%lx/", &seg, &bus, &dev, &fn) != 4) {
        libvoska_syslog(LOG_ERROR, "%s - board %d no pci_dev", __func__, static_cast<int>(board));
        rc = 1;
    } else {
        PCIIds->pciSegment = seg;
        PCIIds->pciBus = bus;
        PCIIds->pciDevice = dev;
        PCIIds->pciFunction = fn;
    }
    vsk_host_unlock(host);
    return rc;
}

extern "C" VSK_EXPORT uint32_t SetBrdEnv(uint32_t board, uint32_t flag) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    vsk_host* host = vsk_host_find_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - host not found for board %d", __func__, static_cast<int>(board));
        return 0;
    }
    const std::string dir = vsk_host_dir(host);
    if (flag != DDI_SHOW) {
        char word[16];
        if (enum2str(word, sizeof word, flag, board_mode_words) == 0) {
            vsk_host_unlock(host);
            libvoska_syslog(LOG_ERROR, "%s - flag %d out of range on board %d", __func__, static_cast<int>(flag),
                            static_cast<int>(board));
            return 0;
        }
        const int rc = vsk_sysfs_write_str(dir.c_str(), "board_mode", word);
        if (rc == 0) {
            vsk_host_unlock(host);
            return flag;
        }
        if (flag == DDI_FWDUMPDI) {
            vsk_host_unlock(host);
            libvoska_syslog(LOG_ERROR, "%s - forced firmware dump on board %d failed: rc:%d\n", __func__,
                            static_cast<int>(board), rc);
            return 0;
        }
    }
    char text[256];
    const uint32_t mode =
        vsk_sysfs_read_str(dir.c_str(), "board_mode", text, sizeof text) != nullptr ? str2enum(text, board_mode_words) : 0;
    vsk_host_unlock(host);
    return mode;
}

extern "C" VSK_EXPORT uint32_t SetDiagEnv(uint32_t flag) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    uint32_t result = 0;
    for (uint32_t board = 0; board < vsk_host_count; ++board) {
        result = SetBrdEnv(board, flag);
        if (result == 0)
            break;
    }
    return result;
}

extern "C" VSK_EXPORT uint32_t VSK_SetDumpEnv(uint32_t board, uint32_t flag) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host* host = vsk_host_find_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - host not found for board %d", __func__, static_cast<int>(board));
        return 1;
    }
    vsk_host_unlock(host);
    const uint32_t mode = SetBrdEnv(board, flag == DDI_OFFDI ? static_cast<uint32_t>(DDI_DIAGDI) : flag);
    return mode == DDI_DIAGDI ? 2 : mode;
} catch (...) {
    return 1;
}

extern "C" VSK_EXPORT uint32_t VSK_ResetAdapter(uint32_t board, uint32_t type) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    vsk_host* host = vsk_host_find_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no host for board %d", __func__, static_cast<int>(board));
        return 1;
    }
    const char* word = reset_word(type);
    if (word == nullptr) {
        vsk_host_unlock(host);
        libvoska_syslog(LOG_ERROR, "%s - invalid reset type %d", __func__, static_cast<int>(type));
        return 4;
    }
    const std::string dir = vsk_host_dir(host);
    const int b = static_cast<int>(board);
    const int t = static_cast<int>(type);
    if (type == SLI_RESET_FW_RESET) {
        const int rc = vsk_sysfs_write_str(dir.c_str(), "board_mode", "fw_reset");
        if (rc == 0) {
            vsk_host_unlock(host);
            return 0;
        }
        if (rc == EPERM) {
            libvoska_syslog(LOG_ERROR, "%s - board %d reset type:%d reset not supported, fall back to selective reset\n",
                            __func__, b, t);
            type = SLI_RESET_SELECTIVE;
            word = "selective";
        } else {
            vsk_host_unlock(host);
            if (rc == 2)
                libvoska_syslog(LOG_ERROR,
                                "%s - board %d reset type:%d failed due to not able to open sysfs file handler\n",
                                __func__, b, t);
            else if (rc == EACCES)
                libvoska_syslog(LOG_ERROR, "%s - board %d reset type:%d failed due to driver hba reset enable turned off\n",
                                __func__, b, t);
            else
                libvoska_syslog(LOG_ERROR, "%s - board %d reset type:%d reset failed\n", __func__, b, t);
            return 1;
        }
    }
    int rc = vsk_sysfs_write_str(dir.c_str(), "issue_reset", word);
    if (rc == EACCES) {
        vsk_host_unlock(host);
        libvoska_syslog(LOG_ERROR, "%s - board %d reset type:%d failed due to driver hba reset enable turned off\n",
                        __func__, b, static_cast<int>(type));
        return 1;
    }
    if (rc != 0 && type == SLI_RESET_COORDINATED) {
        word = "selective";
        rc = vsk_sysfs_write_str(dir.c_str(), "issue_reset", word);
        if (rc == 0)
            libvoska_syslog(LOG_ADMIN, "%s - board %d fall back to selective reset success", __func__, b);
        else
            libvoska_syslog(LOG_ERROR, "%s - board %d fall back to selective reset failed", __func__, b);
    }
    vsk_host_unlock(host);
    // The utility activates new firmware through this reset: a reset that was not done is a failure.
    if (rc != 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d reset type:%d reset failed\n", __func__, b, static_cast<int>(type));
        return 1;
    }
    libvoska_syslog(LOG_ADMIN, "%s - board %d issue reset %s success", __func__, b, word);
    return 0;
}
