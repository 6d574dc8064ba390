// The adapter list: built from the utility's attribute listing, prepared for the version
// comparisons and grouped by converged adapter.
#include "grellan_supported_dev.h"

#include "Board.h"
#include "GetKXFirmwareVersion.h"
#include "LogMessageCommon.h"
#include "grellan_common.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

// Runs the utility's attribute listing, cuts its text into records and turns each accepted one
// into an HbaRecord in this shared list. makeHbaList leads to parseHbaListing and parseRecord,
// which fill a record in a fixed order because later steps read what earlier ones stored. Separate
// passes then compare records by serial number, bus and domain to set parent function, group
// number and model suffix. setParentCNAFunction has to run before appendCNAParentFunction, which
// builds the suffix from cnaType. The list and the global counters are changed without locking,
// and pointers into the list stay valid until their record is erased.
std::list<HbaRecord> hbalist;

namespace {

// Works in place. Callers rely on it before comparing with "N/A", "NONE" or the FF address, since
// those comparisons are written for capitals.
void upperCase(char* text) {
    for (; *text != '\0'; ++text) {
        *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
    }
}

// Drops the first n characters of the text (all of it when it is shorter).
void dropFront(char* text, size_t n) {
    size_t len = std::strlen(text);
    if (n >= len) {
        text[0] = '\0';
        return;
    }
    // The ranges overlap, hence memmove, and the extra 1 carries the terminator along: "XX000A0"
    // with n = 2 becomes "000A0".
    std::memmove(text, text + n, len - n + 1);
}

// strtoul stops at the first character that is no digit of the base and gives 0 when there is none
// at the start, so "N/A" yields 0 in base 10 and in base 16.
uint32_t numberValue(const char* text, int base) {
    return static_cast<uint32_t>(std::strtoul(text, nullptr, base));
}

// Takes the array by reference so that its real size goes along as the limit. A missing key leaves
// "N/A" in the field, not an empty string.
template <size_t N>
void readText(const char* record, const char* key, char (&field)[N]) {
    getValueInInputLine(record, key, field, N, ':');
}

// A missing or unreadable value comes back as 0, the same as a listed 0. Where that difference
// matters, readHexValue is used instead.
uint32_t readNumber(const char* record, const char* key, int base) {
    char value[64];
    getValueInInputLine(record, key, value, sizeof value, ':');
    return numberValue(value, base);
}

// A hexadecimal id or location number; one the utility could not read ("N/A"), or that is missing
// or no number, sets `unread` in the record's unreadValues.
uint32_t readHexValue(const char* record, const char* key, HbaRecord* rec, uint32_t unread) {
    char value[64];
    // Only the first character is tested, which is enough to reject "N/A". The 0 returned then is
    // a filler, and the bit in unreadValues is what tells it from a real 0.
    if (getValueInInputLine(record, key, value, sizeof value, ':') != 0 ||
        !std::isxdigit(static_cast<unsigned char>(value[0]))) {
        rec->unreadValues |= unread;
        return 0;
    }
    return numberValue(value, 16);
}

// These are the adapters whose versions carry a two-character prefix that is split off and matched
// against images; Torvik FC boards are handled with the four-part versions of the converged
// adapters.
bool isOlderFC(const HbaRecord* rec) {
    return rec->functionType == kFunctionFC && !isTorvikFCHBA(rec);
}

// A location that could not be read groups with nothing: a function would leave its adapter's group
// (and take another personality's image) or join another adapter's.
bool sameAdapter(const HbaRecord& a, const HbaRecord& b) {
    // The serial number alone does not decide: bus and domain must agree too. Device and function
    // are left out on purpose of the comparison, since the functions of one adapter differ there.
    return knownLocation(a) && knownLocation(b) && strcasecmp(a.serialNumber, b.serialNumber) == 0 &&
           a.pciBus == b.pciBus && a.pciDomain == b.pciDomain;
}

template <size_t N>
void appendSuffix(char (&field)[N], const char* suffix) {
    size_t len = std::strlen(field);
    // The remaining room N - len bounds the write, so a suffix that does not fit is cut short and
    // the field stays terminated.
    std::snprintf(field + len, N - len, "%s", suffix);
}

void applyFirmwareRules(HbaRecord* rec) {
    rm_fprintf(LogFp, "Discovered fwVersion = %s\n", rec->fwVersion);
    if (std::strstr(rec->fwVersion, "N/A") != nullptr) {
        copyField(rec->fwVersion, isOlderFC(rec) ? "XX0.00A0" : "0.0.0.0");
    }
    if (isOlderFC(rec)) {
        // Decoding gets the raw text with dot and prefix, so it has to come before the two lines
        // that strip them.
        decodeRawFCBuildString(&rec->fwImageVersion, rec->fwVersion);
        removeChars(rec->fwVersion, '.');
        dropFront(rec->fwVersion, 2);
    }
}

// Returns true when "Boot Enabled" is to be read.
bool applyBootRules(HbaRecord* rec) {
    rm_fprintf(LogFp, "Discovered bcVersion = %s\n", rec->bcVersion);
    // bcVersion itself keeps its "N/A" here; only the type is emptied and booting marked as off.
    if (std::strstr(rec->bcVersion, "N/A") != nullptr) {
        rec->bootEnabled = 0;
        rec->bcType[0] = '\0';
        return false;
    }
    if (strncasecmp(rec->bcVersion, "NONE", 4) == 0) {
        // Anything that merely begins with "NONE" is reduced to exactly that word, because
        // setPrefixFields later compares the whole string.
        copyField(rec->bcVersion, "NONE");
        rec->bootEnabled = 0;
        copyField(rec->bcType, "N/A");
        return false;
    }
    if (rec->functionType == kFunctionFC) {
        ++gBCDownloadCapableCount;
        // The type is taken from the front of the raw version, so it must be saved before
        // dropFront removes those two characters below.
        copyBounded(rec->bcType, sizeof rec->bcType, rec->bcVersion, 2);
        decodeRawFCBuildString(&rec->bcImageVersion, rec->bcVersion);
        removeChars(rec->bcVersion, '.');
        // Copied before the prefix is dropped, so this text still has it. Torvik FC records also
        // keep the prefix in bcVersion itself.
        copyField(rec->bcImageVersion.decodedVersion, rec->bcVersion);
        if (isOlderFC(rec)) {
            dropFront(rec->bcVersion, 2);
        }
    } else {
        // Converged functions have a four-part boot version, which is split into its numbers;
        // there is no prefix to separate, so bcType is not touched.
        CLUImage& bc = rec->bcImageVersion;
        encodeCNAVersion(&bc.CNAMajorVer, &bc.CNAMinorVer, &bc.CNAReleaseVer, &bc.CNABuildVer,
                         sizeof rec->bcVersion, rec->bcVersion);
        copyField(bc.decodedVersion, rec->bcVersion);
    }
    return true;
}

void parseRecord(const char* record, uint32_t adapterNumber) {
    uint32_t functionType = kFunctionFC;
    const char* portType = "FC";
    // The function type comes from a case-sensitive search of the whole record, and the first hit
    // in this order wins: a record with both "iSCSI" and "NIC" in it counts as iSCSI. One with
    // none of the three words is plain FC.
    if (std::strstr(record, "iSCSI") != nullptr) {
        functionType = kFunctionISCSI;
        portType = "iSCSI";
    } else if (std::strstr(record, "NIC") != nullptr) {
        functionType = kFunctionNIC;
        portType = "NIC";
    } else if (std::strstr(record, "FCoE") != nullptr) {
        functionType = kFunctionFCoE;
        portType = "FCoE";
    }
    if (functionType == kFunctionFCoE && sysFsDiscoFlag != 0) {
        return;  // sysfs discovery finds these functions itself
    }
    HbaRecord* rec = addHba(1);
    if (rec == nullptr) {
        return;
    }
    switch (functionType) {
    case kFunctionISCSI: ++gISCSICount; break;
    case kFunctionNIC: ++gNICCount; break;
    case kFunctionFCoE: ++gFCOECount; break;
    default: ++gFCCount; break;
    }
    rec->functionType = functionType;
    rec->cnaType = functionType;
    copyField(rec->portType, portType);

    // Replaces the running count that addHba stored. The two differ once a record has been dropped
    // or skipped: if the second of three is dropped, the third is the second in the list but keeps
    // the utility's number 3.
    rec->adapterNumber = adapterNumber;
    // setCNANumbers only numbers records that still hold this marker, so it must be set before
    // grouping.
    rec->cnaNumber = kCnaNotGrouped;
    if (functionType == kFunctionNIC || functionType == kFunctionISCSI) {
        readText(record, "Permanent Mac", rec->permanentMac);
        upperCase(rec->permanentMac);
        // The utility shows a factory address it could not read as all FF (the broadcast address,
        // never a function's own): no address, and the record's query fails.
        if (std::strcmp(rec->permanentMac, "FF:FF:FF:FF:FF:FF") == 0 ||
            std::strcmp(rec->permanentMac, "FF-FF-FF-FF-FF-FF") == 0) {
            rec->unreadValues |= kUnreadAddress;
        }
        // The address kind that does not apply is filled with "NONE". errorInHbaData looks only at
        // the one that belongs to the function type, so this is no error.
        copyField(rec->portWwn, "NONE");
    } else {
        readText(record, "Port WWN", rec->portWwn);
        upperCase(rec->portWwn);
        copyField(rec->permanentMac, "NONE");
    }
    rec->pciBus = readHexValue(record, "PCI Bus Number", rec, kUnreadLocation);
    rec->pciDevice = readHexValue(record, "PCI Dev Number", rec, kUnreadLocation);
    rec->pciFunction = readHexValue(record, "PCI Fun Number", rec, kUnreadLocation);
    rec->pciDomain = 0;
    // The key search takes the first hit in the record, and "Model" is also part of "VPD Model".
    // The lookup therefore depends on the plain key being listed first.
    readText(record, "Model", rec->model);
    if (vpdFlag == 0) {
        // Without the VPD option the model ends at its first dash, "CVe11100-HBA" becoming
        // "CVe11100". appendCNAParentFunction can then add its own suffix to the bare name.
        if (char* dash = std::strchr(rec->model, '-')) {
            *dash = '\0';
        }
    }
    // "Device ID" and "Vendor ID" are also contained in the "Sub" keys read below, so here too the
    // plain keys have to come first in the record.
    rec->deviceId = readHexValue(record, "Device ID", rec, kUnreadIds);
    rec->vendorId = readHexValue(record, "Vendor ID", rec, kUnreadIds);
    rec->subDeviceId = readHexValue(record, "Sub Device ID", rec, kUnreadIds);
    rec->subVendorId = readHexValue(record, "Sub Vendor ID", rec, kUnreadIds);
    rec->multiChannel = readNumber(record, "Multi Channel", 10);
    rec->configuration = readNumber(record, "Configuration", 10);
    readText(record, "Serial Number", rec->serialNumber);
    upperCase(rec->serialNumber);
    rec->vpdModel = readNumber(record, "VPD Model", 10);
    uint8_t qbr = static_cast<uint8_t>(readNumber(record, "QBR", 10));
    rec->fwImageVersion.isQBR = qbr;
    rec->bcImageVersion.isQBR = qbr;
    // Only the low byte is kept as the revision: a listed 1B0 is stored as B0.
    uint32_t revId = readNumber(record, "RevID", 16) & 0xFF;
    rec->fwImageVersion.asicRevisionId = revId;
    rec->bcImageVersion.asicRevisionId = revId;
    // Copied after the dash has been cut, so the matrix type starts out equal to the shortened
    // model.
    copyField(rec->fwMatrixType, rec->model);

    readText(record, "FW Version", rec->fwVersion);
    upperCase(rec->fwVersion);
    // The version must already be in capitals, and the rules must have run before the encode
    // functions below build the decoded text from fwVersion.
    applyFirmwareRules(rec);
    readText(record, "Boot Version", rec->bcVersion);
    upperCase(rec->bcVersion);
    // The listing shows a four-part version it could not read as zeros: no boot code version, and the
    // query of the record fails (as for such a firmware version).
    if (std::strcmp(rec->bcVersion, "0.0.0.0") == 0) {
        rec->unreadValues |= kUnreadBootVersion;
    }
    if (applyBootRules(rec)) {
        rec->bootEnabled = readNumber(record, "Boot Enabled", 10);
    }

    // Has to follow applyBootRules, because it tests bcVersion for "NONE" and may replace bcType,
    // and has to precede encodeAndUpdateFCVersion, which joins both types to the versions.
    setPrefixFields(rec);
    if (isCNA(rec) || isTorvikFCHBA(rec)) {
        encodeAndUpdateCNAVersion(rec);
    } else {
        encodeAndUpdateFCVersion(rec);
    }
    printCLUImage(&rec->fwImageVersion);
    printCLUImage(&rec->bcImageVersion);
}

}  // namespace

// Position 1 appends and any other value inserts at the front. The new record is zeroed apart from
// its NIC cnaType and its number, which is the count after adding. The list owns the record; the
// returned pointer is for filling it in.
HbaRecord* addHba(int position) {
    HbaRecord fresh{};
    fresh.cnaType = kFunctionNIC;
    auto it = position == 1 ? hbalist.insert(hbalist.end(), fresh) : hbalist.insert(hbalist.begin(), fresh);
    ++gHbaCount;
    it->adapterNumber = gHbaCount;
    return &*it;
}

// Removes every record of the given function type. Only gHbaCount follows: the per-type counters
// and knownHbaCount stay as they are, and the remaining records keep their adapter numbers.
void deleteHba(uint32_t functionType) {
    for (auto it = hbalist.begin(); it != hbalist.end();) {
        if (it->functionType == functionType) {
            it = hbalist.erase(it);
            --gHbaCount;
        } else {
            ++it;
        }
    }
}

// Records with an unread location are passed over. Their numbers were filled with 0, so they would
// otherwise answer to a query for 0:0:0.0.
HbaRecord* getHbaByBusProps(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function) {
    for (HbaRecord& rec : hbalist) {
        if (knownLocation(rec) && rec.pciDomain == domain && rec.pciBus == bus && rec.pciDevice == device &&
            rec.pciFunction == function) {
            return &rec;
        }
    }
    return nullptr;
}

// The four parts are read as hexadecimal text, so "10" means bus 16. The function type is not
// checked: whatever record sits at that place is returned.
HbaRecord* getNIC_HBA(const char* domain, const char* bus, const char* device, const char* function) {
    if (domain == nullptr || bus == nullptr || device == nullptr || function == nullptr) {
        return nullptr;
    }
    return getHbaByBusProps(numberValue(domain, 16), numberValue(bus, 16), numberValue(device, 16),
                            numberValue(function, 16));
}

// Empties the list and so invalidates pointers handed out by addHba and the lookups. The counters
// are not reset.
void freeHbaList() {
    hbalist.clear();
}

// Returns 0 with the value, or 1 with "N/A" in the buffer, so callers may use the text without
// testing the result. With a null or zero-sized buffer nothing is written.
int getValueInInputLine(const char* text, const char* key, char* value, size_t valueSize, char separator) {
    if (value == nullptr || valueSize == 0) {
        return 1;
    }
    auto notAvailable = [&]() {
        std::snprintf(value, valueSize, "%s", "N/A");
        return 1;
    };
    if (text == nullptr || key == nullptr || text[0] == '\0' || std::strchr(text, separator) == nullptr) {
        return notAvailable();
    }
    // This is a plain substring search over the whole text: it can hit inside a longer key or
    // inside a value, and the first hit counts.
    const char* at = std::strstr(text, key);
    if (at == nullptr) {
        return notAvailable();
    }
    // The search starts behind the key, so a separator within the key is not taken for the one
    // before the value.
    const char* sep = std::strchr(at + std::strlen(key), separator);
    if (sep == nullptr) {
        return notAvailable();
    }
    const char* p = sep + 1;
    while (*p == ' ') {
        ++p;
    }
    // The value ends at a blank, comma, semicolon or line end. Colons are not in the set, which
    // lets an address like 00:11:22:33:44:55 through whole. A key with nothing behind it gives
    // length 0 and counts as not available.
    size_t n = std::strcspn(p, "\n\r ,;");
    if (n == 0) {
        return notAvailable();
    }
    // An overlong value is cut to leave room for the terminator and still counts as found.
    n = std::min(n, valueSize - 1);
    std::memcpy(value, p, n);
    value[n] = '\0';
    return 0;
}

namespace {

// A record starts where the utility starts one: at a line whose key is "HBA" ("HBA          : 3"), never
// at an "HBA" inside a value (a model name "CVe11100-HBA").
bool recordStartsAt(const std::string& all, size_t at) {
    if ((at != 0 && all[at - 1] != '\n') || all.compare(at, 3, "HBA") != 0) {
        return false;
    }
    // The three letters have matched, so this index is at most the size of the text. Requiring the
    // colon after blanks rejects a line such as "HBAs : 2".
    size_t p = at + 3;
    while (p < all.size() && (all[p] == ' ' || all[p] == '\t')) {
        ++p;
    }
    return p < all.size() && all[p] == ':';
}

// The adapter number of a record's first line: a whole positive decimal number and nothing else.
bool recordAdapterNumber(const std::string& record, uint32_t* number) {
    // Relies on recordStartsAt having found a colon on this first line.
    size_t p = record.find(':') + 1;
    size_t end = record.find('\n');
    if (end == std::string::npos) {
        end = record.size();
    }
    while (p < end && record[p] == ' ') {
        ++p;
    }
    while (end > p && (record[end - 1] == ' ' || record[end - 1] == '\r')) {
        --end;
    }
    // Nine digits give at most 999999999, which fits 32 bits, so the loop below cannot overflow.
    if (p == end || end - p > 9) {
        return false;
    }
    uint32_t n = 0;
    for (size_t i = p; i < end; ++i) {
        if (record[i] < '0' || record[i] > '9') {
            return false;
        }
        n = n * 10 + static_cast<uint32_t>(record[i] - '0');
    }
    *number = n;
    // Zero is refused in any spelling, "000" included, although the output has been written by
    // then; callers have to go by the result.
    return n != 0;
}

}  // namespace

// Works in two passes: first the start of each record is collected, then each stretch between two
// starts is parsed. Null is treated as an empty listing.
void parseHbaListing(const char* text) {
    const std::string all = text != nullptr ? text : "";
    std::vector<size_t> starts;
    for (size_t at = 0; at < all.size();) {
        if (recordStartsAt(all, at)) {
            starts.push_back(at);
        }
        size_t lineEnd = all.find('\n', at);
        at = lineEnd == std::string::npos ? all.size() : lineEnd + 1;
    }
    std::set<uint32_t> numbers;
    for (size_t k = 0; k < starts.size(); ++k) {
        // A record runs up to the next start, the last one to the end of the text. Whatever
        // precedes the first start belongs to no record and is ignored.
        size_t end = k + 1 < starts.size() ? starts[k + 1] : all.size();
        std::string record = all.substr(starts[k], end - starts[k]);
        // Used for the warnings only, and limited to 80 characters in case the line is very long
        // or has no end.
        std::string first = record.substr(0, std::min(record.find('\n'), size_t{80}));
        uint32_t number = 0;
        if (!recordAdapterNumber(record, &number)) {
            // Without the utility's own number for it, the record names no adapter a download could go to.
            logOutput("Warning - listing record dropped, no valid adapter number: %s\n", first.c_str());
            continue;
        }
        // insert reports false when the number is already there, so the first record with a number
        // stays and later ones are dropped.
        if (!numbers.insert(number).second) {
            // The utility takes n= for the adapter it listed first under that number: a download
            // for this record would go there, and its outcome be reported for a function that is not.
            logOutput("Warning - listing record dropped, adapter number %u listed twice: %s\n", number,
                      first.c_str());
            continue;
        }
        parseRecord(record.c_str(), number);
    }
}

namespace {
// The utility's exit status when it finds no adapter ("No Vantry adapter detected in the system").
constexpr uint16_t kUtilityNoAdapter = 45;
}  // namespace

// Returns 0 on success, also when there is no adapter, and 4 when the utility or the reading of
// its output failed. The capture file is removed on each way out.
int makeHbaList() {
    std::vector<std::string> args = {"listattr"};
    if (vpdFlag == 0) {
        args.push_back("/c");
    }
    if (sysFsDiscoFlag != 0) {
        args.push_back("/nokova");
    }
    uint16_t status = 0;
    const int started = executeUtilityCommandWithNobuf(args, &status);
    if (started == 0 && status == kUtilityNoAdapter) {
        // The utility found no adapter: nothing to list, which is no failure of the listing.
        removeCaptureFile();
        return 0;
    }
    if (started != 0 || status != 0) {
        removeCaptureFile();
        return 4;
    }
    uint32_t count = 0;
    if (getCharacterCountFromTempFile(&count) != 0) {
        removeCaptureFile();
        LogMessage(LogFp, "Error determing the character count\n");
        return 4;
    }
    // The extra zero byte terminates the text, which parseHbaListing takes as a C string.
    std::vector<char> text(static_cast<size_t>(count) + 1, '\0');
    if (getBufferDataFromTempFile(text.data(), count) != 0) {
        removeCaptureFile();
        LogMessage(LogFp, "Error filling buffer\n");
        return 4;
    }
    removeCaptureFile();
    // Restarts the count that addHba uses, but does not empty the list. To list a second time,
    // call freeHbaList first, or the new records are added behind the old ones.
    gHbaCount = 0;
    parseHbaListing(text.data());
    return 0;
}

// A status of 0 means the ids are known and the adapter is supported. The status is returned as
// well as being recorded in rec->supported.
int setPrefixFields(HbaRecord* rec) {
    int status = getLegacyFwType(rec->fwType, sizeof rec->fwType, rec->deviceId, rec->vendorId, rec->subDeviceId,
                                 rec->subVendorId, rec->multiChannel);
    if (status == 0) {
        ++knownHbaCount;
        rec->supported = 1;
        // When boot code is to be forced onto an adapter that has none, its type is derived from
        // the firmware type. This must happen before fwType is cut or emptied below.
        if (std::strcmp(rec->bcVersion, "NONE") == 0 && forceBiosFlag != 0) {
            copyBounded(rec->bcType, sizeof rec->bcType, rec->fwType, 1);
        }
        if (isOlderFC(rec)) {
            // Two characters are what isCompatibleImage compares with the start of an image's
            // version.
            rec->fwType[2] = '\0';
        } else {
            rec->fwType[0] = '\0';
        }
    } else {
        // With both types empty, no image that has a decoded version passes the prefix comparison
        // in isCompatibleImage.
        rec->supported = 0;
        rec->fwType[0] = '\0';
        rec->bcType[0] = '\0';
    }
    return status;
}

void encodeAndUpdateCNAVersion(HbaRecord* rec) {
    if (!isCNA(rec) && !isTorvikFCHBA(rec)) {
        return;
    }
    uint32_t* v = rec->cnaVersion;
    encodeCNAVersion(&v[0], &v[1], &v[2], &v[3], sizeof rec->fwVersion, rec->fwVersion);
    const int d = static_cast<int>(rec->deviceId);
    if (isOrsoloBoard(d) || isQuilletBoard(d)) {
        uint32_t major = static_cast<uint32_t>(std::strtoul(rec->fwVersion, nullptr, 10));
        char* dot = std::strchr(rec->fwVersion, '.');
        if ((major == 2 || major == 3) && std::isdigit(static_cast<unsigned char>(rec->fwVersion[0])) &&
            dot != nullptr && dot[1] != '\0') {
            dot[1] = '1';
            encodeCNAVersion(&v[0], &v[1], &v[2], &v[3], sizeof rec->fwVersion, rec->fwVersion);
        }
    }
    CLUImage& fw = rec->fwImageVersion;
    CLUImage& bc = rec->bcImageVersion;
    fw.extType = UFIext;
    // Stays 0, with extType cleared too, when no board family matches. The same type goes to both
    // images and the record, and isCompatibleImage compares against it.
    uint32_t type = 0;
    if (isPellanBoard(d)) {
        type = QB4_IMAGE;
    } else if (isQuilletBoard(d)) {
        type = QB3_IMAGE;
    } else if (isOrsoloBoard(d)) {
        type = QB2_IMAGE;
    } else if (isTorvikFCHBA(rec) || isTorvikBoard(d)) {
        // Torvik boards use another file extension than the UFI default set above, and the G6 ones
        // have an image type of their own.
        type = isTorvikG6Board(d) ? GRP_G6_IMAGE : GRP_IMAGE;
        fw.extType = GRPext;
    } else {
        fw.extType = 0;
    }
    fw.imageType = type;
    bc.imageType = type;
    rec->imageType = type;
    fw.CNAMajorVer = v[0];
    fw.CNAMinorVer = v[1];
    fw.CNAReleaseVer = v[2];
    fw.CNABuildVer = v[3];
    for (CLUImage* img : {&fw, &bc}) {
        copyField(img->legacyType, "N/A");
        copyField(img->sortedVersion, "N/A");
        copyField(img->filename, "N/A");
    }
    // Taken after the possible digit change above, so the text agrees with the encoded numbers.
    copyField(fw.decodedVersion, rec->fwVersion);
    copyField(bc.decodedVersion, rec->bcVersion);
}

void encodeAndUpdateFCVersion(HbaRecord* rec) {
    CLUImage& fw = rec->fwImageVersion;
    CLUImage& bc = rec->bcImageVersion;
    copyField(fw.legacyType, rec->fwType);
    copyField(fw.filename, "N/A");
    copyField(fw.sortedVersion, "N/A");
    // Puts the type in front of the version whose own prefix was dropped earlier: type "XX" and
    // version "000A0" give "XX000A0". The type here is the one setPrefixFields looked up from the
    // ids.
    std::snprintf(fw.decodedVersion, sizeof fw.decodedVersion, "%s%s", rec->fwType, rec->fwVersion);
    fw.imageType = FC_IMAGE;
    fw.extType = ALLext;
    copyField(bc.legacyType, rec->bcType);
    copyField(bc.filename, "N/A");
    copyField(bc.sortedVersion, "N/A");
    std::snprintf(bc.decodedVersion, sizeof bc.decodedVersion, "%s%s", rec->bcType, rec->bcVersion);
    bc.imageType = FC_IMAGE;
    bc.extType = PRGext;
    rec->imageType = FC_IMAGE;
}

// A NIC function takes over the personality of a storage function on the same adapter. Only
// cnaType changes, so functionType still says NIC. If both an iSCSI and an FCoE function are
// found, the one later in the list decides.
void setParentCNAFunction() {
    for (HbaRecord& nic : hbalist) {
        if (!isCNA_NIC(&nic)) {
            continue;
        }
        for (const HbaRecord& other : hbalist) {
            if (!sameAdapter(nic, other)) {
                continue;
            }
            if (isCNA_iSCSI(&other)) {
                nic.cnaType = kFunctionISCSI;
            } else if (isCNA_FCoE(&other)) {
                nic.cnaType = kFunctionFCoE;
            }
        }
    }
}

// The first ungrouped record of an adapter draws the next number, starting at 0, and passes it to
// its later siblings. With functions in the order A, B, A the numbers are 0, 1, 0 and gCNACount
// ends at 2. A record with an unread location gets a number to itself.
void setCNANumbers() {
    gCNACount = 0;
    for (auto it = hbalist.begin(); it != hbalist.end(); ++it) {
        if (!(isCNA(&*it) || isTorvikFCHBA(&*it)) || it->cnaNumber != kCnaNotGrouped) {
            continue;
        }
        uint32_t number = gCNACount++;
        it->cnaNumber = number;
        for (auto later = std::next(it); later != hbalist.end(); ++later) {
            if ((isCNA(&*later) || isTorvikFCHBA(&*later)) && later->cnaNumber == kCnaNotGrouped &&
                sameAdapter(*it, *later)) {
                later->cnaNumber = number;
            }
        }
    }
}

void appendCNAParentFunction() {
    for (HbaRecord& rec : hbalist) {
        // With the VPD option, a model name that came from the adapter's product data is left as
        // listed.
        if (vpdFlag != 0 && rec.vpdModel != 0) {
            continue;
        }
        // Stays null for plain FC, which gets no suffix. A NIC whose sibling is FCoE turns
        // "CVe11100" into "CVe11100-FCoE". Running the pass twice would append the suffix twice.
        const char* suffix = nullptr;
        switch (rec.cnaType) {
        case kFunctionFCoE: suffix = "-FCoE"; break;
        case kFunctionISCSI: suffix = "-iSCSI"; break;
        case kFunctionNIC: suffix = "-NIC"; break;
        default: break;
        }
        if (suffix != nullptr) {
            appendSuffix(rec.fwMatrixType, suffix);
            appendSuffix(rec.model, suffix);
        }
        if (rec.functionType == kFunctionFC) {
            // For FC the matrix type ends at the first blank, dash or control character, while the
            // model keeps its full text. This matters when the VPD option left a dash in the name.
            for (char* p = rec.fwMatrixType; *p != '\0'; ++p) {
                if (*p == ' ' || *p == '-' || std::iscntrl(static_cast<unsigned char>(*p))) {
                    *p = '\0';
                    break;
                }
            }
        }
    }
}

int IsItMultiChannelFC(const HbaRecord* rec) {
    if (rec == nullptr) {
        return 0;
    }
    for (const HbaRecord& other : hbalist) {
        // The adapter number keeps a record from matching itself. The rest is the same test of
        // serial number, bus and domain that sameAdapter makes.
        if (other.adapterNumber != rec->adapterNumber && knownLocation(other) && knownLocation(*rec) &&
            other.pciBus == rec->pciBus &&
            other.pciDomain == rec->pciDomain && strcasecmp(other.serialNumber, rec->serialNumber) == 0) {
            return 1;
        }
    }
    return 0;
}

void IsItMultiChannelTorvikFC() {
    for (HbaRecord& rec : hbalist) {
        if (!isTorvikFCHBA(&rec)) {
            continue;
        }
        // Replaces the value read from the listing with one worked out from the list, so all
        // records must have been added before. An adapter with a single function is also given a
        // fixed model name.
        rec.multiChannel = static_cast<uint32_t>(IsItMultiChannelFC(&rec));
        if (rec.multiChannel == 0) {
            copyField(rec.model, "ZAz16000");
            copyField(rec.fwMatrixType, "ZAz16000");
        }
    }
}

void replaceChar(char* text, char from, char to) {
    if (text == nullptr) {
        return;
    }
    for (; *text != '\0'; ++text) {
        if (*text == from) {
            *text = to;
        }
    }
}

// Collects 16 hexadecimal digits, skipping blanks and tabs and stopping at anything else. "1000
// 0000 1234 5678" becomes "10:00:00:00:12:34:56:78", while a text that already has colons stops
// after two digits and gives "N/A" with result 1.
int getWwnInInputLine(const char* text, char* out, size_t outSize) {
    if (text == nullptr || out == nullptr || outSize == 0) {
        return 1;
    }
    std::string hex;
    for (const char* p = text; *p != '\0' && hex.size() < 16; ++p) {
        if (std::isxdigit(static_cast<unsigned char>(*p))) {
            hex += *p;
        } else if (*p != ' ' && *p != '\t') {
            break;
        }
    }
    if (std::strlen(text) <= 7 || hex.size() != 16) {
        std::snprintf(out, outSize, "%s", "N/A");
        return 1;
    }
    std::string wwn;
    for (size_t i = 0; i < 16; i += 2) {
        if (!wwn.empty()) {
            wwn += ':';
        }
        wwn.append(hex, i, 2);
    }
    std::snprintf(out, outSize, "%s", wwn.c_str());
    return 0;
}

// Does nothing unless the debug log is open. The location and ids are printed in hexadecimal, as
// they were read.
void printHbaList() {
    if (dbgLog == nullptr) {
        return;
    }
    logDebugOutput("\n[Discovered HBA List]\n");
    logDebugOutput("gHbaCount     = %d\n", gHbaCount);
    logDebugOutput("knownHbaCount = %d\n\n", knownHbaCount);
    for (const HbaRecord& r : hbalist) {
        logDebugOutput("%-20s : %d\n", "HBA", static_cast<int>(r.adapterNumber));
        logDebugOutput("%-20s : %s\n", "Serial Number", r.serialNumber);
        logDebugOutput("%-20s : %s\n", "Model", r.model);
        logDebugOutput("%-20s : %s\n", "FW Version", r.fwVersion);
        logDebugOutput("%-20s : %s\n", "Boot Version", r.bcVersion);
        logDebugOutput("%-20s : %d\n", "Boot Enabled", static_cast<int>(r.bootEnabled));
        if (r.functionType == kFunctionFC || r.functionType == kFunctionFCoE) {
            logDebugOutput("%-20s : %s\n", "Port WWN", r.portWwn);
        } else {
            logDebugOutput("%-20s : %s\n", "Permanent Mac", r.permanentMac);
            if (ETHTOOL_DOWNLOAD != 0 || SYSFS_DOWNLOAD != 0) {
                logDebugOutput("%-20s : %s\n", "Eth Interface", r.ethInterface);
            }
        }
        logDebugOutput("%-20s : %s\n", "Function Type", r.portType);
        logDebugOutput("%-20s : %X\n", "PCI Domain Number", r.pciDomain);
        logDebugOutput("%-20s : %X\n", "PCI Bus Number", r.pciBus);
        logDebugOutput("%-20s : %X\n", "PCI Dev Number", r.pciDevice);
        logDebugOutput("%-20s : %X\n", "PCI Fun Number", r.pciFunction);
        logDebugOutput("%-20s : %04X\n", "Device ID", r.deviceId);
        logDebugOutput("%-20s : %04X\n", "Vendor ID", r.vendorId);
        logDebugOutput("%-20s : %04X\n", "Sub Device ID", r.subDeviceId);
        logDebugOutput("%-20s : %04X\n", "Sub Vendor ID", r.subVendorId);
        logDebugOutput("%-20s : %d\n", "VPD Model", static_cast<int>(r.vpdModel));
        logDebugOutput("%-20s : %d\n", "Multi Channel", static_cast<int>(r.multiChannel));
        logDebugOutput("%-20s : %d\n", "Configuration", static_cast<int>(r.configuration));
        logDebugOutput("%-20s : %d\n", "QBR", r.fwImageVersion.isQBR);
        logDebugOutput("%-20s : %X\n", "RevID", r.fwImageVersion.asicRevisionId);
        logDebugOutput("%-20s : %s\n", "FWmatrix Type", r.fwMatrixType);
        logDebugOutput("%-20s : %d (%s)\n", "Image Type", static_cast<int>(r.imageType),
                       printCLUImageType(r.imageType));
        if (isOlderFC(&r)) {
            logDebugOutput("%-20s : %s\n", "FW Type", r.fwType);
            logDebugOutput("%-20s : %s\n", "BC Type", r.bcType);
        }
        logDebugOutput("\n");
    }
}

int isCNA(const HbaRecord* rec) {
    return rec != nullptr && (rec->functionType == kFunctionNIC || rec->functionType == kFunctionISCSI ||
                              rec->functionType == kFunctionFCoE)
               ? 1
               : 0;
}

int isCNA_NIC(const HbaRecord* rec) {
    return rec != nullptr && rec->functionType == kFunctionNIC ? 1 : 0;
}

int isCNA_iSCSI(const HbaRecord* rec) {
    return rec != nullptr && rec->functionType == kFunctionISCSI ? 1 : 0;
}

int isCNA_FCoE(const HbaRecord* rec) {
    return rec != nullptr && rec->functionType == kFunctionFCoE ? 1 : 0;
}

// True for any FC function, Torvik boards included; isOlderFC is the narrower test.
int isGlimmeronHBA(const HbaRecord* rec) {
    return rec != nullptr && rec->functionType == kFunctionFC ? 1 : 0;
}

// Goes by the device id alone, not by functionType, so it can be asked as soon as deviceId is
// filled in.
int isTorvikFCHBA(const HbaRecord* rec) {
    if (rec == nullptr) {
        return 0;
    }
    int d = static_cast<int>(rec->deviceId);
    return isTorvikFCBoard(d) || isTorvikG6Board(d) ? 1 : 0;
}

int isQBCNA(const HbaRecord* rec) {
    if (rec == nullptr) {
        return 0;
    }
    int d = static_cast<int>(rec->deviceId);
    return isQuilletBoard(d) || isOrsoloBoard(d) || isTorvikCNABoard(d) || isPellanBoard(d) ? 1 : 0;
}

int isZQOmbra(const HbaRecord* rec) {
    if (rec == nullptr) {
        return 0;
    }
    return isOrsoloZQOmbraBoard(static_cast<int>(rec->deviceId), static_cast<int>(rec->vendorId),
                                static_cast<int>(rec->subDeviceId), static_cast<int>(rec->subVendorId));
}

int hasSupportedQB2Firmware(const HbaRecord* rec) {
    if (rec == nullptr) {
        return 0;
    }
    return isSupportedQB2FirmwareVersion(rec->cnaVersion[0], rec->cnaVersion[1], rec->cnaVersion[2],
                                         rec->cnaVersion[3]);
}

int isFlashUtilitySupported(const HbaRecord*) {
    return 0;
}

// Returns 1 when the record lacks something a query needs. Null counts as an error too.
int errorInHbaData(const HbaRecord* rec) {
    if (rec == nullptr) {
        return 1;
    }
    auto is = [](const char* text, const char* what) { return std::strcmp(text, what) == 0; };
    if (rec->functionType == kFunctionNIC || rec->functionType == kFunctionISCSI) {
        // The listing separates address bytes with colons; dashes are accepted as well.
        if (is(rec->permanentMac, "00-00-00-00-00-00") || is(rec->permanentMac, "00:00:00:00:00:00") ||
            is(rec->permanentMac, "N/A") || is(rec->permanentMac, "NONE")) {
            return 1;
        }
    } else if (is(rec->portWwn, "00:00:00:00:00:00:00:00") || is(rec->portWwn, "00-00-00-00-00-00-00-00") ||
               is(rec->portWwn, "N/A") || is(rec->portWwn, "NONE")) {
        return 1;
    }
    // Values the listing could not read: ids or a location ("N/A"), a four-part version ("0.0.0.0").
    if (rec->unreadValues != 0 || ((isCNA(rec) != 0 || isTorvikFCHBA(rec) != 0) && is(rec->fwVersion, "0.0.0.0"))) {
        return 1;
    }
    if (is(rec->model, "UNKNOWN_MODEL") || is(rec->fwVersion, "N/A") || is(rec->fwVersion, "NONE")) {
        return 1;
    }
    return 0;
}

// Boot code is matched by its two-character type for all adapters. Firmware is matched by image
// type on converged and Torvik adapters and by prefix on older FC ones, where imageType does not
// tell the models apart.
int isCompatibleImage(const HbaRecord* rec, const CLUImage* image, int bootCode) {
    if (rec == nullptr || image == nullptr) {
        return 0;
    }
    if (bootCode != 0) {
        return std::strncmp(image->decodedVersion, rec->bcType, 2) == 0 ? 1 : 0;
    }
    if (isCNA(rec) || isTorvikFCHBA(rec)) {
        return image->imageType == rec->imageType ? 1 : 0;
    }
    return std::strncmp(image->decodedVersion, rec->fwType, 2) == 0 ? 1 : 0;
}

int isInventoryMode() {
    // Any flag that asks for a change, for help or for automatic operation rules inventory mode
    // out, even if a query was requested as well.
    return queryFlag != 0 && updateFlag == 0 && rewriteFlag == 0 && downgradeFlag == 0 && forceFwFlag == 0 &&
                   forceBiosFlag == 0 && helpFlag == 0 && autoFlag == 0
               ? 1
               : 0;
}
