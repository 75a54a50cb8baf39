/*
 * Compares the process lookups with what the kernel reports directly: getpid, getppid, the
 * /proc/self/exe link and two children spawned here. The cases cover the running process, ids with
 * no process behind them, and live children.
 */
#include "foundation/system/process_queries.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

TEST(ProcessQueries, ThisProcessAndItsParent)
{
    const uint32_t self = static_cast<uint32_t>(getpid());
    EXPECT_EQ(GetProcessModuleName(self), "foundation_system_tests");
    EXPECT_EQ(GetProcessImagePath(self).str(), std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(GetParentProcessId(), static_cast<int32_t>(getppid()));
    EXPECT_TRUE(IsParentProcessAlive());
    // Holds only while this process has no children, so a test that spawns some has to end them
    // before it returns.
    EXPECT_TRUE(GetChildProcessIds(self).empty());
}

TEST(ProcessQueries, MissingProcessesGiveEmptyResults)
{
    // Beyond the kernel's largest process id.
    const uint32_t missing = 0x7FFFFFF0u;
    EXPECT_TRUE(GetProcessModuleName(missing).IsEmpty());
    EXPECT_TRUE(GetProcessImagePath(missing).IsEmpty());
    EXPECT_TRUE(GetChildProcessIds(missing).empty());
    // Id 0 has no entry under /proc, so it counts as missing too.
    EXPECT_TRUE(GetProcessModuleName(0).IsEmpty());
}

TEST(ProcessQueries, ChildrenAreFound)
{
    std::vector<pid_t> started;
    for (int i = 0; i < 2; ++i) {
        pid_t child = 0;
        char sleep_path[] = "/bin/sleep";
        char seconds[] = "30";
        char* argv[] = {sleep_path, seconds, nullptr};
        ASSERT_EQ(posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);
        started.push_back(child);
    }
    const std::vector<uint32_t> children = GetChildProcessIds(static_cast<uint32_t>(getpid()));
    std::vector<uint32_t> expected(started.begin(), started.end());
    // The result is expected in ascending order, while spawn order stops being ascending when
    // process ids wrap around.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(children, expected);
    for (pid_t child : started) {
        // Without the kill, waitpid would block until the 30 second sleep ends.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

}  // namespace
