// Byte-stream back-ends under a stream file: a standard file stream, a C FILE behind an own
// random-access window buffer, and a read-only memory mapping; file_io_readahead.h adds a
// read-only one of positional reads into a window of its own. Positions are byte offsets
// from the start of the file; one back-end serves one file and one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <iosfwd>
#include <istream>
#include <memory>
#include <streambuf>
#include <vector>

namespace Vexlo::GenBin2 {

class IFileIO {
public:
    virtual ~IFileIO() = default;
    // Opens (read-only, or read-write creating a missing file; truncate empties an existing
    // one). existed tells whether the path was there before. Never throws.
    virtual bool open(const std::filesystem::path& path, bool read_only, bool truncate, bool& existed) = 0;
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    virtual std::filesystem::path path() const = 0;
    // origin 0 start, 1 current, 2 end. Returns the new position; -1 when it cannot be known.
    virtual int64_t seek(int64_t offset, int32_t origin) = 0;
    int64_t seek_start() { return seek(0, 0); }
    int64_t seek_end() { return seek(0, 2); }
    virtual int64_t tell() = 0;
    // True when every byte was handed on.
    virtual bool write(const void* data, size_t length) = 0;
    // Writes the bytes at position (within or at the end of what the file holds) and leaves
    // the current position where it was; bytes written before are in the file first. True
    // when every byte was written. This one seeks there, writes and seeks back.
    virtual bool write_at(int64_t position, const void* data, size_t length);
    // Number of bytes read.
    virtual size_t read(void* data, size_t length) = 0;
    virtual bool flush() = 0;
    // flush, then waits until the file's bytes (and its size) are on the device (fsync): what
    // was written before is kept whatever a power loss takes after. False when a write, the
    // flush or the sync fails, or the file is not open for writing.
    virtual bool sync() = 0;
    // Held writes, so that a group of records reaches the system in one write: from here until
    // the next flush (or any seek or read), written bytes stay in memory; a write_at inside
    // them changes them there, one wholly before them (a link to a held record) is written
    // after them, and only when all of them reached the system. Back-ends without it (this
    // default) write as before.
    virtual void hold_writes() {}
};

// A window of 2h bytes over a C FILE that serves reads and collects writes; the get and put
// positions are one position. Full windows are written out h bytes at a time so that the
// most recent half stays readable; seeks inside the window cost no system call. Pending bytes
// are tracked up to the furthest byte written, so a write at an earlier place of the window
// never drops later pending bytes.
class SeekFileBuffer : public std::streambuf {
public:
    // Switches the FILE's own buffering off; size is rounded up to even (h).
    SeekFileBuffer(FILE* file, size_t size);
    ~SeekFileBuffer() override;

    int64_t buffer_position() const { return base_; }
    int64_t known_end() const { return end_; }
    // Bytes not yet handed to the FILE.
    size_t pending_bytes() const { return pending_ ? dirty_ : 0; }

protected:
    int_type underflow() override;
    int_type overflow(int_type c) override;
    int sync() override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    std::streamsize xsgetn(char* s, std::streamsize n) override;

private:
    void normalise();
    void set_pointers();
    bool flush_pending(bool half_rule);
    // Moves the FILE to `at` unless it stands there (its own position is tracked: asking the
    // system for it cost a system call per window), clearing its end-of-file mark.
    bool place_file(int64_t at);

    FILE* file_;
    int64_t file_at_ = -1; // the FILE's position (its buffering is off); -1 unknown
    size_t half_;
    int64_t base_ = 0; // file position of the window's first byte
    int64_t end_ = 0;  // known end of the file
    int64_t pos_ = 0;  // current logical position
    bool pending_ = false;
    int last_direction_ = 2; // 1 read, 2 write
    std::vector<char> buffer_;
    size_t cur_ = 0;   // offset of the position in the window
    size_t valid_ = 0; // readable bytes from the window's start
    size_t dirty_ = 0; // pending bytes from the window's start
    size_t synced_cur_ = 0;
};

class FileIO_Std final : public IFileIO {
public:
    FileIO_Std() = default;
    ~FileIO_Std() override;
    bool open(const std::filesystem::path& path, bool read_only, bool truncate, bool& existed) override;
    void close() override;
    bool is_open() const override { return file_ != nullptr; }
    std::filesystem::path path() const override { return path_; }
    // An offset of -1 only reports the position.
    int64_t seek(int64_t offset, int32_t origin) override;
    int64_t tell() override;
    bool write(const void* data, size_t length) override;
    size_t read(void* data, size_t length) override;
    bool flush() override;
    bool sync() override;

    const SeekFileBuffer* buffer() const { return buffer_.get(); }

private:
    bool read_only_ = false;
    std::filesystem::path path_;
    FILE* file_ = nullptr;
    std::unique_ptr<SeekFileBuffer> buffer_;
    std::unique_ptr<std::iostream> stream_;
};

// A standard stream buffer over a file descriptor the back-end opened itself, so that a write
// at an earlier position (a record's link) goes to the file with one positional write instead
// of a flush, two seeks and another flush of the stream.
class FileIO_fStream final : public IFileIO {
public:
    static constexpr int64_t kStreamBufferSize = 0x1000; // bytes
    FileIO_fStream() = default;
    ~FileIO_fStream() override;
    bool open(const std::filesystem::path& path, bool read_only, bool truncate, bool& existed) override;
    void close() override;
    bool is_open() const override { return buffer_ && buffer_->is_open(); }
    std::filesystem::path path() const override { return path_; }
    int64_t seek(int64_t offset, int32_t origin) override;
    int64_t tell() override;
    bool write(const void* data, size_t length) override;
    // The stream's pending bytes are handed on first, then one positional write (held bytes:
    // see hold_writes).
    bool write_at(int64_t position, const void* data, size_t length) override;
    size_t read(void* data, size_t length) override;
    bool flush() override;
    bool sync() override;
    void hold_writes() override;

private:
    // Hands the held bytes to the stream (one system call for a group larger than the
    // stream's buffer) and stops holding.
    bool release_held();

    bool read_only_ = false;
    std::filesystem::path path_;
    int fd_ = -1; // owned by buffer_
    bool holding_ = false;
    std::vector<char> held_;  // written while holding, to go at held_from_
    int64_t held_from_ = 0;
    // Positional writes before held_from_ while holding, written after the held bytes.
    struct HeldPatch {
        int64_t position;
        std::vector<char> bytes;
    };
    std::vector<HeldPatch> held_patches_;
    // The last group of held bytes as the file holds it (patches into it included), from
    // recent_from_: the links the next group writes into it (one per stream the group extends)
    // go to the file as a few spans of these bytes instead of one system call each. Emptied by
    // every other write and by open and close, so that it never stands for bytes the file no
    // longer holds.
    std::vector<char> recent_;
    int64_t recent_from_ = 0;
    // Writes the patches after the held bytes reached the system: those inside recent_ into
    // it and out as merged spans, the others one by one.
    bool write_patches(const std::vector<HeldPatch>& patches);
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer_;
    std::iostream stream_{nullptr};
    int last_operation_ = 0; // 0 none, 1 read, 2 write
    // The stream's position as reads, writes and seeks left it, so that a seek to where the
    // stream already stands (a reader stepping to the record that follows), a read-only
    // stream's seek forward inside the bytes it has buffered, and tell cost no system call;
    // -1 when it must be asked for.
    int64_t position_ = -1;
};

// Read-only: write and flush do nothing and write reports failure. The whole file is mapped
// at open and its size then is the view's size. The bytes are copied by the kernel (preadv)
// from the page cache the mapping shows: the first touch of every page of a fresh mapping
// costs a page fault (in a virtual machine an exit to the host as well), which made copying
// out of the mapping several times slower than plain stdio reads. Each read takes bytes behind
// it as well (kReadAhead behind a small read, kShortReadAhead behind a large one), which serve
// the next reads that fall inside them: a reader walking one record chain among others (steps
// of a few hundred bytes) makes a system call about every fifty records instead of one per
// record, and one reading large payloads one call per record.
class FileIO_mapped final : public IFileIO {
public:
    FileIO_mapped() = default;
    ~FileIO_mapped() override;
    bool open(const std::filesystem::path& path, bool read_only, bool truncate, bool& existed) override;
    void close() override;
    bool is_open() const override { return open_; }
    std::filesystem::path path() const override { return path_; }
    // The target is clamped to 0 ... size.
    int64_t seek(int64_t offset, int32_t origin) override;
    int64_t tell() override { return position_; }
    bool write(const void* data, size_t length) override;
    // Reads nothing (0) when the range passes the end.
    size_t read(void* data, size_t length) override;
    bool flush() override { return true; }
    bool sync() override { return false; } // read-only
    // The bytes taken behind a read: 16 KiB behind a small one, 256 behind a read of 16 KiB or
    // more (the next record's header; more would be copied for nothing).
    static constexpr size_t kReadAhead = 16384;
    static constexpr size_t kShortReadAhead = 256;
    // Asks the system to page in the range [from, to) of the mapping.
    void prefetch(int64_t from, int64_t to);

private:
    std::filesystem::path path_;
    bool open_ = false;
    int fd_ = -1;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    int64_t position_ = 0;
    // Bytes read behind the last read: [ahead_from_, ahead_from_ + ahead_length_) of the file.
    std::vector<uint8_t> ahead_; // kReadAhead bytes once open
    uint64_t ahead_from_ = 0;
    size_t ahead_length_ = 0;
};

// 0 FileIO_fStream, 1 FileIO_Std, 2 FileIO_mapped, 3 FileIO_readahead (file_io_readahead.h);
// any other value throws std::invalid_argument.
std::unique_ptr<IFileIO> make_file_io(int32_t io_type);

// The read-only back-ends' open: the descriptor of an existing regular file opened for reading,
// or -1. `existed` tells whether anything stands under the name; a request to write or to
// truncate is refused (-1) without opening anything.
int open_existing_for_reading(const std::filesystem::path& path, bool read_only, bool truncate, bool& existed);

} // namespace Vexlo::GenBin2
