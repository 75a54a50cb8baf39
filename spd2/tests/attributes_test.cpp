// The attribute model: sets, type parsing, layouts, tables, the packet body and the JSON
// descriptions.
#include "spd2/records/attributes.h"
#include "spd2/tests/oracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace Vexlo;
using namespace Vexlo::Spd2;

namespace {

// The enum value doubles as the row index, which works because RowsAsStated checks that a row's id
// equals its position. The result refers to the catalogue row itself, so a test that needs an
// altered definition copies it first.
const AttributeDefinition& ping(PingAttributeId id)
{
    return GetPredefinedPingAttributes()[static_cast<size_t>(id)];
}

// Builds a definition by hand for attributes that are not in the catalogue. Only the pointer to
// the name is kept, so the text must outlive the definition; the callers pass literals.
AttributeDefinition custom(const char* name, int32_t type, uint32_t size, uint32_t alignment)
{
    AttributeDefinition d;
    d.name = name;
    d.type = type;
    d.type_name = AttributeTypeName(type);
    d.size = size;
    d.alignment = alignment;
    // No catalogue row has this id, so a set has only the name to go by.
    d.id = -1;
    return d;
}

} // namespace

TEST(AttributeCatalogue, RowsAsStated)
{
    const auto& rows = GetPredefinedPingAttributes();
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, static_cast<int32_t>(i));
        // 8 is also the cap that AddCustom and ParseAttributeType put on a larger alignment, as
        // the tests below show.
        EXPECT_LE(rows[i].alignment, 8u);
        EXPECT_NE(rows[i].init, nullptr);
    }
    EXPECT_STREQ(rows[0].name, "PositionValidated");
    EXPECT_EQ(rows[0].size, 24u);
    EXPECT_STREQ(rows[22].name, "SoundVelocityUsedByEchoSounder");
    EXPECT_STREQ(rows[18].type_name, "double");
    EXPECT_STREQ(rows[29].name, "ProcessedBackscatter");
    EXPECT_STREQ(GetPredefinedNodeAttributes()[4].name, "TideStrategyId");
}

TEST(AttributeSet, AddAndFind)
{
    AttributeSet set;
    EXPECT_EQ(set.IndexOf(ping(PingAttributeId::Intensity)), -1);
    AttributeDefinition wrong = ping(PingAttributeId::Intensity);
    wrong.type = kAttributeDouble; // the catalogue row enters whatever the definition says
    wrong.size = 8;
    EXPECT_TRUE(set.Add(wrong));
    EXPECT_EQ(set.IndexOf(ping(PingAttributeId::Intensity)), 0);
    EXPECT_EQ(set.At(0).size, 4u);
    EXPECT_STREQ(set.At(0).type_name, "float");
    // Adding a column twice is refused and leaves the count at 1, so callers may add without
    // looking first.
    EXPECT_FALSE(set.Add(ping(PingAttributeId::Intensity)));
    EXPECT_EQ(set.Count(), 1);
    EXPECT_FALSE(set.Add(custom("Intensity", kAttributeFloat, 4, 4))); // names collide
    // For a definition without a catalogue id the name alone decides: int8 finds the float column.
    EXPECT_EQ(set.IndexOf(custom("Intensity", kAttributeInt8, 1, 1)), 0);

    std::string name = "Backscatter dB";
    // Returns the definition as stored and whether it is new. The requested alignment of 16 is
    // stored as 8.
    const auto [added, inserted] = set.AddCustom(name, {kAttributeFloat, "float", 4, 16});
    EXPECT_TRUE(inserted);
    EXPECT_EQ(added.alignment, 8u);
    name = "changed"; // the set holds its own copy
    EXPECT_STREQ(set.At(1).name, "Backscatter dB");
    // A repeated name yields the column already there, still a float, and the new descriptor is
    // dropped.
    const auto [again, second] = set.AddCustom("Backscatter dB", {kAttributeInt8, "int8_t", 1, 1});
    EXPECT_FALSE(second);
    EXPECT_EQ(again.type, kAttributeFloat);
    AttributeDefinition outside = ping(PingAttributeId::Quality);
    // The id decides here: 30 is refused although this attribute has not been added to the set.
    outside.id = 30;
    EXPECT_FALSE(set.Add(outside));

    // Copies own their names; the original may go.
    auto copy = std::make_unique<AttributeSet>(set);
    set.Clear();
    EXPECT_EQ(set.IndexOf(ping(PingAttributeId::Intensity)), -1);
    EXPECT_STREQ(copy->At(1).name, "Backscatter dB");
    AttributeSet swapped(AttributeSet::Kind::Node);
    AttributeSet::Swap(swapped, *copy);
    // Destroys what the swap left in the other set. The names now in the swapped set must have
    // moved along with their storage, or the lookups below would read freed text.
    copy.reset();
    EXPECT_EQ(swapped.Count(), 2);
    EXPECT_EQ(swapped.ColumnOfId(13), 0);
    EXPECT_EQ(swapped.IndexOf(custom("Backscatter dB", kAttributeFloat, 4, 4)), 1);
}

TEST(AttributeType, ParseTable)
{
    struct Case {
        const char* name;
        uint32_t size;
        uint32_t alignment;
        int32_t type;
        uint32_t want_size;
        uint32_t want_alignment;
    };
    // Name and size must agree: uint16_t with 4 bytes becomes a struct. A partial name can be
    // enough, as int3 with 4 bytes gives int32 and its alignment of 4 replaces the given 1, while
    // a bare int stays a struct. Structs keep their size, and an alignment of 16 drops to 8.
    const Case cases[] = {
        {"uint16_t", 2, 2, kAttributeUInt16, 2, 2},
        {"uint16_t", 4, 4, kAttributeStruct, 4, 4},
        {"struct", 12, 16, kAttributeStruct, 12, 8},
        {"something", 0, 0, kAttributeStruct, 0, 0},
        {"banana", 1, 7, kAttributeBool, 1, 1},
        {"int3", 4, 1, kAttributeInt32, 4, 4},
        {"int8_t", 1, 1, kAttributeInt8, 1, 1},
        {"uint64_t", 8, 8, kAttributeUInt64, 8, 8},
        {"int6", 8, 8, kAttributeInt64, 8, 8},
        {"double", 8, 8, kAttributeDouble, 8, 8},
        {"float", 4, 4, kAttributeFloat, 4, 4},
        {"int", 4, 4, kAttributeStruct, 4, 4},
        {"", 0, 0, kAttributeStruct, 0, 0},
    };
    for (const Case& c : cases) {
        const AttributeDescriptor d = ParseAttributeType(c.name, c.size, c.alignment);
        // The size is printed too because uint16_t appears twice in the table.
        EXPECT_EQ(d.type, c.type) << c.name << " " << c.size;
        EXPECT_EQ(d.size, c.want_size) << c.name;
        EXPECT_EQ(d.alignment, c.want_alignment) << c.name;
        EXPECT_STREQ(d.type_name, AttributeTypeName(c.type)) << c.name;
    }
}

TEST(NodeAttributeLayout, WrittenAndRead)
{
    const ::Json::Value layout = WriteNodeAttributeLayout(MakeNodeAttributeSet());
    ASSERT_EQ(layout.size(), 5u);
    // The text is compared whole, so member order and spacing count: keys are in alphabetical
    // order, without blanks.
    EXPECT_EQ(Vexlo::Json::write(layout[1]), R"({"alignment":4,"name":"PitchObsId","size":4,"type":"int32_t"})");
    const AttributeSet all = ReadNodeAttributeLayout(layout);
    EXPECT_EQ(all.Count(), 5);
    EXPECT_EQ(all.ColumnOfId(4), 4);

    // Six entries leave three columns: PitchObsId, Salinity and the unnamed one. RollObsId is
    // dropped for its type rather than kept as a custom column, the second PitchObsId is a repeat,
    // and 17 is not an object.
    const ::Json::Value mixed = Vexlo::Json::parse(R"([
        {"name": "PitchObsId", "type": "int32_t", "size": 4, "alignment": 4},
        {"name": "RollObsId", "type": "float", "size": 4, "alignment": 4},
        {"name": "Salinity", "type": "double", "size": 8, "alignment": 8},
        {"name": "PitchObsId", "type": "int32_t", "size": 4, "alignment": 4},
        17,
        {"name": ["odd"], "type": 5, "size": -3, "alignment": "x"}
    ])");
    const AttributeSet set = ReadNodeAttributeLayout(mixed);
    ASSERT_EQ(set.Count(), 3);
    EXPECT_EQ(set.ColumnOfId(1), 0);
    EXPECT_EQ(set.ColumnOfId(2), -1); // its type differs from the catalogue
    EXPECT_STREQ(set.At(1).name, "Salinity");
    EXPECT_EQ(set.At(1).type, kAttributeDouble);
    EXPECT_STREQ(set.At(2).name, ""); // members of the wrong kind read as "" and 0
    EXPECT_EQ(set.At(2).size, 0u);
    EXPECT_EQ(set.GetKind(), AttributeSet::Kind::Node);
    // A layout must be an array; a single object gives an empty set, not an error.
    EXPECT_EQ(ReadNodeAttributeLayout(Vexlo::Json::parse(R"({"name": "PitchObsId"})")).Count(), 0);
}

TEST(AttributeDescription, MatchesPredefinedAttributes)
{
    EXPECT_EQ(Vexlo::Json::write(DescribeAttribute(ping(PingAttributeId::FileIndex))),
              R"({"attribute_name":"FileIndex","attribute_size":4,"attribute_type":"uint32_t"})");
    auto match = [](const char* text) { return MatchAttributeDescription(Vexlo::Json::parse(text)); };
    const auto file_index = match(R"({"attribute_name":"FileIndex","attribute_type":"uint32_t","attribute_size":4})");
    ASSERT_TRUE(file_index.has_value());
    EXPECT_EQ(file_index->id, 3);
    // One difference is enough to lose the match: the size here, then the type, then the case of
    // the name.
    EXPECT_FALSE(match(R"({"attribute_name":"FileIndex","attribute_type":"uint32_t","attribute_size":8})"));
    EXPECT_FALSE(match(R"({"attribute_name":"FileIndex","attribute_type":"int32_t","attribute_size":4})"));
    EXPECT_FALSE(match(R"({"attribute_name":"fileindex","attribute_type":"uint32_t","attribute_size":4})"));
    // The type text need not be the catalogue's own when the name and the 24 bytes agree.
    EXPECT_TRUE(match(R"({"attribute_name":"PositionRaw","attribute_type":"anything","attribute_size":24})"));
    EXPECT_FALSE(match(R"({"attribute_name":"PositionRaw","attribute_size":"24"})"));
    // JSON that is not an object gives no match and does not throw.
    EXPECT_FALSE(match("[1]"));
}

TEST(AttributeTable, LayoutsAndDefaults)
{
    AttributeSet set;
    set.Add(ping(PingAttributeId::Quality));
    set.Add(ping(PingAttributeId::Intensity));
    const AttributeLayout layout = ComputeLayout(set, 3);
    EXPECT_EQ(layout.column_offset[12], 0u);
    EXPECT_EQ(layout.column_offset[13], 4u); // 3 rounded up to 4
    // Intensity starts at 4 and takes 3 * 4 = 12 bytes, which ends the table at 16.
    EXPECT_EQ(layout.total_bytes, 16u);
    // Offsets are indexed by attribute id, not by column; an attribute missing from the set holds
    // this marker.
    EXPECT_EQ(layout.column_offset[0], 0xFFFFFFFFu);

    AttributeSet zero;
    zero.AddCustom("packed", {kAttributeStruct, "struct", 3, 0}); // alignment 0 counts as 1
    zero.AddCustom("next", {kAttributeUInt8, "uint8_t", 1, 1});
    // The first column takes 2 * 3 = 6 bytes and the second 2 * 1, starting at 6 without padding.
    EXPECT_EQ(ComputeLayout(zero, 2).total_bytes, 8u);
    AttributeSet huge;
    huge.AddCustom("huge", {kAttributeStruct, "struct", 0x80000000u, 8});
    // Two rows of 0x80000000 bytes make 2^32, one more than a 32-bit total can hold.
    EXPECT_THROW(ComputeLayout(huge, 2), std::length_error);

    AttributeTable rgb(ping(PingAttributeId::RGB8), 2);
    EXPECT_EQ(rgb.Bytes(), ByteVector(6, 0xFF));
    rgb.Value(0)[0] = 1;
    rgb.Resize(3);
    // The argument is the first row to fill: row 0 keeps its 1, and row 2 gets its three bytes of
    // 0xFF.
    rgb.FillDefaults(2);
    EXPECT_EQ(rgb.Bytes(), (ByteVector{1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    rgb.Resize(1);
    EXPECT_EQ(rgb.Bytes().size(), 3u);

    AttributeSet node = MakeNodeAttributeSet();
    node.AddCustom("Odd", {kAttributeUInt16, "uint16_t", 2, 2});
    const AttributeTable row = AttributeTable::PackedRow(node);
    // The first four columns take 16 bytes, the fifth 4 and Odd 2, so 22 in all; the end is not
    // rounded up.
    EXPECT_EQ(row.Bytes().size(), 22u);
    EXPECT_EQ(row.Layout().column_offset[4], 16u);
}

// The value bytes live in the object up to 20 bytes and in a heap block beyond: every step
// across that line, in either direction, by resizing, copying and moving, keeps the bytes a
// plain byte list given the same steps holds.
TEST(AttributeBytes, KeepTheBytesOfAPlainListAcrossTheInPlaceLimit)
{
    struct Step {
        size_t size;
        uint8_t fill;
    };
    // Grow in place, past the limit, further on the heap, back to exactly the limit, to
    // nothing, straight to the heap, and down to a few.
    const Step steps[] = {{3, 1}, {20, 2}, {21, 3}, {64, 4}, {20, 5}, {19, 6}, {0, 7}, {40, 8}, {5, 9}, {21, 10}};
    AttributeBytes bytes;
    ByteVector oracle;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.size);
        // The fill value goes only to bytes that are added; those already there must survive the
        // change of storage.
        bytes.resize(step.size, step.fill);
        oracle.resize(step.size, step.fill);
        // Marks every third byte so that a lost or shifted byte shows up at the next step: at size
        // 20 with fill 2, byte 3 becomes 3 * 7 + 2 = 23.
        for (size_t i = 0; i < step.size; i += 3) {
            bytes[i] = oracle[i] = static_cast<uint8_t>(i * 7 + step.fill); // a pattern to keep
        }
        ASSERT_EQ(bytes, oracle);
        EXPECT_EQ(bytes.OnHeap(), step.size > AttributeBytes::kInPlace);
        // Both kinds of storage must start on 8 bytes, the largest alignment a column can ask for.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes.data()) % 8, 0u);

        AttributeBytes copy = bytes;
        EXPECT_EQ(copy, oracle);
        if (!copy.empty()) {
            copy[0] ^= 0xFF; // its own bytes
            EXPECT_NE(copy, bytes);
        }
        AttributeBytes assigned;
        assigned.assign(33, 0xAB); // from the heap onto bytes of any kind
        assigned = bytes;
        EXPECT_EQ(assigned, oracle);
        AttributeBytes moved = std::move(copy);
        EXPECT_TRUE(copy.empty());
        copy = std::move(moved);
        // Flipping the same bits again undoes the change made above, so after two moves the copy
        // must equal the list once more.
        if (!oracle.empty()) {
            copy[0] ^= 0xFF;
        }
        EXPECT_EQ(copy, oracle);
    }
    // Here the bytes hold 21 on the heap; assign replaces them all, first with a longer run and
    // then with one short enough to live in place.
    bytes.assign(25, 0x5A);
    EXPECT_EQ(bytes, ByteVector(25, 0x5A));
    bytes.assign(2, 0xA5);
    EXPECT_EQ(bytes, ByteVector(2, 0xA5));
}

// Copies of a table share its set and layout but not its values; resizing one copy leaves
// the other as it was.
TEST(AttributeTable, CopiesKeepTheirOwnValuesAndRows)
{
    AttributeTable column(ping(PingAttributeId::Quality), 2);
    AttributeTable copy = column;
    // The set and layout are shared until now, so resizing has to give the copy a layout of its
    // own. Otherwise the first table would report 5 rows over 2 bytes.
    copy.Resize(5);
    copy.Value(4)[0] = 7;
    EXPECT_EQ(column.Rows(), 2u);
    EXPECT_EQ(column.Layout().total_bytes, column.Bytes().size());
    EXPECT_EQ(copy.Rows(), 5u);
    EXPECT_EQ(copy.Layout().total_bytes, copy.Bytes().size());
    // A row past the end gives null, so callers can test the result instead of the row count.
    EXPECT_EQ(column.Value(4), nullptr);
    AttributeTable moved = std::move(copy);
    EXPECT_EQ(moved.Rows(), 5u);
    EXPECT_EQ(moved.Value(4)[0], 7);
    EXPECT_EQ(copy.Set().Count(), 1); // a moved-from table still has a set and layout
    EXPECT_EQ(column.Layout().row_count, 2u);

    const AttributeTable row = AttributeTable::PackedRow(MakeNodeAttributeSet());
    AttributeTable other = row;
    other.Bytes()[0] ^= 0xFF;
    EXPECT_NE(other.Bytes(), row.Bytes());
    EXPECT_TRUE(row.IsPackedRow());
    EXPECT_FALSE(column.IsPackedRow());
    other.Resize(9); // a packed row keeps its one row
    EXPECT_EQ(other.Rows(), 1u);
}

TEST(AttributeContainer, PacketBody)
{
    REQUIRE_ORACLE();
    AttributeContainer column(ping(PingAttributeId::Intensity), 3);
    column.owner_ping_id = 321;
    const float values[3] = {1.5f, -2.0f, 1e-3f};
    std::memcpy(column.table.Bytes().data(), values, sizeof values);
    EXPECT_EQ(spd2_test::hex(spd2_test::written(column)), spd2_test::hex(spd2_test::record("attribute_column")));
    // Without rows only the owner ping id and the row count remain, 4 bytes each. The version is
    // not in the body; the caller hands it to Read.
    EXPECT_EQ(spd2_test::written(AttributeContainer(ping(PingAttributeId::Intensity))).size(), 8u);

    AttributeContainer read;
    ByteVector bytes = spd2_test::record("attribute_column");
    ByteVectorArchive archive(bytes);
    read.Read(archive, 1, ping(PingAttributeId::Intensity));
    EXPECT_EQ(read.owner_ping_id, 321u);
    EXPECT_EQ(read.table.Rows(), 3u);
    EXPECT_EQ(read.table.Bytes(), column.table.Bytes());

    // A second archive over the same bytes starts again at the front.
    ByteVectorArchive wrong(bytes);
    try {
        read.Read(wrong, 2, ping(PingAttributeId::Quality));
        ADD_FAILURE();
    } catch (const IArchiveException& e) {
        EXPECT_EQ(e.text, spd2_test::failure_text(7, "SPD Attribute Container"));
    }
    // The failed read does not leave the three Intensity rows from before.
    EXPECT_EQ(read.table.Rows(), 0u); // rebuilt for the new attribute, no values
    EXPECT_EQ(read.table.Set().ColumnOfId(12), 0);
}

TEST(AttributeContainer, StoredRowCountsAreBounded)
{
    // Row counts that the packet cannot hold, and ones whose n * size overflows 32 bits, fail
    // before anything is allocated.
    const AttributeDefinition big = custom("big", kAttributeStruct, 0x10000, 8);
    // The packet has 16 bytes left for values. 3 rows need 196608; 0x10000 rows need 2^32, which
    // in 32 bits wraps to 0 and would seem to fit, so the product must be checked without
    // wrapping.
    for (uint32_t rows : {3u, 0x10000u, 0xFFFFFFFFu}) {
        ByteVector bytes = {1, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            // The count is stored low byte first.
            bytes.push_back(static_cast<uint8_t>(rows >> (8 * i)));
        }
        bytes.resize(bytes.size() + 16, 0);
        ByteVectorArchive archive(bytes);
        AttributeContainer c;
        try {
            c.Read(archive, 1, big);
            ADD_FAILURE() << rows;
        } catch (const IArchiveException& e) {
            EXPECT_EQ(e.code, 7);
        }
    }
    // A zero-size attribute takes no bytes whatever the count.
    ByteVector bytes = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    // The count is the largest possible and no value bytes follow, yet the read succeeds because
    // the product is 0.
    ByteVectorArchive archive(bytes);
    AttributeContainer none;
    none.Read(archive, 1, custom("nothing", kAttributeStruct, 0, 0));
    EXPECT_TRUE(none.table.Bytes().empty());
}
