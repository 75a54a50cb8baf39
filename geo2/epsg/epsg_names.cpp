// Codes by name, datum-name expansion, short system names, projection names and system names.
#include "geo2/epsg/epsg_manager.h"

#include "foundation/text/string_compare.h"

#include <cctype>
#include <locale>

namespace Vexlo::geo2::epsg_db {

namespace {

// Every occurrence, left to right, without rescanning the inserted text.
void replace_every(std::string& text, const std::string& from, const std::string& to)
{
    // An empty pattern is found at any position, and each insertion lengthens the text by as much
    // as the search moves on, so without this exit the loop would never end.
    if (from.empty()) {
        return;
    }
    // Resuming behind the inserted text matters when the replacement contains the pattern: with
    // "27" turned into "1927", a search from the same place would find the new "27" again and
    // never finish.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Accepts the ASCII digits alone, whatever the locale, and is well defined for negative char
// values too.
bool is_digit_char(char c)
{
    return c >= '0' && c <= '9';
}

// The WKT name of a projection method: for the methods written in their WKT 1 form (see
// wkt1_projection_method), the name PROJ and GDAL give that form; for a few others (Mercator
// variant C, the Michigan and West Orientated Lambert, the zoned grid, polar stereographic
// variant C) the name the project's set-up texts carry.
const char* table_projection_name(int64_t code)
{
    // Several codes share one name, so a name can't be turned back into its code: 9810, 9829 and
    // 9830 all give Polar_Stereographic, and display_projection_name tells them apart with a
    // suffix. The null result for other codes sends wkt_projection_name on to method_names.
    switch (code) {
    case 1024:
    case 1026:
        return "Popular_Visualisation_Pseudo_Mercator";
    case 1027:
    case 9820:
    case 9821:
        return "Lambert_Azimuthal_Equal_Area";
    case 1028:
    case 9842:
        return "Equirectangular";
    case 1029:
    case 9823:
        return "Equidistant_Cylindrical_Spherical";
    case 1044:
    case 1108:
        return "Mercator_Variant_C";
    case 1051:
        return "Lambert_Conformal_Conic_2SP_Michigan";
    case 1111:
    case 9807:
        return "Transverse_Mercator";
    case 9824:
        return "Transverse_Mercator_Zoned_Grid_System";
    case 9801:
        return "Lambert_Conformal_Conic_1SP";
    case 9802:
        return "Lambert_Conformal_Conic_2SP";
    case 9803:
        return "Lambert_Conformal_Conic_2SP_Belgium";
    case 9804:
    case 9841:
        return "Mercator_1SP";
    case 9805:
        return "Mercator_2SP";
    case 9806:
        return "Cassini_Soldner";
    case 9808:
        return "Transverse_Mercator_South_Orientated";
    case 9809:
        return "Oblique_Stereographic";
    case 9810:
    case 9829:
    case 9830:
        return "Polar_Stereographic";
    case 9811:
        return "New_Zealand_Map_Grid";
    case 9812:
        return "Hotine_Oblique_Mercator";
    case 9813:
        return "Laborde_Oblique_Mercator";
    case 9814:
        return "Oblique_Mercator";
    case 9815:
        return "Hotine_Oblique_Mercator_Azimuth_Center";
    case 9816:
        return "Tunisia_Mapping_Grid";
    case 9818:
        return "Polyconic";
    case 1041:
    case 9819:
        return "Krovak";
    case 9822:
        return "Albers_Conic_Equal_Area";
    case 9825:
        return "Plate_Carree";
    case 9826:
        return "Lambert_Conformal_Conic_1SP_West";
    case 9832:
        return "Azimuthal_Equidistant";
    case 9835:
        return "Cylindrical_Equal_Area";
    default:
        return nullptr;
    }
}

} // namespace

// Each code accepted here also has a fixed name in table_projection_name, so keep the two in step
// when adding one. The reverse does not hold: 9814, 9825 and 9830 are named there but give false
// here.
bool wkt1_projection_method(int64_t method_code)
{
    switch (method_code) {
    case 1024:
    case 1026:
    case 1027:
    case 1028:
    case 1041:
    case 1111:
    case 9801:
    case 9802:
    case 9803:
    case 9804:
    case 9805:
    case 9806:
    case 9807:
    case 9808:
    case 9809:
    case 9810:
    case 9811:
    case 9812:
    case 9813:
    case 9815:
    case 9816:
    case 9818:
    case 9819:
    case 9820:
    case 9821:
    case 9822:
    case 9829:
    case 9832:
    case 9835:
    case 9841:
    case 9842:
        return true;
    default:
        return false;
    }
}

namespace {

std::string lower_text(const std::string& text)
{
    std::string out = text;
    // A default-constructed locale is a copy of the global one at the time of the call. Folding
    // works char by char, so letters encoded in several bytes are not folded as letters.
    const std::locale locale;
    for (char& c : out) {
        c = std::tolower(c, locale);
    }
    return out;
}

} // namespace

// Zero means no match, and also covers an empty name and a manager without a database. The keys of
// the map must already be in the lower-case form that normalize_name produces, because the search
// itself is exact.
int64_t epsg_manager::find_code_by_name(const std::map<std::string, int64_t>& map, const std::string& name)
{
    const auto guard = lock();
    if (name.empty() || database == nullptr) {
        return 0;
    }
    // Both helpers change their argument in place, so they work on a copy and the caller's name
    // stays as it was.
    std::string key = name;
    strip_name_prefix(key, false);
    normalize_name(key, name_case_lower);
    const auto found = map.find(key);
    return found == map.end() ? 0 : found->second;
}

int64_t epsg_manager::find_crs_code_by_name(const std::string& name)
{
    const auto guard = lock();
    // The order decides between kinds when a name occurs in more than one map: a geographic 2D
    // match hides a projected one, and geocentric comes last. find_code_by_name takes the guard
    // again while it is held here, so lock() must allow re-entry by the same thread.
    for (const auto* map : {&geographic_2d_crs_codes, &projected_crs_codes, &compound_crs_codes, &vertical_crs_codes,
                            &geocentric_crs_codes}) {
        if (const int64_t code = find_code_by_name(*map, name); code != 0) {
            return code;
        }
    }
    return 0;
}

// Builds the name a zoned system would have and looks that up. A base named NAD83 with qualifier
// UTM, zone 10N and unit ftUS gives NAD83_utm_zone_10n_ftus before normalizing. Zero means that
// the base code or the composed name is unknown.
int64_t epsg_manager::find_zone_crs_code(const std::string& zone, int64_t base_code, const std::string& qualifier,
                                         const std::string& unit)
{
    const auto guard = lock();
    const std::string zone_lower = lower_text(zone);
    const std::string qualifier_lower = lower_text(qualifier);
    const std::string unit_lower = lower_text(unit);
    const auto base = crs_names.find(base_code);
    if (base == crs_names.end()) {
        return 0;
    }
    std::string name = base->second;
    if (!qualifier_lower.empty()) {
        name += "_" + qualifier_lower;
    }
    name += "_zone_" + zone_lower;
    // Only these two units become part of the name; with any other unit the result is the same as
    // with an empty one.
    if (unit_lower == "ftus" || unit_lower == "ft") {
        name += "_" + unit_lower;
    }
    // The base name still has the case stored in crs_names, so the whole text is normalized before
    // it is compared with the lower-case keys.
    normalize_name(name, name_case_lower);
    const auto found = projected_crs_codes.find(name);
    return found == projected_crs_codes.end() ? 0 : found->second;
}

// Rewrites the name in place, each step working on the result of the one before. Without an alias,
// WGS84 becomes WGS1984, then World Geodetic System 1984, and only in that form does it match the
// test that adds "ensemble". Moving a step can therefore stop a later comparison from matching.
void epsg_manager::expand_datum_name(std::string& name)
{
    const auto guard = lock();
    // Aliases are looked up with the name exactly as passed in, and a hit is final: none of the
    // expansions below touch it.
    if (const auto found = datum_aliases.find(name); found != datum_aliases.end()) {
        name = found->second;
        return;
    }
    if (const auto found = prefixed_datum_aliases.find(name); found != prefixed_datum_aliases.end()) {
        name = found->second;
        return;
    }
    // Two-digit years get their century.
    for (size_t i = 0; i + 1 < name.size(); ++i) {
        if (is_digit_char(name[i]) && is_digit_char(name[i + 1])) {
            // Only the first pair of adjacent digits counts. ED50 becomes ED1950, while in a name
            // such as JGD2000 a third digit follows, so the year is taken as complete and left
            // alone.
            if (i + 2 >= name.size() || !is_digit_char(name[i + 2])) {
                name.insert(i, "19");
            }
            break;
        }
    }
    strip_name_prefix(name, true);
    replace_every(name, "_", " ");
    replace_every(name, "ED", "European Datum ");
    replace_every(name, "WGS", "World Geodetic System ");
    // The expansions end in a space, so WGS_1984 has two spaces before the year at this point.
    // They must be reduced to one for the comparison that follows.
    collapse_repeats(name, ' ');
    if (::equals(name, "World Geodetic System 1984", true)) {
        name = "World Geodetic System 1984 ensemble";
    }
    replace_every(name, "CSRS", "Canadian Spatial Reference System ");
    replace_every(name, "NSRS", "National Spatial Reference System ");
    replace_every(name, "HARN", "High Accuracy Reference Network ");
    // NAD stays abbreviated when one of these longer terms is present, which is why CSRS, NSRS and
    // HARN have to be expanded before this test.
    if (!text_contains(name, "Canadian Spatial Reference System") &&
        !text_contains(name, "National Spatial Reference System") &&
        !text_contains(name, "High Accuracy Reference Network") && !text_contains(name, "Michigan")) {
        replace_every(name, "NAD", "North American Datum ");
    } else if (name.compare(0, 3, "NAD") == 0) {
        replace_every(name, "27", "1927");
        replace_every(name, "83", "1983");
        if (name.size() > 3 && name[3] == ' ') {
            name.erase(3, 1);
        }
    }
    replace_every(name, "SAD", "South American Datum ");
    replace_every(name, "ATS", "Average Terrestrial System ");
    replace_every(name, "AGD", "Australian Geodetic Datum ");
    replace_every(name, "GDA", "Geocentric Datum of Australia ");
    replace_every(name, "RGF", "Reseau Geodesique Francais ");
    // RGF93 arrives here as the 1993 form, through the century step and the expansion just above.
    if (::equals(name, "Reseau Geodesique Francais 1993", true)) {
        name = "Reseau Geodesique Francais 1993 v1";
    }
    static const std::pair<const char*, const char*> acronyms[] = {
        {"NTF", "Nouvelle Triangulation Francaise "},
        {"MGI", "Militar-Geographische Institut "},
        {"NGN", "National Geodetic Network "},
        {"QND", "Qatar National Datum "},
        {"JGD", "Japanese Geodetic Datum "},
        {"CSG", "Centre Spatial Guyanais "},
        {"TWD", "Taiwan Datum "},
        {"GDM", "Geodetic Datum of Malaysia "},
        {"ITRF", "International Terrestrial Reference Frame "},
        {"ETRS", "European Terrestrial Reference System 1989 ensemble"},
        {"ETRF", "European Terrestrial Reference System 1989 ensemble"},
        {"DHDN", "Deutsches Hauptdreiecksnetz "},
        {"RSRGD", "Ross Sea Region Geodetic Datum "},
        {"NZGD", "New Zealand Geodetic Datum "},
        {"IGM", "Istituto Geografico Militaire "},
        {"RGSPM", "Reseau Geodesique de Saint Pierre et Miquelon "},
        {"POSGAR", "Posiciones Geodesicas Argentinas "},
        {"REGVEN", "Red Geodesica Venezolana "},
        {"S-JTSK", "System Jednotne Trigonometricke Site Katastralni "},
    };
    for (const auto& [from, to] : acronyms) {
        // Matching is case-sensitive and also hits inside words, in table order. The expansions
        // are in mixed case, so a later upper-case acronym is not found in an earlier result; new
        // entries should keep to that. The trailing space separates a year that follows directly:
        // JGD2000 becomes Japanese Geodetic Datum 2000.
        replace_every(name, from, to);
    }
}

// Only a whole-name match is replaced, and at most one branch applies. Any other name leaves with
// nothing but its prefix handling done.
void epsg_manager::replace_crs_short_name(std::string& name)
{
    strip_name_prefix(name, false);
    if (::equals(name, "RGF93", true)) {
        name = "RGF93 v1";
    } else if (::equals(name, "OSGB 1936", true)) {
        name = "OSGB36";
    } else if (::equals(name, "Belge 1950", true)) {
        name = "BD50";
    } else if (::equals(name, "Belge 1972", true)) {
        name = "BD72";
    } else if (::equals(name, "WGS 84", true) || ::equals(name, "WGS_1984", true)) {
        name = "WGS_84";
    }
}

// The fixed table takes precedence over the names in method_names, which are normalized to the
// word-case form first. An unknown code gives an empty string.
std::string epsg_manager::wkt_projection_name(int64_t method_code)
{
    const auto guard = lock();
    if (const char* name = table_projection_name(method_code)) {
        return name;
    }
    const auto found = method_names.find(method_code);
    if (found == method_names.end()) {
        return {};
    }
    return normalized_name(found->second, name_case_words);
}

// Starts from the WKT name, so code 9829 goes from Polar_Stereographic to Polar Stereographic
// Variant B. The codes in the switch all have a table entry, so a suffix is never added to an
// empty name; an unknown code stays empty.
std::string epsg_manager::display_projection_name(int64_t method_code)
{
    const auto guard = lock();
    std::string name = wkt_projection_name(method_code);
    replace_every(name, "_", " ");
    switch (method_code) {
    case 9810:
        name += " Variant A";
        break;
    case 9829:
        name += " Variant B";
        break;
    case 9830:
        name += " Variant C";
        break;
    case 9814:
        // Replaces the table's Oblique Mercator altogether instead of extending it.
        name = "Swiss Oblique Cylindrical";
        break;
    default:
        break;
    }
    return name;
}

// Returns a copy made under the guard, so the caller keeps no reference into crs_names. An empty
// string means the code is not there.
std::string epsg_manager::get_crs_name(int64_t code)
{
    const auto guard = lock();
    const auto found = crs_names.find(code);
    return found == crs_names.end() ? std::string() : found->second;
}

} // namespace Vexlo::geo2::epsg_db
