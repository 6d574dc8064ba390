// Firmware matrix look-ups and the update decisions of one record, by matrix or automatically.
#include "grellan_matrix.h"

#include "Board.h"
#include "FormatText.h"
#include "LogMessageCommon.h"
#include "NamedFile.h"
#include "grellanOffline.h"
#include "grellan_common.h"
#include "grellan_download.h"
#include "grellan_files.h"
#include "grellan_status.h"
#include "grellan_supported_dev.h"
#include "grellan_xml.h"

#include <cstring>
#include <strings.h>
#include <sys/stat.h>

namespace {

// Models the matrix may name; only used to tell recognised words from others.
struct DeviceRow {
    // isSupportedHBA compares this name without regard to case and over its whole length, so
    // "cve10100-nic" is recognised and "CVe10100" alone is not.
    const char* model;
    uint16_t deviceId;
};
constexpr DeviceRow devices[] = {
    {"CVe10100-FCoE", 0x0704}, {"CVe10100-iSCSI", 0x0702}, {"CVe10100-NIC", 0x0700},
    {"CVe11100-FCoE", 0x0714}, {"CVe11100-iSCSI", 0x0712}, {"CVe11100-NIC", 0x0710},
    {"CVe14100-FCoE", 0x0724}, {"CVe14100-iSCSI", 0x0722}, {"CVe14100-NIC", 0x0720},
};

// The cast to unsigned fits the %X in the message formats, and judgeMatrixFile casts
// initFileImage's result the same way so that a negative code still compares equal.
constexpr uint32_t kOpenFileError = static_cast<uint32_t>(OPEN_FILE_ERROR);
constexpr int kFirmware = kPurposeFirmware;
constexpr int kBootCode = kPurposeBootCode;

// This test splits the flow throughout: records that pass it use the full matrix key, the CNA
// version compare and firmware only, while the others have their key cut at the dash, use the FC
// compare and have a separate boot code step.
bool sli4Record(const HbaRecord* rec) {
    return isCNA(rec) != 0 || isTorvikFCHBA(rec) != 0;
}

// The messages of one purpose for an unusable matrix word.
struct WordTexts {
    // Each format takes the program name, the model and a status, in that order. The two tables
    // fill these fields by position, so a field added or moved here must be added or moved in
    // both.
    const char* noEntry;
    const char* invalidEntry;
    const char* unableToOpen;
    const char* reading;
    // This format ends in %d where the others end in %X, so composed must get a signed int for it
    // and an unsigned number for the rest.
    const char* resource;
    const char* invalidFile;
};
constexpr WordTexts kFwTexts = {
    "\n%s: No firmware entry found for HBA = %s, status = %X\n",
    "\n%s: Invalid firmware entry found for HBA = %s, status = %X\n",
    "\n%s: Error - unable to open firmware file for HBA = %s, status = %X\n",
    "\n%s: Error - reading firmware image for HBA = %s, status = %X\n",
    "\n%s: Error - unable to open firmware resource for HBA = %s, status = %d\n",
    "\n%s: Error - invalid firmware file found for HBA = %s, status = %X\n",
};
constexpr WordTexts kBcTexts = {
    "\n%s: No boot code entry found for HBA = %s, status = %X\n",
    "\n%s: Invalid boot code entry found for HBA = %s, status = %X\n",
    "\n%s: Error - unable to open boot code file for HBA = %s, status = %X\n",
    "\n%s: Error - reading boot code image for HBA = %s, status = %X\n",
    "\n%s: Error - unable to open boot code resource for HBA = %s, status = %d\n",
    "\n%s: Error - invalid boot code file found for HBA = %s, status = %X\n",
};

// Either usable is true and the other two keep their defaults, or usable is false and both status
// and message are filled. The status goes into the record's one-byte download status, so it must
// fit in eight bits.
struct Judgement {
    bool usable = false;
    int status = 0;
    std::string message;  // printed with /v
};

// The message of one format with the program name, the model and a status number.
template <typename Number>
std::string composed(const char* format, const HbaRecord* rec, Number status) {
    // The format is not a literal at this point, so Number has to be chosen by the caller to suit
    // the last conversion. A longer text is cut at 511 characters.
    char text[512];
    std::snprintf(text, sizeof text, format, grellanUtil, rec->model, status);
    return text;
}

// True when name is a regular file directly in dir (never a path that leaves it).
bool isEntryOf(const char* dir, const std::string& name) {
    // The directory is checked here because the name is appended to it directly: a null pointer
    // could not become a string, and the directory text must already end with its separator.
    if (!isPlainFileName(name) || dir == nullptr || dir[0] == '\0') {
        return false;
    }
    struct stat st {};
    std::string path = std::string(dir) + name;
    // stat follows links, so a link to a regular file passes, while a directory or a missing name
    // is refused.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Judges a matrix word of the purpose and fills image from its file when usable.
Judgement judgeMatrixFile(const HbaRecord* rec, const std::string& word, int purpose, CLUImage* image) {
    // The two marker words are handled before the disk is touched, then the file is looked up, and
    // only then is the image read. Status 19 stands for no entry or no such file, 20 for an entry
    // or image that cannot be used, and 9 for firmware that does not suit the board.
    const WordTexts& t = purpose == kFirmware ? kFwTexts : kBcTexts;
    const char* dir = purpose == kFirmware ? fwDIR : bcDIR;
    Judgement j;
    // getFwMatrixMatch supplies this word when the matrix line has no such column. The compare is
    // exact, so "none" in small letters goes on as an ordinary file name.
    if (word == "NONE") {
        j.status = 19;
        j.message = composed(t.noEntry, rec, kOpenFileError);
        return j;
    }
    // matrixWord puts this marker in place of a word of 32 or more characters, so an over-long
    // name ends here and is not looked up in a shortened form.
    if (word == "INVALID_FILE") {
        j.status = 20;
        j.message = composed(t.invalidEntry, rec, kOpenFileError);
        return j;
    }
    if (!isEntryOf(dir, word)) {
        j.status = 19;
        j.message = composed(t.unableToOpen, rec, kOpenFileError);
        return j;
    }
    int st = initFileImage(image, dir, word.c_str(), purpose);
    if (st == 0) {
        // An image that was read without error can still be wrong for these boards, so this check
        // has to follow initFileImage, which fills the image it examines. Boot code skips it.
        if (purpose == kFirmware && isZQOmbra(rec) != 0 && isCompatibleQB2FirmwareImage(image) == 0) {
            j.status = 9;
            j.message = composed("\n%s: Error - Incompatible firmware image for HBA = %s, status = %X\n", rec, 0u);
            return j;
        }
        j.usable = true;
        return j;
    }
    // The kinds of read failure differ only in their message; the record gets the same status 20
    // for each of them.
    j.status = 20;
    if (st == 199) {
        j.message = composed(t.reading, rec, 199u);
    } else if (static_cast<uint32_t>(st) == static_cast<uint32_t>(OPEN_FILE_ERROR)) {
        j.message = composed(t.unableToOpen, rec, kOpenFileError);
    } else if (st == 200) {
        j.message = composed(t.resource, rec, 200);
    } else {
        j.message = composed(t.invalidFile, rec, kOpenFileError);
    }
    return j;
}

// The result is a reference, so callers assign through it straight into the record. Any purpose
// other than boot code selects the firmware status.
uint8_t& statusOf(HbaRecord* rec, int purpose) {
    return purpose == kBootCode ? rec->bcDownloadStatus : rec->fwDownloadStatus;
}

// Whether an image replaces the installed version under the switches of this run.
bool decides(const HbaRecord* rec, const CLUImage* installed, const CLUImage* image, uint32_t force) {
    // A downgrade turns the version answer round: an image for which updateNeeded gives 1 is
    // passed over, and one for which it gives 0 is taken. A force switch ignores the compare, and
    // with no switch set the result is false even for a needed image.
    bool need = updateNeeded(rec, installed, image) != 0;
    if (downgradeFlag != 0) {
        need = !need;
    }
    return force != 0 || ((downgradeFlag != 0 || updateFlag != 0 || rewriteFlag != 0) && need);
}

// The result line of a download counted as failed before it could start (its image unusable), with
// the reason its status stands for: every download the closing message counts has its line, as a
// function whose image could not be read has beside its siblings that were flashed.
void printUnusableResultLine(HbaRecord* rec, int purpose, const std::string& word, int status) {
    // The record's own summary buffer is filled and then printed, so the text stays with the
    // record afterwards. The attempted mark is set although no download ran.
    const bool fw = purpose == kFirmware;
    char* line = fw ? rec->fwDownloadSummary : rec->bcDownloadSummary;
    const size_t size = fw ? sizeof rec->fwDownloadSummary : sizeof rec->bcDownloadSummary;
    (fw ? rec->fwDownloadAttempted : rec->bcDownloadAttempted) = 1;
    // No image, so no new version; an older FC port's version text begins with its two type letters,
    // which the line leaves out.
    const bool typed = rec->functionType == kFunctionFC && isTorvikFCHBA(rec) == 0;
    // The two dashes take the place of the two type letters that are dropped for older FC ports,
    // so both forms come out as NONE.
    printFwLine(line, size, rec, typed ? "--NONE" : "NONE", fw ? "Firmware" : "Boot Code",
                fw ? rec->fwVersion : rec->bcVersion, word.c_str());
    // At most size - 1 characters are counted, which leaves at least one byte for the terminating
    // zero of the appended reason, even when the first part filled the buffer.
    const size_t used = strnlen(line, size - 1);
    // The status is checked against the table size before it is used as an index; a number outside
    // the table gives an empty reason.
    std::snprintf(line + used, size - used, "Error: %s\n",
                  status >= 0 && static_cast<size_t>(status) < kStatusSummaryCount ? statusSummaryArray[status] : "");
    logOutput("%s", line);
}

// The "nothing usable" report of a purpose: counts, XML or query line, verbose message.
// `word` is the matrix word judged, nullptr for a record refused before any word (its message is
// its report).
void reportUnusable(HbaRecord* rec, int purpose, const std::string* word, const Judgement& j) {
    // A refused image counts both as a download and as a failed one, which keeps the totals
    // consistent. The XML branch opens and closes its own Application element, so a caller must
    // not have one open.
    statusOf(rec, purpose) = static_cast<uint8_t>(j.status);
    ++numFailedDownloads;
    ++numDownloads;
    // Only the firmware purpose enters the SLI4 totals, and for such a record both the SLI4 and
    // the general counters go up.
    if (purpose == kFirmware && sli4Record(rec)) {
        ++numSLI4FailedDownloads;
        ++numSLI4Downloads;
    }
    if (xmlFlag != 0) {
        printXML_ExecutionModeApplicationTag(rec, purpose == kFirmware ? 1 : 2);
        printXML_SupportedImageTag("NONE", "NONE");
        printXML_ExecutionModeFwLine("false", purpose == kFirmware ? rec->fwVersion : rec->bcVersion, "NONE",
                                     j.status);
        printXML_CloseTag("Application", 2);
    } else {
        printExecutionModeQuery(rec, "NONE", purpose == kFirmware ? kQueryNoFw : kQueryNoBc);
        if (word != nullptr) {
            printUnusableResultLine(rec, purpose, *word, j.status);
        }
    }
    if (verboseFlag != 0) {
        logOutput("%s", j.message.c_str());
    }
}

// A usable matrix image: decide, then download or report "not needed".
void decideMatrixImage(HbaRecord* rec, CLUImage* image, int purpose) {
    // The decision and the supported image are printed before executeDownload runs, so the report
    // of the choice precedes whatever the download prints. In XML both branches open an
    // Application element, which the shared end closes.
    const bool fw = purpose == kFirmware;
    const CLUImage* installed = fw ? &rec->fwImageVersion : &rec->bcImageVersion;
    const int appKind = fw ? 1 : 2;
    const int queryKind = fw ? kQuerySupportedFw : kQuerySupportedBc;
    logDebugOutput("\n[Update Needed]\n");
    if (decides(rec, installed, image, fw ? forceFwFlag : forceBiosFlag)) {
        logDebugOutput("true\n");
        if (xmlFlag != 0) {
            printXML_ExecutionModeApplicationTag(rec, appKind);
            printXML_SupportedImageTag(image->decodedVersion, image->filename);
        } else {
            printExecutionModeQuery(rec, image->decodedVersion, queryKind);
        }
        executeDownload(rec, image, purpose);
    } else {
        logDebugOutput("false\n");
        // Status 2 means "not needed", the same number attemptAutoDownload returns for that case.
        // No download counter changes here.
        statusOf(rec, purpose) = 2;
        if (xmlFlag != 0) {
            printXML_ExecutionModeApplicationTag(rec, appKind);
            printXML_SupportedImageTag(image->decodedVersion, image->filename);
            printXML_ExecutionModeFwLine("false", fw ? rec->fwVersion : rec->bcVersion, image->decodedVersion, 2);
        } else {
            printExecutionModeQuery(rec, image->decodedVersion, queryKind);
        }
        if (verboseFlag != 0) {
            printOpNotNeeded(rec, fw ? "firmware" : "boot code");
        }
    }
    if (xmlFlag != 0) {
        printXML_CloseTag("Application", 2);
    }
}

// The image is a local object whose address goes down to executeDownload, so it is valid only
// until this function returns. An unusable word is reported and leaves fwMatch as it was.
void matrixPurpose(HbaRecord* rec, const char* word, int purpose) {
    CLUImage image{};
    Judgement j = judgeMatrixFile(rec, word, purpose, &image);
    if (!j.usable) {
        const std::string judged(word);
        reportUnusable(rec, purpose, &judged, j);
        return;
    }
    ++fwMatch;
    decideMatrixImage(rec, &image, purpose);
}

// The automatic choice of a firmware image for the record, or none.
const CLUImage* chooseFirmwareImage(const HbaRecord* rec) {
    const CLUImage* image;
    // The order of the tests matters: a Pellan board is picked out by its device id before the QBR
    // mark of the installed image is looked at, and only what remains is matched by image type.
    if (!sli4Record(rec)) {
        image = getFirstMatch(rec->fwType, fwfilelist, 0);
    } else if (isPellanBoard(static_cast<int>(rec->deviceId))) {
        image = getFirstQB4Match(&rec->fwImageVersion, fwfilelist);
    } else if (rec->fwImageVersion.isQBR != 0) {
        image = getFirstQBRMatch(&rec->fwImageVersion, fwfilelist);
    } else {
        image = getFirstCNAMatch(rec->imageType, fwfilelist);
    }
    // An incompatible first match becomes "no image"; no later entry of the list is tried in its
    // place.
    if (image != nullptr && isZQOmbra(rec) != 0 && isCompatibleQB2FirmwareImage(image) == 0) {
        image = nullptr;
    }
    return image;
}

// The entry is found by its address, not by its version, so two images with equal contents stay
// distinct. A null pointer equals no entry and gives end(), so a walk starting there does nothing.
CLUImageList::const_iterator positionOf(const CLUImageList& list, const CLUImage* image) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (&*it == image) {
            return it;
        }
    }
    return list.end();
}

// "No image" of the automatic flow for a purpose.
void reportNoAutoImage(HbaRecord* rec, int purpose, int status) {
    // Unlike reportUnusable, this changes no download counter and opens no Application element:
    // the caller must have opened it and must close it. Callers pass 13 for firmware and 14 for
    // boot code.
    statusOf(rec, purpose) = static_cast<uint8_t>(status);
    if (xmlFlag != 0) {
        printXML_SupportedImageTag("NONE", "NONE");
        printXML_ExecutionModeFwLine("false", purpose == kFirmware ? rec->fwVersion : rec->bcVersion, "NONE",
                                     status);
    } else {
        printExecutionModeQuery(rec, "NONE", purpose == kFirmware ? kQueryNoFw : kQueryNoBc);
    }
}

// "Not needed" of a downgrade walk that downloaded nothing, with the last image looked at.
void reportWalkNotNeeded(HbaRecord* rec, int purpose, const CLUImage* last) {
    // last is null when the walk stopped before trying a single image, and then NONE stands for
    // both version and file. Like the other automatic reports, this needs the caller's Application
    // element to be open in XML.
    statusOf(rec, purpose) = 2;
    const char* version = last != nullptr ? last->decodedVersion : "NONE";
    const char* file = last != nullptr ? last->filename : "NONE";
    if (xmlFlag != 0) {
        printXML_SupportedImageTag(version, file);
        printXML_ExecutionModeFwLine("false", purpose == kFirmware ? rec->fwVersion : rec->bcVersion, version, 2);
    } else {
        printExecutionModeQuery(rec, file, purpose == kFirmware ? kQuerySupportedFw : kQuerySupportedBc);
    }
    if (verboseFlag != 0) {
        printOpNotNeeded(rec, purpose == kFirmware ? "firmware" : "boot code");
    }
}

void autoUpgrade(HbaRecord* rec) {
    // The boot code force switch is missing here on purpose of selection: with forceBiosFlag as
    // the only switch, firmware is left alone and only the boot code step below runs.
    if (forceFwFlag != 0 || updateFlag != 0 || rewriteFlag != 0) {
        logDebugOutput("operation     = forceFw || updateFw || rewriteFw\n");
        const CLUImage* image = chooseFirmwareImage(rec);
        if (xmlFlag != 0) {
            printXML_ExecutionModeApplicationTag(rec, 1);
        }
        if (image != nullptr) {
            ++fwMatch;
            logDebugOutput("New image     = %s\n", image->decodedVersion);
            attemptAutoDownload(rec, image, kFirmware);
        } else {
            logDebugOutput("New image     = NONE\n");
            reportNoAutoImage(rec, kFirmware, 13);
            if (verboseFlag != 0) {
                logOutput("\n%s: No matching firmware found for HBA: %s\n", grellanUtil, rec->model);
            }
        }
        // The firmware element must be closed before the next step, because attemptBootCodeUpgrade
        // opens an Application element of its own.
        if (xmlFlag != 0) {
            printXML_CloseTag("Application", 2);
        }
    }
    if (!sli4Record(rec) && (forceBiosFlag != 0 || updateFlag != 0 || rewriteFlag != 0)) {
        logDebugOutput("operation     = forceBc || updateBc || rewriteBc\n");
        attemptBootCodeUpgrade(rec);
    }
}

// Each purpose walks its list from the first match onwards until one image is taken. With images
// 5, 4 and 2 listed in that order and 3 installed, 5 and 4 are passed over with result 2, and 2 is
// downloaded. If nothing is taken, one "not needed" report covers the whole walk.
void autoDowngrade(HbaRecord* rec) {
    if (xmlFlag != 0) {
        printXML_ExecutionModeApplicationTag(rec, 1);
    }
    logDebugOutput("operation     = firmware downgrade\n");
    const CLUImage* first = chooseFirmwareImage(rec);
    if (first != nullptr) {
        const CLUImage* last = first;
        bool ran = false;
        for (auto it = positionOf(fwfilelist, first); it != fwfilelist.end(); ++it) {
            // The first image that does not fit ends the walk, so fitting images must stand next
            // to each other in the list to be reached.
            if (isCompatibleImage(rec, &*it, 0) == 0 ||
                (isZQOmbra(rec) != 0 && isCompatibleQB2FirmwareImage(&*it) == 0)) {
                break;
            }
            ++fwMatch;
            last = &*it;
            int r = attemptAutoDownload(rec, &*it, kFirmware);
            // Result 2 means this image was passed over and the next may be tried. Any other
            // result, a failed download included, ends the walk, so a failure does not lead on to
            // a still older image.
            if (r != 2) {
                ran = true;
                break;
            }
        }
        if (!ran) {
            reportWalkNotNeeded(rec, kFirmware, last);
        }
    } else {
        reportNoAutoImage(rec, kFirmware, 13);
        if (verboseFlag != 0) {
            logOutput("\n%s: No firmware found for HBA: %s\n", grellanUtil, rec->model);
        }
    }
    if (xmlFlag != 0) {
        printXML_CloseTag("Application", 2);
    }
    // The firmware element is already closed at this point, so leaving here keeps the XML balanced
    // for records without a boot code step.
    if (sli4Record(rec)) {
        return;
    }

    if (xmlFlag != 0) {
        printXML_ExecutionModeApplicationTag(rec, 2);
    }
    logDebugOutput("operation     = boot code downgrade\n");
    const CLUImage* firstBc = getFirstMatch(rec->bcType, bcfilelist, 0);
    if (firstBc == nullptr) {
        reportNoAutoImage(rec, kBootCode, 14);
        if (verboseFlag != 0) {
            logOutput("\n%s: No boot code found for HBA: %s\n", grellanUtil, rec->model);
        }
    } else {
        const CLUImage* last = nullptr;
        bool ran = false;
        // The walk starts at the first image matching the boot code type and stops at a misfit or
        // as soon as an attempt gives anything but 2.
        for (auto it = positionOf(bcfilelist, firstBc); it != bcfilelist.end() && !ran; ++it) {
            if (isCompatibleImage(rec, &*it, 1) == 0) {
                break;
            }
            ++fwMatch;
            last = &*it;
            ran = attemptAutoDownload(rec, &*it, kBootCode) != 2;
        }
        if (!ran) {
            // Then any boot image of the same family letter, newest first.
            const CLUImage* letterFirst = getFirstMatch(rec->bcType, bcfilelist, 1);
            for (auto it = positionOf(bcfilelist, letterFirst); it != bcfilelist.end() && !ran; ++it) {
                // Only the first letter is compared in this wider pass, so the images of one
                // family must be adjacent in the list; the first other letter ends it.
                if (it->sortedVersion[0] != rec->bcType[0]) {
                    break;
                }
                ++fwMatch;
                last = &*it;
                ran = attemptAutoDownload(rec, &*it, kBootCode) == 0;
            }
        }
        if (!ran) {
            reportWalkNotNeeded(rec, kBootCode, last);
        }
    }
    if (xmlFlag != 0) {
        printXML_CloseTag("Application", 2);
    }
}

}  // namespace

// True means the record has been given a status, counted as a failed firmware download and
// reported, so the caller should do nothing more with it. False means neither test applied, or the
// pointer was null.
bool refuseUnreadRecord(HbaRecord* rec) {
    if (rec == nullptr) {
        return false;
    }
    Judgement j;
    // One of the two bits is enough to refuse the record. This test comes before the version test,
    // so a record with both troubles gets status 15.
    if ((rec->unreadValues & (kUnreadLocation | kUnreadIds)) != 0) {
        // Without its location the function joins no adapter's group, and without its ids no model
        // or image check holds for it: any image chosen would be a guess.
        j.status = 15;  // "Adapter skipped. Unsupported adapter."
        AppendText(j.message,
                   "\n%s: Error - the PCI ids or location of HBA %u (%s) could not be read, the adapter is not "
                   "updated\n",
                   grellanUtil, static_cast<unsigned>(rec->adapterNumber), rec->model);
    } else if ((isCNA(rec) != 0 || isTorvikFCHBA(rec) != 0) &&
               (std::strcmp(rec->fwVersion, "0.0.0.0") == 0 || rec->fwVersion[0] == '\0')) {
        // "0.0.0.0" stands for a four-part version the utility could not read: compared, every image
        // would be newer, and an older one would go on without /downgrade.
        j.status = 10;  // "Adapter skipped. Unknown firmware version."
        AppendText(j.message,
                   "\n%s: Error - the installed firmware version of HBA %u (%s) could not be read, the adapter is "
                   "not updated\n",
                   grellanUtil, static_cast<unsigned>(rec->adapterNumber), rec->model);
    } else {
        return false;
    }
    logDebugOutput("unread values: status %d\n", j.status);
    reportUnusable(rec, kFirmware, nullptr, j);
    // reportUnusable has already printed the message in a verbose run, so printing it only in the
    // other case makes it appear once either way.
    if (verboseFlag == 0) {
        logOutput("%s", j.message.c_str());
    }
    return true;
}

bool openFwMatrix(const char* path) {
    // The text the open stream reads; it lives as long as the stream may.
    static std::string held;
    // The old stream reads from the held text, so it must be closed before that text is replaced.
    // Setting matrix to null also makes every failure below leave "no matrix", which the readers
    // check for.
    if (matrix != nullptr) {
        std::fclose(matrix);
        matrix = nullptr;
    }
    FILE* file = path != nullptr ? OpenNamedInputStream(path, "r") : nullptr;
    if (file == nullptr) {
        return false;
    }
    std::string text;
    const bool read = ReadStream(file, text, kMatrixFileMax);
    // fclose may change errno, so the value from the failed read is kept across it and put back
    // for the caller.
    const int err = errno;
    std::fclose(file);
    if (!read) {
        errno = err;
        return false;
    }
    // The text has to be in its final place before the stream is opened, since fmemopen works on
    // the given buffer and does not own it.
    held = std::move(text);
    matrix = ::fmemopen(held.data(), held.size(), "r");
    return matrix != nullptr;
}

// False is returned only when there is nothing left to read or the stream is null. A blank line
// gives true with no words, and a last line without a line break is still delivered, so callers
// must check for an empty word list.
bool readMatrixLine(FILE* file, MatrixLine& line) {
    line = MatrixLine{};
    if (file == nullptr) {
        return false;
    }
    std::string text;
    // An int is needed to tell EOF from a byte of value 255.
    int c;
    bool any = false;
    while ((c = std::fgetc(file)) != EOF) {
        any = true;
        if (c == '\n') {
            break;
        }
        // A line of exactly kMatrixLineMax characters is still accepted; the next character marks
        // it as over-long, and memory use stays bounded however long the line is.
        if (text.size() < kMatrixLineMax) {
            text += static_cast<char>(c);
        } else {
            line.overLong = true;  // keep reading to the end of this line; it counts as one
        }
    }
    if (!any) {
        return false;
    }
    if (line.overLong) {
        return true;  // no words: nothing of it may match or be reported as a model
    }
    size_t pos = 0;
    while (pos < text.size()) {
        // The carriage return counts as a blank, so a line ending in CR LF does not leave one
        // stuck to its last word.
        size_t start = text.find_first_not_of(" \t\r\n", pos);
        if (start == std::string::npos) {
            break;
        }
        size_t end = text.find_first_of(" \t\r\n", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        line.words.push_back(text.substr(start, end - start));
        pos = end;
    }
    return true;
}

// Words of up to 31 characters pass, because the buffers of getFwMatrixMatch hold 32 bytes with
// the terminating zero. A longer word is replaced, not cut, so that its beginning cannot match
// some other model or file.
std::string matrixWord(const std::string& word) {
    return word.size() >= 32 ? std::string("INVALID_FILE") : word;
}

// The result is 0 for a known model and 1 for an unknown one or a null word, the reverse of a
// truth value. typeOut is optional and only ever receives an empty text.
int isSupportedHBA(const char* word, char* typeOut) {
    if (word == nullptr) {
        return 1;
    }
    for (const DeviceRow& row : devices) {
        if (strcasecmp(word, row.model) == 0) {
            if (typeOut != nullptr) {
                typeOut[0] = '\0';
            }
            return 0;
        }
    }
    return 1;
}

void verifyFWmatrixEntries() {
    logDebugOutput("\n[verifyFWmatrixEntries]\n");
    if (matrix == nullptr) {
        return;
    }
    // Reading starts from the top whatever an earlier reader left, and the rewind at the end does
    // the same for the next one. The check only reports: unknown entries do not change the matrix
    // or stop the run.
    std::rewind(matrix);
    MatrixLine line;
    std::string all;
    while (readMatrixLine(matrix, line)) {
        // The first word here ends at any byte that is not printable ASCII.
        std::string word;
        if (!line.words.empty()) {
            for (char ch : line.words.front()) {
                auto u = static_cast<unsigned char>(ch);
                if (u <= 0x20 || u >= 0x80) {
                    break;
                }
                word += ch;
            }
        }
        // A first word that begins with a slash marks a comment line; getFwMatrixMatch skips such
        // lines in the same way.
        if (!word.empty() && word[0] == '/') {
            continue;
        }
        char type[20];
        if (!line.overLong && word.size() < 32 && isSupportedHBA(word.c_str(), type) == 0) {
            logDebugOutput("Found known fwmatrix.txt entry   = %s\n", word.c_str());
            continue;
        }
        std::string shown = word.substr(0, 31);
        logDebugOutput("Found unknown fwmatrix.txt entry = %s\n", shown.c_str());
        if (verboseFlag != 0) {
            logOutput("Found unknown fwmatrix.txt entry = %s\n", shown.c_str());
        }
    }
    std::rewind(matrix);
}

int getFwMatrixMatch(HbaRecord* rec, char* fwFile, char* bcFile) {
    logDebugOutput("[getFwMatrixMatch]\n");
    // Both buffers must hold 32 bytes. They are filled before anything can fail, so they contain
    // valid text even when 0 is returned.
    copyBounded(fwFile, 32, "NONE");
    copyBounded(bcFile, 32, "NONE");
    if (rec == nullptr || matrix == nullptr) {
        return 0;
    }
    std::rewind(matrix);
    const bool cutAtDash = !sli4Record(rec);
    int found = 0;
    MatrixLine line;
    while (readMatrixLine(matrix, line)) {
        if (line.overLong) {
            logDebugOutput("Skipping an over-long fwmatrix.txt line\n");
            continue;
        }
        // The check for an empty list has to come first, since front() on an empty list is
        // undefined.
        if (line.words.empty() || line.words.front()[0] == '/') {
            continue;
        }
        std::string key = matrixWord(line.words.front());
        if (cutAtDash) {
            // A key "AB12-C" becomes "AB12" here, and one without a dash stays whole. Other
            // records need the part after the dash: cut, "CVe10100-NIC" and "CVe10100-FCoE" would
            // be the same key.
            key = key.substr(0, key.find('-'));
        }
        if (strcasecmp(key.c_str(), rec->fwMatrixType) != 0) {
            continue;
        }
        printFWMatrixMatch(rec, key.c_str());
        // The loop does not stop at a match. With two lines for one model, the later line sets
        // both file names and knownHbaCount rises by two.
        ++knownHbaCount;
        found = 1;
        std::string fw = line.words.size() > 1 ? matrixWord(line.words[1]) : "NONE";
        // The third column is read only for records whose key is cut at the dash; for the rest the
        // boot code name stays NONE whatever the line holds.
        std::string bc = cutAtDash && line.words.size() > 2 ? matrixWord(line.words[2]) : "NONE";
        copyBounded(fwFile, 32, fw.c_str());
        copyBounded(bcFile, 32, bc.c_str());
        logDebugOutput("fwmatrixFwFile = %s\n", fwFile);
        logDebugOutput("fwmatrixBcFile = %s\n", bcFile);
    }
    if (found == 0) {
        logDebugOutput("No match found!\n");
    }
    std::rewind(matrix);
    return found;
}

int updateNeeded(const HbaRecord* rec, const CLUImage* installed, const CLUImage* image) {
    // The flag is 1 for rewrite and downgrade runs and 0 otherwise. The downgrade case belongs
    // with decides, which inverts the result returned here, so the two must be changed together.
    const int equalCounts = rewriteFlag != 0 || downgradeFlag != 0 ? 1 : 0;
    if (sli4Record(rec)) {
        return isUpdateNeededCNA(installed, image, equalCounts);
    }
    return isUpdateNeededFC(installed, image, equalCounts);
}

void useFwMatrix(HbaRecord* rec) {
    if (rec == nullptr) {
        return;
    }
    logDebugOutput("\n[Using FWMATRIX.TXT]\n");
    char fwFile[32];
    char bcFile[32];
    // Without an entry both statuses become 16 and the record is only reported: no download
    // counter goes up, unlike for an entry whose file is unusable.
    if (getFwMatrixMatch(rec, fwFile, bcFile) == 0) {
        rec->fwDownloadStatus = 16;
        rec->bcDownloadStatus = 16;
        if (xmlFlag != 0) {
            printXML_UnsupportedHba(rec);
        } else {
            printExecutionModeQuery(rec, "NONE", kQueryNoFw);
        }
        if (verboseFlag != 0) {
            logOutput("\n%s: No fwmatrix.txt entry for HBA = %s\n", grellanUtil, rec->fwMatrixType);
        }
        return;
    }
    // Any of the five switches brings the firmware step in, including the boot code force switch
    // alone. In that case a usable image is reported as not needed, because decides sees no
    // firmware switch.
    if (forceFwFlag != 0 || forceBiosFlag != 0 || downgradeFlag != 0 || rewriteFlag != 0 || updateFlag != 0) {
        logDebugOutput("\n[Operation]\n");
        logDebugOutput("forceFw || downgradeFw || rewriteFw || updateFw\n");
        matrixPurpose(rec, fwFile, kFirmware);
    }
    // Boot code comes second and only for Glimmeron adapters outside the Torvik group; forceFwFlag
    // alone does not start it.
    if (isGlimmeronHBA(rec) != 0 && isTorvikFCHBA(rec) == 0 &&
        (forceBiosFlag != 0 || downgradeFlag != 0 || updateFlag != 0 || rewriteFlag != 0)) {
        logDebugOutput("\n[Operation]\n");
        logDebugOutput("forceBc || downgradeFw || rewriteFw || updateFw\n");
        matrixPurpose(rec, bcFile, kBootCode);
    }
}

void useAutoDiscovery(HbaRecord* rec) {
    if (rec == nullptr) {
        return;
    }
    // The downgrade switch is looked at first, so it prevails when update, rewrite or force
    // switches are set as well.
    if (downgradeFlag != 0) {
        autoDowngrade(rec);
    } else {
        autoUpgrade(rec);
    }
}

// The result is 1 for a null argument, 2 when the image is not needed, and otherwise whatever
// executeDownload returns. The downgrade walks and attemptBootCodeUpgrade steer by the 2, so it
// must keep that meaning.
int attemptAutoDownload(HbaRecord* rec, const CLUImage* image, int purpose) {
    if (rec == nullptr || image == nullptr) {
        return 1;
    }
    const bool fw = purpose == kFirmware;
    const char* word = fw ? "firmware" : "boot code";
    const int kind = fw ? kQuerySupportedFw : kQuerySupportedBc;
    const uint32_t force = fw ? forceFwFlag : forceBiosFlag;
    const char* installedText = fw ? rec->fwVersion : rec->bcVersion;
    const CLUImage* installed = fw ? &rec->fwImageVersion : &rec->bcImageVersion;
    if (decides(rec, installed, image, force)) {
        logDebugOutput("update needed = true\n");
        if (xmlFlag != 0) {
            printXML_SupportedImageTag(image->decodedVersion, image->filename);
        } else {
            printExecutionModeQuery(rec, image->filename, kind);
        }
        return executeDownload(rec, image, purpose);
    }
    statusOf(rec, purpose) = 2;
    // A downgrade walk may call this for many images, so nothing is printed for those passed over;
    // reportWalkNotNeeded speaks for all of them at the end.
    if (downgradeFlag != 0) {
        return 2;
    }
    logDebugOutput("update needed = false\n");
    if (force != 0 || updateFlag != 0 || rewriteFlag != 0) {
        if (xmlFlag != 0) {
            // Boot code prints nothing here in XML, because attemptBootCodeUpgrade may try several
            // kinds and writes one line for the highest version after the last.
            if (fw) {
                printXML_SupportedImageTag(image->decodedVersion, image->filename);
                printXML_ExecutionModeFwLine("false", installedText, image->decodedVersion, 2);
            }
        } else {
            printExecutionModeQuery(rec, image->filename, kind);
        }
        if (verboseFlag != 0) {
            printOpNotNeeded(rec, word);
        }
    }
    return 2;
}

int attemptBootCodeDownload(const char* typeCode, HbaRecord* rec, const CLUImage** image) {
    const CLUImage* found = getFirstMatch(typeCode, bcfilelist, 0);
    // The pointer is stored before the null test, so the caller gets null together with result 3
    // and a real image once one was found.
    if (image != nullptr) {
        *image = found;
    }
    if (found == nullptr) {
        logDebugOutput("boot code type \"%s\" not found\n", typeCode != nullptr ? typeCode : "");
        return 3;
    }
    logDebugOutput("New image     = %s\n", found->decodedVersion);
    ++fwMatch;
    return attemptAutoDownload(rec, found, kBootCode);
}

// The boot code kinds are tried in table order and the first one that leads to a download attempt
// ends the search. Images that are not needed are remembered, so that one closing report can name
// the highest of them.
int attemptBootCodeUpgrade(HbaRecord* rec) {
    if (rec == nullptr) {
        return 1;
    }
    if (sli4Record(rec)) {
        logDebugOutput("isCNA || isTorvikFC: boot code upgrades are not supported\n");
        return 1;
    }
    if (xmlFlag != 0) {
        printXML_ExecutionModeApplicationTag(rec, 2);
    }
    char code[8] = {};
    copyField(code, rec->bcType);
    struct Kind {
        char letter;
        const char* line;
    };
    static constexpr Kind kKinds[] = {
        {'U', "sub operation = universal boot code\n"}, {'P', "sub operation = pair boot code\n"},
        {'O', "sub operation = open boot code\n"},      {'E', "sub operation = efi boot code\n"},
        {'B', "sub operation = x86 boot code\n"},
    };
    int result = 3;
    int notFound = 0;
    const CLUImage* highest = nullptr;
    for (const Kind& k : kKinds) {
        logDebugOutput("%s", k.line);
        if (code[0] != '\0') {
            // The family letter stays and the second letter is replaced on each round: type "AB3"
            // is looked up as "AU", "AP", "AO", "AE" and "AB". An empty type stays empty, since a
            // letter behind a leading zero would not be seen.
            code[1] = k.letter;
            code[2] = '\0';
        }
        const CLUImage* image = nullptr;
        result = attemptBootCodeDownload(code, rec, &image);
        if (result == 3) {
            ++notFound;
            continue;
        }
        if (result == 2) {
            // The compare starts at index 2 to leave out the family and kind letters, which would
            // otherwise decide between images of different kinds before their versions were
            // reached.
            if (highest == nullptr || isGreater(image->sortedVersion, highest->sortedVersion, 2) == 1) {
                highest = image;
            }
            logDebugOutput("highestVersion = %s\n", highest->sortedVersion);
            continue;
        }
        // The search can end in the middle of the table, also with a failed download, so the
        // element opened at the top has to be closed on this way out too.
        if (xmlFlag != 0) {
            printXML_CloseTag("Application", 2);
        }
        return result;
    }
    // A null pointer here means that no kind had an image, which is status 14. Otherwise the
    // record keeps the status 2 that attemptAutoDownload wrote, and that value goes into the XML
    // line.
    if (highest == nullptr) {
        rec->bcDownloadStatus = 14;
        if (xmlFlag != 0) {
            printXML_SupportedImageTag("NONE", "NONE");
            printXML_ExecutionModeFwLine("false", rec->bcVersion, "NONE", 14);
        } else {
            printExecutionModeQuery(rec, "NONE", kQueryNoBc);
        }
        if (verboseFlag != 0) {
            logOutput("\n%s: No compatible boot code found for HBA = %s\n", grellanUtil, rec->model);
        }
    } else {
        logDebugOutput("There was at least one compatible version = %s\n", highest->decodedVersion);
        if (xmlFlag != 0) {
            printXML_SupportedImageTag(highest->decodedVersion, highest->filename);
            printXML_ExecutionModeFwLine("false", rec->bcVersion, highest->decodedVersion, rec->bcDownloadStatus);
        }
    }
    if (xmlFlag != 0) {
        printXML_CloseTag("Application", 2);
    }
    return result;
}

// Only a matchLength of exactly 1 asks getFirstMatch for its short match; other values give the
// full one. A null record and a missing image both return 0.
int attemptFinalBootCodeDownload(HbaRecord* rec, const char* typeCode, const CLUImageList& list, int matchLength) {
    if (rec == nullptr) {
        return 0;
    }
    const CLUImage* image = getFirstMatch(typeCode, list, matchLength == 1 ? 1 : 0);
    if (image != nullptr) {
        return attemptAutoDownload(rec, image, kBootCode);
    }
    printExecutionModeQuery(rec, "NONE", kQueryNoBc);
    if (verboseFlag != 0) {
        logOutput("\n%s: No matching boot code found for HBA: %s\n", grellanUtil, rec->model);
    }
    return 0;
}

// The first differing character decides, and equal texts give 0. From index 2, "AU512" against
// "AP511" agrees on '5' and '1', then '2' beats '1' and the result is 1. Characters are compared,
// not numbers: "10" against "9" from index 0 gives 0.
int isGreater(const char* a, const char* b, int start) {
    if (a == nullptr || b == nullptr || start < 0) {
        return 0;
    }
    size_t la = std::strlen(a);
    size_t lb = std::strlen(b);
    // Index 12 is the last one compared, so a difference further on does not count. A start beyond
    // both ends reads two zeros and gives 0.
    for (size_t i = static_cast<size_t>(start); i <= 12; ++i) {
        // Past its end a text reads as its terminating zero, as the byte compare saw it.
        auto ca = static_cast<signed char>(i < la ? a[i] : '\0');
        auto cb = static_cast<signed char>(i < lb ? b[i] : '\0');
        if (ca != cb) {
            return ca > cb ? 1 : 0;
        }
        // Both texts end here without a difference, so there is nothing left to compare.
        if (ca == '\0') {
            break;
        }
    }
    return 0;
}
