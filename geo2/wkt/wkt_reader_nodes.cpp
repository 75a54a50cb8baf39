// The reader of the inner nodes: DATUM, SPHEROID, PRIMEM, UNIT and AREA children, authorities
// and names of items, and the text tests the name checks use.
#include "geo2/wkt/wkt_reader.h"

#include "foundation/text/number_parse.h"
#include "geo2/wkt/wkt_container.h"
#include "geo2/wkt/wkt_keywords.h"
#include "geo2/wkt/wkt_unit.h"

#include <cctype>
#include <cmath>
#include <numbers>

namespace Vexlo::geo2 {

namespace {

using wkt::wkt_object;


using wkt::first_child_of;

bool is_blank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The first UNIT child read into a fresh unit, or the default when there is none or it does not
// read. Reading into the default itself would let a unit that names no built-in keep the
// default's authority and alias (a "foot" of factor 0.3048 claiming EPSG 9001).
unit_of_measure unit_child_or(const std::vector<wkt_object>& children, const unit_of_measure& fallback)
{
    if (const wkt_object* u = first_child_of(children, wkt::kw::UNIT)) {
        unit_of_measure read(1.0, 0);
        if (read_wkt_unit(*u, read)) {
            return read;
        }
    }
    return fallback;
}

std::string without_leading_blanks(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && is_blank(text[i])) {
        ++i;
    }
    return text.substr(i);
}

} // namespace

// --- Text tests ----------------------------------------------------------------------------------

bool starts_with_trimmed(const std::string& text, const std::string& prefix)
{
    return without_leading_blanks(text).starts_with(prefix);
}

bool equals_relaxed(const std::string& text, const std::string& other, bool ignore_case, bool ignore_blanks,
                    bool ignore_punctuation)
{
    auto reduce = [&](const std::string& s) {
        std::string out;
        out.reserve(s.size());
        for (char c : s) {
            const auto u = static_cast<unsigned char>(c);
            if ((ignore_blanks && std::isspace(u)) || (ignore_punctuation && std::ispunct(u))) {
                continue;
            }
            out.push_back(ignore_case ? static_cast<char>(std::tolower(u)) : c);
        }
        return out;
    };
    return reduce(without_leading_blanks(text)) == reduce(other);
}

// --- Authorities and names -----------------------------------------------------------------------

bool wkt_reader::read_item_authority(const node_type& node, authorized_item& item)
{
    authority found;
    if (!wkt_find_authority(node.children, found)) {
        return false;
    }
    item.set_authority(found);
    return true;
}

bool wkt_reader::read_item_authority(const node_type& node, datum_item& item)
{
    authority found;
    if (!wkt_find_authority(node.children, found)) {
        return false;
    }
    item.identity.set_authority(found);
    return true;
}

bool wkt_reader::read_item_name(const node_type& node, named_item& item)
{
    if (node.values.empty()) {
        return false;
    }
    item.name = node.value(0);
    return true;
}

bool wkt_reader::read_item_name(const node_type& node, datum_item& item)
{
    if (node.values.empty()) {
        return false;
    }
    item.identity.name = node.value(0);
    return true;
}

// --- DATUM ---------------------------------------------------------------------------------------

bool wkt_reader::read_datum(const node_type& given, geodetic_datum& datum, transformation_ptr& datum_transformation)
{
    datum_transformation.reset();
    const node_type& node = wkt::first_of_container(given);
    if (!node.keyword_is(wkt::kw::DATUM)) {
        error_text += "Not of type datum.";
        return false;
    }
    (void)read_item_name(node, static_cast<datum_item&>(datum));
    (void)read_item_authority(node, static_cast<datum_item&>(datum));

    bool result = true;
    for (const node_type& child : node.children) {
        if (!result) {
            break;
        }
        if (child.keyword_is(wkt::kw::SPHEROID)) {
            // Read in place: an ellipsoid that does not read leaves the datum's as it was.
            result = read_spheroid(child, datum.ellipsoid);
        } else if (child.keyword_is(wkt::kw::TOWGS84)) {
            datum_transformation = read_towgs84(child);
            result = datum_transformation != nullptr;
        } else if (child.keyword_is(wkt::kw::CONCAT_MT)) {
            datum_transformation = read_grid_transformation(child);
            result = datum_transformation != nullptr;
        }
    }
    if (!result) {
        datum_transformation.reset();
    }
    return result;
}

// --- SPHEROID ------------------------------------------------------------------------------------

bool wkt_reader::read_spheroid(const node_type& given, datum_ellipsoid& out)
{
    const node_type& node = wkt::first_of_container(given);
    if (!node.keyword_is(wkt::kw::SPHEROID)) {
        error_text += "Not of type ellipsoid.";
        return false;
    }
    if (node.values.size() < 3) {
        error_text += "Not enough parameters in ellipsoid.";
        return false;
    }
    authority found;
    const bool have_authority = wkt_find_authority(node.children, found);
    const unit_of_measure unit = unit_child_or(node.children, unit_meter());
    const double a = to_double_or_default(node.value(1), 0.0) * unit.factor;
    const double x = to_double_or_default(node.value(2), 0.0);
    // Above 1000 the third value is the semi-minor axis (a length), else the inverse flattening
    // (a pure number, never scaled).
    const bool minor_axis = x > 1000.0;
    const ellipsoid geometry = minor_axis ? ellipsoid::from_axes(a, x * unit.factor) : ellipsoid(a, x);
    // A semi-major axis that is no positive number, a flattening of 1 or more, a semi-minor axis
    // above the semi-major one, or axes whose squares leave the range of doubles would give an
    // ellipsoid whose every formula answers not-a-number: the node is refused instead. So is a
    // flattening above one half (a semi-minor axis under half the semi-major one), which no
    // geodetic ellipsoid has: its inverse flattening, just above 1, is written back as 1, and the
    // written system could not be read again.
    const bool usable = std::isfinite(a) && a > 0.0 && std::isfinite(x) && x >= 0.0 &&
                        (!minor_axis || x * unit.factor <= a) &&
                        geometry.semi_minor_axis >= 0.5 * a && geometry.semi_minor_axis <= a &&
                        std::isfinite(geometry.eccentricity_squared) &&
                        std::isfinite(geometry.second_eccentricity_squared) && std::isfinite(unit.factor);
    if (!usable) {
        error_text += "Not enough parameters in ellipsoid.";
        return false;
    }
    out = datum_ellipsoid(node.value(0), geometry);
    out.set_unit(unit);
    if (have_authority) {
        out.set_authority(found);
    }
    return true;
}

// --- PRIMEM --------------------------------------------------------------------------------------

bool wkt_reader::read_primem(const node_type& given, datum_meridian& out)
{
    const node_type& node = wkt::first_of_container(given);
    if (!node.keyword_is(wkt::kw::PRIMEM)) {
        error_text += "Not of type meridian.";
        return false;
    }
    if (node.values.size() < 2) {
        error_text += "Not enough parameters in meridian.";
        return false;
    }
    authority found;
    const bool have_authority = wkt_find_authority(node.children, found);
    const unit_of_measure unit = unit_child_or(node.children, unit_degree());
    const double longitude = to_double_or_default(node.value(1), 0.0) * unit.factor;
    // A meridian more than a full turn from Greenwich is no meridian: refused like a missing value.
    if (!std::isfinite(longitude) || std::fabs(longitude) > 2.0 * std::numbers::pi) {
        error_text += "Not enough parameters in meridian.";
        return false;
    }
    out = datum_meridian(node.value(0), longitude);
    out.set_unit(unit);
    if (have_authority) {
        out.set_authority(found);
    }
    return true;
}

// --- AREA and UNIT children ----------------------------------------------------------------------

bool wkt_read_area(const wkt::wkt_object& given, area_of_use<double>& area)
{
    const wkt_object& node = wkt::first_of_container(given);
    if (!node.keyword_is(wkt::kw::AREA)) {
        return false;
    }
    const wkt_object* box = node.find_child(wkt::kw::BBOX);
    if (box == nullptr) {
        return false;
    }
    const double west = box->value_as_double(0);
    const double east = box->value_as_double(1);
    const double south = box->value_as_double(2);
    const double north = box->value_as_double(3);
    if (!std::isfinite(west) || !std::isfinite(east) || !std::isfinite(south) || !std::isfinite(north)) {
        return false;
    }
    area_of_use<double> read(node.value(0), west, east, south, north);
    if (const wkt_object* a = node.find(wkt::kw::AUTHORITY)) {
        authority found;
        if (wkt_read_authority(*a, found)) {
            read.authority = found;
        }
    }
    area = read;
    return true;
}

bool wkt_reader::read_area_child(const children_type& children, area_item& item)
{
    const node_type* node = first_child_of(children, wkt::kw::AREA);
    if (node == nullptr) {
        return false;
    }
    area_of_use<double> read("", -180.0, 180.0, -90.0, 90.0);
    if (!wkt_read_area(*node, read)) {
        return false;
    }
    item.area.name = read.name;
    item.area.alias = read.alias;
    item.area.authority = read.authority;
    item.area.west = read.west / degrees_per_radian;
    item.area.south = read.south / degrees_per_radian;
    item.area.east = read.east / degrees_per_radian;
    item.area.north = read.north / degrees_per_radian;
    item.validate_area();
    return true;
}

bool wkt_reader::read_unit_child(const children_type& children, unit_item& item)
{
    const node_type* node = first_child_of(children, wkt::kw::UNIT);
    if (node == nullptr) {
        return false;
    }
    unit_of_measure unit(1.0, 0);
    if (!read_wkt_unit(*node, unit)) {
        return false;
    }
    item.set_unit(unit);
    return true;
}

// --- Lookup by authority -------------------------------------------------------------------------

bool wkt_reader::find_authorized_definition(const std::string& keyword, const std::string& authority_name,
                                            int32_t code, const std::vector<std::string>& texts, node_type& found)
{
    for (const std::string& text : texts) {
        const node_type root(text.data(), text.size());
        const bool own = !root.keyword.empty() || !root.values.empty() || root.children.empty();
        const node_type& node = own ? root : root.children.front();
        if (!node.keyword_is(keyword)) {
            continue;
        }
        for (const node_type& child : node.children) {
            if (!child.keyword_is(wkt::kw::AUTHORITY) || child.values.size() != 2) {
                continue;
            }
            if (child.value(0) == authority_name && child.value_as_int(1) == code) {
                found = node;
                return true;
            }
        }
    }
    error_text += "Not enough parameters in authorized definition.";
    return false;
}

bool wkt_reader::read_spheroid_by_authority(const std::vector<std::string>& texts, const std::string& authority_name,
                                            int32_t code, datum_ellipsoid& ellipsoid)
{
    node_type node;
    return find_authorized_definition(wkt::kw::SPHEROID, authority_name, code, texts, node) &&
           read_spheroid(node, ellipsoid);
}

bool wkt_reader::read_primem_by_authority(const std::vector<std::string>& texts, const std::string& authority_name,
                                          int32_t code, datum_meridian& meridian)
{
    node_type node;
    return find_authorized_definition(wkt::kw::PRIMEM, authority_name, code, texts, node) &&
           read_primem(node, meridian);
}

} // namespace Vexlo::geo2
