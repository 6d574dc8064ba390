// VantryComp::CComponent: unpack the kit, query it, compare versions, run it to flash.
#include "VantryComp.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "KitCodes.h"
#include "NamedFile.h"
#include "Pattern.h"
#include "ProcessRunner.h"
#include "Text.h"
#include "Versions.h"

std::vector<std::string> ExpandPattern(const char* pattern) {
    std::vector<std::string> paths;
    glob_t g{};
    if (::glob(pattern, 0, nullptr, &g) == 0) {
        for (std::size_t i = 0; i < g.gl_pathc; ++i) {
            paths.emplace_back(g.gl_pathv[i]);
        }
    }
    ::globfree(&g);
    return paths;
}

namespace {

// Kit query line: model, PCI device id, vendor id, subsystem id, subsystem vendor id, firmware, boot code.
constexpr const char* kQueryLineExpr =
    "HBA=(.+),.*PCI ID=(\\w{1,4}),.*VID=(\\w{1,4}),.*SSID=(\\w{1,4}),.*SVID=(\\w{1,4}),.*Firmware=(.+),"
    ".*Boot Code=([\\w\\.]+).*";

const Pattern* QueryLinePattern() {
    static const std::optional<Pattern> pattern = Pattern::Compile(kQueryLineExpr, Pattern::kDotAll);
    return pattern ? &*pattern : nullptr;
}

// The kit drops a two-character type prefix in front of most versions.
std::string DropTypePrefix(const std::string& text) { return text.size() < 2 ? std::string() : text.substr(2); }

// What the kit prints for an installed four-part version it could not read.
constexpr const char* kUnreadVersion = "0.0.0.0";

bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// A version the kit reports is printable ASCII without blanks; anything else (a control byte, a byte
// above 0x7F) is not a version and never goes into the discovery document.
bool PlainVersion(const std::string& text) {
    for (const char c : text) {
        if (c < 0x21 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

void LogNotExactlyOne(Logger& log, const char* what, const char* pattern, std::size_t count) {
    log.Write(count == 0 ? "ERROR! : No " : "ERROR! : More than one ")
        .Write(what)
        .Write(" matches ")
        .Write(pattern)
        .Write(".\n");
}

// Points our standard output and error at another descriptor for as long as it lives.
class StdStreamsTo {
public:
    explicit StdStreamsTo(int fd) {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int i = 0; i < 2; ++i) {
            const int target = i + 1;
            saved_[i] = ::fcntl(target, F_DUPFD_CLOEXEC, 10);
            ::dup2(fd, target);
        }
    }
    StdStreamsTo(const StdStreamsTo&) = delete;
    StdStreamsTo& operator=(const StdStreamsTo&) = delete;
    ~StdStreamsTo() {
        for (int i = 0; i < 2; ++i) {
            const int target = i + 1;
            if (saved_[i] >= 0) {
                ::dup2(saved_[i], target);
                ::close(saved_[i]);
            } else {
                ::close(target);  // it was closed before
            }
        }
    }

private:
    int saved_[2] = {-1, -1};
};

}  // namespace

namespace VantryComp {

std::wstring CComponent::TrimModelName(const std::wstring& name) {
    const auto blank = name.find(L' ');
    return blank == std::wstring::npos ? name : name.substr(0, blank);
}

std::string CComponent::FindKitScript() {
    const std::vector<std::string> scripts = ExpandPattern(kKitScriptPattern);
    if (scripts.size() != 1) {
        LogNotExactlyOne(log, "flash kit script", kKitScriptPattern, scripts.size());
        return {};
    }
    return scripts.front();
}

int CComponent::PrepareKit() {
    log.Write("Preparing the Vantry CNA Kit...");
    const std::vector<std::string> archives = ExpandPattern(kKitArchivePattern);
    if (archives.size() != 1) {
        log.Write("FAILED!\n");
        LogNotExactlyOne(log, "flash kit archive", kKitArchivePattern, archives.size());
        return 0;
    }
    // unzip would wait on a FIFO and read a device without end: only a regular file is handed to it.
    if (UniqueFd archive(OpenNamedInput(archives.front().c_str())); !archive.valid()) {
        const int err = errno;
        log.Write("FAILED!\n")
            .Write("ERROR! : Cannot read the flash kit archive ")
            .Write(archives.front())
            .Write(": ")
            .Write(std::strerror(err))
            .Write(".\n");
        return 0;
    }
    // Its output is not wanted; a kit that did not unpack shows up as no kit script.
    RunCommandCapture({"unzip", "-o", archives.front()});
    log.Write("done\n");

    // Executable for root, writable only by its owner; never through a symlink from the archive. Changed
    // on the descriptor of a regular file, opened without waiting: a FIFO found there cannot stop the run
    // and a directory keeps its mode.
    const std::vector<std::string> scripts = ExpandPattern(kKitScriptPattern);
    if (scripts.size() == 1) {
        UniqueFd fd(OpenNamedInput(scripts.front().c_str(), O_NOFOLLOW));
        if (fd.valid()) {
            (void)::fchmod(fd.get(), 0755);
        }
    }
    return 0;
}

bool CComponent::Discover() {
    if (PrepareKit() != 0) {
        return false;
    }
    const std::string script = FindKitScript();
    if (script.empty()) {
        return true;  // no usable kit: nothing is discovered
    }
    int status = 0;
    const std::string output = RunCommandCapture({script, "/q"}, &status);
    // A query that never ran or was cut short by a signal gives no inventory to act on.
    if (status == 127 || status >= 128) {
        log.Write("ERROR! : The flash kit query did not complete [").Write(status).Write("]\n");
        return false;
    }
    unreadVersion = false;
    ReadQueryOutput(output);
    // A query that failed, or a device whose installed version was not read, gives no inventory to
    // compare: a version never read would decide an action (0.0.0.0 is always an upgrade).
    if (KitQueryFailed(status)) {
        log.Write("ERROR! : The flash kit query failed [").Write(status).Write("]\n");
        return false;
    }
    return !unreadVersion;
}

void CComponent::ReadQueryOutput(std::string_view output) {
    while (!output.empty()) {
        const auto end = output.find('\n');
        const std::string_view line = output.substr(0, end);
        if (line.find("NIC") != std::string_view::npos) {
            AddQueryLine(line);
        }
        if (end == std::string_view::npos) {
            break;
        }
        output.remove_prefix(end + 1);
    }
}

void CComponent::AddQueryLine(std::string_view line) {
    const Pattern* pattern = QueryLinePattern();
    if (pattern == nullptr) {
        return;
    }
    Matcher m(*pattern, line);
    if (!m.Matches()) {
        return;
    }
    const std::string model = m.Group(1);
    const std::string key = PadHex4(m.Group(3)) + "." + PadHex4(m.Group(2)) + "." + PadHex4(m.Group(5)) + "." +
                            PadHex4(m.Group(4));
    const bool cve = Contains(model, "CVe");
    const bool kxe160 = Contains(model, "KXe160");
    const std::string installedFw = (kxe160 || cve) ? m.Group(6) : DropTypePrefix(m.Group(6));
    const std::string installedBc = cve ? m.Group(7) : DropTypePrefix(m.Group(7));

    const int index = FindReference(ToWide(key));
    if (index < 0) {
        return;
    }
    if (!PlainVersion(installedFw) || !PlainVersion(installedBc)) {
        log.Write("NOTICE : The flash kit reported a version that is not plain text for ")
            .Write(key)
            .Write("; the adapter is skipped.\n");
        return;
    }
    const RefDevice ref = references.devices[static_cast<std::size_t>(index)];
    // The kit shows a four-part version it could not read as 0.0.0.0: no version, never compared.
    const bool fwUnread = m.Group(6) == kUnreadVersion;
    const bool bcUnread = m.Group(7) == kUnreadVersion;
    if (fwUnread || bcUnread) {
        log.Write("ERROR! : The flash kit could not read the installed ")
            .Write(fwUnread ? "firmware" : "boot code")
            .Write(" version of ")
            .Write(key)
            .Write("; the adapter is left out.\n");
        unreadVersion = true;
        return;
    }

    Device device;
    device.device_id = ToWide(key);
    device.product_id = ref.model;

    FwItem fw;
    fw.type = L"Firmware";
    fw.version = ref.firmware;
    fw.active_version = ToWide(installedFw);
    if (kxe160) {
        fw.version = L"11.1.183.21";
    } else if (fw.version.find(L'.') == std::wstring::npos) {
        std::erase(fw.active_version, L'.');
    }
    const bool splitCompared = Contains(model, "KXe120") || Contains(model, "KXe11");
    fw.action = ActionFor(splitCompared ? SplitCompareVersions(fw.version, fw.active_version)
                                        : CompareVersions(fw.version, fw.active_version));
    fw.duration = ref.duration;
    fw.shared = L"no";
    device.items.push_back(fw);

    if (ref.bootItemFlag != 0) {
        FwItem boot;
        boot.type = L"Boot BIOS ROM";
        boot.version = ref.bios;
        boot.active_version = ToWide(installedBc);
        boot.action = ActionFor(SplitCompareVersions(boot.version, boot.active_version));
        boot.duration = ref.duration;
        device.items.push_back(boot);
    }
    discovery.devices.push_back(device);
}

int CComponent::RunFlashEngine() {
    const char* mode = force ? "/f" : "/update";
    const std::string script = FindKitScript();
    const std::string& logPath = log.Path();
    log.Write("Executing flash engine: ")
        .Write(script.empty() ? std::string(kKitScriptPattern) : script)
        .Write("  ")
        .Write(mode)
        .Write(" 1>> " + logPath + " 2>> " + logPath + " 3>> " + logPath)
        .Write("\n");

    int kitCode = 127;  // the kit could not be started
    // The kit's stdout, stderr and descriptor 3 all append to the one log file opened here.
    UniqueFd logFd = log.OpenForAppend();
    if (!script.empty() && logFd.valid()) {
        RunRequest run;
        run.argv = {script, mode};
        run.captureStdout = false;
        run.captureStderr = false;
        run.extraFds = {{logFd.get(), 3}};
        RunResult result;
        {
            // The child inherits our 1 and 2: point them at the log while it runs (we write nothing then).
            StdStreamsTo redirect(logFd.get());
            result = RunProgram(run);
        }
        kitCode = result.status;
        if (!result.err.empty()) {
            log.Write(result.err);  // why the kit could not be started
        }
    } else if (!logFd.valid()) {
        log.Write("ERROR! : The flash engine was not started: the log cannot take its output.\n");
    }
    log.Write("Flash Engine exit code: ").Write(kitCode).Write("\n");

    const KitOutcome outcome = MapKitExitCode(kitCode);
    if (outcome.message != nullptr) {
        log.Write(outcome.message);
    }
    if (outcome.advice) {
        log.Write("For XR481QT or MK300V CNAs, please use the \"Firmware image for offline update\" (Corvane ISO) "
                  "tool available on ")
            .Write(kSupportSiteAddress)
            .Write("\n");
    }
    return outcome.result;
}

}  // namespace VantryComp
