// The front end's command globals that the region and name commands read and write, for the adapter I/O
// tests, which do not link the front end.
#include "wintolvane.h"

uint32_t WIN_Error = 0;
uint32_t gRegion = 0;
uint32_t gConfigLength = 0;
char GselectedInputFileName[256] = "";
char gAdapterStr[256] = "";
int gWriteVPD = 0;
uint32_t gWWN[2] = {0, 0};
uint32_t gWWNN[2] = {0, 0};
char gCmdArgs[kCmdWords][kCmdWordSize] = {};
