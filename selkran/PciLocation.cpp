// PCI location look-ups of the HBA API path: the QZTFC_ extension, and a walk over /sys (the
// program reads the directories and files itself; no shell, find or grep).
#include "PciLocation.h"

#include "FcHba.h"
#include "HbaLibrary.h"
#include "NamedFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Ties a maker to its extension library. `library` is a fragment searched for inside a loaded
// library's path, while `paths` holds full file names tried in order when the library has to be
// loaded separately.
struct Extension {
    const char* library;
    const char* paths[3];
};

// The maker's extension library of an adapter, by its name (case matters, first rule wins).
const Extension& extensionOf(const std::string& adapterName) {
    static const Extension kTarnex{"libtxsdm",
                                   {"/usr/lib/libtxsdm.so", "/usr/lib64/libtxsdm-x86_64.so", "/lib/cim/libtxsdm.so"}};
    static const Extension kVantry{"libvtsdm",
                                   {"/usr/lib/libvtsdm.so", "/usr/lib64/libvtsdm.so", "/lib/cim/libvtsdm.so"}};
    static const Extension kOther{"druhbaapi",
                                  {"/usr/lib/druhbaapi.so", "/usr/lib64/druhbaapi.so", "/lib/cim/druhbaapi.so"}};
    // The fragment may stand anywhere in the name, but its case must agree: "tarnex-1" picks
    // kTarnex, while "Tarnex-1" falls through to kOther, which also serves every unrecognised
    // name.
    if (adapterName.find("tarnex") != std::string::npos) {
        return kTarnex;
    }
    if (adapterName.find("Vantry") != std::string::npos) {
        return kVantry;
    }
    return kOther;
}

// The extension entry point last bound in a loaded HBA API library.
QZTFC_GetAdapterAttributes2Func gGetAdapterAttributes2 = nullptr;

bool sameWwn(const HBA_WWN& a, const HBA_WWN& b) {
    return std::memcmp(a.wwn, b.wwn, sizeof a.wwn) == 0;
}

// Writes all four outputs together and checks none of the pointers, so callers must pass valid
// ones. Both look-up routes call it only after the node WWN has matched.
void copyLocation(const QZTFC_ADAPTERATTRIBUTES2& x, uint32_t* word, uint8_t* bus, uint8_t* function,
                  uint8_t* segment) {
    *word = x.subsystemIds;
    *bus = x.bus;
    *function = x.function;
    *segment = x.segment;
}

// F is deduced from the variable passed in, and the cast cannot check it against the real symbol.
// The variable's type must therefore agree with the signature the library exports under that name.
template <typename F>
bool bind(void* library, const char* name, F& fn) {
    fn = reinterpret_cast<F>(::dlsym(library, name));
    return fn != nullptr;
}

bool isWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool startsWithNoCase(const std::string& text, size_t at, const std::string& prefix) {
    // The min keeps the unsigned subtraction from wrapping when `at` lies past the end: with size
    // 5 and at 7 it gives 5 - 5 = 0 characters left, so any non-empty prefix is refused before
    // text is indexed.
    if (text.size() - std::min(at, text.size()) < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

bool containsNoCase(const std::string& text, const std::string& what) {
    // Written as a sum because text.size() - what.size() would wrap for a text shorter than
    // `what`; here such a text simply skips the loop and gives false.
    for (size_t at = 0; at + what.size() <= text.size(); ++at) {
        if (startsWithNoCase(text, at, what)) {
            return true;
        }
    }
    return false;
}

// A small sysfs file whole (at most 4 KiB); false when it cannot be read.
bool readSmallFile(const std::string& path, std::string& text) {
    text.clear();
    int fd = OpenNamedInput(path.c_str());
    if (fd < 0) {
        return false;
    }
    char buf[4096];
    // A single read is made, so anything past the buffer is dropped. An empty file is still a
    // success, with empty text.
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n < 0) {
        return false;
    }
    text.assign(buf, static_cast<size_t>(n));
    return true;
}

// lstat looks at the entry itself, so a symbolic link counts as existing even when its target does
// not.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Every path below dir of an entry named `name`, links not followed, names in sorted order.
void findNamed(const std::string& dir, const char* name, std::vector<std::string>& out, int depth = 0) {
    // Bounds the recursion: the starting directory is depth 0, and directories deeper than 32
    // levels below it are not opened.
    if (depth > 32) {
        return;
    }
    DIR* d = OpenNamedDirectoryStream(dir.c_str());
    if (d == nullptr) {
        return;
    }
    std::vector<std::pair<std::string, bool>> entries;
    while (const dirent* e = ::readdir(d)) {
        // Copied at once, because the next readdir call may overwrite the entry that d_name lives
        // in.
        const std::string n = e->d_name;
        if (n == "." || n == "..") {
            continue;
        }
        bool isDir = e->d_type == DT_DIR;
        // Some file systems do not report entry types, so the type is asked for separately. lstat
        // rather than stat keeps a link to a directory from being descended into; links in /sys
        // can lead back up the tree.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            isDir = ::lstat((dir + "/" + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries.emplace_back(n, isDir);
    }
    ::closedir(d);
    // The stream is closed before any recursion, so one directory is open at a time however deep
    // the walk goes. Sorting makes the result independent of readdir's order, which matters
    // because FindPciIdBySysfs settles on the first candidate that fits.
    std::sort(entries.begin(), entries.end());
    for (const auto& [n, isDir] : entries) {
        const std::string path = dir + "/" + n;
        if (n == name) {
            out.push_back(path);
        }
        if (isDir) {
            findNamed(path, name, out, depth + 1);
        }
    }
}

// The first line of a file as a hexadecimal number ("0x" or not); false when there is none.
bool readHexLine(const std::string& path, unsigned long& value) {
    std::string text;
    if (!readSmallFile(path, text)) {
        return false;
    }
    text = text.substr(0, text.find('\n'));
    char* end = nullptr;
    // strtoul stops at the first character that is not a hexadecimal digit and leaves `end` at the
    // start when it converted nothing. So "0x10ab" gives 0x10ab, and an empty line gives false.
    value = std::strtoul(text.c_str(), &end, 16);
    return end != text.c_str();
}

}  // namespace

// The return value and the status answer different questions: false means the path is not the
// maker's library and status is left untouched; true with status 1 means it is, but the entry
// point could not be bound.
bool SelectVendorExtension(const std::string& adapterName, const std::string& libraryPath, void* libraryHandle,
                           int* status) {
    if (libraryPath.find(extensionOf(adapterName).library) == std::string::npos) {
        return false;
    }
    int st = 1;
    if (libraryHandle != nullptr) {
        QZTFC_GetAdapterAttributes2Func fn = nullptr;
        if (bind(libraryHandle, "QZTFC_GetAdapterAttributes2", fn)) {
            // Replaced only on success, so a failed bind leaves the earlier pointer in place. The
            // pointer leads into the loaded library and is usable only while that stays loaded;
            // ReadPciLocationByWwn binds anew before each use.
            gGetAdapterAttributes2 = fn;
            st = 0;
        }
    }
    if (status != nullptr) {
        *status = st;
    }
    return true;
}

int ReadPciLocationViaHandle(const HBA_WWN& nodeWwn, uint32_t* word, uint8_t* bus, uint8_t* function,
                             uint8_t* segment, uint32_t handle) {
    QZTFC_ADAPTERATTRIBUTES2 x{};
    // The extension receives only the low 16 bits of the handle: 0x00020001 is passed on as 1.
    if (gGetAdapterAttributes2 == nullptr || gGetAdapterAttributes2(handle & 0xFFFFu, &x) != HBA_STATUS_OK) {
        return -3;
    }
    // A different WWN still returns 0, so the result alone does not tell a caller whether the
    // outputs were filled.
    if (sameWwn(x.attributes.NodeWWN, nodeWwn)) {
        copyLocation(x, word, bus, function, segment);
    }
    return 0;
}

int ReadPciLocationViaVendorLibrary(const HBA_WWN& nodeWwn, const std::string& adapterName, uint32_t* word,
                                    uint8_t* bus, uint8_t* function, uint8_t* segment) {
    const Extension& e = extensionOf(adapterName);
    TrustedLibrary loaded;
    for (const char* path : e.paths) {
        if ((loaded = LoadTrustedLibrary(path)).handle != nullptr) {
            break;
        }
    }
    if (loaded.handle == nullptr) {
        return -1;
    }
    void* library = loaded.handle;
    QZTFC_LoadLibraryFunc load = nullptr;
    QZTFC_GetNumberOfAdaptersFunc number = nullptr;
    QZTFC_GetAdapterNameFunc getName = nullptr;
    QZTFC_OpenAdapterFunc openAdapter = nullptr;
    QZTFC_GetAdapterAttributes2Func attributes = nullptr;
    QZTFC_CloseAdapterFunc closeAdapter = nullptr;
    QZTFC_FreeLibraryFunc freeLibrary = nullptr;
    // All seven entry points must be present before the first is called, so the loop below needs
    // no null checks.
    if (!bind(library, "QZTFC_LoadLibrary", load) || !bind(library, "QZTFC_GetNumberOfAdapters", number) ||
        !bind(library, "QZTFC_GetAdapterName", getName) || !bind(library, "QZTFC_OpenAdapter", openAdapter) ||
        !bind(library, "QZTFC_GetAdapterAttributes2", attributes) ||
        !bind(library, "QZTFC_CloseAdapter", closeAdapter) || !bind(library, "QZTFC_FreeLibrary", freeLibrary)) {
        UnloadTrustedLibrary(loaded);
        return -2;
    }
    if (load() != HBA_STATUS_OK) {
        UnloadTrustedLibrary(loaded);
        return -7;
    }
    // Stands when the loop runs out without a match, which includes a count of zero.
    int result = -6;
    const HBA_UINT32 count = number();
    for (HBA_UINT32 i = 0; i < count; ++i) {
        char name[256] = "";
        if (getName(i, name) != HBA_STATUS_OK) {
            result = -5;
            break;
        }
        // Guarantees a terminated string for openAdapter even if the library filled the whole
        // buffer.
        name[sizeof name - 1] = '\0';
        const HBA_HANDLE h = openAdapter(name);
        // An adapter that fails ends the whole search instead of being skipped, so a match at a
        // later index is not reached.
        if (h == 0) {
            result = -4;
            break;
        }
        QZTFC_ADAPTERATTRIBUTES2 x{};
        if (attributes(h, &x) != HBA_STATUS_OK) {
            closeAdapter(h);
            result = -3;
            break;
        }
        // Closed before the comparison, so a match and a mismatch both leave no handle open; x is
        // a local structure and stays readable.
        closeAdapter(h);
        if (sameWwn(x.attributes.NodeWWN, nodeWwn)) {
            copyLocation(x, word, bus, function, segment);
            result = 0;
            break;
        }
    }
    // The loop leaves by break, not return, so that each outcome passes through here. The
    // library's own clean-up must run before the unload, since freeLibrary points into its code.
    freeLibrary();
    UnloadTrustedLibrary(loaded);
    return result;
}

void ReadPciLocationByWwn(FcHbaAdapter& adapter) {
    std::string path;
    void* library = HbaGetAdapterLibrary(adapter.position, path);
    int status = 1;
    if (SelectVendorExtension(adapter.name, path, library, &status)) {
        // A maker's library without the entry point ends the look-up; the separate load below is
        // not tried, and the adapter's fields keep their values.
        if (status != 0) {
            return;
        }
        const uint32_t handle = HbaOpenAdapter(adapter.name.c_str());
        if (handle == 0) {
            return;
        }
        ReadPciLocationViaHandle(adapter.NodeWWN, &adapter.subsystemIds, &adapter.pciBus, &adapter.pciFunction,
                                 &adapter.pciSegment, handle);
        // Closed whatever the look-up gave, so no open adapter is left behind.
        HbaCloseAdapter(handle);
        return;
    }
    // Not the maker's own library: its extension library is loaded by itself, with every HBA API
    // library unloaded meanwhile.
    HbaFreeLibraries();
    ReadPciLocationViaVendorLibrary(adapter.NodeWWN, adapter.name, &adapter.subsystemIds, &adapter.pciBus,
                                    &adapter.pciFunction, &adapter.pciSegment);
    // Runs whatever the look-up returned, to undo the unloading above. The result code is dropped,
    // so a failure shows only as unchanged adapter fields.
    HbaLoadLibraries();
}

// Example: segment 0, bus 0x3b, function 1 give the prefix "0000:3b:" and the digit "1". In
// "/sys/devices/0000:3b:00.1/subsystem_vendor" the scan passes over "00", finds the dot and then
// "1", so it matches whatever the device number is.
bool PciPathMatches(const std::string& path, uint8_t segment, uint8_t bus, uint8_t function) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%.4x:%.2x:", segment, bus);
    char fn[8];
    std::snprintf(fn, sizeof fn, "%x", function);
    for (size_t at = 0; at < path.size(); ++at) {
        if (!startsWithNoCase(path, at, prefix)) {
            continue;
        }
        size_t q = at + std::strlen(prefix);
        while (q < path.size() && isWordCharacter(path[q])) {
            ++q;
        }
        if (q < path.size() && path[q] == '.' && startsWithNoCase(path, q + 1, fn)) {
            return true;
        }
    }
    return false;
}

int CountSubsystemLines(const std::string& text, uint16_t a, uint16_t b) {
    char idA[8], idB[8];
    std::snprintf(idA, sizeof idA, "%.4x", a);
    std::snprintf(idB, sizeof idB, "%.4x", b);
    int count = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        const std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        // A line counts once even if it holds both ids. With a = 0x1234 and b = 0xab the ids
        // sought are "1234" and "00ab", so "0x1234\n0x00ab\n" gives 2.
        if (containsNoCase(line, idA) || containsNoCase(line, idB)) {
            ++count;
        }
        if (nl == std::string::npos) {
            break;
        }
        pos = nl + 1;
    }
    return count;
}

std::string FindPciIdBySysfs(uint8_t segment, uint8_t bus, uint8_t function, uint16_t a, uint16_t b) {
    std::vector<std::string> candidates;
    findNamed("/sys", "subsystem_vendor", candidates);
    for (const std::string& candidate : candidates) {
        if (!PciPathMatches(candidate, segment, bus, function)) {
            continue;
        }
        const std::string dir = candidate.substr(0, candidate.rfind('/'));
        if (!exists(dir + "/subsystem_device") || !exists(dir + "/vendor") || !exists(dir + "/device")) {
            continue;
        }
        // Both subsystem files, as one text: exactly two of its lines must name an id.
        std::string vendorText, deviceText;
        // The results may be ignored: a failed read leaves its text empty, which adds no line to
        // the count. Joining the texts relies on the first ending in a line feed, or its last line
        // would merge with the next file's.
        readSmallFile(dir + "/subsystem_vendor", vendorText);
        readSmallFile(dir + "/subsystem_device", deviceText);
        if (CountSubsystemLines(vendorText + deviceText, a, b) != 2) {
            continue;
        }
        unsigned long vendor = 0, device = 0;
        // Once a candidate has passed the id check, unreadable ids end the search rather than
        // moving on to the next candidate.
        if (!readHexLine(dir + "/vendor", vendor) || !readHexLine(dir + "/device", device)) {
            return "N/A";
        }
        char ids[24];
        // Each id is padded to four digits, so vendor 0x1234 and device 0xab give "123400ab".
        std::snprintf(ids, sizeof ids, "%.4lx%.4lx", vendor, device);
        return ids;
    }
    return "N/A";
}
