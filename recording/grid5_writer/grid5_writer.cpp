#include "recording/grid5_writer/grid5_writer.h"

#include "grid5/cell_data.h"
#include "grid5/min_max.h"
#include "recording/grid5_writer/geo2_grid_transform.h"
#include "grid5/surface_configuration.h"

#include "foundation/files/path_helpers.h"
#include "foundation/files/regular_file.h"
#include "foundation/logging/output_failures.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <cfloat>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Vexlo::Grid5;
using Vexlo::MbeResult::CommonPing;
using Vexlo::MbeResult::PingBase;
using Vexlo::MbeResult::SnippetPing;

namespace {

// Why recording ends when a layer's configuration stores a column narrower than its value.
constexpr const char* kRecordsTooNarrow = "a layer's records do not hold its columns";

// The estimated partition sizes are reported once per process, by whichever writer opens first.
std::atomic<bool> g5w_sizes_reported{false};

std::string g5w_format(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// What an open's rebuild of levels 1-7 did, for the log: with the level-0 cells it emptied first
// (values that no soundings give: a record torn by a power loss), each named with its layer, its
// centre in grid coordinates and what is wrong with it (the first five), and the level-1 cells
// whose soundings level 0 no longer holds (lost to a power loss, emptied, or never saved by a
// writer killed after it saved the coarser cells), and how many soundings where the layer counts
// them.
std::string g5w_rebuild_note(const Vexlo::Grid5::grid& g, const Vexlo::Grid5::level_losses& lost)
{
    const auto plural = [](int64_t n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); };
    std::string note = "its levels 1-7 were rebuilt from level 0";
    if (!lost.emptied.empty()) {
        const auto n = static_cast<int64_t>(lost.emptied.size());
        note += "; " + plural(n, "level-0 cell") + " held values that no soundings give (as a record torn by a power " +
                "loss does) and " + (n == 1 ? "was emptied, what it held is lost: " : "were emptied, what they held is lost: ");
        constexpr size_t shown = 5;
        for (size_t k = 0; k < lost.emptied.size() && k < shown; ++k) {
            const Vexlo::Grid5::emptied_cell& e = lost.emptied[k];
            Vexlo::Grid5::grid_layer layer;
            const std::string name = g.get_layer(e.layer, layer) ? "'" + layer.name + "'" : std::to_string(e.layer);
            const point2 centre = cell_centre(g, 0, e.keys, e.cell);
            note += (k == 0 ? "" : ", ") + g5w_format("layer %s at %.2f, %.2f (%s)", name.c_str(), centre[0], centre[1],
                                                       e.why.c_str());
        }
        if (lost.emptied.size() > shown) {
            note += " and " + std::to_string(lost.emptied.size() - shown) + " more";
        }
    }
    if (lost.cells > 0) {
        note += lost.soundings > 0 ? "; level 1 held " + plural(lost.soundings, "sounding") + " in " +
                                         plural(lost.cells, "cell") + " over level-0 cells that no longer hold them: " +
                                         "they are lost"
                                   : "; level 1 held data in " + plural(lost.cells, "cell") +
                                         " over level-0 cells that no longer hold it: it is lost";
    }
    return note;
}

double g5w_system_seconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The surface configuration file beside `grid_file` and why it could not be opened (`error`)
// or, once open, read or written (`io_error`), or why its text is no configuration
// (`unreadable`), all reached in the grid's held folder `folder`. A link or a special file (a
// FIFO, a device) is named where it is: in the configuration's place, or in the grid's.
std::string g5w_configuration_refusal(const std::string& grid_file, int error, int folder, int io_error,
                                      const std::string& unreadable)
{
    const std::string xml = Vexlo::Spd2::Surface::configuration_file_of(grid_file).string();
    if (error == 0 && io_error != 0) {
        return "'" + xml + "' could not be updated (" + std::strerror(io_error) + ")";
    }
    if (error == 0 && !unreadable.empty()) {
        return "'" + xml + "' is not a surface configuration: " + unreadable + "; it is left as it was";
    }
    if (error == ELOOP || error == ENODEV || error == EISDIR) {
        for (const std::string& place : {xml, grid_file}) {
            const std::string name = std::filesystem::path(place).filename().string();
            struct stat st {};
            if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
                return "'" + place + "' " + regular_file_refusal(folder, name.c_str(), error);
            }
        }
    }
    if (error == ELOOP) {
        return "'" + xml + "' is a symbolic link, which is not followed";
    }
    return "'" + xml + "' could not be opened: " + std::strerror(error);
}

} // namespace

bool hold_grid_folder(const std::string& project_folder, const std::string& grid_file, own_folder& folder,
                      std::string& why)
{
    namespace fs = std::filesystem;
    const fs::path named = fs::path(grid_file).lexically_normal();
    if (!named.is_absolute() || !named.has_filename()) {
        why = "'" + grid_file + "' is not the full path of a file";
        return false;
    }
    const fs::path parent = named.parent_path();
    std::string root = parent.string();
    std::error_code ec;
    if (!project_folder.empty()) {
        for (const fs::path& candidate : {fs::path(project_folder), fs::weakly_canonical(fs::path(project_folder), ec)}) {
            const fs::path normal = candidate.lexically_normal();
            if (!candidate.empty() && (parent == normal || is_path_inside(parent.string(), normal.string()))) {
                root = normal.string();
                break;
            }
        }
    }
    return folder.open(root, parent.string(), why, 0755, false);
}

bool add_to_surface_configuration(const std::string& project_folder, const std::string& grid_file,
                                  const std::string& spd2_file, const std::function<void(const std::string&)>& log)
{
    own_folder folder;
    std::string why;
    if (!hold_grid_folder(project_folder, grid_file, folder, why)) {
        const std::string text = "the surface configuration of grid file '" + grid_file + "' was not given '" +
                                 spd2_file + "': " + why;
        log(text);
        Vexlo::Logging::NoteOutputFailure(text);
        return false;
    }
    int error = 0;
    int io_error = 0;
    std::string unreadable;
    const bool added = Vexlo::Spd2::Surface::add_surface_data_file(grid_file, spd2_file, nullptr,
                                                                   {folder.fd(), &error, &io_error, &unreadable});
    if (!added && ((error != 0 && error != ENOENT) || io_error != 0 || !unreadable.empty())) {
        const std::string text =
            "the surface configuration of grid file '" + grid_file + "' was not given '" + spd2_file +
            "': " + g5w_configuration_refusal(grid_file, error, folder.fd(), io_error, unreadable);
        log(text);
        Vexlo::Logging::NoteOutputFailure(text);
    }
    return added;
}

GridWriterSettings::GridWriterSettings(const IGridConfiguration* config, HasGridLayers layers, int32_t index,
                                       int32_t mode, int32_t interval)
    : configuration(config), has_grid_layers(std::move(layers)), grid_index(index), cache_mode(mode),
      cache_interval(cache_interval_from(interval))
{
}

std::unique_ptr<GridWriterSettings> GridWriterSettings::of(const Vexlo::Recording::RecordingConfiguration& configuration,
                                                           int32_t grid_index, int32_t cache_mode,
                                                           int32_t cache_interval_seconds)
{
    const Vexlo::Recording::RecordingConfiguration* held = &configuration;
    return std::make_unique<GridWriterSettings>(
        held, [held](int32_t grid) { return held->HasGridLayers(grid); }, grid_index, cache_mode,
        cache_interval_seconds);
}

int32_t GridWriterSettings::cache_interval_from(int32_t registry_seconds)
{
    if (registry_seconds <= 0) {
        return -1;
    }
    return registry_seconds < 60 ? 60 : registry_seconds;
}

CGrid5Writer::CGrid5Writer(std::unique_ptr<GridWriterSettings> settings, std::shared_ptr<Vexlo::Logging::ILogger> logger,
                           std::unique_ptr<IGridAreaPublisher> area_publisher, grid_transform_factory transforms)
    : settings_(std::move(settings)), logger_(std::move(logger)), transforms_(std::move(transforms))
{
    if (!transforms_) {
        transforms_ = geo2_grid_transform_factory();
    }
    const bool first = settings_ && settings_->grid_index == 0;
    if (first) {
        publisher_.Create();
    }
    area_.Reset();
    if (first) {
        area_publisher_ = std::move(area_publisher);
    }
}

CGrid5Writer::~CGrid5Writer()
{
    report_skipped();
    frequency_layers_.clear();
    logger_.reset();
    transform_.reset();
    single_updater_.reset();
    updaters_.clear();
    // The thickness model reads the grid: it goes before it.
    thickness_.reset();
    grid_.reset();
    // The lock file is reached through the held folder: released before the folder goes.
    lock_.release();
    folder_.close();
    area_publisher_.reset();
    publisher_.Close();
    settings_.reset();
}

double CGrid5Writer::utc_now() const
{
    return utc_clock != nullptr ? utc_clock() : g5w_system_seconds();
}

double CGrid5Writer::local_now() const
{
    return local_clock != nullptr ? local_clock() : g5w_system_seconds();
}

void CGrid5Writer::log(int32_t level, const std::string& text) const
{
    if (logger_) {
        logger_->write(level, text);
    }
}

int32_t CGrid5Writer::grid_type() const
{
    return settings_ && settings_->configuration ? settings_->configuration->GetGridKind(settings_->grid_index) : 0;
}

std::string CGrid5Writer::file_name() const
{
    return settings_ && settings_->configuration ? settings_->configuration->GetGridFileName(settings_->grid_index)
                                                 : std::string();
}

void CGrid5Writer::lock_check(const std::string& grid_path)
{
    if (grid_path.empty()) {
        return;
    }
    const auto result = lock_.check(grid_path);
    log(0, g5w_format("lockfile %d - owner - %d", result.exists ? 1 : 0, result.free_or_own || result.removed_stale ? 1 : 0));
    if (result.removed_stale) {
        log(0, "removing lock file. File no longer valid");
    }
}

void CGrid5Writer::NewSettings()
{
    if (settings_read_) {
        return;
    }
    settings_read_ = true;
    const std::string name = file_name();
    own_folder folder;
    std::string why;
    // A folder that cannot be held is reported when the grid is opened.
    if (!name.empty() && hold_grid_folder(settings_->project_folder, name, folder, why)) {
        lock_check(folder.reach(std::filesystem::path(name).filename().string()));
    }
}

void CGrid5Writer::OpenFile()
{
    if (open_ || !settings_ || !settings_->configuration) {
        return;
    }
    const int32_t type = grid_type();
    if (type == 0 || !settings_->has_grid_layers || !settings_->has_grid_layers(settings_->grid_index)) {
        return;
    }
    requested_ = true;
    failed_ = false;
    const double opened_at = utc_now();
    open_name_ = file_name();
    log(1, g5w_format("Opening grid file '%s'", open_name_.c_str()));
    // The file names are read again at every open (a split may move to another grid).
    const bool yielding = grid_of_index_0();
    if (yielding != yielding_) {
        report_skipped();
        yielding_ = yielding;
        if (yielding_) {
            log(1, g5w_format("Grid file '%s' of grid index %d is the grid of grid index 0, which records into it with "
                              "its own layer mapping; the soundings that only this grid index's mapping would bin into "
                              "it are not binned",
                              open_name_.c_str(), settings_->grid_index));
        }
    }
    if (yielding_) {
        return;
    }
    // The grid, its lock file and its surface configuration are opened by name in the folder
    // held here: a folder of the project swapped for a link leads none of them elsewhere, and a
    // project folder renamed while the survey records (held by the driver) is followed.
    std::string why;
    const bool held = !open_name_.empty() && hold_grid_folder(settings_->project_folder, open_name_, folder_, why);
    // The surface the host configured is gone (its project folder removed under the running
    // host): the host made the grid and its configuration, this writer never does. Looked for
    // in the held folder; by its path only when the folder itself cannot be had.
    const std::string grid_name = std::filesystem::path(open_name_).filename().string();
    const auto xml = Vexlo::Spd2::Surface::configuration_file_of(open_name_);
    const auto missing = [&](const std::string& path) {
        struct stat st {};
        const int found = held ? ::fstatat(folder_.fd(), std::filesystem::path(path).filename().c_str(), &st,
                                           AT_SYMLINK_NOFOLLOW)
                               : ::lstat(path.c_str(), &st);
        return found != 0 && errno == ENOENT;
    };
    if (!open_name_.empty() && missing(open_name_)) {
        const bool xml_missing = missing(xml.string());
        const std::string what = "grid file '" + open_name_ + "' does not exist" +
                                 (xml_missing ? ", nor its surface configuration '" + xml.string() + "'" : "");
        log(4, "The " + what + ": nothing is recorded into the grid");
        note_loss_once(what + "; no sounding was binned into it");
        folder_.close();
        return;
    }
    if (!held) {
        if (!open_name_.empty()) {
            refused_open(why);
        }
        return;
    }
    const std::string grid_path = folder_.reach(grid_name);
    lock_check(grid_path);

    // The lock comes first: a grid that another writer holds is never opened for writing.
    frequency_layers_.clear();
    const bool locked = lock_.take(grid_path);
    log(1, g5w_format("%s grid file '%s'", locked ? "Locked " : "Failed to lock", open_name_.c_str()));
    if (locked) {
        report_skipped(); // the other program let the grid go
    } else {
        grid_lock_owner owner;
        const auto path = grid_lock_file::lock_path(open_name_);
        const bool have_owner = grid_lock_file::read_owner(grid_lock_file::lock_path(grid_path), owner);
        if (lock_.error() == ELOOP) {
            refused_link(path.string());
        } else if (lock_.error() == ENODEV) {
            // A FIFO, a device or a socket in the lock file's place (planted by whoever may write
            // to the folder): refused without waiting on it.
            log(4, g5w_format("The lock file '%s' of grid file '%s' %s: nothing is recorded into the grid",
                              path.string().c_str(), open_name_.c_str(), lock_.refusal().c_str()));
            note_loss_once("grid file '" + open_name_ + "' was not written: its lock file '" + path.string() + "' " +
                           lock_.refusal());
        } else if (lock_.error() == 0 && !lock_.held_by_this_process()) {
            // Another program records into the grid: this recording's soundings are skipped,
            // counted, and reported as lost.
            locked_by_ = have_owner ? g5w_format("process %d (%s)", owner.process_id, owner.module.c_str())
                                    : std::string("another process");
            log(4, g5w_format("Grid file '%s' is locked by %s: nothing is recorded into the grid while it holds it",
                              open_name_.c_str(), locked_by_.c_str()));
            note_loss_once("grid file '" + open_name_ + "' was not written: it is locked by " + locked_by_ +
                           "; no sounding was binned into it");
        } else if (!open_name_.empty() && lock_.error() != 0) {
            // The system refused the lock file (a folder the driver may not write, a full or
            // read-only disk): no other writer holds the grid, and none of this recording's
            // soundings can reach it.
            const std::string cause = std::strerror(lock_.error());
            log(4, g5w_format("The lock file '%s' of grid file '%s' could not be made (%s): nothing is recorded into "
                              "the grid",
                              path.string().c_str(), open_name_.c_str(), cause.c_str()));
            note_loss_once("grid file '" + open_name_ + "' was not written: its lock file '" + path.string() +
                           "' could not be made (" + cause + ")");
        }
        if (have_owner) {
            log(0, g5w_format("file locked by %d : %s", owner.process_id, owner.module.c_str()));
        } else {
            log(0, g5w_format("file '%s' invalid", path.string().c_str()));
        }
        folder_.close();
        return;
    }

    // Nothing opened: the lock is not kept (no close would release it).
    if (type == 2) {
        log(3, g5w_format("Unsupported Grid type %d - '%s'", 2, open_name_.c_str()));
        lock_.release();
        folder_.close();
        return;
    }
    if (type != 1 && type != 3) {
        lock_.release();
        folder_.close();
        return;
    }
    auto opened = std::make_unique<grid>();
    if (!opened->open(grid_path, false)) {
        const bool link = opened->open_error() == ELOOP;
        // Something else than a regular file in the grid's place (a FIFO, a device, a folder),
        // refused without a wait: named with its kind.
        struct stat st {};
        const bool special = !link && ::fstatat(folder_.fd(), grid_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                             !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
        const std::string kind =
            special ? "'" + open_name_ + "' " + regular_file_refusal(folder_.fd(), grid_name.c_str(), ENODEV) : "";
        open_ = false;
        opened->close();
        lock_.release();
        folder_.close();
        if (link) {
            log(4, g5w_format("Failed to open grid file '%s'", open_name_.c_str()));
            refused_link(open_name_);
        } else if (special) {
            refused_open(kind);
        } else {
            // The recording's soundings cannot reach the grid the host named: output is lost,
            // noted once however often the recording opens it again, with what the grid's reading
            // met. The file is left as it is.
            refused_open(opened->last_error().empty() ? std::string("it is not a grid file") : opened->last_error());
        }
        return;
    }
    grid_ = std::move(opened);
    open_ = true;
    if (type == 3) {
        origin_known_ = grid_->origin_set();
    }
    thickness_.reset();
    transform_ = std::make_unique<grid_crs_transform>(*grid_, transforms_);
    thickness_ = std::make_unique<Vexlo::Dredging::CLayerThickness>(*grid_, *transform_);
    grid_->cache().set_mode(settings_->cache_mode);
    log(0, g5w_format("Grid cache mode %d", settings_->cache_mode));
    if (type == 1) {
        last_ping_time_ = opened_at;
        range_stamp_ = 0.0;
        report_stamp_ = 0.0;
    } else if (grid_->cell_configuration(1)) {
        single_updater_ = std::make_unique<Grid5Updater>(*grid_, 1, 1);
        single_updater_->merge_mode = merge_combine;
        range_stamp_ = 0.0;
        report_stamp_ = 0.0;
    }
    log(1, g5w_format("Opened grid file '%s'", open_name_.c_str()));
    // Named at the errors' level, which the default log level shows: what the damage took (a
    // power loss's zeroed blocks, a crash's cut) is lost to the grid, and the repair wrote the
    // file before any sounding of this recording reached it; a rebuild of the levels says that
    // the last writer was cut off, and names the soundings that level 1 held and level 0 lost.
    const std::string rebuilt = grid_->levels_rebuilt() ? g5w_rebuild_note(*grid_, grid_->rebuild_losses()) : std::string();
    if (!grid_->damage().empty()) {
        log(4, "Grid file '" + open_name_ + "' was damaged: " + grid_->damage() +
                   ". It was repaired before recording into it" + (rebuilt.empty() ? "" : ", and " + rebuilt));
    } else if (grid_->levels_rebuilt()) {
        log(4, "Grid file '" + open_name_ +
                   "' was left by a writer that did not close it (killed, or cut off by a power loss): " + rebuilt);
    }
    if (type == 1 && !g5w_sizes_reported.exchange(true)) {
        for (const grid_layer& layer : grid_->layers().items()) {
            if (const auto configuration = grid_->cell_configuration(layer.id)) {
                log(0, g5w_format("Layer %s - Estimated partition size '%.2lf Kb'", layer.name.c_str(),
                                  configuration->record_size() * 16384.0 / 1024.0));
            }
        }
    }
}

void CGrid5Writer::refresh_ranges(int32_t level, bool log_layers)
{
    for (const auto& [layer, updater] : updaters_) {
        (void)updater;
        if (log_layers) {
            log(0, g5w_format("Updating depth range for layer: %d", layer));
        }
        double minimum = 0.0;
        double maximum = 0.0;
        if (!layer_value_range(*grid_, minimum, maximum, level, layer)) {
            continue;
        }
        if (maximum < minimum) {
            minimum = DBL_MAX;
            maximum = -DBL_MAX;
        }
        grid_->set_value_range(range2{{minimum, maximum}}, layer);
        grid_->set_modified(true);
    }
}

void CGrid5Writer::copy_origin_to_configuration()
{
    const point2 origin{{grid_->extent().origin_x, grid_->extent().origin_y}};
    int error = 0;
    int io_error = 0;
    std::string unreadable;
    Vexlo::Spd2::Surface::update_surface_configuration(
        open_name_,
        [&](Vexlo::Spd2::Surface::lightweight_surface_configuration& configuration) {
            if (configuration.origin_x == origin[0] && configuration.origin_y == origin[1]) {
                return false;
            }
            configuration.origin_x = origin[0];
            configuration.origin_y = origin[1];
            return true;
        },
        nullptr, {folder_.fd(), &error, &io_error, &unreadable});
    // A grid without a configuration has none to update; one that is refused (a link or a FIFO
    // in its place), cannot be opened, refused the write (a full disk) or does not read as a
    // configuration (cut short) keeps an origin that is not the grid's: logged and noted once.
    if (((error != 0 && error != ENOENT) || io_error != 0 || !unreadable.empty()) && !configuration_refusal_noted_) {
        configuration_refusal_noted_ = true;
        const std::string why = g5w_configuration_refusal(open_name_, error, folder_.fd(), io_error, unreadable);
        log(4, g5w_format("The surface configuration of grid file '%s' was not updated with the grid's origin: %s",
                          open_name_.c_str(), why.c_str()));
        Vexlo::Logging::NoteOutputFailure("the surface configuration of grid file '" + open_name_ +
                                          "' was not updated with the grid's origin: " + why);
    }
}

void CGrid5Writer::CloseFile(bool split)
{
    if (!split) {
        report_skipped();
    }
    if (!open_) {
        return;
    }
    if (!split) {
        requested_ = false;
    }
    log(1, g5w_format("Closing grid file '%s', split %d", open_name_.c_str(), split ? 1 : 0));
    const int32_t type = grid_type();
    if (grid_ && (type == 1 || type == 3)) {
        if (!origin_known_) {
            copy_origin_to_configuration();
        }
        const auto& layers = grid_->layers().items();
        if (!layers.empty()) {
            grid_->set_illumination_dirty(true, layers.front().id);
        }
        if (!split) {
            if (type == 3 && !layers.empty()) {
                const int32_t first = layers.front().id;
                log(0, g5w_format("Updating depth range for: '%s' layer: %d", open_name_.c_str(), first));
                double minimum = 0.0;
                double maximum = 0.0;
                if (layer_value_range(*grid_, minimum, maximum, 0, first)) {
                    if (maximum < minimum) {
                        minimum = DBL_MAX;
                        maximum = -DBL_MAX;
                    }
                    grid_->set_value_range(range2{{minimum, maximum}}, first);
                    grid_->set_modified(true);
                }
            } else if (type == 1) {
                log(0, g5w_format("Updating depth range for: '%s' ", open_name_.c_str()));
                refresh_ranges(0, true);
            }
        }
        grid_->flush();
        if (end_after_failed_write()) {
            return;
        }
        release_grid();
        log(1, g5w_format("Closed grid file '%s'", open_name_.c_str()));
    }
    lock_.release();
    folder_.close();
    open_ = false;
}

void CGrid5Writer::release_grid()
{
    single_updater_.reset();
    updaters_.clear();
    // The thickness model keeps its reference until the next open; it reads only an open grid.
    grid_->close();
    if (thickness_) {
        thickness_.reset();
    }
    transform_.reset();
    grid_.reset();
    updated_ = false;
}

bool CGrid5Writer::end_after_failed_write()
{
    if (!open_ || !grid_ || grid_->file() == nullptr || !grid_->file()->write_failed()) {
        return false;
    }
    const int error = grid_->file()->write_error();
    end_recording(error != 0 ? std::strerror(error) : "a write was refused");
    return true;
}

void CGrid5Writer::end_recording(const std::string& cause)
{
    log(4, g5w_format("Writing grid file '%s' failed (%s): recording into the grid stops", open_name_.c_str(),
                      cause.c_str()));
    Vexlo::Logging::NoteOutputFailure("grid file '" + open_name_ + "' could not be written (" + cause +
                                      "): the points after the failure are not in it");
    failed_ = true;
    // The surface configuration learns the origin the file holds; the partitions already in the
    // file are saved in place; no block is appended any more.
    if (!origin_known_) {
        copy_origin_to_configuration();
    }
    release_grid();
    log(1, g5w_format("Closed grid file '%s'", open_name_.c_str()));
    lock_.release();
    folder_.close();
    open_ = false;
}

void CGrid5Writer::refused_link(const std::string& link)
{
    log(4, g5w_format("'%s' is a symbolic link, which is not followed: nothing is recorded into grid file '%s'",
                      link.c_str(), open_name_.c_str()));
    // Noted once per link, however often the recording opens the grid again (pause, split).
    note_loss_once("grid file '" + open_name_ + "' was not written: '" + link +
                   "' is a symbolic link, which is not followed");
}

void CGrid5Writer::note_loss_once(const std::string& what)
{
    if (noted_losses_.insert(what).second) {
        Vexlo::Logging::NoteOutputFailure(what);
    }
}

void CGrid5Writer::refused_open(const std::string& why)
{
    log(4, g5w_format("Failed to open grid file '%s': %s", open_name_.c_str(), why.c_str()));
    note_loss_once("grid file '" + open_name_ + "' could not be opened: " + why + "; no sounding was binned into it");
}

void CGrid5Writer::PauseFile()
{
    log(1, g5w_format("Paused recoding of grid file '%s'", file_name().c_str()));
    CloseFile(true);
}

void CGrid5Writer::WriteFix(Vexlo::Recording::FixPtr fix)
{
    fix.reset();
}

void CGrid5Writer::OnNewPings()
{
    if (open_ && grid_) {
        grid_->cache().time_stamp = local_now();
    }
}

bool CGrid5Writer::publish_area()
{
    CRealRect rectangle;
    if (!settings_ || settings_->grid_index != 0 || !area_.GetRectangle(rectangle)) {
        return false;
    }
    if (area_publisher_) {
        area_publisher_->Publish(utc_now(), rectangle);
    }
    area_.Reset();
    return true;
}

void CGrid5Writer::WritePing(Vexlo::Recording::PingPtr ping)
{
    const auto* common = dynamic_cast<const CommonPing*>(ping.get());
    const auto* snippet = dynamic_cast<const SnippetPing*>(ping.get());
    if (common != nullptr) {
        // The ping result's skip flag keeps a ping out of the surface grid.
        if (common->skip_flag == 0) {
            WriteGridPing(*common, grid_fields_of(*common));
        }
        return;
    }
    if (open_ && grid_ && snippet != nullptr) {
        if (grid_type() == 1) {
            try {
                UpdateSnippetGrid(*snippet);
            } catch (const Vexlo::Grid5::record_overrun&) {
                end_recording(kRecordsTooNarrow);
                return;
            }
            publish_area();
            end_after_failed_write();
        }
    } else if (!open_ && requested_ && !failed_ && !file_name().empty()) {
        log(3, g5w_format("WritePing grid file '%s' Closed", file_name().c_str()));
        if (snippet != nullptr && grid_type() == 1) {
            count_skipped(snippet->system_id, snippet->samples);
        }
    }
}

void CGrid5Writer::WriteGridPing(const CommonPing& ping, const grid_ping_fields& fields)
{
    if (open_ && grid_) {
        const int32_t type = grid_type();
        try {
            if (type == 1) {
                UpdateSoundingGrid(ping, fields);
            } else if (type == 3) {
                UpdateSingleSurface(ping, fields);
            }
        } catch (const Vexlo::Grid5::record_overrun&) {
            end_recording(kRecordsTooNarrow);
            return;
        }
        if (type == 1 || type == 3) {
            publish_area();
        }
        end_after_failed_write();
    } else if (requested_ && !failed_ && !file_name().empty()) {
        log(3, g5w_format("WritePing grid file '%s' Closed", file_name().c_str()) +
                   g5w_format("%s Ping %d", "", ping.ping_number));
        count_skipped(ping.system_id, ping.beams);
    }
}

template <typename Points>
void CGrid5Writer::count_skipped(int32_t system, const Points& points)
{
    if ((locked_by_.empty() && !yielding_) || !settings_ || !settings_->configuration) {
        return;
    }
    // Only the soundings of a system that sends values into a layer of this grid were meant for it.
    bool mapped = false;
    for (int32_t slot = 0; slot < 15 && !mapped; ++slot) {
        mapped = settings_->configuration->GetLayerIndex(system, settings_->grid_index, slot) >= 0;
    }
    // Yielding to grid index 0: what it bins the same way reaches the grid all the same.
    if (!mapped || (yielding_ && bins_as_index_0(system))) {
        return;
    }
    const uint64_t before = skipped_points_;
    for (const auto& point : points) {
        if (grid_accepts(point)) {
            ++skipped_points_;
        }
    }
    if (yielding_ && skipped_points_ > before) {
        const std::string what = g5w_format(
            "grid file '%s' was not written with the layer mapping of grid index %d: grid index 0 records into the "
            "same file with its own, and the soundings that only grid index %d's mapping bins were not binned",
            open_name_.c_str(), settings_->grid_index, settings_->grid_index);
        if (noted_losses_.count(what) == 0) {
            log(4, "G" + what.substr(1));
        }
        note_loss_once(what);
    }
}

void CGrid5Writer::report_skipped()
{
    if (yielding_) {
        if (skipped_points_ > 0) {
            log(4, g5w_format("%llu soundings that the layer mapping of grid index %d sends into grid file '%s' were not "
                              "binned: grid index 0 records into it with its own",
                              static_cast<unsigned long long>(skipped_points_), settings_->grid_index,
                              open_name_.c_str()));
        }
        skipped_points_ = 0;
        return;
    }
    if (locked_by_.empty()) {
        return;
    }
    log(4, g5w_format("%llu soundings were not binned into grid file '%s': it was locked by %s",
                      static_cast<unsigned long long>(skipped_points_), open_name_.c_str(), locked_by_.c_str()));
    locked_by_.clear();
    skipped_points_ = 0;
}

bool CGrid5Writer::grid_of_index_0() const
{
    if (!settings_ || !settings_->configuration || settings_->grid_index == 0) {
        return false;
    }
    const auto& configuration = *settings_->configuration;
    if (configuration.GetGridKind(0) == 0 || !settings_->has_grid_layers || !settings_->has_grid_layers(0)) {
        return false; // grid index 0 records into no grid
    }
    const std::string own = file_name();
    const std::string first = configuration.GetGridFileName(0);
    if (own.empty() || first.empty()) {
        return false;
    }
    if (std::filesystem::path(own).lexically_normal() == std::filesystem::path(first).lexically_normal()) {
        return true;
    }
    struct stat a {};
    struct stat b {};
    return ::stat(own.c_str(), &a) == 0 && ::stat(first.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool CGrid5Writer::bins_as_index_0(int32_t system) const
{
    const auto& configuration = *settings_->configuration;
    const int32_t own = settings_->grid_index;
    if (configuration.GetGridKind(own) != configuration.GetGridKind(0) ||
        configuration.GetGridValueMode(system, own) != configuration.GetGridValueMode(system, 0) ||
        configuration.GetGridValue(system, own) != configuration.GetGridValue(system, 0)) {
        return false;
    }
    for (int32_t slot = 0; slot < 15; ++slot) {
        const int32_t layer = configuration.GetLayerIndex(system, own, slot);
        if (layer != configuration.GetLayerIndex(system, 0, slot) ||
            (layer >= 0 && configuration.GetGridOption(system, own, slot) != configuration.GetGridOption(system, 0, slot))) {
            return false;
        }
    }
    return true;
}

void CGrid5Writer::Flush()
{
    if (!open_) {
        if (requested_ && !failed_ && !file_name().empty()) {
            log(3, g5w_format("Flush grid file '%s' Closed", file_name().c_str()));
        }
        return;
    }
    const int32_t type = grid_type();
    if (updated_ && grid_ && (type == 1 || type == 3)) {
        const double now = local_now();
        if (now - range_stamp_ > 1.0) {
            refresh_ranges(7, false);
            range_stamp_ = now;
        }
        grid_->flush();
        if (end_after_failed_write()) {
            return;
        }
        if (now - report_stamp_ > 60.0) {
            log(0, grid_->cache().status_report());
            report_stamp_ = now;
        }
        if (settings_->cache_interval > 0) {
            const double period = std::max(60.0, static_cast<double>(settings_->cache_interval));
            if (now - cache_stamp_ > period) {
                const double before = now - period;
                grid_->cache().release_older_than(before);
                log(0, g5w_format("Cleared cache with data older then %.3lf", before));
                cache_stamp_ = now;
            }
        }
    }
    updated_ = false;
}
