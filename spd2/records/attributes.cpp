/*
 * Keeps per-beam and per-node attribute values as typed columns of raw bytes and moves them to and
 * from archives and JSON. A set lists definitions in column order, taken from two fixed catalogues
 * or made as custom ones; a layout turns a set and a row count into byte offsets; a table joins a
 * shared shape (set plus layout) with the value bytes. The container reads and writes one table
 * with the id of its ping. Definitions hold plain name pointers, so a set with custom names must
 * outlive definitions copied out of it.
 */
#include "spd2/records/attributes.h"

#include "spd2/records/record_io.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Vexlo::Spd2 {

namespace {

void zero_default(void* value, uint32_t size)
{
    std::memset(value, 0, size);
}

// "RGB8": white.
void white_default(void* value, uint32_t size)
{
    // At most three bytes are touched, so a larger value would keep its remaining bytes as they
    // were.
    std::memset(value, 0xFF, std::min<uint32_t>(size, 3));
}

// Size 0 marks a struct, whose size comes from the definition itself and not from this table.
struct ValueTypeRow {
    const char* name;
    uint32_t size;
};

// Indexed by type code; code 0 is unused.
constexpr ValueTypeRow kValueTypes[13] = {
    {"struct", 0},   {"struct", 0},   {"float", 4},    {"double", 8},  {"bool", 1},
    {"uint8_t", 1},  {"uint16_t", 2}, {"uint32_t", 4}, {"uint64_t", 8}, {"int8_t", 1},
    {"int16_t", 2},  {"int32_t", 4},  {"int64_t", 8},
};

// The type name is looked up from the type code, so the two can't disagree in a catalogue row. Id
// 25 alone starts white; the other ids start at zero.
constexpr AttributeDefinition ping_row(const char* name, int32_t type, uint32_t size, uint32_t alignment, int32_t id)
{
    return {name, type, kValueTypes[type].name, size, alignment, id, id == 25 ? white_default : zero_default};
}

// A row's position must equal its id, because AddPredefined picks the row with catalogue[id]: id
// 13 has to be the fourteenth row, "Intensity". Insert or reorder rows only together with their
// ids.
constexpr std::array<AttributeDefinition, kPingAttributeCount> kPingAttributes = {{
    ping_row("PositionValidated", kAttributeStruct, 24, 8, 0),
    ping_row("PositionRaw", kAttributeStruct, 24, 8, 1),
    ping_row("TransducerPosition", kAttributeStruct, 24, 8, 2),
    ping_row("FileIndex", kAttributeUInt32, 4, 4, 3),
    ping_row("FileOffset", kAttributeUInt32, 4, 4, 4),
    ping_row("SystemId", kAttributeUInt32, 4, 4, 5),
    ping_row("TransducerId", kAttributeUInt32, 4, 4, 6),
    ping_row("PingId", kAttributeUInt32, 4, 4, 7),
    ping_row("PingNumber", kAttributeUInt32, 4, 4, 8),
    ping_row("BeamIndex", kAttributeUInt32, 4, 4, 9),
    ping_row("BeamId", kAttributeUInt32, 4, 4, 10),
    ping_row("FootprintStatus", kAttributeStruct, 8, 4, 11),
    ping_row("Quality", kAttributeUInt8, 1, 1, 12),
    ping_row("Intensity", kAttributeFloat, 4, 4, 13),
    ping_row("TPU", kAttributeStruct, 8, 4, 14),
    ping_row("PositionMode", kAttributeInt32, 4, 4, 15),
    ping_row("Tide", kAttributeFloat, 4, 4, 16),
    ping_row("Frequency", kAttributeFloat, 4, 4, 17),
    ping_row("Time", kAttributeDouble, 8, 8, 18),
    ping_row("LaunchAngle", kAttributeStruct, 8, 4, 19),
    ping_row("TransducerDepth", kAttributeFloat, 4, 4, 20),
    ping_row("TravelTime", kAttributeFloat, 4, 4, 21),
    ping_row("SoundVelocityUsedByEchoSounder", kAttributeFloat, 4, 4, 22),
    ping_row("Motion", kAttributeStruct, 12, 4, 23),
    ping_row("Classification", kAttributeUInt8, 1, 1, 24),
    ping_row("RGB8", kAttributeStruct, 3, 1, 25),
    ping_row("RecordNumber", kAttributeUInt8, 1, 1, 26),
    ping_row("SourceFileOffset", kAttributeUInt32, 4, 4, 27),
    ping_row("SourceIdentifier", kAttributeUInt32, 4, 4, 28),
    ping_row("ProcessedBackscatter", kAttributeFloat, 4, 4, 29),
}};

// Position equals id here too, for the same lookup. The ids overlap those of the ping catalogue (0
// is "HeadingObsId" here, "PositionValidated" there), so an id means nothing without knowing which
// catalogue it belongs to.
constexpr std::array<AttributeDefinition, kNodeAttributeCount> kNodeAttributes = {{
    {"HeadingObsId", kAttributeInt32, "int32_t", 4, 4, 0, zero_default},
    {"PitchObsId", kAttributeInt32, "int32_t", 4, 4, 1, zero_default},
    {"RollObsId", kAttributeInt32, "int32_t", 4, 4, 2, zero_default},
    {"HeightObsId", kAttributeInt32, "int32_t", 4, 4, 3, zero_default},
    {"TideStrategyId", kAttributeInt32, "int32_t", 4, 4, 4, zero_default},
}};

// A missing, negative, too large or non-numeric value becomes 0, so malformed JSON gives a size or
// alignment of 0 instead of an exception from asUInt.
uint32_t json_uint(const ::Json::Value& value)
{
    return value.isUInt() ? value.asUInt() : 0;
}

std::string json_string(const ::Json::Value& value)
{
    return value.isString() ? value.asString() : std::string();
}

// Rounds up by division, so the alignment need not be a power of two, and 0 counts as 1. Offset 13
// with alignment 8 gives (13 + 7) / 8 * 8 = 16.
uint64_t round_up(uint64_t offset, uint32_t alignment)
{
    const uint64_t a = std::max<uint32_t>(alignment, 1);
    return (offset + a - 1) / a * a;
}

} // namespace

const std::array<AttributeDefinition, kPingAttributeCount>& GetPredefinedPingAttributes()
{
    return kPingAttributes;
}

const std::array<AttributeDefinition, kNodeAttributeCount>& GetPredefinedNodeAttributes()
{
    return kNodeAttributes;
}

const char* AttributeTypeName(int32_t type)
{
    return type >= 1 && type <= 12 ? kValueTypes[type].name : "struct";
}

// Maps a type name from a file to a type code, looking only at its first letter or, for integers,
// the first digit after "int" or "uint". The size then has to confirm the guess: "uint16_t" with
// size 2 becomes UInt16 with alignment 2, whatever alignment was passed, while "float" with size 8
// becomes an 8-byte struct. Unknown names also end as structs, so their bytes are still carried.
AttributeDescriptor ParseAttributeType(const std::string& name, uint32_t size, uint32_t alignment)
{
    int32_t code = kAttributeStruct;
    // One digit is enough to tell the widths apart: 16, 32, 64 and 8 start with different digits.
    auto digit_code = [](char digit, int32_t c16, int32_t c32, int32_t c64, int32_t c8) {
        switch (digit) {
        case '1': return c16;
        case '3': return c32;
        case '6': return c64;
        case '8': return c8;
        default: return int32_t{kAttributeStruct};
        }
    };
    if (!name.empty() && name[0] == 'b') {
        code = kAttributeBool;
    } else if (!name.empty() && name[0] == 'd') {
        code = kAttributeDouble;
    } else if (!name.empty() && name[0] == 'f') {
        code = kAttributeFloat;
    } else if (name.size() > 3 && name.compare(0, 3, "int") == 0) {
        code = digit_code(name[3], kAttributeInt16, kAttributeInt32, kAttributeInt64, kAttributeInt8);
    } else if (name.size() > 4 && name.compare(0, 4, "uint") == 0) {
        code = digit_code(name[4], kAttributeUInt16, kAttributeUInt32, kAttributeUInt64, kAttributeUInt8);
    }
    const uint32_t found_size = kValueTypes[code].size;
    if (size == found_size) {
        return {code, kValueTypes[code].name, found_size, found_size};
    }
    // The struct fallback keeps the stated size, since later offsets depend on it, and caps the
    // alignment at 8.
    return {kAttributeStruct, "struct", size, std::min<uint32_t>(alignment, 8)};
}

// ---- AttributeSet ---------------------------------------------------------------------------

AttributeSet::AttributeSet(Kind kind) : kind_(kind)
{
    // No storage until an attribute is added: most sets (one per decoded ping) stay empty.
    column_by_id_.fill(-1);
}

AttributeSet::AttributeSet(const AttributeSet& other) : kind_(other.kind_)
{
    CopyFrom(other);
}

AttributeSet& AttributeSet::operator=(const AttributeSet& other)
{
    if (this != &other) {
        kind_ = other.kind_;
        CopyFrom(other);
    }
    return *this;
}

// Rebuilds the definitions one by one because a custom definition's name points into its own set's
// custom_names_. Copying the pointer would leave this set reading the other's strings after that
// set is gone. Predefined names are string literals and can be shared. The source must be a
// different object, as the lists are cleared before they are filled; operator= checks this.
void AttributeSet::CopyFrom(const AttributeSet& other)
{
    count_ = other.count_;
    column_by_id_ = other.column_by_id_;
    definitions_.clear();
    definitions_.reserve(std::max<size_t>(other.definitions_.size(),
                                          kind_ == Kind::Ping ? kPingAttributeCount : kNodeAttributeCount));
    custom_names_.clear();
    for (AttributeDefinition definition : other.definitions_) {
        if (definition.id == -1) {
            definition.name = custom_names_.emplace_back(definition.name).c_str();
        }
        definitions_.push_back(definition);
    }
}

// Swapping the whole name container leaves the strings where they are, so the name pointers in the
// swapped definitions stay valid.
void AttributeSet::Swap(AttributeSet& a, AttributeSet& b) noexcept
{
    std::swap(a.kind_, b.kind_);
    std::swap(a.count_, b.count_);
    std::swap(a.column_by_id_, b.column_by_id_);
    a.definitions_.swap(b.definitions_);
    a.custom_names_.swap(b.custom_names_);
}

int32_t AttributeSet::ColumnOfId(int32_t id) const
{
    return id >= 0 && id < kAttributeIdSlots ? column_by_id_[static_cast<size_t>(id)] : -1;
}

// Predefined attributes are found by id, custom ones (id -1) by name. The name search covers the
// predefined columns as well, so a custom attribute can't be added under a name that is already
// present.
int32_t AttributeSet::IndexOf(const AttributeDefinition& definition) const
{
    if (definition.id != -1) {
        return ColumnOfId(definition.id);
    }
    for (size_t i = 0; i < definitions_.size(); ++i) {
        if (std::strcmp(definitions_[i].name, definition.name) == 0) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void AttributeSet::Append(const AttributeDefinition& definition)
{
    if (definition.id >= 0 && definition.id < kAttributeIdSlots) {
        // The new column's index is the count before it is raised, so this must come before the
        // increment.
        column_by_id_[static_cast<size_t>(definition.id)] = count_;
    }
    definitions_.push_back(definition);
    ++count_;
}

// Only the id of the passed definition is used; name, type, size and init come from the catalogue
// row. Returns false for an id outside the catalogue or one already in the set.
bool AttributeSet::AddPredefined(const AttributeDefinition& definition, const AttributeDefinition* catalogue,
                                 int32_t rows)
{
    if (definition.id < 0 || definition.id >= rows || IndexOf(definition) != -1) {
        return false;
    }
    Append(catalogue[definition.id]);
    return true;
}

// Non-custom ids are looked up in the ping catalogue whatever the set's kind; node attributes go
// through AddNodeAttribute.
bool AttributeSet::Add(const AttributeDefinition& definition)
{
    if (definition.id == -1) {
        return AddCustom(definition.name, {definition.type, definition.type_name, definition.size, definition.alignment})
            .second;
    }
    return AddPredefined(definition, kPingAttributes.data(), kPingAttributeCount);
}

bool AttributeSet::AddNodeAttribute(const AttributeDefinition& definition)
{
    if (definition.id == -1) {
        return AddCustom(definition.name, {definition.type, definition.type_name, definition.size, definition.alignment})
            .second;
    }
    return AddPredefined(definition, kNodeAttributes.data(), kNodeAttributeCount);
}

// Returns the definition now in the set and whether it was added. If the name exists, the existing
// definition comes back with false, even when its type or size differs from the one asked for.
std::pair<AttributeDefinition, bool> AttributeSet::AddCustom(const std::string& name, const AttributeDescriptor& type)
{
    // Names stop at their first NUL, as the definitions hold them.
    const std::string& stored = custom_names_.emplace_back(name.c_str());
    AttributeDefinition definition;
    // The name pointer has to stay valid while custom_names_ grows, so that container must not
    // move its strings when one is appended.
    definition.name = stored.c_str();
    definition.type = type.type >= 1 && type.type <= 12 ? type.type : kAttributeStruct;
    // Taken from the static type table and not from the caller's descriptor, so the pointer can't
    // dangle.
    definition.type_name = AttributeTypeName(definition.type);
    definition.size = type.size;
    definition.alignment = std::min<uint32_t>(type.alignment, 8);
    definition.id = -1;
    // Without an init function the defaults pass skips this attribute, and its values start as the
    // zeros the table allocates.
    definition.init = nullptr;
    const int32_t column = IndexOf(definition);
    if (column != -1) {
        // Drops the string stored for the lookup; the returned definition points at the name of
        // the existing column instead.
        custom_names_.pop_back();
        return {definitions_[static_cast<size_t>(column)], false};
    }
    Append(definition);
    return {definition, true};
}

void AttributeSet::Clear()
{
    count_ = 0;
    column_by_id_.fill(-1);
    definitions_.clear();
    custom_names_.clear();
}

// The plain sum of the sizes without alignment gaps, which is the byte count of a PackedRow of
// this set. It is summed in 64 bits because custom sizes may add up past 32.
uint64_t AttributeSet::RecordSize() const
{
    uint64_t total = 0;
    for (const AttributeDefinition& definition : definitions_) {
        total += definition.size;
    }
    return total;
}

AttributeSet MakeNodeAttributeSet()
{
    AttributeSet set(AttributeSet::Kind::Node);
    for (const AttributeDefinition& definition : kNodeAttributes) {
        set.AddNodeAttribute(definition);
    }
    return set;
}

::Json::Value WriteNodeAttributeLayout(const AttributeSet& set)
{
    ::Json::Value layout(::Json::arrayValue);
    // Array order is column order. Ids are not written; ReadNodeAttributeLayout finds predefined
    // attributes again by name.
    for (const AttributeDefinition& definition : set.Definitions()) {
        ::Json::Value item(::Json::objectValue);
        item["name"] = definition.name;
        item["type"] = definition.type_name;
        item["size"] = definition.size;
        item["alignment"] = definition.alignment;
        layout.append(item);
    }
    return layout;
}

// Rebuilds a set from JSON, leniently: a value that is not an array gives an empty set, and items
// that are not objects are skipped. Since entries can be dropped, the column numbers may differ
// from the array positions.
AttributeSet ReadNodeAttributeLayout(const ::Json::Value& value)
{
    AttributeSet set(AttributeSet::Kind::Node);
    if (!value.isArray()) {
        return set;
    }
    for (const ::Json::Value& item : value) {
        if (!item.isObject()) {
            continue;
        }
        const std::string name = json_string(item["name"]);
        const std::string type = json_string(item["type"]);
        const uint32_t size = json_uint(item["size"]);
        const uint32_t alignment = json_uint(item["alignment"]);
        const auto row = std::find_if(kNodeAttributes.begin(), kNodeAttributes.end(),
                                      [&](const AttributeDefinition& d) { return name == d.name; });
        if (row != kNodeAttributes.end()) {
            // A predefined name with another type, size or alignment is dropped, not kept as a
            // custom attribute, so a predefined name always has its catalogue layout in the
            // result.
            if (type == row->type_name && size == row->size && alignment == row->alignment) {
                set.AddNodeAttribute(*row);
            }
            continue;
        }
        set.AddCustom(name, ParseAttributeType(type, size, alignment));
    }
    return set;
}

::Json::Value DescribeAttribute(const AttributeDefinition& definition)
{
    ::Json::Value description(::Json::objectValue);
    description["attribute_name"] = definition.name;
    description["attribute_type"] = definition.type_name;
    description["attribute_size"] = definition.size;
    return description;
}

// Finds the ping catalogue row that a JSON description names, or nothing if it does not fit. The
// result is the catalogue row itself, so its id and init are usable.
std::optional<AttributeDefinition> MatchAttributeDescription(const ::Json::Value& description)
{
    if (!description.isObject()) {
        return std::nullopt;
    }
    const std::string name = json_string(description["attribute_name"]);
    const auto row = std::find_if(kPingAttributes.begin(), kPingAttributes.end(),
                                  [&](const AttributeDefinition& d) { return name == d.name; });
    if (row == kPingAttributes.end()) {
        return std::nullopt;
    }
    const ::Json::Value& size = description["attribute_size"];
    if (!size.isUInt() || size.asUInt() != row->size) {
        return std::nullopt;
    }
    // Structs are matched by name and size only, so their type text is ignored: "TPU" needs just
    // size 8, while "Intensity" needs size 4 and "float".
    if (row->type != kAttributeStruct && json_string(description["attribute_type"]) != row->type_name) {
        return std::nullopt;
    }
    return *row;
}

// ---- AttributeTable -------------------------------------------------------------------------

AttributeLayout ComputeLayout(const AttributeSet& set, uint32_t rows)
{
    AttributeLayout layout;
    layout.attribute_count = static_cast<uint32_t>(set.Count());
    layout.row_count = rows;
    layout.column_offset.fill(0xFFFFFFFF);
    uint64_t offset = 0;
    for (const AttributeDefinition& definition : set.Definitions()) {
        offset = round_up(offset, definition.alignment);
        // Checked before the offset is narrowed to 32 bits. It also keeps the 64-bit sum from
        // wrapping, since each step adds at most one 32-bit by 32-bit product to an offset below 4
        // GiB.
        if (offset > 0xFFFFFFFFull) {
            throw std::length_error("attribute table larger than 4 GiB");
        }
        if (definition.id >= 0 && definition.id < kAttributeIdSlots) {
            layout.column_offset[static_cast<size_t>(definition.id)] = static_cast<uint32_t>(offset);
        }
        offset += uint64_t{definition.size} * rows;
    }
    if (offset > 0xFFFFFFFFull) {
        throw std::length_error("attribute table larger than 4 GiB");
    }
    layout.total_bytes = static_cast<uint32_t>(offset);
    return layout;
}

// ---- AttributeBytes -------------------------------------------------------------------------

AttributeBytes& AttributeBytes::operator=(const AttributeBytes& other)
{
    if (this == &other) {
        return *this;
    }
    if (other.size_ == size_) {
        if (size_ != 0) {
            std::memcpy(data(), other.data(), size_); // same size, same storage kind: kept
        }
        return *this;
    }
    release();
    copy_from(other);
    return *this;
}

// The size must be zeroed in the source: it then no longer counts as owner of the heap block,
// which would otherwise be freed twice.
AttributeBytes::AttributeBytes(AttributeBytes&& other) noexcept : size_(other.size_)
{
    std::memcpy(place_, other.place_, kInPlace); // the bytes, or the heap block's address
    other.size_ = 0;
}

AttributeBytes& AttributeBytes::operator=(AttributeBytes&& other) noexcept
{
    if (this != &other) {
        release();
        std::memcpy(place_, other.place_, kInPlace);
        size_ = other.size_;
        other.size_ = 0;
    }
    return *this;
}

// The size is set only after the allocation, so if operator new throws, the object is still
// validly empty.
void AttributeBytes::copy_from(const AttributeBytes& other)
{
    // Called on empty bytes (nothing to free).
    if (other.OnHeap()) {
        set_heap(static_cast<uint8_t*>(::operator new(other.size_)));
    }
    size_ = other.size_;
    if (size_ != 0) {
        std::memcpy(data(), other.data(), size_);
    }
}

void AttributeBytes::release() noexcept
{
    if (OnHeap()) {
        ::operator delete(heap());
    }
    size_ = 0;
}

// Keeps the leading bytes and fills any new ones with value. Storage follows the size: up to
// kInPlace bytes sit inside the object, more go to a block of exactly n bytes, so each change to a
// larger size allocates and invalidates earlier data() pointers.
void AttributeBytes::resize(size_t n, uint8_t value)
{
    if (n > 0xFFFFFFFFull) {
        throw std::length_error("attribute values larger than 4 GiB");
    }
    if (n == size_) {
        return;
    }
    const size_t kept = std::min<size_t>(n, size_);
    if (n <= kInPlace) {
        if (OnHeap()) {
            // The block's address is stored in place_ itself, so it has to be read out before the
            // copy overwrites it.
            uint8_t* const block = heap();
            std::memcpy(place_, block, kept);
            ::operator delete(block);
        }
    } else {
        uint8_t* const block = static_cast<uint8_t*>(::operator new(n));
        // Must run before set_heap and the size update, while data() still leads to the old bytes.
        std::memcpy(block, data(), kept);
        if (OnHeap()) {
            ::operator delete(heap());
        }
        set_heap(block);
    }
    size_ = static_cast<uint32_t>(n);
    std::memset(data() + kept, value, n - kept);
}

void AttributeBytes::assign(size_t n, uint8_t value)
{
    // resize alone would keep the old leading bytes, hence the second fill over the whole range.
    resize(n, value);
    std::memset(data(), value, n);
}

bool AttributeBytes::operator==(const AttributeBytes& other) const
{
    return size_ == other.size_ && (size_ == 0 || std::memcmp(data(), other.data(), size_) == 0);
}

bool AttributeBytes::operator==(const std::vector<uint8_t>& other) const
{
    return size_ == other.size() && (size_ == 0 || std::memcmp(data(), other.data(), size_) == 0);
}

namespace {

// The shape of tables without attributes or rows, shared by all of them.
const std::shared_ptr<AttributeTable::Shape>& empty_shape()
{
    // This static keeps its own reference, so a table using the shape sees a use count of at least
    // 2 and Resize replaces the shape instead of changing it for every empty table.
    static const std::shared_ptr<AttributeTable::Shape> shape = [] {
        auto made = std::make_shared<AttributeTable::Shape>();
        made->layout.column_offset.fill(0xFFFFFFFF);
        made->set = std::make_shared<const AttributeSet>();
        return made;
    }();
    return shape;
}

} // namespace

AttributeTable::AttributeTable() : shape_(empty_shape()) {}

// The shape is copied, not moved, so the source never has a null shape_. Its bytes are gone,
// though, so assign it a new table before using its values again.
AttributeTable::AttributeTable(AttributeTable&& other) noexcept : shape_(other.shape_), values_(std::move(other.values_))
{
}

AttributeTable& AttributeTable::operator=(AttributeTable&& other) noexcept
{
    if (this != &other) {
        shape_ = other.shape_;
        values_ = std::move(other.values_);
    }
    return *this;
}

AttributeTable::AttributeTable(const AttributeDefinition& definition, uint32_t rows)
{
    auto set = std::make_shared<AttributeSet>();
    set->Add(definition);
    auto shape = std::make_shared<Shape>();
    shape->layout = ComputeLayout(*set, rows);
    shape->set = std::move(set);
    shape_ = std::move(shape);
    values_.assign(shape_->layout.total_bytes, 0);
    FillDefaults(0);
}

// Makes a single row with the attributes back to back and no alignment gaps. Quality (1 byte) then
// Tide (4 bytes) sit at 0 and 1, 5 bytes in total, where ComputeLayout would give 0 and 4, 8 in
// total. Values may therefore be unaligned and should be copied out bytewise.
AttributeTable AttributeTable::PackedRow(const AttributeSet& set)
{
    AttributeTable table;
    auto shape = std::make_shared<Shape>();
    shape->packed = true;
    AttributeLayout& layout = shape->layout;
    layout.column_offset.fill(0xFFFFFFFF);
    layout.attribute_count = static_cast<uint32_t>(set.Count());
    layout.row_count = 1;
    uint64_t offset = 0;
    for (const AttributeDefinition& definition : set.Definitions()) {
        if (definition.id >= 0 && definition.id < kAttributeIdSlots) {
            layout.column_offset[static_cast<size_t>(definition.id)] = static_cast<uint32_t>(offset);
        }
        offset += definition.size;
        if (offset > 0xFFFFFFFFull) {
            throw std::length_error("attribute row larger than 4 GiB");
        }
    }
    layout.total_bytes = static_cast<uint32_t>(offset);
    shape->set = std::make_shared<const AttributeSet>(set);
    table.shape_ = std::move(shape);
    table.values_.assign(table.shape_->layout.total_bytes, 0);
    table.FillDefaults(0);
    return table;
}

// Addresses the first attribute only, and gives null for packed tables, rows out of range and
// zero-sized values. The pointer is good until the table is resized or assigned.
uint8_t* AttributeTable::Value(uint32_t row)
{
    const Shape& shape = *shape_;
    if (shape.packed || shape.set->Empty() || row >= shape.layout.row_count) {
        return nullptr;
    }
    const size_t size = shape.set->At(0).size;
    return size == 0 ? nullptr : values_.data() + size_t{row} * size;
}

// Keeps the existing rows: a single column starts at offset 0, so its old rows are simply the
// leading bytes. New rows are zero, not defaulted; callers that need defaults run FillDefaults
// from the old row count, as Read does. Packed rows have a fixed shape and are left alone.
void AttributeTable::Resize(uint32_t rows)
{
    if (shape_->packed) {
        return;
    }
    AttributeLayout layout = ComputeLayout(*shape_->set, rows);
    if (shape_.use_count() == 1) {
        shape_->layout = layout; // not shared: changed in place
    } else {
        // Other tables still use the old shape, so this one gets a new layout and goes on sharing
        // the immutable set.
        shape_ = std::make_shared<Shape>(Shape{false, layout, shape_->set});
    }
    values_.resize(shape_->layout.total_bytes, 0);
}

// Runs the init functions from first_row on; a packed table has one row and ignores first_row.
// Attributes without init keep their present bytes.
void AttributeTable::FillDefaults(uint32_t first_row)
{
    const Shape& shape = *shape_;
    if (shape.packed) {
        size_t offset = 0;
        for (const AttributeDefinition& definition : shape.set->Definitions()) {
            if (definition.init != nullptr && definition.size != 0) {
                definition.init(values_.data() + offset, definition.size);
            }
            offset += definition.size;
        }
        return;
    }
    if (shape.set->Empty()) {
        return;
    }
    const AttributeDefinition& definition = shape.set->At(0);
    if (definition.init == nullptr || definition.size == 0) {
        return;
    }
    for (uint32_t row = first_row; row < shape.layout.row_count; ++row) {
        definition.init(values_.data() + size_t{row} * definition.size, definition.size);
    }
}

void AttributeTable::ResetValues()
{
    // Zeroed first because FillDefaults skips attributes without init, whose old values would
    // otherwise survive.
    std::fill(values_.begin(), values_.end(), uint8_t{0});
    FillDefaults(0);
}

// ---- AttributeContainer ---------------------------------------------------------------------

namespace {

// Writes in pieces of at most 1 GiB because write_bytes takes a signed 32-bit length; 2.5 GiB goes
// out as 1, 1 and 0.5. No length is written, so the reader must size its buffer beforehand.
void write_block(IArchive& archive, const AttributeBytes& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t piece = std::min<size_t>(bytes.size() - done, 0x40000000);
        archive.write_bytes(bytes.data() + done, static_cast<int32_t>(piece));
        done += piece;
    }
}

void read_block(IArchive& archive, AttributeBytes& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t piece = std::min<size_t>(bytes.size() - done, 0x40000000);
        archive.read_bytes(bytes.data() + done, static_cast<int32_t>(piece));
        done += piece;
    }
}

// Size and alignment are compared for structs only; for the other types the type code stands for
// them.
bool same_attribute(const AttributeDefinition& a, const AttributeDefinition& b)
{
    if (a.id != b.id || a.type != b.type) {
        return false;
    }
    if (a.type == kAttributeStruct && (a.size != b.size || a.alignment != b.alignment)) {
        return false;
    }
    return std::strcmp(a.name, b.name) == 0;
}

} // namespace

// The order is ping id, row count, raw values, and Read must follow it. The attribute itself is
// not written, so the reader has to be given its definition.
void AttributeContainer::serialize_to(IArchive& archive, int32_t) const
{
    archive.write_uint32(owner_ping_id);
    archive.write_uint32(table.Rows());
    write_block(archive, table.Bytes());
}

// Reads what serialize_to wrote, for an attribute the caller already knows. A table that already
// holds this attribute is reused, so its shape and storage can serve again.
void AttributeContainer::Read(IArchive& archive, int32_t version, const AttributeDefinition& definition)
{
    const char* const tag = "SPD Attribute Container";
    if (table.Set().Empty() || !same_attribute(table.Set().At(0), definition)) {
        table = AttributeTable(definition, 0);
    }
    if (version != 1) {
        archive.fail(7, tag);
    }
    archive.read_uint32(owner_ping_id);
    uint32_t rows = 0;
    archive.read_uint32(rows);
    const uint64_t size = table.Set().Empty() ? 0 : table.Set().At(0).size;
    // The row count comes from the archive, so it goes through CheckedCount with the row size
    // before Resize allocates for it.
    CheckedCount(archive, rows, size, tag);
    const uint32_t old_rows = table.Rows();
    table.Resize(rows);
    if (old_rows < rows) {
        table.FillDefaults(old_rows);
    }
    read_block(archive, table.Bytes());
}

} // namespace Vexlo::Spd2
