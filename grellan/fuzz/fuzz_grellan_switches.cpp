// Fuzzes grellan's switches: each input line is one word of the command line, read and checked as the
// run does before anything else. The /log= file and the /xv debug file are always the harness's own
// (the debug file is open before the switches are read, so "dbg.log" is never made where it runs).
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "grellanOffline.h"
#include "grellan_common.h"

namespace {

// The /log (or /l) switch of a word, by the name before its first '='.
bool IsLogSwitch(const std::string& word) {
    if (word.size() < 2 || word[0] != '/') {
        return false;
    }
    std::string name = word.substr(1, word.find('=') - 1);
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name == "log" || name == "l";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    initGlobals();
    dbgLog = std::fopen((fuzz::TempDir() + "dbg.log").c_str(), "w");
    if (dbgLog == nullptr) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words = fuzz::Lines(fuzz::AsText(data, size));
    if (words.size() > 64) {
        words.resize(64);
    }
    for (std::string& word : words) {
        if (IsLogSwitch(word) && word.find('=') != std::string::npos) {
            word = "/log=" + fuzz::TempDir() + "log";
        }
    }
    std::vector<char*> argv{const_cast<char*>("grellan")};
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int rc = parseCommandLine(static_cast<int>(argv.size() - 1), argv.data());
    FUZZ_CHECK(rc == 0 || rc == 4);
    if (rc == 0) {
        (void)validArguments();
        FUZZ_CHECK(std::char_traits<char>::length(gImageVersion) < sizeof gImageVersion);
        FUZZ_CHECK(std::char_traits<char>::length(baseImageDIR) < sizeof baseImageDIR);
        FUZZ_CHECK(std::char_traits<char>::length(baseFwmatrixtDIR) < sizeof baseFwmatrixtDIR);
    }
    if (logfile != nullptr) {
        std::fclose(logfile);
        logfile = nullptr;
    }
    FUZZ_CHECK(dbgLog != nullptr);
    std::rewind(dbgLog);
    FUZZ_CHECK(::ftruncate(::fileno(dbgLog), 0) == 0);
    return 0;
}
