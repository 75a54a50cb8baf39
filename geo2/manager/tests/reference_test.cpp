// Reference datums: how the WGS 84 datum of a set-up is found or derived, the mode that records
// it, the datums and null links the manager adds, the choice among equally near datums, the other
// datum, and the one Helmert transformation to WGS 84.
#include "geo2/manager/coordinate_manager.h"
#include "geo2/operations/transformation_matrix.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Vexlo::geo2;

namespace reference_test {

// Sets up small coordinate managers and checks which datum they settle on as WGS 84, as reference
// or as nearest. A test adds datums and usually selects the current one, then calls
// resolve_wgs84_datum where only the choice matters, or build_operations where conversions or
// chains are needed as well. Datum indices follow the order of adding from 0, with a derived datum
// appended at the end, so the bare numbers in the expectations change if an add_datum call is
// moved. Several tests reuse one manager from step to step, and their later expectations depend on
// the state the earlier calls left.
geodetic_datum reference_datum(const std::string& name, const datum_ellipsoid& e)
{
    return geodetic_datum(name, e, greenwich());
}

// Translation in metres, rotation in arcseconds and scale in parts per million, as the three units
// after the values say. Each call makes a new object, because add_transformation takes ownership
// and one test reverses its copy in place.
std::unique_ptr<transformation_matrix> osgb36_to_wgs84()
{
    return std::make_unique<transformation_matrix>(point3{446.448, -125.157, 542.06}, point3{0.15, 0.247, 0.842},
                                                   -20.489, unit_meter(), unit_arcsecond(), unit_part_per_million(),
                                                   1, 0);
}

} // namespace reference_test

using namespace reference_test;

TEST(ReferenceDatums, HowTheWgs84DatumIsFound)
{
    // The WGS 84 datum and the reference datum are recorded separately and may differ: in the
    // ETRS89 row the derived datum becomes WGS 84 while ETRS89 stays the reference.
    struct setup {
        const char* label;
        std::vector<geodetic_datum> datums;
        int32_t mode;
        const char* wgs84;     // name of the WGS 84 datum afterwards
        const char* reference; // name of the reference datum afterwards
        int32_t datum_count;   // datums afterwards (derived ones included)
    };
    // The count is 2 in every row for different reasons: the first two rows bring two datums and
    // gain none, the last two bring one and gain a derived one. Bessel 1841 has a semi-major axis
    // of 6377397.155 m against 6378137 m, about 740 m short, so it cannot pass the 0.001 m
    // comparison that GRS 1980 passes.
    const setup table[] = {
        {"a datum named WGS 84",
         {reference_datum("ED50", international_1924()), reference_datum("WGS 84", default_datum_ellipsoid())},
         wgs84_mode_named, "WGS 84", "WGS 84", 2},
        {"only ITRF", {reference_datum("Local", bessel_1841()), reference_datum("ITRF2014", grs_1980())}, wgs84_mode_itrf,
         "ITRF2014", "ITRF2014", 2},
        {"only ETRS89 on GRS 1980: derived, and the ellipsoids agree within 0.001 m",
         {reference_datum("ETRS89", grs_1980())}, wgs84_mode_ellipsoid, "WGS 84", "ETRS89", 2},
        {"only Bessel 1841: derived", {reference_datum("Amersfoort", bessel_1841())}, wgs84_mode_derived, "WGS 84",
         "WGS 84", 2},
    };
    for (const setup& s : table) {
        coordinate_manager m;
        for (const geodetic_datum& d : s.datums) {
            m.add_datum(d);
        }
        // Datum 0 is current in every row, so the ITRF row also shows that a datum other than the
        // current one can be found.
        m.select_datum(0);
        EXPECT_TRUE(m.resolve_wgs84_datum(true)) << s.label;
        EXPECT_EQ(m.wgs84_mode(), s.mode) << s.label;
        EXPECT_EQ(m.index_name(m.wgs84_index()), s.wgs84) << s.label;
        EXPECT_EQ(m.index_name(m.reference_index()), s.reference) << s.label;
        EXPECT_EQ(m.datum_count(), s.datum_count) << s.label;
    }
}

TEST(ReferenceDatums, ADerivedWgs84DatumIsLinkedByAGeneratedNullTransformation)
{
    coordinate_manager m;
    m.add_datum(reference_datum("ETRS89", grs_1980()));
    m.select_datum(0);
    // No resolve_wgs84_datum call comes first: building the operations derives the missing datum
    // and its link by itself.
    m.build_operations();
    ASSERT_EQ(m.datum_count(), 2);
    const geodetic_datum* wgs = m.datum(1);
    EXPECT_EQ(wgs->name, "WGS 84");
    EXPECT_EQ(wgs->authority.code, 4326);
    EXPECT_TRUE(wgs->is_status_11());
    ASSERT_EQ(m.definition_count(), 1);
    const transformation_definition* link = m.transformation_definition(0);
    // The link is defined from WGS 84 to ETRS89, so the conversion below, from node 0 to node 1,
    // runs it backwards.
    EXPECT_EQ(link->source.name, "WGS 84");
    EXPECT_EQ(link->target.name, "ETRS89");
    EXPECT_TRUE(link->is_status_11());
    EXPECT_EQ(link->transformation()->type(), 0);
    // The null link hands geocentric coordinates over unchanged.
    m.set_source({3900000.0, 300000.0, 5000000.0}, 0, kind_geocentric_metres);
    // Compared exactly and not within a tolerance: a null step must not bring in even a rounding
    // error.
    const point3 p = m.target(1, kind_geocentric_metres);
    EXPECT_EQ(p.x, 3900000.0);
    EXPECT_EQ(p.z, 5000000.0);
    // Building again derives nothing more.
    m.build_operations();
    EXPECT_EQ(m.datum_count(), 2);
    EXPECT_EQ(m.definition_count(), 1);
    // Without any datum nothing is derived.
    coordinate_manager empty;
    EXPECT_FALSE(empty.resolve_wgs84_datum(true));
    EXPECT_EQ(empty.datum_count(), 0);
}

TEST(ReferenceDatums, AWgs84DatumIsLinkedToItsNearestNeighbourWhenNothingNamesIt)
{
    coordinate_manager m;
    m.add_datum(reference_datum("Amersfoort", bessel_1841()));
    m.add_datum(reference_datum("ETRS89", grs_1980()));
    m.add_datum(reference_datum("WGS 84", default_datum_ellipsoid()));
    m.select_datum(0);
    // Resolving alone adds the link definition, without building operations. ETRS89 wins over
    // Amersfoort because GRS 1980 differs from the WGS 84 ellipsoid by about 0.1 mm in the
    // semi-minor axis, Bessel 1841 by hundreds of metres.
    m.resolve_wgs84_datum(true);
    ASSERT_EQ(m.definition_count(), 1);
    EXPECT_EQ(m.transformation_definition(0)->name, "WGS 84 to ETRS89");
    EXPECT_TRUE(m.transformation_definition(0)->is_status_11());
}

TEST(ReferenceDatums, TiedNearestDatumsAreToldApartByTheYearInTheirNames)
{
    coordinate_manager m;
    m.add_datum(reference_datum("ITRF2008 local", grs_1980()));
    m.add_datum(reference_datum("ITRF2014 local", grs_1980()));
    std::vector<int32_t> candidates;
    // On a tie the result is -1 and the tied indices are left in candidates, ready to be passed to
    // a pick_by function.
    EXPECT_EQ(m.closest_datums(default_datum_ellipsoid(), candidates, -1), -1);
    EXPECT_EQ(candidates, (std::vector<int32_t>{0, 1}));
    struct pick {
        int32_t year;
        std::vector<std::string> names;
        int32_t chosen;
    };
    // The smallest distance in years wins. For 2026 the distances are 18 and 12, so the second is
    // chosen; for 2009 they are 1 and 5, so the first; for 2004 both 1994 and 2014 are 10 away,
    // which gives -1.
    const pick table[] = {
        {2026, {"ITRF2008 local", "ITRF2014 local"}, 1},
        {2009, {"ITRF2008 local", "ITRF2014 local"}, 0},
        {2010, {"ITRF2008 local", "ITRF2014 local"}, 0},
        {2011, {"ITRF2008 local", "ITRF2014 local"}, -1},  // three years from both
        {2026, {"RGF94", "RGF14"}, 1},          // 94 reads 1994, 14 reads 2014
        {2004, {"RGF94", "RGF14"}, -1},         // equally near: no choice
        {2026, {"RGF94", "No digits"}, -1},     // a name without digits gives up
        {2026, {"Only one"}, 0},                // a single candidate is taken as it is
    };
    for (const pick& p : table) {
        // A new manager for each row makes the indices start at 0 again, so chosen is both the
        // datum index and the position in names.
        coordinate_manager c;
        std::vector<int32_t> list;
        for (const std::string& name : p.names) {
            list.push_back(c.add_datum(reference_datum(name, grs_1980())));
        }
        EXPECT_EQ(c.pick_by_year(p.year, list), p.chosen) << p.names.front() << " " << p.year;
    }
    EXPECT_EQ(m.pick_by_year(2026, {}), -1);
}

TEST(ReferenceDatums, ChoosingAmongTiedDatumsByChain)
{
    coordinate_manager m;
    m.add_datum(reference_datum("A", grs_1980()));
    m.add_datum(reference_datum("B", grs_1980()));
    m.add_datum(reference_datum("C", grs_1980()));
    m.add_datum(reference_datum("T", bessel_1841()));
    m.add_datum(reference_datum("WGS 84", default_datum_ellipsoid()));
    m.select_datum(3);
    // Steps to T (index 3) in this graph: A needs two, through B; B and C need one each; T itself
    // needs none.
    m.add_transformation("A", "B", std::make_unique<transformation_matrix>(point3{1.0, 0.0, 0.0}, unit_meter()));
    m.add_transformation("B", "T", std::make_unique<transformation_matrix>(point3{1.0, 0.0, 0.0}, unit_meter()));
    m.add_transformation("C", "T", std::make_unique<transformation_matrix>(point3{1.0, 0.0, 0.0}, unit_meter()));
    m.add_transformation("WGS 84", "T", std::make_unique<transformation_matrix>(point3{1.0, 0.0, 0.0}, unit_meter()));
    m.build_operations();
    EXPECT_EQ(m.pick_by_chain(3, {0, 1, 2}), 1) << "B and C are one step away: the first wins";
    EXPECT_EQ(m.pick_by_chain(3, {0, 2}), 2);
    EXPECT_EQ(m.pick_by_chain(3, {0, 3}), 3) << "the target itself";
    // Island gets index 5, since a WGS 84 datum is present and none is derived. It stands first in
    // the list below and still loses to A, so list order only decides between chains of equal
    // length.
    m.add_datum(reference_datum("Island", grs_1980()));
    m.build_operations();
    EXPECT_EQ(m.pick_by_chain(3, {5, 0}), 0) << "a datum that reaches nothing has no chain";
}

TEST(ReferenceDatums, OtherDatum)
{
    coordinate_manager m;
    m.add_datum(reference_datum("ED50", international_1924()));
    m.add_datum(reference_datum("WGS 84", default_datum_ellipsoid()));
    m.select_datum(0);
    EXPECT_EQ(m.other_datum_name(false), "??");
    EXPECT_FALSE(m.has_other_datum(true));
    // Datum 0 is the current datum: it is refused as the other datum with false and accepted with
    // true, which leaves index 0 for the checks that follow.
    EXPECT_EQ(m.set_other_datum(0, false), -1);
    EXPECT_EQ(m.set_other_datum(0, true), 0);
    EXPECT_EQ(m.set_other_datum(std::string(), false), -1);
    EXPECT_EQ(m.other_datum_index(false), 0) << "an empty name changes nothing";
    transformation_definition d;
    d.set_datums("ED50", "WGS 84", true);
    EXPECT_EQ(m.set_other_datum(d, false), 1) << "the source is the current datum: the target is taken";
    m.resolve_wgs84_datum(true);
    EXPECT_EQ(m.select_other_datum(false), 1);
    EXPECT_EQ(m.other_datum_name(false), "WGS 84");

    // A derived WGS 84 datum counts as the other datum only when the flag is true; with false the
    // manager answers as if there were none.
    coordinate_manager derived;
    derived.add_datum(reference_datum("Amersfoort", bessel_1841()));
    derived.select_datum(0);
    derived.resolve_wgs84_datum(true);
    ASSERT_EQ(derived.wgs84_mode(), wgs84_mode_derived);
    EXPECT_FALSE(derived.has_other_datum(false));
    EXPECT_TRUE(derived.has_other_datum(true));
    EXPECT_EQ(derived.other_datum_index(true), 1);
    EXPECT_EQ(derived.other_datum_name(true), "WGS 84");
    EXPECT_EQ(derived.select_other_datum(false), -1);
    EXPECT_EQ(derived.select_other_datum(true), 1);
}

TEST(ReferenceDatums, ModeUpdates)
{
    coordinate_manager m;
    m.add_datum(reference_datum("Local", bessel_1841()));
    m.add_datum(reference_datum("GRS 1980 based", grs_1980()));
    m.set_wgs84_mode(wgs84_mode_ellipsoid, -1);
    EXPECT_EQ(m.wgs84_mode(), -1) << "mode 33 without an index changes nothing";
    m.set_wgs84_mode(wgs84_mode_ellipsoid, 0);
    EXPECT_EQ(m.wgs84_mode(), wgs84_mode_ellipsoid);
    EXPECT_EQ(m.reference_index(), 0);
    // Forcing skips the check that set_wgs84_mode makes, and so reaches mode 33 with no reference,
    // the state the next call has to complete.
    m.force_wgs84_mode(wgs84_mode_ellipsoid, -1);
    EXPECT_EQ(m.reference_index(), -1);
    // The name given is that of datum 0, yet the answer is 1, and that index is also stored as the
    // reference.
    EXPECT_EQ(m.set_wgs84_datum("Local"), 1) << "mode 33 without a reference answers the GRS 80 datum";
    EXPECT_EQ(m.reference_index(), 1);
    EXPECT_TRUE(m.wgs84_by_ellipsoid(true));
    EXPECT_TRUE(m.uses_reference(false));
    // Mode -1 clears the reference even though index 0 is passed along with it.
    m.set_wgs84_mode(-1, 0);
    EXPECT_EQ(m.wgs84_mode(), -1);
    EXPECT_EQ(m.reference_index(), -1);
    m.set_wgs84_mode(wgs84_mode_caller_21, 0);
    EXPECT_EQ(m.wgs84_mode(), wgs84_mode_caller_21) << "the WGS 84 index is set";
    EXPECT_EQ(m.reference_index(), 0);
    // In this mode the reference is used only when asked with true, whereas the ellipsoid mode
    // above also answers yes to false.
    EXPECT_TRUE(m.uses_reference(true));
    EXPECT_FALSE(m.uses_reference(false));
    EXPECT_FALSE(m.wgs84_named(true));
}

TEST(ReferenceDatums, HelmertToWgs84)
{
    coordinate_manager m;
    m.add_datum(reference_datum("OSGB36", airy_1830()));
    m.add_datum(reference_datum("WGS 84", default_datum_ellipsoid()));
    m.select_datum(0);
    // Defined from WGS 84 to the current datum: the chain runs it backwards, so the result is
    // the reversed clone.
    auto definition = osgb36_to_wgs84();
    definition->reverse();
    // Shows that reversing really changed the parameters; otherwise the checks below would also
    // pass on a definition handed back as it was. It has to come before the move, which leaves the
    // pointer empty.
    ASSERT_GT(std::fabs(definition->translation.x - 446.448), 1e-3);
    m.add_transformation("WGS 84", "OSGB36", std::move(definition));
    m.build_operations();
    const auto helmert = m.wgs84_helmert();
    ASSERT_NE(helmert, nullptr);
    // A tolerance is needed because the values have been reversed twice in floating point.
    EXPECT_NEAR(helmert->translation.x, 446.448, 1e-6);
    EXPECT_NEAR(helmert->rotation.z, 0.842, 1e-6);

    // Current datum and WGS 84 the same: an identity.
    coordinate_manager same;
    same.add_datum(reference_datum("WGS 84", default_datum_ellipsoid()));
    same.select_datum(0);
    // No operations are built for this manager: the identity is available without them when the
    // current datum is WGS 84 itself.
    ASSERT_NE(same.wgs84_helmert(), nullptr);
    EXPECT_TRUE(same.wgs84_helmert()->is_identity());

    // Two non-identity Helmert steps: no single transformation.
    coordinate_manager two;
    two.add_datum(reference_datum("A", airy_1830()));
    two.add_datum(reference_datum("B", bessel_1841()));
    two.add_datum(reference_datum("WGS 84", default_datum_ellipsoid()));
    two.select_datum(0);
    two.add_transformation("A", "B", osgb36_to_wgs84());
    two.add_transformation("B", "WGS 84", osgb36_to_wgs84());
    two.build_operations();
    // A null pointer means that no single transformation can be given, which callers must tell
    // apart from the identity returned above.
    EXPECT_EQ(two.wgs84_helmert(), nullptr);
}
