// The state of one run (wintolvane.h): defined down here, beside its declarations, so that every layer
// and every test links the one copy, whatever part of the program it links.
#include "wintolvane.h"

uint32_t WIN_Error = 0;
char szLogFile[80] = "";
int gExitFlag = 0;
int gSTOP = 0;
int argCount = 0;
char gCmdArgs[kCmdWords][kCmdWordSize] = {};
std::string SaveCmdLine;
char gArgv[kCmdWords][kCmdWordSize] = {};

uint32_t gRegion = 0;
uint32_t gConfigLength = 60;
uint32_t gLUN = 0;
uint32_t gTopology1 = 0;
uint32_t gALT = 0;
uint32_t gWWN[2] = {};
uint32_t gWWNN[2] = {};
char GselectedInputFileName[256] = "";
char gAdapterStr[256] = "";
int gWriteVPD = 0;
uint32_t GTestMask = 0;
char gSelectedPattern[16] = "";
uint32_t gTestByteCount = 0;
int gTestRepeatCount = 0;
char gSelectedPersonality[20] = "";
int gTestOnOrsolo = 0;
uint32_t gSelectedAdapter = 0;
