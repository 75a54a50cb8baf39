// The parametric datum shifts against PROJ's cct run on the same points: Helmert forms (exact
// and small-angle rotations, both conventions), the 10-parameter shift about a rotation centre
// (PROJ's molobadekas), the time-dependent Helmert shift, and the abridged Molodensky shift.
#include "geodesy/shifts/datum_shift.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace shift_oracle_test {

constexpr const char* kCct = "/usr/bin/cct";
constexpr double kRad = 3.14159265358979323846 / 180.0;
using Triple = std::array<double, 3>;

// Writes one line per point with the time t as fourth column, runs cct on the text and reads back
// the first three numbers of each output line. Output lines that do not begin with three numbers
// are dropped, so the result can be shorter than the input; callers assert equal sizes before they
// index the two lists side by side.
std::vector<Triple> Cct(const std::string& args, const std::vector<Triple>& input, double t = 0.0)
{
    std::string text;
    char line[200];
    for (const Triple& p : input) {
        // Twelve decimals are needed when the first two columns are degrees: 1e-12 degree is far
        // below the 1 cm compared later. The third column is metres, where six decimals give a
        // micrometre.
        std::snprintf(line, sizeof line, "%.12f %.12f %.6f %.3f\n", p[0], p[1], p[2], t);
        text += line;
    }
    bool ok = false;
    const std::string out = oracle::run_with_input(std::string(kCct) + " -d 10 " + args, text, ok);
    EXPECT_TRUE(ok) << args;
    std::vector<Triple> result;
    for (const std::string& l : oracle::lines(out)) {
        Triple r{};
        if (std::sscanf(l.c_str(), "%lf %lf %lf", &r[0], &r[1], &r[2]) == 3) {
            result.push_back(r);
        }
    }
    return result;
}

// Builds a 6 by 6 grid: latitudes -60, -33, -6, 21, 48, 75 and longitudes -170 to 180 in steps of
// 70, 36 points in all. The coordinates come from the closed geographic-to-geocentric formula,
// independent of the code under test.
std::vector<Triple> GeocentricPoints()
{
    std::vector<Triple> points;
    for (double lat = -60; lat <= 75; lat += 27) {
        for (double lon = -170; lon <= 180; lon += 70) {
            const double a = 6378137.0;
            const double e2 = 0.00669437999014;
            const double s = std::sin(lat * kRad);
            // The prime-vertical radius of curvature, from the axis to the surface along the
            // normal; it grows from the semi-major axis at the equator towards the poles.
            const double n = a / std::sqrt(1 - e2 * s * s);
            // The height varies with the latitude, from 40 m at -60 to 175 m at 75, so the points
            // do not all lie on the ellipsoid.
            const double h = 100.0 + lat;
            points.push_back({(n + h) * std::cos(lat * kRad) * std::cos(lon * kRad),
                              (n + h) * std::cos(lat * kRad) * std::sin(lon * kRad), ((1 - e2) * n + h) * s});
        }
    }
    return points;
}

// Packs p in the order three translations (metres), three rotations (in the given unit) and the
// scale in ppm. Fields not set here stay zero, which the byte comparisons of the epoch test can
// rely on.
sDatumShiftRecord Record(int form, int convention, int unit, const double p[7])
{
    sDatumShiftRecord r{};
    r.from = 2;
    r.to = 1;
    r.convention = convention;
    r.rotation_unit = unit;
    r.rotation_form = form;
    for (int i = 0; i < 3; ++i) {
        r.translation[i] = p[i];
        r.rotation[i] = p[3 + i];
    }
    r.scale_ppm = p[6];
    return r;
}

// Owns both ends of a shift. The shifts hand out these raw pointers in their results and tell the
// sides apart by address, so an instance has to outlive the shifts and points made from it; the
// tests declare it first for that reason.
struct Ellipsoids {
    std::unique_ptr<sDatumEllipsoid> from = sDatumEllipsoid::FromInverseFlattening("International 1924", 6378388.0, 297.0, 1.0, 1.0);
    std::unique_ptr<sDatumEllipsoid> to = sDatumEllipsoid::FromInverseFlattening("WGS 84", 6378137.0, 298.257223563, 1.0, 1.0);
};

// Translations in metres, rotations in arc-seconds, scale in ppm. All seven differ in size, so
// swapped axes or a wrong sign show up in the results.
const double kParams[7] = {-89.5, -93.8, -123.1, 1.2, -0.8, 2.45, -1.2};
const double kNoProjection[7] = {};

struct HelmertCase {
    const char* label;
    int form;
    int convention;
    const char* proj; // the PROJ step with its rotations (arc-seconds)
    // PROJ inverts by the transposed matrix, which is the true inverse only when the matrix is
    // orthogonal. The flag is therefore set just for the +exact cases; a small-angle matrix is not
    // orthogonal.
    bool inverse_exact; // PROJ's inverse is the exact one of ours
};

// PROJ's exact position-vector matrix is Rx Ry Rz (our form 3); its exact coordinate-frame
// matrix is Rz Ry Rx of the negated angles (our form 0 in either convention).
TEST(DatumShiftOracle, HelmertFormsAgainstCct)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCct), "cct (package proj-bin)");
    // Translation and scale are the same in all cases; only the rotation part differs and is put
    // in front of this.
    const std::string common = "+x=-89.5 +y=-93.8 +z=-123.1 +s=-1.2";
    const HelmertCase cases[] = {
        {"form 0, coordinate frame", 0, 1, "+proj=helmert +exact +convention=coordinate_frame +rx=1.2 +ry=-0.8 +rz=2.45",
         true},
        {"form 0, position vector", 0, 0,
         "+proj=helmert +exact +convention=coordinate_frame +rx=-1.2 +ry=0.8 +rz=-2.45", true},
        {"form 3, position vector", 3, 0, "+proj=helmert +exact +convention=position_vector +rx=1.2 +ry=-0.8 +rz=2.45",
         true},
        {"form 1, position vector", 1, 0, "+proj=helmert +convention=position_vector +rx=1.2 +ry=-0.8 +rz=2.45", false},
        {"form 2, coordinate frame", 2, 1, "+proj=helmert +convention=coordinate_frame +rx=1.2 +ry=-0.8 +rz=2.45",
         false},
    };
    const std::vector<Triple> points = GeocentricPoints();
    for (const HelmertCase& c : cases) {
        SCOPED_TRACE(c.label);
        Ellipsoids e;
        const sDatumShiftRecord record = Record(c.form, c.convention, 0, kParams);
        auto shift = CDatumShift::Create(0, 0, record, nullptr, nullptr, nullptr, e.from.get(), e.to.get(), kNoProjection);
        ASSERT_TRUE(shift);
        if (c.form > 2) {
            // Forms above 2 come only through the setter (a record keeps its form 0..2).
            shift->SetRotations(c.form, c.convention, 0, kParams[3], kParams[4], kParams[5]);
        }
        // Path 0 is what a Helmert shift reports here; the abridged Molodensky shift and one with
        // a HARN datum record report 1.
        EXPECT_EQ(shift->ConversionPath(), 0);
        const std::vector<Triple> expected = Cct(std::string(c.proj) + " " + common, points);
        ASSERT_EQ(expected.size(), points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            sGeocentricPoint in(e.from.get());
            in.x = points[i][0];
            in.y = points[i][1];
            in.z = points[i][2];
            // The output starts without an ellipsoid, so the check below proves that the shift
            // itself set it.
            sGeocentricPoint out(nullptr);
            shift->GeocentricToGeocentric(in, out);
            ASSERT_EQ(out.ellipsoid, e.to.get());
            EXPECT_NEAR(out.x, expected[i][0], 1e-4);
            EXPECT_NEAR(out.y, expected[i][1], 1e-4);
            EXPECT_NEAR(out.z, expected[i][2], 1e-4);
            // Backward: the exact inverse for forms 0 and 1, first order for form 2.
            sGeocentricPoint back(nullptr);
            // No direction is passed: the point now carries the target ellipsoid, and that alone
            // makes the shift run backward.
            shift->GeocentricToGeocentric(out, back);
            ASSERT_EQ(back.ellipsoid, e.from.get());
            // A first-order inverse leaves the second-order terms. For 2.45 arc-seconds, about
            // 1.2e-5 rad, the square over an earth radius of 6.4e6 m is about 1 mm, which 1e-6
            // would reject and 0.05 accepts.
            const double tolerance = c.form == 2 ? 0.05 : 1e-6;
            EXPECT_NEAR(back.x, in.x, tolerance);
            EXPECT_NEAR(back.y, in.y, tolerance);
            EXPECT_NEAR(back.z, in.z, tolerance);
        }
        if (c.inverse_exact) {
            const std::vector<Triple> inverse = Cct("-I " + std::string(c.proj) + " " + common, points);
            ASSERT_EQ(inverse.size(), points.size());
            for (size_t i = 0; i < points.size(); ++i) {
                // The same coordinates are now labelled with the target ellipsoid, which selects
                // the backward shift to compare with cct's -I.
                sGeocentricPoint in(e.to.get());
                in.x = points[i][0];
                in.y = points[i][1];
                in.z = points[i][2];
                sGeocentricPoint out(nullptr);
                shift->GeocentricToGeocentric(in, out);
                EXPECT_NEAR(out.x, inverse[i][0], 1e-4);
                EXPECT_NEAR(out.y, inverse[i][1], 1e-4);
                EXPECT_NEAR(out.z, inverse[i][2], 1e-4);
            }
        }
    }
}

TEST(DatumShiftOracle, TenParameterAboutCentreAgainstMolobadekas)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCct), "cct (package proj-bin)");
    Ellipsoids e;
    // Form 1 is the small-angle matrix, chosen because molobadekas without +exact is linear in the
    // angles too.
    const sDatumShiftRecord record = Record(1, 1, 0, kParams);
    sRotationCentreRecord centre{};
    centre.mode = 1;
    centre.centre[0] = 3900000.0;
    centre.centre[1] = 300000.0;
    centre.centre[2] = 5000000.0;
    auto shift = CDatumShift::Create(0, 10, record, &centre, nullptr, nullptr, e.from.get(), e.to.get(), kNoProjection);
    ASSERT_TRUE(shift);
    const std::vector<Triple> points = GeocentricPoints();
    const std::vector<Triple> expected =
        Cct("+proj=molobadekas +convention=coordinate_frame +x=-89.5 +y=-93.8 +z=-123.1 +rx=1.2 +ry=-0.8 +rz=2.45 "
            "+s=-1.2 +px=3900000 +py=300000 +pz=5000000",
            points);
    ASSERT_EQ(expected.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        sGeocentricPoint in(e.from.get());
        in.x = points[i][0];
        in.y = points[i][1];
        in.z = points[i][2];
        sGeocentricPoint out(nullptr);
        shift->GeocentricToGeocentric(in, out);
        EXPECT_NEAR(out.x, expected[i][0], 1e-4);
        EXPECT_NEAR(out.y, expected[i][1], 1e-4);
        EXPECT_NEAR(out.z, expected[i][2], 1e-4);
        sGeocentricPoint back(nullptr);
        shift->GeocentricToGeocentric(out, back);
        EXPECT_NEAR(back.x, in.x, 1e-6);
        EXPECT_NEAR(back.z, in.z, 1e-6);
    }
    // The centre itself maps to centre + T whatever the rotations and scale.
    sGeocentricPoint c(e.from.get());
    c.x = 3900000.0;
    c.y = 300000.0;
    c.z = 5000000.0;
    sGeocentricPoint moved(nullptr);
    shift->GeocentricToGeocentric(c, moved);
    EXPECT_DOUBLE_EQ(moved.x, 3900000.0 - 89.5);
    EXPECT_DOUBLE_EQ(moved.y, 300000.0 - 93.8);
    EXPECT_DOUBLE_EQ(moved.z, 5000000.0 - 123.1);
}

TEST(DatumShiftOracle, TimeDependentHelmertAgainstCct)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCct), "cct (package proj-bin)");
    Ellipsoids e;
    sDatumShiftRecord shift_record = Record(0, 1, 0, kParams);
    // Changes per year, in the order and units of kParams. Over the 14.5 years from 2010 to 2024.5
    // the x translation goes from -89.5 to -89.5 + 0.145 = -89.355 m and the scale from -1.2 to
    // -1.142 ppm.
    const double rate_values[7] = {0.01, -0.02, 0.03, 0.001, 0.002, -0.0015, 0.004};
    sDatumShiftRecord rates = Record(0, 1, 0, rate_values);
    sDatumEpochRecord epochs{};
    epochs.kind = 1;
    epochs.epoch1 = 2010.0;
    // The target epoch for kind 1; it has to equal the time handed to cct below, while epoch1
    // corresponds to +t_epoch.
    epochs.epoch2_kind1 = 2024.5;
    auto shift = CreateShiftAtEpoch(shift_record, nullptr, &rates, &epochs, nullptr, nullptr, e.from.get(),
                                    e.to.get(), kNoProjection);
    ASSERT_TRUE(shift);
    const std::vector<Triple> points = GeocentricPoints();
    const std::vector<Triple> expected =
        Cct("+proj=helmert +exact +convention=coordinate_frame +x=-89.5 +y=-93.8 +z=-123.1 +rx=1.2 +ry=-0.8 "
            "+rz=2.45 +s=-1.2 +dx=0.01 +dy=-0.02 +dz=0.03 +drx=0.001 +dry=0.002 +drz=-0.0015 +ds=0.004 "
            "+t_epoch=2010",
            points, 2024.5);
    ASSERT_EQ(expected.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        sGeocentricPoint in(e.from.get());
        in.x = points[i][0];
        in.y = points[i][1];
        in.z = points[i][2];
        sGeocentricPoint out(nullptr);
        shift->GeocentricToGeocentric(in, out);
        EXPECT_NEAR(out.x, expected[i][0], 1e-4);
        EXPECT_NEAR(out.y, expected[i][1], 1e-4);
        EXPECT_NEAR(out.z, expected[i][2], 1e-4);
    }
    // An epoch kind other than 1 or 2, or a first epoch before 1900, leaves the parameters.
    sDatumShiftRecord adjusted{};
    epochs.kind = 3;
    EXPECT_EQ(AdjustShiftToEpoch(shift_record, &rates, &epochs, adjusted), 3);
    // Comparing the bytes covers the whole record at once, so a change to any field fails the
    // test.
    EXPECT_EQ(std::memcmp(&adjusted, &shift_record, sizeof adjusted), 0);
    epochs.kind = 2;
    epochs.epoch1 = 1899.0;
    // The output still holds the unadjusted record from the call before, so the comparison fails
    // as soon as the rates are applied despite the early epoch.
    AdjustShiftToEpoch(shift_record, &rates, &epochs, adjusted);
    EXPECT_EQ(std::memcmp(&adjusted, &shift_record, sizeof adjusted), 0);
}

TEST(DatumShiftOracle, AbridgedMolodenskyAgainstCct)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCct), "cct (package proj-bin)");
    Ellipsoids e;
    // Only the translations count for this shift; the rotations and the scale stay zero.
    const double p[7] = {-87.0, -98.0, -121.0, 0, 0, 0, 0};
    auto shift = CDatumShift::Create(0, 11, Record(0, 0, 0, p), nullptr, nullptr, nullptr, e.from.get(), e.to.get(),
                                     kNoProjection);
    ASSERT_TRUE(shift);
    EXPECT_EQ(shift->ConversionPath(), 1);
    std::vector<Triple> points; // lon, lat, h in degrees
    for (double lat = -70; lat <= 75; lat += 29) {
        // Longitudes run from -175 to 175 in steps of 50. The shift moves a point by far less than
        // 5 degrees, so no result crosses the 180 degree line and folding cannot disturb the
        // comparison.
        for (double lon = -175; lon <= 180; lon += 50) {
            points.push_back({lon, lat, 50.0});
        }
    }
    char args[400];
    // The molodensky step works in radians, hence the unit conversion on both sides of it; the
    // height passes through unchanged by those. The ellipsoid differences are target minus source,
    // printed with 17 significant digits so that cct reads back the same doubles.
    std::snprintf(args, sizeof args,
                  "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=molodensky +ellps=intl "
                  "+da=%.17g +df=%.17g +dx=-87 +dy=-98 +dz=-121 +abridged +step +proj=unitconvert +xy_in=rad "
                  "+xy_out=deg",
                  e.to->a - e.from->a, e.to->f - e.from->f);
    const std::vector<Triple> expected = Cct(args, points);
    ASSERT_EQ(expected.size(), points.size());
    // Turns a ground distance into an angle, so that 0.01 * metre means 1 cm, about 1.6e-9 rad.
    const double metre = 1.0 / 6371000.0; // radians per metre on the ground
    for (size_t i = 0; i < points.size(); ++i) {
        sGeoPoint in(e.from.get());
        in.latitude = points[i][1] * kRad;
        in.longitude = points[i][0] * kRad;
        in.height = points[i][2];
        sGeoPoint out(nullptr);
        shift->GeographicToGeographic(in, out);
        ASSERT_EQ(out.ellipsoid, e.to.get());
        EXPECT_NEAR(out.latitude, expected[i][1] * kRad, 0.01 * metre);
        // Meridians converge towards the poles, so the longitude difference is scaled by the
        // cosine of the latitude to make the bound 1 cm on the ground at each latitude.
        EXPECT_NEAR(out.longitude * std::cos(in.latitude), expected[i][0] * kRad * std::cos(in.latitude), 0.01 * metre);
        EXPECT_NEAR(out.height, expected[i][2], 0.01);
        sGeoPoint back(nullptr);
        shift->GeographicToGeographic(out, back);
        ASSERT_EQ(back.ellipsoid, e.from.get());
        EXPECT_NEAR(back.latitude, in.latitude, 1e-9);
        EXPECT_NEAR(back.longitude, in.longitude, 1e-9);
    }
}

TEST(DatumShift, RulesOfTheFactoryAndTheSetters)
{
    Ellipsoids e;
    const double translation_only[7] = {10.0, -20.0, 30.0, 0, 0, 0, 0};
    sDatumShiftRecord r = Record(0, 0, 0, translation_only);
    // Types without a shift class of their own yield none; grid types need a class source.
    for (int type : {13, 14, 15, 99, 2, 12}) {
        EXPECT_FALSE(CDatumShift::Create(0, type, r, nullptr, nullptr, nullptr, e.from.get(), e.to.get(), kNoProjection))
            << type;
    }
    auto shift = CDatumShift::Create(0, 0, r, nullptr, nullptr, nullptr, e.from.get(), e.to.get(), kNoProjection);
    ASSERT_TRUE(shift);
    sGeocentricPoint p(e.from.get());
    p.x = 4000000.0;
    p.y = 100.0;
    p.z = 5000000.0;
    sGeocentricPoint q(nullptr);
    shift->GeocentricToGeocentric(p, q);
    // With no rotation and no scale the sums are whole numbers that a double holds exactly, so
    // strict equality is fair: 4000000 + 10, 100 - 20 and 5000000 + 30.
    EXPECT_EQ(q.x, 4000010.0);
    EXPECT_EQ(q.y, 80.0);
    EXPECT_EQ(q.z, 5000030.0);
    // Input and output are the same object, so the shift must have read all coordinates and the
    // ellipsoid before it overwrites them.
    shift->GeocentricToGeocentric(q, q); // in place, backward
    EXPECT_EQ(q.x, 4000000.0);
    EXPECT_EQ(q.y, 100.0);
    EXPECT_EQ(q.z, 5000000.0);
    // A point on another ellipsoid leaves the output unwritten.
    sDatumEllipsoid other;
    // The ellipsoid is neither end of the shift, so no direction can be chosen; the preset 7.0
    // reveals any write.
    sGeocentricPoint stranger(&other);
    sGeocentricPoint untouched(nullptr);
    untouched.x = 7.0;
    shift->GeocentricToGeocentric(stranger, untouched);
    EXPECT_EQ(untouched.x, 7.0);
    EXPECT_EQ(untouched.ellipsoid, nullptr);

    // An unknown rotation unit stays arc-seconds; a HARN datum record forces the geographic path.
    sDatumShiftRecord odd = Record(0, 0, 7, kParams);
    sDatumShiftRecord arcsec = Record(0, 0, 0, kParams);
    sDatumRecord harn{};
    harn.shift_type = 3;
    auto a = CDatumShift::Create(0, 0, odd, nullptr, &harn, nullptr, e.from.get(), e.to.get(), kNoProjection);
    auto b = CDatumShift::Create(0, 0, arcsec, nullptr, nullptr, nullptr, e.from.get(), e.to.get(), kNoProjection);
    EXPECT_EQ(a->ConversionPath(), 1);
    sGeocentricPoint qa(nullptr);
    sGeocentricPoint qb(nullptr);
    a->GeocentricToGeocentric(p, qa);
    b->GeocentricToGeocentric(p, qb);
    // Exact equality shows two things at once: the unknown unit was read as arc-seconds, and the
    // HARN record changed the path but not the geocentric arithmetic.
    EXPECT_EQ(qa.x, qb.x);
    EXPECT_EQ(qa.z, qb.z);
    EXPECT_EQ(shift->IsIdentity(), 0);
    // A default-constructed shift has no parameters and counts as the identity, unlike the one
    // above with its translation.
    EXPECT_EQ(CDatumShift().IsIdentity(), 1);

    std::ostringstream text;
    text << *b;
    EXPECT_NE(text.str().find("Datumshift From International 1924 To WGS 84"), std::string::npos) << text.str();
    // The text gives the rotation as entered, 1.2 arc-seconds, and not in radians; convention 0 is
    // printed as position vector.
    EXPECT_NE(text.str().find("Position Vector Rotation:  RX: 1.2\""), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("scale: -1.2"), std::string::npos) << text.str();
}

TEST(DatumShift, LongitudeResultsAreFolded)
{
    Ellipsoids e;
    const double p[7] = {0, 0, 0, 0, 0, 0, 0};
    // Both ends are the same ellipsoid and all parameters are zero, so the longitude can change
    // only through folding.
    auto shift = CDatumShift::Create(0, 11, Record(0, 0, 0, p), nullptr, nullptr, nullptr, e.from.get(), e.from.get(),
                                     kNoProjection);
    ASSERT_TRUE(shift);
    sGeoPoint in(e.from.get());
    in.longitude = 3.2;
    sGeoPoint out(nullptr);
    shift->GeographicToGeographic(in, out);
    // 3.2 lies just above pi, so one full turn is taken off and the result is about -3.0832.
    EXPECT_NEAR(out.longitude, 3.2 - 2 * 3.14159265358979323846, 1e-12);
    in.longitude = 10.0;
    // One turn off 10.0 would leave about 3.717, still above pi. The preset 0.25 shows that the
    // output keeps its old longitude in that case.
    out.longitude = 0.25;
    shift->GeographicToGeographic(in, out);
    EXPECT_EQ(out.longitude, 0.25); // beyond 3 pi: not stored
}

TEST(DatumShift, FixedHeightCarriesTheHeightPastTheShift)
{
    auto bessel = sDatumEllipsoid::FromInverseFlattening("Bessel 1841", 6377397.155, 299.1528128, 1.0, 1.0);
    auto wgs = sDatumEllipsoid::FromInverseFlattening("WGS 84", 6378137.0, 298.257223563, 1.0, 1.0);
    const double p[7] = {565.4171, 50.3319, 465.5524, 0.398957388243134, -0.343987817378283, 1.87740163998045,
                         4.0725};
    const sDatumShiftRecord r = Record(0, 1, 0, p);
    // Catalogue id 159 together with type 19 selects the fixed-height class; the last shift in
    // this test has the same type and another id.
    auto fixed = CDatumShift::Create(159, 19, r, nullptr, nullptr, nullptr, bessel.get(), wgs.get(), kNoProjection);
    auto plain = CDatumShift::Create(0, 0, r, nullptr, nullptr, nullptr, bessel.get(), wgs.get(), kNoProjection);
    ASSERT_TRUE(fixed && plain);
    // The fixed heights are members of the derived class, so the cast both checks which class the
    // factory chose and gives access to them.
    auto* f = dynamic_cast<CFixedHeightShift*>(fixed.get());
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->fixed);
    EXPECT_EQ(f->from_height, 0.0);
    EXPECT_EQ(f->to_height, 43.0);
    // The result equals the plain shift of the point at 0 m, plus the point's own height.
    sGeoPoint in(bessel.get());
    in.latitude = 52.0 * kRad;
    in.longitude = 5.0 * kRad;
    in.height = 12.5;
    sGeoPoint at_fixed = in;
    // This rebuilds the rule by hand: shift the point at the fixed height of its side, here 0 m,
    // then add the real height of 12.5 m to the result.
    at_fixed.height = 0.0;
    sGeoPoint expected(nullptr);
    plain->GeographicToGeographic(at_fixed, expected);
    sGeoPoint out(nullptr);
    fixed->GeographicToGeographic(in, out);
    // The horizontal position must not depend on the point's own height; 1e-12 rad is a few
    // micrometres on the ground.
    EXPECT_NEAR(out.latitude, expected.latitude, 1e-12);
    EXPECT_NEAR(out.height, expected.height + 12.5, 1e-6);
    // Back on the WGS84 side the fixed height is 43 m and the round trip closes.
    sGeoPoint back(nullptr);
    fixed->GeographicToGeographic(out, back);
    EXPECT_NEAR(back.latitude, in.latitude, 1e-9);
    EXPECT_NEAR(back.height, in.height, 1e-3);
    // Another catalogue id: a plain Helmert shift on the geographic path.
    auto other = CDatumShift::Create(42, 19, r, nullptr, nullptr, nullptr, bessel.get(), wgs.get(), kNoProjection);
    sGeoPoint o(nullptr);
    sGeoPoint pl(nullptr);
    other->GeographicToGeographic(in, o);
    plain->GeographicToGeographic(in, pl);
    EXPECT_NEAR(o.height, pl.height, 1e-9);
}

TEST(DatumShift, ReversedRecordsDescribeTheInverse)
{
    Ellipsoids e;
    // The two forms are reversed in different ways and therefore have different bounds below.
    for (int form : {0, 1}) {
        SCOPED_TRACE(form);
        sDatumShiftRecord r = Record(form, 1, 0, kParams);
        auto forward = CDatumShift::Create(0, 0, r, nullptr, nullptr, nullptr, e.from.get(), e.to.get(), kNoProjection);
        sDatumShiftRecord rev = r;
        sRotationCentreRecord centre{};
        // The record is rewritten in place, so a copy is passed and r keeps describing the forward
        // shift. The from and to codes change places, 2 and 1 becoming 1 and 2.
        ReverseShiftRecords(rev, &centre, nullptr, nullptr);
        EXPECT_EQ(rev.from, 1);
        EXPECT_EQ(rev.to, 2);
        // The ellipsoids have to be swapped by the caller to go with the reversed record.
        auto backward = CDatumShift::Create(0, 0, rev, nullptr, nullptr, nullptr, e.to.get(), e.from.get(), kNoProjection);
        for (const Triple& t : GeocentricPoints()) {
            sGeocentricPoint in(e.from.get());
            in.x = t[0];
            in.y = t[1];
            in.z = t[2];
            sGeocentricPoint mid(nullptr);
            forward->GeocentricToGeocentric(in, mid);
            sGeocentricPoint out(nullptr);
            // The middle point carries the target ellipsoid of the first shift, which is the
            // source of this one, so this runs the reversed parameters forward and not the
            // built-in inverse.
            backward->GeocentricToGeocentric(mid, out);
            // Form 0 is inverted exactly; form 1 by negation (first order).
            const double tolerance = form == 0 ? 1e-5 : 0.01;
            EXPECT_NEAR(out.x, in.x, tolerance);
            EXPECT_NEAR(out.y, in.y, tolerance);
            EXPECT_NEAR(out.z, in.z, tolerance);
        }
    }
}

} // namespace shift_oracle_test
