/*
 * Exercises the item base classes, the unit catalogue and the area of use, with small subclasses
 * standing in for real methods and models. The built-in units are compared with EPSG rows read
 * from PROJ's database, and the lookup tests then rely on those factors to turn bare numbers into
 * named units. Kinds are plain integers throughout: 1 length, 2 angle, 3 scale and 4 time, with 11
 * to 14 searching the same unit lists. Kind 0 means unclassified, and 10 leaves the kind open when
 * units are compared.
 */
#include "geo2/items/area_of_use.h"
#include "geo2/items/mixins.h"
#include "geo2/items/unit_of_measure.h"
#include "proj_db.h"

#include <gtest/gtest.h>

#include "testing/oracle.h"

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

using namespace Vexlo::geo2;

TEST(Authority, PresenceAndExactEquality)
{
    struct presence_case {
        const char* name;
        int32_t code;
        bool present;
    };
    // An authority is present only when it has a name and a code of 0 or more. Code 0 is valid; -1
    // marks an absent one.
    for (const presence_case& c : std::vector<presence_case>{
             {"", -1, false}, {"EPSG", -1, false}, {"", 4326, false}, {"EPSG", 0, true}, {"EPSG", 4326, true}}) {
        authorized_item item;
        item.set_authority(authority(c.name, c.code));
        EXPECT_EQ(item.has_authority(), c.present) << c.name << " " << c.code;
    }
    EXPECT_EQ(authority("EPSG", 4326), authority("EPSG", 4326));
    // Names are compared with case, so "epsg" is a different authority.
    EXPECT_NE(authority("EPSG", 4326), authority("epsg", 4326));
    EXPECT_NE(authority("EPSG", 4326), authority("EPSG", 4258));
}

TEST(AuthorizedAliasItem, SelfAssignmentAndMoveKeepTheCode)
{
    authorized_alias_item item("name", "alias");
    item.authority = authority("EPSG", 9001);
    authorized_alias_item& same = item;
    // Both sides are one object here, so an assignment that cleared its strings before copying
    // would lose the name and alias.
    item = same;
    EXPECT_EQ(item.name, "name");
    EXPECT_EQ(item.alias, "alias");
    EXPECT_EQ(item.authority, authority("EPSG", 9001));

    authorized_alias_item target;
    target = std::move(item);
    EXPECT_EQ(target.name, "name");
    EXPECT_EQ(target.authority, authority("EPSG", 9001));
    // A move empties the strings of the source but leaves the integer code, so item keeps 9001
    // without an authority name.
    EXPECT_TRUE(item.name.empty());
    EXPECT_TRUE(item.alias.empty());
    EXPECT_TRUE(item.authority.name.empty());
    EXPECT_EQ(item.authority.code, 9001);

    authorized_alias_item moved(std::move(target));
    EXPECT_EQ(moved.alias, "alias");
    EXPECT_TRUE(target.alias.empty());
    EXPECT_EQ(target.authority.code, 9001);
}

TEST(StatusItem, StatusTests)
{
    authorized_status_item item;
    EXPECT_FALSE(item.has_status());
    EXPECT_FALSE(item.is_status_11());
    item.set_status(status_type_t{11});
    EXPECT_TRUE(item.has_status());
    EXPECT_TRUE(item.is_status_11());
    // Any status set here counts for has_status, while is_status_11 is true for 11 alone.
    item.set_status(status_type_t{12});
    EXPECT_TRUE(item.has_status());
    EXPECT_FALSE(item.is_status_11());
}

// The catalogue against the EPSG unit table: same kind and factor. EPSG rounds angular factors
// to 15 significant digits, so those are compared relatively.
TEST(UnitOfMeasure, BuiltinsAgreeWithEpsg)
{
    // This check has to come first: proj_db_rows returns no rows when the database cannot be
    // opened, which would look like a missing unit.
    VEXLO_REQUIRE_ORACLE(geo2_test::have_proj_db(), "PROJ's proj.db (package proj-data)");
    // Units whose authority is VEXLO are left out because EPSG has no row for them.
    const std::vector<unit_of_measure> builtins = {
        unit_meter(),  unit_foot(),       unit_us_survey_foot(), unit_fathom(),         unit_nautical_mile(),
        unit_yard(),   unit_link(),       unit_millimeter(),     unit_unknown(),        unit_radian(),
        unit_degree(), unit_arcminute(),  unit_arcsecond(),      unit_grad(),           unit_microradian(),
        unit_milliarcsecond(), unit_unity(), unit_part_per_million(), unit_part_per_billion(), unit_second(),
        unit_year()};
    const std::map<std::string, int32_t> kinds = {{"length", 1}, {"angle", 2}, {"scale", 3}, {"time", 4}};
    for (const unit_of_measure& u : builtins) {
        ASSERT_EQ(u.authority.name, "EPSG");
        // The column order matters: the checks below read the type from column 0 and the factor
        // from column 1.
        const auto rows = geo2_test::proj_db_rows(
            "select type, conv_factor, name from unit_of_measure where auth_name='EPSG' and code='" +
            std::to_string(u.authority.code) + "'");
        // An assertion rather than an expectation, so that the test stops before rows[0] is read
        // from an empty result.
        ASSERT_EQ(rows.size(), 1u) << u.name;
        // A type outside the four mapped ones makes at() throw instead of passing as kind 0.
        EXPECT_EQ(u.kind, kinds.at(rows[0][0])) << u.name;
        const double epsg = std::stod(rows[0][1]);
        // For the degree, EPSG's 0.0174532925199433 differs from pi/180 by about 5e-18, well
        // inside the allowed 1.7e-16.
        EXPECT_NEAR(u.factor, epsg, std::fabs(epsg) * 1e-14) << u.name;
    }
    const unit_of_measure user = unit_user_defined();
    EXPECT_EQ(user.authority, authority("VEXLO", 9999));
}

TEST(UnitOfMeasure, FindBuiltinAndResolve)
{
    struct find_case {
        double factor;
        int32_t kind;
        const char* expected; // empty: the input comes back
    };
    // The kind argument selects the list, so 0.3048 is a foot for 1 and 11 but nothing for 2.
    // 1200/3937 matches the US survey foot within its 1e-13 tolerance, while 0.30480061 is about
    // 4e-10 away and comes back unchanged. A negative factor is never looked up, and kind 10 has
    // no list.
    for (const find_case& c : std::vector<find_case>{{0.3048, 1, "foot"},
                                                     {0.3048, 11, "foot"},
                                                     {0.3048, 2, ""},
                                                     {1200.0 / 3937.0, 1, "US survey foot"},
                                                     {0.30480061, 1, ""},
                                                     {-0.3048, 1, ""},
                                                     {std::numbers::pi / 180.0, 12, "degree"},
                                                     {1e-9, 3, "part per billion"},
                                                     {31556925.445, 14, "year"},
                                                     {1.0, 10, ""}}) {
        unit_of_measure u(c.factor, 0);
        // The name marks the input, so a returned input can be told from a catalogue unit.
        u.name = "input";
        const unit_of_measure found = find_builtin_unit(u, c.kind);
        EXPECT_EQ(found.name, *c.expected ? c.expected : "input") << c.factor << " kind " << c.kind;
    }

    // The factor rounded to 15 digits is not the same double as pi/180, and the degree is matched
    // exactly. The result is therefore a placeholder that keeps the given factor and kind and has
    // no authority.
    const unit_of_measure near_degree = resolve_unit(unit_of_measure(0.0174532925199433, 2), 2);
    EXPECT_EQ(near_degree.name, "user defined");
    EXPECT_EQ(near_degree.factor, 0.0174532925199433);
    EXPECT_EQ(near_degree.kind, 2);
    EXPECT_EQ(near_degree.authority.code, -1);
    // The constructor ignores a factor of 0 and leaves 1.0, and kind 0 has no list to search. The
    // placeholder then keeps kind 1 from the user-defined unit.
    const unit_of_measure nothing = resolve_unit(unit_of_measure(0.0, 0), 0);
    EXPECT_EQ(nothing.name, "user defined");
    EXPECT_EQ(nothing.factor, 1.0);
    EXPECT_EQ(nothing.kind, 1);
    EXPECT_TRUE(nothing.authority.name.empty());
    EXPECT_EQ(resolve_unit(unit_of_measure(0.3048, 0), 1).authority.code, 9002);
    // No length unit has the factor 0.5, but a unit with a name is returned as it is rather than
    // replaced by the placeholder.
    unit_of_measure named(0.5, 1);
    named.name = "half";
    EXPECT_EQ(resolve_unit(named, 1).name, "half");
}

TEST(UnitOfMeasure, EquivalenceAndAssignment)
{
    EXPECT_TRUE(unit_degree().is_equivalent(unit_of_measure(std::numbers::pi / 180.0, 0)));
    EXPECT_FALSE(unit_degree().is_equivalent(unit_radian()));
    // The factors agree at 1.0, so it is the kinds, 1 against 2, that decide.
    EXPECT_FALSE(unit_meter().is_equivalent(unit_of_measure(1.0, 2)));
    // Kind 10 compares with any kind, which leaves the equal factors to decide.
    EXPECT_TRUE(unit_of_measure(1.0, 10).is_equivalent(unit_radian()));

    unit_of_measure angular = unit_degree();
    const unit_of_measure unnamed(0.5, 0);
    angular = unnamed; // a copy keeps the target's kind when the source has none
    EXPECT_EQ(angular.kind, 2);
    EXPECT_EQ(angular.factor, 0.5);
    EXPECT_TRUE(angular.name.empty());
    unit_of_measure moved_into = unit_degree();
    moved_into = unit_of_measure(0.25, 0); // a move follows the same rule
    EXPECT_EQ(moved_into.kind, 2);
    EXPECT_EQ(moved_into.factor, 0.25);
    EXPECT_TRUE(moved_into.name.empty());
    moved_into = unit_meter();
    EXPECT_EQ(moved_into.kind, 1);
    EXPECT_EQ(unit_of_measure(0.0, 0).factor, 1.0);
    EXPECT_TRUE(unit_is_defined(unit_meter()));
    // A positive factor is not enough; a unit needs a name as well to count as defined.
    EXPECT_FALSE(unit_is_defined(unit_of_measure(2.0, 1)));
    EXPECT_TRUE(equals_ignore_case("Meters", "METERS"));
    EXPECT_FALSE(equals_ignore_case("Meter", "METERS"));
}

namespace {
class method_units : public method_units_item {
public:
    // Does nothing, so the units checked below come from the setters and not from defaults.
    void set_default_units() override {}
};
class model_units : public model_units_item {
public:
    void set_default_units() override {}
};
class area_holder : public area_item {
public:
    // The default is the named world area, so a test can recognise it by the name "World".
    void set_default_area() override { area = world_area(); }
};
} // namespace

TEST(UnitMixins, SettersComplete)
{
    method_units m;
    // A given name is kept even though the factor is that of the foot; only the empty name below
    // is filled in from the catalogue.
    m.set_linear_unit("ft", 0.3048);
    EXPECT_EQ(m.linear_unit.name, "ft");
    EXPECT_EQ(m.linear_unit.kind, 1);
    m.set_linear_unit("", 0.3048);
    EXPECT_EQ(m.linear_unit.name, "foot");
    EXPECT_EQ(m.linear_unit.authority.code, 9002);

    method_units fresh;
    // Without a name, a factor of 0 ends up as the radian and -1 as the degree. The second case
    // uses a new object so that the first result cannot influence it.
    fresh.set_angular_unit("", 0.0);
    EXPECT_EQ(fresh.angular_unit.name, "radian");
    method_units negative;
    negative.set_angular_unit("", -1.0);
    EXPECT_EQ(negative.angular_unit.name, "degree");
    fresh.set_scale_unit("", 1e-06);
    EXPECT_EQ(fresh.scale_unit.name, "part per million");

    model_units model;
    model.linear_unit.name = "ft";
    model.linear_unit.factor = 0.3048;
    // With 0 the name set by hand stays. With 1 the factor 0.3048 is matched and the name becomes
    // the catalogue's "foot".
    model.complete_linear_unit(0);
    EXPECT_EQ(model.linear_unit.name, "ft");
    model.complete_linear_unit(1);
    EXPECT_EQ(model.linear_unit.name, "foot");
}

TEST(AreaOfUse, OrderScaleAndValidation)
{
    // The arguments run west, east, south, north, while the fields are checked as west, south,
    // east, north. All four are doubles, so a swapped pair would compile.
    const area_of_use<double> area("box", -10.0, 40.0, 35.0, 72.0);
    EXPECT_EQ(area.west, -10.0);
    EXPECT_EQ(area.south, 35.0);
    EXPECT_EQ(area.east, 40.0);
    EXPECT_EQ(area.north, 72.0);

    area_of_use<double> degrees("world", -180.0, 180.0, -90.0, 90.0);
    degrees.authority = authority("EPSG", 1262);
    // Scaling multiplies the bounds and keeps the name, but drops the authority: the code goes
    // back to -1. A plain copy, as below, keeps it.
    const area_of_use<double> radians = degrees.scaled(std::numbers::pi / 180.0);
    EXPECT_DOUBLE_EQ(radians.west, -std::numbers::pi);
    EXPECT_DOUBLE_EQ(radians.north, std::numbers::pi / 2.0);
    EXPECT_EQ(radians.name, "world");
    EXPECT_EQ(radians.authority.code, -1);
    const area_radians copy(world_area());
    EXPECT_EQ(copy.authority.code, 1262);

    area_holder holder;
    // West lies beyond east here, so validation puts the world area in its place; a NaN bound
    // further down has the same effect.
    holder.area = area_radians(3.0, -3.0, 0.0, 0.0);
    holder.validate_area();
    EXPECT_EQ(holder.area.name, "World");
    // An area of four zeros passes validation and stays unnamed, so it is not treated as unset.
    holder.area = area_radians(0.0, 0.0, 0.0, 0.0);
    holder.validate_area();
    EXPECT_TRUE(holder.area.name.empty());
    holder.area = area_radians(0.0, std::nan(""), 0.0, 0.0);
    holder.validate_area();
    EXPECT_EQ(holder.area.name, "World");
}

namespace {
// The values double as indexes into the arrays below, so they must stay contiguous from 0.
enum class test_parameter_id : int { a = 0, b = 1, c = 2 };

// A method with three parameters of kinds linear, angular and special-scale (13).
class three_parameters : public parameter_item<test_parameter_id> {
public:
    three_parameters() : parameter_item(3) {}
    double values[3] = {};
    // Counts calls of prepare, which makes a notification visible to the test.
    int prepared = 0;

    // Indexes the array directly, so the id must be 0, 1 or 2.
    double get_parameter(test_parameter_id id) const override { return values[static_cast<int>(id)]; }
    void set_parameter(test_parameter_id id, double value, bool notify) override
    {
        const int i = static_cast<int>(id);
        if (i >= 0 && i < 3) {
            values[i] = value;
        }
        // Called even for an id outside the array, which leaves the range check on the defined
        // bits to the base class.
        mark_defined(id, notify);
    }
    void set_parameter_text(test_parameter_id, const std::string&, bool) override {}
    std::string parameter_text(test_parameter_id) const override { return {}; }
    int32_t parameter_kind(test_parameter_id id) const override
    {
        static const int32_t kinds[] = {1, 2, 13};
        const int i = static_cast<int>(id);
        // An id outside the table has kind 0, which is none of the four kinds.
        return i >= 0 && i < 3 ? kinds[i] : 0;
    }
    void prepare() override { ++prepared; }
    // Only b can change without a new preparation.
    bool needs_prepare(test_parameter_id id) const override { return id != test_parameter_id::b; }
};
} // namespace

TEST(ParameterItem, DefinedBitsKindsAndNotification)
{
    three_parameters p;
    EXPECT_FALSE(p.has_parameter(test_parameter_id::a));
    p.set_parameter(test_parameter_id::a, 1.0, true);
    EXPECT_TRUE(p.has_parameter(test_parameter_id::a));
    EXPECT_EQ(p.prepared, 1);
    p.set_parameter(test_parameter_id::b, 2.0, true); // needs no preparation
    // This parameter does need preparation, but notify is false, so the counter stays at 1.
    p.set_parameter(test_parameter_id::c, 3.0, false);
    EXPECT_EQ(p.prepared, 1);
    EXPECT_TRUE(p.has_parameter(test_parameter_id::c));
    // The ids -1 and 3 lie just outside the valid range at either end. Neither may read a bit, nor
    // trigger a preparation in the calls below.
    EXPECT_FALSE(p.has_parameter(static_cast<test_parameter_id>(-1)));
    EXPECT_FALSE(p.has_parameter(static_cast<test_parameter_id>(3)));
    p.parameter_changed(static_cast<test_parameter_id>(3));
    p.parameter_changed(static_cast<test_parameter_id>(-1));
    EXPECT_EQ(p.prepared, 1);
    p.set_parameter(static_cast<test_parameter_id>(40), 1.0, false); // out of range: no bit
    EXPECT_FALSE(p.has_parameter(static_cast<test_parameter_id>(40)));
    EXPECT_TRUE(p.is_linear_parameter(test_parameter_id::a));
    EXPECT_TRUE(p.is_angular_parameter(test_parameter_id::b));
    EXPECT_TRUE(p.is_scale_parameter(test_parameter_id::c));
    // Kind 13 counts as scale and as special at once.
    EXPECT_TRUE(p.is_special_parameter(test_parameter_id::c));
    EXPECT_FALSE(p.is_special_parameter(test_parameter_id::a));
    EXPECT_FALSE(p.is_time_parameter(test_parameter_id::a));
}
