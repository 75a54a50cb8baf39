// Event records of the header kinds: the pairing of header kind and version with event kind,
// record sizes with their variable parts, time stamps in both forms, and version names. The
// expected values are the rows of the event-record tables.
#include "setup/headers/event_records.h"
#include "setup/headers/hdr_list.h"
#include "setup/records/record_bytes.h"

#include "platform/win32/win32_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace event_records_test {

using namespace setup_record;

// A header-list entry of the kind whose data begins with the version (int32).
struct Entry {
    // The caller's version goes into the first four bytes of the local buffer, and the entry then
    // points at that buffer. An Entry must therefore stay alive and in place for as long as its
    // entry member is in use.
    Entry(int32_t rec_id, int32_t version)
    {
        set_i32(data, 0, version);
        entry.RecId = rec_id;
        entry.pData = data;
        entry.Size = sizeof data;
    }
    // The data belongs to this object as a plain array, not as a heap block, so the pointer is
    // cleared before the entry member itself is destroyed.
    ~Entry() { entry.pData = nullptr; }
    uint8_t data[8] = {};
    sHdrEntry entry;
};

// Rows for one kind sit on both sides of its version limits. Kind 65 changes from 94 to 152 at
// version 60, and kind 220 gives 145, 223 and 274 for versions 0, 1 and 2, with 9 still giving
// 274. Kinds without a partner, such as 13 and 999, expect 0.
TEST(EventRecords, EveryHeaderKindPairsWithItsEventKind)
{
    struct Case {
        int32_t rec_id, version, event;
    };
    // Kinds that keep a version in their data take it from there; the others ignore it.
    const Case cases[] = {
        {34, 0, 85},    {183, 0, 85},   {190, 0, 85},   {40, 0, 87},    {196, 0, 87},   {218, 0, 87},
        {65, 60, 152},  {65, 59, 94},   {65, 0, 94},    {125, 0, 83},   {126, 0, 104},  {128, 0, 86},
        {129, 0, 96},   {131, 0, 115},  {132, 0, 116},  {133, 0, 117},  {134, 0, 102},  {143, 0, 146},
        {144, 0, 145},  {191, 0, 145},  {147, 0, 148},  {149, 0, 150},  {151, 0, 232},  {155, 0, 156},
        {157, 0, 158},  {170, 0, 172},  {192, 0, 172},  {173, 0, 175},  {177, 0, 178},  {185, 0, 186},
        {207, 0, 211},  {215, 0, 216},  {219, 0, 85},   {219, -4, 85},  {219, 1, 222},  {220, 0, 145},
        {220, 1, 223},  {220, 2, 274},  {220, 9, 274},  {221, -1, 172}, {221, 1, 224},  {221, 2, 275},
        {226, 0, 87},   {226, 3, 227},  {234, 0, 235},  {238, 0, 158},  {238, 1, 239},  {240, 0, 239},
        {243, 0, 239},  {257, 0, 239},  {265, 0, 239},  {273, 0, 239},  {241, 0, 242},  {249, 0, 250},
        {251, 0, 252},  {254, 0, 178},  {254, 1, 255},  {258, -1, 98},  {258, 0, 165},  {258, 1, 259},
        {260, 0, 86},   {260, 2, 261},  {262, 0, 263},  {68, 0, 0},     {13, 0, 0},     {999, 0, 0},
    };
    for (const Case& c : cases) {
        Entry e(c.rec_id, c.version);
        EXPECT_EQ(GetEventRecIdOfEntry(&e.entry), c.event) << c.rec_id << "/" << c.version;
    }
    // Kinds without a version field pair by their kind alone, whatever their data begins with.
    Entry fix(125, 77);
    EXPECT_EQ(GetEventRecIdOfEntry(&fix.entry), 83);
    // An entry too short to hold a version counts as version 0.
    Entry shortened(220, 2);
    // The buffer still holds version 2, which would pair with 274. With Size at 3 the four-byte
    // version does not fit, so the expected 145 shows that Size is checked before the data is
    // read.
    shortened.entry.Size = 3;
    EXPECT_EQ(GetEventRecIdOfEntry(&shortened.entry), 145);
    // A null entry gives the same 0 as a kind that has no event.
    EXPECT_EQ(GetEventRecIdOfEntry(nullptr), 0);
}

TEST(EventRecords, FixedAndTotalSizes)
{
    struct Case {
        int32_t id;
        int32_t fixed;
        bool variable;
    };
    const Case cases[] = {
        {83, 64, false},   {85, 24, false},  {86, 64, false},  {94, 40, false},  {98, 104, false},
        {102, 72, false},  {115, 256, false}, {116, 120, false}, {145, 40, true}, {146, 216, false},
        {148, 136, true},  {152, 48, false}, {216, 56, false}, {158, 32, true},  {165, 160, false},
        {172, 40, true},   {175, 32, true},  {186, 32, true},  {178, 312, false}, {211, 152, false},
        {222, 112, false}, {223, 112, true}, {224, 112, true}, {227, 152, false}, {232, 112, false},
        {235, 320, true},  {239, 88, true},  {242, 152, false}, {250, 216, false}, {252, 96, false},
        {255, 40, true},   {259, 288, false}, {261, 128, false}, {263, 92, true},  {274, 160, true},
        {275, 160, true},  {84, 0, false},   {0, 0, false},
    };
    for (const Case& c : cases) {
        // Both outputs start with values that differ from the expected ones, so a call that leaves
        // either of them untouched fails the row, even for ids 84 and 0 where 0 and false are
        // expected.
        int32_t fixed = -5;
        bool variable = !c.variable;
        GetEventRecordSize(c.id, fixed, variable);
        EXPECT_EQ(fixed, c.fixed) << c.id;
        EXPECT_EQ(variable, c.variable) << c.id;
        EXPECT_EQ(GetEventRecordFixedSize(c.id), c.fixed) << c.id;
        // Without a record there are no counts to read, so even a kind with a variable part
        // reports its fixed size, for example 40 for kind 145.
        EXPECT_EQ(GetEventRecordTotalSize(c.id, nullptr), c.fixed) << c.id;
    }

    // One buffer serves all the size checks below, and numbers written earlier stay in it. Moving
    // or removing a write can change what a later check reads.
    std::vector<uint8_t> r(512, 0);
    set_u16(r.data(), 20, 3);
    // The count 3 at offset 20 adds 96 bytes to the fixed 40, which is 32 bytes for each unit.
    EXPECT_EQ(GetEventRecordTotalSize(145, r.data()), 136);
    set_u16(r.data(), 18, 2);
    // Here the count is at offset 18, and 2 units of 24 bytes on top of 40 give 88.
    EXPECT_EQ(GetEventRecordTotalSize(172, r.data()), 88);
    set_i32(r.data(), 80, 2);
    set_i32(r.data(), 76, 5);
    // Two counts take part: 2 at offset 80 stands for 9 four-byte words each, and 5 at offset 76
    // for one word each. That makes 23 words, or 92 bytes, and 228 in total.
    EXPECT_EQ(GetEventRecordTotalSize(148, r.data()), (2 * 9 + 5) * 4 + 136);
    EXPECT_EQ(GetEventRecordTotalSize(239, r.data()), 2 + 88);
    set_i32(r.data(), 28, 100);
    // The length at offset 28 is counted from offset 32, not from the end of the fixed part, so
    // all these kinds give 32 + 100 = 132. For kind 274 this is less than its fixed size of 160,
    // so a total must not be assumed to be at least the fixed size.
    for (int32_t id : {175, 186, 223, 224, 263, 274, 275})
        EXPECT_EQ(GetEventRecordTotalSize(id, r.data()), 132) << id;
    set_i32(r.data(), 32, 7);
    // Kinds 235 and 255 keep the length at offset 32 and count it from offset 40, hence 7 + 40 =
    // 47, although the fixed size of 235 is 320.
    EXPECT_EQ(GetEventRecordTotalSize(235, r.data()), 47);
    EXPECT_EQ(GetEventRecordTotalSize(255, r.data()), 47);
    set_i32(r.data(), 24, 9);
    // The length at offset 24 is added to 32, so 9 gives 41.
    EXPECT_EQ(GetEventRecordTotalSize(158, r.data()), 41);
    // A kind without a variable part ignores the record's numbers.
    EXPECT_EQ(GetEventRecordTotalSize(83, r.data()), 64);

    // Damaged counts: a negative length or one past the int32 range is refused, not wrapped.
    set_i32(r.data(), 28, -100);
    // The sum would be 32 - 100 = -68; the caller gets -1 as the one failure value instead.
    EXPECT_EQ(GetEventRecordTotalSize(175, r.data()), -1);
    set_i32(r.data(), 28, 0x7FFFFFF0);
    // 2147483632 + 32 is 17 more than the largest int32, so the sum has to be checked before it is
    // narrowed.
    EXPECT_EQ(GetEventRecordTotalSize(175, r.data()), -1);
    set_i32(r.data(), 80, 0x20000000);
    // 536870912 units of 36 bytes come to about 19.3 billion, so here the multiplication
    // overflows, not just the final addition.
    EXPECT_EQ(GetEventRecordTotalSize(148, r.data()), -1);
}

TEST(EventRecords, TimeStampsInBothForms)
{
    // 2024-03-15 12:34:56.789 UTC; Modified Julian Day 60384 (JD 2460384.5).
    const CVEXLOTime t(2024, 3, 15, 12, 34, 56.789);
    ASSERT_EQ(t.GetDay(), 60384);
    // The day-and-seconds form takes 16 bytes from time_at: an int32 day, four zero bytes, and a
    // double with the seconds since midnight. A systime_at of -1 marks a kind for which no
    // SYSTEMTIME copy is checked.
    struct Case {
        int32_t id;
        int32_t time_at;
        int32_t systime_at;
    };
    const Case cases[] = {{83, 8, -1}, {86, 48, -1},  {98, 72, -1},  {115, 240, -1}, {146, 200, -1},
                          {148, 8, 24}, {152, 32, -1}, {211, 8, 34},  {227, 8, 32},   {235, 8, 42},
                          {250, 40, -1}, {259, 8, 32}, {263, 8, 34},  {275, 8, 34}};
    for (const Case& c : cases) {
        // The 0xEE fill makes skipped bytes visible, such as the four that must become zero. The
        // buffer has exactly the fixed size, and in kind 86 the time at 48 fills the last 16 of
        // its 64 bytes.
        std::vector<uint8_t> r(GetEventRecordFixedSize(c.id), 0xEE);
        SetEventRecordTime(c.id, r.data(), t);
        EXPECT_EQ(get_i32(r.data(), c.time_at), 60384) << c.id;
        EXPECT_EQ(get_u32(r.data(), c.time_at + 4), 0u) << c.id;
        EXPECT_NEAR(get_f64(r.data(), c.time_at + 8), 12 * 3600 + 34 * 60 + 56.789, 1e-9) << c.id;
        if (c.systime_at >= 0) {
            const SYSTEMTIME st = get<SYSTEMTIME>(r.data(), c.systime_at);
            EXPECT_EQ(st.wYear, 2024);
            EXPECT_EQ(st.wMonth, 3);
            EXPECT_EQ(st.wDay, 15);
            EXPECT_EQ(st.wDayOfWeek, 5); // a Friday
            EXPECT_EQ(st.wHour, 12);
            EXPECT_EQ(st.wMinute, 34);
            EXPECT_EQ(st.wSecond, 56);
            // The value 56.789 has no exact binary form, so cutting off the fraction instead of
            // rounding it could give 788.
            EXPECT_EQ(st.wMilliseconds, 789);
        }
        const CVEXLOTime back = GetEventRecordTime(c.id, r.data());
        EXPECT_EQ(back.GetDay(), 60384) << c.id;
        EXPECT_NEAR(back.GetSeconds(), t.GetSeconds(), 1e-9) << c.id;
    }

    // Kind 242: the SYSTEMTIME form when the int32 at 4 is 0, the day-and-seconds form otherwise.
    std::vector<uint8_t> r(152, 0);
    // The weekday stays 0, although 2001-02-03 was a Saturday; the expected day number has to come
    // from year, month and day alone.
    SYSTEMTIME st{};
    st.wYear = 2001;
    st.wMonth = 2;
    st.wDay = 3;
    st.wHour = 4;
    st.wMinute = 5;
    st.wSecond = 6;
    st.wMilliseconds = 7;
    set(r.data(), 48, st);
    CVEXLOTime read = GetEventRecordTime(242, r.data());
    EXPECT_EQ(read.GetDay(), 51943); // 2001-02-03
    EXPECT_NEAR(read.GetSeconds(), 4 * 3600 + 5 * 60 + 6.007, 1e-9);
    // Both forms share the 16 bytes at offset 48, so the int32 at 4 is the only sign of which one
    // is stored. It must change together with the bytes written next.
    set_i32(r.data(), 4, 1);
    set(r.data(), 48, sDaySeconds{50000, 0, 42.5});
    read = GetEventRecordTime(242, r.data());
    EXPECT_EQ(read.GetDay(), 50000);
    EXPECT_EQ(read.GetSeconds(), 42.5);

    // An invalid time is written as zeros; a kind without a time is left alone and reads invalid.
    std::vector<uint8_t> z(64, 0xEE);
    SetEventRecordTime(83, z.data(), CVEXLOTime());
    // The 16 bytes from offset 8 are the whole time field of kind 83, and they must lose the 0xEE
    // fill.
    for (int i = 8; i < 24; ++i)
        EXPECT_EQ(z[i], 0) << i;
    std::vector<uint8_t> other(64, 0xEE);
    SetEventRecordTime(84, other.data(), t);
    EXPECT_EQ(other, std::vector<uint8_t>(64, 0xEE));
    EXPECT_FALSE(GetEventRecordTime(84, other.data()).IsValid());
}

TEST(EventRecords, ExtraFieldAndDeviceKinds)
{
    struct Case {
        int32_t id, at;
    };
    // The cleared field is 16 bytes long. In most of these kinds it ends the record, as in 98 with
    // bytes 88 to 103 of 104, but in 259 it lies inside, at 48 to 63 of 288. Comparing every byte
    // also catches a clear that runs too far.
    for (const Case c : {Case{98, 88}, Case{148, 120}, Case{165, 144}, Case{227, 136}, Case{259, 48}, Case{261, 112}}) {
        std::vector<uint8_t> r(GetEventRecordFixedSize(c.id), 0xAB);
        EXPECT_TRUE(ClearEventRecordExtraField(c.id, r.data())) << c.id;
        for (size_t i = 0; i < r.size(); ++i)
            EXPECT_EQ(r[i], (i >= size_t(c.at) && i < size_t(c.at) + 16) ? 0 : 0xAB) << c.id << "@" << i;
    }
    std::vector<uint8_t> r(64, 0xAB);
    // A kind without the field returns false and leaves the record as it was.
    EXPECT_FALSE(ClearEventRecordExtraField(83, r.data()));
    EXPECT_EQ(r, std::vector<uint8_t>(64, 0xAB));

    // The order is part of the expectation, since the two vectors are compared element by element.
    const std::vector<int32_t> expected = {85, 222, 145, 223, 274, 172, 224, 275, 175, 211, 235, 263};
    const auto kinds = GetDeviceEventRecIds();
    EXPECT_EQ(std::vector<int32_t>(kinds.begin(), kinds.end()), expected);
    int32_t count = 0;
    // The range starts below zero and goes past the highest listed id, so the count reveals an id
    // accepted beyond the twelve in the list.
    for (int32_t id = -1; id < 300; ++id)
        count += IsDeviceEventRecId(id) ? 1 : 0;
    EXPECT_EQ(count, 12);
    EXPECT_TRUE(IsDeviceEventRecId(263));
    EXPECT_FALSE(IsDeviceEventRecId(83));
}

TEST(EventRecords, VersionTexts)
{
    struct Case {
        // Style 0 gives the name alone, 1 the number with the name in brackets, and -1 the name
        // with the number in brackets; another value such as 7 acts like 0. A kind without version
        // names, such as 13, gives the bare number in every style.
        int32_t rec_id, version, style;
        const char* text;
    };
    // The limits differ by kind: 244 reaches "Suffix" at version 1, but 245 already at 0. Kinds
    // 240, 243 and 273 expect "E9001" at versions as different as 5, 0 and -2.
    const Case cases[] = {
        {65, 60, 0, "E8800"},           {65, 61, 0, "E52nn"},
        {207, 0, 0, "Initial"},         {207, 1, 0, "Current"},
        {219, 0, 0, "E14n0"},           {219, 1, 0, "E1475"},
        {220, -1, 0, "E8500"},          {220, 1, 0, "E8575"},          {220, 2, 0, "E8596"},
        {221, 0, 0, "E9101"},           {221, 1, 0, "E9175"},          {221, 3, 0, "E9196"},
        {226, 0, 0, "E17n0"},           {226, 1, 0, "E1775"},
        {238, 0, 0, "E9000"},           {238, 1, 0, "E9001"},
        {240, 5, 0, "E9001"},           {243, 0, 0, "E9001"},          {273, -2, 0, "E9001"},
        {242, 0, 0, "Old"},             {242, 1, 0, "Current"},
        {244, 0, 0, "Initial"},         {244, 1, 0, "Suffix"},
        {245, -1, 0, "Initial"},        {245, 0, 0, "Suffix"},
        {249, 0, 0, "S1007_DisableWindowsClockSync"},
        {249, 1, 0, "S1007_EnableWindowsClockSync"},
        {249, 2, 1, "2 (Unknown Version)"},
        {254, 0, 0, "E8601"},           {254, 1, 0, "E8602"},
        {257, 0, 0, "S9004 E9001"},     {265, 1, 0, "S9005 E9001"},
        {258, -1, 0, "E620n"},          {258, 0, 0, "E62nn"},          {258, 1, 0, "E6282"},
        {260, 0, 0, "E16n0"},           {260, 1, 0, "E1682"},
        {262, 4, 0, "E9900"},           {264, 4, 0, "Initial"},
        {220, 1, 1, "1 (E8575)"},       {220, 1, -1, "E8575 (1)"},     {220, 1, 7, "E8575"},
        {13, 3, 0, "3"},                {13, 3, 1, "3"},               {13, 3, -1, "3"},
        {125, -12, 1, "-12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(GetRecordVersionText(c.rec_id, c.version, c.style)), c.text)
            << c.rec_id << "/" << c.version << "/" << c.style;
}

} // namespace event_records_test
