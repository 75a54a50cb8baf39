// The Spd2 result writer: pings published by the host simulator into the shared ring, read by the
// ping reader, written by the writer and read back from the file beam by beam; the close-time
// records; and the stored values that must never wrap or be made up (laser sound velocity, out
// of range values, the beams a reduced ping keeps, "no value" uncertainties, the host's
// sub-ping count, a writer destroyed while open).
#include "platform/ipc/tests/ipc_test_support.h"
#include "recording/mberesult/mbe_buffer_reader.h"
#include "spd2/file/file_format.h"
#include "spd2/records/fix_data.h"
#include "spd2/records/history.h"
#include "recording/spd2_writer/dtm_writer_spd2.h"
#include "recording/spd2_writer/tests/run_configuration.h"
#include "tools/host_simulator/ping_publisher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Vexlo;
using namespace Vexlo::ResWriter;
using MbeResult::CommonPing;
using MbeResult::sXYZData;

namespace dtm_writer_spd2_test {

namespace fs = std::filesystem;

using spd2_writer_test::kSystem;
using spd2_writer_test::kTransducer;
using spd2_writer_test::RunConfiguration;

fs::path scratch(const std::string& name)
{
    return fs::temp_directory_path() / ("vexlo_dtm_writer_" + std::to_string(::getpid()) + "_" + name + ".spd2");
}

// The pings of one stream pair read back with their TPU, raw-footprint and launch-angle packets.
std::vector<Spd2::CPing> read_pings(Spd2::SpdFile& file, int32_t system, int32_t transducer)
{
    std::vector<Spd2::CPing> out;
    auto& f = file.File();
    const uint32_t streams[4] = {Spd2::kStreamPings, Spd2::kStreamRawPings, Spd2::kStreamTpu, Spd2::kStreamLaunchAngles};
    GenBin2::StreamRecords records[4];
    for (int s = 0; s < 4; ++s) {
        f.stream_records({streams[s], static_cast<uint32_t>(system), static_cast<uint32_t>(transducer)}, records[s]);
    }
    for (size_t i = 0; i < records[0].records.size(); ++i) {
        auto memory = std::make_shared<Spd2::RawPingMemory>();
        memory->system_id = static_cast<uint32_t>(system);
        memory->transducer_id = static_cast<uint32_t>(transducer);
        memory->file_info = std::make_shared<Spd2::SharedFileInfo>();
        for (int s = 0; s < 4; ++s) {
            if (i >= records[s].records.size()) {
                continue;
            }
            GenBin2::RecordHeader header;
            EXPECT_TRUE(f.seek_to(records[s].records[i].position));
            EXPECT_TRUE(f.read_record_header(header));
            ByteVector bytes(header.length);
            EXPECT_TRUE(f.read_raw(bytes.data(), bytes.size()));
            memory->packets.push_back({records[s].records[i].position, header.stream_id, streams[s], header.version, -1, bytes});
        }
        out.emplace_back(memory, true);
    }
    return out;
}

uint64_t packets(Spd2::SpdFile& file, uint32_t stream) { return file.CountPackets(stream); }

// One ping result of a few beams, for the cases below.
Es::PingResult small_result(int beams)
{
    host_sim::PingOptions options;
    options.beams = beams;
    options.systemId = kSystem;
    Es::PingResult r;
    r.FillFrom(host_sim::SyntheticSwath(options).MakePing(0, 1));
    return r;
}

struct Written {
    std::vector<Spd2::CPing> pings;
    uint64_t tpu = 0;
    uint64_t launch = 0;
    uint64_t nodes = 0;
    Spd2::MetaData meta;
    Spd2::CHistory history;
};

// Writes the results into a new file with the configuration, closes it and reads it back.
Written write_and_read(const RunConfiguration& config, const std::vector<Es::PingResult>& results,
                       bool* all_added = nullptr)
{
    const fs::path path = scratch("case");
    Written w;
    {
        CDTMWriterSPD2 writer;
        EXPECT_TRUE(writer.Open(config, path.string()));
        bool ok = true;
        for (const auto& r : results) {
            ok = writer.AddPingResult(r) && ok;
        }
        if (all_added != nullptr) {
            *all_added = ok;
        }
        EXPECT_TRUE(writer.Close(writer.GetStatistics(), false));
    }
    Spd2::SpdFile file;
    EXPECT_TRUE(file.Open(path, Spd2::SpdFile::kRead));
    w.pings = read_pings(file, kSystem, kTransducer);
    w.tpu = packets(file, Spd2::kStreamTpu);
    w.launch = packets(file, Spd2::kStreamLaunchAngles);
    w.nodes = packets(file, Spd2::kStreamRefNodes);
    file.ReadMetaData(w.meta);
    file.ReadHistory(w.history);
    file.Close();
    fs::remove(path);
    return w;
}

using HostRing = ipc_test::PrivateFolder;

} // namespace dtm_writer_spd2_test

using namespace dtm_writer_spd2_test;

TEST_F(HostRing, PingsFromTheHostReachTheFileBeamByBeam)
{
    host_sim::PingOptions options;
    options.beams = 200;
    options.heads = 2;
    options.rate = 20.0;
    options.seed = 11;
    options.systemId = kSystem;
    host_sim::PingPublisher host(options);
    ASSERT_TRUE(host.Prepare());
    MbeResult::BufferReader reader;
    reader.Open("MBE_Results", true);

    RunConfiguration config;
    const fs::path path = scratch("round");
    CDTMWriterSPD2 writer;
    ASSERT_TRUE(writer.Open(config, path.string()));
    std::vector<CommonPing> sent;
    constexpr int kPings = 25;
    for (int64_t i = 0; i < kPings; ++i) {
        ASSERT_TRUE(host.Publish(i));
        MbeResult::PingQueue queue;
        ASSERT_TRUE(reader.ReadPings(queue, false, {}));
        ASSERT_EQ(queue.size(), 2u); // one per head
        for (const auto& p : queue) {
            const auto common = std::dynamic_pointer_cast<CommonPing>(p);
            ASSERT_TRUE(common && common->IsValid());
            Es::PingResult r;
            r.FillFrom(*common);
            ASSERT_TRUE(writer.AddPingResult(r));
            sent.push_back(*common);
        }
        if (i % 5 == 0) {
            ASSERT_TRUE(writer.AddFix(sent.back().time, static_cast<int32_t>(100 + i), 1.0, 2.0, 3.0));
        }
    }
    ASSERT_TRUE(writer.Close(writer.GetStatistics(), true));

    Spd2::SpdFile file;
    ASSERT_TRUE(file.Open(path, Spd2::SpdFile::kRead));
    const auto pings = read_pings(file, kSystem, kTransducer);
    ASSERT_EQ(pings.size(), sent.size());
    for (size_t p = 0; p < pings.size(); ++p) {
        const Spd2::CPing& got = pings[p];
        const CommonPing& src = sent[p];
        EXPECT_EQ(got.GetPingId(), static_cast<uint32_t>(src.ping_id));
        EXPECT_EQ(got.ping_number, static_cast<uint32_t>(src.ping_number));
        EXPECT_NEAR(got.GetTotalSeconds(), src.time.GetTotalSeconds(), 1e-6);
        EXPECT_EQ(got.sound_velocity, 15000);
        const Spd2::Position3 v = got.GetValidatedPosition();
        EXPECT_NEAR(v.x, src.node_data.position[0], 0.001);
        EXPECT_NEAR(v.y, src.node_data.position[1], 0.001);
        EXPECT_NEAR(got.GetReducedPosition().z, src.node_data.position[2] - src.node_data.tide, 0.001);
        ASSERT_EQ(got.GetBeamCount(), src.beams.size());
        ASSERT_TRUE(got.HasTpu());
        ASSERT_TRUE(got.HasLaunchAngles());
        for (uint32_t i = 0; i < got.GetBeamCount(); ++i) {
            const sXYZData& b = src.beams[i];
            const Spd2::Position3 at = got.GetBeamPosition(i);
            ASSERT_NEAR(at.x, b.x, 0.002) << p << " " << i;
            ASSERT_NEAR(at.y, b.y, 0.002) << p << " " << i;
            ASSERT_NEAR(at.z, b.z, 0.002) << p << " " << i;
            ASSERT_EQ(got.GetBeamId(i), b.beam_number);
            ASSERT_EQ(got.GetBeamStatus(i).IsActive(), b.rejection == 0) << p << " " << i;
            ASSERT_EQ(got.GetBeamQuality(i), b.head);
            ASSERT_NEAR(got.GetTravelTime(i), b.travel_time, 1e-7);
            ASSERT_NEAR(got.GetHorizontalTpu(i), b.uncertainty1, 0.001);
            ASSERT_NEAR(got.GetVerticalTpu(i), b.uncertainty2, 0.001);
            ASSERT_NEAR(got.GetLaunchAngle1(i), b.launch_across, 180.0 / 32768);
            ASSERT_NEAR(got.GetBeamIntensity(i), b.intensity, 0.01);
        }
    }
    // One node sample per ping time (both heads share it), the fixes, the run's ranges.
    EXPECT_EQ(file.CountPackets(Spd2::kStreamRefNodes), static_cast<uint64_t>(kPings));
    EXPECT_EQ(file.CountPackets(Spd2::kStreamFixes), 5u);
    Spd2::MetaData meta;
    ASSERT_TRUE(file.ReadMetaData(meta));
    EXPECT_EQ(meta.fix_number_minimum, 100);
    EXPECT_EQ(meta.fix_number_maximum, 120);
    EXPECT_FALSE(meta.recording_id.last); // split
    EXPECT_EQ(meta.recording_id.split_sequence, 2);
    // The vessel runs along the line from its start at 2 m/s: KP (metres) = 2 t.
    EXPECT_NEAR(meta.voetmaat_minimum, 0.0, 0.01);
    EXPECT_NEAR(meta.voetmaat_maximum, 2.0 * (kPings - 1) / options.rate, 0.01);
    Spd2::CHistory history;
    ASSERT_TRUE(file.ReadHistory(history));
    ASSERT_EQ(history.items.size(), 3u);
    EXPECT_EQ(history.items[0].action, Spd2::kHistoryRecording);
    EXPECT_EQ(history.items[0].user, "surveyor");
    EXPECT_EQ(history.items[0].comment, "Online Tide Applied");
    EXPECT_EQ(history.items[1].comment, "All Active");
    EXPECT_EQ(history.items[2].action, Spd2::kHistoryTideProcessor);
    EXPECT_NEAR(history.items[0].end.GetTotalSeconds() - history.items[0].start.GetTotalSeconds(), (kPings - 1) / options.rate, 1e-6);
    Spd2::PingIndex index;
    ASSERT_TRUE(file.ReadPingIndex(index));
    ASSERT_EQ(index.records.size(), sent.size());
    GenBin2::StreamRecords stored;
    file.File().stream_records({Spd2::kStreamPings, kSystem, kTransducer}, stored);
    for (size_t i = 0; i < index.records.size(); ++i) {
        EXPECT_EQ(index.records[i].file_offset, stored.records[i].position);
    }
    Spd2::SystemExtentsContainer extents;
    ASSERT_TRUE(file.ReadSystemExtents(extents));
    ASSERT_NE(extents.Find(kSystem, kTransducer), nullptr);
    EXPECT_EQ(extents.Find(kSystem, kTransducer)->raw_count, sent.size() * 200);
    Spd2::CSPDCoverageContainer coverage;
    ASSERT_TRUE(file.ReadCoverage(coverage));
    EXPECT_GE(coverage.polygons.at(kSystem).at(kTransducer).size(), 4u);
    file.Close();
    fs::remove(path);
}

TEST(Spd2ResultWriter, StoredValuesNeverWrapOrAreMadeUp)
{
    RunConfiguration config;
    // A laser's sound velocity (the speed of light in the survey unit, compared with a
    // tolerance): no sound velocity, no TPU and no launch angles.
    for (const double metres : {1.0, 0.3048}) {
        config.metres = metres;
        Es::PingResult r = small_result(4);
        r.surface_sound_velocity = 299792458.0 / metres * (1.0 + 1e-12);
        const Written w = write_and_read(config, {r});
        ASSERT_EQ(w.pings.size(), 1u);
        EXPECT_EQ(w.pings[0].sound_velocity, 0) << metres;
        EXPECT_EQ(w.tpu, 0u) << metres;
        EXPECT_EQ(w.launch, 0u) << metres;
    }
    config.metres = 1.0;
    // Out of range for the stored fields: stored as 0, not wrapped.
    {
        Es::PingResult r = small_result(4);
        r.surface_sound_velocity = 7000.0; // 70000 in 0.1 m/s
        r.tpu_sv_htpu_vtpu[1] = 1000.0;            // 100000 cm
        r.tpu_roll_pitch_heading[0] = -4.0;              // -40000 in 1e-4
        r.tpu_roll_pitch_heading[2] = std::nan("");
        r.beams[0].uncertainty1 = 999.0;   // "no value"
        r.beams[1].uncertainty2 = -999.0;
        r.beams[2].travel_time = 1e6;
        r.node_data.tide = 400.0;           // 40000 cm
        const Written w = write_and_read(config, {r});
        ASSERT_EQ(w.pings.size(), 1u);
        const Spd2::CPing& p = w.pings[0];
        EXPECT_EQ(p.sound_velocity, 0);
        EXPECT_EQ(p.tpu_input.horizontal_tpu, 0);
        EXPECT_EQ(p.tpu_input.roll, 0);
        EXPECT_EQ(p.tpu_input.heading, 0);
        EXPECT_EQ(p.tpu_input.vertical_tpu, 15); // 0.15 m
        EXPECT_EQ(p.GetHorizontalTpu(0), 0.0f);
        EXPECT_EQ(p.GetVerticalTpu(1), 0.0f);
        EXPECT_GT(p.GetVerticalTpu(0), 0.0f);
        EXPECT_EQ(p.GetTravelTime(2), 0.0);
    }
}

TEST(Spd2ResultWriter, BeamSelectionModes)
{
    RunConfiguration config;
    Es::PingResult r = small_result(6);
    r.beams[1].rejection = 256;
    r.beams[2].rejection = 1;
    r.beams[4].status = 0x10000;
    for (auto& b : r.beams) {
        b.launch_across = 10.0;
    }
    struct Case {
        int32_t mode;
        std::vector<int> beams;     // beam numbers kept, in order
        std::vector<bool> active;
        const char* comment;
        uint64_t launch_packets;
    };
    const Case cases[] = {
        // Mode 7 keeps rejection code 0 without the inactive bits, sized by what it keeps: code
        // 256 leaves no default beam at the reference point.
        {7, {1, 4, 6}, {true, true, true}, "Reduced", 0},
        {14, {1, 2, 3, 4, 5, 6}, {true, false, false, true, false, true}, "Flagged Inactive", 1},
        {0, {1, 2, 3, 4, 5, 6}, {true, false, false, true, false, true}, "All Active", 1},
    };
    for (const Case& c : cases) {
        config.mode = c.mode;
        const Written w = write_and_read(config, {r});
        ASSERT_EQ(w.pings.size(), 1u);
        const Spd2::CPing& p = w.pings[0];
        ASSERT_EQ(p.GetBeamCount(), c.beams.size()) << c.mode;
        for (uint32_t i = 0; i < p.GetBeamCount(); ++i) {
            const sXYZData& b = r.beams[static_cast<size_t>(c.beams[i] - 1)];
            EXPECT_EQ(p.GetBeamId(i), c.beams[i]) << c.mode;
            EXPECT_EQ(p.GetBeamStatus(i).IsActive(), c.active[i]) << c.mode << " " << i;
            EXPECT_NEAR(p.GetBeamPosition(i).z, b.z, 0.002) << c.mode << " " << i;
            EXPECT_NEAR(p.GetBeamPosition(i).x, b.x, 0.002) << c.mode << " " << i;
        }
        if (c.mode == 14) {
            EXPECT_EQ(p.GetBeamStatus(1).status & 0x30000u, 0x30000u);
        }
        EXPECT_EQ(w.launch, c.launch_packets) << c.mode;
        ASSERT_EQ(w.history.items.size(), 3u);
        EXPECT_EQ(w.history.items[1].comment, c.comment);
    }
}

// The writer keeps the rows of its last ping's per-beam lists and fills them anew for the next
// ping: nothing of a ping may show in the one after it. Every ping of a sequence whose pings
// differ in every per-beam value (rejected and inactive beams, beam counts going up and down,
// transducer data or none, a depth-only ping) reads back with the beams, raw footprints, raw
// offsets, TPU and launch angles it has when written alone by a writer of its own.
TEST(Spd2ResultWriter, EachPingOfASequenceHasTheBeamsOfThePingWrittenAlone)
{
    std::vector<Es::PingResult> results;
    const int counts[] = {40, 12, 40, 33, 40};
    for (int k = 0; k < 5; ++k) {
        Es::PingResult r = small_result(counts[k]);
        r.beam_transducer_data = k % 2 == 0 ? 1 : 0;
        r.system_type = k == 3 ? 35 : r.system_type; // stored by its depths only
        for (size_t i = 0; i < r.beams.size(); ++i) {
            sXYZData& b = r.beams[i];
            const bool odd = k % 2 == 1;
            b.rejection = (i % 3 == 0) != odd ? (odd ? 256 : 1) : 0;
            b.status = (i % 4 == 1) != odd ? 0x10000u : 0u;
            b.head = k + 1;
            b.intensity = 10.0 * k + static_cast<double>(i);
            b.beam_angle = odd ? -20.0 : 35.0;
            b.travel_time = 0.01 * (k + 1);
            b.uncertainty1 = odd ? -1.0 : 0.2;
            b.uncertainty2 = odd ? 1000.0 : 0.3;
            b.launch_across = odd ? -40.0 : 60.0;
            b.launch_along = odd ? 10.0 : 170.0;
            b.transducer_roll = odd ? 3.0 : -3.0;
        }
        results.push_back(r);
    }
    for (const int32_t mode : {0, 7, 14}) {
        RunConfiguration config;
        config.mode = mode;
        const Written together = write_and_read(config, results);
        ASSERT_EQ(together.pings.size(), results.size()) << mode;
        for (size_t k = 0; k < results.size(); ++k) {
            const Written alone = write_and_read(config, {results[k]});
            ASSERT_EQ(alone.pings.size(), 1u);
            const Spd2::CPing& a = together.pings[k];
            const Spd2::CPing& b = alone.pings[0];
            ASSERT_GT(b.GetBeamCount(), 0u);
            EXPECT_EQ(a.beams, b.beams) << "mode " << mode << " ping " << k;
            EXPECT_EQ(a.raw_footprints.footprints, b.raw_footprints.footprints) << "mode " << mode << " ping " << k;
            EXPECT_EQ(a.RawOffsets(), b.RawOffsets()) << "mode " << mode << " ping " << k;
            EXPECT_EQ(a.Tpu().horizontal, b.Tpu().horizontal) << "mode " << mode << " ping " << k;
            EXPECT_EQ(a.Tpu().vertical, b.Tpu().vertical) << "mode " << mode << " ping " << k;
            EXPECT_EQ(a.Angles().beams, b.Angles().beams) << "mode " << mode << " ping " << k;
        }
    }
}

// A beam's transducer offset, and the bases its raw and validated offsets are stored from, are
// made again only where the transducer's values differ from the beam before. Every beam of a
// ping whose beams share their transducer's values in runs, each run changing one of the five
// (heading, x, y, height, roll; a NaN; 0 and -0; back to earlier values) reads back with the
// offset, footprints and raw footprint it has when written alone.
TEST(Spd2ResultWriter, EachBeamHasTheTransducerOffsetOfTheBeamWrittenAlone)
{
    Es::PingResult r = small_result(2);
    const sXYZData first = r.beams[0];
    r.beam_transducer_data = 1;
    struct Run {
        double heading, x, y, height, roll; // changes from the transducer's own values
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Run runs[] = {
        {0.0, 0.0, 0.0, 0.0, 0.0},    {10.0, 0.0, 0.0, 0.0, 0.0},  {10.0, 0.07, 0.0, 0.0, 0.0},
        {10.0, 0.07, -0.05, 0.0, 0.0}, {10.0, 0.07, -0.05, 0.3, 0.0}, {10.0, 0.07, -0.05, 0.3, 2.5},
        {10.0, 0.07, -0.05, nan, 2.5}, {10.0, 0.07, -0.05, 0.3, 2.5}, {0.0, 0.0, 0.0, 0.0, 0.0},
        {0.0, 0.0, 0.0, 0.0, -0.0},   {0.0, 0.0, 0.0, 0.0, 0.0},   {0.0, 0.0, 0.004, 0.0, 0.0},
    };
    r.beams.clear();
    int number = 1;
    for (const Run& run : runs) {
        for (int k = 0; k < 3; ++k) {
            sXYZData b = first;
            b.beam_number = number;
            b.rejection = number % 5 == 2 ? 1 : 0;
            b.x += 0.3 * number;
            b.transducer_heading = first.transducer_heading + run.heading;
            b.transducer_x = first.transducer_x + run.x;
            b.transducer_y = first.transducer_y + run.y;
            b.transducer_height = first.transducer_height + run.height;
            b.transducer_roll = run.roll;
            r.beams.push_back(b);
            ++number;
        }
    }
    for (const int32_t mode : {0, 7}) {
        RunConfiguration config;
        config.mode = mode;
        const Written together = write_and_read(config, {r});
        ASSERT_EQ(together.pings.size(), 1u);
        const Spd2::CPing& a = together.pings[0];
        uint32_t i = 0;
        for (const sXYZData& beam : r.beams) {
            if (mode == 7 && beam.rejection != 0) {
                continue;
            }
            Es::PingResult one = r;
            one.beams = {beam};
            const Written alone = write_and_read(config, {one});
            ASSERT_EQ(alone.pings.size(), 1u);
            const Spd2::CPing& b = alone.pings[0];
            ASSERT_EQ(b.GetBeamCount(), 1u);
            ASSERT_LT(i, a.GetBeamCount());
            EXPECT_EQ(a.RawOffsets()[i], b.RawOffsets()[0]) << "mode " << mode << " beam " << beam.beam_number;
            EXPECT_EQ(a.beams[i], b.beams[0]) << "mode " << mode << " beam " << beam.beam_number;
            EXPECT_EQ(a.raw_footprints.footprints[i], b.raw_footprints.footprints[0])
                << "mode " << mode << " beam " << beam.beam_number;
            ++i;
        }
        EXPECT_EQ(i, a.GetBeamCount());
    }
}

TEST(Spd2ResultWriter, SubPingsAreBoundByTheBeamsTheyCarry)
{
    RunConfiguration config;
    Es::PingResult r = small_result(4);
    r.system_type = 27;
    r.sub_ping_count = 1000; // the host's count; the beams carry two sub-pings
    const int heads[4] = {1, 1, 2, 2};
    const int numbers[4] = {1, 2, 1, 2};
    for (size_t i = 0; i < 4; ++i) {
        r.beams[i].head = heads[i];
        r.beams[i].beam_number = numbers[i];
    }
    const fs::path path = scratch("subping");
    {
        CDTMWriterSPD2 writer;
        ASSERT_TRUE(writer.Open(config, path.string()));
        ASSERT_TRUE(writer.AddPingResult(r));
        ASSERT_TRUE(writer.Close(writer.GetStatistics(), false));
    }
    Spd2::SpdFile file;
    ASSERT_TRUE(file.Open(path, Spd2::SpdFile::kRead));
    EXPECT_EQ(file.CountPackets(Spd2::kStreamPings), 2u);
    for (int32_t k : {1, 2}) {
        const auto pings = read_pings(file, kSystem, k);
        ASSERT_EQ(pings.size(), 1u) << k;
        ASSERT_EQ(pings[0].GetBeamCount(), 2u);
        EXPECT_NEAR(pings[0].GetBeamPosition(1).z, r.beams[static_cast<size_t>(2 * k - 1)].z, 0.002);
        EXPECT_FALSE(pings[0].HasLaunchAngles());
    }
    file.Close();
    fs::remove(path);
}

TEST(Spd2ResultWriter, RunLifecycle)
{
    RunConfiguration config;
    // Close without Open; adds without a file.
    {
        CDTMWriterSPD2 writer;
        EXPECT_TRUE(writer.Close(writer.GetStatistics(), false));
        EXPECT_FALSE(writer.AddPingResult(small_result(2)));
        EXPECT_FALSE(writer.AddFix(CVEXLOTime(), 1, 0, 0, 0));
        EXPECT_EQ(writer.GetStatistics().ping_count, 1);
    }
    // A run without pings: metadata, survey line, the two history items, empty index,
    // extents and coverage.
    {
        const Written w = write_and_read(config, {});
        EXPECT_TRUE(w.pings.empty());
        EXPECT_EQ(w.meta.fix_number_minimum, 0);
        EXPECT_EQ(w.meta.voetmaat_maximum, 0.0);
        EXPECT_TRUE(w.meta.recording_id.last);
        ASSERT_EQ(w.history.items.size(), 2u);
        EXPECT_EQ(w.history.items[0].comment, "");
    }
    // An unknown system writes nothing and still counts; two results of one node time write
    // one node sample.
    {
        Es::PingResult stranger = small_result(3);
        stranger.system_id = 77;
        Es::PingResult again = small_result(3);
        again.ping_number = 2;
        bool all = true;
        const Written w = write_and_read(config, {small_result(3), stranger, again}, &all);
        EXPECT_FALSE(all);
        EXPECT_EQ(w.pings.size(), 2u);
        EXPECT_EQ(w.nodes, 1u);
    }
    // A writer destroyed while open closes its file completely.
    const fs::path path = scratch("destroyed");
    {
        CDTMWriterSPD2 writer;
        ASSERT_TRUE(writer.Open(config, path.string()));
        ASSERT_TRUE(writer.AddPingResult(small_result(5)));
        ASSERT_TRUE(writer.AddFix(CVEXLOTime(sDaySeconds{61388, 0, 36000.0}), 42, 1, 2, 3));
    }
    Spd2::SpdFile file;
    ASSERT_TRUE(file.Open(path, Spd2::SpdFile::kRead));
    Spd2::PingIndex index;
    EXPECT_TRUE(file.ReadPingIndex(index));
    EXPECT_EQ(index.records.size(), 1u);
    EXPECT_TRUE(file.HasCoverage());
    EXPECT_TRUE(file.HasSystemExtents());
    Spd2::MetaData meta;
    ASSERT_TRUE(file.ReadMetaData(meta));
    EXPECT_EQ(meta.fix_number_minimum, 42);
    EXPECT_EQ(meta.fix_number_maximum, 42);
    file.Close();
    fs::remove(path);
}

TEST(Spd2ResultWriter, ReferenceNodeSample)
{
    struct Case {
        double heading;
        double reference;
        double expected;
    };
    // Heading minus reference into [0, 360): hand-computed.
    const Case headings[] = {{370.0, 5.0, 5.0}, {-10.0, 0.0, 350.0}, {10.0, 20.0, 350.0}, {7205.0, 0.0, 5.0},
                             {-7205.0, 0.0, 355.0}, {360.0, 0.0, 0.0}, {std::nan(""), 0.0, 0.0}};
    for (const Case& c : headings) {
        Es::PingResult r = small_result(1);
        r.node_data.motion[8] = c.heading;
        r.node_data.heading_reference = c.reference;
        const Spd2::CSPDNode node = CDTMWriterSPD2::BuildReferenceNode(r);
        ASSERT_EQ(node.RecordCount(), 1u);
        EXPECT_NEAR(node.Record(0).heading, c.expected, 1e-4) << c.heading << " " << c.reference;
    }
    Es::PingResult r = small_result(1);
    r.node_data.tide = 1.125; // 112.5 cm rounds away from zero
    r.node_data.position[2] = 10.0;
    MbeResult::SetNodeResultInt(r.node_result[0], 28, 0x12345678);
    MbeResult::SetNodeResultInt(r.node_result[0], 428, 555);
    r.node_data.node_id = 0x10003;
    const Spd2::CSPDNodeData s = CDTMWriterSPD2::BuildReferenceNode(r).Record(0);
    EXPECT_EQ(s.tide, 113);
    EXPECT_EQ(s.adjustment_id, 0x5678);
    EXPECT_EQ(s.node_id, 3);
    EXPECT_EQ(s.status & 0xF0000u, 0xC0000u); // tide contained, active
    EXPECT_DOUBLE_EQ(s.reduced[2], 10.0 - 1.125);
    EXPECT_DOUBLE_EQ(s.validated[2], 10.0);
    int32_t pitch_obs = 0;
    std::memcpy(&pitch_obs, s.attributes.Bytes().data() + s.attributes.Layout().column_offset[1], 4);
    EXPECT_EQ(pitch_obs, 555);
    // Rounded half away from zero near both ends of the stored int16 centimetres; a value whose
    // rounding falls outside is stored as 0.
    const std::pair<double, int16_t> tides[] = {{327.674, 32767}, {327.676, 0},  {-327.684, -32768}, {-327.686, 0},
                                                {-0.125, -13},    {0.0049, 0},   {1e300, 0},         {-1e300, 0}};
    for (const auto& [metres, stored] : tides) {
        r.node_data.tide = metres;
        EXPECT_EQ(CDTMWriterSPD2::BuildReferenceNode(r).Record(0).tide, stored) << metres;
    }
    r.node_data.tide_valid = 0;
    const Spd2::CSPDNodeData untided = CDTMWriterSPD2::BuildReferenceNode(r).Record(0);
    EXPECT_EQ(untided.tide, 0);
    EXPECT_DOUBLE_EQ(untided.reduced[2], 10.0);
}

namespace dtm_writer_spd2_test {

// What the statistics hold of the beams: their box (low x, y, z, high x, y, z), count and pings.
struct Seen {
    Spd2::Box box{};
    uint32_t beams = 0;
    int32_t pings = 0;
};

Seen seen(const Statistics& s)
{
    Seen out;
    EXPECT_EQ(s.extents.entries.size(), 1u);
    if (!s.extents.entries.empty()) {
        out.box = s.extents.entries[0].raw_box;
        out.beams = s.extents.entries[0].raw_count;
    }
    out.pings = s.ping_count;
    return out;
}

std::vector<uint8_t> whole_file(const fs::path& path)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(fs::file_size(path)));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
        EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    return bytes;
}

} // namespace dtm_writer_spd2_test

// The recording hands a ping's beams to the writer where the ping keeps them, beside a result
// that holds none. The file must be the one the result holding those beams gives, for every
// kind of ping and beam selection, and the statistics' box must take in every beam, also those
// mode 7 leaves out of the file (checked against a plain min/max over the beams).
TEST(Spd2ResultWriter, BeamsHandedOnApartWriteTheSameFileAndStatistics)
{
    struct Case {
        int32_t mode;
        int32_t system_type;
        uint8_t transducer_data;
    };
    const Case cases[] = {{0, 1, 1}, {0, 1, 0}, {7, 1, 1}, {14, 1, 1}, {0, 35, 1}, {7, 35, 0}, {0, 27, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", system type " << c.system_type
                                        << ", transducer data " << int{c.transducer_data});
        RunConfiguration config;
        config.mode = c.mode;
        std::vector<Es::PingResult> results;
        for (int k = 0; k < 3; ++k) {
            host_sim::PingOptions options;
            options.beams = 9;
            options.systemId = kSystem;
            Es::PingResult r;
            r.FillFrom(host_sim::SyntheticSwath(options).MakePing(k, 1));
            r.system_type = c.system_type;
            r.beam_transducer_data = c.transducer_data;
            r.sub_ping_count = 2;
            // A rejected beam far outside the others, an inactive one, and a beam at -0.
            r.beams[2].rejection = 1;
            r.beams[2].x += 500.0 + k;
            r.beams[2].z -= 40.0;
            r.beams[5].status = 0x10000;
            r.beams[5].y -= 300.0;
            r.beams[7].z = -0.0;
            if (c.system_type == 27) {
                for (size_t i = 0; i < r.beams.size(); ++i) {
                    r.beams[i].head = static_cast<int32_t>(i % 2) + 1;
                    r.beams[i].beam_number = static_cast<int32_t>(i / 2 % 2) + 1;
                }
            }
            results.push_back(r);
        }
        const fs::path whole = scratch("whole");
        const fs::path apart = scratch("apart");
        Seen whole_seen;
        Seen apart_seen;
        {
            CDTMWriterSPD2 writer;
            ASSERT_TRUE(writer.Open(config, whole.string()));
            for (const auto& r : results) {
                ASSERT_TRUE(writer.AddPingResult(r));
            }
            whole_seen = seen(writer.GetStatistics());
            ASSERT_TRUE(writer.Close(writer.GetStatistics(), false));
        }
        {
            CDTMWriterSPD2 writer;
            ASSERT_TRUE(writer.Open(config, apart.string()));
            for (const auto& r : results) {
                // The result's own beams are something else entirely and must not be read.
                Es::PingResult header = r;
                header.beams.assign(2, sXYZData{});
                ASSERT_TRUE(writer.AddPingResult(header, r.beams));
            }
            apart_seen = seen(writer.GetStatistics());
            ASSERT_TRUE(writer.Close(writer.GetStatistics(), false));
        }
        EXPECT_TRUE(whole_file(whole) == whole_file(apart));
        double low[3] = {INFINITY, INFINITY, INFINITY};
        double high[3] = {-INFINITY, -INFINITY, -INFINITY};
        uint32_t count = 0;
        for (const auto& r : results) {
            for (const sXYZData& b : r.beams) {
                const double v[3] = {b.x, b.y, b.z};
                for (int a = 0; a < 3; ++a) {
                    low[a] = std::min(low[a], v[a]);
                    high[a] = std::max(high[a], v[a]);
                }
                ++count;
            }
        }
        for (const Seen& s : {whole_seen, apart_seen}) {
            EXPECT_EQ(s.beams, count);
            EXPECT_EQ(s.pings, 3);
            for (size_t a = 0; a < 3; ++a) {
                EXPECT_EQ(s.box[a], low[a]) << a;
                EXPECT_EQ(s.box[a + 3], high[a]) << a;
            }
        }
        fs::remove(whole);
        fs::remove(apart);
    }
}

// The statistics' box of a ping comes from the walk that stores its beams (x and y side by
// side there). It must be the box of std::min and std::max taken beam by beam from the first,
// bit for bit: NaN where a plain walk keeps it or passes it by, and the zero whose sign the
// plain walk keeps when +0 and -0 meet.
TEST(Spd2ResultWriter, StatisticsBoxOfTheStoringWalkIsThePlainWalksBitForBit)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Special {
        size_t beam;
        int axis; // 0 x, 1 y, 2 z
        double value;
    };
    struct Case {
        std::vector<Special> specials;
        double z_sign; // the other beams' z: below the zeros (-1) or above them (+1)
    };
    const std::vector<Case> cases = {
        {{{0, 0, nan}}, -1.0},                           // the walk starts at NaN
        {{{3, 1, nan}, {5, 2, nan}}, -1.0},              // NaN met on the way
        {{{8, 0, nan}, {8, 1, nan}, {8, 2, nan}}, 1.0},  // NaN met last
        {{{0, 0, 0.0}, {1, 0, -0.0}, {2, 1, -0.0}, {3, 1, 0.0}, {0, 2, -0.0}, {4, 2, 0.0}}, -1.0},
        {{{0, 1, -0.0}, {1, 1, 0.0}, {6, 0, nan}, {0, 2, 0.0}, {7, 2, -0.0}}, 1.0},
    };
    for (const int32_t mode : {0, 7}) {
        for (size_t c = 0; c < cases.size(); ++c) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", case " << c);
            host_sim::PingOptions options;
            options.beams = 9;
            options.systemId = kSystem;
            Es::PingResult r;
            r.FillFrom(host_sim::SyntheticSwath(options).MakePing(0, 1));
            r.beams[4].rejection = 1; // left out of the file in mode 7, never out of the box
            for (size_t i = 0; i < r.beams.size(); ++i) {
                // Zeros are the extremes where they are put: x and y above them, z on one side.
                r.beams[i].x = 1.0 + static_cast<double>(i);
                r.beams[i].y = 2.0 + static_cast<double>(i);
                r.beams[i].z = cases[c].z_sign * (1.0 + static_cast<double>(i));
            }
            for (const Special& sp : cases[c].specials) {
                double* axes[3] = {&r.beams[sp.beam].x, &r.beams[sp.beam].y, &r.beams[sp.beam].z};
                *axes[sp.axis] = sp.value;
            }
            double low[3] = {r.beams[0].x, r.beams[0].y, r.beams[0].z};
            double high[3] = {low[0], low[1], low[2]};
            for (const sXYZData& b : r.beams) {
                const double v[3] = {b.x, b.y, b.z};
                for (int a = 0; a < 3; ++a) {
                    low[a] = std::min(low[a], v[a]);
                    high[a] = std::max(high[a], v[a]);
                }
            }
            RunConfiguration config;
            config.mode = mode;
            const fs::path path = scratch("box");
            CDTMWriterSPD2 writer;
            ASSERT_TRUE(writer.Open(config, path.string()));
            ASSERT_TRUE(writer.AddPingResult(r));
            const Seen s = seen(writer.GetStatistics());
            for (size_t a = 0; a < 3; ++a) {
                EXPECT_EQ(std::bit_cast<uint64_t>(s.box[a]), std::bit_cast<uint64_t>(low[a])) << "low " << a;
                EXPECT_EQ(std::bit_cast<uint64_t>(s.box[a + 3]), std::bit_cast<uint64_t>(high[a])) << "high " << a;
            }
            ASSERT_TRUE(writer.Close(writer.GetStatistics(), false));
            fs::remove(path);
        }
    }
}

// The writer finds each ping's swath ends for the coverage while it stores the beams. The
// coverage written must be the one built from the pings as read back, each of which walks its
// stored offsets. The beams lie a micrometre apart across x, far below the stored offsets'
// resolution, with y falling: stored, their x are alike and y decides the ends, where the
// values as given would pick the opposite beams. Without transducer data (so no raw offsets
// choose the ends), and in every beam selection mode.
TEST(Spd2ResultWriter, CoverageTakesTheSwathEndsOfTheStoredOffsets)
{
    for (const int32_t mode : {0, 7, 14}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        RunConfiguration config;
        config.mode = mode;
        const fs::path path = scratch("ends");
        {
            CDTMWriterSPD2 writer;
            ASSERT_TRUE(writer.Open(config, path.string()));
            for (int k = 0; k < 4; ++k) {
                host_sim::PingOptions options;
                options.beams = 9;
                options.systemId = kSystem;
                Es::PingResult r;
                r.FillFrom(host_sim::SyntheticSwath(options).MakePing(k * 50, 1));
                r.beam_transducer_data = 0;
                const double x = r.beams[4].x;
                const double y = r.beams[4].y;
                for (size_t i = 0; i < r.beams.size(); ++i) {
                    r.beams[i].x = x + 1e-6 * static_cast<double>(i);
                    r.beams[i].y = y - static_cast<double>(i);
                    r.beams[i].rejection = 0;
                    r.beams[i].status = 0;
                }
                ASSERT_TRUE(writer.AddPingResult(r));
            }
            ASSERT_TRUE(writer.Close(writer.GetStatistics(), false));
        }
        Spd2::SpdFile file;
        ASSERT_TRUE(file.Open(path, Spd2::SpdFile::kRead));
        Spd2::CSPDCoverageContainer written;
        ASSERT_TRUE(file.ReadCoverage(written));
        const std::vector<Spd2::CPing> pings = read_pings(file, kSystem, kTransducer);
        file.Close();
        fs::remove(path);
        ASSERT_EQ(pings.size(), 4u);
        Spd2::CoverageBuilder builder;
        for (const Spd2::CPing& ping : pings) {
            ASSERT_TRUE(ping.RawOffsets().empty());
            builder.AddPing(kSystem, kTransducer, ping);
        }
        Spd2::CSPDCoverageContainer expected;
        Spd2::NoCoverageReducer reducer;
        builder.Finish(expected, reducer);
        ASSERT_FALSE(expected.polygons.at(kSystem).at(kTransducer).empty());
        EXPECT_TRUE(written == expected);
    }
}
