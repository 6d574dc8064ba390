// LISTHBA, HBAATTR, PCIDATA and PCIDATAEXT: the adapter list shown to people, from the list and the
// controller list, asking the hardware again only for firmware names and configuration bytes.
#include "CommandHandlers.h"
#include "Display.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "AdapterModelLookup.h"
#include "CommonCode.h"
#include "FormatText.h"
#include "NicFunction.h"
#include "Report.h"
#include "Revision.h"
#include "TolvaneErrorCodes.h"
#include "TolvaneStrandcore.h"
#include "VoskaEntry.h"
#include "diaglib.h"
#include "wintolvane.h"

#include <array>
#include <cstring>
#include <string>

using namespace tolvane_code;

namespace {

// Returned by LISTHBA when at least one board's firmware name could not be read; the list itself
// is still printed in full.
constexpr uint32_t kReadRevFailed = 29;
// Size of the configuration copy that displayPciData fills from either source, so a stored dump
// must hold at least this many bytes for the memcpy there.
constexpr size_t kPciConfigBytes = 256;
constexpr const char* kNoAdaptersText = "No Vantry adapter detected in the system\n";

// Turns a fixed-size character field into a string. The length stops at the first zero byte or at
// size, whichever comes first, so a field filled to its last byte with no terminator is not read
// past its end.
std::string Bounded(const char* text, size_t size)
{
    return std::string(text, strnlen(text, size));
}

// Takes the bound from the array type, so callers cannot pass a wrong size. It needs a real array:
// a field that has decayed to a pointer does not match this overload.
template <size_t N>
std::string Bounded(const char (&text)[N])
{
    return Bounded(text, N);
}

// The lookup takes an 8-bit index and writes into a local buffer of 80 characters. The buffer
// starts zeroed, so the name comes back empty if the lookup writes nothing.
std::string ModelName(uint32_t index)
{
    std::array<char, 80> model{};
    getAdapterModel(static_cast<uint8_t>(index), model);
    return Bounded(model.data(), model.size());
}

// Gives the controller entry behind a converged function, or null when gKOVA is not 1, when the
// controller list is empty or when StrandcoreAt finds none. The index must already be within
// gAdapters, since it is not checked here. Callers test for null before they use the result.
const StrandcoreEntry* ControllerOf(uint32_t index)
{
    if (gKOVA != 1 || gCB_Strandcore.empty()) {
        return nullptr;
    }
    return StrandcoreAt(gAdapters[index].controllerIndex);
}

// Builds the LISTHBA line of one board. The code is written on failure and left alone on success,
// so the caller can pass the same variable for each board and one failed read still shows in the
// final result.
std::string BoardLine(uint32_t i, uint32_t& code)
{
    const AdapterListEntry& e = gAdapters[i];
    const bool fcoe = isHBATypeStrandcoreFCoE(i) != 0;
    std::string line;
    // Adapter numbers shown to people start at 1 while the list starts at 0, so index 0 prints as
    // "HBA 1".
    AppendText(line, fcoe ? "HBA %u: FCoE " : "HBA %u: ", i + 1);
    AppendText(line, "%08lX ", static_cast<unsigned long>(e.ieeeAddress[0]));
    AppendText(line, "%08lX ", static_cast<unsigned long>(e.ieeeAddress[1]));
    if (fcoe) {
        AppendText(line, "QB:%d ", static_cast<int>(e.controllerIndex));
    }
    std::string name;
    if (OperationalFirmwareName(i, name)) {
        line += "Functional FW: ";
    } else {
        // A failed name read marks the line but does not cut it short: the name, PCI position and
        // model still follow, so the board can be identified.
        line += "!!!! ReadRev error !!!!   ";
        code = kReadRevFailed;
    }
    AppendText(line, "%s devID:%X Bus:%X Dev:%X Func:%X ", name.c_str(), e.pciDeviceId, e.pciBusNumber,
               e.pciDeviceNumber, e.pciFunctionNumber);
    AppendText(line, "%s\n", ModelName(i).c_str());
    return line;
}

// Builds the LISTHBA line of one converged function from what the list and its controller already
// hold. Unlike BoardLine it has no failure code to set: values that are missing show as
// placeholder text in the line.
std::string ConvergedLine(uint32_t i)
{
    const AdapterListEntry& e = gAdapters[i];
    std::string line;
    AppendText(line, "HBA %u: ", i + 1);
    // The first matching flag decides the word, so an entry with both the iSCSI and the NIC flag
    // prints as "iSCSI". An entry with none of the three prints no kind at all.
    if ((e.functionFlags & kFunctioniSCSI) != 0) {
        line += "iSCSI ";
    } else if ((e.functionFlags & kFunctionNIC) != 0) {
        line += "NIC ";
    } else if ((e.functionFlags & kFunctionFCoE) != 0) {
        line += "FCoE ";
    }
    const uint8_t* m = e.factoryMacAddress;
    AppendText(line, "MAC:%02X.%02X.%02X.%02X.%02X.%02X QB:%d ", m[0], m[1], m[2], m[3], m[4], m[5],
               static_cast<int>(e.controllerIndex));
    const StrandcoreEntry* controller = ControllerOf(i);
    // A missing controller and an empty version field both end up as an empty string, so the next
    // line needs a single test to choose the placeholder.
    std::string active = controller != nullptr ? Bounded(controller->properties.ActiveFirmwareVersion) : "";
    AppendText(line, "Functional FW: %s ", active.empty() ? kNoFourPartVersion : active.c_str());
    // A value discovery could not read shows as "N/A", never as the 0 it left.
    const auto value = [&e](uint32_t v, uint32_t bit) {
        std::string text;
        if (CnaValuesRead(e, bit)) {
            AppendText(text, "%X", v);
        } else {
            text = kNotAvailable;
        }
        return text;
    };
    AppendText(line, "devID:%s Port:%d Bus:%s Dev:%s Func:%s ", value(e.cnaDeviceId, kCnaDeviceIdRead).c_str(),
               static_cast<int>(e.portNumber), value(e.cnaBusNumber, kCnaBusRead).c_str(),
               value(e.cnaDeviceNumber, kCnaDeviceRead).c_str(), value(e.cnaFunctionNumber, kCnaFunctionRead).c_str());
    AppendText(line, "%s\n", ModelName(i).c_str());
    return line;
}

// Fills the network boot texts for a NIC function. The flag is set before the lookup, so the three
// boot lines are still asked for when the function is not found, and they then show the values the
// extras started with.
void NetworkBootValues(uint32_t index, HbaAttrExtras& extras)
{
    extras.networkBoot = true;
    std::vector<NicFunctionEntry>* functions = nullptr;
    uint32_t found = 0;
    // The returned position is checked against the list size as well as the status, because it is
    // used directly as a subscript below.
    if (LocateNICPhysicalHBAPtr(index, functions, found) != kOk || functions == nullptr || found >= functions->size()) {
        return;
    }
    const KalNetworkBootInfo& boot = (*functions)[found].record.netBoot;
    // A text the reader could not read is left empty, a state it could not read is 2: both stay
    // "N/A" rather than read as a method or as "Enabled".
    const auto text = [](const auto& value) {
        const std::string t = Bounded(value);
        return t.empty() ? std::string(kNotAvailable) : t;
    };
    extras.availableBootMethods = text(boot.AvailableNetworkBootMethods);
    extras.bootMethod = text(boot.NetworkBootMethod);
    // Only 1 and 0 are translated; with another value bootState keeps what it had.
    if (boot.NetworkBootState == 1) {
        extras.bootState = "Enabled";
    } else if (boot.NetworkBootState == 0) {
        extras.bootState = "Disabled";
    }
}

// Writes one labelled value of the two-column PCI table. The left cell is padded to 36 characters
// so the right column lines up, and the right cell ends the line. The widest value, 4 bytes, takes
// 22 + 2 + 8 = 32 characters, so it still fits the left column.
void Cell(std::string& out, const char* label, uint32_t value, int digits, bool left)
{
    std::string cell;
    AppendText(cell, "%-22s0x%0*X", label, digits, value);
    if (left) {
        AppendText(out, "%-36s", cell.c_str());
    } else {
        out += cell + "\n";
    }
}

}  // namespace

// Renders the configuration header as rows of two cells, driven by a table of label, offset and
// width. It works on the bytes alone, with no adapter access, so both sources in displayPciData
// share it. The highest offset read is 0x3F, so a row added to the table must stay inside the
// header span.
std::string FormatPciHeader(std::span<const uint8_t, kPciHeaderBytes> c)
{
    struct Field {
        const char* label;
        uint8_t offset;
        uint8_t bytes;
    };
    static constexpr Field kRows[][2] = {
        {{"Vendor ID:", 0x00, 2}, {"Device ID:", 0x02, 2}},
        {{"Command:", 0x04, 2}, {"Status:", 0x06, 2}},
        {{"Revision ID:", 0x08, 1}, {"Prog If:", 0x09, 1}},
        {{"Subclass:", 0x0A, 1}, {"Base Class:", 0x0B, 1}},
        {{"Cache Line Size:", 0x0C, 1}, {"Latency Timer:", 0x0D, 1}},
        {{"Header Type:", 0x0E, 1}, {"Built In Self Test:", 0x0F, 1}},
        {{"Base Address 0:", 0x10, 4}, {"Base Address 1:", 0x14, 4}},
        {{"Base Address 2:", 0x18, 4}, {"Base Address 3:", 0x1C, 4}},
        {{"Base Address 4:", 0x20, 4}, {"Base Address 5:", 0x24, 4}},
        {{"CIS:", 0x28, 4}, {"SubVendor ID:", 0x2C, 2}},
        {{"SubSystem ID:", 0x2E, 2}, {"ROM Base Address:", 0x30, 4}},
        {{"Interrupt Line:", 0x3C, 1}, {"Interrupt Pin:", 0x3D, 1}},
        {{"Minimum Grant:", 0x3E, 1}, {"Maximum Latency:", 0x3F, 1}},
    };
    // Configuration space stores the low byte first, so the loop runs from the field's last byte
    // down. Bytes 34 12 at offset 0 give 0x12, then 0x12 << 8 | 0x34 = 0x1234, whatever the byte
    // order of the host.
    auto value = [&](const Field& f) {
        uint32_t v = 0;
        for (int b = f.bytes - 1; b >= 0; --b) {
            v = v << 8 | c[f.offset + static_cast<size_t>(b)];
        }
        return v;
    };
    std::string out;
    for (const auto& row : kRows) {
        // Two hex digits are printed per byte, so a 2-byte field shows as four digits with leading
        // zeros.
        Cell(out, row[0].label, value(row[0]), row[0].bytes * 2, true);
        Cell(out, row[1].label, value(row[1]), row[1].bytes * 2, false);
    }
    // The capabilities pointer has no partner, so it sits outside the table as a right-hand cell,
    // which gives it the closing newline that the printing loop in displayPciData relies on.
    Cell(out, "Capabilities Ptr:", c[0x34], 2, false);
    return out;
}

// Formats one adapter's attributes from two records already gathered, without touching hardware or
// globals. Serial number, model, firmware and boot lines are for adapters that are not converged;
// the controller block appears when the extras carry a controller. The closing empty line
// separates adapters when several are printed.
std::string FormatHbaAttr(const HbaAttributes& a, const HbaAttrExtras& x)
{
    std::string out;
    AppendText(out, "%-30s : %u\n", "HBA", a.adapterNumber);
    if (!x.converged) {
        AppendText(out, "%-30s : %s\n", "Serial Number", a.serialNumber.c_str());
        AppendText(out, "%-30s : %s\n", "Model", a.model.c_str());
        AppendText(out, "%-30s : %s\n", "FW Version", a.firmwareVersion.c_str());
        AppendText(out, "%-30s : %s\n", "Boot Version", a.bootVersion.c_str());
        AppendText(out, "%-30s : %u\n", "Boot Enabled", a.bootEnabled);
        if (a.biosInRecord) {
            AppendText(out, "%-30s : %s\n", "BIOS Version", a.biosVersion.c_str());
        }
    }
    const uint8_t* m = a.address;
    // The same address field holds either a 6-byte MAC or an 8-byte WWN, and the flag decides how
    // many bytes are shown and under which label.
    if (a.macAddress) {
        AppendText(out, "%-30s : %02X:%02X:%02X:%02X:%02X:%02X\n", "Permanent Mac", m[0], m[1], m[2], m[3], m[4],
                   m[5]);
    } else {
        AppendText(out, "%-30s : %02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X\n", "Port WWN", m[0], m[1], m[2], m[3],
                   m[4], m[5], m[6], m[7]);
    }
    AppendText(out, "%-30s : %s\n", "Function Type", a.functionType.c_str());
    AppendIdLines(out, a, 30);
    AppendRevisionLines(out, a, 30);
    AppendText(out, "%-30s : %d\n", "Port Number", x.portNumber);
    if (x.controller != nullptr) {
        const KalQbProperties& p = *x.controller;
        // The value is taken by reference to keep its array type, which lets Bounded find the
        // field's size. Passing it by value would turn it into a pointer and no longer compile.
        auto text = [&](const char* label, const auto& value) {
            AppendText(out, "%-30s : %s\n", label, Bounded(value).c_str());
        };
        text("ControllerStatus", p.ControllerStatus);
        text("Manufacturer", p.Manufacturer);
        text("ModelNumber", p.ModelNumber);
        text("Description", p.Description);
        text("Capabilities", p.Capabilities);
        text("ActiveFirmwareVersion", p.ActiveFirmwareVersion);
        text("FirmwareVersionOnFlash", p.FirmwareVersionOnFlash);
        // These lines sit inside the controller block, so a NIC function whose controller is not
        // found prints none of them even though networkBoot is set.
        if (x.networkBoot) {
            AppendText(out, "%-30s : %s\n", "AvailableNetworkBootMethods", x.availableBootMethods.c_str());
            AppendText(out, "%-30s : %s\n", "NetworkBootMethod", x.bootMethod.c_str());
            AppendText(out, "%-30s : %s\n", "NetworkBootState", x.bootState.c_str());
        }
        text("BIOSVersion", p.BIOSVersion);
        text("BootCodeVersion", p.BootCodeVersion);
        text("FirmwareStatus", p.FirmwareStatus);
        text("FCoEUniversalVersion", p.FCoEUniversalVersion);
        text("FCoEx86BIOSVersion", p.FCoEx86BIOSVersion);
        text("FCoEEFIVersion", p.FCoEEFIVersion);
        text("FCoEFCODEVersion", p.FCoEFCODEVersion);
        text("UEFINICVersion", p.UEFINICVersion);
        text("UEFIFCODEVersion", p.UEFIFCODEVersion);
        text("UEFIiSCSIVersion", p.UEFISCSIVersion);
        text("PHYFirmwareVersion", p.PHYFirmwareVersion);
        text("PHYCRCConfigId", p.PHYConfigurationId);
        // The temperature is a number with no spare value for "unknown", so a separate flag tells
        // a real reading from one that was not made.
        if (p.temperatureRead == 1) {
            AppendText(out, "%-30s : %d\n", "StrandcoreOnDieTemperature", p.StrandcoreOnDieTemperature);
        } else {
            AppendText(out, "%-30s : %s\n", "StrandcoreOnDieTemperature", kNotAvailable);
        }
        text("IPLFilename", p.IPLFileName);
        text("PCIExpressLinkSpeed", p.PCIExpressLinkSpeed);
        text("PCIExpressBusWidth", p.PCIExpressBusWidth);
        text("FFVName", p.FFVName);
    }
    out += "\n";
    return out;
}

// Prints the whole list: the first gAdapterCount entries as boards, then the rest up to gTotalHBAs
// as converged functions. Both loops are also bounded by the list's real size, in case the
// counters run ahead of it. The result is returned and also left in WIN_Error.
uint32_t displayAdapters()
{
    WIN_Error = kOk;
    if (gAdapterCount == 0 && gTotalHBAs == 0) {
        PrintThree("%s", kNoAdaptersText);
        WIN_Error = kNoAdapters;
        return WIN_Error;
    }
    // Collected apart from WIN_Error and stored there after the last line, so whatever the calls
    // in between leave in WIN_Error does not become the result of the listing.
    uint32_t code = kOk;
    for (uint32_t i = 0; i < gAdapterCount && i < gAdapters.size(); ++i) {
        PrintThree("%s", BoardLine(i, code).c_str());
    }
    if (gBeCount != 0) {
        // Starts where the board loop stopped, so numbering runs on: with 2 boards and 5 entries
        // in total, the converged functions print as HBA 3 to 5.
        for (uint32_t i = gAdapterCount; i < gTotalHBAs && i < gAdapters.size(); ++i) {
            PrintThree("%s", ConvergedLine(i).c_str());
        }
    }
    WIN_Error = code;
    return WIN_Error;
}

// Prints the attributes of one adapter or of all. The selection is a zero-based index, and the
// value gTotalHBAs, one past the last valid index, stands for all of them.
uint32_t displayAdapterAttributes(uint32_t selection)
{
    WIN_Error = kOk;
    if (gAdapterCount == 0 && gTotalHBAs == 0) {
        PrintThree("%s", kNoAdaptersText);
        WIN_Error = kNoAdapters;
        return WIN_Error;
    }
    uint32_t code = kOk;
    for (uint32_t i = 0; i < gTotalHBAs && i < gAdapters.size(); ++i) {
        if (selection != gTotalHBAs && selection != i) {
            continue;
        }
        HbaAttributes a;
        // An adapter whose attributes cannot be gathered is skipped and the rest are still shown;
        // the shared code carries a failure on to the final result.
        if (!GatherHbaAttributes(i, a, code, false)) {
            continue;
        }
        const AdapterListEntry& e = gAdapters[i];
        HbaAttrExtras x;
        x.converged = isHBATypeStrandcore(i) != 0;
        const bool board = i < gAdapterCount;
        // A board that is not FCoE takes its port number from the vpdPortNumber field; FCoE boards
        // and converged functions use the entry's own portNumber.
        x.portNumber = board && !isHBATypeStrandcoreFCoE(i) ? e.vpdPortNumber : static_cast<int32_t>(e.portNumber);
        if (x.converged && gKOVA == 1) {
            if (const StrandcoreEntry* controller = ControllerOf(i)) {
                // The extras borrow a pointer into the controller list and do not own it. It is
                // used within this pass of the loop, before anything could change that list.
                x.controller = &controller->properties;
            }
            if (isHBATypeStrandcoreNIC(i)) {
                NetworkBootValues(i, x);
            }
        }
        PrintThree("%s", FormatHbaAttr(a, x).c_str());
    }
    WIN_Error = code;
    return WIN_Error;
}

// Shows the PCI header of one adapter. Entries below gAdapterCount are read from the hardware now;
// converged functions above it use the dump kept in their controller's record. Both paths fill the
// same local buffer, and a refusal returns before anything is formatted.
uint32_t displayPciData(uint32_t index, int /*extended*/)
{
    WIN_Error = kOk;
    std::array<uint8_t, kPciConfigBytes> config{};
    if (index < gAdapterCount) {
        if (Vsk_ReadPciCfg(index, config.data(), 0, static_cast<uint32_t>(config.size())) != 0) {
            Report("%s", "Unable to dump PCI config space via VSK");
            WIN_Error = kPciConfigRead;
            return WIN_Error;
        }
    } else if (index >= gAdapters.size() || !isHBATypeStrandcore(index)) {
        PrintThree("Command not supported on Adapter Number: %u\n", index + 1);
        WIN_Error = kNotSupported;
        return WIN_Error;
    } else if (gKOVA != 1) {
        Report("%s", "KOVA not available");
        WIN_Error = kNoKova;
        return WIN_Error;
    } else {
        // The dump the enumeration kept: the controller's first function of the entry's kind.
        const StrandcoreEntry* controller = ControllerOf(index);
        // Stays null for every case without a usable dump: no controller, no function of that
        // kind, a read flag other than 1, or an entry that is neither NIC nor iSCSI. One test
        // below then refuses them all.
        const uint8_t* dump = nullptr;
        if (controller != nullptr && isHBATypeStrandcoreNIC(index) && !controller->nicFunctions.empty()) {
            const KalNicFunctionRecord& r = controller->nicFunctions.front().record;
            dump = r.pciConfigRead == 1 ? r.pciConfig : nullptr;
        } else if (controller != nullptr && isHBATypeStrandcoreiSCSI(index) && !controller->iscsiFunctions.empty()) {
            const KalIscsiFunctionRecord& r = controller->iscsiFunctions.front().record;
            dump = r.pciConfigRead == 1 ? r.pciConfig : nullptr;
        }
        if (dump == nullptr) {
            // No configuration dump to show (none, or the one discovery tried failed and left zeros):
            // refused as an unreadable configuration space.
            Report("%s", "Unable to dump PCI config space via VSK");
            WIN_Error = kPciConfigRead;
            return WIN_Error;
        }
        std::memcpy(config.data(), dump, config.size());
    }
    const std::string text = FormatPciHeader(std::span<const uint8_t, kPciHeaderBytes>(config.data(), kPciHeaderBytes));
    // The console takes a line at a time: a call holds at most 255 characters.
    size_t start = 0;
    while (start < text.size()) {
        // Each line of the formatted text ends in a newline, the last one included, so find
        // succeeds on each pass. The piece printed includes its newline, and the next one starts
        // right after it.
        const size_t end = text.find('\n', start);
        KXprintf("%s", text.substr(start, end - start + 1).c_str());
        start = end + 1;
    }
    return WIN_Error;
}

uint32_t CmdListHba(CommandContext&)
{
    return displayAdapters();
}

// With no adapter named on the command line, gTotalHBAs is passed, which displayAdapterAttributes
// takes as "all".
uint32_t CmdHbaAttr(CommandContext& ctx)
{
    return displayAdapterAttributes(ctx.hasAdapter ? ctx.index : gTotalHBAs);
}

uint32_t CmdPciData(CommandContext& ctx)
{
    return displayPciData(ctx.index, ctx.row.word == "PCIDATA" ? 1 : 0);
}
