// Little-endian fields at byte offsets of a command buffer (the hosts this runs on are little-endian).
#ifndef SHARED_WIRE_FIELDS_H
#define SHARED_WIRE_FIELDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

inline uint32_t GetWord(std::span<const uint8_t> b, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
inline void PutWord(std::span<uint8_t> b, size_t at, uint32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}
inline uint16_t GetHalf(std::span<const uint8_t> b, size_t at)
{
    uint16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}
inline void PutHalf(std::span<uint8_t> b, size_t at, uint16_t v)
{
    std::memcpy(b.data() + at, &v, 2);
}

// A command buffer of at least `bytes`, in whole 8-byte words so that the library may view it as its
// mailbox block.
struct AlignedBuffer {
    explicit AlignedBuffer(size_t bytes) : words((bytes + 7) / 8) {}
    std::vector<uint64_t> words;
    std::span<uint8_t> bytes() { return {reinterpret_cast<uint8_t*>(words.data()), words.size() * 8}; }
};

#endif
