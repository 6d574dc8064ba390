// The driver's CT frame queues in the state directory.
#include "ct_bus.h"

#include "ini.h"
#include "wire.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// Passes CT frames between processes through directories, one per host and below it one per
// waiter, named by process id. ctRegisterWaiter makes the waiter's directory, ctInject puts a
// numbered copy of each frame into every matching one, ctAnnounce marks the waiting frames as told
// and ctFetch hands them out oldest first. The state of a frame is the first letter of its file
// name, f or a, and its order is the number after it. Each operation takes the host directory's
// lock for its whole run.
class DirLock {
public:
    explicit DirLock(const std::string& dir) {
        fd_ = ::open((dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~DirLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Creates each level in turn: `/a/b` makes `/a`, then `/a/b`. The search starts at 1 so that a
// leading slash gives no empty first component.
bool mkdirs(const std::string& path) {
    size_t pos = 1;
    while (pos <= path.size()) {
        size_t q = path.find('/', pos);
        if (q == std::string::npos) q = path.size();
        const std::string p = path.substr(0, q);
        if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) return false;
        pos = q + 1;
    }
    return true;
}

// Sorted by name, which for zero-padded frame names is also the order of arrival. A missing
// directory gives an empty list.
std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Digits only, which tells waiter directories from `lock` and `seq` and lets callers pass the name
// to stoul.
bool isWaiterName(const std::string& n) { return !n.empty() && n.find_first_not_of("0123456789") == std::string::npos; }

// A waiter's process still runs (a zombie does not).
bool alive(uint32_t pid) {
    // Signal 0 only probes. Errors other than ESRCH, such as a missing permission, still mean that
    // the process exists.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    std::string stat;
    if (!readFile("/proc/" + std::to_string(pid) + "/stat", stat)) return false;
    // The command name in this file stands in parentheses and may itself hold some, so the last
    // one counts: in `12 (a) b) Z 1` the state letter is two characters after it.
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// Handles a flat directory only; rmdir fails if anything is left inside.
void removeAll(const std::string& dir) {
    for (const std::string& n : names(dir)) ::unlink((dir + "/" + n).c_str());
    ::rmdir(dir.c_str());
}

// Empty also for a directory whose type file is not written yet, so callers treat such a waiter as
// not registered.
std::optional<uint32_t> waiterType(const std::string& dir) {
    std::string text;
    if (!readFile(dir + "/type", text)) return std::nullopt;
    auto n = parseNumber(trim(text));
    if (!n) return std::nullopt;
    return static_cast<uint32_t>(*n);
}

// Ten digits with leading zeros keep name order equal to number order: kind f and number 12 give
// f0000000012.
std::string frameName(char kind, uint64_t seq) {
    char b[24];
    snprintf(b, sizeof b, "%c%010llu", kind, static_cast<unsigned long long>(seq));
    return b;
}

}  // namespace

std::string ctHostDir(const std::string& stateDir, int host) { return stateDir + "/ct/host" + std::to_string(host); }

bool ctRegisterWaiter(const std::string& stateDir, int host, uint32_t pid, uint32_t type) {
    const std::string dir = ctHostDir(stateDir, host);
    if (!mkdirs(dir)) return false;
    DirLock lock(dir);
    const std::string w = dir + "/" + std::to_string(pid);
    if (::mkdir(w.c_str(), 0755) != 0 && errno != EEXIST) return false;
    // The first registration wins; a repeated one succeeds without changing the type.
    if (waiterType(w)) return true;
    return writeFileAtomic(w + "/type", std::to_string(type) + "\n");
}

// Dead waiters are left out of the count but not removed; ctInject does that.
int ctWaiters(const std::string& stateDir, int host, uint32_t type) {
    const std::string dir = ctHostDir(stateDir, host);
    DirLock lock(dir);
    int n = 0;
    for (const std::string& name : names(dir)) {
        if (!isWaiterName(name)) continue;
        auto t = waiterType(dir + "/" + name);
        if (t && *t == type && alive(static_cast<uint32_t>(std::stoul(name)))) ++n;
    }
    return n;
}

int ctInject(const std::string& stateDir, int host, uint32_t type, const std::vector<CtFrame>& frames) {
    const std::string dir = ctHostDir(stateDir, host);
    if (!mkdirs(dir)) return -1;
    DirLock lock(dir);
    if (!lock.held()) return -1;
    std::string text;
    uint64_t seq = 0;
    // Numbering starts from 0 when the file is missing or holds no number.
    if (readFile(dir + "/seq", text)) seq = parseNumber(trim(text)).value_or(0);
    int reached = 0;
    for (const std::string& name : names(dir)) {
        if (!isWaiterName(name)) continue;
        const std::string w = dir + "/" + name;
        if (!alive(static_cast<uint32_t>(std::stoul(name)))) {
            removeAll(w);
            continue;
        }
        auto t = waiterType(w);
        if (!t || *t != type) continue;
        // Every waiter gets its own copy under its own number. With seq at 5, two frames for two
        // waiters become 6 and 7 for the first, 8 and 9 for the second, and 9 is stored.
        for (const CtFrame& f : frames) {
            std::string bytes(8 + f.data.size(), '\0');
            wire::put32(reinterpret_cast<uint8_t*>(&bytes[0]), f.tag);
            wire::put32(reinterpret_cast<uint8_t*>(&bytes[4]), f.type);
            std::copy(f.data.begin(), f.data.end(), bytes.begin() + 8);
            if (!writeFileAtomic(w + "/" + frameName('f', ++seq), bytes)) return -1;
        }
        ++reached;
    }
    if (!writeFileAtomic(dir + "/seq", std::to_string(seq) + "\n")) return -1;
    return reached;
}

std::optional<uint32_t> ctAnnounce(const std::string& stateDir, int host, uint32_t pid) {
    const std::string dir = ctHostDir(stateDir, host);
    DirLock lock(dir);
    const std::string w = dir + "/" + std::to_string(pid);
    std::optional<uint32_t> first;
    for (const std::string& n : names(w)) {
        if (n[0] != 'f') continue;
        struct stat st {};
        // The size reported is that of the data alone: a 24-byte file holds 16 bytes after the tag
        // and type.
        if (!first && ::stat((w + "/" + n).c_str(), &st) == 0)
            first = static_cast<uint32_t>(st.st_size > 8 ? st.st_size - 8 : 0);
        ::rename((w + "/" + n).c_str(), (w + "/a" + n.substr(1)).c_str());
    }
    return first;
}

std::optional<CtFrame> ctFetch(const std::string& stateDir, int host, uint32_t pid, bool& more) {
    more = false;
    const std::string dir = ctHostDir(stateDir, host);
    DirLock lock(dir);
    const std::string w = dir + "/" + std::to_string(pid);
    std::vector<std::string> announced;
    for (const std::string& n : names(w))
        if (n[0] == 'a') announced.push_back(n);
    if (announced.empty()) return std::nullopt;
    std::string bytes;
    // The names are sorted, so the front one has the lowest number and is the oldest.
    const std::string path = w + "/" + announced.front();
    if (!readFile(path, bytes) || bytes.size() < 8) return std::nullopt;
    ::unlink(path.c_str());
    CtFrame f;
    f.tag = wire::get32(reinterpret_cast<const uint8_t*>(bytes.data()));
    f.type = wire::get32(reinterpret_cast<const uint8_t*>(bytes.data() + 4));
    f.data.assign(bytes.begin() + 8, bytes.end());
    // `announced` was gathered before the unlink and still counts the frame just taken.
    more = announced.size() > 1;
    return f;
}

}  // namespace sim
