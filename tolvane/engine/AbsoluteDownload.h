// Absolute image download: every record of the file validated first, then each record authenticated
// where its family needs it, erased and written with LOAD_AREA mailboxes in 108-byte pieces, with the
// boot BIOS and wakeup parameter bookkeeping after it.
#ifndef TOLVANE_ABSOLUTE_DOWNLOAD_H
#define TOLVANE_ABSOLUTE_DOWNLOAD_H

#include "RelativeDownload.h"
#include "Wakeup.h"

#include <cstdint>
#include <cstdio>

inline constexpr uint8_t MBX_LOAD_AREA_CMD = 0x81;
// The dispatcher's file kinds this path tells apart (".all", ".dwc").
inline constexpr int kAbsKindAll = 1;
inline constexpr int kAbsKindDwc = 2;
inline constexpr uint32_t LOAD_AREA_BAD_PROGRESS = 0xFFEC0000;
inline constexpr uint32_t AWC_VERSION_READ_ERROR = 0xFFEE0000;
inline constexpr int ABS_INVALID_FILE_TYPE = 6;
// Erase requests of one record before an adapter that never finishes erasing is given up.
inline constexpr uint32_t kMaxEraseRequests = 4096;
inline constexpr uint32_t kAwcVersionAddress = 0x1F0;

// LOAD_AREA request fields.
inline constexpr size_t kLaFlags = 4;
inline constexpr size_t kLaProgress = 5;
inline constexpr size_t kLaStep = 6;
inline constexpr size_t kLaAreaId = 7;
inline constexpr size_t kLaToAdr = 8;
inline constexpr size_t kLaLen = 12;
inline constexpr size_t kLaFrom = 16;
inline constexpr size_t kLaData = 20;
inline constexpr uint8_t kLaLoadComplete = 0x01;
inline constexpr uint8_t kLaMethod = 0x02;
inline constexpr uint8_t kLaUpdateFlash = 0x08;
inline constexpr uint8_t kLaEraseOrProg = 0x10;
inline constexpr uint8_t kLaStepFirstErase = 1, kLaStepErase = 2, kLaStepData = 3, kLaStepLastData = 4;
inline constexpr uint8_t kLaEraseDone = 2, kLaSendNext = 3, kLaLoadDone = 4;

// Pure builders: an erase request, and a data request (piece in adapter word order, at most 108).
void BuildLoadAreaErase(MailboxBuffer mailbox, uint8_t step, uint8_t areaId, uint32_t address, uint32_t length);
void BuildLoadAreaData(MailboxBuffer mailbox, uint8_t step, uint8_t areaId, uint32_t address,
                       std::span<const uint8_t> piece, bool last);

int StartAbsDownload2MbWithFeedback(uint32_t adapter, int fileKind, std::FILE* file, int checksumType,
                                    uint8_t* signedFlag, DownloadTextCallback text, DownloadPercentCallback percent);
// laterDwc: a firmware record of the file came before this one (BuildWakeupParms2Mb_DWC).
int ProcessLoadAreaAbs2MbWithFeedback(uint32_t adapter, int fileKind, int bwcFlag, std::FILE* file, long recordOffset,
                                      int checksumType, WAKEUP_PARMS* parms, uint8_t* signedFlag,
                                      DownloadTextCallback text, DownloadPercentCallback percent,
                                      bool laterDwc = false);

#endif
