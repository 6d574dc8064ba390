// The world-wide-name words: SCRIPTWWPN, SCRIPTWWNN, SCRIPTVWWPN, SCRIPTVWWNN, WRITEWWN, RESTORENVWWN,
// RESTOREDEFWWN, SAVEWWN, RESTOREWWN and the hidden factory command, over the name operations of
// the adapter I/O (Wwn.h).
#include "CommandHandlers.h"

#include "AdapterList.h"
#include "FrontEndGlobals.h"
#include "Report.h"
#include "TolvaneErrorCodes.h"
#include "Wwn.h"
#include "wintolvane.h"

#include <cstdio>

using namespace tolvane_code;

namespace {

// The outcome of a name change on one adapter: the failure line, or the completion line and the
// reboot line that every name change asks for.
uint32_t Outcome(const char* command, uint32_t index, uint32_t status)
{
    if (status != kOk) {
        Report("%s on Adapter %u failed\n", command, index + 1);
        return status;
    }
    Report("%s on Adapter %u Completed\n", command, index + 1);
    Report("%s", "Please REBOOT the system now to activate the new WWN\n");
    return kOk;
}

enum class Name { Port, Node };

// The scripted name commands: w0= and w1= become the port or the node name, the other name is
// zeroed so that the adapter keeps its own.
uint32_t ScriptName(const CommandContext& ctx, const char* command, Name name, bool isVolatile)
{
    uint32_t* to = name == Name::Port ? gWWN : gWWNN;
    uint32_t* other = name == Name::Port ? gWWNN : gWWN;
    to[0] = ctx.params.Number(Key::W0);
    to[1] = ctx.params.Number(Key::W1);
    other[0] = 0;
    other[1] = 0;
    const uint32_t status = isVolatile ? changeVWWN(ctx.index) : changeWWN(ctx.index, 1);
    return Outcome(command, ctx.index, status);
}

// The file parameter of SAVEWWN and RESTOREWWN, kept where the handlers of the region commands
// look for it too.
const char* FileParameter(const CommandContext& ctx)
{
    std::snprintf(GselectedInputFileName, sizeof GselectedInputFileName, "%s", ctx.params.Text(Key::C).c_str());
    return GselectedInputFileName;
}

uint32_t WriteOneName(uint32_t index)
{
    const uint32_t status = writeOneWWN(index, 1);
    return Outcome("writeWWN", index, status) == kOk ? kOk : kWriteWwnFailed;
}

}  // namespace

uint32_t CmdScriptWwpn(CommandContext& ctx)
{
    return ScriptName(ctx, "scriptWWPN", Name::Port, false);
}

uint32_t CmdScriptWwnn(CommandContext& ctx)
{
    return ScriptName(ctx, "scriptWWNN", Name::Node, false);
}

uint32_t CmdScriptVwwpn(CommandContext& ctx)
{
    return ScriptName(ctx, "scriptVWWPN", Name::Port, true);
}

uint32_t CmdScriptVwwnn(CommandContext& ctx)
{
    return ScriptName(ctx, "scriptVWWNN", Name::Node, true);
}

uint32_t CmdWriteWwn(CommandContext& ctx)
{
    if (!ctx.params.all) {
        return WriteOneName(ctx.index);
    }
    // Every Fibre Channel port in turn; the first failure ends the walk.
    for (uint32_t i = 0; i < gAdapterCount && i < gAdapters.size(); ++i) {
        if (WriteOneName(i) != kOk) {
            return kWriteWwnFailed;
        }
    }
    return kOk;
}

uint32_t CmdRestoreNvWwn(CommandContext& ctx)
{
    return Outcome("restoreNVWWN", ctx.index, clearVolatileWWN(ctx.index, 1));
}

uint32_t CmdRestoreDefWwn(CommandContext& ctx)
{
    return Outcome("restoreDefWWN", ctx.index, restoreOriginalWWN(ctx.index, 1));
}

uint32_t CmdSaveWwn(CommandContext& ctx)
{
    // The operation sets the command error code only when it fails.
    WIN_Error = kOk;
    ReadAndSaveWWN(ctx.index, FileParameter(ctx));
    return WIN_Error;
}

uint32_t CmdRestoreWwn(CommandContext& ctx)
{
    return Outcome("restoreWWN", ctx.index, RestoreWWN(ctx.index, FileParameter(ctx)));
}

uint32_t CmdFactoryAddress(CommandContext&)
{
    return writeIEEE();
}
