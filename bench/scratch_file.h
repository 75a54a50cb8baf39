// Shared by the benchmarks: files they make in the temporary folder, named after the process so
// that runs side by side do not meet, and removed again when the program ends.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace vexlo_bench {

// <temporary folder>/vexlo_bench_<pid>_<name>
inline std::filesystem::path scratch_path(const std::string& name)
{
    return std::filesystem::temp_directory_path() / ("vexlo_bench_" + std::to_string(::getpid()) + "_" + name);
}

// Owns a scratch file: removes it when destroyed (a function-local static: at program end).
struct ScratchFile {
    std::filesystem::path path;
    ~ScratchFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

} // namespace vexlo_bench
