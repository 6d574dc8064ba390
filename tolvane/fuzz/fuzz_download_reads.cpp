// Fuzzes the image reads of the Fibre Channel download paths themselves, past the checks the other
// image harnesses cover: the relative download (header, pieces, retries, the wakeup slot of the
// image), the absolute download of each file kind (records, load areas, the walk over packed images
// and the wakeup bookkeeping built from them) and the boot BIOS maintenance of 2 MB families. The
// input is the image file, then optionally the adapter's answers (FakeVoska.h); the adapter is the
// libvoska stand-in, which accepts every mailbox past its answers, on a port of a 2 MB family and on
// one of an older family (the seeds carry ids that their allow lists take).
#include <cstdio>
#include <string>

#include "Download.h"
#include "FakeVoska.h"
#include "FcDownload.h"
#include "FrontEndGlobals.h"
#include "FuzzInput.h"
#include "wintolvane.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fakevoska::QuietFrontEnd();
    const auto [file, tape] = fakevoska::SplitInput(data, size);
    const std::string path = fuzz::AsFile(file.data(), file.size());
    // The kind an absolute file's name gives it, picked by the image's length.
    static constexpr int kKinds[] = {kImageKindAll, kImageKindDwc, kImageKindBwc, kImageKindFwc};
    const int kind = kKinds[file.size() % 4];
    // Ports of families 0xF980 and 0xFE00.
    for (const uint8_t adapter : {0x00, 0x86}) {
        fakevoska::OneAdapter(adapter);
        fakevoska::Load(tape, fakevoska::Then::Succeed);
        (void)DownloadFibreChannelImage(0, path.c_str(), kind, nullptr, nullptr);
    }
    return 0;
}
