// The error of a file that cannot be opened for reading.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace Vexlo {

// Message "cannot open " followed by the path; keeps the path.
class file_open_error : public std::runtime_error {
public:
    explicit file_open_error(const std::filesystem::path& path)
        : std::runtime_error("cannot open " + path.string()), path_(path)
    {
    }

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace Vexlo
