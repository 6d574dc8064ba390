// Personality and FFV commands of converged adapters and newer Fibre Channel adapters: the
// controller's personality listed and changed (in force after a reboot), and the short firmware
// version name (FFV) read and written through the mailbox or the management library.
#ifndef TOLVANE_PERSONALITY_H
#define TOLVANE_PERSONALITY_H

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kPersonalityUnreadable = 76;
inline constexpr uint32_t kPersonalityRefused = 77;
inline constexpr size_t kFfvBufferBytes = 33;  // 32 characters and a terminator

// PERSONALITYINFO and CHANGEPERSONALITY (the name in gSelectedPersonality): 0, 72, 76 or 77, also
// stored in WIN_Error.
uint32_t displayPersonality(uint32_t index);
uint32_t changePersonalityNow(uint32_t index);

// LISTFFV: 0, 71 or 81, also stored in WIN_Error.
uint32_t displayFFV(uint32_t index);
// The stored name into `buffer`, which must be kFfvBufferBytes long: 0 (an empty or valid name),
// 71 or 81, also stored in WIN_Error.
uint32_t readFFV(uint32_t index, char* buffer, size_t size);
// WRITEFFV: with checkFirmware the running and flash firmware must agree first. 0, 71, 72 or 82.
uint32_t writeFFV(uint32_t index, const char* name, int checkFirmware);

// LISTCNA: nothing to show.
void displayCNAAdapters();

#endif
