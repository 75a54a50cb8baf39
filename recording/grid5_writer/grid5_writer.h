// The recording's consumer that keeps the dynamic surface grid up to date while a survey records:
// every accepted point of a ping goes into the grid's layers at all eight levels of detail; the
// changed area is published (grid index 0); the layer thickness under the dredge heads is
// computed and published (grid index 0); the grid file's lock file is kept; the layers' value
// ranges are refreshed and old data leaves the grid's cache; the origin is copied into the
// surface configuration beside the grid.
//
// A grid whose lock another program holds (another survey recording into the same project) is
// skipped: logged with the grid and its holder and noted once as lost output; the accepted
// soundings meant for it are counted and their number logged when the recording into it ends
// or the lock is had again. Grid index 1 configured with the file of grid index 0 never opens it
// (two writers of one file would each overwrite the other's partitions): grid index 0 records
// into it with its own layer mapping. Where grid index 1's mapping would have binned a system's
// soundings otherwise (other layers, slots, frequency splits, age rule or grid kind), those
// soundings are counted and noted once as lost output; where it is the same, nothing is lost.
// A link, a FIFO or a device in the place of the grid, its lock file or its surface
// configuration is refused without following or waiting on it, logged and noted as lost output;
// so is a surface configuration that does not read as one (cut short), which is left as it was.
// A grid that does not open is logged and noted with the cause and left as it is; one that a
// killed driver left, or cut short, is repaired and its coarser levels rebuilt from level 0 at the
// open, after its level-0 cells whose values no soundings give (records a power loss tore) are
// emptied (logged, each emptied cell named). The grid is reached through its held folder, which follows a project folder
// renamed while the survey records.
//
// Everything but GetLoggerName runs on the writer's own thread, one task at a time; the writer
// holds no lock.
#pragma once

#include "grid5/grid.h"
#include "grid5/grid_crs_transform.h"
#include "grid5/grid_updater.h"
#include "recording/grid5_writer/grid_lock_file.h"
#include "recording/grid5_writer/layer_thickness.h"

#include "foundation/files/own_folders.h"
#include "foundation/logging/logger_interface.h"
#include "models/dredging/layer_thickness_publisher.h"
#include "numerics/real_rect.h"
#include "recording/grid_update_info.h"
#include "recording/mberesult/mbe_ping.h"
#include "recording/recording_configuration.h"
#include "recording/recording_writer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

// Where the changed areas of grid index 0 go: the shared buffer "GRID_UPDATE_RECTANGLE" of the
// driver's results (the driver hands the writer its publisher).
class IGridAreaPublisher {
public:
    virtual ~IGridAreaPublisher() = default;
    // unix_seconds: UTC time of the change; the rectangle: left = minimum x, right = maximum x,
    // top = maximum y, bottom = minimum y.
    virtual bool Publish(double unix_seconds, const CRealRect& rectangle) = 0;
};

struct GridWriterSettings {
    using IGridConfiguration = Vexlo::Recording::IGridConfiguration;
    // Whether any system sends an attribute slot of a grid index to a layer
    // (RecordingConfiguration::HasGridLayers).
    using HasGridLayers = std::function<bool(int32_t grid_index)>;

    GridWriterSettings(const IGridConfiguration* configuration, HasGridLayers has_grid_layers, int32_t grid_index,
                       int32_t cache_mode, int32_t cache_interval_seconds);
    ~GridWriterSettings() { grid_index = -1; }
    // The settings of the recording configuration's grid writer of `grid_index`.
    static std::unique_ptr<GridWriterSettings> of(const Vexlo::Recording::RecordingConfiguration& configuration,
                                                  int32_t grid_index, int32_t cache_mode, int32_t cache_interval_seconds);
    // The registry's "Grid Cache Interval [sec]": 0 or less none (-1), 1..60 become 60.
    static int32_t cache_interval_from(int32_t registry_seconds);

    const IGridConfiguration* configuration = nullptr; // not owned
    HasGridLayers has_grid_layers;
    int32_t grid_index = 0;                      // 0 or 1
    int32_t cache_mode = 1;                      // "Grid Cache Mode [0-3]"
    int32_t cache_interval = -1;                 // seconds, -1 never
    // The project folder (others may be allowed to write to it): a grid inside it is reached
    // through folders of this user only, never through a link. Empty: no project.
    std::string project_folder;
};

// Holds the folder of `grid_file` open: reached from the project folder (as named, or as its
// resolved path) one step at a time without following a link when the grid lies in the project,
// else the folder the host named, as it is. Nothing is made. False with `why` when the folder is
// refused (a link, a file, a folder of another user) or cannot be opened.
bool hold_grid_folder(const std::string& project_folder, const std::string& grid_file, own_folder& folder,
                      std::string& why);

// Adds a closed Spd2 file to the surface configuration beside `grid_file`, opened in the grid's
// held folder (the Spd2 writer's close). A folder that is refused, or a configuration file that
// is a link, cannot be opened, read or written, or does not read as a configuration (it is then
// left as it was), is logged through `log` and noted as lost output; a missing configuration, or
// one that lists the file already, answers false without a note.
bool add_to_surface_configuration(const std::string& project_folder, const std::string& grid_file,
                                  const std::string& spd2_file, const std::function<void(const std::string&)>& log);

// The fields of a ping that the binning uses beyond what the ping result object carries today
// (update mode, frequency, reference points, ...). `grid_fields_of` takes what the ping object
// holds; callers with a richer ping give the fields themselves.
struct grid_ping_fields {
    float frequency = 0.0f;     // hertz, 0 none
    int32_t update_mode = 0;    // 0..4
    double reference_x = 0.0;   // grid coordinates
    double reference_y = 0.0;
    double node_x = 0.0;        // the first node result's position
    double node_y = 0.0;
    float heading = 0.0f;       // degrees
    int32_t single_value_flag = 0;
    double single_value = 0.0;
    int32_t reference_count = 0; // dredge-head positions, 0..2
    double reference_points[2][3] = {};
    int32_t attribute_flag = 0;
    double depth_offset = 0.0;
};
grid_ping_fields grid_fields_of(const Vexlo::MbeResult::CommonPing& ping);

// A point goes into the grid when its rejection is 0 or 256 and neither status bit 16 nor 17 is set.
bool grid_accepts(const Vexlo::MbeResult::sXYZData& point);
bool grid_accepts(const Vexlo::MbeResult::sSnippetSampleData& sample);
// 1 single beam (type 1), 3 multibeam (20, 26), 2 side scan (25, 27), 0 others.
int32_t MapSystemKind(int32_t system_type);
// "<name> [12kHz]", "<name> [12.5kHz]", "<name> [2MHz]", "<name> [900Hz]".
std::string frequency_layer_name(const std::string& layer_name, float frequency);

class CGrid5Writer : public Vexlo::Recording::INivraRecordingWriter {
public:
    static constexpr const char* kLoggerName = "VEXLO.Nivra.Brevolt.Grid5Writer";

    // `transforms` makes the grid's coordinate holder at each open; none: the geodesy library's.
    CGrid5Writer(std::unique_ptr<GridWriterSettings> settings, std::shared_ptr<Vexlo::Logging::ILogger> logger,
                 std::unique_ptr<IGridAreaPublisher> area_publisher, Vexlo::Grid5::grid_transform_factory transforms);
    ~CGrid5Writer() override;

    void OpenFile() override;
    void CloseFile(bool split) override;
    void PauseFile() override;
    void WritePing(Vexlo::Recording::PingPtr ping) override;
    void WriteFix(Vexlo::Recording::FixPtr fix) override;
    void Flush() override;
    void GetLoggerName(std::string& name) override { name = kLoggerName; }
    void OnNewPings() override;
    void NewSettings() override;

    // One common ping with the binning fields given.
    void WriteGridPing(const Vexlo::MbeResult::CommonPing& ping, const grid_ping_fields& fields);

    bool is_open() const { return open_; }
    bool recording_requested() const { return requested_; }
    bool updated() const { return updated_; }
    const Vexlo::Recording::CGridUpdateInfo& changed_area() const { return area_; }
    Vexlo::Grid5::grid* current_grid() { return grid_.get(); }
    Vexlo::Dredging::CLayerThickness* thickness_model() { return thickness_.get(); }
    const Vexlo::Dredging::CLayerThicknessPublisher& thickness_publisher() const { return publisher_; }
    // The clocks the writer reads (Unix seconds): the current UTC time and the local clock of the
    // timers; settable for tests.
    double (*utc_clock)() = nullptr;
    double (*local_clock)() = nullptr;

private:
    double utc_now() const;
    double local_now() const;
    void log(int32_t level, const std::string& text) const;
    int32_t grid_type() const;
    std::string file_name() const;
    // `grid_path`: the grid file as it is opened (in the held folder).
    void lock_check(const std::string& grid_path);
    bool publish_area();
    void refresh_ranges(int32_t level, bool log_layers);
    void copy_origin_to_configuration();
    Vexlo::Grid5::Grid5Updater& updater_for(int32_t layer_id);

    // Binning (grid type 1 and 3 and snippets).
    void UpdateSoundingGrid(const Vexlo::MbeResult::CommonPing& ping, const grid_ping_fields& fields);
    void UpdateSingleSurface(const Vexlo::MbeResult::CommonPing& ping, const grid_ping_fields& fields);
    void UpdateSnippetGrid(const Vexlo::MbeResult::SnippetPing& ping);
    int32_t FindLayer(int32_t layer_index) const;
    int32_t GetFrequencyLayer(int32_t layer_id, float frequency);
    void ThinPing(const Vexlo::MbeResult::CommonPing& ping, const grid_ping_fields& fields,
                  Vexlo::MbeResult::CommonPing& out) const;
    bool ExpandLinePing(const Vexlo::MbeResult::CommonPing& ping, const grid_ping_fields& fields,
                        Vexlo::MbeResult::CommonPing& out) const;
    void ApplyPingToLayer(const Vexlo::MbeResult::CommonPing& ping, Vexlo::Grid5::Grid5Updater& updater,
                          int32_t selector, int32_t kind);
    void BinSnippetSamples(const Vexlo::MbeResult::SnippetPing& ping, Vexlo::Grid5::Grid5Updater& updater);
    // The position in grid coordinates; false when it cannot be converted.
    bool to_grid(double x, double y, double& gx, double& gy) const;
    bool writable() const;
    // When the grid file refused a write (a full disk), notes the lost output, closes the grid
    // (what the file holds stays readable; nothing more is appended) and answers true.
    bool end_after_failed_write();
    // Ends the recording into the grid as end_after_failed_write does, for `cause`.
    void end_recording(const std::string& cause);
    // A symbolic link in the place of the grid file or of its lock file was refused: nothing is
    // recorded into the grid until its next open, which is logged and noted as lost output.
    void refused_link(const std::string& link);
    // Notes `what` as lost output the first time only: a grid that is opened again (pause,
    // split) and refused for the same cause is one loss.
    void note_loss_once(const std::string& what);
    // The grid's folder, or the grid file (a FIFO or a device in its place), was refused or could
    // not be opened: logged at every open, noted as lost output once per cause.
    void refused_open(const std::string& why);
    void release_grid();
    // While another program holds the grid's lock, or while this writer yields the grid to grid
    // index 0: counts the accepted points of a ping of `system` that would have gone into a layer
    // of this grid (yielding: that grid index 0's own mapping does not bin the same way).
    template <typename Points>
    void count_skipped(int32_t system, const Points& points);
    // Logs how many points the lock of another program, or the yielding, kept out of the grid,
    // once the recording into the grid ends or the lock is had again.
    void report_skipped();
    // This writer is not grid index 0, and its grid file is the one grid index 0 records into
    // (the same path, or the same file by another path).
    bool grid_of_index_0() const;
    // Grid index 0 bins the soundings of `system` exactly as this writer's mapping would.
    bool bins_as_index_0(int32_t system) const;

    bool settings_read_ = false;
    // Recording into the grid ended on a refused write or on a layer whose records cannot hold
    // their columns; pings are dropped quietly until the next open.
    bool failed_ = false;
    std::unique_ptr<GridWriterSettings> settings_;
    bool requested_ = false;
    bool open_ = false;
    double last_ping_time_ = 0.0;
    std::unique_ptr<Vexlo::Dredging::CLayerThickness> thickness_;
    Vexlo::Dredging::CLayerThicknessPublisher publisher_;
    bool updated_ = false;
    bool origin_known_ = false;
    double range_stamp_ = 0.0;
    double cache_stamp_ = 0.0;
    double report_stamp_ = 0.0;
    Vexlo::Recording::CGridUpdateInfo area_;
    std::unique_ptr<IGridAreaPublisher> area_publisher_;
    std::unique_ptr<Vexlo::Grid5::grid> grid_;
    std::unordered_map<int32_t, std::unique_ptr<Vexlo::Grid5::Grid5Updater>> updaters_;
    std::unique_ptr<Vexlo::Grid5::Grid5Updater> single_updater_;
    std::unique_ptr<Vexlo::Grid5::grid_crs_transform> transform_;
    std::shared_ptr<Vexlo::Logging::ILogger> logger_;
    std::map<float, int32_t> frequency_layers_;
    Vexlo::Grid5::grid_transform_factory transforms_;
    Vexlo::Grid5::grid_lock_file lock_;
    std::string open_name_;
    // The grid's folder while the grid (or its lock) is open; the grid, its lock file and its
    // surface configuration are opened in it by name.
    own_folder folder_;
    // The surface configuration's refusal was noted.
    bool configuration_refusal_noted_ = false;
    // The losses noted so far (refused links and folders, locks, missing files), each once.
    std::set<std::string> noted_losses_;
    // The program that held the grid's lock when it was refused ("process 12 (name)"), empty
    // while none keeps this writer's points out; the accepted points kept out since.
    std::string locked_by_;
    uint64_t skipped_points_ = 0;
    // The grid file is grid index 0's, which records into it: this writer never opens it.
    bool yielding_ = false;
};
