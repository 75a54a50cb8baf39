// The ellipsoid, the value records, the classification against reference ellipsoids, and the
// process-wide defaults with their shared ownership.
#include "geodesy/core/ellipsoid.h"
#include "geodesy/projections/projection_factory.h"
#include "geodesy/projections/projections.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Converts degrees to radians. The records keep angles in radians, so every degree literal below
// is multiplied by it.
constexpr double kDegE = std::numbers::pi / 180.0;

TEST(Ellipsoid, DerivedValues)
{
    const auto e = sDatumEllipsoid::FromAxes("WGS 84", 6378137.0, 6356752.314245, 1.0);
    // Both squares come from the axes: e2 is (a² - b²) / a² and ep2 is (a² - b²) / b², so ep2 is
    // the slightly larger one.
    EXPECT_NEAR(e->e2, 0.0066943799901976, 1e-15);
    EXPECT_NEAR(e->ep2, 0.0067394967423335, 1e-15);
    // An inverse flattening of 0 stands for a sphere, not for a division by zero: b must equal a
    // exactly and f and e2 must be exactly 0.
    const auto sphere = sDatumEllipsoid::FromInverseFlattening("Sphere", 6371000.0, 0.0, 1.0);
    EXPECT_EQ(sphere->b, sphere->a);
    EXPECT_EQ(sphere->f, 0.0);
    EXPECT_EQ(sphere->e2, 0.0);
    std::ostringstream invalid;
    // Validate refuses a sphere because both eccentricities are zero, and writes one line for
    // each. For a usable ellipsoid it returns true and writes nothing.
    EXPECT_FALSE(sphere->Validate(invalid));
    EXPECT_EQ(invalid.str(), "Invalid First Eccentricity\nInvalid Second Eccentricity\n");
    std::ostringstream valid;
    EXPECT_TRUE(e->Validate(valid));
    EXPECT_TRUE(valid.str().empty());
    // Feet to the survey unit (metres).
    const auto feet = sDatumEllipsoid::FromInverseFlattening("Clarke", 20925832.16, 294.9786982, 0.3048006096);
    // The last argument is the factor from the axis's own unit to the survey unit: 20925832.16 ft
    // x 0.3048006096 gives about 6378206.4 m. The stored unit then reads 1, so the factor is not
    // applied a second time.
    EXPECT_NEAR(feet->a, 20925832.16 * 0.3048006096, 1e-6);
    EXPECT_EQ(feet->unit, 1.0);
}

// Geographic to geocentric and back against PROJ's cart step.
TEST(Ellipsoid, GeocentricMatchesProj)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available("/usr/bin/cct"), "PROJ's cct (package proj-bin)");
    const auto e = sDatumEllipsoid::FromInverseFlattening("GRS 1980", 6378137.0, 298.257222101, 1.0);
    // Latitude and longitude in degrees, then height. The set covers both hemispheres on each
    // axis, a point 0.1 degree from the pole, one close to the 180 degree meridian, and a negative
    // height.
    const double points[][3] = {{52.5, 4.25, 35.0}, {-33.9, 151.2, -20.0}, {89.9, -120.0, 1000.0},
                                {0.0, 179.9, 0.0},   {-75.0, -60.0, 2500.0}};
    std::string input;
    for (const auto& p : points) {
        char line[128];
        // cct reads longitude before latitude, hence p[1] ahead of p[0]. The trailing 0 is its
        // time coordinate.
        std::snprintf(line, sizeof line, "%.10f %.10f %.4f 0\n", p[1], p[0], p[2]);
        input += line;
    }
    bool ok = false;
    const auto out = oracle::lines(oracle::run_with_input("/usr/bin/cct -d 6 +proj=cart +ellps=GRS80", input, ok));
    ASSERT_TRUE(ok);
    for (size_t i = 0; i < std::size(points); ++i) {
        double x = 0, y = 0, z = 0;
        ASSERT_EQ(std::sscanf(out[i].c_str(), "%lf %lf %lf", &x, &y, &z), 3);
        sGeoPoint geo(e.get());
        geo.latitude = points[i][0] * kDegE;
        geo.longitude = points[i][1] * kDegE;
        geo.height = points[i][2];
        sGeocentricPoint xyz(geo);
        // cct prints six decimals here, so its rounding stays well below this tolerance.
        EXPECT_NEAR(xyz.x, x, 1e-5);
        EXPECT_NEAR(xyz.y, y, 1e-5);
        EXPECT_NEAR(xyz.z, z, 1e-5);
        sGeoPoint back(xyz);
        // 1e-11 rad is under 0.1 mm on the ground, so the way back is held about as tightly as the
        // height.
        EXPECT_NEAR(back.latitude, geo.latitude, 1e-11);
        EXPECT_NEAR(back.longitude, geo.longitude, 1e-11);
        EXPECT_NEAR(back.height, geo.height, 1e-4);
    }
}

TEST(Ellipsoid, PolarAxisAndCentre)
{
    const auto e = sDatumEllipsoid::FromInverseFlattening("GRS 1980", 6378137.0, 298.257222101, 1.0);
    sGeocentricPoint pole(e.get());
    pole.z = 6356752.3;
    sGeoPoint geo(pole);
    // On the polar axis x and y are 0 and the longitude is undefined. The latitude must be exactly
    // a right angle, and the height is measured from b.
    EXPECT_EQ(geo.latitude, std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(geo.height, 6356752.3 - e->b); // about -1.4 cm
    pole.z = 0.0;
    geo = pole;
    // At the centre no direction is defined. The conversion settles on latitude 0, so the depth is
    // the equatorial radius a and not b.
    EXPECT_EQ(geo.latitude, 0.0);
    EXPECT_EQ(geo.height, -e->a);
}

TEST(Ellipsoid, PrimeMeridianShiftsLongitude)
{
    auto e = sDatumEllipsoid::FromInverseFlattening("Clarke 1880 (IGN)", 6378249.2, 293.4660213, 1.0);
    e->meridian = std::make_unique<sPrimeMeridian>(sPrimeMeridian::FromLongitude(2.33722917 * kDegE)); // Paris
    sGeoPoint geo(e.get());
    geo.latitude = 48 * kDegE;
    geo.longitude = 1 * kDegE; // east of Paris
    sGeocentricPoint xyz(geo);
    // Geocentric axes are tied to Greenwich, so the meridian's longitude is added on the way out:
    // 1 + 2.33722917 = 3.33722917 degrees. The conversion back takes it off again.
    EXPECT_NEAR(std::atan2(xyz.y, xyz.x), 3.33722917 * kDegE, 1e-12);
    sGeoPoint back(xyz);
    EXPECT_NEAR(back.longitude, geo.longitude, 1e-12);
    // Rotating to Greenwich and back is the identity.
    const double x = xyz.x;
    xyz.RotateToGreenwich();
    xyz.RotateFromGreenwich();
    EXPECT_NEAR(xyz.x, x, 1e-6);
}

TEST(LongitudeRange, OneTurnAtMost)
{
    // At most one turn is added or taken off. 3.2 becomes about -3.083, but 10.0 less one turn is
    // 3.717, still beyond pi, so it is refused and left as it was. 3.14159266 exceeds pi by about
    // 6e-9 and is accepted unchanged.
    const struct {
        double in;
        double out;
        bool stored;
    } cases[] = {{3.2, 3.2 - 2 * std::numbers::pi, true},
                 {-3.2, -3.2 + 2 * std::numbers::pi, true},
                 {3.14159266, 3.14159266, true},
                 {10.0, 10.0, false},
                 {-9.5, -9.5, false}};
    for (const auto& c : cases) {
        double v = c.in;
        EXPECT_EQ(BringLongitudeIntoRange(v), c.stored) << c.in;
        EXPECT_DOUBLE_EQ(v, c.out) << c.in;
    }
    sGeoPoint geo(0.1, 3.2, 0.0);
    EXPECT_DOUBLE_EQ(geo.longitude, 3.2 - 2 * std::numbers::pi);
}

TEST(Classification, AgainstReferenceEllipsoids)
{
    auto make = [](const char* name, double a, double rf) {
        return sDatumEllipsoid::FromInverseFlattening(name, a, rf, 1.0);
    };
    // The axis is the same as that of WGS 84 and the inverse flattening differs by only about
    // 1.5e-6, yet the result stays well below a full match.
    EXPECT_EQ(ClassifyWgs84(*make("GRS 1980", 6378137.0, 298.257222101)), 1);
    EXPECT_EQ(ClassifyWgs84(*make("WGS 1984", 6378137.0, 298.257223563)), 4);
    // With the figures of WGS 84, the name decides between 4 and 3. The last case below shows the
    // same for an Airy name on the modified axis.
    EXPECT_EQ(ClassifyWgs84(*make("World 84", 6378137.0, 298.257223563)), 3);
    EXPECT_EQ(ClassifyWgs84(*make("Sphere", 6378137.0, 0.0)), -1);
    EXPECT_EQ(ClassifyGrs80(*make("GRS 1980", 6378137.0, 298.257222101)), 4);
    EXPECT_EQ(ClassifyInternational1924(*make("International 1924", 6378388.0, 297.0)), 4);
    EXPECT_EQ(ClassifyClarke1866(*make("Clarke 1866", 6378206.4, 294.9786982139)), 4);
    EXPECT_EQ(ClassifyBessel1841(*make("Bessel 1841", 6377397.155, 299.1528128)), 4);
    EXPECT_EQ(ClassifyAiry1830(*make("Airy 1830", 6377563.396, 299.3249646)), 4);
    EXPECT_EQ(ClassifyAiryModified1849(*make("Airy Modified 1849", 6377340.189, 299.3249646)), 4);
    EXPECT_EQ(ClassifyAiryModified1849(*make("Airy 1830", 6377340.189, 299.3249646)), 3);
}

TEST(ValueRecords, Printers)
{
    const auto e = sDatumEllipsoid::FromInverseFlattening("WGS 84", 6378137.0, 298.257223563, 1.0);
    sGeoPoint geo(e.get());
    geo.name = "P1";
    // The sign must come out as the hemisphere letter, S here, with the degrees printed unsigned.
    geo.latitude = -(52 + 30.0 / 60 + 15.5 / 3600) * kDegE;
    geo.longitude = (4 + 5.0 / 60 + 6.25 / 3600) * kDegE;
    geo.height = 12.5;
    std::ostringstream out;
    geo.Print(out);
    EXPECT_EQ(out.str(), "Point: P1\nDatum: WGS 84\nLatitude:  52:30:15.5000S\nLongitude:   4:05:06.2500E\n"
                         "Height:    12.5\n");
    EXPECT_FALSE(sGeoPoint(e.get()).IsComplete());
    EXPECT_TRUE(geo.IsComplete());
}

// The defaults hold shared ownership: a datum transformation that offered its ellipsoid and
// projection and is then destroyed (releasing the slot) never frees what another holder uses,
// and clearing the slot leaves an object its other holders still use alive.
TEST(Defaults, OfferSetReleaseAndSharedOwnership)
{
    // The slots are process-wide, so whatever an earlier test left there would make the first
    // offer fail.
    ClearDefaultEllipsoid();
    ClearDefaultProjection();
    std::shared_ptr<sDatumEllipsoid> first = sDatumEllipsoid::FromInverseFlattening("A", 6378137.0, 298.257223563, 1.0);
    std::shared_ptr<sDatumEllipsoid> second = sDatumEllipsoid::FromInverseFlattening("B", 6378388.0, 297.0, 1.0);
    EXPECT_TRUE(OfferDefaultEllipsoid(first));
    EXPECT_FALSE(OfferDefaultEllipsoid(second)); // held one stays
    EXPECT_EQ(DefaultEllipsoid(), first);
    // Release compares the pointer with the one held, so a holder destroyed late cannot empty a
    // slot that has since passed to another.
    EXPECT_FALSE(ReleaseDefaultEllipsoid(second.get())); // not the holder of the slot
    EXPECT_EQ(DefaultEllipsoid(), first);
    EXPECT_TRUE(SetDefaultEllipsoid(second)); // replaces
    EXPECT_EQ(DefaultEllipsoid(), second);

    // Latitude and longitude of origin, false easting, false northing, scale, then two values
    // whose meaning depends on the kind.
    const double p[7] = {0, 3 * kDegE, 500000, 0, 0.9996, 0, 0};
    std::shared_ptr<CProjection> projection = CreateProjection(1, 0, 0, 0, p, nullptr, first.get());
    // The projection keeps only a plain pointer to its ellipsoid, so the ellipsoid is offered with
    // it. The ellipsoid slot holds the second one by now and would not keep the first alive.
    EXPECT_TRUE(OfferDefaultProjection(projection, first));
    const CProjection* raw = projection.get();
    projection.reset();
    first.reset(); // the owner is gone; the slot keeps both alive
    sGridPoint grid;
    // A grid point made without arguments takes the default projection.
    EXPECT_EQ(grid.projection, raw);
    sGeoPoint geo(second.get());
    geo.latitude = 0.5;
    geo.longitude = 0.1;
    grid = geo; // uses the default projection and its ellipsoid
    // 0.1 rad is about 5.73 degrees, east of the 3 degree origin, so the easting must exceed the
    // false easting.
    EXPECT_GT(grid.easting, 500000.0);
    // This drops the last owner the test has left, so raw and grid.projection must not be followed
    // from here on.
    EXPECT_TRUE(ReleaseDefaultProjection(raw));
    EXPECT_EQ(DefaultProjection(), nullptr);
    ClearDefaultEllipsoid();
    EXPECT_EQ(DefaultEllipsoid(), nullptr);
    EXPECT_NE(second->name, ""); // still owned here
}

// Offers, reads and clears from several threads at once (under AddressSanitizer a freed default
// read by another thread shows).
TEST(Defaults, GuardedAcrossThreads)
{
    ClearDefaultEllipsoid();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Adding t staggers the threads: at i = 0 threads 0 and 3 offer, 1 clears and 2
                // reads, so the operations overlap.
                if ((i + t) % 3 == 0) {
                    OfferDefaultEllipsoid(sDatumEllipsoid::FromInverseFlattening("T", 6378137.0, 298.257223563, 1.0));
                } else if ((i + t) % 3 == 1) {
                    ClearDefaultEllipsoid();
                } else if (auto e = DefaultEllipsoid()) {
                    EXPECT_EQ(e->a, 6378137.0);
                }
            }
        });
    }
    for (auto& t : threads) {
        // A std::thread destroyed while still joinable ends the program, so all are joined before
        // the vector goes.
        t.join();
    }
    ClearDefaultEllipsoid();
}

} // namespace
