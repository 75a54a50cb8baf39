// The local grid: both definitions, the mapping of the common points, the rotation's sense,
// the scales, and the behaviour without an inner projection.
#include "geodesy/projections/projection_factory.h"
#include "geodesy/projections/projections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>

namespace {

// Feeds twelve-value records to CLocalGrid and checks the mapping derived from them. The first six
// values describe the local side and the last six the global side: a point and an azimuth per side
// under 1001, two points per side under 1002. Fill sets the shift, rotation and scales that
// GridToLocal and LocalToGrid apply, so it comes first. Points and projections refer to the one
// ellipsoid held by the fixture, and angles are in radians.
constexpr double kDegL = std::numbers::pi / 180.0;

class LocalGrid : public ::testing::Test {
protected:
    std::unique_ptr<CProjection> Utm() const
    {
        // Latitude of origin 0, central meridian 3 degrees east, false easting 500000, false
        // northing 0, scale 0.9996.
        const double p[7] = {0, 3 * kDegL, 500000, 0, 0.9996, 0, 0};
        return CreateProjection(1, 0, 0, 0, p, nullptr, wgs84.get());
    }
    sGridPoint Point(double e, double n, double h) const
    {
        sGridPoint g(wgs84.get());
        g.easting = e;
        g.northing = n;
        g.height = h;
        return g;
    }
    // Passed on as a raw pointer, so it has to outlive the grids and points; a fixture member
    // does, since the test body's locals are destroyed first.
    std::unique_ptr<sDatumEllipsoid> wgs84 =
        sDatumEllipsoid::FromInverseFlattening("WGS 84", 6378137.0, 298.257223563, 1.0, 1.0);
};

TEST_F(LocalGrid, PointAndAzimuthPureShift)
{
    CLocalGrid grid(Utm());
    const double w[12] = {1000, 2000, 10, 0.3, 0, 0, 500100, 5500200, 40, 0.3, 0, 0};
    // The rotation is the global azimuth w[9] less the local azimuth w[3], here 0.3 - 0.3 = 0, and
    // the 0 in w[4] counts as scale 1, which leaves only the shift.
    grid.Fill(1001, w);
    EXPECT_STREQ(grid.GetName(), "Local Grid (Point and Azimuth)");
    EXPECT_EQ(grid.MeanScale(), 1.0);
    sGridPoint g = Point(500150, 5500260, 45);
    grid.GridToLocal(g);
    // The point lies 50 east, 60 north and 5 above the global one: 1000 + 50, 2000 + 60 and 10 +
    // 5.
    EXPECT_NEAR(g.easting, 1050, 1e-9);
    EXPECT_NEAR(g.northing, 2060, 1e-9);
    EXPECT_NEAR(g.height, 15, 1e-9);
    EXPECT_EQ(g.projection, &grid);
    grid.LocalToGrid(g);
    EXPECT_NEAR(g.easting, 500150, 1e-9);
    EXPECT_NEAR(g.northing, 5500260, 1e-9);
    EXPECT_NEAR(g.height, 45, 1e-9);
}

TEST_F(LocalGrid, RotationSense)
{
    CLocalGrid grid(Utm());
    const double w[12] = {0, 0, 0, 0, 0, 0, 500000, 5500000, 0, 90 * kDegL, 0, 0};
    grid.Fill(1001, w);
    EXPECT_NEAR(grid.Rotation(), 90 * kDegL, 1e-15);
    sGridPoint east = Point(500010, 5500000, 0);
    grid.GridToLocal(east);
    // A local azimuth is the global one less the rotation: due east, 90 - 90 = 0, becomes local
    // north. The opposite sense would give -10 here.
    EXPECT_NEAR(east.northing, 10, 1e-9);
    EXPECT_NEAR(east.easting, 0, 1e-9);
}

TEST_F(LocalGrid, TwoCommonPoints)
{
    // Global distance 100, local distance 101, rotated and shifted; local heights differ by 4
    // where the global ones differ by 2.
    const double w[12] = {10, 20, 5, 10 + 101 * std::sin(0.5), 20 + 101 * std::cos(0.5), 9,
                          500000, 5500000, 50, 500000 + 100 * std::sin(1.2), 5500000 + 100 * std::cos(1.2), 52};
    CLocalGrid grid(Utm());
    grid.Fill(1002, w);
    EXPECT_STREQ(grid.GetName(), "Local Grid (Two Common Points)");
    EXPECT_NEAR(grid.ScaleEasting(), 1.01, 1e-12);
    EXPECT_NEAR(grid.MeanScale(), 1.01, 1e-12);
    // Global azimuth 1.2 less local azimuth 0.5; the height scale below is (9 - 5) / (52 - 50) =
    // 2.
    EXPECT_NEAR(grid.Rotation(), 0.7, 1e-10);
    EXPECT_NEAR(grid.ScaleHeight(), 2.0, 1e-12);
    for (int i = 0; i < 2; ++i) {
        // The first point tests the shift alone; the second also needs the right rotation and
        // scales, as in height 5 + 2 * (52 - 50) = 9.
        sGridPoint g = Point(w[6 + 3 * i], w[7 + 3 * i], w[8 + 3 * i]);
        grid.GridToLocal(g);
        EXPECT_NEAR(g.easting, w[3 * i], 1e-8) << i;
        EXPECT_NEAR(g.northing, w[1 + 3 * i], 1e-8) << i;
        EXPECT_NEAR(g.height, w[2 + 3 * i], 1e-8) << i;
    }
    // Equal heights: scale 1 and only the shift.
    double flat[12];
    std::copy(w, w + 12, flat);
    // Both height differences become 0, so their quotient would be 0 / 0.
    flat[5] = flat[2];
    flat[11] = flat[8];
    CLocalGrid level(Utm());
    level.Fill(1002, flat);
    EXPECT_EQ(level.ScaleHeight(), 1.0);
}

TEST_F(LocalGrid, ThroughTheFactoryAndBack)
{
    const double p[7] = {0, 3 * kDegL, 500000, 0, 0.9996, 0, 0};
    const double w[12] = {1000, 2000, 0, 15 * kDegL, 1.0002, 0, 500000, 5700000, 0, 0, 0, 0};
    auto grid = CreateProjection(1, 1001, 0, 0, p, w, wgs84.get());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->IsLocalGrid(), 1);
    EXPECT_EQ(grid->IsConformal(), 1);
    EXPECT_EQ(grid->GetZone(), -999);
    sGeoPoint geo(wgs84.get());
    geo.latitude = 51.5 * kDegL;
    geo.longitude = 3.2 * kDegL;
    sGridPoint local(wgs84.get());
    grid->Forward(geo, local);
    EXPECT_EQ(local.projection, grid.get());
    sGeoPoint back(wgs84.get());
    grid->Inverse(local, back);
    // 1e-10 rad is about 0.6 mm on the ground.
    EXPECT_NEAR(back.latitude, geo.latitude, 1e-10);
    EXPECT_NEAR(back.longitude, geo.longitude, 1e-10);
    const auto* lg = static_cast<const CLocalGrid*>(grid.get());
    // The local scale w[4] multiplies the inner projection's point scale.
    EXPECT_NEAR(grid->GetPointScaleFactor(geo), lg->Inner()->GetPointScaleFactor(geo) * 1.0002, 1e-12);
    // The rotation is 0 - 15 = -15 degrees and is added to the inner convergence.
    EXPECT_NEAR(grid->GetConvergence(geo), lg->Inner()->GetConvergence(geo) - 15 * kDegL, 1e-12);
}

TEST_F(LocalGrid, WithoutInnerProjection)
{
    CLocalGrid grid(wgs84.get());
    EXPECT_STREQ(grid.GetName(), "N/A");
    // The -5 is a marker: ComputeLine returns 0 and sets the first output to 1, but must leave the
    // fifth as it was.
    double o[6] = {0, 0, 0, 0, -5, 0};
    const sGridPoint a = Point(0, 0, 0);
    EXPECT_EQ(grid.ComputeLine(1, a, Point(10, 10, 0), &o[0], &o[1], &o[2], &o[3], &o[4], &o[5]), 0);
    EXPECT_EQ(o[0], 1.0);
    EXPECT_EQ(o[4], -5);
    sGeoPoint geo(wgs84.get());
    geo.latitude = 0.5;
    sGridPoint out(wgs84.get());
    // Preset to a nonzero value so that the 0 below proves Forward wrote it; the latitude of 1
    // does the same for Inverse.
    out.easting = 3;
    grid.Forward(geo, out);
    EXPECT_EQ(out.easting, 0.0);
    sGeoPoint back(wgs84.get());
    back.latitude = 1;
    grid.Inverse(out, back);
    EXPECT_EQ(back.latitude, 0.0);
}

} // namespace

namespace {

TEST_F(LocalGrid, PrintsInnerThenOwnLines)
{
    CLocalGrid grid(Utm());
    const double w[12] = {1000, 2000, 10, 0, 0, 0, 500000, 5500000, 5, -0.5, 0, 0};
    grid.Fill(1001, w);
    std::ostringstream out;
    grid.Print(out);
    const std::string text = out.str();
    EXPECT_EQ(text.find("Projection:           Universal Transverse Mercator (North Hemisphere)\n"), 0u);
    // The stream's default six significant digits turn 5500000 into 5.5e+06 while 500000 stays
    // whole. The angle is -0.5 rad in degrees, minutes and seconds.
    EXPECT_NE(text.find("Local Grid:           Local Grid (Point and Azimuth)\nLocal Easting:        1000\n"
                        "Local Northing:       2000\nLocal height:         10\nGlobal Easting:       500000\n"
                        "Global Northing:      5.5e+06\nGlobal height:        5\nScale Easting:        1\n"
                        "Scale Northing:       1\nScale height:         1\nRotation angle:       -28:38:52.4031\n"),
              std::string::npos)
        << text;
}

TEST_F(LocalGrid, GridPointPrinter)
{
    auto utm = Utm();
    sGridPoint g = Point(500000.12345, 5500000.5, 3);
    g.name = "P7";
    // Point leaves the projection unset, and the printer takes its projection line from here.
    g.projection = utm.get();
    std::ostringstream out;
    g.Print(out);
    EXPECT_EQ(out.str(), "Point: P7\nDatum: WGS 84\nProjection: Universal Transverse Mercator (North Hemisphere)\n"
                         "Northing:   5500000.5000\nEasting:    500000.1235\nHeight:     3.0000\n");
}

} // namespace
