// The loaders of the resource lists read from definition files (".wkt", one WKT definition per
// file) in the resource folders of the geodetic settings: geoid and height models (resource kind
// 1), grid-shift models (kind 2, then the NADCON kind 3) and predefined configurations (setup,
// kind 4), and the search for the EPSG dataset file among the setup resources.
//
// Folders are taken in the settings' directory-kind order (project, support, public, settings,
// fallback, program, appdata); a file name (extension included) found in an earlier folder hides
// files of that name in later ones, also when the earlier file cannot be read. Within one folder
// files are taken in name order. A loader keeps no state: every call reads the folders afresh.
//
// A file that cannot be read or whose definition is refused is dropped from its list and
// reported as a resource problem naming the file and, where the fault has a place, its line
// (a bracket left open, a malformed identifier that the reader refuses with an exception). The
// problems are logged and kept for the caller (take_resource_problems).
#pragma once

#include "geo2/resources/predefined_configuration.h"
#include "geo2/wkt/geoid_model_list.h"
#include "geo2/wkt/shift_model_list.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vexlo::geo2 {

// Resource kinds of the geodetic settings.
inline constexpr int32_t resource_geoid = 1;
inline constexpr int32_t resource_shift = 2;
inline constexpr int32_t resource_nadcon = 3;
inline constexpr int32_t resource_setup = 4;

inline constexpr const char* epsg_dataset_file_name = "EPSGGeodeticDatasetV10.sqlite3";

using geoid_loader = std::function<std::vector<std::shared_ptr<wkt::geoid_model_info>>()>;
using shift_loader = std::function<std::vector<std::shared_ptr<wkt::shift_model_info>>()>;
using wkt::predefined_loader;

// A resource file that could not be used: its path, the line of the fault (0 when it concerns
// the whole file) and what is wrong.
struct resource_problem {
    std::string path;
    int32_t line = 0;
    std::string message;
    // "<path>: line <n>: <message>" (without the line part for line 0).
    std::string text() const;
};

// Records a problem (logged as a warning) for take_resource_problems.
void report_resource_problem(const resource_problem& problem);
// The problems reported since the last call, oldest first; at most the 256 newest are kept.
std::vector<resource_problem> take_resource_problems();

geoid_loader default_geoid_models_wkts_initializer();
shift_loader default_shift_models_initializer();
// Configurations named "predefined info" or "gm coords" are read but not listed.
predefined_loader default_predefined_initializer();
// The full path of the EPSG dataset file among the setup resources, empty when absent.
std::u16string find_epsg_dataset_path();

// The steps the loaders share, for the given folders in order.
std::vector<std::shared_ptr<wkt::geoid_model_info>> load_geoid_model_files(
    const std::vector<std::filesystem::path>& folders);
std::vector<std::shared_ptr<wkt::shift_model_info>> load_shift_model_files(
    const std::vector<std::filesystem::path>& folders);
std::vector<std::shared_ptr<wkt::predefined_configuration>> load_predefined_configuration_files(
    const std::vector<std::filesystem::path>& folders);
std::vector<std::filesystem::path> keep_existing_directories(const std::vector<std::filesystem::path>& folders);
// The whole file; false (and an empty text) when it cannot be opened or read.
bool read_file_text(const std::filesystem::path& path, std::string& text);
// The line (1-based) of the first structural fault of a WKT text: a closing bracket without its
// opening one, a quote left open, or the opening bracket left open; 0 when the brackets balance.
int32_t wkt_fault_line(const std::string& text);

} // namespace Vexlo::geo2
