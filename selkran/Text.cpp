// Narrow/wide text helpers.
#include "Text.h"

#include <cwctype>

std::wstring ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (char c : text) {
        // Going through unsigned char stops sign extension where char is signed: byte 0xE9 becomes
        // character 0xE9, not a huge or negative value.
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string ToNarrow(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        // Only characters up to 0xFF survive: 0x0141 would come out as 0x41, "A".
        out.push_back(static_cast<char>(static_cast<unsigned char>(static_cast<unsigned>(c) & 0xFFu)));
    }
    return out;
}

std::wstring ToUpperWide(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        // The mapping follows the current LC_CTYPE locale.
        out.push_back(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))));
    }
    return out;
}
