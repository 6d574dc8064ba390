// Fuzzes an object-image (".grp") file through what the download runs on it: the header checks of
// both generations, then the whole file written piece by piece as the "/prg" object to an adapter
// that takes every piece, and the payload step of a VPD object read.
#include <cstring>

#include "Download_KOVA.h"
#include "FlashFileSys.h"
#include "FuzzInput.h"
#include "WireFields.h"

namespace {

uint8_t gChangeStatus = 0;
size_t gSize = 0;
size_t gTaken = 0;

}  // namespace

// The adapter link: every write piece is taken whole, the last one answers the input's change status.
int IsIssueMboxV2ExtSupported(uint32_t) {
    return 1;
}

uint32_t FFS_IssueMbox(uint8_t, uint8_t* buffer, uint32_t words, uint32_t, uint32_t) {
    const size_t bytes = size_t{words} * 4;
    FUZZ_CHECK(bytes == kMailboxImage + kObjectPiece);
    std::span<uint8_t> b(buffer, bytes);
    FUZZ_CHECK(b[objmb::kOpCode] == kOpWriteObject);
    const uint32_t body0 = GetWord(b, objmb::kBody0);
    const uint32_t piece = body0 & objmb::kLengthMask;
    FUZZ_CHECK(GetWord(b, objmb::kBody1) == gTaken);  // pieces arrive in order, none skipped
    FUZZ_CHECK(piece > 0 && piece <= kObjectPiece && gTaken + piece <= gSize);
    gTaken += piece;
    FUZZ_CHECK(((body0 & objmb::kEndOfFile) != 0) == (gTaken == gSize));
    b[objmb::kRspStatus] = 0;
    b[objmb::kRspAdditional] = 0;
    PutWord(b, objmb::kBody0, piece);
    PutWord(b, objmb::kBody1, gChangeStatus);
    return 0;
}

// The other links of the download code, as in a program without the adapter libraries.
int FFS_ReadVPD(uint8_t, const char*, uint8_t*, uint32_t, uint32_t*) {
    return RM_STATUS_BUFFER_SMALL;
}

int DownloadCNAImage(const CnaDownloadRequest*, int) {
    return RM_STATUS_LIBRARY_FAILURE;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz::AsFile(data, size);
    _GRP_HEADER header{};
    (void)VerifyGRP_InitHeader(&header, path);
    (void)VerifyGRP_G6_InitHeader(&header, path);
    if (FFS_VerifyFirmwareV2(path) == 0 || FFS_VerifyFirmwareG6(path) == 0) {
        gChangeStatus = size > 0 ? data[size - 1] : 0;
        gSize = size;
        gTaken = 0;
        const int rc = FFS_DownloadFirmware(0, path);
        if (rc == 0 || rc == FFS_REBOOT_NEEDED || rc == FFS_RESET_NEEDED) {
            FUZZ_CHECK(gTaken == size);  // success only when every byte went out
        }
    }

    uint8_t payload[1024];
    uint32_t length = 0;
    for (uint32_t room : {0u, 16u, static_cast<uint32_t>(sizeof payload)}) {
        if (FFS_ExtractVpdPayload({data, size}, payload, room, &length) == 0) {
            FUZZ_CHECK(length <= room && length <= size);
        }
    }
    return 0;
}
