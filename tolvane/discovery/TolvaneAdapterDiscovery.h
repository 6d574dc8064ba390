// Adapter discovery: the adapter list gAdapters and its companion tables (AdapterList.h) built from the Fibre Channel boards
// of libvoska and the converged functions of the management library.
#ifndef TOLVANE_ADAPTER_DISCOVERY_H
#define TOLVANE_ADAPTER_DISCOVERY_H

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

extern uint32_t gFCoECount;
extern int gKOVASupport;  // 0 when the command line holds the word "/nokova"

// 0, or the code that ends the run: 27, 45, 56, 62, 63, 64.
uint32_t adapterDiscovery(int argc, char** argv);
// 0; 72 when the management library is not initialised.
uint32_t updateStrandcoreAdapters();
uint32_t getAdditionalFCoEProps();
// 0 when the text ("10:00:...", eight hexadecimal numbers) names the entry's ieeeAddress, else 1.
int compareIEEEAddresses(uint32_t index, const char* text);
void FreeGlobalAdapterList();
void ResetGlobals();

// Whether a command-line word is exactly the switch (switches are separate words, never parts of
// a path).
bool HasSwitchWord(int argc, char** argv, std::string_view word);

#endif
