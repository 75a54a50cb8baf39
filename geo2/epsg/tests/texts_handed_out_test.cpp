// Every text the EPSG manager hands to callers for a projected or compound system (get_crs_wkt as
// the collection, the chain services and the system view ask for it: plain names without TOWGS84,
// WKT names without and with TOWGS84), read back by PROJ and by the project's own reader, point by
// point against the EPSG system itself: PROJ's own definition of EPSG:<code>.
//
// For each system, points are drawn inside its area of use (seeded) and taken from its base
// geographic system onto its grid by PROJ's EPSG:<code>. Each reading of the text must put them
// within 1 cm:
// - PROJ reading the text (proj_create), from the text's own base system. PROJ must know every
//   parameter name of the text (it maps the name to an EPSG parameter, or the name is the EPSG
//   name of one of the system's parameters) and build the same PROJ string as for EPSG:<code>
//   (the projection's keys; the datum's are the TOWGS84's business). Where PROJ does not compute
//   the system at all (no PROJ string for EPSG:<code>, as Polar Stereographic variant C in PROJ
//   9.1), PROJ must still read the text and find each of EPSG's parameters, by its EPSG code or
//   its EPSG name, with EPSG's value; those are counted apart, not as passes of the point check.
//   A compound's vertical part must read with the EPSG system's axis direction and unit, a
//   geographic horizontal part with its ellipsoid, prime meridian and angular unit.
// - The project's reader (wkt_reader into a coordinate_manager). The methods the project's
//   projection library does not build must be refused as such ("could not be created"); they
//   are counted apart.
//
// Systems whose dataset definition PROJ's proj.db (a later EPSG version) gives otherwise, or that
// have no area of use, are counted apart too: there is no oracle of them.
//
// By default the named systems below, two systems of each projection method (and two compounds
// on each) and VEXLO_EPSG_TEXTS_COUNT (600) further systems are drawn with the seed
// VEXLO_EPSG_TEXTS_SEED (1); VEXLO_EPSG_TEXTS_CODES (codes separated by commas) takes those
// systems alone. The long test geo2_epsg_texts_handed_out_long takes every system of the dataset.
#include "epsg_test_support.h"
#include "proj_api_oracle.h"

#include "geo2/manager/coordinate_manager.h"
#include "geo2/wkt/wkt_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace texts_handed_out_test {

using namespace epsg_test_support;
using proj_api_oracle::context;
using proj_api_oracle::pj_ptr;

constexpr double tolerance_metres = 0.01;
constexpr double degree = 0.017453292519943295;
constexpr int points_per_system = 4;

struct option_set {
    bool towgs84;
    int32_t names;
    const char* label;
};
// The options callers ask for (name style 0, the collection's).
constexpr option_set option_sets[] = {
    {false, 0, "plain names"},
    {false, 1, "WKT names"},
    {true, 1, "WKT names with TOWGS84"},
};

// Why the project's reader of a method is not held to PROJ's EPSG:<code>; null where it is.
const char* reader_not_held_to_proj(int64_t method, bool on_a_sphere)
{
    switch (method) {
    case 9803:
        return "PROJ 9.1 builds the Belgian Lambert without its rotation of 29.2985 seconds (held to EPSG's worked "
               "example in the projection tests)";
    case 1028:
    case 9842:
        return "PROJ 9.1 computes Equidistant Cylindrical on the sphere of the semi-major axis, EPSG's method on "
               "the ellipsoid's meridian arc";
    case 1029:
    case 9823:
        return on_a_sphere ? nullptr
                           : "Equidistant Cylindrical (Spherical) on an ellipsoid: PROJ 9.1 takes the semi-major axis "
                             "as the sphere's radius, the project the Gaussian radius at the standard parallel";
    default:
        return nullptr;
    }
}

uint64_t environment_number(const char* name, uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// Letters and digits in lower case: names PROJ takes as the same (case, blanks, '_' and brackets
// aside).
std::string name_key(const std::string& name)
{
    std::string key;
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return key;
}

bool same_value(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

// ---- PROJ's reading of a CRS ----

// The CRS a BoundCRS (a TOWGS84 clause) wraps; any other CRS itself.
pj_ptr unbound(pj_ptr crs)
{
    if (crs && proj_get_type(crs.get()) == PJ_TYPE_BOUND_CRS) {
        return pj_ptr(proj_get_source_crs(context(), crs.get()));
    }
    return crs;
}

// The horizontal and vertical parts of a CRS as PROJ reads it (the vertical one null for a
// system without one), each without its TOWGS84.
struct proj_parts {
    pj_ptr horizontal;
    pj_ptr vertical;
};

proj_parts parts_of(PJ* crs)
{
    proj_parts parts;
    if (crs == nullptr) {
        return parts;
    }
    pj_ptr whole = unbound(pj_ptr(proj_clone(context(), crs)));
    if (whole && proj_get_type(whole.get()) == PJ_TYPE_COMPOUND_CRS) {
        parts.horizontal = unbound(pj_ptr(proj_crs_get_sub_crs(context(), whole.get(), 0)));
        parts.vertical = unbound(pj_ptr(proj_crs_get_sub_crs(context(), whole.get(), 1)));
    } else {
        parts.horizontal = std::move(whole);
    }
    return parts;
}

bool is_projected(const PJ* crs)
{
    return crs != nullptr && proj_get_type(crs) == PJ_TYPE_PROJECTED_CRS;
}

// Direction (lower case) and unit factor of an axis of a CRS.
struct axis_facts {
    std::string direction;
    double factor = 0.0;
};

std::optional<axis_facts> axis_of(const PJ* crs, int index)
{
    pj_ptr cs(proj_crs_get_coordinate_system(context(), crs));
    const char* direction = nullptr;
    double factor = 0.0;
    if (!cs || !proj_cs_get_axis_info(context(), cs.get(), index, nullptr, nullptr, &direction, &factor, nullptr,
                                      nullptr, nullptr)) {
        return std::nullopt;
    }
    axis_facts facts{direction != nullptr ? direction : "", factor};
    for (char& c : facts.direction) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return facts;
}

// One parameter of a conversion as PROJ holds it: its name, its EPSG code (0 when PROJ did not
// map the name to one) and its value in SI units (radians, metres, unity).
struct proj_parameter {
    std::string name;
    int64_t code = 0;
    double value = 0.0;
    double written = 0.0;  // as written, in the unit PROJ took it in
    std::string category;  // of that unit: "angular", "linear", "scale", "unknown", ...
};

std::vector<proj_parameter> parameters_of(const PJ* projected)
{
    std::vector<proj_parameter> out;
    pj_ptr conversion(proj_crs_get_coordoperation(context(), projected));
    if (!conversion) {
        return out;
    }
    const int count = proj_coordoperation_get_param_count(context(), conversion.get());
    for (int i = 0; i < count; ++i) {
        const char* name = nullptr;
        const char* authority = nullptr;
        const char* code = nullptr;
        double value = 0.0;
        double factor = 1.0;
        const char* category = nullptr;
        if (!proj_coordoperation_get_param(context(), conversion.get(), i, &name, &authority, &code, &value, nullptr,
                                           &factor, nullptr, nullptr, nullptr, &category)) {
            continue;
        }
        proj_parameter p;
        p.name = name != nullptr ? name : "";
        if (authority != nullptr && code != nullptr && std::string(authority) == "EPSG") {
            p.code = std::strtoll(code, nullptr, 10);
        }
        p.value = value * (factor != 0.0 ? factor : 1.0);
        p.written = value;
        p.category = category != nullptr ? category : "";
        out.push_back(p);
    }
    return out;
}

// The method of a projected CRS as PROJ holds it: its name and its EPSG code (0 when PROJ did
// not map the name to one).
struct method_facts {
    std::string name;
    int64_t code = 0;
};

method_facts method_of(const PJ* projected)
{
    pj_ptr conversion(proj_crs_get_coordoperation(context(), projected));
    const char* name = nullptr;
    const char* authority = nullptr;
    const char* code = nullptr;
    method_facts facts;
    if (!conversion ||
        !proj_coordoperation_get_method_info(context(), conversion.get(), &name, &authority, &code)) {
        return facts;
    }
    facts.name = name != nullptr ? name : "";
    if (authority != nullptr && code != nullptr && std::string(authority) == "EPSG") {
        facts.code = std::strtoll(code, nullptr, 10);
    }
    return facts;
}

// The keys of a PROJ string that define the projection (the datum's keys left out: the datum's
// shift is not what these texts are judged on), with their values.
std::map<std::string, std::string> projection_keys(const PJ* projected)
{
    std::map<std::string, std::string> keys;
    const char* text = proj_as_proj_string(context(), projected, PJ_PROJ_5, nullptr);
    if (text == nullptr) {
        return keys;
    }
    static const std::set<std::string> datum_keys = {"datum", "ellps",   "a",     "b",       "rf",   "f",
                                                     "R",     "towgs84", "nadgrids", "no_defs", "type", "wktext"};
    std::stringstream words(text);
    for (std::string word; words >> word;) {
        if (word.empty() || word[0] != '+') {
            continue;
        }
        const size_t equals = word.find('=');
        const std::string key = word.substr(1, equals == std::string::npos ? std::string::npos : equals - 1);
        if (datum_keys.count(key) == 0) {
            keys[key] = equals == std::string::npos ? std::string() : word.substr(equals + 1);
        }
    }
    return keys;
}

// The keys that differ between two PROJ strings' projection keys (numbers compared as numbers).
std::string key_differences(const std::map<std::string, std::string>& ours,
                            const std::map<std::string, std::string>& theirs)
{
    std::string out;
    const auto same = [](const std::string& a, const std::string& b) {
        char* end_a = nullptr;
        char* end_b = nullptr;
        const double x = std::strtod(a.c_str(), &end_a);
        const double y = std::strtod(b.c_str(), &end_b);
        if (!a.empty() && !b.empty() && *end_a == '\0' && *end_b == '\0') {
            return same_value(x, y);
        }
        return a == b;
    };
    // A key left out takes its default: 1 for a scale factor, 0 for the others.
    const auto value_of = [](const std::map<std::string, std::string>& keys, const std::string& key) {
        const auto found = keys.find(key);
        return found != keys.end() ? found->second : key == "k" || key == "k_0" ? "1" : "0";
    };
    std::set<std::string> all;
    for (const auto* keys : {&ours, &theirs}) {
        for (const auto& entry : *keys) {
            all.insert(entry.first);
        }
    }
    for (const std::string& key : all) {
        const std::string a = value_of(ours, key);
        const std::string b = value_of(theirs, key);
        if (!same(a, b)) {
            out += " +" + key + "=" + a + " for " + b;
        }
    }
    return out;
}

// The conversion of a projected CRS as PROJ runs it: from its base geographic system (longitude
// first, in the base's unit and from its prime meridian) onto the grid (east-west axis first
// where the system's first axis is northing); null where PROJ does not compute the method.
pj_ptr forward_operation(const PJ* projected)
{
    if (proj_as_proj_string(context(), projected, PJ_PROJ_5, nullptr) == nullptr) {
        return {};
    }
    pj_ptr base(proj_crs_get_geodetic_crs(context(), projected));
    if (!base) {
        return {};
    }
    pj_ptr raw(proj_create_crs_to_crs_from_pj(context(), base.get(), projected, nullptr, nullptr));
    if (!raw) {
        return {};
    }
    return pj_ptr(proj_normalize_for_visualization(context(), raw.get()));
}

std::optional<std::pair<double, double>> run(PJ* operation, double x, double y)
{
    proj_errno_reset(operation);
    const PJ_COORD c = proj_trans(operation, PJ_FWD, proj_coord(x, y, 0.0, 0.0));
    if (proj_errno(operation) != 0 || !std::isfinite(c.xy.x) || !std::isfinite(c.xy.y)) {
        return std::nullopt;
    }
    return std::make_pair(c.xy.x, c.xy.y);
}

// ---- the systems ----

struct system_row {
    int64_t code = 0;
    std::string kind;
    int64_t horizontal = 0; // the projected system itself, or the compound's horizontal part
    int64_t method = 0;     // of the projected system or the compound's projected part; 0 otherwise
};

std::vector<system_row> projected_and_compound_systems(epsg::epsg_manager& m)
{
    std::vector<system_row> rows;
    epsg::sql_statement list(m.database,
                             "SELECT a.coord_ref_sys_code, a.coord_ref_sys_kind, "
                             "COALESCE(a.cmpd_horizcrs_code, a.coord_ref_sys_code), "
                             "COALESCE(a.projection_conv_code, h.projection_conv_code) "
                             "FROM epsg_coordinatereferencesystem a LEFT JOIN epsg_coordinatereferencesystem h "
                             "ON h.coord_ref_sys_code = a.cmpd_horizcrs_code "
                             "WHERE a.coord_ref_sys_kind IN ('projected', 'compound') ORDER BY 1;");
    while (list.step()) {
        system_row row;
        row.code = list.column_int(0);
        row.kind = list.column_text(1);
        row.horizontal = list.column_int(2);
        const auto method = m.conversion_methods.find(list.column_int(3));
        row.method = method != m.conversion_methods.end() ? method->second : 0;
        rows.push_back(row);
    }
    return rows;
}

// Always taken: the polar stereographic systems of variants B and C, the Lambert cylindrical
// equal area, the Colombia urban grids, and, as controls, variant A (UPS).
const std::set<int64_t> named_systems = {3032, 3282, 3285, 3287, 3290, 3413, 3996, 9354, 3031,
                                         2985, 2986, 6933, 6245, 6266, 6270, 5041, 32661};

// The named systems, two systems of each projection method (and two compounds on each), and
// `count` more drawn from the rest; every system when `count` reaches the dataset's size.
std::vector<system_row> sample(const std::vector<system_row>& all, uint64_t seed, uint64_t count)
{
    if (count >= all.size()) {
        return all;
    }
    std::mt19937_64 draw(seed);
    std::vector<size_t> order(all.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::shuffle(order.begin(), order.end(), draw);
    std::map<std::pair<std::string, int64_t>, int> per_method;
    std::vector<bool> taken(all.size(), false);
    uint64_t further = 0;
    for (const size_t i : order) {
        const system_row& row = all[i];
        int& seen = per_method[{row.kind, row.method}];
        if (named_systems.count(row.code) != 0 || seen < 2) {
            ++seen;
            taken[i] = true;
        } else if (further < count) {
            ++further;
            taken[i] = true;
        }
    }
    std::vector<system_row> out;
    for (size_t i = 0; i < all.size(); ++i) {
        if (taken[i]) {
            out.push_back(all[i]);
        }
    }
    return out;
}

// ---- the EPSG system in PROJ, the oracle ----

struct grid_point {
    double longitude = 0.0; // degrees from the base's prime meridian
    double latitude = 0.0;
    double input_x = 0.0; // the same in the base's angular unit, as PROJ takes them
    double input_y = 0.0;
    double x = 0.0; // PROJ's output order, the system's unit
    double y = 0.0;
};

struct oracle_system {
    pj_ptr crs;
    proj_parts parts;
    pj_ptr forward;                          // null where PROJ does not compute the system
    std::vector<proj_parameter> parameters; // of the projected part
    // Those and the dataset's parameters PROJ's definition lacks.
    std::vector<proj_parameter> epsg_parameters;
    std::map<std::string, std::string> keys; // of its PROJ string
    method_facts method;
    double unit_factor = 1.0;        // metres per unit of the grid
    double angular_factor = degree;  // radians per unit of the base system
    bool on_a_sphere = false;        // the base's ellipsoid is a sphere
    bool northing_first = false;     // PROJ's output order: north-south axis first
    std::vector<grid_point> points;
};

// A value of the dataset in SI units (radians, metres, unity); sexagesimal degrees (unit 9110,
// DDD.MMSSsss) read digit by digit.
double dataset_si_value(double value, int64_t unit, double factor_b, double factor_c)
{
    if (unit == 9110) {
        const double magnitude = std::fabs(value);
        const double degrees = std::floor(magnitude + 1e-12);
        const double minutes = std::floor((magnitude - degrees) * 100.0 + 1e-9);
        const double seconds = ((magnitude - degrees) * 100.0 - minutes) * 100.0;
        return std::copysign(degrees + minutes / 60.0 + seconds / 3600.0, value) * degree;
    }
    return factor_c != 0.0 ? value * factor_b / factor_c : value;
}

// The scale factors of the methods: unity, whatever unit the dataset gives them in.
const std::set<int64_t> scale_factor_parameters = {8805, 8815, 8819, 1038};

// Why PROJ's EPSG:<code> is not the dataset's system: a parameter PROJ holds with another value
// than the dataset's row (its conversion's parameter values), or a scale factor the dataset
// gives in another unit than unity (1.000007 parts per million for 6996 and 6997, which PROJ
// takes as written and the texts as the scale itself); empty when PROJ holds the dataset's
// definition. The dataset's parameters that PROJ's definition lacks (Krovak Modified's
// polynomial in PROJ 9.1) join the oracle's list of EPSG parameters, with the dataset's names and
// values.
std::string definition_doubt(epsg::epsg_manager& m, int64_t horizontal, oracle_system& o)
{
    epsg::sql_statement rows(m.database,
                             "SELECT p.parameter_code, p.parameter_value, p.uom_code, u.factor_b, u.factor_c, "
                             "u.unit_of_meas_type, n.parameter_name FROM epsg_coordoperationparamvalue p JOIN "
                             "epsg_coordinatereferencesystem c ON c.projection_conv_code = p.coord_op_code JOIN "
                             "epsg_coordoperationparam n ON n.parameter_code = p.parameter_code LEFT JOIN "
                             "epsg_unitofmeasure u ON u.uom_code = p.uom_code WHERE c.coord_ref_sys_code = " +
                                 std::to_string(horizontal) + ";");
    std::string differences;
    o.epsg_parameters = o.parameters;
    while (rows.step()) {
        const int64_t code = rows.column_int(0);
        if (scale_factor_parameters.count(code) != 0 && rows.column_int(2) != 9201) {
            return "the dataset gives a scale factor in unit " + std::to_string(rows.column_int(2)) + ", not unity";
        }
        const double value = dataset_si_value(rows.column_double(1), rows.column_int(2), rows.column_double(3),
                                              rows.column_double(4));
        const auto found = std::find_if(o.parameters.begin(), o.parameters.end(),
                                        [&](const proj_parameter& p) { return p.code == code; });
        if (found == o.parameters.end()) {
            proj_parameter p;
            p.name = rows.column_text(6);
            p.code = code;
            p.value = value;
            const std::string type = rows.column_text(5);
            p.category = type == "angle" ? "angular" : type == "length" ? "linear" : type;
            o.epsg_parameters.push_back(p);
        } else if (!same_value(found->value, value)) {
            differences += " " + std::to_string(code);
        }
    }
    return differences.empty() ? std::string()
                               : "PROJ's EPSG definition differs from the dataset's (parameters" + differences + ")";
}

// Points drawn inside the area of use (degrees of Greenwich), onto the grid through PROJ's
// EPSG:<code>; points PROJ gives no grid point for are drawn again.
void draw_points(oracle_system& o, const Vexlo::geo2::area_of_use<double>& area, std::mt19937_64& draw)
{
    pj_ptr base(proj_crs_get_geodetic_crs(context(), o.parts.horizontal.get()));
    pj_ptr meridian(base ? proj_get_prime_meridian(context(), base.get()) : nullptr);
    double meridian_longitude = 0.0;
    double meridian_factor = degree;
    if (meridian) {
        proj_prime_meridian_get_parameters(context(), meridian.get(), &meridian_longitude, &meridian_factor, nullptr);
    }
    const std::optional<axis_facts> base_axis = base ? axis_of(base.get(), 0) : std::nullopt;
    const double angular = base_axis && base_axis->factor > 0.0 ? base_axis->factor : degree;
    double width = area.east - area.west;
    if (width < 0.0) {
        width += 360.0;
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int tries = 0; tries < 8 * points_per_system && static_cast<int>(o.points.size()) < points_per_system;
         ++tries) {
        // The first point is the area's centre, the others anywhere inside it.
        const double u = tries == 0 ? 0.5 : unit(draw);
        const double v = tries == 0 ? 0.5 : unit(draw);
        grid_point p;
        const double greenwich = std::remainder(area.west + u * width, 360.0);
        p.longitude = std::remainder(greenwich - meridian_longitude * meridian_factor / degree, 360.0);
        p.latitude = area.south + v * (area.north - area.south);
        p.input_x = p.longitude * degree / angular;
        p.input_y = p.latitude * degree / angular;
        const auto grid = run(o.forward.get(), p.input_x, p.input_y);
        if (!grid) {
            continue;
        }
        p.x = grid->first;
        p.y = grid->second;
        o.points.push_back(p);
    }
}

// Why the system has no oracle, or none when it has one.
struct oracle_or_reason {
    std::optional<oracle_system> oracle;
    std::string reason;
};

oracle_or_reason epsg_system(epsg::epsg_manager& m, const system_row& row, std::mt19937_64& draw)
{
    oracle_system o;
    const std::string text = std::to_string(row.code);
    o.crs.reset(proj_create_from_database(context(), "EPSG", text.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
    if (!o.crs) {
        return {std::nullopt, "PROJ has no EPSG definition"};
    }
    o.parts = parts_of(o.crs.get());
    if (!is_projected(o.parts.horizontal.get())) {
        return {std::move(o), {}};
    }
    o.parameters = parameters_of(o.parts.horizontal.get());
    o.method = method_of(o.parts.horizontal.get());
    if (std::string doubt = definition_doubt(m, row.horizontal, o); !doubt.empty()) {
        return {std::nullopt, std::move(doubt)};
    }
    o.keys = projection_keys(o.parts.horizontal.get());
    o.forward = forward_operation(o.parts.horizontal.get());
    if (const auto axis = axis_of(o.parts.horizontal.get(), 0); axis && axis->factor > 0.0) {
        o.unit_factor = axis->factor;
    }
    if (pj_ptr base{proj_crs_get_geodetic_crs(context(), o.parts.horizontal.get())}) {
        if (const auto axis = axis_of(base.get(), 0); axis && axis->factor > 0.0) {
            o.angular_factor = axis->factor;
        }
        if (pj_ptr ellipsoid{proj_get_ellipsoid(context(), base.get())}) {
            double a = 0.0;
            double b = 0.0;
            proj_ellipsoid_get_parameters(context(), ellipsoid.get(), &a, &b, nullptr, nullptr);
            o.on_a_sphere = a == b;
        }
    }
    if (pj_ptr shown{proj_normalize_for_visualization(context(), o.parts.horizontal.get())}) {
        const auto first = axis_of(shown.get(), 0);
        const auto second = axis_of(shown.get(), 1);
        o.northing_first = first && second && (first->direction == "north" || first->direction == "south") &&
                           (second->direction == "east" || second->direction == "west");
    }
    if (!o.forward) {
        return {std::move(o), {}};
    }
    // The dataset's area of use, or PROJ's where the dataset has no usage of the system.
    Vexlo::geo2::area_of_use<double> area;
    const int64_t extent = m.usage_extent_code(row.code);
    if (extent == 0 || !m.get_area_of_use(extent, area) || area.north <= area.south) {
        if (!proj_get_area_of_use(context(), o.crs.get(), &area.west, &area.south, &area.east, &area.north,
                                  nullptr) ||
            area.north <= area.south) {
            return {std::nullopt, "no area of use"};
        }
    }
    draw_points(o, area, draw);
    if (o.points.empty()) {
        return {std::nullopt, "PROJ's EPSG system gives no point inside the area of use"};
    }
    return {std::move(o), {}};
}

// ---- the checks ----

std::string point_text(double x, double y)
{
    char text[80];
    std::snprintf(text, sizeof text, "(%.6f, %.6f)", x, y);
    return text;
}

// How PROJ's reading of a text was held to the system.
enum class proj_judgement { points, parameters, geographic };

// PROJ holds each of EPSG's parameters, by its code or its EPSG name, with EPSG's value. A WKT 1
// PARAMETER has no unit of its own: a name PROJ does not know it takes in a unit it guesses, so
// such a value is compared as written, in the text's unit of the parameter's kind (the base
// system's angular unit, the grid's linear unit).
void check_parameters_found(const std::vector<proj_parameter>& read, const oracle_system& o, std::ostream& faults)
{
    for (const proj_parameter& want : o.epsg_parameters) {
        const auto found = std::find_if(read.begin(), read.end(), [&](const proj_parameter& p) {
            return p.code == want.code || name_key(p.name) == name_key(want.name);
        });
        if (found == read.end()) {
            faults << "PROJ finds no " << want.name << " (EPSG " << want.code << ")\n";
            continue;
        }
        double got = found->value;
        double expected = want.value;
        if (found->category != want.category) {
            got = found->written;
            expected /= want.category == "angular" ? o.angular_factor : want.category == "linear" ? o.unit_factor : 1.0;
        }
        if (!same_value(got, expected)) {
            faults << "PROJ reads " << want.name << " as " << got << ", EPSG's is " << expected << "\n";
        }
    }
}

// A compound's vertical part: the EPSG system's axis direction and unit.
void check_vertical(const proj_parts& parts, const oracle_system& o, std::ostream& faults)
{
    if ((o.parts.vertical != nullptr) != (parts.vertical != nullptr)) {
        faults << "PROJ reads " << (parts.vertical ? "a" : "no") << " vertical part\n";
        return;
    }
    if (!o.parts.vertical) {
        return;
    }
    const auto theirs = axis_of(o.parts.vertical.get(), 0);
    const auto ours = axis_of(parts.vertical.get(), 0);
    if (!theirs || !ours || theirs->direction != ours->direction ||
        std::fabs(theirs->factor - ours->factor) > 1e-12 * theirs->factor) {
        faults << "PROJ reads the vertical axis " << (ours ? ours->direction : "?") << " in "
               << (ours ? ours->factor : 0.0) << " m, EPSG's is " << (theirs ? theirs->direction : "?") << " in "
               << (theirs ? theirs->factor : 0.0) << " m\n";
    }
}

// A compound on a geographic system: the same ellipsoid, prime meridian and angular unit.
void check_geographic(const PJ* ours, const PJ* theirs, std::ostream& faults)
{
    const auto ellipsoid_of = [](const PJ* c) {
        std::array<double, 2> axes{0.0, 0.0};
        pj_ptr e(proj_get_ellipsoid(context(), c));
        if (e) {
            proj_ellipsoid_get_parameters(context(), e.get(), &axes[0], &axes[1], nullptr, nullptr);
        }
        return axes;
    };
    const auto meridian_of = [](const PJ* c) {
        double longitude = 0.0;
        double factor = 0.0;
        pj_ptr pm(proj_get_prime_meridian(context(), c));
        if (pm) {
            proj_prime_meridian_get_parameters(context(), pm.get(), &longitude, &factor, nullptr);
        }
        return longitude * factor;
    };
    if (ours == nullptr || proj_get_type(ours) != proj_get_type(theirs)) {
        faults << "PROJ reads another kind of horizontal system\n";
        return;
    }
    const auto a = ellipsoid_of(ours);
    const auto b = ellipsoid_of(theirs);
    const auto ua = axis_of(ours, 0);
    const auto ub = axis_of(theirs, 0);
    if (std::fabs(a[0] - b[0]) > 1e-4 || std::fabs(a[1] - b[1]) > 1e-4 ||
        std::fabs(meridian_of(ours) - meridian_of(theirs)) > 1e-12 || !ua || !ub ||
        std::fabs(ua->factor - ub->factor) > 1e-15) {
        faults << "PROJ reads another ellipsoid, prime meridian or angular unit\n";
    }
}

// What is wrong with PROJ's reading of one text; empty when it reads as the system.
std::string proj_faults(const std::string& text, const oracle_system& o, proj_judgement& judged)
{
    std::ostringstream faults;
    faults.precision(12);
    pj_ptr crs(proj_create(context(), text.c_str()));
    if (!crs) {
        return "PROJ refuses the text\n";
    }
    const proj_parts parts = parts_of(crs.get());
    check_vertical(parts, o, faults);
    if (!is_projected(o.parts.horizontal.get())) {
        judged = proj_judgement::geographic;
        check_geographic(parts.horizontal.get(), o.parts.horizontal.get(), faults);
        return faults.str();
    }
    if (!is_projected(parts.horizontal.get())) {
        faults << "PROJ reads no projected system\n";
        return faults.str();
    }
    const std::vector<proj_parameter> read = parameters_of(parts.horizontal.get());
    if (!o.forward) {
        // PROJ does not compute the system: its method and each of EPSG's parameters found.
        judged = proj_judgement::parameters;
        const method_facts method = method_of(parts.horizontal.get());
        if (!(o.method.code != 0 && method.code == o.method.code) && name_key(method.name) != name_key(o.method.name)) {
            faults << "PROJ reads the method " << method.name << ", EPSG's is " << o.method.name << "\n";
        }
        check_parameters_found(read, o, faults);
        return faults.str();
    }
    judged = proj_judgement::points;
    for (const proj_parameter& p : read) {
        const bool epsg_name = std::any_of(o.parameters.begin(), o.parameters.end(), [&](const proj_parameter& q) {
            return name_key(q.name) == name_key(p.name);
        });
        if (p.code == 0 && !epsg_name) {
            faults << "PROJ does not know the parameter " << p.name << "\n";
        }
    }
    if (const std::string differences = key_differences(projection_keys(parts.horizontal.get()), o.keys);
        !differences.empty()) {
        faults << "PROJ's string of the text differs from EPSG's:" << differences << "\n";
    }
    const pj_ptr forward = forward_operation(parts.horizontal.get());
    if (!forward) {
        faults << "PROJ computes no point of the text's system\n";
        return faults.str();
    }
    const double tolerance = tolerance_metres / o.unit_factor;
    for (const grid_point& p : o.points) {
        const auto got = run(forward.get(), p.input_x, p.input_y);
        if (!got) {
            faults << "PROJ gives no point for " << point_text(p.longitude, p.latitude) << "\n";
        } else if (!(std::hypot(got->first - p.x, got->second - p.y) <= tolerance)) {
            faults << "PROJ puts " << point_text(p.longitude, p.latitude) << " at "
                   << point_text(got->first, got->second) << ", "
                   << std::hypot(got->first - p.x, got->second - p.y) * o.unit_factor << " m from "
                   << point_text(p.x, p.y) << "\n";
        }
    }
    return faults.str();
}

// What is wrong with the project's reading of one text; `refused` gets the reason of a refusal
// of a method the project does not build. The reader gives the east-west coordinate first.
std::string reader_faults(const std::string& text, const oracle_system& o, bool held_to_points, std::string& refused)
{
    std::ostringstream faults;
    faults.precision(12);
    Vexlo::geo2::wkt_reader reader;
    Vexlo::geo2::coordinate_manager setup;
    if (!reader.read_coordinate_manager(text, setup, true)) {
        if (reader.error_text.find("could not be created") != std::string::npos) {
            refused = reader.error_text;
            return {};
        }
        return "the project's reader refuses the text: " + reader.error_text + "\n";
    }
    if (!is_projected(o.parts.horizontal.get()) || !held_to_points) {
        return {};
    }
    if (setup.map_projection() == nullptr) {
        return "the project's reader reads no projection\n";
    }
    const double tolerance = tolerance_metres / o.unit_factor;
    const int32_t node = setup.current_datum_index();
    for (const grid_point& p : o.points) {
        setup.set_source({p.longitude, p.latitude, 0.0}, node, Vexlo::geo2::kind_geographic_degrees);
        uint16_t valid = 0;
        const Vexlo::geo2::point3 got = setup.target(node, 0x8004, &valid);
        const double x = o.northing_first ? p.y : p.x;
        const double y = o.northing_first ? p.x : p.y;
        if (valid == 0 || valid >= 0x0100) {
            faults << "the project's reader gives no point for " << point_text(p.longitude, p.latitude) << ": "
                   << setup.last_refusal_text() << "\n";
        } else if (!(std::hypot(got.x - x, got.y - y) <= tolerance)) {
            faults << "the project's reader puts " << point_text(p.longitude, p.latitude) << " at "
                   << point_text(got.x, got.y) << ", " << std::hypot(got.x - x, got.y - y) * o.unit_factor
                   << " m from " << point_text(x, y) << "\n";
        }
    }
    return faults.str();
}

} // namespace texts_handed_out_test

using namespace texts_handed_out_test;

TEST(CoordinateSystemTextsHandedOut, EpsgSystemsReadAsTheSystemInProjAndTheProjectsReader)
{
    auto& m = real_dataset();
    ASSERT_TRUE(m.is_open());
    if (!proj_api_oracle::present()) {
        return;
    }
    const uint64_t seed = environment_number("VEXLO_EPSG_TEXTS_SEED", 1);
    const uint64_t count = environment_number("VEXLO_EPSG_TEXTS_COUNT", 600);
    const std::vector<system_row> all = projected_and_compound_systems(m);
    ASSERT_GT(all.size(), 5000u);
    std::vector<system_row> systems = sample(all, seed, count);
    if (const char* codes = std::getenv("VEXLO_EPSG_TEXTS_CODES"); codes != nullptr && *codes != '\0') {
        std::set<int64_t> wanted;
        std::stringstream list(codes);
        for (std::string code; std::getline(list, code, ',');) {
            wanted.insert(std::strtoll(code.c_str(), nullptr, 10));
        }
        systems.clear();
        std::copy_if(all.begin(), all.end(), std::back_inserter(systems),
                     [&](const system_row& row) { return wanted.count(row.code) != 0; });
    }
    std::map<std::string, int> counts;
    std::map<std::string, std::set<int64_t>> apart;
    std::map<int64_t, std::string> failures;
    for (const system_row& row : systems) {
        std::mt19937_64 draw(seed * 1000003u + static_cast<uint64_t>(row.code));
        const std::string method = row.method != 0 ? m.method_names[row.method] : "on a geographic system";
        const oracle_or_reason oracle = epsg_system(m, row, draw);
        std::ostringstream faults;
        for (const option_set& options : option_sets) {
            std::string errors;
            const std::string text = m.get_crs_wkt(row.code, options.towgs84, options.names, errors);
            if (text.empty()) {
                // Compounds of an engineering or 3D system, and derived systems, have no text.
                apart["no text (" + row.kind + ": " + errors + ")"].insert(row.code);
                continue;
            }
            if (!oracle.oracle) {
                apart[oracle.reason].insert(row.code);
                continue;
            }
            const oracle_system& o = *oracle.oracle;
            proj_judgement judged = proj_judgement::points;
            std::string fault = proj_faults(text, o, judged);
            if (fault.empty()) {
                if (judged == proj_judgement::points) {
                    ++counts["PROJ: points within 1 cm"];
                } else if (judged == proj_judgement::geographic) {
                    ++counts["PROJ: compounds' geographic and vertical parts"];
                } else {
                    apart["PROJ computes no point of the system, it finds each parameter: " + method].insert(row.code);
                }
            }
            const char* not_held = reader_not_held_to_proj(row.method, o.on_a_sphere);
            std::string refused;
            const std::string reader_fault = reader_faults(text, o, not_held == nullptr, refused);
            fault += reader_fault;
            if (!refused.empty()) {
                apart["the project's reader refuses the method it does not build: " + method].insert(row.code);
            } else if (!o.forward || not_held != nullptr) {
                if (reader_fault.empty() && is_projected(o.parts.horizontal.get())) {
                    apart["the project's reader reads the text, not held to PROJ: " +
                          (o.forward ? std::string(not_held) : "PROJ computes no point of " + method)]
                        .insert(row.code);
                }
            } else if (reader_fault.empty()) {
                ++counts["the project's reader: points within 1 cm"];
            }
            if (!fault.empty()) {
                faults << "  " << options.label << ":\n" << fault;
            }
        }
        if (!faults.str().empty()) {
            failures[row.code] = method + "\n" + faults.str();
        }
    }
    std::printf("[  COUNT   ] %zu of %zu projected and compound systems, seed %llu\n", systems.size(), all.size(),
                static_cast<unsigned long long>(seed));
    for (const auto& [what, n] : counts) {
        std::printf("[  COUNT   ] %s: %d texts\n", what.c_str(), n);
    }
    for (const auto& [why, codes] : apart) {
        std::printf("[  APART   ] %s: %zu systems:", why.c_str(), codes.size());
        int shown = 0;
        for (const int64_t code : codes) {
            if (++shown > 12) {
                std::printf(" ...");
                break;
            }
            std::printf(" %lld", static_cast<long long>(code));
        }
        std::printf("\n");
    }
    // The first system of each method in full, the others by code.
    std::map<std::string, std::vector<int64_t>> by_method;
    for (const auto& [code, what] : failures) {
        const std::string method = what.substr(0, what.find('\n'));
        if (by_method[method].empty()) {
            ADD_FAILURE() << "EPSG " << code << ": " << what;
        }
        by_method[method].push_back(code);
    }
    for (const auto& [method, codes] : by_method) {
        std::ostringstream list;
        for (const int64_t code : codes) {
            list << " " << code;
        }
        ADD_FAILURE() << method << ": " << codes.size() << " systems do not read as themselves:" << list.str();
    }
}
