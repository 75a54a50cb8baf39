// The host channel: both roles, the command hand-over with a driver process, role limits.
#include "channel/child_process.h"
#include "channel/shared_memory.h"
#include "foundation/system/thread_names.h"
#include "platform/ipc/tests/ipc_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <pthread.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Channel = ipc_test::PrivateFolder;

TEST(ChannelNames, EventsAndCommands)
{
    // Index 6 is the first value past the known events and -1 lies below them, so both ends of the
    // range must yield the fallback name.
    const struct {
        int index;
        const char* name;
    } events[] = {{0, "EVT_UPDATE_READY"}, {2, "EVT_NEW_SETTINGS"}, {5, "EVT_FIX_READY"}, {6, "EVT unknown"}, {-1, "EVT unknown"}};
    for (const auto& e : events)
        EXPECT_EQ(GetEventName(e.index), e.name);
    const struct {
        int code;
        const char* name;
    } commands[] = {{0, "CMD_UNDEFINED"}, {8, "CMD_EXIT"}, {13, "CMD_SPLIT"}, {16, "CMD_MONITOR_SETTINGS"}, {17, "CMD unknown"}};
    for (const auto& c : commands)
        EXPECT_EQ(GetCommandName(c.code), c.name);
}

// The child process plays the host and reports through its exit status: 1 for a wrong or open
// folder, 2 for a lock that fails, 3 for a folder that is missing while the host lives, 4 for
// leftovers, 0 for success.
TEST_F(Channel, AHostWhoseDefaultFolderIsRefusedUsesAPrivateOneBesideIt)
{
    // The default folder lies in the runtime folder; somebody made it open to all.
    const std::string runtime = base_ + "/run";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    const std::string refused = runtime + "/vexlo-ipc";
    ASSERT_EQ(::mkdir(refused.c_str(), 0700), 0);
    // The umask trims the mode given to mkdir (0777 under umask 022 becomes 0755); chmod sets it
    // exactly.
    ASSERT_EQ(::chmod(refused.c_str(), 0777), 0);
    // The environment changes below stay in the forked child and cannot leak into other tests.
    const pid_t pid = fork();
    if (pid == 0) {
        unsetenv(ipc::kNamespaceEnv);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        int result = 0;
        {
            CChildProcess host("/bin/true", static_cast<DWORD>(getpid()), 3, 0, 0x20, 0, "");
            const std::string used = ipc::namespace_dir();
            struct stat st {};
            // Calling rfind with position 0 is a prefix test: the folder must be named like the
            // refused one plus "-" and a suffix, and grant nothing to group or others.
            if (used == refused || used.rfind(refused + "-", 0) != 0 || ::stat(used.c_str(), &st) != 0 ||
                (st.st_mode & 077) != 0)
                result = 1;
            else if (!host.SettingsBuffer()->Lock())
                result = 2;
            else
                host.SettingsBuffer()->Unlock();
            if (result == 0 && !std::filesystem::exists(used))
                result = 3;
        }
        // Nothing of it is left once the host has gone.
        for (const auto& e : std::filesystem::directory_iterator(runtime))
            if (e.path().string() != refused)
                result = result ? result : 4;
        // _exit ends the child here, so it never runs on into its copy of the test runner.
        _exit(result);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Channel, ARefusedFolderIsNamedWithItsCauseAndTheFix)
{
    ASSERT_EQ(::mkdir(dir_.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    try {
        Vexlo::SharedMemory memory("VEXLO_SETTINGS_MEM1", 64, 0, nullptr);
        ADD_FAILURE() << "a folder others may enter was used";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        // The message must begin with this text, since rfind at position 0 can only return 0 or
        // npos.
        EXPECT_EQ(text.rfind("Could not create shared memory: VEXLO_SETTINGS_MEM1: the IPC folder '" + dir_ + "'", 0), 0u)
            << text;
        EXPECT_NE(text.find("has mode 0755"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string(ipc::kNamespaceEnv) + " to a folder"), std::string::npos) << text;
    }
}

TEST_F(Channel, EachRoleSetsAndWaitsOnlyItsOwnEvents)
{
    CChildProcess driver("0000ABCD_0001");
    EXPECT_EQ(driver.ReadCommand(), CMD_UNDEFINED); // no blocks yet
    // Index 2 is the event the driver waits for, so it may not set it; 6 is no event at all.
    // Handles go the other way round: the driver gets one for 2 but none for 0.
    EXPECT_EQ(driver.SignalEvent(EVT_NEW_SETTINGS), FALSE);
    EXPECT_EQ(driver.SignalEvent(6), FALSE);
    EXPECT_EQ(driver.GetEventHandle(EVT_UPDATE_READY), nullptr);
    EXPECT_NE(driver.GetEventHandle(EVT_NEW_SETTINGS), nullptr);
    EXPECT_EQ(driver.GetChildProcessId(), 0);
    // These events stay set, and host2 relies on that further down.
    for (int i : {0, 1, 3, 4, 5})
        EXPECT_EQ(driver.SignalEvent(i), TRUE) << i;

    // A host whose owner does not exist starts nothing but has its channel objects.
    CChildProcess host("/bin/true", 0, 1, 0, 0x20, 0, "");
    // Owner id as eight hex digits, then the number as four; owner 0xABCD with number 1 therefore
    // meets the driver's "0000ABCD_0001".
    EXPECT_EQ(host.Prefix(), "00000000_0001");
    EXPECT_EQ(host.OpenChildProcess(), FALSE);
    EXPECT_EQ(host.SignalEvent(EVT_UPDATE_READY), FALSE);
    EXPECT_EQ(host.ResetEventByIndex(EVT_NEW_SETTINGS), FALSE);
    EXPECT_EQ(host.ReadCommand(), CMD_UNDEFINED);
    EXPECT_EQ(driver.WriteCommand(CMD_INIT), FALSE);

    // Same prefix, same events: what the driver set, the host sees.
    CChildProcess host2("/bin/true", 0xABCD, 1, 0, 0x20, 0, "");
    EXPECT_TRUE(host2.WaitEventSignalled(EVT_CLOSE, 0));
    EXPECT_TRUE(host2.ResetEventByIndex(EVT_CLOSE));
    DWORD result = 0;
    // WaitEvent returns TRUE even on a timeout, with the outcome in result; FALSE, as in the last
    // check, means this role may not wait for that event.
    EXPECT_TRUE(host2.WaitEvent(EVT_CLOSE, 0, &result));
    EXPECT_EQ(result, WAIT_TIMEOUT);
    EXPECT_EQ(host2.WaitEvent(EVT_NEW_SETTINGS, 0, &result), FALSE);
}

TEST_F(Channel, HostHandsCommandsToADriverProcess)
{
    // The host's object folder comes from a setting here, which the driver process cannot read:
    // the host hands it over, so both still meet.
    unsetenv(ipc::kNamespaceEnv);
    ipc::set_namespace_dir(dir_);
    // Runs even when an ASSERT leaves the test early, and after the host is destroyed, because it
    // is declared first.
    struct Restore {
        ~Restore() { ipc::set_namespace_dir(""); }
    } restore;
    const std::string command_line = "\"" + ipc_test::peer_path() + "\" driver";
    CChildProcess host(command_line.c_str(), static_cast<DWORD>(getpid()), 7, 0, 0x20, 0, "/");
    ASSERT_EQ(host.OpenChildProcess(), TRUE);
    char prefix[32];
    // A process id of 4660, for example, gives "00001234_0007".
    std::snprintf(prefix, sizeof prefix, "%08X_0007", static_cast<unsigned>(getpid()));
    EXPECT_EQ(host.Prefix(), prefix);
    // The driver finds its prefix in its own environment; the host's must stay without it.
    EXPECT_EQ(std::getenv("Prefix"), nullptr);
    // The host's settings lists lay out the buffer; their object keeps the generation alive.
    CIpcRecordBuffer settings(host.Prefix() + "_SETTINGS", 1);
    ASSERT_TRUE(settings.Lock());
    const int ids[] = {1}, sizes[] = {40}, rs[] = {40};
    settings.AddBlocks(1, ids, sizes, rs);
    settings.Unlock();
    // CMD_EXIT has to come last because the driver ends on reading it. It signals
    // EVT_SETTINGS_READ before leaving, so this last wait succeeds too.
    for (int code : {CMD_INIT, CMD_SETTINGS, CMD_EXIT}) {
        ASSERT_TRUE(host.WriteCommand(code));
        ASSERT_TRUE(host.PostSettingsAndWait(10000)) << GetCommandName(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(host.GetChildProcessId(), &status, 0), host.GetChildProcessId());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 8); // it read CMD_EXIT
    EXPECT_FALSE(host.PostSettingsAndWait(10)); // nobody answers any more
}

TEST(ThreadNames, RoleNamesKeepTheirRole)
{
    char kernel[32] = {};
    std::string full;
    // A thread of its own keeps the runner's name unchanged; join makes both results ready to
    // read.
    std::thread([&] {
        EXPECT_TRUE(SetThreadNameWorker());
        pthread_getname_np(pthread_self(), kernel, sizeof kernel);
        full = GetThreadName(GetCurrentThreadIdValue());
    }).join();
    // "VEXLO.Nivra.<program>.Worker": the system keeps 15 characters, the full name stays readable.
    EXPECT_EQ(full, "VEXLO.Nivra.channel_tests.Worker");
    // Fifteen characters of the full name leave "VEXLO.Nivra.cha".
    EXPECT_EQ(std::string(kernel), full.substr(0, 15));
}

} // namespace
