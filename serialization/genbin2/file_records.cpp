// Appending, replacing and reading the records of a stream file's streams.
#include "serialization/genbin2/file.h"

#include <algorithm>
#include <stdexcept>

namespace Vexlo::GenBin2 {

namespace {
// An empty array or object counts as empty just as null does, while an empty string, zero or false
// is a value. append_record_bytes uses this to tell metadata not yet set from metadata in use.
bool empty_value(const ::Json::Value& value)
{
    return value.isNull() || ((value.isArray() || value.isObject()) && value.empty());
}

// Does not return, so meta and meta_at may use the entry pointer right after the check that calls
// this.
[[noreturn]] void missing_key()
{
    throw std::out_of_range("invalid map<K, T> key");
}
} // namespace

bool File::encode(const StreamKey& key, uint32_t version, const void* object)
{
    if (formatter_ == nullptr || object == nullptr) {
        return false;
    }
    // buffer_ is shared with decode_stream: the encoded bytes last only until the next encode or
    // decode, so the callers write them out at once.
    buffer_.clear();
    return formatter_->encode(object, key.part1, version, buffer_, meta_.get(key));
}

bool File::write_record(const StreamKey& key, uint32_t version, const void* object)
{
    if (mode_ != 1 || !encode(key, version, object)) {
        return false;
    }
    // Position 0 asks rewrite for the stream's first record; a stream that has none gets the bytes
    // appended instead.
    return rewrite(key, version, 0, buffer_.data(), static_cast<uint32_t>(buffer_.size()));
}

bool File::append_record(const StreamKey& key, uint32_t version, const void* object)
{
    if (mode_ != 1 || !encode(key, version, object)) {
        return false;
    }
    return append(key, version, buffer_.data(), static_cast<uint32_t>(buffer_.size()));
}

bool File::append_record_bytes(const StreamKey& key, uint32_t version, const ByteVector& bytes, const ::Json::Value& meta)
{
    if (mode_ != 1) {
        return false;
    }
    ::Json::Value& stored = meta_.get(key);
    // Metadata already stored wins: the caller's value is taken only while the stream has none, so
    // a later record cannot replace it.
    if (empty_value(stored) && !empty_value(meta)) {
        stored = meta;
    }
    return append(key, version, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Takes a list filled by stream_records, which sets the key even for an unknown stream. An index
// past the list appends. Otherwise the record is replaced at the position listed, which goes stale
// once a rewrite has moved that record, so take the list again after one.
bool File::write_record_at(const StreamRecords& records, size_t index, uint32_t version, const void* object)
{
    const StreamKey key = records.entry.key();
    if (mode_ != 1 || !encode(key, version, object)) {
        return false;
    }
    const uint32_t length = static_cast<uint32_t>(buffer_.size());
    if (index < records.records.size()) {
        return rewrite(key, version, records.records[index].position, buffer_.data(), length);
    }
    return append(key, version, buffer_.data(), length);
}

bool File::read_stream_bytes(const StreamEntry& entry, bool last, RecordHeader& header, ByteVector& bytes)
{
    const uint32_t position = last ? entry.last : entry.first;
    // Position 0 means the stream has no such record. The id check refuses a place that now holds
    // something other than this stream's record.
    if (position == 0 || !seek_to(position) || !read_record_header(header) || header.stream_id != entry.stream_id) {
        return false;
    }
    // From here on the old content of bytes is gone, so the caller may use it only when the result
    // is true.
    bytes.resize(header.length);
    return read_raw(bytes.data(), header.length);
}

bool File::decode_stream(void* object, RecordHeader& header, const StreamKey& key, bool last)
{
    const StreamEntry* entry = index_.find_by_key(key);
    if (entry == nullptr || key.part1 == 0 || formatter_ == nullptr) {
        return false;
    }
    if (!read_stream_bytes(*entry, last, header, buffer_)) {
        return false;
    }
    return formatter_->decode(object, header, buffer_, meta_.get(key));
}

bool File::read_record(void* object, RecordHeader& header, const StreamKey& key)
{
    return decode_stream(object, header, key, false);
}

bool File::read_last_record(void* object, RecordHeader& header, const StreamKey& key)
{
    return decode_stream(object, header, key, true);
}

bool File::read_first_bytes(const StreamKey& key, RecordHeader& header, ByteVector& bytes)
{
    const StreamEntry* entry = index_.find_by_key(key);
    return entry != nullptr && key.part1 != 0 && read_stream_bytes(*entry, false, header, bytes);
}

bool File::read_last_bytes(const StreamKey& key, RecordHeader& header, ByteVector& bytes)
{
    const StreamEntry* entry = index_.find_by_key(key);
    return entry != nullptr && key.part1 != 0 && read_stream_bytes(*entry, true, header, bytes);
}

bool File::stream_records(const StreamKey& key, StreamRecords& out)
{
    out = StreamRecords{};
    const StreamEntry* entry = index_.find_by_key(key);
    if (entry == nullptr || key.part1 == 0) {
        // The key is filled in even for an unknown stream, so that write_record_at can append its
        // first record from this result.
        out.entry.key1 = key.part1;
        out.entry.key2 = key.part2;
        out.entry.key3 = key.part3;
        return false;
    }
    out.entry = *entry;
    const uint32_t header_size = std::max<uint32_t>(record_header_size(), 1);
    // Each record takes at least a header, so the file cannot hold more records than this: 1000
    // bytes with 20-byte headers give 51. The bound ends a chain whose links run in a circle, and
    // keeps a wrong count in the index from reserving too much memory.
    const uint64_t bound = uint64_t(std::max<int64_t>(end_, 0)) / header_size + 1;
    out.records.reserve(static_cast<size_t>(std::min<uint64_t>(entry->count, bound)));
    uint32_t link = entry->first;
    while (is_open() && link != 0 && out.records.size() < bound) {
        RecordInfo info;
        info.position = link;
        if (!seek_to(link) || !read_record_header(info.header) || info.header.stream_id != out.entry.stream_id) {
            break;
        }
        out.records.push_back(info);
        link = info.header.next;
    }
    // True says that the stream is known, not that its chain was whole: a header that cannot be
    // read or that carries another id ends the list early.
    return true;
}

::Json::Value& File::meta(uint32_t stream_id)
{
    const StreamEntry* entry = index_.find(stream_id);
    // A returned reference leaves no room for a failure value, so id 0 or an unknown id throws.
    if (entry == nullptr || stream_id == 0) {
        missing_key();
    }
    return meta_.get(entry->key());
}

::Json::Value& File::meta_at(const StreamKey& key)
{
    return meta_.at(key);
}

::Json::Value& File::meta_at(uint32_t stream_id)
{
    const StreamEntry* entry = index_.find(stream_id);
    if (entry == nullptr || stream_id == 0) {
        missing_key();
    }
    return meta_.at(entry->key());
}

bool File::remove_stream(uint32_t stream_id)
{
    const StreamEntry* entry = index_.find(stream_id);
    if (entry == nullptr || stream_id == 0) {
        return false;
    }
    // A copy, because the key is still needed while the entry is being removed from the index.
    const StreamKey key = entry->key();
    bool ok = true;
    if (mode_ == 1 && is_open()) {
        StreamRecords records;
        stream_records(key, records);
        for (const RecordInfo& record : records.records) {
            // The write stands before the && so that one failure does not stop the remaining
            // records from being blanked. The stream leaves the index either way, and the result
            // tells whether every blank was written.
            ok = write_blank_at(record.position, record.header.length) && ok;
        }
    }
    meta_.erase(key);
    index_.erase_by_id(stream_id);
    changed_ = changed_ || mode_ == 1;
    return ok;
}

bool File::write_blank_at(uint32_t position, uint32_t length)
{
    if (!seek_to(position)) {
        return false;
    }
    // Only the header is replaced and the payload bytes stay. Keeping the length lets a walk
    // through the file still land on the record that follows.
    RecordHeader blank;
    blank.length = length;
    return write_record_header(blank);
}

bool File::append(const StreamKey& key, uint32_t version, const void* bytes, uint32_t length)
{
    if (!is_open() || mode_ != 1 || key.part1 == 0) {
        return false;
    }
    if (length != 0 && bytes == nullptr) {
        return false;
    }
    int64_t d = 0;
    // d becomes the new record's position, so at_end_ may be true only while the file position
    // really stands at the end.
    if (!at_end_) {
        d = io_->seek_end();
        at_end_ = true;
    } else {
        d = io_->tell();
    }
    // Checked before the index or the file is touched, so a refusal leaves both as they were.
    if (!size_rule(d, length)) {
        return false;
    }
    RecordHeader header;
    header.length = length;
    header.version = version;
    const StreamEntry* entry = index_.find_by_key(key);
    uint32_t first = static_cast<uint32_t>(d);
    uint32_t count = 1;
    uint32_t link_from = 0;
    bool added = false;
    // The new record joins the end of the chain. With records at 100 and 300 and d at 900, its
    // previous link is 300, the record at 300 gets 900 as its next, first stays 100 and the count
    // goes from 2 to 3.
    if (entry != nullptr && entry->last != 0) {
        link_from = entry->last;
        header.previous = entry->last;
        first = entry->first;
        count = entry->count + 1;
    } else if (entry != nullptr) {
        // The stream is known but has no last record: the new one becomes both first and last, and
        // no link needs writing.
        count = entry->count + 1;
        entry = settle_stream_id(entry);
    } else {
        entry = index_.add(key, version);
        if (entry == nullptr) {
            // A full index (or a key that names no stream) refuses the new stream.
            return false;
        }
        added = true;
        entry = settle_stream_id(entry);
    }
    if (entry == nullptr) {
        return false;
    }
    header.stream_id = entry->stream_id;
    // The record goes in first and the link to it after (a positional write, which hands the
    // record to the system before it and leaves the position at the end): no link on disk
    // ever leads past what the file holds, whenever the process dies. A record that could
    // not be written whole is cut off again and nothing links to it.
    if (!write_record_header(header) || !write_raw(bytes, length) ||
        (link_from != 0 && !write_link(link_from, static_cast<uint32_t>(d), true))) {
        // Only an entry made by this call is taken back; a stream that existed before keeps its
        // entry, which still names its old last record.
        if (added) {
            index_.erase_by_id(header.stream_id);
        }
        recover_after_failed_write();
        return false;
    }
    // Comes last, so the index in memory names the record only once it and the link to it have
    // been written.
    index_.update(*entry, first, static_cast<uint32_t>(d), count);
    return true;
}

bool File::rewrite(const StreamKey& key, uint32_t version, uint32_t position, const void* bytes, uint32_t length)
{
    if (!is_open() || mode_ != 1) {
        return false;
    }
    if (length != 0 && bytes == nullptr) {
        return false;
    }
    const StreamEntry* entry = index_.find_by_key(key);
    if (entry == nullptr || key.part1 == 0 || entry->first == 0) {
        return append(key, version, bytes, length);
    }
    // The id check below also guards a position given by the caller: nothing is overwritten unless
    // a record of this stream stands there.
    const uint32_t t = position != 0 ? position : entry->first;
    RecordHeader old;
    if (!seek_to(t) || !read_record_header(old) || old.stream_id != entry->stream_id) {
        return false;
    }
    const uint32_t header_size = record_header_size();
    // The same length fits exactly, and writing the old header back keeps both links, so neither
    // the neighbours nor the index change.
    if (length == old.length) {
        return seek_to(t) && write_record_header(old) && write_raw(bytes, length);
    }
    // The freed rest must have room for a header of its own. With 20-byte headers, going from 100
    // to 70 bytes frees 30, which makes a blank record with a length of 10. Going from 100 to 90
    // frees too little, so that record moves to the end like one that has grown.
    if (length < old.length && old.length - length >= header_size) {
        // In place with the new length; the freed rest becomes a blank record, so no reader
        // takes the old tail for data and sequential walks step over it.
        RecordHeader shorter = old;
        shorter.length = length;
        if (!seek_to(t) || !write_record_header(shorter) || !write_raw(bytes, length)) {
            return false;
        }
        RecordHeader blank;
        blank.length = old.length - length - header_size;
        return write_record_header(blank);
    }
    const int64_t d = io_->seek_end();
    if (!size_rule(d, length)) {
        return false;
    }
    at_end_ = true;
    RecordHeader moved;
    moved.stream_id = entry->stream_id;
    moved.length = length;
    moved.next = old.next;
    moved.previous = old.previous;
    moved.version = version;
    // The moved record goes in whole first, then the links to it, and only then is the old
    // place blanked (after the next index write when the index names it): the record stays
    // readable at one place or the other whenever the process dies, and a record that could
    // not be written is cut off again.
    if (!write_record_header(moved) || !write_raw(bytes, length) || !io_->flush()) {
        recover_after_failed_write();
        return false;
    }
    // Takes the old place out of the chain. With records at 100, 300 and 500 and the middle one
    // moved to 900, the record at 100 gets 900 as its next and the one at 500 gets 900 as its
    // previous, while first and last stay. A neighbour that is incomplete or of another stream is
    // left alone and does not count as a failure.
    bool ok = true;
    uint32_t first = entry->first;
    uint32_t last = entry->last;
    RecordHeader neighbour;
    if (old.previous == 0) {
        first = static_cast<uint32_t>(d);
    } else if (record_complete(old.previous, neighbour) && neighbour.stream_id == entry->stream_id) {
        ok = write_link(old.previous, static_cast<uint32_t>(d), true) && ok;
    }
    if (old.next == 0) {
        last = static_cast<uint32_t>(d);
    } else if (record_complete(old.next, neighbour) && neighbour.stream_id == entry->stream_id) {
        ok = write_link(old.next, static_cast<uint32_t>(d), false) && ok;
    }
    if (!ok) {
        // A link that did not reach the file (the record it hands on first did not either).
        recover_after_failed_write();
        return false;
    }
    if (t == entry->first || t == entry->last) {
        // The index on disk may name the old place: it stays readable until the index has
        // been written anew.
        deferred_blanks_.push_back({t, old.length});
    } else {
        // A record in the middle is reached only through its neighbours, whose links now lead to
        // the new place, so this one can be blanked at once.
        ok = write_blank_at(t, old.length);
    }
    saved_position_ = d;
    index_.update(*entry, first, last, entry->count);
    return ok;
}

bool File::write_zeros(uint64_t count)
{
    static const uint8_t zeros[65536] = {};
    while (count > 0) {
        // Goes out in pieces of at most 65536 bytes: a count of 70000 takes one full piece and one
        // of 4464.
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(count, sizeof zeros));
        if (!write_raw(zeros, piece)) {
            return false;
        }
        count -= piece;
    }
    return true;
}

// Blanks the record at the current position, payload included. write_blank_at goes back to the
// header just read and leaves the position right behind it, where the zeros must start.
bool File::blank_record()
{
    if (!is_open() || mode_ != 1) {
        return false;
    }
    const int64_t position = io_->tell();
    RecordHeader header;
    if (!read_record_header(header)) {
        return false;
    }
    return write_blank_at(static_cast<uint32_t>(position), header.length) && write_zeros(header.length);
}

// Overwrites one link inside a record header already in the file: the next link when next is true,
// else the previous one. The write is positional, so append can go on from the end without another
// seek.
bool File::write_link(uint32_t position, uint32_t value, bool next)
{
    if (mode_ != 1 || !is_open()) {
        return false;
    }
    int64_t at = position;
    bool ok = false;
    try {
        // The offset and width of a link depend on the container version. For a record at 1000,
        // version 3 keeps next at 1006 and previous at 1010, 4 bytes each, while version 1 keeps
        // them at 1016 and 1024, 8 bytes each. An unknown version writes nothing.
        switch (header_.container_version) {
        case 3:
            at += next ? 6 : 10;
            ok = io_->write_at(at, &value, 4);
            break;
        case 2:
            at += next ? 12 : 16;
            ok = io_->write_at(at, &value, 4);
            break;
        case 1: {
            const int64_t wide = value;
            at += next ? 16 : 24;
            ok = io_->write_at(at, &wide, 8);
            break;
        }
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
    changed_ = true;
    // A link lies inside an existing record, so end_ grows only if it was behind; it must not
    // shrink to the link's end.
    end_ = std::max<int64_t>(end_, at + (header_.container_version == 1 ? 8 : 4));
    return ok;
}

} // namespace Vexlo::GenBin2
