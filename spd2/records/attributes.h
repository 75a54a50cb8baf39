// Extra per-beam and per-node values: the definition of one attribute, the two fixed catalogues
// (30 ping attributes, 5 node attributes), the ordered set of definitions a ping or a node
// works with, the column-major table of values, and the packet body that carries one column of
// one ping.
//
// Attribute packet body (streams 3000 and up; the packet version, 1, is in the packet header):
//   uint32 owner ping id; uint32 row count n; n * size bytes: the value of beam 0, 1, ... as
//   held in memory
// Node attribute layout (the description of a node-data stream), JSON: an array of
//   {"name": string, "type": canonical type name, "size": integer, "alignment": integer}
// Attribute stream description, JSON:
//   {"attribute_name": string, "attribute_type": type name, "attribute_size": integer}
#pragma once

#include "foundation/archive/archive.h"

#include <json/value.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Vexlo::Spd2 {

// Type codes.
enum AttributeType : int32_t {
    kAttributeStruct = 1,
    kAttributeFloat = 2,
    kAttributeDouble = 3,
    kAttributeBool = 4,
    kAttributeUInt8 = 5,
    kAttributeUInt16 = 6,
    kAttributeUInt32 = 7,
    kAttributeUInt64 = 8,
    kAttributeInt8 = 9,
    kAttributeInt16 = 10,
    kAttributeInt32 = 11,
    kAttributeInt64 = 12,
};

enum class PingAttributeId : int32_t {
    PositionValidated = 0,
    PositionRaw = 1,
    TransducerPosition = 2,
    FileIndex = 3,
    FileOffset = 4,
    SystemId = 5,
    TransducerId = 6,
    PingId = 7,
    PingNumber = 8,
    BeamIndex = 9,
    BeamId = 10,
    FootprintStatus = 11,
    Quality = 12,
    Intensity = 13,
    TPU = 14,
    PositionMode = 15,
    Tide = 16,
    Frequency = 17,
    Time = 18,
    LaunchAngle = 19,
    TransducerDepth = 20,
    TravelTime = 21,
    SoundVelocityUsedByEchoSounder = 22,
    Motion = 23,
    Classification = 24,
    RGB8 = 25,
    RecordNumber = 26,
    SourceFileOffset = 27,
    SourceIdentifier = 28,
    ProcessedBackscatter = 29,
};

enum class NodeAttributeId : int32_t {
    HeadingObsId = 0,
    PitchObsId = 1,
    RollObsId = 2,
    HeightObsId = 3,
    TideStrategyId = 4,
};

inline constexpr int32_t kPingAttributeCount = 30;
inline constexpr int32_t kNodeAttributeCount = 5;
// Slots of the by-id tables (column by id, column offset by id): one per predefined id. No
// other id ever enters a set, and every ping, raw footprint block and node sample carries
// such tables, so they are no larger than the catalogue.
inline constexpr int32_t kAttributeIdSlots = kPingAttributeCount;
static_assert(kNodeAttributeCount <= kAttributeIdSlots);

// Writes the default of one value of size bytes.
using AttributeInitialiser = void (*)(void* value, uint32_t size);

struct AttributeDefinition {
    // Predefined: a static string; custom: owned by the attribute set holding the definition.
    const char* name = "";
    int32_t type = kAttributeStruct;
    const char* type_name = "struct"; // the canonical name of the type code
    uint32_t size = 0;
    uint32_t alignment = 0;           // at most 8
    int32_t id = -1;                  // predefined id, -1 for a custom attribute
    AttributeInitialiser init = nullptr; // null: no default (custom attributes)
};

struct AttributeDescriptor {
    int32_t type = kAttributeStruct;
    const char* type_name = "struct";
    uint32_t size = 0;
    uint32_t alignment = 0;
};

// The catalogues, indexed by id.
const std::array<AttributeDefinition, kPingAttributeCount>& GetPredefinedPingAttributes();
const std::array<AttributeDefinition, kNodeAttributeCount>& GetPredefinedNodeAttributes();

// The canonical name of a type code; "struct" for codes outside 1..12.
const char* AttributeTypeName(int32_t type);

// A type from its text: 'b', 'd', 'f' at the start give bool, double, float; "int" or "uint"
// followed by 1, 3, 6 or 8 give the 16, 32, 64 and 8-bit integers; anything else is a struct of
// size 0. When the given size differs from the size found, the result is a struct of the given
// size with alignment min(alignment, 8).
AttributeDescriptor ParseAttributeType(const std::string& type_name, uint32_t size, uint32_t alignment);

// An ordered set of definitions; a definition's position is its column. Predefined attributes
// are found by id in constant time, custom ones by name.
class AttributeSet {
public:
    enum class Kind { Ping, Node };

    AttributeSet() : AttributeSet(Kind::Ping) {}
    explicit AttributeSet(Kind kind);
    AttributeSet(const AttributeSet& other);
    AttributeSet& operator=(const AttributeSet& other);
    AttributeSet(AttributeSet&& other) noexcept = default;
    AttributeSet& operator=(AttributeSet&& other) noexcept = default;
    ~AttributeSet() = default;

    static void Swap(AttributeSet& a, AttributeSet& b) noexcept;

    // Column of the definition: by id for a predefined one, else by name (exact bytes) over
    // the current definitions, so a custom name also finds a predefined attribute; -1 when
    // absent.
    int32_t IndexOf(const AttributeDefinition& definition) const;
    // Adds a ping attribute: a predefined id (0..29) enters as its catalogue row whatever else
    // the definition says; a custom one (id -1) with its own copy of the name. False when
    // present, or for a predefined id outside the catalogue.
    bool Add(const AttributeDefinition& definition);
    // The same against the node catalogue (ids 0..4).
    bool AddNodeAttribute(const AttributeDefinition& definition);
    // Adds a custom attribute; returns the definition now in the set (the one present when
    // the name was taken) and whether it was inserted. Type codes outside 1..12 count as
    // struct; alignment is capped at 8.
    std::pair<AttributeDefinition, bool> AddCustom(const std::string& name, const AttributeDescriptor& type);
    // No definitions; every id slot -1.
    void Clear();

    Kind GetKind() const { return kind_; }
    int32_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    const AttributeDefinition& At(int32_t column) const { return definitions_.at(static_cast<size_t>(column)); }
    const std::vector<AttributeDefinition>& Definitions() const { return definitions_; }
    // Column of a predefined id, -1 when not included (or outside 0..255).
    int32_t ColumnOfId(int32_t id) const;
    const std::array<int32_t, kAttributeIdSlots>& ColumnsById() const { return column_by_id_; }
    // Sum of the sizes: the bytes of one packed row (node-data value block).
    uint64_t RecordSize() const;

private:
    void Append(const AttributeDefinition& definition);
    bool AddPredefined(const AttributeDefinition& definition, const AttributeDefinition* catalogue, int32_t rows);
    void CopyFrom(const AttributeSet& other);

    Kind kind_ = Kind::Ping;
    int32_t count_ = 0;
    std::array<int32_t, kAttributeIdSlots> column_by_id_;
    std::vector<AttributeDefinition> definitions_;
    std::list<std::string> custom_names_; // nodes never move: definitions point at them
};

// The five node attributes in id order.
AttributeSet MakeNodeAttributeSet();
::Json::Value WriteNodeAttributeLayout(const AttributeSet& set);
// A node set from a stored layout: catalogue names enter as their catalogue row only when
// type name, size and alignment all match it (and once); other names enter as custom
// attributes of the parsed type. Anything but an array gives an empty set; elements that are
// not objects are stepped over, and members of the wrong kind read as "" or 0.
AttributeSet ReadNodeAttributeLayout(const ::Json::Value& value);

// The description of an attribute stream.
::Json::Value DescribeAttribute(const AttributeDefinition& definition);
// The predefined ping attribute a stream description names: found by exact name, valid when
// the size matches and the type name does too (not compared for struct attributes). Nothing
// for a description that names no attribute or does not match it.
std::optional<AttributeDefinition> MatchAttributeDescription(const ::Json::Value& description);

struct AttributeLayout {
    uint32_t attribute_count = 0;
    uint32_t row_count = 0;
    uint32_t reserved = 0;
    uint32_t total_bytes = 0;
    // Byte offset of each predefined attribute's column, 0xFFFFFFFF for none.
    std::array<uint32_t, kAttributeIdSlots> column_offset;
};

// Column-major offsets of a set for rows rows: each column starts at a multiple of its
// alignment (0 counts as 1). std::length_error when the table would pass 0xFFFFFFFF bytes.
AttributeLayout ComputeLayout(const AttributeSet& set, uint32_t rows);

// The value bytes of one attribute table. Up to kInPlace bytes (the default node set's row of a
// node sample is 20) are held in the object itself, more in one heap block of exactly their
// size, so that the million samples of a loaded node need no heap block each. Either storage
// is aligned to 8 bytes, the most an attribute asks (operator new gives at least that).
class AttributeBytes {
public:
    static constexpr size_t kInPlace = 20;
    using value_type = uint8_t;
    using iterator = uint8_t*;
    using const_iterator = const uint8_t*;

    AttributeBytes() = default;
    AttributeBytes(const AttributeBytes& other) { copy_from(other); }
    AttributeBytes& operator=(const AttributeBytes& other);
    // The source is left empty.
    AttributeBytes(AttributeBytes&& other) noexcept;
    AttributeBytes& operator=(AttributeBytes&& other) noexcept;
    ~AttributeBytes() { release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint8_t* data() { return OnHeap() ? heap() : place_; }
    const uint8_t* data() const { return OnHeap() ? heap() : place_; }
    uint8_t& operator[](size_t i) { return data()[i]; }
    const uint8_t& operator[](size_t i) const { return data()[i]; }
    iterator begin() { return data(); }
    iterator end() { return data() + size_; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size_; }

    // n bytes long (at most 0xFFFFFFFF): the first bytes stay, added ones are value.
    void resize(size_t n, uint8_t value = 0);
    // n bytes, each value.
    void assign(size_t n, uint8_t value);

    bool operator==(const AttributeBytes& other) const;
    bool operator==(const std::vector<uint8_t>& other) const;
    // Whether the bytes are in a heap block rather than in the object.
    bool OnHeap() const { return size_ > kInPlace; }

private:
    uint8_t* heap() const
    {
        uint8_t* p;
        std::memcpy(&p, place_, sizeof p);
        return p;
    }
    void set_heap(uint8_t* p) { std::memcpy(place_, &p, sizeof p); }
    void copy_from(const AttributeBytes& other);
    void release() noexcept;

    // The bytes themselves, or the heap block's address in the first 8 of them.
    alignas(8) uint8_t place_[kInPlace] = {};
    uint32_t size_ = 0;
};
static_assert(sizeof(AttributeBytes) == 24, "as small as the list it replaces: every node sample holds one");

// Values of a set: either columns of rows values (the one-attribute tables of pings), or one
// packed row of a whole set (node-data samples: values one after another, no padding).
class AttributeTable {
public:
    // No attribute, no rows.
    AttributeTable();
    // One attribute (entered as Add does) with rows rows, zero-filled, then its defaults.
    AttributeTable(const AttributeDefinition& definition, uint32_t rows);
    // One packed row of the whole set, zero-filled, then every definition's default.
    static AttributeTable PackedRow(const AttributeSet& set);

    const AttributeLayout& Layout() const { return shape_->layout; }
    const AttributeSet& Set() const { return *shape_->set; }
    // Whether this is one packed row of a whole set (PackedRow) rather than column tables.
    bool IsPackedRow() const { return shape_->packed; }
    uint32_t Rows() const { return shape_->layout.row_count; }
    // The value bytes (total_bytes of the layout).
    AttributeBytes& Bytes() { return values_; }
    const AttributeBytes& Bytes() const { return values_; }
    // Storage of row r of the first column (column tables), null when out of range.
    uint8_t* Value(uint32_t row);

    // Column tables: new row count; added bytes are zero, kept bytes stay in place.
    void Resize(uint32_t rows);
    // Runs the first attribute's default on rows first_row..rows-1 (column tables), or every
    // default on the packed row.
    void FillDefaults(uint32_t first_row);
    // Zeroes every value, then runs the defaults.
    void ResetValues();

    // Copies share the set and the layout (neither changes in place while shared); each
    // table has its own values. A table moved from keeps its set and layout.
    AttributeTable(const AttributeTable&) = default;
    AttributeTable& operator=(const AttributeTable&) = default;
    AttributeTable(AttributeTable&& other) noexcept;
    AttributeTable& operator=(AttributeTable&& other) noexcept;
    ~AttributeTable() = default;

    // What copies of a table share: its set, its layout and its kind, behind one reference
    // (a node sample holds one of these tables: one count to change per copy, not two).
    struct Shape {
        bool packed = false;
        AttributeLayout layout;
        std::shared_ptr<const AttributeSet> set; // never null; fixed once the table is made
    };

private:
    std::shared_ptr<Shape> shape_;  // never null; copied before a change while shared
    AttributeBytes values_;
};

// One attribute of all beams of one ping, and the ping it belongs to.
class AttributeContainer : public ISerializable {
public:
    AttributeContainer() = default;
    explicit AttributeContainer(const AttributeDefinition& definition, uint32_t rows = 0)
        : table(definition, rows)
    {
    }

    // The packet body; the version argument is not used.
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Reads nothing: a body is read with Read, which knows its attribute.
    void serialize_from(IArchive&) override {}
    // Reads a body for the definition: the present table is kept when its attribute is the
    // same (id, type, for structs size and alignment, name), else replaced by an empty one.
    // A version other than 1 fails with code 7, "SPD Attribute Container"; so does a row
    // count whose values the packet cannot hold.
    void Read(IArchive& archive, int32_t version, const AttributeDefinition& definition);

    AttributeTable table;
    uint32_t owner_ping_id = 0;
};

} // namespace Vexlo::Spd2
