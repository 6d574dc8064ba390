// The adapter list globals, its companion tables and its existence tests.
#include "AdapterList.h"

// Holds the adapter list in globals that start empty with zero counts, so the existence tests
// refuse an index until both the matching count and the vector have grown past it.
std::vector<AdapterListEntry> gAdapters;
uint32_t gAdapterCount = 0;
uint32_t gTotalHBAs = 0;
int gUseVPD_ModelName = 0;
std::vector<std::array<uint8_t, 384>> boot;
std::vector<std::array<uint8_t, 4>> gBootCount;
std::vector<int> gAdapterUnderTest;
std::vector<int> gDirectDownloadDone;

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
