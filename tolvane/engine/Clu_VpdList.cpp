// The VPD entry list: conversion of raw VPD into it, the walk over it and the labels of its listing.
#include "Clu_Vpd.h"

#include "CommonCode.h"
#include "VpdConversion.h"

#include <cstring>

namespace {

constexpr uint8_t kTagIdentifier = 0x82;

struct VpdLabel {
    const char* key;
    const char* label;
};

// Labels of the listing, each padded to 22 characters.
constexpr VpdLabel HubtalkVpdLabelTable[] = {
    {"CP", "CP (Ext. Capability)  "}, {"EC", "EC (EC Level)         "}, {"FG", "FG (Fabric Geography) "},
    {"LC", "LC (Location)         "}, {"MN", "MN (Manufacture ID)   "}, {"PG", "PG (PCI Geography)    "},
    {"PN", "PN (Part Number)      "}, {"SN", "SN (Serial Number)    "},
};

}  // namespace

uint32_t CLU_ConvertVPD(std::span<uint8_t> buffer)
{
    if (buffer.size() > kVpdAreaBytes)
        return kVpdTooLong;
    // Data that came with each word's bytes the other way round.
    if (buffer.size() >= 4 && buffer[0] != kTagIdentifier && buffer[3] == kTagIdentifier)
        SwapBytes1(buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (buffer.empty() || buffer[0] != kTagIdentifier)
        return kVpdNotVpd;
    // The lengths come from the adapter: nothing is read past the data, and keywords that run off its
    // end are refused rather than taken as a list.
    return CConvertVPD(buffer, true) == 0 ? 0 : kVpdNotVpd;
}

std::optional<size_t> CLU_GetNextVpdEntry(std::span<const uint8_t> list, size_t pos, std::span<char> key,
                                          std::span<char> data)
{
    return GetNextVpdEntry(list, pos, key, data);
}

const char* VpdLabelOf(const char* key)
{
    for (const VpdLabel& l : HubtalkVpdLabelTable) {
        if (std::strcmp(l.key, key) == 0)
            return l.label;
    }
    return nullptr;
}
