// The adapter list globals and its existence tests.
#include "AdapterList.h"

std::vector<AdapterListEntry> gAdapters;
uint32_t gAdapterCount = 0;
uint32_t gTotalHBAs = 0;
int gUseVPD_ModelName = 0;

int AdapterExists(uint8_t index)
{
    return (index < gAdapterCount && index < gAdapters.size()) ? 1 : 0;
}

int AdapterExists4(uint8_t index)
{
    return AdapterExists4V2(index);
}

int AdapterExists4V2(uint32_t index)
{
    return (index < gTotalHBAs && index < gAdapters.size()) ? 1 : 0;
}
