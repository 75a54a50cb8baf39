/*
 * Checks CFileFind in two parts: pattern matching on bare names, then a walk over a real temporary
 * folder. The walk follows the FindFile and FindNextFile protocol and reads the details of each
 * match between the calls. One finder serves several searches in a row.
 */
#include "platform/mfc/filefind.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(FileFind, WildcardsIgnoreAsciiCase)
{
    // A pattern ending in ".*" also accepts names without a dot, such as "noext" and "x".
    const std::pair<const char*, const char*> matches[] = {
        {"*.txt", "a.TXT"}, {"*.*", "noext"}, {"*", ".hidden"}, {"a?c", "ABC"}, {"*b*", "abc"},
        {"x.*", "x"}, {"*.*", "."}, {"data_*.bin", "DATA_01.bin"},
    };
    for (const auto& [pattern, name] : matches) {
        EXPECT_TRUE(CFileFind::MatchesPattern(pattern, name)) << pattern << " " << name;
    }
    // The whole name has to match, '?' needs exactly one character, and bytes above ASCII are not
    // folded.
    const std::pair<const char*, const char*> misses[] = {
        {"*.txt", "a.txt.bak"}, {"a?c", "ac"}, {"abc", "abcd"}, {"*.bin", "bin"}, {"\xC3\xA9", "\xC3\x89"},
    };
    for (const auto& [pattern, name] : misses) {
        EXPECT_FALSE(CFileFind::MatchesPattern(pattern, name)) << pattern << " " << name;
    }
}

TEST(FileFind, WalksMatchesInNameOrder)
{
    char name[] = "/tmp/vexlo_find_XXXXXX";
    const std::string dir = mkdtemp(name);
    for (const char* leaf : {"b.txt", "A.TXT", "c.dat"}) {
        std::ofstream(dir + "/" + leaf) << "12";
    }
    std::filesystem::create_directory(dir + "/sub.txt");

    CFileFind finder;
    std::vector<std::string> found;
    // FindFile does not yet give access to a match. FindNextFile loads one and returns whether
    // another follows, so the details are read even after it returned false.
    BOOL more = finder.FindFile((dir + "\\*.txt").c_str());
    EXPECT_TRUE(more);
    while (more) {
        more = finder.FindNextFile();
        found.emplace_back(finder.GetFilePath().view());
        if (finder.GetFileName() == "sub.txt") {
            EXPECT_TRUE(finder.IsDirectory());
        } else {
            EXPECT_EQ(finder.GetLength(), 2u);
            EXPECT_FALSE(finder.IsDirectory());
        }
    }
    // The paths keep the backslash used in the search pattern.
    EXPECT_EQ(found, (std::vector<std::string>{dir + "\\A.TXT", dir + "\\b.txt", dir + "\\sub.txt"}));

    int dots = 0, all = 0;
    more = finder.FindFile((dir + "/*.*").c_str());
    while (more) {
        more = finder.FindNextFile();
        ++all;
        dots += finder.IsDots() ? 1 : 0;
    }
    // "*.*" also returns the two dot entries; with three files and one folder that makes 6.
    EXPECT_EQ(dots, 2);
    EXPECT_EQ(all, 6);
    EXPECT_FALSE(finder.FindFile((dir + "/none.*").c_str()));
    EXPECT_FALSE(finder.FindFile("/nonexistent/folder/*.*"));
    std::filesystem::remove_all(dir);
}

} // namespace
