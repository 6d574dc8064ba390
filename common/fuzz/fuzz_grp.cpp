// Fuzzes the object-image (".grp") checks and the payload step of a VPD object read.
#include "FlashFileSys.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz::AsFile(data, size);
    _GRP_HEADER header{};
    (void)VerifyGRP_InitHeader(&header, path);
    (void)VerifyGRP_G6_InitHeader(&header, path);
    (void)FFS_VerifyFirmware(0, path);

    uint8_t payload[1024];
    uint32_t length = 0;
    for (uint32_t room : {0u, 16u, static_cast<uint32_t>(sizeof payload)}) {
        if (FFS_ExtractVpdPayload({data, size}, payload, room, &length) == 0) {
            FUZZ_CHECK(length <= room && length <= size);
        }
    }
    return 0;
}
