// Model files opened once per process and shared by every loader that reads them.
//
// A grid loader keeps its file open while it reads windows of a large grid, and copies of
// loaders (one per sub-grid, one per copy of an operation) read the same file again and again.
// Here a path opens one descriptor shared by all loaders; reads are positioned (pread), so
// nothing is reopened or re-sought per window, and the whole content, once read, is shared.
// An entry is kept only while a loader holds it; a file that changed on disk (other size,
// modification time or inode) is opened afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Vexlo::geo2 {

class grid_file {
public:
    // The shared open file of that path; null when it cannot be opened as a regular file.
    static std::shared_ptr<grid_file> open(const std::filesystem::path& path);

    ~grid_file();
    grid_file(const grid_file&) = delete;
    grid_file& operator=(const grid_file&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Bytes at opening.
    uint64_t size() const { return size_; }
    // Device, inode, size and modification time at opening, as text: equal texts name the same
    // unchanged file.
    std::string identity_text() const;
    // Copies up to n bytes from the offset; answers how many were copied (fewer at the end of the
    // file, 0 beyond it or on a read error).
    size_t read_at(uint64_t offset, void* out, size_t n) const;
    // The whole file, read on the first call and shared afterwards. Throws Vexlo::file_read_error
    // when it cannot be read.
    std::shared_ptr<const std::vector<uint8_t>> content() const;

private:
    struct identity {
        uint64_t device = 0;
        uint64_t inode = 0;
        uint64_t size = 0;
        int64_t modified_ns = 0;
        bool operator==(const identity&) const = default;
    };

    grid_file(std::filesystem::path path, int descriptor, const identity& id);

    std::filesystem::path path_;
    int descriptor_ = -1;
    uint64_t size_ = 0;
    identity identity_;
    mutable std::mutex content_lock_;
    mutable std::shared_ptr<const std::vector<uint8_t>> content_;
};

} // namespace Vexlo::geo2
