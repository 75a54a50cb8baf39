// Numbers into the integer fields of the point files: a value outside the field's range goes to
// its nearest end and NaN to 0, each such value counted, instead of the undefined conversion.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace Vexlo::Recording {

// v truncated toward zero into T (clamped and counted when it does not fit).
template <typename T> T StoredTruncated(double v, uint64_t& clamped)
{
    constexpr double low = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double high = static_cast<double>(std::numeric_limits<T>::max());
    if (std::isnan(v)) {
        ++clamped;
        return 0;
    }
    if (v <= low - 1.0) {
        ++clamped;
        return std::numeric_limits<T>::min();
    }
    if (v >= high + 1.0) {
        ++clamped;
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(v);
}

// Rounded half away from zero into T.
template <typename T> T StoredRoundedValue(double v, uint64_t& clamped)
{
    return StoredTruncated<T>(std::isnan(v) ? v : std::round(v), clamped);
}

// Plus 0.5, truncated into T.
template <typename T> T StoredHalfUp(double v, uint64_t& clamped)
{
    return StoredTruncated<T>(v + 0.5, clamped);
}

} // namespace Vexlo::Recording
