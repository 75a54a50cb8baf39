// Helpers for the system tests: temporary folders and an independent Python oracle.
#pragma once

#include "foundation/system/processes.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace system_test {

// The child program the process tests start, built beside the test program.
inline const std::string k_child_path = vexlo_test::program_beside("system_test_child");
inline const char* const k_child = k_child_path.c_str();

class TempFolder {
public:
    explicit TempFolder(const char* stem = "vexlo sys ")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "XXXXXX")).string();
        m_path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void write_file(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a Python script (no shell) and returns its standard output split into lines. A script
// that cannot start or fails is a failure of the calling test (testing/oracle.h).
inline std::vector<std::string> run_python(const std::string& script, const std::vector<std::string>& args = {})
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe for the python oracle";
        return {};
    }
    SpawnRequest request;
    request.path = vexlo_test::python3();
    request.arguments = {"-c", script};
    request.arguments.insert(request.arguments.end(), args.begin(), args.end());
    request.std_output = fds[1];
    auto child = SpawnProcess(request);
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (child) {
        child->Wait(INFINITE);
        DWORD code = 1;
        EXPECT_TRUE(child->GetExitCode(code) && code == 0) << "the python oracle failed";
    } else {
        ADD_FAILURE() << "cannot start " << vexlo_test::python3();
    }
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) {
            end = out.size();
        }
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace system_test
