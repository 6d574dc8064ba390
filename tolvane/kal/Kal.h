// Kal: the KAL_ layer, the utility's only road into the converged-adapter management library
// libkova. Thin wrappers (one per library call, each under gKovaMutex, with an optional call trace
// and the status mapping), enumeration of instance groups, typed property readers, the controller
// and function records, and the maintenance and dump actions.
//
// Status codes of the layer: 0 success, 114 a library failure, 64 library status 14, 29 an array
// capacity below 1024, 21 a value outside the accepted set or no such entry, 4 a missing or unusable
// argument, 7 a result larger than the caller's buffer.
#ifndef TOLVANE_KAL_H
#define TOLVANE_KAL_H

#include "kova.h"

#include <cstddef>
#include <cstdint>
#include <pthread.h>

inline constexpr int KAL_STATUS_OK = 0;
inline constexpr int KAL_STATUS_BAD_ARGUMENT = 4;
inline constexpr int KAL_STATUS_BUFFER_SMALL = 7;
inline constexpr int KAL_STATUS_NO_ENTRY = 21;
inline constexpr int KAL_STATUS_ARRAY_SMALL = 29;
inline constexpr int KAL_STATUS_LAST_ERROR = 64;
inline constexpr int KAL_STATUS_LIBRARY = 114;

inline constexpr uint32_t KAL_MIN_ARRAY = 1024;  // capacity every enumeration needs
inline constexpr int KAL_VALUE_SIZE = 256;       // room of every property value read
inline constexpr int KAL_STATUS_TEXT_SIZE = 612; // room of a last-status text fetched by the layer

// ---- core ----------------------------------------------------------------------------------------

extern const char* const kova_error_strings[15];
extern pthread_mutex_t gKovaMutex;

void KAL_EnterCriticalSection();
void KAL_LeaveCriticalSection();

int KAL_get_node_tag(KovaTag parent, const char* name, KovaTag* tag, KovaNodeType type);
int KAL_get_property_val(KovaTag parent, KovaTag tag, char* value, int length);
int KAL_set_property_val(KovaTag parent, KovaTag tag, const char* value, int length);
int KAL_get_valid_instances(KovaTag parent, const char* name, uint32_t* instances, uint32_t* count);
int KAL_refresh_group(KovaTag group);

// `secretSlots`: bit i set marks parameter slot i as a secret. The wrappers also mask, by name,
// every slot whose parameter is a secret, whatever the caller marks.
int KAL_do_action(KovaTag parent, KovaTag action, KalActionParams* params, KalActionResult* result,
                  int callerStatus, unsigned secretSlots = 0);
// Fetches the last status right after the action, under the same lock; `code` reads
// KAL_CODE_NOT_FETCHED when that fetch failed.
inline constexpr int KAL_CODE_NOT_FETCHED = -1;
int KAL_do_action_with_status(KovaTag parent, KovaTag action, KalActionParams* params, KalActionResult* result,
                              int* code, char* text, unsigned secretSlots = 0);
int KAL_get_last_status(int* code, char* text);
int KAL_ProcessKOVAStatus(int status);

// 256 bytes each. `clientStarted`, when given, tells whether the library client started: a failure
// after that (a version that cannot be read) leaves it started.
int KAL_KOVA_Init(char* serviceVersion, char* hierarchyVersion, bool* clientStarted = nullptr);
int KAL_KOVA_Exit();

// Runs "UpgradeFlashROM" on the controller: the action's last-status code (0 success), 55 when the
// action succeeded but no code could be had, 114 (or the lookup's code) otherwise. A failed action
// never answers 0 or 55.
int KAL_UpgradeFlash(KovaTag controller, const char* imagePath);

// Whether a property or action parameter of this name carries a secret (its value never traced).
bool KAL_IsSecretName(const char* name);

// ---- enumeration ---------------------------------------------------------------------------------
// `count`: the array's capacity on entry (at least 1024), the number of instances on return. The
// array receives the instances' tags.

int KAL_EnumerateStrandcores(uint32_t* count, uint32_t* tags);
int KAL_EnumerateHbas(KovaTag controller, int kind, uint32_t* count, uint32_t* tags);  // 0 FCoE, 1 NIC, 2 iSCSI, 3 logical
int KAL_EnumerateTargets(KovaTag tag, uint32_t* count, uint32_t* tags);
int KAL_EnumerateTargetSubGroup(KovaTag target, int kind, uint32_t* count, uint32_t* tags);  // 0 portal, 1 session, 2 LUN
int KAL_EnumerateSendTargetPortals(KovaTag function, uint32_t* count, uint32_t* tags);
int KAL_EnumerateExtFatModules(KovaTag controller, uint32_t* count, uint32_t* tags);
int KAL_EnumerateChannels(KovaTag controller, uint32_t* count, uint32_t* tags);
int KAL_EnumerateProfiles(KovaTag controller, uint32_t* count, uint32_t* tags);
int KAL_EnumerateProtocols(KovaTag tag, uint32_t* count, uint32_t* tags);
int KAL_EnumeratePMPorts(KovaTag controller, const char* profile, uint32_t* count, uint32_t* tags);
int KAL_EnumeratePMPortFunctions(KovaTag port, uint32_t* count, uint32_t* tags);
int KAL_TagToInstance(KovaTag parent, const char* group, KovaTag tag, uint32_t* instance);

// ---- typed property readers and value helpers ----------------------------------------------------

// One property of a typed read. `size` is the destination's width in bytes for the text reader
// (a value is cut to it, terminator included); the other readers ignore it.
struct KalPropertyRequest {
    const char* name;
    void* dest;
    size_t size;
};

struct KalIpv6Address {
    uint8_t addr[16];  // network order
    char text[64];     // the value as read, at most 63 characters and the terminator
};
static_assert(sizeof(KalIpv6Address) == 80);

int KAL_GetBoolProperties(KovaTag tag, int count, KalPropertyRequest* req);     // int32_t: 1, 0, 2
int KAL_GetHexProperties(KovaTag tag, int count, KalPropertyRequest* req);      // uint32_t
int KAL_GetHex64Properties(KovaTag tag, int count, KalPropertyRequest* req);    // uint64_t
int KAL_GetIntProperties(KovaTag tag, int count, KalPropertyRequest* req);      // int32_t
int KAL_GetInt64Properties(KovaTag tag, int count, KalPropertyRequest* req);    // int64_t
int KAL_GetIpAddrProperties(KovaTag tag, int count, KalPropertyRequest* req);   // uint8_t[4]
int KAL_GetIpV6AddrProperties(KovaTag tag, int count, KalPropertyRequest* req); // KalIpv6Address
int KAL_GetMacAddrProperties(KovaTag tag, int count, KalPropertyRequest* req);  // uint8_t[6]
int KAL_GetStringProperties(KovaTag tag, int count, KalPropertyRequest* req);   // char[size]

int KAL_StrToByteArray(uint8_t* buffer, const char* text, uint32_t* length);
void KAL_IPv6_StrToBin(char* text, uint8_t* addr);
int IsIpv4(const char* text);
int isIpAddressAllZeros(const uint8_t* addr);
int isIpv6AddressAllZeros(const uint8_t* addr);
int isNewIpAddress(const uint8_t* addr);
int isNewIpv6Address(const uint8_t* addr);
int isNewMacAddress(const uint8_t* addr);

// ---- controller properties -----------------------------------------------------------------------

struct KalQbProperties {
    int32_t MaxSupportedController;
    char ControllerType[256];
    char PortControllerName[256];
    char ProtocolSupported[256];
    int32_t FATDataValid;
    uint32_t PersonalityManagementWord;
    int32_t StrandcoreOnDieTemperature;
    char Manufacturer[32];
    char ModelNumber[32];
    char Description[64];
    char SerialNumber[64];
    char Capabilities[128];
    char ActiveFirmwareVersion[32];
    char FirmwareVersionOnFlash[32];
    char BIOSVersion[32];
    char BootCodeVersion[32];
    char FirmwareStatus[256];
    char ControllerStatus[256];
    char VantrySerialNumber[256];
    char OEMSerialNumber[256];
    char IPLFileName[32];
    char NCSIVersion[32];
    char FCoEUniversalVersion[32];
    char FCoEx86BIOSVersion[32];
    char FCoEEFIVersion[32];
    char FCoEFCODEVersion[32];
    char UEFIBIOSVersion[32];
    char UEFINICVersion[32];
    char UEFIFCODEVersion[32];
    char UEFISCSIVersion[32];
    char PCIExpressLinkSpeed[32];
    char PCIExpressBusWidth[32];
    char PHYConfigurationId[32];
    char PHYFirmwareVersion[32];
    char FFVName[36];
    char PXEBIOSVersion[32];
    char Skyledger[32];
    char IsSecureJumperEnabled[32];
    int32_t temperatureRead;  // 1 once StrandcoreOnDieTemperature was read; its 0 is no reading otherwise
};

int KAL_GetQBProperties(KovaTag controller, KalQbProperties* props);
int KAL_isControllerAlive(KovaTag controller);
int KAL_GetDiagnosticsProperties(KovaTag tag, int* loopbackSupported);

// The controller's serial number as it may stand inside a file name: only [A-Za-z0-9._-], no
// leading dot. Returns the length written (the text is cut to `size` - 1).
size_t KAL_SerialNumberForPath(const char* serial, char* out, size_t size);

// ---- function and port properties ----------------------------------------------------------------

struct KalPciIds {
    uint32_t VendorID;
    uint32_t DeviceID;
    uint32_t SubsysDeviceID;
    uint32_t SubsysVendorID;
    uint32_t DomainNumber;
    uint32_t BusNumber;
    uint32_t DeviceNumber;
    uint32_t FunctionNumber;
    uint32_t valuesRead;  // KAL_PCI_... bits of the fields read as numbers; the others hold no data
};

// Bits of KalPciIds::valuesRead.
inline constexpr uint32_t KAL_PCI_VENDOR_ID = 1u << 0;
inline constexpr uint32_t KAL_PCI_DEVICE_ID = 1u << 1;
inline constexpr uint32_t KAL_PCI_SUBSYS_DEVICE_ID = 1u << 2;
inline constexpr uint32_t KAL_PCI_SUBSYS_VENDOR_ID = 1u << 3;
inline constexpr uint32_t KAL_PCI_DOMAIN = 1u << 4;
inline constexpr uint32_t KAL_PCI_BUS = 1u << 5;
inline constexpr uint32_t KAL_PCI_DEVICE = 1u << 6;
inline constexpr uint32_t KAL_PCI_FUNCTION = 1u << 7;
inline constexpr uint32_t KAL_PCI_IDS = KAL_PCI_VENDOR_ID | KAL_PCI_DEVICE_ID | KAL_PCI_SUBSYS_DEVICE_ID |
                                        KAL_PCI_SUBSYS_VENDOR_ID;
inline constexpr uint32_t KAL_PCI_LOCATION = KAL_PCI_DOMAIN | KAL_PCI_BUS | KAL_PCI_DEVICE | KAL_PCI_FUNCTION;

struct KalDriverInfo {
    char DriverName[32];
    char DriverVersion[32];
};

struct KalVnicInfo {
    int32_t vNICEnabled;
    char vNICName[32];
    int32_t OuterVLANID;
    int32_t MinBandwidth;
    int32_t MaxBandwidth;
};

struct KalCimInfo {
    uint8_t IPv4Address[4];
    uint8_t SubnetMask[4];
    uint8_t GateWay[4];
    KalIpv6Address IPv6Address;
    KalIpv6Address IPv6Gateway;
    char AddressOrigin[256];
    char IPProtocolEndPointName[256];
    char IPProtocolIfType[256];
    char Capabilities[256];
    char EnabledCapabilities[256];
    char LinkTechnology[256];
    char ProtocolIfType[256];
};

struct KalNetworkBootInfo {
    char AvailableNetworkBootMethods[128];
    char NetworkBootMethod[16];
    int32_t NetworkBootState;
    int32_t VLANId;
    int32_t VLANPriority;
    uint8_t VolatileMACAddress[6];
    int32_t VolatileMACAddressRead;  // 1 once the address was read whole; all FF otherwise
};

inline constexpr size_t KAL_PCI_CONFIG_SIZE = 256;

struct KalIscsiFunctionRecord {
    KalPciIds pci;
    KalDriverInfo driver;
    KalVnicInfo vnic;
    int32_t DefaultETO;
    int32_t LDTO;
    int32_t MaxCDBLength;
    int32_t PortNumber;
    int32_t iSCSIBIOSEnable;
    int32_t MPIOEnabled;
    uint8_t pciConfig[KAL_PCI_CONFIG_SIZE];
    int32_t pciConfigRead;  // 1 once the whole dump was read; until then pciConfig holds no data
};

struct KalNicFunctionRecord {
    KalPciIds pci;
    uint8_t MACAddress[6];
    uint8_t PermanentMACAddress[6];
    KalDriverInfo driver;
    KalCimInfo cim;
    KalVnicInfo vnic;
    KalNetworkBootInfo netBoot;
    int32_t PortNumber;
    int32_t MinBitsPerSecond;
    int32_t MaxBitsPerSecond;
    int32_t MaxMTUSize;
    int32_t MTUSize;
    char IfName[32];
    char LogicalLinkStatus[32];
    uint8_t pciConfig[KAL_PCI_CONFIG_SIZE];
    char PortSpeed[32];
    int32_t SRIOVState;
    int32_t VEPAState;
    int32_t IsVF;
    int32_t IsRoCEEnabled;
    uint8_t FactoryDefaultMACAddress[6];
    int32_t pciConfigRead;  // 1 once the whole dump was read; until then pciConfig holds no data
    uint32_t addressesRead;  // KAL_MAC_... bits of the addresses read whole (a copied one counts)
};

// Bits of KalNicFunctionRecord::addressesRead.
inline constexpr uint32_t KAL_MAC_CURRENT = 1u << 0;
inline constexpr uint32_t KAL_MAC_PERMANENT = 1u << 1;
inline constexpr uint32_t KAL_MAC_FACTORY = 1u << 2;

struct KalPortRecord {
    int32_t BeaconState;
    int32_t PortNumber;
    int32_t PortState;
    char PhysicalLinkStatus[32];
    char PortName[32];
    uint32_t TransceiverA0[64];
    uint32_t TransceiverA2[64];
    char FCoEWWPN[32];
    char InterfaceType[32];
    uint32_t PHYType;
    char FCoELinkSpeed[32];
};

struct KalNicConfigRecord {
    uint8_t MACAddress[6];
    uint8_t PermanentMACAddress[6];
    int32_t ActivePort;
    int32_t MaxMTUSize;
    char LogicalLinkStatus[32];
    char PortSpeed[32];
    char PortMaxSpeed[32];
};
// Discovery copies the first 12 bytes (the two addresses) into its iSCSI function entry.
static_assert(offsetof(KalNicConfigRecord, PermanentMACAddress) == 6 && offsetof(KalNicConfigRecord, ActivePort) == 12);

int KAL_GetGroup_PCI(KovaTag tag, KalPciIds* ids);
int KAL_GetGroup_Driver(KovaTag tag, KalDriverInfo* driver);
int KAL_GetGroup_vNIC(KovaTag tag, KalVnicInfo* vnic);
int KAL_GetGroup_Cim(KovaTag tag, KalCimInfo* cim);
int KAL_GetGroup_NetworkBootConfiguration(KovaTag tag, KalNetworkBootInfo* boot);
int KAL_GetGroup_NicPhysicalHBA(KovaTag tag, KalNicFunctionRecord* rec);
int KAL_GetGroup_iSCSIPhysicalHBA(KovaTag tag, KalIscsiFunctionRecord* rec);
int KAL_GetGroup_NicConfiguration(KovaTag tag, KalNicConfigRecord* rec);
int KAL_GetGroup_PortDiscoveryAndConfiguration(KovaTag tag, KalPortRecord* rec);

int KAL_GetNicPhysicalProperties(KovaTag function, KalNicFunctionRecord* rec);
int KAL_GetNicPhysicalPropertiesForDiscovery(KovaTag function, KalNicFunctionRecord* rec);
int KAL_GetiSCSIPhysicalProperties(KovaTag function, KalIscsiFunctionRecord* rec);
int KAL_GetiSCSINicConfigProperties(KovaTag function, KalNicConfigRecord* rec);
int KAL_GetPortPhysicalProperties(KovaTag port, KalPortRecord* rec);

int KAL_GetLogicalLinkStatus(KovaTag function, char* text);       // 256 bytes
int KAL_GetiSCSILogicalLinkStatus(KovaTag function, char* text);  // 256 bytes
int KAL_GetPhysicalLinkStatus(KovaTag port, char* text, int* portState);

// ---- maintenance and dump actions ----------------------------------------------------------------

int KAL_ClearEventLog(KovaTag tag);
int KAL_ClearFatData(KovaTag tag);
int KAL_SetKovaDebugLevel(int level);
int KAL_EraseConfiguration(KovaTag tag);
int KAL_Dump_PciConfigRegion(KovaTag function, const char* action, uint8_t* buffer);  // 256 bytes
int KAL_Dump_Transceiver(KovaTag port, const char* page, uint32_t* words);           // 64 words

#endif
