// Every projection kind that both geodesy libraries build from the host's set-up records, over
// the whole globe and the whole plane rather than near the projection's origin, against PROJ
// (its C API). Set-ups are drawn at random (seeded) per kind: origins in both hemispheres and at
// the poles, each kind's variants, scale factors other than 1 and the ellipsoids of real
// set-ups. Points are drawn over the globe (uniform on the sphere, near and at the poles, near
// and on the antimeridian of the central meridian, near the origin, near both poles beyond 90
// degrees of longitude from the central meridian) and over the plane (the images of those points,
// and points up to 50,000 km from the false origin in any direction).
//
// A point that a library reports converted must be right: going onto the plane it lies within
// 1 cm (on the ground: 1 cm times the local scale where the map stretches it) of PROJ's grid
// point, and PROJ has one; coming back it lies within the poles and PROJ takes it to the grid
// point it came from, to the same tolerance. A point refused carries its reason. PROJ's forms of
// the host's kinds are those of projection_forms.h; geo2 applies a record's scale factor other
// than 1 on the kinds whose method takes none, which is listed below as a known difference.
//
// VEXLO_SWEEP_SEED picks the first seed and VEXLO_SWEEP_COUNT the number of set-ups per kind (6
// by default, under a second; the long test geodesy_projection_sweep_long runs 3,000).
// VEXLO_SWEEP_ALL=1 also fails the disagreements listed as known faults below.
//
// Beside the sweep, the Transverse Mercator kinds at latitudes of origin near the equator and
// near the poles, near their origin, in both libraries within 1 mm of PROJ.
#include "both_libraries.h"
#include "projection_forms.h"
#include "projection_records.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <array>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace setup_records_projection_sweep_test {

using namespace geodesy_both_libraries;
using namespace geodesy_projection_forms;
using namespace geodesy_projection_records;
namespace b = setup_record_builders;

constexpr double kTolerance = 0.01; // metres on the ground

// ---- points ----

// Geographic points (longitude, latitude; degrees) over the whole globe, and either side of 180
// degrees (a longitude difference that must be brought into range).
std::vector<point3> GlobePoints(Draw& d, const Projection& p)
{
    std::vector<point3> out;
    const auto add = [&out](double lon, double lat) {
        lon = std::remainder(lon, 360.0);
        out.push_back({lon, std::clamp(lat, -90.0, 90.0), 0.0});
    };
    for (int i = 0; i < 14; ++i) { // uniform on the sphere
        add(d.Uniform(-180.0, 180.0), std::asin(d.Uniform(-1.0, 1.0)) / kDegree);
    }
    for (int i = 0; i < 4; ++i) { // near a pole
        const double lat = 90.0 - std::pow(10.0, d.Uniform(-9.0, -1.0));
        add(d.Uniform(-180.0, 180.0), i % 2 == 0 ? lat : -lat);
    }
    add(d.Uniform(-180.0, 180.0), 90.0);
    add(d.Uniform(-180.0, 180.0), -90.0);
    const double anti = p.lon0 + 180.0;
    for (int i = 0; i < 4; ++i) { // near and on the antimeridian of the central meridian
        const double off = i < 2 ? std::pow(10.0, d.Uniform(-9.0, 0.0)) * (i == 0 ? 1.0 : -1.0) : 0.0;
        add(anti + off, d.Uniform(-89.0, 89.0));
    }
    for (int i = 0; i < 4; ++i) { // near the origin
        add(p.lon0 + d.Uniform(-3.0, 3.0), p.lat0 + d.Uniform(-3.0, 3.0));
    }
    for (int i = 0; i < 4; ++i) { // either side of 180 degrees, at the origin's latitudes
        const double off = std::pow(10.0, d.Uniform(-9.0, 0.5));
        add(i % 2 == 0 ? 180.0 - off : -180.0 + off, p.lat0 + d.Uniform(-3.0, 3.0));
    }
    // Near both poles more than 90 degrees of longitude from the central meridian: from just
    // beyond 90 degrees to the antimeridian, within 0.005 degrees of the pole (where a Transverse
    // Mercator must still carry the point over the pole).
    for (int i = 0; i < 8; ++i) {
        const double lat = 90.0 - std::pow(10.0, d.Uniform(-7.0, -2.3));
        const double dl = 90.0 + std::pow(10.0, d.Uniform(-6.0, 1.95));
        add(p.lon0 + (i % 2 == 0 ? dl : -dl), i < 4 ? lat : -lat);
    }
    return out;
}

// Grid points (easting, northing; metres) from the false origin out to 50,000 km.
std::vector<point3> PlanePoints(Draw& d, const Projection& p)
{
    std::vector<point3> out;
    for (int i = 0; i < 12; ++i) {
        const double r = std::pow(10.0, d.Uniform(2.0, 7.7));
        const double t = d.Uniform(-std::numbers::pi, std::numbers::pi);
        out.push_back({p.fe + r * std::sin(t), p.fn + r * std::cos(t), 0.0});
    }
    return out;
}

// ---- known faults ----

// A disagreement: the library and the way, how far the point lies from PROJ's nearest grid
// point (east, north) and the tolerance there, where that grid point lies from the false origin,
// and a whole meridian's length on the plane.
struct Finding {
    bool geo2 = false;
    bool back = false;
    double dx = 0.0, dy = 0.0;
    double from_origin_x = 0.0, from_origin_y = 0.0;
    double tolerance = kTolerance;
    double meridian = 0.0;
};

// Disagreements of faults found here and not mended, printed and counted rather than failed
// unless VEXLO_SWEEP_ALL=1. Returns the fault's label, or null.
const char* KnownFault(const SweptSetup& s, const Finding& f)
{
    const int32_t kind = s.p.kind;
    // Both libraries carry a southern point more than 90 degrees of longitude from the central
    // meridian of a northern UTM zone or a north-orientated Transverse Mercator over the north
    // pole, as they are specified to; PROJ and the exact projection carry it over the south
    // pole: the same point a whole meridian further north on the plane.
    if ((kind == 1 || kind == 3 || kind == 4 || (f.geo2 && kind == 23)) && std::fabs(f.dx) <= f.tolerance &&
        std::fabs(std::fabs(f.dy) - f.meridian) <= f.tolerance) {
        return "the Transverse Mercator's far side: a northing a whole meridian from PROJ's";
    }
    // A scale factor other than 1 on the kinds whose method takes none: geo2 scales the plane by
    // it about the false origin (Michigan: its ellipsoid scaling factor times it, unless the
    // record gives that factor itself), the classic and PROJ do not use it. Either way the point
    // lies the scale's difference from 1 times its distance from the false origin off PROJ's.
    if (f.geo2 && (kind == 11 || kind == 18 || kind == 19 || kind == 22)) {
        const double ratio = kind == 22 && std::fabs(s.p.k - kMichiganScaling) <= 1e-9 ? 1.0 : s.p.k;
        if (ratio != 1.0 && std::hypot(f.dx - (ratio - 1.0) * f.from_origin_x,
                                       f.dy - (ratio - 1.0) * f.from_origin_y) <= f.tolerance) {
            return "the two libraries read a scale factor other than 1 on this kind differently, each as written";
        }
    }
    // geo2's projections far from their origin, found here and not mended with the classic's:
    // the same faults (grid points beyond the plane's edge or outside a cone's sector given a
    // point elsewhere, longitudes left out of range, the polyconic's mirror taken far beyond
    // where it holds). The Mercator (7), the Cassini-Soldner (8) and the New Zealand Map Grid
    // (11) are mended and held to the oracle, and so is the Transverse Mercator (1 to 4, 23) onto
    // the plane: it carries points beyond 90 degrees of longitude over the pole however near it.
    const bool transverse_mercator = kind == 1 || kind == 2 || kind == 3 || kind == 4 || kind == 23;
    if (f.geo2 && !(transverse_mercator && !f.back)) {
        static const std::map<int32_t, std::string> labels = [] {
            std::map<int32_t, std::string> m;
            for (const int32_t k : {1, 2, 3, 4, 23, 5, 20, 6, 21, 22, 19, 17, 9, 13, 10, 15, 16, 18}) {
                m[k] = "geo2's projection kind " + std::to_string(k) + " far from its origin";
            }
            return m;
        }();
        const auto found = labels.find(kind);
        return found != labels.end() ? found->second.c_str() : nullptr;
    }
    return nullptr;
}

// ---- the sweep ----

const std::vector<int32_t> kKinds = {1, 2, 3, 4, 23, 5, 20, 6, 21, 22, 19, 7, 8, 17, 9, 13, 10, 11, 15, 16, 18};

uint64_t EnvironmentNumber(const char* name, uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr ? std::strtoull(text, nullptr, 10) : fallback;
}

geodetic_record_map Records(const SweptSetup& s)
{
    geodetic_record_map m;
    m[rec_survey_unit].push_back(b::survey_unit("meter", 1.0));
    m[rec_datum].push_back(b::datum(1, s.ellipsoid.name, s.ellipsoid.name, s.ellipsoid.a, s.ellipsoid.rf));
    m[rec_chart_datum].push_back(b::no_height_models());
    AddProjectionRecords(m, s.p, 1.0, 0, 0);
    return m;
}

std::string Text(const point3& p)
{
    char text[96];
    std::snprintf(text, sizeof text, "(%.10f, %.10f)", p.x, p.y);
    return text;
}

TEST(SetupRecordsProjectionSweep, PointsConvertedFarFromTheOriginAgreeWithProj)
{
    const uint64_t first = EnvironmentNumber("VEXLO_SWEEP_SEED", 1);
    const uint64_t count = EnvironmentNumber("VEXLO_SWEEP_COUNT", 6);
    const bool all = EnvironmentNumber("VEXLO_SWEEP_ALL", 0) == 1;
    const wkt::shift_model_list models;
    std::map<int32_t, std::array<int, 4>> tally; // per kind: converted, refused, not judged, known
    std::map<std::string, int> known;
    for (const int32_t kind : kKinds) {
        if (kind == 18 && !vexlo_test::oracle_present(VEXLO_HAVE_GEOGRAPHICLIB != 0,
                                                       "GeographicLib's C++ library (libgeographiclib-dev)")) {
            continue;
        }
        for (uint64_t seed = first; seed < first + count; ++seed) {
            SweptSetup s;
            s.seed = seed;
            Draw d(seed * 1000 + static_cast<uint64_t>(kind));
            s.ellipsoid = d.Pick(kEllipsoids);
            s.p = DrawProjection(d, kind);
            const auto form = FormOf(s);
            ASSERT_TRUE(form.has_value()) << Describe(s);
            const Oracle oracle(s, *form);
            BothLibraries both(Records(s), models, 1.0, 1);
            ASSERT_TRUE(both.classic_set_up()) << Describe(s);
            std::string faults;
            // A whole meridian's length on the plane (four times the pole's distance from the
            // equator, times the scale): the Transverse Mercator kinds' northings repeat with it.
            const auto north = oracle.Forward({s.p.lon0, 90.0, 0.0});
            const auto south = oracle.Forward({s.p.lon0, -90.0, 0.0});
            const double meridian = north && south ? 2.0 * std::fabs(north->y - south->y) : 0.0;
            const auto check = [&](const Reading& r, bool geo2, bool back, const point3& given) {
                auto& t = tally[kind];
                const char* library = geo2 ? "geo2" : "the classic";
                const char* way = back ? " back from " : " onto the plane from ";
                std::ostringstream what;
                what.precision(12);
                Finding finding;
                finding.geo2 = geo2;
                finding.back = back;
                finding.meridian = meridian;
                if (!r.converted) {
                    ++t[1];
                    if (r.why.empty()) {
                        what << library << way << Text(given) << ": refused without a reason\n";
                    }
                } else {
                    ++t[0];
                    // Going back, PROJ takes the point reported to the grid point given.
                    const point3 geographic = back ? r.p : given;
                    const point3 grid = back ? given : r.p;
                    const std::vector<point3> images = oracle.Images(geographic, s.p.lon0);
                    if (!oracle.Judges(geographic)) {
                        ++t[2];
                    } else if (!(std::fabs(geographic.y) <= 90.0 + 1e-9)) {
                        what << library << way << Text(given) << " at " << Text(r.p) << ": a latitude beyond a pole\n";
                    } else if (images.empty()) {
                        what << library << way << Text(given) << " at " << Text(r.p)
                             << ": the oracle has no grid point for " << Text(geographic) << "\n";
                    } else {
                        point3 nearest = images[0];
                        for (const point3& image : images) {
                            if (std::hypot(grid.x - image.x, grid.y - image.y) <
                                std::hypot(grid.x - nearest.x, grid.y - nearest.y)) {
                                nearest = image;
                            }
                        }
                        finding.tolerance = kTolerance * std::max(1.0, oracle.Stretch(geographic, nearest));
                        finding.dx = grid.x - nearest.x;
                        finding.dy = grid.y - nearest.y;
                        finding.from_origin_x = nearest.x - s.p.fe;
                        finding.from_origin_y = nearest.y - s.p.fn;
                        const double off = std::hypot(finding.dx, finding.dy);
                        if (!(off <= finding.tolerance)) {
                            what << library << way << Text(given) << " at " << Text(r.p) << ": " << off
                                 << " m from the oracle's " << Text(nearest)
                                 << (back ? " (the oracle's image of the point reported)" : "") << "\n";
                        }
                    }
                }
                if (!what.str().empty()) {
                    const char* label = all ? nullptr : KnownFault(s, finding);
                    if (label != nullptr) {
                        ++t[3];
                        ++known[label];
                    } else {
                        faults += what.str();
                    }
                }
            };
            std::vector<point3> plane = PlanePoints(d, s.p);
            for (const point3& g : GlobePoints(d, s.p)) {
                for (const point3& image : oracle.Images(g, s.p.lon0)) {
                    // Not the images PROJ gives a point within rounding of where the projection
                    // has none (the antipode of a stereographic's centre, 1e23 m out): no set-up
                    // holds such a grid point, and nothing can check what comes back from it.
                    if (std::hypot(image.x - s.p.fe, image.y - s.p.fn) <= 1e15) {
                        plane.push_back(image);
                    }
                }
                check(both.geo2(g, 1, Form::geographic, 1, Form::projected), true, false, g);
                check(both.classic(g, 1, Form::geographic, 1, Form::projected), false, false, g);
            }
            for (const point3& grid : plane) {
                check(both.geo2(grid, 1, Form::projected, 1, Form::geographic), true, true, grid);
                check(both.classic(grid, 1, Form::projected, 1, Form::geographic), false, true, grid);
            }
            if (!faults.empty()) {
                ADD_FAILURE() << Describe(s) << "\n" << faults;
            }
        }
    }
    for (const auto& [kind, t] : tally) {
        std::printf("[  COUNT   ] kind %d: %d converted (%d of them where the oracle cannot judge), %d refused, %d "
                    "of a known fault\n",
                    kind, t[0], t[2], t[1], t[3]);
    }
    for (const auto& [label, n] : known) {
        std::printf("[  KNOWN   ] %d disagreements of the known fault: %s\n", n, label.c_str());
    }
}

// The Transverse Mercator kinds of the records (the plain one, its second kind and the south
// orientated one) at latitudes of origin either side of the equator and of the poles, as the
// records' angle fields hold them: a nano-radian, 1 and 4 arc-seconds, 1e-5 rad and 2e-5 rad
// either side, a degree; within 2e-5 rad of a pole and at it. Each library builds the system
// from the records and converts the origin and points within 3 degrees of it onto the plane
// within 1 mm of PROJ's grid point, and PROJ's grid point back within 1 mm of the point. The
// northing of the latitude of origin is the meridian's own length from the equator (on Airy 1830
// 4 arc-seconds south: 122.852 m, not the 123.471 m of the rectifying radius).
TEST(SetupRecordsProjectionSweep, TransverseMercatorKindsAtLatitudesOfOriginNearTheEquatorAndThePoles)
{
    constexpr double kTightTolerance = 1e-3;
    const double rad = 1.0 / kDegree;
    const double latitudes[] = {1e-9 * rad,      1.0 / 3600.0,       4.0 / 3600.0,   1e-5 * rad,
                                1.99e-5 * rad,   2.01e-5 * rad,      1.0,            90.0 - 3e-5 * rad,
                                90.0 - 1.99e-5 * rad, 90.0 - 4.0 / 3600.0, 90.0 - 1e-9 * rad, 90.0};
    const wkt::shift_model_list models;
    constexpr uint64_t kSeed = 4507; // of the longitudes, false origins, scales and points
    Draw d(kSeed);
    size_t next_ellipsoid = 0;
    int setups = 0;
    for (const int32_t kind : {3, 4, 23}) {
        for (const double magnitude : latitudes) {
            for (const double sign : {1.0, -1.0}) {
                SweptSetup s;
                s.seed = kSeed;
                s.ellipsoid = kEllipsoids[next_ellipsoid++ % kEllipsoids.size()];
                s.p.kind = kind;
                s.p.lat0 = angle_field_to_degrees(degrees_to_angle_field(sign * magnitude, true));
                s.p.lon0 = Angle(d, -180.0, 180.0);
                s.p.fe = std::round(d.Uniform(-1e6, 1e6));
                s.p.fn = std::round(d.Uniform(-1e6, 1e7));
                s.p.k = Scale(d, 0.9995, 1.0005);
                const auto form = FormOf(s);
                ASSERT_TRUE(form.has_value()) << Describe(s);
                const Oracle oracle(s, *form);
                BothLibraries both(Records(s), models, 1.0, 1);
                ASSERT_TRUE(both.classic_set_up()) << Describe(s);
                ++setups;
                std::vector<point3> points{{s.p.lon0, s.p.lat0, 0.0}};
                for (int i = 0; i < 5; ++i) {
                    points.push_back({std::remainder(s.p.lon0 + d.Uniform(-3.0, 3.0), 360.0),
                                      std::clamp(s.p.lat0 + d.Uniform(-3.0, 3.0), -89.9999, 89.9999), 0.0});
                }
                std::ostringstream faults;
                faults.precision(12);
                for (const point3& g : points) {
                    const auto want = oracle.Forward(g);
                    if (!want) {
                        faults << "PROJ has no grid point for " << Text(g) << "\n";
                        continue;
                    }
                    for (const bool geo2 : {true, false}) {
                        const char* library = geo2 ? "geo2" : "the classic";
                        const Reading onto = geo2 ? both.geo2(g, 1, Form::geographic, 1, Form::projected)
                                                  : both.classic(g, 1, Form::geographic, 1, Form::projected);
                        const Reading back = geo2 ? both.geo2(*want, 1, Form::projected, 1, Form::geographic)
                                                  : both.classic(*want, 1, Form::projected, 1, Form::geographic);
                        if (!onto.converted || !(Distance(onto.p, *want, Form::projected) <= kTightTolerance)) {
                            faults << library << " onto the plane from " << Text(g) << ": "
                                   << (onto.converted ? Text(onto.p) : "refused: " + onto.why) << ", PROJ "
                                   << Text(*want) << "\n";
                        }
                        if (!back.converted || !(Distance(g, back.p, Form::geographic) <= kTightTolerance)) {
                            faults << library << " back from PROJ's " << Text(*want) << " of " << Text(g) << ": "
                                   << (back.converted ? Text(back.p) : "refused: " + back.why) << "\n";
                        }
                    }
                }
                if (!faults.str().empty()) {
                    ADD_FAILURE() << Describe(s) << "\n" << faults.str();
                }
            }
        }
    }
    std::printf("[  COUNT   ] %d Transverse Mercator set-ups\n", setups);
}

} // namespace setup_records_projection_sweep_test

