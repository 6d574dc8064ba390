// Switches and the script log that the command front end owns; the console helpers read them.
#ifndef SHARED_FRONT_END_GLOBALS_H
#define SHARED_FRONT_END_GLOBALS_H

#include <cstdio>

extern int gScreen;    // 1 while console output is on (initially 1)
extern int gScript;    // 1 while a script file runs; numeric checks then accept line ends
extern FILE* gLogFile; // the open script log, or nullptr when no script logs
extern int gLogLost;   // errno of the first script-log write that failed (text lost); 0 while none did

#endif
