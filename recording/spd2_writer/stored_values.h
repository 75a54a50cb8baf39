// Real values to the integer fields of the stored ping layouts, done for several fields of
// every beam of every ping: inline and without library calls. A value that is not finite, or
// whose result lies outside the field, gives 0 ("no value"), never a wrapped or clamped number.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Vexlo::ResWriter {

// Rounded half away from zero (the C library's round). v plus the largest double below a half,
// with v's sign, truncated, is exactly that for every v of the field's range: a sum that
// reaches the next integer only does so from a fraction of at least a half.
template <class T> T StoredRounded(double v)
{
    static_assert(std::numeric_limits<T>::is_integer && sizeof(T) <= 4,
                  "the bounds below are exact doubles for types up to 32 bits");
#if defined(__SSE2__) && defined(__x86_64__) // the 64-bit conversion
    // Without branches: the sum truncated by the hardware's conversion, which gives INT64_MIN
    // for NaN and for magnitudes of 2^63 and more, and the field's range tested on the integer
    // (the rounded value lies in the field exactly when v lies within half a step of it).
    const int64_t i = _mm_cvttsd_si64(_mm_set_sd(v + std::copysign(0.49999999999999994, v)));
    constexpr auto min = static_cast<uint64_t>(static_cast<int64_t>(std::numeric_limits<T>::min()));
    constexpr auto span = static_cast<uint64_t>(std::numeric_limits<T>::max()) - min;
    return static_cast<uint64_t>(i) - min <= span ? static_cast<T>(i) : T{0};
#else
    // A half beyond either end rounds outwards, out of the field.
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min()) - 0.5;
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max()) + 0.5;
    if (!(v > lo && v < hi)) {
        return 0;
    }
    return static_cast<T>(static_cast<int64_t>(v + std::copysign(0.49999999999999994, v)));
#endif
}

// v + 0.5 truncated toward zero, for v not negative (a negative v gives 0).
template <class T> T StoredTruncated(double v)
{
    static_assert(std::numeric_limits<T>::is_integer && sizeof(T) <= 4);
#if defined(__SSE2__) && defined(__x86_64__)
    // Without branches: a negative v gives a sum below 0.5, truncated to 0 or a negative
    // integer (huge as unsigned), NaN and 2^63 and more INT64_MIN: all 0 by the one test.
    const auto i = static_cast<uint64_t>(_mm_cvttsd_si64(_mm_set_sd(v + 0.5)));
    return i <= std::numeric_limits<T>::max() ? static_cast<T>(i) : T{0};
#else
    if (!(v >= 0.0 && v < static_cast<double>(std::numeric_limits<T>::max()) + 1.0)) {
        return 0;
    }
    const auto i = static_cast<uint64_t>(v + 0.5);
    return i > std::numeric_limits<T>::max() ? 0 : static_cast<T>(i);
#endif
}

} // namespace Vexlo::ResWriter
