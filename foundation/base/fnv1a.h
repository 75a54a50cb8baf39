// 32-bit FNV-1a over bytes: offset basis 2166136261, prime 16777619, each byte exclusive-ored in
// before the multiplication (modulo 2^32). Used where a stable short hash of a name is stored or
// shown (registry keys of loaders, generated local grid names), never for security.
#pragma once

#include <cstdint>
#include <string_view>

inline uint32_t fnv1a_32(std::string_view bytes) noexcept
{
    uint32_t h = 2166136261u;
    for (const char c : bytes) {
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}
