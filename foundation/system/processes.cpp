/*
 * Starts, tracks, waits for and ends processes on Linux behind Windows-style calls, and checks
 * what runs and which rights this process has. The StartProcess functions fill a SpawnRequest for
 * SpawnProcess, which uses posix_spawn or, for a job member, hands the fork to one dedicated
 * thread; either way adopt_child wraps the new pid in a ProcessHandle. That handle works through a
 * pidfd, so a reused process id cannot mislead it. Job members are also listed in one shared
 * ProcessJob, whose destructor and EndProcessJobMembers kill them. Lookups by name scan /proc.
 */
#include "foundation/system/processes.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// Gives a descriptor that stays bound to this one process even after its id is reused, or -1 with
// errno set. The kernel makes it close-on-exec, so started programs do not inherit it.
int pidfd_open(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// With a null siginfo the signal is sent as kill() would send it. On failure errno is left for the
// caller; Terminate relies on that.
bool pidfd_kill(int fd, int sig)
{
    return syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) == 0;
}

// "A=1\0B=2\0\0" into a vector of "A=1", "B=2".
std::vector<std::string> environment_entries(const char* block)
{
    std::vector<std::string> entries;
    // The block ends at the first empty string, so a block that starts with a zero byte gives no
    // entries and the child then gets an empty environment. The pointer itself must not be null.
    for (const char* p = block; *p; p += std::strlen(p) + 1) {
        entries.emplace_back(p);
    }
    return entries;
}

// What a job member is started with: everything prepared before the fork, so that the child runs
// only async-signal-safe calls until it executes the program.
struct LaunchOrder {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    // Indexed by the child's descriptor number: 0 input, 1 output, 2 error. A negative entry
    // leaves the inherited descriptor in place.
    int fds[3] = {-1, -1, -1};
    const char* folder = nullptr;
};

// Starts the members of the process job. The kernel's parent-death signal (PR_SET_PDEATHSIG),
// which ends a member when this process dies in any way (SIGKILL included), follows the thread
// that forked the child, not the process: so every member is forked by this one thread, which
// lives as long as the process.
class JobLauncher {
public:
    static JobLauncher& Instance()
    {
        // Never destroyed: its thread must outlive every caller, also during exit.
        static JobLauncher* launcher = new JobLauncher;
        return *launcher;
    }

    // The child's pid, or -1 when it could not be started (nothing is left running then).
    pid_t Launch(const LaunchOrder& order)
    {
        // Two locks with different jobs: m_callerMutex lets one caller at a time through the whole
        // exchange, since there is a single order slot and a single result, while m_mutex guards
        // the fields shared with the thread and is released during the wait.
        std::lock_guard<std::mutex> caller(m_callerMutex);
        std::unique_lock<std::mutex> lock(m_mutex);
        // Only the address is handed over. The order and all it points to may live on the caller's
        // stack, because Launch does not return before the thread has finished with them.
        m_pOrder = &order;
        m_bDone = false;
        m_cvOrder.notify_one();
        m_cvDone.wait(lock, [this] { return m_bDone; });
        m_pOrder = nullptr;
        return m_nResult;
    }

private:
    JobLauncher()
    {
        std::thread([this] { Run(); }).detach();
    }

    // Loops for the life of the process, taking one order per round. The lock is held during the
    // fork and is given up only while waiting for the next order.
    void Run()
    {
        // Signals go to the other threads; the children start with this mask until they reset it.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // Testing m_bDone as well keeps an order from being run twice: after a launch m_pOrder
            // stays set until the caller wakes and clears it, and the thread may get back here
            // first.
            m_cvOrder.wait(lock, [this] { return m_pOrder != nullptr && !m_bDone; });
            m_nResult = ForkAndExec(*m_pOrder);
            m_bDone = true;
            m_cvDone.notify_all();
        }
    }

    // Forks, prepares the child and blocks until the exec has succeeded or failed, so the pid
    // returned belongs to a program that was really started. A child that failed is reaped here
    // before -1 is returned.
    static pid_t ForkAndExec(const LaunchOrder& order)
    {
        // The child reports a failure before or at exec through this pipe; a pipe closed by the
        // exec means the program runs.
        int report[2];
        // Close-on-exec makes a successful execve close the child's write end, which the parent
        // sees as end of file. It also keeps programs started meanwhile by other threads from
        // holding that end open.
        if (pipe2(report, O_CLOEXEC) != 0) {
            return -1;
        }
        // Taken before the fork, so that the child can compare it with its own getppid().
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            auto fail = [&](int error) {
                ssize_t ignored = write(report[1], &error, sizeof error);
                (void)ignored;
                // _exit skips static destructors and exit handlers. With exit() the child would
                // run the destructor of its copy of the process job and kill this process's
                // members.
                _exit(127);
            };
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
                fail(errno);
            }
            if (getppid() != parent) {
                _exit(127); // this process died before the request took hold
            }
            for (int target = 0; target < 3; ++target) {
                const int fd = order.fds[target];
                // dup2 of a descriptor onto itself changes nothing and would leave a close-on-exec
                // flag set, so in that case the flag is cleared instead. A real dup2 gives a copy
                // without the flag.
                if (fd >= 0 && (fd == target ? fcntl(fd, F_SETFD, 0) : dup2(fd, target)) < 0) {
                    fail(errno);
                }
            }
            if (order.folder && chdir(order.folder) != 0) {
                fail(errno);
            }
            // The signal mask survives execve. Without this reset the program would start with the
            // launcher thread's mask, in which all signals are blocked, and SIGTERM, for example,
            // would not reach it.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            // Returns only on failure, so the next line is reached just when the program could not
            // be executed.
            execve(order.path, order.argv, order.envp);
            fail(errno);
        }
        // The parent must give up its own write end first; otherwise the read below would never
        // see end of file after a successful exec.
        close(report[1]);
        if (pid < 0) {
            close(report[0]);
            return -1;
        }
        int error = 0;
        ssize_t n;
        do {
            n = read(report[0], &error, sizeof error);
        } while (n < 0 && errno == EINTR);
        close(report[0]);
        // Bytes in the pipe are the errno of a failed step, so the child is exiting and is reaped
        // at once to leave no zombie. A read of 0 means that exec closed the pipe.
        if (n > 0) {
            waitpid(pid, nullptr, 0);
            return -1;
        }
        return pid;
    }

    std::mutex m_callerMutex;
    std::mutex m_mutex;
    std::condition_variable m_cvOrder;
    std::condition_variable m_cvDone;
    const LaunchOrder* m_pOrder = nullptr;
    bool m_bDone = false;
    pid_t m_nResult = -1;
};

} // namespace

// Takes over a child just started and not yet reaped; its id cannot pass to another process before
// that, so the pidfd refers to the right one. The handle is marked as a child, which lets it
// collect the exit code. On failure the child is ended and null is returned.
std::unique_ptr<ProcessHandle> adopt_child(pid_t pid)
{
    const int fd = pidfd_open(pid);
    if (fd < 0) {
        // The child exists (we just made it); without a pidfd it cannot be tracked safely.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return nullptr;
    }
    return std::unique_ptr<ProcessHandle>(new ProcessHandle(pid, fd, true));
}

std::unique_ptr<ProcessHandle> SpawnProcess(const SpawnRequest& request)
{
    if (request.path.empty()) {
        return nullptr;
    }
    std::vector<std::string> argv_text;
    argv_text.push_back(request.path);
    argv_text.insert(argv_text.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only after argv_text is complete: a later insertion could move the
    // strings and leave argv pointing at freed memory. The environment below is built in the same
    // order for the same reason.
    for (auto& a : argv_text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> env_text;
    std::vector<char*> envp;
    char** env = environ;
    // A given block replaces the environment as a whole and is not merged with the current one;
    // without a block the child gets this process's own.
    if (request.environment) {
        env_text = environment_entries(request.environment);
        for (auto& e : env_text) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        env = envp.data();
    }

    const int fds[3] = {request.std_input, request.std_output, request.std_error};
    if (request.job_member) {
        LaunchOrder order;
        order.path = request.path.c_str();
        order.argv = argv.data();
        order.envp = env;
        std::copy(fds, fds + 3, order.fds);
        order.folder = request.folder.empty() ? nullptr : request.folder.c_str();
        const pid_t pid = JobLauncher::Instance().Launch(order);
        if (pid < 0) {
            return nullptr;
        }
        auto child = adopt_child(pid);
        if (child) {
            // Listing the child lets EndProcessJobMembers and the job's destructor end it. The
            // parent-death signal was already set in the child before its exec and does not depend
            // on this list.
            AssignToProcessJob(*child);
        }
        return child;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int target = 0; target < 3; ++target) {
        if (fds[target] >= 0) {
            posix_spawn_file_actions_adddup2(&actions, fds[target], target);
        }
    }
    if (!request.folder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, request.folder.c_str());
    }
    pid_t pid = -1;
    // posix_spawn returns the error number itself instead of setting errno, so success is tested
    // as rc == 0.
    const int rc = posix_spawn(&pid, request.path.c_str(), &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return nullptr;
    }
    return adopt_child(pid);
}

// Splits by the Windows quoting rules: blanks and tabs part arguments unless quoted, and
// backslashes are special only before a quote. For example, "a ""b"" c" d gives two arguments, a
// "b" c and d. An empty pair of quotes gives an empty argument, and an unclosed quote runs to the
// end of the line.
std::vector<std::string> SplitCommandLine(const std::string& line)
{
    std::vector<std::string> out;
    size_t i = 0;
    const size_t n = line.size();
    while (true) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '\\') {
                size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                // Before a quote each pair of backslashes stands for one. Three and a quote give
                // one backslash and a literal quote; two and a quote give one backslash, and the
                // quote stays unread so that the next round opens or closes quoting with it.
                // Elsewhere backslashes are kept as they are, as in C:\dir.
                if (i < n && line[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        arg.push_back('"');
                        ++i;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
            } else if (line[i] == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg.push_back('"'); // "" inside quotes is a literal quote
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg.push_back(line[i++]);
            }
        }
        out.push_back(std::move(arg));
    }
    return out;
}

namespace {

// Common last step of the StartProcess functions. The folder and job_member fields are not set
// here and keep the defaults of SpawnRequest.
std::unique_ptr<ProcessHandle> spawn(const CString& path, const std::vector<std::string>& arguments,
                                     const char* environment, int in, int out, int err)
{
    SpawnRequest request;
    request.path = path.GetString();
    request.arguments = arguments;
    request.environment = environment;
    request.std_input = in;
    request.std_output = out;
    request.std_error = err;
    return SpawnProcess(request);
}

} // namespace

ProcessHandle::~ProcessHandle()
{
    if (m_child && !m_reaped) {
        // Reap the child if it has ended, so it does not linger as a zombie; a running child
        // is left running (closing a handle never ends a process).
        siginfo_t info{};
        // WNOHANG keeps the destructor from blocking, and P_PIDFD limits the wait to this child,
        // so the exit status of another child is not taken by mistake.
        waitid(P_PIDFD, static_cast<id_t>(m_fd), &info, WEXITED | WNOHANG);
    }
    close(m_fd);
}

// For a process that need not be our child: it can be waited for and terminated, but GetExitCode
// returns false, since only a parent may collect the status. Ids of 0 or less are refused because
// they do not name a single process.
std::unique_ptr<ProcessHandle> ProcessHandle::Open(pid_t pid)
{
    if (pid <= 0) {
        return nullptr;
    }
    const int fd = pidfd_open(pid);
    if (fd < 0) {
        return nullptr;
    }
    return std::unique_ptr<ProcessHandle>(new ProcessHandle(pid, fd, false));
}

// A pidfd becomes readable when its process ends, so poll serves as the wait. This does not reap
// the child; its exit code can still be read afterwards.
DWORD ProcessHandle::Wait(DWORD timeout_ms) const
{
    pollfd p{m_fd, POLLIN, 0};
    for (;;) {
        // INFINITE becomes -1, poll's value for no limit. Other values are capped at INT32_MAX,
        // because a larger one would turn negative in the cast and also wait without end.
        const int rc = poll(&p, 1, timeout_ms == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(timeout_ms, INT32_MAX)));
        if (rc > 0) {
            return WAIT_OBJECT_0;
        }
        if (rc == 0) {
            return WAIT_TIMEOUT;
        }
        if (errno != EINTR) {
            return WAIT_FAILED;
        }
    }
}

// Does not block. The status can be collected from the kernel only once, so it is stored in
// m_exitCode and later calls answer from there.
bool ProcessHandle::GetExitCode(DWORD& code)
{
    if (!m_child) {
        return false;
    }
    if (!m_reaped) {
        siginfo_t info{};
        if (waitid(P_PIDFD, static_cast<id_t>(m_fd), &info, WEXITED | WNOHANG) != 0) {
            return false;
        }
        // With WNOHANG, waitid also succeeds while the child still runs and then leaves si_pid at
        // 0. That is why info is zeroed first; code then receives m_exitCode as it stood.
        if (info.si_pid != 0) {
            m_reaped = true;
            // A child ended by a signal gets 128 plus the signal number, as in a shell: SIGKILL is
            // 9 and gives 137.
            m_exitCode = info.si_code == CLD_EXITED ? static_cast<DWORD>(info.si_status)
                                                    : static_cast<DWORD>(128 + info.si_status);
        }
    }
    code = m_exitCode;
    return true;
}

// Only sends SIGKILL and does not wait for the end; call Wait for that. A process that is already
// gone counts as success.
bool ProcessHandle::Terminate()
{
    return pidfd_kill(m_fd, SIGKILL) || errno == ESRCH;
}

std::unique_ptr<ProcessHandle> StartProcess(const CString& path, const char* arguments, const char* environment)
{
    std::vector<std::string> args;
    if (arguments) {
        args.emplace_back(arguments);
    }
    return spawn(path, args, environment, -1, -1, -1);
}

// The startup record is changed for the caller too: cb is set, and one handle of 0 or more is
// enough to switch on STARTF_USESTDHANDLES. Without that flag all three handles are passed on as
// -1.
std::unique_ptr<ProcessHandle> StartProcessWithArguments(const CString& path, const CStringArray& arguments,
                                                         STARTUPINFO& startup, const char* environment)
{
    std::vector<std::string> args;
    for (INT_PTR i = 0; i < arguments.GetSize(); ++i) {
        args.emplace_back(arguments[i].GetString(), static_cast<size_t>(arguments[i].GetLength()));
    }
    if (startup.hStdInput >= 0 || startup.hStdOutput >= 0 || startup.hStdError >= 0) {
        startup.dwFlags |= STARTF_USESTDHANDLES;
    }
    startup.cb = 68; // the size of the start-up record the suite's programs expect
    const bool use = startup.dwFlags & STARTF_USESTDHANDLES;
    return spawn(path, args, environment, use ? startup.hStdInput : -1, use ? startup.hStdOutput : -1,
                 use ? startup.hStdError : -1);
}

// Mind the parameter order: output comes before input, unlike the descriptor numbers 0, 1, 2.
std::unique_ptr<ProcessHandle> StartProcessWithHandles(const CString& path, const CStringArray& arguments,
                                                       const char* environment, int std_output, int std_input,
                                                       int std_error)
{
    STARTUPINFO startup;
    startup.hStdOutput = std_output;
    startup.hStdInput = std_input;
    startup.hStdError = std_error;
    return StartProcessWithArguments(path, arguments, startup, environment);
}

// Does not raise any rights: it starts the program only if this process already runs as root,
// whose rights the child inherits. Returns 0 on success and -1 otherwise, leaving *process
// untouched on failure. If process is null the handle is dropped, which does not end the child.
int32_t StartProcessElevated(const CString& path, const char* arguments, std::unique_ptr<ProcessHandle>* process)
{
    if (!IsProcessElevated()) {
        return -1;
    }
    auto started = StartProcess(path, arguments, nullptr);
    if (!started) {
        return -1;
    }
    if (process) {
        *process = std::move(started);
    }
    return 0;
}

// The pidfds of the members, in an array that only grows: the crash handler reads it without a
// lock (count first, then the array, which is published before the count that needs it; replaced
// arrays are kept until the job ends, since a handler may still be reading one).
class ProcessJob {
public:
    ~ProcessJob() { KillMembers(); }

    bool Add(const ProcessHandle& process)
    {
        // The job keeps its own duplicate, so the caller may destroy its ProcessHandle at any time
        // without taking the member off the list.
        const int fd = fcntl(process.fd(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        const int n = m_nCount.load(std::memory_order_relaxed);
        if (n == m_nCapacity) {
            // Grows from 0 to 16, then doubles to 32, 64 and so on. Failed allocations are turned
            // into a false result, after the duplicate descriptor has been closed.
            const int capacity = std::max(16, 2 * m_nCapacity);
            std::unique_ptr<int[]> owned(new (std::nothrow) int[static_cast<size_t>(capacity)]);
            int* grown = owned.get();
            // Ownership goes to m_arrays before the array is published, so a failure here leaves
            // the old array and the count in use unchanged.
            if (!grown || !keep(std::move(owned))) {
                close(fd);
                return false;
            }
            if (int* old = m_pFds.load(std::memory_order_relaxed)) {
                std::copy(old, old + n, grown);
            }
            m_pFds.store(grown, std::memory_order_release);
            m_nCapacity = capacity;
        }
        m_pFds.load(std::memory_order_relaxed)[n] = fd;
        // Stored last and with release order: a handler that reads the new count is then sure to
        // see the array and the descriptor belonging to it.
        m_nCount.store(n + 1, std::memory_order_release);
        return true;
    }

    // Async-signal-safe: one system call per member.
    void EndMembersNow()
    {
        // Acquire pairs with the release in Add. Reading the array first could pair an old,
        // shorter array with a newer count and run past its end.
        const int n = m_nCount.load(std::memory_order_acquire);
        const int* fds = m_pFds.load(std::memory_order_acquire);
        for (int i = 0; i < n; ++i) {
            pidfd_kill(fds[i], SIGKILL);
        }
    }

    void KillMembers()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int n = m_nCount.load(std::memory_order_relaxed);
        // The count goes to 0 before the descriptors are closed, so that a reader starting later
        // does not use closed numbers. The capacity stays, and later members reuse the array from
        // the front.
        m_nCount.store(0, std::memory_order_release);
        int* fds = m_pFds.load(std::memory_order_relaxed);
        for (int i = 0; i < n; ++i) {
            pidfd_kill(fds[i], SIGKILL);
            close(fds[i]);
        }
    }

private:
    // Every array the members have been listed in, the current one last.
    bool keep(std::unique_ptr<int[]> array)
    {
        try {
            m_arrays.push_back(std::move(array));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    std::mutex m_mutex;
    std::atomic<int*> m_pFds{nullptr};
    std::atomic<int> m_nCount{0};
    // Used only under m_mutex, as is m_arrays, so neither has to be atomic; the handler reads just
    // the two fields above.
    int m_nCapacity = 0;
    std::vector<std::unique_ptr<int[]>> m_arrays;
};

namespace {
// Set once the job exists, for the crash handler, which must not construct it.
std::atomic<ProcessJob*> g_job{nullptr};
} // namespace

ProcessJob* GetProcessJob()
{
    // Destroyed at normal process exit, which ends every member still running.
    static ProcessJob job;
    g_job.store(&job, std::memory_order_release);
    return &job;
}

void EndProcessJobMembers()
{
    // Null until GetProcessJob has run for the first time; there are no members then and nothing
    // is done.
    if (ProcessJob* job = g_job.load(std::memory_order_acquire)) {
        job->EndMembersNow();
    }
}

bool AssignToProcessJob(const ProcessHandle& process)
{
    ProcessJob* job = GetProcessJob();
    return job && job->Add(process);
}

// Returns WAIT_OBJECT_0 plus the index of an ended process, WAIT_TIMEOUT, or WAIT_FAILED for an
// empty list, a null handle or a failed poll.
DWORD WaitForAnyObject(DWORD count, ProcessHandle* const* handles, DWORD timeout_ms)
{
    if (count == 0 || !handles) {
        return WAIT_FAILED;
    }
    constexpr DWORD group = 64;
    for (DWORD start = 0; start < count; start += group) {
        const DWORD n = std::min(group, count - start);
        std::vector<pollfd> fds(n);
        for (DWORD i = 0; i < n; ++i) {
            if (!handles[start + i]) {
                return WAIT_FAILED;
            }
            fds[i] = {handles[start + i]->fd(), POLLIN, 0};
        }
        const bool last = start + n >= count;
        const int wait = !last ? 0 : timeout_ms == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(timeout_ms, INT32_MAX));
        int rc;
        do {
            rc = poll(fds.data(), n, wait);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) {
            return WAIT_FAILED;
        }
        for (DWORD i = 0; i < n && rc > 0; ++i) {
            if (fds[i].revents) {
                // The index counts over the whole list, not within the group: the seventh handle
                // of the second group gives 64 + 6 = 70. If several in a group have ended, the
                // lowest index wins.
                return WAIT_OBJECT_0 + start + i;
            }
        }
    }
    return WAIT_TIMEOUT;
}

namespace {

// Executable file name (no folder) of a process of this user; empty when it is not ours or
// cannot be read.
std::string exe_name_of(pid_t pid)
{
    const std::string base = "/proc/" + std::to_string(pid);
    struct stat st {};
    if (stat(base.c_str(), &st) != 0 || st.st_uid != getuid()) {
        return {};
    }
    char target[4096];
    const ssize_t n = readlink((base + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0) {
        return {};
    }
    std::string path(target, static_cast<size_t>(n));
    // The kernel adds this to the link when the program's file was removed or replaced while
    // running. Cutting it off lets a process still be found by name after its program was updated.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
        path.resize(path.size() - deleted.size());
    }
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns 0 when the file cannot be read or parsed. For a line such as 12 (a) b) S 7, the text
// after the last parenthesis yields state S and parent 7.
pid_t parent_of(pid_t pid)
{
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat_file, line);
    // The command name in parentheses may hold blanks: the fields after it follow the last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream rest(line.substr(close + 1));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    return ppid;
}

std::vector<pid_t> process_ids()
{
    std::vector<pid_t> ids;
    DIR* dir = opendir("/proc");
    if (!dir) {
        return ids;
    }
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long v = std::strtol(e->d_name, &end, 10);
        // Accepts only names that are a positive number to their last character, which drops
        // entries such as self or meminfo.
        if (end && *end == '\0' && v > 0) {
            ids.push_back(static_cast<pid_t>(v));
        }
    }
    closedir(dir);
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

// Matches the whole file name, case included, among this user's processes, the calling one too.
// Ids are tried in ascending order, so the lowest match is returned; entry is not changed when
// none is found.
bool FindProcessByName(const char* exe_name, PROCESSENTRY32& entry)
{
    if (!exe_name || !*exe_name) {
        return false;
    }
    for (pid_t pid : process_ids()) {
        if (exe_name_of(pid) == exe_name) {
            entry.th32ProcessID = static_cast<DWORD>(pid);
            entry.th32ParentProcessID = static_cast<DWORD>(parent_of(pid));
            entry.szExeFile = exe_name;
            return true;
        }
    }
    return false;
}

bool IsProcessRunning(const char* exe_name)
{
    PROCESSENTRY32 entry;
    return FindProcessByName(exe_name, entry);
}

bool IsOtherInstanceRunning(const char* exe_name)
{
    PROCESSENTRY32 entry;
    return FindProcessByName(exe_name, entry) && entry.th32ProcessID != static_cast<DWORD>(getpid());
}

// Ends at most one process, the match with the lowest id, and never the calling one. False means
// that nothing matched, that the match vanished meanwhile or that the signal could not be sent.
bool TerminateProcessByName(const char* exe_name)
{
    if (!exe_name || !*exe_name) {
        return false;
    }
    for (pid_t pid : process_ids()) {
        if (pid == getpid() || exe_name_of(pid) != exe_name) {
            continue;
        }
        auto handle = ProcessHandle::Open(pid);
        // Check the name again through the opened handle's process: the id may have been reused
        // between the listing and the open.
        if (!handle || exe_name_of(pid) != exe_name) {
            return false;
        }
        // The signal goes through the descriptor opened above, so it cannot hit a stranger even if
        // the id is reused after the name check.
        return handle->Terminate();
    }
    return false;
}

bool IsProcessElevated()
{
    return geteuid() == 0;
}

// True for root or a member of a group that customarily may use administrator rights. It tells
// what the user could obtain, whereas IsProcessElevated tells what the process has now.
bool IsUserAdministrator()
{
    if (geteuid() == 0) {
        return true;
    }
    // A size of 0 asks only for the number of groups. The second call must return the same number;
    // otherwise the list is not used.
    const int n = getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(n, 0)));
    if (n > 0 && getgroups(n, groups.data()) == n) {
        for (gid_t g : groups) {
            if (const group* gr = getgrgid(g)) {
                const std::string name = gr->gr_name;
                if (name == "sudo" || name == "wheel" || name == "admin") {
                    return true;
                }
            }
        }
    }
    return false;
}

bool IsAdministratorByAccessCheck()
{
    // Access that only the administrator has: the effective user is root.
    return geteuid() == 0;
}

namespace {

// Linux capability bit of a privilege name; -1 when unknown, -2 for a privilege every process holds.
int capability_of(const std::string& name)
{
    static const std::map<std::string, int> caps = {
        {"CAP_CHOWN", 0}, {"CAP_DAC_OVERRIDE", 1}, {"CAP_DAC_READ_SEARCH", 2}, {"CAP_FOWNER", 3},
        {"CAP_KILL", 5}, {"CAP_SETGID", 6}, {"CAP_SETUID", 7}, {"CAP_NET_BIND_SERVICE", 10},
        {"CAP_NET_ADMIN", 12}, {"CAP_NET_RAW", 13}, {"CAP_IPC_LOCK", 14}, {"CAP_SYS_MODULE", 16},
        {"CAP_SYS_PTRACE", 19}, {"CAP_SYS_ADMIN", 21}, {"CAP_SYS_BOOT", 22}, {"CAP_SYS_NICE", 23},
        {"CAP_SYS_RESOURCE", 24}, {"CAP_SYS_TIME", 25},
        // The Windows names of the same rights.
        {"SeBackupPrivilege", 2}, {"SeRestorePrivilege", 1}, {"SeTakeOwnershipPrivilege", 3},
        {"SeDebugPrivilege", 19}, {"SeShutdownPrivilege", 22}, {"SeRemoteShutdownPrivilege", 22},
        {"SeSystemtimePrivilege", 25}, {"SeTimeZonePrivilege", 25}, {"SeLoadDriverPrivilege", 16},
        {"SeIncreaseBasePriorityPrivilege", 23}, {"SeLockMemoryPrivilege", 14},
        {"SeIncreaseQuotaPrivilege", 24}, {"SeTcbPrivilege", 21}, {"SeSecurityPrivilege", 21},
        {"SeChangeNotifyPrivilege", -2},
    };
    const auto it = caps.find(name);
    return it == caps.end() ? -1 : it->second;
}

bool permitted_capabilities(uint64_t& mask)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapPrm:", 0) == 0) {
            // Skips the seven characters of the label; stoull passes over the blank after it and
            // reads the mask as hexadecimal.
            mask = std::stoull(line.substr(7), nullptr, 16);
            return true;
        }
    }
    return false;
}

} // namespace

// True only if all the names are held. An unknown name or an unreadable mask gives false; an empty
// list gives true once the mask has been read. The permitted set is tested, so a capability counts
// even if it is not in effect at the moment.
bool ProcessHoldsPrivileges(const std::vector<std::string>& names)
{
    uint64_t mask = 0;
    if (!permitted_capabilities(mask)) {
        return false;
    }
    for (const auto& name : names) {
        const int cap = capability_of(name);
        if (cap == -1) {
            return false;
        }
        // Negative here can only be -2, which needs no bit. Otherwise the number is a bit
        // position: SeDebugPrivilege is 19 and needs 0x80000 in the mask.
        if (cap >= 0 && !((mask >> cap) & 1u)) {
            return false;
        }
    }
    return true;
}

bool ProcessHoldsPrivilege(const std::string& name)
{
    return ProcessHoldsPrivileges({name});
}

bool IsRuntimePackageInstalled()
{
    // RTLD_NOLOAD only finds a copy that is already in the process. The second attempt looks for
    // the library on the system, which matters when the C++ runtime was linked in statically.
    void* lib = dlopen("libstdc++.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!lib) {
        lib = dlopen("libstdc++.so.6", RTLD_LAZY);
    }
    if (!lib) {
        return false;
    }
    // Either dlopen took a reference; this gives it back, so the check does not keep the library
    // loaded.
    dlclose(lib);
    return true;
}
