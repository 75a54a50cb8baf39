// One scratch file per fuzzing process: the loaders read files by name, so each input is written
// there first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fuzz_scratch {

// Created on first use, removed when the process ends.
struct scratch {
    scratch()
    {
        path = (std::filesystem::temp_directory_path() / "vexlo_fuzz_XXXXXX").string();
        const int fd = ::mkstemp(path.data());
        if (fd >= 0) {
            ::close(fd);
        }
    }
    ~scratch()
    {
        std::error_code error;
        std::filesystem::remove(path, error);
    }
    std::string path;
};

inline const std::string& path()
{
    static const scratch file;
    return file.path;
}

inline const std::string& write(const uint8_t* data, size_t size)
{
    std::ofstream(path(), std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                   static_cast<std::streamsize>(size));
    return path();
}

} // namespace fuzz_scratch
