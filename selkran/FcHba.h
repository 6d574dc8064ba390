// The HBA API discovery path of the base component: an enumerator over the adapters of every
// loaded vendor library, the adapter and port objects read from them, their text forms, and the
// adapter records the component keeps.
#ifndef SELKRAN_FC_HBA_H
#define SELKRAN_FC_HBA_H

#include "Component.h"
#include "HbaApi.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FcHbaPort {
public:
    FcHbaPort() = default;
    virtual ~FcHbaPort() = default;
    FcHbaPort(const FcHbaPort&) = default;
    FcHbaPort& operator=(const FcHbaPort&) = default;

    HBA_WWN PortWWN{};
    uint32_t PortFcId = 0;
    uint32_t PortType = 1;
    uint32_t PortState = 1;
    std::string PortSymbolicName = "Undefined";
    std::string OSDeviceName = "Undefined";
    uint32_t PortSupportedSpeed = 0;
    uint32_t PortSpeed = 0;
    uint32_t PortMaxFrameSize = 0;
    HBA_WWN FabricName{};
    uint32_t index = 0;  // on its adapter
    HBA_FC4TYPES PortActiveFc4Types{};
    HBA_FC4TYPES PortSupportedFc4Types{};
    HBA_PORTSTATISTICS statistics{};
};

class FcHbaAdapter {
public:
    explicit FcHbaAdapter(uint32_t position);
    // Unloads every HBA API library.
    virtual ~FcHbaAdapter();
    FcHbaAdapter(const FcHbaAdapter&) = delete;
    FcHbaAdapter& operator=(const FcHbaAdapter&) = delete;

    // Reads the adapter and its ports: 0, or 1 when any read failed.
    int Refresh();

    uint32_t position;  // in the adapter-name table
    std::vector<FcHbaPort> ports;
    std::string name = "Undefined";
    std::string Manufacturer = "Undefined";
    std::string SerialNumber = "Undefined";
    std::string Model = "Undefined";
    std::string ModelDescription = "Undefined";
    HBA_WWN NodeWWN{};
    std::string NodeSymbolicName = "Undefined";
    std::string HardwareVersion = "Undefined";
    std::string DriverVersion = "Undefined";
    std::string OptionROMVersion = "Undefined";
    std::string FirmwareVersion = "Undefined";
    uint32_t NumberOfPorts = 0;
    std::string DriverName = "Undefined";
    uint32_t subsystemIds = 0;  // the VendorSpecificID, or what the PCI look-up finds
    uint8_t pciBus = 0;
    uint8_t pciFunction = 0;
    uint8_t pciSegment = 0;
    std::mutex mutex;
};

class FcHbaMRA {
public:
    // Loads the libraries of /etc/hba.conf and enumerates their adapters.
    FcHbaMRA();
    virtual ~FcHbaMRA() = default;
    FcHbaMRA(const FcHbaMRA&) = delete;
    FcHbaMRA& operator=(const FcHbaMRA&) = delete;

    // A new adapter read from its library (status: its Refresh result), or none past the last.
    std::unique_ptr<FcHbaAdapter> GetFirstAdapter(int* status);
    std::unique_ptr<FcHbaAdapter> GetNextAdapter(const FcHbaAdapter& previous, int* status);

    int librariesLoaded = 0;
    int adapterCount = 0;

private:
    std::unique_ptr<FcHbaAdapter> adapterAt(uint32_t position, int* status);
};

void CopyPortAttributes(FcHbaPort& port, const HBA_PORTATTRIBUTES& attributes, uint32_t index);
// Counters reported as -1 (not kept by the library) leave the port's own.
void CopyPortStatistics(FcHbaPort& port, const HBA_PORTSTATISTICS& statistics);
// Fixed sample values, for trying a listing without an adapter.
void FillSamplePort(FcHbaPort& port, uint32_t index);

// "%02X:...": eight upper-case hexadecimal pairs.
std::string NodeWwnText(const FcHbaAdapter& adapter);
std::string PortWwnText(const FcHbaPort& port);
std::string FabricNameText(const FcHbaPort& port);
std::string PortSpeedText(uint32_t speed);
std::string PortStateText(uint32_t state);
std::string PortTypeText(uint32_t type);

// Drops what follows the last character from '!' to '}' (never the first character) and collapses
// runs of blanks, in place.
void TrimAttributeText(char* text);

// Fills the component's adapter list from every adapter of the HBA API libraries; always true.
bool DiscoverAdapters(std::vector<HbaAdapterRecord>& list);

#endif
