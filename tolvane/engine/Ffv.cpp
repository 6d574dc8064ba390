// The FFV name of SLI-4 Fibre Channel adapters: the embedded SLI_CONFIG exchange with its printed
// request and response fields.
#include "Ffv.h"

#include "AdapterList.h"
#include "SLI_Config.h"
#include "diaglib.h"

#include <libvoska_api.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Reads or writes an adapter's 32-byte name with a single mailbox command. Both directions take
// the same path: check that the extended mailbox is supported, build the block with
// BuildFfvRequest, print it, send it with Exchange and judge the answer. One buffer serves as
// request and as answer, so the request has to be printed before it is sent. A read then copies
// the name out of that buffer, while a write looks at the status the adapter returned.
constexpr uint32_t kMailboxWords = 64;

// Takes the fields back out of the finished block rather than from the caller's arguments, so the
// printout shows what is really sent.
void PrintRequest(const char* banner, MailboxBuffer m)
{
    const size_t sub = slicfg::kEmbeddedSub;
    std::printf("%s", banner);
    std::printf("pSubCmd->opCode           = %X\n", m[sub]);
    std::printf("pSubCmd->subSystem        = %X\n", m[sub + 1]);
    std::printf("pSubCmd->timeout          = %d\n", static_cast<int>(GetWord(m, sub + 4)));
    std::printf("pSubCmd->requestLength    = %d\n", static_cast<int>(GetWord(m, sub + 8)));
    std::printf("pSubCmd->version          = %d\n", m[sub + 12]);
    // Bit 0 alone tells a write (1) from a read (0).
    std::printf("pSubCmd->opType           = %d\n", m[ffv::kOpType] & 1);
    std::printf("pSubCmd->ffv_length       = %d\n", m[ffv::kLength]);
}

// Sends the request and prints the answer. True when the library delivered it and the adapter's
// lengths hold together; the answer's header is in `answer`.
bool Exchange(uint32_t adapter, MailboxBuffer m, const char* banner, SliConfigAnswer& answer)
{
    // The block is passed in place: the answer is afterwards read from the same bytes that carried
    // the request.
    const uint32_t vskStatus = VSK_IssueMboxWithRetryV2(adapter, reinterpret_cast<MAILBOX_t*>(m.data()),
                                                         kMailboxWords, 1, 100);
    // Decoded and printed before vskStatus is judged, so that a failed call still shows what the
    // block holds.
    answer = SC_ReadAnswer(std::span<const uint8_t>(m).subspan(slicfg::kEmbeddedSub, slicfg::kEmbeddedPayload));
    std::printf("%s", banner);
    std::printf("vskStatus                 = %X\n", vskStatus);
    std::printf("pSubRsp->status           = %X\n", answer.status);
    std::printf("pSubRsp->additionalStatus = %X\n", answer.additionalStatus);
    std::printf("pSubRsp->responseLength   = %d\n", static_cast<int>(answer.responseLength));
    std::printf("pSubRsp->actualLength     = %d\n", static_cast<int>(answer.actualLength));
    std::printf("pSubRsp->ffv_length       = %d\n", m[ffv::kLength]);
    // The precision limits the output to 32 bytes, because a name that fills the field has no
    // terminating NUL.
    std::printf("pSubRsp->ffv              = %.*s\n", static_cast<int>(kFfvNameBytes),
                reinterpret_cast<const char*>(m.data() + ffv::kName));
    if (vskStatus != 0) {
        std::printf("vskStatus = %X\n", vskStatus);
        return false;
    }
    // The adapter may not claim more data than the response has: 40 against 36 is refused, equal
    // lengths pass.
    if (answer.actualLength > answer.responseLength) {
        std::printf("actualLength (%d) > responseLength (%d)\n", static_cast<int>(answer.actualLength),
                    static_cast<int>(answer.responseLength));
        return false;
    }
    return true;
}

}  // namespace

// Fills the 36-byte body and lets SC_BuildEmbedded place it behind the sub-command header. A write
// without a name becomes a read request, so callers that mean to write must check the text first.
void BuildFfvRequest(MailboxBuffer mailbox, bool write, const char* name)
{
    // Zeroed, which by itself makes it a read request and pads a short name with NULs.
    std::array<uint8_t, ffv::kRequestLength> body{};
    if (write && name != nullptr) {
        // The name's length and bytes, never more than the 32 bytes the field holds.
        const size_t length = strnlen(name, kFfvNameBytes);
        body[0] = 1;
        body[1] = static_cast<uint8_t>(length);
        // The body starts at block offset kOpType, so the name goes to 44 - 40 = 4. For "ABC" the
        // body is 1, 3, two zero bytes, then the three letters.
        std::memcpy(body.data() + (ffv::kName - ffv::kOpType), name, length);
    }
    SliConfigRequest request;
    request.subSystem = ffv::kSubsystem;
    request.opCode = ffv::kOpCode;
    request.requestLength = ffv::kRequestLength;
    request.body = body;
    SC_BuildEmbedded(mailbox, request);
}

// On failure out is left untouched. On success it receives all 32 bytes as the adapter sent them,
// so the caller must not count on a terminator.
uint32_t VendorManageFFV_Read(uint32_t adapter, std::span<uint8_t, kFfvNameBytes> out)
{
    if (IsIssueMboxV2ExtSupported(adapter) == 0) {
        std::printf("Extended mode not supported!\n");
        return kFfvReadFailed;
    }
    MailboxBuf mb;
    BuildFfvRequest(mb.span(), false, nullptr);
    PrintRequest("\nFFV Read Request - VSK_IssueMboxWithRetryV2\n", mb.span());
    SliConfigAnswer answer;
    if (!Exchange(adapter, mb.span(), "\nFFV Read Response - VSK_IssueMboxWithRetryV2\n", answer))
        return kFfvReadFailed;
    std::copy_n(mb.bytes.begin() + ffv::kName, kFfvNameBytes, out.begin());
    return 0;
}

uint32_t VendorManageFFV_Write(uint32_t adapter, const char* text)
{
    if (IsIssueMboxV2ExtSupported(adapter) == 0) {
        std::printf("Extended mode not supported!\n");
        return kFfvWriteFailed;
    }
    // Needed before the request is built: BuildFfvRequest would make a read out of a null text.
    if (text == nullptr)
        return kFfvWriteFailed;
    MailboxBuf mb;
    BuildFfvRequest(mb.span(), true, text);
    PrintRequest("\nFFV Write Request - VSK_IssueMboxWithRetryV2\n", mb.span());
    std::printf("\n");
    SliConfigAnswer answer;
    if (!Exchange(adapter, mb.span(), "\nFFV Write Response - VSK_IssueMboxWithRetryV2\n", answer))
        return kFfvWriteFailed;
    // Delivery alone does not mean the name was taken; the adapter's own status decides.
    if (answer.status == 0)
        return 0;
    std::printf("mbox response status           = %X\n", answer.status);
    std::printf("mbox response additionalStatus = %X\n", answer.additionalStatus);
    return kFfvWriteFailed;
}
