// Conversions through the coordinate manager between the datums of a small world joined by EPSG
// Helmert and geocentric-translation transformations, checked point by point against PROJ's cct
// running the pipeline of the same steps.
#include "geo2/manager/tests/manager_world.h"

#include "geo2/operations/tests/cct_oracle.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace Vexlo::geo2;

namespace world_test {

using manager_world::datums;

// Sample points: longitude, latitude (degrees), ellipsoidal height (m), time.
const std::vector<std::array<double, 4>>& sample_points()
{
    static const std::vector<std::array<double, 4>> points{
        {2.0, 50.0, 100.0, 0.0},  {-3.2, 55.9, 40.0, 0.0}, {-100.0, 40.0, 1500.0, 0.0},
        {10.75, 59.9, 0.0, 0.0},  {-75.0, 45.0, -20.0, 0.0},
    };
    return points;
}

// The expected chain of this world: directly when a definition joins the two datums, else
// through WGS 84, to which every datum is joined.
std::vector<std::string> expected_path(const std::string& a, const std::string& b)
{
    bool inverse = false;
    if (a == b) {
        return {a};
    }
    if (manager_world::joining(a, b, inverse)) {
        return {a, b};
    }
    return {a, "WGS 84", b};
}

std::vector<std::string> chain_datums(const datum_transformation& chain)
{
    std::vector<std::string> names;
    for (int i = 0; i < static_cast<int>(chain.size()); ++i) {
        const operation* op = chain.operation_at(i);
        if (op && op->kind() == operation_geodetic_datum) {
            names.push_back(op->input().name);
        }
    }
    return names;
}

// Degrees of arc within 2e-9 (0.2 mm) and heights within 0.5 mm: the geocentric to geographic
// iteration stops at 1.57e-11 rad and 0.1 mm.
void expect_geographic(const point3& got, const point3& want, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, 2e-9) << what;
    EXPECT_NEAR(got.y, want.y, 2e-9) << what;
    EXPECT_NEAR(got.z, want.z, 5e-4) << what;
}

} // namespace world_test

using namespace world_test;

TEST(WorldChains, EveryPairTakesTheShortestChainAndMatchesProj)
{
    REQUIRE_CCT();
    coordinate_manager m = manager_world::make_manager("ED50");
    m.build_operations();
    ASSERT_EQ(m.datum_count(), 6) << "the world names WGS 84, so nothing is derived";
    EXPECT_EQ(m.wgs84_mode(), wgs84_mode_named);
    for (const auto& source : datums()) {
        for (const auto& target : datums()) {
            const int32_t s = m.index_of(source.name);
            const int32_t t = m.index_of(target.name);
            const std::vector<std::string> path = expected_path(source.name, target.name);
            const datum_transformation* chain = m.find_chain(s, t);
            ASSERT_NE(chain, nullptr) << source.name << " to " << target.name;
            EXPECT_EQ(chain_datums(*chain), path) << source.name << " to " << target.name;
            const std::string pipeline = manager_world::geographic_pipeline(path);
            const auto want = cct_oracle::run(pipeline, sample_points());
            ASSERT_EQ(want.size(), sample_points().size()) << pipeline;
            for (size_t i = 0; i < want.size(); ++i) {
                const auto& p = sample_points()[i];
                m.set_source({p[0], p[1], p[2]}, s, 0x0212);
                uint16_t valid = 0;
                const point3 got = m.target(t, 0x0212, &valid);
                EXPECT_TRUE(valid != 0 && valid < 0x100) << pipeline;
                expect_geographic(got, want[i], std::string(source.name) + " to " + target.name);
            }
        }
    }
}

TEST(WorldChains, ProjectedEd50ToProjectedEtrs89MatchesProj)
{
    REQUIRE_CCT();
    // A set-up reads UTM 31N on ED50 down to geographic ETRS89; a second one, whose current
    // datum is ETRS89, projects that with UTM 31N.
    coordinate_manager source = manager_world::make_manager("ED50");
    source.set_utm_zone(31, true);
    source.build_operations();
    coordinate_manager target = manager_world::make_manager("ETRS89");
    target.set_utm_zone(31, true);
    target.build_operations();
    const int32_t ed50 = source.index_of("ED50");
    const int32_t etrs89 = source.index_of("ETRS89");
    ASSERT_EQ(etrs89, target.index_of("ETRS89"));

    const std::vector<std::array<double, 4>> points{
        {500000.0, 5500000.0, 50.0, 0.0}, {300123.4, 4650000.0, 0.0, 0.0}, {699876.5, 6600000.0, 300.0, 0.0},
        {420000.0, 5800000.0, -10.0, 0.0},
    };
    const std::string pipeline = "+proj=pipeline +step +inv +proj=utm +zone=31 +ellps=intl +step +proj=cart "
                                 "+ellps=intl" +
                                 manager_world::path_steps({"ED50", "ETRS89"}) +
                                 " +step +inv +proj=cart +ellps=GRS80 +step +proj=utm +zone=31 +ellps=GRS80";
    const auto want = cct_oracle::run(pipeline, points);
    ASSERT_EQ(want.size(), points.size()) << pipeline;
    for (size_t i = 0; i < points.size(); ++i) {
        source.set_source({points[i][0], points[i][1], points[i][2]}, ed50, 0x1004);
        uint16_t valid = 0;
        const point3 geographic = source.target(etrs89, 0x0102, &valid);
        ASSERT_TRUE(valid != 0 && valid < 0x100);
        target.set_source(geographic, etrs89, 0x0102);
        const point3 got = target.target(etrs89, 0x1004, &valid);
        ASSERT_TRUE(valid != 0 && valid < 0x100);
        // The Transverse Mercator series agrees with PROJ's to well below a millimetre within a
        // zone; each conversion runs it twice.
        EXPECT_NEAR(got.x, want[i].x, 1e-3) << i;
        EXPECT_NEAR(got.y, want[i].y, 1e-3) << i;
        EXPECT_NEAR(got.z, want[i].z, 5e-4) << i;
    }
}

TEST(WorldChains, CopiesAndMovesConvertLikeTheOriginal)
{
    coordinate_manager m = manager_world::make_manager("OSGB36");
    m.build_operations();
    const int32_t osgb = m.index_of("OSGB36");
    const int32_t nad27 = m.index_of("NAD27");
    m.set_source({-1.5, 53.0, 80.0}, osgb, 0x0212);
    const point3 want = m.target(nad27, 0x0212);

    coordinate_manager copy(m);
    coordinate_manager assigned;
    assigned = m;
    coordinate_manager moved(std::move(copy));
    for (coordinate_manager* c : {&assigned, &moved}) {
        ASSERT_TRUE(c->has_operations());
        EXPECT_EQ(c->datum_name(), "OSGB36");
        c->set_source({-1.5, 53.0, 80.0}, osgb, 0x0212);
        uint16_t valid = 0;
        const point3 got = c->target(nad27, 0x0212, &valid);
        EXPECT_TRUE(valid != 0 && valid < 0x100);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.z, want.z);
    }
    // The moved-from manager is empty and converts nothing.
    EXPECT_EQ(copy.datum_count(), 0);
    EXPECT_FALSE(copy.has_operations());
    EXPECT_FALSE(copy.is_prepared());
    // Destroying the original leaves the copies working (nothing points back into it).
    {
        coordinate_manager gone(std::move(m));
    }
    moved.set_source({-2.0, 52.0, 10.0}, osgb, 0x0212);
    uint16_t valid = 0;
    moved.target(nad27, 0x0212, &valid);
    EXPECT_TRUE(valid != 0 && valid < 0x100);
}
