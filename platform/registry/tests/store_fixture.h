// Test support: each test gets its own settings databases through the environment.
#pragma once

#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace registry_test {

class PrivateStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vexlo-settings-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv(registry::kSettingsDirEnv, dir_.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv(registry::kSettingsDirEnv);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string dir_;
};

// Runs `body` in a child process; returns its exit status (the body's result), or -1 when the
// child did not end normally.
inline int run_in_child(const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace registry_test
