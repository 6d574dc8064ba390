// Helpers shared by the KAL_ source files, not part of the layer's interface.
#ifndef TOLVANE_KAL_INTERNAL_H
#define TOLVANE_KAL_INTERNAL_H

#include "Kal.h"

// Reads one MAC property into six bytes (zero on failure) and reports its own status, whatever
// the property's name: 0, 1 for fewer than six groups, or the wrapper's failure.
int KalReadMac(KovaTag tag, const char* name, uint8_t* mac);

#endif
