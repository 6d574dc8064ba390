// Logger: echo to stdout, append to the component log (opened per write, never through a symlink).
#include "Logger.h"

#include "NamedFile.h"
#include "Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Splits "/a/b/file" into "/a/b" and "file"; a bare name lives in ".".
void SplitPath(const std::string& path, std::string& dir, std::string& base) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        dir.assign(1, '.');
        base = path;
        return;
    }
    dir.assign(path, 0, slash == 0 ? 1 : slash);
    base.assign(path, slash + 1, std::string::npos);
}

// mkdir -p with mode 0755; existing components are fine, other failures surface when the log is opened.
void MakeDirectories(const std::string& dir) {
    for (std::size_t i = 1; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/') {
            const std::string prefix = dir.substr(0, i);
            if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
                return;
            }
        }
    }
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

Logger::Logger(std::string path) : path_(std::move(path)) {
    std::string dir;
    std::string base;
    SplitPath(path_, dir, base);
    MakeDirectories(dir);
    UniqueFd touched = OpenForAppend();
}

UniqueFd Logger::OpenForAppend() const {
    std::string dir;
    std::string base;
    SplitPath(path_, dir, base);
    // The folder may be a link ("mkdir -p" follows one), but only one that root or we ourselves
    // made; the log in it never is.
    struct stat link {};
    if (::lstat(dir.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && link.st_uid != 0 &&
        link.st_uid != ::geteuid()) {
        return UniqueFd();
    }
    UniqueFd dirFd(OpenNamedDirectory(dir.c_str()));
    if (!dirFd.valid() || base.empty()) {
        return UniqueFd();
    }
    // Without waiting: a FIFO planted as the log is refused like any other log that cannot be opened.
    return UniqueFd(
        OpenNamedOutputAt(dirFd.get(), base.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0644));
}

Logger::~Logger() {
    Flush();
}

void Logger::Flush() {
    if (!pending_.empty()) {
        const std::string record = std::move(pending_);
        pending_.clear();
        EmitRecord(record);
    }
}

void Logger::Emit(std::string_view bytes) {
    const auto end = bytes.find_last_of('\n');
    if (end == std::string_view::npos) {
        pending_.append(bytes);
        return;
    }
    pending_.append(bytes.substr(0, end + 1));
    const std::string record = std::move(pending_);
    pending_.assign(bytes.substr(end + 1));
    EmitRecord(record);
}

void Logger::EmitRecord(std::string_view bytes) {
    if (!silent_) {
        errno = 0;
        const bool echoed = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
                            std::fflush(stdout) == 0;
        if (!echoed && echoError_ == 0) {
            echoError_ = errno != 0 ? errno : EIO;
        }
    }
    UniqueFd fd = OpenForAppend();
    if (!fd.valid() || !WriteAll(fd.get(), bytes)) {
        std::fputs("ERROR : Unable to write to log file\n", stdout);
        std::fflush(stdout);
    }
}

void Logger::TellLostEcho() {
    Flush();
    if (echoError_ == 0) {
        return;
    }
    const std::string reason =
        std::string("ERROR! : Standard output could not be written: ") + std::strerror(echoError_) + "\n";
    std::fputs(reason.c_str(), stderr);
    std::fflush(stderr);
    UniqueFd fd = OpenForAppend();
    if (fd.valid()) {
        WriteAll(fd.get(), reason);
    }
}

Logger& Logger::Write(const char* text) {
    Emit(text == nullptr ? std::string_view() : std::string_view(text));
    return *this;
}

Logger& Logger::Write(std::string_view text) {
    Emit(text);
    return *this;
}

Logger& Logger::Write(std::wstring_view text) {
    Emit(ToNarrow(text));
    return *this;
}

Logger& Logger::Write(int value) {
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%d", value);
    Emit(std::string_view(buf, n > 0 ? static_cast<std::size_t>(n) : 0));
    return *this;
}
