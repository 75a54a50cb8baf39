// Folders made below a folder others may write to: links planted anywhere below it are refused
// and never written through, the folder the caller chose may itself lie behind a link, and a
// folder of another user is refused.
#include "foundation/files/own_folders.h"
#include "foundation/files/tests/temp_tree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class OwnFolders : public TempTree {};

TEST_F(OwnFolders, MissingFoldersAreMadeAndExistingOnesKept)
{
    const std::string project = at("Project");
    std::string why;
    // The root is made too; a trailing separator and "." steps name the same folder.
    ASSERT_TRUE(make_own_folders(project, project + "/LogFiles/./Brevolt/", why)) << why;
    EXPECT_TRUE(why.empty());
    EXPECT_TRUE(fs::is_directory(at("Project/LogFiles/Brevolt")));
    file("Project/LogFiles/Brevolt/kept.log", "kept");
    ASSERT_TRUE(make_own_folders(project, project + "\\LogFiles\\Brevolt", why)) << why;
    EXPECT_TRUE(fs::exists(at("Project/LogFiles/Brevolt/kept.log")));
    // The root alone.
    EXPECT_TRUE(make_own_folders(at("Other"), at("Other"), why)) << why;
    EXPECT_TRUE(fs::is_directory(at("Other")));
    // Never more open than the mode asked for, whatever the umask.
    const mode_t old = ::umask(0);
    const bool made = make_own_folders(project, project + "/Results", why, 0755);
    ::umask(old);
    ASSERT_TRUE(made) << why;
    EXPECT_EQ(fs::status(at("Project/Results")).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                  fs::perms::others_exec);
}

TEST_F(OwnFolders, LinksBelowTheRootAreRefusedAndNothingIsMadeThroughThem)
{
    // What another user plants in a project folder that others may write to: links to a folder
    // of theirs, at the first step or deeper, and a file in a folder's place.
    struct Case {
        const char* planted;  // below the project: a link to the attacker's folder, or a file
        bool link;
        const char* path;     // below the project
        const char* cause;
    };
    const Case cases[] = {
        {"Results", true, "Results", "is a symbolic link, which is never followed"},
        {"Results", true, "Results/Line 0001", "is a symbolic link, which is never followed"},
        {"LogFiles/Brevolt", true, "LogFiles/Brevolt", "is a symbolic link, which is never followed"},
        {"Surfaces", false, "Surfaces/Grids", "is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planted);
        const fs::path project = root_ / "Project";
        const fs::path attacker = root_ / "attacker";
        fs::remove_all(project);
        fs::remove_all(attacker);
        fs::create_directories(attacker);
        const fs::path planted = project / c.planted;
        fs::create_directories(planted.parent_path());
        if (c.link) {
            fs::create_directory_symlink(attacker, planted);
        } else {
            file((fs::path("Project") / c.planted).string());
        }
        std::string why;
        EXPECT_FALSE(make_own_folders(project.string(), (project / c.path).string(), why));
        EXPECT_NE(why.find("'" + planted.string() + "' " + c.cause), std::string::npos) << why;
        EXPECT_TRUE(fs::is_empty(attacker)) << "a folder was made through the link";
        EXPECT_EQ(fs::is_symlink(planted), c.link);
    }
}

TEST_F(OwnFolders, TheRootMayLieBehindALinkOfTheCallersChoice)
{
    folder("data/Project");
    fs::create_directory_symlink(root_ / "data" / "Project", root_ / "Project");
    std::string why;
    ASSERT_TRUE(make_own_folders(at("Project"), at("Project/Results"), why)) << why;
    EXPECT_TRUE(fs::is_directory(at("data/Project/Results")));
}

TEST_F(OwnFolders, PathsOutsideTheRootAreRefused)
{
    folder("Project");
    for (const std::string& path : {at("Project/../Elsewhere"), at("Elsewhere"), at("Project2/Results")}) {
        std::string why;
        EXPECT_FALSE(make_own_folders(at("Project"), path, why)) << path;
        EXPECT_NE(why.find("does not lie in"), std::string::npos) << why;
    }
    EXPECT_FALSE(fs::exists(at("Elsewhere")));
    EXPECT_FALSE(fs::exists(at("Project2")));
    std::string why;
    EXPECT_FALSE(make_own_folders("", at("Project"), why));
    EXPECT_FALSE(why.empty());
}

TEST_F(OwnFolders, AFolderOfAnotherUserIsRefused)
{
    // Giving a folder away needs the superuser; an ordinary user cannot make this case.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "not the superuser: a folder cannot be given to another user here";
    }
    const std::string results = folder("Project/Results");
    ASSERT_EQ(::chown(results.c_str(), 65534, 65534), 0);
    std::string why;
    EXPECT_FALSE(make_own_folders(at("Project"), at("Project/Results/Sub"), why));
    EXPECT_NE(why.find("'" + results + "' belongs to user 65534, not to this user (0)"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(at("Project/Results/Sub")));
}

TEST_F(OwnFolders, AFolderThatCannotBeMadeGivesTheSystemsCause)
{
    // A read-only project folder stops an ordinary user; the superuser writes into it anyway,
    // so there a file in the way of the root stands for a folder that cannot be made.
    if (::geteuid() == 0) {
        file("Project");
        std::string why;
        EXPECT_FALSE(make_own_folders(at("Project"), at("Project/Results"), why));
        EXPECT_NE(why.find("Unable to create the folder '" + at("Project") + "': Not a directory"), std::string::npos)
            << why;
        return;
    }
    const std::string project = folder("Project");
    ASSERT_EQ(::chmod(project.c_str(), 0555), 0);
    std::string why;
    EXPECT_FALSE(make_own_folders(project, project + "/Results", why));
    EXPECT_NE(why.find("Unable to create the folder '" + at("Project/Results") + "': Permission denied"),
              std::string::npos)
        << why;
}

// A held folder: its files are reached through the descriptor, so the folder swapped for a link
// after its check (here from the hook, at the moment it is held) leads nothing into the link's
// target; a folder that is not to be made is refused when missing.
TEST_F(OwnFolders, AHeldFolderIsWhatItsFilesReachWhateverIsSwappedIn)
{
    const std::string theirs = folder("Theirs");
    folder("Project/Results");
    std::string held_at;
    set_own_folder_held_hook([&](const std::string& path) {
        held_at = path;
        fs::rename(at("Project/Results"), at("Project/Moved"));
        fs::create_directory_symlink(theirs, at("Project/Results"));
    });
    own_folder results;
    std::string why;
    const bool opened = results.open(at("Project"), at("Project/Results"), why, 0755, false);
    set_own_folder_held_hook(nullptr);
    ASSERT_TRUE(opened) << why;
    EXPECT_EQ(held_at, at("Project/Results"));
    EXPECT_EQ(results.path(), at("Project/Results"));
    EXPECT_EQ(results.named("a.txt"), at("Project/Results/a.txt"));
    // Through openat and through a path for code that opens by path.
    const int fd = ::openat(results.fd(), "a.txt", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::ofstream(results.reach("b.txt")) << "b";
    EXPECT_TRUE(fs::is_empty(theirs));
    EXPECT_TRUE(fs::is_regular_file(at("Project/Moved/a.txt")));
    EXPECT_TRUE(fs::is_regular_file(at("Project/Moved/b.txt")));
    // Moved, the held folder goes with its descriptor; a new open checks anew.
    own_folder taken(std::move(results));
    EXPECT_FALSE(results.is_open());
    EXPECT_TRUE(taken.is_open());
    EXPECT_FALSE(taken.open(at("Project"), at("Project/Results"), why));
    EXPECT_NE(why.find("is a symbolic link, which is never followed"), std::string::npos) << why;
    EXPECT_FALSE(taken.is_open());
    EXPECT_FALSE(taken.open(at("Project"), at("Project/Missing"), why, 0755, false));
    EXPECT_NE(why.find("Unable to open the folder '" + at("Project/Missing") + "'"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(at("Project/Missing")));
}

} // namespace

namespace {

// The held root (a driver's locked project folder): roots that name it, by the name it was held
// by or as that name resolved then, and roots below it are reached through its descriptor, so
// that the folder moved and another put at its name (a link to another project) leads nothing
// there; the files follow the held folder. Removed, it takes nothing new.
TEST_F(OwnFolders, TheHeldRootIsReachedThroughItsDescriptorWhereverItIsMoved)
{
    const std::string theirs = folder("Theirs");
    folder("Real/Project");
    ASSERT_EQ(::symlink(at("Real").c_str(), at("Named").c_str()), 0);
    const std::string project = at("Named/Project");
    const int held = ::open(project.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    set_held_root_folder(project, held);
    std::string now;
    EXPECT_TRUE(held_root_named_by_its_path(now));
    fs::rename(at("Real/Project"), at("Real/Moved"));
    fs::create_directory_symlink(theirs, at("Real/Project"));
    EXPECT_FALSE(held_root_named_by_its_path(now));
    EXPECT_EQ(now, fs::canonical(at("Real/Moved")).string());

    const struct {
        std::string root;
        std::string path;
        std::string made; // below the moved folder
    } cases[] = {
        {project, project + "/Results", "Results"},
        {project + "/", project + "/Results/Line", "Results/Line"},
        {at("Real/Project"), at("Real/Project/Surfaces"), "Surfaces"},   // the name as it resolved
        {project + "/Logs", project + "/Logs/Brevolt", "Logs/Brevolt"},  // a root below the held one
        {project, project, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root + " " + c.path);
        own_folder opened;
        std::string why;
        ASSERT_TRUE(opened.open(c.root, c.path, why)) << why;
        EXPECT_TRUE(fs::is_directory(at("Real/Moved/" + c.made)));
        std::ofstream(opened.reach("file.txt")) << "mine";
        EXPECT_TRUE(fs::is_regular_file(at("Real/Moved/" + c.made) + "/file.txt"));
    }
    EXPECT_TRUE(fs::is_empty(theirs));

    // Removed, the held folder takes no new folder, and nothing is made at its name instead.
    fs::remove_all(at("Real/Moved"));
    EXPECT_FALSE(held_root_named_by_its_path(now));
    EXPECT_EQ(now, "");
    own_folder gone;
    std::string why;
    EXPECT_FALSE(gone.open(project, project + "/Results", why));
    EXPECT_EQ(why, "Unable to create the folder '" + project + "/Results': No such file or directory");
    EXPECT_TRUE(fs::is_empty(theirs));

    // Given up, the root is opened by its path again.
    set_held_root_folder(std::string(), -1);
    ::close(held);
    EXPECT_TRUE(held_root_named_by_its_path(now));
    ASSERT_TRUE(gone.open(at("Theirs"), at("Theirs/Results"), why)) << why;
    EXPECT_TRUE(fs::is_directory(at("Theirs/Results")));
}

} // namespace
