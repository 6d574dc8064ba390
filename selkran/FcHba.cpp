// The HBA API discovery path: enumerator, adapters, ports and the component's adapter records.
#include "FcHba.h"

#include "HbaLibrary.h"
#include "PciLocation.h"

#include <cstdio>
#include <cstring>

namespace {

// A fixed-size text field of the standard's records, which a library may fill to the last byte.
template <size_t N>
std::string fieldText(const char (&field)[N]) {
    // strnlen looks at no more than N bytes, so a field without a terminator gives its N
    // characters and nothing beyond. Blanks are kept.
    return std::string(field, strnlen(field, N));
}

// Works inside the caller's record, hence the non-const field. The last byte is overwritten first,
// since TrimAttributeText needs a terminated string; a completely filled field therefore loses its
// last character.
template <size_t N>
std::string trimmedText(char (&field)[N]) {
    field[N - 1] = '\0';
    TrimAttributeText(field);
    return field;
}

// The fifteen counters in the standard's order.
constexpr HBA_INT64 HBA_PORTSTATISTICS::*kCounters[] = {
    &HBA_PORTSTATISTICS::SecondsSinceLastReset,        &HBA_PORTSTATISTICS::TxFrames,
    &HBA_PORTSTATISTICS::TxWords,                      &HBA_PORTSTATISTICS::RxFrames,
    &HBA_PORTSTATISTICS::RxWords,                      &HBA_PORTSTATISTICS::LIPCount,
    &HBA_PORTSTATISTICS::NOSCount,                     &HBA_PORTSTATISTICS::ErrorFrames,
    &HBA_PORTSTATISTICS::DumpedFrames,                 &HBA_PORTSTATISTICS::LinkFailureCount,
    &HBA_PORTSTATISTICS::LossOfSyncCount,              &HBA_PORTSTATISTICS::LossOfSignalCount,
    &HBA_PORTSTATISTICS::PrimitiveSeqProtocolErrCount, &HBA_PORTSTATISTICS::InvalidTxWordCount,
    &HBA_PORTSTATISTICS::InvalidCRCCount,
};

std::string wwnText(const HBA_WWN& wwn) {
    // Eight pairs and seven colons make 23 characters, and the terminator fills the 24th byte.
    char text[24];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", wwn.wwn[0], wwn.wwn[1], wwn.wwn[2],
                  wwn.wwn[3], wwn.wwn[4], wwn.wwn[5], wwn.wwn[6], wwn.wwn[7]);
    return text;
}

}  // namespace

// ---- Ports ----------------------------------------------------------------------------------------

void CopyPortAttributes(FcHbaPort& port, const HBA_PORTATTRIBUTES& attributes, uint32_t index) {
    // Overwrites the port's attributes and leaves its statistics alone. An empty name from the
    // library replaces the "Undefined" default.
    port.PortWWN = attributes.PortWWN;
    port.PortFcId = attributes.PortFcId;
    port.PortType = attributes.PortType;
    port.PortState = attributes.PortState;
    port.PortSymbolicName = fieldText(attributes.PortSymbolicName);
    port.OSDeviceName = fieldText(attributes.OSDeviceName);
    port.PortSupportedSpeed = attributes.PortSupportedSpeed;
    port.PortSpeed = attributes.PortSpeed;
    port.PortMaxFrameSize = attributes.PortMaxFrameSize;
    port.FabricName = attributes.FabricName;
    port.PortActiveFc4Types = attributes.PortActiveFc4Types;
    port.PortSupportedFc4Types = attributes.PortSupportedFc4Types;
    port.index = index;
}

void CopyPortStatistics(FcHbaPort& port, const HBA_PORTSTATISTICS& statistics) {
    for (auto counter : kCounters) {
        // A port just created by Refresh starts with zeros, so there a counter the library does
        // not keep reads 0, not -1.
        if (statistics.*counter != -1) {
            port.statistics.*counter = statistics.*counter;
        }
    }
}

// The values go through the text functions like real ones: type 5 reads "Fabric", state 2 "Online"
// and speed 4 "10 GB".
void FillSamplePort(FcHbaPort& port, uint32_t index) {
    std::memset(port.PortWWN.wwn, 0xFA, sizeof port.PortWWN.wwn);
    std::memset(port.FabricName.wwn, 0xFB, sizeof port.FabricName.wwn);
    port.PortFcId = 99;
    port.PortType = 5;
    port.PortState = 2;
    port.PortSymbolicName = "Sample Port Symbolic Name";
    port.OSDeviceName = "Sample OS Device Name";
    port.PortSupportedSpeed = 4;
    port.PortSpeed = 4;
    port.PortMaxFrameSize = 1024;
    port.index = index;
    // The counters get 1 to 15 in table order, so SecondsSinceLastReset is 1 and InvalidCRCCount
    // is 15, and a mixed-up column shows in a listing.
    HBA_INT64 value = 1;
    for (auto counter : kCounters) {
        port.statistics.*counter = value++;
    }
}

// ---- Text forms -----------------------------------------------------------------------------------

std::string NodeWwnText(const FcHbaAdapter& adapter) {
    return wwnText(adapter.NodeWWN);
}

std::string PortWwnText(const FcHbaPort& port) {
    return wwnText(port.PortWWN);
}

std::string FabricNameText(const FcHbaPort& port) {
    return wwnText(port.FabricName);
}

std::string PortSpeedText(uint32_t speed) {
    // The first bit set in this order decides (10 GB before 8 GB).
    static constexpr struct {
        uint32_t bit;
        const char* text;
    } kSpeeds[] = {{0x8000, "Not Negotiated"}, {0x20, "16 GB"}, {0x04, "10 GB"}, {0x10, "8 GB"},
                   {0x08, "4 GB"},            {0x02, "2 GB"},  {0x01, "1 GB"}};
    for (const auto& s : kSpeeds) {
        // A mask with several bits gives one text only: 0x03 matches 0x02 before 0x01 and reads "2
        // GB". A value with none of these bits, such as 0, falls through to "Unknown".
        if ((speed & s.bit) != 0) {
            return s.text;
        }
    }
    return "Unknown";
}

// 1, the value a new port starts with, has no case and reads "Unknown".
std::string PortStateText(uint32_t state) {
    switch (state) {
    case 2: return "Online";
    case 3: return "Offline";
    case 4: return "Bypassed";
    case 5: return "Diagnostics Mode";
    case 6: return "Link Down";
    case 7: return "Error";
    case 8: return "Loopback";
    default: return "Unknown";
    }
}

// Values in the gaps, such as 4 or 11 to 19, read "Unknown", as does the starting value 1.
std::string PortTypeText(uint32_t type) {
    switch (type) {
    case 2: return "Other";
    case 3: return "Not Present";
    case 5: return "Fabric";
    case 6: return "Public Loop";
    case 7: return "FL Port";
    case 8: return "Fabric Port";
    case 9: return "Fabric expansion port";
    case 10: return "Generic Fabric Port";
    case 20: return "Private Loop";
    case 21: return "Point to Point";
    default: return "Unknown";
    }
}

void TrimAttributeText(char* text) {
    if (text == nullptr || text[0] == '\0') {
        return;
    }
    size_t end = std::strlen(text);
    // Blanks, control characters, '~' and bytes above ASCII are cut from the end. Stopping at 1
    // keeps the first character whatever it is, so a text of blanks only ends as a single blank.
    while (end > 1 && !(text[end - 1] >= '!' && text[end - 1] <= '}')) {
        --end;
    }
    text[end] = '\0';
    size_t out = 0;
    // out never passes in, so writing into the same buffer overwrites only characters already
    // read. Only blanks are collapsed, and a leading run shrinks to one: "  A   B" becomes " A B".
    for (size_t in = 0; in < end; ++in) {
        if (text[in] == ' ' && out > 0 && text[out - 1] == ' ') {
            continue;
        }
        text[out++] = text[in];
    }
    text[out] = '\0';
}

// ---- Adapters -------------------------------------------------------------------------------------

FcHbaAdapter::FcHbaAdapter(uint32_t p) : position(p) {}

// Destroying any one adapter unloads the libraries for all of them, so adapters must be kept until
// the last library call is done; DiscoverAdapters does this with its vector.
FcHbaAdapter::~FcHbaAdapter() {
    HbaFreeLibraries();
}

int FcHbaAdapter::Refresh() {
    // Lets only one Refresh at a time work on this adapter object; the guard releases the mutex on
    // each return.
    std::lock_guard<std::mutex> hold(mutex);
    char adapterName[kHbaNameSize] = "";
    if (HbaGetAdapterName(position, adapterName) != 0) {
        return 1;
    }
    name = adapterName;
    const uint32_t handle = HbaOpenAdapter(adapterName);
    HBA_ADAPTERATTRIBUTES a{};
    // A handle of 0 means the adapter could not be opened, and the attributes are then not asked
    // for.
    if (handle == 0 || HbaGetAdapterAttributes(handle, &a) != HBA_STATUS_OK) {
        return 1;
    }
    // Cleared only once the attributes are read: a Refresh that fails earlier keeps the old ports,
    // and a repeated one does not list them twice.
    ports.clear();
    Manufacturer = trimmedText(a.Manufacturer);
    SerialNumber = trimmedText(a.SerialNumber);
    Model = fieldText(a.Model);
    ModelDescription = trimmedText(a.ModelDescription);
    NodeWWN = a.NodeWWN;
    NodeSymbolicName = fieldText(a.NodeSymbolicName);
    HardwareVersion = trimmedText(a.HardwareVersion);
    DriverVersion = fieldText(a.DriverVersion);
    OptionROMVersion = trimmedText(a.OptionROMVersion);
    FirmwareVersion = trimmedText(a.FirmwareVersion);
    NumberOfPorts = a.NumberOfPorts;
    DriverName = fieldText(a.DriverName);
    // Only a first value: adapterAt runs the PCI look-up after Refresh, and that may replace it.
    subsystemIds = a.VendorSpecificID;

    int result = 0;
    for (uint32_t i = 0; i < NumberOfPorts; ++i) {
        HBA_PORTATTRIBUTES pa{};
        // One unreadable port does not stop the others, but it is left out. ports can thus be
        // shorter than NumberOfPorts, and a port's place in it can differ from its index: if port
        // 0 fails, ports[0] has index 1.
        if (HbaGetAdapterPortAttributes(handle, i, &pa) != HBA_STATUS_OK) {
            result = 1;
            continue;
        }
        FcHbaPort port;
        CopyPortAttributes(port, pa, i);
        HBA_PORTSTATISTICS st{};
        // Without statistics the port is still listed, with its counters at zero, and the result
        // becomes 1.
        if (HbaGetPortStatistics(handle, i, &st) == HBA_STATUS_OK) {
            CopyPortStatistics(port, st);
        } else {
            result = 1;
        }
        ports.push_back(port);
    }
    HbaCloseAdapter(handle);
    return result;
}

// ---- Enumerator -----------------------------------------------------------------------------------

FcHbaMRA::FcHbaMRA() {
    // On failure adapterCount stays 0, so GetFirstAdapter returns null and the caller sees an
    // empty enumeration rather than an error.
    if (HbaLoadLibraries() != 0) {
        return;
    }
    adapterCount = HbaEnumerateAdapters();
    librariesLoaded = 1;
}

std::unique_ptr<FcHbaAdapter> FcHbaMRA::adapterAt(uint32_t position, int* status) {
    auto adapter = std::make_unique<FcHbaAdapter>(position);
    const int st = adapter->Refresh();
    if (status != nullptr) {
        *status = st;
    }
    // Has to follow Refresh, which fills in the WWN and would otherwise overwrite the subsystem
    // ids found here. It runs even when Refresh reported a failure.
    ReadPciLocationByWwn(*adapter);
    return adapter;
}

std::unique_ptr<FcHbaAdapter> FcHbaMRA::GetFirstAdapter(int* status) {
    if (status != nullptr) {
        *status = 0;
    }
    return adapterCount == 0 ? nullptr : adapterAt(0, status);
}

std::unique_ptr<FcHbaAdapter> FcHbaMRA::GetNextAdapter(const FcHbaAdapter& previous, int* status) {
    if (status != nullptr) {
        *status = 0;
    }
    // The enumerator keeps no cursor; the place comes from the previous adapter, which must still
    // exist. With two adapters, position 0 leads to 1, and position 1 to null.
    const uint32_t next = previous.position + 1;
    return next >= static_cast<uint32_t>(adapterCount) ? nullptr : adapterAt(next, status);
}

// ---- The component's records ----------------------------------------------------------------------

bool DiscoverAdapters(std::vector<HbaAdapterRecord>& list) {
    // Declared outside the block so that the adapters, whose destructor unloads the libraries,
    // outlive the enumeration.
    std::vector<std::unique_ptr<FcHbaAdapter>> adapters;
    {
        FcHbaMRA mra;
        int status = 0;
        // The body moves a into the vector, so a is null by the time the loop steps on; the
        // previous adapter is therefore taken from adapters.back().
        for (auto a = mra.GetFirstAdapter(&status); a != nullptr; a = mra.GetNextAdapter(*adapters.back(), &status)) {
            // A failed read is reported but the adapter is kept, so its record may carry
            // "Undefined" texts and it still counts as found.
            if (status != 0) {
                std::puts("MRA get returned failed status!");
            }
            adapters.push_back(std::move(a));
        }
    }
    for (const auto& a : adapters) {
        HbaAdapterRecord record;
        record.nodeWwn = NodeWwnText(*a);
        if (!a->ports.empty()) {
            record.portWwn = PortWwnText(a->ports.front());
        }
        record.driverVersion = a->DriverVersion;
        record.firmwareVersion = a->FirmwareVersion;
        record.optionRomVersion = a->OptionROMVersion;
        record.model = a->Model;
        // The low half goes first: 0x12345678 gives low 5678 and high 1234, so subsysId becomes
        // "56781234".
        const uint16_t low = static_cast<uint16_t>(a->subsystemIds & 0xFFFF);
        const uint16_t high = static_cast<uint16_t>(a->subsystemIds >> 16);
        record.pciId = FindPciIdBySysfs(a->pciSegment, a->pciBus, a->pciFunction, low, high);
        char ids[16];
        // Each half is padded to four digits, so the text is always eight long, as the grouping in
        // FormatAdapterKey needs. The digits are lower case, which FindReference ignores.
        std::snprintf(ids, sizeof ids, "%.4x%.4x", low, high);
        record.subsysId = ids;
        list.push_back(record);
    }
    std::fflush(stdout);
    return true;
}
