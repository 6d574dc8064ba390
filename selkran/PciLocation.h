// Where an HBA API adapter sits on the PCI bus: its location and subsystem ids from the server
// maker's QZTFC_ extension of the vendor libraries, found by node WWN, and its vendor and device
// ids from sysfs.
#ifndef SELKRAN_PCI_LOCATION_H
#define SELKRAN_PCI_LOCATION_H

#include "HbaApi.h"

#include <cstdint>
#include <string>

class FcHbaAdapter;

// Fills the adapter's subsystem-id word and PCI bytes when the extension knows its node WWN.
void ReadPciLocationByWwn(FcHbaAdapter& adapter);

// True when the library path names the extension library of the adapter's maker (by the adapter
// name); status 0 when its QZTFC_GetAdapterAttributes2 was bound, 1 when missing.
bool SelectVendorExtension(const std::string& adapterName, const std::string& libraryPath, void* libraryHandle,
                           int* status);
// Through the bound entry point and the library's own handle: 0, or -3 when the call failed.
// The outputs change only when the extension's node WWN is the adapter's.
int ReadPciLocationViaHandle(const HBA_WWN& nodeWwn, uint32_t* word, uint8_t* bus, uint8_t* function,
                             uint8_t* segment, uint32_t handle);
// Through the maker's extension library loaded afresh: 0 found; -1 not loadable; -2 an entry point
// missing; -3 attributes not readable; -4 adapter not openable; -5 name not readable; -6 no adapter
// with that node WWN; -7 the library's initialisation failed.
int ReadPciLocationViaVendorLibrary(const HBA_WWN& nodeWwn, const std::string& adapterName, uint32_t* word,
                                    uint8_t* bus, uint8_t* function, uint8_t* segment);

// The PCI vendor and device ids ("%.4x%.4x") of the function at segment:bus:*.function whose
// subsystem ids are a and b (either order), or "N/A".
std::string FindPciIdBySysfs(uint8_t segment, uint8_t bus, uint8_t function, uint16_t a, uint16_t b);

// Pieces of the sysfs search, tested on their own.
// Whether a path holds "SSSS:BB:" + word characters + "." + the function in hexadecimal (any case).
bool PciPathMatches(const std::string& path, uint8_t segment, uint8_t bus, uint8_t function);
// Lines of the subsystem files' text that hold either id in four hexadecimal digits (any case).
int CountSubsystemLines(const std::string& text, uint16_t a, uint16_t b);

#endif
