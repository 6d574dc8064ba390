// The HBA API library table and adapter-name table of the process, and the pass-throughs.
#include "HbaLibrary.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "NamedFile.h"

namespace {

// Keeps one process-wide table of vendor libraries and one of the adapters they report, and routes
// calls to the right library by a combined handle. HbaLoadLibraries reads the configuration, loads
// the listed files and has initialise fill each entry-point table. HbaEnumerateAdapters then
// collects adapter names from the loaded libraries, and HbaOpenAdapter turns such a name into a
// handle, which HbaDecodeHandle and the pass-through templates take apart again. The calls
// therefore have to come in the order load, enumerate, open. Both tables are shared globals, and
// no lock is taken here.
constexpr const char* kHbaConf = "/etc/hba.conf";
// Applied twice: the reader stops storing at this length, and ParseHbaConfLine cuts again for
// callers that hand it a longer string.
constexpr size_t kMaxLine = 511;

// Only kLoaded lets a handle decode or adapters be listed. A library that could not be opened or
// lacks a needed entry point stays kNotLoaded; one whose own call reported failure becomes
// kFailed, as does a loaded one after unloading.
enum LibraryStatus : uint32_t { kNotLoaded = 0, kLoaded = 1, kFailed = 2 };

// The entry's position in gLibraries is the library index carried in the upper half of every
// combined handle.
struct LibraryEntry {
    std::string name;
    std::string path;
    TrustedLibrary library;
    HBA_ENTRYPOINTS entryPoints{};
    uint32_t status = kNotLoaded;
};

struct AdapterEntry {
    std::string name;
    // Index into gLibraries, so it has meaning only for the table the adapters were enumerated
    // from; enumerate again after a reload.
    uint32_t library = 0;
};

// A fixed array: the entry-point table handed to a library by address does not move when further
// entries are filled.
std::array<LibraryEntry, kHbaMaxLibraries> gLibraries;
int gLibraryCount = 0;
std::array<AdapterEntry, kHbaMaxAdapters> gAdapters;
int gAdapterCount = 0;

// Compares plain ASCII ranges, so the locale has no influence. Blanks, hyphens and control
// characters are outside the set and end a path.
bool pathCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '/' ||
           c == '_';
}

// Registers the library's entry points and initialises it; the entry's status tells how far it got.
void initialise(LibraryEntry& entry) {
    // The one function looked up by name; the others are reached through the table it fills, so
    // registration has to come first.
    auto reg = reinterpret_cast<HBA_RegisterLibraryFunc>(::dlsym(entry.library.handle, "HBA_RegisterLibrary"));
    if (reg == nullptr) {
        return;
    }
    if (reg(&entry.entryPoints) != HBA_STATUS_OK) {
        entry.status = kFailed;
        return;
    }
    if (entry.entryPoints.GetVersionHandler == nullptr) {
        return;
    }
    // A version of 0 counts as failure, and the library's load function is then not called.
    if (entry.entryPoints.GetVersionHandler() == 0) {
        entry.status = kFailed;
        return;
    }
    if (entry.entryPoints.LoadLibraryHandler == nullptr) {
        return;
    }
    entry.status = entry.entryPoints.LoadLibraryHandler() == HBA_STATUS_OK ? kLoaded : kFailed;
}

// The library of a combined handle and its own handle, or the decoding status.
template <typename Fn>
int decode(uint32_t handle, Fn HBA_ENTRYPOINTS::*member, Fn& fn, HBA_HANDLE& own) {
    uint32_t index = 0;
    if (int st = HbaDecodeHandle(handle, &index, &own); st != 0) {
        return st;
    }
    // In bounds, because a zero status means the index was checked and the library is loaded. The
    // pointer itself may still be null, which the callers test.
    fn = gLibraries[index].entryPoints.*member;
    return 0;
}

// The member pointer selects the entry point and its parameter types; Args is deduced separately,
// so an argument may convert to the parameter's type at the call. With handle 0x00020005 the
// function is taken from gLibraries[2] and called with own handle 5.
template <typename... Params, typename... Args>
HBA_STATUS passThrough(uint32_t handle, HBA_STATUS (*HBA_ENTRYPOINTS::*member)(HBA_HANDLE, Params...),
                       Args... args) {
    HBA_STATUS (*fn)(HBA_HANDLE, Params...) = nullptr;
    HBA_HANDLE own = 0;
    if (int st = decode(handle, member, fn, own); st != 0) {
        return static_cast<HBA_STATUS>(st);
    }
    // A missing entry point yields HBA_STATUS_OK with the caller's output buffers untouched.
    return fn != nullptr ? fn(own, args...) : HBA_STATUS_OK;
}

// Chosen for entry points that return nothing: a handle that does not decode and a missing entry
// point both end silently.
template <typename... Params, typename... Args>
void passThrough(uint32_t handle, void (*HBA_ENTRYPOINTS::*member)(HBA_HANDLE, Params...), Args... args) {
    void (*fn)(HBA_HANDLE, Params...) = nullptr;
    HBA_HANDLE own = 0;
    if (decode(handle, member, fn, own) == 0 && fn != nullptr) {
        fn(own, args...);
    }
}

}  // namespace

// Writes name and path even for some lines it then refuses, so the outputs count only when the
// result is true.
bool ParseHbaConfLine(const std::string& line, std::string& name, std::string& path) {
    std::string text = line.substr(0, std::min(line.size(), kMaxLine));
    if (size_t nl = text.find('\n'); nl != std::string::npos) {
        text.resize(nl);
    }
    if (text.empty() || text[0] == '#') {
        return false;
    }
    // A tab wins over a blank even when the blank comes first, so a name followed by a tab may
    // itself contain blanks.
    size_t sep = text.find('\t');
    if (sep == std::string::npos) {
        sep = text.find(' ');
    }
    if (sep == std::string::npos) {
        return false;
    }
    name = text.substr(0, sep);
    // Skips a whole run of separators; when nothing follows them the path becomes empty and the
    // line is refused below.
    size_t start = text.find_first_not_of(" \t", sep);
    path = start == std::string::npos ? std::string() : text.substr(start);
    size_t end = 0;
    // Keeps the leading run of allowed characters, which drops a carriage return or trailing text:
    // "/usr/lib/libx.so  # note" becomes "/usr/lib/libx.so".
    while (end < path.size() && pathCharacter(path[end])) {
        ++end;
    }
    path.resize(end);
    // Strictly below the limits, which leaves room for the terminating zero in buffers of those
    // sizes.
    return !name.empty() && !path.empty() && name.size() < kHbaNameSize && path.size() < kHbaPathSize;
}

int OpenTrustedFile(const std::string& path) {
    // Opened without waiting and taken only as a regular file (the shared rule for named files); the
    // ownership checks are made on what was opened, so nothing can be swapped in between.
    int fd = OpenNamedInput(path.c_str());
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    // Owned by root, and neither others nor a group other than root's may change it.
    if (::fstat(fd, &st) != 0 || st.st_uid != 0 || (st.st_mode & S_IWOTH) != 0 ||
        ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0)) {
        ::close(fd);
        // Set after the close, which could change errno itself. A failing fstat is reported as
        // EPERM too.
        errno = EPERM;
        return -1;
    }
    return fd;
}

TrustedLibrary LoadTrustedLibrary(const std::string& path) {
    TrustedLibrary library;
    // A bare name would be looked for along the loader's search path, not at a checked file.
    if (path.empty() || path[0] != '/') {
        return library;
    }
    library.fd = OpenTrustedFile(path);
    if (library.fd < 0) {
        return library;
    }
    // The file checked is the file loaded: through its open descriptor, whose name no other
    // library has while this one is loaded.
    char self[64];
    // Descriptor 7, for example, gives "/proc/self/fd/7".
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", library.fd);
    library.handle = ::dlopen(self, RTLD_LAZY);
    if (library.handle == nullptr) {
        ::close(library.fd);
        // Reset together with the null handle, so a failed load hands the caller nothing to
        // release.
        library.fd = -1;
    }
    return library;
}

// Unloads before closing, since the descriptor's number is the library's name to the loader. The
// reset at the end makes a second call do nothing.
void UnloadTrustedLibrary(TrustedLibrary& library) {
    if (library.handle != nullptr) {
        ::dlclose(library.handle);
    }
    if (library.fd >= 0) {
        ::close(library.fd);
    }
    library = TrustedLibrary{};
}

// A result of 0 says that the list was read, not that its libraries work; that shows in each
// entry's status.
int HbaLoadLibraries() {
    int fd = OpenTrustedFile(kHbaConf);
    if (fd < 0) {
        return 1;
    }
    std::FILE* file = ::fdopen(fd, "r");
    // Only a successful fdopen takes over the descriptor, so here it still has to be closed by
    // hand; later fclose closes both.
    if (file == nullptr) {
        ::close(fd);
        return 1;
    }
    // Done only once the new list is open, so a reload that fails before this point leaves the
    // earlier table working.
    HbaFreeLibraries();  // a table loaded earlier is replaced, its libraries unloaded first
    // Freeing leaves names, paths and kFailed marks behind; this wipes them.
    gLibraries.fill(LibraryEntry{});
    gLibraryCount = 0;
    // One line at a time; what a line holds beyond kMaxLine characters is dropped.
    auto readLine = [file](std::string& out) {
        out.clear();
        bool any = false;
        for (int c; (c = std::fgetc(file)) != EOF;) {
            any = true;
            if (c == '\n') {
                break;
            }
            if (out.size() < kMaxLine) {
                out.push_back(static_cast<char>(c));
            }
        }
        // False only when the file ends before any character: an empty line does not stop the
        // loop, and a last line without line end is still delivered.
        return any;
    };
    std::string line;
    while (readLine(line)) {
        std::string name, path;
        // Once the table is full the remaining lines are read and ignored.
        if (gLibraryCount >= kHbaMaxLibraries || !ParseHbaConfLine(line, name, path)) {
            continue;
        }
        // The slot is taken before loading, so a library that fails keeps its place in the table.
        LibraryEntry& entry = gLibraries[static_cast<size_t>(gLibraryCount++)];
        entry.name = name;
        entry.path = path;
        entry.library = LoadTrustedLibrary(path);
        if (entry.library.handle != nullptr) {
            initialise(entry);
        }
    }
    std::fclose(file);
    return 0;
}

int HbaFreeLibraries() {
    for (LibraryEntry& entry : gLibraries) {
        // The library's own cleanup runs first, while its code is still mapped.
        if (entry.status == kLoaded && entry.entryPoints.FreeLibraryHandler != nullptr) {
            entry.entryPoints.FreeLibraryHandler();
        }
        if (entry.status == kLoaded) {
            // Makes handles to this library fail to decode from now on.
            entry.status = kFailed;
        }
        UnloadTrustedLibrary(entry.library);
        // The old pointers lead into unloaded code and must not be called again.
        entry.entryPoints = HBA_ENTRYPOINTS{};
    }
    return 0;
}

int HbaEnumerateAdapters() {
    gAdapterCount = 0;
    for (int i = 0; i < kHbaMaxLibraries; ++i) {
        LibraryEntry& entry = gLibraries[static_cast<size_t>(i)];
        if (entry.status != kLoaded || entry.entryPoints.GetNumberOfAdaptersHandler == nullptr) {
            continue;
        }
        const HBA_UINT32 count = entry.entryPoints.GetNumberOfAdaptersHandler();
        // A library that can count its adapters but not name them contributes none.
        if (entry.entryPoints.GetAdapterNameHandler == nullptr) {
            continue;
        }
        for (HBA_UINT32 a = 0; a < count && gAdapterCount < kHbaMaxAdapters; ++a) {
            // The standard's name buffer is 256 bytes; the table keeps 63 characters. A name the
            // library could not give stays empty.
            char name[256] = "";
            entry.entryPoints.GetAdapterNameHandler(a, name);
            // Guarantees a terminator even if the library filled the whole buffer.
            name[sizeof name - 1] = '\0';
            AdapterEntry& adapter = gAdapters[static_cast<size_t>(gAdapterCount++)];
            adapter.name.assign(name, strnlen(name, kHbaNameSize - 1));
            adapter.library = static_cast<uint32_t>(i);
        }
    }
    return gAdapterCount;
}

int HbaGetAdapterName(uint32_t position, char* name) {
    if (position >= static_cast<uint32_t>(gAdapterCount) || name == nullptr) {
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    }
    std::snprintf(name, kHbaNameSize, "%s", gAdapters[position].name.c_str());
    return HBA_STATUS_OK;
}

void* HbaGetAdapterLibrary(uint32_t position, std::string& path) {
    // Cleared first, so a position out of range leaves an empty path and not the caller's old
    // text.
    path.clear();
    if (position >= static_cast<uint32_t>(gAdapterCount)) {
        return nullptr;
    }
    const LibraryEntry& entry = gLibraries[gAdapters[position].library];
    path = entry.path;
    return entry.library.handle;
}

uint32_t HbaOpenAdapter(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    for (int i = 0; i < gAdapterCount; ++i) {
        const AdapterEntry& adapter = gAdapters[static_cast<size_t>(i)];
        // Compares with the stored name, cut to 63 characters; with duplicate names the first
        // adapter wins.
        if (adapter.name != name) {
            continue;
        }
        const LibraryEntry& entry = gLibraries[adapter.library];
        if (entry.entryPoints.OpenAdapterHandler == nullptr) {
            return 0;
        }
        // A local copy, so the library cannot alter the name in the table.
        char own[kHbaNameSize];
        std::snprintf(own, sizeof own, "%s", adapter.name.c_str());
        const HBA_HANDLE h = entry.entryPoints.OpenAdapterHandler(own);
        // Only the low 16 bits of the library's handle are kept: library 3 with own handle 0x12
        // gives 0x00030012.
        return (adapter.library << 16) | (h & 0xFFFFu);
    }
    return 0;
}

int HbaDecodeHandle(uint32_t handle, uint32_t* libraryIndex, HBA_HANDLE* libraryHandle) {
    // The reverse of HbaOpenAdapter: 0x00030012 gives index 3 and own handle 0x12. The range check
    // must precede the table access.
    const uint32_t index = handle >> 16;
    if (index >= static_cast<uint32_t>(kHbaMaxLibraries)) {
        return HBA_STATUS_ERROR_INVALID_HANDLE;
    }
    if (gLibraries[index].status != kLoaded) {
        return HBA_STATUS_ERROR;
    }
    // Either output may be null, and neither is written when decoding fails.
    if (libraryIndex != nullptr) {
        *libraryIndex = index;
    }
    if (libraryHandle != nullptr) {
        *libraryHandle = handle & 0xFFFFu;
    }
    return 0;
}

uint32_t HbaGetVersion() {
    return 1;
}

// No record of open handles is kept here, so a closed handle still decodes; what it then does is
// up to the library.
void HbaCloseAdapter(uint32_t handle) {
    passThrough(handle, &HBA_ENTRYPOINTS::CloseAdapterHandler);
}

HBA_STATUS HbaGetAdapterAttributes(uint32_t handle, HBA_ADAPTERATTRIBUTES* attributes) {
    return passThrough(handle, &HBA_ENTRYPOINTS::GetAdapterAttributesHandler, attributes);
}

HBA_STATUS HbaGetAdapterPortAttributes(uint32_t handle, HBA_UINT32 port, HBA_PORTATTRIBUTES* attributes) {
    return passThrough(handle, &HBA_ENTRYPOINTS::GetAdapterPortAttributesHandler, port, attributes);
}

HBA_STATUS HbaGetPortStatistics(uint32_t handle, HBA_UINT32 port, HBA_PORTSTATISTICS* statistics) {
    return passThrough(handle, &HBA_ENTRYPOINTS::GetPortStatisticsHandler, port, statistics);
}

HBA_STATUS HbaGetDiscoveredPortAttributes(uint32_t handle, HBA_UINT32 port, HBA_UINT32 discovered,
                                          HBA_PORTATTRIBUTES* attributes) {
    return passThrough(handle, &HBA_ENTRYPOINTS::GetDiscoveredPortAttributesHandler, port, discovered, attributes);
}

HBA_STATUS HbaGetPortAttributesByWWN(uint32_t handle, HBA_WWN wwn, HBA_PORTATTRIBUTES* attributes) {
    return passThrough(handle, &HBA_ENTRYPOINTS::GetPortAttributesByWWNHandler, wwn, attributes);
}

// Buffers and sizes go to the library as given, with no check here.
HBA_STATUS HbaSendCTPassThru(uint32_t handle, void* request, HBA_UINT32 requestSize, void* response,
                             HBA_UINT32 responseSize) {
    return passThrough(handle, &HBA_ENTRYPOINTS::SendCTPassThruHandler, request, requestSize, response, responseSize);
}

void HbaRefreshInformation(uint32_t handle) {
    passThrough(handle, &HBA_ENTRYPOINTS::RefreshInformationHandler);
}

void HbaResetStatistics(uint32_t handle, HBA_UINT32 port) {
    passThrough(handle, &HBA_ENTRYPOINTS::ResetStatisticsHandler, port);
}

HBA_STATUS HbaGetFcpTargetMapping(uint32_t handle, HBA_FCPTargetMapping* mapping) {
    return passThrough(handle, &HBA_ENTRYPOINTS::GetFcpTargetMappingHandler, mapping);
}

HBA_STATUS HbaGetFcpPersistentBinding(uint32_t handle, HBA_FCPBinding* binding) {
    return passThrough(handle, &HBA_ENTRYPOINTS::GetFcpPersistentBindingHandler, binding);
}

HBA_STATUS HbaGetEventBuffer(uint32_t handle, HBA_EventInfo* events, HBA_UINT32* count) {
    return passThrough(handle, &HBA_ENTRYPOINTS::GetEventBufferHandler, events, count);
}

HBA_STATUS HbaSetRNIDMgmtInfo(uint32_t handle, HBA_MgmtInfo* info) {
    return passThrough(handle, &HBA_ENTRYPOINTS::SetRNIDMgmtInfoHandler, info);
}

HBA_STATUS HbaGetRNIDMgmtInfo(uint32_t handle, HBA_MgmtInfo* info) {
    return passThrough(handle, &HBA_ENTRYPOINTS::GetRNIDMgmtInfoHandler, info);
}

HBA_STATUS HbaSendRNID(uint32_t handle, HBA_WWN wwn, HBA_WWNTYPE type, void* response, HBA_UINT32* responseSize) {
    return passThrough(handle, &HBA_ENTRYPOINTS::SendRNIDHandler, wwn, type, response, responseSize);
}

HBA_STATUS HbaSendScsiInquiry(uint32_t handle, HBA_WWN port, HBA_UINT64 lun, uint8_t evpd, HBA_UINT32 page,
                              void* response, HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize) {
    return passThrough(handle, &HBA_ENTRYPOINTS::ScsiInquiryHandler, port, lun, evpd, page, response, responseSize,
                       sense, senseSize);
}

HBA_STATUS HbaSendReportLUNs(uint32_t handle, HBA_WWN port, void* response, HBA_UINT32 responseSize, void* sense,
                             HBA_UINT32 senseSize) {
    return passThrough(handle, &HBA_ENTRYPOINTS::ReportLUNsHandler, port, response, responseSize, sense, senseSize);
}

HBA_STATUS HbaSendReadCapacity(uint32_t handle, HBA_WWN port, HBA_UINT64 lun, void* response,
                               HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize) {
    return passThrough(handle, &HBA_ENTRYPOINTS::ReadCapacityHandler, port, lun, response, responseSize, sense,
                       senseSize);
}
