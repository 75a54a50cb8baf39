// The formatter's datum, unit, local-grid and vertical records on set-ups built in geo2, read
// back where the reader restores what the records leave out.
#include "geo2/setup_records/sdb_formatter.h"
#include "geo2/setup_records/sdb_reader.h"
#include "record_builders.h"

#include "geo2/manager/coordinate_manager.h"
#include "geo2/operations/polynomial.h"
#include "geo2/projections/local_grid.h"
#include "geo2/wkt/geoid_model_list.h"
#include "geo2/wkt/shift_model_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace Vexlo::geo2;
using namespace Vexlo::geo2::db;

// Both the formatter and the reader's init take these two lists, so each test that reads records
// back makes one of these and passes the same pair to both. The geoid list starts from a null
// source and nothing is loaded into it in these tests.
struct formatter_lists {
    wkt::geoid_model_list geoids{nullptr};
    wkt::shift_model_list shifts;
};

geodetic_record_map format(const coordinate_manager& m)
{
    // The lists are declared before the formatter, so they are destroyed after it. Each call
    // starts with a new formatter and an empty map, so two calls in one test share nothing but the
    // manager they are given.
    formatter_lists l;
    sdb_formatter f(l.geoids, l.shifts);
    geodetic_record_map out;
    f.convert_geo_hdrlist(m, out);
    return out;
}

// A datum with the status status_added gets no record but still takes a number. The added datum
// comes first and takes number 1, so the single record written is the one for WGS 84 and carries
// number 2. Numbering by records written would give 1 here.
TEST(SetupRecordFormatter, AddedDatumsUseUpTheirNumber)
{
    coordinate_manager m;
    geodetic_datum added = wgs84_datum();
    added.name = "Added";
    added.status = static_cast<status_type_t>(status_added);
    m.add_datum(added);
    m.add_datum(wgs84_datum());
    m.select_datum(1);
    const geodetic_record_map out = format(m);
    ASSERT_EQ(out.at(rec_datum).size(), 1u);
    EXPECT_EQ(field<int32_t>(out.at(rec_datum)[0], 0), 2);
}

// The name field is 19 bytes wide and receives the bare "NTF". The meridian travels as a code in
// the int16 at 44, and that is enough to rebuild "(Paris)" on reading. The "(HARN)" suffix is not
// restored, so the name read back differs from the one put in.
TEST(SetupRecordFormatter, MeridianAndHarnSuffixesLeaveTheNameAndComeBack)
{
    coordinate_manager m;
    m.add_current_datum(geodetic_datum("NTF (HARN) (Paris)", clarke_1880_ign(), datum_meridian::from_epsg_code(8903)));
    const geodetic_record_map out = format(m);
    const std::string& r = out.at(rec_datum)[0];
    EXPECT_EQ(text_field(r, 4, 19), "NTF");
    EXPECT_EQ(field<int16_t>(r, 44), 8903);
    EXPECT_EQ(field<int16_t>(r, 46), 8900);

    formatter_lists l;
    coordinate_manager again;
    init(l.geoids, l.shifts, out, again, false);
    ASSERT_EQ(again.datum_count(), 1);
    EXPECT_EQ(again.datum(0)->name, "NTF (Paris)");
    // Radians: 0.0407923 is 2.3372292 degrees, the longitude of Paris east of Greenwich, which
    // belongs to EPSG code 8903.
    EXPECT_NEAR(again.datum(0)->meridian.longitude, 0.04079234439015428, 1e-15);
}

// Two cases where the stored number is not the manager's own: a sphere, whose inverse flattening
// has no finite value, and a survey unit other than the metre, which rescales the semi-major axis.
TEST(SetupRecordFormatter, SpheresAndSurveyUnits)
{
    coordinate_manager sphere;
    sphere.add_current_datum(geodetic_datum("Sphere", datum_ellipsoid("Sphere", 6371000.0, 0.0),
                                            datum_meridian::from_epsg_code(8901)));
    const geodetic_record_map s = format(sphere);
    // The record holds the inverse flattening, and a flattening of 0 would need 1/0, so a large
    // finite number is written in its place.
    EXPECT_EQ(field<double>(s.at(rec_datum)[0], 64), 99999999999999.0);
    formatter_lists l;
    coordinate_manager back;
    init(l.geoids, l.shifts, s, back, false);
    // Exact equality matters: inverting 99999999999999.0 would give about 1e-14, not 0. The reader
    // therefore has to recognise the value as a sphere rather than divide by it.
    EXPECT_EQ(back.datum(0)->ellipsoid.flattening, 0.0);
    EXPECT_DOUBLE_EQ(back.datum(0)->ellipsoid.semi_major_axis, 6371000.0);

    coordinate_manager feet;
    feet.set_linear_unit(unit_foot());
    feet.add_current_datum(wgs84_datum());
    const geodetic_record_map f = format(feet);
    EXPECT_EQ(text_field(f.at(rec_survey_unit)[0], 0, 36), "foot");
    EXPECT_DOUBLE_EQ(field<double>(f.at(rec_datum)[0], 56), 0.3048);
    // The axis is stored in the unit whose factor stands at 56: 6378137 / 0.3048 is about
    // 20925646.33 feet. The two fields belong together, and changing one without the other changes
    // the size of the ellipsoid.
    EXPECT_DOUBLE_EQ(field<double>(f.at(rec_datum)[0], 48), 6378137.0 / 0.3048);
    coordinate_manager feet_back;
    init(l.geoids, l.shifts, f, feet_back, false);
    EXPECT_DOUBLE_EQ(feet_back.linear_unit().factor, 0.3048);
    EXPECT_EQ(feet_back.linear_unit().alias, "ft");
    // Dividing by 0.3048 and multiplying again may round, so the axis is compared within 1e-8 m.
    // Neighbouring doubles near 6378137 are about 9e-10 apart.
    EXPECT_NEAR(feet_back.datum(0)->ellipsoid.semi_major_axis, 6378137.0, 1e-8);
}

// Builds the records by hand, reads them into a manager and formats that manager again, once for
// each kind of local grid. Kind, name and all twelve values must return, including the heights, so
// neither form may be turned into the other on the way.
TEST(SetupRecordFormatter, LocalGridsRoundTripWithTheirHeights)
{
    namespace b = setup_record_builders;
    for (const bool one_point : {false, true}) {
        geodetic_record_map in;
        in[rec_survey_unit].push_back(b::survey_unit("meter", 1.0));
        in[rec_datum].push_back(b::datum(1, "WGS 84", "WGS 84", 6378137.0, 298.257223563));
        in[rec_chart_datum].push_back(b::no_height_models());
        in[rec_projection].push_back(b::projection(1, "Universal Transverse Mercator (North Hemisphere)"));
        std::string tm = zero_record(rec_tm);
        // Zone and central meridian must agree: 6 * 31 - 183 = 3 degrees east, the longitude put
        // at offset 20.
        put_field(tm, 0, int32_t{31});
        b::angle(tm, 4, 0.0, true);
        b::angle(tm, 20, 3.0, false);
        put_field(tm, 48, 500000.0);
        put_field(tm, 56, 0.9996);
        in[rec_tm].push_back(tm);
        std::string grid = zero_record(rec_local_grid);
        // The kind decides how the twelve values from offset 80 are read: 1002 is the two-point
        // form and 1001 the one-point form.
        put_field(grid, 0, int32_t{one_point ? 1001 : 1002});
        put_field(grid, 8, 1.0);
        put_text(grid, 16, 60, "Site Grid");
        // Two local points come first, then the same two points in the projection, each as two
        // coordinates and a height. The sides match: the local points are 100 apart, and the
        // projected ones differ by 80 and 60, which is also 100. The fit is therefore a rotation
        // and a shift without a change of scale.
        const double two_points[12] = {0.0, 0.0, 1.5, 100.0, 0.0, 2.5, 500100.0, 5500200.0, 11.0, 500180.0, 5500260.0, 12.0};
        // The point itself sits in slots 0 to 2 and 6 to 8, as in the two-point form. The slots
        // that would hold the second point carry the other values of this form.
        const double one[12] = {10.0, 20.0, 1.5, 30.0, 1.0, 1.0, 500100.0, 5500200.0, 11.0, 0.0, 1.0, 1.0};
        for (int k = 0; k < 12; ++k) {
            put_field(grid, 80 + 8 * k, one_point ? one[k] : two_points[k]);
        }
        in[rec_local_grid].push_back(grid);

        formatter_lists l;
        coordinate_manager m;
        init(l.geoids, l.shifts, in, m, false);
        // A fatal check, because without a local grid in the manager the record lookups further
        // down would have nothing to find.
        ASSERT_NE(m.local_grid(), nullptr) << one_point;
        const geodetic_record_map out = format(m);
        ASSERT_EQ(out.count(rec_local_grid), 1u) << one_point;
        const std::string& got = out.at(rec_local_grid)[0];
        EXPECT_EQ(field<int32_t>(got, 0), field<int32_t>(grid, 0));
        EXPECT_EQ(text_field(got, 16, 60), "Site Grid");
        for (int k = 0; k < 12; ++k) {
            // The twelve doubles fill bytes 80 to 175. Near 5500200 neighbouring doubles are about
            // 9.3e-10 apart, so 1e-9 allows the northing one step of rounding and no more.
            EXPECT_NEAR(field<double>(got, 80 + 8 * k), field<double>(grid, 80 + 8 * k), 1e-9) << one_point << " " << k;
        }
    }
}

// The offset is handed over in metres and stored in the survey unit: 3.048 m becomes 10 feet.
// After a 16-byte head the record has two blocks of 576 bytes, at 16 and at 592.
TEST(SetupRecordFormatter, FixedHeightOffsetInTheVerticalRecord)
{
    coordinate_manager m;
    m.set_linear_unit(unit_foot());
    m.add_current_datum(wgs84_datum());
    ASSERT_NE(m.add_height_offset("WGS 84", 3.048), nullptr);
    const geodetic_record_map out = format(m);
    const std::string& r = out.at(rec_chart_datum)[0];
    EXPECT_EQ(field<int32_t>(r, 8), -999);
    EXPECT_EQ(field<int32_t>(r, 16 + 8), 1);
    // The same 1000 stands here in a record without any height model, so a fixed offset leaves the
    // level model's id field as it was.
    EXPECT_EQ(field<int32_t>(r, 16 + 280), 1000);
    EXPECT_NEAR(field<double>(r, 16 + 552), 10.0, 1e-12);
    // Two terms of 0.1 m combine as the root of the sum of their squares, about 0.1414 m, and are
    // then converted to the survey unit: about 0.464 feet.
    EXPECT_NEAR(field<double>(r, 16 + 560), std::sqrt(0.01 + 0.01) / 0.3048, 1e-12);
    // The second block must repeat the first byte for byte. A field added to one block has to be
    // written to the other as well.
    EXPECT_EQ(r.substr(16, 576), r.substr(592, 576));
}

TEST(SetupRecordFormatter, RemovingDatumRecordsKeepsTheOthersInOrder)
{
    namespace b = setup_record_builders;
    geodetic_record_map m;
    // The numbers skip 4, so a record's number cannot be worked out from its place in the list:
    // number 5 is at index 3.
    for (const int32_t n : {1, 2, 3, 5}) {
        m[rec_datum].push_back(b::datum(n, "D" + std::to_string(n), "E", 6378137.0, 298.257223563));
    }
    EXPECT_TRUE(sdb_formatter::remove_datum_record(2, 5, "missing transform", m));
    ASSERT_EQ(m.at(rec_datum).size(), 2u);
    EXPECT_EQ(field<int32_t>(m.at(rec_datum)[0], 0), 2);
    EXPECT_EQ(field<int32_t>(m.at(rec_datum)[1], 0), 5);
    // No record carries the number 7, and the call reports that by returning false instead of
    // throwing.
    EXPECT_FALSE(sdb_formatter::remove_datum_record(7, "null transform", m));
}

} // namespace

namespace {

// The record holds 10.0 feet while the manager answers in metres, so the reader has to apply the
// survey unit again. Formatting the manager that was read must then give an identical vertical
// record, which shows that repeated saving does not let the offset drift.
TEST(SetupRecordFormatter, HeightOffsetsRoundTripThroughTheReader)
{
    coordinate_manager m;
    m.set_linear_unit(unit_foot());
    m.add_current_datum(wgs84_datum());
    ASSERT_NE(m.add_height_offset("WGS 84", 3.048), nullptr);
    const geodetic_record_map first = format(m);
    formatter_lists l;
    coordinate_manager back;
    init(l.geoids, l.shifts, first, back, false);
    EXPECT_NEAR(back.height_offset(0, 0), 3.048, 1e-12);
    const geodetic_record_map second = format(back);
    EXPECT_EQ(first.at(rec_chart_datum), second.at(rec_chart_datum));
}

} // namespace

namespace {

// The number inside a record decides its datum's place, not the position of the record in the map.
// The manager closes gaps: numbers 1 and 3 become indices 0 and 1, and the lowest number becomes
// the current datum.
TEST(SetupRecordReader, DatumsAreKnownByTheirNumbersAndOrderFollowsNumbers)
{
    namespace b = setup_record_builders;
    formatter_lists l;
    // A gap in the numbers (as the formatter leaves for a datum it does not write): datum 3 is
    // read all the same; numbers outside the set-up's 1 to 9 are not datums of it.
    geodetic_record_map gap;
    gap[rec_datum] = {b::datum(3, "Third", "WGS 84", 6378137.0, 298.257223563),
                      b::datum(10, "Tenth", "WGS 84", 6378137.0, 298.257223563),
                      b::datum(1, "First", "WGS 84", 6378137.0, 298.257223563),
                      b::datum(0, "None", "WGS 84", 6378137.0, 298.257223563)};
    coordinate_manager one;
    init(l.geoids, l.shifts, gap, one, false);
    ASSERT_EQ(one.datum_count(), 2);
    EXPECT_EQ(one.datum(0)->name, "First");
    EXPECT_EQ(one.datum(1)->name, "Third");
    EXPECT_EQ(one.current_datum()->name, "First");
    EXPECT_EQ(one.other_datum_name(false), "Third");
    // Unlike the manager, this map keeps the record numbers as keys, so the third datum is found
    // under 3 and not under 2. The records numbered 0 and 10 are left out here too.
    EXPECT_EQ(datum_names(l.shifts, gap), (std::map<int32_t, std::string>{{1, "First"}, {3, "Third"}}));

    geodetic_record_map swapped;
    // Number 2 is stored first on purpose: a reader that took the records as they come would make
    // "Second" the current datum.
    swapped[rec_datum] = {b::datum(2, "Second", "International 1924", 6378388.0, 297.0),
                          b::datum(1, "First", "WGS 84", 6378137.0, 298.257223563)};
    coordinate_manager two;
    init(l.geoids, l.shifts, swapped, two, false);
    ASSERT_EQ(two.datum_count(), 2);
    EXPECT_EQ(two.datum(0)->name, "First");
    EXPECT_EQ(two.current_datum()->name, "First");
    EXPECT_EQ(two.other_datum_name(false), "Second");

    // An axis implausible in the record's unit is taken in the manager's length unit.
    geodetic_record_map feet;
    // Taken in feet the axis would be 6378137 * 0.3048, about 1944056 m, far too small for the
    // Earth, so the number is kept as metres.
    feet[rec_datum] = {b::datum(1, "Odd", "WGS 84", 6378137.0, 298.257223563, 0.3048)};
    coordinate_manager odd;
    init(l.geoids, l.shifts, feet, odd, false);
    EXPECT_DOUBLE_EQ(odd.datum(0)->ellipsoid.semi_major_axis, 6378137.0);
}

} // namespace

namespace {

// With a projection, the name of the engineering component joins datum, projection and grid.
// Without one it is the grid's own name alone, although the set-up still has its datum.
TEST(SetupRecordReader, ConstructionGridsAreNamedAfterDatumAndProjection)
{
    namespace b = setup_record_builders;
    for (const bool with_projection : {true, false}) {
        geodetic_record_map in;
        in[rec_datum].push_back(b::datum(1, "WGS 84", "WGS 84", 6378137.0, 298.257223563));
        if (with_projection) {
            in[rec_projection].push_back(b::projection(1000, "Plate Carree"));
        }
        std::string grid = zero_record(rec_local_grid);
        put_field(grid, 0, int32_t{1002});
        put_text(grid, 16, 60, "Local Construction Grid");
        // Two-point form: the local points lie 1 apart and their counterparts 0.1 apart, so this
        // grid changes scale as well.
        const double values[12] = {0, 0, 0, 1, 0, 0, 0.1, 0.2, 0, 0.2, 0.2, 0};
        for (int k = 0; k < 12; ++k) {
            put_field(grid, 80 + 8 * k, values[k]);
        }
        in[rec_local_grid].push_back(grid);
        formatter_lists l;
        coordinate_manager m;
        init(l.geoids, l.shifts, in, m, false);
        EXPECT_EQ(m.name_of(component_engineering, false),
                  with_projection ? "WGS 84 / Plate Carree + Local Construction Grid" : "Local Construction Grid");
    }
}

} // namespace

namespace {

// The comparison is exact and follows the floating-point rules: 0.0 equals -0.0, and a NaN differs
// even from itself. Comparing the bytes of the two points would get both of these cases the wrong
// way round.
TEST(SetupRecordFormatter, PointsDifferInAnyCoordinateAndOnNaN)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        point3 a;
        point3 b;
        bool differ;
    } cases[] = {
        {{1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}, false},
        {{0.0, 0.0, 0.0}, {-0.0, 0.0, 0.0}, false},
        {{1.0, 2.0, 3.0}, {1.0, 2.0, 3.5}, true},
        {{1.0, 2.0, 3.0}, {1.5, 2.0, 3.0}, true},
        {{nan, 2.0, 3.0}, {nan, 2.0, 3.0}, true},
        {{1.0, 2.0, 3.0}, {1.0, nan, 3.0}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(points_differ(c.a, c.b), c.differ) << c.a.x << " " << c.b.y;
    }
}

// A manager with the survey datum WGS 84 and a second datum joined by `t`.
coordinate_manager polynomial_set_up(std::unique_ptr<transformation> t)
{
    // The second datum is WGS 84 under another name, so the names are what tell the two apart. The
    // transformation is registered from TM65 to WGS 84, and its ownership passes to the manager.
    coordinate_manager m;
    m.add_current_datum(wgs84_datum());
    geodetic_datum irish = wgs84_datum();
    irish.name = "TM65";
    m.add_datum(irish);
    m.add_transformation("TM65", "WGS 84", std::move(t));
    return m;
}

std::unique_ptr<transformation_matrix> irish_helmert()
{
    // Translation and scale are set and the rest keeps its defaults. The first translation and the
    // scale are looked for in the shift record at offsets 32 and 80.
    auto h = std::make_unique<transformation_matrix>();
    h->translation = {482.5, -130.6, 564.6};
    h->scale_difference = 8.15;
    return h;
}

TEST(SetupRecordFormatter, OnlyTheBuiltInOsiPolynomialIsWritten)
{
    // The built-in polynomial, with or without a Helmert part, becomes shift type 7, id 54.
    for (const bool with_helmert : {true, false}) {
        const coordinate_manager m =
            polynomial_set_up(make_ireland_polynomial(with_helmert ? irish_helmert() : nullptr));
        formatter_lists l;
        sdb_formatter f(l.geoids, l.shifts);
        geodetic_record_map out;
        f.convert_geo_hdrlist(m, out);
        EXPECT_TRUE(f.converted_everything()) << with_helmert;
        // Indexing with [] makes an empty entry if the formatter wrote no shift record, so the
        // check fails with a size of 0 instead of an exception from at().
        ASSERT_EQ(out[rec_shift].size(), 1u) << with_helmert;
        const std::string& r = out.at(rec_shift)[0];
        EXPECT_EQ(field<int32_t>(r, 20), 7);
        EXPECT_EQ(field<int32_t>(r, 16), 54);
        // Without a Helmert part the same fields are present and hold zeros; the record keeps its
        // type and id.
        EXPECT_DOUBLE_EQ(field<double>(r, 32), with_helmert ? 482.5 : 0.0);
        EXPECT_DOUBLE_EQ(field<double>(r, 80), with_helmert ? 8.15 : 0.0);
    }
    // Any change to the polynomial itself, and a polynomial of another method, is refused and
    // no shift record is written.
    std::vector<std::unique_ptr<transformation_polynomial>> others;
    others.push_back(make_ireland_polynomial(irish_helmert()));
    // A change of 1e-9 in one coefficient is already enough for refusal, so the polynomial is not
    // matched within a looser tolerance.
    others.back()->coefficients_a[5] += 1e-9;
    others.push_back(make_ireland_polynomial(nullptr));
    others.back()->output_scale = 3600.5;
    others.push_back(make_ireland_polynomial(nullptr));
    others.back()->origin.y = 53.0;
    others.push_back(make_north_sea_polynomial());
    for (size_t k = 0; k < others.size(); ++k) {
        // The polynomial is moved out of the vector, which leaves a null pointer behind, so each
        // entry can be used once.
        const coordinate_manager m = polynomial_set_up(std::move(others[k]));
        formatter_lists l;
        sdb_formatter f(l.geoids, l.shifts);
        geodetic_record_map out;
        // The reason for a refusal goes to stderr. Capturing starts right before the call and ends
        // right after it, so the text belongs to this polynomial alone.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(f.handle_transformations(m, out)) << k;
        const std::string log = testing::internal::GetCapturedStderr();
        // Entries 0 to 2 are altered copies of the Irish polynomial and are reported as differing
        // from it. Entry 3 is the North Sea one, which is of another method and is reported as
        // unknown.
        EXPECT_NE(log.find(k < 3 ? "different polynomial (type: 7 id: 54)" : "unknown polynomial"), std::string::npos)
            << log;
        EXPECT_NE(log.find("error while executing handle_transform_poly()"), std::string::npos) << log;
        // records_of gives null when the map has no such entry. Looking with [] would create the
        // entry and hide the difference between no record and an empty list.
        EXPECT_EQ(records_of(out, rec_shift), nullptr) << k;
    }
}

} // namespace
