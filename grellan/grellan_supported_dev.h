// The adapter record, the adapter list built from the utility's attribute listing, the version
// fix-ups, the grouping of converged functions and the record predicates.
#ifndef GRELLAN_SUPPORTED_DEV_H
#define GRELLAN_SUPPORTED_DEV_H

#include "CLUImage.h"

#include <cstdint>
#include <list>

// functionType / cnaType values.
constexpr uint32_t kFunctionFC = 0;
constexpr uint32_t kFunctionNIC = 2;
constexpr uint32_t kFunctionISCSI = 4;
constexpr uint32_t kFunctionFCoE = 8;
constexpr uint32_t kCnaNotGrouped = 1024;

struct HbaRecord {
    CLUImage fwImageVersion;  // installed firmware as an image record
    CLUImage bcImageVersion;  // installed boot code
    uint32_t bootEnabled;
    uint32_t adapterNumber;   // the utility's 1-based adapter number
    char model[80];
    char fwMatrixType[32];
    char fwVersion[32];
    char bcVersion[32];
    char portWwn[32];
    char portType[32];
    uint8_t fwDownloadAttempted;
    uint8_t bcDownloadAttempted;
    uint8_t fwDownloadStatus;  // index into statusSummaryArray
    uint8_t bcDownloadStatus;
    char fwDownloadSummary[512];
    char bcDownloadSummary[512];
    char fwType[8];
    char bcType[8];
    uint32_t supported;
    uint32_t functionType;
    uint32_t cnaNumber;
    uint32_t cnaType;
    uint32_t downloadStat;
    uint32_t interfaceUp;
    uint32_t imageType;
    uint32_t cnaVersion[4];
    char permanentMac[32];
    uint32_t multiChannel;
    uint32_t configuration;
    uint32_t vpdModel;
    char serialNumber[288];
    char ethInterface[32];
    uint32_t pciDomain, pciBus, pciDevice, pciFunction;
    uint32_t deviceId, vendorId, subDeviceId, subVendorId;
    uint32_t unreadValues;  // kUnread... bits: values the listing gave as not read ("N/A", a version of zeros)
};

// Bits of HbaRecord::unreadValues. Such a value is no value: it never groups or matches a record,
// and the record's query fails; a record whose location or ids were not read is not updated.
constexpr uint32_t kUnreadLocation = 1u << 0;     // a PCI bus, device or function number
constexpr uint32_t kUnreadIds = 1u << 1;          // a device, vendor, subsystem device or subsystem vendor id
constexpr uint32_t kUnreadBootVersion = 1u << 2;  // the boot code version (the listing's 0.0.0.0)
constexpr uint32_t kUnreadAddress = 1u << 3;      // a function's MAC address (the listing's FF:FF:FF:FF:FF:FF)

// The record's PCI location was read: it may be grouped and matched by it.
inline bool knownLocation(const HbaRecord& rec) {
    return (rec.unreadValues & kUnreadLocation) == 0;
}

// The adapter list in discovery order; records keep their addresses while they are in it.
extern std::list<HbaRecord> hbalist;

// A zero-filled record at the tail (position 1) or the head (any other value).
HbaRecord* addHba(int position);
void deleteHba(uint32_t functionType);
HbaRecord* getHbaByBusProps(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function);
HbaRecord* getNIC_HBA(const char* domain, const char* bus, const char* device, const char* function);
void freeHbaList();

// Builds the list from "listattr": 0 when parsed or when the utility found no adapter, 4 when the
// listing could not be obtained.
int makeHbaList();
// Parses a listing text (the utility's output without its last character) into records.
void parseHbaListing(const char* text);
// 0 with the value, 1 with "N/A".
int getValueInInputLine(const char* text, const char* key, char* value, size_t valueSize, char separator);

int setPrefixFields(HbaRecord* rec);
void encodeAndUpdateCNAVersion(HbaRecord* rec);
void encodeAndUpdateFCVersion(HbaRecord* rec);
void setParentCNAFunction();
void setCNANumbers();
void appendCNAParentFunction();
int IsItMultiChannelFC(const HbaRecord* rec);
void IsItMultiChannelTorvikFC();
void replaceChar(char* text, char from, char to);
int getWwnInInputLine(const char* text, char* out, size_t outSize);
void printHbaList();

// Record predicates.
int isCNA(const HbaRecord* rec);
int isCNA_NIC(const HbaRecord* rec);
int isCNA_iSCSI(const HbaRecord* rec);
int isCNA_FCoE(const HbaRecord* rec);
int isGlimmeronHBA(const HbaRecord* rec);
int isTorvikFCHBA(const HbaRecord* rec);
int isQBCNA(const HbaRecord* rec);
int isZQOmbra(const HbaRecord* rec);
int hasSupportedQB2Firmware(const HbaRecord* rec);
int isFlashUtilitySupported(const HbaRecord* rec);
int errorInHbaData(const HbaRecord* rec);
int isCompatibleImage(const HbaRecord* rec, const CLUImage* image, int bootCode);
int isInventoryMode();

#endif
