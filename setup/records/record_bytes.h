// Field access inside the set-up's plain byte records: little-endian numbers at byte offsets
// and bounded, always terminated text copies. Every record of the set-up is a fixed-size byte
// image shared with files and other processes, so fields are read and written through memcpy
// (no alignment assumptions) at the offsets the layouts give.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace setup_record {

// Record kinds and sizes that several parts of the set-up read.
inline constexpr int32_t kEllipsoidRecId = 13; // datum and ellipsoid, 72 bytes
inline constexpr int32_t kSurveyUnitRecId = 153;
inline constexpr int32_t kNodeLinkRecId = 230;
inline constexpr uint32_t kNodeLinkSize = 112;
// One point of an object's shape (record 166: the points follow its 80-byte head).
inline constexpr size_t kObjectPointSize = 28;

// Range and set tests of record codes: lo <= v <= hi; v is one of the values.
inline bool in(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }
inline bool one_of(int32_t v, std::initializer_list<int32_t> values)
{
    return std::find(values.begin(), values.end(), v) != values.end();
}

template <typename T> inline T get(const void* record, size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof value);
    return value;
}

template <typename T> inline void set(void* record, size_t offset, T value)
{
    std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof value);
}

inline int32_t get_i32(const void* r, size_t o) { return get<int32_t>(r, o); }
inline uint32_t get_u32(const void* r, size_t o) { return get<uint32_t>(r, o); }
inline int16_t get_i16(const void* r, size_t o) { return get<int16_t>(r, o); }
inline uint16_t get_u16(const void* r, size_t o) { return get<uint16_t>(r, o); }
inline uint8_t get_u8(const void* r, size_t o) { return static_cast<const uint8_t*>(r)[o]; }
inline float get_f32(const void* r, size_t o) { return get<float>(r, o); }
inline double get_f64(const void* r, size_t o) { return get<double>(r, o); }

inline void set_i32(void* r, size_t o, int32_t v) { set<int32_t>(r, o, v); }
inline void set_u32(void* r, size_t o, uint32_t v) { set<uint32_t>(r, o, v); }
inline void set_i16(void* r, size_t o, int16_t v) { set<int16_t>(r, o, v); }
inline void set_u16(void* r, size_t o, uint16_t v) { set<uint16_t>(r, o, v); }
inline void set_u8(void* r, size_t o, uint8_t v) { static_cast<uint8_t*>(r)[o] = v; }
inline void set_f32(void* r, size_t o, float v) { set<float>(r, o, v); }
inline void set_f64(void* r, size_t o, double v) { set<double>(r, o, v); }

// Copies bytes between two records (offsets into each).
inline void copy_bytes(void* target, size_t target_offset, const void* source, size_t source_offset, size_t count)
{
    std::memmove(static_cast<uint8_t*>(target) + target_offset, static_cast<const uint8_t*>(source) + source_offset,
                 count);
}

// Length of the text at the offset, reading no more than `field_size` bytes (a text without a
// zero byte inside its field ends with the field).
inline size_t text_length(const void* record, size_t offset, size_t field_size)
{
    const char* p = static_cast<const char*>(record) + offset;
    const void* zero = std::memchr(p, 0, field_size);
    return zero ? static_cast<size_t>(static_cast<const char*>(zero) - p) : field_size;
}

inline std::string get_text(const void* record, size_t offset, size_t field_size)
{
    return std::string(static_cast<const char*>(record) + offset, text_length(record, offset, field_size));
}

// The bounded copy of every text field: at most `max_chars` characters of the source text
// (which ends at its zero byte or after `source_size` bytes), then a zero byte. The target field
// must hold max_chars + 1 bytes; bytes after the terminator are left as they are.
inline void copy_text(void* target, size_t target_offset, size_t max_chars, const void* source, size_t source_offset,
                      size_t source_size)
{
    const size_t n = std::min(max_chars, text_length(source, source_offset, source_size));
    copy_bytes(target, target_offset, source, source_offset, n);
    static_cast<uint8_t*>(target)[target_offset + n] = 0;
}

// The same from a C++ text.
inline void put_text(void* target, size_t target_offset, size_t max_chars, const std::string& text)
{
    const size_t n = std::min({max_chars, text.size(), std::strlen(text.c_str())});
    std::memcpy(static_cast<uint8_t*>(target) + target_offset, text.data(), n);
    static_cast<uint8_t*>(target)[target_offset + n] = 0;
}

} // namespace setup_record
