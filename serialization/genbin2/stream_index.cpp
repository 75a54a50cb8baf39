#include "serialization/genbin2/stream_index.h"

#include "serialization/json/json_helpers.h"

#include <cstring>
#include <stdexcept>

namespace Vexlo::GenBin2 {

namespace {
void encode_entry(const StreamEntry& entry, uint8_t out[56])
{
    // Host order is little-endian (x86-64), which is the stored order.
    std::memcpy(out, &entry, sizeof entry);
}

StreamEntry decode_entry(const uint8_t in[56])
{
    StreamEntry entry;
    std::memcpy(&entry, in, sizeof entry);
    return entry;
}

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

const StreamEntry& StreamIndex::zero_entry()
{
    static const StreamEntry zero{};
    return zero;
}

void StreamIndex::serialize_to(IArchive& archive, int32_t) const
{
    archive.write_int32(1);
    archive.write_int32(static_cast<int32_t>(entries_.size()));
    uint8_t bytes[56];
    uint32_t written = 0;
    for (const StreamEntry& entry : entries_.get<by_id>()) {
        if (written == kMaxStreams) {
            break;
        }
        encode_entry(entry, bytes);
        archive.write_bytes(bytes, 56);
        ++written;
    }
    std::memset(bytes, 0, sizeof bytes);
    for (; written < kMaxStreams; ++written) {
        archive.write_bytes(bytes, 56);
    }
}

void StreamIndex::serialize_from(IArchive& archive)
{
    clear();
    int32_t version = 0;
    archive.read_int32(version);
    if (version != 1) {
        archive.fail(7, "STREAM INDEX");
    }
    int32_t count = 0;
    archive.read_int32(count);
    uint8_t bytes[56];
    for (int32_t i = 0; i < count && entries_.size() < kMaxStreams; ++i) {
        archive.read_bytes(bytes, 56);
        insert(decode_entry(bytes));
    }
}

const StreamEntry* StreamIndex::add(const StreamKey& key, uint32_t version)
{
    if (key.part1 == 0 || entries_.size() >= kMaxStreams) {
        return nullptr;
    }
    StreamEntry entry;
    entry.stream_id = next_id();
    if (entry.stream_id > 0xFFFF) {
        return nullptr;
    }
    entry.key1 = key.part1;
    entry.key2 = key.part2;
    entry.key3 = key.part3;
    entry.version = version;
    auto [it, inserted] = entries_.insert(entry);
    return inserted ? &*it : nullptr;
}

bool StreamIndex::insert(const StreamEntry& entry)
{
    if (entry.stream_id == 0 || entry.key1 == 0) {
        return false;
    }
    return entries_.insert(entry).second;
}

const StreamEntry* StreamIndex::find(uint32_t stream_id) const
{
    if (stream_id == 0) {
        return &zero_entry();
    }
    const auto& ids = entries_.get<by_id>();
    auto it = ids.find(stream_id);
    return it == ids.end() ? nullptr : &*it;
}

const StreamEntry* StreamIndex::find_by_key(const StreamKey& key) const
{
    if (key.part1 == 0) {
        return &zero_entry();
    }
    const auto& keys = entries_.get<by_key>();
    auto it = keys.find(key);
    return it == keys.end() ? nullptr : &*it;
}

const StreamEntry* StreamIndex::find_by_kind(uint32_t key1) const
{
    if (key1 == 0) {
        return &zero_entry();
    }
    const auto& kinds = entries_.get<by_kind>();
    auto it = kinds.lower_bound(boost::make_tuple(key1));
    return (it == kinds.end() || it->key1 != key1) ? nullptr : &*it;
}

bool StreamIndex::update(const StreamEntry& entry, uint32_t first, uint32_t last, uint32_t count)
{
    auto& ids = entries_.get<by_id>();
    auto it = ids.find(entry.stream_id);
    if (it == ids.end()) {
        return false;
    }
    const bool kept = ids.modify(it, [&](StreamEntry& stored) {
        stored.first = first;
        stored.last = last;
        stored.count = count;
    });
    if (!kept) {
        recent_.forget(); // a refused change takes the entry out
    }
    return kept;
}

bool StreamIndex::erase(const StreamKey& key)
{
    recent_.forget();
    return entries_.get<by_key>().erase(key) != 0;
}

bool StreamIndex::erase_by_id(uint32_t stream_id)
{
    recent_.forget();
    return stream_id != 0 && entries_.get<by_id>().erase(stream_id) != 0;
}

std::vector<StreamEntry> StreamIndex::list() const
{
    return {entries_.get<by_id>().begin(), entries_.get<by_id>().end()};
}

std::vector<StreamEntry> StreamIndex::list_by_kind(uint32_t key1) const
{
    const auto& kinds = entries_.get<by_kind>();
    auto range = kinds.equal_range(boost::make_tuple(key1));
    return {range.first, range.second};
}

uint32_t StreamIndex::next_id() const
{
    const auto& ids = entries_.get<by_id>();
    return ids.empty() ? 1 : ids.rbegin()->stream_id + 1;
}

bool StreamIndex::import_directory(const ByteVector& payload)
{
    clear();
    if (payload.size() < 4) {
        return false;
    }
    const int32_t count = static_cast<int32_t>(le32(payload.data()));
    const size_t room = (payload.size() - 4) / 72;
    for (int32_t i = 1; i <= count && static_cast<size_t>(i) <= room && entries_.size() < kMaxStreams; ++i) {
        const uint8_t* slot = payload.data() + 4 + static_cast<size_t>(i - 1) * 72;
        const uint32_t a = le32(slot);
        if (a == 0) {
            continue;
        }
        StreamEntry entry;
        entry.stream_id = static_cast<uint32_t>(i);
        entry.key1 = kLegacyKind;
        entry.key2 = a;
        entry.key3 = le32(slot + 4);
        entry.first = le32(slot + 8);
        entry.last = le32(slot + 16);
        insert(entry);
    }
    return !empty();
}

// ---- StreamMeta -----------------------------------------------------------------------------

void StreamMeta::serialize_to(IArchive& archive, int32_t) const
{
    std::map<StreamKey, std::string> texts;
    for (const auto& [key, text] : rejected_) {
        texts[key] = text;
    }
    for (const auto& [key, value] : values_) {
        texts[key] = Vexlo::Json::write(value);
    }
    if (texts.size() > 0xFFFF) {
        archive.fail(7, "STREAM META");
    }
    archive.write_int32(0);
    archive.write_uint16(static_cast<uint16_t>(texts.size()));
    for (const auto& [key, text] : texts) {
        const uint32_t parts[3] = {key.part1, key.part2, key.part3};
        archive.write_bytes(parts, 12);
        archive.write_string(text);
    }
}

void StreamMeta::serialize_from(IArchive& archive)
{
    clear();
    int32_t version = 0;
    archive.read_int32(version);
    uint16_t count = 0;
    archive.read_uint16(count);
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t parts[3] = {};
        archive.read_bytes(parts, 12);
        std::string text;
        archive.read_string(text);
        const StreamKey key{parts[0], parts[1], parts[2]};
        try {
            values_[key] = Vexlo::Json::parse(text);
            rejected_.erase(key);
        } catch (const Vexlo::Json::Parse_error&) {
            values_.erase(key);
            rejected_[key] = text;
        }
    }
}

::Json::Value& StreamMeta::at(const StreamKey& key)
{
    auto it = values_.find(key);
    if (it == values_.end()) {
        throw std::out_of_range("invalid map<K, T> key");
    }
    return it->second;
}

const ::Json::Value& StreamMeta::at(const StreamKey& key) const
{
    auto it = values_.find(key);
    if (it == values_.end()) {
        throw std::out_of_range("invalid map<K, T> key");
    }
    return it->second;
}

void StreamMeta::erase(const StreamKey& key)
{
    values_.erase(key);
    rejected_.erase(key);
}

void StreamMeta::clear()
{
    values_.clear();
    rejected_.clear();
}

} // namespace Vexlo::GenBin2
