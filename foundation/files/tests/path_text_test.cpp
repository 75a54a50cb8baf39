/*
 * Checks functions that take paths apart, join, clean and shorten them as text, using literal
 * paths and no files. The functions for names, folders and extensions split at '\' only, while
 * splitting into drive and parts, joining and cleaning also accept '/'. Several rows and single
 * checks fix what null and empty text give, which callers can rely on instead of testing first.
 */
#include "foundation/files/path_text.h"

#include <gtest/gtest.h>

namespace {

TEST(PathText, PartsOfAPath)
{
    struct Case { const char* path; const char* name; const char* stem; const char* folder; const char* folder_bare;
                  const char* without_ext; const char* ext; };
    // A dot counts as an extension only after the last backslash, so "C:\old.d\run" has none.
    // Without a backslash in the path, asking for the name without extension still returns
    // "run.res" whole, whereas `RemoveFileExtension` gives "run".
    const Case cases[] = {
        {"C:\\data\\run.res", "run.res", "run", "C:\\data\\", "C:\\data", "C:\\data\\run", ".res"},
        {"run.res", "run.res", "run.res", "", "", "run", ".res"},
        {"C:\\old.d\\run", "run", "run", "C:\\old.d\\", "C:\\old.d", "C:\\old.d\\run", ""},
        {"C:\\a\\b.tar.gz", "b.tar.gz", "b.tar", "C:\\a\\", "C:\\a", "C:\\a\\b.tar", ".gz"},
        {"/x/y.txt", "/x/y.txt", "/x/y.txt", "", "", "/x/y", ".txt"},  // '/' is no separator here
        {"C:\\dir\\", "", "", "C:\\dir\\", "C:\\dir", "C:\\dir\\", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFileNameFromPath(c.path, false), c.name) << c.path;
        EXPECT_EQ(GetFileNameFromPath(c.path, true), c.stem) << c.path;
        EXPECT_EQ(GetFolderOfPath(c.path, false), c.folder) << c.path;
        EXPECT_EQ(GetFolderOfPath(c.path, true), c.folder_bare) << c.path;
        EXPECT_EQ(RemoveFileExtension(c.path), c.without_ext) << c.path;
        EXPECT_EQ(HasFileExtension(c.path), c.ext[0] != '\0') << c.path;
        EXPECT_EQ(GetFileExtension(c.path, true), c.ext) << c.path;
        // The expected text skips the dot by stepping one character on, which is only allowed when
        // there is an extension.
        EXPECT_EQ(GetFileExtension(c.path, false), c.ext[0] ? c.ext + 1 : "") << c.path;
    }
    EXPECT_EQ(GetFileNameFromPath(nullptr, true), "");
    EXPECT_FALSE(HasFileExtension(nullptr));
    EXPECT_EQ(GetFirstWord("first second"), "first");
    EXPECT_EQ(GetFirstWord("single"), "single");
}

TEST(PathText, SplitPathLikeTheRuntime)
{
    struct Case { const char* path; const char* drive; const char* folder; const char* name; const char* ext; };
    // Put together again, the four parts give the path unchanged: the drive keeps its colon, the
    // folder its last separator and the extension its dot, even when nothing follows it.
    const Case cases[] = {
        {"C:\\data\\run.res", "C:", "\\data\\", "run", ".res"},
        {"C:/a/b/c.tar.gz", "C:", "/a/b/", "c.tar", ".gz"},
        {"rel\\name", "", "rel\\", "name", ""},
        {"name.", "", "", "name", "."},
    };
    for (const Case& c : cases) {
        CString d, f, n, e;
        SplitPath(c.path, d, f, n, e);
        EXPECT_EQ(d, c.drive) << c.path;
        EXPECT_EQ(f, c.folder) << c.path;
        EXPECT_EQ(n, c.name) << c.path;
        EXPECT_EQ(e, c.ext) << c.path;
    }
    // The outputs start as "x" to show that a name too long to split empties all four, instead of
    // leaving old text or a cut name.
    CString d("x"), f("x"), n("x"), e("x");
    SplitPath(("C:\\" + std::string(300, 'n') + ".txt").c_str(), d, f, n, e);
    EXPECT_TRUE(d.IsEmpty() && f.IsEmpty() && n.IsEmpty() && e.IsEmpty());
}

TEST(PathText, ChangingExtensions)
{
    struct Case { const char* path; const char* ext; bool only_missing; const char* result; };
    // With `only_missing` an existing extension is kept, otherwise it is replaced. The leading dot
    // of the new one is optional, and an empty one removes the old.
    const Case cases[] = {
        {"C:\\a\\b.txt", "csv", true, "C:\\a\\b.txt"},
        {"C:\\a\\b.txt", "csv", false, "C:\\a\\b.csv"},
        {"C:\\a\\b", ".csv", true, "C:\\a\\b.csv"},
        {"C:\\a\\b", "tar.gz", false, "C:\\a\\b.tar.gz"},
        {"C:\\a\\b.txt", "", false, "C:\\a\\b"},
        {"C:\\a.d\\b", "x", true, "C:\\a.d\\b.x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WithFileExtension(c.path, c.ext, c.only_missing), c.result) << c.path << " " << c.ext;
    }
    EXPECT_EQ(WithFileExtension(nullptr, "x", false), "");

    struct Replace { const char* path; const char* from; const char* to; const char* result; };
    // Each match in the path is replaced, also in a folder name. The extension is tried in all
    // small and all capital letters, however it was passed, and the new one takes the same case:
    // ".TXT" becomes ".CSV", but the mixed ".Txt" stays.
    const Replace replaces[] = {
        {"C:\\x.txt\\a.txt", "txt", "csv", "C:\\x.csv\\a.csv"},
        {"C:\\A.TXT", "txt", ".csv", "C:\\A.CSV"},
        {"C:\\A.Txt", "txt", "csv", "C:\\A.Txt"},
        {"C:\\a.txt", ".TXT", "CSV", "C:\\a.csv"},
    };
    for (const Replace& r : replaces) {
        EXPECT_EQ(WithReplacedExtension(r.path, r.from, r.to), r.result) << r.path;
    }
}

TEST(PathText, JoiningAndComparing)
{
    struct Case { const char* a; const char* b; const char* joined; };
    // One separator ends up between the parts: a doubled one is reduced, an existing '/' is kept,
    // and '\' is put in where there is none. An empty side adds no separator.
    const Case cases[] = {
        {"C:\\a\\", "\\b", "C:\\a\\b"}, {"C:\\a", "b", "C:\\a\\b"}, {"C:/a/", "b", "C:/a/b"},
        {"", "b", "b"}, {"a", "", "a"}, {"/srv", "/x", "/srv/x"}, {nullptr, "b", "b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CombinePath(c.a, c.b), c.joined);
    }
    EXPECT_TRUE(IsSameTextNoCase(CString("Data.TXT"), "data.txt"));
    EXPECT_FALSE(IsSameTextNoCase(CString("a"), nullptr));
}

TEST(PathText, CleaningNamesAndPaths)
{
    EXPECT_EQ(MakeValidFileName("a:b*c", true, '_'), "a_b_c");
    EXPECT_EQ(MakeValidFileName("a:b*c", false, '_'), "abc");
    // Ten characters are not allowed in a name, '&' and both separators among them, and each is
    // replaced by one '-'.
    EXPECT_EQ(MakeValidFileName("\\?*/&:><\"|", true, '-'), "----------");
    struct Name { const char* name; bool valid; const char* replaced; };
    // "." and ".." are refused as whole names and lose their dots, but "..x" is an ordinary name.
    // The empty name is not valid and comes back empty.
    const Name names[] = {
        {"a&b", false, "a_b"}, {"run.res", true, "run.res"}, {"", false, ""},
        {"..", false, "__"}, {".", false, "_"}, {"..x", true, "..x"}, {"../etc", false, ".._etc"},
    };
    for (const Name& n : names) {
        EXPECT_EQ(IsValidFileName(n.name), n.valid) << n.name;
        EXPECT_EQ(MakeValidFileName(n.name, true, '_'), n.replaced) << n.name;
    }
    EXPECT_TRUE(HasNoLeadingDot("a.b"));
    EXPECT_FALSE(HasNoLeadingDot(".a"));
    EXPECT_FALSE(HasNoLeadingDot(""));
    EXPECT_FALSE(HasNoLeadingDot(nullptr));

    struct Path { const char* path; const char* replaced; const char* removed; };
    // The colon after a drive letter stays only before a separator, so "x:y" loses its colon. A
    // ".." step is replaced dot by dot or dropped, which turns "out/../../etc/passwd" into
    // "out/etc/passwd"; "..b" is left alone.
    const Path paths[] = {
        {"C:\\x:y\\a?b", "C:\\x_y\\a_b", "C:\\xy\\ab"},
        {"x:y\\a", "x_y\\a", "xy\\a"},
        {"out/../../etc/passwd", "out/__/__/etc/passwd", "out/etc/passwd"},
        {"a\\..", "a\\__", "a\\"},
        {"a/..b/c", "a/..b/c", "a/..b/c"},
    };
    for (const Path& p : paths) {
        EXPECT_EQ(MakeValidPath(p.path, true, '_'), p.replaced) << p.path;
        EXPECT_EQ(MakeValidPath(p.path, false, '_'), p.removed) << p.path;
    }
}

TEST(PathText, AbbreviateDropsLeadingFoldersOneAtATime)
{
    struct Case { const char* path; int max; const char* result; };
    // The second path has 17 characters. For 16, "aaaa" gives way to "..."; for 15, "b" goes too,
    // leaving 14. The file name is never cut, so the result can be longer than `max`, as the rows
    // with 1 and 3 show.
    const Case cases[] = {
        {"C:\\a\\b\\c\\d.txt", 14, "C:\\a\\b\\c\\d.txt"},
        {"C:\\aaaa\\b\\c\\d.txt", 16, "C:\\...\\b\\c\\d.txt"},
        {"C:\\aaaa\\b\\c\\d.txt", 15, "C:\\...\\c\\d.txt"},
        {"C:\\a\\b\\c\\d.txt", 1, "C:\\...\\d.txt"},
        {"C:\\verylongname.txt", 3, "C:\\verylongname.txt"},
        {"nobackslash", 3, "nobackslash"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AbbreviatePath(c.path, c.max), c.result) << c.path << " " << c.max;
    }
}

}  // namespace
