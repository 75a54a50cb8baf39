// The project's lock: held by one process at a time on the project folder itself, whatever is
// done to the lock file's name or planted there; the holder is named by a refused driver only
// when the name holds the live holder's id; released when the holder dies; and the held folder
// is the root its files are reached from, wherever it is moved.
#include "driver/project_lock.h"
#include "driver/tests/result_reader_oracle.h"
#include "foundation/files/own_folders.h"
#include "testing/hang_guard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace project_lock_test {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// A process that has ended: the id of an earlier holder.
pid_t ended_process()
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

std::string text_of(const fs::path& file)
{
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return text;
}

// A socket file at `at` (left when the listener is closed, as a crashed server leaves it); bound
// in a short folder of its own, since a socket's path is short, and moved to `at`.
void plant_socket(const fs::path& at)
{
    std::string made = (at.parent_path() / "..sXXXXXX").string();
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int folder = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const std::string bound = "/proc/self/fd/" + std::to_string(folder) + "/s";
    ASSERT_LT(bound.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, bound.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(listener);
    ::close(folder);
    fs::rename(fs::path(made) / "s", at);
    fs::remove(made);
}

class ProjectLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = driver_test::fresh_test_folder("brevolt-lock-");
        // Other users reach the project folders below it (a crew member's driver).
        fs::permissions(folder, fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    }
    void TearDown() override
    {
        for (const pid_t pid : holders) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        fs::remove_all(folder);
    }

    // A child process that takes the lock of `project` (as user nobody when `as_nobody`) and
    // holds it until it is killed; its id, or -1 when it did not hold the lock. `why` receives
    // its Why().
    pid_t holder_of(const fs::path& project, bool as_nobody, std::string& why)
    {
        int told[2];
        if (::pipe(told) != 0) {
            return -1;
        }
        const pid_t child = ::fork();
        if (child < 0) {
            return -1;
        }
        if (child == 0) {
            ::close(told[0]);
            if (as_nobody && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
                ::_exit(1);
            }
            ProjectLock lock;
            const std::string answer =
                std::string(lock.Take(project.string()) == ProjectLock::Result::kHeld ? "y" : "n") + lock.Why();
            (void)::write(told[1], answer.data(), answer.size());
            ::close(told[1]);
            for (;;) {
                ::pause();
            }
        }
        holders.push_back(child);
        ::close(told[1]);
        std::string answer;
        char buffer[256];
        for (ssize_t n = 0; (n = ::read(told[0], buffer, sizeof buffer)) > 0;) {
            answer.append(buffer, static_cast<size_t>(n));
        }
        ::close(told[0]);
        why = answer.empty() ? std::string() : answer.substr(1);
        return answer.rfind('y', 0) == 0 ? child : -1;
    }

    void end(pid_t holder)
    {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        std::erase(holders, holder);
    }

    fs::path folder;
    std::vector<pid_t> holders;
};

TEST_F(ProjectLockTest, ALiveHolderIsNamedAndItsDeathFreesTheProject)
{
    const fs::path project = folder / "Project";
    std::string noted;
    const pid_t holder = holder_of(project, false, noted);
    ASSERT_GT(holder, 0) << noted;
    EXPECT_EQ(noted, "");
    {
        ProjectLock second;
        EXPECT_EQ(second.Take(project.string()), ProjectLock::Result::kInUse);
        EXPECT_EQ(second.Holder(), holder);
        EXPECT_FALSE(second.Held());
        EXPECT_EQ(second.Why(), "the project folder '" + project.string() + "' is in use by another driver (process " +
                                    std::to_string(holder) + ", named in its lock file '" +
                                    (project / ProjectLock::kFileName).string() + "')");
    }
    end(holder);
    ProjectLock next;
    EXPECT_EQ(next.Take(project.string()), ProjectLock::Result::kHeld) << next.Why();
    EXPECT_EQ(next.Why(), "");
    EXPECT_EQ(text_of(project / ProjectLock::kFileName), std::to_string(::getpid()));
    // A second lock of the same process is refused like any other driver.
    ProjectLock again;
    EXPECT_EQ(again.Take(project.string()), ProjectLock::Result::kInUse);
    EXPECT_EQ(again.Holder(), ::getpid());
}

// Whatever is done to the lock file's name while a driver holds the project (removed by a
// clean-up of hidden files, replaced by a file holding an earlier holder's id, a link to such a
// file, a FIFO, a socket or a folder), a second driver is refused: the folder is what is locked.
// The holder is named only from its own file, never the id of a process that has ended, and a
// link is never followed.
TEST_F(ProjectLockTest, WhateverIsDoneToTheLockFilesNameTheProjectStaysHeld)
{
    const fs::path project = folder / "Project";
    const fs::path at = project / ProjectLock::kFileName;
    const std::string earlier = std::to_string(ended_process());
    const fs::path theirs = folder / "theirs.lock";
    std::ofstream(theirs) << earlier << "\n";
    std::string noted;
    const pid_t holder = holder_of(project, false, noted);
    ASSERT_GT(holder, 0) << noted;
    EXPECT_EQ(text_of(at), std::to_string(holder));

    const struct {
        const char* done;
        std::function<void()> plant;
        const char* reason;
    } cases[] = {
        {"removed", [] {}, "could not be opened (No such file or directory)"},
        {"replaced by a file", [&] { std::ofstream(at) << earlier << "\n"; }, "is not locked by a live process"},
        {"replaced by a link", [&] { fs::create_symlink(theirs, at); }, "is a symbolic link, which is not followed"},
        {"replaced by a FIFO", [&] { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "is a FIFO, not a regular file"},
        {"replaced by a folder", [&] { fs::create_directory(at); }, "is a folder, not a regular file"},
        {"replaced by a socket", [&] { plant_socket(at); }, "is a socket, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.done);
        fs::remove(at);
        c.plant();
        vexlo_test::HangGuard guard(std::string("a second lock with the lock file ") + c.done);
        ProjectLock second;
        EXPECT_EQ(second.Take(project.string()), ProjectLock::Result::kInUse);
        EXPECT_FALSE(second.Held());
        EXPECT_EQ(second.Holder(), 0);
        EXPECT_EQ(second.Why(), "the project folder '" + project.string() +
                                    "' is in use by another driver (its process id could not be read: '" +
                                    at.string() + "' " + c.reason + ")");
    }
    EXPECT_EQ(text_of(theirs), earlier);
    // The holder gone, the next driver holds the project and names itself in place of the socket.
    end(holder);
    ProjectLock next;
    EXPECT_EQ(next.Take(project.string()), ProjectLock::Result::kHeld) << next.Why();
    EXPECT_EQ(text_of(at), std::to_string(::getpid()));
}

// Whatever was left or planted at the lock file's name before a driver starts (an earlier
// holder's file, a link, a FIFO, a socket, another user's file of mode 0600, a folder), the
// driver holds the project, and a second one is refused naming it; nothing is followed and the
// earlier holder is never named. The lock needs no write permission on the project folder (a
// crew member's driver): a holder that may not name itself there still holds the project. The
// rows that need another user run as user nobody when the test runs as the superuser.
TEST_F(ProjectLockTest, WhateverIsAtTheLockFilesNameAtTheStartTheDriverHoldsTheProject)
{
    const bool root = ::geteuid() == 0;
    const std::string earlier = std::to_string(ended_process());
    const fs::path theirs = folder / "theirs.lock";
    std::ofstream(theirs) << earlier << "\n";
    const auto stale = [&](const fs::path& at) { std::ofstream(at) << earlier << "\n"; };
    const struct {
        const char* left;
        std::function<void(const fs::path& at)> plant;
        bool as_nobody;   // the holder runs as another user than the files' owner
        fs::perms mode;   // of the project folder
        const char* note; // the holder's note; empty: it names itself
        const char* reason; // why a second driver cannot name it; empty: it names it
    } cases[] = {
        {"an earlier holder's file", stale, false, fs::perms::owner_all, "", ""},
        {"a link", [&](const fs::path& at) { fs::create_symlink(theirs, at); }, false, fs::perms::owner_all, "", ""},
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, false, fs::perms::owner_all,
         "", ""},
        {"a socket", [](const fs::path& at) { plant_socket(at); }, false, fs::perms::owner_all, "", ""},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }, false, fs::perms::owner_all,
         "does not name this process: Is a directory", "is a folder, not a regular file"},
        {"another user's file of mode 0600 in a crew's folder",
         [&](const fs::path& at) {
             stale(at);
             fs::permissions(at, fs::perms::owner_read | fs::perms::owner_write);
         },
         true, fs::perms::all, "", ""},
        {"an earlier holder's file in a folder the holder may only read",
         stale, true, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read |
                          fs::perms::group_exec,
         "does not name this process: a file for it could not be made (Permission denied)",
         "is not locked by a live process"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        if (c.as_nobody && !root) {
            continue; // another user's files need the superuser
        }
        const fs::path project = folder / c.left;
        const fs::path at = project / ProjectLock::kFileName;
        fs::create_directories(project);
        c.plant(at);
        fs::permissions(project, c.mode);
        std::string noted;
        const pid_t holder = holder_of(project, c.as_nobody, noted);
        ASSERT_GT(holder, 0) << noted;
        EXPECT_EQ(noted, *c.note == 0 ? std::string() : "the lock file '" + at.string() + "' " + c.note);
        vexlo_test::HangGuard guard(std::string("a second lock with ") + c.left);
        ProjectLock second;
        EXPECT_EQ(second.Take(project.string()), ProjectLock::Result::kInUse);
        if (*c.reason == 0) {
            EXPECT_EQ(second.Holder(), holder) << second.Why();
            EXPECT_EQ(text_of(at), std::to_string(holder));
        } else {
            EXPECT_EQ(second.Holder(), 0);
            EXPECT_NE(second.Why().find("(its process id could not be read: '" + at.string() + "' " + c.reason + ")"),
                      std::string::npos)
                << second.Why();
        }
        EXPECT_EQ(second.Why().find(earlier), std::string::npos) << second.Why();
        end(holder);
    }
    EXPECT_EQ(text_of(theirs), earlier);
}

// A project folder that does not exist yet is made and held; one that cannot be made holds
// nothing (its writers report the same cause). Held, the folder is the root from which the
// project's folders are reached: moved, and a link to another project put at its name, it
// takes its own files and the other project none; the lock gone, the root is no one's.
TEST_F(ProjectLockTest, TheHeldFolderIsMadeWhenMissingAndIsTheRootOfTheProjectsFiles)
{
    std::ofstream(folder / "a file") << "x";
    {
        ProjectLock lock;
        EXPECT_EQ(lock.Take((folder / "a file" / "Project").string()), ProjectLock::Result::kNoFolder);
        EXPECT_NE(lock.Why().find("could not be made"), std::string::npos) << lock.Why();
        EXPECT_FALSE(lock.Held());
    }
    const fs::path project = folder / "new" / "Project";
    const fs::path other = folder / "Other";
    fs::create_directories(other);
    std::string now;
    {
        ProjectLock lock;
        ASSERT_EQ(lock.Take(project.string()), ProjectLock::Result::kHeld) << lock.Why();
        EXPECT_TRUE(fs::is_directory(project));
        fs::rename(project, folder / "new" / "Moved");
        fs::create_directory_symlink(other, project);
        EXPECT_FALSE(held_root_named_by_its_path(now));
        EXPECT_EQ(now, fs::canonical(folder / "new" / "Moved").string());
        own_folder results;
        std::string why;
        ASSERT_TRUE(results.open(project.string(), (project / "Results").string(), why)) << why;
        EXPECT_TRUE(fs::is_directory(folder / "new" / "Moved" / "Results"));
        EXPECT_TRUE(fs::is_empty(other));
        // Moved, the folder is still held.
        ProjectLock second;
        EXPECT_EQ(second.Take((folder / "new" / "Moved").string()), ProjectLock::Result::kInUse);
    }
    EXPECT_TRUE(held_root_named_by_its_path(now));
}

// The holder's id as the lock file holds it; anything else names no process.
TEST(ProjectLockHolder, OnlyAPositiveDecimalIdEndedByALineEndOrTheTextIsAHolder)
{
    const struct {
        std::string text;
        pid_t holder;
    } cases[] = {
        {"4242\n", 4242}, {"4242", 4242}, {"1\n", 1}, {"2147483647\n", 2147483647},
        {"", 0}, {"\n", 0}, {"0\n", 0}, {"-17\n", 0}, {"+17\n", 0}, {" 17\n", 0}, {"17 \n", 0},
        {"2147483648\n", 0}, {"99999999999999999999999\n", 0}, {"12x\n", 0}, {std::string("12\0" "3\n", 5), 0},
        {std::string(40, '7'), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(ProjectLock::HolderIn(c.text), c.holder);
    }
}

} // namespace project_lock_test
