// The front end's state that the download engine reads (command error, the converged controllers,
// the PCI configuration read), for the download tests, which do not link the front end: its
// archive would bring the whole command table along.
#include "TolvaneStrandcore.h"
#include "VoskaEntry.h"
#include "wintolvane.h"

uint32_t WIN_Error = 0;
int gKOVA = 0;
uint32_t gBeCount = 0;
std::vector<StrandcoreEntry> gCB_Strandcore;

StrandcoreEntry* StrandcoreAt(uint32_t controllerIndex)
{
    if (controllerIndex >= gBeCount || controllerIndex >= gCB_Strandcore.size()) {
        return nullptr;
    }
    return &gCB_Strandcore[controllerIndex];
}

// These servers give the download tests no PCI configuration to read: a failed read.
uint32_t Vsk_ReadPciCfg(uint32_t, uint8_t*, uint32_t, uint32_t)
{
    return 1;
}
