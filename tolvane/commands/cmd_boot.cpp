// SETBOOTDEVICE, SETALTBOOT, READBOOTDEVICE, READALTBOOT, ENABLEBOOTDEVICE and DISABLEBOOTDEVICE:
// the boot device of a Fibre Channel port edited and shown directly in region 8 (x86 form) and
// region 9, read with the region dump and written with UPDATE_CFG (SLI-4 ports through the
// library's region write).
#include "BootCommands.h"
#include "CommandHandlers.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "BootRecords.h"
#include "CommonCode.h"
#include "ConfigRegions.h"
#include "EngineServices.h"
#include "LogMessageCommon.h"
#include "Report.h"
#include "Reset.h"
#include "SLI_Config.h"
#include "TolvaneErrorCodes.h"
#include "Wakeup.h"
#include "wintolvane.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

using namespace tolvane_code;

std::array<uint8_t, kRegion8X86Bytes> bios_var{};
std::array<uint8_t, kRegion9WriteBytes> AltBoot{};

namespace {

constexpr uint32_t kRegionReadFailed = 30;
constexpr uint32_t kNoBootCode = 37;
constexpr uint32_t kRegionWriteFailed = 38;
constexpr uint32_t kBootDeviceFlags = x86::kFlagDevice | x86::kFlagWwpn | x86::kFlagPlogiValid | x86::kFlagState;
constexpr uint32_t kOlderDriverDataSize = 108;

uint32_t Number(uint32_t board)
{
    return board + 1;
}

// Region 8 into bios_var: 0 only when all 60 bytes came back, since they are written back whole.
uint32_t ReadBiosVar(uint32_t board)
{
    bios_var.fill(0);
    return DumpWholeRegion(board, 8, bios_var, kRegion8X86Bytes);
}

// Region 8 from bios_var: the library's region write on SLI-4 ports, else UPDATE_CFG with the 60
// bytes in the block. 0, or the failing status.
uint32_t WriteBiosVar(uint32_t board)
{
    if (isSLI4(board)) {
        return DoUpdateConfig4(board, 8, kRegion8X86Bytes, bios_var);
    }
    MailboxBuf mb;
    BuildUpdateCfg(mb.span(), 2, 8, kRegion8X86Bytes);
    mb.bytes[mbx::kUpdType] = 2;  // req_type alone
    mb.bytes[mbx::kOwner] = mbx::kOwnerBit;
    std::copy(bios_var.begin(), bios_var.end(), mb.bytes.begin() + mbx::kUpdCfgData);
    return IssueMbox1(board, mb.span());
}

// A region read that failed because the region does not exist or was never initialised (SLI-4 dump
// statuses, else the adapter's mailbox statuses).
bool RegionNeverSetUp(uint32_t board, uint32_t status)
{
    if (isSLI4(board)) {
        return status == kDump4NotInitialised || status == kDump4NoEntry || status == kDump4NoValidEntry;
    }
    return status == kRegionNotInitialised || status == kRegionNoEntry || status == kRegionNoValidEntry;
}

// SLI-3 ports take the change at their next start.
uint32_t ResetAfterWrite(uint32_t board)
{
    return ResetAdapter(board, 1) != 0 ? kResetFailed : kOk;
}

void PutWwnWords(std::span<uint8_t> region, size_t at)
{
    PutLe32At(region, at, gWWN[0]);
    PutLe32At(region, at + 4, gWWN[1]);
}

// The alternate entry gALT of AltBoot from gWWN and gLUN; its D_ID and the other entries stay.
void FillAltEntry()
{
    PutSignature(AltBoot, gSigRegion9);
    const size_t at = Region9Entry(gALT - 1);
    PutWwnWords(AltBoot, at);
    AltBoot[at + 11] = static_cast<uint8_t>(gLUN);
}

// One UPDATE_CFG of AltBoot (256 bytes): SLI-2/3 ports take the bytes through the extension buffer,
// SLI-4 ports right after the block. Either way the block comes back with the adapter's own status.
uint32_t SendAltBoot(uint32_t board, uint16_t* status, uint32_t* rspInfo = nullptr)
{
    struct alignas(8) {
        std::array<uint8_t, slicfg::kMailboxBytes + kRegion9WriteBytes> bytes{};
    } image;
    image.bytes[mbx::kOwner] = mbx::kOwnerBit;
    image.bytes[mbx::kCommand] = MBX_UPDATE_CFG;
    image.bytes[mbx::kUpdType] = 2 | mbx::kUpdVbit | mbx::kUpdObit;
    PutHalf(image.bytes, mbx::kUpdRegion, 9);
    PutHalf(image.bytes, mbx::kUpdEntryLen, kRegion9WriteBytes);
    PutWord(image.bytes, mbx::kUpdByteLen, kRegion9WriteBytes);
    auto* block = reinterpret_cast<MAILBOX_t*>(image.bytes.data());
    uint32_t rc;
    if (isSLI4(board)) {
        PutWord(image.bytes, mbx::kUpdCfgData, kRegion9WriteBytes);  // the data's length, as the library sends it
        std::copy(AltBoot.begin(), AltBoot.end(), image.bytes.begin() + slicfg::kMailboxBytes);
        rc = VSK_IssueMboxWithRetryV2(board, block, static_cast<uint32_t>(image.bytes.size() / 4), 1, 100);
    } else {
        std::array<uint8_t, kRegion9WriteBytes> extension = AltBoot;
        rc = VSK_IssueMboxWithRetryEx(board, block, extension.data(), 5, 64, 32, 2, 100);
    }
    const uint16_t s = GetHalf(image.bytes, mbx::kStatus);
    *status = rc == 0 ? 0 : (s != 0 ? s : kMbxNotDelivered);
    if (rspInfo != nullptr)
        *rspInfo = GetWord(image.bytes, mbx::kUpdRspInfo);
    return rc;
}

// Region 9 from AltBoot: 0, or 38 after its messages (with the status the adapter answered).
uint32_t WriteAltBoot(uint32_t board)
{
    uint16_t status = 0;
    const bool sli4 = isSLI4(board) != 0;
    if (!sli4 && board < gAdapters.size() && gAdapters[board].mailboxDataSize == kOlderDriverDataSize) {
        Report("%s", "This older driver does not allow to write 256 bytes of data\n");
        return kRegionWriteFailed;
    }
    uint32_t rspInfo = 0;
    if (SendAltBoot(board, &status, &rspInfo) == 0) {
        return kOk;
    }
    if (sli4 && (rspInfo & 0xFFFF) == kRegionReinitialise) {
        // The SLI-4 adapter initialises the region itself when asked, then takes the write.
        std::array<uint8_t, kRegion9WriteBytes> bytes = AltBoot;
        if (ReinitialiseRegion4(board, 9, bytes, rspInfo) == 0 && SendAltBoot(board, &status) == 0) {
            return kOk;
        }
    } else if (!sli4 && RegionNeedsRebuild(status)) {
        // Only a region the adapter reports as damaged is worth its flash sector.
        Report("Update Config Region 9 Error %04x. Try to initialize...\n", status);
        if (ReconstructRegion(board, 9, kRegion9WriteBytes) != 0) {
            Report("%s", "Attempt to re-initialize Config Region 9 fails\n");
            return kRegionWriteFailed;
        }
        FillAltEntry();
        if (SendAltBoot(board, &status) == 0) {
            return kOk;
        }
    }
    Report("Update Config Region 9 Error %04x\n", status);
    return kRegionWriteFailed;
}

}  // namespace

uint32_t DoBootBiosEnabled(uint32_t board)
{
    WAKEUP_PARMS parms{};
    if (ReadWakeupParms(board, &parms) != 0) {
        Report("%s", "Read Wakeup Parms Error");
        return kReadWakeup;
    }
    uint32_t first = 0;
    std::memcpy(&first, &parms.boot_bios, sizeof first);
    return first != 0 ? kOk : kNoBootCode;
}

uint32_t SelectBootDevice(uint32_t board, uint8_t topology)
{
    bios_var.fill(0);
    PutSignature(bios_var, gSigRegion8_X86);
    if (const uint32_t rc = DumpWholeRegion(board, 8, bios_var, kRegion8X86Bytes); rc != 0) {
        PrintThree("adapter %u: Error status %x\n", Number(board), rc);
        PrintThree("%s", "Read Config Region Error\n");
        return kRegionReadFailed;
    }
    PutWwnWords(bios_var, x86::kWwpn);
    bios_var[x86::kLun] = static_cast<uint8_t>(gLUN);
    PutLe32At(bios_var, x86::kFlags, kBootDeviceFlags);
    bios_var[x86::kPlogi] = 1;  // 50 ms
    if (!isSLI4(board) && DoBootBiosEnabled(board) != kOk) {
        Report("%s", "No Boot Code enabled");
        return kNoBootCode;
    }
    bios_var[x86::kBootFlags] = static_cast<uint8_t>((bios_var[x86::kBootFlags] & 0xF2) | topology | x86::kBootEnable);
    if (const uint32_t rc = WriteBiosVar(board); rc != 0) {
        KXprintf("adapter %u: Error status %x\n", Number(board), rc);
        Report("%s", "Update Config Region Error");
        return kRegionWriteFailed;
    }
    return isSLI4(board) ? kOk : ResetAfterWrite(board);
}

uint32_t SelectAltBootDevice(uint32_t board)
{
    if (gALT < 1 || gALT > 7) {
        Report("%s", "Index out of range");
        return kNoAllOption;
    }
    if (!isSLI4(board) && DoBootBiosEnabled(board) != kOk) {
        Report("%s", "No Boot Code enabled");
        return kNoBootCode;
    }
    if (ReadBiosVar(board) != 0) {
        Report("%s", "Dump Config Region 8 Error");
        return kRegionReadFailed;
    }
    // The other entries are written back as read: only a region 9 the adapter reports as never set
    // up may be written anew; any other failed read, a short one included, would replace entries
    // never read with zeros. The bytes past the seven entries are kept as far as the region has them.
    AltBoot.fill(0);
    if (const uint32_t rc = DumpWholeRegion(board, 9, AltBoot, kRegion9Bytes); rc != 0) {
        if (!RegionNeverSetUp(board, rc)) {
            Report("%s", "Dump Config Region 9 Error");
            return kRegionReadFailed;
        }
        AltBoot.fill(0);
    }
    FillAltEntry();
    // Region 9 first: region 8 names the alternates only once they are there.
    if (const uint32_t rc = WriteAltBoot(board); rc != kOk) {
        return rc;
    }
    PutLe32At(bios_var, x86::kFlags, Le32At(bios_var, x86::kFlags) | x86::kFlagAlternates | x86::kFlagDevice);
    if (WriteBiosVar(board) != 0) {
        Report("%s", "Update Config Region 8 Error");
        return kRegionWriteFailed;
    }
    return kOk;
}

uint32_t ReadBootDeviceInfo(uint32_t board)
{
    if (ReadBiosVar(board) != 0) {
        return kRegionReadFailed;
    }
    Report("Boot Device WWN: %08lX   %08lX", static_cast<unsigned long>(Le32At(bios_var, x86::kWwpn)),
           static_cast<unsigned long>(Le32At(bios_var, x86::kWwpn + 4)));
    Report("Boot Device LUN: %d", bios_var[x86::kLun]);
    switch (bios_var[x86::kBootFlags] & x86::kTopologyMask) {
    case 0x04:
        Report("%s", "Topology:        Point-to-Point");
        break;
    case 0x0C:
        Report("%s", "Topology:        Arbitrated Loop");
        break;
    case 0x08:
        Report("%s", "Topology:        Auto - Point-to-Point First");
        break;
    default:
        Report("%s", "Topology:        Auto - Arbitrated Loop First");
        break;
    }
    // The state is what the boot code acts on: boot from SAN on or off.
    Report("%s", (bios_var[x86::kBootFlags] & x86::kBootEnable) != 0 ? "Current State: Enabled"
                                                                      : "Current State: Disabled");
    return kOk;
}

uint32_t ReadAltBootDeviceInfo(uint32_t board)
{
    AltBoot.fill(0);
    // Entries that did not come back are not shown as zeros.
    const uint32_t rc = DumpWholeRegion(board, 9, AltBoot, kRegion9Bytes);
    if (rc != 0 && rc != 3 && rc != kDump4NoEntry && rc != kDump4NoValidEntry) {
        std::printf("Failed to dump config region 9\n");
        std::fflush(stdout);
        return kRegionReadFailed;
    }
    if (rc != 0) {
        AltBoot.fill(0);
    }
    for (size_t k = 0; k < 7; ++k) {
        const size_t at = Region9Entry(k);
        Report("Alt Boot %d-  ", static_cast<int>(k + 1));
        Report("   Boot Device WWN: %08lX   %08lX", static_cast<unsigned long>(Le32At(AltBoot, at)),
               static_cast<unsigned long>(Le32At(AltBoot, at + 4)));
        Report("   Boot Device LUN: %d", AltBoot[at + 11]);
    }
    return kOk;
}

namespace {

uint32_t SwitchBootDevice(uint32_t board, bool enable)
{
    if (!enable) {
        DebugLog("\n[DoDisableBootDevice]\n");
    }
    if (const uint32_t rc = ReadBiosVar(board); rc != 0) {
        if (!enable) {
            DebugLog("[DoDisableBootDevice] - DumpConfigRegion 8 Error zevStat %u\n", rc);
        }
        Report("%s", enable ? "Dump Config Region 8 Error" : "Dump Config Region 8 Error\n");
        return kRegionReadFailed;
    }
    PutLe32At(bios_var, x86::kFlags, Le32At(bios_var, x86::kFlags) | x86::kFlagState);
    if (enable) {
        bios_var[x86::kBootFlags] |= x86::kBootEnable;
    } else {
        bios_var[x86::kBootFlags] &= static_cast<uint8_t>(~x86::kBootEnable);
    }
    const uint32_t rc = WriteBiosVar(board);
    if (!enable) {
        DebugLog("[DoDisableBootDevice] - IssueMbox1 Update Config Region 8 zevStat %u\n", rc);
    }
    if (rc != 0) {
        if (enable) {
            KXprintf("adapter %u: Error status %x\n", Number(board), rc);
            Report("%s", "Update Config Region Error");
        } else {
            Report("%s", "Update Config Region 8 Error\n");
        }
        return kRegionWriteFailed;
    }
    const uint32_t code = isSLI4(board) ? kOk : ResetAfterWrite(board);
    if (code == kOk) {
        Report("%s", "Configuration changes have been successfully written.\n");
        Report("%s", "Please reboot the system for the changes to take effect.\n");
    }
    return code;
}

}  // namespace

uint32_t DoEnableBootDevice(uint32_t board)
{
    return SwitchBootDevice(board, true);
}

uint32_t DoDisableBootDevice(uint32_t board)
{
    return SwitchBootDevice(board, false);
}

// ---- command words -----------------------------------------------------------------------------------

namespace {

// LUN and world-wide-name parameters of SETBOOTDEVICE and SETALTBOOT into the globals (their ranges
// were checked with the parameters).
void TakeLunAndWwn(const ParsedParams& p)
{
    gLUN = p.Number(Key::L);
    gWWN[0] = p.Number(Key::W0);
    gWWN[1] = p.Number(Key::W1);
}

}  // namespace

uint32_t CmdSetBootDevice(CommandContext& ctx)
{
    const ParsedParams& p = ctx.params;
    TakeLunAndWwn(p);
    gTopology1 = p.Number(Key::T);
    static constexpr uint8_t kTopologyBits[4] = {0x0C, 0x04, 0x00, 0x08};
    return SelectBootDevice(ctx.index, kTopologyBits[gTopology1 & 3]);
}

uint32_t CmdSetAltBoot(CommandContext& ctx)
{
    TakeLunAndWwn(ctx.params);
    gALT = ctx.params.Number(Key::I);
    return SelectAltBootDevice(ctx.index);
}

uint32_t CmdReadBootDevice(CommandContext& ctx)
{
    return ReadBootDeviceInfo(ctx.index);
}

uint32_t CmdReadAltBoot(CommandContext& ctx)
{
    return ReadAltBootDeviceInfo(ctx.index);
}

uint32_t CmdEnableBootDevice(CommandContext& ctx)
{
    return DoEnableBootDevice(ctx.index);
}

uint32_t CmdDisableBootDevice(CommandContext& ctx)
{
    return DoDisableBootDevice(ctx.index);
}
