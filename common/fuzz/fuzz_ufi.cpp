// Fuzzes the converged-image (".ufi") reader and its checks: headers, size, build string, flash
// directory and the whole verification against the ids the header names.
#include <cstring>

#include "Download_KOVA.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz::AsFile(data, size);
    (void)VerifyUFIFileSize(path);
    UFI_HEADER qb2{};
    (void)ReadUFIHeaderQB2(path, &qb2);
    UFI_HEADER_QB3 qb3{};
    (void)ReadUFIHeaderQB3(path, &qb3);
    char build[32] = {};
    if (GetRawUFIBuildString(path, build) == 0) {
        FUZZ_CHECK(std::memchr(build, '\0', 24) != nullptr);
        uint8_t generation = 0;
        char version[32] = {};
        if (DecodeRawBuildString(build, &generation, version) == 0) {
            FUZZ_CHECK(generation >= 2 && generation <= 4);
            FUZZ_CHECK(std::memchr(version, '\0', 24) != nullptr);
        }
    }
    for (uint32_t start : {96u, 128u, 0u}) {
        UFI_FLASH_DIR dir{};
        if (ReadUFIFlashDir(path, &dir, start) == 0) {
            (void)isUFIFlashDirQB2(&dir);
            (void)isUFIFlashDirQB3(&dir);
        }
    }
    // The verification against an adapter with the ids the file names (and one it does not).
    for (int same = 0; same < 2; ++same) {
        CnaDownloadRequest request{};
        request.imagePath = path;
        request.vendorId = same != 0 ? qb2.vendorId : 0x19A2;
        request.deviceId = same != 0 ? qb2.deviceId : 0x0710;
        request.revisionId = same != 0 ? qb3.AsicTypeRevision : 0x10;
        (void)VerifyCNAImage(&request);
    }
    return 0;
}
