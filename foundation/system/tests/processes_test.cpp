/*
 * Starts a helper program in different ways and checks what it prints, which exit code it hands
 * back and how it can be waited for, found and ended. Most output checks go through a pipe: the
 * child gets the write end, the test closes its own copy and then reads. Other tests keep a
 * sleeping child alive so that it can be looked up or terminated. The job test runs a helper that
 * has a job member of its own, and watches that member through /proc after the helper has ended.
 */
#include "foundation/system/processes.h"
#include "foundation/system/tests/system_test_support.h"

#include <gtest/gtest.h>

#include "system_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using system_test::k_child;

// Runs the child with the arguments and returns what it wrote to stdout.
std::string run(const CStringArray& args, const char* environment = nullptr, DWORD* exit_code = nullptr)
{
    int fds[2];
    // O_CLOEXEC keeps the two pipe descriptors themselves from leaking into programs started
    // meanwhile. A leaked write end would hold off the end of input that the read loop waits for.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return "<pipe>";
    }
    auto child = StartProcessWithHandles(k_child, args, environment, fds[1], -1, -1);
    // The read loop ends only when no write end is open, so this copy has to go before the first
    // read.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // Drain the pipe before waiting for the exit: a child that writes more than the pipe holds
    // would block, and the wait below would run into its 10 seconds.
    while ((n = read(fds[0], buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    // Checked only now because a failed start leaves no writer; the loop then ends at once and
    // both descriptors are closed on this path as well.
    if (!child) {
        return "<no child>";
    }
    EXPECT_EQ(child->Wait(10000), WAIT_OBJECT_0);
    if (exit_code) {
        EXPECT_TRUE(child->GetExitCode(*exit_code));
    }
    return out;
}

CStringArray args_of(std::initializer_list<const char*> items)
{
    CStringArray a;
    for (const char* s : items) {
        a.Add(CString(s));
    }
    return a;
}

TEST(Processes, ArgumentsReachTheProgramUnchanged)
{
    // No shell is involved: blanks, quotes and shell syntax arrive as they are.
    const char* hostile = "a b \"c\" ; touch /tmp/never $(id) `id` 'q'";
    // The helper prints one argument per line, so the empty argument shows up as the blank line
    // before "two".
    EXPECT_EQ(run(args_of({"args", hostile, "", "two"})), std::string(hostile) + "\n\ntwo\n");
    DWORD code = 0;
    run(args_of({"exit", "3"}), nullptr, &code);
    EXPECT_EQ(code, 3u);
    // Entries in the block end with a zero byte, and the literal's own terminator adds the empty
    // entry that closes the block. The value "x y" shows that a blank does not end an entry.
    EXPECT_EQ(run(args_of({"env", "ONLY"}), "ONLY=x y\0OTHER=1\0"), "x y\n");
    // The given block replaces the inherited environment instead of adding to it, so HOME is unset
    // in the child.
    EXPECT_EQ(run(args_of({"env", "HOME"}), "ONLY=1\0"), "<unset>\n");
}

TEST(Processes, StartFailuresAndExitCodes)
{
    EXPECT_EQ(StartProcess("/nonexistent/program", nullptr, nullptr), nullptr);
    EXPECT_EQ(StartProcess("", nullptr, nullptr), nullptr);
    auto child = StartProcess(k_child, "sleep", nullptr); // "sleep" without seconds: exit 101
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->Wait(10000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(child->GetExitCode(code));
    EXPECT_EQ(code, 101u);

    // Started in the job (forked by the job's own thread): the same failures, and a program that
    // runs gets its arguments and hands back its exit code.
    auto member_request = [](const char* path, const char* folder) {
        SpawnRequest request;
        request.path = path;
        request.arguments = {"exit", "3"};
        request.folder = folder;
        request.job_member = true;
        return request;
    };
    EXPECT_EQ(SpawnProcess(member_request("/nonexistent/program", "")), nullptr);
    EXPECT_EQ(SpawnProcess(member_request("/", "")), nullptr); // a folder, not a program
    EXPECT_EQ(SpawnProcess(member_request(k_child, "/nonexistent")), nullptr);
    auto member = SpawnProcess(member_request(k_child, "/"));
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->Wait(10000), WAIT_OBJECT_0);
    ASSERT_TRUE(member->GetExitCode(code));
    EXPECT_EQ(code, 3u);

    CStringArray sleep_args = args_of({"sleep", "30"});
    STARTUPINFO startup;
    auto sleeper = StartProcessWithArguments(k_child, sleep_args, startup, nullptr);
    ASSERT_NE(sleeper, nullptr);
    EXPECT_EQ(startup.cb, 68u);
    // Asking a running process for its exit code succeeds and yields STILL_ACTIVE, so success
    // alone does not mean that the process has ended.
    ASSERT_TRUE(sleeper->GetExitCode(code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(sleeper->Wait(0), WAIT_TIMEOUT);
    EXPECT_TRUE(sleeper->Terminate());
    EXPECT_EQ(sleeper->Wait(10000), WAIT_OBJECT_0);
    ASSERT_TRUE(sleeper->GetExitCode(code));
    // A process ended by a signal reports 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(code, 128u + SIGKILL);
}

TEST(Processes, WaitForAnyObjectPollsGroupsOf64)
{
    auto self = ProcessHandle::Open(getpid());
    ASSERT_NE(self, nullptr);
    auto ended = StartProcess(k_child, "exit", nullptr);
    ASSERT_NE(ended, nullptr);
    ASSERT_EQ(ended->Wait(10000), WAIT_OBJECT_0);

    // The array holds plain pointers; self and ended own the handles and must outlive the calls.
    // This process cannot end during the test, so its handle never becomes ready.
    std::vector<ProcessHandle*> handles(100, self.get());
    handles[70] = ended.get();
    const auto start = std::chrono::steady_clock::now();
    // Index 70 lies in the second group, which covers 64 to 99. The first group holds only handles
    // that are not ready, so waiting there for the full 5000 ms would break the time limit checked
    // next.
    EXPECT_EQ(WaitForAnyObject(100, handles.data(), 5000), WAIT_OBJECT_0 + 70);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

    handles[70] = self.get();
    EXPECT_EQ(WaitForAnyObject(100, handles.data(), 20), WAIT_TIMEOUT);
    // A count of zero is a failure, not a timeout, even with a timeout of 0.
    EXPECT_EQ(WaitForAnyObject(0, handles.data(), 0), WAIT_FAILED);
}

// A copy of the child under a name no other process on the machine has, so looking up and
// ending processes by name touches nothing but this test's own children.
class NamedChild {
public:
    NamedChild()
    {
        m_dir = std::filesystem::temp_directory_path() / ("vxproc_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        m_name = "vxchild_" + std::to_string(getpid());
        m_path = m_dir / m_name;
        // copy_file carries the permission bits over, so the copy can be executed. Overwriting
        // copes with a file left behind by an earlier process that had the same id.
        std::filesystem::copy_file(k_child, m_path, std::filesystem::copy_options::overwrite_existing);
    }
    ~NamedChild() { std::filesystem::remove_all(m_dir); }
    const std::string& name() const { return m_name; }
    std::string path() const { return m_path.string(); }

private:
    std::filesystem::path m_dir, m_path;
    std::string m_name;
};

TEST(Processes, FindAndTerminateByName)
{
    NamedChild named;
    EXPECT_FALSE(IsProcessRunning(named.name().c_str()));
    EXPECT_FALSE(TerminateProcessByName(named.name().c_str()));

    // A process never finds itself as "another" instance and never ends itself.
    CStringArray self_args = args_of({"self"});
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    auto self = StartProcessWithHandles(named.path().c_str(), self_args, nullptr, fds[1], -1, -1);
    close(fds[1]);
    ASSERT_NE(self, nullptr);
    char buf[32] = {};
    // One byte of the zeroed buffer stays unused, so the text is terminated for the string
    // comparison.
    ASSERT_GT(read(fds[0], buf, sizeof buf - 1), 0);
    close(fds[0]);
    EXPECT_STREQ(buf, "1 0 0\n");
    self->Wait(10000);

    CStringArray sleep_args = args_of({"sleep", "30"});
    STARTUPINFO startup;
    auto running = StartProcessWithArguments(named.path().c_str(), sleep_args, startup, nullptr);
    ASSERT_NE(running, nullptr);
    // The executable link appears once the child has executed the program.
    PROCESSENTRY32 entry;
    // Polls for at most 200 * 10 ms = 2 seconds. The successful call also fills entry, which the
    // checks below read.
    for (int i = 0; i < 200 && !FindProcessByName(named.name().c_str(), entry); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(entry.th32ProcessID, static_cast<DWORD>(running->pid()));
    EXPECT_EQ(entry.th32ParentProcessID, static_cast<DWORD>(getpid()));
    EXPECT_TRUE(IsOtherInstanceRunning(named.name().c_str()));
    EXPECT_TRUE(TerminateProcessByName(named.name().c_str()));
    EXPECT_EQ(running->Wait(10000), WAIT_OBJECT_0);
}

// Gone, or a zombie that nobody has reaped yet (its new parent reaps when it likes).
bool ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    // The stat file is gone once the process has been reaped, so a failed read means that it
    // ended.
    if (!std::getline(stat, text)) {
        return true;
    }
    // The name in parentheses may itself hold blanks or parentheses, so the state is found from
    // the last one. In "42 (a b) Z 1" that is index 7, and the state is at index 9.
    const size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && (text[paren + 2] == 'Z' || text[paren + 2] == 'X');
}

// Members of the process job end with the process: at a normal exit, at a crash (the crash
// handler ends them), and, for members started in the job, at SIGKILL (the kernel ends them when
// their parent dies).
TEST(Processes, JobMembersEndWithTheProcess)
{
    // The pair "assign" and "kill" is left out, because the kernel ties only members started in
    // the job to the death of their parent.
    const struct {
        const char* how;
        const char* end;
    } cases[] = {{"assign", "exit"}, {"assign", "crash"}, {"member", "exit"}, {"member", "crash"}, {"member", "kill"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " " + c.end);
        system_test::TempFolder crash_folder;
        int out[2], in[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        CStringArray args = args_of({"job", c.how, c.end, crash_folder.path().c_str()});
        auto parent = StartProcessWithHandles(k_child, args, nullptr, out[1], in[0], -1);
        // With the test's copies closed, the read below returns 0 if the helper dies before it
        // writes, and the test fails instead of hanging.
        close(out[1]);
        close(in[0]);
        ASSERT_NE(parent, nullptr);
        char buf[64] = {};
        ASSERT_GT(read(out[0], buf, sizeof buf - 1), 0);
        close(out[0]);
        const pid_t member = static_cast<pid_t>(std::atoi(buf));
        // atoi gives 0 for text that is no number, and kill with 0 or a negative id would address
        // a whole process group, so this has to stop the test first.
        ASSERT_GT(member, 0);
        // Signal 0 delivers nothing and only checks that the process exists. The "go" line is sent
        // afterwards, so the member is seen alive before the helper is told to go on.
        EXPECT_EQ(kill(member, 0), 0) << "the member must run until its job ends";
        ASSERT_EQ(write(in[1], "go\n", 3), 3);
        close(in[1]);
        EXPECT_EQ(parent->Wait(10000), WAIT_OBJECT_0);
        bool gone = false;
        // The member may end slightly after its parent, so this allows up to 500 * 10 ms = 5
        // seconds.
        for (int i = 0; i < 500 && !gone; ++i) {
            gone = ended(member);
            if (!gone) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_TRUE(gone) << "job member " << member << " outlived its job";
        if (!gone) {
            kill(member, SIGKILL);
        }
    }
}

TEST(Processes, RightsOfTheRunningProcess)
{
    EXPECT_EQ(IsProcessElevated(), geteuid() == 0);
    EXPECT_EQ(IsAdministratorByAccessCheck(), geteuid() == 0);
    if (geteuid() == 0) {
        EXPECT_TRUE(IsUserAdministrator());
    }
    // An empty list demands nothing and therefore holds; in a longer list one unknown name makes
    // the whole answer false.
    EXPECT_TRUE(ProcessHoldsPrivileges({}));
    EXPECT_TRUE(ProcessHoldsPrivilege("SeChangeNotifyPrivilege"));
    EXPECT_FALSE(ProcessHoldsPrivilege("SeNoSuchPrivilege"));
    EXPECT_FALSE(ProcessHoldsPrivileges({"SeChangeNotifyPrivilege", "bogus"}));
    EXPECT_TRUE(IsRuntimePackageInstalled());
    std::unique_ptr<ProcessHandle> started;
    // Only root gets a process here. Any other user gets -1, and started stays null.
    const int32_t rc = StartProcessElevated(k_child, "exit", &started);
    if (geteuid() == 0) {
        EXPECT_EQ(rc, 0);
        EXPECT_NE(started, nullptr);
    } else {
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(started, nullptr);
    }
}

} // namespace
