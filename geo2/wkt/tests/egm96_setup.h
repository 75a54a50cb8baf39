// A set-up of ETRS89 whose vertical datum applies the EGM96 geoid (PROJ's egm96_15.gtx, Debian
// package proj-data) and a fixed offset of 0.5 m, and the check of its heights against PROJ's
// vgridshift on the same file. Shared by the reader's and the writer's tests.
#pragma once

#include "geo2/manager/coordinate_manager.h"
#include "geo2/operations/tests/cct_oracle.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace egm96_setup {

inline const std::string egm96_file = "/usr/share/proj/egm96_15.gtx";

// The whole set-up: GEOGCS ETRS89 and the TRANSFORM of its height models; `tail` is inserted
// before the TRANSFORM's closing bracket (for instance ",AUTHORITY[...]").
inline std::string setup_text(const std::string& tail = "")
{
    const std::string etrs89 =
        R"(GEOGCS["ETRS89",DATUM["European_Terrestrial_Reference_System_1989",SPHEROID["GRS 1980",6378137,298.257222101]],)"
        R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])";
    return etrs89 + R"(,TRANSFORM["ETRS89 to EGM96 height",VERT_CS["EGM96 height",VERT_DATUM["EGM96 geoid",2005]],)" +
           etrs89 +
           R"(,CONCAT_MT[PARAM_MT["Geoid_Height_Model",PARAMETER["geoid_model_name","EGM96"],)"
           R"(PARAMETER["geoid_model_file","egm96_15.gtx"],PARAMETER["file_format","gtx"],)"
           R"(PARAMETER["interpolation_method","bilinear"]],)"
           R"(PARAM_MT["Fixed_Height_Offset",PARAMETER["vertical_offset",0.5]]])" +
           tail + "]";
}

// Heights in the vertical datum of datum 0 at three points: the ellipsoidal height less the
// geoid undulation that vgridshift gives, less the 0.5 m offset.
inline void expect_heights_as_vgridshift(Vexlo::geo2::coordinate_manager& m)
{
    const std::vector<std::array<double, 4>> points{{5.1, 52.1, 40.0, 0}, {-3.7, 40.4, 700.0, 0}, {24.9, 60.2, 0.0, 0}};
    const auto with_n = cct_oracle::run("+proj=vgridshift +grids=" + egm96_file + " +multiplier=1", points);
    ASSERT_EQ(with_n.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const double h = points[i][2];
        uint16_t valid = 0;
        m.set_source({points[i][0], points[i][1], h}, 0, 0x0212);
        const Vexlo::geo2::point3 vertical = m.target(0, 0x0222, &valid);
        EXPECT_TRUE(valid != 0 && valid < 0x100) << i;
        EXPECT_NEAR(vertical.z, h - (with_n[i].z - h) - 0.5, 1e-4) << i;
    }
}

} // namespace egm96_setup
