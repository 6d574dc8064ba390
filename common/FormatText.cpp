// printf-style formatting into a std::string, sized by a first measuring pass.
#include "FormatText.h"

#include <cstdio>

std::string FormatTextV(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    int needed = std::vsnprintf(nullptr, 0, format, args);
    std::string text;
    if (needed > 0) {
        text.resize(static_cast<size_t>(needed));
        // The string's own terminator slot takes the NUL that vsnprintf writes.
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

void AppendText(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    out += FormatTextV(format, args);
    va_end(args);
}
