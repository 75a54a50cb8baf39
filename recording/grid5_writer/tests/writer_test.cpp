// The Grid5 writer: opening with the lock taken first, binning of pings into layers (update
// modes, frequency copies, magnetometer lines, snippets, single surface), the changed area and
// the layer thickness of grid index 0, Flush's timers and the close.
#include "writer_test_support.h"

#include "grid5/cell_access.h"
#include "grid5/surface_configuration.h"

#include "foundation/logging/output_failures.h"
#include "testing/hang_guard.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <cfloat>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>

namespace {

using namespace Vexlo::Grid5;
using namespace grid5_writer_test;
using Vexlo::MbeResult::CommonPing;

double gw_clock_now = 1.7e9;
double gw_clock()
{
    return gw_clock_now;
}

TEST(Grid5WriterRules, NamesKindsAndAcceptance)
{
    struct name_case {
        float frequency;
        const char* name;
    };
    const name_case names[] = {{12000.0f, "Depth [12kHz]"}, {12500.0f, "Depth [12.5kHz]"},
                               {2000000.0f, "Depth [2MHz]"}, {900.0f, "Depth [900Hz]"}, {1000.0f, "Depth [1000Hz]"}};
    for (const name_case& c : names) {
        EXPECT_EQ(frequency_layer_name("Depth", c.frequency), c.name);
    }
    const std::pair<int32_t, int32_t> kinds[] = {{1, 1}, {20, 3}, {26, 3}, {25, 2}, {27, 2}, {35, 0}, {0, 0}};
    for (const auto& [type, kind] : kinds) {
        EXPECT_EQ(MapSystemKind(type), kind) << type;
    }
    auto b = beam(0, 0, 0);
    EXPECT_TRUE(grid_accepts(b));
    b.rejection = 256;
    EXPECT_TRUE(grid_accepts(b));
    b.rejection = 1;
    EXPECT_FALSE(grid_accepts(b));
    b.rejection = 0;
    b.status = 0x10000;
    EXPECT_FALSE(grid_accepts(b));
    b.status = 0x20000;
    EXPECT_FALSE(grid_accepts(b));
    b.status = 0x40000;
    EXPECT_TRUE(grid_accepts(b));
    EXPECT_EQ(GridWriterSettings::cache_interval_from(0), -1);
    EXPECT_EQ(GridWriterSettings::cache_interval_from(30), 60);
    EXPECT_EQ(GridWriterSettings::cache_interval_from(90), 90);
    // Settings of the recording's own configuration: nothing read yet, so no grid layers.
    const Vexlo::Recording::RecordingConfiguration recording;
    const auto settings = GridWriterSettings::of(recording, 1, 2, 30);
    EXPECT_EQ(settings->configuration, &recording);
    EXPECT_EQ(settings->grid_index, 1);
    EXPECT_EQ(settings->cache_mode, 2);
    EXPECT_EQ(settings->cache_interval, 60);
    EXPECT_FALSE(settings->has_grid_layers(1));
}

class Grid5WriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VEXLO_REQUIRE_PYTHON();
        gw_clock_now = 1.7e9;
        file_ = folder_.file("P/Surfaces/s/grid.grd5");
        std::filesystem::create_directories(file_.parent_path());
        ASSERT_TRUE(write_grid(layered_grid({"Depth", "Intensity", "Line"}, 4, 0), file_));
        config_.file0 = file_.string();
        config_.file1 = file_.string();
        config_.layers[{5, 0, 0}] = 0; // depth into the first layer
        config_.layers[{5, 0, 1}] = 1; // intensity into the second
    }
    std::unique_ptr<CGrid5Writer> make(int32_t index, int32_t interval = -1)
    {
        auto writer = std::make_unique<CGrid5Writer>(config_.settings(index, 1, interval),
                                                     logger_, std::make_unique<kept_areas>(&areas_), nullptr);
        writer->utc_clock = gw_clock;
        writer->local_clock = gw_clock;
        return writer;
    }
    double mean(CGrid5Writer& writer, int32_t layer, double x, double y, int32_t level = 0)
    {
        grid& g = *writer.current_grid();
        partition_keys keys;
        cell_index cell;
        const point2 p{{x, y}};
        point_to_cell(g, level, p, keys);
        cell_in_partition(g, level, keys, p, cell);
        surface_grid_cell_data data(g.cell_configuration(layer), 1);
        grid_reader reader(g, layer, level);
        if (!reader.read(keys, cell, data) || !data.is_valid(0)) {
            return std::nan("");
        }
        return data.mean_value(0);
    }

    scratch_folder folder_;
    std::filesystem::path file_;
    memory_configuration config_;
    std::shared_ptr<kept_logger> logger_ = std::make_shared<kept_logger>();
    std::vector<CRealRect> areas_;
};

TEST_F(Grid5WriterTest, OpensBinsPublishesAndCloses)
{
    auto writer = make(0);
    writer->NewSettings();
    writer->OpenFile();
    ASSERT_TRUE(writer->is_open());
    EXPECT_TRUE(writer->recording_requested());
    EXPECT_TRUE(std::filesystem::exists(file_.string() + ".lock"));
    EXPECT_TRUE(logger_->has("Opened grid file '" + file_.string() + "'"));
    EXPECT_TRUE(logger_->has("Locked  grid file '" + file_.string() + "'"));

    auto ping = std::make_shared<CommonPing>(ping_of({beam(10.5, 20.5, -5.0), beam(10.6, 20.4, -7.0), beam(13.5, 20.5, -1.0)}));
    ping->beams[2].rejection = 3; // not binned, but in the changed area
    writer->WritePing(ping);
    EXPECT_TRUE(writer->updated());
    EXPECT_DOUBLE_EQ(mean(*writer, 1, 10.5, 20.5), -6.0);
    EXPECT_DOUBLE_EQ(mean(*writer, 2, 10.5, 20.5), -60.0); // intensity: z x 10
    EXPECT_TRUE(std::isnan(mean(*writer, 1, 13.5, 20.5)));
    EXPECT_DOUBLE_EQ(mean(*writer, 1, 10.5, 20.5, 7), -6.0);
    ASSERT_EQ(areas_.size(), 1u);
    EXPECT_EQ(areas_[0].left, 10.5);
    EXPECT_EQ(areas_[0].right, 13.5);
    EXPECT_EQ(areas_[0].top, 20.5);
    EXPECT_EQ(areas_[0].bottom, 20.4);
    CRealRect left;
    EXPECT_FALSE(writer->changed_area().GetRectangle(left));

    // A ping the host marked to be skipped leaves the grid alone.
    auto skipped = std::make_shared<CommonPing>(ping_of({beam(30.5, 30.5, -1.0)}));
    skipped->skip_flag = 1;
    writer->WritePing(skipped);
    EXPECT_TRUE(std::isnan(mean(*writer, 1, 30.5, 30.5)));
    EXPECT_EQ(areas_.size(), 1u);

    writer->Flush();
    EXPECT_FALSE(writer->updated());
    const auto& settings = writer->current_grid()->settings()["Layers"]["1"];
    EXPECT_EQ(settings["valueMin"].asDouble(), -7.0); // level 7 holds the range of the means and extremes
    writer->CloseFile(false);
    EXPECT_FALSE(writer->is_open());
    EXPECT_FALSE(writer->recording_requested());
    EXPECT_FALSE(std::filesystem::exists(file_.string() + ".lock"));

    // The grid on disk holds what was binned.
    grid g;
    ASSERT_TRUE(g.open(file_, true));
    surface_grid_cell_data data(g.cell_configuration(1), 1);
    partition_keys keys;
    cell_index cell;
    point_to_cell(g, 0, point2{{10.5, 20.5}}, keys);
    cell_in_partition(g, 0, keys, point2{{10.5, 20.5}}, cell);
    grid_reader reader(g, 1, 0);
    ASSERT_TRUE(reader.read(keys, cell, data));
    EXPECT_DOUBLE_EQ(data.mean_value(0), -6.0);
    EXPECT_EQ(data.get_uint32_attribute(key_count, 0, 0), 2u);
}

// Grid index 1 configured with grid index 0's file never opens it, whichever of the two opens
// first (at a split either may): two writers of one file would each overwrite the other's
// partitions. Grid index 0 records into it.
TEST_F(Grid5WriterTest, SecondWriterOfTheSameFileYieldsToGridIndex0)
{
    auto first = make(0);
    auto second = make(1);
    second->OpenFile();
    EXPECT_FALSE(second->is_open());
    EXPECT_TRUE(second->recording_requested());
    EXPECT_FALSE(std::filesystem::exists(file_.string() + ".lock"));
    first->OpenFile();
    ASSERT_TRUE(first->is_open());
    EXPECT_TRUE(logger_->has("Grid file '" + file_.string() +
                             "' of grid index 1 is the grid of grid index 0, which records into it with its own layer "
                             "mapping; the soundings that only this grid index's mapping would bin into it are not "
                             "binned"));
    second->WritePing(std::make_shared<CommonPing>(ping_of({beam(1, 1, 1)})));
    EXPECT_TRUE(logger_->has("WritePing grid file '" + file_.string() + "' Closed Ping 0"));
    // A split: grid index 0 lets the grid go, grid index 1 opens first, and still leaves it.
    first->CloseFile(true);
    second->CloseFile(true);
    second->OpenFile();
    EXPECT_FALSE(second->is_open());
    first->OpenFile();
    ASSERT_TRUE(first->is_open());
    first->CloseFile(false);
    second->CloseFile(false);

    // Grid index 1 with a grid of its own records into it, never publishes, and keeps growing
    // its area.
    const auto own = folder_.file("P/Surfaces/s/second.grd5");
    ASSERT_TRUE(write_grid(layered_grid({"Depth", "Intensity", "Line"}, 4, 0), own));
    config_.file1 = own.string();
    config_.layers[{5, 1, 0}] = 0;
    second->OpenFile();
    ASSERT_TRUE(second->is_open());
    second->WritePing(std::make_shared<CommonPing>(ping_of({beam(1, 1, 1)})));
    second->WritePing(std::make_shared<CommonPing>(ping_of({beam(5, 7, 1)})));
    EXPECT_TRUE(areas_.empty());
    CRealRect grown;
    ASSERT_TRUE(second->changed_area().GetRectangle(grown));
    EXPECT_EQ(grown.right, 5.0);
    EXPECT_EQ(grown.left, 1.0);
    EXPECT_EQ(second->thickness_publisher().GetState(), Vexlo::Dredging::CLayerThicknessPublisher::kClosed);
}

// Both grid indexes name one grid (by the same path or by another path to the same file): only
// grid index 0's layer mapping is applied. Where grid index 1's mapping bins a system's soundings
// as grid index 0's does (or not at all), nothing is lost; where it differs (other layers, another
// grid kind), the accepted soundings it would have binned are counted, logged and noted once as
// lost output, and the layers only it names stay empty.
TEST_F(Grid5WriterTest, BothGridIndexesOnOneGridLoseWhatOnlyTheSecondMappingBins)
{
    std::filesystem::create_symlink(file_.parent_path(), folder_.file("P/Surfaces/alias"));
    const std::string alias = folder_.file("P/Surfaces/alias/grid.grd5").string();
    struct mapping_case {
        const char* what;
        std::string file1;
        std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> second; // grid index 1's entries
        int32_t type1;
        bool lost;
    };
    const mapping_case cases[] = {
        {"maps nothing", file_.string(), {}, 1, false},
        {"maps as grid index 0", file_.string(), {{{5, 1, 0}, 0}, {{5, 1, 1}, 1}}, 1, false},
        {"maps depth into another layer", file_.string(), {{{5, 1, 0}, 2}}, 1, true},
        {"maps as grid index 0, another path", alias, {{{5, 1, 0}, 0}, {{5, 1, 1}, 1}}, 1, false},
        {"maps depth into another layer, another path", alias, {{{5, 1, 0}, 2}}, 1, true},
        {"the same mapping into another grid kind", file_.string(), {{{5, 1, 0}, 0}, {{5, 1, 1}, 1}}, 3, true},
    };
    for (const mapping_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_grid(layered_grid({"Depth", "Intensity", "Line"}, 4, 0), file_));
        config_.file1 = c.file1;
        config_.type1 = c.type1;
        for (auto it = config_.layers.begin(); it != config_.layers.end();) {
            it = std::get<1>(it->first) == 1 ? config_.layers.erase(it) : std::next(it);
        }
        config_.layers.insert(c.second.begin(), c.second.end());
        Vexlo::Logging::ResetOutputFailures();
        logger_->lines.clear();
        auto first = make(0);
        auto second = make(1);
        for (int line = 0; line < 2; ++line) {
            first->OpenFile();
            second->OpenFile();
            ASSERT_TRUE(first->is_open());
            EXPECT_FALSE(second->is_open());
            // Two accepted soundings and a rejected one, to both writers; a system neither maps.
            auto ping = std::make_shared<CommonPing>(
                ping_of({beam(10.5, 20.5, -5.0), beam(11.5, 20.5, -6.0), beam(12.5, 20.5, -7.0)}));
            ping->beams[2].rejection = 3;
            for (CGrid5Writer* writer : {first.get(), second.get()}) {
                writer->WritePing(ping);
                writer->WritePing(std::make_shared<CommonPing>(ping_of({beam(1, 1, 1)}, 9)));
            }
            EXPECT_DOUBLE_EQ(mean(*first, 1, 10.5, 20.5), -5.0);
            EXPECT_TRUE(std::isnan(mean(*first, 3, 10.5, 20.5)));
            first->CloseFile(line == 0);
            second->CloseFile(line == 0);
        }
        const std::string what =
            "rid file '" + c.file1 + "' was not written with the layer mapping of grid index 1: grid index 0 records "
            "into the same file with its own, and the soundings that only grid index 1's mapping bins were not binned";
        if (c.lost) {
            EXPECT_EQ(Vexlo::Logging::OutputFailures(), std::vector<std::string>{"g" + what});
            EXPECT_TRUE(logger_->has("G" + what));
            EXPECT_TRUE(logger_->has("4 soundings that the layer mapping of grid index 1 sends into grid file '" +
                                     c.file1 + "' were not binned: grid index 0 records into it with its own"));
        } else {
            EXPECT_EQ(Vexlo::Logging::OutputFailureCount(), 0u);
        }
    }
}

std::string gw_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A link planted in the place of the grid, of its lock file or of its surface configuration (to
// another grid of the same user, to a file of theirs, or to nothing) is never followed: the
// target keeps its bytes, nothing is created through a dangling link, and a grid that is not
// recorded because of it is logged and noted as lost output; so is a configuration that keeps
// an origin that is not its grid's because a link took its place.
TEST_F(Grid5WriterTest, LinksInThePlacesOfTheGridAndItsFilesAreNotFollowed)
{
    const auto other = folder_.file("Other/other.grd5");
    std::filesystem::create_directories(other.parent_path());
    ASSERT_TRUE(write_grid(layered_grid({"Depth", "Intensity", "Line"}, 4, 0), other));
    const auto victim = folder_.file("Other/notes.txt");
    std::ofstream(victim) << "the user's notes\n";
    const auto missing = folder_.file("Other/never-made");
    const auto xml = Vexlo::Spd2::Surface::configuration_file_of(file_);
    Vexlo::Spd2::Surface::lightweight_surface_configuration configuration;
    configuration.name = "Other";
    ASSERT_TRUE(Vexlo::Spd2::Surface::write_surface_configuration_xml(
        configuration, Vexlo::Spd2::Surface::configuration_file_of(other)));

    struct link_case {
        const char* what;
        std::filesystem::path link;
        std::filesystem::path target;
        bool grid_recorded;
    };
    const std::filesystem::path lock = grid_lock_file::lock_path(file_);
    const link_case cases[] = {
        {"grid to another grid", file_, other, false},
        {"grid to nothing", file_, missing, false},
        {"lock file to a file", lock, victim, false},
        {"lock file to nothing", lock, missing, false},
        {"configuration to another grid's", xml, Vexlo::Spd2::Surface::configuration_file_of(other), true},
    };
    const std::string grid_bytes = gw_bytes(file_);
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(c.link);
        std::filesystem::create_symlink(c.target, c.link);
        const std::string target_before = gw_bytes(c.target);
        const uint64_t failures_before = Vexlo::Logging::OutputFailureCount();
        logger_->lines.clear();
        {
            auto writer = make(0);
            writer->NewSettings();
            writer->OpenFile();
            EXPECT_EQ(writer->is_open(), c.grid_recorded);
            writer->WritePing(std::make_shared<CommonPing>(ping_of({beam(10.5, 20.5, -5.0), beam(300.5, 20.5, -6.0)})));
            writer->Flush();
            writer->CloseFile(false);
            writer->OpenFile(); // refused again, but noted once
            writer->CloseFile(false);
        }
        EXPECT_EQ(gw_bytes(c.target), target_before);
        EXPECT_EQ(std::filesystem::exists(missing), false);
        EXPECT_TRUE(std::filesystem::is_symlink(c.link));
        const std::string refusal = "'" + c.link.string() +
                                    "' is a symbolic link, which is not followed: nothing is recorded into grid file '" +
                                    file_.string() + "'";
        EXPECT_EQ(logger_->has(refusal), !c.grid_recorded);
        // One note for each refused link, however often it was refused.
        EXPECT_EQ(Vexlo::Logging::OutputFailureCount() - failures_before, 1u);
        if (c.grid_recorded) {
            EXPECT_NE(gw_bytes(file_), grid_bytes); // the real grid took the soundings
            EXPECT_TRUE(logger_->has("The surface configuration of grid file '" + file_.string() +
                                     "' was not updated with the grid's origin: '" + c.link.string() +
                                     "' is a symbolic link, which is not followed"));
        }
        std::filesystem::remove(c.link);
        if (c.link == file_) {
            ASSERT_TRUE(write_grid(layered_grid({"Depth", "Intensity", "Line"}, 4, 0), file_));
        }
    }
    // The grid of the same path, no longer a link, is recorded into.
    auto writer = make(0);
    writer->OpenFile();
    EXPECT_TRUE(writer->is_open());
    writer->CloseFile(false);
}

// A project folder others may write to: a folder on the grid's way planted as a link to another
// grid's folder (of the same user or of whoever planted it) before the open, or swapped for one
// between the check of the folders and the opens of the grid, its lock file and its surface
// configuration. Nothing is written through the link: a planted link is refused, logged and
// noted as lost output; a swapped folder takes the soundings wherever it was moved.
TEST_F(Grid5WriterTest, AGridFolderPlantedOrSwappedAsALinkIsNeverWrittenThrough)
{
    namespace fs = std::filesystem;
    const fs::path project = folder_.file("P");
    ASSERT_TRUE(Vexlo::Spd2::Surface::write_surface_configuration_xml(
        Vexlo::Spd2::Surface::lightweight_surface_configuration{},
        Vexlo::Spd2::Surface::configuration_file_of(file_)));
    struct swap_case {
        const char* folder; // below the project: the folder swapped for a link
        bool during_open;   // swapped after the check (the hook), else planted before the open
    };
    const swap_case cases[] = {{"Surfaces", false}, {"Surfaces/s", false}, {"Surfaces", true}, {"Surfaces/s", true}};
    for (const swap_case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + (c.during_open ? " swapped during the open" : " planted"));
        // Theirs: a copy of the grid's folder (grid, configuration) at the link's target.
        const fs::path real = project / c.folder;
        const fs::path theirs = folder_.file("Theirs");
        fs::remove_all(theirs);
        fs::copy(real, theirs, fs::copy_options::recursive);
        const fs::path their_grid = theirs / fs::relative(file_, real);
        const std::string their_bytes = gw_bytes(their_grid);
        const std::string their_xml = gw_bytes(Vexlo::Spd2::Surface::configuration_file_of(their_grid));
        const std::string grid_bytes = gw_bytes(file_);
        const fs::path moved = real.string() + ".moved";
        auto swap = [&] {
            fs::rename(real, moved);
            fs::create_directory_symlink(theirs, real);
        };
        const uint64_t failures_before = Vexlo::Logging::OutputFailureCount();
        logger_->lines.clear();
        {
            auto settings = config_.settings(0, 1, -1);
            settings->project_folder = project.string();
            CGrid5Writer writer(std::move(settings), logger_, nullptr, nullptr);
            writer.NewSettings();
            bool swapped = false;
            if (c.during_open) {
                set_own_folder_held_hook([&](const std::string&) {
                    if (!swapped) {
                        swapped = true;
                        swap();
                    }
                });
            } else {
                swap();
            }
            writer.OpenFile();
            set_own_folder_held_hook(nullptr);
            EXPECT_EQ(writer.is_open(), c.during_open);
            writer.WritePing(std::make_shared<CommonPing>(ping_of({beam(10.5, 20.5, -5.0), beam(300.5, 20.5, -6.0)})));
            writer.Flush();
            writer.CloseFile(false);
        }
        // Their files keep their bytes; no lock file was made beside them.
        EXPECT_EQ(gw_bytes(their_grid), their_bytes);
        EXPECT_EQ(gw_bytes(Vexlo::Spd2::Surface::configuration_file_of(their_grid)), their_xml);
        EXPECT_FALSE(fs::exists(grid_lock_file::lock_path(their_grid)));
        const fs::path kept = moved / fs::relative(file_, real);
        if (c.during_open) {
            // The folder that was checked took the soundings.
            EXPECT_NE(gw_bytes(kept), grid_bytes);
            EXPECT_EQ(Vexlo::Logging::OutputFailureCount(), failures_before);
        } else {
            EXPECT_EQ(gw_bytes(kept), grid_bytes);
            EXPECT_TRUE(logger_->has("Failed to open grid file '" + file_.string() + "': the folder '" + real.string() +
                                     "' is a symbolic link, which is never followed (another user may have planted "
                                     "it); remove it, or make it a folder of this user"));
            EXPECT_EQ(Vexlo::Logging::OutputFailureCount() - failures_before, 1u);
        }
        fs::remove(real);
        fs::rename(moved, real);
        ASSERT_TRUE(write_grid(layered_grid({"Depth", "Intensity", "Line"}, 4, 0), file_));
    }
}

// The project folder is renamed while the survey records into its grid (the driver holds the
// project folder): the grid's reopen at the next line reaches the grid through the held folder,
// as every other writer reaches its files, and keeps binning, with nothing reported lost.
TEST_F(Grid5WriterTest, AProjectFolderRenamedMidSurveyKeepsBinning)
{
    namespace fs = std::filesystem;
    const fs::path project = folder_.file("P");
    const fs::path renamed = folder_.file("P renamed");
    const int held = ::open(project.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    set_held_root_folder(project.string(), held);
    Vexlo::Logging::ResetOutputFailures();
    {
        auto settings = config_.settings(0, 1, -1);
        settings->project_folder = project.string();
        CGrid5Writer writer(std::move(settings), logger_, nullptr, nullptr);
        writer.NewSettings();
        writer.OpenFile();
        ASSERT_TRUE(writer.is_open());
        writer.WritePing(std::make_shared<CommonPing>(ping_of({beam(10.5, 20.5, -5.0)})));
        writer.Flush();
        writer.CloseFile(true);
        fs::rename(project, renamed);
        writer.OpenFile();
        EXPECT_TRUE(writer.is_open());
        writer.WritePing(std::make_shared<CommonPing>(ping_of({beam(300.5, 20.5, -6.0)})));
        writer.Flush();
        if (writer.is_open()) {
            EXPECT_EQ(mean(writer, 1, 10.5, 20.5), -5.0);
            EXPECT_EQ(mean(writer, 1, 300.5, 20.5), -6.0);
        }
        writer.CloseFile(false);
    }
    set_held_root_folder(std::string(), -1);
    ::close(held);
    EXPECT_EQ(Vexlo::Logging::OutputFailures(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(grid_lock_file::lock_path(renamed / fs::relative(file_, project))));
    fs::rename(renamed, project);
}

TEST_F(Grid5WriterTest, NothingWithoutLayersOrGrid)
{
    config_.has_layers = false;
    auto writer = make(0);
    writer->OpenFile();
    EXPECT_FALSE(writer->is_open());
    EXPECT_FALSE(writer->recording_requested());
    EXPECT_TRUE(logger_->lines.empty());
    config_.has_layers = true;
    config_.type0 = 2;
    writer->OpenFile();
    EXPECT_FALSE(writer->is_open());
    EXPECT_TRUE(logger_->has("Unsupported Grid type 2 - '" + file_.string() + "'"));
    EXPECT_FALSE(std::filesystem::exists(file_.string() + ".lock"));
    config_.type0 = 1;
    config_.file0 = folder_.file("missing/none.grd5").string();
    writer->OpenFile();
    EXPECT_FALSE(writer->is_open());
    writer->Flush();
    EXPECT_TRUE(logger_->has("Flush grid file '" + config_.file0 + "' Closed"));
    writer->PauseFile();
    EXPECT_TRUE(logger_->has("Paused recoding of grid file '" + config_.file0 + "'"));
    std::string name;
    writer->GetLoggerName(name);
    EXPECT_EQ(name, "VEXLO.Nivra.Brevolt.Grid5Writer");
}

// The grid the host names exists but does not open: a file that is no grid, or a grid whose
// data record is followed by a partition block where its settings should be (what a crash in
// the middle of an append used to leave). None of the recording's soundings can reach it, which
// the driver's exit status must say; the log and the note name the cause, and the file keeps
// its bytes. The host's choice of a grid kind this writer does not support only warns.
TEST_F(Grid5WriterTest, AGridThatCannotBeOpenedIsLostOutputNamedWithItsCause)
{
    const std::filesystem::path notes = file_.parent_path() / "notes.grd5";
    std::ofstream(notes) << "survey notes";
    const std::filesystem::path blocked = file_.parent_path() / "blocked.grd5";
    ASSERT_TRUE(write_grid(layered_grid({"Depth"}), blocked));
    {
        Vexlo::Grid5::grid g;
        ASSERT_TRUE(g.open(blocked, true));
        const int64_t settings_at = g.file()->end();
        g.close();
        std::fstream patch(blocked, std::ios::in | std::ios::out | std::ios::binary);
        const int32_t block_kind_and_length[2] = {3, 28};
        patch.seekp(settings_at);
        patch.write(reinterpret_cast<const char*>(block_kind_and_length), sizeof block_kind_and_length);
    }
    struct refused_case {
        std::filesystem::path grid;
        std::string cause;
    };
    const refused_case cases[] = {
        {notes, "the grid has no layer"},
        {blocked, "the grid data record is not followed by the settings record"},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.grid.string());
        const std::string bytes = gw_bytes(c.grid);
        config_.file0 = c.grid.string();
        config_.type0 = 1;
        Vexlo::Logging::ResetOutputFailures();
        logger_->lines.clear();
        auto writer = make(0);
        writer->OpenFile();
        EXPECT_FALSE(writer->is_open());
        EXPECT_TRUE(logger_->has("Failed to open grid file '" + c.grid.string() + "': " + c.cause));
        EXPECT_FALSE(std::filesystem::exists(grid_lock_file::lock_path(c.grid)));
        ASSERT_EQ(Vexlo::Logging::OutputFailures(),
                  std::vector<std::string>{"grid file '" + c.grid.string() + "' could not be opened: " + c.cause +
                                           "; no sounding was binned into it"});
        config_.type0 = 2;
        Vexlo::Logging::ResetOutputFailures();
        writer->OpenFile();
        EXPECT_EQ(Vexlo::Logging::OutputFailureCount(), 0u);
        EXPECT_EQ(gw_bytes(c.grid), bytes);
    }
}

// A grid whose partition block a power loss left zeroed (the file's size kept): the next
// recording's writer names the damage at the errors' level, which the default log level shows,
// with where it lay and what the repair did, before its first sounding; the soundings it bins
// into the damaged partition's area read back after the close, and so do those that the zeroed
// header did not take. Before, nothing was logged, and the new soundings went into a second
// partition of the same keys that the next open did not find.
TEST_F(Grid5WriterTest, AZeroedPartitionBlockIsNamedAtTheErrorsLevelAndRepaired)
{
    {
        auto writer = make(0);
        writer->OpenFile();
        ASSERT_TRUE(writer->is_open());
        writer->WritePing(std::make_shared<CommonPing>(ping_of({beam(10.5, 20.5, -5.0)})));
        writer->CloseFile(false);
    }
    int64_t header = 0;
    {
        grid g;
        ASSERT_TRUE(g.open(file_, true));
        for (const auto& partition : g.partition_container(1).items()) {
            if (partition->level() == 0) {
                header = g.file()->base() + partition->position();
            }
        }
    }
    ASSERT_GT(header, 0);
    {
        std::fstream patch(file_, std::ios::in | std::ios::out | std::ios::binary);
        const std::array<char, 28> zeros{};
        patch.seekp(header);
        patch.write(zeros.data(), zeros.size());
    }
    logger_->lines.clear();
    auto writer = make(0);
    writer->OpenFile();
    ASSERT_TRUE(writer->is_open());
    const std::string named = "Grid file '" + file_.string() + "' was damaged: the block of its level 0 partition (";
    const std::string where = ") of layer 1 at byte " + std::to_string(header) + " of the file is zeroed. It was repaired "
                              "before recording into it, and its levels 1-7 were rebuilt from level 0";
    bool logged = false;
    for (const auto& [level, text] : logger_->lines) {
        if (text.rfind(named, 0) == 0 && text.find(where) != std::string::npos) {
            EXPECT_EQ(level, 4) << text;
            logged = true;
        }
    }
    EXPECT_TRUE(logged) << "no line names the zeroed partition block";
    writer->WritePing(std::make_shared<CommonPing>(ping_of({beam(11.5, 20.5, -3.0)})));
    writer->CloseFile(false);
    grid g;
    ASSERT_TRUE(g.open(file_, true)) << g.last_error();
    EXPECT_EQ(g.damage(), "");
    EXPECT_EQ(grid5_test::read_mean(g, 1, 11.5, 20.5), -3.0);
    EXPECT_EQ(grid5_test::read_mean(g, 1, 10.5, 20.5), -5.0);
}

// A grid its last writer did not close (killed, or cut off by a power loss: its settings carry
// "LevelsUnsettled") has its levels 1-7 rebuilt by the next recording's open, which names that at
// the errors' level, which the default log level shows, with what level 1 held that level 0 no
// longer holds: nothing when the writer was killed after it saved every level, a sounding when a
// power loss took the level-0 cell under a level-1 cell that reached the disk, and the level-0 cell
// emptied, with where it lies and why, when the power loss tore its record (its flags kept, the
// rest zeros). Before, the rebuild was logged at the information level only, and the loss not at
// all; the torn cell was taken as a valid cell of no soundings.
TEST_F(Grid5WriterTest, ARebuildAtTheOpenIsNamedAtTheErrorsLevelWithWhatLevelZeroLost)
{
    std::vector<uint8_t> killed;
    int64_t level0_cell = 0;
    size_t record_size = 0;
    {
        grid g;
        ASSERT_TRUE(g.open(file_, false));
        ASSERT_TRUE(g.set_origin(point2{{0.0, 0.0}}));
        Grid5Updater updater(g, 1, 1);
        ASSERT_TRUE(updater.update(10.5, 20.5, -5.0, 1.7e9, 3, 0, nullptr));
        g.flush();
        killed = grid5_test::read_bytes(file_);
        ASSERT_TRUE(g.settings().isMember("LevelsUnsettled"));
        partition_keys keys;
        cell_index cell;
        point_to_cell(g, 0, point2{{10.5, 20.5}}, keys);
        cell_in_partition(g, 0, keys, point2{{10.5, 20.5}}, cell);
        const grid_partition* partition = g.find_partition(1, 0, 4, 0, keys);
        ASSERT_NE(partition, nullptr);
        record_size = static_cast<size_t>(g.cell_configuration(1)->record_size());
        level0_cell = g.file()->base() + partition->position() + 28 +
                      (cell.j * 128 + cell.i) * static_cast<int64_t>(record_size);
    }
    const std::string rebuilt = "Grid file '" + file_.string() + "' was left by a writer that did not close it "
                                "(killed, or cut off by a power loss): its levels 1-7 were rebuilt from level 0";
    struct rebuild_case {
        const char* what;
        size_t level0_lost; // the bytes zeroed at the end of the level-0 cell's record
        std::string named;
    };
    const rebuild_case cases[] = {
        {"killed after saving every level", 0, rebuilt},
        {"the level-0 cell lost", record_size,
         rebuilt + "; level 1 held 1 sounding in 1 cell over level-0 cells that no longer hold them: they are lost"},
        // A power loss kept the disk page with the cell's flags and not the next.
        {"the level-0 cell torn after its flags", record_size - 2,
         rebuilt + "; 1 level-0 cell held values that no soundings give (as a record torn by a power loss does) and "
                   "was emptied, what it held is lost: layer 'Depth' at 10.50, 20.50 (valid with a count of 0); level "
                   "1 held 1 sounding in 1 cell over level-0 cells that no longer hold them: they are lost"},
    };
    for (const rebuild_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = killed;
        std::fill_n(bytes.begin() + level0_cell + static_cast<int64_t>(record_size - c.level0_lost), c.level0_lost,
                    uint8_t{0});
        grid5_test::write_bytes(file_, bytes);
        logger_->lines.clear();
        auto writer = make(0);
        writer->OpenFile();
        ASSERT_TRUE(writer->is_open());
        ASSERT_TRUE(writer->current_grid()->levels_rebuilt());
        int named = 0;
        for (const auto& [level, text] : logger_->lines) {
            if (text.find("was left by a writer") != std::string::npos) {
                EXPECT_EQ(text, c.named);
                EXPECT_EQ(level, 4) << text;
                ++named;
            }
        }
        EXPECT_EQ(named, 1) << "lines naming the rebuild";
        writer->CloseFile(false);
    }
}

// The survey after a power loss that tore a level-0 cell record (the page with its flags kept,
// the next one lost: a valid cell of zeros) adds 33 soundings between -30.39 and -29.95 m to the
// cell. Its open empties the torn cell and names that before anything is added to it: the cell
// then holds those 33 soundings, their minimum and maximum (as floats) and mean, at every level.
// Before, the cell kept a maximum of 0.0 at bins (0, 0) over the 33 soundings, and only the
// rebuild was named. The control, the cell written whole, adds them to the sounding it held.
TEST_F(Grid5WriterTest, ACellRecordTornByAPowerLossIsEmptiedAndNamedBeforeTheSurveyAddsToIt)
{
    const double held = -30.1;
    std::vector<uint8_t> killed;
    int64_t cell_at = 0;
    size_t record_size = 0;
    {
        grid g;
        ASSERT_TRUE(g.open(file_, false));
        ASSERT_TRUE(g.set_origin(point2{{0.0, 0.0}}));
        Grid5Updater updater(g, 1, 1);
        ASSERT_TRUE(updater.update(10.5, 20.5, held, 1.7e9, 3, 1, nullptr));
        g.flush();
        killed = grid5_test::read_bytes(file_);
        partition_keys keys;
        cell_index cell;
        point_to_cell(g, 0, point2{{10.5, 20.5}}, keys);
        cell_in_partition(g, 0, keys, point2{{10.5, 20.5}}, cell);
        const grid_partition* partition = g.find_partition(1, 0, 4, 0, keys);
        ASSERT_NE(partition, nullptr);
        record_size = static_cast<size_t>(g.cell_configuration(1)->record_size());
        cell_at = g.file()->base() + partition->position() + 28 + (cell.j * 128 + cell.i) * static_cast<int64_t>(record_size);
    }
    std::vector<Vexlo::MbeResult::sXYZData> beams;
    std::vector<double> values;
    for (int k = 0; k < 33; ++k) {
        values.push_back(-30.39 + 0.44 * ((k * 13) % 33) / 32.0); // both ends, in no order
        beams.push_back(beam(10.02 + 0.029 * k, 20.5, values.back()));
    }
    for (const bool torn : {true, false}) {
        SCOPED_TRACE(torn ? "torn" : "whole");
        std::vector<uint8_t> bytes = killed;
        if (torn) {
            std::fill_n(bytes.begin() + cell_at + 2, record_size - 2, uint8_t{0});
        }
        grid5_test::write_bytes(file_, bytes);
        logger_->lines.clear();
        auto writer = make(0);
        writer->OpenFile();
        ASSERT_TRUE(writer->is_open());
        int emptied = 0;
        for (const auto& [level, text] : logger_->lines) {
            if (text.find("was emptied") != std::string::npos) {
                EXPECT_EQ(level, 4) << text;
                EXPECT_NE(text.find("layer 'Depth' at 10.50, 20.50 (valid with a count of 0)"), std::string::npos) << text;
                ++emptied;
            }
        }
        EXPECT_EQ(emptied, torn ? 1 : 0) << "lines naming the emptied cell";
        writer->WritePing(std::make_shared<CommonPing>(ping_of(beams)));
        writer->CloseFile(false);

        std::vector<double> expected = values;
        if (!torn) {
            expected.push_back(held);
        }
        double sum = 0.0;
        for (const double v : expected) {
            sum += v;
        }
        grid g;
        ASSERT_TRUE(g.open(file_, true)) << g.last_error();
        for (int32_t level = 0; level < 8; ++level) {
            partition_keys keys;
            cell_index cell;
            point_to_cell(g, level, point2{{10.5, 20.5}}, keys);
            cell_in_partition(g, level, keys, point2{{10.5, 20.5}}, cell);
            surface_grid_cell_data data(g.cell_configuration(1), 1);
            grid_reader reader(g, 1, level);
            ASSERT_TRUE(reader.read(keys, cell, data)) << level;
            EXPECT_EQ(data.get_uint32_attribute(key_count, 0, 0), expected.size()) << level;
            EXPECT_EQ(data.get_float_attribute(key_minimum, 0, 0.0f), static_cast<float>(-30.39)) << level;
            EXPECT_EQ(data.get_float_attribute(key_maximum, 0, 0.0f), static_cast<float>(-29.95)) << level;
            EXPECT_NEAR(data.mean_value(0), sum / static_cast<double>(expected.size()), 1e-9) << level;
        }
    }
}

// A configured grid that this writer cannot record into for a cause of the system's, not of
// another writer: its files gone with a removed project folder, or a lock file that cannot be
// made (here a folder in its place). Each is logged with its cause and noted once as lost output,
// however often the recording opens the grid again; a grid that this program's other writer
// holds (the same grid configured twice) is not.
TEST_F(Grid5WriterTest, AGridItsFilesOrItsLockCannotBeHadForIsLostOutput)
{
    const std::filesystem::path gone = folder_.file("Removed/Project/Surfaces/Survey.grd5");
    const std::filesystem::path blocked = grid_lock_file::lock_path(file_);
    std::filesystem::create_directories(blocked / "kept");
    struct loss_case {
        const char* what;
        std::filesystem::path grid;
        std::string logged;
        std::string noted;
    };
    const loss_case cases[] = {
        {"files gone", gone,
         "The grid file '" + gone.string() + "' does not exist, nor its surface configuration '" +
             (gone.parent_path() / "Survey.xml").string() + "': nothing is recorded into the grid",
         "grid file '" + gone.string() + "' does not exist, nor its surface configuration '" +
             (gone.parent_path() / "Survey.xml").string() + "'; no sounding was binned into it"},
        {"lock file cannot be made", file_,
         "The lock file '" + blocked.string() + "' of grid file '" + file_.string() + "' could not be made (" +
             std::strerror(EISDIR) + "): nothing is recorded into the grid",
         "grid file '" + file_.string() + "' was not written: its lock file '" + blocked.string() +
             "' could not be made (" + std::strerror(EISDIR) + ")"},
    };
    for (const loss_case& c : cases) {
        SCOPED_TRACE(c.what);
        config_.file0 = c.grid.string();
        Vexlo::Logging::ResetOutputFailures();
        logger_->lines.clear();
        auto writer = make(0);
        writer->NewSettings();
        for (int open = 0; open < 2; ++open) {
            writer->OpenFile();
            EXPECT_FALSE(writer->is_open());
            writer->PauseFile();
        }
        EXPECT_TRUE(logger_->has(c.logged));
        EXPECT_EQ(Vexlo::Logging::OutputFailures(), std::vector<std::string>{c.noted});
    }
    EXPECT_FALSE(std::filesystem::exists(gone.parent_path()));
    // This program's other writer holding the grid is no loss: the soundings reach the grid.
    std::filesystem::remove_all(blocked);
    config_.file0 = file_.string();
    auto holder = make(0);
    holder->OpenFile();
    ASSERT_TRUE(holder->is_open());
    Vexlo::Logging::ResetOutputFailures();
    auto second = make(1);
    config_.file1 = file_.string();
    second->OpenFile();
    EXPECT_FALSE(second->is_open());
    EXPECT_EQ(Vexlo::Logging::OutputFailureCount(), 0u);
    holder->CloseFile(false);
}

// Another program (a second survey started into the same project) holds the grid's lock for the
// whole recording: the grid is skipped, which is logged with the grid and the holder, the
// accepted soundings meant for the grid are counted, and the recording ends as lost output,
// noted once however often it opens the grid again. Once the other program lets go, the grid
// is recorded into again.
TEST_F(Grid5WriterTest, AGridLockedByAnotherProgramIsLostOutputWithItsSoundingsCounted)
{
    vexlo_test::HangGuard guard("a grid locked by another program");
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        grid_lock_file lock;
        const char taken = lock.take(file_) ? 'y' : 'n';
        if (::write(ready[1], &taken, 1) != 1) {
            ::_exit(2);
        }
        char byte = 0;
        (void)::read(release[0], &byte, 1); // until the test closes its end
        lock.release();
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char taken = 0;
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ASSERT_EQ(taken, 'y');
    const std::string by =
        "process " + std::to_string(holder) + " (" + grid_lock_file::own_module() + ")";

    Vexlo::Logging::ResetOutputFailures();
    auto writer = make(0);
    writer->NewSettings();
    writer->OpenFile();
    EXPECT_FALSE(writer->is_open());
    // Three accepted soundings of a mapped system, one rejected; a system that feeds no layer of
    // this grid; a ping the host marked to be skipped.
    auto ping = std::make_shared<CommonPing>(
        ping_of({beam(10.5, 20.5, -5.0), beam(11.5, 20.5, -6.0), beam(12.5, 20.5, -7.0), beam(13.5, 20.5, -8.0)}));
    ping->beams[3].rejection = 3;
    writer->WritePing(ping);
    writer->WritePing(std::make_shared<CommonPing>(ping_of({beam(1, 1, 1), beam(2, 2, 2)}, 9)));
    auto skipped = std::make_shared<CommonPing>(ping_of({beam(3, 3, 3)}));
    skipped->skip_flag = 1;
    writer->WritePing(skipped);
    writer->PauseFile();
    writer->OpenFile(); // still held: no second note
    EXPECT_FALSE(writer->is_open());
    writer->WritePing(std::make_shared<CommonPing>(ping_of({beam(14.5, 20.5, -9.0)})));
    writer->CloseFile(false);

    EXPECT_TRUE(logger_->has("Grid file '" + file_.string() + "' is locked by " + by +
                             ": nothing is recorded into the grid while it holds it"));
    EXPECT_TRUE(logger_->has("4 soundings were not binned into grid file '" + file_.string() + "': it was locked by " +
                             by));
    EXPECT_EQ(Vexlo::Logging::OutputFailures(),
              std::vector<std::string>{"grid file '" + file_.string() + "' was not written: it is locked by " + by +
                                       "; no sounding was binned into it"});

    // The other program ends: the grid is this writer's again, and holds none of the skipped soundings.
    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(ready[0]);
    writer->OpenFile();
    ASSERT_TRUE(writer->is_open());
    EXPECT_TRUE(std::isnan(mean(*writer, 1, 10.5, 20.5)));
    writer->CloseFile(false);
    EXPECT_EQ(Vexlo::Logging::OutputFailureCount(), 1u);
}

// Whoever may write to the grid's folder planted a FIFO in the place of the grid, of its lock
// file or of its surface configuration, before the survey. Opening one for reading would wait
// for a writer for good, and a read of one never ends: each is refused without a wait, logged
// with its name and noted once as lost output; a refused configuration keeps the grid recorded.
TEST_F(Grid5WriterTest, FifosInThePlacesOfTheGridAndItsFilesAreRefusedWithoutAWait)
{
    const auto xml = Vexlo::Spd2::Surface::configuration_file_of(file_);
    ASSERT_TRUE(Vexlo::Spd2::Surface::write_surface_configuration_xml(
        Vexlo::Spd2::Surface::lightweight_surface_configuration{}, xml));
    const std::filesystem::path lock = grid_lock_file::lock_path(file_);
    struct fifo_case {
        std::filesystem::path fifo;
        bool grid_recorded;
        std::string logged;
        std::string noted;
    };
    const fifo_case cases[] = {
        {file_, false, "Failed to open grid file '" + file_.string() + "': '" + file_.string() +
                           "' is a FIFO, not a regular file",
         "grid file '" + file_.string() + "' could not be opened: '" + file_.string() +
             "' is a FIFO, not a regular file; no sounding was binned into it"},
        {lock, false,
         "The lock file '" + lock.string() + "' of grid file '" + file_.string() +
             "' is a FIFO, not a regular file: nothing is recorded into the grid",
         "grid file '" + file_.string() + "' was not written: its lock file '" + lock.string() +
             "' is a FIFO, not a regular file"},
        {xml, true,
         "The surface configuration of grid file '" + file_.string() + "' was not updated with the grid's origin: '" +
             xml.string() + "' is a FIFO, not a regular file",
         "the surface configuration of grid file '" + file_.string() + "' was not updated with the grid's origin: '" +
             xml.string() + "' is a FIFO, not a regular file"},
    };
    for (const fifo_case& c : cases) {
        SCOPED_TRACE(c.fifo.string());
        vexlo_test::HangGuard guard("a FIFO at " + c.fifo.string());
        const std::string kept = gw_bytes(c.fifo);
        std::filesystem::remove(c.fifo);
        ASSERT_EQ(::mkfifo(c.fifo.c_str(), 0666), 0);
        Vexlo::Logging::ResetOutputFailures();
        logger_->lines.clear();
        {
            auto writer = make(0);
            writer->NewSettings();
            for (int open = 0; open < 2; ++open) {
                writer->OpenFile();
                EXPECT_EQ(writer->is_open(), c.grid_recorded);
                writer->WritePing(std::make_shared<CommonPing>(ping_of({beam(10.5, 20.5, -5.0)})));
                writer->Flush();
                writer->CloseFile(false);
            }
        }
        EXPECT_TRUE(logger_->has(c.logged));
        EXPECT_EQ(Vexlo::Logging::OutputFailures(), std::vector<std::string>{c.noted});
        struct stat st {};
        ASSERT_EQ(::lstat(c.fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        std::filesystem::remove(c.fifo);
        if (c.fifo == file_) {
            ASSERT_TRUE(write_grid(layered_grid({"Depth", "Intensity", "Line"}, 4, 0), file_));
        } else if (!kept.empty()) {
            std::ofstream(c.fifo, std::ios::binary) << kept;
        }
    }
    // Planted during the survey: the writer's own lock file swapped for a FIFO while it records;
    // the pause leaves the FIFO alone and the open after it refuses it.
    vexlo_test::HangGuard guard("a FIFO swapped in for the lock file during the survey");
    Vexlo::Logging::ResetOutputFailures();
    logger_->lines.clear();
    auto writer = make(0);
    writer->NewSettings();
    writer->OpenFile();
    ASSERT_TRUE(writer->is_open());
    ASSERT_TRUE(std::filesystem::remove(lock));
    ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0);
    writer->PauseFile();
    writer->OpenFile();
    EXPECT_FALSE(writer->is_open());
    writer->CloseFile(false);
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(lock)));
    EXPECT_EQ(Vexlo::Logging::OutputFailures(), std::vector<std::string>{cases[1].noted});
    std::filesystem::remove(lock);
}

// The Spd2 writer's close adds its file to the surface configuration beside the grid. What was
// planted in the configuration's place (a FIFO, a link) or in the grid's (a link, even to a
// grid) is neither followed nor waited on: the file is not added, which is logged and noted as
// lost output with the place and what is there; a missing configuration is no loss, a full disk
// is.
TEST_F(Grid5WriterTest, AClosedSpd2FileIsAddedToTheConfigurationOnlyThroughRegularFiles)
{
    namespace fs = std::filesystem;
    const fs::path xml = Vexlo::Spd2::Surface::configuration_file_of(file_);
    const fs::path spd2 = folder_.file("P/DtmData/boat/line1.spd2");
    fs::create_directories(spd2.parent_path());
    std::ofstream(spd2) << "x";
    const fs::path other = folder_.file("Other/other.grd5");
    fs::create_directories(other.parent_path());
    std::ofstream(other) << "x";
    const fs::path other_xml = Vexlo::Spd2::Surface::configuration_file_of(other);
    ASSERT_TRUE(Vexlo::Spd2::Surface::write_surface_configuration_xml(
        Vexlo::Spd2::Surface::lightweight_surface_configuration{}, other_xml));
    const std::string other_bytes = gw_bytes(other_xml);
    struct close_case {
        const char* what;
        std::function<void()> plant;
        std::string cause; // empty: added
    };
    const close_case cases[] = {
        {"a regular configuration", [] {}, ""},
        {"a FIFO as the configuration",
         [&] {
             fs::remove(xml);
             ASSERT_EQ(::mkfifo(xml.c_str(), 0666), 0);
         },
         "'" + xml.string() + "' is a FIFO, not a regular file"},
        {"a link as the configuration",
         [&] {
             fs::remove(xml);
             fs::create_symlink(other_xml, xml);
         },
         "'" + xml.string() + "' is a symbolic link, which is not followed"},
        {"a link as the grid",
         [&] {
             fs::remove(file_);
             fs::create_symlink(other, file_);
         },
         "'" + file_.string() + "' is a symbolic link, which is not followed"},
        {"no configuration", [&] { fs::remove(xml); }, ""},
    };
    const std::string grid_bytes = gw_bytes(file_);
    for (const close_case& c : cases) {
        SCOPED_TRACE(c.what);
        vexlo_test::HangGuard guard(c.what);
        fs::remove(xml);
        ASSERT_TRUE(Vexlo::Spd2::Surface::write_surface_configuration_xml(
            Vexlo::Spd2::Surface::lightweight_surface_configuration{}, xml));
        c.plant();
        Vexlo::Logging::ResetOutputFailures();
        std::vector<std::string> logged;
        const bool added = add_to_surface_configuration(folder_.file("P").string(), file_.string(), spd2.string(),
                                                        [&](const std::string& text) { logged.push_back(text); });
        const bool missing = !fs::exists(fs::symlink_status(xml));
        EXPECT_EQ(added, c.cause.empty() && !missing);
        if (c.cause.empty()) {
            EXPECT_TRUE(logged.empty());
            EXPECT_EQ(Vexlo::Logging::OutputFailureCount(), 0u);
        } else {
            const std::string text = "the surface configuration of grid file '" + file_.string() + "' was not given '" +
                                     spd2.string() + "': " + c.cause;
            EXPECT_EQ(logged, std::vector<std::string>{text});
            EXPECT_EQ(Vexlo::Logging::OutputFailures(), std::vector<std::string>{text});
        }
        EXPECT_EQ(gw_bytes(other_xml), other_bytes);
        if (fs::is_symlink(file_)) {
            fs::remove(file_);
            std::ofstream(file_, std::ios::binary) << grid_bytes;
        }
        fs::remove(xml);
    }
    // A configuration that may not grow (a full disk; here a file size limit, its signal
    // ignored) keeps its text, and the file not added is lost output with the system's cause.
    ASSERT_TRUE(Vexlo::Spd2::Surface::write_surface_configuration_xml(
        Vexlo::Spd2::Surface::lightweight_surface_configuration{}, xml));
    const std::string before = gw_bytes(xml);
    Vexlo::Logging::ResetOutputFailures();
    std::vector<std::string> logged;
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = old;
    full.rlim_cur = before.size();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    const bool added = add_to_surface_configuration(folder_.file("P").string(), file_.string(), spd2.string(),
                                                    [&](const std::string& text) { logged.push_back(text); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(added);
    EXPECT_EQ(gw_bytes(xml), before);
    const std::string text = "the surface configuration of grid file '" + file_.string() + "' was not given '" +
                             spd2.string() + "': '" + xml.string() + "' could not be updated (" +
                             std::strerror(EFBIG) + ")";
    EXPECT_EQ(logged, std::vector<std::string>{text});
    EXPECT_EQ(Vexlo::Logging::OutputFailures(), std::vector<std::string>{text});
}

// The host's surface configuration cut short before the recording (a full disk, a copy broken
// off): neither the grid's origin nor a closed Spd2 file can be recorded in it. Each failed
// update is logged with the file and why it does not read, and noted as lost output (once for the
// origin, however often the grid is closed); the text is left as it was.
TEST_F(Grid5WriterTest, AConfigurationThatDoesNotReadIsLostOutputAndLeftAsItWas)
{
    namespace fs = std::filesystem;
    const fs::path xml = Vexlo::Spd2::Surface::configuration_file_of(file_);
    Vexlo::Spd2::Surface::lightweight_surface_configuration whole;
    whole.cell_size = 1.0;
    ASSERT_TRUE(Vexlo::Spd2::Surface::write_surface_configuration_xml(whole, xml));
    const std::string text = gw_bytes(xml);
    const std::string cut = text.substr(0, text.size() / 2);
    std::ofstream(xml, std::ios::binary | std::ios::trunc) << cut;
    const fs::path spd2 = folder_.file("P/DtmData/boat/line1.spd2");
    fs::create_directories(spd2.parent_path());
    std::ofstream(spd2) << "x";
    const std::string why = "'" + xml.string() + "' is not a surface configuration: its XML does not parse (line ";
    auto reads_as = [&](const std::string& line, const std::string& head) {
        return line.rfind(head + why, 0) == 0 && line.size() > head.size() + why.size() + 22 &&
               line.compare(line.size() - 22, 22, "; it is left as it was") == 0;
    };
    for (const int32_t type : {1, 3}) {
        SCOPED_TRACE("grid type " + std::to_string(type));
        ASSERT_TRUE(write_grid(layered_grid({"Depth", "Intensity", "Line"}, 4, 0), file_)); // no origin yet
        config_.type0 = type;
        Vexlo::Logging::ResetOutputFailures();
        logger_->lines.clear();
        {
            auto writer = make(0);
            for (int open = 0; open < 2; ++open) {
                writer->OpenFile();
                ASSERT_TRUE(writer->is_open());
                writer->WritePing(std::make_shared<CommonPing>(ping_of({beam(10.5, 20.5, -5.0)})));
                writer->CloseFile(false);
            }
        }
        const std::string head =
            "he surface configuration of grid file '" + file_.string() + "' was not updated with the grid's origin: ";
        size_t logged = 0;
        for (const auto& [level, line] : logger_->lines) {
            logged += level == 4 && reads_as(line, "T" + head) ? 1 : 0;
        }
        EXPECT_EQ(logged, 1u);
        const auto noted = Vexlo::Logging::OutputFailures();
        ASSERT_EQ(noted.size(), 1u);
        EXPECT_TRUE(reads_as(noted[0], "t" + head)) << noted[0];
        EXPECT_EQ(gw_bytes(xml), cut);
    }
    // The Spd2 writer's close: its file is not added, which is lost output.
    Vexlo::Logging::ResetOutputFailures();
    std::vector<std::string> logged;
    EXPECT_FALSE(add_to_surface_configuration(folder_.file("P").string(), file_.string(), spd2.string(),
                                              [&](const std::string& line) { logged.push_back(line); }));
    const std::string head =
        "the surface configuration of grid file '" + file_.string() + "' was not given '" + spd2.string() + "': ";
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(reads_as(logged[0], head)) << logged[0];
    EXPECT_EQ(Vexlo::Logging::OutputFailures(), logged);
    EXPECT_EQ(gw_bytes(xml), cut);
}

TEST_F(Grid5WriterTest, UpdateModesAndThickness)
{
    auto writer = make(0);
    writer->OpenFile();
    ASSERT_TRUE(writer->is_open());
    // Mode 0 first: cells at 0.5 hold -10.
    CommonPing base = ping_of({beam(0.5, 0.5, -10.0), beam(3.5, 0.5, -10.0)});
    writer->WriteGridPing(base, grid_fields_of(base));
    ASSERT_DOUBLE_EQ(mean(*writer, 1, 0.5, 0.5), -10.0);

    // Mode 1 (shallower or empty) with two points in one cell: thinned to one per cell (minimum).
    CommonPing shallow = ping_of({beam(0.2, 0.2, -12.0), beam(0.8, 0.8, -4.0), beam(6.5, 0.5, -3.0)});
    grid_ping_fields fields = grid_fields_of(shallow);
    fields.update_mode = 1;
    fields.reference_x = 0.5;
    fields.reference_y = 0.5;
    fields.reference_count = 2;
    fields.reference_points[0][0] = 0.5;
    fields.reference_points[0][1] = 0.5;
    fields.reference_points[0][2] = -20.0;
    fields.reference_points[1][0] = 50.5;
    fields.reference_points[1][1] = 50.5;
    writer->WriteGridPing(shallow, fields);
    // Age rule of mode 1 with limit 0: the cell restarts from the thinned sounding (-12).
    EXPECT_DOUBLE_EQ(mean(*writer, 1, 0.5, 0.5), -12.0);
    EXPECT_DOUBLE_EQ(mean(*writer, 1, 6.5, 0.5), -3.0); // empty cell takes it
    // Thickness: level of the first head's cell (-12, read after binning? no: before) minus -20.
    Vexlo::Dredging::CLayerThicknessPublisher reader;
    Vexlo::Dredging::LayerThicknessRecord record;
    reader.Read(record);
    EXPECT_EQ(record.System, 5);
    EXPECT_DOUBLE_EQ(record.Thickness1, 10.0); // the cell held -10 when the model read it
    EXPECT_EQ(record.Thickness2, 0.0);         // second head off the surveyed cells

    // Mode 3: slot 1 writes nothing; slot 0 only adds to cells that hold data.
    CommonPing accumulate = ping_of({beam(3.5, 0.5, 2.0), beam(9.5, 0.5, 2.0)});
    fields = grid_fields_of(accumulate);
    fields.update_mode = 3;
    fields.reference_x = 3.5;
    fields.reference_y = 0.5;
    const double intensity_before = mean(*writer, 2, 3.5, 0.5);
    writer->WriteGridPing(accumulate, fields);
    EXPECT_TRUE(std::isnan(mean(*writer, 1, 9.5, 0.5)));
    EXPECT_EQ(mean(*writer, 2, 3.5, 0.5), intensity_before);
    EXPECT_FALSE(std::isnan(mean(*writer, 1, 3.5, 0.5)));
}

TEST_F(Grid5WriterTest, FrequencyCopiesAndMagnetometerLines)
{
    config_.split_slots = {0};
    auto writer = make(0);
    writer->OpenFile();
    ASSERT_TRUE(writer->is_open());
    CommonPing ping = ping_of({beam(0.5, 0.5, -4.0)});
    grid_ping_fields fields = grid_fields_of(ping);
    fields.frequency = 12500.0f;
    writer->WriteGridPing(ping, fields);
    grid_layer copy;
    ASSERT_TRUE(writer->current_grid()->layers().get_by_name("Depth [12.5kHz]", copy));
    EXPECT_DOUBLE_EQ(mean(*writer, copy.id, 0.5, 0.5), -4.0);
    EXPECT_TRUE(std::isnan(mean(*writer, 1, 0.5, 0.5)));
    writer->WriteGridPing(ping, fields); // the same frequency: the same copy
    EXPECT_EQ(writer->current_grid()->layers().items().size(), 4u);
    writer->CloseFile(false);

    // A magnetometer reading into a layer of type 2, line width 5 on cells of 1 m, heading 0:
    // the reading and two cells on each side across the heading.
    ASSERT_TRUE(write_grid(layered_grid({"Mag"}, 4, 2), file_));
    config_.split_slots.clear();
    config_.line_width = 5.0;
    writer->OpenFile();
    ASSERT_TRUE(writer->is_open());
    CommonPing mag = ping_of({beam(10.5, 10.5, 42.0)}, 5, 35);
    writer->WriteGridPing(mag, grid_fields_of(mag));
    for (const double x : {8.5, 9.5, 10.5, 11.5, 12.5}) {
        EXPECT_DOUBLE_EQ(mean(*writer, 1, x, 10.5), 42.0) << x;
    }
    EXPECT_TRUE(std::isnan(mean(*writer, 1, 13.5, 10.5)));
    EXPECT_TRUE(std::isnan(mean(*writer, 1, 10.5, 11.5)));
    // Widths: narrower than a cell, NaN, infinite or negative give no line; a huge one is held to
    // 100 cells (50 on each side).
    struct width_case {
        double width;
        double y;
        int cells_each_side;
    };
    const width_case widths[] = {{0.5, 20.5, 0}, {std::nan(""), 30.5, 0}, {HUGE_VAL, 40.5, 0}, {-3.0, 50.5, 0},
                                 {1e300, 60.5, 50}};
    for (const width_case& w : widths) {
        config_.line_width = w.width;
        CommonPing line = ping_of({beam(1000.5, w.y, 1.0)}, 5, 35);
        writer->WriteGridPing(line, grid_fields_of(line));
        EXPECT_DOUBLE_EQ(mean(*writer, 1, 1000.5, w.y), 1.0) << w.width;
        if (w.cells_each_side > 0) {
            EXPECT_DOUBLE_EQ(mean(*writer, 1, 1000.5 - w.cells_each_side, w.y), 1.0) << w.width;
        }
        EXPECT_TRUE(std::isnan(mean(*writer, 1, 1000.5 + w.cells_each_side + 1, w.y))) << w.width;
    }
}

TEST_F(Grid5WriterTest, SnippetsAndSingleSurface)
{
    config_.layers[{5, 0, 2}] = 1;
    auto writer = make(0);
    writer->OpenFile();
    ASSERT_TRUE(writer->is_open());
    auto snippet = std::make_shared<Vexlo::MbeResult::SnippetPing>();
    snippet->system_id = 5;
    snippet->time.SetUnixSeconds(1.7e9);
    snippet->samples.push_back({2.5, 2.5, 77.0, 0, 0});
    snippet->samples.push_back({2.6, 2.6, 75.0, 0, 0x10000});
    writer->WritePing(snippet);
    EXPECT_DOUBLE_EQ(mean(*writer, 2, 2.5, 2.5), 77.0);
    ASSERT_EQ(areas_.size(), 1u);
    EXPECT_EQ(areas_[0].right, 2.6);
    writer->CloseFile(false);

    // Single surface on a new grid: depths into layer 1 without transformation; the origin, set by
    // the first sounding, goes into the XML.
    ASSERT_TRUE(write_grid(layered_grid({"Depth"}, 4, 0), file_));
    std::ofstream(Vexlo::Spd2::Surface::configuration_file_of(file_)) << "<surface><originx>5</originx></surface>";
    config_.type0 = 3;
    writer->OpenFile();
    ASSERT_TRUE(writer->is_open());
    EXPECT_FALSE(writer->current_grid()->origin_set());
    CommonPing ping = ping_of({beam(20000.5, 400.5, -9.0)});
    writer->WriteGridPing(ping, grid_fields_of(ping));
    EXPECT_DOUBLE_EQ(mean(*writer, 1, 20000.5, 400.5), -9.0);
    Vexlo::Spd2::Surface::lightweight_surface_configuration surface;
    ASSERT_TRUE(Vexlo::Spd2::Surface::load_surface_configuration(file_, surface));
    EXPECT_EQ(writer->current_grid()->extent().origin_x, 16384.0);
    EXPECT_EQ(surface.origin_x, 16384.0);
    EXPECT_EQ(surface.origin_y, writer->current_grid()->extent().origin_y);
    EXPECT_TRUE(writer->current_grid()->origin_set());
    writer->CloseFile(false);
}

// A grid whose "Depth" layer stores "SigmaX" in one byte (a damaged or foreign file): no record
// of it holds a sum. Binning into it ends the recording into the grid, noted as lost output, and
// the writer goes on refusing pings; nothing escapes to the recording thread.
TEST_F(Grid5WriterTest, LayerWhoseRecordsCannotHoldTheirColumnsEndsTheRecording)
{
    Json::Value description = layered_grid({"Depth", "Intensity"}, 4, 0);
    Json::Value damaged;
    damaged["kind"] = 4;
    for (const auto& [name, key, type] : {std::tuple{"Flags", 0, 5}, std::tuple{"SigmaX", 1, 3}}) {
        Json::Value column;
        column.append(name);
        column.append(key);
        column.append(type);
        damaged["columns"].append(column);
    }
    description["configs"][0] = damaged;
    ASSERT_TRUE(write_grid(description, file_));
    config_.layers[{5, 0, 2}] = 0; // snippets into "Depth" too
    auto snippet = std::make_shared<Vexlo::MbeResult::SnippetPing>();
    snippet->system_id = 5;
    snippet->time.SetUnixSeconds(1.7e9);
    snippet->samples.push_back({2.5, 2.5, 77.0, 0, 0});
    const std::pair<int32_t, Vexlo::Recording::PingPtr> cases[] = {
        {1, std::make_shared<CommonPing>(ping_of({beam(10.5, 20.5, -5.0)}))},
        {1, snippet},
        {3, std::make_shared<CommonPing>(ping_of({beam(10.5, 20.5, -5.0)}))}};
    for (const auto& [type, ping] : cases) {
        config_.type0 = type;
        Vexlo::Logging::ResetOutputFailures();
        auto writer = make(0);
        writer->OpenFile();
        ASSERT_TRUE(writer->is_open()) << type;
        EXPECT_NO_THROW(writer->WritePing(ping)) << type;
        EXPECT_FALSE(writer->is_open()) << type;
        EXPECT_TRUE(logger_->has("Writing grid file '" + file_.string() +
                                 "' failed (a layer's records do not hold its columns): recording into the grid stops"))
            << type;
        EXPECT_EQ(Vexlo::Logging::OutputFailureCount(), 1u) << type;
        EXPECT_FALSE(std::filesystem::exists(file_.string() + ".lock")) << type;
        EXPECT_NO_THROW(writer->WritePing(ping)) << type;
        EXPECT_NO_THROW(writer->Flush()) << type;
        EXPECT_NO_THROW(writer->CloseFile(false)) << type;
    }
    Vexlo::Logging::ResetOutputFailures();
}

TEST_F(Grid5WriterTest, SingleValueRecords)
{
    config_.layers[{5, 0, 2}] = 2;
    auto writer = make(0);
    writer->OpenFile();
    ASSERT_TRUE(writer->is_open());
    // A single-value record (kind 90) writes its one value at the first point; others nothing.
    auto ping = std::make_shared<CommonPing>(ping_of({beam(40.5, 40.5, -2.0), beam(44.5, 40.5, -2.0)}));
    ping->data_kind = 90;
    ping->common_sample_flag = 1;
    ping->common_sample_value = 3.5;
    writer->WritePing(ping);
    EXPECT_DOUBLE_EQ(mean(*writer, 3, 40.5, 40.5), 3.5);
    EXPECT_TRUE(std::isnan(mean(*writer, 3, 44.5, 40.5)));
    ping->data_kind = 0;
    ping->common_sample_value = 9.0;
    ping->beams[0].x = 50.5;
    writer->WritePing(ping);
    EXPECT_TRUE(std::isnan(mean(*writer, 3, 50.5, 40.5)));
    EXPECT_DOUBLE_EQ(mean(*writer, 1, 50.5, 40.5), -2.0);
}

TEST_F(Grid5WriterTest, FlushTimersAndCacheClearing)
{
    auto writer = make(0, 30);
    writer->OpenFile();
    ASSERT_TRUE(writer->is_open());
    writer->Flush(); // nothing updated: nothing done
    EXPECT_FALSE(logger_->has("Cleared cache with data older then 1699999940.000"));
    CommonPing ping = ping_of({beam(0.5, 0.5, -1.0)});
    writer->WriteGridPing(ping, grid_fields_of(ping));
    writer->Flush();
    EXPECT_TRUE(logger_->has("Cleared cache with data older then 1699999940.000"));
    const size_t lines = logger_->lines.size();
    gw_clock_now += 30.0;
    writer->WriteGridPing(ping, grid_fields_of(ping));
    writer->Flush(); // within 60 s: no clearing, no report
    EXPECT_EQ(logger_->lines.size(), lines);
    gw_clock_now += 31.0;
    writer->WriteGridPing(ping, grid_fields_of(ping));
    writer->Flush();
    EXPECT_TRUE(logger_->has("Cleared cache with data older then 1700000001.000"));
    // A split keeps the request, drops and takes the lock again.
    writer->CloseFile(true);
    EXPECT_TRUE(writer->recording_requested());
    EXPECT_FALSE(std::filesystem::exists(file_.string() + ".lock"));
    writer->OpenFile();
    EXPECT_TRUE(std::filesystem::exists(file_.string() + ".lock"));
}

} // namespace

namespace {

// The writer on its own thread, as the recording runs it.
TEST_F(Grid5WriterTest, RunsOnTheRecordingThreadWrapper)
{
    auto logger = logger_;
    Vexlo::Recording::RecordingThreadWrapper wrapped(make(0), logger);
    std::string name;
    wrapped.GetLoggerName(name);
    EXPECT_EQ(name, "VEXLO.Nivra.Brevolt.Grid5Writer");
    wrapped.NewSettings();
    wrapped.OpenFile();
    wrapped.OnNewPings();
    wrapped.WritePing(std::make_shared<CommonPing>(ping_of({beam(7.5, 8.5, -3.0)})));
    wrapped.Flush();
    wrapped.CloseFile(false);
    ASSERT_TRUE(wrapped.WaitIdle(std::chrono::seconds(30)));
    EXPECT_TRUE(logger_->has("Closed grid file '" + file_.string() + "'"));
    ASSERT_EQ(areas_.size(), 1u);
    grid g;
    ASSERT_TRUE(g.open(file_, true));
    partition_keys keys;
    cell_index cell;
    point_to_cell(g, 0, point2{{7.5, 8.5}}, keys);
    cell_in_partition(g, 0, keys, point2{{7.5, 8.5}}, cell);
    surface_grid_cell_data data(g.cell_configuration(1), 1);
    grid_reader reader(g, 1, 0);
    ASSERT_TRUE(reader.read(keys, cell, data));
    EXPECT_EQ(data.mean_value(0), -3.0);
}

} // namespace
