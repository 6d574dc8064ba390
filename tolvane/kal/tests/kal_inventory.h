// The converged-adapter inventory as the KAL layer reads it: controllers with their versions and
// serials, and each function's ids, MACs and link state. Used by the KAL harness and its test.
#ifndef TOLVANE_TESTS_KAL_INVENTORY_H
#define TOLVANE_TESTS_KAL_INVENTORY_H

#include <string>

// Starts the library client, lists everything into `out` and ends the client. Returns 0, or the
// KAL status that stopped it.
int KalInventory(std::string& out);

#endif
