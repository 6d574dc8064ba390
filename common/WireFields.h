// Little-endian fields at byte offsets of a command buffer (the hosts this runs on are little-endian).
#ifndef SHARED_WIRE_FIELDS_H
#define SHARED_WIRE_FIELDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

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

#endif
