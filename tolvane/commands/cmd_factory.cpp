// FACTORYDEFAULTS: the family paths of one adapter, and the all-adapters run that resets each
// converged controller and each Torvik FC adapter once, with its done table and summary.
#include "FactoryDefaults.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "Board.h"
#include "BootCommands.h"
#include "CommandHandlers.h"
#include "CommonCode.h"
#include "KalProfile.h"
#include "LogMessageCommon.h"
#include "Reset.h"
#include "TolvaneErrorCodes.h"
#include "TolvaneStrandcore.h"
#include "Wwn.h"
#include "wintolvane.h"

#include <libvoska_api.h>

#include <new>
#include <optional>
#include <vector>

using namespace tolvane_code;

namespace {

// The fold-up code for an FC sequence with a failed step, a KAL reset that did not succeed and an
// all-adapters run with at least one failure.
constexpr uint32_t kFactoryFailed = kFactoryDefaultsFailed;  // 91
constexpr const char* kSeparator = "\n--------------------------------------------\n";

enum class FactoryPath { PellanKova, PellanSli4, TorvikFC, Zandor, None };

// Sorts an entry by its board ids, first match wins: an entry that either id marks as Pellan does
// not reach the Torvik FC and Zandor tests. The index must already be below gAdapters.size(),
// because the entry is read without a check.
FactoryPath PathOf(uint32_t index)
{
    const AdapterListEntry& e = gAdapters[index];
    if (isPellanBoard(e.pciDeviceId) || isPellanBoard(static_cast<int>(e.cnaDeviceId))) {
        // The same Pellan board takes a different route depending on gKOVA at the moment of the
        // call: through the KAL layer when it is nonzero, otherwise through
        // setFactoryDefaultsSLI4.
        return gKOVA != 0 ? FactoryPath::PellanKova : FactoryPath::PellanSli4;
    }
    if (isTorvikFCBoard(e.pciDeviceId)) {
        return FactoryPath::TorvikFC;
    }
    if (isZandorBoard(e.pciDeviceId)) {
        return FactoryPath::Zandor;
    }
    return FactoryPath::None;
}

// Success looks different per path: the Zandor routine answers kOk, while the KOVA routine answers
// kRebootToActivate. A path of None reaches no adapter and yields kNotSupported.
uint32_t RunPath(FactoryPath path, uint32_t index)
{
    switch (path) {
    case FactoryPath::PellanKova:
        return setFactoryDefaultsSLI4viaKOVA(index);
    case FactoryPath::PellanSli4:
    case FactoryPath::TorvikFC:
        return setFactoryDefaultsSLI4(index);
    case FactoryPath::Zandor:
        return setFactoryDefaultsFC(index);
    case FactoryPath::None:
        break;
    }
    return kNotSupported;
}

// The PCI domain of a Fibre Channel driver port, or nothing when the library cannot tell it.
std::optional<uint64_t> DomainOf(uint32_t index)
{
    VSK_PCIIds ids{};
    if (VSK_GetPCIIds(index, &ids) != 0) {
        return std::nullopt;
    }
    return ids.pciSegment;
}

// Walks the adapters with one status byte each. A reset also marks the entries that share the
// hardware, so the walk skips them later: if entries 0 and 1 sit on one controller, resetting
// entry 0 fills done[0] and done[1], and entry 1 just reports the stored status.
uint32_t AllAdapters()
{
    std::vector<uint8_t> done;
    try {
        done.assign(gTotalHBAs, kFactoryNotDone);
    } catch (const std::bad_alloc&) {
        PrintThree("Unable to allocate memory\n");
        return kNoMemory;
    }
    bool supported = false;
    // On the Pellan and Torvik FC paths kRebootToActivate is the good outcome and counts as
    // offline; another status counts as failed. Entries skipped through the table add to neither,
    // so the totals count resets, not ports.
    uint32_t offline = 0;
    uint32_t failed = 0;
    for (uint32_t i = 0; i < gTotalHBAs && i < gAdapters.size(); ++i) {
        PrintThree("%s", kSeparator);
        PrintThree("Processing HBA: %u\n", i + 1);
        if (done[i] != kFactoryNotDone) {
            PrintThree("factorydefaults has already executed on this adapter\n");
            PrintThree("factorydefaults status %d\n", done[i]);
            continue;
        }
        const FactoryPath path = PathOf(i);
        // Stays kNotSupported for a path of None, so the status line below still has a value to
        // print and neither counter moves.
        uint32_t status = kNotSupported;
        switch (path) {
        case FactoryPath::PellanKova:
        case FactoryPath::PellanSli4:
        case FactoryPath::TorvikFC:
            supported = true;
            PrintThree(path == FactoryPath::PellanKova ? "Executing setFactoryDefaultsSLI4viaKOVA\n"
                                                       : "Executing setFactoryDefaultsSLI4\n");
            status = RunPath(path, i);
            // Marked here before the helpers run, because updateFcFactoryDefResetState marks
            // nothing, not even this entry, when the PCI domain is unknown. The status has to fit
            // a byte and differ from kFactoryNotDone, or the entry would look unprocessed.
            done[i] = static_cast<uint8_t>(status);
            // Torvik FC ports are grouped by PCI domain and bus, Pellan entries by their
            // controller index.
            if (path == FactoryPath::TorvikFC) {
                updateFcFactoryDefResetState(i, status, done);
            } else {
                updateXcnaFactoryDefResetState(i, status, done);
            }
            (status == kRebootToActivate ? offline : failed) += 1;
            break;
        case FactoryPath::Zandor:
            // Each Zandor port runs the whole sequence by itself: the table is not updated.
            supported = true;
            PrintThree("Executing setFactoryDefaultsFC\n");
            status = RunPath(path, i);
            failed += status != kOk ? 1 : 0;
            break;
        case FactoryPath::None:
            PrintThree("factorydefaults is not supported on this adapter\n");
            break;
        }
        PrintThree("factorydefaults status %u\n", status);
    }
    PrintThree("%s", kSeparator);
    if (!supported) {
        PrintThree("No supported adapters found\n");
        return kNotSupported;
    }
    // A failure outranks a pending reboot: with failed = 1 and offline = 2 the run prints the
    // failure line and returns kFactoryFailed.
    if (failed != 0) {
        PrintThree("factorydefaults failed on %u supported adapter(s)\n", failed);
        return kFactoryFailed;
    }
    if (offline != 0) {
        PrintThree("%u adapter(s) are now offline and will exhibit inconsistent behavior\n", offline);
        PrintThree("Please REBOOT the system now to activate factory default configuration\n");
        return kRebootToActivate;
    }
    return kOk;
}

// Resets through one entry and returns the path's status unchanged, where the all-adapters run
// condenses its results. No done table is involved, so sibling ports are not mentioned.
uint32_t OneAdapter(uint32_t index)
{
    const FactoryPath path = PathOf(index);
    if (path == FactoryPath::PellanKova) {
        PrintThree("Executing setFactoryDefaultsSLI4viaKOVA\n");
    } else if (path == FactoryPath::PellanSli4) {
        PrintThree("Executing setFactoryDefaultsSLI4\n");
    }
    const uint32_t status = RunPath(path, index);
    const uint32_t number = index + 1;
    switch (status) {
    case kRebootToActivate:
        PrintThree("HBA %u is now offline and will exhibit inconsistent behavior\n", number);
        PrintThree("Please REBOOT the system now to activate factory default configuration\n");
        break;
    case kNotSupported:
        PrintThree("factorydefaults is not supported on HBA %u\n", number);
        break;
    case kOk:
        PrintThree("factorydefaults complete on HBA %u\n", number);
        break;
    default:
        PrintThree("factorydefaults error %u on HBA %u\n", status, number);
        break;
    }
    return status;
}

}  // namespace

uint32_t setFactoryDefaultsSLI4viaKOVA(uint32_t index)
{
    DebugLog("\n[setFactoryDefaultsSLI4viaKOVA]\n");
    // PathOf picks this route only while gKOVA is nonzero, so this test matters to callers that
    // come here directly.
    if (gKOVA == 0) {
        DebugLog("\n[setFactoryDefaultsSLI4viaKOVA] - KOVA init failed\n");
        WIN_Error = kNoKova;
        return WIN_Error;
    }
    const StrandcoreEntry* controller = index < gAdapters.size() ? StrandcoreAt(gAdapters[index].controllerIndex) : nullptr;
    // An entry that names no controller has nothing to reset: that is a failure, never a success.
    const int rc = controller != nullptr ? KAL_ResetFactoryDefaults(controller->tag) : KAL_STATUS_BAD_ARGUMENT;
    // There is no kOk from this function: a successful KAL reset still needs a reboot before the
    // defaults are active.
    const uint32_t result = rc == 0 ? kRebootToActivate : kFactoryFailed;
    DebugLog("\n[setFactoryDefaultsSLI4viaKOVA] - KAL_ResetFactoryDefaults rmSstatus %d cluStatus %u\n", rc, result);
    WIN_Error = result;
    return result;
}

uint32_t setFactoryDefaultsFC(uint32_t index)
{
    bool failed = false;
    // Records a step's status without stopping the sequence, so a failed boot-parameter step does
    // not keep the names, the port or the reset from being handled. WIN_Error is overwritten by
    // each step; failed keeps the memory of an earlier error.
    auto step = [&failed](uint32_t status) {
        WIN_Error = status;
        failed = failed || status != kOk;
        return status;
    };
    DebugLog("\n[setFactoryDefaultsFC]\n");
    DebugLog("\n[setFactoryDefaultsFC] - Clearing x86 boot settings...\n");
    step(CLU_SetDefaultBootParams(index, "x86init"));
    DebugLog("\n[setFactoryDefaultsFC] - Clearing efi boot settings...\n");
    step(CLU_SetDefaultBootParams(index, "efiinit"));
    DebugLog("\n[setFactoryDefaultsFC] - Restoring the non-volatile WWPN and WWNN addresses...\n");
    step(clearVolatileWWN(index, 0));
    DebugLog("\n[setFactoryDefaultsFC] - Setting the factory IEEE addresses...\n");
    step(restoreOriginalWWN(index, 0));
    DebugLog("\n[setFactoryDefaultsFC] - Enabling boot code...\n");
    step(enableAdapterBootCode(index, 0, 1));
    DebugLog("\n[setFactoryDefaultsFC] - Enabling the adapter port...\n");
    step(CLU_EnableAdapterPort(index));
    const uint32_t reset = step(ResetAdapter(index, 1));
    DebugLog("\n[setFactoryDefaultsFC] - ResetAdapter vskStatus %u\n", reset);
    // Needed because WIN_Error holds just the last step's status: if restoring the names fails and
    // the reset succeeds, it reads kOk until this line turns it into kFactoryFailed.
    WIN_Error = failed ? kFactoryFailed : kOk;
    return WIN_Error;
}

void updateFcFactoryDefResetState(uint32_t index, uint32_t status, std::span<uint8_t> done)
{
    if (index >= gAdapterCount || index >= gAdapters.size()) {
        return;
    }
    const AdapterListEntry& self = gAdapters[index];
    const std::optional<uint64_t> domain = DomainOf(index);
    // Only ports of the same adapter: the driver's own ports of this family on this domain and bus.
    // A port whose domain cannot be told is processed by itself rather than taken as done.
    for (uint32_t j = 0; j < gAdapterCount && j < gAdapters.size() && j < done.size(); ++j) {
        const AdapterListEntry& other = gAdapters[j];
        // The bus and board tests come before DomainOf, so the library is asked only about ports
        // that could still match.
        if (other.pciBusNumber != self.pciBusNumber || !isTorvikFCBoard(other.pciDeviceId)) {
            continue;
        }
        // The domain of the entry itself is already known and is not queried a second time.
        const std::optional<uint64_t> otherDomain = j == index ? domain : DomainOf(j);
        if (domain && otherDomain && *domain == *otherDomain) {
            done[j] = static_cast<uint8_t>(status);
        }
    }
}

void updateXcnaFactoryDefResetState(uint32_t index, uint32_t status, std::span<uint8_t> done)
{
    if (index >= gAdapters.size()) {
        return;
    }
    const uint32_t controller = gAdapters[index].controllerIndex;
    // An entry that names no controller shares it with nothing.
    if (StrandcoreAt(controller) == nullptr) {
        if (index < done.size()) {
            done[index] = static_cast<uint8_t>(status);
        }
        return;
    }
    // Spreads the status over the controller's functions: with controller indexes 0, 0, 1 and
    // index 0, entries 0 and 1 are marked and entry 2 keeps its own turn. Entries that are not of
    // the Strandcore type are left out even if their controllerIndex holds the same number.
    for (uint32_t j = 0; j < gTotalHBAs && j < gAdapters.size() && j < done.size(); ++j) {
        if (isHBATypeStrandcore(j) && gAdapters[j].controllerIndex == controller) {
            done[j] = static_cast<uint8_t>(status);
        }
    }
}

// With all nonzero the index is ignored, which is why CmdFactoryDefaults can pass 0 there.
uint32_t setFactoryDefaults(uint32_t index, int all)
{
    WIN_Error = all != 0 ? AllAdapters() : OneAdapter(index);
    return WIN_Error;
}

// ---- command words -----------------------------------------------------------------------------------

uint32_t CmdFactoryDefaults(CommandContext& ctx)
{
    return ctx.params.all ? setFactoryDefaults(0, 1) : setFactoryDefaults(ctx.index, 0);
}
