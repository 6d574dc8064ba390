// The driver's statistics-collection attributes.
#include "stat_data.h"

#include <cstdio>
#include <cstring>

namespace sim {

// Converts the two statistics attributes between their text form and values. statCtrlText prints a
// StatCtrl with its bucket bounds and parseStatCtrl reads the first line back; the bounds are
// derived, so they are not parsed. statRecord builds the fixed-size records that statDataReset
// walks.
std::string statCtrlText(const StatCtrl& c) {
    char line[256];
    snprintf(line, sizeof line, "Statistical Data enabled :%d, blocked :0, Bucket type :%s, Bucket base :%u, Bucket step :%u\n",
             c.enabled ? 1 : 0, c.type.c_str(), c.base, c.step);
    std::string text = line;
    text += "Latency Ranges :";
    for (int i = 0; i < kStatBuckets; ++i) {
        uint64_t bound = 0;
        if (c.type == "linear") bound = c.base + static_cast<uint64_t>(c.step) * i;
        else if (c.type == "power2") bound = c.base + (static_cast<uint64_t>(c.step) << i);
        text += (i ? " " : "") + std::to_string(bound);
    }
    return text + "\n";
}

bool parseStatCtrl(const std::string& text, StatCtrl& c) {
    int enabled = 0;
    char type[32] = {};
    unsigned base = 0, step = 0;
    // The blocked value is matched but not stored, so success means four conversions. On failure c
    // stays untouched.
    if (sscanf(text.c_str(), "Statistical Data enabled :%d, blocked :%*d, Bucket type :%31[^,], Bucket base :%u, Bucket step :%u",
               &enabled, type, &base, &step) != 4)
        return false;
    c.enabled = enabled != 0;
    c.type = type;
    c.base = base;
    c.step = step;
    return true;
}

std::string statRecord(const std::string& text) {
    std::string r = text.substr(0, kStatRecordSize - 1) + "\n";
    r.resize(kStatRecordSize, '\0');
    return r;
}

std::string statDataReset(const std::string& data) {
    std::string out = data;
    for (size_t off = 0; off + kStatRecordSize <= out.size(); off += kStatRecordSize) {
        // "<16 hex digits>:" then 20 fields of "%010u," and the newline: exactly one record.
        if (out[off + 16] != ':' || out[off + kStatRecordSize - 1] != '\n') continue;
        std::string counts;
        for (int i = 0; i < kStatBuckets; ++i) counts += "0000000000,";
        out.replace(off + 17, counts.size(), counts);
    }
    return out;
}

}  // namespace sim
