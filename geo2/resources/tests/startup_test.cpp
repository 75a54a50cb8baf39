// Start-up and shut-down of the geodesy library: levels, references, the resource folders of
// this platform, the geodetic resources it builds, and the problems it names.
#include "geo2/resources/geo2_initializer.h"

#include "foundation/base/unicode.h"
#include "resource_folders.h"
#include "startup_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Vexlo::geo2;
using resources_test::read_all;
using resources_test::wkt_models_folder;

namespace {

using startup = resources_test::startup_machine;

bool names(const std::vector<resource_problem>& problems, const std::string& what)
{
    return std::any_of(problems.begin(), problems.end(),
                       [&](const resource_problem& p) { return p.text().find(what) != std::string::npos; });
}

} // namespace

TEST_F(startup, FoldersOfThisPlatform)
{
    set_user_value("ProjectSettingsFile 9", "/surveys/north/project.xml");
    set_user_value("ProjectSupportFolder 9", "/surveys/support");
    const geo2_resource_paths p = geo2_build_resource_paths();
    EXPECT_EQ(p.public_path, utf8_to_utf16((shared / "VEXLO/Shared/Geo/").string()));
    EXPECT_EQ(p.settings_path, utf8_to_utf16((share / "VEXLO/GeodeticResources/").string()));
    EXPECT_EQ(p.fallback_path, utf8_to_utf16((share / "VEXLO/Geo/").string()));
    EXPECT_EQ(p.appdata_path, utf8_to_utf16((appdata / "VEXLO/").string()));
    EXPECT_EQ(p.program_path, utf8_to_utf16(program.string()));
    EXPECT_EQ(p.project_path, u"/surveys/north");
    EXPECT_EQ(p.support_path, u"/surveys/support");

    set_user_value("ProjectSettingsFile 9", "no-separator.xml");
    EXPECT_TRUE(geo2_read_project_folders().project_path.empty());
    set_user_value("ProjectSupportFolder 9", std::string(300, 'x')); // longer than the classic buffer
    EXPECT_TRUE(geo2_read_project_folders().support_path.empty());
}

TEST_F(startup, LevelsAndReferences)
{
    install_dataset();
    EXPECT_EQ(geo2_level(), -1);
    geo2_shutdown(); // nothing started: harmless
    geo2_initialize(0);
    EXPECT_FALSE(geo2_get_resources().get_epsg_manager().is_open());
    geo2_initialize(4); // started already: the level stays
    EXPECT_EQ(geo2_level(), 0);
    EXPECT_EQ(geo2_reference_count(), 2);
    geo2_shutdown();
    EXPECT_EQ(geo2_level(), 0); // one reference left
    geo2_shutdown();
    EXPECT_EQ(geo2_level(), -1);
    geo2_shutdown();

    geo2_initialize(300);
    EXPECT_EQ(geo2_level(), 44);
    EXPECT_TRUE(geo2_get_resources().get_epsg_manager().is_open());
    EXPECT_EQ(geo2_get_resources().user_catalogue_path(), utf8_to_utf16((appdata / "VEXLO/user_coords.dat").string()));
    geo2_shutdown();
    geo2_initialize(-1);
    EXPECT_EQ(geo2_level(), 255);
    geo2_shutdown();

    // geo2_get_resources starts at level 4 and holds one reference.
    (void)geo2_get_resources();
    EXPECT_EQ(geo2_level(), 4);
    EXPECT_EQ(geo2_reference_count(), 1);
    {
        const geo2_reference held(2);
        EXPECT_EQ(geo2_reference_count(), 2);
    }
    EXPECT_EQ(geo2_reference_count(), 1);
}

// Without a settings file the default folders apply: the lists read the definition files of the
// resource sub-folders, and PROJ's data folder is searched for model files last.
TEST_F(startup, DefaultFoldersFillTheLists)
{
    install_dataset();
    write(shared / "VEXLO/Shared/Geo/Geoid", "egm96.wkt", read_all(wkt_models_folder() / "geoid" / "egm96.wkt"));
    write(share / "VEXLO/Geo/Shift", "ntf.wkt", read_all(wkt_models_folder() / "shift" / "ntf_rgf93.wkt"));
    write(setup_folder(), "ED50_UTM_31N.wkt", "PROJCS[\"ED50 / UTM zone 31N\"]");
    geo2_initialize(3);
    geodetic_resources& r = geo2_get_resources();
    EXPECT_FALSE(r.get_geoid_model_list().empty());
    EXPECT_NE(r.get_geoid_model_list().from_geoid_file("egm96_15.gtx"), nullptr);
    EXPECT_FALSE(r.get_shift_model_list().empty());
    EXPECT_NE(r.get_predefined_configuration_list().from_name("ED50 UTM 31N"), nullptr);
    EXPECT_TRUE(r.common_catalogue_path().empty()); // level 3: no catalogues
    EXPECT_EQ(settings::folder(3), utf8_to_utf16((shared / "VEXLO/Shared/Geo/").string()));
    if (std::filesystem::is_directory("/usr/share/proj")) {
        const auto extra = settings::extra_model_folders();
        EXPECT_NE(std::find(extra.begin(), extra.end(), u"/usr/share/proj/"), extra.end());
    }

    // A reload reads the folders again; the released library reads nothing more.
    write(appdata / "VEXLO/Geoid", "second.wkt", read_all(wkt_models_folder() / "geoid" / "egm96.wkt"));
    geo2_reload_model_lists();
    EXPECT_EQ(r.get_geoid_model_list().find_all([](const auto&) { return true; }).size(), 2u);
    geo2_shutdown();

    geo2_initialize(1);
    EXPECT_TRUE(geo2_get_resources().get_geoid_model_list().empty());
    geo2_reload_model_lists(); // below level 2: nothing
    EXPECT_TRUE(geo2_get_resources().get_geoid_model_list().empty());
}

TEST_F(startup, MissingAndDamagedDatasetAreNamed)
{
    (void)take_resource_problems();
    geo2_initialize(1);
    EXPECT_FALSE(geo2_get_resources().get_epsg_manager().is_open());
    EXPECT_TRUE(names(take_resource_problems(), "EPSGGeodeticDatasetV10.sqlite3"));
    geo2_shutdown();

    const auto damaged = write(setup_folder(), "EPSGGeodeticDatasetV10.sqlite3", "not a database at all");
    geo2_initialize(1);
    EXPECT_FALSE(geo2_get_resources().get_epsg_manager().is_open());
    const auto problems = take_resource_problems();
    EXPECT_TRUE(names(problems, damaged.string())) << (problems.empty() ? "" : problems[0].text());
}

// A settings file in the settings folder: its folder texts may use the placeholders.
TEST_F(startup, SettingsFileWithPlaceholders)
{
    install_dataset();
    write(share / "VEXLO/GeodeticResources", "settings.xml",
          "<geo_settings version=\"1\" date=\"2024\"><paths><public>$PUBLIC_PATH$</public>"
          "<settings>$SETTINGS_PATH$</settings></paths>"
          "<directories><geoid>Geoid</geoid><setup>Setup</setup></directories></geo_settings>");
    write(shared / "VEXLO/Shared/Geo/Geoid", "egm96.wkt", read_all(wkt_models_folder() / "geoid" / "egm96.wkt"));
    geo2_initialize(2);
    EXPECT_TRUE(geo2_get_resources().get_epsg_manager().is_open());
    EXPECT_FALSE(geo2_get_resources().get_geoid_model_list().empty());
}

// Reading the settings again without a settings file keeps the default folders in force.
TEST_F(startup, ReloadedSettingsKeepTheDefaultFolders)
{
    geo2_initializer own;
    own.level = 0;
    geo2_load_resources(own, geo2_build_resource_paths());
    const std::u16string public_folder = settings::folder(3);
    ASSERT_FALSE(public_folder.empty());
    own.reload_settings();
    EXPECT_EQ(settings::folder(3), public_folder);
    EXPECT_EQ(settings::directory(4), u"Setup/");
    own.release();
    EXPECT_FALSE(own.loaded);
}

namespace {

// A collection that records what its resources do with it.
struct collection_log {
    std::vector<std::string> events;
};

class recording_collection final : public Vexlo::geo2::collection_holder {
public:
    explicit recording_collection(collection_log& log) : log_(&log) {}
    ~recording_collection() override { log_->events.push_back("destroyed"); }
    int32_t set_catalogue_paths(const std::string& common_path, const std::string& user_path) override
    {
        log_->events.push_back("paths " + common_path + " | " + user_path);
        return 0;
    }
    void clear() override { log_->events.push_back("clear"); }
    Vexlo::geo2::GeoCollection& collection() override { std::abort(); }
    std::mutex& lock() override { return lock_; }

private:
    collection_log* log_;
    std::mutex lock_;
};

} // namespace

// The resources own their collection: made with them, handed both catalogue paths when loaded at
// level 4 (none below), cleared when the library stops and destroyed with the resources.
TEST_F(startup, TheResourcesOwnTheCollectionAndHandItTheCataloguePaths)
{
    using namespace Vexlo::geo2;
    install_dataset();
    write(setup_folder(), "ogc_names_directory", "<Glimmerado Coordinate System File Version - Version 2.0>\n");
    collection_log log;
    register_collection_factory([&log](geodetic_resources&) { return std::make_unique<recording_collection>(log); });
    geo2_initialize(4);
    ASSERT_NE(geo2_get_resources().get_collection_holder(), nullptr);
    geo2_shutdown();
    geo2_initialize(3);
    geo2_shutdown();
    register_collection_factory({});

    const std::string user = (appdata / "VEXLO" / "user_coords.dat").string();
    ASSERT_GE(log.events.size(), 6u);
    EXPECT_EQ(log.events[0], "paths " + (setup_folder() / "ogc_names_directory").string() + " | " + user);
    EXPECT_TRUE(std::filesystem::is_directory(appdata / "VEXLO")); // made for the user catalogue
    EXPECT_EQ(log.events[1], "clear");
    EXPECT_EQ(log.events.back(), "destroyed");
    const auto second = std::find(log.events.begin() + 1, log.events.end(), "destroyed") + 1;
    ASSERT_NE(second, log.events.end());
    EXPECT_EQ(*second, "paths  | ");
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "destroyed"), 2);
}
