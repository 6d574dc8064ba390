// Enumeration of the converged controllers through the KAL layer.
#include "TolvaneStrandcore.h"

#include "CommonCode.h"
#include "KalNetwork.h"
#include "Report.h"
#include "TolvaneErrorCodes.h"
#include "wintolvane.h"

#include <cstdio>
#include <cstring>
#include <new>

// Builds the process-wide list of converged controllers from what the KAL library reports.
// LocateOrSolo starts the library, sizes the list and then reads, for each controller, its
// properties and its iSCSI, NIC and FCoE functions. FCoE has to come last, because its ports write
// their link state into the iSCSI entries made before. A listing that fails discards the whole
// list, and gQBInit is set after a complete pass. gKOVA records whether the library is started,
// which decides if TolvaneExitKova has anything to end.
std::vector<StrandcoreEntry> gCB_Strandcore;
uint32_t gBeCount = 0;
uint32_t giSCSICount = 0;
uint32_t gNICCount = 0;
int gKOVA = 0;
int gQBInit = 0;
char KOVA_ServiceVersion[256] = "";

namespace {

constexpr int kAlreadyDone = 255;

void Copy(char* dest, size_t size, const char* text)
{
    // snprintf cuts text that is too long and still terminates it. The "%s" keeps percent signs in
    // text read from the library from being taken as format directives.
    std::snprintf(dest, size, "%s", text);
}

// The tags of one kind of function below a controller (empty when there are none); false when they
// cannot be listed.
bool Enumerate(KovaTag controller, int kind, std::vector<uint32_t>& tags)
{
    // The buffer has its full size before the call because the library writes into it; count goes
    // in as the capacity and comes back as the number of tags.
    tags.assign(KAL_MIN_ARRAY, 0);
    uint32_t count = KAL_MIN_ARRAY;
    if (KAL_EnumerateHbas(controller, kind, &count, tags.data()) != 0) {
        tags.clear();
        return false;
    }
    // Without the limit, a count above KAL_MIN_ARRAY would make resize append zero tags that name
    // no function.
    tags.resize(std::min<uint32_t>(count, KAL_MIN_ARRAY));
    return true;
}

// The library started but cannot list what it holds: nothing of it is kept, so that no function
// goes missing and no adapter after it takes its number.
int UnlistedControllers(const char* call)
{
    // List and counters are reset together, so StrandcoreAt answers nullptr for every index
    // afterwards. gQBInit is not set on this path, so a later LocateOrSolo tries again.
    gCB_Strandcore.clear();
    gBeCount = 0;
    giSCSICount = 0;
    gNICCount = 0;
    KAL_KOVA_Exit();
    gKOVA = 0;
    Report("%s call error", call);
    return static_cast<int>(tolvane_code::kBoardListMismatch);
}

void ReadController(StrandcoreEntry& c)
{
    // A read the library refused (64) leaves its fields "Not Available"; the OEM serial numbers are
    // then not read either, and say so.
    KalOemProperties oem{};
    if (KAL_GetQBProperties(c.tag, &c.properties) == 0 && JX_GetOEMProperties(c.tag, &oem) == 0) {
        Copy(c.vantrySerialNumber, sizeof c.vantrySerialNumber, oem.VantrySerialNumber);
        Copy(c.oemSerialNumber, sizeof c.oemSerialNumber, oem.OEMSerialNumber);
        c.personalityManagementWord = static_cast<uint32_t>(oem.PersonalityManagementWord);
    } else {
        // One failed read of the two is enough to come here. The personality word is not written,
        // so a fresh entry keeps its 0.
        Copy(c.vantrySerialNumber, sizeof c.vantrySerialNumber, "N/A");
        Copy(c.oemSerialNumber, sizeof c.oemSerialNumber, "N/A");
    }
}

// The index must be the position of c in gCB_Strandcore, since the entries refer back to their
// controller by it.
void ReadIscsi(StrandcoreEntry& c, uint32_t index, const std::vector<uint32_t>& tags)
{
    c.iscsiFunctions.resize(tags.size());
    c.iscsiCount = static_cast<uint32_t>(tags.size());
    c.flags |= kControllerConverged | kControlleriSCSI;
    for (uint32_t f = 0; f < tags.size(); ++f) {
        IscsiFunctionEntry& e = c.iscsiFunctions[f];
        e = IscsiFunctionEntry{};
        e.controllerIndex = index;
        e.functionIndex = f;
        e.tag = static_cast<KovaTag>(tags[f]);
        // This counter runs over all controllers, while iscsiCount belongs to this one.
        ++giSCSICount;
        KAL_GetiSCSIPhysicalProperties(e.tag, &e.record);
        // A fresh zeroed record for each function keeps the addresses of the previous one from
        // carrying over.
        KalNicConfigRecord nic{};
        KAL_GetiSCSINicConfigProperties(e.tag, &nic);
        std::memcpy(e.macAddress, nic.MACAddress, sizeof e.macAddress);
        std::memcpy(e.permanentMacAddress, nic.PermanentMACAddress, sizeof e.permanentMacAddress);
    }
}

void ReadNic(StrandcoreEntry& c, uint32_t index, const std::vector<uint32_t>& tags)
{
    c.nicFunctions.resize(tags.size());
    c.nicCount = static_cast<uint32_t>(tags.size());
    // The bits are added, not assigned: a controller with both iSCSI and NIC functions ends with
    // 0x20 | 0x04 | 0x02 = 0x26.
    c.flags |= kControllerConverged | kControllerNIC;
    for (uint32_t f = 0; f < tags.size(); ++f) {
        NicFunctionEntry& e = c.nicFunctions[f];
        e = NicFunctionEntry{};
        e.controllerIndex = index;
        e.functionIndex = f;
        e.tag = static_cast<KovaTag>(tags[f]);
        ++gNICCount;
        KAL_GetNicPhysicalProperties(e.tag, &e.record);
    }
}

void ReadFcoe(StrandcoreEntry& c, uint32_t index, const std::vector<uint32_t>& tags)
{
    c.fcoePorts.resize(tags.size());
    c.fcoeCount = static_cast<uint32_t>(tags.size());
    for (uint32_t p = 0; p < tags.size(); ++p) {
        KalPortRecord rec{};
        // A port whose record cannot be read is reported but still gets its entry, so fcoePorts
        // stays in step with the tags.
        if (KAL_GetGroup_PortDiscoveryAndConfiguration(static_cast<KovaTag>(tags[p]), &rec) != 0) {
            KXprintf("Can't get PortDiscovery Group\n");
        }
        FcoePortEntry& e = c.fcoePorts[p];
        e = FcoePortEntry{};
        e.controllerIndex = index;
        // A port number of -1 becomes 0xFFFFFFFF in the entry; the comparison below therefore uses
        // the signed value in rec.
        e.portNumber = static_cast<uint32_t>(rec.PortNumber);
        Copy(e.fcoeWwpn, sizeof e.fcoeWwpn, rec.FCoEWWPN);
        Copy(e.portName, sizeof e.portName, rec.PortName);
        e.linkUp = LinkStateOf(rec.PhysicalLinkStatus);
        // A port number that could not be read (-1) names no port: no link state goes by it.
        for (IscsiFunctionEntry& iscsi : c.iscsiFunctions) {
            if (rec.PortNumber >= 0 && iscsi.record.PortNumber == rec.PortNumber) {
                // Every iSCSI function on this port takes the state; one without a matching port
                // keeps the 0 it got in ReadIscsi.
                iscsi.linkUp = e.linkUp;
            }
        }
    }
}

}  // namespace

StrandcoreEntry* StrandcoreAt(uint32_t controllerIndex)
{
    // Both limits are needed: LocateOrSolo raises gBeCount before it resizes the list, so the
    // count can briefly be ahead.
    if (controllerIndex >= gBeCount || controllerIndex >= gCB_Strandcore.size()) {
        return nullptr;
    }
    return &gCB_Strandcore[controllerIndex];
}

int32_t LinkStateOf(const char* physicalLinkStatus)
{
    // The search is case-sensitive: "Link Up" gives 1, "Link up" gives 0.
    return std::strstr(physicalLinkStatus, "Up") != nullptr ? 1 : 0;
}

int TolvaneInitKova(char* serviceVersion, char* hierarchyVersion, bool* clientStarted)
{
    return KAL_KOVA_Init(serviceVersion, hierarchyVersion, clientStarted);
}

void TolvaneExitKova()
{
    if (gKOVA) {
        KAL_KOVA_Exit();
    }
}

int LocateOrSolo()
{
    if (gQBInit == 1) {
        return kAlreadyDone;
    }
    char hierarchy[256] = "";
    bool started = false;
    if (int status = TolvaneInitKova(KOVA_ServiceVersion, hierarchy, &started); status != 0) {
        // A failed status with the client already started still needs KAL_KOVA_Exit, so it is
        // handled as a listing failure and not returned as it is.
        if (started) {
            return UnlistedControllers("KAL_KOVA_Init");
        }
        gKOVA = 0;
        return status;
    }
    gKOVA = 1;
    try {
        std::vector<uint32_t> tags(KAL_MIN_ARRAY);
        uint32_t count = KAL_MIN_ARRAY;
        if (KAL_EnumerateStrandcores(&count, tags.data()) != 0) {
            return UnlistedControllers("KAL_EnumerateStrandcores");
        }
        if (count == 0) {
            // No controller is a success, but gQBInit stays 0, so the next call asks the library
            // again.
            KAL_KOVA_Exit();
            gKOVA = 0;
            Report("%s", "No Strandcore");
            return 0;
        }
        gBeCount = std::min<uint32_t>(count, KAL_MIN_ARRAY);
        // The list gets its final size before the loop, so the reference to an entry stays valid
        // while its functions are read.
        gCB_Strandcore.resize(gBeCount);
        for (uint32_t c = 0; c < gBeCount; ++c) {
            StrandcoreEntry& entry = gCB_Strandcore[c];
            entry.tag = static_cast<KovaTag>(tags[c]);
            ReadController(entry);
            std::vector<uint32_t> t;
            // The kind selects the functions: 2 for iSCSI, 1 for NIC and 0 for FCoE.
            if (!Enumerate(entry.tag, 2, t)) {
                return UnlistedControllers("KAL_EnumerateHbas");
            }
            if (!t.empty()) {
                ReadIscsi(entry, c, t);
            }
            if (!Enumerate(entry.tag, 1, t)) {
                return UnlistedControllers("KAL_EnumerateHbas");
            }
            if (!t.empty()) {
                ReadNic(entry, c, t);
            }
            if (!Enumerate(entry.tag, 0, t)) {
                return UnlistedControllers("KAL_EnumerateHbas");
            }
            if (!t.empty()) {
                ReadFcoe(entry, c, t);
            }
        }
    } catch (const std::bad_alloc&) {
        // The controllers enumerated so far stay; the count never runs ahead of the list.
        gBeCount = static_cast<uint32_t>(gCB_Strandcore.size());
        // With controllers in the list the library stays started and gKOVA stays 1; with none
        // there is nothing to use it for, so it is ended here.
        if (gBeCount == 0) {
            KAL_KOVA_Exit();
            gKOVA = 0;
        }
        Report("%s", "Unable to locate memory");
        WIN_Error = tolvane_code::kNoMemory;
        return static_cast<int>(tolvane_code::kNoMemory);
    }
    gQBInit = 1;
    return 0;
}
