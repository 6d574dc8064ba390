// Reader of "rm.conf": KEY=VALUE lines, '/' comments, decimal or 0x-hexadecimal values.
#include "IniSettings.h"

#include "LogMessageCommon.h"
#include "NamedFile.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

OptionsRecord Options = {};
char IniFnFull[256] = "";
FILE* IniFp = nullptr;

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Leading digits as an unsigned number, kept to its low 32 bits; a value that does not start with
// a digit reads as 0.
uint32_t ParseValue(const std::string& value) {
    const char* p = value.c_str();
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    uint32_t number = 0;
    for (; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        unsigned digit;
        if (std::isdigit(c)) {
            digit = c - '0';
        } else if (base == 16 && std::isxdigit(c)) {
            digit = static_cast<unsigned>(std::toupper(c) - 'A' + 10);
        } else {
            break;
        }
        number = number * base + digit; // wraps: only the low 32 bits are kept
    }
    return number;
}

void ProcessLine(const char* line) {
    const char* p = line;
    while (IsBlank(*p)) {
        ++p;
    }
    if (*p == '/') {
        return;
    }
    std::string key;
    while (*p != '\0' && *p != '=' && !IsBlank(*p) && *p != '\n') {
        key += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        ++p;
    }
    if (key.empty()) {
        return;
    }
    while (*p == '=' || IsBlank(*p)) {
        ++p;
    }
    std::string value;
    while (*p != '\0' && !IsBlank(*p) && *p != '\n') {
        value += *p++;
    }
    uint32_t number = ParseValue(value);

    struct Field {
        const char* key;
        uint32_t* field;
    };
    const Field fields[] = {
        {"DBG_MODE", &Options.dbgMode},  {"LOG_MODE", &Options.logMode},  {"PARAM01", &Options.param01},
        {"PARAM02", &Options.param02},   {"PARAM03", &Options.param03},   {"PARAM04", &Options.param04},
        {"INSIZER", &Options.inSizeR},   {"OUTSIZER", &Options.outSizeR}, {"INSIZEW", &Options.inSizeW},
        {"OUTSIZEW", &Options.outSizeW},
    };
    for (const auto& f : fields) {
        if (key == f.key) {
            *f.field = number;
            return;
        }
    }
    if (key == "FILLBYTE") {
        Options.fillByte = static_cast<uint8_t>(number);
        return;
    }
    if (key == "REMOTE_HBA_WWPN") {
        return; // known, but nothing keeps it
    }
    std::fputs("Unkonw Token Found", stdout);
}

} // namespace

int OpenIniFile() {
    if (binDIR[0] == '\0') {
        return 0;
    }
    std::snprintf(IniFnFull, sizeof IniFnFull, "%s%s", binDIR, "rm.conf");
    // Without waiting: a FIFO, a directory or a device is no settings file.
    IniFp = OpenNamedInputStream(IniFnFull, "r");
    return IniFp != nullptr ? 1 : 0;
}

void ProcessIniFile() {
    if (IniFp == nullptr) {
        return;
    }
    const OptionsRecord before = Options;
    // Lines longer than 131 characters are taken in pieces of 131, each piece a line of its own.
    char line[132];
    while (std::fgets(line, sizeof line, IniFp) != nullptr) {
        ProcessLine(line);
    }
    // A read that failed is not the end of the file: settings read only in part are not used.
    if (std::ferror(IniFp)) {
        const int err = errno;
        Options = before;
        rm_fprintf(LogFp, "rm.conf could not be read (%s); its settings are not used\n", std::strerror(err));
    }
    std::fclose(IniFp);
    IniFp = nullptr;
}
