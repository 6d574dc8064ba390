// Narrow/wide text helpers of the component: every byte stays one character and back.
#ifndef SELKRAN_TEXT_H
#define SELKRAN_TEXT_H

#include <string>
#include <string_view>

// Widens byte by byte, so that what the kit or reference.xml holds comes back unchanged through ToNarrow
// (a multibyte conversion in the "C" locale would stop at the first byte above 0x7F).
std::wstring ToWide(std::string_view text);

// Keeps the low byte of each character.
std::string ToNarrow(std::wstring_view text);

// Upper-cases every character by the C library's wide mapping.
std::wstring ToUpperWide(std::wstring_view text);

#endif
