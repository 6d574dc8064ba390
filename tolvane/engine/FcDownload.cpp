// Fibre Channel download entry points.
#include "FcDownload.h"

#include "AbsoluteDownload.h"
#include "AdapterClass.h"
#include "AdapterList.h"
#include "AdapterModelLookup.h"
#include "AllowList.h"
#include "CommonCode.h"
#include "Download.h"
#include "ImageAuth.h"
#include "NamedFile.h"
#include "Reset.h"
#include "TolvaneErrorCodes.h"
#include "diaglib.h"
#include "wintolvane.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

// Brings a firmware image from a file into one Fibre Channel adapter, or into every adapter of one
// model. DoDorvaleDownload selects adapters by model name and calls DownloadOne for each;
// DownloadOne hands the selected file to the update engine and then resets the adapter.
// DownloadFibreChannelImage does the work on the file itself: it looks at the first word to choose
// the relative or the absolute form, puts the port in loopback where needed and maps the outcome.
// It reports through its return value, while the two upper functions report through WIN_Error.
uint32_t gDownloadOne = 0;

namespace {

constexpr uint32_t kDownloadResetPauseMs = 40;

// Closes the stream when the unique_ptr lets go of it; unique_ptr never calls its deleter with a
// null pointer, so no check is needed here.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Local loopback that the download set, ended on every way out of it.
struct LocalLoopback {
    uint32_t adapter;
    // Written by SetLocalLoopBackMode through its address. While it is 0, End does nothing.
    uint8_t set = 0;
    explicit LocalLoopback(uint32_t a) : adapter(a) {}
    // A copy would carry the flag along and end the same loopback twice.
    LocalLoopback(const LocalLoopback&) = delete;
    LocalLoopback& operator=(const LocalLoopback&) = delete;
    ~LocalLoopback() { End(); }
    // 0, or the library's status when the port stays in loopback.
    uint32_t End()
    {
        if (set == 0)
            return 0;
        // Cleared before the call, so that the destructor does not send the request a second time
        // after an explicit End, even when that one failed.
        set = 0;
        const uint32_t rc = VSK_EndLoopback(adapter);
        if (rc != 0)
            KXprintf("Ending local loopback mode failed\n");
        return rc;
    }
};

// Turns the mailbox statuses the callers must tell apart into download codes. Both security
// statuses collapse into one code, 93 becomes 1, and any other value, 0 included, passes through
// unchanged.
uint32_t MapResult(uint32_t rc)
{
    switch (rc) {
    case MBX_STATUS_NO_FLASH_ROOM:
        KXprintf("No Flash Available Error\n");
        return static_cast<uint32_t>(NO_FLASH_ROOM_ERROR);
    case MBX_STATUS_SIGNATURE_FAILED:
    case MBX_STATUS_AUTHENTICATION:
        return DOWNLOAD_SECURITY_FAILED;
    case MBX_STATUS_93:
        return 1;
    default:
        return rc;
    }
}

}  // namespace

uint32_t DownloadFibreChannelImage(uint32_t adapter, const char* fileName, int kind, DownloadTextCallback text,
                                   DownloadPercentCallback percent)
{
    if (text != nullptr)
        text("Opening File");
    std::unique_ptr<std::FILE, FileCloser> file(OpenNamedInputStream(fileName, "rb"));
    if (!file) {
        KXprintf("Open File Error\n");
        return DOWNLOAD_OPEN_ERROR;
    }
    const int checksumType = GetFileChecksumType(fileName);
    // The first four bytes decide the kind of image, so a file shorter than that is refused before
    // the adapter is touched.
    std::array<uint8_t, 4> first{};
    if (std::fread(first.data(), 1, first.size(), file.get()) != first.size()) {
        KXprintf("Invalid Image - Error Reading File\n");
        return static_cast<uint32_t>(ERROR_READING_FILE);
    }
    // The download routines read the image from its beginning, including the word just consumed.
    std::rewind(file.get());
    // Put together byte by byte with the first byte highest, so the result does not depend on the
    // host's byte order: bytes 12 34 56 78 give 0x12345678.
    const uint32_t firstWord = uint32_t{first[0]} << 24 | uint32_t{first[1]} << 16 | uint32_t{first[2]} << 8 | first[3];
    WAKEUP_PARMS wakeup{};
    // Read before the link is changed: a failure here returns with the port as it was.
    if (ReadWakeupParms(adapter, &wakeup) != 0)
        return WAKEUP_FAILURE;
    const uint32_t family = AdapterFamily(adapter);
    const bool twoMb = IsIt2MFamilyCode(family) != 0;
    // A board whose link is down is put into local loopback for the download; whichever way the
    // download ends, the port leaves loopback again.
    LocalLoopback loopback{adapter};
    if (twoMb) {
        uint32_t driverType = 0;
        // Loopback is left out only when the driver type could be read and is 0; a failed query
        // counts like a non-zero type.
        if (GetDriverType(&driverType) != 0 || driverType != 0)
            SetLocalLoopBackMode(adapter, &loopback.set);
    }
    uint8_t signedImage = 0;
    int rc = 0;
    // NOP_IMAGE_TYPE as the first word marks an absolute image; anything else goes the relative
    // way, which does its own retries.
    if (firstWord != NOP_IMAGE_TYPE) {
        rc = RelativeDownloadWithRetry(adapter, file.get(), &wakeup, &signedImage, text, percent);
    } else {
        rc = StartAbsDownload2MbWithFeedback(adapter, kind, file.get(), checksumType, &signedImage, text, percent);
        // Only reported here and not retried; MapResult later turns this status into
        // DOWNLOAD_SECURITY_FAILED.
        if (twoMb && static_cast<uint32_t>(rc) == MBX_STATUS_AUTHENTICATION) {
            std::snprintf(szTempBuffer, sizeof szTempBuffer, "SEC_AUTHENTICATION_ERROR!!!");
            PrintTwo();
        }
        // The first attempt is not counted, so there are at most kSignatureRetries + 1 downloads.
        // Any other result, success or failure, ends the loop, and families outside twoMb never
        // enter it.
        for (int retry = 0; twoMb && retry < kSignatureRetries &&
                            static_cast<uint32_t>(rc) == MBX_STATUS_SIGNATURE_FAILED;
             ++retry) {
            std::snprintf(szTempBuffer, sizeof szTempBuffer, "SEC_DIGITAL_SIGNATURE_CHECK_FAILED!!!");
            PrintTwo();
            // The previous attempt has moved the file position.
            std::rewind(file.get());
            rc = StartAbsDownload2MbWithFeedback(adapter, kind, file.get(), checksumType, &signedImage, text, percent);
        }
    }
    file.reset();
    // A port left in loopback is out of service: the download has not done its work.
    if (loopback.End() != 0 && rc == 0)
        rc = static_cast<int>(kWarmstartFailed);
    // Reached with rc 0 only if the port has also left loopback. The zeroize result is returned as
    // it is, without going through MapResult.
    if (rc == 0 && family == kFamilySignedOnly) {
        KXprintf("Zeroize security data. It'll take a few minutes...\n");
        return static_cast<uint32_t>(ZeroizeSecurityData(adapter));
    }
    return MapResult(static_cast<uint32_t>(rc));
}

// The adapter number counts from 0, while the messages print it from 1. Every path sets WIN_Error,
// which DoDorvaleDownload reads after each call.
void DownloadOne(uint8_t adapter)
{
    ++gDownloadOne;
    BringUpAdapter(adapter, 1);
    if (adapter >= gAdapters.size()) {
        WIN_Error = 7;
        return;
    }
    SetState(gAdapters[adapter], kStateDownloadRunning, true);
    const uint32_t rc = UpdateWispenFirmwareWithFeedback(adapter, GselectedInputFileName, dispDlStr, dispDlInt);
    if (rc != 0) {
        std::snprintf(szTempBuffer, sizeof szTempBuffer, "Download failed on adapter %d Stat %08lX", adapter + 1,
                      static_cast<unsigned long>(rc));
        PrintTwo();
        WIN_Error = 7;
        return;
    }
    cluMilliSecondSleep(kDownloadResetPauseMs);
    // The new firmware runs only after the reset, and a port it could not bring back is out of service.
    const uint32_t reset = ResetAdapter1(adapter);
    SetState(gAdapters[adapter], kStateDownloadRunning, false);
    if (reset != 0) {
        std::snprintf(szTempBuffer, sizeof szTempBuffer, "Reset failed on adapter %d Stat %08lX", adapter + 1,
                      static_cast<unsigned long>(reset));
        PrintTwo();
        WIN_Error = tolvane_code::kResetFailed;
        return;
    }
    WIN_Error = 0;
}

// Compares each adapter's model name with gAdapterStr, both in upper case, and downloads to those
// that are equal. gAdapterStr itself is left in upper case.
void DoDorvaleDownload()
{
    // As large as gAdapterStr, so copying there and back cuts nothing off.
    char wanted[sizeof gAdapterStr];
    std::snprintf(wanted, sizeof wanted, "%s", gAdapterStr);
    ToUpper(wanted);
    std::snprintf(gAdapterStr, sizeof gAdapterStr, "%s", wanted);
    bool matched = false;
    // A later port's success must not hide an earlier port's failure: the first failure's code stays.
    uint32_t failure = 0;
    // The last bound keeps the index within the uint8_t that DownloadOne takes: 256 would wrap to
    // adapter 0.
    for (uint32_t i = 0; i < gTotalHBAs && i < gAdapters.size() && i <= 0xFF; ++i) {
        std::array<char, 256> model{};
        getAdapterModel(static_cast<uint8_t>(i), model);
        model[79] = '\0';  // the model buffer of this comparison holds 80 bytes
        ToUpper(model.data());
        if (std::strcmp(model.data(), wanted) != 0)
            continue;
        matched = true;
        // An unsupported adapter ends the whole command: later matches are not tried, and adapters
        // already downloaded stay as they are.
        if (isHBATypeStrandcore(i) != 0 || isTorvikFC(i) != 0) {
            PrintThree("Command not supported on Adapter Number: %d\n", static_cast<int>(i + 1));
            WIN_Error = 71;
            return;
        }
        KXprintf("\n\n*** Download to adapter #%d:\n", static_cast<int>(i + 1));
        DownloadOne(static_cast<uint8_t>(i));
        // With results 0, 7, 0 on three ports, failure keeps the 7 that the third port's 0
        // overwrites in WIN_Error, and it is put back after the loop.
        if (WIN_Error != 0 && failure == 0)
            failure = WIN_Error;
    }
    if (!matched) {
        std::snprintf(szTempBuffer, sizeof szTempBuffer, "Invalid Adapter Name");
        PrintTwo();
        WIN_Error = 6;
        return;
    }
    if (failure != 0)
        WIN_Error = failure;
}
