// Raw VPD as an adapter holds it, built from its resources: the identifier string (0x82) and the
// read-only keyword records (0x90), for the tests of the VPD conversions.
#ifndef TOLVANE_TESTS_VPD_BYTES_H
#define TOLVANE_TESTS_VPD_BYTES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vpdbytes {

using Bytes = std::vector<uint8_t>;

// Byte by byte: GCC 12 misreads a vector insert of a few bytes at -O2.
inline void Append(Bytes& b, const std::string& s)
{
    for (char c : s)
        b.push_back(static_cast<uint8_t>(c));
}

inline Bytes Identifier(const std::string& text)
{
    Bytes b{0x82, static_cast<uint8_t>(text.size() & 0xFF), static_cast<uint8_t>(text.size() >> 8)};
    Append(b, text);
    return b;
}

// A read-only resource from keyword records, with the "RV" record last unless `rv` is false.
inline Bytes ReadOnly(const std::vector<std::pair<std::string, std::string>>& records, bool rv = true)
{
    Bytes body;
    for (const auto& [k, v] : records) {
        Append(body, k);
        body.push_back(static_cast<uint8_t>(v.size()));
        Append(body, v);
    }
    if (rv)
        Append(body, std::string("RV\x01\x00", 4));
    Bytes b{0x90, static_cast<uint8_t>(body.size() & 0xFF), static_cast<uint8_t>(body.size() >> 8)};
    for (uint8_t c : body)
        b.push_back(c);
    return b;
}

inline Bytes Cat(Bytes a, const Bytes& b)
{
    for (uint8_t c : b)
        a.push_back(c);
    return a;
}

}  // namespace vpdbytes

#endif
