// The output file of a point-file writer: opened for writing without truncation (created when
// absent), written with whole writes, positioned at its start or end. Every failure returns
// false with errno set and throws nothing, so a full disk reaches the DTM writer as a refused
// ping instead of an exception on its thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vexlo::Recording {

class PointFile {
public:
    PointFile() = default;
    ~PointFile() { Close(); }
    PointFile(const PointFile&) = delete;
    PointFile& operator=(const PointFile&) = delete;

    // `existed` tells whether the file was there before. False when it cannot be opened, or when
    // something else than a regular file is in its place (errno ELOOP for a link, ENODEV for a
    // FIFO or a device, EISDIR for a folder; none is followed or waited on).
    bool Open(const std::string& path, bool& existed);
    bool IsOpen() const { return m_fd >= 0; }
    bool Write(const void* data, size_t size);
    // Reads up to `size` bytes from `offset`; the number read, -1 on error.
    int64_t ReadAt(uint64_t offset, void* data, size_t size);
    bool SeekToBegin();
    bool SeekToEnd();
    // The file's length, -1 on error.
    int64_t Length() const;
    // Puts what was written on the disk (fsync): a power loss after it keeps it. False with
    // errno set when it is not open or the system refuses.
    bool Sync();
    bool Close();

private:
    int m_fd = -1;
};

// The bytes of the regular file at `path` (a link, a FIFO or a device is refused without a
// wait); false when it cannot be read.
bool ReadPointFile(const std::string& path, std::string& bytes);

} // namespace Vexlo::Recording
