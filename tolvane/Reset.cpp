// Resets and bring-up of Fibre Channel adapters.
#include "Reset.h"

#include "AdapterList.h"
#include "CommonCode.h"
#include "ConfigRegions.h"
#include "diaglib.h"
#include "wintolvane.h"

#include <libvoska_api.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>

// Resets go straight to libvoska, a warm start takes two VSK_SetDumpEnv steps, and the
// factory-defaults and PHY commands build a mailbox request, issue it and judge the reply. The
// builders and the acceptance test work on buffers alone and need no adapter. Outcomes leave by
// the return value, by the global WIN_Error, or by both: setFactoryDefaultsSLI4 just returns its
// result, ReadVitesseNow just sets WIN_Error, and WarmstartReset does both. Messages are formatted
// into szTempBuffer before PrintTwo is called.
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

// Success means that VSK_SetDumpEnv answers with the warm environment. An answer of offline to the
// first call leads to a pause and a second call; an answer of warm to the first call already
// counts as done. Other answers leave kWarmstartFailed.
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
    // Written on success too, so an earlier error does not linger.
    WIN_Error = result;
    return result;
}

uint32_t Warmstart_DOS(uint32_t adapter)
{
    return WarmstartReset(adapter);
}

uint32_t BringUpAdapter(uint32_t /*adapter*/, uint16_t /*unused*/)
{
    return 0;
}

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
    // strtok_r writes terminators into text and treats neighbouring dots as one separator. Reading
    // stops after four fields, so "11.4.0.1.7" yields 11, 4, 0, 1.
    char* field = strtok_r(text, ".", &save);
    for (unsigned long& v : out) {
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
    // The product is formed in 32 bits, so the argument must not exceed 4294967 ms.
    vny_usleep(milliseconds * 1000u);
}

// ---- SLI-4 factory defaults -----------------------------------------------------------------------

namespace {

constexpr uint8_t kSliConfigCommand = 0x9B;
constexpr uint8_t kSetFactoryDefaultsOpcode = 0xA9;
constexpr uint32_t kFactoryPayloadLength = 232;
constexpr uint8_t kFactoryAcceptedStatus = 0x2C;

}  // namespace

void BuildFactoryDefaultsRequest(MailboxBuffer mailbox)
{
    // Clearing first matters because the fields not set below must go out as zero.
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

// A library status of 0 is not acceptance; it must be 2, together with the adapter's own status
// bytes. The reply arrives in the request's buffer: if that came back unchanged, byte 28 would
// still be 0 and the answer false.
bool FactoryDefaultsAccepted(uint32_t libraryStatus, MailboxBuffer mailbox)
{
    // The adapter reports the reset to defaults as a sub-command status of its own.
    return libraryStatus == 2 && GetWord(mailbox, 32) >= GetWord(mailbox, 36) &&
           mailbox[28] == kFactoryAcceptedStatus && mailbox[29] == 0;
}

uint32_t setFactoryDefaultsSLI4(uint32_t adapter)
{
    if (IsIssueMboxV2ExtSupported(adapter) == 0)
        return kFactoryDefaultsFailed;
    MailboxBuf mb;
    BuildFactoryDefaultsRequest(mb.span());
    const uint32_t rc = VSK_IssueMboxWithRetryV2(adapter, mb.block(), 64, 1, 100);
    return FactoryDefaultsAccepted(rc, mb.span()) ? kFactoryDefaultsDone : kFactoryDefaultsFailed;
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
    PutWord(mailbox, 16, 20);
}

void ReadVitesseNow(uint32_t adapter, uint32_t offset, uint32_t count)
{
    // The range test comes first, so gAdapters is not indexed with a bad number.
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
    // The data starts at byte 20 of the reply; subspan does not check bounds, so 20 + kPhyReadMax
    // must fit in mb.bytes.
    DisplayMemoryBuffer(std::span<const uint8_t>(mb.bytes).subspan(20, shown), 0, shown, 0);
    WIN_Error = 0;
}

uint32_t temp_ReadVitesse(int count)
{
    uint32_t adapter = 0, offset = 0, bytes = 0;
    int found = 0;
    for (int i = 1; i < count && i < kCmdWords; ++i) {
        char* word = gCmdArgs[i];
        const char* at = nullptr;
        uint32_t* target = nullptr;
        // The prefix may stand anywhere in the word, and the first one in this order that is found
        // decides the target.
        for (const auto& [prefix, where] : {std::pair<const char*, uint32_t*>{"n=", &adapter}, {"N=", &adapter},
                                             {"o=", &offset}, {"O=", &offset}, {"c=", &bytes}, {"C=", &bytes}}) {
            if ((at = std::strstr(word, prefix)) != nullptr) {
                target = where;
                break;
            }
        }
        if (target == nullptr)
            continue;
        const char* value = at + 2;
        // This must precede the numeric check, which would otherwise report "all" as non-numeric
        // input.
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
        // Adapter numbers are typed from 1 and kept in 8 bits: n=3 gives index 2, n=0 gives 255.
        // Offset and count are taken as typed.
        const unsigned long v = std::strtoul(value, nullptr, 10);
        *target = target == &adapter ? ((v & 0xFF) - 1) & 0xFF : static_cast<uint32_t>(v);
        ++found;
    }
    // At least three accepted words are needed; n= and o= alone end in error 50. A repeated key
    // keeps its last value.
    if (found > 2) {
        ReadVitesseNow(adapter, offset, bytes);
        return WIN_Error;
    }
    std::snprintf(szTempBuffer, sizeof szTempBuffer, "Incorrect Input Symbols");
    PrintTwo();
    return 50;
}
