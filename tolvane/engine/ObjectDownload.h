// The object download's links to the adapter in tolvane: object commands go to the adapter-access
// library's SLI-4 mailbox entry point, and the VPD object is read through them. The commands
// themselves, the ".grp" checks and the "/prg" download are in common/FlashFileSys.h.
#ifndef TOLVANE_OBJECT_DOWNLOAD_H
#define TOLVANE_OBJECT_DOWNLOAD_H

#include "FlashFileSys.h"

// The largest VPD object read.
inline constexpr uint32_t kVpdObjectMax = 2048;

#endif
