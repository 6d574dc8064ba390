// Download execution: the command of one download, its outcome, and the sharing of one converged
// adapter's outcome among its functions.
#include "grellan_download.h"

#include "CLUImage.h"
#include "NamedFile.h"
#include "grellan_common.h"
#include "grellan_files.h"
#include "grellan_status.h"
#include "grellan_supported_dev.h"
#include "grellan_xml.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

namespace {

// Goes into the summary after a download with status 22, and into the outcome text for exit status
// 255. It ends in its own newline, so callers append nothing after it to finish the line.
constexpr const char* kSpecialRelease =
    "This special firmware release requires the firmware download process to be\nperformed twice. You must reboot "
    "the system and download the same firmware\nfile again to complete the download process.\n";
// Holds both "NO Error" and "reboot", the words executeFwDownload searches for. Rewording either
// one changes how a NIC flash is judged, not just what is printed.
constexpr const char* kNicSuccess =
    "Download successfully completed. Please reboot the system to activate new firmware - NO Error";

// Decides whether a record takes part in the SLI4 counters and in the sharing of one outcome
// through downloadStat.
bool sli4Record(const HbaRecord* rec) {
    return isCNA(rec) != 0 || isTorvikFCHBA(rec) != 0;
}

// True only for records that sli4Record also accepts, since both test isCNA. Every NIC flash
// therefore goes through the SLI4 bookkeeping too.
bool nicFlashRecord(const HbaRecord* rec) {
    return isCNA(rec) != 0 && (SYSFS_DOWNLOAD != 0 || ETHTOOL_DOWNLOAD != 0);
}

// Appends to a 512-byte result line, cut at its capacity.
template <size_t N>
void append(char (&line)[N], const char* text) {
    // The bound N - 1 keeps the remaining room at one byte or more, so the line stays terminated.
    // With 511 characters in a 512-byte line, len is 511 and only the end of the text is written
    // again.
    size_t len = strnlen(line, N - 1);
    std::snprintf(line + len, N - len, "%s", text);
}

// A null name is tested as an empty one, and a null directory is refused before the path is
// joined. The directory must end in '/', as nothing is put between it and the name.
bool canOpenImage(const char* dir, const char* fileName) {
    if (!isPlainFileName(fileName != nullptr ? fileName : "") || dir == nullptr) {
        return false;
    }
    // Opened without waiting and taken only as a regular file: a FIFO or a device cannot stop or
    // feed the run, and a directory is no image.
    std::string path = std::string(dir) + fileName;
    // The descriptor only proves that the image opens now. The download is given a name or path
    // and not this descriptor.
    int fd = OpenNamedInput(path.c_str());
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

// The search is case sensitive: "Download Error" does not match "NO Error".
bool contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

// Only reports; the caller still has to keep and return the status.
void setupFailed(int status) {
    logOutput("\n%s : Error - Firmware download setup failed! - Return Code=%d\n\n", grellanUtil, status);
}

// Writes the image name into the interface's flash file: 0, or 1 when it cannot be written.
int writeFlashFile(const DownloadCommand& cmd) {
    // This line is only shown, never run: the write below does what the echo would, including its
    // final newline.
    std::string line = "echo " + cmd.flashText + " > " + cmd.flashFile;
    if (verboseFlag != 0) {
        logOutput("\n%s:  executing command : %s\n", grellanUtil, line.c_str());
    }
    // The flags do not ask for creation, so a driver without this file gives a failure and not a
    // new file. O_NOFOLLOW concerns the last path component only; the interface entry under
    // /sys/class/net may itself be a link.
    int fd = OpenNamedOutput(cmd.flashFile.c_str(), O_WRONLY | O_NOFOLLOW);
    if (fd < 0) {
        logDebugOutput("open %s failed: %s\n", cmd.flashFile.c_str(), std::strerror(errno));
        return 1;
    }
    std::string text = cmd.flashText + "\n";
    // A sysfs attribute takes one write as one complete value, so a short write is a failure and
    // is not continued with the rest.
    ssize_t n = ::write(fd, text.data(), text.size());
    // Saved at once because close may overwrite errno, and the reason for a failed write would be
    // lost.
    int saved = errno;
    int closed = ::close(fd);
    if (n != static_cast<ssize_t>(text.size()) || closed != 0) {
        logDebugOutput("write %s failed: %s\n", cmd.flashFile.c_str(), std::strerror(n < 0 ? saved : errno));
        return 1;
    }
    return 0;
}

// Runs a NIC flash and returns its exit status: the runner's for ethtool (127 when it could not
// start, 128+N when a signal ended it), 0 or 1 for the flash file.
int runNicFlash(const DownloadCommand& cmd) {
    if (cmd.kind == DownloadCommand::Kind::SysfsFlash) {
        return writeFlashFile(cmd);
    }
    std::string output;
    // Starts at the status for a program that could not start, so that case ends as a failure even
    // though the runner's return value is not looked at.
    uint16_t status = 127;
    executeSystemCommandMerged(cmd.argv, output, &status);
    logDebugOutput("%s\n", output.c_str());  // ethtool's own words are kept, not judged
    return status;
}

void currentHbaLines(const HbaRecord* rec) {
    logDebugOutput("currentHba adapterNumber = %d\n", static_cast<int>(rec->adapterNumber));
    logDebugOutput("currentHba serialNumber  = %s\n", rec->serialNumber);
    logDebugOutput("currentHba busNumber     = %X\n", rec->pciBus);
    logDebugOutput("currentHba domain        = %X\n", rec->pciDomain);
    logDebugOutput("currentHba downloadStat  = %X\n\n", rec->downloadStat);
}

// A function of an adapter that an earlier function's download already served.
int reportServedFunction(HbaRecord* rec, const CLUImage* image) {
    // Takes back the count executeFwDownload has just added, so numSLI4Downloads counts an adapter
    // once while numDownloads counts each function.
    --numSLI4Downloads;
    char* line = rec->fwDownloadSummary;
    printFwLine(line, sizeof rec->fwDownloadSummary, rec, image->decodedVersion, "Firmware", rec->fwVersion,
                image->filename);
    int result = 0;
    // downloadStat was copied here by updateCNAdownloadStatus: 1 is a success without reboot or a
    // preview, 3 a success that needs a reboot, 4 the release that must be downloaded twice.
    // Anything else counts as a failure.
    switch (rec->downloadStat) {
    case 1:
        rec->fwDownloadStatus = previewFlag != 0 ? 17 : 0;
        append(rec->fwDownloadSummary, previewFlag != 0 ? "Preview" : "Success");
        break;
    case 3:
        rec->fwDownloadStatus = previewFlag != 0 ? 17 : 1;
        append(rec->fwDownloadSummary, previewFlag != 0 ? "Preview" : "Success");
        break;
    case 4:
        rec->fwDownloadStatus = 22;
        append(rec->fwDownloadSummary, "Success");
        append(rec->fwDownloadSummary, "\n");
        append(rec->fwDownloadSummary, kSpecialRelease);
        break;
    default:
        if (previewFlag != 0) {
            rec->fwDownloadStatus = 18;
            append(rec->fwDownloadSummary, "Preview");
        } else {
            append(rec->fwDownloadSummary, "Error");
            // 23 and 24 are the signature failures shared by the function that ran the download.
            // They are kept because they say more than the general 3.
            if (rec->fwDownloadStatus != 23 && rec->fwDownloadStatus != 24) {
                rec->fwDownloadStatus = 3;
            }
        }
        // Failures are counted per function here, but numSLI4FailedDownloads is left alone because
        // the serving function already raised it for the adapter.
        ++numFailedDownloads;
        result = 1;
        break;
    }
    if (xmlFlag != 0) {
        printXML_ExecutionModeFwLine(result == 0 ? "true" : "false", rec->fwVersion, image->decodedVersion,
                                     rec->fwDownloadStatus);
    }
    append(rec->fwDownloadSummary, "\n");
    if (xmlFlag == 0) {
        logOutput("%s", rec->fwDownloadSummary);
    }
    logDebugOutput("Skipping adapter...\n");
    currentHbaLines(rec);
    return result;
}

}  // namespace

// Accepts 1 to 15 characters. The length test comes first, so the later checks only see terminated
// text; a longer name yields 16 and is refused. The name becomes both a path component and a
// program argument, hence the plain-name check and the ban on a leading '-', which ethtool would
// read as an option.
bool isInterfaceName(const char* name) {
    if (name == nullptr) {
        return false;
    }
    size_t n = strnlen(name, 16);
    return n > 0 && n < 16 && isPlainFileName(name) && name[0] != '-' &&
           std::strpbrk(name, " \t\n\r:") == nullptr;
}

// Turns an exit status into text so that executeFwDownload can judge a NIC flash by the same words
// as the utility's output. Only 0 and 255 yield "NO Error"; 127, for example, yields "Download
// Error" and ends as status 3.
std::string nicFlashOutcomeText(int exitStatus) {
    switch (exitStatus) {
    case 0: return std::string("\n") + kNicSuccess;
    // Contains "NO Error" and "reboot", so 255 is judged a success that needs a reboot:
    // downloadStat 3, status 1.
    case 255: return std::string("\n") + kSpecialRelease + kNicSuccess;
    case 89:
        return "\nDownload Error\nDownload failed due to missing digital signature in firmware file.\nPlease contact "
               "customer support for additional help.\n";
    case 90:
        return "\nDownload Error\nDownload failed due to invalid firmware digital signature.\nPlease contact customer "
               "support for additional help.\n";
    default: return "\nDownload Error";
    }
}

// Returns 0 or an errno value, and each failing step is reported through setupFailed. The image
// must lie in this directory because the NIC flash passes on its bare name.
int copyUFI_To_SysFS_FW_DIR(const char* fileName) {
    const std::string name = fileName != nullptr ? fileName : "";
    if (!isPlainFileName(name)) {
        // A name that is a path would copy from or remove outside the two directories.
        logDebugOutput("Refusing image name \"%s\": not a plain file name\n", name.c_str());
        setupFailed(EINVAL);
        return EINVAL;
    }
    const std::string target = std::string(SYSFS_FW_DIRECTORY) + "/" + name;
    int result = 0;
    // No earlier copy to remove is the normal case and no error. Another failure is reported and
    // remembered, but the copy is still tried; its own error then replaces this one.
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
        result = errno;
        setupFailed(result);
    }
    if (!copyFileAtomically(std::string(fwDIR) + name, target, 0644)) {
        // EIO stands in when errno is 0, so a failed copy can never be returned as success.
        result = errno != 0 ? errno : EIO;
        setupFailed(result);
    }
    return result;
}

// Does more than build the command: for a NIC flash it also copies the image into the firmware
// directory. Returns 1 only when the interface name is refused, and cmd then holds nothing to run.
int prepareFwDownloadCommand(const HbaRecord* rec, const char* fileName, DownloadCommand& cmd) {
    cmd = DownloadCommand{};
    const char* name = fileName != nullptr ? fileName : "";
    if (nicFlashRecord(rec)) {
        copyUFI_To_SysFS_FW_DIR(name);
        if (!isInterfaceName(rec->ethInterface)) {
            logDebugOutput("Invalid interface name \"%s\"\n", rec->ethInterface);
            return 1;
        }
        // The flash file takes precedence when both mechanisms are switched on.
        if (SYSFS_DOWNLOAD != 0) {
            cmd.kind = DownloadCommand::Kind::SysfsFlash;
            cmd.flashFile = std::string("/sys/class/net/") + rec->ethInterface + "/flash_fw";
            cmd.flashText = name;
        } else {
            cmd.kind = DownloadCommand::Kind::Ethtool;
            // ethtool hands this name to the kernel, which looks it up in its firmware directory,
            // so no path is given.
            cmd.argv = {"ethtool", "-f", rec->ethInterface, name};
        }
        return 0;
    }
    cmd.kind = DownloadCommand::Kind::Utility;
    // The utility reads the image by its full path. Adapter 3 gives "download", "n=3" and "i="
    // followed by fwDIR and the name; each stays one argument, so blanks in the path do no harm.
    cmd.argv = {"download", "n=" + std::to_string(rec->adapterNumber), std::string("i=") + fwDIR + name};
    return 0;
}

// Boot code goes through the utility even on records whose firmware is flashed through the NIC. It
// always returns 0.
int prepareBiosDownloadCommand(const HbaRecord* rec, const char* fileName, DownloadCommand& cmd) {
    cmd = DownloadCommand{};
    cmd.kind = DownloadCommand::Kind::Utility;
    cmd.argv = {"download", "n=" + std::to_string(rec->adapterNumber),
                std::string("i=") + bcDIR + (fileName != nullptr ? fileName : "")};
    return 0;
}

// Call this only once rec holds its final outcome. Records match on serial number (ignoring case),
// bus and domain together, so equal serial numbers at different locations stay separate.
void updateCNAdownloadStatus(const HbaRecord* rec) {
    if (rec == nullptr) {
        return;
    }
    logDebugOutput("\n[updateCNAdownloadStatus]\n");
    currentHbaLines(rec);
    const HbaRecord source = *rec;  // rec itself is among the records updated
    for (HbaRecord& other : hbalist) {
        // A location that could not be read names no adapter: that record keeps its own outcome.
        if (!knownLocation(other) || !knownLocation(source) ||
            strcasecmp(other.serialNumber, source.serialNumber) != 0 || other.pciBus != source.pciBus ||
            other.pciDomain != source.pciDomain) {
            continue;
        }
        // Both fields are needed: a nonzero downloadStat sends the other functions to
        // reportServedFunction, and fwDownloadStatus carries the exact failure code to it.
        other.fwDownloadStatus = source.fwDownloadStatus;
        other.downloadStat = source.downloadStat;
        logDebugOutput("updatedHba adapterNumber     = %d\n", static_cast<int>(other.adapterNumber));
        logDebugOutput("updatedHba serialNumber      = %s\n", other.serialNumber);
        logDebugOutput("updatedHba domain            = %X\n", other.pciDomain);
        logDebugOutput("updatedHba busNumber         = %X\n", other.pciBus);
        logDebugOutput("updatedHba downloadStat      = %d\n\n", static_cast<int>(other.downloadStat));
        logDebugOutput("updatedHba fwDownloadStatus  = %d\n\n", static_cast<int>(other.fwDownloadStatus));
    }
}

// Any purpose other than kPurposeBootCode is treated as firmware.
int executeDownload(HbaRecord* rec, const CLUImage* image, int purpose) {
    if (rec == nullptr || image == nullptr) {
        return 1;
    }
    return purpose == kPurposeBootCode ? executeBiosDownload(rec, image) : executeFwDownload(rec, image);
}

// Returns 0 for a success or a preview and 1 for a failure. The order matters: the check for a
// served adapter precedes the run, and the outcome is shared only after it has been judged.
int executeFwDownload(HbaRecord* rec, const CLUImage* image) {
    if (rec == nullptr || image == nullptr) {
        return 1;
    }
    const bool sli4 = sli4Record(rec);
    ++numDownloads;
    if (sli4) {
        ++numSLI4Downloads;
    }
    rec->fwDownloadAttempted = 1;

    if (!canOpenImage(fwDIR, image->filename)) {
        printFwLine(rec->fwDownloadSummary, sizeof rec->fwDownloadSummary, rec, image->decodedVersion, "Firmware",
                    rec->fwVersion, image->filename);
        ++numFailedDownloads;
        if (sli4) {
            // Set on this record alone, as the return below comes before updateCNAdownloadStatus.
            rec->downloadStat = 2;
            ++numSLI4FailedDownloads;
        }
        rec->fwDownloadStatus = 20;
        if (xmlFlag != 0) {
            printXML_ExecutionModeFwLine("false", rec->fwVersion, image->decodedVersion, 20);
        } else {
            append(rec->fwDownloadSummary, "Error: unable to open firmware image!\n");
            logOutput("%s", rec->fwDownloadSummary);
        }
        return 1;
    }

    DownloadCommand cmd;
    const bool commandBuilt = prepareFwDownloadCommand(rec, image->filename, cmd) == 0;
    // A nonzero value means this adapter already has an outcome. Leaving here keeps a
    // multi-function adapter from being flashed once per function.
    if (sli4 && rec->downloadStat != 0) {
        return reportServedFunction(rec, image);
    }

    // The outcome: the whole output of the utility (never only its first part), or the text the
    // NIC flash's exit status stands for.
    std::string output;
    int exitStatus = 0;
    if (previewFlag != 0) {
        logDebugOutput("fw download   = preview\n");
    } else if (nicFlashRecord(rec)) {
        // Remembers the state before the flash so that it can be restored: an interface that was
        // down is brought up, flashed and taken down again, while one that was up is left up.
        const bool wasUp = rec->interfaceUp != 0;
        if (wasUp) {
            logOutput("\nSkipping bringUpNicInterface. %s is UP.\n", rec->ethInterface);
        } else if (commandBuilt) {
            bringUpNicInterface(rec->ethInterface);
        }
        logDebugOutput("\n[Executing system FW download command]\n");
        logDebugOutput("%s\n", cmd.kind == DownloadCommand::Kind::SysfsFlash
                                   ? ("echo " + cmd.flashText + " > " + cmd.flashFile).c_str()
                                   : describeCommand(cmd.argv).c_str());
        // Without a valid interface name nothing is run, and 1 leads to the general "Download
        // Error" text.
        exitStatus = commandBuilt ? runNicFlash(cmd) : 1;
        if (wasUp) {
            logOutput("\nSkipping bringDownNicInterface. %s was originally UP.\n", rec->ethInterface);
        } else if (commandBuilt) {
            bringDownNicInterface(rec->ethInterface);
        }
        output = nicFlashOutcomeText(exitStatus);
        if (exitStatus == 89) {
            rec->fwDownloadStatus = 23;
        } else if (exitStatus == 90) {
            rec->fwDownloadStatus = 24;
        } else if (exitStatus != 0 && exitStatus != 255) {
            rec->fwDownloadStatus = 3;
        }
        std::snprintf(buffer, sizeof buffer, "%s", output.c_str());
        if (verboseFlag != 0) {
            logOutput("%s\n", buffer);
        }
    } else {
        logDebugOutput("\n[Executing utility FW download command]\n");
        logDebugOutput("%s\n", describeCommand(cmd.argv).c_str());
        uint16_t status = 0;
        executeUtilityCommandWithNobuf(cmd.argv, &status);
        exitStatus = status;
        // The text must be taken before removeCaptureFile drops the capture.
        output = gCapture.text;
        removeCaptureFile();
        // buffer gets at most 5119 characters, so the judgement below reads output, where a late
        // "NO Error" is still found.
        std::snprintf(buffer, sizeof buffer, "%s", output.c_str());
        if (verboseFlag != 0 && !output.empty()) {
            logOutput("%s\n", output.c_str());
        }
    }

    // Writes the start of the summary line, so it must come before the result word is appended.
    printFwLine(rec->fwDownloadSummary, sizeof rec->fwDownloadSummary, rec, image->decodedVersion, "Firmware",
                rec->fwVersion, image->filename);
    int result;
    const char* xmlWord;
    if (previewFlag != 0) {
        if (sli4) {
            // Marks the adapter as served in a preview too, so its other functions report
            // "Preview" through reportServedFunction.
            rec->downloadStat = 1;
        }
        append(rec->fwDownloadSummary, "Preview");
        result = 0;
        rec->fwDownloadStatus = 17;
        xmlWord = "true";
    } else if (contains(output, "NO Error")) {
        if (sli4) {
            // Success rests on the words in the output, not on a zero exit status; the status only
            // refines it. Output with "NO Error" but no "reboot" gives status 0, with both it
            // gives 1, and with both and exit status 87 it gives 22.
            if (contains(output, "reboot")) {
                if (exitStatus == 87) {
                    ++numIntRebootDownloads;
                    rec->downloadStat = 4;
                    rec->fwDownloadStatus = 22;
                } else {
                    rec->downloadStat = 3;
                    rec->fwDownloadStatus = 1;
                }
            } else {
                ++numSLI4DlNoRebootReq;
                rec->downloadStat = 1;
                rec->fwDownloadStatus = 0;
            }
        } else {
            rec->fwDownloadStatus = 0;
        }
        append(rec->fwDownloadSummary, "Success");
        result = 0;
        xmlWord = "true";
    } else {
        if (sli4) {
            // Reached also when the output is empty, since it then lacks "NO Error".
            rec->downloadStat = 2;
            ++numSLI4FailedDownloads;
        }
        ++numFailedDownloads;
        append(rec->fwDownloadSummary, "Error");
        result = 1;
        rec->fwDownloadStatus = exitStatus == 89 ? 23 : exitStatus == 90 ? 24 : 3;
        xmlWord = "false";
    }
    if (xmlFlag != 0) {
        printXML_ExecutionModeFwLine(xmlWord, rec->fwVersion, image->decodedVersion, rec->fwDownloadStatus);
    }
    if (sli4) {
        // Every branch above has set downloadStat and fwDownloadStatus by now; an earlier call
        // would hand out old values.
        updateCNAdownloadStatus(rec);
    }
    append(rec->fwDownloadSummary, "\n");
    if (rec->fwDownloadStatus == 22) {
        // Added after the newline so that the notice starts on a line of its own.
        append(rec->fwDownloadSummary, kSpecialRelease);
    }
    if (xmlFlag == 0) {
        logOutput("%s", rec->fwDownloadSummary);
    }
    return result;
}

// Unlike firmware, boot code has no shared outcome: downloadStat and the SLI4 counters are not
// touched, and each call handles its record alone.
int executeBiosDownload(HbaRecord* rec, const CLUImage* image) {
    if (rec == nullptr || image == nullptr) {
        return 1;
    }
    ++numDownloads;
    rec->bcDownloadAttempted = 1;
    if (!canOpenImage(bcDIR, image->filename)) {
        printFwLine(rec->bcDownloadSummary, sizeof rec->bcDownloadSummary, rec, image->decodedVersion, "Boot Code",
                    rec->bcVersion, image->filename);
        ++numFailedDownloads;
        rec->bcDownloadStatus = 20;
        if (xmlFlag != 0) {
            printXML_ExecutionModeFwLine("false", rec->bcVersion, image->decodedVersion, 20);
        } else {
            append(rec->bcDownloadSummary, "Error: unable to open boot code image!\n");
            logOutput("%s", rec->bcDownloadSummary);
        }
        return 1;
    }
    DownloadCommand cmd;
    prepareBiosDownloadCommand(rec, image->filename, cmd);
    std::string output;
    if (previewFlag != 0) {
        logDebugOutput("bc download   = preview\n");
    } else {
        logDebugOutput("\n[Executing utility BC download command]\n");
        uint16_t status = 0;
        // The exit status is collected but plays no part in the result, which comes from the
        // output text.
        executeUtilityCommandWithNobuf(cmd.argv, &status);
        output = gCapture.text;
        removeCaptureFile();
        std::snprintf(buffer, sizeof buffer, "%s", output.c_str());
    }
    printFwLine(rec->bcDownloadSummary, sizeof rec->bcDownloadSummary, rec, image->decodedVersion, "Boot Code",
                rec->bcVersion, image->filename);
    int result;
    const char* xmlWord;
    if (previewFlag != 0) {
        result = 0;
        rec->bcDownloadStatus = 17;
        append(rec->bcDownloadSummary, "Preview");
        xmlWord = "true";
    } else if (contains(output, "NO Error")) {
        // A reboot request is not told apart here: a boot code success is 0 whether or not the
        // output mentions one.
        rec->bcDownloadStatus = 0;
        append(rec->bcDownloadSummary, "Success");
        result = 0;
        xmlWord = "true";
    } else {
        rec->bcDownloadStatus = 3;
        append(rec->bcDownloadSummary, "Error");
        ++numFailedDownloads;
        result = 1;
        xmlWord = "false";
    }
    if (xmlFlag != 0) {
        // Shares the firmware's XML printer, given the boot code version and status instead.
        printXML_ExecutionModeFwLine(xmlWord, rec->bcVersion, image->decodedVersion, rec->bcDownloadStatus);
    }
    append(rec->bcDownloadSummary, "\n");
    if (xmlFlag == 0) {
        logOutput("%s", rec->bcDownloadSummary);
    }
    return result;
}
