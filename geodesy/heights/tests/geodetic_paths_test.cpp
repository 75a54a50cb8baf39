// Where geoid and datum-shift files are found: the four resource folders in their order (the
// shared documents' Geo, the suite's GeodeticResources and Geo, the program's folder), the
// sub-folder rules, run-time libraries found by name only, the project's geoid folders and the
// two registry extensions. The folders are laid out under a scratch root through the
// environment that names the suite's folders.
#include "foundation/settings/project_settings.h"
#include "foundation/settings/registry_settings.h"
#include "geodesy/heights/geodetic_paths.h"
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace geodetic_paths_test {

namespace fs = std::filesystem;

class GeodeticPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string t = (fs::temp_directory_path() / "vexlo_paths_XXXXXX").string();
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        root = t;
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            saved.emplace_back(value != nullptr, value != nullptr ? value : "");
        }
        setenv("VEXLO_COMMON_DOCUMENTS_DIR", (root / "docs").c_str(), 1);
        setenv("VEXLO_SHARE_DIR", (root / "share").c_str(), 1);
        setenv("VEXLO_PROGRAM_DIR", (root / "program").c_str(), 1);
        setenv(registry::kSettingsDirEnv, (root / "settings").c_str(), 1);
    }
    void TearDown() override
    {
        for (size_t i = 0; i < saved.size(); ++i) {
            if (saved[i].first) {
                setenv(kVariables[i], saved[i].second.c_str(), 1);
            } else {
                unsetenv(kVariables[i]);
            }
        }
        std::error_code e;
        fs::remove_all(root, e);
    }
    // Creates the file (and its folders); its path.
    std::string put(const fs::path& file)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
        return file.string();
    }
    // The resource folders in search order.
    fs::path shared_geo() const { return root / "docs/VEXLO/Shared/Geo"; }
    fs::path resources() const { return root / "share/VEXLO/GeodeticResources"; }
    fs::path suite_geo() const { return root / "share/VEXLO/Geo"; }
    fs::path program() const { return root / "program"; }

    static constexpr const char* kVariables[] = {"VEXLO_COMMON_DOCUMENTS_DIR", "VEXLO_SHARE_DIR", "VEXLO_PROGRAM_DIR",
                                                 registry::kSettingsDirEnv};
    fs::path root;
    std::vector<std::pair<bool, std::string>> saved;
};

TEST_F(GeodeticPaths, GeoidFilesAreFoundInTheResourceFoldersInOrder)
{
    const std::string windows = "D:\\old\\models\\egm08.grd";
    EXPECT_EQ(ResolveGeoidFile(windows, ""), "egm08.grd") << "found nowhere: the bare name";
    // Each folder in turn, the earlier ones removed: the first that holds the file wins.
    const std::string in_program = put(program() / "Geoid/egm08.grd");
    const std::string in_suite = put(suite_geo() / "Geoid/egm08.grd");
    const std::string in_resources = put(resources() / "Geoid/egm08.grd");
    const std::string in_shared = put(shared_geo() / "Geoid/egm08.grd");
    for (const std::string& expected : {in_shared, in_resources, in_suite, in_program}) {
        EXPECT_TRUE(fs::equivalent(ResolveGeoidFile(windows, ""), expected)) << expected;
        EXPECT_TRUE(fs::equivalent(ResolveGeoidFile("/data/egm08.grd", "\\Geoid\\"), expected))
            << "a sub-folder given with separators is searched without them";
        fs::remove(expected);
    }
    EXPECT_EQ(ResolveGeoidFile(windows, ""), "egm08.grd");
    // Another sub-folder is searched in place of "Geoid"; a name without a file part is empty.
    const std::string levels = put(resources() / "Levels/nap.grd");
    EXPECT_TRUE(fs::equivalent(ResolveGeoidFile("nap.grd", "Levels"), levels));
    EXPECT_EQ(ResolveGeoidFile("nap.grd", ""), "nap.grd");
    EXPECT_EQ(ResolveGeoidFile("C:\\models\\", ""), "");
    // Run-time libraries ("dll" or "DLL" exactly) are never looked for; other cases are files.
    put(shared_geo() / "Geoid/vertcon.dll");
    const std::string mixed = put(shared_geo() / "Geoid/vertcon.Dll");
    EXPECT_EQ(ResolveGeoidFile("C:\\x\\vertcon.dll", ""), "vertcon.dll");
    EXPECT_EQ(ResolveGeoidFile("vertcon.DLL", ""), "vertcon.DLL");
    EXPECT_TRUE(fs::equivalent(ResolveGeoidFile("vertcon.Dll", ""), mixed));
}

TEST_F(GeodeticPaths, ShiftFilesGoToNadConOrShift)
{
    const struct {
        const char* name;
        const char* folder;
    } cases[] = {{"conus.LAS", "NadCon"}, {"alaska.los", "NadCon"}, {"ostn15.gsb", "Shift"},
                 {"noextension", "Shift"}, {"a.la", "Shift"}, {"D:\\nad\\hawaii.las", "NadCon"}};
    for (const auto& c : cases) {
        EXPECT_EQ(GetShiftFolderName(c.name), c.folder) << c.name;
    }
    const std::string conus = put(suite_geo() / "NadCon/conus.LAS");
    const std::string ostn = put(program() / "Shift/ostn15.gsb");
    EXPECT_TRUE(fs::equivalent(ResolveShiftFile("C:\\grids\\conus.LAS", ""), conus));
    EXPECT_TRUE(fs::equivalent(FindShiftFile("/elsewhere/ostn15.gsb"), ostn));
    EXPECT_TRUE(fs::equivalent(ResolveShiftFile("ostn15.gsb", "\\Shift"), ostn));
    EXPECT_EQ(ResolveShiftFile("ostn15.gsb", "NadCon"), "ostn15.gsb");
    // Missing: the resolution gives the bare name, the finder nothing.
    EXPECT_EQ(ResolveShiftFile("C:\\g\\missing.gsb", ""), "missing.gsb");
    EXPECT_EQ(FindShiftFile("C:\\g\\missing.gsb"), "");
    EXPECT_EQ(ResolveShiftFile("", ""), "");
}

TEST_F(GeodeticPaths, FileNamesAndExtensions)
{
    EXPECT_EQ(GetPathFileName("C:\\a\\b.grd", false), "b.grd");
    EXPECT_EQ(GetPathFileName("/a/b.c.grd", true), "b.c");
    EXPECT_EQ(ChangeFileExtension("C:\\a\\b.grd", "gtx"), "b.gtx");
    EXPECT_EQ(ChangeFileExtension("C:\\a\\b.grd", ".gtx"), "b.gtx");
    EXPECT_EQ(ChangeFileExtension("C:\\a\\b.grd", ""), "b.grd");
    EXPECT_EQ(ChangeFileExtension("/a/b", "gtx"), "b.gtx");
    EXPECT_EQ(GetDefaultGeoidFolder(), "Geoid");
    // The two extensions from the settings store, with their defaults.
    EXPECT_EQ(GetProjectGeoidFileExt(), "sgfvom");
    EXPECT_EQ(GetProjectShiftFileExt(), "sgfhom");
    CVEXLORegistry core(2, 1, HKEY_CURRENT_USER, 0);
    ASSERT_TRUE(core.WriteValue("ProjectGeoidFileExt", CString("pro")));
    ASSERT_TRUE(core.WriteValue("ProjectShiftFileExt", CString("shf")));
    EXPECT_EQ(GetProjectGeoidFileExt(), "pro");
    EXPECT_EQ(GetProjectShiftFileExt(), "shf");
}

// The project's geoid folders: the shared root's when the project does not keep its geoid folder
// local (mask bit 0x80000 clear), then the project folder's; resource folders come first.
TEST_F(GeodeticPaths, ProjectGeoidFilesAlsoComeFromTheProjectsGeoidFolders)
{
    EXPECT_EQ(ResolveProjectGeoidFile("C:\\p\\harbour.sgfvom", nullptr), "") << "no settings, found nowhere";
    const fs::path project = root / "project";
    const fs::path shared = root / "sharedroot";
    auto settings_for = [&](int32_t mask) {
        ProjectSettingsData d;
        ResetProjectSettingsData(d, 0, false);
        d.m_strSharedRoot = CString(shared.string());
        d.m_nFolderMask = mask;
        fs::create_directories(project);
        const std::string file = (project / "project.scn").string();
        {
            CFile out(file.c_str(), CFile::modeCreate | CFile::modeWrite);
            CArchive ar(&out, CArchive::store);
            SerializeProjectSettings(ar, d, false);
            ar.Close();
        }
        auto s = std::make_unique<CProjectSettings>(false, 0);
        EXPECT_NE(s->LoadProjectSettingsFile(file.c_str()), 0);
        return s;
    };
    const std::string in_project = put(project / "Geoid/harbour.sgfvom");
    const std::string in_shared = put(shared / "Geoid/harbour.sgfvom");
    const auto away = settings_for(0);
    EXPECT_TRUE(fs::equivalent(ResolveProjectGeoidFile("C:\\p\\harbour.sgfvom", away.get()), in_shared));
    const auto local = settings_for(static_cast<int32_t>(kFolderGeoid));
    EXPECT_TRUE(fs::equivalent(ResolveProjectGeoidFile("C:\\p\\harbour.sgfvom", local.get()), in_project));
    fs::remove(in_shared);
    EXPECT_TRUE(fs::equivalent(ResolveProjectGeoidFile("harbour.sgfvom", away.get()), in_project));
    // A resource folder's copy comes before either.
    const std::string in_resources = put(resources() / "Geoid/harbour.sgfvom");
    EXPECT_TRUE(fs::equivalent(ResolveProjectGeoidFile("harbour.sgfvom", away.get()), in_resources));
    fs::remove(in_resources);
    fs::remove(in_project);
    EXPECT_EQ(ResolveProjectGeoidFile("harbour.sgfvom", away.get()), "");
}

} // namespace geodetic_paths_test
