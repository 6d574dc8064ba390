// Resets and bring-up of Fibre Channel adapters.
#include "Reset.h"

#include "CommonCode.h"
#include "wintolvane.h"

#include <libvoska_api.h>

#include <cstdlib>
#include <cstring>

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
    vny_usleep(milliseconds * 1000u);
}
