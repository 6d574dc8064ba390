// Attribute records of the adapter list: what LISTATTR (the record grellan reads) and LISTFW (one
// line per entry) show. The facts of an entry are gathered into HbaAttributes, then formatted.
#ifndef TOLVANE_ATTRIBUTES_H
#define TOLVANE_ATTRIBUTES_H

#include "AdapterList.h"

#include <cstdint>
#include <string>

// Substitute texts of values that could not be read or do not exist.
inline constexpr const char* kNoFourPartVersion = "0.0.0.0";
inline constexpr const char* kNoFcFirmwareVersion = "XX0.00A0";
inline constexpr const char* kNoBootImage = "NONE";
inline constexpr const char* kNotAvailable = "N/A";

struct HbaAttributes {
    uint32_t adapterNumber = 0;
    std::string serialNumber = kNotAvailable;
    std::string model;
    std::string firmwareVersion;
    std::string bootVersion;
    std::string biosVersion;
    uint32_t bootEnabled = 0;
    bool macAddress = false;        // 6-byte permanent MAC (iSCSI, NIC) instead of the 8-byte port WWN
    uint8_t address[8] = {};
    std::string functionType;       // "FC", "FCoE", "iSCSI" or "NIC"
    uint32_t deviceId = 0;
    uint32_t vendorId = 0;
    uint32_t subsystemId = 0;
    uint32_t subsystemVendorId = 0;
    uint32_t busNumber = 0;
    uint32_t deviceNumber = 0;
    uint32_t functionNumber = 0;
    // kCna...Read bits (AdapterList.h) of the ids and location above that hold values; the others
    // could not be read and show "N/A". A board's are read from its PCI header, all of them.
    uint32_t valuesRead = kCnaIdsRead | kCnaLocationRead;
    uint32_t vpdModel = 0;
    uint32_t multiChannel = 0;
    uint32_t configuration = 0;
    uint32_t qbr = 0;
    uint32_t revisionId = 0;
    bool revisionRead = true;       // false: the revision could not be read; QBR and RevID show "N/A"
    bool biosInRecord = false;      // LISTATTR: the "BIOS Version" line (SLI-4 boards)
    bool biosInLine = false;        // LISTFW: the "; BIOS=" piece (SLI-4 boards, iSCSI and NIC entries)
};

// The LISTATTR record (lines and the empty line after it) and the LISTFW line of an entry.
std::string FormatListAttr(const HbaAttributes& a);
std::string FormatListFw(const HbaAttributes& a);
// The QBR and RevID lines of a record whose labels are `width` wide ("N/A" when the revision was not read).
void AppendRevisionLines(std::string& out, const HbaAttributes& a, int width);

// The id and PCI location lines ("Device ID" to "PCI Fun Number") of a record whose labels are
// `width` wide; "N/A" for a value that could not be read.
void AppendIdLines(std::string& out, const HbaAttributes& a, int width);

// Gathers the facts of entry `index`. Returns false when the entry is not to be written; `code`
// takes the code of a substitute (19, 29) or of a skipped entry (141). `fourPartOnly`: a converged
// version is used only when it is a dotted four-part version (LISTATTR, LISTFW); else whenever it
// is not empty (HBAATTR).
bool GatherHbaAttributes(uint32_t index, HbaAttributes& a, uint32_t& code, bool fourPartOnly = true);

// The operational firmware name of a Fibre Channel board from READ_REV (SLI-4 boards: READ_REV
// for SLI-4); false, with an empty name, when the command failed.
bool OperationalFirmwareName(uint32_t index, std::string& name);

// LISTATTR (long form 1) and LISTFW (0) over every entry; the command error code, also in WIN_Error.
uint32_t displayHBAAttributes(int longForm);

#endif
