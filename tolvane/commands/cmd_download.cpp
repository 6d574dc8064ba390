// DOWNLOAD, RESET and JUMPER: the commands that change what an adapter runs. The download engine
// and the resets do the work; these handlers choose the adapter and turn the outcome into the
// texts and codes that grellan looks for ("NO Error", "reboot", 80, 87, 89, 90).
#include "CommandHandlers.h"
#include "DownloadCommands.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "CommonCode.h"
#include "Download.h"
#include "FcDownload.h"
#include "Report.h"
#include "Reset.h"
#include "TolvaneErrorCodes.h"
#include "Wakeup.h"
#include "wintolvane.h"

#include <cstdio>
#include <cstring>
#include <string_view>

using namespace tolvane_code;

namespace {

// Pause between a finished download and the reset that follows it, used on both the Torvik and the
// Fibre Channel path.
constexpr uint32_t kResetPauseMs = 40;
// Download status that is not a failure: the image was taken and TorvikOutcome must reset the
// adapter to finish the job.
constexpr uint32_t kTorvikNeedsReset = 14;

constexpr const char* kRebootText =
    "Download successfully completed. Please reboot the system to activate new firmware.\n";
constexpr const char* kTwiceText =
    "This special firmware release requires the firmware download process to be\n"
    "performed twice. You must reboot the system and download the same firmware\n"
    "file again to complete the download process.\n";
constexpr const char* kContactText = "Please contact customer support for additional help.\n";

// The last word (1-based, 0 for none) that holds the key in either case, by the parameter rule
// that a key counts anywhere in a word.
int LastWordWith(int wordCount, const char* lower, const char* upper)
{
    int last = 0;
    for (int w = 1; w < wordCount && w < kCmdWords; ++w) {
        const std::string_view word(gCmdArgs[w], strnlen(gCmdArgs[w], kCmdWordSize));
        if (word.find(lower) != std::string_view::npos || word.find(upper) != std::string_view::npos) {
            last = w;
        }
    }
    return last;
}

// Shared by the converged and Torvik outcomes. The status is returned unchanged, so the caller can
// still tell a missing signature from an invalid one, unlike other failures, which are folded into
// kDownloadFailed.
uint32_t SignatureFailure(uint32_t status, uint32_t number)
{
    PrintThree("%s", status == kNoSignature ? "Download failed due to missing digital signature in firmware file.\n"
                                            : "Download failed due to invalid firmware digital signature.\n");
    PrintThree("%s", kContactText);
    PrintThree("Download failed on adapter %u Stat %u\n", number, status);
    return status;
}

// No reset is tried here: even a plain kOk becomes kRebootToActivate, because the new firmware
// waits for a reboot. A successful converged download therefore does not return kOk. For unlisted
// failures the original status survives in the printed text alone.
uint32_t ConvergedOutcome(uint32_t status, uint32_t number)
{
    switch (status) {
    case kOk:
    case kRebootToActivate:
        PrintThree("%s", kRebootText);
        return kRebootToActivate;
    case kDownloadTwice:
        PrintThree("%s", kTwiceText);
        return kDownloadTwice;
    case kNoSignature:
    case kBadSignature:
        return SignatureFailure(status, number);
    default:
        PrintThree("Download failed on adapter %u Stat %08lX\n", number, static_cast<unsigned long>(status));
        return kDownloadFailed;
    }
}

// Here the status itself says what is left to do: nothing, a reboot, or a reset made on the spot.
// A reset that fails is reported as kResetFailed, so it can be told from a download that failed.
uint32_t TorvikOutcome(uint32_t status, uint32_t index, uint32_t number)
{
    switch (status) {
    case kOk:
        Report("%s", "Download successfully completed");
        return kOk;
    case kRebootToActivate:
        Report("Download successfully completed. Please reboot the system to activate new firmware Stat %u", status);
        return kRebootToActivate;
    case kTorvikNeedsReset: {
        cluMilliSecondSleep(kResetPauseMs);
        const uint32_t reset = ResetAdapter3(index);
        if (reset != 0) {
            Report("Reset failed on adapter %u Stat %u", number, reset);
            return kResetFailed;
        }
        Report("%s", "Download and reset successfully completed");
        return kOk;
    }
    case kNoSignature:
    case kBadSignature:
        return SignatureFailure(status, number);
    default:
        Report("Download failed on adapter %u Stat %u", number, status);
        return kDownloadFailed;
    }
}

// A successful download is always followed by a reset, and success is reported after both have
// worked. A failed download returns before the reset, leaving the adapter as the engine left it.
uint32_t FibreChannelOutcome(uint32_t status, uint32_t index, uint32_t number)
{
    if (status != kOk) {
        Report("Download failed on adapter %u Stat %08lX", number, static_cast<unsigned long>(status));
        return kDownloadFailed;
    }
    cluMilliSecondSleep(kResetPauseMs);
    const uint32_t reset = ResetAdapter1(index);
    if (reset != 0) {
        Report("Reset failed on adapter %u Stat %08lX", number, static_cast<unsigned long>(reset));
        return kResetFailed;
    }
    Report("%s", "Download and reset successfully completed");
    return kOk;
}

// Takes the destination as a reference to a 256-character array so that sizeof gives the real
// size. Longer values are cut to 255 characters and the result is always terminated.
void CopyParameter(char (&destination)[256], const std::string& value)
{
    std::snprintf(destination, sizeof destination, "%s", value.c_str());
}

}  // namespace

// When both a model and an adapter are given, the one written last wins. With n= in word 2 and a=
// in word 3, 3 > 2 selects the model download; in the opposite order the adapter is used. Without
// n= its position is 0, so a model in any word wins. Both keys in one word compare equal and
// select the adapter.
bool ModelDownloadSelected(bool hasModel, int lastModelWord, int lastAdapterWord)
{
    return hasModel && lastModelWord > lastAdapterWord;
}

bool ModelDownloadRequested(const ParsedParams& params, int wordCount)
{
    return ModelDownloadSelected(params.Has(Key::A), LastWordWith(wordCount, "a=", "A="),
                                 LastWordWith(wordCount, "n=", "N="));
}

// Chooses the follow-up by adapter family. The converged test must come first and exclude Torvik
// CNAs, which then reach the Torvik branch if isTorvik accepts them; whatever is left is treated
// as Fibre Channel. Messages use the 1-based number, resets the 0-based index.
uint32_t DownloadOutcome(uint32_t status, uint32_t index)
{
    const uint32_t number = index + 1;
    if (isHBATypeStrandcore(index) && !isTorvikCNA(index)) {
        return ConvergedOutcome(status, number);
    }
    if (isTorvik(index)) {
        return TorvikOutcome(status, index, number);
    }
    return FibreChannelOutcome(status, index, number);
}

// Computes the new boot_select byte from the old one. Selection 0 clears bits 0 to 4, 1 sets bit 4
// alone, and other values set bit 0 and put the region in bits 1 to 3. From 0xF3 with selection 2
// and region 5: 0xE0 | 0x01 | 0x0A = 0xEB. The region is masked to three bits, so 9 is stored as
// 1.
uint8_t BootSelectByte(uint8_t current, uint32_t selection, uint32_t region)
{
    constexpr uint8_t kKept = 0xE0;  // bits 5 to 7 stay as read
    switch (selection) {
    case 0:
        return static_cast<uint8_t>(current & kKept);
    case 1:
        return static_cast<uint8_t>((current & kKept) | 0x10);
    default:
        return static_cast<uint8_t>((current & kKept) | 0x01 | ((region & 7) << 1));
    }
}

uint32_t CmdDownload(CommandContext& ctx)
{
    const ParsedParams& p = ctx.params;
    // The parameters are copied into globals before the kind of download is decided. A key that
    // was not given leaves its global as it was.
    if (p.Has(Key::A)) {
        CopyParameter(gAdapterStr, p.Text(Key::A));
    }
    if (p.Has(Key::I)) {
        CopyParameter(GselectedInputFileName, p.Text(Key::I));
    }
    // Tested before the adapter check, because a download by model does not need an adapter on the
    // command line. Its outcome is read from WIN_Error.
    if (ModelDownloadRequested(p, ctx.wordCount)) {
        DoDorvaleDownload();
        return WIN_Error;
    }
    if (!ctx.hasAdapter) {
        Report("%s", "Incorrect Input Symbols");
        return kMissingParameters;
    }
    const uint32_t index = ctx.index;
    // Adapters outside the Strandcore family are brought up before the download engine is called;
    // converged ones go straight to it.
    if (!isHBATypeStrandcore(index)) {
        BringUpAdapter(index, 0);
    }
    const uint32_t status = UpdateWispenFirmwareWithFeedback(index, GselectedInputFileName, dispDlStr, dispDlInt);
    return DownloadOutcome(status, index);
}

// Resets one adapter or, for all, the first gAdapterCount entries; converged functions listed
// after them are not included. The loop stops at the first failure, so adapters before it have
// been reset and those after it have not been touched.
uint32_t CmdReset(CommandContext& ctx)
{
    if (!ctx.params.all) {
        const uint32_t status = ResetAdapter(ctx.index, 1);
        if (status != 0) {
            Report("Reset Adapter %u failed Status %x", ctx.index + 1, status);
            return kResetFailed;
        }
        Report("Reset Adapter %u Completed", ctx.index + 1);
        return kOk;
    }
    for (uint32_t i = 0; i < gAdapterCount && i < gAdapters.size(); ++i) {
        if (ResetAdapter(i, 1) != 0) {
            Report("Reset Adapter %u failed", i + 1);
            return kResetFailed;
        }
        Report("Reset Adapter %u Completed", i + 1);
    }
    return kOk;
}

// Reads the wakeup parameters, changes the one boot_select byte and writes the whole block back,
// so the other fields keep the values just read. A failed read returns before the update, so
// nothing is written from a block that was not filled.
uint32_t CmdJumper(CommandContext& ctx)
{
    const ParsedParams& p = ctx.params;  // s= and its company were checked with the parameters
    const uint32_t selection = p.Number(Key::S);
    if (p.Has(Key::R)) {
        gRegion = p.Number(Key::R);
    }
    WAKEUP_PARMS parms{};
    if (const int status = ReadWakeupParms(ctx.index, &parms); status != 0) {
        Report("Read Wakeup Parameters Error: %08x", static_cast<unsigned>(status));
        return kReadWakeup;
    }
    // The block is edited as raw bytes through memcpy, so the byte is reached by its offset
    // whatever type the field is declared with. The copy back must come before the update call,
    // which takes the structure.
    uint8_t bytes[sizeof parms];
    std::memcpy(bytes, &parms, sizeof parms);
    bytes[offsetof(WAKEUP_PARMS, boot_select)] =
        BootSelectByte(bytes[offsetof(WAKEUP_PARMS, boot_select)], selection, p.Number(Key::R));
    std::memcpy(&parms, bytes, sizeof parms);
    if (UpdateWakeupParms1(ctx.index, &parms) != 0) {
        Report("%s", "Update Wakeup Parameters fails");
        return kUpdateWakeup;
    }
    return kOk;
}
