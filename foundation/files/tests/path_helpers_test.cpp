/*
 * Checks path functions on plain text and on a real temporary tree. The first two tests only
 * compare strings; the later ones use a fixture whose helpers make files and folders below `root_`
 * and return their full paths. Most tests walk a table of cases, so a new rule is usually one more
 * row. The pattern search is compared with Python's `fnmatch` instead of a handwritten table.
 */
#include "foundation/files/path_helpers.h"
#include "foundation/files/tests/temp_tree.h"
#include "testing/oracle.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

TEST(PathHelpers, PartsOfAPath)
{
    struct Case { const char* path; const char* name; const char* parent; const char* stem; };
    // Backslashes come back as '/'. A trailing separator leaves "." as the name, so the parent of
    // "C:\data\log\" is the folder itself. Only the last extension goes ("b.tar.gz" gives
    // "b.tar"), and the dot in "old.d" belongs to a folder, so "run" has none.
    const Case cases[] = {
        {"C:\\data\\log\\", ".", "C:/data/log", "C:/data/log/"},
        {"C:\\data\\x.log", "x.log", "C:/data", "C:/data/x"},
        {"C:\\a\\b.tar.gz", "b.tar.gz", "C:/a", "C:/a/b.tar"},
        {"/srv/old.d/run", "run", "/srv/old.d", "/srv/old.d/run"},
        {"name", "name", "", "name"},
        {"/", "/", "", "/"},
        {"/a/..", "..", "/a", "/a/.."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
        EXPECT_EQ(path_parent(c.path), c.parent) << c.path;
        EXPECT_EQ(path_without_extension(c.path), c.stem) << c.path;
    }
}

TEST(PathHelpers, InsideIsLexicalAndKeepsCase)
{
    struct Case { const char* path; const char* folder; bool inside; };
    // Steps are resolved before comparing: "/data/x/../../etc/passwd" becomes "/etc/passwd" and is
    // outside, while "/data/x/../y" becomes "/data/y" and is inside. Whole elements count, so
    // "/data2" is not in "/data", and a folder is not inside itself, with or without a trailing
    // separator.
    const Case cases[] = {
        {"./C:/a/b/.", "C:\\a\\", true},
        {"C:\\a", "C:\\a", false},
        {"C:\\a\\", "C:\\a", false},
        {"C:\\A\\b", "C:\\a", false},
        {"C:\\a\\b\\c", "C:\\a", true},
        {"C:\\a", "C:\\a\\b", false},
        {"/data/x/../../etc/passwd", "/data", false},
        {"/data/x/../y", "/data", true},
        {"/data2/y", "/data", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_path_inside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
    }
}

class PathHelpersOnDisk : public TempTree {};

TEST_F(PathHelpersOnDisk, QueriesAndFolderCreation)
{
    const std::string f = file("f.txt");
    EXPECT_TRUE(path_exists(f));
    EXPECT_FALSE(path_is_directory(f));
    EXPECT_TRUE(path_is_directory(root_.string()));
    EXPECT_FALSE(path_exists(at("missing")));
    // A path that goes on below a regular file counts as missing.
    EXPECT_FALSE(path_exists(f + "/below"));

    EXPECT_TRUE(create_folders(at("n1\\n2\\n3")));
    EXPECT_TRUE(fs::is_directory(root_ / "n1/n2/n3"));
    // False here means that nothing new was made, not that the folder is absent.
    EXPECT_FALSE(create_folders(at("n1/n2")));
    EXPECT_FALSE(create_folders(f + "/sub"));  // a file in the way: false, no throw
    EXPECT_FALSE(current_folder().empty());
}

// New folders are never more open than the mode asked for, whatever the umask; a stricter
// umask still applies.
TEST_F(PathHelpersOnDisk, NewFoldersKeepASafeModeWhateverTheUmask)
{
    struct Case { mode_t umask; unsigned mode; unsigned expected; };
    // The result is the mode less the umask's bits: 0755 under 0077 gives 0700.
    const Case cases[] = {{0000, 0755, 0755}, {0000, 0700, 0700}, {0077, 0755, 0700}, {0022, 0755, 0755}};
    int n = 0;
    for (const Case& c : cases) {
        // Each case needs a new name, because for an existing folder the call returns false and
        // the assertion below would stop the test.
        const std::string top = at("mode" + std::to_string(n++));
        // The umask belongs to the whole process, so it is put back before the assertions, which
        // can leave the test early.
        const mode_t before = ::umask(c.umask);
        std::error_code error;
        const bool created = create_folders(top + "/inner", error, c.mode);
        ::umask(before);
        ASSERT_TRUE(created) << error.message();
        // The folder made on the way must have the same mode as the last one.
        for (const std::string& folder : {top, top + "/inner"}) {
            struct stat st {};
            ASSERT_EQ(::stat(folder.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.expected) << folder << " umask " << c.umask;
        }
    }
    // Since false is also the answer for an existing folder, the error code has to tell a real
    // failure.
    std::error_code error;
    EXPECT_FALSE(create_folders(file("g.txt") + "/sub", error));
    EXPECT_TRUE(error) << "a file in the way is an error";
}

TEST_F(PathHelpersOnDisk, RelativeToABase)
{
    folder("a/b");
    folder("x/y");
    const std::string base = at("a");
    struct Case { std::string path; bool climb; std::string result; };
    // Without `climb`, a path that leaves the base comes back whole; with it, "x/y" seen from "a"
    // becomes "../x/y". The base itself is ".".
    const Case cases[] = {
        {at("a/b/c.txt"), false, "b/c.txt"},
        {at("x/y"), false, at("x/y")},
        {at("x/y"), true, "../x/y"},
        {root_.string(), false, root_.string()},   // the parent of the base leaves it too
        {root_.string(), true, ".."},
        {at("a"), false, "."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_relative_to(c.path, base, c.climb), c.result) << c.path;
    }
    // The name starts with two dots but is no ".." step, so it stays below the base even when
    // climbing is not allowed.
    const std::string dotted = folder("a/..hidden");
    EXPECT_EQ(path_relative_to(dotted, base, false), "..hidden");
}

TEST_F(PathHelpersOnDisk, CopyFromTheFirstFolderThatHoldsTheFile)
{
    folder("one/f.txt");  // a folder of that name is skipped
    file("two/f.txt", "second");
    file("three/f.txt", "third");
    const std::string target = folder("target");
    EXPECT_TRUE(copy_file_from_folders("f.txt", {at("one"), at("two"), at("three")}, target));
    std::ifstream in(root_ / "target/f.txt");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "second");
    // The target already holds the file from the first call, so a valid source still gives false.
    EXPECT_FALSE(copy_file_from_folders("f.txt", {at("three")}, target));  // never overwrites
    EXPECT_FALSE(copy_file_from_folders("g.txt", {at("two")}, target));
}

TEST_F(PathHelpersOnDisk, AnyCaseOfTheName)
{
    // Several names here differ only in case, so the tree needs a file system that keeps case
    // apart.
    file("grids/NTV2_0.GSB");
    file("grids/conus.LAS");
    file("grids/Conus.los");
    file("grids/CONUS.los");
    folder("grids/EGM.gtx");  // a folder of that name is no file
    file("grids/egm.GTX.old");
    file("Grids/other.gsb");
    file("grids/corrE.BIN");
    file("grids/corrN.bin");
    file("grids/corrN.Bin");
    folder("grids/corrX.bin");  // a folder of that name is no file
    file("grids/other.bin");
    file("grids/noextension");
    struct Case {
        const char* asked;
        const char* found; // relative to the tree; empty: none
    };
    // Capitals come before small letters in byte order, so "conus.los", which has no exact match,
    // finds "CONUS.los" before "Conus.los". The whole name must match: "egm.gtx" finds neither the
    // folder "EGM.gtx" nor the longer "egm.GTX.old".
    const Case cases[] = {
        {"grids/NTV2_0.GSB", "grids/NTV2_0.GSB"}, // as it stands
        {"grids/ntv2_0.gsb", "grids/NTV2_0.GSB"},
        {"grids/NTv2_0.gsb", "grids/NTV2_0.GSB"},
        {"grids/CONUS.LAS", "grids/conus.LAS"},
        {"grids/conus.los", "grids/CONUS.los"}, // of two spellings, the first in byte order
        {"grids/Conus.los", "grids/Conus.los"}, // the exact spelling before another
        {"grids/egm.gtx", ""},
        {"grids/egm.GTX", ""},
        {"grids/other.gsb", ""}, // only the last element's case
        {"grids/NTV2_0.GS", ""},
        {"grids/NTV2_0.GSB ", ""},
        {"grids/corrE.BIN", "grids/corrE.BIN"}, // as it stands
        {"grids/corrE.bin", "grids/corrE.BIN"},
        {"grids/corrE.bIn", "grids/corrE.BIN"},
        {"grids/corrN.bin", "grids/corrN.bin"}, // the exact spelling before another
        {"grids/corrN.BIN", "grids/corrN.Bin"}, // of two spellings, the first in byte order
        {"grids/CORRE.BIN", "grids/corrE.BIN"},
        {"grids/corrX.BIN", ""},
        {"grids/corrE.bi", ""},
        {"grids/noExtension", "grids/noextension"},
        {"absent/ntv2_0.gsb", ""},
    };
    for (const Case& c : cases) {
        // An empty `found` must be compared with an empty string, since `at("")` would name the
        // tree itself.
        EXPECT_EQ(regular_file_any_case(at(c.asked)), *c.found ? at(c.found) : std::string()) << c.asked;
    }
}

TEST_F(PathHelpersOnDisk, SearchMatchesWholePathsIgnoringCase)
{
    const std::vector<std::string> files_made = {file("setup.ini"), file("x/DRIVERS.IO"), file("x/y/deep.Ini"),
                                                 file("x/drivers.io.json"), file("a(1).dat"), file("data7.bin")};
    // Patterns are held against the full path, so "setup.ini" without a leading "*" finds nothing,
    // and "?" stands for one character, as in "data7.bin". The parentheses are plain text.
    const std::vector<std::string> patterns = {"*.INI", "setup.ini", "*\\DRIVERS.IO", "*/drivers.io*", "*a(1).dat",
                                               "*data?.bin", "*y*", "*"};
    // One line per pair, pattern first, then a tab and the path. The loop below reads the answers
    // by position, so both must go through patterns outside and files inside.
    std::vector<std::string> input;
    for (const std::string& p : patterns) {
        for (const std::string& f : files_made) {
            input.push_back(p + "\t" + f);
        }
    }
    // Python sees the same full paths as the search, so letters in the tree's own location, which
    // "*y*" may match, count equally on both sides. Its "*" also crosses '/', and backslashes in
    // the pattern are turned into '/' first.
    const std::vector<std::string> expected = vexlo_test::run_python(
        "import fnmatch, re, sys\n"
        "for line in sys.stdin:\n"
        "    p, f = line.rstrip('\\n').split('\\t')\n"
        "    p = p.replace('\\\\', '/')\n"
        "    print(1 if re.fullmatch(fnmatch.translate(p), f, re.I | re.S) else 0)\n",
        input);
    VEXLO_REQUIRE_PYTHON();
    ASSERT_EQ(expected.size(), input.size());
    size_t i = 0;
    for (const std::string& p : patterns) {
        std::vector<std::string> found;
        // The order in which files are found is not part of the check, so both lists are sorted.
        find_files(found, root_.string(), p, true, true);
        std::sort(found.begin(), found.end());
        std::vector<std::string> wanted;
        for (const std::string& f : files_made) {
            if (expected[i++] == "1") {
                wanted.push_back(f);
            }
        }
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(found, wanted) << p;
    }
}

TEST_F(PathHelpersOnDisk, SearchAppendsAndStopsWhereAsked)
{
    file("one/a.txt");
    file("two/b.txt");
    file("two/c.txt");
    file("one/sub/d.txt");
    std::vector<std::string> found = {"kept"};
    EXPECT_FALSE(find_files(found, at("missing"), "*", true, true));
    EXPECT_EQ(found.size(), 1u);
    // The list is not cleared and repeats are kept, so the same search twice adds "a.txt" twice.
    // "sub/d.txt" stays out because subfolders are not searched.
    EXPECT_TRUE(find_files(found, at("one"), "*.txt", false, false));
    EXPECT_TRUE(find_files(found, at("one"), "*.txt", false, false));
    EXPECT_EQ(found, (std::vector<std::string>{"kept", "a.txt", "a.txt"}));
    EXPECT_FALSE(find_files(found, at("one"), "*.bin", true, false));

    found.clear();
    // The missing folder is passed over, and the last argument ends the search at the first folder
    // with a match, so nothing from "two" is added. With false, as below, the three files of both
    // folders are found.
    EXPECT_TRUE(find_files_in_folders(found, {at("missing"), at("one"), at("two")}, "*.txt", false, true, true));
    EXPECT_EQ(found, (std::vector<std::string>{at("one/a.txt")}));
    found.clear();
    EXPECT_TRUE(find_files_in_folders(found, {at("one"), at("two")}, "*.txt", false, false, false));
    EXPECT_EQ(found.size(), 3u);

    // A link back up the tree is not descended into, so the search ends.
    fs::create_directory_symlink(root_, root_ / "one/loop");
    found.clear();
    EXPECT_TRUE(find_files(found, at("one"), "*.txt", true, false));
    std::sort(found.begin(), found.end());
    // Going through the link would also have brought in "b.txt" and "c.txt" from "two".
    EXPECT_EQ(found, (std::vector<std::string>{"a.txt", "d.txt"}));
}

}  // namespace
