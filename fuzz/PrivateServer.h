// A harness's own small server: a mount namespace of the process (and a user namespace when not
// root) in which /sys/class and /sys/devices are empty tmpfs and, when asked, /var/lib too (where the
// library keeps its lock files) and /dev a tmpfs that keeps only the plain character devices and
// holds an empty "bsg" directory. The library under test then opens the attribute files, device
// nodes and lock files the harness lays out there, exactly as it opens the real ones.
// Call it before the process starts a thread (LLVMFuzzerInitialize).
#ifndef VOSKA_FUZZ_PRIVATE_SERVER_H
#define VOSKA_FUZZ_PRIVATE_SERVER_H

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzInput.h"

namespace fuzz {

// Writes text as the whole file at path, making its directories first; false when it cannot.
inline bool WriteServerFile(const std::string& path, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

inline bool PrivateServer(bool withDev) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return false;
    }
    if (uid != 0 && (!WriteServerFile("/proc/self/setgroups", "deny") ||
                     !WriteServerFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                     !WriteServerFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))) {
        return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return false;
    }
    for (const char* dir : {"/sys/class", "/sys/devices"}) {
        if (::mount("tmpfs", dir, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
            return false;
        }
    }
    if (!withDev) {
        return true;
    }
    if (::mount("tmpfs", "/var/lib", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
        return false;
    }
    // The new /dev is laid out in a directory of our own and then moved over the old one.
    const std::string staging = TempDir() + "dev";
    if (::mkdir(staging.c_str(), 0755) != 0 || ::mount("tmpfs", staging.c_str(), "tmpfs", MS_NOSUID, "mode=0755") != 0) {
        return false;
    }
    for (const char* name : {"null", "zero", "full", "random", "urandom"}) {
        const std::string node = staging + "/" + name;
        if (!WriteServerFile(node, "") || ::mount((std::string("/dev/") + name).c_str(), node.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return false;
        }
    }
    return ::mkdir((staging + "/bsg").c_str(), 0755) == 0 &&
           ::mount(staging.c_str(), "/dev", nullptr, MS_MOVE, nullptr) == 0;
}

}  // namespace fuzz

#endif
