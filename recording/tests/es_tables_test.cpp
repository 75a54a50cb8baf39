// The built-in transducer tables against the rows of their published table, and the range
// correction table: ring order, the end rules, de-duplication on loading and interpolation
// against values worked by hand.
#include "recording/es/range_correction_table.h"
#include "recording/es/transducer_tables.h"

#include <gtest/gtest.h>

#include <vector>

namespace es_tables_test {

using namespace Vexlo::Es;

// The expected values are checked for refused pairs too, so a row with listed false also states
// what the layout must hold then: one element and both flags clear.
struct LayoutCase {
    int32_t maker;
    int32_t model;
    bool listed;
    int32_t elements;
    bool flag_a;
    bool flag_b;
    bool has_offsets;
};

TEST(TransducerTables, LayoutRows)
{
    // The row for maker 1, model 2040 differs from a listed row in the maker alone, so a lookup by
    // model number without the maker would fail here. Models 122 and 712 are listed but have no
    // offsets, which keeps the two answers apart.
    const LayoutCase cases[] = {
        {2, 122, true, 1, false, false, false},   {2, 712, true, 1, false, false, false},
        {2, 2040, true, 3, false, true, true},    {2, 2042, true, 3, false, true, true},
        {2, 2045, true, 1, true, true, true},     {2, 3000, true, 1, true, true, true},
        {2, 3020, true, 1, true, true, true},     {2, 204077, true, 3, true, true, true},
        {2, 204080, true, 3, true, true, true},   {1, 2040, false, 1, false, false, false},
        {2, 9999, false, 1, false, false, false}, {0, 0, false, 1, false, false, false},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "maker " << c.maker << " model " << c.model);
        // A new layout for each row keeps the result of one lookup from satisfying the checks of
        // the next.
        TransducerLayout layout;
        EXPECT_EQ(GetTransducerLayout(c.maker, c.model, layout), c.listed);
        EXPECT_EQ(layout.element_count, c.elements);
        EXPECT_EQ(layout.flag_a, c.flag_a);
        EXPECT_EQ(layout.flag_b, c.flag_b);
        EXPECT_EQ(HasTransducerOffsets(c.maker, c.model), c.has_offsets);
    }
}

// Shared by both offset tests; the model offset test has no use for the element and leaves it 0.
struct OffsetCase {
    int32_t model;
    int32_t element;
    bool listed;
    double x, y, z;
};

TEST(TransducerTables, ElementOffsets)
{
    // Elements 3 of model 2040 and -1 of model 204080 lie just outside their three elements and
    // are refused. The one-element models 2045 and 3000 answer elements 5 and 7 as well, 2045 with
    // the same offset as for element 0.
    const OffsetCase cases[] = {
        {2040, 0, true, -0.055, 0, 0.012},      {2040, 1, true, 0.013, 0, 0.006},
        {2040, 2, true, 0.055, 0, 0.012},       {2040, 3, false, 0, 0, 0},
        {2042, 0, true, -0.04887, 0, 0.01156},  {2042, 1, true, 0.0065, 0, 0.0056},
        {2045, 0, true, 0.04, 0.0038, 0.006},   {2045, 5, true, 0.04, 0.0038, 0.006},
        {3000, 7, true, 0.085, 0, 0.01},        {3020, 0, true, 0.085, 0, 0.01},
        {204077, 0, true, -0.104, 0, 0.045},    {204077, 2, true, 0.104, 0, 0.045},
        {204080, 1, true, 0, 0.002, 0.006},     {204080, -1, false, 0, 0, 0},
        {122, 0, false, 0, 0, 0},
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " element " << c.element);
        // The 9s are marks: a refused lookup must overwrite them with zeros, so one that returned
        // early without touching its outputs would fail.
        double x = 9, y = 9, z = 9;
        EXPECT_EQ(GetTransducerOffset(2, c.model, c.element, x, y, z), c.listed);
        EXPECT_DOUBLE_EQ(x, c.x);
        EXPECT_DOUBLE_EQ(y, c.y);
        EXPECT_DOUBLE_EQ(z, c.z);
    }
}

TEST(TransducerTables, ModelOffsets)
{
    const OffsetCase cases[] = {
        {2040, 0, true, 0, 0.011, 0.006},   {2042, 0, true, 0, -0.01, 0.006},
        {2045, 0, true, 0, -0.046, 0.006},  {3000, 0, true, -0.038, 0.003, 0.01},
        {3020, 0, true, -0.038, 0.003, 0.01}, {204077, 0, true, 0, 0.202, 0.062},
        {204080, 0, true, 0, 0.204, 0.032}, {122, 0, false, 0, 0, 0},
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(c.model);
        double x = 9, y = 9, z = 9;
        EXPECT_EQ(GetModelOffset(2, c.model, x, y, z), c.listed);
        EXPECT_DOUBLE_EQ(x, c.x);
        EXPECT_DOUBLE_EQ(y, c.y);
        EXPECT_DOUBLE_EQ(z, c.z);
    }
    double x = 9, y = 9, z = 9;
    // The maker counts here as well: model 2040 has an offset under maker 2 but is refused under
    // maker 1, and x must still change from 9 to 0.
    EXPECT_FALSE(GetModelOffset(1, 2040, x, y, z));
    EXPECT_EQ(x, 0.0);
}

using Entry = RangeCorrectionTable::sRangeCorrectionEntry;

TEST(RangeCorrectionTable, EmptyTableLeavesRangesAlone)
{
    RangeCorrectionTable table;
    // The capacity before any Load or Resize.
    EXPECT_EQ(table.GetCapacity(), 100);
    EXPECT_TRUE(table.IsEmpty());
    int32_t lo = 0, hi = 0;
    EXPECT_EQ(table.Find(5.0, false, lo, hi), RangeCorrectionTable::kEmpty);
    EXPECT_EQ(table.Correct(12.5), 12.5);
    // The neutral factor is 1, so a caller may multiply by it without asking first whether the
    // table is empty.
    EXPECT_EQ(table.CorrectionFactor(12.5), 1.0);
}

TEST(RangeCorrectionTable, LoadSortsAndKeepsTheLastOfEqualRanges)
{
    RangeCorrectionTable table;
    // Range 10 comes twice, and the later entry with offset 5 replaces the one with offset 1,
    // leaving 10, 20 and 30 in that order.
    table.Load({{30.0, 3.0, 1.0}, {10.0, 1.0, 1.0}, {20.0, 2.0, 1.0}, {10.0, 5.0, 2.0}});
    // Loading fits the capacity to the distinct ranges, 3 instead of 100, so the ring is full
    // afterwards.
    EXPECT_EQ(table.GetCapacity(), 3);
    EXPECT_EQ(table.GetCount(), 3);
    // The head is the slot of the newest entry, not the next free one: three entries fill slots 0
    // to 2.
    EXPECT_EQ(table.GetHead(), 2);
    EXPECT_EQ(table.GetOrdered(0).range, 10.0);
    EXPECT_EQ(table.GetOrdered(0).offset, 5.0);
    EXPECT_EQ(table.GetOrdered(2).range, 30.0);
}

TEST(RangeCorrectionTable, CorrectionsInsideAndOutsideTheKeys)
{
    RangeCorrectionTable table;
    // Offset and scale both change between the keys so that the way of interpolating shows. At 15
    // they are interpolated apart, giving (15 + 2) x 1.5 = 25.5; half way between the corrected
    // ranges 11 and 46 would be 28.5.
    table.Load({{10.0, 1.0, 1.0}, {20.0, 3.0, 2.0}});
    struct Case {
        double range;
        double corrected; // (range + offset) x scale, worked by hand
    } cases[] = {
        {5.0, (5.0 + 1.0) * 1.0},    // below the first key: first entry
        {10.0, (10.0 + 1.0) * 1.0},  // on a key
        {15.0, (15.0 + 2.0) * 1.5},  // half way: offset 2, scale 1.5
        {20.0, (20.0 + 3.0) * 2.0},
        {40.0, (40.0 + 3.0) * 2.0},  // above the last key: last entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        EXPECT_DOUBLE_EQ(table.Correct(c.range), c.corrected);
        EXPECT_DOUBLE_EQ(table.CorrectionFactor(c.range), c.corrected / c.range);
    }
    // Corrected over measured range has no value at 0, so the factor is defined as 1 there
    // although the first entry has an offset.
    EXPECT_EQ(table.CorrectionFactor(0.0), 1.0);
}

TEST(RangeCorrectionTable, FindCodesAndWidening)
{
    RangeCorrectionTable table;
    table.Load({{10.0, 0, 1}, {20.0, 0, 1}, {30.0, 0, 1}});
    int32_t lo = 0, hi = 0;
    EXPECT_EQ(table.Find(5.0, false, lo, hi), RangeCorrectionTable::kBelowFirst);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
    // With the second argument true, a range outside the keys gets the two nearest entries instead
    // of one entry twice, while the returned code stays the same.
    EXPECT_EQ(table.Find(5.0, true, lo, hi), RangeCorrectionTable::kBelowFirst);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1);
    EXPECT_EQ(table.Find(35.0, true, lo, hi), RangeCorrectionTable::kAboveLast);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 2);
    EXPECT_EQ(table.Find(25.0, false, lo, hi), RangeCorrectionTable::kBracketed);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 2);
    // An exact hit is reported as bracketed with both indexes on the same entry, so the span
    // between the two keys is zero here.
    EXPECT_EQ(table.Find(20.0, false, lo, hi), RangeCorrectionTable::kBracketed);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 1);
}

TEST(RangeCorrectionTable, FullRingWrapsOldestFirst)
{
    RangeCorrectionTable table;
    table.Resize(3);
    // The fourth entry overwrites the oldest, so slots 0 to 2 hold 4, 2 and 3, and the head is
    // back at slot 0.
    for (double r : {1.0, 2.0, 3.0, 4.0}) {
        table.Add({r, 0.0, 1.0});
    }
    EXPECT_EQ(table.GetCount(), 3);
    EXPECT_EQ(table.GetHead(), 0);
    EXPECT_EQ(table.GetOrdered(0).range, 2.0);
    EXPECT_EQ(table.GetOrdered(2).range, 4.0);
    int32_t lo = 0, hi = 0;
    // Find answers with slots, not with positions in range order, so lo can be greater than hi
    // once the ring has wrapped.
    EXPECT_EQ(table.Find(3.5, false, lo, hi), RangeCorrectionTable::kBracketed);
    EXPECT_EQ(lo, 2); // slot of range 3
    EXPECT_EQ(hi, 0); // slot of range 4
}

} // namespace es_tables_test
