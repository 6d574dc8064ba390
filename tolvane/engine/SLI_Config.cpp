// SLI configuration commands through the library's SLI-4 mailbox entry point.
#include "SLI_Config.h"

#include "FlashFileSys.h"  // IsIssueMboxV2ExtSupported
#include "IniSettings.h"
#include "LogMessageCommon.h"
#include "WireFields.h"

#include <libvoska_api.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kRetries = 1;
constexpr uint32_t kWaitMs = 100;
// GetVpd gives the same 29 when the caller's buffer is too small, so this code alone does not tell
// the two cases apart.
constexpr int kStatusVpdTooLong = 29;
constexpr uint32_t kVpdBytes = 1024;
// Twelve full pieces of 128 bytes make up the total; shorter answers mean more rounds in
// SC_GetFRUVPD.
constexpr uint32_t kFruTotal = 1536;
constexpr uint32_t kFruPiece = 128;

// A command buffer the library may view as a mailbox block (8-byte aligned).
struct Buffer : AlignedBuffer {
    using AlignedBuffer::AlignedBuffer;
    MAILBOX_t* block() { return reinterpret_cast<MAILBOX_t*>(words.data()); }
};

using Result = SliConfigOutcome;

// subAt is where the sub-header starts: inside the mailbox for an embedded command, straight after
// it for a non-embedded one. A wrong value makes the answer be read from the wrong bytes.
Result Send(uint32_t board, Buffer& buf, uint32_t words, size_t subAt)
{
    return SC_Issue(board, buf.bytes(), words, subAt);
}

// An embedded command: build, send 64 words, map.
bool Embedded(uint32_t board, Buffer& buf, const SliConfigRequest& request, Result& result)
{
    uint32_t words = SC_BuildEmbedded(buf.bytes(), request);
    // False means only that the builder refused the request, and result is then untouched. True
    // says nothing about the adapter's verdict, which is in result.mapped.
    if (words == 0) {
        return false;
    }
    // The answer in result points into buf, so buf must outlive every use of it.
    result = Send(board, buf, words, slicfg::kEmbeddedSub);
    return true;
}

// A text of the attribute answer: ended at its 32nd byte and cut at its first blank.
void CopyAttributeText(char* field, const uint8_t* source)
{
    // The loop stops at 31 characters, so the last zero byte stays as the terminator. "11.4 beta"
    // becomes "11.4", and a leading blank gives an empty text. All 32 bytes are then copied, so
    // field needs room for 32 whatever the text's length.
    std::array<char, 32> text{};
    for (size_t i = 0; i < 31 && source[i] != '\0' && source[i] != ' '; ++i) {
        text[i] = static_cast<char>(source[i]);
    }
    std::memcpy(field, text.data(), text.size());
}

// Shared by both VPD versions. Returns 0, 4 for a null pointer or refused request, 2 when the
// board lacks the mailbox call, 29 for a size problem, or the mapped status. length is output
// only: a nonzero library status sets it to 0, while the checks before the send leave it alone.
int GetVpd(uint32_t board, uint8_t version, uint8_t domain, uint8_t* buffer, uint32_t capacity, uint32_t* length,
           const char* debugLine)
{
    if (buffer == nullptr || length == nullptr) {
        return 4;
    }
    if (!IsIssueMboxV2ExtSupported(board)) {
        return 2;
    }
    // Checked before anything is sent, because the copy below can write up to 1024 bytes even when
    // the adapter reports fewer.
    if (capacity < kVpdBytes) {
        return 29;
    }
    constexpr uint32_t payload = 1040;
    std::array<uint8_t, 4> body{0, 0, 2, 0};
    SliConfigRequest req;
    req.opCode = 0x5B;
    req.version = version;
    req.domain = domain;
    req.payloadLength = payload;
    // Only version 0 carries these four bytes; for version 1 the body stays zero from the
    // builder's fill.
    if (version == 0) {
        req.body = body;
    }
    Buffer buf(slicfg::kMailboxBytes + payload);
    uint32_t words = SC_BuildNonEmbedded(buf.bytes(), req);
    if (words == 0) {
        return 4;
    }
    Result r = Send(board, buf, words, slicfg::kMailboxBytes);
    // Not yet a failure: library status 2 can still map to 0, and then the length is set again
    // below.
    if (r.vsk != 0) {
        *length = 0;
        DebugLog(debugLine, r.vsk, r.answer.status, r.answer.additionalStatus);
    }
    if (r.mapped != 0) {
        return r.mapped;
    }
    // The adapter has more data than it returned, for example 1024 of 1500 bytes, so the partial
    // data is refused instead of being passed on.
    if (r.answer.responseLength < r.answer.actualLength) {
        return kStatusVpdTooLong;
    }
    // Copies from the whole answer area, not just the reported length: with a response of 200
    // bytes, buffer is still overwritten beyond byte 200.
    std::memcpy(buffer, r.answer.area.data(), std::min<size_t>(kVpdBytes, r.answer.area.size()));
    // The adapter's length never claims more than the copy holds.
    *length = std::min<uint32_t>(r.answer.responseLength, kVpdBytes);
    return 0;
}

} // namespace

// Sends the image and reads the reply from the same memory, so the request is gone afterwards and
// the returned spans are valid only while image lives. The image must hold words * 4 bytes, as the
// library gets just a pointer and a count.
SliConfigOutcome SC_Issue(uint32_t board, std::span<uint8_t> image, uint32_t words, size_t subAt)
{
    SliConfigOutcome r;
    r.vsk = VSK_IssueMboxWithRetryV2(board, reinterpret_cast<MAILBOX_t*>(image.data()), words, kRetries, kWaitMs);
    // Reading stays within the words sent and within the image. A subAt past the end yields an
    // empty span, which SC_ReadAnswer turns into a default answer.
    auto bytes = std::span<const uint8_t>(image).first(std::min<size_t>(static_cast<size_t>(words) * 4, image.size()));
    r.mbxStatus = GetHalf(bytes, slicfg::kMbxStatus);
    r.answer = SC_ReadAnswer(bytes.subspan(std::min(subAt, bytes.size())));
    r.mapped = SC_ProcessSliConfigResponseStatus(r.vsk, r.mbxStatus, r.answer.status, r.answer.additionalStatus);
    return r;
}

// Returns the number of words to send, or 0 when the buffer is too small or the payload or body
// too large. Nothing is written to the buffer in that case.
uint32_t SC_BuildEmbedded(std::span<uint8_t> buffer, const SliConfigRequest& request)
{
    if (buffer.size() < slicfg::kMailboxBytes || request.payloadLength > slicfg::kEmbeddedPayload ||
        request.body.size() > slicfg::kEmbeddedBodyMax) {
        return 0;
    }
    // Clears leftovers first, so each field not set below and the tail behind a short body go out
    // as zero.
    std::fill(buffer.begin(), buffer.end(), 0);
    buffer[slicfg::kCommand] = slicfg::kSliConfig;
    // Bit 0 marks the payload as embedded; the non-embedded builder leaves it clear and sets bit 3
    // instead.
    buffer[slicfg::kWord1] = 1;
    PutWord(buffer, slicfg::kPayloadLength, request.payloadLength);
    const size_t sub = slicfg::kEmbeddedSub;
    buffer[sub + 0] = request.opCode;
    buffer[sub + 1] = request.subSystem;
    buffer[sub + 3] = request.domain;
    // Taken from the caller, not derived from the body: SC_PerformCommonSetBootConfig states 4
    // bytes but supplies 2, and the other 2 are zeros from the fill.
    PutWord(buffer, sub + 8, request.requestLength);
    buffer[sub + 12] = request.version;
    std::copy(request.body.begin(), request.body.end(), buffer.begin() + sub + slicfg::kSubHeader);
    return slicfg::kMailboxBytes / 4;
}

// Places the payload directly behind the mailbox in one buffer. The result counts both parts in
// words: a 620-byte payload gives (256 + 620) / 4 = 219. Returns 0, with the buffer untouched,
// when a size does not fit.
uint32_t SC_BuildNonEmbedded(std::span<uint8_t> buffer, const SliConfigRequest& request)
{
    const size_t payload = request.payloadLength;
    // The lower bound must be tested before the body size, since payload - kSubHeader is unsigned
    // and would wrap for a smaller payload. The multiple of 4 keeps the word count exact.
    if (payload > slicfg::kNonEmbeddedPayloadMax || payload < slicfg::kSubHeader || payload % 4 != 0 ||
        buffer.size() < slicfg::kMailboxBytes + payload || request.body.size() > payload - slicfg::kSubHeader) {
        return 0;
    }
    std::fill(buffer.begin(), buffer.end(), 0);
    buffer[slicfg::kCommand] = slicfg::kSliConfig;
    buffer[slicfg::kWord1] = 1u << 3;  // not embedded, one buffer descriptor
    PutWord(buffer, slicfg::kPayloadLength, static_cast<uint32_t>(payload));
    // The descriptor repeats the payload length in its low 24 bits; its first eight bytes stay
    // zero.
    PutWord(buffer, slicfg::kDescriptor + 8, static_cast<uint32_t>(payload) & 0x00FFFFFF);
    const size_t sub = slicfg::kMailboxBytes;
    buffer[sub + 0] = request.opCode;
    buffer[sub + 1] = request.subSystem;
    buffer[sub + 3] = request.domain;
    PutWord(buffer, sub + 8, request.requestLength);
    buffer[sub + 12] = request.version;
    std::copy(request.body.begin(), request.body.end(), buffer.begin() + sub + slicfg::kSubHeader);
    return static_cast<uint32_t>((slicfg::kMailboxBytes + payload) / 4);
}

// Splits a reply into status, lengths and data. area is everything after the sub-header; body is
// the part the adapter claims to have written, cut to what is there: a claimed 4000 bytes in an
// area of 240 gives a body of 240.
SliConfigAnswer SC_ReadAnswer(std::span<const uint8_t> area)
{
    SliConfigAnswer a;
    if (area.size() < slicfg::kSubHeader) {
        return a;
    }
    a.status = area[4];
    a.additionalStatus = area[5];
    // The reply reuses the request's header: offset 8 carried the request length on the way out.
    a.responseLength = GetWord(area, 8);
    a.actualLength = GetWord(area, 12);
    a.area = area.subspan(slicfg::kSubHeader);
    a.body = a.area.first(std::min<size_t>(a.responseLength, a.area.size()));
    return a;
}

// Folds four statuses into one code, with 0 for success. The library status decides first, then
// the mailbox status, then the command's own pair. Additional status 0x67 counts as success in
// several branches, even with a nonzero status.
int SC_ProcessSliConfigResponseStatus(uint32_t vskStatus, uint16_t mbxStatus, uint8_t status, uint8_t additionalStatus)
{
    if (vskStatus == 0) {
        if (status == 0 || additionalStatus == 0x67) {
            return 0;
        }
        return 148;
    }
    if (vskStatus != 2) {
        return 28;
    }
    // Must come before the general 0x4001 test below, which would turn this success into 28.
    if (mbxStatus == 0x4001 && status == 1 && additionalStatus == 0x67) {
        return 0;
    }
    // Statuses 0x7E and 3 decide alone; the others need their additional status too. Status 1 with
    // 0xA7 gives 15, but status 1 with an unlisted value falls through to 28.
    if (mbxStatus == 1) {
        if (status == 0x7E) {
            return 60;
        }
        if (status == 1 && additionalStatus == 0xA7) {
            return 15;
        }
        if (status == 2 && additionalStatus == 0x1E) {
            return 251;
        }
        if (status == 1 && additionalStatus == 0x1C) {
            return 204;
        }
        if (status == 3) {
            return 248;
        }
    }
    if (mbxStatus == 0 || mbxStatus == 1 || mbxStatus == 0x4001) {
        return 28;
    }
    // Reached only with mailbox statuses other than 0, 1 and 0x4001. There a zero command status
    // is success, while mailbox status 1 with command status 0 has already returned 28.
    if (status == 0 || additionalStatus == 0x67) {
        return 0;
    }
    return 28;
}

int SC_PerformCommonGetCntlAddlAttributes(uint32_t board, CntlAddlAttributes* attributes)
{
    if (attributes == nullptr) {
        return 4;
    }
    if (!IsIssueMboxV2ExtSupported(board)) {
        return 2;
    }
    constexpr uint32_t payload = 620;
    SliConfigRequest req;
    req.opCode = 0x79;
    req.payloadLength = payload;
    Buffer buf(slicfg::kMailboxBytes + payload);
    uint32_t words = SC_BuildNonEmbedded(buf.bytes(), req);
    if (words == 0) {
        return 4;
    }
    Result r = Send(board, buf, words, slicfg::kMailboxBytes);
    if (r.vsk != 0) {
        DebugLog("[SC_PerformCommonGetCntlAddlAttributes]Error issuing COMMON_GET_CNTL_ADDL_ATTRIBUTES: vskStatus x%04x, "
                 "rsp status x%04x, rsp additionalStatus x%04x\n",
                 r.vsk, r.answer.status, r.answer.additionalStatus);
    }
    if (r.mapped != 0) {
        return r.mapped;
    }
    // These offsets count from the start of the sub-header, unlike answer.area, which begins after
    // it. Bytes the reply leaves unwritten are still zero from the builder and read as empty text.
    const uint8_t* sub = buf.bytes().data() + slicfg::kMailboxBytes;
    CopyAttributeText(attributes->fc_universal_bios_version, sub + 404);
    CopyAttributeText(attributes->fc_x86_bios_version, sub + 436);
    CopyAttributeText(attributes->fc_efi_bios_version, sub + 468);
    CopyAttributeText(attributes->fc_fcode_version, sub + 500);
    // Room for 15 characters and a terminator; a longer text is cut.
    std::memset(attributes->fc_fifth_version, 0, sizeof(attributes->fc_fifth_version));
    // Unlike the four texts above, this one is not cut at a blank.
    std::memcpy(attributes->fc_fifth_version, sub + 540, sizeof(attributes->fc_fifth_version) - 1);
    return 0;
}

int SC_PerformCommonGetBootConfig(uint32_t board, uint8_t* bootConfig)
{
    if (bootConfig == nullptr) {
        return 4;
    }
    Buffer buf(slicfg::kBufferBytes);
    SliConfigRequest req;
    req.opCode = 0x42;
    Result r;
    if (!Embedded(board, buf, req, r)) {
        return 4;
    }
    // The caller's byte changes only on success, so the return value must be checked before using
    // it.
    if (r.mapped == 0) {
        *bootConfig = r.answer.area[0];
    }
    return r.mapped;
}

int SC_PerformCommonSetBootConfig(uint32_t board, uint8_t bootConfig)
{
    Buffer buf(slicfg::kBufferBytes);
    std::array<uint8_t, 2> body{bootConfig, 1};
    SliConfigRequest req;
    req.opCode = 0x43;
    req.requestLength = 4;
    req.body = body;
    Result r;
    if (!Embedded(board, buf, req, r)) {
        return 4;
    }
    return r.mapped;
}

int SC_GetVPD_V0(uint32_t board, uint8_t* buffer, uint32_t capacity, uint32_t* length)
{
    // Version 0 has no domain of its own and passes 0.
    return GetVpd(board, 0, 0, buffer, capacity, length,
                  "[SC_GetVPD_V0]Error issuing COMMON_GET_VPD_DATA_V0: vskStatus x%04x, rsp status x%04x, rsp "
                  "additionalStatus x%04x\n");
}

int SC_GetVPD_V1(uint32_t board, uint8_t domain, uint8_t* buffer, uint32_t capacity, uint32_t* length)
{
    return GetVpd(board, 1, domain, buffer, capacity, length,
                  "[SC_GetVPD_V1]Error issuing COMMON_GET_VPD_DATA_V1: vskStatus x%04x, rsp status x%04x, rsp "
                  "additionalStatus x%04x\n");
}

int SC_GetPhyConfig(uint32_t board, PhyConfigRecord* record)
{
    if (record == nullptr) {
        return 4;
    }
    Buffer buf(slicfg::kBufferBytes);
    SliConfigRequest req;
    req.opCode = 0x66;
    Result r;
    if (!Embedded(board, buf, req, r)) {
        return 4;
    }
    if (r.mapped == 0) {
        auto b = r.answer.area;
        // The record does not follow wire order: fields 3 and 4 come from offsets 10 and 8, fields
        // 5 and 6 from 14 and 12. Sorting the offsets would swap values for the callers.
        record->field[0] = GetHalf(b, 0);
        record->field[1] = GetHalf(b, 2);
        record->field[2] = GetWord(b, 4);
        record->field[3] = GetHalf(b, 10);
        record->field[4] = GetHalf(b, 8);
        record->field[5] = GetHalf(b, 14);
        record->field[6] = GetHalf(b, 12);
    }
    return r.mapped;
}

int SC_CommonSetFeature(uint32_t board, uint32_t feature, uint32_t paramLength, const uint8_t* params)
{
    // The embedded block has room for 208 parameter bytes; more would run past it.
    if (paramLength > slicfg::kSetFeatureParamMax || (paramLength != 0 && params == nullptr)) {
        return 4;
    }
    // Layout: feature number, parameter length, then the parameters from byte 8. Four parameter
    // bytes make a request of 12.
    std::array<uint8_t, 8 + slicfg::kSetFeatureParamMax> body{};
    std::memcpy(body.data(), &feature, 4);
    std::memcpy(body.data() + 4, &paramLength, 4);
    if (paramLength != 0) {
        std::memcpy(body.data() + 8, params, paramLength);
    }
    Buffer buf(slicfg::kBufferBytes);
    SliConfigRequest req;
    req.opCode = 0xBF;
    req.requestLength = paramLength + 8;
    req.body = std::span<const uint8_t>(body).first(8 + paramLength);
    Result r;
    if (!Embedded(board, buf, req, r)) {
        return 4;
    }
    return r.mapped;
}

// length is both input and output: the capacity of buffer on entry, the bytes read on success. On
// failure it keeps its value, though buffer may already hold earlier pieces.
int SC_GetFRUVPD(uint32_t board, uint8_t* buffer, uint32_t* length)
{
    if (buffer == nullptr || length == nullptr) {
        return 4;
    }
    uint32_t offset = 0;
    // offset advances by what was received, so short pieces are joined without gaps. The last
    // piece may pass the total: with 100 bytes each time, the loop ends at 1600.
    while (offset < kFruTotal) {
        std::array<uint8_t, 8> body{};
        std::memcpy(body.data(), &kFruPiece, 4);
        std::memcpy(body.data() + 4, &offset, 4);
        Buffer buf(slicfg::kBufferBytes);
        SliConfigRequest req;
        req.subSystem = 0x13;
        req.opCode = 0x03;
        req.requestLength = 8;
        req.body = body;
        Result r;
        if (!Embedded(board, buf, req, r)) {
            return 4;
        }
        if (r.vsk != 0) {
            DebugLog("[SC_GetFRUVPD]Error issuing VENDOR_READ_FRU_EEPROM: vskStatus x%04x, rsp status x%04x, rsp "
                     "additionalStatus x%04x\n",
                     r.vsk, r.answer.status, r.answer.additionalStatus);
            // Returned before the mapped status is looked at, so the finer codes for library
            // status 2, including its success cases, do not apply here.
            if (r.vsk == 2) {
                return 2;
            }
        }
        if (r.mapped != 0) {
            return r.mapped;
        }
        // What the adapter wrote, within what was asked and what the block holds.
        const uint32_t got = static_cast<uint32_t>(std::min<size_t>(r.answer.body.size(), kFruPiece));
        // Without this exit an empty answer would leave offset unchanged and the loop would not
        // end.
        if (got == 0) {
            break;  // the EEPROM has no more to give
        }
        if (*length < offset + got) {
            DebugLog("[SC_GetFRUVPD]Insufficient VPD Buffer Length");
            return 191;
        }
        std::memcpy(buffer + offset, r.answer.body.data(), got);
        offset += got;
    }
    *length = offset;
    return 0;
}

// Returns the port number, or -1 for any failure; 0 is a valid result.
int SLI_CFG_GetPortNumber(uint32_t board)
{
    DebugLog("[SLI_CFG_GetPortNumber] Entered\n");
    if (!IsIssueMboxV2ExtSupported(board)) {
        return -1;
    }
    Buffer buf(slicfg::kBufferBytes);
    SliConfigRequest req;
    req.opCode = 0x3A;
    req.requestLength = 16;
    Result r;
    if (!Embedded(board, buf, req, r)) {
        return -1;
    }
    DebugLog("[SLI_CFG_GetPortNumber] MBX: vskStat=%x, sliConfigStat=%x, SubCmdStat=%d\n", r.vsk, r.mbxStatus,
             r.answer.status);
    // Stricter than the mapped status: all three raw statuses must be zero, so a nonzero status
    // with additional status 0x67 fails here.
    if (r.vsk == 0 && r.mbxStatus == 0 && r.answer.status == 0) {
        return static_cast<int>(GetWord(r.answer.area, 8));
    }
    DebugLog("[SLI_CFG_GetPortNumber]: Failed to retrieve the physical port number\n");
    return -1;
}

// name receives exactly 4 bytes without a terminator. An unsupported board gives 1 here, not the 2
// of the VPD and attribute calls.
int SLI_CFG_GetPortName(uint32_t board, uint8_t* name)
{
    DebugLog("[SLI_CFG_GetPortName] Entered\n");
    if (name == nullptr) {
        return 4;
    }
    if (!IsIssueMboxV2ExtSupported(board)) {
        return 1;
    }
    Buffer buf(slicfg::kBufferBytes);
    std::array<uint8_t, 1> body{1};
    SliConfigRequest req;
    req.opCode = 0x4D;
    req.version = 1;
    req.requestLength = 4;
    req.body = body;
    Result r;
    if (!Embedded(board, buf, req, r)) {
        return 4;
    }
    DebugLog("[SLI_CFG_GetPortName] MBX: vskStat=%x, sliConfigStat=%x, SubCmdStat=%d\n", r.vsk, r.mbxStatus,
             r.answer.status);
    if (r.vsk == 0 && r.mbxStatus == 0 && r.answer.status == 0) {
        std::memcpy(name, r.answer.area.data(), 4);
    } else {
        // The name is cleared on any nonzero raw status, yet the return value is the mapped one. A
        // command status of 1 with additional status 0x67 and library status 0 therefore returns 0
        // with four zero bytes.
        std::memset(name, 0, 4);
    }
    return r.mapped;
}
