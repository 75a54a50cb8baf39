// A projection of the host's set-up records drawn at random (seeded) per kind, and PROJ's form
// of it: what the projection sweep and the coordinate-system text round trip hold the libraries
// against. Draws: origins in both hemispheres and at the poles, each kind's variants, scale
// factors other than 1 and the ellipsoids of real set-ups. PROJ's forms of the host's kinds: the
// false origin, a scale factor that PROJ's method lacks, and the orientation of the west and
// south orientated kinds are an affine step after PROJ's method; the Belgian Lambert's rotation
// turns about the cone's apex, found as PROJ's image of the pole. The New Zealand Map Grid, the
// Lambert azimuthal equal area and the Albers take no scale factor (PROJ's nzmg, laea and aea
// ignore k_0, and so does the classic), and the Michigan Lambert's scale is its ellipsoid
// scaling factor 1.0000382 whatever the record says.
#pragma once

#include "projection_records.h"

#if VEXLO_HAVE_GEOGRAPHICLIB
#include <GeographicLib/Ellipsoid.hpp>
#include <GeographicLib/Math.hpp>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace geodesy_projection_forms {

using namespace geodesy_projection_records;

inline constexpr double kDegree = std::numbers::pi / 180.0;
inline constexpr double kMichiganScaling = 1.0000382;

struct Ellipsoid {
    const char* name;
    double a;
    double rf;
};
inline const std::vector<Ellipsoid> kEllipsoids = {{"WGS 84", 6378137.0, 298.257223563},
                                                   {"International 1924", 6378388.0, 297.0},
                                                   {"Clarke 1866", 6378206.4, 294.978698213898},
                                                   {"Bessel 1841", 6377397.155, 299.1528128},
                                                   {"Airy 1830", 6377563.396, 299.3249646}};

struct SweptSetup {
    uint64_t seed = 0;
    Ellipsoid ellipsoid = kEllipsoids[0];
    Projection p;
};

inline std::string Describe(const SweptSetup& s)
{
    const Projection& p = s.p;
    std::ostringstream o;
    o.precision(12);
    o << "seed " << s.seed << ": kind " << p.kind << " on " << s.ellipsoid.name << ", lat0 " << p.lat0 << " lon0 "
      << p.lon0 << " fe " << p.fe << " fn " << p.fn << " k " << p.k << " sp1 " << p.sp1 << " sp2 " << p.sp2
      << " azimuth " << p.azimuth << " gamma " << p.gamma << " radius " << p.radius;
    return o.str();
}

// ---- draws ----

// Whole arc-seconds: what the records' angle fields hold exactly.
inline double Angle(Draw& d, double lo, double hi)
{
    return std::round(d.Uniform(lo, hi) * 3600.0) / 3600.0;
}

// A scale factor to 1e-7, as a set-up gives it.
inline double Scale(Draw& d, double lo, double hi)
{
    return std::round(d.Uniform(lo, hi) * 1e7) / 1e7;
}

// A latitude of either hemisphere, its magnitude from lo to hi.
inline double EitherHemisphere(Draw& d, double lo, double hi)
{
    const double v = Angle(d, lo, hi);
    return d.Chance(0.5) ? v : -v;
}

// The scale factor of a kind whose method takes none (PROJ and the classic do not use it):
// mostly 1, as the host writes it.
inline double SometimesScaled(Draw& d)
{
    return d.Chance(0.5) ? 1.0 : Scale(d, 0.9, 1.1);
}

inline Projection DrawProjection(Draw& d, int32_t kind)
{
    Projection p;
    p.kind = kind;
    p.lon0 = Angle(d, -180.0, 180.0);
    p.fe = std::round(d.Uniform(-1e6, 1e6));
    p.fn = std::round(d.Uniform(-1e6, 1e7));
    switch (kind) {
    case 1: case 2: {
        const int32_t zone = d.Integer(1, 60);
        p.lon0 = 6.0 * zone - 183.0;
        p.k = 0.9996;
        p.fe = 500000.0;
        p.fn = kind == 1 ? 0.0 : 10000000.0;
        break;
    }
    case 3: case 4: case 23:
        p.lat0 = Angle(d, -80.0, 80.0);
        p.k = Scale(d, 0.9995, 1.0005);
        break;
    case 5: case 20:
        p.lat0 = EitherHemisphere(d, 3.0, 80.0);
        p.sp1 = p.lat0;
        p.k = Scale(d, 0.9995, 1.0005);
        break;
    case 6: case 21: case 22: case 19: {
        const double sign = d.Chance(0.5) ? 1.0 : -1.0;
        const double first = Angle(d, 3.0, 75.0);
        p.sp1 = sign * first;
        p.sp2 = sign * std::min(85.0, first + Angle(d, 0.5, 10.0));
        p.lat0 = sign * std::max(0.0, first - Angle(d, 0.0, 10.0));
        p.k = kind == 22 ? d.Pick(std::vector<double>{1.0, kMichiganScaling, Scale(d, 0.9995, 1.0005)})
            : kind == 19 ? SometimesScaled(d)
                         : Scale(d, 0.9995, 1.0005);
        break;
    }
    case 7:
        // Variant A (origin on the equator), B (a latitude of true scale, scale 1) and C (an
        // origin off the equator with a scale factor).
        switch (d.Integer(0, 2)) {
        case 0:
            p.k = Scale(d, 0.55, 1.0);
            break;
        case 1:
            p.lat0 = EitherHemisphere(d, 1.0, 70.0);
            break;
        default:
            p.lat0 = EitherHemisphere(d, 1.0, 70.0);
            p.k = Scale(d, 0.9, 0.9999);
            break;
        }
        break;
    case 8: case 17:
        p.lat0 = Angle(d, -80.0, 80.0);
        break;
    case 9: case 13:
        p.lat0 = Angle(d, -60.0, 60.0);
        p.azimuth = EitherHemisphere(d, 5.0, 85.0);
        p.gamma = d.Chance(0.5) ? p.azimuth : EitherHemisphere(d, 5.0, 85.0);
        p.k = Scale(d, 0.9995, 1.0);
        break;
    case 10:
        // Oblique (centred anywhere, a pole too: a standard parallel of 0 makes it oblique),
        // polar with the scale at the pole (its standard parallel the pole), polar with a
        // standard parallel (scale 1).
        p.k = Scale(d, 0.97, 1.0);
        switch (d.Integer(0, 2)) {
        case 0:
            p.lat0 = d.Chance(0.2) ? (d.Chance(0.5) ? 90.0 : -90.0) : Angle(d, -89.0, 89.0);
            break;
        case 1:
            p.lat0 = d.Chance(0.5) ? 90.0 : -90.0;
            p.sp1 = p.lat0;
            p.k = Scale(d, 0.97, 0.9999);
            break;
        default:
            p.sp1 = EitherHemisphere(d, 1.0, 89.0);
            p.lat0 = p.sp1 > 0.0 ? 90.0 : -90.0;
            p.k = 1.0;
            break;
        }
        break;
    case 11:
        p.lat0 = -41.0;
        p.lon0 = 173.0;
        p.fe = 2510000.0;
        p.fn = 6023150.0;
        p.k = SometimesScaled(d);
        break;
    case 15: case 16:
        p.lat0 = Angle(d, -60.0, 60.0);
        p.sp1 = EitherHemisphere(d, 1.0, 75.0);
        p.radius = d.Chance(0.5) ? 6371007.0 : 6378137.0;
        break;
    case 18:
        p.lat0 = d.Chance(0.3) ? (d.Chance(0.5) ? 90.0 : -90.0) : Angle(d, -89.0, 89.0);
        p.k = SometimesScaled(d);
        break;
    default:
        break;
    }
    return p;
}

// ---- PROJ's form of a set-up ----

// A projection step of PROJ (from radians, its false origin 0) and the affine step after it:
// X = xoff + s11 x + s12 y, Y = yoff + s21 x + s22 y.
struct ProjForm {
    std::string step;
    double s11 = 1.0, s12 = 0.0, s21 = 0.0, s22 = 1.0;
    double xoff = 0.0, yoff = 0.0;
};

inline std::string Radians(const std::string& step)
{
    return "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step " + step;
}

inline std::optional<ProjForm> FormOf(const SweptSetup& s)
{
    const Projection& p = s.p;
    const std::string ell = " +a=" + Number(s.ellipsoid.a) + " +rf=" + Number(s.ellipsoid.rf);
    const std::string origin = " +lat_0=" + Number(p.lat0) + " +lon_0=" + Number(p.lon0);
    const std::string k = " +k_0=" + Number(p.k);
    const std::string parallels = " +lat_1=" + Number(p.sp1) + " +lat_2=" + Number(p.sp2);
    ProjForm f;
    f.xoff = p.fe;
    f.yoff = p.fn;
    // Scales the plane about the false origin: by a scale factor that PROJ's method lacks, or by
    // the ratio of the axes where PROJ's method fixes its own.
    const auto scaled = [&f](double scale) {
        f.s11 = scale;
        f.s22 = scale;
    };
    switch (p.kind) {
    case 1: case 2: case 3: case 4:
        f.step = "+proj=tmerc" + origin + k + ell;
        break;
    case 23:
        f.step = "+proj=tmerc" + origin + k + ell;
        f.s11 = -1.0;
        f.s22 = -1.0;
        break;
    case 5:
        f.step = "+proj=lcc +lat_1=" + Number(p.sp1) + origin + k + ell;
        break;
    case 20:
        f.step = "+proj=lcc +lat_1=" + Number(p.sp1) + origin + k + ell;
        f.s11 = -1.0;
        break;
    case 6: case 21:
        f.step = "+proj=lcc" + parallels + origin + k + ell;
        if (p.kind == 21) {
            // The rotation of 29.2985 arc-seconds about the cone's apex (PROJ's image of the pole
            // the cone opens towards lies on the central meridian at the apex).
            const double delta = 29.2985 / 3600.0 * kDegree;
            const auto apex = ProjPipeline(Radians(f.step)).Run({p.lon0, p.sp1 > 0 ? 90.0 : -90.0, 0.0});
            if (!apex) {
                return std::nullopt;
            }
            const double r0 = apex->y;
            f.s11 = std::cos(delta);
            f.s12 = std::sin(delta);
            f.s21 = -std::sin(delta);
            f.s22 = std::cos(delta);
            f.xoff = p.fe - r0 * std::sin(delta);
            f.yoff = p.fn + r0 - r0 * std::cos(delta);
        }
        break;
    case 22:
        // The ellipsoid scaling factor, whatever the record's scale factor.
        f.step = "+proj=lcc" + parallels + origin + " +k_0=" + Number(kMichiganScaling) + ell;
        break;
    case 19:
        f.step = "+proj=aea" + parallels + origin + ell;
        break;
    case 7:
        if (p.lat0 != 0.0 && p.k == 1.0) {
            f.step = "+proj=merc +lat_ts=" + Number(p.lat0) + " +lon_0=" + Number(p.lon0) + ell;
        } else {
            // The false origin at the latitude of origin.
            f.step = "+proj=merc +lon_0=" + Number(p.lon0) + k + ell;
            const auto at = ProjPipeline(Radians(f.step)).Run({p.lon0, p.lat0, 0.0});
            if (!at) {
                return std::nullopt;
            }
            f.yoff = p.fn - at->y;
        }
        break;
    case 8:
        f.step = "+proj=cass" + origin + ell;
        scaled(p.k);
        break;
    case 17:
        f.step = "+proj=poly" + origin + ell;
        scaled(p.k);
        break;
    case 9: case 13:
        f.step = "+proj=omerc +lat_0=" + Number(p.lat0) + " +lonc=" + Number(p.lon0) + " +alpha=" +
                 Number(p.azimuth) + " +gamma=" + Number(p.gamma) + k + ell + (p.kind == 13 ? " +no_uoff" : "");
        break;
    case 10:
        if (p.sp1 == 0.0) {
            f.step = "+proj=sterea" + origin + k + ell;
        } else if (std::fabs(p.sp1) < 90.0) {
            f.step = "+proj=stere +lat_0=" + Number(p.lat0) + " +lat_ts=" + Number(p.sp1) + " +lon_0=" +
                     Number(p.lon0) + ell;
        } else {
            f.step = "+proj=stere" + origin + k + ell;
        }
        break;
    case 11: {
        // PROJ's method takes the grid's own origin, false origin and International 1924's axis
        // whatever it is given: the plane is moved to the set-up's false origin and scaled by
        // its axis (not by the record's scale factor, which the method does not use).
        f.step = "+proj=nzmg";
        const double scale = s.ellipsoid.a / 6378388.0;
        scaled(scale);
        f.xoff = p.fe - scale * 2510000.0;
        f.yoff = p.fn - scale * 6023150.0;
        break;
    }
    case 15: case 16:
        f.step = "+proj=eqc +lat_ts=" + Number(p.sp1) + origin + " +R=" + Number(p.radius);
        scaled(p.k);
        break;
    case 18:
        f.step = "+proj=laea" + origin + ell;
        break;
    default:
        return std::nullopt;
    }
    return f;
}

// The Lambert azimuthal equal area (EPSG Guidance Note 7-2: an azimuthal equal-area map of the
// authalic sphere, stretched by D east and 1/D north) with GeographicLib's authalic latitude,
// exact up to the poles: PROJ takes the cosine of the authalic latitude as the square root of
// one minus its sine squared and loses half its digits near a pole (0.2 m there). Without false
// origin and scale; nullopt at the antipode of the centre (where PROJ refuses too: 1 + cos c
// below 1e-10).
inline std::optional<point3> AzimuthalEqualArea(const SweptSetup& s, const point3& geographic)
{
#if VEXLO_HAVE_GEOGRAPHICLIB
    const GeographicLib::Ellipsoid ellipsoid(s.ellipsoid.a, 1.0 / s.ellipsoid.rf);
    const double rq = std::sqrt(ellipsoid.Area() / (4.0 * std::numbers::pi));
    const double beta = ellipsoid.AuthalicLatitude(geographic.y);
    const double dl = std::remainder(geographic.x - s.p.lon0, 360.0);
    const double sin_b = GeographicLib::Math::sind(beta);
    const double cos_b = GeographicLib::Math::cosd(beta);
    const double sin_l = GeographicLib::Math::sind(dl);
    const double cos_l = GeographicLib::Math::cosd(dl);
    if (std::fabs(s.p.lat0) == 90.0) {
        const bool north = s.p.lat0 > 0.0;
        const double towards = north ? beta : -beta;
        if (towards <= -90.0 + 1e-10 / kDegree) {
            return std::nullopt;
        }
        const double rho = 2.0 * rq * GeographicLib::Math::sind(45.0 - towards / 2.0);
        return point3{rho * sin_l, north ? -rho * cos_l : rho * cos_l, 0.0};
    }
    const double beta0 = ellipsoid.AuthalicLatitude(s.p.lat0);
    const double sin_b0 = GeographicLib::Math::sind(beta0);
    const double cos_b0 = GeographicLib::Math::cosd(beta0);
    const double e2 = ellipsoid.EccentricitySq();
    const double sin_phi0 = GeographicLib::Math::sind(s.p.lat0);
    const double d = s.ellipsoid.a * GeographicLib::Math::cosd(s.p.lat0) /
                     (std::sqrt(1.0 - e2 * sin_phi0 * sin_phi0) * rq * cos_b0);
    // On the authalic sphere, as vectors (centre C at longitude 0, the point P at dl): the
    // plane's distance from the centre is Rq |P - C| and its direction that of P's east and
    // north components at C; none of these loses digits near the antipode, where the published
    // 1 + cos c does (to its square root).
    const double p[3] = {cos_b * cos_l, cos_b * sin_l, sin_b};
    const double c[3] = {cos_b0, 0.0, sin_b0};
    const double chord = std::hypot(p[0] - c[0], p[1] - c[1], p[2] - c[2]);
    const double east = p[1];
    const double north = -sin_b0 * p[0] + cos_b0 * p[2];
    const double across = std::hypot(east, north);
    if (chord > 2.0 - 1e-10 / 2.0 || across == 0.0) {
        return across == 0.0 && chord < 1.0 ? std::optional<point3>(point3{0.0, 0.0, 0.0}) : std::nullopt;
    }
    return point3{d * rq * chord * east / across, rq * chord * north / across / d, 0.0};
#else
    (void)s;
    (void)geographic;
    return std::nullopt;
#endif
}

// The oracle's forward of a set-up: (longitude, latitude) in degrees to (easting, northing) in
// metres: PROJ's pipeline, or the method above and the affine step.
class Oracle {
public:
    Oracle(const SweptSetup& s, const ProjForm& f)
        : setup_(s), form_(f),
          pipeline_(Radians(f.step) + " +step +proj=affine +xoff=" + Number(f.xoff) + " +yoff=" + Number(f.yoff) +
                    " +s11=" + Number(f.s11) + " +s12=" + Number(f.s12) + " +s21=" + Number(f.s21) +
                    " +s22=" + Number(f.s22))
    {
    }
    std::optional<point3> Forward(const point3& geographic) const
    {
        if (setup_.p.kind == 18) {
            const auto plane = AzimuthalEqualArea(setup_, geographic);
            if (!plane) {
                return std::nullopt;
            }
            return point3{form_.xoff + form_.s11 * plane->x + form_.s12 * plane->y,
                          form_.yoff + form_.s21 * plane->x + form_.s22 * plane->y, 0.0};
        }
        return pipeline_.Run({geographic.x, geographic.y, 0.0});
    }
    // Whether the oracle can judge a point: not within 1e-6 rad (6 m) of the antipode of an
    // oblique stereographic's centre, where PROJ's formula (1 + sin chi0 sin chi + cos chi0 cos chi
    // cos L, of the order of the distance squared) keeps too few digits for its own image to lie
    // within the tolerance (its error grows as the cube of the distance's inverse).
    bool Judges(const point3& geographic) const
    {
        if (setup_.p.kind != 10 || setup_.p.sp1 != 0.0) {
            return true;
        }
        const auto unit = [](double lon, double lat) {
            const double c = std::cos(lat * kDegree);
            return point3{c * std::cos(lon * kDegree), c * std::sin(lon * kDegree), std::sin(lat * kDegree)};
        };
        const point3 a = unit(geographic.x, geographic.y);
        const point3 b = unit(setup_.p.lon0 + 180.0, -setup_.p.lat0);
        const point3 cross{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        const double sine = std::sqrt(cross.x * cross.x + cross.y * cross.y + cross.z * cross.z);
        const double from_antipode = std::atan2(sine, a.x * b.x + a.y * b.y + a.z * b.z);
        return from_antipode > 1e-6;
    }
    // The grid points of a geographic point: for a point on the antimeridian of the central
    // meridian also the images just either side of it, where the projections that cut the globe
    // there draw it on both edges of the plane.
    std::vector<point3> Images(const point3& geographic, double lon0) const
    {
        std::vector<point3> out;
        if (const auto image = Forward(geographic)) {
            out.push_back(*image);
        }
        const double from_central = std::remainder(geographic.x - lon0, 360.0);
        if (std::fabs(std::fabs(from_central) - 180.0) <= 1e-9) {
            for (const double side : {-1.0, 1.0}) {
                if (const auto image = Forward({lon0 + side * (180.0 - 1e-10), geographic.y, 0.0})) {
                    out.push_back(*image);
                }
            }
        }
        return out;
    }
    // Grid metres per metre on the ground near the point (about 1 cm away, towards the equator):
    // 1 where PROJ has no neighbouring point.
    double Stretch(const point3& geographic, const point3& grid) const
    {
        const double step = 1e-7; // degrees
        const double lat = geographic.y > 0.0 ? geographic.y - step : geographic.y + step;
        const auto near = Forward({geographic.x, lat, 0.0});
        if (!near) {
            return 1.0;
        }
        return std::hypot(near->x - grid.x, near->y - grid.y) / (step * kDegree * 6371000.0);
    }

private:
    const SweptSetup& setup_;
    ProjForm form_;
    ProjPipeline pipeline_;
};

} // namespace geodesy_projection_forms
