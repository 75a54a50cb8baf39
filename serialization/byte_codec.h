// Little-endian values at byte offsets of a buffer, and the byte-order reversal of the big-endian
// tags of the scene-data file. Every on-disk number of the grid goes through these, so no struct
// layout of the compiler ever reaches the file.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace Vexlo::Grid5 {

static_assert(std::endian::native == std::endian::little, "the grid file is little-endian; so is the machine");

// Reverses, in place, the byte order of each of `count` consecutive values of `size` bytes.
// A size below 2 leaves the buffer unchanged.
inline void swap_bytes(void* buffer, int size, int count)
{
    if (size < 2 || buffer == nullptr) {
        return;
    }
    auto* p = static_cast<uint8_t*>(buffer);
    for (int i = 0; i < count; ++i) {
        std::reverse(p + static_cast<size_t>(i) * size, p + static_cast<size_t>(i + 1) * size);
    }
}

// The value of type T stored at byte `offset` (no alignment needed).
template <class T>
T get_le(const uint8_t* buffer, size_t offset)
{
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, buffer + offset, sizeof(T));
    return value;
}

template <class T>
void put_le(uint8_t* buffer, size_t offset, T value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(buffer + offset, &value, sizeof(T));
}

// A zero-terminated text of a fixed field of `width` bytes (the whole field when it holds no zero).
inline std::string get_text(const uint8_t* buffer, size_t offset, size_t width)
{
    const auto* begin = reinterpret_cast<const char*>(buffer + offset);
    const auto* end = static_cast<const char*>(std::memchr(begin, 0, width));
    return std::string(begin, end ? end : begin + width);
}

// Stores at most width - 1 characters and a terminating zero; the rest of the field is zeroed.
inline void put_text(uint8_t* buffer, size_t offset, size_t width, const std::string& text)
{
    std::memset(buffer + offset, 0, width);
    std::memcpy(buffer + offset, text.data(), std::min(text.size(), width - 1));
}

} // namespace Vexlo::Grid5
