/*
 * Walks stored records header by header and leaves the current file at the payload of the record
 * just returned. The shared state is the current file index, position and header. In the chain
 * walks the header's next field doubles as the cursor, and 0 means the chain has ended in that
 * file. The walk over whole files relies on each file's own read position, so a payload left
 * unread would be taken for the next header; the other walks seek to each header. A file index
 * equal to the pool size means no current file, and the payload calls then return false.
 */
#include "serialization/genbin2/readers.h"

#include <algorithm>

namespace Vexlo::GenBin2 {

// ---- CFileReader ----------------------------------------------------------------------------

RecordInfo CFileReader::record_info() const
{
    RecordInfo info;
    info.file_index = file_index_;
    info.position = position_;
    info.header = header_;
    return info;
}

bool CFileReader::read_payload()
{
    if (file_index_ >= pool_->Size()) {
        return false;
    }
    File* current = file(file_index_);
    if (current == nullptr) {
        return false;
    }
    // The length comes from the header read last, and the read starts wherever the file stands,
    // without a seek. A second call for the same record would therefore read the bytes that follow
    // it.
    payload_.resize(header_.length);
    return current->read_raw(payload_.data(), header_.length);
}

bool CFileReader::read_record(void* object)
{
    // A null object is refused before any byte is read, so the payload can still be read or
    // skipped. Past this check the payload has been consumed, even if the formatter is missing or
    // decoding fails.
    if (object == nullptr || !read_payload()) {
        return false;
    }
    File* current = file(file_index_);
    if (current->formatter() == nullptr) {
        return false;
    }
    // The index record and blanks have no metadata of their own.
    ::Json::Value scratch;
    ::Json::Value& meta = header_.stream_id == 0 ? scratch : current->meta(header_.stream_id);
    return current->formatter()->decode(object, header_, payload_, meta);
}

bool CFileReader::skip_payload()
{
    if (file_index_ >= pool_->Size()) {
        return false;
    }
    File* current = file(file_index_);
    // Emptied even when the skip fails, so payload() does not show an earlier record's bytes
    // beside the new header.
    payload_.clear();
    if (current == nullptr || !current->is_open()) {
        return false;
    }
    return current->skip(header_.length);
}

// ---- CFileReaderAll -------------------------------------------------------------------------

CFileReaderAll::CFileReaderAll(FilePool& pool) : CFileReader(pool)
{
    // A virtual call in a constructor reaches no further than this class, and the qualified names
    // make that visible. For a requested-records reader these results are temporary: its own
    // constructor replaces them through set_requests.
    CFileReaderAll::reset();
    total_ = CFileReaderAll::count_records();
}

// Rewinds the other files as well as the first, because next_header goes from file to file without
// seeking and reads from wherever each one stands. The walk starts at the first file that could be
// positioned. With none, file_index_ stays at the pool size and next_header ends at once.
bool CFileReaderAll::reset()
{
    returned_ = 0;
    file_index_ = pool_->Size();
    header_.next = 0;
    bool found = false;
    for (uint32_t i = 0; i < pool_->Size(); ++i) {
        File* f = file(i);
        if (f != nullptr && f->seek_data_start()) {
            if (!found) {
                file_index_ = i;
                header_.next = f->data_start();
                found = true;
            }
        }
    }
    return found;
}

uint64_t CFileReaderAll::count_records()
{
    uint64_t total = 0;
    for (uint32_t i = 0; i < pool_->Size(); ++i) {
        File* f = file(i);
        if (f == nullptr) {
            continue;
        }
        for (const StreamEntry& entry : f->index().list()) {
            total += entry.count;
        }
    }
    return total;
}

// ---- CFileIterateRequestedRecords -----------------------------------------------------------

CFileIterateRequestedRecords::CFileIterateRequestedRecords(FilePool& pool, Requests requests) : CFileReaderAll(pool)
{
    set_requests(std::move(requests));
}

// The map already orders the files, so sorting each list gives the full order. Duplicates stay:
// positions 300, 100, 100 become 100, 100, 300, add 3 to total_, and the record at 100 is returned
// twice.
void CFileIterateRequestedRecords::sort_requests()
{
    total_ = 0;
    for (auto& [file_index, positions] : requests_) {
        std::sort(positions.begin(), positions.end());
        total_ += positions.size();
    }
}

void CFileIterateRequestedRecords::set_requests(Requests requests)
{
    requests_ = std::move(requests);
    sort_requests();
    // Needed after each replacement, because cursor_ is an iterator into the map and must point
    // into the new contents.
    CFileIterateRequestedRecords::reset();
}

bool CFileIterateRequestedRecords::reset()
{
    returned_ = 0;
    index_ = 0;
    cursor_ = requests_.begin();
    // Passes over files with an empty list, so that front() below has an element to return.
    while (cursor_ != requests_.end() && cursor_->second.empty()) {
        ++cursor_;
    }
    if (cursor_ == requests_.end()) {
        file_index_ = pool_->Size();
        header_.next = 0;
        return false;
    }
    // This only announces the first request; whether the file and position can be read is not
    // checked until next_requested.
    file_index_ = cursor_->first;
    header_.next = cursor_->second.front();
    return true;
}

// Seeks to each requested position, so the caller may leave a payload unread. A position that
// cannot be reached or read ends that file's list, and the walk goes on with the next file. The
// header is read into a local first, so header_ changes only when a record is returned.
bool CFileIterateRequestedRecords::next_requested()
{
    while (cursor_ != requests_.end()) {
        file_index_ = cursor_->first;
        while (index_ < cursor_->second.size()) {
            const uint32_t position = cursor_->second[index_];
            if (file_index_ >= pool_->Size()) {
                break;
            }
            File* f = file(file_index_);
            RecordHeader read;
            if (f == nullptr || !f->is_open() || !f->seek_to(position) || !f->read_record_header(read)) {
                break;
            }
            position_ = position;
            header_ = read;
            ++returned_;
            ++index_;
            return true;
        }
        index_ = 0;
        ++cursor_;
    }
    file_index_ = pool_->Size();
    return false;
}

// ---- CFileReaderStream ----------------------------------------------------------------------

CFileReaderStream::CFileReaderStream(FilePool& pool, const StreamKey& key) : CFileReader(pool)
{
    // Has to come first: count_records and reset work from the by_key_, entry_ and found_ it
    // leaves. It does not move the cursor itself, so a caller that switches streams later must
    // call reset before next_header.
    set_stream(key);
    total_ = count_records();
    reset();
}

CFileReaderStream::CFileReaderStream(FilePool& pool, uint32_t stream_id) : CFileReader(pool)
{
    set_stream(stream_id);
    total_ = count_records();
    reset();
}

// Takes the entry from the first file that holds the key. The key parts are stored beforehand, so
// entry() still names the requested stream when no file has it. A first part of 0 matches nothing.
bool CFileReaderStream::set_stream(const StreamKey& key)
{
    by_key_ = true;
    found_ = false;
    entry_ = StreamEntry{};
    entry_.key1 = key.part1;
    entry_.key2 = key.part2;
    entry_.key3 = key.part3;
    for (uint32_t i = 0; i < pool_->Size() && key.part1 != 0; ++i) {
        File* f = file(i);
        const StreamEntry* found = f != nullptr ? f->find_stream(key) : nullptr;
        if (found != nullptr) {
            entry_ = *found;
            first_file_ = i;
            found_ = true;
            break;
        }
    }
    return found_;
}

bool CFileReaderStream::set_stream(uint32_t stream_id)
{
    // Makes the walk and the count look up this id, not a key, in each file, so files are expected
    // to number the stream alike.
    by_key_ = false;
    found_ = false;
    entry_ = StreamEntry{};
    entry_.stream_id = stream_id;
    for (uint32_t i = 0; i < pool_->Size() && stream_id != 0; ++i) {
        File* f = file(i);
        const StreamEntry* found = f != nullptr ? f->find_stream_by_id(stream_id) : nullptr;
        if (found != nullptr) {
            entry_ = *found;
            first_file_ = i;
            found_ = true;
            break;
        }
    }
    return found_;
}

bool CFileReaderStream::reset()
{
    returned_ = 0;
    if (!found_) {
        file_index_ = pool_->Size();
        header_.next = 0;
        return false;
    }
    file_index_ = first_file_;
    header_.next = entry_.first;
    return entry_.first != 0;
}

// Follows the chain through header_.next, which reset or the previous header has set. Say the
// stream starts at 500 in file 0 and at 120 in file 2, and file 1 lacks it. After the record of
// file 0 whose next is 0, file 1 is passed over, header_.next becomes 120 and the outer loop seeks
// there in file 2.
bool CFileReaderStream::next_header()
{
    if (!found_) {
        return false;
    }
    // The stream as each file's index holds it (by key; ids may differ between files).
    auto stream_in = [&](File* f) -> const StreamEntry* {
        if (f == nullptr) {
            return nullptr;
        }
        return by_key_ ? f->find_stream(entry_.key()) : f->find_stream_by_id(entry_.stream_id);
    };
    while (file_index_ < pool_->Size()) {
        File* f = file(file_index_);
        const StreamEntry* here = stream_in(f);
        if (f != nullptr && f->is_open() && here != nullptr && header_.next != 0) {
            const uint32_t position = header_.next;
            RecordHeader read;
            // Comparing with this file's own index entry keeps a link into another stream's record
            // from being returned. On a mismatch or failed read the rest of the chain in this file
            // is given up.
            if (f->seek_to(position) && f->read_record_header(read) && read.stream_id == here->stream_id) {
                position_ = position;
                header_ = read;
                ++returned_;
                return true;
            }
        }
        // On to the following file, starting at its own first record of the stream.
        header_.next = 0;
        while (++file_index_ < pool_->Size()) {
            const StreamEntry* next_entry = stream_in(file(file_index_));
            if (next_entry != nullptr && next_entry->first != 0) {
                header_.next = next_entry->first;
                break;
            }
        }
    }
    return false;
}

uint64_t CFileReaderStream::count_records()
{
    uint64_t total = 0;
    for (uint32_t i = 0; i < pool_->Size(); ++i) {
        File* f = file(i);
        if (f == nullptr) {
            continue;
        }
        const StreamEntry* found = by_key_ ? (entry_.key1 != 0 ? f->find_stream(entry_.key()) : nullptr)
                                           : (entry_.stream_id != 0 ? f->find_stream_by_id(entry_.stream_id) : nullptr);
        if (found != nullptr) {
            total += found->count;
        }
    }
    return total;
}

// ---- CFileReaderMultiStream -----------------------------------------------------------------

CFileReaderMultiStream::CFileReaderMultiStream(FilePool& pool, const std::vector<StreamEntry>& entries)
    : CFileReader(pool)
{
    set_entries(entries);
}

CFileReaderMultiStream::CFileReaderMultiStream(FilePool& pool, const std::vector<StreamKey>& keys) : CFileReader(pool)
{
    std::vector<StreamEntry> entries;
    // Keys are resolved in the pool's first file only: a key it lacks gets no state, even if a
    // later file holds that stream.
    File* first = pool.Size() > 0 ? file(0) : nullptr;
    for (const StreamKey& key : keys) {
        const StreamEntry* found = first != nullptr && key.part1 != 0 ? first->find_stream(key) : nullptr;
        if (found != nullptr) {
            entries.push_back(*found);
        }
    }
    set_entries(entries);
}

CFileReaderMultiStream::CFileReaderMultiStream(FilePool& pool, uint32_t key1) : CFileReader(pool)
{
    File* first = pool.Size() > 0 ? file(0) : nullptr;
    set_entries(first != nullptr ? first->index().list_by_kind(key1) : std::vector<StreamEntry>{});
}

bool CFileReaderMultiStream::set_entries(const std::vector<StreamEntry>& entries)
{
    // One state is kept per entry, duplicates included, so a stream listed twice has its records
    // returned and counted twice.
    states_.clear();
    for (const StreamEntry& entry : entries) {
        State state;
        state.entry = entry;
        states_.push_back(state);
    }
    total_ = count_records();
    return reset();
}

// Moves a state to the first file, from from_file on, whose index has records of its stream.
// Clearing the header first means that a state finding no such file ends up exhausted, with the
// pool size as its file index, and choose passes it over.
void CFileReaderMultiStream::advance(State& state, uint32_t from_file)
{
    state.header = RecordHeader{};
    for (uint32_t i = from_file; i < pool_->Size(); ++i) {
        File* f = file(i);
        const StreamEntry* found = f != nullptr ? f->find_stream(state.entry.key()) : nullptr;
        if (found != nullptr && found->first != 0 && state.entry.key1 != 0) {
            state.file_index = i;
            state.header.next = found->first;
            return;
        }
    }
    state.file_index = pool_->Size();
}

bool CFileReaderMultiStream::reset()
{
    returned_ = 0;
    bool active = false;
    for (State& state : states_) {
        advance(state, 0);
        active = active || state.header.next != 0;
    }
    return active;
}

// Scans the states for the smallest pair of file index and next position; on a tie the earlier
// state wins. With pending pairs (0, 900), (1, 100) and (0, 400), state 1 loses because its file
// comes later, and state 2 replaces state 0 because 400 is below 900, so the result is 2.
int CFileReaderMultiStream::choose() const
{
    int best = -1;
    for (size_t i = 0; i < states_.size(); ++i) {
        const State& state = states_[i];
        if (state.header.next == 0 || state.file_index >= pool_->Size()) {
            continue;
        }
        if (best < 0) {
            best = static_cast<int>(i);
            continue;
        }
        const State& chosen = states_[static_cast<size_t>(best)];
        if (state.file_index < chosen.file_index ||
            (state.file_index == chosen.file_index && state.header.next < chosen.header.next)) {
            best = static_cast<int>(i);
        }
    }
    return best;
}

// The pointer goes into states_, so set_entries invalidates it. Nothing is read here, and
// next_header may still pass over this state if its record cannot be read.
const CFileReaderMultiStream::State* CFileReaderMultiStream::peek() const
{
    const int best = choose();
    return best < 0 ? nullptr : &states_[static_cast<size_t>(best)];
}

bool CFileReaderMultiStream::next_header()
{
    for (;;) {
        const int best = choose();
        if (best < 0) {
            // Here the end leaves header_, position_ and file_index_ at the last record returned.
            return false;
        }
        State& state = states_[static_cast<size_t>(best)];
        File* f = file(state.file_index);
        const uint32_t position = state.header.next;
        const StreamEntry* here = f != nullptr ? f->find_stream(state.entry.key()) : nullptr;
        RecordHeader read;
        if (f == nullptr || !f->is_open() || here == nullptr || !f->seek_to(position) ||
            !f->read_record_header(read) || read.stream_id != here->stream_id) {
            // Only this stream's part in this file is given up, then the choice is made again.
            // Each retry raises a state's file index, so the loop comes to an end.
            advance(state, state.file_index + 1);
            continue;
        }
        // The header just read becomes the state's cursor. The reader's own fields are copied
        // before advance, which overwrites the state's header and file index once the chain ends
        // in this file.
        state.header = read;
        header_ = read;
        position_ = position;
        file_index_ = state.file_index;
        ++returned_;
        if (read.next == 0) {
            advance(state, state.file_index + 1);
        }
        return true;
    }
}

uint64_t CFileReaderMultiStream::count_records()
{
    uint64_t total = 0;
    for (const State& state : states_) {
        for (uint32_t i = 0; i < pool_->Size(); ++i) {
            File* f = file(i);
            const StreamEntry* found = f != nullptr ? f->find_stream(state.entry.key()) : nullptr;
            if (found != nullptr && state.entry.key1 != 0) {
                total += found->count;
            }
        }
    }
    return total;
}

} // namespace Vexlo::GenBin2
