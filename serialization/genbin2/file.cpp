#include "serialization/genbin2/file.h"

#include "foundation/files/regular_file.h"

#include "serialization/byte_vector_archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace Vexlo::GenBin2 {

namespace {
constexpr size_t kHeaderSize = 256;
constexpr size_t kLegacyHeaderSize = 254;
constexpr size_t kFormatHeaderSize = 220;
constexpr size_t kLegacyFormatHeaderSize = 218;

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int64_t get64(const uint8_t* p)
{
    return static_cast<int64_t>(uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32);
}
void put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
void put64(uint8_t* p, int64_t v)
{
    put32(p, static_cast<uint32_t>(static_cast<uint64_t>(v)));
    put32(p + 4, static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
}
} // namespace

File::File(int32_t io_type) : File(nullptr, io_type) {}

File::File(IFileFormat* formatter, int32_t io_type)
    : io_(make_file_io(io_type)), readahead_(dynamic_cast<FileIO_readahead*>(io_.get()))
{
    if (formatter == nullptr) {
        formatter_ = new DummyFormatter();
        owns_formatter_ = true;
    } else {
        formatter_ = formatter;
    }
    header_.format_version = formatter_->format_version();
    header_.format_name = formatter_->format_id();
    header_.container_version = 3;
    header_.index_offset = 0;
}

File::~File()
{
    try {
        if (is_open()) {
            close();
        }
    } catch (...) {
        // A destructor never throws; close reports through its result only.
    }
    if (owns_formatter_) {
        delete formatter_;
    }
}

uint32_t File::record_header_size() const
{
    switch (header_.container_version) {
    case 1:
        return 72;
    case 2:
        return 20;
    case 3:
        return 14;
    default:
        return 0;
    }
}

uint32_t File::data_start() const
{
    switch (header_.container_version) {
    case 1:
        return kLegacyHeaderSize;
    case 2:
    case 3:
        return kHeaderSize;
    default:
        return 0;
    }
}

bool File::size_rule(int64_t position, uint32_t length) const
{
    const uint32_t header = record_header_size();
    return position >= 0 && uint64_t(position) + header + length < 0xFFFFFFFFull;
}

void File::track_end()
{
    const int64_t here = io_->tell();
    if (here > end_) {
        end_ = here;
    }
}

bool File::seek_to(int64_t position)
{
    at_end_ = false;
    if (!is_open() || position < 0) {
        return false;
    }
    return io_->seek(position, 0) == position;
}

// ---- opening and closing --------------------------------------------------------------------

void File::fail_open()
{
    if (is_open()) {
        saved_position_ = io_->tell();
        if (mode_ == 1 && changed_) {
            write_meta();
            write_index();
        }
        io_->close();
    }
    at_end_ = false;
    mode_ = 0;
}

bool File::open(const std::filesystem::path& path, int32_t mode, bool truncate)
{
    if (is_open()) {
        close();
    }
    mode_ = mode;
    at_end_ = false;
    changed_ = false;
    cut_position_ = 0;
    deferred_blanks_.clear();
    holding_ = false;
    end_ = 0;
    try {
        bool existed = false;
        if (mode == 1) {
            if (!io_->open(path, false, truncate, existed)) {
                fail_open();
                return false;
            }
            end_ = std::max<int64_t>(io_->seek_end(), 0);
            if (existed && !truncate && end_ > 0) {
                if (load_existing()) {
                    io_->seek_end();
                    at_end_ = true;
                    return true;
                }
                // A file that holds records is never initialised over. Only a container
                // with nothing beyond an empty index record may start afresh.
                const bool nothing_stored = header_.container_version >= 2 && index_.empty() &&
                                            check_format() &&
                                            end_ <= int64_t(data_start()) + record_header_size() + kIndexPayloadSize;
                if (!nothing_stored) {
                    fail_open();
                    return false;
                }
            }
            return initialise();
        }
        if (mode == 2) {
            if (!io_->open(path, true, false, existed)) {
                fail_open();
                return false;
            }
            end_ = std::max<int64_t>(io_->seek_end(), 0);
            if (!load_existing()) {
                fail_open();
                return false;
            }
            return true;
        }
        if (mode == 3) {
            if (!io_->open(path, true, false, existed)) {
                fail_open();
                return false;
            }
            end_ = std::max<int64_t>(io_->seek_end(), 0);
            io_->seek_start();
            return true;
        }
    } catch (const std::exception&) {
        // Archive failures of the index and back-end exceptions end here.
    }
    fail_open();
    return false;
}

bool File::initialise()
{
    index_.clear();
    meta_.clear();
    header_.format_version = formatter_->format_version();
    header_.format_name = formatter_->format_id();
    if (header_.container_version != 2 && header_.container_version != 3) {
        header_.container_version = 3;
    }
    header_.index_offset = 0;
    if (!seek_to(0)) {
        fail_open();
        return false;
    }
    const bool ok = write_header();
    write_index();
    if (!ok) {
        fail_open();
    }
    return ok;
}

bool File::load_existing()
{
    if (!read_header() || !check_format()) {
        return false;
    }
    uint32_t stored_length = 0;
    if (header_.container_version == 1) {
        if (mode_ == 1) {
            // The legacy directory has another size than the index written here; writing
            // would overrun the records behind it.
            return false;
        }
        return read_index() && read_meta();
    }
    index_.clear();
    if (header_.container_version > 4 || header_.index_offset == 0) {
        return false;
    }
    bool index_complete = false;
    load_index_into(index_, header_, &stored_length, &index_complete);
    if (index_.empty()) {
        return false;
    }
    if (mode_ == 1 && (uint32_t(header_.index_offset) != data_start() || stored_length != kIndexPayloadSize)) {
        // The index is rewritten in place at the data start with a fixed size; any other
        // layout cannot be continued without overwriting records.
        return false;
    }
    if (!recover_streams(index_complete)) {
        return false;
    }
    return read_meta();
}

bool File::reopen()
{
    if (is_open()) {
        return true;
    }
    if (mode_ == 0) {
        return false;
    }
    bool existed = false;
    if (!io_->open(io_->path(), mode_ != 1, false, existed)) {
        return false;
    }
    end_ = std::max<int64_t>(io_->seek_end(), end_);
    return seek_to(saved_position_);
}

bool File::close(bool sync)
{
    if (!is_open()) {
        at_end_ = false;
        return false;
    }
    saved_position_ = io_->tell();
    bool ok = true;
    if (mode_ == 1 && changed_) {
        ok = write_meta() && ok;
        ok = write_index() && ok;
        ok = io_->flush() && ok;
        if (!ok) {
            // What did not reach the file is cut off and the index written again to match
            // what is left; close still reports the failure.
            recover_after_failed_write();
            io_->flush();
        }
    }
    if (sync && mode_ == 1) {
        ok = io_->sync() && ok;
    }
    io_->close();
    at_end_ = false;
    holding_ = false;
    return ok;
}

bool File::flush(bool with_index)
{
    if (!is_open()) {
        return false;
    }
    bool ok = true;
    if (with_index && mode_ == 1) {
        ok = write_index();
    }
    ok = io_->flush() && ok;
    if (!ok && mode_ == 1) {
        recover_after_failed_write();
    }
    holding_ = false;
    return ok;
}

bool File::sync()
{
    if (!is_open() || mode_ != 1) {
        return false;
    }
    const bool flushed = flush(true);
    return io_->sync() && flushed;
}

const StreamEntry* File::settle_stream_id(const StreamEntry* entry)
{
    // Ids of streams with records stay 1 ... count of the stored index (readers refuse a
    // record whose id is larger than the count). A stream that takes its first record (a new
    // one, or one a crash left without records) takes the lowest id of a stream without
    // records; that stream, which no record on disk names, takes its id in exchange.
    if (entry == nullptr || entry->first != 0) {
        return entry;
    }
    const StreamEntry* lowest = nullptr;
    for (const StreamEntry& listed : index_.list()) {
        if (listed.first == 0 && listed.key1 != 0) {
            lowest = index_.find(listed.stream_id);
            break;
        }
    }
    if (lowest == nullptr || lowest->stream_id >= entry->stream_id) {
        return entry;
    }
    StreamEntry taking = *entry;
    StreamEntry giving = *lowest;
    std::swap(taking.stream_id, giving.stream_id);
    index_.erase_by_id(taking.stream_id);
    index_.erase_by_id(giving.stream_id);
    if (!index_.insert(giving) || !index_.insert(taking)) {
        return nullptr;
    }
    return index_.find(taking.stream_id);
}

bool File::recover_after_failed_write()
{
    // The file as the system holds it now is made whole as after a crash: an incomplete last
    // record is cut off, links to records that are not there are cleared, and the index on
    // disk is written to match. The failure itself stays reported by the caller.
    if (!io_ || mode_ != 1 || !io_->is_open()) {
        return false;
    }
    const std::filesystem::path path = io_->path();
    io_->close(); // bytes still pending get one more try
    at_end_ = false;
    bool existed = false;
    if (!io_->open(path, false, false, existed)) {
        return false;
    }
    end_ = std::max<int64_t>(io_->seek_end(), 0);
    changed_ = true;
    if (holding_ && held_from_ < end_ && held_from_ >= int64_t(data_start()) && !cut_file_at(uint32_t(held_from_))) {
        // A held group that reached the file in part: its links into earlier records were
        // not written, so none of it is reachable; it goes as a whole.
        holding_ = false;
        return false;
    }
    holding_ = false;
    const uint32_t reported_cut = cut_position_;
    bool ok = recover_streams(true);
    cut_position_ = reported_cut;
    // A moved record cut off again leaves its stream at the old place: that is not blanked.
    std::erase_if(deferred_blanks_, [&](const DeferredBlank& blank) {
        for (const StreamEntry& entry : index_.list()) {
            if (entry.first == blank.position || entry.last == blank.position) {
                return true;
            }
        }
        return false;
    });
    ok = write_index() && ok;
    ok = io_->flush() && ok;
    io_->seek_end();
    at_end_ = true;
    return ok;
}

bool File::write_meta()
{
    // Empty metadata is written too when its stream is listed without a record (a crash cut
    // the record away): every listed stream must lead to a record that exists, since readers
    // read the first record of a listed metadata stream.
    const StreamEntry* entry = index_.find_by_key(kMetaKey);
    if (meta_.empty() && (entry == nullptr || entry->first != 0)) {
        return true;
    }
    try {
        ByteVector bytes;
        store_to_bytes(bytes, meta_, 1024);
        return rewrite(kMetaKey, 0, 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    } catch (const std::exception&) {
        return false;
    }
}

bool File::update_header()
{
    if (mode_ != 1) {
        return false;
    }
    header_.format_version = formatter_->format_version();
    header_.format_name = formatter_->format_id();
    // A file open for writing always has its index record at the data start (written when
    // the file was created); the header keeps pointing at it, so a crash before the next
    // index write does not leave a file that no longer opens.
    header_.index_offset = static_cast<int32_t>(data_start());
    header_.format_header.clear();
    return write_header();
}

bool File::read_file_info(int32_t& format_version, int32_t& container_version, std::string& name)
{
    if (!is_open()) {
        return false;
    }
    HeaderInfo info;
    if (!load_header(info)) {
        return false;
    }
    format_version = info.format_version;
    container_version = info.container_version;
    name = info.format_name;
    return true;
}

// ---- header and index -----------------------------------------------------------------------

bool File::load_header(HeaderInfo& header)
{
    header = HeaderInfo{};
    uint8_t bytes[kHeaderSize];
    if (!seek_to(0)) {
        return false;
    }
    if (read_raw(bytes, kHeaderSize) && get32(bytes) == 1 && get32(bytes + 28) >= 2) {
        header.format_version = static_cast<int32_t>(get32(bytes + 4));
        header.format_name.assign(reinterpret_cast<const char*>(bytes + 8),
                                  strnlen(reinterpret_cast<const char*>(bytes + 8), 20));
        header.container_version = static_cast<int32_t>(get32(bytes + 28));
        header.index_offset = static_cast<int32_t>(get32(bytes + 32));
        header.format_header.assign(bytes + 36, bytes + 36 + kFormatHeaderSize);
        return true;
    }
    if (!seek_to(0) || !read_raw(bytes, kLegacyHeaderSize)) {
        return false;
    }
    const int64_t directory = get64(bytes + 28);
    if (get32(bytes + 24) != 1 || directory < 0 || directory >= 512) {
        return false;
    }
    header.format_name.assign(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), 20));
    header.format_version = static_cast<int32_t>(get32(bytes + 20));
    header.container_version = 1;
    header.index_offset = static_cast<int32_t>(directory);
    header.format_header.assign(bytes + 36, bytes + 36 + kLegacyFormatHeaderSize);
    return true;
}

bool File::check_format() const
{
    if (formatter_ == nullptr || header_.container_version > 3) {
        return false;
    }
    return owns_formatter_ || header_.format_name == formatter_->format_id();
}

bool File::read_index()
{
    index_.clear();
    if (header_.container_version == 0 || header_.format_version == 0 || header_.format_name.empty()) {
        if (!read_header()) {
            return false;
        }
    }
    if (header_.container_version > 4) {
        return false;
    }
    if (header_.index_offset != 0) {
        load_index_into(index_, header_, nullptr);
    }
    return !index_.empty();
}

bool File::load_index_into(StreamIndex& index, const HeaderInfo& header, uint32_t* stored_length, bool* complete)
{
    index.clear();
    if (complete != nullptr) {
        *complete = false;
    }
    const int64_t offset = header.index_offset;
    if (offset <= 0 || offset >= end_ || !seek_to(offset)) {
        return false;
    }
    if (header.container_version == 1) {
        uint8_t head[72];
        if (!read_raw(head, sizeof head)) {
            return false;
        }
        const uint64_t length = uint64_t(get32(head + 32)) + get32(head + 36);
        const int64_t room = std::max<int64_t>(end_ - offset - 72, 0);
        ByteVector payload(static_cast<size_t>(std::min<uint64_t>(length, uint64_t(room))));
        if (!payload.empty() && !read_raw(payload.data(), payload.size())) {
            return false;
        }
        return index.import_directory(payload);
    }
    const uint32_t header_size = header.container_version == 2 ? 20 : 14;
    uint8_t head[20];
    if (!read_raw(head, header_size)) {
        return false;
    }
    const uint32_t length = get32(head + 2);
    if (stored_length != nullptr) {
        *stored_length = length;
    }
    // A record cut short keeps what could be read; the missing rest (up to the index's
    // own size) counts as zero, so entries cut off are lost and the others load.
    const int64_t room = std::max<int64_t>(end_ - offset - header_size, 0);
    const size_t available = static_cast<size_t>(std::min<int64_t>(length, room));
    ByteVector payload(available);
    if (available > 0 && !read_raw(payload.data(), available)) {
        return false;
    }
    if (complete != nullptr) {
        *complete = available == length;
    }
    if (available < length) {
        if (cut_position_ == 0 || uint32_t(offset) < cut_position_) {
            cut_position_ = static_cast<uint32_t>(offset);
        }
        payload.resize(std::max<size_t>(available, std::min<size_t>(length, kIndexPayloadSize)), 0);
    }
    load_from_bytes(index, payload);
    return !index.empty();
}

bool File::read_meta()
{
    meta_.clear();
    const StreamEntry* entry = index_.find_by_key(kMetaKey);
    if (entry == nullptr || entry->first == 0) {
        return true;
    }
    RecordHeader header;
    ByteVector bytes;
    if (!read_stream_bytes(*entry, false, header, bytes)) {
        return false;
    }
    try {
        load_from_bytes(meta_, bytes);
    } catch (const IArchiveException&) {
        meta_.clear();
        return false;
    }
    return true;
}

bool File::write_header()
{
    if (!seek_to(0)) {
        return false;
    }
    uint8_t bytes[kHeaderSize] = {};
    put32(bytes, 1);
    put32(bytes + 4, static_cast<uint32_t>(header_.format_version));
    std::memcpy(bytes + 8, header_.format_name.data(), std::min<size_t>(header_.format_name.size(), 19));
    put32(bytes + 28, static_cast<uint32_t>(header_.container_version));
    put32(bytes + 32, static_cast<uint32_t>(header_.index_offset));
    if (!header_.format_header.empty()) {
        std::memcpy(bytes + 36, header_.format_header.data(), std::min(header_.format_header.size(), kFormatHeaderSize));
    }
    return write_raw(bytes, kHeaderSize);
}

bool File::write_index()
{
    if (!is_open() || mode_ != 1) {
        return false;
    }
    const uint32_t start = data_start();
    if (start == 0 || !seek_to(start)) {
        return false;
    }
    ByteVector payload;
    try {
        // A stream without records (every record of it cut away by a crash) keeps its entry
        // in memory, with its id, but is not stored: every stored entry leads to records
        // that exist, which is what readers of the layout rely on. Only one whose id lies
        // below the greatest stored id is stored all the same (as an empty stream), since
        // readers refuse a record whose id is larger than the number of streams listed.
        uint32_t greatest = 0;
        for (const StreamEntry& entry : index_.list()) {
            if (entry.first != 0) {
                greatest = std::max(greatest, entry.stream_id);
            }
        }
        StreamIndex stored;
        for (const StreamEntry& entry : index_.list()) {
            if (entry.first != 0 || entry.stream_id < greatest) {
                stored.insert(entry);
            }
        }
        store_to_bytes(payload, stored, 1024);
    } catch (const std::exception&) {
        return false;
    }
    RecordHeader header;
    header.length = static_cast<uint32_t>(payload.size());
    header.version = static_cast<uint32_t>(header_.container_version);
    bool ok = write_record_header(header) && write_raw(payload.data(), payload.size());
    if (header_.index_offset == 0) {
        header_.index_offset = static_cast<int32_t>(start);
        ok = write_header() && ok;
    }
    if (ok && !deferred_blanks_.empty()) {
        // The seek to the first blank hands the index to the system before it.
        std::vector<DeferredBlank> blanks;
        blanks.swap(deferred_blanks_);
        for (const DeferredBlank& blank : blanks) {
            if (int64_t(blank.position) + record_header_size() + blank.length <= end_) {
                ok = write_blank_at(blank.position, blank.length) && ok;
            }
        }
    }
    io_->seek_end();
    at_end_ = true;
    return ok;
}

// ---- crash recovery -------------------------------------------------------------------------

bool File::record_complete(uint32_t position, RecordHeader& header)
{
    return position != 0 && seek_to(position) && read_record_header(header);
}

uint32_t File::recover_chain(const StreamEntry& entry, std::vector<uint32_t>& missing, std::vector<LinkFix>& fixes,
                             uint32_t& furthest)
{
    const int64_t bound = end_ / std::max<uint32_t>(record_header_size(), 1) + 1;
    auto reaches = [&](uint32_t position, RecordHeader& header) {
        if (!record_complete(position, header) || header.stream_id != entry.stream_id) {
            return false;
        }
        furthest = std::max(furthest, position);
        return true;
    };
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t count = 0;
    uint32_t link = 0;
    RecordHeader at_last;
    RecordHeader header;
    if (reaches(entry.last, at_last)) {
        last = entry.last;
        link = at_last.next;
        if (reaches(entry.first, header)) {
            first = entry.first;
            count = entry.count;
        } else {
            // The indexed first record is gone (a first record moved to the end and cut, or
            // no first at all): the chain starts where the walk back from the last one ends.
            first = last;
            count = 1;
            uint32_t back = at_last.previous;
            int64_t steps = 0;
            while (back != 0 && steps++ < bound) {
                if (!reaches(back, header)) {
                    missing.push_back(back);
                    fixes.push_back({first, false});
                    break;
                }
                first = back;
                ++count;
                back = header.previous;
            }
        }
    } else if (reaches(entry.first, header)) {
        // The indexed last record is gone: keep the complete front of the chain.
        link = entry.first;
    } else if (entry.first != 0) {
        missing.push_back(entry.first);
    }
    int64_t steps = 0;
    while (link != 0 && steps++ < bound) {
        const uint32_t position = link;
        if (!reaches(position, header)) {
            break;
        }
        if (first == 0) {
            first = position;
        }
        last = position;
        ++count;
        link = header.next;
    }
    if (link != 0) {
        missing.push_back(link);
        if (last != 0) {
            fixes.push_back({last, true});
        }
    }
    if (first != entry.first || last != entry.last || count != entry.count) {
        // Also an entry with no surviving record: it stays as an empty stream.
        index_.update(entry, first, last, count);
        if (mode_ == 1) {
            changed_ = true;
        }
    }
    return last;
}

uint32_t File::walk_tail(uint32_t from, std::vector<uint32_t>& orphans)
{
    // Records lie end to end; from a record known to be complete, step over whole records up
    // to the first one that does not fit in the file. The stream id is not checked here:
    // blanks, the index record and records of streams missing from the index are records too.
    const uint32_t header_size = record_header_size();
    if (header_.container_version < 2 || header_size == 0) {
        return 0;
    }
    int64_t position = from;
    while (position < end_) {
        uint8_t head[20] = {};
        if (!seek_to(position) || !read_raw(head, header_size)) {
            return static_cast<uint32_t>(position);
        }
        const int64_t next = position + header_size + get32(head + 2);
        if (next > end_) {
            return static_cast<uint32_t>(position);
        }
        const uint32_t stream_id = get16(head);
        if (stream_id == 0 && next == position + header_size) {
            // Zero bytes read as empty blanks, one header at a time: step over a whole run of
            // zeros at once (a file extended by a crash, or a sparse tail, may hold gigabytes).
            // A blank whose header has other bytes set ends the run before its own end: it
            // is still one whole record.
            const int64_t zeros_end = next_nonzero(position);
            position += std::max<int64_t>((zeros_end - position) / header_size * header_size, header_size);
            continue;
        }
        if (stream_id != 0 && index_.find(stream_id) == nullptr) {
            orphans.push_back(static_cast<uint32_t>(position));
        }
        position = next;
    }
    return 0;
}

int64_t File::next_nonzero(int64_t from)
{
    // Holes read as zeros: only the data regions between them are read and scanned.
    const int fd = io_->flush() ? open_regular_file_following_links(AT_FDCWD, io_->path().c_str(), O_RDONLY) : -1;
    uint8_t chunk[16384];
    int64_t found = end_;
    while (from < end_) {
        int64_t region_end = end_;
        if (fd >= 0) {
            const off_t data = ::lseek(fd, from, SEEK_DATA);
            if (data < 0) {
                if (errno == ENXIO) {
                    break; // a hole up to the end
                }
            } else {
                from = std::max<int64_t>(from, data);
                const off_t hole = ::lseek(fd, from, SEEK_HOLE);
                if (hole > from) {
                    region_end = std::min<int64_t>(hole, end_);
                }
            }
        }
        bool stop = false;
        while (from < region_end && !stop) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(sizeof chunk, region_end - from));
            if (!seek_to(from) || !read_raw(chunk, n)) {
                found = from;
                stop = true;
                break;
            }
            for (size_t i = 0; i < n; ++i) {
                if (chunk[i] != 0) {
                    found = from + static_cast<int64_t>(i);
                    stop = true;
                    break;
                }
            }
            if (!stop) {
                from += static_cast<int64_t>(n);
            }
        }
        if (stop) {
            break;
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return found;
}

bool File::cut_file_at(uint32_t position)
{
    const std::filesystem::path path = io_->path();
    io_->close();
    std::error_code error;
    std::filesystem::resize_file(path, position, error);
    bool existed = false;
    if (error || !io_->open(path, false, false, existed)) {
        return false;
    }
    end_ = std::max<int64_t>(io_->seek_end(), 0);
    changed_ = true;
    return true;
}

bool File::recover_streams(bool index_complete)
{
    std::vector<uint32_t> missing;
    std::vector<LinkFix> fixes;
    // Start of the furthest complete record that a chain reaches (the index record at least).
    uint32_t furthest = data_start();
    for (const StreamEntry& entry : index_.list()) {
        recover_chain(entry, missing, fixes, furthest);
    }
    if (mode_ == 1 && !index_complete) {
        // The index record is cut short: everything behind it is gone. Write it out in full
        // now, so that appended records land behind it and not inside its area.
        if (!write_index()) {
            return false;
        }
    }
    std::vector<uint32_t> orphans;
    const uint32_t tail_cut = walk_tail(furthest, orphans);
    if (tail_cut != 0) {
        missing.push_back(tail_cut);
    }
    if (!missing.empty()) {
        const uint32_t earliest = *std::min_element(missing.begin(), missing.end());
        const uint32_t reported = uint32_t(std::min<int64_t>(earliest, end_));
        if (cut_position_ == 0 || reported < cut_position_) {
            cut_position_ = reported;
        }
    }
    if (mode_ != 1) {
        return true;
    }
    // Before anything is appended: cut off the incomplete last record (records are laid end
    // to end, so a record that runs past the end of the file is the last thing in it), clear
    // the links that lead to records that are not there, and blank what no reader can reach.
    if (tail_cut != 0 && !cut_file_at(tail_cut)) {
        return false;
    }
    for (const LinkFix& fix : fixes) {
        if (!write_link(fix.position, 0, fix.next)) {
            return false;
        }
    }
    for (uint32_t position : orphans) {
        uint8_t head[20] = {};
        if (!seek_to(position) || !read_raw(head, record_header_size())) {
            return false;
        }
        if (!write_blank_at(position, get32(head + 2))) {
            return false;
        }
    }
    return true;
}

// ---- raw access -----------------------------------------------------------------------------

bool File::write_raw(const void* bytes, size_t length)
{
    if (mode_ != 1 || !is_open()) {
        return false;
    }
    if (length == 0 || bytes == nullptr) {
        return true;
    }
    try {
        changed_ = true;
        const bool ok = io_->write(bytes, length);
        track_end();
        return ok;
    } catch (...) {
        return false;
    }
}

bool File::read_raw_through(void* bytes, size_t length)
{
    if (length == 0 || bytes == nullptr || !is_open()) {
        return false;
    }
    try {
        // The read-only back-end's read of bytes in its window is inline.
        return (readahead_ != nullptr ? readahead_->read(bytes, length) : io_->read(bytes, length)) == length;
    } catch (...) {
        return false;
    }
}

uint16_t File::type_code_for(uint32_t stream_id) const
{
    const StreamEntry* entry = index_.find(stream_id);
    if (entry == nullptr) {
        return 0;
    }
    if (entry->key1 == 0) {
        return 1;
    }
    if (entry->key1 == 1) {
        return 2;
    }
    return formatter_->type_code(entry->key1);
}

bool File::write_record_header(const RecordHeader& header)
{
    if (!is_open()) {
        return false;
    }
    saved_position_ = io_->tell();
    uint8_t bytes[72] = {};
    switch (header_.container_version) {
    case 3:
        put16(bytes, header.stream_id);
        put32(bytes + 2, header.length);
        put32(bytes + 6, header.next);
        put32(bytes + 10, header.previous);
        return write_raw(bytes, 14);
    case 2:
        put16(bytes, header.stream_id);
        put32(bytes + 2, header.length);
        put16(bytes + 6, type_code_for(header.stream_id));
        bytes[8] = static_cast<uint8_t>(header.version);
        put32(bytes + 12, header.next);
        put32(bytes + 16, header.previous);
        return write_raw(bytes, 20);
    case 1:
        put32(bytes, header.stream_id);
        put32(bytes + 8, type_code_for(header.stream_id));
        put32(bytes + 12, header.version);
        put64(bytes + 16, header.next);
        put64(bytes + 24, header.previous);
        put32(bytes + 32, header.length);
        return write_raw(bytes, 72);
    default:
        return false;
    }
}

bool File::read_record_header(RecordHeader& header)
{
    int64_t position = -1;
    return read_record_header(header, position);
}

bool File::read_record_header_any(RecordHeader& header, int64_t& position)
{
    const uint32_t size = record_header_size();
    if (size == 0 || !is_open()) {
        return false;
    }
    position = readahead_ != nullptr ? readahead_->tell() : io_->tell();
    if (position < 0) {
        return false;
    }
    // In the read-only back-end's window the header is decoded where it lies.
    const uint8_t* bytes = readahead_ != nullptr ? readahead_->take(size) : nullptr;
    uint8_t copy[72];
    if (bytes == nullptr) {
        if (!read_raw(copy, size)) {
            return false;
        }
        bytes = copy;
    }
    return parse_record_header(bytes, position, header);
}

bool File::parse_record_header(const uint8_t* bytes, int64_t position, RecordHeader& header)
{
    const uint32_t size = record_header_size();
    if (size == 0 || position < 0) {
        return false;
    }
    RecordHeader read;
    const StreamEntry* entry = nullptr;
    if (header_.container_version == 1) {
        entry = index_.find_by_key({kLegacyKind, get32(bytes), get32(bytes + 4)});
        if (entry == nullptr) {
            return false;
        }
        const uint64_t length = uint64_t(get32(bytes + 32)) + get32(bytes + 36);
        if (length > 0xFFFFFFFFull) {
            return false;
        }
        const int64_t next = get64(bytes + 16);
        const int64_t previous = get64(bytes + 24);
        read.stream_id = entry->stream_id;
        read.length = static_cast<uint32_t>(length);
        read.next = next == -1 ? 0 : static_cast<uint32_t>(next);
        read.previous = previous == -1 ? 0 : static_cast<uint32_t>(previous);
        read.version = get32(bytes + 12);
    } else {
        // Any id the index holds is accepted (ids have gaps after a removal); 0 is the index
        // record or a blank.
        read.stream_id = get16(bytes);
        entry = index_.find_walking(read.stream_id);
        if (entry == nullptr) {
            return false;
        }
        read.length = get32(bytes + 2);
        if (header_.container_version == 3) {
            read.next = get32(bytes + 6);
            read.previous = get32(bytes + 10);
            read.version = entry->version;
        } else {
            read.version = bytes[8];
            read.next = get32(bytes + 12);
            read.previous = get32(bytes + 16);
        }
    }
    // The whole record must lie inside the file: a record cut short is not read.
    if (position + int64_t(size) + int64_t(read.length) > end_) {
        return false;
    }
    read.key1 = entry->key1;
    read.key2 = entry->key2;
    read.key3 = entry->key3;
    header = read;
    return true;
}

bool File::seek_data_start()
{
    const uint32_t start = data_start();
    return start != 0 && seek_to(start);
}

bool File::seek_stream_first(const StreamKey& key)
{
    const StreamEntry* entry = index_.find_by_key(key);
    return entry != nullptr && key.part1 != 0 && seek_first(*entry);
}

bool File::seek_stream_last(const StreamKey& key)
{
    const StreamEntry* entry = index_.find_by_key(key);
    return entry != nullptr && key.part1 != 0 && seek_last(*entry);
}

bool File::seek_first(const StreamEntry& entry)
{
    return seek_to(entry.first);
}

bool File::seek_last(const StreamEntry& entry)
{
    return seek_to(entry.last);
}

bool File::seek_next(const RecordHeader& header)
{
    return is_open() && header.next != 0 && seek_to(header.next);
}

bool File::seek_prev(const RecordHeader& header)
{
    return is_open() && header.previous != 0 && seek_to(header.previous);
}

bool File::skip(uint32_t count)
{
    if (!is_open()) {
        return false;
    }
    at_end_ = false;
    try {
        return (readahead_ != nullptr ? readahead_->seek(count, 1) : io_->seek(count, 1)) >= 0;
    } catch (...) {
        return false;
    }
}

bool File::step_back_header()
{
    if (!is_open()) {
        return false;
    }
    at_end_ = false;
    const int64_t here = io_->tell();
    const int64_t target = here - record_header_size();
    return target >= 0 && io_->seek(target, 0) == target;
}

} // namespace Vexlo::GenBin2
