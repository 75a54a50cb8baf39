// Conversion of legacy tide records into strategies and sources. The records are laid out by
// Python's struct from the record table.
#include "models/tides/legacy_tide_converter.h"

#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>

namespace legacy_tide_converter_test {

using namespace Vexlo::Tides;

// The setup's lists: observations 10 to 13 and nodes 20 and 21.
struct SetupLists {
    SetupLists()
    {
        // Of the four observations 10 and 13 are usable, and the tests below expect just these two
        // as sources. Number 0 and number 3 both pass, so the sign of the number decides and not
        // its size.
        add_observation(10, 0, tide_observation_type);
        add_observation(11, -1, tide_observation_type); // a partner (negative number) is never taken
        add_observation(12, 0, 5);                      // not a tide observation
        add_observation(13, 3, tide_observation_type);
        for (int32_t id : {20, 21}) {
            sNodeDef node{};
            node.nId = id;
            nodes.AddCopy(node);
        }
    }
    void add_observation(int32_t id, int32_t number, int32_t type)
    {
        // The braces zero the fields that are not set here.
        sObsDef o{};
        o.nId = id;
        o.nNumber = number;
        o.nType = type;
        observations.AddCopy(o);
    }
    // The time-limit function captures this and reads time_limit when it is called, so the
    // SetupLists must outlive the converter and a test may change the limit beforehand. The
    // function also checks that the converter asks for the limit of tide observations and of no
    // other type.
    LegacyTideConverter converter(CTideSettingsContainer& settings)
    {
        return LegacyTideConverter(&nodes, &observations, [this](int32_t type) {
            EXPECT_EQ(type, tide_observation_type);
            return time_limit;
        }, &settings);
    }

    CNodeDefList nodes;
    CObsDefList observations;
    // Differs from the 60 that a strategy holds when no limit is given, so the tests can tell the
    // two apart.
    float time_limit = 45.0f;
};

// Records laid out by Python: record(model, first, second, closest, ids, paths, computed...).
std::vector<sLegacyTideRecord> python_records(const std::string& list)
{
    // The C++ text is cut in two so that the caller's list of record(...) calls lands inside
    // join([...]). A record is 32 bytes of numbers, four path fields of 261 bytes and 12 bytes of
    // computed settings, 32 + 1044 + 12 = 1088 in all. A longer path is cut at 261 bytes and then
    // has no closing zero.
    const std::vector<uint8_t> bytes = oracle::python_bytes(std::string(R"(
import struct
def record(model, s1=0, s2=0.0, closest=0, ids=(0, 0, 0, 0), paths=(b'', b'', b'', b''), cv=0.0, co=0, ci=0):
    data = struct.pack('<iifi4i', model, s1, s2, closest, *ids)
    data += b''.join(p[:261] + b'\0' * (261 - len(p[:261])) for p in paths)
    return data + struct.pack('<fii', cv, co, ci)
data = b''.join([)") + list + "])\nprint(data.hex())\n");
    std::vector<sLegacyTideRecord> records(bytes.size() / sizeof(sLegacyTideRecord));
    // The division above rounds down, so this comparison fails if the struct's size does not
    // divide the bytes Python produced, which would mean that the two layouts differ.
    EXPECT_EQ(bytes.size(), records.size() * sizeof(sLegacyTideRecord));
    std::memcpy(records.data(), bytes.data(), records.size() * sizeof(sLegacyTideRecord));
    return records;
}

// Translates a strategy's source ids into observation ids, in the strategy's order. The cast to a
// reference throws std::bad_cast if a source is not an observation, which fails the test.
std::vector<uint32_t> observation_ids(const CTideSettingsContainer& settings, const CTideStrategyWithSources& s)
{
    std::vector<uint32_t> ids;
    for (uint32_t source : s.source_ids()) {
        ids.push_back(dynamic_cast<const CTideSourceObservation&>(*settings.sources().find(source)).observation_id());
    }
    return ids;
}

TEST(LegacyTideConverter, ConvertsEveryModelType)
{
    if (!oracle::have_python()) {
        GTEST_SKIP() << "no python3";
    }
    // The rows are matched by position with the expected table below. The closest-gauge record
    // names no observations, and the file record names node 99, which the set-up does not have.
    const std::vector<sLegacyTideRecord> records = python_records(R"(
        record(1, 3, 0.5, 7, ids=(10, 11, 12, 13)),
        record(2, 4, 1.5, 6),
        record(-1, 9, 9.0),
        record(0),
        record(-2, 2, 2.5, ids=(20, 99, 21, 0), paths=(b'a.tid', b'b.tid', b'c' * 300, b'')),
        record(-3, 5, 2.25, cv=12.5, co=3, ci=-2),
        record(-9, 1, 1.0))");
    ASSERT_EQ(records.size(), 7u);
    SetupLists setup;

    struct Expect {
        eTideModel model;
        size_t sources;
    };
    // Both -1 and 0 convert to the disabled model, and the options given with -1 play no part in
    // the result.
    const Expect expected[] = {{TIDE_MODEL_GAUGE, 2},    {TIDE_MODEL_CLOSEST, 2},  {TIDE_MODEL_DISABLED, 0},
                               {TIDE_MODEL_DISABLED, 0}, {TIDE_MODEL_FILE, 2},     {TIDE_MODEL_COMPUTED, 0},
                               {TIDE_MODEL_MWLM, 0}};
    for (size_t i = 0; i < records.size(); ++i) {
        // New settings for each record keep the conversions apart: nothing can be reused, so the
        // strategy id is 1 every time.
        CTideSettingsContainer settings;
        LegacyTideConverter converter = setup.converter(settings);
        const uint32_t id = converter.ConvertTideSettings(records[i]);
        ASSERT_EQ(id, 1u) << i;
        ASSERT_EQ(settings.strategies().size(), 1u);
        const CTideStrategyBase& strategy = settings.strategies()[0];
        EXPECT_EQ(strategy.model_type(), expected[i].model) << i;
        EXPECT_EQ(strategy.name(), LegacyTideConverter::StrategyName(expected[i].model));
        EXPECT_EQ(settings.sources().size(), expected[i].sources) << i;

        // The pointer cast gives null for a strategy without a source list, and the check is then
        // skipped. Where it applies, 45 is the limit returned by the set-up's function.
        if (const auto* with = dynamic_cast<const CTideStrategyWithSources*>(&strategy)) {
            EXPECT_EQ(with->_timeout, 45.0f) << i;
            EXPECT_TRUE(with->_timeout_set) << i;
        }
        switch (expected[i].model) {
        case TIDE_MODEL_GAUGE: {
            const auto& gauge = dynamic_cast<const CTideStrategyGauge&>(strategy);
            EXPECT_EQ(gauge._option, 3);
            EXPECT_EQ(gauge._value, 0.5f);
            // The record names 10, 11, 12 and 13. Observation 11 drops out for its negative number
            // and 12 for its type.
            EXPECT_EQ(observation_ids(settings, gauge), (std::vector<uint32_t>{10, 13}));
            break;
        }
        case TIDE_MODEL_CLOSEST: {
            const auto& closest = dynamic_cast<const CTideStrategyClosest&>(strategy);
            EXPECT_EQ(closest._option, 4);
            EXPECT_EQ(closest._closest_option, 6u);
            // The record's ids are all 0, so these two come from the set-up's observation list and
            // not from the record.
            EXPECT_EQ(observation_ids(settings, closest), (std::vector<uint32_t>{10, 13}));
            break;
        }
        case TIDE_MODEL_FILE: {
            const auto& file = dynamic_cast<const CTideStrategyFile&>(strategy);
            EXPECT_EQ(file._value, 2.5f);
            ASSERT_EQ(file.source_count(), 2u);
            // The ids were 20, 99, 21 and 0. Node 99 is unknown and 0 names no node, so the second
            // source comes from the third slot and must carry the path of that slot, not of the
            // second.
            const auto& a = dynamic_cast<const CTideSourceFile&>(*settings.sources().find(file.source_ids()[0]));
            const auto& c = dynamic_cast<const CTideSourceFile&>(*settings.sources().find(file.source_ids()[1]));
            EXPECT_EQ(a.node_id(), 20u);
            EXPECT_EQ(a.file_path(), "a.tid");
            EXPECT_EQ(c.node_id(), 21u);
            // Python was given 300 characters and the field keeps 261 of them with no zero behind,
            // so reading must stop at the end of the field and not run on into the next one.
            EXPECT_EQ(c.file_path(), std::string(261, 'c')) << "a path without its zero ends with its field";
            break;
        }
        case TIDE_MODEL_COMPUTED: {
            const auto& computed = dynamic_cast<const CTideStrategyComputed&>(strategy);
            EXPECT_EQ(computed._option, 5);
            EXPECT_EQ(computed._value, 2.25f);
            // The record's last three numbers (cv, co, ci) arrive as value, option and index,
            // apart from the general option 5 and value 2.25.
            EXPECT_EQ(computed._computed_value, 12.5f);
            EXPECT_EQ(computed._computed_option, 3);
            EXPECT_TRUE(computed._timeout_set);
            EXPECT_EQ(computed._timeout, 45.0f);
            EXPECT_EQ(computed._computed_index, -2);
            break;
        }
        default: break;
        }
    }
}

TEST(LegacyTideConverter, ReusesStrategiesAndSources)
{
    if (!oracle::have_python()) {
        GTEST_SKIP() << "no python3";
    }
    const std::vector<sLegacyTideRecord> r = python_records(R"(
        record(1, ids=(10, 0, 0, 0)),
        record(1, ids=(10, 0, 0, 0)),
        record(-9),
        record(1, ids=(10, 13, 0, 0)),
        record(1, ids=(10, 0, 0, 0), s1=1),
        record(-1, 5),
        record(0, 6),
        record(-9, 3),
        record(-2, ids=(20, 0, 0, 0), paths=(b'x', b'', b'', b'')),
        record(-2, ids=(20, 21, 0, 0), paths=(b'y', b'z', b'', b'')),
        record(-2, ids=(20, 0, 0, 0), paths=(b'w', b'', b'', b'')))");
    SetupLists setup;
    CTideSettingsContainer settings;
    // One converter and one settings container serve the whole list, so each expected id depends
    // on the records before it. Inserting or moving a record changes the numbers after it.
    LegacyTideConverter converter = setup.converter(settings);
    const uint32_t expected[] = {
        1, // the first gauge strategy, with a source for observation 10
        1, // an equal record: the same strategy
        2, // MWLM
        3, // records now differ: a new gauge strategy with only observation 13 (10 has a source)
        0, // observation 10 has a source already: no source, no strategy
        4, // disabled
        4, // model 0 is disabled: reused
        2, // MWLM is always reused
        5, // file strategy with node 20
        6, // node 20 has a source: only node 21
        0, // only node 20, which has a source
    };
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(converter.ConvertTideSettings(r[i]), expected[i]) << i;
    }
    EXPECT_EQ(settings.strategies().size(), 6u);
    // Observation 10 comes from the first record, 13 from the fourth, node 20 from the ninth and
    // 21 from the tenth. The other records add no source.
    ASSERT_EQ(settings.sources().size(), 4u); // observations 10 and 13, nodes 20 and 21
    // The later records give node 20 the paths y and w, but the source made first keeps its own.
    EXPECT_EQ(dynamic_cast<const CTideSourceFile&>(*settings.sources().find_by_node(20)).file_path(), "x");
    // find() takes the strategy's id, here 3, whereas the index operator used in the other tests
    // counts from 0.
    EXPECT_EQ(observation_ids(settings, dynamic_cast<const CTideStrategyWithSources&>(*settings.strategies().find(3))),
              (std::vector<uint32_t>{13}));
}

TEST(LegacyTideConverter, TimeLimitsMissingPartsAndComparison)
{
    if (!oracle::have_python()) {
        GTEST_SKIP() << "no python3";
    }
    // The C++ raw string passes \0 on unchanged and Python turns it into a zero byte. The last two
    // paths therefore differ only behind their first zero.
    const std::vector<sLegacyTideRecord> r = python_records(R"(
        record(1, ids=(10, 0, 0, 0)),
        record(4),
        record(1, s2=float('nan')),
        record(-2, paths=(b'p\0one', b'', b'', b'')),
        record(-2, paths=(b'p\0two', b'', b'', b'')))");
    SetupLists setup;
    setup.time_limit = 0.0f;
    CTideSettingsContainer settings;
    LegacyTideConverter converter = setup.converter(settings);
    ASSERT_EQ(converter.ConvertTideSettings(r[0]), 1u);
    const auto& gauge = dynamic_cast<const CTideStrategyGauge&>(settings.strategies()[0]);
    EXPECT_FALSE(gauge._timeout_set) << "a limit of 0 is not given";
    // With the flag unset the strategy still holds 60 as its timeout, so the flag has to be read
    // along with the value.
    EXPECT_EQ(gauge._timeout, 60.0f);
    EXPECT_EQ(converter.ConvertTideSettings(r[1]), 0u) << "an unknown model type";

    const auto limit = [](int32_t) { return 30.0f; };
    // Each of the four converters lacks one part: the nodes, the observations, the limit function
    // (the {} is an empty one) or the settings. Conversion must answer 0 instead of using the
    // absent part.
    for (LegacyTideConverter incomplete : {LegacyTideConverter(nullptr, &setup.observations, limit, &settings),
                                           LegacyTideConverter(&setup.nodes, nullptr, limit, &settings),
                                           LegacyTideConverter(&setup.nodes, &setup.observations, {}, &settings),
                                           LegacyTideConverter(&setup.nodes, &setup.observations, limit, nullptr)}) {
        EXPECT_EQ(incomplete.ConvertTideSettings(r[0]), 0u);
    }
    // A null strategy is refused with false.
    EXPECT_FALSE(converter.ApplyComputedSettings(r[0], nullptr));

    EXPECT_TRUE(LegacyTideConverter::EqualTideRecords(r[0], r[0]));
    // A comparison of the raw bytes would call this record equal to itself. The expected false
    // shows that the settings are compared as floating-point numbers.
    EXPECT_FALSE(LegacyTideConverter::EqualTideRecords(r[2], r[2])) << "a NaN setting never equals";
    EXPECT_TRUE(LegacyTideConverter::EqualTideRecords(r[3], r[4])) << "paths compare as texts";
}

} // namespace legacy_tide_converter_test
