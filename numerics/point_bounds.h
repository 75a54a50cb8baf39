// Small fixed-dimension geometry values: a point, a pair of closed ranges (bounds) and a vector
// of N doubles used as a (minimum, maximum) pair. Empty bounds hold minimum DBL_MAX and maximum
// -DBL_MAX on every axis, so that any first point widens them to itself.
#pragma once

#include <array>
#include <cfloat>
#include <cstddef>

namespace Vexlo {

template <size_t N, class T>
struct Point {
    std::array<T, N> v{};
    T& operator[](size_t i) { return v[i]; }
    const T& operator[](size_t i) const { return v[i]; }
    bool operator==(const Point&) const = default;
};

template <size_t N, class T>
struct Vector {
    std::array<T, N> v{};
    T& operator[](size_t i) { return v[i]; }
    const T& operator[](size_t i) const { return v[i]; }
    bool operator==(const Vector&) const = default;
};

template <size_t N, class T>
struct Bounds {
    std::array<T, N> minimum = filled(DBL_MAX);
    std::array<T, N> maximum = filled(-DBL_MAX);

    static Bounds empty() { return Bounds{}; }
    // Every value compared exactly.
    bool operator==(const Bounds&) const = default;

private:
    static constexpr std::array<T, N> filled(T value)
    {
        std::array<T, N> out{};
        out.fill(value);
        return out;
    }
};

} // namespace Vexlo
