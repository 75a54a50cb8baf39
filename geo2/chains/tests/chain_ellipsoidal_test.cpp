// Chains with geocentric and three-dimensional geographic systems against PROJ's C API
// (proj_create_crs_to_crs + proj_trans): geocentric coordinates inside one datum and across
// datums, from and to geographic and projected systems, and ellipsoidal heights that follow a
// datum change when both systems hold them (a two-dimensional side's height is taken as it is).
// Points lie inside, on the edge of and outside the areas of the datum operations; outside every
// one the chain converts nothing (status 3, the point as given).
#include "geo2/chains/reference_chain.h"
#include "geo2/chains/tests/chains_test_support.h"
#include "geo2/grids/settings.h"
#include "geo2/resources/geo2_initializer.h"

#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#if VEXLO_HAVE_PROJ_API
#include <proj.h>
#endif

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Vexlo::geo2;

namespace {

std::string proj_epsg(int64_t code)
{
    return "EPSG:" + std::to_string(code);
}

// PROJ's conversion of (x, y, z) between two codes; false when PROJ gives no finite point.
bool ellipsoidal_proj_convert(int64_t from, int64_t to, double& x, double& y, double& z)
{
    return proj_api_oracle::crs_to_crs_point(proj_epsg(from), proj_epsg(to), x, y, z);
}

enum class ellipsoidal_outcome { converted, refused };

struct ellipsoidal_case {
    int64_t from;
    int64_t to;
    // The point as longitude, latitude (degrees) and ellipsoidal height or height (metres) in
    // `given_in`, a geographic system of the source's datum; PROJ brings it into the source
    // system (a conversion inside the datum) when that is geocentric or projected.
    int64_t given_in;
    double lon;
    double lat;
    double height;
    ellipsoidal_outcome outcome;
    const char* where;
    // When set, PROJ's reference runs through these two systems (the geographic 3D twins of the
    // pair): the conversion into the first, the pair's datum change between the two, the
    // conversion out of the second. PROJ 9.1's own choice for a pair with a geocentric side
    // differs at some points from its choice for the twins (it takes ED50 to WGS 84 (1), 10 m,
    // in France, where ED50 to WGS 84 (17), 2 m, holds the point and is its choice for the
    // twins); the chain chooses as for the twins.
    int64_t twin_from = 0;
    int64_t twin_to = 0;
};

// PROJ's reference for a row: the pair's own operation, or the legs through the twins.
bool ellipsoidal_reference(const ellipsoidal_case& c, double& x, double& y, double& z)
{
    if (c.twin_from == 0) {
        return ellipsoidal_proj_convert(c.from, c.to, x, y, z);
    }
    return (c.from == c.twin_from || ellipsoidal_proj_convert(c.from, c.twin_from, x, y, z)) &&
           ellipsoidal_proj_convert(c.twin_from, c.twin_to, x, y, z) &&
           (c.twin_to == c.to || ellipsoidal_proj_convert(c.twin_to, c.to, x, y, z));
}

// Metres between two results of the target system: geocentric and projected coordinates
// directly, geographic ones by a local metric, with the height difference.
double ellipsoidal_metres_apart(const wkt_reference_system& target, double ax, double ay, double az, double bx,
                                double by, double bz)
{
    if (target.geocentric()) {
        return std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az - bz) * (az - bz));
    }
    double horizontal = std::hypot(ax - bx, ay - by);
    if (!target.projected()) {
        constexpr double degree = M_PI / 180.0;
        horizontal = std::hypot((ax - bx) * std::cos(ay * degree) * 6378137.0 * degree, (ay - by) * 6378137.0 * degree);
    }
    return std::hypot(horizontal, az - bz);
}

void check_ellipsoidal_cases(const std::vector<ellipsoidal_case>& cases)
{
    if (!chains_test::proj_api_present()) {
        return;
    }
    settings::set_directory(2, u"Shift");
    settings::set_extra_model_folders(proj_data_folders());
    std::map<std::pair<int64_t, int64_t>, std::unique_ptr<wkt_transformation_chain>> chains;
    for (const ellipsoidal_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + " at (" + std::to_string(c.lon) + ", " +
                     std::to_string(c.lat) + ", " + std::to_string(c.height) + "), " + c.where);
        std::unique_ptr<wkt_transformation_chain>& chain = chains[{c.from, c.to}];
        if (!chain) {
            chain = std::make_unique<wkt_transformation_chain>(
                &chains_test::dataset(), wkt_reference_system(&chains_test::dataset(), chains_test::crs_text(c.from)),
                wkt_reference_system(&chains_test::dataset(), chains_test::crs_text(c.to)));
        }
        ASSERT_TRUE(chain->built()) << chain->status_text();
        double x = c.lon;
        double y = c.lat;
        double z = c.height;
        if (c.given_in != c.from) {
            ASSERT_TRUE(ellipsoidal_proj_convert(c.given_in, c.from, x, y, z));
        }
        const double given[3] = {x, y, z};
        const bool converted = chain->transform_point(x, y, z);
        if (c.outcome == ellipsoidal_outcome::refused) {
            // No operation of the pair holds the point: nothing is applied.
            EXPECT_FALSE(converted);
            EXPECT_EQ(chain->status_code(), 3) << chain->status_text();
            EXPECT_EQ(x, given[0]);
            EXPECT_EQ(y, given[1]);
            EXPECT_EQ(z, given[2]);
            std::printf("[  3D      ] %lld -> %lld at (%.3f, %.3f, %.1f) %s: status %d\n",
                        static_cast<long long>(c.from), static_cast<long long>(c.to), c.lon, c.lat, c.height, c.where,
                        chain->status_code());
            continue;
        }
        ASSERT_TRUE(converted) << chain->status_text();
        EXPECT_EQ(chain->status_code(), 0);
        double px = given[0];
        double py = given[1];
        double pz = given[2];
        ASSERT_TRUE(ellipsoidal_reference(c, px, py, pz));
        const wkt_reference_system target(&chains_test::dataset(), chains_test::crs_text(c.to));
        const double distance = ellipsoidal_metres_apart(target, x, y, z, px, py, pz);
        std::printf("[  3D      ] %lld -> %lld at (%.3f, %.3f, %.1f) %s: (%.9f, %.9f, %.4f), PROJ (%.9f, %.9f, %.4f), "
                    "%.5f m apart (operation %lld)\n",
                    static_cast<long long>(c.from), static_cast<long long>(c.to), c.lon, c.lat, c.height, c.where, x, y,
                    z, px, py, pz, distance, static_cast<long long>(chain->last_area_operation()));
        // Within a millimetre in all three coordinates (the iterations of the geocentric inverse
        // stop at 0.1 mm).
        EXPECT_LT(distance, 0.001) << x << " " << y << " " << z << " against " << px << " " << py << " " << pz;
        if (c.twin_from != 0) {
            double dx = given[0];
            double dy = given[1];
            double dz = given[2];
            if (ellipsoidal_proj_convert(c.from, c.to, dx, dy, dz)) {
                std::printf("[  3D      ]   PROJ's own choice for the pair: (%.9f, %.9f, %.4f), %.5f m apart\n", dx, dy,
                            dz, ellipsoidal_metres_apart(target, x, y, z, dx, dy, dz));
            }
        }
    }
}

// Geocentric systems: inside one datum the conversion holds everywhere; across datums the
// dataset's operations of the two-dimensional twins apply within their areas.
TEST(TransformationChainEllipsoidal, GeocentricSystemsConvertAsProj)
{
    check_ellipsoidal_cases({
        // One datum: geographic <-> geocentric, also far outside the systems' areas.
        {4258, 4936, 4258, 10.0, 50.0, 0.0, ellipsoidal_outcome::converted, "inside"},
        {4258, 4936, 4258, -20.0, 75.0, 350.0, ellipsoidal_outcome::converted, "inside"},
        {4326, 4978, 4326, 10.0, 50.0, 0.0, ellipsoidal_outcome::converted, "inside"},
        {4326, 4978, 4326, -120.0, -45.0, 300.0, ellipsoidal_outcome::converted, "inside"},
        {4936, 4258, 4937, 10.0, 50.0, 120.0, ellipsoidal_outcome::converted, "inside"},
        {4978, 4326, 4979, 151.2, -33.9, -25.0, ellipsoidal_outcome::converted, "inside"},
        {4979, 4978, 4979, 150.0, -80.0, 2500.0, ellipsoidal_outcome::converted, "inside"},
        {4978, 4979, 4979, -60.0, 89.9, 10.0, ellipsoidal_outcome::converted, "near the pole"},
        {25832, 4936, 4258, 9.0, 50.0, 80.0, ellipsoidal_outcome::converted, "inside"},
        {4936, 25832, 4937, 9.0, 50.0, 80.0, ellipsoidal_outcome::converted, "inside"},
        // Across datums, geocentric on both sides.
        {4936, 4978, 4937, 10.0, 50.0, 100.0, ellipsoidal_outcome::converted, "inside"},
        {4978, 4936, 4979, 40.17, 60.0, 0.0, ellipsoidal_outcome::converted, "on the east edge"},
        {4978, 4936, 4979, 100.0, 0.0, 0.0, ellipsoidal_outcome::refused, "outside Europe"},
        {7842, 4938, 7843, 140.0, -30.0, 100.0, ellipsoidal_outcome::converted, "inside"},
        {4938, 7842, 4939, 173.34, -40.0, 0.0, ellipsoidal_outcome::converted, "on the east edge"},
        {7842, 4938, 7843, 10.0, 50.0, 0.0, ellipsoidal_outcome::refused, "outside Australia"},
        // Across datums, geocentric on one side, geographic or projected on the other.
        {4230, 4978, 4230, 2.0, 47.0, 100.0, ellipsoidal_outcome::converted, "inside France", 4230, 4979},
        {4978, 4230, 4979, 10.0, 50.0, 0.0, ellipsoidal_outcome::converted, "inside", 4979, 4230},
        {4230, 4978, 4230, 100.0, 0.0, 0.0, ellipsoidal_outcome::refused, "outside ED50's operations"},
        {23032, 4978, 4230, 9.0, 50.0, 100.0, ellipsoidal_outcome::converted, "inside", 4230, 4979},
        {4978, 23032, 4979, 9.0, 56.0, 40.0, ellipsoidal_outcome::converted, "inside Denmark", 4979, 4230},
        {4978, 25832, 4979, 9.0, 50.0, 0.0, ellipsoidal_outcome::converted, "inside"},
    });
}

// Three-dimensional geographic systems take the operations of their two-dimensional twins, point
// by point within their areas; between two of them the ellipsoidal height follows the datum
// change, from or to a two-dimensional system it is kept.
TEST(TransformationChainEllipsoidal, GeographicThreeDimensionalPairsConvertAsProj)
{
    check_ellipsoidal_cases({
        {4937, 4979, 4937, 10.0, 50.0, 100.0, ellipsoidal_outcome::converted, "inside"},
        {4937, 4979, 4937, -16.09, 60.0, 50.0, ellipsoidal_outcome::converted, "on the west edge"},
        {4937, 4979, 4937, 100.0, 0.0, 0.0, ellipsoidal_outcome::refused, "outside Europe"},
        {4979, 4937, 4979, 10.0, 50.0, 100.0, ellipsoidal_outcome::converted, "inside"},
        {4230, 4979, 4230, 2.0, 47.0, 100.0, ellipsoidal_outcome::converted, "inside France"},
        {4230, 4979, 4230, 10.0, 50.0, 100.0, ellipsoidal_outcome::converted, "inside"},
        {4230, 4979, 4230, 100.0, 0.0, 0.0, ellipsoidal_outcome::refused, "outside ED50's operations"},
        {4979, 4230, 4979, 10.0, 50.0, 100.0, ellipsoidal_outcome::converted, "inside"},
        {4979, 4230, 4979, 5.0, 62.5, 30.0, ellipsoidal_outcome::converted, "Norway offshore"},
        {4267, 4979, 4267, -100.0, 40.0, 100.0, ellipsoidal_outcome::converted, "inside"},
        {4267, 4979, 4267, -74.0, 41.0, 20.0, ellipsoidal_outcome::converted, "inside"},
        {4267, 4979, 4267, 10.0, 50.0, 0.0, ellipsoidal_outcome::refused, "outside NAD27's operations"},
        {7843, 4939, 7843, 140.0, -30.0, 100.0, ellipsoidal_outcome::converted, "inside"},
        {7843, 4939, 7843, 93.42, -20.0, 0.0, ellipsoidal_outcome::converted, "on the west edge"},
        {7843, 4939, 7843, 10.0, 50.0, 0.0, ellipsoidal_outcome::refused, "outside Australia"},
        {4939, 7843, 4939, 140.0, -30.0, 100.0, ellipsoidal_outcome::converted, "inside"},
        {4939, 7843, 4939, 115.86, -31.95, 2000.0, ellipsoidal_outcome::converted, "inside"},
        {4959, 4979, 4959, 175.0, -41.0, 100.0, ellipsoidal_outcome::converted, "inside"},
        {4959, 4979, 4959, 160.61, -40.0, 0.0, ellipsoidal_outcome::converted, "on the west edge"},
        {4959, 4979, 4959, 10.0, 50.0, 0.0, ellipsoidal_outcome::refused, "outside New Zealand"},
        // An operation registered on the geocentric systems (ONGD14 to WGS 84 (1), 0.1 m) weighed
        // with those of the 2D twins (ONGD14 to WGS 84 (2), 2 m).
        {7372, 4979, 7372, 57.0, 22.0, 100.0, ellipsoidal_outcome::converted, "inside Oman"},
        // A 3D system that two systems are built on (RGF93 and its longitude-first form).
        {4965, 4937, 4965, 2.5, 47.0, 50.0, ellipsoidal_outcome::converted, "inside France"},
    });
}

// PROJ's WKT 1 (GDAL's flavour) of a code, on one line; empty when PROJ has none.
std::string ellipsoidal_proj_wkt1(int64_t code)
{
#if VEXLO_HAVE_PROJ_API
    PJ_CONTEXT* context = proj_context_create();
    PJ* crs = proj_create(context, ("EPSG:" + std::to_string(code)).c_str());
    const char* options[] = {"MULTILINE=NO", nullptr};
    const char* text = crs != nullptr ? proj_as_wkt(context, crs, PJ_WKT1_GDAL, options) : nullptr;
    std::string result = text != nullptr ? text : "";
    proj_destroy(crs);
    proj_context_destroy(context);
    return result;
#else
    (void)code;
    return {};
#endif
}

std::string without_authorities(const std::string& text)
{
    wkt::wkt_object tree(text.data(), text.size());
    remove_authorities(tree);
    return tree.to_text();
}

// Systems written without their codes, or as GDAL writes a geocentric system (GEOCCS): read as
// the geocentric or three-dimensional system they are, not as the two-dimensional system of
// their name, and converted as PROJ converts the coded pair.
TEST(TransformationChainEllipsoidal, WrittenSystemsKeepTheirGeocentricOrThreeDimensionalForm)
{
    if (!chains_test::proj_api_present()) {
        return;
    }
    const std::string geoccs = ellipsoidal_proj_wkt1(4978);
    ASSERT_EQ(geoccs.rfind("GEOCCS[", 0), 0u) << geoccs;
    struct written_case {
        std::string source;
        std::string target;
        int64_t from; // the codes PROJ converts between
        int64_t to;
        double x;
        double y;
        double z;
    };
    const std::vector<written_case> cases = {
        {chains_test::crs_text(4326), geoccs, 4326, 4978, 10.0, 50.0, 0.0},
        {chains_test::crs_text(4326), without_authorities(geoccs), 4326, 4978, -120.0, -45.0, 300.0},
        {without_authorities(geoccs), chains_test::crs_text(4936), 4978, 4936, 4045456.405, 713323.114, 4862789.038},
        {without_authorities(chains_test::crs_text(7843)), without_authorities(chains_test::crs_text(4939)), 7843, 4939,
         140.0, -30.0, 100.0},
    };
    // Geocentric coordinates in another unit than the metre are refused with a message.
    const wkt_reference_system feet(&chains_test::dataset(),
                                    R"(GEOCCS["Feet",DATUM["D",SPHEROID["GRS 1980",6378137,298.257222101]],)"
                                    R"(PRIMEM["Greenwich",0],UNIT["foot",0.3048]])");
    EXPECT_FALSE(feet.valid());
    EXPECT_NE(feet.error().find("metres only"), std::string::npos) << feet.error();
    for (const written_case& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.target);
        const wkt_reference_system source(&chains_test::dataset(), c.source);
        const wkt_reference_system target(&chains_test::dataset(), c.target);
        ASSERT_TRUE(source.valid()) << source.error();
        ASSERT_TRUE(target.valid()) << target.error();
        wkt_transformation_chain chain(&chains_test::dataset(), source, target);
        ASSERT_TRUE(chain.built()) << chain.status_text();
        EXPECT_FALSE(chain.same_system());
        double x = c.x;
        double y = c.y;
        double z = c.z;
        ASSERT_TRUE(chain.transform_point(x, y, z)) << chain.status_text();
        double px = c.x;
        double py = c.y;
        double pz = c.z;
        ASSERT_TRUE(ellipsoidal_proj_convert(c.from, c.to, px, py, pz));
        const double distance = ellipsoidal_metres_apart(target, x, y, z, px, py, pz);
        std::printf("[  3D      ] written %lld -> %lld at (%.3f, %.3f, %.3f): (%.9f, %.9f, %.4f), %.5f m from PROJ\n",
                    static_cast<long long>(c.from), static_cast<long long>(c.to), c.x, c.y, c.z, x, y, z, distance);
        EXPECT_LT(distance, 0.001) << x << " " << y << " " << z << " against " << px << " " << py << " " << pz;
    }
}

// In the horizontal mode (1) a chain between two 3D systems converts the position and keeps the
// height as given; in the full mode, and through the operation named by its code, the height
// follows the datum change.
TEST(TransformationChainEllipsoidal, HorizontalModeKeepsTheHeight)
{
    if (!chains_test::proj_api_present()) {
        return;
    }
    wkt_transformation_chain chain(&chains_test::dataset(),
                                   wkt_reference_system(&chains_test::dataset(), chains_test::crs_text(4939)),
                                   wkt_reference_system(&chains_test::dataset(), chains_test::crs_text(7843)));
    ASSERT_TRUE(chain.built()) << chain.status_text();
    double px = 140.0;
    double py = -30.0;
    double pz = 100.0;
    ASSERT_TRUE(ellipsoidal_proj_convert(4939, 7843, px, py, pz));
    ASSERT_GT(std::fabs(pz - 100.0), 0.05); // GDA94 to GDA2020 moves the height by about 9 cm here
    // The operation named by its code (GDA94 to GDA2020 (1), PROJ's choice here) moves it alike.
    wkt_transformation_chain named(&chains_test::dataset(),
                                   wkt_reference_system(&chains_test::dataset(), chains_test::crs_text(4939)),
                                   wkt_reference_system(&chains_test::dataset(), chains_test::crs_text(7843)), 8048);
    ASSERT_TRUE(named.built()) << named.status_text();
    double nx = 140.0;
    double ny = -30.0;
    double nz = 100.0;
    ASSERT_TRUE(named.transform_point(nx, ny, nz)) << named.status_text();
    EXPECT_NEAR(nx, px, 1e-8);
    EXPECT_NEAR(ny, py, 1e-8);
    EXPECT_NEAR(nz, pz, 0.001);
    for (const int mode : {1, 0}) {
        chain.set_mode(mode);
        double x = 140.0;
        double y = -30.0;
        double z = 100.0;
        ASSERT_TRUE(chain.transform_point(x, y, z)) << chain.status_text();
        EXPECT_NEAR(x, px, 1e-8) << "mode " << mode;
        EXPECT_NEAR(y, py, 1e-8) << "mode " << mode;
        EXPECT_NEAR(z, mode == 1 ? 100.0 : pz, 0.001) << "mode " << mode;
    }
}

} // namespace
