// grellan's main flow: switches, checks, paths, help and the phases in order.
#include "grellanOffline.h"

#include "IniSettings.h"
#include "LogMessageCommon.h"
#include "NamedFile.h"
#include "grellan_common.h"
#include "grellan_driver.h"
#include "grellan_host.h"
#include "grellan_matrix.h"
#include "grellan_status.h"
#include "grellan_supported_dev.h"
#include "grellan_xml.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <unistd.h>

// Filled by initImageDirectory for an /auto run with an operation; initGlobals and freeGlobals
// empty it, so nothing may keep a pointer into it past the end of a run.
CLUImageList fwfilelist;
CLUImageList bcfilelist;

namespace {

// Every refused command line gives this one code; parseCommandLine returns either it or 0, and a
// caller may rely on that.
constexpr int kExitSwitchError = 4;

// The detail lines of the help; each is written after a line feed.
constexpr const char* kHelpDetail[] = {
    "                ",
    "    /auto       Auto - Instructs grellan to ignore the fwmatrix.txt file,",
    "                automatically discover HBAs, and to perform additional",
    "                operations using the firmware directory.",
    "                ",
    "                This switch requires the use of Vantry defined firmware",
    "                file names in their respective directories.",
    "                ",
    "    /downgrade  Downgrade - For each installed and supported HBA, the current",
    "                firmware versions are compared with versions in",
    "                fwmatrix.txt. If the downgrade versions in fwmatrix.txt are",
    "                lower than the currently installed versions then the downgrade",
    "                versions of firmware are downloaded to",
    "                that HBA.",
    "                ",
    "                When this switch is used with /auto, the fwmatrix.txt",
    "                configuration file is ignored. The user must place the desired",
    "                downgrade versions of firmware in the firmware directory.",
    "                The downgrade versions are then",
    "                compared to the installed versions. If the downgrade versions",
    "                are lower than the installed versions then the downgrade",
    "                versions are downloaded to the HBA. If multiple versions of",
    "                firmware are found, the next-previous downgrade",
    "                versions of firmware will be downloaded to the HBA.",
    "                ",
    "    /e          Rewrite - This switch is equivalent to /rewrite.",
    "                ",
    "    /f          Force Fw - Equivalent to using /ff.",
    "                ",
    "    /ff         Force Fw - For each installed and supported HBA, force a",
    "                download of the firmware specified in the fwmatrix.txt file.",
    "                ",
    "                When this switch is used with /auto, the fwmatrix.txt",
    "                configuration file is ignored. The user must place the desired",
    "                firmware in the firmware directory. If multiple versions of",
    "                firmware are found for an HBA, the highest available version",
    "                of firmware will be downloaded to the HBA.",
    "                ",
    "    /fmd=<fwmatrix_dir> Base directory where the fwmatrix.txt file is located.",
    "                ",
    "    /g          Downgrade - Equivalent to using /downgrade.",
    "                ",
    "    /h or /?    Display this help message.",
    "                ",
    "    /log=<logfile> Append the output of this utility to the specified text file.",
    "                ",
    "    /id=<image_dir> Base directory where the firmware directory is located.",
    "                ",
    "    /iv=<image_file> Display the image file's version.",
    "                ",
    "    /p          Preview Download - For each installed and supported HBA,",
    "                perform a download preview using the firmware ",
    "                specified in the fwmatrix.txt file.",
    "                ",
    "                When this switch is used with /auto, the fwmatrix.txt",
    "                configuration file is ignored. The firmware directory",
    "                will be used to perform the download preview.",
    "                ",
    "                This switch must be used with additional operational switches.",
    "                ",
    "    /q          Query - Display the model, WWN, PCI ID, VID, SSID, SVID,",
    "                firmware and boot code versions of each installed HBA.",
    "                ",
    "    /rewrite    Rewrite - For each installed and supported HBA, the current",
    "                firmware versions are compared with versions in",
    "                fwmatrix.txt. If the currently installed versions are less than",
    "                or equal to the rewrite versions in fwmatrix.txt then the",
    "                rewrite versions are downloaded to the HBA.",
    "                ",
    "                When this switch is used with /auto, the fwmatrix.txt",
    "                configuration file is ignored. The user must place the desired",
    "                rewrite versions of firmware in the firmware directory.",
    "                The rewrite versions are then compared to the",
    "                installed versions. If the installed versions are less than or",
    "                equal to the rewrite versions then the rewrite versions are",
    "                downloaded to the HBA. If multiple rewrite versions of firmware",
    "                are found, the highest available versions will be",
    "                downloaded to the HBA.",
    "                ",
    "    /s          Silent - Mute all output to stdout.",
    "                ",
    "    /sysfs      SysFS XCNA Discovery - grellan will discover XCNA functions",
    "                via SysFS. This feature requires libsysfs",
    "                ",
    "    /update     Update - For each installed and supported HBA, the current",
    "                firmware versions are compared with versions in",
    "                fwmatrix.txt. If the update versions in fwmatrix.txt are higher",
    "                than the currently installed versions then the update versions",
    "                of firmware are downloaded to that HBA.",
    "                ",
    "                When this switch is used with /auto, the fwmatrix.txt",
    "                configuration file is ignored. The user must place the desired",
    "                update versions of firmware in the firmware directory.",
    "                The update versions are then compared to the",
    "                installed versions. If the update versions are higher than the",
    "                installed versions then the update versions are downloaded to",
    "                the HBA. If multiple update versions of firmware",
    "                are found, the highest available versions will be downloaded",
    "                to the HBA.",
    "                ",
    "                When this switch is used with a download switch, an additional",
    "                field called \"Supported Firmware\"",
    "                will be displayed. This field signifies the firmware",
    "                image that grellan will attempt to download.",
    "                ",
    "    /v          Verbose - Display progress messages.",
    "                ",
    "    /vpd        VPD Model Name - Display VPD model name for each supported",
    "                HBA. This switch must be used with additional operational",
    "                switches: /downgrade /e /f /ff /q /xml /update",
    "                ",
    "    /xml        XML Output - Display output in XML format.",
    "                ",
    "",
};

// displayHelp breaks the line after items 6, 11, 16 and 21, counted by position. The table holds
// 21 items, so the last break falls after its end; an item added or removed here means new break
// numbers there.
constexpr const char* kHelpUsage[] = {
    "[/auto]", "[/downgrade]", "[/e]", "[/f]", "[/ff]", "[/fmd=<fwmatrix_dir>]", "[/g]", "[/help]",
    "[/id=<image_dir>]", "[/iv=<image_file>]", "[/log=<logfile>]", "[/q]", "[/p]", "[/rewrite]", "[/s]",
    "[/sysfs]", "[/update]", "[/v]", "[/vpd]", "[/xml]", "[/?]",
};

// One value for each effect, not for each spelling: "/g" and "/down" share Downgrade, while "/f"
// and "/ff" differ because they set different flags. The switch statement in parseCommandLine has
// no default, so a new value needs a case there as well as a row in kSwitches.
enum class Switch {
    Auto, Downgrade, Rewrite, ForceFw, Force, ImageVersion, Vpd, SysFs, Preview, Update, Query, Verbose,
    Silent, Xml, Help, Log, DebugFile, ImageDir, MatrixDir,
};

// valued decides which text findSwitch compares: the part before the first '=' for true, the whole
// word for false. Downgrade already fills the four name slots, so a fifth alias needs a larger
// array.
struct SwitchRow {
    Switch id;
    bool valued;
    const char* names[4];  // without the '/'; unused slots are null
};

// Tested in this order.
constexpr SwitchRow kSwitches[] = {
    {Switch::Auto, false, {"auto", "a"}},
    {Switch::Downgrade, false, {"downgrade", "down", "d", "g"}},
    {Switch::Rewrite, false, {"rewrite", "e"}},
    {Switch::ForceFw, false, {"ff"}},
    {Switch::Force, false, {"f"}},
    {Switch::ImageVersion, true, {"iv"}},
    {Switch::Vpd, false, {"vpd"}},
    {Switch::SysFs, false, {"sysfs"}},
    {Switch::Preview, false, {"preview", "p"}},
    {Switch::Update, false, {"update", "up", "u"}},
    {Switch::Query, false, {"query", "q"}},
    {Switch::Verbose, false, {"verbose", "v"}},
    {Switch::Silent, false, {"s"}},
    {Switch::Xml, false, {"xml"}},
    {Switch::Help, false, {"?", "help", "h"}},
    {Switch::Log, true, {"log", "l"}},
    {Switch::DebugFile, false, {"xv"}},
    {Switch::ImageDir, true, {"id"}},
    {Switch::MatrixDir, true, {"fmd"}},
};

// Names match in full and without regard to case, so "/UP" is Update but "/upd" is nothing. The
// result points into the constant table and stays valid for the whole run; null means an unknown
// switch. An empty arg would make substr(1) throw, so both callers test for the leading '/' first.
const SwitchRow* findSwitch(const std::string& arg) {
    // arg begins with '/'. A valued switch is named by the text before its first '='.
    std::string whole = arg.substr(1);
    // Without an '=' find gives npos and the whole word is kept, so a bare "/log" still finds its
    // row and the caller can report the missing value instead of an unknown switch. "/auto=1"
    // finds no row: an unvalued switch is compared with "auto=1".
    std::string beforeEquals = whole.substr(0, whole.find('='));
    for (const SwitchRow& row : kSwitches) {
        const std::string& name = row.valued ? beforeEquals : whole;
        for (const char* n : row.names) {
            if (n != nullptr && strcasecmp(name.c_str(), n) == 0) {
                return &row;
            }
        }
    }
    return nullptr;
}

// The value of a switch: after the first '=', up to the next '=' (to the end for /log=).
bool switchValue(const std::string& arg, bool toEnd, std::string& value) {
    // False means there was no '=' at all; "/id=" returns true with an empty value, so callers
    // that need a value test for both. "/id=/a=b" gives "/a", whereas "/log=/a=b", read with
    // toEnd, gives "/a=b".
    size_t eq = arg.find('=');
    if (eq == std::string::npos) {
        value.clear();
        return false;
    }
    value = arg.substr(eq + 1);
    if (!toEnd) {
        value = value.substr(0, value.find('='));
    }
    return true;
}

// Returns the code as well as printing it, so that the parser can report and leave in one
// statement. It takes the raw word, and the message shows the switch just as it was typed.
int unknownSwitch(const char* arg) {
    logOutput("\n%s: Error - Unknown switch = %s - Return Code=%d\n\n", grellanUtil, arg, kExitSwitchError);
    return kExitSwitchError;
}

int valueTooLong(const char* name) {
    logOutput("\n%s: Error - the value of the %s switch is too long - Return Code=%d\n\n", grellanUtil, name,
              kExitSwitchError);
    return kExitSwitchError;
}

// "dbg.log" in the current directory, never through a link planted there, and opened without waiting:
// a FIFO or a directory of that name is no debug file.
FILE* openDebugFile() {
    int fd = OpenNamedOutput("dbg.log", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        return nullptr;
    }
    // Once fdopen succeeds the stream owns the descriptor, and fclose in freeGlobals releases
    // both. If it fails the descriptor still belongs to this function and would leak unless closed
    // here.
    FILE* f = ::fdopen(fd, "w");
    if (f == nullptr) {
        ::close(fd);
    }
    return f;
}

// Shared by update and inventory runs. Clearing supported is also a signal: executeRecord reads
// the field afterwards to tell its caller that the adapter belongs in the unsupported count. Call
// it once per record, since each call raises the global counter.
void markUnsupported(HbaRecord& rec) {
    if (verboseFlag != 0) {
        logOutput("\n%s: Unsupported XCNA found! HBA = %s\n", grellanUtil, rec.model);
    }
    logDebugOutput("supported     = false\n");
    rec.supported = 0;
    ++gUNSUP_QB2XCNACount;
}

void describeRecord(const HbaRecord& rec) {
    logDebugOutput("adapterNumber = %d\n", static_cast<int>(rec.adapterNumber));
    logDebugOutput("model         = %s\n", rec.model);
    logDebugOutput("portType      = %s\n", rec.portType);
    // Glimmeron adapters other than Torvik ones keep the type letters apart from the version, so
    // the two are joined here and a boot code line is added. The others show the firmware version
    // alone.
    if (isGlimmeronHBA(&rec) && !isTorvikFCHBA(&rec)) {
        logDebugOutput("fwVersion     = %s%s\n", rec.fwType, rec.fwVersion);
        logDebugOutput("bcVersion     = %s%s\n", rec.bcType, rec.bcVersion);
    } else {
        logDebugOutput("fwVersion     = %s\n", rec.fwVersion);
    }
    logDebugOutput("imageType     = %d\n", static_cast<int>(rec.imageType));
}

// The comparison is exact, and an empty version is not a placeholder: such a record goes on to the
// checks of executeRecord instead of being reported as unknown.
bool isPlaceholderVersion(const char* version) {
    return std::strcmp(version, "N/A") == 0 || std::strcmp(version, "NONE") == 0;
}

// One record of an update run; returns true when it stays unsupported for the verbose summary.
bool executeRecord(HbaRecord& rec) {
    // Stays false for a record whose firmware version is a placeholder, whatever its supported
    // field says, because that path never sets it. The XML Device tag opened below is closed at
    // the end on every path, so an early return added in between would leave the report
    // unbalanced.
    bool countedUnsupported = false;
    if (xmlFlag != 0) {
        printXML_ExecutionModeDeviceTag(&rec);
    }
    if (!isPlaceholderVersion(rec.fwVersion)) {
        if (refuseUnreadRecord(&rec)) {
            // reported and counted as failed
        } else if (!isZQOmbra(&rec) || hasSupportedQB2Firmware(&rec)) {
            // The two ways of choosing an image: from the files found in the firmware directory,
            // or from the line of fwmatrix.txt that matches the adapter. Both are reached only
            // after the record was found readable and its firmware supported.
            if (autoFlag != 0) {
                useAutoDiscovery(&rec);
            } else {
                useFwMatrix(&rec);
            }
        } else {
            // Set before the report is printed, as the report functions are given the record
            // itself. Nothing is downloaded on this path, so no later step replaces the status.
            rec.fwDownloadStatus = 9;  // "Adapter skipped. Unsupported firmware version."
            if (xmlFlag != 0) {
                printXML_UnsupportedHba(&rec);
            } else {
                printExecutionModeQuery(&rec, "NONE", 1);
            }
            markUnsupported(rec);
        }
        countedUnsupported = rec.supported == 0;
    } else {
        logDebugOutput("firmware version N/A!!!\n");
        // Nothing was decided for it: its report says why, not "Download succeeded."
        rec.fwDownloadStatus = 10;  // "Adapter skipped. Unknown firmware version."
        rec.bcDownloadStatus = 12;  // "Adapter skipped. Unknown boot code version."
        if (xmlFlag != 0) {
            printXML_UnsupportedHba(&rec);
        } else {
            printExecutionModeQuery(&rec, "NONE", 0);
        }
    }
    if (xmlFlag != 0) {
        printXML_CloseTag("Device", 1);
    }
    return countedUnsupported;
}

// Counts the record as a query whether or not its data is good; numFailedQueries is the part of
// numQueries with errors. The report is printed before the support check, so the verbose
// "Unsupported" message follows the adapter's own lines.
void inventoryRecord(HbaRecord& rec) {
    logDebugOutput("operation     = query only\n");
    LogMessage(LogFp, "operation     = query only");
    ++numQueries;
    if (errorInHbaData(&rec) != 0) {
        ++numFailedQueries;
    }
    printInventoryModeQuery(&rec, "NONE", 0);
    if (isZQOmbra(&rec) && !hasSupportedQB2Firmware(&rec)) {
        markUnsupported(rec);
    }
}

}  // namespace

// /p, /q, /xml and /vpd are not operations. That is why validArguments refuses "/auto /p", and why
// runPhases asks here before it prints the execution summary and picks the final status message.
int isOperation() {
    return downgradeFlag != 0 || rewriteFlag != 0 || updateFlag != 0 || forceFwFlag != 0 || forceBiosFlag != 0 ? 1
                                                                                                                : 0;
}

// Must run before the command line is read, because error messages and the help print grellanUtil
// and grellanType. It leaves the switch flags to parseCommandLine and does not touch binDIR, which
// runPhases has filled by then, nor the open file pointers.
void initGlobals() {
    copyField(grellanUtil, "grellan");
    copyField(grellanType, "grellanoffline");
    copyField(cmdUtil, "tolvane");
    copyField(LIBSYSFS_PATH, "/lib64/libsysfs.so.2");
    copyField(LIBSYSFS_PATH2, "/usr/lib64/libsysfs.so.2");
    numDownloads = numFailedDownloads = 0;
    numSLI4Downloads = numSLI4FailedDownloads = numSLI4DlNoRebootReq = 0;
    numIntRebootDownloads = 0;
    numQueries = numFailedQueries = 0;
    knownHbaCount = fwMatch = 0;
    gHbaCount = gCNACount = gFCCount = gFCOECount = gISCSICount = gNICCount = 0;
    gBCDownloadCapableCount = gUNSUP_QB2XCNACount = 0;
    TOLVANE_DOWNLOAD = ETHTOOL_DOWNLOAD = SYSFS_DOWNLOAD = 0;
    gDRIVER_STATE = 0;
    gPowerCycleReq = 0;
    hbalist.clear();
    fwfilelist.clear();
    bcfilelist.clear();
}

// Each early exit of runPhases after the switches are read goes through here once, either directly
// or inside initImageDirectory. The adapter list and the image list are gone afterwards, so any
// result taken from them has to be worked out before the call.
void freeGlobals() {
    freeHbaList();
    fwfilelist.clear();
    bcfilelist.clear();
    logOutput("\n");
    // The /log= file stays open until the run's outputs are settled: a report that could not be
    // written is still told there.
    for (FILE** f : {&matrix, &dbgLog}) {
        // The pointer is cleared after closing, so a second call closes nothing twice, and a null
        // matrix again means to verifyFWmatrixExists that no table is open.
        if (*f != nullptr) {
            std::fclose(*f);
            *f = nullptr;
        }
    }
}

// Builds "12.0.1280.5" into versionString. runPhases calls it before parsing, since displayHelp
// prints that text even when the switches are wrong.
void getVersionString() {
    std::snprintf(versionString, sizeof versionString, "%d.%d.%d.%d", 12, 0, 1280, 5);
    logDebugOutput("[grellan version]\n");
    logDebugOutput("%s\n", versionString);
}

int superUser() {
    // The effective user id counts, so a program started through sudo or with the set-uid bit
    // passes.
    return ::geteuid() == 0 ? 1 : 0;
}

// All flags are cleared first, so the function can be called again in one process. The first bad
// word ends the parse at once: flags set by earlier words remain, a log file already opened stays
// open, and no debug file is created. When /iv, /id or /fmd is repeated the last value wins; a
// second /log is an error.
int parseCommandLine(int argc, char* argv[]) {
    autoFlag = downgradeFlag = rewriteFlag = updateFlag = forceFwFlag = forceBiosFlag = 0;
    previewFlag = queryFlag = verboseFlag = silentFlag = xmlFlag = vpdFlag = 0;
    sysFsDiscoFlag = imageVerFlag = helpFlag = debugFlag = 0;
    int result = kExitSwitchError;
    for (int i = 1; i < argc; ++i) {
        const char* raw = argv[i] != nullptr ? argv[i] : "";
        std::string arg = raw;
        if (arg.empty() || arg[0] != '/') {
            return unknownSwitch(raw);
        }
        const SwitchRow* row = findSwitch(arg);
        if (row == nullptr) {
            return unknownSwitch(raw);
        }
        // /xv by itself asks for nothing, so it does not lift the initial error code: "/xv" alone
        // returns 4 and shows the help, while "/xv /q" returns 0.
        if (row->id != Switch::DebugFile) {
            result = 0;
        }
        std::string value;
        switch (row->id) {
        case Switch::Auto: autoFlag = 1; break;
        case Switch::Downgrade: downgradeFlag = 1; break;
        case Switch::Rewrite: rewriteFlag = 1; break;
        case Switch::ForceFw: forceFwFlag = 1; break;
        // /f asks for firmware and boot code together; /ff sets just the firmware flag. No switch
        // sets forceBiosFlag alone.
        case Switch::Force:
            forceFwFlag = 1;
            forceBiosFlag = 1;
            break;
        case Switch::ImageVersion:
            if (!switchValue(arg, false, value) || value.empty()) {
                logOutput("\n%s: Error - Invalid use of the image version switch. This switch requires an argument "
                          "- Return Code=%d\n\n",
                          grellanUtil, kExitSwitchError);
                return kExitSwitchError;
            }
            // The limit leaves room for the terminating zero. A value that does not fit is
            // refused, not cut, because a shortened path would name some other file.
            if (value.size() > sizeof gImageVersion - 1) {
                return valueTooLong("/iv");
            }
            imageVerFlag = 1;
            copyField(gImageVersion, value.c_str());
            break;
        case Switch::Vpd: vpdFlag = 1; break;
        case Switch::SysFs: sysFsDiscoFlag = 1; break;
        case Switch::Preview: previewFlag = 1; break;
        case Switch::Update: updateFlag = 1; break;
        case Switch::Query: queryFlag = 1; break;
        case Switch::Verbose: verboseFlag = 1; break;
        case Switch::Silent: silentFlag = 1; break;
        case Switch::Xml: xmlFlag = 1; break;
        case Switch::Help: helpFlag = 1; break;
        case Switch::Log: {
            // One log file for each run. The pointer survives the parse, so a caller that parses
            // again in the same process has to close the file and clear the pointer first, as the
            // fuzz harness does.
            if (logfile != nullptr) {
                logOutput("\n%s: Error - cannot open multiple log files - Return Code=%d\n\n", grellanUtil,
                          kExitSwitchError);
                return kExitSwitchError;
            }
            // The value runs to the end of the word, so a log path may itself contain '='. With no
            // '=' at all, value is left empty and the message below shows no name.
            bool hasValue = switchValue(arg, true, value);
            if (!hasValue || value.empty() || !openLogFile(value.c_str())) {
                logOutput("\n%s: Error - unable to open logfile %s - Return Code=%d\n\n", grellanUtil,
                          value.c_str(), kExitSwitchError);
                return kExitSwitchError;
            }
            break;
        }
        case Switch::DebugFile:
            if (debugFlag == 0) {
                debugFlag = 1;
            }
            break;
        case Switch::ImageDir:
        case Switch::MatrixDir: {
            const bool image = row->id == Switch::ImageDir;
            // dir is a plain pointer, so the length check and the copy below take their size from
            // baseImageDIR for both switches. This needs baseFwmatrixtDIR to be at least as large;
            // keep the two arrays the same size.
            char* dir = image ? baseImageDIR : baseFwmatrixtDIR;
            dir[0] = '\0';
            if (!switchValue(arg, false, value) || value.empty()) {
                if (image) {
                    logOutput("\n%s: Error - Invalid use of the image directory switch. This switch requires an "
                              "argument - Return Code=%d\n\n",
                              grellanUtil, kExitSwitchError);
                } else {
                    logOutput("\n%s: Error - Invalid use of the fwmatrix.txt directory switch. This switch "
                              "requires an argument - Return Code=%d\n\n",
                              grellanUtil, kExitSwitchError);
                }
                return kExitSwitchError;
            }
            if (value.size() > sizeof baseImageDIR - 1) {
                return valueTooLong(image ? "/id" : "/fmd");
            }
            std::snprintf(dir, sizeof baseImageDIR, "%s", value.c_str());
            break;
        }
        }
    }
    // Done after the loop, so a rejected line leaves no dbg.log behind and printSwitches sees the
    // final flags. A stream that is already open is kept. Failure to open the file is reported but
    // does not change the result: the run goes on without it.
    if (debugFlag != 0) {
        if (dbgLog == nullptr) {
            dbgLog = openDebugFile();
        }
        if (dbgLog == nullptr) {
            logOutput("\n%s: Error - unable to open %s!\n", grellanUtil, "dbg.log");
        } else {
            printSwitches();
        }
    }
    // No arguments at all is a request for help, not an error, so the 4 that result started with
    // is replaced by 0.
    if (argc <= 1) {
        helpFlag = 1;
        result = 0;
    }
    return result;
}

int validArguments() {
    // Force overrides the other operations instead of conflicting with them. Clearing their flags
    // must come before the tests below: "/ff /rewrite /update" passes as a plain force run, while
    // "/rewrite /update" is refused. Code that reads these flags therefore has to run after this
    // function.
    if (forceFwFlag != 0 || forceBiosFlag != 0) {
        downgradeFlag = rewriteFlag = updateFlag = 0;
    }
    if (rewriteFlag != 0 && (updateFlag != 0 || downgradeFlag != 0)) {
        logOutput("\nInvalid options: /rewrite cannot be used with /update or /downgrade");
        return 0;
    }
    if (downgradeFlag != 0 && updateFlag != 0) {
        logOutput("\nInvalid options: /downgrade cannot be used with /update or /rewrite");
        return 0;
    }
    if (autoFlag != 0 && isOperation() == 0) {
        logOutput("\nInvalid options: /auto requires an additional operational switch");
        return 0;
    }
    // /vpd only changes what other output shows, so it needs something that prints adapters. "/vpd
    // /q" passes; "/vpd /p" does not, as preview is no operation.
    if (vpdFlag != 0 && isOperation() == 0 && xmlFlag == 0 && queryFlag == 0) {
        logOutput("\nInvalid options: /vpd requires an additioanl operational switch");
        return 0;
    }
    return 1;
}

void displayHelp() {
    logOutput("\n%s v%s - Vantry CNA Firmware Update Utility\n", grellanType, versionString);
    logOutput("\n%s ", grellanUtil);
    int n = 0;
    for (const char* item : kHelpUsage) {
        logOutput("%s ", item);
        ++n;
        // Positions in kHelpUsage after which the line is broken; they give rows of 6, 5, 5 and 5
        // items.
        if (n == 6 || n == 11 || n == 16 || n == 21) {
            logOutput("\n    ");
        }
    }
    for (const char* line : kHelpDetail) {
        logOutput("\n%s", line);
    }
}

// /id and /fmd are independent, and each takes precedence over the program directory for its own
// paths. With /id=/opt/img the images are sought in "/opt/img/firmware/" and "/opt/img/boot/",
// while the matrix still comes from binDIR. binDIR is joined without a separator, so it has to end
// in '/'.
void defineDirectoryPaths() {
    fwDIR[0] = bcDIR[0] = fwMatrix[0] = '\0';
    // Nothing is ever built from an unknown program directory: those paths stay empty.
    if (baseImageDIR[0] != '\0') {
        std::snprintf(fwDIR, sizeof fwDIR, "%s%s%s%s", baseImageDIR, "/", "firmware", "/");
        std::snprintf(bcDIR, sizeof bcDIR, "%s%s%s%s", baseImageDIR, "/", "boot", "/");
    } else if (binDIR[0] != '\0') {
        std::snprintf(fwDIR, sizeof fwDIR, "%s%s%s", binDIR, "firmware", "/");
        std::snprintf(bcDIR, sizeof bcDIR, "%s%s%s", binDIR, "boot", "/");
    }
    if (baseFwmatrixtDIR[0] != '\0') {
        std::snprintf(fwMatrix, sizeof fwMatrix, "%s%s%s", baseFwmatrixtDIR, "/", "fwmatrix.txt");
    } else if (binDIR[0] != '\0') {
        std::snprintf(fwMatrix, sizeof fwMatrix, "%s%s", binDIR, "fwmatrix.txt");
    }
    copyField(SYSFS_FW_DIRECTORY, "/lib/firmware");
    logDebugOutput("[Directory Paths]\n");
    logDebugOutput("%-20s : %s\n", "Firmware path", fwDIR);
    logDebugOutput("%-20s : %s\n", "Bootcode path", bcDIR);
    logDebugOutput("%-20s : %s\n", "Bin path", binDIR);
    logDebugOutput("%-20s : %s\n", "Fwmatrix.txt", fwMatrix);
    logDebugOutput("%-20s : %s\n\n", "CLI util", cmdUtil);
}

void defineTempPath() {
    // Command output comes back through a pipe of this process; no capture file is shared.
    logDebugOutput("[Temp file]\n");
    logDebugOutput("%s\n", "(none: output captured through a pipe)");
}

// Needs fwDIR from defineDirectoryPaths and the flags as validArguments left them. Without /auto
// or without an operation it does nothing and returns 0.
int initImageDirectory() {
    if (autoFlag == 0 || (downgradeFlag == 0 && forceFwFlag == 0 && rewriteFlag == 0 && updateFlag == 0)) {
        return 0;
    }
    logDebugOutput("\n[Auto Firmware Discovery]\n");
    int status = 0;
    fwfilelist = makeFileNameList(fwDIR, &status, kPurposeFirmware);
    // Only a missing directory stops the run. With any other status the run goes on with whatever
    // list came back, which may be empty. The globals are freed here, so the caller returns 6
    // without freeing them again.
    if (status == 6) {
        logOutput("\n%s: Error - the firmware subdirectory was not found - Return Code=%d\n\n", grellanUtil, 6);
        freeGlobals();
        return 6;
    }
    logDebugOutput("\n[Firmware List]\n");
    printCLUImageList(fwfilelist);
    return 0;
}

int verifyFWmatrixExists() {
    if (autoFlag != 0) {
        return 0;
    }
    // Starts as "not found", so an empty fwMatrix, for which no open is tried, gets that message.
    // errno is read straight after the failed open, before another call can change it. On success
    // the table stays open in matrix for the rest of the run, and freeGlobals closes it.
    int err = ENOENT;
    if (matrix == nullptr && fwMatrix[0] != '\0' && !openFwMatrix(fwMatrix)) {
        err = errno;
    }
    if (matrix == nullptr) {
        // No table there (nothing, or no file: a directory, a FIFO) is "not found"; a table that is
        // there but cannot be read says why.
        if (err == ENOENT || err == ENOTDIR || err == EISDIR || err == EINVAL) {
            logOutput("\n%s: Error - fwmatrix update table not found - Return Code=%d\n\n", grellanUtil, 2);
        } else {
            logOutput("\n%s: Error - unable to read fwmatrix update table: %s - Return Code=%d\n\n", grellanUtil,
                      std::strerror(err), 2);
        }
        return 2;
    }
    return 0;
}

// The conditions are tested from left to right, so the configuration file is written back only
// when gDRIVER_STATE is 1 on a RHEL 5 host. A failed restore is noted as a lost output and does
// not stop the summary that follows.
void finishDriverHandling() {
    if (gDRIVER_STATE == 1 && isRHEL5() != 0 && restore_modprobe_file() != 0) {
        noteLostOutput("/etc/modprobe.conf");
    }
}

namespace {

// /xml anywhere on the line, by the parser's own rules (a later error does not hide it).
bool xmlOnCommandLine(int argc, char* argv[]) {
    // Each word is looked up by itself, so an unknown word before /xml does not end the search as
    // it ends the parse. "/XML" counts, "/xml=1" does not.
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && argv[i][0] == '/') {
            const SwitchRow* row = findSwitch(argv[i]);
            if (row != nullptr && row->id == Switch::Xml) {
                return true;
            }
        }
    }
    return false;
}

// Cheap checks come first and adapters are touched last. Exit codes given here are 8 for
// privileges, 4 for bad switches, 2 for invalid options, an unknown program directory, the matrix
// or the listing, 20 for SysFS, 6 for the firmware directory and 5 for no adapters; otherwise the
// status message functions supply the code.
int runPhases(int argc, char* argv[]) {
    // Comes before everything else because binDIR is used on the next line and later for the
    // default paths.
    getBinDirectory(argv);
    if (fileExist("vnydbg.log", binDIR) == 0 && OpenIniFile() == 1) {
        ProcessIniFile();
    }
    LogMessage(LogFp, "########started execution of grellan########");
    initGlobals();
    // Tested before the switches are read, so /h and /iv also need root. No file of freeGlobals
    // has been opened yet, so this exit does without it.
    if (superUser() == 0) {
        logOutput("\n%s: Error - insufficient privileges - Return Code=%d\n\n", grellanUtil, 8);
        return 8;
    }
    getVersionString();

    int result = parseCommandLine(argc, argv);
    // A switch error and a help request share this exit: the help follows the error message with
    // code 4, or stands alone with code 0.
    if (result != 0 || helpFlag != 0) {
        displayHelp();
        freeGlobals();
        return result;
    }
    defineDirectoryPaths();
    defineTempPath();
    if (validArguments() == 0) {
        logOutput("\n%s: Error - invalid switch options - Return Code=%d\n\n", grellanUtil, 2);
        freeGlobals();
        return 2;
    }
    if (sysFsDiscoFlag != 0 && isLibSysfsAvailable() == 0) {
        logOutput("\n%s: Error - SysFS discovery is not available - Return Code=%d\n\n", grellanUtil, 20);
        freeGlobals();
        return 20;
    }
    // Showing a version needs neither the matrix nor an adapter, so it ends the run before those
    // are looked for, and it works even when binDIR is unknown. The code of the display becomes
    // the exit code.
    if (imageVerFlag != 0) {
        result = printDecodedImageVersion(gImageVersion);
        freeGlobals();
        return result;
    }
    if (binDIR[0] == '\0') {
        // The utility, the matrix and the images are all found relative to the program.
        logOutput("\n%s: Error - the program directory could not be determined - Return Code=%d\n\n", grellanUtil,
                  2);
        freeGlobals();
        return 2;
    }
    // An inventory run needs the table to exist too, since only /auto skips this test. The check
    // of its lines below is left to runs that will use them.
    if (verifyFWmatrixExists() != 0) {
        freeGlobals();
        return 2;
    }
    const bool inventory = isInventoryMode() != 0;
    if (autoFlag == 0 && !inventory) {
        verifyFWmatrixEntries();
    }
    if (initImageDirectory() == 6) {
        return 6;
    }
    if (sysFsDiscoFlag != 0 && isKqnetDriverLoaded() != 0) {
        selectKernelFlashMethod();
    }

    TOLVANE_DOWNLOAD = 1;
    // A missing utility is not an error by itself: the kernel discovery below may still find
    // functions. If neither source yields a record, the run ends with code 5.
    if (isCommandAvailable(cmdUtil) == 0) {
        logDebugOutput("\n[Executing listattr command]\n");
        // A listing the utility failed to give is no empty server: the run would report adapters it
        // could not see as "not found" and a caller would take that for nothing to inventory.
        if (makeHbaList() != 0) {
            logOutput("\n%s: Error - the HBA listing could not be obtained - Return Code=%d\n\n", grellanUtil, 2);
            freeGlobals();
            return 2;
        }
    }
    if (ETHTOOL_DOWNLOAD != 0 || SYSFS_DOWNLOAD != 0) {
        discoverKernelFunctions();
    }
    // These three steps work on the whole list, so they follow both discovery sources, and they
    // come before the FCoE and iSCSI records are deleted below, which they therefore still see.
    setParentCNAFunction();
    setCNANumbers();
    appendCNAParentFunction();
    if (gHbaCount == 0) {
        logOutput("\n%s: Error - no supported Vantry HBAs found - Return Code=%d\n\n", grellanUtil, 5);
        freeGlobals();
        return 5;
    }
    if (ETHTOOL_DOWNLOAD != 0 || SYSFS_DOWNLOAD != 0) {
        deleteHba(kFunctionFCoE);
        deleteHba(kFunctionISCSI);
    }
    printHbaList();
    // No XML element of the report is opened before this point, so the early exits above leave
    // none to close. The same inventory value picks the name again for the closing tag.
    if (xmlFlag != 0) {
        printXML_OpenVersionTag();
        printXML_OpenSVMTag(inventory ? "Inventory" : "Execution");
    }
    logDebugOutput("[Begin execution]\n");
    LogMessage(LogFp, "[Begin execution]");

    int unsupportedCount = 0;
    // The records are taken by reference: execution writes download statuses and the supported
    // mark into them, and a copy would lose these for the reports that follow.
    for (HbaRecord& rec : hbalist) {
        describeRecord(rec);
        if (inventory) {
            inventoryRecord(rec);
        } else if (executeRecord(rec)) {
            ++unsupportedCount;
        }
    }

    finishDriverHandling();
    if (verboseFlag != 0 && isOperation() != 0) {
        printVerboseSummary(unsupportedCount);
    }
    int code = 0;
    if (isOperation() != 0) {
        code = printExecutionModeStatusMsg();
    } else if (inventory) {
        code = printInventoryModeStatusMsg();
    } else if (xmlFlag == 0) {
        logOutput("\n\n%s: Operation complete - Return Code=%d\n\n", grellanUtil, code);
    }
    // Printed before the closing XML tag so that a reboot notice stays inside the report. An
    // inventory run flashes nothing and has none to give.
    if (!inventory) {
        printRebootMessage();
    }
    if (xmlFlag != 0) {
        printXML_CloseSVMTag(inventory ? "Inventory" : "Execution");
    }
    freeGlobals();
    return code;
}

}  // namespace

// xmlRequested is set before the run because runPhases can leave before it parses the switches,
// for example for lack of privileges. settleOutputs receives the run's code and decides the final
// one; the log file is still open then, as freeGlobals leaves it alone.
int grellanMain(int argc, char* argv[]) {
    xmlRequested = xmlOnCommandLine(argc, argv) ? 1 : 0;
    return settleOutputs(runPhases(argc, argv));
}
