// The common SLI_CONFIG sub-commands of a simulated SLI-4 adapter that the utility reads its
// configuration with, answered from the adapter's description and state: controller attributes
// (the boot code's versions), boot-code enable, VPD (configuration region 14), PHY configuration,
// feature setting, the FRU EEPROM and the port name. Decoded at these offsets: the
// sub-command header at block offset 24 (embedded) or in the first buffer (not embedded), its body
// 16 bytes further.
//
// State keys: "bootcode.enabled" (0 until SET_BOOT_CONFIG), "feature.N" (the parameter bytes of
// feature N, hexadecimal).
#include "profile.h"

#include "adapter_state.h"
#include "ini.h"
#include "wire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace simdrv {

using namespace sim::wire;

namespace {

constexpr size_t kSub = 24;
constexpr size_t kBody = 16;
constexpr size_t kEmbeddedBodyRoom = 256 - kSub - kBody;
constexpr uint32_t kFruSize = 1536;

void answer(uint8_t* sub, uint32_t responseLength, uint32_t actualLength) {
    put32(sub + 8, responseLength);
    put32(sub + 12, actualLength);
}

void refuse(SliConfigCommand& s, uint8_t* sub, const char* why) {
    sub[4] = 1;
    sub[5] = 0x10;
    s.mb.note(std::string("error=\"") + why + "\"");
}

// A text into a field of `room` bytes of the answer.
void putText(uint8_t* at, size_t room, const std::string& text) {
    std::memset(at, 0, room);
    std::memcpy(at, text.data(), std::min(room, text.size()));
}

// The sub-command of a command that must come with its one buffer; nullptr (refused) without.
uint8_t* bufferSub(SliConfigCommand& s, size_t need) {
    if (s.embedded || s.buffers.empty() || s.buffers[0].size() < need) {
        s.mb.setStatus(1);
        s.mb.note("error=\"command without its buffer\"");
        return nullptr;
    }
    s.mb.note("payload_length=" + std::to_string(s.buffers[0].size()));
    return s.buffers[0].data();
}

uint8_t* embeddedSub(SliConfigCommand& s) {
    s.mb.note("request_length=" + std::to_string(get32(s.mb.req + kSub + 8)) + " version=" +
              std::to_string(s.mb.req[kSub + 12]));
    return s.mb.rep + kSub;
}

}  // namespace

void getCntlAddlAttributes(SliConfigCommand& s) {
    constexpr size_t kPayload = 620;
    uint8_t* sub = bufferSub(s, kBody);
    if (sub == nullptr) return;
    // What fits the buffer the host gave; the actual length says what the whole answer needs.
    const size_t size = s.buffers[0].size();
    const std::string boot = s.mb.st().get("boot_version", s.mb.adapter.bootVersion);
    std::memset(sub + kBody, 0, size - kBody);
    const struct {
        size_t at;
        std::string text;
    } fields[] = {{404, boot + " universal"}, {436, boot + " x86"}, {468, boot + " efi"}, {500, boot + " fcode"},
                  {540, s.mb.adapter.fwVersion}};
    // Each version is followed by a blank and the kind, as the firmware writes them.
    for (const auto& f : fields)
        if (f.at + 32 <= size) putText(sub + f.at, 32, f.text);
    answer(sub, static_cast<uint32_t>(std::min(size, kPayload) - kBody), kPayload - kBody);
    s.mb.note("boot=" + boot);
}

void getBootConfig(SliConfigCommand& s) {
    uint8_t* sub = embeddedSub(s);
    const uint64_t enabled = s.mb.st().getNum("bootcode.enabled", 0);
    std::memset(sub + kBody, 0, kEmbeddedBodyRoom);
    sub[kBody] = static_cast<uint8_t>(enabled);
    answer(sub, 4, 4);
    s.mb.note("enabled=" + std::to_string(enabled));
}

void setBootConfig(SliConfigCommand& s) {
    uint8_t* sub = embeddedSub(s);
    const uint8_t* body = s.mb.req + kSub + kBody;
    s.mb.note("value=" + std::to_string(body[0]) + " valid=" + std::to_string(body[1]));
    if (body[1] != 1 || body[0] > 1) {
        refuse(s, sub, "boot configuration without its valid flag, or a value other than 0 and 1");
        return;
    }
    s.mb.st().setNum("bootcode.enabled", body[0]);
    s.mb.dirty = true;
    answer(sub, 0, 0);
}

void getVpdData(SliConfigCommand& s) {
    uint8_t* sub = bufferSub(s, kBody + 4);
    if (sub == nullptr) return;
    std::vector<uint8_t> vpd;
    sim::readRegion(s.mb.state, sim::regionOwner(s.mb.server, s.mb.adapter, s.mb.host, 14), 14, vpd);
    const size_t room = s.buffers[0].size() - kBody;
    const size_t n = std::min(room, vpd.size());
    std::memset(sub + kBody, 0, room);
    std::memcpy(sub + kBody, vpd.data(), n);
    answer(sub, static_cast<uint32_t>(n), static_cast<uint32_t>(vpd.size()));
    s.mb.note("version=" + std::to_string(sub[12]) + " domain=" + std::to_string(sub[3]) + " vpd=" + std::to_string(vpd.size()));
}

void getPhyConfig(SliConfigCommand& s) {
    uint8_t* sub = embeddedSub(s);
    uint8_t* body = sub + kBody;
    std::memset(body, 0, kEmbeddedBodyRoom);
    // Distinct values in every field, so that a reader that takes one for another shows it.
    put16(body + 0, 0x0001);       // PHY type
    put16(body + 2, 0x0002);       // interface type
    put32(body + 4, 0x00000014);   // supported speeds
    put16(body + 8, 0x0103);       // firmware version
    put16(body + 10, 0x0208);      // revision
    put16(body + 12, 0x0310);      // fixed speeds
    put16(body + 14, 0x0420);      // link capabilities
    answer(sub, 16, 16);
}

void setFeature(SliConfigCommand& s) {
    uint8_t* sub = embeddedSub(s);
    const uint8_t* body = s.mb.req + kSub + kBody;
    const uint32_t feature = get32(body);
    const uint32_t length = get32(body + 4);
    s.mb.note("feature=" + std::to_string(feature) + " param_length=" + std::to_string(length));
    if (8 + length > kEmbeddedBodyRoom || get32(s.mb.req + kSub + 8) != length + 8) {
        refuse(s, sub, "parameters past the block or a request length that does not match");
        return;
    }
    const std::string hex = sim::hexBytes(body + 8, length, "");
    s.mb.st().set("feature." + std::to_string(feature), hex);
    s.mb.dirty = true;
    s.mb.note("params=" + hex);
    answer(sub, 0, 0);
}

void readFruEeprom(SliConfigCommand& s) {
    uint8_t* sub = embeddedSub(s);
    const uint8_t* body = s.mb.req + kSub + kBody;
    const uint32_t want = get32(body);
    const uint32_t offset = get32(body + 4);
    const uint32_t n = offset < kFruSize ? std::min<uint32_t>({want, kFruSize - offset, kEmbeddedBodyRoom}) : 0;
    // The EEPROM: the adapter's serial number, then bytes that count up from its offset.
    std::vector<uint8_t> eeprom(kFruSize);
    for (uint32_t i = 0; i < kFruSize; ++i) eeprom[i] = static_cast<uint8_t>(i * 7 + 3);
    std::memcpy(eeprom.data(), s.mb.adapter.serial.data(), std::min<size_t>(s.mb.adapter.serial.size(), 32));
    std::memset(sub + kBody, 0, kEmbeddedBodyRoom);
    std::memcpy(sub + kBody, eeprom.data() + std::min(offset, kFruSize), n);
    answer(sub, n, n);
    s.mb.note("offset=" + std::to_string(offset) + " length=" + std::to_string(want) + " sent=" + std::to_string(n));
}

void getPortName(SliConfigCommand& s) {
    uint8_t* sub = embeddedSub(s);
    const uint8_t* body = s.mb.req + kSub + kBody;
    s.mb.note("link_type=" + std::to_string(body[0] & 3));
    std::memset(sub + kBody, 0, kEmbeddedBodyRoom);
    // The names of the adapter's physical ports 0 to 3.
    std::memcpy(sub + kBody, "0123", 4);
    answer(sub, 4, 4);
}

}  // namespace simdrv
