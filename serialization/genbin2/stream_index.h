// The stream index (ids and keys to first/last record and count) and the per-stream JSON
// metadata of a stream file, both stored as records of the file through the byte archive.
#pragma once

#include "foundation/archive/archive.h"
#include "serialization/genbin2/types.h"

#include <boost/multi_index/composite_key.hpp>
#include <boost/multi_index/mem_fun.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>
#include <json/value.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Vexlo::GenBin2 {

// Streams one index record can hold; a further stream is refused.
inline constexpr uint32_t kMaxStreams = 256;
// Payload bytes of the index record: version, count and kMaxStreams entries.
inline constexpr uint32_t kIndexPayloadSize = 8 + kMaxStreams * sizeof(StreamEntry);

class StreamIndex : public ISerializable {
public:
    // Writes version 1, the count and every entry in ascending id, padded to kMaxStreams
    // entries. More than kMaxStreams entries cannot arise through add.
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Version other than 1 fails the archive with code 7 "STREAM INDEX". Entries with id 0
    // or key part 1 = 0, and entries whose id or key is already loaded, are skipped; at most
    // kMaxStreams entries are taken.
    void serialize_from(IArchive& archive) override;

    // A new entry with next_id(); null when the key is taken, the index is full, or the id
    // would not fit a record header's 16 bits.
    const StreamEntry* add(const StreamKey& key, uint32_t version);
    // Inserts a whole entry as it is; false when its id or key is present (or it names none).
    bool insert(const StreamEntry& entry);
    // The entry; the shared all-zero entry for id 0 (key part 1 = 0); null when absent.
    const StreamEntry* find(uint32_t stream_id) const;
    const StreamEntry* find_by_key(const StreamKey& key) const;
    const StreamEntry* find_by_kind(uint32_t key1) const;
    // Sets first, last and count of the stored entry with the entry's id.
    bool update(const StreamEntry& entry, uint32_t first, uint32_t last, uint32_t count);
    // find for a reader walking the records of its file: the same answer, with the entries of
    // the ids met lately kept at hand (a walk meets a few streams over and over). Not const:
    // it is for the one thread that owns the file, like its position.
    const StreamEntry* find_walking(uint32_t stream_id)
    {
        const StreamEntry* kept = recent_.slots[stream_id % kRecentSlots];
        if (kept != nullptr && kept->stream_id == stream_id) {
            return kept;
        }
        const StreamEntry* found = find(stream_id);
        if (found != nullptr) {
            recent_.slots[stream_id % kRecentSlots] = found;
        }
        return found;
    }
    bool erase(const StreamKey& key);
    bool erase_by_id(uint32_t stream_id);
    void clear()
    {
        recent_.forget();
        entries_.clear();
    }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::vector<StreamEntry> list() const;
    std::vector<StreamEntry> list_by_kind(uint32_t key1) const;
    uint32_t next_id() const;
    // Legacy directory payload: int32 count, then 72-byte entries (int32 A, int32 B, int64
    // first, int64 last, 48 unused bytes). Slot i (from 1) with A != 0 becomes stream i with
    // key (kLegacyKind, A, B). True when the index is then non-empty.
    bool import_directory(const ByteVector& payload);

    static const StreamEntry& zero_entry();

private:
    struct by_id {};
    struct by_kind {};
    struct by_key {};
    using Container = boost::multi_index_container<
        StreamEntry,
        boost::multi_index::indexed_by<
            boost::multi_index::ordered_unique<boost::multi_index::tag<by_id>,
                                               boost::multi_index::member<StreamEntry, uint32_t, &StreamEntry::stream_id>>,
            boost::multi_index::ordered_unique<
                boost::multi_index::tag<by_kind>,
                boost::multi_index::composite_key<StreamEntry,
                                                  boost::multi_index::member<StreamEntry, uint32_t, &StreamEntry::key1>,
                                                  boost::multi_index::member<StreamEntry, uint32_t, &StreamEntry::stream_id>>>,
            boost::multi_index::ordered_unique<boost::multi_index::tag<by_key>,
                                               boost::multi_index::const_mem_fun<StreamEntry, StreamKey, &StreamEntry::key>>>>;
    // Entries found by find_walking, by id modulo kRecentSlots. An entry stays where it is
    // while it is in the container (updates change it in place), so the pointers are dropped
    // only when entries leave; a copy starts with none.
    static constexpr uint32_t kRecentSlots = 64;
    struct Recent {
        const StreamEntry* slots[kRecentSlots] = {};
        Recent() = default;
        Recent(const Recent&) noexcept {}
        // The entries moved away are no longer the source's.
        Recent(Recent&& source) noexcept { source.forget(); }
        Recent& operator=(const Recent&) noexcept
        {
            forget();
            return *this;
        }
        Recent& operator=(Recent&& source) noexcept
        {
            forget();
            source.forget();
            return *this;
        }
        void forget()
        {
            for (const StreamEntry*& slot : slots) {
                slot = nullptr;
            }
        }
    };

    Container entries_;
    Recent recent_;
};

// Key part 1 of streams imported from a legacy directory.
inline constexpr uint32_t kLegacyKind = 9999999;

class StreamMeta : public ISerializable {
public:
    // Version 0, a uint16 count, then per key: 12 key bytes and the value as compact JSON
    // text. Texts that did not parse when read are written back unchanged (unless the key
    // got a value since). More than 65535 entries fail the archive (code 7, "STREAM META").
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Clears, then reads every entry; a text that is not JSON is kept aside in rejected()
    // instead of the values, and reading goes on.
    void serialize_from(IArchive& archive) override;

    // The value, created null when missing.
    ::Json::Value& get(const StreamKey& key) { return values_[key]; }
    // Throws std::out_of_range("invalid map<K, T> key") when missing.
    ::Json::Value& at(const StreamKey& key);
    const ::Json::Value& at(const StreamKey& key) const;
    bool contains(const StreamKey& key) const { return values_.count(key) != 0; }
    void erase(const StreamKey& key);
    void clear();
    size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty() && rejected_.empty(); }
    const std::map<StreamKey, ::Json::Value>& values() const { return values_; }
    // Entries whose stored text did not parse, by key, with the text as stored.
    const std::map<StreamKey, std::string>& rejected() const { return rejected_; }

private:
    std::map<StreamKey, ::Json::Value> values_;
    std::map<StreamKey, std::string> rejected_;
};

} // namespace Vexlo::GenBin2
