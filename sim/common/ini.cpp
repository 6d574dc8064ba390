// Reader of the simulated server's INI-style text files.
#include "ini.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

namespace sim {

// Parses INI-style text into sections of key-value entries, and supplies the text, number, hex and
// file helpers that go with it. The parser works line by line, trims each line and adds entries to
// the latest section; lookups then scan a section in file order, so the first of several equal
// keys wins. The number parsers return an empty optional for malformed input instead of a partial
// value. The file helpers report failure through their result only, and replace files by way of a
// temporary one.
const IniEntry* IniSection::find(const std::string& key) const {
    for (const auto& e : entries)
        if (e.key == key) return &e;
    return nullptr;
}

// The default stands in only for a missing key; a key written with nothing after '=' yields an
// empty string.
std::string IniSection::get(const std::string& key, const std::string& def) const {
    const IniEntry* e = find(key);
    return e ? e->value : def;
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Runs of spaces and commas count as one separator, so "a, b,,c" gives a, b and c, and no empty
// word is produced.
std::vector<std::string> splitWords(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// On failure, out keeps the sections read before the bad line, so callers must look at the result
// first.
bool parseIni(const std::string& text, IniFile& out, std::string& err) {
    out.sections.clear();
    // This nameless section makes back() valid for entries that come before any header.
    out.sections.push_back(IniSection{});
    int lineNo = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string line = trim(text.substr(pos, nl - pos));
        pos = nl + 1;
        ++lineNo;
        // Comments are recognised only at the start of a line; in "x = 1 # note" the value is "1 #
        // note".
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            if (nl == text.size()) break;
            continue;
        }
        if (line[0] == '[') {
            if (line.back() != ']') {
                err = "line " + std::to_string(lineNo) + ": section header without ']'";
                return false;
            }
            std::string hdr = trim(line.substr(1, line.size() - 2));
            if (hdr.empty()) {
                err = "line " + std::to_string(lineNo) + ": empty section header";
                return false;
            }
            IniSection sec;
            // "[adapter  a b]" splits at the first blank into kind "adapter" and name "a b".
            // Without a blank, the whole header is the kind.
            size_t sp = hdr.find_first_of(" \t");
            sec.kind = hdr.substr(0, sp);
            sec.name = sp == std::string::npos ? "" : trim(hdr.substr(sp));
            sec.line = lineNo;
            out.sections.push_back(std::move(sec));
        } else {
            // Only the first '=' separates, so "a = b=c" has the key "a" and the value "b=c".
            size_t eq = line.find('=');
            if (eq == std::string::npos) {
                err = "line " + std::to_string(lineNo) + ": expected 'key = value'";
                return false;
            }
            IniEntry e;
            e.key = trim(line.substr(0, eq));
            e.value = trim(line.substr(eq + 1));
            e.line = lineNo;
            if (e.key.empty()) {
                err = "line " + std::to_string(lineNo) + ": empty key";
                return false;
            }
            // Repeated keys are all kept, in file order, and a repeated header starts a separate
            // section instead of extending the earlier one.
            out.sections.back().entries.push_back(std::move(e));
        }
        if (nl == text.size()) break;
    }
    return true;
}

std::optional<uint64_t> parseNumber(const std::string& in) {
    std::string s = trim(in);
    if (s.empty()) return std::nullopt;
    int base = 10;
    size_t start = 0;
    // A bare "0x" is too short to count as hex; it is read as decimal and refused at the 'x'.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        start = 2;
    }
    uint64_t v = 0;
    for (size_t i = start; i < s.size(); ++i) {
        int d;
        char c = s[i];
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        uint64_t nv = v * base + d;
        // A wrapped product no longer divides back to v. For 18446744073709551616, v is
        // 1844674407370955161 before the last digit, nv wraps to 0, and 0 / 10 differs from v.
        if (nv / base != v && v != 0) return std::nullopt;  // overflow
        v = nv;
    }
    if (start == s.size()) return std::nullopt;
    return v;
}

static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::vector<uint8_t>> parseHexBytes(const std::string& s) {
    std::vector<uint8_t> out;
    // Holds the first digit of a byte until its second arrives; -1 means none is waiting. An empty
    // input therefore gives an empty vector, not a failure.
    int hi = -1;
    for (char c : s) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == ':' || c == '-') {
            if (hi >= 0) return std::nullopt;  // half a byte before a separator
            continue;
        }
        int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        if (hi < 0) {
            hi = d;
        } else {
            // For "ab", hi is 10 and d is 11, so 10 << 4 | 11 gives 171, which is 0xab.
            out.push_back(static_cast<uint8_t>(hi << 4 | d));
            hi = -1;
        }
    }
    if (hi >= 0) return std::nullopt;
    return out;
}

std::string hexBytes(const uint8_t* p, size_t n, const char* between) {
    std::string out;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        if (i != 0) out += between;
        snprintf(b, sizeof b, "%02x", p[i]);
        out += b;
    }
    return out;
}

std::optional<uint64_t> parseWwn(const std::string& in) {
    std::string s = trim(in);
    // The 0x form may have fewer than 16 digits. Without the prefix the text is read as hex bytes,
    // never as decimal, and must give exactly 8 of them.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return parseNumber(s);
    auto bytes = parseHexBytes(s);
    if (!bytes || bytes->size() != 8) return std::nullopt;
    uint64_t v = 0;
    // The first byte written ends up highest: 10:00:00:90:fa:00:00:01 becomes 0x10000090fa000001.
    for (uint8_t b : *bytes) v = v << 8 | b;
    return v;
}

bool readFile(const std::string& path, std::string& out) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal can interrupt the read without harm, so it is retried. Any other error returns
        // false and may leave part of the file in out.
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool writeFileAtomic(const std::string& path, const std::string& data) {
    // The temporary file sits beside the target because rename cannot cross file systems. The
    // process id keeps two writing processes off each other's file.
    std::string tmp = path + ".tmp." + std::to_string(getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t off = 0;
    // write may accept fewer bytes than asked, so the loop continues from the first unwritten one.
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        off += static_cast<size_t>(n);
    }
    ::close(fd);
    // Until this rename the target is untouched, so a failed write leaves the previous contents in
    // place.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// FTW_DEPTH visits a directory after its contents, so rmdir finds it empty. FTW_PHYS does not
// follow symbolic links, so a link is removed and its target is left alone.
void removeTree(const std::string& path) {
    ::nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int type, struct FTW*) {
            if (type == FTW_DP) ::rmdir(p);
            else ::unlink(p);
            // Zero keeps the walk going even when one removal failed.
            return 0;
        },
        64, FTW_DEPTH | FTW_PHYS);
}

}  // namespace sim
