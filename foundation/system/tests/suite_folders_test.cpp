/*
 * Checks how folder ids and file names turn into paths below three base folders: program, share
 * and common documents. The fixture points the environment variables for these bases into a
 * temporary tree, so nothing outside it is touched. On that tree the tests check the creation of
 * missing folders, the order in which definition folders are searched, and which copy wins when a
 * file exists in several places. Failing lookups must leave the caller's path unchanged.
 */
#include "foundation/system/suite_folders.h"
#include "foundation/files/tests/temp_tree.h"

#include <gtest/gtest.h>

#include "testing/scoped_variable.h"

#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using vexlo_test::ScopedVariable;

// Each test gets its own program, share and common-documents folders.
class SuiteFolders : public TempTree {
protected:
    void SetUp() override
    {
        // The tree comes first, since the folder() calls below build on it. TearDown goes the
        // other way round, so the variables are released before the tree is removed.
        TempTree::SetUp();
        share_ = std::make_unique<ScopedVariable>("VEXLO_SHARE_DIR", folder("share"));
        documents_ = std::make_unique<ScopedVariable>("VEXLO_COMMON_DOCUMENTS_DIR", folder("public"));
        program_ = std::make_unique<ScopedVariable>("VEXLO_PROGRAM_DIR", folder("program"));
    }
    void TearDown() override
    {
        share_.reset();
        documents_.reset();
        program_.reset();
        TempTree::TearDown();
    }
    std::unique_ptr<ScopedVariable> share_, documents_, program_;
};

TEST_F(SuiteFolders, IdsResolveBelowTheirBases)
{
    struct Case { int id; const char* sub; const char* expected; };
    const Case cases[] = {
        {27, nullptr, "public/VEXLO/Shared/Geo"}, {16, "XML", "public/VEXLO/NIVRa/Settings/XML"},
        {0, nullptr, "public/VEXLO/NIVRa/Drivers/Settings"}, {1, nullptr, "program"}, {22, "", "program"},
        {5, nullptr, "program/Ini Files"}, {23, nullptr, "share/VEXLO/GeodeticResources"},
        {24, nullptr, "share/VEXLO/GeodeticResources"}, {34, nullptr, "public/VEXLO/Shared/ColorMaps/Default"},
    };
    for (const Case& c : cases) {
        CString path("unchanged");
        // Has to be read before the calls below, as the second one creates the folder. Id 23, for
        // example, creates the folder that id 24 then finds already there.
        const bool existed = fs::is_directory(at(c.expected));  // several ids share a folder
        // With both flags off, the result only says whether the folder exists. The first flag
        // creates it, and the second appends a slash to the path.
        EXPECT_EQ(GetSuiteFolder(c.id, c.sub, path, false, false), existed) << c.id;
        EXPECT_EQ(path.str(), at(c.expected)) << c.id;  // filled although missing
        EXPECT_TRUE(GetSuiteFolder(c.id, c.sub, path, true, true)) << c.id;
        EXPECT_EQ(path.str(), at(c.expected) + "/") << c.id;
        EXPECT_TRUE(fs::is_directory(at(c.expected)));
    }
    // Ids outside the table fail even when creation is asked for. 35 lies just past 34, the
    // highest id used above.
    for (int id : {35, -1, 1000}) {
        CString path("unchanged");
        EXPECT_FALSE(GetSuiteFolder(id, path, true, false));
        EXPECT_EQ(path, "unchanged");
    }
    const std::vector<int> data = {0, 4, 7, 13, 16, 17, 18, 19, 28, 29, 32, 34};
    EXPECT_EQ(GetDataFolderIds(), data);

    ScopedVariable local("LOCALAPPDATA", at("local"));
    CString dumps;
    EXPECT_FALSE(GetKnownFolderPath(CSIDL_LOCAL_APPDATA, "VEXLO/CrashDumps", dumps, false));
    EXPECT_TRUE(GetKnownFolderPath(CSIDL_LOCAL_APPDATA, "VEXLO/CrashDumps", dumps, true));
    EXPECT_EQ(dumps.str(), at("local/VEXLO/CrashDumps"));
    // An unknown folder id fails despite the create flag and keeps the path from the call before.
    EXPECT_FALSE(GetKnownFolderPath(0x7777, "x", dumps, true));
    EXPECT_EQ(dumps.str(), at("local/VEXLO/CrashDumps"));
}

TEST_F(SuiteFolders, DefinitionFilesOnePerNameTheDataFolderWins)
{
    file("program/Ini Files/a.ini", "program");
    file("program/Ini Files/b.INI", "program");
    file("program/Ini Files/deeper/c.ini");  // subfolders are not searched
    file("public/VEXLO/NIVRa/Drivers/Definitions/Input/a.ini", "data");
    std::vector<std::string> files;
    ListDefinitionFiles(1, files, true);
    // Both folders hold an a.ini. The data folder's copy takes the place of the program's one, so
    // it stays ahead of b.INI although its folder is searched last. The file b.INI also shows that
    // the extension matches in either case.
    const std::vector<std::string> expected_one = {at("public/VEXLO/NIVRa/Drivers/Definitions/Input/a.ini"),
                                                   at("program/Ini Files/b.INI")};
    EXPECT_EQ(files, expected_one);
    files.clear();
    ListDefinitionFiles(1, files, false);
    // Without the one-per-name rule both a.ini files are listed: two files from the program
    // folder, then the one from the data folder.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files.back(), at("public/VEXLO/NIVRa/Drivers/Definitions/Input/a.ini"));

    std::vector<std::string> folders;
    GetDefinitionFolders(1, folders);
    // Folders come in search order with a slash at the end. The data folder is last, which fits
    // the rule that its files replace those of the program.
    const std::vector<std::string> expected_folders = {at("program/Ini Files") + "/",
                                                       at("public/VEXLO/NIVRa/Drivers/Definitions/Input") + "/"};
    EXPECT_EQ(folders, expected_folders);

    file("program/drivers.io");
    file("program/Drivers/DRIVERS.IO.json");
    files.clear();
    ListDefinitionFiles(0, files, false);
    // For kind 0 the name matches in either case and also with .json added, and the program folder
    // itself comes before its Drivers folder.
    const std::vector<std::string> lists = {at("program/drivers.io"), at("program/Drivers/DRIVERS.IO.json")};
    EXPECT_EQ(files, lists);

    // An unknown kind throws here, whereas the two listing functions below answer it with an empty
    // list.
    EXPECT_THROW(GetDefinitionSearch(5), std::invalid_argument);
    files.clear();
    folders.clear();
    EXPECT_TRUE(ListDefinitionFiles(5, files, true).empty());
    EXPECT_TRUE(GetDefinitionFolders(-1, folders).empty());
}

TEST_F(SuiteFolders, DriverFilesComeFromTheProgramNotTheCurrentFolder)
{
    file("program/dev.xml", "top");
    file("program/Drivers/Settings/dev.xml", "settings");
    std::string path = "unchanged";
    EXPECT_TRUE(FindDriverFile(path, "dev.xml"));
    // Both copies exist, and the one in Drivers/Settings is preferred to the one directly in the
    // program folder.
    EXPECT_EQ(path, at("program/Drivers/Settings/dev.xml"));

    // A definition in the folder the program was started from is not picked up.
    file("elsewhere/Drivers/Settings/stray.xml");
    // The current folder belongs to the whole process, so it must be put back for later tests.
    // Only EXPECT checks stand in between, because a failing ASSERT would return before the
    // restore.
    const fs::path before = fs::current_path();
    fs::current_path(at("elsewhere"));
    path = "unchanged";
    EXPECT_FALSE(FindDriverFile(path, "stray.xml"));
    fs::current_path(before);
    EXPECT_EQ(path, "unchanged");

    file("public/VEXLO/NIVRa/Settings/s.dat");
    file("program/s.dat");
    EXPECT_TRUE(FindSettingsFile(path, "s.dat"));
    // For settings files the common documents folder goes before the program folder.
    EXPECT_EQ(path, at("public/VEXLO/NIVRa/Settings/s.dat"));
}

}  // namespace
