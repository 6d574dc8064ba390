// Driver, daemon and modprobe-file handling. Programs run from an argv; the configuration file is
// copied and rewritten by the program itself, each file replaced whole and no link followed.
#include "grellan_driver.h"

#include "LogMessageCommon.h"
#include "NamedFile.h"
#include "ProcessRunner.h"
#include "grellan_common.h"
#include "grellan_files.h"
#include "grellan_host.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace {

constexpr const char* kModprobeConf = "/etc/modprobe.conf";

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Runs a program, its output shown with /v and dropped otherwise; returns its exit status.
int runQuietly(const std::vector<std::string>& argv) {
    std::string output;
    uint16_t status = 127;
    executeSystemCommandMerged(argv, output, &status);
    return status;
}

// A stop script: with /v announced and its output shown (as it comes, unless /xml), else dropped.
void runStopScript(const std::vector<std::string>& argv) {
    if (verboseFlag == 0) {
        runQuietly(argv);
        return;
    }
    logOutput("\n%s:  executing command : %s\n", grellanUtil, describeCommand(argv).c_str());
    if (xmlFlag != 0) {
        // Standard output holds the XML report alone: the script's words go with the messages.
        std::string output;
        uint16_t status = 127;
        executeSystemCommandMerged(argv, output, &status);
        logOutput("%s", output.c_str());
        return;
    }
    RunRequest req;
    req.argv = argv;
    req.captureStdout = false;
    req.captureStderr = false;
    flushStandardOutput();
    RunResult r = RunProgram(req);
    if (r.status == 127 && !r.err.empty()) {
        std::fputs(r.err.c_str(), stderr);
    }
}

std::string savedCopyPath() {
    return std::string(binDIR) + "modprobe.conf";
}

}  // namespace

std::string withoutKqnetLines(const std::string& text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        size_t next = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(pos, next - pos);
        if (line.find("kqnet") == std::string::npos) {
            out += line;
        }
        pos = next;
    }
    return out;
}

bool isProcessRunning(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return false;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> proc(OpenNamedDirectoryStream("/proc"), ::closedir);
    if (!proc) {
        return false;
    }
    while (const dirent* e = ::readdir(proc.get())) {
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) {
            continue;
        }
        // "PID (COMM) STATE ...": a process that has ended and waits for its parent runs no more.
        std::string stat;
        if (!readWholeFile(std::string("/proc/") + e->d_name + "/stat", stat)) {
            continue;
        }
        size_t open = stat.find('(');
        size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= stat.size()) {
            continue;
        }
        if (stat.compare(open + 1, close - open - 1, name) == 0 && stat[close + 2] != 'Z' && stat[close + 2] != 'X') {
            return true;
        }
    }
    return false;
}

int unload_driver(const char* module) {
    logDebugOutput("\n[unload_driver]\n");
    const std::string m = module != nullptr ? module : "";
    logDebugOutput("command = %s\n", ("rmmod " + m + " > /dev/null 2>&1").c_str());
    runQuietly({"rmmod", m});
    logDebugOutput("command = %s\n", ("lsmod | grep " + m + " > /dev/null 2>&1").c_str());
    std::string output;
    uint16_t status = 0;
    executeSystemCommandMerged({"lsmod"}, output, &status);
    int result = lsmodListsModule(output, m.c_str()) ? 1 : 0;
    logDebugOutput("Return status = %d\n", result);
    return result;
}

int stop_daemons() {
    logDebugOutput("\n[stop_daemons]\n");
    std::vector<std::string> argv;
    for (const char* script : {"/usr/sbin/omnimanager/stop_omnimanager", "/usr/sbin/hubwarden/stop_hubwarden"}) {
        if (exists(script)) {
            argv = {script};
            break;
        }
    }
    if (argv.empty()) {
        for (const std::string& script : {std::string("/etc/init.d/vnykovad"), std::string(binDIR) + "vnykovad"}) {
            if (binDIR[0] == '\0' && script[0] != '/') {
                continue;
            }
            if (exists(script)) {
                argv = {script, "stop"};
                break;
            }
        }
    }
    if (argv.empty()) {
        return 1;
    }
    runStopScript(argv);
    int status = isProcessRunning("vnykovad") ? 1 : 0;
    logDebugOutput("status = %d\n", status);
    return status;
}

int unload_drivers() {
    bool ok = stop_daemons() == 0;
    for (const char* module : {"tfcd", "kqnet", "kqiscsi"}) {
        if (!ok) {
            break;
        }
        ok = unload_driver(module) == 0;
    }
    gDRIVER_STATE = ok ? 1 : 2;
    return gDRIVER_STATE;
}

int backup_modprobe_file() {
    // The saved copy and the edited file keep the file's mode and owner: a file only root may read
    // stays so, in the program directory too.
    std::string text;
    FileAttributes attributes;
    bool saved = binDIR[0] != '\0' && readWholeFile(kModprobeConf, text, &attributes);
    if (saved && !writeNewFileAtomically(savedCopyPath(), text, attributes)) {
        // A copy saved by an earlier backup that no restore has used yet holds the file as it was
        // before any edit: it is never replaced, by the edited file least of all. Anything else
        // standing there is no saved copy, and the file is not edited without one.
        struct stat st {};
        saved = errno == EEXIST && ::lstat(savedCopyPath().c_str(), &st) == 0 && S_ISREG(st.st_mode);
        if (saved) {
            logDebugOutput("Keeping the saved copy of an earlier backup: %s\n", savedCopyPath().c_str());
        }
    }
    if (!saved) {
        logOutput("Unable to back up the /etc/modprobe.conf file!\n");
        gDRIVER_STATE = 2;
        return 2;
    }
    if (!writeFileAtomically(kModprobeConf, withoutKqnetLines(text), attributes)) {
        logOutput("Unable to overwrite the /etc/modprobe.conf file!\n");
        gDRIVER_STATE = 2;
        return 2;
    }
    return 0;
}

int restore_modprobe_file() {
    if (isRHEL5() == 0) {
        return 0;
    }
    if (binDIR[0] == '\0' || !copyFileKeepingAttributes(savedCopyPath(), kModprobeConf)) {
        logOutput("Failed to restore the /etc/modprobe.conf file!\n");
        return 1;
    }
    // The saved copy has served: the next backup saves the file as it is then.
    if (::unlink(savedCopyPath().c_str()) != 0) {
        logDebugOutput("Unable to remove the saved copy %s\n", savedCopyPath().c_str());
    }
    logOutput("Successfully restored the /etc/modprobe.conf file!\n");
    return 0;
}

int isFlashExeAvailable() {
    return 0;
}
