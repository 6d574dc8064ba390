// Fuzzes selkran's readers of host texts and of its own command line: each input line as a line of
// /etc/hba.conf, the whole input as /etc/redhat-release and /etc/SuSE-release, and its lines as the
// words of the command line.
#include <memory>
#include <string>
#include <vector>

#include "Component.h"
#include "FuzzInput.h"
#include "HbaLibrary.h"
#include "OsRelease.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::unique_ptr<CBaseCmp> component = std::make_unique<CBaseCmp>(fuzz::TempDir() + "Component.log");
    const std::string_view text = fuzz::AsText(data, size);
    std::vector<std::string> lines = fuzz::Lines(text);

    for (const std::string& line : lines) {
        std::string name;
        std::string path;
        if (ParseHbaConfLine(line, name, path)) {
            FUZZ_CHECK(!name.empty() && name.size() < kHbaNameSize);
            FUZZ_CHECK(!path.empty() && path.size() < kHbaPathSize);
        }
    }

    for (ReleaseFile file : {ReleaseFile::RedHat, ReleaseFile::Suse}) {
        const std::wstring id = OsIdFromRelease(file, text);
        FUZZ_CHECK(id.empty() || id.rfind(file == ReleaseFile::RedHat ? L"rhel" : L"sles", 0) == 0);
    }

    if (lines.size() > 64) {
        lines.resize(64);
    }
    std::vector<const char*> argv{"selkran"};
    for (const std::string& line : lines) {
        argv.push_back(line.c_str());
    }
    component->discoveryMode = component->force = component->silent = false;
    component->discoveryPath.clear();
    const int parsed = ParseCommandLine(*component, static_cast<int>(argv.size()), argv.data());
    FUZZ_CHECK(parsed >= 0 && parsed <= 2);
    if (parsed == 1 && !component->discoveryPath.empty()) {
        FUZZ_CHECK(component->discoveryMode);
    }
    return 0;
}
