// WRITESVMAC, RESTOREDEFSVMAC, READMAC and the VLAN words: MAC addresses and VLAN settings of
// converged NIC functions, written through the KAL layer after the address rules and duplicate checks.
#include "MacVlan.h"

#include "AdapterList.h"
#include "Board.h"
#include "CommandHandlers.h"
#include "CommonCode.h"
#include "KalProfile.h"
#include "NicFunction.h"
#include "TolvaneErrorCodes.h"
#include "TolvaneStrandcore.h"
#include "wintolvane.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace tolvane_code;

namespace {

// The profile lists hold up to this many tags.
constexpr uint32_t kProfileTags = 1024;

// Turns a record's raw bytes into the array type, so that addresses can be compared with == and
// passed to the address tests.
KalMacAddress Mac(const uint8_t (&bytes)[6])
{
    KalMacAddress m{};
    std::copy(std::begin(bytes), std::end(bytes), m.begin());
    return m;
}

bool AllBytes(const KalMacAddress& mac, uint8_t value)
{
    return std::all_of(mac.begin(), mac.end(), [value](uint8_t b) { return b == value; });
}

std::string MacText(const KalMacAddress& m)
{
    // Exactly enough: twelve digits, five dashes and the terminator make 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return text;
}

// The two writes differ in the address the repeated-value test compares with, the address rules,
// the KAL call and the word in their messages.
struct MacWrite {
    const char* words;  // "semi-volatile" or "non-volatile"
    // When false, broadcast, zero, reserved and multicast addresses are not turned down; the
    // duplicate checks still run.
    bool applyRules;
    // Returns a pointer into the record, to be compared over six bytes; it is valid only as long
    // as the record is.
    const uint8_t* (*recorded)(const KalNicFunctionRecord&);
    int (*write)(KovaTag, KalMacAddress);
};

const MacWrite kSemiVolatile{"semi-volatile", true,
                             [](const KalNicFunctionRecord& r) -> const uint8_t* { return r.netBoot.VolatileMACAddress; },
                             KAL_SetVolatileMACAddress};
const MacWrite kNonVolatile{"non-volatile", false,
                            [](const KalNicFunctionRecord& r) -> const uint8_t* { return r.PermanentMACAddress; },
                            KAL_SetNonVolatileMACAddress};

// The controllers whose functions carry no profile of their own: the profile check is not made.
bool SkipsProfileCheck(const AdapterListEntry& e)
{
    // Either id is enough to leave out the profile check, since a board may be recognised by its
    // PCI id or by its CNA id.
    for (const int id : {static_cast<int>(e.pciDeviceId), static_cast<int>(e.cnaDeviceId)}) {
        if (isTorvikBoard(id) || isOrsoloBoard(id) || isQuilletBoard(id)) {
            return true;
        }
    }
    return false;
}

// The common path of the write and restore calls: find the NIC function, apply the rules, look for
// duplicates, then write. The first failed stage ends it, so nothing is written unless the stages
// before it passed. A nonzero skipChecks goes from finding the function straight to the write.
uint32_t WriteMac(const MacWrite& kind, uint32_t index, const KalMacAddress& mac, int skipChecks)
{
    std::vector<NicFunctionEntry>* functions = nullptr;
    uint32_t at = 0;
    if (const uint32_t rc = LocateNICPhysicalHBAPtr(index, functions, at); rc != kOk) {
        return rc;
    }
    const NicFunctionEntry& function = (*functions)[at];
    if (skipChecks == 0) {
        if (kind.applyRules && IsValidMACAddressProperty(mac) == 0) {
            WIN_Error = kMacInvalid;
            return kMacInvalid;
        }
        // Writing the value the function already holds again needs no duplicate checks.
        if (std::memcmp(kind.recorded(function.record), mac.data(), mac.size()) != 0) {
            // Looks through the controller's NIC functions first; the profile check further down
            // looks at its storage functions. Both have to pass, unless the board skips the
            // profile part.
            if (const uint32_t rc = isUniqueNICPhyHBAMACAddress(index, mac); rc != kOk) {
                // Only the duplicate case needs a message here, because the function has already
                // printed one when addresses could not be read.
                if (rc == kMacDuplicate) {
                    PrintThree("MAC Address already exists on the adapter\n");
                }
                return rc;
            }
            const AdapterListEntry& e = gAdapters[index];
            if (SkipsProfileCheck(e)) {
                PrintThree("Skipping MACAddress check using ProfileManagement\n");
            } else {
                const StrandcoreEntry* controller = StrandcoreAt(e.controllerIndex);
                const KovaTag tag = controller != nullptr ? controller->tag : 0;
                if (const uint32_t rc = isValidNVMACAddressUsingPM(tag, mac, function.record.PortNumber); rc != kOk) {
                    return rc;
                }
            }
        }
    }
    PrintThree("Writing %s MAC Address %s\n", kind.words, MacText(mac).c_str());
    // Zero is success. The function's tag selects the target, and the new address becomes active
    // after a reboot, as the message below says.
    if (const int rc = kind.write(function.tag, mac); rc != 0) {
        PrintThree("Writing the %s MAC address failed. KOVA Status = %d\n", kind.words, rc);
        return kMacKovaFailed;
    }
    PrintThree("Please REBOOT the system now to activate the %s MAC address\n", kind.words);
    return kOk;
}

// The checks are skipped on purpose: isUniqueNICPhyHBAMACAddress also compares with each
// function's factory address, the function's own included, so a restore would normally be refused
// as a duplicate of itself.
uint32_t Restore(const MacWrite& kind, uint32_t index)
{
    // An index out of range gives an all-zero address here, so that gAdapters is not read past its
    // end.
    const KalMacAddress factory = index < gAdapters.size() ? Mac(gAdapters[index].factoryMacAddress) : KalMacAddress{};
    WIN_Error = WriteMac(kind, index, factory, 1);
    return WIN_Error;
}

// "N/A" for a value that could not be read at discovery.
void PrintVlanValue(const char* label, int32_t value)
{
    if (value == -1) {
        PrintThree("%sN/A\n", label);
    } else {
        PrintThree("%s%d\n", label, value);
    }
}

}  // namespace

// The high half carries the first two bytes in its lower 16 bits, the low half the other four:
// high 0x0011 and low 0x22334455 give 00-11-22-33-44-55. Bits above the lower 16 of high are
// dropped.
KalMacAddress MacFromHalves(uint32_t low, uint32_t high)
{
    return {static_cast<uint8_t>(high >> 8), static_cast<uint8_t>(high), static_cast<uint8_t>(low >> 24),
            static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(low >> 8), static_cast<uint8_t>(low)};
}

int IsZeroMACAddress(const KalMacAddress& mac)
{
    return AllBytes(mac, 0x00) ? 1 : 0;
}

// Besides being a broadcast address, this pattern marks a value that discovery could not read,
// which PrintMACAddresses shows as "N/A".
int IsBroadcastMACAddressProperty(const KalMacAddress& mac)
{
    return AllBytes(mac, 0xFF) ? 1 : 0;
}

int IsReservedMACAddressProperty(const KalMacAddress& mac)
{
    // Looks at the upper half of the first byte: 0x10 is refused, 0x02 passes.
    return (mac[0] & 0xF0) != 0 ? 1 : 0;
}

int IsMulticastMACAddressProperty(const KalMacAddress& mac)
{
    // The lowest bit of the first byte is the group bit of an Ethernet address: 0x01 and 0x03 are
    // multicast, 0x02 is not.
    return (mac[0] & 0x01) != 0 ? 1 : 0;
}

// Returns 1 for a usable address, otherwise prints the reason and returns 0. The order decides
// which reason is shown: FF-FF-FF-FF-FF-FF would also fail the reserved and multicast tests, so
// broadcast comes first. A first byte of 0x11 is reported as reserved, 0x01 as multicast.
int IsValidMACAddressProperty(const KalMacAddress& mac)
{
    const char* reason = nullptr;
    if (IsBroadcastMACAddressProperty(mac)) {
        reason = "Broadcast MAC Address detected\n";
    } else if (IsZeroMACAddress(mac)) {
        reason = "Zero MAC Address detected\n";
    } else if (IsReservedMACAddressProperty(mac)) {
        reason = "Most significant 4 bits of byte 0 are reserved and must be zero\n";
    } else if (IsMulticastMACAddressProperty(mac)) {
        reason = "Multicast MAC Address detected\n";
    }
    if (reason == nullptr) {
        return 1;
    }
    PrintThree("Invalid MAC Address %s\n", MacText(mac).c_str());
    PrintThree("%s", reason);
    return 0;
}

uint32_t PrintMACAddresses(uint32_t index)
{
    if (index >= gAdapters.size()) {
        // An index out of range shares the code of a zero address, and nothing is printed.
        return kZeroAddress;
    }
    const AdapterListEntry& e = gAdapters[index];
    const KalMacAddress factory = Mac(e.factoryMacAddress);
    const KalMacAddress volatileMac = Mac(e.volatileMacAddress);
    PrintThree("Current MAC Address       : %s\n", MacText(Mac(e.macAddress)).c_str());
    PrintThree("Factory MAC Address       : %s\n",
               IsBroadcastMACAddressProperty(factory) ? "N/A" : MacText(factory).c_str());
    PrintThree("Semi-Volatile MAC Address : %s\n",
               IsBroadcastMACAddressProperty(volatileMac) ? "N/A" : MacText(volatileMac).c_str());
    // The permanent address counts here although it is not printed, while the current one is
    // printed but not tested. An unreadable value of all FF is not zero and does not change the
    // result.
    const bool zero = IsZeroMACAddress(Mac(e.permanentMacAddress)) || IsZeroMACAddress(factory) ||
                      IsZeroMACAddress(volatileMac);
    return zero ? kZeroAddress : kOk;
}

// Works in two passes: first a search for the address among the values held, then a test that each
// value could be read. A certain duplicate is thus reported as such even when another function's
// addresses are missing.
uint32_t isUniqueNICPhyHBAMACAddress(uint32_t index, const KalMacAddress& mac)
{
    const StrandcoreEntry* controller = index < gAdapters.size() ? StrandcoreAt(gAdapters[index].controllerIndex) : nullptr;
    if (controller == nullptr) {
        // Without a controller there are no functions to compare with, and the address passes.
        return kOk;
    }
    // The recorded count may not match the list's length, so the smaller of the two bounds both
    // loops.
    const size_t count = std::min<size_t>(controller->nicCount, controller->nicFunctions.size());
    for (size_t i = 0; i < count; ++i) {
        const KalNicFunctionRecord& r = controller->nicFunctions[i].record;
        // Four addresses per function are compared, and the function about to be written is not
        // left out.
        for (const uint8_t* held : {r.MACAddress, r.PermanentMACAddress, r.FactoryDefaultMACAddress,
                                    r.netBoot.VolatileMACAddress}) {
            if (std::memcmp(held, mac.data(), mac.size()) == 0) {
                return kMacDuplicate;
            }
        }
    }
    // An address discovery could not read (its substitute, zeros or all FF, is no address) may be
    // the one asked for: uniqueness cannot be told, and the write is refused.
    constexpr uint32_t kAll = KAL_MAC_CURRENT | KAL_MAC_PERMANENT | KAL_MAC_FACTORY;
    for (size_t i = 0; i < count; ++i) {
        const KalNicFunctionRecord& r = controller->nicFunctions[i].record;
        // One missing value is enough to refuse: the three flags must all be set, and the volatile
        // address has its own marker.
        if ((r.addressesRead & kAll) != kAll || r.netBoot.VolatileMACAddressRead != 1) {
            PrintThree("Unable to read the MAC addresses of NICPhysicalHBA %zu; duplicate MAC Address check failed\n", i);
            return kMacKovaFailed;
        }
    }
    return kOk;
}

// Goes from the controller to the ports of its active profile, from the chosen port to its
// functions, and compares the address with each storage function's profile. A failed call or an
// empty list ends in kMacKovaFailed, so an incomplete search does not pass as a unique address.
uint32_t isValidNVMACAddressUsingPM(KovaTag controller, const KalMacAddress& mac, int32_t portNumber)
{
    PrintThree("Initiating duplicate MAC Address check using ProfileManagement\n");
    std::vector<uint32_t> ports(kProfileTags, 0);
    // Goes in as the room in the list and is read afterwards as the number of ports found;
    // functionCount works the same way.
    uint32_t portCount = kProfileTags;
    if (const int rc = KAL_EnumeratePMPorts(controller, "ActiveProfile", &portCount, ports.data()); rc != 0) {
        PrintThree("EnumeratePMPorts failed. rmStatus %d\n", rc);
        return kMacKovaFailed;
    }
    if (portCount == 0) {
        PrintThree("An unknown error occurred. PortCount is %u\n", portCount);
        return kMacKovaFailed;
    }
    // The port number is a zero-based index into the list: with a portCount of 2, only 0 and 1 are
    // accepted.
    if (portNumber < 0 || static_cast<uint32_t>(portNumber) >= portCount) {
        PrintThree("Invalid PortNumber %d\n", portNumber);
        return kMacKovaFailed;
    }
    PrintThree("Searching for Functions on PortNumber %d\n", portNumber);
    std::vector<uint32_t> functions(kProfileTags, 0);
    uint32_t functionCount = kProfileTags;
    if (const int rc = KAL_EnumeratePMPortFunctions(ports[static_cast<size_t>(portNumber)], &functionCount,
                                                    functions.data());
        rc != 0) {
        PrintThree("EnumeratePMPortFunctions failed. rmStatus %d\n", rc);
        return kMacKovaFailed;
    }
    if (functionCount == 0) {
        PrintThree("An unknown error occurred. FunctionCount is %u\n", functionCount);
        return kMacKovaFailed;
    }
    for (uint32_t i = 0; i < functionCount && i < functions.size(); ++i) {
        KalPMFunctionProfile profile{};
        if (const int rc = KAL_GetPMFunctionProfileSetting(functions[i], &profile); rc != 0) {
            PrintThree("GetPMFunctionProfileSetting failed. rmStatus %d\n", rc);
            return kMacKovaFailed;
        }
        // Only iSCSI and FCoE functions are compared. In WriteMac the NIC functions have already
        // been covered by isUniqueNICPhyHBAMACAddress.
        const bool storage = profile.protocol == KAL_PROTOCOL_ISCSI || profile.protocol == KAL_PROTOCOL_FCOE;
        if (storage && Mac(profile.MACAddress) == mac) {
            PrintThree("Found duplicate MACAddress: %s\n", MacText(mac).c_str());
            PrintThree("Location: PortNumber %d FunctionNumber %u Protocol %d\n", portNumber, profile.FunctionNumber,
                       profile.protocol);
            return kMacDuplicate;
        }
    }
    PrintThree("Duplicate MAC Address check completed successfully\n");
    return kOk;
}

uint32_t writeSvMACAddress(uint32_t index, uint32_t low, uint32_t high, int skipChecks)
{
    // The two halves are passed low first, the order MacFromHalves expects; swapping them would
    // produce a different address.
    return WriteMac(kSemiVolatile, index, MacFromHalves(low, high), skipChecks);
}

uint32_t writeNvMACAddress(uint32_t index, uint32_t low, uint32_t high, int skipChecks)
{
    return WriteMac(kNonVolatile, index, MacFromHalves(low, high), skipChecks);
}

uint32_t restoreSvMAC(uint32_t index)
{
    // Unlike the write call above it, the restore also leaves its result in WIN_Error, through
    // Restore.
    return Restore(kSemiVolatile, index);
}

uint32_t restoreNvMAC(uint32_t index)
{
    return Restore(kNonVolatile, index);
}

uint32_t readVlanProps(uint32_t index)
{
    std::vector<NicFunctionEntry>* functions = nullptr;
    uint32_t at = 0;
    if (const uint32_t rc = LocateNICPhysicalHBAPtr(index, functions, at); rc != kOk) {
        return rc;
    }
    // The values come from the stored function record; no KAL call is made here to read them from
    // the adapter.
    const KalNetworkBootInfo& boot = (*functions)[at].record.netBoot;
    PrintVlanValue("VLAN Id       : ", boot.VLANId);
    PrintVlanValue("VLAN Priority : ", boot.VLANPriority);
    return kOk;
}

uint32_t writeVlanProps(uint32_t index, uint32_t vlanId, uint32_t priority)
{
    // Both limits are tested before the function is looked up, so a bad value leaves the adapter
    // untouched. The arguments are unsigned, which makes an upper bound sufficient; 0 is valid for
    // both.
    if (vlanId > kVlanIdMax) {
        PrintThree("VLAN ID %u is invalid. Valid range is [0-%u].\n", vlanId, kVlanIdMax);
        WIN_Error = kMacInvalid;
        return kMacInvalid;
    }
    if (priority > kVlanPriorityMax) {
        PrintThree("VLAN Priority %u is invalid. Valid range is [0-%u].\n", priority, kVlanPriorityMax);
        WIN_Error = kMacInvalid;
        return kMacInvalid;
    }
    std::vector<NicFunctionEntry>* functions = nullptr;
    uint32_t at = 0;
    if (const uint32_t rc = LocateNICPhysicalHBAPtr(index, functions, at); rc != kOk) {
        return rc;
    }
    // Whatever nonzero status the KAL call returns becomes kMacKovaFailed, and its number is not
    // printed.
    return KAL_SetVLANProps((*functions)[at].tag, vlanId, priority) == 0 ? kOk : kMacKovaFailed;
}

// ---- command words -----------------------------------------------------------------------------------

uint32_t CmdWriteSvMac(CommandContext& ctx)
{
    // The final 0 keeps the address rules and the duplicate checks on for a typed address.
    return writeSvMACAddress(ctx.index, ctx.params.macLow, ctx.params.macHigh, 0);
}

uint32_t CmdRestoreDefSvMac(CommandContext& ctx)
{
    return restoreSvMAC(ctx.index);
}

uint32_t CmdWriteVlanProps(CommandContext& ctx)
{
    // The VLAN ID comes from the i= argument and the priority from p=, as in the help text.
    return writeVlanProps(ctx.index, ctx.params.Number(Key::I), ctx.params.Number(Key::P));
}

uint32_t CmdReadVlanProps(CommandContext& ctx)
{
    return readVlanProps(ctx.index);
}

uint32_t CmdRestoreDefVlanProps(CommandContext& ctx)
{
    // The default is VLAN ID 0 with priority 0, written through the same path as a typed value.
    return writeVlanProps(ctx.index, 0, 0);
}

uint32_t CmdReadMac(CommandContext& ctx)
{
    return PrintMACAddresses(ctx.index);
}
