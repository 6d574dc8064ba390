// The libvoska calls of the engine, answered from the tape (see FakeVoska.h). Each keeps the
// library's contract on lengths: nothing is written past what the caller said it has room for.
#include "FakeVoska.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/select.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "AdapterList.h"
#include "FrontEndGlobals.h"
#include "libvoska_api.h"

namespace fakevoska {
namespace {

// A view of the caller's bytes whose start moves forward with each answer taken, so the order of
// calls alone decides which call gets which answer.
std::span<const uint8_t> gTape;
Then gThen = Then::Fail;
// Empty means that register calls are answered from the tape.
Registers gRegisters;

// The reply points into the tape itself, so it stays valid after gTape has moved on.
struct Answer {
    uint32_t status = 1;
    std::span<const uint8_t> reply;
};

// The next answer; status 1 and no reply when the tape is used up.
Answer Next() {
    // A single byte left over cannot hold both the status and the length; it is dropped, and
    // Left() then gives 0.
    if (gTape.size() < 2) {
        gTape = {};
        return {gThen == Then::Succeed ? 0u : 1u, {}};
    }
    const uint8_t status = gTape[0];
    // A length byte of 3 asks for 12 bytes, but with 5 left after the two header bytes the reply
    // is those 5.
    const size_t length = std::min<size_t>(size_t{gTape[1]} * 4, gTape.size() - 2);
    // 0xC2 becomes status 3 (0xC2 - 0xBF). The reply is kept beside a failing status too, and each
    // caller decides whether to use it.
    Answer a{status < 0xC0 ? 0u : uint32_t{status} - 0xBFu, gTape.subspan(2, length)};
    gTape = gTape.subspan(2 + length);
    return a;
}

// Copies the reply into the areas in turn, each at most its room; what is left of an area stays.
void Spread(std::span<const uint8_t> reply, std::initializer_list<std::span<uint8_t>> areas) {
    for (std::span<uint8_t> area : areas) {
        const size_t n = std::min(reply.size(), area.size());
        // memcpy must not be given a null pointer even for zero bytes, and an empty area may hold
        // one.
        if (n > 0) std::memcpy(area.data(), reply.data(), n);
        reply = reply.subspan(n);
    }
}

// The size is in bytes, not elements. A null pointer gives an empty area, which Spread passes
// over.
template <typename T>
std::span<uint8_t> Bytes(T* p, size_t n = sizeof(T)) {
    return p != nullptr ? std::span<uint8_t>(reinterpret_cast<uint8_t*>(p), n) : std::span<uint8_t>();
}

// The block from its status half-word on, up to `bytes` of it.
std::span<uint8_t> Block(MAILBOX_t* mb, size_t bytes) {
    // The size counts from the start of the block, so 128 leaves 126 writable bytes. Without the
    // test, a size below 2 would wrap round to a huge one.
    return bytes > 2 && mb != nullptr ? std::span<uint8_t>(const_cast<uint8_t*>(reinterpret_cast<volatile uint8_t*>(mb)) + 2, bytes - 2)
                                      : std::span<uint8_t>();
}

// The reply is dropped but still taken off the tape, which keeps later calls in step.
uint32_t Simple() { return Next().status; }

// A failing call leaves the record untouched, and a short reply leaves its tail as it was. A
// pointer to the first element of a buffer needs n, as the default covers a single element.
template <typename T>
uint32_t Fill(T* record, size_t n = sizeof(T)) {
    const Answer a = Next();
    if (a.status == 0) Spread(a.reply, {Bytes(record, n)});
    return a.status;
}

}  // namespace

// Because the hook is cleared here, SetRegisters has to come after Load.
void Load(std::span<const uint8_t> tape, Then then) {
    gTape = tape;
    gThen = then;
    gRegisters = nullptr;
}

void SetRegisters(Registers registers) { gRegisters = std::move(registers); }
size_t Left() { return gTape.size(); }

// Splits at the first marker; later ones stay in the tape as plain bytes. Both spans point into
// data, so nothing is copied.
FileAndTape SplitInput(const uint8_t* data, size_t size) {
    // Leaves out the literal's terminating zero, which the input does not carry.
    const size_t markerSize = sizeof kTapeMarker - 1;
    const void* at = size > 0 ? ::memmem(data, size, kTapeMarker, markerSize) : nullptr;
    if (at == nullptr) return {{data, size}, {}};
    const size_t file = static_cast<size_t>(static_cast<const uint8_t*>(at) - data);
    return {{data, file}, {data + file + markerSize, size - file - markerSize}};
}

void QuietFrontEnd() {
    // A static initializer runs once per process, so the streams are redirected once however many
    // inputs follow, while the globals below are set again on each call.
    static const bool quiet = [] {
        return std::freopen("/dev/null", "w", stdout) != nullptr && std::freopen("/dev/null", "r", stdin) != nullptr;
    }();
    if (!quiet) std::abort();
    gScreen = 0;
    gScript = 1;
    gLogFile = nullptr;
}

// Replaces the whole list, so nothing an earlier input left in an entry survives. Kind 0xB2, for
// example, gives device id 0xFE00, SLI-4, a mailbox data size of 108 and JEDEC id 0x577.
void OneAdapter(uint8_t kind) {
    static constexpr uint16_t kDeviceIds[16] = {0xF100, 0xF180, 0xFE00, 0xFC00, 0xE100, 0xF0E5, 0xFA00, 0xFD00,
                                                0x0704, 0x0710, 0x0712, 0x0714, 0x0720, 0x0724, 0xE200, 0xE300};
    static constexpr uint32_t kMailboxSizes[4] = {0, 108, 256, 2048};
    gAdapters.assign(1, AdapterListEntry{});
    AdapterListEntry& e = gAdapters[0];
    e.pciVendorId = 0x10DF;
    e.pciDeviceId = kDeviceIds[kind & 0xF];
    e.pciSubsystemId = e.pciDeviceId;
    e.pciSubsystemVendorId = 0x10DF;
    e.sli4 = (kind >> 4) & 1;
    e.mailboxDataSize = kMailboxSizes[(kind >> 5) & 3];
    e.jedecId = (kind & 0x80) != 0 ? 0x577 : 0x38;
    std::snprintf(e.modelName, sizeof e.modelName, "%s", "FZ-FC");
    std::snprintf(e.vpdSerialNumber, sizeof e.vpdSerialNumber, "%s", "N/A");
    gAdapterCount = 1;
    gTotalHBAs = 1;
}

}  // namespace fakevoska

using fakevoska::Bytes;
using fakevoska::Fill;
using fakevoska::Next;
using fakevoska::Simple;
using fakevoska::Spread;

extern "C" {

// The engine's pauses (a select on no descriptors) cost no time here: the stand-in's adapter is ready
// at once, as the simulated server's is with its sleeps fast-forwarded. A select on descriptors is
// the system's own.
int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, struct timeval* timeout) {
    if (nfds == 0 && readfds == nullptr && writefds == nullptr && exceptfds == nullptr) return 0;
    // Goes straight to the kernel, because a call to select here would come back to this function.
    return static_cast<int>(::syscall(SYS_select, nfds, readfds, writefds, exceptfds, timeout));
}

// The reply is copied whatever the status, unlike in Fill, so a failed command can still leave a
// mailbox status for the engine to read. outcnt is in bytes.
uint32_t VSK_IssueMboxWithRetry(uint32_t, MAILBOX_t* mb, uint32_t, uint32_t outcnt, uint32_t, uint32_t) {
    const auto a = Next();
    Spread(a.reply, {fakevoska::Block(mb, std::min<uint32_t>(outcnt, 2048))});
    return a.status;
}

// wLen counts words, so the cap of 512 is the same 2048 bytes; it is applied before the
// multiplication.
uint32_t VSK_IssueMboxWithRetryV2(uint32_t, MAILBOX_t* pMb, uint32_t wLen, uint32_t, uint32_t) {
    const auto a = Next();
    Spread(a.reply, {fakevoska::Block(pMb, size_t{std::min<uint32_t>(wLen, 512)} * 4)});
    return a.status;
}

uint32_t IssueMboxGeneric(uint32_t, MAILBOX_t* mb, uint32_t, uint32_t outcnt) {
    const auto a = Next();
    Spread(a.reply, {fakevoska::Block(mb, std::min<uint32_t>(outcnt, 2048))});
    return a.status;
}

uint32_t VSK_IssueMboxWithRetryEx(uint32_t, MAILBOX_t* mb, void* pMbExt, uint8_t, uint32_t, uint32_t outExtWLen,
                                  uint32_t, uint32_t) {
    const auto a = Next();
    // The reply runs on from one area into the next: of 200 bytes, 126 fill the block after its
    // first half-word and 74 go to the extension buffer, if it has room.
    Spread(a.reply, {fakevoska::Block(mb, 128), Bytes(static_cast<uint8_t*>(pMbExt), size_t{std::min<uint32_t>(outExtWLen, 512)} * 4)});
    return a.status;
}

// pLength carries the room in and the count out: room for 100 and a reply of 40 sets it to 40. On
// failure it keeps its value, though the reply bytes are still copied.
uint32_t VSK_IssueDumpMBox(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t* pBuffer, uint32_t* pLength) {
    const auto a = Next();
    if (pLength == nullptr) return 1;
    const size_t n = std::min<size_t>(a.reply.size(), *pLength);
    Spread(a.reply.first(n), {Bytes(pBuffer, *pLength)});
    if (a.status == 0) *pLength = static_cast<uint32_t>(n);
    return a.status;
}

uint32_t VSK_IssueUpdateCfgMBox(uint32_t, uint8_t, uint32_t, uint8_t*, uint32_t, uint32_t* pRespInfo) {
    const auto a = Next();
    Spread(a.reply, {Bytes(pRespInfo)});
    return a.status;
}

uint32_t VSK_GetDrvInfo(uint32_t, VSKDRVINFO* info) { return Fill(info); }
uint32_t VSK_GetLinkInfo(uint32_t, LinkInfo* info) { return Fill(info); }
uint32_t VSK_GetPCIIds(uint32_t, VSK_PCIIds* ids) { return Fill(ids); }
uint32_t GetAdapterPortAttributes(uint32_t, uint32_t, HBA_PORTATTRIBUTES* out) { return Fill(out); }
// cnt must be passed on, or just one byte would be filled.
uint32_t VSK_ReadPciCfg(uint32_t, uint8_t* data, uint32_t, uint32_t cnt) { return Fill(data, cnt); }
uint32_t ReadCtlReg(uint32_t, uint32_t* data, uint32_t offset) {
    // With a hook set, register calls take nothing from the tape.
    if (fakevoska::gRegisters) return fakevoska::gRegisters(offset, data, false);
    // Without this case Fill would report success and leave *data as the caller had it.
    if (data != nullptr && fakevoska::gTape.empty() && fakevoska::gThen == fakevoska::Then::Succeed) {
        *data = 0xFFFFFFFF;
        return 0;
    }
    return Fill(data);
}

uint32_t WriteCtlReg(uint32_t, uint32_t* data, uint32_t offset) {
    if (fakevoska::gRegisters) return fakevoska::gRegisters(offset, data, true);
    // The value written is ignored, but the write still uses up an answer.
    return Simple();
}
uint32_t VSK_GetPersistLinkDown(uint32_t, uint16_t* linkDownConfig) { return Fill(linkDownConfig); }

uint32_t VSK_RunLoopbackTest(uint32_t, Loopback* pLoopback) {
    // Returns before an answer is taken, so a null pointer does not shift the tape.
    if (pLoopback == nullptr) return 1;
    return Fill(pLoopback->RcvBuffer, pLoopback->bufSize);
}

// Returns the mode itself, not a status: the first four reply bytes in host byte order,
// zero-filled if fewer came, and 0 when the answer is a failure.
uint32_t SetBrdEnv(uint32_t, uint32_t) {
    const auto a = Next();
    uint32_t mode = 0;
    Spread(a.reply, {Bytes(&mode)});
    return a.status == 0 ? mode : 0;
}

// Reports no boards and takes no answer; a harness gets its adapter from OneAdapter instead.
uint32_t VSK_InitDiagEnv(vsk_brdinfo*, uint32_t) { return 0; }
uint32_t VSK_GetInitDiagStatus(void) { return 0; }
uint32_t VSK_ResetAdapter(uint32_t, uint32_t) { return Simple(); }
// A caller that reads a mode from the return value gets it through the status byte: 0xC2 answers
// 3.
uint32_t VSK_SetDumpEnv(uint32_t, uint32_t) { return Simple(); }
uint32_t VSK_ConfigLoopback(uint32_t, uint32_t, uint32_t) { return Simple(); }
uint32_t VSK_EndLoopback(uint32_t) { return Simple(); }
uint32_t VSK_SetPersistLinkDown(uint32_t, uint16_t) { return Simple(); }

}  // extern "C"
