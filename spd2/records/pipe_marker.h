// Pipe-marker source records: a four-level index of marker-source entries, a record pairing an
// identifier with such an index, and the list of those records that a file stores as one
// packet.
//
// FootPrintInfo::Container, version 1 ("SPD PIPE MARKER SOURCE INFO"):
//   uint8 1; int32 N1; N1 times { int32 first key (the int8 key sign-extended); int32 N2;
//   N2 times { int32 second key; int32 N3; N3 times { int32 third key; int32 N4; N4 times {
//   int32 fourth key; int32 M; M times { uint16 value; uint8 flag } } } } }
//   Keys ascend at every level; entries keep the order in which they were added.
// PipeMarkerSourceData, version 1 ("SPD PIPE MARKER SOURCE DATA"):
//   uint8 1; int32 identifier; the container in its own layout.
// PipeMarkerSourceDataContainer, version 1 ("SPD PIPE MARKER SOURCE DATA CONTAINER"):
//   uint8 1; int32 count; the records in list order.
// A version other than 1 fails the archive with code 7 and the record's tag; so does a count
// that is negative or larger than the packet can hold.
#pragma once

#include "foundation/archive/archive.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Vexlo::Spd2 {

namespace FootPrintInfo {

struct Entry {
    uint16_t value = 0;
    uint8_t flag = 0;
    bool operator==(const Entry&) const = default;
};

// The four keys of an entry and its value, as the iterator hands them out.
struct Key {
    int8_t first = 0;
    int32_t second = 0;
    int32_t third = 0;
    int32_t fourth = 0;
    uint16_t value = 0;
};

class Container : public ISerializable {
public:
    using Level4 = std::map<int32_t, std::vector<Entry>>;
    using Level3 = std::map<int32_t, Level4>;
    using Level2 = std::map<int32_t, Level3>;
    using Index = std::map<int8_t, Level2>;

    void Add(int8_t first, int32_t second, int32_t third, int32_t fourth, uint16_t value, uint8_t flag);
    // Creates the key path even for an empty list.
    void Add(int8_t first, int32_t second, int32_t third, int32_t fourth, const std::vector<Entry>& entries);
    void Clear() { index_.clear(); }

    // Number of first-level keys.
    int32_t KeyCount() const { return static_cast<int32_t>(index_.size()); }
    const Index& Entries() const { return index_; }

    void serialize_to(IArchive& archive, int32_t version) const override;
    // Empties the container first; what was added before a failure stays.
    void serialize_from(IArchive& archive) override;

    bool operator==(const Container& other) const { return index_ == other.index_; }
    bool operator!=(const Container& other) const { return !(*this == other); }

private:
    Index index_;
};

// Walks every entry of a container in key order (first, second, third, fourth key, then list
// order). Key paths whose list is empty are stepped over. Refers to the container, which must
// outlive it and stay unchanged while it walks.
class ContainerIterator {
public:
    explicit ContainerIterator(const Container& container);
    virtual ~ContainerIterator() = default;

    // Back to the first entry; whether there is one.
    bool Reset();
    // Hands out the current entry and moves on; false at the end (nothing handed out).
    bool Next(Key& key, uint8_t& flag);

private:
    struct Position {
        int8_t first;
        int32_t second;
        int32_t third;
        int32_t fourth;
        const Entry* entry;
    };
    const Container* container_;
    std::vector<Position> entries_;
    size_t next_ = 0;
};

} // namespace FootPrintInfo

class PipeMarkerSourceData : public ISerializable {
public:
    PipeMarkerSourceData() = default;
    explicit PipeMarkerSourceData(const FootPrintInfo::Container& info) : source_info(info) {}

    // The version argument is handed on to the container.
    void serialize_to(IArchive& archive, int32_t version) const override;
    void serialize_from(IArchive& archive) override;

    int32_t identifier = 0;
    FootPrintInfo::Container source_info;

    bool operator==(const PipeMarkerSourceData& other) const
    {
        return identifier == other.identifier && source_info == other.source_info;
    }
};

class PipeMarkerSourceDataContainer : public ISerializable {
public:
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Appends the stored records behind those already held; a stored count below 1 reads
    // nothing more.
    void serialize_from(IArchive& archive) override;

    std::vector<PipeMarkerSourceData> records;
};

} // namespace Vexlo::Spd2
