// The PHY firmware loader of the OEM board: the image's lines through DOWN_LOAD mailboxes, the
// reset, and the application version the PHY then reports.
#include "PhyLoader.h"

#include "AdapterList.h"
#include "CommonCode.h"
#include "NamedFile.h"
#include "Reset.h"
#include "TolvaneErrorCodes.h"
#include "diaglib.h"
#include "wintolvane.h"

#include <libvoska_api.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kPhyLoaderMark = 0x8C;
constexpr uint8_t kLoadComplete = 0x01;
constexpr uint8_t kLineFlags = 0x02 | 0x08 | 0x20;  // method, update_flash, version
// No PHY image comes near this; a larger file is not one.
constexpr size_t kPhyImageMax = 4 << 20;

struct PhyLine {
    uint32_t begin;
    uint32_t length;
};

// The lines of the image, each ending at an LF that follows a CR (the last may end at the end of
// the file instead), up to the first short one, which ends the image.
std::vector<PhyLine> SplitLines(const std::vector<uint8_t>& image)
{
    std::vector<PhyLine> lines;
    uint32_t begin = 0;
    for (uint32_t i = 0; i < image.size(); ++i) {
        const bool end = (image[i] == '\n' && i > begin && image[i - 1] == '\r') || i + 1 == image.size();
        if (!end)
            continue;
        lines.push_back({begin, i + 1 - begin});
        begin = i + 1;
        if (lines.back().length <= kPhyLastLineMax)
            break;
    }
    return lines;
}

void Report(const char* text)
{
    std::snprintf(szTempBuffer, sizeof szTempBuffer, "%s", text);
    PrintTwo();
}

}  // namespace

void BuildPhyLineRequest(MailboxBuffer mailbox, std::span<const uint8_t> line, uint32_t offset, uint32_t number,
                         bool last)
{
    std::memset(mailbox.data(), 0, mailbox.size());
    const auto length = static_cast<uint32_t>(std::min<size_t>(line.size(), kPhyLineMax));
    mailbox[mbx::kCommand] = MBX_DOWN_LOAD;
    mailbox[4] = static_cast<uint8_t>(kLineFlags | (last ? kLoadComplete : 0));
    mailbox[5] = kPhyLoaderMark;
    PutWord(mailbox, 8, offset);
    PutWord(mailbox, 12, length);
    PutWord(mailbox, 16, kPhyLineDataAt);
    PutWord(mailbox, 28, number & 1);
    std::memcpy(mailbox.data() + kPhyLineDataAt, line.data(), length);
    // The PHY takes the text in 32-bit groups, each reversed.
    const uint32_t words = (PhyLineDataBytes(length) + 3) & ~3u;
    SwapBytes1(mailbox.data() + kPhyLineDataAt, words);
}

void BuildPhyVersionQuery(MailboxBuffer mailbox)
{
    std::memset(mailbox.data(), 0, mailbox.size());
    mailbox[mbx::kCommand] = MBX_DOWN_LOAD;
    mailbox[5] = kPhyLoaderMark;
    mailbox[6] = 1;
    PutWord(mailbox, 8, 0);
    PutWord(mailbox, 12, 2);
    PutWord(mailbox, 16, 20);
}

void LoadVitesseImage(uint32_t adapter, const char* fileName, int pause)
{
    if (pause != 0)
        pause_and_wait();
    // Opened without waiting, a regular file only: a FIFO or a device is a file that cannot be opened.
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file(OpenNamedInputStream(fileName, "rb"));
    if (!file) {
        Report("ERROR: Can't open specified file");
        WIN_Error = 4;
        return;
    }
    if (adapter >= gAdapters.size() || gAdapters[adapter].pciSubsystemId != kPhyBoardSubsystem) {
        Report("ERROR: Not an Varkon QFRM board");
        WIN_Error = 67;
        return;
    }
    // Empty, larger than a PHY image or not read whole: nothing is sent.
    std::string text;
    if (!ReadStream(file.get(), text, kPhyImageMax) || text.empty()) {
        Report("ERROR: Can't open specified file");
        WIN_Error = 4;
        return;
    }
    file.reset();
    const std::vector<uint8_t> image(text.begin(), text.end());
    // Every line is checked before the first is sent: a load cut off half way leaves the PHY
    // without firmware.
    const std::vector<PhyLine> lines = SplitLines(image);
    for (size_t n = 0; n < lines.size(); ++n) {
        if (lines[n].length > kPhyLineMax) {
            std::snprintf(szTempBuffer, sizeof szTempBuffer,
                          "ERROR: Line %u of the PHY image is longer than %u characters",
                          static_cast<unsigned>(n + 1), kPhyLineMax);
            PrintTwo();
            WIN_Error = 4;
            return;
        }
    }
    uint32_t bootloader = 0, checksumErrors = 0, offset = 0;
    MailboxBuf mb;
    for (size_t n = 0; n < lines.size(); ++n) {
        const PhyLine& line = lines[n];
        const bool atEnd = line.begin + line.length == image.size();
        const bool last = atEnd || line.length <= kPhyLastLineMax;
        if (atEnd)
            KXprintf("Last Line Byte Count %d\n", static_cast<int>(line.length));
        BuildPhyLineRequest(mb.span(), std::span<const uint8_t>(image).subspan(line.begin, line.length), offset,
                            static_cast<uint32_t>(n), last);
        if (const uint32_t rc = IssueMbox1(adapter, mb.span()); rc != 0) {
            std::snprintf(szTempBuffer, sizeof szTempBuffer, "DOWN_LOAD mailbox for Vitesse ERROR, status %x", rc);
            PrintTwo();
            WIN_Error = 2;
            return;
        }
        if (last) {
            if (pause != 0 && !atEnd)
                pause_and_wait();
            bootloader = GetWord(mb.bytes, 20);
            checksumErrors = mb.bytes[24];
            break;
        }
        offset += line.length;
    }
    // The PHY runs its new firmware after the reset; a port the reset could not bring back is a failure.
    if (const uint32_t rc = VSK_ResetAdapter(adapter, kResetSelective); rc != 0) {
        std::snprintf(szTempBuffer, sizeof szTempBuffer, "Reset failed on adapter %u Stat %08lX", adapter + 1,
                      static_cast<unsigned long>(rc));
        PrintTwo();
        WIN_Error = tolvane_code::kResetFailed;
        return;
    }

    BuildPhyVersionQuery(mb.span());
    if (const uint32_t rc = IssueMbox1(adapter, mb.span()); rc != 0) {
        std::snprintf(szTempBuffer, sizeof szTempBuffer, "Read Vitesse Version mailbox ERROR, status %x", rc);
        PrintTwo();
        WIN_Error = 2;
        return;
    }
    // Lines the PHY found damaged are not in its firmware: that load failed.
    std::snprintf(szTempBuffer, sizeof szTempBuffer,
                  checksumErrors == 0
                      ? "\nSuccessful download of Vitesse FW image  \nBootloader Version = %x  \nChecksum Errors = %d"
                      : "\nVitesse FW image download failed  \nBootloader Version = %x  \nChecksum Errors = %d",
                  bootloader, static_cast<int>(checksumErrors));
    PrintTwo();
    const uint32_t version = GetWord(mb.bytes, 20);
    std::snprintf(szTempBuffer, sizeof szTempBuffer, "\nApplication Version just downloaded = %02x.%02x.%02x.%02x",
                  version >> 24, (version >> 16) & 0xFF, (version >> 8) & 0xFF, version & 0xFF);
    PrintTwo();
    WIN_Error = checksumErrors == 0 ? 0 : 2;
}
