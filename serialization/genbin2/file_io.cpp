#include "serialization/genbin2/file_io.h"
#include "serialization/genbin2/file_io_readahead.h"

#include "foundation/data/path_utilities.h"
#include "foundation/files/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <istream>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Vexlo::GenBin2 {

namespace {
bool path_exists(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error)) ||
           std::filesystem::exists(path, error);
}

// The descriptor of a file opened for writing. A symbolic link in the file's place is never
// followed (someone who may write to the folder could otherwise make this program create or
// fill a file of their choosing), a FIFO or a device there is refused (ENODEV) instead of being
// written and read (a read of a FIFO that only this program writes never ends), and a file
// that did not exist is created only when it still does not (O_EXCL): one that appeared in the
// meantime is refused, not taken over.
int open_genbin2_for_writing(const std::filesystem::path& path, bool existed, bool truncate)
{
    int flags = O_RDWR;
    if (!existed) {
        flags |= O_CREAT | O_EXCL;
    } else if (truncate) {
        flags |= O_CREAT | O_TRUNC;
    }
    return open_regular_file(AT_FDCWD, path.c_str(), flags, 0666);
}

// The descriptor of a file opened for reading: a link is followed (a file named to be read is
// the user's choice), but only a regular file is taken, without a wait: a FIFO or a device in
// its place (a data file listed in a project folder that others may write to) is refused
// instead of an open or a read that waits for a writer for good.
int open_genbin2_for_reading(const std::filesystem::path& path)
{
    return open_regular_file_following_links(AT_FDCWD, path.c_str(), O_RDONLY);
}
} // namespace

// ---- SeekFileBuffer -------------------------------------------------------------------------

SeekFileBuffer::SeekFileBuffer(FILE* file, size_t size)
    : file_(file), half_((size + 1) & ~size_t{1})
{
    if (half_ == 0) {
        half_ = 2;
    }
    std::setvbuf(file_, nullptr, _IONBF, 0);
    buffer_.resize(2 * half_);
    const off_t here = ::ftello(file_);
    if (::fseeko(file_, 0, SEEK_END) == 0) {
        end_ = ::ftello(file_);
    }
    if (::fseeko(file_, here < 0 ? 0 : here, SEEK_SET) == 0) {
        file_at_ = here < 0 ? 0 : here;
    }
    set_pointers();
}

bool SeekFileBuffer::place_file(int64_t at)
{
    if (file_at_ == at) {
        std::clearerr(file_); // a file that grew is read on after an earlier end
        return true;
    }
    if (::fseeko(file_, at, SEEK_SET) != 0) {
        file_at_ = -1;
        return false;
    }
    file_at_ = at;
    return true;
}

SeekFileBuffer::~SeekFileBuffer() = default;

void SeekFileBuffer::set_pointers()
{
    char* start = buffer_.data();
    setg(start, start + cur_, start + valid_);
    setp(start, start + buffer_.size());
    pbump(static_cast<int>(cur_));
    synced_cur_ = cur_;
}

void SeekFileBuffer::normalise()
{
    if (last_direction_ == 2) {
        const size_t put = static_cast<size_t>(pptr() - pbase());
        if (put != synced_cur_) {
            // Bytes stored through the put area directly (sputc).
            cur_ = put;
            dirty_ = std::max(dirty_, cur_);
            pending_ = true;
        }
    } else {
        cur_ = static_cast<size_t>(gptr() - eback());
    }
    valid_ = std::max(valid_, cur_);
    pos_ = base_ + static_cast<int64_t>(cur_);
    // Only bytes that are really there (read or written) move the known end; a seek past
    // the end does not.
    if (valid_ > 0) {
        end_ = std::max(end_, base_ + static_cast<int64_t>(valid_));
    }
    set_pointers();
}

bool SeekFileBuffer::flush_pending(bool half_rule)
{
    if (!pending_ || dirty_ == 0) {
        pending_ = false;
        dirty_ = 0;
        return true;
    }
    const bool shift = half_rule && dirty_ > half_ && cur_ >= half_;
    const size_t count = shift ? half_ : dirty_;
    if (!place_file(base_)) {
        return false;
    }
    const size_t written = std::fwrite(buffer_.data(), 1, count, file_);
    file_at_ = written == count ? base_ + static_cast<int64_t>(written) : -1;
    end_ = std::max(end_, base_ + static_cast<int64_t>(written));
    if (written != count) {
        return false;
    }
    if (shift) {
        // The most recent half stays in the window, readable and pending.
        std::memmove(buffer_.data(), buffer_.data() + count, valid_ - count);
        base_ += static_cast<int64_t>(count);
        valid_ -= count;
        dirty_ -= count;
        cur_ -= count;
    } else {
        dirty_ = 0;
    }
    pending_ = dirty_ > 0;
    set_pointers();
    return true;
}

SeekFileBuffer::int_type SeekFileBuffer::underflow()
{
    normalise();
    last_direction_ = 1;
    if (cur_ < valid_) {
        return traits_type::to_int_type(buffer_[cur_]);
    }
    if (!flush_pending(false)) {
        return traits_type::eof();
    }
    base_ = pos_;
    cur_ = 0;
    valid_ = 0;
    if (!place_file(base_)) {
        set_pointers();
        return traits_type::eof();
    }
    valid_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    file_at_ = std::ferror(file_) ? -1 : base_ + static_cast<int64_t>(valid_);
    set_pointers();
    if (valid_ == 0) {
        // Nothing there: a read past the end does not move the known end.
        return traits_type::eof();
    }
    return traits_type::to_int_type(buffer_[0]);
}

SeekFileBuffer::int_type SeekFileBuffer::overflow(int_type c)
{
    normalise();
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::eof();
    }
    last_direction_ = 2;
    if (cur_ == buffer_.size() && !flush_pending(true)) {
        return traits_type::eof();
    }
    if (cur_ == buffer_.size()) {
        // Only reachable when the window holds no pending bytes at all.
        base_ += static_cast<int64_t>(cur_);
        cur_ = valid_ = 0;
    }
    buffer_[cur_++] = traits_type::to_char_type(c);
    dirty_ = std::max(dirty_, cur_);
    pending_ = true;
    valid_ = std::max(valid_, cur_);
    set_pointers();
    normalise();
    return c;
}

int SeekFileBuffer::sync()
{
    normalise();
    return flush_pending(false) ? 0 : -1;
}

SeekFileBuffer::pos_type SeekFileBuffer::seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode)
{
    normalise();
    if (off == 0 && dir == std::ios_base::cur) {
        return pos_type(pos_);
    }
    int64_t target = off;
    if (dir == std::ios_base::cur) {
        target += pos_;
    } else if (dir == std::ios_base::end) {
        target += end_;
    }
    if (target < 0) {
        return pos_type(off_type(-1));
    }
    if (target >= base_ && target <= base_ + static_cast<int64_t>(valid_)) {
        cur_ = static_cast<size_t>(target - base_);
        pos_ = target;
        set_pointers();
        return pos_type(target);
    }
    if (!flush_pending(false)) {
        return pos_type(off_type(-1));
    }
    if (!place_file(target)) {
        return pos_type(off_type(-1));
    }
    base_ = pos_ = target;
    cur_ = valid_ = dirty_ = 0;
    set_pointers();
    return pos_type(target);
}

SeekFileBuffer::pos_type SeekFileBuffer::seekpos(pos_type pos, std::ios_base::openmode which)
{
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

std::streamsize SeekFileBuffer::xsputn(const char* s, std::streamsize n)
{
    normalise();
    last_direction_ = 2;
    std::streamsize done = 0;
    while (done < n) {
        if (cur_ == buffer_.size()) {
            if (pending_) {
                if (!flush_pending(true)) {
                    break;
                }
            } else {
                base_ += static_cast<int64_t>(cur_);
                cur_ = valid_ = 0;
            }
        }
        const size_t room = buffer_.size() - cur_;
        const size_t take = std::min(room, static_cast<size_t>(n - done));
        std::memcpy(buffer_.data() + cur_, s + done, take);
        cur_ += take;
        done += static_cast<std::streamsize>(take);
        dirty_ = std::max(dirty_, cur_);
        valid_ = std::max(valid_, cur_);
        pending_ = true;
    }
    set_pointers();
    normalise();
    return done;
}

std::streamsize SeekFileBuffer::xsgetn(char* s, std::streamsize n)
{
    normalise();
    last_direction_ = 1;
    std::streamsize done = 0;
    while (done < n) {
        if (cur_ == valid_ && static_cast<size_t>(n - done) >= half_) {
            // The window is used up and at least half a window is still wanted: straight into
            // the caller's bytes, as the C library reads large requests (one copy, not two).
            const int64_t at = base_ + static_cast<int64_t>(cur_);
            if (!flush_pending(false) || !place_file(at)) {
                break;
            }
            const size_t wanted = static_cast<size_t>(n - done);
            const size_t got = std::fread(s + done, 1, wanted, file_);
            file_at_ = std::ferror(file_) ? -1 : at + static_cast<int64_t>(got);
            done += static_cast<std::streamsize>(got);
            base_ = pos_ = at + static_cast<int64_t>(got);
            end_ = std::max(end_, pos_);
            cur_ = valid_ = dirty_ = 0;
            set_pointers();
            if (got < wanted) {
                break;
            }
            continue;
        }
        if (cur_ == valid_) {
            set_pointers();
            if (traits_type::eq_int_type(underflow(), traits_type::eof())) {
                break;
            }
        }
        const size_t take = std::min(valid_ - cur_, static_cast<size_t>(n - done));
        std::memcpy(s + done, buffer_.data() + cur_, take);
        cur_ += take;
        done += static_cast<std::streamsize>(take);
        set_pointers();
    }
    set_pointers();
    normalise();
    return done;
}

// ---- FileIO_Std -----------------------------------------------------------------------------

FileIO_Std::~FileIO_Std()
{
    close();
}

bool FileIO_Std::open(const std::filesystem::path& path, bool read_only, bool truncate, bool& existed)
{
    close();
    try {
        read_only_ = read_only;
        existed = path_exists(path);
        if (read_only) {
            const int fd = open_genbin2_for_reading(path);
            file_ = fd < 0 ? nullptr : ::fdopen(fd, "rb");
            if (fd >= 0 && file_ == nullptr) {
                ::close(fd);
            }
        } else {
            const int fd = open_genbin2_for_writing(path, existed, truncate);
            file_ = fd < 0 ? nullptr : ::fdopen(fd, (!existed || truncate) ? "wb+" : "rb+");
            if (fd >= 0 && file_ == nullptr) {
                ::close(fd);
            }
        }
        if (file_ == nullptr) {
            return false;
        }
        buffer_ = std::make_unique<SeekFileBuffer>(file_, 0x8000);
        stream_ = std::make_unique<std::iostream>(buffer_.get());
        path_ = path;
        return true;
    } catch (...) {
        path_.clear();
        close();
        return false;
    }
}

void FileIO_Std::close()
{
    if (file_ == nullptr) {
        return;
    }
    if (stream_) {
        stream_->flush();
    }
    stream_.reset();
    buffer_.reset();
    std::fclose(file_);
    file_ = nullptr;
}

int64_t FileIO_Std::seek(int64_t offset, int32_t origin)
{
    if (!is_open()) {
        return -1;
    }
    if (offset == -1) {
        return tell();
    }
    // Every state bit, not only end-of-file: a failed read must not make later seeks no-ops.
    stream_->clear();
    if (origin == 0) {
        stream_->seekg(offset, std::ios_base::beg);
    } else if (origin == 1) {
        stream_->seekg(offset, std::ios_base::cur);
    } else if (origin == 2) {
        stream_->seekg(offset, std::ios_base::end);
    }
    return tell();
}

int64_t FileIO_Std::tell()
{
    if (!is_open()) {
        return -1;
    }
    stream_->clear();
    return static_cast<int64_t>(stream_->tellg());
}

bool FileIO_Std::write(const void* data, size_t length)
{
    if (!is_open() || read_only_) {
        return false;
    }
    stream_->clear();
    stream_->write(static_cast<const char*>(data), static_cast<std::streamsize>(length));
    return stream_->good();
}

size_t FileIO_Std::read(void* data, size_t length)
{
    if (!is_open()) {
        return 0;
    }
    try {
        stream_->clear();
        stream_->read(static_cast<char*>(data), static_cast<std::streamsize>(length));
        const std::streamsize got = stream_->gcount();
        stream_->clear();
        return static_cast<size_t>(got);
    } catch (...) {
        return 0;
    }
}

bool FileIO_Std::flush()
{
    if (!is_open()) {
        return false;
    }
    stream_->clear();
    stream_->flush();
    return stream_->good();
}

bool FileIO_Std::sync()
{
    if (!is_open() || read_only_) {
        return false;
    }
    const bool flushed = flush() && std::fflush(file_) == 0;
    return ::fsync(::fileno(file_)) == 0 && flushed;
}

// ---- IFileIO ---------------------------------------------------------------------------------

bool IFileIO::write_at(int64_t position, const void* data, size_t length)
{
    const int64_t here = tell();
    if (here < 0 || seek(position, 0) != position) {
        return false;
    }
    const bool ok = write(data, length);
    return seek(here, 0) == here && ok;
}

// ---- FileIO_fStream -------------------------------------------------------------------------

FileIO_fStream::~FileIO_fStream()
{
    close();
}

bool FileIO_fStream::open(const std::filesystem::path& path, bool read_only, bool truncate, bool& existed)
{
    close();
    try {
        read_only_ = read_only;
        last_operation_ = 0;
        existed = path_exists(path);
        const int fd = read_only ? open_genbin2_for_reading(path) : open_genbin2_for_writing(path, existed, truncate);
        if (fd < 0) {
            return false;
        }
        std::ios_base::openmode mode = std::ios_base::binary | std::ios_base::in;
        if (!read_only) {
            mode |= std::ios_base::out;
        }
        // The stream buffer size: a larger buffer filled by a header read makes the first
        // part of the payload behind it a second copy (16 KiB read 13 % slower than stdio
        // for 50 KiB records, 4 KiB as fast).
        try {
            buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, mode, kStreamBufferSize);
        } catch (...) {
            ::close(fd);
            throw;
        }
        if (!buffer_->is_open()) {
            buffer_.reset();
            return false;
        }
        fd_ = fd;
        stream_.rdbuf(buffer_.get());
        stream_.clear();
        path_ = path;
        position_ = 0;
        return true;
    } catch (...) {
        path_.clear();
        close();
        return false;
    }
}

void FileIO_fStream::close()
{
    if (holding_) {
        release_held();
    }
    recent_.clear();
    stream_.rdbuf(nullptr);
    if (buffer_) {
        buffer_->close(); // pending bytes out, then the descriptor closed
        buffer_.reset();
    }
    fd_ = -1;
    stream_.clear();
    position_ = -1;
}

int64_t FileIO_fStream::seek(int64_t offset, int32_t origin)
{
    if (!is_open() || (holding_ && !release_held())) {
        return -1;
    }
    // Every state bit: a short read sets fail as well as end-of-file.
    stream_.clear();
    std::ios_base::seekdir dir = std::ios_base::beg;
    if (origin == 1) {
        offset += tell();
    } else if (origin == 2) {
        dir = std::ios_base::end;
    } else if (origin != 0) {
        return tell();
    }
    if (dir == std::ios_base::beg && offset == position_ && last_operation_ != 2) {
        // Already there: the buffered bytes stay usable.
        return position_;
    }
    if (read_only_ && dir == std::ios_base::beg && last_operation_ == 1 && position_ >= 0 && offset > position_ &&
        offset - position_ <= std::min<int64_t>(buffer_->in_avail(), kStreamBufferSize)) {
        // Forward within the bytes read into the buffer (a reader walking one record chain
        // steps over the records of other chains): no system call. Never further than the
        // buffer holds: with the buffer empty, in_avail() tells the bytes left in the file, and
        // skipping those read the whole file through the buffer (each open walked to the last
        // record that way).
        stream_.ignore(static_cast<std::streamsize>(offset - position_));
        position_ = offset;
        return position_;
    }
    position_ = -1;
    stream_.seekg(offset, dir);
    if (!read_only_) {
        stream_.seekp(offset, dir);
    }
    last_operation_ = 0;
    return tell();
}

int64_t FileIO_fStream::tell()
{
    if (!is_open()) {
        return -1;
    }
    if (position_ >= 0) {
        return position_;
    }
    const bool failed = stream_.fail();
    if (failed) {
        stream_.clear();
    }
    position_ = static_cast<int64_t>(stream_.tellg());
    return position_;
}

bool FileIO_fStream::write(const void* data, size_t length)
{
    if (!is_open() || read_only_) {
        return false;
    }
    if (holding_) {
        const auto* bytes = static_cast<const char*>(data);
        held_.insert(held_.end(), bytes, bytes + length);
        position_ += static_cast<int64_t>(length);
        return true;
    }
    recent_.clear(); // the stream may stand inside the last group
    if (last_operation_ == 1) {
        const int64_t here = tell();
        stream_.seekg(here);
        stream_.seekp(here);
        position_ = here;
    }
    const int64_t before = position_;
    stream_.write(static_cast<const char*>(data), static_cast<std::streamsize>(length));
    last_operation_ = 2;
    const bool ok = stream_.good();
    // A failed write leaves the position to be asked for.
    position_ = ok && before >= 0 ? before + static_cast<int64_t>(length) : -1;
    return ok;
}

namespace {

bool pwrite_all(int fd, int64_t position, const void* data, size_t length)
{
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(fd, bytes + done, length - done, static_cast<off_t>(position + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool FileIO_fStream::write_at(int64_t position, const void* data, size_t length)
{
    if (!is_open() || read_only_ || position < 0) {
        return false;
    }
    if (holding_) {
        const auto end = position + static_cast<int64_t>(length);
        if (position >= held_from_ && end <= held_from_ + static_cast<int64_t>(held_.size())) {
            std::memcpy(held_.data() + (position - held_from_), data, length);
            return true;
        }
        if (end <= held_from_) {
            // Wholly before the held bytes (a link to a held record): it follows the held
            // bytes into the file, so that no link ever points past what the file holds when
            // the process dies in between. Patches keep their order where they meet.
            const auto* bytes = static_cast<const char*>(data);
            held_patches_.push_back({position, std::vector<char>(bytes, bytes + length)});
            return true;
        }
        if (!release_held()) {
            return false;
        }
    }
    recent_.clear();
    if (last_operation_ == 2) {
        stream_.flush();
        if (!stream_.good()) {
            return false;
        }
    }
    if (!pwrite_all(fd_, position, data, length)) {
        return false;
    }
    if (last_operation_ == 1) {
        // Bytes read ahead into the stream's buffer may be the ones just replaced.
        const int64_t here = tell();
        stream_.seekg(here);
        stream_.seekp(here);
        position_ = here;
        last_operation_ = 0;
    }
    return true;
}

size_t FileIO_fStream::read(void* data, size_t length)
{
    if (!is_open() || (holding_ && !release_held()) || stream_.eof()) {
        return 0;
    }
    if (!read_only_ && last_operation_ == 2) {
        stream_.flush();
        const int64_t here = static_cast<int64_t>(stream_.tellp());
        stream_.seekg(here);
        position_ = here;
    }
    const int64_t before = last_operation_ == 2 ? -1 : position_;
    stream_.read(static_cast<char*>(data), static_cast<std::streamsize>(length));
    last_operation_ = 1;
    const size_t got = static_cast<size_t>(stream_.gcount());
    // A short read leaves the stream failed; its position is asked for again then.
    position_ = before >= 0 && got == length ? before + static_cast<int64_t>(got) : -1;
    return got;
}

bool FileIO_fStream::flush()
{
    if (!is_open()) {
        return false;
    }
    const bool released = !holding_ || release_held();
    stream_.flush();
    last_operation_ = 0;
    return stream_.good() && released;
}

bool FileIO_fStream::sync()
{
    if (!is_open() || read_only_) {
        return false;
    }
    const bool flushed = flush();
    return ::fsync(fd_) == 0 && flushed;
}

void FileIO_fStream::hold_writes()
{
    if (!is_open() || read_only_ || holding_) {
        return;
    }
    // Whatever the stream still holds goes first, so that the held bytes follow all of it
    // and a positional write before them never meets a later write of older bytes.
    if (last_operation_ == 2) {
        stream_.flush();
        if (!stream_.good()) {
            return;
        }
    }
    const int64_t here = tell();
    if (here < 0) {
        return;
    }
    if (last_operation_ == 1) {
        // Bytes written go where reading stopped, as write does.
        stream_.seekg(here);
        stream_.seekp(here);
        position_ = here;
    }
    last_operation_ = 0;
    held_.clear();
    held_patches_.clear();
    held_from_ = here;
    holding_ = true;
}

bool FileIO_fStream::release_held()
{
    holding_ = false;
    std::vector<HeldPatch> patches;
    patches.swap(held_patches_);
    std::vector<char> group;
    group.swap(held_);
    const int64_t group_from = held_from_;
    if (!group.empty()) {
        // The stream still stands at held_from_: nothing went through it while holding.
        stream_.write(group.data(), static_cast<std::streamsize>(group.size()));
        last_operation_ = 2;
        if (!patches.empty()) {
            stream_.flush(); // the held bytes reach the system before any link to them
        }
        if (!stream_.good()) {
            // Links to bytes that did not all reach the file are never written.
            position_ = -1;
            recent_.clear();
            return false;
        }
    }
    if (!write_patches(patches)) {
        recent_.clear();
        return false;
    }
    if (group.empty()) {
        held_.swap(group); // its storage kept for the next held bytes
        return true;
    }
    // This group is the one the next group links into; the older one's storage is reused for
    // the next held bytes. A very large group is not kept twice.
    constexpr size_t kLargestKept = size_t{8} << 20;
    if (group.size() <= kLargestKept) {
        recent_.swap(group);
        recent_from_ = group_from;
    } else {
        recent_.clear();
    }
    held_.swap(group);
    held_.clear();
    return true;
}

bool FileIO_fStream::write_patches(const std::vector<HeldPatch>& patches)
{
    const int64_t recent_end = recent_from_ + static_cast<int64_t>(recent_.size());
    const auto inside = [&](const HeldPatch& patch) {
        return !recent_.empty() && patch.position >= recent_from_ &&
               patch.position + static_cast<int64_t>(patch.bytes.size()) <= recent_end;
    };
    const auto overlaps = [&](const HeldPatch& patch) {
        return !recent_.empty() && patch.position < recent_end &&
               patch.position + static_cast<int64_t>(patch.bytes.size()) > recent_from_;
    };
    // A patch across either end of the kept bytes would have them rewritten over it: then
    // every patch goes alone, in its order, and the kept bytes are dropped.
    if (std::any_of(patches.begin(), patches.end(), [&](const HeldPatch& p) { return overlaps(p) && !inside(p); })) {
        recent_.clear();
    }
    // Spans [first, end) of the kept bytes that patches changed.
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (const HeldPatch& patch : patches) {
        const int64_t end = patch.position + static_cast<int64_t>(patch.bytes.size());
        if (inside(patch)) {
            std::memcpy(recent_.data() + (patch.position - recent_from_), patch.bytes.data(), patch.bytes.size());
            spans.emplace_back(patch.position, end);
        } else if (!pwrite_all(fd_, patch.position, patch.bytes.data(), patch.bytes.size())) {
            return false;
        }
    }
    // Spans closer than this are written as one: rewriting up to 64 KiB of bytes the file
    // already holds costs less than a second system call. The bytes between the patches are
    // the file's own, so a write cut anywhere leaves each link either old or new, as separate
    // writes cut between them would.
    constexpr int64_t kJoinedGap = 64 * 1024;
    std::sort(spans.begin(), spans.end());
    for (size_t i = 0; i < spans.size();) {
        const int64_t first = spans[i].first;
        int64_t end = spans[i].second;
        for (++i; i < spans.size() && spans[i].first <= end + kJoinedGap; ++i) {
            end = std::max(end, spans[i].second);
        }
        if (!pwrite_all(fd_, first, recent_.data() + (first - recent_from_), static_cast<size_t>(end - first))) {
            return false;
        }
    }
    return true;
}

// ---- FileIO_mapped --------------------------------------------------------------------------

FileIO_mapped::~FileIO_mapped()
{
    close();
}

bool FileIO_mapped::open(const std::filesystem::path& path, bool read_only, bool truncate, bool& existed)
{
    close();
    position_ = 0;
    path_.clear();
    const int fd = open_existing_for_reading(path, read_only, truncate, existed);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return false;
    }
    size_ = static_cast<size_t>(info.st_size);
    if (size_ > 0) {
        void* view = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (view == MAP_FAILED) {
            ::close(fd);
            size_ = 0;
            return false;
        }
        data_ = static_cast<const uint8_t*>(view);
    }
    fd_ = fd;
    ahead_.resize(kReadAhead);
    ahead_from_ = 0;
    ahead_length_ = 0;
    open_ = true;
    path_ = path;
    return true;
}

void FileIO_mapped::close()
{
    if (data_ != nullptr) {
        ::munmap(const_cast<uint8_t*>(data_), size_);
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    data_ = nullptr;
    size_ = 0;
    open_ = false;
}

int64_t FileIO_mapped::seek(int64_t offset, int32_t origin)
{
    int64_t target = 0;
    if (origin == 0) {
        target = offset;
    } else if (origin == 1) {
        target = position_ + offset;
    } else if (origin == 2) {
        target = static_cast<int64_t>(size_) + offset;
    } else {
        return position_;
    }
    position_ = std::clamp<int64_t>(target, 0, static_cast<int64_t>(size_));
    return position_;
}

bool FileIO_mapped::write(const void*, size_t)
{
    return false;
}

size_t FileIO_mapped::read(void* data, size_t length)
{
    if (!open_ || length > size_ || static_cast<size_t>(position_) > size_ - length) {
        return 0;
    }
    uint8_t* out = static_cast<uint8_t*>(data);
    const uint64_t at = static_cast<uint64_t>(position_);
    if (length > 0 && at >= ahead_from_ && at + length <= ahead_from_ + ahead_length_) {
        // Bytes read ahead with the previous read (the header after a payload).
        std::memcpy(out, ahead_.data() + (at - ahead_from_), length);
    } else if (length > 0) {
        // The bytes asked for, and in the same call the bytes behind them: a reader that reads
        // a payload and then the next record's header needs one system call per record.
        size_t done = 0;
        ahead_length_ = 0;
        while (done < length) {
            const size_t ahead = length >= kReadAhead ? kShortReadAhead : kReadAhead;
            iovec parts[2] = {{out + done, length - done}, {ahead_.data(), ahead}};
            const ssize_t n = ::preadv(fd_, parts, 2, static_cast<off_t>(at + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return 0; // the file shrank under the mapping
            }
            if (static_cast<size_t>(n) > length - done) {
                ahead_from_ = at + length;
                ahead_length_ = std::min<size_t>(static_cast<size_t>(n) - (length - done), size_ - (at + length));
                done = length;
            } else {
                done += static_cast<size_t>(n);
            }
        }
    }
    position_ += static_cast<int64_t>(length);
    return length;
}

void FileIO_mapped::prefetch(int64_t from, int64_t to)
{
    if (data_ == nullptr) {
        return;
    }
    from = std::clamp<int64_t>(from, 0, static_cast<int64_t>(size_));
    to = std::clamp<int64_t>(to, from, static_cast<int64_t>(size_));
    const int64_t page = ::sysconf(_SC_PAGESIZE);
    const int64_t start = from - from % page;
    if (to > start) {
        ::madvise(const_cast<uint8_t*>(data_) + start, static_cast<size_t>(to - start), MADV_WILLNEED);
    }
}

int open_existing_for_reading(const std::filesystem::path& path, bool read_only, bool truncate, bool& existed)
{
    existed = path_exists(path);
    if (!existed || !read_only || truncate) {
        return -1;
    }
    return open_genbin2_for_reading(path);
}

std::unique_ptr<IFileIO> make_file_io(int32_t io_type)
{
    switch (io_type) {
    case 0:
        return std::make_unique<FileIO_fStream>();
    case 1:
        return std::make_unique<FileIO_Std>();
    case 2:
        return std::make_unique<FileIO_mapped>();
    case 3:
        return std::make_unique<FileIO_readahead>();
    default:
        throw std::invalid_argument("stream file back-end kind must be 0, 1, 2 or 3");
    }
}

} // namespace Vexlo::GenBin2
