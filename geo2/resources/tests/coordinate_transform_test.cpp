// The coordinate transform: its states, the presets on real set-ups end to end against PROJ's
// cct, units, the inverse and copies.
#include "geo2/resources/coordinate_transform.h"

#include "geo2/grids/settings.h"
#include "geo2/operations/tests/cct_oracle.h"
#include "geo2/wkt/tests/egm96_setup.h"
#include "setups.h"

#include "foundation/base/unicode.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

using namespace Vexlo::geo2;
using resources_test::read_setup;

namespace {

const std::vector<std::array<double, 4>> wgs84_points{
    {2.35, 48.85, 45.0, 0}, {4.9, 52.37, -2.0, 0}, {0.5, 51.0, 120.0, 0}, {6.1, 43.3, 900.0, 0}};

// The model directories of the geodetic settings searched for the geoid file, set for one test.
class extra_model_folder {
public:
    explicit extra_model_folder(const std::string& folder) : old_(settings::extra_model_folders())
    {
        settings::set_extra_model_folders({utf8_to_utf16(folder)});
    }
    ~extra_model_folder() { settings::set_extra_model_folders(old_); }
    extra_model_folder(const extra_model_folder&) = delete;
    extra_model_folder& operator=(const extra_model_folder&) = delete;

private:
    std::vector<std::u16string> old_;
};

} // namespace

TEST(CoordinateTransform, UnsetEmptyAndPassThrough)
{
    coordinate_transform t;
    EXPECT_FALSE(t.is_ready());
    EXPECT_FALSE(t.is_usable());
    EXPECT_EQ(t.transform_point({1, 2, 3}), point3{});
    EXPECT_EQ(t.apply({1, 2, 3}), point3{});
    EXPECT_EQ(t.tag(), 0x63747266u);

    EXPECT_EQ(t.set_transform_manager(transform_manager()), nullptr);
    EXPECT_FALSE(t.is_ready());
    EXPECT_FALSE(t.select_wgs84_geographic_to_grid());
    EXPECT_EQ(t.transform_point({1, 2, 3}), point3{});
    EXPECT_EQ(t.transform_between_names({1, 2, 3}, "a", 0x212, "b", 0x212), point3{});

    EXPECT_TRUE(t.select_pass_through());
    EXPECT_TRUE(t.nothing_selected());
    EXPECT_EQ(t.transform_point({1, 2, 3}), (point3{1, 2, 3}));
    EXPECT_EQ(t.transform_point_inverse({1, 2, 3}), (point3{1, 2, 3}));
    t.reset();
    EXPECT_EQ(t.transform_point({1, 2, 3}), point3{});
}

// WGS 84 degrees to ED50 / UTM 31N and back, against PROJ's pipeline of the same steps.
TEST(CoordinateTransform, UtmPresetsAgainstProj)
{
    REQUIRE_CCT();
    coordinate_transform t;
    ASSERT_NE(t.set_transform_manager(read_setup(resources_test::utm31_ed50())), nullptr);
    EXPECT_EQ(t.current_datum_name(), "ED50");
    EXPECT_EQ(t.wgs84_datum_name(), "WGS 84");
    ASSERT_TRUE(t.select_wgs84_geographic_to_grid());
    ASSERT_TRUE(t.is_ready());
    const auto expected = cct_oracle::run(resources_test::utm31_ed50_from_wgs84, wgs84_points);
    ASSERT_EQ(expected.size(), wgs84_points.size());
    const std::unique_ptr<transform> back = t.inverse();
    for (size_t i = 0; i < wgs84_points.size(); ++i) {
        const point3 in{wgs84_points[i][0], wgs84_points[i][1], wgs84_points[i][2]};
        const point3 grid = t.transform_point(in);
        EXPECT_NEAR(grid.x, expected[i].x, 1e-3) << i;
        EXPECT_NEAR(grid.y, expected[i].y, 1e-3) << i;
        EXPECT_NEAR(grid.z, expected[i].z, 1e-3) << i;
        const point3 again = back->apply(grid);
        EXPECT_NEAR(again.x, in.x, 1e-9) << i;
        EXPECT_NEAR(again.y, in.y, 1e-9) << i;
        EXPECT_NEAR(again.z, in.z, 1e-4) << i;
        EXPECT_EQ(t.transform_point_inverse(grid).y, again.y);
        const point2 flat = t.transform_2d({in.x, in.y});
        const point3 flat3 = t.transform_point({in.x, in.y, 0.0});
        EXPECT_EQ(flat.x, flat3.x);
        EXPECT_EQ(flat.y, flat3.y);
    }

    // Geographic to grid on the set-up's own datum: ED50 degrees.
    ASSERT_TRUE(t.select_geographic_to_grid());
    const auto on_ed50 = cct_oracle::run("+proj=utm +zone=31 +ellps=intl", wgs84_points);
    ASSERT_EQ(on_ed50.size(), wgs84_points.size());
    const point3 g = t.transform_point({wgs84_points[0][0], wgs84_points[0][1], 0.0});
    EXPECT_NEAR(g.x, on_ed50[0].x, 1e-3);
    EXPECT_NEAR(g.y, on_ed50[0].y, 1e-3);

    // Geocentric and back through the two presets.
    ASSERT_TRUE(t.select_geographic_to_geocentric());
    const point3 xyz = t.transform_point({2.0, 50.0, 10.0});
    const auto cart = cct_oracle::run("+proj=cart +ellps=intl", std::vector<std::array<double, 4>>{{2.0, 50.0, 10.0, 0}});
    ASSERT_EQ(cart.size(), 1u);
    EXPECT_NEAR(xyz.x, cart[0].x, 1e-4);
    EXPECT_NEAR(xyz.y, cart[0].y, 1e-4);
    EXPECT_NEAR(xyz.z, cart[0].z, 1e-4);
    ASSERT_TRUE(t.select_geocentric_to_geographic());
    const point3 geo = t.transform_point(xyz);
    EXPECT_NEAR(geo.x, 2.0, 1e-10);
    EXPECT_NEAR(geo.y, 50.0, 1e-10);
    EXPECT_NEAR(geo.z, 10.0, 1e-4);
}

// The set-up's own linear unit (US survey feet) is what the presets' 0x8000 asks for; grid units
// of 0x1000 bring the grid side back to metres.
TEST(CoordinateTransform, OwnUnitsAndUnitSelection)
{
    REQUIRE_CCT();
    coordinate_transform t;
    ASSERT_NE(t.set_transform_manager(
                  read_setup(resources_test::utm31_ed50(R"(UNIT["US survey foot",0.304800609601219])"))),
              nullptr);
    ASSERT_TRUE(t.select_wgs84_geographic_to_grid());
    // WKT 1 gives the false easting in the projected unit: 500000 US survey feet.
    const auto in_feet = cct_oracle::run(
        "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=cart +ellps=WGS84 "
        "+step +inv +proj=helmert +x=-87 +y=-98 +z=-121 +step +inv +proj=cart +ellps=intl "
        "+step +proj=tmerc +lat_0=0 +lon_0=3 +k=0.9996 +x_0=152400.30480060960 +y_0=0 +ellps=intl +units=us-ft",
        wgs84_points);
    ASSERT_EQ(in_feet.size(), wgs84_points.size());
    const double foot = 0.304800609601219;
    const point3 in{wgs84_points[1][0], wgs84_points[1][1], wgs84_points[1][2]};
    const point3 feet = t.transform_point(in);
    EXPECT_NEAR(feet.x, in_feet[1].x, 1e-3);
    EXPECT_NEAR(feet.y, in_feet[1].y, 1e-3);
    EXPECT_EQ(t.grid_units(), 0x8000);

    t.set_grid_units(0x1000);
    EXPECT_EQ(t.grid_units(), 0x1000);
    const point3 m = t.transform_point(in);
    EXPECT_NEAR(m.x, in_feet[1].x * foot, 1e-3);
    EXPECT_NEAR(m.y, in_feet[1].y * foot, 1e-3);

    // Geographic side to radians and metres: no unit bits left, which reads as radians.
    EXPECT_EQ(t.geographic_units(), 0x8200);
    t.set_geographic_units(0x100, 0x1000);
    EXPECT_EQ(t.geographic_units(), 0x100);
    const point3 from_radians = t.transform_point({in.x / degrees_per_radian, in.y / degrees_per_radian, in.z});
    EXPECT_NEAR(from_radians.x, m.x, 1e-4);
    EXPECT_NEAR(from_radians.y, m.y, 1e-4);
}

// A site grid fitted onto the projection: local coordinates to ED50 geographic; the oracle is
// the similarity by hand and PROJ's inverse UTM.
TEST(CoordinateTransform, LocalGridAgainstProj)
{
    REQUIRE_CCT();
    coordinate_transform t;
    ASSERT_NE(t.set_transform_manager(read_setup(resources_test::site_grid())), nullptr);
    ASSERT_TRUE(t.select_grid_to_geographic());
    const std::vector<std::array<double, 2>> local{{0, 0}, {10, 20}, {-300, 150}};
    std::vector<std::array<double, 4>> utm;
    for (const auto& l : local) {
        // Scale 2 and a quarter turn: local x runs along grid north, local y towards grid west.
        utm.push_back({450000.0 - 2.0 * l[1], 5800000.0 + 2.0 * l[0], 0.0, 0});
    }
    const auto expected = cct_oracle::run("+proj=utm +zone=31 +ellps=intl", utm, true);
    ASSERT_EQ(expected.size(), local.size());
    for (size_t i = 0; i < local.size(); ++i) {
        const point3 g = t.transform_point({local[i][0], local[i][1], 0.0});
        EXPECT_NEAR(g.x, expected[i].x, 1e-9) << i;
        EXPECT_NEAR(g.y, expected[i].y, 1e-9) << i;
        const point3 back = t.transform_point_inverse(g);
        EXPECT_NEAR(back.x, local[i][0], 1e-4) << i;
        EXPECT_NEAR(back.y, local[i][1], 1e-4) << i;
    }
}

// Vertical-datum heights through the EGM96 geoid (and a fixed offset), the model file found in PROJ's data folder
// through the extra model folders, against PROJ's vgridshift.
TEST(CoordinateTransform, GeoidHeightsAgainstProj)
{
    REQUIRE_CCT();
    ASSERT_TRUE(std::filesystem::exists(egm96_setup::egm96_file))
        << egm96_setup::egm96_file << " is missing (Debian package proj-data)";
    const extra_model_folder proj_data("/usr/share/proj");
    coordinate_transform t;
    ASSERT_NE(t.set_transform_manager(read_setup(egm96_setup::setup_text())), nullptr);
    ASSERT_TRUE(t.select_wgs84_to_vertical());
    const auto with_n = cct_oracle::run("+proj=vgridshift +grids=" + egm96_setup::egm96_file + " +multiplier=1",
                                        wgs84_points);
    ASSERT_EQ(with_n.size(), wgs84_points.size());
    for (size_t i = 0; i < wgs84_points.size(); ++i) {
        const double h = wgs84_points[i][2];
        const point3 v = t.transform_point({wgs84_points[i][0], wgs84_points[i][1], h});
        EXPECT_NEAR(v.z, h - (with_n[i].z - h) - 0.5, 1e-4) << i; // the set-up adds a 0.5 m offset
        EXPECT_NEAR(v.x, wgs84_points[i][0], 1e-9) << i;
        EXPECT_NEAR(t.transform_point_inverse(v).z, h, 1e-4) << i;
    }
}

// Copies convert on their own set-up; choosing systems by index and the equal-systems shortcuts.
TEST(CoordinateTransform, CopiesIndicesAndShortcuts)
{
    coordinate_transform t;
    ASSERT_NE(t.set_transform_manager(read_setup(resources_test::utm31_ed50())), nullptr);
    ASSERT_TRUE(t.select_grid_to_geographic());
    const point3 grid{500000.0, 5540000.0, 0.0};
    const point3 expected = t.transform_point(grid);
    EXPECT_NEAR(expected.x, 3.0, 1e-9);

    coordinate_transform copy(t);
    coordinate_transform assigned;
    assigned = t;
    EXPECT_EQ(copy.transform_point(grid), expected);
    EXPECT_EQ(assigned.transform_point(grid), expected);
    EXPECT_EQ(copy.active_index(), 0);
    const std::unique_ptr<transform> cloned = t.clone();
    EXPECT_EQ(cloned->apply(grid), expected);

    // Equal names and kinds: the point comes back as it is.
    EXPECT_EQ(t.transform_between_names({7, 8, 9}, "ED50", 0x212, "ED50", 0x212), (point3{7, 8, 9}));
    const point3 by_name = t.transform_between_names(grid, "ED50", kind_preset_grid, "ED50", kind_preset_geographic);
    EXPECT_EQ(by_name, expected);
    const point3 by_index = t.transform_between_indices(grid, 0, kind_preset_grid, -1, kind_preset_geographic);
    EXPECT_EQ(by_index, expected);

    // Datum 0 on both sides with no unit bits: nothing selected, points pass.
    ASSERT_TRUE(t.set_systems_by_index(0, 0x0002, 0, 0x0002));
    EXPECT_TRUE(t.nothing_selected());
    EXPECT_EQ(t.transform_point({1, 2, 3}), (point3{1, 2, 3}));

    // Empty names: WGS 84 to the current datum.
    ASSERT_TRUE(t.set_systems("", 0x0212, "", 0x0212));
    EXPECT_EQ(t.forward_pair().source.name, "WGS 84");
    EXPECT_EQ(t.forward_pair().target.name, "ED50");

    // No set-up left: systems cannot be chosen and conversions give zeros.
    t.reset();
    EXPECT_FALSE(t.set_systems("", 0x0212, "", 0x0212));
    EXPECT_EQ(t.transform_point({1, 2, 0}), point3{});
}

// Systems chosen around the current datum: from WGS 84 (direction 1) and from the current datum
// itself (direction 0), and the mirror; the grid kind applies only with a map projection.
TEST(CoordinateTransform, SystemsAroundTheCurrentDatum)
{
    coordinate_transform t;
    ASSERT_NE(t.set_transform_manager(read_setup(resources_test::utm31_ed50())), nullptr);
    const point3 wgs84{wgs84_points[0][0], wgs84_points[0][1], wgs84_points[0][2]};
    ASSERT_TRUE(t.select_wgs84_geographic_to_grid());
    const point3 by_preset = t.transform_point(wgs84);

    ASSERT_TRUE(t.set_systems_to_current(kind_preset_geographic, kind_preset_grid, 1));
    EXPECT_EQ(t.forward_pair().source.name, "WGS 84");
    EXPECT_EQ(t.forward_pair().target.name, "ED50");
    const point3 around = t.transform_point(wgs84);
    EXPECT_NEAR(around.x, by_preset.x, 1e-6);
    EXPECT_NEAR(around.y, by_preset.y, 1e-6);

    ASSERT_TRUE(t.set_systems_from_current(kind_preset_geographic, kind_preset_grid, 1));
    EXPECT_EQ(t.forward_pair().source.name, "ED50");
    EXPECT_EQ(t.forward_pair().target.name, "WGS 84");
    const point3 back = t.transform_point(by_preset);
    EXPECT_NEAR(back.x, wgs84.x, 1e-9);
    EXPECT_NEAR(back.y, wgs84.y, 1e-9);

    ASSERT_TRUE(t.set_systems_to_current(kind_preset_geographic, kind_preset_grid, 0));
    EXPECT_EQ(t.forward_pair().source.name, "ED50");

    // Without a map projection both sides take the source kind.
    coordinate_transform geographic;
    ASSERT_NE(geographic.set_transform_manager(read_setup(resources_test::ed50_geogcs)), nullptr);
    ASSERT_TRUE(geographic.set_systems_to_current(kind_preset_geographic, kind_preset_grid, 1));
    EXPECT_EQ(geographic.forward_pair().target.kind & 0x00FF, geographic.forward_pair().source.kind & 0x00FF);
}
