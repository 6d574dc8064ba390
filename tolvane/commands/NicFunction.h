// The tie between an adapter-list entry and its NIC function entry in the converged controller
// list, which the attribute display and the network boot command read.
#ifndef TOLVANE_NIC_FUNCTION_H
#define TOLVANE_NIC_FUNCTION_H

#include "TolvaneStrandcore.h"

#include <cstdint>

inline constexpr uint32_t kNicNotFound = 84;

// The NIC function of entry `index`: 0 with the controller's NIC functions in `functions` and the
// position in `functionIndex`; 72 ("KOVA not available") without the management library; 84 ("MAC
// Address not found") when no NIC function of the entry's controller carries its factory or
// permanent address (or it has no controller). Matched by factory-default address first, then by
// permanent address; an entry's address that is all zeros or all 0xFF (a read that failed at
// discovery) matches nothing.
uint32_t LocateNICPhysicalHBAPtr(uint32_t index, std::vector<NicFunctionEntry>*& functions, uint32_t& functionIndex);

#endif
