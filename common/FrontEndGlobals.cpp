// Defined once here because tolvane and grellan both link the helpers that read them.
#include "FrontEndGlobals.h"

int gScreen = 1;
int gScript = 0;
FILE* gLogFile = nullptr;
int gLogLost = 0;
