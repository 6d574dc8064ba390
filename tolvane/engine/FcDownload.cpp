// Fibre Channel download entry points.
#include "FcDownload.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "AdapterModelLookup.h"
#include "AllowList.h"
#include "CommonCode.h"
#include "Download.h"
#include "Reset.h"
#include "diaglib.h"
#include "wintolvane.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

uint32_t gDownloadOne = 0;

namespace {

constexpr uint32_t kFamilySignedImages = 0xF180;
constexpr uint32_t kDownloadResetPauseMs = 40;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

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

uint32_t DownloadFibreChannelImage(uint32_t adapter, const char* fileName, int /*kind*/, DownloadTextCallback text,
                                   DownloadPercentCallback percent)
{
    if (text != nullptr)
        text("Opening File");
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName, "rb"));
    if (!file) {
        KXprintf("Open File Error\n");
        return DOWNLOAD_OPEN_ERROR;
    }
    (void)GetFileChecksumType(fileName);  // only the absolute download reads it
    std::array<uint8_t, 4> first{};
    if (std::fread(first.data(), 1, first.size(), file.get()) != first.size()) {
        KXprintf("Invalid Image - Error Reading File\n");
        return static_cast<uint32_t>(ERROR_READING_FILE);
    }
    std::rewind(file.get());
    const uint32_t firstWord = uint32_t{first[0]} << 24 | uint32_t{first[1]} << 16 | uint32_t{first[2]} << 8 | first[3];
    WAKEUP_PARMS wakeup{};
    if (ReadWakeupParms(adapter, &wakeup) != 0)
        return WAKEUP_FAILURE;
    if (firstWord == NOP_IMAGE_TYPE) {
        KXprintf("Absolute image download is not available\n");
        return ABSOLUTE_NOT_AVAILABLE;
    }
    uint8_t signedImage = 0;
    const int rc = RelativeDownloadWithRetry(adapter, file.get(), &wakeup, &signedImage, text, percent);
    file.reset();
    // Family 0xF180 takes only signed images, which this build refuses before a success can occur.
    (void)kFamilySignedImages;
    return MapResult(static_cast<uint32_t>(rc));
}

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
    ResetAdapter1(adapter);
    SetState(gAdapters[adapter], kStateDownloadRunning, false);
    WIN_Error = 0;
}

void DoDorvaleDownload()
{
    char wanted[sizeof gAdapterStr];
    std::snprintf(wanted, sizeof wanted, "%s", gAdapterStr);
    ToUpper(wanted);
    std::snprintf(gAdapterStr, sizeof gAdapterStr, "%s", wanted);
    bool matched = false;
    // A later port's success must not hide an earlier port's failure.
    bool anyFailed = false;
    for (uint32_t i = 0; i < gTotalHBAs && i < gAdapters.size() && i <= 0xFF; ++i) {
        std::array<char, 256> model{};
        getAdapterModel(static_cast<uint8_t>(i), model);
        model[79] = '\0';  // the model buffer of this comparison holds 80 bytes
        ToUpper(model.data());
        if (std::strcmp(model.data(), wanted) != 0)
            continue;
        matched = true;
        if (isHBATypeStrandcore(i) != 0 || isTorvikFC(i) != 0) {
            PrintThree("Command not supported on Adapter Number: %d\n", static_cast<int>(i + 1));
            WIN_Error = 71;
            return;
        }
        KXprintf("\n\n*** Download to adapter #%d:\n", static_cast<int>(i + 1));
        DownloadOne(static_cast<uint8_t>(i));
        if (WIN_Error != 0)
            anyFailed = true;
    }
    if (!matched) {
        std::snprintf(szTempBuffer, sizeof szTempBuffer, "Invalid Adapter Name");
        PrintTwo();
        WIN_Error = 6;
        return;
    }
    if (anyFailed)
        WIN_Error = 7;
}
