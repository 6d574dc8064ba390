// The utility's adapter list: one AdapterListEntry per Fibre Channel driver port or converged function.
// Discovery fills it once per run; everything else reads it by the 0-based adapter index.
#ifndef TOLVANE_ADAPTER_LIST_H
#define TOLVANE_ADAPTER_LIST_H

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

// Bits of AdapterListEntry::stateFlags. Seen as four bytes (low byte first), byte 3 is the state byte
// (download running, dual-channel, VPD model), byte 2 the test flags byte and byte 1 the direct-download
// flags byte.
inline constexpr uint32_t kStateDirectDownloadReset = 1u << 11;  // set before the reset after a direct download
inline constexpr uint32_t kStateTestFailed = 1u << 20;           // a diagnostic test of this adapter failed
inline constexpr uint32_t kStateDownloadRunning = 1u << 24;      // a download runs on this adapter
inline constexpr uint32_t kStateDualChannel = 1u << 26;          // multi-channel adapter
inline constexpr uint32_t kStateVpdModelPresent = 1u << 28;      // the port's VPD held a model name (V2)
inline constexpr uint32_t kStateModelFromVpd = 1u << 29;         // modelName is the VPD model name

// Bits of AdapterListEntry::functionFlags.
inline constexpr uint32_t kFunctionCNA = 0x20;
inline constexpr uint32_t kFunctionFCoE = 0x08;
inline constexpr uint32_t kFunctioniSCSI = 0x04;
inline constexpr uint32_t kFunctionNIC = 0x02;

// FC: filled for Fibre Channel driver ports; CNA: filled for converged iSCSI and NIC functions.
// An entry never holds both the PCI ids and the cna ids.
struct AdapterListEntry {
    uint32_t pciBusNumber;           // FC
    uint32_t pciDeviceNumber;        // FC
    uint8_t pciFunctionNumber;       // FC; nonzero is channel B of a dual-channel board
    uint16_t pciDeviceId;            // FC, configuration word 0x02
    uint32_t stateFlags;             // FC, CNA: kState* bits
    uint32_t ioBase;                 // FC, configuration dword 0x20 & 0xFF00 (register window base)
    uint32_t romBase;                // FC, configuration dword 0x30
    uint16_t jedecId;                // FC, flash JEDEC id; 0 until the VPD pass has run
    uint16_t pciSubsystemId;         // FC, configuration word 0x2E
    uint16_t pciVendorId;            // FC, configuration word 0x00
    uint16_t pciSubsystemVendorId;   // FC, configuration word 0x2C
    uint32_t ieeeAddress[2];         // FC, factory address; first byte is the top byte of word 0
    uint32_t testCounters[3];        // FC, passes of PCI, internal and external loopback
    char vpdSerialNumber[32];        // FC, VPD SN upper-cased, "N/A" when none
    int32_t vpdPortNumber;           // FC, VPD V4 as a decimal number
    char vpdPortText[32];            // FC, first word of VPD V4
    char modelName[80];              // FC, CNA
    uint16_t oemBoardFlag;           // FC, 1 when VPD "VG" ends in "1014"
    uint32_t functionFlags;          // FC, CNA: kFunction* bits (0x28 FCoE port, 0x24 iSCSI, 0x22 NIC)
    uint32_t controllerIndex;        // FC (FCoE), CNA: index into the converged controller list
    uint32_t functionIndex;          // CNA: position in the controller's iSCSI or NIC function array
    uint32_t portNumber;             // FC (FCoE), CNA
    int32_t linkUp;                  // FC (FCoE), CNA (iSCSI)
    char cnaSerialNumber[64];        // CNA: controller serial number, "N/A" when empty
    uint32_t cnaDeviceId;            // CNA: ids as the management library reports them
    uint32_t cnaVendorId;
    uint32_t cnaSubsystemId;
    uint32_t cnaSubsystemVendorId;
    uint32_t cnaBusNumber;           // CNA: PCI location as the management library reports it
    uint32_t cnaDeviceNumber;
    uint32_t cnaFunctionNumber;
    uint8_t macAddress[6];           // CNA
    uint8_t permanentMacAddress[6];  // CNA
    uint32_t mailboxDataSize;        // FC: 2048 or 108 (256 possible for driver type 3); 0 when unchecked
    uint32_t sli4;                   // FC: 1 when the driver runs the port in SLI mode 4
    uint8_t factoryMacAddress[6];    // CNA
    uint8_t volatileMacAddress[6];   // CNA (NIC)
    uint32_t cnaValuesRead;          // CNA: kCna...Read bits of the ids and location read
};

static_assert(std::is_standard_layout_v<AdapterListEntry> && std::is_trivially_copyable_v<AdapterListEntry>,
              "entries are zero-filled and copied as plain data");

// Flag accessors for the stateFlags bits that the family tests and the download engine read and write.
inline bool HasState(const AdapterListEntry& e, uint32_t bit)
{
    return (e.stateFlags & bit) != 0;
}
inline void SetState(AdapterListEntry& e, uint32_t bit, bool on)
{
    e.stateFlags = on ? (e.stateFlags | bit) : (e.stateFlags & ~bit);
}

// Bits of AdapterListEntry::cnaValuesRead: the cna ids and location read at discovery. A value
// whose bit is clear is no value: it never groups, matches or picks a model, and shows as "N/A".
inline constexpr uint32_t kCnaVendorIdRead = 1u << 0;
inline constexpr uint32_t kCnaDeviceIdRead = 1u << 1;
inline constexpr uint32_t kCnaSubsystemIdRead = 1u << 2;
inline constexpr uint32_t kCnaSubsystemVendorIdRead = 1u << 3;
inline constexpr uint32_t kCnaDomainRead = 1u << 4;
inline constexpr uint32_t kCnaBusRead = 1u << 5;
inline constexpr uint32_t kCnaDeviceRead = 1u << 6;
inline constexpr uint32_t kCnaFunctionRead = 1u << 7;
inline constexpr uint32_t kCnaIdsRead = kCnaVendorIdRead | kCnaDeviceIdRead | kCnaSubsystemIdRead |
                                        kCnaSubsystemVendorIdRead;
inline constexpr uint32_t kCnaLocationRead = kCnaDomainRead | kCnaBusRead | kCnaDeviceRead | kCnaFunctionRead;
inline bool CnaValuesRead(const AdapterListEntry& e, uint32_t bits)
{
    return (e.cnaValuesRead & bits) == bits;
}
// A converged iSCSI or NIC entry (the entries that hold the cna ids) with an id that could not be
// read: no model, family or check is chosen by its ids.
inline bool CnaIdsUnread(const AdapterListEntry& e)
{
    return (e.functionFlags & (kFunctioniSCSI | kFunctionNIC)) != 0 && !CnaValuesRead(e, kCnaIdsRead);
}

// The adapter list: gTotalHBAs entries, the first gAdapterCount of them Fibre Channel driver ports.
// Every entry starts zeroed (value-initialised).
extern std::vector<AdapterListEntry> gAdapters;
extern uint32_t gAdapterCount;
extern uint32_t gTotalHBAs;
// 1 while model names from the VPD are shown; 0 when the command line holds "/c".
extern int gUseVPD_ModelName;

// Companion tables of the list, sized at discovery.
extern std::vector<std::array<uint8_t, 384>> boot;
extern std::vector<std::array<uint8_t, 4>> gBootCount;
extern std::vector<int> gAdapterUnderTest;    // one flag per Fibre Channel port: the diagnostic tests run on it
extern std::vector<int> gDirectDownloadDone;  // per port: the state of its direct flash download

// Existence tests on the 0-based adapter index: the guards applied before any entry is touched.
// They also refuse an index past the end of gAdapters, should the counts ever run ahead of the list.
int AdapterExists(uint8_t index);       // a Fibre Channel driver port (index < gAdapterCount)
int AdapterExists4(uint8_t index);      // any entry (index < gTotalHBAs)
int AdapterExists4V2(uint32_t index);   // any entry, 32-bit index

#endif
