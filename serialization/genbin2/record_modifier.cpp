/*
 * Overwrites payloads of stored records while their place and length stay fixed. A modification is
 * first encoded into memory, then the stored header is compared with the expected one, and only
 * then are bytes written, so a failed encoding or a mismatch leaves the file's contents as they
 * were. Swapping reads both records completely before writing either. These steps move the file's
 * position, so single operations put it back through a scope guard and a batch does so once at its
 * end.
 */
#include "serialization/genbin2/record_modifier.h"

#include <exception>

namespace Vexlo::GenBin2 {

namespace {

// Goes back to a remembered position when it leaves scope.
class PositionGuard {
public:
    PositionGuard(File& file, bool active) : file_(file), active_(active), position_(active ? file.io().tell() : 0) {}
    ~PositionGuard()
    {
        // A negative position means none could be remembered, so there is nothing to go back to.
        if (active_ && position_ >= 0) {
            file_.seek_to(position_);
        }
    }
    PositionGuard(const PositionGuard&) = delete;
    PositionGuard& operator=(const PositionGuard&) = delete;

private:
    File& file_;
    bool active_;
    int64_t position_;
};

} // namespace

File* RecordModifier::open_file(uint32_t index)
{
    File* file = pool_->UseFile(index);
    return file != nullptr && file->is_open() ? file : nullptr;
}

bool RecordModifier::WriteRecord(uint32_t file_index, uint32_t position, const RecordHeader& expected,
                                 const ByteVector& bytes, bool restore_position)
{
    File* file = open_file(file_index);
    if (file == nullptr || file->mode() != 1) {
        return false;
    }
    PositionGuard guard(*file, restore_position);
    RecordHeader stored;
    if (!file->seek_to(position) || !file->read_record_header(stored)) {
        return false;
    }
    // Reading the header has left the file at the start of the payload, which is why the write
    // below needs no seek. The next link is not compared, so a changed link alone does not refuse
    // the write.
    if (stored.stream_id != expected.stream_id || stored.length != expected.length || stored.key1 != expected.key1) {
        return false;
    }
    if (stored.length < bytes.size()) {
        return false;
    }
    if (!bytes.empty() && !file->write_raw(bytes.data(), bytes.size())) {
        return false;
    }
    // The size check above keeps this subtraction from wrapping. With a stored length of 100 and
    // 64 new bytes, 36 zeros follow.
    return file->write_zeros(stored.length - bytes.size());
}

// Leaves the file wherever reading stopped, so a caller that cares about the position must restore
// it. The header may already be filled in when the result is false.
bool RecordModifier::ReadRecord(uint32_t file_index, uint32_t position, RecordHeader& header, ByteVector& bytes)
{
    File* file = open_file(file_index);
    if (file == nullptr || !file->seek_to(position) || !file->read_record_header(header)) {
        return false;
    }
    bytes.clear();
    if (header.length == 0) {
        return true;
    }
    // Summed in 64 bits, since a position near the 32-bit limit would wrap. Checking before the
    // resize keeps a damaged length from allocating a huge buffer. If a header took 20 bytes, a
    // record at 1000 with length 50 would end at 1070, and a file of 1069 bytes would be refused.
    const uint64_t end = uint64_t{position} + file->record_header_size() + header.length;
    if (end > static_cast<uint64_t>(file->known_size())) {
        return false;
    }
    bytes.resize(header.length);
    return file->read_raw(bytes.data(), bytes.size());
}

bool RecordModifier::ModifyRecord(const RecordModification& modification, bool restore_position)
{
    if (modification.file_index >= pool_->Size() || modification.object == nullptr || modification.position == 0 ||
        modification.header.key1 == 0) {
        return false;
    }
    File* file = open_file(modification.file_index);
    if (file == nullptr || file->formatter() == nullptr) {
        return false;
    }
    ByteVector bytes;
    try {
        ::Json::Value& meta = file->meta(modification.header.stream_id);
        if (!file->formatter()->encode(static_cast<const void*>(modification.object), modification.header.key1,
                                       modification.version, bytes, meta)) {
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    return WriteRecord(modification.file_index, modification.position, modification.header, bytes, restore_position);
}

bool RecordModifier::ModifyRecords(const std::vector<RecordModification>& modifications, IProgress* progress)
{
    if (modifications.empty()) {
        return false;
    }
    // A file that is closed now keeps 0, and goes to offset 0 if it is open by the end.
    std::vector<int64_t> positions(pool_->Size(), 0);
    for (uint32_t i = 0; i < pool_->Size(); ++i) {
        File* file = pool_->FileAt(i);
        if (file != nullptr && file->is_open()) {
            positions[i] = file->io().tell();
        }
    }
    bool ok = true;
    int64_t reported = 0;
    const int64_t count = static_cast<int64_t>(modifications.size());
    for (int64_t i = 0; i < count; ++i) {
        // The call stands left of && so that later modifications still run after one has failed.
        ok = ModifyRecord(modifications[static_cast<size_t>(i)], false) && ok;
        // With 8 modifications the second one (i = 1) gives 12 and is reported as 0.12; the last
        // gives 87, so 1.0 is not reported. The first gives 0, which equals the starting value and
        // stays silent.
        const int64_t percent = i * 100 / count;
        if (percent != reported) {
            reported = percent;
            if (progress != nullptr && !progress->Progress(static_cast<double>(percent) * 0.01,
                                                           "Modifying records...", "")) {
                break;
            }
        }
    }
    for (uint32_t i = 0; i < pool_->Size(); ++i) {
        File* file = pool_->FileAt(i);
        if (file != nullptr && file->is_open()) {
            file->seek_to(positions[i]);
        }
    }
    return ok;
}

bool RecordModifier::SwapRecords(uint32_t position_a, uint32_t position_b)
{
    if (pool_->Size() == 0) {
        return false;
    }
    File* file = open_file(0);
    if (file == nullptr || file->mode() != 1) {
        return false;
    }
    PositionGuard guard(*file, true);
    RecordHeader a;
    RecordHeader b;
    ByteVector bytes_a;
    ByteVector bytes_b;
    if (!ReadRecord(0, position_a, a, bytes_a) || !ReadRecord(0, position_b, b, bytes_b)) {
        return false;
    }
    // Equal lengths let each payload fill the other's place exactly, without padding.
    if (a.length != b.length || a.key1 != b.key1) {
        return false;
    }
    if (position_a == position_b) {
        return true;
    }
    const uint32_t header_size = file->record_header_size();
    auto put = [&](uint32_t position, const ByteVector& payload, uint32_t version) {
        // The payload must be decoded with the version it was encoded with, so that byte moves
        // along while the rest of the header stays.
        if (file->header_info().container_version == 2) {
            // The version byte of a version-2 header: offset 8.
            const uint8_t byte = static_cast<uint8_t>(version);
            if (!file->seek_to(position + 8) || !file->write_raw(&byte, 1)) {
                return false;
            }
        }
        return file->seek_to(int64_t{position} + header_size) &&
               (payload.empty() || file->write_raw(payload.data(), payload.size()));
    };
    return put(position_a, bytes_b, b.version) && put(position_b, bytes_a, a.version);
}

} // namespace Vexlo::GenBin2
