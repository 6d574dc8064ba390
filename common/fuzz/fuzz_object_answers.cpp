// Fuzzes the object commands' reading of the adapter's answers: directory counts and entries, object
// sizes and pieces, write progress and firmware versions. This harness is the adapter link: each command
// it is handed takes its answer (statuses, the two body words, data) from the fuzzer's input.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Download_KOVA.h"
#include "FlashFileSys.h"
#include "FuzzInput.h"
#include "WireFields.h"

namespace {

fuzz::Cursor gAnswers;

uint32_t Take(size_t n) {
    return gAnswers.Take(n);
}

}  // namespace

int IsIssueMboxV2ExtSupported(uint32_t) {
    return 1;
}

uint32_t FFS_IssueMbox(uint8_t, uint8_t* buffer, uint32_t words, uint32_t, uint32_t) {
    if (gAnswers.Left() == 0) {
        return 1;
    }
    const size_t bytes = size_t{words} * 4;
    FUZZ_CHECK(bytes >= kMailboxImage && bytes <= kMailboxImage + kObjectPiece);
    std::span<uint8_t> b(buffer, bytes);
    const uint32_t control = Take(1);
    b[objmb::kRspStatus] = (control & 0x80) != 0 ? static_cast<uint8_t>(Take(1)) : 0;
    b[objmb::kRspAdditional] = (control & 0x40) != 0 ? static_cast<uint8_t>(Take(1)) : 0;
    PutHalf(b, objmb::kStatus, (control & 0x20) != 0 ? static_cast<uint16_t>(Take(2)) : 0);
    PutWord(b, objmb::kBody0, Take(4));
    PutWord(b, objmb::kBody1, Take(4));
    const size_t room = bytes - kMailboxImage;
    const size_t wanted = Take(2);
    // The firmware versions sit inside the block itself (they are not taken from the input).
    if (room == 0) {
        const size_t text = std::min<size_t>(gAnswers.Left(), 64);
        std::memcpy(buffer + objmb::kActiveVersion, gAnswers.At(), text);
    }
    gAnswers.TakeInto(buffer + kMailboxImage, std::min(wanted, room));
    return (control & 0x10) != 0 ? 1 : 0;
}

// The other links of the download code, as in a program without the adapter libraries.
int FFS_ReadVPD(uint8_t, const char*, uint8_t*, uint32_t, uint32_t*) {
    return RM_STATUS_BUFFER_SMALL;
}

int DownloadCNAImage(const CnaDownloadRequest*, int) {
    return RM_STATUS_LIBRARY_FAILURE;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gAnswers.Reset(data, size);
    uint32_t count = 0;
    (void)SLI_CFG_GetObjectListCount(0, "/", &count);
    std::vector<uint8_t> entries(4 * kObjectListEntry);
    if (SLI_CFG_ListObjects(0, entries.data(), 4, "/", &count) == 0) {
        FUZZ_CHECK(count <= 4);
    }
    uint32_t objectSize = 0;
    (void)SLI_CFG_GetObjectSize(0, "/prg/vpd.bin", &objectSize);
    std::vector<uint8_t> object(3000);
    uint32_t read = 0;
    const int rc = SLI_CFG_ReadObject(0, "/prg/vpd.bin", object.data(), static_cast<uint32_t>(object.size()), &read);
    if (rc == 0) {
        FUZZ_CHECK(read <= object.size());
        uint8_t payload[1024];
        uint32_t payloadLength = 0;
        if (FFS_ExtractVpdPayload({object.data(), read}, payload, sizeof payload, &payloadLength) == 0) {
            FUZZ_CHECK(payloadLength <= sizeof payload);
        }
    }
    const std::vector<uint8_t> file(1500, 0x5A);
    uint32_t written = 0;
    if (SLI_CFG_WriteObject(0, "/prg/fw.grp", file.data(), static_cast<uint32_t>(file.size()), &written, 1) == 0) {
        FUZZ_CHECK(written <= file.size());
    }
    (void)SLI_CFG_DeleteObject(0, "/prg/old.grp");
    char active[32];
    char flash[32];
    if (CLU_SLI_CFG_GetFwVersion(0, active, flash) == 0) {
        FUZZ_CHECK(std::memchr(active, '\0', sizeof active) != nullptr);
        FUZZ_CHECK(std::memchr(flash, '\0', sizeof flash) != nullptr);
    }
    return 0;
}
