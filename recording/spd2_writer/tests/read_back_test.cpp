// A recording written by the result writer, read back through the reading side: a collection
// of the file, every ping through the reader (in place), and the stored spatial index against
// a scan of every ping for random areas.
#include "recording/spd2_writer/dtm_writer_spd2.h"
#include "recording/spd2_writer/tests/run_configuration.h"
#include "spd2/records/ping_geometry.h"
#include "spd2/reading/file_collection.h"
#include "spd2/reading/ping_reader.h"
#include "spd2/reading/ping_view.h"
#include "spd2/reading/spatial_index.h"
#include "tools/host_simulator/ping_publisher.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>

// Builds a 120-ping recording and keeps a copy of each result in memory. The writer is closed and
// destroyed before the collection opens the file. One pass of the reader compares the pings with
// the copies and notes each one's file offset and footprint. Those notes are then the reference
// for 1000 random queries on the stored index, with the file offset as the key that ties both
// sides together.
TEST(Spd2ReadBack, TheWrittenRecordingReadsThroughTheReadingSide)
{
    namespace fs = std::filesystem;
    using namespace Vexlo;
    const fs::path folder = fs::temp_directory_path() / ("vexlo_read_back_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path path = folder / "survey.spd2";
    std::vector<Es::PingResult> written;
    {
        spd2_writer_test::RunConfiguration config;
        ResWriter::CDTMWriterSPD2 writer;
        ASSERT_TRUE(writer.Open(config, path.string()));
        for (int k = 0; k < 120; ++k) {
            host_sim::PingOptions options;
            // Beam counts run from 16 to 35 and start again: k = 19 gives 35, k = 20 gives 16.
            // Neighbouring pings therefore differ in beam count.
            options.beams = 16 + k % 20;
            options.systemId = spd2_writer_test::kSystem;
            Es::PingResult r;
            r.FillFrom(host_sim::SyntheticSwath(options).MakePing(k, 1));
            // Set after FillFrom so that it stands. The numbers 1000 to 1119 let the read pass
            // check the order as well as the content.
            r.ping_number = 1000 + k;
            ASSERT_TRUE(writer.AddPingResult(r));
            written.push_back(r);
        }
        ASSERT_TRUE(writer.Close(writer.GetStatistics(), false));
    }
    Spd2::SPDFileCollection collection(std::vector<fs::path>{path}, true, true);
    ASSERT_EQ(collection.Size(), 1u);
    EXPECT_EQ(collection.TotalPingCount(), 120);
    ASSERT_TRUE(collection.LoadSpatialIndex(0));
    const Spd2::SpatialIndex& index = *collection.Entry(0).spatial_index;
    ASSERT_EQ(index.Index().records.size(), 120u);

    struct Scanned {
        uint64_t offset;
        std::optional<cg::rectangle> footprint;
    };
    std::vector<Scanned> pings;
    Spd2::PingReader reader(collection);
    size_t k = 0;
    EXPECT_TRUE(reader.ForEachPing([&](const Spd2::IPing& ping) {
        EXPECT_NE(dynamic_cast<const Spd2::PingView*>(&ping), nullptr);
        // A failed ASSERT here leaves only the lambda, not the test; the ping is then not added,
        // and the size check after the pass stops the test.
        ASSERT_LT(k, written.size());
        EXPECT_EQ(ping.GetPingNumber(), static_cast<uint32_t>(written[k].ping_number));
        ASSERT_EQ(ping.GetBeamCount(), written[k].beams.size());
        const uint32_t last = ping.GetBeamCount() - 1;
        EXPECT_NEAR(ping.GetBeamPosition(last).x, written[k].beams[last].x, 0.002);
        pings.push_back({ping.GetFileOffset(), Spd2::MakePingRegion(ping)});
        ++k;
    }));
    ASSERT_EQ(pings.size(), 120u);

    const auto bounds = collection.GetBounds(Spd2::BoundsKind::A);
    std::mt19937 rng(11);
    // The 20-unit margin around the bounds lets some queries start outside the surveyed area.
    std::uniform_real_distribution<double> x(bounds[0] - 20.0, bounds[2] + 20.0);
    std::uniform_real_distribution<double> y(bounds[1] - 20.0, bounds[3] + 20.0);
    std::uniform_real_distribution<double> size(0.5, 60.0);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    int hits = 0;
    for (int n = 0; n < 1000; ++n) {
        const double a = angle(rng);
        const double qx = x(rng), qy = y(rng);
        const cg::region query = n % 2 == 0
                                     ? cg::region::from_box(qx, qy, qx + size(rng), qy + size(rng))
                                     : cg::region::from_rectangle({qx, qy, size(rng), size(rng), std::cos(a), std::sin(a)});
        // A multiset, so that a ping the index reports twice counts as a difference; a set would
        // hide it.
        std::multiset<uint64_t> want;
        for (const Scanned& p : pings) {
            if (p.footprint && query.intersects(*p.footprint)) {
                want.insert(p.offset);
            }
        }
        std::multiset<uint64_t> got;
        index.Visit(query, [&](uint32_t, uint64_t offset) { got.insert(offset); });
        EXPECT_EQ(got, want) << "query " << n;
        // A negative FirstHit means no ping was hit, which must agree with the scan.
        EXPECT_EQ(index.FirstHit(query) >= 0, !want.empty()) << "query " << n;
        hits += want.empty() ? 0 : 1;
    }
    // Without this, queries that nearly all missed would pass by comparing empty sets.
    EXPECT_GT(hits, 50);
    // A failed ASSERT in the test body returns earlier, so the folder then stays on disk.
    fs::remove_all(folder);
}
