// Fuzzes script lines and the parameter parser: each line split into the word table, its command word
// looked up, and its parameters read by the command's rules (nothing is run).
#include <cctype>
#include <cstring>

#include "CommandTable.h"
#include "FuzzInput.h"
#include "Script.h"
#include "wintolvane.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        // The parsers echo lines and write their refusals: that output is not what is fuzzed here.
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)quiet;
    for (std::string line : fuzz::Lines(fuzz::AsText(data, size))) {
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
        std::string word = gCmdArgs[0];
        for (char& c : word) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        const CommandRow* row = FindCommand(word);
        const int stored = words < kCmdWords ? words : kCmdWords;
        const CommandRow* rows[] = {row, &CommandRows()[static_cast<size_t>(size) % CommandRows().size()]};
        for (const CommandRow* r : rows) {
            if (r == nullptr) {
                continue;
            }
            ParsedParams params;
            (void)ParseParameters(*r, std::span<char[256]>(gCmdArgs, kCmdWords), stored, params);
            // A word counts once for every rule whose key it holds.
            FUZZ_CHECK(params.count <= static_cast<unsigned>(stored - 1) * r->paramCount);
        }
        (void)ParseDecimal(gCmdArgs[stored - 1]);
    }
    return 0;
}
