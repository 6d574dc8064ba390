// The process-wide state of one run: the command error code, the word table, the saved command line
// and the parameter globals. The front end (cli/) fills it; every layer reads it.
#ifndef TOLVANE_WINTOLVANE_H
#define TOLVANE_WINTOLVANE_H

#include <cstdint>
#include <string>

inline constexpr int kCmdWords = 20;       // words of the word table
inline constexpr int kCmdWordSize = 256;   // bytes of one word, terminator included

extern uint32_t WIN_Error;                 // command error code of the current command; the exit status
extern char szLogFile[80];                 // script log chosen by LOGFILE; empty: "tolvanelog.txt"
extern int gExitFlag;                      // a running script stops at its next line once set
extern int gSTOP;                          // stop request of the diagnostic tests
extern int argCount;                       // words of the single command
extern char gCmdArgs[kCmdWords][kCmdWordSize];  // word 0 is the command word
extern std::string SaveCmdLine;            // words 1..argc-1 of the command line joined by blanks
extern char gArgv[kCmdWords][kCmdWordSize];  // copy of the command-line words; word 0 unused

// Parameter globals written by the dispatcher and read by the handlers; kept for the whole process.
extern uint32_t gRegion;
extern uint32_t gConfigLength;
extern uint32_t gLUN;
extern uint32_t gTopology1;
extern uint32_t gALT;
extern uint32_t gWWN[2];
extern uint32_t gWWNN[2];
extern char GselectedInputFileName[256];
extern char gAdapterStr[256];
extern int gWriteVPD;
extern uint32_t GTestMask;
extern char gSelectedPattern[16];
extern uint32_t gTestByteCount;
extern int gTestRepeatCount;
extern char gSelectedPersonality[20];
extern int gTestOnOrsolo;
extern uint32_t gSelectedAdapter;

#endif
