/*
 * Turns UNIT and AUTHORITY nodes of a WKT tree into units and authorities. A unit is sought in
 * three steps, each tried when the one before gives nothing: by authority code, by name, then from
 * the node's own name and factor. The two lookups answer with a function pointer, null for no
 * match, so a unit is built only once a row fits. A built-in unit replaces the caller's whole
 * unit, while the last step sets its fields one by one.
 */
#include "geo2/wkt/wkt_unit.h"

#include "geo2/wkt/wkt_keywords.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace Vexlo::geo2 {

bool wkt_read_authority(const wkt::const_wkt_object_interface& node, authority& out)
{
    if (!node.keyword_is(wkt::kw::AUTHORITY) || node.value_count() != 2) {
        return false;
    }
    out.name = node.value(0);
    out.code = node.value_as_int(1);
    return true;
}

bool wkt_find_authority(const std::vector<wkt::wkt_object>& children, authority& out)
{
    for (const wkt::wkt_object& child : children) {
        if (child.keyword_is(wkt::kw::AUTHORITY)) {
            // The first AUTHORITY child decides: when it is malformed the answer is false, even if
            // a well-formed one follows.
            return wkt_read_authority(child, out);
        }
    }
    return false;
}

namespace {
using factory = unit_of_measure (*)();

factory unit_by_code(int32_t code)
{
    switch (code) {
    case 1025: return unit_millimeter;
    case 1028: return unit_part_per_billion;
    case 1029: return unit_year;
    case 1031: return unit_milliarcsecond;
    case 1033: return unit_unknown;
    case 1040: return unit_second;
    case 9001: return unit_meter;
    case 9002: return unit_foot;
    case 9003: return unit_us_survey_foot;
    case 9014: return unit_fathom;
    case 9030: return unit_nautical_mile;
    case 9096: return unit_yard;
    case 9098: return unit_link;
    case 9101: return unit_radian;
    case 9102:
    case 9122: return unit_degree;
    case 9103: return unit_arcminute;
    case 9104: return unit_arcsecond;
    case 9105: return unit_grad;
    case 9109: return unit_microradian;
    case 9201: return unit_unity;
    case 9202: return unit_part_per_million;
    default: return nullptr;
    }
}

bool contains_feet(const std::string& text)
{
    // The sum i + 4 is compared because size() - 4 would wrap around for texts shorter than four
    // characters.
    for (size_t i = 0; i + 4 <= text.size(); ++i) {
        if (equals_ignore_case(text.substr(i, 4), "feet")) {
            return true;
        }
    }
    return false;
}

factory unit_by_name(const std::string& name)
{
    if (equals_ignore_case(name, "Meters") || equals_ignore_case(name, "metres")) {
        return unit_meter;
    }
    // Must stay ahead of contains_feet, which also matches this name and would give unit_foot.
    if (equals_ignore_case(name, "US Survey Feet")) {
        return unit_us_survey_foot;
    }
    if (contains_feet(name)) {
        return unit_foot;
    }
    if (equals_ignore_case(name, "degrees")) {
        return unit_degree;
    }
    // As a name this means the angle; unit_second is reached only through code 1040.
    if (equals_ignore_case(name, "seconds")) {
        return unit_arcsecond;
    }
    if (equals_ignore_case(name, "radians")) {
        return unit_radian;
    }
    return nullptr;
}
} // namespace

bool read_wkt_unit(const wkt::const_wkt_object_interface& node_in, unit_of_measure& unit)
{
    const wkt::const_wkt_object_interface* node = &node_in;
    if (node->is_container() && node->value_count() == 0 && node->child_count() > 0) {
        node = node->first_child();
    }
    if (node == nullptr || !node->keyword_is(wkt::kw::UNIT)) {
        return false;
    }
    authority read_authority;
    bool have_authority = false;
    if (const wkt::const_wkt_object_interface* a = node->find(wkt::kw::AUTHORITY)) {
        have_authority = wkt_read_authority(*a, read_authority);
    }
    // A code outside the table is not an error: the name is tried next, and the authority is kept
    // for the last step.
    if (have_authority) {
        if (factory make = unit_by_code(read_authority.code)) {
            unit = make();
            return true;
        }
    }
    if (factory make = unit_by_name(node->value(0))) {
        unit = make();
        return true;
    }
    if (node->value_count() < 2) {
        return false;
    }
    unit.name = node->value(0);
    const double factor = node->value_as_double(1);
    // A factor within the tolerance of zero is not taken, so the unit keeps the one it came in
    // with.
    if (std::fabs(factor) > unit_factor_tolerance) {
        unit.factor = factor;
    }
    if (have_authority) {
        unit.authority.name = read_authority.name;
        unit.authority.code = read_authority.code;
    }
    return true;
}

} // namespace Vexlo::geo2
