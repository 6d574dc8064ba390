// printf-style formatting into a std::string of exactly the needed size.
#ifndef SHARED_FORMAT_TEXT_H
#define SHARED_FORMAT_TEXT_H

#include <cstdarg>
#include <string>

// Formats `format` with `args` (which it consumes); an encoding error gives the empty text.
std::string FormatTextV(const char* format, va_list args);
// Appends the formatted text to `out`.
void AppendText(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

#endif
