// Command words from the command line or a script file, and the script runner.
#ifndef TOLVANE_SCRIPT_H
#define TOLVANE_SCRIPT_H

#include <cstddef>
#include <string_view>

inline constexpr size_t kScriptLineMax = 127;  // longest script line, in characters

// Single command: echoes "Command: <line>", fills the word table from argv words 1..argc-1 and
// returns argc - 1.
int ParseCmdline(const char* line, int argc, char** argv);
// Script line: echoes it, clears the table and splits the line at every blank. Returns the number
// of words in the line (0 for an empty line, table untouched); only the first kCmdWords are stored.
int ParseCmdline0(std::string_view line);
// Runs a script file; the last command's result stays in WIN_Error.
void ProcessCommandFile(const char* path);

#endif
