// Version comparison behind each firmware item's action.
#include "Versions.h"

namespace {

bool AllDigits(const std::wstring& part) {
    // An empty part, such as the middle of "1..2", is no number, so CompareVersionParts compares
    // it as text, where it sorts before "0".
    if (part.empty()) {
        return false;
    }
    for (wchar_t c : part) {
        if (c < L'0' || c > L'9') {
            return false;
        }
    }
    return true;
}

// Decimal digit strings of any length: leading zeros dropped, then longer is larger, then by digit.
int CompareDigits(const std::wstring& a, const std::wstring& b) {
    // Working on stripped strings avoids integer overflow. "0" and "000" both strip to empty and
    // so are equal; "0010" against "9" becomes "10" against "9" and wins by length.
    const auto strip = [](const std::wstring& s) {
        const auto first = s.find_first_not_of(L'0');
        return first == std::wstring::npos ? std::wstring() : s.substr(first);
    };
    const std::wstring x = strip(a);
    const std::wstring y = strip(b);
    if (x.size() != y.size()) {
        return x.size() < y.size() ? -1 : 1;
    }
    const int c = x.compare(y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void HeadAndTail(const std::wstring& text, std::wstring& head, std::wstring& tail) {
    head.clear();
    tail.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9') {
            head = text.substr(0, i);
            tail = text.substr(i + 1);
            return;
        }
    }
}

}  // namespace

std::vector<std::wstring> SplitString(const std::wstring& text, wchar_t c) {
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    for (auto at = text.find(c, start); at != std::wstring::npos; at = text.find(c, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    // A trailing separator adds no empty piece: "1.2." gives "1" and "2", and an empty text gives
    // no pieces.
    if (start < text.size()) {
        parts.push_back(text.substr(start));
    }
    return parts;
}

int CompareVersionParts(const std::vector<std::wstring>& a, const std::vector<std::wstring>& b) {
    // The loop needs no bound, since running out of either list returns. With equal leading parts
    // the longer list is newer, even by a zero: "1.2" against "1.2.0" is -1.
    for (std::size_t i = 0;; ++i) {
        if (i >= a.size()) {
            return a.size() < b.size() ? -1 : 0;
        }
        if (i >= b.size()) {
            return 1;
        }
        int c = 0;
        // One non-digit in either part switches that pair to text order, so "10a" is older than
        // "9".
        if (AllDigits(a[i]) && AllDigits(b[i])) {
            c = CompareDigits(a[i], b[i]);
        } else {
            // By character code, as wide characters.
            const int r = a[i].compare(b[i]);
            c = r < 0 ? -1 : (r > 0 ? 1 : 0);
        }
        if (c != 0) {
            return c;
        }
    }
}

int CompareVersions(const std::wstring& packaged, const std::wstring& installed) {
    return CompareVersionParts(SplitString(packaged, L'.'), SplitString(installed, L'.'));
}

int SplitCompareVersions(const std::wstring& packaged, const std::wstring& installed) {
    std::wstring headP, tailP, headI, tailI;
    HeadAndTail(packaged, headP, tailP);
    HeadAndTail(installed, headI, tailI);
    // The tails decide only when the heads tie: "5A2" against "5B1" ties on "5", then 2 over 1
    // gives 1.
    const int head = CompareVersions(headP, headI);
    return head != 0 ? head : CompareVersions(tailP, tailI);
}

std::wstring ActionFor(int comparison) {
    // Matches exact values, which is why the comparisons reduce their results to -1, 0 or 1.
    switch (comparison) {
    case 0: return L"rewrite";
    case 1: return L"upgrade";
    case -1: return L"downgrade";
    default: return L"unknown";
    }
}

std::string PadHex4(std::string text) {
    // The test also keeps the unsigned subtraction from wrapping on longer texts. "714" becomes
    // "0714", the form used in device keys.
    if (text.size() < 4) {
        text.insert(0, 4 - text.size(), '0');
    }
    return text;
}
