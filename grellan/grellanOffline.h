// grellan's spine: switches and their checks, the root test, the derived paths, the help text
// and the order of the phases, with the exit code each one sets.
#ifndef GRELLAN_OFFLINE_H
#define GRELLAN_OFFLINE_H

#include "CLUImage.h"

extern CLUImageList fwfilelist;  // images of the firmware directory (automatic mode with an operation)
extern CLUImageList bcfilelist;  // never filled

// The whole run; returns the exit code.
int grellanMain(int argc, char* argv[]);

void initGlobals();
void freeGlobals();
int parseCommandLine(int argc, char* argv[]);  // 0 or 4
int validArguments();                          // 1 valid, 0 invalid (message printed)
int superUser();                               // 1 when the effective user is root
void displayHelp();
void defineDirectoryPaths();
void defineTempPath();
void getVersionString();
int initImageDirectory();    // 0, or 6 after its message (the global state is then released)
int verifyFWmatrixExists();  // 0, or 2 after its message
int isOperation();           // an update, rewrite, downgrade or forced download was asked
// After all adapters: the module configuration saved before the drivers were unloaded is put
// back (RHEL 5); a restore that fails is noted as a lost output, which fails the run.
void finishDriverHandling();

#endif
