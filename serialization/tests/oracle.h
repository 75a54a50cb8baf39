// Runs a second, independent implementation (Python's struct and expat modules, xmllint) at
// test time and hands back what it printed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "testing/oracle.h"

namespace oracle {

// Output of a shell command line (its standard output only); throws when it fails.
inline std::string run(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot start: " + command);
    }
    std::string out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    if (::pclose(pipe) != 0) {
        throw std::runtime_error("failed: " + command);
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

// True when Debian's python3 is there. A missing one is a failure of the calling test (or only a
// note with VEXLO_ALLOW_MISSING_ORACLES=1), so a test that skips on false never passes silently.
inline bool have_python()
{
    return vexlo_test::oracle_present(vexlo_test::program_available(vexlo_test::python3()),
                                      "python3 (package python3)");
}

// Output of a Python 3 script (Debian's python3, see testing/oracle.h).
inline std::string python(const std::string& script)
{
    TempFile file(".py", script);
    return run(std::string("'") + vexlo_test::python3() + "' '" + file.path() + "'");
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
