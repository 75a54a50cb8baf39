// Assembly of a datum side from the records: the stops and their warnings, the catalogue
// look-ups, pairs reversed to the survey datum, a geographic set-up keeping its height models,
// and the defaults shared so that destroying one side never frees what another supplied.
#include "geodesy/geodetic_setup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numbers>
#include <string>

namespace {

constexpr double kDegG = std::numbers::pi / 180.0;

template <typename T>
std::string Raw(const T& record)
{
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

class FakeServices : public CGeodeticSetupServices {
public:
    bool LookUpShift(int32_t id, int32_t& entry_id, int32_t& type) const override
    {
        if (id == 12 || id == 3) {
            entry_id = id;
            type = 8;
            return true;
        }
        if (id == 103) {
            entry_id = id;
            type = 9;
            return true;
        }
        return false;
    }
    uint32_t MissingFileFlags(int32_t id) const override { return id == 77 ? 0x40u : 0u; }
    uint32_t CheckHeightModelBlock(const sHeightModelBlock& block, bool) const override
    {
        return block.geoid_id == 500 ? 4u : 0u;
    }
    void ReversePair(sDatumShiftRecord& shift, sDatumShiftRecord*, sRotationCentreRecord*,
                     sDatumEpochRecord*) const override
    {
        std::swap(shift.from, shift.to);
        for (double& t : shift.translation) {
            t = -t;
        }
    }
};

class Assembly : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearDefaultEllipsoid();
        ClearDefaultProjection();
        records[13] = {Raw(Datum(1, "Survey", 6378388.0, 297.0)), Raw(Datum(2, "WGS 84", 6378137.0, 298.257223563))};
        sProjectionRecord projection{};
        projection.kind = 1;
        records[16] = {Raw(projection)};
        sTransverseMercatorRecord tm{};
        tm.longitude = RadiansToAngleField(3 * kDegG, false);
        tm.false_easting = 500000;
        tm.scale = 0.9996;
        records[17] = {Raw(tm)};
    }
    void TearDown() override
    {
        ClearDefaultEllipsoid();
        ClearDefaultProjection();
    }
    static sDatumRecord Datum(int32_t number, const char* name, double a, double rf)
    {
        sDatumRecord d{};
        d.number = number;
        std::strcpy(d.datum_name, name);
        std::strcpy(d.ellipsoid_name, "Ellipsoid   ");
        d.a = a;
        d.unit = 1.0;
        d.inverse_flattening = rf;
        return d;
    }
    static sDatumShiftRecord Shift(int32_t from, int32_t to, int32_t id, int32_t type)
    {
        sDatumShiftRecord s{};
        s.from = from;
        s.to = to;
        s.shift_id = id;
        s.shift_type = type;
        s.translation[0] = 87.0;
        return s;
    }
    GeodeticRecordMap records;
    FakeServices services;
};

TEST_F(Assembly, BuildsTheSurveySide)
{
    CGeodeticSide side;
    const GeodeticSetupResult r = AssembleGeodeticSetup(records, 1, false, -1, services, side);
    ASSERT_TRUE(r.usable);
    EXPECT_EQ(r.warning, 0);
    ASSERT_NE(side.projection, nullptr);
    EXPECT_EQ(side.ellipsoid->name, "Ellipsoid");
    EXPECT_EQ(side.ellipsoid->a, 6378388.0);
    EXPECT_TRUE(side.ellipsoid_is_default);
    EXPECT_EQ(DefaultEllipsoid(), side.ellipsoid);
    EXPECT_EQ(DefaultProjection(), side.projection);
    EXPECT_EQ(side.projection->GetZone(), 31);
}

// Two sides: the second does not take the defaults; destroying it leaves the first side's
// ellipsoid and projection in the slots and alive (the original cleared both and freed them
// under the first side's feet). Destroying the first releases the slots.
TEST_F(Assembly, DestroyingOneSideKeepsTheOthersDefaults)
{
    auto first = std::make_unique<CGeodeticSide>();
    ASSERT_TRUE(AssembleGeodeticSetup(records, 1, false, -1, services, *first).usable);
    {
        CGeodeticSide second;
        ASSERT_TRUE(AssembleGeodeticSetup(records, 1, false, -1, services, second).usable);
        EXPECT_FALSE(second.ellipsoid_is_default);
        EXPECT_FALSE(second.projection_is_default);
    }
    ASSERT_EQ(DefaultEllipsoid(), first->ellipsoid);
    ASSERT_EQ(DefaultProjection(), first->projection);
    sGridPoint grid; // default ellipsoid and projection
    sGeoPoint geo(first->ellipsoid.get());
    geo.latitude = 0.9;
    geo.longitude = 0.06;
    grid = geo;
    EXPECT_GT(grid.northing, 5000000.0);
    // A user of the default keeps it alive past the side that supplied it.
    const std::shared_ptr<sDatumEllipsoid> held = DefaultEllipsoid();
    first.reset();
    EXPECT_EQ(DefaultEllipsoid(), nullptr);
    EXPECT_EQ(DefaultProjection(), nullptr);
    EXPECT_EQ(held->a, 6378388.0);
}

TEST_F(Assembly, GeographicSetupKeepsHeightModels)
{
    sProjectionRecord geographic{};
    geographic.kind = 1000;
    records[16] = {Raw(geographic)};
    records.erase(17);
    sChartDatumRecord chart{};
    chart.block1.geoid_id = 25;
    chart.block2.level_id = 1002;
    records[228] = {Raw(chart)};
    CGeodeticSide side;
    const GeodeticSetupResult r = AssembleGeodeticSetup(records, 2, false, -1, services, side);
    ASSERT_TRUE(r.usable);
    EXPECT_EQ(side.projection, nullptr);
    EXPECT_EQ(side.block.height_models[0].geoid_id, 25);
    EXPECT_EQ(side.block.height_models[1].level_id, 1002);
}

TEST_F(Assembly, StopsAndWarnings)
{
    CGeodeticSide side;
    // No projection record: 43022 even with a local grid; with check mode 0 only the result.
    GeodeticRecordMap no_projection = records;
    no_projection.erase(16);
    sLocalGridRecord grid{};
    grid.kind = 1001;
    no_projection[236] = {Raw(grid)};
    EXPECT_EQ(AssembleGeodeticSetup(no_projection, 1, false, -1, services, side).warning, 43022);
    EXPECT_EQ(DefaultEllipsoid(), nullptr); // given back on the stop
    const GeodeticSetupResult quiet = AssembleGeodeticSetup(no_projection, 0, false, -1, services, side);
    EXPECT_FALSE(quiet.usable);
    EXPECT_EQ(quiet.warning, 0);

    GeodeticRecordMap no_survey = records;
    no_survey[13] = {Raw(Datum(2, "Other", 6378137.0, 298.257223563))};
    EXPECT_EQ(AssembleGeodeticSetup(no_survey, 1, false, -1, services, side).warning, 43020);

    GeodeticRecordMap flat = records;
    flat[13][0] = Raw(Datum(1, "Bad", 6378388.0, 0.0));
    EXPECT_EQ(AssembleGeodeticSetup(flat, 1, false, -1, services, side).warning, 43021);

    // A GNSS system needs the WGS84 datum linked to datum 1.
    EXPECT_EQ(AssembleGeodeticSetup(records, 1, true, 1, services, side).warning, 43028);
    EXPECT_EQ(AssembleGeodeticSetup(records, 1, true, -1, services, side).warning, 43028);
    GeodeticRecordMap linked = records;
    linked[206] = {Raw(Shift(2, 1, 0, 0))};
    ASSERT_TRUE(AssembleGeodeticSetup(linked, 1, true, 1, services, side).usable);
    EXPECT_EQ(side.block.flags & 1, 1);

    // A model that needs the WGS84 transformation without one: 43026.
    sChartDatumRecord chart{};
    chart.block1.geoid_id = 500;
    GeodeticRecordMap models = records;
    models[228] = {Raw(chart)};
    EXPECT_EQ(AssembleGeodeticSetup(models, 1, false, 1, services, side).warning, 43026);
    // In block 2 it is only noted.
    chart.block1.geoid_id = 0;
    chart.block2.geoid_id = 500;
    models[228] = {Raw(chart)};
    ASSERT_TRUE(AssembleGeodeticSetup(models, 2, false, 1, services, side).usable);
    EXPECT_EQ(side.notes, std::vector<int32_t>{43027});

    // Refused records: a datum number beyond nine.
    GeodeticRecordMap many = records;
    many[13].push_back(Raw(Datum(12, "Far", 6378137.0, 298.257223563)));
    const GeodeticSetupResult refused = AssembleGeodeticSetup(many, 1, false, -1, services, side);
    EXPECT_FALSE(refused.usable);
    EXPECT_EQ(refused.records, SetupRecordResult::datum_out_of_range);
}

TEST_F(Assembly, CatalogueLookUpsAndReversal)
{
    records[206] = {Raw(Shift(2, 1, 12, 0)), Raw(Shift(1, 3, 12, 5)), Raw(Shift(4, 1, 77, 6))};
    sDatumShiftRecord rates{};
    rates.from = 1;
    rates.to = 2;
    records[246] = {Raw(rates)};
    records[13].push_back(Raw(Datum(3, "Third", 6378137.0, 298.257223563)));
    records[13].push_back(Raw(Datum(4, "Fourth", 6378137.0, 298.257223563)));
    CGeodeticSide side;
    ASSERT_TRUE(AssembleGeodeticSetup(records, 1, false, -1, services, side).usable);
    EXPECT_EQ(side.block.shifts[0].shift_type, 8); // looked up
    EXPECT_EQ(side.block.rates[0].shift_type, 8);  // copied into the pair's rates
    // Stored from datum 1: reversed to it (type 5 kept as it was).
    EXPECT_EQ(side.block.shifts[1].from, 3);
    EXPECT_EQ(side.block.shifts[1].to, 1);
    EXPECT_EQ(side.block.shifts[1].shift_type, 5);
    EXPECT_EQ(side.block.shifts[1].translation[0], -87.0);
    // Missing grid files of a pair's shift, low four bits cleared.
    EXPECT_EQ(side.block.missing_files, 0x40u);
}

TEST_F(Assembly, RdProjectionTakesItsCorrectionGrid)
{
    sProjectionRecord rd{};
    rd.kind = 14;
    records[16] = {Raw(rd)};
    sStereographicRecord stereo{};
    stereo.latitude = RadiansToAngleField(52.15616055555555 * kDegG, true);
    stereo.longitude = RadiansToAngleField(5.38763888888889 * kDegG, false);
    stereo.scale = 0.9999079;
    records[22] = {Raw(stereo)};
    records.erase(17);
    records[206] = {Raw(Shift(2, 1, 3, 0))};
    CGeodeticSide side;
    ASSERT_TRUE(AssembleGeodeticSetup(records, 1, false, -1, services, side).usable);
    EXPECT_EQ(side.block.correction_id, 103);
    EXPECT_EQ(side.block.correction_type, 9);
    const auto written = records[16].front();
    sProjectionRecord updated;
    std::memcpy(&updated, written.data(), sizeof updated);
    EXPECT_EQ(updated.correction_id, 103);
}

} // namespace
