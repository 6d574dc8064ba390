// grellan's global state, its output channels and the command runner.
#include "grellan_common.h"

#include "FormatText.h"
#include "LogMessageCommon.h"
#include "NamedFile.h"
#include "ProcessRunner.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

char grellanUtil[32] = "";
char grellanType[32] = "";
char cmdUtil[32] = "";
char versionString[32] = "";
char LIBSYSFS_PATH[64] = "";
char LIBSYSFS_PATH2[64] = "";

uint32_t autoFlag, downgradeFlag, rewriteFlag, updateFlag, forceFwFlag, forceBiosFlag;
uint32_t previewFlag, queryFlag, verboseFlag, silentFlag, xmlFlag, vpdFlag;
uint32_t sysFsDiscoFlag, imageVerFlag, helpFlag, debugFlag;

char baseImageDIR[221] = "";
char baseFwmatrixtDIR[221] = "";
char fwDIR[254] = "";
char bcDIR[254] = "";
char fwMatrix[254] = "";
char SYSFS_FW_DIRECTORY[16] = "";
char gImageVersion[254] = "";

FILE* matrix = nullptr;
FILE* logfile = nullptr;
FILE* dbgLog = nullptr;

uint16_t numDownloads, numFailedDownloads;
uint16_t numSLI4Downloads, numSLI4FailedDownloads, numSLI4DlNoRebootReq;
uint16_t numIntRebootDownloads;
uint16_t numQueries, numFailedQueries;
uint16_t knownHbaCount, fwMatch;
uint16_t gHbaCount, gCNACount, gFCCount, gFCOECount, gISCSICount, gNICCount;
uint16_t gBCDownloadCapableCount, gUNSUP_QB2XCNACount;

uint32_t TOLVANE_DOWNLOAD, ETHTOOL_DOWNLOAD, SYSFS_DOWNLOAD;
uint16_t gDRIVER_STATE;
uint16_t gPowerCycleReq;

char buffer[kCaptureSize];
CommandCapture gCapture;

void copyBounded(char* dst, size_t size, const char* text, size_t limit) {
    if (dst == nullptr || size == 0) {
        return;
    }
    size_t n = text != nullptr ? strnlen(text, std::min(size - 1, limit)) : 0;
    if (n > 0) {
        std::memmove(dst, text, n);
    }
    dst[n] = '\0';
}

uint32_t xmlRequested;

namespace {

// The first failure of each output the run owes (an errno), and what else could not be written.
int gStdoutError;
int gLogError;
std::string gLogName;
std::vector<std::string> gLost;

void noteError(int& slot) {
    if (slot == 0) {
        slot = errno != 0 ? errno : EIO;
    }
}

void writeTo(FILE* file, const std::string& text, int& error) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
        noteError(error);
    }
}

// Standard output unless /s, and the /log= file when open.
void writeOutput(const std::string& text) {
    if (silentFlag == 0) {
        writeTo(stdout, text, gStdoutError);
    }
    if (logfile != nullptr) {
        writeTo(logfile, text, gLogError);
    }
    flushStandardOutput();
}

bool succeeded(int code) {
    // All done, nothing to do, and the same with unsupported adapters skipped.
    return code == 0 || code == 1 || code == 11 || code == 12;
}

}  // namespace

void flushStandardOutput() {
    errno = 0;
    if (std::fflush(stdout) != 0) {
        noteError(gStdoutError);
    }
}

int logOutput(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    if (xmlFlag == 0 && xmlRequested == 0) {
        writeOutput(text);
        return static_cast<int>(text.size());
    }
    // With /xml standard output carries the document alone, so that a reader can parse it whole:
    // what the run says beside it goes to standard error, the log file and the debug file.
    if (silentFlag == 0) {
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
    if (logfile != nullptr) {
        writeTo(logfile, text, gLogError);
    }
    if (dbgLog != nullptr) {
        std::fwrite(text.data(), 1, text.size(), dbgLog);
    }
    return static_cast<int>(text.size());
}

bool openLogFile(const char* name) {
    logfile = OpenUserOutputStream(name, "a");  // the user's choice: a pipe or FIFO may take it
    if (logfile == nullptr) {
        return false;
    }
    gLogName = name;
    gLogError = 0;
    return true;
}

void noteLostOutput(const char* what) {
    gLost.emplace_back(what != nullptr ? what : "");
}

int settleOutputs(int code) {
    if (!FlushOutputStream(stdout)) {
        noteError(gStdoutError);
    }
    if (logfile != nullptr && !FlushOutputStream(logfile)) {
        noteError(gLogError);
    }
    auto lostCode = [](int c) { return succeeded(c) ? kExitOutputLost : c; };
    // A report that could not be written never changes what the code says happened to the adapters:
    // after a download went through, its code stands and the loss is told on standard error. A file
    // the run had to put back is no report: losing it fails the run whatever the downloads did.
    const bool adaptersWritten = previewFlag == 0 && numDownloads > numFailedDownloads;
    auto reportLostCode = [&](int c) { return adaptersWritten ? c : lostCode(c); };
    if (gStdoutError != 0 || gLogError != 0) {
        code = reportLostCode(code);
    }
    if (!gLost.empty()) {
        code = lostCode(code);
    }
    std::string report;
    if (gStdoutError != 0) {
        AppendText(report, "\n%s: Error - unable to write to standard output: %s - Return Code=%d\n\n", grellanUtil,
                   std::strerror(gStdoutError), code);
    }
    for (const std::string& what : gLost) {
        AppendText(report, "\n%s: Error - unable to write %s - Return Code=%d\n\n", grellanUtil, what.c_str(), code);
    }
    // The log gets the reasons while it still takes text; then it is closed, and that must work too.
    if (logfile != nullptr) {
        if (gLogError == 0 && !report.empty()) {
            writeTo(logfile, report, gLogError);
        }
        if (!CloseOutputStream(logfile)) {
            noteError(gLogError);
        }
        logfile = nullptr;
    }
    if (gLogError != 0) {
        code = reportLostCode(code);
        AppendText(report, "\n%s: Error - unable to write logfile %s: %s - Return Code=%d\n\n", grellanUtil,
                   gLogName.c_str(), std::strerror(gLogError), code);
    }
    std::fputs(report.c_str(), stderr);
    std::fflush(stderr);
    gStdoutError = gLogError = 0;
    gLost.clear();
    return code;
}

int xmlOutput(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    writeOutput(text);
    return static_cast<int>(text.size());
}

int logDebugOutput(const char* format, ...) {
    int n = 0;
    if (dbgLog != nullptr) {
        va_list args;
        va_start(args, format);
        std::string text = FormatTextV(format, args);
        va_end(args);
        n = static_cast<int>(std::fwrite(text.data(), 1, text.size(), dbgLog));
    }
    flushStandardOutput();
    return n;
}

std::string describeCommand(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& a : argv) {
        if (!line.empty()) {
            line += ' ';
        }
        bool quote = a.empty() || a.find_first_of(" \t\"'") != std::string::npos;
        if (quote) {
            line += '"';
            line += a;
            line += '"';
        } else {
            line += a;
        }
    }
    return line;
}

int isCommandAvailable(const char* name) {
    logDebugOutput("\n[isCommandAvailable]\n");
    logDebugOutput("Command = %s\n", name != nullptr ? name : "");
    int result = 1;
    // Only the copy beside the program counts: that is the one that is run, whatever PATH holds.
    if (name != nullptr && name[0] != '\0' && binDIR[0] != '\0') {
        std::string path = std::string(binDIR) + name;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0) {
            result = 0;
        }
    }
    logDebugOutput(result == 0 ? "Yes - stat succeeded!\n" : "No - stat failed!\n");
    logDebugOutput("\n");
    return result;
}

std::vector<std::string> utilityCommand(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv;
    argv.reserve(arguments.size() + 1);
    argv.push_back(std::string(binDIR) + cmdUtil);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

namespace {

// Runs argv with standard output captured; standard error stays ours, as the shell form left it.
// False when the program could not be started (the reason goes to standard error).
bool runCaptured(const std::vector<std::string>& argv, std::string& out, uint16_t* exitStatus) {
    out.clear();
    if (argv.empty() || argv[0].empty()) {
        if (exitStatus != nullptr) {
            *exitStatus = 127;
        }
        return false;
    }
    RunRequest req;
    req.argv = argv;
    req.captureStdout = true;
    req.captureStderr = false;
    // The child writes to our standard output's place after what we wrote so far.
    flushStandardOutput();
    if (logfile != nullptr && std::fflush(logfile) != 0) {
        noteError(gLogError);
    }
    RunResult r = RunProgram(req);
    if (exitStatus != nullptr) {
        *exitStatus = static_cast<uint16_t>(r.status & 0xFFFF);
    }
    logDebugOutput("Raw     returnStatus = %d\n", r.status);
    logDebugOutput("Shifted returnStatus = %d\n", r.status);
    if (r.status == 127 && !r.err.empty()) {
        // Only a start failure fills err while standard error is not captured.
        std::fputs(r.err.c_str(), stderr);
        return false;
    }
    out = std::move(r.out);
    return true;
}

void announce(const std::vector<std::string>& argv) {
    std::string line = describeCommand(argv);
    if (verboseFlag != 0) {
        logOutput("\n%s:  executing command : %s\n", grellanUtil, line.c_str());
    }
    rm_fprintf(LogFp, "%s:  executing command : %s\n", grellanUtil, line.c_str());
}

void complete(uint16_t status, int result) {
    if (verboseFlag != 0) {
        logOutput("\n%s : Command complete - Command Return Code = %d - Temp File Status = %d\n\n",
                  grellanUtil, status, result);
    }
    rm_fprintf(LogFp, "\n%s : Command complete - Command Return Code = %d - Temp File Status = %d\n\n",
               grellanUtil, status, result);
}

}  // namespace

int executeSystemCommand(const std::vector<std::string>& argv, std::string& capture, uint16_t* exitStatus) {
    capture.clear();
    announce(argv);
    std::string out;
    uint16_t status = 0;
    int result = runCaptured(argv, out, &status) ? 0 : 1;
    if (exitStatus != nullptr) {
        *exitStatus = status;
    }
    if (result == 0) {
        // Whole lines while they fit in the capture buffer; the first one that does not ends it.
        size_t pos = 0;
        while (pos < out.size()) {
            size_t nl = out.find('\n', pos);
            size_t end = nl == std::string::npos ? out.size() : nl + 1;
            size_t len = end - pos;
            if (len >= kCaptureSize - 1 - capture.size()) {
                break;
            }
            capture.append(out, pos, len);
            pos = end;
        }
        if (!capture.empty()) {
            capture.pop_back();
        }
    }
    std::snprintf(buffer, sizeof buffer, "%s", capture.c_str());
    if (verboseFlag != 0) {
        logOutput("\n");
        if (!capture.empty()) {
            logOutput("%s", capture.c_str());
        }
    }
    complete(status, result);
    return result;
}

int executeSystemCommandMerged(const std::vector<std::string>& argv, std::string& output, uint16_t* exitStatus) {
    output.clear();
    announce(argv);
    int result = 1;
    uint16_t status = 127;
    if (!argv.empty() && !argv[0].empty()) {
        RunRequest req;
        req.argv = argv;
        req.captureStdout = true;
        req.mergeStderr = true;
        flushStandardOutput();
        RunResult r = RunProgram(req);
        status = static_cast<uint16_t>(r.status & 0xFFFF);
        logDebugOutput("Raw     returnStatus = %d\n", r.status);
        logDebugOutput("Shifted returnStatus = %d\n", r.status);
        if (r.status == 127 && !r.err.empty()) {
            std::fputs(r.err.c_str(), stderr);
        } else {
            output = std::move(r.out);
            result = 0;
        }
    }
    if (exitStatus != nullptr) {
        *exitStatus = status;
    }
    complete(status, result);
    return result;
}

int executeSystemCommandWithNoBuf(const std::vector<std::string>& argv, uint16_t* exitStatus) {
    announce(argv);
    gCapture = CommandCapture{};
    std::string out;
    uint16_t status = 0;
    bool started = runCaptured(argv, out, &status);
    if (exitStatus != nullptr) {
        *exitStatus = status;
    }
    int result = 1;
    if (started) {
        gCapture.exists = true;
        gCapture.text = std::move(out);
        result = 0;
    }
    complete(status, result);
    return result;
}

int executeUtilityCommand(const std::vector<std::string>& arguments, std::string& capture, uint16_t* exitStatus) {
    if (binDIR[0] == '\0') {
        // Without the program directory there is no utility to run (never one found on PATH).
        capture.clear();
        if (exitStatus != nullptr) {
            *exitStatus = 127;
        }
        return 1;
    }
    return executeSystemCommand(utilityCommand(arguments), capture, exitStatus);
}

int executeUtilityCommandWithNobuf(const std::vector<std::string>& arguments, uint16_t* exitStatus) {
    if (binDIR[0] == '\0') {
        gCapture = CommandCapture{};
        if (exitStatus != nullptr) {
            *exitStatus = 127;
        }
        return 1;
    }
    return executeSystemCommandWithNoBuf(utilityCommand(arguments), exitStatus);
}

int getCharacterCountFromTempFile(uint32_t* count) {
    logDebugOutput("\n[getCharacterCountFromTempFile]\nOpening the temp file\n");
    if (count != nullptr) {
        *count = 0;
    }
    if (!gCapture.exists || count == nullptr) {
        logDebugOutput("Could not open the temp file\n");
        return 4;
    }
    logDebugOutput("Calculating the temp file character count\n");
    *count = static_cast<uint32_t>(gCapture.text.size());
    logDebugOutput("Character count = %d\n", static_cast<int>(*count));
    return *count == 0 ? 4 : 0;
}

int getBufferDataFromTempFile(char* text, uint32_t count) {
    logDebugOutput("\n[getBufferDataFromTempFile]\nOpening the temp file\n");
    if (!gCapture.exists || text == nullptr) {
        logDebugOutput("Could not open the temp file\n");
        return 4;
    }
    // Store up to count + 1 characters, then end the text on the last one stored.
    size_t stored = std::min<size_t>(gCapture.text.size(), static_cast<size_t>(count) + 1);
    std::memcpy(text, gCapture.text.data(), stored);
    text[stored == 0 ? 0 : stored - 1] = '\0';
    if (verboseFlag != 0) {
        logOutput("%s\n", text);
    }
    logDebugOutput("%s", text);
    logDebugOutput("Output length = %d\n", static_cast<int>(std::strlen(text)));
    return 0;
}

void removeCaptureFile() {
    gCapture = CommandCapture{};
}

void bringUpNicInterface(const char* interface) {
    std::string capture;
    uint16_t status = 0;
    executeSystemCommand({"ip", "link", "set", "dev", interface != nullptr ? interface : "", "up"},
                         capture, &status);
}

void bringDownNicInterface(const char* interface) {
    std::string capture;
    uint16_t status = 0;
    executeSystemCommand({"ip", "link", "set", "dev", interface != nullptr ? interface : "", "down"},
                         capture, &status);
}
