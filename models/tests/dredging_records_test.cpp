// The dredging settings records and the dredging vocabulary.
#include "models/dredging/dredging_records.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace dredging_records_test {

using namespace Vexlo::Dredging;

TEST(DredgingRecords, DefaultsResetAndCounts)
{
    CDredgingProductionSettings production;
    // The ten-entry list is shortened to three before Reset, so the comparison with a fresh record
    // shows that Reset restores the length of the list as well as its values.
    EXPECT_EQ(production.Real1, 1.02);
    EXPECT_EQ(production.RealList, std::vector<double>(10, 0.0));
    production.RealList.resize(3);
    production.Int1 = 9;
    production.Reset();
    EXPECT_TRUE(production == CDredgingProductionSettings());

    CDredgingEMHoistProviderSettings provider;
    // Five entries replace the default two. Reset has to put the whole list back to 15.0 and 10.0,
    // not just overwrite the leading entries.
    provider.RealList = {1, 2, 3, 4, 5};
    provider.Number = 2;
    provider.Reset();
    EXPECT_EQ(provider.RealList, (std::vector<double>{15.0, 10.0}));
    EXPECT_EQ(provider.Number, 1);

    CDredgingEMHoistSettings hoist;
    // A provider record on its own starts with Number 1, so the hoist has to number its second
    // slot 2 itself.
    EXPECT_EQ(hoist.Providers[0].Number, 1);
    EXPECT_EQ(hoist.Providers[1].Number, 2);

    EXPECT_EQ(CMaterial().Name, "<New>");
    EXPECT_EQ(CMaterial("Clay").Real3, 0.1);
    CDredgingDumping dumping;
    // The material inside a dumping record starts as "Undefined", unlike a free-standing
    // CMaterial, which is "<New>". Resetting the dumping record has to bring back its own name,
    // not the material's general default.
    EXPECT_EQ(dumping.Material.Name, "Undefined");
    EXPECT_EQ(dumping.IntList, std::vector<int32_t>(10, 1));
    dumping.Material.Name = "Rock";
    dumping.IntList.push_back(4);
    dumping.Reset();
    EXPECT_EQ(dumping.Material.Name, "Undefined");
    EXPECT_EQ(dumping.IntList.size(), 10u);
}

TEST(DredgingRecords, ExactComparison)
{
    CDredgingEMHoistProviderSettings a;
    CDredgingEMHoistProviderSettings b;
    b.Int3 = 5;
    b.Int4 = 6;
    EXPECT_TRUE(a == b) << "Int3 and Int4 are not compared";
    // Int2 does take part in the comparison, so one changed value there is enough to make the
    // records differ.
    b.Int2 = 1;
    EXPECT_FALSE(a == b);

    CDredgingDesign d1;
    // Text is compared with case: "Area" and "area" count as different designs.
    d1.Text1 = "Area";
    CDredgingDesign d2;
    d2.Text1 = "area";
    EXPECT_FALSE(d1 == d2);

    CDredgingVariousSettings nan;
    // NaN is unequal to itself, so a record holding one differs even from its own copy. Comparing
    // raw memory would call the two equal.
    nan.Real1 = std::numeric_limits<double>::quiet_NaN();
    const CDredgingVariousSettings copy = nan;
    EXPECT_FALSE(nan == copy);

    CDredgingDumping dump1;
    CDredgingDumping dump2;
    // The nested material counts in the comparison. The assignment that follows makes both records
    // equal again, so the second check rests on the last list entry alone, changed from 1 to 0.
    dump2.Material.Real5 = 2.0;
    EXPECT_FALSE(dump1 == dump2);
    dump2 = dump1;
    dump2.IntList[9] = 0;
    EXPECT_FALSE(dump1 == dump2);
}

TEST(DredgingRecords, HoistProviderAccess)
{
    CDredgingEMHoistSettings hoist;
    hoist.Providers[1].Number = 7;
    hoist.Providers[1].Real1 = 3.0;
    // The lookup goes by position, starting at 1, and not by the stored Number. Slot 2 is found
    // although it holds 7, its Number comes back as 2, and the result is a reference into the
    // hoist, so edits through it change the hoist.
    CDredgingEMHoistProviderSettings& second = hoist.GetProvider(2);
    EXPECT_EQ(&second, &hoist.Providers[1]);
    EXPECT_EQ(second.Number, 2);
    EXPECT_THROW(hoist.GetProvider(0), ProviderNotAvailableException);
    EXPECT_THROW(hoist.GetProvider(3), ProviderNotAvailableException);

    CDredgingEMHoistProviderSettings record;
    record.Number = 3;
    record.Int1 = 99;
    // A copy is kept to show that the refused record, with Number 3, leaves both slots as they
    // were. With Number 1 the same record is accepted and goes into Providers[0].
    const CDredgingEMHoistSettings before = hoist;
    EXPECT_THROW(hoist.SetProvider(record), ProviderNotAvailableException);
    EXPECT_TRUE(hoist == before);
    record.Number = 1;
    hoist.SetProvider(record);
    EXPECT_EQ(hoist.Providers[0].Int1, 99);

    // The output vector starts with five entries to show that GetProviders sets the size to two
    // and does not fill only the front.
    std::vector<CDredgingEMHoistProviderSettings> out(5);
    hoist.GetProviders(out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].Int1, 99);
    EXPECT_EQ(out[1].Real1, 3.0);
}

TEST(DredgingVocabulary, NamesAndQueries)
{
    // Codes 0 and 10 lie just outside the named range of 1 to 9 and give an empty name, whereas
    // the activity and level names fall back to "Unknown".
    EXPECT_EQ(GetDredgeTypeBitmapName(0), "");
    EXPECT_EQ(GetDredgeTypeBitmapName(1), "Cutter.bmp");
    EXPECT_EQ(GetDredgeTypeBitmapName(7), "DbSetup_Obj_Drg.bmp");
    EXPECT_EQ(GetDredgeTypeBitmapName(9), "FPROV_Gaussian.bmp");
    EXPECT_EQ(GetDredgeTypeBitmapName(10), "");
    EXPECT_EQ(GetDredgeActivityName(5), "Pumping Ashore");
    EXPECT_EQ(GetDredgeActivityName(6), "Unknown");
    EXPECT_EQ(GetDredgeLevelName(3), "Over Dredge");
    EXPECT_EQ(GetDredgeLevelName(-1), "Unknown");

    // Membership of every code from -1 to 40 against the lists of each query.
    struct Query {
        bool (*query)(int32_t);
        std::set<int32_t> codes;
    };
    // Each row pairs a query with the full set of codes it accepts. A code missing from the set
    // must be answered with false, so a new dredge type has to be added to the rows that accept
    // it.
    const Query queries[] = {
        {DredgeTypeQueryA, {4, 7}},          {DredgeTypeQueryB, {2, 3, 4, 6}},       {DredgeTypeQueryD, {2, 3, 4}},
        {DredgeTypeQueryE, {2, 3}},          {DredgeTypeQueryF, {1, 2, 3, 7, 8, 9}}, {DredgeTypeQueryG, {9}},
        {DredgeTypeQueryH, {1, 2, 3, 5, 7, 8}}, {DredgeTypeQueryI, {3}},             {DredgeTypeQueryJ, {1, 8}},
        {DredgeTypeQueryK, {1, 2, 3, 5, 7, 8}}, {DredgeTypeQueryL, {9}},             {UsesSquareHeadGrid, {7, 8}},
    };
    for (int32_t code = -1; code <= 40; ++code) {
        for (size_t q = 0; q < std::size(queries); ++q) {
            EXPECT_EQ(queries[q].query(code), queries[q].codes.count(code) == 1) << "query " << q << " code " << code;
        }
        // This answer is a number, not a yes or no: 2 for code 3, 1 for codes 1, 2, 5 and 9, and 0
        // otherwise.
        const int32_t c = code == 3 ? 2 : (code == 1 || code == 2 || code == 5 || code == 9 ? 1 : 0);
        EXPECT_EQ(DredgeTypeQueryC(code), c) << code;
        // The grid count differs from DredgeTypeQueryC only at codes 7 and 8, which give 1 here
        // and 0 there.
        const int32_t grids = code == 3 ? 2 : (std::set<int32_t>{1, 2, 5, 7, 8, 9}.count(code) ? 1 : 0);
        EXPECT_EQ(GetHeadGridCount(code), grids) << code;
    }
}

TEST(DredgingVocabulary, RenumberTable)
{
    RenumberTable table;
    table.Reset();
    // While Count is not zero, a code without a pair maps to 0 and is not passed through.
    EXPECT_EQ(table.Map(7), 0);
    EXPECT_EQ(table.Map(3), 3);
    EXPECT_TRUE(table.ContainsTarget(5));
    EXPECT_FALSE(table.ContainsTarget(0)) << "pairs beyond Count do not take part";
    // Index 1 is the pair for code 2. Once its target is 8, mapping back from 8 gives 2, and
    // mapping back from 2 gives 0 because no pair targets 2 any more.
    table.To[1] = 8;
    EXPECT_EQ(table.Map(2), 8);
    EXPECT_EQ(table.MapBack(8), 2);
    EXPECT_EQ(table.MapBack(2), 0);

    // A Count of zero means no renumbering, so codes pass unchanged in both directions.
    table.Count = 0;
    EXPECT_EQ(table.Map(7), 7);
    EXPECT_EQ(table.MapBack(7), 7);

    // A stored count beyond the nine pairs is bounded by the table.
    table.Reset();
    table.Count = 1000;
    EXPECT_EQ(table.Map(42), 0);
    EXPECT_EQ(table.MapBack(42), 0);
    EXPECT_FALSE(table.ContainsTarget(42));
    // A negative Count is not treated like zero: code 1 gives 0 instead of passing through.
    table.Count = -4;
    EXPECT_EQ(table.Map(1), 0);
}

TEST(DredgingVocabulary, OddWindowFromFraction)
{
    // The expected window follows the reciprocal, lowered to an odd number and at least 3: 0.2
    // gives 5, while 0.25 gives 4 and so 3. Zero, negative, infinite and NaN fractions, and those
    // so small that the reciprocal is huge, fall back to 3.
    const std::pair<float, int32_t> cases[] = {
        {0.2f, 5},  {0.25f, 3}, {0.0f, 3},   {1.0f / 7.0f, 7}, {1.0f / 3.0f, 3}, {0.5f, 3},
        {-0.2f, 3}, {1e-30f, 3}, {std::numeric_limits<float>::infinity(), 3},
        {std::numeric_limits<float>::quiet_NaN(), 3}, {std::numeric_limits<float>::denorm_min(), 3},
    };
    for (const auto& [f, window] : cases) {
        EXPECT_EQ(OddWindowFromFraction(f), window) << f;
    }
}

} // namespace dredging_records_test
