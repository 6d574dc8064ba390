// Reader of the simulated server's INI-style text files: server descriptions and adapter state.
#ifndef SIM_COMMON_INI_H
#define SIM_COMMON_INI_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct IniEntry {
    std::string key;
    std::string value;
    int line = 0;
};

struct IniSection {
    std::string kind;   // first word of the header: "server", "adapter", "function", ...
    std::string name;   // the rest of the header ("" for [server])
    int line = 0;
    std::vector<IniEntry> entries;

    const IniEntry* find(const std::string& key) const;
    std::string get(const std::string& key, const std::string& def = "") const;
};

struct IniFile {
    std::vector<IniSection> sections;  // entries before any header go to a section of kind ""
};

// Parses text; on a syntax error returns false and a message naming the line.
bool parseIni(const std::string& text, IniFile& out, std::string& err);

// Helpers shared by the description and state parsers.
std::string trim(const std::string& s);
std::vector<std::string> splitWords(const std::string& s);
std::optional<uint64_t> parseNumber(const std::string& s);  // decimal or 0x hex
std::optional<std::vector<uint8_t>> parseHexBytes(const std::string& s);  // "00 01 ab" or "0001ab"
std::string hexBytes(const uint8_t* p, size_t n, const char* between = " ");  // "00 01 ab"; "0001ab" with ""
std::optional<uint64_t> parseWwn(const std::string& s);  // 10:00:00:90:fa:00:00:01 or 0x1000...

bool readFile(const std::string& path, std::string& out);
bool writeFileAtomic(const std::string& path, const std::string& data);
// Removes a directory tree (no mount points inside).
void removeTree(const std::string& path);

}  // namespace sim

#endif
