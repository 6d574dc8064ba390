// A VPD reader of the tests' own, written apart from the production walker: the identifier, the
// read-only resource by its declared length, every keyword in it, "RV" last with the sum of all
// bytes through its checksum byte 0, then any further large resources (a read-write one, 0x91) by
// their lengths, and the end tag right after them.
#ifndef TOLVANE_TESTS_VPD_TEST_READER_H
#define TOLVANE_TESTS_VPD_TEST_READER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace vpdtest {

using Image = std::array<uint8_t, 1024>;

struct Reading {
    std::string error;  // empty when the VPD holds together
    std::vector<std::pair<std::string, std::string>> keywords;  // "RV" not among them
    size_t rv = 0;
    size_t endTag = 0;
    std::vector<uint8_t> after;  // the resources between the read-only one and the end tag
};

inline Reading Fail(const std::string& error)
{
    Reading r;
    r.error = error;
    return r;
}

inline Reading Read(const Image& img)
{
    Reading r;
    if (img[0] != 0x82)
        return Fail("no identifier");
    const size_t tag = 3 + (img[1] | img[2] << 8);
    if (tag + 3 > img.size() || img[tag] != 0x90)
        return Fail("no read-only resource");
    const size_t end = tag + 3 + (img[tag + 1] | img[tag + 2] << 8);
    if (end >= img.size())
        return Fail("resource past the image");
    for (size_t q = tag + 3; q < end;) {
        const std::string key(reinterpret_cast<const char*>(&img[q]), 2);
        const size_t len = img[q + 2];
        if (q + 3 + len > end)
            return Fail("keyword " + key + " past the resource");
        if (key == "RV") {
            if (len == 0 || std::accumulate(img.begin(), img.begin() + static_cast<std::ptrdiff_t>(q) + 4, 0u) % 256 != 0)
                return Fail("checksum does not verify");
            if (q + 3 + len != end)
                return Fail("RV is not last");
            r.rv = q;
        } else {
            r.keywords.emplace_back(key, std::string(reinterpret_cast<const char*>(&img[q + 3]), len));
        }
        q += 3 + len;
    }
    if (r.rv == 0)
        return Fail("no RV");
    size_t at = end;
    while (at + 3 <= img.size() && (img[at] & 0x80) != 0)
        at += 3 + (img[at + 1] | img[at + 2] << 8);
    if (at >= img.size() || img[at] != 0x78)
        return Fail("no end tag");
    r.after.assign(img.begin() + static_cast<std::ptrdiff_t>(end), img.begin() + static_cast<std::ptrdiff_t>(at));
    r.endTag = at;
    return r;
}

}  // namespace vpdtest

#endif
