// Script files: comment lines, the repeat line, the s key, the script log. A script line that the
// word table cannot hold whole is refused before any of it runs. The script-only words LOGFILE and
// SCREENDISPLAY are handlers (commands/cmd_script.cpp).
#include "Script.h"

#include "CommandTable.h"
#include "CommonCode.h"
#include "Dispatcher.h"
#include "FrontEndGlobals.h"
#include "Report.h"
#include "TolvaneErrorCodes.h"
#include "wintolvane.h"

#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

using namespace tolvane_code;

namespace {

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
    std::fprintf(gLogFile, format, when);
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
    std::ifstream file(path);
    if (!file.is_open()) {
        KXprintf("Error opening %s!\n", path);
        WIN_Error = kOpenFile;
        return;
    }
    LogBanner("\n>>>>>>> Test Script starts on %s\n");
    std::string line;
    while (std::getline(file, line)) {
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
                    return;  // the file closes with the stream
                }
                if (step == RepeatStep::Restart) {
                    file.clear();
                    file.seekg(0);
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
    LogBanner("\n>>>>>>> Test Script stops on %s\n");
}
