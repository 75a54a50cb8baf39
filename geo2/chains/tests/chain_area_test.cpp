// Chains whose pair has several EPSG transformations, each valid in its own area, against PROJ's
// C API (proj_create_crs_to_crs, proj_trans), which takes at each point the most accurate
// operation whose area of use contains it; and the chain's own pipeline, pivot, epoch and lock.
#include "geo2/chains/reference_chain.h"
#include "geo2/chains/tests/chains_test_support.h"
#include "geo2/grids/settings.h"
#include "geo2/resources/geo2_initializer.h"

#include "foundation/base/unicode.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#if VEXLO_HAVE_PROJ_API
#include <proj.h>
#endif

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>

using namespace Vexlo::geo2;

namespace {

epsg_db::epsg_manager& area_dataset()
{
    static epsg_db::epsg_manager manager(VEXLO_EPSG_DATASET);
    return manager;
}

std::string area_crs_text(int64_t code)
{
    std::string errors;
    return area_dataset().get_crs_wkt(code, false, 0, errors);
}

void area_use_proj_grids()
{
    settings::set_directory(2, u"Shift");
    settings::set_extra_model_folders(proj_data_folders());
}

bool is_geographic(int64_t code) { return area_dataset().is_geographic_crs(code); }

double metres_apart(int64_t code, double ax, double ay, double bx, double by)
{
    if (is_geographic(code)) {
        return std::hypot((ax - bx) * std::cos(ay * M_PI / 180.0) * 111320.0, (ay - by) * 110574.0);
    }
    return std::hypot(ax - bx, ay - by);
}

#if VEXLO_HAVE_PROJ_API
// PROJ's conversion of one point (x east or longitude first), with the name of the operation it
// used; false when PROJ fails.
struct proj_result {
    double x = NAN;
    double y = NAN;
    std::string operation;
};

// PROJ's operations by pair, each created once (proj_create_crs_to_crs weighs every candidate)
// and destroyed with the context at exit.
struct proj_operations {
    PJ_CONTEXT* context = nullptr;
    std::map<std::pair<int64_t, int64_t>, PJ*> created;
    proj_operations() : context(proj_context_create()) { proj_context_set_enable_network(context, 0); }
    ~proj_operations()
    {
        for (auto& entry : created) {
            proj_destroy(entry.second);
        }
        proj_context_destroy(context);
    }
};

PJ* proj_pair(int64_t from, int64_t to)
{
    static proj_operations operations;
    PJ*& operation = operations.created[{from, to}];
    if (operation == nullptr) {
        PJ* raw = proj_create_crs_to_crs(operations.context, ("EPSG:" + std::to_string(from)).c_str(),
                                         ("EPSG:" + std::to_string(to)).c_str(), nullptr);
        operation = raw != nullptr ? proj_normalize_for_visualization(operations.context, raw) : nullptr;
        proj_destroy(raw);
    }
    return operation;
}

bool proj_convert(int64_t from, int64_t to, double x, double y, proj_result& out)
{
    PJ* operation = proj_pair(from, to);
    if (operation == nullptr) {
        return false;
    }
    const PJ_COORD result = proj_trans(operation, PJ_FWD, proj_coord(x, y, 0, 0));
    out.x = result.xy.x;
    out.y = result.xy.y;
    if (PJ* used = proj_trans_get_last_used_operation(operation); used != nullptr) {
        const char* name = proj_get_name(used);
        out.operation = name != nullptr ? name : "";
        proj_destroy(used);
    }
    return std::isfinite(out.x) && std::isfinite(out.y) && out.x != HUGE_VAL;
}
#endif

bool proj_api_present()
{
    return vexlo_test::oracle_present(VEXLO_HAVE_PROJ_API != 0, "PROJ's C API (package libproj-dev)");
}

struct area_case {
    int64_t from;
    int64_t to;
    double lon; // the point in degrees on the source's geographic base
    double lat;
    const char* operation; // the EPSG transformation PROJ takes there (name, as PROJ writes it)
};

// The point in the source system: projected on the source's own base by PROJ.
bool source_point(const area_case& c, double& x, double& y)
{
    x = c.lon;
    y = c.lat;
#if VEXLO_HAVE_PROJ_API
    if (!is_geographic(c.from)) {
        wkt_reference_system source(&area_dataset(), area_crs_text(c.from));
        proj_result r;
        if (!proj_convert(source.geographic_code(), c.from, c.lon, c.lat, r)) {
            return false;
        }
        x = r.x;
        y = r.y;
    }
#endif
    return true;
}

// Each row: a pair, a point and the operation PROJ applies there. The chain must convert the
// point as PROJ does (within 5 mm: the second-order terms of the Helmert steps).
void check_against_proj(const std::vector<area_case>& cases)
{
    if (!proj_api_present()) {
        return;
    }
#if VEXLO_HAVE_PROJ_API
    area_use_proj_grids();
    // One chain per pair, built once.
    std::map<std::pair<int64_t, int64_t>, std::unique_ptr<wkt_transformation_chain>> chains;
    for (const area_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + " at " + std::to_string(c.lon) + " " +
                     std::to_string(c.lat));
        std::unique_ptr<wkt_transformation_chain>& built = chains[{c.from, c.to}];
        if (!built) {
            built = std::make_unique<wkt_transformation_chain>(
                &area_dataset(), wkt_reference_system(&area_dataset(), area_crs_text(c.from)),
                wkt_reference_system(&area_dataset(), area_crs_text(c.to)));
        }
        wkt_transformation_chain& chain = *built;
        ASSERT_TRUE(chain.built()) << chain.status_text();
        EXPECT_FALSE(chain.missing_grid());
        double x = NAN;
        double y = NAN;
        ASSERT_TRUE(source_point(c, x, y));
        proj_result expected;
        ASSERT_TRUE(proj_convert(c.from, c.to, x, y, expected));
        EXPECT_NE(expected.operation.find(c.operation), std::string::npos) << expected.operation;
        const double given_x = x;
        const double given_y = y;
        ASSERT_TRUE(chain.transform_point(x, y)) << chain.status_text();
        EXPECT_EQ(chain.status_code(), 0);
        EXPECT_TRUE(x != given_x || y != given_y);
        const double distance = metres_apart(c.to, x, y, expected.x, expected.y);
        std::printf("[  AREA    ] %lld -> %lld at (%.2f, %.2f): %.4f m from PROJ's %s (chain step %lld)\n",
                    static_cast<long long>(c.from), static_cast<long long>(c.to), c.lon, c.lat, distance,
                    expected.operation.c_str(), static_cast<long long>(chain.last_area_operation()));
        EXPECT_LT(distance, 0.005) << x << " " << y << " against " << expected.x << " " << expected.y;
    }
#endif
}

TEST(TransformationChainAreas, Ed50ToEtrs89TakesTheOperationOfThePointsArea)
{
    check_against_proj({
        {4230, 4258, -3.7, 40.4, "ED50 to ETRS89 (7)"},  // Madrid: Spain mainland
        {4230, 4258, -5.0, 37.0, "ED50 to ETRS89 (7)"},  // Andalusia
        {4230, 4258, -8.0, 42.8, "ED50 to ETRS89 (8)"},  // Galicia: Spain north-west
        {4230, 4258, 7.0, 49.5, "ED50 to ETRS89 (10)"},  // Saarland, inside the box of France's area
        {4230, 4258, 5.5, 54.5, "ED50 to ETRS89 (15)"},  // North Sea
        {4230, 4258, 10.0, 56.0, "ED50 to ETRS89 (4)"},  // Denmark
        {23031, 25831, 2.0, 41.8, "ED50 to ETRS89 (7)"}, // Catalonia, both projected
    });
}

// One chain, points back and forth between areas: a point inside the box of the step the previous
// point took, but also inside a more accurate step's area, takes the more accurate one.
TEST(TransformationChainAreas, StepOfTheLastPointYieldsToAMoreAccurateOne)
{
    check_against_proj({
        {4230, 4258, -3.7, 40.4, "ED50 to ETRS89 (7)"}, // Madrid
        {4230, 4258, -8.0, 42.8, "ED50 to ETRS89 (8)"}, // Galicia, inside the box of (7)
        {4230, 4258, -3.7, 40.4, "ED50 to ETRS89 (7)"},
        {4230, 4258, 7.0, 49.5, "ED50 to ETRS89 (10)"},
        {4230, 4258, -8.0, 42.8, "ED50 to ETRS89 (8)"},
        {4230, 4258, -5.0, 37.0, "ED50 to ETRS89 (7)"},
    });
}

// Of two equally accurate transformations whose boxes hold the point, the chain takes the one
// of the smaller area: on Majorca the Balearic Islands' (6), where PROJ 9.1 keeps the first in its
// own order (mainland Spain's (7), whose box reaches the islands: PROJ 9.1 passes to a later one
// of equal accuracy only when the later box lies inside the first's, which (6)'s does not). The
// chain's point is that of (6) as PROJ applies it alone.
TEST(TransformationChainAreas, EquallyAccurateStepsPreferTheSmallerArea)
{
    if (!proj_api_present()) {
        return;
    }
#if VEXLO_HAVE_PROJ_API
    wkt_transformation_chain chain(&area_dataset(), wkt_reference_system(&area_dataset(), area_crs_text(4230)),
                                   wkt_reference_system(&area_dataset(), area_crs_text(4258)));
    double x = 2.6;
    double y = 39.6;
    ASSERT_TRUE(chain.transform_point(x, y));
    EXPECT_EQ(chain.last_area_operation(), 1630);
    PJ_CONTEXT* context = proj_context_create();
    PJ* raw = proj_create_from_database(context, "EPSG", "1630", PJ_CATEGORY_COORDINATE_OPERATION, 0, nullptr);
    PJ* operation = raw != nullptr ? proj_normalize_for_visualization(context, raw) : nullptr;
    ASSERT_NE(operation, nullptr);
    const PJ_COORD expected = proj_trans(operation, PJ_FWD, proj_coord(2.6, 39.6, 0, 0));
    proj_destroy(operation);
    proj_destroy(raw);
    proj_context_destroy(context);
    EXPECT_LT(metres_apart(4258, x, y, expected.xy.x, expected.xy.y), 0.005);
#endif
}

TEST(TransformationChainAreas, Osgb36ToEtrs89WithoutTheOstnGrid)
{
    // OSTN15 (the fixed choice for OSGB36) is not installed: the chain goes through OSGB36 to
    // WGS 84 (6) and ETRS89's null link to WGS 84, as PROJ does, instead of passing points
    // through unshifted.
    area_use_proj_grids();
    ASSERT_TRUE(settings::find_model_file_any_kind(u"OSTN15_NTv2_OSGBtoETRS.gsb").empty());
    check_against_proj({
        {4277, 4258, -1.5, 52.5, "OSGB36 to WGS 84 (6)"},
        {4277, 4258, -4.2, 57.5, "OSGB36 to WGS 84 (6)"},
        {27700, 25830, -1.5, 52.5, "OSGB36 to WGS 84 (6)"},
        {27700, 25830, -3.2, 55.9, "OSGB36 to WGS 84 (6)"},
    });
}

// Pairs whose operations PROJ applies where the chain once gave no chain, the wrong operation or
// an unmoved point: geographic offsets (alone and in a concatenated operation), operations
// valid only in part of a large system's area, successors of superseded operations, and
// Helmert steps between systems that are not WGS 84 equivalents.
TEST(TransformationChainAreas, DatasetChoiceAgreesWithProjAcrossMethodsAndAreas)
{
    check_against_proj({
        {4120, 4326, 23.0, 38.0, "Greek to GGRS87 (1) + GGRS87 to WGS 84 (1)"}, // concatenated: offsets, Helmert
        {4600, 4326, -63.07, 18.22, "Anguilla 1957"},     // geographic offsets
        {4120, 4121, 23.0, 38.0, "Greek to GGRS87 (1)"},
        {4267, 4326, -99.1, 19.4, "NAD27 to WGS 84 (18)"}, // Mexico City
        {4267, 4326, -110.0, 55.0, "NAD27 to WGS 84 (13)"},
        {4267, 4326, -150.0, 62.0, "NAD27 to WGS 84 (7)"}, // Alaska
        {4267, 4326, -69.0, 77.5, "NAD27 to WGS 84 (13)"}, // Greenland, inside the box of (13)
        {4127, 4130, 37.63, -13.68, "Tete to Moznet (5)"},  // (1) is superseded
        {4558, 5489, -62.97, 17.995, "RRAF 1991 to RGAF09 (3)"},
        {4618, 8949, -69.0, -54.0, "SAD69 to SIRGAS-Chile 2010 (4)"},
        {4248, 9148, -70.0, -30.0, "PSAD56 to SIRGAS-Chile 2013 (2)"},
        {4221, 5340, -64.0, -34.0, "Campo Inchauspe to POSGAR 2007 (1)"},
        {4221, 4694, -64.0, -34.0, "Campo Inchauspe to POSGAR 94 (1)"},
        {4637, 7073, 140.0, -66.66, "Perroud 1950 to RGTAAF07 (1)"},
        {5451, 5365, -84.0, 10.0, "Ocotepeque 1935 to CR05 (1)"},
    });
}

// Pairs without an operation of their own go through an intermediate system where an operation
// to it and one from it are both valid, as PROJ does; where PROJ finds no such pair either
// (MGI and Pulkovo 1942), the chain is not built rather than give a point that
// no operation holds (PROJ's "Ballpark geographic offset" leaves it where it is).
TEST(TransformationChainAreas, PairsWithoutAnOperationGoThroughAnIntermediateSystem)
{
    check_against_proj({
        {4301, 4162, 127.0, 37.5, "Tokyo to WGS 84 (5) + Inverse of Korean 1985 to WGS 84 (1)"},
    });
    for (const auto& [from, to] : {std::pair<int64_t, int64_t>{4312, 4284}, {4284, 4312}}) {
        wkt_transformation_chain chain(&area_dataset(), wkt_reference_system(&area_dataset(), area_crs_text(from)),
                                       wkt_reference_system(&area_dataset(), area_crs_text(to)));
        EXPECT_FALSE(chain.built()) << from << " -> " << to;
        EXPECT_EQ(chain.status_text(), "Initialization Failed");
    }
}

TEST(TransformationChainAreas, Nad27ToNad83OutsideEveryGrid)
{
    check_against_proj({
        {4267, 4269, -110.0, 55.0, "NAD27 to WGS 84 (13)"}, // Saskatchewan border
        {4267, 4269, -115.0, 52.0, "NAD27 to WGS 84 (13)"}, // Alberta, inside the box of (13)
    });
}

// A system that brings its own grid transformation (DHDN with the BETA2007 grid, the dataset's
// 15948): a point the grid does not cover, with no other transformation to take it, is a failed
// conversion (status 3, the point as given), not a success that moved nothing.
TEST(TransformationChainAreas, PointOutsideTheOnlyGridFails)
{
    area_use_proj_grids();
    ASSERT_FALSE(settings::find_model_file_any_kind(u"BETA2007.gsb").empty());
    std::string errors;
    const std::string text = area_crs_text(4314) + "," + area_dataset().get_transformation_wkt(15948, 0, 0, errors, 0);
    wkt_transformation_chain chain(&area_dataset(), wkt_reference_system(&area_dataset(), text),
                                   wkt_reference_system(&area_dataset(), area_crs_text(4258)));
    ASSERT_TRUE(chain.built()) << chain.status_text();
    double x = 10.0;
    double y = 51.0;
    EXPECT_TRUE(chain.transform_point(x, y));
    EXPECT_EQ(chain.status_code(), 0);
    EXPECT_NE(x, 10.0);
    x = 10.5;
    y = 45.9;
    EXPECT_FALSE(chain.transform_point(x, y));
    EXPECT_EQ(chain.status_text(), "Transformation Failed");
    EXPECT_EQ(chain.grid_status_code(), 2);
    EXPECT_EQ(x, 10.5);
    EXPECT_EQ(y, 45.9);
}

// A point that no operation of the pair holds is not converted, whatever the chain's choice
// elsewhere: NAD27 in central Europe (PROJ's ballpark leaves it where it is, with success).
TEST(TransformationChainAreas, PointOutsideEveryOperationAreaFails)
{
    wkt_transformation_chain chain(&area_dataset(), wkt_reference_system(&area_dataset(), area_crs_text(4267)),
                                   wkt_reference_system(&area_dataset(), area_crs_text(4326)));
    ASSERT_TRUE(chain.built()) << chain.status_text();
    double x = 10.0;
    double y = 50.0;
    EXPECT_FALSE(chain.transform_point(x, y));
    EXPECT_EQ(chain.status_text(), "Transformation Failed");
    EXPECT_EQ(x, 10.0);
    EXPECT_EQ(y, 50.0);
    // The next point inside an operation's area converts again.
    x = -99.1;
    y = 19.4;
    EXPECT_TRUE(chain.transform_point(x, y));
    EXPECT_EQ(chain.status_code(), 0);
}

// Heights of two-dimensional systems keep their value through the direct pipeline (only the
// vertical units would change them), as PROJ keeps them for these systems: a depth never moves
// by the difference of the two ellipsoids. Longitudes wrapped across the date line come out
// wrapped with a height too.
TEST(TransformationChainAreas, HeightsPassTheDirectPipeline)
{
    const wkt_reference_system ed50(&area_dataset(), area_crs_text(23031));
    const wkt_reference_system wgs84(&area_dataset(), area_crs_text(32631));
    for (const int64_t operation : {int64_t{1133}, int64_t{0}}) {
        SCOPED_TRACE(operation);
        wkt_transformation_chain chain(&area_dataset(), ed50, wgs84, operation);
        ASSERT_TRUE(chain.built());
        for (const double height : {0.0, -35.5, 120.25}) {
            double x = 466058.0;
            double y = 5816769.0;
            double z = height;
            ASSERT_TRUE(chain.transform_point(x, y, z)) << chain.status_text();
            EXPECT_EQ(z, height);
            EXPECT_GT(std::hypot(x - 466058.0, y - 5816769.0), 50.0); // the datum step moved it
        }
    }
    wkt_transformation_chain zone1(&area_dataset(), wkt_reference_system(&area_dataset(), area_crs_text(32601)),
                                   wkt_reference_system(&area_dataset(), area_crs_text(4326)));
    ASSERT_TRUE(zone1.crosses_dateline(100000, 300000, 5500000));
    double x = 300000; // east of the zone's meridian: a negative longitude, wrapped
    double y = 5500000;
    double z = -12.5;
    ASSERT_TRUE(zone1.transform_point(x, y, z));
    EXPECT_GT(x, 180.0);
    EXPECT_EQ(z, -12.5);
}

// A grid that PROJ's data packages install under its producer's name: EPSG's "rgf93_ntf.gsb"
// is IGN's "ntf_r93.gsb", which shifts the other way (NTF to RGF93); PROJ finds it by the same
// alias. NTF to RGF93 and to ETRS89 go through the grid as PROJ's inverse of the operations.
TEST(TransformationChainAreas, GridFoundUnderTheNameItIsInstalledUnder)
{
    area_use_proj_grids();
    if (settings::find_model_file_any_kind(u"ntf_r93.gsb").empty()) {
        GTEST_SKIP() << "ntf_r93.gsb is not installed (package proj-data)";
    }
    check_against_proj({
        {4275, 4171, 2.35, 48.85, "Inverse of RGF93 v1 to NTF (2)"},   // Paris
        {4275, 4258, -1.55, 47.22, "Inverse of ETRS89 to NTF (3)"},    // Nantes
        {4171, 4275, 5.37, 43.30, "RGF93 v1 to NTF (2)"},              // Marseille
    });
}

#if VEXLO_HAVE_PROJ_API
namespace {

// The synthetic NTv1 grid of the grid tests (112..100 W, 50..56 N) written as NRCan's
// "NTv1_0.gsb" into a model folder of its own for the life of the object.
class ntv1_grid_folder {
public:
    ntv1_grid_folder()
        : folder_(std::filesystem::temp_directory_path() / ("vexlo_chain_ntv1_" + std::to_string(::getpid())))
    {
        std::error_code error;
        std::filesystem::create_directories(folder_, error);
        // geo2/chains/tests/data (which need not exist) to geo2/grids/tests/data.
        const std::filesystem::path geo2 =
            std::filesystem::path(vexlo_test::data_dir()).parent_path().parent_path().parent_path();
        const std::string script = (geo2 / "grids" / "tests" / "data" / "ntv1_fixture.py").string();
        bool ok = false;
        oracle::run("'" + oracle::interpreter() + "' '" + script + "' '" + folder_.string() + "'", ok);
        std::filesystem::rename(folder_ / "grid_ntv1.gsb", folder_ / "NTv1_0.gsb", error);
        written_ = ok && !error;
        settings::set_directory(2, u"Shift");
        std::vector<std::u16string> folders = proj_data_folders();
        folders.push_back(utf8_to_utf16(folder_.string()));
        settings::set_extra_model_folders(folders);
    }
    ~ntv1_grid_folder()
    {
        area_use_proj_grids();
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
    ntv1_grid_folder(const ntv1_grid_folder&) = delete;
    ntv1_grid_folder& operator=(const ntv1_grid_folder&) = delete;
    bool written() const { return written_; }
    std::string file() const { return (folder_ / "NTv1_0.gsb").string(); }

private:
    std::filesystem::path folder_;
    bool written_ = false;
};

// PROJ's hgridshift of a point (degrees) on a grid file, forward or inverse.
bool proj_hgridshift(const std::string& file, bool inverse, double& lon, double& lat)
{
    PJ_CONTEXT* context = proj_context_create();
    PJ* shift = proj_create(context, ("+proj=hgridshift +grids=" + file).c_str());
    bool converted = false;
    if (shift != nullptr) {
        const PJ_COORD r =
            proj_trans(shift, inverse ? PJ_INV : PJ_FWD, proj_coord(proj_torad(lon), proj_torad(lat), 0, HUGE_VAL));
        converted = r.xy.x != HUGE_VAL && std::isfinite(r.xy.x);
        lon = proj_todeg(r.xy.x);
        lat = proj_todeg(r.xy.y);
    }
    proj_destroy(shift);
    proj_context_destroy(context);
    return converted;
}

} // namespace
#endif

// NAD27 to NAD83 where NRCan's NTv1 grid (EPSG 1312, 2 m) is installed: the dataset's choice takes
// it where it covers the point, and its reverse (the grid applied inversely) the other way, as
// PROJ's hgridshift on the same file. West of the grid but inside the operation's area no other
// operation of the pair is installed: the point is not converted (PROJ's ballpark would leave it
// where it is).
TEST(TransformationChainAreas, Ntv1GridIsChosenWhereInstalled)
{
    if (!proj_api_present() || !oracle::have_python()) {
        return;
    }
#if VEXLO_HAVE_PROJ_API
    const ntv1_grid_folder grids;
    ASSERT_TRUE(grids.written()) << "ntv1_fixture.py did not write the grid";
    const wkt_reference_system nad27(&area_dataset(), area_crs_text(4267));
    const wkt_reference_system nad83(&area_dataset(), area_crs_text(4269));
    wkt_transformation_chain forward(&area_dataset(), nad27, nad83);
    wkt_transformation_chain back(&area_dataset(), nad83, nad27);
    ASSERT_TRUE(forward.built()) << forward.status_text();
    ASSERT_TRUE(back.built()) << back.status_text();
    for (const auto& [lon, lat] : {std::pair<double, double>{-110.0, 55.0}, {-104.25, 51.6}}) {
        SCOPED_TRACE(std::to_string(lon) + " " + std::to_string(lat));
        double x = lon;
        double y = lat;
        ASSERT_TRUE(forward.transform_point(x, y)) << forward.status_text();
        EXPECT_EQ(forward.last_area_operation(), 1312);
        double ex = lon;
        double ey = lat;
        ASSERT_TRUE(proj_hgridshift(grids.file(), false, ex, ey));
        EXPECT_LT(metres_apart(4269, x, y, ex, ey), 0.001) << x << " " << y << " against " << ex << " " << ey;
        ASSERT_TRUE(back.transform_point(x, y)) << back.status_text();
        EXPECT_EQ(back.last_area_operation(), -1312);
        EXPECT_LT(metres_apart(4267, x, y, lon, lat), 0.001);
    }
    double x = -114.0; // Alberta, west of the synthetic grid
    double y = 53.5;
    EXPECT_FALSE(forward.transform_point(x, y));
    EXPECT_EQ(forward.status_code(), 3);
    EXPECT_EQ(forward.grid_status_code(), 2);
    EXPECT_EQ(x, -114.0);
#endif
}

TEST(TransformationChainAreas, ConversionsShareOneLock)
{
    const wkt_reference_system ed50(&area_dataset(), area_crs_text(23031));
    const wkt_reference_system wgs84(&area_dataset(), area_crs_text(32631));
    wkt_transformation_chain first(&area_dataset(), ed50, wgs84, 1133);
    wkt_transformation_chain second(&area_dataset(), ed50, wgs84, 1133);
    ASSERT_TRUE(first.built());
    EXPECT_EQ(&first.conversion_mutex(), &second.conversion_mutex());
    EXPECT_EQ(&first.conversion_mutex(), &chain_mutex());
    double ex = 466058.0;
    double ey = 5816769.0;
    ASSERT_TRUE(second.transform_point(ex, ey));
    // While the lock is held, a conversion through any chain waits; it finishes once released.
    std::unique_lock<std::mutex> busy(chain_mutex());
    auto other = std::async(std::launch::async, [&second] {
        double x = 466058.0;
        double y = 5816769.0;
        return second.transform_point(x, y) ? std::pair<double, double>{x, y} : std::pair<double, double>{0, 0};
    });
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    busy.unlock();
    ASSERT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(other.get(), (std::pair<double, double>{ex, ey}));
}

TEST(TransformationChainAreas, PivotSidesAndDirectPipeline)
{
    const wkt_reference_system wgs84(&area_dataset(), area_crs_text(4326));
    const wkt_reference_system utm(&area_dataset(), area_crs_text(32631));
    // The geographic side on the pivot datum passes through; the projected one does not.
    wkt_transformation_chain down(&area_dataset(), utm, wgs84);
    ASSERT_TRUE(down.built());
    EXPECT_FALSE(down.source_passes_through());
    EXPECT_TRUE(down.target_passes_through());
    double x = 500000.0;
    double y = 0.0;
    ASSERT_TRUE(down.transform_point(x, y));
    EXPECT_NEAR(x, 3.0, 1e-9); // the zone's central meridian on the equator
    EXPECT_NEAR(y, 0.0, 1e-9);
    // An EPSG Helmert transformation between two identified systems runs in the chain's own
    // pipeline; none of them is time-dependent, so an epoch changes nothing.
    wkt_transformation_chain direct(&area_dataset(), wkt_reference_system(&area_dataset(), area_crs_text(23031)), utm,
                                    1311);
    ASSERT_TRUE(direct.built());
    EXPECT_TRUE(direct.direct());
    EXPECT_FALSE(direct.time_dependent());
    EXPECT_FALSE(direct.set_epoch(2020.0));
}

TEST(TransformationChainAreas, TimeDependentDefinitionTakesAnEpoch)
{
    // A system with its own time-dependent link to WGS 84: the chain is time-dependent and the
    // epoch reaches the link (the point moves with it, by the rate: 1 cm per year in x).
    const std::string text =
        "GEOGCS[\"Plate\",DATUM[\"Plate_datum\",SPHEROID[\"GRS 1980\",6378137,298.257222101]],PRIMEM[\"Greenwich\",0],"
        "UNIT[\"degree\",0.0174532925199433]],TRANSFORM[\"Plate to WGS 84\",GEOGCS[\"Plate\",DATUM[\"Plate_datum\","
        "SPHEROID[\"GRS 1980\",6378137,298.257222101]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],"
        "PARAM_MT[\"time_dependent_position_vector\",PARAMETER[\"dx\",0],PARAMETER[\"dy\",0],PARAMETER[\"dz\",0],"
        "PARAMETER[\"rx\",0],PARAMETER[\"ry\",0],PARAMETER[\"rz\",0],PARAMETER[\"ds\",0],PARAMETER[\"rate_dx\",0.01],"
        "PARAMETER[\"rate_dy\",0],PARAMETER[\"rate_dz\",0],PARAMETER[\"t_0\",2010],PARAMETER[\"t_trans\",2010]],GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\","
        "SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]]";
    const wkt_reference_system plate(&area_dataset(), text);
    ASSERT_TRUE(plate.valid()) << plate.error();
    wkt_transformation_chain chain(&area_dataset(), plate, wkt_reference_system(&area_dataset(), area_crs_text(4326)));
    ASSERT_TRUE(chain.built()) << chain.status_text();
    EXPECT_TRUE(chain.time_dependent());
    // At (90 E, 0) the geocentric x axis points west: 10 years at 1 cm a year move the point
    // 0.1 m along the equator, 0.1 / 6378137 radians of longitude.
    double x0 = 90.0;
    double y0 = 0.0;
    ASSERT_TRUE(chain.transform_point(x0, y0));
    ASSERT_TRUE(chain.set_epoch(2020.0));
    double x1 = 90.0;
    double y1 = 0.0;
    ASSERT_TRUE(chain.transform_point(x1, y1));
    EXPECT_NEAR(std::fabs(x1 - x0), 0.1 / 6378137.0 * 180.0 / M_PI, 1e-9);
    EXPECT_NEAR(y1, y0, 1e-12);
}

} // namespace

namespace {

#if VEXLO_HAVE_PROJ_API
// PROJ's conversion through one EPSG transformation (reversed for a negative code).
bool proj_by_operation(int64_t code, double x, double y, double& ox, double& oy)
{
    PJ_CONTEXT* context = proj_context_create();
    proj_context_set_enable_network(context, 0);
    PJ* raw = proj_create_from_database(context, "EPSG", std::to_string(std::llabs(code)).c_str(),
                                        PJ_CATEGORY_COORDINATE_OPERATION, 0, nullptr);
    PJ* operation = raw != nullptr ? proj_normalize_for_visualization(context, raw) : nullptr;
    bool converted = false;
    if (operation != nullptr) {
        const PJ_COORD r = proj_trans(operation, code > 0 ? PJ_FWD : PJ_INV, proj_coord(x, y, 0, 0));
        ox = r.xy.x;
        oy = r.xy.y;
        converted = std::isfinite(ox) && std::isfinite(oy) && ox != HUGE_VAL;
    }
    proj_destroy(operation);
    proj_destroy(raw);
    proj_context_destroy(context);
    return converted;
}
#endif

} // namespace

// DHDN to ETRS89 through the BETA2007 NTv2 grid runs in the chain's own pipeline (unprojection,
// grid, projection): inside the grid as PROJ converts with the grid. South of Germany no
// operation of the pair is valid: the point is not converted (PROJ falls back there to
// "DHDN to ETRS89 (2)", outside that operation's area of use).
TEST(TransformationChainAreas, GridTransformationRunsDirect)
{
    area_use_proj_grids();
    ASSERT_FALSE(settings::find_model_file_any_kind(u"BETA2007.gsb").empty());
    check_against_proj({
        {4314, 4258, 10.0, 51.0, "DHDN to ETRS89 (8)"},
        {4314, 4258, 7.0, 53.5, "DHDN to ETRS89 (8)"},
        {31467, 4258, 9.5, 50.0, "DHDN to ETRS89 (8)"},
        {4272, 4167, 174.76, -41.29, "NZGD49 to NZGD2000 (3)"}, // Wellington
        {4272, 4167, 172.6, -43.5, "NZGD49 to NZGD2000 (3)"},   // Christchurch
        // Inside the area of the grid transformation but north of the grid's last row: PROJ
        // retries with the next operation, and so does the chain.
        {4272, 4167, 172.0, -33.92, "NZGD49 to NZGD2000 (2)"},
    });
    if (!proj_api_present()) {
        return;
    }
#if VEXLO_HAVE_PROJ_API
    for (const auto& pair : {std::pair<int64_t, int64_t>{4314, 4258}, {31467, 4258}}) {
        SCOPED_TRACE(std::to_string(pair.first) + " -> " + std::to_string(pair.second));
        wkt_transformation_chain chain(&area_dataset(), wkt_reference_system(&area_dataset(), area_crs_text(pair.first)),
                                       wkt_reference_system(&area_dataset(), area_crs_text(pair.second)));
        ASSERT_TRUE(chain.built()) << chain.status_text();
        EXPECT_TRUE(chain.direct());
        EXPECT_EQ(chain.operation_code(), 15948);
        EXPECT_EQ(chain.grid_status_code(), 0);
        double x = 10.0;
        double y = 46.8;
        if (pair.first != 4314) {
            proj_result given;
            ASSERT_TRUE(proj_convert(4314, pair.first, 10.0, 46.8, given));
            x = given.x;
            y = given.y;
        }
        const double given_x = x;
        const double given_y = y;
        EXPECT_FALSE(chain.transform_point(x, y));
        EXPECT_EQ(chain.status_code(), 3);
        EXPECT_EQ(x, given_x);
        EXPECT_EQ(y, given_y);
    }
#endif
}

// A system that carries its own TOWGS84 node (seven parameters, position vector) towards ETRS89,
// a WGS 84 equivalent: the chain's own pipeline takes the node's step (reversed the other way),
// as PROJ converts a +towgs84 definition to EPSG:4258.
// The grid of a transformation whose pair is the chain's reversed (ETRS89 to DHDN, NZGD2000 to
// NZGD49), applied inversely in the chain's own pipeline, chosen or named by the caller; south of
// Germany, where no operation of the pair is valid, the point is not converted.
TEST(TransformationChainAreas, GridAppliedInverselyRunsDirect)
{
    area_use_proj_grids();
    ASSERT_FALSE(settings::find_model_file_any_kind(u"BETA2007.gsb").empty());
    ASSERT_FALSE(settings::find_model_file_any_kind(u"nzgd2kgrid0005.gsb").empty());
    check_against_proj({
        {4258, 4314, 10.0, 51.0, "DHDN to ETRS89 (8)"},
        {4258, 4314, 7.0, 53.5, "DHDN to ETRS89 (8)"},
        {25832, 31467, 9.5, 50.0, "DHDN to ETRS89 (8)"},
        {4167, 4272, 174.76, -41.29, "NZGD49 to NZGD2000 (3)"},
        {4167, 4272, 172.6, -43.5, "NZGD49 to NZGD2000 (3)"},
    });
    if (!proj_api_present()) {
        return;
    }
#if VEXLO_HAVE_PROJ_API
    struct inverse_case {
        int64_t from;
        int64_t to;
        int64_t operation; // the caller's choice (0: the chain's)
        bool forward;
    };
    for (const inverse_case& c : {inverse_case{4258, 4314, 0, true}, inverse_case{4258, 4314, 15948, false},
                                  inverse_case{25832, 31467, 0, true}}) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + " by " + std::to_string(c.operation));
        wkt_transformation_chain chain(&area_dataset(), wkt_reference_system(&area_dataset(), area_crs_text(c.from)),
                                       wkt_reference_system(&area_dataset(), area_crs_text(c.to)), c.operation,
                                       c.forward);
        ASSERT_TRUE(chain.built()) << chain.status_text();
        EXPECT_TRUE(chain.direct());
        EXPECT_EQ(chain.operation_code(), -15948);
        // Inside the grid: the point as PROJ's inverse of the grid transformation gives it.
        double x = 10.0;
        double y = 51.0;
        proj_result given;
        if (c.from != 4258) {
            ASSERT_TRUE(proj_convert(4258, c.from, 10.0, 51.0, given));
            x = given.x;
            y = given.y;
        }
        proj_result expected;
        ASSERT_TRUE(proj_convert(c.from, c.to, x, y, expected));
        ASSERT_TRUE(chain.transform_point(x, y)) << chain.status_text();
        EXPECT_EQ(chain.grid_status_code(), 0);
        EXPECT_LT(metres_apart(c.to, x, y, expected.x, expected.y), 0.005) << expected.operation;
        // South of the grid and of Germany: no operation of the pair holds the point.
        x = 10.0;
        y = 46.8;
        if (c.from != 4258) {
            ASSERT_TRUE(proj_convert(4258, c.from, 10.0, 46.8, given));
            x = given.x;
            y = given.y;
        }
        EXPECT_FALSE(chain.transform_point(x, y));
        EXPECT_EQ(chain.status_code(), 3);
    }
#endif
}

// A system carrying its own TRANSFORM node (the dataset's transformation to the other side's
// datum, Helmert or NTv2 grid) runs that node in the chain's own pipeline, both ways; PROJ runs
// the same EPSG operation. Outside the grid both PROJ and the chain give no point.
TEST(TransformationChainAreas, TransformNodeRunsDirect)
{
    if (!proj_api_present()) {
        return;
    }
#if VEXLO_HAVE_PROJ_API
    area_use_proj_grids();
    ASSERT_FALSE(settings::find_model_file_any_kind(u"BETA2007.gsb").empty());
    auto with_node = [](int64_t system, int64_t operation) {
        std::string errors;
        return area_crs_text(system) + "," + area_dataset().get_transformation_wkt(operation, 0, 0, errors, 0);
    };
    struct node_case {
        int64_t own;       // the system given with the node
        int64_t other;     // the plain system on the node's far datum
        int64_t operation; // the node's EPSG transformation, from own to other
        double lon;
        double lat;
        bool inside; // within the grid (Helmert steps hold everywhere)
    };
    for (const node_case& c : {node_case{4230, 4326, 1133, 12.5, 42.0, true}, node_case{4230, 4326, 1133, -3.7, 40.4, true},
                               node_case{4314, 4258, 15948, 10.0, 51.0, true},
                               node_case{4314, 4258, 15948, 7.0, 53.5, true},
                               node_case{4314, 4258, 15948, 10.0, 46.5, false}}) {
        const wkt_reference_system own(&area_dataset(), with_node(c.own, c.operation));
        ASSERT_TRUE(own.valid()) << own.error();
        ASSERT_TRUE(own.has_transformations());
        const wkt_reference_system other(&area_dataset(), area_crs_text(c.other));
        for (const bool forward : {true, false}) {
            SCOPED_TRACE(std::to_string(c.operation) + (forward ? " forward at " : " inverse at ") +
                         std::to_string(c.lon) + " " + std::to_string(c.lat));
            wkt_transformation_chain chain(&area_dataset(), forward ? own : other, forward ? other : own);
            ASSERT_TRUE(chain.built()) << chain.status_text();
            EXPECT_TRUE(chain.direct());
            EXPECT_EQ(chain.operation_code(), 0);
            double lon = c.lon;
            double lat = c.lat;
            if (!forward) {
                // The same place given on the far datum.
                double back_lon = NAN;
                double back_lat = NAN;
                if (!proj_by_operation(c.operation, c.lon, c.lat, back_lon, back_lat)) {
                    back_lon = c.lon;
                    back_lat = c.lat;
                }
                lon = back_lon;
                lat = back_lat;
            }
            double ex = NAN;
            double ey = NAN;
            const bool proj_converted = proj_by_operation(forward ? c.operation : -c.operation, lon, lat, ex, ey);
            double x = lon;
            double y = lat;
            const bool converted = chain.transform_point(x, y);
            ASSERT_EQ(proj_converted, c.inside);
            ASSERT_EQ(converted, c.inside) << chain.status_text();
            if (!c.inside) {
                EXPECT_EQ(chain.status_code(), 3);
                EXPECT_EQ(chain.grid_status_code(), 2);
                continue;
            }
            EXPECT_GT(metres_apart(c.other, x, y, lon, lat), 1.0); // the step moved it
            EXPECT_LT(metres_apart(c.other, x, y, ex, ey), 0.005) << x << " " << y << " against " << ex << " " << ey;
        }
    }
    // A projected system with the node: unprojection, the node's Helmert step, projection.
    const wkt_reference_system utm(&area_dataset(), with_node(23031, 1133));
    wkt_transformation_chain projected(&area_dataset(), utm, wkt_reference_system(&area_dataset(), area_crs_text(32631)));
    ASSERT_TRUE(projected.built());
    EXPECT_TRUE(projected.direct());
    proj_result given;
    ASSERT_TRUE(proj_convert(4230, 23031, 2.5, 52.5, given));
    double gx = NAN;
    double gy = NAN;
    ASSERT_TRUE(proj_by_operation(1133, 2.5, 52.5, gx, gy));
    proj_result expected;
    ASSERT_TRUE(proj_convert(4326, 32631, gx, gy, expected));
    double x = given.x;
    double y = given.y;
    ASSERT_TRUE(projected.transform_point(x, y));
    EXPECT_LT(std::hypot(x - expected.x, y - expected.y), 0.005);
#endif
}

// Both sides link their datums to WGS 84 by one node each: the chain runs the source's step and
// the target's reversed in its own pipeline, as PROJ runs the two EPSG operations (or the two
// +towgs84 definitions) one after the other.
TEST(TransformationChainAreas, NodesToOneDatumRunDirect)
{
    if (!proj_api_present()) {
        return;
    }
#if VEXLO_HAVE_PROJ_API
    std::string errors;
    const wkt_reference_system ed50(&area_dataset(), area_crs_text(4230) + "," +
                                                         area_dataset().get_transformation_wkt(1133, 0, 0, errors, 0));
    const wkt_reference_system osgb36(&area_dataset(), area_crs_text(4277) + "," +
                                                           area_dataset().get_transformation_wkt(1314, 0, 0, errors, 0));
    ASSERT_TRUE(ed50.has_transformations());
    ASSERT_TRUE(osgb36.has_transformations());
    for (const bool forward : {true, false}) {
        wkt_transformation_chain chain(&area_dataset(), forward ? ed50 : osgb36, forward ? osgb36 : ed50);
        ASSERT_TRUE(chain.built()) << chain.status_text();
        EXPECT_TRUE(chain.direct());
        for (const auto& point : {std::pair<double, double>{-1.5, 52.5}, {2.0, 50.0}, {-4.2, 57.5}}) {
            SCOPED_TRACE(std::string(forward ? "ED50 -> OSGB36 at " : "OSGB36 -> ED50 at ") +
                         std::to_string(point.first) + " " + std::to_string(point.second));
            double ex = NAN;
            double ey = NAN;
            double mx = NAN;
            double my = NAN;
            ASSERT_TRUE(proj_by_operation(forward ? 1133 : 1314, point.first, point.second, mx, my));
            ASSERT_TRUE(proj_by_operation(forward ? -1314 : -1133, mx, my, ex, ey));
            double x = point.first;
            double y = point.second;
            ASSERT_TRUE(chain.transform_point(x, y)) << chain.status_text();
            EXPECT_GT(metres_apart(4230, x, y, point.first, point.second), 50.0);
            EXPECT_LT(metres_apart(4230, x, y, ex, ey), 0.005) << x << " " << y << " against " << ex << " " << ey;
        }
    }
    // Two TOWGS84 definitions.
    const wkt_reference_system bessel(&area_dataset(),
        "GEOGCS[\"Bessel local\",DATUM[\"Bessel_local\",SPHEROID[\"Bessel 1841\",6377397.155,299.1528128],"
        "TOWGS84[565.2369,50.0087,465.658,-0.406857,0.350733,-1.87035,4.0812]],PRIMEM[\"Greenwich\",0],"
        "UNIT[\"degree\",0.0174532925199433]]");
    const wkt_reference_system site(&area_dataset(),
        "GEOGCS[\"ED50 site\",DATUM[\"ED50_site\",SPHEROID[\"International 1924\",6378388,297],"
        "TOWGS84[-89.5,-93.8,-123.1,0,0,-0.156,1.2]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]");
    wkt_transformation_chain chain(&area_dataset(), bessel, site);
    ASSERT_TRUE(chain.built()) << chain.status_text();
    EXPECT_TRUE(chain.direct());
    const std::unique_ptr<PJ_CONTEXT, PJ_CONTEXT* (*)(PJ_CONTEXT*)> owned(proj_context_create(), proj_context_destroy);
    PJ_CONTEXT* context = owned.get();
    proj_context_set_enable_network(context, 0);
    const std::unique_ptr<PJ, PJ* (*)(PJ*)> operation(
        proj_create_crs_to_crs(context,
                               "+proj=longlat +ellps=bessel +towgs84=565.2369,50.0087,465.658,-0.406857,0.350733,"
                               "-1.87035,4.0812 +no_defs +type=crs",
                               "+proj=longlat +ellps=intl +towgs84=-89.5,-93.8,-123.1,0,0,-0.156,1.2 +no_defs +type=crs",
                               nullptr),
        proj_destroy);
    ASSERT_NE(operation, nullptr);
    for (const auto& point : {std::pair<double, double>{5.4, 52.1}, {13.0, 47.0}}) {
        const PJ_COORD expected = proj_trans(operation.get(), PJ_FWD, proj_coord(point.first, point.second, 0, 0));
        double x = point.first;
        double y = point.second;
        ASSERT_TRUE(chain.transform_point(x, y)) << chain.status_text();
        EXPECT_LT(metres_apart(4230, x, y, expected.xy.x, expected.xy.y), 0.005)
            << x << " " << y << " against " << expected.xy.x << " " << expected.xy.y;
    }
#endif
}

TEST(TransformationChainAreas, Towgs84NodeRunsDirect)
{
    if (!proj_api_present()) {
        return;
    }
#if VEXLO_HAVE_PROJ_API
    const std::string own_text =
        "GEOGCS[\"Bessel local\",DATUM[\"Bessel_local\",SPHEROID[\"Bessel 1841\",6377397.155,299.1528128],"
        "TOWGS84[565.2369,50.0087,465.658,-0.406857,0.350733,-1.87035,4.0812]],PRIMEM[\"Greenwich\",0],"
        "UNIT[\"degree\",0.0174532925199433]]";
    const char* own_proj = "+proj=longlat +ellps=bessel "
                           "+towgs84=565.2369,50.0087,465.658,-0.406857,0.350733,-1.87035,4.0812 +no_defs +type=crs";
    const wkt_reference_system own(&area_dataset(), own_text);
    ASSERT_TRUE(own.valid()) << own.error();
    const wkt_reference_system etrs89(&area_dataset(), area_crs_text(4258));
    // Released on every way out (a failed assertion returns early).
    const std::unique_ptr<PJ_CONTEXT, PJ_CONTEXT* (*)(PJ_CONTEXT*)> owned(proj_context_create(), proj_context_destroy);
    PJ_CONTEXT* context = owned.get();
    proj_context_set_enable_network(context, 0);
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "to ETRS89" : "from ETRS89");
        wkt_transformation_chain chain(&area_dataset(), forward ? own : etrs89, forward ? etrs89 : own);
        ASSERT_TRUE(chain.built()) << chain.status_text();
        EXPECT_TRUE(chain.direct());
        PJ* raw = forward ? proj_create_crs_to_crs(context, own_proj, "EPSG:4258", nullptr)
                          : proj_create_crs_to_crs(context, "EPSG:4258", own_proj, nullptr);
        const std::unique_ptr<PJ, PJ* (*)(PJ*)> normalized(
            raw != nullptr ? proj_normalize_for_visualization(context, raw) : nullptr, proj_destroy);
        proj_destroy(raw);
        PJ* operation = normalized.get();
        ASSERT_NE(operation, nullptr);
        for (const auto& point : {std::pair<double, double>{5.4, 52.1}, {4.0, 51.5}, {-60.0, -30.0}}) {
            double x = point.first;
            double y = point.second;
            const PJ_COORD expected = proj_trans(operation, PJ_FWD, proj_coord(x, y, 0, 0));
            ASSERT_TRUE(chain.transform_point(x, y)) << chain.status_text();
            EXPECT_GT(metres_apart(4258, x, y, point.first, point.second), 50.0); // the step moved it
            EXPECT_LT(metres_apart(4258, x, y, expected.xy.x, expected.xy.y), 0.005)
                << x << " " << y << " against " << expected.xy.x << " " << expected.xy.y;
        }
    }
#endif
}
