// WWN, MAC and I/O base lists of the adapter list.
#ifndef TOLVANE_LISTING_H
#define TOLVANE_LISTING_H

#include <cstdint>

// Selection: an entry index, or gAdapterCount (WWN, I/O base) / gTotalHBAs (MAC) for every entry.
// displayWWN and displayMAC return the command error code of the list; displayIoBase returns 45 for
// an empty list, else the number of boards shown.
uint32_t displayWWN(uint32_t selection);
uint32_t displayAdapterWWN(uint32_t index, uint32_t currentPort[2], uint32_t currentNode[2], uint32_t factory[2],
                           uint32_t& code);
uint32_t displayMAC(uint32_t selection);
uint32_t displayIoBase();

#endif
