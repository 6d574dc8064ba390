// FACTORYDEFAULTS: one adapter, or every adapter of the list, returned to its factory configuration
// by its family's path (Pellan controllers through the management library or the SLI configuration
// command, Torvik FC ports by that command, Zandor ports by their boot, name and port sequence).
#ifndef TOLVANE_FACTORY_DEFAULTS_H
#define TOLVANE_FACTORY_DEFAULTS_H

#include <cstdint>
#include <span>

// Status byte of an entry not yet processed in the all-adapters run.
inline constexpr uint8_t kFactoryNotDone = 0xFF;

// The command: one adapter, or every entry with `all` (index ignored). The command error code, also
// stored in WIN_Error: 0, 80 (offline until reboot), 91, 71, 72 or 62.
uint32_t setFactoryDefaults(uint32_t index, int all);
// The Zandor sequence: every step runs; 0 or 91, also stored in WIN_Error.
uint32_t setFactoryDefaultsFC(uint32_t index);
// The controller's reset through the management library: 80, 91 or 72, also stored in WIN_Error.
uint32_t setFactoryDefaultsSLI4viaKOVA(uint32_t index);

// Marks the status for the other Torvik FC ports of the same adapter: the Fibre Channel driver's
// ports of the same family on the same PCI domain and bus. Converged entries found only through the
// management library carry no bus of their own and are never matched.
void updateFcFactoryDefResetState(uint32_t index, uint32_t status, std::span<uint8_t> done);
// Marks the status for every converged function of the entry's controller.
void updateXcnaFactoryDefResetState(uint32_t index, uint32_t status, std::span<uint8_t> done);

#endif
