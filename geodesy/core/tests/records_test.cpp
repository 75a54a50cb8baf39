// The geodetic records: the angle field, the record layouts (built here with Python's struct
// from the documented offsets), the projection parameters per kind, and the set-up block's
// record steps with the refusals of datum numbers and pairs that would not fit its slots.
#include "geodesy/core/ellipsoid.h"
#include "geodesy/core/geodetic_records.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kDegR = std::numbers::pi / 180.0;

template <typename T>
std::string Bytes(const T& record)
{
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

sDatumRecord Datum(int32_t number, double a = 6378137.0, double unit = 1.0)
{
    sDatumRecord d{};
    d.number = number;
    std::strcpy(d.datum_name, "Datum");
    std::strcpy(d.ellipsoid_name, "GRS 1980");
    d.a = a;
    d.unit = unit;
    d.inverse_flattening = 298.257222101;
    return d;
}

sDatumShiftRecord Pair(int32_t from, int32_t to)
{
    sDatumShiftRecord s{};
    s.from = from;
    s.to = to;
    s.translation[0] = 100.0 * from + to;
    return s;
}

TEST(AngleField, ConvertsWithHemisphereSign)
{
    struct Case {
        int32_t d, m;
        float s;
        char h;
        double degrees;
    } cases[] = {{52, 30, 36.0f, 'N', 52.51}, {52, 30, 36.0f, 'S', -52.51}, {4, 15, 0.0f, 'e', 4.25},
                 {4, 15, 0.0f, 'w', -4.25},   {0, 0, 0.0f, 's', 0.0}};
    for (const Case& c : cases) {
        sAngleField f{};
        f.degrees = c.d;
        f.minutes = c.m;
        f.seconds = c.s;
        f.hemisphere = c.h;
        EXPECT_NEAR(AngleFieldToRadians(f), c.degrees * kDegR, 1e-12) << c.h;
    }
    const sAngleField back = RadiansToAngleField(-52.51 * kDegR, true);
    EXPECT_EQ(back.degrees, 52);
    EXPECT_EQ(back.minutes, 30);
    EXPECT_NEAR(back.seconds, 36.0, 1e-3);
    EXPECT_EQ(back.hemisphere, 'S');
    EXPECT_EQ(RadiansToAngleField(0.1, false).hemisphere, 'E');
}

// A datum record packed by Python's struct from the documented offsets reads into the struct and
// builds its ellipsoid (name without trailing blanks, kilometre unit converted to metres).
TEST(RecordLayout, DatumRecordFromPythonStruct)
{
    VEXLO_REQUIRE_PYTHON();
    const auto bytes = oracle::python_bytes(
        "import struct\n"
        "r = struct.pack('<i19s20sxhhddd', 1, b'ETRS89', b'GRS 1980   ', 0, 8900, 6378.137, 1000.0,"
        " 298.257222101)\n"
        "assert len(r) == 72\n"
        "print(r.hex())\n");
    ASSERT_EQ(bytes.size(), sizeof(sDatumRecord));
    sDatumRecord record;
    std::memcpy(&record, bytes.data(), sizeof record);
    EXPECT_EQ(record.number, 1);
    EXPECT_STREQ(record.datum_name, "ETRS89");
    EXPECT_EQ(record.shift_type, 8900);
    EXPECT_EQ(record.unit, 1000.0);
    const auto e = sDatumEllipsoid::FromDatumRecord(bytes.data());
    EXPECT_EQ(e->name, "GRS 1980");
    EXPECT_NEAR(e->a, 6378137.0, 1e-6);
    EXPECT_NEAR(1.0 / e->f, 298.257222101, 1e-9);
}

// The block's record slots are the catalogue's sizes.
TEST(RecordLayout, SizesMatchTheCatalogue)
{
    const struct {
        int32_t rec_id;
        size_t size;
    } table[] = {{13, sizeof(sDatumRecord)},        {16, sizeof(sProjectionRecord)},
                 {17, sizeof(sTransverseMercatorRecord)}, {18, sizeof(sMercatorRecord)},
                 {19, sizeof(sLambertRecord)},      {20, sizeof(sObliqueMercatorRecord)},
                 {21, sizeof(sTangentPlaneRecord)}, {22, sizeof(sStereographicRecord)},
                 {237, sizeof(sRectangularRecord)}, {236, sizeof(sLocalGridRecord)},
                 {206, sizeof(sDatumShiftRecord)},  {246, sizeof(sDatumShiftRecord)},
                 {188, sizeof(sRotationCentreRecord)}, {247, sizeof(sDatumEpochRecord)},
                 {228, sizeof(sChartDatumRecord)},  {153, sizeof(sSurveyUnitRecord)},
                 {139, sizeof(float)}};
    for (const auto& row : table) {
        EXPECT_EQ(geodetic_rec::RecordSize(row.rec_id), row.size) << row.rec_id;
    }
    EXPECT_EQ(geodetic_rec::RecordSize(14), 0u);
    EXPECT_EQ(geodetic_rec::RecordSize(71), 0u);
}

TEST(ProjectionParameters, TakenPerKind)
{
    sLambertRecord lambert{};
    lambert.parallel1 = RadiansToAngleField(28.5 * kDegR, true);
    lambert.parallel2 = RadiansToAngleField(30.0 * kDegR, true);
    lambert.latitude = RadiansToAngleField(27.5 * kDegR, true);
    lambert.longitude = RadiansToAngleField(-99.0 * kDegR, false);
    lambert.false_easting = 2000000;
    lambert.false_northing = 100;
    lambert.scale = 1;
    double p[7];
    ASSERT_TRUE(ReadProjectionParameters(6, &lambert, sizeof lambert, p));
    EXPECT_NEAR(p[0], 27.5 * kDegR, 1e-9);
    EXPECT_NEAR(p[1], -99.0 * kDegR, 1e-9);
    EXPECT_EQ(p[2], 2000000);
    EXPECT_EQ(p[3], 100);
    EXPECT_NEAR(p[5], 28.5 * kDegR, 1e-9);
    EXPECT_NEAR(p[6], 30.0 * kDegR, 1e-9);
    // Kind 5 takes one parallel, kind 8 (Cassini) none.
    ASSERT_TRUE(ReadProjectionParameters(5, &lambert, sizeof lambert, p));
    EXPECT_EQ(p[6], 0.0);
    ASSERT_TRUE(ReadProjectionParameters(8, &lambert, sizeof lambert, p));
    EXPECT_EQ(p[5], 0.0);

    sObliqueMercatorRecord oblique{};
    oblique.azimuth_degrees = 53.5;
    oblique.skew_angle_degrees = 53.0;
    ASSERT_TRUE(ReadProjectionParameters(9, &oblique, sizeof oblique, p));
    EXPECT_NEAR(p[5], 53.5 * kDegR, 1e-12);
    EXPECT_NEAR(p[6], 53.0 * kDegR, 1e-12);
    // A record of the wrong size, or a kind without a record, gives nothing.
    EXPECT_FALSE(ReadProjectionParameters(9, &lambert, sizeof lambert, p));
    EXPECT_FALSE(ReadProjectionParameters(1000, &lambert, sizeof lambert, p));
    EXPECT_EQ(ParameterRecordOfKind(23), 17);
    EXPECT_EQ(ParameterRecordOfKind(0), 0);
}

class SetupRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        records[13] = {Bytes(Datum(1)), Bytes(Datum(2, 6378388.0, 0.3048))};
        sProjectionRecord projection{};
        projection.kind = 1;
        std::strcpy(projection.name, "UTM 31");
        records[16] = {Bytes(projection)};
        sTransverseMercatorRecord tm{};
        tm.longitude = RadiansToAngleField(3 * kDegR, false);
        tm.scale = 0.9996;
        tm.false_easting = 500000;
        records[17] = {Bytes(tm)};
    }

    GeodeticRecordMap records;
    sGeodeticSetup setup{};
};

TEST_F(SetupRecords, FillsDatumsProjectionAndDefaults)
{
    ASSERT_EQ(FillSetupRecords(records, setup), SetupRecordResult::ok);
    EXPECT_EQ(setup.projection_kind, 1);
    EXPECT_STREQ(setup.name, "UTM 31");
    EXPECT_NEAR(setup.parameters[1], 3 * kDegR, 1e-9);
    EXPECT_EQ(setup.parameters[2], 500000);
    EXPECT_EQ(setup.parameters[4], 0.9996);
    EXPECT_EQ(setup.datums[0].number, 1);
    // a between 6.3e6 and 6.4e6 with unit 0.3048 is taken as metres.
    EXPECT_EQ(setup.datums[1].unit, 1.0);
    EXPECT_EQ(setup.utc_to_gps, 18.0f);
    EXPECT_EQ(setup.metres_per_unit, 1.0);
}

TEST_F(SetupRecords, ProjectionLengthsComeInTheSurveyUnit)
{
    // The projection record gives its lengths in its own unit (offset 8); the block holds them in
    // the survey unit, in which the projections compute. US survey feet are 1200/3937 m.
    const double us_foot = 1200.0 / 3937.0;
    struct Case {
        int32_t kind;
        double survey;     // metres per survey unit (RecId 153)
        double projection; // metres per projection unit; 0 and NaN stand for the survey unit
        double factor;     // of the lengths read
    };
    const Case cases[] = {
        {1, 1.0, us_foot, us_foot},   {1, us_foot, 1.0, 1.0 / us_foot}, {12, 0.3048, us_foot, us_foot / 0.3048},
        {16, 1.0, 0.201168, 0.201168}, {16, us_foot, us_foot, 1.0},      {1, 0.3048, 0.0, 1.0},
        {1, 1.0, std::nan(""), 1.0},
    };
    for (const Case& c : cases) {
        sSurveyUnitRecord unit{};
        unit.metres_per_unit = c.survey;
        records[153] = {Bytes(unit)};
        sProjectionRecord projection{};
        projection.kind = c.kind;
        projection.unit = c.projection;
        records[16] = {Bytes(projection)};
        records.erase(17);
        if (c.kind == 1) {
            sTransverseMercatorRecord tm{};
            tm.false_easting = 1640416.667;
            tm.false_northing = 100.0;
            tm.scale = 0.9996;
            records[17] = {Bytes(tm)};
        } else if (c.kind == 12) {
            sTangentPlaneRecord plane{};
            plane.false_easting = 1640416.667;
            plane.false_northing = 100.0;
            plane.height = 50.0;
            plane.orientation_degrees = 10.0;
            plane.scale = 1.0;
            records[21] = {Bytes(plane)};
        } else {
            sRectangularRecord rectangular{};
            rectangular.false_easting = 1640416.667;
            rectangular.false_northing = 100.0;
            rectangular.scale = 1.0;
            rectangular.radius = 20902231.0;
            records[237] = {Bytes(rectangular)};
        }
        ASSERT_EQ(FillSetupRecords(records, setup), SetupRecordResult::ok);
        const std::string what = "kind " + std::to_string(c.kind) + " survey " + std::to_string(c.survey) +
                                 " projection " + std::to_string(c.projection);
        EXPECT_NEAR(setup.parameters[2], 1640416.667 * c.factor, 1e-6) << what;
        EXPECT_NEAR(setup.parameters[3], 100.0 * c.factor, 1e-9) << what;
        EXPECT_EQ(setup.parameters[4], c.kind == 1 ? 0.9996 : 1.0) << what;
        if (c.kind == 12) {
            EXPECT_NEAR(setup.parameters[5], 50.0 * c.factor, 1e-9) << what;
            EXPECT_NEAR(setup.parameters[6], 10.0 * kDegR, 1e-12) << what; // an angle: not scaled
        } else if (c.kind == 16) {
            EXPECT_NEAR(setup.parameters[6], 20902231.0 * c.factor, 1e-6) << what;
        }
    }
}

TEST_F(SetupRecords, KilometreAxisKeepsItsUnit)
{
    records[13] = {Bytes(Datum(1, 6378.137, 1000.0))};
    ASSERT_EQ(FillSetupRecords(records, setup), SetupRecordResult::ok);
    EXPECT_EQ(setup.datums[0].unit, 1000.0);
}

TEST_F(SetupRecords, RefusesWhatDoesNotFit)
{
    // A datum number beyond the nine slots would be written past the datum block.
    records[13].push_back(Bytes(Datum(10)));
    EXPECT_EQ(FillSetupRecords(records, setup), SetupRecordResult::datum_out_of_range);
    records[13].pop_back();
    records[13].push_back(Bytes(Datum(0)));
    EXPECT_EQ(FillSetupRecords(records, setup), SetupRecordResult::datum_out_of_range);
    records[13].pop_back();

    // A fifth record has no slot to be written past: its datum 7 lies beyond the linked datums,
    // and the record is left aside.
    for (int i = 2; i <= 6; ++i) {
        records[13].push_back(Bytes(Datum(i + 1)));
        records[206].push_back(Bytes(Pair(i, 1)));
    }
    std::string left_aside;
    EXPECT_EQ(FillSetupRecords(records, setup, nullptr, 0, &left_aside), SetupRecordResult::ok);
    EXPECT_NE(left_aside.find("datum shift record 5 (datum 6 to 1) joins datum 6, beyond"), std::string::npos)
        << left_aside;
    EXPECT_EQ(setup.shifts[3].from, 5);
    records[206].clear();
    records[13].resize(2);

    records[13] = {Bytes(Datum(2))};
    EXPECT_EQ(FillSetupRecords(records, setup), SetupRecordResult::no_survey_datum);
    records[13] = {std::string(71, '\0')};
    EXPECT_EQ(FillSetupRecords(records, setup), SetupRecordResult::bad_record_size);
}

TEST_F(SetupRecords, EachPairTakesTheSlotOfItsDatumFartherFromTheSurveyDatum)
{
    // Datum n's slot is n - 2, whatever the records' order, numbering or direction; a chain
    // (3 - 2 - 1) puts its outer record in the slot of its outer datum, with its companions.
    records[13].push_back(Bytes(Datum(3)));
    records[13].push_back(Bytes(Datum(4)));
    sRotationCentreRecord centre{};
    centre.from = 3;
    centre.to = 2; // either order matches
    centre.mode = 1;
    records[188] = {Bytes(centre)};
    struct Case {
        std::vector<std::pair<int32_t, int32_t>> pairs;
        int32_t slot_from[3]; // the from-datum of slots 0..2 (0: empty)
        int32_t centre_slot;  // the slot of the (2, 3) centre record, -1 none
    };
    const Case cases[] = {
        {{{2, 1}, {2, 3}}, {2, 2, 0}, 1},
        {{{2, 3}, {1, 2}}, {1, 2, 0}, 1},
        {{{3, 2}, {4, 1}, {2, 1}}, {2, 3, 4}, 1},
        {{{1, 3}, {2, 3}}, {2, 1, 0}, 0}, // 2 - 3 - 1: datum 2's record is the one to datum 3
        {{{4, 3}, {1, 3}, {3, 2}}, {3, 1, 4}, 0},
    };
    for (const Case& c : cases) {
        records[206].clear();
        for (const auto& [from, to] : c.pairs) {
            records[206].push_back(Bytes(Pair(from, to)));
        }
        std::string problem = "unchanged";
        ASSERT_EQ(FillSetupRecords(records, setup, &problem), SetupRecordResult::ok);
        EXPECT_EQ(problem, "unchanged");
        for (int slot = 0; slot < 3; ++slot) {
            const sDatumShiftRecord& s = setup.shifts[slot];
            EXPECT_EQ(s.from, c.slot_from[slot]) << "slot " << slot << " of case " << &c - cases;
            if (s.from != 0) {
                // The record itself (as stored), joining datum slot + 2.
                EXPECT_TRUE(s.from == slot + 2 || s.to == slot + 2) << "slot " << slot << " of case " << &c - cases;
                EXPECT_EQ(s.translation[0], 100.0 * s.from + s.to);
            }
            EXPECT_EQ(setup.centres[slot].mode, slot == c.centre_slot ? 1 : 0) << "slot " << slot;
        }
    }
}

TEST_F(SetupRecords, PairsWithoutAPlaceAreLeftAsideUnlessTheConversionsNeedThem)
{
    // Datums 1, 2, 3, 4 and 6; the records' translations are 100 x from + to.
    records[13].push_back(Bytes(Datum(3)));
    records[13].push_back(Bytes(Datum(4)));
    records[13].push_back(Bytes(Datum(6)));
    const auto negated = [](int32_t from, int32_t to) {
        sDatumShiftRecord s = Pair(to, from);
        std::swap(s.from, s.to);
        s.translation[0] = -s.translation[0];
        return s;
    };
    // The pair with a rotation (1 arc-second, position vector), and once more the other way round
    // in the other convention and unit: the same shift (the rotation negated by the direction and
    // again by the convention, 1 arc-second = 4.8481368 micro-radians).
    sDatumShiftRecord turned = Pair(2, 1);
    turned.rotation[2] = 1.0;
    sDatumShiftRecord turned_back = Pair(1, 2);
    turned_back.translation[0] = -201.0;
    turned_back.convention = 1;
    turned_back.rotation_unit = 1;
    turned_back.rotation[2] = 4.8481368;
    sDatumShiftRecord turned_other = turned_back;
    turned_other.rotation[2] = -4.8481368;
    struct Case {
        std::vector<sDatumShiftRecord> shifts;
        int32_t wgs84;    // the WGS84 datum's number, 0 none
        bool refused;     // the set-up refused (else usable, the record left aside)
        const char* why;  // in the problem when refused, else in the records left aside
    };
    const Case cases[] = {
        {{Pair(2, 1), Pair(7, 1)}, 2, false, "record 2 (datum 7 to 1) names datum 7, which the set-up does not have"},
        {{Pair(2, 2), Pair(2, 1)}, 2, false, "record 1 (datum 2 to 2) joins a datum to itself"},
        {{Pair(2, 1), negated(1, 2)}, 2, false, "record 2 (datum 1 to 2) repeats the shift of datum shift record 1"},
        {{turned, turned_back}, 2, false, "record 2 (datum 1 to 2) repeats the shift of datum shift record 1"},
        {{Pair(2, 1), Pair(3, 4)}, 2, false, "joins datums that no chain of datum shift records joins to datum 1"},
        {{Pair(2, 1), Pair(6, 1)}, 2, false, "joins datum 6, beyond the 5 datums a set-up converts between"},
        {{Pair(2, 1), Pair(3, 1), Pair(4, 1), Pair(4, 3)}, 2, false,
         "record 4 (datum 4 to 3) is a second way between datums 4 and 3, besides datum shift records 2 and 3"},
        // Contradictions in the way from the WGS84 datum (or, without one, in any way): another
        // shift between its datums (the first record is placed, whatever the second says), or a
        // second way beside it.
        {{Pair(2, 1), Pair(1, 2)}, 2, true, "record 2 (datum 1 to 2) gives another shift between datums 1 and 2 "
                                            "than datum shift record 1, which the set-up's conversions use"},
        {{Pair(2, 1), Pair(3, 2), Pair(1, 3)}, 3, true, "record 3 (datum 1 to 3) is a second way between datums 1 "
                                                        "and 3, besides datum shift records 1 and 2"},
        {{Pair(2, 1), Pair(3, 1), Pair(1, 3)}, 0, true, "gives another shift between datums 1 and 3"},
        {{turned, turned_other}, 2, true, "gives another shift between datums 1 and 2"}, // 62 m apart at 6378 km
        // The WGS84 datum left without its way by records that cannot be placed. A set-up without
        // one converts between the datums it has: a record naming a datum it lacks is left aside.
        {{Pair(2, 1), Pair(5, 1)}, 3, true, "no chain of datum shift records joins the WGS 84 datum (datum 3) to "
                                            "datum 1: datum shift record 2 (datum 5 to 1) names datum 5"},
        {{Pair(2, 1), Pair(6, 3)}, 3, true, "joins datum 6, beyond"},
        {{Pair(2, 1), Pair(3, 4)}, 3, true, "joins datums that no chain"},
        {{Pair(7, 1), Pair(2, 1)}, 0, false, "record 1 (datum 7 to 1) names datum 7, which the set-up does not have"},
        {{Pair(2, 1), Pair(1, 5)}, 0, false, "record 2 (datum 1 to 5) names datum 5, which the set-up does not have"},
    };
    for (const Case& c : cases) {
        records[206].clear();
        for (const sDatumShiftRecord& shift : c.shifts) {
            records[206].push_back(Bytes(shift));
        }
        std::string problem;
        std::string left_aside;
        const SetupRecordResult result = FillSetupRecords(records, setup, &problem, c.wgs84, &left_aside);
        EXPECT_EQ(result, c.refused ? SetupRecordResult::unmatched_pair : SetupRecordResult::ok) << c.why;
        const std::string& text = c.refused ? problem : left_aside;
        EXPECT_NE(text.find(c.why), std::string::npos) << text;
        // Everything else is filled, the records that have a place in it.
        EXPECT_EQ(setup.projection_kind, 1);
        EXPECT_EQ(setup.datums[2].number, 3);
        EXPECT_EQ(setup.shifts[0].translation[0], 201.0) << c.why;
    }
}

TEST_F(SetupRecords, GeographicSetupKeepsHeightModels)
{
    sProjectionRecord geographic{};
    geographic.kind = 1000;
    records[16] = {Bytes(geographic)};
    records.erase(17);
    sChartDatumRecord chart{};
    chart.fixed[2] = -999;
    chart.block1.geoid_id = 12;
    std::strcpy(chart.block1.geoid_file, "model.gtx");
    chart.block2.level_id = 1005;
    records[228] = {Bytes(chart)};
    ASSERT_EQ(FillSetupRecords(records, setup), SetupRecordResult::ok);
    EXPECT_EQ(setup.projection_kind, 1000);
    EXPECT_EQ(setup.height_models[0].geoid_id, 12);
    EXPECT_STREQ(setup.height_models[0].geoid_file, "model.gtx");
    EXPECT_EQ(setup.height_models[1].level_id, 1005);
}

TEST_F(SetupRecords, LocalGridEntries)
{
    sLocalGridRecord grid{};
    grid.kind = 1001;
    std::strcpy(grid.name, "Site grid");
    const double local[6] = {1000, 2000, 10, 30, 0, 0};
    const double global[6] = {500000, 6000000, 5, 45, 1.001, 0};
    std::memcpy(grid.entry1, local, sizeof local);
    std::memcpy(grid.entry2, global, sizeof global);
    records[236] = {Bytes(grid)};
    ASSERT_EQ(FillSetupRecords(records, setup), SetupRecordResult::ok);
    EXPECT_EQ(setup.local_grid_kind, 1001);
    EXPECT_STREQ(setup.name, "Site grid");
    EXPECT_EQ(setup.local_grid[4], 1.0);     // W5 0 -> 1
    EXPECT_EQ(setup.local_grid[5], 1.0);     // W6 0 -> W5
    EXPECT_EQ(setup.local_grid[11], 1.001);  // W6 0 -> W5 of entry 2
    EXPECT_NEAR(setup.local_grid[3], 30 * kDegR, 1e-12);
    EXPECT_EQ(setup.local_grid[2], 10.0);

    // An active height model drops the local grid's heights.
    sChartDatumRecord chart{};
    chart.block1.height_offset = 0.5;
    records[228] = {Bytes(chart)};
    ASSERT_EQ(FillSetupRecords(records, setup), SetupRecordResult::ok);
    EXPECT_EQ(setup.local_grid[2], 0.0);
    EXPECT_EQ(setup.local_grid[8], 0.0);
    chart.block1.height_offset = 0.0005;
    EXPECT_FALSE(HeightModelsActive(chart.block1));
}

} // namespace
