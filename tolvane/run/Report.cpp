// Message output of a run, bounded by the message buffer, and the script log it also goes to.
#include "Report.h"

#include "CommonCode.h"
#include "FormatText.h"
#include "NamedFile.h"

#include <cstdarg>
#include <fcntl.h>
#include <cstdio>
#include <string>
#include <unistd.h>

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

FILE* OpenLogForAppend(const char* name, bool namedByScript)
{
    // A directory is a log that cannot be opened; /dev/null may take it. The default log is opened
    // without waiting, so a FIFO of its name cannot stop the run.
    int fd = namedByScript ? OpenUserOutput(name, O_WRONLY | O_CREAT | O_APPEND, 0644)
                           : OpenNamedOutput(name, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0644);
    if (fd < 0) {
        return nullptr;
    }
    FILE* f = ::fdopen(fd, "a");
    if (f == nullptr) {
        ::close(fd);
    }
    return f;
}
