// Version texts: splitting, part-by-part comparison and the head/tail ("split") comparison.
#ifndef SELKRAN_VERSIONS_H
#define SELKRAN_VERSIONS_H

#include <string>
#include <string_view>
#include <vector>

// Pieces between occurrences of c (empty pieces kept); a non-empty rest after the last c is the last piece.
std::vector<std::wstring> SplitString(const std::wstring& text, wchar_t c);

// 1: a newer than b; 0: equal; -1: a older. All-digit parts compare as numbers of any length.
int CompareVersionParts(const std::vector<std::wstring>& a, const std::vector<std::wstring>& b);

// Dot-separated versions: 1 when packaged is newer than installed, 0 equal, -1 older.
int CompareVersions(const std::wstring& packaged, const std::wstring& installed);

// Digits before the first non-digit, then what follows that character; the character itself is never
// compared. A text without a non-digit has empty head and tail.
int SplitCompareVersions(const std::wstring& packaged, const std::wstring& installed);

// "upgrade" (1), "rewrite" (0), "downgrade" (-1), else "unknown".
std::wstring ActionFor(int comparison);

// Leading zeros up to four characters; longer texts unchanged.
std::string PadHex4(std::string text);

#endif
