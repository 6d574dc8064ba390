// Library frame and board table: bringing the library up and down, board numbering and entries,
// PCI ids, board modes and adapter resets; the port settings kept in the driver and the library's
// own store: QoS and FCP priority rules, LUN priority (KRD).
#include "vsk_api.h"
#include "vsk_mmm.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <forward_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Manages the board table, board modes and resets, the FCP priority rules and the LUN priority
// settings behind a C interface. VSK_InitDiagEnv opens the management device, fills the shared
// host list and starts the event listener; VSK_FreeDiagEnv undoes this in reverse dependency
// order. Board calls look a host up by number, hold it read-locked and turn the request into sysfs
// attribute reads and writes, or a driver request for priority rules. LUN priority calls share one
// frame, krd_call, then go to the running driver or to a text store that is rewritten under a file
// lock and renamed into place.
int global_fcfd = -1;

namespace {

// How the last VSK_InitDiagEnv ended (VSK_GetInitDiagStatus): 0 with the driver's own list, which is
// empty when no host of the driver qualifies; 1 when the list could not be had.
std::atomic<uint32_t> init_status{1};

// Used in both directions: SetBrdEnv turns a flag into the word it writes to board_mode, and the
// word read back is turned into a flag again. The null entry ends the table, so new modes go
// before it.
const named_const board_mode_words[] = {
    {"online", DDI_ONDI}, {"offline", DDI_OFFDI}, {"warm", DDI_WARMDI}, {"dump", DDI_FWDUMPDI}, {"error", DDI_DIAGDI},
    {nullptr, 0},
};

// A null result is how VSK_ResetAdapter recognises a type it does not offer, so a new reset type
// needs a case here before that call will accept it.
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
    // Two slashes are needed to enclose an element. Shorter text is refused here, which also keeps
    // size() - 1 below from wrapping on an empty string.
    if (pci_dev.size() < 2)
        return false;
    // Takes the last element between slashes, so a longer path with bridges in front works too.
    // For "/0000:05:00.2/" the last slash is at 13 and the one before at 0, and the whole text is
    // the element.
    const size_t end = pci_dev.rfind('/', pci_dev.size() - 1);
    const size_t start = end == std::string::npos || end == 0 ? std::string::npos : pci_dev.rfind('/', end - 1);
    if (start == std::string::npos)
        return false;
    const std::string elem = pci_dev.substr(start, end - start + 1);
    // The PCI domain is parsed but suppressed by %*x, so it does not count: a full match yields 3,
    // not 4. "/0000:05:00.2/" gives bus 5, device 0, function 2.
    return std::sscanf(elem.c_str(), "/%*x:%x:%x.%x/", bus, dev, fn) == 3;
}

// Gathers one table entry from two sysfs directories: the PCI device's for interrupt and ids, the
// SCSI host's for firmware revision, mode and SLI memory. The bus numbers come in already parsed,
// because a host without a usable PCI address gets no entry.
void fill_entry(const vsk_host* host, unsigned bus, unsigned dev, unsigned fn, VSK_BRDINFO& b) {
    const char* pci = host->pci_dev->c_str();
    // The memory, flash and control register addresses are not looked up; all ones is stored in
    // their place.
    b.a_mem_hi = b.a_mem_low = b.a_flash_hi = b.a_flash_low = b.a_ctlreg_hi = b.a_ctlreg_low = 0xFFFFFFFFu;
    b.a_intrlvl = static_cast<uint32_t>(vsk_sysfs_read_int(pci, "irq"));
    // Device id in the upper half, vendor id in the lower: device 0x1234 with vendor 0xABCD gives
    // 0x1234ABCD. The mask keeps a wider vendor value from running into the device half.
    b.a_pci = (vsk_sysfs_read_hexuint32(pci, "device") << 16) | (vsk_sysfs_read_hexuint32(pci, "vendor") & 0xFFFF);
    b.a_busid = bus;
    b.a_devid = dev;
    b.a_pciFunc = static_cast<uint8_t>(fn);
    b.a_siglvl = 10;
    b.a_ddi = static_cast<uint16_t>(host->vend_idx);
    vsk_host_drv_ver(host, b.a_drvrid, sizeof b.a_drvrid);
    const std::string dir = vsk_host_dir(host);
    char text[256];
    // Cleared first because the copy below brings no terminator of its own and takes at most 30
    // characters; an unreadable revision leaves the name empty.
    std::memset(b.a_fwname, 0, sizeof b.a_fwname);
    if (vsk_sysfs_read_str(dir.c_str(), "fwrev", text, sizeof text) != nullptr)
        std::memcpy(b.a_fwname, text, std::min<size_t>(std::strlen(text), 30));
    // Despite its name this field receives the current board mode as a DDI_ flag, or 0 when the
    // attribute cannot be read.
    b.a_offmask = vsk_sysfs_read_str(dir.c_str(), "board_mode", text, sizeof text) != nullptr
                      ? str2enum(text, board_mode_words)
                      : 0;
    std::memcpy(b.a_wwpn, host->port.wwpn, sizeof b.a_wwpn);
    b.a_onmask = ONDI_MBOX | ONDI_IOINFO | ONDI_LNKINFO | ONDI_NODEINFO | ONDI_RMEM | ONDI_RPCI | ONDI_RCTLREG |
                 ONDI_CFGPARAM | ONDI_CT | ONDI_HBAAPI | ONDI_LTL_ENDIAN;
    struct stat st {};
    const std::string slimem = dir + "slimem";
    // The SLI generation is told from the size of the slimem attribute: exactly 4096 bytes marks
    // SLI1, while another size or a missing file gives SLI2.
    b.a_onmask |= (::stat(slimem.c_str(), &st) == 0 && st.st_size == 4096) ? ONDI_SLI1 : ONDI_SLI2;
}

}  // namespace

// Returns the number of hosts in the list, which can exceed count: with room for 2 and 4 usable
// hosts, two entries are filled and 4 is returned, so the caller can come back with a larger
// table. A null ba only counts. Zero means no boards or a failure; VSK_GetInitDiagStatus tells the
// two apart.
extern "C" VSK_EXPORT uint32_t VSK_InitDiagEnv(vsk_brdinfo* ba, uint32_t count) try {
    libvoska_open_syslog();
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // The event thread reads the host list while it delivers: none runs while the list is built.
    const vsk_delivery_hold hold;
    // The descriptor is shared and stays open until VSK_FreeDiagEnv, so repeated calls do not open
    // it again. A failed open leaves -1 and the next call tries once more.
    if (global_fcfd == -1)
        global_fcfd = ::open("/dev/zorvfcoemgmt", O_RDWR | O_CLOEXEC);

    // Every way out below is a failure unless it says otherwise.
    init_status = 1;

    libvoska_syslog(LOG_MMM, "%s - Dumping MMM before updating tables", __func__);
    vsk_show_mmm(0);
    if (!get_tfcd_management_version()) {
        // A driver without a physical port names nothing to list; one whose port did not answer
        // the version request has boards this call could not list.
        if (vsk_mmm_pick_physical_host() < 0)
            init_status = 0;
        return 0;
    }
    libvoska_syslog(LOG_MMM, "%s - Dumping MMM after tables have been updated", __func__);
    vsk_show_mmm(0);

    uint32_t boards = 0;
    // A list that already exists is counted and not scanned again, so hosts keep their records,
    // locks and filed events across repeated calls.
    if (vsk_host_list) {
        for (const vsk_host* h = vsk_host_list.get(); h != nullptr; h = h->next.get())
            ++boards;
    } else {
        boards = vsk_sysfs_scan_hosts(vsk_host_list);
        if (boards == 0) {
            libvoska_syslog(LOG_ERROR, "%s - No tfcd hosts found", __func__);
            init_status = 0;
            return 0;
        }
        if (!vsk_host_list) {
            libvoska_syslog(LOG_ERROR, "%s - no boards found", __func__);
            return 0;
        }
    }
    // Any call may have built the host list on its own first: the listener is started here
    // whoever did (it is started once).
    if (net_link_init() != 0) {
        libvoska_syslog(LOG_ERROR, "%s - Failed to initialize net_link interface", __func__);
        return 0;
    }

    uint32_t i = 0;
    for (vsk_host* h = vsk_host_list.get(); h != nullptr; h = h->next.get()) {
        unsigned bus = 0, dev = 0, fn = 0;
        if (!h->pci_dev || !pci_address(*h->pci_dev, &bus, &dev, &fn))
            continue;
        // Board numbers are handed out here, in list order, and just for entries that fit the
        // caller's table. Hosts beyond the table are still counted by the increment below.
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
    // By now the host list and the listener are up, so a failure here takes the whole frame down
    // again instead of leaving it half built. init_status still holds the 1 set earlier.
    if (open_tfcdvsk() != 0) {
        VSK_FreeDiagEnv();
        libvoska_syslog(LOG_ERROR, "%s - open_tfcdvsk failed", __func__);
        return 0;
    }
    libvoska_syslog(LOG_ADMIN, "%s - pid %d %d boards found", __func__, static_cast<int>(::getpid()),
                    static_cast<int>(boards));
    // Set last, after every step that can fail, so a status of 0 with a non-zero count means the
    // frame is complete.
    init_status = 0;
    return boards;
} catch (...) {
    // These entry points have C linkage, so an exception such as a failed allocation must stop
    // here and become a return value. The other exported functions end the same way.
    return vsk_entry_failure(0);
}

extern "C" VSK_EXPORT uint32_t VSK_GetInitDiagStatus(void) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return init_status.load();
} catch (...) {
    return vsk_entry_failure(1);
}

// The older, narrower form of VSK_InitDiagEnv: it lists through that call and copies the fields
// the two structures share. The caller's array has no length argument, so it must have room for up
// to 32 entries.
extern "C" VSK_EXPORT uint32_t InitDiagEnv(brdinfo* ba) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (ba == nullptr)
        return 0;
    std::vector<VSK_BRDINFO> boards(32);
    // VSK_InitDiagEnv may report more hosts than the 32 it was given room for. The cap keeps the
    // copy loop inside the vector: 40 hosts give n = 32.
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
        // The field is one byte here and two in the newer structure, so just the low byte
        // survives: 0x0102 becomes 0x02.
        to.a_ddi = static_cast<uint8_t>(from.a_ddi & 0xFF);
        to.a_onmask = from.a_onmask;
        to.a_offmask = from.a_offmask;
        std::memcpy(to.a_drvrid, from.a_drvrid, sizeof to.a_drvrid);
        std::memcpy(to.a_fwname, from.a_fwname, sizeof to.a_fwname);
    }
    return n;
} catch (...) {
    return vsk_entry_failure(0);
}

// Takes down what VSK_InitDiagEnv built, and serves as its clean-up when the last step there
// fails. Each resource is tested before it is released, so calling it with an empty list and no
// open device does no harm to either.
extern "C" VSK_EXPORT uint32_t VSK_FreeDiagEnv(void) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // A delivery in progress ends, and no other starts, before the hosts go.
    const vsk_delivery_hold hold;
    // The listener files events in the hosts' records: it stops before they go.
    net_link_exit();
    vsk_sd_deinit();
    // Ports and LUNs go with their host; the chain is taken apart from the head. A board call of
    // another thread holds its host read-locked while it runs: the host goes only once its lock can
    // be taken for writing.
    while (vsk_host_list) {
        // Taking and at once dropping the write lock is purely a wait for readers to leave. It is
        // unlocked again before the host, and the lock inside it, is destroyed.
        vsk_host_list->rwlock.write_lock();
        vsk_host_list->rwlock.unlock();
        // The head is moved out before its next pointer is moved into the global, so the list
        // stays well formed at each step. Unlinking one by one also avoids the nested destructor
        // calls a long unique_ptr chain would cause. Ports and LUNs follow the same pattern.
        std::unique_ptr<vsk_host> host = std::move(vsk_host_list);
        vsk_host_list = std::move(host->next);
        while (host->port_list) {
            std::unique_ptr<vsk_port> port = std::move(host->port_list);
            host->port_list = std::move(port->next);
            // The back pointer is cleared before the port is handed on, so nothing reached through
            // the port can lead to a host about to be freed.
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
        vsk_close_nocancel(global_fcfd);
        // Back to -1 so that a later VSK_InitDiagEnv opens the device again instead of using a
        // closed descriptor number.
        global_fcfd = -1;
    }
    return 0;
} catch (...) {
    return vsk_entry_failure(0);
}

extern "C" VSK_EXPORT uint32_t FreeDiagEnv(void) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return VSK_FreeDiagEnv();
} catch (...) {
    return vsk_entry_failure(0);
}

// Results: 0 filled, 1 no readable PCI address, 3 no such board, 4 null output. The board is
// looked up before the pointer is checked, so an unknown board with a null pointer gives 3.
extern "C" VSK_EXPORT uint32_t VSK_GetPCIIds(uint32_t board, VSK_PCIIds* PCIIds) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no host on board %d", __func__, static_cast<int>(board));
        return 3;
    }
    uint32_t rc = 0;
    unsigned long seg = 0, bus = 0, dev = 0, fn = 0;
    // Finds the last path element as pci_address does, but keeps the segment as well. A missing
    // path, or one with no second slash, ends up as npos in start and is reported below.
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
    // Every branch above sets rc instead of returning, so this one unlock serves them all.
    vsk_host_unlock(host);
    return rc;
} catch (...) {
    return vsk_entry_failure(1);
}

// Writes a mode, or with DDI_SHOW just reads it. The result is the mode flag the board is in
// afterwards, and 0 for an unknown board, a flag outside the mode table, a failed dump or an
// unreadable mode.
extern "C" VSK_EXPORT uint32_t SetBrdEnv(uint32_t board, uint32_t flag) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    const vsk_host_guard host(vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board)));
    if (!host) {
        libvoska_syslog(LOG_ERROR, "%s - host not found for board %d", __func__, static_cast<int>(board));
        return 0;
    }
    const std::string dir = vsk_host_dir(host.get());
    if (flag != DDI_SHOW) {
        char word[16];
        if (enum2str(word, sizeof word, flag, board_mode_words) == 0) {
            libvoska_syslog(LOG_ERROR, "%s - flag %d out of range on board %d", __func__, static_cast<int>(flag),
                            static_cast<int>(board));
            return 0;
        }
        const int rc = vsk_sysfs_write_str(dir.c_str(), "board_mode", word);
        // An accepted write is reported as the requested flag without reading the attribute back.
        if (rc == 0)
            return flag;
        // A refused dump is a plain failure. For the other modes a refused write falls through to
        // the read below, so the caller gets the mode actually in force: an online board that
        // refuses to go offline returns DDI_ONDI.
        if (flag == DDI_FWDUMPDI) {
            libvoska_syslog(LOG_ERROR, "%s - forced firmware dump on board %d failed: rc:%d\n", __func__,
                            static_cast<int>(board), rc);
            return 0;
        }
    }
    char text[256];
    return vsk_sysfs_read_str(dir.c_str(), "board_mode", text, sizeof text) != nullptr ? str2enum(text, board_mode_words)
                                                                                        : 0;
} catch (...) {
    return vsk_entry_failure(0);
}

// Applies one flag board by board and stops at the first that returns 0. If board 1 of three
// fails, board 0 has already been changed, board 2 is untouched and the result is 0. Otherwise the
// last board's mode is returned, and with no boards the result is 0.
extern "C" VSK_EXPORT uint32_t SetDiagEnv(uint32_t flag) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    uint32_t result = 0;
    for (uint32_t board = 0; board < vsk_host_count; ++board) {
        result = SetBrdEnv(board, flag);
        if (result == 0)
            break;
    }
    return result;
} catch (...) {
    return vsk_entry_failure(0);
}

extern "C" VSK_EXPORT uint32_t VSK_SetDumpEnv(uint32_t board, uint32_t flag) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // This call may come before VSK_InitDiagEnv, so it builds the host list itself when there is
    // none.
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - host not found for board %d", __func__, static_cast<int>(board));
        return 1;
    }
    // The lookup only proves that the board exists, so a missing one gives 1. SetBrdEnv finds and
    // locks the host itself, so this hold is given up first.
    vsk_host_unlock(host);
    // A request for offline is carried out as DDI_DIAGDI, for which the mode table holds the word
    // "error".
    const uint32_t mode = SetBrdEnv(board, flag == DDI_OFFDI ? static_cast<uint32_t>(DDI_DIAGDI) : flag);
    // DDI_DIAGDI is reported as 2; other modes pass through unchanged, including the 0 that
    // SetBrdEnv uses for failure.
    return mode == DDI_DIAGDI ? 2 : mode;
} catch (...) {
    return vsk_entry_failure(1);
}

// Resets a board and falls back to a selective reset where the wanted kind is refused. Returns 0
// on success, 1 for an unknown board or a reset that was not done, and 4 for an unknown type. The
// host stays locked while attributes are written and is released before the outcome is logged.
extern "C" VSK_EXPORT uint32_t VSK_ResetAdapter(uint32_t board, uint32_t type) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    vsk_host_guard host(vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board)));
    if (!host) {
        libvoska_syslog(LOG_ERROR, "%s - no host for board %d", __func__, static_cast<int>(board));
        return 1;
    }
    const char* word = reset_word(type);
    if (word == nullptr) {
        host.release();
        libvoska_syslog(LOG_ERROR, "%s - invalid reset type %d", __func__, static_cast<int>(type));
        return 4;
    }
    const std::string dir = vsk_host_dir(host.get());
    const int b = static_cast<int>(board);
    const int t = static_cast<int>(type);
    // A firmware reset goes through board_mode, unlike the other kinds, which use issue_reset.
    // Success ends the call here.
    if (type == SLI_RESET_FW_RESET) {
        const int rc = vsk_sysfs_write_str(dir.c_str(), "board_mode", "fw_reset");
        if (rc == 0)
            return 0;
        // EPERM is read as "this board does not offer it", so both type and word are switched and
        // the selective reset is issued below. Other errors end the call. t keeps the type the
        // caller asked for, for the messages.
        if (rc == EPERM) {
            libvoska_syslog(LOG_ERROR, "%s - board %d reset type:%d reset not supported, fall back to selective reset\n",
                            __func__, b, t);
            type = SLI_RESET_SELECTIVE;
            word = "selective";
        } else {
            host.release();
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
    // Reached with the caller's selective or coordinated reset, or with the selective one that
    // replaces an unsupported firmware reset.
    int rc = vsk_sysfs_write_str(dir.c_str(), "issue_reset", word);
    // Checked before the coordinated fallback: with resets turned off in the driver, a second
    // attempt of another kind would have no point.
    if (rc == EACCES) {
        host.release();
        libvoska_syslog(LOG_ERROR, "%s - board %d reset type:%d failed due to driver hba reset enable turned off\n",
                        __func__, b, static_cast<int>(type));
        return 1;
    }
    // Only a coordinated reset gets a second try. rc is overwritten with the result of that try,
    // and word changes too, so the final message names the reset that was really done.
    if (rc != 0 && type == SLI_RESET_COORDINATED) {
        word = "selective";
        rc = vsk_sysfs_write_str(dir.c_str(), "issue_reset", word);
        if (rc == 0)
            libvoska_syslog(LOG_ADMIN, "%s - board %d fall back to selective reset success", __func__, b);
        else
            libvoska_syslog(LOG_ERROR, "%s - board %d fall back to selective reset failed", __func__, b);
    }
    host.release();
    // The utility activates new firmware through this reset: a reset that was not done is a failure.
    if (rc != 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d reset type:%d reset failed\n", __func__, b, static_cast<int>(type));
        return 1;
    }
    libvoska_syslog(LOG_ADMIN, "%s - board %d issue reset %s success", __func__, b, word);
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// ---- QoS and FCP priority ---------------------------------------------------------------------------

namespace {

// All eight bytes at 0xFF stand for a wildcard in a rule, for port names and LUNs alike.
bool all_ones(const uint8_t* bytes) {
    for (int i = 0; i < 8; ++i)
        if (bytes[i] != 0xFF)
            return false;
    return true;
}

// 1 fully specific, then wildcard last LUN (2), first LUN (3), target (4), initiator (5).
size_t qos_class(const VSK_QoSEntry& e) {
    // Tested from the broadest wildcard to the narrowest, so a rule with several falls in the
    // broadest class: an all-ones initiator together with an all-ones last LUN gives 5, not 2.
    if (all_ones(e.src_wwpn.wwn))
        return 5;
    if (all_ones(e.tgt_wwpn.wwn))
        return 4;
    if (all_ones(e.first_lun))
        return 3;
    if (all_ones(e.last_lun))
        return 2;
    return 1;
}

// The board's host, read-locked, with the host list built first; logged when there is none.
vsk_host_guard board_host(const char* fn, uint32_t board) {
    // A lookup in a list that was not built yet would find no board at all, so the scan comes
    // first. The returned guard keeps the host read-locked, and callers unlock it when they are
    // done.
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr)
        libvoska_syslog(LOG_ERROR, "%s - no host on board %d", fn, static_cast<int>(board));
    return host;
}

}  // namespace

// The working lists of the sort: rules pushed onto the front, so a class comes out in reverse order.
using priority_list = std::forward_list<VSK_QoSEntry>;

// Sorts the rules in place from most to least specific. Within a class the order is reversed: A
// (class 1), B (class 5), C (class 1) comes out as C, A, B. Null gives 1, and an empty list is
// left alone with 0.
extern "C" VSK_EXPORT uint32_t order_fcp_priority_list(VSK_QoSConfig* pQosConfig) try {
    if (pQosConfig == nullptr)
        return 1;
    const uint32_t n = pQosConfig->numberOfEntries;
    if (n == 0)
        return 0;
    std::array<priority_list, 5> classes;
    // Classes run from 1 to 5 and the array from 0 to 4, hence the minus one. The rules are copied
    // out completely before the array is written, so nothing is overwritten before it has been
    // read.
    for (uint32_t i = 0; i < n; ++i)
        classes[qos_class(pQosConfig->fcQoSEntry[i]) - 1].push_front(pQosConfig->fcQoSEntry[i]);
    uint32_t at = 0;
    for (const priority_list& list : classes)
        for (const VSK_QoSEntry& e : list)
            pQosConfig->fcQoSEntry[at++] = e;
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// The caller's array is reordered before it is sent and stays reordered afterwards, so a caller
// that relies on its own order must keep a copy. Returns 3 for an unknown board, 1 for a null
// configuration, otherwise the result of the driver request.
extern "C" VSK_EXPORT uint32_t VSK_QoSSetConfig(uint32_t board, VSK_QoSConfig* pQosConfig) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    vsk_host_guard host = board_host(__func__, board);
    if (host == nullptr)
        return 3;
    // The hold just confirms the board. The driver request below is given the board number, not
    // the host.
    vsk_host_unlock(host);
    if (const uint32_t rc = order_fcp_priority_list(pQosConfig); rc != 0)
        return rc;
    return static_cast<uint32_t>(send_bsg_set_fcp_priority(board, pQosConfig));
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t VSK_QoSGetConfig(uint32_t board, VSK_QoSConfig* pQosConfig) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (pQosConfig == nullptr)
        return 1;
    // numberOfEntries carries the room on the way in and the number of rules on the way out, so
    // the room is saved before the request changes the field.
    const uint32_t capacity = pQosConfig->numberOfEntries;
    vsk_host_guard host = board_host(__func__, board);
    if (host == nullptr)
        return 3;
    vsk_host_unlock(host);
    if (const int32_t rc = send_bsg_get_fcp_priority(board, pQosConfig); rc != 0)
        return static_cast<uint32_t>(rc);
    // More rules than room gives 7, with the full count left in the structure: room for 4 and 6
    // rules returns 7 and numberOfEntries 6, enough to size a second call.
    return pQosConfig->numberOfEntries > capacity ? 7 : 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// Turns FCP priority on (1) or off (0) through the driver parameter. Other flags are refused
// before the board is looked up. Returns 3 for an unknown board and 1 when the write fails.
extern "C" VSK_EXPORT uint32_t VSK_QoSSetGlobalFlag(uint32_t board, uint32_t flag) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (flag > 1) {
        libvoska_syslog(LOG_ERROR, "%s - invalid flag %d on board %d", __func__, static_cast<int>(flag),
                        static_cast<int>(board));
        return 1;
    }
    vsk_host_guard host = board_host(__func__, board);
    if (host == nullptr)
        return 3;
    char name[256];
    // The attribute name is not fixed: get_parm_util makes it from the bare parameter name, and
    // that result is also what the error message shows.
    get_parm_util(name, sizeof name, enable_fcp_priority);
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(flag));
    const int rc = vsk_sysfs_write_str(vsk_host_dir(host).c_str(), name, text);
    vsk_host_unlock(host);
    if (rc != 0) {
        libvoska_syslog(LOG_ERROR, "%s - ERROR updating %s with flag %d on board %d", __func__, name,
                        static_cast<int>(flag), static_cast<int>(board));
        return 1;
    }
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// Reads back what VSK_QoSSetGlobalFlag writes. A missing attribute gives 2, for a driver without
// the feature, which is distinct from 1 for a null pointer or an unexpected value.
extern "C" VSK_EXPORT uint32_t VSK_QoSGetGlobalFlag(uint32_t board, uint32_t* pflag) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (pflag == nullptr)
        return 1;
    vsk_host_guard host = board_host(__func__, board);
    if (host == nullptr)
        return 3;
    char name[256];
    get_parm_util(name, sizeof name, enable_fcp_priority);
    const std::optional<std::string> text = vsk_sysfs_read_text(vsk_host_dir(host).c_str(), name);
    vsk_host_unlock(host);
    if (!text) {
        libvoska_syslog(LOG_ERROR, "%s - board %d fcp priority not supported", __func__, static_cast<int>(board));
        return 2;
    }
    *pflag = static_cast<uint32_t>(std::strtoul(text->c_str(), nullptr, 0));
    // The value has already been stored at this point, so on a return of 1 the caller's variable
    // holds the unexpected number.
    if (*pflag > 1) {
        libvoska_syslog(LOG_ERROR, "%s - board %d returned an invalid priority %d", __func__, static_cast<int>(board),
                        static_cast<int>(*pflag));
        return 1;
    }
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// Takes the speed from the host's info text and stores a tenth of the number found there. Returns
// 1 for a null pointer, missing text or an unreadable number, 2 when the board is not in SLI mode
// 4, and 3 for an unknown board.
extern "C" VSK_EXPORT uint32_t VSK_GetQoSLinkSpeed(uint32_t board, uint16_t* pQoSSpeed) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (pQoSSpeed == nullptr)
        return 1;
    vsk_host_guard host = board_host(__func__, board);
    if (host == nullptr)
        return 3;
    const int sli = vsk_get_sli_mode(host);
    // A copy, so the text can be searched after the host has been unlocked.
    const std::optional<std::string> info = host->info;
    vsk_host_unlock(host);
    const int b = static_cast<int>(board);
    if (sli != 4) {
        libvoska_syslog(LOG_ERROR, "%s - board %d not supported", __func__, b);
        return 2;
    }
    if (!info) {
        libvoska_syslog(LOG_ERROR, "%s - board %d missing host info", __func__, b);
        return 1;
    }
    static const char phrase[] = " Logical Link Speed: ";
    const size_t at = info->find(phrase);
    if (at == std::string::npos) {
        *pQoSSpeed = 0xFFFF;
        // A text without the phrase is not an error: the call succeeds and 0xFFFF tells the caller
        // that no logical speed is given.
        return 0;
    }
    unsigned int speed = 0;
    // sizeof counts the terminating null, so one is taken off to land on the first digit. "Logical
    // Link Speed: 8000" then yields 8000, which is stored as 800.
    const int n = std::sscanf(info->c_str() + at + sizeof phrase - 1, "%u", &speed);
    if (n != 1) {
        libvoska_syslog(LOG_ERROR, "%s - board %d error with sscanf %d info_string %s", __func__, b, n, phrase);
        return 1;
    }
    *pQoSSpeed = static_cast<uint16_t>(speed / 10);
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// ---- LUN priority (KRD) -----------------------------------------------------------------------------

const char velora_supported_admin[] = "velora_supported";
// The names from here on are bare parameter names. krd_port::attr turns each into the driver's
// attribute name before it is used in a path.
const char velora_enable[] = "EnableVelora";
const char velora_vpt[] = "velora_vpt";
const char velora_tgt[] = "velora_tgt";
const char velora_lun[] = "velora_lun";
const char velora_lun_state[] = "velora_lun_state";
const char velora_lun_status[] = "velora_lun_status";
const char velora_priority[] = "velora_priority";

// The length is fixed at 256 because the signature carries none, so drvr must point to at least
// 256 bytes.
extern "C" VSK_EXPORT void get_parm_admin(char* drvr, const char* parm) try {
    get_parm_util(drvr, 256, parm);
} catch (...) {
    vsk_entry_failure();
}

namespace {

constexpr uint64_t KRD_END = ~uint64_t{0};  // the driver's "no more LUNs", and a deleted record's LUN
// vsk_set_runtime_krd_lun compares the number of LUNs already listed for the port with this limit
// before it adds a new one.
constexpr uint32_t KRD_MAX_LUNS = 256;
// A driver that never ends its list must not hold the caller for ever.
constexpr uint32_t KRD_MAX_READS = 65536;

// The prefixed attributes of one port, and the host they belong to.
struct krd_port {
    std::string dir;  // "/sys/class/scsi_host/host%d/"
    int host_id = -1;
    uint64_t wwpn = 0;

    // The local buffer has the 256 bytes get_parm_admin writes to; the result is returned as a
    // string, so it outlives the buffer.
    std::string attr(const char* parm) const {
        char name[256];
        get_parm_admin(name, parm);
        return name;
    }
    int write_hex(const char* parm, uint64_t value) const {
        char text[32];
        // Written with the 0x prefix and without leading zeros. The longest form is 18 characters,
        // well inside the buffer.
        std::snprintf(text, sizeof text, "0x%" PRIx64, value);
        return vsk_sysfs_write_str(dir.c_str(), attr(parm).c_str(), text);
    }
    int write_dec(const char* parm, int value) const {
        char text[16];
        std::snprintf(text, sizeof text, "%d", value);
        return vsk_sysfs_write_str(dir.c_str(), attr(parm).c_str(), text);
    }
    uint32_t read_dec(const char* parm) const { return vsk_sysfs_read_uint(dir.c_str(), attr(parm).c_str()); }
    uint64_t read_hex(const char* parm) const { return vsk_sysfs_read_hexuint64(dir.c_str(), attr(parm).c_str()); }
    // The next LUN of the selection; absent when the attribute cannot be read.
    std::optional<uint64_t> next_lun() const {
        // Each read of this attribute moves on to the next LUN, so it is a cursor and not a value
        // that may be read twice. select must have run before, because it decides which LUNs are
        // walked.
        const std::optional<std::string> text = vsk_sysfs_read_text(dir.c_str(), attr(velora_lun).c_str());
        if (!text)
            return std::nullopt;
        char* end = nullptr;
        // strtoull does not clear errno, so it is cleared here. An overflow can then be told from
        // a true all-ones value, which is the end mark and has to come through as a number.
        errno = 0;
        const uint64_t v = std::strtoull(text->c_str(), &end, 0);
        if (end == text->c_str() || errno != 0)
            return std::nullopt;
        return v;
    }
    // Selects initiator and target (zero: every one). 0 or 1.
    uint32_t select(const HBA_WWN* init, const HBA_WWN* tgt) const {
        // A null name becomes 0, the driver's form of "every one"; select(nullptr, nullptr)
        // therefore covers the whole port.
        const uint64_t i = init != nullptr ? vsk_wwn_to_u64(init->wwn) : 0;
        const uint64_t t = tgt != nullptr ? vsk_wwn_to_u64(tgt->wwn) : 0;
        return write_hex(velora_vpt, i) == 0 && write_hex(velora_tgt, t) == 0 ? 0 : 1;
    }
    // The SCSI host through which the initiator reaches its targets: the port itself or a virtual port.
    int initiator_host(const HBA_WWN& init) const {
        // When the initiator is the port's own WWPN no virtual port lookup is needed. A negative
        // result means that no host carries this initiator, and callers test for that.
        return vsk_wwn_to_u64(init.wwn) == wwpn ? host_id : vsk_get_vport_id(host_id, init.wwn);
    }
};

bool same_wwn(const HBA_WWN& a, const HBA_WWN& b) { return std::memcmp(a.wwn, b.wwn, sizeof a.wwn) == 0; }

}  // namespace

// The match of a stored record: the LUN (unless all ones is asked for), the port, then the initiator
// (counted) and the target (counted) when given.
static bool vsk_match_krd_rec(const krdLunRec& rec, const HBA_WWN& host, const HBA_WWN* init, const HBA_WWN* tgt,
                              uint64_t lun, uint32_t* init_cnt, uint32_t* tgt_cnt) {
    // The tests run in a fixed order because the counters depend on it. With three records for the
    // port, two for the given initiator and one of those for the target, a pass over all of them
    // leaves init_cnt at 2 and tgt_cnt at 1.
    if (lun != KRD_END && rec.os_lun != lun)
        return false;
    if (!same_wwn(rec.host_wwpn, host))
        return false;
    // A null initiator or target matches everything, and its counter still advances, so a count of
    // zero then means that the port has no record.
    if (init != nullptr && !same_wwn(rec.vport_wwpn, *init))
        return false;
    if (init_cnt != nullptr)
        ++*init_cnt;
    if (tgt != nullptr && !same_wwn(rec.target_wwpn, *tgt))
        return false;
    if (tgt_cnt != nullptr)
        ++*tgt_cnt;
    return true;
}

// Lists the driver's current LUNs for a selection. NumberOfEntries is the room going in and the
// total found coming out; entries past the room are counted but not stored. Room for 2 and 3 LUNs
// found gives two entries, a total of 3 and result 7.
static uint32_t vsk_get_runtime_krd_lun(const krd_port& port, const HBA_WWN* init, const HBA_WWN* tgt,
                                        VSK_KRDLUNLIST* list) {
    if (port.select(init, tgt) != 0)
        return 1;
    const uint32_t capacity = list->NumberOfEntries;
    list->NumberOfEntries = 0;
    uint32_t count = 0;
    for (uint32_t reads = 0; reads < KRD_MAX_READS; ++reads) {
        const std::optional<uint64_t> lun = port.next_lun();
        // A failed read ends the walk just as the end mark does, and what was found up to then is
        // returned.
        if (!lun || *lun == KRD_END)
            break;
        if (count < capacity) {
            VSK_KRDLUNINFO& e = list->entry[count];
            std::memset(&e, 0, sizeof e);
            vsk_lun_id_to_scsi_lun(*lun, e.fcLun);
            e.osLun = *lun;
            // The status, priority and names are read straight after next_lun and are taken to
            // describe the LUN it returned. Another next_lun in between would mix the data of two
            // LUNs.
            e.lunState = static_cast<uint8_t>(port.read_dec(velora_lun_status) & 1);
            e.priority = static_cast<uint8_t>(port.read_dec(velora_priority));
            e.krdState = 1;
            vsk_u64_to_wwn(port.read_hex(velora_vpt), e.Initiator.wwn);
            vsk_u64_to_wwn(port.read_hex(velora_tgt), e.Target.wwn);
        }
        // Updated on every round and not just at the end, so the total is right however the loop
        // is left.
        list->NumberOfEntries = ++count;
    }
    if (count > 0)
        return count > capacity ? 7 : 0;
    // An empty result for a named pair is looked into: 15 when no SCSI host carries the initiator,
    // 5 when the target is unknown there. If both exist the list is simply empty, which is
    // success.
    if (init != nullptr && tgt != nullptr) {
        const int via = port.initiator_host(*init);
        if (via < 0)
            return 15;
        if (vsk_get_target_id(via, tgt->wwn) < 0)
            return 5;
    }
    return 0;
}

// Switches one LUN on or off in the running driver, in a strict order: count what is enabled,
// select the pair, look for the LUN, then write state, priority and finally the LUN number.
// Counting has to come first because it selects the whole port and would undo the pair's
// selection.
static uint32_t vsk_set_runtime_krd_lun(const krd_port& port, const HBA_WWN& init, const HBA_WWN& tgt, uint64_t lun,
                                        uint8_t state, uint8_t priority) {
    uint32_t enabled = 0;
    if (state == 1) {
        // Zero-initialised, so its room is 0: the listing stores no entry and just leaves the
        // total in NumberOfEntries.
        VSK_KRDLUNLIST none{};
        const uint32_t rc = vsk_get_runtime_krd_lun(port, nullptr, nullptr, &none);
        // With no room, one LUN or more is reported as 7, so that is a normal answer here.
        if (rc != 0 && rc != 7)
            return 1;
        enabled = none.NumberOfEntries;
    }
    if (port.select(&init, &tgt) != 0)
        return 1;
    bool found = false;
    for (uint32_t reads = 0; reads < KRD_MAX_READS; ++reads) {
        const std::optional<uint64_t> next = port.next_lun();
        if (!next || *next == KRD_END)
            break;
        // Stopping right at the LUN matters: the status read below then belongs to it and not to a
        // later one.
        if (*next == lun) {
            found = true;
            break;
        }
    }
    const bool active = found && (port.read_dec(velora_lun_status) & 1) != 0;
    // The limit concerns new LUNs only. At 256 listed, another one gives 34, while changing the
    // priority of one already in the list still goes through, as does switching off.
    if (!found && state == 1 && enabled >= KRD_MAX_LUNS)
        return 34;
    if (port.write_dec(velora_lun_state, state) != 0 || port.write_dec(velora_priority, priority) != 0)
        return 1;
    // The LUN number goes last, after the state and priority that are to apply to it. A refusal at
    // this step is reported as 34, not 1.
    if (port.write_hex(velora_lun, lun) != 0)
        return 34;
    // The LUN was already active, so its initiator and target are evidently reachable and need no
    // lookup.
    if (active)
        return 0;
    // The settings have been written by now. Results 17 (initiator not found) and 18 (target not
    // found) tell the caller that a side is absent at the moment, not that the write failed.
    const int via = port.initiator_host(init);
    if (via < 0)
        return 17;
    if (vsk_get_target_id(via, tgt.wwn) < 0)
        return 18;
    return 0;
}

// Parses one store line. False means a damaged record; true with is_record false means a line
// without a record, which is skipped. rec is changed only when a record was read successfully.
// "krdlun: 0x10 0x20 0x30 0x5 0x7" gives host 0x10, initiator 0x20, target 0x30, LUN 5 and
// priority 7.
bool vsk_get_krd_rec(const char* line, krdLunRec* rec, bool* is_record) {
    *is_record = false;
    const char* p = std::strstr(line, "krdlun:");
    if (p == nullptr)
        return true;
    *is_record = true;
    uint64_t field[5] = {};
    int got = 0;
    for (; got < 5; ++got) {
        // Fields are found by their 0x prefix, so the spacing between them is free. The search
        // resumes at the digits just read and so cannot find the same prefix again.
        p = std::strstr(p, "0x");
        if (p == nullptr)
            break;
        p += 2;
        char* end = nullptr;
        errno = 0;
        field[got] = std::strtoull(p, &end, 16);
        if (errno != 0)
            return false;
    }
    // Four numbers are required. The priority may be missing and is then 0 from the initialised
    // array; above 0xFF it would not fit its byte, and the record is refused.
    if (got < 4 || field[4] > 0xFF)
        return false;
    std::memset(rec, 0, sizeof *rec);
    vsk_u64_to_wwn(field[0], rec->host_wwpn.wwn);
    vsk_u64_to_wwn(field[1], rec->vport_wwpn.wwn);
    vsk_u64_to_wwn(field[2], rec->target_wwpn.wwn);
    rec->os_lun = field[3];
    rec->priority = static_cast<uint8_t>(field[4]);
    return true;
}

// Returns the number of records, 0 when there is no store yet, -1 when the store cannot be read or
// has a bad line, and -2 when its directory is missing. Callers treat -1 and -2 differently, so
// keep them apart. A single bad line fails the whole read.
int vsk_read_krd_config_file(krdLunRec* table, size_t max) {
    static const char* const fn = "vsk_read_krd_config_file";
    struct stat st {};
    if (::stat(vsk_krd_dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        libvoska_syslog(LOG_ERROR, "%s - expected directory for configure file not present: %s", fn, vsk_krd_file);
        return -2;
    }
    // Only ENOENT counts as "no store yet". Other stat errors go on to the open, which then
    // reports the failure.
    if (::stat(vsk_krd_file, &st) != 0 && errno == ENOENT) {
        libvoska_syslog(LOG_ADMIN, "%s - no configure file: %s", fn, vsk_krd_file);
        return 0;
    }
    std::unique_ptr<FILE, decltype(&std::fclose)> f(vsk_open_store(vsk_krd_file), &std::fclose);
    if (!f) {
        libvoska_syslog(LOG_ERROR, "%s - unable to open configuration file: %s", fn, vsk_krd_file);
        return -1;
    }
    size_t count = 0;
    char line[258];
    // The count is tested before the read, because the line is parsed directly into table[count]
    // and that slot must exist.
    while (count < max && std::fgets(line, sizeof line, f.get()) != nullptr) {
        const size_t len = std::strlen(line);
        // Lines hold at most 255 characters; a longer one is not a line this library wrote.
        if (len > 256 || (len == 256 && line[255] != '\n')) {
            libvoska_syslog(LOG_ERROR, "%s - line too long in %s", fn, vsk_krd_file);
            return -1;
        }
        bool is_record = false;
        if (!vsk_get_krd_rec(line, &table[count], &is_record)) {
            libvoska_syslog(LOG_ERROR, "%s - bad record in %s", fn, vsk_krd_file);
            return -1;
        }
        // A line that is no record leaves count as it is, and the next line reuses the slot.
        if (is_record)
            ++count;
    }
    if (std::ferror(f.get()))
        return -1;
    return static_cast<int>(count);
}

namespace {

// Serialises the read-modify-write changes of the store between threads and processes. The lock
// file also names the new store a change writes, with the device and inode it was created with,
// from just after it is made until it has been renamed into place: a writer killed on the way
// leaves that record for the next change, which removes the very file it names and nothing else.
std::string krd_lock_path() { return std::string(vsk_lock_dir) + "/krd.conf.lock"; }

constexpr char kNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// is_new_store_name and create_new_store both use this length and the characters above, so names
// made by one are recognised by the other.
constexpr size_t kNameSuffix = 6;

// The store's own name in its directory ("krd.conf").
std::string store_name() { return std::string(vsk_krd_file).substr(std::strlen(vsk_krd_dir) + 1); }

// A name this library gives a new store: the store's name, a dot and six letters or digits.
bool is_new_store_name(const std::string& name) {
    // The exact length, the prefix and the character set are all checked. "krd.conf.aB3xY9"
    // passes; "krd.conf.old" fails on its length, so the kept copy can never be taken for an
    // unfinished store.
    const std::string prefix = store_name() + ".";
    return name.size() == prefix.size() + kNameSuffix && name.compare(0, prefix.size(), prefix) == 0 &&
           name.find_first_not_of(kNameChars, prefix.size()) == std::string::npos;
}

// Names the new store and its identity in the lock file ("NAME DEV INO"), or clears the record
// (empty name).
bool record_new_store(int record_fd, const std::string& name, const struct stat* made = nullptr) {
    // Emptied before the new text goes in, so a shorter record cannot keep the tail of a longer
    // one. With an empty name that is all there is to do; otherwise made must not be null.
    if (::ftruncate(record_fd, 0) != 0)
        return false;
    if (name.empty())
        return true;
    char text[128];
    const int n = std::snprintf(text, sizeof text, "%s %llu %llu", name.c_str(),
                                static_cast<unsigned long long>(made->st_dev),
                                static_cast<unsigned long long>(made->st_ino));
    // Text that did not fit its buffer or was written in part counts as failure, since a cut-off
    // number would identify the wrong file.
    return n > 0 && static_cast<size_t>(n) < sizeof text &&
           ::pwrite(record_fd, text, static_cast<size_t>(n), 0) == n;
}

// Removes the new store the lock file names, left by a writer that died before its rename, when the
// file of that name is still the one it made (same device and inode). A record without them (an
// older library wrote only the name, before the file existed) names what may be a person's file:
// it is dropped and the file left. Nothing else beside the store is touched, whatever its name.
// Run under the store's lock, where no live writer has one.
void remove_stale_krd_store(int record_fd) {
    // One byte less than the buffer is read and the rest is zero, so the text is terminated for
    // sscanf.
    char text[128] = {};
    const ssize_t n = ::pread(record_fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return;
    char name[64] = {};
    unsigned long long dev = 0, ino = 0;
    const bool identified = std::sscanf(text, "%63s %llu %llu", name, &dev, &ino) == 3;
    // The name is checked even though it comes from the lock file: the removal below should reach
    // nothing but a name of the form create_new_store makes.
    if (identified && is_new_store_name(name)) {
        const UniqueFd dir(::open(vsk_krd_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.valid()) {
            struct stat st {};
            // Looked at through the open directory and without following a link, so the device and
            // inode compared are those of the entry itself.
            if (::fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                static_cast<unsigned long long>(st.st_dev) == dev &&
                static_cast<unsigned long long>(st.st_ino) == ino)
                ::unlinkat(dir.get(), name, 0);
        }
    }
    // Cleared whether or not something was removed. A record that names nothing usable would
    // otherwise be examined again at each change.
    record_new_store(record_fd, "");
}

// Makes the new store as mkstemp makes its files (six random letters or digits, created
// exclusively) and records it with its identity: its descriptor and path, or an empty holder
// (nothing is left behind when it cannot be recorded, nor when the thread is cancelled meanwhile).
UniqueFd create_new_store(int record_fd, std::string& path) {
    // Another round is made only when the chosen name is taken. Other open errors return at once,
    // and after 100 clashes the result is an empty holder.
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint8_t r[kNameSuffix];
        // Non-blocking, so a random source that is not ready yet does not stall the caller. The
        // time, process id and attempt number are mixed instead; O_EXCL below is what guarantees a
        // new file, not the quality of the bytes.
        if (::getrandom(r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
            timespec now {};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32) ^
                         static_cast<uint64_t>(attempt) * 0x9E3779B97F4A7C15ull;
            for (uint8_t& b : r) {
                b = static_cast<uint8_t>(x);
                // Rotates by one byte, so each of the six name characters comes from a different
                // byte of x.
                x = x >> 8 | x << 56;
            }
        }
        std::string name = store_name() + ".";
        for (const uint8_t b : r)
            name += kNameChars[b % (sizeof kNameChars - 1)];
        path = std::string(vsk_krd_dir) + "/" + name;
        // Created with access for the owner alone and exclusively, so an existing file or link of
        // that name is never opened or truncated.
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid() && errno == EEXIST)
            continue;
        if (!fd.valid())
            return fd;
        vsk_new_file unrecorded(path.c_str());
        struct stat made {};
        // The record can be written only after the file exists, since it holds the inode. If that
        // fails, the possibly partial record is cleared and the file is not kept.
        if (::fstat(fd.get(), &made) != 0 || !record_new_store(record_fd, name, &made)) {
            record_new_store(record_fd, "");
            return UniqueFd();
        }
        unrecorded.keep();
        return fd;
    }
    return UniqueFd();
}

}  // namespace

// Replaces the store with the records of table and returns the number of lines written, or -1. The
// caller must hold the store's lock and pass its descriptor as record_fd, because the lock file
// also carries the record of the unfinished store.
int vsk_write_krd_config_file(const krdLunRec* table, size_t count, int record_fd) {
    static const char* const fn = "vsk_write_krd_config_file";
    // The new store is written whole and synced beside the live one, which stays in place until
    // the new one is renamed over it; the version before is kept as ".old".
    remove_stale_krd_store(record_fd);
    // The text is built before the new store is made: once it is open, nothing allocates until it
    // has been written and closed.
    std::string text;
    int lines = 0;
    for (size_t i = 0; i < count; ++i) {
        const krdLunRec& r = table[i];
        // This is where a deletion takes effect: vsk_set_persist_krd_lun just marks the record
        // with KRD_END, and it is left out of the new text.
        if (r.os_lun == KRD_END)
            continue;
        // The longest line, four full 64-bit numbers and a one-byte priority, is under 100
        // characters, so it cannot be cut.
        char line[160];
        std::snprintf(line, sizeof line, "krdlun: 0x%" PRIx64 " 0x%" PRIx64 " 0x%" PRIx64 " 0x%" PRIx64 " 0x%x\n",
                      vsk_wwn_to_u64(r.host_wwpn.wwn), vsk_wwn_to_u64(r.vport_wwpn.wwn),
                      vsk_wwn_to_u64(r.target_wwpn.wwn), r.os_lun, r.priority);
        text += line;
        ++lines;
    }
    std::string tmp;
    UniqueFd fd = create_new_store(record_fd, tmp);
    if (!fd.valid()) {
        libvoska_syslog(LOG_ERROR, "%s - cannot create a new %s", fn, vsk_krd_file);
        return -1;
    }
    // Until it is in place the new store goes on every way out, and its record with it.
    struct unplaced {
        // Holds a reference to tmp, which is declared earlier and so outlives this object. The
        // file is removed before its record is cleared; in the other order, a process killed in
        // between would leave a file that no record names.
        const std::string& path;
        int record_fd;
        bool placed = false;
        ~unplaced() {
            if (!placed)
                ::unlink(path.c_str());
            record_new_store(record_fd, "");
        }
    } store{tmp, record_fd};
    bool ok = vsk_write_synced(std::move(fd), text, 0644);
    // On the first write there is no live store, so there is nothing to keep as the old version.
    if (ok && ::access(vsk_krd_file, F_OK) == 0) {
        // link does not replace an existing name, so the previous copy is removed first. Using a
        // second link and not a rename keeps the live store under its own name throughout.
        ok = (::unlink(vsk_krd_old_file) == 0 || errno == ENOENT) && ::link(vsk_krd_file, vsk_krd_old_file) == 0;
        if (!ok)
            libvoska_syslog(LOG_ERROR, "%s - cannot keep %s", fn, vsk_krd_old_file);
    }
    // rename swaps the name in one step: a reader opening the store gets either the old text or
    // the new one, whole.
    ok = ok && ::rename(tmp.c_str(), vsk_krd_file) == 0;
    store.placed = ok;
    if (!ok) {
        libvoska_syslog(LOG_ERROR, "%s - %s not written", fn, vsk_krd_file);
        return -1;
    }
    // Syncing the directory makes the rename itself lasting. The new store is in place by then, so
    // a failure here does not change the result.
    const UniqueFd dir(::open(vsk_krd_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
    return lines;
}

// Adds, changes or removes one record in the store. Each failure is reported as 35, and removing a
// record that does not exist is a success. The running driver is not touched.
static uint32_t vsk_set_persist_krd_lun(const HBA_WWN& host, const HBA_WWN& init, const HBA_WWN& tgt, uint64_t lun,
                                        uint8_t state, uint8_t priority) {
    // Held from before the read until after the write, so a change made by another thread or
    // process in between cannot be lost.
    const vsk_file_lock lock(krd_lock_path());
    if (!lock.held()) {
        libvoska_syslog(LOG_ERROR, "%s - cannot lock %s", "vsk_set_persist_krd_lun", vsk_krd_file);
        return 35;
    }
    std::vector<krdLunRec> table(vsk_krd_max_records);
    const int read = vsk_read_krd_config_file(table.data(), table.size());
    // An unreadable or damaged store stops the change, because writing back a partial table would
    // lose records. A missing directory (-2) passes as an empty table: a removal then succeeds,
    // and an addition fails when the file is created.
    if (read == -1)
        return 35;
    size_t count = read < 0 ? 0 : static_cast<size_t>(read);
    krdLunRec* found = nullptr;
    for (size_t i = 0; i < count && found == nullptr; ++i)
        if (vsk_match_krd_rec(table[i], host, &init, &tgt, lun, nullptr, nullptr))
            found = &table[i];
    bool changed = false;
    // An existing record takes the new priority. If it already has that priority and the state is
    // 1, changed stays false and the file is not rewritten.
    if (found != nullptr && found->priority != priority) {
        found->priority = priority;
        changed = true;
    }
    if (state == 1 && found == nullptr) {
        // The table has exactly vsk_krd_max_records slots, so this test must come before count++
        // uses the next one.
        if (count >= vsk_krd_max_records)
            return 35;
        krdLunRec& r = table[count++];
        std::memset(&r, 0, sizeof r);
        r.host_wwpn = host;
        r.vport_wwpn = init;
        r.target_wwpn = tgt;
        r.os_lun = lun;
        r.priority = priority;
        changed = true;
    } else if (state == 0) {
        if (found == nullptr)
            return 0;
        // Marked and not moved: the writer skips records with this LUN, so the table needs no
        // closing up.
        found->os_lun = KRD_END;
        changed = true;
    }
    if (changed && vsk_write_krd_config_file(table.data(), count, lock.fd()) < 0)
        return 35;
    return 0;
}

// Lists matching records from the store. No lock is taken, since the writer replaces the store by
// rename and the opened file is a complete version. Unlike the change above, a missing directory
// is an error here and gives 35.
static uint32_t vsk_get_persist_krd_lun(const HBA_WWN& host, const HBA_WWN* init, const HBA_WWN* tgt,
                                        VSK_KRDLUNLIST* list) {
    std::vector<krdLunRec> table(vsk_krd_max_records);
    const int read = vsk_read_krd_config_file(table.data(), table.size());
    if (read < 0)
        return 35;
    const uint32_t capacity = list->NumberOfEntries;
    uint32_t count = 0, init_cnt = 0, tgt_cnt = 0;
    for (int i = 0; i < read; ++i) {
        const krdLunRec& r = table[static_cast<size_t>(i)];
        // KRD_END asks for every LUN. The counters also advance for records that fail a later
        // test, which is what lets the results below say which name was unknown.
        if (!vsk_match_krd_rec(r, host, init, tgt, KRD_END, &init_cnt, &tgt_cnt))
            continue;
        if (count < capacity) {
            VSK_KRDLUNINFO& e = list->entry[count];
            std::memset(&e, 0, sizeof e);
            vsk_lun_id_to_scsi_lun(r.os_lun, e.fcLun);
            e.osLun = r.os_lun;
            // A stored record says nothing about the running state, so lunState is reported as 0,
            // while krdState is 1 because being in the store means being switched on.
            e.lunState = 0;
            e.krdState = 1;
            e.Initiator = r.vport_wwpn;
            e.Target = r.target_wwpn;
            e.priority = r.priority;
        }
        ++count;
    }
    // The total is stored before the checks below, so it is valid with each of their results.
    // Records for the initiator but not for the target give 5; no record for the initiator gives
    // 15, and so does an empty store.
    list->NumberOfEntries = count;
    if (init_cnt == 0)
        return 15;
    if (tgt_cnt == 0)
        return 5;
    return count > capacity ? 7 : 0;
}

namespace {

// The common frame of the KRD entry points: the board's host read-locked for the whole call, the
// feature supported and enabled, the port's own WWPN. work runs with the port; its result is returned.
template <class Work>
uint32_t krd_call(const char* fn, uint32_t board, Work work) {
    vsk_host_guard host = board_host(fn, board);
    if (host == nullptr)
        return 3;
    // Filled in step by step: the directory has to be set before the two reads below, and the WWPN
    // is fetched only when the feature turns out to be usable.
    krd_port port;
    port.dir = vsk_host_dir(host);
    port.host_id = static_cast<int>(host->id);
    uint32_t rc;
    // Support is checked before enablement, so the caller can tell a driver without the feature
    // (32) from one where it is switched off (33). An attribute that reads as 0 counts as no.
    if (port.read_dec(velora_supported_admin) == 0) {
        rc = 32;
    } else if (port.read_dec(velora_enable) == 0) {
        rc = 33;
    } else {
        HBA_WWN own{};
        vsk_get_wwpn(port.host_id, own.wwn);
        port.wwpn = vsk_wwn_to_u64(own.wwn);
        // work must return its result and not unlock anything itself; the host is released below
        // after it is done.
        rc = work(port, own);
    }
    vsk_host_unlock(host);
    return rc;
}

}  // namespace

// Checks the arguments, then sends the change to the running driver (option 0) or to the store
// (option 1). One call changes one of the two, so a setting wanted in both takes two calls. An
// unknown option gives 1, after the board and feature checks.
extern "C" VSK_EXPORT uint32_t VSK_SetKRDLunV2(uint32_t board, HBA_WWN* pInitiatorWWPN, HBA_WWN* pTargetWWPN,
                                               uint32_t option, VSK_KRDLUNSETINFO* setinfo) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // All ones is the driver's end of list and the store's deleted record: no LUN has that number.
    if (setinfo == nullptr || setinfo->krdState > 1 || pTargetWWPN == nullptr || pInitiatorWWPN == nullptr ||
        setinfo->osLun == KRD_END)
        return 1;
    // Copied after the checks, so the values used later are the ones in this copy.
    const VSK_KRDLUNSETINFO s = *setinfo;
    return krd_call(__func__, board, [&](const krd_port& port, const HBA_WWN& own) -> uint32_t {
        if (option == 0)
            return vsk_set_runtime_krd_lun(port, *pInitiatorWWPN, *pTargetWWPN, s.osLun, s.krdState, s.priority);
        if (option == 1)
            return vsk_set_persist_krd_lun(own, *pInitiatorWWPN, *pTargetWWPN, s.osLun, s.krdState, s.priority);
        libvoska_syslog(LOG_ERROR, "%s - invalid option: %d", "VSK_SetKRDLunV2", static_cast<int>(option));
        return 1;
    });
} catch (...) {
    return vsk_entry_failure(1);
}

// The form without a priority. The zeroed structure sends priority 0, so using it on a stored LUN
// that has priority 5 sets that record back to 0.
extern "C" VSK_EXPORT uint32_t VSK_SetKRDLun(uint32_t board, HBA_WWN* pInitiatorWWPN, HBA_WWN* pTargetWWPN,
                                             uint64_t osLun, uint32_t option, uint8_t krdState) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    VSK_KRDLUNSETINFO s{};
    s.krdState = krdState;
    s.osLun = osLun;
    return VSK_SetKRDLunV2(board, pInitiatorWWPN, pTargetWWPN, option, &s);
} catch (...) {
    return vsk_entry_failure(1);
}

// Lists from the driver (option 0) or the store (option 1). The caller sets NumberOfEntries to the
// room in its list beforehand and finds the total there afterwards; 7 means that some did not fit.
extern "C" VSK_EXPORT uint32_t VSK_GetKRDLunList(uint32_t board, HBA_WWN* pInitiatorWWPN, HBA_WWN* pTargetWWPN,
                                                 uint32_t option, VSK_KRDLUNLIST* pLunList) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (pLunList == nullptr)
        return 1;
    return krd_call(__func__, board, [&](const krd_port& port, const HBA_WWN& own) -> uint32_t {
        // Without an initiator the whole port is listed, whatever the target.
        const HBA_WWN* tgt = pInitiatorWWPN != nullptr ? pTargetWWPN : nullptr;
        // An initiator without a target is refused with 1, so the helpers see either both names or
        // neither.
        if (pInitiatorWWPN != nullptr && tgt == nullptr)
            return 1;
        if (option == 0)
            return vsk_get_runtime_krd_lun(port, pInitiatorWWPN, tgt, pLunList);
        if (option == 1)
            return vsk_get_persist_krd_lun(own, pInitiatorWWPN, tgt, pLunList);
        libvoska_syslog(LOG_ERROR, "%s - invalid option: %d", "VSK_GetKRDLunList", static_cast<int>(option));
        return 1;
    });
} catch (...) {
    return vsk_entry_failure(1);
}
