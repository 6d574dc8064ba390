// Message output of the front end, bounded by the message buffer.
#include "Report.h"

#include "CommonCode.h"
#include "FormatText.h"

#include <cstdarg>
#include <cstdio>
#include <string>

void Report(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    if (!text.empty() && text.back() == '\n') {
        PrintThree("%s", text.c_str());
        return;
    }
    std::snprintf(szTempBuffer, sizeof szTempBuffer, "%s", text.c_str());
    PrintTwo();
}
