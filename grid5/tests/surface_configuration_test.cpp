// The surface configuration: file naming, adding and resolving data files (with the search for
// moved files and its limits), cube presets, and the XML document against its schema (xmllint),
// its reading rules, exact colours and updates under the file's lock.
#include "grid5_test_support.h"

#include "grid5/surface_configuration.h"

#include "spd2/file/spd_file.h"
#include "spd2/records/history.h"
#include "spd2/records/metadata.h"
#include "spd2/records/system_extents.h"

#include "testing/hang_guard.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Vexlo::Spd2::Surface;
namespace fs = std::filesystem;

class fake_inspector : public data_file_inspector {
public:
    bool vessel_name(const fs::path& file, std::string& name) override
    {
        if (!fs::exists(file)) {
            return false;
        }
        name = "Boat A";
        return true;
    }
    bool bounds(const fs::path& file, double& a, double& b, double& c, double& d) override
    {
        if (file.filename() == "noextent.spd2") {
            return false;
        }
        a = 10.0;
        b = 20.0;
        c = 30.0;
        d = 40.0;
        return true;
    }
};

void touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// A project folder P with P/DtmData/boat and the surface's XML in P/Surfaces/s1.
class SurfaceProject : public ::testing::Test {
protected:
    void SetUp() override
    {
        project_ = folder_.file("P");
        grid_file_ = project_ / "Surfaces" / "s1" / "surface.grd5";
        touch(grid_file_);
        fs::create_directories(project_ / "DtmData" / "boat");
    }
    fs::path xml() const { return configuration_file_of(grid_file_); }
    void write_xml(const std::string& body) const { std::ofstream(xml()) << body; }

    grid5_test::scratch_folder folder_;
    fs::path project_;
    fs::path grid_file_;
};

TEST(SurfaceConfigurationNames, ConfigurationFileAndProjectFolder)
{
    EXPECT_EQ(configuration_file_of("/p/DtmData/boat/line7.spd2"), fs::path("/p/DtmData/boat/line7.xml"));
    EXPECT_EQ(configuration_file_of("/p/x/Surface.XML"), fs::path("/p/x/Surface.XML"));
    EXPECT_EQ(project_folder_of("/p/DtmData/boat/line7.xml"), fs::path("/p"));
    EXPECT_EQ(normalise_separators("DtmData\\boat\\a.spd2"), fs::path("DtmData/boat/a.spd2"));
}

TEST(SurfaceConfigurationCube, PresetsAndUnits)
{
    struct preset_case {
        int32_t index;
        double unit;
        float offset;
        float radius;
        uint32_t median;
        int32_t resolve;
        int32_t fixed;
    };
    const preset_case cases[] = {
        {0, 1.0, 4.0f, 0.5f, 11, 3, 0},
        {1, 1.0, 3.0f, 2.0f, 11, 3, 0},
        {2, 0.3048, static_cast<float>(2.0f / 0.3048), static_cast<float>(0.71f / 0.3048), 1, 0, 1},
    };
    for (const preset_case& c : cases) {
        VexloCubeSettings s;
        s.resolve_algorithm = 9;
        ASSERT_TRUE(s.select_preset(c.index, c.unit));
        EXPECT_FLOAT_EQ(s.estimate_offset, c.offset) << c.index;
        EXPECT_FLOAT_EQ(s.fixed_capture_radius, c.radius) << c.index;
        EXPECT_EQ(s.median_length, c.median);
        EXPECT_EQ(s.resolve_algorithm, c.resolve);
        EXPECT_EQ(s.use_fixed_capture_radius, c.fixed);
    }
    VexloCubeSettings s;
    EXPECT_FALSE(s.select_preset(3, 1.0));
    EXPECT_EQ(VexloCubeParams::presets()[1].preset_name, "Deep");
    EXPECT_FLOAT_EQ(VexloCubeParams::presets()[1].capture_percent, 20.0f);
}

TEST_F(SurfaceProject, AddingDataFiles)
{
    fake_inspector inspector;
    surface_configuration c(&inspector);
    const fs::path line = project_ / "DtmData" / "boat" / "line7.spd2";
    touch(line);
    EXPECT_TRUE(c.add_data_file(line));
    EXPECT_FALSE(c.add_data_file(line));
    ASSERT_EQ(c.files.size(), 1u);
    EXPECT_EQ(c.files[0].vessel, "Boat A");
    EXPECT_EQ(c.data_files.size(), 1u);
    EXPECT_EQ(c.files_in({15, 25, 16, 26}), std::vector<fs::path>{line});
    // Not on disk (yet): listed, without vessel, not a data file, not indexed.
    const fs::path later = project_ / "DtmData" / "boat" / "later.spd2";
    EXPECT_TRUE(c.add_data_file(later));
    EXPECT_EQ(c.files.size(), 2u);
    EXPECT_EQ(c.files[1].vessel, "");
    EXPECT_EQ(c.data_files.size(), 1u);
    EXPECT_EQ(c.extents().count(later), 0u);
    // Without extents: indexed as a zero rectangle.
    const fs::path bare = project_ / "DtmData" / "noextent.spd2";
    touch(bare);
    ASSERT_TRUE(c.add_data_file(bare));
    EXPECT_EQ(c.extents().at(bare).max_x, 0.0);
    EXPECT_TRUE(c.remove_file(line));
    EXPECT_TRUE(c.files_in({15, 25, 16, 26}).empty());
    EXPECT_FALSE(c.remove_files({later, line}));
}

// An Spd2 file with one vessel in its metadata, one system's extents and the recording's history
// item, as the recording writes one.
void write_spd2(const fs::path& path, const std::string& vessel)
{
    using namespace Vexlo::Spd2;
    fs::create_directories(path.parent_path());
    SpdFile file;
    ASSERT_TRUE(file.Open(path, SpdFile::kCreate));
    MetaData metadata;
    if (!vessel.empty()) {
        metadata.configuration.AddDefaultVehicle(vessel);
    }
    ASSERT_TRUE(file.WriteMetaData(metadata));
    SystemExtentsContainer extents;
    SystemExtents entry(10, 1);
    entry.raw_box = {100.0, 200.0, -30.0, 150.0, 260.0, -10.0};
    entry.validated_box = entry.raw_box;
    entry.raw_count = 40;
    entry.validated_count = 40;
    extents.entries.push_back(entry);
    ASSERT_TRUE(file.WriteSystemExtents(extents));
    CVEXLOTime start;
    start.SetUnixSeconds(1.7e9);
    CVEXLOTime end;
    end.SetUnixSeconds(1.7e9 + 60.0);
    ASSERT_TRUE(file.WriteHistoryItem(CHistoryItem(kHistoryRecording, start, end)));
    ASSERT_TRUE(file.Close());
}

TEST_F(SurfaceProject, Spd2FilesGiveVesselAndExtent)
{
    const fs::path line = project_ / "DtmData" / "boat" / "line1.spd2";
    const fs::path unnamed = project_ / "DtmData" / "boat" / "line2.spd2";
    const fs::path broken = project_ / "DtmData" / "boat" / "line3.spd2";
    write_spd2(line, "Survey Boat");
    write_spd2(unnamed, "");
    touch(broken);
    surface_configuration c; // the Spd2 reader's inspector
    ASSERT_TRUE(c.add_data_file(line));
    ASSERT_TRUE(c.add_data_file(unnamed));
    ASSERT_TRUE(c.add_data_file(broken));
    EXPECT_EQ(c.files[0].vessel, "Survey Boat");
    EXPECT_EQ(c.files[1].vessel, "Undefined");
    EXPECT_EQ(c.files[2].vessel, "");
    const file_extent e = c.extents().at(line);
    EXPECT_EQ(e.min_x, 100.0);
    EXPECT_EQ(e.min_y, 200.0);
    EXPECT_EQ(e.max_x, 150.0);
    EXPECT_EQ(e.max_y, 260.0);
    EXPECT_EQ(c.extents().at(broken).max_x, 0.0);
    const auto hits = c.files_in({120.0, 210.0, 121.0, 211.0});
    EXPECT_EQ(hits.size(), 2u);
}

TEST_F(SurfaceProject, ClosedSpd2FilesJoinTheConfiguration)
{
    const fs::path line = project_ / "DtmData" / "boat" / "line4.spd2";
    write_spd2(line, "Survey Boat");
    EXPECT_FALSE(add_surface_data_file(grid_file_, line)); // no configuration: nothing made
    EXPECT_FALSE(fs::exists(xml()));
    write_xml("<surface><name>S</name></surface>");
    EXPECT_TRUE(add_surface_data_file(grid_file_, line));
    EXPECT_FALSE(add_surface_data_file(grid_file_, line)); // listed already
    lightweight_surface_configuration c;
    ASSERT_TRUE(load_surface_configuration(grid_file_, c));
    EXPECT_EQ(c.name, "S");
    ASSERT_EQ(c.files.size(), 1u);
    EXPECT_EQ(c.files[0].path, line);
    EXPECT_EQ(c.files[0].vessel, "Survey Boat");
    EXPECT_EQ(c.data_files, std::vector<fs::path>{line});
    const auto bytes = grid5_test::read_bytes(xml());
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("<file vessel=\"Survey Boat\">DtmData/boat/line4.spd2</file>"),
              std::string::npos);
}

TEST_F(SurfaceProject, ResolvingAndSearchingDataFiles)
{
    touch(project_ / "DtmData" / "boat" / "line7.spd2");
    touch(project_ / "DtmData" / "Boat A" / "moved.spd2");
    touch(project_ / "DtmData" / "x" / "twice.spd2");
    touch(project_ / "DtmData" / "y" / "twice.spd2");
    touch(project_ / "DtmData" / "deep" / "er" / "once.spd2");
    touch(folder_.file("outside.spd2"));
    fs::create_symlink(folder_.file("elsewhere"), project_ / "DtmData" / "link");
    touch(folder_.file("elsewhere") / "linked.spd2");

    lightweight_surface_configuration c;
    c.resolve_data_files(project_, {{"DtmData/boat/line7.spd2", ""},
                                    {"/gone/old/moved.spd2", "Boat A"},
                                    {"/gone/twice.spd2", ""},
                                    {"/gone/once.spd2", ""},
                                    {"../outside.spd2", ""},
                                    {"/gone/linked.spd2", ""},
                                    {"/gone/escape.spd2", "../.."}});
    EXPECT_EQ(c.files[0].path, project_ / "DtmData" / "boat" / "line7.spd2");
    EXPECT_EQ(c.files[1].path, project_ / "DtmData" / "Boat A" / "moved.spd2");
    EXPECT_TRUE(c.files_relocated);
    EXPECT_EQ(c.files[2].path, fs::path("/gone/twice.spd2")); // two candidates: not found
    EXPECT_EQ(c.files[3].path, project_ / "DtmData" / "deep" / "er" / "once.spd2");
    const std::vector<fs::path> expected{c.files[0].path, c.files[1].path, c.files[3].path};
    // The ".." path out of the project, the file behind a symbolic link and the vessel name
    // that climbs out of DtmData are not taken.
    EXPECT_EQ(c.data_files, expected);

    // Without DtmData nothing is registered, even files that exist.
    fs::remove_all(project_ / "DtmData");
    touch(project_ / "line9.spd2");
    lightweight_surface_configuration none;
    none.resolve_data_files(project_, {{"line9.spd2", ""}});
    EXPECT_TRUE(none.data_files.empty());
    EXPECT_EQ(none.files.size(), 1u);
}

TEST_F(SurfaceProject, WrittenDocumentMatchesTheSchema)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available("/usr/bin/xmllint"), "xmllint (package libxml2-utils)");
    write_xml("<surface/>");
    surface_configuration c;
    c.files.push_back({project_ / "DtmData" / "boat" / "a.spd2", "Boat A"});
    c.files.push_back({"/elsewhere/b.spd2", ""});
    c.systems = {4, 7};
    c.external_files = {"one.dxf", "two.dxf"};
    c.red = 0.5f;
    ASSERT_TRUE(save_surface_configuration(grid_file_, c));
    bool ok = false;
    const std::string schema = std::string(vexlo_test::data_dir()) + "/surface_configuration.xsd";
    oracle::run("/usr/bin/xmllint --noout --schema '" + schema + "' '" + xml().string() + "' 2>&1", ok);
    EXPECT_TRUE(ok) << oracle::run("/usr/bin/xmllint --noout --schema '" + schema + "' '" + xml().string() + "' 2>&1");
    const std::string files =
        oracle::run("/usr/bin/xmllint --xpath 'concat(/surface/files/file[1], \"|\", /surface/files/file[1]/@vessel, "
                    "\"|\", /surface/files/file[2], \"|\", /surface/IlluminationV5/red)' '" +
                        xml().string() + "'",
                    ok);
    EXPECT_EQ(files, "DtmData/boat/a.spd2|Boat A|/elsewhere/b.spd2|128\n");
    const auto bytes = grid5_test::read_bytes(xml());
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("<?xml version=\"1.0\" encoding=\"utf-8\"?>"), std::string::npos);
    EXPECT_NE(text.find("\n    <version>20250805</version>"), std::string::npos); // four spaces a level
}

TEST_F(SurfaceProject, ReadingRules)
{
    struct read_case {
        const char* what;
        const char* body;
        bool ok;
        std::function<void(const lightweight_surface_configuration&)> check;
    };
    const std::vector<read_case> cases = {
        {"defaults", "<surface/>", true,
         [](const lightweight_surface_configuration& c) {
             EXPECT_EQ(c.name, "undefined");
             EXPECT_EQ(c.cube.median_length, 11u);
             EXPECT_FLOAT_EQ(c.cube.capture_percent, 5.0f);
             EXPECT_EQ(c.illumination_surface, 2);
             EXPECT_EQ(c.external_files_time, INT64_MIN);
         }},
        {"legacy illumination", "<surface><illumination><surface>4</surface></illumination>"
                                "<IlluminationV3><surface>1</surface><ambient>0.9</ambient></IlluminationV3></surface>",
         true,
         [](const lightweight_surface_configuration& c) {
             EXPECT_EQ(c.illumination_surface, 1);
             EXPECT_EQ(c.ambient, static_cast<double>(0.2f));
         }},
        {"capture percent", "<surface><cube><capture_percent>0.2</capture_percent></cube></surface>", true,
         [](const lightweight_surface_configuration& c) { EXPECT_FLOAT_EQ(c.cube.capture_percent, 20.0f); }},
        {"limit sorted", "<surface><limit><left>10</left><top>3</top><right>5</right><bottom>8</bottom></limit></surface>",
         true,
         [](const lightweight_surface_configuration& c) {
             EXPECT_EQ(c.limit_left, 5.0);
             EXPECT_EQ(c.limit_top, 3.0);
             EXPECT_EQ(c.limit_right, 10.0);
             EXPECT_EQ(c.limit_bottom, 8.0);
         }},
        {"limit of zero width", "<surface><limit><left>5</left><top>3</top><right>5</right><bottom>8</bottom></limit></surface>",
         true, [](const lightweight_surface_configuration& c) { EXPECT_EQ(c.limit_right, 0.0); }},
        {"systems count differs", "<surface><systems><count>2</count><system>1</system><system>2</system>"
                                  "<system>3</system></systems></surface>",
         true, [](const lightweight_surface_configuration& c) { EXPECT_TRUE(c.systems.empty()); }},
        {"systems repeated", "<surface><systems><count>2</count><system>4</system><system>4</system>"
                             "<system>7</system></systems></surface>",
         true, [](const lightweight_surface_configuration& c) { EXPECT_EQ(c.systems, (std::set<int32_t>{4, 7})); }},
        {"bad origin", "<surface><originx>abc</originx><originy>2.5</originy></surface>", true,
         [](const lightweight_surface_configuration& c) {
             EXPECT_EQ(c.origin_x, 0.0);
             EXPECT_EQ(c.origin_y, 2.5);
         }},
        {"external files", "<surface><external_files><time>77</time><external_file>a</external_file></external_files>"
                           "<external_files><external_file>b</external_file></external_files></surface>",
         true,
         [](const lightweight_surface_configuration& c) {
             EXPECT_EQ(c.external_files, (std::vector<std::string>{"a", "b"}));
             EXPECT_EQ(c.external_files_time, 0); // the later section wins
         }},
        {"bad system", "<surface><systems><count>1</count><system>abc</system></systems></surface>", false, nullptr},
        {"other top element", "<surfaces><version>1</version></surfaces>", false, nullptr},
        {"not XML", "<surface>", false, nullptr},
    };
    for (const read_case& c : cases) {
        write_xml(c.body);
        lightweight_surface_configuration read;
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_surface_configuration(grid_file_, read), c.ok) << c.what;
        const std::string message = testing::internal::GetCapturedStderr();
        if (c.ok) {
            EXPECT_EQ(read.configuration_path, xml()) << c.what;
            c.check(read);
        } else {
            EXPECT_EQ(message, "Could not read surface configuration XML file \"" + xml().string() + "\"\n") << c.what;
        }
    }
    // Written back, the legacy section becomes the current one.
    write_xml("<surface><IlluminationV3><surface>1</surface></IlluminationV3></surface>");
    lightweight_surface_configuration legacy;
    ASSERT_TRUE(load_surface_configuration(grid_file_, legacy));
    ASSERT_TRUE(save_surface_configuration(grid_file_, legacy));
    const auto bytes = grid5_test::read_bytes(xml());
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("IlluminationV3"), std::string::npos);
    EXPECT_NE(text.find("<IlluminationV5>\n        <surface>1</surface>"), std::string::npos);
    // Files with forward slashes or backslashes, relative to the project folder.
    touch(project_ / "DtmData" / "boat" / "a.spd2");
    write_xml("<surface><files><count>2</count><file vessel=\"v\">DtmData/boat/a.spd2</file>"
              "<file>DtmData\\boat\\a.spd2</file></files></surface>");
    lightweight_surface_configuration files;
    ASSERT_TRUE(load_surface_configuration(grid_file_, files));
    ASSERT_EQ(files.files.size(), 2u);
    EXPECT_EQ(files.files[0].path, project_ / "DtmData" / "boat" / "a.spd2");
    EXPECT_EQ(files.files[0].vessel, "v");
    EXPECT_EQ(files.files[1].path, files.files[0].path);
    // Missing files: nothing read, no message.
    lightweight_surface_configuration missing;
    EXPECT_FALSE(load_surface_configuration(project_ / "none.grd5", missing));
    fs::remove(xml());
    EXPECT_FALSE(load_surface_configuration(grid_file_, missing));
    EXPECT_FALSE(save_surface_configuration(grid_file_, missing));
}

TEST_F(SurfaceProject, ValuesRoundTripExactly)
{
    write_xml("<surface/>");
    for (int k = 0; k < 256; ++k) {
        lightweight_surface_configuration c;
        c.red = static_cast<float>(k / 255.0);
        c.green = static_cast<float>(k) / 255.0f;
        c.blue = static_cast<float>((255 - k) / 255.0);
        c.alpha = 1.0f;
        ASSERT_TRUE(save_surface_configuration(grid_file_, c));
        lightweight_surface_configuration back;
        ASSERT_TRUE(load_surface_configuration(grid_file_, back));
        EXPECT_EQ(std::lround(back.red * 255.0), k);
        EXPECT_EQ(std::lround(back.green * 255.0), k);
        EXPECT_EQ(std::lround(back.blue * 255.0), 255 - k);
        EXPECT_EQ(back.red, static_cast<float>(k / 255.0)) << k;
    }
    lightweight_surface_configuration c;
    c.origin_x = 123456.78901234567;
    c.origin_y = -0.1;
    c.version = 20190101; // another version is kept
    c.sun_intensity = 0.7;
    c.cube.capture_percent = 20.0f;
    ASSERT_TRUE(save_surface_configuration(grid_file_, c));
    lightweight_surface_configuration back;
    ASSERT_TRUE(load_surface_configuration(grid_file_, back));
    EXPECT_EQ(back.origin_x, c.origin_x);
    EXPECT_EQ(back.origin_y, c.origin_y);
    EXPECT_EQ(back.version, 20190101);
    EXPECT_EQ(back.sun_intensity, static_cast<double>(0.7f));
    EXPECT_FLOAT_EQ(back.cube.capture_percent, 20.0f);
    EXPECT_EQ(back.ambient, static_cast<double>(0.2f));
}

TEST_F(SurfaceProject, UpdatesUnderTheLockLoseNothing)
{
    write_xml("<surface/>");
    EXPECT_FALSE(update_surface_configuration(project_ / "none.grd5", [](lightweight_surface_configuration&) { return true; }));
    constexpr int rounds = 40;
    auto adder = [&](const std::string& prefix) {
        for (int i = 0; i < rounds; ++i) {
            update_surface_configuration(grid_file_, [&](lightweight_surface_configuration& c) {
                c.files.push_back({"/data/" + prefix + std::to_string(i) + ".spd2", ""});
                return true;
            });
        }
    };
    std::thread a(adder, "a");
    std::thread b(adder, "b");
    a.join();
    b.join();
    lightweight_surface_configuration c;
    ASSERT_TRUE(load_surface_configuration(grid_file_, c));
    EXPECT_EQ(c.files.size(), 2u * rounds);
    // A change that answers false writes nothing.
    const auto before = fs::last_write_time(xml());
    EXPECT_FALSE(update_surface_configuration(grid_file_, [](lightweight_surface_configuration&) { return false; }));
    EXPECT_EQ(fs::last_write_time(xml()), before);
}

TEST_F(SurfaceProject, AnUpdateThatFindsNoRoomKeepsTheOldTextWhole)
{
    write_xml("<surface/>");
    ASSERT_TRUE(update_surface_configuration(grid_file_, [](lightweight_surface_configuration& c) {
        c.files.push_back({"/data/first.spd2", ""});
        return true;
    }));
    std::ifstream in(xml(), std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(in)), {});
    // A full disk: the file may not grow past its size (the limit holds in a child, which
    // answers through its exit status).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {static_cast<rlim_t>(before.size()), static_cast<rlim_t>(before.size())};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int io_error = 0;
        const bool written = update_surface_configuration(
            grid_file_,
            [](lightweight_surface_configuration& c) {
                c.files.push_back({"/data/a-longer-second-name.spd2", ""});
                return true;
            },
            nullptr, {-1, nullptr, &io_error});
        // The refusal is told (EFBIG), not only answered false.
        ::_exit(written ? 1 : io_error != EFBIG ? 2 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 1) << "the update claimed to be written";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the refused write was not told";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream again(xml(), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before);
    lightweight_surface_configuration c;
    ASSERT_TRUE(load_surface_configuration(grid_file_, c));
    EXPECT_EQ(c.files.size(), 1u);
}

// A configuration cut short (a disk that filled, a copy broken off) or otherwise no surface
// configuration: an update tells why (its caller reports it as lost output) instead of answering
// a bare false, never calls the change, and leaves the text as it was rather than replacing it
// by one made from defaults.
TEST_F(SurfaceProject, AnUpdateOfATextThatIsNoConfigurationTellsWhyAndLeavesIt)
{
    lightweight_surface_configuration whole;
    whole.origin_x = 123.5;
    whole.files.push_back({project_ / "DtmData" / "boat" / "a.spd2", "Boat A"});
    const std::string text = surface_configuration_xml_text(whole, xml());
    ASSERT_GT(text.size(), 200u);
    struct text_case {
        const char* what;
        std::string text;
        std::string why; // how the reason begins
    };
    const text_case cases[] = {
        {"cut in half", text.substr(0, text.size() / 2), "its XML does not parse (line "},
        {"empty", "", "an element it needs is missing (No such node (surface))"},
        {"another top element", "<surfaces><version>1</version></surfaces>",
         "an element it needs is missing (No such node (surface))"},
        {"a system id that is no number", "<surface><systems><count>1</count><system>abc</system></systems></surface>",
         "a value does not read as its type ("},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_xml(c.text);
        for (const bool held : {false, true}) {
            const int folder =
                held ? ::open(grid_file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
            int open_error = -1;
            int io_error = -1;
            std::string unreadable = "not set";
            bool called = false;
            EXPECT_FALSE(update_surface_configuration(
                grid_file_,
                [&](lightweight_surface_configuration& configuration) {
                    called = true;
                    configuration.origin_x = 1.0;
                    return true;
                },
                nullptr, {folder, &open_error, &io_error, &unreadable}));
            if (folder >= 0) {
                ::close(folder);
            }
            EXPECT_FALSE(called);
            EXPECT_EQ(open_error, 0);
            EXPECT_EQ(io_error, 0);
            EXPECT_EQ(unreadable.rfind(c.why, 0), 0u) << unreadable;
            std::ifstream in(xml(), std::ios::binary);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), c.text);
        }
    }
    // A whole document reads, and the reason is cleared.
    write_xml(text);
    std::string unreadable = "not set";
    EXPECT_TRUE(update_surface_configuration(
        grid_file_,
        [](lightweight_surface_configuration& configuration) {
            configuration.origin_x = 7.0;
            return true;
        },
        nullptr, {-1, nullptr, nullptr, &unreadable}));
    EXPECT_EQ(unreadable, "");
}

// Whoever may write to the surface's folder can plant things in the places of its files. An
// update in the held folder neither follows nor waits on any of them: a FIFO (whose read would
// never end), a folder, or a link in the XML file's place, and a link in the data file's place
// (not the data file, even when it leads to one), each answer false with the error that names
// what is there; whatever the link leads to keeps its bytes, and the readers and writers of the
// document by path refuse the FIFO as well.
TEST_F(SurfaceProject, AHeldFolderUpdateRefusesWhatWasPlantedInItsFilesPlaces)
{
    const fs::path elsewhere = folder_.file("Elsewhere");
    const fs::path their_grid = elsewhere / "theirs.grd5";
    touch(their_grid);
    const fs::path their_xml = configuration_file_of(their_grid);
    std::ofstream(their_xml) << "<surface/>";
    struct planted_case {
        const char* what;
        std::function<void()> plant;
        int error;
    };
    const planted_case cases[] = {
        {"a FIFO as the XML file", [&] { ASSERT_EQ(::mkfifo(xml().c_str(), 0666), 0); }, ENODEV},
        {"a folder as the XML file", [&] { fs::create_directory(xml()); }, EISDIR},
        {"a link as the XML file", [&] { fs::create_symlink(their_xml, xml()); }, ELOOP},
        {"a link as the data file",
         [&] {
             write_xml("<surface/>");
             fs::remove(grid_file_);
             fs::create_symlink(their_grid, grid_file_);
         },
         ELOOP},
    };
    for (const planted_case& c : cases) {
        SCOPED_TRACE(c.what);
        vexlo_test::HangGuard guard(c.what);
        fs::remove_all(xml());
        fs::remove(grid_file_);
        touch(grid_file_);
        c.plant();
        const int folder = ::open(grid_file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        int error = -1;
        bool called = false;
        EXPECT_FALSE(update_surface_configuration(
            grid_file_,
            [&](lightweight_surface_configuration& configuration) {
                called = true;
                configuration.origin_x = 1.0;
                return true;
            },
            nullptr, {folder, &error}));
        ::close(folder);
        EXPECT_EQ(error, c.error) << std::strerror(error);
        EXPECT_FALSE(called);
        std::ifstream theirs(their_xml, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(theirs)), {}), "<surface/>");
    }
    // By path: the FIFO is neither read nor written.
    fs::remove(grid_file_);
    touch(grid_file_);
    fs::remove_all(xml());
    ASSERT_EQ(::mkfifo(xml().c_str(), 0666), 0);
    vexlo_test::HangGuard guard("the document read and written by path");
    lightweight_surface_configuration c;
    EXPECT_FALSE(load_surface_configuration(grid_file_, c));
    EXPECT_FALSE(save_surface_configuration(grid_file_, c));
    EXPECT_FALSE(update_surface_configuration(grid_file_, [](lightweight_surface_configuration&) { return true; }));
}

} // namespace
