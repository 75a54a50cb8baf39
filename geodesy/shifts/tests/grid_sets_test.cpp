// Grid-shift file sets. NTv2 against PROJ's hgridshift (cct) on Debian's proj-data grids. NADCON
// and easting/northing grids on synthetic files whose node values are a plane asymmetric in x
// and y: bilinear interpolation is then exact (the plane is the oracle) and a transposed storage
// order shows at once; GDAL's reader (gdallocationinfo) confirms the NADCON node layout.
#include "geodesy/shifts/grid_sets.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace grid_sets_test {

// The tests write small grid files byte by byte into a temporary directory of their own, load them
// in pairs through the constructors and check Kind() before shifting points. A good file yields
// the expected kind and a bad or missing one yields -1, after which a shift must return false.
// Shifts work in place on the caller's coordinates, so the tests keep the starting values and
// check that a refused point is left as it was. Each test writes its files before it builds the
// reader, and the shared directory is removed once after the last test.
constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr const char* kCct = "/usr/bin/cct";
constexpr const char* kGdalLocation = "/usr/bin/gdallocationinfo";

// Creates the directory on every call, so a caller can write to the returned path at once. The
// process id in its name keeps test runs going on at the same time out of each other's files.
std::string TempPath(const std::string& name)
{
    const std::string dir = std::filesystem::temp_directory_path() / ("geodesy_grids_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

class RemoveGridFiles final : public ::testing::Environment {
public:
    void TearDown() override
    {
        // With an error code passed in, a failed removal does not throw out of the teardown.
        std::error_code ec;
        // The name "x" is never written; only its parent directory matters here. TempPath creates
        // that directory if no test has done so, which makes the removal valid in every case.
        std::filesystem::remove_all(std::filesystem::path(TempPath("x")).parent_path(), ec);
    }
};
// The initialiser runs before main, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const ::testing::Environment* const remove_grid_files = ::testing::AddGlobalTestEnvironment(new RemoveGridFiles);

// Takes any four-byte value, integer or float, through its bit pattern and stores it little-endian
// whatever the host's byte order. The caller must make sure that at + 4 does not pass the end of
// b, since nothing is checked here. The value 30 becomes the bytes 30, 0, 0, 0.
void Put32(std::vector<uint8_t>& b, size_t at, const void* v)
{
    uint32_t x;
    std::memcpy(&x, v, 4);
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(x >> (8 * i));
    }
}

// Opening the stream empties an existing file, so a test can write the same name again with other
// content. The stream is closed on return, so a reader built afterwards sees all the bytes.
void Write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// NADCON grid: 30 x 12 nodes from (-100 E, 30 N), 0.25 x 0.5 degrees. Shifts in arc-seconds.
struct NadconGrid {
    int32_t nc = 30;
    int32_t nr = 12;
    float xmin = -100.0f;
    float dx = 0.25f;
    float ymin = 30.0f;
    float dy = 0.5f;
    // At (-99, 31) this gives 0.5 + 0.3 + 0.7 = 1.5 arc-seconds, and Lon gives -0.2 + 0.9 - 0.4 =
    // 0.3. The two planes differ, so swapping the latitude and longitude files would show too.
    static double Lat(double x, double y) { return 0.5 + 0.3 * (x + 100.0) + 0.7 * (y - 30.0); }
    static double Lon(double x, double y) { return -0.2 + 0.9 * (x + 100.0) - 0.4 * (y - 30.0); }

    // Lays out one header record followed by nr row records of the same length, from south to
    // north. With 30 columns a record is 4 * 31 = 124 bytes and the whole file 124 * 13 = 1612.
    // The cut removes bytes from the end, that is from the northernmost row, and must not exceed
    // the file size.
    std::vector<uint8_t> File(bool latitude, size_t cut = 0) const
    {
        // The extra word stands at the start of each row record, ahead of its nodes, and stays
        // zero.
        const size_t record = 4 * (static_cast<size_t>(nc) + 1);
        std::vector<uint8_t> b(record * (static_cast<size_t>(nr) + 1), 0);
        std::memcpy(b.data(), "synthetic NADCON grid", 21);
        std::memcpy(b.data() + 56, "NADGRD  ", 8); // program name: what GDAL's reader recognises
        Put32(b, 64, &nc);
        Put32(b, 68, &nr);
        const int32_t nz = 1;
        Put32(b, 72, &nz);
        Put32(b, 76, &xmin);
        Put32(b, 80, &dx);
        Put32(b, 84, &ymin);
        Put32(b, 88, &dy);
        for (int r = 0; r < nr; ++r) {
            for (int c = 0; c < nc; ++c) {
                const double x = xmin + c * dx;
                const double y = ymin + r * dy;
                const float v = static_cast<float>(latitude ? Lat(x, y) : Lon(x, y));
                // Skips the header record and the row's leading word: column 2 of row 1 lands at
                // 124 * 2 + 4 + 8 = 260.
                Put32(b, record * (r + 1) + 4 + 4 * c, &v);
            }
        }
        b.resize(b.size() - cut);
        return b;
    }
};

TEST(NadconGridPair, SyntheticPlaneIsInterpolatedExactly)
{
    const NadconGrid g;
    const std::string las = TempPath("plane.las");
    const std::string los = TempPath("plane.los");
    Write(las, g.File(true));
    Write(los, g.File(false));
    CNadconGridPair pair(las, los, 2);
    ASSERT_EQ(pair.Kind(), 2) << pair.Error();
    // The nodes span -100 to -92.75 and 30 to 35.5, so all these points lie inside. The steps are
    // no multiples of the cell size, which puts the points at varying places within their cells.
    for (double x = -99.9; x < -92.9; x += 0.37) {
        for (double y = 30.1; y < 35.4; y += 0.29) {
            double px = x;
            double py = y;
            ASSERT_TRUE(pair.Interpolate(px, py)) << x << " " << y;
            // The files hold single-precision values: 1e-6 arc-seconds of rounding.
            EXPECT_NEAR(py, y + NadconGrid::Lat(x, y) / 3600.0, 1e-9);
            // The longitude shift is subtracted while the latitude shift is added, because NADCON
            // counts longitude shifts positive to the west.
            EXPECT_NEAR(px, x - NadconGrid::Lon(x, y) / 3600.0, 1e-9);
            // Radians through Forward and back through the bounded inverse.
            double lat = y * kDeg;
            double lon = x * kDeg;
            // Forward takes latitude first and in radians, whereas Interpolate takes x, the
            // longitude, first and in degrees. Both must give the same shift, hence the much
            // tighter tolerance on the next line.
            ASSERT_TRUE(pair.Forward(lat, lon));
            EXPECT_NEAR(lat / kDeg, py, 1e-12);
            // Starts from the values Forward has just left in lat and lon, so it has to lead back
            // to x and y.
            ASSERT_TRUE(pair.Inverse(lat, lon));
            EXPECT_NEAR(lat / kDeg, y, 1e-10);
            EXPECT_NEAR(lon / kDeg, x, 1e-10);
        }
    }
    // Edge margin: 0.5 % of a cell beyond the east edge takes the edge values, 2 % fails.
    const double east = -100.0 + 29 * 0.25;
    double x = east + 0.005 * 0.25;
    double y = 31.0;
    ASSERT_TRUE(pair.Interpolate(x, y));
    // The plane is read just inside the edge, where the shift is about 5.925 arc-seconds. Carrying
    // the slope on past the edge would add 0.9 * 0.00125 arc-seconds, about 3e-7 degrees, which
    // the tolerance of 1e-9 would catch.
    EXPECT_NEAR(x, east + 0.005 * 0.25 - NadconGrid::Lon(east - 1e-6, 31.0) / 3600.0, 1e-9);
    x = east + 0.02 * 0.25;
    y = 31.0;
    EXPECT_FALSE(pair.Interpolate(x, y));
    EXPECT_EQ(x, east + 0.02 * 0.25);
}

TEST(NadconGridPair, NodeLayoutAgreesWithGdal)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kGdalLocation), "gdallocationinfo (package gdal-bin)");
    const NadconGrid g;
    const std::string las = TempPath("gdal.las");
    const std::string los = TempPath("gdal.los");
    Write(las, g.File(true));
    Write(los, g.File(false));
    CNadconGridPair pair(las, los, 2);
    ASSERT_EQ(pair.Kind(), 2);
    // Column 28 and row 10 are the last ones that still have a neighbour to the east and to the
    // north, so the tenth-of-a-cell offset stays inside the grid.
    for (const auto& [c, r] : std::vector<std::pair<int, int>>{{0, 0}, {28, 3}, {5, 10}, {17, 6}}) {
        const double x = -100.0 + c * 0.25 + 0.1 * 0.25; // inside the node's cell for GDAL
        const double y = 30.0 + r * 0.5 + 0.1 * 0.5;
        bool ok = false;
        char cmd[300];
        // GDAL is asked at the node itself, not at the offset point, and prints the bare value,
        // which std::stod can read directly.
        std::snprintf(cmd, sizeof cmd, "%s -valonly -geoloc %s %.6f %.6f", kGdalLocation, las.c_str(),
                      -100.0 + c * 0.25, 30.0 + r * 0.5);
        const std::string out = oracle::run(cmd, ok);
        ASSERT_TRUE(ok) << cmd;
        const double node = std::stod(out);
        // Our interpolation a tenth of a cell from the node, minus the plane's slope over it.
        double px = x;
        double py = y;
        ASSERT_TRUE(pair.Interpolate(px, py));
        // The two slope terms are 0.0075 and 0.035 arc-seconds. At node (0, 0) the interpolated
        // shift is 0.5425, and taking off 0.0425 leaves the node value 0.5.
        const double ours = (py - y) * 3600.0 - 0.3 * 0.1 * 0.25 - 0.7 * 0.1 * 0.5;
        EXPECT_NEAR(ours, node, 1e-5) << c << " " << r;
    }
}

TEST(NadconGridPair, BadFilesMakeAnUnusablePair)
{
    NadconGrid g;
    const std::string las = TempPath("bad.las");
    const std::string los = TempPath("bad.los");
    struct Case {
        const char* label;
        NadconGrid las_grid;
        NadconGrid los_grid;
        // Applied to both files, so the truncated case still has matching headers and sizes.
        size_t cut;
    };
    NadconGrid other = g;
    other.dy = 0.4f;
    NadconGrid narrow = g;
    narrow.nc = 22; // records shorter than the 96-byte header
    struct Counts {
        const char* label;
        int32_t nc;
        int32_t nr;
    };
    // Seven bytes remove the last node and part of the one before it, so the file does not end on
    // a value boundary.
    const Case cases[] = {{"headers differ", g, other, 0}, {"nc below 23", narrow, narrow, 0}, {"truncated", g, g, 7}};
    for (const Case& c : cases) {
        Write(las, c.las_grid.File(true, c.cut));
        Write(los, c.los_grid.File(false, c.cut));
        CNadconGridPair pair(las, los, 2);
        EXPECT_EQ(pair.Kind(), -1) << c.label;
        // The point lies inside the area of the good grid, so the refusal comes from the unusable
        // pair and not from the position.
        double lat = 31.0 * kDeg;
        double lon = -99.0 * kDeg;
        EXPECT_FALSE(pair.Forward(lat, lon)) << c.label;
        EXPECT_EQ(lat, 31.0 * kDeg);
    }
    // Counts written over a good file's header: negative, or so large the offsets would overflow.
    const Counts counts[] = {{"negative nr", 30, -5}, {"negative nc", -30, 12}, {"huge", 1 << 20, 1 << 20},
                             {"nr beyond the file", 30, 13}};
    for (const Counts& c : counts) {
        std::vector<uint8_t> a = g.File(true);
        std::vector<uint8_t> b = g.File(false);
        // Both headers get the same counts. Otherwise the pair could be refused for differing
        // headers and the check on the counts would not be reached.
        for (std::vector<uint8_t>* f : {&a, &b}) {
            Put32(*f, 64, &c.nc);
            Put32(*f, 68, &c.nr);
        }
        Write(las, a);
        Write(los, b);
        CNadconGridPair pair(las, los, 2);
        EXPECT_EQ(pair.Kind(), -1) << c.label;
    }
    CNadconGridPair missing(TempPath("none.las"), TempPath("none.los"), 2);
    EXPECT_EQ(missing.Kind(), -1);
}

// Easting/northing grid: 11 x 7 nodes from (1000, 2000), dx 100, dy 250.
struct ShiftGrid {
    // At (1300, 2500) this gives 1.5 + 0.6 - 0.35 = 1.75.
    static double E(double x, double y) { return 1.5 + 0.002 * (x - 1000.0) - 0.0007 * (y - 2000.0); }
    static double N(double x, double y) { return -2.0 + 0.0003 * (x - 1000.0) + 0.0011 * (y - 2000.0); }
    // Writes a 24-byte header of six floats and then the 77 nodes in one of two orders. A
    // no_data_col from 0 to 10 puts -999 into that column at row 3 only; the default -1 matches no
    // column and leaves the grid whole.
    static std::vector<uint8_t> File(bool easting, bool rows_from_north, int no_data_col = -1, size_t cut = 0)
    {
        const int nc = 11;
        const int nr = 7;
        std::vector<uint8_t> b(24 + 4 * nc * nr);
        // The order is lowest x, lowest y, x step, highest x, highest y, y step. The limits agree
        // with the counts: 1000 + 10 * 100 = 2000 and 2000 + 6 * 250 = 3500.
        const float h[6] = {1000.0f, 2000.0f, 100.0f, 2000.0f, 3500.0f, 250.0f};
        for (int i = 0; i < 6; ++i) {
            Put32(b, 4 * i, &h[i]);
        }
        for (int c = 0; c < nc; ++c) {
            for (int r = 0; r < nr; ++r) {
                const double x = 1000.0 + 100.0 * c;
                const double y = 2000.0 + 250.0 * r;
                float v = static_cast<float>(easting ? E(x, y) : N(x, y));
                if (c == no_data_col && r == 3) {
                    v = -999.0f;
                }
                // Either whole rows from north to south, each running west to east, or whole
                // columns from east to west, each running south to north. Column 4 of row 3 is
                // node 3 * 11 + 4 = 37 in the first order and 6 * 7 + 3 = 45 in the second.
                const int index = rows_from_north ? (nr - 1 - r) * nc + c : (nc - 1 - c) * nr + r;
                Put32(b, 24 + 4 * static_cast<size_t>(index), &v);
            }
        }
        b.resize(b.size() - cut);
        return b;
    }
};

TEST(ShiftGridPair, BothStorageOrdersInterpolateThePlane)
{
    for (int type : {13, 15}) {
        SCOPED_TRACE(type);
        // Type 15 reads the row order and type 13 the column order, so the file must be written to
        // suit the type given to the constructor.
        const bool rows = type == 15;
        const std::string e = TempPath("gridE.bin");
        const std::string n = TempPath("gridN.bin");
        Write(e, ShiftGrid::File(true, rows));
        Write(n, ShiftGrid::File(false, rows));
        CShiftGridPair pair(e, n, -999.0, type);
        ASSERT_EQ(pair.Kind(), type) << pair.Error();
        EXPECT_EQ(pair.Columns(), 11);
        EXPECT_EQ(pair.Rows(), 7);
        // The loops start exactly on the west and south edges, which therefore count as inside.
        for (double x = 1000.0; x <= 2000.0; x += 87.5) {
            for (double y = 2000.0; y <= 3500.0; y += 133.0) {
                double px = x;
                double py = y;
                ASSERT_TRUE(pair.Forward(px, py)) << x << " " << y;
                EXPECT_NEAR(px, x + ShiftGrid::E(x, y), 1e-5);
                EXPECT_NEAR(py, y + ShiftGrid::N(x, y), 1e-5);
            }
        }
        // On a node: its own value.
        double px = 1300.0;
        double py = 2500.0;
        ASSERT_TRUE(pair.Forward(px, py));
        EXPECT_NEAR(px - 1300.0, ShiftGrid::E(1300.0, 2500.0), 1e-6);
        // Inverse, bounded, of an inner point.
        double ix = 1555.0 + ShiftGrid::E(1555.0, 2777.0);
        double iy = 2777.0 + ShiftGrid::N(1555.0, 2777.0);
        ASSERT_TRUE(pair.Inverse(ix, iy));
        // Subtracting the shift found at the shifted point just once would miss the easting by
        // about 0.005, so this tolerance requires the inverse to refine its result.
        EXPECT_NEAR(ix, 1555.0, 0.002);
        EXPECT_NEAR(iy, 2777.0, 0.002);
        // One unit west of the first column is 1 % of a cell, and that is already refused.
        double out_x = 999.0;
        double out_y = 2500.0;
        EXPECT_FALSE(pair.Forward(out_x, out_y));
        EXPECT_EQ(out_x, 999.0);
    }
}

TEST(ShiftGridPair, NoDataTruncationAndBadHeadersFail)
{
    const std::string e = TempPath("badE.bin");
    const std::string n = TempPath("badN.bin");
    // Only the easting grid has the hole. One unusable corner in either grid must be enough to
    // refuse the point.
    Write(e, ShiftGrid::File(true, false, 4));
    Write(n, ShiftGrid::File(false, false));
    CShiftGridPair holes(e, n, -999.0, 13);
    // A no-data node does not spoil the pair: the files load, and only points that need the node
    // fail.
    ASSERT_EQ(holes.Kind(), 13);
    double x = 1450.0;
    double y = 2700.0; // a corner of its cell is the no-data node (column 4, row 3 is 1400, 2750)
    EXPECT_FALSE(holes.Forward(x, y));
    EXPECT_EQ(x, 1450.0);

    // Eight bytes are exactly two nodes, so the remaining data still end on a value boundary. The
    // intact northing file from above is used again.
    Write(e, ShiftGrid::File(true, false, -1, 8));
    CShiftGridPair truncated(e, n, -999.0, 13);
    EXPECT_EQ(truncated.Kind(), -1) << "a truncated file must not read as zero shifts";

    std::vector<uint8_t> bad = ShiftGrid::File(true, false);
    const float zero = 0.0f;
    Put32(bad, 8, &zero); // dx 0
    Write(e, bad);
    CShiftGridPair no_step(e, n, -999.0, 13);
    EXPECT_EQ(no_step.Kind(), -1);
}

TEST(Ntv2GridSet, AgreesWithHgridshift)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCct), "cct (package proj-bin)");
    const std::string file = "/usr/share/proj/ntf_r93.gsb";
    VEXLO_REQUIRE_ORACLE(std::filesystem::exists(file), "ntf_r93.gsb (package proj-data)");
    CNtv2GridSet set(file);
    ASSERT_EQ(set.Kind(), 12);
    std::string input;
    std::vector<std::array<double, 2>> points;
    // Twelve latitudes by twelve longitudes make 144 points, some of which may fall outside the
    // grid.
    for (double lat = 41.5; lat <= 50.9; lat += 0.83) {
        for (double lon = -4.5; lon <= 8.5; lon += 1.17) {
            points.push_back({lon, lat});
            input += std::to_string(lon) + " " + std::to_string(lat) + " 0 0\n";
        }
    }
    // The pipeline takes and returns degrees, while hgridshift itself works in radians, hence the
    // conversion on either side.
    const std::string pipeline = "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step "
                                 "+proj=hgridshift +grids=" + file +
                                 " +step +proj=unitconvert +xy_in=rad +xy_out=deg";
    // The same points serve both directions; with -I cct treats them as already shifted and undoes
    // the pipeline.
    for (bool inverse : {false, true}) {
        bool ok = false;
        const std::string out =
            oracle::run_with_input(std::string(kCct) + " -d 12 " + (inverse ? "-I " : "") + pipeline, input, ok);
        ASSERT_TRUE(ok);
        const std::vector<std::string> lines = oracle::lines(out);
        ASSERT_EQ(lines.size(), points.size());
        int compared = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            double lon_want = 0;
            double lat_want = 0;
            ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf %lf", &lon_want, &lat_want), 2);
            // std::to_string kept six decimals for cct's input. Going through the same text gives
            // our side the identical point, with no rounding difference to eat into the tolerance.
            double lat = std::stod(std::to_string(points[i][1])) * kDeg;
            double lon = std::stod(std::to_string(points[i][0])) * kDeg;
            const bool done = inverse ? set.Inverse(lat, lon) : set.Forward(lat, lon);
            // An infinite or huge longitude stands for a point cct could not shift, and our set
            // must refuse the same point.
            if (!std::isfinite(lon_want) || std::fabs(lon_want) > 1e3) {
                EXPECT_FALSE(done) << points[i][0] << " " << points[i][1];
                continue;
            }
            ASSERT_TRUE(done) << points[i][0] << " " << points[i][1];
            EXPECT_NEAR(lat / kDeg, lat_want, 1e-8);
            EXPECT_NEAR(lon / kDeg, lon_want, 1e-8);
            ++compared;
        }
        // Without a minimum the loop could pass with every point refused on both sides.
        EXPECT_GT(compared, 80);
    }
    CNtv2GridSet missing(TempPath("none.gsb"));
    EXPECT_EQ(missing.Kind(), -1);
    // About 45.8 N, 2.9 E, in the middle of the area compared above, so the failure is due to the
    // file and not to the position.
    double lat = 0.8;
    double lon = 0.05;
    EXPECT_FALSE(missing.Forward(lat, lon));
}

// An easting shift that grows as fast as the easting (s(x) = x - 1000) makes the inverse
// iteration swing between two points inside the grid for ever: it must stop at its bound and
// report the failure, leaving the point as it was.
TEST(ShiftGridPair, InverseThatDoesNotConvergeIsReported)
{
    const int nc = 11;
    const int nr = 7;
    // Same header and column order as ShiftGrid::File for type 13, but with its own node values.
    const auto file = [&](bool easting) {
        std::vector<uint8_t> b(24 + 4 * nc * nr);
        const float h[6] = {1000.0f, 2000.0f, 100.0f, 2000.0f, 3500.0f, 250.0f};
        for (int i = 0; i < 6; ++i) {
            Put32(b, 4 * i, &h[i]);
        }
        for (int c = 0; c < nc; ++c) {
            for (int r = 0; r < nr; ++r) {
                // The node in column c has x = 1000 + 100 * c, so its shift equals x - 1000;
                // column 4 holds 400. The northing shift is zero, which confines the swing to x.
                const float v = easting ? static_cast<float>(100.0 * c) : 0.0f;
                Put32(b, 24 + 4 * static_cast<size_t>((nc - 1 - c) * nr + r), &v);
            }
        }
        return b;
    };
    const std::string e = TempPath("swingE.bin");
    const std::string n = TempPath("swingN.bin");
    Write(e, file(true));
    Write(n, file(false));
    CShiftGridPair pair(e, n, -999.0, 13);
    ASSERT_EQ(pair.Kind(), 13) << pair.Error();
    // Forward of 1400 is 1800; the iteration from 1800 goes 1800 -> 1000 -> 1800 -> ...
    double x = 1800.0;
    double y = 2500.0;
    // A solution exists at 1400, but with a slope of 1 each step overshoots it by as much as it
    // was off before, so the error of 400 never shrinks.
    EXPECT_FALSE(pair.Inverse(x, y));
    EXPECT_EQ(x, 1800.0);
    EXPECT_EQ(y, 2500.0);
}

} // namespace grid_sets_test
