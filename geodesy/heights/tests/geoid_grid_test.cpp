// Grid look-ups against PROJ's vgridshift on egm96_15.gtx and against grids written by GDAL;
// the byte layouts of the binary formats (both byte orders), the header checks that run before
// anything is allocated, the cell rules with missing corners, and the block cache.
#include "geodesy/heights/tests/heights_test_support.h"

#include "geodesy/heights/geoid_data.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <thread>

namespace geoid_grid_test {

using namespace heights_test;

// (latitude, longitude) sample points away from the nodes, seeded.
std::vector<std::pair<double, double>> samples(int n, double lat_lo, double lat_hi, double lon_lo, double lon_hi)
{
    std::mt19937 random(42);
    std::uniform_real_distribution<double> lat(lat_lo, lat_hi), lon(lon_lo, lon_hi);
    std::vector<std::pair<double, double>> out;
    for (int i = 0; i < n; ++i) {
        out.emplace_back(lat(random), lon(random));
    }
    return out;
}

// PROJ's geoid heights at the points (vgridshift with multiplier 1 adds the geoid height to z = 0).
std::vector<double> proj_geoid(const std::string& grid, const std::vector<std::pair<double, double>>& points, bool& ok)
{
    std::ostringstream input;
    input.precision(12);
    for (const auto& [lat, lon] : points) {
        input << lon << ' ' << lat << " 0\n";
    }
    const std::string in_file = scratch_file("cct_in.txt");
    std::ofstream(in_file) << input.str();
    const std::string out =
        oracle::run("cct -d 9 +proj=vgridshift +grids=" + grid + " +multiplier=1 " + in_file, ok);
    std::vector<double> heights;
    for (const std::string& line : oracle::lines(out)) {
        const char* p = line.c_str();
        char* end = nullptr;
        std::strtod(p, &end);
        std::strtod(end, &end);
        const double z = std::strtod(end, &end);
        if (end != p) {
            heights.push_back(z);
        }
    }
    ok = ok && heights.size() == points.size();
    return heights;
}

TEST(GeoidGrid, Egm96BilinearMatchesProjVgridshift)
{
    if (!vexlo_test::oracle_present(vexlo_test::program_available("/usr/bin/cct") &&
                                        vexlo_test::file_available(kEgm96),
                                    "PROJ cct with egm96_15.gtx (proj-bin, proj-data)")) {
        return;
    }
    CGeoidModel model;
    ASSERT_TRUE(open_model(model, kEgm96, 28));
    ASSERT_TRUE(model.IsLoaded());
    EXPECT_EQ(model.Grid()->m_nCount1, 721);
    EXPECT_EQ(model.Grid()->m_nCount2, 1440);
    auto points = samples(200, -89.0, 89.0, -179.0, 179.0);
    points.push_back({52.1234, 4.5678});
    points.push_back({-33.87, 151.21});
    bool ok = false;
    const std::vector<double> expected = proj_geoid(kEgm96, points, ok);
    ASSERT_TRUE(ok);
    for (size_t i = 0; i < points.size(); ++i) {
        const double h = model.GetHeight(points[i].first, points[i].second, 0.0);
        // A position within 0.001 cell of a node takes the node's value; elsewhere both
        // interpolate the same float32 values bilinearly.
        const double f1 = (points[i].first + 90.0) / 0.25, f2 = (points[i].second + 180.0) / 0.25;
        const bool near_node = std::fabs(f1 - std::round(f1)) < 0.001 && std::fabs(f2 - std::round(f2)) < 0.001;
        EXPECT_NEAR(h, expected[i], near_node ? 2e-3 : 1e-6) << points[i].first << ' ' << points[i].second;
    }
    // The third coordinate is subtracted; outside the latitude range there is no value.
    EXPECT_NEAR(model.GetHeight(52.1234, 4.5678, 10.0), expected[200] - 10.0, 2e-3);
    EXPECT_EQ(model.GetHeight(91.0, 0.0, 0.0), -999.0);
    // Longitudes beyond 180 are brought into the grid's range.
    EXPECT_NEAR(model.GetHeight(52.1234, 4.5678 + 360.0, 0.0), model.GetHeight(52.1234, 4.5678, 0.0), 1e-9);
}

// A global grid wraps in longitude: between its last column (179.75 on egm96_15.gtx) and 180, and
// at any longitude given a turn away, there is a value, the cell closing on the first column, as
// PROJ's vgridshift has it. The spline interpolates across the seam too: its value at the seam
// stays within the spread of the nodes around it.
TEST(GeoidGrid, GlobalGridWrapsInLongitude)
{
    if (!vexlo_test::oracle_present(vexlo_test::program_available("/usr/bin/cct") &&
                                        vexlo_test::file_available(kEgm96),
                                    "PROJ cct with egm96_15.gtx (proj-bin, proj-data)")) {
        return;
    }
    CGeoidModel model;
    ASSERT_TRUE(open_model(model, kEgm96, 28));
    ASSERT_TRUE(model.Grid()->WrapsLongitude());
    const std::vector<std::pair<double, double>> points = {
        {10.3, 179.76}, {10.3, -179.9}, {10.3, 179.99}, {-45.1, 180.0}, {-45.1, -180.0}, {60.05, 179.875},
        {0.1, -179.8}, {-89.9, 179.9}, {89.9, -179.95}, {33.3, 179.7501}};
    bool ok = false;
    const std::vector<double> expected = proj_geoid(kEgm96, points, ok);
    ASSERT_TRUE(ok);
    for (size_t i = 0; i < points.size(); ++i) {
        const auto [lat, lon] = points[i];
        EXPECT_NEAR(model.GetHeight(lat, lon, 0.0), expected[i], 1e-6) << lat << ' ' << lon;
        // A turn east or west is the same place.
        EXPECT_NEAR(model.GetHeight(lat, lon + 360.0, 0.0), expected[i], 1e-6) << lat << ' ' << lon;
        EXPECT_NEAR(model.GetHeight(lat, lon - 360.0, 0.0), expected[i], 1e-6) << lat << ' ' << lon;
    }
    CGeoidModel spline;
    ASSERT_TRUE(open_model(spline, kEgm96, 28, 11));
    for (const double lon : {179.76, 179.9, -179.9, -179.8}) {
        const double h = spline.GetHeight(10.3, lon, 0.0);
        ASSERT_NE(h, -999.0) << lon;
        // The nodes of the 4 x 4 patch round (10.3, 180) lie between 12.1 and 13.3 m and vary
        // smoothly: the cubic stays within a few centimetres of the bilinear value.
        EXPECT_NEAR(h, model.GetHeight(10.3, lon, 0.0), 0.05) << lon;
    }
    // A regional grid keeps its limits.
    const std::string regional = scratch_file("regional_wrap.gtx");
    write_gtx(regional, 50.0, 3.0, 0.5, 0.25, 5, 9, false);
    CGeoidModel area;
    ASSERT_TRUE(open_model(area, regional, 28));
    EXPECT_FALSE(area.Grid()->WrapsLongitude());
    EXPECT_EQ(area.GetHeight(51.0, 5.5, 0.0), -999.0);
}

TEST(GeoidGrid, GtxByteOrdersReadAlike)
{
    const std::string little = scratch_file("area_le.gtx");
    const std::string big = scratch_file("area_be.gtx");
    write_gtx(little, 50.0, 3.0, 0.5, 0.25, 5, 9, false);
    write_gtx(big, 50.0, 3.0, 0.5, 0.25, 5, 9, true);
    CGeoidModel a, b;
    ASSERT_TRUE(open_model(a, little, 28));
    ASSERT_TRUE(open_model(b, big, 28));
    EXPECT_EQ(b.Grid()->m_nByteOrder, -1);
    EXPECT_DOUBLE_EQ(b.Grid()->m_dMax1, 52.0);
    EXPECT_DOUBLE_EQ(b.Grid()->m_dMax2, 5.0);
    for (const auto& [lat, lon] : samples(30, 50.0, 52.0, 3.0, 5.0)) {
        EXPECT_DOUBLE_EQ(a.GetHeight(lat, lon, 0.0), b.GetHeight(lat, lon, 0.0));
    }
    // Node (row 2, column 3) from the south-west corner (storage order 1).
    EXPECT_FLOAT_EQ(static_cast<float>(a.GetHeight(51.0, 3.75, 0.0)), node_value(2, 3));
    // The null value of GTX files is -88.8888.
    EXPECT_DOUBLE_EQ(a.Grid()->m_dNullValue, -88.8888);
}

TEST(GeoidGrid, VertconFilesAreMillimetresWithTheSignTurned)
{
    const std::string file = scratch_file("vertconw.gtx");
    write_gtx(file, 30.0, -100.0, 1.0, 1.0, 3, 3);
    for (double factor : {1.0, -0.001}) {
        CGeoidModel model;
        ASSERT_TRUE(open_model(model, file, 28, 10, factor));
        EXPECT_DOUBLE_EQ(model.Grid()->m_dFactor, -0.001);
        EXPECT_NEAR(model.GetHeight(30.0, -100.0, 0.0), -0.001 * node_value(0, 0), 1e-9);
    }
}

// Counts in a header are checked before any limit or array is derived from them.
TEST(GeoidGrid, ImpossibleHeaderCountsAreRefused)
{
    struct Case {
        const char* name;
        int type;
        bytes header;
    };
    std::vector<Case> cases;
    {
        bytes b;
        b.put(50.0).put(3.0).put(0.5).put(0.5).put(int32_t(0)).put(int32_t(10));
        cases.push_back({"gtx_rows0.gtx", 28, b}); // (0 - 1) unsigned would be 4.3e9 rows
    }
    {
        bytes b;
        b.put(50.0).put(3.0).put(0.5).put(0.5).put(int32_t(60000)).put(int32_t(60000));
        cases.push_back({"gtx_huge.gtx", 28, b}); // 3.6e9 nodes
    }
    {
        bytes b;
        b.put(50.0).put(3.0).put(0.5).put(0.5).put(int32_t(-5)).put(int32_t(10)).put(int32_t(1));
        cases.push_back({"ngs_negative.bin", 13, b});
    }
    {
        bytes b;
        b.put(50.0).put(3.0).put(0.5).put(0.5).put(int32_t(100000)).put(int32_t(100000)).put(int32_t(1));
        cases.push_back({"ngs_huge.bin", 13, b});
    }
    for (Case& c : cases) {
        const std::string file = scratch_file(c.name);
        c.header.save(file);
        CGeoidModel model;
        EXPECT_FALSE(open_model(model, file, c.type)) << c.name;
        EXPECT_FALSE(model.IsLoaded()) << c.name;
        CGeoidModel reading;
        reading.Open(5, 10, file.c_str(), 1.0, 0.0, c.type);
        EXPECT_FALSE(reading.ReadGridFile(nullptr)) << c.name;
    }
}

TEST(GeoidGrid, NgsGridMatchesGdal)
{
    // A NGS geoid grid (south-west origin, rows south to north) written with Python's layout.
    const std::string file = scratch_file("g2012test.bin");
    bytes b;
    const int rows = 6, cols = 7;
    b.put(40.0).put(250.0).put(0.25).put(0.5).put(int32_t(rows)).put(int32_t(cols)).put(int32_t(1));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            b.put(node_value(r, c));
        }
    }
    b.save(file);
    CGeoidModel model;
    ASSERT_TRUE(open_model(model, file, 13));
    EXPECT_DOUBLE_EQ(model.Grid()->m_dMax1, 41.25);
    EXPECT_DOUBLE_EQ(model.Grid()->m_dMax2, 253.0);
    if (vexlo_test::oracle_present(vexlo_test::program_available("/usr/bin/gdallocationinfo"), "GDAL (gdal-bin)")) {
        // GDAL's NGSGEOID driver reads the same file: pixel (column, row from the north).
        for (int r : {0, 2, 5}) {
            for (int c : {0, 3, 6}) {
                bool ok = false;
                const std::string out = oracle::run(
                    "gdallocationinfo -valonly -b 1 " + file + " " + std::to_string(c) + " " + std::to_string(rows - 1 - r), ok);
                ASSERT_TRUE(ok) << out;
                EXPECT_NEAR(model.GetHeight(40.0 + r * 0.25, 250.0 + c * 0.5, 0.0), std::stod(out), 1e-5);
            }
        }
    }
    // The same file with the kind word swapped is refused.
    b.data[40] = 0;
    b.data[43] = 1;
    b.save(file);
    CGeoidModel swapped;
    EXPECT_FALSE(open_model(swapped, file, 13));
}

TEST(GeoidGrid, SurferGridWrittenByGdalReadsTheSameValues)
{
    if (!vexlo_test::oracle_present(vexlo_test::program_available("/usr/bin/gdal_translate"), "GDAL (gdal-bin)")) {
        return;
    }
    const std::string gtx = scratch_file("source.gtx");
    const std::string grd = scratch_file("source.grd");
    write_gtx(gtx, 10.0, 20.0, 1.0, 2.0, 5, 6, true); // GDAL reads GTX files big-endian
    bool ok = false;
    const std::string out = oracle::run("gdal_translate -q -of GSBG " + gtx + " " + grd + " 2>&1", ok);
    ASSERT_TRUE(ok) << out;
    CGeoidModel surfer, reference;
    ASSERT_TRUE(open_model(surfer, grd, 19));
    ASSERT_TRUE(open_model(reference, gtx, 28));
    EXPECT_NEAR(surfer.Grid()->m_dStep1, 1.0, 1e-9);
    EXPECT_NEAR(surfer.Grid()->m_dStep2, 2.0, 1e-9);
    for (const auto& [lat, lon] : samples(20, 10.0, 14.0, 20.0, 30.0)) {
        EXPECT_NEAR(surfer.GetHeight(lat, lon, 0.0), reference.GetHeight(lat, lon, 0.0), 1e-5);
    }
    // A Surfer grid with one row is refused.
    bytes one;
    one.text("DSBB").put(int16_t(5)).put(int16_t(1)).put(0.0).put(4.0).put(0.0).put(0.0).put(0.0).put(0.0);
    one.save(grd);
    CGeoidModel refused;
    EXPECT_FALSE(open_model(refused, grd, 19));
}

TEST(GeoidGrid, NrcanHeaderTakesItsScale)
{
    const std::string file = scratch_file("nrcan.bin");
    for (double scale : {0.0, 100.0}) {
        bytes b;
        b.put(int32_t(45 * 3600)).put(int32_t(46 * 3600)).put(int32_t(-75 * 3600)).put(int32_t(-74 * 3600));
        b.put(uint16_t(1800)).put(uint16_t(1800)).put(uint16_t(0)).put(uint16_t(0)).put(scale).put(uint16_t(4));
        while (b.data.size() < 80) {
            b.put(uint8_t(0));
        }
        for (int k = 0; k < 9; ++k) {
            b.put(int32_t(1000 + k));
        }
        b.save(file);
        CGeoidModel model;
        ASSERT_TRUE(open_model(model, file, 17, 10, 0.0));
        const double factor = scale == 0.0 ? 1.0 : 0.01;
        EXPECT_DOUBLE_EQ(model.Grid()->m_dFactor, factor);
        // Storage order 0: the northern row first; node (lat 45, lon -75) is the first of the last row.
        EXPECT_NEAR(model.GetHeight(45.0, -75.0, 0.0), 1006 * factor, 1e-9);
    }
}

// The cell rules with missing corners on a grid held in memory (1 x 1 cells of unit steps).
TEST(GeoidGrid, CellsWithMissingCorners)
{
    CGeoidGrid grid("memory");
    grid.m_nFileType = 28;
    grid.m_nStorageOrder = 1;
    const double limits[6] = {0.0, 1.0, 1.0, 0.0, 1.0, 1.0};
    grid.SetLimits(limits);
    ASSERT_EQ(grid.ResetValues(true, 1.0, 0.0), 4);
    // A = (0,0) 1, R = (1,0) 2, T = (0,1) 3, U missing.
    grid.StoreValue(grid.NodeIndex(0, 0, 2, 2), 1.0f);
    grid.StoreValue(grid.NodeIndex(1, 0, 2, 2), 2.0f);
    grid.StoreValue(grid.NodeIndex(0, 1, 2, 2), 3.0f);
    // Inside the triangle A, R, T: barycentric.
    EXPECT_NEAR(grid.InterpolateBilinear(0.2, 0.3, 0.0), 0.5 * 1 + 0.2 * 2 + 0.3 * 3, 1e-12);
    // Beyond the hypotenuse up to a sum of 1.5: along the hypotenuse R..T.
    const double t = ((1.0 - 0.6) * 1.0 + 0.6 * 1.0) / 2.0;
    EXPECT_NEAR(grid.InterpolateBilinear(0.6, 0.6, 0.0), (1 - t) * 2 + t * 3, 1e-12);
    EXPECT_EQ(grid.InterpolateBilinear(0.8, 0.8, 0.0), -999.0);
    // Only one corner: its value within half a cell (sum of offsets), else none.
    grid.StoreValue(grid.NodeIndex(1, 0, 2, 2), static_cast<float>(grid.m_dNullValue));
    grid.StoreValue(grid.NodeIndex(0, 1, 2, 2), static_cast<float>(grid.m_dNullValue));
    EXPECT_DOUBLE_EQ(grid.InterpolateBilinear(0.2, 0.2, 0.0), 1.0);
    EXPECT_EQ(grid.InterpolateBilinear(0.3, 0.3, 0.0), -999.0);
    // Factor and offset of the source apply to the result; a factor of 0 scales nothing.
    grid.m_dFactor = 2.0;
    grid.m_dOffset = 1.0;
    EXPECT_DOUBLE_EQ(grid.InterpolateBilinear(0.0, 0.0, 0.5), 1.0 * 2 + 1 - 0.5);
    grid.m_dFactor = 0.0;
    EXPECT_DOUBLE_EQ(grid.InterpolateBilinear(0.0, 0.0, 0.0), 2.0);
}

TEST(GeoidGrid, LongitudeNormalisation)
{
    CGeoidGrid grid("x");
    grid.m_nFileType = 28;
    const double world[6] = {-90, 90, 1, -180, 180, 1};
    const double east[6] = {-90, 90, 1, 0, 360, 1};
    EXPECT_DOUBLE_EQ(grid.NormaliseLongitude(359.0, world), -1.0);
    EXPECT_DOUBLE_EQ(grid.NormaliseLongitude(-10.0, east), 350.0);
    EXPECT_DOUBLE_EQ(grid.NormaliseLongitude(370.0, world), 10.0);
    grid.m_nFileType = 20;
    EXPECT_DOUBLE_EQ(grid.NormaliseLongitude(370.0, world), 370.0);
}

// Spline look-ups: exact on nodes, the bilinear result on small grids, and a cubic that
// reproduces a plane exactly inside the grid.
TEST(GeoidGrid, SplineLookups)
{
    const std::string file = scratch_file("plane.gtx");
    bytes b;
    b.put(0.0).put(0.0).put(1.0).put(1.0).put(int32_t(6)).put(int32_t(6));
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) {
            b.put(float(2.0 * r + 3.0 * c));
        }
    }
    b.save(file);
    CGeoidModel spline, bilinear;
    ASSERT_TRUE(open_model(spline, file, 28, 11));
    ASSERT_TRUE(open_model(bilinear, file, 28, 10));
    EXPECT_NEAR(spline.GetHeight(2.3, 2.6, 0.0), 2.0 * 2.3 + 3.0 * 2.6, 1e-5);
    // At the border the window leaves the grid: the cell evaluation (bilinear) answers.
    EXPECT_DOUBLE_EQ(spline.GetHeight(0.4, 0.4, 0.0), bilinear.GetHeight(0.4, 0.4, 0.0));
    EXPECT_DOUBLE_EQ(spline.GetHeight(3.0, 4.0, 0.0), 18.0);
}

TEST(GeoidGrid, LimitToleranceOfOneHundredthStep)
{
    const std::string file = scratch_file("limits.gtx");
    write_gtx(file, 50.0, 0.0, 0.1, 0.1, 11, 11);
    CGeoidModel model;
    ASSERT_TRUE(open_model(model, file, 28));
    EXPECT_FLOAT_EQ(static_cast<float>(model.GetHeight(49.9995, 0.0, 0.0)), node_value(0, 0));
    EXPECT_EQ(model.GetHeight(49.99, 0.0, 0.0), -999.0);
    EXPECT_EQ(model.GetHeight(std::nan(""), 0.0, 0.0), -999.0);
}

// Look-ups from several threads on one grid read through the block cache agree with a grid read
// alone, also with a cache far smaller than the grid.
TEST(GeoidGrid, ConcurrentLookupsThroughASmallCache)
{
    const std::string file = scratch_file("threads.gtx");
    write_gtx(file, 0.0, 0.0, 0.1, 0.1, 200, 300);
    CGeoidModel reference, shared;
    ASSERT_TRUE(open_model(reference, file, 28));
    ASSERT_TRUE(open_model(shared, file, 28));
    shared.Grid()->SetCacheSize(100);
    const auto points = samples(2000, 0.0, 19.9, 0.0, 29.9);
    std::vector<double> expected;
    for (const auto& [lat, lon] : points) {
        expected.push_back(reference.GetHeight(lat, lon, 0.0));
    }
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    CGeoidGrid* grid = shared.Grid();
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = static_cast<size_t>(t); i < points.size(); i += 2) {
                if (grid->InterpolateBilinear(points[i].first, points[i].second, 0.0) != expected[i]) {
                    ++mismatches[static_cast<size_t>(t)];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int m : mismatches) {
        EXPECT_EQ(m, 0);
    }
}

// A grid file truncated by another program while a model has it open: look-ups go on without a
// signal, through the image read at open (small files) with the values of before, or through
// positioned reads (image limit 0) that answer the cached values or no value (-999).
TEST(GeoidGrid, FileTruncatedWhileOpenAnswersWithoutASignal)
{
    const std::string file = scratch_file("truncated.gtx");
    const auto points = samples(400, 0.0, 19.9, 0.0, 29.9);
    const int64_t limit = GeoidFileImageLimit();
    for (const int64_t image_limit : {limit, int64_t(0)}) {
        write_gtx(file, 0.0, 0.0, 0.1, 0.1, 200, 300);
        SetGeoidFileImageLimit(image_limit);
        CGeoidModel model;
        const bool opened = open_model(model, file, 28);
        SetGeoidFileImageLimit(limit);
        ASSERT_TRUE(opened);
        model.Grid()->SetCacheSize(100);
        std::vector<double> before;
        for (const auto& [lat, lon] : points) {
            before.push_back(model.GetHeight(lat, lon, 0.0));
            ASSERT_NE(before.back(), kGeoidNoValue);
        }
        const auto [lo, hi] = std::minmax_element(before.begin(), before.end());
        std::filesystem::resize_file(file, 0);
        // A cell with some corners cached and the others gone takes the rules of missing corners:
        // a value from the cached corners, so within the grid's range of values.
        int same = 0, missing = 0, wrong = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            const double h = model.GetHeight(points[i].first, points[i].second, 0.0);
            same += h == before[i];
            missing += h == kGeoidNoValue;
            wrong += h != before[i] && h != kGeoidNoValue && !(std::fabs(h - before[i]) <= *hi - *lo);
        }
        EXPECT_EQ(wrong, 0) << "image limit " << image_limit;
        if (image_limit > 0) {
            EXPECT_EQ(same, static_cast<int>(points.size()));
        } else {
            EXPECT_GT(missing, static_cast<int>(points.size()) / 2); // a 100-value cache holds few
        }
    }
}

// Every node read through caches of many sizes, in a shuffled order and with the cache shrunk
// half-way, gives the value written: blocks evicted, re-read and re-indexed never answer for
// another part of the file.
TEST(GeoidGrid, NodeValuesThroughEveryCacheSize)
{
    const std::string file = scratch_file("cache_sizes.gtx");
    const int rows = 60, cols = 90;
    write_gtx(file, 0.0, 0.0, 0.1, 0.1, rows, cols, true);
    std::vector<std::pair<int, int>> nodes;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            nodes.emplace_back(r, c);
        }
    }
    std::mt19937 rng(7);
    std::shuffle(nodes.begin(), nodes.end(), rng);
    for (const int size : {0, 1, 17, 100, 1000, 10000}) {
        CGeoidModel model;
        ASSERT_TRUE(open_model(model, file, 28));
        model.Grid()->SetCacheSize(size);
        int wrong = 0;
        for (size_t k = 0; k < nodes.size(); ++k) {
            if (k == nodes.size() / 2) {
                model.Grid()->SetCacheSize(size / 3);
            }
            const auto [r, c] = nodes[k];
            if (static_cast<float>(model.GetHeight(r * 0.1, c * 0.1, 0.0)) != node_value(r, c)) {
                ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << "cache size " << size;
    }
}

TEST(GeoidGrid, AusGeoidRecords)
{
    double lat = 0, lon = 0, h = 0;
    const std::string line = "GEO   12.345 S34 5 6.000 E151 2 3.000  0.000   0.000";
    ASSERT_GE(line.size(), 40u);
    ASSERT_TRUE(CGeoidGrid::ParseAusGeoidRecord(line, &lat, &lon, &h));
    EXPECT_DOUBLE_EQ(h, 12.345);
    EXPECT_NEAR(lat, -(34 + 5 / 60.0 + 6.0 / 3600.0), 1e-12);
    EXPECT_NEAR(lon, 151 + 2 / 60.0 + 3.0 / 3600.0, 1e-12);
    EXPECT_FALSE(CGeoidGrid::ParseAusGeoidRecord(line.substr(0, 39), &lat, &lon, &h));
    EXPECT_FALSE(CGeoidGrid::ParseAusGeoidRecord("GEO   12.345 N34 5 6.000 W151 2 3.000  0.000   0.000", &lat, &lon, &h));
}

} // namespace geoid_grid_test
