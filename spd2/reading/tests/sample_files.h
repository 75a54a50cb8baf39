// Processed-sounding files for the reading tests, written through the file object as the
// recording writer writes them: pings with their raw footprints, the ping index, the system
// extents and one history item per file.
#pragma once

#include "spd2/file/spd_file.h"
#include "spd2/records/extents_filler.h"
#include "spd2/records/history.h"
#include "spd2/records/metadata.h"
#include "spd2/records/node_data.h"
#include "spd2/records/ping.h"
#include "spd2/records/ping_index.h"
#include "spd2/records/system.h"

#include <gtest/gtest.h>

#include "serialization/tests/archive_test_helpers.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace spd2_reading_test {

namespace fs = std::filesystem;

struct Scratch {
    explicit Scratch(const std::string& name)
    {
        folder = fs::temp_directory_path() / ("vexlo_spd2_reading_" + name + "_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    ~Scratch() { fs::remove_all(folder); }
    fs::path folder;
};

struct SampleOptions {
    int pings = 50;
    uint32_t systems = 1;       // system ids 10, 11, ...
    double x0 = 500000.0;       // where the swaths start
    double y0 = 5700000.0;
    double start = 1.7e9;       // history start, Unix seconds
    double span = 600.0;        // history end - start (negative: end before start)
    int empty_every = 0;        // every k-th ping without beams (0: none)
    bool with_history = true;
    uint32_t seed = 1;
    bool grid = false;            // ping k at y = k, beam j at x = j exactly (from the origin)
    int32_t extra_system = -1;    // an extents entry of a system without pings
};

inline CVEXLOTime unix_time(double seconds)
{
    CVEXLOTime t;
    t.SetTotalSeconds(seconds + 40587.0 * 86400.0);
    return t;
}

// A ping of a swath across the track at (x, y), heading turning slowly.
inline Vexlo::Spd2::CPing swath_ping(std::mt19937& rng, double x, double y, double heading, uint32_t beams, uint32_t id)
{
    using namespace Vexlo::Spd2;
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    CPing ping;
    ping.SetTime(1.7e9 + 40587.0 * 86400.0 + id * 0.5);
    ping.SetPingId(id);
    ping.ping_number = id;
    ping.SetPosition(3, x, y, -2.0);
    ping.flags = 0x00040000;
    ping.ResizeBeams(beams);
    for (uint32_t j = 0; j < beams; ++j) {
        const double across = (static_cast<double>(j) - beams / 2.0) * 1.5;
        const double dx = across * std::cos(heading + M_PI / 2) + jitter(rng);
        const double dy = across * std::sin(heading + M_PI / 2) + jitter(rng);
        ping.beams[j].SetBeamId(static_cast<int16_t>(j + 1));
        ping.beams[j].SetOffsets(dx, dy, -20.0 - 0.01 * j);
        ping.beams[j].SetStatus(j % 7 == 0 ? 0x00030000u : 0x00040000u, 0);
        ping.raw_footprints.footprints[j].SetOffsets(dx, dy, -20.0);
    }
    return ping;
}

// Writes a file; the offsets of the validated-ping packets in ping order.
inline std::vector<uint32_t> write_sample(const fs::path& path, const SampleOptions& o)
{
    using namespace Vexlo::Spd2;
    std::mt19937 rng(o.seed);
    SpdFile file;
    EXPECT_TRUE(file.Open(path, SpdFile::kCreate));
    PingIndex index;
    SystemExtentsContainer extents;
    ExtentsFiller filler(extents);
    std::vector<uint32_t> offsets;
    for (int k = 0; k < o.pings; ++k) {
        const uint32_t system = 10 + static_cast<uint32_t>(k) % o.systems;
        const bool empty = o.empty_every > 0 && k % o.empty_every == 0;
        const double heading = 0.3 + 0.002 * k;
        CPing ping = swath_ping(rng, o.x0 + 4.0 * k * std::cos(heading), o.y0 + 4.0 * k * std::sin(heading), heading,
                                empty ? 0 : 40, static_cast<uint32_t>(k));
        if (o.grid) {
            ping.SetPosition(3, 0.0, static_cast<double>(k), 0.0);
            for (uint32_t j = 0; j < ping.GetBeamCount(); ++j) {
                ping.beams[j].SetOffsets(static_cast<double>(j), 0.0, -10.0);
                ping.raw_footprints.footprints[j].SetOffsets(static_cast<double>(j), 0.0, -10.0);
            }
        }
        filler.Add(static_cast<int32_t>(system), 1, ping);
        EXPECT_TRUE(file.WritePing(static_cast<int32_t>(system), 1, ping, 0));
        const uint64_t at = static_cast<uint64_t>(file.LastPacketPosition());
        offsets.push_back(static_cast<uint32_t>(at));
        index.AddPing(system, 1, at, ping);
        EXPECT_TRUE(file.WritePing(static_cast<int32_t>(system), 1, ping, 2));
    }
    if (o.with_history) {
        EXPECT_TRUE(file.WriteHistoryItem(CHistoryItem(kHistoryRecording, unix_time(o.start), unix_time(o.start + o.span))));
    }
    if (o.extra_system >= 0) {
        SystemExtents& extra = filler.FindOrAdd(o.extra_system, 1);
        extra.validated_count = 10;
        extra.validated_box = {1.0, 1.0, -1.0, 2.0, 2.0, 0.0};
    }
    EXPECT_TRUE(file.WritePingIndex(index));
    EXPECT_TRUE(file.WriteSystemExtents(extents));
    EXPECT_TRUE(file.Close());
    return offsets;
}

// Twelve pings of system 10, transducer 1 (5 beams, half a second apart from 1.7e9 Unix
// seconds), whose transducer rides on node 3 (metadata), with a node-3 sample at each ping's
// time of tide 10 k cm for ping k, and samples of another node (tide -999 cm) beside them.
inline void write_node_sample(const fs::path& path)
{
    using namespace Vexlo::Spd2;
    SpdFile file;
    ASSERT_TRUE(file.Open(path, SpdFile::kCreate));
    MetaData meta;
    CSystem system;
    system.system_id = 10;
    CTransducer transducer;
    transducer.system_id = 10;
    transducer.transducer_id = 1;
    transducer.node_id = 3;
    system.AddTransducer(transducer);
    meta.systems.push_back(system);
    ASSERT_TRUE(file.WriteMetaData(meta));
    std::mt19937 rng(1);
    for (uint32_t k = 0; k < 12; ++k) {
        CSPDNodeData sample;
        sample.object_id = 3;
        sample.time = unix_time(1.7e9 + 0.5 * k);
        sample.tide = static_cast<int16_t>(10 * k);
        ASSERT_TRUE(file.WriteNodeData(3, -1, sample));
        CSPDNodeData other = sample;
        other.tide = -999;
        ASSERT_TRUE(file.WriteNodeData(4, -1, other));
        ASSERT_TRUE(file.WritePing(10, 1, swath_ping(rng, 500000.0, 5700000.0 + k, 0.0, 5, k), 0));
    }
    ASSERT_TRUE(file.WriteHistoryItem(CHistoryItem(kHistoryRecording, unix_time(1.7e9), unix_time(1.7e9 + 6))));
    ASSERT_TRUE(file.Close());
}

// The whole file of the independent writer (spd2/tests/data/spd2_oracle.py, Python's struct):
// two pings of system 7, transducer 2, the first with TPU, launch angles and an "Intensity"
// attribute packet, the second with its attribute packet only; metadata of systems -7 and 9.
// The caller checks that Python is there (VEXLO_REQUIRE_PYTHON).
inline void write_independent_file(const fs::path& path)
{
    const fs::path data = fs::path(VEXLO_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "tests" / "data";
    const std::vector<std::string> out = vexlo_test::run_python(
        "import sys\nsys.path.insert(0, '" + fs::absolute(data).string() +
        "')\nimport spd2_oracle as o\nprint(o.build_file()[0].hex())\n");
    ASSERT_EQ(out.size(), 1u);
    const Vexlo::ByteVector bytes = archive_test::from_hex(out[0]);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

} // namespace spd2_reading_test
