// The grid-file formats read against fixtures whose values are known (written by Python's struct
// or by GDAL, see data/write_fixtures.py) and against real proj-data files read through GDAL.
#include "grid_fixtures.h"

#include "geo2/grids/grid_data_loader.h"
#include "geo2/grids/loader_registry.h"
#include "geo2/grids/ntv1_loader.h"
#include "geo2/grids/ntv2_loader.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Vexlo::geo2;
using grid_test::fixture;

namespace grids_formats_test {

constexpr double degree = 0.017453292519943295;

std::unique_ptr<grid_loader> open_loader(const std::string& format, const std::string& file)
{
    std::unique_ptr<grid_loader> loader = loader_registry::create_grid_loader(format);
    if (loader) {
        loader->open(file);
    }
    return loader;
}

void expect_axis(const grid_limits& got, double min, double max, double step, const std::string& what)
{
    const double tolerance = 1e-9 * std::max({1.0, std::fabs(min), std::fabs(max)});
    EXPECT_NEAR(got.minimum, min, tolerance) << what;
    EXPECT_NEAR(got.maximum, max, tolerance) << what;
    EXPECT_NEAR(got.spacing, step, tolerance) << what;
}

void expect_geometry(const grid_loader& loader, const grid_test::truth& t, const std::string& what)
{
    EXPECT_EQ(loader.columns(), t.columns) << what;
    EXPECT_EQ(loader.rows(), t.rows) << what;
    expect_axis(loader.x_axis(), t.x_min, t.x_max, t.x_step, what + " x");
    expect_axis(loader.y_axis(), t.y_min, t.y_max, t.y_step, what + " y");
}

// A stored value within 0.0001 of the mask reads as the mask value itself.
double expected(double stored, double mask)
{
    return mask != 0.0 && std::fabs(stored - mask) <= 1e-4 ? mask : stored;
}

struct single_case {
    const char* format;
    const char* file;
    double mask; // the value an empty cell reads as (0: the fixture has none)
};

} // namespace grids_formats_test
using namespace grids_formats_test;

// Every single-value format: geometry from its header, every cell of the whole grid, and windows
// around every cell (rows stored north first and south first alike).
TEST(grid_formats, single_value_formats_read_every_cell)
{
    REQUIRE_FIXTURES();
    const single_case cases[] = {
        {"lldlld", "grid.lldlld", -999.0},   {"eednnd", "grid.eednnd", -999.0}, {"nadcon", "grid.las", 0.0},
        {"nadcon", "grid.los", 0.0},         {"ngs", "grid.ngs", 0.0},          {"nrcan", "grid.byn", 9999000.0},
        {"gtx", "little.gtx", -88.8888},     {"gtx", "big.gtx", -88.8888},      {"dsbb", "surfer.grd", 0.0},
        {"gtx", "large.gtx", 0.0},           {"eednnd_columns", "grid.eednnd_columns", -999.0},
    };
    for (const single_case& c : cases) {
        const std::string what = std::string(c.format) + " " + c.file;
        const grid_test::truth t = grid_test::read_truth(c.file);
        auto loader = open_loader(c.format, fixture(c.file).string());
        ASSERT_TRUE(loader) << what;
        ASSERT_TRUE(loader->read()) << what;
        expect_geometry(*loader, t, what);

        std::vector<double> values;
        ASSERT_TRUE(loader->read_all(values)) << what;
        ASSERT_EQ(values.size(), t.first.size()) << what;
        bool saw_mask = false;
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_NEAR(values[i], expected(t.first[i], c.mask), 1e-12 * std::fabs(t.first[i])) << what << " cell " << i;
            saw_mask = saw_mask || (c.mask != 0.0 && values[i] == c.mask);
        }
        EXPECT_EQ(saw_mask, c.mask != 0.0) << what << ": the empty cell reads as the mask value";
        EXPECT_TRUE(loader->is_loaded());
        EXPECT_EQ(loader->window_columns(), t.columns);

        // Windows: the square around each cell holds the truth of the cells it covers.
        for (uint32_t r = 0; r < t.rows; ++r) {
            for (uint32_t col = 0; col < t.columns; ++col) {
                std::vector<double> window;
                ASSERT_TRUE(loader->read_around(int32_t(col), int32_t(r), window)) << what;
                const uint32_t side = loader->window_columns();
                ASSERT_EQ(window.size(), size_t{side} * side);
                EXPECT_LE(loader->window_origin_column(), col);
                EXPECT_LT(col, loader->window_origin_column() + side);
                for (uint32_t k = 0; k < side; ++k) {
                    for (uint32_t j = 0; j < side; ++j) {
                        const size_t cell = size_t{loader->window_origin_row() + k} * t.columns +
                                            loader->window_origin_column() + j;
                        ASSERT_NEAR(window[k * side + j], expected(t.first[cell], c.mask), 1e-12 * std::fabs(t.first[cell]))
                            << what << " window at " << col << "," << r;
                    }
                }
            }
        }
    }
}

// The unit factors of the headers: arc-seconds and degrees become radians on an angular loader.
TEST(grid_formats, angular_headers_become_radians)
{
    REQUIRE_FIXTURES();
    auto lat_lon = open_loader("lldlld", fixture("grid.lldlld").string());
    lat_lon->configure(0x0212, {0.0, 0.0, 0.0}, 0.0);
    ASSERT_TRUE(lat_lon->read());
    EXPECT_NEAR(lat_lon->y_axis().minimum, 0.8726646259971648, 1e-15); // 180000 arc-seconds
    EXPECT_NEAR(lat_lon->x_axis().spacing, 30.0 * 4.84813681109536e-06, 1e-18);

    auto gtx = open_loader("gtx", fixture("little.gtx").string());
    gtx->configure(0x02F0, {0.0, 0.0, 0.0}, 0.0); // heights on a degree grid: values stay metres
    ASSERT_TRUE(gtx->read());
    EXPECT_NEAR(gtx->x_axis().minimum, 100.0 * degree, 1e-14);
    EXPECT_EQ(gtx->value_factor(1), 1.0);
}

// GTX: the byte order follows the counts; VERTCON grids store millimetres of the other sign.
TEST(grid_formats, gtx_byte_order_and_millimetre_grids)
{
    REQUIRE_FIXTURES();
    auto big = open_loader("gtx", fixture("big.gtx").string());
    auto little = open_loader("gtx", fixture("little.gtx").string());
    ASSERT_TRUE(big->read());
    ASSERT_TRUE(little->read());
    EXPECT_EQ(big->byte_order(), -1);
    EXPECT_EQ(little->byte_order(), 0);

    auto vertcon = open_loader("gtx", fixture("VERTCON_test.gtx").string());
    ASSERT_TRUE(vertcon->read());
    std::vector<double> values;
    ASSERT_TRUE(vertcon->read_all(values));
    EXPECT_DOUBLE_EQ(values[0], -0.0125); // stored 12.5
    EXPECT_DOUBLE_EQ(values[1 * 5 + 3], -88.8888 + 0.0) << "the mask value comes back unscaled";
}

// NRCan: the header's factor scales the integers; factor * 9999 marks empty cells.
TEST(grid_formats, nrcan_factor_and_mask)
{
    REQUIRE_FIXTURES();
    auto loader = open_loader("nrcan", fixture("grid.byn").string());
    ASSERT_TRUE(loader->read());
    EXPECT_DOUBLE_EQ(loader->mask_value(), 9999000.0);
    EXPECT_DOUBLE_EQ(loader->scale()[0], 0.001);
}

// NADCON: records of NC + 1 words; the first row record follows the header record.
TEST(grid_formats, nadcon_row_records)
{
    REQUIRE_FIXTURES();
    auto loader = open_loader("nadcon", fixture("grid.las").string());
    ASSERT_TRUE(loader->read());
    EXPECT_EQ(loader->data_offset(), 25u * 4);
    EXPECT_EQ(loader->leading_records(), 1u);
}

// DSBB: the header's lowest and highest values become the value range, unless one of them is 0.
TEST(grid_formats, dsbb_value_range)
{
    REQUIRE_FIXTURES();
    const grid_test::truth t = grid_test::read_truth("surfer.grd");
    auto loader = open_loader("dsbb", fixture("surfer.grd").string());
    ASSERT_TRUE(loader->read());
    EXPECT_DOUBLE_EQ(loader->value_range().minimum, *std::min_element(t.first.begin(), t.first.end()));
    EXPECT_DOUBLE_EQ(loader->value_range().maximum, *std::max_element(t.first.begin(), t.first.end()));

    const auto zero_low = grid_test::edited_copy(fixture("surfer.grd"), "zero_low.grd", {{40, grid_test::raw(0.0)}});
    auto edited = open_loader("dsbb", zero_low.string());
    ASSERT_TRUE(edited->read());
    EXPECT_EQ(edited->value_range().minimum, 0.0);
    EXPECT_EQ(edited->value_range().maximum, 0.0);
}

namespace grids_formats_test {

// Pairs of an NTv2 sub-grid against its truth: x value = longitude shift / 3600 (west positive)
// and y value = -latitude shift / 3600, both in degrees, as a shift subtracts them.
void expect_ntv2_pairs(const value_pairs& pairs, const grid_test::truth& t, const std::string& what)
{
    ASSERT_EQ(pairs.size(), t.first.size()) << what;
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_NEAR(pairs[i].x * 3600.0, t.first[i], 1e-9) << what << " cell " << i;
        EXPECT_NEAR(-pairs[i].y * 3600.0, t.second[i], 1e-9) << what << " cell " << i;
    }
}

// Windows around every row_step-th row and column_step-th column of the current grid: the pair
// and the one-value read (the longitude shift, the first value of a pair) of the cell.
void expect_ntv2_windows(grid_loader& loader, const grid_test::truth& t, uint32_t row_step, uint32_t column_step,
                         const std::string& what)
{
    std::vector<double> first;
    std::vector<double> second;
    std::vector<double> single;
    for (uint32_t r = 0; r < t.rows; r += row_step) {
        for (uint32_t c = 0; c < t.columns; c += column_step) {
            ASSERT_TRUE(loader.read_around(int32_t(c), int32_t(r), first, second)) << what;
            const uint32_t side = loader.window_columns();
            const size_t k = size_t{r - loader.window_origin_row()} * side + (c - loader.window_origin_column());
            EXPECT_NEAR(first[k] * 3600.0, t.first[size_t{r} * t.columns + c], 1e-9) << what;
            EXPECT_NEAR(-second[k] * 3600.0, t.second[size_t{r} * t.columns + c], 1e-9) << what;
            ASSERT_TRUE(loader.read_around(int32_t(c), int32_t(r), single)) << what;
            EXPECT_NEAR(single[k] * 3600.0, t.first[size_t{r} * t.columns + c], 1e-9) << what;
        }
    }
}

} // namespace grids_formats_test
using namespace grids_formats_test;

// NTv2 with three sub-grids (GDAL wrote them, little- and big-endian): the first sub-grid from the
// header, then each sub-grid by selection: names, parents, geometry, data offsets, every pair,
// and windows over rows stored east to west.
TEST(grid_formats, ntv2_sub_grids_in_both_byte_orders)
{
    REQUIRE_FIXTURES();
    for (const char* file : {"multi.gsb", "multi_be.gsb"}) {
        const std::vector<grid_test::ntv2_truth> subs = grid_test::read_ntv2_truth(file);
        ASSERT_EQ(subs.size(), 3u);
        ntv2_loader loader;
        loader.open(fixture(file).string());
        ASSERT_TRUE(loader.read()) << file;
        EXPECT_EQ(loader.sub_grid_count(), 3u);
        EXPECT_EQ(loader.byte_order(), std::string(file) == "multi_be.gsb" ? -1 : 0);
        EXPECT_EQ(loader.sub_grid_name(), "PARENT1");
        EXPECT_EQ(loader.source_ellipsoid().name, "NTF     ");
        EXPECT_NEAR(loader.source_ellipsoid().semi_major_axis, 6378249.2, 1e-6);
        EXPECT_NEAR(loader.target_ellipsoid().semi_minor_axis, 6356752.314, 1e-6);
        EXPECT_EQ(loader.data_offset(), 352u);

        uint64_t offset = 176;
        for (size_t i = 0; i < subs.size(); ++i) {
            const std::string what = std::string(file) + " sub-grid " + subs[i].name;
            loader.select_grid(int32_t(i));
            offset += 176;
            EXPECT_EQ(loader.data_offset(), offset) << what;
            offset += uint64_t{subs[i].grid.columns} * subs[i].grid.rows * 16;
            EXPECT_EQ(loader.sub_grid_name(), subs[i].name) << what;
            EXPECT_EQ(loader.parent_name(), subs[i].parent == "NONE" ? "" : subs[i].parent) << what;
            expect_geometry(loader, subs[i].grid, what);
            EXPECT_EQ(loader.x_axis().tolerance, 0.0);

            value_pairs pairs;
            ASSERT_TRUE(loader.read_all(pairs)) << what;
            expect_ntv2_pairs(pairs, subs[i].grid, what);

            expect_ntv2_windows(loader, subs[i].grid, 2, 3, what);
        }
        // Out of range: nothing changes.
        for (int32_t index : {-1, 3, 100}) {
            loader.select_grid(index);
            EXPECT_EQ(loader.sub_grid_name(), "OTHER");
        }
        // A copy holds no open file: selecting reopens it and keeps its byte order.
        ntv2_loader copy(loader);
        copy.select_grid(0);
        EXPECT_EQ(copy.byte_order(), loader.byte_order()) << file;
        EXPECT_EQ(copy.sub_grid_name(), subs[0].name) << file;
        expect_geometry(copy, subs[0].grid, std::string(file) + " copy");
        value_pairs copied;
        ASSERT_TRUE(copy.read_all(copied)) << file;
        expect_ntv2_pairs(copied, subs[0].grid, std::string(file) + " copy");
    }
}

// The arc-second header of an angular loader: W_LONG 80 and E_LONG 70 degrees west (stored
// west-positive in seconds) give x limits -80 and -70 degrees, in radians.
TEST(grid_formats, ntv2_seconds_header_on_an_angular_loader)
{
    REQUIRE_FIXTURES();
    ntv2_loader loader;
    loader.configure(0x0202, {0.0, 0.0, 0.0}, 0.0);
    loader.open(fixture("multi.gsb").string());
    ASSERT_TRUE(loader.read());
    EXPECT_NEAR(loader.x_axis().minimum, -80.0 * degree, 1e-15);
    EXPECT_NEAR(loader.x_axis().maximum, -70.0 * degree, 1e-15);
    EXPECT_DOUBLE_EQ(loader.scale()[0], -1.0 / 3600.0);
    // Effective scales: arc-seconds to radians, both negated.
    EXPECT_NEAR(loader.effective_scale()[0], 4.84813681109536e-06, 1e-20);
    EXPECT_NEAR(loader.effective_scale()[1], -4.84813681109536e-06, 1e-20);

    // GS_TYPE other than SECONDS: degrees, scale (-1, 1, 1).
    const auto degrees = grid_test::edited_copy(fixture("multi.gsb"), "degrees.gsb", {{56, "DEGREES "}});
    ntv2_loader in_degrees;
    in_degrees.open(degrees.string());
    ASSERT_TRUE(in_degrees.read_header());
    EXPECT_EQ(in_degrees.scale()[0], -1.0);
    EXPECT_EQ(in_degrees.scale()[1], 1.0);
}

// NTv1 (ntv1_fixture.py, big-endian, under both names): geometry in degrees from a header whose
// longitudes count west, every pair of the whole grid as stored, windows over rows stored east to
// west, and a copy that reopens the file; on an angular loader the header becomes radians and the
// arc-second values radians, both scales negated as NTv2's.
TEST(grid_formats, ntv1_header_nodes_and_windows)
{
    REQUIRE_FIXTURES();
    const grid_test::truth t = grid_test::read_truth("grid_ntv1.gsb");
    ASSERT_EQ(t.per_cell, 2);
    for (const char* file : {"grid_ntv1.gsb", "grid_ntv1.dat"}) {
        ntv1_loader loader;
        loader.open(fixture(file).string());
        ASSERT_TRUE(loader.read()) << file;
        expect_geometry(loader, t, file);
        EXPECT_EQ(loader.byte_order(), -1);
        EXPECT_EQ(loader.sub_grid_count(), 1u);
        EXPECT_EQ(loader.data_offset(), 192u);
        EXPECT_EQ(loader.record_size(), 16u);
        EXPECT_FALSE(loader.stores_float_values());
        EXPECT_EQ(loader.x_axis().tolerance, 0.0);
        EXPECT_LT(loader.source_ellipsoid().semi_major_axis, 0.0) << "the format names no ellipsoid";

        value_pairs pairs;
        ASSERT_TRUE(loader.read_all(pairs)) << file;
        expect_ntv2_pairs(pairs, t, file);

        expect_ntv2_windows(loader, t, 3, 4, file);
        ntv1_loader copy(loader);
        value_pairs copied;
        ASSERT_TRUE(copy.read_all(copied)) << file;
        expect_ntv2_pairs(copied, t, std::string(file) + " copy");
    }

    ntv1_loader angular;
    angular.configure(0x0202, {0.0, 0.0, 0.0}, 0.0);
    angular.open(fixture("grid_ntv1.gsb").string());
    ASSERT_TRUE(angular.read());
    EXPECT_NEAR(angular.x_axis().minimum, -112.0 * degree, 1e-15);
    EXPECT_NEAR(angular.x_axis().maximum, -100.0 * degree, 1e-15);
    EXPECT_NEAR(angular.y_axis().spacing, 0.5 * degree, 1e-15);
    EXPECT_NEAR(angular.effective_scale()[0], 4.84813681109536e-06, 1e-20);
    EXPECT_NEAR(angular.effective_scale()[1], -4.84813681109536e-06, 1e-20);
}

namespace grids_formats_test {

struct real_grid {
    const char* file;
    const char* format;
    int bands;
};

std::vector<std::pair<uint32_t, uint32_t>> sample_nodes(uint32_t columns, uint32_t rows)
{
    std::vector<std::pair<uint32_t, uint32_t>> nodes = {
        {0, 0}, {columns - 1, 0}, {0, rows - 1}, {columns - 1, rows - 1}};
    for (uint32_t i = 1; i < 12; ++i) {
        for (uint32_t j = 1; j < 12; ++j) {
            nodes.emplace_back(columns * i / 12, rows * j / 12);
        }
    }
    return nodes;
}

} // namespace grids_formats_test
using namespace grids_formats_test;

// Real files of proj-data: geometry and node values against GDAL (gdallocationinfo), through the
// whole grid and through windows.
TEST(grid_formats, proj_data_files_match_gdal)
{
    const real_grid files[] = {
        {"ntf_r93.gsb", "ntv2", 4},
        {"BETA2007.gsb", "ntv2", 4},
        {"nzgd2kgrid0005.gsb", "ntv2", 4},
        {"egm96_15.gtx", "gtx", 1},
    };
    for (const real_grid& f : files) {
        REQUIRE_PROJ_DATA(f.file);
        const std::string path = grid_test::proj_data(f.file);
        const grid_test::gdal_geometry g = grid_test::gdal_info(path);
        ASSERT_TRUE(g.ok) << "GDAL's Python bindings (python3-gdal) cannot read " << path;
        auto loader = open_loader(f.format, path);
        ASSERT_TRUE(loader->read()) << path;
        EXPECT_EQ(loader->columns(), g.columns) << path;
        EXPECT_EQ(loader->rows(), g.rows) << path;
        expect_axis(loader->x_axis(), g.x_min, g.x_max, g.x_step, path + " x");
        expect_axis(loader->y_axis(), g.y_min, g.y_max, g.y_step, path + " y");

        const auto nodes = sample_nodes(g.columns, g.rows);
        const auto want = grid_test::gdal_nodes(path, g.rows, f.bands, nodes);
        ASSERT_EQ(want.size(), nodes.size()) << "gdallocationinfo (gdal-bin) failed on " << path;

        const bool ntv2 = f.bands == 4;
        std::vector<double> whole;
        value_pairs pairs;
        ASSERT_TRUE(ntv2 ? loader->read_all(pairs) : loader->read_all(whole)) << path;
        std::vector<double> first;
        std::vector<double> second;
        for (size_t n = 0; n < nodes.size(); ++n) {
            const auto [c, r] = nodes[n];
            const size_t cell = size_t{r} * g.columns + c;
            const std::string what = path + " node " + std::to_string(c) + "," + std::to_string(r);
            // Windows read the same nodes.
            ASSERT_TRUE(ntv2 ? loader->read_around(int32_t(c), int32_t(r), first, second)
                             : loader->read_around(int32_t(c), int32_t(r), first))
                << what;
            const uint32_t side = loader->window_columns();
            const size_t k = size_t{r - loader->window_origin_row()} * side + (c - loader->window_origin_column());
            if (ntv2) {
                // GDAL: band 1 latitude shift, band 2 longitude shift (west positive), seconds.
                EXPECT_NEAR(pairs[cell].x * 3600.0, want[n][1], 1e-9) << what;
                EXPECT_NEAR(-pairs[cell].y * 3600.0, want[n][0], 1e-9) << what;
                EXPECT_NEAR(first[k] * 3600.0, want[n][1], 1e-9) << what << " (window)";
                EXPECT_NEAR(-second[k] * 3600.0, want[n][0], 1e-9) << what << " (window)";
            } else {
                // gdallocationinfo prints 15 significant digits.
                EXPECT_NEAR(whole[cell], want[n][0], 1e-13 * std::fabs(want[n][0])) << what;
                EXPECT_NEAR(first[k], want[n][0], 1e-13 * std::fabs(want[n][0])) << what << " (window)";
            }
        }
    }
}
