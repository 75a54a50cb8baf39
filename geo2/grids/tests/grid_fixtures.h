// Fixtures of the grid loader tests and their oracles.
//
// The fixture files are written once per test run by data/write_fixtures.py (Python's struct, or
// GDAL where it writes the format; GDAL reads back every file it can and the script fails on any
// difference) into a scratch folder, each with a truth file of the values meant to be in it. Real
// model files come from Debian's proj-data; their node values are read through GDAL's
// gdallocationinfo and their geometry through GDAL's Python bindings. A missing Python, GDAL or
// proj-data fails the tests that need them: none passes without its oracle.
#pragma once

#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace grid_test {

// A scratch folder removed at the end of the run.
class scratch_folder {
public:
    scratch_folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexlo_grids_XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~scratch_folder()
    {
        std::error_code error;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, error);
        }
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline const scratch_folder& scratch()
{
    static scratch_folder folder;
    return folder;
}

// The folder of the written fixtures; empty when the writer could not run.
inline std::filesystem::path fixtures()
{
    static const std::filesystem::path folder = [] {
        const std::filesystem::path out = scratch().path() / "fixtures";
        bool ok = false;
        ::oracle::run("'" + ::oracle::interpreter() + "' '" + std::string(VEXLO_TEST_DATA_DIR) + "/write_fixtures.py' '" +
                          out.string() + "'",
                      ok);
        return ok ? out : std::filesystem::path();
    }();
    return folder;
}

#define REQUIRE_FIXTURES()                                                                                    \
    ASSERT_FALSE(grid_test::fixtures().empty())                                                               \
        << "the fixture writer (python3 with numpy and GDAL's bindings, scripts/packages.txt) did not run"

inline std::filesystem::path fixture(const std::string& name)
{
    return fixtures() / name;
}

// A copy of a fixture (or any file) in the scratch folder under a new name, with bytes edited.
struct byte_edit {
    size_t offset;
    std::string bytes;
};
inline std::filesystem::path edited_copy(const std::filesystem::path& source, const std::string& name,
                                         const std::vector<byte_edit>& edits, size_t truncate_to = std::string::npos)
{
    std::ifstream in(source, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const byte_edit& e : edits) {
        if (e.offset + e.bytes.size() > data.size()) {
            data.resize(e.offset + e.bytes.size());
        }
        data.replace(e.offset, e.bytes.size(), e.bytes);
    }
    if (truncate_to < data.size()) {
        data.resize(truncate_to);
    }
    const std::filesystem::path out = scratch().path() / name;
    std::ofstream(out, std::ios::binary | std::ios::trunc) << data;
    return out;
}

template <class T>
std::string raw(T value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A truth file: geometry in header units, then the values row by row from the south-west.
struct truth {
    uint32_t columns = 0;
    uint32_t rows = 0;
    double x_min = 0, x_max = 0, x_step = 0, y_min = 0, y_max = 0, y_step = 0;
    int per_cell = 1;
    std::vector<double> first;
    std::vector<double> second;
};

inline truth read_truth(const std::string& fixture_name)
{
    truth t;
    std::ifstream in(fixture(fixture_name + ".truth"));
    in >> t.columns >> t.rows >> t.x_min >> t.x_max >> t.x_step >> t.y_min >> t.y_max >> t.y_step >> t.per_cell;
    const size_t n = size_t{t.columns} * t.rows;
    t.first.resize(n);
    t.second.resize(t.per_cell == 2 ? n : 0);
    for (size_t i = 0; i < n; ++i) {
        in >> t.first[i];
        if (t.per_cell == 2) {
            in >> t.second[i];
        }
    }
    return t;
}

// Sub-grids of an NTv2 fixture's truth: name, parent, geometry in degrees and (longitude shift,
// latitude shift) pairs in arc-seconds as stored.
struct ntv2_truth {
    std::string name;
    std::string parent;
    truth grid;
};

inline std::vector<ntv2_truth> read_ntv2_truth(const std::string& fixture_name)
{
    std::ifstream in(fixture(fixture_name + ".truth"));
    size_t count = 0;
    in >> count;
    std::vector<ntv2_truth> out(count);
    for (ntv2_truth& s : out) {
        truth& t = s.grid;
        in >> s.name >> s.parent >> t.columns >> t.rows >> t.x_min >> t.x_max >> t.x_step >> t.y_min >> t.y_max >>
            t.y_step;
        t.per_cell = 2;
        const size_t n = size_t{t.columns} * t.rows;
        t.first.resize(n);
        t.second.resize(n);
        for (size_t i = 0; i < n; ++i) {
            in >> t.first[i] >> t.second[i];
        }
    }
    return out;
}

// GDAL's view of a raster: size and the geotransform as cell-centre extents, through its Python
// bindings. Longitudes as GDAL reports them (east positive).
struct gdal_geometry {
    bool ok = false;
    uint32_t columns = 0;
    uint32_t rows = 0;
    int bands = 0;
    double x_min = 0, x_max = 0, x_step = 0, y_min = 0, y_max = 0, y_step = 0;
};

inline gdal_geometry gdal_info(const std::string& dataset)
{
    gdal_geometry g;
    const std::string script = "from osgeo import gdal\n"
                               "d = gdal.Open('" + dataset + "')\n"
                               "t = d.GetGeoTransform()\n"
                               "c, r = d.RasterXSize, d.RasterYSize\n"
                               "print(c, r, d.RasterCount, repr(t[0] + t[1] / 2), repr(t[0] + (c - 0.5) * t[1]), repr(t[1]),"
                               " repr(t[3] + (r - 0.5) * t[5]), repr(t[3] + t[5] / 2), repr(-t[5]))\n";
    bool ok = false;
    std::istringstream out(::oracle::run("'" + ::oracle::interpreter() + "' -c \"" + script + "\"", ok));
    g.ok = ok && static_cast<bool>(out >> g.columns >> g.rows >> g.bands >> g.x_min >> g.x_max >> g.x_step >>
                                   g.y_min >> g.y_max >> g.y_step);
    return g;
}

// Node values through gdallocationinfo: for each (column, row) counted from the south-west, the
// values of every band (GDAL's line 0 is the northernmost row). Empty when it fails.
inline std::vector<std::vector<double>> gdal_nodes(const std::string& dataset, uint32_t rows, int bands,
                                                   const std::vector<std::pair<uint32_t, uint32_t>>& nodes)
{
    std::ostringstream points;
    for (const auto& [c, r] : nodes) {
        points << c << ' ' << (rows - 1 - r) << '\n';
    }
    bool ok = false;
    std::istringstream out(::oracle::run_with_input("gdallocationinfo -valonly '" + dataset + "'", points.str(), ok));
    std::vector<std::vector<double>> values;
    if (!ok) {
        return values;
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        std::vector<double> v(static_cast<size_t>(bands));
        for (double& x : v) {
            if (!(out >> x)) {
                return {};
            }
        }
        values.push_back(std::move(v));
    }
    return values;
}

// A real model file from proj-data; the test fails when it is missing.
inline std::string proj_data(const std::string& name)
{
    return "/usr/share/proj/" + name;
}

#define REQUIRE_PROJ_DATA(name)                                                                               \
    ASSERT_TRUE(std::filesystem::exists(grid_test::proj_data(name)))                                         \
        << grid_test::proj_data(name) << " is missing (Debian package proj-data)"

} // namespace grid_test
