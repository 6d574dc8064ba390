// Discovery of the adapter list: Fibre Channel boards first, in libvoska's board order, then the
// converged iSCSI and NIC functions of each controller; converged FCoE boards paired with their
// controller's FCoE port.
#include "TolvaneAdapterDiscovery.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "Board.h"
#include "CommonCode.h"
#include "DiagServices.h"
#include "EngineServices.h"
#include "Report.h"
#include "TolvaneErrorCodes.h"
#include "TolvaneStrandcore.h"
#include "VoskaEntry.h"
#include "wintolvane.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <strings.h>

using namespace tolvane_code;

// Goes up in ReadPciAndAddress for each board that isHBATypeStrandcoreFCoE accepts.
// adapterDiscovery does not clear it, so ResetGlobals has to run between two discoveries or the
// second adds to the first one's total.
uint32_t gFCoECount = 0;
// adapterDiscovery calls LocateOrSolo only while this is 1. The word /nokova sets it to 0, and
// ResetGlobals does not set it back.
int gKOVASupport = 1;

namespace {

// Room for the first two board calls; a count of exactly this many already fits, so ReadBoardList
// then skips its third call.
constexpr uint32_t kBoardProbe = 256;
constexpr uint32_t kRegionIeee = 16;

// PCI configuration space is little-endian; putting the value together from bytes gives the same
// result on every host. Bytes 34 12 give 0x1234.
uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by 24
// would run into the sign bit.
uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t Swap32(uint32_t v)
{
    return __builtin_bswap32(v);
}

// The board list: a set-up call, a probe of the count, then the exact list.
uint32_t ReadBoardList(std::vector<VSK_BRDINFO>& boards)
{
    // Only the count of this first call is used, as a cross-check when the second call answers 0;
    // its list is dropped.
    std::vector<VSK_BRDINFO> first(kBoardProbe);
    const uint32_t probed = VSK_InitDiagEnv(first.data(), kBoardProbe);
    boards.assign(kBoardProbe, VSK_BRDINFO{});
    uint32_t n = VSK_InitDiagEnv(boards.data(), kBoardProbe);
    // No boards is an empty server only when the library had the driver's list and the probe agreed:
    // a list the driver failed to give would leave the converged functions alone in the list, under
    // the numbers of the boards missing.
    if (n == 0 && (probed != 0 || VSK_GetInitDiagStatus() != 0)) {
        gAdapterCount = 0;
        Report("%s", "VSK_InitDiagEnv call error");
        return kBoardListMismatch;
    }
    // With n at 256 the list already has the right size. With n at 0 it keeps 256 blank entries,
    // which do no harm because the later loops also stop at gAdapterCount. Every other count is
    // read again into a list of exactly that size.
    if (n != 0 && n != kBoardProbe) {
        boards.assign(n, VSK_BRDINFO{});
        gAdapterCount = VSK_InitDiagEnv(boards.data(), n);
        // The board set must not change between the calls: 3 boards and then 4 is an error, since
        // entries and board numbers would no longer agree.
        if (gAdapterCount != n) {
            gAdapterCount = 0;
            Report("%s", "VSK_InitDiagEnv call error");
            return kBoardListMismatch;
        }
    } else {
        gAdapterCount = n;
    }
    return kOk;
}

// Mailbox data size for driver type 3, from its version text.
uint32_t MailboxSizeForVersion(const char* version)
{
    // The first two characters are skipped. A text of two characters or fewer becomes empty, which
    // sorts before every limit below and so ends at 108.
    std::string text = std::strlen(version) > 2 ? std::string(version + 2) : std::string();
    if (text >= "2.01A0") {
        return 2048;
    }
    // Texts compare character by character, so "2.00A10" sorts before "2.00A8". One-digit
    // revisions (six characters) therefore have their own limit: "2.00A9" gives 256 and "2.00A8"
    // gives 108, while the longer "2.00A12" is measured against "2.00A10" and gives 256.
    if (text.size() == 6 ? text > "2.00A8" : text >= "2.00A10") {
        return 256;
    }
    return 108;
}

// 0, or 56 when libvoska is not in this process at all.
uint32_t CheckDriver(uint32_t i)
{
    AdapterListEntry& e = gAdapters[i];
    VSKDRVINFO info{};
    info.drvInfoVer = 4;
    uint32_t status = VSK_GetDrvInfo(i, &info);
    // Status 2 goes on with the info like 0 does. Another status is only reported: the board stays
    // in the list with its mailbox size, SLI level and flags as they were, and discovery
    // continues.
    if (status != 0 && status != 2) {
        Report("No driver installed. Error %x", status);
        return kOk;
    }
    if (info.drvType != 2 && info.drvType != 3 && info.drvType != 16 && info.drvType != 21) {
        Report("%s", "No SCSIport Nor StorPort Miniport Nor Linux driver installed");
        return kOk;
    }
    if (info.drvType == 3) {
        // The array starts all zero and is one byte longer than 16, so a version field of up to 16
        // bytes with no terminator of its own still ends in a zero.
        char version[17] = "";
        std::memcpy(version, info.drvVer, sizeof info.drvVer);
        e.mailboxDataSize = MailboxSizeForVersion(version);
    } else {
        // For the other driver types the library decides the size: 2048 when it has the retry
        // call, 108 when it does not. A library that is absent altogether is the one case here
        // that ends discovery.
        switch (LinkedLibvoskaHas("VSK_IssueMboxWithRetryEx")) {
        case LibvoskaState::Missing:
            Report("%s", "No LIBVOSKA Library installed in /usr/lib64 or the local execution directory");
            return kNoLibrary;
        case LibvoskaState::WithSymbol:
            e.mailboxDataSize = 2048;
            break;
        case LibvoskaState::WithoutSymbol:
            e.mailboxDataSize = 108;
            break;
        }
    }
    // Has to be set before ReadPciAndAddress runs for this board, which picks the byte order of
    // the address by it.
    e.sli4 = info.sliMode == 4 ? 1 : 0;
    if ((info.featureList & kFeatureFCoE) != 0) {
        e.functionFlags |= kFunctionCNA | kFunctionFCoE;
    }
    return kOk;
}

// Fills one board's entry from two sources: the location from the board list, the ids and bases
// from configuration space. A failed configuration read ends discovery, whereas a failed address
// read only leaves the address zero.
uint32_t ReadPciAndAddress(uint32_t i, const VSK_BRDINFO& board)
{
    AdapterListEntry& e = gAdapters[i];
    uint8_t cfg[256] = {};
    if (Vsk_ReadPciCfg(i, cfg, 0, sizeof cfg) != 0) {
        return kPciConfigRead;
    }
    e.pciBusNumber = board.a_busid;
    e.pciDeviceNumber = board.a_devid;
    e.pciFunctionNumber = board.a_pciFunc;
    e.pciVendorId = Le16(cfg + 0x00);
    e.pciDeviceId = Le16(cfg + 0x02);
    // Keeps bits 8 to 15 alone, dropping the low flag bits of the base register: 0x0000E001
    // becomes 0xE000.
    e.ioBase = Le32(cfg + 0x20) & 0xFF00;
    e.romBase = Le32(cfg + 0x30);
    e.pciSubsystemVendorId = Le16(cfg + 0x2C);
    e.pciSubsystemId = Le16(cfg + 0x2E);
    // Offset 0x0E is the PCI header type, which is 0 for an ordinary single-function device and
    // has its top bit set for a multi-function one.
    if (cfg[0x0E] != 0) {
        SetState(e, kStateDualChannel, true);
    }
    if (isStrandcoreFCoEBoard(e.pciDeviceId) || isTorvikFCoEBoard(e.pciDeviceId)) {
        e.functionFlags |= kFunctionCNA | kFunctionFCoE;
    }
    if (isHBATypeStrandcoreFCoE(i)) {
        ++gFCoECount;
    }
    uint8_t ieee[8] = {};
    uint32_t length = sizeof ieee;
    // The length goes in as the room and comes back as the bytes delivered. Fewer than eight count
    // as a failure, so half an address is never stored.
    if (DumpConfigRegion(i, kRegionIeee, 0, &length, ieee) != 0 || length < sizeof ieee) {
        e.ieeeAddress[0] = 0;
        e.ieeeAddress[1] = 0;
    } else {
        uint32_t w0;
        uint32_t w1;
        std::memcpy(&w0, ieee, 4);
        std::memcpy(&w1, ieee + 4, 4);
        // Both layouts must end as words with the first address byte on top, as
        // compareIEEEAddresses expects. On a little-endian host, SLI-3 bytes 00 00 00 10 load as
        // 0x10000000 directly; SLI-4 bytes 10 00 00 00 load as 0x00000010 and need the swap.
        if (e.sli4) {
            w0 = Swap32(w0);
            w1 = Swap32(w1);
        }
        e.ieeeAddress[0] = w0;
        e.ieeeAddress[1] = w1;
    }
    return kOk;
}

// The array reference lets the compiler refuse a destination that is not six bytes; the source
// must have six readable bytes, which nothing checks here.
void SetMac(uint8_t (&dest)[6], const uint8_t* src)
{
    std::memcpy(dest, src, 6);
}

// Cuts a text that is too long and still terminates it. The text goes through "%s", so a percent
// sign in it is copied as it is.
void CopyText(char* dest, size_t size, const char* text)
{
    std::snprintf(dest, size, "%s", text);
}

// Reads into the shared vpd record, so each call replaces what the previous adapter left there.
// When the read fails or V2 is empty, the entry keeps its model name and the state mark stays
// unset.
void ModelFromVpd(uint32_t a)
{
    AdapterListEntry& e = gAdapters[a];
    if (CLU_PrintVPD(static_cast<int>(a), &vpd, 0) == 0 && vpd.V2[0] != '\0') {
        CopyText(e.modelName, sizeof e.modelName, vpd.V2);
        SetState(e, kStateModelFromVpd, true);
    }
}

// A serial number as read, not one of the texts that stand for none ("N/A", "Not Available").
template <size_t N>
bool KnownSerial(const char (&serial)[N])
{
    // The length is bounded by the array, so a serial that fills it without a terminator is not
    // read past its end.
    const std::string_view s(serial, ::strnlen(serial, N));
    return !s.empty() && s != "N/A" && s != "Not Available";
}

// The entry keeps the layer's marks of the PCI values read, bit for bit.
static_assert(kCnaVendorIdRead == KAL_PCI_VENDOR_ID && kCnaDeviceIdRead == KAL_PCI_DEVICE_ID &&
              kCnaSubsystemIdRead == KAL_PCI_SUBSYS_DEVICE_ID && kCnaSubsystemVendorIdRead == KAL_PCI_SUBSYS_VENDOR_ID &&
              kCnaDomainRead == KAL_PCI_DOMAIN && kCnaBusRead == KAL_PCI_BUS && kCnaDeviceRead == KAL_PCI_DEVICE &&
              kCnaFunctionRead == KAL_PCI_FUNCTION);

void FillCommon(AdapterListEntry& e, const StrandcoreEntry& c, uint32_t controller, const KalPciIds& pci)
{
    e.controllerIndex = controller;
    // A serial number that could not be read ("Not Available") is no serial number: shown as "N/A",
    // the text every reader of the listing takes for a value not read.
    CopyText(e.cnaSerialNumber, sizeof e.cnaSerialNumber,
             KnownSerial(c.properties.SerialNumber) ? c.properties.SerialNumber : "N/A");
    e.cnaDeviceId = pci.DeviceID;
    e.cnaVendorId = pci.VendorID;
    e.cnaSubsystemId = pci.SubsysDeviceID;
    e.cnaSubsystemVendorId = pci.SubsysVendorID;
    e.cnaBusNumber = pci.BusNumber;
    e.cnaDeviceNumber = pci.DeviceNumber;
    e.cnaFunctionNumber = pci.FunctionNumber;
    // Only the id and location marks are kept. CnaIdsUnread is asked about the entry after this,
    // so callers run FillCommon before deciding on the VPD model.
    e.cnaValuesRead = pci.valuesRead & (kCnaIdsRead | kCnaLocationRead);
}

// All ports are tried by name before one is tried by number, so a name match on a later port wins
// over a number match on an earlier one. An empty name or a negative number switches off its pass;
// returns null when neither finds a port.
const FcoePortEntry* PortByName(const StrandcoreEntry& c, const AdapterListEntry& board)
{
    for (const FcoePortEntry& p : c.fcoePorts) {
        if (board.vpdPortText[0] != '\0' && strcasecmp(p.portName, board.vpdPortText) == 0) {
            return &p;
        }
    }
    for (const FcoePortEntry& p : c.fcoePorts) {
        // The sign is tested before the cast, since -1 would turn into 4294967295 and be compared
        // as a real port number.
        if (board.vpdPortNumber >= 0 && p.portNumber == static_cast<uint32_t>(board.vpdPortNumber)) {
            return &p;
        }
    }
    return nullptr;
}

}  // namespace

// Skips the program name and null words. The match is exact and minds case, so "/NOKOVA" does not
// count as "/nokova".
bool HasSwitchWord(int argc, char** argv, std::string_view word)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && word == argv[i]) {
            return true;
        }
    }
    return false;
}

uint32_t adapterDiscovery(int argc, char** argv)
{
    // This limit also bounds the copy into gArgv below, which writes one row per word.
    if (argc > kCmdWords) {
        Report("%s", "Invalid number of arguments");
        return kSyntax;
    }
    try {
        SaveCmdLine.clear();
        for (int i = 1; i < argc; ++i) {
            if (i > 1) {
                SaveCmdLine += ' ';
            }
            SaveCmdLine += argv[i];
        }
    } catch (const std::bad_alloc&) {
        Report("%s", "Unable to allocate memory");
        return kNoMemory;
    }
    // Switches count only as whole words: an image path such as /tmp/nokova/x is no switch.
    if (HasSwitchWord(argc, argv, "/nokova")) {
        gKOVASupport = 0;
    }
    // A management library that started but could not list its controllers ends the run, as a
    // failed board list does.
    if (gKOVASupport == 1 && LocateOrSolo() == static_cast<int>(kBoardListMismatch)) {
        return kBoardListMismatch;
    }
    for (int i = 1; i < argc; ++i) {
        // Words longer than a row are cut here; SaveCmdLine holds them in full.
        std::snprintf(gArgv[i], kCmdWordSize, "%s", argv[i]);
    }
    gUseVPD_ModelName = HasSwitchWord(argc, argv, "/c") ? 0 : 1;

    std::vector<VSK_BRDINFO> boards;
    try {
        if (uint32_t code = ReadBoardList(boards); code != kOk) {
            return code;
        }
        // Boards take the first numbers and converged functions the rest: 2 boards, 1 iSCSI and 2
        // NIC functions make 5 entries, with 0 and 1 for the boards and 2 to 4 left blank for
        // updateStrandcoreAdapters.
        gTotalHBAs = gAdapterCount + giSCSICount + gNICCount;
        if (gTotalHBAs == 0) {
            Report("%s", "No Vantry CNA adapters installed");
            return kNoAdapters;
        }
        gAdapters.assign(gTotalHBAs, AdapterListEntry{});
        for (uint32_t i = 0; i < gAdapterCount; ++i) {
            if (uint32_t code = CheckDriver(i); code != kOk) {
                return code;
            }
        }
        // These are sized by boards alone, except gAdapterUnderTest, which covers the whole list.
        // The number of a converged function is therefore out of range for boot, gBootCount and
        // gDirectDownloadDone.
        boot.assign(gAdapterCount, {});
        gBootCount.assign(gAdapterCount, {});
        gAdapterUnderTest.assign(gTotalHBAs, 0);
        gDirectDownloadDone.assign(gAdapterCount, 0);
    } catch (const std::bad_alloc&) {
        Report("%s", "Unable to locate memory");
        return kNoMemory;
    }
    for (uint32_t i = 0; i < gAdapterCount && i < boards.size(); ++i) {
        if (uint32_t code = ReadPciAndAddress(i, boards[i]); code != kOk) {
            return code;
        }
    }
    return kOk;
}

// Fills the blank entries behind the boards, so adapterDiscovery must have sized the list first.
// Within a controller the iSCSI functions come before the NIC ones, and the next controller
// follows on: with 2 boards and one function of each kind on controller 0, these get 2 and 3, and
// controller 1 starts at 4.
uint32_t updateStrandcoreAdapters()
{
    if (!gKOVA) {
        return kNoKova;
    }
    uint32_t a = gAdapterCount;
    for (uint32_t c = 0; c < gBeCount && c < gCB_Strandcore.size(); ++c) {
        const StrandcoreEntry& controller = gCB_Strandcore[c];
        for (const IscsiFunctionEntry& f : controller.iscsiFunctions) {
            // The list never grows here. Once it is full, the remaining functions are left out and
            // the call still succeeds.
            if (a >= gAdapters.size()) {
                return kOk;
            }
            AdapterListEntry& e = gAdapters[a];
            e.functionFlags |= kFunctionCNA | kFunctioniSCSI;
            e.functionIndex = f.functionIndex;
            e.portNumber = static_cast<uint32_t>(f.record.PortNumber);
            FillCommon(e, controller, c, f.record.pci);
            SetMac(e.macAddress, f.macAddress);
            SetMac(e.permanentMacAddress, f.permanentMacAddress);
            // The iSCSI side uses its permanent address as the factory one too; the NIC record
            // below brings a separate factory address.
            SetMac(e.factoryMacAddress, f.permanentMacAddress);
            e.linkUp = f.linkUp;
            // Ids that could not be read tell no family, so not whether the VPD holds the model.
            if (gUseVPD_ModelName == 1 && !CnaIdsUnread(e) && !isOrsoloiSCSIBoard(static_cast<int>(e.cnaDeviceId))) {
                ModelFromVpd(a);
            }
            ++a;
        }
        for (const NicFunctionEntry& f : controller.nicFunctions) {
            if (a >= gAdapters.size()) {
                return kOk;
            }
            AdapterListEntry& e = gAdapters[a];
            e.functionFlags |= kFunctionCNA | kFunctionNIC;
            e.functionIndex = f.functionIndex;
            e.portNumber = static_cast<uint32_t>(f.record.PortNumber);
            FillCommon(e, controller, c, f.record.pci);
            SetMac(e.macAddress, f.record.MACAddress);
            SetMac(e.permanentMacAddress, f.record.PermanentMACAddress);
            SetMac(e.factoryMacAddress, f.record.FactoryDefaultMACAddress);
            SetMac(e.volatileMacAddress, f.record.netBoot.VolatileMACAddress);
            if (gUseVPD_ModelName == 1 && !CnaIdsUnread(e) && !isOrsoloNICBoard(static_cast<int>(e.cnaDeviceId))) {
                ModelFromVpd(a);
            }
            ++a;
        }
    }
    return kOk;
}

// Pairs boards with controllers in two passes: first by port name (WWPN), then, only if a port
// without one was met, by bus number and serial number. It needs the boards' addresses from
// adapterDiscovery, and a board that neither pass pairs keeps kNoController.
uint32_t getAdditionalFCoEProps()
{
    if (!gKOVA) {
        return kNoKova;
    }
    bool secondPass = false;
    std::vector<bool> paired(gAdapterCount, false);
    for (uint32_t i = 0; i < gAdapterCount && i < gAdapters.size(); ++i) {
        if (!isHBATypeStrandcoreFCoE(i)) {
            continue;
        }
        AdapterListEntry& board = gAdapters[i];
        // Until a port names this board it has no controller: index 0 would be another adapter's.
        board.controllerIndex = kNoController;
        for (StrandcoreEntry& c : gCB_Strandcore) {
            const FcoePortEntry* match = nullptr;
            for (const FcoePortEntry& p : c.fcoePorts) {
                // A port with no WWPN cannot be compared, but it may be the one sought, so it
                // calls for the second pass while the search goes on.
                if (p.fcoeWwpn[0] == '\0') {
                    secondPass = true;
                    continue;
                }
                if (compareIEEEAddresses(i, p.fcoeWwpn) == 0) {
                    match = &p;
                    break;
                }
            }
            if (match != nullptr) {
                c.flags |= kControllerConverged | kControllerFCoE;
                board.controllerIndex = match->controllerIndex;
                board.linkUp = match->linkUp;
                board.portNumber = match->portNumber;
                paired[i] = true;
                break;
            }
        }
    }
    if (!secondPass) {
        return kOk;
    }
    for (StrandcoreEntry& c : gCB_Strandcore) {
        if (c.nicFunctions.empty()) {
            continue;
        }
        // The first NIC function stands for its controller, giving the bus number to compare and
        // the controller index to store; a controller without NIC functions cannot take part.
        const NicFunctionEntry& firstNic = c.nicFunctions.front();
        for (uint32_t i = 0; i < gAdapterCount && i < gAdapters.size(); ++i) {
            AdapterListEntry& board = gAdapters[i];
            if (!isHBATypeStrandcoreFCoE(i) || paired[i]) {
                continue;
            }
            // "N/A" on either side is a serial number that could not be read (or is none): it would
            // pair a board with a controller whose read failed the same way; a bus number that could
            // not be read is no bus number either.
            if ((firstNic.record.pci.valuesRead & KAL_PCI_BUS) == 0 ||
                board.pciBusNumber != firstNic.record.pci.BusNumber || !KnownSerial(c.oemSerialNumber) ||
                !KnownSerial(board.vpdSerialNumber) || strcasecmp(board.vpdSerialNumber, c.oemSerialNumber) != 0) {
                continue;
            }
            // The loop goes on after a pairing, so several boards can join the same controller.
            c.flags |= kControllerConverged | kControllerFCoE;
            board.controllerIndex = firstNic.controllerIndex;
            paired[i] = true;
            // The board stays paired even when no port fits; its link state and port number are
            // then left as they were.
            if (const FcoePortEntry* port = PortByName(c, board); port != nullptr) {
                board.linkUp = port->linkUp;
                board.portNumber = port->portNumber;
            }
        }
    }
    return kOk;
}

// Answers 0 for equal, as strcmp does, and 1 for everything else, including a null text, an
// unknown adapter and a malformed address. Characters after the eighth number are ignored.
int compareIEEEAddresses(uint32_t index, const char* text)
{
    if (text == nullptr || !AdapterExists4V2(index)) {
        return 1;
    }
    // Eight hexadecimal numbers separated by ':', each as far as its digits go, in the first 31
    // characters.
    std::string_view t(text, ::strnlen(text, 31));
    uint32_t values[8];
    size_t pos = 0;
    for (int b = 0; b < 8; ++b) {
        if (b > 0) {
            if (pos >= t.size() || t[pos] != ':') {
                return 1;
            }
            ++pos;
        }
        size_t start = pos;
        uint32_t v = 0;
        while (pos < t.size() && std::isxdigit(static_cast<unsigned char>(t[pos]))) {
            int digit = std::isdigit(static_cast<unsigned char>(t[pos])) ? t[pos] - '0'
                                                                          : (std::tolower(t[pos]) - 'a' + 10);
            // Stops at the largest value instead of dropping high digits: "100000010" would
            // otherwise wrap to 0x10 and match a byte it does not name.
            v = v > 0x0FFFFFFF ? UINT32_MAX : (v << 4) | static_cast<uint32_t>(digit);
            ++pos;
        }
        if (pos == start) {
            return 1;
        }
        values[b] = v;
    }
    const AdapterListEntry& e = gAdapters[index];
    for (int b = 0; b < 8; ++b) {
        uint32_t word = e.ieeeAddress[b / 4];
        // Takes the bytes from the top of each word down. With words 0x10000000 and 0xC9000002, b
        // = 0 shifts by 24 and gives 0x10, b = 4 gives 0xC9 and b = 7 gives 0x02, so
        // "10:00:00:00:c9:00:00:02" matches.
        uint32_t byte = (word >> (24 - 8 * (b % 4))) & 0xFF;
        if (values[b] != byte) {
            return 1;
        }
    }
    return 0;
}

// Empties the lists but leaves the counts, so gAdapterCount can exceed the list's size until
// ResetGlobals clears it.
void FreeGlobalAdapterList()
{
    gAdapters.clear();
    boot.clear();
    gBootCount.clear();
    gCB_Strandcore.clear();
    TolvaneExitKova();
}

void ResetGlobals()
{
    FreeGlobalAdapterList();
    // VPD model names stay off until the next adapterDiscovery sets this from the command line.
    gUseVPD_ModelName = 0;
    gTotalHBAs = 0;
    giSCSICount = 0;
    gNICCount = 0;
    gAdapterCount = 0;
    gFCoECount = 0;
    gBeCount = 0;
    gQBInit = 0;
    gKOVA = 0;
    gOtherChannel = 0;
    WIN_Error = 0;
    KOVA_ServiceVersion[0] = '\0';
    vpd = VpdRecord{};
}
