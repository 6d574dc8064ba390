// Model names and VPD identity of the entries of the adapter list: the start-up VPD pass, the Torvik
// model pass, and the model texts that the listings print.
#ifndef TOLVANE_ADAPTER_MODEL_LOOKUP_H
#define TOLVANE_ADAPTER_MODEL_LOOKUP_H

#include "AdapterModelAndDesc.h"

#include <cstdint>
#include <span>

// Writes the adapter's model name into `destination` (at least 80 bytes), bounded by its size.
void getAdapterModel(uint8_t index, std::span<char> destination);
// Fills the record's ids, sizes and dualChannel from the entry and the texts by the same branches;
// the name that getAdapterModel would give (when no table filled the record) goes to baseModel.
void getAdapterModelV2(uint8_t index, AdapterModelAndDescRec* rec);
// The generic converged name (at most 8 characters) of the entry; destination at least 9 bytes.
void getAdapterModel4(uint32_t index, std::span<char> destination);
void getCNAModelString4(uint32_t index, std::span<char> destination);

// Start-up passes over the Fibre Channel driver ports; both return 0.
int getAdapterVPD();
int getTorvikModelName();

// Copies the entry's modelName.
void GetAdapterString(uint8_t index, std::span<char> destination);
// Copies the VPD keyword V1 of the adapter, or the empty text.
void getAdapterModelDesc(uint8_t index, std::span<char> destination);

#endif
