// The 64-byte PCI configuration header of a simulated function, as the kernel's "config" file and
// the management library's configuration dump both show it. Every field has a value of its own
// (memory and I/O windows placed by bus, slot and function, a capability list at 0x40), so a
// reader that takes a field from the wrong offset shows the wrong value.
#ifndef SIM_COMMON_PCI_CONFIG_H
#define SIM_COMMON_PCI_CONFIG_H

#include <cstddef>
#include <cstdint>

namespace sim {

struct PciHeaderIds {
    uint16_t vendor = 0, device = 0, subVendor = 0, subDevice = 0;
    uint8_t revision = 0;
    uint32_t classCode = 0;
    unsigned bus = 0, slot = 0, function = 0;
    int irq = 0;
    bool multiFunction = false;
};

inline constexpr size_t kPciConfigSpace = 256;

// Fills the first 256 bytes of `cfg` (zeroed first): the header, and a power-management
// capability at 0x40 followed by a PCI Express capability at 0x48.
inline void fillPciConfig(uint8_t* cfg, const PciHeaderIds& id) {
    for (size_t i = 0; i < kPciConfigSpace; ++i) cfg[i] = 0;
    auto put16 = [&](size_t off, uint32_t v) {
        cfg[off] = static_cast<uint8_t>(v);
        cfg[off + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](size_t off, uint32_t v) {
        put16(off, v & 0xFFFF);
        put16(off + 2, v >> 16);
    };
    const uint32_t place = (id.bus & 0xFF) << 16 | (id.slot & 0x1F) << 11 | (id.function & 7) << 8;
    put16(0x00, id.vendor);
    put16(0x02, id.device);
    put16(0x04, 0x0146);                       // memory space, bus master, parity and SERR enabled
    put16(0x06, 0x0010);                       // capability list present
    cfg[0x08] = id.revision;
    cfg[0x09] = static_cast<uint8_t>(id.classCode);
    cfg[0x0A] = static_cast<uint8_t>(id.classCode >> 8);
    cfg[0x0B] = static_cast<uint8_t>(id.classCode >> 16);
    cfg[0x0C] = 0x10;                          // cache line: 64 bytes
    cfg[0x0D] = 0x00;                          // PCI Express: no latency timer
    cfg[0x0E] = id.multiFunction ? 0x80 : 0x00;
    cfg[0x0F] = 0x00;
    if (id.classCode >> 8 != 0x0604) {         // a bridge has no windows of its own here
        put32(0x10, 0xC0000004u | place << 4);  // 64-bit memory window, low half
        put32(0x14, 0x00000000);                // and its high half
        put32(0x18, 0xC8000004u | place >> 4);  // a second 64-bit window
        put32(0x1C, 0x00000000);
        put32(0x20, 0x00001001u | place >> 8);  // I/O window
        put32(0x24, 0xD0000000u | place >> 4);  // 32-bit memory window
        put32(0x30, 0xFE000000u | place >> 4);  // expansion ROM, not enabled
    }
    put32(0x28, 0x00000000);                   // no CardBus CIS
    put16(0x2C, id.subVendor);
    put16(0x2E, id.subDevice);
    cfg[0x34] = 0x40;
    cfg[0x3C] = static_cast<uint8_t>(id.irq);
    cfg[0x3D] = 1;                             // INTA
    cfg[0x3E] = 0x00;
    cfg[0x3F] = 0x00;
    cfg[0x40] = 0x01;                          // power management
    cfg[0x41] = 0x48;
    put16(0x42, 0x0003);
    cfg[0x48] = 0x10;                          // PCI Express, end of the list
    cfg[0x49] = 0x00;
    put16(0x4A, 0x0002);
}

}  // namespace sim

#endif
