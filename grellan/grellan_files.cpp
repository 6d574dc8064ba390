// File helpers: no link followed, files replaced whole.
#include "grellan_files.h"

#include "NamedFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Closes the descriptor when the scope ends, so readWholeFile can return early from a failed step
// without leaking it. A negative value means nothing was opened and nothing is closed. Copying is
// deleted because two owners would close the same number twice.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// write may take fewer bytes than asked, so the loop moves data and size on by what was taken
// until nothing is left. An interruption by a signal (EINTR) is retried; another error ends it
// with errno set. Empty content succeeds without a write.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool readWholeFile(const std::string& path, std::string& content, FileAttributes* attributes) {
    content.clear();
    Fd f(OpenNamedInput(path.c_str(), O_NOFOLLOW));
    if (f.fd < 0) {
        return false;
    }
    // fstat on the open descriptor describes the very file being read, even if the path is
    // replaced meanwhile.
    if (attributes != nullptr) {
        struct stat st {};
        if (::fstat(f.fd, &st) != 0) {
            return false;
        }
        *attributes = FileAttributes{static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
    }
    char chunk[8192];
    for (;;) {
        ssize_t n = ::read(f.fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            content.clear();
            return false;
        }
        if (n == 0) {
            return true;
        }
        content.append(chunk, static_cast<size_t>(n));
    }
}

bool writeFileAtomically(const std::string& path, const std::string& content, mode_t mode) {
    // Only the mode is given: uid and gid keep their -1 defaults, so placeFile skips fchown and
    // the file stays the writer's.
    return writeFileAtomically(path, content, FileAttributes{mode});
}

namespace {

// The content in a new file beside path, complete and on disk, then put in path's place: over
// whatever stands there (rename), or only where nothing does (link, which fails with EEXIST).
bool placeFile(const std::string& path, const std::string& content, const FileAttributes& attributes, bool replace) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!isPlainFileName(base)) {
        errno = EINVAL;
        return false;
    }
    // The temporary name lies in the target's own directory because rename and link work only
    // within one file system: "/etc/a.conf" gives "/etc/.a.conf.XXXXXX", and a bare "a.conf" gives
    // "./.a.conf.XXXXXX".
    std::string tmpl = dir + (slash == std::string::npos ? "/." : ".") + base + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    // Recorded, so that a signal that ends the run removes it (NamedFile.h).
    TemporaryFileRecord record;
    int fd;
    {
        TerminatingSignalsHeld held;
        fd = record.Make(name.data());
    }
    if (fd < 0) {
        return false;
    }
    // The owner first: giving a file away clears its set-id bits, which the mode then sets again.
    const bool giveAway = ::geteuid() == 0 && (attributes.uid != static_cast<uid_t>(-1) ||
                                               attributes.gid != static_cast<gid_t>(-1));
    // The chain stops at the first failing step, whose errno is kept below. fsync comes before the
    // file gets its final name, so that name cannot come to stand for data not yet on disk.
    bool ok = writeAll(fd, content.data(), content.size()) &&
              (!giveAway || ::fchown(fd, attributes.uid, attributes.gid) == 0) &&
              ::fchmod(fd, attributes.mode) == 0 && ::fsync(fd) == 0;
    // close and unlink can overwrite errno, so the first failure's value is put aside and handed
    // back at the end.
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    {
        TerminatingSignalsHeld held;  // put in place or removed, and no longer recorded, as one step
        if (ok && (replace ? ::rename(name.data(), path.c_str()) : ::link(name.data(), path.c_str())) != 0) {
            ok = false;
            saved = errno;
        }
        // After link the file has two names, so the temporary one goes on success too; after a
        // successful rename it is already gone.
        if (!ok || !replace) {
            ::unlink(name.data());
        }
        record.Forget();
    }
    errno = ok ? 0 : saved;
    return ok;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const std::string& content, const FileAttributes& attributes) {
    return placeFile(path, content, attributes, true);
}

bool writeNewFileAtomically(const std::string& path, const std::string& content, const FileAttributes& attributes) {
    return placeFile(path, content, attributes, false);
}

bool copyFileAtomically(const std::string& src, const std::string& dst, mode_t mode) {
    std::string content;
    if (!readWholeFile(src, content)) {
        return false;
    }
    return writeFileAtomically(dst, content, mode);
}

bool copyFileKeepingAttributes(const std::string& src, const std::string& dst) {
    std::string content;
    FileAttributes attributes;
    if (!readWholeFile(src, content, &attributes)) {
        return false;
    }
    return writeFileAtomically(dst, content, attributes);
}
