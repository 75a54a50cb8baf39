// Tide sources, strategies and the tide settings record. The stored bytes come from Python's
// struct (testing/oracle.h), written from the record layout, not from our writer.
#include "models/tides/tide_settings.h"

#include "serialization/byte_vector_archive.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace tide_settings_test {

using namespace Vexlo;
using namespace Vexlo::Tides;

// Comparisons through the base, as the containers make them.
bool equal(const CTideSourceBase& a, const CTideSourceBase& b)
{
    // The operands are base references, so the comparison is made without knowing the concrete
    // class at the call. Calling == directly on two objects of one derived class could pick that
    // class's own operator and would not test what a container of mixed kinds relies on.
    return a == b;
}
bool equal(const CTideStrategyBase& a, const CTideStrategyBase& b)
{
    // Same purpose as the source overload: a gauge and a file strategy can only meet in a
    // comparison through their common base.
    return a == b;
}

// Little helpers that spell the archive types of the records.
const char* const python_helpers = R"(
import struct
def i32(v): return struct.pack('<i', v)
def u32(v): return struct.pack('<I', v)
def f32(v): return struct.pack('<f', v)
def f64(v): return struct.pack('<d', v)
def b(v): return struct.pack('<?', v)
def s(v): return u32(len(v)) + v
def base_strategy(name, id): return i32(1) + s(name) + u32(id)
def base_source(id): return i32(1) + u32(id)
)";

// Puts the helper definitions in front of the body and runs the result as one script. The body has
// to print data.hex() itself; a body without that line yields no record.
ByteVector python_record(const std::string& body)
{
    return oracle::python_bytes(std::string(python_helpers) + body);
}

// A stored settings record that holds every kind, older record versions and ids to repair.
const char* const stored_settings = R"(
data = i32(1) + u32(7)
# gauge v2, id 1, two sources
data += i32(1) + base_strategy(b'Gauge', 1) + i32(2) + i32(3) + f32(0.5) + b(True) + f32(45.0) + u32(2) + u32(2) + u32(1)
# closest v1 with the dropped fields, id 1 again
data += i32(2) + base_strategy(b'Closest', 1) + i32(1) + i32(4) + f32(1.5) + f32(9.0) + i32(9) + b(False) + f32(30.0)
data += b(True) + f32(1.0) + b(False) + f32(2.0) + b(True) + f32(3.0) + u32(6) + u32(1) + u32(3)
# file v1, id 3
data += i32(-2) + base_strategy(b'File', 3) + i32(1) + i32(-1) + f32(0.0) + f32(0.0) + i32(0) + b(False) + f32(300.0)
data += b(False) + f32(0.0) + b(False) + f32(0.0) + b(False) + f32(0.0) + u32(0)
# computed, id 0, index -2
data += i32(-3) + base_strategy(b'Computed', 0) + i32(1) + i32(5) + f32(2.5) + f32(12.0) + i32(3) + b(True) + f32(20.0) + i32(-2)
data += i32(-1) + base_strategy(b'', 9) + i32(1)
data += i32(-9) + base_strategy(b'MWLM', 10) + i32(1)
data += i32(-2) + base_strategy(b'File2', 10) + i32(2) + i32(0) + f32(0.25) + b(False) + f32(300.0) + u32(0)
data += u32(3)
# observation v1 (no blocks), observation v2, file with a NUL in its path
data += i32(1) + base_source(1) + i32(1) + u32(101)
data += i32(1) + base_source(2) + i32(2) + u32(102) + i32(0) + b(True) + f64(-1.5) + f64(2.5) + i32(2) + b(True) + i32(4) + f64(0.75)
data += i32(2) + base_source(2) + i32(1) + u32(7) + s(b'C:\\tide\0x.txt')
print(data.hex())
)";

// Reads one hand-laid record that mixes current and older element versions with clashing and zero
// ids. Stored strategy ids 1, 1, 3, 0, 9, 10, 10 must come back as 1, 2, 3, 4, 9, 10, 5, in stored
// order.
TEST(TideSettings, ReadsStoredRecordAndRepairsIds)
{
    if (!oracle::have_python()) {
        GTEST_SKIP() << "no python3";
    }
    CTideSettingsContainer settings;
    ASSERT_TRUE(serialize_from_bytes(python_record(stored_settings), settings));
    ASSERT_EQ(settings.strategies().size(), 7u);

    // The reference form of dynamic_cast throws std::bad_cast when the element has another class,
    // so a wrong kind ends the test here instead of reading foreign fields.
    const auto& gauge = dynamic_cast<const CTideStrategyGauge&>(settings.strategies()[0]);
    EXPECT_EQ(gauge.id(), 1u);
    EXPECT_EQ(gauge.name(), "Gauge");
    EXPECT_EQ(gauge._option, 3);
    EXPECT_EQ(gauge._value, 0.5f);
    EXPECT_TRUE(gauge._timeout_set);
    EXPECT_EQ(gauge._timeout, 45.0f);
    // The order of source ids is part of the data: the record holds a count of 2, then 2 and 1,
    // and they must not come back sorted.
    EXPECT_EQ(gauge.source_ids(), (std::vector<uint32_t>{2, 1}));

    // Stored ids 1, 1, 3: the second gets the smallest free id.
    const auto& closest = dynamic_cast<const CTideStrategyClosest&>(settings.strategies()[1]);
    EXPECT_EQ(closest.id(), 2u);
    EXPECT_EQ(closest._option, 4);
    EXPECT_EQ(closest._value, 1.5f);
    EXPECT_FALSE(closest._timeout_set);
    EXPECT_EQ(closest._timeout, 30.0f);
    // Version 1 carries eight fields that the strategy no longer has: a float and an int after the
    // value, then three bool and float pairs after the timeout. The reader must still consume
    // them; if one were left unread, this 6 and the source list behind it would be taken from the
    // wrong offset.
    EXPECT_EQ(closest._closest_option, 6u);
    EXPECT_EQ(closest.source_ids(), (std::vector<uint32_t>{3}));

    const auto& file = dynamic_cast<const CTideStrategyFile&>(settings.strategies()[2]);
    EXPECT_EQ(file.id(), 3u);
    // Version 1 of the file strategy has the same dropped fields as the closest one, followed
    // directly by the source count, here 0. An empty source list is valid in a stored record.
    EXPECT_EQ(file.source_count(), 0u);

    // Stored with id 0: the smallest free id (4); index -2 reads as -1.
    const auto& computed = dynamic_cast<const CTideStrategyComputed&>(settings.strategies()[3]);
    EXPECT_EQ(computed.id(), 4u);
    EXPECT_EQ(computed._option, 5);
    EXPECT_EQ(computed._value, 2.5f);
    // The computed value comes before the computed option in the record, 12.0 and then 3, with the
    // timeout pair after both.
    EXPECT_EQ(computed._computed_value, 12.0f);
    EXPECT_EQ(computed._computed_option, 3);
    EXPECT_TRUE(computed._timeout_set);
    EXPECT_EQ(computed._timeout, 20.0f);
    EXPECT_EQ(computed._computed_index, -1);

    EXPECT_EQ(settings.strategies()[4].model_type(), TIDE_MODEL_DISABLED);
    EXPECT_EQ(settings.strategies()[4].id(), 9u);
    EXPECT_EQ(settings.strategies()[5].model_type(), TIDE_MODEL_MWLM);
    EXPECT_EQ(settings.strategies()[5].id(), 10u);
    // 10 is taken by the MWLM strategy; 5 is the smallest free id.
    EXPECT_EQ(settings.strategies()[6].id(), 5u);
    // This is a version 2 file strategy, which goes from the value straight to the timeout pair.
    // Reading 0.25 here also shows that the six strategies before it consumed exactly their own
    // bytes.
    EXPECT_EQ(dynamic_cast<const CTideStrategyFile&>(settings.strategies()[6])._value, 0.25f);

    ASSERT_EQ(settings.sources().size(), 3u);
    const auto& v1 = dynamic_cast<const CTideSourceObservation&>(settings.sources()[0]);
    EXPECT_EQ(v1.id(), 1u);
    EXPECT_EQ(v1.observation_id(), 101u);
    // A version 1 observation ends after its observation id, so the clipping and filtering values
    // below are the defaults of a new object: off, -10 to 10, and off, 2, 0.2.
    EXPECT_FALSE(v1._clipping._enabled);
    EXPECT_EQ(v1._clipping._minimum, -10.0);
    EXPECT_EQ(v1._clipping._maximum, 10.0);
    EXPECT_FALSE(v1._filtering._enabled);
    EXPECT_EQ(v1._filtering._setting, 2);
    EXPECT_EQ(v1._filtering._value, 0.2);

    const auto& v2 = dynamic_cast<const CTideSourceObservation&>(settings.sources()[1]);
    EXPECT_EQ(v2.id(), 2u);
    // Version 2 stores both blocks, and the values here differ from the defaults, so a reader that
    // skipped a block would be noticed.
    EXPECT_TRUE(v2._clipping._enabled);
    EXPECT_EQ(v2._clipping._minimum, -1.5);
    EXPECT_EQ(v2._clipping._maximum, 2.5);
    EXPECT_TRUE(v2._filtering._enabled);
    EXPECT_EQ(v2._filtering._setting, 4);
    EXPECT_EQ(v2._filtering._value, 0.75);

    const auto& f = dynamic_cast<const CTideSourceFile&>(settings.sources()[2]);
    // The sources are stored with ids 1, 2 and 2. The file source comes last, finds 2 taken and
    // gets 3, the same repair as for the strategies.
    EXPECT_EQ(f.id(), 3u);
    EXPECT_EQ(f.node_id(), 7u);
    // The length is given because the path holds a NUL after seven characters. Built from the
    // literal alone, the expected string would stop at that NUL; the full path has 7 + 1 + 5 = 13
    // bytes.
    EXPECT_EQ(f.file_path(), std::string("C:\\tide\0x.txt", 13));
}

// A container with one element of every kind, as the writer must lay it out.
CTideSettingsContainer every_kind()
{
    // No id is set on the elements, so add() numbers them in order of insertion: strategies 1 to 6
    // and sources 1 and 2. The expected bytes in WritesTheRecordLayout depend on that order and on
    // the defaults of the fields left alone here.
    CTideSettingsContainer settings;
    auto gauge = std::make_unique<CTideStrategyGauge>();
    gauge->set_name("G");
    gauge->set_option(2);
    gauge->set_value(1.25f);
    gauge->set_timeout(15.0f);
    gauge->set_timeout_set(true);
    // These ids name sources that are added only further down. They fit because the observation is
    // the first source added and the file the second; swapping those two would change what the
    // gauge refers to.
    gauge->add_source_id(1);
    gauge->add_source_id(2);
    settings.strategies().add(std::move(gauge));
    auto closest = std::make_unique<CTideStrategyClosest>();
    closest->set_closest_option(3);
    closest->add_source_id(1);
    settings.strategies().add(std::move(closest));
    // The file strategy is left at its defaults to show that its timeout starts at 300, while the
    // closest and computed strategies start at 60.
    settings.strategies().add(std::make_unique<CTideStrategyFile>());
    auto computed = std::make_unique<CTideStrategyComputed>();
    computed->set_computed_index(4);
    computed->set_computed_value(-3.5f);
    settings.strategies().add(std::move(computed));
    settings.strategies().add(std::make_unique<CTideStrategyDisabled>());
    settings.strategies().add(std::make_unique<CTideStrategyMWLM>());

    auto observation = std::make_unique<CTideSourceObservation>();
    observation->set_observation_id(55);
    // Only the maximum is changed, so the written block must pair the default minimum -10 with 4.
    // In the same way, filtering is switched on but keeps setting 2 and value 0.2.
    observation->_clipping._maximum = 4.0;
    observation->_filtering._enabled = true;
    settings.sources().add(std::move(observation));
    auto file = std::make_unique<CTideSourceFile>();
    file->set_node_id(9);
    file->set_file_path("tide.txt");
    settings.sources().add(std::move(file));
    return settings;
}

// Compares the writer with bytes laid out independently of it, so a mistake made in both reader
// and writer cannot cancel itself out. The writer must use the newest version the reader accepts
// for each kind, for example 2 for a gauge and 1 for a computed strategy.
TEST(TideSettings, WritesTheRecordLayout)
{
    if (!oracle::have_python()) {
        GTEST_SKIP() << "no python3";
    }
    // Each element is preceded by its kind number, negative for the file (-2), computed (-3),
    // disabled (-1) and MWLM (-9) strategies. The source count follows the last strategy directly.
    const ByteVector expected = python_record(R"(
data = i32(1) + u32(6)
data += i32(1) + base_strategy(b'G', 1) + i32(2) + i32(2) + f32(1.25) + b(True) + f32(15.0) + u32(2) + u32(1) + u32(2)
data += i32(2) + base_strategy(b'', 2) + i32(2) + i32(-1) + f32(0.0) + b(False) + f32(60.0) + u32(3) + u32(1) + u32(1)
data += i32(-2) + base_strategy(b'', 3) + i32(2) + i32(-1) + f32(0.0) + b(False) + f32(300.0) + u32(0)
data += i32(-3) + base_strategy(b'', 4) + i32(1) + i32(-1) + f32(0.0) + f32(-3.5) + i32(1) + b(False) + f32(60.0) + i32(4)
data += i32(-1) + base_strategy(b'', 5) + i32(1)
data += i32(-9) + base_strategy(b'', 6) + i32(1)
data += u32(2)
data += i32(1) + base_source(1) + i32(2) + u32(55) + i32(0) + b(False) + f64(-10.0) + f64(4.0) + i32(2) + b(True) + i32(2) + f64(0.2)
data += i32(2) + base_source(2) + i32(1) + u32(9) + s(b'tide.txt')
print(data.hex())
)");
    ByteVector bytes;
    ByteVectorArchive archive(bytes);
    every_kind().serialize_to(archive, 0);
    EXPECT_EQ(bytes, expected);
}

// Complements the layout test: whatever is written must be read back equal, element by element.
// Ids take part in the equality, and they survive because 1 to 6 and 1 to 2 hold no clash that
// would be repaired.
TEST(TideSettings, RoundTripKeepsEveryElement)
{
    const CTideSettingsContainer original = every_kind();
    ByteVector bytes;
    ByteVectorArchive archive(bytes);
    original.serialize_to(archive, 0);

    CTideSettingsContainer copy;
    ASSERT_TRUE(serialize_from_bytes(bytes, copy));
    ASSERT_EQ(copy.strategies().size(), original.strategies().size());
    for (size_t i = 0; i < original.strategies().size(); ++i) {
        EXPECT_TRUE(copy.strategies()[i] == original.strategies()[i]) << i;
        // The clone is checked through the base as well, so it has to have the same concrete class
        // as the original and not just equal base fields.
        EXPECT_TRUE(*original.strategies()[i].clone() == original.strategies()[i]) << i;
    }
    ASSERT_EQ(copy.sources().size(), original.sources().size());
    for (size_t i = 0; i < original.sources().size(); ++i) {
        EXPECT_TRUE(copy.sources()[i] == original.sources()[i]) << i;
        EXPECT_TRUE(*original.sources()[i].clone() == original.sources()[i]) << i;
    }
}

// Every reader's refusal: the archive's code and text, and what stays in the containers.
TEST(TideSettings, RejectsUnknownVersionsAndKinds)
{
    if (!oracle::have_python()) {
        GTEST_SKIP() << "no python3";
    }
    // The body is Python that builds data; code and message are what the exception must carry, and
    // strategies_kept is how many strategies remain in the container after the failure.
    struct Case {
        const char* body;
        int32_t code;
        const char* message;
        size_t strategies_kept;
    };
    // Kinds 0 and 3 fail when the element is created, with code 1; a bad version fails with code 7
    // and names the class whose part was being read. The base part comes first, so a bad base
    // version is reported for the base class. In the fourth case the disabled strategy is complete
    // before the MWLM version 2 fails, which leaves one element.
    const Case cases[] = {
        {"data = i32(2)", 7, "Unsupported version in Vexlo::Tides::CTideSettingsContainer::serialize_from", 0},
        {"data = i32(1) + u32(1) + i32(3)", 1, "Failed to create CTideStrategyBase in Vexlo::Tides::CTideSettingsContainer::serialize_from", 0},
        {"data = i32(1) + u32(1) + i32(0)", 1, "Failed to create CTideStrategyBase in Vexlo::Tides::CTideSettingsContainer::serialize_from", 0},
        {"data = i32(1) + u32(2) + i32(-1) + base_strategy(b'', 1) + i32(1) + i32(-9) + base_strategy(b'', 2) + i32(2)", 7,
         "Unsupported version in Vexlo::Tides::CTideStrategyMWLM::serialize_from", 1},
        {"data = i32(1) + u32(1) + i32(-1) + i32(2)", 7, "Unsupported version in Vexlo::Tides::CTideStrategyBase::serialize_from", 0},
        {"data = i32(1) + u32(1) + i32(1) + base_strategy(b'', 1) + i32(3)", 7, "Unsupported version in Vexlo::Tides::CTideStrategyGauge::serialize_from", 0},
        {"data = i32(1) + u32(1) + i32(2) + base_strategy(b'', 1) + i32(0)", 7, "Unsupported version in Vexlo::Tides::CTideStrategyClosest::serialize_from", 0},
        {"data = i32(1) + u32(1) + i32(-2) + base_strategy(b'', 1) + i32(3)", 7, "Unsupported version in Vexlo::Tides::CTideStrategyFile::serialize_from", 0},
        {"data = i32(1) + u32(1) + i32(-3) + base_strategy(b'', 1) + i32(2)", 7, "Unsupported version in Vexlo::Tides::CTideStrategyComputed::serialize_from", 0},
        {"data = i32(1) + u32(1) + i32(-1) + base_strategy(b'', 1) + i32(0)", 7, "Unsupported version in Vexlo::Tides::CTideStrategyDisabled::serialize_from", 0},
        {"data = i32(1) + u32(0) + u32(1) + i32(0)", 1, "Failed to create CTideSourceBase in Vexlo::Tides::CTideSettingsContainer::serialize_from", 0},
        {"data = i32(1) + u32(0) + u32(1) + i32(1) + base_source(1) + i32(0)", 7, "Unsupported version in Vexlo::Tides::CTideSourceObservation::serialize_from", 0},
        {"data = i32(1) + u32(0) + u32(1) + i32(1) + base_source(1) + i32(3)", 7, "Unsupported version in Vexlo::Tides::CTideSourceObservation::serialize_from", 0},
        {"data = i32(1) + u32(0) + u32(1) + i32(2) + base_source(1) + i32(2)", 7, "Unsupported version in Vexlo::Tides::CTideSourceFile::serialize_from", 0},
        {"data = i32(1) + u32(0) + u32(1) + i32(2) + i32(0)", 7, "Unsupported version in Vexlo::Tides::CTideSourceBase::serialize_from", 0},
        // Counts far beyond the record end in the archive's failure, nothing reserved from them.
        {"data = i32(1) + u32(0xFFFFFFFF)", 7, "Tried to serialize outside block", 0},
        {"data = i32(1) + u32(1) + i32(1) + base_strategy(b'', 1) + i32(2) + i32(0) + f32(0) + b(False) + f32(0) + u32(0xFFFFFFFF) + u32(1)", 7,
         "Tried to serialize outside block", 0},
    };
    for (const Case& c : cases) {
        // The bodies in the table leave out the print line, so it is appended here for all cases.
        const ByteVector bytes = python_record(std::string(c.body) + "\nprint(data.hex())\n");
        CTideSettingsContainer settings;
        // The archive needs a modifiable vector, while the const bytes are read a second time
        // below.
        ByteVector view = bytes;
        ByteVectorArchive archive(view);
        try {
            settings.serialize_from(archive);
            // Reached only when the reader accepts the record; the table entry is printed because
            // the loop would otherwise hide which case it was.
            ADD_FAILURE() << c.body << ": no failure";
        } catch (const IArchiveException& e) {
            EXPECT_EQ(e.code, c.code) << c.body;
            // The trailing " - code" pins the end of the expected message, so a longer class or
            // function name that merely starts the same way does not match.
            EXPECT_NE(e.text.find(std::string(c.message) + " - code"), std::string::npos) << e.text;
        }
        // An element that fails while it is being read must not show up in the container, but
        // those finished before it stay. A caller that catches the exception therefore holds a
        // partly filled container.
        EXPECT_EQ(settings.strategies().size(), c.strategies_kept) << c.body;
        CTideSettingsContainer again;
        // The same bytes through the helper give false, not an exception, so its callers have to
        // check the result.
        EXPECT_FALSE(serialize_from_bytes(bytes, again)) << c.body;
    }
}

TEST(TideSettings, EmptyRecordGivesEmptyContainers)
{
    // Starting from a filled container is the point of the test: reading must discard old elements
    // even when the record brings none to replace them.
    CTideSettingsContainer settings = every_kind();
    // Three little-endian 32-bit values: version 1, no strategies, no sources.
    const ByteVector bytes = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(serialize_from_bytes(bytes, settings));
    EXPECT_TRUE(settings.strategies().empty());
    EXPECT_TRUE(settings.sources().empty());
}

// An index of -2 must not survive a write and a read. The test looks only at the value after
// reading and at the second write, not at the bytes of the first one.
TEST(TideSettings, ComputedIndexMinusTwoIsWrittenAsMinusOne)
{
    CTideStrategyComputed stored;
    stored.set_computed_index(-2);
    ByteVector bytes;
    ByteVectorArchive out(bytes);
    stored.serialize_to(out, 0);
    CTideStrategyComputed read;
    ASSERT_TRUE(serialize_from_bytes(bytes, read));
    EXPECT_EQ(read._computed_index, -1);
    ByteVector again;
    ByteVectorArchive out2(again);
    read.serialize_to(out2, 0);
    // The index is the last field of the record, so its four bytes end the vector. All bits set is
    // -1; a surviving -2 would begin with 0xFE in little-endian order.
    EXPECT_EQ(std::vector<uint8_t>(again.end() - 4, again.end()), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(TideSources, EqualityAndSameInput)
{
    // The two sources agree in id and both carry the number 5, one as observation id and the other
    // as node id. Only the class can make them differ, and it must do so from either side.
    CTideSourceObservation a;
    a.set_id(1);
    a.set_observation_id(5);
    CTideSourceFile f;
    f.set_id(1);
    f.set_node_id(5);
    EXPECT_FALSE(equal(a, f));
    EXPECT_FALSE(equal(f, a));
    EXPECT_FALSE(a.same_input(f));
    EXPECT_FALSE(f.same_input(a));

    // The copy differs in nothing but its id. Equality includes the id, while same_input asks only
    // whether both draw on the same data.
    CTideSourceObservation b = a;
    b.set_id(2);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a.same_input(b));

    CTideSourceObservation nan1 = a;
    // A copy holding NaN has the same bits but must compare unequal, because the fields are
    // compared as floating-point values. A bytewise comparison would give true here.
    nan1._clipping._minimum = std::numeric_limits<double>::quiet_NaN();
    const CTideSourceObservation nan2 = nan1;
    EXPECT_FALSE(nan1 == nan2);
    CTideSourceObservation filtered = a;
    // The setting counts even while filtering is switched off.
    filtered._filtering._setting = 3;
    EXPECT_FALSE(filtered == a);

    // Paths compare over their full length, embedded NUL included.
    CTideSourceFile p1;
    // The strings agree up to the NUL and differ only behind it. A comparison as C strings would
    // see "a" in both and call them equal.
    p1.set_file_path(std::string("a\0b", 3));
    CTideSourceFile p2;
    p2.set_file_path(std::string("a\0c", 3));
    EXPECT_FALSE(p1 == p2);
    CTideSourceFile p3;
    p3.set_file_path("a");
    EXPECT_FALSE(p1 == p3);
}

TEST(TideStrategies, Equality)
{
    // Same ids in another order: the lists are compared position by position, not as sets.
    CTideStrategyGauge g1;
    g1.add_source_id(1);
    g1.add_source_id(2);
    CTideStrategyGauge g2;
    g2.add_source_id(2);
    g2.add_source_id(1);
    EXPECT_FALSE(g1 == g2);

    // Neither of these kinds stores settings of its own, so with equal ids and names only the
    // class separates them.
    CTideStrategyDisabled disabled;
    CTideStrategyMWLM mwlm;
    disabled.set_id(3);
    mwlm.set_id(3);
    EXPECT_FALSE(equal(disabled, mwlm));
    EXPECT_TRUE(disabled == *disabled.clone());

    // A gauge and a file strategy with equal fields are different classes.
    CTideStrategyGauge gauge;
    CTideStrategyFile file;
    // A file strategy starts with a timeout of 300 and a gauge with 60. Levelling that leaves the
    // class as the only difference, so the test cannot pass because of the timeout.
    file.set_timeout(60.0f);
    EXPECT_FALSE(equal(gauge, file));

    CTideStrategyClosest c1;
    CTideStrategyClosest c2;
    c2.set_closest_option(1);
    EXPECT_FALSE(c1 == c2);

    // The same NaN rule as for the sources, here for a float field of a strategy.
    CTideStrategyComputed n1;
    n1.set_value(std::numeric_limits<float>::quiet_NaN());
    const CTideStrategyComputed n2 = n1;
    EXPECT_FALSE(n1 == n2);

    // Names are compared exactly, including upper and lower case.
    CTideStrategyGauge named;
    named.set_name("A");
    CTideStrategyGauge other_name;
    other_name.set_name("a");
    EXPECT_FALSE(named == other_name);
}

TEST(TideContainers, FactoriesIdsAndLookups)
{
    // Neither factory knows these numbers, and both answer with an empty pointer instead of
    // throwing. Callers must test the result before using it.
    for (int32_t type : {0, 3}) {
        EXPECT_FALSE(create_source(type)) << type;
        EXPECT_FALSE(create_strategy(type)) << type;
    }
    EXPECT_EQ(create_strategy(-9)->model_type(), TIDE_MODEL_MWLM);
    EXPECT_EQ(create_strategy(-2)->model_type(), TIDE_MODEL_FILE);
    // The longer timeout belongs to a newly made file strategy, before anything is read or set.
    EXPECT_EQ(dynamic_cast<CTideStrategyFile&>(*create_strategy(-2))._timeout, 300.0f);

    CTideStrategiesContainer strategies;
    // Ids start at 1, which leaves 0 free to mean that none has been assigned.
    EXPECT_EQ(strategies.next_id(), 1u);
    auto first = std::make_unique<CTideStrategyGauge>();
    first->set_id(2);
    // Taken before the move, since the unique_ptr is empty afterwards. The object itself stays at
    // its address, now owned by the container.
    CTideStrategyBase* first_ptr = first.get();
    // A free id is kept as it is, even though 1 would be the smallest one available.
    EXPECT_EQ(strategies.add(std::move(first)), 2u);
    // This strategy still has id 0, so it receives the smallest free id. That is 1, below the 2
    // already in use, so ids need not rise with position.
    EXPECT_EQ(strategies.add(std::make_unique<CTideStrategyGauge>()), 1u);
    auto clash = std::make_unique<CTideStrategyFile>();
    clash->set_id(2);
    // The requested 2 is taken and so is 1, which makes 3 the smallest free id. Callers must use
    // the returned id and not the one they set.
    EXPECT_EQ(strategies.add(std::move(clash)), 3u);
    // Both gauges match; the one added first is found, although the second has the smaller id.
    EXPECT_EQ(strategies.find_by_model(TIDE_MODEL_GAUGE), first_ptr);
    EXPECT_EQ(strategies.find_by_model(TIDE_MODEL_MWLM), nullptr);
    EXPECT_EQ(strategies.find(3)->model_type(), TIDE_MODEL_FILE);
    EXPECT_EQ(strategies.find(4), nullptr);

    CTideSourcesContainer sources;
    auto observation = std::make_unique<CTideSourceObservation>();
    observation->set_observation_id(8);
    sources.add(std::move(observation));
    auto file = std::make_unique<CTideSourceFile>();
    file->set_node_id(8);
    sources.add(std::move(file));
    // Both sources carry the number 8, so each lookup has to check the class as well as the
    // number.
    EXPECT_EQ(sources.find_by_observation(8)->source_type(), 1);
    EXPECT_EQ(sources.find_by_node(8)->source_type(), 2);
    EXPECT_EQ(sources.find_by_node(9), nullptr);
    // The predicates accept a null pointer and answer false, without dereferencing it.
    EXPECT_FALSE(uses_observation(8)(nullptr));
    EXPECT_FALSE(uses_node(8)(nullptr));
}

TEST(TideSources, DumpText)
{
    CTideSourceFile file;
    // This id is above 2147483647, the largest signed 32-bit value, so it would appear negative if
    // the dump printed it as signed.
    file.set_id(4000000000u);
    file.set_node_id(3);
    file.set_file_path("t.txt");
    std::ostringstream out;
    file.dump(out);
    // The base class writes the separator and the id first, then the derived class adds its name
    // and fields, one per line.
    EXPECT_EQ(out.str(), "===================\nCTideSourceBase\n_id: 4000000000\nCTideSourceFile\n_node_id: 3\n_file_path: t.txt\n");
    CTideSourceObservation observation;
    observation.set_observation_id(12);
    std::ostringstream out2;
    observation.dump(out2);
    // The dump of an observation stops after its observation id; clipping and filtering do not
    // appear in it.
    EXPECT_EQ(out2.str(), "===================\nCTideSourceBase\n_id: 0\nCTideSourceObservation\n_observation_id: 12\n");
}

} // namespace tide_settings_test
