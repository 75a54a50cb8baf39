#include "tools/host_simulator/survey_grid.h"

#include "tools/host_simulator/read_back_file.h"

#include "grid5/cell_access.h"
#include "grid5/cell_data.h"
#include "grid5/cell_geometry.h"
#include "grid5/grid.h"
#include "grid5/surface_configuration.h"
#include "recording/grid5_writer/grid_lock_file.h"
#include "serialization/xml/reader.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

namespace host_sim {

namespace fs = std::filesystem;

namespace {

// The description the grid writer script reads: one layer "Depth" of the complete bathymetry
// cell kind (count, sum, minimum and maximum per cell), cells of kSurveyGridCellSize, no origin yet (the recording sets it at
// its first sounding), no coordinate system (positions are grid coordinates).
std::string grid_description()
{
    // A partition holds 128 x 128 cells.
    char cell[96];
    std::snprintf(cell, sizeof cell, "%.17g, \"partition_size\": %.17g", kSurveyGridCellSize,
                  128.0 * kSurveyGridCellSize);
    return std::string("{\"configs\": [4], \"layers\": [[\"Depth\", 4]], "
                       "\"settings\": \"{\\\"Version\\\": 20230101, \\\"Layers\\\": {\\\"1\\\": {\\\"type\\\": 0}}}\", "
                       "\"georef\": {\"text\": \"\"}, \"cell_size\": ") +
           cell + "}";
}

// The grid writer script: the build puts a copy beside this program, so that the program and its
// script move together (a copy of both that another user can reach runs as that user).
std::string grid_writer_script()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("make_grid.py") : (self.parent_path() / "make_grid.py").string();
}

// Runs `python3 script description out` without a shell; true when it ended with status 0.
bool run_grid_writer(const std::string& description, const std::string& out, std::string& error)
{
    const std::string script = grid_writer_script();
    const pid_t child = ::fork();
    if (child < 0) {
        error = "cannot start the grid writer";
        return false;
    }
    if (child == 0) {
        const char* argv[] = {"python3", script.c_str(), description.c_str(), out.c_str(), nullptr};
        ::execvp(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            error = "lost the grid writer";
            return false;
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = WIFEXITED(status) && WEXITSTATUS(status) == 127
                    ? "python3 could not be started to write the grid"
                    : "the grid writer (" + script + ") failed";
        return false;
    }
    return true;
}

// Empty when the file is well-formed XML (read to its end by an Expat reader, which refuses a
// mismatched tag, an unclosed element or bytes after the root); otherwise why not.
std::string xml_problem(const fs::path& path)
{
    const ReadBackFile file(path.string());
    std::string text;
    if (!file.IsOpen() || !file.ReadAll(text)) {
        return file.IsOpen() ? "cannot be read" : file.Refusal();
    }
    std::istringstream input(text);
    try {
        Vexlo::xml::reader reader(input);
        bool root = false;
        while (reader.next()) {
            root = root || reader.event() == Vexlo::xml::reader::element;
        }
        return root ? std::string() : "holds no element";
    } catch (const Vexlo::xml::reader::parse_error& e) {
        return "is not well-formed XML (line " + std::to_string(e.line) + ", column " + std::to_string(e.column) + ")";
    }
}

// The difference of the surface configuration's file list from `want` (path, vessel), in order;
// empty when they agree. The list is read where the project's reader reads it: a "files" element
// that is a child of the root (a "files" element anywhere else lists nothing), holding a "count"
// and a "file" element per data file, its text the path and its one attribute "vessel".
std::string file_list_difference(const fs::path& xml, const std::vector<std::pair<std::string, std::string>>& want)
{
    const ReadBackFile file(xml.string());
    std::string text;
    if (!file.IsOpen() || !file.ReadAll(text)) {
        return file.IsOpen() ? "cannot be read" : file.Refusal();
    }
    std::istringstream input(text);
    Vexlo::xml::reader reader(input);
    int32_t lists = 0;
    bool in_list = false;
    std::string count;
    bool counted = false;
    std::vector<std::pair<std::string, std::string>> listed;
    std::string element;   // the child of "files" being read ("count" or "file")
    std::string content;
    while (reader.next()) {
        const auto event = reader.event();
        if (event == Vexlo::xml::reader::element && !in_list && reader.depth() == 2 && reader.name() == "files") {
            ++lists;
            in_list = true;
        } else if (event == Vexlo::xml::reader::end_element && in_list && element.empty()) {
            in_list = false;
        } else if (event == Vexlo::xml::reader::element && in_list && element.empty()) {
            element = reader.name();
            content.clear();
            if (element == "file") {
                std::string vessel;
                for (uint32_t a = 0; a < reader.attribute_count(); ++a) {
                    reader.move_to_attribute(a);
                    if (reader.local_name() != "vessel") {
                        return "file " + std::to_string(listed.size() + 1) + " has an attribute '" + reader.local_name() +
                               "'";
                    }
                    vessel = reader.value();
                }
                reader.move_to_element();
                listed.emplace_back(std::string(), vessel);
            } else if (element != "count") {
                return "its file list holds an element '" + element + "'";
            }
        } else if (event == Vexlo::xml::reader::element && in_list) {
            return "its file list's '" + element + "' holds an element '" + reader.local_name() + "'";
        } else if ((event == Vexlo::xml::reader::text || event == Vexlo::xml::reader::whitespace) && !element.empty()) {
            content += reader.value();
        } else if (event == Vexlo::xml::reader::end_element && !element.empty()) {
            if (element == "file") {
                listed.back().first = content;
            } else {
                if (counted) {
                    return "its file list holds two counts";
                }
                count = content;
                counted = true;
            }
            element.clear();
        }
    }
    if (lists != 1) {
        return "its root holds " + std::to_string(lists) + " file lists (a 'files' element is read there only)";
    }
    if (count != std::to_string(listed.size())) {
        return "its file list's count is '" + count + "', it lists " + std::to_string(listed.size()) + " files";
    }
    if (listed.size() != want.size()) {
        return "it lists " + std::to_string(listed.size()) + " files, " + std::to_string(want.size()) +
               " were recorded into the grid";
    }
    for (size_t k = 0; k < want.size(); ++k) {
        if (listed[k] != want[k]) {
            return "file " + std::to_string(k + 1) + " is '" + listed[k].first + "' of vessel '" + listed[k].second +
                   "', recorded '" + want[k].first + "' of vessel '" + want[k].second + "'";
        }
    }
    return {};
}

// One cell of the simulator's own binning.
struct CellSums {
    uint32_t count = 0;
    double sum = 0.0;
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -std::numeric_limits<double>::infinity();
};

} // namespace

bool CreateSurveyGrid(const std::string& grid_file, std::string& error)
{
    const fs::path grid(grid_file);
    std::error_code ec;
    if (fs::is_symlink(grid.parent_path(), ec)) {
        error = "the folder '" + grid.parent_path().string() + "' is a symbolic link, which the host does not write through";
        return false;
    }
    fs::create_directories(grid.parent_path(), ec);
    if (fs::is_symlink(grid, ec)) {
        error = "'" + grid.string() + "' is a symbolic link, which the host does not write through";
        return false;
    }
    // A grid that another live process writes (a survey recording into the same project) is not
    // made anew under it: its soundings would be lost.
    {
        Vexlo::Grid5::grid_lock_file lock;
        if (const auto state = lock.check(grid); state.exists && !state.free_or_own) {
            Vexlo::Grid5::grid_lock_owner owner;
            const bool named = Vexlo::Grid5::grid_lock_file::read_owner(Vexlo::Grid5::grid_lock_file::lock_path(grid), owner);
            error = "the grid '" + grid.string() + "' is being written by another process" +
                    (named ? " (" + std::to_string(owner.process_id) + ")" : std::string()) +
                    "; the host does not make it anew";
            return false;
        }
    }
    // The writer's description in a new file of its own beside the grid (never a link planted there).
    std::string description = (grid.parent_path() / (grid.filename().string() + ".json.XXXXXX")).string();
    const int fd = ::mkstemp(description.data());
    const std::string text = grid_description();
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        if (fd >= 0) {
            ::close(fd);
            fs::remove(description, ec);
        }
        error = "cannot write the grid's description beside " + grid.string();
        return false;
    }
    ::close(fd);
    const bool written = run_grid_writer(description, grid.string(), error);
    fs::remove(description, ec);
    if (!written) {
        return false;
    }
    Vexlo::Spd2::Surface::lightweight_surface_configuration configuration;
    configuration.name = "Survey";
    configuration.layer_name = "Depth";
    configuration.cell_size = kSurveyGridCellSize;
    if (!Vexlo::Spd2::Surface::write_surface_configuration_xml(
            configuration, Vexlo::Spd2::Surface::configuration_file_of(grid))) {
        error = "cannot write the surface configuration of " + grid.string();
        return false;
    }
    return true;
}

bool SurveyGridOpens(const std::string& grid_file, std::string& error)
{
    const ReadBackFile file(grid_file);
    if (!file.IsOpen()) {
        error = file.Refusal();
        return false;
    }
    Vexlo::Grid5::grid g;
    if (!g.open(file.Path(), true)) {
        error = "does not open: " + g.last_error();
        return false;
    }
    return true;
}

int CheckSurveyGrid(const std::string& grid_file, const SyntheticSwath& swath, const std::vector<int64_t>& pings,
                    const std::vector<std::string>& data_files, const std::string& vessel)
{
    using namespace Vexlo::Grid5;
    const fs::path xml = Vexlo::Spd2::Surface::configuration_file_of(grid_file);
    std::error_code ec;
    std::printf("\nGrid file:\n  %s %lld bytes, configuration %s\n", grid_file.c_str(),
                static_cast<long long>(fs::file_size(grid_file, ec)), xml.filename().c_str());
    int failures = 0;
    const ReadBackFile file(grid_file);
    if (!file.IsOpen()) {
        std::printf("      CHECK FAILED: %s\n", file.Refusal().c_str());
        return 1;
    }
    grid g;
    if (!g.open(file.Path(), true)) {
        std::printf("      CHECK FAILED: the grid does not open: %s\n", g.last_error().c_str());
        return 1;
    }
    // The recording closed the grid: it must be whole, not merely open with what is whole in it
    // (as a grid cut short does).
    if (!g.damage().empty()) {
        std::printf("      CHECK FAILED: the grid file is not whole: %s\n", g.damage().c_str());
        ++failures;
    }
    const grid_extent_header& extent = g.extent();
    if (!g.origin_set()) {
        std::printf("      CHECK FAILED: the grid's origin is not set\n");
        return 1;
    }
    // The simulator's binning: square cells of the grid's size counted from its origin, every
    // beam that was not rejected.
    const double size = extent.cell_size;
    std::map<std::pair<int64_t, int64_t>, CellSums> cells;
    uint64_t soundings = 0;
    for (const int64_t index : pings) {
        for (int32_t head = 1; head <= swath.Options().heads; ++head) {
            for (const auto& b : swath.MakePing(index, head).beams) {
                if ((b.rejection != 0 && b.rejection != 256) || (b.status & 0x30000u) != 0) {
                    continue;
                }
                CellSums& c = cells[{static_cast<int64_t>(std::floor((b.x - extent.origin_x) / size)),
                                     static_cast<int64_t>(std::floor((b.y - extent.origin_y) / size))}];
                ++c.count;
                c.sum += b.z;
                c.minimum = std::min(c.minimum, b.z);
                c.maximum = std::max(c.maximum, b.z);
                ++soundings;
            }
        }
    }
    // The mean is kept as a double sum; minimum and maximum as float.
    size_t bad = 0;
    size_t wrong_quality = 0;
    uint64_t counted = 0;
    // The quality a cell takes from the kind of system that sounded it: 3 for a multibeam
    // (system type 20), 1 for a single-beam (type 1).
    const uint8_t want_quality = swath.Options().systemType == 20 ? 3 : swath.Options().systemType == 1 ? 1 : 0;
    for (const auto& [key, want] : cells) {
        const point2 centre{{extent.origin_x + (static_cast<double>(key.first) + 0.5) * size,
                             extent.origin_y + (static_cast<double>(key.second) + 0.5) * size}};
        partition_keys keys;
        cell_index cell;
        surface_grid_cell_data data(g.cell_configuration(1), 1);
        grid_reader reader(g, 1, 0);
        const bool found = point_to_cell(g, 0, centre, keys) && cell_in_partition(g, 0, keys, centre, cell) &&
                           reader.read(keys, cell, data) && data.is_valid(0);
        const uint32_t count = found ? data.get_uint32_attribute(key_count, 0, 0) : 0;
        counted += count;
        const double mean = want.sum / want.count;
        if (found && data.get_uint8_attribute(key_quality, 0, 0) != want_quality && wrong_quality++ < 3) {
            std::printf("      CHECK FAILED: cell at %.1f %.1f has quality %u, %u expected of the multibeam\n", centre[0],
                        centre[1], static_cast<unsigned>(data.get_uint8_attribute(key_quality, 0, 0)),
                        static_cast<unsigned>(want_quality));
        }
        const bool ok = found && count == want.count && std::abs(data.mean_value(0) - mean) <= 1e-6 &&
                        data.get_float_attribute(key_minimum, 0, 0.0f) == static_cast<float>(want.minimum) &&
                        data.get_float_attribute(key_maximum, 0, 0.0f) == static_cast<float>(want.maximum);
        if (!ok && bad++ < 3) {
            std::printf("      CHECK FAILED: cell at %.1f %.1f: %u soundings, mean %.4f m; binned %u, mean %.4f m\n",
                        centre[0], centre[1], count, found ? data.mean_value(0) : 0.0, want.count, mean);
        }
    }
    std::printf("      %zu level-0 cells of %.1f m, %llu soundings; %zu cells differ from the simulator's binning\n",
                cells.size(), size, static_cast<unsigned long long>(counted), bad);
    std::printf("      cell quality %u (multibeam) in %zu of %zu cells\n", static_cast<unsigned>(want_quality),
                cells.size() - wrong_quality, cells.size());
    if (bad > 0 || wrong_quality > 0 || counted != soundings || cells.empty()) {
        ++failures;
    }
    // Every level-0 cell of the grid, not only those binned here: a cell that holds soundings
    // where none were binned is a difference too.
    uint64_t grid_cells = 0;
    uint64_t grid_soundings = 0;
    constexpr int32_t kPartitionCells = 128 * 128;
    if (g.has_partition_container(1)) {
        std::vector<partition_keys> level0;
        for (const auto& partition : g.partition_container(1).items()) {
            if (partition->level() == 0) {
                level0.push_back(partition->keys());
            }
        }
        for (const partition_keys& keys : level0) {
            surface_grid_cell_data all(g.cell_configuration(1), kPartitionCells);
            grid_reader reader(g, 1, 0);
            if (!reader.read_partition(keys, all)) {
                std::printf("      CHECK FAILED: the partition (%d, %d) of level 0 does not read\n", keys.column, keys.row);
                ++failures;
                continue;
            }
            for (int32_t k = 0; k < kPartitionCells; ++k) {
                if (all.is_valid(k)) {
                    ++grid_cells;
                    grid_soundings += all.get_uint32_attribute(key_count, k, 0);
                }
            }
        }
    }
    if (grid_cells != cells.size() || grid_soundings != soundings) {
        std::printf("      CHECK FAILED: the grid holds %llu level-0 cells of %llu soundings, %zu cells of %llu soundings "
                    "were binned\n",
                    static_cast<unsigned long long>(grid_cells), static_cast<unsigned long long>(grid_soundings),
                    cells.size(), static_cast<unsigned long long>(soundings));
        ++failures;
    }
    Vexlo::Spd2::Surface::lightweight_surface_configuration configuration;
    if (const std::string problem = xml_problem(xml); !problem.empty()) {
        std::printf("      CHECK FAILED: %s %s\n", xml.filename().c_str(), problem.c_str());
        ++failures;
    } else if (!Vexlo::Spd2::Surface::load_surface_configuration(grid_file, configuration)) {
        std::printf("      CHECK FAILED: the surface configuration does not load\n");
        ++failures;
    } else if (configuration.origin_x != extent.origin_x || configuration.origin_y != extent.origin_y) {
        std::printf("      CHECK FAILED: the surface configuration's origin %.3f %.3f, the grid's %.3f %.3f\n",
                    configuration.origin_x, configuration.origin_y, extent.origin_x, extent.origin_y);
        ++failures;
    } else {
        // The file list as the XML holds it (not as the configuration resolves it): each entry's
        // path relative to the project folder, two levels above the configuration's folder, and
        // its vessel; and the count before them.
        const fs::path project = xml.parent_path().parent_path().parent_path();
        std::vector<std::pair<std::string, std::string>> want;
        for (const std::string& file : data_files) {
            want.emplace_back(fs::path(file).lexically_relative(project).generic_string(), vessel);
        }
        const std::string problem = file_list_difference(xml, want);
        if (!problem.empty()) {
            std::printf("      CHECK FAILED: %s: %s\n", xml.filename().c_str(), problem.c_str());
            ++failures;
        } else {
            std::printf("      surface configuration lists %zu Spd2 file(s), as recorded (count, paths, vessel)\n",
                        want.size());
        }
    }
    return failures;
}

} // namespace host_sim
