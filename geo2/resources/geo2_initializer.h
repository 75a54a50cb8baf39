// Start-up and shut-down of the geodesy library: one process-wide geo2_initializer owns the
// loaded geodetic resources, loaded to a chosen level:
//   0  no EPSG dataset, empty lists;            1  the EPSG dataset;
//   2  and the geoid and shift model lists;     3  and the predefined configurations;
//   4  (and above) and the catalogue paths.
//
// Starting is reference-counted: every geo2_initialize (and the implicit start of
// geo2_get_resources) takes one reference and every geo2_shutdown gives one back; the resources
// are released and destroyed only when the last reference goes, so a writer thread that holds a
// reference (geo2_reference) while it converts never sees them torn down. Start, shut-down,
// reload and refresh may come from any thread: one process-wide lock orders them.
//
// Resource folders on Linux (the classic suite's folders mapped onto this platform):
//   public    <common documents>/VEXLO/Shared/Geo/: VEXLO_COMMON_DOCUMENTS_DIR when set, else the
//             first folder of XDG_DATA_DIRS (default /usr/local/share:/usr/share) that holds
//             VEXLO/Shared/Geo, else the first of them;
//   settings  <suite share>/VEXLO/GeodeticResources/ and fallback <suite share>/VEXLO/Geo/: the
//             project's own resources, installed in the "share" folder beside the program's folder
//             (VEXLO_SHARE_DIR overrides it);
//   program   the program's own folder (VEXLO_PROGRAM_DIR overrides it);
//   project and support: the user settings "ProjectSettingsFile 9" (its folder) and
//             "ProjectSupportFolder 9" under "Software\VEXLO";
//   appdata   <local application data>/VEXLO/ (LOCALAPPDATA, else XDG_DATA_HOME, else
//             ~/.local/share).
// Model files (grids, geoids) are also searched in the data folders of PROJ when installed
// (PROJ_DATA, PROJ_LIB, /usr/share/proj), after every configured folder, and read with this
// library's own loaders.
#pragma once

#include "geo2/resources/geodetic_resources.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vexlo::geo2 {

struct geo2_resource_paths {
    std::u16string public_path;
    std::u16string settings_path;
    std::u16string fallback_path;
    std::u16string program_path;
    std::u16string project_path;
    std::u16string support_path;
    std::u16string appdata_path;
};

struct project_folders {
    std::u16string project_path;
    std::u16string support_path;
};

class geo2_init {
public:
    virtual ~geo2_init() = default;
    // Reads the geodetic settings file and the grid model parameters again.
    virtual void reload_settings() = 0;
    virtual void release() = 0;
};

class geo2_initializer final : public geo2_init {
public:
    bool loaded = false;
    uint8_t level = 4;
    geodetic_resources resources;
    // The folders of the last load, for a reload of the settings.
    geo2_resource_paths paths;

    // Without a settings file (any more) the default folders apply again.
    void reload_settings() override;
    // When loaded: releases the grid loader registry and the resources; loaded becomes false.
    void release() override;
};

void geo2_initialize(int level);
// Starts the library at level 4 when it is not started (taking a reference that a later
// geo2_shutdown gives back).
geodetic_resources& geo2_get_resources();
// Gives one reference back; the last one releases and destroys the resources. Without a started
// library only the grid loader registry is released.
void geo2_shutdown();
// The references held (0 when the library is not started).
int geo2_reference_count();
// The level of the started library; -1 when it is not started.
int geo2_level();
// Empties the geoid and shift lists and gives them fresh loaders (level 2 and above only).
void geo2_reload_model_lists();
void geo2_refresh_project_folders();

geo2_resource_paths geo2_build_resource_paths();
project_folders geo2_read_project_folders();
// Reads the settings file "settings.xml" of the settings folder and registers the folder
// placeholders; false (nothing registered) when the file is missing.
bool geo2_register_placeholders(const geo2_resource_paths& paths);
// The directories and resource sub-folders used without a settings file.
void geo2_set_default_folders(const geo2_resource_paths& paths);
void geo2_load_resources(geo2_initializer& initializer, const geo2_resource_paths& paths);
// PROJ's data folders that exist, in search order.
std::vector<std::u16string> proj_data_folders();

// One reference to the started library for the lifetime of the object.
class geo2_reference {
public:
    explicit geo2_reference(int level = 4) { geo2_initialize(level); }
    ~geo2_reference() { geo2_shutdown(); }
    geo2_reference(const geo2_reference&) = delete;
    geo2_reference& operator=(const geo2_reference&) = delete;
    geodetic_resources& resources() { return geo2_get_resources(); }
};

} // namespace Vexlo::geo2
