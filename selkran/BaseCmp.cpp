// CBaseCmp and the main flow: switches, usage, operating-system detection, action summary, exit codes.
#include "Component.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <sys/stat.h>
#include <utility>

#include "FcHba.h"
#include "NamedFile.h"
#include "OsRelease.h"
#include "ProcessRunner.h"
#include "Text.h"

// Carries out one firmware-update run and turns its outcome into an exit code. SelkranMain has the
// switches parsed into the component's public fields; RunUpdate then loads the references, detects
// the operating system, calls Discover, and either writes the discovery document or flashes. The
// steps hand their results on through the component, so the references must be loaded before
// Discover reads them and the discovery data must be filled before its actions are summed up. The
// virtual methods here are defaults that a derived component can replace.
CBaseCmp::CBaseCmp(std::string logPath) : log(std::move(logPath)) {}

CBaseCmp::~CBaseCmp() = default;

// The HBA API discovery path: the adapters of the vendor libraries that /etc/hba.conf lists.
bool CBaseCmp::Discover() {
    // The result is ignored because DiscoverAdapters returns true even without adapters; only the
    // list tells. Records are appended, so a second call on the same component would add to those
    // of the first.
    DiscoverAdapters(adapters);
    if (!adapters.empty()) {
        // The type comes from the first reference device and stands for the whole package. The
        // list may be empty, and front() on an empty vector is undefined, hence the test.
        discovery.type = references.devices.empty() ? std::wstring() : references.devices.front().type;
        discovery.alt_name.clear();
        discovery.version.clear();
        discovery.takes_effect.clear();
        // Runs last, so an override sees the adapters and the header fields already set. It is not
        // called when no adapter was found.
        PostDiscover();
        return true;
    }
    log.Write("WARNING! : No supported adapters found.\n");
    return false;
}

// The default hands the name back unchanged.
std::wstring CBaseCmp::TrimModelName(const std::wstring& name) { return name; }

void CBaseCmp::PostDiscover() {}

int CBaseCmp::PrepareKit() { return 0; }

int CBaseCmp::RunFlashEngine() { return 0; }

int CBaseCmp::FindReference(const std::wstring& key) {
    // Both sides are put in upper case because reference.xml may write its ids in any letter case.
    // With duplicate ids the first entry wins, and -1 means no match.
    const std::wstring wanted = ToUpperWide(key);
    for (std::size_t i = 0; i < references.devices.size(); ++i) {
        if (ToUpperWide(references.devices[i].device_id) == wanted) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::wstring CBaseCmp::FormatAdapterKey(const std::vector<HbaAdapterRecord>& list, std::size_t index) const {
    if (index >= list.size()) {
        return {};
    }
    // "N/A" marks an id that was not found. Such a half is left out of the key, so the result may
    // hold two groups instead of four.
    auto isNa = [](const std::string& s) { return ToUpperWide(ToWide(s)) == L"N/A"; };
    std::string key;
    if (!isNa(list[index].pciId)) {
        key += list[index].pciId;
    }
    if (!isNa(list[index].subsysId)) {
        key += list[index].subsysId;
    }
    // Each inserted dot moves the rest by one, so the step is 5: "1111222233334444" gets dots at
    // 4, 9 and 14 and becomes "1111.2222.3333.4444". The size is read again each time round, and
    // no dot is put at the end.
    for (std::size_t pos = 4; pos < key.size(); pos += 5) {
        key.insert(pos, 1, '.');
    }
    return ToWide(key);
}

void PrintUsage() {
    std::fputs("selkran.kpex [options]\n"
               "    options\n"
               "    --------------------------\n"
               "    /f = Force the installation\n"
               "    /s = Execute silently\n"
               "    /d [path] = Perform self-discovery and output to [path]\n",
               stdout);
    std::fflush(stdout);
}

// Unknown arguments are ignored, and switches read before an early return stay applied. For "/d
// /s" the path is "/s" and silent mode is switched on as well; with several /d the last path wins.
int ParseCommandLine(CBaseCmp& component, int argc, const char* const* argv) {
    // The program name is examined too; it matches no switch.
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i] == nullptr ? std::string_view() : std::string_view(argv[i]);
        if (arg == "/s" || arg == "-s") {
            component.silent = true;
            component.log.SetSilent(true);
        } else if (arg == "/f" || arg == "-f" || arg == "/e" || arg == "-e" || arg == "/g" || arg == "-g") {
            component.force = true;
        } else if (arg == "/h" || arg == "-h") {
            PrintUsage();
            return 2;
        } else if (arg == "/d" || arg == "-d") {
            component.discoveryMode = true;
            // A /d without a following word is the only command line that gives 0, which
            // SelkranMain turns into kExitFailed.
            if (i + 1 >= argc || argv[i + 1] == nullptr) {
                PrintUsage();
                return 0;
            }
            // The path word is not skipped: it is looked at like any other argument next time round.
            component.discoveryPath = argv[i + 1];
        }
    }
    return 1;
}

int SelkranMain(CBaseCmp& component, int argc, const char* const* argv) {
    const int parsed = ParseCommandLine(component, argc, argv);
    if (parsed == 0) {
        std::fputs("ERROR! : Failed to parse command line\n", stdout);
        std::fflush(stdout);
        return kExitFailed;
    }
    // Showing the usage is not a failure, but nothing was updated, so it gives 3 and RunUpdate is
    // not entered.
    if (parsed == 2) {
        return kExitNothingDone;
    }
    // A lost echo changes no code: the update manager reads the code, the log and the document.
    const int code = RunUpdate(component);
    component.log.TellLostEcho();
    return code;
}

// The bits collect which actions occur, then one is chosen: upgrade before downgrade before
// rewrite. An upgrade and a downgrade give bits 5 and the result 1; a downgrade and a rewrite give
// 6 and the result 4. Other actions, such as "unknown", set no bit.
int SummarizeActions(const CBaseCmp& component) {
    unsigned bits = 0;
    for (const Device& device : component.discovery.devices) {
        for (const FwItem& item : device.items) {
            if (item.action == L"downgrade") {
                bits |= 4;
            } else if (item.action == L"rewrite") {
                bits |= 2;
            } else if (item.action == L"upgrade") {
                bits |= 1;
            }
        }
    }
    if (bits & 1) {
        return 1;
    }
    if (bits & 4) {
        return 4;
    }
    if (bits & 2) {
        return 2;
    }
    return 0;
}

bool HasDevices(const CBaseCmp& component) { return !component.discovery.devices.empty(); }

namespace {

// Reads a small system file whole (bounded); empty when it cannot be read, as an unreadable file gives
// no release text, with the reason on standard error. A read error is never taken for its end.
std::string ReadSmallFile(const char* path) {
    constexpr std::size_t kLimit = 64 * 1024;
    std::string text;
    // errno must still be the one of the failed read when the message is built, so no other call
    // may come between.
    if (!ReadNamedFile(path, text, kLimit)) {
        std::fprintf(stderr, "selkran: %s: %s\n", path, std::strerror(errno));
    }
    return text;
}

bool Exists(const char* path) {
    struct stat st {};
    // A path that stat cannot reach for whatever reason, not just a missing one, counts as absent.
    return ::stat(path, &st) == 0;
}

}  // namespace

std::string RunCommandCapture(const std::vector<std::string>& argv, int* status) {
    RunRequest request;
    request.argv = argv;
    request.captureStderr = false;
    RunResult result = RunProgram(request);
    // The status is stored before the error test, so a caller also receives it when the result is
    // "ERROR".
    if (status != nullptr) {
        *status = result.status;
    }
    if (!result.err.empty()) {
        // Only the runner itself writes here (stderr is not captured): the program never started.
        std::fputs(result.err.c_str(), stderr);
        return "ERROR";
    }
    // result.out is a member, which a plain return would copy; the move avoids that for large
    // output.
    return std::move(result.out);
}

// The SuSE file is looked at only when the Red Hat one is absent, even if that one turns out
// unreadable. With neither, osId keeps its value.
void DetectOs(CBaseCmp& component) {
    if (Exists("/etc/redhat-release")) {
        component.discovery.osId = OsIdFromRelease(ReleaseFile::RedHat, ReadSmallFile("/etc/redhat-release"));
    } else if (Exists("/etc/SuSE-release")) {
        component.discovery.osId = OsIdFromRelease(ReleaseFile::Suse, ReadSmallFile("/etc/SuSE-release"));
    }
}

int RunUpdate(CBaseCmp& component) {
    Logger& log = component.log;
    log.Write("---------------------------------------------------\n").Write("Loading references...");
    if (!LoadReferences(component.references)) {
        log.Write("FAILED!\n");
        return kExitFailed;
    }
    log.Write("done.\n").Write("Performing discovery...\n");
    DetectOs(component);
    if (!component.Discover()) {
        return kExitFailed;
    }
    // This branch returns before the flash step, so /d never flashes, even together with /f.
    if (component.discoveryMode) {
        log.Write("Generating self-discovery XML...");
        if (!component.WriteDiscoveryXml()) {
            // A document the update manager cannot read is a failed run, never "done".
            const int err = errno;
            // err was saved beforehand because building this text and writing the log can change
            // errno.
            const std::string reason = "ERROR! : The discovery document " + component.discoveryPath +
                                       " could not be written: " + std::strerror(err) + "\n";
            log.Write("FAILED!\n");
            std::fputs(reason.c_str(), stderr);
            log.Write(reason);
            return kExitFailed;
        }
        log.Write("done.\n");
        return kExitNothingDone;
    }
    // Without /f only a summary of 1, at least one upgrade, goes on to the flash step; downgrades
    // and rewrites need force.
    if (SummarizeActions(component) != 1 && !component.force) {
        log.Write("NOTICE : No operation was done.\n");
        return kExitNothingDone;
    }
    // A summary of 1 implies a device, so this test matters for forced runs, which pass the check
    // above with an empty list.
    if (!HasDevices(component)) {
        log.Write("ERROR! : No supported hardware was found.\n");
        return kExitNothingDone;
    }
    log.Write("Performing flash -- DO NOT INTERRUPT!\n");
    // The engine's result is the exit code as it stands, so an override has to return values of
    // SelkranExit.
    const int code = component.RunFlashEngine();
    log.Write("Flash complete [").Write(code).Write("]\n");
    return code;
}
