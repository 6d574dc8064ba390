// Profile configuration, expansion-ROM presentation and the FCoE diagnostic commands over the SLI
// configuration framing.
#include "SLI_ConfigProfile.h"

#include "LogMessageCommon.h"
#include "SLI_Config.h"
#include "WireFields.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

namespace {

using namespace profilecfg;

constexpr uint32_t kDescriptorSize = sizeof(ProfileDescriptor);
// The 16-byte sub-command header plus the 4-byte count word. With 41 descriptors the payload is 41
// * 72 + 20 = 2972 bytes; a 42nd would make 3044, past the 3000 that a non-embedded command may
// carry.
constexpr uint32_t kGetHeaderRoom = 20;  // payload beyond the descriptors: header and count word
constexpr uint32_t kFirstRoom = 2;
constexpr uint8_t kPortFlags = 1u << 6;  // bits 6-7 of the port byte: 1
constexpr uint8_t kPortMask = 0x3F;
// All six port bits set, sent when the port number cannot be read. With kPortFlags the port byte
// is then 0x7F, while port 3 gives 0x43.
constexpr uint8_t kNoPort = 63;

uint8_t PresentationOf(const ProfileDescriptor& d) { return static_cast<uint8_t>(d.bytes[kPresentation] >> 6); }

// Reads with room for `room` descriptors and looks for the presentation descriptor among those that
// came back. `reported`: how many the adapter has.
int ReadAndFind(uint32_t board, uint32_t room, ProfileDescriptor& found, bool& have, uint32_t& reported)
{
    std::vector<ProfileDescriptor> list;
    try {
        // The new elements are zeroed, so a slot the adapter did not fill has type 0 and cannot
        // match kXromType in the search below.
        list.resize(room);
    } catch (const std::bad_alloc&) {
        return SC_STATUS_NO_MEMORY;
    }
    uint32_t count = room;
    int rc = SC_CommonGetProfileConfig_V0(board, 0, 0, 0, list.data(), &count);
    // The count is replaced only once an answer has been read; after an earlier failure it still
    // holds `room`.
    reported = count;
    // SC_STATUS_MORE_DESCRIPTORS is a partial success: the descriptors that did fit are in the
    // list and are worth searching.
    if (rc != 0 && rc != SC_STATUS_MORE_DESCRIPTORS) {
        return rc;
    }
    // The adapter's count can exceed the list, so it must be cut before indexing: 5 reported with
    // room for 2 searches 2.
    const uint32_t received = std::min(count, room);
    for (uint32_t i = 0; i < received; ++i) {
        if (list[i].bytes[kType] == kXromType) {
            found = list[i];
            have = true;
            break;
        }
    }
    return rc;
}

// The presentation descriptor: read with room for two, then once more with room for all the adapter
// reported when it was not among the first.
int FindXrom(uint32_t board, ProfileDescriptor& found, bool& have)
{
    have = false;
    uint32_t reported = 0;
    int rc = ReadAndFind(board, kFirstRoom, found, have, reported);
    if (rc == SC_STATUS_MORE_DESCRIPTORS && !have) {
        // The lower bound keeps the room from being 0, which the read refuses, and the upper one
        // keeps the payload within its limit: 5 reported reads 5, 60 reported reads 41.
        rc = ReadAndFind(board, std::min(std::max(reported, kFirstRoom), kMaxRead), found, have, reported);
    }
    // Callers learn from `have` whether the descriptor turned up, so an incomplete list is not an
    // error to them. A result of 0 alone does not mean that `found` was filled.
    return rc == SC_STATUS_MORE_DESCRIPTORS ? 0 : rc;
}

// The physical port, low 6 bits, as the FCoE commands address it.
uint8_t FcoePort(uint32_t board)
{
    int port = SLI_CFG_GetPortNumber(board);
    return port < 0 ? kNoPort : static_cast<uint8_t>(port & kPortMask);
}

// One embedded FCoE command: entry, error or success, exit lines around it.
struct FcoeCommand {
    const char* name;
    // A format string that must take exactly three values, in the order RunFcoe passes them:
    // library status, response status, additional status.
    const char* errorLine;
    uint8_t opCode;
    // Counts the 16-byte sub-command header as well as the body, unlike requestLength: a 4-byte
    // body needs at least 20 here.
    uint32_t payload;
    uint32_t requestLength;
};

// The caller owns `image` because the returned answer holds spans into it, not copies; the buffer
// has to outlive every use of them.
SliConfigOutcome RunFcoe(uint32_t board, const FcoeCommand& cmd, std::span<const uint8_t> body, AlignedBuffer& image)
{
    SliConfigRequest req;
    req.subSystem = 0x0C;
    req.opCode = cmd.opCode;
    req.requestLength = cmd.requestLength;
    req.payloadLength = cmd.payload;
    req.body = body;
    uint32_t words = SC_BuildEmbedded(image.bytes(), req);
    SliConfigOutcome r = SC_Issue(board, image.bytes(), words, slicfg::kEmbeddedSub);
    // Only the library's status picks the log line; callers go by `mapped` for their result.
    if (r.vsk != 0) {
        DebugLog(cmd.errorLine, r.vsk, r.answer.status, r.answer.additionalStatus);
    } else {
        DebugLog("[%s] Success\n", cmd.name);
    }
    return r;
}

} // namespace

int SC_CommonGetProfileConfig_V0(uint32_t board, uint8_t selectorA, uint8_t selectorB, uint8_t domain,
                                 ProfileDescriptor* descriptors, uint32_t* count)
{
    if (descriptors == nullptr || count == nullptr || *count == 0) {
        return SC_STATUS_BAD_ARGUMENT;
    }
    const uint32_t room = std::min(*count, kMaxRead);
    const uint32_t payload = room * kDescriptorSize + kGetHeaderRoom;
    std::vector<uint64_t> words;
    try {
        // Storage is in 64-bit words because SC_Issue needs an 8-byte aligned image. The size is
        // rounded up: room for 2 gives 256 + 164 = 420 bytes, held in 53 words.
        words.resize((slicfg::kMailboxBytes + payload + 7) / 8);
    } catch (const std::bad_alloc&) {
        return SC_STATUS_NO_MEMORY;
    }
    // The span leaves out the rounding bytes, since SC_BuildNonEmbedded accepts only a buffer of
    // exactly 256 + payload bytes.
    std::span<uint8_t> image(reinterpret_cast<uint8_t*>(words.data()), slicfg::kMailboxBytes + payload);
    SliConfigRequest req;
    req.opCode = 0xA4;
    req.domain = domain;
    req.requestLength = 4;
    req.payloadLength = payload;
    uint32_t sent = SC_BuildNonEmbedded(image, req);
    if (sent == 0) {
        return SC_STATUS_BAD_ARGUMENT;
    }
    // The selectors go into the last two bytes of the 16-byte sub-command header, for which
    // SliConfigRequest has no fields, so they are stored after the build and before the issue.
    image[slicfg::kMailboxBytes + 15] = selectorA;
    image[slicfg::kMailboxBytes + 14] = selectorB;
    SliConfigOutcome r = SC_Issue(board, image, sent, slicfg::kMailboxBytes);
    if (r.mapped != 0) {
        // On this path neither the descriptors nor the count has been touched.
        return r.mapped;
    }
    const auto& a = r.answer;
    if (a.area.size() < 4) {
        return SC_STATUS_BAD_ARGUMENT;
    }
    const uint32_t reported = GetWord(a.area, 0);
    // Either sign is enough: more descriptors than the room holds, or an answer whose full length
    // exceeds what was written. The descriptors that came back are still copied.
    int rc = (reported > room || a.actualLength > a.responseLength) ? SC_STATUS_MORE_DESCRIPTORS : 0;
    // What came back, within the caller's room and the payload that carried it.
    const size_t answered = a.responseLength > 4 ? a.responseLength - 4 : 0;
    // The count word is not part of the copy. With room for 2 and a responseLength of 364, the
    // candidates are 360, 144 and what the area holds after its first word, so at most 144 bytes
    // are copied.
    const size_t bytes = std::min({answered, static_cast<size_t>(room) * kDescriptorSize, a.area.size() - 4});
    std::memcpy(descriptors, a.area.data() + 4, bytes);
    *count = reported;
    return rc;
}

int SC_CommonSetProfileConfig_V0(uint32_t board, const ProfileDescriptor* descriptors, uint32_t count)
{
    if (descriptors == nullptr) {
        return SC_STATUS_BAD_ARGUMENT;
    }
    // A third descriptor would not fit the block whole: refuse rather than write a cut one.
    if (count > kMaxWrite) {
        return SC_STATUS_NOT_SUPPORTED;
    }
    // Two descriptors take 8 + 144 = 152 bytes of the 216 an embedded body may have; a third would
    // need 224.
    std::array<uint8_t, 8 + kMaxWrite * kDescriptorSize> body{};
    PutWord(body, 4, count);
    std::memcpy(body.data() + 8, descriptors, count * kDescriptorSize);
    SliConfigRequest req;
    req.opCode = 0xA5;
    req.requestLength = count * kDescriptorSize + 8;
    // Only the part in use is handed over, matching requestLength: one descriptor makes 80 bytes.
    req.body = std::span<const uint8_t>(body).first(8 + count * kDescriptorSize);
    AlignedBuffer image(slicfg::kBufferBytes);
    uint32_t words = SC_BuildEmbedded(image.bytes(), req);
    if (words == 0) {
        return SC_STATUS_BAD_ARGUMENT;
    }
    return SC_Issue(board, image.bytes(), words, slicfg::kEmbeddedSub).mapped;
}

int SC_GetXROMPresentation(uint32_t board, uint8_t* presented, uint8_t* locked)
{
    if (presented == nullptr || locked == nullptr) {
        return SC_STATUS_BAD_ARGUMENT;
    }
    ProfileDescriptor d{};
    bool have = false;
    int rc = FindXrom(board, d, have);
    if (rc != 0 || !have) {
        // Without a presentation descriptor this returns 0 and leaves both outputs as they were,
        // so a caller has to initialise them to tell the cases apart.
        return rc;
    }
    const uint8_t value = PresentationOf(d);
    *presented = value == kPresentationShown ? 1 : 0;
    *locked = (d.bytes[kPresentation] & kChangeable) == 0 ? 1 : 0;
    // Values 0 and 3 are reported as SC_STATUS_BAD_PRESENTATION, although both outputs have been
    // set by then. A byte of 0x60 gives presented 0 and locked 0; 0x80 gives 1 and 1.
    return (value == kPresentationHidden || value == kPresentationShown) ? 0 : SC_STATUS_BAD_PRESENTATION;
}

int SC_SetXROMPresentation(uint32_t board, uint8_t present)
{
    ProfileDescriptor d{};
    bool have = false;
    int rc = FindXrom(board, d, have);
    if (rc != 0) {
        return rc;
    }
    // No presentation descriptor, none set, or one the adapter does not let change: nothing to write.
    if (!have || PresentationOf(d) == 0 || (d.bytes[kPresentation] & kChangeable) == 0) {
        return SC_STATUS_NOT_SUPPORTED;
    }
    // The descriptor just read is edited in place, so all bytes not named here go back to the
    // adapter as they came.
    d.bytes[kFlags3] &= 0x3F;
    d.bytes[12] = d.bytes[13] = d.bytes[14] = 0xFF;
    d.bytes[16] = d.bytes[17] = 0xFF;
    // Keeps only the low three bits, so the old presentation is gone before the new one is merged
    // in, and the changeable bit is sent as 0. A byte of 0x65 becomes 0x05, then 0x85 for shown or
    // 0x45 for hidden.
    d.bytes[kPresentation] &= static_cast<uint8_t>(~0xF8u);
    d.bytes[kPresentation] |= static_cast<uint8_t>((present != 0 ? kPresentationShown : kPresentationHidden) << 6);
    return SC_CommonSetProfileConfig_V0(board, &d, 1);
}

int SC_Perform_FcoeSetLinkDiagState(uint32_t board, uint32_t flags)
{
    static constexpr FcoeCommand cmd{"SC_Perform_FcoeSetLinkDiagState",
                                     "[SC_Perform_FcoeSetLinkDiagState] Error issuing FCOE_SET_LINK_DIAG_STATE: "
                                     "vskStatus=%04x, rspStatus=%04x, rspAdditionalStatus=%04x\n",
                                     0x22, 20, 4};
    DebugLog("[SC_Perform_FcoeSetLinkDiagState] Entered\n");
    std::array<uint8_t, 4> body{};
    body[2] = static_cast<uint8_t>(kPortFlags | FcoePort(board));
    // Bit 2 of `flags` says that bit 0 is meant: 5 sends 5, 4 sends 4, but 1 alone leaves the byte
    // at 0.
    if ((flags & 4u) != 0) {
        body[0] = static_cast<uint8_t>((body[0] & ~1u) | (flags & 1u) | 4u);
    }
    if ((flags & 8u) != 0) {
        body[0] = static_cast<uint8_t>((body[0] & ~2u) | 8u);
    }
    AlignedBuffer image(slicfg::kBufferBytes);
    SliConfigOutcome r = RunFcoe(board, cmd, body, image);
    DebugLog("[SC_Perform_FcoeSetLinkDiagState] Exit\n");
    return r.mapped;
}

int SC_Perform_FcoeSetDPortMode(uint32_t board, uint32_t enable)
{
    static constexpr FcoeCommand cmd{"SC_Perform_FcoeSetDPortMode",
                                     "[SC_Perform_FcoeSetDPortMode] Error issuing FCOE_SET_DPORT_MODE: vskStatus=%04x, "
                                     "rspStatus=%04x, rspAdditionalStatus=%04x\n",
                                     0x27, 36, 20};
    DebugLog("[SC_Perform_FcoeSetDPortMode] Entered\n");
    std::array<uint8_t, 20> body{};
    // Bit 2 is set for both modes and only the lowest bit of `enable` counts: 1 sends 5, 0 sends
    // 4, and 2 also sends 4.
    body[0] = static_cast<uint8_t>(4u | (enable & 1u));
    body[4] = static_cast<uint8_t>(kPortFlags | FcoePort(board));
    AlignedBuffer image(slicfg::kBufferBytes);
    SliConfigOutcome r = RunFcoe(board, cmd, body, image);
    DebugLog("[SC_Perform_FcoeSetDPortMode] Exit\n");
    return r.mapped;
}

int SC_Perform_FcoeGetDPortResults(uint32_t board, FcoeDPortResults* results)
{
    // The request body is only 4 bytes, but the payload is the full embedded block because the
    // answer with its entries comes back in the same space.
    static constexpr FcoeCommand cmd{"SC_Perform_FcoeGetDPortResults",
                                     "[SC_Perform_FcoeGetDPortResults] Error issuing FCOE_GET_DPORT_RESULTS: "
                                     "vskStatus=%04x, rspStatus=%04x, rspAdditionalStatus=%04x\n",
                                     0x28, slicfg::kEmbeddedPayload, 4};
    DebugLog("[SC_Perform_FcoeGetDPortResults] Entered\n");
    if (results == nullptr) {
        return SC_STATUS_BAD_ARGUMENT;
    }
    std::array<uint8_t, 4> body{};
    // This command has its port in byte 0, where the link-diagnostic one uses byte 2 and the
    // D-port mode one byte 4.
    body[0] = static_cast<uint8_t>(kPortFlags | FcoePort(board));
    AlignedBuffer image(slicfg::kBufferBytes);
    SliConfigOutcome r = RunFcoe(board, cmd, body, image);
    if (r.mapped != 0) {
        return r.mapped;
    }
    const auto b = r.answer.area;
    results->result = b[0];
    results->testCount = b[1];
    results->value0 = GetWord(b, 4);
    results->value1 = GetWord(b, 8);
    results->half0 = GetHalf(b, 12);
    results->half1 = GetHalf(b, 14);
    // Entries within the test count, the answer, and the block that carried them.
    constexpr size_t kEntriesAt = 16;
    // Guards the unsigned subtraction: an answer of 16 bytes or fewer has no entries and must give
    // 0, not a huge count.
    const size_t answered = r.answer.body.size() > kEntriesAt ? r.answer.body.size() - kEntriesAt : 0;
    // A test count of 20 asks for 240 bytes, the block limit allows 16 * 12 = 192, and an answer
    // body of 136 bytes leaves 120, so 10 entries are copied. Later entries keep what the caller
    // had in them.
    const size_t bytes = std::min({static_cast<size_t>(results->testCount) * kDPortEntrySize,
                                   static_cast<size_t>(kDPortEntriesInBlock) * kDPortEntrySize, answered,
                                   b.size() - kEntriesAt});
    std::memcpy(results->entries, b.data() + kEntriesAt, bytes);
    DebugLog("[SC_Perform_FcoeGetDPortResults] Exit\n");
    return 0;
}
