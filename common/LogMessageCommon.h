// Program directory and the opt-in debug log "vnydbg.log" that lives beside the program.
#ifndef SHARED_LOG_MESSAGE_COMMON_H
#define SHARED_LOG_MESSAGE_COMMON_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>

// The running program's directory with a trailing '/'. Empty when it could not be found: then
// there is no settings file and no debug log, and nothing may be looked up relative to it.
extern char binDIR[221];
extern char LogFnFull[256]; // binDIR followed by "vnydbg.log"
extern FILE* LogFp;         // open only during one debug-log write

// Sets binDIR from /proc/<pid>/exe. Only the length of argv[0] is looked at.
void getBinDirectory(char* const argv[]);

// 0 when `directory` holds an entry named exactly `name`; 1 when not, or when it cannot be read.
int fileExist(const char* name, const char* directory);

// Removes every `c` from `text`, in place.
void removeChars(char* text, char c);

// Opens the debug log for appending into LogFp, only when it already exists in binDIR.
void OpenLogFile();

// printf to standard output; returns the number of characters written.
int rm_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf to the debug log (the stream argument is not used); 0 and nothing written when there is
// no debug log.
int rm_fprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Appends `text` as it stands and a line feed to the debug log (the stream argument is not used).
void LogMessage(FILE* stream, const char* text);

// While the debug bit of LOG_MODE (rm.conf) is set, one formatted line to the debug log, cut to
// `cut` bytes with its terminator; nothing is formatted otherwise.
void DebugLogV(size_t cut, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
// The same, cut to 256 bytes.
void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
