// Vertical model chains end to end: a coordinate manager whose vertical datum holds an EGM96
// geoid model (located in the geoid model directory) and a fixed offset; ellipsoidal heights
// through the conversions to vertical-datum heights and back, against PROJ's vgridshift on the
// same grid file.
#include "geo2/grids/tests/scoped_geoid_directory.h"
#include "geo2/grids/loader_registry.h"
#include "geo2/grids/settings.h"
#include "geo2/grids/vertical_model.h"
#include "geo2/manager/coordinate_manager.h"
#include "geo2/manager/vertical_datum.h"
#include "geo2/operations/tests/cct_oracle.h"

#include "foundation/base/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace Vexlo::geo2;

namespace vertical_models_test {

constexpr const char* egm96 = "/usr/share/proj/egm96_15.gtx";

// Heights of a TIN model on a plane in UTM 31 metres, so that any triangulation gives the
// plane's value.
double plane(double e, double n) { return 40.0 + 2e-5 * (e - 500000.0) - 3e-5 * (n - 6094000.0); }

// Hands out a lattice of points on the plane (no triangles: the model triangulates them) for
// the file "plane.sgfvom"; any other file does not load.
class plane_loader : public tin_loader {
public:
    void register_format() override { register_prototype("sgf", *this); }
    std::unique_ptr<tin_loader> create() const override { return std::make_unique<plane_loader>(); }
    bool load(tin_model& model, std::vector<tin_area>& areas) override
    {
        if (file_name().find("plane.sgfvom") == std::string::npos) {
            return false;
        }
        model = {};
        areas.clear();
        for (double e = 496000.0; e <= 504000.0; e += 500.0) {
            for (double n = 6090000.0; n <= 6100000.0; n += 500.0) {
                model.vertices.push_back({e, n, plane(e, n)});
            }
        }
        return true;
    }
};

} // namespace vertical_models_test

using namespace vertical_models_test;

TEST(VerticalModelChain, GeoidAndOffsetThroughTheConversions)
{
    REQUIRE_CCT();
    ASSERT_TRUE(std::filesystem::exists(egm96)) << egm96 << " is missing (Debian package proj-data)";
    const grid_test::scoped_geoid_directory geoid("/usr/share/proj");

    coordinate_manager m;
    m.add_datum(geodetic_datum("WGS 84", grs_1980(), greenwich()));
    m.select_datum(0);
    m.set_utm_zone(31, true);
    grid_model_parameters p;
    p.name = "EGM96 - WGS 84";
    p.set_file_name("egm96_15.gtx", false);
    p.set_file_format("gtx", false);
    p.set_interpolation_method(0, false);
    vertical_datum vd("EGM96 height");
    vd.set_datum_name("WGS 84");
    ASSERT_NE(vd.add_model(geoid_model(p, "", -1)), nullptr);
    ASSERT_NE(vd.add_fixed_offset(0.5, "", -1), nullptr);
    ASSERT_NE(m.add_vertical_datum(vd), nullptr);
    m.build_operations();
    const std::vector<std::string> files = m.model_file_names();
    EXPECT_NE(std::find_if(files.begin(), files.end(),
                           [](const std::string& f) { return f.find("egm96_15.gtx") != std::string::npos; }),
              files.end())
        << "the set-up lists the geoid model's file";

    const std::vector<std::array<double, 4>> points{
        {2.35, 48.85, 100.0, 0}, {4.9, 52.37, 10.0, 0}, {1.1, 43.6, -20.0, 0}, {5.0, 60.0, 0.0, 0}};
    const auto with_n = cct_oracle::run(std::string("+proj=vgridshift +grids=") + egm96 + " +multiplier=1", points);
    ASSERT_EQ(with_n.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const double h = points[i][2];
        const double n = with_n[i].z - h;
        uint16_t valid = 0;
        m.set_source({points[i][0], points[i][1], h}, 0, 0x0212);
        const point3 vertical = m.target(0, 0x0222, &valid);
        ASSERT_TRUE(valid != 0 && valid < 0x100) << i;
        EXPECT_NEAR(vertical.z, h - n - 0.5, 1e-4) << i;
        // Through the projection: the same height.
        const point3 projected = m.target(0, 0x1024, &valid);
        EXPECT_NEAR(projected.z, h - n - 0.5, 1e-4) << i;
        // And back to the ellipsoidal height.
        m.set_source(vertical, 0, 0x0222);
        EXPECT_NEAR(m.target(0, 0x0212, &valid).z, h, 1e-4) << i;
    }
}

// A TIN model works in projected metres: the vertical datum reaches it through the projection.
TEST(VerticalModelChain, TinModelThroughTheProjection)
{
    plane_loader().register_format();
    coordinate_manager m;
    m.add_datum(geodetic_datum("ETRS89", grs_1980(), greenwich()));
    m.select_datum(0);
    m.set_utm_zone(31, true);
    grid_model_parameters p;
    p.name = "Plane - ETRS89";
    p.set_file_name("plane.sgfvom", false);
    p.set_file_path("/models", false);
    p.set_file_format("sgf", false);
    vertical_datum vd("Plane height");
    vd.set_datum_name("ETRS89");
    ASSERT_NE(vd.add_model(geoid_model(p, "", -1)), nullptr);
    ASSERT_NE(m.add_vertical_datum(vd), nullptr);
    m.build_operations();

    for (const auto& [lon, lat] : std::vector<std::pair<double, double>>{{3.0, 55.0}, {3.02, 55.01}, {2.97, 54.96}}) {
        uint16_t valid = 0;
        m.set_source({lon, lat, 100.0}, 0, 0x0212);
        const point3 grid = m.target(0, 0x1014, &valid);
        const point3 vertical = m.target(0, 0x1024, &valid);
        ASSERT_TRUE(valid != 0 && valid < 0x100) << lon << ", " << lat;
        EXPECT_NEAR(vertical.z, 100.0 - plane(grid.x, grid.y), 1e-6) << lon << ", " << lat;
    }
    // Outside the TIN: the height step fails and says so.
    uint16_t valid = 0;
    m.set_source({3.5, 56.0, 100.0}, 0, 0x0212);
    (void)m.target(0, 0x1024, &valid);
    EXPECT_NE(valid & 0x0200, 0) << "a point outside the TIN is marked";
}
