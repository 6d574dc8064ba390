// Persistent key/value state of the stand-in: one file, replaced atomically, guarded by flock.
#include "kova_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kova {

namespace {

// Keeps a map of strings in step with one file that several processes share. The lock sits on a
// file of its own, which stays in place while the state file is swapped by rename, so all
// processes lock the same inode. A read takes the shared lock and reloads the map. A change takes
// the exclusive lock, reloads, applies the caller's function and writes the whole map to a
// temporary file that replaces the old one. With no directory set, the map alone is the state and
// no lock is taken.
class FlockGuard {
public:
    FlockGuard(int fd, int op) : fd_(fd) {
        if (fd_ < 0) return;
        // A signal can interrupt the wait, so EINTR tries again. On any other error held_ stays
        // false, and callers must test held() before they touch the file.
        while (flock(fd_, op) != 0) {
            if (errno != EINTR) {
                fd_ = -1;
                return;
            }
        }
        held_ = true;
    }
    ~FlockGuard() {
        if (held_) flock(fd_, LOCK_UN);
    }
    FlockGuard(const FlockGuard&) = delete;
    FlockGuard& operator=(const FlockGuard&) = delete;
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

bool MakeDir(const std::string& path) {
    // EEXIST is also reported for a plain file of that name, so stat decides whether the path
    // really is a directory.
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
        struct stat st{};
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

}  // namespace

StateStore::~StateStore() { Close(); }

void StateStore::Close() {
    if (lockFd_ >= 0) close(lockFd_);
    lockFd_ = -1;
    dir_.clear();
    map_.clear();
}

bool StateStore::Open(const std::string& dir, std::string& error) {
    Close();
    if (dir.empty()) return true;
    if (!MakeDir(dir)) {
        error = "cannot create state directory " + dir + ": " + std::strerror(errno);
        return false;
    }
    std::string lockPath = dir + "/lock";
    lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (lockFd_ < 0) {
        error = "cannot open " + lockPath + ": " + std::strerror(errno);
        return false;
    }
    dir_ = dir;
    return true;
}

bool StateStore::LoadLocked() {
    std::string path = dir_ + "/state";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        map_.clear();
        // A state file that does not exist yet counts as an empty state, not as a failure.
        return errno == ENOENT;
    }
    std::string data;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    map_.clear();
    size_t pos = 0;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        // A last line without a newline is still taken.
        if (nl == std::string::npos) nl = data.size();
        std::string line = data.substr(pos, nl - pos);
        pos = nl + 1;
        size_t tab = line.find('\t');
        // The first tab splits the line: "a\tb\tc" gives key "a" and value "b\tc". Lines without a
        // tab are skipped.
        if (tab == std::string::npos) continue;
        map_[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return true;
}

bool StateStore::Refresh() {
    // Always reread: the file is small, and a change by another process must never be missed
    // (inode numbers and coarse time stamps can repeat).
    if (dir_.empty()) return true;
    FlockGuard lock(lockFd_, LOCK_SH);
    if (!lock.held()) return false;
    return LoadLocked();
}

bool StateStore::Get(const std::string& key, std::string& value) {
    Refresh();
    auto it = map_.find(key);
    if (it == map_.end()) return false;
    value = it->second;
    return true;
}

bool StateStore::WriteLocked(std::string& error) {
    // The temporary file lies in the same directory because rename is atomic only within one file
    // system.
    std::string tmpl = dir_ + "/state.XXXXXX";
    std::string text;
    for (const auto& [k, v] : map_) text += k + "\t" + v + "\n";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) {
        error = std::string("cannot create state file: ") + std::strerror(errno);
        return false;
    }
    size_t off = 0;
    while (off < text.size()) {
        ssize_t n = write(fd, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::string("cannot write state file: ") + std::strerror(errno);
            close(fd);
            unlink(tmpl.c_str());
            return false;
        }
        // write may take only part of the text, so the next round continues at the new offset.
        off += static_cast<size_t>(n);
    }
    // mkstemp creates the file with mode 0600, which would keep other users from reading the
    // state.
    fchmod(fd, 0644);
    close(fd);
    std::string path = dir_ + "/state";
    if (rename(tmpl.c_str(), path.c_str()) != 0) {
        error = std::string("cannot replace state file: ") + std::strerror(errno);
        unlink(tmpl.c_str());
        return false;
    }
    return true;
}

bool StateStore::Update(const std::function<void(Map&)>& change, std::string& error) {
    if (dir_.empty()) {
        change(map_);
        return true;
    }
    FlockGuard lock(lockFd_, LOCK_EX);
    if (!lock.held()) {
        error = "cannot lock the state";
        return false;
    }
    // Loading after the exclusive lock is held keeps a change that another process made since the
    // last read from being overwritten.
    if (!LoadLocked()) {
        error = "cannot read the state";
        return false;
    }
    change(map_);
    return WriteLocked(error);
}

}  // namespace kova
