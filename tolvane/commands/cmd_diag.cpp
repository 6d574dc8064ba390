// The test, dump and PHY words: PCILOOPBACK, DMATEST, INTLOOPBACK, PHYLOOPBACK, MACLOOPBACK,
// EXTLOOPBACK (with its loopback plug check on converged functions), DUMP, LOADIMAGE and READVITESSE,
// over the diagnostics (FcDiagnostics.h), the converged dump (CnaDump.h) and the PHY loader.
#include "CommandHandlers.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "CnaDump.h"
#include "FcDiagnostics.h"
#include "PhyLoader.h"
#include "Report.h"
#include "Reset.h"
#include "TolvaneErrorCodes.h"
#include "TolvaneStrandcore.h"
#include "wintolvane.h"

#include <cstdio>
#include <optional>

using namespace tolvane_code;

namespace {

constexpr uint32_t kPhyImageRegular = 1;

uint32_t IncorrectTestParameters()
{
    Report("%s", "Incorrect Test Parameters");
    return kTestParameters;
}

// The Fibre Channel tests of one mask on the adapters the parser marked.
uint32_t RunFcTests(uint32_t mask)
{
    GTestMask = mask;
    return RunTestThruCmd();
}

// PHYLOOPBACK and MACLOOPBACK: converged functions only.
uint32_t ConvergedLoopback(int wordCount, uint32_t loopbackType)
{
    gTestOnOrsolo = 0;
    if (getTestParms4v2(wordCount, loopbackType) == 0) {
        return IncorrectTestParameters();
    }
    if (gTestOnOrsolo == 0) {
        Report("%s", "Command not supported");
        return kNotSupported;
    }
    return RunOrsoNWLoopback(gSelectedAdapter);
}

// The link-up flag that tells whether a loopback plug closes the converged function's port, or
// nothing when the function's controller keeps none for it.
std::optional<int32_t> PlugLink(uint32_t index)
{
    const AdapterListEntry& entry = gAdapters[index];
    if (isHBATypeStrandcoreNIC(index) == 0) {
        return entry.linkUp;
    }
    const StrandcoreEntry* controller = StrandcoreAt(entry.controllerIndex);
    if (controller == nullptr) {
        return std::nullopt;
    }
    // A NIC function keeps no link state of its own: its controller's iSCSI function or FCoE port
    // of the same position does. A position past the controller's list has none to test.
    const uint32_t i = entry.functionIndex;
    if ((controller->flags & kControlleriSCSI) != 0) {
        return i < controller->iscsiFunctions.size() ? std::optional<int32_t>(controller->iscsiFunctions[i].linkUp)
                                                     : std::nullopt;
    }
    if ((controller->flags & kControllerFCoE) != 0) {
        return i < controller->fcoePorts.size() ? std::optional<int32_t>(controller->fcoePorts[i].linkUp)
                                                : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

uint32_t CmdPciLoopback(CommandContext& ctx)
{
    if (getTestParms(ctx.wordCount) == 0) {
        return IncorrectTestParameters();
    }
    return RunFcTests(kTestMaskPci);
}

uint32_t CmdDmaTest(CommandContext& ctx)
{
    std::snprintf(gSelectedPattern, sizeof gSelectedPattern, "%s", ctx.params.Text(Key::P).c_str());
    gTestByteCount = ctx.params.Number(Key::C);
    gTestRepeatCount = static_cast<int>(ctx.params.Number(Key::R));
    return RunDmaTest1(ctx.index);
}

uint32_t CmdIntLoopback(CommandContext& ctx)
{
    gTestOnOrsolo = 0;
    if (getTestParms4(ctx.wordCount, 0) == 0) {
        return IncorrectTestParameters();
    }
    if (gTestOnOrsolo != 0) {
        return RunOrsoNWLoopback(gSelectedAdapter);
    }
    return RunFcTests(kTestMaskInternal);
}

uint32_t CmdPhyLoopback(CommandContext& ctx)
{
    return ConvergedLoopback(ctx.wordCount, 2);
}

uint32_t CmdMacLoopback(CommandContext& ctx)
{
    return ConvergedLoopback(ctx.wordCount, 1);
}

uint32_t CmdExtLoopback(CommandContext& ctx)
{
    gTestOnOrsolo = 0;
    if (getTestParms4(ctx.wordCount, 1) == 0) {
        return IncorrectTestParameters();
    }
    if (gTestOnOrsolo == 0) {
        return RunFcTests(kTestMaskExternal);
    }
    const uint32_t index = gSelectedAdapter;
    if (isHBATypeStrandcoreNIC(index) != 0 && gKOVA == 0) {
        Report("%s", "KOVA not available");
        return kNoKova;
    }
    if (const std::optional<int32_t> link = PlugLink(index); link && *link == 0) {
        Report("%s", "NO loopback plug - Unable to run External Loopback");
        return kNoLoopbackPlug;
    }
    return RunOrsoNWLoopback(index);
}

uint32_t CmdDump(CommandContext& ctx)
{
    // A dump that was not written is a failure of the command, whatever step failed.
    return Dump(ctx.index, 1, 1, 0);
}

uint32_t CmdLoadImage(CommandContext& ctx)
{
    const int pause = ctx.params.Number(Key::T) == kPhyImageRegular ? 0 : 1;
    std::snprintf(GselectedInputFileName, sizeof GselectedInputFileName, "%s", ctx.params.Text(Key::I).c_str());
    WIN_Error = kOk;
    LoadVitesseImage(ctx.index, GselectedInputFileName, pause);
    return WIN_Error;
}

uint32_t CmdReadVitesse(CommandContext& ctx)
{
    // Some refusals are only returned, others only left in WIN_Error.
    WIN_Error = kOk;
    const uint32_t status = temp_ReadVitesse(ctx.wordCount);
    return status != kOk ? status : WIN_Error;
}
