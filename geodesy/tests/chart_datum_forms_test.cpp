// The chart datum's further set-up forms (built once, kept while the source is unchanged), the
// node-result reductions, the special datum selectors and the height-model block helpers.
#include "geodesy/chart_datum.h"
#include "setup/headers/hdr_list.h"
#include "setup/records/record_helpers.h"
#include "setup/records/result_records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace chart_datum_forms_test {

// A constant 30 m model for id 7 (file "seven.grd"), level model 1003 of 2 m; counts loads.
class CountingModel final : public CHeightModel {
public:
    // Gives the same height everywhere, so expected reductions can be added up by hand whatever
    // the position.
    explicit CountingModel(double value) : value_(value) {}
    bool IsFileBased() const override { return false; }
    double GetHeight(double, double, double) override { return value_; }

private:
    double value_;
};

// Model source without any disk access: file checks succeed with fixed answers, so Load is where a
// model can turn out to be missing, shown by a null pointer. Ids 7 and 1003 are the ones it can
// supply.
class CountingModels final : public CHeightModelSource {
public:
    int32_t FileDatum(int32_t) const override { return 0; }
    std::string CatalogueFile(int32_t id) const override { return id == 7 ? "seven.grd" : ""; }
    bool ResolveFile(int32_t, std::string&, const CProjectSettings*) const override { return true; }
    int32_t CheckFile(int32_t, std::string&, const CProjectSettings*) const override { return 0; }
    std::string TempFolder(const CProjectSettings*) const override { return ""; }
    std::unique_ptr<CHeightModel> Load(int32_t id, bool, const std::string&, double, double) const override
    {
        // Counted before the id is looked at, so a request for a missing model counts too. The
        // tests read this number to tell a reload from a kept model.
        ++loads;
        if (id == 7) {
            return std::make_unique<CountingModel>(30.0);
        }
        if (id == 1003) {
            return std::make_unique<CountingModel>(2.0);
        }
        return nullptr;
    }
    mutable int loads = 0;
};

// Datum numbers start at 1 while the array starts at 0, so number 2 fills slot 1. The name serves
// for the ellipsoid as well and must fit both fields, since strcpy does not check.
void FormsDatum(sGeodeticSetup& block, int number, const char* name, double a, double rf)
{
    sDatumRecord& d = block.datums[number - 1];
    d.number = number;
    std::strcpy(d.datum_name, name);
    std::strcpy(d.ellipsoid_name, name);
    d.a = a;
    d.unit = 1.0;
    d.inverse_flattening = rf;
}

sGeodeticSetup FormsSetup()
{
    sGeodeticSetup block{};
    block.projection_kind = 1000;
    FormsDatum(block, 1, "WGS 84", 6378137.0, 298.257223563);
    block.wgs84_index = 0;
    // Level id 1000 stands for no level model: a chart set up with it reports none and asks the
    // source for nothing.
    block.height_models[0].level_id = 1000;
    return block;
}

// The model source is declared before the chart because the chart's initialiser takes its address,
// and members are destroyed in reverse order. The block in SetUp is gone by the time a test body
// runs.
class ChartForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        const sGeodeticSetup block = FormsSetup();
        chart.Setup(&block, -1, -1);
    }
    CountingModels models;
    CChartDatum chart{&models};
};

TEST_F(ChartForms, UnlessUnchangedFormsKeepTheLoadedModels)
{
    const int32_t code = MakeHeightModelId(7, 1003);
    EXPECT_EQ(chart.SetupFromIdsUnlessUnchanged(7, 1003, 0.0, 1.0, 0), code);
    // One load for the geoid and one for the level model.
    EXPECT_EQ(models.loads, 2);
    EXPECT_EQ(chart.SetupFromIdsUnlessUnchanged(7, 1003, 0.0, 1.0, 0), code);
    EXPECT_EQ(models.loads, 2); // unchanged: nothing reloaded
    EXPECT_EQ(chart.SetupFromIdsUnlessUnchanged(7, 1000, 0.0, 1.0, 0), MakeHeightModelId(7, 1000));
    // Changing only the level id still reloads the geoid, which is the third load; level 1000
    // itself needs none.
    EXPECT_EQ(models.loads, 3);
    EXPECT_FALSE(chart.HasLevelModel());

    sChartDatumDescription description;
    description.geoid_id = 7;
    description.level_id = 1003;
    EXPECT_EQ(chart.SetupFromDescriptionUnlessUnchanged(description), code);
    EXPECT_EQ(chart.State().geoid_file, "seven.grd"); // the catalogue's file for an empty name
    EXPECT_TRUE(chart.DescriptionMatches(description));
    const int before = models.loads;
    EXPECT_EQ(chart.SetupFromDescriptionUnlessUnchanged(description), code);
    EXPECT_EQ(models.loads, before);
    // The ids are still the same here, so the mismatch shows that the file name takes part in the
    // comparison.
    description.geoid_file = "other.grd";
    EXPECT_FALSE(chart.DescriptionMatches(description));

    const sChartDatumState state = chart.State();
    EXPECT_TRUE(chart.StateEquals(&state));
    EXPECT_EQ(chart.SetupFromStateUnlessUnchanged(&state), code);
    EXPECT_EQ(models.loads, before);
    // A second chart needs its own datum set-up before it can take over a state. The state carries
    // ids and names, and the models are then loaded afresh from the source.
    CChartDatum other(&models);
    const sGeodeticSetup block = FormsSetup();
    other.Setup(&block, -1, -1);
    EXPECT_EQ(other.SetupFromState(&state, true), code);
    EXPECT_TRUE(other.HasGeoidModel());
    EXPECT_EQ(other.SetupFromState(nullptr, true), -999);
}

TEST_F(ChartForms, RecordAndHeaderEntryForms)
{
    // The two blocks differ only in the level id, so the returned code tells which one was used:
    // 1000 means block 1 and 1003 means block 2.
    sChartDatumRecord record{};
    FillHeightModelBlock(record.block1, 0, 7, 1000, 0.0, 0.0, nullptr, nullptr, &models);
    FillHeightModelBlock(record.block2, 0, 7, 1003, 0.0, 0.0, nullptr, nullptr, &models);
    // No file name was passed, so the fill took it from the source's catalogue.
    EXPECT_STREQ(record.block1.geoid_file, "seven.grd");
    EXPECT_EQ(chart.SetupFromRecord(&record, true, true), MakeHeightModelId(7, 1003));
    EXPECT_EQ(chart.SetupFromRecord(nullptr, true, true), -999);
    EXPECT_EQ(chart.SetupFromRecordUnlessUnchanged(&record, false), MakeHeightModelId(7, 1000));

    CHdrList headers;
    headers.AddRecord(geodetic_rec::kChartDatum, sizeof record, &record, -1);
    headers.AddRecord(geodetic_rec::kSurveyUnit, sizeof(sSurveyUnitRecord), nullptr, -1);
    const int loads = models.loads;
    EXPECT_EQ(chart.SetupFromHeaderEntryUnlessUnchanged(headers.FindEntry(geodetic_rec::kChartDatum, 1)),
              MakeHeightModelId(7, 1000));
    EXPECT_EQ(models.loads, loads); // block 1 is what is in use
    // This entry exists but is of another record type, and it gives the same -999 as a missing
    // entry.
    EXPECT_EQ(chart.SetupFromHeaderEntry(headers.FindEntry(geodetic_rec::kSurveyUnit, 1), true), -999);
    EXPECT_EQ(chart.SetupFromHeaderEntry(nullptr, true), -999);
}

// The reduction is the sum of both models, 30 + 2 = 32, and the results below follow from that
// number.
TEST_F(ChartForms, NodeReductions)
{
    EXPECT_EQ(chart.SetupFromIds(7, 1003, 0.0, 1.0, 0, true), MakeHeightModelId(7, 1003));
    sFiltNodeResult node{};
    node.Init();
    const double geo[3] = {52.0, 4.0, 50.0};
    NodeResultSetPosition(geo, node, 0, false);
    // The fields are reached by byte offset, and memcpy avoids reading or writing through a
    // pointer of the wrong type. The offsets depend on the layout of sFiltNodeResult, so a change
    // there has to be followed here.
    const auto put = [](sFiltNodeResult& n, size_t offset, double v) {
        std::memcpy(reinterpret_cast<uint8_t*>(&n) + offset, &v, sizeof v);
    };
    const auto get = [](const sFiltNodeResult& n, size_t offset) {
        double v;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(&n) + offset, sizeof v);
        return v;
    };
    put(node, 296, 10.0);
    put(node, 264, 12.5);
    EXPECT_DOUBLE_EQ(chart.ReduceNodeHeight(node, 0), 32.0);
    EXPECT_EQ(get(node, 296), 10.0); // mode 0 writes nothing
    EXPECT_DOUBLE_EQ(chart.ReduceNodeHeight(node, 2), 32.0);
    // The position's height of 50 less the reduction of 32.
    EXPECT_DOUBLE_EQ(get(node, 296), 18.0);
    EXPECT_DOUBLE_EQ(get(node, 264), 20.5); // keeps its 2.5 m to the height at chart datum

    sFiltNodeResult other{};
    other.Init();
    put(other, 304, 40.0);
    // The reduction comes from the node and is applied to the other's own height at 304: 40 - 32 =
    // 8. The field at 264 also takes over the node's difference of 20.5 - 18 = 2.5, giving 10.5.
    EXPECT_DOUBLE_EQ(chart.TakeNodeReduction(&other, node, 2), 32.0);
    EXPECT_DOUBLE_EQ(get(other, 296), 8.0);
    EXPECT_DOUBLE_EQ(get(other, 264), 10.5);
    EXPECT_EQ(chart.TakeNodeReduction(nullptr, node, 2), -999.0);

    // Setting coordinates earlier did not raise this flag, so a position can be filled in while
    // the node still counts as having none.
    EXPECT_FALSE(CChartDatum::HasNodePosition(&node)); // the field at 32 is 0
    const int32_t flag = 1;
    std::memcpy(reinterpret_cast<uint8_t*>(&node) + 32, &flag, sizeof flag);
    EXPECT_TRUE(CChartDatum::HasNodePosition(&node));
    EXPECT_EQ(chart.TakeNodeReductionFull(&other, &other), -999.0);
    EXPECT_EQ(chart.ReduceNodeHeightFull(nullptr), -999.0);
}

TEST_F(ChartForms, SpecialDatumSelectors)
{
    CChartDatum unset(&models);
    EXPECT_EQ(unset.FindWgs84Datum(), -999);
    EXPECT_EQ(unset.FindGrs80Datum(), -999);
    sGeodeticSetup block = FormsSetup();
    FormsDatum(block, 1, "ED50", 6378388.0, 297.0);
    FormsDatum(block, 2, "WGS 84", 6378137.0, 298.257223563);
    // An index from 0, so 1 means datum number 2, the WGS 84 entry just filled in.
    block.wgs84_index = 1;
    CChartDatum two(&models);
    two.Setup(&block, 0, 1);
    EXPECT_EQ(two.FindWgs84Datum(), 1);
    EXPECT_EQ(chart.FindWgs84Datum(), 0);
    EXPECT_EQ(two.ModelSelectorFor(0), 0);
    // The special selector -2 is turned into the index of the set-up's WGS 84 datum, here 1.
    // Selector 4 names no datum in this block and gives -999.
    EXPECT_EQ(two.ModelSelectorFor(-2), 1);
    EXPECT_EQ(two.ModelSelectorFor(4), -999);
    int32_t selector = -2;
    EXPECT_TRUE(two.ResolveModelSelector(selector));
    // Unlike ModelSelectorFor, this call accepts -2 and leaves it as it is instead of replacing it
    // with the index.
    EXPECT_EQ(selector, -2);
    selector = 3;
    EXPECT_FALSE(two.ResolveModelSelector(selector));
    EXPECT_EQ(two.GeoidModelSelector(), 0); // no geoid model
}

TEST(HeightModelBlocks, FillCopyAndCompareParts)
{
    sHeightModelBlock a{};
    // A stray value put in beforehand, to show that the fill clears the whole block and not just
    // the fields it sets.
    a.reserved3[0] = 0x5A;
    // The geoid argument may be a packed code with the level id in the upper 16 bits. Only the
    // lower half is kept as the geoid id, so (1003 << 16) | 7 gives 7. The one selector, -2, goes
    // into all three selector fields.
    FillHeightModelBlock(a, -2, (1003 << 16) | 7, 1003, 1.5, 0.25, "g.grd", "l.grd");
    EXPECT_EQ(a.reserved3[0], 0); // zeroed
    EXPECT_EQ(a.datum_selector, -2);
    EXPECT_EQ(a.geoid_selector, -2);
    EXPECT_EQ(a.level_selector, -2);
    EXPECT_EQ(a.geoid_id, 7);
    EXPECT_EQ(a.level_id, 1003);
    EXPECT_EQ(a.height_offset, 1.5);
    EXPECT_EQ(a.standard_deviation, 0.25);
    EXPECT_STREQ(a.level_file, "l.grd");
    sHeightModelBlock b{};
    // The three flags choose parts of the block. The middle part is left out here, so b keeps its
    // zeros there and a comparison that includes that part fails, even when the other two match.
    CopyHeightModelBlockParts(a, b, true, false, true);
    EXPECT_TRUE(CompareHeightModelBlockParts(a, b, true, false, true));
    EXPECT_FALSE(CompareHeightModelBlockParts(a, b, false, true, false));
    EXPECT_FALSE(CompareHeightModelBlockParts(a, b, true, true, true));
    CopyHeightModelBlockParts(a, b, true, true, true);
    EXPECT_TRUE(CompareHeightModelBlockParts(a, b, true, true, true));
}

} // namespace chart_datum_forms_test

namespace chart_datum_forms_test {

// Constructed from a block, copied by assignment (its own models loaded), compared, and the
// separate-value conversions: a geoid of 30 m lowers an ellipsoidal height by 30 to chart datum.
TEST(ChartDatumCopies, ConstructAssignCompareAndConvertValues)
{
    CountingModels models;
    sGeodeticSetup block = FormsSetup();
    block.height_models[0].geoid_id = 7;
    // This constructor does the set-up and the loading in one step, so no separate Setup call is
    // needed.
    CChartDatum chart(block, -1, -1, &models);
    ASSERT_TRUE(chart.HasGeoidModel());
    EXPECT_EQ(chart.State().code, MakeHeightModelId(7, 1000));

    CChartDatum copy(&models);
    EXPECT_FALSE(copy == chart);
    copy = chart;
    EXPECT_TRUE(copy == chart);
    EXPECT_TRUE(copy.HasGeoidModel());
    EXPECT_EQ(models.loads, 2); // the copy loaded its own model

    double lat = 52.0;
    double lon = 4.0;
    double h = 45.0;
    // The height is changed in place, 45 - 30 = 15, and the reduction itself is returned. Latitude
    // and longitude stay the same because no datum or form changes.
    EXPECT_DOUBLE_EQ(copy.ConvertToChartDatumXYZ(&lat, &lon, &h, 0, 0, 0, 0, 0), 30.0);
    EXPECT_DOUBLE_EQ(h, 15.0);
    EXPECT_DOUBLE_EQ(lat, 52.0);
    // The height may be null, in which case only the reduction is returned; a null latitude is
    // refused.
    EXPECT_DOUBLE_EQ(copy.ConvertFromChartDatumXYZ(&lat, &lon, nullptr, 0, 0, 0, 0, 0), 30.0);
    EXPECT_EQ(copy.ConvertToChartDatumXYZ(nullptr, &lon, &h, 0, 0, 0, 0, 0), -999.0);
    CChartDatum unset(&models);
    EXPECT_EQ(unset.ConvertToChartDatumXYZ(&lat, &lon, &h, 0, 0, 0, 0, 0), -999.0);
    // Neither of the two refused calls has touched the height.
    EXPECT_DOUBLE_EQ(h, 15.0);

    copy.ResetChartDatum(true);
    EXPECT_FALSE(copy.HasGeoidModel());
    EXPECT_FALSE(copy == chart);
    sChartDatumState state;
    EXPECT_TRUE(CChartDatum::CopyState(&chart.State(), &state));
    // The refused copy must also leave the target alone, since the comparison that follows still
    // uses the state copied just before.
    EXPECT_FALSE(CChartDatum::CopyState(nullptr, &state));
    EXPECT_TRUE(chart.StateEquals(&state));
}

} // namespace chart_datum_forms_test

namespace chart_datum_forms_test {

// One model at a time: a missing one gives -999 and falls back to no model without a status bit
// of its own; a loaded one keeps its id.
TEST(ChartDatumModels, LoadOneModelAtATime)
{
    CountingModels models;
    sGeodeticSetup block = FormsSetup();
    CChartDatum chart(&models);
    chart.Setup(&block, -1, -1);
    sChartDatumState state = chart.State();
    state.geoid_id = 7;
    state.level_id = 1500; // not in the catalogue
    // Puts the ids in place without loading, so the load count stays at 0 until the first
    // LoadGeoidModel call.
    ASSERT_TRUE(chart.SetStateNoLoad(&state));
    EXPECT_EQ(chart.LoadGeoidModel(), 7);
    EXPECT_EQ(chart.LoadGeoidModel(), 7); // already loaded
    EXPECT_EQ(models.loads, 1);
    EXPECT_EQ(chart.LoadLevelModel(), -999);
    // After the failure the level id falls back to 1000, which is why the next call returns 1000
    // and not -999 again.
    EXPECT_EQ(chart.State().level_id, 1000);
    EXPECT_EQ(chart.Status() & CChartDatum::kLevelUnavailable, 0u);
    EXPECT_EQ(chart.LoadLevelModel(), 1000); // nothing to load now
}

} // namespace chart_datum_forms_test
