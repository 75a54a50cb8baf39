// Test support: a private object folder per test, and a peer process started from the tests.
#pragma once

#include "platform/ipc/namespace.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ipc_test {

// Gives the test its own object folder through the environment and removes it afterwards.
class PrivateFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/dev/shm/vexlo-ipc-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base_ = tmpl;
        dir_ = base_ + "/ns";
        setenv(ipc::kNamespaceEnv, dir_.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv(ipc::kNamespaceEnv);
        std::error_code ec;
        std::filesystem::remove_all(base_, ec);
    }
    // Names of the files left in the folder.
    std::vector<std::string> files() const
    {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir_, ec))
            out.push_back(e.path().filename().string());
        return out;
    }
    std::string base_;
    std::string dir_;
};

// The test's peer program, built beside the test program; its file name comes in as
// IPC_PEER_NAME (defined for the programs that have a peer), so no absolute build path is
// compiled into the test.
#ifdef IPC_PEER_NAME
inline std::string peer_path()
{
    return vexlo_test::program_beside(IPC_PEER_NAME);
}
#endif

// A child process running `path` with `args`; killed (SIGKILL) and reaped on destruction.
class Peer {
public:
    Peer(const std::string& path, const std::vector<std::string>& args)
    {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
    }
    ~Peer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int st = 0;
            waitpid(pid_, &st, 0);
        }
    }
    pid_t pid() const { return pid_; }
    void kill_now()
    {
        kill(pid_, SIGKILL);
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
    }
    // Exit status, or -1 when it did not end normally.
    int join()
    {
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    // The same within `ms` milliseconds; -2 (and the process killed) when it did not end by then.
    int join_within(int ms)
    {
        for (int waited = 0;; waited += 5) {
            int st = 0;
            const pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
            if (r < 0 || waited >= ms) {
                kill_now();
                return -2;
            }
            usleep(5000);
        }
    }
    // True while it runs; false once it ended (and it is then reaped, `status` its exit status
    // or minus the signal that ended it).
    bool running(int& status)
    {
        int st = 0;
        if (pid_ <= 0 || waitpid(pid_, &st, WNOHANG) != pid_)
            return pid_ > 0;
        pid_ = -1;
        status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? -WTERMSIG(st) : -1;
        return false;
    }

private:
    pid_t pid_ = -1;
};

} // namespace ipc_test
