// The chain search over the datum graph: fewest steps, ties broken by the order of the
// definitions, parallel definitions, cycles and unreachable datums. Every definition is a
// geocentric translation with its own vector, so a geocentric conversion must come out as the
// start point plus (or minus, against a definition's direction) the vectors of the expected path.
#include "geo2/manager/coordinate_manager.h"
#include "geo2/operations/transformation_matrix.h"

#include <gtest/gtest.h>

using namespace Vexlo::geo2;

namespace chain_search_test {

struct graph_case {
    const char* label;
    std::vector<std::string> datums;
    std::vector<std::pair<std::string, std::string>> links;
    std::string from;
    std::string to;
    // Datums of the expected chain and the definitions it uses, in order; a chain of the start
    // datum alone when the target cannot be reached.
    std::vector<std::string> path;
    std::vector<int> definitions;
};

point3 translation_of(int definition) { return {100.0 * (definition + 1), -10.0 * (definition + 1), definition + 1.0}; }

coordinate_manager make_graph(const graph_case& c)
{
    coordinate_manager m;
    for (const std::string& name : c.datums) {
        m.add_datum(geodetic_datum(name, default_datum_ellipsoid(), greenwich()));
    }
    m.select_datum(0);
    // The first datum serves as the WGS 84 datum, so building derives and links no other.
    m.set_wgs84_datum(c.datums.front());
    for (size_t i = 0; i < c.links.size(); ++i) {
        // The answer is the first definition joining the two datums in either direction.
        EXPECT_GE(m.add_transformation(
                      c.links[i].first, c.links[i].second,
                      std::make_unique<transformation_matrix>(translation_of(static_cast<int>(i)), unit_meter())),
                  0)
            << c.label;
        EXPECT_EQ(m.definition_count(), static_cast<int32_t>(i) + 1) << c.label;
    }
    m.build_operations();
    return m;
}

const std::vector<graph_case>& cases()
{
    static const std::vector<graph_case> list{
        {"two datums, no definition", {"A", "B"}, {}, "A", "B", {"A"}, {}},
        {"against the second definition", {"A", "B", "C"}, {{"A", "B"}, {"C", "B"}}, "A", "C", {"A", "B", "C"}, {0, 1}},
        {"parallel definitions: the first in both directions", {"A", "B"}, {{"A", "B"}, {"B", "A"}}, "A", "B",
         {"A", "B"}, {0}},
        {"parallel definitions, backwards", {"A", "B"}, {{"A", "B"}, {"B", "A"}}, "B", "A", {"B", "A"}, {0}},
        {"triangle: the direct definition", {"A", "B", "C"}, {{"A", "B"}, {"B", "C"}, {"A", "C"}}, "A", "C",
         {"A", "C"}, {2}},
        {"tie: the earlier definition", {"A", "B", "C", "D"}, {{"A", "B"}, {"A", "C"}, {"B", "D"}, {"C", "D"}}, "A",
         "D", {"A", "B", "D"}, {0, 2}},
        {"tie: the earlier definition, other order", {"A", "B", "C", "D"},
         {{"A", "C"}, {"A", "B"}, {"B", "D"}, {"C", "D"}}, "A", "D", {"A", "C", "D"}, {0, 3}},
        {"tie decided at the second vertex", {"A", "B", "C", "D"}, {{"A", "B"}, {"A", "C"}, {"C", "D"}, {"B", "D"}},
         "A", "D", {"A", "B", "D"}, {0, 3}},
        {"to itself", {"A", "B"}, {{"A", "B"}}, "B", "B", {"B"}, {}},
        {"cycle", {"A", "B", "C", "D"}, {{"A", "B"}, {"B", "C"}, {"C", "A"}}, "B", "A", {"B", "A"}, {0}},
        {"cycle, unreachable datum", {"A", "B", "C", "D"}, {{"A", "B"}, {"B", "C"}, {"C", "A"}}, "A", "D", {"A"}, {}},
        {"from the unreachable datum", {"A", "B", "C", "D"}, {{"A", "B"}, {"B", "C"}, {"C", "A"}}, "D", "C", {"D"}, {}},
        {"long way round", {"A", "B", "C", "D", "E"}, {{"A", "B"}, {"C", "B"}, {"C", "D"}, {"E", "D"}}, "A", "E",
         {"A", "B", "C", "D", "E"}, {0, 1, 2, 3}},
    };
    return list;
}

} // namespace chain_search_test

using namespace chain_search_test;

TEST(ChainSearch, ChainsFollowTheFewestStepsAndTheDefinitionOrder)
{
    for (const graph_case& c : cases()) {
        coordinate_manager m = make_graph(c);
        const int32_t from = m.index_of(c.from);
        const int32_t to = m.index_of(c.to);
        const datum_transformation* chain = m.find_chain(from, to);
        ASSERT_NE(chain, nullptr) << c.label;
        std::vector<std::string> datums;
        std::vector<int> definitions;
        for (int i = 0; i < static_cast<int>(chain->size()); ++i) {
            const operation* op = chain->operation_at(i);
            if (op->kind() == operation_geodetic_datum) {
                datums.push_back(op->input().name);
                continue;
            }
            for (int32_t k = 0; k < m.definition_count(); ++k) {
                if (m.transformation_definition(k)->built_operation() == op) {
                    definitions.push_back(k);
                }
            }
        }
        EXPECT_EQ(datums, c.path) << c.label;
        EXPECT_EQ(definitions, c.definitions) << c.label;
    }
}

TEST(ChainSearch, GeocentricConversionAddsTheVectorsOfThePath)
{
    const point3 start{3900000.0, 300000.0, 5000000.0};
    for (const graph_case& c : cases()) {
        coordinate_manager m = make_graph(c);
        const int32_t from = m.index_of(c.from);
        const int32_t to = m.index_of(c.to);
        m.set_source(start, from, kind_geocentric_metres);
        uint16_t valid = 0;
        const point3 got = m.target(to, kind_geocentric_metres, &valid);
        if (c.path.back() != c.to) {
            // Unreachable: the walk ends in the source datum, which is no result in the target.
            EXPECT_EQ(valid, 0) << c.label;
            continue;
        }
        point3 want = start;
        for (size_t i = 0; i < c.definitions.size(); ++i) {
            const int d = c.definitions[i];
            const bool forward = c.links[static_cast<size_t>(d)].first == c.path[i];
            const point3 t = translation_of(d);
            const double sign = forward ? 1.0 : -1.0;
            want = {want.x + sign * t.x, want.y + sign * t.y, want.z + sign * t.z};
        }
        EXPECT_TRUE(valid != 0 && valid < 0x100) << c.label;
        EXPECT_NEAR(got.x, want.x, 1e-6) << c.label;
        EXPECT_NEAR(got.y, want.y, 1e-6) << c.label;
        EXPECT_NEAR(got.z, want.z, 1e-6) << c.label;
    }
}

TEST(ChainSearch, AnUnreachableTargetLeavesThePositionInItsDatumAndGivesNoResult)
{
    // Two datums and no definition: the owner's walk stops after the source datum's operation.
    coordinate_manager m = make_graph(cases().front());
    position_item p("", 0, kind_geographic_radians, {0.1, 0.8, 10.0});
    m.transform(p, 1, kind_geographic_radians);
    EXPECT_EQ(p.node_id, 0);
    EXPECT_EQ(p.kind, kind_geocentric_metres);
    // Asked through the manager, the point in the wrong datum and form is no result; asking
    // again gives the same answer.
    m.set_source({0.1, 0.8, 10.0}, 0, kind_geographic_radians);
    for (int i = 0; i < 2; ++i) {
        uint16_t valid = 0xFFFF;
        m.target(1, kind_geographic_radians, &valid);
        EXPECT_EQ(valid, 0);
    }
    // The source datum itself still answers.
    uint16_t valid = 0;
    m.target(0, kind_geocentric_metres, &valid);
    EXPECT_TRUE(valid != 0 && valid < 0x100);
}
