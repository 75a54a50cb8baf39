// One set-up's geodetic records read by both geodesy libraries, geo2's set-up reader (a
// coordinate_manager) and the classic datum transformation (CDatumTrafo from the header list),
// and their points held against PROJ and EPSG's definitions:
//   - the North Sea shift (type 1) whichever way round its record names ED50 and WGS 84, inside
//     and outside the Norwegian sector, in both directions;
//   - projections whose length unit differs from the survey unit (metres, US survey feet, feet,
//     links);
//   - every grid-based shift type (NADCON, HARN, NTv2, OSTN02 and OSTN15, the RD shifts, the
//     grid shifts 13 and 15 and GR3D) with its grid installed where a test can write one, with
//     the grid's file missing and with its catalogue entry missing, with and without a Helmert
//     part on the record;
//   - the NADCON and OSTN grids whichever way round their record names the pair and whatever the
//     datums are called;
//   - the Irish polynomial whichever way round its record names the pair, with ETRS89 or WGS 84;
//   - a tangent plane whose scale factor is not 1, and one whose plane points go back through a
//     Helmert shift with the height the plane gives;
//   - time-dependent shifts with rates, of every epoch kind.
// A point that a library cannot convert must be refused with the reason, never handed on.
#include "both_libraries.h"
#include "foundation/base/unicode.h"
#include "geo2/grids/settings.h"
#include "geo2/setup_records/tests/record_builders.h"
#include "geo2/wkt/geoid_model_list.h"
#include "geo2/wkt/shift_model_list.h"
#include "geodesy/datum_trafo.h"
#include "geodesy/geo2_shift_models.h"
#include "geodesy/grid_files.h"
#include "grid_fixtures.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace setup_records_both_test {

using namespace Vexlo::geo2;
using namespace Vexlo::geo2::db;
using namespace geodesy_both_libraries;
namespace b = setup_record_builders;

constexpr const char* kCct = "/usr/bin/cct";
constexpr const char* kCs2cs = "/usr/bin/cs2cs";
constexpr const char* kProjinfo = "/usr/bin/projinfo";
constexpr const char* kNtf = "/usr/share/proj/ntf_r93.gsb";
constexpr double kUsFoot = 0.304800609601219;
constexpr double kFoot = 0.3048;
constexpr double kLink = 0.201168;

// ---- PROJ ----

std::vector<std::string> RunWithLines(const std::string& command, const std::vector<std::string>& lines)
{
    std::string input;
    for (const std::string& line : lines) {
        input += line + "\n";
    }
    bool ok = false;
    const std::string out = oracle::run_with_input(command, input, ok);
    EXPECT_TRUE(ok) << command;
    return oracle::lines(out);
}

std::vector<point3> ReadPoints(const std::vector<std::string>& lines)
{
    std::vector<point3> out;
    for (const std::string& line : lines) {
        point3 p;
        std::istringstream fields(line);
        if (fields >> p.x >> p.y >> p.z) {
            out.push_back(p);
        }
    }
    return out;
}

std::vector<std::string> Lines(const std::vector<point3>& points)
{
    std::vector<std::string> lines;
    for (const point3& p : points) {
        char text[128];
        std::snprintf(text, sizeof text, "%.12f %.12f %.6f 0", p.x, p.y, p.z);
        lines.emplace_back(text);
    }
    return lines;
}

// cct on the points (its own axis order: longitude first unless the pipeline swaps them).
std::vector<point3> Cct(const std::string& pipeline, const std::vector<point3>& points, bool inverse = false)
{
    const std::vector<point3> out =
        ReadPoints(RunWithLines(std::string(kCct) + " -d 10 " + (inverse ? "-I " : "") + pipeline, Lines(points)));
    EXPECT_EQ(out.size(), points.size()) << pipeline;
    return out;
}

bool ProjPresent()
{
    return vexlo_test::oracle_present(vexlo_test::program_available(kCct) && vexlo_test::program_available(kCs2cs) &&
                                          vexlo_test::program_available(kProjinfo),
                                      "PROJ's cct, cs2cs and projinfo (package proj-bin)");
}

// ---- the North Sea shift ----

// ED50 / UTM 31N with WGS 84 as datum 2 and a North Sea record (type 1) between datums `from`
// and `to`.
geodetic_record_map NorthSeaRecords(int32_t from, int32_t to, int32_t id)
{
    geodetic_record_map m;
    m[rec_survey_unit].push_back(b::survey_unit("meter", 1.0));
    m[rec_datum].push_back(b::datum(1, "ED50", "International 1924", 6378388.0, 297.0));
    m[rec_datum].push_back(b::datum(2, "WGS 84", "WGS 84", 6378137.0, 298.257223563));
    m[rec_chart_datum].push_back(b::no_height_models());
    b::utm_north(m, 31);
    std::string shift = zero_record(rec_shift);
    put_field(shift, 0, from);
    put_field(shift, 4, to);
    put_field(shift, 16, id);
    put_field(shift, 20, int32_t{1});
    m[rec_shift].push_back(shift);
    return m;
}

// EPSG's North Sea polynomial, ED50 to ED87 (1), EPSG 15753: degrees of latitude (A) and
// longitude (B) from U = latitude - 55 and V = longitude, for rows "longitude latitude ..."; the
// sign argument adds (ED50 to ED87) or takes away (ED87 to ED50, the reversible method's reverse
// evaluated at the given point).
constexpr const char* kNorthSeaPolynomial = R"(
import sys
A = [-5.56098e-06, -1.55391e-06, -4.0262e-07, -5.09693e-07, -8.19775e-07, -2.47592e-07, 1.36682e-07, 1.86198e-07,
     1.2335e-07, 5.68797e-08, -2.32217e-09, -7.69931e-09, -7.86953e-09, -6.12216e-09, -4.01382e-09]
B = [1.48944e-05, 2.68191e-06, 2.4529e-06, 2.944e-07, 1.5226e-06, 9.10592e-07, -3.68241e-07, -8.51732e-07,
     -5.66713e-07, -1.85188e-07, 2.84312e-08, 6.84853e-08, 5.00828e-08, 4.15937e-08, 7.62236e-09]
POWERS = [(0, 0), (1, 0), (0, 1), (2, 0), (1, 1), (0, 2), (3, 0), (2, 1), (1, 2), (0, 3), (4, 0), (3, 1), (2, 2),
          (1, 3), (0, 4)]
sign = float(sys.argv[1]) if len(sys.argv) > 1 else 1.0
for line in sys.stdin:
    lon, lat = map(float, line.split()[:2])
    u, v = lat - 55.0, lon
    dlat = sum(a * u ** i * v ** j for a, (i, j) in zip(A, POWERS))
    dlon = sum(c * u ** i * v ** j for c, (i, j) in zip(B, POWERS))
    print("%.12f %.12f 0 0" % (lon + sign * dlon, lat + sign * dlat))
)";

std::vector<point3> NorthSeaPolynomial(const std::vector<point3>& points, double sign)
{
    const oracle::TempFile script(".py", kNorthSeaPolynomial);
    const std::vector<point3> out = ReadPoints(RunWithLines(
        "'" + oracle::interpreter() + "' '" + script.path() + "' " + (sign > 0 ? "1" : "-1"), Lines(points)));
    EXPECT_EQ(out.size(), points.size());
    return out;
}

// The points moved along EPSG's road of the North Sea polynomial, ED50 to WGS 84 (14), EPSG
// 8653: the polynomial (15753) and ED87 to WGS 84 (1) (1146, PROJ's definition from its
// database). Forward: WGS 84 longitude and latitude to ED50 / UTM 31N easting and northing;
// backward the other way.
std::vector<point3> PolynomialRoad(const std::vector<point3>& points, bool from_wgs84)
{
    bool ok = false;
    std::string helmert = oracle::run(std::string(kProjinfo) + " -k operation EPSG:1146 -o PROJ -q --single-line", ok);
    EXPECT_TRUE(ok) << "projinfo EPSG:1146";
    helmert.erase(helmert.find_last_not_of(" \n") + 1);
    const std::string utm = "+proj=utm +zone=31 +ellps=intl";
    const auto swap = [](std::vector<point3> v) {
        for (point3& p : v) {
            std::swap(p.x, p.y);
        }
        return v;
    };
    if (from_wgs84) {
        // The Helmert pipeline takes latitude first.
        const std::vector<point3> ed87 = swap(Cct(helmert, swap(points), true));
        return Cct(utm, NorthSeaPolynomial(ed87, -1.0));
    }
    const std::vector<point3> ed50 = Cct(utm, points, true);
    return swap(Cct(helmert, swap(NorthSeaPolynomial(ed50, 1.0))));
}

// What cs2cs makes of the points between WGS 84 and ED50 / UTM 31N: the operation PROJ takes
// for each point (ED50 to WGS 84 (24), EPSG 1613, in the Norwegian sector south of 62 deg N).
std::vector<point3> Cs2cs(const std::vector<point3>& points, bool from_wgs84)
{
    std::vector<std::string> lines;
    for (const point3& p : points) {
        char text[96];
        // EPSG:4326 takes latitude first; EPSG:23031 easting first.
        std::snprintf(text, sizeof text, "%.10f %.10f", from_wgs84 ? p.y : p.x, from_wgs84 ? p.x : p.y);
        lines.emplace_back(text);
    }
    const std::string systems = from_wgs84 ? "EPSG:4326 EPSG:23031" : "EPSG:23031 EPSG:4326";
    std::vector<point3> out = ReadPoints(RunWithLines(std::string(kCs2cs) + " -f %.10f " + systems, lines));
    EXPECT_EQ(out.size(), points.size());
    if (!from_wgs84) {
        for (point3& p : out) {
            std::swap(p.x, p.y);
        }
    }
    return out;
}

TEST(SetupRecordsInBothLibraries, NorthSeaShiftEitherWayRoundAgreesWithEpsg)
{
    if (!ProjPresent() || !oracle::have_python()) {
        return;
    }
    struct Place {
        point3 p; // WGS 84 longitude, latitude
        bool norwegian_sector;
    };
    // The Norwegian sector south of 62 deg N, the polynomial's own area (the first point is the
    // one of the report: 190 m apart when the polynomial ran backwards); the British, Danish and
    // Dutch sectors, where PROJ takes other operations; and north of 62 deg N, where the
    // shift ids 1, 101 and 201 choose different methods.
    const std::vector<Place> places = {
        {{1.644496, 60.585912, 0.0}, true}, {{3.0, 57.5, 0.0}, true},   {{4.5, 59.0, 0.0}, true},
        {{2.5, 56.5, 0.0}, true},           {{3.5, 61.9, 0.0}, true},   {{0.5, 57.0, 0.0}, false},
        {{-1.0, 58.5, 0.0}, false},         {{6.0, 55.8, 0.0}, false},  {{4.0, 53.5, 0.0}, false},
        {{1.5, 54.5, 0.0}, false},          {{5.0, 63.0, 0.0}, false},  {{8.0, 66.0, 0.0}, false},
    };
    std::vector<point3> wgs84;
    for (const Place& place : places) {
        wgs84.push_back(place.p);
    }
    const std::vector<point3> road = PolynomialRoad(wgs84, true);
    const std::vector<point3> proj = Cs2cs(wgs84, true);
    const std::vector<point3> road_back = PolynomialRoad(road, false);
    const std::vector<point3> proj_back = Cs2cs(road, false);
    ASSERT_EQ(road.size(), places.size());
    ASSERT_EQ(proj.size(), places.size());
    ASSERT_EQ(road_back.size(), places.size());
    ASSERT_EQ(proj_back.size(), places.size());
    const wkt::shift_model_list models;
    for (const auto& [from, to] : {std::pair{1, 2}, std::pair{2, 1}}) {
        for (const int32_t id : {0, 1, 101, 201}) {
            BothLibraries both(NorthSeaRecords(from, to, id), models, 1.0, 2);
            ASSERT_TRUE(both.classic_set_up());
            for (size_t i = 0; i < places.size(); ++i) {
                const bool polynomial_zone = places[i].p.y < 62.0;
                // PROJ's operations lie within 2.2 m of the polynomial in the Norwegian sector
                // (1613 approximates it to the metre) and within 3 m elsewhere.
                const double proj_tolerance = places[i].norwegian_sector ? 2.5 : 3.5;
                for (const bool forward : {true, false}) {
                    const point3 given = forward ? wgs84[i] : road[i];
                    const Form from_form = forward ? Form::geographic : Form::projected;
                    const Form to_form = forward ? Form::projected : Form::geographic;
                    const int32_t source = forward ? 2 : 1;
                    const Reading g = both.geo2(given, source, from_form, 3 - source, to_form);
                    const Reading c = both.classic(given, source, from_form, 3 - source, to_form);
                    std::ostringstream what;
                    what << "record " << from << "->" << to << " id " << id << " at " << places[i].p.x << " "
                         << places[i].p.y << (forward ? " from WGS 84" : " to WGS 84");
                    ASSERT_TRUE(g.converted) << what.str() << " geo2: " << g.why;
                    ASSERT_TRUE(c.converted) << what.str() << " classic: " << c.why;
                    EXPECT_LT(Distance(g.p, c.p, to_form), 0.01) << what.str();
                    const point3& want = forward ? road[i] : road_back[i];
                    const point3& taken = forward ? proj[i] : proj_back[i];
                    for (const Reading* r : {&g, &c}) {
                        const char* library = r == &g ? " geo2" : " classic";
                        if (polynomial_zone) {
                            EXPECT_LT(Distance(r->p, want, to_form), 0.01) << what.str() << library;
                        }
                        if (polynomial_zone || id == 201) {
                            EXPECT_LT(Distance(r->p, taken, to_form), proj_tolerance) << what.str() << library;
                        }
                    }
                }
            }
        }
    }
}

// ---- projections in a unit of their own ----

struct UnitProjection {
    const char* label;
    int32_t kind;
    const char* proj; // the same projection in metres
    point3 false_origin_metres; // easting, northing
    std::vector<point3> points; // longitude, latitude
};

geodetic_record_map UnitRecords(const UnitProjection& c, double survey_unit, double projection_unit)
{
    geodetic_record_map m;
    m[rec_survey_unit].push_back(b::survey_unit("survey unit", survey_unit));
    m[rec_chart_datum].push_back(b::no_height_models());
    const double fe = c.false_origin_metres.x / projection_unit;
    const double fn = c.false_origin_metres.y / projection_unit;
    if (c.kind == 6) {
        // NAD83 / California zone 3 (EPSG 2227 in US survey feet).
        m[rec_datum].push_back(b::datum(1, "NAD83", "GRS 1980", 6378137.0, 298.257222101));
        m[rec_projection].push_back(b::projection(6, "Lambert 2SP", projection_unit));
        std::string q = zero_record(rec_lambert);
        b::angle(q, 0, 38.43333333333333, true);
        b::angle(q, 16, 37.06666666666667, true);
        b::angle(q, 32, 36.5, true);
        b::angle(q, 48, -120.5, false);
        put_field(q, 64, fn);
        put_field(q, 72, fe);
        put_field(q, 80, 1.0);
        m[rec_lambert].push_back(q);
    } else {
        // Equirectangular on a sphere whose radius, too, is in the projection's unit.
        m[rec_datum].push_back(b::datum(1, "WGS 84", "WGS 84", 6378137.0, 298.257223563));
        m[rec_projection].push_back(b::projection(16, "Equirectangular (Spherical Earth)", projection_unit));
        std::string q = zero_record(rec_rectangular);
        b::angle(q, 0, 0.0, true);
        b::angle(q, 16, 10.0, false);
        put_field(q, 32, fn);
        put_field(q, 40, fe);
        put_field(q, 48, 1.0);
        b::angle(q, 56, 40.0, true);
        put_field(q, 88, 6371007.0 / projection_unit);
        m[rec_rectangular].push_back(q);
    }
    return m;
}

TEST(SetupRecordsInBothLibraries, ProjectionLengthsAreInTheProjectionsUnit)
{
    if (!ProjPresent()) {
        return;
    }
    const std::vector<UnitProjection> projections = {
        {"California zone 3", 6,
         "+proj=lcc +lat_1=38.43333333333333 +lat_2=37.06666666666667 +lat_0=36.5 +lon_0=-120.5 +x_0=2000000 "
         "+y_0=500000 +ellps=GRS80",
         {2000000.0, 500000.0, 0.0},
         {{-120.5, 36.5, 0.0}, {-120.5, 37.5, 0.0}, {-119.0, 38.0, 0.0}, {-122.3, 35.8, 0.0}}},
        {"equirectangular", 16, "+proj=eqc +lat_ts=40 +lon_0=10 +x_0=200000 +y_0=100000 +R=6371007",
         {200000.0, 100000.0, 0.0},
         {{12.0, 45.0, 0.0}, {-3.5, 60.25, 0.0}}},
    };
    // (survey unit, projection unit) in metres per unit.
    const std::pair<double, double> units[] = {
        {1.0, kUsFoot}, {kUsFoot, 1.0}, {kFoot, kUsFoot}, {kUsFoot, kFoot}, {kLink, 1.0},
        {1.0, kLink},   {kFoot, kLink}, {kUsFoot, kUsFoot}, {1.0, 1.0},
    };
    const wkt::shift_model_list models;
    for (const UnitProjection& c : projections) {
        const std::vector<point3> want = Cct(c.proj, c.points);
        ASSERT_EQ(want.size(), c.points.size()) << c.label;
        for (const auto& [survey, projection] : units) {
            BothLibraries both(UnitRecords(c, survey, projection), models, survey, 1);
            ASSERT_TRUE(both.classic_set_up());
            for (size_t i = 0; i < c.points.size(); ++i) {
                std::ostringstream what;
                what << c.label << ", survey unit " << survey << " m, projection unit " << projection << " m, point "
                     << i;
                const Reading g = both.geo2(c.points[i], 1, Form::geographic, 1, Form::projected);
                const Reading k = both.classic(c.points[i], 1, Form::geographic, 1, Form::projected);
                ASSERT_TRUE(g.converted && k.converted) << what.str();
                EXPECT_LT(Distance(g.p, want[i], Form::projected), 0.01) << what.str() << " geo2";
                EXPECT_LT(Distance(k.p, want[i], Form::projected), 0.01) << what.str() << " classic";
                // And back from PROJ's grid position.
                const Reading g_back = both.geo2(want[i], 1, Form::projected, 1, Form::geographic);
                const Reading k_back = both.classic(want[i], 1, Form::projected, 1, Form::geographic);
                ASSERT_TRUE(g_back.converted && k_back.converted) << what.str();
                EXPECT_LT(Distance(g_back.p, c.points[i], Form::geographic), 0.01) << what.str() << " geo2 back";
                EXPECT_LT(Distance(k_back.p, c.points[i], Form::geographic), 0.01) << what.str() << " classic back";
            }
        }
    }
}

// ---- grid shifts with and without their grid ----

// The classic finds grids in the suite's geodetic folders (below a temporary common documents
// folder here); geo2's shift models name the same files by their full paths.
using GridShifts = geodesy_grid_fixtures::TemporarySuiteFolders;


// The datum shift record of type and id from datum 2 to datum 1, whose Helmert part is `dx` in
// X alone.
void AddShiftRecord(geodetic_record_map& m, int32_t type, int32_t id, double dx)
{
    std::string shift = zero_record(rec_shift);
    put_field(shift, 0, int32_t{2});
    put_field(shift, 4, int32_t{1});
    put_field(shift, 16, id);
    put_field(shift, 20, type);
    put_field(shift, 32, dx);
    m[rec_shift].push_back(shift);
}

// NAD27 or NTF as datum 2 of NAD83 / UTM 14N or RGF93 / UTM 31N, with a grid record (type 2 or
// 12) of the id from datum 2 to datum 1.
geodetic_record_map GridRecords(bool nadcon, int32_t id, double dx)
{
    geodetic_record_map m;
    m[rec_survey_unit].push_back(b::survey_unit("meter", 1.0));
    m[rec_datum].push_back(b::datum(1, nadcon ? "NAD83" : "RGF93", "GRS 1980", 6378137.0, 298.257222101));
    m[rec_datum].push_back(nadcon ? b::datum(2, "NAD27", "Clarke 1866", 6378206.4, 294.978698213898)
                                  : b::datum(2, "NTF", "Clarke 1880 (IGN)", 6378249.2, 293.466021293627));
    m[rec_chart_datum].push_back(b::no_height_models());
    b::utm_north(m, nadcon ? 14 : 31);
    AddShiftRecord(m, nadcon ? 2 : 12, id, dx);
    return m;
}

// Points in the plane NADCON fixture's area and in ntf_r93.gsb's, the last of each outside.
const std::vector<point3> kNadconPoints = {
    {-97.3, 33.2, 0.0}, {-95.1, 31.7, 0.0}, {-99.9, 35.4, 0.0}, {-90.0, 40.0, 0.0}};
const std::vector<point3> kNtfPoints = {{2.5, 47.0, 0.0}, {-1.2, 44.3, 0.0}, {7.1, 48.6, 0.0}, {20.0, 50.0, 0.0}};

// Where the plane NADCON pair moves the points inside it, on UTM 14N (GRS 1980).
std::vector<point3> PlaneNadconOnUtm14(const std::vector<point3>& points)
{
    std::vector<point3> shifted;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        double dlat = 0.0;
        double dlon = 0.0;
        geodesy_grid_fixtures::PlaneNadconShift(points[i].x, points[i].y, dlat, dlon);
        shifted.push_back({points[i].x + dlon / 3600.0, points[i].y + dlat / 3600.0, 0.0});
    }
    const std::vector<point3> out = Cct("+proj=utm +zone=14 +ellps=GRS80", shifted);
    EXPECT_EQ(out.size(), points.size() - 1);
    return out;
}

// Where PROJ's hgridshift on ntf_r93.gsb moves the points inside it, on UTM 31N (GRS 1980).
std::vector<point3> NtfGridOnUtm31(const std::vector<point3>& points)
{
    const std::vector<point3> out = Cct(std::string("+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad "
                                                    "+step +proj=hgridshift +grids=") +
                                            kNtf + " +step +proj=utm +zone=31 +ellps=GRS80",
                                        std::vector<point3>(points.begin(), points.end() - 1));
    EXPECT_EQ(out.size(), points.size() - 1);
    return out;
}

TEST_F(GridShifts, WithAndWithoutTheirGrid)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCct), "PROJ's cct (package proj-bin)");
    VEXLO_REQUIRE_ORACLE(std::filesystem::exists(kNtf), "ntf_r93.gsb (package proj-data)");
    geodesy_grid_fixtures::WritePlaneNadcon(nadcon_folder_ + "plane.las", true);
    geodesy_grid_fixtures::WritePlaneNadcon(nadcon_folder_ + "plane.los", false);
    std::filesystem::copy_file(kNtf, shift_folder_ + "ntf_r93.gsb");
    wkt::shift_model_list models;
    models.load([&] {
        return std::vector<std::shared_ptr<wkt::shift_model_info>>{
            Model(610, nadcon_folder_ + "plane", 9613), Model(611, shift_folder_ + "ntf_r93.gsb", 9615),
            Model(612, nadcon_folder_ + "absent", 9613), Model(613, shift_folder_ + "absent.gsb", 9615)};
    });

    // Points given on datum 2, the last one of each grid outside it.
    const std::vector<point3>& nad27 = kNadconPoints;
    const std::vector<point3>& ntf = kNtfPoints;
    const std::vector<point3> nadcon_want = PlaneNadconOnUtm14(nad27);
    const std::vector<point3> ntv2_want = NtfGridOnUtm31(ntf);
    ASSERT_EQ(nadcon_want.size(), nad27.size() - 1);
    ASSERT_EQ(ntv2_want.size(), ntf.size() - 1);

    struct Case {
        bool nadcon;
        int32_t id;
        double dx; // the record's Helmert part: a stand-in for no missing grid
        const char* geo2_reason;    // empty: the grid is there
        const char* classic_reason;
    };
    const Case cases[] = {
        {true, 610, 0.0, "", ""},
        {true, 610, 250.0, "", ""},
        {true, 612, 0.0, "absent.los cannot be found", "absent.las and absent.los of shift id 612"},
        {true, 612, 250.0, "absent.los cannot be found", "absent.las and absent.los of shift id 612"},
        {true, 619, 0.0, "shift model 619", "shift id 619 is not in the shift catalogue"},
        {false, 611, 0.0, "", ""},
        {false, 611, 250.0, "", ""},
        {false, 613, 0.0, "absent.gsb cannot be found", "absent.gsb of shift id 613"},
        {false, 619, 0.0, "shift model 619", "shift id 619 is not in the shift catalogue"},
        {false, 619, 250.0, "shift model 619", "shift id 619 is not in the shift catalogue"},
    };
    for (const Case& c : cases) {
        BothLibraries both(GridRecords(c.nadcon, c.id, c.dx), models, 1.0, 2);
        ASSERT_TRUE(both.classic_set_up());
        const std::vector<point3>& points = c.nadcon ? nad27 : ntf;
        const std::vector<point3>& want = c.nadcon ? nadcon_want : ntv2_want;
        for (size_t i = 0; i < points.size(); ++i) {
            std::ostringstream what;
            what << (c.nadcon ? "NADCON" : "NTv2") << " id " << c.id << " dx " << c.dx << " point " << i;
            const Reading g = both.geo2(points[i], 2, Form::geographic, 1, Form::projected);
            const Reading k = both.classic(points[i], 2, Form::geographic, 1, Form::projected);
            const bool inside = i + 1 < points.size();
            if (*c.geo2_reason == '\0' && inside) {
                ASSERT_TRUE(g.converted) << what.str() << " geo2: " << g.why;
                ASSERT_TRUE(k.converted) << what.str() << " classic: " << k.why;
                EXPECT_LT(Distance(g.p, want[i], Form::projected), 0.01) << what.str() << " geo2";
                EXPECT_LT(Distance(k.p, want[i], Form::projected), 0.01) << what.str() << " classic";
                continue;
            }
            // Refused by both, point by point; a missing grid is named.
            EXPECT_FALSE(g.converted) << what.str() << " geo2";
            EXPECT_FALSE(k.converted) << what.str() << " classic";
            EXPECT_FALSE(k.why.empty()) << what.str() << " classic";
            if (*c.geo2_reason != '\0') {
                EXPECT_NE(g.why.find(c.geo2_reason), std::string::npos) << what.str() << " geo2: " << g.why;
                EXPECT_NE(k.why.find(c.classic_reason), std::string::npos) << what.str() << " classic: " << k.why;
            }
        }
    }
}

// ---- every grid-based shift type with and without its grid ----

// The set-ups of the grid types: datum 1 the survey datum with the projection, the points given
// on datum 2.
enum class GridSetup {
    harn_datum,  // NAD83 whose datum record names its HARN grid (type 3), WGS 84, a type-0 record; UTM 14N
    harn_record, // NAD83 (HARN) and NAD83, a type-3 shift record naming the HARN grid; UTM 14N
    ostn,        // OSGB 1936 on the British National Grid and ETRS89, a type-6 or 16 record
    rd2018,      // RGF93 / UTM 31N and NTF, a type-9 record (the classic takes the NTv2 grid of id 259)
    no_grid,     // ETRS89 / UTM 31N and Amersfoort, a record of a type whose grid neither library applies
};

geodetic_record_map GridTypeRecords(GridSetup setup, int32_t type, int32_t id, double dx)
{
    geodetic_record_map m;
    m[rec_survey_unit].push_back(b::survey_unit("meter", 1.0));
    m[rec_chart_datum].push_back(b::no_height_models());
    const std::string grs80 = "GRS 1980";
    std::string survey;
    std::string other;
    switch (setup) {
    case GridSetup::harn_datum:
        survey = b::datum(1, "NAD83", grs80, 6378137.0, 298.257222101);
        put_field(survey, 44, static_cast<int16_t>(id));
        put_field(survey, 46, static_cast<int16_t>(type));
        other = b::datum(2, "WGS 84", "WGS 84", 6378137.0, 298.257223563);
        b::utm_north(m, 14);
        type = 0; // the record joining WGS 84 to the HARN datum: a Helmert one
        id = 0;
        break;
    case GridSetup::harn_record:
        survey = b::datum(1, "NAD83 (HARN)", grs80, 6378137.0, 298.257222101);
        other = b::datum(2, "NAD83", grs80, 6378137.0, 298.257222101);
        b::utm_north(m, 14);
        break;
    case GridSetup::ostn: {
        survey = b::datum(1, "OSGB 1936", "Airy 1830", 6377563.396, 299.3249646);
        other = b::datum(2, "ETRS89", grs80, 6378137.0, 298.257222101);
        b::british_national_grid(m);
        break;
    }
    case GridSetup::rd2018:
        survey = b::datum(1, "RGF93", grs80, 6378137.0, 298.257222101);
        other = b::datum(2, "NTF", "Clarke 1880 (IGN)", 6378249.2, 293.466021293627);
        b::utm_north(m, 31);
        break;
    case GridSetup::no_grid:
        survey = b::datum(1, "ETRS89", grs80, 6378137.0, 298.257222101);
        other = b::datum(2, "Amersfoort", "Bessel 1841", 6377397.155, 299.1528128);
        b::utm_north(m, 31);
        break;
    }
    m[rec_datum].push_back(survey);
    m[rec_datum].push_back(other);
    AddShiftRecord(m, type, id, dx);
    return m;
}

// geo2 finds the OSTN files by their fixed names in its model folders, the classic in the suite's
// "Shift" folder: while one of these lives, the same folder.
class OstnFolders {
public:
    explicit OstnFolders(const std::string& shift_folder)
    {
        settings::set_directory(2, u"Shift");
        settings::set_extra_model_folders({utf8_to_utf16(shift_folder)});
    }
    ~OstnFolders()
    {
        settings::set_directories(directories_);
        settings::set_extra_model_folders(folders_);
    }
    OstnFolders(const OstnFolders&) = delete;
    OstnFolders& operator=(const OstnFolders&) = delete;

private:
    settings::entry_list directories_ = settings::directories();
    std::vector<std::u16string> folders_ = settings::extra_model_folders();
};

// Writes the plane OSTN pair of a type (6 OSTN02, 16 OSTN15) into the folder.
void InstallPlaneOstn(const std::string& folder, int32_t type)
{
    const std::string base = folder + (type == 6 ? "OSTN02" : "OSTN15");
    geodesy_grid_fixtures::WritePlaneEastNorth(base + "E.BIN", true);
    geodesy_grid_fixtures::WritePlaneEastNorth(base + "N.BIN", false);
}

// Where the plane OSTN pair puts ETRS89 points on the British National Grid: the grid's
// Transverse Mercator on GRS 1980, then the plane's easting and northing shifts.
std::vector<point3> PlaneOstnOnBng(const std::vector<point3>& etrs89)
{
    std::vector<point3> out =
        Cct("+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +ellps=GRS80", etrs89);
    for (point3& p : out) {
        const point3 unshifted = p;
        p.x += geodesy_grid_fixtures::PlaneEastShift(unshifted.x, unshifted.y);
        p.y += geodesy_grid_fixtures::PlaneNorthShift(unshifted.x, unshifted.y);
    }
    return out;
}

TEST_F(GridShifts, EveryGridTypeWithAndWithoutItsGrid)
{
    // HARN (type 3, on a datum record or on a shift record), OSTN02 and OSTN15 (6, 16), the RD
    // shift with its NTv2 grid (9), and the types whose grid neither library applies (the RD
    // shifts 4, 5, 8 and 19 that end in the RD correction grid, the grid shifts 13 and 15, GR3D
    // 14): with the grid, points agree with the plane the grid was written from, or with PROJ on
    // the same NTv2 file; without it (file or catalogue entry missing), every point is refused,
    // whatever the record's Helmert part, and the reason names what is missing.
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCct), "PROJ's cct (package proj-bin)");
    VEXLO_REQUIRE_ORACLE(std::filesystem::exists(kNtf), "ntf_r93.gsb (package proj-data)");
    const OstnFolders folders(shift_folder_);

    const std::string harn = nadcon_folder_ + "planehpgn";
    const std::string ntv2 = shift_folder_ + "ntf_r93.gsb";
    // Installs (or removes) the grid files of a set-up.
    const auto install = [&](GridSetup setup, int32_t type, bool files) {
        std::error_code ec;
        std::vector<std::string> paths;
        if (setup == GridSetup::harn_datum || setup == GridSetup::harn_record) {
            paths = {harn + ".las", harn + ".los"};
        } else if (setup == GridSetup::rd2018) {
            paths = {ntv2};
        } else if (setup == GridSetup::ostn) {
            const std::string base = shift_folder_ + (type == 6 ? "OSTN02" : "OSTN15");
            paths = {base + "E.BIN", base + "N.BIN"};
        }
        for (const std::string& path : paths) {
            std::filesystem::remove(path, ec);
            if (!files) {
                continue;
            }
            const auto ends_with = [&](const char* end) {
                const std::string e(end);
                return path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
            };
            if (path == ntv2) {
                std::filesystem::copy_file(kNtf, path);
            } else if (setup == GridSetup::ostn) {
                geodesy_grid_fixtures::WritePlaneEastNorth(path, ends_with("E.BIN"));
            } else {
                geodesy_grid_fixtures::WritePlaneNadcon(path, ends_with(".las"));
            }
        }
    };
    const auto models = [&](GridSetup setup) {
        std::vector<std::shared_ptr<wkt::shift_model_info>> list;
        if (setup == GridSetup::harn_datum || setup == GridSetup::harn_record) {
            list.push_back(Model(620, harn, 9613));
        } else if (setup == GridSetup::rd2018) {
            list.push_back(Model(59, ntv2, 9282));
            list.push_back(Model(259, ntv2, 9615));
        }
        return list;
    };

    // The points on datum 2 (the last one outside the grid) and where each lands on datum 1's
    // projection: the planes of the NADCON and OSTN fixtures, PROJ's hgridshift on the NTv2 file.
    const std::vector<point3>& nad = kNadconPoints;
    const std::vector<point3> gb = {{-1.5, 51.5, 0.0}, {-2.7, 52.3, 0.0}, {-1.0, 50.9, 0.0}, {-2.0, 57.0, 0.0}};
    const std::vector<point3>& ntf = kNtfPoints;
    const std::vector<point3> nl = {{5.0, 52.0, 0.0}, {6.5, 53.2, 0.0}};
    const std::vector<point3> harn_want = PlaneNadconOnUtm14(nad);
    const std::vector<point3> ostn_want = PlaneOstnOnBng(std::vector<point3>(gb.begin(), gb.end() - 1));
    const std::vector<point3> rd_want = NtfGridOnUtm31(ntf);
    ASSERT_EQ(harn_want.size(), nad.size() - 1);
    ASSERT_EQ(ostn_want.size(), gb.size() - 1);
    ASSERT_EQ(rd_want.size(), ntf.size() - 1);

    struct Row {
        GridSetup setup;
        int32_t type;
        int32_t id;
        double dx;       // the record's Helmert part (X translation): no stand-in for a grid
        bool files;      // the grid files installed
        bool catalogued; // the shift models, and so the classic catalogue, hold the grid's ids
        // Null: converted as the grid says. Otherwise every point is refused, the reason holding
        // this text.
        const char* geo2;
        const char* classic;
    };
    constexpr const char* kNotApplied = "is not applied";
    // geo2 adds no transformation for these types: nothing leads from one datum to the other.
    constexpr const char* kNoWay = "no datum shift or projection leads";
    const Row rows[] = {
        {GridSetup::harn_datum, 3, 620, 0.0, true, true, nullptr, nullptr},
        {GridSetup::harn_datum, 3, 620, 0.0, false, true, "planehpgn.los cannot be found", "planehpgn.las and"},
        {GridSetup::harn_datum, 3, 620, 250.0, false, true, "planehpgn.los cannot be found", "planehpgn.las and"},
        {GridSetup::harn_datum, 3, 629, 0.0, true, true, "shift model 629",
         "shift id 629 is not in the shift catalogue"},
        {GridSetup::harn_datum, 3, 620, 250.0, true, false, "shift model 620",
         "shift id 620 is not in the shift catalogue"},
        // A HARN grid named by the shift record: geo2 applies it from the record's first datum
        // to its second; the classic attaches HARN grids to the HARN datum's record alone.
        {GridSetup::harn_record, 3, 620, 0.0, true, true, nullptr, "named by the datum shift record"},
        {GridSetup::harn_record, 3, 620, 250.0, true, true, nullptr, "named by the datum shift record"},
        {GridSetup::harn_record, 3, 620, 0.0, false, true, "planehpgn.los cannot be found", "planehpgn.las and"},
        {GridSetup::harn_record, 3, 620, 250.0, true, false, "shift model 620",
         "shift id 620 is not in the shift catalogue"},
        {GridSetup::ostn, 16, 55, 0.0, true, true, nullptr, nullptr},
        {GridSetup::ostn, 16, 55, 250.0, true, true, nullptr, nullptr},
        {GridSetup::ostn, 6, 53, 0.0, true, true, nullptr, nullptr},
        {GridSetup::ostn, 16, 55, 0.0, false, true, "OSTN15E.BIN cannot be found", "OSTN15E.BIN and OSTN15N.BIN"},
        {GridSetup::ostn, 6, 53, 250.0, false, true, "OSTN02E.BIN cannot be found", "OSTN02E.BIN and OSTN02N.BIN"},
        // No catalogue entry: the record's type names the grid, in both libraries.
        {GridSetup::ostn, 16, 0, 0.0, true, false, nullptr, nullptr},
        {GridSetup::ostn, 16, 0, 250.0, false, false, "OSTN15E.BIN cannot be found", "OSTN15E.BIN and OSTN15N.BIN"},
        {GridSetup::rd2018, 9, 59, 0.0, true, true, nullptr, nullptr},
        {GridSetup::rd2018, 9, 59, 250.0, true, true, nullptr, nullptr},
        {GridSetup::rd2018, 9, 59, 0.0, false, true, "ntf_r93.gsb cannot be found", "ntf_r93.gsb of shift id 259"},
        {GridSetup::rd2018, 9, 59, 250.0, false, true, "ntf_r93.gsb cannot be found", "ntf_r93.gsb of shift id 259"},
        // Without shift model 59 geo2 looks for the grid under its usual name.
        {GridSetup::rd2018, 9, 59, 0.0, true, false, "rdtrans2018.gsb cannot be found",
         "shift id 259 is not in the shift catalogue"},
        {GridSetup::rd2018, 9, 59, 250.0, true, false, "rdtrans2018.gsb cannot be found",
         "shift id 259 is not in the shift catalogue"},
        {GridSetup::no_grid, 4, 51, 0.0, false, false, kNoWay, kNotApplied},
        {GridSetup::no_grid, 5, 52, 250.0, false, false, kNoWay, kNotApplied},
        {GridSetup::no_grid, 8, 58, 0.0, false, false, kNoWay, kNotApplied},
        {GridSetup::no_grid, 19, 159, 0.0, false, false, kNoWay, kNotApplied},
        {GridSetup::no_grid, 19, 159, 250.0, false, false, kNoWay, kNotApplied},
        {GridSetup::no_grid, 13, 0, 0.0, false, false, kNoWay, kNotApplied},
        {GridSetup::no_grid, 14, 0, 250.0, false, false, kNoWay, kNotApplied},
        {GridSetup::no_grid, 15, 0, 0.0, false, false, kNoWay, kNotApplied},
        {GridSetup::no_grid, 15, 157, 250.0, false, false, kNoWay, kNotApplied},
    };
    for (const Row& row : rows) {
        install(row.setup, row.type, row.files);
        wkt::shift_model_list list;
        if (row.catalogued) {
            list.load([&] { return models(row.setup); });
        }
        BothLibraries both(GridTypeRecords(row.setup, row.type, row.id, row.dx), list, 1.0, 2);
        ASSERT_TRUE(both.classic_set_up());
        const bool nadcon_area = row.setup == GridSetup::harn_datum || row.setup == GridSetup::harn_record;
        const std::vector<point3>& points =
            nadcon_area ? nad : row.setup == GridSetup::ostn ? gb : row.setup == GridSetup::rd2018 ? ntf : nl;
        const std::vector<point3>& want = nadcon_area ? harn_want : row.setup == GridSetup::ostn ? ostn_want : rd_want;
        for (size_t i = 0; i < points.size(); ++i) {
            std::ostringstream what;
            what << "type " << row.type << " id " << row.id << " dx " << row.dx << (row.files ? "" : ", no files")
                 << (row.catalogued ? "" : ", not catalogued") << ", setup " << static_cast<int>(row.setup)
                 << ", point " << i;
            const Reading g = both.geo2(points[i], 2, Form::geographic, 1, Form::projected);
            const Reading k = both.classic(points[i], 2, Form::geographic, 1, Form::projected);
            const bool inside = i + 1 < points.size() && row.setup != GridSetup::no_grid;
            for (const auto& [r, expected, library] :
                 {std::tuple{&g, row.geo2, "geo2"}, std::tuple{&k, row.classic, "classic"}}) {
                if (expected == nullptr && inside) {
                    ASSERT_TRUE(r->converted) << what.str() << " " << library << ": " << r->why;
                    EXPECT_LT(Distance(r->p, want[i], Form::projected), 0.01) << what.str() << " " << library;
                    continue;
                }
                if (expected == nullptr && r == &g && row.setup == GridSetup::rd2018 && row.dx != 0.0) {
                    // Outside a grid that is there, geo2's RD transformation gives its Helmert
                    // part's result (the classic refuses the point): not a missing grid.
                    continue;
                }
                EXPECT_FALSE(r->converted) << what.str() << " " << library;
                // A point outside a grid that is there is refused as outside it.
                const char* reason = expected != nullptr ? expected : "outside";
                EXPECT_NE(r->why.find(reason), std::string::npos) << what.str() << " " << library << ": " << r->why;
            }
        }
    }
}

// ---- grid files whatever the case of their names ----

// The name spelt as installed: 0 as given, 1 in upper case, 2 in lower case, 3 with its
// extension alone in upper case.
std::string Spelt(const std::string& name, int spelling)
{
    std::string out = name;
    const size_t dot = out.rfind('.');
    for (size_t i = spelling == 3 && dot != std::string::npos ? dot : 0; spelling != 0 && i < out.size(); ++i) {
        const char c = out[i];
        out[i] = spelling == 2 ? static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c)
                               : static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return out;
}

TEST_F(GridShifts, GridFilesAreFoundWhateverTheCaseOfTheirNames)
{
    // Each grid kind both libraries load by name (a NADCON pair on a shift record and on a HARN
    // datum, an NTv2 grid, the OSTN pairs by their fixed names) installed under the name the
    // catalogue (or the shift type) gives it, in upper case, in lower case and with its extension
    // alone in upper case, as grids copied from another installation come: every spelling is
    // found, and the points agree with the plane the grid was written from, or with PROJ on the
    // same NTv2 file.
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCct), "PROJ's cct (package proj-bin)");
    VEXLO_REQUIRE_ORACLE(std::filesystem::exists(kNtf), "ntf_r93.gsb (package proj-data)");
    // geo2 looks for names without a folder in its model folders, the classic in the suite's.
    const OstnFolders folders(shift_folder_);
    settings::set_extra_model_folders({utf8_to_utf16(shift_folder_), utf8_to_utf16(nadcon_folder_)});
    wkt::shift_model_list models;
    models.load([] {
        return std::vector<std::shared_ptr<wkt::shift_model_info>>{
            Model(630, "plane", 9613), Model(631, "ntf_r93.gsb", 9615), Model(632, "planehpgn", 9613)};
    });
    const std::vector<point3>& nad = kNadconPoints;
    const std::vector<point3> gb = {{-1.5, 51.5, 0.0}, {-2.7, 52.3, 0.0}, {-1.0, 50.9, 0.0}, {-2.0, 57.0, 0.0}};
    const std::vector<point3>& ntf = kNtfPoints;
    const std::vector<point3> nadcon_want = PlaneNadconOnUtm14(nad);
    const std::vector<point3> ntv2_want = NtfGridOnUtm31(ntf);
    const std::vector<point3> ostn_want = PlaneOstnOnBng(std::vector<point3>(gb.begin(), gb.end() - 1));
    ASSERT_EQ(nadcon_want.size(), nad.size() - 1);
    ASSERT_EQ(ntv2_want.size(), ntf.size() - 1);

    struct Row {
        const char* label;
        geodetic_record_map records;
        std::vector<std::string> files; // as the catalogue or the shift type names them
        const std::string& folder;
        const std::vector<point3>& points; // on datum 2, the last one outside the grid
        const std::vector<point3>& want;   // on datum 1's projection
    };
    const Row rows[] = {
        {"NADCON", GridRecords(true, 630, 0.0), {"plane.las", "plane.los"}, nadcon_folder_, nad, nadcon_want},
        {"HARN", GridTypeRecords(GridSetup::harn_datum, 3, 632, 0.0), {"planehpgn.las", "planehpgn.los"},
         nadcon_folder_, nad, nadcon_want},
        {"NTv2", GridRecords(false, 631, 0.0), {"ntf_r93.gsb"}, shift_folder_, ntf, ntv2_want},
        {"OSTN15", GridTypeRecords(GridSetup::ostn, 16, 55, 0.0), {"OSTN15E.BIN", "OSTN15N.BIN"}, shift_folder_, gb,
         ostn_want},
        {"OSTN02", GridTypeRecords(GridSetup::ostn, 6, 53, 0.0), {"OSTN02E.BIN", "OSTN02N.BIN"}, shift_folder_, gb,
         ostn_want},
    };
    for (const Row& row : rows) {
        for (int spelling = 0; spelling < 4; ++spelling) {
            std::error_code ec;
            for (const std::string& folder : {shift_folder_, nadcon_folder_}) {
                for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                    std::filesystem::remove(entry.path(), ec);
                }
            }
            for (const std::string& file : row.files) {
                const std::string path = row.folder + Spelt(file, spelling);
                if (file == "ntf_r93.gsb") {
                    ASSERT_TRUE(std::filesystem::copy_file(kNtf, path));
                } else if (file.find(".las") != std::string::npos || file.find(".los") != std::string::npos) {
                    geodesy_grid_fixtures::WritePlaneNadcon(path, file.find(".las") != std::string::npos);
                } else {
                    geodesy_grid_fixtures::WritePlaneEastNorth(path, file.find("E.BIN") != std::string::npos);
                }
            }
            BothLibraries both(row.records, models, 1.0, 2);
            ASSERT_TRUE(both.classic_set_up());
            for (size_t i = 0; i + 1 < row.points.size(); ++i) {
                std::ostringstream what;
                what << row.label << " installed as " << Spelt(row.files.front(), spelling) << ", point " << i;
                const Reading g = both.geo2(row.points[i], 2, Form::geographic, 1, Form::projected);
                const Reading k = both.classic(row.points[i], 2, Form::geographic, 1, Form::projected);
                for (const auto& [r, library] : {std::pair{&g, " geo2"}, std::pair{&k, " classic"}}) {
                    EXPECT_TRUE(r->converted) << what.str() << library << ": " << r->why;
                    if (r->converted) {
                        EXPECT_LT(Distance(r->p, row.want[i], Form::projected), 0.01) << what.str() << library;
                    }
                }
            }
        }
    }
}

// ---- which way a NADCON or OSTN grid runs ----

// The set-up's one shift record turned to run from datum `from` to datum `to` (its Helmert part is
// zero, so the pair means the same either way round).
geodetic_record_map ShiftBetween(geodetic_record_map m, int32_t from, int32_t to)
{
    std::string& shift = m[rec_shift].front();
    put_field(shift, 0, from);
    put_field(shift, 4, to);
    return m;
}

// The set-up with its two datums' ellipsoids renamed (the record keeps 19 characters).
geodetic_record_map WithEllipsoidNames(geodetic_record_map m, const std::string& first, const std::string& second)
{
    for (std::string& datum : m[rec_datum]) {
        put_text(datum, 23, 20, field<int32_t>(datum, 0) == 1 ? first : second);
    }
    return m;
}

// NAD27 on UTM 14N as datum 1, under the datum and ellipsoid names given (the datum record keeps
// 18 characters), WGS 84 as datum 2, and the plane NADCON pair's record (type 2, id 610).
geodetic_record_map Nad27Records(const std::string& datum, const std::string& ellipsoid)
{
    geodetic_record_map m;
    m[rec_survey_unit].push_back(b::survey_unit("meter", 1.0));
    m[rec_datum].push_back(b::datum(1, datum, ellipsoid, 6378206.4, 294.978698213898));
    m[rec_datum].push_back(b::datum(2, "WGS 84", "WGS 84", 6378137.0, 298.257223563));
    m[rec_chart_datum].push_back(b::no_height_models());
    b::utm_north(m, 14);
    AddShiftRecord(m, 2, 610, 0.0);
    return m;
}

TEST_F(GridShifts, NadconAndOstnRunTheWayTheEllipsoidsSay)
{
    // A NADCON record between NAD27 and WGS 84 and an OSTN record between OSGB 1936 and ETRS89,
    // each stored both ways round, the NAD27 datum named with and without "NAD" and "27": the
    // grid runs from the Clarke 1866 datum, and from the GRS 1980 one onto the British grid,
    // whatever the order and the names. Points go both ways between the geographic datum and the
    // projected one, against the planes the grids were written from.
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCct), "PROJ's cct (package proj-bin)");
    geodesy_grid_fixtures::WritePlaneNadcon(nadcon_folder_ + "plane.las", true);
    geodesy_grid_fixtures::WritePlaneNadcon(nadcon_folder_ + "plane.los", false);
    InstallPlaneOstn(shift_folder_, 6);
    InstallPlaneOstn(shift_folder_, 16);
    const OstnFolders folders(shift_folder_);
    wkt::shift_model_list nadcon_models;
    nadcon_models.load([&] {
        return std::vector<std::shared_ptr<wkt::shift_model_info>>{Model(610, nadcon_folder_ + "plane", 9613)};
    });
    const wkt::shift_model_list no_models;

    // NAD27 points (the last three of kNadconPoints inside the grid), their WGS 84 positions by
    // the plane NADCON shift and their UTM 14N points on Clarke 1866.
    const std::vector<point3> nad27(kNadconPoints.begin(), kNadconPoints.end() - 1);
    std::vector<point3> nad27_wgs84;
    for (const point3& p : nad27) {
        double dlat = 0.0;
        double dlon = 0.0;
        geodesy_grid_fixtures::PlaneNadconShift(p.x, p.y, dlat, dlon);
        nad27_wgs84.push_back({p.x + dlon / 3600.0, p.y + dlat / 3600.0, 0.0});
    }
    const std::vector<point3> nad27_grid = Cct("+proj=utm +zone=14 +ellps=clrk66", nad27);
    // ETRS89 points and their British grid points by the plane OSTN pair; the last a centimetre
    // inside the grid's west edge, whose grid point the shifts carry outside the grid's extent.
    const std::vector<point3> etrs89 = {
        {-1.5, 51.5, 0.0}, {-2.7, 52.3, 0.0}, {-1.0, 50.9, 0.0}, {-3.50408094724, 53.4003842871, 0.0}};
    const std::vector<point3> bng = PlaneOstnOnBng(etrs89);
    ASSERT_EQ(nad27_grid.size(), nad27.size());
    ASSERT_EQ(bng.size(), etrs89.size());

    struct Row {
        const char* label;
        geodetic_record_map records; // stored with the grid's datum 2 first
        const wkt::shift_model_list& models;
        bool nadcon;
    };
    const Row rows[] = {
        {"NAD27", Nad27Records("NAD27", "Clarke 1866"), nadcon_models, true},
        {"North American 1927", Nad27Records("North American 1927", "Clarke 1866"), nadcon_models, true},
        {"NA27 CONUS", Nad27Records("NA27 CONUS", "Clarke 1866"), nadcon_models, true},
        {"GCS_North_American_1927", Nad27Records("GCS_North_American_1927", "Clarke 1866"), nadcon_models, true},
        // The ellipsoid, too, is told by its axes rather than by its name.
        {"NA27 CONUS on clrk66", Nad27Records("NA27 CONUS", "clrk66"), nadcon_models, true},
        {"OSTN02", GridTypeRecords(GridSetup::ostn, 6, 53, 0.0), no_models, false},
        {"OSTN15", GridTypeRecords(GridSetup::ostn, 16, 55, 0.0), no_models, false},
        {"OSTN15 on airy and GRS80", WithEllipsoidNames(GridTypeRecords(GridSetup::ostn, 16, 55, 0.0), "airy", "GRS80"),
         no_models, false},
        {"OSTN15 on Airy and Geodetic Reference System",
         WithEllipsoidNames(GridTypeRecords(GridSetup::ostn, 16, 55, 0.0), "Airy", "Geodetic Ref. System"),
         no_models, false},
    };
    for (const Row& row : rows) {
        const std::vector<point3>& geographic = row.nadcon ? nad27_wgs84 : etrs89;
        const std::vector<point3>& grid = row.nadcon ? nad27_grid : bng;
        for (const auto& [from, to] : {std::pair{2, 1}, std::pair{1, 2}}) {
            BothLibraries both(ShiftBetween(row.records, from, to), row.models, 1.0, 2);
            ASSERT_TRUE(both.classic_set_up()) << row.label;
            for (size_t i = 0; i < geographic.size(); ++i) {
                for (const bool forward : {true, false}) {
                    std::ostringstream what;
                    what << row.label << ", record " << from << "->" << to << ", point " << i
                         << (forward ? " onto the grid" : " off the grid");
                    const point3& given = forward ? geographic[i] : grid[i];
                    const point3& want = forward ? grid[i] : geographic[i];
                    const Form from_form = forward ? Form::geographic : Form::projected;
                    const Form to_form = forward ? Form::projected : Form::geographic;
                    const int32_t source = forward ? 2 : 1;
                    const Reading g = both.geo2(given, source, from_form, 3 - source, to_form);
                    const Reading k = both.classic(given, source, from_form, 3 - source, to_form);
                    ASSERT_TRUE(g.converted) << what.str() << " geo2: " << g.why;
                    ASSERT_TRUE(k.converted) << what.str() << " classic: " << k.why;
                    EXPECT_LT(Distance(g.p, want, to_form), 0.01) << what.str() << " geo2";
                    EXPECT_LT(Distance(k.p, want, to_form), 0.01) << what.str() << " classic";
                }
            }
        }
    }
}

// ---- which way the Irish polynomial runs ----

// An Irish grid datum (Airy Modified 1849) on the Irish Grid as datum 1, ETRS89 or WGS 84 as datum
// 2, and the polynomial's record (type 7) from `from` to `to`: TM75 to WGS 84 (EPSG 1954, position
// vector) as its Helmert part, negated when the record runs towards the Irish datum.
geodetic_record_map IrishRecords(const std::string& irish, bool wgs84, int32_t from, int32_t to)
{
    geodetic_record_map m;
    m[rec_survey_unit].push_back(b::survey_unit("meter", 1.0));
    m[rec_datum].push_back(b::datum(1, irish, "Airy Modified 1849", 6377340.189, 299.3249646));
    m[rec_datum].push_back(wgs84 ? b::datum(2, "WGS 84", "WGS 84", 6378137.0, 298.257223563)
                                 : b::datum(2, "ETRS89", "GRS 1980", 6378137.0, 298.257222101));
    m[rec_chart_datum].push_back(b::no_height_models());
    m[rec_projection].push_back(b::projection(3, "Irish Grid"));
    std::string tm = zero_record(rec_tm);
    b::angle(tm, 4, 53.5, true);
    b::angle(tm, 20, -8.0, false);
    put_field(tm, 48, 200000.0);
    put_field(tm, 40, 250000.0);
    put_field(tm, 56, 1.000035);
    m[rec_tm].push_back(tm);
    const double sign = from == 1 ? 1.0 : -1.0;
    const double values[7] = {482.5, -130.6, 564.6, -1.042, -0.214, -0.631, 8.15};
    std::string shift = zero_record(rec_shift);
    put_field(shift, 0, from);
    put_field(shift, 4, to);
    put_field(shift, 8, int32_t{0}); // position vector, rotations in arc-seconds
    put_field(shift, 16, int32_t{54});
    put_field(shift, 20, int32_t{7});
    for (size_t k = 0; k < 7; ++k) {
        put_field(shift, 32 + 8 * k, sign * values[k]);
    }
    m[rec_shift].push_back(shift);
    return m;
}

TEST(SetupRecordsInBothLibraries, IrishPolynomialRunsFromTheAiryModifiedDatum)
{
    // The polynomial runs from the datum on the Airy Modified 1849 ellipsoid, whichever way round
    // the record names the pair, whatever the Irish datum is called, with ETRS89 or WGS 84 as the
    // other datum. Both libraries agree within 1 cm both ways; PROJ's TM75 to WGS 84 Helmert
    // (EPSG 1954, good to about a metre) places the points within 3 m, where the polynomial run
    // backwards is off by about twice the shift.
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCct), "PROJ's cct (package proj-bin)");
    const std::vector<point3> etrs89 = {{-8.0, 53.3, 0.0}, {-6.3, 54.6, 0.0}, {-9.5, 52.0, 0.0}};
    const std::vector<point3> grid =
        Cct("+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=cart +ellps=WGS84 +step "
            "+inv +proj=helmert +x=482.5 +y=-130.6 +z=564.6 +rx=-1.042 +ry=-0.214 +rz=-0.631 +s=8.15 "
            "+convention=position_vector +step +inv +proj=cart +ellps=mod_airy +step +proj=tmerc +lat_0=53.5 "
            "+lon_0=-8 +k=1.000035 +x_0=200000 +y_0=250000 +ellps=mod_airy",
            etrs89);
    ASSERT_EQ(grid.size(), etrs89.size());
    const wkt::shift_model_list models;
    for (const char* irish : {"TM75", "Ireland 1965"}) {
        for (const bool wgs84 : {false, true}) {
            for (const auto& [from, to] : {std::pair{1, 2}, std::pair{2, 1}}) {
                BothLibraries both(IrishRecords(irish, wgs84, from, to), models, 1.0, 2);
                ASSERT_TRUE(both.classic_set_up());
                for (size_t i = 0; i < etrs89.size(); ++i) {
                    for (const bool forward : {true, false}) {
                        std::ostringstream what;
                        what << irish << (wgs84 ? " and WGS 84" : " and ETRS89") << ", record " << from << "->" << to
                             << ", point " << i << (forward ? " onto the grid" : " off the grid");
                        const point3& given = forward ? etrs89[i] : grid[i];
                        const point3& want = forward ? grid[i] : etrs89[i];
                        const Form from_form = forward ? Form::geographic : Form::projected;
                        const Form to_form = forward ? Form::projected : Form::geographic;
                        const int32_t source = forward ? 2 : 1;
                        const Reading g = both.geo2(given, source, from_form, 3 - source, to_form);
                        const Reading k = both.classic(given, source, from_form, 3 - source, to_form);
                        ASSERT_TRUE(g.converted) << what.str() << " geo2: " << g.why;
                        ASSERT_TRUE(k.converted) << what.str() << " classic: " << k.why;
                        EXPECT_LT(Distance(g.p, want, to_form), 3.0) << what.str() << " geo2";
                        EXPECT_LT(Distance(k.p, want, to_form), 3.0) << what.str() << " classic";
                        EXPECT_LT(Distance(g.p, k.p, to_form), 0.01) << what.str() << " geo2 against the classic";
                    }
                }
            }
        }
    }
}

// ---- the tangent plane's scale factor ----

TEST(SetupRecordsInBothLibraries, TangentPlaneRecordsDivideByTheirScaleFactor)
{
    // The host's tangent plane divides the local east and north by the record's k0: geo2 reading
    // the records must give the classic's positions, PROJ's topocentric east and north over k0.
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCct), "PROJ's cct (package proj-bin)");
    const std::vector<point3> wgs84 = {
        {4.416065384, 52.575648909, 0.0}, {4.1, 52.3, 0.0}, {3.6, 52.05, 0.0}, {4.9, 51.8, 0.0}};
    const std::vector<point3> enu = Cct("+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step "
                                        "+proj=cart +ellps=WGS84 +step +proj=topocentric +lat_0=52.3 +lon_0=4.1 "
                                        "+h_0=0 +ellps=WGS84",
                                        wgs84);
    ASSERT_EQ(enu.size(), wgs84.size());
    const wkt::shift_model_list models;
    for (const double k0 : {1.0, 0.9996}) {
        geodetic_record_map m;
        m[rec_survey_unit].push_back(b::survey_unit("meter", 1.0));
        m[rec_datum].push_back(b::datum(1, "WGS 84", "WGS 84", 6378137.0, 298.257223563));
        m[rec_chart_datum].push_back(b::no_height_models());
        m[rec_projection].push_back(b::projection(12, "Tangent Plane"));
        std::string q = zero_record(rec_tangent);
        b::angle(q, 0, 52.3, true);
        b::angle(q, 16, 4.1, false);
        put_field(q, 64, k0);
        m[rec_tangent].push_back(q);
        BothLibraries both(m, models, 1.0, 1);
        ASSERT_TRUE(both.classic_set_up());
        for (size_t i = 0; i < wgs84.size(); ++i) {
            std::ostringstream what;
            what << "k0 " << k0 << ", point " << i;
            // The plane's third axis is the local up, over k0 as well: the way back starts from
            // the point itself, not from the plane below or above it.
            const point3 plane{enu[i].x / k0, enu[i].y / k0, enu[i].z / k0};
            for (const bool forward : {true, false}) {
                const point3& given = forward ? wgs84[i] : plane;
                const point3& want = forward ? plane : wgs84[i];
                const Form from_form = forward ? Form::geographic : Form::projected;
                const Form to_form = forward ? Form::projected : Form::geographic;
                const Reading g = both.geo2(given, 1, from_form, 1, to_form);
                const Reading k = both.classic(given, 1, from_form, 1, to_form);
                ASSERT_TRUE(g.converted) << what.str() << " geo2: " << g.why;
                ASSERT_TRUE(k.converted) << what.str() << " classic: " << k.why;
                EXPECT_LT(Distance(g.p, want, to_form), 0.01) << what.str() << (forward ? " geo2" : " geo2 back");
                EXPECT_LT(Distance(k.p, want, to_form), 0.01) << what.str() << (forward ? " classic" : " classic back");
            }
        }
    }
}

TEST(SetupRecordsInBothLibraries, TangentPlaneBackThroughAHelmertShift)
{
    // A tangent plane on Krassowsky 1940 with a 7-parameter shift to WGS 84: a plane point (its
    // local up 0) goes back to WGS 84 as PROJ's inverse topocentric conversion and Helmert place
    // it, the height the plane gives carried through the shift, near the origin and 150 km off.
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCct), "PROJ's cct (package proj-bin)");
    const double lat0 = -34.9187869613;
    const double lon0 = -52.874359707;
    const double h0 = 82.5193606375;
    const std::vector<point3> plane = {{1000.0, 2000.0, 0.0}, {-120000.0, 90000.0, 0.0}, {100000.0, -110000.0, 0.0}};
    char pipeline[1024];
    std::snprintf(pipeline, sizeof pipeline,
                  "+proj=pipeline +step +inv +proj=topocentric +lat_0=%.12g +lon_0=%.12g +h_0=%.12g +ellps=krass "
                  "+step +proj=helmert +x=475.014 +y=104.245 +z=488.32 +rx=-3.38487008461 +ry=-3.59876582773 "
                  "+rz=-1.09235523978 +s=1.68614937155 +convention=coordinate_frame +step +inv +proj=cart "
                  "+ellps=WGS84 +step +proj=unitconvert +xy_in=rad +xy_out=deg",
                  lat0, lon0, h0);
    const std::vector<point3> wgs84 = Cct(pipeline, plane);
    ASSERT_EQ(wgs84.size(), plane.size());
    geodetic_record_map m;
    m[rec_survey_unit].push_back(b::survey_unit("meter", 1.0));
    m[rec_datum].push_back(b::datum(1, "Local Krassowsky", "Krassowsky 1940", 6378245.0, 298.3));
    m[rec_datum].push_back(b::datum(2, "WGS 84", "WGS 84", 6378137.0, 298.257223563));
    m[rec_chart_datum].push_back(b::no_height_models());
    m[rec_projection].push_back(b::projection(12, "Tangent Plane"));
    std::string q = zero_record(rec_tangent);
    b::angle(q, 0, lat0, true);
    b::angle(q, 16, lon0, false);
    put_field(q, 32, h0);
    put_field(q, 64, 1.0);
    m[rec_tangent].push_back(q);
    std::string shift = zero_record(rec_shift);
    put_field(shift, 0, int32_t{1});
    put_field(shift, 4, int32_t{2});
    put_field(shift, 8, int32_t{1});
    const double values[7] = {475.014, 104.245, 488.32, -3.38487008461, -3.59876582773, -1.09235523978, 1.68614937155};
    for (size_t k = 0; k < 7; ++k) {
        put_field(shift, 32 + 8 * k, values[k]);
    }
    m[rec_shift].push_back(shift);
    const wkt::shift_model_list models;
    BothLibraries both(m, models, 1.0, 2);
    ASSERT_TRUE(both.classic_set_up());
    for (size_t i = 0; i < plane.size(); ++i) {
        const Reading g = both.geo2(plane[i], 1, Form::projected, 2, Form::geographic);
        const Reading k = both.classic(plane[i], 1, Form::projected, 2, Form::geographic);
        ASSERT_TRUE(g.converted) << i << " geo2: " << g.why;
        ASSERT_TRUE(k.converted) << i << " classic: " << k.why;
        EXPECT_LT(Distance(g.p, wgs84[i], Form::geographic), 0.01) << "point " << i << " geo2";
        EXPECT_LT(Distance(k.p, wgs84[i], Form::geographic), 0.01) << "point " << i << " classic";
    }
}

// ---- time-dependent shifts ----

// DHDN (Bessel 1841) on Gauss-Krueger zone 2 as datum 1, WGS 84 as datum 2, and a coordinate
// frame shift record of the type from `from` to `to` with its rates and epoch records.
geodetic_record_map EpochRecords(int32_t from, int32_t to, int32_t type, const std::array<double, 7>& values,
                                 const std::array<double, 7>& rates, int32_t kind, double first, double at24,
                                 double at32)
{
    geodetic_record_map m;
    m[rec_survey_unit].push_back(b::survey_unit("meter", 1.0));
    m[rec_datum].push_back(b::datum(1, "DHDN", "Bessel 1841", 6377397.155, 299.1528128));
    m[rec_datum].push_back(b::datum(2, "WGS 84", "WGS 84", 6378137.0, 298.257223563));
    m[rec_chart_datum].push_back(b::no_height_models());
    m[rec_projection].push_back(b::projection(3, "Transverse Mercator (North Orientated)"));
    std::string tm = zero_record(rec_tm);
    b::angle(tm, 4, 0.0, true);
    b::angle(tm, 20, 6.0, false);
    put_field(tm, 48, 2500000.0);
    put_field(tm, 56, 1.0);
    m[rec_tm].push_back(tm);
    std::string shift = zero_record(rec_shift);
    std::string rate = zero_record(rec_shift_rates);
    std::string epochs = zero_record(rec_shift_epochs);
    for (std::string* r : {&shift, &rate, &epochs}) {
        put_field(*r, 0, from);
        put_field(*r, 4, to);
    }
    for (std::string* r : {&shift, &rate}) {
        put_field(*r, 8, int32_t{1}); // coordinate frame, rotations in arc-seconds
        put_field(*r, 20, type);
    }
    for (size_t k = 0; k < 7; ++k) {
        put_field(shift, 32 + 8 * k, values[k]);
        put_field(rate, 32 + 8 * k, rates[k]);
    }
    put_field(epochs, 8, kind);
    put_field(epochs, 16, first);
    put_field(epochs, 24, at24);
    put_field(epochs, 32, at32);
    m[rec_shift].push_back(shift);
    m[rec_shift_rates].push_back(rate);
    m[rec_shift_epochs].push_back(epochs);
    return m;
}

TEST(SetupRecordsInBothLibraries, TimeDependentShiftsMoveTheirParametersByTheRates)
{
    // DHDN to WGS 84 with yearly rates, first epoch 2000: kinds 1 and 2 with a second epoch (2020)
    // move every parameter by its rate over the twenty years, kind 3 and a kind without a second
    // epoch (or with one that is no year) keep the first epoch's; types 20, 30 and 0, each record
    // stored both ways round (the WGS 84 to DHDN record with the parameters and rates negated).
    // PROJ's Helmert with the parameters so moved is the oracle, both ways between WGS 84 and
    // the zone.
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCct), "PROJ's cct (package proj-bin)");
    const std::array<double, 7> values = {598.1, 73.7, 418.2, 0.202, 0.045, -2.455, 6.7};
    const std::array<double, 7> rates = {0.05, -0.02, 0.03, 0.001, -0.002, 0.003, 0.05};
    const std::vector<point3> wgs84 = {{7.5, 51.0, 0.0}, {6.0, 49.5, 0.0}, {9.2, 53.4, 0.0}};
    const wkt::shift_model_list models;
    struct Row {
        int32_t type;
        int32_t kind;
        double at24;
        double at32;
        bool moved;
    };
    const Row rows[] = {
        {20, 1, 2020.0, 0.0, true},  {20, 2, 0.0, 2020.0, true}, {20, 2, 2020.0, 0.0, true},
        {30, 1, 2020.0, 0.0, true},  {0, 2, 0.0, 2020.0, true},  {20, 3, 2020.0, 2020.0, false},
        {20, 1, 0.0, 2020.0, false}, {20, 2, 0.0, 0.0, false},
        // A second epoch that is no year moves nothing.
        {20, 1, std::numeric_limits<double>::infinity(), 0.0, false},
        {20, 2, 2020.0, std::numeric_limits<double>::quiet_NaN(), true},
    };
    for (const Row& row : rows) {
        for (const bool stored_to_wgs84 : {true, false}) {
            const double sign = stored_to_wgs84 ? 1.0 : -1.0;
            std::array<double, 7> p{};
            std::array<double, 7> r{};
            std::string helmert = stored_to_wgs84 ? "+inv +proj=helmert" : "+proj=helmert";
            const char* names[] = {"x", "y", "z", "rx", "ry", "rz", "s"};
            for (size_t k = 0; k < 7; ++k) {
                p[k] = sign * values[k];
                r[k] = sign * rates[k];
                char text[64];
                std::snprintf(text, sizeof text, " +%s=%.12g", names[k], p[k] + (row.moved ? 20.0 * r[k] : 0.0));
                helmert += text;
            }
            const std::string pipeline = "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step "
                                         "+proj=cart +ellps=WGS84 +step " +
                                         helmert +
                                         " +convention=coordinate_frame +exact +step +inv +proj=cart +ellps=bessel "
                                         "+step +proj=tmerc +lat_0=0 +lon_0=6 +k=1 +x_0=2500000 +y_0=0 "
                                         "+ellps=bessel";
            const std::vector<point3> zone = Cct(pipeline, wgs84);
            ASSERT_EQ(zone.size(), wgs84.size());
            const int32_t from = stored_to_wgs84 ? 1 : 2;
            BothLibraries both(EpochRecords(from, 3 - from, row.type, p, r, row.kind, 2000.0, row.at24, row.at32),
                               models, 1.0, 2);
            ASSERT_TRUE(both.classic_set_up());
            for (size_t i = 0; i < wgs84.size(); ++i) {
                for (const bool forward : {true, false}) {
                    std::ostringstream what;
                    what << "type " << row.type << " kind " << row.kind << " epochs " << row.at24 << "/" << row.at32
                         << ", record " << from << "->" << 3 - from << ", point " << i
                         << (forward ? " onto the zone" : " off the zone");
                    const point3& given = forward ? wgs84[i] : zone[i];
                    const point3& want = forward ? zone[i] : wgs84[i];
                    const Form from_form = forward ? Form::geographic : Form::projected;
                    const Form to_form = forward ? Form::projected : Form::geographic;
                    const int32_t source = forward ? 2 : 1;
                    const Reading g = both.geo2(given, source, from_form, 3 - source, to_form);
                    const Reading k = both.classic(given, source, from_form, 3 - source, to_form);
                    ASSERT_TRUE(g.converted) << what.str() << " geo2: " << g.why;
                    ASSERT_TRUE(k.converted) << what.str() << " classic: " << k.why;
                    EXPECT_LT(Distance(g.p, want, to_form), 0.01) << what.str() << " geo2";
                    EXPECT_LT(Distance(k.p, want, to_form), 0.01) << what.str() << " classic";
                    EXPECT_LT(Distance(g.p, k.p, to_form), 0.01) << what.str() << " geo2 against the classic";
                }
            }
        }
    }
}

} // namespace setup_records_both_test
