// The event records and the event model: generic event data and fired events through the
// archive interface (versions, the version-1 record, bounded counts), templates, classes and
// fire definitions through classic archives (schemas, field order, the schema-1 template, the
// bad-schema texts, counts larger than the input).
#include "events/event_data.h"
#include "events/event_model.h"
#include "events/tests/event_test_support.h"
#include "serialization/byte_vector_archive.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace event_model_test {

using namespace Vexlo::Event;
using Vexlo::NIVRa::Data::GenericEventData;
using namespace event_test;

// Serializes an object through its own archive interface into a fresh vector. The event data and
// fired event tests start from these exact bytes and then measure, patch or decode them; the
// template, class and fire definition tests use stored_bytes for classic archives instead.
Vexlo::ByteVector to_bytes(const Vexlo::ISerializable& object)
{
    Vexlo::ByteVector bytes;
    Vexlo::ByteVectorArchive ar(bytes);
    object.serialize_to(ar, 0);
    return bytes;
}

// Checks the written bytes twice: once with a decoder that shares no code with the C++ side, and
// once by loading them back. A round trip alone would still pass if writer and reader changed the
// layout in the same way.
TEST(GenericEventData, RoundTripsAndTheIndependentLayoutReadsIt)
{
    VEXLO_REQUIRE_PYTHON();
    GenericEventData e;
    e.id = 3;
    e.fireDefinitionId = 9;
    e.nodeId = 4;
    e.time = CVEXLOTime(2024, 5, 6, 7, 8, 9.25);
    e.positionKind = 2;
    e.x = 4.5;
    e.y = 55.125;
    e.z = -1.0;
    e.heading = 12.5;
    // A value above 127 shows that the byte is unsigned: read as signed, 200 would come out as
    // -56.
    e.auxByte = 200;
    e.auxNumber = -7;
    e.SetTextProperty(104, "Wreck", false);
    e.SetNumberProperty(101, 1.5, true);
    const Vexlo::ByteVector bytes = to_bytes(e);
    // Decoded by Python's struct from the documented layout (strings: uint32 length, bytes).
    const auto lines = vexlo_test::run_python(R"(
import struct, sys
b = bytes.fromhex(sys.stdin.readline().strip())
v, i, f, n, tv, day, sec, kind, x, y, z, h, ab, an, cnt = struct.unpack_from('<BiiiiidB4dBiI', b, 0)
p = struct.calcsize('<BiiiiidB4dBiI')
props = []
for _ in range(cnt):
    pv, flag, vt, key, ln = struct.unpack_from('<BBBiI', b, p); p += struct.calcsize('<BBBiI')
    props.append('%d:%d:%d:%s' % (key, vt, flag, b[p:p+ln].decode())); p += ln
print(v, i, f, n, tv, day, sec, kind, x, y, z, h, ab, an, cnt, ' '.join(props), p == len(b))
)",
                                              {vexlo_test::to_hex(std::string(bytes.begin(), bytes.end()))});
    ASSERT_EQ(lines.size(), 1u);
    // The seconds are those since midnight: 7 * 3600 + 8 * 60 + 9.25 = 25689.25. Properties print
    // as key:value type:flag:text, so the number 1.5 is stored as text with 15 decimals under
    // value type 3, and the text property under type 1. The closing True means that the decoder
    // used up every byte, with nothing left behind the last property.
    EXPECT_EQ(lines[0], "1 3 9 4 1 " + std::to_string(e.time.GetDay()) +
                            " 25689.25 2 4.5 55.125 -1.0 12.5 200 -7 2 104:1:0:Wreck 101:3:1:1.500000000000000 True");
    GenericEventData back;
    ASSERT_TRUE(Vexlo::load_from_bytes(back, bytes));
    EXPECT_EQ(back.properties, e.properties);
    EXPECT_EQ(back.auxByte, 200);
    EXPECT_EQ(back.time.GetSeconds(), e.time.GetSeconds());
}

TEST(GenericEventData, PropertyCountsShrinkTheVectorAndAreBoundedByTheInput)
{
    GenericEventData none;
    const Vexlo::ByteVector empty = to_bytes(none);
    // The terms are the version byte, three 4-byte ids, the time (4-byte version, 4-byte day,
    // 8-byte seconds), the position kind, four doubles, auxByte, auxNumber and the property count:
    // 71 bytes in all. The count must stay last in an empty record, because the forged input below
    // overwrites the final four bytes.
    EXPECT_EQ(empty.size(), 1u + 12 + 16 + 1 + 32 + 1 + 4 + 4); // the count 0 ends it
    GenericEventData many;
    for (int k = 0; k < 3; ++k) {
        many.SetTextProperty(k, "x", true);
    }
    GenericEventData one;
    one.SetTextProperty(42, "y", true);
    // The target already holds keys 0, 1 and 2, so loading a single property must replace them; a
    // load that appended or only overwrote the front would leave more than one.
    ASSERT_TRUE(Vexlo::load_from_bytes(many, to_bytes(one)));
    ASSERT_EQ(many.properties.size(), 1u);
    EXPECT_EQ(many.properties[0].key, 42);
    // A count of 2^32 - 1 with a few bytes behind it: refused before anything is allocated.
    Vexlo::ByteVector forged = empty;
    std::memset(forged.data() + forged.size() - 4, 0xFF, 4);
    // The 16 extra bytes let reading go on past the count. They have room for one property header
    // of 11 bytes at most, so the claimed number can't be met.
    forged.resize(forged.size() + 16, 0);
    GenericEventData target;
    Vexlo::ByteVectorArchive ar(forged);
    EXPECT_THROW(target.serialize_from(ar), Vexlo::IArchiveException);
    // The throw alone doesn't prove that the count was checked early; a small capacity shows that
    // no storage was reserved from the claimed count.
    EXPECT_LT(target.properties.capacity(), 100u);
}

// Feeds each of the three record types a version it doesn't know and expects archive exception
// code 7 with the name of the refusing class in its text, so a nested property failure can be told
// from one of the enclosing event data.
TEST(FiredEvent, UnknownVersionsFailWithTheirTags)
{
    const struct {
        int which;
        uint8_t version;
        const char* tag;
    } cases[] = {{0, 2, "GenericEventData"}, {1, 9, "GenericEventDataProperty"}, {2, 3, "FiredEvent"}};
    for (const auto& c : cases) {
        Vexlo::ByteVector bytes;
        if (c.which == 2) {
            // Four bytes are enough here, since the version has to be refused before any other
            // field is read.
            bytes = {c.version, 0, 0, 0};
        } else if (c.which == 1) {
            GenericEventData e;
            e.SetTextProperty(1, "a", true);
            bytes = to_bytes(e);
            // The record ends with its only property: version, flag and value type (3 bytes), key
            // (4), text length (4) and the one character "a" (1). That makes 12 bytes, so size -
            // 12 is the version byte. A longer text would move it.
            bytes[bytes.size() - 12] = c.version; // the property's version byte
        } else {
            bytes = to_bytes(GenericEventData());
            bytes[0] = c.version;
        }
        try {
            if (c.which == 2) {
                CFiredEvent f;
                Vexlo::ByteVectorArchive ar(bytes);
                f.serialize_from(ar);
            } else {
                GenericEventData g;
                Vexlo::ByteVectorArchive ar(bytes);
                g.serialize_from(ar);
            }
            ADD_FAILURE() << c.tag << " was accepted";
        } catch (const Vexlo::IArchiveException& e) {
            EXPECT_EQ(e.code, 7) << c.tag;
            EXPECT_NE(std::string(e.what()).find(c.tag), std::string::npos) << e.what();
        }
    }
}

// A version-1 fired event: the 312-byte record, the node fields and seven doubles.
Vexlo::ByteVector version1(const LegacyFiredEventRecord& record)
{
    // With the 312-byte record this is 4 + 312 + 8 + 56 = 380 bytes. The version is at 0, the
    // record at 4, the two node integers at 316 and the seven doubles at 324, which is the 12 +
    // sizeof record used below.
    Vexlo::ByteVector bytes(4 + sizeof record + 8 + 56, 0);
    const int32_t one = 1;
    std::memcpy(bytes.data(), &one, 4);
    std::memcpy(bytes.data() + 4, &record, sizeof record);
    const int32_t node[2] = {5, 6};
    std::memcpy(bytes.data() + 4 + sizeof record, node, 8);
    const double values[7] = {1, 2, 3, 4, 5, 6, 7};
    std::memcpy(bytes.data() + 12 + sizeof record, values, 56);
    return bytes;
}

// Loads old records built by version1 and checks how they map onto the current fields: position
// flags become a position kind, and the fixed comment, location and dimension fields become
// properties, but only where they hold something.
TEST(FiredEvent, VersionOneRecordsConvert)
{
    struct Case {
        const char* name;
        int32_t flags;
        float dims[3];
        const char* comment;
        const char* location;
        int kind;
        std::vector<std::pair<int32_t, std::string>> properties;
    };
    // Flags 3 give kind 1 with the coordinates in order, flags 2 give kind 2 with them swapped,
    // and 0 gives kind 0. One nonzero dimension is enough to create 101, 102 and 103 together,
    // zeros included; with all three at zero none is created. The property order matters, as the
    // checks below go by index.
    const Case cases[] = {
        {"both flags: grid", 3, {0, 0, 0}, "", "", 1, {}},
        {"geographic swaps the coordinates", 2, {0, 0, 0}, "", "", 2, {}},
        {"no position", 0, {0, 0, 0}, "", "", 0, {}},
        {"one dimension gives all three", 0, {0, 0, 2.5f}, "", "", 0,
         {{101, "0.000000000000000"}, {102, "0.000000000000000"}, {103, "2.500000000000000"}}},
        {"location only", 0, {0, 0, 0}, "", "Buoy 7", 0, {{104, "Buoy 7"}}},
        {"comment then location", 0, {0, 0, 0}, "Pipe", "B", 0, {{100, "Pipe"}, {104, "B"}}},
    };
    for (const Case& c : cases) {
        LegacyFiredEventRecord r{};
        r.systemTime[0] = 2023;
        r.systemTime[1] = 6;
        // The day of the month is at index 3 and the hour at 4; index 2 stays zero, and the date
        // must still convert to 15 June 2023.
        r.systemTime[3] = 15;
        r.systemTime[4] = 12;
        r.fireDefinitionId = 77;
        r.nodeId = 8;
        std::strncpy(r.location, c.location, sizeof r.location);
        std::strncpy(r.comment, c.comment, sizeof r.comment);
        // Copies all three floats in one go starting at length, which relies on the record keeping
        // its three dimensions next to each other in this order.
        std::memcpy(&r.length, c.dims, sizeof c.dims);
        r.positionFlags = c.flags;
        r.heading = 90.5f;
        r.first = 10.0;
        r.second = 20.0;
        r.z = 30.0;
        r.auxNumber = 4;
        CFiredEvent f;
        // A stale value set before the load: the old record has no source for spare1, so the load
        // must reset it to 0 rather than leave 9.
        f.spare1 = 9.0;
        Vexlo::ByteVector bytes = version1(r);
        ASSERT_TRUE(Vexlo::load_from_bytes(f, bytes)) << c.name;
        EXPECT_EQ(f.eventData.positionKind, c.kind) << c.name;
        if (c.kind == 1) {
            EXPECT_EQ(f.eventData.x, 10.0);
            EXPECT_EQ(f.eventData.y, 20.0);
        } else if (c.kind == 2) {
            // The record has first = 10 and second = 20. For the geographic kind x takes the
            // second value and y the first.
            EXPECT_EQ(f.eventData.x, 20.0);
            EXPECT_EQ(f.eventData.y, 10.0);
        }
        EXPECT_EQ(f.eventData.id, 0);
        EXPECT_EQ(f.eventData.fireDefinitionId, 77);
        // 90.5 is exact in a float, so widening it to double allows an exact comparison; a value
        // such as 90.1 would not match.
        EXPECT_EQ(f.eventData.heading, 90.5);
        EXPECT_EQ(f.eventData.time.GetDay(), CVEXLOTime(2023, 6, 15, 12, 0, 0.0).GetDay());
        EXPECT_EQ(f.nodeStatus, 5);
        // The trailing doubles are 1 to 7 in order, so each expected value names its place:
        // quality is the fifth and longitude the seventh. In the same way nodeStatus is the first
        // of the two integers, 5.
        EXPECT_EQ(f.quality, 5.0);
        EXPECT_EQ(f.longitude, 7.0);
        EXPECT_EQ(f.spare1, 0.0);
        ASSERT_EQ(f.eventData.properties.size(), c.properties.size()) << c.name;
        for (size_t i = 0; i < c.properties.size(); ++i) {
            EXPECT_EQ(f.eventData.properties[i].key, c.properties[i].first) << c.name;
            EXPECT_EQ(f.eventData.properties[i].value, c.properties[i].second) << c.name;
            EXPECT_FALSE(f.eventData.properties[i].flag);
        }
        // Written back as version 2.
        const Vexlo::ByteVector again = to_bytes(f);
        EXPECT_EQ(again[0], 2);
    }
    // A comment field without a terminating NUL is read within its 200 characters.
    LegacyFiredEventRecord r{};
    // Fills the whole field, leaving no terminator. Reading on to the next NUL could run into the
    // neighbouring fields, so the expected text is exactly 200 characters.
    std::memset(r.comment, 'z', sizeof r.comment);
    CFiredEvent f;
    ASSERT_TRUE(Vexlo::load_from_bytes(f, version1(r)));
    ASSERT_NE(f.eventData.FindProperty(100), nullptr);
    EXPECT_EQ(f.eventData.FindProperty(100)->value, std::string(200, 'z'));
}

TEST(EventTemplates, StoreAsSchemaTwoAndLoadIdentical)
{
    TemplateCollection c;
    Template t;
    EXPECT_EQ(t.id.text1, "undef");
    t.id.number1 = 4;
    t.value1 = 9;
    t.flag = 1;
    t.type.value = 0x100;
    t.links.links = {3, 4};
    // 0x41 combines the bits 0x01 and 0x40, which stand for Comment and Location, hence the two
    // properties expected after loading. They must exist before properties[0] is given its texts.
    t.properties.EnsureFixedProperties(0x41);
    t.properties.properties[0]->texts = {"a", "bc"};
    t.symbol.name = "buoy.ico";
    const BYTE sym[3] = {1, 2, 3};
    t.symbol.SetData(sym, 3);
    t.drawOptions.option5 = 2.5;
    c.templates.push_back(t);
    c.value = 5;
    const auto bytes = stored_bytes(c);
    TemplateCollection back;
    ASSERT_TRUE(load_bytes(back, bytes).ok);
    // Storing the loaded copy again and comparing bytes covers all stored fields at once, nested
    // parts included, without comparing them one by one.
    EXPECT_EQ(stored_bytes(back), bytes);
    ASSERT_EQ(back.templates.size(), 1u);
    EXPECT_EQ(back.templates.front().properties.properties.size(), 2u);
    // Template schema 2 right behind the collection's schema, value and count.
    int32_t schema = 0;
    std::memcpy(&schema, bytes.data() + 12, 4);
    EXPECT_EQ(schema, 2);
}

// Pins the stored order byte by byte, since option1 doesn't come first but behind option6. The
// distinct values 11 and 66 make a swap visible; the fields not set here appear with their
// defaults 1, 5, 1 and 5.0.
TEST(EventTemplates, DrawOptionsStoreOptionOneAfterOptionSix)
{
    CDrawOptions d;
    d.option1 = 11;
    d.option6 = 66;
    std::vector<uint8_t> expected;
    put_i32(expected, 1);
    for (int32_t v : {1, 5, 1}) {
        put_i32(expected, v);
    }
    const double five = 5.0;
    expected.insert(expected.end(), reinterpret_cast<const uint8_t*>(&five), reinterpret_cast<const uint8_t*>(&five) + 8);
    put_i32(expected, 66);
    put_i32(expected, 11);
    put_i32(expected, 1); // the symbol: schema, kind 0, empty name, no data
    put_i32(expected, 0);
    expected.push_back(0);
    expected.push_back(0);
    expected.push_back(0);
    EXPECT_EQ(stored_bytes(d), expected);
}

// Builds a schema 1 template by hand: schema, id, type, links, two integers, symbol and draw
// options. It contains neither a flag nor a property list, so the loader has to supply both. The
// parts are stored by their own classes, so their bytes follow the current part schemas.
std::vector<uint8_t> schema1_template(int32_t type_bits)
{
    Template plain;
    std::vector<uint8_t> b;
    put_i32(b, 1);
    for (CObject* part : std::initializer_list<CObject*>{&plain.id}) {
        auto s = stored_bytes(*part);
        b.insert(b.end(), s.begin(), s.end());
    }
    CType type;
    type.value = type_bits;
    auto s = stored_bytes(type);
    b.insert(b.end(), s.begin(), s.end());
    s = stored_bytes(plain.links);
    b.insert(b.end(), s.begin(), s.end());
    put_i32(b, 7);
    put_i32(b, 8);
    s = stored_bytes(plain.symbol);
    b.insert(b.end(), s.begin(), s.end());
    s = stored_bytes(plain.drawOptions);
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

TEST(EventTemplates, SchemaOneTemplatesGetTheirFixedProperties)
{
    // 0x39 is 0x01 + 0x08 + 0x10 + 0x20, giving Comment, Length, Width and Height and leaving 0.
    // 0x7F adds 0x40 for Location; its bits 0x02 and 0x04 have no fixed property and remain as
    // 0x06. Each bit that becomes a property is cleared from the type.
    const struct {
        int32_t bits;
        std::vector<std::string> names;
        int32_t type_after;
    } cases[] = {
        {0x39, {"Comment", "Length", "Width", "Height"}, 0},
        {0x7F, {"Comment", "Length", "Width", "Height", "Location"}, 0x06},
    };
    for (const auto& c : cases) {
        Template t;
        // Schema 1 holds no flag, so this old 9 must be gone after the load.
        t.flag = 9;
        ASSERT_TRUE(load_bytes(t, schema1_template(c.bits)).ok);
        std::vector<std::string> names;
        for (const auto& p : t.properties.properties) {
            names.push_back(p->name.GetString());
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(t.type.value, c.type_after);
        EXPECT_EQ(t.flag, 0);
        EXPECT_EQ(t.value2, 8);
    }
}

TEST(EventTemplates, BadSchemasRaiseTheClassText)
{
    std::vector<uint8_t> three;
    put_i32(three, 3);
    Template t;
    LoadResult r = load_bytes(t, three);
    EXPECT_EQ(r.cause, CArchiveException::badSchema);
    EXPECT_EQ(r.text, "Bad Schema  Vexlo::Event::Template ");
    CSymbol s;
    r = load_bytes(s, three);
    EXPECT_EQ(r.text, "Bad Schema  Vexlo::Event::CSymbol");
    // A class of another schema is refused too rather than read out of step.
    std::vector<uint8_t> classes;
    put_i32(classes, 1);
    put_i32(classes, 0);
    put_i32(classes, 1);
    put_i32(classes, 2);
    // The padding keeps the input from ending right after the class schema, so that the refusal
    // comes from the schema 2 and not from a lack of bytes.
    classes.resize(classes.size() + 20, 0);
    TemplateClassCollection cc;
    r = load_bytes(cc, classes);
    EXPECT_EQ(r.text, "Bad Schema  Vexlo::Event::Class");
}

TEST(EventTemplates, CountsBeyondTheInputAreRefusedBeforeAllocating)
{
    for (int which = 0; which < 4; ++which) {
        std::vector<uint8_t> b;
        put_i32(b, 1);
        // Links store their count directly after the schema, while the three collections have a
        // value in between. Without this distinction the large number would land in the wrong
        // field for one of the layouts.
        if (which != 2) {
            put_i32(b, 0); // value
        }
        put_i32(b, std::numeric_limits<int32_t>::max());
        b.resize(b.size() + 8, 0);
        LoadResult r;
        if (which == 0) {
            TemplateCollection c;
            r = load_bytes(c, b);
        } else if (which == 1) {
            TemplateClassCollection c;
            r = load_bytes(c, b);
        } else if (which == 2) {
            CLinks c;
            r = load_bytes(c, b);
        } else {
            CFireDefCollection c;
            r = load_bytes(c, b);
        }
        EXPECT_FALSE(r.ok) << which;
        // The cause must be endOfFile: 8 remaining bytes can't hold 2^31 - 1 elements, and the
        // count is to be refused for that reason before memory is requested for it.
        EXPECT_EQ(r.cause, CArchiveException::endOfFile) << which;
    }
}

TEST(FireDefinitions, StoreKindsLookupAndFailedLoads)
{
    CFireDef d;
    auto bytes = stored_bytes(d);
    ASSERT_GE(bytes.size(), 9u);
    EXPECT_EQ(bytes[4], 1); // enabled as the byte 01
    int32_t type = 0;
    // The type follows the 4-byte schema and the single enabled byte, so it sits at the unaligned
    // offset 5 and is copied out rather than read through a pointer.
    std::memcpy(&type, bytes.data() + 5, 4);
    EXPECT_EQ(type, 1005);
    for (const auto& [t, kind] : {std::pair{1000, 1}, std::pair{1001, 2}, std::pair{1002, 2}, std::pair{1003, 2},
                                  std::pair{1004, 1}, std::pair{1005, 1}}) {
        d.type = t;
        EXPECT_EQ(d.GetKind(), kind) << t;
    }
    // A failed load leaves the definition reset with its previous type.
    CFireDef loaded;
    // Both fields get values other than their defaults, so the checks can tell them apart after
    // the failure: the id goes back to 0 while the type stays 1002 and not the default 1005.
    loaded.type = 1002;
    loaded.id = 5;
    std::vector<uint8_t> bad;
    put_i32(bad, 2);
    LoadResult r = load_bytes(loaded, bad);
    EXPECT_EQ(r.cause, CArchiveException::badSchema);
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(r.text.rfind("File ", 0), 0u);
    EXPECT_NE(r.text.find(": (CFireDef class)"), std::string::npos);
    EXPECT_EQ(loaded.type, 1002);
    EXPECT_EQ(loaded.id, 0);
    CFireDefCollection c;
    for (int i = 0; i < 2; ++i) {
        CFireDef x;
        // Both definitions share id 4 and differ only in nodeId, which shows that the lookup
        // returns the first match.
        x.id = 4;
        x.nodeId = i;
        c.definitions.push_back(x);
    }
    EXPECT_EQ(c.FindById(4)->nodeId, 0);
    EXPECT_EQ(c.FindById(5), nullptr);
    std::vector<uint8_t> empty;
    put_i32(empty, 1);
    put_i32(empty, 3);
    put_i32(empty, 0);
    // The collection still holds two definitions here; loading a count of 0 must remove them and
    // not just add nothing.
    ASSERT_TRUE(load_bytes(c, empty).ok);
    EXPECT_TRUE(c.definitions.empty());
    EXPECT_EQ(c.value, 3);
}

// Follows one symbol through successes and failures, so the order of the steps matters: each check
// depends on what the previous call left in it.
TEST(EventSymbols, LoadFromFileByExtension)
{
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("event-symbol-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path icon = dir / "buoy.ico";
    // The stream is a temporary that is closed at the end of the statement, so all 8 bytes are in
    // the file before it is loaded.
    std::ofstream(icon, std::ios::binary) << "ICONDATA";
    const fs::path empty = dir / "empty.pro";
    std::ofstream(empty, std::ios::binary).flush();
    CSymbol s;
    EXPECT_TRUE(s.LoadFromFile(CString(icon.string().c_str()), "ico"));
    EXPECT_EQ(s.kind, 1);
    EXPECT_EQ(s.name, "buoy.ico");
    EXPECT_EQ(s.data.GetSize(), 8);
    // The two failures differ in what they leave behind. An extension that doesn't fit the file
    // keeps the symbol loaded before, whereas the empty file below clears both name and data.
    EXPECT_FALSE(s.LoadFromFile(CString(icon.string().c_str()), "PRO"));
    EXPECT_EQ(s.data.GetSize(), 8); // unchanged
    EXPECT_FALSE(s.LoadFromFile(CString(empty.string().c_str()), ""));
    EXPECT_TRUE(s.name.IsEmpty());
    EXPECT_EQ(s.data.GetSize(), 0);
    const fs::path copy = dir / "copy.ico";
    // The symbol was just emptied, and saving one without data reports failure. The icon has to be
    // loaded again before the copy can succeed.
    EXPECT_FALSE(s.SaveToFile(CString(copy.string().c_str())));
    ASSERT_TRUE(s.LoadFromFile(CString(icon.string().c_str()), ""));
    EXPECT_TRUE(s.SaveToFile(CString(copy.string().c_str())));
    EXPECT_EQ(fs::file_size(copy), 8u);
    fs::remove_all(dir);
}

} // namespace event_model_test
