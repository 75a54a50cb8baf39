// An ordered list of stream files of which at most a set number are kept open: the least
// recently used one is closed when another must open, and a closed one is reopened (same
// path, mode and position) when it is asked for again. The pool does not own its files
// unless Clear is told to delete them. One thread at a time.
#pragma once

#include "serialization/genbin2/file.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace Vexlo::GenBin2 {

class FilePool {
public:
    FilePool() = default;
    explicit FilePool(File* file);
    explicit FilePool(const std::vector<File*>& files);
    ~FilePool() = default;
    FilePool(const FilePool&) = delete;
    FilePool& operator=(const FilePool&) = delete;

    // Takes effect only while the pool holds no file.
    void SetLimit(uint32_t limit);
    uint32_t Limit() const { return limit_; }
    void AddFile(File* file);
    void AddFiles(const std::vector<File*>& files);
    // The file at the index (below Size()), opened when it can be and marked most recently used.
    File* GetFile(uint32_t index);
    void TouchFile(uint32_t index, bool reopen);
    void CloseOldest(uint32_t count);
    void Clear(bool delete_files);

    uint32_t Size() const { return static_cast<uint32_t>(files_.size()); }
    // Through GetFile while the pool tracks open files, else the list element as it is.
    File* UseFile(uint32_t index)
    {
        if (index >= files_.size()) {
            return nullptr;
        }
        return recent_.empty() ? files_[index] : GetFile(index);
    }
    // The list element without any bookkeeping.
    File* FileAt(uint32_t index) const { return files_.at(index); }
    const std::deque<uint32_t>& RecentlyUsed() const { return recent_; }

private:
    void close_back();

    std::vector<File*> files_;
    std::deque<uint32_t> recent_;
    uint32_t limit_ = 100;
};

} // namespace Vexlo::GenBin2
