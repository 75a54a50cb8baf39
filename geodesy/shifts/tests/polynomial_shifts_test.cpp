// Polynomial datum shifts: the North Sea shift (ED50 to WGS84) and the Irish shift (Airy
// Modified 1849 to GRS80). Round trips, the blend between 62 and 65 degrees north, the variants,
// clamping and the bounded inverse; the North Sea result is checked against PROJ's standard ED50
// to WGS84 translation (EPSG 1133: -87, -98, -121) within the few metres the two differ by.
#include "geodesy/shifts/polynomial_shifts.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace polynomial_shifts_test {

// Each test builds two ellipsoids, has CDatumShift::Create make a shift between them from a
// numeric id, and sends points through GeographicToGeographic. That one method serves both
// directions: the ellipsoid attached to the input point decides which way it goes, and the output
// point comes back carrying the other ellipsoid. Output points start with a null ellipsoid, so
// comparing the pointer afterwards proves that the conversion took place. Angles are in radians
// inside the points and in degrees in the helpers and in IrishPolynomial.
constexpr double kDeg = 3.14159265358979323846 / 180.0;
// Turns tolerances in metres into angles: 0.01 * kMetre is about 1.6e-9 radians.
constexpr double kMetre = 1.0 / 6371000.0; // radians per metre on the ground

// Owns both ellipsoids and the shift made from their raw pointers. Members are destroyed in
// reverse order, so declaring the shift last makes it go before the ellipsoids it was given.
struct NorthSea {
    std::unique_ptr<sDatumEllipsoid> ed50 =
        sDatumEllipsoid::FromInverseFlattening("International 1924", 6378388.0, 297.0, 1.0, 1.0);
    std::unique_ptr<sDatumEllipsoid> wgs = sDatumEllipsoid::FromInverseFlattening("WGS 84", 6378137.0, 298.257223563, 1.0, 1.0);
    std::unique_ptr<CDatumShift> shift;
    explicit NorthSea(int32_t id, bool wgs_is_target = true)
    {
        // The record and the seven parameters are all zero, so the id alone selects the shift.
        // Swapping the two ellipsoids is the only difference between the two branches.
        sDatumShiftRecord r{};
        const double none[7] = {};
        shift = wgs_is_target ? CDatumShift::Create(id, 1, r, nullptr, nullptr, nullptr, ed50.get(), wgs.get(), none)
                              : CDatumShift::Create(id, 1, r, nullptr, nullptr, nullptr, wgs.get(), ed50.get(), none);
    }
    // The input always carries the ED50 ellipsoid. When the fixture was built with WGS 84 as the
    // source, this call therefore runs the shift backwards, and the return trip in the test runs
    // it forwards.
    sGeoPoint ToWgs(double lat_deg, double lon_deg, double h = 30.0)
    {
        sGeoPoint in(ed50.get());
        in.latitude = lat_deg * kDeg;
        in.longitude = lon_deg * kDeg;
        in.height = h;
        sGeoPoint out(static_cast<const sDatumEllipsoid*>(nullptr));
        shift->GeographicToGeographic(in, out);
        return out;
    }
};

TEST(NorthSeaShift, RoundTripsAndVariants)
{
    for (int32_t id : {1, 101, 201}) {
        for (bool wgs_is_target : {true, false}) {
            SCOPED_TRACE(std::to_string(id) + (wgs_is_target ? " to WGS84" : " from WGS84"));
            NorthSea s(id, wgs_is_target);
            ASSERT_TRUE(s.shift);
            EXPECT_EQ(s.shift->ConversionPath(), 1);
            EXPECT_EQ(s.shift->Initialise(), 1);
            // Three latitudes lie south of the blend, 61.99 only just, two lie within it and two
            // north of it, so every branch makes a round trip.
            for (double lat : {52.0, 58.5, 61.99, 63.0, 64.5, 66.0, 70.0}) {
                const sGeoPoint w = s.ToWgs(lat, 4.5);
                ASSERT_EQ(w.ellipsoid, s.wgs.get()) << lat;
                sGeoPoint back(static_cast<const sDatumEllipsoid*>(nullptr));
                s.shift->GeographicToGeographic(w, back);
                ASSERT_EQ(back.ellipsoid, s.ed50.get());
                // The polynomial backward is not iterated: a first-order inverse (about 1e-9).
                EXPECT_NEAR(back.latitude, lat * kDeg, 0.01 * kMetre) << lat;
                // The cosine turns a longitude difference into ground distance. At 70 degrees it
                // is 0.342, so the raw longitude may differ by nearly three times as much as the
                // latitude.
                EXPECT_NEAR(back.longitude * std::cos(lat * kDeg), 4.5 * kDeg * std::cos(lat * kDeg), 0.01 * kMetre)
                    << lat;
                EXPECT_NEAR(back.height, 30.0, 0.01) << lat;
            }
        }
    }
}

TEST(NorthSeaShift, BlendIsContinuousAtBothLimits)
{
    NorthSea s(1);
    for (double limit : {62.0, 65.0}) {
        // The two points are 2e-7 degrees apart, about 3.5e-9 radians, which fits within the
        // tolerance of 1e-8. That tolerance is about 6 cm on the ground, so a larger step at the
        // limit would show.
        const sGeoPoint below = s.ToWgs(limit - 1e-7, 3.0);
        const sGeoPoint above = s.ToWgs(limit + 1e-7, 3.0);
        EXPECT_NEAR(below.latitude, above.latitude, 1e-8) << limit;
        EXPECT_NEAR(below.longitude, above.longitude, 1e-8) << limit;
        EXPECT_NEAR(below.height, above.height, 1e-3) << limit;
    }
    // Variant 2 keeps the polynomial north of 62 degrees, variant 3 takes the second shift there.
    NorthSea v2(101);
    NorthSea v3(201);
    const sGeoPoint a = s.ToWgs(66.0, 3.0);
    const sGeoPoint b = v2.ToWgs(66.0, 3.0);
    const sGeoPoint c = v3.ToWgs(66.0, 3.0);
    // At 66 degrees the blend has ended. The lower bound of 1e-8 radians, about 6 cm, makes sure
    // the variants really take different paths there.
    EXPECT_GT(std::fabs(a.latitude - b.latitude), 1e-8);
    EXPECT_GT(std::fabs(a.latitude - c.latitude), 1e-8);
    // South of 62 the three agree.
    EXPECT_NEAR(s.ToWgs(57.0, 3.0).latitude, v3.ToWgs(57.0, 3.0).latitude, 1e-15);
}

TEST(NorthSeaShiftOracle, WithinMetresOfTheStandardTranslation)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available("/usr/bin/cct"), "cct (package proj-bin)");
    NorthSea s(1);
    for (double lat : {53.0, 56.0, 60.0}) {
        for (double lon : {-1.0, 3.0, 7.0}) {
            const sGeoPoint w = s.ToWgs(lat, lon, 0.0);
            char input[80];
            // cct expects longitude before latitude, the reverse of the order ToWgs takes.
            std::snprintf(input, sizeof input, "%.9f %.9f 0 0\n", lon, lat);
            bool ok = false;
            // The pipeline goes to geocentric coordinates on the International ellipsoid, adds the
            // translation and returns to latitude and longitude on WGS 84.
            const std::string out = oracle::run_with_input(
                "/usr/bin/cct -d 9 +proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=cart "
                "+ellps=intl +step +proj=helmert +x=-87 +y=-98 +z=-121 +step +inv +proj=cart +ellps=WGS84 +step "
                "+proj=unitconvert +xy_in=rad +xy_out=deg",
                input, ok);
            ASSERT_TRUE(ok);
            double lon_w = 0;
            double lat_w = 0;
            ASSERT_EQ(std::sscanf(out.c_str(), "%lf %lf", &lon_w, &lat_w), 2);
            EXPECT_NEAR(w.latitude, lat_w * kDeg, 5.0 * kMetre) << lat << " " << lon;
            EXPECT_NEAR(w.longitude * std::cos(lat * kDeg), lon_w * kDeg * std::cos(lat * kDeg), 5.0 * kMetre)
                << lat << " " << lon;
        }
    }
}

TEST(IrishShift, PolynomialRoundTripClampAndHeight)
{
    auto airy = sDatumEllipsoid::FromInverseFlattening("Airy Modified 1849", 6377340.189, 299.3249646, 1.0, 1.0);
    auto grs = sDatumEllipsoid::FromInverseFlattening("GRS 1980", 6378137.0, 298.257222101, 1.0, 1.0);
    // Checks that these axis and flattening values are recognised as Airy Modified 1849 before a
    // shift that depends on that ellipsoid is built.
    ASSERT_EQ(ClassifyAiryModified1849(*airy), 4);
    const double none[7] = {};
    sDatumShiftRecord plain{};
    auto shift = CDatumShift::Create(54, 7, plain, nullptr, nullptr, nullptr, airy.get(), grs.get(), none);
    ASSERT_TRUE(shift);
    EXPECT_EQ(shift->Initialise(), 1);
    // An empty record gives variant 0, where the height is passed through unchanged; that is why
    // it is compared exactly below.
    EXPECT_EQ(shift->Variant(), 0);
    sGeoPoint in(airy.get());
    in.latitude = 53.35 * kDeg;
    in.longitude = -6.26 * kDeg;
    in.height = 40.0;
    sGeoPoint out(static_cast<const sDatumEllipsoid*>(nullptr));
    shift->GeographicToGeographic(in, out);
    ASSERT_EQ(out.ellipsoid, grs.get());
    EXPECT_EQ(out.height, 40.0);
    double dlat = 0;
    double dlon = 0;
    IrishPolynomial(53.35, -6.26, dlat, dlon);
    // IrishPolynomial takes degrees and returns arc-seconds, hence the division by 3600 before the
    // change to radians. The shift is added when going from Airy to GRS 1980.
    EXPECT_NEAR(out.latitude, in.latitude + dlat / 3600.0 * kDeg, 1e-15);
    sGeoPoint back(static_cast<const sDatumEllipsoid*>(nullptr));
    shift->GeographicToGeographic(out, back);
    ASSERT_EQ(back.ellipsoid, airy.get());
    // About 1.3 mm on the ground, which allows for a backward step that is not exact.
    EXPECT_NEAR(back.latitude, in.latitude, 2e-10);
    EXPECT_NEAR(back.longitude, in.longitude, 2e-10);
    // Outside its area the polynomial is evaluated at the clamped position.
    double clat = 0;
    double clon = 0;
    // The point is too far north and too far west, so both coordinates are clamped, to 55.41667
    // and -10.55. The second call starts at that corner, and exact equality holds because both
    // evaluate the same position.
    IrishPolynomial(58.0, -12.0, dlat, dlon);
    IrishPolynomial(55.416666666666664, -10.55, clat, clon);
    EXPECT_EQ(dlat, clat);
    EXPECT_EQ(dlon, clon);

    // With Helmert parameters the height follows them (averaged over both directions).
    sDatumShiftRecord helmert{};
    helmert.translation[0] = 482.5;
    helmert.translation[1] = -130.6;
    helmert.translation[2] = 564.6;
    auto with_height = CDatumShift::Create(54, 7, helmert, nullptr, nullptr, nullptr, airy.get(), grs.get(), none);
    with_height->Initialise();
    // A record with non-zero translations switches to variant 1, the one that also changes the
    // height.
    EXPECT_EQ(with_height->Variant(), 1);
    sGeoPoint h(static_cast<const sDatumEllipsoid*>(nullptr));
    with_height->GeographicToGeographic(in, h);
    // The height must move by more than a metre, otherwise the return check below would also pass
    // for a shift that ignores the translations.
    EXPECT_GT(std::fabs(h.height - 40.0), 1.0);
    sGeoPoint hb(static_cast<const sDatumEllipsoid*>(nullptr));
    with_height->GeographicToGeographic(h, hb);
    EXPECT_NEAR(hb.height, 40.0, 0.05);
}

} // namespace polynomial_shifts_test
