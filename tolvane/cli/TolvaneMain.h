// tolvane's main program and its steps: root and word checks, the help short-cut, freeing the lists.
#ifndef TOLVANE_TOLVANE_MAIN_H
#define TOLVANE_TOLVANE_MAIN_H

#include <cstdint>

// The whole run of the program; returns the exit status.
int TolvaneMain(int argc, char** argv);

// 1 when the effective user is root; else prints "Not the root user! Exiting..." and answers 0.
int isSuperUser();
// 0, or 51 after reporting the first word (1..argc-1) of 255 characters or more.
uint32_t isValidArgLength(int argc, char** argv);
// 1 after showing the command list when there are no words or the last word is "help" (any case).
int getHelpOrVersionInfo(int argc, char** argv);
void FreeAllBuf();
// The end of every run: standard output flushed. When any of it could not be written, the reason goes
// to standard error and a status that reports success (0, 80, 87) becomes 4; a failure keeps its own.
int SettleStandardOutput(int status);

#endif
