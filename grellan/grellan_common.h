// grellan's global state, its two output channels and the command runner.
#ifndef GRELLAN_COMMON_H
#define GRELLAN_COMMON_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Program names and version.
extern char grellanUtil[32];   // "grellan": begins every message
extern char grellanType[32];   // "grellanoffline": the help banner's name
extern char cmdUtil[32];       // "tolvane"
extern char versionString[32]; // 12.0.1280.5
extern char LIBSYSFS_PATH[64];
extern char LIBSYSFS_PATH2[64];

// Switch flags, 0 or 1.
extern uint32_t autoFlag, downgradeFlag, rewriteFlag, updateFlag, forceFwFlag, forceBiosFlag;
extern uint32_t previewFlag, queryFlag, verboseFlag, silentFlag, xmlFlag, vpdFlag;
extern uint32_t sysFsDiscoFlag, imageVerFlag, helpFlag, debugFlag;

// Paths; directories end in '/'.
extern char baseImageDIR[221];
extern char baseFwmatrixtDIR[221];
extern char fwDIR[254];
extern char bcDIR[254];
extern char fwMatrix[254];
extern char SYSFS_FW_DIRECTORY[16];
extern char gImageVersion[254];

// Open files.
extern FILE* matrix;  // the firmware matrix, read only
extern FILE* logfile; // the /log= file, appended to
extern FILE* dbgLog;  // "dbg.log" in the current directory, only with /xv

// Counters.
extern uint16_t numDownloads, numFailedDownloads;
extern uint16_t numSLI4Downloads, numSLI4FailedDownloads, numSLI4DlNoRebootReq;
extern uint16_t numIntRebootDownloads;
extern uint16_t numQueries, numFailedQueries;
extern uint16_t knownHbaCount, fwMatch;
extern uint16_t gHbaCount, gCNACount, gFCCount, gFCOECount, gISCSICount, gNICCount;
extern uint16_t gBCDownloadCapableCount, gUNSUP_QB2XCNACount;

// Download mechanism and host state.
extern uint32_t TOLVANE_DOWNLOAD, ETHTOOL_DOWNLOAD, SYSFS_DOWNLOAD;
extern uint16_t gDRIVER_STATE;
extern uint16_t gPowerCycleReq;

// Capture of the last command run for its output: at most 5119 characters.
constexpr size_t kCaptureSize = 5120;
extern char buffer[kCaptureSize];

// /xml stands on the command line: set before anything is written, so that what the run says
// before its switches are read (the root check, a switch error ahead of /xml) keeps off standard
// output as well.
extern uint32_t xmlRequested;

// printf-style message: to standard output unless /s, and to the /log= file when open. With /xml
// standard output carries the XML document alone: a message then goes to standard error (unless
// /s), to the /log= file and to "dbg.log".
int logOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf-style piece of the XML document: to standard output unless /s, and to the /log= file.
int xmlOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf-style line for "dbg.log" (only when /xv opened it).
int logDebugOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Flushes standard output, a failure noted for settleOutputs.
void flushStandardOutput();

// ---- Outputs the run owes ------------------------------------------------------------------------
// A saved file that could not be written fails the run with the code of a /log= file that cannot be
// opened; so does a report or log in a run that wrote no adapter (settleOutputs).
constexpr int kExitOutputLost = 4;

// Opens the /log= file for appending without waiting: a FIFO or a directory is refused, a character
// device (/dev/null) taken. False with errno.
bool openLogFile(const char* name);
// Notes a file the run had to write and could not (named in the closing message).
void noteLostOutput(const char* what);
// The end of the run: standard output flushed and the /log= file closed. When a write to either
// failed or a file was noted lost, each reason goes to standard error and to the log while it still
// takes text. A code that reports success or nothing to do becomes kExitOutputLost when a file was
// lost, and when a report was lost in a run that wrote no adapter; after a download went through, a
// lost report leaves its code as it is. A failure code stays. Returns the exit code.
int settleOutputs(int code);

// ---- Command runner ------------------------------------------------------------------------------
// Every program runs from an argv (never a shell line); its standard output comes back through a
// pipe into a private capture that belongs to this process alone, so concurrent runs cannot mix
// their output and nobody else can plant or read it.

// What the last run of executeSystemCommandWithNoBuf left for its caller.
struct CommandCapture {
    bool exists = false; // the command was started and its output collected
    std::string text;
};
extern CommandCapture gCapture;

// For messages: the argv joined by blanks, an argument holding blanks or quotes shown in quotes.
std::string describeCommand(const std::vector<std::string>& argv);

// 0 when the file `name` in the program directory is an executable regular file; 1 otherwise.
int isCommandAvailable(const char* name);

// The utility in the program directory with these arguments (each one argument, never re-split).
std::vector<std::string> utilityCommand(const std::vector<std::string>& arguments);

// Runs the utility and captures its output (see executeSystemCommand).
int executeUtilityCommand(const std::vector<std::string>& arguments, std::string& capture,
                          uint16_t* exitStatus);
// Runs the utility and keeps its whole output in gCapture for the caller.
int executeUtilityCommandWithNobuf(const std::vector<std::string>& arguments, uint16_t* exitStatus);

// Runs the program; its output, cut at the last whole line that fits 5119 characters and without
// its final character, goes to `capture`. 0, or 1 when the program could not be started.
int executeSystemCommand(const std::vector<std::string>& argv, std::string& capture,
                         uint16_t* exitStatus);
// Runs the program and keeps its output in gCapture. 0, or 1 when it could not be started.
int executeSystemCommandWithNoBuf(const std::vector<std::string>& argv, uint16_t* exitStatus);

// Runs the program with standard output and standard error captured together, the whole text
// kept in `output`. 0, or 1 when it could not be started (exit status 127 then).
int executeSystemCommandMerged(const std::vector<std::string>& argv, std::string& output, uint16_t* exitStatus);

// Character count of gCapture: 0, or 4 when there is none or it is empty.
int getCharacterCountFromTempFile(uint32_t* count);
// Copies gCapture into `text` (room for count + 1): the count+1-th character stored is replaced
// by the end of the text, so an output of exactly count characters loses its last one. 0 or 4.
int getBufferDataFromTempFile(char* text, uint32_t count);
// Drops gCapture.
void removeCaptureFile();

// ip link set dev <interface> up/down; the outcome is not looked at.
void bringUpNicInterface(const char* interface);
void bringDownNicInterface(const char* interface);

// Copies at most `limit` characters of text into dst (room for size bytes), cut at its capacity.
void copyBounded(char* dst, size_t size, const char* text, size_t limit = static_cast<size_t>(-1));

// Copies text into a fixed field, cut at its capacity.
template <size_t N>
void copyField(char (&field)[N], const char* text) {
    copyBounded(field, N, text);
}

#endif
