// The displays for people of the adapter list: one summary line per entry (LISTHBA), the attribute
// record of one entry or all with its controller's properties (HBAATTR), and the PCI
// configuration header of one entry (PCIDATA, PCIDATAEXT). Facts are gathered first, then
// formatted by the pure functions below.
#ifndef TOLVANE_DISPLAY_H
#define TOLVANE_DISPLAY_H

#include "Attributes.h"
#include "Kal.h"

#include <cstdint>
#include <span>
#include <string>

inline constexpr size_t kPciHeaderBytes = 64;

// The header as two columns of labelled values, and the capabilities pointer on a line of its own.
std::string FormatPciHeader(std::span<const uint8_t, kPciHeaderBytes> config);

// What the HBAATTR record shows beyond the attribute values.
struct HbaAttrExtras {
    bool converged = false;                      // a converged function: no serial, model or versions
    int32_t portNumber = 0;
    const KalQbProperties* controller = nullptr; // the controller's properties, when they are shown
    bool networkBoot = false;                    // a NIC entry: the three network boot lines
    std::string availableBootMethods = kNotAvailable;
    std::string bootMethod = kNotAvailable;
    std::string bootState = kNotAvailable;
};
std::string FormatHbaAttr(const HbaAttributes& a, const HbaAttrExtras& extras);

// LISTHBA: 0, 29 (a firmware name was unreadable) or 45 (no entry); also left in WIN_Error.
uint32_t displayAdapters();
// HBAATTR: an entry index, or gTotalHBAs for every entry. 0, 19, 29, 141 or 45; also in WIN_Error.
uint32_t displayAdapterAttributes(uint32_t selection);
// PCIDATA (extended 1) and PCIDATAEXT (0) print the same header. 0, 64, 71 or 72; also in WIN_Error.
uint32_t displayPciData(uint32_t index, int extended);

#endif
