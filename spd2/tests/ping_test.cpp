// The ping record: every packet version written and read against the independent encoder
// (beams in columns, the 16-bit intensity steps, the packed positions of version 5 and the
// read-only layouts 1 to 4), the derived flags and the node link, and the write-back of an
// edited ping into its file.
#include "serialization/genbin2/file.h"
#include "serialization/genbin2/file_pool.h"
#include "serialization/genbin2/record_modifier.h"
#include "spd2/records/node.h"
#include "spd2/records/ping.h"
#include "spd2/tests/field_archive.h"
#include "spd2/tests/oracle.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <utility>
#include <vector>

using namespace Vexlo;
using namespace Vexlo::Spd2;
using spd2_test::hex;
using spd2_test::record;

namespace ping_test {

void set_position(double (&target)[3], double x, double y, double z)
{
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

// The ping of the encoder's fixtures (PING and PING_BEAMS).
CPing fixture_ping()
{
    CPing p;
    p.SetTime(5097600123.5);
    set_position(p.reduced, 1.0, 2147483.0, 3.0);
    set_position(p.validated, 1.0, 2147483.7, 3.5);
    p.applied_shift[0] = 10;
    p.applied_shift[1] = -20;
    p.applied_shift[2] = 30;
    p.tide = -125;
    p.flags = 0x10000000 | 0x000C0000;
    p.ping_number = 77;
    p.ping_value = 1.5f;
    p.sound_velocity = 15005;
    p.sound_velocity2 = 3;
    p.first_value = 0.25f;
    p.second_value = -0.75f;
    p.MutableRawOffsets() = {{1, -2, 3, 100, -200}, {4, 5, -6, 0, 32767}, {0, 0, 0, -1, 1}};
    p.tpu_input = {150000, 12, 34, -5, 6, 62831, 0};
    auto pipe = std::make_shared<FootPrintInfo::Container>();
    spd2_test::read_all(*pipe, record("pipe_marker_container"));
    p.SetPipeMarkerInfo(pipe);
    p.ResizeBeams(3);
    struct Beam {
        int16_t id;
        double x, y, z;
        uint32_t s, e;
        uint8_t quality;
        float intensity;
        double rx, ry, rz;
        int16_t ba, ta, roll;
        uint32_t travel;
    };
    const Beam beams[3] = {
        {10, 0.5, -0.25, 12.0, 0x00040000, 0x400, 0, 1.0f, 1.5, -2.25, 10.125, 5460, -910, 45, 123456},
        {11, 400.0, -1.0, 30.5, 0x00030001, 0, 200, 2.0f, 0.001, 0.0, -327.5, -5460, 0, -45, 7},
        {-5, -3.0, 0.0, 7.25, 0x80040000, 0x1000, 7, 3.0f, 2.0, 400.0, 2.0, 1, 2, 3, 4},
    };
    for (size_t i = 0; i < 3; ++i) {
        const Beam& b = beams[i];
        p.beams[i].SetBeamId(b.id);
        p.beams[i].SetOffsets(b.x, b.y, b.z);
        p.beams[i].MutableStatus() = {};
        p.beams[i].MutableStatus().status = b.s;
        p.beams[i].MutableStatus().extended = b.e;
        p.beams[i].SetQuality(b.quality);
        p.beams[i].SetIntensity(b.intensity);
        RawFootprint& raw = p.raw_footprints.footprints[i];
        raw.SetOffsets(b.rx, b.ry, b.rz);
        raw.beam_angle = b.ba;
        raw.tilt_angle = b.ta;
        raw.roll = b.roll;
        raw.travel_time = b.travel;
    }
    p.SetPingId(4242);
    return p;
}

std::string offsets_hex(const Offsets24& offsets)
{
    return hex(ByteVector(offsets.bytes, offsets.bytes + 9));
}

// Compares a ping read without post-processing with what the encoder says a reader holds.
void expect_read(const CPing& p, const ::Json::Value& e, const std::string& name)
{
    SCOPED_TRACE(name);
    using spd2_test::real;
    EXPECT_EQ(p.GetTotalSeconds(), real(e["time"]));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(p.reduced[k], real(e["reduced"][k])) << k;
        EXPECT_EQ(p.validated[k], real(e["validated"][k])) << k;
        EXPECT_EQ(p.applied_shift[k], e["shift"][k].asInt()) << k;
    }
    EXPECT_EQ(p.tide, e["tide"].asInt());
    EXPECT_EQ(p.flags, e["flags"].asUInt());
    EXPECT_EQ(p.GetPingId(), e["ping_id"].asUInt());
    EXPECT_EQ(p.ping_number, e["ping_number"].asUInt());
    EXPECT_EQ(std::bit_cast<uint32_t>(p.ping_value), e["ping_value"].asUInt());
    EXPECT_EQ(p.sound_velocity, e["sv"].asUInt());
    EXPECT_EQ(p.sound_velocity2, e["sv2"].asUInt());
    EXPECT_EQ(std::bit_cast<uint32_t>(p.first_value), e["first"].asUInt());
    EXPECT_EQ(std::bit_cast<uint32_t>(p.second_value), e["second"].asUInt());
    ASSERT_EQ(p.RawOffsets().size(), e["raw_offsets"].size());
    for (::Json::ArrayIndex i = 0; i < e["raw_offsets"].size(); ++i) {
        const sRawOffset& o = p.RawOffsets()[i];
        const int16_t got[5] = {o.dx, o.dy, o.dz, o.angle1, o.angle2};
        for (::Json::ArrayIndex k = 0; k < 5; ++k) {
            EXPECT_EQ(got[k], e["raw_offsets"][i][k].asInt());
        }
    }
    const sTpuInput& t = p.tpu_input;
    const int64_t tpu[7] = {t.sound_velocity, t.horizontal_tpu, t.vertical_tpu, t.roll, t.pitch, t.heading, t.reserved};
    for (::Json::ArrayIndex k = 0; k < 7; ++k) {
        EXPECT_EQ(tpu[k], e["tpu"][k].asInt64()) << "TPU input " << k;
    }
    ASSERT_EQ(p.beams.size(), e["beams"].size());
    for (::Json::ArrayIndex i = 0; i < e["beams"].size(); ++i) {
        const BeamFootprint& b = p.beams[i];
        const ::Json::Value& eb = e["beams"][i];
        EXPECT_EQ(b.BeamId(), eb["id"].asInt()) << i;
        EXPECT_EQ(offsets_hex(b.Offsets()), eb["offsets"].asString()) << i;
        EXPECT_EQ(b.Status().status, eb["status"].asUInt()) << i;
        EXPECT_EQ(b.Status().extended, eb["extended"].asUInt()) << i;
        EXPECT_EQ(b.Quality(), eb["quality"].asUInt()) << i;
        EXPECT_EQ(std::bit_cast<uint32_t>(b.Intensity()), eb["intensity"].asUInt()) << i;
    }
    ASSERT_EQ(p.raw_footprints.footprints.size(), e["raws"].size());
    for (::Json::ArrayIndex i = 0; i < e["raws"].size(); ++i) {
        const RawFootprint& r = p.raw_footprints.footprints[i];
        const ::Json::Value& er = e["raws"][i];
        EXPECT_EQ(r.Code(), er["code"].asUInt()) << i;
        EXPECT_EQ(offsets_hex(r.Offsets()), er["offsets"].asString()) << i;
        EXPECT_EQ(r.beam_angle, er["angles"][0].asInt());
        EXPECT_EQ(r.tilt_angle, er["angles"][1].asInt());
        EXPECT_EQ(r.roll, er["angles"][2].asInt());
        EXPECT_EQ(r.travel_time, er["travel"].asUInt());
    }
    EXPECT_EQ(p.PipeMarkerInfo() != nullptr, e["pipe"].asBool());
    if (p.PipeMarkerInfo()) {
        FootPrintInfo::Container expected;
        spd2_test::read_all(expected, record("pipe_marker_container"));
        EXPECT_EQ(*p.PipeMarkerInfo(), expected);
    }
    // The raw footprints and TPU carry the ping's time, and from version 3 its id.
    EXPECT_EQ(p.raw_footprints.time, p.GetTotalSeconds());
    EXPECT_EQ(p.Tpu().time, p.GetTotalSeconds());
    EXPECT_EQ(p.raw_footprints.ping_id, p.GetPingId());
}

CPing read_raw(const ByteVector& bytes)
{
    CPing p;
    p.skip_post_processing = true;
    spd2_test::read_all(p, bytes);
    return p;
}

// A record version's field positions: fixed header before the raw-offset count.
constexpr size_t kCurrentHeader = 1 + 8 + 24 + 24 + 12 + 2 + 4 + 4 + 4 + 2 + 2 + 4 + 4;

} // namespace ping_test

using namespace ping_test;

TEST(PingRecord, EveryWrittenVersionMatchesTheIndependentEncoder)
{
    REQUIRE_ORACLE();
    const CPing ping = fixture_ping();
    EXPECT_EQ(hex(spd2_test::written(ping)), hex(record("ping_v9")));
    for (int32_t version : {5, 6, 7, 8, 9}) {
        const std::string name = "ping_v" + std::to_string(version);
        EXPECT_EQ(hex(spd2_test::written(ping, version)), hex(record(name))) << name;
    }
}

TEST(PingRecord, EveryReadVersionHoldsWhatTheEncoderSays)
{
    REQUIRE_ORACLE();
    const ::Json::Value& reads = (*spd2_test::oracle())["ping_reads"];
    for (int32_t version = 1; version <= 9; ++version) {
        const std::string name = "ping_v" + std::to_string(version);
        expect_read(read_raw(record(name)), reads[name], name);
    }
}

TEST(PingRecord, CurrentVersionsReadBackEqual)
{
    REQUIRE_ORACLE();
    // Versions 8 and 9 keep every field the comparison looks at once the intensities are the
    // steps the encoder reads back (2.0 comes back as 2.0000153).
    CPing ping = fixture_ping();
    ping.beams[1].SetIntensity(std::bit_cast<float>(0x40000040u));
    ping.RebuildBeamIndex();
    ping.RecomputeFlags();
    ping.raw_footprints.footprints.clear(); // they travel in their own packets
    for (int32_t version : {8, 9}) {
        CPing read;
        spd2_test::read_all(read, spd2_test::written(ping, version));
        EXPECT_EQ(read, ping) << version;
        EXPECT_EQ(read.ping_value, 1.5f);
    }
}

// More beams than one chunk of the column reads (and not a multiple of it), with raw offsets,
// TPU input and every per-beam column set: version 9 reads back equal, and reading the same
// bytes one typed field at a time gives the same ping.
TEST(PingRecord, ManyBeamsReadBackEqualInColumnsOrFieldByField)
{
    CPing ping;
    ping.SetTime(5097600123.5);
    set_position(ping.reduced, 1.0, 2147483.0, 3.0);
    set_position(ping.validated, 1.0, 2147483.7, 3.5);
    ping.applied_shift[0] = -7;
    ping.tide = -125;
    ping.ping_number = 77;
    ping.sound_velocity = 15005;
    ping.sound_velocity2 = 3;
    ping.first_value = 0.25f;
    ping.second_value = -0.75f;
    ping.tpu_input = {150000, 12, 34, -5, 6, 62831, 9};
    ping.SetPingId(4242);
    const uint32_t n = 300;
    ping.ResizeBeams(n);
    ping.MutableRawOffsets().resize(n);
    for (uint32_t j = 0; j < n; ++j) {
        BeamFootprint& beam = ping.beams[j];
        beam.SetBeamId(static_cast<int16_t>(1000 - 7 * int32_t(j)));
        beam.SetOffsets(-50.0 + 0.25 * j, 0.5 * j, 20.0 + 0.125 * j);
        beam.MutableStatus().status = 0x00040000u | j;
        beam.MutableStatus().extended = 3u * j;
        beam.SetQuality(static_cast<uint8_t>(j % 251));
        ping.MutableRawOffsets()[j] = {static_cast<int16_t>(j), -5, static_cast<int16_t>(-int32_t(j)), 120, static_cast<int16_t>(2 * j)};
    }
    ping.RebuildBeamIndex();
    ping.RecomputeFlags();
    ping.raw_footprints.footprints.clear(); // they travel in their own packets
    const ByteVector bytes = spd2_test::written(ping, 9);
    CPing read;
    spd2_test::read_all(read, bytes);
    EXPECT_EQ(read, ping);
    ByteVector copy = bytes;
    spd2_test::FieldByFieldArchive archive(copy);
    CPing slow;
    slow.serialize_from(archive);
    EXPECT_EQ(archive.bytes_left(), 0u);
    EXPECT_EQ(slow, ping);
    for (uint32_t j = 0; j < n; ++j) {
        EXPECT_EQ(read.beams[j].Quality(), ping.beams[j].Quality()) << j;
    }
}

TEST(PingRecord, IntensityStepsMatchTheEncoder)
{
    REQUIRE_ORACLE();
    for (const ::Json::Value& c : (*spd2_test::oracle())["intensity_cases"]) {
        CPing p;
        p.ResizeBeams(c["values"].size());
        for (::Json::ArrayIndex i = 0; i < c["values"].size(); ++i) {
            p.beams[i].SetIntensity(std::bit_cast<float>(c["values"][i].asUInt()));
        }
        const ByteVector bytes = spd2_test::written(p, 9);
        // Header, empty raw offsets, ping value, TPU input, count, columns, quality flag.
        const size_t block = kCurrentHeader + 4 + 4 + 16 + 4 + c["values"].size() * 19 + 1;
        ASSERT_GE(bytes.size(), block);
        EXPECT_EQ(hex(ByteVector(bytes.begin() + static_cast<ptrdiff_t>(block), bytes.end())), c["block"].asString());
        CPing read;
        spd2_test::read_all(read, bytes);
        for (::Json::ArrayIndex i = 0; i < c["values"].size(); ++i) {
            EXPECT_EQ(std::bit_cast<uint32_t>(read.beams[i].Intensity()), c["read"][i].asUInt()) << i;
        }
    }
    // No beams: flag set, minimum FLT_MAX, scale -0.0.
    const ByteVector empty = spd2_test::written(CPing(), 9);
    float minimum = 0.0f;
    float scale = 0.0f;
    std::memcpy(&minimum, empty.data() + empty.size() - 8, 4);
    std::memcpy(&scale, empty.data() + empty.size() - 4, 4);
    EXPECT_EQ(minimum, std::numeric_limits<float>::max());
    EXPECT_EQ(std::bit_cast<uint32_t>(scale), 0x80000000u);
    // Values the 16 bits cannot hold give a defined step.
    CPing odd;
    odd.ResizeBeams(3);
    odd.beams[0].SetIntensity(std::numeric_limits<float>::quiet_NaN());
    odd.beams[1].SetIntensity(std::numeric_limits<float>::infinity());
    odd.beams[2].SetIntensity(1.0f);
    CPing read;
    spd2_test::read_all(read, spd2_test::written(odd, 9));
    EXPECT_EQ(read.beams.size(), 3u);
}

TEST(PingRecord, VersionsAndCountsOutsideTheLayoutFail)
{
    REQUIRE_ORACLE();
    CPing p;
    for (int32_t version : {4, 10, -1}) {
        ByteVector out;
        ByteVectorArchive archive(out);
        EXPECT_THROW(p.serialize_to(archive, version), IArchiveException) << version;
        EXPECT_TRUE(out.empty()) << version;
    }
    for (uint8_t version : {0, 10}) {
        ByteVector bytes = record("ping_v9");
        bytes[0] = version;
        CPing read;
        EXPECT_EQ(spd2_test::read_failure(read, bytes), std::make_pair(7, spd2_test::failure_text(7, "SPD PING")));
    }
    // A beam count or raw-offset count beyond the packet fails before allocating.
    ByteVector bytes = record("ping_v9");
    const int32_t huge = 0x7FFFFFFF;
    std::memcpy(bytes.data() + kCurrentHeader - 0, &huge, 4); // raw-offset count
    CPing read;
    EXPECT_EQ(spd2_test::read_failure(read, bytes).first, 7);
    ByteVector legacy = record("ping_v1");
    std::memcpy(legacy.data() + 1 + 8 + 24 + 2 + 4, &huge, 4); // beam count
    EXPECT_EQ(spd2_test::read_failure(read, legacy).first, 7);
    // Every cut of a packet fails in the archive, never elsewhere.
    for (const char* name : {"ping_v5", "ping_v9", "ping_v6"}) {
        const ByteVector whole = record(name);
        for (size_t n = 0; n < whole.size(); ++n) {
            CPing cut;
            EXPECT_EQ(spd2_test::read_failure(cut, ByteVector(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n))).first, 7)
                << name << " cut at " << n;
        }
    }
}

TEST(PingRecord, ManyRawOffsetsUseTheLongCount)
{
    CPing p;
    p.MutableRawOffsets().resize(70000);
    p.MutableRawOffsets()[69999] = {1, 2, 3, 4, 5};
    const ByteVector bytes = spd2_test::written(p, 5);
    const size_t at = 1 + 8 + 12 + 12 + 12 + 2 + 4 + 4 + 2 + 2 + 4 + 4;
    int32_t count = 0;
    uint16_t marker = 0;
    uint32_t long_count = 0;
    std::memcpy(&count, bytes.data() + at, 4);
    std::memcpy(&marker, bytes.data() + at + 4, 2);
    std::memcpy(&long_count, bytes.data() + at + 6, 4);
    EXPECT_EQ(count, 70000);
    EXPECT_EQ(marker, 0xFFFF);
    EXPECT_EQ(long_count, 70000u);
    CPing read;
    spd2_test::read_all(read, bytes);
    EXPECT_EQ(read.RawOffsets(), p.RawOffsets());
}

// A ping keeps its TPU, launch angles and raw offsets in a block made when one is first
// written. The records' headers do not depend on when that happens: the TPU record carries the
// id and time the ping last gave it (set or decoded), the launch-angle record those last set
// (decoding leaves them). Each step is taken by a ping that made the block first and by one
// that makes it only at the end; both against the rule written out here.
TEST(PingRecord, RarePartHeadersDoNotDependOnWhenTheirBlockIsMade)
{
    CPing other;
    other.SetPingId(77);
    other.SetTime(5097600002.5);
    const ByteVector packet = spd2_test::written(other, 9);
    struct Expected {
        uint32_t tpu_id;
        double tpu_time;
        int32_t angles_id;
        double angles_time;
    };
    const auto check = [](const CPing& p, const Expected& e, const char* step) {
        EXPECT_EQ(p.Tpu().ping_id, e.tpu_id) << step;
        EXPECT_EQ(p.Tpu().time, e.tpu_time) << step;
        EXPECT_EQ(p.Angles().ping_id, e.angles_id) << step;
        EXPECT_EQ(p.Angles().time, e.angles_time) << step;
        EXPECT_EQ(p.Angles().version, 2) << step;
    };
    for (const bool early : {true, false}) {
        SCOPED_TRACE(early ? "block made first" : "block made last");
        CPing p;
        if (early) {
            p.MutableRawOffsets();
        }
        EXPECT_EQ(p.HoldsRareParts(), early);
        check(p, {0, 0.0, 0, 0.0}, "new");
        p.SetPingId(41);
        p.SetTime(5097600001.25);
        check(p, {41, 5097600001.25, 41, 5097600001.25}, "set");
        spd2_test::read_all(p, packet);
        check(p, {77, 5097600002.5, 41, 5097600001.25}, "decoded");
        EXPECT_EQ(p.HoldsRareParts(), early) << "a packet without raw offsets makes no block";
        p.MutableTpu();
        EXPECT_TRUE(p.HoldsRareParts());
        check(p, {77, 5097600002.5, 41, 5097600001.25}, "block made");
        p.Clear();
        check(p, {0, 0.0, 0, 0.0}, "cleared");
    }
}

TEST(PingRecord, ReadingDerivesFlagsAndBeamIndex)
{
    REQUIRE_ORACLE();
    CPing p;
    spd2_test::read_all(p, record("ping_v1"));
    // Flags 0x850000: inactive, so the active bit is cleared and every beam gets 0x10000 and
    // the tide-contained bit as the ping has them.
    EXPECT_EQ(p.flags & PingFlags::kActive, 0u);
    for (const BeamFootprint& beam : p.beams) {
        EXPECT_EQ(beam.Status().status & 0x10000u, 0x10000u);
    }
    EXPECT_EQ(p.FindBeam(22), 1);
    EXPECT_EQ(p.FindBeam(static_cast<uint16_t>(-23)), 2);
    EXPECT_EQ(p.FindBeam(99), -1);
    EXPECT_EQ(p.GetBeamQualityById(99), -1);
    EXPECT_EQ(p.GetBeamIntensityById(99), -1.0f);
    EXPECT_FALSE(p.SetBeamQualityById(99, 1));
    EXPECT_EQ(p.GetBeamQualityById(22), 9);
}

TEST(PingRecord, NodeLinkMakesPositionsRelativeAndSurvivesTheNodeGrowing)
{
    CSPDNode node;
    node.node_id = 5;
    CSPDNodeData sample;
    sample.time.SetTotalSeconds(100.0);
    sample.SetPosition(3, 1000.0, 2000.0, -5.0);
    sample.reduced[2] = -6.0;
    sample.tide = 123;
    sample.status = 0x00090000; // inactive and tide contained
    ASSERT_TRUE(node.AddNodeData(sample, false));

    CPing ping;
    ping.tide = 77;
    ping.AttachNodeData(node.SharedRecord(0));
    EXPECT_EQ(ping.tide, 0);
    ping.SetPosition(3, 1001.0, 2002.0, -4.0);
    EXPECT_EQ(ping.validated[0], 1.0);
    EXPECT_EQ(ping.reduced[2], 1.0); // both relative to the validated position
    ping.SetPosition(1, 1001.0, 2002.0, -4.5);
    EXPECT_EQ(ping.reduced[2], 1.5); // the reduced one alone relative to the reduced position
    // The node grows by many samples: the link still reads the same sample.
    for (int i = 1; i < 1000; ++i) {
        CSPDNodeData later = sample;
        later.time.SetTotalSeconds(100.0 + i);
        node.AddNodeData(later, false);
    }
    EXPECT_EQ(ping.GetValidatedPosition().x, 1001.0);
    EXPECT_EQ(ping.GetReducedPosition().z, -4.5);
    EXPECT_FLOAT_EQ(ping.GetTide(), 1.23f);
    // Reading the node again replaces its samples; the ping keeps the one it was given.
    node.Clear();
    EXPECT_EQ(ping.GetValidatedPosition().y, 2002.0);

    CSPDNodeData other = sample;
    other.SetPosition(3, 0.0, 0.0, 0.0);
    ping.AttachNodeData(std::make_shared<CSPDNodeData>(other)); // already linked: ignored
    EXPECT_EQ(ping.GetValidatedPosition().x, 1001.0);

    ping.TakeNodeFlags();
    EXPECT_EQ(ping.flags & 0x00090000u, 0x00090000u);
    EXPECT_EQ(ping.flags & PingFlags::kActive, 0u);

    ping.DetachNodeData();
    EXPECT_EQ(ping.GetNodeLink(), nullptr);
    EXPECT_EQ(ping.validated[0], 1001.0);
    EXPECT_EQ(ping.reduced[2], -4.5);
    EXPECT_EQ(ping.tide, 123);
}

TEST(PingRecord, PositionsAndGettersFollowTheirDefinitions)
{
    CPing p;
    set_position(p.validated, 100.0, 200.0, -10.0);
    set_position(p.reduced, 100.0, 200.0, -11.0);
    p.ResizeBeams(2);
    p.MutableRawOffsets() = {{100, -50, 25, 0, 0}, {0, 0, 0, 0, 0}};
    p.SetBeamPosition(0, 103.0, 199.0, -30.0, false);
    p.SetRawBeamPosition(0, 102.0, 198.0, -31.0, false);
    EXPECT_EQ(p.GetTransducerPosition(0).x, 101.0);
    EXPECT_EQ(p.GetBeamPosition(0).x, 103.0);
    EXPECT_EQ(p.GetBeamPosition(0).z, -30.0);
    EXPECT_EQ(p.GetRawBeamPosition(0).y, 198.0);
    p.second_value = 0.5f;
    EXPECT_EQ(p.GetLoweredTransducerPosition(0).z, -10.0 + 0.25 - 0.5);
    // z only: the height alone is stored, at the large-height resolution.
    p.SetBeamPosition(1, 1e9, 1e9, -20.0, true);
    EXPECT_EQ(p.GetBeamPosition(1).x, 100.0);
    EXPECT_EQ(p.GetBeamPosition(1).z, -20.0);
    EXPECT_EQ(p.beams[1].Status().status & 0x11800000u, 0x01800000u);
    // Mean height over beams 0 and 1 with the transducer offsets.
    EXPECT_DOUBLE_EQ(p.GetMeanBeamHeight(0), (-30.0 + -20.0) / 2.0);

    p.SetTime(40587.0 * 86400.0);
    EXPECT_EQ(p.GetUnixTime(), 0.0);
    p.MutableAngles().beams = {{-16384, 32768}};
    EXPECT_EQ(p.GetLaunchAngle1(0), -90.0);
    EXPECT_EQ(p.GetLaunchAngle2(0), 90.0);
    EXPECT_EQ(p.GetLaunchAngle1(5), 0.0);
    p.sound_velocity = 15005;
    EXPECT_FLOAT_EQ(p.GetSoundVelocity(), 1500.5f);
}

TEST(PingRecord, ShiftMovesToACoarserResolutionWhenNeeded)
{
    CPing p;
    p.flags = 0x10000000; // millimetres
    set_position(p.validated, 10.0, 20.0, 30.0);
    p.ApplyShift(0.001, -0.002, 0.5);
    EXPECT_EQ(p.applied_shift[0], 1);
    EXPECT_EQ(p.applied_shift[2], 500);
    EXPECT_DOUBLE_EQ(p.validated[2], 30.5);
    // 3000 km does not fit millimetres in 32 bits: the shift and the flags step to centimetres,
    // and the shift applied before is carried over into centimetres (1 mm rounds to 0 cm, 500
    // mm to 50 cm) instead of being summed with integers of another unit.
    p.ApplyShift(3e6, 0.0, 0.0);
    EXPECT_EQ(p.flags & 0x11800000u, 0u);
    EXPECT_EQ(p.applied_shift[0], 300000000);
    EXPECT_EQ(p.applied_shift[2], 50);
    EXPECT_DOUBLE_EQ(p.validated[0], 10.001 + 3e6);
}

TEST(PingRecord, SwathEdgesAndBeamRemoval)
{
    CPing p;
    p.flags = PingFlags::kActive;
    p.ResizeBeams(10);
    for (uint32_t i = 0; i < 10; ++i) {
        p.beams[i].SetBeamId(static_cast<int16_t>(i + 1));
        p.beams[i].SetOffsets(5.0 - i, 0.0, 0.0);
    }
    p.RebuildBeamIndex();
    Position3 a, b;
    ASSERT_TRUE(p.GetSwathEdges(a, b));
    EXPECT_EQ(a.x, -4.0); // smallest x: beam 9
    EXPECT_EQ(b.x, 5.0);
    p.MutableRawOffsets().resize(10);
    p.beams[0].SetOffsets(0.0, 0.0, 0.0);
    ASSERT_TRUE(p.GetSwathEdges(a, b));
    EXPECT_EQ(a.x, 0.0); // beams 0 and 9 without looking at the offsets
    EXPECT_EQ(b.x, -4.0);

    ASSERT_TRUE(p.AddAttribute(GetPredefinedPingAttributes()[static_cast<size_t>(PingAttributeId::Quality)]));
    for (uint32_t i = 0; i < 10; ++i) {
        *p.AttributeColumns()[0].table.Value(i) = static_cast<uint8_t>(i);
    }
    ASSERT_TRUE(p.RemoveBeamById(4)); // index 3
    EXPECT_EQ(p.GetBeamCount(), 9u);
    EXPECT_EQ(p.raw_footprints.footprints.size(), 9u);
    EXPECT_EQ(p.Tpu().horizontal.size(), 9u);
    EXPECT_EQ(p.Angles().beams.size(), 9u);
    EXPECT_EQ(p.RawOffsets().size(), 9u);
    EXPECT_EQ(p.AttributeColumns()[0].table.Rows(), 9u);
    EXPECT_EQ(*p.AttributeColumns()[0].table.Value(3), 4);
    EXPECT_EQ(p.FindBeam(5), 3);
    EXPECT_FALSE(p.RemoveBeamById(4));
    p.flags = 0x10000;
    EXPECT_FALSE(p.GetSwathEdges(a, b));
}

namespace {

// The swath's end beams as the ping walked its beams before the walk could be handed in:
// kept here, unchanged, as the reference.
std::pair<size_t, size_t> walked_swath_ends(const CPing& ping)
{
    size_t a = 0;
    size_t b = 0;
    double ax = 0.0, ay = 0.0, az = 0.0;
    double bx = 0.0, by = 0.0, bz = 0.0;
    ping.beams[0].GetOffsets(ax, ay, az);
    ping.beams[0].GetOffsets(bx, by, bz);
    for (size_t i = 1; i < ping.beams.size(); ++i) {
        double x = 0.0, y = 0.0, z = 0.0;
        ping.beams[i].GetOffsets(x, y, z);
        if (x < ax || (x == ax && y < ay)) {
            a = i;
            ax = x;
            ay = y;
        }
        if (x > bx || (x == bx && y > by)) {
            b = i;
            bx = x;
            by = y;
        }
    }
    return {a, b};
}

bool same_bits(const Position3& p, const Position3& q)
{
    return std::bit_cast<uint64_t>(p.x) == std::bit_cast<uint64_t>(q.x) &&
           std::bit_cast<uint64_t>(p.y) == std::bit_cast<uint64_t>(q.y) &&
           std::bit_cast<uint64_t>(p.z) == std::bit_cast<uint64_t>(q.z);
}

} // namespace

// A writer finds the swath's end beams while it stores the offsets, from the values the
// offsets read back as; the ends must be the beams the ping's own walk over its stored offsets
// finds. The cases hold ties in x (decided by y, first of equals kept), offsets that differ as
// given but are stored alike (so ends found from the given values would differ), signed zeros,
// NaN, infinities and values beyond the float range.
TEST(PingRecord, SwathEndsFoundWhileStoringAreThoseOfTheWalk)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> xy;
    };
    const Case cases[] = {
        {"one beam", {{1.5, 2.0}}},
        {"rising x", {{-3.0, 0.0}, {-1.0, 1.0}, {2.0, -1.0}, {4.0, 0.5}}},
        {"falling x", {{4.0, 0.5}, {2.0, -1.0}, {-1.0, 1.0}, {-3.0, 0.0}}},
        {"ties in x decided by y", {{1.0, 5.0}, {1.0, -2.0}, {-1.0, 3.0}, {-1.0, 7.0}, {1.0, 9.0}, {-1.0, 3.0}}},
        {"equal points, first kept", {{2.0, 2.0}, {2.0, 2.0}, {2.0, 2.0}}},
        {"signed zeros", {{0.0, 1.0}, {-0.0, 1.0}, {-0.0, -0.0}, {0.0, 0.0}, {-0.0, 2.0}}},
        // Steps of 2^-22 of the value lie far below the stored floats' resolution: stored, they
        // are 1 and -7, ties decided by y.
        {"apart as given, alike as stored",
         {{1.0, 0.0}, {1.0 + std::ldexp(1.0, -22), 3.0}, {1.0 + std::ldexp(1.0, -21), -3.0}, {-7.0, 0.0},
          {-7.0 - std::ldexp(7.0, -22), 4.0}, {-7.0 + std::ldexp(7.0, -22), -4.0}}},
        {"NaN", {{nan, 0.0}, {1.0, nan}, {1.0, 2.0}, {nan, nan}, {-1.0, 0.0}, {1.0, 0.0}}},
        {"NaN first", {{nan, 1.0}, {3.0, 1.0}, {-3.0, 1.0}}},
        {"infinite and beyond the float range", {{1e300, 0.0}, {inf, -1.0}, {-inf, 1.0}, {-1e39, 2.0}, {3.0e38, 0.0}}},
        {"tiny", {{1e-30, 0.0}, {-1e-30, 0.0}, {1e-6, 1.0}, {-1e-6, -1.0}, {0.0, 0.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPing ping;
        ping.flags = PingFlags::kActive;
        ping.SetPosition(2, 512000.0, 5786000.0, -3.0);
        ping.ResizeBeams(static_cast<uint32_t>(c.xy.size()));
        SwathEnds ends;
        for (size_t i = 0; i < c.xy.size(); ++i) {
            double sx = 0.0, sy = 0.0, sz = 0.0;
            ping.beams[i].SetOffsets(c.xy[i].first, c.xy[i].second, -20.0, sx, sy, sz);
            ends.Take(static_cast<uint32_t>(i), sx, sy);
        }
        const auto [a, b] = walked_swath_ends(ping);
        EXPECT_EQ(ends.Count(), c.xy.size());
        EXPECT_EQ(ends.First(), a);
        EXPECT_EQ(ends.Second(), b);
        Position3 walked_first, walked_second, first, second;
        uint32_t walked_statuses[2] = {};
        uint32_t statuses[2] = {};
        ASSERT_TRUE(ping.GetSwathEdges(walked_first, walked_second, &walked_statuses[0], &walked_statuses[1]));
        ASSERT_TRUE(ping.GetSwathEdges(first, second, ends, &statuses[0], &statuses[1]));
        EXPECT_TRUE(same_bits(first, ping.GetBeamPosition(static_cast<uint32_t>(a))));
        EXPECT_TRUE(same_bits(second, ping.GetBeamPosition(static_cast<uint32_t>(b))));
        EXPECT_TRUE(same_bits(first, walked_first));
        EXPECT_TRUE(same_bits(second, walked_second));
        EXPECT_EQ(statuses[0], walked_statuses[0]);
        EXPECT_EQ(statuses[1], walked_statuses[1]);
        // Ends of another number of beams are not taken: the ping walks its own.
        SwathEnds stale;
        stale.Take(0, 1.0, 1.0);
        if (c.xy.size() != 1) {
            ASSERT_TRUE(ping.GetSwathEdges(first, second, stale));
            EXPECT_TRUE(same_bits(first, walked_first));
            EXPECT_TRUE(same_bits(second, walked_second));
        }
    }
}

TEST(PingRecord, DecodesItsStoredPackets)
{
    REQUIRE_ORACLE();
    auto memory = std::make_shared<RawPingMemory>();
    memory->system_id = 7;
    memory->transducer_id = 2;
    memory->file_info = std::make_shared<SharedFileInfo>();
    memory->file_info->file_index = 3;
    const auto& catalogue = GetPredefinedPingAttributes();
    memory->file_info->attributes = {{catalogue[static_cast<size_t>(PingAttributeId::Quality)], false},
                                     {catalogue[static_cast<size_t>(PingAttributeId::Intensity)], true}};
    memory->packets.push_back({4096, 11, 2010, 9, -1, record("ping_v9")});
    memory->packets.push_back({5000, 12, 2011, 3, -1, record("raw_collection_v3")});
    memory->packets.push_back({6000, 13, 2013, 2, -1, record("launch_v2")});
    memory->packets.push_back({7000, 14, 3000, 1, 0, record("attribute_column")});
    memory->packets.push_back({7100, 15, 3001, 1, 1, record("attribute_column")});
    CPing p(memory, true);
    EXPECT_EQ(p.GetFileOffset(), 4096u);
    EXPECT_EQ(p.GetFileIndex(), 3);
    EXPECT_EQ(p.GetSystemId(), 7u);
    EXPECT_EQ(p.GetTransducerId(), 2u);
    EXPECT_EQ(p.GetBeamCount(), 3u);
    EXPECT_EQ(p.raw_footprints.footprints.size(), 2u);
    EXPECT_EQ(p.Angles().beams.size(), 3u);
    ASSERT_EQ(p.Attributes().Count(), 1); // the unwanted column is skipped
    EXPECT_EQ(p.Attributes().At(0).id, static_cast<int32_t>(PingAttributeId::Intensity));
    EXPECT_EQ(p.AttributeColumns()[0].owner_ping_id, 321u);
    EXPECT_EQ(p.AttributeColumns()[0].table.Rows(), 3u);

    memory->packets.back().attribute_index = 9;
    CPing q;
    EXPECT_THROW(q.Reset(memory, true), std::out_of_range);

    CPing keys;
    keys.SetStreamKeys(11, 12);
    EXPECT_EQ(keys.GetSystemId(), 11u);
    EXPECT_EQ(keys.GetFileIndex(), -1);
}

// The attribute set of a ping is shared by its copies until one of them changes it: each copy
// must keep the columns it had, whichever changes or is cleared.
TEST(PingRecord, CopiesKeepTheirOwnAttributeSets)
{
    const auto& catalogue = GetPredefinedPingAttributes();
    const AttributeDefinition& intensity = catalogue[static_cast<size_t>(PingAttributeId::Intensity)];
    const AttributeDefinition& quality = catalogue[static_cast<size_t>(PingAttributeId::Quality)];
    CPing p;
    EXPECT_TRUE(p.Attributes().Empty());
    EXPECT_EQ(p.Attributes().GetKind(), AttributeSet::Kind::Ping);
    EXPECT_LT(p.Attributes().ColumnOfId(intensity.id), 0);
    p.ResizeBeams(3);
    ASSERT_TRUE(p.AddAttribute(intensity));
    EXPECT_FALSE(p.AddAttribute(intensity)) << "already there";

    CPing q = p;
    ASSERT_TRUE(q.AddAttribute(quality));
    EXPECT_EQ(q.Attributes().Count(), 2);
    EXPECT_EQ(q.AttributeColumns().size(), 2u);
    EXPECT_EQ(p.Attributes().Count(), 1) << "the copy's new column reached its source";
    EXPECT_EQ(p.AttributeColumns().size(), 1u);
    EXPECT_LT(p.Attributes().ColumnOfId(quality.id), 0);

    CPing r = q;
    r.Clear();
    EXPECT_TRUE(r.Attributes().Empty());
    EXPECT_EQ(q.Attributes().Count(), 2) << "clearing a copy emptied its source";
    ASSERT_TRUE(p.AddAttribute(quality));
    EXPECT_EQ(p.Attributes().ColumnOfId(quality.id), 1);
    EXPECT_EQ(q.Attributes().ColumnOfId(quality.id), 1);
    EXPECT_EQ(r.Attributes().Count(), 0);
}

namespace ping_test {

// Encodes pings (and any record) through serialize_to with the requested version.
class RecordFormat final : public GenBin2::IFileFormat {
public:
    std::string format_id() const override { return "PINGTEST"; }
    int32_t format_version() const override { return 1; }
    std::string stream_name(uint32_t) const override { return {}; }
    std::string packet_name(uint32_t) const override { return {}; }
    uint16_t type_code(uint32_t key1) const override { return static_cast<uint16_t>(key1); }
    void* create_object(uint32_t) override { return nullptr; }
    void delete_object(uint32_t, void*) override {}
    std::string describe(const GenBin2::RecordHeader&, const ByteVector&, int32_t) const override { return {}; }
    bool decode(void*, const GenBin2::RecordHeader&, const ByteVector&, ::Json::Value&) override { return false; }
    bool encode(const void* object, uint32_t, uint32_t version, ByteVector& out, ::Json::Value&) override
    {
        out.clear();
        ByteVectorArchive archive(out);
        static_cast<const ISerializable*>(object)->serialize_to(archive, static_cast<int32_t>(version));
        return true;
    }
};

class PoolAccess final : public IPingFileAccess {
public:
    explicit PoolAccess(GenBin2::File* file) : pool(file), modifier(pool) {}
    GenBin2::FilePool& GetFilePool() override { return pool; }
    GenBin2::RecordModifier& GetRecordModifier() override { return modifier; }
    GenBin2::FilePool pool;
    GenBin2::RecordModifier modifier;
};

} // namespace ping_test

TEST(PingRecord, WriteBackRewritesTheStoredPacketInPlace)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "ping_write_back_test.bin";
    std::filesystem::remove(path);
    RecordFormat format;
    GenBin2::File file(&format, 1);
    ASSERT_TRUE(file.open(path, 1, true));
    CPing original;
    original.ResizeBeams(2);
    original.beams[0].SetOffsets(1.0, 2.0, 3.0);
    original.beams[1].SetQuality(1); // qualities stored, so an edited quality keeps the length
    const GenBin2::StreamKey key{2010, 7, 1};
    ASSERT_TRUE(file.append_record(key, 9, &original));
    GenBin2::StreamRecords records;
    ASSERT_TRUE(file.stream_records(key, records));
    ASSERT_EQ(records.records.size(), 1u);
    GenBin2::RecordHeader header;
    ByteVector stored;
    ASSERT_TRUE(file.read_first_bytes(key, header, stored));

    auto memory = std::make_shared<RawPingMemory>();
    memory->file_info = std::make_shared<SharedFileInfo>();
    memory->file_info->file_index = 0;
    memory->packets.push_back({records.records[0].position, header.stream_id, 2010, 9, -1, stored});
    CPing ping(memory, true);
    ping.beams[0].SetQuality(42);
    auto sample = std::make_shared<CSPDNodeData>();
    sample->SetPosition(3, 10.0, 20.0, 30.0);
    ping.SetNodeLink(sample);

    PoolAccess access(&file);
    ASSERT_TRUE(ping.WriteBack(access));
    EXPECT_EQ(ping.GetNodeLink(), nullptr); // folded into the positions
    ByteVector after;
    ASSERT_TRUE(file.read_first_bytes(key, header, after));
    CPing reread;
    spd2_test::read_all(reread, ByteVector(after.begin(), after.begin() + static_cast<ptrdiff_t>(stored.size())));
    EXPECT_EQ(reread.beams[0].Quality(), 42);
    EXPECT_EQ(reread.validated[2], 30.0);

    // A file that is not open for writing is refused.
    file.close();
    ASSERT_TRUE(file.open(path, 2, false));
    EXPECT_FALSE(ping.WriteBack(access));
    file.close();
    EXPECT_FALSE(CPing().WriteBack(access));
    std::filesystem::remove(path);
}
