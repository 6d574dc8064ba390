// Fuzzes what the absolute download reads before any command: the AIF header, the image family word,
// the walk over the relative images a record carries with their key-id blocks, and the id tables; and
// the download key table's text and the adapter's key-id answer. The walk never visits an image outside
// its record, and no table entry parsed from text carries more than the wire takes.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "AbsoluteImage.h"
#include "FuzzInput.h"
#include "ImageAuth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string why;
    for (const KekEntry& e : ParseKekTable(std::string(fuzz::AsText(data, size)), &why)) {
        FUZZ_CHECK(e.idLength == e.idText.size() && e.idLength <= kKekIdWire && e.predecessor < kKekTableEntries);
    }
    if (size >= 124) {
        std::string id;
        if (ParseGetKekAnswer(std::span<const uint8_t>(data, 124), id) == 0) {
            FUZZ_CHECK(id.size() <= kKekIdWire);
        }
    }

    FILE* f = fuzz::AsStream(data, size);
    AIF_HEADER aif{};
    if (ReadAifHeader(f, &aif) != 0) {
        std::fclose(f);
        return 0;
    }
    uint8_t kind = 0;
    (void)GetAbsImageType(f, &kind);
    const uint64_t end = uint64_t{sizeof(AIF_HEADER)} + aif.ro_size;
    uint8_t signedFlag = 0;
    (void)WalkRecordPrgs(f, 0, aif, [&](const PRG_HEADER& h, long at) {
        FUZZ_CHECK(at >= 132 && uint64_t(at) + h.length <= end && h.length >= PRG_HEADER_SIZE);
        (void)IsAuthenticated_PRG(f, &h, &signedFlag, false);
        return 0;
    });
    if (std::fseek(f, sizeof(AIF_HEADER), SEEK_SET) == 0) {
        (void)IsAuthenticated_AWC(f, &aif, &signedFlag);
        (void)IsAuthenticated_FWC(f, &signedFlag);
        FUZZ_CHECK(std::ftell(f) == static_cast<long>(sizeof(AIF_HEADER)));
    }
    for (const uint32_t family : {0xFE00u, 0xF180u, 0xFD00u, 0xFA00u}) {
        const AllowListAdapter adapter{family, 0xFC00, (aif.prog_id.ID & 1) != 0, (aif.prog_id.ID & 2) != 0};
        (void)DecideDwcType7(adapter, aif.prog_id.ID);
        (void)DecideBootBios(adapter, aif.prog_id.ID, (aif.prog_id.Rev & 1) != 0);
        (void)AwcFamilyAccepted(family, GetAbsImageType(f, nullptr), kind);
    }
    std::fclose(f);
    return 0;
}
