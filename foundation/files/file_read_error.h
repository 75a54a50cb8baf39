// The error of a file that opened but whose bytes cannot be read.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace Vexlo {

// Message "cannot read from " followed by the path; keeps the path.
class file_read_error : public std::runtime_error {
public:
    explicit file_read_error(const std::filesystem::path& path)
        : std::runtime_error("cannot read from " + path.string()), path_(path)
    {
    }

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace Vexlo
