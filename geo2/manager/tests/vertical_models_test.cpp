// Vertical model chains end to end: a coordinate manager whose vertical datum holds an EGM96
// geoid model (located in the geoid model directory) and a fixed offset; ellipsoidal heights
// through the conversions to vertical-datum heights and back, against PROJ's vgridshift on the
// same grid file.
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

class scoped_geoid_directory {
public:
    explicit scoped_geoid_directory(const std::string& folder) : old_(settings::directory(1))
    {
        settings::set_directory(1, ::utf8_to_utf16(folder));
    }
    ~scoped_geoid_directory() { settings::set_directory(1, old_); }
    scoped_geoid_directory(const scoped_geoid_directory&) = delete;
    scoped_geoid_directory& operator=(const scoped_geoid_directory&) = delete;

private:
    std::u16string old_;
};

} // namespace vertical_models_test

using namespace vertical_models_test;

TEST(VerticalModelChain, GeoidAndOffsetThroughTheConversions)
{
    REQUIRE_CCT();
    ASSERT_TRUE(std::filesystem::exists(egm96)) << egm96 << " is missing (Debian package proj-data)";
    const scoped_geoid_directory geoid("/usr/share/proj");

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
