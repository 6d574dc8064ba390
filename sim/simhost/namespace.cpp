// Private mount namespace for the simulated server.
//
// Inside, /sys is the generated tree, /dev gains bsg/, /etc and /var (for /var/qzt) are
// copy-on-write overlays whose changes land in the state directory, /lib/firmware and /tmp are
// private directories of the state directory. Nothing written inside reaches the real machine.
#include "namespace.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace sim {

namespace {

std::string errText(const std::string& what) { return what + ": " + strerror(errno); }

bool writeProc(const char* path, const std::string& text, std::string& err) {
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errText(std::string("open ") + path);
        return false;
    }
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (!ok) err = errText(std::string("write ") + path);
    ::close(fd);
    return ok;
}

bool mkdirP(const std::string& path, mode_t mode = 0755) {
    std::string p;
    size_t pos = 1;
    while (pos <= path.size()) {
        size_t q = path.find('/', pos);
        if (q == std::string::npos) q = path.size();
        p = path.substr(0, q);
        if (!p.empty() && ::mkdir(p.c_str(), mode) != 0 && errno != EEXIST) return false;
        pos = q + 1;
    }
    return true;
}

bool bindMount(const std::string& src, const std::string& dst, bool rec, std::string& err) {
    if (::mount(src.c_str(), dst.c_str(), nullptr, MS_BIND | (rec ? MS_REC : 0), nullptr) != 0) {
        err = errText("bind " + src + " on " + dst);
        return false;
    }
    return true;
}

// Fills staging with the entries of target: directories and special files are bind-mounted,
// symlinks recreated, regular files copied (copyFiles) or bind-mounted. With keepStaged, a name
// staging holds already (the server's own device nodes) stays as it is.
bool shadowEntries(const std::string& target, const std::string& staging, bool copyFiles, std::string& err,
                   bool keepStaged = false) {
    DIR* d = ::opendir(target.c_str());
    if (!d) {
        err = errText("opendir " + target);
        return false;
    }
    bool ok = true;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string src = target + "/" + n, dst = staging + "/" + n;
        struct stat sb;
        if (keepStaged && ::lstat(dst.c_str(), &sb) == 0) continue;
        if (::lstat(src.c_str(), &sb) != 0) continue;
        if (S_ISLNK(sb.st_mode)) {
            char buf[PATH_MAX];
            ssize_t len = ::readlink(src.c_str(), buf, sizeof buf - 1);
            if (len < 0) continue;
            buf[len] = 0;
            ::unlink(dst.c_str());
            if (::symlink(buf, dst.c_str()) != 0) { err = errText("symlink " + dst); ok = false; break; }
        } else if (S_ISDIR(sb.st_mode)) {
            if (::mkdir(dst.c_str(), sb.st_mode & 07777) != 0 && errno != EEXIST) { err = errText("mkdir " + dst); ok = false; break; }
            if (!bindMount(src, dst, true, err)) { ok = false; break; }
        } else if (S_ISREG(sb.st_mode) && copyFiles) {
            int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
            int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, sb.st_mode & 07777);
            if (in >= 0 && out >= 0) {
                char buf[65536];
                ssize_t r;
                while ((r = ::read(in, buf, sizeof buf)) > 0)
                    if (::write(out, buf, static_cast<size_t>(r)) != r) break;
            }
            if (in >= 0) ::close(in);
            if (out >= 0) ::close(out);
        } else {
            int fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0) ::close(fd);
            if (!bindMount(src, dst, false, err)) {
                // Some special files cannot be bound in a user namespace; leave them out.
                ::unlink(dst.c_str());
                err.clear();
            }
        }
    }
    ::closedir(d);
    return ok;
}

// Makes target a copy-on-write view whose changes land in stateDir/root/<tag>.*: an overlay when
// the kernel allows one here, else a shadow directory.
bool privateView(const std::string& target, const std::string& stateDir, const std::string& tag, std::string& err) {
    const std::string upper = stateDir + "/root/" + tag + ".upper", work = stateDir + "/root/" + tag + ".work";
    if (!mkdirP(upper) || !mkdirP(work)) {
        err = errText("mkdir " + upper);
        return false;
    }
    for (const char* extra : {"", ",userxattr"}) {
        std::string opts = "lowerdir=" + target + ",upperdir=" + upper + ",workdir=" + work + extra;
        if (::mount("overlay", target.c_str(), "overlay", 0, opts.c_str()) == 0) return true;
    }
    const std::string staging = stateDir + "/root/" + tag + ".shadow";
    if (!mkdirP(staging)) {
        err = errText("mkdir " + staging);
        return false;
    }
    struct stat sb;
    if (::stat(target.c_str(), &sb) == 0) ::chmod(staging.c_str(), sb.st_mode & 07777);
    if (!shadowEntries(target, staging, true, err)) return false;
    return bindMount(staging, target, true, err);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool enterServer(const std::string& stateDir, std::string& err) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            err = errText("unshare(user, mount)");
            return false;
        }
        if (!writeProc("/proc/self/setgroups", "deny", err) ||
            !writeProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1", err) ||
            !writeProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1", err))
            return false;
    } else if (::unshare(CLONE_NEWNS) != 0) {
        err = errText("unshare(mount)");
        return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        err = errText("make / private");
        return false;
    }
    // Keep hold of the state directory: later mounts may cover the path it was reached by.
    int stateFd = ::open(stateDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat stateSb;
    if (stateFd < 0 || ::fstat(stateFd, &stateSb) != 0) {
        err = errText("open " + stateDir);
        return false;
    }

    // /sys
    if (!bindMount(stateDir + "/sys", "/sys", false, err)) return false;

    // /dev with bsg nodes
    const std::string devStaging = stateDir + "/root/dev";
    if (!shadowEntries("/dev", devStaging, false, err, true)) return false;
    if (!bindMount(devStaging, "/dev", true, err)) return false;

    // /etc and /var change only inside; /var/qzt must exist.
    if (!privateView("/etc", stateDir, "etc", err)) return false;
    if (!privateView("/var", stateDir, "var", err)) return false;
    if (!mkdirP("/var/qzt")) {
        err = errText("mkdir /var/qzt");
        return false;
    }

    // /lib/firmware: a private directory over the real one, or a view of its parent that gains it.
    char fwReal[PATH_MAX];
    const std::string fwPrivate = stateDir + "/root/firmware";
    if (!mkdirP(fwPrivate)) {
        err = errText("mkdir " + fwPrivate);
        return false;
    }
    if (::realpath("/lib/firmware", fwReal)) {
        if (!bindMount(fwPrivate, fwReal, false, err)) return false;
    } else {
        char libReal[PATH_MAX];
        if (!::realpath("/lib", libReal)) {
            err = errText("realpath /lib");
            return false;
        }
        if (!privateView(libReal, stateDir, "lib", err)) return false;
        if (!mkdirP(std::string(libReal) + "/firmware") || !bindMount(fwPrivate, std::string(libReal) + "/firmware", false, err)) {
            if (err.empty()) err = errText("mkdir /lib/firmware");
            return false;
        }
    }

    // /tmp
    const std::string tmpPrivate = stateDir + "/root/tmp";
    if (!mkdirP(tmpPrivate) || ::chmod(tmpPrivate.c_str(), 01777) != 0) {
        err = errText("mkdir " + tmpPrivate);
        return false;
    }
    if (!bindMount(tmpPrivate, "/tmp", false, err)) return false;

    // The state directory must stay reachable under its own path.
    struct stat now;
    if (::stat(stateDir.c_str(), &now) != 0 || !sameFile(now, stateSb)) {
        if (!mkdirP(stateDir)) {
            err = errText("mkdir " + stateDir);
            return false;
        }
        if (!bindMount("/proc/self/fd/" + std::to_string(stateFd), stateDir, false, err)) return false;
    }
    ::close(stateFd);
    return true;
}

void removeTree(const std::string& path) {
    ::nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int type, struct FTW*) {
            if (type == FTW_DP) ::rmdir(p);
            else ::unlink(p);
            return 0;
        },
        64, FTW_DEPTH | FTW_PHYS);
}

}  // namespace sim
