// The converged-adapter dump command: the ".vdx" file name and the call of the library's dump.
#include "CnaDump.h"

#include "AdapterList.h"
#include "KalDumps.h"
#include "TolvaneStrandcore.h"
#include "wintolvane.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

int GetHostName(char* buffer, size_t length)
{
    if (length > kHostNameMax)
        return static_cast<int>(kHostNameTooLong);
    if (buffer == nullptr || length == 0)
        return 0;
    struct utsname names {};
    const char* name = ::uname(&names) == 0 ? names.nodename : "DEFAULTHostName";
    const size_t n = strnlen(name, length - 1);
    std::memcpy(buffer, name, n);
    buffer[n] = '\0';
    return 0;
}

std::string VdxDumpDirectory()
{
    std::array<char, 4096> cwd{};
    if (::getcwd(cwd.data(), cwd.size()) == nullptr || std::strlen(cwd.data()) > kDumpDirectoryMax)
        return std::string(kDumpFallbackDirectory) + "/";
    std::string dir = cwd.data();
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

std::string VdxTimeStamp(const std::time_t* when)
{
    struct tm local {};
    std::array<char, 32> text{};
    if (when == nullptr || ::localtime_r(when, &local) == nullptr ||
        std::strftime(text.data(), text.size(), "%y%m%d-%H%M%S", &local) == 0)
        return "";
    return text.data();
}

std::string VdxDumpFileName(const std::string& directory, const char* hostName, const char* serial,
                            const std::string& stamp)
{
    // Both come from outside (the system's name, the controller's answer): nothing in them may
    // climb out of the directory or hide the file.
    std::array<char, kHostNameMax + 1> host{};
    std::array<char, 256> sn{};
    KAL_SerialNumberForPath(hostName, host.data(), host.size());
    KAL_SerialNumberForPath(serial, sn.data(), sn.size());
    // Cutting the whole name would cut its extension: the serial number gives way first, then the
    // host name; a directory that leaves no room for the rest gives no name.
    const std::string tail = "_" + stamp + ".vdx";
    size_t room = kDumpNameMax;
    for (size_t fixed : {directory.size(), size_t{1}, tail.size()}) {
        if (fixed > room)
            return "";
        room -= fixed;
    }
    std::string hostPart = host.data();
    std::string snPart = sn.data();
    snPart.resize(std::min(snPart.size(), room - std::min(room, hostPart.size())));
    hostPart.resize(std::min(hostPart.size(), room - snPart.size()));
    return directory + hostPart + "_" + snPart + tail;
}

uint32_t Dump(uint32_t adapter, uint32_t /*ignored*/, int mode, int extra)
{
    if (gKOVA == 0) {
        WIN_Error = kDumpNoKova;
        std::printf("KOVA not available\n");
        return kDumpNoKova;
    }
    const StrandcoreEntry* c = adapter < gAdapters.size() ? StrandcoreAt(gAdapters[adapter].controllerIndex) : nullptr;
    if (c == nullptr)
        return kDumpNoController;
    auto props = std::make_unique<KalQbProperties>();
    if (const int rc = KAL_GetQBProperties(c->tag, props.get()); rc != 0)
        return static_cast<uint32_t>(rc);
    std::array<char, kHostNameMax> host{};
    GetHostName(host.data(), host.size());
    const std::time_t now = std::time(nullptr);
    const std::string name =
        VdxDumpFileName(VdxDumpDirectory(), host.data(), props->SerialNumber, VdxTimeStamp(now != -1 ? &now : nullptr));
    if (name.empty()) {
        std::printf("ERROR: no room for the dump file name in %s\n", VdxDumpDirectory().c_str());
        return kHostNameTooLong;
    }
    const int rc = GenerateVdxDump(c->tag, mode, name.c_str(), extra);
    if (rc == 0)
        std::printf("Successfully created %s.\n", name.c_str());
    return static_cast<uint32_t>(rc);
}
