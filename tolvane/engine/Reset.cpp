// Resets and bring-up of Fibre Channel adapters.
#include "Reset.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "CommonCode.h"
#include "ConfigRegions.h"
#include "LogMessageCommon.h"
#include "diaglib.h"
#include "wintolvane.h"

#include <libvoska_api.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>

// Takes adapters through resets, warm starts and restarts with the VSK library, and adds link,
// factory-default and PHY register commands. WarmstartReset is the first step of
// ResetAdapter_NoConfigPort, which then sends a restart mailbox, waits for the firmware and falls
// back on a selective reset when a step fails. CLU_EnableAdapterPort uses ResetAdapter to bring
// persistent link-down settings into force. Several functions report through WIN_Error as well as
// their return value, and WarmstartReset1 leaves further results in gPower, gWarmstart and
// gZandor, which its next call overwrites.
uint32_t ResetAdapter(uint32_t adapter, uint32_t /*ignored*/)
{
    return VSK_ResetAdapter(adapter, kResetSelective);
}

uint32_t ResetAdapter1(uint32_t adapter)
{
    return VSK_ResetAdapter(adapter, kResetSelective);
}

uint32_t ResetAdapter3(uint32_t adapter)
{
    return VSK_ResetAdapter(adapter, kResetFirmware);
}

// Takes the board offline, waits, then asks for the warm state. VSK_SetDumpEnv is judged by the
// state it returns, not by zero: success means that the answer equals the state asked for.
// WIN_Error is overwritten on success too, with 0.
uint32_t WarmstartReset(uint32_t adapter)
{
    uint32_t result = kWarmstartFailed;
    const uint32_t first = VSK_SetDumpEnv(adapter, kDumpEnvOffline);
    if (first == kDumpEnvOffline) {
        cluMilliSecondSleep(kWarmstartPauseMs);
        if (VSK_SetDumpEnv(adapter, kDumpEnvWarm) == kDumpEnvWarm)
            result = 0;
    } else if (first == kDumpEnvWarm) {
        result = 0;
    }
    WIN_Error = result;
    return result;
}

uint32_t Warmstart_DOS(uint32_t adapter)
{
    return WarmstartReset(adapter);
}

// 1 when WarmstartReset1 could not read the IEEE address and therefore attempted no warm start.
uint32_t gPower = 0;
// 1 when the warm start itself succeeded.
uint32_t gWarmstart = 0;
// 1 when the adapter's device id is one of the three for which WarmstartReset1 changes the control
// register.
uint32_t gZandor = 0;

// Warm start that first probes the board by reading its IEEE address. A return of 0 has two
// meanings: the warm start succeeded, or the probe failed and the warm start was skipped.
// gWarmstart and gPower tell them apart.
uint32_t WarmstartReset1(uint32_t adapter)
{
    WIN_Error = 0;
    // Cleared at the start so that no result of an earlier adapter remains, whichever path is
    // taken.
    gPower = 0;
    gZandor = 0;
    gWarmstart = 0;
    if (adapter < gAdapters.size()) {
        const uint16_t device = gAdapters[adapter].pciDeviceId;
        gZandor = device == 0xF100 || device == 0xF015 || device == 0xF011 ? 1 : 0;
    }
    std::array<uint8_t, 8> ieee{};
    if (ReadFlashIEEEAddress(adapter, ieee) != 0) {
        KXprintf("\nRead IEEE fails\n");
        gPower = 1;
        if (gZandor != 0) {
            // Only the register's own value goes back, less bit 0x20: a value never read is not written.
            uint32_t value = 0;
            if (const uint32_t rc = ReadCtlReg(adapter, &value, 16); rc != 0) {
                KXprintf("ReadCtlReg fails - Status %x\n", rc);
                WIN_Error = kWarmstartFailed;
                return kWarmstartFailed;
            }
            // Clears one bit and keeps the others: 0x35 becomes 0x15.
            value &= ~0x20u;
            if (const uint32_t rc = WriteCtlReg(adapter, &value, 16); rc != 0) {
                KXprintf("WriteCtlReg fails - Status %x\n", rc);
                WIN_Error = kWarmstartFailed;
                return kWarmstartFailed;
            }
        }
        return 0;
    }
    uint32_t result = kWarmstartFailed;
    // The same sequence as in WarmstartReset, here with a message that names the step that failed
    // and the state returned.
    const uint32_t first = VSK_SetDumpEnv(adapter, kDumpEnvOffline);
    if (first == kDumpEnvOffline) {
        cluMilliSecondSleep(kWarmstartPauseMs);
        const uint32_t second = VSK_SetDumpEnv(adapter, kDumpEnvWarm);
        if (second == kDumpEnvWarm)
            result = 0;
        else
            KXprintf("VSK_SetDumpEnv Warmstart fails - Status %x\n", second);
    } else if (first == kDumpEnvWarm) {
        result = 0;
    } else {
        KXprintf("VSK_SetDumpEnv Offline fails - Status %x\n", first);
    }
    gWarmstart = result == 0 ? 1 : 0;
    WIN_Error = result;
    return result;
}

// Restarts the adapter without configuring its port. The order is warm start, restart mailbox,
// wait for the ready bit; the return value is 0 only if WIN_Error stayed 0 throughout.
uint32_t ResetAdapter_NoConfigPort(uint32_t adapter, uint32_t /*ignored*/)
{
    WIN_Error = 0;
    // From the warm start on the port is out of service: whatever fails puts it back with a reset,
    // so that no caller leaves it stopped.
    auto backInService = [adapter](uint32_t code) {
        // The outcome of this reset is not reported: the caller gets the code of the step that
        // failed first, which is stored after the reset.
        VSK_ResetAdapter(adapter, kResetSelective);
        WIN_Error = code;
        return code;
    };
    if (WarmstartReset(adapter) != 0) {
        SetBrdEnv(adapter, 1);  // a warm start that stopped half way may have left the board halted
        return backInService(kWarmstartFailed);
    }
    // SLI-4 boards take the restart through the library's SLI-4 mailbox call; the plain one refuses them.
    const bool sli4 = isSLI4(adapter) != 0;
    MailboxBuf mb;
    // The block is handed over with its owner bit set, together with the restart command.
    mb.bytes[mbx::kOwner] = mbx::kOwnerBit;
    mb.bytes[mbx::kCommand] = MBX_RESTART;
    PutWord(mb.bytes, mbx::kVar, 1);  // do not configure the port
    // Both calls use the same block; only the library entry and its size arguments depend on the
    // board.
    const uint32_t rc = sli4 ? VSK_IssueMboxWithRetryV2(adapter, mb.block(), 64, 3, 8000)
                             : VSK_IssueMboxWithRetry(adapter, mb.block(), 32, 32, 3, 8000);
    // A refused restart does not return at once. WIN_Error holds 47 while the firmware is still
    // polled, and the last line then puts the port back in service.
    if (rc != 0) {
        std::snprintf(szTempBuffer, sizeof szTempBuffer, "Warning: Cannot Restart adapter. Status %lX",
                      static_cast<unsigned long>(GetHalf(mb.bytes, mbx::kStatus)));
        PrintTwo();
        WIN_Error = 47;
    }
    // SLI-2/3 firmware shows itself ready in its status register. SLI-4 boards have no register
    // window the library reads: the restart's completion is their answer.
    for (uint32_t poll = 0; !sli4; ++poll) {
        // The limit is tested before the pause, so the wait lasts at most kFirmwareReadyPolls
        // times 100 ms, plus the time of the register reads.
        if (poll == kFirmwareReadyPolls) {
            WIN_Error = 47;
            break;
        }
        cluMilliSecondSleep(100);
        uint32_t status = 0;
        const uint32_t read = ReadCtlReg(adapter, &status, 8);
        // An unreadable register ends the wait immediately, and its code replaces a 47 left by the
        // restart.
        if (read != 0)
            return backInService(read);
        if ((status & kFirmwareReadyBit) != 0)
            break;
    }
    return WIN_Error != 0 ? backInService(WIN_Error) : 0;
}

// Switches to local loopback only while the link is down. In another link state it returns 0 and
// leaves *flag untouched, so the caller must clear the flag beforehand and read it to learn
// whether loopback was set.
uint32_t SetLocalLoopBackMode(uint32_t adapter, uint8_t* flag)
{
    LINKINFO info{};
    if (GetLinkInfo(adapter, &info) != 0) {
        KXprintf("Unable to get the Link State\n");
        return kWarmstartFailed;
    }
    if (info.a_linkState == LNK_DOWN) {
        KXprintf("The Link State is LNK_DOWN.\n");
    } else if (info.a_linkState == LNK_DOWN_PERSIST) {
        KXprintf("The Link State is LNK_DOWN_PERSIST.\n");
    } else {
        KXprintf("Link State is not in the state LNK_DOWN or LNK_DOWN_PERSIST\n");
        return 0;
    }
    KXprintf("Attempting to set board to local loopback mode\n");
    if (VSK_ConfigLoopback(adapter, 1, 15) != 0) {
        KXprintf("Setting board to local loopback mode failed\n");
        return kWarmstartFailed;
    }
    KXprintf("Setting board to local loopback mode succeeded\n");
    *flag = 1;
    // Gives the board half a second in the new mode before the caller goes on.
    cluMilliSecondSleep(500);
    return 0;
}

// Any library failure becomes 1, and *state is then not written.
uint32_t CLU_GetLinkInfo(uint32_t adapter, uint8_t* state)
{
    LinkInfo info{};
    if (VSK_GetLinkInfo(adapter, &info) != 0)
        return 1;
    *state = info.a_linkState;
    return 0;
}

namespace {

// A failed persistent link-down call of the library as the command's status; `other` for a status
// the two calls report differently.
uint32_t PersistLinkDownFailure(uint32_t rc, uint32_t other)
{
    // Codes 2 and 3 pass through and 4 becomes 109. For the rest, reading the setting reports 1
    // and clearing it reports 12.
    switch (rc) {
    case 2:
        return 2;
    case 3:
        return 3;
    case 4:
        return 109;
    default:
        return other;
    }
}

}  // namespace

// Reduces the library's 16-bit value to 0 or 1. On failure *setting keeps its old content.
uint32_t CLU_GetPersistLinkDownCfg(uint32_t adapter, uint8_t* setting)
{
    uint16_t value = 0;
    const uint32_t rc = VSK_GetPersistLinkDown(adapter, &value);
    if (rc != 0)
        return PersistLinkDownFailure(rc, 1);
    *setting = value != 0 ? 1 : 0;
    return 0;
}

// Clears the persistent link-down setting and resets the adapter so that the change takes effect.
// Problems found before the clearing return 91, a failed clearing returns the translated library
// status, and a failed final reset returns 1. A port without the setting returns 0 and is not
// reset.
uint32_t CLU_EnableAdapterPort(uint32_t adapter)
{
    constexpr uint32_t kFailed = 91;
    constexpr uint64_t kFcProtocolMode = 0x400;
    DebugLog("\n[CLU_EnableAdapterPort] - Adapter %d\n", static_cast<int>(adapter) + 1);
    uint8_t setting = 0, state = 0;
    if (CLU_GetPersistLinkDownCfg(adapter, &setting) != 0) {
        DebugLog("\n[CLU_EnableAdapterPort] - Unable to Retrieve Persistent LinkDown configuration\n");
        return kFailed;
    }
    if (CLU_GetLinkInfo(adapter, &state) != 0) {
        DebugLog("\n[CLU_EnableAdapterPort] - Unable to Retrieve current Link state\n");
        return kFailed;
    }
    // States 1 to 7 are accepted; 7 is the one in which the persistent link-down is already in
    // force.
    if (state == 0 || state > 7) {
        DebugLog("\n[CLU_EnableAdapterPort] - Unknown link state\n");
        return kFailed;
    }
    DebugLog("\n[CLU_EnableAdapterPort] - persistLinkDown %d, link state %d\n", setting, state);
    if (setting == 0) {
        DebugLog("\n[CLU_EnableAdapterPort] - Adapter port is already enabled. persistLinkDown %d\n", setting);
        return 0;
    }
    if (state == 7) {
        DebugLog("\n[CLU_EnableAdapterPort] - Persistent LinkDown feature is enabled\n");
        PrintThree("CLU_EnableAdapterPort: Persistent LinkDown feature is enabled\n");
    } else {
        // The setting is configured but not yet in force: a reset brings it in first.
        DebugLog("\n[CLU_EnableAdapterPort] - Persistent LinkDown configured, not in force. Resetting adapter\n");
        // A failure here is only reported: the function goes on, because the setting is cleared
        // and the adapter reset again below.
        if (const uint32_t rc = ResetAdapter(adapter, 0); rc != 0) {
            DebugLog("\n[CLU_EnableAdapterPort] - Adapter reset failed %d\n", static_cast<int>(rc));
            PrintThree("CLU_EnableAdapterPort: Adapter reset failed %d\n", static_cast<int>(rc));
        }
    }
    VSKDRVINFO info{};
    info.drvInfoVer = 4;
    if (const uint32_t rc = VSK_GetDrvInfo(adapter, &info); rc != 0) {
        DebugLog("\n[CLU_EnableAdapterPort] - Unable to Retrieve driver information. status %d\n",
                 static_cast<int>(rc));
        return kFailed;
    }
    // A single-bit test: a feature list of 0xC00 contains 0x400 and passes, 0x300 does not and
    // ends with 91. The setting has not been changed at this point.
    if ((info.featureList & kFcProtocolMode) == 0) {
        DebugLog("\n[CLU_EnableAdapterPort] - Feature not supported status %d\n", 0);
        PrintThree("CLU_EnableAdapterPort: Feature not supported status %d\n", 0);
        return kFailed;
    }
    if (const uint32_t rc = VSK_SetPersistLinkDown(adapter, 0); rc != 0) {
        DebugLog("\n[CLU_EnableAdapterPort] - Unable to clear Persistent LinkDown. status %d\n", static_cast<int>(rc));
        return PersistLinkDownFailure(rc, 12);
    }
    DebugLog("\n[CLU_EnableAdapterPort] - Persistent LinkDown cleared. Resetting adapter\n");
    // The setting is already cleared here, so a return of 1 means that the change was stored but
    // the reset failed.
    if (const uint32_t rc = ResetAdapter(adapter, 0); rc != 0) {
        DebugLog("\n[CLU_EnableAdapterPort] - Adapter reset failed %d\n", static_cast<int>(rc));
        return 1;
    }
    DebugLog("\n[CLU_EnableAdapterPort] - Adapter port enabled\n");
    return 0;
}

uint32_t BringUpAdapter(uint32_t /*adapter*/, uint16_t /*unused*/)
{
    return 0;
}

// The answer is fixed; neither an adapter nor the library is asked.
uint32_t GetDriverType(uint32_t* type)
{
    *type = 4;
    KXprintf("GetDriverType: DriverType=%08lX\n", static_cast<unsigned long>(*type));
    return 0;
}

namespace {

// Cuts "a.b.c.d" in place into four decimal numbers; false when a field is missing or not decimal.
bool SplitVersion(char* text, unsigned long (&out)[4])
{
    if (text == nullptr)
        return false;
    char* save = nullptr;
    // strtok_r writes terminators into the text, so the caller's string is changed and cannot be a
    // literal.
    char* field = strtok_r(text, ".", &save);
    for (unsigned long& v : out) {
        // Tested before the conversion because strtoul gives 0 for text without digits, which
        // would look like a real version field.
        if (field == nullptr || *field == '\0' || IsDecNumeric(field) == 0)
            return false;
        v = std::strtoul(field, nullptr, 10);
        field = strtok_r(nullptr, ".", &save);
    }
    return true;
}

}  // namespace

uint32_t isActiveFwEqualToFwOnFlash(char* a, char* b)
{
    unsigned long va[4] = {}, vb[4] = {};
    if (!SplitVersion(a, va) || !SplitVersion(b, vb))
        return 4;
    return std::memcmp(va, vb, sizeof va) == 0 ? 1 : 0;
}

void cluMilliSecondSleep(uint32_t milliseconds)
{
    // Converts to microseconds: 500 becomes 500000. The product has 32 bits, so pauses up to
    // 4294967 ms fit.
    vny_usleep(milliseconds * 1000u);
}

// ---- SLI-4 factory defaults -----------------------------------------------------------------------

namespace {

constexpr uint8_t kSliConfigCommand = 0x9B;
constexpr uint8_t kSetFactoryDefaultsOpcode = 0xA9;
constexpr uint32_t kFactoryPayloadLength = 232;
constexpr uint8_t kFactoryAcceptedStatus = 0x2C;

}  // namespace

// Fills in the request without sending it. The block is zeroed first, so fields not set here, such
// as the timeout at byte 28 and the profile at byte 40, go out as 0.
void BuildFactoryDefaultsRequest(MailboxBuffer mailbox)
{
    std::memset(mailbox.data(), 0, mailbox.size());
    mailbox[1] = kSliConfigCommand;
    mailbox[4] = 1;  // embedded
    PutWord(mailbox, 8, kFactoryPayloadLength);
    mailbox[24] = kSetFactoryDefaultsOpcode;
    mailbox[25] = 1;  // common subsystem
    PutWord(mailbox, 32, 4);  // request length
    mailbox[36] = 1;          // version
    mailbox[41] = 1;          // operation
}

// Judges the answer that has replaced the request in the block. Success is library status 2
// together with sub-command status 0x2C and no additional status; a library status of 0 does not
// count. The request leaves byte 28 at 0, so a block that was never answered is not taken for a
// success.
bool FactoryDefaultsAccepted(uint32_t libraryStatus, MailboxBuffer mailbox)
{
    // The adapter reports the reset to defaults as a sub-command status of its own.
    return libraryStatus == 2 && GetWord(mailbox, 32) >= GetWord(mailbox, 36) &&
           mailbox[28] == kFactoryAcceptedStatus && mailbox[29] == 0;
}

// Sends the factory-defaults request if the library supports the extended mailbox, and logs its
// fields before and after. Callers compare the result with kFactoryDefaultsDone or
// kFactoryDefaultsFailed.
uint32_t setFactoryDefaultsSLI4(uint32_t adapter)
{
    DebugLog("\n[setFactoryDefaultsSLI4] - Adapter %d\n", static_cast<int>(adapter) + 1);
    if (IsIssueMboxV2ExtSupported(adapter) == 0) {
        DebugLog("\n[setFactoryDefaultsSLI4] - Extended mailbox not supported. Failure exit status (%d)\n",
                 static_cast<int>(kFactoryDefaultsFailed));
        return kFactoryDefaultsFailed;
    }
    MailboxBuf mb;
    // A view of mb, not a copy: the request is built and the answer read through it.
    const MailboxBuffer m = mb.span();
    BuildFactoryDefaultsRequest(m);
    // One line per field, the names lined up as the sub-command header names them.
    auto field = [](const char* name, uint32_t value) {
        DebugLog("[setFactoryDefaultsSLI4] - %-26s= %X\n", name, value);
    };
    field("pSubCmd->opCode", m[24]);
    field("pSubCmd->subSystem", m[25]);
    field("pSubCmd->timeout", GetWord(m, 28));
    field("pSubCmd->requestLength", GetWord(m, 32));
    field("pSubCmd->version", m[36]);
    field("pSubCmd->profileID", m[40]);
    field("pSubCmd->operation", m[41] & 0x0Fu);
    const uint32_t rc = VSK_IssueMboxWithRetryV2(adapter, mb.block(), 64, 1, 100);
    field("VSK_IssueMboxWithRetryV2", rc);
    // The same bytes now hold the answer: byte 28 was the timeout and is the status, word 32 was
    // the request length and is the response length.
    field("pSubRsp->status", m[28]);
    field("pSubRsp->additionalStatus", m[29]);
    field("pSubRsp->responseLength", GetWord(m, 32));
    field("pSubRsp->actualLength", GetWord(m, 36));
    if (!FactoryDefaultsAccepted(rc, m)) {
        DebugLog("\n[setFactoryDefaultsSLI4] - Failure exit status (%d)\n", static_cast<int>(kFactoryDefaultsFailed));
        return kFactoryDefaultsFailed;
    }
    DebugLog("\n[setFactoryDefaultsSLI4] - Success exit status (%d)\n", static_cast<int>(kFactoryDefaultsDone));
    return kFactoryDefaultsDone;
}

// ---- PHY register read ----------------------------------------------------------------------------

void BuildPhyRegisterRead(MailboxBuffer mailbox, uint32_t offset, uint32_t count)
{
    std::memset(mailbox.data(), 0, mailbox.size());
    mailbox[1] = MBX_DOWN_LOAD;
    mailbox[5] = 0x8C;
    mailbox[6] = 1;
    PutWord(mailbox, 8, offset);
    PutWord(mailbox, 12, count);
    // The data offset in the block: ReadVitesseNow takes the register bytes from byte 20.
    PutWord(mailbox, 16, 20);
}

// Reads PHY registers and displays them. WIN_Error is set on each path: 67 for another board, 2
// for a failed mailbox, 0 for success.
void ReadVitesseNow(uint32_t adapter, uint32_t offset, uint32_t count)
{
    // The index is tested first, so an adapter outside the list is refused without its entry being
    // read.
    if (adapter >= gAdapters.size() || gAdapters[adapter].pciSubsystemId != kPhyBoardSubsystem) {
        std::snprintf(szTempBuffer, sizeof szTempBuffer, "ERROR: Not an Varkon QFRM board");
        PrintTwo();
        WIN_Error = 67;
        return;
    }
    MailboxBuf mb;
    BuildPhyRegisterRead(mb.span(), offset, count);
    if (count == 225)
        pause_and_wait();
    const uint32_t rc = IssueMbox1(adapter, mb.span());
    if (rc != 0) {
        std::snprintf(szTempBuffer, sizeof szTempBuffer, "Read Vitesse mailbox ERROR, status %x", rc);
        PrintTwo();
        WIN_Error = 2;
        return;
    }
    KXprintf("\nSuccessful Vitesse Read\n");
    // Never past the buffer, whatever count was asked.
    const uint32_t shown = std::min(count, kPhyReadMax);
    DisplayMemoryBuffer(std::span<const uint8_t>(mb.bytes).subspan(20, shown), 0, shown, 0);
    WIN_Error = 0;
}

// Reads the adapter, offset and byte count from words such as n=1 o=0 c=16, in whatever order, and
// passes them to ReadVitesseNow. The "all" option and missing values are reported by the return
// value alone, 35 and 50; text that is not a number sets WIN_Error to 57 and returns 0, so callers
// need to look at both.
uint32_t temp_ReadVitesse(int count)
{
    uint32_t adapter = 0, offset = 0, bytes = 0;
    unsigned long long adapterNumber = 0;
    bool named = false;
    int found = 0;
    for (int i = 1; i < count && i < kCmdWords; ++i) {
        char* word = gCmdArgs[i];
        const char* at = nullptr;
        uint32_t* target = nullptr;
        for (const auto& [prefix, where] : {std::pair<const char*, uint32_t*>{"n=", &adapter}, {"N=", &adapter},
                                             {"o=", &offset}, {"O=", &offset}, {"c=", &bytes}, {"C=", &bytes}}) {
            // The prefix may stand anywhere in the word. The first one that matches decides, and
            // the target pointer then tells which value is being read.
            if ((at = std::strstr(word, prefix)) != nullptr) {
                target = where;
                break;
            }
        }
        if (target == nullptr)
            continue;
        const char* value = at + 2;
        // Tested before the number check, which would otherwise report "all" as non-numeric input.
        if (target == &adapter && (std::strncmp(value, "all", 3) == 0 || std::strncmp(value, "ALL", 3) == 0)) {
            std::snprintf(szTempBuffer, sizeof szTempBuffer, "Command does not support All Adapters option");
            PrintTwo();
            return 35;
        }
        if (IsDecNumeric(value) == 0) {
            std::snprintf(szTempBuffer, sizeof szTempBuffer, "Non-Numeric Input");
            PrintTwo();
            WIN_Error = 57;
            return 0;
        }
        // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
        // refuse a good value.
        errno = 0;
        const unsigned long long v = std::strtoull(value, nullptr, 10);
        if (errno == ERANGE || v > UINT32_MAX) {
            std::snprintf(szTempBuffer, sizeof szTempBuffer, "Value out of range: %s", value);
            PrintTwo();
            WIN_Error = 55;
            return WIN_Error;
        }
        if (target == &adapter) {
            // The number is kept as typed because the index below is one less: 1 becomes 0, but 0
            // wraps to 4294967295. The later check needs the original.
            adapterNumber = v;
            named = true;
        }
        *target = target == &adapter ? static_cast<uint32_t>(v - 1) : static_cast<uint32_t>(v);
        ++found;
    }
    // The adapter is checked once every value passed: an adapter number names an entry of the list,
    // nothing else (0 and numbers past the end, or ones that only wrap onto an entry, are refused).
    if (found > 2 && named && (adapterNumber == 0 || adapterNumber > gTotalHBAs || adapterNumber > gAdapters.size())) {
        std::snprintf(szTempBuffer, sizeof szTempBuffer, "Invalid Adapter Number: %llu", adapterNumber);
        PrintTwo();
        WIN_Error = 1;
        return WIN_Error;
    }
    if (found > 2) {
        // ReadVitesseNow sets WIN_Error whatever happens, so the value returned next belongs to
        // this read.
        ReadVitesseNow(adapter, offset, bytes);
        return WIN_Error;
    }
    std::snprintf(szTempBuffer, sizeof szTempBuffer, "Incorrect Input Symbols");
    PrintTwo();
    return 50;
}
