// The geodetic settings file and the library-wide model values read from it.
#include "grid_fixtures.h"

#include "geo2/grids/gtx_loader.h"
#include "geo2/grids/model_settings.h"
#include "geo2/grids/nadcon_loader.h"
#include "geo2/grids/ntv2_loader.h"
#include "geo2/grids/settings.h"
#include "geo2/operations/geo_error.h"

#include "foundation/base/unicode.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

using namespace Vexlo::geo2;

namespace grids_settings_test {

std::u16string u16(const std::string& text)
{
    return utf8_to_utf16(text);
}

std::string u8(const std::u16string& text)
{
    return utf16_to_utf8(text);
}

// A folder tree with a settings file; every test leaves the settings empty again.
class settings_file : public ::testing::Test {
protected:
    std::filesystem::path root = grid_test::scratch().path() / "settings_tree";

    void SetUp() override
    {
        std::filesystem::create_directories(root);
    }
    void TearDown() override
    {
        settings::set_folders({});
        settings::set_directories({});
        settings::init(write("empty.xml", "<geo_settings version=\"0\" date=\"0\"/>"));
        settings::load();
        read_grid_model_parameters(); // values stay as they are: the file has none
    }

    std::filesystem::path write(const std::string& name, const std::string& text)
    {
        const std::filesystem::path p = root / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
        return p;
    }

    void use(const std::string& xml)
    {
        settings::init(write("settings.xml", xml));
    }
};

} // namespace grids_settings_test
using namespace grids_settings_test;

TEST_F(settings_file, values_folders_and_directories)
{
    write("public/Geoids/a.gtx", "x");
    write("other/Geoids/a.gtx", "x");
    write("support/Geoids/keep", "x");
    write("public/NADCON/t.las", "x");
    use("<?xml version=\"1.0\"?>\n"
        "<geo_settings version=\"1.2\" date=\"2024-01-01\">\n"
        "  <grid_mask_value>-9999</grid_mask_value>\n"
        "  <grid_mask_value>-1</grid_mask_value>\n"
        "  <geoid_layer_name>POINTS &amp; MORE</geoid_layer_name>\n"
        "  <paths>\n"
        "    <!-- the folders of the installation -->\n"
        "    <public>" + (root / "public").string() + "\\</public>\n"
        "    <project>$PROJECT_PATH$</project>\n"
        "    <support>" + (root / "support").string() + "</support>\n"
        "    <elsewhere>" + (root / "other").string() + "</elsewhere>\n"
        "  </paths>\n"
        "  <directories><geoid>Geoids</geoid><nadcon>NADCON\\</nadcon></directories>\n"
        "</geo_settings>\n");
    EXPECT_EQ(settings::version(), "1.2");
    EXPECT_EQ(settings::date(), "2024-01-01");
    EXPECT_EQ(settings::value("grid_mask_value"), u"-9999") << "the first of two elements";
    EXPECT_EQ(settings::number("grid_mask_value", 0.0), -9999.0);
    EXPECT_EQ(settings::integer("absent", 7), 7);
    EXPECT_EQ(settings::text("geoid_layer_name", ""), "POINTS & MORE");
    EXPECT_EQ(settings::value_or("absent", u"d"), u"d");

    const std::string r = root.string();
    EXPECT_EQ(u8(settings::folder(3)), r + "/public/");
    EXPECT_EQ(settings::folder(1), u"$PROJECT_PATH$");
    EXPECT_EQ(settings::folder(0), u"");
    EXPECT_EQ(settings::directory(3), u"NADCON/");
    EXPECT_EQ(settings::directory(0), u"");
    const settings::entry_list listed = settings::folders();
    ASSERT_EQ(listed.size(), 3u) << "the placeholder is not listed";
    EXPECT_EQ(listed[0].first, 0) << "an unknown folder name is kind 0";
    EXPECT_EQ(u8(listed[0].second), r + "/other/");

    // Kind 0 is searched before the others.
    EXPECT_EQ(u8(settings::find_model_file(u"a.gtx", 1)), r + "/other/Geoids/");
    EXPECT_EQ(u8(settings::find_model_file_any_kind(u"a.gtx")), r + "/other/Geoids/");
    EXPECT_EQ(u8(settings::find_existing_model_file(u"a.gtx", 1)), r + "/other/Geoids/a.gtx");
    EXPECT_EQ(settings::find_model_file(u"none.gtx", 1), u"");
    EXPECT_EQ(settings::existing_model_folders(1).size(), 3u);
    EXPECT_EQ(settings::existing_model_folders(2).size(), 0u);

    // A file found through an empty directory alone gives no folder.
    const std::u16string absolute = u16((root / "public/Geoids/a.gtx").string());
    EXPECT_EQ(settings::find_model_file(absolute, 4), u"");

    // Placeholders expand in every folder and directory.
    settings::set_placeholder(u"$PROJECT_PATH$", u16(r + "/project/"));
    EXPECT_EQ(u8(settings::folder(1)), r + "/project/");
    EXPECT_EQ(u8(settings::expand_placeholders(u"$PROJECT_PATH$x")), r + "/project\\x");
    settings::set_placeholder(u"$LOOP$", u"/a/$LOOP$");
    EXPECT_EQ(settings::expand_placeholders(u"$LOOP$"), u"$LOOP$") << "a folder holding its own name is refused";
    settings::set_placeholder(u"NOT", u"/x");
    EXPECT_EQ(settings::expand_placeholders(u"NOT"), u"NOT");

    EXPECT_EQ(u8(settings::default_model_folder(1, u"model.SGFVOM")), r + "/support/Geoids/");
    EXPECT_EQ(u8(settings::default_model_folder(2, u"grid.LOS")), r + "/public/NADCON/");
    EXPECT_EQ(u8(settings::default_model_folder(1, u"model.gtx")), r + "/public/Geoids/");

    // A loader finds its file through the settings.
    gtx_loader loader;
    loader.open("a.gtx");
    EXPECT_EQ(loader.file_name(), r + "/other/Geoids/a.gtx");
    EXPECT_TRUE(loader.file_exists());

    // NADCON files are looked up in the NADCON directories, unless the name holds that directory.
    nadcon_loader nadcon;
    nadcon.open("t.las");
    EXPECT_EQ(nadcon.file_name(), r + "/public/NADCON/t.las");
    nadcon.open(r + "/public/NADCON/t.las");
    EXPECT_EQ(nadcon.file_name(), r + "/public/NADCON/t.las");
    nadcon.open("nowhere.las");
    EXPECT_EQ(nadcon.file_name(), "");
    EXPECT_FALSE(nadcon.read());

    // reset forgets values and folders, not directories.
    settings::reset();
    settings::set_folders({});
    EXPECT_EQ(settings::directory(1), u"Geoids/");
}

// A model file is found whatever the case of its name, by the one lookup every loader goes
// through: the name as given in every folder first, then the same folders in the same order for
// a name that differs only in the case of its ASCII letters; a path of its own in its folder.
TEST_F(settings_file, model_files_are_found_whatever_the_case_of_their_names)
{
    write("public/Geoids/EGM96_15.GTX", "x");
    write("public/NADCON/CONUS.LAS", "x");
    write("public/NADCON/conus.LOS", "x");
    write("public/Shift/NTV2_0.GSB", "x");
    write("other/Shift/Twice.gsb", "x");
    write("public/Shift/twice.gsb", "x"); // the name as given, in a later folder
    write("public/Shift/A66 National (13.09.01).GSB", "x");
    std::filesystem::create_directories(root / "other/Shift/ntv2_0.gsb"); // a folder, no file
    settings::set_folders({{1, u16((root / "other").string())}, {3, u16((root / "public").string())}});
    settings::set_directories({{1, u"Geoids"}, {2, u"Shift"}, {3, u"NADCON"}});
    const std::string pub = (root / "public").string() + "/";
    struct lookup {
        std::string asked;
        int32_t kind;
        std::string found; // empty: none
    };
    const lookup cases[] = {
        {"egm96_15.gtx", 1, pub + "Geoids/EGM96_15.GTX"},
        {"egm96_15.gtx", settings::any_model_kind, pub + "Geoids/EGM96_15.GTX"},
        {"egm96_15.gtx", 2, ""}, // not in the shift folders
        {"conus.las", 3, pub + "NADCON/CONUS.LAS"},
        {"conus.los", 3, pub + "NADCON/conus.LOS"},
        {"ntv2_0.gsb", 2, pub + "Shift/NTV2_0.GSB"},
        {"NTv2_0.gsb", settings::any_model_kind, pub + "Shift/NTV2_0.GSB"},
        {"twice.gsb", 2, pub + "Shift/twice.gsb"},
        {"TWICE.GSB", 2, (root / "other").string() + "/Shift/Twice.gsb"},
        {"A66 National (13.09.01).gsb", 2, pub + "Shift/A66 National (13.09.01).GSB"},
        {"A66 National (13.09.01).gsb ", 2, ""}, // a blank is no letter
        {"ntv2_0.gs", 2, ""},
        {pub + "shift/ntv2_0.gsb", 2, ""}, // only the last element's case
        {pub + "Shift/ntv2_0.gsb", 0, pub + "Shift/NTV2_0.GSB"},
    };
    for (const lookup& c : cases) {
        SCOPED_TRACE(c.asked + " kind " + std::to_string(c.kind));
        std::u16string folder;
        const std::u16string found = settings::find_existing_model_file(u16(c.asked), c.kind, &folder);
        EXPECT_EQ(u8(found), c.found);
        // The folder it was found in, and the name as installed after it.
        EXPECT_EQ(u8(found.substr(0, folder.size())), u8(folder));
        if (!c.found.empty() && c.asked.find('/') == std::string::npos) {
            EXPECT_EQ(u8(settings::installed_name_any_case(u16(c.asked))),
                      c.found.substr(c.found.rfind('/') + 1));
        }
    }
    // Every loader opens its file by that lookup.
    gtx_loader gtx;
    gtx.open("egm96_15.gtx");
    EXPECT_EQ(gtx.file_name(), pub + "Geoids/EGM96_15.GTX");
    EXPECT_TRUE(gtx.file_exists());
    nadcon_loader nadcon;
    nadcon.open("conus.las");
    EXPECT_EQ(nadcon.file_name(), pub + "NADCON/CONUS.LAS");
    nadcon.open(pub + "NADCON/conus.los");
    EXPECT_EQ(nadcon.file_name(), pub + "NADCON/conus.LOS");
    ntv2_loader ntv2;
    ntv2.open("ntv2_0.gsb");
    EXPECT_EQ(ntv2.file_name(), pub + "Shift/NTV2_0.GSB");
    EXPECT_TRUE(ntv2.file_exists());
}

// A project's resource folders may be others' to write: a FIFO (or a folder) under a model file's
// name there is no model file. The search passes it over without opening it (a loader's or
// SQLite's open of a FIFO waits for a writer for good) and takes the next folder's file; what it
// passed over is listed once.
TEST_F(settings_file, a_fifo_under_a_model_files_name_is_passed_over)
{
    const std::filesystem::path project_fifo = root / "project" / "Setup" / "dataset.sqlite3";
    std::filesystem::create_directories(project_fifo.parent_path());
    ASSERT_EQ(::mkfifo(project_fifo.c_str(), 0666), 0);
    std::filesystem::create_directories(root / "project" / "Setup" / "names");
    write("public/Setup/dataset.sqlite3", "x");
    write("public/Setup/names", "x");
    (void)settings::take_refused_model_files();
    settings::set_folders({{1, u16((root / "project").string())}, {3, u16((root / "public").string())}});
    settings::set_directories({{9, u"Setup"}});
    const std::string public_setup = (root / "public" / "Setup").string() + "/";
    EXPECT_EQ(u8(settings::find_model_file(u"dataset.sqlite3", 9)), public_setup);
    EXPECT_EQ(u8(settings::find_existing_model_file(u"dataset.sqlite3", 9)), public_setup + "dataset.sqlite3");
    EXPECT_EQ(u8(settings::find_model_file(u"names", 9)), public_setup);
    const auto refused = settings::take_refused_model_files();
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].lexically_normal(), project_fifo);
    EXPECT_EQ(refused[1].lexically_normal(), root / "project" / "Setup" / "names");
    EXPECT_TRUE(settings::take_refused_model_files().empty());
    // With no other folder there is no model file at all.
    std::filesystem::remove_all(root / "public");
    EXPECT_EQ(settings::find_existing_model_file(u"dataset.sqlite3", 9), u"");
    (void)settings::take_refused_model_files();
}

TEST_F(settings_file, files_that_hold_no_settings)
{
    const struct {
        const char* what;
        const char* xml;
    } cases[] = {
        {"no version", "<geo_settings date=\"d\"><a>1</a></geo_settings>"},
        {"empty date", "<geo_settings version=\"1\" date=\"\"><a>1</a></geo_settings>"},
        {"another root", "<settings version=\"1\" date=\"d\"><a>1</a></settings>"},
        {"not XML", "<geo_settings version=\"1\" date=\"d\"><a>1</b></geo_settings>"},
        {"truncated", "<geo_settings version=\"1\" date=\"d\"><a>1</a>"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        use(c.xml);
        EXPECT_EQ(settings::value("a"), u"") << c.what;
        EXPECT_FALSE(settings::load()) << c.what;
        EXPECT_EQ(settings::integer("a", 5), 5) << c.what;
    }
    try {
        settings::init(root / "missing.xml");
        FAIL() << "no exception";
    } catch (const geo_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "settings::init - Cannot find geodetic settings file: '" + (root / "missing.xml").string() + "'");
    }
    EXPECT_EQ(settings::value("a"), u"") << "a missing file answers every default";
}

TEST(settings_names, kinds_and_their_names)
{
    for (int32_t kind = 0; kind <= 8; ++kind) {
        const std::string name = settings::folder_kind_name(kind);
        EXPECT_EQ(settings::folder_kind_of(name), kind >= 1 && kind <= 7 ? kind : 0) << name;
    }
    EXPECT_EQ(settings::folder_kind_name(9), "unspecified");
    EXPECT_EQ(settings::model_kind_name(4), "setup");
    EXPECT_EQ(settings::model_kind_of("NADCON"), 0) << "names compare exactly";
    EXPECT_EQ(settings::model_kind_of("nadcon"), 3);
}

// The library-wide model values: read with their current values as defaults; the older key of the
// tolerance gives way to the newer one.
TEST_F(settings_file, model_values)
{
    EXPECT_EQ(grid_mask_value(), -999.0);
    EXPECT_EQ(grid_max_value_m(), 1000000.0);
    EXPECT_EQ(grid_default_accuracy_m(), 0.1);
    EXPECT_EQ(boundary_tolerance_fraction(), 0.01);
    EXPECT_EQ(tin_link_distance_m(), 1010.0);
    EXPECT_EQ(tin_link_angle_deg(), 160.0);
    EXPECT_EQ(geoid_layer_name(), "GEOIDPOINTS");
    EXPECT_EQ(area_layer_name(), "GEOIDAREA");

    use("<geo_settings version=\"1\" date=\"d\"><default_outside_factor>0.05</default_outside_factor>"
        "<grid_mask_value>-9999</grid_mask_value><area_layer_name>AREA</area_layer_name>"
        "<tin_link_angle_deg>no number</tin_link_angle_deg></geo_settings>");
    read_grid_model_parameters();
    EXPECT_EQ(boundary_tolerance_fraction(), 0.05);
    EXPECT_EQ(grid_mask_value(), -9999.0);
    EXPECT_EQ(area_layer_name(), "AREA");
    EXPECT_EQ(tin_link_angle_deg(), 160.0);
    gtx_loader built_now;
    EXPECT_EQ(built_now.x_axis().tolerance, 0.05);

    use("<geo_settings version=\"1\" date=\"d\"><default_outside_factor>0.05</default_outside_factor>"
        "<boundary_tolerance_fraction>0.02</boundary_tolerance_fraction></geo_settings>");
    read_grid_model_parameters();
    EXPECT_EQ(boundary_tolerance_fraction(), 0.02);
    EXPECT_EQ(grid_mask_value(), -9999.0) << "an absent key keeps the current value";

    use("<geo_settings version=\"1\" date=\"d\"><grid_mask_value>-999</grid_mask_value>"
        "<boundary_tolerance_fraction>0.01</boundary_tolerance_fraction>"
        "<area_layer_name>GEOIDAREA</area_layer_name></geo_settings>");
    read_grid_model_parameters();
    EXPECT_EQ(grid_mask_value(), -999.0);
    EXPECT_EQ(boundary_tolerance_fraction(), 0.01);
}

// Window settings reach the loaders built after them.
TEST_F(settings_file, loader_settings)
{
    use("<geo_settings version=\"1\" date=\"d\"><geoid_max_size_mb>1</geoid_max_size_mb>"
        "<grid_dynamic_cell_edge>5000</grid_dynamic_cell_edge><grid_min_loaded_buffer>-3</grid_min_loaded_buffer>"
        "</geo_settings>");
    gtx_loader loader;
    EXPECT_EQ(loader.byte_limit(), 1048576u);
    EXPECT_EQ(loader.cell_edge(), 180u) << "361 x 361 x 8 bytes fit one MiB, 363 x 363 do not";
    EXPECT_EQ(loader.buffer_margin(), 0u) << "a negative margin counts as none";
}
