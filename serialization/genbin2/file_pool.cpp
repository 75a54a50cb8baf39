/*
 * Keeps the number of open files down by holding the indexes of tracked files in recent_, newest
 * at the front and oldest at the back. Tracking starts once AddFile brings the list to the limit,
 * AddFiles fills an empty pool beyond it, or GetFile is called. From then on GetFile moves an
 * index to the front, and TouchFile closes files from the back before it opens another.
 */
#include "serialization/genbin2/file_pool.h"

#include <algorithm>

namespace Vexlo::GenBin2 {

FilePool::FilePool(File* file)
{
    AddFile(file);
}

FilePool::FilePool(const std::vector<File*>& files)
{
    AddFiles(files);
}

void FilePool::SetLimit(uint32_t limit)
{
    if (files_.empty()) {
        limit_ = limit;
    }
}

void FilePool::AddFile(File* file)
{
    files_.push_back(file);
    if (files_.size() < limit_) {
        return;
    }
    if (!recent_.empty()) {
        if (file != nullptr && file->is_open()) {
            TouchFile(Size() - 1, false);
        }
        return;
    }
    for (uint32_t i = 0; i < Size(); ++i) {
        if (files_[i] != nullptr && files_[i]->is_open()) {
            recent_.push_front(i);
        }
    }
}

void FilePool::AddFiles(const std::vector<File*>& files)
{
    if (!files_.empty()) {
        for (File* file : files) {
            AddFile(file);
        }
        return;
    }
    files_ = files;
    if (files_.size() <= limit_) {
        return;
    }
    // Later indexes end up nearer the front, so the surplus closed below is taken from the start
    // of the list.
    for (uint32_t i = 0; i < Size(); ++i) {
        if (files_[i] != nullptr && files_[i]->is_open()) {
            recent_.push_front(i);
        }
    }
    while (recent_.size() > limit_) {
        close_back();
    }
}

// Needs a non-empty recent_, which the callers check first.
void FilePool::close_back()
{
    const uint32_t index = recent_.back();
    recent_.pop_back();
    if (index < files_.size() && files_[index] != nullptr) {
        files_[index]->close();
    }
}

void FilePool::TouchFile(uint32_t index, bool reopen)
{
    // Leaves room for the index pushed below: with a limit of 3 and 3 tracked, one is closed. A
    // limit of 0 still admits one file.
    while (!recent_.empty() && recent_.size() >= std::max<uint32_t>(limit_, 1)) {
        close_back();
    }
    File* file = index < files_.size() ? files_[index] : nullptr;
    if (reopen && file != nullptr && !file->is_open()) {
        if (!file->reopen()) {
            // Closing up to ten more files frees handles for a second try. If that fails too, the
            // index is tracked all the same and GetFile returns a closed file.
            CloseOldest(10);
            file->reopen();
        }
    }
    recent_.push_front(index);
}

File* FilePool::GetFile(uint32_t index)
{
    if (index >= files_.size()) {
        return nullptr;
    }
    if (recent_.empty()) {
        TouchFile(index, true);
        return files_[index];
    }
    auto it = std::find(recent_.begin(), recent_.end(), index);
    if (it == recent_.begin()) {
        return files_[index];
    }
    if (it != recent_.end()) {
        recent_.erase(it);
        recent_.push_front(index);
        return files_[index];
    }
    TouchFile(index, true);
    return files_[index];
}

void FilePool::CloseOldest(uint32_t count)
{
    while (count-- > 0 && !recent_.empty()) {
        close_back();
    }
}

void FilePool::Clear(bool delete_files)
{
    if (delete_files) {
        for (File* file : files_) {
            delete file;
        }
    }
    files_.clear();
    recent_.clear();
}

} // namespace Vexlo::GenBin2
