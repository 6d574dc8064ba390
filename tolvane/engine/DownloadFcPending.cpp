// The Fibre Channel branch of the download dispatch (relative and absolute images) where only the
// dispatch is linked: such files are refused as a kind this link cannot write, never reported as
// written. The program links the real branch.
#include "Download.h"

#include "wintolvane.h"

uint32_t DownloadFibreChannelImage(uint32_t, const char*, int, DownloadTextCallback, DownloadPercentCallback)
{
    WIN_Error = 70;
    return 70;
}
