// Discovery's road into libvoska: the exported header, the PCI configuration read (one function, so
// that the download tests, which do not link the front end, can answer it themselves), and the
// look-up of an entry point in the library already linked.
#ifndef TOLVANE_VOSKA_ENTRY_H
#define TOLVANE_VOSKA_ENTRY_H

#include "libvoska_api.h"

#include <cstdint>

inline constexpr uint64_t kFeatureFCoE = 0x200;

uint32_t Vsk_ReadPciCfg(uint32_t board, uint8_t* data, uint32_t offset, uint32_t count);

// Whether the linked libvoska (found by its soname, never by a path or the development link)
// exports `name`. False when the library is not loaded at all.
enum class LibvoskaState { Missing, WithoutSymbol, WithSymbol };
LibvoskaState LinkedLibvoskaHas(const char* name);

#endif
