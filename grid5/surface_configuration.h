// The surface configuration of a dynamic surface: an XML file beside the grid file (the data
// file's path with the extension ".xml") naming the surface and its layer, its grid geometry,
// display (illumination) settings, the cube estimator's parameters, and the Spd2 data files that
// feed it with their vessels, systems and external files.
//
// The recording never creates the file; it reads, changes and writes it back when it closes an
// Spd2 file (the file is added) and when the grid writer learns the grid's origin. Both do it
// through `update_surface_configuration`, which holds an exclusive lock on the XML file from the
// read to the end of the write, so two writers never lose each other's changes.
//
// Paths on disk use '/'; a '\' in a stored path is read as a separator. Data file paths below the
// project folder (two levels above the XML file's folder) are stored relative to it. A relative
// path from the file that would leave the project folder is not followed, and the search for a
// moved data file stays inside the project's "DtmData" folder and follows no symbolic link.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Vexlo::Spd2::Surface {

inline constexpr int32_t surface_configuration_version = 20250805;

// What the configuration needs to know of an Spd2 data file; the Spd2 reader provides it.
class data_file_inspector {
public:
    virtual ~data_file_inspector() = default;
    // The name of the first vessel of the file's configuration ("Undefined" when it lists none);
    // false when the file cannot be opened for reading.
    virtual bool vessel_name(const std::filesystem::path& file, std::string& name) = 0;
    // The combined x/y bounds of the file's data; false when the file has no readable extents.
    virtual bool bounds(const std::filesystem::path& file, double& min_x, double& min_y, double& max_x,
                        double& max_y) = 0;
};

// The inspector that reads Spd2 files (metadata and extents through the Spd2 reader).
data_file_inspector& spd2_data_file_inspector();

class VexloCubeParams {
public:
    VexloCubeParams();
    virtual ~VexloCubeParams() = default;
    VexloCubeParams(const VexloCubeParams&) = default;
    VexloCubeParams& operator=(const VexloCubeParams&) = default;
    // Preset 0 "Default", 1 "Deep", 2 "Shallow"; the two lengths are converted from metres into
    // the unit of `metres_per_unit`. False for another index (nothing changes).
    virtual bool select_preset(int32_t index, double metres_per_unit);
    // The three presets, in the order "Default", "Deep", "Shallow".
    static const std::vector<VexloCubeParams>& presets();

    std::string preset_name = "Default";
    double dist_exp = 2.0;
    uint32_t median_length = 11;
    float quotient_limit = 30.0f;
    float discount = 1.0f;
    float estimate_offset = 4.0f;       // metres (or the selected unit)
    float bayes_fac_t = 0.135f;
    uint32_t runlength_t = 5;
    float capture_percent = 5.0f;       // percent
    float fixed_capture_radius = 0.5f;  // metres (or the selected unit)
    float horizontal_error_scale = 2.95f;
    double further[6] = {2.0, 2.5, 1.0, 3.0, 3.0, 2.5};
    bool further_flag = false;
};

class VexloCubeSettings : public VexloCubeParams {
public:
    bool select_preset(int32_t index, double metres_per_unit) override;

    int32_t resolve_algorithm = 3;
    int32_t use_fixed_capture_radius = 0;
    uint32_t pre_filter_flags = 65535;
};

struct surface_file_entry {
    std::filesystem::path path;
    std::string vessel;
    bool operator==(const surface_file_entry&) const = default;
};

class lightweight_surface_configuration {
public:
    lightweight_surface_configuration() = default;
    virtual ~lightweight_surface_configuration() = default;
    lightweight_surface_configuration(const lightweight_surface_configuration&) = default;
    lightweight_surface_configuration& operator=(const lightweight_surface_configuration&) = default;

    // Removes the first entry with this path from the files and the path from the data files;
    // true when it was listed.
    virtual bool remove_file(const std::filesystem::path& path);
    // True when every path was listed.
    virtual bool remove_files(const std::vector<std::filesystem::path>& paths);
    virtual void add_file_extent(const std::filesystem::path& path, bool was_empty);

    // Replaces the file list by `entries` and registers those found (see the header's notes).
    void resolve_data_files(const std::filesystem::path& project, std::vector<surface_file_entry> entries);
    // The file list with paths below `project` made relative to it.
    std::vector<surface_file_entry> relative_file_entries(const std::filesystem::path& project) const;

    int32_t version = surface_configuration_version;
    std::filesystem::path configuration_path;
    std::string name = "Dynamic Surface";
    std::string layer_name = "SURFACE";
    double origin_x = 0.0;
    double origin_y = 0.0;
    double cell_size = 1.0;
    std::vector<std::filesystem::path> data_files;
    std::vector<surface_file_entry> files;
    bool files_relocated = false;
    std::set<int32_t> systems;
    bool auto_update = true;
    bool coverage_enabled = false;
    bool cube_enabled = false;
    int32_t cube_config_type = 0;
    VexloCubeSettings cube;
    std::string cube_config_file;
    int32_t illumination_surface = 2;
    double sun_intensity = 0.8;
    float red = 1.0f;
    float green = 1.0f;
    float blue = 1.0f;
    float alpha = 1.0f;
    double shadow_angle = 315.0;
    double shadow_inclination = 45.0;
    double ambient = 0.2f;
    double specular = 0.1f;
    double vertical_light_scale = 2.0;
    double soft_shadows = 0.35f;
    double ambient_min = 0.01f;
    double ambient_max = 1.0;
    double specular_min = 0.03f;
    double specular_max = 0.4f;
    double vertical_light_scale_min = 0.2f;
    double vertical_light_scale_max = 20.0;
    double soft_shadows_min = 0.03f;
    double soft_shadows_max = 0.95f;
    std::vector<std::string> external_files;
    int64_t external_files_time = INT64_MIN;
    std::string layout;
    double limit_left = 0.0;
    double limit_top = 0.0;
    double limit_right = 0.0;
    double limit_bottom = 0.0;
    float minimum_z = 0.0f;
    float maximum_z = 0.0f;
};

struct file_extent {
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
};

class surface_configuration : public lightweight_surface_configuration {
public:
    // Vessel names and extents of data files come from `inspector` (not owned), by default the
    // Spd2 reader's.
    explicit surface_configuration(data_file_inspector* inspector = nullptr);
    ~surface_configuration() override;
    surface_configuration(const surface_configuration& other);
    surface_configuration& operator=(const surface_configuration& other);

    // True when the path was not listed yet and was added.
    bool add_data_file(const std::filesystem::path& path);
    bool remove_file(const std::filesystem::path& path) override;
    bool remove_files(const std::vector<std::filesystem::path>& paths) override;
    void add_file_extent(const std::filesystem::path& path, bool was_empty) override;

    // The data files whose extent meets the rectangle.
    std::vector<std::filesystem::path> files_in(const file_extent& area) const;
    const std::map<std::filesystem::path, file_extent>& extents() const { return extent_map_; }

private:
    struct extent_index;
    data_file_inspector* inspector_ = nullptr;
    std::unique_ptr<extent_index> index_;
    std::map<std::filesystem::path, file_extent> extent_map_;
};

// The configuration file of a data file (extension ".xml"; a path ending in ".xml", in any
// letter case, is the configuration itself) and its project folder.
std::filesystem::path configuration_file_of(const std::filesystem::path& data_file);
std::filesystem::path project_folder_of(const std::filesystem::path& xml_file);
// "/" and "\" both separate; the result uses "/".
std::filesystem::path normalise_separators(const std::string& text);

// Both need the data file and its XML file to exist; false otherwise (no message).
bool load_surface_configuration(const std::filesystem::path& data_file, lightweight_surface_configuration& c);
bool save_surface_configuration(const std::filesystem::path& data_file, lightweight_surface_configuration& c);
// Where the configuration's files are opened: `folder` >= 0 is the held descriptor of the data
// file's folder, in which the data file and its XML file are reached by their names (openat; the
// paths keep naming them in the document and its relative file paths); -1 opens them by path.
// The XML file is never followed as a symbolic link nor waited on (a FIFO or a device in its
// place is refused), and in a held folder a link in the data file's place is not taken for the
// data file. `open_error` (when given) receives the system's error of opening the XML file
// (ELOOP for a link in its place or in the data file's; ENODEV for a FIFO, a device or a socket;
// EISDIR for a folder; ENOENT when the data file or the XML file is missing), 0 once it was open.
// `io_error` (when given) receives the system's error of a lock, read or write of the open XML
// file that failed (ENOSPC, EFBIG, EIO: the change is not in the file), 0 when none failed.
// `unreadable` (when given) receives why the file's text is no surface configuration (as
// parse_surface_configuration_xml gives it; the file is then left as it was), empty when it read.
struct surface_files_at {
    int folder = -1;
    int* open_error = nullptr;
    int* io_error = nullptr;
    std::string* unreadable = nullptr;
};

// Reads the configuration of `data_file` under an exclusive lock of its XML file, calls `change`
// and, when it answers true, writes the result back before the lock is released. False when the
// files do not exist, the read or the write failed, the text is no configuration, or nothing
// was changed (`at` tells which).
bool update_surface_configuration(const std::filesystem::path& data_file,
                                  const std::function<bool(lightweight_surface_configuration&)>& change,
                                  data_file_inspector* inspector = nullptr, surface_files_at at = {});

// Adds a closed Spd2 file to the surface configuration of `data_file` under the file's lock
// (the hook of the Spd2 recording writer's close); false when the configuration does not exist,
// cannot be read or written, or already lists the file.
bool add_surface_data_file(const std::filesystem::path& data_file, const std::filesystem::path& spd2_file,
                           data_file_inspector* inspector = nullptr, surface_files_at at = {});

// The XML document (the configuration's own file format). Failures print one line on the
// standard error stream and answer false.
bool write_surface_configuration_xml(const lightweight_surface_configuration& c, const std::filesystem::path& xml);
bool read_surface_configuration_xml(lightweight_surface_configuration& c, const std::filesystem::path& xml);
// The document as text, as write_surface_configuration_xml writes it.
std::string surface_configuration_xml_text(const lightweight_surface_configuration& c,
                                           const std::filesystem::path& xml);
// Reads from a text (the path only places the project folder).
bool parse_surface_configuration_xml(lightweight_surface_configuration& c, const std::string& text,
                                     const std::filesystem::path& xml);
// The same; on failure `why` receives why the text is no configuration, as it follows "it is
// not a surface configuration: " ("its XML does not parse (line 12: expected element name)",
// "an element it needs is missing (No such node (surface))").
bool parse_surface_configuration_xml(lightweight_surface_configuration& c, const std::string& text,
                                     const std::filesystem::path& xml, std::string* why);

} // namespace Vexlo::Spd2::Surface
