// Names and authorities of a set-up by component: what a setter fills besides its own component,
// how the getters fall back to neighbouring components, and the coordinate kind of the output.
#include "geo2/manager/coordinate_manager.h"
#include "geo2/projections/transverse_mercator.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Vexlo::geo2;

namespace names_test {

// ETRS89 (current) and ED50.
coordinate_manager two_datums()
{
    coordinate_manager m;
    m.add_datum(geodetic_datum("ETRS89", grs_1980(), greenwich()));
    m.add_datum(geodetic_datum("ED50", international_1924(), greenwich()));
    m.select_datum(0);
    return m;
}

// The field order matters: the table rows and names_without_fallback fill this struct by position,
// and since each field is a string, a swapped pair would still compile.
struct names {
    std::string datum, projection, engineering, compound, setup;
};

// Passing false asks for what each component itself holds. With fallback, an empty component could
// show a neighbour's name and hide what a setter really filled.
names names_without_fallback(const coordinate_manager& m)
{
    return {m.name_of(component_datum, false), m.name_of(component_projection, false),
            m.name_of(component_engineering, false), m.name_of(component_compound, false),
            m.name_of(component_setup, false)};
}

bool same(const authority& a, const authority& b) { return a.name == b.name && a.code == b.code; }

// Gives failure messages a readable form such as EPSG:16031, since the comparison itself only
// yields true or false.
std::string text(const authority& a) { return a.name + ":" + std::to_string(a.code); }

} // namespace names_test

using namespace names_test;

TEST(ManagerNames, WhatEachSetterFills)
{
    struct row {
        const char* what;
        // The calls run in the order listed, because what a setter fills depends on what earlier
        // calls have already set.
        std::vector<std::pair<uint16_t, std::string>> calls;
        names want;
    };
    // In the engineering row, "Compound" first fills both the compound and the empty set-up.
    // "Site" then replaces the compound, but the set-up already has a name and keeps "Compound". A
    // datum name, by contrast, reaches the set-up and leaves the compound empty.
    const row table[] = {
        {"projection fills an empty compound and set-up", {{4, "UTM 31N"}}, {"ETRS89", "UTM 31N", "", "UTM 31N", "UTM 31N"}},
        {"projection keeps a set compound", {{12, "Compound"}, {4, "UTM"}}, {"ETRS89", "UTM", "", "Compound", "Compound"}},
        {"engineering overwrites a set compound", {{12, "Compound"}, {8, "Site"}}, {"ETRS89", "", "Site", "Site", "Compound"}},
        {"set-up name is kept once set", {{255, "Mine"}, {4, "UTM"}, {12, "C"}}, {"ETRS89", "UTM", "", "C", "Mine"}},
        {"datum name renames the current datum", {{2, "ETRS 1989"}}, {"ETRS 1989", "", "", "", "ETRS 1989"}},
        {"vertical without a vertical datum does nothing", {{32, "NAP"}}, {"ETRS89", "", "", "", ""}},
        {"unknown component does nothing", {{7, "x"}, {0, "y"}}, {"ETRS89", "", "", "", ""}},
    };
    for (const row& r : table) {
        // Each row starts from a fresh manager, so names filled by one row cannot leak into the
        // next.
        coordinate_manager m = two_datums();
        for (const auto& [component, value] : r.calls) {
            m.set_name(component, value);
        }
        const names got = names_without_fallback(m);
        EXPECT_EQ(got.datum, r.want.datum) << r.what;
        EXPECT_EQ(got.projection, r.want.projection) << r.what;
        EXPECT_EQ(got.engineering, r.want.engineering) << r.what;
        EXPECT_EQ(got.compound, r.want.compound) << r.what;
        EXPECT_EQ(got.setup, r.want.setup) << r.what;
    }
    // Renaming reaches the datum itself and its lookup.
    coordinate_manager m = two_datums();
    m.set_name(component_datum, "ETRS 1989");
    // The new name must be stored in the datum as well as shown by the set-up, or a later search
    // by that name would miss it.
    EXPECT_EQ(m.datum(0)->name, "ETRS 1989");
    EXPECT_EQ(m.index_of("ETRS 1989"), 0);
}

TEST(ManagerNames, DatumNameWithoutACurrentDatum)
{
    // No datums: nothing is selected, yet the set-up takes the name.
    coordinate_manager empty;
    // Setting a datum name adds no datum to the list. Only the set-up keeps the name, so a caller
    // still has to add the datum itself.
    empty.set_name(component_datum, "ED50");
    EXPECT_FALSE(empty.has_current_datum());
    EXPECT_EQ(empty.name_of(component_setup, false), "ED50");
    // Datums but none current: the named one is selected, not renamed.
    coordinate_manager m = two_datums();
    // Selecting -1 clears the current datum, which changes what set_name does with a datum name:
    // it searches for a datum instead of renaming one.
    m.select_datum(-1);
    m.set_name(component_datum, "ED50");
    EXPECT_EQ(m.current_datum_index(), 1);
    EXPECT_EQ(m.datum_name(), "ED50");
    // The first datum keeps its name, which shows that the call selected ED50 and did not write
    // its name over another datum.
    EXPECT_EQ(m.datum(0)->name, "ETRS89");
}

TEST(ManagerNames, GettersFallBackToNeighbouringComponents)
{
    coordinate_manager m = two_datums();
    // This sets a map projection without filling the projection or compound names, so any name
    // found below for those two must come through the fallback.
    m.set_utm_zone(31, true);
    // Only the map projection carries a name (its method's).
    EXPECT_EQ(m.name_of(component_projection, false), "");
    EXPECT_EQ(m.name_of(component_projection, true), "Transverse Mercator");
    EXPECT_EQ(m.name_of(component_compound, false), "");
    EXPECT_EQ(m.name_of(component_compound, true), "Transverse Mercator");
    // A projection name comes before the map projection's, an engineering name before both.
    m.set_name(component_projection, "UTM zone 31N");
    EXPECT_EQ(m.name_of(component_compound, true), "UTM zone 31N") << "the compound name was filled";
    coordinate_manager e = two_datums();
    e.set_utm_zone(31, true);
    // The manager holds both a map projection and an engineering datum here, so the compound has
    // two possible sources and the order between them shows.
    engineering_datum site("Site grid");
    e.set_engineering_datum(site);
    EXPECT_EQ(e.name_of(component_compound, true), "Site grid");
    EXPECT_EQ(e.name_of(component_engineering, false), "Site grid");
    // The vertical component falls back to the datum name.
    EXPECT_EQ(m.name_of(component_vertical, false), "");
    EXPECT_EQ(m.name_of(component_vertical, true), "ETRS89");
    // A vertical datum now exists but has no name, so the fallback still gives the datum name. Its
    // existence is what lets the next set_name take effect: without one, a vertical name is
    // dropped.
    m.ensure_vertical_datum("", "ETRS89");
    EXPECT_EQ(m.name_of(component_vertical, true), "ETRS89") << "an unnamed vertical datum";
    m.set_name(component_vertical, "NAP height");
    EXPECT_EQ(m.name_of(component_vertical, false), "NAP height");
    // An unknown component gives an empty string even with fallback allowed, not the name of some
    // other component.
    EXPECT_EQ(m.name_of(99, true), "");
}

TEST(ManagerNames, AuthoritiesBySetterAndFallback)
{
    const authority utm("EPSG", 16031);
    const authority compound("EPSG", 25831);
    const authority site("LOCAL", 7);
    struct row {
        const char* what;
        std::vector<std::pair<uint16_t, authority>> calls;
        authority projection, engineering, compound, setup;
    };
    // An authority counts as set only with a name and a code of 0 or more. Code -1 marks the unset
    // state that the getters return.
    const authority none("", -1);
    // The rules mirror those for names: engineering replaces the compound while the set-up keeps
    // the first authority it was given. The two unset rows show that half an authority, a name or
    // a code alone, is not stored in any of the four components.
    const row table[] = {
        {"projection fills compound and set-up", {{4, utm}}, utm, none, utm, utm},
        {"projection keeps a set compound", {{12, compound}, {4, utm}}, utm, none, compound, compound},
        {"engineering overwrites the compound", {{12, compound}, {8, site}}, none, site, site, compound},
        {"an unset authority fills nothing", {{4, authority("EPSG", -1)}}, none, none, none, none},
        {"a nameless code is unset", {{4, authority("", 5)}}, none, none, none, none},
        {"set-up only", {{255, site}}, none, none, none, site},
    };
    for (const row& r : table) {
        coordinate_manager m = two_datums();
        for (const auto& [component, value] : r.calls) {
            m.set_authority(component, value);
        }
        EXPECT_TRUE(same(m.authority_of(component_projection, false), r.projection))
            << r.what << ": " << text(m.authority_of(component_projection, false));
        EXPECT_TRUE(same(m.authority_of(component_engineering, false), r.engineering))
            << r.what << ": " << text(m.authority_of(component_engineering, false));
        EXPECT_TRUE(same(m.authority_of(component_compound, false), r.compound))
            << r.what << ": " << text(m.authority_of(component_compound, false));
        EXPECT_TRUE(same(m.authority_of(component_setup, false), r.setup))
            << r.what << ": " << text(m.authority_of(component_setup, false));
    }

    coordinate_manager m = two_datums();
    // The datum authority reaches the current datum; the vertical one falls back to it.
    m.set_authority(component_datum, "EPSG", 6258);
    // The code is read from the datum itself, to show that the authority is kept there and not
    // just in the set-up.
    EXPECT_EQ(m.datum(0)->authority.code, 6258);
    EXPECT_TRUE(same(m.authority_of(component_vertical, false), none));
    // The new vertical datum has a name but no authority, so the fallback still answers with the
    // current datum's authority until one is set for the vertical component.
    m.ensure_vertical_datum("NAP height", "ETRS89");
    EXPECT_TRUE(same(m.authority_of(component_vertical, true), authority("EPSG", 6258)));
    m.set_authority(component_vertical, "EPSG", 5709);
    EXPECT_TRUE(same(m.authority_of(component_vertical, true), authority("EPSG", 5709)));
    // The compound falls back to the map projection's own authority.
    auto tm = std::make_unique<transverse_mercator>(grs_1980(), geographic_origin{0.05235987755982988, 0.0},
                                                    grid_origin{500000.0, 0.0}, 0.9996);
    // The authority is given before the projection is handed over, because the move leaves tm
    // empty.
    tm->authority = utm;
    m.set_map_projection(std::move(tm));
    // The authority belongs to the projection object and is not copied into the projection
    // component. Both components find it only when fallback is allowed.
    EXPECT_TRUE(same(m.authority_of(component_projection, false), none));
    EXPECT_TRUE(same(m.authority_of(component_projection, true), utm));
    EXPECT_TRUE(same(m.authority_of(component_compound, true), utm));
    EXPECT_TRUE(same(m.authority_of(99, true), none));
}

TEST(ManagerNames, AuthorityTextsAndIdentity)
{
    coordinate_manager m = two_datums();
    std::string name;
    int32_t code = 0;
    std::string code_text;
    // Even when it returns false, the call writes to its output: code goes from 0 to -1. A caller
    // cannot count on its old value surviving.
    EXPECT_FALSE(m.get_authority(component_setup, false, name, code));
    EXPECT_EQ(code, -1);
    // A code that does not read as a number is 0, a set authority.
    m.set_authority(component_compound, "EPSG", std::string("abc"));
    EXPECT_TRUE(m.get_authority(component_compound, false, name, code));
    EXPECT_EQ(name, "EPSG");
    EXPECT_EQ(code, 0);
    m.set_authority(component_compound, "EPSG", std::string("25831"));
    // This overload returns the code as text, so the caller gets back the same digits that were
    // set.
    EXPECT_TRUE(m.get_authority(component_compound, false, name, code_text));
    EXPECT_EQ(code_text, "25831");
    // A code of 0 or more without a name is not an authority.
    m.set_authority(component_compound, "", 3);
    // The nameless code has displaced EPSG:25831. Setting an incomplete authority on the compound
    // thus removes the earlier one and does not leave it in place.
    EXPECT_FALSE(m.get_authority(component_compound, false, name, code));

    // Name and authority go in together for one component; the call without a component, further
    // down, addresses the set-up itself.
    m.set_identity(component_projection, "UTM 31N", authority("EPSG", 16031));
    EXPECT_EQ(m.name_of(component_projection, false), "UTM 31N");
    EXPECT_EQ(m.authority_of(component_projection, false).code, 16031);
    m.set_identity("My set-up", authority("LOCAL", 1));
    EXPECT_EQ(m.name_of(component_setup, false), "My set-up");
    // Clearing removes both halves of the set-up's identity: the name becomes empty and the code
    // returns to -1.
    m.clear_identity();
    EXPECT_EQ(m.name_of(component_setup, false), "");
    EXPECT_EQ(m.authority_of(component_setup, false).code, -1);

    // fill_*: the compound when unset, then the set-up when unset; other components ignored.
    coordinate_manager f = two_datums();
    f.fill_name(component_projection, "ignored");
    f.fill_authority(component_projection, authority("EPSG", 1));
    EXPECT_EQ(f.name_of(component_compound, false), "");
    EXPECT_EQ(f.name_of(component_setup, false), "");
    EXPECT_EQ(f.authority_of(component_setup, false).code, -1);
    // The set-up is filled before the compound, so the compound's name finds it taken and does not
    // pass on to it.
    f.fill_name(component_setup, "Setup");
    f.fill_name(component_compound, "Compound");
    // A fill never replaces a value: the compound is already named, so "Later" is dropped. This is
    // the difference from set_name, which overwrites its own component.
    f.fill_name(component_compound, "Later");
    EXPECT_EQ(f.name_of(component_compound, false), "Compound");
    EXPECT_EQ(f.name_of(component_setup, false), "Setup");
    // Names and authorities are filled independently. The set-up already has a name but no
    // authority yet, so 25831 passes on to it from the compound.
    f.fill_authority(component_compound, authority("EPSG", 25831));
    f.fill_authority(component_compound, authority("EPSG", 1));
    EXPECT_EQ(f.authority_of(component_compound, false).code, 25831);
    EXPECT_EQ(f.authority_of(component_setup, false).code, 25831);
}

TEST(ManagerNames, CoordinateKindOfTheOutput)
{
    coordinate_manager m = two_datums();
    // The argument chooses between fixed and configured units: true gives radians or metres, false
    // the manager's own angular or linear unit. Without a map projection the output is geographic,
    // with one it is projected.
    EXPECT_EQ(m.coordinate_kind(true), 0x0102);
    EXPECT_EQ(m.coordinate_kind(false), 0x0802);
    m.set_utm_zone(31, true);
    EXPECT_EQ(m.coordinate_kind(true), 0x1004);
    EXPECT_EQ(m.coordinate_kind(false), 0x8004);
    m.ensure_vertical_datum("NAP height", "ED50");
    // The vertical datum adds the bit 0x0020 to the projected kind: 0x1004 + 0x0020 = 0x1024. It
    // is tied to ED50 while ETRS89 is current, and it counts all the same.
    EXPECT_EQ(m.coordinate_kind(true), 0x1024) << "a vertical datum of any datum counts";
}
