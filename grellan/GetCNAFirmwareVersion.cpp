// Build versions of converged-adapter image files. Diagnostics go to dbg.log only.
#include "GetCNAFirmwareVersion.h"

#include "CLUImage.h"
#include "grellan_common.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

// What the UFI and GRP readers give a record before they read anything: a failed read leaves these.
void presetRecord(CLUImage* image) {
    // The remaining fields keep what the caller put there, so a caller that reads isQBR or
    // asicRevisionId after a failure must have initialised them itself.
    copyField(image->decodedVersion, "0.0.0.0");
    copyField(image->sortedVersion, "N/A");
    copyField(image->legacyType, "N/A");
    image->imageType = 0;
}

// The argument check and the first lines both readers log.
bool startReader(const char* banner, const char* path, CLUImage* image) {
    // The banner is logged before the check, so a refused call still shows in the log. Nothing is
    // written to the record unless both pointers are set.
    logDebugOutput("%s", banner);
    if (path == nullptr || image == nullptr) {
        logDebugOutput("Invalid arguments!\n");
        return false;
    }
    logDebugOutput("Input file = %s\n", path);
    presetRecord(image);
    return true;
}

}  // namespace

// Works in two passes over the file: the raw build string gives generation and version text, then
// the header gives the revision. A failure in the first pass leaves the preset values in place. A
// failed header read returns its status with generation and version already filled in, so the
// status has to be checked before the record is used.
int getUFIBuildVersion(const char* path, CLUImage* image) {
    if (!startReader("\n[getUFIBuildVersion]\n", path, image)) {
        return 4;
    }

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
    // Cleared before the early return, because generation 2 files never reach the header read
    // below. For them asicRevisionId is not written either.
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
    // Any non-zero revision ends with isQBR set to 1, and the branches differ only in the line
    // they log. Generation 3 needs an exact 16 or 17, while generation 4 takes everything above
    // 15. Generation 3 with revision 18, or generation 4 with revision 5, therefore falls through
    // to the unknown case.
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

int isTorvikFirmwareFile(const char* fileName) {
    // Only the all-lower and all-upper spellings count, so ".Grp" gives 194, as does a null name.
    if (fileName != nullptr && (std::strstr(fileName, ".grp") != nullptr || std::strstr(fileName, ".GRP") != nullptr)) {
        return 0;
    }
    logDebugOutput("RM_STATUS_ERROR_INCOMP_IMAGE - Invalid GRP image extension! Status = %d\n", 194);
    return 194;
}

int GetTorvikBuildString(char* out, const _GRP_HEADER* header) {
    constexpr size_t kOutSize = 64;  // the record's version field
    out[0] = '\0';
    // The length is bounded by the field because the text may lack a terminator. A length equal to
    // the field size means no terminator was found, and that is the one case that returns 1.
    const size_t length = strnlen(header->version, sizeof header->version);
    int status = 1;
    if (length < sizeof header->version) {
        size_t n = 0;
        // Copying stops at the first character that is neither digit nor dot, so "14.2.1 beta"
        // gives "14.2.1". Text that starts with a letter gives an empty string with status 0. The
        // cast is needed because isdigit is undefined for negative char values.
        while (n < length && n + 1 < kOutSize &&
               (std::isdigit(static_cast<unsigned char>(header->version[n])) || header->version[n] == '.')) {
            out[n] = header->version[n];
            ++n;
        }
        out[n] = '\0';
        status = 0;
    }
    logDebugOutput("GRP GetTorvikBuildString = %s\n", out);
    return status;
}

// The version buffer must have room for 64 bytes, since GetTorvikBuildString assumes that size.
// signatureHalf is written only once the header has passed one of the two checks.
int getGRPBuildString(uint16_t* signatureHalf, const char* path, char* version) {
    logDebugOutput("\n[getGRPBuildString]\n");
    if (isTorvikFirmwareFile(path) != 0) {
        logDebugOutput("Invalid GRP Image! Not a Torvik Image!\n");
        return 194;
    }
    _GRP_HEADER header{};
    // The sixth-generation check goes first, and any failure of it leads to the other check. Only
    // the second status is then reported.
    int status = VerifyGRP_G6_InitHeader(&header, path);
    if (status != 0) {
        // Cleared so that the second check, and the magic and signature logged below, do not see
        // values left by the first.
        header = _GRP_HEADER{};
        status = VerifyGRP_InitHeader(&header, path);
    }
    switch (status) {
    case 199:
        logDebugOutput("RM_STATUS_ERROR_READING_RESOURCE - Unable to open ifstream! Status = %d\n", 199);
        return 199;
    case 197:
        logDebugOutput("RM_STATUS_ERROR_SHORT_FWIMAGE - GRP fileLength is smaller than the GRP header length! "
                       "Status = %d\n", 197);
        return 197;
    case 0:
        break;
    default:
        // The two tests only choose what is logged; the result is 1 whichever field is bad.
        if (header.magic != kGrpMagic) {
            logDebugOutput("RM_STATUS_ERROR - Torvik firmware file GRP Header magic number bad = %X\n", header.magic);
        }
        if ((header.signature >> 16) != kGrpSignature && (header.signature >> 16) != kGrpSignatureG6) {
            logDebugOutput("RM_STATUS_ERROR - Torvik firmware file GRP Header signature bad    = %X\n",
                           header.signature);
        }
        return 1;
    }
    *signatureHalf = static_cast<uint16_t>(header.signature >> 16);
    logDebugOutput("RM_STATUS_OK - Torvik firmware file GRP Header magic number is OK = %X\n", header.magic);
    logDebugOutput("RM_STATUS_OK - Torvik firmware file GRP Header signature is OK    = %X\n", header.signature);
    logDebugOutput("RM_STATUS_OK - Torvik firmware file GRP Header pSignature is OK   = %X\n", *signatureHalf);
    if (GetTorvikBuildString(version, &header) != 0) {
        logDebugOutput("RM_STATUS_ERROR - Torvik firmware file GRP Header version decode bad.\n");
        return 1;
    }
    logDebugOutput("Torvik firmware version  = %s\n", version);
    return 0;
}

int getGRPBuildVersion(const char* path, CLUImage* image) {
    if (!startReader("\n[getGRPBuildVersion]\n", path, image)) {
        return 4;
    }
    uint16_t signatureHalf = 0;
    int status = getGRPBuildString(&signatureHalf, path, image->decodedVersion);
    if (status == 0) {
        image->imageType = signatureHalf == kGrpSignature ? GRP_IMAGE : signatureHalf == kGrpSignatureG6 ? GRP_G6_IMAGE : 0;
    }
    return status;
}
