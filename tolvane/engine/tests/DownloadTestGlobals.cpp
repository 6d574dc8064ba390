// The PCI configuration read of the download tests: these servers give them no PCI configuration to
// read, so a failed read stands in for libvoska's.
#include "VoskaEntry.h"

uint32_t Vsk_ReadPciCfg(uint32_t, uint8_t*, uint32_t, uint32_t)
{
    return 1;
}
