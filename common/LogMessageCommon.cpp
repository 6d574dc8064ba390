// Program directory and the opt-in debug log: written only when "vnydbg.log" already exists beside
// the program, one open, write and close per call, so two programs can append to it in turn.
#include "LogMessageCommon.h"

#include "FormatText.h"
#include "IniSettings.h"
#include "NamedFile.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

char binDIR[221] = "";
char LogFnFull[256] = "";
FILE* LogFp = nullptr;

namespace {
constexpr const char* kLogName = "vnydbg.log";
}

void getBinDirectory(char* const argv[]) {
    // Never fall back to the current directory: a root program would then take its settings and
    // log (and grellan its tolvane) from wherever it happened to be started.
    binDIR[0] = '\0';
    const char* first = (argv != nullptr && argv[0] != nullptr) ? argv[0] : "";
    if (std::strlen(first) > sizeof binDIR - 1) {
        return;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(::getpid()));
    char target[PATH_MAX + 1];
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target - 1) {
        return; // unreadable, empty, or possibly cut short
    }
    target[n] = '\0';
    // The path is kept as it stands (quotes included): commands are run from an argv, never
    // through a shell line, so there is nothing to strip, and stripping would name another directory.
    char* slash = std::strrchr(target, '/');
    if (slash == nullptr) {
        return;
    }
    slash[1] = '\0';
    size_t len = std::strlen(target);
    if (len > sizeof binDIR - 1) {
        return;
    }
    std::memcpy(binDIR, target, len + 1);
}

int fileExist(const char* name, const char* directory) {
    if (name == nullptr || directory == nullptr || directory[0] == '\0') {
        return 1;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(OpenNamedDirectoryStream(directory), ::closedir);
    if (!dir) {
        return 1;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, name) == 0) {
            return 0;
        }
    }
    return 1;
}

void removeChars(char* text, char c) {
    if (text == nullptr) {
        return;
    }
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        if (*in != c) {
            *out++ = *in;
        }
    }
    *out = '\0';
}

void OpenLogFile() {
    if (LogFp != nullptr) {
        std::fclose(LogFp);
        LogFp = nullptr;
    }
    if (binDIR[0] == '\0' || fileExist(kLogName, binDIR) != 0) {
        return;
    }
    std::snprintf(LogFnFull, sizeof LogFnFull, "%s%s", binDIR, kLogName);
    // No O_CREAT: the log is opt-in by presence and must not appear if it went away meanwhile. Opened
    // without waiting: a FIFO of that name is no log; nor is a link, which root would write through.
    int fd = OpenNamedOutput(LogFnFull, O_WRONLY | O_APPEND | O_NOFOLLOW);
    if (fd < 0) {
        return;
    }
    LogFp = ::fdopen(fd, "a");
    if (LogFp == nullptr) {
        ::close(fd);
    }
}

int rm_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vprintf(format, args);
    va_end(args);
    return n;
}

int rm_fprintf(FILE* /*stream*/, const char* format, ...) {
    OpenLogFile();
    if (LogFp == nullptr) {
        return 0;
    }
    va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    size_t written = std::fwrite(text.data(), 1, text.size(), LogFp);
    std::fflush(stdout);
    std::fclose(LogFp);
    LogFp = nullptr;
    return static_cast<int>(written);
}

void LogMessage(FILE* stream, const char* text) {
    rm_fprintf(stream, "%s", text != nullptr ? text : "");
    rm_fprintf(stream, "\n");
}

void DebugLogV(size_t cut, const char* format, va_list args) {
    if ((Options.logMode & kLogModeDebug) == 0 || cut == 0) {
        return;
    }
    std::string line(cut, '\0');
    std::vsnprintf(line.data(), cut, format, args);
    rm_fprintf(LogFp, "%s", line.c_str());
}

void DebugLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    DebugLogV(256, format, args);
    va_end(args);
}
