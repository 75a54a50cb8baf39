// CRC-32 of the project file's body (engine_crc.h). The body of a project of a million points is
// about 150 MB, read and written whole, so the CRC must run well ahead of the page-cache copy.
// On x86-64 processors with carry-less multiplication the bytes are folded 64 at a time (four
// 128-bit lanes, each multiplied by x^(512+32) and x^(512-32) modulo the polynomial, then folded
// into one lane and reduced to 32 bits by Barrett reduction), or 256 at a time where 512-bit
// carry-less multiplication is there; elsewhere eight tables take eight bytes a step.
#include "cad/engine/engine_crc.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VEXLO_TM_CRC_FOLD 1
#endif

namespace Vexlo::TmEngine {

namespace {

// Table k gives the CRC of a byte followed by k zero bytes.
const std::array<std::array<uint32_t, 256>, 8>& crc_tables()
{
    static const auto tables = [] {
        std::array<std::array<uint32_t, 256>, 8> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i) {
            for (size_t k = 1; k < 8; ++k) {
                t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
            }
        }
        return t;
    }();
    return tables;
}

// Continues the inverted running value c (not the CRC itself) over the bytes.
uint32_t crc_state_tables(uint32_t c, const uint8_t* data, size_t size)
{
    const auto& tables = crc_tables();
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint32_t lo = 0;
        uint32_t hi = 0;
        std::memcpy(&lo, data + i, 4);
        std::memcpy(&hi, data + i + 4, 4);
        lo ^= c;
        c = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^ tables[4][lo >> 24] ^
            tables[3][hi & 0xFF] ^ tables[2][(hi >> 8) & 0xFF] ^ tables[1][(hi >> 16) & 0xFF] ^ tables[0][hi >> 24];
    }
    for (; i < size; ++i) {
        c = tables[0][(c ^ data[i]) & 0xFF] ^ (c >> 8);
    }
    return c;
}

#ifdef VEXLO_TM_CRC_FOLD

// One 128-bit lane carried 128 bits on and added to the next.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold_lane(__m128i lane, __m128i next, __m128i k)
{
    const __m128i lo = _mm_clmulepi64_si128(lane, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// Folds the four lanes of the last 64 bytes into one, then the 16-byte blocks left (size, a
// multiple of 16), and reduces the result to the inverted running value.
__attribute__((target("pclmul,sse4.1"))) inline uint32_t crc_fold_finish(__m128i x1, __m128i x2, __m128i x3, __m128i x4,
                                                                          const uint8_t* data, size_t size)
{
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = fold_lane(x1, x2, k3k4);
    x1 = fold_lane(x1, x3, k3k4);
    x1 = fold_lane(x1, x4, k3k4);
    while (size >= 16) {
        x1 = fold_lane(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), k3k4);
        data += 16;
        size -= 16;
    }
    // 128 bits to 64.
    __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00));
    // Barrett reduction to 32 bits.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    x = _mm_xor_si128(x, t);
    return static_cast<uint32_t>(_mm_extract_epi32(x, 1));
}

// Continues the inverted running value c over size bytes, size a multiple of 16 and at least 64.
// Constants (bit-reflected, 33 bits): x^(4*128+32) and x^(4*128-32) mod P for the four-lane
// fold, x^(128+32) and x^(128-32) mod P for the one-lane fold, x^64 mod P for 128 -> 64 bits,
// then P itself and floor(x^64 / P) for the Barrett reduction.
__attribute__((target("pclmul,sse4.1"))) uint32_t crc_state_fold(uint32_t c, const uint8_t* data, size_t size)
{
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 0x00));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 0x10));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 0x20));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 0x30));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(c)));
    data += 64;
    size -= 64;
    while (size >= 64) {
        x1 = fold_lane(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 0x00)), k1k2);
        x2 = fold_lane(x2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 0x10)), k1k2);
        x3 = fold_lane(x3, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 0x20)), k1k2);
        x4 = fold_lane(x4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 0x30)), k1k2);
        data += 64;
        size -= 64;
    }
    return crc_fold_finish(x1, x2, x3, x4, data, size);
}

// Each 128-bit lane of a 512-bit register carried on by the constants' distance and added to
// the next.
__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i fold_lanes512(__m512i lanes, __m512i next, __m512i k)
{
    const __m512i lo = _mm512_clmulepi64_epi128(lanes, k, 0x00);
    const __m512i hi = _mm512_clmulepi64_epi128(lanes, k, 0x11);
    return _mm512_ternarylogic_epi64(lo, hi, next, 0x96); // lo ^ hi ^ next
}

// As crc_state_fold with 512-bit registers, size a multiple of 16 and at least 256: four
// registers (sixteen lanes) fold 256 bytes a step by x^(2048+32) and x^(2048-32) mod P, then
// fold into one register by the 512-bit distance of the 128-bit path, whose lanes that path
// then finishes.
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) uint32_t crc_state_fold512(uint32_t c, const uint8_t* data,
                                                                                       size_t size)
{
    const __m512i k2048 = _mm512_set_epi64(0x01322d1430, 0x011542778a, 0x01322d1430, 0x011542778a, 0x01322d1430,
                                           0x011542778a, 0x01322d1430, 0x011542778a);
    const __m512i k512 = _mm512_set_epi64(0x01c6e41596, 0x0154442bd4, 0x01c6e41596, 0x0154442bd4, 0x01c6e41596,
                                          0x0154442bd4, 0x01c6e41596, 0x0154442bd4);
    __m512i a = _mm512_loadu_si512(data + 0x00);
    __m512i b = _mm512_loadu_si512(data + 0x40);
    __m512i d = _mm512_loadu_si512(data + 0x80);
    __m512i e = _mm512_loadu_si512(data + 0xC0);
    a = _mm512_xor_si512(a, _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(c))));
    data += 256;
    size -= 256;
    while (size >= 256) {
        a = fold_lanes512(a, _mm512_loadu_si512(data + 0x00), k2048);
        b = fold_lanes512(b, _mm512_loadu_si512(data + 0x40), k2048);
        d = fold_lanes512(d, _mm512_loadu_si512(data + 0x80), k2048);
        e = fold_lanes512(e, _mm512_loadu_si512(data + 0xC0), k2048);
        data += 256;
        size -= 256;
    }
    a = fold_lanes512(a, b, k512);
    a = fold_lanes512(a, d, k512);
    a = fold_lanes512(a, e, k512);
    while (size >= 64) {
        a = fold_lanes512(a, _mm512_loadu_si512(data), k512);
        data += 64;
        size -= 64;
    }
    __m128i lanes[4];
    _mm512_storeu_si512(lanes, a);
    return crc_fold_finish(lanes[0], lanes[1], lanes[2], lanes[3], data, size);
}

bool fold_available()
{
    static const bool available = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return available;
}

bool fold512_available()
{
    static const bool available =
        fold_available() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
    return available;
}

#endif

} // namespace

uint32_t crc32_tables(uint32_t crc, const uint8_t* data, size_t size)
{
    return crc_state_tables(crc ^ 0xFFFFFFFFu, data, size) ^ 0xFFFFFFFFu;
}

uint32_t crc32(uint32_t crc, const uint8_t* data, size_t size)
{
    uint32_t c = crc ^ 0xFFFFFFFFu;
#ifdef VEXLO_TM_CRC_FOLD
    if (size >= 64 && fold_available()) {
        const size_t whole = size & ~size_t{15};
        c = whole >= 256 && fold512_available() ? crc_state_fold512(c, data, whole) : crc_state_fold(c, data, whole);
        data += whole;
        size -= whole;
    }
#endif
    return crc_state_tables(c, data, size) ^ 0xFFFFFFFFu;
}

} // namespace Vexlo::TmEngine
