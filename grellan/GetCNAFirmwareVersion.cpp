// Build versions of converged-adapter image files. Diagnostics go to dbg.log only.
#include "GetCNAFirmwareVersion.h"

#include "CLUImage.h"
#include "grellan_common.h"

#include <cstdint>

int getUFIBuildVersion(const char* path, CLUImage* image) {
    logDebugOutput("\n[getUFIBuildVersion]\n");
    if (path == nullptr || image == nullptr) {
        logDebugOutput("Invalid arguments!\n");
        return 4;
    }
    logDebugOutput("Input file = %s\n", path);
    copyField(image->decodedVersion, "0.0.0.0");
    copyField(image->sortedVersion, "N/A");
    copyField(image->legacyType, "N/A");
    image->imageType = 0;

    logDebugOutput("\n[GetRawBuildStringQB]\n");
    char raw[24] = "";
    int status = GetRawUFIBuildString(path, raw);
    if (status != RM_STATUS_OK) {
        logDebugOutput("GetRawUFIBuildString failed = %d\n", status);
        return status;
    }
    logDebugOutput("Raw     = %s\n", raw);

    uint8_t generation = 0;
    char version[24] = "";  // a build string holds at most 23 characters
    status = DecodeRawBuildString(raw, &generation, version);
    if (status != RM_STATUS_OK) {
        logDebugOutput("DecodeRawBuildString failed. status = %d\n", status);
        return status;
    }
    image->imageType = generation;
    copyField(image->decodedVersion, version);
    logDebugOutput("Decoded = %s\n", image->decodedVersion);
    logDebugOutput("Type    = %d\n", static_cast<int>(image->imageType));
    image->isQBR = 0;
    if (generation == 2) {
        return RM_STATUS_OK;
    }

    UFI_HEADER_QB3 header{};
    status = ReadUFIHeaderQB3(path, &header);
    if (status != RM_STATUS_OK) {
        logDebugOutput("ReadUFIHeaderQB3 for QBR failed! status = %d\n", status);
        return status;
    }
    uint32_t revision = header.AsicTypeRevision;
    image->asicRevisionId = revision;
    if (generation == 3 && revision == 17) {
        image->isQBR = 1;
        logDebugOutput("QB3-R P2 identification succeeded! This image is compatible with QB3, QB3-R, and QB3-R P2.\n");
    } else if (generation == 3 && revision == 16) {
        image->isQBR = 1;
        logDebugOutput("QB3-R identification succeeded! This image is compatible with QB3, and QB3-R.\n");
    } else if (generation == 4 && revision > 15) {
        image->isQBR = 1;
        logDebugOutput("Identification succeeded! Is QB4-R or later.\n");
    } else if (revision != 0) {
        image->isQBR = 1;
        logDebugOutput("This is an unknown QB-R image!\n");
    } else {
        image->isQBR = 0;
        logDebugOutput("This is a QB%d (non-R) image!\n", static_cast<int>(image->imageType));
    }
    return RM_STATUS_OK;
}
