// The simulated driver, preloaded into every process of the simulated server.
//
// A thin layer of interposed libc calls: it recognises the bsg nodes, the active sysfs
// attributes, the SCSI-transport netlink socket and sleeps, and hands them to the driver model.
// Everything else, and everything outside a server, goes straight to libc.
#include "context.h"
#include "driver.h"
#include "vport_attrs.h"
#include "faults.h"
#include "settings.h"
#include "wire.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

using namespace simdrv;

namespace {

// Finds the definition after this library in the search order, which is libc's, where a plain call
// by name would come back to the function defined here. Nothing checks F against the symbol, so
// the caller must give the exact signature.
template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// ---- active attribute descriptors ----

struct ActiveFd {
    int host;
    std::string attr;
};
// Guards activeFds(); whoever touches the map must hold it.
std::mutex gFdMutex;
[[maybe_unused]] const bool kFdMutexForkSafe = forkSafe(gFdMutex);
// Mirrors the size of the map so that write and close, which run for all descriptors of the
// process, can skip the lock while nothing is marked.
std::atomic<int> gActiveCount{0};
// A function-local static is built on first use. Interposed calls can arrive before this library's
// global objects are constructed, when a global map would not be ready.
std::map<int, ActiveFd>& activeFds() {
    static std::map<int, ActiveFd> m;
    return m;
}
// Open netlink sockets of the driver model: raised in socket(), lowered in close(), and tested by
// nlFd before it asks the model.
std::atomic<int> gNlCount{0};

// Copies the entry out while the lock is held, so the caller can go on to the driver model without
// holding the mutex and without a reference another thread might erase.
bool activeFd(int fd, ActiveFd& out) {
    if (gActiveCount.load(std::memory_order_relaxed) == 0) return false;
    std::lock_guard<std::mutex> g(gFdMutex);
    auto it = activeFds().find(fd);
    if (it == activeFds().end()) return false;
    out = it->second;
    return true;
}

void markFd(int fd, int host, const std::string& attr) {
    std::lock_guard<std::mutex> g(gFdMutex);
    // If the number is already in the map, emplace inserts nothing; the entry is then overwritten
    // and the counter left alone, so it stays equal to the map's size.
    if (activeFds().emplace(fd, ActiveFd{host, attr}).second) ++gActiveCount;
    else activeFds()[fd] = ActiveFd{host, attr};
}

void unmarkFd(int fd) {
    if (gActiveCount.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard<std::mutex> g(gFdMutex);
    // erase returns 0 for a descriptor that was not marked, so the counter drops only for a real
    // entry.
    if (activeFds().erase(fd)) --gActiveCount;
}

const char* baseName(const char* p) {
    const char* s = strrchr(p, '/');
    return s ? s + 1 : p;
}

// Marks a descriptor of a network interface's flash file (its attr is the interface name).
constexpr int kNicFlashFd = INT_MAX;

// The SCSI host of an active attribute path (".../scsi_host/hostN/<attr>", or the FC host's
// ".../fc_host/hostN/<attr>" for vport_create, vport_delete and issue_lip), kNicFlashFd for a NIC
// flash file (".../net/<ifname>/flash_fw"), or -1; forRead: of an attribute whose reads are active.
int activeAttrHost(int dirfd, const char* path, std::string& attr, bool forRead = false) {
    // Runs for nearly each open in the process, so the cheap tests come first: the last path
    // component must be a known attribute name before the server context or the file system is
    // consulted.
    if (!path) return -1;
    const char* b = baseName(path);
    const bool nicFlash = !forRead && strcmp(b, kNicFlashAttribute) == 0;
    if (!nicFlash && (forRead ? !isReadActiveAttribute(b) : !isActiveAttribute(b))) return -1;
    if (!ctx().active) return -1;
    // From here on the nested file calls count as the driver's own, and the interposed functions
    // pass them to libc.
    Inside in;
    std::string full;
    if (path[0] == '/') {
        full = path;
    } else {
        // A relative path is completed by hand from the working directory or, for openat, from the
        // directory behind dirfd as /proc names it.
        char buf[PATH_MAX];
        if (dirfd == AT_FDCWD) {
            if (!getcwd(buf, sizeof buf)) return -1;
            full = buf;
        } else {
            std::string link = "/proc/self/fd/" + std::to_string(dirfd);
            ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
            if (n <= 0) return -1;
            full.assign(buf, static_cast<size_t>(n));
        }
        full += "/";
        full += path;
    }
    char real[PATH_MAX];
    // Resolves the links of /sys/class, "..", and the like, so the tests below see the one
    // canonical path. A missing file fails here and is left to libc's open, which reports the
    // error.
    if (!realpath(full.c_str(), real)) return -1;
    // A file elsewhere that merely shares an attribute's name is not taken over.
    if (strncmp(real, "/sys/", 5) != 0) return -1;
    std::string r = real;
    if (nicFlash) {
        size_t net = r.rfind("/net/");
        size_t last = r.rfind('/');
        // Exactly one component may stand between "/net/" and the file: ".../net/eth0/flash_fw"
        // yields "eth0", while a path with a further directory in between is refused.
        if (net == std::string::npos || net + 5 >= last || r.find('/', net + 5) != last) return -1;
        attr = r.substr(net + 5, last - net - 5);
        return kNicFlashFd;
    }
    const std::string base = b;
    int host, number;
    char rest[64];
    const bool fcHostAttr = base == "vport_create" || base == "vport_delete" || base == "issue_lip";
    size_t at = r.rfind("/fc_vports/vport-");
    // A virtual port's path carries two numbers: ".../fc_vports/vport-3:0-2/symbolic_name" gives
    // host 3 and number 2. Since the return value holds only the host, the number is packed into
    // the attribute name.
    if (base == "symbolic_name") {
        if (at == std::string::npos ||
            sscanf(r.c_str() + at, "/fc_vports/vport-%d:0-%d/%63s", &host, &number, rest) != 3 || base != rest)
            return -1;
        attr = vportNameAttribute(host, number);
        return host;
    }
    // The last occurrence is taken, so the numbers belong to the innermost host directory of the
    // path.
    at = r.rfind(fcHostAttr ? "/fc_host/host" : "/scsi_host/host");
    if (at == std::string::npos) return -1;
    // %63s takes all that follows the host directory, including slashes. Comparing it with the
    // base name therefore accepts only files directly in that directory: "host5/sub/x" gives
    // "sub/x", which differs from "x".
    if (sscanf(r.c_str() + at, fcHostAttr ? "/fc_host/host%d/%63s" : "/scsi_host/host%d/%63s", &host, rest) != 2 ||
        base != rest)
        return -1;
    attr = b;
    return host;
}

// The access mode is a two-bit field in which O_RDONLY is 0, so it has to be masked and compared;
// O_RDWR counts as writing.
bool writes(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }

// The common path of the open family. Calls made by the driver model itself go straight to libc,
// which keeps the model from triggering itself.
int openCommon(int dirfd, const char* path, int flags, mode_t mode) {
    if (Inside::active() || !path) return real::openat(dirfd, path, flags, mode);
    // The model hears of a statistics read before the file is opened, so whatever it updates is
    // there for this descriptor.
    if (!writes(flags) && strstr(path, "/statistics/") && ctx().active) {
        Inside in;
        statisticsRead(path);
    }
    std::string attr;
    const bool write = writes(flags);
    int host = activeAttrHost(dirfd, path, attr, !write);
    if (host < 0) return real::openat(dirfd, path, flags, mode);
    if (!write) {
        // Every read of it gives the driver's next answer.
        Inside in;
        attributeRead(host, attr);
        return real::openat(dirfd, path, flags, mode);
    }
    // A sysfs attribute is never truncated or created by opening it.
    int fd = real::openat(dirfd, path, flags & ~(O_TRUNC | O_CREAT | O_APPEND), mode);
    // Only descriptors opened for writing are marked; the mark is what later sends write, pwrite,
    // writev and fdopen to the model.
    if (fd >= 0) markFd(fd, host, attr);
    return fd;
}

// offset: where the write lands (the descriptor's position for plain writes).
ssize_t attrWrite(const ActiveFd& a, const void* buf, size_t n, off_t offset) {
    // The model's own file access while it handles the value must not be taken for another
    // attribute write.
    Inside in;
    const std::string value(static_cast<const char*>(buf), n);
    // Both handlers return 0 or an errno value, which is turned into the usual -1 with errno set.
    // Success reports the full length, so the caller never sees a partial write.
    int err = a.host == kNicFlashFd ? nicFlashWrite(a.attr, value) : attributeWrite(a.host, a.attr, value, offset);
    if (err) {
        errno = err;
        return -1;
    }
    return static_cast<ssize_t>(n);
}

// stdio streams over an active attribute: their writes must reach the driver, so they are
// cookie streams whose descriptor is the attribute's (fileno() still works).
struct Cookie {
    // Allocated with malloc in cookieStream and freed in cookieClose.
    int fd;
};

ssize_t cookieRead(void* c, char* buf, size_t n) { return ::read(static_cast<Cookie*>(c)->fd, buf, n); }
// stdio calls this when it flushes, so the driver receives the buffered text as one value and not
// one per fprintf. If the descriptor is no longer marked, the bytes go to the file.
ssize_t cookieWrite(void* c, const char* buf, size_t n) {
    ActiveFd a;
    int fd = static_cast<Cookie*>(c)->fd;
    if (activeFd(fd, a)) return attrWrite(a, buf, n, lseek(fd, 0, SEEK_CUR));
    return real::write(fd, buf, n);
}
// The fopencookie contract: *pos holds the requested offset on entry and the resulting position on
// return, and success is 0, not the position as with lseek.
int cookieSeek(void* c, off64_t* pos, int whence) {
    off64_t r = lseek64(static_cast<Cookie*>(c)->fd, *pos, whence);
    if (r < 0) return -1;
    *pos = r;
    return 0;
}
int cookieClose(void* c) {
    Cookie* k = static_cast<Cookie*>(c);
    int fd = k->fd;
    free(k);
    // The mark goes before the descriptor is closed. Afterwards another thread could be given the
    // same number at once, and its fresh mark would be erased.
    unmarkFd(fd);
    return real::close(fd);
}

// On success the stream owns the descriptor and fclose closes it. On failure only the cookie is
// freed; the descriptor still belongs to the caller.
FILE* cookieStream(int fd, const char* mode) {
    Cookie* k = static_cast<Cookie*>(malloc(sizeof(Cookie)));
    if (!k) return nullptr;
    k->fd = fd;
    cookie_io_functions_t io{cookieRead, cookieWrite, cookieSeek, cookieClose};
    FILE* f = fopencookie(k, mode, io);
    if (!f) {
        free(k);
        return nullptr;
    }
    // A cookie stream has no descriptor of its own, so glibc's internal field is filled in by
    // hand.
    f->_fileno = fd;
    return f;
}

// "w" and "a" give just the access mode: creating, truncating and appending are left out, as
// openCommon strips them for attributes. "r+" gives O_RDWR.
int modeFlags(const char* mode) {
    bool plus = strchr(mode, '+') != nullptr;
    if (mode[0] == 'r') return plus ? O_RDWR : O_RDONLY;
    return plus ? O_RDWR : O_WRONLY;
}

FILE* fopenCommon(const char* path, const char* mode, const char* sym) {
    using F = FILE* (*)(const char*, const char*);
    static F realFopen = next<F>("fopen");
    static F realFopen64 = next<F>("fopen64");
    // sym tells which entry point was called; fopen stands in if fopen64 cannot be found.
    F f = strcmp(sym, "fopen64") == 0 && realFopen64 ? realFopen64 : realFopen;
    if (Inside::active() || !path || !mode) return f(path, mode);
    std::string attr;
    int flags = modeFlags(mode);
    int host = writes(flags) ? activeAttrHost(AT_FDCWD, path, attr) : -1;
    if (host < 0) return f(path, mode);
    int fd = real::open(path, flags | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    // Marked before the stream exists, because cookieWrite finds the host and attribute through
    // the descriptor's mark.
    markFd(fd, host, attr);
    FILE* s = cookieStream(fd, mode);
    if (!s) {
        // cookieStream left the descriptor open, so it is undone here, the mark first as in
        // cookieClose.
        unmarkFd(fd);
        real::close(fd);
    }
    return s;
}

// The device node an SG_IO goes to, below /dev ("bsg/fc_host3", "sg3"), or "" when the descriptor
// is no node there.
std::string devNode(int fd) {
    char link[64], buf[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, buf, sizeof buf - 1);
    if (n <= 0) return "";
    // readlink does not terminate its result; one byte of the buffer was held back for this zero.
    buf[n] = 0;
    static const char prefix[] = "/dev/";
    if (strncmp(buf, prefix, sizeof prefix - 1) != 0) return "";
    // Skips the five characters of "/dev/"; the text is copied into the returned string before buf
    // goes out of scope.
    return buf + sizeof prefix - 1;
}

// While no such socket is open, ordinary socket calls cost one atomic load and never reach the
// model.
bool nlFd(int fd) { return gNlCount.load(std::memory_order_relaxed) > 0 && nlIsOurs(fd); }

// Rounds down to whole microseconds: 1 s and 500,999 ns become 1,000,500. A null pointer or
// negative seconds count as 0.
uint64_t micros(const timespec* ts) {
    if (!ts || ts->tv_sec < 0) return 0;
    return static_cast<uint64_t>(ts->tv_sec) * 1000000u + static_cast<uint64_t>(ts->tv_nsec) / 1000u;
}

}  // namespace

extern "C" {

// ---- open ----

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return openCommon(AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return openCommon(dirfd, path, flags, mode);
}

// glibc's fortified headers call these checked variants when open is used without a mode, hence
// the 0.
int __open_2(const char* path, int flags) { return openCommon(AT_FDCWD, path, flags, 0); }
int __openat_2(int dirfd, const char* path, int flags) { return openCommon(dirfd, path, flags, 0); }

// On this 64-bit platform the large-file entry points take the same arguments: the same functions.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));
int __open64_2(const char* path, int flags) __attribute__((alias("__open_2")));
int __openat64_2(int dirfd, const char* path, int flags) __attribute__((alias("__openat_2")));

FILE* fopen(const char* path, const char* mode) { return fopenCommon(path, mode, "fopen"); }
FILE* fopen64(const char* path, const char* mode) { return fopenCommon(path, mode, "fopen64"); }

FILE* fdopen(int fd, const char* mode) noexcept {
    static auto realFdopen = next<FILE* (*)(int, const char*)>("fdopen");
    ActiveFd a;
    // A marked descriptor needs the cookie stream here too: libc's own stdio writes through
    // internal calls that would bypass the write() below.
    if (!Inside::active() && mode && writes(modeFlags(mode)) && activeFd(fd, a)) return cookieStream(fd, mode);
    return realFdopen(fd, mode);
}

int close(int fd) {
    // Unmarked before the real close, so a reused number does not inherit the mark.
    unmarkFd(fd);
    if (nlFd(fd)) {
        // The model drops its record of the socket while the number is still taken; the descriptor
        // itself is then closed by libc like the others.
        nlClose(fd);
        --gNlCount;
    }
    return real::close(fd);
}

// ---- write ----

ssize_t write(int fd, const void* buf, size_t n) {
    ActiveFd a;
    // A plain write carries no offset, so the descriptor's current position is looked up and
    // passed on.
    if (!Inside::active() && activeFd(fd, a)) return attrWrite(a, buf, n, lseek(fd, 0, SEEK_CUR));
    return real::write(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    static auto f = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    ActiveFd a;
    // The caller's offset goes to the model as given; the descriptor's position plays no part.
    if (!Inside::active() && activeFd(fd, a)) return attrWrite(a, buf, n, off);
    return f(fd, buf, n, off);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t off) {
    static auto f = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    ActiveFd a;
    if (!Inside::active() && activeFd(fd, a)) return attrWrite(a, buf, n, off);
    return f(fd, buf, n, off);
}

ssize_t writev(int fd, const struct iovec* iov, int cnt) {
    static auto f = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    ActiveFd a;
    if (!Inside::active() && activeFd(fd, a) && cnt >= 0) {
        std::string all;
        // The model takes one value per call, so the pieces are joined first; handing them over
        // singly would look like several writes. A negative count is left to libc, which rejects
        // it.
        for (int i = 0; i < cnt; ++i) all.append(static_cast<const char*>(iov[i].iov_base), iov[i].iov_len);
        return attrWrite(a, all.data(), all.size(), lseek(fd, 0, SEEK_CUR));
    }
    return f(fd, iov, cnt);
}

// ---- file operations (for injected faults) ----

int rename(const char* from, const char* to) noexcept {
    static auto f = next<int (*)(const char*, const char*)>("rename");
    if (!Inside::active() && to && ctx().active) {
        Inside in;
        // Faults are looked up by the destination path. When one is due, the real rename is not
        // called, so both files stay as they were.
        if (int err = fileFault("rename", to)) {
            errno = err;
            return -1;
        }
    }
    return f(from, to);
}

int fsync(int fd) {
    static auto f = next<int (*)(int)>("fsync");
    if (!Inside::active() && ctx().active) {
        Inside in;
        char link[64], buf[PATH_MAX];
        // fsync has only a descriptor, so the path for the fault lookup is read back from /proc.
        // If that fails, the real fsync simply runs.
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, buf, sizeof buf - 1);
        if (n > 0) {
            buf[n] = 0;
            if (int err = fileFault("fsync", buf)) {
                errno = err;
                return -1;
            }
        }
    }
    return f(fd);
}

// ---- ioctl ----

int ioctl(int fd, unsigned long req, ...) noexcept {
    va_list ap;
    va_start(ap, req);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    // All other ioctl requests skip the lookup of the device node.
    if (req == sim::wire::kSgIo && !Inside::active()) {
        // SG_IO is no cancellation point: held off from the first look at the server on.
        Inside in;
        if (!ctx().active) return real::ioctl(fd, req, arg);
        const std::string node = devNode(fd);
        // "bsg/fc_host3" is passed on as "fc_host3". Other nodes are taken over only if the server
        // knows a LUN for them; the rest go to the real ioctl.
        if (node.rfind("bsg/", 0) == 0) return sgIo(node.substr(4), arg);
        if (ctx().server.lunOfDevice(node)) return scsiIo(node, arg);
    }
    return real::ioctl(fd, req, arg);
}

// ---- sockets ----

int socket(int domain, int type, int protocol) noexcept {
    // Only the SCSI-transport protocol is taken over, and only in a simulated server; other
    // netlink sockets are libc's.
    if (domain == AF_NETLINK && protocol == 18 && !Inside::active() && ctx().active) {
        Inside in;
        int fd = nlSocket(type);
        // Counted only on success, to match the decrement in close(). Until the counter is raised,
        // nlFd does not recognise the socket.
        if (fd >= 0) ++gNlCount;
        return fd;
    }
    return real::socket(domain, type, protocol);
}

int bind(int fd, const struct sockaddr* addr, socklen_t len) noexcept {
    static auto f = next<int (*)(int, const struct sockaddr*, socklen_t)>("bind");
    if (nlFd(fd)) {
        Inside in;
        return nlBind(fd, addr, len);
    }
    return f(fd, addr, len);
}

int getsockname(int fd, struct sockaddr* addr, socklen_t* len) noexcept {
    static auto f = next<int (*)(int, struct sockaddr*, socklen_t*)>("getsockname");
    if (nlFd(fd)) return nlGetsockname(fd, addr, len);
    return f(fd, addr, len);
}

int setsockopt(int fd, int level, int name, const void* val, socklen_t len) noexcept {
    static auto f = next<int (*)(int, int, int, const void*, socklen_t)>("setsockopt");
    if (nlFd(fd)) {
        Inside in;
        // The model sets this to say whether the option was its concern; if not, libc applies it
        // to the same descriptor.
        bool handled;
        int r = nlSetsockopt(fd, level, name, val, len, handled);
        if (handled) return r;
    }
    return f(fd, level, name, val, len);
}

int getsockopt(int fd, int level, int name, void* val, socklen_t* len) noexcept {
    static auto f = next<int (*)(int, int, int, void*, socklen_t*)>("getsockopt");
    if (nlFd(fd)) {
        bool handled;
        int r = nlGetsockopt(fd, level, name, val, len, handled);
        if (handled) return r;
    }
    return f(fd, level, name, val, len);
}

ssize_t recvmsg(int fd, struct msghdr* msg, int flags) {
    static auto f = next<ssize_t (*)(int, struct msghdr*, int)>("recvmsg");
    // A null header is left to libc, which returns the error for it.
    if (msg && nlFd(fd)) return nlRecvmsg(fd, msg, flags);
    return f(fd, msg, flags);
}

ssize_t recvfrom(int fd, void* buf, size_t n, int flags, struct sockaddr* from, socklen_t* fromLen) {
    static auto f = next<ssize_t (*)(int, void*, size_t, int, struct sockaddr*, socklen_t*)>("recvfrom");
    if (nlFd(fd)) return nlRecvfrom(fd, buf, n, flags, from, fromLen);
    return f(fd, buf, n, flags, from, fromLen);
}

ssize_t recv(int fd, void* buf, size_t n, int flags) {
    static auto f = next<ssize_t (*)(int, void*, size_t, int)>("recv");
    // recv is recvfrom without a sender address, so nlRecvfrom has to cope with null for both
    // address arguments.
    if (nlFd(fd)) return nlRecvfrom(fd, buf, n, flags, nullptr, nullptr);
    return f(fd, buf, n, flags);
}

ssize_t send(int fd, const void* buf, size_t n, int flags) {
    static auto f = next<ssize_t (*)(int, const void*, size_t, int)>("send");
    // The model is given only the length: what is sent to it has no influence on its answer.
    if (nlFd(fd)) return nlSend(fd, n);
    return f(fd, buf, n, flags);
}

ssize_t sendto(int fd, const void* buf, size_t n, int flags, const struct sockaddr* to, socklen_t toLen) {
    static auto f = next<ssize_t (*)(int, const void*, size_t, int, const struct sockaddr*, socklen_t)>("sendto");
    if (nlFd(fd)) return nlSend(fd, n);
    return f(fd, buf, n, flags, to, toLen);
}

ssize_t sendmsg(int fd, const struct msghdr* msg, int flags) {
    static auto f = next<ssize_t (*)(int, const struct msghdr*, int)>("sendmsg");
    if (msg && nlFd(fd)) {
        size_t n = 0;
        // Adds up the pieces, since the result of sendmsg is the total byte count.
        for (size_t i = 0; i < msg->msg_iovlen; ++i) n += msg->msg_iov[i].iov_len;
        return nlSend(fd, n);
    }
    return f(fd, msg, flags);
}

// ---- sleeps ----

unsigned int sleep(unsigned int s) {
    static auto f = next<unsigned int (*)(unsigned int)>("sleep");
    // When the model skips the wait, 0 says that no seconds were left. The widening comes before
    // the multiplication because 4295 s in microseconds no longer fits 32 bits.
    if (!Inside::active() && fastForwardSleep(static_cast<uint64_t>(s) * 1000000u)) return 0;
    return f(s);
}

int usleep(useconds_t us) {
    static auto f = next<int (*)(useconds_t)>("usleep");
    if (!Inside::active() && fastForwardSleep(us)) return 0;
    return f(us);
}

int nanosleep(const struct timespec* req, struct timespec* rem) {
    static auto f = next<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
    if (req && !Inside::active() && fastForwardSleep(micros(req))) {
        // Nothing remains of a skipped sleep, so a caller that resumes with rem does not wait
        // again.
        if (rem) *rem = timespec{0, 0};
        return 0;
    }
    return f(req, rem);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* req, struct timespec* rem) {
    static auto f = next<int (*)(clockid_t, int, const struct timespec*, struct timespec*)>("clock_nanosleep");
    if (req && !Inside::active()) {
        uint64_t us = micros(req);
        // An absolute time is turned into a wait on the same clock: now 100 s and target 102.5 s
        // give 2,500,000 microseconds. A target already past gives 0 instead of wrapping. If the
        // model declines, libc gets the original request.
        if (flags & TIMER_ABSTIME) {
            timespec now{};
            clock_gettime(clock, &now);
            uint64_t n = micros(&now);
            us = us > n ? us - n : 0;
        }
        if (fastForwardSleep(us)) {
            if (rem) *rem = timespec{0, 0};
            return 0;
        }
    }
    return f(clock, flags, req, rem);
}

int poll(struct pollfd* fds, nfds_t n, int timeout) {
    static auto f = next<int (*)(struct pollfd*, nfds_t, int)>("poll");
    // Without descriptors poll is only a sleep, in milliseconds: 250 becomes 250,000 microseconds.
    // Zero and negative timeouts, the latter meaning no limit, go to libc.
    if (n == 0 && timeout > 0 && !Inside::active() && fastForwardSleep(static_cast<uint64_t>(timeout) * 1000u)) return 0;
    return f(fds, n, timeout);
}

int select(int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* tv) {
    static auto f = next<int (*)(int, fd_set*, fd_set*, fd_set*, struct timeval*)>("select");
    // The same idiom with select: no descriptors and a time limit. A null tv means waiting without
    // end and is left to libc.
    if (n == 0 && tv && !Inside::active()) {
        uint64_t us = static_cast<uint64_t>(tv->tv_sec) * 1000000u + static_cast<uint64_t>(tv->tv_usec);
        if (fastForwardSleep(us)) {
            // Linux writes the remaining time back into tv, so a skipped wait leaves zero there.
            tv->tv_sec = 0;
            tv->tv_usec = 0;
            return 0;
        }
    }
    return f(n, r, w, e, tv);
}

}  // extern "C"
