#include "foundation/files/file_operations.h"
#include "foundation/files/tests/temp_tree.h"
#include "testing/oracle.h"
#include "platform/mfc/exceptions.h"

#include <gtest/gtest.h>

#include "testing/scoped_variable.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty text, so a comparison with "" would not tell it
// from an empty file.
std::string read_all(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using vexlo_test::ScopedVariable;

class FileOperations : public TempTree {};

TEST_F(FileOperations, FindFileMatchesWildcardsLikeFnmatch)
{
    const std::vector<std::string> names = {"run.res", "Run.RES", "data1.bin", ".hidden", "noext", "a b.txt"};
    const std::vector<std::string> patterns = {"*.res", "*.RES", "run.*", "data?.bin", "data??.bin", "*", "*.*",
                                               ".h*", "*ext", "a b.*", "*.txt", "R*"};
    std::vector<std::string> input;
    for (const std::string& n : names) {
        for (const std::string& p : patterns) {
            // A tab separates the two because names and patterns may contain spaces ("a b.txt").
            // The loops below must run in this same order, since `i` pairs each check with its
            // answer: 6 names by 12 patterns give 72 lines.
            input.push_back(n + "\t" + p);
        }
    }
    // "*.*" is answered with 1 before fnmatch is asked, so it also matches "noext", which has no
    // dot; fnmatchcase keeps "*.res" from matching "Run.RES".
    const std::vector<std::string> expected = vexlo_test::run_python(
        "import fnmatch, sys\n"
        "for line in sys.stdin:\n"
        "    n, p = line.rstrip('\\n').split('\\t')\n"
        "    print(1 if p == '*.*' or fnmatch.fnmatchcase(n, p) else 0)\n",
        input);
    VEXLO_REQUIRE_PYTHON();
    ASSERT_EQ(expected.size(), input.size());
    const fs::path start = fs::current_path();
    size_t i = 0;
    for (const std::string& n : names) {
        // Each name gets a folder of its own, so a match can come from no other file. `i` moves on
        // by 12 per name, which gives one_0, one_12, one_24 and so on.
        const std::string dir = folder("one_" + std::to_string(i));
        file("one_" + std::to_string(i) + "/" + n);
        for (const std::string& p : patterns) {
            EXPECT_EQ(FindFile(p.c_str(), dir.c_str()), expected[i] == "1") << n << " ~ " << p;
            // The same question with folder and pattern in one argument, joined by a backslash.
            EXPECT_EQ(FindFile((dir + "\\" + p).c_str()), expected[i] == "1") << n << " ~ " << p;
            ++i;
        }
    }
    EXPECT_EQ(fs::current_path(), start);  // the search never moves the process
    EXPECT_FALSE(FindFile(nullptr, nullptr));
    // Without a pattern anything in the folder counts as a match; a missing folder, or no folder
    // at all, gives false.
    EXPECT_TRUE(FindFile(nullptr, root_.c_str()));
    EXPECT_FALSE(FindFile(nullptr, at("missing").c_str()));
    EXPECT_FALSE(FindFile("[a].txt", root_.c_str()));
    file("[a].txt");
    // Brackets are plain characters here: as a character class, "[a]*" would ask for a name
    // starting with "a", and the root has none.
    EXPECT_TRUE(FindFile("[a]*", root_.c_str()));
}

TEST_F(FileOperations, ExistenceSizeAndWriteProbe)
{
    const std::string f = file("f.txt", "12345");
    EXPECT_TRUE(FolderExists(root_.c_str()));
    EXPECT_FALSE(FolderExists(f.c_str()));
    EXPECT_FALSE(FolderExists(nullptr));
    EXPECT_EQ(GetFileSize64(f.c_str()), 5);
    EXPECT_EQ(GetFileSize64(file("empty", "").c_str()), 0);
    // -1 sets a missing file apart from an empty one, whose size is 0.
    EXPECT_EQ(GetFileSize64(at("missing").c_str()), -1);

    // A user's file with the probe's old fixed name stays untouched.
    const std::string users = file("~1BBC170.tmp", "keep me");
    EXPECT_FALSE(IsFolderWriteProtected(root_.c_str()));
    EXPECT_EQ(read_all(users), "keep me");
    // The three entries are f.txt, empty and the user's file, so whatever the probe created is
    // gone again.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 3);
    EXPECT_TRUE(IsFolderWriteProtected(at("missing").c_str()));
    // /proc takes no new files even from the superuser, so this holds whoever runs the tests. A
    // missing folder and a null count as protected too.
    EXPECT_TRUE(IsFolderWriteProtected("/proc"));
    EXPECT_TRUE(IsFolderWriteProtected(nullptr));

    EXPECT_TRUE(HasFileAccess(f.c_str(), GENERIC_READ | GENERIC_WRITE));
    EXPECT_FALSE(HasFileAccess(at("missing").c_str(), GENERIC_READ));
    if (geteuid() != 0) {  // the superuser may write anywhere
        // This replaces the whole permission set, leaving the owner nothing but the right to read.
        fs::permissions(f, fs::perms::owner_read);
        EXPECT_FALSE(HasFileAccess(f.c_str(), GENERIC_WRITE));
        EXPECT_FALSE(CanOpenFile(f.c_str(), FILE_MODE_WRITE));
    }
}

TEST_F(FileOperations, OpenAndCreateProbesLeaveNothingBehind)
{
    const std::string f = file("f.txt", "contents");
    EXPECT_TRUE(CanOpenFile(f.c_str(), FILE_MODE_READ));
    EXPECT_TRUE(CanOpenFile(f.c_str(), FILE_MODE_CREATE | FILE_MODE_WRITE));
    EXPECT_EQ(read_all(f), "contents");  // the probe never truncates
    EXPECT_TRUE(CanOpenFile(at("new.txt").c_str(), FILE_MODE_CREATE | FILE_MODE_READ_WRITE));
    EXPECT_FALSE(fs::exists(at("new.txt")));
    // A missing file opened without the create flag raises an exception, whereas the refused write
    // in the test above returns false; callers have to handle both.
    try {
        CanOpenFile(at("missing.txt").c_str(), FILE_MODE_READ);
        ADD_FAILURE() << "no exception";
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::fileNotFound);
        e->Delete();
    }

    EXPECT_TRUE(CanCreateFile(f.c_str()));
    // Backslashes separate folders here, and neither missing parent may remain once the question
    // is answered.
    EXPECT_TRUE(CanCreateFile(at("new1\\new2\\f.txt").c_str()));
    EXPECT_FALSE(fs::exists(at("new1")));
    // A regular file stands where a folder would be needed, so nothing can be created below it.
    EXPECT_FALSE(CanCreateFile((f + "/below/x.txt").c_str()));
    EXPECT_FALSE(CanCreateFile("/proc/nope/x.txt"));
}

TEST_F(FileOperations, RelativePathsAgreeWithPython)
{
    // A start path with an extension is taken as a file and its folder is the base: from
    // /proj/run.pro to /proj/data/a.txt gives ./data/a.txt, from /proj/sub/x.pro it gives
    // ../data/a.txt. A start without an extension is itself the base.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/proj/run.pro", "/proj/data/a.txt"}, {"/proj", "/proj/data/a.txt"}, {"/proj/sub/x.pro", "/proj/data/a.txt"},
        {"/proj/sub", "/proj/a.txt"}, {"/a/b/c", "/x/y.txt"}, {"\\proj\\run.pro", "\\proj\\data\\a.txt"},
    };
    std::vector<std::string> input;
    for (const auto& [from, to] : cases) {
        input.push_back(from + "\t" + to);
    }
    const std::vector<std::string> expected = vexlo_test::run_python(
        "import os, posixpath, sys\n"
        "for line in sys.stdin:\n"
        "    f, t = line.rstrip('\\n').replace('\\\\', '/').split('\\t')\n"
        "    if os.path.splitext(f)[1]: f = posixpath.dirname(f)\n"
        "    r = posixpath.relpath(t, f)\n"
        "    print(r if r.startswith('..') else './' + r)\n",
        input);
    VEXLO_REQUIRE_PYTHON();
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        // The old text shows that the result is replaced, not appended to; on failure it is
        // emptied, as the last check of this test shows.
        CString relative("stale");
        EXPECT_TRUE(GetRelativePath(cases[i].first.c_str(), cases[i].second.c_str(), relative));
        EXPECT_EQ(relative.str(), expected[i]) << cases[i].first << " -> " << cases[i].second;
    }
    CString relative("stale");
    EXPECT_FALSE(GetRelativePath("relative/x", "/abs/y.txt", relative));
    EXPECT_TRUE(relative.IsEmpty());
}

TEST_F(FileOperations, FoldersAreCreatedOnlyBelowAnExistingRoot)
{
    EXPECT_TRUE(CreateFolderPath(at("c1\\c2\\c3").c_str()));
    EXPECT_TRUE(fs::is_directory(at("c1/c2/c3")));
    // A folder that already exists counts as success.
    EXPECT_TRUE(CreateFolderPath(at("c1").c_str()));
    EXPECT_FALSE(CreateFolderPath("relative/folder"));
    EXPECT_FALSE(CreateFolderPath((file("f") + "/sub").c_str()));
    EXPECT_TRUE(CreateFolderPathOrShare(at("s1/s2").c_str()));
    EXPECT_FALSE(CreateFolderPathOrShare("//no-such-server/share/x"));

    // The fourth argument asks for the full path and the fifth for a name not yet taken; with the
    // fifth false the plain name comes back even when it exists.
    const std::string first = MakeUniqueFileName(root_.c_str(), "x", "txt", false, true).str();
    EXPECT_EQ(first, "x.txt");
    file("x.txt");
    file("x (1).txt");
    EXPECT_EQ(MakeUniqueFileName(root_.c_str(), "x", "txt", false, true), "x (2).txt");
    // The same number as in the call before: the name is only worked out, not reserved, so a
    // caller has to create the file before asking again.
    EXPECT_EQ(MakeUniqueFileName(root_.c_str(), "x", "txt", true, true).str(), at("x (2).txt"));
    EXPECT_EQ(MakeUniqueFileName(root_.c_str(), "x", "txt", false, false), "x.txt");

    // This folder matches "*.txt" as well, and the search has to pass over it and return the file.
    folder("list/sub.txt");
    file("list/b.txt");
    EXPECT_EQ(FindFirstFileInFolder(at("list").c_str(), "*.txt").str(), at("list/b.txt"));
    EXPECT_TRUE(FindFirstFileInFolder(at("list").c_str(), "*.bin").IsEmpty());
}

TEST_F(FileOperations, EmptyingAndCopyingNeverFollowLinks)
{
    file("outside/precious.txt", "keep");
    file("src/a.txt", "a");
    file("src/sub/b.txt", "b");
    file("src/sub/deeper/c.txt", "c");
    // A copy or a deletion that followed this link would reach the files in `outside`.
    fs::create_directory_symlink(root_ / "outside", root_ / "src/link");

    const std::string dst = folder("dst");
    EXPECT_TRUE(CopyFolder(at("src").c_str(), dst.c_str(), true));
    EXPECT_EQ(read_all(root_ / "dst/sub/deeper/c.txt"), "c");
    // The link is recreated with its old target; its contents are not copied into the new folder.
    EXPECT_TRUE(fs::is_symlink(root_ / "dst/link"));
    EXPECT_EQ(fs::read_symlink(root_ / "dst/link"), root_ / "outside");

    const std::string flat = folder("flat");
    // Without the recursion flag the files directly in the folder are copied and subfolders are
    // left out.
    EXPECT_TRUE(CopyFolder(at("src").c_str(), flat.c_str(), false));
    EXPECT_TRUE(fs::exists(root_ / "flat/a.txt"));
    EXPECT_FALSE(fs::exists(root_ / "flat/sub"));

    // A folder in the target where a file must go makes that copy fail.
    file("src2/a.txt");
    file("src2/b.txt");
    const std::string blocked = folder("blocked/a.txt");
    CString failed;
    EXPECT_FALSE(CopyFolder(at("src2").c_str(), at("blocked").c_str(), true, false, failed));
    // The failed path names the source file, not the target that was in its way.
    EXPECT_EQ(failed.str(), at("src2/a.txt"));
    EXPECT_TRUE(fs::exists(root_ / "blocked/b.txt"));  // without the stop flag the rest is copied

    // Empties the folder but keeps the folder itself. The link inside is removed as a link, so the
    // file it leads to survives.
    EmptyFolder(at("src").c_str());
    EXPECT_TRUE(fs::is_empty(root_ / "src"));
    EXPECT_EQ(read_all(root_ / "outside/precious.txt"), "keep");
}

TEST_F(FileOperations, ReadOnlyAttribute)
{
    const std::string f = file("f.txt");
    // A new file is writable, so there is no read-only attribute to clear and the answer is false;
    // setting it twice, by contrast, succeeds both times.
    EXPECT_FALSE(ClearFileAttributes(f.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(SetReadOnly(f.c_str(), true));
    EXPECT_EQ(fs::status(f).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_TRUE(SetReadOnly(f.c_str(), true));
    // A further attribute bit in the mask does not keep the read-only one from being cleared.
    EXPECT_TRUE(ClearFileAttributes(f.c_str(), FILE_ATTRIBUTE_READONLY | 0x20));
    EXPECT_NE(fs::status(f).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_TRUE(ClearFileAttributes(f.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(ClearFileAttributes(at("missing").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(ClearFileAttributes(nullptr, FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(SetReadOnly(at("missing").c_str(), true));
}

TEST_F(FileOperations, TrashAndDesktopProgram)
{
    // Points the trash at a folder of the test, so that the user's own trash is left alone.
    ScopedVariable data("XDG_DATA_HOME", folder("data"));
    const std::string f = file("doomed file.txt", "bye");
    EXPECT_TRUE(DeleteToRecycleBin(f.c_str()));
    EXPECT_FALSE(fs::exists(f));
    EXPECT_EQ(read_all(root_ / "data/Trash/files/doomed file.txt"), "bye");
    const std::string info = read_all(root_ / "data/Trash/info/doomed file.txt.trashinfo");
    // The info file records the original place in percent-encoded form, the space in the name as
    // %20.
    EXPECT_NE(info.find("Path=" + root_.string() + "/doomed%20file.txt\n"), std::string::npos) << info;
    file("doomed file.txt", "again");
    EXPECT_TRUE(DeleteToRecycleBin(f.c_str()));
    // The second file of the same name gets ".2" after its extension, and the first one stays in
    // the trash.
    EXPECT_EQ(read_all(root_ / "data/Trash/files/doomed file.txt.2"), "again");
    EXPECT_FALSE(DeleteToRecycleBin(at("missing").c_str()));
    file("gone/inner.txt");
    // A trailing slash is accepted, and the folder moves with everything in it.
    EXPECT_TRUE(DeleteToRecycleBin((at("gone") + "/").c_str()));
    EXPECT_TRUE(fs::exists(root_ / "data/Trash/files/gone/inner.txt"));
    EXPECT_FALSE(DeleteToRecycleBin("/"));

    // A stand-in for the desktop's opener records what it was asked to open.
    const std::string bin = folder("bin");
    // PATH will hold nothing but this folder, so the script gets by with the shell's own commands
    // and an absolute interpreter. It stores its first argument without a line end, which allows
    // an exact comparison.
    file("bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + at("opened") + "\"\n");
    fs::permissions(root_ / "bin/xdg-open", fs::perms::owner_all);
    ScopedVariable path("PATH", bin);
    EXPECT_TRUE(OpenWithShell(at("some file.pdf").c_str()));
    // The record is read straight after the call, so the test counts on the opener having finished
    // by then.
    EXPECT_EQ(read_all(root_ / "opened"), at("some file.pdf"));
    // With no opener to be found on PATH, the call reports failure.
    ScopedVariable empty_path("PATH", at("nowhere"));
    EXPECT_FALSE(OpenWithShell(at("x").c_str()));
}


TEST_F(FileOperations, ListsOfFilesAndSubfolders)
{
    file("t/a.txt");
    file("t/b.bin");
    file("t/s1/c.txt");
    file("t/s1/s2/d.txt");
    file("t/s3/e.txt");
    // The link leads back to the top folder: a search that entered it would list the same files
    // again and again.
    fs::create_directory_symlink(root_ / "t", root_ / "t/s3/loop");
    // Folder entries come in no fixed order, so lists are sorted before they are compared.
    auto items = [](const CStringArray& list) {
        std::vector<std::string> v;
        for (INT_PTR i = 0; i < list.GetSize(); ++i) {
            v.push_back(list[i].str());
        }
        std::sort(v.begin(), v.end());
        return v;
    };
    CStringArray list;
    // An entry left from before must vanish: each search replaces the list, and one without a
    // match leaves it empty.
    list.Add(CString("stale"));
    // The first flag includes subfolders; the second chooses full paths over bare names.
    EXPECT_TRUE(FindFilesInFolders(list, at("t").c_str(), "*.txt", true, false));
    EXPECT_EQ(items(list), (std::vector<std::string>{"a.txt", "c.txt", "d.txt", "e.txt"}));
    EXPECT_TRUE(FindFilesInFolders(list, at("t").c_str(), "*.txt", false, true));
    EXPECT_EQ(items(list), (std::vector<std::string>{at("t/a.txt")}));
    EXPECT_FALSE(FindFilesInFolders(list, at("t").c_str(), "*.none", true, true));
    EXPECT_EQ(list.GetSize(), 0);

    EXPECT_TRUE(FindSubfolders(list, at("t").c_str(), "*", true, true));
    // The link is listed as a subfolder, yet nothing below it appears.
    EXPECT_EQ(items(list), (std::vector<std::string>{at("t/s1"), at("t/s1/s2"), at("t/s3"), at("t/s3/loop")}));
    // Depth first: a folder, then everything below it.
    const std::string first = list[0].str();
    // Either s1 or s3 may come first, so the order is checked only when s1 leads the list.
    if (first == at("t/s1")) {
        EXPECT_EQ(list[1].str(), at("t/s1/s2"));
    }
    EXPECT_TRUE(FindSubfolders(list, at("t").c_str(), "s1", false, false));
    EXPECT_EQ(items(list), (std::vector<std::string>{"s1"}));

    // The caller's finder holds the matches afterwards.
    CFileFind finder;
    EXPECT_TRUE(FindFile("*.bin", at("t").c_str(), &finder));
    // As in MFC, the finder's details are valid only after FindNextFile has stepped onto the first
    // match.
    finder.FindNextFile();
    EXPECT_EQ(finder.GetFileName(), "b.bin");
    CFileFind none;
    EXPECT_FALSE(FindFile("*.none", at("t").c_str(), &none));
}

}  // namespace
