// The command dispatcher: one line of words (gCmdArgs) to one table row and its handler.
#ifndef TOLVANE_DISPATCHER_H
#define TOLVANE_DISPATCHER_H

#include <cstdint>

// Sets WIN_Error to 0, upper-cases word 0, dispatches, and returns the final WIN_Error.
uint32_t ExecuteCommand(int wordCount);

#endif
