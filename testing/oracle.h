// Runs a second, independent implementation (Python scripts, xmllint, PROJ's and GDAL's
// programs) at test time and hands back what it printed: the one process runner of the tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace oracle {

// Output of a shell command line (its standard output only); `ok` is false when it could not
// start or exited with a failure. For callers that report a missing oracle themselves.
inline std::string run(const std::string& command, bool& ok)
{
    std::string out;
    ok = false;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    ok = ::pclose(pipe) == 0;
    return out;
}

// Output of a shell command line (its standard output only); throws when it fails.
inline std::string run(const std::string& command)
{
    bool ok = false;
    std::string out = run(command, ok);
    if (!ok) {
        throw std::runtime_error("failed: " + command);
    }
    return out;
}

// The lines of a program's output, without their line ends.
inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        out.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

// A scratch file that is removed again.
class TempFile {
public:
    TempFile(const std::string& suffix, const std::string& content)
    {
        static int serial = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("vexlo_oracle_" + std::to_string(::getpid()) + "_" + std::to_string(++serial) + suffix);
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~TempFile() { std::filesystem::remove(path_); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// Output of a command whose standard input is `input`, passed through a scratch file.
inline std::string run_with_input(const std::string& command, const std::string& input, bool& ok)
{
    TempFile file(".in", input);
    return run(command + " < '" + file.path() + "'", ok);
}

inline bool have_python()
{
#ifdef VEXLO_PYTHON3
    return true;
#else
    return false;
#endif
}

// The Python 3 interpreter the build found, else Debian's; callers that run it without checking
// have_python() fail where it is missing.
inline std::string interpreter()
{
#ifdef VEXLO_PYTHON3
    return VEXLO_PYTHON3;
#else
    return "/usr/bin/python3";
#endif
}

// Output of a Python 3 script.
inline std::string python(const std::string& script)
{
#ifdef VEXLO_PYTHON3
    TempFile file(".py", script);
    return run(std::string("'") + VEXLO_PYTHON3 + "' '" + file.path() + "'");
#else
    (void)script;
    throw std::runtime_error("no python3");
#endif
}

// Bytes printed by a Python script as one hex string (print(data.hex())).
inline std::vector<uint8_t> python_bytes(const std::string& script)
{
    const std::string hex = python(script);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

} // namespace oracle
