// The per-ping companions, pipe-marker records, point data, extents, history, geodetic record
// and recording identifier: written and read against the independent encoder (older layouts
// included), and their failures.
#include "spd2/records/geodetic.h"
#include "spd2/records/history.h"
#include "spd2/records/launch_angles.h"
#include "spd2/records/pipe_marker.h"
#include "spd2/records/point_data.h"
#include "spd2/records/raw_footprint_collection.h"
#include "spd2/records/record_io.h"
#include "spd2/records/recording_id.h"
#include "spd2/records/system_extents.h"
#include "spd2/tests/field_archive.h"
#include "spd2/tests/oracle.h"

#include <boost/uuid/uuid_io.hpp>
#include <bit>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

using namespace Vexlo;
using namespace Vexlo::Spd2;
using spd2_test::hex;
using spd2_test::record;

namespace {

// Overwrites four bytes in place, in the machine's own byte order, and leaves the rest of the
// buffer alone. The failure tests use it to spoil one stored count or version in an otherwise good
// record. It does no bounds check, so offset + 4 must not exceed the size of the buffer.
void put_int32(ByteVector& bytes, size_t offset, int32_t value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
}

// The values behind the oracle's raw_collection records. A changed number here no longer matches
// those bytes, so both sides must change together. Angles and rolls come in both signs, and the
// second footprint leaves its tilt angle at the default.
CRawFootPrintCollection fixture_collection()
{
    CRawFootPrintCollection c;
    c.time = 5097600123.25;
    c.ping_id = 77;
    c.footprints.resize(2);
    c.footprints[0].SetOffsets(1.5, -2.25, 10.125);
    c.footprints[0].beam_angle = 5460;
    c.footprints[0].tilt_angle = -910;
    c.footprints[0].roll = 45;
    c.footprints[0].travel_time = 123456;
    c.footprints[1].SetOffsets(0.001, 0.0, -327.5);
    c.footprints[1].beam_angle = -5460;
    c.footprints[1].roll = -45;
    c.footprints[1].travel_time = 7;
    return c;
}

// The host's GUID 00112233-4455-6677-8899-AABBCCDDEEFF.
sRecordingIdRecord host_record()
{
    // data1 to data3 are numbers while data4 is plain bytes, so the identifier's text order has to
    // be rebuilt by RecordingId. The sequence and last fields are left for the caller to set.
    sRecordingIdRecord host;
    host.data1 = 0x00112233;
    host.data2 = 0x4455;
    host.data3 = 0x6677;
    const uint8_t tail[8] = {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    std::memcpy(host.data4, tail, 8);
    return host;
}

} // namespace

// A stored count passes exactly when its items fit in the bytes left, as the division the check
// once made decides it (kept here as the oracle): at the edge, one over, with a product too large
// for 64 bits, with items of no bytes, and negative.
TEST(CheckedCount, PassesExactlyTheCountsWhoseBytesAreLeft)
{
    // One stored count with its item size. The large rows are there for wrap-around: 2^61 items of
    // 8 bytes make 2^64, which is 0 in 64 bits, so a check that simply multiplied would let them
    // through. The rows 3 x 12 in 37 and in 35 sit on both sides of the 36 bytes needed.
    struct Case {
        int64_t count;
        uint64_t item_bytes;
        size_t stored; // bytes in the archive
    };
    const Case cases[] = {
        {4, 9, 36},  {5, 9, 36},  {0, 9, 0}, {1, 1, 0}, {7, 0, 0}, {INT64_MAX, 0, 3}, {int64_t{1} << 61, 8, 64},
        {int64_t{1} << 62, 8, 64}, {3, uint64_t{1} << 63, 64}, {INT64_MAX, UINT64_MAX, 64}, {3, 12, 37},
        {3, 12, 35}, {-1, 4, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " x " << c.item_bytes << " in " << c.stored);
        ByteVector bytes(c.stored, 0);
        const uint64_t n = static_cast<uint64_t>(c.count);
        // The zero test must come before the division. Whole-number division gives the wanted
        // limit: 37 / 12 is 3, so three items pass, while 35 / 12 is 2 and they fail. The sign is
        // tested on the signed count, because as an unsigned number -1 would pass whenever items
        // take no bytes.
        const bool fits = c.count >= 0 && (c.item_bytes == 0 || n <= c.stored / c.item_bytes);
        ByteVectorArchive archive(bytes);
        if (fits) {
            EXPECT_EQ(CheckedCount(archive, c.count, c.item_bytes, "TAG"), n);
        } else {
            EXPECT_THROW(CheckedCount(archive, c.count, c.item_bytes, "TAG"), IArchiveException);
        }
    }
}

// Each layout is checked both ways: our bytes against the oracle's, then the oracle's bytes
// through our reader. A mistake made alike in writer and reader would survive a plain round trip
// but not this.
TEST(RawFootprintCollection, EveryVersionMatchesTheIndependentEncoder)
{
    REQUIRE_ORACLE();
    const CRawFootPrintCollection c = fixture_collection();
    // Written without a version, the collection must come out as layout 3.
    EXPECT_EQ(hex(spd2_test::written(c)), hex(record("raw_collection_v3")));
    for (int32_t version : {1, 2, 3}) {
        const ByteVector expected = record("raw_collection_v" + std::to_string(version));
        EXPECT_EQ(hex(spd2_test::written(c, version)), hex(expected)) << version;
        CRawFootPrintCollection read;
        spd2_test::read_all(read, expected);
        EXPECT_EQ(read.time, c.time);
        EXPECT_EQ(read.ping_id, 77u);
        ASSERT_EQ(read.footprints.size(), 2u);
        // Layouts 2 and 3 must give back an equal collection. For layout 1 only single fields are
        // compared, since its offsets are read at another code than the fixture's.
        if (version != 1) {
            EXPECT_EQ(read, c) << version;
        } else {
            EXPECT_EQ(read.footprints[0].travel_time, 123456u);
            EXPECT_EQ(read.footprints[1].roll, -45);
        }
    }
    // Layout 1 read at its stored code: decimetres.
    CRawFootPrintCollection read;
    // The nine offset bytes are compared raw, so a rounding difference in the stored form shows up
    // instead of being hidden by a conversion back to double.
    spd2_test::read_all(read, record("raw_layout1_read"));
    EXPECT_EQ(read.footprints[0].Code(), 3);
    EXPECT_EQ(hex(ByteVector(read.footprints[0].Offsets().bytes, read.footprints[0].Offsets().bytes + 9)),
              (*spd2_test::oracle())["raw_layout1_read_offsets"].asString());
}

// Reads two footprints into a list that already holds four. The list must shrink to two, and the
// entries that stay are filled in place, so whatever the layout does not store survives from
// before the read.
TEST(RawFootprintCollection, ReadingShortensAndKeepsCodes)
{
    REQUIRE_ORACLE();
    CRawFootPrintCollection c;
    c.footprints.resize(4);
    c.footprints[0].SetHeightOnly(1.0); // code 5
    c.footprints[3].SetHeightOnly(2.0);
    spd2_test::read_all(c, record("raw_collection_v3"));
    ASSERT_EQ(c.footprints.size(), 2u);
    EXPECT_EQ(c.footprints[0].Code(), 5); // not stored in version 3: left as it was
    EXPECT_EQ(c.footprints[1].Code(), 2);
    EXPECT_EQ(c.At(7).Code(), 2); // past the end: a new footprint

    CRawFootPrintCollection empty;
    for (int32_t version : {1, 2, 3}) {
        // 17 bytes are the header alone: one version byte, an eight-byte time, a four-byte ping id
        // and a four-byte count. The count therefore starts at offset 13, which the failure tests
        // rely on.
        EXPECT_EQ(spd2_test::written(empty, version).size(), 17u);
    }
}

// Layout 3's columns are read at once for a few footprints, and column by column in chunks for
// many, when the archive's numbers are their bytes: lists at and around the edge of the one
// read, and of several chunks and a part, read back as written and as the typed calls of another
// archive read them; a list that was longer keeps its first codes (not stored).
TEST(RawFootprintCollection, ColumnsReadAsWrittenThroughEitherArchive)
{
    for (size_t n : {size_t{1}, size_t{2}, size_t{128}, size_t{129}, size_t{300}}) {
        SCOPED_TRACE(n);
        CRawFootPrintCollection c;
        c.time = 5097600123.25;
        c.ping_id = 91;
        c.footprints.resize(n);
        for (size_t j = 0; j < n; ++j) {
            RawFootprint& f = c.footprints[j];
            // Every column follows its own slope, so swapped or shifted columns cannot compare
            // equal. At j = 299 the offsets are 34.75, 149.5 and -22.375, and the beam angle has
            // gone from 1000 to -1093. Travel times start at 70000 so that they need more than 16
            // bits.
            f.SetOffsets(-40.0 + 0.25 * double(j), 0.5 * double(j), 15.0 - 0.125 * double(j));
            f.beam_angle = static_cast<int16_t>(1000 - 7 * int32_t(j));
            f.tilt_angle = static_cast<int16_t>(-3 * int32_t(j) - 1);
            f.roll = static_cast<int16_t>(j * 11 + 5);
            f.travel_time = 70000u + 13u * static_cast<uint32_t>(j);
        }
        const ByteVector bytes = spd2_test::written(c, 3);
        CRawFootPrintCollection fast;
        // Five entries too many, so the read also has to shorten the list.
        fast.footprints.resize(n + 5);
        fast.footprints[0].SetHeightOnly(1.0); // code 5, kept
        spd2_test::read_all(fast, bytes);
        ByteVector copy = bytes;
        // This archive takes the typed calls one by one, which makes it the reference for the bulk
        // reads. No bytes may be left over at the end: a column read with the wrong width would
        // otherwise go unnoticed.
        spd2_test::FieldByFieldArchive archive(copy);
        CRawFootPrintCollection slow;
        slow.serialize_from(archive);
        EXPECT_EQ(archive.bytes_left(), 0u);
        EXPECT_EQ(slow, c);
        ASSERT_EQ(fast.footprints.size(), n);
        EXPECT_EQ(fast.time, c.time);
        EXPECT_EQ(fast.ping_id, c.ping_id);
        // The first footprint kept code 5 from before the read, so it is checked field by field.
        // The others are compared whole.
        const RawFootprint& first = fast.footprints[0];
        EXPECT_EQ(first.Code(), 5);
        EXPECT_TRUE(first.Offsets() == c.footprints[0].Offsets());
        EXPECT_EQ(first.beam_angle, c.footprints[0].beam_angle);
        EXPECT_EQ(first.tilt_angle, c.footprints[0].tilt_angle);
        EXPECT_EQ(first.roll, c.footprints[0].roll);
        EXPECT_EQ(first.travel_time, c.footprints[0].travel_time);
        for (size_t j = 1; j < n; ++j) {
            EXPECT_TRUE(fast.footprints[j] == c.footprints[j]) << j;
        }
    }
}

// The reported failure is a pair of code and text. An unknown version gives code 0 here, while a
// bad count gives code 7.
TEST(RawFootprintCollection, Failures)
{
    REQUIRE_ORACLE();
    ByteVector bytes = record("raw_collection_v3");
    bytes[0] = 4;
    CRawFootPrintCollection c;
    EXPECT_EQ(spd2_test::read_failure(c, bytes), std::make_pair(0, spd2_test::failure_text(0, "SPD PING RAW FOOTPRINT")));
    // A count the packet cannot hold, and a negative one: no allocation, code 7.
    for (int32_t count : {3, 0x7FFFFFFF, -1}) {
        // A fresh copy for each count keeps the cases independent. The record holds two
        // footprints, so a count of 3 is just one too many.
        ByteVector counted = record("raw_collection_v3");
        put_int32(counted, 13, count);
        EXPECT_EQ(spd2_test::read_failure(c, counted).first, 7) << count;
    }
}

// Covers both beam layouts, a version that writes the header without beams, and the refusals. The
// beam values include the ends of their ranges, such as 32767 and 65535, so a wrong signedness or
// width would show.
TEST(LaunchAngles, LayoutsAndFailures)
{
    REQUIRE_ORACLE();
    LaunchAngles angles;
    angles.time = 4.5e9;
    angles.ping_id = -12;
    angles.beams = {{-16384, 16384}, {0, 1}, {32767, 65535}};
    EXPECT_EQ(hex(spd2_test::written(angles)), hex(record("launch_v2")));
    EXPECT_EQ(hex(spd2_test::written(angles, 1)), hex(record("launch_v1")));
    EXPECT_EQ(hex(spd2_test::written(angles, 7)), hex(record("launch_v7"))); // header only
    for (const char* name : {"launch_v1", "launch_v2"}) {
        LaunchAngles read;
        // Nine old beams must be gone after the read; only the three stored ones may remain.
        read.beams.resize(9);
        spd2_test::read_all(read, record(name));
        EXPECT_EQ(read.beams, angles.beams) << name;
        EXPECT_EQ(read.ping_id, -12);
    }
    // The beam {0, 1} moves to the front, and its depression is the second of the two values.
    angles.RemoveBeam(0);
    ASSERT_EQ(angles.beams.size(), 2u);
    EXPECT_EQ(angles.beams[0].depression, 1);

    // Version 3: fails after time, ping id and count were read.
    ByteVector v3 = record("launch_v2");
    v3[0] = 3;
    LaunchAngles read;
    EXPECT_EQ(spd2_test::read_failure(read, v3), std::make_pair(7, spd2_test::failure_text(7, "SPD LaunchAngles")));
    // The fields read before the failure keep their new values, so a failed read does not restore
    // the object.
    EXPECT_EQ(read.version, 3);
    EXPECT_EQ(read.ping_id, -12);
    // A negative count fails the archive (no length error escapes).
    ByteVector negative = record("launch_v2");
    // Bytes 13 and 14 are the whole count here, and 0xFFFF as an int16 is -1.
    negative[13] = 0xFF;
    negative[14] = 0xFF;
    EXPECT_EQ(spd2_test::read_failure(read, negative).first, 7);
    // More beams than the int16 count can say: refused, not cut.
    LaunchAngles many;
    // 40000 is over 32767, the largest int16. Cut to 16 bits it would turn into -25536.
    many.beams.resize(40000);
    ByteVector bytes;
    ByteVectorArchive archive(bytes);
    EXPECT_THROW(many.serialize_to(archive, 0), IArchiveException);
}

TEST(TpuContainer, ScalesAndValuesMatchTheIndependentEncoder)
{
    REQUIRE_ORACLE();
    // Horizontal and vertical lists have a scale each, picked from the list's largest value. In
    // tpu_edge 65.536 is just over 65.535, the most that scale 1000 can hold in 16 bits, so that
    // list drops to scale 100 and 65.536 is stored as 6553. In tpu_clamped the negative value and
    // the NaN become 0, and the values too large become 65535.
    struct Case {
        const char* name;
        std::vector<float> h;
        std::vector<float> v;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"tpu_small", {0.05f, 1.234f}, {0.5f, 65.535f}},
        {"tpu_edge", {65.536f, 0.01f}, {7000.0f, 1.0f}},
        {"tpu_empty", {}, {}},
        {"tpu_clamped", {-1.0f, nan}, {70000.0f, inf}},
    };
    for (const Case& c : cases) {
        CTpuContainer tpu;
        tpu.ping_id = 99;
        tpu.time = 12.5;
        tpu.horizontal = c.h;
        tpu.vertical = c.v;
        EXPECT_EQ(hex(spd2_test::written(tpu, 5)), hex(record(c.name))) << c.name;
    }
    // 0.05 at scale 1000 is stored as 50; 1234 reads back as 1234 * (1 / 1000) in single precision.
    const ByteVector small = record("tpu_small");
    // The numbers are stored low byte first: the horizontal scale at offset 17, the vertical one
    // at 19 and the values from 21 on.
    EXPECT_EQ(small[17] | (small[18] << 8), 1000);
    EXPECT_EQ(small[21] | (small[22] << 8), 50);
    CTpuContainer read;
    spd2_test::read_all(read, small);
    ASSERT_EQ(read.horizontal.size(), 2u);
    // The bits are compared, not a rounded value: multiplying by 1 / 1000 in single precision can
    // differ in the last bit from dividing by 1000, and the reader has to do the former.
    EXPECT_EQ(std::bit_cast<uint32_t>(read.horizontal[1]), (*spd2_test::oracle())["tpu_read_values"][0].asUInt());
    EXPECT_EQ(read.ping_id, 99u);
    CTpuContainer compare;
    compare.horizontal = read.horizontal;
    compare.vertical = read.vertical;
    EXPECT_EQ(read, compare); // ping id and time are not compared
    // Both lists must lose the beam, since they are matched by index.
    read.RemoveBeam(0);
    EXPECT_EQ(read.horizontal.size(), 1u);
    EXPECT_EQ(read.vertical.size(), 1u);
}

namespace records_test_tpu {

// The branching conversion the stored values were first written with, kept as the oracle.
uint16_t branching_stored_value(float value, uint16_t scale)
{
    const float product = static_cast<float>(scale) * value;
    // Written as a negation so that a NaN, for which every comparison is false, also gives 0. With
    // product <= 0 it would fall through to the cast.
    if (!(product > 0.0f)) {
        return 0;
    }
    // The clamp has to come before the cast, because converting a float outside the range of
    // uint16_t is undefined. It catches infinity as well.
    if (product >= 65535.0f) {
        return 65535;
    }
    // The cast cuts the fraction off and does not round: 6553.6 becomes 6553.
    return static_cast<uint16_t>(product);
}

} // namespace records_test_tpu

// Compares every stored value with the branching conversion over a large pool, once for each of
// the four scales. The pool is built once; each list takes from it only what does not change the
// scale under test.
TEST(TpuContainer, StoredValuesAsTheBranchingConversionAtEveryScale)
{
    using records_test_tpu::branching_stored_value;
    // Zeros, NaNs, infinities, negatives, denormals, the products' edges at 0, 1 and 65535 of
    // every scale with their neighbours, random values of metres and random bit patterns.
    std::vector<float> pool = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
                               -std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), -1.0f, std::numeric_limits<float>::denorm_min()};
    for (const float scale : {1.0f, 10.0f, 100.0f, 1000.0f}) {
        for (const float product : {1.0f, 65534.0f, 65535.0f, 65536.0f, 0.5f}) {
            // Dividing by the scale puts the product at the wanted edge: 65535 / 1000 gives
            // 65.535. The float just below and the one just above then try both sides of that
            // edge, and -v tries the negative side.
            const float v = product / scale;
            pool.insert(pool.end(), {v, std::nextafter(v, 0.0f), std::nextafter(v, 1e30f), -v});
        }
    }
    uint32_t seed = 11;
    for (int i = 0; i < 200000; ++i) {
        // A fixed seed and unsigned arithmetic that wraps modulo 2^32 give the same values on
        // every run, so a mismatch can be reproduced.
        seed = seed * 1664525u + 1013904223u;
        // Even steps take the seed's bits as a float, which also yields NaNs, denormals and huge
        // values. Odd steps keep the top 24 bits, which a float holds exactly, scale them to below
        // 1 and stretch that to about 70 metres.
        pool.push_back(i % 2 == 0 ? std::bit_cast<float>(seed) : static_cast<float>(seed >> 8) * 0x1p-24f * 70.0f);
    }
    // One list per scale: a value that makes the scale, then those of the pool it holds.
    for (const float largest : {70000.0f, 6000.0f, 600.0f, 60.0f}) {
        CTpuContainer tpu;
        tpu.horizontal.push_back(largest);
        for (const float v : pool) {
            // The negated test keeps NaNs in the list, which v <= largest would drop. Anything
            // greater, infinity included, is left out, as it would change the scale that the first
            // value sets.
            if (!(v > largest)) {
                tpu.horizontal.push_back(v);
            }
        }
        // The vertical list in the other order and three short: the rest are written as 0.
        tpu.vertical.assign(tpu.horizontal.rbegin() + 3, tpu.horizontal.rend());
        const ByteVector bytes = spd2_test::written(tpu, 1);
        const size_t n = tpu.horizontal.size();
        // 21 header bytes, then n two-byte horizontal values and n two-byte vertical ones. The
        // vertical column therefore begins at 21 + 2 * n.
        ASSERT_EQ(bytes.size(), 21 + 4 * n);
        const auto u16 = [&bytes](size_t at) { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); };
        const uint16_t sh = u16(17);
        const uint16_t sv = u16(19);
        // Each limit is 65535 divided by the next finer scale: 65535 / 10 is 6553.5. The four
        // largest values 70000, 6000, 600 and 60 thus give scales 1, 10, 100 and 1000.
        EXPECT_EQ(sh, largest > 6553.5f ? 1 : largest > 655.35f ? 10 : largest > 65.535f ? 100 : 1000);
        size_t mismatched = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint16_t h = branching_stored_value(tpu.horizontal[i], sh);
            const uint16_t v = i < tpu.vertical.size() ? branching_stored_value(tpu.vertical[i], sv) : 0;
            // The counter goes up only on a mismatch, because && stops early otherwise. All
            // mismatches are counted but just the first five are printed, which keeps a broken
            // conversion from flooding the output.
            if ((u16(21 + 2 * i) != h || u16(21 + 2 * n + 2 * i) != v) && ++mismatched <= 5) {
                ADD_FAILURE() << "scale " << sh << ", value " << i << ": " << tpu.horizontal[i] << " / "
                              << (i < tpu.vertical.size() ? tpu.vertical[i] : 0.0f);
            }
        }
        EXPECT_EQ(mismatched, 0u);
    }
}

TEST(TpuContainer, Failures)
{
    REQUIRE_ORACLE();
    CTpuContainer tpu;
    ByteVector bytes = record("tpu_small");
    bytes[0] = 2;
    EXPECT_EQ(spd2_test::read_failure(tpu, bytes), std::make_pair(7, spd2_test::failure_text(7, "SPD TPU CONTAINER")));
    // A beam takes four bytes, two in each column. 0x40000000 beams make 2^32 bytes, which is 0 in
    // 32 bits, so the size has to be worked out in 64 bits to be refused. The count of 3 is one
    // more than the record holds.
    for (int32_t count : {-1, 3, 0x40000000}) {
        ByteVector counted = record("tpu_small");
        put_int32(counted, 13, count);
        EXPECT_EQ(spd2_test::read_failure(tpu, counted).first, 7) << count;
    }
}

// Checks that a container is emptied before a read while the list of records is added to. The keys
// are put in out of order, so the bytes match only if the container sorts them itself.
TEST(PipeMarker, ContainerAndListMatchTheIndependentEncoder)
{
    REQUIRE_ORACLE();
    FootPrintInfo::Container info;
    info.Add(9, 1, 1, 1, 65535, 255);
    info.Add(-3, 10, 20, 30, 7, 1);
    info.Add(5, -1, 0, 2, std::vector<FootPrintInfo::Entry>{}); // an empty list keeps its path
    info.Add(-3, 10, 20, 30, 8, 0);
    EXPECT_EQ(hex(spd2_test::written(info)), hex(record("pipe_marker_container")));
    FootPrintInfo::Container read;
    read.Add(1, 1, 1, 1, 1, 1); // emptied before reading
    spd2_test::read_all(read, record("pipe_marker_container"));
    EXPECT_EQ(read, info);
    // Both additions under -3 share one key path, so four calls leave three paths.
    EXPECT_EQ(read.KeyCount(), 3);

    FootPrintInfo::ContainerIterator it(read);
    std::vector<std::pair<int, int>> walked;
    FootPrintInfo::Key key;
    uint8_t flag = 0;
    // The walk goes by rising key and, within one path, in the order of adding: 7 before 8 under
    // -3. Key 5 has a path but no entries, so the iterator passes over it.
    while (it.Next(key, flag)) {
        walked.emplace_back(key.first, key.value);
    }
    const std::vector<std::pair<int, int>> want = {{-3, 7}, {-3, 8}, {9, 65535}};
    EXPECT_EQ(walked, want);
    EXPECT_TRUE(it.Reset());

    PipeMarkerSourceDataContainer list;
    list.records.resize(1); // kept in front of the stored ones
    spd2_test::read_all(list, record("pipe_marker_list"));
    ASSERT_EQ(list.records.size(), 3u);
    EXPECT_EQ(list.records[1].identifier, 41);
    EXPECT_EQ(list.records[1].source_info, info);
    EXPECT_EQ(list.records[2].identifier, -7);
    // The empty record kept in front was never part of the stored list, so it goes before the
    // bytes are compared.
    list.records.erase(list.records.begin());
    EXPECT_EQ(hex(spd2_test::written(list)), hex(record("pipe_marker_list")));

    PipeMarkerSourceDataContainer none;
    // One version byte and a four-byte count of zero make up an empty list.
    spd2_test::read_all(none, ByteVector{1, 0, 0, 0, 0});
    EXPECT_TRUE(none.records.empty());
    EXPECT_EQ(spd2_test::written(FootPrintInfo::Container()), (ByteVector{1, 0, 0, 0, 0}));
}

TEST(PipeMarker, Failures)
{
    REQUIRE_ORACLE();
    struct Case {
        ByteVector bytes;
        const char* tag;
    };
    ByteVector info = record("pipe_marker_container");
    ByteVector list = record("pipe_marker_list");
    // The first record starts after the list's version byte and four-byte count. From there byte 0
    // is the record's own version, so each of the three nested types can be failed on its own.
    ByteVector data = ByteVector(list.begin() + 5, list.end());
    info[0] = 2;
    list[0] = 2;
    data[0] = 2;
    FootPrintInfo::Container c;
    EXPECT_EQ(spd2_test::read_failure(c, info).second, spd2_test::failure_text(7, "SPD PIPE MARKER SOURCE INFO"));
    PipeMarkerSourceDataContainer l;
    EXPECT_EQ(spd2_test::read_failure(l, list).second,
              spd2_test::failure_text(7, "SPD PIPE MARKER SOURCE DATA CONTAINER"));
    PipeMarkerSourceData d;
    EXPECT_EQ(spd2_test::read_failure(d, data).second, spd2_test::failure_text(7, "SPD PIPE MARKER SOURCE DATA"));
    // A huge entry count: refused before allocating.
    ByteVector counted = record("pipe_marker_container");
    put_int32(counted, 33, 0x7FFFFFFF); // M of the first key path
    EXPECT_EQ(spd2_test::read_failure(c, counted).first, 7);
    ByteVector many = record("pipe_marker_list");
    put_int32(many, 1, 0x7FFFFFFF);
    EXPECT_EQ(spd2_test::read_failure(l, many).first, 7);
}

// Reads both layouts but writes only the second. It also checks that a refused version leaves the
// point untouched, and how positions out of range are stored.
TEST(PointData, BothVersions)
{
    REQUIRE_ORACLE();
    CPointData p;
    p.time = 4.9e9;
    p.system_number = 7;
    p.transducer_number = 3;
    p.number = -5;
    p.SetPosition(1, 1.0, -2.0, 3.0);
    p.validated[0] = 101;
    p.validated[1] = -201;
    p.validated[2] = 301;
    p.tide = -12;
    p.status = 0x40000;
    EXPECT_EQ(hex(spd2_test::written(p, 1)), hex(record("point_v2"))); // version 1 asked: 2 written
    CPointData read;
    spd2_test::read_all(read, record("point_v2"));
    EXPECT_EQ(read, p);

    CPointData old;
    spd2_test::read_all(old, record("point_v1"));
    // Layout 1 must come back as seconds in all: 59000 days of 86400 seconds plus 3600.5 makes
    // 5097603600.5.
    EXPECT_EQ(old.time, 59000 * 86400.0 + 3600.5);
    EXPECT_EQ(old.system_number, 7);
    EXPECT_EQ(old.transducer_number, 3);
    EXPECT_EQ(old.number, 5);
    EXPECT_EQ(old.raw[0], 123);
    EXPECT_EQ(old.raw[1], -123);
    EXPECT_EQ(old.raw[2], 500);
    EXPECT_EQ(old.validated[2], -12);
    EXPECT_EQ(old.tide, -45);
    EXPECT_EQ(old.status, 0x80000u);

    ByteVector bad = record("point_v2");
    bad[0] = 3;
    // Starts from a filled point, so a partly overwritten one would no longer compare equal after
    // the failure.
    CPointData kept = p;
    EXPECT_EQ(spd2_test::read_failure(kept, bad).second, spd2_test::failure_text(7, "SPD Point data"));
    EXPECT_EQ(kept, p);

    CPointData huge;
    // Positions are kept as 32-bit integers: NaN becomes 0, and values too large stop at the
    // limits instead of wrapping. With 3 as the first argument they land in both raw and
    // validated.
    huge.SetPosition(3, std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300);
    EXPECT_EQ(huge.raw[0], 0);
    EXPECT_EQ(huge.raw[1], 2147483647);
    EXPECT_EQ(huge.validated[2], -2147483647 - 1);
    huge.status = 0x10000 | 0x40000;
    // Of the two bits set, 0x10000 survives the recomputation and 0x40000 is dropped.
    huge.RecomputeFlags();
    EXPECT_EQ(huge.status, 0x10000u);
}

// Entries of different versions may sit in one container, and each is written back at its own
// version. The totals are then checked against the stored boxes and counts.
TEST(SystemExtents, ContainerMatchesTheIndependentEncoder)
{
    REQUIRE_ORACLE();
    SystemExtentsContainer c;
    spd2_test::read_all(c, record("extents_container"));
    ASSERT_EQ(c.entries.size(), 2u);
    EXPECT_EQ(c.entries[1].version, 1);
    EXPECT_EQ(c.entries[0].inactive_count, 2u);
    EXPECT_EQ(hex(spd2_test::written(c)), hex(record("extents_container"))); // version 1 entry stays 1
    // The second raw box has zero width in x: its count adds, its box does not.
    EXPECT_EQ(c.TotalBoundsA(), (Box{0, 0, -10, 100, 50, 5}));
    EXPECT_EQ(c.RawCount(), 14u);
    EXPECT_EQ(c.TotalBoundsCombined(), (Box{1, 1, -9, 99, 49, 4}));
    EXPECT_EQ(c.ValidatedAndInactiveCount(), 10u);
    // The y axis points up, so top is the larger y (50) and bottom the smaller (0).
    const CRealRectPosUp rect = c.RawRect();
    EXPECT_EQ(rect.left, 0.0);
    EXPECT_EQ(rect.top, 50.0);
    EXPECT_EQ(rect.right, 100.0);
    EXPECT_EQ(rect.bottom, 0.0);
    EXPECT_NE(c.Find(3), nullptr);
    // The second argument narrows the search: system 3 is found without it but not with 1.
    EXPECT_EQ(c.Find(3, 1), nullptr);

    ByteVector v3 = record("extents_container");
    v3[0] = 3;
    SystemExtentsContainer failed;
    // The container's version is taken over even though the read fails, but the old entry must
    // still be there, so entries may not be cleared before the version is accepted.
    failed.entries.resize(1);
    EXPECT_EQ(spd2_test::read_failure(failed, v3).second, spd2_test::failure_text(7, "System EXTENTS CONTAINER"));
    EXPECT_EQ(failed.version, 3);
    EXPECT_EQ(failed.entries.size(), 1u);
    ByteVector entry3 = record("extents_container");
    // Byte 5 is the first entry's own version, after the container's version byte and four-byte
    // count. The text shows that the entry refused it, not the container.
    entry3[5] = 3;
    EXPECT_EQ(spd2_test::read_failure(failed, entry3).second, spd2_test::failure_text(7, "System EXTENTS"));
    ByteVector many = record("extents_container");
    // 1000 would be easy to allocate, so this shows the count being measured against the bytes
    // left and not against some fixed limit.
    put_int32(many, 1, 1000);
    EXPECT_EQ(spd2_test::read_failure(failed, many).first, 7);
}

TEST(SystemExtents, BoxesAndTotals)
{
    SystemExtentsContainer empty;
    EXPECT_EQ(empty.TotalBoundsB(), Box{});
    EXPECT_EQ(empty.CombinedRect().right, 0.0);
    EXPECT_EQ(empty.InactiveCount(), 0u);

    SystemExtents e(4, 0);
    e.raw_box = {1, 1, 1, 1, 1, 1};
    // Each bound moves only if the point lies beyond it: x = -1 lowers the least x, y = 5 raises
    // the greatest y and z = 0.5 lowers the least z. The other three stay at 1.
    e.Include(-1.0, 5.0, 0.5);
    EXPECT_EQ(e.raw_box, (Box{-1, 1, 0.5, 1, 5, 1}));
    e.inactive_box = {0, 0, 0, 2, 2, 2};
    e.inactive_count = 3;
    // The validated count decides, not the box: with a count of 0 the validated box is left out of
    // the union. Otherwise an unset box could stretch the result.
    EXPECT_EQ(e.CombinedBox(), e.inactive_box); // nothing validated
    e.validated_count = 1;
    e.validated_box = {-1, -1, -1, 1, 1, 1};
    EXPECT_EQ(e.CombinedBox(), (Box{-1, -1, -1, 2, 2, 2}));
    EXPECT_EQ(spd2_test::written(e).size(), 165u);
    e.version = 1;
    // The version 1 entry is 52 bytes shorter, so an entry's size has to follow its version field.
    EXPECT_EQ(spd2_test::written(e).size(), 113u);
}

TEST(History, LayoutsMatchTheIndependentEncoder)
{
    REQUIRE_ORACLE();
    CHistory history;
    spd2_test::read_all(history, record("history"));
    ASSERT_EQ(history.items.size(), 2u);
    EXPECT_EQ(history.items[0].user, "operator");
    EXPECT_EQ(history.items[0].comment, "Online Tide Applied");
    EXPECT_EQ(history.items[0].start.GetSeconds(), 10.0);
    EXPECT_EQ(history.items[1].version, 1);
    EXPECT_EQ(history.items[1].action, 11);
    EXPECT_TRUE(history.items[1].user.empty());
    EXPECT_EQ(history.items[1].ActionName(), "SPD Recording Format");
    // Written again, every item is layout 3: the first item's bytes come back as they were.
    const ByteVector again = spd2_test::written(history);
    const ByteVector stored = record("history");
    // Only the first item is compared: eight bytes of container header (version and count) and 298
    // of a layout 3 item. The second was stored as layout 1, so its bytes change when it is
    // written again.
    EXPECT_EQ(hex(ByteVector(again.begin(), again.begin() + 8 + 298)),
              hex(ByteVector(stored.begin(), stored.begin() + 8 + 298)));

    CHistory v1;
    spd2_test::read_all(v1, record("history_v1"));
    ASSERT_EQ(v1.items.size(), 1u);
    EXPECT_EQ(v1.version, 1);
    EXPECT_EQ(v1.items[0].user, "me");
    // Asked for version 1, the container still writes the old layout byte for byte.
    EXPECT_EQ(hex(spd2_test::written(v1, 1)), hex(record("history_v1")));
}

TEST(History, TextsCutOnWholeCharacters)
{
    REQUIRE_ORACLE();
    // 127 'x', then the two bytes of e-acute at 127 and 128, then "tail".
    const std::string user = std::string(127, 'x') + "\xC3\xA9" + "tail";
    CHistoryItem item(5, CVEXLOTime(), CVEXLOTime(), user, std::string("a\0b", 3));
    item.start.SetTotalSeconds(86400.0);
    item.end.SetTotalSeconds(2 * 86400.0);
    const ByteVector three = spd2_test::written(item);
    ASSERT_EQ(three.size(), 298u);
    // The cut falls before the split character: 127 bytes and zero padding.
    EXPECT_EQ(three[8], 0x80);
    EXPECT_EQ(three[9 + 126], 'x');
    EXPECT_EQ(three[9 + 127], 0);
    CHistoryItem back;
    spd2_test::read_all(back, three);
    EXPECT_EQ(back.user, std::string(127, 'x'));
    EXPECT_EQ(back.comment, "a"); // ends before the zero byte

    CHistoryItem two_back;
    spd2_test::read_all(two_back, record("history_item_long2"));
    EXPECT_EQ(two_back.user, user); // layout 2 keeps the whole text
    EXPECT_EQ(two_back.version, 2);
    // The oracle's layout-3 item cuts the raw bytes at 128; reading keeps them.
    CHistoryItem raw_cut;
    spd2_test::read_all(raw_cut, record("history_item_long3"));
    // The reader does not repair a text split in mid-character: all 128 bytes come back, the lone
    // half included.
    EXPECT_EQ(raw_cut.user.size(), 128u);
}

// Items are looked up by action and by their place among the items with that action, counted from
// 1.
TEST(History, ListOperationsAndFailures)
{
    CVEXLOTime t1;
    t1.SetTotalSeconds(100.0);
    CVEXLOTime t2;
    t2.SetTotalSeconds(200.0);
    CHistory history;
    history.items = {CHistoryItem(1, t1, t2), CHistoryItem(2, t1, t1), CHistoryItem(1, t2, t2, "b", "")};
    // There are only two items with action 1, yet asking for the third gives the last of them.
    // GetTime does not fall back like this: its third occurrence is an invalid time.
    EXPECT_EQ(history.Find(1, 3), &history.items[2]);
    EXPECT_EQ(history.Find(1, 1), &history.items[0]);
    EXPECT_EQ(history.Find(5, 1), nullptr);
    EXPECT_FALSE(history.GetTime(5, 1, 1).IsValid());
    EXPECT_EQ(history.GetTime(1, 2, 1), t2);
    EXPECT_FALSE(history.GetTime(1, 3, 1).IsValid());
    // The last item with action 1 is replaced, not the first, and the list does not grow.
    history.AddOrReplace(CHistoryItem(1, t1, t1, "c", ""));
    EXPECT_EQ(history.items.size(), 3u);
    EXPECT_EQ(history.items[2].user, "c");
    EXPECT_EQ(history.CountOf(1), 2);
    EXPECT_EQ(CHistoryItem(12, t1, t1).ActionName(), "");

    ByteVector bytes;
    ByteVectorArchive archive(bytes);
    // Caught by hand because the text matters too: writing reports "HISTORY ITEM", while a failed
    // read below reports "SPD HISTORY ITEM".
    try {
        history.items[0].serialize_to(archive, 1);
        ADD_FAILURE();
    } catch (const IArchiveException& e) {
        EXPECT_EQ(e.text, spd2_test::failure_text(7, "HISTORY ITEM"));
    }
    EXPECT_THROW(history.serialize_to(archive, 3), IArchiveException);
    CHistory read;
    EXPECT_EQ(spd2_test::read_failure(read, ByteVector{3, 0, 0, 0, 0, 0, 0, 0}).second,
              spd2_test::failure_text(7, "SPD HISTORY"));
    // The last four bytes are the count 0x7FFFFFFF, low byte first, with no items after it.
    EXPECT_EQ(spd2_test::read_failure(read, ByteVector{2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}).first, 7);
    CHistoryItem item;
    EXPECT_EQ(spd2_test::read_failure(item, ByteVector{4, 0, 0, 0}).second,
              spd2_test::failure_text(7, "SPD HISTORY ITEM"));
}

TEST(Geodetic, LayoutsMatchTheIndependentEncoder)
{
    REQUIRE_ORACLE();
    CGeodetic geodetic;
    EXPECT_EQ(hex(spd2_test::written(geodetic)), hex(record("geodetic_default")));
    geodetic.wkt = "PROJCS[\"x\"]";
    geodetic.metres_per_unit = 0.3048006096012192;
    geodetic.unit_name = "US survey foot";
    geodetic.values = {1.5, -2.5, 3.0};
    // Version 1 is asked for, but the bytes must be those of layout 2. Layout 1 is only ever read
    // in this test.
    EXPECT_EQ(hex(spd2_test::written(geodetic, 1)), hex(record("geodetic_v2")));
    CGeodetic read;
    spd2_test::read_all(read, record("geodetic_v2"));
    EXPECT_EQ(read, geodetic);

    CGeodetic old;
    spd2_test::read_all(old, record("geodetic_v1"));
    EXPECT_EQ(old.version, 1);
    EXPECT_EQ(old.wkt, "GEOGCS");
    EXPECT_EQ(old.metres_per_unit, 1.0);
    EXPECT_EQ(old.unit_name, "Meters");
    EXPECT_EQ(old.values, std::vector<double>{7.0});

    for (int32_t version : {0, 3, -1}) {
        // The version fills the first four bytes, so negative numbers can be stored and have to be
        // refused as well.
        ByteVector bad = record("geodetic_default");
        put_int32(bad, 0, version);
        EXPECT_EQ(spd2_test::read_failure(read, bad).second, spd2_test::failure_text(7, "SPD GEODETIC")) << version;
    }
    CGeodetic long_wkt;
    long_wkt.wkt.assign(70000, 'w');
    const ByteVector bytes = spd2_test::written(long_wkt);
    // A text this long does not fit a 16-bit length, so three 0xFF bytes come first and a 32-bit
    // length follows: 70 11 01 00, low byte first, is 0x11170, or 70000. The text starts after
    // that, and offset 4 skips the record's version.
    EXPECT_EQ(hex(ByteVector(bytes.begin() + 4, bytes.begin() + 11)), "ffffff70110100");
    long_wkt.Clear();
    EXPECT_TRUE(long_wkt.values.empty());
}

TEST(RecordingId, HostRecordAndStoredBytes)
{
    REQUIRE_ORACLE();
    sRecordingIdRecord host = host_record();
    host.split_sequence = 5;
    host.last = 1;
    const RecordingId id(host);
    // Boost prints the 16 bytes in order, so this holds only if the first three host numbers were
    // laid out high byte first.
    EXPECT_EQ(boost::uuids::to_string(id.identifier), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(hex(spd2_test::written(id)), hex(record("recording_id")));
    RecordingId read;
    spd2_test::read_all(read, record("recording_id"));
    EXPECT_EQ(read, id);
    EXPECT_EQ(spd2_test::written(RecordingId()), ByteVector(21, 0));
}

TEST(RecordingId, SequenceIdentifiers)
{
    REQUIRE_ORACLE();
    RecordingId id(host_record());
    const ::Json::Value& want = (*spd2_test::oracle())["sequence_uuids"];
    // The oracle's object maps a sequence number, as text, to the hex of the 16 identifier bytes
    // expected for it. New cases can be added there without touching this loop.
    for (const std::string& n : want.getMemberNames()) {
        id.split_sequence = std::stoi(n);
        const boost::uuids::uuid u = id.GetSequenceUuid();
        EXPECT_EQ(hex(ByteVector(u.begin(), u.end())), want[n].asString()) << n;
    }
    // The ends of the range: sequence 1 is the recording's own identifier, and sequence 0 has none
    // and gives nil. A nil identifier stays nil for a later sequence too, so nothing is derived
    // from an unset recording.
    id.split_sequence = 1;
    EXPECT_EQ(id.GetSequenceUuid(), id.identifier);
    id.split_sequence = 0;
    EXPECT_TRUE(id.GetSequenceUuid().is_nil());
    RecordingId nil;
    nil.split_sequence = 4;
    EXPECT_TRUE(nil.GetSequenceUuid().is_nil());
}

TEST(RecordingId, GenerateGivesVersionFourIdentifiers)
{
    REQUIRE_ORACLE();
    std::set<std::string> seen;
    std::string list;
    // The set drops repeats, so its size equals the number of rounds only if all 64 identifiers
    // differ. The same identifiers are also joined into a Python list, where the comma after the
    // last one is allowed.
    for (int i = 0; i < 64; ++i) {
        const RecordingId id = RecordingId::Generate();
        EXPECT_EQ(id.split_sequence, 1);
        EXPECT_TRUE(id.last);
        seen.insert(boost::uuids::to_string(id.identifier));
        list += "'" + boost::uuids::to_string(id.identifier) + "',";
    }
    EXPECT_EQ(seen.size(), 64u);
    // Python's uuid module reads the version and the variant.
    const std::string answer = ::oracle::python("import uuid\nids = [" + list +
                                                "]\nprint(all(uuid.UUID(x).version == 4 and "
                                                "uuid.UUID(x).variant == uuid.RFC_4122 for x in ids))\n");
    // print ends its output with a newline, so that is part of the expected answer.
    EXPECT_EQ(answer, "True\n");
}
