// Relative image download: one PRG-headed image checked against the adapter, erased room for,
// streamed into flash in 108-byte DOWN_LOAD pieces and named in the wakeup parameters; files that
// pack several relative images; removal of the images such a file superseded.
#ifndef TOLVANE_RELATIVE_DOWNLOAD_H
#define TOLVANE_RELATIVE_DOWNLOAD_H

#include "DiagServices.h"
#include "DiaglibCommon.h"
#include "Wakeup.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

// Progress callbacks of the download engine (either may be null): a step name, a percentage.
using DownloadTextCallback = void (*)(const char* step);
using DownloadPercentCallback = void (*)(int percent);

namespace download_feedback {
inline void Step(DownloadTextCallback text, const char* name)
{
    if (text != nullptr)
        text(name);
}

inline void Percent(DownloadPercentCallback percent, int value)
{
    if (percent != nullptr)
        percent(value);
}

// The first word of an image id, in host order, as flash load lists and wakeup slots are compared.
inline uint32_t Word0(const PROG_ID& id)
{
    uint32_t w = 0;
    std::memcpy(&w, &id, 4);
    return w;
}
}  // namespace download_feedback

// Adapter statuses with a meaning of their own.
inline constexpr uint32_t MBX_STATUS_NO_FLASH_ROOM = 241;
inline constexpr uint32_t MBX_STATUS_SIGNATURE_FAILED = 3851;
inline constexpr uint32_t MBX_STATUS_AUTHENTICATION = 3841;
inline constexpr uint32_t IMAGE_NOT_SIGNED = 0xFFEB0000;

inline constexpr uint16_t kEraseRequested = 2;
inline constexpr uint16_t kPieces108 = 1;
inline constexpr uint32_t kDownloadPiece = 108;
inline constexpr uint32_t kMaxDwcPrgs = 10;
// Retries of a relative download that the adapter refused with 3851.
inline constexpr int kSignatureRetries = 3;

// Identifiers of the images of the last packed-image file, for DeleteOldPRGs.
extern PROG_ID DWC_PRGsList[kMaxDwcPrgs];
extern uint32_t NumPRGs_inDWC;

// Pure builders of the DOWN_LOAD requests.
void BuildDownLoadErase(MailboxBuffer mailbox, uint32_t length, const PROG_ID& id);
// piece: the bytes in adapter word order (file byte i at i XOR 3), at most 108.
void BuildDownLoadPiece(MailboxBuffer mailbox, std::span<const uint8_t> piece, bool last, bool member);
// Percentage shown after a piece when `remaining` of `length` bytes are still to go.
int DownloadPercent(uint32_t remaining, uint32_t length);
// What an image file that ends before its announced length prints.
inline constexpr char kErrorReadingFile[] = "Invalid Image - Error Reading File\n";
// Reads the next `n` bytes of the image (at most one piece) into `piece` in adapter word order (file
// byte i at i XOR 3, the rest zero); false, with the message printed, when the file ends before them.
bool ReadDownloadPiece(std::FILE* file, uint32_t n, std::array<uint8_t, kDownloadPiece>& piece);

int StartRelativeDownloadWithFeedback(uint32_t adapter, uint16_t eraseMode, uint16_t pieceMode, std::FILE* file,
                                      WAKEUP_PARMS* wakeup, uint16_t member, uint8_t* signedFlag,
                                      DownloadTextCallback text, DownloadPercentCallback percent);

// The relative branch of the dispatcher: one download and, while the adapter answers 3851, up to
// three more, each after deleting the stored images of the image's type except the one the wakeup
// parameters name (the adapter must keep an image it can start). The file is open at its start.
int RelativeDownloadWithRetry(uint32_t adapter, std::FILE* file, WAKEUP_PARMS* wakeup, uint8_t* signedFlag,
                              DownloadTextCallback text, DownloadPercentCallback percent);

int ProcessDWCviaPRGs(uint32_t adapter, std::FILE* file, uint32_t unused, WAKEUP_PARMS* wakeup,
                      uint8_t* signedFlag, DownloadTextCallback text, DownloadPercentCallback percent);
void DeleteOldPRGs(uint32_t adapter);
int CleanFlash(uint32_t adapter);

#endif
