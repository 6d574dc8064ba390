// Absolute image download with LOAD_AREA mailboxes.
#include "AbsoluteDownload.h"

#include "AbsoluteImage.h"
#include "BootBios.h"
#include "CommonCode.h"
#include "ImageAuth.h"
#include "diaglib.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {


using download_feedback::Percent;
using download_feedback::Step;
using download_feedback::Word0;

// Bytes a record takes in the file: a 128-byte header, the image and, for FILE_CHECKSUM_WORD, a
// 4-byte check word. With ro_size 4096 and rw_size 0 that is 4228, or 4224 without the word. The
// sum is 64-bit so that large sizes from the file cannot wrap and slip under the file size check.
uint64_t RecordLength(const AIF_HEADER& h, int checksumType)
{
    return uint64_t{h.ro_size} + h.rw_size + (checksumType == FILE_CHECKSUM_WORD ? 132 : 128);
}

// Measures by seeking to the end, then puts the position back; -1 covers a failure of any of the
// steps, including the return to the old position.
long FileSize(std::FILE* file)
{
    const long pos = std::ftell(file);
    if (pos < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(file);
    return std::fseek(file, pos, SEEK_SET) == 0 ? size : -1;
}

// The checksum of the record's words (header, image and check word) from the record start.
bool RecordChecksumHolds(std::FILE* file, long at, uint64_t length)
{
    // The count passed leaves out the check word: a record of 4228 bytes gives 4228 / 4 - 1 = 1056
    // words, which is header plus image. The file position is moved, so callers seek again before
    // reading on.
    return std::fseek(file, at, SEEK_SET) == 0 && ValidateFileChecksum(file, static_cast<uint32_t>(length / 4 - 1)) == 0;
}

// The key checks that need no adapter, so that an unsigned or unknown-key record of a signed-only
// adapter is refused before anything of the file is written. File positioned after the header.
int CheckSignedRecord(std::FILE* file, long at, const AIF_HEADER& h)
{
    // The flag is needed by the calls but dropped here; the one the caller gets comes from
    // PrepareRecord, when the record is authenticated against the adapter. Kinds without a case,
    // BWC among them, pass this step with 0.
    uint8_t signedFlag = 0;
    switch (h.zeroinit_br) {
    case AIF_IMAGE_AWC:
        return IsAuthenticated_AWC(file, &h, &signedFlag);
    case AIF_IMAGE_FWC:
        return IsAuthenticated_FWC(file, &signedFlag);
    case AIF_IMAGE_DWC:
        return WalkRecordPrgs(file, at, h, [&](const PRG_HEADER& p, long) {
            return IsAuthenticated_PRG(file, &p, &signedFlag, false);
        });
    default:
        return 0;
    }
}

// What the checking pass hands to the download pass. records bounds the download loop, so trailing
// bytes are not taken for a record. bwcFlag is 0 for a single-kind file, 1 for an ".all" file and
// 2 for an ".all" file holding a BWC record.
struct Validated {
    uint32_t records = 0;
    int bwcFlag = 0;
};

// Checks every record before the first command: marker, layout, length, checksums, compatibility,
// the embedded chain and, on signed-only adapters, the signature blocks.
int ValidateAbsFile(uint32_t adapter, int fileKind, std::FILE* file, int checksumType, Validated& v)
{
    const bool all = fileKind == kAbsKindAll;
    v = Validated{0, all ? 1 : 0};
    const long size = FileSize(file);
    if (size < 0) {
        KXprintf("%s", kErrorReadingFile);
        return ERROR_READING_FILE;
    }
    const uint32_t family = AdapterFamily(adapter);
    uint64_t offset = 0;
    for (;;) {
        // The subtraction cannot go below zero, because offset moves only past records already
        // found to fit in the file.
        const uint64_t left = uint64_t(size) - offset;
        // The end: nothing left, or the closing checksum word of an ".all" file.
        if (v.records > 0 && (left == 0 || (all && checksumType == FILE_CHECKSUM_WORD && left == 4)))
            break;
        // An empty file lands here too: the end test above needs at least one record, so 0 bytes
        // left with none read is reported as a short image.
        if (left < sizeof(AIF_HEADER)) {
            KXprintf("End Of File\n");
            if (v.records == 0) {
                KXprintf("Invalid Image - Short Image\n");
                return SHORT_IMAGE_ERROR;
            }
            // Fewer bytes than a header after the last record end the file: they are never written.
            break;
        }
        AIF_HEADER h{};
        if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0 || ReadAifHeader(file, &h) != 0) {
            KXprintf("Incompatible Image - Error Reading File!\n");
            return ERROR_READING_FILE;
        }
        // The marker also guards the walk itself: if the preceding record's sizes were wrong, the
        // bytes read here would hardly be a header, and the file is refused.
        if (h.compress_br != NOP_IMAGE_TYPE) {
            KXprintf("Incompatible Image - Error Reading File\n");
            return ERROR_READING_FILE;
        }
        // The download sends ro_size + rw_size bytes while the record holds ro_size: only records whose
        // two agree, in whole words, are written.
        if (h.rw_size != 0 || h.ro_size == 0 || h.ro_size % 4 != 0) {
            KXprintf("Invalid Image - Unsupported Image Layout\n");
            return INVALID_IMAGE_ERROR;
        }
        const uint64_t length = RecordLength(h, checksumType);
        // Checked before the checksum and the casts to long. From here on each offset within the
        // record is at most the file size, which itself came from a long.
        if (offset + length > uint64_t(size)) {
            KXprintf("Invalid Image - Short Image\n");
            return SHORT_IMAGE_ERROR;
        }
        if (checksumType == FILE_CHECKSUM_WORD && !RecordChecksumHolds(file, static_cast<long>(offset), length)) {
            KXprintf("CheckSum Error\n");
            return BAD_CHECKSUM_ERROR;
        }
        // The checksum pass has read through the record, while the compatibility check expects the
        // file just behind the header.
        if (std::fseek(file, static_cast<long>(offset + sizeof(AIF_HEADER)), SEEK_SET) != 0) {
            KXprintf("Incompatible Image - Error Reading File\n");
            return ERROR_READING_FILE;
        }
        if (int rc = CheckAbsImageFile(adapter, file, &h); rc != 0) {
            KXprintf("CheckAbsImageFile Error\n");
            return rc;
        }
        if (h.zeroinit_br == AIF_IMAGE_DWC) {
            // The callback accepts each program, so a non-zero result can come only from the walk
            // finding the chain itself unusable.
            if (int rc = WalkRecordPrgs(file, static_cast<long>(offset), h, [](const PRG_HEADER&, long) { return 0; });
                rc != 0)
                return rc;
        }
        if (family == kFamilySignedOnly) {
            // The checks above may have left the file anywhere in the record; the signature checks
            // start behind the header again.
            if (std::fseek(file, static_cast<long>(offset + sizeof(AIF_HEADER)), SEEK_SET) != 0)
                return ERROR_READING_FILE;
            if (int rc = CheckSignedRecord(file, static_cast<long>(offset), h); rc != 0) {
                KXprintf("Authentication Error\n");
                return rc;
            }
        }
        // Because the whole file is checked before the first write, a DWC record placed ahead of
        // the BWC record is already processed with the value 2.
        if (all && h.zeroinit_br == AIF_IMAGE_BWC)
            v.bwcFlag = 2;
        // StartAbsDownload2MbWithFeedback advances by the same RecordLength; the two loops have to
        // agree or the second would look for headers in the wrong places.
        offset += length;
        ++v.records;
    }
    if (all && checksumType == FILE_CHECKSUM_WORD) {
        std::rewind(file);
        // The closing word covers all records, so the count is offset / 4. Records of 4228 and
        // 8324 bytes end at 12552, which gives 12556 / 4 - 1 = 3138 words.
        const uint32_t sum = ValidateFileChecksum(file, static_cast<uint32_t>((offset + 4) / 4 - 1));
        if (sum != 0) {
            KXprintf(".ALL file: BAD checksum %08lX\n", static_cast<unsigned long>(sum));
            return BAD_CHECKSUM_ERROR;
        }
    }
    KXprintf("Checksum OK\n");
    return 0;
}

// The answer comes back in the same buffer that carried the request. Callers therefore read
// progress and next address from mb after this returns 0, and rebuild it before the next send.
uint32_t SendLoadArea(uint32_t adapter, MailboxBuf& mb)
{
    const uint32_t rc = IssueMbox1(adapter, mb.span());
    if (rc != 0) {
        SetErrorData(mb.span());
        KXprintf("LOAD_AREA Mailbox Error\n");
    }
    return rc;
}

int BadProgress()
{
    KXprintf("LOAD_AREA: Invalid Progress Rsp\n");
    return static_cast<int>(LOAD_AREA_BAD_PROGRESS);
}

// Record kinds' own steps before the erase: authentication, the AWC skip, the DWC boot check.
// 1 means: skip the record.
int PrepareRecord(uint32_t adapter, int fileKind, std::FILE* file, long recordOffset, const AIF_HEADER& h,
                  uint8_t* signedFlag)
{
    // The result has three meanings: 0 goes on to the erase, 1 skips the record as a success,
    // anything else ends the download. All of this runs while the flash area is still intact, so a
    // refusal costs nothing.
    const uint32_t family = AdapterFamily(adapter);
    switch (h.zeroinit_br) {
    case AIF_IMAGE_AWC: {
        if (family == kFamilySignedOnly) {
            if (int rc = AuthenticateAWC(adapter, file, &h, signedFlag); rc != 0) {
                KXprintf("Authentication Error\n");
                return rc;
            }
        }
        KXprintf("Download AWC image for adapter %lx\n", static_cast<unsigned long>(family));
        // The skip is for ".all" files; someone who names a single AWC file gets it written even
        // if the same version is present.
        if (fileKind != kAbsKindAll)
            return 0;
        std::array<uint8_t, 4> word{};
        if (DumpMemory(adapter, word, kAwcVersionAddress, 1) != 0) {
            KXprintf("Error Reading Flash for File Version\n");
            return static_cast<int>(AWC_VERSION_READ_ERROR);
        }
        // Different versions settle the question at once. Equal versions are not enough for a
        // skip, as the image may be built for another adapter family.
        if (GetWord(word, 0) != Word0(h.prog_id))
            return 0;
        // GetAbsImageType reads through the file to find the image's family, so the position is
        // saved first and restored whatever it returned.
        const long pos = std::ftell(file);
        const uint32_t imageFamily = GetAbsImageType(file, nullptr);
        if (pos < 0 || std::fseek(file, pos, SEEK_SET) != 0) {
            KXprintf("%s", kErrorReadingFile);
            return ERROR_READING_FILE;
        }
        if (AwcSkipPair(family, imageFamily)) {
            KXprintf("AWC in ALL with same Version, same ID: Skip\n");
            return 1;
        }
        return 0;
    }
    case AIF_IMAGE_DWC:
        // Authentication precedes the boot check, so on a signed-only adapter ValidateBootBIOS
        // sees a record whose signature was accepted.
        if (family == kFamilySignedOnly) {
            if (int rc = ValidateAuthenticatePRG(adapter, recordOffset, file, signedFlag); rc != 0)
                return rc;
        }
        return ValidateBootBIOS(adapter, recordOffset, &h, file);
    case AIF_IMAGE_BWC:
        return 0;
    case AIF_IMAGE_FWC:
        // Unlike AWC and DWC, this kind is authenticated on every adapter family, not just the
        // signed-only one.
        if (int rc = AuthenticateFWC(adapter, file, signedFlag); rc != 0) {
            KXprintf("Authentication Error\n");
            return rc;
        }
        return 0;
    default:
        // An unknown kind must stop here, since the erase that follows takes its area and address
        // straight from the header.
        KXprintf("Invalid file type\n");
        return ABS_INVALID_FILE_TYPE;
    }
}

}  // namespace

// Builds one erase request. The whole mailbox is cleared first because the same buffer still holds
// the adapter's previous answer, and leftovers would be sent as fields of the new request.
void BuildLoadAreaErase(MailboxBuffer mailbox, uint8_t step, uint8_t areaId, uint32_t address, uint32_t length)
{
    std::fill(mailbox.begin(), mailbox.end(), uint8_t{0});
    mailbox[mbx::kCommand] = MBX_LOAD_AREA_CMD;
    mailbox[kLaFlags] = kLaUpdateFlash | kLaEraseOrProg;
    mailbox[kLaStep] = step;
    mailbox[kLaAreaId] = areaId;
    PutWord(mailbox, kLaToAdr, address);
    PutWord(mailbox, kLaLen, length);
}

// Builds one data request with the piece carried inside the mailbox, at kLaData. A piece longer
// than kDownloadPiece is cut, and the length field gives the cut size. The mailbox needs room for
// kLaData + kDownloadPiece bytes, and piece must not point into it, as the buffer is cleared
// before the copy.
void BuildLoadAreaData(MailboxBuffer mailbox, uint8_t step, uint8_t areaId, uint32_t address,
                       std::span<const uint8_t> piece, bool last)
{
    std::fill(mailbox.begin(), mailbox.end(), uint8_t{0});
    const size_t n = std::min<size_t>(piece.size(), kDownloadPiece);
    mailbox[mbx::kCommand] = MBX_LOAD_AREA_CMD;
    mailbox[kLaFlags] = static_cast<uint8_t>(kLaUpdateFlash | kLaMethod | (last ? kLaLoadComplete : 0));
    mailbox[kLaStep] = step;
    mailbox[kLaAreaId] = areaId;
    PutWord(mailbox, kLaToAdr, address);
    PutWord(mailbox, kLaLen, static_cast<uint32_t>(n));
    // The source field holds the offset of the data within this mailbox, not a host address.
    PutWord(mailbox, kLaFrom, kLaData);
    std::memcpy(mailbox.data() + kLaData, piece.data(), n);
}

// Writes one record: check, authenticate, erase, send in pieces, then enter the program in parms.
// parms changes in memory only; the caller writes it to the adapter once the whole file is done. A
// return of 0 also covers a record that was skipped.
int ProcessLoadAreaAbs2MbWithFeedback(uint32_t adapter, int fileKind, int bwcFlag, std::FILE* file, long recordOffset,
                                      int checksumType, WAKEUP_PARMS* parms, uint8_t* signedFlag,
                                      DownloadTextCallback text, DownloadPercentCallback percent, bool laterDwc)
{
    AIF_HEADER h{};
    if (file == nullptr || parms == nullptr || std::fseek(file, recordOffset, SEEK_SET) != 0 ||
        ReadAifHeader(file, &h) != 0) {
        KXprintf("%s", kErrorReadingFile);
        return ERROR_READING_FILE;
    }
    const uint64_t image = uint64_t{h.ro_size} + h.rw_size;
    const uint64_t total = RecordLength(h, checksumType);
    KXprintf("ImageBase %lx Len %lx\n", static_cast<unsigned long>(h.image_base), static_cast<unsigned long>(total));
    // The layout is checked again because this function can be called without the checking pass.
    // The upper limit keeps the record's offsets within a 32-bit long, which the casts and seeks
    // below depend on.
    if (h.rw_size != 0 || image == 0 || image % 4 != 0 || recordOffset + total > 0x7FFFFFFF) {
        KXprintf("Invalid Image - Unsupported Image Layout\n");
        return INVALID_IMAGE_ERROR;
    }
    // Seeking past the end of a file succeeds, so only reading the last byte proves that the
    // record is complete. For a record of 4228 bytes at offset 0 that is byte 4227.
    if (std::fseek(file, recordOffset + static_cast<long>(total) - 1, SEEK_SET) != 0) {
        KXprintf("%s", kErrorReadingFile);
        return ERROR_READING_FILE;
    }
    if (std::fgetc(file) == EOF) {
        KXprintf("Invalid Image - Short Image\n");
        return SHORT_IMAGE_ERROR;
    }
    // The checksum comes before anything that talks to the adapter about this record.
    Step(text, "Validating Checksum");
    if (checksumType == FILE_CHECKSUM_WORD && !RecordChecksumHolds(file, recordOffset, total)) {
        KXprintf("CheckSum Error\n");
        return BAD_CHECKSUM_ERROR;
    }
    Step(text, "Checksum OK");
    const long afterHeader = recordOffset + static_cast<long>(sizeof(AIF_HEADER));
    if (std::fseek(file, afterHeader, SEEK_SET) != 0) {
        KXprintf("%s", kErrorReadingFile);
        return ERROR_READING_FILE;
    }
    const int prepared = PrepareRecord(adapter, fileKind, file, recordOffset, h, signedFlag);
    if (prepared == 1)
        return 0;
    if (prepared != 0)
        return prepared;
    // Authentication may have moved the file. The loading loop reads piece after piece without
    // seeking, so a wrong start here would shift the entire image.
    if (std::fseek(file, afterHeader, SEEK_SET) != 0) {
        KXprintf("%s", kErrorReadingFile);
        return ERROR_READING_FILE;
    }

    const auto areaId = static_cast<uint8_t>(h.exit_instr & 0xFF);
    MailboxBuf mb;
    Step(text, "Erasing Flash ROM Sectors");
    Percent(percent, 0);
    // The adapter steers the erase. The first request names the image base, and each answer short
    // of kLaEraseDone returns the address to send in the next one.
    uint32_t address = h.image_base;
    uint8_t step = kLaStepFirstErase;
    for (uint32_t n = 0;; ++n) {
        // Ends the exchange with an adapter that never reports completion; at most
        // kMaxEraseRequests requests go out.
        if (n == kMaxEraseRequests)
            return BadProgress();
        // The length to erase is the header's work_space, which is separate from the image length
        // sent later.
        BuildLoadAreaErase(mb.span(), step, areaId, address, h.work_space);
        if (uint32_t rc = SendLoadArea(adapter, mb); rc != 0)
            return static_cast<int>(rc);
        if (mb.bytes[kLaProgress] == kLaEraseDone)
            break;
        address = GetWord(mb.bytes, kLaToAdr);
        step = kLaStepErase;
    }
    Percent(percent, 100);

    Step(text, "Loading Image");
    Percent(percent, 0);
    const auto length = static_cast<uint32_t>(image);
    uint32_t remaining = length;
    // running is the address counted from the bytes sent, next the one the adapter asks for. They
    // are kept apart so that each can check the other.
    uint32_t running = h.image_base;
    uint32_t next = 0;
    uint8_t progress = 0;
    int shown = 0;
    std::array<uint8_t, kDownloadPiece> piece{};
    for (bool first = true; remaining > 0; first = false) {
        const uint32_t n = std::min(remaining, kDownloadPiece);
        remaining -= n;
        // remaining has already dropped by this piece, so the figure shown counts the piece about
        // to be sent. Repeated values are not reported.
        const int pct = DownloadPercent(remaining, length);
        if (pct != shown) {
            Percent(percent, pct);
            shown = pct;
        }
        // The flash is already erased at this point. A failure from here on returns through the
        // caller before it writes the wake-up parameters, so the adapter is not pointed at a
        // half-loaded image.
        if (!ReadDownloadPiece(file, n, piece))
            return ERROR_READING_FILE;
        if (!first && next != running) {
            // Writing where the adapter does not expect it would leave a torn image.
            KXprintf("Next Address Mismatched\n");
            return static_cast<int>(LOAD_AREA_BAD_PROGRESS);
        }
        // The first piece opens the load and is never marked last, even when it is the whole image.
        const bool last = remaining == 0;
        const bool marked = last && !first;
        BuildLoadAreaData(mb.span(), marked ? kLaStepLastData : kLaStepData, areaId, first ? h.image_base : next,
                          std::span(piece).first(n), marked);
        if (uint32_t rc = SendLoadArea(adapter, mb); rc != 0)
            return static_cast<int>(rc);
        // Both values must be taken from the answer now, because the next round clears the
        // mailbox.
        next = GetWord(mb.bytes, kLaToAdr);
        progress = mb.bytes[kLaProgress];
        running += n;
        // Only "send the next piece" lets the load go on; a completion before the last piece is not one.
        if (!last && progress != kLaSendNext)
            return BadProgress();
    }
    // After the loop progress is the answer to the final piece. It must be kLaLoadDone for a
    // one-piece image as well, although that piece was sent unmarked.
    if (progress != kLaLoadDone)
        return BadProgress();
    Percent(percent, 100);

    // Only DWC and BWC records touch the wake-up parameters here; AWC and FWC records leave parms
    // as it was.
    if (h.zeroinit_br == AIF_IMAGE_DWC) {
        const int rc = BuildWakeupParms2Mb_DWC(adapter, fileKind, bwcFlag, file, recordOffset, &h, parms, laterDwc);
        if (rc != 0 && rc != 1)
            return rc;
    } else if (h.zeroinit_br == AIF_IMAGE_BWC) {
        // The accepted results differ from the DWC branch: 1 alone goes on to the closing message,
        // while 0 returns at once as success without it.
        const int rc = BuildWakeupParms2Mb_BWC(adapter, fileKind, file, recordOffset, &h, parms);
        if (rc != 1)
            return rc;
    }
    Step(text, "Image Successfully Downloaded");
    return 0;
}

// Runs the download in two passes: the first checks every record without writing, the second
// writes them one by one. A damaged last record is thus found before the first one is erased. The
// wake-up parameters are read once, adjusted record by record in memory and written once at the
// end.
int StartAbsDownload2MbWithFeedback(uint32_t adapter, int fileKind, std::FILE* file, int checksumType,
                                    uint8_t* signedFlag, DownloadTextCallback text, DownloadPercentCallback percent)
{
    if (file == nullptr || signedFlag == nullptr)
        return ERROR_READING_FILE;
    Validated v;
    if (int rc = ValidateAbsFile(adapter, fileKind, file, checksumType, v); rc != 0)
        return rc;
    std::rewind(file);
    WAKEUP_PARMS parms{};
    if (ReadWakeupParms(adapter, &parms) != 0)
        return static_cast<int>(WAKEUP_FAILURE);
    // The untouched copy serves the comparison at the end and supplies the two fields that survive
    // the clearing below.
    const WAKEUP_PARMS old = parms;
    if (AdapterFamily(adapter) == kFamilySignedOnly && (fileKind == kAbsKindAll || fileKind == kAbsKindDwc)) {
        // On signed-only adapters an ".all" or DWC file starts from empty parameters, so programs
        // entered earlier are dropped unless the file's own records enter them again. Only
        // boot_bios and exp_rom carry over.
        WAKEUP_PARMS cleared{};
        cleared.boot_bios = old.boot_bios;
        cleared.exp_rom = old.exp_rom;
        parms = cleared;
    }
    long offset = 0;
    bool dwcSeen = false;
    for (uint32_t record = 0; record < v.records; ++record) {
        char step[40];
        if (fileKind == kAbsKindAll)
            std::snprintf(step, sizeof step, "Reading AIF Header #%d", static_cast<int>(record + 1));
        else
            std::snprintf(step, sizeof step, "Reading AIF Header");
        Step(text, step);
        AIF_HEADER h{};
        if (std::fseek(file, offset, SEEK_SET) != 0 || ReadAifHeader(file, &h) != 0 ||
            h.compress_br != NOP_IMAGE_TYPE) {
            KXprintf("Incompatible Image - Error Reading File\n");
            return ERROR_READING_FILE;
        }
        const int rc = ProcessLoadAreaAbs2MbWithFeedback(adapter, fileKind, v.bwcFlag, file, offset, checksumType,
                                                         &parms, signedFlag, text, percent, dwcSeen);
        if (rc != 0) {
            KXprintf("Error %08lx\n", static_cast<unsigned long>(static_cast<uint32_t>(rc)));
            return rc;
        }
        // Updated after the call, so the first DWC record is processed with false and later ones
        // with true.
        dwcSeen = dwcSeen || h.zeroinit_br == AIF_IMAGE_DWC;
        offset += static_cast<long>(RecordLength(h, checksumType));
    }
    // Unchanged parameters cause no write. After the clearing above the comparison usually
    // differs, and the cleared entries then take effect even if no record added any. Since this
    // comes after the loop, an error in any record leaves the old parameters on the adapter.
    if (std::memcmp(&parms, &old, sizeof parms) != 0) {
        Step(text, "Updating Wakeup Parameters");
        if (int rc = UpdateAbsWakeupParms(adapter, &parms); rc != 0) {
            KXprintf("Update Wakeup Parameters Error %08lx\n", static_cast<unsigned long>(static_cast<uint32_t>(rc)));
            return rc;
        }
    }
    return 0;
}
