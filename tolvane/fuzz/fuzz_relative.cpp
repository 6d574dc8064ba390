// Fuzzes the relative and boot image checks as the download runs them before the first command: the
// header, its checksum, the allow lists of several families, the option ROM of a boot image and the file
// checksum; and the VPD's V3 allow-list text. An image that passes them all is whole words long, ends
// where its length word says, and its words sum to zero.
#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "AllowList.h"
#include "DiaglibCommon.h"
#include "FuzzInput.h"

namespace {

constexpr AllowListAdapter kAdapters[] = {
    {0xF100, 0xF100, false, false}, {0xF180, 0xF180, false, false}, {0xF0E5, 0xF0E5, true, false},
    {0xFC00, 0xFC00, false, true},  {0xE100, 0xE100, true, true},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string v3(fuzz::AsText(data, std::min<size_t>(size, 256)));
    v3 = v3.c_str();

    FILE* f = fuzz::AsStream(data, size);
    (void)GetImageType(f);
    PRG_HEADER header{};
    if (ReadPRGImageHeader(f, &header) != 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return 0;
    }
    const bool headerGood = PrgHeaderChecksum(header) == 0;
    for (const AllowListAdapter& adapter : kAdapters) {
        (void)CheckRelativeImageAllowed(adapter, header, "");
        (void)CheckRelativeImageAllowed(adapter, header, v3.c_str());
    }
    (void)checkVPDProgType(v3.c_str(), header.prog_id.Type, header.prog_id.ID);
    if (header.prog_id.Type == PROG_TYPE_BOOT_BIOS) {
        PCI_ROM_HEADER rom{};
        (void)ReadBootImagePciHeader2(f, &rom);
        (void)std::fseek(f, 0, SEEK_SET);
        (void)ValidateRavikBootProgId(f, 0xF180);
        FUZZ_CHECK(std::ftell(f) == 0);
    }
    // The length rules of the download, then the file checksum over the words the length names.
    const uint32_t length = header.length;
    const bool lengthGood = length >= sizeof(PRG_HEADER) + 4 && length % 4 == 0 && length == size;
    if (headerGood && lengthGood && ValidateFileChecksum(f, length / 4 - 1) == 0) {
        std::vector<uint32_t> words(length / 4);
        std::memcpy(words.data(), data, length);
        for (uint32_t& w : words) {
            w = ntohl(w);
        }
        FUZZ_CHECK(RotateXorChecksum(words) == 0);
        FUZZ_CHECK(words[0] == length);
    }
    std::fclose(f);
    return 0;
}
