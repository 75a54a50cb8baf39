// Records -> coordinate set-up -> records, one set-up per projection kind and per kind of datum
// transformation, compared byte for byte; and the set-ups' projections against PROJ's cct on
// sample points.
#include "geo2/setup_records/sdb_formatter.h"
#include "geo2/setup_records/sdb_reader.h"
#include "record_builders.h"

#include "geo2/manager/coordinate_manager.h"
#include "geo2/operations/tests/cct_oracle.h"
#include "geo2/wkt/geoid_model_list.h"
#include "geo2/wkt/shift_model_list.h"
#include "geo2/grids/id128.h"
#include "geo2/operations/polynomial.h"
#include "geo2/wkt/wkt_reader.h"
#include "geo2/wkt/wkt_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

namespace {

using namespace Vexlo::geo2;
using namespace Vexlo::geo2::db;
namespace b = setup_record_builders;

// Lists each differing byte as " @offset:wanted/got" in decimal. Going through unsigned char keeps
// bytes at 0 to 255, so -1 can only mean that this string has already ended. For "AB" against "AC"
// the result is " @1:66/67"; for "AB" against "A" it is " @1:66/-1". Equal strings give an empty
// text.
std::string hex_diff(const std::string& want, const std::string& got)
{
    std::ostringstream out;
    for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        const int w = i < want.size() ? static_cast<unsigned char>(want[i]) : -1;
        const int g = i < got.size() ? static_cast<unsigned char>(got[i]) : -1;
        if (w != g) {
            out << " @" << i << ":" << w << "/" << g;
        }
    }
    return out.str();
}

// The records that most set-ups here start from. The datum is number 1, and the shift records
// added later refer to it by that number, so changing it would leave them pointing at no datum.
geodetic_record_map base_records()
{
    geodetic_record_map m;
    m[rec_survey_unit].push_back(b::survey_unit("meter", 1.0));
    m[rec_datum].push_back(b::datum(1, "WGS 84", "WGS 84", 6378137.0, 298.257223563));
    m[rec_chart_datum].push_back(b::no_height_models());
    return m;
}

// One row serves two tests: the round trip uses the record fields, and the comparison with PROJ
// uses the definition as well. A row with an empty definition is therefore still checked for its
// records but not for its coordinates.
struct projection_case {
    const char* label;
    int32_t kind;
    const char* name;
    // Zero means that the projection has no parameter record. In that case fill may be null,
    // because projection_records does not call it.
    int32_t rec_id;
    std::function<void(std::string&)> fill;
    const char* proj; // PROJ definition of the same projection on WGS 84; empty for none
};

// Lambert-type record: parallels A (0) and B (16), origin at 32 and 48.
void lambert(std::string& q, double a, double bb, double lat, double lon, double fe, double fn, double k)
{
    // An angle field takes 16 bytes, so the four of them fill offsets 0 to 63 and the plain
    // doubles start at 64. The last argument is true for the latitudes and false for the
    // longitude. Projections with one parallel or none pass 0 for the parallels they lack.
    b::angle(q, 0, a, true);
    b::angle(q, 16, bb, true);
    b::angle(q, 32, lat, true);
    b::angle(q, 48, lon, false);
    // The record holds the northing before the easting, the reverse of the argument order. A swap
    // here would still survive a round trip, since the same bytes would come back; it is the
    // comparison with PROJ that would show it, in cases with unequal false origins.
    put_field(q, 64, fn);
    put_field(q, 72, fe);
    put_field(q, 80, k);
}

// Records 18 and 22 share their first fields.
void origin_first(std::string& q, double lat, double lon, double fe, double fn, double k)
{
    b::angle(q, 0, lat, true);
    b::angle(q, 16, lon, false);
    // Northing before easting again. A stereographic record has one more angle, at 56, directly
    // after the scale factor; its callers add it themselves.
    put_field(q, 32, fn);
    put_field(q, 40, fe);
    put_field(q, 48, k);
}

// The order matters in one place: front(), the UTM zone 31 case, supplies the projection for
// two_datums and for several transformation tests. Putting another case first would change the
// input of all of those.
const std::vector<projection_case>& projection_cases()
{
    static const std::vector<projection_case> cases{
        {"utm north", 1, "Universal Transverse Mercator (North Hemisphere)", rec_tm,
         [](std::string& q) {
             // The zone number and the central meridian are both stored and have to agree: 6 * 31
             // - 183 = 3 degrees. The zone takes the first four bytes, which is why the angles in
             // this record start at 4 and 20 and not on a multiple of 16.
             put_field(q, 0, int32_t{31});
             b::angle(q, 4, 0.0, true);
             b::angle(q, 20, 3.0, false);
             put_field(q, 48, 500000.0);
             put_field(q, 56, 0.9996);
         },
         "+proj=utm +zone=31 +ellps=WGS84"},
        {"utm south", 2, "Universal Transverse Mercator (South Hemisphere)", rec_tm,
         [](std::string& q) {
             put_field(q, 0, int32_t{33});
             b::angle(q, 4, 0.0, true);
             b::angle(q, 20, 15.0, false);
             // The southern false northing at 40 is what sets this layout apart from the northern
             // case, which leaves the field as zero_record made it. The meridian again follows
             // from the zone: 6 * 33 - 183 = 15.
             put_field(q, 40, 10000000.0);
             put_field(q, 48, 500000.0);
             put_field(q, 56, 0.9996);
         },
         "+proj=utm +zone=33 +south +ellps=WGS84"},
        {"transverse mercator", 3, "Transverse Mercator (North Orientated)", rec_tm,
         [](std::string& q) {
             // No zone is written at offset 0, as this is not a UTM projection; its latitude of
             // origin and false northing are given explicitly instead. The negative longitude and
             // northing also send signed values through the angle and the double fields.
             b::angle(q, 4, 49.0, true);
             b::angle(q, 20, -2.0, false);
             put_field(q, 40, -100000.0);
             put_field(q, 48, 400000.0);
             put_field(q, 56, 0.9996012717);
         },
         "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +ellps=WGS84"},
        {"lambert 1sp", 5, "Lambert 1SP", rec_lambert,
         [](std::string& q) { lambert(q, 46.8, 0.0, 46.8, 2.5, 600000.0, 2200000.0, 0.99987742); },
         "+proj=lcc +lat_1=46.8 +lat_0=46.8 +lon_0=2.5 +k_0=0.99987742 +x_0=600000 +y_0=2200000 +ellps=WGS84"},
        {"lambert 2sp", 6, "Lambert 2SP", rec_lambert,
         [](std::string& q) { lambert(q, 49.0, 44.0, 46.5, 3.0, 700000.0, 6600000.0, 1.0); },
         "+proj=lcc +lat_1=49 +lat_2=44 +lat_0=46.5 +lon_0=3 +x_0=700000 +y_0=6600000 +ellps=WGS84"},
        {"albers", 19, "Albers", rec_lambert,
         [](std::string& q) { lambert(q, 29.5, 45.5, 23.0, -96.0, 0.0, 0.0, 1.0); },
         "+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=23 +lon_0=-96 +ellps=WGS84"},
        {"cassini", 8, "Cassini", rec_lambert,
         [](std::string& q) { lambert(q, 0.0, 0.0, 10.5, -61.5, 86501.0, 65379.0, 1.0); },
         "+proj=cass +lat_0=10.5 +lon_0=-61.5 +x_0=86501 +y_0=65379 +ellps=WGS84"},
        {"mercator", 7, "Mercator", rec_mercator,
         [](std::string& q) { origin_first(q, 0.0, 110.0, 3900000.0, 900000.0, 0.997); },
         "+proj=merc +lon_0=110 +k=0.997 +x_0=3900000 +y_0=900000 +ellps=WGS84"},
        {"polyconic", 17, "Polyconic", rec_mercator,
         [](std::string& q) { origin_first(q, 30.0, -96.0, 0.0, 0.0, 1.0); },
         "+proj=poly +lat_0=30 +lon_0=-96 +ellps=WGS84"},
        {"oblique stereographic", 10, "Stereographic", rec_stereographic,
         [](std::string& q) {
             // Three cases share kind 10 and this record, and differ in the latitude of origin and
             // in the angle at 56. Here the origin lies away from the poles and the angle is 0,
             // and the matching PROJ projection is sterea rather than stere.
             origin_first(q, 52.15616055555555, 5.38763888888889, 155000.0, 463000.0, 0.9999079);
             b::angle(q, 56, 0.0, true);
         },
         "+proj=sterea +lat_0=52.15616055555555 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 +y_0=463000 "
         "+ellps=WGS84"},
        {"polar stereographic b", 10, "Polar Stereographic", rec_stereographic,
         [](std::string& q) {
             // With the origin at the pole, the angle at 56 is the latitude of true scale: -71
             // here is the +lat_ts=-71 of the PROJ definition. The scale factor stays 1.
             origin_first(q, -90.0, 0.0, 0.0, 0.0, 1.0);
             b::angle(q, 56, -71.0, true);
         },
         "+proj=stere +lat_0=-90 +lat_ts=-71 +lon_0=0 +ellps=WGS84"},
        {"lambert azimuthal", 18, "LAEA", rec_stereographic,
         [](std::string& q) {
             origin_first(q, 52.0, 10.0, 4321000.0, 3210000.0, 1.0);
             b::angle(q, 56, 0.0, true);
         },
         "+proj=laea +lat_0=52 +lon_0=10 +x_0=4321000 +y_0=3210000 +ellps=WGS84"},
        {"oblique mercator a", 13, "Hotine A", rec_oblique,
         [](std::string& q) {
             // Centre latitude and longitude come first, and the angle fields at 32 and 48 stay
             // zero. The azimuth and the rectified grid angle follow at 64 and 72 as plain doubles
             // in degrees, not as angle fields. The +no_uoff in the PROJ definition keeps the
             // origin where variant A has it, instead of moving it to the projection centre.
             b::angle(q, 0, 4.0, true);
             b::angle(q, 16, 115.0, false);
             b::angle(q, 32, 0.0, true);
             b::angle(q, 48, 0.0, true);
             put_field(q, 64, 53.31580995);
             put_field(q, 72, 53.13010236);
             put_field(q, 96, 0.99984);
         },
         "+proj=omerc +no_uoff +lat_0=4 +lonc=115 +alpha=53.31580995 +gamma=53.13010236 +k=0.99984 +ellps=WGS84"},
        {"transverse mercator south", 23, "TM South", rec_tm,
         [](std::string& q) {
             b::angle(q, 4, 0.0, true);
             b::angle(q, 20, 25.0, false);
             put_field(q, 56, 1.0);
         },
         "+proj=tmerc +axis=wsu +lon_0=25 +ellps=WGS84"},
        {"lambert 1sp west", 20, "Lambert West", rec_lambert,
         [](std::string& q) { lambert(q, 18.0, 0.0, 18.0, -77.0, 250000.0, 150000.0, 1.0); }, ""},
        {"lambert belgium", 21, "Lambert Belgium", rec_lambert,
         [](std::string& q) { lambert(q, 49.8333339, 51.1666672, 90.0, 4.367486666666666, 150000.01, 5400088.44, 1.0); },
         ""},
        {"lambert michigan", 22, "Lambert Michigan", rec_lambert,
         [](std::string& q) { lambert(q, 44.1833333, 45.7, 43.3166667, -84.3666667, 609601.2192, 0.0, 1.0); }, ""},
        {"new zealand map grid", 11, "NZMG", rec_mercator,
         [](std::string& q) { origin_first(q, -41.0, 173.0, 2510000.0, 6023150.0, 1.0); }, ""},
        {"oblique mercator b", 9, "Hotine B", rec_oblique,
         [](std::string& q) {
             b::angle(q, 0, 57.0, true);
             b::angle(q, 16, -133.6666666666667, false);
             b::angle(q, 32, 0.0, true);
             b::angle(q, 48, 0.0, true);
             put_field(q, 64, 323.1301023611111);
             put_field(q, 72, 323.1301023611111);
             // Northing at 80, then easting at 88. The two have the same size and opposite signs,
             // so an exchange of the fields or a lost sign on the way would change the bytes.
             put_field(q, 80, -5000000.0);
             put_field(q, 88, 5000000.0);
             put_field(q, 96, 0.9999);
         },
         ""},
        {"tangent plane", 12, "Tangent Plane", rec_tangent,
         [](std::string& q) {
             b::angle(q, 0, 55.0, true);
             b::angle(q, 16, 3.0, false);
             // The five doubles have five different non-zero values, so if the reader or the
             // formatter mixed up two of the fields, the record that comes back would differ. No
             // PROJ definition is attached, so nothing here checks what the values do to
             // coordinates.
             put_field(q, 32, 12.5);
             put_field(q, 40, 30.0);
             put_field(q, 48, 1000.0);
             put_field(q, 56, 2000.0);
             put_field(q, 64, 1.0);
         },
         ""},
        // The record's k0 is the host's divisor; the library's class holds its reciprocal.
        {"tangent plane, scaled", 12, "Tangent Plane", rec_tangent,
         [](std::string& q) {
             b::angle(q, 0, 52.3, true);
             b::angle(q, 16, 4.1, false);
             // The divisor 0.9996 is the factor 1 / 0.9996 = 1.000400160064026, which is what the
             // affine step of the PROJ pipeline applies to both axes. The pipeline begins by
             // turning degrees into radians because its cart step expects radians.
             put_field(q, 64, 0.9996);
         },
         "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=cart +ellps=WGS84 "
         "+step +proj=topocentric +lat_0=52.3 +lon_0=4.1 +ellps=WGS84 "
         "+step +proj=affine +s11=1.000400160064026 +s22=1.000400160064026"},
        {"polar stereographic a", 10, "Polar Stereographic", rec_stereographic,
         [](std::string& q) {
             // The other polar form: the angle at 56 is the pole itself, 90, and the scale factor
             // 0.994 carries the reduction. PROJ accordingly gets +k and no +lat_ts. Compare the
             // case above with -90 and -71, where the parallel does this work.
             origin_first(q, 90.0, 0.0, 2000000.0, 2000000.0, 0.994);
             b::angle(q, 56, 90.0, true);
         },
         "+proj=stere +lat_0=90 +lon_0=0 +k=0.994 +x_0=2000000 +y_0=2000000 +ellps=WGS84"},
        {"rectangular", 16, "Equidistant Cylindrical (Spherical)", rec_rectangular,
         [](std::string& q) {
             b::angle(q, 0, 0.0, true);
             b::angle(q, 16, 10.0, false);
             put_field(q, 48, 1.0);
             b::angle(q, 56, 30.0, true);
             // The radius of the sphere that the projection is computed on, apart from the WGS 84
             // ellipsoid of the datum record. PROJ gets the same number as +R; with +ellps=WGS84
             // the coordinates would not agree.
             put_field(q, 88, 6371007.0);
         },
         "+proj=eqc +R=6371007 +lat_ts=30 +lon_0=10"},
        {"plate carree", 1000, "Plate Carree", 0, nullptr, ""},
    };
    return cases;
}

geodetic_record_map projection_records(const projection_case& c)
{
    geodetic_record_map m = base_records();
    m[rec_projection].push_back(b::projection(c.kind, c.name));
    // Calling an empty std::function throws std::bad_function_call, so a case without a parameter
    // record must not reach fill. Its map then has no entry for such a record at all, and
    // expect_same_records would report one that the formatter adds.
    if (c.rec_id != 0) {
        std::string q = zero_record(c.rec_id);
        c.fill(q);
        m[c.rec_id].push_back(q);
    }
    return m;
}

// The two model lists that both the reader and the formatter take, with nothing loaded. Tests that
// need grid models build and load their own lists.
struct lists {
    wkt::geoid_model_list geoids{nullptr};
    wkt::shift_model_list shifts;
};

// Byte-for-byte, except where a value went through radians and back: a double that differs in
// its last bits (relative 1e-14) or the float seconds of an angle field that differ by less than
// a micro-second of arc. Every other byte must be equal.
bool rounding_only(const std::string& want, const std::string& got, size_t at)
{
    // The differing byte may lie anywhere inside a value, so its offset is rounded down to the
    // start of the double that holds it, and further down to the start of the float: byte 53
    // belongs to the double at 48 and to the float at 52. This relies on doubles lying on
    // multiples of 8 and floats on multiples of 4.
    const size_t d = at & ~size_t{7};
    const double wd = field<double>(want, d);
    const double gd = field<double>(got, d);
    // The limit scales with the value: a false northing of 6600000 may be off by 6.6e-8. Without
    // the finiteness check an infinite wanted value would make the limit infinite too and let any
    // finite result pass.
    if (std::isfinite(wd) && std::fabs(wd - gd) <= 1e-14 * std::fabs(wd) && wd != 0.0) {
        return true;
    }
    const size_t f = at & ~size_t{3};
    const float wf = field<float>(want, f);
    const float gf = field<float>(got, f);
    // This limit is absolute, unlike the one for doubles. A millionth of an arc-second is about
    // 0.03 mm on the ground.
    return std::isfinite(wf) && std::fabs(wf - gf) < 1e-6f;
}

// Compares by position, so records under one id must come back in their original order; a test
// whose output is ordered differently has to sort its input first. A failed ASSERT leaves only
// this function, and the calling test goes on with its next case.
void expect_same_records(const geodetic_record_map& want, const geodetic_record_map& got, const std::string& label)
{
    for (const auto& [id, records] : want) {
        const auto it = got.find(id);
        ASSERT_NE(it, got.end()) << label << ": RecId " << id << " missing";
        ASSERT_EQ(it->second.size(), records.size()) << label << ": RecId " << id;
        for (size_t i = 0; i < records.size(); ++i) {
            const std::string& w = records[i];
            const std::string& g = it->second[i];
            // The byte loop below indexes both strings up to the length of the wanted one, so
            // different lengths have to stop here.
            ASSERT_EQ(w.size(), g.size()) << label << ": RecId " << id;
            for (size_t k = 0; k < w.size(); ++k) {
                if (w[k] != g[k] && !rounding_only(w, g, k)) {
                    // One failure per record is enough, because hex_diff already lists all its
                    // differing bytes. That list also includes bytes that rounding_only would have
                    // accepted.
                    ADD_FAILURE() << label << ": RecId " << id << " #" << i << hex_diff(w, g);
                    break;
                }
            }
        }
    }
    for (const auto& [id, records] : got) {
        // An id that the input lacks may be present in the output as long as its list is empty;
        // only actual extra records count as a failure.
        EXPECT_TRUE(want.count(id) || records.empty()) << label << ": extra RecId " << id;
    }
}

// Reads the records into the caller's manager and writes them out again from that manager alone,
// so whatever the reader drops cannot reappear in the result. The caller owns the manager and can
// inspect the set-up in between; complete receives the formatter's own verdict.
geodetic_record_map round_trip(const geodetic_record_map& in, coordinate_manager& manager, bool& complete)
{
    lists l;
    init(l.geoids, l.shifts, in, manager, false);
    sdb_formatter formatter(l.geoids, l.shifts);
    geodetic_record_map out;
    complete = formatter.convert_geo_hdrlist(manager, out);
    return out;
}

TEST(SetupRecordRoundTrip, EveryProjectionKindComesBackByteForByte)
{
    for (const projection_case& c : projection_cases()) {
        const geodetic_record_map in = projection_records(c);
        // A new manager for each case, so that no datum or projection of the case before can end
        // up in this output.
        coordinate_manager manager;
        bool complete = false;
        const geodetic_record_map out = round_trip(in, manager, complete);
        EXPECT_TRUE(complete) << c.label;
        expect_same_records(in, out, c.label);
    }
}

TEST(SetupRecordRoundTrip, ProjectionsFromRecordsAgreeWithProj)
{
    REQUIRE_CCT();
    // These are not used as positions. The loop below turns them into offsets from the origin of
    // each projection, measured from longitude 3 and latitude 45.
    const std::vector<std::array<double, 4>> degrees{{3.5, 45.0, 0, 0}, {-1.0, 50.5, 0, 0}, {15.2, -30.0, 0, 0},
                                                     {112.0, 5.0, 0, 0}, {4.9, 52.3, 0, 0}};
    for (const projection_case& c : projection_cases()) {
        if (*c.proj == '\0') {
            continue;
        }
        coordinate_manager manager;
        lists l;
        init(l.geoids, l.shifts, projection_records(c), manager, false);
        const map_projection* p = manager.map_projection();
        ASSERT_NE(p, nullptr) << c.label;
        // Points near each projection's own area: its origin moved by a few degrees.
        std::vector<std::array<double, 4>> points;
        // The origin is held in radians while cct is given degrees; the factor is 180 / pi.
        const double lon0 = p->origin().longitude * 57.29577951308232;
        double lat0 = p->origin().latitude * 57.29577951308232;
        // The offsets in latitude run from -7.5 to about +0.7 degrees. Added to an origin at -90
        // they would go past the pole to -97.5; from -75 the farthest point is -82.5.
        if (std::fabs(lat0) > 80.0) {
            lat0 = lat0 > 0 ? 75.0 : -75.0;
        }
        for (const auto& d : degrees) {
            // Longitude differences are divided by 4 and latitude differences by 10. The entry
            // {15.2, -30.0} becomes 3.05 degrees east and 7.5 degrees south of the origin, and
            // {112.0, 5.0} becomes 27.25 degrees east and 4 degrees south.
            points.push_back({lon0 + (d[0] - 3.0) / 4.0, lat0 + (d[1] - 45.0) / 10.0, 0.0, 0.0});
        }
        const auto want = cct_oracle::run(c.proj, points);
        // The results are matched to the points by index, so a run that returned fewer of them has
        // to end the test before want[i] is read.
        ASSERT_EQ(want.size(), points.size()) << c.label << " " << c.proj;
        for (size_t i = 0; i < points.size(); ++i) {
            // The same points as cct received, turned back into radians, longitude first. The
            // results are compared in metres, to within 2 mm.
            const point3 got = p->apply({points[i][0] / 57.29577951308232, points[i][1] / 57.29577951308232, 0.0});
            EXPECT_NEAR(got.x, want[i].x, 2e-3) << c.label << " point " << i;
            EXPECT_NEAR(got.y, want[i].y, 2e-3) << c.label << " point " << i;
        }
    }
}

} // namespace

namespace {

// fill adds its records to a map that already holds the projection and datums 1 and 2, so the
// shift records in these cases can name those two numbers and no others.
struct shift_case {
    const char* label;
    std::function<void(geodetic_record_map&)> fill;
};

// The seven integers fill bytes 0 to 27 and the seven doubles start at 32, which leaves four bytes
// unused so that the doubles lie on multiples of 8. In values, the translations come first, then
// the rotations, then the scale difference: the x rotation is at 32 + 8 * 3 = 56 and the scale at
// 32 + 8 * 6 = 80.
std::string shift_record(int32_t from, int32_t to, int32_t convention, int32_t rotation_unit, int32_t id, int32_t type,
                         int32_t form, const std::array<double, 7>& values)
{
    std::string r = zero_record(rec_shift);
    put_field(r, 0, from);
    put_field(r, 4, to);
    put_field(r, 8, convention);
    put_field(r, 12, rotation_unit);
    put_field(r, 16, id);
    put_field(r, 20, type);
    put_field(r, 24, form);
    for (size_t k = 0; k < 7; ++k) {
        put_field(r, 32 + 8 * k, values[k]);
    }
    return r;
}

// The companions of a shift record as the formatter completes them.
void companions(geodetic_record_map& m, const std::string& shift, std::string centre, std::string rates,
                std::string epochs)
{
    // All three companions repeat the two datum numbers, the first 8 bytes of the shift record.
    // They are parameters taken by value, so the caller's records stay unchanged.
    for (std::string* r : {&centre, &rates, &epochs}) {
        std::memcpy(r->data(), shift.data(), 8);
    }
    // The rates record alone also repeats the five integers at 8 to 27: convention, rotation unit,
    // id, type and form. The copy overwrites whatever a caller has put there, so a caller should
    // set only the rates themselves, from offset 32 on.
    std::memcpy(rates.data() + 8, shift.data() + 8, 20);
    // One record goes into each of the four lists on every call, so entries with the same index
    // belong together even after several calls.
    m[rec_shift].push_back(shift);
    m[rec_shift_centre].push_back(centre);
    m[rec_shift_rates].push_back(rates);
    m[rec_shift_epochs].push_back(epochs);
}

// Adds datum 2 beside the WGS 84 datum 1. On its own this is not a set-up that comes back
// unchanged: without a shift record between the two, the second datum is dropped when the records
// are written.
geodetic_record_map two_datums()
{
    geodetic_record_map m = projection_records(projection_cases().front());
    m[rec_datum].push_back(b::datum(2, "ED50", "International 1924", 6378388.0, 297.0));
    return m;
}

const std::vector<shift_case>& shift_cases()
{
    static const std::vector<shift_case> cases{
        {"seven parameters, coordinate frame, arc-seconds",
         [](geodetic_record_map& m) {
             // Convention 1 is the coordinate frame rotation and 0 the position vector; rotation
             // unit 0 is arc-seconds and 1 micro-radians. This case and the next take opposite
             // values for both, and the next also sets the form to 2.
             const std::string s = shift_record(2, 1, 1, 0, 0, 0, 0, {-87.0, -98.0, -121.0, 0.1, -0.2, 0.3, 1.5});
             companions(m, s, zero_record(rec_shift_centre), zero_record(rec_shift_rates), zero_record(rec_shift_epochs));
         }},
        {"seven parameters, position vector, micro-radians, small-angle form",
         [](geodetic_record_map& m) {
             const std::string s = shift_record(2, 1, 0, 1, 0, 0, 2, {10.0, 20.0, 30.0, 1.0, 2.0, 3.0, -0.5});
             companions(m, s, zero_record(rec_shift_centre), zero_record(rec_shift_rates), zero_record(rec_shift_epochs));
         }},
        {"ten parameters",
         [](geodetic_record_map& m) {
             const std::string s = shift_record(2, 1, 1, 0, 100, 10, 0, {1.0, 2.0, 3.0, 0.5, 0.25, 0.125, 2.0});
             std::string c = zero_record(rec_shift_centre);
             put_field(c, 8, int32_t{1});
             // The rotation centre in geocentric metres. These coordinates give a distance of
             // about 6348 km from the centre of the earth, so the point lies near the surface, as
             // such a centre normally does.
             put_field(c, 16, 3900000.0);
             put_field(c, 24, 300000.0);
             put_field(c, 32, 5000000.0);
             companions(m, s, c, zero_record(rec_shift_rates), zero_record(rec_shift_epochs));
         }},
        {"time-dependent, epoch kind 1",
         [](geodetic_record_map& m) {
             const std::string s = shift_record(2, 1, 0, 0, 60, 20, 0, {0.05, 0.04, -0.08, 0.0, 0.0, 0.0, 0.002});
             std::string r = zero_record(rec_shift_rates);
             // Rates use the same offsets as the values they belong to: 32 for the x translation,
             // 56 for the x rotation and 80 for the scale difference.
             put_field(r, 32, 0.001);
             put_field(r, 56, 0.00008);
             put_field(r, 80, -0.0001);
             std::string e = zero_record(rec_shift_epochs);
             // The epoch kind decides which fields are filled. Kind 1 has its second year at 24,
             // kind 2 in the next case has it at 32 and leaves 24 alone; both have the first one
             // at 16.
             put_field(e, 8, int32_t{1});
             put_field(e, 16, 2010.0);
             put_field(e, 24, 2024.5);
             companions(m, s, zero_record(rec_shift_centre), r, e);
         }},
        {"time-dependent, epoch kind 2",
         [](geodetic_record_map& m) {
             const std::string s = shift_record(2, 1, 0, 0, 60, 20, 0, {0.05, 0.04, -0.08, 0.0, 0.0, 0.0, 0.002});
             std::string e = zero_record(rec_shift_epochs);
             put_field(e, 8, int32_t{2});
             put_field(e, 16, 2010.0);
             put_field(e, 32, 1989.0);
             companions(m, s, zero_record(rec_shift_centre), zero_record(rec_shift_rates), e);
         }},
        {"abridged molodensky",
         [](geodetic_record_map& m) {
             // The abridged Molodensky formula uses the three translations and the differences
             // between the two ellipsoids, so the rotations and the scale difference stay zero.
             const std::string s = shift_record(2, 1, 0, 0, 61, 11, 0, {-87.0, -98.0, -121.0, 0.0, 0.0, 0.0, 0.0});
             companions(m, s, zero_record(rec_shift_centre), zero_record(rec_shift_rates), zero_record(rec_shift_epochs));
         }},
        {"OSi/OSNI polynomial around a Helmert part",
         [](geodetic_record_map& m) {
             const std::string s = shift_record(2, 1, 0, 0, 54, 7, 0, {482.5, -130.6, 564.6, -1.042, -0.214, -0.631, 8.15});
             companions(m, s, zero_record(rec_shift_centre), zero_record(rec_shift_rates), zero_record(rec_shift_epochs));
         }},
        {"north sea",
         [](geodetic_record_map& m) {
             // All seven values are zero: the record identifies the transformation by its type and
             // id and carries no parameters of its own. Datum 2 is ED50 here, so the record
             // already runs in the direction that the formatter writes.
             const std::string s = shift_record(2, 1, 0, 0, 1, 1, 0, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
             companions(m, s, zero_record(rec_shift_centre), zero_record(rec_shift_rates), zero_record(rec_shift_epochs));
         }},
    };
    return cases;
}

TEST(SetupRecordRoundTrip, EveryTransformationKindComesBackByteForByte)
{
    for (const shift_case& c : shift_cases()) {
        geodetic_record_map in = two_datums();
        c.fill(in);
        coordinate_manager manager;
        bool complete = false;
        const geodetic_record_map out = round_trip(in, manager, complete);
        EXPECT_TRUE(complete) << c.label;
        expect_same_records(in, out, c.label);
    }
}

TEST(SetupRecordRoundTrip, EveryTransformationIsKeptWithTheDatumsItReaches)
{
    // Three datums, two transformations into the survey datum: both survive the reader and the
    // formatter, and the tidying keeps datum 3, which the second transformation reaches.
    geodetic_record_map in = two_datums();
    in[rec_datum].push_back(b::datum(3, "OSGB 1936", "Airy 1830", 6377563.396, 299.3249646));
    const std::string first = shift_record(2, 1, 1, 0, 0, 0, 0, {-87.0, -98.0, -121.0, 0.0, 0.0, 0.0, 0.0});
    const std::string second = shift_record(3, 1, 0, 0, 0, 0, 0, {446.448, -125.157, 542.06, 0.15, 0.247, 0.842, -20.489});
    companions(in, first, zero_record(rec_shift_centre), zero_record(rec_shift_rates), zero_record(rec_shift_epochs));
    companions(in, second, zero_record(rec_shift_centre), zero_record(rec_shift_rates), zero_record(rec_shift_epochs));
    coordinate_manager manager;
    bool complete = false;
    const geodetic_record_map out = round_trip(in, manager, complete);
    // Checked on the manager itself, so that a second definition replacing the first is noticed as
    // such and not just as a difference in the records.
    EXPECT_EQ(manager.definition_count(), 2);
    EXPECT_TRUE(complete);
    expect_same_records(in, out, "two transformations");
}

TEST(SetupRecordRoundTrip, IrishGridDatumsAreTheSourceOfTheOsiPolynomial)
{
    // A record that runs into an Irish grid datum (TM65 / TM75) is turned round: the polynomial
    // goes from the Irish datum, around the inverted Helmert part, and is written back that way.
    geodetic_record_map in = projection_records(projection_cases().front());
    in[rec_datum].push_back(b::datum(2, "TM65", "Airy Modified 1849", 6377340.189, 299.3249646));
    // The same numbers as in the polynomial case of shift_cases with all signs reversed, and
    // running from datum 1 to datum 2. Turning it round should therefore give back the values of
    // that case.
    const std::string s = shift_record(1, 2, 0, 0, 54, 7, 0, {-482.5, 130.6, -564.6, 1.042, 0.214, 0.631, -8.15});
    companions(in, s, zero_record(rec_shift_centre), zero_record(rec_shift_rates), zero_record(rec_shift_epochs));
    coordinate_manager manager;
    bool complete = false;
    const geodetic_record_map out = round_trip(in, manager, complete);
    ASSERT_EQ(manager.definition_count(), 1);
    const auto* def = manager.transformation_definition(0);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->source_datum_name(), "TM65");
    // The cast gives null if the definition holds some other kind of transformation, for instance
    // a bare Helmert one, and the next assertion ends the test before poly is used.
    const auto* poly = dynamic_cast<const transformation_polynomial*>(def->transformation());
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->variant(), polynomial_osi_osni);
    ASSERT_NE(poly->inner_transformation(), nullptr);
    // The exact inverse of a Helmert transformation is, to first order, its negation.
    EXPECT_NEAR(poly->inner_transformation()->translation.x, 482.5, 0.01);
    // The scale shows how small the second-order part is: the inverse of -8.15 parts per million
    // is 1 / (1 - 0.00000815) - 1, or about 8.15007, well inside the limit.
    EXPECT_NEAR(poly->inner_transformation()->scale_difference, 8.15, 1e-3);
    EXPECT_TRUE(complete);
    ASSERT_EQ(out.at(rec_shift).size(), 1u);
    const std::string& back = out.at(rec_shift)[0];
    // The record now runs from 2 to 1 although the input ran from 1 to 2, so comparing whole
    // records would fail by design and the fields are checked one at a time.
    EXPECT_EQ(field<int32_t>(back, 0), 2);
    EXPECT_EQ(field<int32_t>(back, 4), 1);
    EXPECT_EQ(field<int32_t>(back, 20), 7);
    EXPECT_EQ(field<int32_t>(back, 16), 54);
    // The translation must be exactly the one held by the inner transformation. The rotation below
    // is compared with the negated input instead, and needs a wider limit because inverting
    // changes it slightly.
    EXPECT_DOUBLE_EQ(field<double>(back, 32), poly->inner_transformation()->translation.x);
    EXPECT_NEAR(field<double>(back, 56), -1.042, 1e-5);
}

TEST(SetupRecordRoundTrip, PseudoRdShiftTypesAddNoTransformation)
{
    // The pseudo-RD transformation (types 4, 5, 8, 19) has no maker: nothing is added, never
    // its Helmert part alone.
    for (const int32_t type : {4, 5, 8, 19}) {
        geodetic_record_map in = two_datums();
        // The Helmert values are not zero, so a reader that fell back on them would produce a real
        // transformation, which the count would show.
        const std::string s = shift_record(2, 1, 0, 0, 0, type, 0, {565.0, 50.0, 465.0, 0.4, -0.3, 1.9, 4.0});
        companions(in, s, zero_record(rec_shift_centre), zero_record(rec_shift_rates), zero_record(rec_shift_epochs));
        coordinate_manager manager;
        lists l;
        init(l.geoids, l.shifts, in, manager, false);
        EXPECT_EQ(manager.definition_count(), 0) << type;
    }
}

TEST(SetupRecordRoundTrip, DatumsWithoutTransformationAreTidied)
{
    // Two datums and no transformation: the second datum record goes ("no transform").
    coordinate_manager manager;
    bool complete = false;
    const geodetic_record_map out = round_trip(two_datums(), manager, complete);
    ASSERT_EQ(out.at(rec_datum).size(), 1u);
    EXPECT_EQ(field<int32_t>(out.at(rec_datum)[0], 0), 1);
}

TEST(SetupRecordRoundTrip, RotationUnitsOtherThanMicroradiansReadAsArcseconds)
{
    // The classic geodesy reads any rotation unit but 1 as arc-seconds; so does the reader.
    geodetic_record_map in = two_datums();
    const std::string s = shift_record(2, 1, 1, 0, 0, 0, 0, {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0});
    // Only the rotation unit of the valid record is replaced, by a number that stands for neither
    // unit used in shift_cases.
    std::string odd = s;
    put_field(odd, 12, int32_t{7});
    companions(in, odd, zero_record(rec_shift_centre), zero_record(rec_shift_rates), zero_record(rec_shift_epochs));
    coordinate_manager manager;
    bool complete = false;
    const geodetic_record_map out = round_trip(in, manager, complete);
    EXPECT_TRUE(complete);
    // The unit comes back as 0, not as the 7 that went in, so this input does not survive byte for
    // byte and only the two relevant fields are compared. The value 1.0 must stay as it is: read
    // as a micro-radian it would have been about 0.206 arc-seconds.
    EXPECT_EQ(field<int32_t>(out.at(rec_shift)[0], 12), 0);
    EXPECT_DOUBLE_EQ(field<double>(out.at(rec_shift)[0], 56), 1.0);
}

} // namespace

namespace {

// Each call makes new objects, so tests do not share models. The ids 42, 43 and 44 are what the
// records carry to refer to a model: shift records at offset 16, the HARN datum record in its own
// field.
std::vector<std::shared_ptr<wkt::shift_model_info>> grid_models()
{
    auto ntv2 = std::make_shared<wkt::shift_model_info>();
    ntv2->id = id128_from_int(42);
    ntv2->name = "NAD27 to NAD83 (NTv2)";
    ntv2->shift_file = "ntv2_0.gsb";
    // 9615 is the EPSG method code of NTv2; the other two models carry 9613, that of NADCON.
    ntv2->method_code = 9615;
    ntv2->operation_code = 1313;
    auto nadcon = std::make_shared<wkt::shift_model_info>();
    nadcon->id = id128_from_int(43);
    nadcon->name = "NAD27 to NAD83 (NADCON)";
    nadcon->shift_file = "conus";
    nadcon->method_code = 9613;
    nadcon->operation_code = 1241;
    auto harn = std::make_shared<wkt::shift_model_info>();
    harn->id = id128_from_int(44);
    harn->name = "NAD83 to NAD83(HARN) Florida";
    harn->shift_file = "FLHPGN";
    harn->method_code = 9613;
    harn->operation_code = 1717;
    return {ntv2, nadcon, harn};
}

TEST(SetupRecordRoundTrip, GridTransformationsThroughTheirShiftModels)
{
    wkt::geoid_model_list geoids(nullptr);
    wkt::shift_model_list shifts;
    shifts.load([] {
        auto models = grid_models();
        return std::vector<std::shared_ptr<wkt::shift_model_info>>(models.begin(), models.end());
    });
    // Each id has to go with the type of its method: model 42 is NTv2 and belongs to type 12,
    // model 43 is NADCON and belongs to type 2.
    for (const auto& [id, type] : {std::pair{42, 12}, std::pair{43, 2}}) {
        geodetic_record_map in = projection_records(projection_cases().front());
        in[rec_datum].push_back(b::datum(2, "NAD27", "Clarke 1866", 6378206.4, 294.978698213898));
        const std::string s = shift_record(2, 1, 0, 0, id, type, 0, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
        companions(in, s, zero_record(rec_shift_centre), zero_record(rec_shift_rates), zero_record(rec_shift_epochs));
        coordinate_manager manager;
        init(geoids, shifts, in, manager, false);
        ASSERT_EQ(manager.definition_count(), 1) << id;
        // The operation code is found in the model and not in the record, so 1313 or 1241 here
        // shows that the id led to the right entry of the list.
        EXPECT_EQ(manager.transformation_definition(0)->authority.code, id == 42 ? 1313 : 1241);
        sdb_formatter formatter(geoids, shifts);
        geodetic_record_map out;
        EXPECT_TRUE(formatter.convert_geo_hdrlist(manager, out)) << id;
        expect_same_records(in, out, "grid model " + std::to_string(id));
    }
}

} // namespace

namespace {

TEST(SetupRecordRoundTrip, HarnDatumsKeepTheirGridAttachment)
{
    wkt::geoid_model_list geoids(nullptr);
    wkt::shift_model_list shifts;
    shifts.load([] {
        auto models = grid_models();
        return std::vector<std::shared_ptr<wkt::shift_model_info>>(models.begin(), models.end());
    });
    geodetic_record_map in;
    in[rec_survey_unit].push_back(b::survey_unit("meter", 1.0));
    std::string harn = b::datum(1, "NAD83", "GRS 1980", 6378137.0, 298.257222101);
    // The first 44 is an offset and the second the id of the HARN model. Both fields must be
    // written as int16_t: they lie two bytes apart, and a four-byte value at 44 would run into the
    // field at 46.
    put_field(harn, 44, int16_t{44});
    put_field(harn, 46, int16_t{3});
    in[rec_datum].push_back(harn);
    in[rec_chart_datum].push_back(b::no_height_models());
    in[rec_projection].push_back(b::projection(1, "Universal Transverse Mercator (North Hemisphere)"));
    std::string tm = zero_record(rec_tm);
    // Zone 17 has its central meridian at 6 * 17 - 183 = -81 degrees.
    put_field(tm, 0, int32_t{17});
    b::angle(tm, 4, 0.0, true);
    b::angle(tm, 20, -81.0, false);
    put_field(tm, 48, 500000.0);
    put_field(tm, 56, 0.9996);
    in[rec_tm].push_back(tm);

    coordinate_manager manager;
    init(geoids, shifts, in, manager, false);
    // The HARN datum, its base datum and WGS 84, with the NADCON grid and the null link.
    ASSERT_EQ(manager.datum_count(), 3);
    EXPECT_EQ(manager.datum(0)->name, "NAD83 (HARN)");
    EXPECT_EQ(manager.datum(1)->name, "NAD83");
    EXPECT_EQ(manager.definition_count(), 2);
    sdb_formatter formatter(geoids, shifts);
    geodetic_record_map out;
    formatter.convert_geo_hdrlist(manager, out);
    EXPECT_TRUE(formatter.converted_everything());
    // The input has a single datum record while the manager holds three datums. The comparison
    // includes the number of records, so it also checks that the two datums added by the reader
    // are not written.
    expect_same_records(in, out, "HARN");

    // Without its shift model the HARN datum is still joined to its base, by a grid that refuses
    // every point and names the model, and the datum record keeps its HARN id.
    const wkt::shift_model_list none;
    coordinate_manager missing;
    init(geoids, none, in, missing, true);
    ASSERT_EQ(missing.datum_count(), 3);
    EXPECT_EQ(missing.definition_count(), 2);
    // Starts out non-zero, so that a call which never touched the flag would fail the check as
    // well.
    uint16_t valid = 0xFFFF;
    // The point is given on datum index 2, WGS 84, and asked for on index 0, the HARN datum, so it
    // has to pass the null link as well as the grid that is missing.
    missing.set_source({-81.5, 27.0, 0.0}, 2, kind_geographic_degrees);
    missing.target(0, kind_projected_metres, &valid);
    EXPECT_EQ(valid, 0);
    EXPECT_NE(missing.last_refusal_text().find("shift model 44"), std::string::npos) << missing.last_refusal_text();
    sdb_formatter again(geoids, none);
    geodetic_record_map back;
    again.convert_geo_hdrlist(missing, back);
    EXPECT_TRUE(again.converted_everything());
    expect_same_records(in, back, "HARN without its model");

    // With a WGS 84 datum and its shift record (the reader puts the record on the HARN datum's
    // base, which is not written): the record is written naming the HARN datum, never the base's
    // number, which no datum record carries; in either order of the datum records.
    for (const bool wgs84_first : {false, true}) {
        geodetic_record_map with_wgs84 = in;
        const std::string wgs84 = b::datum(2, "WGS 84", "WGS 84", 6378137.0, 298.257223563);
        auto& datums = with_wgs84[rec_datum];
        // Inserting at the front makes the record numbers run 2, 1 and at the end 1, 2. The shift
        // record refers to datums by number, so its meaning is the same in both.
        datums.insert(wgs84_first ? datums.begin() : datums.end(), wgs84);
        const std::string s = shift_record(2, 1, 0, 0, 0, 0, 0, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
        companions(with_wgs84, s, zero_record(rec_shift_centre), zero_record(rec_shift_rates),
                   zero_record(rec_shift_epochs));
        coordinate_manager read;
        init(geoids, shifts, with_wgs84, read, false);
        sdb_formatter writer(geoids, shifts);
        geodetic_record_map written;
        writer.convert_geo_hdrlist(read, written);
        EXPECT_TRUE(writer.converted_everything());
        ASSERT_EQ(written.at(rec_shift).size(), 1u);
        EXPECT_EQ(field<int32_t>(written.at(rec_shift)[0], 0), 2);
        EXPECT_EQ(field<int32_t>(written.at(rec_shift)[0], 4), 1);
        // The formatter writes datum 1 before datum 2 even when the input listed them the other
        // way round. Since expect_same_records compares by position, the expected records are put
        // in the order of their numbers first.
        geodetic_record_map sorted = with_wgs84;
        std::sort(sorted[rec_datum].begin(), sorted[rec_datum].end(),
                  [](const std::string& a, const std::string& c) { return field<int32_t>(a, 0) < field<int32_t>(c, 0); });
        expect_same_records(sorted, written, wgs84_first ? "HARN with WGS 84 listed first" : "HARN with WGS 84");
    }
}

} // namespace

namespace {

TEST(SetupRecordRoundTrip, ProjectionsInTheirOwnLengthUnit)
{
    // A projection in US survey feet keeps its false origin in feet and its unit at offset 8,
    // whatever the survey unit.
    geodetic_record_map in = base_records();
    in[rec_projection].push_back(b::projection(3, "Transverse Mercator (North Orientated)", 0.304800609601219));
    std::string q = zero_record(rec_tm);
    b::angle(q, 4, 24.0, true);
    b::angle(q, 20, -81.0, false);
    put_field(q, 48, 656166.667);
    put_field(q, 56, 0.999941177);
    in[rec_tm].push_back(q);
    coordinate_manager manager;
    bool complete = false;
    const geodetic_record_map out = round_trip(in, manager, complete);
    EXPECT_TRUE(complete);
    expect_same_records(in, out, "US survey feet");
    // The manager holds metres while the record holds feet: 656166.667 * 0.3048006096 is about
    // 200000.0001. Together with the comparison above this shows that the conversion is made on
    // reading and undone on writing.
    EXPECT_NEAR(manager.map_projection()->false_origin().easting, 656166.667 * 0.304800609601219, 1e-6);
}

} // namespace

namespace {

TEST(SetupRecordRoundTrip, GridShiftWhoseModelIsMissingRefusesAndComesBack)
{
    // A NADCON or NTv2 record whose shift id the model list does not hold: the transformation
    // joins the datums and refuses every point, naming the id (the record's Helmert part, zero
    // here, is no stand-in); the formatter writes the record back; the WKT leaves the
    // transformation out (it has no file to name) and stays readable.
    wkt::geoid_model_list geoids(nullptr);
    wkt::shift_model_list shifts;
    for (const int32_t type : {2, 12}) {
        geodetic_record_map in = projection_records(projection_cases().front());
        in[rec_datum].push_back(b::datum(2, "NAD27", "Clarke 1866", 6378206.4, 294.978698213898));
        const std::string s = shift_record(2, 1, 0, 0, 619, type, 0, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
        companions(in, s, zero_record(rec_shift_centre), zero_record(rec_shift_rates), zero_record(rec_shift_epochs));
        coordinate_manager manager;
        init(geoids, shifts, in, manager, true);
        ASSERT_EQ(manager.definition_count(), 1) << type;
        uint16_t valid = 0xFFFF;
        // Index 1 is the second datum, NAD27, and the target is index 0, so the point cannot get
        // there without the missing grid.
        manager.set_source({2.0, 50.0, 0.0}, 1, kind_geographic_degrees);
        manager.target(0, kind_projected_metres, &valid);
        EXPECT_EQ(valid, 0) << type;
        EXPECT_NE(manager.last_refusal_text().find("shift model 619"), std::string::npos) << manager.last_refusal_text();
        // The same point again, now asked for in degrees: no projection is involved in the answer,
        // so the refusal has to come from the datum shift.
        manager.set_source({2.0, 50.0, 0.0}, 1, kind_geographic_degrees);
        manager.target(0, kind_geographic_degrees, &valid);
        EXPECT_EQ(valid, 0) << type;

        sdb_formatter formatter(geoids, shifts);
        geodetic_record_map out;
        EXPECT_TRUE(formatter.convert_geo_hdrlist(manager, out)) << type;
        expect_same_records(in, out, "missing model, type " + std::to_string(type));

        wkt_writer writer(1);
        const std::string text = writer.write_string(manager, false);
        EXPECT_EQ(text.find("TRANSFORM["), std::string::npos) << text;
        coordinate_manager back;
        wkt_reader reader;
        EXPECT_TRUE(reader.read_coordinate_manager(text, back, false)) << text;
    }
}

} // namespace

namespace {

TEST(SetupRecordRoundTrip, NorthSeaShiftRunsFromEd50)
{
    // The North Sea transformation (type 1) runs from ED50 to WGS 84 whichever way round its
    // record names the pair; the formatter writes it in that direction, so a record from ED50
    // comes back byte for byte.
    lists l;
    for (const int32_t id : {1, 101, 201}) {
        for (const bool from_ed50 : {true, false}) {
            geodetic_record_map in;
            in[rec_survey_unit].push_back(b::survey_unit("meter", 1.0));
            // The numbers are the other way round from two_datums: ED50 is datum 1 here and WGS 84
            // is datum 2, so the expected source number is 1.
            in[rec_datum].push_back(b::datum(1, "ED50", "International 1924", 6378388.0, 297.0));
            in[rec_datum].push_back(b::datum(2, "WGS 84", "WGS 84", 6378137.0, 298.257223563));
            in[rec_chart_datum].push_back(b::no_height_models());
            b::utm_north(in, 31);
            const std::string s = shift_record(from_ed50 ? 1 : 2, from_ed50 ? 2 : 1, 0, 0, id, 1,
                                               0, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
            companions(in, s, zero_record(rec_shift_centre), zero_record(rec_shift_rates),
                       zero_record(rec_shift_epochs));
            coordinate_manager manager;
            init(l.geoids, l.shifts, in, manager, false);
            ASSERT_EQ(manager.definition_count(), 1);
            EXPECT_EQ(manager.transformation_definition(0)->source_datum_name(), "ED50") << id;
            sdb_formatter formatter(l.geoids, l.shifts);
            geodetic_record_map out;
            ASSERT_TRUE(formatter.convert_geo_hdrlist(manager, out)) << id;
            // operator[] adds an empty list if the id is absent, so a missing shift record shows
            // up as a size of 0 and not as an exception.
            ASSERT_EQ(out[rec_shift].size(), 1u);
            EXPECT_EQ(field<int32_t>(out[rec_shift][0], 0), 1) << id;
            EXPECT_EQ(field<int32_t>(out[rec_shift][0], 16), id);
            // A record that named WGS 84 first comes back with its two datum numbers exchanged, so
            // only the other direction can be compared as a whole.
            if (from_ed50) {
                expect_same_records(in, out, "North Sea id " + std::to_string(id));
            }
        }
    }
}

} // namespace

