#include "foundation/data/path_utilities.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(PathUtilities, SamePathComparesSeparatorsLooselyAndCaseStrictly)
{
    struct Case { const char* a; const char* b; bool same; };
    const Case cases[] = {
        {"C:\\Data\\A.txt", "C:/Data/A.txt", true},
        {"/data/a.txt", "/data/a.txt", true},
        {"C:\\Data\\A.txt", "c:/data/a.TXT", false},  // case matters on this file system
        {"C:\\Data\\", "C:\\Data", false},
        {"/data/./a", "/data/a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_same_path(c.a, c.b), c.same) << c.a << " | " << c.b;
    }
}

TEST(PathUtilities, ExtensionTests)
{
    struct Case { const char* path; const char* ext; bool has; };
    const Case cases[] = {
        {"a.XML", "xml", true}, {"a.XML", ".xml", true}, {"a", "", false}, {"a.", "", true},
        {"dir.d\\run", "d", false}, {"/x/b.tar.gz", "gz", true}, {"/x/b.tar.gz", "tar.gz", false},
        {".profile", "profile", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(has_extension(c.path, c.ext), c.has) << c.path << " " << c.ext;
    }
}

TEST(PathUtilities, CaseInsensitiveUnitsUnderALocale)
{
    const std::locale classic = std::locale::classic();
    EXPECT_TRUE(equals_no_case(u"Data\\A.TXT", u"dATA\\a.txt", classic));
    EXPECT_FALSE(equals_no_case(u"abc", u"abcd", classic));
    EXPECT_FALSE(equals_no_case(u"a-b", u"a_b", classic));
    EXPECT_TRUE(equals_no_case(u"\xD83D\xDE00", u"\xD83D\xDE00", classic));
    EXPECT_EQ(to_generic_separators(u"a\\b/c\\"), u"a/b/c/");
    EXPECT_EQ(to_generic_separators(std::string_view("a\\b")), "a/b");
}

TEST(PathUtilities, StatusExistsForFilesAndFoldersButNeverThrows)
{
    const fs::path dir = fs::temp_directory_path() / ("path_utilities_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "f.txt") << "x";
    EXPECT_TRUE(file_status_exists(dir));
    EXPECT_TRUE(file_status_exists(dir / "f.txt"));
    EXPECT_FALSE(file_status_exists(dir / "missing"));
    EXPECT_FALSE(file_status_exists(dir / "f.txt" / "below"));  // not a folder: an error, not a throw
    fs::remove_all(dir);
}

TEST(PathUtilities, AbsoluteAndRelativePathsAgreeWithPython)
{
    const fs::path current = fs::current_path();
    EXPECT_EQ(absolute_path("/x/y", "/base"), fs::path("/x/y"));
    EXPECT_EQ(absolute_path("y\\z", "/base"), fs::path("/base/y/z"));
    EXPECT_EQ(absolute_path("y", "rel"), current / "rel" / "y");
    EXPECT_EQ(relative_path("C:\\a\\b", "C:\\a\\c\\d"), fs::path("../c/d"));

    // Cases without ".." elements, where Python's relpath follows the same rules.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a/b", "/a/c/d"}, {"/a/b", "/a/b"}, {"/a/b", "/a/b/c"}, {"/a/b/c", "/a"},
        {"/a/./b", "/a/x"}, {"/", "/q/r"}, {"/a", "/b"}, {"rel/x", "rel/y/z"}, {"rel", "/abs/p"},
    };
    std::vector<std::string> input;
    for (const auto& [base, target] : cases) {
        input.push_back(base + "\t" + target);
    }
    const std::vector<std::string> expected = vexlo_test::run_python(
        "import os, sys\n"
        "for line in sys.stdin:\n"
        "    base, target = line.rstrip('\\n').split('\\t')\n"
        "    r = os.path.relpath(target, base)\n"
        "    print('' if r == '.' else r)\n",
        input);
    VEXLO_REQUIRE_PYTHON();
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(relative_path(cases[i].first, cases[i].second).string(), expected[i])
            << cases[i].first << " -> " << cases[i].second;
    }
}

}  // namespace

#include "foundation/base/unicode.h"

namespace {

TEST(PathUtilities, Utf8PathsAndCStreams)
{
    const std::string name = "caf\xC3\xA9 \xE2\x82\xAC.txt";
    const fs::path dir = fs::temp_directory_path() / ("c_file_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / path_from_utf8(name);
    EXPECT_EQ(path_to_utf8(path.filename()), name);
    EXPECT_EQ(path.filename().u16string(), u"caf\u00E9 \u20AC.txt");

    FILE* f = open_c_file(path, "wb");
    ASSERT_NE(f, nullptr);
    fputs("x", f);
    fclose(f);
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(open_c_file(dir / "missing" / "f", "rb"), nullptr);
    EXPECT_THROW(open_c_file(path, "r\xFF"), Vexlo::utf_encoding_error);
    EXPECT_THROW(path_from_utf8("bad\xC0\xAF"), Vexlo::utf_encoding_error);
    EXPECT_THROW(path_to_utf8(fs::path("bad\xFF")), Vexlo::utf_encoding_error);
    fs::remove_all(dir);
}

}  // namespace
