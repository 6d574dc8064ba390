// LISTATTR and LISTFW: the installed firmware, boot code and identity of every entry of the adapter
// list. grellan reads the LISTATTR record by its keys, so its lines and substitute texts are fixed.
#include "Attributes.h"
#include "CommandHandlers.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "AdapterModelAndDesc.h"
#include "AdapterModelLookup.h"
#include "Board.h"
#include "CommonCode.h"
#include "DiaglibCommon.h"
#include "FormatText.h"
#include "Revision.h"
#include "SLI_Config.h"
#include "TolvaneErrorCodes.h"
#include "TolvaneStrandcore.h"
#include "VoskaEntry.h"
#include "Wakeup.h"
#include "diaglib.h"
#include "wintolvane.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kWakeupUnreadable = 19;
constexpr uint32_t kReadRevFailed = 29;
constexpr uint32_t kNoControllerList = 141;
constexpr size_t kPciRevisionOffset = 8;
constexpr size_t kPciConfigBytes = 256;
// The limit is exclusive: revision 0x0F (15) leaves `qbr` at 0 and 0x10 (16) is the first that can
// set it.
constexpr int kRevisedControllerAbove = 15;

// Copies up to the first terminator or `size` characters, whichever comes first, so a fixed-width
// field filled to its last byte is not read past its end.
std::string Bounded(const char* text, size_t size)
{
    return std::string(text, strnlen(text, size));
}

// Takes the size from the array type, so it accepts arrays only; a plain pointer needs the
// two-argument form with an explicit size.
template <size_t N>
std::string Bounded(const char (&text)[N])
{
    return Bounded(text, N);
}

// A converged version property: used when it is a dotted four-part version, else "0.0.0.0".
template <size_t N>
std::string FourPart(const char (&text)[N])
{
    const std::string value = Bounded(text);
    return !value.empty() && isValid4Tupple(value.c_str(), 32) ? value : std::string(kNoFourPartVersion);
}

// With `gUseVPD_ModelName` at 1 the name kept in the entry wins when its state flag says it came
// from VPD, else the looked-up model is used. With any other setting the result is the base model,
// whatever the entry holds.
std::string ModelOf(uint32_t index, const AdapterListEntry& e)
{
    AdapterModelAndDescRec rec{};
    getAdapterModelV2(static_cast<uint8_t>(index), &rec);
    if (gUseVPD_ModelName == 1) {
        return HasState(e, kStateModelFromVpd) ? Bounded(e.modelName) : Bounded(rec.model);
    }
    return Bounded(rec.baseModel);
}

// Returns the revision byte of the PCI configuration header, or 0 when the read fails. A 0 is
// below the `qbr` limit, so a failed read can never mark a board as revised.
uint32_t BoardRevisionId(uint32_t index)
{
    std::array<uint8_t, kPciConfigBytes> config{};
    if (Vsk_ReadPciCfg(index, config.data(), 0, static_cast<uint32_t>(config.size())) != 0) {
        return 0;
    }
    return config[kPciRevisionOffset];
}

// Serial number of a converged FCoE board: its controller's first NIC entry at or after it.
std::string ControllerSerial(uint32_t index)
{
    // Indexes the list without a check, so the caller must pass a valid index; GatherHbaAttributes
    // has tested it by then.
    const uint32_t controller = gAdapters[index].controllerIndex;
    // The search starts at the board itself, so a NIC entry listed before it is not found even
    // when it shares the controller. Both bounds are needed because the count and the list are
    // separate globals.
    for (uint32_t j = index; j < gTotalHBAs && j < gAdapters.size(); ++j) {
        if (isHBATypeStrandcoreNIC(j) && gAdapters[j].controllerIndex == controller) {
            return Bounded(gAdapters[j].cnaSerialNumber);
        }
    }
    return kNotAvailable;
}

// Firmware version from READ_REV; false when the read failed (the substitute is set).
bool ReadRevFirmware(uint32_t index, HbaAttributes& a)
{
    if (!OperationalFirmwareName(index, a.firmwareVersion)) {
        // The read leaves the name empty on failure, so a substitute is needed here; its form
        // follows the kind of board, four-part for SLI-4.
        a.firmwareVersion = isSLI4(index) ? kNoFourPartVersion : kNoFcFirmwareVersion;
        return false;
    }
    return true;
}

// Boot version for Torvik boards, where one text serves as both boot and BIOS version. The
// substitutes go in first and stay if either request fails, with `bootEnabled` untouched. Unlike
// WakeupBootVersion, a failure here is not reported to the caller, so the command's result code
// does not show it.
void TorvikBootVersions(uint32_t index, HbaAttributes& a)
{
    a.bootVersion = kNoFcFirmwareVersion;
    a.biosVersion = kNoFcFirmwareVersion;
    uint8_t bootConfig = 0;
    if (SC_PerformCommonGetBootConfig(index, &bootConfig) != 0) {
        return;
    }
    CntlAddlAttributes attributes{};
    if (SC_PerformCommonGetCntlAddlAttributes(index, &attributes) != 0) {
        return;
    }
    std::string version = Bounded(attributes.fc_universal_bios_version);
    // The lambda takes `unsigned char` because toupper is undefined for negative values, which a
    // plain char above 0x7F can become.
    std::transform(version.begin(), version.end(), version.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    a.bootVersion = version;
    a.biosVersion = version;
    a.bootEnabled = bootConfig != 0 ? 1 : 0;
}

// Boot version of other boards from the wakeup parameters; false when they cannot be read.
bool WakeupBootVersion(uint32_t index, HbaAttributes& a)
{
    // Two program ids matter here: `exp_rom` gives the version to show, and `boot_bios` only tells
    // whether booting is enabled.
    WAKEUP_PARMS parms{};
    if (ReadWakeupParms(index, &parms) != 0) {
        a.bootVersion = kNotAvailable;
        return false;
    }
    uint32_t expRom = 0;
    uint32_t bootBios = 0;
    // Copying each id into a 32-bit word lets all its fields be tested for zero at once, without
    // casting between unrelated types.
    std::memcpy(&expRom, &parms.exp_rom, sizeof expRom);
    std::memcpy(&bootBios, &parms.boot_bios, sizeof bootBios);
    // A zero id is a successful read of a board with no boot image, so the result is true and no
    // error code follows.
    if (expRom == 0) {
        a.bootVersion = kNoBootImage;
        return true;
    }
    std::array<char, 32> text{};
    show_encoded_rev1(index, EncodedRevOf(parms.exp_rom), text);
    a.bootVersion = text.data();
    a.bootEnabled = bootBios != 0 ? 1 : 0;
    return true;
}

// Fills identity and location of an adapter board. It must run before the version step, which may
// replace the serial number, and before `qbr` is worked out from `revisionId`.
void GatherBoard(uint32_t index, const AdapterListEntry& e, HbaAttributes& a)
{
    // Each word is split from its high byte down, independent of host byte order: 0x10000090 gives
    // 10, 00, 00, 90.
    a.address[0] = static_cast<uint8_t>(e.ieeeAddress[0] >> 24);
    a.address[1] = static_cast<uint8_t>(e.ieeeAddress[0] >> 16);
    a.address[2] = static_cast<uint8_t>(e.ieeeAddress[0] >> 8);
    a.address[3] = static_cast<uint8_t>(e.ieeeAddress[0]);
    a.address[4] = static_cast<uint8_t>(e.ieeeAddress[1] >> 24);
    a.address[5] = static_cast<uint8_t>(e.ieeeAddress[1] >> 16);
    a.address[6] = static_cast<uint8_t>(e.ieeeAddress[1] >> 8);
    a.address[7] = static_cast<uint8_t>(e.ieeeAddress[1]);
    a.deviceId = e.pciDeviceId;
    a.vendorId = e.pciVendorId;
    a.subsystemId = e.pciSubsystemId;
    a.subsystemVendorId = e.pciSubsystemVendorId;
    a.busNumber = e.pciBusNumber;
    a.deviceNumber = e.pciDeviceNumber;
    a.functionNumber = e.pciFunctionNumber;
    // This serial lasts only when the versions come from the controller as well;
    // GatherBoardVersions sets the serial number again from VPD for a board that has no
    // controller.
    if (gKOVA == 1 && isHBATypeStrandcoreFCoE(index)) {
        a.serialNumber = ControllerSerial(index);
    } else if (e.vpdSerialNumber[0] != '\0') {
        a.serialNumber = Bounded(e.vpdSerialNumber);
    }
    a.revisionId = BoardRevisionId(index);
}

// Counterpart of GatherBoard for entries past the boards. Setting `macAddress` makes
// FormatListAttr print six address bytes instead of eight, so only the first six are filled.
void GatherFunction(const AdapterListEntry& e, HbaAttributes& a)
{
    a.macAddress = true;
    std::memcpy(a.address, e.factoryMacAddress, sizeof e.factoryMacAddress);
    a.deviceId = e.cnaDeviceId;
    a.vendorId = e.cnaVendorId;
    a.subsystemId = e.cnaSubsystemId;
    a.subsystemVendorId = e.cnaSubsystemVendorId;
    a.busNumber = e.cnaBusNumber;
    a.deviceNumber = e.cnaDeviceNumber;
    a.functionNumber = e.cnaFunctionNumber;
    // One bit per id or location number; a value whose bit is clear is listed as not available
    // instead of as a misleading 0.
    a.valuesRead = e.cnaValuesRead;
    a.serialNumber = e.cnaSerialNumber[0] != '\0' ? Bounded(e.cnaSerialNumber) : std::string(kNotAvailable);
}

// A converged version property as it stands, "0.0.0.0" when empty.
template <size_t N>
std::string AnyText(const char (&text)[N])
{
    const std::string value = Bounded(text);
    return value.empty() ? std::string(kNoFourPartVersion) : value;
}

// Versions of a converged entry from its controller's properties.
void GatherConvergedVersions(uint32_t index, const StrandcoreEntry* controller, bool board, bool fourPartOnly,
                             HbaAttributes& a)
{
    // The parameter is a reference so that each property keeps its array type; passed by value it
    // would decay to a pointer and neither helper could deduce its size.
    const auto version = [&](const auto& text) { return fourPartOnly ? FourPart(text) : AnyText(text); };
    a.firmwareVersion = version(controller->properties.FirmwareVersionOnFlash);
    a.bootVersion = version(controller->properties.BootCodeVersion);
    a.biosVersion = version(controller->properties.BIOSVersion);
    // A board already has its revision from GatherBoard, so only the other entries are handled
    // here.
    if (!board) {
        // NIC and iSCSI entries show the revision of the controller's first function of their kind,
        // from the dump discovery kept; a dump that failed left zeros, which are no revision.
        const uint8_t* config = nullptr;
        if (isHBATypeStrandcoreNIC(index) && !controller->nicFunctions.empty()) {
            const KalNicFunctionRecord& r = controller->nicFunctions.front().record;
            config = r.pciConfigRead == 1 ? r.pciConfig : nullptr;
        } else if (isHBATypeStrandcoreiSCSI(index) && !controller->iscsiFunctions.empty()) {
            const KalIscsiFunctionRecord& r = controller->iscsiFunctions.front().record;
            config = r.pciConfigRead == 1 ? r.pciConfig : nullptr;
        }
        // Both fields go together: `revisionRead` makes the formatters print the substitute text,
        // and the 0 keeps `qbr` at 0.
        a.revisionId = config != nullptr ? config[kPciRevisionOffset] : 0;
        a.revisionRead = config != nullptr;
    }
}

// Versions of Fibre Channel boards (and of converged FCoE boards without the management library).
void GatherBoardVersions(uint32_t index, const AdapterListEntry& e, HbaAttributes& a, uint32_t& code)
{
    // A failed read does not end the record: the substitute is shown and the remaining fields are
    // still gathered. If the wakeup parameters fail too, their code 19 replaces this 29.
    if (!ReadRevFirmware(index, a)) {
        code = kReadRevFailed;
    }
    // No boot version is read for these boards, so both lines carry the four-part substitute and
    // no error is raised.
    if (isHBATypeStrandcoreFCoE(index)) {
        a.bootVersion = kNoFourPartVersion;
        a.biosVersion = kNoFourPartVersion;
    } else if (isTorvikFC(index)) {
        TorvikBootVersions(index, a);
    } else if (!WakeupBootVersion(index, a)) {
        code = kWakeupUnreadable;
    }
    a.multiChannel = HasState(e, kStateDualChannel) ? 1 : 0;
    a.configuration = isVantryBlade(index) ? 1 : 0;
    // Overrides whatever GatherBoard chose, including a serial taken from a neighbouring NIC
    // entry.
    a.serialNumber = e.vpdSerialNumber[0] != '\0' ? Bounded(e.vpdSerialNumber) : std::string(kNotAvailable);
}

}  // namespace

// Reads the revision data afresh on each call. `name` is cleared first, so it is empty whenever
// the result is false; the caller supplies its own substitute.
bool OperationalFirmwareName(uint32_t index, std::string& name)
{
    name.clear();
    MailboxBuf mailbox;
    if (isSLI4(index)) {
        if (ReadRev4(index, mailbox.span()) != 0) {
            return false;
        }
        name = ReadRevReplyOf(mailbox.bytes, false).opFwName;
        return true;
    }
    if (ReadRev(index, mailbox.span()) != 0) {
        return false;
    }
    // Older boards store the name with each word's bytes reversed; converged FCoE and Torvik boards
    // store it as it reads.
    const bool asStored = isHBATypeStrandcoreFCoE(index) || isTorvikFC(index);
    // With swapping on, stored bytes "DCBA" come out as "ABCD"; asking for it on a board that
    // stores the name as it reads would scramble each group of four.
    name = ReadRevReplyOf(mailbox.bytes, !asStored).opFwName;
    return true;
}

namespace {

// The ids and location of a record in the order the listings show them, with the LISTFW piece name
// of each id.
struct IdValue {
    const char* label;
    // Null for the location numbers, so a user of this field must test `id` first, as FormatListFw
    // does.
    const char* piece;
    uint32_t value;
    // The bit of `valuesRead` that says this value was obtained.
    uint32_t bit;
    bool id;  // a four-digit id; else a location number
};

// Both listings walk this table, so reordering a row moves it in LISTATTR and LISTFW alike. The
// array size is fixed at seven and must follow any added row.
std::array<IdValue, 7> IdValues(const HbaAttributes& a)
{
    return {{{"Device ID", "pciID", a.deviceId, kCnaDeviceIdRead, true},
             {"Vendor ID", "venID", a.vendorId, kCnaVendorIdRead, true},
             {"Sub Device ID", "ssDID", a.subsystemId, kCnaSubsystemIdRead, true},
             {"Sub Vendor ID", "ssVID", a.subsystemVendorId, kCnaSubsystemVendorIdRead, true},
             {"PCI Bus Number", nullptr, a.busNumber, kCnaBusRead, false},
             {"PCI Dev Number", nullptr, a.deviceNumber, kCnaDeviceRead, false},
             {"PCI Fun Number", nullptr, a.functionNumber, kCnaFunctionRead, false}}};
}

}  // namespace

// The label is padded to `width`, which lets a caller with another column width share these lines.
void AppendIdLines(std::string& out, const HbaAttributes& a, int width)
{
    for (const IdValue& v : IdValues(a)) {
        if ((a.valuesRead & v.bit) == 0) {
            AppendText(out, "%-*s : %s\n", width, v.label, kNotAvailable);
        } else {
            // Ids are padded to four digits and location numbers are not, both in hexadecimal: id
            // 0x724 prints as 0724, bus 31 as 1F.
            AppendText(out, v.id ? "%-*s : %04X\n" : "%-*s : %X\n", width, v.label, v.value);
        }
    }
}

// QBR is derived from the revision, so without a revision both are shown as not available. RevID
// is hexadecimal: revision 16 prints as 10.
void AppendRevisionLines(std::string& out, const HbaAttributes& a, int width) {
    if (a.revisionRead) {
        AppendText(out, "%-*s : %u\n", width, "QBR", a.qbr);
        AppendText(out, "%-*s : %X\n", width, "RevID", a.revisionId);
    } else {
        AppendText(out, "%-*s : %s\n", width, "QBR", kNotAvailable);
        AppendText(out, "%-*s : %s\n", width, "RevID", kNotAvailable);
    }
}

// Builds the whole record as text without touching an adapter, so the output depends on `a` alone.
std::string FormatListAttr(const HbaAttributes& a)
{
    std::string out;
    AppendText(out, "%-20s : %u\n", "HBA", a.adapterNumber);
    AppendText(out, "%-20s : %s\n", "Serial Number", a.serialNumber.c_str());
    AppendText(out, "%-20s : %s\n", "Model", a.model.c_str());
    AppendText(out, "%-20s : %s\n", "FW Version", a.firmwareVersion.c_str());
    AppendText(out, "%-20s : %s\n", "Boot Version", a.bootVersion.c_str());
    AppendText(out, "%-20s : %u\n", "Boot Enabled", a.bootEnabled);
    if (a.biosInRecord) {
        AppendText(out, "%-20s : %s\n", "BIOS Version", a.biosVersion.c_str());
    }
    const uint8_t* m = a.address;
    if (a.macAddress) {
        AppendText(out, "%-20s : %02X:%02X:%02X:%02X:%02X:%02X\n", "Permanent Mac", m[0], m[1], m[2], m[3], m[4], m[5]);
    } else {
        AppendText(out, "%-20s : %02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X\n", "Port WWN", m[0], m[1], m[2], m[3], m[4],
               m[5], m[6], m[7]);
    }
    AppendText(out, "%-20s : %s\n", "Function Type", a.functionType.c_str());
    AppendIdLines(out, a, 20);
    AppendText(out, "%-20s : %u\n", "VPD Model", a.vpdModel);
    AppendText(out, "%-20s : %u\n", "Multi Channel", a.multiChannel);
    AppendText(out, "%-20s : %u\n", "Configuration", a.configuration);
    AppendRevisionLines(out, a, 20);
    // The empty line separates this record from the next.
    out += '\n';
    return out;
}

// One line per entry, with pieces parted by "; ". It leaves out the address, function type and PCI
// location that the long record carries.
std::string FormatListFw(const HbaAttributes& a)
{
    std::string out;
    AppendText(out, "HBA %u", a.adapterNumber);
    AppendText(out, ": %s", a.model.c_str());
    AppendText(out, "; FW=%s", a.firmwareVersion.c_str());
    AppendText(out, "; BC=%s", a.bootVersion.c_str());
    AppendText(out, "; BS=%u", a.bootEnabled);
    // Wider than the test in FormatListAttr: NIC and iSCSI entries show a BIOS version here even
    // when the long record omits it.
    if (a.biosInLine) {
        AppendText(out, "; BIOS=%s", a.biosVersion.c_str());
    }
    for (const IdValue& v : IdValues(a)) {
        // Location numbers have no piece name, so this skip also keeps a null pointer out of the
        // format call.
        if (!v.id) {
            continue;
        }
        if ((a.valuesRead & v.bit) != 0) {
            AppendText(out, "; %s=%04X", v.piece, v.value);
        } else {
            AppendText(out, "; %s=%s", v.piece, kNotAvailable);
        }
    }
    AppendText(out, "; DCflag=%u", a.multiChannel);
    AppendText(out, "; Config=%u", a.configuration);
    AppendText(out, "; SN=%s", a.serialNumber.c_str());
    if (a.revisionRead) {
        AppendText(out, "; QBR=%u", a.qbr);
        AppendText(out, "; RevID=%X", a.revisionId);
    } else {
        AppendText(out, "; QBR=%s", kNotAvailable);
        AppendText(out, "; RevID=%s", kNotAvailable);
    }
    AppendText(out, "; vpdModel=%u", a.vpdModel);
    out += '\n';
    return out;
}

// Fills one record in order: identity, then versions, then the flags derived from both. False
// means there is nothing to show for this entry. `code` is written only on a failure, so the
// caller must initialise it, and a true result can still come with a code when substitutes were
// used.
bool GatherHbaAttributes(uint32_t index, HbaAttributes& a, uint32_t& code, bool fourPartOnly)
{
    // Clears what an earlier use of the record left, since several paths below set only some of
    // the fields.
    a = HbaAttributes{};
    if (index >= gAdapters.size()) {
        return false;
    }
    const AdapterListEntry& e = gAdapters[index];
    // Boards come first in the list; entries from `gAdapterCount` on are functions that take their
    // identity from the `cna` fields.
    const bool board = index < gAdapterCount;
    a.adapterNumber = index + 1;
    if (isHBATypeStrandcoreFCoE(index)) {
        a.functionType = "FCoE";
    } else if (isHBATypeStrandcoreiSCSI(index)) {
        a.functionType = "iSCSI";
    } else if (isHBATypeStrandcoreNIC(index)) {
        a.functionType = "NIC";
    } else {
        a.functionType = "FC";
    }
    a.model = ModelOf(index, e);
    if (board) {
        GatherBoard(index, e, a);
    } else {
        GatherFunction(e, a);
    }
    if (gKOVA == 1 && isHBATypeStrandcore(index)) {
        // Without a controller list no converged entry can show its versions, so the entry is
        // dropped, although its identity is already filled in.
        if (gCB_Strandcore.empty() || gBeCount == 0) {
            code = kNoControllerList;
            return false;
        }
        // A converged FCoE board that discovery could not pair with a controller has no controller
        // versions of its own: it answers for itself, as without the management library.
        const StrandcoreEntry* controller = StrandcoreAt(e.controllerIndex);
        if (controller != nullptr) {
            GatherConvergedVersions(index, controller, board, fourPartOnly, a);
        } else if (board) {
            GatherBoardVersions(index, e, a, code);
        } else {
            // A function that is not a board has no mailbox path to fall back on here, so a
            // missing controller drops it.
            code = kNoControllerList;
            return false;
        }
    } else if (board) {
        GatherBoardVersions(index, e, a, code);
    }
    const int device = static_cast<int>(a.deviceId);
    // Must come after the gathering steps, since either branch may have set the device id and the
    // revision. Both conditions count: a high revision on another device id leaves 0.
    a.qbr = (isQuilletBoard(device) || isPellanBoard(device)) && a.revisionId > kRevisedControllerAbove ? 1 : 0;
    a.vpdModel = HasState(e, kStateModelFromVpd) ? 1 : 0;
    a.biosInRecord = isSLI4(index) != 0;
    // A superset of `biosInRecord`, so whatever the long record shows about BIOS the short line
    // shows too.
    a.biosInLine = a.biosInRecord || isHBATypeStrandcoreiSCSI(index) || isHBATypeStrandcoreNIC(index);
    return true;
}

// Entries that cannot be gathered are skipped and the listing goes on. `code` is shared by the
// whole loop: a later failure replaces an earlier one, but a later success does not clear it, so
// the result is that of the last failure.
uint32_t displayHBAAttributes(int longForm)
{
    WIN_Error = tolvane_code::kOk;
    if (gAdapterCount == 0 && gTotalHBAs == 0) {
        PrintThree("No Vantry adapter detected in the system\n");
        WIN_Error = tolvane_code::kNoAdapters;
        return WIN_Error;
    }
    uint32_t code = tolvane_code::kOk;
    for (uint32_t i = 0; i < gTotalHBAs && i < gAdapters.size(); ++i) {
        HbaAttributes a;
        if (!GatherHbaAttributes(i, a, code)) {
            continue;
        }
        const std::string text = longForm != 0 ? FormatListAttr(a) : FormatListFw(a);
        // The text goes through "%s" because it holds strings read from adapters, where a percent
        // sign would otherwise be taken as a format.
        PrintThree("%s", text.c_str());
    }
    WIN_Error = code;
    return WIN_Error;
}

// The context is ignored, since the listing covers the whole adapter list and not one selected
// board.
uint32_t CmdListAttr(CommandContext&)
{
    return displayHBAAttributes(1);
}

uint32_t CmdListFw(CommandContext&)
{
    return displayHBAAttributes(0);
}
