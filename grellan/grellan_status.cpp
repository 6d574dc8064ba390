// Query lines, result lines, summaries and the closing status with its exit code.
#include "grellan_status.h"

#include "CLUImage.h"
#include "grellan_common.h"
#include "grellan_supported_dev.h"
#include "grellan_xml.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <string>

// Turns the run's global flags and counters and the records of hbalist into log text or, with
// /xml, into report elements. One group shows single adapters: query lines, and the start of a
// download result line built in the caller's buffer. Another walks hbalist for the closing
// summaries. The status functions compare failed with total counts, choose a sentence and return
// its number as the exit code, so they give the right answer only after the downloads or queries
// have been counted. A global flag decides most wording, so the switches must be settled before
// these functions are called.
const char* const statusSummaryArray[] = {
    "Download succeeded.",
    "Download succeeded. A reboot is required to activate new firmware.",
    "Download not needed.",
    "Download failed.",
    "Download failed. Adaper reset failed.",
    "Download failed. Image decode failed.",
    "Download failed. Unknown image file extension.",
    "Download failed. SysFS flash_fw not found.",
    "Download failed. SysFS image copy failed.",
    "Adapter skipped. Unsupported firmware version.",
    "Adapter skipped. Unknown firmware version.",
    "Adapter skipped. Unsupported boot code version.",
    "Adapter skipped. Unknown boot code version.",
    "Adapter skipped. No compatible firmware found.",
    "Adapter skipped. No compatible boot code found.",
    "Adapter skipped. Unsupported adapter.",
    "Adapter skipped. No fwmatrix.txt model entry.",
    "Download preview succeeded.",
    "Download preview failed.",
    "Download failed. Unable to find image file specified in fwmatrix.txt.",
    "Download failed. Unable to open image file.",
    "Download failed. Unable to allocate memory.",
    "Download succeeded. This special firmware release requires the firmware download process to be performed "
    "twice. You must reboot the system and download the same firmware file again to complete the download process.",
    "Download failed. Download failed due to missing digital signature in firmware file. Please contact customer "
    "support for additional help.",
    "Download failed. Download failed due to invalid firmware digital signature. Please contact customer support "
    "for additional help.",
    "",
};
// The position in the table is the status number, so fwDownloadStatus 3 reads "Download failed.";
// a new text must not shift the others. The one entry beyond kStatusSummaryCount is the closing
// empty string, and adding or removing a text without changing the constant stops the build here.
static_assert(sizeof statusSummaryArray / sizeof statusSummaryArray[0] == kStatusSummaryCount + 1);

namespace {

// The comparison is exact, case included. Such a value stands for a version that is not there, so
// it must be shown without type letters.
bool isPlaceholder(const char* version) {
    return std::strcmp(version, "N/A") == 0 || std::strcmp(version, "NONE") == 0;
}

// Label and value must both be chosen by this test, or a MAC address would be printed as a WWN. FC
// and FCoE ports show portWwn, other function types permanentMac.
bool usesWwn(const HbaRecord* rec) {
    return rec->functionType == kFunctionFC || rec->functionType == kFunctionFCoE;
}

// The version as reports show it: the type letters in front on older FC ports only.
std::string shownVersion(const HbaRecord* rec, const char* type, const char* version) {
    // With type "AB", version "1.23" becomes "AB1.23" on an older FC port, while "NONE" stays
    // "NONE" there and a converged adapter keeps "1.23".
    if (isPlaceholder(version) || isCNA(rec) || isTorvikFCHBA(rec)) {
        return version;
    }
    return std::string(type) + version;
}

void printAsterisks() {
    logOutput("%s\n", std::string(79, '*').c_str());
}

// The order decides the word: inventory mode wins over the switches, and both force flags together
// must be tested before either alone, or a run forcing both would be reported as firmware only.
const char* operationWord() {
    if (isInventoryMode() != 0) {
        return "queries";
    }
    if (updateFlag != 0) {
        return "updates";
    }
    if (rewriteFlag != 0) {
        return "rewrites";
    }
    if (downgradeFlag != 0) {
        return "downgrades";
    }
    if (forceFwFlag != 0 && forceBiosFlag != 0) {
        return "firmware and/or boot code downloads";
    }
    if (forceFwFlag != 0) {
        return "firmware downloads";
    }
    if (forceBiosFlag != 0) {
        return "boot code downloads";
    }
    return "queries";
}

// Codes 0 to 3 and 7 become 11 to 14 and 16 while unsupported older converged adapters were found.
int withUnsupported(int code) {
    if (gUNSUP_QB2XCNACount == 0) {
        return code;
    }
    switch (code) {
    case 0: return 11;
    case 1: return 12;
    case 2: return 13;
    case 3: return 14;
    case 7: return 16;
    default: return code;
    }
}

// The closing message: the text line, or with /xml the id text of the Message element (which the
// caller writes once anything that belongs inside it is added).
struct Closing {
    // Set in both output modes. The text beside it stays empty without /xml, because the line has
    // then already been logged.
    int code = 0;
    std::string xmlText;
};

// The two formats take their values in different orders: the text form program name, word, code;
// the XML form code, word. A format with its placeholders swapped would make printf read a number
// as a string.
Closing closingMessage(int code, const char* textFormat, const char* xmlFormat, const char* word) {
    Closing c;
    c.code = code;
    if (xmlFlag != 0) {
        char text[256];
        // The result starts with the id attribute and the bracket ending the tag, such as id="0">
        // followed by the sentence. Text beyond 255 characters would be cut.
        std::snprintf(text, sizeof text, xmlFormat, code, word);
        c.xmlText = text;
    } else {
        logOutput(textFormat, grellanUtil, word, code);
    }
    return c;
}

// Failures are tested before success, and total failure before partial. With no unsupported older
// adapters, 3 of 3 failed gives 2, 1 of 3 gives 3 and 0 of 3 gives 0; with such adapters present
// these become 13, 14 and 11.
Closing countedStatus(uint16_t failed, uint16_t total, bool zeroMeansNone) {
    const char* word = operationWord();
    if (failed != 0 && failed == total) {
        return closingMessage(withUnsupported(2), "\n\n%s: Error - all required %s failed - Return Code=%d\n\n",
                              "id=\"%d\"> All required %s failed. ", word);
    }
    if (failed != 0) {
        return closingMessage(withUnsupported(3), "\n\n%s: Error - some required %s failed - Return Code=%d\n\n",
                              "id=\"%d\"> Some required %s failed. ", word);
    }
    // A count of 0 out of 0 is success (0) when zeroMeansNone is false, as for queries, and "none
    // required" (1) when it is true, as for downloads.
    if (total != 0 || !zeroMeansNone) {
        return closingMessage(withUnsupported(0), "\n\n%s: All required %s succeeded - Return Code=%d\n\n",
                              "id=\"%d\"> All required %s succeeded. ", word);
    }
    return closingMessage(withUnsupported(1), "\n\n%s: No %s required - Return Code=%d\n\n",
                          "id=\"%d\"> No %s required. ", word);
}

// Writes its message at once in either mode and hands the code back as given, so the caller can
// return it directly and must not write a second Message element.
int noSupportedHbas(int code) {
    if (xmlFlag != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "id=\"%d\"> No supported Vantry HBAs found. ", code);
        printXML_Message(text);
    } else {
        logOutput("\n\n%s: Error - no supported Vantry HBAs found - Return Code=%d\n\n", grellanUtil, code);
    }
    return code;
}

}  // namespace

// Writes one adapter as a single line that begins with a line feed and ends without one, so
// optional fields can be appended.
void printVNY_Query(const HbaRecord* rec, const char* supportedImage, int kind) {
    if (rec == nullptr) {
        return;
    }
    // A null image name becomes empty, and one longer than 63 characters is cut. The upper-casing
    // below works on this copy, leaving the caller's string untouched.
    char name[64];
    std::snprintf(name, sizeof name, "%s", supportedImage != nullptr ? supportedImage : "");
    for (char* p = name; *p != '\0'; ++p) {
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    std::string fw = shownVersion(rec, rec->fwType, rec->fwVersion);
    std::string bc = shownVersion(rec, rec->bcType, rec->bcVersion);
    if (queryFlag == 0) {
        return;
    }
    // The ids are padded to four digits, so 0x77 is shown as 0077.
    logOutput("\nHBA=%s, Port Type=%s, %s=%s, PCI ID=%04X, VID=%04X, SSID=%04X, SVID=%04X, Firmware=%s, Boot Code=%s",
              rec->model, rec->portType, usesWwn(rec) ? "WWN" : "MAC", usesWwn(rec) ? rec->portWwn : rec->permanentMac,
              rec->deviceId, rec->vendorId, rec->subDeviceId, rec->subVendorId, fw.c_str(), bc.c_str());
    // The firmware kinds add their field for every port type, the boot code kinds only for FC
    // ports outside the Torvik family. Any other kind adds neither.
    if (kind == kQuerySupportedFw || kind == kQueryNoFw) {
        logOutput(", Supported Firmware=%s", name);
    } else if ((kind == kQuerySupportedBc || kind == kQueryNoBc) && rec->functionType == kFunctionFC &&
               !isTorvikFCHBA(rec)) {
        logOutput(", Supported Boot Code=%s", name);
    }
    if (rec->functionType == kFunctionFC) {
        logOutput(", Boot Enabled=%d", static_cast<int>(rec->bootEnabled));
    }
}

// With /xml the report receives the record alone; supportedImage and kind affect only the text
// line.
void printInventoryModeQuery(const HbaRecord* rec, const char* supportedImage, int kind) {
    if (xmlFlag != 0) {
        printXML_InventoryModeQuery(rec);
        return;
    }
    printVNY_Query(rec, supportedImage, kind);
}

void printExecutionModeQuery(const HbaRecord* rec, const char* supportedImage, int kind) {
    if (xmlFlag == 0) {
        printVNY_Query(rec, supportedImage, kind);
    }
}

// The line stops after "Status=", leaving the status text to be added behind it. Output is cut to
// outSize, and null texts are shown as empty.
void printFwLine(char* out, size_t outSize, const HbaRecord* rec, const char* newVersion, const char* item,
                 const char* oldVersion, const char* imageFile) {
    if (out == nullptr || outSize == 0 || rec == nullptr) {
        return;
    }
    char stamp[64] = "Current time is not available";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // Both calls can fail, time with -1 and localtime_r with null; the fallback text then stays in
    // stamp.
    if (now != static_cast<std::time_t>(-1) && localtime_r(&now, &local) != nullptr) {
        char text[64];
        // asctime's form, line feed included.
        if (std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &local) != 0) {
            // Copied only after strftime succeeds, since its buffer has unspecified content when
            // it returns 0.
            std::snprintf(stamp, sizeof stamp, "%s", text);
        }
    }
    const char* shownNew = newVersion != nullptr ? newVersion : "";
    // On these ports the new version carries two leading characters that are not shown, so
    // "AB1.23" is printed as "1.23". The length check keeps a shorter text from being read past
    // its end.
    if (rec->functionType == kFunctionFC && !isTorvikFCHBA(rec)) {
        shownNew = std::strlen(shownNew) >= 2 ? shownNew + 2 : "";
    }
    const bool wwn = usesWwn(rec);
    std::snprintf(out, outSize, "\n%sHBA=%s, Port Type=%s, %s=%s,\nUpdate=%s, Image=%s, New=%s, Old=%s, Status=",
                  stamp, rec->model, rec->portType, wwn ? "WWN" : "MAC", wwn ? rec->portWwn : rec->permanentMac,
                  item != nullptr ? item : "", imageFile != nullptr ? imageFile : "", shownNew,
                  oldVersion != nullptr ? oldVersion : "");
}

// The first flag set decides the wording, rewrite before update before downgrade. With none of
// them set, as in a purely forced run, nothing is printed.
void printOpNotNeeded(const HbaRecord* rec, const char* item) {
    if (rec == nullptr || item == nullptr) {
        return;
    }
    if (rewriteFlag != 0) {
        logOutput("\n%s: A %s rewrite was not required on HBA: %s\n", grellanUtil, item, rec->model);
    } else if (updateFlag != 0) {
        logOutput("\n%s: A %s update was not required on HBA: %s\n", grellanUtil, item, rec->model);
    } else if (downgradeFlag != 0) {
        logOutput("\n%s: A %s downgrade was not required on HBA: %s\n", grellanUtil, item, rec->model);
    }
}

void printDownloadSummary() {
    logOutput("\n\n");
    printAsterisks();
    printAsterisks();
    logOutput("Download Summary:\n");
    // A record can give two entries, firmware before boot code, each only if that download was
    // attempted. The stored text goes through "%s" so that a percent sign in it is not taken as a
    // format.
    for (const HbaRecord& rec : hbalist) {
        if (rec.fwDownloadAttempted != 0) {
            logOutput("%s", rec.fwDownloadSummary);
        }
        if (rec.bcDownloadAttempted != 0) {
            logOutput("%s", rec.bcDownloadSummary);
        }
    }
    logOutput("\n\n");
}

void printUnsupportedHbaSummary() {
    printAsterisks();
    printAsterisks();
    logOutput("Unsupported HBA summary:\n");
    if (autoFlag != 0) {
        logOutput("\n%s: Auto Discovery - The following HBAs are not supported:\n", grellanUtil);
    } else {
        logOutput("\n%s: Fwmatrix - The following HBAs are not supported or no matching HBA model entries found:\n",
                  grellanUtil);
    }
    for (const HbaRecord& rec : hbalist) {
        // Only records whose supported field is 0 are listed, whatever count the caller used to
        // decide on this summary.
        if (rec.supported != 0) {
            continue;
        }
        std::string fw = shownVersion(&rec, rec.fwType, rec.fwVersion);
        std::string bc = shownVersion(&rec, rec.bcType, rec.bcVersion);
        const bool wwn = usesWwn(&rec);
        // Unlike the query line, the ids are not padded here: 0x77 is shown as 77.
        logOutput("\nHBA=%s, Port Type=%s, %s=%s, PCI ID=%X, VID=%X, SSID=%X, SVID=%X, Firmware=%s, Boot Code=%s",
                  rec.model, rec.portType, wwn ? "WWN" : "MAC", wwn ? rec.portWwn : rec.permanentMac, rec.deviceId,
                  rec.vendorId, rec.subDeviceId, rec.subVendorId, fw.c_str(), bc.c_str());
    }
    logOutput("\n\n");
}

void printVerboseSummary(int unsupportedCount) {
    if (numDownloads != 0) {
        printDownloadSummary();
    }
    if (unsupportedCount != 0) {
        printUnsupportedHbaSummary();
    }
}

// Picks one of four outcomes in a fixed order: counted results once some firmware matched, no
// known adapter (5), nothing but unsupported older adapters (15), and otherwise no compatible
// image (7, or 16 when some unsupported ones were found).
int printExecutionModeStatusMsg() {
    Closing c;
    if (knownHbaCount != 0 && fwMatch != 0) {
        c = countedStatus(numFailedDownloads, numDownloads, true);
    } else if (knownHbaCount == 0) {
        return noSupportedHbas(5);
    } else if (gHbaCount == gUNSUP_QB2XCNACount) {
        return noSupportedHbas(15);
    } else {
        // Boot code is mentioned only if at least one adapter can take it. A run forcing boot code
        // alone then says that the installed adapters do not support it, rather than that no image
        // was found.
        const bool bootCapable = gBCDownloadCapableCount != 0;
        const char* what;
        if (forceFwFlag != 0 && forceBiosFlag != 0) {
            what = bootCapable ? "No compatible firmware or boot code found" : "No compatible firmware found";
        } else if (forceFwFlag != 0) {
            what = "No compatible firmware found";
        } else if (forceBiosFlag != 0) {
            what = bootCapable ? "No compatible boot code found"
                               : "Installed adapters do not support boot code downloads";
        } else {
            what = bootCapable ? "No compatible firmware and/or boot code found" : "No compatible firmware found";
        }
        c.code = withUnsupported(7);
        if (xmlFlag != 0) {
            char text[160];
            std::snprintf(text, sizeof text, "id=\"%d\"> %s. ", c.code, what);
            c.xmlText = text;
        } else {
            logOutput("\n\n%s: %s - Return Code=%d\n\n", grellanUtil, what, c.code);
        }
    }
    // Added to whichever counted or no-match message came before; the two early returns above skip
    // it. One such download reads "1 adapter", two read "2 adapters".
    if (numIntRebootDownloads != 0) {
        char count[32];
        std::snprintf(count, sizeof count, "%d adapter%s", numIntRebootDownloads, numIntRebootDownloads > 1 ? "s" : "");
        if (xmlFlag != 0) {
            c.xmlText += count;
            c.xmlText += " include a special firmware release that requires the firmware download process to be "
                         "performed twice. Reboot the system and run grellan again using the /f or /rewrite option "
                         "to download the same firmware file again. ";
        } else {
            logOutput("%s", count);
            logOutput(" include a special firmware release that requires the firmware\ndownload process to be "
                      "performed twice. Reboot the system and run grellan\nagain using the /f or /rewrite option to "
                      "download the same firmware file again.\n");
        }
    }
    if (xmlFlag != 0) {
        // Written last because the notice about a second download belongs inside the same Message
        // element. In text mode both parts have already been logged.
        printXML_Message(c.xmlText);
    }
    return c.code;
}

int printInventoryModeStatusMsg() {
    Closing c = countedStatus(numFailedQueries, numQueries, false);
    if (xmlFlag != 0) {
        printXML_Message(c.xmlText);
    }
    return c.code;
}

void printRebootMessage() {
    bool reboot = false;
    // Nothing is said about drivers or a reboot unless this was a real run with at least one
    // successful download of this kind.
    if (previewFlag == 0 && numSLI4Downloads > numSLI4FailedDownloads) {
        if (gDRIVER_STATE == 1 && xmlFlag == 0) {
            logOutput("The XCNA drivers were unloaded.\n");
        }
        // Successful downloads that need no reboot are taken off: 5 downloads with 1 failed and 4
        // needing none leave 0 and no reboot, while 5, 1 and 2 leave 2 and ask for one.
        reboot = numSLI4Downloads - numSLI4FailedDownloads - numSLI4DlNoRebootReq > 0;
    }
    if (xmlFlag != 0) {
        // The XML element is written in both cases, with 0 or 1, whereas the text line appears
        // only when a reboot is needed.
        printXML_RebootRequiredTag(reboot ? 1 : 0, 1);
    } else if (reboot) {
        logOutput("Please reboot system to activate new firmware.\n");
    }
}

int printDecodedImageVersion(const char* path) {
    // Zeroed first, so a version that is never filled in reads as empty in the check below. The
    // extension check must come before verifyFwFile because it sets extType in the image passed
    // on.
    CLUImage image{};
    if (path == nullptr || isValidFileExtension(path, &image.extType, kPurposeEither) != 0) {
        logOutput("\n%s: Error - Unknown image file type - Return Code=%d\n", grellanUtil, 19);
        return 19;
    }
    // A file that reads without a version (an absolute file without firmware image, an object
    // file whose version text starts with no digit) has nothing to show either.
    if (verifyFwFile(path, &image) != 0 || image.decodedVersion[0] == '\0') {
        logOutput("\n%s: Error - Unable to decode the image version - Return Code=%d\n", grellanUtil, 19);
        return 19;
    }
    // Only the bare version is printed, with neither program name nor line feed; both failures
    // return 19 after a full error line.
    logOutput("%s", image.decodedVersion);
    return 0;
}

// Prints the four numeric parts joined by dots, without a line feed, and nothing for other
// adapters or a null record.
void printCNAFirmwareVersion(const HbaRecord* rec) {
    if (rec != nullptr && (isCNA(rec) || isTorvikFCHBA(rec))) {
        logOutput("%u.%u.%u.%u", rec->cnaVersion[0], rec->cnaVersion[1], rec->cnaVersion[2], rec->cnaVersion[3]);
    }
}

void printSwitches() {
    logDebugOutput("[Command line switches]\n");
    logDebugOutput("auto      : %d\n", autoFlag);
    logDebugOutput("downgrade : %d\n", downgradeFlag);
    logDebugOutput("forceFw   : %d\n", forceFwFlag);
    logDebugOutput("forceBios : %d\n", forceBiosFlag);
    logDebugOutput("preview   : %d\n", previewFlag);
    logDebugOutput("query     : %d\n", queryFlag);
    logDebugOutput("rewrite   : %d\n", rewriteFlag);
    logDebugOutput("sysFs     : %d\n", sysFsDiscoFlag);
    logDebugOutput("update    : %d\n", updateFlag);
    logDebugOutput("verbose   : %d\n", verboseFlag);
    logDebugOutput("\n");
}

// Shows the type held in the record next to the one passed from the matrix, so the debug log lets
// the two be compared.
void printFWMatrixMatch(const HbaRecord* rec, const char* matrixType) {
    if (rec == nullptr) {
        return;
    }
    logDebugOutput("[FW matrix match]\n");
    logDebugOutput("HBA Model      = %s\n", rec->model);
    logDebugOutput("Grellan Type = %s\n", rec->fwMatrixType);
    logDebugOutput("FW Matrix Type = %s\n", matrixType != nullptr ? matrixType : "");
}
