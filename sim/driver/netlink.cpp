// The SCSI-transport netlink socket (protocol 18) inside the server.
//
// The kernel of the build machines refuses the protocol. Here the socket is a Unix datagram
// socket under an abstract name registered in <state>/netlink/; events that `simhost event`
// injects arrive on it, and receive calls report them as sent by the kernel (port id 0).
#include "context.h"
#include "driver.h"
#include "netlink_bus.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace simdrv {

namespace {

// State of one emulated netlink socket, looked up by descriptor. The descriptor itself is a Unix
// datagram socket, so the port id and groups that callers see exist only here.
struct NlSock {
    uint32_t portId = 0;
    // Bit mask of joined groups: group n is bit n-1, so group 5 is 0x10.
    uint32_t groups = 0;
    bool bound = false;
    std::string entry;  // registry file name once registered
};

// Guards the map and its entries. It is not recursive: nlIsOurs locks it, so code already holding
// it must not call that function.
std::mutex gMutex;
[[maybe_unused]] const bool kMutexForkSafe = forkSafe(gMutex);
std::map<int, NlSock>& socks() {
    static std::map<int, NlSock> m;
    return m;
}
std::atomic<uint32_t> gCounter{0};

// Registers the socket so injected events reach it. Caller holds gMutex.
void registerSock(int fd, NlSock& s) {
    // A Unix socket can be bound only once, while both nlBind and the membership options come
    // through here.
    if (!s.entry.empty()) return;
    const Context& c = ctx();
    struct stat sb;
    if (::stat(c.state.c_str(), &sb) != 0) return;
    // Inode of the state directory, pid, descriptor and counter, such as "812.4000.7.0". The
    // counter keeps names distinct when a closed descriptor number is reused.
    s.entry = std::to_string(sb.st_ino) + "." + std::to_string(getpid()) + "." + std::to_string(fd) + "." +
              std::to_string(gCounter++);
    std::string name = sim::netlinkAbstractName(s.entry);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // sun_path[0] stays zero, which makes the name abstract, so the copy starts at index 1.
    memcpy(sa.sun_path + 1, name.data(), std::min(name.size(), sizeof sa.sun_path - 1));
    // The length must stop at the last name byte, because trailing zeros would count as part of an
    // abstract name. A 20-byte name gives 2 + 1 + 20 = 23.
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + std::min(name.size(), sizeof sa.sun_path - 1));
    static auto realBind = reinterpret_cast<int (*)(int, const sockaddr*, socklen_t)>(dlsym(RTLD_NEXT, "bind"));
    if (realBind(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0) {
        // An empty entry marks the socket as unregistered: a later call tries again and nlClose
        // has nothing to unlink.
        s.entry.clear();
        return;
    }
    const std::string dir = sim::netlinkDir(c.state);
    ::mkdir(dir.c_str(), 0755);
    // The registry file is made only after the bind succeeded, so its name stands for an address
    // that was really bound.
    int f = real::open((dir + "/" + s.entry).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (f >= 0) real::close(f);
}

void fillAddr(const NlSock& s, sockaddr* addr, socklen_t* len, uint32_t pid, uint32_t groups) {
    if (!addr || !len) return;
    sockaddr_nl nl{};
    nl.nl_family = AF_NETLINK;
    nl.nl_pid = pid;
    nl.nl_groups = groups;
    (void)s;
    // A short buffer gets a truncated address, while the length reports the full size, as
    // getsockname does.
    memcpy(addr, &nl, std::min<size_t>(*len, sizeof nl));
    *len = sizeof nl;
}

}  // namespace

int nlSocket(int type) {
    // Only the flag bits of the caller's type survive; a raw socket request also becomes a
    // datagram one.
    const int flags = type & (SOCK_CLOEXEC | SOCK_NONBLOCK);
    int fd = real::socket(AF_UNIX, SOCK_DGRAM | flags, 0);
    if (fd < 0) return fd;
    std::lock_guard<std::mutex> g(gMutex);
    socks()[fd] = NlSock{};
    return fd;
}

bool nlIsOurs(int fd) {
    std::lock_guard<std::mutex> g(gMutex);
    return socks().count(fd) != 0;
}

int nlBind(int fd, const sockaddr* addr, socklen_t len) {
    std::lock_guard<std::mutex> g(gMutex);
    auto it = socks().find(fd);
    if (it == socks().end()) {
        errno = EBADF;
        return -1;
    }
    if (!addr || len < static_cast<socklen_t>(sizeof(sockaddr_nl)) || addr->sa_family != AF_NETLINK) {
        errno = EINVAL;
        return -1;
    }
    sockaddr_nl nl;
    memcpy(&nl, addr, sizeof nl);
    NlSock& s = it->second;
    // Port id 0 asks the kernel to choose one; the process id serves here.
    s.portId = nl.nl_pid ? nl.nl_pid : static_cast<uint32_t>(getpid());
    // Merged rather than assigned, so groups joined before the bind are kept.
    s.groups |= nl.nl_groups;
    s.bound = true;
    registerSock(fd, s);
    return 0;
}

int nlGetsockname(int fd, sockaddr* addr, socklen_t* len) {
    std::lock_guard<std::mutex> g(gMutex);
    auto it = socks().find(fd);
    if (it == socks().end()) {
        errno = EBADF;
        return -1;
    }
    fillAddr(it->second, addr, len, it->second.portId, it->second.groups);
    return 0;
}

int nlSetsockopt(int fd, int level, int name, const void* val, socklen_t len, bool& handled) {
    // False tells the caller that the option is not a netlink one and was not dealt with here.
    handled = false;
    if (level != SOL_NETLINK) return 0;
    handled = true;
    std::lock_guard<std::mutex> g(gMutex);
    auto it = socks().find(fd);
    if (it == socks().end()) {
        errno = EBADF;
        return -1;
    }
    if ((name == NETLINK_ADD_MEMBERSHIP || name == NETLINK_DROP_MEMBERSHIP) && val && len >= static_cast<socklen_t>(sizeof(int))) {
        int group;
        memcpy(&group, val, sizeof group);
        // The mask holds groups 1 to 32; other numbers succeed without changing it.
        if (group >= 1 && group <= 32) {
            uint32_t bit = 1u << (group - 1);
            if (name == NETLINK_ADD_MEMBERSHIP) it->second.groups |= bit;
            else it->second.groups &= ~bit;
        }
        // Registers a socket that joins a group without ever being bound by its owner.
        registerSock(fd, it->second);
    }
    return 0;
}

int nlGetsockopt(int fd, int level, int, void* val, socklen_t* len, bool& handled) {
    handled = false;
    if (level != SOL_NETLINK) return 0;
    handled = true;
    if (!nlIsOurs(fd)) {
        errno = EBADF;
        return -1;
    }
    // A netlink option reads as integer 0, whichever one is asked for.
    if (val && len && *len >= static_cast<socklen_t>(sizeof(int))) {
        int zero = 0;
        memcpy(val, &zero, sizeof zero);
        *len = sizeof zero;
    }
    return 0;
}

ssize_t nlRecvmsg(int fd, msghdr* msg, int flags) {
    static auto realRecvmsg = reinterpret_cast<ssize_t (*)(int, msghdr*, int)>(dlsym(RTLD_NEXT, "recvmsg"));
    // The groups are copied under the lock, which is released before the receive, since that may
    // block and would stall every other socket call here.
    uint32_t groups = 0;
    {
        std::lock_guard<std::mutex> g(gMutex);
        auto it = socks().find(fd);
        if (it != socks().end()) groups = it->second.groups;
    }
    void* name = msg->msg_name;
    socklen_t nameLen = msg->msg_namelen;
    // The caller's name buffer is hidden during the receive so that the sender's Unix address
    // never lands in it.
    msg->msg_name = nullptr;
    msg->msg_namelen = 0;
    ssize_t n = realRecvmsg(fd, msg, flags);
    msg->msg_name = name;
    msg->msg_namelen = nameLen;
    if (n >= 0 && name) {
        sockaddr_nl nl{};
        nl.nl_family = AF_NETLINK;
        nl.nl_pid = 0;  // from the kernel
        nl.nl_groups = groups;
        memcpy(name, &nl, std::min<size_t>(nameLen, sizeof nl));
        msg->msg_namelen = sizeof nl;
    }
    return n;
}

// Goes through nlRecvmsg with a single buffer, so both receive calls report the same kernel
// address.
ssize_t nlRecvfrom(int fd, void* buf, size_t n, int flags, sockaddr* from, socklen_t* fromLen) {
    iovec iov{buf, n};
    msghdr m{};
    sockaddr_nl nl{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_name = from ? &nl : nullptr;
    m.msg_namelen = from ? sizeof nl : 0;
    ssize_t r = nlRecvmsg(fd, &m, flags);
    if (r >= 0 && from && fromLen) {
        memcpy(from, &nl, std::min<size_t>(*fromLen, sizeof nl));
        *fromLen = sizeof nl;
    }
    return r;
}

ssize_t nlSend(int, size_t n) { return static_cast<ssize_t>(n); }  // requests to the kernel are accepted and dropped

// Forgets the socket and removes its registry file, but leaves closing the descriptor to the
// caller. A leftover entry would make nlIsOurs claim an unrelated file that later gets the same
// number.
void nlClose(int fd) {
    std::lock_guard<std::mutex> g(gMutex);
    auto it = socks().find(fd);
    if (it == socks().end()) return;
    if (!it->second.entry.empty()) ::unlink((sim::netlinkDir(ctx().state) + "/" + it->second.entry).c_str());
    socks().erase(it);
}

}  // namespace simdrv
