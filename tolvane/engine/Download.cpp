// Download engine dispatch by file kind and adapter class.
#include "Download.h"

#include "AdapterClass.h"
#include "CommonCode.h"
#include "FlashFileSys.h"
#include "FrontEndGlobals.h"
#include "TolvaneStrandcore.h"
#include "wintolvane.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

// Picks the download routine for a firmware file from two things: the kind read from its name and
// the class of the adapter. The name is trimmed in script mode, classified and resolved to an
// absolute path, then a chain of checks narrows the choice, each relying on the cases the earlier
// ones have already returned for. A pairing that is not allowed ends with 70 before any download
// routine is called. Refusals and object file results go into the global WIN_Error as well as the
// return value.
constexpr uint32_t kKindNotAllowed = 70;

uint32_t Refuse()
{
    WIN_Error = kKindNotAllowed;
    return kKindNotAllowed;
}

// The absolute form of a path; empty when it cannot be resolved. realpath sizes the result itself,
// so no resolved path is ever cut.
std::string Resolve(const std::string& name)
{
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    // realpath allocates the buffer with malloc, so it must be released with free, not delete.
    std::unique_ptr<char, Free> resolved(::realpath(name.c_str(), nullptr));
    return resolved ? std::string(resolved.get()) : std::string();
}

// Any nonzero result not listed becomes 7, so a failure is never reported as 0.
uint32_t ObjectResultToCommandError(int result)
{
    switch (result) {
    case 0:
        return 0;
    case 203:
        return 90;
    case 209:
        return 89;
    case FFS_REBOOT_NEEDED:
        return 80;
    case FFS_RESET_NEEDED:
        return 14;
    default:
        return 7;
    }
}

} // namespace

int GetImageFileKind(const char* fileName)
{
    if (fileName == nullptr) {
        return kImageKindNone;
    }
    std::string_view name(fileName);
    size_t slash = name.find_last_of('/');
    if (slash != std::string_view::npos) {
        // Only the last path component is searched: "/x.grp/fw.all" is kImageKindAll.
        name.remove_prefix(slash + 1);
    }
    struct Row {
        const char* lower;
        const char* upper;
        int kind;
    };
    static constexpr Row kRows[] = {
        {".all", ".ALL", kImageKindAll}, {".dwc", ".DWC", kImageKindDwc}, {".bwc", ".BWC", kImageKindBwc},
        {".fwc", ".FWC", kImageKindFwc}, {".ufi", ".UFI", kImageKindUfi}, {".grp", ".GRP", kImageKindGrp},
    };
    // Anywhere in the name; an extension later in this table wins over an earlier one ("fw.grp.all"
    // is an object file).
    int kind = kImageKindNone;
    for (const auto& r : kRows) {
        // Mixed case matches neither spelling, so "fw.Grp" stays kImageKindNone.
        if (name.find(r.lower) != std::string_view::npos || name.find(r.upper) != std::string_view::npos)
            kind = r.kind;
    }
    return kind;
}

std::string StripLineEnd(const char* fileName)
{
    std::string name = fileName != nullptr ? fileName : "";
    while (!name.empty() && (name.back() == '\r' || name.back() == '\n')) {
        name.pop_back();
    }
    return name;
}

uint32_t UpdateWispenFirmwareWithFeedback(uint32_t adapter, const char* fileName, DownloadTextCallback text,
                                          DownloadPercentCallback percent)
{
    if (fileName == nullptr) {
        WIN_Error = 4;
        return 4;
    }
    // A script line may carry its line end into the name; nothing else of the name is touched.
    const std::string given = gScript ? StripLineEnd(fileName) : std::string(fileName);
    // The kind comes from the name as given, before links are resolved, so a symbolic link is
    // classed by its own name and not its target's.
    const int kind = GetImageFileKind(given.c_str());
    std::string path = Resolve(given);
    if (path.empty()) {
        path = given;
    }

    const bool converged = isHBATypeStrandcore(adapter) != 0;
    if (kind == kImageKindUfi) {
        if (!converged || isTorvikCNA(adapter)) {
            return Refuse();
        }
        return DownloadCNAImage1(adapter, path.c_str());
    }
    // Past this check a converged adapter is always a Torvik.
    if (converged && !isTorvik(adapter)) {
        return Refuse();
    }
    if (kind == kImageKindGrp) {
        if (!isTorvik(adapter)) {
            return Refuse();
        }
        // This case takes the same routine as a .ufi file and skips the verification below.
        if (isTorvikCNA(adapter) && !isTorvikFC(adapter) && gKOVA) {
            return DownloadCNAImage1(adapter, path.c_str());
        }
        int verified = isTorvikG6(adapter) ? FFS_VerifyFirmwareG6(path.c_str()) : FFS_VerifyFirmwareV2(path.c_str());
        if (verified != 0) {
            // Set before the text is built, which prints it; the verifier's own status appears
            // only there.
            WIN_Error = kKindNotAllowed;
            std::snprintf(szTempBuffer, sizeof(szTempBuffer), "FFS_VerifyFirmware rmStatus %X cluStatus %d",
                          static_cast<unsigned>(verified), static_cast<int>(WIN_Error));
            PrintTwo();
            return WIN_Error;
        }
        int result = FFS_DownloadFirmware(static_cast<uint8_t>(adapter), path.c_str());
        // For example, result 203 returns 90, and the text shows rmStatus CB, in hex, with
        // cluStatus 90.
        WIN_Error = ObjectResultToCommandError(result);
        if (WIN_Error != 0) {
            std::snprintf(szTempBuffer, sizeof(szTempBuffer), "FFS_DownloadFirmware rmStatus %X cluStatus %d",
                          static_cast<unsigned>(result), static_cast<int>(WIN_Error));
            PrintTwo();
        }
        return WIN_Error;
    }
    // A Torvik takes no kind but .grp here, so a name without a known extension is refused too.
    if (isTorvik(adapter)) {
        return Refuse();
    }
    return DownloadFibreChannelImage(adapter, given.c_str(), kind, text, percent);
}
