// The sound-velocity profile: interpolation, statistics, time and its archive records, read
// from bytes that Python's struct lays out from the record tables.
#include "models/svp/velocity_profile.h"

#include "serialization/byte_vector_archive.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <limits>

namespace velocity_profile_test {

using namespace Vexlo;
using namespace Vexlo::Svp;

// Keeps the points in the order given, since the profile does not sort by itself; the statistics
// test relies on that. Depth and velocity are both flagged as set.
CVelocityProfile profile_of(const std::vector<std::pair<double, double>>& points)
{
    CVelocityProfile profile;
    for (const auto& [depth, velocity] : points) {
        profile.items.emplace_back(depth, true, velocity, true);
    }
    return profile;
}

TEST(VelocityProfile, VelocityAtDepth)
{
    struct Case {
        std::vector<std::pair<double, double>> points;
        double depth;
        double velocity;
        int32_t index;
    };
    // Between two points the velocity is linear and the index is that of the upper point: depth 7
    // lies between (5, 1515) and (10, 1520), so 1515 + 2/5 * 5 = 1517 with index 2. Outside the
    // range the nearest end point is used without extrapolation. With two points at depth 5, the
    // segment ending at the first of them wins, giving 1505 and index 0.
    const Case cases[] = {
        {{{10, 1500}}, 5, 1500, 0},
        {{{10, 1500}}, 10, 1500, 0},
        {{{10, 1500}}, 11, 1500, 0},
        {{{0, 1500}, {10, 1520}}, 5, 1510, 0},
        {{{0, 1500}, {10, 1520}}, 10, 1520, 1},
        {{{0, 1500}, {10, 1520}}, -1, 1500, 0},
        {{{0, 1500}, {10, 1520}}, 11, 1520, 1},
        {{{0, 1500}, {5, 1505}, {5, 1515}, {10, 1520}}, 5, 1505, 0},
        {{{0, 1500}, {5, 1505}, {5, 1515}, {10, 1520}}, 7, 1517, 2},
        {{{0, 1500}, {5, 1505}, {5, 1515}, {10, 1520}}, 0, 1500, 0},
        {{{0, 1500}, {5, 1505}, {5, 1515}, {10, 1520}}, -3, 1500, 0},
        {{{0, 1500}, {2, 1502}, {4, 1510}, {8, 1530}}, 6, 1520, 2},
    };
    for (const Case& c : cases) {
        const CVelocityProfile profile = profile_of(c.points);
        // No case expects -7, so an index that was not written is noticed.
        int32_t index = -7;
        EXPECT_DOUBLE_EQ(profile.GetVelocityAtDepth(c.depth, index), c.velocity) << c.depth;
        EXPECT_EQ(index, c.index) << c.depth;
    }
    const CVelocityProfile empty;
    // An empty profile returns 0 and leaves the index alone, so a caller must set it beforehand if
    // it is going to use it.
    int32_t untouched = -7;
    EXPECT_EQ(empty.GetVelocityAtDepth(3.0, untouched), 0.0);
    EXPECT_EQ(untouched, -7);
}

TEST(VelocityProfile, TimeStatisticsAndSorting)
{
    CVelocityProfile profile;
    // Times below 0 or from 2145916800 on are stored as 0, not clamped to the nearest limit;
    // 2145916799 is the last of these values that is kept.
    const std::pair<double, double> times[] = {{-5, 0}, {2145916799, 2145916799}, {2145916800, 0}, {1e9, 1e9}};
    for (const auto& [in, stored] : times) {
        profile.SetTime(in);
        EXPECT_EQ(profile.time, stored) << in;
    }

    profile = profile_of({{30, 1510}, {10, 1520}, {20, 1500}});
    // With velocities 1510, 1520 and 1500, kind 3 is the mean, 4530 / 3 = 1510. Kind 1 is the
    // minimum and kind 2 the maximum.
    EXPECT_EQ(profile.GetStatistic(PROFILE_VELOCITY, 3), 1510.0);
    EXPECT_EQ(profile.GetStatistic(PROFILE_VELOCITY, 1), 1500.0);
    EXPECT_EQ(profile.GetStatistic(PROFILE_DEPTH, 2), 30.0);
    EXPECT_EQ(profile.GetStatistic(PROFILE_DEPTH, 9), 20.0) << "any other kind: the last point";
    EXPECT_EQ(profile.GetStatistic(3, 2), 0.0) << "a key outside the table counts values as 0";
    // Without points the mean must be 0 and not the result of dividing by zero.
    EXPECT_EQ(CVelocityProfile().GetStatistic(PROFILE_VELOCITY, 3), 0.0);

    profile.Sort(PROFILE_VELOCITY);
    EXPECT_EQ(profile.items[0].velocity, 1500.0);
    EXPECT_EQ(profile.items[2].velocity, 1520.0);
    // A key outside the table sorts by depth, unlike GetStatistic, which counts its values as 0.
    // After the velocity sort the depths stand at 20, 30, 10, so this call really has to reorder
    // them.
    profile.Sort(3);
    EXPECT_EQ(profile.items[0].depth, 10.0);
    EXPECT_EQ(profile.items[2].depth, 30.0);
}

// Strings carry a length prefix that grows with them: one byte below 255, otherwise 0xFF and two
// bytes. A length of 300 becomes FF 2C 01. An item takes 58 bytes: version, flags and seven
// doubles, unpadded because of the '<' in the format.
const char* const python_helpers = R"(
import struct
def mfc(s):
    n = len(s)
    if n < 255: return struct.pack('<B', n) + s
    if n < 0xFFFE: return struct.pack('<BH', 0xFF, n) + s
    return struct.pack('<BHI', 0xFF, 0xFFFF, n) + s
def item(flags, *values, version=1): return struct.pack('<BB7d', version, flags, *values)
)";

// Adds the print line itself, so a body only has to leave its record in data.
ByteVector python_record(const std::string& body)
{
    return oracle::python_bytes(std::string(python_helpers) + body + "\nprint(data.hex())\n");
}

// The fields are given distinct values so that swapped fields show up in the written bytes, and
// leftovers show up when ReadsOlderVersions reads over this profile.
CVelocityProfile full_profile()
{
    CVelocityProfile p;
    p.id = 17;
    p.time = 1.6e9;
    p.latitude = 52.25;
    p.longitude = -4.5;
    p.setup_value = 3.5;
    p.velocity_sd = 0.25;
    p.ref_a = 4;
    p.ref_b = 9;
    // 300 characters are too many for the one-byte length, so the longer prefix gets tested; text
    // covers the short one.
    p.name = std::string(300, 'n');
    p.extra_a = 1.0;
    p.extra_b = 2.0;
    p.span_a = 60.0;
    p.span_b = 120.0;
    p.items.emplace_back(0.0, true, 1500.0, true, 10.5, 35.0, 0.0, 1025.0, 2.0);
    // The velocity flag is off here, which gives flags 1 instead of 3, yet the value 1490 is still
    // written.
    p.items.emplace_back(12.5, true, 1490.0, false);
    p.text = "cast";
    return p;
}

TEST(VelocityProfile, WritesTheVersion5Record)
{
    if (!oracle::have_python()) {
        GTEST_SKIP() << "no python3";
    }
    const ByteVector expected = python_record(R"(
data = struct.pack('<Bi5d2i', 5, 17, 1.6e9, 52.25, -4.5, 3.5, 0.25, 4, 9) + mfc(b'n' * 300)
data += struct.pack('<4di', 1.0, 2.0, 60.0, 120.0, 2)
data += item(3, 0.0, 1500.0, 10.5, 35.0, 0.0, 1025.0, 2.0) + item(1, 12.5, 1490.0, 0, 0, 0, 0, 0)
data += mfc(b'cast'))");
    ByteVector bytes;
    ByteVectorArchive archive(bytes);
    full_profile().serialize_to(archive, 0);
    EXPECT_EQ(bytes, expected);

    // Reads the independent bytes and writes them again, so a field that the reader drops or
    // misplaces changes the result.
    CVelocityProfile read;
    ByteVector view = expected;
    ByteVectorArchive in(view);
    read.serialize_from(in);
    ByteVector again;
    ByteVectorArchive out(again);
    read.serialize_to(out, 0);
    EXPECT_EQ(again, expected);
}

TEST(VelocityProfile, ReadsOlderVersions)
{
    if (!oracle::have_python()) {
        GTEST_SKIP() << "no python3";
    }
    struct Case {
        const char* body;
        int32_t ref_a;
        const char* name;
        double span_a;
        double time;
    };
    // Version 1 has only id, time and position before the item count; version 2 adds the setup
    // values and references, version 3 the name and version 4 four more doubles. Fields a version
    // lacks take defaults, such as -1 for ref_a and 43200 for span_a. The stored times -3 and 3e9
    // come back as 0, the same limits as in SetTime.
    const Case cases[] = {
        {"data = struct.pack('<Bi3di', 1, 5, 1e9, 1.0, 2.0, 1) + item(3, 4.0, 1500, 0, 0, 0, 0, 0)", -1, "", 43200.0, 1e9},
        {"data = struct.pack('<Bi5d2ii', 2, 5, -3, 1.0, 2.0, 0.5, 0.1, 8, 9, 1) + item(3, 4.0, 1500, 0, 0, 0, 0, 0)", 8, "", 43200.0, 0.0},
        {"data = struct.pack('<Bi5d2i', 3, 5, 3e9, 1.0, 2.0, 0.5, 0.1, 8, 9) + mfc(b'old') + struct.pack('<i', 1) + item(3, 4.0, 1500, 0, 0, 0, 0, 0)", 8, "old", 43200.0, 0.0},
        {"data = struct.pack('<Bi5d2i', 4, 5, 7.0, 1.0, 2.0, 0.5, 0.1, 8, 9) + mfc(b'x') + struct.pack('<4di', 0, 0, 5.0, 6.0, 1) + item(3, 4.0, 1500, 0, 0, 0, 0, 0)", 8, "x", 5.0, 7.0},
    };
    for (const Case& c : cases) {
        // Reading into a filled profile shows that old names, texts and items are cleared first.
        CVelocityProfile profile = full_profile();
        ByteVector bytes = python_record(c.body);
        ByteVectorArchive archive(bytes);
        profile.serialize_from(archive);
        // The reader must stop exactly at the end of the record; otherwise data stored behind a
        // profile would be read from a wrong offset.
        EXPECT_EQ(archive.cursor(), bytes.size()) << c.body;
        EXPECT_EQ(profile.id, 5) << c.body;
        EXPECT_EQ(profile.ref_a, c.ref_a) << c.body;
        EXPECT_EQ(profile.name, c.name) << c.body;
        EXPECT_EQ(profile.span_a, c.span_a) << c.body;
        EXPECT_EQ(profile.time, c.time) << c.body;
        EXPECT_EQ(profile.text, "") << "older versions start from a cleared profile";
        ASSERT_EQ(profile.items.size(), 1u) << c.body;
        EXPECT_EQ(profile.items[0].depth, 4.0);
    }
}

TEST(VelocityProfile, RejectsBadRecords)
{
    if (!oracle::have_python()) {
        GTEST_SKIP() << "no python3";
    }
    struct Case {
        const char* body;
        const char* message;
    };
    // Versions 0 and 6 lie just outside the accepted 1 to 5. A negative item count is refused by
    // the profile itself, while a huge one reads its single item and fails on the next.
    const Case cases[] = {
        {"data = struct.pack('<B', 6)", "CVelocityProfile"},
        {"data = struct.pack('<B', 0)", "CVelocityProfile"},
        {"data = struct.pack('<Bi3di', 1, 5, 0, 0, 0, 1) + item(3, 4.0, 1500, 0, 0, 0, 0, 0, version=2)", "CVelocityProfileItem"},
        {"data = struct.pack('<Bi3di', 1, 5, 0, 0, 0, -1)", "CVelocityProfile"},
        // A count far beyond the record: the archive runs out, nothing is sized from it.
        {"data = struct.pack('<Bi3di', 1, 5, 0, 0, 0, 0x7FFFFFFF) + item(3, 4.0, 1500, 0, 0, 0, 0, 0)", "Tried to serialize outside block"},
    };
    for (const Case& c : cases) {
        CVelocityProfile profile;
        ByteVector bytes = python_record(c.body);
        ByteVectorArchive archive(bytes);
        try {
            profile.serialize_from(archive);
            ADD_FAILURE() << c.body;
        } catch (const IArchiveException& e) {
            EXPECT_EQ(e.code, 7) << c.body;
            // The " - code" ending matters here because CVelocityProfile is also the beginning of
            // CVelocityProfileItem; without it, an error from the item would pass as one from the
            // profile.
            EXPECT_NE(e.text.find(std::string(c.message) + " - code"), std::string::npos) << e.text;
        }
    }
}

} // namespace velocity_profile_test
