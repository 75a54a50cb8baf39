// The Transverse Mercator family: the series against GeographicLib's exact projection far from
// the central meridian, every form at any latitude of origin against PROJ, UTM recognition and
// naming, the far side beyond 90 degrees, the south orientated form and its orientation changes,
// the zoned grid system's zones.
#include "geo2/projections/transverse_mercator.h"
#include "geo2/projections/transverse_mercator_south.h"
#include "geo2/projections/transverse_mercator_zoned_grid.h"

#include "geo2/operations/tests/cct_oracle.h"
#include "projection_test_support.h"
#include "tm_reach_points.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <proj.h>

#if VEXLO_HAVE_GEOGRAPHICLIB
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/TransverseMercatorExact.hpp>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Vexlo::geo2;
using projection_test::pi;
using projection_test::deg;
using projection_test::wgs84;

namespace {


transverse_mercator utm(double lambda0_deg, double false_northing, double k0 = 0.9996)
{
    return transverse_mercator(datum_ellipsoid(), {lambda0_deg * deg, 0.0}, {500000.0, false_northing}, k0);
}

} // namespace

// The series against the exact projection (tests/data/tm_exact.txt, from
// TransverseMercatorProj) in bands of distance from the central meridian, out to 3,900 km. The
// bounds are the measured errors rounded up; VEXLO_PROJECTION_REPORT=1 prints the measurements.
// The analytic point scale and convergence are series in the longitude difference meant for a
// zone's width: their errors grow quickly with the distance and are bounded accordingly.
TEST(TransverseMercator, SeriesAgainstExactProjection)
{
    struct band {
        double limit_km;
        double forward_m, inverse_m, scale, convergence_arcsec; // bounds
        double got_forward = 0, got_inverse = 0, got_scale = 0, got_convergence = 0;
        int points = 0;
    };
    std::vector<band> bands{
        {0, 1e-8, 1e-8, 1e-15, 1e-9},        {500, 1e-8, 1e-8, 2e-7, 0.01},   {1000, 1e-8, 1e-8, 3e-5, 3.0},
        {1500, 1e-8, 1e-8, 5e-4, 40.0},     {2000, 1e-8, 1e-8, 3e-3, 200.0}, {2500, 1e-8, 1e-8, 6e-3, 500.0},
        {3000, 1e-8, 1e-8, 1.2e-2, 800.0},  {3500, 1e-8, 1e-8, 1.5e-2, 800.0}, {3900, 1e-8, 1e-8, 1.5e-2, 800.0},
    };
    const transverse_mercator tm(datum_ellipsoid(), {0.0, 0.0}, {0.0, 0.0}, 0.9996);
    const auto reverse = tm.inverse();
    std::ifstream file(std::string(VEXLO_TEST_DATA_DIR) + "/tm_exact.txt");
    ASSERT_TRUE(file.good()) << "missing tm_exact.txt";
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream in(line);
        std::string key;
        double lon, lat, x, y, gamma, k;
        ASSERT_TRUE(in >> key >> lon >> lat >> x >> y >> gamma >> k) << line;
        const auto b = std::find_if(bands.begin(), bands.end(),
                                    [&](const band& c) { return std::fabs(x) <= c.limit_km * 1000.0 + 1.0; });
        ASSERT_NE(b, bands.end()) << line;
        const point3 g{lon * deg, lat * deg, 0.0};
        const point3 grid = tm.apply(g);
        b->got_forward = std::max(b->got_forward, std::hypot(grid.x - x, grid.y - y));
        const point3 back = reverse->apply({x, y, 0.0});
        const double dlon = std::remainder(back.x / deg - lon, 360.0) * deg * std::cos(lat * deg);
        b->got_inverse = std::max(b->got_inverse, 6378137.0 * std::hypot(dlon, back.y - lat * deg));
        b->got_scale = std::max(b->got_scale, std::fabs(tm.scale_factor(g).first / k - 1.0));
        b->got_convergence = std::max(b->got_convergence, std::fabs(tm.convergence(g) / deg - gamma) * 3600.0);
        ++b->points;
    }
    for (const band& b : bands) {
        EXPECT_GT(b.points, 0) << b.limit_km;
        EXPECT_LE(b.got_forward, b.forward_m) << "forward within " << b.limit_km << " km";
        EXPECT_LE(b.got_inverse, b.inverse_m) << "inverse within " << b.limit_km << " km";
        EXPECT_LE(b.got_scale, b.scale) << "scale within " << b.limit_km << " km";
        EXPECT_LE(b.got_convergence, b.convergence_arcsec) << "convergence within " << b.limit_km << " km";
        if (std::getenv("VEXLO_PROJECTION_REPORT")) {
            std::printf("|x| <= %4.0f km (%2d points): forward %.1e m, inverse %.1e m, scale %.1e, convergence %.1e\"\n",
                        b.limit_km, b.points, b.got_forward, b.got_inverse, b.got_scale, b.got_convergence);
        }
    }
}

// What a projection made of GeographicLib's exact Transverse Mercator says about the series:
// forward, a point is either answered within 1 cm of the exact projection or refused as beyond
// the reach of the series; the same for the geographic position of a grid point (compared on the
// ground, by the geodesic between the two answers). Refusals never reach in too far: points whose
// exact easting lies within `answered_km` of the central meridian are always answered. The
// sweeps cover the whole ellipsoid, both sides of 90 degrees, and densely the band beside the
// equator where the series gives out first.
namespace tm_reach {

struct outcome {
    int answered = 0;
    int refused = 0;
    double worst_m = 0.0;
};

// Runs `answer` and sorts it into answered (returning the error in metres) or refused with the
// reach's own text; any other exception fails the test.
template <class F>
void classify(outcome& out, F&& answer, bool must_answer, const std::string& where)
{
    try {
        const double error = answer();
        ++out.answered;
        out.worst_m = std::max(out.worst_m, error);
        EXPECT_LE(error, 0.01) << where;
    } catch (const undefined_result& e) {
        ++out.refused;
        EXPECT_STREQ(e.what(), transverse_mercator_base::beyond_reach_text) << where;
        EXPECT_FALSE(must_answer) << "refused " << where;
    }
}

} // namespace tm_reach

TEST(TransverseMercator, ExactWithinOneCentimetreOrRefused)
{
#if VEXLO_HAVE_GEOGRAPHICLIB
    struct ellipsoid_case {
        const char* name;
        double a, inverse_flattening;
        double answered_km; // always answered within this easting
    };
    const ellipsoid_case cases[] = {
        {"WGS 84", 6378137.0, 298.257223563, 10000.0},
        {"Clarke 1880 (IGN)", 6378249.2, 293.4660213, 10000.0},
        {"flattened 1/150", 6378137.0, 150.0, 8500.0},
    };
    constexpr double k0 = 0.9996;
    constexpr double lon0 = -111.0;
    for (const ellipsoid_case& c : cases) {
        SCOPED_TRACE(c.name);
        const transverse_mercator tm(datum_ellipsoid(c.name, c.a, c.inverse_flattening), {lon0 * deg, 0.0},
                                     {0.0, 0.0}, k0);
        const auto reverse = tm.inverse();
        const GeographicLib::TransverseMercatorExact exact(c.a, 1.0 / c.inverse_flattening, k0);
        const GeographicLib::Geodesic geodesic(c.a, 1.0 / c.inverse_flattening);
        // Northings repeat with the length of the whole meridian (times k0): beyond 90 degrees
        // in the south this projection carries a point on over the north pole (a northing above
        // the pole's), the exact one over the south pole.
        double quarter = 0.0, unused = 0.0;
        exact.Forward(0.0, 90.0, 0.0, unused, quarter);
        const double meridian = 4.0 * quarter;
        tm_reach::outcome forward, inverse;
        for (const auto& [dl, lat] : tm_reach_points::sweep()) {
            double x = 0.0, y = 0.0;
            exact.Forward(lon0, lat, lon0 + dl, x, y);
            const std::string where = std::to_string(dl) + " " + std::to_string(lat);
            const bool near = std::fabs(x) <= c.answered_km * 1000.0;
            tm_reach::classify(
                forward,
                [&] {
                    const point3 got = tm.apply({(lon0 + dl) * deg, lat * deg, 0.0});
                    return std::hypot(got.x - x, std::remainder(got.y - y, meridian));
                },
                near, "forward at " + where);
            // The exact grid coordinates back: this also sweeps grid points beyond the pole's
            // northing, which the exact projection reaches on the far side.
            tm_reach::classify(
                inverse,
                [&] {
                    const point3 got = reverse->apply({x, y, 0.0});
                    double s12 = 0.0;
                    geodesic.Inverse(lat, lon0 + dl, got.y / deg, got.x / deg, s12);
                    return s12;
                },
                near, "inverse at " + where);
        }
        // Grid points on their own: eastings to 14,000 km (beyond the reach on every ellipsoid
        // here) and northings over the whole meridian and a little beyond, against the exact
        // reverse.
        tm_reach::outcome grid;
        for (double x = -14e6; x <= 14e6; x += 250e3) {
            for (double y = -2.1e7; y <= 2.1e7; y += 500e3) {
                tm_reach::classify(
                    grid,
                    [&] {
                        double lat = 0.0, lon = 0.0;
                        exact.Reverse(lon0, x, y, lat, lon);
                        const point3 got = reverse->apply({x, y, 0.0});
                        double s12 = 0.0;
                        geodesic.Inverse(lat, lon, got.y / deg, got.x / deg, s12);
                        return s12;
                    },
                    std::fabs(x) <= c.answered_km * 1000.0,
                    "grid " + std::to_string(x) + " " + std::to_string(y));
            }
        }
        // Both answers and refusals occur in every sweep.
        for (const tm_reach::outcome* o : {&forward, &inverse, &grid}) {
            EXPECT_GT(o->answered, 1000);
            EXPECT_GT(o->refused, 100);
        }
        if (std::getenv("VEXLO_PROJECTION_REPORT")) {
            std::printf("%s (reach %.3f): forward %d answered (worst %.1e m), %d refused; inverse %d (%.1e m), %d; "
                        "grid %d (%.1e m), %d\n",
                        c.name, tm.series_reach(), forward.answered, forward.worst_m, forward.refused,
                        inverse.answered, inverse.worst_m, inverse.refused, grid.answered, grid.worst_m,
                        grid.refused);
        }
    }
#else
    VEXLO_REQUIRE_ORACLE(false, "GeographicLib's C++ library (libgeographiclib-dev)");
#endif
}

// Two points far outside UTM zone 12N (central meridian -111 degrees), 65.6 and 75.6 degrees from
// it: the first is answered as GeographicLib's exact projection (TransverseMercatorProj -k 0.9996
// -l -111) has it, forward and back; the second, where the fourth-order series was 10 m off and
// a sixth-order one is 22 cm off, is refused with the reason, forward and back, as it is by the
// south orientated form on the same meridian.
TEST(TransverseMercator, PointsFarOutsideAZoneAnsweredExactlyOrRefused)
{
#if VEXLO_HAVE_GEOGRAPHICLIB
    const transverse_mercator zone = utm(-111, 0);
    ASSERT_EQ(zone.item_name(), "UTM zone 12N");
    const auto reverse = zone.inverse();
    const transverse_mercator_south south(datum_ellipsoid(), {-111 * deg, 0.0}, {0.0, 0.0}, 0.9996);
    const GeographicLib::TransverseMercatorExact exact(6378137.0, 1.0 / 298.257223563, 0.9996);
    const struct {
        double lon, lat;
        bool answered;
    } cases[] = {{-45.387193, 1.477224, true}, {-35.406799, 5.370499, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lon) + " " + std::to_string(c.lat));
        double x = 0.0, y = 0.0;
        exact.Forward(-111.0, c.lat, c.lon, x, y);
        const point3 g{c.lon * deg, c.lat * deg, 0.0};
        const point3 grid{x + 500000.0, y, 0.0};
        if (c.answered) {
            const point3 got = zone.apply(g);
            EXPECT_NEAR(got.x, grid.x, 1e-3);
            EXPECT_NEAR(got.y, grid.y, 1e-3);
            const point3 back = reverse->apply(grid);
            EXPECT_NEAR(back.x / deg, c.lon, 1e-10);
            EXPECT_NEAR(back.y / deg, c.lat, 1e-10);
            continue;
        }
        for (const auto& refused : {std::function<void()>([&] { zone.apply(g); }),
                                    std::function<void()>([&] { reverse->apply(grid); }),
                                    std::function<void()>([&] { south.apply(g); })}) {
            try {
                refused();
                ADD_FAILURE() << "answered beyond the reach of the series";
            } catch (const undefined_result& e) {
                EXPECT_STREQ(e.what(), transverse_mercator_base::beyond_reach_text);
                EXPECT_NE(std::string(e.what()).find("central meridian"), std::string::npos);
            }
        }
    }
#else
    VEXLO_REQUIRE_ORACLE(false, "GeographicLib's C++ library (libgeographiclib-dev)");
#endif
}

// Forward and inverse against PROJ's cct on a grid of points out to 15 degrees from the central
// meridian: across the latitude range, on both sides of the longitude difference where eta0 stops
// coming from its short series and comes from a logarithm, and on an ellipsoid flattened 1/150
// (eccentricity 0.115), where tan beta is not taken from the power series in sin^2 phi. The
// bounds are the series' own errors there (a few nanometres, as PROJ's), rounded up.
TEST(TransverseMercator, AgreesWithCctAcrossFormulaBranches)
{
    REQUIRE_CCT();
    struct ellipsoid_case {
        const char* pipeline;
        datum_ellipsoid ellipsoid;
        double bound_m;
    };
    const ellipsoid_case cases[] = {
        {"+proj=utm +zone=31 +ellps=WGS84", datum_ellipsoid(), 1e-8},
        {"+proj=tmerc +lon_0=3 +k_0=0.9996 +x_0=500000 +a=6378137 +rf=150",
         datum_ellipsoid("flattened", 6378137.0, 150.0), 1e-8},
    };
    std::vector<std::array<double, 4>> geographic;
    for (const double lat : {0.0, 5.0, -30.0, 45.0, 60.0, -80.0, 84.0, 89.9}) {
        for (const double dl : {0.0, 1.0, -3.0, 6.0, 7.1, -7.3, 9.0, 10.0, -10.3, 12.0, 15.0}) {
            geographic.push_back({3.0 + dl, lat, 0.0, 0.0});
        }
    }
    for (const auto& c : cases) {
        const transverse_mercator tm(c.ellipsoid, {3 * deg, 0.0}, {500000.0, 0.0}, 0.9996);
        const auto reverse = tm.inverse();
        const auto want = cct_oracle::run(c.pipeline, geographic);
        ASSERT_EQ(want.size(), geographic.size()) << c.pipeline;
        std::vector<std::array<double, 4>> grid;
        for (const point3& w : want) {
            grid.push_back({w.x, w.y, 0.0, 0.0});
        }
        const auto want_back = cct_oracle::run(c.pipeline, grid, true);
        ASSERT_EQ(want_back.size(), grid.size()) << c.pipeline;
        double worst_forward = 0.0, worst_inverse = 0.0;
        for (size_t i = 0; i < geographic.size(); ++i) {
            const auto& g = geographic[i];
            const point3 got = tm.apply({g[0] * deg, g[1] * deg, 0.0});
            const double forward = std::hypot(got.x - want[i].x, got.y - want[i].y);
            EXPECT_LE(forward, c.bound_m) << c.pipeline << " at " << g[0] << " " << g[1];
            const point3 back = reverse->apply({grid[i][0], grid[i][1], 0.0});
            const double lat = want_back[i].y * deg;
            const double inverse = 6378137.0 * std::hypot(std::remainder(back.x - want_back[i].x * deg, 2 * pi) *
                                                              std::cos(lat),
                                                          back.y - lat);
            EXPECT_LE(inverse, c.bound_m) << c.pipeline << " inverse at " << g[0] << " " << g[1];
            worst_forward = std::max(worst_forward, forward);
            worst_inverse = std::max(worst_inverse, inverse);
        }
        if (std::getenv("VEXLO_PROJECTION_REPORT")) {
            std::printf("%s: forward %.1e m, inverse %.1e m\n", c.pipeline, worst_forward, worst_inverse);
        }
    }
}

// Every form at any latitude of origin, against PROJ (its C API). The northing of the latitude
// of origin on the central meridian is taken off every northing: it is the meridian's own length
// from the equator, which near the equator grows by the meridian's radius of curvature there,
// a (1 - e^2), and near a pole by a / sqrt(1 - e^2), not by the rectifying radius (on Airy 1830
// a latitude of origin 4 arc-seconds south lies 122.852 m south of the equator, not 123.471 m).
// Set-ups: each form (plain with a false origin, UTM's parameters, the south orientated one, the
// zoned grid system) at each of the latitudes of origin named below, both signs; then set-ups
// drawn at random (seeded) with latitudes of origin near the equator (1e-12 to 0.03 rad), near a
// pole (as near) or anywhere, on the ellipsoids below. Points: the origin and points within 3
// degrees of it; onto the plane within 1 mm of PROJ's grid point, and from PROJ's grid point back
// within 1 mm of the point on the ground. VEXLO_TM_ORIGIN_SEED picks the first seed and
// VEXLO_TM_ORIGIN_COUNT the number of drawn set-ups (60 by default; the long test
// geo2_projections_tm_origin_long draws 20,000).
namespace tm_origin {

constexpr double arc_second = deg / 3600.0;

struct pj_release {
    void operator()(PJ* p) const { proj_destroy(p); }
};

PJ_CONTEXT* proj_context()
{
    static PJ_CONTEXT* const context = [] {
        PJ_CONTEXT* c = proj_context_create();
        proj_log_level(c, PJ_LOG_NONE);
        return c;
    }();
    return context;
}

std::string number(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

enum class form { plain, utm_like, south, zoned };

struct named_ellipsoid {
    const char* name;
    double a;
    double rf;
};
const named_ellipsoid ellipsoids[] = {{"WGS 84", 6378137.0, 298.257223563},
                                      {"Airy 1830", 6377563.396, 299.3249646},
                                      {"Bessel 1841", 6377397.155, 299.1528128},
                                      {"Clarke 1866", 6378206.4, 294.978698213898},
                                      {"International 1924", 6378388.0, 297.0},
                                      {"flattened 1/150", 6378137.0, 150.0}};

struct setup {
    form kind = form::plain;
    named_ellipsoid ellipsoid = ellipsoids[0];
    double lat0 = 0.0; // degrees, as PROJ takes it
    double lon0 = 0.0; // degrees; the zoned grid's western limit of zone 1
    double fe = 0.0, fn = 0.0, k = 1.0;
    int32_t zone = 0; // the zoned grid's zone of the points
};

std::string describe(const setup& s)
{
    static const char* const names[] = {"plain", "UTM-like", "south orientated", "zoned grid"};
    std::ostringstream o;
    o.precision(17);
    o << names[static_cast<int>(s.kind)] << " on " << s.ellipsoid.name << ", latitude of origin " << s.lat0
      << " degrees (" << s.lat0 * deg << " rad), lon0 " << s.lon0 << " fe " << s.fe << " fn " << s.fn << " k "
      << s.k;
    if (s.kind == form::zoned) {
        o << " zone " << s.zone;
    }
    return o.str();
}

// The false origin and scale of the form; the zoned grid's zone and origin.
setup complete(setup s, std::mt19937_64& draw)
{
    const auto uniform = [&draw](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(draw); };
    s.fe = std::round(uniform(-1e6, 1e6));
    s.fn = std::round(uniform(-1e6, 1e7));
    s.k = uniform(0.0, 1.0) < 0.3 ? 1.0 : std::round(uniform(0.9995, 1.0005) * 1e7) / 1e7;
    s.lon0 = std::round(uniform(-180.0, 180.0) * 3600.0) / 3600.0;
    switch (s.kind) {
    case form::utm_like:
        s.lon0 = 6.0 * std::floor(uniform(1.0, 61.0)) - 183.0;
        s.k = 0.9996;
        s.fe = 500000.0;
        s.fn = uniform(0.0, 1.0) < 0.5 ? 0.0 : 10000000.0;
        break;
    case form::zoned:
        s.fe = 500000.0;
        s.zone = static_cast<int32_t>(std::floor(uniform(1.0, 61.0)));
        break;
    default:
        break;
    }
    return s;
}

// The set-up's projection in geo2.
std::unique_ptr<transform> make(const setup& s)
{
    const datum_ellipsoid e(s.ellipsoid.name, s.ellipsoid.a, s.ellipsoid.rf);
    const geographic_origin origin{s.lon0 * deg, s.lat0 * deg};
    switch (s.kind) {
    case form::south:
        return transverse_mercator_south(e, origin, {s.fe, s.fn}, s.k).clone();
    case form::zoned:
        return transverse_mercator_zoned_grid(e, origin, 6 * deg, {s.fe, s.fn}, s.k).clone();
    default:
        return transverse_mercator(e, origin, {s.fe, s.fn}, s.k).clone();
    }
}

// Checks the set-up; returns what is wrong, or nothing.
std::string check(const setup& s, std::mt19937_64& draw)
{
    const auto uniform = [&draw](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(draw); };
    // PROJ's plane about the central meridian of the points, without false origin; the form's
    // false origin, orientation and zone number after it.
    const double central = std::remainder(s.kind == form::zoned ? s.lon0 + (s.zone - 0.5) * 6.0 : s.lon0, 360.0);
    const std::string definition = "+proj=tmerc +lat_0=" + number(s.lat0) + " +lon_0=" + number(central) +
                                   " +k_0=" + number(s.k) + " +x_0=0 +y_0=0 +a=" + number(s.ellipsoid.a) +
                                   " +rf=" + number(s.ellipsoid.rf);
    const std::unique_ptr<PJ, pj_release> oracle(proj_create(proj_context(), definition.c_str()));
    if (!oracle) {
        return "PROJ does not take " + definition + "\n";
    }
    const double sign = s.kind == form::south ? -1.0 : 1.0;
    const double zone_easting = s.kind == form::zoned ? s.zone * transverse_mercator_zoned_grid::zone_easting_step : 0.0;
    const std::unique_ptr<transform> forward = make(s);
    const std::unique_ptr<transform> reverse = forward->inverse();
    std::vector<std::array<double, 2>> points{{central, s.lat0}};
    for (int i = 0; i < 6; ++i) {
        points.push_back({std::remainder(central + uniform(-2.9, 2.9), 360.0), std::clamp(s.lat0 + uniform(-3.0, 3.0), -89.9999, 89.9999)});
    }
    std::ostringstream faults;
    faults.precision(12);
    for (const auto& g : points) {
        const point3 geographic{g[0] * deg, g[1] * deg, 0.0};
        proj_errno_reset(oracle.get());
        const PJ_COORD c = proj_trans(oracle.get(), PJ_FWD, proj_coord(geographic.x, geographic.y, 0.0, 0.0));
        if (proj_errno(oracle.get()) != 0 || !std::isfinite(c.xy.x) || !std::isfinite(c.xy.y)) {
            faults << "PROJ has no grid point for " << g[0] << " " << g[1] << "\n";
            continue;
        }
        const point3 want{s.fe + zone_easting + sign * c.xy.x, s.fn + sign * c.xy.y, 0.0};
        try {
            const point3 got = forward->apply(geographic);
            const double off = std::hypot(got.x - want.x, got.y - want.y);
            if (!(off <= 1e-3)) {
                faults << "onto the plane " << g[0] << " " << g[1] << ": (" << got.x << ", " << got.y << "), "
                       << off << " m from PROJ's (" << want.x << ", " << want.y << ")\n";
            }
        } catch (const std::exception& e) {
            faults << "onto the plane " << g[0] << " " << g[1] << ": refused: " << e.what() << "\n";
        }
        try {
            const point3 back = reverse->apply(want);
            const double ground = s.ellipsoid.a * std::hypot(std::remainder(back.x - geographic.x, 2 * pi) *
                                                                 std::cos(geographic.y),
                                                             back.y - geographic.y);
            if (!(ground <= 1e-3)) {
                faults << "back from PROJ's (" << want.x << ", " << want.y << ") of " << g[0] << " " << g[1]
                       << ": " << back.x / deg << " " << back.y / deg << ", " << ground << " m away\n";
            }
        } catch (const std::exception& e) {
            faults << "back from PROJ's (" << want.x << ", " << want.y << "): refused: " << e.what() << "\n";
        }
    }
    return faults.str();
}

uint64_t environment_number(const char* name, uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

} // namespace tm_origin

TEST(TransverseMercator, EveryFormAtAnyLatitudeOfOriginAsProjHasIt)
{
    using namespace tm_origin;
    const form forms[] = {form::plain, form::utm_like, form::south, form::zoned};
    // Latitudes of origin (radians) either side of the equator and of the poles: a nano-radian,
    // a few arc-seconds, 1e-5 rad and 2e-5 rad either side, a degree; within 2e-5 rad of the
    // pole and at it.
    const double named[] = {0.0,
                            1e-9,
                            1 * arc_second,
                            4 * arc_second,
                            1e-5,
                            2e-5 - 1e-12,
                            2e-5 + 1e-12,
                            1 * deg,
                            45 * deg,
                            pi / 2 - 3e-5,
                            pi / 2 - 2e-5 + 1e-12,
                            pi / 2 - 4 * arc_second,
                            pi / 2 - 1e-9,
                            pi / 2};
    std::vector<setup> setups;
    std::mt19937_64 named_draw(1907);
    size_t next_ellipsoid = 0;
    for (const double lat0 : named) {
        for (const double sign : {1.0, -1.0}) {
            for (const form f : forms) {
                setup s;
                s.kind = f;
                s.ellipsoid = ellipsoids[next_ellipsoid++ % std::size(ellipsoids)];
                // The pole itself in degrees, so that PROJ takes it.
                s.lat0 = sign * (lat0 == pi / 2 ? 90.0 : lat0 / deg);
                setups.push_back(complete(s, named_draw));
            }
        }
    }
    const uint64_t first = environment_number("VEXLO_TM_ORIGIN_SEED", 1);
    const uint64_t count = environment_number("VEXLO_TM_ORIGIN_COUNT", 60);
    const size_t named_count = setups.size();
    std::vector<uint64_t> seeds(named_count, 0);
    for (uint64_t seed = first; seed < first + count; ++seed) {
        std::mt19937_64 draw(seed);
        const auto uniform = [&draw](double lo, double hi) {
            return std::uniform_real_distribution<double>(lo, hi)(draw);
        };
        setup s;
        s.kind = forms[static_cast<size_t>(uniform(0.0, 4.0))];
        s.ellipsoid = ellipsoids[static_cast<size_t>(uniform(0.0, static_cast<double>(std::size(ellipsoids))))];
        const double near = std::pow(10.0, uniform(-12.0, -1.5)); // radians
        const double where = uniform(0.0, 3.0);
        const double magnitude = where < 1.0 ? near / deg : where < 2.0 ? 90.0 - near / deg : uniform(0.0, 90.0);
        s.lat0 = uniform(0.0, 1.0) < 0.5 ? magnitude : -magnitude;
        setups.push_back(complete(s, draw));
        seeds.push_back(seed);
    }
    int failed = 0;
    for (size_t i = 0; i < setups.size(); ++i) {
        std::mt19937_64 points(seeds[i] * 7919 + i);
        const std::string faults = check(setups[i], points);
        if (!faults.empty()) {
            ++failed;
            ADD_FAILURE() << (i < named_count ? std::string("named set-up") : "seed " + std::to_string(seeds[i]))
                          << ": " << describe(setups[i]) << "\n"
                          << faults;
        }
    }
    std::printf("[  COUNT   ] %zu set-ups (%zu named), %d with faults\n", setups.size(), named_count, failed);
}

TEST(TransverseMercator, UtmRecognition)
{
    struct utm_case {
        double lambda0_deg, false_northing, k0, lat0_deg;
        bool north, south;
        const char* name;
        int32_t code;
    };
    for (const utm_case& c : std::vector<utm_case>{
             {3, 0, 0.9996, 0, true, false, "UTM zone 31N", 16031},
             {3, 10000000, 0.9996, 0, false, true, "UTM zone 31S", 16131},
             {-177, 0, 0.9996, 0, true, false, "UTM zone 1N", 16001},
             {177, 10000000, 0.9996, 0, false, true, "UTM zone 60S", 16160},
             {3.5, 0, 0.9996, 0, false, false, "", -1},         // not a central meridian
             {3, 0, 0.99960001, 0, false, false, "", -1},       // k0 outside 1.6e-11
             {3, 0.0003, 0.9996, 0, false, false, "", -1},      // false northing beyond 2e-4 m
             {3, 0, 0.9996, 1e-6, false, false, "", -1},        // latitude of origin not 0
             {3, 5000000, 0.9996, 0, false, false, "", -1},
         }) {
        const transverse_mercator tm(datum_ellipsoid(), {c.lambda0_deg * deg, c.lat0_deg * deg},
                                     {500000.0, c.false_northing}, c.k0);
        SCOPED_TRACE(std::to_string(c.lambda0_deg) + " " + std::to_string(c.false_northing));
        EXPECT_EQ(tm.is_utm_north(), c.north);
        EXPECT_EQ(tm.is_utm_south(), c.south);
        EXPECT_EQ(tm.is_utm(), c.north || c.south);
        EXPECT_EQ(tm.item_name(), c.name);
        EXPECT_EQ(tm.authority.code, c.code);
        EXPECT_EQ(tm.variant(), c.code > 0 ? 4 : 0);
        EXPECT_EQ(tm.north(), !c.south);
        EXPECT_EQ(tm.epsg_method(), 9807);
        EXPECT_EQ(tm.method_name(), "Transverse Mercator");
        EXPECT_EQ(tm.method_authority().code, 9807);
        EXPECT_EQ(tm.tag(), make_tag("futm"));
    }
    // A zone is recognised only when the definition is prepared: a later change of k0 keeps the
    // name and the variant, a notified change of the latitude of origin prepares again.
    transverse_mercator tm = utm(9, 0);
    tm.set_parameter(pp_scale_factor, 0.9999, true);
    EXPECT_FALSE(tm.is_utm());
    EXPECT_EQ(tm.item_name(), "UTM zone 32N");
    EXPECT_EQ(tm.variant(), 4);
    EXPECT_EQ(tm.inverse()->tag(), make_tag("rutm"));
    EXPECT_EQ(tm.inverse()->epsg_method(), -9807);

    EXPECT_EQ(transverse_mercator_base::utm_parameter_default(pp_longitude_of_origin, true), 3.0);
    EXPECT_EQ(transverse_mercator_base::utm_parameter_default(pp_false_easting, true), 500000.0);
    EXPECT_EQ(transverse_mercator_base::utm_parameter_default(pp_false_northing, false), 10000000.0);
    EXPECT_EQ(transverse_mercator_base::utm_parameter_default(pp_false_northing, true), 0.0);
    EXPECT_EQ(transverse_mercator_base::utm_parameter_default(pp_scale_factor, true), 0.9996);
    EXPECT_EQ(transverse_mercator_base::utm_parameter_default(pp_azimuth, true), 0.0);
}

TEST(TransverseMercator, PreparationFollowsTheLatitudeOfOrigin)
{
    transverse_mercator tm(datum_ellipsoid(), {0.0, 1e-5}, {0.0, 0.0}, 1.0);
    // The meridian distance of a latitude phi near the equator: a (1 - e^2) (phi + e^2 phi^3 / 2),
    // the second term 2e-11 m here.
    const double e2 = tm.ellipsoid().eccentricity * tm.ellipsoid().eccentricity;
    EXPECT_NEAR(tm.origin_meridian_distance(), 6378137.0 * (1.0 - e2) * 1e-5, 1e-9);
    // A notified latitude of origin moves the northing of every point by the meridian distance.
    const point3 g{0.01, 0.8, 0.0};
    const double before = tm.apply(g).y;
    tm.set_parameter(pp_latitude_of_origin, 0.5, true);
    const transverse_mercator fresh(datum_ellipsoid(), {0.0, 0.5}, {0.0, 0.0}, 1.0);
    EXPECT_DOUBLE_EQ(tm.apply(g).y, fresh.apply(g).y);
    EXPECT_GT(before - tm.apply(g).y, 5e5);
    EXPECT_NEAR(fresh.apply({0.0, 0.5, 0.0}).y, 0.0, 1e-9);
    // Zoned grid system: variant 5 reports 9824.
    tm.set_variant(5, false);
    tm.prepare();
    EXPECT_EQ(tm.epsg_method(), 9824);
    EXPECT_EQ(tm.method_authority().code, 9824);
    // Copies and inverses carry the definition.
    const auto copy = tm.clone();
    EXPECT_EQ(copy->epsg_method(), 9824);
    EXPECT_EQ(copy->apply(g), tm.apply(g));
}

// 90 degrees from the central meridian cannot be projected; beyond it the point is projected onto
// the far side (northing beyond the pole's) and comes back. Next to 90 degrees at 17 degrees of
// latitude the point lies beyond the reach of the series (eta' 1.89) and is refused; the others
// (eta' up to 1.753, at 100 degrees and 17 degrees) come back within the series' accuracy.
TEST(TransverseMercator, FarSide)
{
    const transverse_mercator tm = utm(3, 0);
    const auto reverse = tm.inverse();
    EXPECT_THROW(tm.apply({(3 + 90) * deg, 0.3, 0.0}), undefined_result);
    EXPECT_THROW(tm.apply({(3 - 90) * deg + 5e-9, 0.3, 0.0}), undefined_result);
    for (const double dl : {90.0001, 100.0, 135.0, 179.0, -120.0}) {
        for (const double lat : {0.3, -0.6}) {
            const point3 g{(3 + dl) * deg, lat, 0.0};
            if (dl == 90.0001 && lat == 0.3) {
                try {
                    tm.apply(g);
                    ADD_FAILURE() << "answered beyond the reach of the series";
                } catch (const undefined_result& e) {
                    EXPECT_STREQ(e.what(), transverse_mercator_base::beyond_reach_text);
                }
                continue;
            }
            const point3 grid = tm.apply(g);
            EXPECT_GT(std::fabs(grid.y), tm.series_radius() * pi / 2 * 0.9996 - 50.0) << dl;
            const point3 back = reverse->apply(grid);
            EXPECT_NEAR(std::remainder(back.x - g.x, 2 * pi), 0.0, 1e-5) << dl << " " << lat;
            EXPECT_NEAR(back.y, g.y, 1e-5) << dl << " " << lat;
        }
    }
    // Input that is not a number is refused, not returned as not-a-number.
    EXPECT_THROW(reverse->apply({std::nan(""), 0.0, 0.0}), undefined_result);
    EXPECT_THROW(reverse->apply({500000.0, INFINITY, 0.0}), undefined_result);
}

// Points more than 90 degrees of longitude from the central meridian within a few hundred metres
// of a pole (drawn, seeded, in a band from just beyond 90 degrees to the antimeridian) are carried
// over the pole onto the far side of the plane, as PROJ's cct has them, and come back; left on the
// near side they lay across the pole from their image (UTM 37N at (-140, 89.999): 223 m). Near
// the south pole the forms that carry southern points over the south pole: the southern UTM zone,
// a Transverse Mercator whose latitude of origin is south of the equator and the south orientated
// one. The control: the same latitudes 89 degrees from the meridian.
TEST(TransverseMercator, PointsBeyondNinetyDegreesNearAPoleAsCctHasThem)
{
    REQUIRE_CCT();
    const transverse_mercator zone_north = utm(39, 0);
    const transverse_mercator zone_south = utm(39, 10000000.0);
    const transverse_mercator southern(wgs84, {-60 * deg, -30 * deg}, {200000.0, 1000000.0}, 0.9999);
    const transverse_mercator_south south(wgs84, {29 * deg, 0.0}, {0.0, 0.0}, 1.0);
    const struct {
        const char* label;
        const transverse_mercator& tm;
        const char* pipeline;
        bool south_pole;
        std::array<double, 4> first; // a point of the band given first (longitude, latitude)
    } forms[] = {
        {"UTM 37N", zone_north, "+proj=utm +zone=37 +ellps=WGS84", false, {-140.0, 89.999, 0.0, 0.0}},
        {"UTM 37S", zone_south, "+proj=utm +zone=37 +south +ellps=WGS84", true, {-140.0, -89.999, 0.0, 0.0}},
        {"latitude of origin 30 S", southern,
         "+proj=tmerc +lat_0=-30 +lon_0=-60 +k_0=0.9999 +x_0=200000 +y_0=1000000 +ellps=WGS84", true,
         {130.0, -89.99, 0.0, 0.0}},
        {"south orientated", south, "+proj=tmerc +lon_0=29 +k_0=1 +ellps=WGS84 +axis=wsu", true,
         {-140.0, 89.999, 0.0, 0.0}},
    };
    std::mt19937_64 draw(139);
    const auto uniform = [&draw](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(draw); };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.label);
        const double lon0 = f.tm.origin().longitude / deg;
        std::vector<std::array<double, 4>> geographic{f.first};
        for (const double pole : f.south_pole ? std::vector<double>{90.0, -90.0} : std::vector<double>{90.0}) {
            for (int i = 0; i < 24; ++i) {
                const double lat = pole - std::copysign(std::pow(10.0, uniform(-7.0, -2.3)), pole);
                const double side = i % 2 == 0 ? 1.0 : -1.0;
                const double dl = i < 4 ? 89.0 : 90.0 + std::pow(10.0, uniform(-6.0, 1.95));
                geographic.push_back({std::remainder(lon0 + side * dl, 360.0), lat, 0.0, 0.0});
            }
        }
        const auto want = cct_oracle::run(f.pipeline, geographic);
        ASSERT_EQ(want.size(), geographic.size()) << f.pipeline;
        const auto reverse = f.tm.inverse();
        int off = 0;
        for (size_t i = 0; i < geographic.size(); ++i) {
            const auto& g = geographic[i];
            const point3 got = f.tm.apply({g[0] * deg, g[1] * deg, 0.0});
            const double forward = std::hypot(got.x - want[i].x, got.y - want[i].y);
            off += forward > 1e-3 ? 1 : 0;
            EXPECT_LE(forward, 1e-3) << g[0] << " " << g[1] << ": (" << got.x << ", " << got.y << "), cct ("
                                     << want[i].x << ", " << want[i].y << ")";
            const point3 back = reverse->apply({want[i].x, want[i].y, 0.0});
            const double ground = 6378137.0 * std::hypot(std::remainder(back.x - g[0] * deg, 2 * pi) *
                                                             std::cos(g[1] * deg),
                                                         back.y - g[1] * deg);
            EXPECT_LE(ground, 1e-3) << "back from cct's (" << want[i].x << ", " << want[i].y << ") for " << g[0]
                                    << " " << g[1] << ": " << back.x / deg << " " << back.y / deg;
        }
        if (off > 0) {
            ADD_FAILURE() << off << " of " << geographic.size() << " points more than 1 mm from cct's";
        }
    }
}

TEST(TransverseMercator, AnalyticConvergenceSigns)
{
    const transverse_mercator tm = utm(3, 0);
    EXPECT_EQ(tm.convergence({3 * deg, 0.7, 0.0}), 0.0);
    EXPECT_EQ(tm.convergence({3 * deg, -0.7, 0.0}), 0.0);
    EXPECT_GT(tm.convergence({4 * deg, 0.7, 0.0}), 0.0);
    EXPECT_LT(tm.convergence({2 * deg, 0.7, 0.0}), 0.0);
    EXPECT_LT(tm.convergence({4 * deg, -0.7, 0.0}), 0.0);
    EXPECT_GT(tm.convergence({2 * deg, -0.7, 0.0}), 0.0);
    // On the central meridian the numeric measure of the base agrees: the image does not move east.
    EXPECT_EQ(tm.map_projection::convergence(point3{3 * deg, 0.7, 0.0}, point3{3 * deg, 0.7, 0.0}), 0.0);
    EXPECT_EQ(tm.scale_factor({3 * deg, 0.4, 0.0}).first, 0.9996);
}

TEST(TransverseMercator, SouthOrientated)
{
    transverse_mercator_south south(wgs84, {29 * deg, 0.0}, {500000.0, 0.0}, 1.0);
    EXPECT_EQ(south.orientation(), orientation_west_south);
    EXPECT_EQ(south.false_origin(), (grid_origin{500000.0, 0.0}));
    EXPECT_EQ(south.epsg_method(), 9808);
    EXPECT_EQ(south.name(), "Transverse Mercator South Orientated");
    EXPECT_EQ(south.method_authority().code, 9808);
    EXPECT_EQ(south.tag(), make_tag("ftms"));
    EXPECT_FALSE(south.north());
    // 1 km east of the origin: a westing 1 km below the false easting.
    const transverse_mercator plain(wgs84, {29 * deg, 0.0}, {0.0, 0.0}, 1.0);
    const double dl = plain.inverse()->apply({1000.0, 0.0, 0.0}).x;
    const point3 w = south.apply({dl, 0.0, 0.0});
    EXPECT_NEAR(w.x, 500000.0 - 1000.0, 1e-6);
    EXPECT_NEAR(w.y, 0.0, 1e-6);
    const auto reverse = south.inverse();
    EXPECT_EQ(reverse->tag(), make_tag("rtms"));
    EXPECT_EQ(reverse->epsg_method(), -9808);
    const point3 g{28 * deg, -0.45, 3.0};
    const point3 back = reverse->apply(south.apply(g));
    EXPECT_NEAR(back.x, g.x, 1e-12);
    EXPECT_NEAR(back.y, g.y, 1e-12);
    EXPECT_EQ(back.z, 3.0);

    // Orientation 1 with notification: the stored false origin is converted back, the method is
    // the plain one, and the grid becomes east-north.
    south.set_orientation(orientation_east_north, true);
    EXPECT_EQ(south.false_origin(), (grid_origin{500000.0, 0.0}));
    EXPECT_EQ(south.epsg_method(), 9807);
    EXPECT_EQ(south.name(), "Transverse Mercator");
    EXPECT_EQ(south.method_authority().code, 9807);
    EXPECT_NEAR(south.apply({dl, 0.0, 0.0}).x, 501000.0, 1e-6);
    EXPECT_EQ(south.inverse()->epsg_method(), -9807);
    // And back to west-south.
    south.set_orientation(orientation_west_south, true);
    EXPECT_NEAR(south.apply({dl, 0.0, 0.0}).x, 499000.0, 1e-6);
    EXPECT_EQ(south.false_origin(), (grid_origin{500000.0, 0.0}));
    // Copies keep the stored origin as stored.
    const auto copy = south.clone();
    EXPECT_EQ(copy->apply(g), south.apply(g));
}

// Each thread keeps the series it composed for the last few ellipsoids. Projections built in
// turn on more ellipsoids than it keeps, in one thread, must give the bits of projections built
// each in a thread of its own, where the series is composed afresh.
TEST(TransverseMercator, SeriesKeptForEarlierEllipsoidsGiveTheBitsOfFreshOnes)
{
    const datum_ellipsoid ellipsoids[] = {
        datum_ellipsoid(),
        datum_ellipsoid("International 1924", 6378388.0, 297.0),
        datum_ellipsoid("Clarke 1866", 6378206.4, 294.9786982),
        datum_ellipsoid("Bessel 1841", 6377397.155, 299.1528128),
        datum_ellipsoid("Airy 1830", 6377563.396, 299.3249646),
        datum_ellipsoid("Krassowsky 1940", 6378245.0, 298.3),
    };
    const point3 points[] = {{4.5 * deg, 52.0 * deg, 0.0}, {-2.0 * deg, -33.0 * deg, 0.0}, {9.0 * deg, 71.0 * deg, 0.0}};
    auto project = [&](const datum_ellipsoid& e) {
        const transverse_mercator tm(e, {3 * deg, 0.0}, {500000.0, 0.0}, 0.9996);
        std::vector<point3> out;
        for (const point3& p : points) {
            out.push_back(tm.apply(p));
        }
        return out;
    };
    std::vector<std::vector<point3>> fresh;
    for (const auto& e : ellipsoids) {
        std::vector<point3> got;
        std::thread([&] { got = project(e); }).join();
        fresh.push_back(got);
    }
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < std::size(ellipsoids); ++i) {
            const size_t k = round == 1 ? std::size(ellipsoids) - 1 - i : i;
            const auto got = project(ellipsoids[k]);
            for (size_t j = 0; j < got.size(); ++j) {
                EXPECT_EQ(got[j].x, fresh[k][j].x) << "ellipsoid " << k << " point " << j;
                EXPECT_EQ(got[j].y, fresh[k][j].y) << "ellipsoid " << k << " point " << j;
            }
        }
    }
    // The series differ between these ellipsoids by far more than rounding.
    EXPECT_GT(std::fabs(fresh[0][0].y - fresh[1][0].y), 1.0);
}

// The zoned grid system takes each point's zone from its longitude (zone limits given in degrees
// belong to the zone they begin; 180 degrees is zone 1's western limit again) and puts the zone
// number in the easting; the reverse takes the zone from the easting and refuses eastings of no
// zone. Zone widths that do not divide the circle, or whose zones' eastings would run into the
// next zone number, are refused. The projected values are held to PROJ in transverse_mercator.txt.
TEST(TransverseMercatorZonedGrid, ZonesFromLongitudesAndEastings)
{
    const transverse_mercator_zoned_grid system(wgs84, {-180 * deg, 0.0}, 6 * deg, {500000.0, 0.0}, 0.9996);
    EXPECT_EQ(system.zone_count(), 60);
    EXPECT_EQ(system.epsg_method(), 9824);
    EXPECT_EQ(system.method_authority().code, 9824);
    EXPECT_EQ(system.variant(), 5);
    EXPECT_FALSE(system.is_utm());
    EXPECT_TRUE(system.has_parameter(pp_zone_width));
    const struct {
        double lon;
        int32_t zone;
    } zones[] = {{-180, 1}, {-177, 1}, {-174, 2}, {-0.0001, 30}, {0, 31}, {23.9999, 34}, {24, 35}, {27, 35},
                 {179.9999, 60}, {180, 1}};
    for (const auto& z : zones) {
        SCOPED_TRACE(z.lon);
        EXPECT_EQ(system.zone_of_longitude(z.lon * deg), z.zone);
        EXPECT_NEAR(system.central_meridian(z.zone) / deg, -183 + 6 * z.zone, 1e-12);
        const point3 grid = system.apply({z.lon * deg, 0.7, 0.0});
        EXPECT_EQ(std::floor(grid.x / transverse_mercator_zoned_grid::zone_easting_step), z.zone);
    }
    // A point in zone 35 is projected about 27 degrees east, 35,000 km up the easting; its
    // measures are those of its own zone.
    const transverse_mercator zone35(wgs84, {27 * deg, 0.0}, {500000.0, 0.0}, 0.9996);
    const point3 g{29.5 * deg, 45 * deg, 3.0};
    const point3 in_zone = zone35.apply(g);
    const point3 zoned = system.apply(g);
    EXPECT_NEAR(zoned.x, 35e6 + in_zone.x, 1e-6);
    EXPECT_NEAR(zoned.y, in_zone.y, 1e-6);
    EXPECT_NEAR(system.convergence(g), zone35.convergence(g), 1e-15);
    EXPECT_NEAR(system.scale_factor(g).first, zone35.scale_factor(g).first, 1e-15);
    // Back through the reverse, its clone and the forward's inverse.
    const auto reverse = system.inverse();
    const auto copy = reverse->clone();
    EXPECT_EQ(copy->epsg_method(), -9824);
    for (const transform* t : {reverse.get(), copy.get()}) {
        const point3 back = t->apply(zoned);
        EXPECT_NEAR(back.x, g.x, 1e-12);
        EXPECT_NEAR(back.y, g.y, 1e-12);
        EXPECT_EQ(back.z, 3.0);
    }
    // Eastings of zone 0 or 61 name no zone.
    for (const double easting : {400000.0, 61500000.0, -35500000.0}) {
        EXPECT_THROW(reverse->apply({easting, 5e6, 0.0}), undefined_result) << easting;
    }
    // Widths: 7 degrees leave a part zone, 12 degrees put a zone's edge 668 km from its meridian.
    for (const double width : {7.0, 12.0, 0.0, -6.0, 400.0}) {
        EXPECT_THROW(transverse_mercator_zoned_grid(wgs84, {-180 * deg, 0.0}, width * deg, {500000.0, 0.0}, 0.9996),
                     std::invalid_argument)
            << width;
    }
    EXPECT_EQ(transverse_mercator_zoned_grid(wgs84, {0.0, 0.0}, 3 * deg, {0.0, 0.0}, 1.0).zone_count(), 120);
    // A width changed afterwards to one that is refused projects nothing.
    transverse_mercator_zoned_grid changed = system;
    changed.set_parameter(pp_zone_width, 7 * deg, true);
    EXPECT_EQ(changed.zone_count(), 0);
    EXPECT_THROW(changed.apply(g), undefined_result);
}
