// Fibre Channel download entry points: the Fibre Channel branch of the download engine, one adapter
// with its reset, and every adapter of a model.
#ifndef TOLVANE_FC_DOWNLOAD_H
#define TOLVANE_FC_DOWNLOAD_H

#include "RelativeDownload.h"

#include <cstdint>

inline constexpr uint32_t DOWNLOAD_OPEN_ERROR = 0xFFFA0000;
inline constexpr uint32_t DOWNLOAD_SECURITY_FAILED = 0xFFEA0000;
inline constexpr uint32_t MBX_STATUS_93 = 93;

// Counters of calls (never read).
extern uint32_t gDownloadOne;

// The Fibre Channel path of the dispatcher for file kinds 0 to 4: opens the file as named, reads the
// wakeup parameters, prepares the link of 2 MB families, downloads a relative image (with the 3851
// retries) or an absolute one (retried on 3851 on 2 MB families), maps the outcome and, after a
// success on a signed-only adapter, clears its security data.
uint32_t DownloadFibreChannelImage(uint32_t adapter, const char* fileName, int kind, DownloadTextCallback text,
                                   DownloadPercentCallback percent);

// Downloads GselectedInputFileName into the adapter and resets it; WIN_Error 0 or 7.
void DownloadOne(uint8_t adapter);
// DownloadOne for every adapter whose model name is gAdapterStr; WIN_Error 0, 6, 71 or the last
// DownloadOne's.
void DoDorvaleDownload();

#endif
