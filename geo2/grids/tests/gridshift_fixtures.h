// Fixtures and oracles of the grid shift tests.
//
// The fixture files come from data/gridshift_fixtures.py (Python's struct, checked by reading them
// back through GDAL; the kernel table is GDAL's own warper output) and from data/write_fixtures.py
// (grid_fixtures.h). Shift values of real model files are checked against PROJ's cct running
// hgridshift and vgridshift on the same proj-data files. A missing Python, GDAL, cct or proj-data
// fails the tests that need them.
#pragma once

#include "geo2/operations/tests/cct_oracle.h" // REQUIRE_CCT: a missing cct fails the test
#include "grid_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace gridshift_test {

inline constexpr double deg = 0.017453292519943295;
inline constexpr double earth_radius = 6378137.0;

// The folder of gridshift_fixtures.py's output; empty when it could not run.
inline std::filesystem::path folder()
{
    static const std::filesystem::path written = [] {
        const std::filesystem::path out = grid_test::scratch().path() / "gridshift";
        bool ok = false;
        ::oracle::run("'" + ::oracle::interpreter() + "' '" + std::string(VEXLO_TEST_DATA_DIR) +
                           "/gridshift_fixtures.py' '" + out.string() + "'",
                       ok);
        return ok ? out : std::filesystem::path();
    }();
    return written;
}

inline std::string fixture(const std::string& name) { return (folder() / name).string(); }

#define REQUIRE_GRIDSHIFT_FIXTURES()                                                                        \
    ASSERT_FALSE(gridshift_test::folder().empty())                                                          \
        << "gridshift_fixtures.py (python3 with numpy and GDAL's bindings) did not run"

inline bool have_cct() { return ::access("/usr/bin/cct", X_OK) == 0; }

// Runs cct on (longitude, latitude, height) rows in degrees and metres. Each record gives its
// output point, or not-a-number values when cct reports a transformation error for it. Empty
// when cct cannot run or the records do not line up.
inline std::vector<std::array<double, 3>> cct(const std::string& pipeline, const std::vector<std::array<double, 3>>& in,
                                              bool inverse)
{
    std::vector<std::array<double, 3>> out;
    std::ostringstream rows;
    rows.precision(17);
    for (const auto& p : in) {
        rows << p[0] << ' ' << p[1] << ' ' << p[2] << " 0\n";
    }
    bool ok = false;
    const std::string text = ::oracle::run_with_input(
        std::string("/usr/bin/cct -d 12 ") + (inverse ? "-I " : "") + pipeline, rows.str(), ok);
    if (!ok) {
        return out;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("# Record", 0) == 0) {
            out.push_back({nan, nan, nan});
            continue;
        }
        std::istringstream fields(line);
        std::array<double, 3> p{};
        if (fields >> p[0] >> p[1] >> p[2]) {
            out.push_back(p);
        }
    }
    if (out.size() != in.size()) {
        out.clear();
    }
    return out;
}

// The distance in metres between two geographic points in degrees (small differences).
inline double metres_apart(double lon1, double lat1, double lon2, double lat2)
{
    const double dx = std::remainder(lon1 - lon2, 360.0) * deg * earth_radius * std::cos(lat2 * deg);
    const double dy = (lat1 - lat2) * deg * earth_radius;
    return std::hypot(dx, dy);
}

} // namespace gridshift_test
