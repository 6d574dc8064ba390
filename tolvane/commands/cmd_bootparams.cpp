// GETBOOTPARAMS and SETDEFBOOTPARAMS: the boot-from-SAN parameters of one Fibre Channel port in the
// x86 (regions 0, 8, 9), EFI (regions 0, 10) and OpenBoot (region 8) forms, read into the
// boot-parameter records, shown, reset to their defaults and written back.
#include "BootCommands.h"
#include "CommandHandlers.h"

#include "AdapterClass.h"
#include "BootRegions.h"
#include "CommonCode.h"
#include "ConfigRegions.h"
#include "LogMessageCommon.h"
#include "TolvaneErrorCodes.h"
#include "wintolvane.h"

#include <cstring>
#include <string_view>

using namespace tolvane_code;

namespace {

// Shows and resets a port's boot-from-SAN parameters in three forms, x86, EFI and OpenBoot, chosen
// by a keyword. Configuration regions and wakeup parameters are read into buffers and combined
// into one record, which is either printed or partly cleared and split into regions again for
// writing. A region without an entry does not stop the reading; other failed reads end the command
// before the record is used. The init keywords pass no record and go to separate initialising
// routines. A wrong keyword also sets WIN_Error.
constexpr const char* STR_BFS_DISPLAY_SPACES1 = "   ";
constexpr const char* STR_BFS_DISPLAY_HDR_1A = "\nParameter Name         Value";
constexpr const char* STR_BFS_DISPLAY_HDR_1B = "\n--------------         -----";
constexpr const char* STR_BFS_DISPLAY_STD = "\n Standard Parameters";
constexpr const char* STR_BFS_DISPLAY_ADV = "\n Advanced Parameters";
constexpr const char* STR_BFS_DISPLAY_DEV = "\n Boot Device Parameters";
constexpr const char* STR_BFS_DISPLAY_HDR_X86_1A = "\n  Entry  Lun    D_ID        TargetWwpn";
constexpr const char* STR_BFS_DISPLAY_HDR_X86_1B = "\n  -----  ---  ------  -----------------------";
constexpr const char* STR_BFS_DISPLAY_HDR_EFI_1A = "\n  Entry  Lun    D_ID        TargetWwpn";
constexpr const char* STR_BFS_DISPLAY_HDR_EFI_1B = "\n  -----  ---  ------  -----------------------";
// Replaces the pair above when a LUN is greater than 255; its Lun column is eight characters wide
// instead of three.
constexpr const char* STR_BFS_DISPLAY_HDR_EFI_2A = "\n  Entry       Lun    D_ID        TargetWwpn";
constexpr const char* STR_BFS_DISPLAY_HDR_EFI_2B = "\n  -----  --------  ------  -----------------------";

struct ValueText {
    int32_t value;
    const char* text;
};

// Adds the text of the first matching entry to the number the display functions have already
// printed. A value outside the table gets only the spaces, so an unknown setting still shows as a
// bare number.
void PrintValueText(std::initializer_list<ValueText> texts, int32_t value)
{
    for (const ValueText& t : texts) {
        if (t.value == value) {
            PrintThree("%s%s", STR_BFS_DISPLAY_SPACES1, t.text);
            return;
        }
    }
    PrintThree("%s", STR_BFS_DISPLAY_SPACES1);
}

// Needs eight readable bytes. The last is printed apart from the loop so that no colon follows it.
void PrintWwpn(const uint8_t* wwpn)
{
    for (int i = 0; i < 7; ++i) {
        rm_printf("%02x:", wwpn[i]);
    }
    rm_printf("%02x", wwpn[7]);
}

// The format reaches rm_printf as a variable, so the compiler cannot check it against the
// argument; it must hold exactly one conversion for an int.
void Line(const char* format, int32_t value)
{
    rm_printf(format, value);
}

void Headers()
{
    rm_printf("%s%s%s", STR_BFS_DISPLAY_HDR_1A, STR_BFS_DISPLAY_HDR_1B, STR_BFS_DISPLAY_STD);
}

void EnableLine(const char* format, int32_t value)
{
    Line(format, value);
    CLU_PrintDecodedEnableParam(value);
}

}  // namespace

// ---- value texts -------------------------------------------------------------------------------------

void CLU_PrintDecodedEnableParam(int32_t value)
{
    PrintValueText({{0, "Disabled"}, {1, "Enabled"}}, value);
}
void CLU_PrintDecodedLinkSpeed(int32_t value)
{
    // Apart from 0 for Auto, the setting is the speed in Gbps itself, so 3 or 64 finds no text.
    PrintValueText({{0, "Auto"}, {1, "1 Gbps"}, {2, "2 Gbps"}, {4, "4 Gbps"}, {8, "8 Gbps"}, {16, "16 Gbps"},
                    {32, "32 Gbps"}},
                   value);
}
void CLU_PrintDecodedTopology(int32_t value)
{
    PrintValueText({{0, "Auto, Loop First"}, {1, "Auto, PTP First"}, {2, "Loop"}, {3, "PTP"}}, value);
}
void CLU_PrintDecodedAutoScan(int32_t value)
{
    PrintValueText({{0, "Disabled"}, {1, "First Device"}, {2, "First Lun 0 Device"}, {3, "First non-Lun 0 Device"}},
                   value);
}
void CLU_PrintDecodedBootTargetScan(int32_t value)
{
    PrintValueText({{0, "Boot Path: NVRAM Targets"}, {1, "Boot Path: Discovered Targets"}, {2, "None"}}, value);
}
void CLU_PrintDecodedDevicePathSel(int32_t value)
{
    PrintValueText({{0, "FC"}, {1, "SCSI"}}, value);
}
void CLU_PrintDecodedPlogiRetryTimer(int32_t value)
{
    PrintValueText({{0, "None"}, {1, "50 ms"}, {2, "100 ms"}, {3, "200 ms"}}, value);
}

// ---- display -----------------------------------------------------------------------------------------

void CLU_DisplayBootParamsX86(const BootStructX86& r)
{
    const auto& p = r.param;
    Headers();
    EnableLine("\n  EnableAdapterBoot        %1d", p[X86_EnableAdapterBoot].value);
    EnableLine("\n  EnableBootFromSAN        %1d", p[X86_EnableBootFromSAN].value);
    if (p[X86_LinkSpeed].value != -1) {
        Line("\n  LinkSpeed               %2d", p[X86_LinkSpeed].value);
        CLU_PrintDecodedLinkSpeed(p[X86_LinkSpeed].value);
    }
    if (p[X86_Topology].value != -1) {
        Line("\n  Topology                 %1d", p[X86_Topology].value);
        CLU_PrintDecodedTopology(p[X86_Topology].value);
    }
    rm_printf("%s", STR_BFS_DISPLAY_ADV);
    EnableLine("\n  AutoBootSectorEnable     %1d", p[X86_AutoBootSectorEnable].value);
    Line("\n  AutoScan                 %1d", p[X86_AutoScan].value);
    CLU_PrintDecodedAutoScan(p[X86_AutoScan].value);
    if (p[X86_DefaultAlpa].value != -1) {
        Line("\n  DefaultAlpa           0x%02X", p[X86_DefaultAlpa].value);
    }
    EnableLine("\n  EDD30Enable              %1d", p[X86_EDD30Enable].value);
    EnableLine("\n  EnvVarEnable             %1d", p[X86_EnvVarEnable].value);
    Line("\n  PlogiRetryTimer          %1d", p[X86_PlogiRetryTimer].value);
    CLU_PrintDecodedPlogiRetryTimer(p[X86_PlogiRetryTimer].value);
    EnableLine("\n  SpinupDelayEnable        %1d", p[X86_SpinupDelayEnable].value);
    EnableLine("\n  StartUnitCommandEnable   %1d", p[X86_StartUnitCommandEnable].value);
    rm_printf("%s%s%s", STR_BFS_DISPLAY_DEV, STR_BFS_DISPLAY_HDR_X86_1A, STR_BFS_DISPLAY_HDR_X86_1B);
    for (int k = 0; k < 8; ++k) {
        const BootDeviceX86& d = r.device[k];
        // D_ID is a 24-bit Fibre Channel address, hence six hex digits: 0x10400 is shown as
        // 010400.
        rm_printf("\n      %1d  %03u  %06X  ", k, d.Lun, d.D_ID);
        PrintWwpn(d.TargetWwpn);
    }
}

void CLU_DisplayBootParamsEFI(const BootStructEFI& r)
{
    const auto& p = r.param;
    Headers();
    EnableLine("\n  EnableAdapterBoot        %1d", p[EFI_EnableAdapterBoot].value);
    EnableLine("\n  EnableBootFromSAN        %1d", p[EFI_EnableBootFromSAN].value);
    if (p[EFI_LinkSpeed].value != -1) {
        Line("\n  LinkSpeed                %1d", p[EFI_LinkSpeed].value);
        CLU_PrintDecodedLinkSpeed(p[EFI_LinkSpeed].value);
    }
    if (p[EFI_Topology].value != -1) {
        Line("\n  Topology                 %1d", p[EFI_Topology].value);
        CLU_PrintDecodedTopology(p[EFI_Topology].value);
    }
    rm_printf("%s", STR_BFS_DISPLAY_ADV);
    Line("\n  BootTargetScan           %1d", p[EFI_BootTargetScan].value);
    CLU_PrintDecodedBootTargetScan(p[EFI_BootTargetScan].value);
    if (p[EFI_DefaultAlpa].value != -1) {
        Line("\n  DefaultAlpa           0x%02X", p[EFI_DefaultAlpa].value);
    }
    Line("\n  DevicePathSelection      %1d", p[EFI_DevicePathSelection].value);
    CLU_PrintDecodedDevicePathSel(p[EFI_DevicePathSelection].value);
    Line("\n  MaxLunsPerTarget      %4d", p[EFI_MaxLunsPerTarget].value);
    Line("\n  PlogiRetryTimer          %1d", p[EFI_PlogiRetryTimer].value);
    CLU_PrintDecodedPlogiRetryTimer(p[EFI_PlogiRetryTimer].value);
    Line("\n  ResetDelayTimer        %3d", p[EFI_ResetDelayTimer].value);
    rm_printf("%s", STR_BFS_DISPLAY_DEV);
    // The table has one width for all its rows, so the devices are scanned before the header is
    // printed. A single LUN of 256 makes it wide, and LUN 5 then prints as 00000005 instead of
    // 005.
    bool narrow = true;
    for (const BootDeviceEFI& d : r.device) {
        narrow = narrow && d.Lun <= 255;
    }
    rm_printf("%s%s", narrow ? STR_BFS_DISPLAY_HDR_EFI_1A : STR_BFS_DISPLAY_HDR_EFI_2A,
              narrow ? STR_BFS_DISPLAY_HDR_EFI_1B : STR_BFS_DISPLAY_HDR_EFI_2B);
    for (int k = 0; k < 8; ++k) {
        const BootDeviceEFI& d = r.device[k];
        rm_printf("\n      %1d", k);
        rm_printf(narrow ? "  %03lld" : "  %08lld", static_cast<long long>(d.Lun));
        rm_printf("  %06X  ", d.D_ID);
        PrintWwpn(d.TargetWwpn);
    }
}

// The OpenBoot record describes a single boot device, so its fields are listed by name instead of
// in a table, with the LUN in both forms it carries, Lun8 and Lun64.
void CLU_DisplayBootParamsOB(const BootStructOB& r)
{
    const auto& p = r.param;
    Headers();
    EnableLine("\n  EnableAdapterBoot        %1d", p[OB_EnableAdapterBoot].value);
    EnableLine("\n  EnableBootFromSAN        %1d", p[OB_EnableBootFromSAN].value);
    if (p[OB_LinkSpeed].value != -1) {
        Line("\n  LinkSpeed                %1d", p[OB_LinkSpeed].value);
        CLU_PrintDecodedLinkSpeed(p[OB_LinkSpeed].value);
    }
    if (p[OB_Topology].value != -1) {
        Line("\n  Topology                 %1d", p[OB_Topology].value);
        CLU_PrintDecodedTopology(p[OB_Topology].value);
    }
    rm_printf("%s", STR_BFS_DISPLAY_ADV);
    if (p[OB_DefaultAlpa].value != -1) {
        Line("\n  DefaultAlpa           0x%02X", p[OB_DefaultAlpa].value);
    }
    Line("\n  PlogiRetryTimer          %1d", p[OB_PlogiRetryTimer].value);
    EnableLine("\n  SfsFlag                  %1d", p[OB_SfsFlag].value);
    rm_printf("%s", STR_BFS_DISPLAY_DEV);
    rm_printf("\n  TargetId                       %04u", r.TargetId);
    rm_printf("\n  Lun(8)                          %3u", r.Lun8);
    rm_printf("\n  Lun(64)            %16lld", static_cast<long long>(r.Lun64));
    rm_printf("\n  D_ID                       0x%06X", r.D_ID);
    rm_printf("\n  TargetWwpn  ");
    PrintWwpn(r.TargetWwpn);
}

// ---- reading and writing the forms --------------------------------------------------------------------

namespace {

// A region without an entry is no failure: the get functions carry on with the buffer they zeroed
// beforehand. Code that must tell the two cases apart has to test for kCluNoEntry itself.
bool ReadOk(uint32_t status)
{
    return status == kCluOk || status == kCluNoEntry;
}

}  // namespace

// The reads stand inside the conditions and assign rc, so the first failure stops the chain and
// its status is returned. Otherwise the result is the builder's, and a kCluNoEntry met on the way
// is not handed on.
uint32_t CLU_GetBootParamsX86(uint32_t board, BootStructX86* record)
{
    Region0 r0{};
    Region8X86 r8{};
    Region9 r9{};
    WakeupBytes wakeup{};
    uint32_t rc = kCluOk;
    // On a converged controller region 0 is not read, and the builder gets r0 as zeros.
    if (!isHBATypeStrandcore(board) && !ReadOk(rc = CLU_ReadConfigRegion0(board, r0))) {
        return rc;
    }
    if (!ReadOk(rc = CLU_ReadConfigRegion8_X86(board, r8)) || !ReadOk(rc = CLU_ReadConfigRegion9(board, r9)) ||
        !ReadOk(rc = CLU_ReadWakeupParams(board, wakeup))) {
        return rc;
    }
    return static_cast<uint32_t>(CLU_BuildBootStructX86(r0, r8, r9, wakeup, record));
}

uint32_t CLU_GetBootParamsEFI(uint32_t board, BootStructEFI* record)
{
    Region0 r0{};
    Region10 r10{};
    WakeupBytes wakeup{};
    uint32_t rc = kCluOk;
    // The flag serves twice: it skips region 0 below and goes to the builder, which can thus tell
    // an unread region 0 from one that holds zeros.
    const bool converged = isHBATypeStrandcore(board) != 0;
    if (!converged && !ReadOk(rc = CLU_ReadConfigRegion0(board, r0))) {
        return rc;
    }
    if (!ReadOk(rc = CLU_ReadConfigRegion10(board, r10)) || !ReadOk(rc = CLU_ReadWakeupParams(board, wakeup))) {
        return rc;
    }
    return static_cast<uint32_t>(CLU_BuildBootStructEFI(converged, r0, r10, wakeup, record));
}

// Needs no region 0, unlike the other two forms, and reads region 8 in its own OpenBoot layout.
uint32_t CLU_GetBootParamsOB(uint32_t board, BootStructOB* record)
{
    Region8OB r8{};
    WakeupBytes wakeup{};
    uint32_t rc = kCluOk;
    if (!ReadOk(rc = CLU_ReadConfigRegion8_OB(board, r8)) || !ReadOk(rc = CLU_ReadWakeupParams(board, wakeup))) {
        return rc;
    }
    return static_cast<uint32_t>(CLU_BuildBootStructOB(isHBATypeStrandcore(board) != 0, r8, wakeup, record));
}

// Hands back the read status unchanged so that the caller can tell a region that was read from one
// without an entry. Both get the new DefaultAlpa; after other errors it is not set.
uint32_t CLU_BuildConfigRegion0(uint32_t board, int32_t defaultAlpa, Region0& region0)
{
    region0.fill(0);
    const uint32_t rc = CLU_ReadConfigRegion0(board, region0);
    if (ReadOk(rc)) {
        // Only the low byte is stored: 1 stays 0x01, and -1 becomes 0xFF.
        region0[16] = static_cast<uint8_t>(defaultAlpa);
    }
    return rc;
}

namespace {

// Region 0 with the record's DefaultAlpa: re-created with its defaults when it has no entry. 0, or
// the status that ends the write before anything was written.
uint32_t WriteRegion0(uint32_t board, int32_t defaultAlpa)
{
    Region0 r0{};
    const uint32_t rc = CLU_BuildConfigRegion0(board, defaultAlpa, r0);
    // CLU_BuildConfigRegion0 lets a missing entry pass, so it is dealt with here: the region is
    // reconstructed and the buffer initialised before the write that both cases share.
    if (rc == kCluNoEntry) {
        ReconstructRegion(board, 0, kRegion0Bytes);
        CLU_InitConfigRegion0Data(board, r0);
    } else if (rc != kCluOk) {
        return rc;
    }
    return CLU_WriteConfigRegion0(board, r0);
}

}  // namespace

// A null record selects the initialising routine, which alone uses recreate. With a record,
// regions 0, 8 and 9 are written in that order and the first failure ends the sequence. Nothing is
// rolled back: if region 9 fails, regions 0 and 8 have already been written.
uint32_t CLU_SetBootParamsX86(uint32_t board, int recreate, const BootStructX86* record)
{
    DebugLog("\n[CLU_SetBootParamsX86]\n");
    if (record == nullptr) {
        return CLU_XLRM_SetBootParamsX86Init(board, recreate);
    }
    if (const uint32_t rc = WriteRegion0(board, record->param[X86_DefaultAlpa].value); rc != kCluOk) {
        return rc;
    }
    Region8X86 r8{};
    Region9 r9{};
    // The builders see the record and an empty buffer, not the regions in flash, so earlier
    // contents survive only as far as the record carries them.
    CLU_BuildConfigRegion8_X86(*record, r8);
    CLU_BuildConfigRegion9(*record, r9);
    if (const uint32_t rc = CLU_WriteConfigRegion8_X86(board, r8); rc != kCluOk) {
        return rc;
    }
    return CLU_WriteConfigRegion9(board, r9);
}

// As in the x86 form, a null record means initialising. Region 0 goes first, so an error there
// leaves region 10 untouched.
uint32_t CLU_SetBootParamsEFI(uint32_t board, int recreate, const BootStructEFI* record)
{
    if (record == nullptr) {
        return CLU_XLRM_SetBootParamsEFIInit(board, recreate);
    }
    if (const uint32_t rc = WriteRegion0(board, record->param[EFI_DefaultAlpa].value); rc != kCluOk) {
        return rc;
    }
    Region10 r10{};
    CLU_BuildConfigRegion10(*record, r10);
    return CLU_WriteConfigRegion10(board, r10);
}

// Writes region 8 alone; the record's DefaultAlpa is not put into region 0 as the other two forms
// do.
uint32_t CLU_SetBootParamsOB(uint32_t board, int recreate, const BootStructOB* record)
{
    if (record == nullptr) {
        return CLU_XLRM_SetBootParamsOBInit(board, recreate);
    }
    Region8OB r8{};
    CLU_BuildConfigRegion8_OB(*record, r8);
    return CLU_WriteConfigRegion8_OB(board, r8);
}

// ---- the two commands --------------------------------------------------------------------------------

uint32_t CLU_GetBootParams(uint32_t board, const char* keyword)
{
    const std::string_view word(keyword);
    BootStructX86 x86Record{};
    BootStructEFI efiRecord{};
    BootStructOB obRecord{};
    uint32_t rc = 0;
    if (word.starts_with("x86")) {
        rc = CLU_GetBootParamsX86(board, &x86Record);
    } else if (word.starts_with("efi")) {
        rc = CLU_GetBootParamsEFI(board, &efiRecord);
    } else if (word.starts_with("ob")) {
        rc = CLU_GetBootParamsOB(board, &obRecord);
    } else {
        PrintThree("%s", "Incorrect Input Symbols\n");
        WIN_Error = kMissingParameters;
        return kMissingParameters;
    }
    if (rc != 0) {
        PrintThree("%s", "\nCLU_GetBootParams: Error\n");
    } else {
        PrintThree("%s", "\nCLU_GetBootParams: Success\n");
        // Repeats the tests made for reading, in the same order, so the two chains must be changed
        // together. The last branch can only mean "ob", as other words have returned above.
        if (word.starts_with("x86")) {
            CLU_DisplayBootParamsX86(x86Record);
        } else if (word.starts_with("efi")) {
            CLU_DisplayBootParamsEFI(efiRecord);
        } else {
            CLU_DisplayBootParamsOB(obRecord);
        }
        std::fflush(stdout);
    }
    PrintThree("%s", "\n\n");
    return rc;
}

// Here the whole word must match, unlike in CLU_GetBootParams. The plain words read a record,
// clear part of it and write it back; the init words pass a null record with recreate set to 1.
uint32_t CLU_SetDefaultBootParams(uint32_t board, const char* keyword)
{
    DebugLog("\n[CLU_SetDefaultBootParams]\n");
    const std::string_view word(keyword);
    uint32_t rc = 0;
    if (word == "x86init") {
        rc = CLU_SetBootParamsX86(board, 1, nullptr);
        DebugLog("\n[CLU_SetDefaultBootParams] - (X86INIT): status %u\n", rc);
        return rc;
    }
    if (word == "efiinit") {
        rc = CLU_SetBootParamsEFI(board, 1, nullptr);
        DebugLog("\n[CLU_SetDefaultBootParams] - (EFIINIT): status %u\n", rc);
        return rc;
    }
    if (word == "obinit") {
        rc = CLU_SetBootParamsOB(board, 1, nullptr);
        DebugLog("\n[CLU_SetDefaultBootParams] - (OBINIT): status %u\n", rc);
        return rc;
    }
    auto failedRead = [&](uint32_t status) {
        DebugLog("\n[CLU_SetDefaultBootParams] - CLU_GetBootParams (%s): status %u\n", keyword, status);
        return status;
    };
    if (word == "x86") {
        BootStructX86 r{};
        // The record is read first because only part of it is cleared: device entries 1 to 7 and
        // the TargetWwpn of entry 0 keep the values read.
        if ((rc = CLU_GetBootParamsX86(board, &r)) != 0) {
            return failedRead(rc);
        }
        for (size_t i = 0; i < X86_Count; ++i) {
            // Zero shows as "Auto" for the link speed, "Auto, Loop First" for the topology and
            // "Disabled" for the enable settings.
            r.param[i].value = 0;
        }
        r.device[0].D_ID = 0;
        r.device[0].Lun = 0;
        rc = CLU_SetBootParamsX86(board, 0, &r);
    } else if (word == "efi") {
        BootStructEFI r{};
        if ((rc = CLU_GetBootParamsEFI(board, &r)) != 0) {
            return failedRead(rc);
        }
        for (size_t i = 0; i < EFI_Count; ++i) {
            // For EFI, zero also selects "Boot Path: NVRAM Targets" and the "FC" device path, and
            // sets MaxLunsPerTarget to 0.
            r.param[i].value = 0;
        }
        r.device[0].D_ID = 0;
        r.device[0].Lun = 0;
        rc = CLU_SetBootParamsEFI(board, 0, &r);
    } else if (word == "ob") {
        BootStructOB r{};
        if ((rc = CLU_GetBootParamsOB(board, &r)) != 0) {
            return failedRead(rc);
        }
        for (size_t i = 0; i < OB_Count; ++i) {
            r.param[i].value = 0;
        }
        // The single device loses its address, target id and both LUN forms, while its TargetWwpn
        // stays as read.
        r.D_ID = 0;
        r.Lun8 = 0;
        r.Lun64 = 0;
        r.TargetId = 0;
        rc = CLU_SetBootParamsOB(board, 0, &r);
    } else {
        PrintThree("%s", "\n[CLU_SetDefaultBootParams] - Incorrect Input Symbols\n");
        WIN_Error = kMissingParameters;
        return kMissingParameters;
    }
    DebugLog("\n[CLU_SetDefaultBootParams] - CLU_SetBootParams (%s): status %u\n", keyword, rc);
    return rc;
}

uint32_t CmdGetBootParams(CommandContext& ctx)
{
    return CLU_GetBootParams(ctx.index, ctx.params.Text(Key::P).c_str());
}

uint32_t CmdSetDefBootParams(CommandContext& ctx)
{
    // The keyword is only borrowed for the call; CLU_SetDefaultBootParams compares and logs it but
    // does not keep the pointer.
    return CLU_SetDefaultBootParams(ctx.index, ctx.params.Text(Key::P).c_str());
}
