// Converged download: the ".ufi" checks, then the management library's flash upgrade of the
// controller, its code mapped to the download family and to the utility's command error.
#include "Download.h"
#include "Download_KOVA.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "CommonCode.h"
#include "IniSettings.h"
#include "Kal.h"
#include "LogMessageCommon.h"
#include "TolvaneErrorCodes.h"
#include "TolvaneStrandcore.h"
#include "VoskaEntry.h"
#include "wintolvane.h"

#include <array>
#include <cstdio>

namespace {

constexpr size_t kPciRevisionOffset = 8;
constexpr uint32_t kPciConfigBytes = 256;

// Status given when the controller's revision, or the function's PCI ids, cannot be read: the checks
// compare the file with them, so going on with a made-up 0 would pass (or pick the checks of) any file.
constexpr int kRevisionUnreadable = RM_STATUS_ERROR;

void Debug(const char* text)
{
    if ((Options.logMode & kLogModeDebug) != 0) {
        rm_fprintf(LogFp, "%s", text);
    }
}

} // namespace

int ReadFunctionRevisionId(uint32_t adapter, uint32_t* revision)
{
    if (revision == nullptr) {
        return 4;
    }
    std::array<uint8_t, kPciConfigBytes> config{};
    uint32_t rc = Vsk_ReadPciCfg(adapter, config.data(), 0, kPciConfigBytes);
    if (rc != 0) {
        return static_cast<int>(rc);
    }
    *revision = config[kPciRevisionOffset];
    return 0;
}

int DownloadCNAImage(const CnaDownloadRequest* request, int verify)
{
    if (request == nullptr) {
        return RM_STATUS_BAD_ARGUMENT;
    }
    if (verify) {
        int status = VerifyCNAImage(request);
        if (status != RM_STATUS_OK) {
            return status;
        }
    }
    std::array<char, 128> line{};
    Debug("[DownloadCNAImage] Begin firmware download:\n");
    std::snprintf(line.data(), line.size(), "     StrandcoreTag %x Filename %s\n", static_cast<unsigned>(request->KovaTag),
                  request->imagePath != nullptr ? request->imagePath : "");
    Debug(line.data());
    int code = KAL_UpgradeFlash(request->KovaTag, request->imagePath);
    std::snprintf(line.data(), line.size(), "[DownloadCNAImage] KAL_UpgradeFlash returned status= 0x%x\n",
                  static_cast<unsigned>(code));
    Debug(line.data());
    return MapUpgradeFlashCode(code);
}

uint32_t DownloadCNAImage1(uint32_t adapter, const char* imagePath, int)
{
    if (!gKOVA) {
        WIN_Error = tolvane_code::kNoKova;
        KXprintf("KOVA not available\n");
        return WIN_Error;
    }
    const int verify = isHBATypeStrandcore(adapter) && !isTorvikCNA(adapter) ? 1 : 0;
    const bool fcoe = isHBATypeStrandcoreFCoE(adapter) != 0;
    const bool iscsi = !fcoe && isHBATypeStrandcoreiSCSI(adapter) != 0;
    const bool nic = !fcoe && !iscsi && isHBATypeStrandcoreNIC(adapter) != 0;
    const StrandcoreEntry* controller =
        (fcoe || iscsi || nic) && adapter < gAdapters.size() ? StrandcoreAt(gAdapters[adapter].controllerIndex) : nullptr;
    if (controller == nullptr) {
        WIN_Error = tolvane_code::kNotSupported;
        return WIN_Error;
    }
    const AdapterListEntry& e = gAdapters[adapter];
    CnaDownloadRequest request{};
    request.KovaTag = controller->tag;
    request.imagePath = imagePath;
    bool revisionRead = false;
    bool idsRead = true;
    if (fcoe) {
        request.deviceId = e.pciDeviceId;
        request.vendorId = e.pciVendorId;
        request.subsystemId = e.pciSubsystemId;
        request.subsystemVendorId = e.pciSubsystemVendorId;
        revisionRead = ReadFunctionRevisionId(adapter, &request.revisionId) == 0;
    } else {
        request.deviceId = e.cnaDeviceId;
        request.vendorId = e.cnaVendorId;
        request.subsystemId = e.cnaSubsystemId;
        request.subsystemVendorId = e.cnaSubsystemVendorId;
        // Ids that could not be read are no ids: the image is checked against none of them.
        idsRead = CnaValuesRead(e, kCnaIdsRead);
        // The revision of the controller's first NIC function, from the dump discovery kept; a
        // dump that failed left zeros, which are no revision.
        if (!controller->nicFunctions.empty() && controller->nicFunctions.front().record.pciConfigRead == 1) {
            request.revisionId = controller->nicFunctions.front().record.pciConfig[kPciRevisionOffset];
            revisionRead = true;
        }
    }
    int status;
    if (verify && (!revisionRead || !idsRead)) {
        status = kRevisionUnreadable;
        WIN_Error = tolvane_code::kPciConfigRead;
    } else {
        status = DownloadCNAImage(&request, verify);
        WIN_Error = MapCnaStatusToCommandError(status);
    }
    KXprintf("DownloadCNAImage rmStatus %d cluStatus %d\n", status, static_cast<int>(WIN_Error));
    return WIN_Error;
}
