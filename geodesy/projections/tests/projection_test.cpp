// The projection base and the classes' own rules: the factory's kinds, the numerical measures
// and ComputeLine's masks, grid corrections, the TM series' convergence and scale against the
// numerical ones, and each class's edge cases.
#include "geodesy/projections/projection_factory.h"
#include "geodesy/projections/projections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>

namespace {

constexpr double kPiP = std::numbers::pi;
constexpr double kDegP = kPiP / 180.0;

class Projections : public ::testing::Test {
protected:
    std::unique_ptr<CProjection> Make(int kind, double lat0, double lon0, double fe, double fn, double k0,
                                      double p6 = 0, double p7 = 0)
    {
        const double p[7] = {lat0 * kDegP, lon0 * kDegP, fe, fn, k0, p6, p7};
        return CreateProjection(kind, 0, 0, 0, p, nullptr, wgs84.get());
    }
    sGeoPoint Geo(double lat, double lon, double h = 0) const
    {
        sGeoPoint g(wgs84.get());
        g.latitude = lat * kDegP;
        g.longitude = lon * kDegP;
        g.height = h;
        return g;
    }
    sGridPoint Grid(const CProjection& p, double e, double n) const
    {
        sGridPoint g(wgs84.get());
        g.easting = e;
        g.northing = n;
        g.projection = &p;
        return g;
    }
    sGridPoint Forward(const CProjection& p, const sGeoPoint& geo) const
    {
        sGridPoint g(wgs84.get());
        p.Forward(geo, g);
        return g;
    }
    sGeoPoint Inverse(const CProjection& p, const sGridPoint& grid) const
    {
        sGeoPoint g(wgs84.get());
        p.Inverse(grid, g);
        return g;
    }

    std::unique_ptr<sDatumEllipsoid> wgs84 =
        sDatumEllipsoid::FromInverseFlattening("WGS 84", 6378137.0, 298.257223563, 1.0, 1.0);
};

TEST_F(Projections, FactoryKinds)
{
    const struct {
        int kind;
        const char* name;
    } kinds[] = {{1, "Universal Transverse Mercator (North Hemisphere)"},
                 {2, "Universal Transverse Mercator (South Hemisphere)"},
                 {3, "Transverse Mercator (North Orientated)"},
                 {4, "Transverse Mercator (North Orientated)"},
                 {23, "Transverse Mercator (South Orientated)"},
                 {5, "Lambert Conic Conformal (One Standard Parallel)"},
                 {20, "Lambert Conic Conformal (1SP West Orientated)"},
                 {6, "Lambert Conic Conformal (Two Standard Parallels)"},
                 {7, "Mercator"},
                 {8, "Cassini-Soldner"},
                 {9, "Hotine Oblique Mercator (Variant B)"},
                 {13, "Hotine Oblique Mercator (Variant A)"},
                 {10, "Oblique Stereographic"},
                 {11, "New Zealand Map Grid"},
                 {12, "Tangent Plane"},
                 {14, "Oblique Stereographic"},
                 {15, "Plate Carr\xE9" "e (Spherical Earth)"},
                 {17, "American Polyconic"},
                 {18, "Lambert Azimuthal Equal Area"},
                 {19, "Albers Equal Area"}};
    for (const auto& k : kinds) {
        const bool p6_selects_form = k.kind == 10 || k.kind == 15;
        auto p = Make(k.kind, 10, 5, 0, 0, 1, p6_selects_form ? 0.0 : 20 * kDegP, 30 * kDegP);
        ASSERT_NE(p, nullptr) << k.kind;
        EXPECT_STREQ(p->GetName(), k.name) << k.kind;
    }
    EXPECT_EQ(Make(0, 0, 0, 0, 0, 1), nullptr);
    EXPECT_EQ(Make(24, 0, 0, 0, 0, 1), nullptr);
    EXPECT_EQ(Make(1000, 0, 0, 0, 0, 1), nullptr);
}

TEST_F(Projections, TransverseMercatorRules)
{
    auto tm = Make(3, 0, 3, 500000, 0, 0.9996);
    EXPECT_EQ(tm->GetZone(), 31);
    EXPECT_EQ(Make(3, 0, 2, 0, 0, 1)->GetZone(), -999);
    EXPECT_EQ(Make(7, 0, 3, 0, 0, 1)->GetZone(), -999);
    EXPECT_EQ(Make(3, 0, 183, 0, 0, 1)->GetZone(), 1);
    // On the central meridian E is FE exactly, and the inverse of (FE, N) is on lambda0 exactly.
    EXPECT_EQ(Forward(*tm, Geo(45, 3)).easting, 500000.0);
    EXPECT_EQ(Inverse(*tm, Grid(*tm, 500000, 4000000)).longitude, 3 * kDegP);
    // 100 degrees from the central meridian: carried on beyond the pole, and back.
    const sGridPoint far = Forward(*tm, Geo(30, 103));
    const sGridPoint near = Forward(*tm, Geo(30, 83));
    EXPECT_GT(far.northing, near.northing);
    // (Beyond 90 degrees the third-order series itself is good to about 1e-7 rad.)
    const sGeoPoint back = Inverse(*tm, far);
    EXPECT_NEAR(back.latitude, 30 * kDegP, 1e-7);
    EXPECT_NEAR(back.longitude, 103 * kDegP, 1e-7);
}

TEST_F(Projections, SouthOrientated)
{
    auto tm = Make(23, 0, 25, 1000, 2000, 1);
    const sGridPoint origin = Forward(*tm, Geo(0, 25));
    EXPECT_NEAR(origin.easting, 1000, 1e-9);
    EXPECT_NEAR(origin.northing, 2000, 1e-9);
    EXPECT_LT(Forward(*tm, Geo(0, 26)).easting, 1000);
    EXPECT_LT(Forward(*tm, Geo(1, 25)).northing, 2000);
}

// The closed-form convergence and scale of TM against the base's numerical ones.
TEST_F(Projections, TransverseMercatorSeriesMeasures)
{
    auto tm = Make(1, 0, 3, 500000, 0, 0.9996);
    for (const auto& [lat, lon] : {std::pair{52.0, 6.5}, std::pair{-30.0, -1.0}, std::pair{70.0, 8.0}}) {
        const sGeoPoint geo = Geo(lat, lon);
        EXPECT_NEAR(tm->GetConvergence(geo), tm->CProjection::GetConvergence(geo), 2e-7) << lat;
        EXPECT_NEAR(tm->GetPointScaleFactor(geo), tm->CProjection::GetPointScaleFactor(geo), 2e-7) << lat;
    }
    EXPECT_EQ(tm->GetConvergence(Geo(50, 3)), 0.0);
    EXPECT_GT(tm->GetConvergence(Geo(50, 5)), 0.0);
    EXPECT_LT(tm->GetConvergence(Geo(-50, 5)), 0.0);
}

TEST_F(Projections, ComputeLineMasks)
{
    auto cass = Make(8, 50, 4, 100000, 200000, 1);
    // The default convergence on the central meridian is 0.
    EXPECT_NEAR(cass->GetConvergence(Geo(51, 4)), 0.0, 1e-12);
    double o[6] = {-1, -2, -3, -4, -5, -6};
    const sGridPoint p1 = Grid(*cass, 100000, 300000);
    EXPECT_EQ(cass->ComputeLine(0, p1, Grid(*cass, 100500, 300500), &o[0], &o[1], &o[2], &o[3], &o[4], &o[5]), 0);
    EXPECT_EQ(cass->ComputeLine(255, p1, p1, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5]), 0);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(o[i], -(i + 1));
    }
    const sGridPoint p2 = Grid(*cass, 150000, 320000);
    EXPECT_EQ(cass->ComputeLine(16, p1, p2, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5]), 48);
    EXPECT_EQ(o[0], -1);
    EXPECT_EQ(cass->ComputeLine(128, p1, p2, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5]), 193);
    EXPECT_NE(o[0], -1);
    // Arc-to-chord corrections are small and opposite in sign at the two ends of a line.
    EXPECT_EQ(cass->ComputeLine(32 | 128, p1, p2, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5]), 241);
    EXPECT_LT(std::fabs(o[3]), 1e-4);
    EXPECT_LT(o[3] * o[5], 0.0);
    // A 150 m line uses the 200 m segment about its midpoint; a 250 m line the line itself:
    // both give the local scale (Cassini's scale grows with the distance from the meridian).
    const sGridPoint q1 = Grid(*cass, 250000, 300000);
    double k150 = 0;
    double k250 = 0;
    EXPECT_EQ(cass->ComputeLine(1, q1, Grid(*cass, 250000, 300150), &k150, &o[1], &o[2], &o[3], &o[4], &o[5]), 1);
    EXPECT_EQ(cass->ComputeLine(1, q1, Grid(*cass, 250000, 300250), &k250, &o[1], &o[2], &o[3], &o[4], &o[5]), 1);
    EXPECT_GT(k150, 1.0001);
    EXPECT_NEAR(k150, k250, 1e-6);
    EXPECT_NEAR(cass->GetPointScaleFactor(Inverse(*cass, q1)), k150, 1e-5);
}

TEST_F(Projections, Mercator)
{
    auto b = Make(7, 30, 10, 1000, 2000, 1); // latitude of true scale 30
    EXPECT_EQ(b->phi0, 0.0);
    EXPECT_NEAR(Forward(*b, Geo(0, 10)).northing, 2000, 1e-9);
    // True scale at the given latitude; at the equator the scale is R0 / a.
    EXPECT_NEAR(b->GetPointScaleFactor(Geo(30, 10)), 1.0, 1e-12);
    EXPECT_NEAR(b->GetPointScaleFactor(Geo(0, 10)), std::cos(30 * kDegP) / wgs84->W(std::sin(30 * kDegP)), 1e-12);
    EXPECT_EQ(b->GetConvergence(Geo(40, 50)), 0.0);
    auto a = Make(7, 30, 10, 1000, 2000, 0.9996); // false northing applies at 30 degrees
    const sGridPoint origin = Forward(*a, Geo(30, 10));
    EXPECT_NEAR(origin.easting, 1000, 1e-9);
    EXPECT_NEAR(origin.northing, 2000, 1e-6);
    EXPECT_DOUBLE_EQ(a->GetPointScaleFactor(Geo(0, 10)), 0.9996);
}

TEST_F(Projections, ObliqueMercatorOrigins)
{
    auto b = Make(9, 4, 115, 590476.87, 442857.65, 0.99984, 53.31580995 * kDegP, 53.13010236 * kDegP);
    const sGridPoint centre = Forward(*b, Geo(4, 115));
    EXPECT_NEAR(centre.easting, 590476.87, 1e-6);
    EXPECT_NEAR(centre.northing, 442857.65, 1e-6);
    std::ostringstream out;
    b->Print(out);
    EXPECT_NE(out.str().find("Azimuth central line:  53:18:56.9158\n"), std::string::npos) << out.str();
}

TEST_F(Projections, CassiniAndPolyconicOrigins)
{
    for (int kind : {8, 17}) {
        auto p = Make(kind, 40, -3, 1000, 2000, 1);
        const sGridPoint origin = Forward(*p, Geo(40, -3));
        EXPECT_NEAR(origin.easting, 1000, 1e-9) << kind;
        EXPECT_NEAR(origin.northing, 2000, 1e-6) << kind;
        EXPECT_EQ(Forward(*p, Geo(45, -3)).easting, 1000) << kind;
        EXPECT_EQ(p->GetZone(), 30) << kind;
    }
    auto poly = Make(17, 10, 0, 1000, 2000, 1);
    const sGridPoint equator = Forward(*poly, Geo(0, 2));
    EXPECT_NEAR(equator.easting, wgs84->a * 2 * kDegP + 1000, 1e-6);
    const sGeoPoint back = Inverse(*poly, equator);
    EXPECT_EQ(back.latitude, 0.0);
    EXPECT_NEAR(back.longitude, 2 * kDegP, 1e-12);
}

TEST_F(Projections, RectangularVariants)
{
    auto plate = Make(15, 0, 0, 0, 0, 1, 90 * kDegP, -5);
    auto* r = static_cast<ProjRectangular*>(plate.get());
    EXPECT_EQ(r->variant, 0);
    EXPECT_EQ(r->cos_phi1, 1.0);
    EXPECT_EQ(r->radius, 6371000.0);
    auto equi = Make(16, 0, 0, 0, 0, 1, 60 * kDegP, 0);
    EXPECT_STREQ(equi->GetName(), "Equirectangular (Spherical Earth)");
    EXPECT_NEAR(Forward(*equi, Geo(0, 180.0 / kPiP)).easting, 6371000.0 / 2, 1e-6);
    EXPECT_EQ(equi->GetConvergence(Geo(10, 10)), 0.0);
}

TEST_F(Projections, AzimuthalForms)
{
    // LAEA: the form follows P1.
    EXPECT_EQ(static_cast<ProjLambert*>(Make(18, 89.9999, 0, 0, 0, 1).get())->variant, 1);
    EXPECT_EQ(static_cast<ProjLambert*>(Make(18, 89.99, 0, 0, 0, 1).get())->variant, 0);
    // Stereographic: P6 0 oblique whatever P1; P6 -70 south polar with the pole as origin and k0
    // from the standard parallel.
    auto oblique = Make(10, 89.0, 0, 0, 0, 0.99, 0);
    EXPECT_STREQ(oblique->GetName(), "Oblique Stereographic");
    auto south = Make(10, 10, 0, 0, 0, 0.5, -70 * kDegP);
    EXPECT_STREQ(south->GetName(), "South Polar Stereographic");
    EXPECT_EQ(south->phi0, -kPiP / 2);
    EXPECT_NE(south->k0, 0.5);
    // North polar: -10 degrees lies beyond the equator, farther from the pole than +10 degrees
    // (not on its circle); (FE, FN) is the pole.
    auto north = Make(10, 60, 0, 1000, 2000, 1, 70 * kDegP);
    const sGridPoint a = Forward(*north, Geo(10, 30));
    const sGridPoint b = Forward(*north, Geo(-10, 30));
    EXPECT_GT(std::hypot(b.easting - 1000, b.northing - 2000), 1.3 * std::hypot(a.easting - 1000, a.northing - 2000));
    EXPECT_EQ(Inverse(*north, Grid(*north, 1000, 2000)).latitude, kPiP / 2);
    EXPECT_EQ(Inverse(*oblique, Grid(*oblique, 0, 0)).latitude, 89.0 * kDegP);
    EXPECT_NEAR(north->GetConvergence(Geo(75, 20)), 20 * kDegP, 1e-15);
    // The oblique form's closed-form convergence and scale against the numerical ones.
    auto rd = Make(10, 52.15616055555555, 5.38763888888889, 155000, 463000, 0.9999079);
    const sGeoPoint p = Geo(53.2, 6.9);
    EXPECT_NEAR(rd->GetConvergence(p), rd->CProjection::GetConvergence(p), 2e-7);
    EXPECT_NEAR(rd->GetPointScaleFactor(p), rd->CProjection::GetPointScaleFactor(p), 2e-7);
}

// Points a projection has no position for are refused (both coordinates not a number) with the
// reason: where the true image lies infinitely far (the pole opposite a polar stereographic's,
// the pole a cone does not close on), where the plane draws one point as a circle (the antipode
// of an azimuthal's centre), where the series do not hold (the New Zealand Map Grid far from New
// Zealand, the Cassini-Soldner more than 90 degrees from its meridian), and grid points outside
// the plane (beyond the edge where a cylinder or cone cuts the globe open, beyond a pole, past
// the Transverse Mercator's far equator). Each of them was converted, to a wrong place.
TEST_F(Projections, PointsWithoutAPositionAreRefusedWithTheirReason)
{
    struct Case {
        const char* label;
        int kind;
        double lat0, lon0, fe, fn, k0, p6, p7; // p6, p7 in degrees
        bool forward;
        double a, b; // forward: latitude, longitude (degrees); back: easting, northing
        const char* reason;
    };
    const Case cases[] = {
        {"south polar stereographic at the north pole", 10, -90, 0, 0, 0, 1, -71, 0, true, 90, 10, "opposite"},
        {"north polar stereographic at the south pole", 10, 90, 0, 0, 0, 0.994, 90, 0, true, -90, 10, "opposite"},
        {"northern cone at the south pole", 5, 40, 0, 0, 0, 1, 40, 0, true, -90, 30, "does not close on"},
        {"northern cone within 1e-10 rad of the south pole", 6, 40, 0, 0, 0, 1, 35, 45, true,
         -90 + 0.5e-10 / kDegP, 30, "does not close on"},
        {"southern cone at the north pole", 20, -40, 0, 0, 0, 1, -40, 0, true, 90, 30, "does not close on"},
        {"north polar LAEA at the south pole", 18, 90, 0, 0, 0, 1, 0, 0, true, -90, 30, "antipode"},
        {"oblique LAEA at its antipode", 18, 52, 10, 0, 0, 1, 0, 0, true, -52, -170, "antipode"},
        {"New Zealand Map Grid in Europe", 11, -41, 173, 2510000, 6023150, 1, 0, 0, true, 50, 10, "New Zealand"},
        {"Cassini-Soldner 120 degrees from its meridian", 8, 10, -61, 430000, 325000, 1, 0, 0, true, 20, 59,
         "90 degrees"},
        {"New Zealand Map Grid's inverse far from New Zealand", 11, -41, 173, 2510000, 6023150, 1, 0, 0, false,
         -3e7, 5e7, "New Zealand"},
        {"behind the apex of a northern cone", 5, 40, 0, 0, 0, 1, 40, 0, false, 0, 3e7, "outside"},
        {"beyond an Albers cone's sector", 19, 23, -96, 0, 0, 1, 29.5, 45.5, false, 0, 4e7, "outside"},
        {"beyond the Mercator's width", 7, 0, 0, 0, 0, 1, 0, 0, false, 2.1e7, 0, "outside"},
        {"beyond the equirectangular's width", 16, 0, 0, 0, 0, 1, 60, 0, false, 1.1e7, 0, "outside"},
        {"beyond the oblique Mercator's length", 9, 4, 115, 0, 0, 0.99984, 53.31580995, 53.13010236, false, 3e7,
         3e7, "outside"},
        {"Cassini-Soldner beyond the pole", 8, 10, -61, 430000, 325000, 1, 0, 0, false, 430000, 1.2e7,
         "90 degrees"},
        {"past a northern UTM zone's far equator", 1, 0, 3, 500000, 0, 0.9996, 0, 0, false, 500000, -2.1e7,
         "beyond the plane"},
        {"past a southern UTM zone's far equator", 2, 0, 3, 500000, 1e7, 0.9996, 0, 0, false, 500000, 3.1e7,
         "beyond the plane"},
        {"far off the polyconic's plane", 17, 0, -54, 5000000, 10000000, 1, 0, 0, false, -6e7, 1e7, "outside"},
    };
    for (const Case& c : cases) {
        const auto projection = Make(c.kind, c.lat0, c.lon0, c.fe, c.fn, c.k0, c.p6 * kDegP, c.p7 * kDegP);
        ASSERT_NE(projection, nullptr) << c.label;
        projection->ForgetPointRefusal();
        double first = 0.0;
        double second = 0.0;
        if (c.forward) {
            const sGridPoint out = Forward(*projection, Geo(c.a, c.b));
            first = out.easting;
            second = out.northing;
        } else {
            const sGeoPoint out = Inverse(*projection, Grid(*projection, c.a, c.b));
            first = out.latitude;
            second = out.longitude;
        }
        EXPECT_TRUE(std::isnan(first) && std::isnan(second)) << c.label << ": " << first << ", " << second;
        EXPECT_NE(projection->PointRefusal().find(c.reason), std::string::npos)
            << c.label << ": \"" << projection->PointRefusal() << "\"";
    }
}

// An RD correction supplied by code (here a plain shift) is applied after the stereographic
// forward and removed before its inverse; without one the projection is the plain oblique
// stereographic. No library is loaded.
TEST_F(Projections, RdCorrectionIsBuiltIn)
{
    class Shift : public CRdCorrection {
    public:
        void PseudoRdToRd(double e, double n, double* re, double* rn) const override
        {
            *re = e + 0.25;
            *rn = n - 0.5;
        }
        void RdToPseudoRd(double e, double n, double* pe, double* pn) const override
        {
            *pe = e - 0.25;
            *pn = n + 0.5;
        }
    };
    SetRdCorrection(nullptr);
    auto plain = Make(14, 52.15616055555555, 5.38763888888889, 155000, 463000, 0.9999079);
    auto stereo = Make(10, 52.15616055555555, 5.38763888888889, 155000, 463000, 0.9999079);
    const sGeoPoint p = Geo(52.5, 4.9);
    EXPECT_EQ(Forward(*plain, p).easting, Forward(*stereo, p).easting);
    SetRdCorrection(std::make_shared<Shift>());
    auto rd = Make(14, 52.15616055555555, 5.38763888888889, 155000, 463000, 0.9999079);
    SetRdCorrection(nullptr); // the projection keeps the correction it was built with
    const sGridPoint g = Forward(*rd, p);
    EXPECT_NEAR(g.easting, Forward(*stereo, p).easting + 0.25, 1e-9);
    EXPECT_NEAR(g.northing, Forward(*stereo, p).northing - 0.5, 1e-9);
    const sGeoPoint back = Inverse(*rd, g);
    EXPECT_NEAR(back.latitude, p.latitude, 1e-12);
    EXPECT_NEAR(back.longitude, p.longitude, 1e-12);
}

TEST_F(Projections, TangentPlane)
{
    auto t = Make(12, 52, 4, 0, 0, 1, 30.0, 0);
    const sGridPoint origin = Forward(*t, Geo(52, 4, 0));
    EXPECT_NEAR(origin.easting, 0, 1e-6);
    EXPECT_NEAR(origin.northing, 0, 1e-6);
    EXPECT_NEAR(origin.height, -30, 1e-6);
    // One metre of arc at the plane's height (30 m above the ellipsoid).
    const double one_metre = 1.0 / (wgs84->MeridianRadius(std::sin(52 * kDegP)) + 30.0);
    const sGridPoint north = Forward(*t, Geo(52 + one_metre / kDegP, 4, 30));
    EXPECT_NEAR(north.northing, 1.0, 1e-6);
    EXPECT_NEAR(north.easting, 0.0, 1e-6);
    double o[6] = {};
    EXPECT_EQ(t->ComputeLine(0, origin, origin, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5]), 243);
    EXPECT_EQ(o[0], 1.0);
}

TEST_F(Projections, NewZealandMapGrid)
{
    auto nz = Make(11, -41, 173, 2510000, 6023150, 1);
    const sGridPoint origin = Forward(*nz, Geo(-41, 173));
    EXPECT_EQ(origin.easting, 2510000);
    EXPECT_EQ(origin.northing, 6023150);
    // East of 180 degrees: the longitude difference is folded, as for every projection. PROJ's
    // nzmg gives (-179.99, -40) E 3108168.9587 N 6110662.0233 on International 1924's axis, which
    // it takes whatever it is given: on WGS 84's the offsets from the false origin scale by the
    // ratio of the axes.
    sGeoPoint turned = Geo(-41, 173);
    turned.longitude += 2 * kPiP;
    EXPECT_NEAR(Forward(*nz, turned).easting, origin.easting, 1e-6);
    const double ratio = 6378137.0 / 6378388.0;
    for (const double lon : {-179.99, 180.01}) {
        const sGridPoint east = Forward(*nz, Geo(-40, lon));
        EXPECT_NEAR(east.easting, 2510000 + (3108168.9587 - 2510000) * ratio, 0.001) << lon;
        EXPECT_NEAR(east.northing, 6023150 + (6110662.0233 - 6023150) * ratio, 0.001) << lon;
    }
}

TEST_F(Projections, ConicEdgeCases)
{
    auto lcc = Make(5, 40, -3, 1000, 2000, 1, 40 * kDegP);
    const sGridPoint origin = Forward(*lcc, Geo(40, -3));
    EXPECT_NEAR(origin.easting, 1000, 1e-9);
    EXPECT_NEAR(origin.northing, 2000, 1e-9);
    auto west = Make(20, 40, -3, 1000, 2000, 1, 40 * kDegP);
    EXPECT_LT(Forward(*west, Geo(40, -2)).easting, 1000);
    // Two equal parallels behave as one.
    auto two = Make(6, 40, -3, 1000, 2000, 1, 40 * kDegP, 40 * kDegP);
    const sGridPoint g1 = Forward(*lcc, Geo(45, 1));
    const sGridPoint g2 = Forward(*two, Geo(45, 1));
    EXPECT_NEAR(g1.easting, g2.easting, 1e-9);
    EXPECT_NEAR(g1.northing, g2.northing, 1e-9);
    // Michigan overwrites the scale factor.
    EXPECT_EQ(Make(22, 43, -84, 0, 0, 0.5, 44 * kDegP, 45 * kDegP)->k0, 1.0000382);
    // The apex inverts to the pole; a southern cone to the south pole.
    auto* l = static_cast<ProjLambert1*>(lcc.get());
    (void)l;
    const double r0 = Forward(*lcc, Geo(90, -3)).northing; // the apex on the grid
    EXPECT_EQ(Inverse(*lcc, Grid(*lcc, 1000, r0)).latitude, kPiP / 2);
    auto southern = Make(5, -40, 20, 0, 0, 1, -40 * kDegP);
    const double apex = Forward(*southern, Geo(-90, 20)).northing;
    EXPECT_EQ(Inverse(*southern, Grid(*southern, 0, apex)).latitude, -kPiP / 2);
    // Convergence south of the equator on a northern cone is opposite to n dl.
    EXPECT_GT(lcc->GetConvergence(Geo(10, 5)), 0.0);
    EXPECT_LT(lcc->GetConvergence(Geo(-10, 5)), 0.0);
    // A parallel at the equator gives n = 1, not 0: the projection still maps.
    auto flat = Make(5, 0, 0, 0, 0, 1, 0.0);
    EXPECT_TRUE(std::isfinite(Forward(*flat, Geo(10, 10)).easting));
}

TEST_F(Projections, AlbersEdgeCases)
{
    auto unusable = Make(19, 30, 0, 0, 0, 1, 40 * kDegP, 40 * kDegP);
    sGridPoint untouched(wgs84.get());
    untouched.easting = 7;
    untouched.northing = 8;
    unusable->Forward(Geo(35, 1), untouched);
    EXPECT_EQ(untouched.easting, 7);
    EXPECT_EQ(untouched.northing, 8);
    auto one = Make(19, 30, 0, 0, 0, 1, 35 * kDegP, 45 * kDegP);
    auto half = Make(19, 30, 0, 0, 0, 0.5, 35 * kDegP, 45 * kDegP);
    EXPECT_EQ(Forward(*one, Geo(40, 5)).easting, Forward(*half, Geo(40, 5)).easting);
    EXPECT_EQ(Forward(*one, Geo(40, 5)).northing, Forward(*half, Geo(40, 5)).northing);
    EXPECT_NEAR(Inverse(*one, Grid(*one, 0, 0)).latitude, 30 * kDegP, 1e-11);
}

// A grid-correction set from the catalogue: applied last by Forward, first by Inverse; never
// for the RD kind. A correction that cannot correct a point (the catalogue opens nothing for
// its id, the point lies east of its grid) gives no point and says why, also through a local
// grid on the projection.
TEST_F(Projections, GridCorrection)
{
    // Covers eastings below 600 km.
    class Offset : public CGridCorrection {
    public:
        int32_t Kind() const override { return 4; }
        bool Forward(double& e, double& n) override
        {
            if (!(e < 600000.0)) {
                return false;
            }
            e += 1.5;
            n -= 2.5;
            return true;
        }
        bool Inverse(double& e, double& n) override
        {
            if (!(e < 600000.0)) {
                return false;
            }
            e -= 1.5;
            n += 2.5;
            return true;
        }
    };
    class Catalogue : public CGridCorrectionSource {
    public:
        std::unique_ptr<CGridCorrection> Open(int16_t id, int16_t) const override
        {
            return id == 7 ? std::make_unique<Offset>() : nullptr;
        }
    } catalogue;
    const double p[7] = {0, 3 * kDegP, 500000, 0, 0.9996, 0, 0};
    auto corrected = CreateProjection(1, 0, 7, 4, p, nullptr, wgs84.get(), &catalogue);
    auto plain = CreateProjection(1, 0, 0, 0, p, nullptr, wgs84.get(), &catalogue);
    auto missing = CreateProjection(1, 0, 8, 4, p, nullptr, wgs84.get(), &catalogue);
    EXPECT_TRUE(corrected->HasActiveGridCorrection());
    EXPECT_FALSE(missing->HasActiveGridCorrection());
    const sGeoPoint geo = Geo(50, 4);
    const sGridPoint a = Forward(*corrected, geo);
    const sGridPoint b = Forward(*plain, geo);
    EXPECT_NEAR(a.easting - b.easting, 1.5, 1e-9);
    EXPECT_NEAR(a.northing - b.northing, -2.5, 1e-9);
    const sGeoPoint back = Inverse(*corrected, a);
    EXPECT_NEAR(back.latitude, geo.latitude, 1e-10);
    sGridPoint c = b;
    corrected->ApplyGridCorrection(c, 0x100); // low byte 0: reverse
    EXPECT_NEAR(c.easting, b.easting - 1.5, 1e-9);
    const double rd[7] = {52 * kDegP, 5 * kDegP, 0, 0, 1, 0, 0};
    EXPECT_FALSE(CreateProjection(14, 0, 7, 4, rd, nullptr, wgs84.get(), &catalogue)->HasActiveGridCorrection());

    const double local[12] = {1000, 2000, 10, 0.3, 0, 0, 500100, 5500200, 40, 0.3, 0, 0};
    auto local_grid = std::make_unique<CLocalGrid>(CreateProjection(1, 0, 7, 4, p, nullptr, wgs84.get(), &catalogue));
    local_grid->Fill(1001, local);
    const auto without_source = CreateProjection(1, 0, 7, 4, p, nullptr, wgs84.get(), nullptr);
    struct Case {
        const CProjection* projection;
        sGeoPoint point;
        const char* reason;
    };
    const Case cases[] = {
        {missing.get(), geo, "shift id 8, type 4"},
        {corrected.get(), Geo(50, 6), "outside the correction grid"},
        {local_grid.get(), Geo(50, 6), "outside the correction grid"},
        {without_source.get(), geo, "shift id 7, type 4"},
    };
    for (const Case& k : cases) {
        k.projection->ForgetPointRefusal();
        const sGridPoint refused = Forward(*k.projection, k.point);
        EXPECT_TRUE(std::isnan(refused.easting) && std::isnan(refused.northing)) << k.reason;
        EXPECT_NE(k.projection->PointRefusal().find(k.reason), std::string::npos)
            << k.reason << ": " << k.projection->PointRefusal();
        k.projection->ForgetPointRefusal();
        const sGeoPoint back = Inverse(*k.projection, Grid(*k.projection, 700000, 5500000));
        EXPECT_TRUE(std::isnan(back.latitude) && std::isnan(back.longitude)) << k.reason;
        EXPECT_NE(k.projection->PointRefusal().find(k.reason), std::string::npos) << k.reason;
    }
    // A point the correction covers leaves no reason behind.
    EXPECT_NEAR(Forward(*corrected, geo).easting - b.easting, 1.5, 1e-9);
    EXPECT_EQ(corrected->PointRefusal(), "");
}

TEST_F(Projections, PrintLines)
{
    auto tm = Make(3, -0.5 / kDegP, 0.001 / kDegP, 400000, -100000, 0.9996);
    std::ostringstream out;
    tm->Print(out);
    EXPECT_EQ(out.str(), "Projection:           Transverse Mercator (North Orientated)\n"
                         "Ellipsoid:            WGS 84\n"
                         "Latitude of origin:   28:38:52.4031S\n"
                         "Longitude of origin:    0:03:26.2648E\n"
                         "False Easting:        400000\n"
                         "False Northing:       -100000\n"
                         "Scale factor:         0.9996\n");
}

} // namespace
