// The adapter links of the object and converged download for a program built without the
// adapter-access and management libraries (grellan): every object command is unsupported, the VPD
// object cannot be read and the converged download is a library failure.
#include "Download_KOVA.h"
#include "FlashFileSys.h"

#include "IniSettings.h"
#include "LogMessageCommon.h"

int IsIssueMboxV2ExtSupported(uint32_t)
{
    return 0;
}

uint32_t FFS_IssueMbox(uint8_t, uint8_t*, uint32_t, uint32_t, uint32_t)
{
    return 1;
}

int FFS_ReadVPD(uint8_t, const char* name, uint8_t* buffer, uint32_t length, uint32_t* payloadLength)
{
    if (buffer == nullptr || length == 0 || name == nullptr || name[0] == '\0' || payloadLength == nullptr) {
        return RM_STATUS_BAD_ARGUMENT;
    }
    if ((Options.logMode & kLogModeDebug) != 0) {
        rm_fprintf(LogFp, "[FFS_ReadVPD] Error: The VPD buffer (%d bytes) is too small (%d bytes required).\n",
                   static_cast<int>(length), -144);
    }
    return RM_STATUS_BUFFER_SMALL;
}

int DownloadCNAImage(const CnaDownloadRequest*, int)
{
    return RM_STATUS_LIBRARY_FAILURE;
}
