// The two script-only commands: LOGFILE (a new script log) and SCREENDISPLAY (console echo on or off).
#include "CommandHandlers.h"

#include "CommonCode.h"
#include "FrontEndGlobals.h"
#include "Report.h"
#include "TolvaneErrorCodes.h"
#include "wintolvane.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace tolvane_code;

// Both commands run only while gScript is set, and each failed check reports its reason and
// returns its own code before any global changes. Here a valid name goes to szLogFile, then the
// log is reopened under it.
uint32_t CmdLogFile(CommandContext&)
{
    if (!gScript) {
        Report("%s", "Logfile Command supported only in script file");
        return kScriptOnly;
    }
    const char* word = gCmdArgs[1];
    const char* key = std::strstr(word, "l=");
    if (key == nullptr) {
        key = std::strstr(word, "L=");
    }
    if (key == nullptr) {
        Report("%s", "logfile syntax error");
        return kSyntax;
    }
    std::string name(std::strlen(word) > 2 ? word + 2 : "");
    // With no space, find gives npos and the whole name stays; "l=run.log x" gives "run.log".
    name = name.substr(0, name.find(' '));
    if (name.empty()) {
        Report("%s", "No Input Parameters");
        return kBadValue;
    }
    // A name as long as the buffer is refused too, since the terminating null needs a byte.
    if (name.size() >= sizeof szLogFile) {
        Report("%s", "logfile syntax error");
        return kSyntax;
    }
    std::snprintf(szLogFile, sizeof szLogFile, "%s", name.c_str());
    CloseLogFile();
    gLogFile = OpenLogForAppend(szLogFile, true);
    // On failure gLogFile stays null and szLogFile keeps the new name.
    if (gLogFile == nullptr) {
        Report("Unable to open logfile %s", szLogFile);
        return kOpenFile;
    }
    return kOk;
}

uint32_t CmdScreenDisplay(CommandContext& ctx)
{
    if (!gScript) {
        Report("%s", "ScreenDisplay Command supported only in script file");
        return kScriptOnly;
    }
    const char* word = gCmdArgs[1];
    // The count is tested first, so word is not searched when no argument came.
    if (ctx.wordCount < 2 || (std::strstr(word, "o=") == nullptr && std::strstr(word, "O=") == nullptr)) {
        Report("%s", "screendisplay syntax error");
        return kSyntax;
    }
    std::optional<uint32_t> value = ParseDecimal(word + 2);
    if (!value) {
        Report("%s", "Non-Numeric Input");
        return kNonNumeric;
    }
    // The value is unsigned, so one bound suffices: "o=0" and "o=1" pass, "o=2" leaves gScreen
    // unchanged.
    if (*value > 1) {
        Report("%s", "screendisplay syntax error");
        return kSyntax;
    }
    gScreen = static_cast<int>(*value);
    return kOk;
}
