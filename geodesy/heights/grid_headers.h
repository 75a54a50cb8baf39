// Byte-level helpers of the binary geoid grid headers shared by the catalogue's header probe and
// the grid reader: little-endian values at an offset, byte reversal, and the GTX header with its
// byte-order detection and count checks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace geoid_headers {

template <class T>
T Value(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
T Reversed(T v)
{
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof v);
    std::reverse(b, b + sizeof(T));
    std::memcpy(&v, b, sizeof v);
    return v;
}

// The 40-byte GTX header: origin, steps and counts; big-endian when the high half of either count
// is set (then every field is reversed).
struct sGtxHeader {
    double lat0 = 0.0, lon0 = 0.0, dlat = 0.0, dlon = 0.0;
    uint32_t rows = 0, cols = 0;
    bool big_endian = false;
};

inline sGtxHeader ReadGtxHeader(const unsigned char* h)
{
    sGtxHeader g;
    g.lat0 = Value<double>(h);
    g.lon0 = Value<double>(h + 8);
    g.dlat = Value<double>(h + 16);
    g.dlon = Value<double>(h + 24);
    g.rows = Value<uint32_t>(h + 32);
    g.cols = Value<uint32_t>(h + 36);
    if ((g.rows >> 16) != 0 || (g.cols >> 16) != 0) {
        g.big_endian = true;
        g.rows = Reversed(g.rows);
        g.cols = Reversed(g.cols);
        g.lat0 = Reversed(g.lat0);
        g.lon0 = Reversed(g.lon0);
        g.dlat = Reversed(g.dlat);
        g.dlon = Reversed(g.dlon);
    }
    return g;
}

// Counts of a grid header that name a grid: each at least 1 and their product within the limit.
inline bool CountsFit(int64_t rows, int64_t cols, int64_t limit)
{
    return rows >= 1 && cols >= 1 && rows <= limit && cols <= limit && rows * cols <= limit;
}

} // namespace geoid_headers
