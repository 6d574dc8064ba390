// Configuration regions: region dumps in 108-byte pieces (SLI-2/3) or through the library's region
// dump (SLI-4), the extension-buffer reader, region writes and the rebuilding of a damaged region.
#include "ConfigRegions.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "CommonCode.h"
#include "EngineServices.h"
#include "FrontEndGlobals.h"
#include "NamedFile.h"
#include "wintolvane.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

// Reads, writes, rebuilds and saves adapter configuration regions through mailbox commands. Plain
// reads go through DumpConfigRegion, which passes an SLI-4 request to the library and otherwise
// loops over small mailbox pieces. A write starts from the bytes of a file in DoConfigRegionBytes;
// when the adapter's status marks the region as damaged, its flash sector is erased, the region is
// created anew and the same bytes are sent again. The command functions share gRegion,
// gConfigLength and GselectedInputFileName as input and WIN_Error as outcome. The builders clear
// the whole mailbox, so extra flags and data must be put in after them.
uint32_t gDoConfigRegion = 0;

namespace {

// Command error codes the region commands set.
constexpr uint32_t kErrOpenFile = 4;
constexpr uint32_t kErrNoAdapterName = 6;
constexpr uint32_t kErrRegionRead = 30;
constexpr uint32_t kErrFileRead = 31;
constexpr uint32_t kErrRegionWrite = 38;
constexpr uint32_t kErrLength = 51;
constexpr uint32_t kErrBadValue = 55;

// Must stay at least as large as kRegionFileMax: the largest write, 2028 bytes, is copied in here
// and leaves 20 bytes over.
constexpr uint32_t kExtensionBytes = 2048;

// unique_ptr calls its deleter for a non-null pointer only, so a failed open does not reach
// fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// PrintTwo takes no argument: the text travels in the shared szTempBuffer, whose former content is
// lost. It goes in through "%s", so a percent sign in it stays plain text, and a text that is too
// long is cut.
void Message(const char* text)
{
    std::snprintf(szTempBuffer, sizeof szTempBuffer, "%s", text);
    PrintTwo();
}

// Also clears WIN_Error, so it may be called only once the adapter has accepted the write.
void Finished()
{
    std::snprintf(szTempBuffer, sizeof szTempBuffer, "Finish updating Config Region %ld", static_cast<long>(gRegion));
    PrintTwo();
    WIN_Error = 0;
}

// One mailbox of ReconstructRegion; prints the step's message on failure.
uint32_t ReconstructStep(uint32_t adapter, MailboxBuffer m, const char* format, uint32_t region)
{
    // Each format passed in must take exactly two 32-bit values, the region first and the status
    // second.
    const uint32_t rc = IssueMbox1(adapter, m);
    if (rc != 0)
        KXprintf(format, region, rc);
    return rc;
}

}  // namespace

// ---- pure builders --------------------------------------------------------------------------------

void BuildRegionDump(std::span<uint8_t> mailbox, uint32_t region, uint32_t alignedOffset, uint32_t words)
{
    // The same mailbox serves one piece after another, so the previous answer has to be wiped
    // before the next request.
    std::fill(mailbox.begin(), mailbox.end(), 0);
    mailbox[mbx::kCommand] = MBX_DUMP_MEMORY;
    mailbox[mbx::kDumpType] = 2 | mbx::kDumpVersion;
    PutHalf(mailbox, mbx::kDumpRegion, static_cast<uint16_t>(region));
    // The entry index carries a byte offset, already rounded down to a word by the caller. The
    // field has 16 bits, so offsets must stay below 65536.
    PutHalf(mailbox, mbx::kDumpEntryIndex, static_cast<uint16_t>(alignedOffset));
    PutWord(mailbox, mbx::kDumpWordCnt, words);
}

// Request types in use here: 1 creates a region, 2 writes its data, and 3 is sent with region and
// length 0. The length goes in twice, as a 16-bit entry length and as a 32-bit byte length;
// InitializeRegion clears the second one afterwards.
void BuildUpdateCfg(std::span<uint8_t> mailbox, uint32_t reqType, uint32_t region, uint32_t length)
{
    std::fill(mailbox.begin(), mailbox.end(), 0);
    mailbox[mbx::kCommand] = MBX_UPDATE_CFG;
    mailbox[mbx::kUpdType] = static_cast<uint8_t>((reqType & 0xF) | mbx::kUpdVbit);
    PutHalf(mailbox, mbx::kUpdRegion, static_cast<uint16_t>(region));
    PutHalf(mailbox, mbx::kUpdEntryLen, static_cast<uint16_t>(length));
    PutWord(mailbox, mbx::kUpdByteLen, length);
}

// The three flags give 2 + 8 + 32 = 0x2A and the guard fills the rest, so the control word is
// 0xA5C35A2A. The address must be the start of the sector to be lost.
void BuildSectorErase(std::span<uint8_t> mailbox, uint32_t sectorAddress)
{
    std::fill(mailbox.begin(), mailbox.end(), 0);
    mailbox[mbx::kCommand] = MBX_LOAD_SM;
    // method, update_flash and version set, erase_or_prog clear; the guard in bits 8-31
    PutWord(mailbox, mbx::kLoadSmWord, (1u << 1) | (1u << 3) | (1u << 5) | (kEraseGuard << 8));
    PutWord(mailbox, mbx::kLoadSmToAdr, sectorAddress);
    PutWord(mailbox, mbx::kLoadSmLen, 4);
    PutWord(mailbox, mbx::kLoadSmFrom, 20);
}

// Only the low 20 bits count, so 0x20000 and 0x120000 both give 0x70000. The 0 for other addresses
// is a stop sign: ReadRegionArea turns it into kReconstructUnknownLayout, and no erase is sent.
uint32_t RegionAreaStart(uint32_t imageAddress)
{
    switch (imageAddress & 0xFFFFF) {
    case 0x20000:
        return 0x70000;
    case 0x40004:
        return 0x1E0000;
    default:
        return 0;
    }
}

// The low byte of each word is kept, the first one lowest: 0x12, 0x34 and 0x56 give 0x563412.
// Three bytes of 0xFF equal the "not supported" temperature, so the return code has to tell the
// two apart.
uint32_t PackBoardTemp(uint32_t w0, uint32_t w1, uint32_t w2)
{
    return (w0 & 0xFF) | ((w1 & 0xFF) << 8) | ((w2 & 0xFF) << 16);
}

// Exact match on the family value; a family missing here makes CLU_GetBoardTemp answer 0 without
// asking the adapter.
bool BoardTempFamily(uint32_t family)
{
    static constexpr uint32_t kFamilies[] = {0xF100, 0xF011, 0xF015, 0xF104, 0xF112, 0xF111,
                                             0xFC40, 0xF10B, 0x338F, 0xF10A, 0xF180, 0xE10A,
                                             0xE10C, 0xFC50, 0xE100, 0xE131, 0xE200};
    return std::find(std::begin(kFamilies), std::end(kFamilies), family) != std::end(kFamilies);
}

// This decides whether a flash sector may be erased. kRegionInvalidId is left out, so a region
// number the adapter does not know ends as a plain write error. Adding a status here means
// accepting an erase for it.
bool RegionNeedsRebuild(uint32_t status)
{
    return status == kRegionNoValidEntry || status == kRegionNoEntry || status == kRegionNotInitialised ||
           status == kRegionInvalidHeader;
}

// ---- readers --------------------------------------------------------------------------------------

uint32_t DumpConfigRegion(uint32_t adapter, uint32_t region, uint32_t offset, uint32_t* length,
                          std::span<uint8_t> buffer)
{
    // The final copy relies on this check: the bytes gathered never exceed *length, which is
    // therefore known to fit the buffer.
    if (*length > buffer.size())
        return kRegionBufferTooSmall;
    if (isSLI4(adapter))
        return VSK_IssueDumpMBox(adapter, 2, 0, region == 16 ? 32 : region, offset, buffer.data(), length);

    // The bytes go out only when the whole read held: a failed read leaves the buffer as it was.
    std::vector<uint8_t> read(*length);
    uint32_t remaining = *length;
    uint32_t done = 0;
    MailboxBuf mb;
    MailboxBuffer m = mb.span();
    // One piece at byte `at` of at most `piece` bytes; n receives the bytes the answer holds.
    auto dump = [&](uint32_t at, uint32_t piece, uint8_t* to, uint32_t& n) -> uint32_t {
        // Dumps start on a word, so an unaligned piece starts up to three bytes early and drops
        // them again. For 200 bytes from offset 2, the first piece starts at 0, asks for 108 bytes
        // (27 words) and keeps 104; the second starts at 104, asks for 100 bytes and keeps 96.
        const uint32_t mis = at & 3;
        // The answer holds 108 bytes; an unaligned start costs the word in front of it.
        const uint32_t asked = piece + (mis != 0 ? 4 : 0);
        BuildRegionDump(m, region, at & ~3u, (asked + 3) / 4);
        const uint32_t rc = IssueMbox1(adapter, m);
        if (rc != 0)
            return rc;
        // Never take more than was asked, whatever count the answer claims.
        const uint32_t got = std::min(GetWord(m, mbx::kDumpWordCnt), asked);
        // The comparison guards the unsigned subtraction: an answer holding no more than the
        // skipped bytes gives 0 instead of wrapping to a huge count.
        n = got > mis ? std::min(got - mis, piece) : 0;
        // A null target makes the call a probe that only reports whether bytes are there.
        if (to != nullptr)
            std::copy_n(m.begin() + mbx::kDumpRespData + mis, n, to);
        return 0;
    };
    while (remaining != 0) {
        const uint32_t at = offset + done;
        // An unaligned start leaves room for 104 bytes, so piece plus the extra word stays within
        // the 108 bytes of an answer.
        const uint32_t piece = std::min<uint32_t>(remaining, mbx::kSli3DumpBytes - ((at & 3) != 0 ? 4 : 0));
        uint32_t n = 0;
        if (const uint32_t rc = dump(at, piece, read.data() + done, n); rc != 0)
            return rc;
        done += n;
        if (n < piece) {
            // Fewer bytes than asked: the region's end, or an answer cut short. Only a region that has
            // nothing at the next byte has ended; otherwise the read failed.
            uint32_t beyond = 0;
            // With 108 bytes asked and 40 received, this asks for byte 40 alone. If it exists, the
            // read fails; if the answer is empty, the region is taken to be 40 bytes long. An
            // error status from the probe fails the whole read too.
            if (const uint32_t rc = dump(offset + done, 1, nullptr, beyond); rc != 0)
                return rc;
            if (beyond != 0)
                return kRegionShortRead;
            break;
        }
        remaining -= piece;
    }
    std::copy_n(read.begin(), done, buffer.begin());
    *length = done;
    return 0;
}

// The front end's form: buffer holds *length bytes.
uint32_t DumpConfigRegion(uint32_t board, uint32_t region, uint32_t offset, uint32_t* length, uint8_t* buffer)
{
    // The span takes its size from *length itself, so the size check of the other form cannot
    // catch a buffer that is too small; the caller answers for it.
    return DumpConfigRegion(board, region, offset, length, std::span<uint8_t>(buffer, *length));
}

// The buffer may be larger than what must be there: with 1000 bytes asked and whole at 200, an
// answer of 200 or more passes and 199 fails. The length read is not handed back.
uint32_t DumpWholeRegion(uint32_t adapter, uint32_t region, std::span<uint8_t> buffer, uint32_t whole)
{
    auto length = static_cast<uint32_t>(buffer.size());
    const uint32_t rc = DumpConfigRegion(adapter, region, 0, &length, buffer);
    if (rc != 0)
        return rc;
    // An answer that stops short cannot be told from a region that ends there: what is written back
    // must have been read.
    return length < whole ? kRegionShortRead : 0;
}

uint32_t DumpConfigurationData(uint32_t adapter, std::span<uint8_t> buffer, uint32_t region, uint32_t words,
                               uint32_t offset, uint32_t* bytesRead)
{
    // Callers count in words and get bytes back: 2 words ask for 8 bytes. A buffer smaller than
    // that is refused with kRegionBufferTooSmall and *bytesRead 0.
    uint32_t length = words * 4;
    const uint32_t rc = DumpConfigRegion(adapter, region, offset, &length, buffer);
    *bytesRead = rc == 0 ? length : 0;
    return rc;
}

// Here the region's bytes arrive in the extension buffer and the mailbox carries just the request,
// the count and the status. On any failure neither *read nor the caller's buffer is touched.
uint32_t CLU_GenericDumpV2(uint32_t adapter, uint32_t type, uint32_t region, uint32_t length, uint32_t* read,
                           std::span<uint8_t> buffer)
{
    if (length > kGenericDumpMax || length > buffer.size())
        return 1;
    MailboxBuf mb;
    MailboxBuffer m = mb.span();
    m[mbx::kCommand] = MBX_DUMP_MEMORY;
    m[mbx::kDumpType] = static_cast<uint8_t>((type & 0xF) | mbx::kDumpVersion | mbx::kDumpOffset);
    PutHalf(m, mbx::kDumpRegion, static_cast<uint16_t>(region));
    PutWord(m, mbx::kDumpWordCnt, length / 4);
    std::array<uint8_t, kGenericDumpMax> extension{};
    const uint32_t rc = VSK_IssueMboxWithRetryEx(adapter, mb.block(), extension.data(), 5, length / 4, length / 4,
                                                 3, 100);
    const uint16_t status = GetHalf(m, mbx::kStatus);
    // The mailbox status is looked at only for library code 2; other failures become 1. The 2
    // returned below is this function's own code for status 0xE0, not the library's 2 passed
    // through.
    if (rc == 2 && (status == kRegionNoEntry || status == kRegionNotInitialised))
        return kGenericDumpNoEntry;
    if (rc == 2 && status == 0xE0)
        return 2;
    if (rc != 0)
        return 1;
    // The count comes from the adapter, so it is capped by length, which was checked against both
    // buffers above.
    const uint32_t n = std::min(length, GetWord(m, mbx::kDumpWordCnt));
    std::copy_n(extension.begin(), n, buffer.begin());
    *read = n;
    return 0;
}

uint32_t CLU_ReadConfigRegion(uint32_t adapter, uint32_t region, uint32_t length, uint32_t* read,
                              std::span<uint8_t> buffer)
{
    return CLU_GenericDumpV2(adapter, 2, region, length, read, buffer);
}

uint32_t ReadFlashIEEEAddress(uint32_t adapter, std::span<uint8_t, 8> out)
{
    uint32_t read = 0;
    // A short region has already put its few bytes into out when the size check below refuses it,
    // so out counts only after a return of 0.
    const uint32_t rc = DumpConfigurationData(adapter, out, 16, 2, 0, &read);
    if (rc != 0)
        return rc;
    // A region that holds less than the address gives no address, not a part of one.
    return read < out.size() ? kRegionNoValidEntry : 0;
}

// ---- writers --------------------------------------------------------------------------------------

uint32_t ReconstructRegion(uint32_t adapter, uint32_t region, uint32_t length)
{
    uint32_t start = 0;
    const uint32_t rc = ReadRegionArea(adapter, region, &start);
    return rc != 0 ? rc : ReconstructRegionAt(adapter, region, length, start);
}

// Sends dumps only, so a failure here leaves the flash as it was. *start is meaningful only when 0
// is returned.
uint32_t ReadRegionArea(uint32_t adapter, uint32_t region, uint32_t* start)
{
    MailboxBuf mb;
    MailboxBuffer m = mb.span();
    // The head of the flash load list, then its first entry: where the first image lies tells the layout.
    BuildDumpMemory(m, 0x79C, 1);
    m[mbx::kOwner] = 0;
    m[mbx::kDumpType] |= mbx::kDumpVersion;
    uint32_t rc = ReconstructStep(adapter, m, "\n[ReconstructRegion] - Region %u - IssueMbox1 v1 %d\n", region);
    // A sector is erased by what these reads say: a short answer ends it before anything is erased.
    if (rc != 0 || (rc = DumpAnswerWhole(m, 1)) != 0)
        return rc;
    // The word read at 0x79C is itself an address: the second dump goes there and fetches six
    // words, of which the third, at byte 8, is the image address given to RegionAreaStart.
    const uint32_t head = GetWord(m, mbx::kDumpRespData);
    BuildDumpMemory(m, head, 6);
    m[mbx::kOwner] = 0;
    m[mbx::kDumpType] |= mbx::kDumpVersion;
    rc = ReconstructStep(adapter, m, "\n[ReconstructRegion] - Region %u - IssueMbox1 v2 %X\n", region);
    if (rc != 0 || (rc = DumpAnswerWhole(m, 6)) != 0)
        return rc;
    *start = RegionAreaStart(GetWord(m, mbx::kDumpRespData + 8));
    return *start == 0 ? kReconstructUnknownLayout : 0;
}

// The order is fixed: erase, request 3, then creation. Once the erase is accepted the old content
// is gone, and a later failure does not bring it back, so the caller must still hold the bytes it
// wants in the region.
uint32_t ReconstructRegionAt(uint32_t adapter, uint32_t region, uint32_t length, uint32_t start)
{
    MailboxBuf mb;
    MailboxBuffer m = mb.span();
    // Each region has one 4096-byte sector, placed by its number: region 8 with a start of 0x70000
    // lies at 0x78000.
    BuildSectorErase(m, start + region * kFlashSectorBytes);
    uint32_t rc = ReconstructStep(adapter, m, "\n[ReconstructRegion] - Region %u - IssueMbox1 v3 %X\n", region);
    if (rc != 0)
        return rc;
    BuildUpdateCfg(m, 3, 0, 0);
    rc = ReconstructStep(adapter, m, "\n[ReconstructRegion] - Region %u - IssueMbox1 v4 %d\n", region);
    if (rc != 0)
        return rc;
    // This creates the region at its length but sends no data; filling it is left to the caller,
    // as DoConfigRegionBytes does with its second send.
    BuildUpdateCfg(m, 1, region, length);
    return ReconstructStep(adapter, m, "\n[ReconstructRegion] - Region %u - IssueMbox1 v5 %d\n", region);
}

uint32_t DoUpdateConfig4(uint32_t adapter, uint32_t region, uint32_t length, std::span<const uint8_t> data)
{
    // Without this check the copy below would run past the end of data.
    if (length > data.size())
        return 1;
    // The library takes a writable buffer; it gets a copy of exactly the bytes to write.
    std::vector<uint8_t> bytes(data.begin(), data.begin() + length);
    uint32_t rsp = 0;
    uint32_t rc = VSK_IssueUpdateCfgMBox(adapter, 2, region, bytes.data(), length, &rsp);
    // Only code 2 has its response information examined; success and all other codes go straight
    // back.
    if (rc != 2)
        return rc;
    // The reason sits in the low 16 bits, so an rsp of 0x1FFF5 matches as well. After the
    // initialisation the write is repeated once, and its result is final.
    if ((rsp & 0xFFFF) == kRegionReinitialise) {
        rc = ReinitialiseRegion4(adapter, region, bytes, rsp);
        if (rc != 0)
            return rc;
        return VSK_IssueUpdateCfgMBox(adapter, 2, region, bytes.data(), length, &rsp);
    }
    KXprintf("Return %x RspInfo %x\n", 2u, rsp);
    return 2;
}

uint32_t ReinitialiseRegion4(uint32_t adapter, uint32_t region, std::span<uint8_t> bytes, uint32_t& rsp)
{
    KXprintf("Re-initialize this config region %d\n", static_cast<int>(region));
    // Request type 1 with the buffer and length of the write just refused, so the region is
    // created for exactly the data that follows.
    const uint32_t rc =
        VSK_IssueUpdateCfgMBox(adapter, 1, region, bytes.data(), static_cast<uint32_t>(bytes.size()), &rsp);
    if (rc != 0)
        KXprintf("Re-initialize region fails Status %x Rsp_info %x\n", rc, rsp);
    return rc;
}

void DoConfigRegion4(uint32_t adapter, uint32_t region, uint32_t length, std::span<const uint8_t> data)
{
    // Every failure becomes 38 here; a caller that needs the library's own status has to use
    // DoUpdateConfig4.
    WIN_Error = DoUpdateConfig4(adapter, region, length, data) != 0 ? kErrRegionWrite : 0;
}

void DoConfigRegion(uint32_t adapter)
{
    WIN_Error = 0;
    // Counts attempts: it goes up even when the file cannot be read.
    ++gDoConfigRegion;
    std::vector<uint8_t> data;
    if (ReadRegionFile(GselectedInputFileName, data))
        DoConfigRegionBytes(adapter, data);
}

bool ReadRegionFile(const char* path, std::vector<uint8_t>& data)
{
    File file(OpenUserInputStream(path, "rb"));  // the user's file, read once: a pipe may hold it
    if (!file) {
        Message("ERROR: Can't open specified file");
        WIN_Error = kErrOpenFile;
        return false;
    }
    // One byte more than the largest region write, so that a file too large is told apart.
    data.assign(kRegionFileMax + 1, 0);
    // A file of 5000 bytes stops at 2029, which is enough for DoConfigRegionBytes to refuse it. A
    // short count is normal at the end of a file, so ferror is what tells a read error. An empty
    // file gives empty data and true.
    const size_t n = std::fread(data.data(), 1, data.size(), file.get());
    if (std::ferror(file.get())) {
        Message("ERROR reading Configuration Data");
        WIN_Error = kErrFileRead;
        return false;
    }
    data.resize(n);
    return true;
}

void DoConfigRegionBytes(uint32_t adapter, std::span<const uint8_t> data)
{
    WIN_Error = 0;
    // Refuses data that does not fit where its bytes go.
    auto fits = [&](uint32_t limit) -> bool {
        if (data.size() <= limit)
            return true;
        std::snprintf(szTempBuffer, sizeof szTempBuffer, "VPD File Size more than %u bytes", limit);
        PrintTwo();
        WIN_Error = kErrLength;
        return false;
    };
    const auto count = static_cast<uint32_t>(data.size());

    if (isHBATypeStrandcoreFCoE(adapter)) {
        if (!fits(kRegionFileMax))
            return;
        // Replaces any length set by the user: from here on gConfigLength is the size of the data.
        gConfigLength = count;
        DoConfigRegion4(adapter, gRegion, count, data);
        return;
    }

    // An adapter index outside the list counts as not extended, which gives the smaller limit and
    // keeps gAdapters from being read out of range.
    const bool extended = adapter < gAdapters.size() && gAdapters[adapter].mailboxDataSize > mbx::kSli3DumpBytes;
    const uint32_t limit = extended ? kRegionFileMax : static_cast<uint32_t>(mbx::kSli3DumpBytes);
    if (!fits(limit))
        return;
    MailboxBuf mb;
    MailboxBuffer m = mb.span();
    std::vector<uint8_t> extension(kExtensionBytes, 0);
    // The data goes either into the extension buffer or straight into the mailbox behind the
    // request fields. In the second case place points into m, so every build wipes the data and
    // has to copy it again.
    const std::span<uint8_t> place = extended ? std::span<uint8_t>(extension).first(limit)
                                              : m.subspan(mbx::kUpdCfgData, limit);
    // The request with the data in place; the mailbox is built first, since building clears it.
    auto build = [&]() {
        BuildUpdateCfg(m, 2, gRegion, count);
        m[mbx::kOwner] = mbx::kOwnerBit;
        if (extended)
            m[mbx::kUpdType] |= mbx::kUpdObit;
        std::fill(extension.begin(), extension.end(), 0);
        std::copy(data.begin(), data.end(), place.begin());
    };
    auto send = [&]() -> uint32_t {
        if (!extended)
            return IssueMbox1(adapter, m);
        // Whole words, the last partial one included, so every byte that byte_len names travels.
        const uint32_t rc = VSK_IssueMboxWithRetryEx(adapter, mb.block(), extension.data(), 5,
                                                     (gConfigLength + 3) / 4, 32, 2, 100);
        if (rc == 0)
            return 0;
        // A failed call whose mailbox shows no status must not come back as 0, since the caller
        // would take that for a finished write.
        const uint16_t status = GetHalf(m, mbx::kStatus);
        return status != 0 ? status : kMbxNotDelivered;
    };

    // Must be set before send, which derives the number of extension words from it: 10 bytes make
    // 3 words.
    gConfigLength = count;
    build();
    const uint32_t rc = send();
    if (rc == 0) {
        Finished();
        return;
    }
    // Only a region the adapter reports as damaged is rebuilt; a transport failure or a busy adapter
    // must never cost the region's flash sector.
    if (!RegionNeedsRebuild(rc)) {
        WIN_Error = kErrRegionWrite;
        return;
    }
    KXprintf("Attempt to re-initialize Config Region\n");
    // From this call on the old content may be gone. The length is the one just refused, so the
    // new region fits the bytes sent below.
    if (ReconstructRegion(adapter, gRegion, gConfigLength) != 0) {
        KXprintf("Attempt to re-initialize Config Region fails\n");
        WIN_Error = kErrRegionWrite;
        return;
    }
    // The same bytes again: what was checked is what is written.
    build();
    // No second rebuild: whatever the status is now, the command ends with a write error.
    if (send() != 0) {
        WIN_Error = kErrRegionWrite;
        return;
    }
    Finished();
}

void DoConfigAll()
{
    bool matched = false;
    // Both names are turned to upper case in place, so the comparison ignores case and the globals
    // keep the changed spelling.
    ToUpper(gAdapterStr);
    for (uint32_t i = 0; i < gAdapterCount && i < gAdapters.size(); ++i) {
        ToUpper(gAdapters[i].modelName);
        if (std::strncmp(gAdapters[i].modelName, gAdapterStr, sizeof gAdapters[i].modelName) == 0) {
            matched = true;
            DoConfigRegion(i);
        }
    }
    if (!matched) {
        Message("Invalid Adapter Name");
        WIN_Error = kErrNoAdapterName;
    }
}

uint32_t ReadConfigRegion(uint32_t adapter)
{
    if (gConfigLength == 0) {
        WIN_Error = kErrLength;
        return WIN_Error;
    }
    // The region is read into a 1000-byte buffer: a longer read has nowhere to go.
    if (gConfigLength > kRegionSaveBytes) {
        Message("Byte Length too large");
        WIN_Error = kErrBadValue;
        return WIN_Error;
    }
    // The zeros matter when saving: WriteMemoryBuffer writes all 1000 bytes, so a region of 200
    // bytes gives a file with 800 zero bytes behind them.
    std::array<uint8_t, kRegionSaveBytes> buffer{};
    uint32_t length = gConfigLength;
    if (DumpConfigRegion(adapter, gRegion, 0, &length, buffer) != 0) {
        WIN_Error = kErrRegionRead;
        return WIN_Error;
    }
    if (gWriteVPD) {
        WIN_Error = WriteMemoryBuffer(buffer);
        return WIN_Error;
    }
    // Regions 8, 9 and 14 are shown in stored byte order, the others with the bytes of each word
    // reversed. Just the bytes really read are shown, not the length asked for.
    DisplayMemoryBuffer(buffer, 0, length, gRegion == 8 || gRegion == 9 || gRegion == 14 ? 1 : 0);
    WIN_Error = 0;
    return 0;
}

// The answer stays in the caller's mailbox, whose earlier content is cleared first. On failure the
// same mailbox feeds SetErrorData.
uint32_t ReadNvramParams(uint32_t adapter, MailboxBuffer mailbox)
{
    std::fill(mailbox.begin(), mailbox.end(), 0);
    mailbox[mbx::kCommand] = MBX_READ_NV;
    PutWord(mailbox, 4, 0xFFFFFFFF);
    PutWord(mailbox, 8, 0xFFFFFFFF);
    PutWord(mailbox, 12, 0xFFFFFFFF);
    PutWord(mailbox, 16, 0);
    const uint32_t rc = IssueMbox1(adapter, mailbox);
    if (rc != 0)
        SetErrorData(mailbox);
    return rc;
}

uint32_t InitializeRegion(uint32_t adapter, uint32_t region, uint32_t length)
{
    MailboxBuf mb;
    MailboxBuffer m = mb.span();
    BuildUpdateCfg(m, 1, region, length);
    // Must follow the builder, which puts length into both fields; the entry length keeps it and
    // only the byte length goes back to 0.
    PutWord(m, mbx::kUpdByteLen, 0);
    // The mailbox status is kept through SetErrorData only; the caller sees one fixed failure
    // code, unlike CleanupRegionConfig, which returns the status itself.
    if (IssueMbox1(adapter, m) != 0) {
        SetErrorData(m);
        return kMboxWrapperFailure;
    }
    return 0;
}

uint32_t CleanupRegionConfig(uint32_t adapter)
{
    MailboxBuf mb;
    MailboxBuffer m = mb.span();
    BuildUpdateCfg(m, 3, 0, 0);
    const uint32_t rc = IssueMbox1(adapter, m);
    if (rc != 0)
        SetErrorData(m);
    return rc;
}

uint32_t CLU_GetBoardTemp(uint32_t adapter, uint32_t* temperature)
{
    if (temperature == nullptr)
        return 1;
    if (!BoardTempFamily(AdapterFamily(adapter))) {
        *temperature = 0;
        return 0;
    }
    MailboxBuf mb;
    MailboxBuffer m = mb.span();
    m[mbx::kCommand] = MBX_DUMP_MEMORY;
    m[mbx::kDumpType] = 4;
    PutHalf(m, mbx::kDumpRegion, 0x1040);
    uint32_t rc;
    // The two ways need different requests: the plain one also sets a word count and the version
    // flag, and both must be in place before the call.
    if (IsIssueMboxV2ExtSupported(adapter)) {
        rc = VSK_IssueMboxWithRetryV2(adapter, mb.block(), 64, 3, 300);
    } else {
        PutWord(m, mbx::kDumpWordCnt, 5);
        m[mbx::kDumpType] |= mbx::kDumpVersion;
        rc = VSK_IssueMboxWithRetry(adapter, mb.block(), 32, 32, 3, 300);
    }
    if (rc != 0) {
        SetErrorData(m);
        // Library code 3 or mailbox status 250 means the adapter cannot tell its temperature.
        // Other failures return 0 with temperature 0, so a caller should read 0 as "no value".
        if (rc == 3 || GetHalf(m, mbx::kStatus) == 250) {
            *temperature = 0xFFFFFF;
            return kTempNotSupported;
        }
        *temperature = 0;
        return 0;
    }
    *temperature = PackBoardTemp(GetWord(m, 20), GetWord(m, 24), GetWord(m, 28));
    return 0;
}

// ---- showing and saving ---------------------------------------------------------------------------

std::string FormatMemoryLine(std::span<const uint8_t> data, uint32_t base, uint32_t r, uint32_t length, int order)
{
    char text[64];
    std::snprintf(text, sizeof text, "\n%08lX: ", static_cast<unsigned long>(base + r));
    std::string line = text;
    // Any order other than 1 reverses each word: the bytes 01 02 03 04 are shown as 04030201. The
    // text column uses the same order.
    auto byteAt = [&](uint32_t group, int i) { return data[group + (order == 1 ? i : 3 - i)]; };
    std::vector<uint32_t> groups;
    // Groups are whole words: a length of 5 shows 8 bytes if data holds them, while a last group
    // reaching past the end of data is dropped, so byteAt stays in range.
    for (uint32_t g = r; g < r + 8 && g < length && g + 4 <= data.size(); g += 4)
        groups.push_back(g);
    for (uint32_t g : groups) {
        for (int i = 0; i < 4; ++i) {
            std::snprintf(text, sizeof text, "%02x", byteAt(g, i));
            line += text;
        }
        line += ' ';
    }
    line += '|';
    for (uint32_t g : groups)
        for (int i = 0; i < 4; ++i) {
            // Kept unsigned because isprint is undefined for negative values, which bytes from
            // 0x80 up would become as signed char.
            const uint8_t c = byteAt(g, i);
            line += std::isprint(c) ? static_cast<char>(c) : '.';
        }
    line += '|';
    return line;
}

void DisplayMemoryBuffer(std::span<const uint8_t> data, uint32_t base, uint32_t length, int order)
{
    // The step of 8 matches the two words that FormatMemoryLine puts on a line; changing one means
    // changing the other.
    for (uint32_t r = 0; r < length && r < data.size(); r += 8) {
        const std::string line = FormatMemoryLine(data, base, r, length, order);
        if (gScript) {
            std::snprintf(szTempBuffer, sizeof szTempBuffer, "%s", line.c_str());
            PrintTwo();
        } else {
            KXprintf("%s\n", line.c_str());
        }
    }
}

uint32_t WriteMemoryBuffer(std::span<const uint8_t, kRegionSaveBytes> data)
{
    // Never through a link planted where the file is to be written; a file saved earlier is replaced
    // only by a whole new one.
    NamedOutputFile file;
    if (!file.Open(GselectedInputFileName, 0644, O_NOFOLLOW)) {
        Message("ERROR: Can't open specified file");
        return kErrOpenFile;
    }
    // Commit runs only after a complete Write. The error is returned and not stored;
    // ReadConfigRegion puts it into WIN_Error.
    if (!file.Write(data.data(), data.size()) || !file.Commit()) {
        Message("ERROR: Can't open specified file");
        return kErrOpenFile;
    }
    return 0;
}
