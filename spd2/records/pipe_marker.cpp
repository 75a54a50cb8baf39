/*
 * Stores lists of value and flag pairs under four nested integer keys, and walks them in key
 * order. Both forms of Add fill one nested map, and reading a container goes through Add too. The
 * iterator flattens that map into a list of positions and then steps through the list. The outer
 * records write a version and their own fields, then hand the archive down to what they hold.
 * Reading has to follow the written order exactly, because only the counts mark where a level
 * ends.
 */
#include "spd2/records/pipe_marker.h"

#include "spd2/records/record_io.h"

namespace Vexlo::Spd2 {

namespace FootPrintInfo {

namespace {
const char* const kInfoTag = "SPD PIPE MARKER SOURCE INFO";
} // namespace

void Container::Add(int8_t first, int32_t second, int32_t third, int32_t fourth, uint16_t value, uint8_t flag)
{
    // Indexing a map creates the missing key, so a new path needs no setup. The same value and
    // flag added twice are kept as two entries.
    index_[first][second][third][fourth].push_back({value, flag});
}

void Container::Add(int8_t first, int32_t second, int32_t third, int32_t fourth, const std::vector<Entry>& entries)
{
    std::vector<Entry>& list = index_[first][second][third][fourth];
    list.insert(list.end(), entries.begin(), entries.end());
}

void Container::serialize_to(IArchive& archive, int32_t) const
{
    archive.write_uint8(1);
    archive.write_int32(static_cast<int32_t>(index_.size()));
    for (const auto& [first, level2] : index_) {
        // The count goes ahead of the level it describes, so the reader knows how many keys to
        // loop over.
        archive.write_int32(first).write_int32(static_cast<int32_t>(level2.size()));
        for (const auto& [second, level3] : level2) {
            archive.write_int32(second).write_int32(static_cast<int32_t>(level3.size()));
            for (const auto& [third, level4] : level3) {
                archive.write_int32(third).write_int32(static_cast<int32_t>(level4.size()));
                for (const auto& [fourth, entries] : level4) {
                    archive.write_int32(fourth).write_int32(static_cast<int32_t>(entries.size()));
                    for (const Entry& entry : entries) {
                        archive.write_uint16(entry.value).write_uint8(entry.flag);
                    }
                }
            }
        }
    }
}

void Container::serialize_from(IArchive& archive)
{
    index_.clear();
    uint8_t version = 0;
    archive.read_uint8(version);
    if (version != 1) {
        archive.fail(7, kInfoTag);
    }
    // Every key stored is followed by a count: 8 bytes at least per key.
    auto count = [&](uint64_t item_bytes) {
        // Reads one count and checks it against the bytes left before any loop or allocation uses
        // it. With 20 bytes left, count(8) accepts 2 (16 bytes) and refuses 3 (24 bytes).
        int32_t n = 0;
        archive.read_int32(n);
        return CheckedCount(archive, n, item_bytes, kInfoTag);
    };
    const size_t n1 = count(8);
    for (size_t i1 = 0; i1 < n1; ++i1) {
        int32_t first = 0;
        archive.read_int32(first);
        const size_t n2 = count(8);
        for (size_t i2 = 0; i2 < n2; ++i2) {
            int32_t second = 0;
            archive.read_int32(second);
            const size_t n3 = count(8);
            for (size_t i3 = 0; i3 < n3; ++i3) {
                int32_t third = 0;
                archive.read_int32(third);
                const size_t n4 = count(8);
                for (size_t i4 = 0; i4 < n4; ++i4) {
                    int32_t fourth = 0;
                    archive.read_int32(fourth);
                    // An entry takes 3 bytes, a uint16 value and a uint8 flag.
                    const size_t m = count(3);
                    std::vector<Entry> entries(m);
                    for (Entry& entry : entries) {
                        archive.read_uint16(entry.value).read_uint8(entry.flag);
                    }
                    // The low byte of the stored key gives back the int8: -1 is stored as
                    // 0xFFFFFFFF, masked to 255 and cast to -1. Add appends, so a key path that
                    // occurs twice in the packet ends up as one list. A stored key with no keys
                    // below it leaves nothing in the map, since paths are created only here.
                    Add(static_cast<int8_t>(first & 0xFF), second, third, fourth, entries);
                }
            }
        }
    }
}

ContainerIterator::ContainerIterator(const Container& container) : container_(&container)
{
    Reset();
}

bool ContainerIterator::Reset()
{
    // Rebuilds the positions from the container instead of just rewinding, so entries added since
    // the last walk are picked up and old pointers are dropped.
    entries_.clear();
    next_ = 0;
    for (const auto& [first, level2] : container_->Entries()) {
        for (const auto& [second, level3] : level2) {
            for (const auto& [third, level4] : level3) {
                for (const auto& [fourth, entries] : level4) {
                    for (const Entry& entry : entries) {
                        // Holds a pointer to the entry, not a copy. Adding to the same list can
                        // move its entries and leave this pointer dangling until Reset is called.
                        entries_.push_back({first, second, third, fourth, &entry});
                    }
                }
            }
        }
    }
    return !entries_.empty();
}

bool ContainerIterator::Next(Key& key, uint8_t& flag)
{
    if (next_ >= entries_.size()) {
        return false;
    }
    const Position& p = entries_[next_++];
    key = {p.first, p.second, p.third, p.fourth, p.entry->value};
    flag = p.entry->flag;
    return true;
}

} // namespace FootPrintInfo

// ---- PipeMarkerSourceData -------------------------------------------------------------------

void PipeMarkerSourceData::serialize_to(IArchive& archive, int32_t version) const
{
    // This version byte belongs to the record alone; the container writes another one of its own
    // after the identifier.
    archive.write_uint8(1);
    archive.write_int32(identifier);
    source_info.serialize_to(archive, version);
}

void PipeMarkerSourceData::serialize_from(IArchive& archive)
{
    uint8_t version = 0;
    archive.read_uint8(version);
    if (version != 1) {
        archive.fail(7, "SPD PIPE MARKER SOURCE DATA");
    }
    archive.read_int32(identifier);
    source_info.serialize_from(archive);
}

void PipeMarkerSourceDataContainer::serialize_to(IArchive& archive, int32_t version) const
{
    archive.write_uint8(1);
    archive.write_int32(static_cast<int32_t>(records.size()));
    for (const PipeMarkerSourceData& record : records) {
        record.serialize_to(archive, version);
    }
}

void PipeMarkerSourceDataContainer::serialize_from(IArchive& archive)
{
    const char* const tag = "SPD PIPE MARKER SOURCE DATA CONTAINER";
    uint8_t version = 0;
    archive.read_uint8(version);
    if (version != 1) {
        archive.fail(7, tag);
    }
    int32_t count = 0;
    archive.read_int32(count);
    if (count < 1) {
        return;
    }
    // A stored record holds at least its version, identifier and an empty container: 10 bytes.
    const size_t n = CheckedCount(archive, count, 10, tag);
    // New records go behind the held ones: with 2 held and 3 stored, the list grows to 5 and
    // indices 2 to 4 are read.
    const size_t start = records.size();
    records.resize(start + n);
    for (size_t i = start; i < records.size(); ++i) {
        records[i].serialize_from(archive);
    }
}

} // namespace Vexlo::Spd2
