// Mailbox layer and the SLI-3 command wrappers: every mailbox command of the utility passes here.
#include "diaglib.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "CommonCode.h"
#include "EngineServices.h"
#include "IniSettings.h"
#include "LogMessageCommon.h"

#include <algorithm>

// Builds mailbox commands in a zeroed block, sends them through the library and turns the outcome
// into one result code. A typical wrapper calls Begin, puts its parameters at fixed byte offsets,
// sends, and copies the answer out of the same block, since the firmware replies in place.
// IssueMbox1 is the common gate and diverts SLI-4 boards to IssueMbox4. Wrappers that send through
// SendRecorded or SendWrapped leave the failed command in gErrorData; the memory dumps and
// MbxReturnLinkStat do not. gErrorData, WINboard and diagnosticMode are process-wide and unlocked,
// so one adapter's call can overwrite what another's left.
uint16_t gErrorData[2] = {0, 0};
uint32_t WINboard = 0;
uint32_t diagnosticMode = 0;

namespace {

// Layer result of a library call: 0, the block's status, or 252 when the library failed without
// writing one (a refusal must not read as success).
uint32_t MailboxResult(uint32_t libraryStatus, MailboxBuffer mailbox)
{
    if (libraryStatus == 0)
        return 0;
    const uint16_t status = GetHalf(mailbox, mbx::kStatus);
    return status != 0 ? status : kMbxNotDelivered;
}

// Wipes the entire buffer, so it has to run before any parameter is put in; zero is what the
// firmware then sees in every field a wrapper does not set.
void Begin(MailboxBuffer mailbox, uint8_t command)
{
    std::fill(mailbox.begin(), mailbox.end(), 0);
    mailbox[mbx::kCommand] = command;
}

// Sends a wrapper's command; a failure is recorded in gErrorData.
uint32_t SendRecorded(uint32_t adapter, MailboxBuffer mailbox)
{
    // Success leaves gErrorData as it was, so its content means something only right after a
    // failed call.
    const uint32_t rc = IssueMbox1(adapter, mailbox);
    if (rc != 0)
        SetErrorData(mailbox);
    return rc;
}

// Wrappers whose failure result is the layer's 0xFFFF0000.
uint32_t SendWrapped(uint32_t adapter, MailboxBuffer mailbox)
{
    // The 16-bit status is dropped from the result here; a caller that needs it must read
    // gErrorData[1] before the next failing command replaces it.
    return SendRecorded(adapter, mailbox) != 0 ? kMboxWrapperFailure : 0;
}

uint32_t ReadJedecWord(uint32_t adapter, uint32_t* word)
{
    MailboxBuf mb;
    MailboxBuffer m = mb.span();
    Begin(m, MBX_DUMP_MEMORY);
    m[mbx::kOwner] = mbx::kOwnerBit;
    m[mbx::kDumpType] = 1 | mbx::kDumpVersion;
    PutWord(m, mbx::kDumpBaseAdr, 0x80001C);
    PutWord(m, mbx::kDumpWordCnt, 1);
    uint32_t rc = IssueMbox1(adapter, m);
    if ((rc & 0xFFFF) != 0)
        return rc;
    // kDumpShortAnswer has a zero low half, so it is tested whole; the 0xFFFF mask used above
    // would let it pass as success.
    if ((rc = DumpAnswerWhole(m, 1)) != 0)
        return rc;
    *word = GetWord(m, mbx::kDumpRespData);
    return 0;
}

}  // namespace

// Reads the block, not the layer's result: when the layer answers 252 because the library left the
// status at 0, gErrorData[1] holds 0.
void SetErrorData(MailboxBuffer mailbox)
{
    gErrorData[0] = mailbox[mbx::kCommand];
    gErrorData[1] = GetHalf(mailbox, mbx::kStatus);
}

// ---- mailbox layer --------------------------------------------------------------------------------

uint32_t IssueMbox1(uint32_t adapter, MailboxBuffer mailbox)
{
    if (isSLI4(adapter))
        return IssueMbox4(adapter, mailbox);
    // 32 words in, 128 bytes back, two more tries on busy.
    return MailboxResult(VSK_IssueMboxWithRetry(adapter, reinterpret_cast<MAILBOX_t*>(mailbox.data()), 32,
                                                mbx::kSli3Bytes, 2, 100),
                         mailbox);
}

uint32_t IssueMbox4(uint32_t adapter, MailboxBuffer mailbox)
{
    return MailboxResult(
        VSK_IssueMboxWithRetryV2(adapter, reinterpret_cast<MAILBOX_t*>(mailbox.data()), 64, 1, 100), mailbox);
}

// The front end's forms: a caller's 384-byte buffer.
uint32_t IssueMbox1(uint8_t board, uint8_t* mailbox)
{
    // The pointer carries no length, so the span simply claims kMailboxBufferBytes; the caller
    // must own that many bytes.
    return IssueMbox1(uint32_t{board}, MailboxBuffer(mailbox, kMailboxBufferBytes));
}

uint32_t IssueMbox4(uint32_t board, uint8_t* mailbox)
{
    return IssueMbox4(board, MailboxBuffer(mailbox, kMailboxBufferBytes));
}

bool IsDirectDownloadJedec(uint16_t jedecId)
{
    return jedecId == 0x12 || jedecId == 0x577 || jedecId == 0x1004 || jedecId == 0x510 || jedecId == 0x364;
}

bool Is2MJedec(uint16_t jedecId)
{
    // Each direct-download part also counts as a 2 MB part, but 0x38 is not a direct-download part
    // and so keeps the narrower address range of DumpAddressAllowed.
    return jedecId == 0x38 || IsDirectDownloadJedec(jedecId);
}

bool DumpAddressAllowed(uint32_t address, bool directDownloadPart)
{
    // The masks admit addresses below 0x20000000 for direct-download parts and below 0x02000000
    // for others. 0x80001C passes both; 0x02000000 passes only the first. Just the start address
    // is tested, not the end of the read.
    return (address & (directDownloadPart ? 0xE0000000u : 0xFE000000u)) == 0;
}

void BuildDumpMemory(MailboxBuffer mailbox, uint32_t address, uint32_t count)
{
    Begin(mailbox, MBX_DUMP_MEMORY);
    mailbox[mbx::kOwner] = mbx::kHcBit;
    mailbox[mbx::kDumpType] = 1;
    // Dumps are word-aligned: 0x78A is read from 0x788, so the first byte returned may lie up to
    // three bytes before the address asked for.
    PutWord(mailbox, mbx::kDumpBaseAdr, address & ~3u);
    PutWord(mailbox, mbx::kDumpWordCnt, count);
}

uint32_t DumpAnswerWhole(std::span<const uint8_t> mailbox, uint32_t asked)
{
    // The answer overwrites the request's word count with the number delivered. Asked 2 and
    // answered 1 is a short answer; more words than asked is accepted.
    return (GetWord(mailbox, mbx::kDumpWordCnt) & 0xFFFF) < asked ? kDumpShortAnswer : 0;
}

uint32_t DumpMemory1(uint32_t adapter, std::span<uint8_t> destination, uint32_t address, uint32_t count)
{
    if (!DumpAddressAllowed(address, IsItDirectDownloadJedecID(adapter) != 0)) {
        KXprintf("Adr ERROR: %08lX Count %x\n", static_cast<unsigned long>(address), count);
        return kDumpAddressRefused;
    }
    // A larger count is cut without an error: asking for 40 words returns 0 with 27 delivered, so
    // longer reads must be split by the caller. The cut comes before the send so that
    // DumpAnswerWhole compares with what was really asked.
    count = std::min<uint32_t>(count, mbx::kSli3DumpWords);
    MailboxBuf mb;
    BuildDumpMemory(mb.span(), address, count);
    uint32_t rc = IssueMbox1(adapter, mb.span());
    if (rc != 0)
        return rc;
    // Fewer words than asked leave the rest unread: the caller would take zeros for the adapter's.
    if ((rc = DumpAnswerWhole(mb.bytes, count)) != 0)
        return rc;
    // Bounded by both sides: 2 words into a 4-byte destination copy 4 bytes. At the full 27 words
    // the data ends at 20 + 108 = 128, exactly the SLI-2/3 block.
    const size_t n = std::min<size_t>(size_t{count} * 4, destination.size());
    std::copy_n(mb.bytes.begin() + mbx::kDumpRespData, n, destination.begin());
    return 0;
}

uint32_t DumpMemory(uint32_t adapter, std::span<uint8_t> destination, uint32_t address, uint32_t count)
{
    return DumpMemory1(adapter, destination, address, count);
}

uint32_t ReadCtlReg1(uint32_t adapter, uint32_t* value, uint32_t offset)
{
    return ReadCtlReg(adapter, value, offset);
}

uint32_t WriteCtlReg1(uint32_t adapter, uint32_t* value, uint32_t offset)
{
    return WriteCtlReg(adapter, value, offset);
}

uint32_t ReadIoReg(uint32_t, uint32_t offset)
{
    uint32_t value = 0;
    return ReadCtlReg(WINboard, &value, offset) == 0 ? value : 0;
}

uint32_t WriteIoReg(uint32_t, uint32_t offset, uint32_t value)
{
    return WriteCtlReg(WINboard, &value, offset);
}

void WriteIoReg1(uint32_t board, uint32_t, uint32_t offset, uint32_t value)
{
    WriteCtlReg(board, &value, offset);
}

uint32_t GetLinkInfo(uint32_t adapter, LINKINFO* info)
{
    return VSK_GetLinkInfo(adapter, info);
}

int IsItDirectDownloadJedecID(uint32_t adapter)
{
    // The bounds test must come first, as it guards the index. An unknown adapter number answers
    // 0, which gives DumpMemory1 the narrower address range.
    return adapter < gAdapters.size() && IsDirectDownloadJedec(gAdapters[adapter].jedecId) ? 1 : 0;
}

int IsItDirectDownloadJedecID1()
{
    return 1;
}

int IsIt2MjedecID(uint32_t adapter)
{
    return adapter < gAdapters.size() && Is2MJedec(gAdapters[adapter].jedecId) ? 1 : 0;
}

int IsIssueMboxV2ExtSupported(uint32_t adapter)
{
    VSKDRVINFO info{};
    info.drvInfoVer = 4;
    const uint32_t rc = VSK_GetDrvInfo(adapter, &info);
    if (rc != 0) {
        if (Options.logMode & kLogModeDebug)
            rm_fprintf(LogFp, "[IsIssueMboxV2ExtSupported]VSK_GetDrvInfo (v4)returned: %d for board: %d",
                       static_cast<int>(rc), static_cast<int>(adapter));
        // A driver that cannot answer the query counts as lacking the extended mailbox; the reason
        // shows only in the debug log.
        return 0;
    }
    return info.sliMode == 4 && (info.featureList & 0x1000) != 0 ? 1 : 0;
}

uint32_t SetBrdEnv_Common(uint32_t adapter, uint32_t mode)
{
    // 0xF180 is nonzero although nothing failed, so a caller must not take every nonzero result
    // for a library error.
    if (AdapterFamily_DOS(adapter) == 0xF180)
        return 0xF180;
    return SetBrdEnv(adapter, mode);
}

uint32_t SetBrdEnv_Windows(uint32_t adapter, uint32_t mode)
{
    if (mode == 0)
        return diagnosticMode;
    if (mode == 1 || mode == 2) {
        // One value serves all adapters: the last mode set wins, whichever adapter it was set for.
        diagnosticMode = mode;
        if (mode == 1)
            SetBoardToONDI(adapter);
        else
            SetBoardToOFFDI(adapter);
    }
    return 0;
}

void SetBoardToONDI(uint32_t)
{
}

void SetBoardToOFFDI(uint32_t)
{
}

// ---- SLI-3 command wrappers -----------------------------------------------------------------------

uint32_t ReadNvparms(uint32_t adapter, std::span<uint8_t> out)
{
    MailboxBuf mb;
    MailboxBuffer m = mb.span();
    Begin(m, MBX_READ_NV);
    const bool cna = isHBATypeStrandcore(adapter) != 0;
    // Non-converged boards get three words preset to all ones, which must happen after Begin and
    // before the send; converged ones send them as zeros.
    if (!cna) {
        PutWord(m, 4, 0xFFFFFFFF);
        PutWord(m, 8, 0xFFFFFFFF);
        PutWord(m, 12, 0xFFFFFFFF);
    }
    if (SendWrapped(adapter, m) != 0)
        return kMboxWrapperFailure;
    // The copy starts at block byte 4, so offsets in out are 4 lower than in the block: the port
    // name at block byte 20 lands at out[16]. A smaller out is filled as far as it goes and still
    // returns 0.
    const size_t n = std::min(out.size(), cna ? kNvparmsCnaBytes : kNvparmsBytes);
    std::copy_n(m.begin() + mbx::kVar, n, out.begin());
    return 0;
}

uint32_t InitLink(uint32_t adapter, const INIT_LINK_VAR& params)
{
    MailboxBuf mb;
    MailboxBuffer m = mb.span();
    Begin(m, MBX_INIT_LINK);
    m[8] = static_cast<uint8_t>(params.link_flags & 0xFF);
    return SendWrapped(adapter, m);
}

uint32_t ConfigLink(uint32_t adapter, const CONFIG_LINK& params)
{
    MailboxBuf mb;
    MailboxBuffer m = mb.span();
    Begin(m, MBX_CONFIG_LINK);
    // Block words 4 and 12 are not set from params and go out as zeros.
    PutWord(m, 8, params.myId);
    PutWord(m, 16, params.edtov);
    PutWord(m, 20, params.arbtov);
    PutWord(m, 24, params.ratov);
    PutWord(m, 28, params.rttov);
    PutWord(m, 32, params.altov);
    return SendWrapped(adapter, m);
}

uint32_t ConfigRing(uint32_t adapter, const CONFIG_RING_VAR& params)
{
    MailboxBuf mb;
    MailboxBuffer m = mb.span();
    Begin(m, MBX_CONFIG_RING);
    m[4] = static_cast<uint8_t>(params.ring & 0xF);
    m[5] = static_cast<uint8_t>(params.profile);
    m[6] = static_cast<uint8_t>(params.numMask);
    // Two flags share this byte: recvNotify 1 with recvSeq 1 gives 3, recvSeq alone gives 2.
    m[7] = static_cast<uint8_t>((params.recvNotify & 1) | ((params.recvSeq & 1) << 1));
    PutHalf(m, 8, params.maxOrigXchg);
    PutHalf(m, 10, params.maxRespXchg);
    return SendWrapped(adapter, m);
}

uint32_t ReadConfig(uint32_t adapter, std::span<uint8_t, kReadConfigBytes> out)
{
    MailboxBuf mb;
    MailboxBuffer m = mb.span();
    Begin(m, MBX_READ_CONFIG);
    if (SendWrapped(adapter, m) != 0)
        return kMboxWrapperFailure;
    std::copy_n(m.begin() + mbx::kVar, out.size(), out.begin());
    return 0;
}

uint32_t ReadStatus(uint32_t adapter, std::span<uint8_t, kReadStatusBytes> out, uint32_t clear)
{
    MailboxBuf mb;
    MailboxBuffer m = mb.span();
    Begin(m, MBX_READ_STATUS);
    // Only bit 0 counts, so a clear of 2 sends 0.
    m[4] = static_cast<uint8_t>(clear & 1);
    if (SendWrapped(adapter, m) != 0)
        return kMboxWrapperFailure;
    std::copy_n(m.begin() + mbx::kVar, out.size(), out.begin());
    return 0;
}

uint32_t MbxReturnLinkStat(uint32_t adapter, std::span<uint8_t, kLinkStatBytes> out)
{
    MailboxBuf mb;
    MailboxBuffer m = mb.span();
    Begin(m, MBX_READ_LNK_STAT);
    m[mbx::kOwner] = mbx::kOwnerBit;
    const uint32_t rc = IssueMbox1(adapter, m);
    // Unlike the wrappers around it, this returns the mailbox status itself.
    if (rc != 0)
        return rc & 0xFFFF;
    std::copy_n(m.begin() + mbx::kVar, out.size(), out.begin());
    return 0;
}

// The answer stays in the caller's mailbox, whose former content is lost. A failure returns the
// layer's status, not kMboxWrapperFailure.
uint32_t ReadRev(uint32_t adapter, MailboxBuffer mailbox)
{
    Begin(mailbox, MBX_READ_REV);
    PutWord(mailbox, mbx::kRevWord0, mbx::kRevVersionBit | mbx::kRevBit27);
    return SendRecorded(adapter, mailbox);
}

uint32_t ReadRev4(uint32_t adapter, MailboxBuffer mailbox)
{
    Begin(mailbox, MBX_READ_REV);
    const uint32_t rc = IssueMbox4(adapter, mailbox);
    if (rc != 0) {
        KXprintf("Failed IssueMbox4\n");
        SetErrorData(mailbox);
    }
    return rc;
}

uint32_t DeleteLoadEntry(uint32_t adapter, const PROG_ID& progId)
{
    MailboxBuf mb;
    MailboxBuffer m = mb.span();
    Begin(m, MBX_DEL_LD_ENTRY);
    m[4] = 1;  // the flash load list
    std::memcpy(m.data() + 8, &progId, sizeof progId);
    return SendWrapped(adapter, m);
}

uint32_t Restart(uint32_t adapter, uint32_t a, uint32_t b)
{
    SetBrdEnv_Common(adapter, 2);
    MailboxBuf mb;
    MailboxBuffer m = mb.span();
    Begin(m, MBX_RESTART);
    // Any nonzero argument sets its bit: a = 5 and b = 0 give 1, both nonzero give 3.
    PutWord(m, 4, (a != 0 ? 1u : 0u) | (b != 0 ? 2u : 0u));
    // The result is kept before the board goes online again, so the closing mode change cannot
    // replace it; the results of both mode changes are ignored.
    const uint32_t rc = SendWrapped(adapter, m);
    SetBrdEnv_Common(adapter, 1);
    return rc;
}

uint32_t ReadUla(uint32_t adapter, std::span<uint32_t, 2> out)
{
    MailboxBuf mb;
    MailboxBuffer m = mb.span();
    // Reading uses the same command as WriteUla, told apart only by the address words, which stay
    // zero here. WriteUla with two zero words would therefore send this very block.
    Begin(m, MBX_WRITE_WWN);
    PutWord(m, mbx::kUlaGuard, kUlaGuardWord);
    if (SendWrapped(adapter, m) != 0)
        return kMboxWrapperFailure;
    out[0] = GetWord(m, mbx::kUlaWord0);
    out[1] = GetWord(m, mbx::kUlaWord1);
    return 0;
}

uint32_t WriteUla(uint32_t adapter, std::span<const uint32_t, 2> in)
{
    MailboxBuf mb;
    MailboxBuffer m = mb.span();
    Begin(m, MBX_WRITE_WWN);
    PutWord(m, mbx::kUlaGuard, kUlaGuardWord);
    PutWord(m, mbx::kUlaWord0, in[0]);
    PutWord(m, mbx::kUlaWord1, in[1]);
    // Returns the mailbox status on failure, whereas ReadUla returns kMboxWrapperFailure.
    return SendRecorded(adapter, m);
}

// ---- memory-word probes ---------------------------------------------------------------------------

uint32_t GetMaxSramSize(uint32_t adapter, uint32_t* maxRbusSize, uint32_t* maxIbusSize)
{
    std::array<uint8_t, 8> words{};
    // Both sizes come from one two-word read, and the outputs are written only when it succeeds.
    const uint32_t rc = DumpMemory(adapter, words, 0x788, 2);
    if (rc != 0)
        return rc;
    *maxRbusSize = GetWord(words, 0);
    *maxIbusSize = GetWord(words, 4);
    return 0;
}

uint32_t ReadJedecID(uint32_t adapter)
{
    std::array<uint8_t, 4> word{};
    const uint32_t rc = DumpMemory(adapter, word, 0x80001C, 1);
    return rc != 0 ? rc : GetWord(word, 0);
}

uint32_t GetJedecId(uint32_t adapter)
{
    uint32_t word = 0;
    // A failed read gives 0, so callers must treat 0 as no id.
    return ReadJedecWord(adapter, &word) != 0 ? 0 : JedecFromRevWord(word);
}

uint32_t GetFullJedecId(uint32_t adapter)
{
    uint32_t word = 0;
    return ReadJedecWord(adapter, &word) != 0 ? 0 : word;
}

uint32_t AdapterFamily(uint32_t adapter)
{
    return AdapterFamily_DOS(adapter);
}

uint32_t InitializeWispen(uint32_t adapter)
{
    SetBrdEnv_Common(adapter, 2);
    // The order matters: the bit is raised first, then the register is cleared. A failed first
    // write skips the second, and success also leaves the board offline, so the caller has to
    // bring it back.
    for (uint32_t value : {0x08000000u, 0u}) {
        if (WriteCtlReg1(adapter, &value, 12) != 0)
            return kCtlRegWriteFailure;
    }
    return 0;
}

uint32_t GetAdapterState(uint32_t)
{
    return 0;
}

uint32_t MapVirtualToPhysical(uint32_t address)
{
    // Real-mode segment:offset arithmetic, with the segment in the high half: 0x12345678 gives
    // 0x12340 + 0x5678 = 0x179B8.
    return (address >> 16) * 16 + (address & 0xFFFF);
}
