// Conversions the manager prepares once per source and target (set_source and target) against the
// generic walk of the same set-up (the owner interface's transform on a twin manager): the same
// bits, the same validity and the same positions left in every operation, also after the
// operations change under a prepared conversion.
#include "geo2/manager/coordinate_manager.h"
#include "geo2/operations/geo_error.h"
#include "geo2/operations/transformation_matrix.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace Vexlo::geo2;

namespace prepared_conversions_test {

// ED50 (current, UTM 31 north), ETRS89 and WGS 84, joined ED50 -> ETRS89 (EPSG 1783) and
// ETRS89 -> WGS 84, so that ED50 to WGS 84 takes a chain of two transformations.
coordinate_manager three_datums()
{
    coordinate_manager m;
    const int32_t ed50 = m.add_datum(geodetic_datum("ED50", international_1924(), greenwich()));
    m.add_datum(geodetic_datum("ETRS89", grs_1980(), greenwich()));
    m.add_datum(geodetic_datum("WGS 84", default_datum_ellipsoid(), greenwich()));
    m.select_datum(ed50);
    m.add_transformation("ED50", "ETRS89",
                         std::make_unique<transformation_matrix>(point3{-84.1, -101.8, -129.7}, point3{0.0, 0.0, 0.468},
                                                                 1.05, unit_meter(), unit_arcsecond(),
                                                                 unit_part_per_million(), 1, 0));
    m.add_transformation("ETRS89", "WGS 84",
                         std::make_unique<transformation_matrix>(point3{0.05, -0.02, 0.1}, unit_meter()));
    m.set_utm_zone(31, true);
    m.build_operations();
    return m;
}

// ED50 (current, UTM 31 north) and ETRS89 joined by EPSG 1783 alone: the set-up derives its WGS 84
// datum (node 2) with the identity edge to ETRS89, which a source plan places but never runs.
coordinate_manager ed50_and_etrs89()
{
    coordinate_manager m;
    const int32_t ed50 = m.add_datum(geodetic_datum("ED50", international_1924(), greenwich()));
    m.add_datum(geodetic_datum("ETRS89", grs_1980(), greenwich()));
    m.select_datum(ed50);
    m.add_transformation("ED50", "ETRS89",
                         std::make_unique<transformation_matrix>(point3{-84.1, -101.8, -129.7}, point3{0.0, 0.0, 0.468},
                                                                 1.05, unit_meter(), unit_arcsecond(),
                                                                 unit_part_per_million(), 1, 0));
    m.set_utm_zone(31, true);
    m.build_operations();
    return m;
}

// Every operation of the set-up: datums, transformations, the current datum's projection.
std::vector<const operation*> all_operations(coordinate_manager& m)
{
    std::vector<const operation*> all(m.datum_operations().begin(), m.datum_operations().end());
    all.insert(all.end(), m.transformation_operations().begin(), m.transformation_operations().end());
    all.push_back(m.find_operation(operation_map_projection, m.current_datum_index()));
    return all;
}

// Every operation's cached positions, bit for bit (hexadecimal floating point).
std::string operation_states(coordinate_manager& m)
{
    std::ostringstream out;
    out << std::hexfloat;
    auto side = [&](const position_item& p) {
        out << p.node_id << ':' << p.kind << ':' << p.valid_mask << ':' << p.point.x << ',' << p.point.y << ','
            << p.point.z << ' ';
    };
    for (const operation* op : all_operations(m)) {
        if (op) {
            side(op->input());
            side(op->output());
        }
        out << '|';
    }
    return out.str();
}

struct conversion {
    int32_t source_node;
    uint16_t source_form;
    int32_t target_node;
    uint16_t target_form;
};

// A point of the source node and form near 38 to 62 degrees north in zone 31.
point3 sample_point(coordinate_manager& m, const conversion& c, std::mt19937_64& random)
{
    std::uniform_real_distribution<double> lon(0.5, 5.5), lat(38.0, 62.0), h(-50.0, 500.0);
    m.set_source({lon(random), lat(random), h(random)}, 0, 0x0202);
    return m.target(c.source_node, c.source_form);
}

// The generic walk: the owner interface's transform on the position set_source left.
point3 generic_target(coordinate_manager& m, const point3& p, const conversion& c, uint16_t& validity)
{
    m.set_source(p, c.source_node, c.source_form);
    position_item t;
    t.assign_values(m.source_position());
    const uint16_t f = coordinate_manager::internal_form(m.effective_form(c.target_node, c.target_form));
    m.transform(t, c.target_node, f);
    validity = t.is_at(c.target_node, f) ? t.valid_mask : 0;
    point3 out = t.point;
    m.from_internal_units(c.target_form, out);
    return out;
}

const conversion conversions[] = {
    {0, 0x1004, 1, 0x0102}, // projected ED50 -> geographic ETRS89 (radians): down, chain, stop
    {1, 0x0102, 1, 0x1004}, // geographic ETRS89 -> projected ETRS89 (no projection there: none)
    {1, 0x0202, 0, 0x1004}, // geographic ETRS89 (degrees) -> projected ED50: chain reversed, up
    {0, 0x1004, 2, 0x0202}, // projected ED50 -> WGS 84: two transformations
    {0, 0x0202, 0, 0x1004}, // within one datum: the projection alone
    {0, 0x1004, 0, 0x0011}, // projected -> geocentric on one datum
    {2, 0x0011, 0, 0x1004}, // geocentric WGS 84 -> projected ED50
    {0, 0x1004, 0, 0x1004}, // nothing to do
};

// One sampled point of conversion c, planned against the generic walk on a twin set-up: the
// same bits, validity and operation states.
void expect_generic_point(coordinate_manager& planned, coordinate_manager& generic, coordinate_manager& points,
                          const conversion& c, std::mt19937_64& random, const std::string& what)
{
    const point3 p = sample_point(points, c, random);
    uint16_t want_valid = 0;
    const point3 want = generic_target(generic, p, c, want_valid);
    uint16_t got_valid = 0;
    planned.set_source(p, c.source_node, c.source_form);
    const point3 got = planned.target(c.target_node, c.target_form, &got_valid);
    EXPECT_EQ(got_valid, want_valid) << what;
    if (want_valid != 0) {
        EXPECT_EQ(got.x, want.x) << what;
        EXPECT_EQ(got.y, want.y) << what;
        EXPECT_EQ(got.z, want.z) << what;
    }
    EXPECT_EQ(operation_states(planned), operation_states(generic)) << what;
}

// Planned conversions against the generic walk on twin set-ups: the same bits, validity and
// operation states for every conversion, point after point.
template <typename Setup, size_t N>
void expect_generic_results(Setup setup, const conversion (&list)[N], uint64_t seed)
{
    coordinate_manager planned = setup();
    coordinate_manager generic = setup();
    coordinate_manager points = setup();
    std::mt19937_64 random(seed);
    for (const conversion& c : list) {
        const std::string what = std::to_string(c.source_node) + "/" + std::to_string(c.source_form) + " -> " +
                                 std::to_string(c.target_node) + "/" + std::to_string(c.target_form);
        for (int i = 0; i < 6; ++i) {
            expect_generic_point(planned, generic, points, c, random, what + " point " + std::to_string(i));
        }
    }
}

const conversion derived_wgs84_conversions[] = {
    {0, 0x1004, 1, 0x0102}, // projected ED50 -> geographic ETRS89: the benchmark's first half
    {1, 0x0102, 0, 0x1004}, // geographic ETRS89 -> projected ED50
    {0, 0x1004, 2, 0x0202}, // projected ED50 -> derived WGS 84 over the identity edge
    {2, 0x0011, 0, 0x1004}, // geocentric WGS 84 -> projected ED50, the identity edge reversed
    {2, 0x0202, 1, 0x0011}, // geographic WGS 84 -> geocentric ETRS89
};

} // namespace prepared_conversions_test

using namespace prepared_conversions_test;

TEST(PreparedConversions, GiveTheGenericWalksBitsValidityAndOperationStates)
{
    expect_generic_results(three_datums, conversions, 2024);
}

TEST(PreparedConversions, FollowOperationsThatChangeUnderThem)
{
    coordinate_manager planned = three_datums();
    coordinate_manager generic = three_datums();
    coordinate_manager points = three_datums();
    std::mt19937_64 random(7);
    const conversion c = conversions[0];
    auto compare = [&](const char* what) {
        for (int i = 0; i < 3; ++i) {
            expect_generic_point(planned, generic, points, c, random, what);
        }
    };
    compare("as built");
    // The ED50 -> ETRS89 step turned around in place: the chain now meets it from its output.
    for (coordinate_manager* m : {&planned, &generic}) {
        operation* helmert = m->transformation_operations()[0];
        m->attach_pair(helmert, "ED50", 0, "ETRS89", 1, true);
    }
    compare("step turned around");
    // A second target from the same source uses what the first left in the operations.
    for (int i = 0; i < 3; ++i) {
        const point3 p = sample_point(points, c, random);
        uint16_t want_valid = 0;
        generic_target(generic, p, c, want_valid);
        position_item t;
        t.assign_values(generic.source_position());
        generic.transform(t, 0, 0x0112);
        planned.set_source(p, c.source_node, c.source_form);
        planned.target(c.target_node, c.target_form);
        const point3 got = planned.target(0, 0x0102);
        EXPECT_EQ(got.x, t.point.x);
        EXPECT_EQ(got.y, t.point.y);
        EXPECT_EQ(operation_states(planned), operation_states(generic));
    }
    // Rebuilt operations (new objects) are prepared anew.
    planned.build_operations();
    generic.build_operations();
    compare("rebuilt");
}

TEST(PreparedConversions, GiveTheGenericWalksResultsOverADerivedWgs84)
{
    expect_generic_results(ed50_and_etrs89, derived_wgs84_conversions, 99);
}

// The generic placement gives the source to every datum and transformation operation and to the
// conversions of the source's datum (each side that accepts it stores the point as a result, every
// other side is emptied): asked here of the operations themselves, after a conversion left results
// in them, for each source node and form.
TEST(PreparedConversions, PlaceTheSourceWhereTheOperationsAcceptIt)
{
    struct source {
        int32_t node;
        uint16_t form;
        point3 p;
    };
    const source sources[] = {
        {0, 0x1004, {512345.25, 5712345.5, 41.5}}, {1, 0x0102, {0.05, 0.9, 12.0}},
        {0, 0x0202, {2.5, 51.0, -20.0}},           {2, 0x1011, {4000000.0, 200000.0, 4900000.0}},
        {0, 0x1011, {3900000.0, 300000.0, 5000000.0}}, {0, 0x1004, {512345.25, 5712345.5, 41.5}},
    };
    using setup_function = coordinate_manager (*)();
    for (const setup_function setup : {setup_function{ed50_and_etrs89}, setup_function{three_datums}}) {
        coordinate_manager m = setup();
        for (const source& s : sources) {
            for (int round = 0; round < 2; ++round) {
                // Results of the previous conversion stay in the operations until the source moves.
                m.set_source({600000.0, 5500000.0, 10.0 + round}, 0, 0x1004);
                m.target(2, 0x0202);
                m.set_source(s.p, s.node, s.form);
                const position_item& placed = m.source_position();
                ASSERT_TRUE(placed.is_valid());
                size_t taken = 0;
                for (const operation* op : all_operations(m)) {
                    ASSERT_NE(op, nullptr);
                    // The projection is of the current datum (node 0): a conversion of another.
                    if (op->kind() == operation_map_projection && s.node != 0) {
                        continue;
                    }
                    for (const bool input : {true, false}) {
                        const position_item& side = input ? op->input() : op->output();
                        const bool takes = input ? op->accepts_input(placed) : op->accepts_output(placed);
                        const std::string what = std::to_string(s.node) + "/" + std::to_string(s.form) + " " +
                                                 Vexlo::geo2::operation::kind_name(op->kind()) +
                                                 (input ? " input" : " output");
                        EXPECT_EQ(side.valid_mask, takes ? 0x000F : 0) << what;
                        const point3 want = takes ? placed.point : point3{};
                        EXPECT_EQ(side.point.x, want.x) << what;
                        EXPECT_EQ(side.point.y, want.y) << what;
                        EXPECT_EQ(side.point.z, want.z) << what;
                        taken += takes ? 1 : 0;
                    }
                }
                EXPECT_GT(taken, 0u) << s.node << "/" << s.form;
            }
        }
    }
}

// Every pair of a table of forms (plain radians and metres, degrees, heights, vertical heights,
// engineering, no unit bits): the source takes the form and units the unit conversions give, and
// the target the generic walk's result in the units asked for.
TEST(PreparedConversions, TakeEachFormAsTheUnitConversionsDo)
{
    coordinate_manager planned = three_datums();
    coordinate_manager generic = three_datums();
    coordinate_manager points = three_datums();
    const uint16_t forms[] = {0x0002, 0x0102, 0x0202, 0x0112, 0x0212, 0x1112, 0x0122, 0x0004,
                              0x1004, 0x1014, 0x0014, 0x1024, 0x0011, 0x1011, 0x0008, 0x1008};
    std::mt19937_64 random(5);
    for (const uint16_t source_form : forms) {
        for (const uint16_t target_form : forms) {
            const conversion c{0, source_form, 1, target_form};
            const std::string what = std::to_string(source_form) + " -> " + std::to_string(target_form);
            const point3 p = sample_point(points, c, random);
            uint16_t want_valid = 0;
            point3 want{};
            // A form without angle or length unit may leave the walk without a result: the owner
            // interface throws, a target reports no result (the outside policy's default mode).
            bool want_error = false;
            try {
                want = generic_target(generic, p, c, want_valid);
            } catch (const Vexlo::geo2::undefined_result&) {
                want_error = true;
            }
            point3 internal = p;
            const uint16_t internal_form = planned.to_internal_units(planned.effective_form(0, source_form), internal);
            planned.set_source(p, 0, source_form);
            EXPECT_EQ(planned.source_position().kind, internal_form) << what;
            EXPECT_EQ(planned.source_position().point.x, internal.x) << what;
            EXPECT_EQ(planned.source_position().point.y, internal.y) << what;
            EXPECT_EQ(planned.source_position().point.z, internal.z) << what;
            uint16_t got_valid = 0;
            const point3 got = planned.target(1, target_form, &got_valid);
            if (want_error) {
                EXPECT_EQ(got_valid, 0) << what;
                continue;
            }
            EXPECT_EQ(got_valid, want_valid) << what;
            if (want_valid != 0) {
                EXPECT_EQ(got.x, want.x) << what;
                EXPECT_EQ(got.y, want.y) << what;
                EXPECT_EQ(got.z, want.z) << what;
            }
        }
    }
}
