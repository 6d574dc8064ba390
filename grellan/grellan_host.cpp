// Host checks and kernel-interface discovery. External programs (lsmod, ethtool) run from an argv
// through the runner; files are read and written by the program itself.
#include "grellan_host.h"

#include "Board.h"
#include "NamedFile.h"
#include "grellan_common.h"
#include "grellan_download.h"
#include "grellan_files.h"
#include "grellan_supported_dev.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sysfs/libsysfs.h>
#include <unistd.h>
#include <vector>

// libpci's header has no C++ guard of its own.
extern "C" {
#include <pci/pci.h>
}

// Filled by getKernelVersion and read by isKernelSupported. The 64 bytes hold the 63 characters
// kernelReleaseFromVersionText lets through, plus the terminator.
char LINUX_KERNEL_VER[64] = "";

namespace {

// The PCI device ids accepted for each function type. No id stands in two tables, so a device id
// passes at most one of the three tests walkClass is given.
constexpr uint32_t CNA_NIC_ARR[] = {0x0700, 0x0710, 0x0720};
constexpr uint32_t CNA_ISCSI_ARR[] = {0x0702, 0x0712};
constexpr uint32_t CNA_FCOE_ARR[] = {0x0704, 0x0714, 0x0724};

// The array is taken by reference so that N follows the table: an id can be added to a table
// without a count to keep in step.
template <size_t N>
int inTable(const uint32_t (&table)[N], uint32_t id) {
    for (uint32_t v : table) {
        if (v == id) {
            return 1;
        }
    }
    return 0;
}

// The sysfs library's entry points, looked up by name in the loaded library.
struct SysfsApi {
    // Filled by loadApi and usable only when that returned true. The pointers lead into the loaded
    // library, so they must not be called after its handle is closed.
    sysfs_class* (*openClass)(const char*) = nullptr;
    dlist* (*getClassDevices)(sysfs_class*) = nullptr;
    sysfs_class_device* (*getClassDevice)(sysfs_class*, const char*) = nullptr;
    sysfs_device* (*getClassdevDevice)(sysfs_class_device*) = nullptr;
    sysfs_device* (*getDeviceParent)(sysfs_device*) = nullptr;
    sysfs_attribute* (*getDeviceAttr)(sysfs_device*, const char*) = nullptr;
    sysfs_attribute* (*getClassdevAttr)(sysfs_class_device*, const char*) = nullptr;
    void (*closeClass)(sysfs_class*) = nullptr;
};

// Holds one reference to the library for the length of a scope. walkClass declares it before
// anything it gets from the library, so it is closed last; h is null when the library could not be
// loaded.
struct LibHandle {
    void* h = nullptr;
    LibHandle() : h(getLibSysfsHandle()) {}
    ~LibHandle() {
        if (h != nullptr) {
            ::dlclose(h);
        }
    }
    LibHandle(const LibHandle&) = delete;
    LibHandle& operator=(const LibHandle&) = delete;
};

// F is deduced from the field passed in, so the cast takes whatever signature SysfsApi declares.
// The compiler cannot check that against the library: a wrong declaration there shows only when
// the call is made.
template <typename F>
bool lookUp(void* h, const char* name, F& fn) {
    fn = reinterpret_cast<F>(::dlsym(h, name));
    if (fn == nullptr) {
        logDebugOutput("Unable to open %s!\n", name);
        return false;
    }
    return true;
}

// Stops at the first name that is not found, leaving the later fields null; on false the whole
// structure must be left unused.
bool loadApi(void* h, SysfsApi& api) {
    return lookUp(h, "sysfs_open_class", api.openClass) && lookUp(h, "sysfs_get_class_devices", api.getClassDevices) &&
           lookUp(h, "sysfs_get_class_device", api.getClassDevice) &&
           lookUp(h, "sysfs_get_classdev_device", api.getClassdevDevice) &&
           lookUp(h, "sysfs_get_device_parent", api.getDeviceParent) &&
           lookUp(h, "sysfs_get_device_attr", api.getDeviceAttr) &&
           lookUp(h, "sysfs_get_classdev_attr", api.getClassdevAttr) &&
           lookUp(h, "sysfs_close_class", api.closeClass);
}

// An attribute's text without its last character (the line feed), or "" when it is missing.
std::string attrText(const sysfs_attribute* attr) {
    if (attr == nullptr || attr->value == nullptr) {
        return "";
    }
    // The length bounds the scan, so a value without a terminator is not read past its end.
    std::string v(attr->value, strnlen(attr->value, attr->len));
    if (!v.empty()) {
        v.pop_back();
    }
    return v;
}

// Base 16 accepts the "0x" prefix: "0x0710\n" becomes 0x710. A missing attribute gives 0, which is
// in none of the id tables, so walkClass skips a device whose id cannot be read.
uint32_t attrHex(const sysfs_attribute* attr) {
    std::string v = attrText(attr);
    return v.empty() ? 0 : static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 16));
}

std::string upper(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

const char* builtInModel(uint32_t deviceId) {
    const int d = static_cast<int>(deviceId);
    if (isQuilletBoard(d) != 0) {
        return "CVe11100";
    }
    if (isPellanBoard(d) != 0) {
        return "CVe14100";
    }
    return "CVe1X100";
}

// What differs between the three class walks. With testParent the driver name and PCI ids are
// taken from the parent of the class device's device, as a SCSI or FC host hangs below its PCI
// function, while a network interface's device is that function itself.
struct Walk {
    const char* className;
    bool testParent;
    const char* driver;
    int (*idTest)(uint32_t);
    const char* addressAttr;
    uint32_t functionType;
    const char* portType;
};

// Adds one record for each device of a sysfs class that is bound to the wanted driver and has an
// accepted device id. A missing library, entry point or class ends the walk with no record added;
// a device that fails a step is skipped and the walk goes on.
void walkClass(const Walk& w) {
    LibHandle lib;
    if (lib.h == nullptr) {
        return;
    }
    SysfsApi api;
    if (!loadApi(lib.h, api)) {
        return;
    }
    sysfs_class* cls = api.openClass(w.className);
    if (cls == nullptr) {
        logDebugOutput("Class not found!\n");
        return;
    }
    dlist* devs = api.getClassDevices(cls);
    if (devs == nullptr) {
        logDebugOutput("Unable to get the %s class devices!\n", w.className);
        api.closeClass(cls);
        return;
    }
    // The names first: looking a device up may change the list.
    std::vector<std::string> names;
    // The list is circular through its head node, so coming back to the head ends it, as a null
    // link does.
    for (DL_node* n = devs->headnode.next; n != nullptr && n != &devs->headnode; n = n->next) {
        auto* cd = static_cast<sysfs_class_device*>(n->data);
        if (cd != nullptr) {
            names.emplace_back(cd->name, strnlen(cd->name, sizeof cd->name));
        }
    }
    for (const std::string& name : names) {
        sysfs_class_device* cd = api.getClassDevice(cls, name.c_str());
        if (cd == nullptr) {
            logDebugOutput("Unable to get class device %s!\n", name.c_str());
            continue;
        }
        sysfs_device* dev = api.getClassdevDevice(cd);
        if (dev == nullptr) {
            logDebugOutput("Unable to get the classdev device %s!\n", name.c_str());
            continue;
        }
        if (w.testParent) {
            dev = api.getDeviceParent(dev);
            if (dev == nullptr) {
                logDebugOutput("Unable to get the parent device!\n");
                continue;
            }
        }
        // The name must match exactly. It is compared before the ids are read, so devices of other
        // drivers in the same class are dropped early.
        if (std::strcmp(dev->driver_name, w.driver) != 0) {
            logDebugOutput("Skipping driver %s...\n", dev->driver_name);
            continue;
        }
        uint32_t deviceId = attrHex(api.getDeviceAttr(dev, "device"));
        if (w.idTest(deviceId) == 0) {
            logDebugOutput("Skipping invalid device id %X!\n", deviceId);
            continue;
        }
        uint32_t vendor = attrHex(api.getDeviceAttr(dev, "vendor"));
        uint32_t subDevice = attrHex(api.getDeviceAttr(dev, "subsystem_device"));
        uint32_t subVendor = attrHex(api.getDeviceAttr(dev, "subsystem_vendor"));
        logDebugOutput("classdev path = %s\ndevice path = %s\nname = %s\ndriver = %s\nbus id = %s\n", cd->path,
                       dev->path, cd->name, dev->driver_name, dev->bus_id);
        logDebugOutput("device = %X vendor = %X subsystem_device = %X subsystem_vendor = %X\n", deviceId, vendor,
                       subDevice, subVendor);

        unsigned domain = 0, bus = 0, slot = 0, function = 0;
        // The fields are hexadecimal: "0000:0b:00.1" gives domain 0, bus 11, slot 0, function 1.
        // Parsing comes before addHba so that a bus id of another form leaves no half-filled
        // record in the list.
        if (std::sscanf(dev->bus_id, "%x:%x:%x.%x", &domain, &bus, &slot, &function) != 4) {
            logDebugOutput("Unexpected bus id %s\n", dev->bus_id);
            continue;
        }
        HbaRecord* rec = addHba(1);
        rec->deviceId = deviceId;
        rec->vendorId = vendor;
        rec->subDeviceId = subDevice;
        rec->subVendorId = subVendor;
        rec->multiChannel = 1;
        rec->pciDomain = domain;
        rec->pciBus = bus;
        rec->pciDevice = slot;
        rec->pciFunction = function;
        rec->functionType = w.functionType;
        // Starts out equal to the function type. For NIC records dump_pci_devices may later change
        // it to the storage type found on the same bus.
        rec->cnaType = w.functionType;
        rec->cnaNumber = kCnaNotGrouped;
        copyField(rec->model, builtInModel(deviceId));
        copyField(rec->fwMatrixType, rec->model);
        copyField(rec->portType, w.portType);
        std::string address = attrText(api.getClassdevAttr(cd, w.addressAttr));
        // A port name "0x10000000c9a1b2c3" loses its prefix, is put in upper case and, being 16
        // digits long, is stored as "10:00:00:00:C9:A1:B2:C3". A text of another length is stored
        // without colons.
        if (w.functionType == kFunctionFCoE) {
            if (address.rfind("0x", 0) == 0) {
                address.erase(0, 2);
            }
            address = upper(address);
            if (address.size() == 16) {
                std::string pairs;
                for (size_t i = 0; i < 16; i += 2) {
                    if (i != 0) {
                        pairs += ':';
                    }
                    pairs += address.substr(i, 2);
                }
                address = pairs;
            }
            copyField(rec->portWwn, address.c_str());
            copyField(rec->permanentMac, "NONE");
        } else {
            copyField(rec->permanentMac, upper(address).c_str());
            copyField(rec->portWwn, "NONE");
        }
        // Starting values until a version is known. updateNICDevices overwrites fwVersion for the
        // NIC functions, and updateCNAFirmware passes it on to the storage functions of the same
        // adapter.
        copyField(rec->fwVersion, "0.0.0.0");
        copyField(rec->bcVersion, "0.0.0.0");
        // Only a NIC's class device name is an interface name; the storage functions get theirs
        // from a matching NIC in updateCNAFirmware.
        if (w.functionType == kFunctionNIC) {
            copyField(rec->ethInterface, name.c_str());
        }
        setPrefixFields(rec);
    }
    // The one release of the class, reached by each device's path through the loop: the skips
    // above use continue, not return, so that it is not missed.
    api.closeClass(cls);
}

int nicTest(uint32_t id) {
    return is_nic_dev_id(id);
}
int iscsiTest(uint32_t id) {
    return is_iscsi_dev_id(id);
}
int fcoeTest(uint32_t id) {
    return is_fcoe_dev_id(id);
}

// Reads a small file (at most limit bytes) into text; false when it cannot be read.
bool readSmall(const char* path, std::string& text, size_t limit) {
    // The limit cuts the text kept, not the read: the whole file is read first.
    if (!readWholeFile(path, text)) {
        return false;
    }
    if (text.size() > limit) {
        text.resize(limit);
    }
    return true;
}

}  // namespace

int is_nic_dev_id(uint32_t deviceId) {
    return inTable(CNA_NIC_ARR, deviceId);
}
int is_iscsi_dev_id(uint32_t deviceId) {
    return inTable(CNA_ISCSI_ARR, deviceId);
}
int is_fcoe_dev_id(uint32_t deviceId) {
    return inTable(CNA_FCOE_ARR, deviceId);
}

// The caller owns the returned handle and must dlclose it, as LibHandle and isLibSysfsAvailable
// do. Null means that none of the places had a loadable library.
void* getLibSysfsHandle() {
    logDebugOutput("\n[getLibSysfsHandle]\n");
    // The two usual places first, then wherever the dynamic loader finds the soname.
    for (const char* path : {static_cast<const char*>(LIBSYSFS_PATH), static_cast<const char*>(LIBSYSFS_PATH2),
                             "libsysfs.so.2"}) {
        // A path left blank names no library, so the next place is tried.
        if (path[0] == '\0') {
            continue;
        }
        // RTLD_LOCAL keeps the library's symbols out of the global scope, so they are reached only
        // through this handle and dlsym.
        if (void* h = ::dlopen(path, RTLD_LAZY | RTLD_LOCAL)) {
            logDebugOutput("dlopen libsysfs succeeded\n");
            logDebugOutput("LIBSYSFS_PATH:%s\n", path);
            return h;
        }
    }
    logDebugOutput("dlopen libsysfs failed\n");
    return nullptr;
}

// Only a probe: the handle is closed again at once, and each walkClass opens its own.
int isLibSysfsAvailable() {
    void* h = getLibSysfsHandle();
    if (h == nullptr) {
        return 0;
    }
    ::dlclose(h);
    return 1;
}

// Compares the whole first column, so for "kqnet" a line starting "kqnet_x" does not match, nor
// does one that has kqnet only in its last column as a user of another module. An empty name is
// refused first, because it would equal the empty first column of a blank line.
bool lsmodListsModule(const std::string& output, const char* module) {
    if (module == nullptr || module[0] == '\0') {
        return false;
    }
    size_t pos = 0;
    while (pos < output.size()) {
        size_t end = output.find('\n', pos);
        // The last line may lack its line feed; pos then goes past the size and the loop ends.
        if (end == std::string::npos) {
            end = output.size();
        }
        std::string line = output.substr(pos, end - pos);
        std::string first = line.substr(0, line.find_first_of(" \t"));
        if (first == module) {
            return true;
        }
        pos = end + 1;
    }
    return false;
}

int isKqnetDriverLoaded() {
    std::string output;
    uint16_t status = 0;
    int started = executeSystemCommandMerged({"lsmod"}, output, &status);
    // lsmod must have started, exited with 0 and listed the module; a failed run counts as not
    // loaded.
    bool loaded = started == 0 && status == 0 && lsmodListsModule(output, "kqnet");
    logDebugOutput("\n[isKqnetDriverLoaded]\n%s\n", loaded ? "Yes" : "No");
    return loaded ? 1 : 0;
}

std::string kernelReleaseFromVersionText(const std::string& text) {
    size_t at = text.find("version");
    if (at == std::string::npos) {
        return "";
    }
    size_t p = at;
    while (p < text.size() && text[p] != ' ' && text[p] != '\t' && text[p] != '\n') {
        ++p;  // to the end of the word
    }
    while (p < text.size() && text[p] == ' ') {
        ++p;
    }
    size_t end = p;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n' && text[end] != '\0') {
        ++end;
    }
    return text.substr(p, std::min<size_t>(end - p, 63));
}

int getKernelVersion() {
    std::string text;
    std::string release;
    if (readSmall("/proc/version", text, kCaptureSize - 1)) {
        release = kernelReleaseFromVersionText(text);
    }
    // An unreadable file and a text without a release end alike: "0.0.0" is stored, which
    // kernelAllowsEthtool refuses, so isKernelSupported falls back to the flash-file method.
    if (release.empty()) {
        copyField(LINUX_KERNEL_VER, "0.0.0");
        return 1;
    }
    copyField(LINUX_KERNEL_VER, release.c_str());
    return 0;
}

// Splits at the dots and lets atoi stop at the first character that is no digit: "2.6.32-71.el6"
// gives 2, 6, 32 and passes, "2.6.18-194" gives 2, 6, 18 and does not. Parts that are not there
// stay 0, so "3.0" passes on its major number alone. A null release counts as empty, and each
// output pointer may be null.
int kernelAllowsEthtool(const char* release, int* major, int* minor, int* patch) {
    int parts[3] = {0, 0, 0};
    const char* p = release != nullptr ? release : "";
    for (int i = 0; i < 3; ++i) {
        parts[i] = std::atoi(p);
        const char* dot = std::strchr(p, '.');
        if (i < 2) {
            if (dot == nullptr) {
                break;
            }
            p = dot + 1;
        }
    }
    if (major != nullptr) {
        *major = parts[0];
    }
    if (minor != nullptr) {
        *minor = parts[1];
    }
    if (patch != nullptr) {
        *patch = parts[2];
    }
    return parts[0] >= 3 || (parts[0] >= 2 && parts[1] >= 6 && parts[2] >= 32) ? 1 : 0;
}

int isEthtoolSupported() {
    std::string output;
    uint16_t status = 0;
    int started = executeSystemCommandMerged({"ethtool", "-h"}, output, &status);
    // The help text decides, not the exit status, and the merged capture finds it on either output
    // stream. The search is literal, so help that words the option differently counts as no
    // support.
    bool yes = started == 0 && output.find("ethtool -f|--flash") != std::string::npos;
    logDebugOutput(yes ? "Yes - Ethtool supports firmware downloads.\n"
                       : "No - Ethtool does not support firmware downloads.\n");
    return yes ? 1 : 0;
}

// Sets exactly one of ETHTOOL_DOWNLOAD and SYSFS_DOWNLOAD. The return value speaks of the kernel
// alone: it is 1 even when ethtool lacks the flash option and the flash-file method is chosen, so
// read the two flags to learn the method. LINUX_KERNEL_VER must have been filled before.
int isKernelSupported() {
    int major = 0, minor = 0, patch = 0;
    int passes = kernelAllowsEthtool(LINUX_KERNEL_VER, &major, &minor, &patch);
    logDebugOutput("Kernel = %d.%d.%d\n", major, minor, patch);
    int result;
    if (passes != 0) {
        logDebugOutput("Yes - The kernel supports downloads via ethtool.\n");
        if (isEthtoolSupported() != 0) {
            ETHTOOL_DOWNLOAD = 1;
            SYSFS_DOWNLOAD = 0;
        } else {
            ETHTOOL_DOWNLOAD = 0;
            SYSFS_DOWNLOAD = 1;
        }
        result = 1;
    } else {
        logDebugOutput("No - The kernel does not support downloads via ethtool.\n");
        ETHTOOL_DOWNLOAD = 0;
        SYSFS_DOWNLOAD = 1;
        result = 0;
    }
    logDebugOutput("[Download Mechanism]\n");
    logDebugOutput("ETHTOOL_DOWNLOAD = %d\n", ETHTOOL_DOWNLOAD);
    logDebugOutput("SYSFS_DOWNLOAD   = %d\n", SYSFS_DOWNLOAD);
    return result;
}

bool redhatReleaseNumbers(const std::string& text, long* major, long* minor) {
    std::string line = text.substr(0, text.find('\n'));
    // Fields at single blanks: two blanks in a row make an empty field.
    size_t start = 0;
    for (int field = 1; field < 7; ++field) {
        size_t blank = line.find(' ', start);
        if (blank == std::string::npos) {
            return false;
        }
        start = blank + 1;
    }
    // With no blank after the field, find returns npos and the count is still huge; substr cuts it
    // at the end of the line.
    std::string f7 = line.substr(start, line.find(' ', start) - start);
    std::string first = f7.substr(0, f7.find('.'));
    std::string second;
    // Without a dot the minor text stays empty and converts to 0; of "5.10.1" only the "10" is
    // taken.
    if (size_t dot = f7.find('.'); dot != std::string::npos) {
        second = f7.substr(dot + 1);
        second = second.substr(0, second.find('.'));
    }
    if (major != nullptr) {
        *major = std::strtol(first.c_str(), nullptr, 10);
    }
    if (minor != nullptr) {
        *minor = std::strtol(second.c_str(), nullptr, 10);
    }
    return true;
}

int isRHEL5() {
    struct stat st {};
    if (::stat("/etc/redhat-release", &st) != 0) {
        return 0;
    }
    std::string text;
    long major = 0, minor = 0;
    if (!readSmall("/etc/redhat-release", text, kCaptureSize - 1) || !redhatReleaseNumbers(text, &major, &minor) ||
        major != 5) {
        return 0;
    }
    // Release 5.4 and later 5.x give 1, everything else 0. restore_modprobe_file does nothing when
    // this is 0.
    return minor >= 4 ? 1 : 0;
}

int updateFirmwareTimeout() {
    const char* path = "/sys/class/firmware/timeout";
    struct stat st {};
    if (::stat(path, &st) != 0) {
        logDebugOutput("Stat failed! Timeout file does not exist.\n");
        return 1;
    }
    logDebugOutput("Stat succeeded! File = %s\n", path);
    int fd = OpenNamedOutput(path, O_WRONLY);
    bool ok = false;
    if (fd >= 0) {
        const char text[] = "90\n";
        // The terminator is left out, and a short write counts as failure: the value must reach
        // the kernel in a single write.
        ok = ::write(fd, text, sizeof text - 1) == static_cast<ssize_t>(sizeof text - 1);
        // close stands first in the expression so that it runs even when the write failed.
        ok = ::close(fd) == 0 && ok;
    }
    if (!ok) {
        logDebugOutput("Unable to increment firmware timeout!\n");
        return 1;
    }
    logDebugOutput("Timeout = %d\n", 90);
    return 0;
}

void getSysFSNICDevices() {
    walkClass({"net", false, "kqnet", nicTest, "address", kFunctionNIC, "NIC"});
}

void getSysFSSCSIDevices() {
    walkClass({"scsi_host", true, "kqiscsi", iscsiTest, "address", kFunctionISCSI, "iSCSI"});
}

// The driver name is a parameter because discoverKernelFunctions walks this class once for each of
// two drivers. A null name becomes an empty one.
void getSysFSFCOEDevices(const char* driverName) {
    walkClass({"fc_host", true, driverName != nullptr ? driverName : "", fcoeTest, "port_name", kFunctionFCoE, "FCoE"});
}

// More than a dump: besides logging, it writes the chip revision and the cnaType into records
// already in hbalist. It adds no record, so it has to run after the sysfs walks.
void dump_pci_devices() {
    pci_access* pacc = pci_alloc();
    if (pacc == nullptr) {
        return;
    }
    pci_init(pacc);
    pci_scan_bus(pacc);
    for (pci_dev* dev = pacc->devices; dev != nullptr; dev = dev->next) {
        pci_fill_info(dev, PCI_FILL_IDENT | PCI_FILL_BASES | PCI_FILL_CLASS);
        const int d = dev->device_id;
        // Devices of vendor 0x19A2 count only when their id is one of the known boards; those of
        // 0x10DF are all let through.
        const bool converged = dev->vendor_id == 0x19A2 &&
                               (isOrsoloBoard(d) || isQuilletBoard(d) || isPellanBoard(d) || isTorvikBoard(d));
        if (dev->vendor_id != 0x10DF && !converged) {
            continue;
        }
        uint8_t revision = pci_read_byte(dev, PCI_REVISION_ID);
        logDebugOutput("bus_id=%04X:%02X:%02X.%d vendor=%04X device=%04X revisionID=%02X\n", dev->domain, dev->bus,
                       dev->dev, dev->func, dev->vendor_id, dev->device_id, revision);
        if (isQuilletBoard(d) || isPellanBoard(d)) {
            // The record is found by its full location of domain, bus, device and function. There
            // may be none, for example when walkClass skipped the function because another driver
            // holds it.
            HbaRecord* rec = getHbaByBusProps(static_cast<uint32_t>(dev->domain), dev->bus, dev->dev, dev->func);
            if (rec != nullptr) {
                rec->fwImageVersion.asicRevisionId = revision;
                rec->bcImageVersion.asicRevisionId = revision;
                // A revision of 0x10 or more marks the adapter in both image versions; 0x0F does
                // not.
                if (revision > 0x0F) {
                    rec->fwImageVersion.isQBR = 1;
                    rec->bcImageVersion.isQBR = 1;
                    logDebugOutput("Found a QBR adapter - device_id %X revisionID %02X\n", dev->device_id, revision);
                }
            } else {
                logDebugOutput("Hba not found!\n");
            }
        }
        const bool iscsi = isStrandcoreiSCSIBoard(d) || isTorvikiSCSIBoard(d);
        const bool fcoe = isStrandcoreFCoEBoard(d) || isTorvikFCoEBoard(d);
        if (iscsi || fcoe) {
            // A storage function tells what kind of adapter its NIC functions sit on, so the NIC
            // records with the same domain and bus take its type. With an FCoE function at
            // 0000:0b:00.2, the NIC at 0000:0b:00.0 gets kFunctionFCoE. Slot and function are not
            // compared, since they differ between functions of one adapter.
            for (HbaRecord& rec : hbalist) {
                if (rec.functionType == kFunctionNIC && knownLocation(rec) && rec.pciBus == dev->bus &&
                    rec.pciDomain == static_cast<uint32_t>(dev->domain)) {
                    rec.cnaType = iscsi ? kFunctionISCSI : kFunctionFCoE;
                    logDebugOutput(iscsi ? "Updated board with domain=%04X and bus=%02X to gCNA_TYPE_iSCSI\n"
                                         : "Updated board with domain=%04X and bus=%02X to gCNA_TYPE_FCoE\n",
                                   dev->domain, dev->bus);
                }
            }
        }
    }
    // Frees the device list too, so no pci_dev may be used after this.
    pci_cleanup(pacc);
}

std::string ethtoolFirmwareVersion(const std::string& output) {
    size_t pos = 0;
    while (pos < output.size()) {
        size_t end = output.find('\n', pos);
        if (end == std::string::npos) {
            end = output.size();
        }
        std::string line = output.substr(pos, end - pos);
        if (line.rfind("firmware-version:", 0) == 0) {
            std::string v = line.substr(std::strlen("firmware-version:"));
            size_t s = v.find_first_not_of(" \t");
            if (s == std::string::npos) {
                return "";
            }
            v = v.substr(s);
            return v.substr(0, v.find_first_of(" \t\r"));
        }
        pos = end + 1;
    }
    return "";
}

int updateNICDevices() {
    int count = 0;
    for (HbaRecord& rec : hbalist) {
        // The name goes into an argv, so a record whose name fails the check is left out and keeps
        // the version it had.
        if (rec.functionType != kFunctionNIC || !isInterfaceName(rec.ethInterface)) {
            continue;
        }
        ++count;
        std::string output;
        uint16_t status = 0;
        std::vector<std::string> argv = {"ethtool", "-i", rec.ethInterface};
        executeSystemCommandMerged(argv, output, &status);
        std::string version = ethtoolFirmwareVersion(output);
        copyField(rec.fwVersion, version.c_str());
        logDebugOutput("command  = %s\n", describeCommand(argv).c_str());
        logDebugOutput("firmware = %s\n\n", rec.fwVersion);
        // Has to follow the change of fwVersion, here as in updateCNAFirmware.
        encodeAndUpdateCNAVersion(&rec);
    }
    if (count != 0) {
        logDebugOutput("Count = %d\n", count);
    }
    return 0;
}

// Gives the NIC's interface name and firmware version to the iSCSI and FCoE functions of its
// adapter. Serial number, domain and bus must all agree and both locations be known, so equal
// serial texts on different buses do not mix two adapters.
void updateCNAFirmware(const HbaRecord* nic) {
    if (nic == nullptr) {
        return;
    }
    for (HbaRecord& rec : hbalist) {
        if ((rec.functionType == kFunctionISCSI || rec.functionType == kFunctionFCoE) && knownLocation(rec) &&
            knownLocation(*nic) && strcasecmp(rec.serialNumber, nic->serialNumber) == 0 &&
            rec.pciDomain == nic->pciDomain &&
            rec.pciBus == nic->pciBus) {
            copyField(rec.ethInterface, nic->ethInterface);
            copyField(rec.fwVersion, nic->fwVersion);
            encodeAndUpdateCNAVersion(&rec);
        }
    }
}

// When several NIC functions match the same storage function, the last one in hbalist leaves its
// values there.
void updateNICFirmware() {
    for (const HbaRecord& rec : hbalist) {
        if (rec.functionType == kFunctionNIC) {
            updateCNAFirmware(&rec);
        }
    }
}

void updateNICInterfaceStatus() {
    for (HbaRecord& rec : hbalist) {
        if (rec.functionType != kFunctionNIC) {
            continue;
        }
        // The interface's own flags (IFF_UP), not a search for "UP" in a listing, which would
        // also find names such as UPLINK0.
        rec.interfaceUp = 0;
        std::string text;
        // The name is checked before it becomes part of a path. A name that fails, or flags that
        // cannot be read, leave the interface marked down.
        if (isInterfaceName(rec.ethInterface) &&
            readSmall((std::string("/sys/class/net/") + rec.ethInterface + "/flags").c_str(), text, 64)) {
            // "0x1003\n" has its lowest bit set and means up; "0x1002\n" means down.
            unsigned long flags = std::strtoul(text.c_str(), nullptr, 16);
            rec.interfaceUp = (flags & 0x1UL) != 0 ? 1 : 0;
        }
        logDebugOutput(rec.interfaceUp != 0 ? "%s is UP\n" : "%s is DOWN\n", rec.ethInterface);
    }
}

uint32_t getDeviceID(const char* path) {
    std::string text;
    if (path == nullptr || !readWholeFile(path, text)) {
        logOutput("\n%s: error - Unable to process deviceId - Return Code=%d\n\n", grellanUtil, 4);
        return 0;
    }
    // The last line the file holds, its line feed included (a final line feed ends that line).
    const size_t from = text.size() >= 2 ? text.rfind('\n', text.size() - 2) : std::string::npos;
    // For "0x0700\n0x0710\n" the search starts before the final line feed and finds the one at
    // index 6, so "0x0710\n" is kept and the result is 0x710. A failed read returns 0 as well,
    // told apart only by its message.
    text = text.substr(from == std::string::npos ? 0 : from + 1, 255);
    if (!text.empty()) {
        text.pop_back();
    }
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

// Returns 0 with the address in out, or 4 with out untouched. The file's last character is dropped
// as its line feed, and outSize bounds the copy.
int getMacAddress(char* out, size_t outSize, const char* path) {
    std::string text;
    if (out == nullptr || outSize == 0 || path == nullptr || !readSmall(path, text, kCaptureSize - 1)) {
        logOutput("\n%s: error - Unable to process Mac Address - Return Code=%d\n\n", grellanUtil, 4);
        return 4;
    }
    if (!text.empty()) {
        text.pop_back();
    }
    copyBounded(out, outSize, text.c_str());
    return 0;
}

// The version comes first because isKernelSupported parses LINUX_KERNEL_VER. Both results can be
// ignored: the outcome lies in the two download flags, which are set on failure too.
void selectKernelFlashMethod() {
    getKernelVersion();
    isKernelSupported();
}

// The order matters: the walks create the records, updateNICDevices then reads each NIC's firmware
// version, and only after that can updateNICFirmware copy it to the storage functions.
// dump_pci_devices needs the finished list to find its records.
void discoverKernelFunctions() {
    updateFirmwareTimeout();
    getSysFSFCOEDevices("zorvfcoe");
    getSysFSFCOEDevices("tfcd");
    getSysFSSCSIDevices();
    getSysFSNICDevices();
    updateNICDevices();
    updateNICFirmware();
    updateNICInterfaceStatus();
    dump_pci_devices();
}
