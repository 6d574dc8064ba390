// Build versions of converged-adapter image files. Diagnostics go to dbg.log only.
#include "GetCNAFirmwareVersion.h"

#include "CLUImage.h"
#include "grellan_common.h"

#include <cstdio>
#include <cstring>
#include <endian.h>
#include <memory>

namespace {

// Reads the first `length` bytes of the file: 0, 4, 199 cannot open, 197 shorter than that.
int ReadUFIHeader(const char* path, void* header, size_t length) {
    if (path == nullptr || header == nullptr) {
        return 4;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), std::fclose);
    if (!file) {
        return RM_STATUS_ERROR_READING_RESOURCE;
    }
    if (std::fread(header, 1, length, file.get()) != length) {
        return RM_STATUS_ERROR_SHORT_FWIMAGE;
    }
    return RM_STATUS_OK;
}

// Build strings end at their first zero byte or after 23 characters.
void copyBuildString(char* text, const char* field) {
    size_t n = strnlen(field, 23);
    std::memcpy(text, field, n);
    text[n] = '\0';
}

}  // namespace

int GetRawUFIBuildString(const char* path, char* text) {
    if (path == nullptr || text == nullptr) {
        return 4;
    }
    UFI_HEADER header{};
    int status = ReadUFIHeader(path, &header, sizeof header);
    if (status != RM_STATUS_OK) {
        return status;
    }
    copyBuildString(text, header.buildVersionString);
    return RM_STATUS_OK;
}

int DecodeRawBuildString(const char* raw, uint8_t* generation, char* version, size_t versionSize) {
    if (raw == nullptr || raw[0] == '\0' || generation == nullptr || version == nullptr || versionSize == 0) {
        return 4;
    }
    uint8_t gen = 0;
    switch (raw[0]) {
    case '4': gen = 4; break;
    case '3': gen = 3; break;
    case '2':
    case '1': gen = 2; break;
    default: return RM_STATUS_ERROR;
    }
    *generation = gen;
    const char* text = raw[1] == ' ' ? raw + 2 : raw;
    std::snprintf(version, versionSize, "%s", text);
    return RM_STATUS_OK;
}

int ReadUFIHeaderQB3(const char* path, UFI_HEADER_QB3* header) {
    if (path == nullptr || header == nullptr) {
        return 4;
    }
    int status = ReadUFIHeader(path, header, sizeof *header);
    if (status != RM_STATUS_OK) {
        return status;
    }
    // The file stores its words least significant byte first.
    header->fileLength = le32toh(header->fileLength);
    header->checksum = le32toh(header->checksum);
    header->antidote = le32toh(header->antidote);
    header->numImages = le32toh(header->numImages);
    return RM_STATUS_OK;
}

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
    char version[sizeof image->decodedVersion] = "";
    status = DecodeRawBuildString(raw, &generation, version, sizeof version);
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
