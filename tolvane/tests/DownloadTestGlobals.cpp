// The front end's command error code, for the download tests, which do not link the front end's
// main program.
#include "wintolvane.h"

uint32_t WIN_Error = 0;
