// Opening named files without waiting, checked on the descriptor; reads and writes whose errors count.
#include "NamedFile.h"

#include "Descriptor.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Kind { Input, Output };

// Who chose the name: a pipe or FIFO is taken only from the user.
enum class Chooser { Program, User };

// The kind check, then blocking mode again for what follows (a terminal written to, say).
int CheckOpened(int fd, Kind kind, Chooser by) {
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (S_ISDIR(st.st_mode)) {
        err = EISDIR;
    } else if (!S_ISREG(st.st_mode) && !(kind == Kind::Output && S_ISCHR(st.st_mode)) &&
               !(by == Chooser::User && S_ISFIFO(st.st_mode))) {
        err = EINVAL;
    } else {
        int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            err = errno;
        }
    }
    if (err != 0) {
        CloseNoCancel(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// O_NONBLOCK, so that the open never waits; but a FIFO the user named is opened as any tool opens it,
// waiting for its other end (a pipe has it already). The descriptor is checked after either way.
int WaitFlag(int dirFd, const char* name, int flags, Chooser by) {
    struct stat st {};
    const int at = (flags & O_NOFOLLOW) != 0 ? AT_SYMLINK_NOFOLLOW : 0;
    if (by == Chooser::User && ::fstatat(dirFd, name, &st, at) == 0 && S_ISFIFO(st.st_mode)) {
        return 0;
    }
    return O_NONBLOCK;
}

// The open flags of an fopen mode, access and creation only.
bool OutputFlags(const char* mode, int& flags) {
    if (mode == nullptr || (mode[0] != 'w' && mode[0] != 'a')) {
        return false;
    }
    bool plus = std::strchr(mode, '+') != nullptr;
    flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | (mode[0] == 'w' ? O_TRUNC : O_APPEND);
    return true;
}

std::FILE* StreamOf(int fd, const char* mode) {
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, mode);
    if (file == nullptr) {
        int err = errno;
        CloseNoCancel(fd);
        errno = err;
    }
    return file;
}

// The permission bits open(O_CREAT) would give a new file made with `mode`.
mode_t LessUmask(mode_t mode) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mode & ~mask & 0777;
}

int OpenInput(const char* path, int extraFlags, Chooser by) {
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | extraFlags;
    int fd = ::open(path, flags | WaitFlag(AT_FDCWD, path, flags, by));
    return fd < 0 ? -1 : CheckOpened(fd, Kind::Input, by);
}

std::FILE* OpenInputStream(const char* path, const char* mode, int extraFlags, Chooser by) {
    if (mode == nullptr || mode[0] != 'r') {
        errno = EINVAL;
        return nullptr;
    }
    return StreamOf(OpenInput(path, extraFlags, by), mode);
}

int OpenOutputAt(int dirFd, const char* name, int flags, mode_t mode, Chooser by) {
    if (name == nullptr || name[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    // Without waiting, a FIFO with no reader answers ENXIO at once; one with a reader is opened and then
    // refused unless the user named it. O_TRUNC does nothing to either; a directory cannot be opened for
    // writing at all.
    flags |= O_CLOEXEC | O_NOCTTY;
    int fd = ::openat(dirFd, name, flags | WaitFlag(dirFd, name, flags, by), mode);
    return fd < 0 ? -1 : CheckOpened(fd, Kind::Output, by);
}

std::FILE* OpenOutputStream(const char* path, const char* mode, int extraFlags, Chooser by) {
    int flags = 0;
    if (!OutputFlags(mode, flags)) {
        errno = EINVAL;
        return nullptr;
    }
    return StreamOf(OpenOutputAt(AT_FDCWD, path, flags | extraFlags, 0666, by), mode);
}

// The new files of this process that a terminating signal removes. A fixed table, so that the handler
// reads it without a lock and the writers fill it without allocating: a slot is free, taken (being
// filled or emptied; the handler passes it by) or armed (the handler removes its file). The owner's
// process id keeps a child forked without exec from removing its parent's files.
enum SlotState : int { kSlotFree = 0, kSlotTaken = 1, kSlotArmed = 2 };
struct RecordSlot {
    std::atomic<int> state{kSlotFree};
    pid_t owner = 0;
    char path[PATH_MAX] = {};  // absolute: the process may change its working directory after
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots without a lock");
constexpr int kRecordSlots = 32;
RecordSlot gRecords[kRecordSlots];

constexpr int kTerminatingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

sigset_t TerminatingSet() {
    sigset_t set;
    ::sigemptyset(&set);
    for (int sig : kTerminatingSignals) {
        ::sigaddset(&set, sig);
    }
    return set;
}

// Only unlink, the process id and the disposition: all async-signal-safe, no allocation, no lock.
extern "C" void RemoveRecordedFiles(int sig) {
    const int saved = errno;
    const pid_t self = ::getpid();
    for (RecordSlot& slot : gRecords) {
        if (slot.state.load(std::memory_order_acquire) == kSlotArmed && slot.owner == self) {
            ::unlink(slot.path);
        }
    }
    // Then the end the signal would have made (its exit status included): the default back, and the
    // signal again, delivered as this handler returns (it is held while the handler runs).
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    errno = saved;
}

} // namespace

int TemporaryFileRecord::Make(char* name) {
    Forget();
    if (name == nullptr) {
        errno = EINVAL;
        return -1;
    }
    int slot = -1;
    for (int i = 0; i < kRecordSlots && slot < 0; ++i) {
        int expected = kSlotFree;
        if (gRecords[i].state.compare_exchange_strong(expected, kSlotTaken, std::memory_order_acq_rel)) {
            slot = i;
        }
    }
    if (slot < 0) {
        errno = EMFILE;
        return -1;
    }
    RecordSlot& record = gRecords[slot];
    auto giveBack = [&record](int err) {
        record.state.store(kSlotFree, std::memory_order_release);
        errno = err;
        return -1;
    };
    // The template made absolute in the slot itself, and the file made from it there.
    size_t used = 0;
    if (name[0] != '/') {
        if (::getcwd(record.path, sizeof record.path) == nullptr) {
            return giveBack(errno);
        }
        used = std::strlen(record.path);
        if (used > 0 && record.path[used - 1] != '/') {
            if (used + 1 >= sizeof record.path) {
                return giveBack(ENAMETOOLONG);
            }
            record.path[used++] = '/';
        }
    }
    const size_t length = std::strlen(name);
    if (used + length >= sizeof record.path) {
        return giveBack(ENAMETOOLONG);
    }
    std::memcpy(record.path + used, name, length + 1);
    const int fd = ::mkostemp(record.path, O_CLOEXEC);
    if (fd < 0) {
        return giveBack(errno);
    }
    std::memcpy(name, record.path + used, length);  // the letters mkostemp chose
    record.owner = ::getpid();
    record.state.store(kSlotArmed, std::memory_order_release);
    slot_ = slot;
    return fd;
}

void TemporaryFileRecord::Forget() {
    if (slot_ >= 0) {
        gRecords[slot_].state.store(kSlotFree, std::memory_order_release);
        slot_ = -1;
    }
}

TerminatingSignalsHeld::TerminatingSignalsHeld() {
    const sigset_t set = TerminatingSet();
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
}

TerminatingSignalsHeld::~TerminatingSignalsHeld() {
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

void KeepStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The lower ones are open by now, so the lowest free number is this one. Not close-on-exec:
        // the programs we start get it as well, instead of a number a file of theirs would take.
        const int null = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

void RemoveTemporaryFilesOnSignal() {
    for (int sig : kTerminatingSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) {
            continue;  // ignored by whoever started us (nohup, a background job): it stays so
        }
        struct sigaction sa {};
        sa.sa_handler = RemoveRecordedFiles;
        sa.sa_mask = TerminatingSet();
        ::sigaction(sig, &sa, nullptr);
    }
}

int OpenNamedInput(const char* path, int extraFlags) {
    return OpenInput(path, extraFlags, Chooser::Program);
}

std::FILE* OpenNamedInputStream(const char* path, const char* mode, int extraFlags) {
    return OpenInputStream(path, mode, extraFlags, Chooser::Program);
}

int OpenUserInput(const char* path, int extraFlags) {
    return OpenInput(path, extraFlags, Chooser::User);
}

std::FILE* OpenUserInputStream(const char* path, const char* mode, int extraFlags) {
    return OpenInputStream(path, mode, extraFlags, Chooser::User);
}

int OpenNamedDirectory(const char* path, int extraFlags) {
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    // O_DIRECTORY refuses anything else before it is opened: nothing waits.
    return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | extraFlags);
}

DIR* OpenNamedDirectoryStream(const char* path, int extraFlags) {
    const int fd = OpenNamedDirectory(path, extraFlags);
    if (fd < 0) {
        return nullptr;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return dir;
}

int OpenNamedOutput(const char* path, int flags, mode_t mode) {
    return OpenOutputAt(AT_FDCWD, path, flags, mode, Chooser::Program);
}

int OpenNamedOutputAt(int dirFd, const char* name, int flags, mode_t mode) {
    return OpenOutputAt(dirFd, name, flags, mode, Chooser::Program);
}

std::FILE* OpenNamedOutputStream(const char* path, const char* mode, int extraFlags) {
    return OpenOutputStream(path, mode, extraFlags, Chooser::Program);
}

int OpenUserOutput(const char* path, int flags, mode_t mode) {
    return OpenOutputAt(AT_FDCWD, path, flags, mode, Chooser::User);
}

std::FILE* OpenUserOutputStream(const char* path, const char* mode, int extraFlags) {
    return OpenOutputStream(path, mode, extraFlags, Chooser::User);
}

bool ReadStream(std::FILE* file, std::string& out, size_t limit) {
    out.clear();
    char buf[65536];
    for (;;) {
        size_t n = std::fread(buf, 1, sizeof buf, file);
        if (n > limit - out.size()) {
            out.clear();
            errno = EFBIG;
            return false;
        }
        out.append(buf, n);
        if (n < sizeof buf) {
            break;
        }
    }
    if (std::ferror(file)) {
        int err = errno != 0 ? errno : EIO;
        out.clear();
        errno = err;
        return false;
    }
    return true;
}

bool ReadNamedFile(const char* path, std::string& out, size_t limit) {
    out.clear();
    std::FILE* file = OpenNamedInputStream(path, "rb");
    if (file == nullptr) {
        return false;
    }
    bool ok = ReadStream(file, out, limit);
    int err = errno;
    std::fclose(file);
    errno = err;
    return ok;
}

bool FlushOutputStream(std::FILE* file) {
    if (file == nullptr) {
        return true;
    }
    errno = 0;
    bool failed = std::fflush(file) != 0;
    if (failed || std::ferror(file)) {
        if (errno == 0) {
            errno = EIO;
        }
        return false;
    }
    return true;
}

bool CloseOutputStream(std::FILE* file) {
    if (file == nullptr) {
        return true;
    }
    bool ok = FlushOutputStream(file);
    int err = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        err = errno;
    }
    errno = ok ? 0 : err;
    return ok;
}

NamedOutputFile::~NamedOutputFile() {
    Discard();
}

void NamedOutputFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        TerminatingSignalsHeld held;
        ::unlink(temporary_.c_str());
        record_.Forget();
        temporary_.clear();
    }
    replacing_ = false;
    error_ = 0;
    target_.clear();
}

bool NamedOutputFile::Open(const char* path, mode_t mode, int extraFlags) {
    Discard();
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return false;
    }
    uid_ = static_cast<uid_t>(-1);
    gid_ = static_cast<gid_t>(-1);
    // Opened without O_TRUNC and without O_CREAT: only to learn what stands at the name, with the
    // refusals and permission checks a write in place would meet.
    const int fd = OpenUserOutput(path, O_WRONLY | extraFlags);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            fd_ = fd;  // a device takes the text as it comes
            return true;
        }
        ::close(fd);
        mode_ = st.st_mode & 0777;  // never set-id bits on a file we wrote
        if (::geteuid() == 0) {
            uid_ = st.st_uid;
            gid_ = st.st_gid;
        }
        target_ = path;
        struct stat link {};
        if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
            // The file the link leads to is replaced; the link stays a link.
            char* real = ::realpath(path, nullptr);
            if (real == nullptr) {
                return false;
            }
            target_ = real;
            std::free(real);
        }
    } else if (errno == ENOENT) {
        struct stat link {};
        if (::lstat(path, &link) == 0) {
            errno = ENOENT;  // a link that leads nowhere is not replaced by a file
            return false;
        }
        mode_ = LessUmask(mode);
        target_ = path;
    } else {
        return false;
    }
    const size_t slash = target_.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (base.empty()) {
        target_.clear();
        errno = EISDIR;
        return false;
    }
    // Hidden beside the name, short enough for any name the directory holds.
    std::string name = dir + "." + base.substr(0, 200) + ".XXXXXX";
    int made;
    {
        TerminatingSignalsHeld held;  // made and recorded as one step
        made = record_.Make(name.data());
    }
    if (made < 0) {
        target_.clear();
        return false;
    }
    fd_ = made;
    temporary_ = name;
    replacing_ = true;
    return true;
}

bool NamedOutputFile::Write(const void* data, size_t size) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (error_ != 0) {
        errno = error_;
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, bytes, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error_ = errno;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool NamedOutputFile::Commit() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    int err = error_;
    if (err == 0 && replacing_) {
        // The owner first (giving a file away clears set-id bits); a user namespace may not map the
        // old owner, and then the file is the writer's, as a new one would be.
        if (uid_ != static_cast<uid_t>(-1) && ::fchown(fd_, uid_, gid_) != 0) {
            uid_ = static_cast<uid_t>(-1);
        }
        if (::fchmod(fd_, mode_) != 0 || ::fsync(fd_) != 0) {
            err = errno;
        }
    }
    if (::close(fd_) != 0 && err == 0) {
        err = errno;
    }
    fd_ = -1;
    if (err == 0 && replacing_) {
        TerminatingSignalsHeld held;  // renamed and no longer recorded as one step
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            err = errno;
        } else {
            record_.Forget();
        }
    }
    if (err == 0) {
        temporary_.clear();  // it is the file now
    }
    Discard();
    errno = err;
    return err == 0;
}

bool WriteNamedFile(const char* path, const void* data, size_t size, mode_t mode, int extraFlags) {
    NamedOutputFile out;
    if (!out.Open(path, mode, extraFlags) || !out.Write(data, size)) {
        const int err = errno;
        out.Discard();
        errno = err;
        return false;
    }
    return out.Commit();
}
