// The Fibre Channel branch of the download dispatch (relative and absolute images) until the
// relative and absolute downloads join the engine: such files are refused as a kind this build
// cannot write, never reported as written.
#include "Download.h"

#include "wintolvane.h"

uint32_t DownloadFibreChannelImage(uint32_t, const char*, int, DownloadTextCallback, DownloadPercentCallback)
{
    WIN_Error = 70;
    return 70;
}
