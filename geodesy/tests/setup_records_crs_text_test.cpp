// The survey's coordinate-system text as the driver writes it from the set-up's geodetic records
// (BuildCrsWktFromHeaderRecords), read back by the project's own WKT reader and by PROJ (its C
// API), against PROJ's conversion of the system the records define. Set-ups are drawn at random
// (seeded): every projection kind the host's records hold, with the parameters of the projection
// sweep (projection_forms.h) and the tangent plane's own, on a survey datum joined to WGS 84 by
// each kind of Helmert shift the records hold (none; seven parameters in either convention, the
// rotations in arc-seconds or micro-radians; ten parameters with their centre; time-dependent,
// with its rates and epochs). The scale factor of the kinds whose method takes none is drawn 0
// (unused, as the writers leave it) or 1.
//
// Every point lies within 3 degrees of the projection's origin. Three roads, each within 1 cm of
// PROJ's conversion of the drawn system:
// - the control: the records read by geo2's set-up reader, which the text is written from;
// - the text read by the project's reader, from the survey datum and from WGS 84 through the
//   text's shift;
// - the text read by PROJ, from the survey datum (PROJ takes no shift from the writer's TRANSFORM
//   nodes, which are the project's own).
// PROJ 9.1's WKT 1 reader has no form of a few of these systems; they are listed below with the
// reason: PROJ must refuse their text, or read the system without its scale factor, or its
// reading is not held to the drawn system; they are counted and printed.
//
// VEXLO_CRS_TEXT_SEED picks the first seed and VEXLO_CRS_TEXT_COUNT the number of set-ups per
// kind (4 by default, a few seconds; the long test geodesy_crs_text_long runs 500).
#include "geo2/setup_records/setup_crs.h"
#include "geo2/wkt/geoid_model_list.h"
#include "geo2/wkt/shift_model_list.h"
#include "geo2/wkt/wkt_reader.h"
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
constexpr double kArcSecondsPerMicroradian = 0.206264806247;
constexpr const char* kSurveyDatum = "Survey datum";
constexpr const char* kWgs84 = "WGS 84";

enum class Shift { none, seven, seven_frame, seven_microradians, centre, time_dependent };

const char* ShiftName(Shift s)
{
    switch (s) {
    case Shift::none: return "no shift";
    case Shift::seven: return "seven parameters, position vector";
    case Shift::seven_frame: return "seven parameters, coordinate frame";
    case Shift::seven_microradians: return "seven parameters, micro-radians";
    case Shift::centre: return "ten parameters with their centre";
    case Shift::time_dependent: return "time-dependent, epochs 2010 -> 2024.5";
    }
    return "?";
}

struct DrawnSetup {
    SweptSetup s;
    Shift shift = Shift::none;
    double t[3] = {0, 0, 0}; // metres
    double r[3] = {0, 0, 0}; // arc-seconds, micro-radians for Shift::seven_microradians
    double ds = 0.0;         // ppm
    double c[3] = {0, 0, 0}; // the centre, metres
    double rates_t[3] = {0, 0, 0};
    double rates_r[3] = {0, 0, 0};
    double rate_ds = 0.0;
};

std::string Describe(const DrawnSetup& d)
{
    std::ostringstream o;
    o.precision(12);
    o << geodesy_projection_forms::Describe(d.s) << " h0 " << d.s.p.h0 << " theta " << d.s.p.theta << "\n  "
      << ShiftName(d.shift);
    if (d.shift != Shift::none) {
        o << ": t " << d.t[0] << " " << d.t[1] << " " << d.t[2] << " r " << d.r[0] << " " << d.r[1] << " " << d.r[2]
          << " ds " << d.ds;
    }
    if (d.shift == Shift::centre) {
        o << " centre " << d.c[0] << " " << d.c[1] << " " << d.c[2];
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

DrawnSetup DrawSetup(uint64_t seed, int32_t kind)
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
    out.shift = static_cast<Shift>(d.Integer(0, 5));
    if (out.shift != Shift::none) {
        for (int i = 0; i < 3; ++i) {
            out.t[i] = std::round(d.Uniform(-300.0, 300.0) * 1000.0) / 1000.0;
            out.r[i] = std::round(d.Uniform(-5.0, 5.0) * 1e4) / 1e4;
        }
        out.ds = std::round(d.Uniform(-10.0, 10.0) * 1e4) / 1e4;
    }
    if (out.shift == Shift::centre) {
        // The centre of the survey's area (within 100 km of its origin), as such shifts have it.
        const double lat = out.s.p.lat0 * kDegree;
        const double lon = out.s.p.lon0 * kDegree;
        const double centre[3] = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
        for (int i = 0; i < 3; ++i) {
            out.c[i] = std::round(6371000.0 * centre[i] + d.Uniform(-1e5, 1e5));
        }
    }
    if (out.shift == Shift::time_dependent) {
        for (int i = 0; i < 3; ++i) {
            out.rates_t[i] = std::round(d.Uniform(-0.01, 0.01) * 1e5) / 1e5;
            out.rates_r[i] = std::round(d.Uniform(-0.001, 0.001) * 1e6) / 1e6;
        }
        out.rate_ds = std::round(d.Uniform(-0.01, 0.01) * 1e5) / 1e5;
    }
    return out;
}

// ---- records ----

// A record of the shift's pair, from WGS 84 (datum 2) to the survey datum (1).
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
    m[rec_survey_unit].push_back(b::survey_unit("meter", 1.0));
    m[rec_datum].push_back(b::datum(1, kSurveyDatum, e.name, e.a, e.rf));
    m[rec_chart_datum].push_back(b::no_height_models());
    AddProjectionRecords(m, d.s.p, 1.0, 0, 0);
    if (d.shift == Shift::none) {
        return m;
    }
    m[rec_datum].push_back(b::datum(2, kWgs84, "WGS 84", 6378137.0, 298.257223563));
    std::string shift = PairRecord(rec_shift);
    put_field(shift, 8, int32_t{d.shift == Shift::seven_frame ? 1 : 0});
    put_field(shift, 12, int32_t{d.shift == Shift::seven_microradians ? 1 : 0});
    put_field(shift, 20, int32_t{d.shift == Shift::centre ? 10 : d.shift == Shift::time_dependent ? 20 : 0});
    for (size_t i = 0; i < 3; ++i) {
        put_field(shift, 32 + 8 * i, d.t[i]);
        put_field(shift, 56 + 8 * i, d.r[i]);
    }
    put_field(shift, 80, d.ds);
    m[rec_shift].push_back(shift);
    if (d.shift == Shift::centre) {
        std::string centre = PairRecord(rec_shift_centre);
        put_field(centre, 8, int32_t{1});
        for (size_t i = 0; i < 3; ++i) {
            put_field(centre, 16 + 8 * i, d.c[i]);
        }
        m[rec_shift_centre].push_back(centre);
    }
    if (d.shift == Shift::time_dependent) {
        std::string rates = PairRecord(rec_shift_rates);
        for (size_t i = 0; i < 3; ++i) {
            put_field(rates, 32 + 8 * i, d.rates_t[i]);
            put_field(rates, 56 + 8 * i, d.rates_r[i]);
        }
        put_field(rates, 80, d.rate_ds);
        m[rec_shift_rates].push_back(rates);
        std::string epochs = PairRecord(rec_shift_epochs);
        put_field(epochs, 8, int32_t{1});
        put_field(epochs, 16, 2010.0);
        put_field(epochs, 24, 2024.5);
        m[rec_shift_epochs].push_back(epochs);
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

// PROJ's step from WGS 84 to the survey datum (cartesian), as the record defines the shift.
std::string ShiftStep(const DrawnSetup& d)
{
    const double rotation = d.shift == Shift::seven_microradians ? kArcSecondsPerMicroradian : 1.0;
    std::string step = std::string(d.shift == Shift::centre ? "+proj=molobadekas" : "+proj=helmert") +
                       " +x=" + Number(d.t[0]) + " +y=" + Number(d.t[1]) + " +z=" + Number(d.t[2]) +
                       " +rx=" + Number(d.r[0] * rotation) + " +ry=" + Number(d.r[1] * rotation) +
                       " +rz=" + Number(d.r[2] * rotation) + " +s=" + Number(d.ds) + " +convention=" +
                       (d.shift == Shift::seven_frame ? "coordinate_frame" : "position_vector");
    if (d.shift == Shift::centre) {
        step += " +px=" + Number(d.c[0]) + " +py=" + Number(d.c[1]) + " +pz=" + Number(d.c[2]);
    }
    if (d.shift == Shift::time_dependent) {
        step += " +dx=" + Number(d.rates_t[0]) + " +dy=" + Number(d.rates_t[1]) + " +dz=" + Number(d.rates_t[2]) +
                " +drx=" + Number(d.rates_r[0]) + " +dry=" + Number(d.rates_r[1]) + " +drz=" +
                Number(d.rates_r[2]) + " +ds=" + Number(d.rate_ds) + " +t_epoch=2010";
    }
    return step;
}

// A point of WGS 84 on the survey datum (degrees), through PROJ.
std::optional<point3> OnSurveyDatum(const DrawnSetup& d, const point3& wgs84)
{
    const Ellipsoid& e = d.s.ellipsoid;
    const std::string pipeline = "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=cart "
                                 "+ellps=WGS84 +step " + ShiftStep(d) + " +step +inv +proj=cart +a=" + Number(e.a) +
                                 " +rf=" + Number(e.rf) + " +step +proj=unitconvert +xy_in=rad +xy_out=deg";
    return ProjPipeline(pipeline).Run(wgs84, false, d.shift == Shift::time_dependent ? 2024.5 : 0.0);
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
    // Longitude and latitude (degrees) of the text's geographic system onto its plane; nullopt where
    // PROJ gives no finite point.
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

// A point of a datum (longitude, latitude; degrees) on the survey datum's plane through a set-up,
// or its refusal with the reason.
struct Converted {
    bool ok = false;
    point3 p{};
    std::string why;
};

Converted OntoThePlane(coordinate_manager& m, const point3& given, const char* datum)
{
    uint16_t valid = 0;
    m.set_source(given, datum, kind_geographic_degrees);
    Converted c;
    c.p = m.target(kSurveyDatum, kind_projected_metres, &valid);
    c.ok = valid != 0 && valid < 0x0100;
    c.why = m.last_refusal_text();
    return c;
}

Converted ByProj(const std::optional<point3>& p)
{
    return {p.has_value(), p.value_or(point3{}), "PROJ gives no point"};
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

const std::vector<int32_t> kKinds = {1, 2, 3, 4, 23, 5, 20, 6, 21, 22, 19, 7, 8, 17, 9, 13, 10, 11, 15, 16, 18, 12};

TEST(SetupRecordsCoordinateSystemText, ReadsBackAsTheSurveysSystemInTheProjectsReaderAndInProj)
{
    if (!vexlo_test::oracle_present(VEXLO_HAVE_GEOGRAPHICLIB != 0,
                                    "GeographicLib's C++ library (libgeographiclib-dev)")) {
        return;
    }
    const uint64_t first = EnvironmentNumber("VEXLO_CRS_TEXT_SEED", 1);
    const uint64_t count = EnvironmentNumber("VEXLO_CRS_TEXT_COUNT", 4);
    const wkt::shift_model_list models;
    const wkt::geoid_model_list geoids(nullptr);
    db::set_model_lists(&geoids, &models);
    std::map<std::string, int> not_judged;
    std::map<std::string, int> at_scale_one;
    int judged = 0;
    for (const int32_t kind : kKinds) {
        for (uint64_t seed = first; seed < first + count; ++seed) {
            const DrawnSetup d = DrawSetup(seed, kind);
            const auto form = FormOfSetup(d.s);
            ASSERT_TRUE(form.has_value()) << Describe(d);
            const Oracle oracle(d.s, *form);
            const ProjPipeline with_height(Radians(form->step) + " +step +proj=affine +xoff=" + Number(form->xoff) +
                                           " +yoff=" + Number(form->yoff) + " +s11=" + Number(form->s11) +
                                           " +s12=" + Number(form->s12) + " +s21=" + Number(form->s21) +
                                           " +s22=" + Number(form->s22));
            const geodetic_record_map records = Records(d);
            CHdrList headers;
            for (const auto& [rec_id, list] : records) {
                for (const std::string& r : list) {
                    headers.AddRecord(rec_id, static_cast<uint32_t>(r.size()), r.data(), -1);
                }
            }
            std::string text;
            ASSERT_TRUE(db::BuildCrsWktFromHeaderRecords(headers, text)) << Describe(d);
            coordinate_manager from_records;
            db::init(geoids, models, records, from_records, true);
            coordinate_manager from_text;
            wkt_reader reader;
            const bool read = reader.read_coordinate_manager(text, from_text, true);
            const ProjText proj(text);
            const ProjLimit limit = ProjLimitOf(d.s);
            std::ostringstream faults;
            faults.precision(12);
            if (!read) {
                faults << "the project's reader refuses the text: " << reader.error_text << "\n";
            }
            // PROJ's reading of a text it has no form for: refused, or what the reason says.
            std::optional<Oracle> without_scale;
            SweptSetup unscaled = d.s;
            if (limit.reading == ProjReading::without_scale) {
                unscaled.p.k = 1.0;
                without_scale.emplace(unscaled, *FormOf(unscaled));
            }
            if (limit.reading == ProjReading::refuses && proj.read()) {
                faults << "PROJ reads a text it was expected to refuse (" << limit.reason << ")\n";
            }
            if (limit.reading == ProjReading::judged && !proj.read()) {
                faults << "PROJ refuses the text\n";
            }
            if (limit.reading == ProjReading::without_scale) {
                ++at_scale_one[limit.reason];
            } else if (limit.reading != ProjReading::judged) {
                ++not_judged[limit.reason];
            }
            Draw points(d.s.seed * 7919 + static_cast<uint64_t>(kind));
            for (const point3& given : AreaPoints(points, d.s.p)) {
                // From the survey datum.
                const auto want = oracle.Forward(given);
                if (!want) {
                    faults << "the oracle has no grid point for " << Text(given) << "\n";
                    continue;
                }
                const auto check = [&](const char* road, const Converted& got, const point3& expected) {
                    if (!got.ok) {
                        faults << road << " refuses " << Text(given) << ": " << got.why << "\n";
                    } else if (!(std::hypot(got.p.x - expected.x, got.p.y - expected.y) <= kTolerance)) {
                        faults << road << " puts " << Text(given) << " at " << Text(got.p) << ", "
                               << std::hypot(got.p.x - expected.x, got.p.y - expected.y) << " m from "
                               << Text(expected) << "\n";
                    }
                };
                check("the records (control)", OntoThePlane(from_records, given, kSurveyDatum), *want);
                if (read) {
                    check("the text read back", OntoThePlane(from_text, given, kSurveyDatum), *want);
                }
                if (proj.read() && limit.reading != ProjReading::not_judged &&
                    limit.reading != ProjReading::refuses) {
                    const auto expected = without_scale ? without_scale->Forward(given) : want;
                    if (expected) {
                        check("PROJ reading the text", ByProj(proj.Forward(given)), *expected);
                    }
                }
                // From WGS 84, through the shift.
                if (d.shift == Shift::none) {
                    continue;
                }
                const auto on_survey = OnSurveyDatum(d, given);
                // The tangent plane's grid position depends on the height the shift gives the point.
                const auto shifted = !on_survey ? std::nullopt
                                     : kind == 12 ? with_height.Run(*on_survey)
                                                  : oracle.Forward(*on_survey);
                if (!shifted) {
                    faults << "the oracle has no shifted grid point for " << Text(given) << "\n";
                    continue;
                }
                check("the records from WGS 84 (control)", OntoThePlane(from_records, given, kWgs84), *shifted);
                if (read) {
                    check("the text read back, from WGS 84", OntoThePlane(from_text, given, kWgs84), *shifted);
                }
            }
            ++judged;
            if (!faults.str().empty()) {
                ADD_FAILURE() << Describe(d) << "\n" << faults.str() << "the text: " << text;
            }
        }
    }
    db::set_model_lists(nullptr, nullptr);
    std::printf("[  COUNT   ] %d set-ups' texts read back\n", judged);
    for (const auto& [reason, n] : at_scale_one) {
        std::printf("[  COUNT   ] PROJ's reading of %d set-ups' texts held to the drawn system at scale 1: %s\n", n,
                    reason.c_str());
    }
    for (const auto& [reason, n] : not_judged) {
        std::printf("[ SKIPPED  ] PROJ's reading of %d set-ups' texts not held to the drawn system: %s\n", n,
                    reason.c_str());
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
TEST(SetupRecordsCoordinateSystemText, MercatorSystemsReadBackAsThemselves)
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
                    {"PROJ reading the text", ByProj(proj.Forward(given))}};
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
