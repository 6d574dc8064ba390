// READNVLOG: the adapter is restarted without its port, its event log read in pieces and shown as
// words, and the adapter reset back into service.
#include "CommandHandlers.h"
#include "NvLog.h"

#include "CommonCode.h"
#include "FormatText.h"
#include "Report.h"
#include "Reset.h"
#include "TolvaneErrorCodes.h"
#include "diaglib.h"
#include "wintolvane.h"

#include <algorithm>

namespace {

constexpr uint32_t kRestartFailed = 47;
constexpr uint32_t kNoEventLog = 53;
constexpr uint32_t kReadFailed = 54;
constexpr size_t kReadOffset = 4;
constexpr size_t kReadLength = 6;
constexpr size_t kReadMarker = 7;
constexpr uint8_t kReadMarkerValue = 0x47;
constexpr uint32_t kOffsetMask = 0xFFF;
constexpr uint32_t kGroupBytes = 20;

}  // namespace

void BuildNvLogStatus(MailboxBuffer mailbox)
{
    std::fill(mailbox.begin(), mailbox.end(), 0);
    mailbox[mbx::kCommand] = kMbxReadEventLogStatus;
}

void BuildNvLogRead(MailboxBuffer mailbox, uint32_t offset, uint32_t length)
{
    std::fill(mailbox.begin(), mailbox.end(), 0);
    mailbox[mbx::kCommand] = kMbxReadNvLog;
    PutHalf(mailbox, kReadOffset, static_cast<uint16_t>(offset & kOffsetMask));
    mailbox[kReadLength] = static_cast<uint8_t>(std::min(length, kNvLogPiece));
    mailbox[kReadMarker] = kReadMarkerValue;
}

uint32_t NvLogReadableBytes(uint32_t size)
{
    return std::min(size, kNvLogMaxBytes);
}

std::string FormatNvLogPiece(std::span<const uint8_t> data, uint32_t length)
{
    std::string out;
    for (uint32_t at = 0; at < length && at + kGroupBytes <= data.size(); at += kGroupBytes) {
        AppendText(out, "%08lx   %08lx   %08lx   %08lx   %08lx\n", static_cast<unsigned long>(GetWord(data, at)),
                   static_cast<unsigned long>(GetWord(data, at + 4)), static_cast<unsigned long>(GetWord(data, at + 8)),
                   static_cast<unsigned long>(GetWord(data, at + 12)),
                   static_cast<unsigned long>(GetWord(data, at + 16)));
    }
    return out;
}

uint32_t displayNVlog(uint32_t index)
{
    WIN_Error = tolvane_code::kOk;
    MailboxBuf mb;
    BuildNvLogStatus(mb.span());
    if (IssueMbox1(index, mb.span()) != 0) {
        Report("%s", "No Event Log Available");
        WIN_Error = kNoEventLog;
        return WIN_Error;
    }
    const uint32_t size = GetWord(mb.bytes, kNvLogSizeOffset);
    KXprintf("NV Event Log Size %ld\n", static_cast<long>(size));
    if (ResetAdapter_NoConfigPort(index, 1) != 0) {
        Report("%s", "displayNvLog: Restart HBA Error");
        WIN_Error = kRestartFailed;
        return WIN_Error;
    }
    Report("Non-Volatile Event Log on Adapter %u:", index + 1);
    // The size is the adapter's word: a read addresses no more than 4096 bytes, and a larger size
    // would wrap the offset and read the same bytes again for ever.
    const uint32_t readable = NvLogReadableBytes(size);
    if (readable < size) {
        Report("Only the first %lu bytes of the log can be read", static_cast<unsigned long>(readable));
    }
    uint32_t code = tolvane_code::kOk;
    for (uint32_t offset = 0; offset < readable;) {
        const uint32_t piece = std::min(readable - offset, kNvLogPiece);
        BuildNvLogRead(mb.span(), offset, piece);
        if (IssueMbox1(index, mb.span()) != 0) {
            Report("%s", "Cannot READ Event Log");
            code = kReadFailed;
            break;
        }
        Report("%lu bytes at offset %lu:", static_cast<unsigned long>(piece), static_cast<unsigned long>(offset));
        const std::string lines =
            FormatNvLogPiece(std::span<const uint8_t>(mb.bytes).subspan(kNvLogDataOffset, mbx::kSli3Bytes - kNvLogDataOffset), piece);
        for (size_t start = 0; start < lines.size();) {
            const size_t end = lines.find('\n', start);
            Report("%s", lines.substr(start, end - start).c_str());
            start = end + 1;
        }
        offset += piece;
    }
    // Back into service whatever the reads gave: a failed read must not leave the port stopped, and a
    // port the reset could not bring back is a failure.
    if (VSK_ResetAdapter(index, kResetSelective) != 0) {
        Report("%s", "displayNvLog: Reset HBA Error");
        if (code == tolvane_code::kOk) {
            code = tolvane_code::kResetFailed;
        }
    }
    WIN_Error = code;
    return WIN_Error;
}

uint32_t CmdReadNvLog(CommandContext& ctx)
{
    return displayNVlog(ctx.index);
}
