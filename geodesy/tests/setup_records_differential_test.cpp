// Both geodesy libraries compared on set-ups drawn at random (seeded): every shift type that
// either library builds (Helmert forms with their centre, epochs and rates, Molodensky, the North
// Sea shift, NADCON and HARN, OSTN02 and OSTN15, the Irish polynomial, the RD shift and NTv2, and
// the types that neither applies), every projection kind both build, each shift record stored in
// both orders, datum names with and without the letters a reader might go by, survey and
// projection units of metres, feet, US survey feet and links, and points inside a grid, on its
// edge and outside it. Each point goes from the other datum (geographic) to the survey datum's
// projection and back, through geo2's set-up reader and the classic datum transformation, and
// through PROJ (its C API) or the plane that a grid fixture was written from where those apply:
// a disagreement over 1 cm, or a point converted by one and refused by the other, fails with the
// set-up printed (its seed and records). The tangent plane is 3-D: PROJ's topocentric frame takes
// the point at the height the shift gives it on the survey datum.
//
// A second comparison draws set-ups of one to four datums joined by their shift records as a tree,
// the records in any order and either way round, the datums in any numbering, and holds every
// datum's points against the oracle run through each record on the way to the survey datum. Some
// have a WGS 84 datum, most none; about half have records that a datum removed left behind (each
// naming a datum the set-up lacks, at either end), anywhere in the list: both libraries leave
// those aside and name them, and convert every datum's points and WGS 84 points exactly as the
// same set-up without them does.
//
// VEXLO_DIFFERENTIAL_SEED picks the first seed and VEXLO_DIFFERENTIAL_COUNT the number of seeds,
// each drawn set-up read with its shift record stored either way (60 by default, a few seconds;
// the long test runs many); VEXLO_DIFFERENTIAL_ALL=1 also fails the disagreements listed as known
// faults below.
#include "both_libraries.h"
#include "foundation/base/unicode.h"
#include "geo2/grids/settings.h"
#include "geo2/setup_records/sdb_formatter.h"
#include "geo2/setup_records/setup_crs.h"
#include "geo2/wkt/wkt_reader.h"
#include "geodesy/setup_from_headers.h"
#include "geo2/setup_records/tests/record_builders.h"
#include "grid_fixtures.h"
#include "projection_records.h"
#include "setup/records/record_helpers.h"
#include "setup/records/shift_places.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace setup_records_differential_test {

using namespace geodesy_both_libraries;
using namespace geodesy_projection_records;
namespace b = setup_record_builders;

constexpr double kUsFoot = 0.304800609601219;
constexpr double kFoot = 0.3048;
constexpr double kLink = 0.201168;
constexpr double kTolerance = 0.01; // metres
constexpr double kArcSecondsPerMicroradian = 0.206264806247;
constexpr const char* kNtf = "/usr/share/proj/ntf_r93.gsb";

// ---- draws ----


// ---- the set-up ----

struct Ellipsoid {
    const char* name;
    double a;
    double rf;
};
const Ellipsoid kWgs84{"WGS 84", 6378137.0, 298.257223563};
const Ellipsoid kGrs80{"GRS 1980", 6378137.0, 298.257222101};
const Ellipsoid kIntl{"International 1924", 6378388.0, 297.0};
const Ellipsoid kBessel{"Bessel 1841", 6377397.155, 299.1528128};
const Ellipsoid kAiry{"Airy 1830", 6377563.396, 299.3249646};
const Ellipsoid kAiryModified{"Airy Modified 1849", 6377340.189, 299.3249646};
const Ellipsoid kClarke1866{"Clarke 1866", 6378206.4, 294.978698213898};
const Ellipsoid kClarke1880Ign{"Clarke 1880 (IGN)", 6378249.2, 293.466021293627};
const Ellipsoid kKrassowsky{"Krassowsky 1940", 6378245.0, 298.3};

std::string EllipsoidProj(const Ellipsoid& e) { return " +a=" + Number(e.a) + " +rf=" + Number(e.rf); }

enum class Family {
    helmert,    // types 0, 10 (with its centre), 11, 20 and 30 (with epochs and rates)
    north_sea,  // type 1
    nadcon,     // type 2
    harn,       // type 3 on the survey datum's record
    ostn,       // types 6 and 16
    osi,        // type 7
    rd,         // type 9 with an NTv2 grid
    ntv2,       // type 12
    not_built,  // types 4, 5, 8, 19, 13, 14, 15: refused by both
    correction, // a projection grid correction (projection record offsets 76 and 78)
};

const char* FamilyName(Family f)
{
    switch (f) {
    case Family::helmert: return "Helmert";
    case Family::north_sea: return "North Sea";
    case Family::nadcon: return "NADCON";
    case Family::harn: return "HARN";
    case Family::ostn: return "OSTN";
    case Family::osi: return "OSI";
    case Family::rd: return "RD";
    case Family::ntv2: return "NTv2";
    case Family::not_built: return "not built";
    case Family::correction: return "projection correction";
    }
    return "?";
}

struct DrawnSetup {
    uint64_t seed = 0;
    Family family = Family::helmert;
    double survey_unit = 1.0;
    double projection_unit = 1.0;
    std::string survey_name; // datum 1, projected
    std::string other_name;  // datum 2, where the points are given
    Ellipsoid survey_ellipsoid = kWgs84;
    Ellipsoid other_ellipsoid = kWgs84;
    int16_t survey_grid_id = 0; // the survey datum record's grid (HARN)
    int16_t survey_grid_type = 0;
    Projection projection;
    int16_t correction_id = 0;
    int16_t correction_type = 0;
    // The shift record: from its first datum to its second.
    bool stored_survey_first = false;
    int32_t type = 0;
    int32_t id = 0;
    double t[3] = {0, 0, 0}; // metres
    double r[3] = {0, 0, 0}; // arc-seconds, or micro-radians with microradians set
    double ds = 0.0;         // ppm
    bool microradians = false;
    bool coordinate_frame = false; // bit 0 of offset 8 set
    bool centre = false;
    double c[3] = {0, 0, 0}; // metres
    int32_t epoch_kind = 0;  // 1, 2, 3 with the epoch and rate records
    double t0 = 0.0;
    double t1 = 0.0;
    double rates_t[3] = {0, 0, 0};
    double rates_r[3] = {0, 0, 0};
    double rate_ds = 0.0;
    // The centre, rates and epochs records name the pair the other way round from the shift
    // record (a pair matches in either order).
    bool companions_reversed = false;
    bool files = true;      // the grid files installed
    bool catalogued = true; // the grid's shift model listed
    std::vector<point3> points; // on datum 2, longitude and latitude
    std::vector<const char*> where; // "inside", "edge", "outside" of each point
};

// ---- records ----

// The records in the set-up's order of the shift pair.
geodetic_record_map Records(const DrawnSetup& s)
{
    geodetic_record_map m;
    m[rec_survey_unit].push_back(b::survey_unit("survey unit", s.survey_unit));
    std::string survey =
        b::datum(1, s.survey_name, s.survey_ellipsoid.name, s.survey_ellipsoid.a, s.survey_ellipsoid.rf);
    if (s.survey_grid_type != 0) {
        put_field(survey, 44, s.survey_grid_id);
        put_field(survey, 46, s.survey_grid_type);
    }
    m[rec_datum].push_back(survey);
    m[rec_datum].push_back(
        b::datum(2, s.other_name, s.other_ellipsoid.name, s.other_ellipsoid.a, s.other_ellipsoid.rf));
    m[rec_chart_datum].push_back(b::no_height_models());
    AddProjectionRecords(m, s.projection, s.projection_unit, s.correction_id, s.correction_type);
    const int32_t from = s.stored_survey_first ? 1 : 2;
    const int32_t to = 3 - from;
    const int32_t companion_from = s.companions_reversed ? to : from;
    const int32_t companion_to = s.companions_reversed ? from : to;
    std::string shift = zero_record(rec_shift);
    put_field(shift, 0, from);
    put_field(shift, 4, to);
    put_field(shift, 8, int32_t{s.coordinate_frame ? 1 : 0});
    put_field(shift, 12, int32_t{s.microradians ? 1 : 0});
    put_field(shift, 16, s.id);
    put_field(shift, 20, s.type);
    for (int i = 0; i < 3; ++i) {
        put_field(shift, 32 + 8 * static_cast<size_t>(i), s.t[i] / s.survey_unit);
        put_field(shift, 56 + 8 * static_cast<size_t>(i), s.r[i]);
    }
    put_field(shift, 80, s.ds);
    m[rec_shift].push_back(shift);
    if (s.centre) {
        std::string c = zero_record(rec_shift_centre);
        put_field(c, 0, companion_from);
        put_field(c, 4, companion_to);
        put_field(c, 8, int32_t{1});
        for (int i = 0; i < 3; ++i) {
            put_field(c, 16 + 8 * static_cast<size_t>(i), s.c[i] / s.survey_unit);
        }
        m[rec_shift_centre].push_back(c);
    }
    if (s.epoch_kind != 0) {
        std::string rates = zero_record(rec_shift_rates);
        put_field(rates, 0, companion_from);
        put_field(rates, 4, companion_to);
        for (int i = 0; i < 3; ++i) {
            put_field(rates, 32 + 8 * static_cast<size_t>(i), s.rates_t[i] / s.survey_unit);
            put_field(rates, 56 + 8 * static_cast<size_t>(i), s.rates_r[i]);
        }
        put_field(rates, 80, s.rate_ds);
        m[rec_shift_rates].push_back(rates);
        std::string epochs = zero_record(rec_shift_epochs);
        put_field(epochs, 0, companion_from);
        put_field(epochs, 4, companion_to);
        put_field(epochs, 8, s.epoch_kind);
        put_field(epochs, 16, s.t0);
        put_field(epochs, s.epoch_kind == 1 ? 24 : 32, s.t1);
        m[rec_shift_epochs].push_back(epochs);
    }
    return m;
}

std::string Describe(const DrawnSetup& s)
{
    std::ostringstream o;
    o.precision(12);
    const Projection& p = s.projection;
    o << "seed " << s.seed << ": " << FamilyName(s.family) << ", survey unit " << s.survey_unit
      << " m, projection unit " << s.projection_unit << " m\n  datum 1 \"" << s.survey_name << "\" ("
      << s.survey_ellipsoid.name << ")";
    if (s.survey_grid_type != 0) {
        o << " grid id " << s.survey_grid_id << " type " << s.survey_grid_type;
    }
    o << ", datum 2 \"" << s.other_name << "\" (" << s.other_ellipsoid.name << ")\n  projection kind " << p.kind
      << ": lat0 " << p.lat0 << " lon0 " << p.lon0 << " fe " << p.fe << " fn " << p.fn << " k " << p.k << " sp1 "
      << p.sp1 << " sp2 " << p.sp2 << " azimuth " << p.azimuth << " gamma " << p.gamma << " h0 " << p.h0 << " theta "
      << p.theta << " R " << p.radius;
    if (s.correction_type != 0) {
        o << ", grid correction id " << s.correction_id << " type " << s.correction_type;
    }
    o << "\n  shift record " << (s.stored_survey_first ? "1 -> 2" : "2 -> 1") << " type " << s.type << " id " << s.id
      << ": t " << s.t[0] << " " << s.t[1] << " " << s.t[2] << " r " << s.r[0] << " " << s.r[1] << " " << s.r[2]
      << (s.microradians ? " urad" : " arc-s") << " ds " << s.ds
      << (s.coordinate_frame ? " coordinate frame" : " position vector");
    if (s.centre) {
        o << ", centre " << s.c[0] << " " << s.c[1] << " " << s.c[2];
    }
    if (s.epoch_kind != 0) {
        o << ", epoch kind " << s.epoch_kind << " " << s.t0 << " -> " << s.t1 << ", rates t " << s.rates_t[0] << " "
          << s.rates_t[1] << " " << s.rates_t[2] << " r " << s.rates_r[0] << " " << s.rates_r[1] << " "
          << s.rates_r[2] << " ds " << s.rate_ds;
    }
    o << (s.companions_reversed ? ", companions the other way round" : "") << (s.files ? "" : ", grid files missing")
      << (s.catalogued ? "" : ", shift model not listed");
    return o.str();
}

// ---- projections and their PROJ form ----

// The projection drawn for a kind around a centre (degrees).
Projection DrawProjection(Draw& d, int32_t kind, double lon, double lat)
{
    Projection p;
    p.kind = kind;
    double lat_r = std::round(lat);
    const bool conic = kind == 5 || kind == 20 || kind == 6 || kind == 21 || kind == 22 || kind == 19;
    if (conic && std::fabs(lat_r) < 4.0) {
        lat_r = lat < 0.0 ? -4.0 : 4.0; // a cone whose parallels straddle the equator is no cone
    }
    const double lon_r = std::round(lon);
    p.fe = std::round(d.Uniform(0.0, 600000.0));
    p.fn = std::round(d.Uniform(-100000.0, 900000.0));
    switch (kind) {
    case 1: case 2:
        p.lon0 = 6.0 * std::floor((lon + 180.0) / 6.0) - 177.0;
        p.k = 0.9996;
        p.fe = 500000.0;
        p.fn = kind == 1 ? 0.0 : 10000000.0;
        break;
    case 3: case 4: case 23:
        p.lat0 = lat_r;
        p.lon0 = lon_r;
        p.k = d.Uniform(0.9995, 1.0);
        break;
    case 5: case 20:
        p.lat0 = lat_r;
        p.sp1 = lat_r;
        p.lon0 = lon_r;
        p.k = d.Uniform(0.9995, 1.0001);
        break;
    case 6: case 21: case 22: case 19:
        p.lat0 = lat_r - 3.0;
        p.lon0 = lon_r;
        p.sp1 = lat_r - 1.5;
        p.sp2 = lat_r + 1.5;
        break;
    case 8: case 17:
        p.lat0 = lat_r;
        p.lon0 = lon_r;
        break;
    case 7:
        p.lon0 = lon_r;
        p.k = d.Uniform(0.55, 1.0);
        break;
    case 11:
        p.lat0 = -41.0;
        p.lon0 = 173.0;
        p.fe = 2510000.0;
        p.fn = 6023150.0;
        break;
    case 9: case 13:
        p.lat0 = lat_r;
        p.lon0 = lon_r;
        p.azimuth = d.Uniform(15.0, 75.0);
        p.gamma = d.Chance(0.5) ? p.azimuth : d.Uniform(10.0, 80.0);
        p.k = d.Uniform(0.9995, 1.0);
        break;
    case 10:
        p.lat0 = lat_r;
        p.lon0 = lon_r;
        p.k = d.Uniform(0.9995, 1.0);
        if (d.Chance(0.5)) {
            // Polar, from a standard parallel (scale 1) or from the pole's scale.
            p.lat0 = lat > 0 ? 90.0 : -90.0;
            if (d.Chance(0.5)) {
                p.k = 1.0;
                p.sp1 = lat_r;
            } else {
                p.sp1 = p.lat0;
                p.k = d.Uniform(0.97, 0.999);
            }
        }
        break;
    case 12:
        p.lat0 = lat + d.Uniform(-0.2, 0.2);
        p.lon0 = lon + d.Uniform(-0.2, 0.2);
        p.h0 = d.Uniform(0.0, 100.0);
        p.theta = d.Chance(0.5) ? 0.0 : d.Uniform(-30.0, 30.0);
        p.k = d.Chance(0.5) ? 1.0 : 0.9996;
        break;
    case 15: case 16:
        p.lon0 = lon_r;
        p.sp1 = lat_r;
        p.radius = 6371007.0;
        break;
    case 18:
        p.lat0 = lat_r;
        p.lon0 = lon_r;
        break;
    default:
        break;
    }
    return p;
}

// PROJ's form of the projection on the ellipsoid as a pipeline step from radians (and the
// ellipsoidal height, which the tangent plane takes: it is 3-D), with what the kind's axes do to
// it (west or south orientated: the false origin minus PROJ's value); empty where PROJ has no
// same projection (kinds 21, 22).
struct ProjForm {
    std::string step;
    bool west = false;
    bool south = false;
};

std::optional<ProjForm> ProjProjection(const Projection& p, const Ellipsoid& e)
{
    ProjForm f;
    const std::string origin = " +lat_0=" + Number(p.lat0) + " +lon_0=" + Number(p.lon0);
    std::string false_origin = " +x_0=" + Number(p.fe) + " +y_0=" + Number(p.fn);
    const std::string ell = EllipsoidProj(e);
    switch (p.kind) {
    case 1: case 2: case 3: case 4:
        f.step = "+proj=tmerc" + origin + " +k_0=" + Number(p.k) + false_origin + ell;
        break;
    case 23:
        f.step = "+proj=tmerc" + origin + " +k_0=" + Number(p.k) + " +x_0=0 +y_0=0" + ell;
        f.west = true;
        f.south = true;
        break;
    case 5:
        f.step = "+proj=lcc +lat_1=" + Number(p.lat0) + origin + " +k_0=" + Number(p.k) + false_origin + ell;
        break;
    case 20:
        f.step = "+proj=lcc +lat_1=" + Number(p.lat0) + origin + " +k_0=" + Number(p.k) + " +x_0=0 +y_0=" +
                 Number(p.fn) + ell;
        f.west = true;
        break;
    case 6:
        f.step = "+proj=lcc +lat_1=" + Number(p.sp1) + " +lat_2=" + Number(p.sp2) + origin + false_origin + ell;
        break;
    case 19:
        f.step = "+proj=aea +lat_1=" + Number(p.sp1) + " +lat_2=" + Number(p.sp2) + origin + false_origin + ell;
        break;
    case 8:
        f.step = "+proj=cass" + origin + false_origin + ell;
        break;
    case 17:
        f.step = "+proj=poly" + origin + false_origin + ell;
        break;
    case 7:
        f.step = "+proj=merc +lon_0=" + Number(p.lon0) + " +k_0=" + Number(p.k) + false_origin + ell;
        break;
    case 11:
        f.step = "+proj=nzmg" + origin + false_origin + ell;
        break;
    case 9: case 13:
        f.step = "+proj=omerc +lat_0=" + Number(p.lat0) + " +lonc=" + Number(p.lon0) + " +alpha=" +
                 Number(p.azimuth) + " +gamma=" + Number(p.gamma) + " +k_0=" + Number(p.k) + false_origin + ell +
                 (p.kind == 13 ? " +no_uoff" : "");
        break;
    case 10:
        // A standard parallel of 0 (a polar draw's rounded latitude on the equator) makes the
        // record an oblique stereographic, at a pole too.
        if (std::fabs(p.lat0) < 90.0 || p.sp1 == 0.0) {
            f.step = "+proj=sterea" + origin + " +k_0=" + Number(p.k) + false_origin + ell;
        } else if (std::fabs(p.sp1) < 90.0) {
            f.step = "+proj=stere +lat_0=" + Number(p.lat0) + " +lat_ts=" + Number(p.sp1) + " +lon_0=" +
                     Number(p.lon0) + false_origin + ell;
        } else {
            f.step = "+proj=stere" + origin + " +k_0=" + Number(p.k) + false_origin + ell;
        }
        break;
    case 15: case 16:
        f.step = "+proj=eqc +lat_ts=" + Number(p.sp1) + origin + false_origin + " +R=" + Number(p.radius);
        break;
    case 18:
        f.step = "+proj=laea" + origin + false_origin + ell;
        break;
    case 12: {
        // The topocentric frame at the origin's height, the record's false origin taken off,
        // turned by the grid orientation and divided by the record's scale factor (all three axes).
        const double c = std::cos(p.theta * std::numbers::pi / 180.0) / p.k;
        const double sn = std::sin(p.theta * std::numbers::pi / 180.0) / p.k;
        f.step = "+proj=cart" + ell + " +step +proj=topocentric" + origin + " +h_0=" + Number(p.h0) + ell +
                 " +step +proj=affine +s11=" + Number(c) + " +s12=" + Number(-sn) + " +s21=" + Number(sn) +
                 " +s22=" + Number(c) + " +s33=" + Number(1.0 / p.k) + " +xoff=" + Number(-(c * p.fe - sn * p.fn)) +
                 " +yoff=" + Number(-(sn * p.fe + c * p.fn));
        break;
    }
    default:
        return std::nullopt;
    }
    return f;
}

// A point of the survey datum (degrees) on the projection through PROJ, metres.
std::optional<point3> Project(const DrawnSetup& s, const point3& geographic)
{
    const auto form = ProjProjection(s.projection, s.survey_ellipsoid);
    if (!form) {
        return std::nullopt;
    }
    auto out = Through("+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step " + form->step, geographic);
    if (out && form->west) {
        out->x = s.projection.fe - out->x;
    }
    if (out && form->south) {
        out->y = s.projection.fn - out->y;
    }
    return out;
}

// ---- the oracle: where a point of datum 2 lands on the survey datum's projection ----

struct Expected {
    bool known = false; // an oracle applies
    bool refused = false;
    point3 p{};
    // Where the oracle's inverse starts from the grid position at height 0 (a 3-D shift moves
    // the horizontal position with the height): PROJ's pipeline run backwards; empty for the
    // 2-D grid shifts, which take the point back where it came from.
    std::string inverse_pipeline;
    bool west = false;
    bool south = false;
    bool in_metres = false; // the libraries on the same set-up in metres
    double epoch = 0.0;     // of the inverse pipeline
    // The grid position holds the fixture plane's easting/northing correction, taken off before
    // the inverse pipeline runs.
    bool plane_corrected = false;
};

// The Helmert step of the set-up from datum 2 to datum 1 (cartesian), PROJ's form.
std::string HelmertStep(const DrawnSetup& s)
{
    const double rotation = s.microradians ? kArcSecondsPerMicroradian : 1.0;
    std::string step = std::string(s.centre ? "+proj=molobadekas" : "+proj=helmert") + " +x=" + Number(s.t[0]) +
                       " +y=" + Number(s.t[1]) + " +z=" + Number(s.t[2]) + " +rx=" + Number(s.r[0] * rotation) +
                       " +ry=" + Number(s.r[1] * rotation) + " +rz=" + Number(s.r[2] * rotation) + " +s=" +
                       Number(s.ds) + " +convention=" + (s.coordinate_frame ? "coordinate_frame" : "position_vector");
    if (s.centre) {
        step += " +px=" + Number(s.c[0]) + " +py=" + Number(s.c[1]) + " +pz=" + Number(s.c[2]);
    }
    if (s.epoch_kind != 0) {
        step += " +dx=" + Number(s.rates_t[0]) + " +dy=" + Number(s.rates_t[1]) + " +dz=" + Number(s.rates_t[2]) +
                " +drx=" + Number(s.rates_r[0] * rotation) + " +dry=" + Number(s.rates_r[1] * rotation) +
                " +drz=" + Number(s.rates_r[2] * rotation) + " +ds=" + Number(s.rate_ds) + " +t_epoch=" +
                Number(s.t0);
    }
    return (s.stored_survey_first ? "+inv " : "") + step;
}

// The record carries Helmert parameters (the RD shift's height step).
bool HasHelmertPart(const DrawnSetup& s)
{
    return s.t[0] != 0.0 || s.t[1] != 0.0 || s.t[2] != 0.0 || s.r[0] != 0.0 || s.r[1] != 0.0 || s.r[2] != 0.0 ||
           s.ds != 0.0;
}

// The planes of the grid fixtures, and the inverse of a shift added at the shifted point.
point3 NadconPlane(const point3& p)
{
    double dlat = 0.0;
    double dlon = 0.0;
    geodesy_grid_fixtures::PlaneNadconShift(p.x, p.y, dlat, dlon);
    return {p.x + dlon / 3600.0, p.y + dlat / 3600.0, p.z};
}

point3 NadconPlaneInverse(const point3& p)
{
    point3 q = p;
    for (int i = 0; i < 50; ++i) {
        const point3 f = NadconPlane(q);
        q.x += p.x - f.x;
        q.y += p.y - f.y;
    }
    return q;
}

bool InsideNadconPlane(const point3& p)
{
    return p.x >= -100.0 && p.x <= -92.75 && p.y >= 30.0 && p.y <= 35.5;
}

const char* kBng = "+proj=tmerc +lat_0=49 +lon_0=-2 +k_0=0.9996012717 +x_0=400000 +y_0=-100000";

Projection BritishNationalGrid()
{
    Projection p;
    p.kind = 3;
    p.lat0 = 49.0;
    p.lon0 = -2.0;
    p.k = 0.9996012717;
    p.fe = 400000.0;
    p.fn = -100000.0;
    return p;
}

bool InsidePlaneEastNorth(double x, double y)
{
    return x >= 300000.0 && x <= 500000.0 && y >= 100000.0 && y <= 400000.0;
}

// The position whose plane correction gives (x, y): the plane's shifts are linear, so the
// correction is undone exactly by solving its 2 x 2 system (Cramer's rule), independently of the
// libraries' iteration.
point3 PlaneEastNorthUncorrected(double x, double y)
{
    namespace fx = geodesy_grid_fixtures;
    const double e0 = fx::PlaneEastShift(300000.0, 100000.0);
    const double n0 = fx::PlaneNorthShift(300000.0, 100000.0);
    const double a = 1.0 + (fx::PlaneEastShift(300001.0, 100000.0) - e0);
    const double b = fx::PlaneEastShift(300000.0, 100001.0) - e0;
    const double c = fx::PlaneNorthShift(300001.0, 100000.0) - n0;
    const double d = 1.0 + (fx::PlaneNorthShift(300000.0, 100001.0) - n0);
    // (x, y) = (300000, 100000) + (e0, n0) + [a b; c d] (u - 300000, v - 100000)
    const double rx = x - 300000.0 - e0;
    const double ry = y - 100000.0 - n0;
    const double det = a * d - b * c;
    return {300000.0 + (d * rx - b * ry) / det, 100000.0 + (a * ry - c * rx) / det, 0.0};
}

Expected Oracle(const DrawnSetup& s, const point3& given)
{
    Expected e;
    const std::string from_degrees = "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad";
    const auto projected = [&](const std::optional<point3>& geographic) {
        if (!geographic) {
            e.known = true;
            e.refused = true;
            return;
        }
        const auto p = Project(s, *geographic);
        if (p) {
            e.known = true;
            e.p = *p;
        }
    };
    switch (s.family) {
    case Family::helmert: {
        if (s.type == 11 || (s.type == 30 && s.epoch_kind != 0) || s.epoch_kind == 3) {
            // Molodensky and the time-dependent centre: no PROJ form of the same formulas; epoch
            // kind 3 takes the point's own epoch, which these points do not carry.
            return e;
        }
        const auto form = ProjProjection(s.projection, s.survey_ellipsoid);
        if (!form) {
            return e;
        }
        const std::string datum_shift = " +step +proj=cart" + EllipsoidProj(s.other_ellipsoid) + " +step " +
                                        HelmertStep(s) + " +step +inv +proj=cart" + EllipsoidProj(s.survey_ellipsoid);
        // The epoch the record's second epoch names (kinds 1 and 2), at which the rates apply.
        e.epoch = s.epoch_kind == 0 ? 0.0 : s.t1;
        projected(Through(from_degrees + datum_shift + " +step +proj=unitconvert +xy_in=rad +xy_out=deg", given,
                          false, e.epoch));
        e.inverse_pipeline = from_degrees + datum_shift + " +step " + form->step;
        e.west = form->west;
        e.south = form->south;
        return e;
    }
    case Family::nadcon: {
        if (!s.files || !s.catalogued) {
            e.known = true;
            e.refused = true;
            return e;
        }
        const point3 q = NadconPlaneInverse(given);
        projected(InsideNadconPlane(q) ? std::optional<point3>(q) : std::nullopt);
        return e;
    }
    case Family::harn:
        if (!s.files || !s.catalogued) {
            e.known = true;
            e.refused = true;
            return e;
        }
        projected(InsideNadconPlane(given) ? std::optional<point3>(NadconPlane(given)) : std::nullopt);
        return e;
    case Family::ostn: {
        e.known = true;
        const auto grid = Through(from_degrees + " +step " + kBng + EllipsoidProj(kGrs80), given);
        if (!s.files || !grid || !InsidePlaneEastNorth(grid->x, grid->y)) {
            e.refused = true;
            return e;
        }
        e.p = {grid->x + geodesy_grid_fixtures::PlaneEastShift(grid->x, grid->y),
               grid->y + geodesy_grid_fixtures::PlaneNorthShift(grid->x, grid->y), 0.0};
        return e;
    }
    case Family::ntv2:
    case Family::rd: {
        if (!s.files || !s.catalogued) {
            e.known = true;
            e.refused = true;
            return e;
        }
        const std::string grid = " +step +proj=hgridshift +grids=" + std::string(kNtf);
        std::optional<point3> shifted =
            Through(from_degrees + grid + " +step +proj=unitconvert +xy_in=rad +xy_out=deg", given);
        if (shifted && s.family == Family::rd && HasHelmertPart(s)) {
            // The RD shift's Helmert part gives the height, run at the fixed heights (0 m on both
            // sides here, neither ellipsoid being Bessel 1841) with the point's own height carried
            // past it; without one the grid alone, the height carried (PROJ's EPSG 9282).
            const auto helmert = Through(from_degrees + " +step +proj=cart" + EllipsoidProj(s.other_ellipsoid) +
                                             " +step " + HelmertStep(s) + " +step +inv +proj=cart" +
                                             EllipsoidProj(s.survey_ellipsoid) +
                                             " +step +proj=unitconvert +xy_in=rad +xy_out=deg",
                                         {given.x, given.y, 0.0});
            if (!helmert) {
                return e;
            }
            shifted->z = helmert->z + given.z;
        }
        projected(shifted);
        // Back from the tangent plane's position at height 0: the grid's inverse keeps the
        // horizontal position whatever the height, so one pipeline run backwards serves.
        const auto form = ProjProjection(s.projection, s.survey_ellipsoid);
        if (s.projection.kind == 12 && form) {
            e.inverse_pipeline = from_degrees + grid + " +step " + form->step;
        }
        return e;
    }
    case Family::not_built:
        e.known = true;
        e.refused = true;
        return e;
    case Family::correction: {
        if (!s.files) {
            e.known = true;
            e.refused = true;
            return e;
        }
        if (s.correction_type != 15) {
            return e; // the file read by columns: no plane of ours to hold it against
        }
        const auto geographic = Through(from_degrees + " +step +proj=cart" + EllipsoidProj(s.other_ellipsoid) +
                                            " +step " + HelmertStep(s) + " +step +inv +proj=cart" +
                                            EllipsoidProj(s.survey_ellipsoid) +
                                            " +step +proj=unitconvert +xy_in=rad +xy_out=deg",
                                        given);
        const auto p = geographic ? Project(s, *geographic) : std::nullopt;
        e.known = true;
        if (!p || !InsidePlaneEastNorth(p->x, p->y)) {
            e.refused = true;
            return e;
        }
        e.p = {p->x + geodesy_grid_fixtures::PlaneEastShift(p->x, p->y),
               p->y + geodesy_grid_fixtures::PlaneNorthShift(p->x, p->y), 0.0};
        // Back from the grid position at height 0 on the survey datum: the 3-D shift moves the
        // horizontal position with the height (a few centimetres here), so not the point given.
        e.inverse_pipeline = from_degrees + " +step +proj=cart" + EllipsoidProj(s.other_ellipsoid) + " +step " +
                             HelmertStep(s) + " +step +inv +proj=cart" + EllipsoidProj(s.survey_ellipsoid) +
                             " +step " + std::string(kBng) + EllipsoidProj(kAiry);
        e.plane_corrected = true;
        return e;
    }
    case Family::north_sea:
    case Family::osi:
        return e;
    }
    return e;
}

// ---- drawing a set-up ----

// Points around a centre (degrees), all inside.
void AddPoints(Draw& d, DrawnSetup& s, double lon, double lat, double spread, int count)
{
    for (int i = 0; i < count; ++i) {
        s.points.push_back({lon + d.Uniform(-spread, spread), lat + d.Uniform(-spread, spread), 0.0});
        s.where.push_back("inside");
    }
}

// Projection kinds both libraries build, for a set-up anywhere (11 only in New Zealand on the
// International ellipsoid: the Helmert family draws it there; 14, the RD projection with its
// correction grid, is left out).
const std::vector<int32_t> kKinds = {1, 3, 4, 23, 5, 20, 6, 21, 22, 19, 8, 17, 7, 9, 13, 10, 12, 15, 16, 18};

const std::vector<std::pair<double, double>> kUnitPairs = {
    {1.0, 1.0},  {kUsFoot, kUsFoot}, {1.0, kUsFoot}, {kUsFoot, 1.0},   {kFoot, 1.0},
    {1.0, kFoot}, {kLink, 1.0},      {1.0, kLink},   {kFoot, kUsFoot}};

DrawnSetup DrawSetup(uint64_t seed)
{
    Draw d(seed);
    DrawnSetup s;
    s.seed = seed;
    const auto& units = d.Pick(kUnitPairs);
    s.survey_unit = units.first;
    s.projection_unit = units.second;
    s.stored_survey_first = d.Chance(0.5);
    const std::vector<Family> families = {Family::helmert, Family::helmert, Family::helmert, Family::north_sea,
                                          Family::nadcon,  Family::harn,    Family::ostn,    Family::osi,
                                          Family::rd,      Family::ntv2,    Family::not_built, Family::correction};
    s.family = d.Pick(families);
    const auto random_projection = [&](double lon, double lat) {
        s.projection = DrawProjection(d, d.Pick(kKinds), lon, lat);
    };
    switch (s.family) {
    case Family::helmert: {
        const std::vector<Ellipsoid> ellipsoids = {kIntl,           kBessel,     kAiry, kClarke1866,
                                                   kClarke1880Ign, kKrassowsky, kGrs80};
        s.survey_ellipsoid = d.Pick(ellipsoids);
        s.survey_name = std::string("Local ") + s.survey_ellipsoid.name;
        s.other_name = "WGS 84";
        s.type = d.Pick(std::vector<int32_t>{0, 0, 10, 11, 20, 30});
        for (int i = 0; i < 3; ++i) {
            s.t[i] = std::round(d.Uniform(-600.0, 600.0) * 1000.0) / 1000.0;
            s.r[i] = s.type == 11 ? 0.0 : d.Uniform(-5.0, 5.0);
        }
        s.ds = s.type == 11 ? 0.0 : d.Uniform(-12.0, 12.0);
        s.microradians = d.Chance(0.3);
        s.coordinate_frame = d.Chance(0.5);
        double lon = d.Uniform(-120.0, 140.0);
        double lat = d.Uniform(-55.0, 65.0);
        if (d.Chance(0.08)) {
            s.survey_ellipsoid = kIntl;
            s.survey_name = "NZGD49";
            lon = 174.0;
            lat = -40.0;
            s.projection = DrawProjection(d, 11, lon, lat);
        } else {
            random_projection(lon, lat);
        }
        if (s.type == 10 || s.type == 30) {
            s.centre = true;
            s.c[0] = std::round(d.Uniform(3000000.0, 4500000.0));
            s.c[1] = std::round(d.Uniform(-500000.0, 1500000.0));
            s.c[2] = std::round(d.Uniform(4000000.0, 5000000.0));
        }
        if ((s.type == 20 || s.type == 30) && d.Chance(0.8)) {
            s.epoch_kind = d.Integer(1, 3);
            s.t0 = 2000.0 + d.Integer(0, 10);
            s.t1 = s.t0 + d.Uniform(1.0, 25.0);
            for (int i = 0; i < 3; ++i) {
                s.rates_t[i] = d.Uniform(-0.05, 0.05);
                s.rates_r[i] = d.Uniform(-0.003, 0.003);
            }
            s.rate_ds = d.Uniform(-0.05, 0.05);
        }
        s.companions_reversed = (s.centre || s.epoch_kind != 0) && d.Chance(0.5);
        AddPoints(d, s, lon, lat, 1.5, 4);
        break;
    }
    case Family::north_sea: {
        s.survey_ellipsoid = kIntl;
        s.survey_name = d.Pick(std::vector<std::string>{"ED50", "European 1950", "ED 1950 Norway"});
        s.other_name = "WGS 84";
        s.type = 1;
        s.id = d.Pick(std::vector<int32_t>{0, 1, 101, 201});
        random_projection(3.0, 60.0);
        AddPoints(d, s, 3.0, 59.0, 3.0, 3);
        s.points.push_back({d.Uniform(2.0, 8.0), d.Uniform(62.5, 65.0), 0.0}); // north of 62 deg N
        s.where.push_back("north of 62");
        break;
    }
    case Family::nadcon: {
        // With the letters "NAD" and "27", and without (ESRI's and the long name cut to the
        // name field's 19 characters).
        s.survey_ellipsoid = kClarke1866;
        s.survey_name = d.Pick(std::vector<std::string>{"NAD27", "NAD 1927", "North American 192", "NA27 CONUS",
                                                        "GCS_North_American_"});
        s.other_name = d.Chance(0.5) ? "WGS 84" : "NAD83";
        s.other_ellipsoid = s.other_name == "WGS 84" ? kWgs84 : kGrs80;
        s.type = 2;
        s.catalogued = d.Chance(0.85);
        s.files = d.Chance(0.85);
        s.id = s.catalogued ? 610 : 619;
        s.t[0] = d.Chance(0.3) ? 250.0 : 0.0;
        random_projection(-96.5, 33.0);
        // Points given on datum 2 whose datum-1 position is inside, on the grid's edge, outside.
        for (int i = 0; i < 3; ++i) {
            s.points.push_back(NadconPlane({d.Uniform(-99.8, -93.0), d.Uniform(30.2, 35.3), 0.0}));
            s.where.push_back("inside");
        }
        // (1e-7 degrees, about a centimetre, inside the edge: on it within the grid's own rounding)
        const std::vector<point3> edges = {{-100.0 + 1e-7, d.Uniform(30.0, 35.5), 0.0},
                                           {-92.75 - 1e-7, d.Uniform(30.0, 35.5), 0.0},
                                           {d.Uniform(-100.0, -92.75), 30.0 + 1e-7, 0.0},
                                           {d.Uniform(-100.0, -92.75), 35.5 - 1e-7, 0.0}};
        s.points.push_back(NadconPlane(d.Pick(edges)));
        s.where.push_back("edge");
        s.points.push_back({d.Uniform(-92.5, -91.0), d.Uniform(31.0, 35.0), 0.0});
        s.where.push_back("outside");
        break;
    }
    case Family::harn: {
        s.survey_ellipsoid = kGrs80;
        s.survey_name = d.Pick(std::vector<std::string>{"NAD83", "NAD83 (HARN)", "HARN Texas"});
        s.survey_grid_type = 3;
        s.catalogued = d.Chance(0.85);
        s.files = d.Chance(0.85);
        s.survey_grid_id = static_cast<int16_t>(s.catalogued ? 620 : 629);
        s.other_name = "WGS 84";
        s.type = 0;
        random_projection(-96.5, 33.0);
        for (int i = 0; i < 3; ++i) {
            s.points.push_back({d.Uniform(-99.8, -93.0), d.Uniform(30.2, 35.3), 0.0});
            s.where.push_back("inside");
        }
        s.points.push_back({-92.75 - 1e-7, d.Uniform(30.0, 35.5), 0.0});
        s.where.push_back("edge");
        s.points.push_back({d.Uniform(-92.5, -91.0), d.Uniform(31.0, 35.0), 0.0});
        s.where.push_back("outside");
        break;
    }
    case Family::ostn: {
        s.survey_ellipsoid = kAiry;
        s.survey_name = d.Pick(std::vector<std::string>{"OSGB 1936", "OSGB36", "Ordnance Survey 1936"});
        s.other_ellipsoid = kGrs80;
        s.other_name = d.Pick(std::vector<std::string>{"ETRS89", "ETRF89", "European Terrestrial 89"});
        s.type = d.Chance(0.5) ? 16 : 6;
        s.id = d.Chance(0.5) ? 0 : (s.type == 16 ? 55 : 53);
        s.files = d.Chance(0.85);
        s.t[0] = d.Chance(0.3) ? 250.0 : 0.0;
        s.projection = BritishNationalGrid();
        // Points chosen on the GRS 1980 grid (the shift's own grid), then given as ETRS89.
        const std::string inverse = "+proj=pipeline +step +inv " + std::string(kBng) + EllipsoidProj(kGrs80) +
                                    " +step +proj=unitconvert +xy_in=rad +xy_out=deg";
        const auto add = [&](double x, double y, const char* where) {
            if (const auto g = Through(inverse, {x, y, 0.0})) {
                s.points.push_back({g->x, g->y, 0.0});
                s.where.push_back(where);
            }
        };
        for (int i = 0; i < 3; ++i) {
            add(d.Uniform(305000.0, 495000.0), d.Uniform(105000.0, 395000.0), "inside");
        }
        // (a centimetre inside the edge)
        add(d.Chance(0.5) ? 300000.01 : 499999.99, d.Uniform(100000.0, 400000.0), "edge");
        add(d.Uniform(300000.0, 500000.0), d.Chance(0.5) ? 100000.01 : 399999.99, "edge");
        add(d.Uniform(520000.0, 600000.0), d.Uniform(150000.0, 350000.0), "outside");
        break;
    }
    case Family::osi: {
        s.survey_ellipsoid = kAiryModified;
        s.survey_name = d.Pick(std::vector<std::string>{"TM75", "TM65", "Ireland 1965", "Irish 1975"});
        s.other_ellipsoid = d.Chance(0.85) ? kGrs80 : kWgs84;
        s.other_name = s.other_ellipsoid.a == kGrs80.a && s.other_ellipsoid.rf == kGrs80.rf
                           ? d.Pick(std::vector<std::string>{"ETRS89", "IRENET95"})
                           : "WGS 84";
        s.type = 7;
        // TM75 to WGS 84 (EPSG 1954), coordinate frame.
        const double t[3] = {482.5, -130.6, 564.6};
        const double r[3] = {-1.042, -0.214, -0.631};
        for (int i = 0; i < 3; ++i) {
            s.t[i] = t[i];
            s.r[i] = r[i];
        }
        s.ds = 8.15;
        s.coordinate_frame = true;
        s.projection.kind = 3;
        s.projection.lat0 = 53.5;
        s.projection.lon0 = -8.0;
        s.projection.k = 1.000035;
        s.projection.fe = 200000.0;
        s.projection.fn = 250000.0;
        AddPoints(d, s, -8.0, 53.3, 1.5, 4);
        break;
    }
    case Family::rd:
    case Family::ntv2: {
        s.survey_ellipsoid = kGrs80;
        s.survey_name = "RGF93";
        s.other_ellipsoid = kClarke1880Ign;
        s.other_name = d.Pick(std::vector<std::string>{"NTF", "Nouvelle Triangulation Francaise"});
        s.type = s.family == Family::rd ? 9 : 12;
        s.catalogued = d.Chance(0.85);
        s.files = d.Chance(0.85);
        s.id = s.family == Family::rd ? (s.catalogued ? 59 : 69) : (s.catalogued ? 611 : 619);
        s.t[0] = d.Chance(0.3) ? 250.0 : 0.0;
        random_projection(2.5, 46.5);
        AddPoints(d, s, 2.5, 46.5, 3.0, 3);
        const std::vector<point3> edges = {{-5.5 + 1e-7, d.Uniform(43.0, 48.0), 0.0},
                                           {d.Uniform(-4.0, 7.0), 52.0 - 1e-7, 0.0},
                                           {10.0 - 1e-7, d.Uniform(41.0, 45.0), 0.0}};
        s.points.push_back(d.Pick(edges));
        s.where.push_back("edge");
        s.points.push_back({d.Uniform(12.0, 15.0), d.Uniform(45.0, 50.0), 0.0});
        s.where.push_back("outside");
        break;
    }
    case Family::not_built: {
        s.survey_ellipsoid = kGrs80;
        s.survey_name = "ETRS89";
        s.other_ellipsoid = kBessel;
        s.other_name = "Amersfoort";
        s.type = d.Pick(std::vector<int32_t>{4, 5, 8, 19, 13, 14, 15});
        s.t[0] = d.Chance(0.5) ? 565.0 : 0.0;
        random_projection(5.5, 52.0);
        AddPoints(d, s, 5.5, 52.0, 1.0, 3);
        break;
    }
    case Family::correction: {
        s.survey_ellipsoid = kAiry;
        s.survey_name = "OSGB 1936";
        s.other_name = "WGS 84";
        s.type = 0;
        // OSGB36 to WGS 84 (EPSG 1314), position vector.
        const double t[3] = {446.448, -125.157, 542.06};
        const double r[3] = {0.15, 0.247, 0.842};
        for (int i = 0; i < 3; ++i) {
            s.t[i] = t[i];
            s.r[i] = r[i];
        }
        s.ds = -20.489;
        s.stored_survey_first = false;
        s.projection = BritishNationalGrid();
        s.correction_id = 700;
        s.correction_type = static_cast<int16_t>(d.Chance(0.7) ? 15 : 13);
        s.files = d.Chance(0.8);
        const std::string inverse = "+proj=pipeline +step +inv " + std::string(kBng) + EllipsoidProj(kAiry) +
                                    " +step +proj=unitconvert +xy_in=rad +xy_out=deg";
        const auto at = [&d](double x0, double x1, double y0, double y1, const char* where) {
            const double x = d.Uniform(x0, x1);
            return std::tuple{x, d.Uniform(y0, y1), where};
        };
        const auto places = {at(305000.0, 495000.0, 105000.0, 395000.0, "inside"),
                             at(305000.0, 495000.0, 105000.0, 395000.0, "inside"),
                             at(520000.0, 600000.0, 150000.0, 350000.0, "outside")};
        for (const auto& [x, y, where] : places) {
            // Given as WGS 84: near enough to that grid position for inside and outside.
            if (const auto g = Through(inverse, {x, y, 0.0})) {
                s.points.push_back({g->x - 0.0015, g->y + 0.0005, 0.0});
                s.where.push_back(where);
            }
        }
        break;
    }
    }
    return s;
}

// ---- known faults ----

struct Finding {
    std::string where; // "inside", "edge", "outside" of the grid
    bool back = false;  // from the grid back to datum 2
    std::string text;
    double from_origin = 0.0; // metres from the projection's origin (roughly)
    // Metres between the classic's position and geo2's or the oracle's, on a line about those;
    // -1 on any other line.
    double classic_apart = -1.0;
    // Metres the classic's tangent plane can put the point from geo2's and PROJ's (see below).
    double height_scaling = 0.0;
};

// The classic's tangent plane multiplies the point's ellipsoidal height by the record's scale
// factor k0 before it goes geocentric (its definition: the plane divides the topocentric east,
// north and up by k0 and scales the height it starts from by k0); geo2's chain and PROJ's
// topocentric frame take the height as it is. A point at height h on the survey datum, d metres
// from the origin, is then moved h |1 - k0| along its normal, which leans d / R from the origin's:
// about h |1 - k0| d / R on the plane (a quarter more allowed for the flat distance and 1 / k0).
double TangentPlaneHeightScaling(const Projection& p, double height, double from_origin)
{
    constexpr double kEarthRadius = 6371000.0;
    return 1.25 * std::fabs(height) * std::fabs(1.0 - p.k) * from_origin / kEarthRadius / std::min(p.k, 1.0);
}

// The disagreements of faults already reported, and the differences the two libraries' own
// definitions make, printed and counted rather than failed unless VEXLO_DIFFERENTIAL_ALL=1.
// Returns the label, or null. A fault fixed leaves its line here to be removed.
const char* KnownFault(const DrawnSetup& s, const Finding& f)
{
    // Found by this comparison.
    // geo2's grid transformation falls back on its Helmert part where the grid ends (the RD
    // procedure applies no correction there); the classic refuses the point. Which is to hold for
    // both is not settled.
    if (s.family == Family::rd && s.t[0] != 0.0 && f.where != "inside") {
        return "geo2's RD shift converts by its Helmert part where the grid ends";
    }
    // A difference of the definitions: the classic's tangent plane scales the height by k0
    // (above), up to about 2 cm here (heights up to a kilometre or so, k0 0.9996, points up to
    // 800 km out). Only the classic's position, and only as far as the scaling reaches.
    if (s.projection.kind == 12 && !f.back && f.classic_apart >= 0.0 &&
        f.classic_apart <= f.height_scaling + kTolerance) {
        return "tangent plane: the classic scales the point's height by k0 before going geocentric, geo2 and PROJ "
               "do not";
    }
    return nullptr;
}

// ---- the comparison ----

// The records the formatter writes from the set-up geo2 reads from `records`, and the number
// each datum of `records` carries in them (matched by name).
struct WrittenBack {
    geodetic_record_map records;
    bool complete = false;
    std::map<int32_t, int32_t> number_of;
};

WrittenBack WriteBack(const wkt::shift_model_list& models, const geodetic_record_map& records)
{
    WrittenBack w;
    const wkt::geoid_model_list geoids(nullptr);
    coordinate_manager manager;
    init(geoids, models, records, manager, false);
    sdb_formatter formatter(geoids, models);
    formatter.convert_geo_hdrlist(manager, w.records);
    w.complete = formatter.converted_everything();
    const std::map<int32_t, std::string> written = datum_names(models, w.records);
    for (const auto& [n, name] : datum_names(models, records)) {
        for (const auto& [m, other] : written) {
            if (other == name) {
                w.number_of[n] = m;
            }
        }
    }
    return w;
}

// The datum and datum shift records of a record map, one line each.
std::string DescribeRecords(const geodetic_record_map& records)
{
    std::ostringstream o;
    o.precision(12);
    for (const int32_t id : {rec_datum, rec_shift}) {
        for (const std::string& r : records.count(id) != 0 ? records.at(id) : std::vector<std::string>{}) {
            if (id == rec_datum) {
                o << "    datum " << field<int32_t>(r, 0) << " \"" << text_field(r, 4, 19) << "\" ("
                  << text_field(r, 23, 20) << ") attachment " << field<int16_t>(r, 44) << " type "
                  << field<int16_t>(r, 46) << "\n";
            } else {
                o << "    record " << field<int32_t>(r, 0) << " -> " << field<int32_t>(r, 4) << " type "
                  << field<int32_t>(r, 20) << " id " << field<int32_t>(r, 16) << ": t " << field<double>(r, 32) << " "
                  << field<double>(r, 40) << " " << field<double>(r, 48) << "\n";
            }
        }
    }
    return o.str();
}


struct SetupRecordsDifferential : geodesy_grid_fixtures::ShiftGridFolders {
    // Installs the set-up's grid files (and removes the others).
    void Install(const DrawnSetup& s)
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(nadcon_folder_, ec)) {
            std::filesystem::remove(entry.path(), ec);
        }
        for (const auto& entry : std::filesystem::directory_iterator(shift_folder_, ec)) {
            std::filesystem::remove(entry.path(), ec);
        }
        if (!s.files) {
            return;
        }
        switch (s.family) {
        case Family::nadcon:
            geodesy_grid_fixtures::WritePlaneNadcon(nadcon_folder_ + "plane.las", true);
            geodesy_grid_fixtures::WritePlaneNadcon(nadcon_folder_ + "plane.los", false);
            break;
        case Family::harn:
            // A HARN grid by its name (the NADCON method's file names tell HPGN grids apart).
            geodesy_grid_fixtures::WritePlaneNadcon(nadcon_folder_ + "planehpgn.las", true);
            geodesy_grid_fixtures::WritePlaneNadcon(nadcon_folder_ + "planehpgn.los", false);
            break;
        case Family::ostn: {
            const std::string base = shift_folder_ + (s.type == 6 ? "OSTN02" : "OSTN15");
            geodesy_grid_fixtures::WritePlaneEastNorth(base + "E.BIN", true);
            geodesy_grid_fixtures::WritePlaneEastNorth(base + "N.BIN", false);
            break;
        }
        case Family::rd:
        case Family::ntv2:
            std::filesystem::copy_file(kNtf, shift_folder_ + "ntf_r93.gsb", ec);
            break;
        case Family::correction:
            geodesy_grid_fixtures::WritePlaneEastNorth(shift_folder_ + "PLANEE.BIN", true);
            geodesy_grid_fixtures::WritePlaneEastNorth(shift_folder_ + "PLANEN.BIN", false);
            break;
        default:
            break;
        }
    }

    std::vector<std::shared_ptr<wkt::shift_model_info>> Models() const
    {
        return {Model(610, nadcon_folder_ + "plane", 9613), Model(620, nadcon_folder_ + "planehpgn", 9613),
                Model(611, shift_folder_ + "ntf_r93.gsb", 9615), Model(59, shift_folder_ + "ntf_r93.gsb", 9282),
                Model(259, shift_folder_ + "ntf_r93.gsb", 9615),
                // A correction grid's model names its pair of files by their common stem, as the
                // shift models' definitions give it.
                Model(700, "PLANE", 9656)};
    }
};

struct Tally {
    int setups = 0;
    int points = 0;
    int against_oracle = 0;
    int disagreements = 0;
    std::map<std::string, int> known;
};

// Runs one set-up, on its records or (`written_back`) on those the formatter writes from them;
// returns its disagreements.
std::vector<Finding> Compare(SetupRecordsDifferential& f, const DrawnSetup& s, Tally& tally, bool written_back)
{
    std::vector<Finding> found;
    f.Install(s);
    wkt::shift_model_list models;
    models.load([&] { return f.Models(); });
    // The records the libraries read, and there the numbers of the survey datum and of datum 2.
    int32_t one = 1;
    int32_t other = 2;
    const auto records_of_setup = [&](const DrawnSetup& setup) {
        const geodetic_record_map drawn = Records(setup);
        if (!written_back) {
            return drawn;
        }
        const WrittenBack w = WriteBack(models, drawn);
        // A grid whose shift model the list lacks cannot always be named in a record (the caller
        // then keeps its own records); what is written must still refuse the points.
        if (!w.complete && setup.catalogued) {
            found.push_back({"", false, "  the formatter does not write the set-up whole:\n" + DescribeRecords(w.records)});
        }
        one = w.number_of.count(1) != 0 ? w.number_of.at(1) : -1;
        other = w.number_of.count(2) != 0 ? w.number_of.at(2) : -1;
        return w.records;
    };
    const geodetic_record_map records = records_of_setup(s);
    if (written_back && s.family == Family::not_built) {
        // The shift of a type no library builds is not written, nor the datum it alone reaches.
        if (other != -1) {
            found.push_back({"", false, "  the formatter writes datum 2, which no transformation reaches:\n" +
                                            DescribeRecords(records)});
        }
        return found;
    }
    if (one != 1 || other == -1) {
        found.push_back({"", false, "  the formatter's records lack a datum:\n" + DescribeRecords(records)});
        return found;
    }
    BothLibraries both(records, models, s.survey_unit, other);
    if (!both.classic_set_up()) {
        found.push_back({"", false, "  the classic geodesy does not set up from the records"});
        return found;
    }
    ++tally.setups;
    // Where no oracle applies, the same set-up in metres is one: a survey or projection unit
    // changes the units of the numbers, never the position (taken where both libraries agree on
    // it in metres).
    std::unique_ptr<BothLibraries> metric;
    DrawnSetup in_metres = s;
    in_metres.survey_unit = 1.0;
    in_metres.projection_unit = 1.0;
    if (s.survey_unit != 1.0 || s.projection_unit != 1.0) {
        const int32_t kept = other;
        metric = std::make_unique<BothLibraries>(records_of_setup(in_metres), models, 1.0, other);
        if (other != kept) {
            metric.reset();
        }
        other = kept;
    }
    const auto in_metres_oracle = [&](const point3& in, Form from, Form to) {
        Expected e;
        if (!metric || !metric->classic_set_up()) {
            return e;
        }
        const int32_t source = from == Form::geographic ? other : one;
        const int32_t target = to == Form::geographic ? other : one;
        const Reading g = metric->geo2(in, source, from, target, to);
        const Reading k = metric->classic(in, source, from, target, to);
        e.in_metres = true;
        if (g.converted && k.converted && Distance(g.p, k.p, to) <= kTolerance) {
            e.known = true;
            e.p = g.p;
        } else if (!g.converted && !k.converted) {
            e.known = true;
            e.refused = true;
        }
        return e;
    };
    // `height_scaling`: how far the classic's tangent plane can put the point from geo2's and
    // PROJ's (metres), see KnownFault.
    const auto check = [&](const std::string& what, const char* where, double from_origin, bool back,
                           const Reading& g, const Reading& k, const Expected& e, Form form, double height_scaling) {
        // One line of disagreement; `classic_apart`: the metres a line about the classic's
        // position puts it from geo2's or the oracle's.
        const auto say = [&](const std::string& line, double classic_apart = -1.0) {
            found.push_back({where, back, "  " + what + ": " + line, from_origin, classic_apart, height_scaling});
        };
        const auto text = [](const point3& p) {
            std::ostringstream o;
            o.precision(12);
            o << "(" << p.x << ", " << p.y << ")";
            return o.str();
        };
        const auto metres = [](double d) {
            std::ostringstream o;
            o.precision(12);
            o << d;
            return o.str();
        };
        ++tally.points;
        for (const Reading* r : {&g, &k}) {
            if (!r->converted && r->why.empty()) {
                say(std::string(r == &g ? "geo2" : "the classic") + " refuses without a reason");
            }
        }
        if (g.converted != k.converted) {
            say(g.converted ? "geo2 converts, the classic refuses (" + k.why + ")"
                            : "the classic converts, geo2 refuses (" + g.why + ")");
        } else if (g.converted && Distance(g.p, k.p, form) > kTolerance) {
            const double apart = Distance(g.p, k.p, form);
            say("geo2 " + text(g.p) + " and the classic " + text(k.p) + " are " + metres(apart) + " m apart", apart);
        }
        if (!e.known) {
            return;
        }
        ++tally.against_oracle;
        for (const Reading* r : {&g, &k}) {
            const std::string library = r == &g ? "geo2" : "the classic";
            if (e.refused && r->converted) {
                say(library + " converts " + text(r->p) + " a point the oracle refuses");
            } else if (!e.refused && !r->converted) {
                say(library + " refuses (" + r->why + ") a point the oracle gives as " + text(e.p));
            } else if (!e.refused && Distance(r->p, e.p, form) > kTolerance) {
                const double apart = Distance(r->p, e.p, form);
                say(library + " " + text(r->p) + " is " + metres(apart) + " m from the oracle's " + text(e.p),
                    r == &k ? apart : -1.0);
            }
        }
    };
    for (size_t i = 0; i < s.points.size(); ++i) {
        const point3& given = s.points[i];
        std::ostringstream what;
        what.precision(12);
        what << "point " << i << " (" << s.where[i] << ") " << given.x << " " << given.y;
        Expected forward = Oracle(s, given);
        if (!forward.known) {
            forward = in_metres_oracle(given, Form::geographic, Form::projected);
        }
        const Reading g = both.geo2(given, other, Form::geographic, one, Form::projected);
        const Reading k = both.classic(given, other, Form::geographic, one, Form::projected);
        const point3 origin{s.projection.lon0, s.projection.lat0, 0.0};
        const double from_origin = Distance(origin, given, Form::geographic);
        // The point's height on the survey datum (metres from geo2, survey units from the
        // classic), which the classic's tangent plane scales.
        double height_scaling = 0.0;
        if (s.projection.kind == 12) {
            const Reading g1 = both.geo2(given, other, Form::geographic, one, Form::geographic);
            const Reading k1 =
                g1.converted ? Reading{} : both.classic(given, other, Form::geographic, one, Form::geographic);
            if (g1.converted || k1.converted) {
                const double height = g1.converted ? g1.p.z : k1.p.z * s.survey_unit;
                height_scaling = TangentPlaneHeightScaling(s.projection, height, from_origin);
            }
        }
        check(what.str() + " to the grid", s.where[i], from_origin, false, g, k, forward, Form::projected,
              height_scaling);
        // Back from the grid position: the oracle's, else the libraries' own; a point refused
        // going there is refused coming back from where the projection alone puts it.
        std::optional<point3> grid;
        Expected backward;
        if (forward.known && !forward.refused) {
            grid = point3{forward.p.x, forward.p.y, 0.0};
            // (the tangent plane is 3-D: its point at height 0 is not the point given at height 0,
            // only an inverse pipeline tells where it lies)
            backward.known = !forward.in_metres && s.projection.kind != 12;
            backward.p = given;
            if (!forward.inverse_pipeline.empty()) {
                point3 unflipped{forward.west ? s.projection.fe - grid->x : grid->x,
                                 forward.south ? s.projection.fn - grid->y : grid->y, 0.0};
                if (forward.plane_corrected) {
                    unflipped = PlaneEastNorthUncorrected(unflipped.x, unflipped.y);
                }
                const auto back = Through(forward.inverse_pipeline, unflipped, true, forward.epoch);
                backward.known = back.has_value();
                backward.p = back.value_or(given);
            }
        } else if (forward.known && forward.refused) {
            grid = Project(s, given);
            if (grid) {
                grid->z = 0.0;
            }
            backward.known = true;
            backward.refused = true;
        } else if (g.converted) {
            grid = point3{g.p.x, g.p.y, 0.0};
        } else if (k.converted) {
            grid = point3{k.p.x, k.p.y, 0.0};
        }
        if (!grid) {
            continue;
        }
        if (!backward.known) {
            backward = in_metres_oracle(*grid, Form::projected, Form::geographic);
        }
        const Reading gb = both.geo2(*grid, one, Form::projected, other, Form::geographic);
        const Reading kb = both.classic(*grid, one, Form::projected, other, Form::geographic);
        check(what.str() + " back from the grid", s.where[i], from_origin, true, gb, kb, backward, Form::geographic,
              0.0);
    }
    return found;
}

uint64_t EnvironmentNumber(const char* name, uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

TEST_F(SetupRecordsDifferential, SetupsDrawnAtRandomAgreeInBothLibrariesAndWithTheOracles)
{
    VEXLO_REQUIRE_ORACLE(std::filesystem::exists(kNtf), "ntf_r93.gsb (package proj-data)");
    VEXLO_REQUIRE_ORACLE(Through("+proj=utm +zone=31 +ellps=GRS80", {0.05, 0.8, 0.0}).has_value(),
                         "PROJ's C API (package libproj-dev)");
    const uint64_t first = EnvironmentNumber("VEXLO_DIFFERENTIAL_SEED", 1);
    const uint64_t count = EnvironmentNumber("VEXLO_DIFFERENTIAL_COUNT", 60);
    const bool all = EnvironmentNumber("VEXLO_DIFFERENTIAL_ALL", 0) == 1;
    Tally tally;
    for (uint64_t seed = first; seed < first + count; ++seed) {
        // Each set-up with its shift record stored one way and then the other, read from its
        // records and from those the formatter writes from them.
        for (const bool reversed : {false, true}) {
            for (const bool written_back : {false, true}) {
                DrawnSetup s = DrawSetup(seed);
                if (reversed) {
                    s.stored_survey_first = !s.stored_survey_first;
                }
                const std::vector<Finding> found = Compare(*this, s, tally, written_back);
                if (found.empty()) {
                    continue;
                }
                ++tally.disagreements;
                std::string unknown;
                for (const Finding& finding : found) {
                    const char* known = all ? nullptr : KnownFault(s, finding);
                    if (known == nullptr) {
                        unknown += finding.text + "\n";
                        continue;
                    }
                    ++tally.known[known];
                    std::printf("[  KNOWN   ] %s: seed %llu%s%s:%s\n", known, static_cast<unsigned long long>(seed),
                                reversed ? " reversed" : "", written_back ? " written back" : "",
                                finding.text.c_str());
                }
                if (!unknown.empty()) {
                    ADD_FAILURE() << Describe(s) << (written_back ? "\n  read from the formatter's records" : "")
                                  << "\n" << unknown;
                }
            }
        }
    }
    std::printf("[  COUNT   ] %d set-ups, %d points compared, %d against an oracle; %d set-ups disagree\n",
                tally.setups, tally.points, tally.against_oracle, tally.disagreements);
    for (const auto& [label, n] : tally.known) {
        std::printf("[  COUNT   ] %d disagreements of the known fault: %s\n", n, label.c_str());
    }
    EXPECT_GE(static_cast<uint64_t>(tally.setups), 2 * count);
}

TEST_F(SetupRecordsDifferential, TangentPlaneThroughAnRdShiftWithoutItsHelmertPartBesideItsControls)
{
    // Seed 4905's set-up: a tangent plane (kind 12, k0 0.9996, h0 69.18 m) on RGF93 with the RD
    // shift from NTF and no Helmert parameters in the record. The plane is 3-D, so the height the
    // shift gives the point moves it on the plane: the grid alone carries the height (PROJ's
    // hgridshift, then its topocentric frame), where a zero Helmert run between Clarke 1880 and
    // GRS 1980 drops it 73.8 m and the point 0.93 m at 77 km from the origin. The controls: the
    // same set-up through the NTv2 shift (type 12, the same grid), and through the RD shift with
    // a Helmert part (its height from PROJ's Helmert step).
    VEXLO_REQUIRE_ORACLE(std::filesystem::exists(kNtf), "ntf_r93.gsb (package proj-data)");
    VEXLO_REQUIRE_ORACLE(Through("+proj=utm +zone=31 +ellps=GRS80", {0.05, 0.8, 0.0}).has_value(),
                         "PROJ's C API (package libproj-dev)");
    const DrawnSetup drawn = DrawSetup(4905);
    ASSERT_EQ(drawn.family, Family::rd);
    ASSERT_EQ(drawn.projection.kind, 12);
    ASSERT_TRUE(drawn.files && drawn.catalogued && !HasHelmertPart(drawn));
    DrawnSetup ntv2 = drawn;
    ntv2.family = Family::ntv2;
    ntv2.type = 12;
    ntv2.id = 611;
    DrawnSetup with_helmert = drawn;
    with_helmert.t[0] = 250.0;
    struct Row {
        const char* what;
        const DrawnSetup& s;
    };
    for (const Row& row : {Row{"the RD shift without a Helmert part", drawn}, Row{"the NTv2 shift (control)", ntv2},
                           Row{"the RD shift with a Helmert part (control)", with_helmert}}) {
        for (const bool reversed : {false, true}) {
            DrawnSetup s = row.s;
            s.stored_survey_first = s.stored_survey_first != reversed;
            Tally tally;
            std::string unknown;
            for (const Finding& finding : Compare(*this, s, tally, false)) {
                if (KnownFault(s, finding) == nullptr) {
                    unknown += finding.text + "\n";
                }
            }
            EXPECT_EQ(unknown, "") << row.what << (reversed ? ", the record reversed" : "") << "\n" << Describe(s);
            // Every point there and back against PROJ.
            EXPECT_EQ(tally.against_oracle, 2 * static_cast<int>(s.points.size())) << row.what;
        }
    }
}


// ---- chains of datums ----
//
// Set-ups of one to four datums joined as a tree by their shift records, the records listed in
// any order, stored either way round and the datums numbered in any order: Helmert records
// anywhere, with a NADCON grid (the fixture plane) between a Clarke 1866 datum and a GRS 1980 one
// in North America, or an NTv2 grid (PROJ's ntf_r93.gsb) between NTF and RGF93 in France. Points
// given on each datum go to the survey datum's projection and back; the oracle runs every record
// on the way between them (PROJ's Helmert and NTv2 steps, the plane of the NADCON fixture) and
// PROJ's projection.

enum class ChainRegion { anywhere, nadcon, ntv2 };

struct ChainEdge {
    int32_t child = 0; // datum numbers: the child is the datum farther from the survey datum
    int32_t parent = 0;
    bool stored_child_first = true; // the record runs from the child to the parent
    int32_t type = 0;               // 0 Helmert, 2 NADCON, 12 NTv2
    int32_t id = 0;
    double t[3] = {0, 0, 0}; // metres
    double r[3] = {0, 0, 0}; // arc-seconds, or micro-radians
    double ds = 0.0;         // ppm
    bool microradians = false;
    bool coordinate_frame = false;
};

ChainEdge HelmertEdge(int32_t child, int32_t parent, bool child_first, const std::array<double, 7>& p,
                      bool coordinate_frame)
{
    ChainEdge e;
    e.child = child;
    e.parent = parent;
    e.stored_child_first = child_first;
    for (size_t i = 0; i < 3; ++i) {
        e.t[i] = p[i];
        e.r[i] = p[3 + i];
    }
    e.ds = p[6];
    e.coordinate_frame = coordinate_frame;
    return e;
}

struct DrawnChain {
    uint64_t seed = 0;
    ChainRegion region = ChainRegion::anywhere;
    std::vector<std::string> names; // datum n at n - 1; an empty name: the set-up has no datum n
    std::vector<Ellipsoid> ellipsoids;
    std::vector<int32_t> listed;  // the order of the datum records (empty: by number)
    std::vector<ChainEdge> edges; // in the records' order
    // Records the conversions do not use: a record naming a datum the set-up lacks, joining datums
    // that no chain joins to datum 1, or an edge's record once more.
    std::vector<ChainEdge> extra;
    // For each of `extra`, how many of the edges' records are listed before it (empty: none, every
    // extra record first).
    std::vector<size_t> extra_after;
    Projection projection;
    std::vector<std::pair<int32_t, point3>> points; // datum number, longitude and latitude
};

std::vector<int32_t> ChainDatums(const DrawnChain& c)
{
    std::vector<int32_t> numbers;
    for (size_t i = 0; i < c.names.size(); ++i) {
        if (!c.names[i].empty()) {
            numbers.push_back(static_cast<int32_t>(i) + 1);
        }
    }
    return numbers;
}

// The shift records in the order they are listed, each with whether it is one of `extra`.
std::vector<std::pair<const ChainEdge*, bool>> ChainRecordOrder(const DrawnChain& c)
{
    std::vector<std::pair<const ChainEdge*, bool>> order;
    for (size_t k = 0; k <= c.edges.size(); ++k) {
        for (size_t i = 0; i < c.extra.size(); ++i) {
            if ((i < c.extra_after.size() ? c.extra_after[i] : 0) == k) {
                order.emplace_back(&c.extra[i], true);
            }
        }
        if (k < c.edges.size()) {
            order.emplace_back(&c.edges[k], false);
        }
    }
    return order;
}

std::string ChainShiftRecord(const ChainEdge& e)
{
    std::string shift = zero_record(rec_shift);
    put_field(shift, 0, e.stored_child_first ? e.child : e.parent);
    put_field(shift, 4, e.stored_child_first ? e.parent : e.child);
    put_field(shift, 8, int32_t{e.coordinate_frame ? 1 : 0});
    put_field(shift, 12, int32_t{e.microradians ? 1 : 0});
    put_field(shift, 16, e.id);
    put_field(shift, 20, e.type);
    for (size_t i = 0; i < 3; ++i) {
        put_field(shift, 32 + 8 * i, e.t[i]);
        put_field(shift, 56 + 8 * i, e.r[i]);
    }
    put_field(shift, 80, e.ds);
    return shift;
}

// The number of the chain's WGS 84 datum as both libraries classify the set-up's datums (a datum
// on GRS 1980 counts when none is named WGS 84); 0 when it has none.
int32_t ChainWgs84Datum(const DrawnChain& c)
{
    std::vector<std::string> records;
    for (const int32_t n : ChainDatums(c)) {
        const Ellipsoid& e = c.ellipsoids[static_cast<size_t>(n - 1)];
        records.push_back(b::datum(n, c.names[static_cast<size_t>(n - 1)], e.name, e.a, e.rf));
    }
    std::vector<const void*> views;
    for (const std::string& r : records) {
        views.push_back(r.data());
    }
    return FindWgs84DatumNumber(views, true);
}

// Whether the chain lacks datum `n`.
bool LacksDatum(const DrawnChain& c, int32_t n)
{
    return n < 1 || static_cast<size_t>(n) > c.names.size() || c.names[static_cast<size_t>(n - 1)].empty();
}

geodetic_record_map ChainRecords(const DrawnChain& c)
{
    geodetic_record_map m;
    m[rec_survey_unit].push_back(b::survey_unit("meter", 1.0));
    for (const int32_t n : c.listed.empty() ? ChainDatums(c) : c.listed) {
        const size_t i = static_cast<size_t>(n - 1);
        m[rec_datum].push_back(b::datum(n, c.names[i], c.ellipsoids[i].name, c.ellipsoids[i].a, c.ellipsoids[i].rf));
    }
    m[rec_chart_datum].push_back(b::no_height_models());
    AddProjectionRecords(m, c.projection, 1.0, 0, 0);
    for (const auto& [e, extra] : ChainRecordOrder(c)) {
        m[rec_shift].push_back(ChainShiftRecord(*e));
    }
    return m;
}

std::string DescribeChain(const DrawnChain& c)
{
    std::ostringstream o;
    o.precision(12);
    const int32_t wgs84 = ChainWgs84Datum(c);
    o << "chain seed " << c.seed << ", projection kind " << c.projection.kind << " lat0 " << c.projection.lat0
      << " lon0 " << c.projection.lon0 << " k " << c.projection.k << ", "
      << (wgs84 != 0 ? "WGS 84 datum " + std::to_string(wgs84) : std::string("no WGS 84 datum")) << "\n";
    for (const int32_t n : c.listed.empty() ? ChainDatums(c) : c.listed) {
        const size_t i = static_cast<size_t>(n - 1);
        o << "  datum " << n << " \"" << c.names[i] << "\" (" << c.ellipsoids[i].name << ")\n";
    }
    for (const auto& [e, extra] : ChainRecordOrder(c)) {
        o << "  " << (extra ? "unused " : "") << "record " << (e->stored_child_first ? e->child : e->parent) << " -> "
          << (e->stored_child_first ? e->parent : e->child) << " type " << e->type << " id " << e->id << ": t "
          << e->t[0] << " " << e->t[1] << " " << e->t[2] << " r " << e->r[0] << " " << e->r[1] << " " << e->r[2]
          << (e->microradians ? " urad" : " arc-s") << " ds " << e->ds
          << (e->coordinate_frame ? " coordinate frame" : " position vector") << "\n";
    }
    return o.str();
}

DrawnChain DrawChain(uint64_t seed)
{
    Draw d(seed);
    DrawnChain c;
    c.seed = seed;
    const int32_t count = d.Integer(1, 4);
    c.region = count == 1 ? ChainRegion::anywhere
                          : d.Pick(std::vector<ChainRegion>{ChainRegion::anywhere, ChainRegion::anywhere,
                                                            ChainRegion::nadcon, ChainRegion::ntv2});
    // The tree: datum k (in drawing order, 0 the survey datum) hangs on an earlier one.
    std::vector<int32_t> parent_of(static_cast<size_t>(count), -1);
    for (int32_t k = 1; k < count; ++k) {
        parent_of[static_cast<size_t>(k)] = d.Integer(0, k - 1);
    }
    // The grid's pair is one edge of the tree (its two datums' ellipsoids are the grid's).
    const int32_t grid_child = count > 1 ? d.Integer(1, count - 1) : -1;
    std::vector<Ellipsoid> ellipsoids(static_cast<size_t>(count));
    std::vector<std::string> names(static_cast<size_t>(count));
    const std::vector<Ellipsoid> helmert_ellipsoids =
        c.region == ChainRegion::anywhere
            ? std::vector<Ellipsoid>{kIntl, kBessel, kAiry, kClarke1866, kClarke1880Ign, kKrassowsky, kGrs80, kWgs84}
            : std::vector<Ellipsoid>{kIntl, kBessel, kKrassowsky, kWgs84};
    for (int32_t k = 0; k < count; ++k) {
        ellipsoids[static_cast<size_t>(k)] = d.Pick(helmert_ellipsoids);
        names[static_cast<size_t>(k)] = "Local " + std::string(1, static_cast<char>('A' + k)) + " " +
                                        ellipsoids[static_cast<size_t>(k)].name;
    }
    if (c.region != ChainRegion::anywhere) {
        const size_t child = static_cast<size_t>(grid_child);
        const size_t parent = static_cast<size_t>(parent_of[child]);
        // Which end is the grid's source is drawn too.
        const bool child_is_source = d.Chance(0.5);
        const size_t source = child_is_source ? child : parent;
        const size_t target = child_is_source ? parent : child;
        ellipsoids[source] = c.region == ChainRegion::nadcon ? kClarke1866 : kClarke1880Ign;
        names[source] = c.region == ChainRegion::nadcon ? "NAD27" : "NTF";
        ellipsoids[target] = kGrs80;
        names[target] = c.region == ChainRegion::nadcon ? "NAD83" : "RGF93";
    }
    // Numbers: the survey datum is 1, the others any of 2..5 (the datums a set-up converts
    // between) in any order, so with gaps as often as not; the datum records in any order.
    const auto shuffle = [&d](std::vector<int32_t>& v) {
        for (size_t i = v.size(); i > 1; --i) {
            std::swap(v[i - 1], v[static_cast<size_t>(d.Integer(0, static_cast<int32_t>(i) - 1))]);
        }
    };
    std::vector<int32_t> others = {2, 3, 4, 5};
    shuffle(others);
    std::vector<int32_t> number(static_cast<size_t>(count));
    number[0] = 1;
    for (int32_t k = 1; k < count; ++k) {
        number[static_cast<size_t>(k)] = others[static_cast<size_t>(k - 1)];
    }
    const int32_t highest = *std::max_element(number.begin(), number.end());
    c.names.resize(static_cast<size_t>(highest));
    c.ellipsoids.resize(static_cast<size_t>(highest));
    for (int32_t k = 0; k < count; ++k) {
        c.names[static_cast<size_t>(number[static_cast<size_t>(k)] - 1)] = names[static_cast<size_t>(k)];
        c.ellipsoids[static_cast<size_t>(number[static_cast<size_t>(k)] - 1)] = ellipsoids[static_cast<size_t>(k)];
    }
    c.listed = number;
    shuffle(c.listed);
    for (int32_t k = 1; k < count; ++k) {
        ChainEdge e;
        e.child = number[static_cast<size_t>(k)];
        e.parent = number[static_cast<size_t>(parent_of[static_cast<size_t>(k)])];
        e.stored_child_first = d.Chance(0.5);
        if (k == grid_child && c.region != ChainRegion::anywhere) {
            e.type = c.region == ChainRegion::nadcon ? 2 : 12;
            e.id = c.region == ChainRegion::nadcon ? 610 : 611;
        } else {
            for (int i = 0; i < 3; ++i) {
                e.t[i] = std::round(d.Uniform(-600.0, 600.0) * 1000.0) / 1000.0;
                e.r[i] = d.Uniform(-5.0, 5.0);
            }
            e.ds = d.Uniform(-12.0, 12.0);
            e.microradians = d.Chance(0.3);
            e.coordinate_frame = d.Chance(0.5);
        }
        c.edges.push_back(e);
    }
    for (size_t i = c.edges.size(); i > 1; --i) {
        std::swap(c.edges[i - 1], c.edges[static_cast<size_t>(d.Integer(0, static_cast<int32_t>(i) - 1))]);
    }
    double lon = d.Uniform(-120.0, 140.0);
    double lat = d.Uniform(-55.0, 65.0);
    double spread = 1.5;
    if (c.region == ChainRegion::nadcon) {
        lon = -96.4;
        lat = 32.75;
        spread = 2.6; // inside the plane's 100 W..92.75 W, 30 N..35.5 N with the shifts' room
    } else if (c.region == ChainRegion::ntv2) {
        lon = 2.5;
        lat = 46.5;
        spread = 2.5;
    }
    const std::vector<int32_t> kinds = {1, 3, 4, 23, 5, 20, 6, 19, 8, 17, 7, 9, 13, 10, 15, 16, 18};
    c.projection = DrawProjection(d, d.Pick(kinds), lon, lat);
    for (int32_t n = 1; n <= count; ++n) {
        for (int i = 0; i < 2; ++i) {
            c.points.emplace_back(n, point3{lon + d.Uniform(-spread, spread), lat + d.Uniform(-spread, spread), 0.0});
        }
    }
    // Drawn last, so that each seed keeps the set-up drawn before. A datum on the WGS 84 ellipsoid
    // named as the WGS 84 datum; otherwise the set-up has one only where a datum lies on GRS 1980,
    // so that most have none. Then records the conversions do not use, as a datum removed leaves
    // its record behind: each names a datum the set-up lacks at either end (or at both), listed
    // anywhere among the edges' records.
    std::vector<int32_t> on_wgs84;
    for (const int32_t n : number) {
        if (std::string(c.ellipsoids[static_cast<size_t>(n - 1)].name) == kWgs84.name) {
            on_wgs84.push_back(n);
        }
    }
    if (!on_wgs84.empty() && d.Chance(0.3)) {
        c.names[static_cast<size_t>(d.Pick(on_wgs84) - 1)] = "WGS 84";
    }
    std::vector<int32_t> absent;
    for (int32_t n = 2; n <= kHighestDatumNumber; ++n) {
        if (std::find(number.begin(), number.end(), n) == number.end()) {
            absent.push_back(n);
        }
    }
    const int32_t strays = d.Chance(0.5) ? d.Integer(1, 2) : 0;
    for (int32_t k = 0; k < strays; ++k) {
        ChainEdge e = HelmertEdge(d.Pick(absent), 0, d.Chance(0.5),
                                  {d.Uniform(-600.0, 600.0), d.Uniform(-600.0, 600.0), d.Uniform(-600.0, 600.0),
                                   d.Uniform(-5.0, 5.0), d.Uniform(-5.0, 5.0), d.Uniform(-5.0, 5.0),
                                   d.Uniform(-12.0, 12.0)},
                                  d.Chance(0.5));
        while (e.parent == 0 || e.parent == e.child) {
            e.parent = d.Chance(0.8) ? d.Pick(number) : d.Pick(absent);
        }
        c.extra.push_back(e);
        c.extra_after.push_back(static_cast<size_t>(d.Integer(0, static_cast<int32_t>(c.edges.size()))));
    }
    return c;
}

// The datum numbers from datum `from` to datum 1 along the records.
std::vector<int32_t> WayToSurveyDatum(const DrawnChain& c, int32_t from)
{
    std::vector<int32_t> way{from};
    while (way.back() != 1) {
        const auto e = std::find_if(c.edges.begin(), c.edges.end(),
                                    [&](const ChainEdge& x) { return x.child == way.back(); });
        way.push_back(e->parent);
    }
    return way;
}

// One record's step from datum `from` to datum `to` (geographic degrees and ellipsoidal height),
// or back; nullopt where the oracle gives no point.
std::optional<point3> ChainStep(const DrawnChain& c, const ChainEdge& e, int32_t from, int32_t to, const point3& p)
{
    const Ellipsoid& a = c.ellipsoids[static_cast<size_t>(from - 1)];
    const Ellipsoid& z = c.ellipsoids[static_cast<size_t>(to - 1)];
    const std::string degrees = "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad";
    const std::string back = " +step +proj=unitconvert +xy_in=rad +xy_out=deg";
    if (e.type == 2) {
        // The plane runs from the Clarke 1866 datum.
        const bool forward = a.a == kClarke1866.a;
        const point3 nad27 = forward ? p : NadconPlaneInverse(p);
        if (!InsideNadconPlane(nad27)) {
            return std::nullopt;
        }
        return forward ? NadconPlane(p) : nad27;
    }
    if (e.type == 12) {
        const bool forward = a.a == kClarke1880Ign.a;
        return Through(degrees + " +step +proj=hgridshift +grids=" + std::string(kNtf) + back, p, !forward);
    }
    const double rotation = e.microradians ? kArcSecondsPerMicroradian : 1.0;
    const bool as_stored = (e.stored_child_first ? e.child : e.parent) == from;
    const std::string helmert = std::string(as_stored ? "" : "+inv ") + "+proj=helmert +exact +x=" + Number(e.t[0]) +
                                " +y=" + Number(e.t[1]) + " +z=" + Number(e.t[2]) + " +rx=" +
                                Number(e.r[0] * rotation) + " +ry=" + Number(e.r[1] * rotation) +
                                " +rz=" + Number(e.r[2] * rotation) + " +s=" + Number(e.ds) + " +convention=" +
                                (e.coordinate_frame ? "coordinate_frame" : "position_vector");
    return Through(degrees + " +step +proj=cart" + EllipsoidProj(a) + " +step " + helmert + " +step +inv +proj=cart" +
                       EllipsoidProj(z) + back,
                   p);
}

// A point of datum `from` carried along the records to datum 1 (or back from datum 1 to it).
std::optional<point3> AlongChain(const DrawnChain& c, int32_t from, const point3& p, bool to_survey)
{
    std::vector<int32_t> way = WayToSurveyDatum(c, from);
    if (!to_survey) {
        std::reverse(way.begin(), way.end());
    }
    std::optional<point3> q = p;
    for (size_t i = 0; q && i + 1 < way.size(); ++i) {
        const int32_t child = to_survey ? way[i] : way[i + 1];
        const auto e = std::find_if(c.edges.begin(), c.edges.end(), [&](const ChainEdge& x) { return x.child == child; });
        q = ChainStep(c, *e, way[i], way[i + 1], *q);
    }
    return q;
}

std::optional<point3> ChainProject(const DrawnChain& c, const point3& geographic, bool inverse)
{
    const auto form = ProjProjection(c.projection, c.ellipsoids[0]);
    if (!form) {
        return std::nullopt;
    }
    const std::string pipeline = "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step " + form->step;
    point3 in = geographic;
    if (inverse) {
        in.x = form->west ? c.projection.fe - in.x : in.x;
        in.y = form->south ? c.projection.fn - in.y : in.y;
    }
    auto out = Through(pipeline, in, inverse);
    if (out && !inverse) {
        out->x = form->west ? c.projection.fe - out->x : out->x;
        out->y = form->south ? c.projection.fn - out->y : out->y;
    }
    return out;
}

// The classic assembly of the records (check mode 0): whether it is usable, and what it left aside
// or why it refused.
GeodeticSetupResult ClassicAssembly(const wkt::shift_model_list& models, const geodetic_record_map& records)
{
    ModelCatalogue catalogue(models);
    CCatalogueGridFiles files(&catalogue);
    const NoHeightModels heights;
    const CClassicSetupServices services(files, heights);
    CHdrList headers;
    AddRecords(headers, records);
    const ClassicSurveyUnit unit(1.0);
    sGeodeticSetup block{};
    GeodeticSetupResult result;
    BuildSetupBlockFromRecords(&block, &headers, nullptr, 0, services, nullptr, nullptr, nullptr, &result);
    return result;
}

// Runs one drawn chain on `records` (the chain's own, or those the formatter wrote from them:
// `number_of` gives the records' number of each of the chain's datums); returns what disagreed.
std::string CompareChainRecords(SetupRecordsDifferential& f, const DrawnChain& c, const geodetic_record_map& records,
                                const std::map<int32_t, int32_t>& number_of, Tally& tally)
{
    std::ostringstream out;
    out.precision(12);
    wkt::shift_model_list models;
    models.load([&] { return f.Models(); });
    const auto survey_number = number_of.find(1);
    if (survey_number == number_of.end()) {
        return "  the records have no survey datum\n";
    }
    for (const int32_t n : ChainDatums(c)) {
        const bool given_here = std::any_of(c.points.begin(), c.points.end(), [n](const auto& p) { return p.first == n; });
        const auto numbered = number_of.find(n);
        if (numbered == number_of.end()) {
            if (given_here) {
                out << "  datum " << n << " (\"" << c.names[static_cast<size_t>(n - 1)] << "\") is not in the records\n";
            }
            continue;
        }
        const int32_t m = numbered->second;
        const int32_t one = survey_number->second;
        // The classic converts between the survey datum and the datum it is set up with.
        BothLibraries both(records, models, 1.0, m);
        if (!both.classic_set_up()) {
            out << "  the classic geodesy does not set up from the records (other datum " << m << ")\n";
            continue;
        }
        ++tally.setups;
        for (const auto& [datum, given] : c.points) {
            if (datum != n) {
                continue;
            }
            std::ostringstream what;
            what.precision(12);
            what << "datum " << n << (m != n ? " (numbered " + std::to_string(m) + ")" : std::string()) << " point "
                 << given.x << " " << given.y;
            // Both libraries' readings against the oracle's position and height (`way`: which
            // direction); false when the oracle gives none.
            const auto check = [&](const char* way, const Reading& g, const Reading& k,
                                   const std::optional<point3>& want, Form form) {
                tally.points += 1;
                if (!want) {
                    out << "  " << what.str() << " " << way << ": the oracle gives no position\n";
                    return false;
                }
                ++tally.against_oracle;
                for (const Reading* r : {&g, &k}) {
                    const char* library = r == &g ? "geo2" : "the classic";
                    if (!r->converted) {
                        out << "  " << what.str() << " " << way << ": " << library << " refuses (" << r->why << ")\n";
                    } else if (Distance(r->p, *want, form) > kTolerance) {
                        out << "  " << what.str() << " " << way << ": " << library << " (" << r->p.x << ", " << r->p.y
                            << ") is " << Distance(r->p, *want, form) << " m from the oracle's (" << want->x << ", "
                            << want->y << ")\n";
                    } else if (std::fabs(r->p.z - want->z) > kTolerance) {
                        out << "  " << what.str() << " " << way << ": " << library << "'s height " << r->p.z
                            << " m is not the oracle's " << want->z << " m\n";
                    }
                }
                return true;
            };
            const auto on_survey = AlongChain(c, n, given, true);
            std::optional<point3> grid = on_survey ? ChainProject(c, *on_survey, false) : std::nullopt;
            if (grid) {
                grid->z = on_survey->z; // the grid position's height is the survey datum's
            }
            if (!check("to the grid", both.geo2(given, m, Form::geographic, one, Form::projected),
                       both.classic(given, m, Form::geographic, one, Form::projected), grid, Form::projected)) {
                continue;
            }
            // Back from the grid position at height 0 on the survey datum.
            const point3 plane{grid->x, grid->y, 0.0};
            const auto survey = ChainProject(c, plane, true);
            check("back", both.geo2(plane, one, Form::projected, m, Form::geographic),
                  both.classic(plane, one, Form::projected, m, Form::geographic),
                  survey ? AlongChain(c, n, *survey, false) : std::nullopt, Form::geographic);
        }
    }
    return out.str();
}

// Whether the record of `e` names a datum the chain lacks (as a datum removed leaves its records
// behind).
bool NamesAnAbsentDatum(const DrawnChain& c, const ChainEdge& e)
{
    return e.child != e.parent && (LacksDatum(c, e.child) || LacksDatum(c, e.parent));
}

// The chain without the records that name a datum it lacks: the set-up those records leave as it
// was.
DrawnChain WithoutStrays(const DrawnChain& c)
{
    DrawnChain control = c;
    control.edges.clear();
    control.extra.clear();
    control.extra_after.clear();
    for (const ChainEdge& e : c.edges) {
        if (!NamesAnAbsentDatum(c, e)) {
            control.edges.push_back(e);
        }
    }
    for (size_t i = 0; i < c.extra.size(); ++i) {
        if (!NamesAnAbsentDatum(c, c.extra[i])) {
            control.extra.push_back(c.extra[i]);
            control.extra_after.push_back(i < c.extra_after.size() ? c.extra_after[i] : 0);
        }
    }
    return control;
}

// Every conversion of the chain's points by each library on `records`, against the same on
// `control` (the records of the same set-up without some of its shift records): each point given
// on each datum, and each given as a WGS 84 point (BothLibraries::kWgs84), to the survey datum's
// grid and back from the grid position. Returns what differs; `converted` counts the control's
// conversions that succeeded.
std::string ConvertsAsTheControl(const wkt::shift_model_list& models, const DrawnChain& c,
                                 const geodetic_record_map& records, const geodetic_record_map& control, int& converted)
{
    std::ostringstream out;
    out.precision(12);
    std::vector<int32_t> sides = ChainDatums(c);
    sides.push_back(BothLibraries::kWgs84);
    const int32_t wgs84 = ChainWgs84Datum(c);
    for (const int32_t side : sides) {
        // The classic set up with the WGS 84 datum as its second side where the set-up has one.
        const int32_t other = side != BothLibraries::kWgs84 ? side : wgs84 != 0 ? wgs84 : 1;
        BothLibraries with(records, models, 1.0, other);
        BothLibraries without(control, models, 1.0, other);
        if (with.classic_set_up() != without.classic_set_up()) {
            out << "  the classic " << (with.classic_set_up() ? "sets up" : "does not set up")
                << " where it does not so without the records (other datum " << other << ")\n";
        }
        const std::string on = side == BothLibraries::kWgs84 ? std::string("WGS 84") : "datum " + std::to_string(side);
        for (const auto& [datum, given] : c.points) {
            if (side != BothLibraries::kWgs84 && datum != side) {
                continue;
            }
            for (const bool geo2 : {true, false}) {
                const char* library = geo2 ? "geo2" : "the classic";
                const auto convert = [&](BothLibraries& both, const point3& p, bool to_grid) {
                    return geo2 ? (to_grid ? both.geo2(p, side, Form::geographic, 1, Form::projected)
                                           : both.geo2(p, 1, Form::projected, side, Form::geographic))
                                : (to_grid ? both.classic(p, side, Form::geographic, 1, Form::projected)
                                           : both.classic(p, 1, Form::projected, side, Form::geographic));
                };
                const auto compare = [&](const char* way, const point3& p, const Reading& got, const Reading& want) {
                    converted += want.converted ? 1 : 0;
                    if (got.converted != want.converted ||
                        (want.converted && (got.p.x != want.p.x || got.p.y != want.p.y || got.p.z != want.p.z))) {
                        out << "  " << library << ", " << on << " " << way << " " << p.x << " " << p.y << ": ";
                        for (const Reading* r : {&got, &want}) {
                            out << (r == &got ? "" : "; without the records ");
                            if (r->converted) {
                                out << "(" << r->p.x << ", " << r->p.y << ", " << r->p.z << ")";
                            } else {
                                out << "refused (" << r->why << ")";
                            }
                        }
                        out << "\n";
                    }
                };
                const Reading grid = convert(without, given, true);
                compare("to the grid", given, convert(with, given, true), grid);
                if (grid.converted) {
                    const point3 plane{grid.p.x, grid.p.y, 0.0};
                    compare("back from the grid", plane, convert(with, plane, false), convert(without, plane, false));
                }
            }
        }
    }
    return out.str();
}

// The records of the chain that name a datum it lacks: each left aside and named by the classic
// (what it logs at the warning level), whatever the set-up's other datums, and every conversion
// of both libraries, WGS 84 points included, as on the same set-up without them.
std::string StrayRecordsLeftAside(const wkt::shift_model_list& models, const DrawnChain& c,
                                  const geodetic_record_map& records)
{
    std::string named;
    const auto order = ChainRecordOrder(c);
    for (size_t i = 0; i < order.size(); ++i) {
        const ChainEdge& e = *order[i].first;
        const int32_t from = e.stored_child_first ? e.child : e.parent;
        const int32_t to = e.stored_child_first ? e.parent : e.child;
        if (NamesAnAbsentDatum(c, e)) {
            named += (named.empty() ? "" : "; ") + std::string("datum shift record ") + std::to_string(i + 1) +
                     " (datum " + std::to_string(from) + " to " + std::to_string(to) + ") names datum " +
                     std::to_string(LacksDatum(c, from) ? from : to) + ", which the set-up does not have";
        }
    }
    if (named.empty()) {
        return {};
    }
    std::string out;
    const GeodeticSetupResult classic = ClassicAssembly(models, records);
    if (!classic.usable) {
        out += "  the classic refuses the set-up: " + classic.problem + "\n";
    }
    for (size_t at = 0; at < named.size();) {
        const size_t end = std::min(named.find("; ", at), named.size());
        if (classic.left_aside.find(named.substr(at, end - at)) == std::string::npos) {
            out += "  the classic does not name " + named.substr(at, end - at) + " among the records left aside (" +
                   classic.left_aside + ")\n";
        }
        at = end + 2;
    }
    int converted = 0;
    return out + ConvertsAsTheControl(models, c, records, ChainRecords(WithoutStrays(c)), converted);
}

// Runs one drawn chain on its records, then on the records the formatter writes from them (read
// back by both libraries, every point held against the same oracle).
std::string CompareChain(SetupRecordsDifferential& f, const DrawnChain& c, Tally& tally)
{
    wkt::shift_model_list models;
    models.load([&] { return f.Models(); });
    const geodetic_record_map records = ChainRecords(c);
    std::map<int32_t, int32_t> same;
    for (const int32_t n : ChainDatums(c)) {
        same[n] = n;
    }
    std::string found = CompareChainRecords(f, c, records, same, tally) + StrayRecordsLeftAside(models, c, records);
    const WrittenBack written = WriteBack(models, records);
    std::string again = written.complete ? std::string() : "  the formatter does not write the set-up whole\n";
    again += CompareChainRecords(f, c, written.records, written.number_of, tally);
    if (!again.empty()) {
        found += "  read back from the formatter's records:\n" + DescribeRecords(written.records) + again;
    }
    return found;
}

TEST_F(SetupRecordsDifferential, ChainsOfDatumsInAnyRecordOrderAndNumberingAgreeWithTheOracle)
{
    VEXLO_REQUIRE_ORACLE(std::filesystem::exists(kNtf), "ntf_r93.gsb (package proj-data)");
    VEXLO_REQUIRE_ORACLE(Through("+proj=utm +zone=31 +ellps=GRS80", {0.05, 0.8, 0.0}).has_value(),
                         "PROJ's C API (package libproj-dev)");
    geodesy_grid_fixtures::WritePlaneNadcon(nadcon_folder_ + "plane.las", true);
    geodesy_grid_fixtures::WritePlaneNadcon(nadcon_folder_ + "plane.los", false);
    std::error_code ec;
    std::filesystem::copy_file(kNtf, shift_folder_ + "ntf_r93.gsb", ec);
    const uint64_t first = EnvironmentNumber("VEXLO_DIFFERENTIAL_SEED", 1);
    const uint64_t count = EnvironmentNumber("VEXLO_DIFFERENTIAL_COUNT", 60);
    Tally tally;
    int without_wgs84 = 0;
    int with_strays = 0;
    int both = 0;
    for (uint64_t seed = first; seed < first + count; ++seed) {
        const DrawnChain c = DrawChain(seed);
        without_wgs84 += ChainWgs84Datum(c) == 0 ? 1 : 0;
        with_strays += c.extra.empty() ? 0 : 1;
        both += ChainWgs84Datum(c) == 0 && !c.extra.empty() ? 1 : 0;
        const std::string found = CompareChain(*this, c, tally);
        if (!found.empty()) {
            ++tally.disagreements;
            ADD_FAILURE() << DescribeChain(c) << found;
        }
    }
    std::printf("[  COUNT   ] %d set-ups, %d points compared, %d against an oracle; %d chains disagree\n",
                tally.setups, tally.points, tally.against_oracle, tally.disagreements);
    std::printf("[  COUNT   ] of %d chains %d without a WGS 84 datum, %d with records naming absent datums, %d both\n",
                static_cast<int>(count), without_wgs84, with_strays, both);
}


TEST_F(SetupRecordsDifferential, ThreeDatumSetUpsBesideTheirControls)
{
    VEXLO_REQUIRE_ORACLE(Through("+proj=utm +zone=31 +ellps=GRS80", {0.05, 0.8, 0.0}).has_value(),
                         "PROJ's C API (package libproj-dev)");
    geodesy_grid_fixtures::WritePlaneNadcon(nadcon_folder_ + "plane.las", true);
    geodesy_grid_fixtures::WritePlaneNadcon(nadcon_folder_ + "plane.los", false);
    const auto helmert = [](int32_t child, int32_t parent, bool child_first, double x, double y, double z) {
        ChainEdge e;
        e.child = child;
        e.parent = parent;
        e.stored_child_first = child_first;
        e.t[0] = x;
        e.t[1] = y;
        e.t[2] = z;
        return e;
    };
    // PSAD56 / ICN Regional (EPSG 2317) with WGS 84 as datum 2 (PSAD56 to WGS 84 (1), EPSG 1201:
    // the point below lands at 610953.5745, 1264883.5006) and a third datum, SIRGAS, whose record
    // (the translations of EPSG 1769) is listed first; the control lists the WGS 84 record first.
    DrawnChain psad56;
    psad56.names = {"PSAD56", "WGS 84", "SIRGAS"};
    psad56.ellipsoids = {kIntl, kWgs84, kGrs80};
    psad56.projection.kind = 6;
    psad56.projection.lat0 = 6.0;
    psad56.projection.lon0 = -66.0;
    psad56.projection.sp1 = 9.0;
    psad56.projection.sp2 = 3.0;
    psad56.projection.fe = 1000000.0;
    psad56.projection.fn = 1000000.0;
    psad56.edges = {helmert(3, 1, false, -270.933, 115.599, -360.226), helmert(2, 1, false, -288.0, 175.0, -376.0)};
    psad56.points = {{2, {-69.535935598, 8.383085305, 0.0}}, {3, {-66.2, 7.1, 0.0}}, {1, {-64.8, 10.2, 0.0}}};
    DrawnChain psad56_control = psad56;
    std::swap(psad56_control.edges[0], psad56_control.edges[1]);
    // NAD27 - NAD83 - WGS 84 with WGS 84 numbered 2: the NADCON grid (the fixture plane) between
    // datums 1 and 3, a Helmert record from NAD83 to WGS 84; the control is NAD27 and NAD83 alone.
    DrawnChain nad27;
    nad27.names = {"NAD27", "WGS 84", "NAD83"};
    nad27.ellipsoids = {kClarke1866, kWgs84, kGrs80};
    nad27.projection.kind = 1; // UTM zone 14 north
    nad27.projection.lon0 = -99.0;
    nad27.projection.k = 0.9996;
    nad27.projection.fe = 500000.0;
    ChainEdge grid;
    grid.child = 3;
    grid.parent = 1;
    grid.stored_child_first = false;
    grid.type = 2;
    grid.id = 610;
    ChainEdge to_wgs84 = helmert(2, 3, false, 0.9956, -1.9013, -0.5215);
    to_wgs84.r[0] = 0.025915;
    to_wgs84.r[1] = 0.009426;
    to_wgs84.r[2] = 0.011599;
    to_wgs84.ds = 0.00062;
    to_wgs84.coordinate_frame = true;
    nad27.edges = {grid, to_wgs84};
    nad27.points = {{2, {-97.3, 33.2, 0.0}}, {2, {-95.1, 31.7, 0.0}}, {3, {-98.0, 34.6, 0.0}}, {1, {-94.2, 30.9, 0.0}}};
    DrawnChain nad27_control = nad27;
    nad27_control.names.pop_back();
    nad27_control.ellipsoids = {kClarke1866, kGrs80};
    nad27_control.names[1] = "NAD83";
    grid.child = 2;
    nad27_control.edges = {grid};
    nad27_control.points = {{2, {-97.3, 33.2, 0.0}}, {1, {-94.2, 30.9, 0.0}}};
    Tally tally;
    for (const DrawnChain* c : {&psad56_control, &psad56, &nad27_control, &nad27}) {
        const std::string found = CompareChain(*this, *c, tally);
        EXPECT_TRUE(found.empty()) << DescribeChain(*c) << found;
    }
    // Each point to the grid and back, on the records and on those the formatter writes.
    EXPECT_EQ(tally.against_oracle, 2 * 2 * (3 + 3 + 2 + 4));
}


// ---- set-ups as the host and the formatter number and write them ----

// The coordinate-system text the driver builds from the records (the projection record named
// `projection_name`, as the formatter names it: the text names the method after the record), read
// back by the project's WKT reader: each point the chain gives on datum `wgs84` against the
// oracle's grid position.
std::string BuiltWktAgainstOracle(SetupRecordsDifferential& f, const DrawnChain& c, int32_t wgs84,
                                  const std::string& projection_name)
{
    wkt::shift_model_list models;
    models.load([&] { return f.Models(); });
    const wkt::geoid_model_list geoids(nullptr);
    geodetic_record_map records = ChainRecords(c);
    put_text(records.at(rec_projection).front(), 16, 60, projection_name);
    CHdrList headers;
    AddRecords(headers, records);
    set_model_lists(&geoids, &models);
    std::string text;
    const bool built = BuildCrsWktFromHeaderRecords(headers, text);
    set_model_lists(nullptr, nullptr);
    if (!built) {
        return "  the records give no coordinate-system text\n";
    }
    coordinate_manager back;
    wkt_reader reader;
    if (!reader.read_coordinate_manager(text, back, true)) {
        return "  the coordinate-system text does not read back (" + reader.error_text + "): " + text + "\n";
    }
    const int32_t from = back.index_of(c.names[static_cast<size_t>(wgs84 - 1)]);
    const int32_t to = back.current_datum_index();
    std::ostringstream out;
    out.precision(12);
    for (const auto& [datum, given] : c.points) {
        if (datum != wgs84) {
            continue;
        }
        const auto on_survey = AlongChain(c, datum, given, true);
        const auto want = on_survey ? ChainProject(c, *on_survey, false) : std::nullopt;
        uint16_t valid = 0;
        back.set_source(given, from, kind_geographic_degrees);
        const point3 got = back.target(to, kind_projected_metres, &valid);
        if (!want) {
            out << "  the oracle gives no position for " << given.x << " " << given.y << "\n";
        } else if (valid == 0 || valid >= 0x0100) {
            out << "  the text's set-up refuses " << given.x << " " << given.y << " (" << back.last_refusal_text()
                << ")\n";
        } else if (Distance(got, *want, Form::projected) > kTolerance) {
            out << "  the text's set-up puts " << given.x << " " << given.y << " at (" << got.x << ", " << got.y
                << "), " << Distance(got, *want, Form::projected) << " m from the oracle's (" << want->x << ", "
                << want->y << ")\n";
        }
    }
    return out.str().empty() ? std::string() : out.str() + "  the text: " + text + "\n";
}

// Amersfoort / RD Old (EPSG 28991: oblique stereographic on Bessel 1841) with Amersfoort to WGS 84
// (3), EPSG 15739, coordinate frame.
DrawnChain Amersfoort()
{
    DrawnChain c;
    c.names = {"Amersfoort", "WGS 84"};
    c.ellipsoids = {kBessel, kWgs84};
    c.projection.kind = 10;
    c.projection.lat0 = 52.15616055555555;
    c.projection.lon0 = 5.38763888888889;
    c.projection.k = 0.9999079;
    c.edges = {HelmertEdge(2, 1, false, {565.2369, 50.0087, 465.658, 0.406857330322398, -0.350732676542563,
                                         1.8703473836068, 4.0812},
                           true)};
    for (const auto& [lon, lat] : {std::pair{4.9, 52.37}, std::pair{6.57, 53.22}, std::pair{5.69, 50.85},
                                   std::pair{3.6, 51.45}, std::pair{7.0, 52.2}}) {
        c.points.push_back({2, {lon, lat, 0.0}});
    }
    return c;
}

// The chain with datum `from` renumbered `to` (its records, datum record and points).
DrawnChain Renumbered(DrawnChain c, int32_t from, int32_t to)
{
    if (static_cast<size_t>(to) > c.names.size()) {
        c.names.resize(static_cast<size_t>(to));
        c.ellipsoids.resize(static_cast<size_t>(to));
    }
    std::swap(c.names[static_cast<size_t>(from - 1)], c.names[static_cast<size_t>(to - 1)]);
    std::swap(c.ellipsoids[static_cast<size_t>(from - 1)], c.ellipsoids[static_cast<size_t>(to - 1)]);
    const auto move = [&](int32_t& n) { n = n == from ? to : n == to ? from : n; };
    for (auto* list : {&c.edges, &c.extra}) {
        for (ChainEdge& e : *list) {
            move(e.child);
            move(e.parent);
        }
    }
    for (auto& [datum, point] : c.points) {
        move(datum);
    }
    while (!c.names.empty() && c.names.back().empty()) {
        c.names.pop_back();
        c.ellipsoids.pop_back();
    }
    return c;
}

TEST_F(SetupRecordsDifferential, DatumNumbersWithGapsBesideTheirControl)
{
    VEXLO_REQUIRE_ORACLE(Through("+proj=utm +zone=31 +ellps=GRS80", {0.05, 0.8, 0.0}).has_value(),
                         "PROJ's C API (package libproj-dev)");
    // WGS 84 numbered 2 (the control), 3 and 5, its record 1 -> n (stored either way); then
    // datums 1, 2 and 4, WGS 84 the fourth with a record of its own and datum 2 (ETRS89) another.
    struct Row {
        const char* label;
        DrawnChain chain;
        int32_t wgs84;
    };
    std::vector<Row> rows;
    rows.push_back({"control: WGS 84 numbered 2", Amersfoort(), 2});
    rows.push_back({"WGS 84 numbered 3", Renumbered(Amersfoort(), 2, 3), 3});
    rows.push_back({"WGS 84 numbered 5, its record from datum 1", Renumbered(Amersfoort(), 2, 5), 5});
    rows.back().chain.edges.front().stored_child_first = true;
    DrawnChain three = Renumbered(Amersfoort(), 2, 4);
    three.names[1] = "ETRS89";
    three.ellipsoids[1] = kGrs80;
    three.edges.push_back(HelmertEdge(2, 1, true, {565.04, 49.91, 465.84, -0.40939, 0.35971, -1.86849, 4.0772}, true));
    three.points.push_back({2, {5.1, 52.0, 0.0}});
    three.listed = {4, 1, 2};
    rows.push_back({"datums 1, 2 and 4, WGS 84 the fourth", three, 4});
    Tally tally;
    for (const Row& row : rows) {
        const std::string found = CompareChain(*this, row.chain, tally);
        EXPECT_TRUE(found.empty()) << row.label << "\n" << DescribeChain(row.chain) << found;
        const std::string text = BuiltWktAgainstOracle(*this, row.chain, row.wgs84, "Stereographic");
        EXPECT_TRUE(text.empty()) << row.label << "\n" << DescribeChain(row.chain) << text;
    }
    // Each WGS 84 point to the grid and back (and datum 2's of the last row), on the records and
    // on those the formatter writes.
    EXPECT_EQ(tally.against_oracle, 2 * 2 * (4 * 5 + 1));
}

// The coordinate-system text the driver builds from the records; empty when it builds none.
std::string BuiltText(const wkt::shift_model_list& models, const geodetic_record_map& records)
{
    CHdrList headers;
    AddRecords(headers, records);
    std::string text = "unchanged";
    const wkt::geoid_model_list geoids(nullptr);
    set_model_lists(&geoids, &models);
    const bool built = BuildCrsWktFromHeaderRecords(headers, text);
    set_model_lists(nullptr, nullptr);
    return built ? text : text.empty() ? std::string() : "a text beside the refusal: " + text;
}

TEST_F(SetupRecordsDifferential, ShiftRecordsWithoutTheirDatumsAreRefusedOrLeftAsideWithTheReason)
{
    // The shift record names a datum the set-up lacks. WGS 84, numbered 3, has no way to the
    // survey datum: both libraries refuse WGS 84's points with the reason rather than convert them
    // unshifted, and no text is written. With no WGS 84 datum at all the record is left aside and
    // named: both libraries convert every point, WGS 84 points included, as the same set-up without
    // the record (the control), and the text is the control's.
    wkt::shift_model_list models;
    models.load([&] { return Models(); });
    struct Row {
        const char* label;
        DrawnChain chain;
        bool refused; // the set-up refused, else the record left aside
        const char* why;
    };
    DrawnChain lost = Renumbered(Amersfoort(), 2, 3);
    lost.edges.front().child = 2;
    DrawnChain none = Amersfoort();
    none.names.pop_back();
    none.ellipsoids.pop_back();
    const Row rows[] = {
        {"WGS 84 numbered 3, its record naming datum 2", lost, true,
         "no chain of datum shift records joins the WGS 84 datum (datum 3) to datum 1: datum shift record 1 (datum "
         "1 to 2) names datum 2, which the set-up does not have"},
        {"no WGS 84 datum, the record naming datum 2", none, false,
         "datum shift record 1 (datum 1 to 2) names datum 2, which the set-up does not have"},
    };
    for (const Row& row : rows) {
        const geodetic_record_map records = ChainRecords(row.chain);
        const GeodeticSetupResult classic = ClassicAssembly(models, records);
        EXPECT_EQ(classic.usable, !row.refused) << row.label << ": " << classic.problem;
        const std::string& named = row.refused ? classic.problem : classic.left_aside;
        EXPECT_NE(named.find(row.why), std::string::npos) << row.label << ": " << named;
        const std::string refusal = datum_shift_refusal(models, records);
        EXPECT_EQ(refusal.find(row.why), row.refused ? 0u : std::string::npos) << row.label << ": " << refusal;
        if (!row.refused) {
            EXPECT_EQ(refusal, "") << row.label;
            const geodetic_record_map control = ChainRecords(WithoutStrays(row.chain));
            int converted = 0;
            const std::string found = ConvertsAsTheControl(models, row.chain, records, control, converted);
            EXPECT_TRUE(found.empty()) << row.label << "\n" << DescribeChain(row.chain) << found;
            // Each WGS 84 point to the grid and back, in both libraries.
            EXPECT_EQ(converted, static_cast<int>(row.chain.points.size()) * 2 * 2) << row.label;
            const std::string text = BuiltText(models, control);
            EXPECT_FALSE(text.empty()) << row.label;
            EXPECT_EQ(BuiltText(models, records), text) << row.label;
            continue;
        }
        coordinate_manager manager;
        const wkt::geoid_model_list geoids(nullptr);
        init(geoids, models, records, manager, true);
        const int32_t wgs84 = manager.wgs84_datum_index(true);
        ASSERT_GE(wgs84, 0) << row.label;
        for (const auto& [datum, given] : row.chain.points) {
            uint16_t valid = 0;
            manager.set_source(given, wgs84, kind_geographic_degrees);
            manager.target(0, kind_projected_metres, &valid);
            EXPECT_TRUE(valid == 0 || valid >= 0x0100) << row.label << ": geo2 converts " << given.x << " " << given.y;
            EXPECT_NE(manager.last_refusal_text().find(row.why), std::string::npos)
                << row.label << ": " << manager.last_refusal_text();
        }
        EXPECT_EQ(BuiltText(models, records), "") << row.label;
    }
}

TEST_F(SetupRecordsDifferential, ShiftRecordsTheConversionDoesNotUseAreLeftAsideBesideTheirControl)
{
    VEXLO_REQUIRE_ORACLE(Through("+proj=utm +zone=31 +ellps=GRS80", {0.05, 0.8, 0.0}).has_value(),
                         "PROJ's C API (package libproj-dev)");
    // ED50 / UTM zone 31N (EPSG 23031) with ED50 to WGS 84 (1), EPSG 1133; the base point
    // E 500093.276 N 6095003.966 and points around it, given on WGS 84, and a point on ED50. The same without a WGS 84
    // datum: Pulkovo 1942 as datum 2, its record to ED50 that of Pulkovo 1942 to WGS 84 (EPSG
    // 1254) less ED50's, the points given on Pulkovo 1942.
    const auto utm31 = [](std::vector<std::string> names, std::vector<Ellipsoid> ellipsoids,
                          const std::array<double, 7>& shift) {
        DrawnChain c;
        c.names = std::move(names);
        c.ellipsoids = std::move(ellipsoids);
        c.projection.kind = 1;
        c.projection.lon0 = 3.0;
        c.projection.k = 0.9996;
        c.projection.fe = 500000.0;
        c.edges = {HelmertEdge(2, 1, true, shift, false)};
        for (const auto& [e, n] : {std::pair{500093.276, 6095003.966}, std::pair{430000.0, 6000000.0},
                                   std::pair{580000.0, 6210000.0}}) {
            const auto ed50 = ChainProject(c, {e, n, 0.0}, true);
            const auto given = ed50 ? AlongChain(c, 2, *ed50, false) : std::nullopt;
            EXPECT_TRUE(given.has_value()) << c.names[1] << " " << e << " " << n;
            c.points.push_back({2, {given ? given->x : 0.0, given ? given->y : 0.0, 0.0}});
        }
        c.points.push_back({1, {2.5, 55.0, 0.0}});
        return c;
    };
    const DrawnChain control = utm31({"ED50", "WGS 84"}, {kIntl, kWgs84}, {-87.0, -98.0, -121.0, 0.0, 0.0, 0.0, 0.0});
    const DrawnChain pulkovo =
        utm31({"ED50", "Pulkovo 1942"}, {kIntl, kKrassowsky}, {115.0, -32.0, 26.0, 0.0, 0.0, 0.0, 0.0});
    // The pair once more the other way round with its shift negated (listed first, so that it is
    // the record placed); a record naming a datum 3 the set-up lacks; one between datums 3 and 4,
    // which no record joins to the survey datum.
    DrawnChain repeated = control;
    repeated.extra = {HelmertEdge(2, 1, false, {87.0, 98.0, 121.0, 0.0, 0.0, 0.0, 0.0}, false)};
    DrawnChain absent = control;
    absent.extra = {HelmertEdge(3, 1, true, {-84.0, -97.0, -117.0, 0.0, 0.0, 0.0, 0.0}, false)};
    DrawnChain apart = control;
    apart.names = {"ED50", "WGS 84", "Local C", "Local D"};
    apart.ellipsoids = {kIntl, kWgs84, kBessel, kKrassowsky};
    apart.extra = {HelmertEdge(4, 3, true, {25.0, -141.0, -78.5, 0.0, 0.35, 0.736, 0.0}, false)};
    // Without a WGS 84 datum: a record naming datum 3, listed first, and one from datum 1 to a
    // datum 5, listed after the record the conversions use.
    DrawnChain pulkovo_absent = pulkovo;
    pulkovo_absent.extra = absent.extra;
    DrawnChain pulkovo_after = pulkovo;
    pulkovo_after.extra = {HelmertEdge(5, 1, false, {-84.0, -97.0, -117.0, 0.0, 0.0, 0.0, 0.0}, false)};
    pulkovo_after.extra_after = {1};
    struct Row {
        const char* label;
        DrawnChain chain;
        const char* left_aside; // in the classic's records left aside
    };
    const Row rows[] = {
        {"control", control, ""},
        {"the pair again, the other way round, negated", repeated,
         "datum shift record 2 (datum 2 to 1) repeats the shift of datum shift record 1 between datums 2 and 1"},
        {"a record naming datum 3", absent,
         "datum shift record 1 (datum 3 to 1) names datum 3, which the set-up does not have"},
        {"a record between datums 3 and 4", apart,
         "datum shift record 1 (datum 4 to 3) joins datums that no chain of datum shift records joins to datum 1"},
        {"no WGS 84 datum: control", pulkovo, ""},
        {"no WGS 84 datum, a record naming datum 3", pulkovo_absent,
         "datum shift record 1 (datum 3 to 1) names datum 3, which the set-up does not have"},
        {"no WGS 84 datum, a record naming datum 5 after the one used", pulkovo_after,
         "datum shift record 2 (datum 1 to 5) names datum 5, which the set-up does not have"},
    };
    wkt::shift_model_list models;
    models.load([&] { return Models(); });
    Tally tally;
    for (const Row& row : rows) {
        const std::string found = CompareChain(*this, row.chain, tally);
        EXPECT_TRUE(found.empty()) << row.label << "\n" << DescribeChain(row.chain) << found;
        const GeodeticSetupResult classic = ClassicAssembly(models, ChainRecords(row.chain));
        EXPECT_TRUE(classic.usable) << row.label << ": " << classic.problem;
        EXPECT_EQ(classic.left_aside, row.left_aside) << row.label;
    }
    EXPECT_EQ(tally.against_oracle, 7 * 2 * 2 * 4);

    // The contradiction: the pair once more with another shift refuses the set-up in both
    // libraries, every WGS 84 point with the reason.
    DrawnChain contradicting = control;
    contradicting.extra = {HelmertEdge(2, 1, true, {-84.0, -97.0, -117.0, 0.0, 0.0, 0.0, 0.0}, false)};
    const geodetic_record_map records = ChainRecords(contradicting);
    const char* why = "datum shift record 2 (datum 2 to 1) gives another shift between datums 2 and 1 than datum "
                      "shift record 1, which the set-up's conversions use";
    EXPECT_NE(ClassicAssembly(models, records).problem.find(why), std::string::npos);
    BothLibraries both(records, models, 1.0, 2);
    EXPECT_FALSE(both.classic_set_up());
    for (const auto& [datum, given] : contradicting.points) {
        for (const Reading& r : {both.geo2(given, 2, Form::geographic, 1, Form::projected),
                                 both.classic(given, 2, Form::geographic, 1, Form::projected)}) {
            EXPECT_FALSE(r.converted) << r.p.x << " " << r.p.y;
            EXPECT_NE(r.why.find(why), std::string::npos) << r.why;
        }
    }
}

TEST_F(SetupRecordsDifferential, CompanionsOfAShiftRecordMatchInEitherOrder)
{
    VEXLO_REQUIRE_ORACLE(Through("+proj=utm +zone=31 +ellps=GRS80", {0.05, 0.8, 0.0}).has_value(),
                         "PROJ's C API (package libproj-dev)");
    // A 10-parameter record with its centre, a time-dependent 7-parameter one with its rates and
    // epochs, and a time-dependent 10-parameter one with all three; each with its companions naming
    // the pair as the record does (the control) and the other way round.
    DrawnSetup base;
    base.family = Family::helmert;
    base.survey_name = "Local International 1924";
    base.survey_ellipsoid = kIntl;
    base.other_name = "WGS 84";
    base.projection.kind = 1;
    base.projection.lon0 = 9.0;
    base.projection.k = 0.9996;
    base.projection.fe = 500000.0;
    const double t[3] = {-89.5, -93.8, -123.1};
    const double r[3] = {0.0, 0.0, -0.156};
    for (int i = 0; i < 3; ++i) {
        base.t[i] = t[i];
        base.r[i] = r[i];
    }
    base.ds = 1.2;
    for (const auto& [lon, lat] : {std::pair{8.6, 50.1}, std::pair{9.9, 53.5}, std::pair{11.5, 48.1}}) {
        base.points.push_back({lon, lat, 0.0});
        base.where.push_back("inside");
    }
    std::vector<DrawnSetup> setups;
    for (const int32_t type : {10, 20, 30}) {
        DrawnSetup s = base;
        s.type = type;
        if (type != 20) {
            s.centre = true;
            s.c[0] = 4000000.0;
            s.c[1] = 700000.0;
            s.c[2] = 4900000.0;
        }
        if (type != 10) {
            s.epoch_kind = 1;
            s.t0 = 2005.0;
            s.t1 = 2020.0;
            s.rates_t[0] = 0.05;
            s.rates_t[1] = -0.04;
            s.rates_t[2] = 0.03;
            s.rates_r[2] = 0.002;
            s.rate_ds = -0.02;
        }
        for (const bool survey_first : {false, true}) {
            s.stored_survey_first = survey_first;
            setups.push_back(s);
        }
    }
    Tally tally;
    wkt::shift_model_list models;
    models.load([&] { return Models(); });
    for (DrawnSetup s : setups) {
        std::vector<point3> control;
        for (const bool reversed : {false, true}) {
            s.companions_reversed = reversed;
            for (const bool written_back : {false, true}) {
                std::string text;
                for (const Finding& finding : Compare(*this, s, tally, written_back)) {
                    text += finding.text + "\n";
                }
                EXPECT_TRUE(text.empty()) << Describe(s) << (written_back ? "\n  read from the formatter's records" : "")
                                          << "\n" << text;
            }
            // The same points in both orders (type 30 has no oracle: its control is the order of
            // the record).
            BothLibraries both(Records(s), models, 1.0, 2);
            for (size_t i = 0; i < s.points.size(); ++i) {
                const Reading g = both.geo2(s.points[i], 2, Form::geographic, 1, Form::projected);
                const Reading k = both.classic(s.points[i], 2, Form::geographic, 1, Form::projected);
                ASSERT_TRUE(g.converted && k.converted) << g.why << " / " << k.why;
                if (!reversed) {
                    control.push_back(k.p);
                    continue;
                }
                EXPECT_LE(Distance(g.p, control[i], Form::projected), kTolerance)
                    << Describe(s) << "\n  geo2 (" << g.p.x << ", " << g.p.y << ") against the control (" << control[i].x
                    << ", " << control[i].y << ")";
                EXPECT_LE(Distance(k.p, control[i], Form::projected), kTolerance) << Describe(s);
            }
        }
    }
    EXPECT_GT(tally.against_oracle, 0);
}

} // namespace setup_records_differential_test
