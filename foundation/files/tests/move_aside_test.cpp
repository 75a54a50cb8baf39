// Files of an earlier run kept beside the new ones: the kept name says what it is and keeps the
// extension, and moving never replaces, follows or changes anything.
#include "foundation/files/move_aside.h"
#include "foundation/files/tests/temp_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class MoveAside : public TempTree {};

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The local time of a kept name's stamp "YYYY-MM-DD HH-MM-SS", as Unix seconds.
std::time_t stamp_seconds(const std::string& stamp)
{
    std::tm local{};
    std::istringstream in(stamp);
    char dash = 0;
    in >> local.tm_year >> dash >> local.tm_mon >> dash >> local.tm_mday >> local.tm_hour >> dash >> local.tm_min >>
        dash >> local.tm_sec;
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

TEST_F(MoveAside, TheKeptNameTellsTheLabelAndTheTimeAndKeepsTheExtension)
{
    struct Case {
        const char* path;
        const char* stem;       // before " (<label> <time>"
        const char* extension;  // after ")"
    };
    const Case cases[] = {
        {"/p/Results/Line 0001.spd2", "/p/Results/Line 0001", ".spd2"},
        {"/p/Results/Line 0001.res", "/p/Results/Line 0001", ".res"},
        {"/p/Results/Line.v2.pro", "/p/Results/Line.v2", ".pro"},
        {"/p/Res.ults/Line 0001", "/p/Res.ults/Line 0001", ""},   // a dot in a folder is no extension
        {"/p/Results/.hidden", "/p/Results/.hidden", ""},         // nor one that starts the name
        {"C:\\p\\Results\\Line.pts", "C:\\p\\Results\\Line", ".pts"},
        {"Line 0001.fau", "Line 0001", ".fau"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::time_t before = std::time(nullptr);
        const std::string name = aside_name(c.path, "earlier");
        const std::time_t after = std::time(nullptr);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(name, m,
                                     std::regex("(.*) \\(earlier (\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d)\\)(.*)")))
            << name;
        EXPECT_EQ(m[1].str(), c.stem);
        EXPECT_EQ(m[3].str(), c.extension);
        // The wall clock may be stepped between two readings: the stamp is "now" within a minute.
        const std::time_t at = stamp_seconds(m[2].str());
        EXPECT_GE(at, before - 60);
        EXPECT_LE(at, after + 60);
    }
    const std::string third = aside_name("/p/a.res", "earlier", 3);
    EXPECT_TRUE(std::regex_match(third, std::regex("/p/a \\(earlier [0-9 -]{19} 3\\)\\.res"))) << third;
}

TEST_F(MoveAside, AFileIsRenamedWholeAndATakenNameIsNeverReplaced)
{
    // Three files of one name kept in one second: the second and third take the next names,
    // and a file already under a kept name stays as it is. The stamp is read before and after,
    // and a run that crossed a second is made again.
    for (int tries = 0; tries < 5; ++tries) {
        fs::remove_all(root_ / "Results");
        const std::string path = file("Results/Line 0001.spd2", "first");
        const std::string taken = aside_name(path, "earlier", 1);
        std::ofstream(taken, std::ios::binary) << "someone else's";
        std::string moved[3];
        int error = -1;
        for (int k = 0; k < 3; ++k) {
            file("Results/Line 0001.spd2", "run " + std::to_string(k));
            ASSERT_TRUE(move_aside(path, "earlier", moved[k], error)) << std::strerror(error);
            EXPECT_EQ(error, 0);
            EXPECT_FALSE(fs::exists(path));
        }
        if (aside_name(path, "earlier", 1) != taken) {
            continue;  // the second changed on the way
        }
        EXPECT_EQ(read_text(taken), "someone else's");
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(moved[k], aside_name(path, "earlier", k + 2));
            EXPECT_EQ(read_text(moved[k]), "run " + std::to_string(k));
        }
        return;
    }
    FAIL() << "every try crossed a second";
}

TEST_F(MoveAside, ALinkIsMovedAsTheLinkAndNothingMissingIsInvented)
{
    const std::string target = file("theirs/notes.txt", "theirs");
    const std::string link = at("Results/Line 0001.spd2");
    fs::create_directories(root_ / "Results");
    fs::create_symlink(target, link);
    std::string moved;
    int error = -1;
    ASSERT_TRUE(move_aside(link, "earlier", moved, error)) << std::strerror(error);
    EXPECT_TRUE(fs::is_symlink(moved));
    EXPECT_EQ(fs::read_symlink(moved), target);
    EXPECT_EQ(read_text(target), "theirs");
    EXPECT_EQ(fs::directory_iterator(root_ / "theirs")->path(), target);

    moved = "unchanged";
    EXPECT_FALSE(move_aside(at("Results/none.res"), "earlier", moved, error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(moved, "unchanged");
}

// The move that keeps a group of files under one chosen name: a name taken (by a file, or a link
// to one elsewhere) is refused, and neither file changes.
TEST_F(MoveAside, ATakenNameIsNeverReplacedByTheNoReplaceMove)
{
    const std::string theirs = file("theirs/notes.txt", "theirs");
    const std::string from = file("Results/Line.Fix", "ours");
    const std::string taken = file("Results/Line (interrupted).Fix", "kept");
    const std::string linked = at("Results/Line (interrupted).Obs");
    fs::create_symlink(theirs, linked);
    for (const std::string& to : {taken, linked}) {
        SCOPED_TRACE(to);
        int error = 0;
        EXPECT_FALSE(rename_no_replace(from, to, error));
        EXPECT_EQ(error, EEXIST);
        EXPECT_EQ(read_text(from), "ours");
    }
    EXPECT_EQ(read_text(taken), "kept");
    EXPECT_EQ(read_text(theirs), "theirs");
    int error = -1;
    ASSERT_TRUE(rename_no_replace(from, at("Results/Line (interrupted 2).Fix"), error)) << std::strerror(error);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(read_text(at("Results/Line (interrupted 2).Fix")), "ours");
}

} // namespace
