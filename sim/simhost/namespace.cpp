// Private mount namespace for the simulated server.
//
// Inside, /sys is the generated tree, /dev gains bsg/, /etc and /var (for /var/qzt) are
// copy-on-write overlays whose changes land in the state directory, /lib/firmware and /tmp are
// private directories of the state directory. Nothing written inside reaches the real machine.
#include "namespace.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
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

// A path of the caller's machine held open before the server's mounts, to be bound back over its own
// path when they cover it.
struct Kept {
    std::string path;
    int fd = -1;
    struct stat sb {};
};

// Opens what must stay reachable: the state directory, and the top-level /tmp entry of each path in
// /tmp (once each, outer ones first). Paths elsewhere are the server's to show (/sys, /var/qzt, ...).
std::vector<Kept> keepPaths(const std::string& stateDir, const std::vector<std::string>& paths, std::string& err) {
    char tmpReal[PATH_MAX];
    const std::string tmp = ::realpath("/tmp", tmpReal) ? tmpReal : "/tmp";
    std::vector<std::string> anchors{stateDir};
    for (const std::string& p : paths) {
        if (p.compare(0, tmp.size() + 1, tmp + "/") != 0 || p.size() == tmp.size() + 1) continue;
        const std::string a = p.substr(0, p.find('/', tmp.size() + 1));
        if (std::find(anchors.begin(), anchors.end(), a) == anchors.end()) anchors.push_back(a);
    }
    std::sort(anchors.begin(), anchors.end(), [](const std::string& x, const std::string& y) { return x.size() < y.size(); });
    std::vector<Kept> kept;
    for (const std::string& a : anchors) {
        Kept k;
        k.path = a;
        k.fd = ::open(a.c_str(), O_PATH | O_CLOEXEC);
        if (k.fd < 0 || ::fstat(k.fd, &k.sb) != 0) {
            err = errText("open " + a);
            if (k.fd >= 0) ::close(k.fd);
            for (Kept& o : kept) ::close(o.fd);
            return {};
        }
        kept.push_back(k);
    }
    return kept;
}

// Binds each kept path back where the server's mounts covered it.
bool restorePaths(std::vector<Kept>& kept, std::string& err) {
    bool ok = true;
    for (Kept& k : kept) {
        struct stat now;
        if (ok && (::stat(k.path.c_str(), &now) != 0 || !sameFile(now, k.sb))) {
            const bool dir = S_ISDIR(k.sb.st_mode);
            const std::string parent = dir ? k.path : k.path.substr(0, k.path.rfind('/'));
            if (!mkdirP(parent)) {
                err = errText("mkdir " + parent);
                ok = false;
            } else if (!dir) {
                const int fd = ::open(k.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                if (fd >= 0) ::close(fd);
            }
            if (ok && ::mount(("/proc/self/fd/" + std::to_string(k.fd)).c_str(), k.path.c_str(), nullptr,
                              MS_BIND | MS_REC, nullptr) != 0) {
                err = errText("bind " + k.path);
                ok = false;
            }
        }
        ::close(k.fd);
    }
    kept.clear();
    return ok;
}

}  // namespace

bool enterNamespaces(std::string& err) {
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
    return true;
}

bool mountScratch(const std::string& dir, std::string& err) {
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "mode=0755") != 0) {
        err = errText("mount tmpfs on " + dir);
        return false;
    }
    return true;
}

bool layServer(const std::string& stateDir, const std::vector<std::string>& reachable, std::string& err) {
    // Keep hold of the state directory and of what the command needs: the mounts below may cover
    // the paths they were reached by.
    std::vector<Kept> kept = keepPaths(stateDir, reachable, err);
    if (kept.empty()) return false;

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

    // The state directory and the caller's paths stay reachable under their own paths.
    return restorePaths(kept, err);
}

bool placeDaemonFiles(const std::string& stateDir, bool kestrad, bool krdStore, const std::string& standin,
                      std::string& err) {
    if (kestrad) {
        // /etc/init.d gets a view of its own: in a shadowed /etc it is the real directory.
        struct stat sb;
        if (::stat("/etc/init.d", &sb) != 0 && !mkdirP("/etc/init.d")) {
            err = errText("mkdir /etc/init.d");
            return false;
        }
        if (!privateView("/etc/init.d", stateDir, "initd", err)) return false;
        ::unlink("/etc/init.d/kestrad");
        if (::symlink(standin.c_str(), "/etc/init.d/kestrad") != 0) {
            err = errText("symlink /etc/init.d/kestrad");
            return false;
        }
        if (::lstat("/etc/kestrad.conf", &sb) != 0) {
            int fd = ::open("/etc/kestrad.conf", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                err = errText("create /etc/kestrad.conf");
                return false;
            }
            ::close(fd);
        }
    }
    if (krdStore) {
        const std::string dir = "/usr/sbin/zorvfcoe";
        const std::string priv = stateDir + "/root/zorvfcoe";
        if (!mkdirP(priv)) {
            err = errText("mkdir " + priv);
            return false;
        }
        struct stat sb;
        if (::stat(dir.c_str(), &sb) != 0) {
            // The directory is new: /usr/sbin gains it in a view of its own.
            if (!privateView("/usr/sbin", stateDir, "usrsbin", err)) return false;
            if (!mkdirP(dir)) {
                err = errText("mkdir " + dir);
                return false;
            }
        }
        if (!bindMount(priv, dir, false, err)) return false;
    }
    return true;
}


}  // namespace sim
