#include "spd2/records/record_io.h"

#include <cmath>
#include <limits>

namespace Vexlo::Spd2 {

namespace {

template <class Tag> size_t checked_count(IArchive& archive, int64_t count, uint64_t item_bytes, const Tag& tag)
{
    if (count < 0) {
        archive.fail(7, std::string(tag));
    }
    const uint64_t left = archive.bytes_left();
    const uint64_t limit = left == UINT64_MAX ? 0x7FFFFFFFull : left;
    const uint64_t n = static_cast<uint64_t>(count);
    // n * item_bytes <= limit, with a product too large for 64 bits failing: a multiplication
    // takes a few cycles where a 64-bit division takes tens, and a model load checks three
    // counts per ping.
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(n, item_bytes, &bytes) || bytes > limit) {
        archive.fail(7, std::string(tag));
    }
    return static_cast<size_t>(n);
}

} // namespace

size_t CheckedCount(IArchive& archive, int64_t count, uint64_t item_bytes, const std::string& tag)
{
    return checked_count(archive, count, item_bytes, tag);
}

size_t CheckedCount(IArchive& archive, int64_t count, uint64_t item_bytes, const char* tag)
{
    return checked_count(archive, count, item_bytes, tag);
}

namespace {

template <typename T> T clamp_to(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    if (value <= lo) {
        return std::numeric_limits<T>::min();
    }
    if (value >= hi) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(value);
}

} // namespace

double RoundHalfAway(double value)
{
    return value >= 0.0 ? std::floor(value + 0.5) : std::ceil(value - 0.5);
}

int16_t TruncToInt16(double value)
{
    return clamp_to<int16_t>(std::trunc(value));
}

int32_t TruncToInt32(double value)
{
    return clamp_to<int32_t>(std::trunc(value));
}

int16_t RoundToInt16(double value)
{
    return clamp_to<int16_t>(RoundHalfAway(value));
}

int32_t RoundToInt32(double value)
{
    return clamp_to<int32_t>(RoundHalfAway(value));
}

std::string CutUtf8(const std::string& text, size_t max_bytes)
{
    if (text.size() <= max_bytes) {
        return text;
    }
    size_t cut = max_bytes;
    // A byte 10xxxxxx continues the character before it; the cut must not fall in front of one.
    for (int steps = 0; cut > 0 && steps < 4; ++steps) {
        if ((static_cast<uint8_t>(text[cut]) & 0xC0) != 0x80) {
            return text.substr(0, cut);
        }
        --cut;
    }
    return text.substr(0, max_bytes);
}

} // namespace Vexlo::Spd2
