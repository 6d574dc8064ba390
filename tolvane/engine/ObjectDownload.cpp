// Object commands through libvoska, and the VPD object read.
#include "ObjectDownload.h"

#include "IniSettings.h"
#include "LogMessageCommon.h"

#include <libvoska_api.h>

#include <array>
#include <cstdio>
#include <span>

// Passes raw mailboxes to libvoska and reads the VPD object in two steps, first the whole object
// into a local buffer, then its payload into the caller's.
uint32_t FFS_IssueMbox(uint8_t board, uint8_t* buffer, uint32_t words, uint32_t retries, uint32_t waitMs)
{
    if (buffer == nullptr) {
        return 1;
    }
    return VSK_IssueMboxWithRetryV2(board, reinterpret_cast<MAILBOX_t*>(buffer), words, retries, waitMs);
}

int FFS_ReadVPD(uint8_t board, const char* name, uint8_t* buffer, uint32_t length, uint32_t* payloadLength)
{
    // Bad arguments give 4 before the adapter is touched.
    if (buffer == nullptr || length == 0 || name == nullptr || name[0] == '\0' || payloadLength == nullptr) {
        return 4;
    }
    alignas(8) std::array<uint8_t, kVpdObjectMax> object{};
    uint32_t read = 0;
    int status = SLI_CFG_ReadObject(board, name, object.data(), kVpdObjectMax, &read);
    if (status != 0) {
        if ((Options.logMode & kLogModeDebug) != 0) {
            rm_fprintf(LogFp, "[FFS_ReadVPD] Error: SLI_CFG_ReadObject (%s) returned: %d\n", name, status);
        }
        return status;
    }
    // Only the bytes actually read are handed on, so the zero fill behind a short object is never
    // parsed as VPD.
    return FFS_ExtractVpdPayload(std::span<const uint8_t>(object.data(), read), buffer, length, payloadLength);
}
