// Compound systems (a horizontal system with heights above a vertical datum) and vertical-only
// systems through chains, against PROJ's C API (proj_create_crs_to_crs, proj_trans in three
// dimensions): the horizontal part takes, point by point, the operation its two-dimensional twin
// takes (the most accurate one in force whose area holds the point); a gravity-related height
// changes only between two different vertical systems (units, direction, a geoid model) and never
// through the ellipsoidal-height change of a horizontal datum shift. A point that no operation's
// area holds, and a code the dataset does not have, are refused with a reason.
#include "geo2/chains/chain_services.h"
#include "geo2/chains/reference_chain.h"
#include "geo2/chains/tests/chains_test_support.h"
#include "geo2/grids/settings.h"
#include "geo2/resources/geo2_initializer.h"

#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Vexlo::geo2;

namespace chain_compound_test {

void use_proj_grids()
{
    settings::set_directory(2, u"Shift");
    settings::set_extra_model_folders(proj_data_folders());
}

std::string epsg(int64_t code) { return "EPSG:" + std::to_string(code); }

// Metres between two results in the target's horizontal system (geographic: a local metric).
double metres_apart(bool geographic, double ax, double ay, double bx, double by)
{
    if (geographic) {
        return std::hypot(std::remainder(ax - bx, 360.0) * std::cos(ay * M_PI / 180.0) * 111320.0,
                          (ay - by) * 110574.0);
    }
    return std::hypot(ax - bx, ay - by);
}

struct pair_case {
    const char* what;
    int64_t from;
    int64_t to;
    int64_t from_horizontal; // the source's horizontal system (the point is projected into it)
    int64_t to_horizontal;   // the target's, for the metric of the comparison
    int64_t base;            // the geographic system the point below is given on
    double lon;
    double lat;
    double z;
    bool inside; // false: no operation of the pair holds the point, which is refused
    // Towards a two-dimensional system a height comes out in metres, positive up, where PROJ
    // passes the number through: the factor from the given height to that (0: PROJ's height).
    double metres_up = 0.0;
};

// Each row through one chain made by the chain services (with the EGM96 model list): inside, the
// position within 1 cm of PROJ's and the height within 1 cm; outside, status 3 with the point as
// given and a reason naming the pair.
void check_pairs(const std::vector<pair_case>& cases)
{
    VEXLO_REQUIRE_ORACLE(chains_test::proj_api_present(), "PROJ's C API and proj.db (packages libproj-dev, proj-data)");
    use_proj_grids();
    ASSERT_FALSE(settings::find_model_file_any_kind(u"egm96_15.gtx").empty()) << "egm96_15.gtx (package proj-data)";
    const auto geoids = chains_test::egm96_list();
    chain_services services(chains_test::dataset(), nullptr, nullptr, geoids.get());
    for (const pair_case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + std::to_string(c.from) + " -> " + std::to_string(c.to) + " at (" +
                     std::to_string(c.lon) + ", " + std::to_string(c.lat) + ")");
        const auto source = services.make_system(chains_test::crs_text(c.from));
        const auto target = services.make_system(chains_test::crs_text(c.to));
        ASSERT_NE(source, nullptr);
        ASSERT_NE(target, nullptr);
        const auto made = services.make_chain(*source, *target, 0);
        auto* chain = dynamic_cast<wkt_transformation_chain*>(made.get());
        ASSERT_NE(chain, nullptr);
        ASSERT_TRUE(chain->built()) << chain->error_text();
        // The point in the source's coordinates, by PROJ's projection on the source's datum.
        double x = c.lon;
        double y = c.lat;
        double unused = 0.0;
        if (c.from_horizontal != c.base) {
            ASSERT_TRUE(proj_api_oracle::crs_to_crs_point(epsg(c.base), epsg(c.from_horizontal), x, y, unused));
        }
        const double given_x = x;
        const double given_y = y;
        double z = c.z;
        const bool converted = chain->transform_point(x, y, z);
        double px = given_x;
        double py = given_y;
        double pz = c.z;
        const bool proj_converted = proj_api_oracle::crs_to_crs_point(epsg(c.from), epsg(c.to), px, py, pz);
        const bool geographic = chains_test::dataset().is_geographic_crs(c.to_horizontal);
        const double apart = converted && proj_converted ? metres_apart(geographic, x, y, px, py) : NAN;
        std::printf("[ COMPOUND ] %s %lld -> %lld: %s (status %d, step %lld, z %.4f), PROJ %s (z %.4f): %.4f m apart\n",
                    c.what, static_cast<long long>(c.from), static_cast<long long>(c.to),
                    converted ? "converted" : "refused", chain->status_code(),
                    static_cast<long long>(chain->last_area_operation()), z, proj_converted ? "converted" : "failed",
                    pz, apart);
        if (c.inside) {
            ASSERT_TRUE(converted) << chain->status_text() << ": " << chain->error_text();
            ASSERT_TRUE(proj_converted);
            EXPECT_EQ(chain->status_code(), 0);
            EXPECT_LT(apart, 0.01) << x << " " << y << " against PROJ's " << px << " " << py;
            if (c.metres_up == 0.0) {
                EXPECT_NEAR(z, pz, 0.01);
            } else {
                EXPECT_EQ(pz, c.z); // PROJ's number, unconverted
                EXPECT_NEAR(z, c.z * c.metres_up, 1e-9);
            }
        } else {
            EXPECT_FALSE(converted);
            EXPECT_EQ(chain->status_code(), 3);
            EXPECT_EQ(x, given_x);
            EXPECT_EQ(y, given_y);
            EXPECT_EQ(z, c.z);
            const std::string reason = chain->error_text();
            EXPECT_NE(reason.find(std::to_string(c.from)), std::string::npos) << reason;
            EXPECT_NE(reason.find(std::to_string(c.to)), std::string::npos) << reason;
            EXPECT_NE(reason.find("area"), std::string::npos) << reason;
        }
    }
}

} // namespace chain_compound_test

// Two compound systems on one vertical system keep the height; a compound system and a
// two-dimensional one keep it too (the latter has none of its own). (Between two vertical datums,
// NAP heights to LAT depths, see chain_vertical_test.cpp and chain_heights_test.cpp.)
TEST(ChainCompound, HeightsStayWhereTheVerticalSystemStays)
{
    chain_compound_test::check_pairs({
        {"NAP both sides", 9286, 7415, 4258, 28992, 4258, 5.123718, 51.521606, 100.0, true},
        {"NAP both sides, reversed", 7415, 9286, 28992, 4258, 4289, 5.123718, 51.521606, 100.0, true},
        {"NAP both sides, a depth below", 9286, 7415, 4258, 28992, 4258, 4.3, 52.1, -12.5, true},
        {"2D to NAP", 25831, 7415, 25831, 28992, 4258, 5.123718, 51.521606, 100.0, true},
        {"NAP to 2D", 7415, 4258, 28992, 4258, 4289, 5.123718, 51.521606, 100.0, true},
    });
}

// The horizontal part of a compound pair takes what its two-dimensional twin takes at the point:
// never a deprecated operation (15930 for NAD83(HARN) to WGS 84), never a superseded one (1112),
// the most accurate installed one whose area holds the point (6999 over 1191, 15948 over 1776);
// a point outside one operation's area but inside another's converts, one outside all is
// refused.
TEST(ChainCompound, HorizontalPartTakesThePointsOperation)
{
    constexpr double us_foot = 1200.0 / 3937.0; // metres, by the foot's definition
    chain_compound_test::check_pairs({
        {"deprecated 15930", 5499, 4326, 4152, 4326, 4152, -120.49, 36.501, 25.0, true},
        {"deprecated 15930 to NAD83", 5499, 4269, 4152, 4269, 4152, -120.49, 36.501, 25.0, true},
        {"NAD83 to HARN, Idaho", 8731, 4152, 2242, 4152, 4269, -114.3, 43.6, 25.0, true, us_foot},
        {"NAD83 to HARN, Idaho north", 8731, 4152, 2242, 4152, 4269, -115.9, 45.2, 25.0, true, us_foot},
        {"superseded 1112", 4289, 9705, 4289, 4326, 4289, 4.056447, 52.914311, 7.0, true},
        // 15851 (5 m) needs the NADCON grid conus.las/.los, which proj-data lacks: 1173 (10 m), as PROJ.
        {"NAD27: the best installed of 1173 and 15851", 26773, 9705, 26773, 4326, 4267, -111.485127, 40.191764, 7.0,
         true},
        {"44 m 1191 against 0.15 m 6999", 9707, 27040, 4326, 27040, 4326, 53.281913, 24.694232, 7.0, true},
        {"3 m 1776 against 0.9 m 15948", 3068, 5556, 3068, 25833, 4314, 13.6, 52.0, 50.0, true},
        {"Lusatia: outside 1776, inside another", 3068, 5556, 3068, 25833, 4314, 14.9, 51.2, 50.0, true},
        {"Berlin", 3068, 5556, 3068, 25833, 4314, 13.4, 52.5, 50.0, true},
        {"Sahara: outside every area", 3068, 5556, 3068, 25833, 4314, 13.4, 20.0, 50.0, false},
        {"North Atlantic: outside every area", 5499, 4326, 4152, 4326, 4152, -40.0, 30.0, 25.0, false},
    });
}

// A pair and its reverse take the same operation (reversed), with the geoid model of the compound
// side against ellipsoidal heights: a round trip closes.
TEST(ChainCompound, PairAndReverseAgainstEllipsoidalHeights)
{
    chain_compound_test::check_pairs({
        {"EGM96 to GDA2020 3D", 9707, 7843, 4326, 7843, 4326, 133.0, -25.0, 100.0, true},
        {"GDA2020 3D to EGM96", 7843, 9707, 7843, 4326, 7843, 133.0, -25.0, 100.0, true},
        {"EGM96 to WGS 84 3D", 9707, 4979, 4326, 4979, 4326, 10.0, 50.0, 100.0, true},
        {"ETRS89 3D to EGM96", 4937, 9707, 4937, 4326, 4258, 10.0, 50.0, 100.0, true},
    });
    // The operation each direction names for the point: one, reversed (the two-dimensional pair
    // takes the same).
    const auto geoids = chains_test::egm96_list();
    chain_services services(chains_test::dataset(), nullptr, nullptr, geoids.get());
    auto operation = [&services](int64_t from, int64_t to) {
        const auto source = services.make_system(chains_test::crs_text(from));
        const auto target = services.make_system(chains_test::crs_text(to));
        const auto made = services.make_chain(*source, *target, 0);
        auto* chain = dynamic_cast<wkt_transformation_chain*>(made.get());
        double x = 133.0;
        double y = -25.0;
        double z = 100.0;
        return chain != nullptr && chain->transform_point(x, y, z) ? chain->last_area_operation() : int64_t{0};
    };
    for (const auto& [from, to] : {std::pair<int64_t, int64_t>{9707, 7843}, {4326, 7844}, {4326, 7843}}) {
        SCOPED_TRACE(std::to_string(from) + " <-> " + std::to_string(to));
        const int64_t forward = operation(from, to);
        EXPECT_NE(forward, 0);
        EXPECT_EQ(operation(to, from), -forward);
        EXPECT_EQ(std::llabs(forward), 8450); // GDA2020 to WGS 84 (2), as PROJ takes
    }
}

// Vertical-only systems through the transform manager, with chain services made with and without
// a collection: each system has an id of its own, and heights convert as PROJ converts them (feet,
// depths); a code the dataset does not have is refused, named.
TEST(ChainCompound, VerticalSystemsWithAndWithoutACollection)
{
    VEXLO_REQUIRE_ORACLE(chains_test::proj_api_present(), "PROJ's C API and proj.db (packages libproj-dev, proj-data)");
    chain_compound_test::use_proj_grids();
    const auto geoids = chains_test::egm96_list();
    GeoCollection collection(chains_test::dataset(), geoids.get());
    ASSERT_EQ(collection.initialise(), -1); // no catalogues
    chain_services with_collection(chains_test::dataset(), &collection, nullptr, geoids.get());
    chain_services without_collection(chains_test::dataset(), nullptr, nullptr, geoids.get());
    struct vertical_case {
        int64_t from;
        int64_t to;
        double z;
    };
    const std::vector<vertical_case> cases = {
        {5703, 6360, 100.0}, // NAVD88 height to the same in US survey feet
        {6360, 5703, 328.0},
        {5703, 6357, 100.0}, // to NAVD88 depth
        {5714, 5715, 12.5},  // MSL height to MSL depth
        {5715, 5714, 3.0},
    };
    for (chain_services* services : {&with_collection, &without_collection}) {
        SCOPED_TRACE(services == &with_collection ? "with a collection" : "without a collection");
        TransformManager manager(*services);
        for (const vertical_case& c : cases) {
            SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
            const reference_system_handle from = manager.get_system(chains_test::crs_text(c.from));
            const reference_system_handle to = manager.get_system(chains_test::crs_text(c.to));
            ASSERT_FALSE(from.empty() || to.empty());
            EXPECT_NE(from.id(), to.id());
            EXPECT_NE(from.id(), TransformManager::no_system);
            EXPECT_NE(to.id(), TransformManager::no_system);
            const chain_ptr held = manager.get_chain(from, to);
            ASSERT_NE(held, nullptr) << manager.last_error();
            auto* chain = dynamic_cast<wkt_transformation_chain*>(held.get());
            ASSERT_NE(chain, nullptr);
            double x = -100.0;
            double y = 40.0;
            double z = c.z;
            ASSERT_TRUE(chain->transform_point(x, y, z)) << chain->status_text() << ": " << chain->error_text();
            double px = -100.0;
            double py = 40.0;
            double pz = c.z;
            ASSERT_TRUE(proj_api_oracle::crs_to_crs_point(chain_compound_test::epsg(c.from),
                                                          chain_compound_test::epsg(c.to), px, py, pz));
            std::printf("[ VERTICAL ] %lld -> %lld: %.4f, PROJ %.4f\n", static_cast<long long>(c.from),
                        static_cast<long long>(c.to), z, pz);
            EXPECT_NEAR(z, pz, 1e-6);
        }
        // Codes the dataset does not have: no system, and a chain between them is refused naming
        // the code.
        for (const uint32_t unknown : {9755u, 9990u}) {
            EXPECT_TRUE(services->wkt_by_code(unknown).empty());
            EXPECT_TRUE(manager.get_system(unknown).empty());
            EXPECT_NE(manager.last_error().find(std::to_string(unknown)), std::string::npos) << manager.last_error();
            EXPECT_EQ(manager.get_chain(unknown, 9000), nullptr);
            EXPECT_NE(manager.last_error().find(std::to_string(unknown)), std::string::npos) << manager.last_error();
            EXPECT_EQ(manager.get_chain(9000, unknown), nullptr);
            EXPECT_NE(manager.last_error().find(std::to_string(unknown)), std::string::npos) << manager.last_error();
        }
    }
}

// CH1903 to ETRS89 through swisstopo's grid (7674), which the dataset names CHENyx06_ETRS.gsb and
// proj-data installs as CHENYX06_etrs.gsb: found whatever the case of its name, and not passed
// over for the 1.5 m Helmert transformation 1646. Bern 1898 (Bern) to WGS 84 rotates to CH1903,
// then takes the same grid (7788, which supersedes the Helmert transformation 1766 of the same
// accuracy that PROJ 9.1 keeps). The oracle is PROJ's pipeline on the installed file.
TEST(ChainCompound, GridFoundWhateverTheCaseOfItsName)
{
    VEXLO_REQUIRE_ORACLE(chains_test::proj_api_present(), "PROJ's C API and proj.db (packages libproj-dev, proj-data)");
    chain_compound_test::use_proj_grids();
    ASSERT_FALSE(settings::find_model_file_any_kind(u"CHENYX06_etrs.gsb").empty())
        << "CHENYX06_etrs.gsb (package proj-data)";
    EXPECT_EQ(settings::installed_name_any_case(u"CHENyx06_ETRS.gsb"), u"CHENYX06_etrs.gsb");
    EXPECT_EQ(settings::installed_name_any_case(u"no_such_grid.gsb"), u"");
#if VEXLO_HAVE_PROJ_API
    const proj_api_oracle::pj_ptr pipeline(
        proj_create(proj_api_oracle::context(),
                    "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=hgridshift "
                    "+grids=CHENYX06_etrs.gsb +step +proj=unitconvert +xy_in=rad +xy_out=deg"));
    ASSERT_NE(pipeline, nullptr);
    constexpr double bern = 7.439583333333333; // Bern's meridian, degrees east of Greenwich
    const struct {
        int64_t from;
        int64_t to;
        int64_t grid_operation; // what the chain names for the point
    } pairs[] = {{4149, 4258, 7674}, {4801, 4326, 7788}};
    for (const auto& pair : pairs) {
        wkt_transformation_chain chain(&chains_test::dataset(),
                                       wkt_reference_system(&chains_test::dataset(), chains_test::crs_text(pair.from)),
                                       wkt_reference_system(&chains_test::dataset(), chains_test::crs_text(pair.to)));
        ASSERT_TRUE(chain.built()) << chain.error_text();
        for (const auto& [lon, lat] :
             {std::pair<double, double>{7.44, 46.95}, {8.54, 47.37}, {6.14, 46.2}, {9.8, 46.5}}) {
            SCOPED_TRACE(std::to_string(pair.from) + " at " + std::to_string(lon) + " " + std::to_string(lat));
            const PJ_COORD expected = proj_trans(pipeline.get(), PJ_FWD, proj_coord(lon, lat, 0, 0));
            ASSERT_NE(expected.xy.x, HUGE_VAL);
            // Bern 1898 (Bern) counts longitudes from Bern (its datum is CH1903's).
            double x = pair.from == 4801 ? lon - bern : lon;
            double y = lat;
            double z = 50.0;
            ASSERT_TRUE(chain.transform_point(x, y, z)) << chain.status_text();
            const double apart = chain_compound_test::metres_apart(true, x, y, expected.xy.x, expected.xy.y);
            std::printf("[ COMPOUND ] %lld -> %lld at (%.2f, %.2f): step %lld, %.4f m from PROJ's grid pipeline\n",
                        static_cast<long long>(pair.from), static_cast<long long>(pair.to), lon, lat,
                        static_cast<long long>(chain.last_area_operation()), apart);
            EXPECT_EQ(chain.last_area_operation(), pair.grid_operation);
            EXPECT_LT(apart, 0.01);
            EXPECT_EQ(z, 50.0);
        }
    }
#endif
}

// A vertical system against a geographic or compound one, and a pair with no operation between
// them, give no chain, and the chain says why, naming the systems.
TEST(ChainCompound, RefusalsGiveReasons)
{
    chain_compound_test::use_proj_grids();
    const auto geoids = chains_test::egm96_list();
    chain_services services(chains_test::dataset(), nullptr, nullptr, geoids.get());
    struct refusal_case {
        int64_t from;
        int64_t to;
        const char* reason; // the start of the error text
    };
    const std::vector<refusal_case> cases = {
        {5703, 4326, "The vertical system EPSG:5703 (NAVD88 height) holds heights without positions"},
        {4326, 5703, "The vertical system EPSG:5703 (NAVD88 height) holds heights without positions"},
        {5703, 9707, "The vertical system EPSG:5703 (NAVD88 height) holds heights without positions"},
        {9707, 5703, "The vertical system EPSG:5703 (NAVD88 height) holds heights without positions"},
        {5773, 9707, "The vertical system EPSG:5773 (EGM96 height) holds heights without positions"},
        {5703, 5499, "The vertical system EPSG:5703 (NAVD88 height) holds heights without positions"},
        {5703, 7415, "The vertical system EPSG:5703 (NAVD88 height) holds heights without positions"},
        // Against ellipsoidal heights the geoid model is what is missing.
        {5703, 4979, "No geoid model of NAVD88 height (EPSG:5703) is in the model list"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        const auto source = services.make_system(chains_test::crs_text(c.from));
        const auto target = services.make_system(chains_test::crs_text(c.to));
        const auto made = services.make_chain(*source, *target, 0);
        auto* chain = dynamic_cast<wkt_transformation_chain*>(made.get());
        ASSERT_NE(chain, nullptr);
        EXPECT_FALSE(chain->built());
        EXPECT_EQ(chain->error_text().rfind(c.reason, 0), 0u) << chain->error_text();
        const int64_t other = c.from == 5703 || c.from == 5773 ? c.to : c.from;
        if (c.to != 4979) {
            EXPECT_NE(chain->error_text().find("EPSG:" + std::to_string(other)), std::string::npos)
                << chain->error_text();
        }
    }
}

// A point that a step of the pipeline cannot convert (here beyond the reach of the transverse
// Mercator series, 75.6 degrees from zone 12's central meridian) is refused with the step's own
// reason, forward, inverse and between two zones; a point inside the reach converts as before.
TEST(ChainCompound, APointAStepCannotConvertIsRefusedWithTheStepsReason)
{
    chain_services services(chains_test::dataset());
    struct reach_case {
        int64_t from;
        int64_t to;
        double x;
        double y;
    };
    const std::vector<reach_case> cases = {
        {4326, 32612, -35.406799, 5.370499},
        {32612, 4326, 1.4e7, 6.0e5}, // 13,500 km east of the meridian: beyond the reach
        {32631, 32612, -4110038.567, 757731.765}, // the first point, from UTM zone 31N
    };
    for (const reach_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        const auto source = services.make_system(chains_test::crs_text(c.from));
        const auto target = services.make_system(chains_test::crs_text(c.to));
        const auto made = services.make_chain(*source, *target, 0);
        auto* chain = dynamic_cast<wkt_transformation_chain*>(made.get());
        ASSERT_NE(chain, nullptr);
        ASSERT_TRUE(chain->built()) << chain->error_text();
        double x = c.x;
        double y = c.y;
        double z = 0.0;
        EXPECT_FALSE(chain->transform_3d(x, y, z));
        EXPECT_EQ(chain->status_code(), 3);
        EXPECT_NE(chain->error_text().find("too far from the central meridian"), std::string::npos)
            << chain->error_text();
        EXPECT_NE(chain->error_text().find(chain_compound_test::epsg(c.from)), std::string::npos) << chain->error_text();
        // The next point, inside the reach, converts and says nothing of the refusal.
        x = c.from == 4326 ? -111.0 : 500000.0;
        y = c.from == 4326 ? 40.0 : 4427757.0;
        EXPECT_TRUE(chain->transform_3d(x, y, z));
        EXPECT_EQ(chain->status_code(), 0);
        EXPECT_EQ(chain->error_text(), "");
    }
}

// A chain that cannot be built because a side's projection method is not one this library has
// says so through the transform manager, naming the system by its EPSG code and the method, with
// and without a collection.
TEST(ChainCompound, UnsupportedProjectionMethodsAreNamed)
{
    const auto geoids = chains_test::egm96_list();
    GeoCollection collection(chains_test::dataset(), geoids.get());
    ASSERT_EQ(collection.initialise(), -1); // no catalogues
    chain_services with_collection(chains_test::dataset(), &collection, nullptr, geoids.get());
    chain_services without_collection(chains_test::dataset(), nullptr, nullptr, geoids.get());
    struct unsupported_case {
        int64_t from;
        int64_t to;
        int64_t unsupported; // the system whose method is missing
        const char* method;  // the method's name, as the dataset gives it
    };
    const std::vector<unsupported_case> cases = {
        {4156, 5514, 5514, "Krovak"},
        {4326, 8352, 8352, "Krovak"},
        {4666, 5017, 5017, "Bonne"},
        {4904, 2963, 2963, "Bonne"},
        {4326, 6933, 6933, "Lambert Cylindrical Equal Area"},
        {4326, 8858, 8858, "Equal Earth"},
        {3993, 4326, 3993, "Guam"},
        {4326, 6250, 6250, "Colombia Urban"},
        {4326, 22300, 22300, "Tunisia Mining Grid"},
    };
    for (chain_services* services : {&with_collection, &without_collection}) {
        SCOPED_TRACE(services == &with_collection ? "with a collection" : "without a collection");
        TransformManager manager(*services);
        for (const unsupported_case& c : cases) {
            SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
            const reference_system_handle from = manager.get_system(chains_test::crs_text(c.from));
            const reference_system_handle to = manager.get_system(chains_test::crs_text(c.to));
            EXPECT_EQ(manager.get_chain(from, to), nullptr);
            const std::string error = manager.last_error();
            std::printf("[ UNSUPPORTED ] %s\n", error.c_str());
            EXPECT_NE(error.find("The system EPSG:" + std::to_string(c.unsupported)), std::string::npos) << error;
            EXPECT_NE(error.find(std::string("its projection method, ") + c.method), std::string::npos) << error;
            EXPECT_NE(error.find("is not one this library has"), std::string::npos) << error;
            EXPECT_EQ(error.find("1073741"), std::string::npos) << error; // no internal handle
        }
    }
}
