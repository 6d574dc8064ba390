// Flash of the simulated Fibre Channel adapters: the image download commands, the load-list
// deletion, the expansion-ROM activation and the adapter memory that shows the flash load list.
#ifndef SIM_DRIVER_DOWNLOAD_H
#define SIM_DRIVER_DOWNLOAD_H

#include "mbox.h"

namespace simdrv {

void downLoad(MboxCommand& c);    // DOWN_LOAD (0x1C): erase, data pieces, last piece
void delLdEntry(MboxCommand& c);  // DEL_LD_ENTRY (0x1D)
void loadExpRom(MboxCommand& c);  // LOAD_EXP_ROM (0x9C): step 8, 9 and 10 rounds
void loadArea(MboxCommand& c);    // LOAD_AREA (0x81): absolute areas, erase and data pieces
void security(MboxCommand& c);    // 0xF9: download key get and set, zeroize
// LOAD_SM (1) sector erase of one configuration region: the region reads as never written after it.
void loadSm(MboxCommand& c);

// A DUMP_MEMORY of adapter memory that falls on the load lists or the stored images: fills the
// reply and returns true. Adapters whose description gives memory at 0x79C keep that memory.
bool flashMemoryDump(MboxCommand& c);

}  // namespace simdrv

#endif
