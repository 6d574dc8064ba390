// Fuzzes grellan's reader of the utility's listing: every adapter record it keeps carries a number that
// a record line of the listing ("HBA   : N") gave, so no download can go to an adapter not listed.
#include <set>

#include "FuzzInput.h"
#include "grellan_common.h"
#include "grellan_supported_dev.h"

namespace {

// The numbers of the listing's record lines, found here by a reading of its own.
std::set<uint32_t> ListedNumbers(std::string_view text) {
    std::set<uint32_t> out;
    for (const std::string& line : fuzz::Lines(text)) {
        if (line.compare(0, 3, "HBA") != 0) {
            continue;
        }
        size_t p = 3;
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) {
            ++p;
        }
        if (p >= line.size() || line[p] != ':') {
            continue;
        }
        ++p;
        while (p < line.size() && line[p] == ' ') {
            ++p;
        }
        uint64_t n = 0;
        size_t digits = 0;
        while (p < line.size() && line[p] >= '0' && line[p] <= '9' && digits < 12) {
            n = n * 10 + static_cast<uint64_t>(line[p] - '0');
            ++p;
            ++digits;
        }
        if (digits > 0 && n <= UINT32_MAX) {
            out.insert(static_cast<uint32_t>(n));
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(fuzz::AsText(data, size));
    freeHbaList();
    gHbaCount = knownHbaCount = gCNACount = gFCCount = gFCOECount = gISCSICount = gNICCount = 0;
    gBCDownloadCapableCount = gUNSUP_QB2XCNACount = 0;
    parseHbaListing(text.c_str());
    const std::set<uint32_t> listed = ListedNumbers(text.c_str());
    for (const HbaRecord& rec : hbalist) {
        FUZZ_CHECK(rec.adapterNumber != 0 && listed.count(rec.adapterNumber) == 1);
    }
    setParentCNAFunction();
    freeHbaList();
    return 0;
}
