// A file the simulator reads back after the survey (a result file, an Spd2 file, the event
// database, the grid, a point file), opened by the shared regular-file open: a link in the
// file's place is not followed, and a FIFO, a device or a socket there is refused at once and
// named, instead of a read that waits for a writer for good. The project's readers open the file
// again by Path(), the descriptor's entry in /proc, which names the file that was opened whatever
// lies at its name by now.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host_sim {

class ReadBackFile {
public:
    explicit ReadBackFile(const std::string& path);
    ~ReadBackFile();
    ReadBackFile(const ReadBackFile&) = delete;
    ReadBackFile& operator=(const ReadBackFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // Why the file was not opened, as a message names it: "'<path>' is a FIFO, not a regular
    // file", "'<path>' could not be opened (No such file or directory)"; empty when open.
    const std::string& Refusal() const { return m_refusal; }
    // The open file's name for the project's readers ("/proc/self/fd/<n>"); empty when not open.
    std::string Path() const;
    // Every byte of the file, read through its descriptor; false when a read fails.
    bool ReadAll(std::string& out) const;
    // `size` bytes from byte `offset` on; false when a read fails or the file ends before them.
    bool ReadAt(uint64_t offset, void* out, size_t size) const;
    // The open file's size in bytes; -1 when it cannot be told.
    int64_t Size() const;

private:
    int m_fd = -1;
    std::string m_refusal;
};

} // namespace host_sim
