// The configuration-region and VPD words: READCONFIG, WRITEVPD, SAVEVPD and VPD, over the region
// reads and writes (ConfigRegions.h), the VPD check (VpdEdit.h) and the VPD listing (Clu_Vpd.h).
#include "CommandHandlers.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "Board.h"
#include "ConfigRegions.h"
#include "DiagServices.h"
#include "Report.h"
#include "Reset.h"
#include "TolvaneErrorCodes.h"
#include "VpdEdit.h"
#include "wintolvane.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace tolvane_code;

namespace {

constexpr uint32_t kVpdRegion = 14;

void SetFileParameter(const std::string& path)
{
    std::snprintf(GselectedInputFileName, sizeof GselectedInputFileName, "%s", path.c_str());
}

// Orsolo NIC and iSCSI functions keep their VPD where this command does not read it.
bool VpdRefused(uint32_t index)
{
    if (index < gAdapterCount || !(isHBATypeStrandcoreNIC(index) || isHBATypeStrandcoreiSCSI(index))) {
        return false;
    }
    const int id = static_cast<int>(gAdapters[index].cnaDeviceId);
    return isOrsoloBoard(id) != 0 && isQuilletBoard(id) == 0 && isPellanBoard(id) == 0;
}

}  // namespace

uint32_t CmdReadConfig(CommandContext& ctx)
{
    if (ctx.params.Has(Key::R)) {
        gRegion = ctx.params.Number(Key::R);
    }
    if (ctx.params.Has(Key::L)) {
        gConfigLength = ctx.params.Number(Key::L);
    }
    // A SAVEVPD earlier in the script must not turn this read into a write over its saved file.
    gWriteVPD = 0;
    return ReadConfigRegion(ctx.index);
}

uint32_t CmdWriteVpd(CommandContext& ctx)
{
    gRegion = kVpdRegion;
    SetFileParameter(ctx.params.Text(Key::C));
    std::vector<uint8_t> data;
    if (!ReadRegionFile(GselectedInputFileName, data)) {
        return WIN_Error;
    }
    gConfigLength = static_cast<uint32_t>(data.size());
    if (data.size() > kRegionFileMax) {
        Report("VPD File Size more than %u bytes", kRegionFileMax);
        return kArgumentLength;
    }
    // Region 14 is the adapter's VPD: bytes that are not VPD with a verifying checksum would leave
    // the adapter without readable VPD.
    if (!VpdFileVerifies(data)) {
        Report("%s", "Not a VPD file with a valid RV checksum");
        return kBadValue;
    }
    DoConfigRegionBytes(ctx.index, data);
    const uint32_t written = WIN_Error;
    if (isHBATypeStrandcoreFCoE(ctx.index)) {
        return written;
    }
    const uint32_t status = ResetAdapter(ctx.index, 1);
    if (written == kOk && status != 0) {
        Report("Reset Adapter %u failed Status %x", ctx.index + 1, status);
        return kResetFailed;
    }
    return written;
}

uint32_t CmdSaveVpd(CommandContext& ctx)
{
    gRegion = kVpdRegion;
    gConfigLength = kRegionSaveBytes;
    gWriteVPD = 1;
    SetFileParameter(ctx.params.Text(Key::I));
    return ReadConfigRegion(ctx.index);
}

uint32_t CmdVpd(CommandContext& ctx)
{
    if (VpdRefused(ctx.index)) {
        Report("Command not supported on Adapter Number: %u\n", ctx.index + 1);
        return kNotSupported;
    }
    return static_cast<uint32_t>(CLU_PrintVPD(static_cast<int>(ctx.index), &vpd, 1));
}
