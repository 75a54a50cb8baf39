/*
 * Gives a grid one seekable stream over its data area, whether that area sits inside a tagged
 * container or is a whole plain file, and links new blocks into chains there. Opening picks the
 * container or the plain stream and, for writing, adds a second descriptor on the same file,
 * because syncing and cutting need one. Positions stored in the file count from base_, while the
 * stream and the absolute calls count from the start of the file. Appending goes through absolute
 * writes and syncs, and updates the chain in memory together with the header on disk.
 */
#include "grid5/grid_file.h"

#include "serialization/byte_codec.h"
#include "grid5/grid.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexlo::Grid5 {

grid_file::~grid_file()
{
    if (owns_) {
        close();
    }
}

grid_file::sync_descriptor::~sync_descriptor()
{
    if (fd >= 0) {
        ::close(fd);
    }
}

bool grid_file::open(const std::filesystem::path& path, bool read_only)
{
    close();
    // A new record instead of a cleared one: handles shared from the earlier file keep the old
    // record and still report that file's refusals.
    failure_ = std::make_shared<write_failure>();
    path_ = path;
    open_error_ = 0;
    refusal_.clear();
    auto container = std::make_unique<sd_object_file>(1);
    const std::ios::openmode mode =
        read_only ? (std::ios::in | std::ios::binary) : (std::ios::in | std::ios::out | std::ios::binary);
    // Opened for writing, a link in the grid's place is refused (ELOOP), never followed.
    errno = 0;
    if (container->open_stream(path, mode) != 0) {
        open_error_ = errno != 0 ? errno : EIO;
        return false;
    }
    const int status = container->read_header(false, false);
    if (status == 0 || status == 3) {
        // The tag walk has moved the stream, so the first tag is read again from the start of the
        // records.
        if (status == 3) {
            // Only a grid cut short: a readable header whose first record is the data record
            // (after an optional kind record).
            container->seek(container->data_start(), std::ios::beg);
            int64_t length = 0;
            int32_t id = container->read_tag(&length);
            if (id == tag_id_grd5_surface || id == tag_id_grd5_scalar || id == tag_id_grd5_image) {
                // The optional kind record is stepped over by its own length, so that the next tag
                // read is the one behind it.
                container->skip(length);
                id = container->read_tag(&length);
            }
            if (id != tag_id_grd5_data || !container->binary()) {
                refusal_ = "its records cannot be read, and the first is not a grid's data record";
                container->close();
                return false;
            }
            container->seek(container->data_start(), std::ios::beg);
            cut_short_ = true;
        }
        // From here the raw pointer owns the container, and close() deletes it. Every refusal
        // above returns while the unique_ptr still holds it.
        container_ = container.release();
        has_container_ = true;
        stream_ = container_->stream();
        read_only_ = read_only;
        owns_ = true;
        open_sync_descriptor();
        return stream_ != nullptr && stream_->is_open();
    }
    if (status == 1) {
        // The container's stream is given up before the same path is opened again as a plain file.
        container->close();
        container.reset();
        errno = 0;
        plain_ = open_file_stream(path, mode);
        if (!plain_) {
            open_error_ = errno != 0 ? errno : EIO;
            return false;
        }
        stream_ = plain_.get();
        has_container_ = false;
        read_only_ = read_only;
        owns_ = true;
        base_ = 0;
        // file_size() works from path_ and flushes stream_, so both are set before this call.
        end_ = file_size();
        open_sync_descriptor();
        return true;
    }
    refusal_ = status == 2 ? "its header names a version that is not supported" : "its header cannot be read";
    container->close();
    return false;
}

void grid_file::open_sync_descriptor()
{
    sync_.reset();
    if (read_only_) {
        return;
    }
    // Never through a link, and only a regular file: the grid's own name in its folder, opened
    // as the stream was a moment before. Data synced through any descriptor of a file is the
    // file's.
    const int fd = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    // The check looks at the descriptor already held, so it judges the very file that was opened
    // and not whatever the name may point to later.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return;
    }
    if (fd >= 0) {
        sync_ = std::make_shared<sync_descriptor>();
        sync_->fd = fd;
    }
}

// An owner flushes first, then drops stream_, and only then destroys the container or plain stream
// that stream_ points into. A shared handle just forgets its pointers and leaves the file open for
// the owner.
void grid_file::close()
{
    if (!owns_) {
        stream_ = nullptr;
        container_ = nullptr;
        return;
    }
    if (stream_ != nullptr && stream_->is_open()) {
        // A stream with an error flag set ignores flush, so a failed read or seek before closing
        // would otherwise keep buffered bytes from being written.
        stream_->clear();
        stream_->flush();
    }
    stream_ = nullptr;
    // This drops one share only; the descriptor closes when the last handle holding it lets go.
    sync_.reset();
    if (has_container_ && container_ != nullptr) {
        container_->close();
        delete container_;
    }
    container_ = nullptr;
    has_container_ = false;
    if (plain_) {
        plain_->close();
        plain_.reset();
    }
    cut_short_ = false;
    base_ = 0;
    end_ = 0;
}

// The stream and container pointers are borrowed, so they are valid only while the owner keeps its
// file open. Both handles move one stream position, but base_ and end_ are copies: when one handle
// extends the data area, the other's end stays where it was.
std::unique_ptr<grid_file> grid_file::share() const
{
    if (!is_open()) {
        return nullptr;
    }
    auto handle = std::make_unique<grid_file>();
    handle->stream_ = stream_;
    handle->base_ = base_;
    handle->end_ = end_;
    handle->container_ = container_;
    handle->owns_ = false;
    handle->read_only_ = read_only_;
    handle->path_ = path_;
    handle->failure_ = failure_;
    handle->sync_ = sync_;
    return handle;
}

bool grid_file::is_open() const
{
    return stream_ != nullptr && stream_->is_open();
}

bool grid_file::read(void* buffer, int64_t count)
{
    if (!is_open() || count < 0) {
        return false;
    }
    stream_->read(static_cast<char*>(buffer), count);
    // A read that meets the end of the file early sets the fail flag, so true means that all count
    // bytes arrived. The flags are then cleared so that later calls can still use the stream.
    const bool ok = !stream_->fail();
    stream_->clear();
    return ok;
}

namespace {

// False once the crash tests' write budget is spent.
bool gf_take_write()
{
    ++grid_file::write_count;
    // With a budget of 2, two calls pass and lower it to 0, and the third is refused. A negative
    // budget is neither tested as spent nor lowered. Refused calls are counted as well.
    if (grid_file::write_budget == 0) {
        return false;
    }
    if (grid_file::write_budget > 0) {
        --grid_file::write_budget;
    }
    return true;
}

// Adds an entry to the power-loss tests' journal while one is set.
void gf_journal(grid_file::journal_entry::kind what, int64_t at, const void* bytes, int64_t count)
{
    if (grid_file::journal != nullptr) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        // Syncs and cuts pass a null pointer with count 0 and get an empty byte list, so the
        // pointer is used only when there are bytes.
        grid_file::journal->push_back({what, at, count > 0 ? std::vector<uint8_t>(p, p + count) : std::vector<uint8_t>()});
    }
}

} // namespace

bool grid_file::noted(bool ok)
{
    // exchange() returns the earlier value, so only the first refusal stores its errno, even when
    // several handles share the record. Callers set errno to 0 before the operation, so a stale
    // number is not taken for the cause.
    if (!ok && !failure_->failed.exchange(true)) {
        failure_->error.store(errno);
    }
    return ok;
}

bool grid_file::write(const void* buffer, int64_t count)
{
    if (!is_open() || read_only_ || count < 0 || !gf_take_write()) {
        return false;
    }
    errno = 0;
    // Taken before the write moves the position, because the journal needs the offset where the
    // bytes begin.
    const auto from = static_cast<int64_t>(stream_->tellp());
    stream_->write(static_cast<const char*>(buffer), count);
    // Success here may only mean that the stream's buffer took the bytes. A full disk can show
    // itself as late as the next flush, which notes it in the same record.
    if (!noted(!stream_->fail())) {
        return false;
    }
    gf_journal(journal_entry::kind::write, from, buffer, count);
    const int64_t position = static_cast<int64_t>(stream_->tellp());
    // Overwriting inside the data area leaves the end alone; only a write that passes it moves it.
    end_ = std::max(end_, position);
    return true;
}

int64_t grid_file::seek_read(int64_t position, int origin)
{
    if (!is_open()) {
        return -1;
    }
    stream_->clear();
    if (origin == 0) {
        // With base_ at 100, position 24 seeks to byte 124 and the method answers 24.
        stream_->seekg(base_ + position, std::ios::beg);
    } else if (origin == 1) {
        stream_->seekg(position, std::ios::cur);
    } else {
        stream_->seekg(position, std::ios::end);
    }
    return static_cast<int64_t>(stream_->tellg()) - base_;
}

int64_t grid_file::rewind_write()
{
    if (is_open()) {
        stream_->clear();
        stream_->seekp(base_, std::ios::beg);
    }
    return 0;
}

int64_t grid_file::seek_write_end()
{
    if (!is_open()) {
        return 0;
    }
    stream_->clear();
    // This is the end of the data area, which can lie before the end of the file when records
    // follow it.
    stream_->seekp(end_, std::ios::beg);
    return end_ - base_;
}

int64_t grid_file::tell_write()
{
    if (!is_open()) {
        return -1;
    }
    return static_cast<int64_t>(stream_->tellp()) - base_;
}

void grid_file::set_data_area(int64_t base, int64_t end)
{
    base_ = base;
    end_ = end;
}

int64_t grid_file::file_size() const
{
    if (stream_ != nullptr && stream_->is_open()) {
        // Bytes still in the stream's buffer are unknown to the file system, so they are handed
        // over before the size is asked for.
        stream_->flush();
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(path_, error);
    return error ? -1 : static_cast<int64_t>(size);
}

bool grid_file::flush()
{
    if (!is_open()) {
        return false;
    }
    stream_->clear();
    errno = 0;
    return noted(!stream_->flush().fail());
}

bool grid_file::sync()
{
    // fdatasync covers only what the system has already received, so the stream's buffer must be
    // emptied first.
    if (!flush()) {
        return false;
    }
    // Without a descriptor, as for a read-only file, the result is that of the flush alone, and no
    // sync enters the journal.
    if (!sync_ || sync_->fd < 0) {
        return true;
    }
    errno = 0;
    if (!noted(::fdatasync(sync_->fd) == 0)) {
        return false;
    }
    gf_journal(journal_entry::kind::sync, 0, nullptr, 0);
    return true;
}

bool grid_file::truncate(int64_t size)
{
    // The order matters: a call with bad arguments spends no write budget, and the flush comes
    // before the cut so that buffered bytes cannot be written later and lengthen the file again.
    if (!is_open() || read_only_ || size < 0 || !gf_take_write() || !flush()) {
        return false;
    }
    if (!sync_ || sync_->fd < 0) {
        errno = EBADF;
        return noted(false);
    }
    errno = 0;
    if (!noted(::ftruncate(sync_->fd, static_cast<off_t>(size)) == 0)) {
        return false;
    }
    gf_journal(journal_entry::kind::truncate, size, nullptr, 0);
    // With the end at 5000, a cut to 4000 lowers it to 4000, while a size of 6000 leaves it at
    // 5000.
    end_ = std::min(end_, size);
    return true;
}

bool grid_file::write_absolute(int64_t position, const void* buffer, int64_t count)
{
    if (!is_open() || read_only_ || count < 0 || !gf_take_write()) {
        return false;
    }
    stream_->clear();
    errno = 0;
    stream_->seekp(position, std::ios::beg);
    stream_->write(static_cast<const char*>(buffer), count);
    if (!noted(!stream_->fail())) {
        return false;
    }
    gf_journal(journal_entry::kind::write, position, buffer, count);
    return true;
}

bool grid_file::read_absolute(int64_t position, void* buffer, int64_t count)
{
    if (!is_open() || count < 0) {
        return false;
    }
    stream_->clear();
    stream_->seekg(position, std::ios::beg);
    return read(buffer, count);
}

bool grid_file::set_data_record_length(int64_t length)
{
    if (!has_container_ || base_ < static_cast<int64_t>(tag_header_size)) {
        return false;
    }
    std::array<uint8_t, tag_header_size> bytes{};
    // The record's tag header fills the bytes right before the data area, which is why a base
    // smaller than that header was refused above.
    const int64_t at = base_ - static_cast<int64_t>(tag_header_size);
    if (!read_absolute(at, bytes.data(), static_cast<int64_t>(bytes.size()))) {
        return false;
    }
    sd_tag_header header = decode_tag_header(bytes.data());
    // Built only to obtain the two length fields in their stored form; id, version and the
    // remaining fields go back as they were read.
    const sd_tag_header patched = make_tag_header(header.id, header.version, length);
    header.length = patched.length;
    header.length64 = patched.length64;
    header.extended = 1;
    bytes = encode_tag_header(header);
    return write_absolute(at, bytes.data(), static_cast<int64_t>(bytes.size()));
}

bool grid_block_io::append_block(int32_t chain_kind, std::vector<uint8_t> block)
{
    if (block.size() < block_header_size) {
        return false;
    }
    const int32_t length = get_le<int32_t>(block.data(), 4);
    if (length < static_cast<int32_t>(block_header_size) || static_cast<size_t>(length) > block.size()) {
        return false;
    }
    // Bytes past the stated length are dropped: a 200-byte vector whose length field says 120 is
    // written as 120 bytes.
    block.resize(static_cast<size_t>(length));
    return append(chain_kind, block);
}

bool grid_block_io::append_sized_block(int32_t chain_kind, const std::vector<uint8_t>& header, uint8_t fill,
                                       int64_t size)
{
    if (header.size() < block_header_size || size < static_cast<int64_t>(block_header_size)) {
        return false;
    }
    // The length field may be smaller than the block. A partition data block states 28, and with
    // 4-byte cell records it takes 28 + 16384 x 4 = 65564 bytes: 28 are copied from the header and
    // the rest keep the fill.
    const int32_t length = get_le<int32_t>(header.data(), 4);
    if (length < 0 || static_cast<size_t>(length) > header.size() || length > size) {
        return false;
    }
    std::vector<uint8_t> block(static_cast<size_t>(size), fill);
    std::copy(header.begin(), header.begin() + length, block.begin());
    return append(chain_kind, block);
}

bool grid_block_io::append(int32_t chain_kind, std::vector<uint8_t>& block)
{
    grid_file* file = grid_.file();
    block_chain* chain = grid_.header().chain(chain_kind);
    if (file == nullptr || !file->is_open() || file->is_read_only() || chain == nullptr) {
        return false;
    }
    // Links the block back to the chain's present last block; an empty chain, whose last is 0 by
    // default, gives 0.
    put_le<int64_t>(block.data(), 16, chain->last);
    const int64_t base = file->base();
    const int64_t position = file->end() - base;
    const auto size = static_cast<int64_t>(block.size());
    const std::vector<uint8_t>& records = grid_.records_behind_data();
    int64_t new_end = position + size;
    if (file->has_container() && !records.empty()) {
        // With the data end at 1000 and 500 bytes of records, a block of 300 gives 1500 and a
        // block of 800 gives 1800. Either way the new copy starts no earlier than 1500, where the
        // old one stops.
        new_end = position + std::max(size, static_cast<int64_t>(records.size()));
        if (!file->write_absolute(base + new_end, records.data(), static_cast<int64_t>(records.size())) ||
            !file->sync() || !file->set_data_record_length(new_end) || !file->sync()) {
            return false;
        }
    } else if (file->has_container() && !file->set_data_record_length(new_end)) {
        // No records behind the data area (the file ends with it): the data record's length
        // covers the block before the block is written, so that no crash leaves the block where
        // the next open looks for the records.
        return false;
    }
    if (!file->write_absolute(base + position, block.data(), size) || !file->sync()) {
        return false;
    }
    // Moved before the block is linked: if a later step fails, the space up to here stays unlinked
    // and the next append starts behind it.
    file->set_end(std::max(file->end(), base + new_end));
    // Until the header reaches the file the chain in memory stays as the file has it: a grid
    // whose write failed must not later save counts that promise a block it may not hold.
    const block_chain before = *chain;
    if (chain->count > 0) {
        std::array<uint8_t, block_header_size> previous{};
        if (!file->read_absolute(base + chain->last, previous.data(), static_cast<int64_t>(previous.size()))) {
            return false;
        }
        // Only the next field changes, so the old last block's header is read and written back
        // whole. If its last block is at 162 and the new one at 5000, the block at 162 now points
        // to 5000.
        put_le<int64_t>(previous.data(), 8, position);
        if (!file->write_absolute(base + chain->last, previous.data(), static_cast<int64_t>(previous.size()))) {
            return false;
        }
    } else {
        chain->first = position;
    }
    chain->count += 1;
    chain->last = position;
    // Encoded after the chain was updated, so that it carries the new count and last position.
    // This step ends with a flush and no sync, so a power loss may still leave the old header on
    // the disk.
    const auto header = encode_grid_header(grid_.header());
    if (!file->write_absolute(base, header.data(), static_cast<int64_t>(header.size())) || !file->flush()) {
        *chain = before;
        return false;
    }
    return true;
}

} // namespace Vexlo::Grid5
