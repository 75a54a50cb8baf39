// The survey's coordinate-system texts, read back by the project's own WKT reader and by PROJ (its
// C API), point by point against the system the set-up's geodetic records define: the driver's
// text (BuildCrsWktFromHeaderRecords, what every Spd2 file holds) and the WKT writer's texts of the
// set-up in both its modes (compact and full). Set-ups are drawn at random (seeded): every
// projection kind the host's records hold, with the parameters of the projection sweep
// (projection_forms.h) and the tangent plane's own, every shift type the records hold (none; the
// Helmert forms: seven parameters in either convention, the rotations in arc-seconds or
// micro-radians, ten with their centre, time-dependent with rates and epochs, and time-dependent
// with a centre; Molodensky; the North Sea shift; the NTv2, RD and NADCON grids; the Irish
// polynomial; the types no library builds; and a record whose values define no shift), and the
// survey unit and the projection's unit each in metres, US survey feet and international feet. The
// scale factor of the kinds whose method takes none is drawn 0 (unused, as the writers leave it)
// or 1.
//
// Two roads, each within 1 cm:
// - the projection: points within 3 degrees of the origin on the survey datum onto its plane,
//   through the records (the control), the text read by the project's reader and the text read by
//   PROJ (in the text's unit), against PROJ's conversion of the drawn projection;
// - the shift: points of the other datum onto the survey datum, through the records and the text
//   read by the project's reader, against PROJ's form of the shift where it has the same formulas
//   (the Helmert forms; the time-dependent one with a centre as Molodensky-Badekas at the epoch of
//   the positions; the NTv2 and RD grids' horizontal shift), else against the records' own
//   conversion (which the differential test holds against PROJ and the classic geodesy): the text
//   converts where the records convert and refuses where they refuse. For the Helmert forms also
//   from the other datum onto the plane. PROJ takes no shift from the writers' TRANSFORM nodes,
//   which are the project's own: other programs get the survey's grid, not its tie to WGS 84.
// A record whose values define no shift gives no driver's text, and what the writer writes of such
// a set-up converts nothing the records refuse.
// PROJ 9.1's WKT 1 reader has no form of a few of these systems; they are listed below with the
// reason: PROJ must refuse their text, or read the system without its scale factor, or its
// reading is not held to the drawn system; they are counted and printed.
//
// Each kind's set-ups take the combinations of shift type and units in turn, so that every
// combination comes round within 135 set-ups of a kind. VEXLO_CRS_TEXT_SEED picks the first seed
// and VEXLO_CRS_TEXT_COUNT the number of set-ups per kind (4 by default, a few seconds: every shift
// type and every pair of units among them; the long test geodesy_crs_text_long runs 500, every
// combination for every kind).
#include "both_libraries.h"
#include "geo2/setup_records/setup_crs.h"
#include "geo2/wkt/geoid_model_list.h"
#include "geo2/wkt/shift_model_list.h"
#include "geo2/wkt/wkt_reader.h"
#include "geo2/wkt/wkt_writer.h"
#include "grid_fixtures.h"
#include "projection_forms.h"
#include "projection_records.h"
#include "setup/headers/hdr_list.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace setup_records_crs_text_test {

using namespace Vexlo::geo2;
using namespace geodesy_projection_forms;
using namespace geodesy_projection_records;
namespace b = setup_record_builders;

constexpr double kTolerance = 0.01; // metres
constexpr double kMetresPerDegree = 111320.0;
constexpr double kArcSecondsPerMicroradian = 0.206264806247;
constexpr double kUsFoot = 0.304800609601219;
constexpr double kFoot = 0.3048;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr const char* kSurveyDatum = "Survey datum";
constexpr const char* kNtf = "/usr/share/proj/ntf_r93.gsb";

const Ellipsoid kGrs80{"GRS 1980", 6378137.0, 298.257222101};
const Ellipsoid kWgs84Ellipsoid{"WGS 84", 6378137.0, 298.257223563};
const Ellipsoid kIntl{"International 1924", 6378388.0, 297.0};
const Ellipsoid kClarke1866{"Clarke 1866", 6378206.4, 294.978698213898};
const Ellipsoid kClarke1880Ign{"Clarke 1880 (IGN)", 6378249.2, 293.466021293627};
const Ellipsoid kBessel{"Bessel 1841", 6377397.155, 299.1528128};
const Ellipsoid kAiryModified{"Airy Modified 1849", 6377340.189, 299.3249646};

enum class Shift {
    none,
    seven,              // type 0, position vector
    seven_frame,        // type 0, coordinate frame
    seven_microradians, // type 0, the rotations in micro-radians
    centre,             // type 10 with its centre
    time_dependent,     // type 20 with rates and epochs
    centre_in_time,     // type 30 with its centre, rates and epochs
    molodensky,         // type 11
    north_sea,          // type 1
    ntv2,               // type 12
    rd,                 // type 9 with an NTv2 grid
    nadcon,             // type 2
    osi,                // type 7, the Irish polynomial
    not_built,          // types 4, 5, 8, 13, 14, 15, 19: no library builds them
    unusable,           // a Helmert record with a value that defines no shift
};
constexpr uint64_t kShiftCount = 15;

const char* ShiftName(Shift s)
{
    switch (s) {
    case Shift::none: return "no shift";
    case Shift::seven: return "seven parameters, position vector";
    case Shift::seven_frame: return "seven parameters, coordinate frame";
    case Shift::seven_microradians: return "seven parameters, micro-radians";
    case Shift::centre: return "ten parameters with their centre";
    case Shift::time_dependent: return "time-dependent";
    case Shift::centre_in_time: return "time-dependent with a centre";
    case Shift::molodensky: return "Molodensky";
    case Shift::north_sea: return "North Sea";
    case Shift::ntv2: return "NTv2";
    case Shift::rd: return "RD";
    case Shift::nadcon: return "NADCON";
    case Shift::osi: return "Irish polynomial";
    case Shift::not_built: return "a type no library builds";
    case Shift::unusable: return "a value that defines no shift";
    }
    return "?";
}

bool IsHelmert(Shift s)
{
    return s == Shift::seven || s == Shift::seven_frame || s == Shift::seven_microradians || s == Shift::centre ||
           s == Shift::time_dependent || s == Shift::centre_in_time;
}

struct Unit {
    const char* name;
    double metres;
};
const Unit kUnits[] = {{"meter", 1.0}, {"US survey foot", kUsFoot}, {"foot", kFoot}};

struct DrawnSetup {
    SweptSetup s;
    Shift shift = Shift::none;
    Unit survey = kUnits[0];
    Unit projection = kUnits[0];
    std::string other_name = "WGS 84"; // datum 2, joined to the survey datum (1) by the record 2 -> 1
    Ellipsoid other = kWgs84Ellipsoid;
    int32_t type = 0;
    int32_t id = 0;
    bool frame = false;        // coordinate frame
    bool microradians = false; // the rotations' unit
    double t[3] = {0, 0, 0};   // metres
    double r[3] = {0, 0, 0};   // arc-seconds, or micro-radians
    double ds = 0.0;           // ppm
    bool has_centre = false;
    double c[3] = {0, 0, 0}; // metres
    bool has_rates = false;
    double rates_t[3] = {0, 0, 0};
    double rates_r[3] = {0, 0, 0};
    double rate_ds = 0.0;
    double t0 = 2010.0; // the rates' epoch
    double t1 = 2024.5; // the epoch of the positions
    // A value that defines no shift: written at `bad_offset` of the first record of `bad_record`.
    int32_t bad_record = 0;
    size_t bad_offset = 0;
    double bad_value = 0.0;
    std::vector<point3> shift_points; // on datum 2: longitude, latitude
};

std::string Describe(const DrawnSetup& d)
{
    std::ostringstream o;
    o.precision(12);
    o << geodesy_projection_forms::Describe(d.s) << " h0 " << d.s.p.h0 << " theta " << d.s.p.theta << "\n  survey unit "
      << d.survey.name << ", projection unit " << d.projection.name << "; " << ShiftName(d.shift);
    if (d.shift != Shift::none) {
        o << " (type " << d.type << " id " << d.id << ") from \"" << d.other_name << "\" (" << d.other.name << ")"
          << ": t " << d.t[0] << " " << d.t[1] << " " << d.t[2] << " r " << d.r[0] << " " << d.r[1] << " " << d.r[2]
          << (d.microradians ? " urad" : " arc-s") << " ds " << d.ds << (d.frame ? " coordinate frame" : "");
    }
    if (d.has_centre) {
        o << " centre " << d.c[0] << " " << d.c[1] << " " << d.c[2];
    }
    if (d.has_rates) {
        o << " rates t " << d.rates_t[0] << " " << d.rates_t[1] << " " << d.rates_t[2] << " r " << d.rates_r[0] << " "
          << d.rates_r[1] << " " << d.rates_r[2] << " ds " << d.rate_ds << ", epochs " << d.t0 << " -> " << d.t1;
    }
    if (d.bad_record != 0) {
        o << "; record " << d.bad_record << " holds " << d.bad_value << " at offset " << d.bad_offset;
    }
    return o.str();
}

// ---- draws ----

Projection DrawTangentPlane(Draw& d)
{
    Projection p;
    p.kind = 12;
    p.lat0 = Angle(d, -80.0, 80.0);
    p.lon0 = Angle(d, -180.0, 180.0);
    p.fe = std::round(d.Uniform(-1e5, 1e5));
    p.fn = std::round(d.Uniform(-1e5, 1e5));
    p.h0 = std::round(d.Uniform(0.0, 100.0) * 100.0) / 100.0;
    p.theta = d.Chance(0.5) ? 0.0 : Angle(d, -30.0, 30.0);
    p.k = d.Chance(0.5) ? 1.0 : 0.9996;
    return p;
}

// The centre of the survey's area (within 100 km of the projection's origin), as such shifts
// have it.
void DrawCentre(Draw& d, DrawnSetup& out)
{
    const double lat = out.s.p.lat0 * kDegree;
    const double lon = out.s.p.lon0 * kDegree;
    const double centre[3] = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
    for (int i = 0; i < 3; ++i) {
        out.c[i] = std::round(6371000.0 * centre[i] + d.Uniform(-1e5, 1e5));
    }
    out.has_centre = true;
}

void DrawHelmert(Draw& d, DrawnSetup& out)
{
    for (int i = 0; i < 3; ++i) {
        out.t[i] = std::round(d.Uniform(-300.0, 300.0) * 1000.0) / 1000.0;
        out.r[i] = std::round(d.Uniform(-5.0, 5.0) * 1e4) / 1e4;
    }
    out.ds = std::round(d.Uniform(-10.0, 10.0) * 1e4) / 1e4;
}

void DrawRates(Draw& d, DrawnSetup& out)
{
    for (int i = 0; i < 3; ++i) {
        out.rates_t[i] = std::round(d.Uniform(-0.01, 0.01) * 1e5) / 1e5;
        out.rates_r[i] = std::round(d.Uniform(-0.001, 0.001) * 1e6) / 1e6;
    }
    out.rate_ds = std::round(d.Uniform(-0.01, 0.01) * 1e5) / 1e5;
    out.has_rates = true;
}

// Points of datum 2 around a place (degrees).
void AddShiftPoints(Draw& d, DrawnSetup& out, double lon, double lat, double spread)
{
    for (int i = 0; i < 4; ++i) {
        out.shift_points.push_back({lon + d.Uniform(-spread, spread), lat + d.Uniform(-spread, spread), 0.0});
    }
}

// Points within 3 degrees of the origin (of the pole, for a polar origin).
std::vector<point3> AreaPoints(Draw& d, const Projection& p)
{
    std::vector<point3> out;
    for (int i = 0; i < 6; ++i) {
        const double lat = std::clamp(p.lat0 + d.Uniform(-3.0, 3.0), -89.9, 89.9);
        out.push_back({std::remainder(p.lon0 + d.Uniform(-3.0, 3.0), 360.0), lat, 0.0});
    }
    return out;
}

// The shift drawn for a set-up: its records' values, the datum it joins and the points given there.
void DrawShift(Draw& d, DrawnSetup& out)
{
    switch (out.shift) {
    case Shift::none:
        return;
    case Shift::seven:
    case Shift::seven_frame:
    case Shift::seven_microradians:
    case Shift::centre:
    case Shift::time_dependent:
    case Shift::centre_in_time:
        DrawHelmert(d, out);
        out.frame = out.shift == Shift::seven_frame;
        out.microradians = out.shift == Shift::seven_microradians;
        out.type = out.shift == Shift::centre ? 10 : out.shift == Shift::time_dependent ? 20
                   : out.shift == Shift::centre_in_time ? 30 : 0;
        if (out.shift == Shift::centre || out.shift == Shift::centre_in_time) {
            DrawCentre(d, out);
        }
        if (out.shift == Shift::time_dependent || out.shift == Shift::centre_in_time) {
            DrawRates(d, out);
        }
        break;
    case Shift::unusable: {
        DrawHelmert(d, out);
        out.type = d.Pick(std::vector<int32_t>{0, 10, 20, 30});
        if (out.type == 10 || out.type == 30) {
            DrawCentre(d, out);
        }
        if (out.type == 20 || out.type == 30) {
            DrawRates(d, out);
        }
        // One value of the record or of a companion applied with it.
        std::vector<std::pair<int32_t, size_t>> fields;
        for (size_t at = 32; at <= 80; at += 8) {
            fields.emplace_back(rec_shift, at);
        }
        for (size_t at = 16; out.has_centre && at <= 32; at += 8) {
            fields.emplace_back(rec_shift_centre, at);
        }
        for (size_t at = 32; out.has_rates && at <= 80; at += 8) {
            fields.emplace_back(rec_shift_rates, at);
        }
        const auto [record, offset] = d.Pick(fields);
        out.bad_record = record;
        out.bad_offset = offset;
        out.bad_value = d.Pick(std::vector<double>{kInf, -kInf, std::nan(""), 1e300, -1e300});
        break;
    }
    case Shift::molodensky:
        for (int i = 0; i < 3; ++i) {
            out.t[i] = std::round(d.Uniform(-300.0, 300.0) * 1000.0) / 1000.0;
        }
        out.type = 11;
        break;
    case Shift::north_sea:
        // The North Sea shift runs from the datum on the International 1924 ellipsoid (ED50).
        out.s.ellipsoid = kIntl;
        out.type = 1;
        out.id = d.Pick(std::vector<int32_t>{0, 1, 101, 201});
        AddShiftPoints(d, out, 3.0, 59.0, 3.0);
        return;
    case Shift::ntv2:
    case Shift::rd:
        // France's NTv2 grid from NTF to RGF93, the RD shift with its Helmert part now and then.
        out.s.ellipsoid = kGrs80;
        out.other_name = "NTF";
        out.other = kClarke1880Ign;
        out.type = out.shift == Shift::rd ? 9 : 12;
        out.id = out.shift == Shift::rd ? 59 : 611;
        out.t[0] = out.shift == Shift::rd && d.Chance(0.5) ? 250.0 : 0.0;
        AddShiftPoints(d, out, 2.5, 46.5, 3.0);
        return;
    case Shift::nadcon:
        // The plane NADCON pair of the grid fixtures, from NAD27.
        out.s.ellipsoid = kClarke1866;
        out.type = 2;
        out.id = 610;
        AddShiftPoints(d, out, -96.4, 32.75, 2.5);
        return;
    case Shift::osi: {
        // TM75 to ETRS89 by the Irish polynomial with EPSG 1954's Helmert (coordinate frame).
        out.s.ellipsoid = kAiryModified;
        out.other_name = "ETRS89";
        out.other = kGrs80;
        out.type = 7;
        const double t[3] = {482.5, -130.6, 564.6};
        const double r[3] = {-1.042, -0.214, -0.631};
        for (int i = 0; i < 3; ++i) {
            out.t[i] = t[i];
            out.r[i] = r[i];
        }
        out.ds = 8.15;
        out.frame = true;
        AddShiftPoints(d, out, -8.0, 53.3, 1.5);
        return;
    }
    case Shift::not_built:
        out.other_name = "Amersfoort";
        out.other = kBessel;
        out.type = d.Pick(std::vector<int32_t>{4, 5, 8, 19, 13, 14, 15});
        out.t[0] = d.Chance(0.5) ? 565.0 : 0.0;
        break;
    }
    AddShiftPoints(d, out, out.s.p.lon0, std::clamp(out.s.p.lat0, -80.0, 80.0), 3.0);
}

// The set-up of `kind` drawn from `seed`, of the shift type and units of `combination`: the
// shift type runs through its 15 values and the pair of units through its 9 so that 135
// consecutive combinations hold every pair of them.
DrawnSetup DrawSetup(uint64_t seed, int32_t kind, uint64_t combination)
{
    DrawnSetup out;
    out.s.seed = seed;
    Draw d(seed * 1000 + static_cast<uint64_t>(kind) + 500);
    out.s.ellipsoid = d.Pick(kEllipsoids);
    out.s.p = kind == 12 ? DrawTangentPlane(d) : DrawProjection(d, kind);
    if (kind == 11 || kind == 18 || kind == 19 || kind == 22 ||
        (kind == 10 && out.s.p.sp1 != 0.0 && std::fabs(out.s.p.sp1) < 90.0)) {
        // No scale factor in the method: the field unused (0) or 1 (Michigan: its own factor).
        out.s.p.k = d.Chance(0.5) ? 0.0 : (kind == 22 && d.Chance(0.5) ? kMichiganScaling : 1.0);
    }
    // Now and then the forms PROJ reads of kinds it mostly cannot: a south orientated Transverse
    // Mercator without false origin, a Lambert of two parallels at scale 1.
    if (kind == 23 && d.Chance(0.5)) {
        out.s.p.fe = 0.0;
        out.s.p.fn = 0.0;
    }
    if (kind == 6 && d.Chance(0.5)) {
        out.s.p.k = 1.0;
    }
    out.shift = static_cast<Shift>(combination % kShiftCount);
    const uint64_t units = (combination + combination / kShiftCount) % 9;
    out.survey = kUnits[units % 3];
    out.projection = kUnits[units / 3];
    DrawShift(d, out);
    return out;
}

// ---- records ----

// A record of the shift's pair, from datum 2 to the survey datum (1).
std::string PairRecord(int32_t rec_id)
{
    std::string r = zero_record(rec_id);
    put_field(r, 0, int32_t{2});
    put_field(r, 4, int32_t{1});
    return r;
}

geodetic_record_map Records(const DrawnSetup& d)
{
    geodetic_record_map m;
    const Ellipsoid& e = d.s.ellipsoid;
    const double u = d.survey.metres;
    m[rec_survey_unit].push_back(b::survey_unit(d.survey.name, u));
    m[rec_datum].push_back(b::datum(1, kSurveyDatum, e.name, e.a, e.rf));
    m[rec_chart_datum].push_back(b::no_height_models());
    AddProjectionRecords(m, d.s.p, d.projection.metres, 0, 0);
    if (d.shift == Shift::none) {
        return m;
    }
    m[rec_datum].push_back(b::datum(2, d.other_name, d.other.name, d.other.a, d.other.rf));
    // The record's lengths in the survey unit.
    std::string shift = PairRecord(rec_shift);
    put_field(shift, 8, int32_t{d.frame ? 1 : 0});
    put_field(shift, 12, int32_t{d.microradians ? 1 : 0});
    put_field(shift, 16, d.id);
    put_field(shift, 20, d.type);
    for (size_t i = 0; i < 3; ++i) {
        put_field(shift, 32 + 8 * i, d.t[i] / u);
        put_field(shift, 56 + 8 * i, d.r[i]);
    }
    put_field(shift, 80, d.ds);
    m[rec_shift].push_back(shift);
    if (d.has_centre) {
        std::string centre = PairRecord(rec_shift_centre);
        put_field(centre, 8, int32_t{1});
        for (size_t i = 0; i < 3; ++i) {
            put_field(centre, 16 + 8 * i, d.c[i] / u);
        }
        m[rec_shift_centre].push_back(centre);
    }
    if (d.has_rates) {
        std::string rates = PairRecord(rec_shift_rates);
        for (size_t i = 0; i < 3; ++i) {
            put_field(rates, 32 + 8 * i, d.rates_t[i] / u);
            put_field(rates, 56 + 8 * i, d.rates_r[i]);
        }
        put_field(rates, 80, d.rate_ds);
        m[rec_shift_rates].push_back(rates);
        std::string epochs = PairRecord(rec_shift_epochs);
        put_field(epochs, 8, int32_t{1});
        put_field(epochs, 16, d.t0);
        put_field(epochs, 24, d.t1);
        m[rec_shift_epochs].push_back(epochs);
    }
    if (d.bad_record != 0) {
        put_field(m[d.bad_record].front(), d.bad_offset, d.bad_value);
    }
    return m;
}

// ---- the oracle ----

// The tangent plane in PROJ: the topocentric frame at the origin's height, then the record's false
// origin taken off, turned by the grid orientation and divided by the record's scale factor.
ProjForm TangentPlaneForm(const SweptSetup& s)
{
    const Projection& p = s.p;
    const std::string ell = " +a=" + Number(s.ellipsoid.a) + " +rf=" + Number(s.ellipsoid.rf);
    ProjForm f;
    f.step = "+proj=cart" + ell + " +step +proj=topocentric +lat_0=" + Number(p.lat0) + " +lon_0=" + Number(p.lon0) +
             " +h_0=" + Number(p.h0) + ell;
    const double c = std::cos(p.theta * kDegree) / p.k;
    const double sn = std::sin(p.theta * kDegree) / p.k;
    f.s11 = c;
    f.s12 = -sn;
    f.s21 = sn;
    f.s22 = c;
    f.xoff = -(c * p.fe - sn * p.fn);
    f.yoff = -(sn * p.fe + c * p.fn);
    return f;
}

std::optional<ProjForm> FormOfSetup(const SweptSetup& s)
{
    return s.p.kind == 12 ? std::optional<ProjForm>(TangentPlaneForm(s)) : FormOf(s);
}

// PROJ's Helmert step from datum 2 to the survey datum (cartesian), as the records define the
// shift: a time-dependent one at the epoch of the positions (given with each point), one with a
// centre and rates as the Molodensky-Badekas of its parameters moved to that epoch.
std::string HelmertStep(const DrawnSetup& d)
{
    const double rotation = d.microradians ? kArcSecondsPerMicroradian : 1.0;
    const double years = d.shift == Shift::centre_in_time ? d.t1 - d.t0 : 0.0;
    const auto at = [&](double value, double rate) { return Number(value + rate * years); };
    std::string step = std::string(d.has_centre ? "+proj=molobadekas" : "+proj=helmert") +
                       " +x=" + at(d.t[0], d.rates_t[0]) + " +y=" + at(d.t[1], d.rates_t[1]) +
                       " +z=" + at(d.t[2], d.rates_t[2]) + " +rx=" + at(d.r[0] * rotation, d.rates_r[0] * rotation) +
                       " +ry=" + at(d.r[1] * rotation, d.rates_r[1] * rotation) +
                       " +rz=" + at(d.r[2] * rotation, d.rates_r[2] * rotation) + " +s=" + at(d.ds, d.rate_ds) +
                       " +convention=" + (d.frame ? "coordinate_frame" : "position_vector");
    if (d.has_centre) {
        step += " +px=" + Number(d.c[0]) + " +py=" + Number(d.c[1]) + " +pz=" + Number(d.c[2]);
    }
    if (d.shift == Shift::time_dependent) {
        step += " +dx=" + Number(d.rates_t[0]) + " +dy=" + Number(d.rates_t[1]) + " +dz=" + Number(d.rates_t[2]) +
                " +drx=" + Number(d.rates_r[0] * rotation) + " +dry=" + Number(d.rates_r[1] * rotation) +
                " +drz=" + Number(d.rates_r[2] * rotation) + " +ds=" + Number(d.rate_ds) + " +t_epoch=" + Number(d.t0);
    }
    return step;
}

// A point of datum 2 on the survey datum (degrees; the height in metres for the Helmert forms)
// through PROJ's form of the shift; nullopt where PROJ has none of the same formulas (the records'
// conversion is then the reference) or gives no point.
struct ShiftOracle {
    bool applies = false;
    std::optional<point3> p;
};

ShiftOracle OnSurveyDatum(const DrawnSetup& d, const point3& given)
{
    const std::string degrees = "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad";
    const std::string back = " +step +proj=unitconvert +xy_in=rad +xy_out=deg";
    ShiftOracle o;
    if (IsHelmert(d.shift)) {
        const Ellipsoid& e = d.s.ellipsoid;
        o.applies = true;
        o.p = ProjPipeline(degrees + " +step +proj=cart +a=" + Number(d.other.a) + " +rf=" + Number(d.other.rf) +
                           " +step " + HelmertStep(d) + " +step +inv +proj=cart +a=" + Number(e.a) + " +rf=" +
                           Number(e.rf) + back)
                  .Run(given, false, d.shift == Shift::time_dependent ? d.t1 : 0.0);
    } else if (d.shift == Shift::ntv2 || d.shift == Shift::rd) {
        o.applies = true;
        o.p = ProjPipeline(degrees + " +step +proj=hgridshift +grids=" + kNtf + back).Run(given);
    }
    return o;
}

// ---- what PROJ 9.1's WKT 1 reader has no form of ----

enum class ProjReading { judged, refuses, without_scale, not_judged };

struct ProjLimit {
    ProjReading reading = ProjReading::judged;
    const char* reason = "";
};

ProjLimit ProjLimitOf(const SweptSetup& s)
{
    const Projection& p = s.p;
    switch (p.kind) {
    case 12:
        return {ProjReading::refuses, "PROJ has no tangent plane method"};
    case 20:
        return {ProjReading::refuses, "PROJ 9.1 has no west orientated Lambert conic conformal"};
    case 22:
        return {ProjReading::refuses, "PROJ 9.1 takes the Michigan Lambert only under its EPSG parameter names"};
    case 23:
        if (p.fe != 0.0 || p.fn != 0.0) {
            return {ProjReading::refuses,
                    "PROJ 9.1 takes a south orientated Transverse Mercator only with its false origin at 0"};
        }
        break;
    case 21:
        return {ProjReading::not_judged, "PROJ 9.1's Belgian Lambert does not turn the grid as EPSG's formula "
                                         "does (0.74 km from the guidance note's worked example)"};
    case 6:
        if (p.k != 1.0) {
            return {ProjReading::without_scale, "PROJ's WKT 1 Lambert conic of two parallels takes no scale factor"};
        }
        break;
    case 11:
        if (s.ellipsoid.a != 6378388.0) {
            return {ProjReading::not_judged,
                    "PROJ's nzmg takes International 1924's axis whatever the datum's ellipsoid is"};
        }
        break;
    case 15: case 16:
        return {ProjReading::not_judged, "PROJ's WKT 1 spherical equidistant cylindrical reads neither the standard "
                                         "parallel nor the sphere's radius"};
    default:
        break;
    }
    return {};
}

// ---- PROJ reading the text ----

class ProjText {
public:
    explicit ProjText(const std::string& text)
    {
        PJ* crs = proj_create(Context(), text.c_str());
        if (crs == nullptr) {
            return;
        }
        crs_.reset(crs);
        PJ* geographic = proj_crs_get_geodetic_crs(Context(), crs);
        if (geographic == nullptr) {
            return;
        }
        PjPtr base(geographic);
        PJ* op = proj_create_crs_to_crs_from_pj(Context(), geographic, crs, nullptr, nullptr);
        if (op == nullptr) {
            return;
        }
        PjPtr raw(op);
        // PROJ takes texts of methods it cannot run; what it runs has a PROJ string.
        if (proj_as_proj_string(Context(), crs, PJ_PROJ_5, nullptr) == nullptr) {
            return;
        }
        PJ* normal = proj_normalize_for_visualization(Context(), op);
        if (normal != nullptr) {
            op_.reset(normal);
        }
    }
    bool read() const { return op_ != nullptr; }
    // Longitude and latitude (degrees) of the text's geographic system onto its plane, in the
    // text's unit; nullopt where PROJ gives no finite point.
    std::optional<point3> Forward(const point3& g) const
    {
        if (!op_) {
            return std::nullopt;
        }
        proj_errno_reset(op_.get());
        const PJ_COORD c = proj_trans(op_.get(), PJ_FWD, proj_coord(g.x, g.y, 0.0, 0.0));
        if (proj_errno(op_.get()) != 0 || !std::isfinite(c.xy.x) || !std::isfinite(c.xy.y)) {
            return std::nullopt;
        }
        return point3{c.xy.x, c.xy.y, 0.0};
    }

private:
    PjPtr crs_;
    PjPtr op_;
};

// ---- the round trip ----

// A point through a set-up: of a datum (longitude, latitude; degrees) onto the survey datum's
// plane (metres) or geographic form, or its refusal with the reason.
struct Converted {
    bool ok = false;
    point3 p{};
    std::string why;
};

Converted OntoSurveyDatum(coordinate_manager& m, const point3& given, const std::string& datum, uint16_t kind)
{
    uint16_t valid = 0;
    m.set_source(given, datum, kind_geographic_degrees);
    Converted c;
    c.p = m.target(kSurveyDatum, kind, &valid);
    c.ok = valid != 0 && valid < 0x0100;
    c.why = m.last_refusal_text();
    return c;
}

Converted OntoThePlane(coordinate_manager& m, const point3& given, const std::string& datum)
{
    return OntoSurveyDatum(m, given, datum, kind_projected_metres);
}

// PROJ's point in the text's unit, in metres.
Converted ByProj(const std::optional<point3>& p, double metres_per_unit)
{
    const point3 q = p.value_or(point3{});
    return {p.has_value(), {q.x * metres_per_unit, q.y * metres_per_unit, 0.0}, "PROJ gives no point"};
}

uint64_t EnvironmentNumber(const char* name, uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr ? std::strtoull(text, nullptr, 10) : fallback;
}

std::string Text(const point3& p)
{
    char text[96];
    std::snprintf(text, sizeof text, "(%.9f, %.9f)", p.x, p.y);
    return text;
}

// Metres between two geographic points (degrees) near the latitude of `a`.
double GroundDistance(const point3& a, const point3& c)
{
    const double east = (a.x - c.x) * kMetresPerDegree * std::cos(a.y * kDegree);
    return std::hypot(east, (a.y - c.y) * kMetresPerDegree);
}

const std::vector<int32_t> kKinds = {1, 2, 3, 4, 23, 5, 20, 6, 21, 22, 19, 7, 8, 17, 9, 13, 10, 11, 15, 16, 18, 12};

struct Tally {
    int setups = 0;
    int texts = 0;
    std::map<std::string, int> not_judged;
    std::map<std::string, int> at_scale_one;
};

// One text of the set-up read back (`road` names it in the faults): by the project's reader and by
// PROJ, along both roads.
void CheckText(const DrawnSetup& d, const std::string& road, const std::string& text, coordinate_manager& records,
               Tally& tally, std::ostringstream& faults)
{
    ++tally.texts;
    const auto form = FormOfSetup(d.s);
    const Oracle oracle(d.s, *form);
    coordinate_manager from_text;
    wkt_reader reader;
    const bool read = reader.read_coordinate_manager(text, from_text, true);
    const ProjText proj(text);
    const ProjLimit limit = ProjLimitOf(d.s);
    if (!read) {
        faults << "the project's reader refuses " << road << ": " << reader.error_text << "\n";
    }
    // PROJ's reading of a text it has no form for: refused, or what the reason says.
    std::optional<Oracle> without_scale;
    SweptSetup unscaled = d.s;
    if (limit.reading == ProjReading::without_scale) {
        unscaled.p.k = 1.0;
        without_scale.emplace(unscaled, *FormOf(unscaled));
    }
    if (limit.reading == ProjReading::refuses && proj.read()) {
        faults << "PROJ reads " << road << ", which it was expected to refuse (" << limit.reason << ")\n";
    }
    if (limit.reading == ProjReading::judged && !proj.read()) {
        faults << "PROJ refuses " << road << "\n";
    }
    if (limit.reading == ProjReading::without_scale) {
        ++tally.at_scale_one[limit.reason];
    } else if (limit.reading != ProjReading::judged) {
        ++tally.not_judged[limit.reason];
    }
    const auto on_plane = [&](const std::string& what, const point3& given, const Converted& got,
                              const point3& expected) {
        if (!got.ok) {
            faults << what << " refuses " << Text(given) << ": " << got.why << "\n";
        } else if (!(std::hypot(got.p.x - expected.x, got.p.y - expected.y) <= kTolerance)) {
            faults << what << " puts " << Text(given) << " at " << Text(got.p) << ", "
                   << std::hypot(got.p.x - expected.x, got.p.y - expected.y) << " m from " << Text(expected) << "\n";
        }
    };
    // The tangent plane's grid position depends on the height the shift gives the point.
    const ProjPipeline with_height(Radians(form->step) + " +step +proj=affine +xoff=" + Number(form->xoff) +
                                   " +yoff=" + Number(form->yoff) + " +s11=" + Number(form->s11) +
                                   " +s12=" + Number(form->s12) + " +s21=" + Number(form->s21) +
                                   " +s22=" + Number(form->s22));
    // The projection, from the survey datum.
    Draw points(d.s.seed * 7919 + static_cast<uint64_t>(d.s.p.kind));
    for (const point3& given : AreaPoints(points, d.s.p)) {
        const auto want = oracle.Forward(given);
        if (!want) {
            faults << "the oracle has no grid point for " << Text(given) << "\n";
            continue;
        }
        if (read) {
            on_plane(road + " read back", given, OntoThePlane(from_text, given, kSurveyDatum), *want);
        }
        if (proj.read() && limit.reading != ProjReading::not_judged && limit.reading != ProjReading::refuses) {
            const auto expected = without_scale ? without_scale->Forward(given) : want;
            if (expected) {
                on_plane("PROJ reading " + road, given, ByProj(proj.Forward(given), d.survey.metres), *expected);
            }
        }
        // From datum 2 through the shift onto the plane, where PROJ has the shift's formulas.
        if (!read || !IsHelmert(d.shift)) {
            continue;
        }
        const auto on_survey = OnSurveyDatum(d, given).p;
        const auto shifted = !on_survey ? std::nullopt
                             : d.s.p.kind == 12 ? with_height.Run(*on_survey)
                                                : oracle.Forward(*on_survey);
        if (!shifted) {
            faults << "the oracle has no shifted grid point for " << Text(given) << "\n";
            continue;
        }
        on_plane(road + " read back, from " + d.other_name, given, OntoThePlane(from_text, given, d.other_name),
                 *shifted);
    }
    // The shift, from datum 2 onto the survey datum: against PROJ's form of it, else the records'.
    if (!read || d.shift == Shift::none) {
        return;
    }
    for (const point3& given : d.shift_points) {
        const ShiftOracle o = OnSurveyDatum(d, given);
        const Converted own = OntoSurveyDatum(records, given, d.other_name, kind_geographic_degrees);
        const Converted got = OntoSurveyDatum(from_text, given, d.other_name, kind_geographic_degrees);
        const bool known = o.applies ? o.p.has_value() : own.ok;
        const point3 expected = o.applies ? o.p.value_or(point3{}) : own.p;
        const char* reference = o.applies ? "PROJ's shift" : "the records";
        if (!known && got.ok) {
            faults << road << " read back converts " << Text(given) << " from " << d.other_name << " to "
                   << Text(got.p) << ", which " << reference << " refuse" << (o.applies ? "s" : "") << " ("
                   << own.why << ")\n";
        } else if (known && !got.ok) {
            faults << road << " read back refuses " << Text(given) << " from " << d.other_name << ": " << got.why
                   << "\n";
        } else if (known && !(GroundDistance(got.p, expected) <= kTolerance)) {
            faults << road << " read back puts " << Text(given) << " from " << d.other_name << " at "
                   << Text(got.p) << ", " << GroundDistance(got.p, expected) << " m from " << reference << " "
                   << Text(expected) << "\n";
        }
        // The height the shift gives (the Helmert forms and the RD shift's Helmert part), as the
        // records give it.
        if (known && got.ok && own.ok && !(std::fabs(got.p.z - own.p.z) * d.survey.metres <= kTolerance)) {
            faults << road << " read back gives " << Text(given) << " from " << d.other_name << " the height "
                   << got.p.z << ", the records " << own.p.z << "\n";
        }
    }
}

// The set-up's records and texts, each read back; the faults, empty when every road holds.
std::string CheckSetup(const DrawnSetup& d, const wkt::geoid_model_list& geoids, const wkt::shift_model_list& models,
                       Tally& tally)
{
    ++tally.setups;
    std::ostringstream faults;
    faults.precision(12);
    const auto form = FormOfSetup(d.s);
    if (!form) {
        return "no PROJ form of the drawn projection\n";
    }
    const geodetic_record_map records = Records(d);
    coordinate_manager from_records;
    db::init(geoids, models, records, from_records, true);
    // The controls: the records along both roads.
    const Oracle oracle(d.s, *form);
    Draw points(d.s.seed * 7919 + static_cast<uint64_t>(d.s.p.kind));
    for (const point3& given : AreaPoints(points, d.s.p)) {
        const auto want = oracle.Forward(given);
        const Converted got = OntoThePlane(from_records, given, kSurveyDatum);
        if (want && !(got.ok && std::hypot(got.p.x - want->x, got.p.y - want->y) <= kTolerance)) {
            faults << "the records (control) put " << Text(given) << " at " << Text(got.p) << " (" << got.why
                   << "), the oracle at " << Text(*want) << "\n";
        }
    }
    for (const point3& given : d.shift_points) {
        const ShiftOracle o = OnSurveyDatum(d, given);
        const Converted own = OntoSurveyDatum(from_records, given, d.other_name, kind_geographic_degrees);
        if (d.shift == Shift::unusable || d.shift == Shift::not_built) {
            if (own.ok) {
                faults << "the records (control) convert " << Text(given) << " from " << d.other_name
                       << ", a shift they do not define\n";
            }
        } else if (o.applies && o.p && !(own.ok && GroundDistance(own.p, *o.p) <= kTolerance)) {
            faults << "the records (control) put " << Text(given) << " from " << d.other_name << " at "
                   << Text(own.p) << " (" << own.why << "), PROJ's shift at " << Text(*o.p) << "\n";
        } else if (!o.applies && !own.ok) {
            // The reference of the texts: it must convert, or the texts are held to nothing.
            faults << "the records (control) refuse " << Text(given) << " from " << d.other_name << ": " << own.why
                   << "\n";
        }
    }
    // The driver's text: none where the records define no shift.
    CHdrList headers;
    for (const auto& [rec_id, list] : records) {
        for (const std::string& r : list) {
            headers.AddRecord(rec_id, static_cast<uint32_t>(r.size()), r.data(), -1);
        }
    }
    std::string driver;
    const bool built = db::BuildCrsWktFromHeaderRecords(headers, driver);
    if (d.shift == Shift::unusable && built) {
        faults << "the driver writes a text of records whose shift they do not define: " << driver << "\n";
    } else if (d.shift != Shift::unusable && !built) {
        faults << "the driver writes no text\n";
    } else if (built) {
        CheckText(d, "the driver's text", driver, from_records, tally, faults);
    }
    // The writer's texts of the set-up the records make, in both modes.
    for (const int32_t mode : {0, 1}) {
        coordinate_manager setup;
        db::init(geoids, models, records, setup, false);
        wkt_writer writer(mode);
        const std::string text = writer.write_string(setup, false);
        const std::string road = mode == 0 ? "the writer's compact text" : "the writer's full text";
        if (text.empty()) {
            faults << road << " is not written: " << writer.error_text << "\n";
        } else {
            CheckText(d, road, text, from_records, tally, faults);
        }
    }
    if (!faults.str().empty()) {
        faults << "the driver's text: " << driver << "\n";
    }
    return faults.str();
}

// Grid files where the records' shift models find them: France's NTv2 grid (PROJ's copy) and the
// plane NADCON pair of the grid fixtures.
class SetupRecordsCoordinateSystemText : public geodesy_grid_fixtures::ShiftGridFolders {
protected:
    void SetUp() override
    {
        ShiftGridFolders::SetUp();
        std::error_code ec;
        std::filesystem::copy_file(kNtf, shift_folder_ + "ntf_r93.gsb", ec);
        geodesy_grid_fixtures::WritePlaneNadcon(nadcon_folder_ + "plane.las", true);
        geodesy_grid_fixtures::WritePlaneNadcon(nadcon_folder_ + "plane.los", false);
        models_.load([this] {
            using geodesy_both_libraries::Model;
            return std::vector<std::shared_ptr<wkt::shift_model_info>>{
                Model(611, shift_folder_ + "ntf_r93.gsb", 9615), Model(59, shift_folder_ + "ntf_r93.gsb", 9282),
                Model(610, nadcon_folder_ + "plane", 9613)};
        });
        db::set_model_lists(&geoids_, &models_);
    }
    void TearDown() override
    {
        db::set_model_lists(nullptr, nullptr);
        ShiftGridFolders::TearDown();
    }
    bool OraclesPresent() const
    {
        return vexlo_test::oracle_present(VEXLO_HAVE_GEOGRAPHICLIB != 0,
                                          "GeographicLib's C++ library (libgeographiclib-dev)") &&
               vexlo_test::oracle_present(std::filesystem::exists(kNtf), "PROJ's grid ntf_r93.gsb (proj-data)");
    }

    wkt::shift_model_list models_;
    wkt::geoid_model_list geoids_{nullptr};
    Tally tally_;
};

TEST_F(SetupRecordsCoordinateSystemText, ReadsBackAsTheSurveysSystemInTheProjectsReaderAndInProj)
{
    if (!OraclesPresent()) {
        return;
    }
    const uint64_t first = EnvironmentNumber("VEXLO_CRS_TEXT_SEED", 1);
    const uint64_t count = EnvironmentNumber("VEXLO_CRS_TEXT_COUNT", 4);
    for (size_t k = 0; k < kKinds.size(); ++k) {
        for (uint64_t seed = first; seed < first + count; ++seed) {
            const DrawnSetup d = DrawSetup(seed, kKinds[k], seed - 1 + 4 * k);
            const std::string faults = CheckSetup(d, geoids_, models_, tally_);
            if (!faults.empty()) {
                ADD_FAILURE() << Describe(d) << "\n" << faults;
            }
        }
    }
    std::printf("[  COUNT   ] %d set-ups, %d texts read back\n", tally_.setups, tally_.texts);
    for (const auto& [reason, n] : tally_.at_scale_one) {
        std::printf("[  COUNT   ] PROJ's reading of %d texts held to the drawn system at scale 1: %s\n", n,
                    reason.c_str());
    }
    for (const auto& [reason, n] : tally_.not_judged) {
        std::printf("[ SKIPPED  ] PROJ's reading of %d texts not held to the drawn system: %s\n", n, reason.c_str());
    }
}

// Named set-ups beside their controls: UTM 31N on RGF93 with the NTv2 grid from NTF, its survey
// unit in US survey feet and in feet (in metres: the control); a Transverse Mercator defined in US
// survey feet with the survey unit in metres; Amersfoort / RD's stereographic with the ten
// parameters of Amersfoort to ETRS89 (EPSG 15739) and rates, epochs 2005 -> 2023.5, and the same
// without rates (type 10, the control); a seven-parameter record with a translation of -inf, not
// a number or 1e300 (no text), and finite (the control).
TEST_F(SetupRecordsCoordinateSystemText, NamedSetUpsReadBackBesideTheirControls)
{
    if (!OraclesPresent()) {
        return;
    }
    const auto utm31 = [](const Unit& survey) {
        DrawnSetup d;
        d.s.seed = 31;
        d.s.p.kind = 1;
        d.s.p.lon0 = 3.0;
        d.s.p.k = 0.9996;
        d.s.p.fe = 500000.0;
        d.survey = survey;
        d.shift = Shift::ntv2;
        Draw draw(31);
        DrawShift(draw, d);
        return d;
    };
    DrawnSetup feet_projection;
    feet_projection.s.seed = 2227;
    feet_projection.s.ellipsoid = kGrs80;
    feet_projection.s.p.kind = 3;
    feet_projection.s.p.lat0 = 36.5;
    feet_projection.s.p.lon0 = -120.5;
    feet_projection.s.p.k = 0.9999;
    feet_projection.s.p.fe = 2000000.0 * kUsFoot;
    feet_projection.s.p.fn = 500000.0 * kUsFoot;
    feet_projection.projection = kUnits[1];
    const auto amersfoort = [](Shift shift) {
        DrawnSetup d;
        d.s.seed = 28992;
        d.s.ellipsoid = kBessel;
        d.s.p.kind = 10;
        d.s.p.lat0 = 52.15616055555555;
        d.s.p.lon0 = 5.38763888888889;
        d.s.p.k = 0.9999079;
        d.s.p.fe = 155000.0;
        d.s.p.fn = 463000.0;
        d.shift = shift;
        d.other_name = "ETRS89";
        d.other = kGrs80;
        d.type = shift == Shift::centre ? 10 : 30;
        d.frame = true;
        const double t[3] = {-593.0297, -26.0038, -478.7534};
        const double r[3] = {0.4068573, -0.3507326, 1.8703473};
        const double c[3] = {3903453.1482, 368135.3134, 5012970.3051};
        for (int i = 0; i < 3; ++i) {
            d.t[i] = t[i];
            d.r[i] = r[i];
            d.c[i] = c[i];
        }
        d.ds = -4.0812;
        d.has_centre = true;
        if (shift == Shift::centre_in_time) {
            const double rates_t[3] = {0.0012, -0.0009, 0.0017};
            const double rates_r[3] = {0.00011, -0.00007, 0.00013};
            for (int i = 0; i < 3; ++i) {
                d.rates_t[i] = rates_t[i];
                d.rates_r[i] = rates_r[i];
            }
            d.rate_ds = 0.0021;
            d.has_rates = true;
            d.t0 = 2005.0;
            d.t1 = 2023.5;
        }
        Draw draw(28992);
        AddShiftPoints(draw, d, 5.4, 52.2, 1.0);
        return d;
    };
    const auto translated = [](double dx) {
        DrawnSetup d;
        d.s.seed = 23031;
        d.s.ellipsoid = kIntl;
        d.s.p.kind = 1;
        d.s.p.lon0 = 3.0;
        d.s.p.k = 0.9996;
        d.s.p.fe = 500000.0;
        d.shift = std::isfinite(dx) && dx < 1e6 ? Shift::seven : Shift::unusable;
        d.t[0] = -87.0;
        d.t[1] = -98.0;
        d.t[2] = -121.0;
        if (d.shift == Shift::unusable) {
            d.bad_record = rec_shift;
            d.bad_offset = 32;
            d.bad_value = dx;
        }
        Draw draw(23031);
        AddShiftPoints(draw, d, 3.0, 52.0, 2.0);
        return d;
    };
    const std::vector<std::pair<const char*, DrawnSetup>> rows = {
        {"NTF to RGF93 / UTM 31N in metres (control)", utm31(kUnits[0])},
        {"NTF to RGF93 / UTM 31N in US survey feet", utm31(kUnits[1])},
        {"NTF to RGF93 / UTM 31N in feet", utm31(kUnits[2])},
        {"a Transverse Mercator in US survey feet, the survey in metres", feet_projection},
        {"Amersfoort / RD, ten parameters (control)", amersfoort(Shift::centre)},
        {"Amersfoort / RD, ten parameters with rates, 2005 -> 2023.5", amersfoort(Shift::centre_in_time)},
        {"ED50 / UTM 31N, seven parameters (control)", translated(-87.0)},
        {"ED50 / UTM 31N, a translation of -inf", translated(-kInf)},
        {"ED50 / UTM 31N, a translation that is not a number", translated(std::nan(""))},
        {"ED50 / UTM 31N, a translation of 1e300", translated(1e300)},
    };
    for (const auto& [label, d] : rows) {
        EXPECT_EQ(CheckSetup(d, geoids_, models_, tally_), "") << label << "\n" << Describe(d);
    }
}

// Texts the driver stored before the projection's lengths were written in the system's unit: each
// length in the projection's own unit with that unit's UNIT node, inside a PROJCS of another unit
// (a Transverse Mercator in feet in a system in US survey feet; a Mercator in US survey feet in a
// system in metres). The project's reader takes such a length in its own UNIT and reads the system
// the set-up had, held here against PROJ's definition of it (the grid in the PROJCS's unit).
TEST_F(SetupRecordsCoordinateSystemText, TextsStoredByEarlierWritersReadAsTheirSystems)
{
    const std::string degree = R"(UNIT["degree",0.0174532925199433,AUTHORITY["EPSG","9102"]])";
    const std::string geogcs_wgs84 =
        R"(GEOGCS["Survey datum",DATUM["Survey datum",SPHEROID["WGS 84",6378137,298.257223563]],PRIMEM["Greenwich",0,)" +
        degree + R"(,AUTHORITY["EPSG","8901"]],)" + degree + "]";
    const std::string geogcs_airy =
        R"(GEOGCS["Survey datum",DATUM["Survey datum",SPHEROID["Airy 1830",6377563.396,299.3249646,UNIT["meter",1,)"
        R"(AUTHORITY["EPSG","9001"]]]],PRIMEM["Greenwich",0,)" + degree + R"(,AUTHORITY["EPSG","8901"]],)" + degree + "]";
    const std::string metadata =
        R"(METADATA["stored",PARAMETER["version",2],PARAMETER["timestamp","20261217T174636"],PARAMETER["type","Project"]])";
    struct row {
        std::string text;
        const char* proj; // PROJ's definition, the grid in metres
        double metres_per_unit;
        point3 centre; // of the points drawn
    };
    const std::vector<row> rows = {
        {R"(PROJCS["projection kind 4",)" + geogcs_wgs84 +
             R"(,PROJECTION_NAME["projection kind 4",AUTHORITY["EPSG","9807"]],PROJECTION["Transverse Mercator",)"
             R"(AUTHORITY["EPSG","9807"]],PARAMETER["latitude_of_origin",50.0752777777778,)" + degree +
             R"(],PARAMETER["central_meridian",-33.8541666666667,)" + degree +
             R"(],PARAMETER["false_easting",-2640203.4120735,UNIT["foot",0.3048,AUTHORITY["EPSG","9002"]]],)"
             R"(PARAMETER["false_northing",-3003631.8897638,UNIT["foot",0.3048,AUTHORITY["EPSG","9002"]]],)"
             R"(PARAMETER["scale_factor",0.9998758],UNIT["US survey foot",0.304800609601219,AUTHORITY["EPSG","9003"]]],)" +
             metadata,
         "+proj=tmerc +lat_0=50.0752777777778 +lon_0=-33.8541666666667 +k_0=0.9998758 +x_0=-804734 +y_0=-915507 "
         "+ellps=WGS84",
         kUsFoot, {-34.0, 51.0, 0.0}},
        {R"(PROJCS["projection kind 7",)" + geogcs_airy +
             R"(,PROJECTION_NAME["projection kind 7",AUTHORITY["EPSG","9804"]],PROJECTION["Mercator 2SP",)"
             R"(AUTHORITY["EPSG","9805"]],PARAMETER["central_meridian",124.9544444444444,)" + degree +
             R"(],PARAMETER["false_easting",1253353.7925,UNIT["US survey foot",0.304800609601219,AUTHORITY["EPSG","9003"]]],)"
             R"(PARAMETER["false_northing",10067017.2675,UNIT["US survey foot",0.304800609601219,AUTHORITY["EPSG","9003"]]],)"
             R"(PARAMETER["standard_parallel_1",48.7627777777778,)" + degree +
             R"(],UNIT["meter",1,AUTHORITY["EPSG","9001"]]],)" + metadata,
         "+proj=merc +lat_ts=48.7627777777778 +lon_0=124.9544444444444 +x_0=382023 +y_0=3068433 "
         "+ellps=airy",
         1.0, {125.0, 48.0, 0.0}},
    };
    for (const row& r : rows) {
        coordinate_manager stored;
        wkt_reader reader;
        ASSERT_TRUE(reader.read_coordinate_manager(r.text, stored, true)) << reader.error_text << "\n" << r.text;
        EXPECT_NEAR(stored.linear_unit().factor, r.metres_per_unit, 1e-15) << r.text;
        const ProjPipeline proj("+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step " +
                                std::string(r.proj));
        for (const double dlon : {-2.0, 0.0, 1.5}) {
            for (const double dlat : {-1.0, 0.5, 2.0}) {
                const point3 given{r.centre.x + dlon, r.centre.y + dlat, 0.0};
                const auto want = proj.Run(given);
                ASSERT_TRUE(want.has_value()) << r.proj;
                const Converted got = OntoThePlane(stored, given, kSurveyDatum);
                EXPECT_TRUE(got.ok && std::hypot(got.p.x - want->x, got.p.y - want->y) <= kTolerance)
                    << Text(given) << " at " << Text(got.p) << " (" << got.why << "), PROJ at " << Text(*want) << "\n"
                    << r.text;
            }
        }
    }
}

// Mercator systems as the project's formatter writes them into records: a standard parallel
// (variant B: EPSG 5641 SIRGAS 2000 / Brazil Mercator, 3388 Pulkovo 1942 / Caspian Sea Mercator,
// 3994 WGS 84 / Mercator 41) as the scale at the equator it gives, named by the method the
// system had ("Mercator 2SP"); beside the control of a scale factor (EPSG 3000 Segara / NEIEZ),
// and the same records with a latitude of origin of 10 degrees, where the false origin lies
// (the scale factor 0.997 then is the radius a k0). Each is held to PROJ's own EPSG definition
// of the system (the last with its false origin moved there): the records in geo2, the text
// written from them read back by the project's reader, and the text read by PROJ.
TEST_F(SetupRecordsCoordinateSystemText, MercatorSystemsReadBackAsThemselves)
{
    struct row {
        int epsg;
        const char* name;
        Ellipsoid ellipsoid;
        double lat0, lon0, fe, fn;
        double standard_parallel; // 0: the scale factor k
        double k;
    };
    const Ellipsoid grs80{"GRS 1980", 6378137.0, 298.257222101};
    const Ellipsoid krassowsky{"Krassowsky 1940", 6378245.0, 298.3};
    const Ellipsoid wgs84{"WGS 84", 6378137.0, 298.257223563};
    const Ellipsoid bessel{"Bessel 1841", 6377397.155, 299.1528128};
    const std::vector<row> rows{
        {5641, "Mercator 2SP", grs80, 0.0, -43.0, 5000000.0, 10000000.0, -2.0, 0.0},
        {3388, "Mercator 2SP", krassowsky, 0.0, 51.0, 0.0, 0.0, 42.0, 0.0},
        {3994, "Mercator 2SP", wgs84, 0.0, 100.0, 0.0, 0.0, -41.0, 0.0},
        {3000, "Mercator 1SP", bessel, 0.0, 110.0, 3900000.0, 900000.0, 0.0, 0.997},
        {3000, "Mercator 1SP", bessel, 10.0, 110.0, 3900000.0, 900000.0, 0.0, 0.997},
    };
    const wkt::shift_model_list models;
    const wkt::geoid_model_list geoids(nullptr);
    db::set_model_lists(&geoids, &models);
    for (const row& r : rows) {
        const std::string label = "EPSG:" + std::to_string(r.epsg) + " latitude of origin " + Number(r.lat0);
        SweptSetup s;
        s.ellipsoid = r.ellipsoid;
        s.p.kind = 7;
        s.p.lat0 = r.lat0;
        s.p.lon0 = r.lon0;
        s.p.fe = r.fe;
        s.p.fn = r.fn;
        s.p.k = r.k;
        if (r.standard_parallel != 0.0) {
            // The scale at the standard parallel, cos p / sqrt(1 - e^2 sin^2 p).
            const double f = 1.0 / r.ellipsoid.rf;
            const double e2 = f * (2.0 - f);
            const double p = r.standard_parallel * kDegree;
            s.p.k = std::cos(p) / std::sqrt(1.0 - e2 * std::sin(p) * std::sin(p));
        }
        geodetic_record_map records;
        records[rec_survey_unit].push_back(b::survey_unit("meter", 1.0));
        records[rec_datum].push_back(b::datum(1, kSurveyDatum, r.ellipsoid.name, r.ellipsoid.a, r.ellipsoid.rf));
        records[rec_chart_datum].push_back(b::no_height_models());
        AddProjectionRecords(records, s.p, 1.0, 0, 0);
        records[rec_projection].front().replace(16, 60, std::string(60, '\0'));
        records[rec_projection].front().replace(16, std::strlen(r.name), r.name);
        CHdrList headers;
        for (const auto& [rec_id, list] : records) {
            for (const std::string& record : list) {
                headers.AddRecord(rec_id, static_cast<uint32_t>(record.size()), record.data(), -1);
            }
        }
        std::string text;
        ASSERT_TRUE(db::BuildCrsWktFromHeaderRecords(headers, text)) << label;
        coordinate_manager from_records;
        db::init(geoids, models, records, from_records, true);
        coordinate_manager from_text;
        wkt_reader reader;
        EXPECT_TRUE(reader.read_coordinate_manager(text, from_text, true)) << label << ": " << reader.error_text;
        const ProjText epsg("EPSG:" + std::to_string(r.epsg));
        const ProjText proj(text);
        ASSERT_TRUE(epsg.read()) << label;
        EXPECT_TRUE(proj.read()) << label << ": PROJ refuses " << text;
        // The false origin where the records put it: at the latitude of origin.
        const auto origin = epsg.Forward({r.lon0, r.lat0, 0.0});
        ASSERT_TRUE(origin.has_value()) << label;
        const double dy = r.fn - origin->y;
        for (const double dlat : {-2.0, 0.0, 0.5, 3.0}) {
            for (const double dlon : {-3.0, 0.0, 1.5}) {
                const double lat = (r.standard_parallel != 0.0 ? r.standard_parallel : r.lat0) + dlat;
                const point3 given{r.lon0 + dlon, lat, 0.0};
                const auto want = epsg.Forward(given);
                ASSERT_TRUE(want.has_value()) << label;
                const point3 expected{want->x, want->y + dy, 0.0};
                const std::pair<const char*, Converted> roads[] = {
                    {"the records", OntoThePlane(from_records, given, kSurveyDatum)},
                    {"the text read back", OntoThePlane(from_text, given, kSurveyDatum)},
                    {"PROJ reading the text", ByProj(proj.Forward(given), 1.0)}};
                for (const auto& [road, got] : roads) {
                    EXPECT_TRUE(got.ok && std::hypot(got.p.x - expected.x, got.p.y - expected.y) <= kTolerance)
                        << label << ": " << road << " puts " << Text(given) << " at " << Text(got.p) << " ("
                        << got.why << "), PROJ's own definition at " << Text(expected) << "\n" << text;
                }
            }
        }
    }
    db::set_model_lists(nullptr, nullptr);
}

} // namespace setup_records_crs_text_test
