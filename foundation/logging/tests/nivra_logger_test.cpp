// GCC 12 reports boost::signals2's slot-group optional as maybe-uninitialised (false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "foundation/logging/nivra_logger.h"
#include "foundation/files/own_folders.h"

#include "foundation/settings/registry_settings.h"
#include "foundation/system/desktop_utilities.h"
#include "platform/mfc/ui.h"
#include "platform/ipc/namespace.h"
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class NivraLoggerTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("nivra_test_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        setenv(registry::kSettingsDirEnv, (dir_ / "settings").c_str(), 1);
        setenv(ipc::kNamespaceEnv, (dir_ / "ipc").c_str(), 1);
        setenv("LOCALAPPDATA", (dir_ / "local").c_str(), 1);
        fs::create_directories(dir_ / "settings");
    }
    void TearDown() override
    {
        unsetenv(registry::kSettingsDirEnv);
        unsetenv(ipc::kNamespaceEnv);
        unsetenv("LOCALAPPDATA");
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(NivraLoggerLevels, Translation)
{
    const std::pair<int, SLog::eSeverity> cases[] = {
        {0, SLog::Debug}, {1, SLog::Info},  {2, SLog::Info},  {3, SLog::Warning}, {4, SLog::Error},
        {5, SLog::Fatal}, {6, SLog::Fatal}, {7, SLog::Fatal}, {8, SLog::Error},   {-1, SLog::Error}};
    for (const auto& [level, severity] : cases) {
        EXPECT_EQ(NivraLogger::TranslateLevel(level), severity) << level;
    }
    EXPECT_EQ(NivraLogger::MakeLogFileName("Brevolt\\Brevolt", false), "Brevolt/Brevolt.log");
    const std::string stamped = NivraLogger::MakeLogFileName("x", true);
    EXPECT_EQ(stamped.size(), std::string("x_20240305_140211.log").size()) << stamped;
}

TEST_F(NivraLoggerTest, ReadsLevelFromStoreAndWritesFinishedTexts)
{
    CVEXLORegistry store(CString("Brevolt"), 2, 3, HKEY_CURRENT_USER, 0);
    std::string path;
    {
        NivraLogger logger;
        logger.Configure("Brevolt\\Brevolt", &store, true, SLog::OptionFile);
        logger.Configure("Other", nullptr, false, SLog::OptionFile);  // ignored
        path = logger.LogFilePath();
        EXPECT_NE(path.find("/Brevolt/Brevolt_"), std::string::npos) << path;
        EXPECT_EQ(logger.Level(), 1);
        int stored = 0;
        EXPECT_TRUE(store.ReadValue(CString("Log level"), stored));
        EXPECT_EQ(stored, 1);
        logger.write(3, "warning is below level 1");
        logger.write(4, "disk 100% full");
        EXPECT_TRUE(fs::exists(path));
    }
    const std::string text = read_file(path);
    EXPECT_NE(text.find(" ->  ERROR  : disk 100% full\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("below level"), std::string::npos);
    EXPECT_NE(text.find("Logging Stopped"), std::string::npos);
}

TEST_F(NivraLoggerTest, UnusedLogFileIsRemoved)
{
    std::string path;
    {
        NivraLogger logger;
        logger.Configure("quiet", nullptr, false, SLog::OptionFile);
        path = logger.LogFilePath();
        EXPECT_EQ(logger.Level(), 3);
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));
}

// Lines that other parts of the program log through SLog itself (the event database's repairs,
// logged by its writer thread) keep the log file as the logger's own lines do; a line kept off
// the file does not. Before, such a file was removed at the end.
TEST_F(NivraLoggerTest, ALogFileHoldingLinesLoggedThroughSLogIsKept)
{
    const struct {
        int32_t mask;
        bool kept;
    } cases[] = {{SLog::MaskConsole, true}, {SLog::MaskNoFile, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kept ? "a line for the file" : "a line kept off the file");
        std::string path;
        {
            NivraLogger logger;
            logger.Configure("direct", nullptr, false, SLog::OptionFile);
            path = logger.LogFilePath();
            SLog::log(c.mask, SLog::Error, "the chain of key (%d, %d) was repaired", 7, 1);
        }
        EXPECT_EQ(fs::exists(path), c.kept);
        if (c.kept) {
            EXPECT_NE(read_file(path).find("ERROR  : the chain of key (7, 1) was repaired\r\n"), std::string::npos);
        }
        fs::remove(path);
    }
}

// The log folders lie in the project (here the fallback that stands in for it), which others
// may be allowed to write to: a link planted for one of them is refused, and the log goes to
// the console only instead of into the planter's folder; nothing there is written or removed.
TEST_F(NivraLoggerTest, ALinkPlantedForALogFolderIsRefused)
{
    const fs::path project = dir_ / "local" / "VEXLO" / "NoProject";
    const fs::path attacker = dir_ / "attacker";
    fs::create_directories(project);
    fs::create_directories(attacker);
    std::ofstream(attacker / "theirs.txt") << "theirs";
    for (const char* planted : {"LogFiles", "LogFiles/Brevolt"}) {
        SCOPED_TRACE(planted);
        fs::remove_all(project / "LogFiles");
        fs::create_directories((project / planted).parent_path());
        fs::create_directory_symlink(attacker, project / planted);
        std::string refusal;
        {
            NivraLogger logger;
            logger.Configure("Brevolt\\Brevolt", nullptr, false, SLog::OptionFile);
            refusal = logger.LogFolderRefusal();
            EXPECT_FALSE(SLog::file_open());
            logger.write(4, "an error that stays off the planted folder");
        }
        EXPECT_NE(refusal.find("'" + (project / planted).string() + "' is a symbolic link, which is never followed"),
                  std::string::npos)
            << refusal;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(attacker)) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{"theirs.txt"});
    }
    // A real folder of this user takes the log.
    fs::remove_all(project / "LogFiles");
    NivraLogger logger;
    logger.Configure("Brevolt\\Brevolt", nullptr, false, SLog::OptionFile);
    EXPECT_TRUE(logger.LogFolderRefusal().empty()) << logger.LogFolderRefusal();
    EXPECT_TRUE(SLog::file_open());
}

// The log folder swapped for a link between its check and the log file's open (the hook runs
// once the folder is held): the log is written in the folder that was checked, wherever it was
// moved, and nothing in the link's target; an unused log is removed from there too.
TEST_F(NivraLoggerTest, ALogFolderSwappedForALinkAfterItsCheckLeadsNoLogElsewhere)
{
    const fs::path project = dir_ / "local" / "VEXLO" / "NoProject";
    const fs::path attacker = dir_ / "attacker";
    fs::create_directories(project / "LogFiles" / "Brevolt");
    fs::create_directories(attacker);
    for (const bool written : {true, false}) {
        SCOPED_TRACE(written ? "written" : "unused");
        bool swapped = false;
        set_own_folder_held_hook([&](const std::string&) {
            if (!swapped) {
                swapped = true;
                fs::rename(project / "LogFiles" / "Brevolt", project / "LogFiles" / "Moved");
                fs::create_directory_symlink(attacker, project / "LogFiles" / "Brevolt");
            }
        });
        std::string path;
        {
            NivraLogger logger;
            logger.Configure("Brevolt\\Brevolt", nullptr, false, SLog::OptionFile);
            set_own_folder_held_hook(nullptr);
            path = logger.LogFilePath();
            EXPECT_TRUE(swapped);
            EXPECT_TRUE(SLog::file_open());
            if (written) {
                logger.write(4, "an error for the user's own log");
            }
        }
        EXPECT_TRUE(fs::is_empty(attacker));
        const fs::path kept = project / "LogFiles" / "Moved" / fs::path(path).filename();
        EXPECT_EQ(fs::exists(kept), written);
        if (written) {
            EXPECT_NE(read_file(kept.string()).find("an error for the user's own log"), std::string::npos);
        }
        fs::remove(project / "LogFiles" / "Brevolt");
        fs::remove_all(project / "LogFiles" / "Moved");
        fs::create_directories(project / "LogFiles" / "Brevolt");
    }
}

} // namespace

namespace {

TEST_F(NivraLoggerTest, MessageBoxesBecomeLogLines)
{
    std::vector<std::pair<SLog::eSeverity, std::string>> got;
    SLog::message_signal.connect([&](const CVEXLOTime&, SLog::eSeverity severity, const std::string& line) {
        got.emplace_back(severity, line);
    });
    {
        NivraLogger logger;
        SLog::set_options(SLog::OptionSubscribers);
        SLog::set_level(2);
        EXPECT_EQ(ShowMessageOnce("disk almost full", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2), IDNO);
        EXPECT_EQ(ShowMessageOnce("cannot open file", MB_OK | MB_ICONERROR), IDOK);
    }
    SLog::message_signal.disconnect_all_slots();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::make_pair(SLog::Warning, std::string("disk almost full")));
    EXPECT_EQ(got[1], std::make_pair(SLog::Error, std::string("cannot open file")));
}

} // namespace
