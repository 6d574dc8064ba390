// tolvane's main program: root and word checks, settings, the help short-cut, discovery, then one
// command or a script, the completion line and the exit status.
#include "TolvaneMain.h"

#include "AdapterList.h"
#include "AdapterModelLookup.h"
#include "CommandHandlers.h"
#include "CommonCode.h"
#include "Dispatcher.h"
#include "FrontEndGlobals.h"
#include "IniSettings.h"
#include "LogMessageCommon.h"
#include "Report.h"
#include "Script.h"
#include "TolvaneAdapterDiscovery.h"
#include "TolvaneErrorCodes.h"
#include "TolvaneStrandcore.h"
#include "wintolvane.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

using namespace tolvane_code;

namespace {

constexpr size_t kMaxWordLength = 254;

void CompletionLine()
{
    if (IsSuccessCode(WIN_Error)) {
        Report("%s", "Command completed, NO Error");
    } else {
        Report("Reported Error of %lu", static_cast<unsigned long>(WIN_Error));
    }
}

int RunScript()
{
    gScript = 1;
    gLogFile = szLogFile[0] != '\0' ? OpenLogForAppend(szLogFile, true) : OpenLogForAppend(kDefaultLogFile, false);
    if (gLogFile == nullptr) {
        KXprintf("Open Log File Error\n");
        gScreen = 1;
    }
    const char* script = gArgv[1] + 1;
    Report("Run Script File %s", script);
    ProcessCommandFile(script);
    gExitFlag = 1;
    gScript = 0;
    CloseLogFile();
    // A script whose log lost text did not do all it was asked: its status says so.
    if (gLogLost != 0 && IsSuccessCode(WIN_Error)) {
        WIN_Error = kOpenFile;
    }
    FreeAllBuf();
    TolvaneExitKova();
    return ExitStatusOf(WIN_Error);
}

int RunCommand(int argc, char** argv)
{
    argCount = ParseCmdline(SaveCmdLine.c_str(), argc, argv);
    ExecuteCommand(argCount);
    CompletionLine();
    gExitFlag = 1;
    TolvaneExitKova();
    FreeAllBuf();
    return ExitStatusOf(WIN_Error);
}

}  // namespace

int isSuperUser()
{
    // The effective uid decides, not the user's name or anything a shell reports.
    if (::geteuid() == 0) {
        return 1;
    }
    std::fputs("Not the root user! Exiting...\n", stdout);
    std::fflush(stdout);
    return 0;
}

uint32_t isValidArgLength(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strlen(argv[i]) > kMaxWordLength) {
            // The word cannot fit the message buffer; the line is cut to it.
            std::snprintf(szTempBuffer, sizeof szTempBuffer, "Invalid argument length:\n%.200s\n", argv[i]);
            PrintTwo();
            return kArgumentLength;
        }
    }
    return kOk;
}

int getHelpOrVersionInfo(int argc, char** argv)
{
    if (argc <= 1 || (std::strlen(argv[argc - 1]) == 4 && strcasecmp(argv[argc - 1], "help") == 0)) {
        displayHelp();
        return 1;
    }
    return 0;
}

void FreeAllBuf()
{
    gAdapters.clear();
    boot.clear();
    gBootCount.clear();
    gAdapterUnderTest.clear();
    gDirectDownloadDone.clear();
    gCB_Strandcore.clear();
    SaveCmdLine.clear();
}

namespace {

int RunTolvane(int argc, char** argv)
{
    if (!isSuperUser()) {
        WIN_Error = kNotRoot;
        return static_cast<int>(kNotRoot);
    }
    if (uint32_t code = isValidArgLength(argc, argv); code != kOk) {
        return ExitStatusOf(code);
    }
    getBinDirectory(argv);
    // Settings are read only where the debug log exists beside the program.
    if (binDIR[0] != '\0' && fileExist("vnydbg.log", binDIR) == 0 && OpenIniFile() == 1) {
        ProcessIniFile();
    }
    LogMessage(LogFp, "########started execution of Tolvane########");
    if (getHelpOrVersionInfo(argc, argv)) {
        return 0;
    }
    if (uint32_t code = adapterDiscovery(argc, argv); code != kOk) {
        FreeAllBuf();
        return ExitStatusOf(code);
    }
    updateStrandcoreAdapters();
    getAdapterVPD();
    getTorvikModelName();
    getAdditionalFCoEProps();
    gScript = 0;
    gScreen = 1;
    WIN_Error = kOk;
    if (!SaveCmdLine.empty() && SaveCmdLine[0] == '@') {
        return RunScript();
    }
    return RunCommand(argc, argv);
}

}  // namespace

int SettleStandardOutput(int status)
{
    // The flush names its reason when it fails itself; a write that failed earlier left only its mark.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int err = flushed ? 0 : errno;
    if (flushed && !std::ferror(stdout)) {
        return status;
    }
    // What a listing is for never arrived: a run that reported success did not do its work. The
    // reason goes to standard error, the one place left to say it.
    if (status >= 0 && IsSuccessCode(static_cast<uint32_t>(status))) {
        WIN_Error = kOpenFile;
        status = ExitStatusOf(kOpenFile);
    }
    if (err != 0) {
        std::fprintf(stderr, "Unable to write to standard output: %s\n", std::strerror(err));
    } else {
        std::fputs("Unable to write to standard output\n", stderr);
    }
    std::fflush(stderr);
    return status;
}

int TolvaneMain(int argc, char** argv)
{
    return SettleStandardOutput(RunTolvane(argc, argv));
}
