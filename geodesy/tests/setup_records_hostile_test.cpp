// Projection records whose values define no projection, read by both geodesy libraries (geo2's
// set-up reader and the classic datum transformation from the same header records): every
// projection kind, each field its method uses (the scale factor, the latitude and longitude of
// origin, standard parallels, azimuth and grid angle, the tangent plane's orientation) set in
// turn to 0, to tiny and huge values of either sign and to values that are no numbers, and the
// fields its method does not use left 0 as the records' writers leave them (the scale factor of
// the New Zealand Map Grid, the Lambert azimuthal equal area, the Albers, the Michigan Lambert
// and a polar stereographic given by its standard parallel; that stereographic's latitude of
// origin; the third angle of the azimuthal and RD kinds). Nothing may end the process or leave a
// library by an exception; a value that leaves the projection undefined (any hostile scale
// factor, any angle that is huge or no number) converts no point in either library, each
// refusal naming its reason; a value that still defines a projection (an angle of 0, or a tiny
// one) converts in both libraries alike, or in neither, and what converts comes back where it
// started.
#include "both_libraries.h"
#include "geo2/setup_records/tests/record_builders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace setup_records_hostile_test {

using namespace geodesy_both_libraries;
namespace b = setup_record_builders;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// What a table row converts: a projection kind, and for the stereographic (10) whether it is
// the polar one given by a standard parallel short of the pole (its scale factor and latitude of
// origin unused).
struct Subject {
    int32_t kind;
    bool polar_parallel = false;
};

std::string SubjectName(const Subject& s)
{
    return "kind " + std::to_string(s.kind) + (s.polar_parallel ? " (polar, by its standard parallel)" : "");
}

// Where a kind's parameter record holds its fields (offsets in bytes, -1 none): the angle fields
// (16 bytes: int32 degrees, int32 minutes, float seconds, hemisphere) and the doubles; and which
// of them the kind's method leaves unused.
struct Layout {
    int32_t rec_id;
    int latitude, longitude, false_northing, false_easting, scale;
    std::vector<int> angles;         // further angle fields the kind reads
    std::vector<int> degree_doubles; // angles stored as doubles in degrees
    bool scale_unused = false;
    bool latitude_unused = false;
};

Layout RecordLayoutOf(int32_t kind)
{
    switch (kind) {
    case 1: case 2: case 3: case 4: case 23:
        return {rec_tm, 4, 20, 40, 48, 56, {}, {}};
    case 7: case 11: case 17:
        return {rec_mercator, 0, 16, 32, 40, 48, {}, {}};
    case 5: case 20:
        return {rec_lambert, 32, 48, 64, 72, 80, {0}, {}};
    case 6: case 19: case 21: case 22:
        return {rec_lambert, 32, 48, 64, 72, 80, {0, 16}, {}};
    case 8:
        return {rec_lambert, 32, 48, 64, 72, 80, {}, {}};
    case 9: case 13:
        return {rec_oblique, 0, 16, 80, 88, 96, {}, {64, 72}};
    case 12:
        return {rec_tangent, 0, 16, 48, 56, 64, {}, {40}};
    case 10:
        return {rec_stereographic, 0, 16, 32, 40, 48, {56}, {}};
    case 14: case 18:
        return {rec_stereographic, 0, 16, 32, 40, 48, {}, {}};
    default: // 15, 16
        return {rec_rectangular, 0, 16, 32, 40, 48, {56}, {}};
    }
}

Layout LayoutOf(const Subject& subject)
{
    Layout l = RecordLayoutOf(subject.kind);
    const int32_t k = subject.kind;
    l.scale_unused = k == 11 || k == 18 || k == 19 || k == 22 || subject.polar_parallel;
    l.latitude_unused = subject.polar_parallel;
    return l;
}

// A defined projection of the kind near its points: the base the hostile values go into.
struct Base {
    double lat0 = 50.0, lon0 = 10.0, fe = 500000.0, fn = 0.0, k = 1.0;
    double angles[2] = {48.0, 52.0}; // the further angle fields, degrees
    double degree_doubles[2] = {30.0, 30.0};
    point3 point{10.3, 50.2, 0.0}; // longitude, latitude
};

Base BaseOf(const Subject& subject)
{
    const int32_t kind = subject.kind;
    Base base;
    switch (kind) {
    case 1:
    case 2:
        base.lat0 = 0.0;
        base.lon0 = 9.0;
        base.k = 0.9996;
        base.fn = kind == 2 ? 10000000.0 : 0.0;
        break;
    case 5:
    case 20:
        base.angles[0] = base.lat0;
        break;
    case 6:
    case 19:
    case 21:
    case 22:
        base.lat0 = 47.0;
        break;
    case 7:
        base.lat0 = 0.0;
        break;
    case 10:
        // Oblique (a third angle of 0), or polar by a standard parallel short of the north pole.
        base.angles[0] = subject.polar_parallel ? 71.0 : 0.0;
        if (subject.polar_parallel) {
            base.point = {10.3, 80.2, 0.0};
        }
        break;
    case 11:
        base = Base{};
        base.lat0 = -41.0;
        base.lon0 = 173.0;
        base.fe = 2510000.0;
        base.fn = 6023150.0;
        base.point = {174.2, -41.3, 0.0};
        break;
    case 12:
        base.degree_doubles[0] = 0.0;
        break;
    case 14:
        base.lat0 = 52.15616055555555;
        base.lon0 = 5.38763888888889;
        base.fe = 155000.0;
        base.fn = 463000.0;
        base.k = 0.9999079;
        base.angles[0] = 0.0;
        base.point = {5.5, 52.1, 0.0};
        break;
    case 15:
    case 16:
        base.lat0 = 0.0;
        base.angles[0] = 50.0;
        break;
    default:
        break;
    }
    // The fields the method does not use, as the writers leave them.
    const Layout l = LayoutOf(subject);
    if (l.scale_unused) {
        base.k = 0.0;
    }
    if (l.latitude_unused) {
        base.lat0 = 0.0;
    }
    return base;
}

// Which field of the record a case sets, and to what.
struct Hostile {
    enum Field { scale, latitude, longitude, angle, degree_double } field = scale;
    int index = 0;      // of the further angles or degree doubles
    double value = 0.0; // doubles; for angle fields, their seconds
    int32_t degrees = 0;
    char hemisphere = 'N';
    bool undefines = true; // no projection is defined with it
    std::string text;
};

// The values of one field: doubles (scale, degree doubles), and angle fields written as
// degrees, minutes, seconds and hemisphere: 0, a tiny number of seconds either side, huge
// degrees or seconds, and seconds that are no number.
std::vector<Hostile> HostileValues(Hostile::Field field, int index, bool zero_undefines = false)
{
    std::vector<Hostile> list;
    const auto add = [&](double value, int32_t degrees, char hemisphere, bool undefines, const std::string& text) {
        Hostile h;
        h.field = field;
        h.index = index;
        h.value = value;
        h.degrees = degrees;
        h.hemisphere = hemisphere;
        h.undefines = undefines;
        h.text = text;
        list.push_back(h);
    };
    if (field == Hostile::scale || field == Hostile::degree_double) {
        // Every one of them undefines a scale factor; of an angle, the huge ones and no numbers.
        const bool scale = field == Hostile::scale;
        for (const double v : {0.0, -0.0, 1e-300, -1e-300, 5e-324}) {
            std::ostringstream t;
            t << v;
            add(v, 0, 'N', scale, t.str());
        }
        for (const double v : {1e300, -1e300, kInf, -kInf, kNan}) {
            std::ostringstream t;
            t << v;
            add(v, 0, 'N', true, t.str());
        }
        return list;
    }
    const bool latitude = field != Hostile::longitude;
    const char plus = latitude ? 'N' : 'E';
    const char minus = latitude ? 'S' : 'W';
    add(0.0, 0, plus, zero_undefines, "0 degrees");
    add(1e-30, 0, plus, false, "1e-30 seconds " + std::string(1, plus));
    add(1e-30, 0, minus, false, "1e-30 seconds " + std::string(1, minus));
    add(0.0, 2147483647, plus, true, "2147483647 degrees " + std::string(1, plus));
    add(0.0, 2147483647, minus, true, "2147483647 degrees " + std::string(1, minus));
    add(3e38, 0, plus, true, "3e38 seconds");
    add(kInf, 0, plus, true, "infinite seconds");
    add(-kInf, 0, minus, true, "minus infinite seconds");
    add(kNan, 0, plus, true, "seconds no number");
    return list;
}

void PutAngle(std::string& q, int offset, double degrees, bool latitude)
{
    b::angle(q, static_cast<size_t>(offset), degrees, latitude);
}

void PutHostileAngle(std::string& q, int offset, const Hostile& h)
{
    angle_field a;
    a.degrees = h.degrees;
    a.seconds = static_cast<float>(h.value);
    a.hemisphere = h.hemisphere;
    put_angle(q, static_cast<size_t>(offset), a);
}

geodetic_record_map Records(const Subject& subject, const Hostile* h)
{
    const int32_t kind = subject.kind;
    const Layout l = LayoutOf(subject);
    const Base base = BaseOf(subject);
    geodetic_record_map m;
    m[rec_survey_unit].push_back(b::survey_unit("meter", 1.0));
    m[rec_datum].push_back(b::datum(1, "WGS 84", "WGS 84", 6378137.0, 298.257223563));
    m[rec_chart_datum].push_back(b::no_height_models());
    m[rec_projection].push_back(b::projection(kind, "projection kind " + std::to_string(kind)));
    std::string q = zero_record(l.rec_id);
    if (l.rec_id == rec_tm && (kind == 1 || kind == 2)) {
        put_field(q, 0, int32_t{32});
    }
    PutAngle(q, l.latitude, base.lat0, true);
    PutAngle(q, l.longitude, base.lon0, false);
    put_field(q, static_cast<size_t>(l.false_easting), base.fe);
    put_field(q, static_cast<size_t>(l.false_northing), base.fn);
    put_field(q, static_cast<size_t>(l.scale), base.k);
    for (size_t i = 0; i < l.angles.size(); ++i) {
        PutAngle(q, l.angles[i], base.angles[i], true);
    }
    for (size_t i = 0; i < l.degree_doubles.size(); ++i) {
        put_field(q, static_cast<size_t>(l.degree_doubles[i]), base.degree_doubles[i]);
    }
    if (l.rec_id == rec_rectangular) {
        put_field(q, 88, 6371007.0);
    }
    if (h != nullptr) {
        switch (h->field) {
        case Hostile::scale:
            put_field(q, static_cast<size_t>(l.scale), h->value);
            break;
        case Hostile::latitude:
            PutHostileAngle(q, l.latitude, *h);
            break;
        case Hostile::longitude:
            PutHostileAngle(q, l.longitude, *h);
            break;
        case Hostile::angle:
            PutHostileAngle(q, l.angles[static_cast<size_t>(h->index)], *h);
            break;
        case Hostile::degree_double:
            put_field(q, static_cast<size_t>(l.degree_doubles[static_cast<size_t>(h->index)]), h->value);
            break;
        }
    }
    m[l.rec_id].push_back(q);
    return m;
}

// The hostile values of the fields the subject's method uses.
std::vector<Hostile> CasesOf(const Subject& subject)
{
    const Layout l = LayoutOf(subject);
    std::vector<Hostile> cases;
    if (!l.scale_unused) {
        cases = HostileValues(Hostile::scale, 0);
    }
    if (!l.latitude_unused) {
        const auto list = HostileValues(Hostile::latitude, 0);
        cases.insert(cases.end(), list.begin(), list.end());
    }
    const auto longitudes = HostileValues(Hostile::longitude, 0);
    cases.insert(cases.end(), longitudes.begin(), longitudes.end());
    for (size_t i = 0; i < l.angles.size(); ++i) {
        // A polar stereographic's standard parallel of 0 makes it the oblique one, whose scale
        // factor (0, unused by the polar one) defines nothing.
        const auto list = HostileValues(Hostile::angle, static_cast<int>(i), subject.polar_parallel);
        cases.insert(cases.end(), list.begin(), list.end());
    }
    for (size_t i = 0; i < l.degree_doubles.size(); ++i) {
        const auto list = HostileValues(Hostile::degree_double, static_cast<int>(i));
        cases.insert(cases.end(), list.begin(), list.end());
    }
    return cases;
}

std::string FieldName(const Hostile& h)
{
    switch (h.field) {
    case Hostile::scale: return "scale factor";
    case Hostile::latitude: return "latitude of origin";
    case Hostile::longitude: return "longitude of origin";
    case Hostile::angle: return "angle field " + std::to_string(h.index + 1);
    case Hostile::degree_double: return "angle in degrees " + std::to_string(h.index + 1);
    }
    return "?";
}

const std::vector<Subject> kSubjects = {{1},  {2},  {3},  {4},  {23}, {5},  {20}, {6},  {21}, {22},       {19}, {8},
                                        {17}, {7},  {11}, {9},  {13}, {10}, {10, true}, {14}, {18}, {12}, {15}, {16}};

TEST(SetupRecordsHostile, ProjectionValuesThatDefineNoProjectionConvertNoPoint)
{
    const wkt::shift_model_list models;
    int refused = 0;
    int defined = 0;
    for (const Subject& subject : kSubjects) {
        const int32_t kind = subject.kind;
        // The grid position the base projection gives the point, to go back from: the base,
        // with its unused fields 0, converts in both libraries alike.
        point3 grid{0.0, 0.0, 0.0};
        {
            BothLibraries base(Records(subject, nullptr), models, 1.0, 1);
            const Reading g = base.geo2(BaseOf(subject).point, 1, Form::geographic, 1, Form::projected);
            const Reading k = base.classic(BaseOf(subject).point, 1, Form::geographic, 1, Form::projected);
            // The RD projection (14) runs only with its correction grid, which is not installed.
            if (kind != 14) {
                ASSERT_TRUE(g.converted && k.converted) << SubjectName(subject) << ": " << g.why << " / " << k.why;
                ASSERT_LT(Distance(g.p, k.p, Form::projected), 0.01) << SubjectName(subject);
                grid = {g.p.x, g.p.y, 0.0};
            }
        }
        for (const Hostile& h : CasesOf(subject)) {
            std::ostringstream what;
            what << SubjectName(subject) << ", " << FieldName(h) << " " << h.text;
            // Near the origin when the origin moves.
            point3 given = BaseOf(subject).point;
            if (!h.undefines && h.field == Hostile::latitude) {
                given.y -= BaseOf(subject).lat0;
            } else if (!h.undefines && h.field == Hostile::longitude) {
                given.x -= BaseOf(subject).lon0;
            }
            try {
                BothLibraries both(Records(subject, &h), models, 1.0, 1);
                const Reading g = both.geo2(given, 1, Form::geographic, 1, Form::projected);
                const Reading k = both.classic(given, 1, Form::geographic, 1, Form::projected);
                const Reading gb = both.geo2(grid, 1, Form::projected, 1, Form::geographic);
                const Reading kb = both.classic(grid, 1, Form::projected, 1, Form::geographic);
                for (const Reading* r : {&g, &k, &gb, &kb}) {
                    const char* library = (r == &g || r == &gb) ? "geo2" : "the classic";
                    const char* way = (r == &g || r == &k) ? "to the grid" : "back";
                    if (!r->converted) {
                        EXPECT_FALSE(r->why.empty()) << what.str() << ": " << library << " refuses " << way
                                                     << " without a reason";
                    } else if (h.undefines) {
                        ADD_FAILURE() << what.str() << ": " << library << " converts " << way << " to (" << r->p.x
                                      << ", " << r->p.y << ")";
                    }
                }
                if (h.undefines || kind == 14) {
                    refused += (!g.converted && !k.converted && !gb.converted && !kb.converted) ? 1 : 0;
                    continue;
                }
                // A projection still defined: alike in both libraries, and the way back returns.
                EXPECT_EQ(g.converted, k.converted) << what.str() << ": geo2 (" << g.why << "), the classic (" << k.why
                                                    << ")";
                if (g.converted && k.converted) {
                    ++defined;
                    EXPECT_LT(Distance(g.p, k.p, Form::projected), 0.01)
                        << what.str() << ": geo2 (" << g.p.x << ", " << g.p.y << "), the classic (" << k.p.x << ", "
                        << k.p.y << ")";
                    const Reading g2 = both.geo2(g.p, 1, Form::projected, 1, Form::geographic);
                    const Reading k2 = both.classic(k.p, 1, Form::projected, 1, Form::geographic);
                    EXPECT_TRUE(g2.converted && Distance(g2.p, given, Form::geographic) < 0.001)
                        << what.str() << ": geo2 back at (" << g2.p.x << ", " << g2.p.y << ") " << g2.why;
                    EXPECT_TRUE(k2.converted && Distance(k2.p, given, Form::geographic) < 0.001)
                        << what.str() << ": the classic back at (" << k2.p.x << ", " << k2.p.y << ") " << k2.why;
                }
            } catch (const std::exception& e) {
                ADD_FAILURE() << what.str() << ": " << e.what() << " thrown out of a library";
            }
        }
    }
    std::printf("[  COUNT   ] %d hostile records refused by both libraries, %d defined ones converted alike\n", refused,
                defined);
}

} // namespace setup_records_hostile_test
