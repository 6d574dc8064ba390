// Fuzzes the region files the utility reads and writes into the adapter: the WRITEVPD file (read,
// size and VPD checks, the region 14 write), the saved-WWN file of RESTOREWWN (SLI-2/3 and SLI-4
// forms) and the region file of the region writer (any region, with its rebuild path). The input is
// the file, then optionally the adapter's answers (FakeVoska.h); the commands run as a script line
// names them, through the command table, on ports of several kinds whose adapter (the libvoska
// stand-in) accepts whatever it is sent past its answers.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ConfigRegions.h"
#include "Dispatcher.h"
#include "FakeVoska.h"
#include "FrontEndGlobals.h"
#include "FuzzInput.h"
#include "VpdEdit.h"
#include "Wwn.h"
#include "wintolvane.h"

namespace {

// Runs one command line of words through the dispatcher.
void Run(const std::vector<std::string>& words) {
    std::memset(gCmdArgs, 0, sizeof gCmdArgs);
    for (size_t i = 0; i < words.size() && i < kCmdWords; ++i) {
        std::snprintf(gCmdArgs[i], kCmdWordSize, "%s", words[i].c_str());
    }
    WIN_Error = 0;
    (void)ExecuteCommand(static_cast<int>(words.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fakevoska::QuietFrontEnd();
    const auto [file, tape] = fakevoska::SplitInput(data, size);
    const std::string path = fuzz::AsFile(file.data(), file.size());
    const std::vector<uint8_t> bytes(file.begin(), file.end());

    // The pure checks on the bytes as read.
    std::vector<uint8_t> read;
    if (ReadRegionFile(path.c_str(), read)) {
        FUZZ_CHECK(read.size() <= kRegionFileMax + 1 && std::equal(read.begin(), read.end(), bytes.begin()));
        if (VpdFileVerifies(read) && read.size() >= kVpdImageBytes) {
            // A file that may go into region 14 starts with the identifier string and holds the
            // read-only resource where the editor looks for it.
            const ConstVpdImage image(read.data(), kVpdImageBytes);
            const char readOnly[] = {static_cast<char>(kVpdReadOnlyTag), '\0'};
            FUZZ_CHECK(FindVpdTag(image, readOnly).has_value());
        }
    }
    if (file.size() >= nvparm::kSavedFileBytes) {
        std::array<uint8_t, nvparm::kSavedFileBytes> saved{};
        std::memcpy(saved.data(), file.data(), saved.size());
        (void)SavedFileName(saved);
    }

    // SLI-3 legacy port, SLI-4 port, SLI-3 port of a 2 MB part with the small mailbox.
    for (const uint8_t kind : {0x48, 0x5B, 0xA2}) {
        fakevoska::OneAdapter(kind);
        fakevoska::Load(tape, fakevoska::Then::Succeed);
        Run({"writevpd", "n=1", "c=" + path});
        fakevoska::Load(tape, fakevoska::Then::Succeed);
        Run({"restorewwn", "n=1", "c=" + path});
        for (const uint32_t region : {14u, 16u, 5u}) {
            fakevoska::Load(tape, fakevoska::Then::Succeed);
            gRegion = region;
            std::snprintf(GselectedInputFileName, sizeof GselectedInputFileName, "%s", path.c_str());
            DoConfigRegion(0);
        }
    }
    return 0;
}
