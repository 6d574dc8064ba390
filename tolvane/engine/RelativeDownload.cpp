// Relative image download into the flash of Fibre Channel adapters.
#include "RelativeDownload.h"

#include "AdapterList.h"
#include "AllowList.h"
#include "CommonCode.h"
#include "ImageAuth.h"
#include "LoadList.h"
#include "LogMessageCommon.h"
#include "VpdRead.h"
#include "diaglib.h"

#include <algorithm>
#include <array>
#include <cstring>

// Writes PRG images into an adapter's flash, one from a file of its own or a chain packed in one
// file. StartRelativeDownloadWithFeedback checks a single image before it erases and streams;
// RelativeDownloadWithRetry and ProcessDWCviaPRGs run it again after deleting stored images when
// the adapter refuses with a status they handle. The helpers share the open file's position, so
// the seeks between them matter. ProcessDWCviaPRGs empties this list, member downloads append to
// it and DeleteOldPRGs compares the flash with it, so CleanFlash has to come after the packed
// download it cleans up for.
PROG_ID DWC_PRGsList[kMaxDwcPrgs]{};
// Number of valid entries at the front of the list. It stops at kMaxDwcPrgs; identifiers of
// further members are not recorded.
uint32_t NumPRGs_inDWC = 0;

namespace {

// These values are OR-ed into one byte at kLoadSmWord: an erase is 0x02 | 0x08 | 0x10 = 0x1A, the
// last piece of a packed member 0x02 | 0x08 | 0x01 | 0x80 = 0x8B.
constexpr uint8_t kDlMethod = 0x02;
constexpr uint8_t kDlUpdateFlash = 0x08;
constexpr uint8_t kDlErase = 0x10;
constexpr uint8_t kDlLast = 0x01;
constexpr uint8_t kDlMember = 0x80;
// A full piece of 108 bytes placed here ends exactly at block byte 128.
constexpr uint32_t kDlDataOffset = 20;
constexpr uint32_t kFamilyRefusingRelative = 0xF300;
constexpr uint32_t kBootCheckFamilies[] = {0xF100, 0xF10B, 0x338F, 0xF104, 0xF112, 0xF111, 0xF180};
// Packed images one file is walked for before the walk is given up.
constexpr uint32_t kMaxPackedWalk = 64;


using download_feedback::Percent;
using download_feedback::Step;
using download_feedback::Word0;

// Goes back to the first byte of the image. A packed member returns to its own start, a single
// image to byte 0 of the file, so a single image has to begin the file.
bool Reposition(std::FILE* file, long start, uint16_t member)
{
    if (member != 0)
        return std::fseek(file, start, SEEK_SET) == 0;
    std::rewind(file);
    return true;
}

// A boot image for these families carries an option ROM whose device id must agree with the
// family: 0xF180 boards take only 0xF180 ROMs, the others never one. The position is kept.
int ValidateZandorOrRavikBootProgId(std::FILE* file, uint32_t family)
{
    // Other families pass at once, without the file being read.
    if (std::find(std::begin(kBootCheckFamilies), std::end(kBootCheckFamilies), family) ==
        std::end(kBootCheckFamilies))
        return 0;
    DebugLog("[ValidateZandorOrRavikBootProgId] Enter\n");
    const long pos = std::ftell(file);
    if (pos < 0)
        return ERROR_READING_FILE;
    PCI_ROM_HEADER pci{};
    const int rc = ReadBootImagePciHeader(file, &pci);
    // The position is restored before rc is looked at, so it is kept even when the header could
    // not be read.
    if (std::fseek(file, pos, SEEK_SET) != 0)
        return ERROR_READING_FILE;
    if (rc != 0) {
        DebugLog("[ValidateZandorOrRavikBootProgId] Error: ReadBootImagePciHeader returned = %d\n", rc);
        return rc;
    }
    // The ROM and the board must be of the same kind: both sides true or both false passes. A ROM
    // with RAVIK_BOOT_DEVICE_ID on a 0xF100 board compares true with false and is refused.
    const bool romForSigned = pci.DeviceId == RAVIK_BOOT_DEVICE_ID;
    if (romForSigned == (family == kFamilySignedOnly))
        return 0;
    DebugLog("[ValidateZandorOrRavikBootProgId] adapterFamily: 0x%x != PciHeader.DevId: 0x%x. Returning "
             "INCOMPAT_IMAGE_ERROR | INCORRECT_ADPT\n",
             family, pci.DeviceId);
    return ALLOW_REFUSED_ADAPTER;
}

// The length check: the image's last byte exists and, for a single image, nothing follows it.
int CheckImageLength(std::FILE* file, long start, uint32_t length, uint16_t member)
{
    // Remembered because the check reads at the end of the image. The position comes back only on
    // success; after a failure the caller must seek for itself or give up.
    const long pos = std::ftell(file);
    if (pos < 0) {
        KXprintf(kErrorReadingFile);
        return ERROR_READING_FILE;
    }
    // At least one word must follow the header. This also keeps the length / 4 - 1 that callers
    // pass to ValidateFileChecksum above zero.
    if (length < PRG_HEADER_SIZE + 4) {
        KXprintf("Invalid Image - Short Image\n");
        return SHORT_IMAGE_ERROR;
    }
    // The checksum covers whole words only: bytes after the last whole word would be flashed unchecked.
    if (length % 4 != 0) {
        KXprintf("Invalid Image - Length Not A Multiple Of 4\n");
        return INVALID_IMAGE_ERROR;
    }
    // With start 0 and length 400 this seeks to byte 399: the next read must deliver that byte
    // and, for a single image, the read after it must meet the end of the file.
    if (std::fseek(file, start + static_cast<long>(length) - 1, SEEK_SET) != 0) {
        KXprintf(kErrorReadingFile);
        return ERROR_READING_FILE;
    }
    // Seeking past the end of a file succeeds, so only a read can show that the last byte exists.
    // feof then tells a truncated file from a read error.
    if (std::fgetc(file) == EOF) {
        const bool atEnd = std::feof(file) != 0;
        KXprintf(atEnd ? "Invalid Image - Short Image\n" : kErrorReadingFile);
        return atEnd ? SHORT_IMAGE_ERROR : ERROR_READING_FILE;
    }
    // A packed member is normally followed by the next one, so bytes behind it are no error.
    if (member == 0 && std::fgetc(file) != EOF) {
        KXprintf("Invalid Image - Long Image\n");
        return LONG_IMAGE_ERROR;
    }
    // The read past the end of a single image set the end-of-file indicator on purpose; it must
    // not leak into later checks.
    std::clearerr(file);
    if (std::fseek(file, pos, SEEK_SET) != 0) {
        KXprintf(kErrorReadingFile);
        return ERROR_READING_FILE;
    }
    return 0;
}

// Whether the word at the position is the 0xFFFFFFFF that closes a packed chain; the position moves.
bool ChainEndsAt(std::FILE* file)
{
    // Fewer than four remaining bytes count as no end marker. The AND of the four bytes is 0xFF
    // only if each of them is 0xFF.
    std::array<uint8_t, 4> w{};
    return std::fread(w.data(), 1, w.size(), file) == w.size() && (w[0] & w[1] & w[2] & w[3]) == 0xFF;
}

// The header, length and checksums of every packed image from base on; the position is restored.
int CheckPackedMembers(std::FILE* file, long base)
{
    // 64 bits wide, so adding a 32-bit length cannot wrap the position back into the file.
    uint64_t at = static_cast<uint64_t>(base);
    int rc = INVALID_IMAGE_ERROR;
    for (uint32_t n = 0; n < kMaxPackedWalk; ++n) {
        // 0x7FFFFFFF is the largest offset a 32-bit long can hold, which is what fseek takes where
        // long has that size.
        if (at > 0x7FFFFFFF || std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) {
            rc = ERROR_READING_FILE;
            break;
        }
        // A file that ends exactly at a member boundary is complete even without a closing marker
        // word.
        if (std::fgetc(file) == EOF) {
            rc = 0;
            break;
        }
        if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) {
            rc = ERROR_READING_FILE;
            break;
        }
        if (ChainEndsAt(file)) {
            rc = 0;
            break;
        }
        PRG_HEADER header{};
        if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 || (rc = ReadPRGImageHeader(file, &header)) != 0)
            break;
        // Checked before the length is used to advance: a length of 0 would leave the walk on the
        // same member.
        if (header.length < PRG_HEADER_SIZE + 4 || header.length % 4 != 0) {
            KXprintf("Invalid Image - Bad Embedded Image Length %x\n", header.length);
            rc = INVALID_IMAGE_ERROR;
            break;
        }
        // The header's own checksum vouches for its fields before the length is used to find the
        // end of the member.
        if (PrgHeaderChecksum(header) != 0) {
            KXprintf("Bad CheckSum Error\n");
            rc = BAD_CHECKSUM_ERROR;
            break;
        }
        if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 || (rc = CheckImageLength(file, static_cast<long>(at), header.length, 1)) != 0)
            break;
        // The checksum starts at the member's first byte, where CheckImageLength has put the
        // position back. A member of 400 bytes has 100 words and passes 99.
        if (ValidateFileChecksum(file, header.length / 4 - 1) != 0) {
            KXprintf("Bad CheckSum\n");
            rc = BAD_CHECKSUM_ERROR;
            break;
        }
        // Members lie back to back without padding. The end must be seen within 64 passes, so a
        // chain of 64 members is refused and 63 is the longest that passes.
        at += header.length;
        rc = INVALID_IMAGE_ERROR;  // the bound, should the loop end by it
    }
    std::clearerr(file);
    // ProcessDWCviaPRGs starts its writing walk from this position.
    if (std::fseek(file, base, SEEK_SET) != 0)
        return ERROR_READING_FILE;
    return rc;
}

}  // namespace

// Asks the adapter to erase room for `length` bytes. The image's identifier goes to kLoadSmFrom,
// the place where BuildDownLoadPiece puts the offset of its data.
void BuildDownLoadErase(MailboxBuffer mailbox, uint32_t length, const PROG_ID& id)
{
    std::memset(mailbox.data(), 0, 128);
    mailbox[mbx::kCommand] = MBX_DOWN_LOAD;
    mailbox[mbx::kLoadSmWord] = kDlMethod | kDlUpdateFlash | kDlErase;
    PutWord(mailbox, mbx::kLoadSmToAdr, 0);
    PutWord(mailbox, mbx::kLoadSmLen, length);
    std::memcpy(mailbox.data() + mbx::kLoadSmFrom, &id, sizeof id);
}

void BuildDownLoadPiece(MailboxBuffer mailbox, std::span<const uint8_t> piece, bool last, bool member)
{
    // The same buffer serves the erase and one piece after another, so it is cleared whole: a
    // short last piece must not carry bytes of the one before.
    std::memset(mailbox.data(), 0, mailbox.size());
    const size_t n = std::min<size_t>(piece.size(), kDownloadPiece);
    mailbox[mbx::kCommand] = MBX_DOWN_LOAD;
    mailbox[mbx::kLoadSmWord] =
        static_cast<uint8_t>(kDlMethod | kDlUpdateFlash | (last ? kDlLast : 0) | (member ? kDlMember : 0));
    PutWord(mailbox, mbx::kLoadSmLen, static_cast<uint32_t>(n));
    PutWord(mailbox, mbx::kLoadSmFrom, kDlDataOffset);
    std::memcpy(mailbox.data() + kDlDataOffset, piece.data(), n);
}

// The last piece gives 99, not 100; the caller reports 100 itself after the loop. With 1080 bytes,
// the first piece leaves 972: 972 * 100 / 1080 = 90, and 99 - 90 = 9. The product is taken in 64
// bits because it would overflow 32 bits from about 43 million remaining bytes on.
int DownloadPercent(uint32_t remaining, uint32_t length)
{
    if (length == 0)
        return 100;
    return static_cast<int>(99 - uint64_t{remaining} * 100 / length);
}

bool ReadDownloadPiece(std::FILE* file, uint32_t n, std::array<uint8_t, kDownloadPiece>& piece)
{
    std::array<uint8_t, kDownloadPiece> raw{};
    if (n > raw.size() || std::fread(raw.data(), 1, n, file) != n) {
        KXprintf(kErrorReadingFile);
        return false;
    }
    piece.fill(0);
    // Reverses the bytes inside each word: file bytes 0, 1, 2, 3 land at 3, 2, 1, 0. The array
    // holds 27 whole words, so i ^ 3 stays inside it even for i = 107.
    for (uint32_t i = 0; i < n; ++i)
        piece[i ^ 3] = raw[i];
    return true;
}

// Downloads the image at the current file position. Header, adapter, allow list, length, checksum
// and signature are checked in that order, and nothing is erased until they pass. A mailbox
// failure comes back as the adapter's own status, which the two calling loops compare with the
// values they can handle. `wakeup` is used for packed members only, and `signedFlag` is just
// handed to AuthenticatePRG.
int StartRelativeDownloadWithFeedback(uint32_t adapter, uint16_t eraseMode, uint16_t pieceMode, std::FILE* file,
                                      WAKEUP_PARMS* wakeup, uint16_t member, uint8_t* signedFlag,
                                      DownloadTextCallback text, DownloadPercentCallback percent)
{
    const long start = std::ftell(file);
    if (start < 0)
        return ERROR_READING_FILE;
    Step(text, "Reading Header");
    PRG_HEADER header{};
    if (int rc = ReadPRGImageHeader(file, &header); rc != 0)
        return rc;
    KXprintf("ProgramID %x %x\n", Word0(header.prog_id), header.prog_id.u.revcomp);
    // The type, identifier and length below are taken from this header, so its checksum comes
    // first.
    if (PrgHeaderChecksum(header) != 0) {
        KXprintf("Bad CheckSum Error\n");
        return BAD_CHECKSUM_ERROR;
    }
    const uint32_t family = AdapterFamily(adapter);
    // The index test also protects the use of gAdapters[adapter] in the allow check below.
    if (family == kFamilyRefusingRelative || adapter >= gAdapters.size()) {
        KXprintf("%s", kMsgIncorrectAdapter);
        return ALLOW_REFUSED_ADAPTER;
    }
    const PROG_ID id = header.prog_id;
    KXprintf("Download PRG image for adapter %lx PrgType %02x ID %02x\n", static_cast<unsigned long>(family), id.Type,
             id.ID);
    // vpd is shared, so it has to be read for this adapter before its V3 goes into the allow
    // check.
    readVPD(adapter, &vpd);
    if (int rc = CheckRelativeImageAllowed(AllowListAdapterOf(gAdapters[adapter], family), header, vpd.V3); rc != 0)
        return rc;
    const uint32_t length = header.length;
    if (int rc = CheckImageLength(file, start, length, member); rc != 0)
        return rc;
    // Only whole 108-byte pieces are built; any other piece mode is refused before the erase.
    if (pieceMode != kPieces108 || !Reposition(file, start, member)) {
        KXprintf(kErrorReadingFile);
        return ERROR_READING_FILE;
    }
    Step(text, "Validating Checksum");
    if (ValidateFileChecksum(file, length / 4 - 1) != 0) {
        KXprintf("Bad CheckSum\n");
        return BAD_CHECKSUM_ERROR;
    }
    // The boot check and the key chain look inside an image only once its length and checksums hold.
    if (std::fseek(file, start + static_cast<long>(PRG_HEADER_SIZE), SEEK_SET) != 0) {
        KXprintf(kErrorReadingFile);
        return ERROR_READING_FILE;
    }
    // Boot images are checked by their option ROM, other types on the signed-only family by their
    // signature. Both checks start from the position just behind the PRG header.
    if (id.Type == PROG_TYPE_BOOT_BIOS) {
        if (int rc = ValidateZandorOrRavikBootProgId(file, family); rc != 0)
            return rc;
    }
    if (family == kFamilySignedOnly && id.Type != PROG_TYPE_BOOT_BIOS) {
        if (int rc = AuthenticatePRG(adapter, file, &header, signedFlag); rc != 0) {
            KXprintf("Authentication Error\n");
            return rc;
        }
    }

    Step(text, "Erasing Sector(s) In Flash ROM");
    MailboxBuf mb;
    if (eraseMode == kEraseRequested) {
        BuildDownLoadErase(mb.span(), length, id);
        const uint32_t rc = IssueMbox1(adapter, mb.span());
        // Returned without an error message because ProcessDWCviaPRGs can make room by deleting
        // stored images and try again.
        if (rc == MBX_STATUS_NO_FLASH_ROOM) {
            Reposition(file, start, member);
            return static_cast<int>(rc);
        }
        if (rc != 0) {
            SetErrorData(mb.span());
            KXprintf("DOWN_LOAD Mailbox Command Erase Error. Status %lx\n", static_cast<unsigned long>(rc));
            return static_cast<int>(rc);
        }
    }
    // The checks have moved the position. The header is part of what is flashed, so loading starts
    // at the first byte of the image, not behind the header.
    if (!Reposition(file, start, member)) {
        KXprintf(kErrorReadingFile);
        return ERROR_READING_FILE;
    }
    Step(text, "Loading Image");
    Percent(percent, 0);
    // The callback is called only when the percentage changes, not for each piece.
    int shown = 0;
    uint32_t remaining = length;
    std::array<uint8_t, kDownloadPiece> piece{};
    while (remaining > 0) {
        const uint32_t n = std::min(remaining, kDownloadPiece);
        // Reduced before the request is built, so that both the percentage and the last-piece flag
        // describe the state after this piece. An image of 300 bytes goes out as 108, 108 and 84,
        // and remaining reaches 0 at the third.
        remaining -= n;
        const int pct = DownloadPercent(remaining, length);
        if (pct != shown) {
            Percent(percent, pct);
            shown = pct;
        }
        if (!ReadDownloadPiece(file, n, piece))
            return ERROR_READING_FILE;
        BuildDownLoadPiece(mb.span(), std::span(piece).first(n), remaining == 0, member != 0);
        const uint32_t rc = IssueMbox1(adapter, mb.span());
        // A failed piece ends the download before the wakeup parameters are touched, so a partly
        // loaded image is not named there.
        if (rc != 0) {
            SetErrorData(mb.span());
            KXprintf("DOWN_LOAD Mailbox Command Download Error. Status %lx\n", static_cast<unsigned long>(rc));
            return static_cast<int>(rc);
        }
    }
    Percent(percent, 100);

    if (member != 0) {
        const int rc = UpdateTempWakeupParms(adapter, &id, wakeup);
        // Having no wakeup slot for this type is accepted: the image is in flash and the download
        // still counts as successful.
        if (rc != 0 && static_cast<uint32_t>(rc) != WAKEUP_NO_SLOT) {
            KXprintf("Failed to update Wakeup Parameters\n");
            return rc;
        }
        // Index 9 is the last one filled; with ten entries stored the identifier is left out and
        // the download goes on.
        if (NumPRGs_inDWC <= kMaxDwcPrgs - 1)
            DWC_PRGsList[NumPRGs_inDWC++] = id;
    } else {
        Step(text, "Updating Wakeup Parameters");
        const int rc = UpdateWakeupParms(adapter, &id);
        if (rc != 0 && static_cast<uint32_t>(rc) != WAKEUP_NO_SLOT) {
            KXprintf("Failed to update Wakeup Parameters\n");
            return rc;
        }
    }
    Step(text, "Image Successfully Downloaded");
    return 0;
}

// A status other than 3851 ends the loop and is returned as it is, be it success or failure. After
// three retries a remaining 3851 goes back to the caller.
int RelativeDownloadWithRetry(uint32_t adapter, std::FILE* file, WAKEUP_PARMS* wakeup, uint8_t* signedFlag,
                              DownloadTextCallback text, DownloadPercentCallback percent)
{
    int rc = StartRelativeDownloadWithFeedback(adapter, kEraseRequested, kPieces108, file, wakeup, 0, signedFlag,
                                               text, percent);
    for (int retry = 0; retry < kSignatureRetries && static_cast<uint32_t>(rc) == MBX_STATUS_SIGNATURE_FAILED;
         ++retry) {
        std::rewind(file);
        std::array<uint8_t, 12> first{};
        if (std::fread(first.data(), 1, first.size(), file) != first.size()) {
            SetBrdEnv_Common(adapter, 1);
            return ERROR_READING_FILE;
        }
        std::rewind(file);
        const uint8_t type = first[4];  // Type is the first byte of the big-endian id word
        const PROG_ID* running = WakeupSlot(*wakeup, type);
        // keep is null when the type has no wakeup slot or its slot is free: then there is no
        // running image to spare.
        const PROG_ID* keep = running != nullptr && !IsFreeProgId(*running) ? running : nullptr;
        DeleteImageTypeExcept(adapter, type, keep);
        rc = StartRelativeDownloadWithFeedback(adapter, kEraseRequested, kPieces108, file, wakeup, 0, signedFlag, text,
                                               percent);
    }
    return rc;
}

// Downloads a chain of images in two walks over the file: CheckPackedMembers verifies the whole
// chain, then this loop writes member after member. A member refused for lack of flash room gets
// one more try after the stored images of its type are deleted.
int ProcessDWCviaPRGs(uint32_t adapter, std::FILE* file, uint32_t /*unused*/, WAKEUP_PARMS* wakeup,
                      uint8_t* signedFlag, DownloadTextCallback text, DownloadPercentCallback percent)
{
    long pos = std::ftell(file);
    std::array<uint8_t, 4> bitmapBytes{};
    if (pos < 0)
        return ERROR_READING_FILE;
    if (std::fread(bitmapBytes.data(), 1, 4, file) != 4)
        return std::feof(file) ? SHORT_IMAGE_ERROR : ERROR_READING_FILE;
    const uint32_t bitmap = uint32_t{bitmapBytes[0]} << 24 | uint32_t{bitmapBytes[1]} << 16 |
                            uint32_t{bitmapBytes[2]} << 8 | bitmapBytes[3];
    KXprintf("Break into PRGs - BitMap %08lx\n", static_cast<unsigned long>(bitmap));
    // Bit 31 marks the first word as a bitmap. With 0x80000003 the images begin 4 bytes further
    // on; with 0x00001234 the word already belongs to the first image, so the position goes back.
    if ((bitmap & 0x80000000u) == 0 && std::fseek(file, pos, SEEK_SET) != 0)
        return ERROR_READING_FILE;
    const long base = std::ftell(file);
    if (base < 0)
        return ERROR_READING_FILE;
    // Every member is checked before the first one is written: a packed file goes in whole or not at all.
    if (int rc = CheckPackedMembers(file, base); rc != 0)
        return rc;
    // Emptied only after the chain has passed, so a refused file leaves the list of the previous
    // one as it was.
    NumPRGs_inDWC = 0;
    uint64_t offset = 0;
    // A length word of 0 would never advance the walk: every image must at least hold its header,
    // and the walk ends at a bound.
    for (uint32_t walked = 0;; ++walked) {
        if (walked == kMaxPackedWalk)
            return INVALID_IMAGE_ERROR;
        const long at = std::ftell(file);
        if (at < 0)
            return ERROR_READING_FILE;
        if (std::fgetc(file) == EOF) {
            KXprintf("No more PRG to process\n");
            return 0;
        }
        if (std::fseek(file, at, SEEK_SET) != 0)
            return ERROR_READING_FILE;
        if (ChainEndsAt(file)) {
            KXprintf("No more PRG to process\n");
            return 0;
        }
        if (std::fseek(file, at, SEEK_SET) != 0)
            return ERROR_READING_FILE;
        KXprintf("Download PRG #%d now\n", static_cast<int>(NumPRGs_inDWC + 1));
        int rc = StartRelativeDownloadWithFeedback(adapter, kEraseRequested, kPieces108, file, wakeup, 1, signedFlag,
                                                   text, percent);
        PRG_HEADER header{};
        if (static_cast<uint32_t>(rc) == MBX_STATUS_NO_FLASH_ROOM) {
            // The header is read again to learn the type to delete, and the second seek puts the
            // position back on the member for the retry.
            if (std::fseek(file, at, SEEK_SET) != 0 || ReadPRGImageHeader(file, &header) != 0 ||
                std::fseek(file, at, SEEK_SET) != 0)
                return ERROR_READING_FILE;
            DeleteImageType(adapter, header.prog_id.Type);
            rc = StartRelativeDownloadWithFeedback(adapter, kEraseRequested, kPieces108, file, wakeup, 1, signedFlag,
                                                   text, percent);
            if (static_cast<uint32_t>(rc) == MBX_STATUS_NO_FLASH_ROOM) {
                KXprintf("No Flash Available Error\n");
                return NO_FLASH_ROOM_ERROR;
            }
        }
        // A member that failed fails the file: its successors are not written over a broken set.
        if (rc != 0)
            return rc;
        if (std::fseek(file, at, SEEK_SET) != 0)
            return ERROR_READING_FILE;
        if (ReadPRGImageHeader(file, &header) != 0 || (header.length & 0x80000000u) != 0)
            return 0;
        if (header.length < PRG_HEADER_SIZE)
            return INVALID_IMAGE_ERROR;
        KXprintf("This PRG size: %x\n", header.length);
        // Counted from base: after members of 400 and 600 bytes the next one is looked for at base
        // + 1000.
        offset += header.length;
        if (std::fseek(file, base, SEEK_SET) != 0)
            return ERROR_READING_FILE;
        if (offset > 0x7FFFFFFF || std::fseek(file, static_cast<long>(offset), SEEK_CUR) != 0)
            return 0;
    }
}

// Deletes the stored images that have the type of a newly loaded image but another identifier.
// Types missing from the list are left alone, so an empty list deletes nothing.
void DeleteOldPRGs(uint32_t adapter)
{
    std::array<uint8_t, 4> headBytes{};
    if (DumpMemory(adapter, headBytes, kFlashListHead, 1) != 0)
        return;
    uint32_t address = GetWord(headBytes, 0);
    LoadListGuard guard;
    // The walk ends at the head, at an entry already walked, or at the bound of the list.
    while (address != kFlashListHead && guard.Visit(address)) {
        std::array<uint8_t, kFlashEntryWords * 4> raw{};
        if (DumpMemory(adapter, raw, address, kFlashEntryWords) != 0)
            return;
        LOAD_LIST_ENTRY entry{};
        ParseLoadListEntry(raw, true, entry);
        // Taken before the entry can be deleted, so the walk goes on without reading it again; a
        // free entry is passed over the same way.
        address = entry.next;
        if (IsFreeProgId(entry.progId))
            continue;
        KXprintf("Current in Flash: %08lx %08lx\n", static_cast<unsigned long>(Word0(entry.progId)),
                 static_cast<unsigned long>(entry.progId.u.revcomp));
        for (uint32_t i = 0; i < NumPRGs_inDWC && i < kMaxDwcPrgs; ++i) {
            const PROG_ID& listed = DWC_PRGsList[i];
            KXprintf("#%d New in List: %08lx %08lx\n", static_cast<int>(i), static_cast<unsigned long>(Word0(listed)),
                     static_cast<unsigned long>(listed.u.revcomp));
            if (listed.Type != entry.progId.Type) {
                KXprintf("Skip this Entry in DWC_PRGsList\n");
                continue;
            }
            // The very image just loaded is in flash under this entry and must stay.
            if (std::memcmp(&listed, &entry.progId, sizeof listed) == 0) {
                KXprintf("Skip this Entry in Flash\n");
                break;
            }
            if (Word0(listed) != 0) {
                KXprintf("Delete this Entry in Flash\n");
                DeleteLoadEntry(adapter, entry.progId);
                break;
            }
        }
    }
}

// The wakeup parameters are read as a test only: if the adapter cannot deliver them, nothing is
// deleted and WAKEUP_FAILURE is returned.
int CleanFlash(uint32_t adapter)
{
    WAKEUP_PARMS parms{};
    if (ReadWakeupParms(adapter, &parms) != 0)
        return static_cast<int>(WAKEUP_FAILURE);
    DeleteOldPRGs(adapter);
    return 0;
}
