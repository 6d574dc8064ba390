// Boot configuration regions on the adapter: region reads through the extension-buffer dump, NV
// parameter mailboxes for region 0, UPDATE_CFG writes (SLI-4 ports through the library's region
// write), the re-creation of one region's flash sector and the initial contents of each boot form.
#include "BootRegions.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "CommonCode.h"
#include "ConfigRegions.h"
#include "LoadList.h"
#include "LogMessageCommon.h"
#include "SLI_Config.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace {

constexpr uint32_t kExtensionBytes = 1000;

bool TorvikPort(uint32_t board)
{
    return isTorvikFC(board) != 0 || isTorvikCNA(board) != 0;
}

// The converged functions and Torvik FC ports that take only the x86 form and region 9, through
// the SLI-4 region write.
bool Sli4RegionWriter(uint32_t board)
{
    return isHBATypeStrandcore(board) != 0 || isTorvikFC(board) != 0;
}

uint32_t NvStatus(uint32_t rc, const MailboxBuf& mb)
{
    if (rc == 0) {
        return kCluOk;
    }
    const uint16_t status = GetHalf(mb.bytes, mbx::kStatus);
    if ((rc == 2 || rc == UINT32_MAX) && (status == kRegionNoEntry || status == kRegionNotInitialised)) {
        return kCluNoEntry;
    }
    return kCluFailed;
}

// `signature`: the layout's first four bytes as stored, for the layouts that carry one.
template <size_t N>
uint32_t ReadRegion(uint32_t board, uint32_t region, std::array<uint8_t, N>& out, const char* signature = nullptr)
{
    std::array<uint8_t, N> buffer{};
    uint32_t read = 0;
    const uint32_t rc = CLU_ReadConfigRegion(board, region, N, &read, buffer);
    if (rc != 0) {
        return rc;
    }
    // Its bytes are shown, and written back by the setters: fewer than the layout is a lost answer,
    // unless they are a region of another form (region 8 in the OpenBoot form read as x86), whose
    // signature is not this layout's, so that the layout reads as unset.
    const bool otherForm = signature != nullptr && read >= 4 && !std::equal(signature, signature + 4, buffer.begin());
    if (read < N && !otherForm) {
        return kCluFailed;
    }
    out = buffer;
    return 0;
}

// The OpenBoot form is stored with every word reversed.
constexpr char kStoredSigRegion8_OB[4] = {gSigRegion8_OB[3], gSigRegion8_OB[2], gSigRegion8_OB[1], gSigRegion8_OB[0]};

void DumpMemoryRequest(MailboxBuf& mb, uint32_t address, uint32_t words)
{
    mb.bytes.fill(0);
    mb.bytes[mbx::kCommand] = MBX_DUMP_MEMORY;
    mb.bytes[mbx::kDumpType] = 1 | mbx::kDumpVersion;
    PutWord(mb.bytes, mbx::kDumpBaseAdr, address);
    PutWord(mb.bytes, mbx::kDumpWordCnt, words);
}

// One step of the re-creation: a failure prints the step's number and ends it with its status. A
// memory dump step (dumpWords asked) whose answer holds fewer words has failed too.
bool ReconstructStep(uint32_t board, MailboxBuf& mb, const char* number, uint32_t* rc, uint32_t dumpWords = 0)
{
    *rc = CLU_IssueMboxWithRetry(board, mb, 32, 128);
    if (*rc == 0 && dumpWords != 0) {
        *rc = DumpAnswerWhole(mb.bytes, dumpWords);
    }
    if (*rc != 0) {
        PrintThree("%s", number);
        return false;
    }
    return true;
}

}  // namespace

// ---- mailbox paths -----------------------------------------------------------------------------------

uint32_t CLU_IssueMboxWithRetry(uint32_t board, MailboxBuf& mailbox, uint32_t inWords, uint32_t outBytes)
{
    if (TorvikPort(board)) {
        return VSK_IssueMboxWithRetryV2(board, mailbox.block(), 64, 3, 100);
    }
    return VSK_IssueMboxWithRetry(board, mailbox.block(), inWords, outBytes, 3, 100);
}

uint32_t CLU_IssueMboxWithRetryEx(uint32_t board, MailboxBuf& mailbox, uint8_t* extension, uint8_t mbOffset,
                                  uint32_t inExtWords, uint32_t outExtWords)
{
    return VSK_IssueMboxWithRetryEx(board, mailbox.block(), extension, mbOffset, inExtWords, outExtWords, 3, 100);
}

uint32_t CLU_IssueUpdateCfgMBox(uint32_t board, uint32_t reqType, uint32_t region, std::span<const uint8_t> data,
                                uint32_t* response)
{
    // The library takes a writable buffer: it gets a copy.
    std::vector<uint8_t> bytes(data.begin(), data.end());
    const uint32_t rc = VSK_IssueUpdateCfgMBox(board, static_cast<uint8_t>(reqType), region, bytes.data(),
                                               static_cast<uint32_t>(bytes.size()), response);
    return rc == 0 ? kCluOk : kCluWriteFailed;
}

// ---- region 0 ----------------------------------------------------------------------------------------

uint32_t CLU_ReadNvParms(uint32_t board, Region0& out)
{
    MailboxBuf mb;
    mb.bytes[mbx::kCommand] = MBX_READ_NV;
    const uint32_t status = NvStatus(CLU_IssueMboxWithRetry(board, mb, 32, 128), mb);
    if (status == kCluOk) {
        std::copy_n(mb.bytes.begin() + 20, kRegion0Bytes, out.begin());
    }
    return status;
}

uint32_t CLU_WriteNvParms(uint32_t board, const Region0& in)
{
    if (isTorvikFC(board) && std::all_of(in.begin(), in.end(), [](uint8_t b) { return b == 0; })) {
        return kCluZeroNvParms;
    }
    MailboxBuf mb;
    mb.bytes[mbx::kCommand] = MBX_WRITE_NV;
    std::copy(in.begin(), in.end(), mb.bytes.begin() + 20);
    return NvStatus(CLU_IssueMboxWithRetry(board, mb, 32, 128), mb);
}

uint32_t CLU_ReadConfigRegion0(uint32_t board, Region0& out)
{
    if (isHBATypeStrandcore(board)) {
        return kCluOk;
    }
    if (isTorvikFC(board)) {
        return CLU_ReadNvParms(board, out);
    }
    return ReadRegion(board, 0, out);
}

uint32_t CLU_WriteConfigRegion0(uint32_t board, const Region0& in)
{
    DebugLog("[CLU_WriteConfigRegion0]\n");
    if (isHBATypeStrandcore(board)) {
        return kCluOk;
    }
    uint32_t rc = CLU_WriteNvParms(board, in);
    if (rc == kCluNoEntry) {
        DebugLog("[CLU_WriteConfigRegion0] - CLU_ReconstructRegion Region 0\n");
        rc = CLU_ReconstructRegion(board, 0, 60);
        if (rc == 0) {
            rc = CLU_WriteNvParms(board, in);
        }
    }
    return rc;
}

// ---- readers -----------------------------------------------------------------------------------------

uint32_t CLU_ReadConfigRegion8_X86(uint32_t board, Region8X86& out)
{
    return ReadRegion(board, 8, out, gSigRegion8_X86);
}

uint32_t CLU_ReadConfigRegion8_OB(uint32_t board, Region8OB& out)
{
    const uint32_t rc = ReadRegion(board, 8, out, kStoredSigRegion8_OB);
    if (rc == 0) {
        ReverseRegionWords(out);
    }
    return rc;
}

uint32_t CLU_ReadConfigRegion9(uint32_t board, Region9& out)
{
    return ReadRegion(board, 9, out, gSigRegion9);
}

uint32_t CLU_ReadConfigRegion10(uint32_t board, Region10& out)
{
    return ReadRegion(board, 10, out, gSigRegion10);
}

uint32_t CLU_ReadWakeupParams(uint32_t board, WakeupBytes& out)
{
    if (isHBATypeStrandcore(board)) {
        return kCluOk;
    }
    if (isTorvikFC(board)) {
        uint8_t config = 0;
        const int rc = SC_PerformCommonGetBootConfig(board, &config);
        if (rc == 0 && config != 0) {
            out[14] = 0xFF;  // the boot BIOS slot reads as occupied
        }
        return static_cast<uint32_t>(rc);
    }
    return ReadRegion(board, 4, out);
}

// ---- writers -----------------------------------------------------------------------------------------

uint32_t CLU_WriteConfigRegionV2(uint32_t board, uint32_t region, std::span<const uint8_t> data)
{
    if (data.size() > kExtensionBytes) {
        return kCluFailed;
    }
    const auto length = static_cast<uint32_t>(data.size());
    MailboxBuf mb;
    mb.bytes[mbx::kCommand] = MBX_UPDATE_CFG;
    mb.bytes[mbx::kUpdType] = 2 | mbx::kUpdVbit | mbx::kUpdObit;
    PutHalf(mb.bytes, mbx::kUpdRegion, static_cast<uint16_t>(region));
    PutHalf(mb.bytes, mbx::kUpdEntryLen, static_cast<uint16_t>(length));
    PutWord(mb.bytes, mbx::kUpdByteLen, length);
    std::array<uint8_t, kExtensionBytes> extension{};
    std::copy(data.begin(), data.end(), extension.begin());
    const uint32_t rc = CLU_IssueMboxWithRetryEx(board, mb, extension.data(), 5, length / 4, length / 4);
    if (rc == 2 && GetHalf(mb.bytes, mbx::kStatus) == 1 && GetWord(mb.bytes, mbx::kUpdRspInfo) == kCluRspReinitialise) {
        return kCluReinitialise;
    }
    return rc == 0 ? kCluOk : kCluFailed;
}

uint32_t CLU_WriteConfigRegion(uint32_t board, uint32_t region, std::span<const uint8_t> data)
{
    const uint32_t rc = CLU_WriteConfigRegionV2(board, region, data);
    if (rc == kCluReinitialise) {
        return CLU_WriteConfigRegionV2(board, region, data);
    }
    return rc;
}

uint32_t CLU_WriteConfigRegionSLI4(uint32_t board, uint32_t region, std::span<const uint8_t> data)
{
    uint32_t response = 0;
    return CLU_IssueUpdateCfgMBox(board, 2, region, data, &response);
}

uint32_t CLU_WriteConfigRegion8_X86(uint32_t board, const Region8X86& in)
{
    return Sli4RegionWriter(board) ? CLU_WriteConfigRegionSLI4(board, 8, in) : CLU_WriteConfigRegion(board, 8, in);
}

uint32_t CLU_WriteConfigRegion8_OB(uint32_t board, const Region8OB& decoded)
{
    // These adapters take the x86 form only: saying the OpenBoot form was written would be untrue.
    if (Sli4RegionWriter(board)) {
        return kCluWriteFailed;
    }
    Region8OB stored = decoded;
    ReverseRegionWords(stored);
    return CLU_WriteConfigRegion(board, 8, stored);
}

uint32_t CLU_WriteConfigRegion9(uint32_t board, const Region9& in)
{
    return Sli4RegionWriter(board) ? CLU_WriteConfigRegionSLI4(board, 9, in) : CLU_WriteConfigRegion(board, 9, in);
}

uint32_t CLU_WriteConfigRegion10(uint32_t board, const Region10& in)
{
    if (Sli4RegionWriter(board)) {
        return kCluWriteFailed;  // as the OpenBoot form: not taken, so not reported as written
    }
    return CLU_WriteConfigRegion(board, 10, in);
}

// ---- re-creation and initial contents -----------------------------------------------------------------

uint32_t CluEraseWord()
{
    // method, update_flash and version; the adapter's guard in bits 17-31, bit 16 clear.
    return (1u << 1) | (1u << 3) | (1u << 5) | ((kEraseGuard << 8) & 0xFFFE0000u);
}

uint32_t CLU_ReconstructRegion(uint32_t board, uint32_t region, uint32_t length)
{
    MailboxBuf mb;
    uint32_t rc = 0;
    // A sector is erased by what these reads say: a short answer ends it before anything is erased.
    DumpMemoryRequest(mb, kFlashListHead, 1);
    if (!ReconstructStep(board, mb, "1\n", &rc, 1)) {
        return rc;
    }
    const uint32_t head = GetWord(mb.bytes, mbx::kDumpRespData);
    DumpMemoryRequest(mb, head, 6);
    if (!ReconstructStep(board, mb, "2\n", &rc, 6)) {
        return rc;
    }
    uint32_t base = 0;
    switch (GetWord(mb.bytes, mbx::kDumpRespData + 8) & 0xFFFFF) {
    case 0x20000:
        base = kCluSectorBase20000;
        break;
    case 0x40004:
        base = kCluSectorBase40004;
        break;
    default:
        return kCluWriteFailed;  // before anything is erased
    }
    mb.bytes.fill(0);
    mb.bytes[mbx::kCommand] = MBX_LOAD_SM;
    PutWord(mb.bytes, mbx::kLoadSmWord, CluEraseWord());
    PutWord(mb.bytes, mbx::kLoadSmToAdr, base + region * kFlashSectorBytes);
    PutWord(mb.bytes, mbx::kLoadSmLen, 4);
    PutWord(mb.bytes, mbx::kLoadSmFrom, 20);
    if (!ReconstructStep(board, mb, "3\n", &rc)) {
        return rc;
    }
    mb.bytes.fill(0);
    mb.bytes[mbx::kCommand] = MBX_UPDATE_CFG;
    mb.bytes[mbx::kUpdType] = 3 | mbx::kUpdVbit;
    if (!ReconstructStep(board, mb, "4\n", &rc)) {
        return rc;
    }
    mb.bytes.fill(0);
    mb.bytes[mbx::kCommand] = MBX_UPDATE_CFG;
    mb.bytes[mbx::kUpdType] = 1 | mbx::kUpdVbit;
    PutHalf(mb.bytes, mbx::kUpdRegion, static_cast<uint16_t>(region));
    PutHalf(mb.bytes, mbx::kUpdEntryLen, static_cast<uint16_t>(length));
    PutWord(mb.bytes, mbx::kUpdByteLen, length);
    return CLU_IssueMboxWithRetry(board, mb, 32, 128);
}

void CLU_InitConfigRegion0Data(uint32_t board, Region0& out)
{
    DebugLog("[CLU_InitConfigRegion0Data]\n");
    Region0Kind kind = Region0Kind::Other;
    if (isTorvikFC(board)) {
        kind = Region0Kind::TorvikFC;
    } else if (isHBATypeStrandcore(board)) {
        kind = Region0Kind::Converged;
    }
    const bool known = board < gAdapters.size();
    out = DefaultRegion0(kind, known ? gAdapters[board].ieeeAddress[0] : 0, known ? gAdapters[board].ieeeAddress[1] : 0);
}

namespace {

// A region to re-create: its number and length.
struct Rebuilt {
    uint32_t region;
    uint32_t length;
};

// Re-creates the regions (with recreate), then makes every write, each whatever the one before gave.
// Where the region area lies is read before the first erase, and a failure there erases nothing. Once
// a sector was erased, a failure (of an erase, a re-creation or a write) does not end the work with a
// region left empty: the regions are re-created and every write made once more. The first failure
// is the result, so a form is never reported initialised while one of its regions was not written.
uint32_t RebuildRegions(uint32_t board, int recreate, std::span<const Rebuilt> regions,
                        std::span<const std::function<uint32_t()>> writes)
{
    uint32_t start = 0;
    if (recreate != 0) {
        if (const uint32_t rc = ReadRegionArea(board, regions.front().region, &start); rc != 0) {
            return rc;
        }
    }
    auto pass = [&]() -> uint32_t {
        if (recreate != 0) {
            for (const Rebuilt& r : regions) {
                DebugLog("[RebuildRegions] - ReconstructRegion %u\n", r.region);
                if (const uint32_t rc = ReconstructRegionAt(board, r.region, r.length, start); rc != 0) {
                    return rc;
                }
            }
        }
        uint32_t first = 0;
        for (const auto& write : writes) {
            if (const uint32_t rc = write(); rc != 0 && first == 0) {
                first = rc;
            }
        }
        return first;
    };
    const uint32_t rc = pass();
    if (rc != 0 && recreate != 0) {
        pass();
    }
    return rc;
}

}  // namespace

uint32_t CLU_XLRM_SetBootParamsX86Init(uint32_t board, int recreate)
{
    DebugLog("\n[CLU_XLRM_SetBootParamsX86Init]\n");
    Region0 r0{};
    DebugLog("[CLU_XLRM_SetBootParamsX86Init] - InitConfigRegion0Data\n");
    CLU_InitConfigRegion0Data(board, r0);
    Region8X86 r8{};
    PutSignature(r8, gSigRegion8_X86);
    Region9 r9{};
    PutSignature(r9, gSigRegion9);
    const Rebuilt regions[] = {{8, kRegion8X86Bytes}, {9, kRegion9Bytes}};
    const std::function<uint32_t()> writes[] = {
        [&] {
            DebugLog("[CLU_XLRM_SetBootParamsX86Init] - CLU_WriteConfigRegion0\n");
            return CLU_WriteConfigRegion0(board, r0);
        },
        [&] {
            DebugLog("[CLU_XLRM_SetBootParamsX86Init] - CLU_WriteConfigRegion8_X86\n");
            return CLU_WriteConfigRegion8_X86(board, r8);
        },
        [&] {
            DebugLog("[CLU_XLRM_SetBootParamsX86Init] - CLU_WriteConfigRegion9\n");
            return CLU_WriteConfigRegion9(board, r9);
        },
    };
    return RebuildRegions(board, recreate, regions, writes);
}

uint32_t CLU_XLRM_SetBootParamsEFIInit(uint32_t board, int recreate)
{
    Region0 r0{};
    CLU_InitConfigRegion0Data(board, r0);
    Region10 r10{};
    PutSignature(r10, gSigRegion10);
    const Rebuilt regions[] = {{10, kRegion10Bytes}};
    const std::function<uint32_t()> writes[] = {[&] { return CLU_WriteConfigRegion0(board, r0); },
                                                [&] { return CLU_WriteConfigRegion10(board, r10); }};
    return RebuildRegions(board, recreate, regions, writes);
}

uint32_t CLU_XLRM_SetBootParamsOBInit(uint32_t board, int recreate)
{
    Region8OB r8{};
    PutSignature(r8, gSigRegion8_OB);
    const Rebuilt regions[] = {{8, kRegion8OBBytes}};
    const std::function<uint32_t()> writes[] = {[&] { return CLU_WriteConfigRegion8_OB(board, r8); }};
    return RebuildRegions(board, recreate, regions, writes);
}
