// The bytes the result writer puts on disk for a fixed sequence of ping results, pinned to stored
// files: a change made for speed (bulk encoding, shared beam positions, buffered link patching,
// reused buffers) must not change a single byte. Each selection mode has its own file; the
// pings carry rejected beams, inactive beams, "no value" uncertainties, transducer offsets and
// two reference-node positions. On a mismatch the written file is kept in the temporary folder
// for comparison.
#include "recording/spd2_writer/dtm_writer_spd2.h"
#include "testing/test_paths.h"
#include "tools/host_simulator/ping_publisher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace written_bytes_test {

namespace fs = std::filesystem;
using namespace Vexlo;

constexpr int32_t kSystem = 4100;

class PinnedConfiguration : public ResWriter::IConfiguration {
public:
    explicit PinnedConfiguration(int32_t mode) : mode_(mode)
    {
        meta.configuration.project_name = "Pinned";
        meta.configuration.user_name = "surveyor";
        Spd2::CSystem system;
        system.name = "Multibeam";
        system.system_id = kSystem;
        system.type = 1;
        Spd2::CTransducer transducer;
        transducer.system_id = kSystem;
        transducer.transducer_id = 1;
        system.AddTransducer(transducer);
        meta.systems.push_back(system);
        line.AddPoint(512000.0, 5786000.0, 0.0);
        line.AddPoint(513000.0, 5787000.0, 0.0);
    }
    double GetMetersPerUnit() const override { return 1.0; }
    int32_t GetBeamSelectionMode() const override { return mode_; }
    const CSurveyLine* GetSurveyLine() const override { return &line; }
    Spd2::MetaData CreateMetaData() const override { return meta; }

    Spd2::MetaData meta;
    CSurveyLine line;

private:
    int32_t mode_;
};

// Five pings of 48 beams; every beam value is set here, so the pinned bytes depend on the
// simulator only for the ping-level fields.
std::vector<Es::PingResult> ping_sequence()
{
    host_sim::PingOptions options;
    options.beams = 48;
    options.systemId = kSystem;
    host_sim::SyntheticSwath swath(options);
    std::vector<Es::PingResult> out;
    for (int k = 0; k < 5; ++k) {
        Es::PingResult r;
        r.FillFrom(swath.MakePing(k, 1));
        r.beam_transducer_data = 1;
        for (size_t i = 0; i < r.beams.size(); ++i) {
            MbeResult::sXYZData& b = r.beams[i];
            const double t = static_cast<double>(i) - 23.5;
            b.beam_number = static_cast<int32_t>(i) + 1;
            b.x = 512100.0 + 0.73 * t + 3.1 * k;
            b.y = 5786100.0 - 0.41 * t + 2.9 * k;
            b.z = -20.0 - 0.05 * t * t / 10.0 + 0.01 * k;
            b.intensity = 40.0 + static_cast<double>((i * 7) % 13);
            b.rejection = i % 9 == 4 ? 1 : i % 17 == 8 ? 256 : 0;
            b.status = i % 11 == 5 ? 0x10000u : 0u;
            b.beam_angle = 1.5 * t;
            b.tilt_angle = 0.25;
            b.transducer_roll = -0.5 * t;
            b.footprint_roll = 0.75;
            b.transducer_heading = 0.1 * static_cast<double>(i);
            b.transducer_x = 512100.0 + 0.2 * k;
            b.transducer_y = 5786100.0 + 0.3 * k;
            b.transducer_height = 1.25;
            b.travel_time = 0.027 + 0.0001 * static_cast<double>(i);
            b.uncertainty1 = i % 13 == 6 ? 999.0 : 0.05 + 0.001 * static_cast<double>(i);
            b.uncertainty2 = i % 7 == 2 ? -1.0 : 0.08 + 0.002 * static_cast<double>(i);
            b.launch_across = 1.75 * t;
            b.launch_along = 0.5;
        }
        out.push_back(r);
    }
    return out;
}

std::vector<char> file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace written_bytes_test

TEST(Spd2WrittenBytes, FixedPingSequenceMatchesThePinnedFile)
{
    using namespace written_bytes_test;
    const std::vector<Es::PingResult> pings = ping_sequence();
    for (const int32_t mode : {0, 7, 14}) {
        const std::string name = "pinned_mode" + std::to_string(mode) + ".spd2";
        const fs::path written = fs::temp_directory_path() / ("vexlo_written_bytes_" + std::to_string(::getpid()) + "_" + name);
        {
            PinnedConfiguration config(mode);
            ResWriter::CDTMWriterSPD2 writer;
            ASSERT_TRUE(writer.Open(config, written.string()));
            for (const Es::PingResult& r : pings) {
                ASSERT_TRUE(writer.AddPingResult(r));
            }
            writer.AddFix(pings.front().time, 7, 512100.0, 5786100.0, 0.0);
            ASSERT_TRUE(writer.Close(writer.GetStatistics(), false));
        }
        const fs::path pinned = fs::path(vexlo_test::data_dir()) / name;
        ASSERT_TRUE(fs::exists(pinned)) << pinned << " is missing; written: " << written;
        const std::vector<char> expected = file_bytes(pinned);
        const std::vector<char> got = file_bytes(written);
        ASSERT_EQ(got.size(), expected.size()) << name << " differs in size; kept " << written;
        size_t first = 0;
        while (first < got.size() && got[first] == expected[first]) {
            ++first;
        }
        ASSERT_EQ(first, got.size()) << name << " differs first at byte " << first << "; kept " << written;
        fs::remove(written);
    }
}
