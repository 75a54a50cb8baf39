// Extents (areas of use) of the dataset: the cache of all extents, look-ups by code and by name,
// the point-in-extent test and the coverage of one extent by another.
#include "geo2/epsg/epsg_manager.h"

#include <algorithm>

namespace Vexlo::geo2::epsg_db {

namespace {

// Column order is fixed: extent_from_row reads these columns by index 0 to 5. The text ends
// without a semicolon so that callers can append either ";" or a WHERE clause.
constexpr const char* extent_columns =
    "SELECT extent_code,extent_name,bbox_south_bound_lat,bbox_north_bound_lat,bbox_west_bound_lon,"
    "bbox_east_bound_lon FROM epsg_extent";

// Key under which set_user_defined_extent stores its extent in the same map as the dataset's
// extents.
constexpr int64_t user_defined_extent_code = 100000;

// Names that designate fixed extents.
int64_t fixed_extent_code(const std::string& name)
{
    // The match is exact and case-sensitive, and several names may share one code, as CONUS and
    // USA do. A name outside the table yields 0, which callers read as "not a fixed name".
    static const std::pair<const char*, int64_t> table[] = {
        {"CONUS", 2374},        {"USA", 2374},          {"Corsica", 1327},           {"South Korea", 1135},
        {"Nederland", 1172},    {"Noordzee", 2330},     {"Eastern USA", 2948},       {"Central USA", 2949},
        {"Western USA", 2950},  {"Northern Ireland", 2530}, {"Earth", 1262},         {"PR/VI", 1335},
        {"Republic of Ireland", 3744}, {"Great Britain", 2792},
    };
    for (const auto& [key, code] : table) {
        if (name == key) {
            return code;
        }
    }
    return 0;
}

// Removes just the first occurrence, wherever it stands in the text, and leaves the text alone
// when the part is absent.
void erase_first(std::string& text, const std::string& part)
{
    if (const size_t at = text.find(part); at != std::string::npos) {
        text.erase(at, part.size());
    }
}

bounding_box box_of(const area_of_use<double>& area)
{
    return bounding_box{area.west, area.south, area.east, area.north};
}

// One row of the extent columns; false for the code 0. An east bound west of the west bound
// (a box across the antimeridian) gets 360 added.
bool extent_from_row(const sql_statement& row, area_of_use<double>& area)
{
    const int64_t code = row.column_int(0);
    if (code == 0) {
        return false;
    }
    const double south = row.column_double(2);
    const double north = row.column_double(3);
    const double west = row.column_double(4);
    double east = row.column_double(5);
    // With west 170 and east -170 the east bound becomes 190, so width (20) and containment work
    // as plain number comparisons. Extents can therefore reach beyond 180, which extent_contains
    // and coverage have to allow for.
    if (west > east) {
        east += 360.0;
    }
    area = area_of_use<double>(row.column_text(1), west, east, south, north);
    area.authority.name = "EPSG";
    area.authority.code = static_cast<int32_t>(code);
    return true;
}

} // namespace

// The result is in squared coordinate units, here degrees, not ground area, so it serves only for
// ratios. A box inverted on both axes would give a positive product.
double box_area(const bounding_box& box)
{
    return (box.max_x - box.min_x) * (box.max_y - box.min_y);
}

// Valid only for boxes that overlap. Disjoint boxes give a minimum above its maximum, so
// boxes_overlap has to be checked first, as coverage does.
bounding_box box_intersection(const bounding_box& a, const bounding_box& b)
{
    return bounding_box{std::max(a.min_x, b.min_x), std::max(a.min_y, b.min_y), std::min(a.max_x, b.max_x),
                        std::min(a.max_y, b.max_y)};
}

// Boxes that merely touch do not overlap: 0 to 10 and 10 to 20 share an edge but no area.
bool boxes_overlap(const bounding_box& a, const bounding_box& b)
{
    return !(a.min_x >= b.max_x || b.min_x >= a.max_x || a.min_y >= b.max_y || b.min_y >= a.max_y);
}

// The offsets are subtracted, so a positive dx moves the box west: 170 to 190 with dx 360 becomes
// -190 to -170.
bounding_box box_translate(const bounding_box& box, double dx, double dy)
{
    return bounding_box{box.min_x - dx, box.min_y - dy, box.max_x - dx, box.max_y - dy};
}

// All four bounds are inclusive. Longitudes are compared as given, without wrapping;
// extent_contains handles that.
bool area_contains(const area_of_use<double>& area, double x, double y)
{
    return x >= area.west && x <= area.east && y >= area.south && y <= area.north;
}

// Steps through all rows, so with several matches the last one with a nonzero code is kept. When
// it returns false, area is unchanged.
bool epsg_manager::read_extent_rows(sql_statement& statement, area_of_use<double>& area)
{
    bool found = false;
    while (statement.step()) {
        if (extent_from_row(statement, area)) {
            found = true;
        }
    }
    return found;
}

// Fills the cache at most once. Without an open database it returns before setting the flag, so a
// later call can still load.
void epsg_manager::load_extents()
{
    const auto guard = lock();
    if (database == nullptr || extents_loaded) {
        return;
    }
    sql_statement statement = prepare(std::string(extent_columns) + ";");
    if (!statement.ok()) {
    } else {
        area_of_use<double> area;
        while (statement.step()) {
            if (extent_from_row(statement, area)) {
                extents[area.authority.code] = area;
            }
        }
    }
    extents_loaded = true;
}

bool epsg_manager::get_area_of_use(int64_t code, area_of_use<double>& area)
{
    const auto guard = lock();
    if (database == nullptr) {
        return false;
    }
    // A miss in the loaded cache is not final; the query below still looks in the dataset.
    if (extents_loaded) {
        if (const auto found = extents.find(code); found != extents.end()) {
            area = found->second;
            return true;
        }
    }
    sql_statement statement = prepare(std::string(extent_columns) + " WHERE extent_code=?;");
    if (!statement.ok()) {
        return false;
    }
    statement.bind(1, code);
    return read_extent_rows(statement, area);
}

bool epsg_manager::extent_by_name_from_cache(const std::string& name, area_of_use<double>& area)
{
    if (const int64_t code = fixed_extent_code(name); code != 0) {
        // A fixed name whose extent the dataset lacks is a miss: nothing is made up or cached.
        const auto found = extents.find(code);
        if (found == extents.end()) {
            return false;
        }
        area = found->second;
        return true;
    }
    // The full name is tried first, then the name without its country prefix, so "Texas" finds an
    // extent called "USA - Texas". The first match in the map's order is taken.
    for (const auto& [code, extent] : extents) {
        if (name == extent.name) {
            area = extent;
            return true;
        }
        std::string shortened = extent.name;
        erase_first(shortened, "USA - ");
        erase_first(shortened, "UK - ");
        erase_first(shortened, "Canada - ");
        if (name == shortened) {
            area = extent;
            return true;
        }
    }
    return false;
}

bool epsg_manager::get_area_of_use_by_name(const std::string& name, area_of_use<double>& area)
{
    const auto guard = lock();
    if (database == nullptr) {
        return false;
    }
    if (extents_loaded) {
        if (extent_by_name_from_cache(name, area)) {
            return true;
        }
        // A fixed name the cache could not resolve stops here. Otherwise the query below could
        // return another extent that happens to carry the same literal name.
        if (fixed_extent_code(name) != 0) {
            return false;
        }
    } else if (const int64_t code = fixed_extent_code(name); code != 0) {
        // The fixed names mean the same extents whether or not the cache is loaded yet.
        return get_area_of_use(code, area);
    }
    sql_statement statement = prepare(std::string(extent_columns) + " WHERE extent_name=?;");
    if (!statement.ok()) {
        return false;
    }
    statement.bind(1, name);
    return read_extent_rows(statement, area);
}

// The area is filled whenever the name resolves, even if the point lies outside it, so a false
// result does not mean area is untouched.
bool epsg_manager::extent_contains(const std::string& name, area_of_use<double>& area, double longitude,
                                   double latitude)
{
    const auto guard = lock();
    if (!get_area_of_use_by_name(name, area)) {
        return false;
    }
    if (area_contains(area, longitude, latitude)) {
        return true;
    }
    // Extents across the antimeridian run past 180, so a negative longitude is tried again one
    // turn further east: for an extent from 170 to 190, -175 fails but 185 is inside. Longitudes
    // above 180 get the opposite shift.
    if (longitude < 0.0) {
        return area_contains(area, longitude + 360.0, latitude);
    }
    if (longitude > 180.0) {
        return area_contains(area, longitude - 360.0, latitude);
    }
    return false;
}

int64_t epsg_manager::get_crs_extent_code(int64_t code)
{
    return find_code("coord_ref_sys_code", code, "extent_code", "epsg_coordinatereferencesystem", std::string());
}

// Gives the share of the first extent's box that the second covers, so swapping the arguments
// changes the result. Code 0 means no restriction and gives 1.0; an unknown code gives 0.0. The
// guard is still held when load_extents calls lock() again, so the lock must be re-entrant.
double epsg_manager::coverage(int64_t first_code, int64_t second_code)
{
    const auto guard = lock();
    load_extents();
    if (first_code == 0 || second_code == 0) {
        return 1.0;
    }
    const auto first = extents.find(first_code);
    const auto second = extents.find(second_code);
    if (first == extents.end() || second == extents.end()) {
        return 0.0;
    }
    bounding_box a = box_of(first->second);
    bounding_box b = box_of(second->second);
    // The same region may be stored one turn apart. For 170 to 190 against -180 to -170 with equal
    // latitudes, the first box moves to -190 to -170, the overlap is 10 degrees wide, and the
    // result is 0.5.
    if (!boxes_overlap(a, b)) {
        if (a.max_x > 180.0) {
            a = box_translate(a, 360.0, 0.0);
        }
        if (b.max_x > 180.0) {
            b = box_translate(b, 360.0, 0.0);
        }
        if (!boxes_overlap(a, b)) {
            return 0.0;
        }
    }
    const bounding_box overlap = box_intersection(a, b);
    const double area_a = box_area(a);
    const double area_b = box_area(b);
    // A box without width or height would otherwise cause a division by zero or a meaningless
    // ratio.
    if (area_a == 0.0 || area_b == 0.0) {
        return 0.0;
    }
    return box_area(overlap) / area_a;
}

// Each call replaces the extent set before. The entry lives only in the cache map, and an east
// bound below the west bound is raised by 360 as for dataset rows.
void epsg_manager::set_user_defined_extent(double west, double east, double south, double north)
{
    const auto guard = lock();
    if (east < west) {
        east += 360.0;
    }
    area_of_use<double> area("USER-DEFINED", west, east, south, north);
    area.authority.name = "EPSG";
    area.authority.code = static_cast<int32_t>(user_defined_extent_code);
    extents[user_defined_extent_code] = area;
}

} // namespace Vexlo::geo2::epsg_db
