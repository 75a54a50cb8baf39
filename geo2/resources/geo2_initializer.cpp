/*
 * Starts and stops the process-wide geodetic library and works out the folders it reads from. A
 * single instance sits in a static state behind a mutex with a reference count: geo2_initialize or
 * the first geo2_get_resources creates it, and the geo2_shutdown that brings the count to zero
 * releases it. Loading runs from folder paths to settings, then grid model parameters, then the
 * resource collection, whose content grows with the level up to 4. The paths come from the
 * environment, the suite's folder functions and the user's registry key.
 */
#include "geo2/resources/geo2_initializer.h"

#include "geo2/grids/loader_registry.h"
#include "geo2/grids/model_settings.h"
#include "geo2/grids/settings.h"

#include "foundation/base/unicode.h"
#include "foundation/system/os_environment.h"
#include "foundation/system/suite_folders.h"
#include "platform/registry/registry.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

namespace Vexlo::geo2 {

namespace fs = std::filesystem;

namespace {

// Directory kinds of the geodetic settings.
constexpr int32_t directory_project = 1;
constexpr int32_t directory_support = 2;
constexpr int32_t directory_public = 3;
constexpr int32_t directory_settings = 4;
constexpr int32_t directory_fallback = 5;
constexpr int32_t directory_program = 6;
constexpr int32_t directory_appdata = 7;

constexpr const char* registry_key = "Software\\VEXLO";
constexpr DWORD registry_value_bytes = 260;

// lock guards the other two members. references has a meaning only while instance is set, so
// readers test instance first.
struct library_state {
    std::mutex lock;
    std::unique_ptr<geo2_initializer> instance;
    int references = 0;
};

library_state& library()
{
    // A function-local static is built at first use, and the language makes that safe between
    // threads, so no start-up order has to be kept.
    static library_state s;
    return s;
}

bool is_folder(const fs::path& p)
{
    // With the error_code overload a missing or unreadable path answers false instead of throwing.
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// folder + suffix as a path component (one '/' between them).
std::u16string join_folder(const std::string& folder, const char* suffix)
{
    // An unknown folder stays empty; adding the suffix would turn it into a path below the root.
    // Otherwise "/usr/share" with "VEXLO/Geo/" gives "/usr/share/VEXLO/Geo/".
    if (folder.empty()) {
        return {};
    }
    std::string out = folder;
    if (out.back() != '/') {
        out += '/';
    }
    return utf8_to_utf16(out + suffix);
}

std::vector<std::string> split_list(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ':')) {
        // Empty items are dropped, so "/a::/b" gives two folders and ":" gives none.
        if (!item.empty()) {
            out.push_back(item);
        }
    }
    return out;
}

std::string common_documents_folder()
{
    // The override is taken as it stands, without a test that the folder exists.
    const std::string overridden = EnvironmentText("VEXLO_COMMON_DOCUMENTS_DIR");
    if (!overridden.empty()) {
        return overridden;
    }
    std::string dirs = EnvironmentText("XDG_DATA_DIRS");
    if (dirs.empty()) {
        // These are the defaults the XDG base directory specification gives for an unset or empty
        // variable.
        dirs = "/usr/local/share:/usr/share";
    }
    const std::vector<std::string> folders = split_list(dirs);
    for (const std::string& f : folders) {
        if (is_folder(fs::path(f) / "VEXLO" / "Shared" / "Geo")) {
            return f;
        }
    }
    // No folder holds the shared data: the first listed one is used, so the result can name a
    // place that does not exist yet.
    return folders.empty() ? std::string() : folders.front();
}

// A user setting's text: the value as stored, without its terminating null; false when it is
// absent or does not fit the 260 bytes of the classic buffer.
bool query_text(HKEY key, const char* name, std::string& text)
{
    BYTE buffer[registry_value_bytes] = {};
    DWORD size = registry_value_bytes;
    DWORD type = 0;
    // size goes in as the buffer's capacity and comes back as the number of bytes stored.
    if (RegQueryValueEx(key, name, &type, buffer, &size) != ERROR_SUCCESS || size > registry_value_bytes) {
        return false;
    }
    text.assign(reinterpret_cast<const char*>(buffer), size);
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    return true;
}

std::string parent_folder(const std::string& path)
{
    // Both separators count, since a stored path may be in Windows form: "C:\jobs\a.xml" gives
    // "C:\jobs". A bare file name gives an empty folder.
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

// The caller holds s.lock. The instance is stored before the load, so a load that throws leaves it
// in place with loaded still false.
void create_and_load(library_state& s, int level, const geo2_resource_paths& paths)
{
    s.instance = std::make_unique<geo2_initializer>();
    s.instance->level = static_cast<uint8_t>(level);
    geo2_load_resources(*s.instance, paths);
}

} // namespace

void geo2_initializer::reload_settings()
{
    settings::reset();
    // The defaults are set from the paths remembered at load time, and only when the settings
    // cannot be read; the model parameters are read after either outcome.
    if (!settings::load()) {
        geo2_set_default_folders(paths);
    }
    read_grid_model_parameters();
}

void geo2_initializer::release()
{
    // Makes a second release, or one after a failed load, do nothing.
    if (!loaded) {
        return;
    }
    loader_registry::release();
    resources.release();
    // The collection once more, as the stop order has it (clearing an empty collection changes
    // nothing).
    resources.clear_collection();
    loaded = false;
}

std::vector<std::u16string> proj_data_folders()
{
    std::vector<std::string> candidates = split_list(EnvironmentText("PROJ_DATA"));
    for (const std::string& f : split_list(EnvironmentText("PROJ_LIB"))) {
        candidates.push_back(f);
    }
    candidates.emplace_back("/usr/share/proj");
    std::vector<std::u16string> out;
    for (const std::string& f : candidates) {
        const std::u16string wide = utf8_to_utf16(f);
        // The order is PROJ_DATA, PROJ_LIB, then the system folder, and the first occurrence wins.
        // Duplicates are compared as text, so "/usr/share/proj/" and "/usr/share/proj" both stay.
        if (is_folder(f) && std::find(out.begin(), out.end(), wide) == out.end()) {
            out.push_back(wide);
        }
    }
    return out;
}

geo2_resource_paths geo2_build_resource_paths()
{
    geo2_resource_paths paths;
    // The order of the assignments decides what a caller still gets if one of them throws.
    try {
        paths.public_path = join_folder(common_documents_folder(), "VEXLO/Shared/Geo/");
        const std::string share = GetCommonFilesFolder().str();
        paths.settings_path = join_folder(share, "VEXLO/GeodeticResources/");
        paths.fallback_path = join_folder(share, "VEXLO/Geo/");
        paths.appdata_path = join_folder(GetLocalAppDataFolder(false).str(), "VEXLO/");
        std::string program;
        (void)GetSuiteBaseFolder(1, program);
        paths.program_path = utf8_to_utf16(program);
        const project_folders project = geo2_read_project_folders();
        paths.project_path = project.project_path;
        paths.support_path = project.support_path;
    } catch (const std::exception&) {
        // What was filled so far stays.
    }
    return paths;
}

project_folders geo2_read_project_folders()
{
    project_folders out;
    try {
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, registry_key, KEY_READ, &key) != ERROR_SUCCESS) {
            return out;
        }
        std::string text;
        if (query_text(key, "ProjectSettingsFile 9", text)) {
            // This value names a file, so its folder is taken; the support value below is a folder
            // already.
            out.project_path = utf8_to_utf16(parent_folder(text));
        }
        if (query_text(key, "ProjectSupportFolder 9", text)) {
            out.support_path = utf8_to_utf16(text);
        }
        RegCloseKey(key);
    } catch (const std::exception&) {
        // A failure part-way gives two empty paths, not the half already read.
        return {};
    }
    return out;
}

bool geo2_register_placeholders(const geo2_resource_paths& paths)
{
    try {
        // Must succeed before any placeholder is set. On false none is registered, and
        // geo2_load_resources sets the default folders directly.
        settings::init(fs::path(paths.settings_path), u"settings.xml");
    } catch (const std::exception&) {
        return false;
    }
    settings::set_placeholder(u"$PUBLIC_PATH$", paths.public_path);
    settings::set_placeholder(u"$SETTINGS_PATH$", paths.settings_path);
    settings::set_placeholder(u"$FALLBACK_PATH$", paths.fallback_path);
    settings::set_placeholder(u"$PROGRAM_PATH$", paths.program_path);
    settings::set_placeholder(u"$SUPPORT_PATH$", paths.support_path);
    settings::set_placeholder(u"$PROJECT_PATH$", paths.project_path);
    settings::set_placeholder(u"$APPDATA_PATH$", paths.appdata_path);
    return true;
}

// Sets one folder for each directory kind and one directory name for each resource kind, for use
// when the settings could not be set up or read.
void geo2_set_default_folders(const geo2_resource_paths& paths)
{
    settings::set_folder(directory_public, paths.public_path);
    settings::set_folder(directory_settings, paths.settings_path);
    settings::set_folder(directory_fallback, paths.fallback_path);
    settings::set_folder(directory_program, paths.program_path);
    settings::set_folder(directory_appdata, paths.appdata_path);
    settings::set_folder(directory_support, paths.support_path);
    settings::set_folder(directory_project, paths.project_path);
    settings::set_directory(resource_geoid, u"Geoid");
    settings::set_directory(resource_nadcon, u"NadCon");
    settings::set_directory(resource_setup, u"Setup");
    settings::set_directory(resource_shift, u"Shift");
}

void geo2_load_resources(geo2_initializer& initializer, const geo2_resource_paths& paths)
{
    if (initializer.loaded) {
        return;
    }
    // Kept for reload_settings, which may need them for the default folders.
    initializer.paths = paths;
    const bool ok = geo2_register_placeholders(paths);
    (void)settings::load();
    read_grid_model_parameters();
    if (!ok) {
        geo2_set_default_folders(paths);
    }
    settings::set_extra_model_folders(proj_data_folders());

    const uint8_t level = initializer.level;
    std::u16string dataset;
    if (level >= 1) {
        dataset = find_epsg_dataset_path();
        if (dataset.empty()) {
            // A missing dataset is reported but does not stop the load; build then gets an empty
            // path, as it does at level 0.
            report_resource_problem({epsg_dataset_file_name, 0,
                                     "the EPSG dataset is in none of the setup resource folders"});
        }
    }
    // Loaders that return empty lists keep build supplied with something callable at the levels
    // that have no such list.
    geoid_loader geoids = [] { return std::vector<std::shared_ptr<wkt::geoid_model_info>>(); };
    shift_loader shifts = [] { return std::vector<std::shared_ptr<wkt::shift_model_info>>(); };
    predefined_loader predefined = [] { return std::vector<std::shared_ptr<wkt::predefined_configuration>>(); };
    if (level >= 2) {
        geoids = default_geoid_models_wkts_initializer();
        shifts = default_shift_models_initializer();
    }
    if (level >= 3) {
        predefined = default_predefined_initializer();
    }
    std::u16string common_catalogue;
    std::u16string user_catalogue;
    // Each level includes those below: level 3 has the dataset, both model lists and the
    // predefined configurations, but passes empty catalogue paths.
    if (level >= 4) {
        common_catalogue = settings::find_existing_model_file(u"ogc_names_directory", resource_setup);
        user_catalogue = settings::model_file_path(u"user_coords.dat", directory_appdata, 0);
        // The application data folder of a fresh account may not exist yet; the collection writes
        // the user catalogue into it at its first initialisation.
        if (!user_catalogue.empty()) {
            std::error_code ignored;
            std::filesystem::create_directories(std::filesystem::path(utf16_to_utf8(user_catalogue)).parent_path(),
                                                ignored);
        }
    }
    initializer.resources.build(dataset, geoids, shifts, predefined, common_catalogue, user_catalogue);
    // A FIFO or a device under a resource's name (a project's resource folders may be others' to
    // write) was passed over without a wait: the next folder's file, or none, stands in for it.
    for (const fs::path& refused : settings::take_refused_model_files()) {
        report_resource_problem({refused.string(), 0, "it is not a regular file (a FIFO, a device or a folder), and is not read"});
    }
    // Set last, so an exception in any step above leaves the initializer marked as not loaded.
    initializer.loaded = true;
}

void geo2_initialize(int level)
{
    // The folder and registry lookups run before the lock is taken, so other callers do not wait
    // for them.
    const geo2_resource_paths paths = geo2_build_resource_paths();
    library_state& s = library();
    const std::lock_guard guard(s.lock);
    if (!s.instance) {
        // A load that throws leaves the library started but not loaded; the reference is taken
        // all the same so that the caller's geo2_shutdown gives it back.
        s.references = 1;
        create_and_load(s, level, paths);
        return;
    }
    // A later call only adds a reference and its level has no effect: level 2 followed by level 4
    // leaves level 2 with a count of 2.
    ++s.references;
}

geodetic_resources& geo2_get_resources()
{
    library_state& s = library();
    {
        const std::lock_guard guard(s.lock);
        // An existing instance is returned without taking a reference, so the result is valid only
        // until the last geo2_shutdown.
        if (s.instance) {
            return s.instance->resources;
        }
    }
    const geo2_resource_paths paths = geo2_build_resource_paths();
    const std::lock_guard guard(s.lock);
    // Tested again because another thread may have created the instance while the lock was free.
    // An implicit start uses level 4 and takes one reference, which a geo2_shutdown gives back.
    if (!s.instance) {
        s.references = 1;
        create_and_load(s, 4, paths);
    }
    return s.instance->resources;
}

void geo2_shutdown()
{
    library_state& s = library();
    // Declared outside the locked block so that the instance is destroyed after the mutex is
    // released.
    std::unique_ptr<geo2_initializer> gone;
    {
        const std::lock_guard guard(s.lock);
        if (!s.instance) {
            // Loaders are released even if the library was not started, and the count is left
            // untouched.
            loader_registry::release();
            return;
        }
        if (--s.references > 0) {
            return;
        }
        s.references = 0;
        s.instance->release();
        gone = std::move(s.instance);
    }
}

int geo2_reference_count()
{
    library_state& s = library();
    const std::lock_guard guard(s.lock);
    return s.instance ? s.references : 0;
}

int geo2_level()
{
    library_state& s = library();
    const std::lock_guard guard(s.lock);
    // -1 tells a library that is not started from one started at level 0.
    return s.instance ? s.instance->level : -1;
}

void geo2_reload_model_lists()
{
    library_state& s = library();
    const std::lock_guard guard(s.lock);
    // Below level 2 the lists were given empty loaders, so there is nothing to read again.
    if (!s.instance || s.instance->level < 2) {
        return;
    }
    // The old lists go first, then fresh loaders take their place; the dataset and the predefined
    // configurations are not rebuilt.
    s.instance->resources.clear_model_lists();
    s.instance->resources.set_model_list_loaders(default_geoid_models_wkts_initializer(),
                                                 default_shift_models_initializer());
}

void geo2_refresh_project_folders()
{
    const project_folders folders = geo2_read_project_folders();
    // Values absent from the registry give empty paths, and these are set as well. The paths
    // remembered in the instance are not changed here.
    settings::set_folder(directory_support, folders.support_path);
    settings::set_folder(directory_project, folders.project_path);
}

} // namespace Vexlo::geo2
