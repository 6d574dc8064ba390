// Script files: comment lines, the repeat line, the s key, the script log. A script line that the
// word table cannot hold whole is refused before any of it runs. The script-only words LOGFILE and
// SCREENDISPLAY are handlers (commands/cmd_script.cpp).
#include "Script.h"

#include "CommandTable.h"
#include "CommonCode.h"
#include "Dispatcher.h"
#include "FrontEndGlobals.h"
#include "NamedFile.h"
#include "Report.h"
#include "TolvaneErrorCodes.h"
#include "wintolvane.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <sys/stat.h>

using namespace tolvane_code;

namespace {

// The most of a piped script that is kept in memory: far more than a person writes, far less than an
// endless pipe.
constexpr size_t kPipedScriptMax = size_t{16} << 20;

void LogBanner(const char* format)
{
    if (gLogFile == nullptr) {
        return;
    }
    time_t now = std::time(nullptr);
    char when[32] = "";
    if (::ctime_r(&now, when) == nullptr) {
        std::snprintf(when, sizeof when, "%s", "?\n");
    }
    char banner[64];
    const int n = std::snprintf(banner, sizeof banner, format, when);
    WriteToLogFile(banner, n > 0 ? std::min(static_cast<size_t>(n), sizeof banner - 1) : 0);
}

bool IsTrimmed(unsigned char c)
{
    return c <= 0x20 || c > 0x7F;
}

void CompletionLine()
{
    if (IsSuccessCode(WIN_Error)) {
        Report("%s", "Command completed, NO Error");
    } else {
        Report("Reported Error of %lu", static_cast<unsigned long>(WIN_Error));
    }
}

// The repeat line: restart the file, end the run, or fail on a bad count.
enum class RepeatStep { Restart, End, Fail };

RepeatStep Repeat(int& counter, int& count)
{
    if (counter == 0 && (std::strstr(gCmdArgs[1], "r=") != nullptr || std::strstr(gCmdArgs[1], "R=") != nullptr)) {
        std::optional<uint32_t> value = ParseDecimal(gCmdArgs[1] + 2);
        if (!value || *value > INT32_MAX) {
            Report("%s", "Non-Numeric Input Parameter");
            WIN_Error = kNonNumeric;
            return RepeatStep::Fail;
        }
        count = static_cast<int>(*value);
    }
    if (counter >= count) {
        Report("End of Repeating %d times", count);
        gExitFlag = 1;
        return RepeatStep::End;
    }
    ++counter;
    Report("***Repeat series of tests #%d", counter);
    return RepeatStep::Restart;
}

}  // namespace

int ParseCmdline(const char* line, int argc, char** argv)
{
    Report("Command: %s", line);
    std::memset(gCmdArgs, 0, sizeof gCmdArgs);
    for (int i = 1; i < argc && i - 1 < kCmdWords; ++i) {
        std::snprintf(gCmdArgs[i - 1], kCmdWordSize, "%s", argv[i]);
    }
    return argc - 1;
}

int ParseCmdline0(std::string_view line)
{
    Report("Command: %.*s", static_cast<int>(line.size()), line.data());
    if (line.empty()) {
        return 0;
    }
    std::memset(gCmdArgs, 0, sizeof gCmdArgs);
    int words = 0;
    size_t start = 0;
    while (true) {
        size_t blank = line.find(' ', start);
        std::string_view word = line.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start);
        if (words < kCmdWords) {
            std::snprintf(gCmdArgs[words], kCmdWordSize, "%.*s", static_cast<int>(word.size()), word.data());
        }
        ++words;
        if (blank == std::string_view::npos) {
            break;
        }
        start = blank + 1;
    }
    return words;
}

void ProcessCommandFile(const char* path)
{
    gSTOP = 0;
    int counter = 0;
    int count = 1;
    // The user named it: a regular file, or a pipe or FIFO (waited for like any tool waits); a directory
    // or a device is a script that cannot be opened.
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file(OpenUserInputStream(path, "r"));
    if (!file) {
        KXprintf("Error opening %s!\n", path);
        WIN_Error = kOpenFile;
        return;
    }
    // A piped script is read whole before its first line runs: the repeat line starts it again, and the
    // key check between lines reads standard input, which may be that very pipe. It then runs from memory.
    std::string piped;
    if (struct stat st {}; ::fstat(::fileno(file.get()), &st) == 0 && S_ISFIFO(st.st_mode)) {
        const bool whole = ReadStream(file.get(), piped, kPipedScriptMax);
        file.reset(whole ? ::fmemopen(piped.data(), piped.size(), "r") : nullptr);
        if (!file) {
            KXprintf("Error reading %s!\n", path);
            WIN_Error = kOpenFile;
            return;
        }
    }
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> buffer;
    size_t capacity = 0;
    auto readLine = [&](std::string& line) {
        char* raw = buffer.release();
        const ssize_t n = ::getline(&raw, &capacity, file.get());
        buffer.reset(raw);
        if (n < 0) {
            return false;
        }
        line.assign(raw, static_cast<size_t>(n));
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        return true;
    };
    LogBanner("\n>>>>>>> Test Script starts on %s\n");
    std::string line;
    while (readLine(line)) {
        if (gSTOP) {
            gSTOP = 0;
            break;
        }
        // A line is text up to its first NUL, as the C library reads it: a line that starts with one is
        // empty and skipped, never run as an empty command word.
        line.resize(std::strlen(line.c_str()));
        bool skip = line.empty() || line[0] == '\r' || line[0] == ';';
        if (!skip) {
            size_t len = line.size();
            while (len > 0 && IsTrimmed(static_cast<unsigned char>(line[len - 1]))) {
                --len;
            }
            line.resize(len);
            skip = line.empty();  // a line of blanks is an empty line
        }
        if (!skip) {
            Report("%s", line.c_str());
            int words = 0;
            if (line.size() > kScriptLineMax) {
                Report("Script line longer than %zu characters", kScriptLineMax);
                WIN_Error = kSyntax;
                CompletionLine();
                Report("%s", "");
            } else if ((words = ParseCmdline0(line)) > kCmdWords) {
                Report("%s", "Invalid number of arguments");
                WIN_Error = kSyntax;
                CompletionLine();
                Report("%s", "");
            } else if (std::strncmp(gCmdArgs[0], "repeat", 6) == 0) {
                RepeatStep step = Repeat(counter, count);
                if (step == RepeatStep::Fail) {
                    return;  // the file closes with its holder
                }
                if (step == RepeatStep::Restart) {
                    std::rewind(file.get());
                }
                Report("%s", "");
            } else {
                ExecuteCommand(words);
                CompletionLine();
                Report("%s", "");
            }
        }
        if (kbhit()) {
            int c = std::getchar();
            if (c == 's' || c == 'S') {
                Report("%s", "Test STOPPED by User");
                gExitFlag = 1;
                WIN_Error = kStoppedByUser;
                break;
            }
        }
        if (gExitFlag) {
            break;
        }
    }
    // A read that failed is no end of the script: what follows never ran.
    if (std::ferror(file.get())) {
        KXprintf("Error reading %s!\n", path);
        WIN_Error = kOpenFile;
    }
    file.reset();
    LogBanner("\n>>>>>>> Test Script stops on %s\n");
}
