// The constant Helmert transforms of the Norway offshore reverse operations against PROJ's cct
// (exact rotation matrix, coordinate frame rotations in arc-seconds, scale in ppm).
#include "geo2/grids/model_settings.h"
#include "geo2/operations/tests/cct_oracle.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace Vexlo::geo2;

TEST(norway_offshore, constant_transforms_against_cct)
{
    REQUIRE_CCT();
    constexpr double arc_seconds = 206264.80624709636;
    const struct {
        double t[3], r[3], ds;
    } table[] = {
        {{-1.51, -0.84, -3.5}, {1.893e-06, 6.87e-07, 2.764e-06}, 6.09e-07},
        {{-116.641, -56.931, -110.559}, {-4.3294e-06, -4.4651e-06, 4.4457e-06}, -3.52e-06},
        {{-90.365, -101.13, -123.384}, {-1.6144e-06, -3.733e-07, -4.3342e-06}, 1.994e-06},
        {{-82.981, -99.719, -110.709}, {5.076e-07, -1.503e-07, -3.898e-07}, -3.143e-07},
    };
    const std::vector<std::array<double, 4>> points = {
        {3172870.7, 604208.3, 5481574.2, 0.0}, {2900000.0, 300000.0, 5700000.0, 0.0}, {0.0, 0.0, 6356752.0, 0.0}};
    for (int i = 0; i < 4; ++i) {
        char pipeline[512];
        std::snprintf(pipeline, sizeof pipeline,
                      "+proj=helmert +exact +convention=coordinate_frame +x=%.17g +y=%.17g +z=%.17g +rx=%.17g "
                      "+ry=%.17g +rz=%.17g +s=%.17g",
                      table[i].t[0], table[i].t[1], table[i].t[2], table[i].r[0] * arc_seconds,
                      table[i].r[1] * arc_seconds, table[i].r[2] * arc_seconds, table[i].ds * 1e6);
        const auto want = cct_oracle::run(pipeline, points);
        ASSERT_EQ(want.size(), points.size()) << pipeline;
        for (size_t p = 0; p < points.size(); ++p) {
            const point3 got = norway_offshore_transform(i).apply(point3{points[p][0], points[p][1], points[p][2]});
            EXPECT_NEAR(got.x, want[p].x, 1e-6) << i;
            EXPECT_NEAR(got.y, want[p].y, 1e-6) << i;
            EXPECT_NEAR(got.z, want[p].z, 1e-6) << i;
        }
    }
    EXPECT_THROW(norway_offshore_transform(4), std::out_of_range);
}
