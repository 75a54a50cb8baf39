// The binned grid against GMT's binning of the same soundings (level-0 mean, minimum, maximum and
// count per cell), and a writer killed in the middle of its updates leaving a grid that opens.
#include "writer_test_support.h"

#include "grid5/cell_access.h"
#include "geo2/resources/geo2_initializer.h"
#include "recording/grid5_writer/geo2_grid_transform.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace {

using namespace Vexlo::Grid5;
using namespace grid5_writer_test;
using Vexlo::MbeResult::CommonPing;

// GMT's cells (pixel registration, 1 m over 0..32) of one statistic: centre -> value.
std::map<std::pair<int, int>, double> gmt_cells(const std::filesystem::path& folder, const std::string& points,
                                                char statistic)
{
    std::map<std::pair<int, int>, double> out;
    bool ok = false;
    const std::string grid = (folder / (std::string("s_") + statistic + ".nc")).string();
    oracle::run("cd '" + folder.string() + "' && /usr/bin/gmt xyz2grd '" + points + "' -R0/32/0/32 -I1 -r -A" +
                    statistic + " -G'" + grid + "' 2>&1",
                ok);
    EXPECT_TRUE(ok) << "gmt xyz2grd -A" << statistic;
    std::istringstream lines(oracle::run("cd '" + folder.string() + "' && /usr/bin/gmt grd2xyz '" + grid + "' -s", ok));
    EXPECT_TRUE(ok);
    double x = 0.0;
    double y = 0.0;
    double v = 0.0;
    while (lines >> x >> y >> v) {
        out[{static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))}] = v;
    }
    return out;
}

TEST(Grid5WriterOracle, LevelZeroCellsMatchGmt)
{
    VEXLO_REQUIRE_PYTHON();
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available("/usr/bin/gmt"), "gmt (package gmt)");
    scratch_folder folder;
    const auto file = folder.file("gmt.grd5");
    ASSERT_TRUE(write_grid(layered_grid({"Depth"}, 4, 0), file));
    memory_configuration config;
    config.file0 = file.string();
    config.layers[{5, 0, 0}] = 0;
    auto logger = std::make_shared<kept_logger>();
    CGrid5Writer writer(config.settings(0, 1, -1), logger, nullptr, nullptr);
    writer.OpenFile();
    ASSERT_TRUE(writer.is_open());

    // Soundings away from the cell edges (where binnings may differ by convention), with values
    // that a float holds exactly.
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> cell(0, 31);
    std::uniform_int_distribution<int> inside(5, 95);
    std::uniform_int_distribution<int> depth(-4000, -100);
    const auto points_path = folder.file("points.xyz");
    std::ofstream points(points_path);
    points.precision(17);
    for (int p = 0; p < 200; ++p) {
        std::vector<Vexlo::MbeResult::sXYZData> beams;
        for (int b = 0; b < 25; ++b) {
            const double x = cell(random) + inside(random) / 100.0;
            const double y = cell(random) + inside(random) / 100.0;
            const double z = depth(random) / 8.0;
            beams.push_back(beam(x, y, z));
            points << x << ' ' << y << ' ' << z << '\n';
        }
        CommonPing ping = ping_of(std::move(beams), 5, 20, 1.7e9 + p);
        writer.WriteGridPing(ping, grid_fields_of(ping));
    }
    points.close();
    writer.CloseFile(false);

    grid g;
    ASSERT_TRUE(g.open(file, true));
    const auto means = gmt_cells(folder.file(""), points_path.string(), 'm');
    const auto lows = gmt_cells(folder.file(""), points_path.string(), 'l');
    const auto highs = gmt_cells(folder.file(""), points_path.string(), 'u');
    const auto counts = gmt_cells(folder.file(""), points_path.string(), 'n');
    ASSERT_GT(means.size(), 900u);
    size_t compared = 0;
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) {
            partition_keys keys;
            cell_index index;
            const point2 centre{{i + 0.5, j + 0.5}};
            point_to_cell(g, 0, centre, keys);
            cell_in_partition(g, 0, keys, centre, index);
            surface_grid_cell_data data(g.cell_configuration(1), 1);
            grid_reader reader(g, 1, 0);
            const bool valid = reader.read(keys, index, data) && data.is_valid(0);
            const auto found = means.find({i, j});
            ASSERT_EQ(valid, found != means.end()) << i << "," << j;
            if (!valid) {
                continue;
            }
            // GMT's grids hold single precision: the means agree to a few of its units.
            EXPECT_NEAR(data.mean_value(0), found->second, 4e-7 * std::fabs(found->second)) << i << "," << j;
            EXPECT_EQ(data.get_float_attribute(key_minimum, 0, 0.0f), lows.at({i, j})) << i << "," << j;
            EXPECT_EQ(data.get_float_attribute(key_maximum, 0, 0.0f), highs.at({i, j})) << i << "," << j;
            EXPECT_EQ(data.get_uint32_attribute(key_count, 0, 0), counts.at({i, j})) << i << "," << j;
            ++compared;
        }
    }
    EXPECT_EQ(compared, means.size());
}

TEST(Grid5WriterOracle, KilledWriterLeavesAGridThatOpens)
{
    VEXLO_REQUIRE_PYTHON();
    scratch_folder folder;
    const auto file = folder.file("killed.grd5");
    ASSERT_TRUE(write_grid(layered_grid({"Depth"}, 4, 0), file));
    const auto started = folder.file("started");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        memory_configuration config;
        config.file0 = file.string();
        config.layers[{5, 0, 0}] = 0;
        CGrid5Writer writer(config.settings(0, 3, -1), nullptr, nullptr, nullptr);
        writer.OpenFile();
        if (!writer.is_open()) {
            ::_exit(2);
        }
        for (int p = 0;; ++p) {
            std::vector<Vexlo::MbeResult::sXYZData> beams;
            for (int b = 0; b < 64; ++b) {
                beams.push_back(beam((p * 7 + b * 13) % 600 + 0.5, (p * 3 + b) % 400 + 0.5, -10.0 - b));
            }
            CommonPing ping = ping_of(std::move(beams), 5, 20, 1.7e9 + p);
            writer.WriteGridPing(ping, grid_fields_of(ping));
            writer.Flush();
            if (p == 20) {
                std::ofstream(started) << "x";
            }
        }
    }
    for (int wait = 0; wait < 600 && !std::filesystem::exists(started); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(std::filesystem::exists(started)) << "the writer did not start";
    grid g;
    ASSERT_TRUE(g.open(file, true)) << g.last_error();
    EXPECT_TRUE(g.has_layer(1));
    // The dead writer's lock is stale: the next writer removes it and opens the grid.
    memory_configuration config;
    config.file0 = file.string();
    config.layers[{5, 0, 0}] = 0;
    auto logger = std::make_shared<kept_logger>();
    CGrid5Writer next(config.settings(0, 1, -1), logger, nullptr, nullptr);
    next.OpenFile();
    EXPECT_TRUE(next.is_open());
    EXPECT_TRUE(logger->has("removing lock file. File no longer valid"));
}

} // namespace

namespace {

// A grid in geographic degrees whose soundings arrive in ED50 / UTM 31N: positions go through
// the geodesy library's transform, checked against PROJ's inverse projection.
TEST(Grid5WriterOracle, GeographicGridTakesConvertedPositions)
{
    VEXLO_REQUIRE_PYTHON();
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available("/usr/bin/invproj"), "invproj (package proj-bin)");
    const std::string ed50 =
        R"(PROJCS["ED50 / UTM zone 31N",GEOGCS["ED50",DATUM["European_Datum_1950",SPHEROID["International 1924",6378388,297,)"
        R"(AUTHORITY["EPSG","7022"]],TOWGS84[-87,-98,-121,0,0,0,0],AUTHORITY["EPSG","6230"]],PRIMEM["Greenwich",0],)"
        R"(UNIT["degree",0.0174532925199433],AUTHORITY["EPSG","4230"]],PROJECTION["Transverse_Mercator"],)"
        R"(PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",3],PARAMETER["scale_factor",0.9996],)"
        R"(PARAMETER["false_easting",500000],PARAMETER["false_northing",0],UNIT["metre",1]])";
    grid5_writer_test::scratch_folder folder;
    const auto file = folder.file("geo.grd5");
    Json::Value d = layered_grid({"Depth"}, 4, 0, 1e-5);
    d["geo"] = 1;
    d["georef"]["text"] = ed50;
    ASSERT_TRUE(write_grid(d, file));
    memory_configuration config;
    config.file0 = file.string();
    config.layers[{5, 0, 0}] = 0;
    CGrid5Writer writer(config.settings(0, 1, -1), nullptr, nullptr,
                        Vexlo::Grid5::geo2_grid_transform_factory(0));
    writer.OpenFile();
    ASSERT_TRUE(writer.is_open());
    CommonPing ping = ping_of({beam(512345.25, 5701234.75, -17.0)});
    writer.WriteGridPing(ping, grid_fields_of(ping));
    bool ok = false;
    std::istringstream degrees(oracle::run(
        "echo '512345.25 5701234.75' | /usr/bin/invproj -f %.12f +proj=utm +zone=31 +ellps=intl", ok));
    ASSERT_TRUE(ok);
    double lon = 0.0;
    double lat = 0.0;
    degrees >> lon >> lat;
    grid& g = *writer.current_grid();
    partition_keys keys;
    cell_index index;
    point_to_cell(g, 0, point2{{lon, lat}}, keys);
    cell_in_partition(g, 0, keys, point2{{lon, lat}}, index);
    surface_grid_cell_data data(g.cell_configuration(1), 1);
    grid_reader reader(g, 1, 0);
    ASSERT_TRUE(reader.read(keys, index, data));
    ASSERT_TRUE(data.is_valid(0)) << lon << " " << lat;
    EXPECT_EQ(data.mean_value(0), -17.0);
    writer.CloseFile(false);
}

} // namespace

namespace {

// A transform keeps the geodesy library up while it lives, also when another user started the
// library and shuts it down first.
TEST(Grid5WriterOracle, TransformsHoldTheLibraryWhileTheyLive)
{
    const std::string utm31 =
        R"(PROJCS["WGS 84 / UTM zone 31N",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)"
        R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],)"
        R"(PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",3],PARAMETER["scale_factor",0.9996],)"
        R"(PARAMETER["false_easting",500000],PARAMETER["false_northing",0],UNIT["metre",1]])";
    Vexlo::geo2::geo2_initialize(0); // another user of the library
    const int before = Vexlo::geo2::geo2_reference_count();
    auto transform = Vexlo::Grid5::geo2_grid_transform_factory(0)(utm31);
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(Vexlo::geo2::geo2_reference_count(), before + 1);
    double x1 = 512345.25, y1 = 5701234.75, z1 = 0.0;
    ASSERT_TRUE(transform->transform_point(x1, y1, z1));
    Vexlo::geo2::geo2_shutdown(); // the other user is done
    EXPECT_EQ(Vexlo::geo2::geo2_reference_count(), before);
    double x2 = 512345.25, y2 = 5701234.75, z2 = 0.0;
    ASSERT_TRUE(transform->transform_point(x2, y2, z2));
    EXPECT_EQ(x1, x2);
    EXPECT_EQ(y1, y2);
    transform.reset();
    EXPECT_EQ(Vexlo::geo2::geo2_reference_count(), before - 1);
}

} // namespace
