// The stored-field conversions against the C library: StoredRounded must be std::round wherever
// the rounded value fits the field and 0 elsewhere; StoredTruncated is trunc(v + 0.5) for
// v >= 0 under the same rule. Halves, the doubles next to them, both ends of each field and a
// seeded sweep of real values.
#include "recording/spd2_writer/stored_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace stored_values_test {

using namespace Vexlo::ResWriter;

template <class T> T expected_rounded(double v)
{
    if (!std::isfinite(v)) {
        return 0;
    }
    const double r = std::round(v);
    return r >= std::numeric_limits<T>::min() && r <= std::numeric_limits<T>::max() ? static_cast<T>(r) : 0;
}

template <class T> T expected_truncated(double v)
{
    if (!(v >= 0.0) || !std::isfinite(v)) {
        return 0;
    }
    const double r = std::trunc(v + 0.5);
    return r <= std::numeric_limits<T>::max() ? static_cast<T>(r) : 0;
}

// Values where rounding can go wrong: halves and their neighbours, the field ends, specials.
std::vector<double> edge_values()
{
    std::vector<double> out = {0.0, -0.0, 0.49999999999999994, 0.5000000000000001, 1e-300,
                               std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(), 1e300, 4503599627370495.5, 4503599627370497.0};
    const double ends[] = {0.5, 1.5, 2.5, 127.5, 255.5, 32767.5, 32768.5, 65535.5, 65536.5, 2147483647.5, 2147483648.5,
                           4294967295.5, 4294967296.5};
    for (double e : ends) {
        for (double v : {e, e - 1.0, e + 1.0}) {
            out.push_back(v);
            out.push_back(std::nextafter(v, 0.0));
            out.push_back(std::nextafter(v, 1e301));
        }
    }
    const size_t n = out.size();
    for (size_t i = 0; i < n; ++i) {
        out.push_back(-out[i]);
    }
    return out;
}

// Seeded: uniform over a few magnitudes, and halves k + 0.5 with their neighbours.
std::vector<double> swept_values()
{
    std::mt19937_64 random(29);
    std::vector<double> out;
    for (const double span : {1.0, 300.0, 40000.0, 70000.0, 3e9, 5e9}) {
        std::uniform_real_distribution<double> value(-span, span);
        for (int i = 0; i < 100000; ++i) {
            out.push_back(value(random));
        }
        std::uniform_int_distribution<int64_t> whole(static_cast<int64_t>(-span), static_cast<int64_t>(span));
        for (int i = 0; i < 20000; ++i) {
            const double half = static_cast<double>(whole(random)) + 0.5;
            out.insert(out.end(), {half, std::nextafter(half, -1e10), std::nextafter(half, 1e10)});
        }
    }
    return out;
}

template <class T> void expect_like_the_library(const std::vector<double>& values, const char* type)
{
    int failures = 0;
    for (double v : values) {
        if (StoredRounded<T>(v) != expected_rounded<T>(v) || StoredTruncated<T>(v) != expected_truncated<T>(v)) {
            ADD_FAILURE() << type << " " << std::hexfloat << v << ": rounded " << +StoredRounded<T>(v) << " expected "
                          << +expected_rounded<T>(v) << ", truncated " << +StoredTruncated<T>(v) << " expected "
                          << +expected_truncated<T>(v);
            if (++failures == 10) {
                return;
            }
        }
    }
}

} // namespace stored_values_test

TEST(StoredValues, AsTheCLibraryRoundsWhereTheFieldHoldsTheResultAndZeroElsewhere)
{
    using namespace stored_values_test;
    for (const std::vector<double>& values : {edge_values(), swept_values()}) {
        expect_like_the_library<int16_t>(values, "int16");
        expect_like_the_library<uint16_t>(values, "uint16");
        expect_like_the_library<int32_t>(values, "int32");
        expect_like_the_library<uint32_t>(values, "uint32");
        expect_like_the_library<uint8_t>(values, "uint8");
    }
}
