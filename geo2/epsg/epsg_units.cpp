// Unit codes of WKT UNIT nodes, axis directions, and the vertical system of a vertical datum
// with a given unit and direction.
#include "geo2/epsg/epsg_manager.h"

#include "geo2/wkt/wkt_object.h"

#include "foundation/base/c_number.h"

#include <cmath>
#include <cstdlib>
#include <locale>

namespace Vexlo::geo2::epsg_db {

namespace {

// Converts byte by byte with the global C++ locale, so a letter stored as several bytes is not
// folded as a whole.
std::string lower_copy(const std::string& text)
{
    std::string out = text;
    const std::locale locale;
    for (char& c : out) {
        c = std::tolower(c, locale);
    }
    return out;
}

// The vertical coordinate system of a unit and direction; 0 for none.
int64_t vertical_coordinate_system(int64_t unit_code, const std::string& direction)
{
    const bool up = direction == "UP";
    const bool down = direction == "DOWN";
    switch (unit_code) {
    case 9001:
        return up ? 6499 : down ? 6498 : 0;
    case 9002:
        return up ? 1030 : down ? 6495 : 0;
    case 9003:
        return up ? 6497 : down ? 1043 : 0;
    // This unit has one system here whatever the direction. For the other units an empty or
    // unknown direction gives 0.
    case 9095:
        return 6496;
    default:
        return 0;
    }
}

} // namespace

bool text_contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Expects a lower-case name. The plain foot names are compared whole before the substring test, so
// "ft" gives 9002 and "ftus" or "us survey foot" gives 9003. A result of 0 lets find_unit go on
// with its other look-ups.
int64_t unit_code_from_name(const std::string& name)
{
    if (name == "meter" || name == "m" || name == "meters" || name == "metres") {
        return 9001;
    }
    if (name == "feet" || name == "ft" || name == "foot") {
        return 9002;
    }
    if ((text_contains(name, "feet") || text_contains(name, "ft") || text_contains(name, "foot")) &&
        text_contains(name, "us")) {
        return 9003;
    }
    if (name == "degrees" || name == "degs" || name == "deg") {
        return 9102;
    }
    if (text_contains(name, "grad")) {
        return 9105;
    }
    return 0;
}

// Reads the second value of the axis, so AXIS["Height",Up] gives "UP". The upper case matters
// because the vertical system is chosen by exact comparison with "UP" and "DOWN".
std::string axis_direction(const wkt::wkt_object* node)
{
    if (node == nullptr) {
        return {};
    }
    const wkt::wkt_object* axis = node->find("AXIS");
    if (axis == nullptr) {
        return {};
    }
    std::string direction = axis->value(1);
    const std::locale locale;
    for (char& c : direction) {
        c = std::toupper(c, locale);
    }
    return direction;
}

// Tries the most explicit source first: the EPSG authority code, then common spellings, then the
// dataset's unit names, and last the conversion factor. An authority code that reads as 0 is
// ignored.
int64_t epsg_manager::find_unit(const wkt::wkt_object* node)
{
    const auto guard = lock();
    if (node == nullptr) {
        return 0;
    }
    const wkt::wkt_object* unit = node->find("UNIT");
    if (unit == nullptr) {
        return 0;
    }
    if (const wkt::wkt_object* authority = unit->find_child_with_value("AUTHORITY", "EPSG")) {
        const int64_t code = static_cast<int64_t>(read_c_double(authority->value(1).c_str()));
        if (code != 0) {
            return code;
        }
    }
    const std::string name = lower_copy(unit->name());
    if (const int64_t code = unit_code_from_name(name); code != 0) {
        return code;
    }
    if (const int64_t code = find_code_by_name(unit_codes, name); code != 0) {
        return code;
    }
    // The parent node is passed, not the unit, because its keyword decides between angular and
    // linear units.
    return find_unit_by_factor(unit->value_as_double(1), node);
}

// The code range separates units that share a factor: 1 is the metre, 9001, but the radian, 9101,
// under GEOGCS. The tolerance still tells the foot, 0.3048, from the US survey foot, about
// 0.3048006. If several units match, the lowest code wins, since the map is sorted.
int64_t epsg_manager::find_unit_by_factor(double factor, const wkt::wkt_object* node)
{
    const auto guard = lock();
    const bool angular = node != nullptr && node->keyword == "GEOGCS";
    const int64_t first = angular ? 9101 : 9001;
    const int64_t last = angular ? 9199 : 9099;
    for (const auto& [code, unit] : units) {
        if (std::fabs(unit.factor - factor) < 1e-9 && code >= first && code <= last) {
            return code;
        }
    }
    return 0;
}

// Returns a system only if exactly one matches, so an ambiguous datum gives 0 rather than an
// arbitrary choice. If unit and direction name no coordinate system, the datum alone has to be
// unique.
int64_t epsg_manager::find_vertical_crs(int64_t vertical_datum_code, const std::string& direction, int64_t unit_code)
{
    const auto guard = lock();
    const int64_t system = vertical_coordinate_system(unit_code, direction);
    std::string sql = "SELECT coord_ref_sys_code,coord_sys_code FROM epsg_coordinatereferencesystem WHERE datum_code=?";
    if (system != 0) {
        sql += " AND coord_sys_code=?";
    }
    sql += ";";
    sql_statement statement = prepare(sql);
    if (!statement.ok()) {
        return 0;
    }
    statement.bind(1, vertical_datum_code);
    if (system != 0) {
        statement.bind(2, system);
    }
    std::vector<int64_t> codes;
    while (statement.step()) {
        codes.push_back(statement.column_int(0));
    }
    return codes.size() == 1 ? codes.front() : 0;
}

} // namespace Vexlo::geo2::epsg_db
