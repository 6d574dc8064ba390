// The one reporter of tolvane's messages. A text that ends in a line feed goes out as it
// stands (PrintThree); any other text is a message line (szTempBuffer plus a line feed, PrintTwo).
// Both reach the console when gScreen is set and the script log when it is open.
#ifndef TOLVANE_REPORT_H
#define TOLVANE_REPORT_H

#include <cstdio>

void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline constexpr const char* kDefaultLogFile = "tolvanelog.txt";
// Opens a script log for appending; nullptr on failure. The default log is never reached through a
// symbolic link and is a regular file or a character device; a log the script names (LOGFILE) is the
// user's choice, so a link is followed and a pipe or FIFO is taken too.
FILE* OpenLogForAppend(const char* name, bool namedByScript);

#endif
