// Dump actions of the stand-in: the ARM log snapshot ("RetrieveARMLog" of "ExtFATData"), the core
// dump and the PCI dump of a controller. Each writes a file of the size its setting gives, never
// through a link.
#include "kova_actions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kova {

namespace {

constexpr int kCodeNoLogEntries = 205;
constexpr int kCodeCannotCreate = 319;

Outcome CannotCreate(const std::string& path, const char* why) {
    return Failure(KOVA_STATUS_FAILED, kCodeCannotCreate,
                   "The file " + path + " cannot be created in that directory because writes are not supported there (" +
                       why + ")");
}

size_t SizeSetting(const Node& group, const char* key, const char* fallback) {
    return static_cast<size_t>(std::strtoul(Setting(group, key, fallback).c_str(), nullptr, 0));
}

// "RetrieveARMLog": file path, snapshot source "FLASH", "RAM" or "DDR".
Outcome ArmLog(const Tree& tree, const Node& extFat, const ActionArgs& args) {
    const std::string& mode = args.value[1];
    if (mode != "FLASH" && mode != "RAM" && mode != "DDR")
        return Failure(KOVA_STATUS_INVALID_VALUE, KOVA_STATUS_INVALID_VALUE, "Invalid Value: snapshot mode");
    if (std::strtol(Setting(extFat, "armlog.entries", "1").c_str(), nullptr, 10) <= 0)
        return Failure(KOVA_STATUS_FAILED, kCodeNoLogEntries,
                       "No ExtFAT data to retrieve because the number of log entries is zero");
    const Node& controller = tree.nodes[static_cast<size_t>(extFat.parent)];
    return WriteDumpFile(args.value[0], "KOVA ARM log of " + controller.path + " from " + mode + "\n",
                     SizeSetting(extFat, "armlog.size", "65536"));
}

// "RetrieveCorvaneCoreDump": file path and an optional second text; after a success the last
// status is the "coredump.code" setting (239: the machine must be rebooted).
Outcome CoreDump(const Node& holder, const ActionArgs& args) {
    const std::string second = args.given[1] ? args.value[1] : std::string("(none)");
    Outcome out = WriteDumpFile(args.value[0], "KOVA core dump of " + holder.path + ", " + second + "\n",
                            SizeSetting(holder, "coredump.size", "262144"));
    if (out.status != 0) return out;
    out.code = std::atoi(Setting(holder, "coredump.code", "0").c_str());
    out.text = Setting(holder, "coredump.text", out.code == 0 ? "Success" : "Completed; the machine must be rebooted");
    return out;
}

// "RetrieveCorvanePCIDump": file path.
Outcome PciDump(const Node& holder, const ActionArgs& args) {
    return WriteDumpFile(args.value[0], "KOVA PCI dump of " + holder.path + "\n", SizeSetting(holder, "pcidump.size", "4096"));
}

}  // namespace

// Writes `size` bytes: the header line, then a filler of hexadecimal offsets.
Outcome WriteDumpFile(const std::string& path, const std::string& header, size_t size) {
    int fd = path.empty() ? -1 : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return CannotCreate(path, path.empty() ? "no name" : std::strerror(errno));
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return CannotCreate(path, "not a regular file");
    }
    std::string data = header;
    char line[48];
    while (data.size() < size) {
        std::snprintf(line, sizeof line, "%08zx 0123456789abcdef\n", data.size());
        data += line;
    }
    data.resize(size);
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = write(fd, data.data() + off, data.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return CannotCreate(path, std::strerror(errno));
        }
        off += static_cast<size_t>(n);
    }
    close(fd);
    return Success();
}

bool DumpAction(const Tree& tree, StateStore& /*store*/, const Node& n, const ActionArgs& args, Outcome& out) {
    const Node& group = tree.nodes[static_cast<size_t>(n.parent)];
    if (n.name == "RetrieveARMLog") out = ArmLog(tree, group, args);
    else if (n.name == "RetrieveCorvaneCoreDump") out = CoreDump(group, args);
    else if (n.name == "RetrieveCorvanePCIDump") out = PciDump(group, args);
    else return false;
    return true;
}

}  // namespace kova
