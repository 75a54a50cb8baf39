// Fixed-width fields of model-file headers and records: little-endian as stored, or byte-swapped
// when a file is big-endian. Reads go through memcpy, so any byte offset is fine.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace Vexlo::geo2::bytes {

template <class T>
inline T load(const uint8_t* at, bool swapped)
{
    static_assert(std::endian::native == std::endian::little, "model files are read on little-endian hosts");
    if constexpr (sizeof(T) == 2) {
        uint16_t raw;
        std::memcpy(&raw, at, sizeof raw);
        return std::bit_cast<T>(swapped ? __builtin_bswap16(raw) : raw);
    } else if constexpr (sizeof(T) == 4) {
        uint32_t raw;
        std::memcpy(&raw, at, sizeof raw);
        return std::bit_cast<T>(swapped ? __builtin_bswap32(raw) : raw);
    } else {
        static_assert(sizeof(T) == 8);
        uint64_t raw;
        std::memcpy(&raw, at, sizeof raw);
        return std::bit_cast<T>(swapped ? __builtin_bswap64(raw) : raw);
    }
}

inline int16_t i16(const uint8_t* at, bool swapped = false) { return load<int16_t>(at, swapped); }
inline uint16_t u16(const uint8_t* at, bool swapped = false) { return load<uint16_t>(at, swapped); }
inline int32_t i32(const uint8_t* at, bool swapped = false) { return load<int32_t>(at, swapped); }
inline uint32_t u32(const uint8_t* at, bool swapped = false) { return load<uint32_t>(at, swapped); }
inline float f32(const uint8_t* at, bool swapped = false) { return load<float>(at, swapped); }
inline double f64(const uint8_t* at, bool swapped = false) { return load<double>(at, swapped); }

} // namespace Vexlo::geo2::bytes
