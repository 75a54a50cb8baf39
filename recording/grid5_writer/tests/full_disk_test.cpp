// The Grid5 writer on a full disk (a file size limit refuses the writes past it): the first
// refused write ends the recording into the grid after a bounded number of writes, is noted as
// lost output, and leaves a file that the independent reader (read_grid.py) walks whole.
#include "writer_test_support.h"

#include "foundation/logging/output_failures.h"
#include "grid5/cell_access.h"

#include <csignal>
#include <sys/resource.h>

namespace {

using namespace Vexlo::Grid5;
using namespace grid5_writer_test;
using Vexlo::MbeResult::CommonPing;

double g5fd_clock()
{
    return 1.7e9;
}

// Writes that would take a file past `limit` bytes fail (EFBIG) until the guard ends.
class g5fd_size_limit {
public:
    explicit g5fd_size_limit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved_;
        small.rlim_cur = limit;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~g5fd_size_limit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, handler_);
    }
    bool ok() const { return ok_; }

private:
    struct rlimit saved_ {};
    void (*handler_)(int) = SIG_DFL;
    bool ok_ = false;
};

// One ping whose beams lie 200 m apart: each needs partitions of its own at the finest levels.
std::shared_ptr<CommonPing> g5fd_spread_ping(int beams, double y)
{
    std::vector<Vexlo::MbeResult::sXYZData> points;
    for (int i = 0; i < beams; ++i) {
        points.push_back(beam(1000.5 + 200.0 * i, y, -10.0 - i));
    }
    return std::make_shared<CommonPing>(ping_of(points));
}

// The reader's summary of the file, checked for a whole structure: tags to the end marker, each
// chain as long as its count, every partition inside the data area and listed in the directory.
void g5fd_expect_whole(const std::filesystem::path& file, const std::string& label)
{
    const std::filesystem::path root =
        std::filesystem::path(vexlo_test::data_dir()).parent_path().parent_path().parent_path().parent_path();
    const std::string script = (root / "grid5" / "tests" / "data" / "read_grid.py").string();
    bool ok = false;
    const std::string out =
        oracle::run("'" + oracle::interpreter() + "' '" + script + "' '" + file.string() + "' 0,0", ok);
    ASSERT_TRUE(ok) << label << ": " << out;
    Json::Value summary;
    ASSERT_TRUE(Json::Reader().parse(out, summary)) << label << ": " << out;
    const Json::Value& tags = summary["tags"];
    ASSERT_GT(tags.size(), 0u) << label;
    EXPECT_EQ(tags[tags.size() - 1]["id"].asInt(), 999999999) << label;
    Json::Value settings;
    EXPECT_TRUE(Json::Reader().parse(summary["settings"].asString(), settings)) << label;
    const int64_t data_length = summary["data_length"].asInt64();
    for (const Json::Value& chain : summary["chains"]) {
        const int kind = chain[0].asInt();
        if (kind == 3) {
            EXPECT_EQ(chain[1].asInt(), static_cast<int>(summary["entries"].size())) << label;
            continue;
        }
        const Json::Value& blocks = summary["blocks"][std::to_string(kind)];
        ASSERT_EQ(static_cast<int>(blocks.size()), chain[1].asInt()) << label << " chain " << kind;
        for (const Json::Value& block : blocks) {
            EXPECT_EQ(block[1].asInt(), kind) << label << " chain " << kind;
            EXPECT_LE(block[0].asInt64() + block[2].asInt64(), data_length) << label;
        }
    }
    ASSERT_GT(summary["partitions"].size(), 0u) << label;
    for (const Json::Value& partition : summary["partitions"]) {
        EXPECT_LE(partition["block_end"].asInt64(), data_length) << label;
        EXPECT_EQ(partition["header"][0].asInt(), 3) << label; // a partition block
    }
}

TEST(Grid5WriterFullDisk, TheFirstRefusedWriteEndsTheGridWholeAndIsReported)
{
    VEXLO_REQUIRE_PYTHON();
    // Room past the grid as it stands: none (the first new partition is refused), and three
    // partition blocks (new partitions fit until one is refused).
    for (const double blocks : {0.0, 3.0}) {
        const std::string label = "room of " + std::to_string(blocks) + " partition blocks";
        scratch_folder folder;
        const auto file = folder.file("S/grid.grd5");
        std::filesystem::create_directories(file.parent_path());
        ASSERT_TRUE(write_grid(layered_grid({"Depth", "Intensity"}, 4, 0), file));
        memory_configuration configuration;
        configuration.file0 = file.string();
        configuration.layers[{5, 0, 0}] = 0;
        configuration.layers[{5, 0, 1}] = 1;
        auto logger = std::make_shared<kept_logger>();
        std::vector<CRealRect> areas;
        CGrid5Writer writer(configuration.settings(0), logger, std::make_unique<kept_areas>(&areas), nullptr);
        writer.utc_clock = g5fd_clock;
        writer.local_clock = g5fd_clock;
        writer.NewSettings();
        writer.OpenFile();
        ASSERT_TRUE(writer.is_open()) << label;
        writer.WritePing(std::make_shared<CommonPing>(ping_of({beam(10.5, 20.5, -5.0), beam(10.6, 20.4, -7.0)})));
        writer.Flush();
        const int64_t block = 28 + 16384 * static_cast<int64_t>(
                                             writer.current_grid()->cell_configuration(1)->record_size());
        const auto size = static_cast<int64_t>(std::filesystem::file_size(file));

        Vexlo::Logging::ResetOutputFailures();
        const int64_t writes_before = grid_file::write_count;
        {
            g5fd_size_limit limit(static_cast<rlim_t>(size + static_cast<int64_t>(blocks * block)));
            ASSERT_TRUE(limit.ok());
            // 300 beams, each in partitions not yet in the file: one refused partition must not
            // be tried again for every beam after it.
            writer.WritePing(g5fd_spread_ping(300, 5000.5));
            EXPECT_FALSE(writer.is_open()) << label;
            EXPECT_LT(grid_file::write_count - writes_before, 60) << label;
            EXPECT_EQ(Vexlo::Logging::OutputFailureCount(), 1u) << label;
            ASSERT_FALSE(Vexlo::Logging::OutputFailures().empty());
            EXPECT_NE(Vexlo::Logging::OutputFailures().front().find("grid file '" + file.string() + "'"),
                      std::string::npos)
                << Vexlo::Logging::OutputFailures().front();
            EXPECT_NE(Vexlo::Logging::OutputFailures().front().find(std::strerror(EFBIG)), std::string::npos)
                << Vexlo::Logging::OutputFailures().front();
            EXPECT_FALSE(std::filesystem::exists(file.string() + ".lock")) << label;

            // The pings after it cost nothing and flood no log.
            const size_t lines = logger->lines.size();
            const int64_t writes_after = grid_file::write_count;
            for (int i = 0; i < 5; ++i) {
                writer.WritePing(g5fd_spread_ping(50, 9000.5 + i));
                writer.Flush();
            }
            EXPECT_EQ(grid_file::write_count, writes_after) << label;
            EXPECT_EQ(logger->lines.size(), lines) << label;
            writer.CloseFile(false);
            EXPECT_EQ(Vexlo::Logging::OutputFailureCount(), 1u) << label;
        }
        bool logged = false;
        for (const auto& line : logger->lines) {
            logged = logged || (line.first == 4 && line.second.find("Writing grid file '" + file.string() +
                                                                    "' failed") == 0);
        }
        EXPECT_TRUE(logged) << label;

        g5fd_expect_whole(file, label);
        // The points recorded before the disk filled are kept.
        grid g;
        ASSERT_TRUE(g.open(file, true)) << label;
        partition_keys keys;
        cell_index cell;
        point_to_cell(g, 0, point2{{10.5, 20.5}}, keys);
        cell_in_partition(g, 0, keys, point2{{10.5, 20.5}}, cell);
        surface_grid_cell_data data(g.cell_configuration(1), 1);
        grid_reader reader(g, 1, 0);
        ASSERT_TRUE(reader.read(keys, cell, data)) << label;
        EXPECT_DOUBLE_EQ(data.mean_value(0), -6.0) << label;
    }
    Vexlo::Logging::ResetOutputFailures();
}

} // namespace
