// A read-only back-end that reads with positional reads (pread) into a window of its own,
// for readers that walk a stream file front to back.
//
// Why not a memory map: a mapping freezes the file's size at open, and a page of it that
// another program cuts off (a file truncated under the reader) raises SIGBUS on touch. Here
// every byte comes from a pread of the file as it is at that moment: a read at or past the
// end known so far simply asks the system again, so a file still being written keeps growing
// for this reader, and a file cut short gives a short read (the caller's clean failure),
// never a signal.
//
// The window: a read that misses it fills it from the read's position with window_size()
// bytes. While reads go on forward from the window's end (a reader walking records), each
// fill doubles the size, from kFirstWindow up to kLargestWindow, so that a long walk costs a
// system call per MiB; a jump elsewhere (a reader fetching records by position) starts again
// at kFirstWindow, so that scattered reads never pay for a MiB each. A read at least as large
// as the window goes straight into the caller's memory.
//
// Bytes already in the window are served as they were read: a record the writer patched in
// place since (a link, the stream index) is seen as it was until the window moves on. The
// reader's own view of a file is fixed at open anyway (its stream index), as with the other
// back-ends.
//
// Positions are byte offsets from the start; seeks past the end are allowed (reads there
// read nothing), a negative target is refused (-1) and leaves the position. One thread at a
// time.
#pragma once

#include "serialization/genbin2/file_io.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>

namespace Vexlo::GenBin2 {

class FileIO_readahead final : public IFileIO {
public:
    static constexpr size_t kFirstWindow = 16384;   // bytes
    static constexpr size_t kLargestWindow = 1u << 20; // bytes

    FileIO_readahead() = default;
    ~FileIO_readahead() override;
    FileIO_readahead(const FileIO_readahead&) = delete;
    FileIO_readahead& operator=(const FileIO_readahead&) = delete;

    // Only an existing file, read-only and not truncated; anything else fails and opens
    // nothing.
    bool open(const std::filesystem::path& path, bool read_only, bool truncate, bool& existed) override;
    void close() override;
    bool is_open() const override { return fd_ >= 0; }
    std::filesystem::path path() const override { return path_; }
    // origin 2 counts from the file's size now (asked of the system each time).
    int64_t seek(int64_t offset, int32_t origin) override;
    int64_t tell() override { return fd_ >= 0 ? position_ : -1; }
    bool write(const void* data, size_t length) override;
    bool write_at(int64_t position, const void* data, size_t length) override;
    // The bytes the file holds from the position, up to length; fewer at its end or on a
    // read error. The position moves by the count read.
    size_t read(void* data, size_t length) override
    {
        // The common case inline: the bytes are in the window.
        const uint64_t at = static_cast<uint64_t>(position_);
        if (fd_ >= 0 && at >= from_ && at - from_ <= held_ && length <= held_ - (at - from_) && length > 0) {
            std::memcpy(data, window_.get() + (at - from_), length);
            position_ += static_cast<int64_t>(length);
            return length;
        }
        return read_slow(data, length);
    }
    // The next length bytes, in place, when the window holds them all (the position moves past
    // them); null, the position kept, when it does not (or length is 0): read them then. Good
    // until the next call on this object.
    const uint8_t* take(size_t length)
    {
        const uint64_t at = static_cast<uint64_t>(position_);
        if (fd_ >= 0 && at >= from_ && at - from_ <= held_ && length <= held_ - (at - from_) && length > 0) {
            position_ += static_cast<int64_t>(length);
            return window_.get() + (at - from_);
        }
        return nullptr;
    }
    bool flush() override { return is_open(); }
    bool sync() override { return false; } // read-only

    size_t window_size() const { return window_size_; }

private:
    size_t read_slow(void* data, size_t length);
    // Reads up to length bytes at position, retrying interrupted and partial reads; the count
    // read (short at the end of the file or on an error).
    size_t pread_full(void* data, size_t length, uint64_t position) const;

    std::filesystem::path path_;
    int fd_ = -1;
    int64_t position_ = 0;
    std::unique_ptr<uint8_t[]> window_; // window_capacity_ bytes
    size_t window_capacity_ = 0;
    size_t window_size_ = kFirstWindow; // bytes the next fill asks for
    uint64_t from_ = 0;                 // file position of the window's first byte
    size_t held_ = 0;                   // bytes the window holds
};

} // namespace Vexlo::GenBin2
