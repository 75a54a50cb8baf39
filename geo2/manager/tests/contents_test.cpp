// Contents of the coordinate manager: datum lookup by exact name, words and case-free names,
// the negative indices, adding, renaming and replacing datums, and transformation definitions.
#include "geo2/manager/coordinate_manager.h"
#include "geo2/grids/transformation_grid.h"
#include "geo2/operations/transformation_matrix.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Vexlo::geo2;

namespace contents_test {

// All test datums share the Greenwich meridian, so they differ in name and ellipsoid alone.
geodetic_datum contents_datum(const std::string& name, const datum_ellipsoid& e)
{
    return geodetic_datum(name, e, greenwich());
}

// A shift along x only. Its value doubles as a mark by which a test can tell which transformation
// a definition ended up holding.
std::unique_ptr<transformation> contents_translation(double x)
{
    return std::make_unique<transformation_matrix>(point3{x, 0.0, 0.0}, unit_meter());
}

} // namespace contents_test

using namespace contents_test;

TEST(ManagerContents, DatumLookupByNameWordsAndCase)
{
    coordinate_manager m;
    EXPECT_EQ(m.datum_index("anything"), -1) << "no datum and no current datum";
    m.add_datum(contents_datum("ED50", international_1924()));
    m.add_datum(contents_datum("WGS 84 (G1762)", default_datum_ellipsoid()));
    m.add_datum(contents_datum("Amersfoort", bessel_1841()));
    // The last datum is made current so that the fallback answer 2 cannot be mistaken for the
    // first index or for the -1 of a failed search.
    m.select_datum(2);

    struct lookup {
        const char* name;
        int32_t datum_index;
        int32_t index_of;
    };
    // The two searches part ways when the whole name is not found: datum_index goes on to words
    // and then to the current datum, while index_of gives -1. For "Nowhere" that means 2 against
    // -1, so a result of datum_index alone does not prove that the name exists.
    const lookup table[] = {
        {"ED50", 0, 0},
        {"ed50", 0, 0},           // words ignore case; index_of compares without case
        {"wgs_84", 1, -1},        // words split at the underscore
        {"g1762-wgs", 1, -1},     // words in any order, split at the hyphen
        {"Bessel", 2, -1},        // the ellipsoid's name holds the word
        {"Nowhere", 2, -1},       // nothing matches: the current datum
        {"WGS 84 (G1762)", 1, 1},
    };
    for (const lookup& row : table) {
        EXPECT_EQ(m.datum_index(row.name), row.datum_index) << row.name;
        EXPECT_EQ(m.index_of(row.name), row.index_of) << row.name;
    }
    // The second argument is an index to leave out. ED50 at 0 is the only datum of that name, so
    // nothing is left to find.
    EXPECT_EQ(m.index_of("ED50", 0), -1);
    EXPECT_EQ(m.find_datum_index_by_words({"wgs", "84"}), 1);
    EXPECT_EQ(m.find_datum_index_by_words({"wgs", "84"}, 1), -1);
    // A word also matches inside a longer one: ED50 and Amersfoort each contain an e, while WGS 84
    // (G1762) does not.
    EXPECT_EQ(m.count_datums({"e"}), 2);
}

TEST(ManagerContents, FindDatumPrefersTheCurrentDatumAndHonoursSkip)
{
    coordinate_manager m;
    m.add_datum(contents_datum("Local", international_1924()));
    m.add_datum(contents_datum("Other", bessel_1841()));
    // A second datum of the same name can only come in by replacement.
    m.replace_datum(1, contents_datum("LOCAL", bessel_1841()));
    // Both datums now answer to the same name but for letter case. Selecting the second shows that
    // the current datum is preferred over the earlier place in the list.
    m.select_datum(1);
    EXPECT_EQ(m.find_datum("local"), m.datum(1)) << "the current datum wins the tie";
    EXPECT_EQ(m.find_datum("local", 1), m.datum(0));
    EXPECT_EQ(m.find_datum("local", 0), m.datum(1));
    // The current datum is now the one left out. Its preference must not override the skip, so the
    // search moves on to index 1.
    m.select_datum(0);
    EXPECT_EQ(m.find_datum("LOCAL", 0), m.datum(1));
    EXPECT_EQ(m.find_datum("missing"), nullptr);
}

TEST(ManagerContents, AddingDatums)
{
    coordinate_manager m;
    EXPECT_EQ(m.add_datum(contents_datum("ETRS89", grs_1980())), 0);
    EXPECT_EQ(m.add_datum(contents_datum("etrs89", grs_1980())), -1) << "same name but for letter case";
    EXPECT_EQ(m.datum_count(), 1);
    // A new datum is added and selected in one call, so the index returned is also the current
    // one.
    EXPECT_EQ(m.add_current_datum(contents_datum("ED50", international_1924())), 1);
    EXPECT_EQ(m.datum_name(), "ED50");
    EXPECT_EQ(m.add_current_datum(contents_datum("ETRS89", grs_1980())), 0) << "an existing datum is selected all the same";
    // An empty name is refused, and the selection stays on ETRS89 at index 0. The next two checks
    // depend on that.
    EXPECT_EQ(m.add_current_datum(contents_datum("", grs_1980())), -1);
    EXPECT_EQ(m.add_other_datum(contents_datum("ETRS89", grs_1980())), -1) << "the other datum is not the current one";
    // ED50 is already in the list and is not current, so it is taken as the other datum and its
    // existing index 1 comes back.
    EXPECT_EQ(m.add_other_datum(contents_datum("ED50", international_1924())), 1);
    EXPECT_EQ(m.other_datum_index(false), 1);
}

TEST(ManagerContents, IndexOperationsAcrossTheIndexRange)
{
    coordinate_manager m;
    m.add_datum(contents_datum("ETRS89", grs_1980()));
    m.add_datum(contents_datum("WGS 84", default_datum_ellipsoid()));
    m.select_datum(0);
    // An index of -1 means something different to each method: datum gives null,
    // resolve_datum_index gives the current datum, and index_name looks for a datum equal to the
    // default one. Callers cannot swap these methods for negative indices.
    EXPECT_EQ(m.datum(-1), nullptr);
    EXPECT_EQ(m.resolve_datum_index(-1), 0);
    // With two datums, 2 is the first index past the end. Resolving it falls back to the current
    // datum, whereas datum and index_name report it as absent with null and an empty name.
    EXPECT_EQ(m.resolve_datum_index(2), 0);
    EXPECT_EQ(m.datum(2), nullptr);
    EXPECT_EQ(m.index_name(2), "");
    EXPECT_EQ(m.index_name(1), "WGS 84");
    EXPECT_EQ(m.index_name(-2), "WGS 84") << "mode 4: name and ellipsoid";
    EXPECT_EQ(m.resolve_datum_index(-2), 1);
    EXPECT_EQ(m.datum(-2), m.datum(1));
    // The axes of GRS 1980 and WGS 84 differ by about 0.0001 m in the semi-minor axis only, so
    // both datums fit this comparison and the current one decides.
    EXPECT_EQ(m.index_name(-3), "ETRS89") << "GRS 80 by axes alone (mode 3), the current datum first";
    EXPECT_EQ(m.index_name(-1), "WGS 84") << "equal to the default datum";

    // With no WGS 84 in the list, the search by name and ellipsoid finds nothing and index -2
    // falls through to the comparison by axes, which accepts ETRS89.
    coordinate_manager only_etrs;
    only_etrs.add_datum(contents_datum("ETRS89", grs_1980()));
    EXPECT_EQ(only_etrs.index_name(-2), "ETRS89") << "GRS 1980 lies within 0.001 m of WGS 84 (mode 3)";
    // The Bessel semi-major axis is about 740 m shorter than that of WGS 84, far outside the
    // tolerance, so the fallback by axes fails as well.
    coordinate_manager bessel;
    bessel.add_datum(contents_datum("Amersfoort", bessel_1841()));
    EXPECT_EQ(bessel.index_name(-2), "") << "no match in either mode and none equal to the default datum";
}

TEST(ManagerContents, RenamingTheCurrentDatumUpdatesEveryReference)
{
    coordinate_manager m;
    m.add_datum(contents_datum("ED50", international_1924()));
    m.add_datum(contents_datum("WGS 84", default_datum_ellipsoid()));
    m.select_datum(0);
    // The definition, the vertical datum with its height model, and the built operations each
    // carry the datum's name. A rename that missed one of them would leave it referring to a name
    // no datum has.
    m.add_transformation("ED50", "WGS 84", contents_translation(-87.0));
    m.add_height_offset("ED50", 1.5);
    // Building comes before the rename so that there are operations for it to bring up to date.
    m.build_operations();
    EXPECT_EQ(m.rename_datum("ED50", "European 1950"), 0);
    EXPECT_EQ(m.datum_name(), "European 1950");
    EXPECT_EQ(m.datum_index("European 1950"), 0);
    EXPECT_EQ(m.datum(0)->identity.name, "European 1950");
    EXPECT_EQ(m.transformation_definition(0)->source.name, "European 1950");
    // The name of a definition is composed from its two ends, so it has to be formed again when
    // one end is renamed.
    EXPECT_EQ(m.transformation_definition(0)->name, "European 1950 to WGS 84");
    EXPECT_EQ(m.vertical_datums().front().datum_name(), "European 1950");
    EXPECT_EQ(m.vertical_datums().front().models().front()->position.name, "European 1950");
    // Operations were rebuilt under the new name.
    ASSERT_TRUE(m.has_operations());
    EXPECT_EQ(m.datum_operations()[0]->input().name, "European 1950");
    // Unlike replace_datum, renaming does not fall back to the current datum when the old name is
    // unknown. An empty new name is refused too.
    EXPECT_EQ(m.rename_datum("missing", "x"), -1);
    EXPECT_EQ(m.rename_datum("WGS 84", ""), -1);
}

TEST(ManagerContents, ReplacingADatum)
{
    coordinate_manager m;
    m.add_datum(contents_datum("ED50", international_1924()));
    m.add_datum(contents_datum("WGS 84", default_datum_ellipsoid()));
    m.select_datum(0);
    // The projection is set while ED50 is current, so it starts on the International 1924
    // ellipsoid and has to be moved when the datum is replaced.
    m.set_utm_zone(31, true);
    m.add_transformation("ED50", "WGS 84", contents_translation(-87.0));
    m.build_operations();
    // A name no datum carries replaces the current datum.
    EXPECT_EQ(m.replace_datum("nobody", contents_datum("Amersfoort", bessel_1841())), 0);
    EXPECT_EQ(m.datum_name(), "Amersfoort");
    EXPECT_EQ(m.transformation_definition(0)->source.name, "Amersfoort");
    // The Bessel semi-major axis is about 991 m shorter than the International 1924 one, so a
    // projection left on the old ellipsoid would fail this check clearly.
    EXPECT_NEAR(m.map_projection()->ellipsoid().semi_major_axis, bessel_1841().semi_major_axis, 1e-9)
        << "the projection moves to the new datum's ellipsoid";
    // The rebuilt set-up converts on the new ellipsoid.
    m.set_source({3.0, 0.0, 0.0}, 0, 0x0212);
    // Zone 31 has its central meridian at 31 * 6 - 183 = 3 degrees. A point there on the equator
    // gets the false easting 500000 and northing 0.
    const point3 utm = m.target(0, 0x1004);
    EXPECT_NEAR(utm.x, 500000.0, 1e-6);
    EXPECT_NEAR(utm.y, 0.0, 1e-6);
    coordinate_manager empty;
    // Without datums there is no current one to stand in for the unknown name, so nothing is
    // replaced or added.
    EXPECT_EQ(empty.replace_datum("nobody", contents_datum("A", grs_1980())), -1);
}

TEST(ManagerContents, TransformationDefinitions)
{
    coordinate_manager m;
    m.add_datum(contents_datum("ED50", international_1924()));
    m.add_datum(contents_datum("WGS 84", default_datum_ellipsoid()));
    m.add_datum(contents_datum("ETRS89", grs_1980()));
    m.select_datum(0);
    // A definition needs two different names and a transformation. The refused calls take up no
    // index, so the first accepted definition still gets 0.
    EXPECT_EQ(m.add_transformation("ED50", "ED50", contents_translation(1.0)), -1);
    EXPECT_EQ(m.add_transformation("ED50", "WGS 84", nullptr), -1);
    EXPECT_EQ(m.add_transformation("ED50", "WGS 84", contents_translation(-87.0)), 0);
    EXPECT_EQ(m.add_transformation("ETRS89", "WGS 84", contents_translation(0.5)), 1);
    // The same pair again replaces the transformation of the existing definition.
    EXPECT_EQ(m.add_transformation("ED50", "WGS 84", contents_translation(-90.0)), 0);
    EXPECT_EQ(m.definition_count(), 2);
    // The cast reaches the concrete type to read its shift: -90 proves that the later
    // transformation took the place of -87, not just that the count stayed at 2.
    const auto* t = dynamic_cast<const transformation_matrix*>(m.find_transformation("ED50", "WGS 84"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->translation.x, -90.0);
    EXPECT_EQ(m.find_transformation("WGS 84", "ED50"), nullptr) << "found in the given direction only";
    EXPECT_EQ(m.find_definition_index(1, 0), 0) << "either direction";
    // Here -1 stands for no datum and is not resolved to the current one, which would have found
    // definition 0.
    EXPECT_EQ(m.find_definition_index(-1, 0), -1);
    // ED50 and ETRS89 are each joined to WGS 84 but not to each other. The search reports direct
    // definitions and does not chain them.
    EXPECT_EQ(m.find_definition_index(0, 2), -1);
    // The words may be spread over both ends: one is in the source name, the other in the target
    // name.
    EXPECT_EQ(m.find_definition_by_words({"etrs89", "wgs"}), m.transformation_definition(1));
    // A name that matches no datum resolves to the current datum (ED50): the definition is kept
    // and linked to the current datum at that end.
    EXPECT_EQ(m.add_transformation("Nowhere", "ED50", contents_translation(1.0)), 2);
    // Both ends now lie on ED50, yet the definition is accepted. The refusal of equal ends above
    // therefore goes by the names given, not by the datums they resolve to.
    EXPECT_EQ(m.transformation_definition(2)->source.index, 0);
    coordinate_manager no_current;
    no_current.add_datum(contents_datum("A", grs_1980()));
    EXPECT_EQ(no_current.add_transformation("Nowhere", "A", contents_translation(1.0)), -1);
}

TEST(ManagerContents, EpochsOfTimeDependentDefinitions)
{
    coordinate_manager m;
    m.add_datum(contents_datum("ITRF2014", grs_1980()));
    m.add_datum(contents_datum("ETRF2000", grs_1980()));
    m.select_datum(0);
    // 1 mm/yr of translation from 2010.
    auto epoch = std::make_unique<transformation_matrix_epoch>(
        1, 2010.0, 2015.0, point3{0.01, 0.0, 0.0}, point3{}, 0.0, point3{0.001, 0.0, 0.0}, point3{}, 0.0, unit_meter(),
        unit_arcsecond(), unit_part_per_million(), 1, 0);
    m.add_transformation("ITRF2014", "ETRF2000", std::move(epoch));
    // This definition has no epoch, so set_epoch below counts one changed definition and not two.
    m.add_transformation("ETRF2000", "ITRF2014", contents_translation(1.0));
    EXPECT_EQ(m.epoch(0), 2015.0);
    EXPECT_EQ(m.set_epoch(2020.0), 1);
    // The pointer looks at the transformation the definition owns. set_epoch changes that object
    // in place, so the same pointer also shows the effect of the second call.
    auto* t = dynamic_cast<const transformation_matrix_epoch*>(m.transformation_definition(0)->transformation());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->epoch_kind, 1);
    EXPECT_EQ(m.epoch(0), 2020.0);
    // The shift is the value at the reference epoch plus rate times elapsed years: 0.01 + 0.001 *
    // (2020 - 2010) = 0.02 m.
    EXPECT_NEAR(t->translation.x, 0.02, 1e-12) << "evaluated again at the new epoch";
    // Epoch 0 is a switch and not a year: the kind goes from 1 to 2, and the effective epoch then
    // differs from the fixed epoch of 0.
    EXPECT_EQ(m.set_epoch(0.0), 1);
    EXPECT_EQ(t->epoch_kind, 2);
    EXPECT_EQ(t->fixed_epoch, 0.0);
    EXPECT_GT(t->effective_epoch, 2020.0);
    EXPECT_EQ(m.epoch(0), 0.0);
    // A definition without an epoch also reads as 0, so this value alone does not tell it from a
    // time-dependent one whose epoch was set to 0.
    EXPECT_EQ(m.epoch(1), 0.0);
}

TEST(ManagerContents, ClearReturnsToTheEmptyState)
{
    coordinate_manager m;
    m.add_datum(contents_datum("ED50", international_1924()));
    m.select_datum(0);
    m.set_utm_zone(31, true);
    // A mode other than the initial 0 is set so that the reset by clear can be seen.
    m.set_input_policy(2);
    m.build_operations();
    m.clear();
    EXPECT_EQ(m.datum_count(), 0);
    EXPECT_EQ(m.definition_count(), 0);
    EXPECT_FALSE(m.has_operations());
    EXPECT_FALSE(m.is_prepared());
    EXPECT_EQ(m.map_projection(), nullptr);
    EXPECT_EQ(m.current_datum(), nullptr);
    EXPECT_EQ(m.input_policy().mode(), 0);
    EXPECT_EQ(m.wgs84_mode(), -1);
}

namespace contents_test {

// A grid transformation's files join the model file list when the manager prepares, each with
// its place in the model (1 first, 2 second file).
TEST(ManagerContents, GridTransformationsListTheirFilesWhenPrepared)
{
    coordinate_manager m;
    m.add_datum(contents_datum("NAD27", clarke_1866()));
    m.add_datum(contents_datum("NAD83", grs_1980()));
    m.select_datum(0);
    ASSERT_EQ(m.add_transformation("NAD27", "NAD83", make_nadcon_transformation("conus")), 0);
    // Preparing is enough to list the files; no operations are built here.
    m.prepare();
    ASSERT_TRUE(m.is_prepared());
    std::vector<std::pair<std::string, int32_t>> listed;
    for (const model_file_entry& e : m.model_files().entries()) {
        // If the path has no slash, find_last_of gives npos, and adding 1 wraps to 0, so the whole
        // path is kept as the name.
        const std::u16string name = e.path.substr(e.path.find_last_of(u'/') + 1); // ASCII names
        listed.emplace_back(std::string(name.begin(), name.end()), e.kind);
    }
    // Comparing whole vectors also fixes the order and rules out extra entries: the longitude
    // shifts come first, then the latitude shifts.
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, int32_t>>{{"conus.los", 1}, {"conus.las", 2}}));
}

} // namespace contents_test
