// The SNIA HBA API (version 1) records and entry-point table as a vendor library hands them to its
// caller, and the server maker's QZTFC_ extension record: written here from the standard's layouts,
// independently of the caller's headers, so that a layout mistake on either side fails a test.
#ifndef SIM_HBAAPI_LAYOUT_H
#define SIM_HBAAPI_LAYOUT_H

#include <cstddef>
#include <cstdint>

namespace simhba {

struct Wwn {
    uint8_t wwn[8];
};

struct AdapterAttributes {
    char Manufacturer[64];
    char SerialNumber[64];
    char Model[256];
    char ModelDescription[256];
    Wwn NodeWWN;
    char NodeSymbolicName[256];
    char HardwareVersion[256];
    char DriverVersion[256];
    char OptionROMVersion[256];
    char FirmwareVersion[256];
    uint32_t VendorSpecificID;
    uint32_t NumberOfPorts;
    char DriverName[256];
};
static_assert(sizeof(AdapterAttributes) == 2192 && offsetof(AdapterAttributes, NodeWWN) == 640 &&
              offsetof(AdapterAttributes, FirmwareVersion) == 1672 && offsetof(AdapterAttributes, VendorSpecificID) == 1928 &&
              offsetof(AdapterAttributes, DriverName) == 1936);

struct PortAttributes {
    Wwn NodeWWN;
    Wwn PortWWN;
    uint32_t PortFcId;
    uint32_t PortType;
    uint32_t PortState;
    uint32_t PortSupportedClassofService;
    uint8_t PortSupportedFc4Types[32];
    uint8_t PortActiveFc4Types[32];
    char PortSymbolicName[256];
    char OSDeviceName[256];
    uint32_t PortSupportedSpeed;
    uint32_t PortSpeed;
    uint32_t PortMaxFrameSize;
    Wwn FabricName;
    uint32_t NumberofDiscoveredPorts;
};
static_assert(sizeof(PortAttributes) == 632 && offsetof(PortAttributes, PortFcId) == 16 &&
              offsetof(PortAttributes, PortSymbolicName) == 96 && offsetof(PortAttributes, PortSpeed) == 612 &&
              offsetof(PortAttributes, FabricName) == 620);

struct PortStatistics {
    int64_t counter[15];  // SecondsSinceLastReset ... InvalidCRCCount
};
static_assert(sizeof(PortStatistics) == 120);

// The table HBA_RegisterLibrary fills: 24 entry points. This library fills the ones the
// discovery path calls and those without a record of their own; the rest stay null.
struct EntryPoints {
    uint32_t (*GetVersion)();
    uint32_t (*LoadLibrary)();
    uint32_t (*FreeLibrary)();
    uint32_t (*GetNumberOfAdapters)();
    uint32_t (*GetAdapterName)(uint32_t, char*);
    uint32_t (*OpenAdapter)(char*);
    void (*CloseAdapter)(uint32_t);
    uint32_t (*GetAdapterAttributes)(uint32_t, AdapterAttributes*);
    uint32_t (*GetAdapterPortAttributes)(uint32_t, uint32_t, PortAttributes*);
    uint32_t (*GetPortStatistics)(uint32_t, uint32_t, PortStatistics*);
    void* rest[14];
};
static_assert(sizeof(EntryPoints) == 24 * sizeof(void*));

// QZTFC_GetAdapterAttributes2: the standard attributes, then the subsystem ids and PCI location.
struct AdapterAttributes2 {
    AdapterAttributes attributes;
    uint32_t subsystemIds;  // subsystem vendor in the low half, subsystem device in the high half
    uint8_t bus;
    uint8_t function;
    uint8_t segment;
    uint8_t reserved;
};
static_assert(sizeof(AdapterAttributes2) == 2200 && offsetof(AdapterAttributes2, subsystemIds) == 2192 &&
              offsetof(AdapterAttributes2, bus) == 2196 && offsetof(AdapterAttributes2, segment) == 2198);

}  // namespace simhba

#endif
