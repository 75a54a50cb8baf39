// The set-up block assembled from the database set-up's header records: the WGS84 index and GNSS
// flag from the lists, pairs reversed to the survey datum written back into the header list,
// stops logged with their warning, and the datum transformation set up from the records.
#include "foundation/logging/slog.h"
#include "geodesy/datum_trafo.h"
#include "geodesy/core/ellipsoid.h"
#include "geodesy/geo2_shift_models.h"
#include "geodesy/setup_from_headers.h"
#include "setup/deflists/sys_def_list.h"
#include "setup/headers/hdr_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace setup_from_headers_test {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

class Services final : public CGeodeticSetupServices {
public:
    bool LookUpShift(int32_t, int32_t&, int32_t&) const override { return false; }
    uint32_t MissingFileFlags(int32_t) const override { return 0; }
    uint32_t CheckHeightModelBlock(const sHeightModelBlock&, bool) const override { return 0; }
    void ReversePair(sDatumShiftRecord& shift, sDatumShiftRecord*, sRotationCentreRecord*,
                     sDatumEpochRecord*) const override
    {
        ReverseShiftRecords(shift, nullptr, nullptr, nullptr);
    }
};

sDatumRecord DatumRecord(int32_t number, const char* name, const char* ellipsoid, double a, double rf)
{
    sDatumRecord d{};
    d.number = number;
    std::strcpy(d.datum_name, name);
    std::strcpy(d.ellipsoid_name, ellipsoid);
    d.a = a;
    d.unit = 1.0;
    d.inverse_flattening = rf;
    return d;
}

// ED50 on UTM 31 and WGS 84 as datum 2, the shift stored from datum 1 to datum 2.
void FillHeaders(CHdrList& headers, bool with_shift)
{
    const sDatumRecord ed50 = DatumRecord(1, "ED50", "International 1924", 6378388.0, 297.0);
    const sDatumRecord wgs84 = DatumRecord(2, "WGS 84", "WGS 84", 6378137.0, 298.257223563);
    headers.AddRecord(13, sizeof ed50, &ed50, -1);
    headers.AddRecord(13, sizeof wgs84, &wgs84, -1);
    sProjectionRecord projection{};
    projection.kind = 1;
    projection.unit = 1.0;
    headers.AddRecord(16, sizeof projection, &projection, -1);
    sTransverseMercatorRecord tm{};
    tm.longitude = RadiansToAngleField(3 * kDegree, false);
    tm.false_easting = 500000.0;
    tm.scale = 0.9996;
    headers.AddRecord(17, sizeof tm, &tm, -1);
    if (with_shift) {
        sDatumShiftRecord shift{};
        shift.from = 1;
        shift.to = 2;
        shift.convention = 1;
        shift.translation[0] = -89.5;
        headers.AddRecord(206, sizeof shift, &shift, -1);
    }
}

class HeaderSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        SLog::message_signal.connect(
            [this](const CVEXLOTime&, SLog::eSeverity, const std::string& line) { logged.push_back(line); });
        options = SLog::set_options(SLog::OptionSubscribers);
        level = SLog::set_level(2);
    }
    void TearDown() override
    {
        SLog::set_options(options);
        SLog::set_level(level);
        SLog::message_signal.disconnect_all_slots();
        ReleaseProcessDefaults();
    }
    bool Logged(const char* text) const
    {
        for (const std::string& line : logged) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    Services services;
    std::vector<std::string> logged;
    int32_t options = 0;
    int32_t level = 0;
};

TEST_F(HeaderSetup, BlockFromRecordsWithGnssAndReversedPair)
{
    CHdrList headers;
    FillHeaders(headers, true);
    CSysDefList systems;
    sSysDef gnss{};
    gnss.nSystemId = 5;
    gnss.nType = 11;
    systems.AddCopy(gnss);
    ASSERT_TRUE(HasGnssSystem(&systems));
    EXPECT_FALSE(HasGnssSystem(nullptr));

    sGeodeticSetup block{};
    EXPECT_EQ(BuildSetupBlockFromRecords(nullptr, &headers, &systems, 1, services), 0);
    EXPECT_EQ(BuildSetupBlockFromRecords(&block, nullptr, &systems, 1, services), 0);
    CGeodeticSide side;
    ASSERT_EQ(BuildSetupBlockFromRecords(&block, &headers, &systems, 1, services, &side), 1);
    EXPECT_EQ(block.projection_kind, 1);
    EXPECT_EQ(block.wgs84_index, headers.GetWgs84DatumIndex(TRUE));
    EXPECT_EQ(block.wgs84_index, 1);
    EXPECT_EQ(block.flags & 1, 1);
    // The pair now runs to the survey datum, in the block and in the header list.
    EXPECT_EQ(block.shifts[0].from, 2);
    EXPECT_EQ(block.shifts[0].to, 1);
    EXPECT_DOUBLE_EQ(block.shifts[0].translation[0], 89.5);
    sDatumShiftRecord stored{};
    std::memcpy(&stored, headers.FindRecord(206, 1), sizeof stored);
    EXPECT_EQ(stored.from, 2);
    EXPECT_DOUBLE_EQ(stored.translation[0], 89.5);
    // The defaults stay while the side holds them.
    EXPECT_EQ(DefaultEllipsoid().get(), side.ellipsoid.get());
    EXPECT_EQ(ClearSetupBlock(&block), 1);
    EXPECT_EQ(block.projection_kind, 0);
    EXPECT_EQ(DefaultEllipsoid(), nullptr);
    EXPECT_EQ(ClearSetupBlock(nullptr), 0);
}

TEST_F(HeaderSetup, StopsAreLoggedOnlyWhenChecking)
{
    CHdrList headers;
    FillHeaders(headers, false); // no pair between WGS 84 and the survey datum
    CSysDefList systems;
    sSysDef gnss{};
    gnss.nType = 11;
    systems.AddCopy(gnss);
    sGeodeticSetup block{};
    EXPECT_EQ(BuildSetupBlockFromRecords(&block, &headers, &systems, 0, services), 0);
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(BuildSetupBlockFromRecords(&block, &headers, &systems, 1, services), 0);
    EXPECT_TRUE(Logged("GNSS system requires WGS84 datum"));
    EXPECT_EQ(block.datums[0].number, 1); // filled up to the stop
    // Without the GNSS system the same records assemble.
    EXPECT_EQ(BuildSetupBlockFromRecords(&block, &headers, nullptr, 1, services), 1);

    CHdrList empty;
    logged.clear();
    EXPECT_EQ(BuildSetupBlockFromRecords(&block, &empty, nullptr, 2, services), 0);
    EXPECT_TRUE(Logged("No Survey Datum defined"));
}

// The transformation set up from the records converts as the one set up from the block.
TEST_F(HeaderSetup, DatumTrafoFromHeaderRecords)
{
    CHdrList headers;
    FillHeaders(headers, true);
    CDatumTrafo from_records;
    ASSERT_EQ(from_records.SetupFromHeaderRecords(headers, nullptr, 0, 1, 0, services), 1);
    ASSERT_TRUE(from_records.IsSetUp());
    EXPECT_EQ(from_records.SideB(), 1);
    sGeodeticSetup block{};
    CHdrList again;
    FillHeaders(again, true);
    ASSERT_EQ(BuildSetupBlockFromRecords(&block, &again, nullptr, 0, services), 1);
    CDatumTrafo from_block(block, 0, 1);
    double p1[3] = {52.0, 3.5, 10.0};
    double p2[3] = {52.0, 3.5, 10.0};
    ASSERT_NE(from_records.Convert(p1, 0, 1, 1, 0, 0), CDatumTrafo::kRefused);
    ASSERT_NE(from_block.Convert(p2, 0, 1, 1, 0, 0), CDatumTrafo::kRefused);
    EXPECT_EQ(p1[0], p2[0]);
    EXPECT_EQ(p1[1], p2[1]);
    EXPECT_NEAR(p1[0], 534000.0, 10000.0);

    // Records without a survey datum: the transformation refuses instead of computing on an
    // ellipsoid of zeros.
    CHdrList none;
    EXPECT_EQ(from_records.SetupFromHeaderRecords(none, nullptr, 0, 1, 0, services), 0);
    double p3[3] = {52.0, 3.5, 10.0};
    EXPECT_EQ(from_records.Convert(p3, 0, 1, 0, 0, 0), CDatumTrafo::kRefused);
    EXPECT_EQ(p3[0], 52.0);
}

// ED50 (1) joined to WGS 84 (2) through ED87 (3): the records 1 -> 3 and 3 -> 2, each stored from
// the datum nearer the survey datum, plus `extra` records.
void FillChainHeaders(CHdrList& headers, const std::vector<sDatumShiftRecord>& extra)
{
    FillHeaders(headers, false);
    const sDatumRecord ed87 = DatumRecord(3, "ED87", "International 1924", 6378388.0, 297.0);
    headers.AddRecord(13, sizeof ed87, &ed87, -1);
    std::vector<sDatumShiftRecord> shifts(2);
    shifts[0].from = 1;
    shifts[0].to = 3;
    shifts[0].translation[0] = 3.5;
    shifts[1].from = 3;
    shifts[1].to = 2;
    shifts[1].convention = 1;
    shifts[1].translation[0] = -86.0;
    shifts[1].translation[1] = -98.0;
    shifts[1].translation[2] = -119.0;
    shifts.insert(shifts.end(), extra.begin(), extra.end());
    for (const sDatumShiftRecord& shift : shifts) {
        headers.AddRecord(206, sizeof shift, &shift, -1);
    }
}

TEST_F(HeaderSetup, ChainToWgs84AndRecordsWithoutTheirPlace)
{
    CSysDefList systems;
    sSysDef gnss{};
    gnss.nType = 11;
    systems.AddCopy(gnss);
    // A GNSS system needs WGS 84 joined to the survey datum: a chain of records joins it.
    CHdrList headers;
    FillChainHeaders(headers, {});
    sGeodeticSetup block{};
    ASSERT_EQ(BuildSetupBlockFromRecords(&block, &headers, &systems, 1, services), 1);
    EXPECT_EQ(block.wgs84_index, 1);
    EXPECT_EQ(block.flags & 1, 1);
    // Each record in its farther datum's slot, reversed to run toward datum 1 (in the header
    // list too).
    EXPECT_EQ(block.shifts[0].from, 2);
    EXPECT_EQ(block.shifts[0].to, 3);
    EXPECT_EQ(block.shifts[1].from, 3);
    EXPECT_EQ(block.shifts[1].to, 1);
    sDatumShiftRecord stored{};
    std::memcpy(&stored, headers.FindRecord(206, 2), sizeof stored);
    EXPECT_EQ(stored.from, 2);
    EXPECT_DOUBLE_EQ(stored.translation[0], 86.0);

    CDatumTrafo trafo;
    ASSERT_EQ(trafo.SetupFromHeaderRecords(headers, &systems, 0, 1, 0, services), 1);
    EXPECT_EQ(trafo.ShiftPath(), (std::vector<int32_t>{2, 3, 1}));
    // The same records in other slots (as a block filled record by record would hold them)
    // convert the same: the conversion goes by the records' datum numbers.
    sGeodeticSetup shuffled = block;
    std::swap(shuffled.shifts[0], shuffled.shifts[2]);
    CDatumTrafo from_block(shuffled, 0, 1);
    EXPECT_EQ(from_block.ShiftPath(), (std::vector<int32_t>{2, 3, 1}));
    double p1[3] = {52.0, 3.5, 10.0};
    double p2[3] = {52.0, 3.5, 10.0};
    ASSERT_NE(trafo.Convert(p1, 0, 1, 1, 0, 0), CDatumTrafo::kRefused) << trafo.RefusalText();
    ASSERT_NE(from_block.Convert(p2, 0, 1, 1, 0, 0), CDatumTrafo::kRefused) << from_block.RefusalText();
    EXPECT_EQ(p1[0], p2[0]);
    EXPECT_EQ(p1[1], p2[1]);

    // A record that contradicts the way from WGS 84 (a second way between datums 2 and 1)
    // refuses the set-up as a whole, with the reason, and keeps refusing after a reset to it.
    sDatumShiftRecord loop{};
    loop.from = 2;
    loop.to = 1;
    loop.translation[0] = 89.5;
    CHdrList refused;
    FillChainHeaders(refused, {loop});
    logged.clear();
    EXPECT_EQ(BuildSetupBlockFromRecords(&block, &refused, nullptr, 1, services), 0);
    EXPECT_TRUE(Logged("Invalid shift model defined"));
    EXPECT_TRUE(Logged("datum shift record 3 (datum 2 to 1) is a second way between datums 2 and 1"));
    CHdrList again;
    FillChainHeaders(again, {loop});
    EXPECT_EQ(trafo.SetupFromHeaderRecords(again, nullptr, 0, 1, 0, services), 0);
    for (const int32_t to : {0, 1}) {
        double p[3] = {52.0, 3.5, 10.0};
        EXPECT_EQ(trafo.Convert(p, 0, 1, 1, to, 0), CDatumTrafo::kRefused);
        EXPECT_EQ(p[0], 52.0);
        EXPECT_NE(trafo.RefusalText().find("datum shift record 3 (datum 2 to 1)"), std::string::npos)
            << trafo.RefusalText();
    }
    trafo.Reinitialise();
    double p3[3] = {52.0, 3.5, 10.0};
    EXPECT_EQ(trafo.Convert(p3, 0, 1, 0, 0, 0), CDatumTrafo::kRefused);
    // A block given anew is the set-up from then on.
    trafo.Setup(&shuffled, 0, 1);
    EXPECT_NE(trafo.Convert(p3, 0, 1, 1, 0, 0), CDatumTrafo::kRefused);
}

} // namespace setup_from_headers_test

namespace setup_from_headers_test {

// "GRS 1980" is spheroid 24, "Clarke 1866" 5 (by name only).
class NamedSpheroids final : public CSpheroidCatalogue {
public:
    int32_t FindByName(const std::string& name) const override
    {
        return name == "GRS 1980" ? 24 : (name == "Clarke 1866" ? 5 : -1);
    }
    int32_t FindByAxes(double, double) const override { return -1; }
};

// A HARN grid given on the shift record moves to the datum on the entry's spheroid; the pair
// keeps no shift of its own.
TEST_F(HeaderSetup, HarnCorrectionMovesOntoItsDatum)
{
    // Catalogue id 7001 is a HARN grid on GRS 1980.
    class Harn final : public CShiftModelSource {
    public:
        bool Find(int32_t code, CShiftInfo& entry) const override
        {
            if (code != 7001) {
                return false;
            }
            entry.id = 7001;
            entry.type = 3;
            entry.kind = 2;
            entry.source_spheroid = 24;
            entry.target_spheroid = 0;
            return true;
        }
    } harn;
    CShiftList catalogue(&harn);
    const NamedSpheroids spheroids;
    sDatumShiftRecord shift{};
    shift.from = 2;
    shift.to = 1;
    shift.shift_id = 7001;
    shift.shift_type = 3;
    sDatumRecord nad27 = DatumRecord(1, "NAD27", "Clarke 1866", 6378206.4, 294.9786982);
    sDatumRecord harn_datum = DatumRecord(2, "NAD83 HARN", "GRS 1980", 6378137.0, 298.257222101);
    ASSERT_TRUE(MoveEllipsoidCorrection(&shift, &nad27, &harn_datum, catalogue, &spheroids));
    EXPECT_EQ(harn_datum.shift_id, 7001);
    EXPECT_EQ(harn_datum.shift_type, 3);
    EXPECT_EQ(nad27.shift_type, 0);
    EXPECT_EQ(shift.shift_id, 0);
    EXPECT_EQ(shift.shift_type, 0);
    // Nothing for a parameter shift, an unknown entry or no spheroid catalogue.
    shift.shift_type = 0;
    shift.shift_id = 7001;
    EXPECT_FALSE(MoveEllipsoidCorrection(&shift, &nad27, &harn_datum, catalogue, &spheroids));
    shift.shift_type = 3;
    EXPECT_FALSE(MoveEllipsoidCorrection(&shift, &nad27, &harn_datum, catalogue, nullptr));
    shift.shift_id = 7002;
    EXPECT_FALSE(MoveEllipsoidCorrection(&shift, &nad27, &harn_datum, catalogue, &spheroids));

    // Through the header records: the block and the list carry the moved correction.
    CHdrList headers;
    const sDatumRecord d1 = DatumRecord(1, "NAD27", "Clarke 1866", 6378206.4, 294.9786982);
    const sDatumRecord d2 = DatumRecord(2, "NAD83 HARN", "GRS 1980", 6378137.0, 298.257222101);
    headers.AddRecord(13, sizeof d1, &d1, -1);
    headers.AddRecord(13, sizeof d2, &d2, -1);
    sProjectionRecord geographic{};
    geographic.kind = 1000;
    headers.AddRecord(16, sizeof geographic, &geographic, -1);
    sDatumShiftRecord pair{};
    pair.from = 2;
    pair.to = 1;
    pair.shift_id = 7001;
    pair.shift_type = 3;
    headers.AddRecord(206, sizeof pair, &pair, -1);
    sGeodeticSetup block{};
    BuildSetupBlockFromRecords(&block, &headers, nullptr, 0, services, nullptr, &catalogue, &spheroids);
    EXPECT_EQ(block.datums[1].shift_type, 3);
    EXPECT_EQ(block.datums[1].shift_id, 7001);
    EXPECT_EQ(block.shifts[0].shift_type, 0);
    sDatumRecord stored{};
    std::memcpy(&stored, headers.FindRecord(13, 2), sizeof stored);
    EXPECT_EQ(stored.shift_id, 7001);
}

} // namespace setup_from_headers_test
