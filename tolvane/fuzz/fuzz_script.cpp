// Fuzzes script files as the program runs them: the whole loop of ProcessCommandFile over the input
// as a file (comment and empty lines, trimming, lines too long or with too many words, the repeat
// line and its count), every line split into the word table and dispatched through the command
// table with its parameter rules; and each line's words read by every command's rules. The adapter
// list is empty, so a command ends at its adapter check; files a command writes (the script log)
// land in a private directory, the working directory while the script runs, removed after it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "CommandTable.h"
#include "FrontEndGlobals.h"
#include "FuzzInput.h"
#include "Script.h"
#include "AdapterList.h"
#include "wintolvane.h"

namespace {

// A private working directory for one script, made in TMPDIR (or /tmp).
std::filesystem::path MakeWorkDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/voska-fuzz-script-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
        std::perror("fuzz_script work directory");
        std::abort();
    }
    return name;
}

// A repeat count above this runs the file that many times over: the harness lowers it (an invalid or
// too large count stays as written, to reach its refusal).
constexpr uint32_t kRepeatMax = 3;

// The script with every valid repeat count above kRepeatMax lowered to it.
std::string BoundRepeats(std::string_view text) {
    std::string out;
    for (std::string& line : fuzz::Lines(text)) {
        if (line.compare(0, 6, "repeat") == 0) {
            // The line as the loop reads it: up to its first NUL, trimmed at its end.
            line.resize(std::strlen(line.c_str()));
            size_t end = line.size();
            while (end > 0 && (static_cast<unsigned char>(line[end - 1]) <= 0x20 ||
                               static_cast<unsigned char>(line[end - 1]) > 0x7F)) {
                --end;
            }
            line.resize(end);
            const size_t blank = line.find(' ');
            if (blank != std::string::npos && line.size() > blank + 3) {
                const size_t from = blank + 3;  // the count: the second word from its third byte
                const size_t to = std::min(line.find(' ', from), line.size());
                const std::optional<uint32_t> count = ParseDecimal(std::string_view(line).substr(from, to - from));
                if (count && *count <= INT32_MAX && *count > kRepeatMax) {
                    line.replace(from, to - from, std::to_string(kRepeatMax));
                }
            }
        }
        out += line;
        out += '\n';
    }
    return out;
}

// Each line's words by every command's parameter rules (the rules a script line does not name too).
void ParseEveryRule(std::string_view text) {
    for (std::string line : fuzz::Lines(text)) {
        line = line.c_str();
        if (line.size() > kScriptLineMax) {
            line.resize(kScriptLineMax);
        }
        const int words = ParseCmdline0(line);
        if (words <= 0) {
            continue;
        }
        for (int w = 0; w < kCmdWords; ++w) {
            FUZZ_CHECK(std::memchr(gCmdArgs[w], '\0', kCmdWordSize) != nullptr);
        }
        const int stored = words < kCmdWords ? words : kCmdWords;
        for (const CommandRow& row : CommandRows()) {
            ParsedParams params;
            (void)ParseParameters(row, std::span<char[256]>(gCmdArgs, kCmdWords), stored, params);
            // A word counts once for every rule whose key it holds.
            FUZZ_CHECK(params.count <= static_cast<unsigned>(stored - 1) * row.paramCount);
        }
        (void)ParseDecimal(gCmdArgs[stored - 1]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        // The runner echoes lines and the commands write their refusals: not what is fuzzed here. A
        // key press between lines is a stop request: none comes.
        if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "r", stdin) == nullptr) {
            std::abort();
        }
        return true;
    }();
    (void)quiet;
    static const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string_view text = fuzz::AsText(data, size);
    ParseEveryRule(text);

    const std::string script = BoundRepeats(text);
    gAdapters.clear();
    gAdapterCount = 0;
    gTotalHBAs = 0;
    gScript = 1;
    gScreen = 0;
    gExitFlag = 0;
    WIN_Error = 0;
    // The script log; a "logfile" line closes it and opens its own.
    gLogFile = std::fopen("/dev/null", "w");
    const char* path = fuzz::AsFile(reinterpret_cast<const uint8_t*>(script.data()), script.size());
    // Back in the starting directory before the fuzzer reads its next input by a relative path; the
    // directory goes with whatever the script wrote there (nothing is left when a run is stopped).
    const std::filesystem::path work = MakeWorkDir();
    if (home < 0 || ::chdir(work.c_str()) != 0) {
        std::abort();
    }
    ProcessCommandFile(path);
    if (::fchdir(home) != 0) {
        std::abort();
    }
    if (gLogFile != nullptr) {
        std::fclose(gLogFile);
    }
    gLogFile = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    return 0;
}
