// The host's observation record types: the tables of ids, times, sizes and counts, on records
// built field by field at the offsets of each type.
#include "foundation/time/time_conversions.h"
#include "setup/observations/obs_record_types.h"
#include "setup/records/record_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

using namespace setup_record;

// A record type of 0 stands for no record, and the lookup gives it for zero, negative and unlisted
// observation types alike. The mapping is many to one: 1, 11, 21 and 97 all give 11.
TEST(ObsRecordTypes, ObservationTypeToRecordType)
{
    // Neighbouring numbers need not share a result: 63 and 114 give 73, but 73 to 76 and 113 in
    // between have record types of their own, and 77 has none.
    const struct {
        int32_t obs_type;
        int32_t record_type;
    } cases[] = {{0, 0},   {-3, 0},   {115, 0}, {1, 11},   {11, 11}, {14, 0},   {19, 0},   {20, 9},
                 {21, 11}, {30, 35},  {69, 35}, {33, 10},  {34, 23}, {35, 6},   {36, 26},  {37, 0},
                 {41, 7},  {42, 8},   {45, 39}, {46, 40},  {48, 40}, {50, 48},  {80, 48},  {53, 54},
                 {65, 55}, {55, 59},  {58, 0},  {60, 69},  {62, 0},  {63, 73},  {114, 73}, {73, 83},
                 {74, 84}, {75, 87},  {76, 91}, {77, 0},   {79, 89}, {89, 0},   {90, 100}, {96, 110},
                 {110, 115}, {111, 116}, {113, 123}, {112, 73}, {97, 11}};
    for (const auto& c : cases)
        EXPECT_EQ(ObsTypeToRecordType(c.obs_type), c.record_type) << c.obs_type;
}

TEST(ObsRecordTypes, IdsOfRecords)
{
    // Each id planted below is ten times its offset plus one, so 161 can only have come from
    // offset 16. A wrong result therefore names the offset that was read.
    std::vector<uint8_t> r(256, 0);
    set_i32(r.data(), 4, 41);
    set_i32(r.data(), 8, 81);
    set_i32(r.data(), 16, 161);
    set_i32(r.data(), 20, 201);
    set_i32(r.data(), 32, 321);
    set_i32(r.data(), 36, 361);
    set_i32(r.data(), 48, 481);
    set_i32(r.data(), 52, 521);
    set_i32(r.data(), 64, 641);
    // Where the record holds the id, the pseudo id is 0; where it does not, both functions give
    // the same negative number. Two rows differ: type 26 has 161 in the record and the negated
    // second argument, -5, as pseudo id, and type 64 has a pseudo id but gives 0 from its record.
    const struct {
        int32_t type;
        int32_t id;
        int32_t pseudo;
    } cases[] = {{6, -1000001, -1000001}, {7, -10003, -10003}, {8, -10004, -10004}, {23, -10001, -10001},
                 {26, 161, -5},           {41, -10006, -10006}, {64, 0, -10007},    {68, -10002, -10002},
                 {99, -10005, -10005},    {11, 161, 0},         {110, 161, 0},      {35, 321, 0},
                 {48, 201, 0},            {123, 201, 0},        {87, 81, 0},        {115, 41, 0},
                 {116, 41, 0},            {12, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(RecordObsId(c.type, r.data(), 1), c.id) << c.type;
        EXPECT_EQ(PseudoObsId(c.type, 5, 1), c.pseudo) << c.type;
    }

    // Type 40 gathers the ids at offsets 16, 36 and 52, type 35 those at 32, 48 and 64. The
    // function only adds to the set, so it is cleared between the calls.
    std::set<int32_t> ids;
    CollectRecordIds(ids, 40, r.data(), 0);
    EXPECT_EQ(ids, (std::set<int32_t>{161, 361, 521}));
    ids.clear();
    CollectRecordIds(ids, 35, r.data(), 0);
    EXPECT_EQ(ids, (std::set<int32_t>{321, 481, 641}));
    // A motion record whose three ids are the same adds one; other types their one id, 0 too.
    std::vector<uint8_t> same(128, 0);
    set_i32(same.data(), 16, 5);
    set_i32(same.data(), 36, 5);
    set_i32(same.data(), 52, 5);
    ids.clear();
    CollectRecordIds(ids, 49, same.data(), 0);
    EXPECT_EQ(ids, (std::set<int32_t>{5}));
    // The set is not cleared here, so the 5 of the call before stays beside the new 0.
    CollectRecordIds(ids, 12, same.data(), 0);
    EXPECT_EQ(ids, (std::set<int32_t>{0, 5}));
}

TEST(ObsRecordTypes, TimesOfRecords)
{
    // SYSTEMTIME has the weekday as its third field, so this is 14 November 2023, 06:30:15.250,
    // with the weekday left at 0.
    const SYSTEMTIME st{2023, 11, 0, 14, 6, 30, 15, 250};
    const CVEXLOTime expected(SystemTimeToTimeValue(st));
    // The rest of each buffer is zero, so a time read from the wrong offset cannot equal the
    // expected one.
    const struct {
        int32_t type;
        size_t offset;
    } cases[] = {{6, 0}, {26, 0}, {132, 0}, {48, 2}, {123, 2}, {116, 24}, {41, 32}, {115, 40}};
    for (const auto& c : cases) {
        std::vector<uint8_t> r(256, 0);
        std::memcpy(r.data() + c.offset, &st, sizeof st);
        EXPECT_EQ(RecordTime(c.type, r.data()), expected) << c.type;
    }
    // A good date stands at the start of this record, so the invalid result comes from type 12
    // itself and not from empty bytes.
    std::vector<uint8_t> r(256, 0);
    std::memcpy(r.data(), &st, sizeof st);
    EXPECT_FALSE(RecordTime(12, r.data()).IsValid());
    // An all-zero date is no time.
    std::vector<uint8_t> zero(256, 0);
    EXPECT_FALSE(RecordTime(11, zero.data()).IsValid());
    // Type 87 keeps a day number and the seconds of the day.
    std::vector<uint8_t> r87(64, 0);
    // The day is a 32-bit integer at offset 16 and the seconds a double at 24. 4321.5 has an exact
    // binary form, which lets the check below compare for equality.
    set_i32(r87.data(), 16, 60000);
    set_f64(r87.data(), 24, 4321.5);
    const CVEXLOTime t87 = RecordTime(87, r87.data());
    EXPECT_EQ(t87.GetDay(), 60000);
    EXPECT_EQ(t87.GetSeconds(), 4321.5);
}

TEST(ObsRecordTypes, SizesAndItemCounts)
{
    std::vector<uint8_t> r(256, 0);
    // An offset of 0 marks a row without a count to plant, whose size is fixed or, for type 12, 0.
    // In the others the count enlarges the record: type 55 with 3 items takes 128 + 3 * 48 = 272
    // bytes.
    const struct {
        int32_t type;
        size_t offset;
        int32_t value;
        int64_t size;
    } cases[] = {{6, 0, 0, 240},           {9, 0, 0, 56},          {40, 0, 0, 120},
                 {55, 124, 3, 272},        {83, 124, 2, 224},      {59, 56, 2, 112 + 4 * 18},
                 {73, 56, 10, 114},        {84, 28, 5, 37},        {87, 32, 8, 48},
                 {89, 24, 4, 32},          {100, 100, 3, 280},     {123, 52, 2, 300},
                 {115, 0, 0, 176},         {117, 0, 0, 24},        {12, 0, 0, 0}};
    for (const auto& c : cases) {
        // Counts of different types lie at different offsets of the same buffer, so one left from
        // the row before could change the next size.
        std::fill(r.begin(), r.end(), 0);
        if (c.offset)
            set_i32(r.data(), c.offset, c.value);
        EXPECT_EQ(RecordSize(c.type, r.data()), c.size) << c.type;
        EXPECT_LE(RecordHeadSize(c.type), 256u);
    }
    // Type 100 multiplies by the magnitude of its second count; counts from outside cannot
    // wrap the size.
    std::fill(r.begin(), r.end(), 0);
    set_i32(r.data(), 100, 3);
    // With the second count at 0 the size was 280; now 3 * 4 = 12 bytes are added, giving 292. A
    // signed product would have made the record smaller.
    set_i32(r.data(), 104, -4);
    EXPECT_EQ(RecordSize(100, r.data()), 292);
    // The product is 103079215056, far beyond 32 bits, so the size has to be computed in 64 bits
    // before the 128 bytes are added.
    set_i32(r.data(), 124, INT32_MAX);
    EXPECT_EQ(RecordSize(55, r.data()), 128 + 48 * int64_t{INT32_MAX});

    // Five different values in one buffer show which offset each type reads. The item count is not
    // the count that set the size above: type 100 was sized from offset 100 but counts its items
    // at 28, and type 123 uses 52 and 56.
    std::fill(r.begin(), r.end(), 0);
    set_i32(r.data(), 72, 11);
    set_i32(r.data(), 120, 12);
    set_i32(r.data(), 36, 13);
    set_i32(r.data(), 28, 14);
    set_i32(r.data(), 56, 15);
    EXPECT_EQ(RecordItemCount(48, r.data()), 11);
    EXPECT_EQ(RecordItemCount(83, r.data()), 12);
    EXPECT_EQ(RecordItemCount(110, r.data()), 13);
    EXPECT_EQ(RecordItemCount(100, r.data()), 14);
    EXPECT_EQ(RecordItemCount(123, r.data()), 15);
    EXPECT_EQ(RecordItemCount(11, r.data()), 0);
}

// Types 11 and 116 pass and 12 fails on an all-zero record, while type 73 also depends on the flag
// word at offset 20.
TEST(ObsRecordTypes, TypeTests)
{
    std::vector<uint8_t> r(64, 0);
    EXPECT_TRUE(RecordTypeTest(11, r.data()));
    EXPECT_TRUE(RecordTypeTest(116, r.data()));
    EXPECT_FALSE(RecordTypeTest(12, r.data()));
    EXPECT_FALSE(RecordTypeTest(73, r.data()));
    set_u32(r.data(), 20, 1u << 5);
    EXPECT_TRUE(RecordTypeTest(73, r.data()));
    EXPECT_TRUE(IsType73Bit5Set(73, r.data()));
    EXPECT_FALSE(IsType73Bit8Set(73, r.data()));
    // The bit is still set here, so the refusal shows that the type is checked too.
    EXPECT_FALSE(IsType73Bit5Set(72, r.data()));
    // This replaces the whole word, so bit 5 is cleared as bit 8 is set.
    set_u32(r.data(), 20, 1u << 8);
    EXPECT_TRUE(IsType73Bit8Set(73, r.data()));
}

TEST(ObsRecordTypes, ShiftsBetweenReferencePoints)
{
    const CVEXLOTime in(2024, 1, 2, 3, 4, 5.0);
    const double latency = 0.25;
    const double step = 0.1;
    using Shift = int32_t (*)(CVEXLOTime&, int16_t, const CVEXLOTime&, const double&, const double&);
    // The shift is latency + (reference - k) * step. For reference 2 and k = 0 that is 0.25 + 2 *
    // 0.1 = 0.45; for reference 0 and k = 2 it is 0.25 - 0.2 = 0.05.
    const struct {
        Shift shift;
        int16_t k;
        double moved;
    } cases[] = {{ShiftTimeToRef0, 0, 0.25}, {ShiftTimeToRef0, 1, 0.15}, {ShiftTimeToRef0, 2, 0.05},
                 {ShiftTimeToRef1, 0, 0.35}, {ShiftTimeToRef1, 1, 0.25}, {ShiftTimeToRef1, 2, 0.15},
                 {ShiftTimeToRef2, 0, 0.45}, {ShiftTimeToRef2, 1, 0.35}, {ShiftTimeToRef2, 2, 0.25}};
    for (const auto& c : cases) {
        CVEXLOTime out;
        EXPECT_EQ(c.shift(out, c.k, in, latency, step), 0);
        EXPECT_NEAR(out - in, c.moved, 1e-9) << c.k;
    }
    CVEXLOTime out;
    // A k outside 0 to 2 gives a result other than 0, but not one fixed value: 1 here and 65533
    // below. The output still receives the input time, unshifted.
    EXPECT_EQ(ShiftTimeToRef1(out, 3, in, latency, step), 1);
    EXPECT_EQ(out, in);
    EXPECT_EQ(ShiftTimeToRef0(out, -1, in, latency, step), 65533);
}

} // namespace
