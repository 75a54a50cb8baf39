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

// Owns a scratch folder <base>/vexlo_bench_<pid>_<name>, in /dev/shm where it exists (so that
// files written there measure the program, not the disk) or else the temporary folder; removed
// with everything in it when destroyed.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name)
    {
        std::error_code error;
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
        path = base / ("vexlo_bench_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::create_directories(path, error);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::filesystem::path path;
};

} // namespace vexlo_bench
