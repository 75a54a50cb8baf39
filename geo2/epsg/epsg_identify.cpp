// Identification of a WKT coordinate reference system in the dataset: its own EPSG authorities
// first, then names, then the definition (datum, base system, projection method and parameters,
// units and axis direction). Also the matching of a projected system by method and parameters.
#include "geo2/epsg/epsg_manager.h"

#include "geo2/wkt/wkt_object.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Vexlo::geo2::epsg_db {

namespace {

constexpr const char* identify_crs_table = "epsg_coordinatereferencesystem";

bool has(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

// Only the keyword is converted to upper case, so word itself must be passed in capitals.
bool keyword_equals_ignoring_case(const std::string& keyword, const char* word)
{
    const std::string other(word);
    if (keyword.size() != other.size()) {
        return false;
    }
    for (size_t i = 0; i < keyword.size(); ++i) {
        // The cast matters because std::toupper is undefined for negative char values.
        if (std::toupper(static_cast<unsigned char>(keyword[i])) != other[i]) {
            return false;
        }
    }
    return true;
}

bool is_system_root(const wkt::wkt_object& node)
{
    for (const char* word : {"COMPD_CS", "FITTED_CS", "GEOCCS", "GEOGCS", "PROJCS"}) {
        if (keyword_equals_ignoring_case(node.keyword, word)) {
            return true;
        }
    }
    return false;
}

// Every "<letters>_19yy" or "<letters>_20yy" becomes "<letters>yy".
std::string contract_years(const std::string& name)
{
    std::string out;
    size_t i = 0;
    while (i < name.size()) {
        // The test looks at the output built so far, so only a year directly after a letter is
        // contracted. "NAD_1983_2011" becomes "NAD83_2011": the second year follows the digit 3
        // and stays.
        const bool after_letter = !out.empty() && std::isalpha(static_cast<unsigned char>(out.back())) != 0;
        // The underscore and four digits must fit in the rest of the name, and no fifth digit may
        // follow, so "ETRS_1989" becomes "ETRS89" while "X_19890" is kept.
        if (after_letter && name[i] == '_' && i + 5 <= name.size() &&
            (name.compare(i + 1, 2, "19") == 0 || name.compare(i + 1, 2, "20") == 0) &&
            std::isdigit(static_cast<unsigned char>(name[i + 3])) != 0 &&
            std::isdigit(static_cast<unsigned char>(name[i + 4])) != 0 &&
            (i + 5 == name.size() || std::isdigit(static_cast<unsigned char>(name[i + 5])) == 0)) {
            out += name.substr(i + 3, 2);
            i += 5;
        } else {
            out += name[i++];
        }
    }
    return out;
}

} // namespace

// Reads the code at index 1 of the node's EPSG authority, so AUTHORITY["EPSG","4326"] gives 4326.
// A null node or one without an EPSG authority gives 0, which the callers take as "go on to the
// next way of identifying".
int64_t epsg_authority_code(const wkt::wkt_object* node)
{
    if (node == nullptr) {
        return 0;
    }
    const wkt::wkt_object* authority = node->find_child_with_value("AUTHORITY", "EPSG");
    return authority == nullptr ? 0 : authority->value_as_int(1);
}

// Gives two spellings of one parameter a single key, so that input and candidates can be compared.
// It expects a name already in lower case.
void normalize_parameter_name(std::string& name)
{
    if (name == "xy_plane_rotation") {
        name = "rectified_grid_angle";
    }
}

bool is_crs_keyword(const wkt::wkt_object& node)
{
    return is_system_root(node);
}

// Maps a method name to EPSG method codes by searching for words in its lower-case form. The tests
// run from specific to general, so their order matters. So does the order within a list:
// normalize_projection_parameters looks only at the first code, and identify_crs reports that one
// when it has nothing better.
std::vector<int64_t> epsg_manager::projection_method_candidates(const std::string& name)
{
    const auto guard = lock();
    const std::string n = normalized_name(name, name_case_lower);
    const bool mercator = has(n, "mercator");
    const bool lambert = has(n, "lambert");
    if (mercator && (has(n, "hotine") || has(n, "oblique"))) {
        return {9812, 9813, 9814, 9815};
    }
    // Must come before the plain transverse test, which would also accept a south orientated name
    // and return the wrong family of codes.
    if (mercator && has(n, "transverse") && has(n, "south") && has(n, "orientated")) {
        return {9808};
    }
    if (mercator && has(n, "transverse")) {
        return {9807, 9824, 1111};
    }
    if (mercator && (has(n, "pseudo") || has(n, "spherical") || has(n, "auxiliary"))) {
        return {1024, 1026, 9841};
    }
    if (mercator && (has(n, "1sp") || has(n, "variant"))) {
        return {9804, 1024};
    }
    if (mercator && has(n, "2sp")) {
        return {9805};
    }
    // Reached only by Mercator names with none of the qualifying words above, so both the
    // one-parallel and two-parallel codes are offered, with 9805 in front.
    if (mercator) {
        return {9805, 9804, 1108, 1044};
    }
    if (lambert && has(n, "azimuthal")) {
        return {9820, 1027, 9821};
    }
    if (lambert && has(n, "1sp")) {
        return {9801, 9826, 9841};
    }
    // The Belgium and Michigan variants also contain "2sp", so they have to be tested before the
    // general case returns 9802.
    if (lambert && has(n, "2sp") && has(n, "belgium")) {
        return {9803};
    }
    if (lambert && has(n, "2sp") && has(n, "michigan")) {
        return {1051};
    }
    if (lambert && has(n, "2sp")) {
        return {9802};
    }
    if (lambert && has(n, "conformal")) {
        return {9801, 9802, 9826, 9841, 9803, 1051};
    }
    // A Lambert name with no recognised variant gets no candidates at all, and does not reach the
    // look-up in method_codes.
    if (lambert) {
        return {};
    }
    if (has(n, "stereographic") && (has(n, "polar") || has(n, "pole"))) {
        return {9810, 9829, 9830};
    }
    if (has(n, "stereographic")) {
        return {9809};
    }
    if (has(n, "new_zealand")) {
        return {9811};
    }
    if (has(n, "cassini")) {
        return {9806};
    }
    if (has(n, "polyconic")) {
        return {9818};
    }
    if (has(n, "carree")) {
        return {9825};
    }
    if (has(n, "tangent")) {
        return {9602, 9836, 9621};
    }
    if (has(n, "albers")) {
        return {9822};
    }
    // Has to precede the plain cylindrical test, which would catch spherical names too.
    if (has(n, "cylindrical") && has(n, "spherical")) {
        return {1029, 9823};
    }
    if (has(n, "cylindrical")) {
        return {1028, 9842};
    }
    if (has(n, "gauss") && (has(n, "kruger") || has(n, "boaga"))) {
        return {9807, 9824, 1111};
    }
    // Names without any of the known words must match a method name of the dataset exactly in
    // normalised form.
    const auto found = method_codes.find(n);
    if (found == method_codes.end()) {
        return {};
    }
    return {found->second};
}

// Lists the projected systems defined on one base system whose conversion uses one of the given
// methods. Deprecated systems and codes from 32767 up are left out. A failed query gives an empty
// list.
std::vector<projected_candidate> epsg_manager::find_projected_candidates(int64_t base_code,
                                                                         const std::vector<int64_t>& methods)
{
    const auto guard = lock();
    std::vector<projected_candidate> result;
    // The unit of the first axis comes along: a candidate's lengths are compared in it.
    sql_statement statement = prepare("SELECT coord_ref_sys_code,projection_conv_code,deprecated,(SELECT uom_code FROM "
                                      "epsg_coordinateaxis a WHERE a.coord_sys_code=c.coord_sys_code ORDER BY "
                                      "coord_axis_order LIMIT 1) FROM epsg_coordinatereferencesystem c WHERE "
                                      "coord_ref_sys_kind='projected' AND base_crs_code=? AND coord_ref_sys_code<32767;");
    if (!statement.ok() || !statement.bind(1, base_code)) {
        return result;
    }
    while (statement.step()) {
        const int64_t code = statement.column_int(0);
        if (code == 0 || statement.column_int(2) == 1) {
            continue;
        }
        const int64_t conversion = statement.column_int(1);
        // A conversion the cache lacks counts as method 0 and is remembered so.
        const int64_t method = conversion_methods.emplace(conversion, 0).first->second;
        // The method is filtered here rather than in the query, because it comes from the
        // conversion_methods cache.
        if (std::find(methods.begin(), methods.end(), method) != methods.end()) {
            const int64_t unit = statement.column_int(3);
            const auto found = units.find(unit);
            // A first axis whose unit is unknown or not linear passes length unit 0 on to
            // conversion_parameters.
            const bool length = found != units.end() && found->second.kind == unit_kind_linear;
            result.push_back({code, conversion, length ? unit : 0});
        }
    }
    return result;
}

// Brings equivalent parameter sets into one form. match_projected applies it with the same method
// list to the input and to every candidate; changing it for one side only would break their
// comparison.
void epsg_manager::normalize_projection_parameters(const std::vector<int64_t>& methods,
                                                   projection_parameters& parameters)
{
    const auto first = parameters.find("standard_parallel_1");
    const auto second = parameters.find("standard_parallel_2");
    // The two standard parallels are ordered with the smaller first, so 49 and 44 compare equal to
    // 44 and 49.
    if (first != parameters.end() && second != parameters.end() && second->second < first->second) {
        std::swap(first->second, second->second);
    }
    if (!methods.empty()) {
        const int64_t f = methods.front();
        // With one of these codes in front the first standard parallel is dropped, so a set that
        // lists it matches one that does not.
        if (f == 9801 || f == 9804) {
            parameters.erase("standard_parallel_1");
        }
        if (f == 9820) {
            // The value is copied before the erase, which invalidates the iterator. An entry
            // already stored under the new key is overwritten.
            const auto move_key = [&](const char* from, const char* to) {
                const auto found = parameters.find(from);
                if (found != parameters.end()) {
                    const double value = found->second;
                    parameters.erase(found);
                    parameters[to] = value;
                }
            };
            move_key("central_meridian", "longitude_of_center");
            move_key("latitude_of_origin", "latitude_of_center");
        }
        if (f == 9804 || f == 9805 || f == 1024) {
            // True when UNIT, if present, is 9001 and all other values are 0, which also holds for
            // an empty set. A scale_factor of 1 makes it false.
            const bool all_zero = std::all_of(parameters.begin(), parameters.end(), [](const auto& entry) {
                return entry.first == "UNIT" ? entry.second == 9001.0 : entry.second == 0.0;
            });
            if (all_zero) {
                // Sets that are zero throughout may still list different parameters, such as
                // standard_parallel_1 on one side and latitude_of_origin on the other. Replacing
                // both with the same five entries lets them compare equal.
                parameters = {{"UNIT", 9001.0},
                              {"central_meridian", 0.0},
                              {"false_easting", 0.0},
                              {"false_northing", 0.0},
                              {"latitude_of_origin", 0.0}};
            }
        }
    }
    // The azimuth stands in for a missing grid angle, so a definition that gives only the azimuth
    // can match one that states both with equal values. An explicit angle is kept.
    const auto azimuth = parameters.find("azimuth");
    if (azimuth != parameters.end() && parameters.count("rectified_grid_angle") == 0) {
        parameters["rectified_grid_angle"] = azimuth->second;
    }
}

// Turns a parameter set into a PROJCS tree, so that match_projected can compare input and
// candidate node by node. Messages from get_parameters_wkt are dropped, and true means only that
// out was not null.
bool epsg_manager::projection_parameters_tree(const projection_parameters& parameters, wkt::wkt_object* out)
{
    const auto guard = lock();
    if (out == nullptr) {
        return false;
    }
    std::string errors;
    const std::string text = "PROJCS[" + get_parameters_wkt(0, parameters, errors, true) + "]";
    out->parse(text.c_str(), text.size());
    return true;
}

namespace {

// The datum code of a DATUM node: its authority, its name, its expanded name.
int64_t identify_datum(epsg_manager& m, const wkt::wkt_object* datum)
{
    if (datum == nullptr) {
        return 0;
    }
    // The steps go from most to least reliable, and each runs only while the code is still 0. The
    // expansion works on a copy because the node is const.
    int64_t code = epsg_authority_code(datum);
    if (code == 0) {
        code = m.find_code_by_name(m.geodetic_datum_codes, datum->name());
    }
    if (code == 0) {
        std::string expanded = datum->name();
        m.expand_datum_name(expanded);
        code = m.find_code_by_name(m.geodetic_datum_codes, expanded);
    }
    return code;
}

} // namespace

// Fills result in stages: geographic, geocentric, projected, compound and vertical, then flags,
// units, extent and method. Later stages read codes found by earlier ones, so the order must stay.
// Code 0 means "not found" throughout. A false return still leaves the partial findings in result.
bool epsg_manager::identify_crs(const wkt::wkt_object& given, crs_identification& result)
{
    const auto guard = lock();
    // Clears whatever the caller passed in, because the stages below fill a field only while it is
    // 0.
    result = crs_identification{};
    const wkt::wkt_object* root = nullptr;
    // A node that is not itself a coordinate system is taken as a wrapper, and its first child is
    // searched instead. Without children there is nothing to identify.
    if (is_system_root(given)) {
        root = &given;
    } else if (!given.children.empty()) {
        root = &given.children.front();
    }
    if (root == nullptr) {
        return false;
    }
    // Needed as an argument by the conversions between geographic and geocentric codes; its
    // contents are not read here.
    std::vector<std::pair<int64_t, int64_t>> pairs;
    const wkt::wkt_object* g = root->find("GEOGCS");
    const wkt::wkt_object* c = root->find("GEOCCS");
    const wkt::wkt_object* p = root->find("PROJCS");
    const wkt::wkt_object* compound = root->find("COMPD_CS");
    const wkt::wkt_object* v = root->find("VERT_CS");

    // Geographic system.
    if (g != nullptr) {
        result.geographic_code = epsg_authority_code(g);
        if (result.geographic_code == 0) {
            result.geographic_code = find_code_by_name(geographic_2d_crs_codes, g->name());
        }
        if (result.geographic_code == 0) {
            // ESRI's names spell the year in full where the dataset abbreviates it
            // ("NAD_1983_2011" for "NAD83(2011)", "ETRS_1989" for "ETRS89").
            const std::string contracted = contract_years(g->name());
            if (contracted != g->name()) {
                result.geographic_code = find_code_by_name(geographic_2d_crs_codes, contracted);
            }
        }
        // The name with its short form replaced is tried among the geographic systems first, then
        // among the geocentric ones. A geocentric hit is converted back to a geographic code.
        if (result.geographic_code == 0) {
            std::string replaced = g->name();
            replace_crs_short_name(replaced);
            result.geographic_code = find_code_by_name(geographic_2d_crs_codes, replaced);
            if (result.geographic_code == 0) {
                result.geocentric_code = find_code_by_name(geocentric_crs_codes, replaced);
                if (result.geocentric_code != 0) {
                    result.geographic_code = geographic_3d_crs_of(result.geocentric_code, "geocentric", pairs);
                }
            }
        }
        // Last resort for a GEOGCS: identify the datum and take a current geographic 2D system
        // built on it. The datum code is set only on this path, not when a name or authority
        // succeeded.
        if (result.geographic_code == 0) {
            result.datum_code = identify_datum(*this, g->find("DATUM"));
            if (result.datum_code != 0) {
                result.geographic_code = find_code("datum_code", result.datum_code, "coord_ref_sys_code",
                                                   identify_crs_table,
                                                   "COORD_REF_SYS_KIND='geographic 2D' AND DEPRECATED=0");
            }
        }
        // The geocentric counterpart is looked up with the code treated as a 2D system, then as a
        // 3D one, since the steps above can yield either kind.
        if (result.geographic_code != 0 && result.geocentric_code == 0) {
            result.geocentric_code = geocentric_crs_of(result.geographic_code, "geographic 2D", pairs);
            if (result.geocentric_code == 0) {
                result.geocentric_code = geocentric_crs_of(result.geographic_code, "geographic 3D", pairs);
            }
        }
    }

    // Geocentric system.
    if (c != nullptr) {
        result.geocentric_code = epsg_authority_code(c);
        if (result.geocentric_code == 0) {
            result.geocentric_code = find_code_by_name(geocentric_crs_codes, c->name());
        }
        if (result.geocentric_code == 0) {
            result.datum_code = identify_datum(*this, c->find("DATUM"));
            if (result.datum_code != 0) {
                result.geocentric_code = find_code("datum_code", result.datum_code, "coord_ref_sys_code",
                                                   identify_crs_table, "COORD_REF_SYS_KIND='geocentric'");
            }
        }
        // Overwrites any geographic code found so far: for a geocentric input the code derived
        // from it takes precedence.
        if (result.geocentric_code != 0) {
            result.geographic_code = geographic_3d_crs_of(result.geocentric_code, "geocentric", pairs);
        }
    }

    // Projected system.
    if (p != nullptr) {
        result.projected_code = epsg_authority_code(p);
        if (result.projected_code == 0) {
            result.projected_code = find_code_by_name(projected_crs_codes, p->name());
        }
        // With a known base system, only projected systems on that base and on its rotated partner
        // are compared. match_projected writes to result only what it finds, so projected_code
        // stays 0 without a match.
        if (result.geographic_code != 0 && result.projected_code == 0) {
            match_projected(*p, g, {result.geographic_code}, result);
        } else if (result.geographic_code == 0 && result.projected_code == 0 && g != nullptr) {
            // A GEOGCS known by no name of the dataset (ESRI's names of many systems): the
            // projected systems on every geographic system of the same ellipsoid and meridian.
            match_projected(*p, g, geographic_systems_like(*g), result);
            if (result.projected_code != 0) {
                result.geographic_code = find_code("coord_ref_sys_code", result.projected_code, "base_crs_code",
                                                   identify_crs_table, std::string());
            }
        }
        // Covers a projected system recognised by authority or name while its GEOGCS was missing
        // or unknown: the dataset supplies the base system.
        if (result.geographic_code == 0 && result.projected_code != 0) {
            result.geographic_code = find_code("coord_ref_sys_code", result.projected_code, "base_crs_code",
                                               identify_crs_table, std::string());
        }
    }

    // Compound and vertical systems.
    if (compound != nullptr) {
        result.compound_code = epsg_authority_code(compound);
        if (result.compound_code == 0) {
            result.compound_code = find_code_by_name(compound_crs_codes, compound->name());
        }
        // The compound itself is unknown, so its vertical part is identified by authority, name,
        // datum with axis direction and unit, and finally a looser name search. The pair of
        // horizontal and vertical codes is then used to find the compound.
        if (result.compound_code == 0 && v != nullptr) {
            result.vertical_code = epsg_authority_code(v);
            if (result.vertical_code == 0) {
                result.vertical_code = find_code_by_name(vertical_crs_codes, v->name());
            }
            if (result.vertical_code == 0) {
                if (const wkt::wkt_object* vd = root->find("VERT_DATUM")) {
                    result.vertical_datum_code = epsg_authority_code(vd);
                    if (result.vertical_datum_code == 0) {
                        result.vertical_datum_code = identify_vertical_datum_by_name(vd->name());
                    }
                    if (result.vertical_datum_code != 0) {
                        result.vertical_unit_code = find_unit(v);
                        result.vertical_code =
                            find_vertical_crs(result.vertical_datum_code, axis_direction(v), result.vertical_unit_code);
                    }
                }
            }
            if (result.vertical_code == 0) {
                result.vertical_code = identify_vertical_crs_by_name(v->name());
            }
            // Provisional value that only decides whether the compound look-up makes sense. It is
            // computed again below, where a PROJCS needs both its projected and geographic codes.
            result.horizontal_identified =
                (g != nullptr && result.geographic_code != 0) || (p != nullptr && result.projected_code != 0);
            if (result.vertical_code != 0 && result.horizontal_identified) {
                const int64_t horizontal = result.projected_code != 0 ? result.projected_code : result.geographic_code;
                result.compound_code = find_compound_crs(horizontal, result.vertical_code);
                if (result.compound_code == 0) {
                    // The dataset may define the compound on the partner system with the other
                    // longitude range, so that one is tried when the direct pair is not found.
                    if (const auto partner = longitude_rotations.find(result.geographic_code);
                        partner != longitude_rotations.end()) {
                        result.compound_code = find_compound_crs(partner->second, result.vertical_code);
                    }
                }
            }
        } else if (result.compound_code != 0) {
            result.vertical_code = find_code("coord_ref_sys_code", result.compound_code, "cmpd_vertcrs_code",
                                             identify_crs_table, std::string());
            const int64_t horizontal = find_code("coord_ref_sys_code", result.compound_code, "cmpd_horizcrs_code",
                                                 identify_crs_table, std::string());
            const std::string kind = get_crs_kind(horizontal);
            if (kind == "geographic 2D" && result.geographic_code == 0) {
                result.geographic_code = horizontal;
            }
            if (kind == "projected" && result.projected_code == 0) {
                result.projected_code = horizontal;
                if (result.geographic_code == 0) {
                    result.geographic_code = find_code("coord_ref_sys_code", horizontal, "base_crs_code",
                                                       identify_crs_table, std::string());
                }
            }
        }
    }

    // Vertical flag and unit.
    result.vertical_identified = v != nullptr && result.vertical_code != 0;
    if (v != nullptr && result.vertical_unit_code == 0) {
        result.vertical_unit_code = find_unit(v);
    }
    // Without a usable unit in the input, the unit comes from the axes of the identified system.
    // Only the unit is wanted; the axis text is discarded.
    if (result.vertical_unit_code == 0 && result.vertical_code != 0) {
        const int64_t system = find_code("coord_ref_sys_code", result.vertical_code, "coord_sys_code",
                                         identify_crs_table, std::string());
        if (system != 0) {
            std::string ignored;
            get_axes_wkt(system, result.vertical_unit_code, ignored);
        }
    }

    // Horizontal and complete flags.
    if (p != nullptr) {
        // A PROJCS counts as identified only together with its GEOGCS: both nodes must be present
        // and both codes known.
        result.horizontal_identified = g != nullptr && result.geographic_code != 0 && result.projected_code != 0;
    } else if (g != nullptr) {
        result.horizontal_identified = result.geographic_code != 0;
    }
    result.complete = result.horizontal_identified;
    // A compound input is complete only if the horizontal part, the vertical part and the compound
    // itself were all found. Two known parts without a known compound are not enough.
    if (compound != nullptr) {
        result.complete = result.complete && result.vertical_identified && result.compound_code != 0;
    }

    // Horizontal unit.
    if (result.unit_code == 0 && (p != nullptr || g != nullptr)) {
        if (const wkt::wkt_object* unit = (p != nullptr ? p : g)->find_child("UNIT")) {
            result.unit_code = find_unit(unit);
        }
    }
    if (result.unit_code == 0 && result.horizontal_identified) {
        const int64_t crs = result.projected_code != 0 ? result.projected_code : result.geographic_code;
        const int64_t system =
            find_code("coord_ref_sys_code", crs, "coord_sys_code", identify_crs_table, std::string());
        if (system != 0) {
            std::string ignored;
            get_axes_wkt(system, result.unit_code, ignored);
        }
    }

    // Area of use.
    if (result.complete) {
        // The extent belongs to the outermost system identified: compound before projected before
        // geographic.
        const int64_t crs = result.compound_code != 0    ? result.compound_code
                            : result.projected_code != 0 ? result.projected_code
                                                         : result.geographic_code;
        result.extent_code = find_code("coord_ref_sys_code", crs, "extent_code", identify_crs_table, std::string());
    }

    // Projection method.
    if (result.method_code == 0) {
        if (const wkt::wkt_object* projection = root->find("PROJECTION")) {
            // For an identified projected system the dataset gives the exact method, by way of its
            // conversion. Otherwise the first candidate for the method's name is reported, which
            // is only the preferred guess of a family.
            if (result.projected_code != 0 && result.horizontal_identified) {
                const int64_t conversion = find_code("coord_ref_sys_code", result.projected_code,
                                                     "projection_conv_code", identify_crs_table, std::string());
                result.method_code = find_code("coord_op_code", conversion, "coord_op_method_code",
                                               "epsg_coordoperation", std::string());
            } else {
                const std::vector<int64_t> methods = projection_method_candidates(projection->name());
                if (!methods.empty()) {
                    result.method_code = methods.front();
                }
            }
        }
    }

    // A fitted system is never complete.
    if (root->find("FITTED_CS") != nullptr) {
        result.complete = false;
        result.fitted = true;
    }
    return result.complete;
}

// Finds a projected system by definition instead of by name: same base, same method, equal
// normalised parameters. It takes no lock itself and relies on identify_crs holding it. If the
// method is unknown or nothing matches, the projected code keeps its value.
void epsg_manager::match_projected(const wkt::wkt_object& p, const wkt::wkt_object* g,
                                   const std::vector<int64_t>& bases, crs_identification& result)
{
    // The input's parameters, normalised like every candidate's.
    projection_parameters input;
    for (const wkt::wkt_object& child : p.children) {
        if (child.keyword == "PARAMETER") {
            std::string name = child.name();
            normalize_name(name, name_case_lower);
            normalize_parameter_name(name);
            input[name] = child.value_as_double(1);
        } else if (child.keyword == "UNIT") {
            // The unit is recorded in result even if no candidate matches later. An unrecognised
            // unit is compared as 9001.
            result.unit_code = find_unit(&child);
            input["UNIT"] = static_cast<double>(result.unit_code != 0 ? result.unit_code : 9001);
        }
    }
    // Candidates' angles are compared in the unit of the input's GEOGCS.
    int64_t input_angular_unit = 9102;
    if (const wkt::wkt_object* unit = g != nullptr ? g->find_child("UNIT") : nullptr) {
        // An unknown unit and code 9122 both leave the default 9102 in place, so angles are
        // converted to another unit only when the input really names one.
        if (const int64_t code = find_unit(unit); code != 0 && code != 9122) {
            input_angular_unit = code;
        }
    }
    const wkt::wkt_object* projection = p.find("PROJECTION");
    const std::vector<int64_t> methods =
        projection == nullptr ? std::vector<int64_t>{} : projection_method_candidates(projection->name());
    if (methods.empty()) {
        return;
    }
    normalize_projection_parameters(methods, input);
    wkt::wkt_object input_tree;
    projection_parameters_tree(input, &input_tree);
    std::vector<projected_candidate> candidates;
    for (const int64_t base : bases) {
        const auto more = find_projected_candidates(base, methods);
        candidates.insert(candidates.end(), more.begin(), more.end());
        // Systems may be defined on the partner of a base with the other longitude range, so the
        // partner's candidates are compared as well.
        if (const auto partner = longitude_rotations.find(base); partner != longitude_rotations.end()) {
            const auto rotated = find_projected_candidates(partner->second, methods);
            candidates.insert(candidates.end(), rotated.begin(), rotated.end());
        }
    }
    int64_t chosen = 0;
    std::string chosen_name;
    for (const projected_candidate& candidate : candidates) {
        // Lengths in the unit of the candidate's axes, as its WKT gives them.
        projection_parameters parameters =
            conversion_parameters(candidate.conversion_code, input_angular_unit, candidate.length_unit, false);
        normalize_projection_parameters(methods, parameters);
        wkt::wkt_object tree;
        projection_parameters_tree(parameters, &tree);
        if (!input_tree.equals(tree, true)) {
            continue;
        }
        const std::string name = crs_names.emplace(candidate.crs_code, std::string()).first->second;
        // Several systems can have equal definitions. A UTM name displaces a chosen name without
        // "UTM" even if it is longer, and a strictly shorter name displaces a longer one. With
        // equal length and no UTM advantage the earlier candidate stays.
        const bool utm_wins = text_contains(name, "UTM") && !text_contains(chosen_name, "UTM");
        if (chosen == 0 || utm_wins || name.size() < chosen_name.size()) {
            chosen = candidate.crs_code;
            chosen_name = name;
        }
    }
    if (chosen != 0) {
        result.projected_code = chosen;
        const int64_t conversion =
            find_code("coord_ref_sys_code", chosen, "projection_conv_code", identify_crs_table, std::string());
        result.method_code =
            find_code("coord_op_code", conversion, "coord_op_method_code", "epsg_coordoperation", std::string());
    }
}

// Collects current geographic 2D systems with the same ellipsoid and prime meridian, to serve as
// bases for match_projected. The datum is not compared, so the result can hold systems on
// different datums. It is empty without a SPHEROID node, and relies on the caller's lock.
std::vector<int64_t> epsg_manager::geographic_systems_like(const wkt::wkt_object& g)
{
    std::vector<int64_t> result;
    const wkt::wkt_object* spheroid = g.find("SPHEROID");
    if (spheroid == nullptr) {
        return result;
    }
    const double a = spheroid->value_as_double(1);
    const double rf = spheroid->value_as_double(2);
    std::set<int64_t> ellipsoid_set;
    for (const auto& [code, e] : ellipsoids) {
        // The axis may differ by less than 0.001 and the inverse flattening by less than a
        // millionth of its value, about 0.0003 for 298.257. The lower limit of 1.0 keeps the
        // tolerance above zero for an inverse flattening of 0, where the strict comparison would
        // reject even equal values.
        if (std::fabs(e.semi_major_axis - a) < 1e-3 && std::fabs(e.inverse_flattening() - rf) < 1e-6 * std::max(1.0, rf)) {
            ellipsoid_set.insert(code);
        }
    }
    // The prime meridian: Greenwich without a PRIMEM node or with longitude 0.
    double meridian_degrees = 0.0;
    if (const wkt::wkt_object* primem = g.find("PRIMEM")) {
        meridian_degrees = primem->value_as_double(1);
    }
    // A datum ensemble may have no ellipsoid or prime meridian of its own; COALESCE then takes
    // those of its first member. The LEFT JOINs keep ordinary datums, which have no members.
    // Sorting by code gives match_projected its bases in a fixed order, which matters when names
    // tie in length.
    sql_statement statement = prepare(
        "SELECT c.coord_ref_sys_code, COALESCE(d.ellipsoid_code, b.ellipsoid_code), m.greenwich_longitude, "
        "m.uom_code FROM epsg_coordinatereferencesystem c JOIN epsg_datum d ON d.datum_code = c.datum_code "
        "LEFT JOIN epsg_datumensemblemember e ON e.datum_ensemble_code = d.datum_code AND e.datum_sequence = 1 "
        "LEFT JOIN epsg_datum b ON b.datum_code = e.datum_code JOIN epsg_primemeridian m ON "
        "m.prime_meridian_code = COALESCE(d.prime_meridian_code, b.prime_meridian_code) WHERE "
        "c.coord_ref_sys_kind='geographic 2D' AND c.deprecated=0 AND c.coord_ref_sys_code<32767 ORDER BY 1;");
    while (statement.ok() && statement.step()) {
        if (ellipsoid_set.count(statement.column_int(1)) == 0) {
            continue;
        }
        double longitude = epsg_sexagesimal_to_degrees(statement.column_double(2), statement.column_int(3));
        // Values in this unit count 0.9 degrees each, so 2.5969213 becomes about 2.3372292 before
        // it is compared with the input's meridian in degrees.
        if (statement.column_int(3) == 9105) {
            longitude *= 0.9;
        }
        if (std::fabs(longitude - meridian_degrees) < 1e-6) {
            result.push_back(statement.column_int(0));
        }
    }
    return result;
}

// Parses the text into a temporary tree and identifies that. The result holds codes and flags for
// the text, with the same meaning of the return value as identify_crs.
bool epsg_manager::identify_crs_text(const std::string& text, crs_identification& result)
{
    const wkt::wkt_object tree(text.c_str(), text.size());
    return identify_crs(tree, result);
}

} // namespace Vexlo::geo2::epsg_db
