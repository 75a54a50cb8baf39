// Shared by the benchmarks: a fixed set of random points, the same in every run (seeded), as
// three columns of coordinates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace vexlo_bench {

struct point_columns {
    std::vector<double> x, y, z;
};

struct value_range {
    double low, high;
};

// `count` points uniform in the three ranges; x and y are multiplied by `xy_scale` (for
// example degrees to radians).
inline point_columns random_points(size_t count, uint64_t seed, value_range x, value_range y, value_range z,
                                   double xy_scale = 1.0)
{
    point_columns out;
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> dx(x.low, x.high), dy(y.low, y.high), dz(z.low, z.high);
    out.x.resize(count);
    out.y.resize(count);
    out.z.resize(count);
    for (size_t i = 0; i < count; ++i) {
        out.x[i] = dx(random) * xy_scale;
        out.y[i] = dy(random) * xy_scale;
        out.z[i] = dz(random);
    }
    return out;
}

} // namespace vexlo_bench
