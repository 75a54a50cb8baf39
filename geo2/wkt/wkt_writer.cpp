/*
 * Builds the leaf nodes and PARAMETER children of a WKT tree and prints them. The overloads that
 * return bool fill a node; those that return a string print that node or, for spheroids, prime
 * meridians and units in compact form, assemble the same text directly. The add_ helpers build a
 * local node and move it into the parent, leaving the parent alone when there is nothing to write.
 * The settings are shared: mode selects own units with UNIT children, pretty the indented print,
 * and extra_decimals feeds the number formatting.
 */
#include "geo2/wkt/wkt_writer.h"

#include "foundation/text/number_parse.h"
#include "geo2/items/position_item.h"
#include "geo2/wkt/wkt_keywords.h"
#include "geo2/wkt/wkt_number.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace Vexlo::geo2 {

namespace {

using wkt::wkt_object;


// Clears values and children as well as the keyword, so a node can be used again without carrying
// over old content.
void reset(wkt_object& node, const std::string& keyword)
{
    node.clear();
    node.keyword = keyword;
}

// The local time of writing as yyyymmddThhmmss.
std::string timestamp_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct, so concurrent writers do not share the static
    // buffer of localtime.
    if (localtime_r(&now, &local) == nullptr) {
        throw std::runtime_error("could not convert calendar time to local time");
    }
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0: the values 124 and 0 print as 202401.
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// The compact text of the leaf nodes written straight to a string, the same bytes as a node
// built and printed: KEYWORD[value,...,CHILD], a quote inside a quoted text written twice.
void append_quoted(std::string& out, const std::string& text)
{
    // A text of a"b comes out as "a""b", so an inner quote cannot be taken for the end of the
    // text.
    out += '"';
    for (const char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
}

void append_unquoted(std::string& out, const std::string& text)
{
    // An empty text adds no comma either. This lets the result of write_unit be passed straight
    // in: a unit that is not written leaves no empty place in the list.
    if (!text.empty()) {
        out += ',';
        out += text;
    }
}

void append_authority(std::string& out, const authority& a)
{
    // The same test as in write_authority for nodes; the two must agree, or compact and indented
    // output would differ in content.
    if (a.code <= 0 || a.name.empty()) {
        return;
    }
    out += ',';
    out += wkt::kw::AUTHORITY;
    out += '[';
    append_quoted(out, a.name);
    out += ',';
    append_quoted(out, std::to_string(a.code));
    out += ']';
}

} // namespace

// The value is printed as passed, with no unit conversion. The name is quoted and the number is
// not; the returned reference is the node passed in.
wkt_object& make_parameter(wkt_object& node, const std::string& name, double value, const wkt::precision& policy)
{
    reset(node, wkt::kw::PARAMETER);
    node.add_value(name);
    node.add_unquoted_value(wkt::format_number(value, policy));
    return node;
}

// Returns a reference to one of the arguments, so both must outlive its use. The second is handed
// back without being checked, also when the factor of the first is NaN.
const unit_of_measure& first_valid_unit(const unit_of_measure& a, const unit_of_measure& b)
{
    return a.factor > unit_factor_tolerance && !a.name.empty() ? a : b;
}

std::string wkt_writer::print(const wkt_object& node) const
{
    return node.to_text(pretty);
}

// --- Leaf nodes --------------------------------------------------------------------------------

bool wkt_writer::write_spheroid(const datum_ellipsoid& ellipsoid, wkt_object& node) const
{
    reset(node, wkt::kw::SPHEROID);
    node.add_value(ellipsoid.name);
    // The axis is stored in base units. With a unit factor of 0.3048, an axis of 6378137 is
    // written as about 20925646.325459, followed by its UNIT; outside mode 1 it stays 6378137 and
    // no UNIT is added.
    if (mode == 1) {
        node.add_unquoted_value(format_number(ellipsoid.semi_major_axis / ellipsoid.unit.factor, 6));
    } else {
        node.add_unquoted_value(format_number(ellipsoid.semi_major_axis, 4));
    }
    node.add_unquoted_value(format_number(ellipsoid.inverse_flattening(), 10));
    if (mode == 1) {
        add_unit(ellipsoid.unit, node);
    }
    add_authority(ellipsoid.authority, node);
    return true;
}

bool wkt_writer::write_primem(const datum_meridian& meridian, wkt_object& node) const
{
    reset(node, wkt::kw::PRIMEM);
    node.add_value(meridian.name);
    if (mode == 1) {
        node.add_unquoted_value(format_number(meridian.longitude / meridian.unit.factor, 8));
        add_unit(meridian.unit, node);
    } else {
        // Without a UNIT child the longitude is given in degrees whatever the meridian's own unit:
        // 0.5235987756 radians becomes 30. The -1 selects balanced precision instead of a fixed
        // number of decimals.
        node.add_unquoted_value(format_number(meridian.longitude * degrees_per_radian, -1));
    }
    add_authority(meridian.authority, node);
    return true;
}

bool wkt_writer::write_unit(const unit_of_measure& unit, wkt_object& node) const
{
    // The comparison with 1.0 is exact. A nameless unit with another factor is still written,
    // under a placeholder name, so that its factor is not lost.
    if (unit.name.empty() && unit.factor == 1.0) {
        return false;
    }
    reset(node, wkt::kw::UNIT);
    // Only the exact spelling "metre" is changed; other names pass through as they are.
    node.add_value(unit.name == "metre" ? std::string("meter")
                   : unit.name.empty()  ? std::string("***UNKNOWN NAME***")
                                        : unit.name);
    node.add_unquoted_value(format_number(unit.factor, 16));
    add_authority(unit.authority, node);
    return true;
}

bool wkt_writer::write_authority(const authority& a, wkt_object& node) const
{
    if (a.code <= 0 || a.name.empty()) {
        return false;
    }
    reset(node, wkt::kw::AUTHORITY);
    node.add_value(a.name);
    node.add_value(std::to_string(a.code));
    return true;
}

bool wkt_writer::write_area(const area_of_use<double>& area, wkt_object& node) const
{
    // Written as negated comparisons so that a NaN bound is refused too. Equal bounds pass, so an
    // area may shrink to a line or a point.
    if (!(area.east >= area.west) || !(area.north >= area.south)) {
        return false;
    }
    reset(node, wkt::kw::AREA);
    node.add_value(area.name.empty() ? std::string("Area") : area.name);
    wkt_object box;
    box.keyword = wkt::kw::BBOX;
    // The order west, east, south, north is that of the output and differs from the order in which
    // the area is stored.
    for (double v : {area.west, area.east, area.south, area.north}) {
        box.add_unquoted_value(format_number(v, -1));
    }
    node.add_child(std::move(box));
    add_authority(area.authority, node);
    return true;
}

bool wkt_writer::write_metadata(const wkt_metadata& record, wkt_object& node) const
{
    if (record.version == 0.0) {
        return false;
    }
    // Filled apart from the caller's node and moved in at the end, so a false answer or an
    // exception from timestamp_now leaves that node as it was.
    wkt_object out;
    out.keyword = wkt::kw::METADATA;
    out.add_value(record.name);
    add_number_parameter("version", record.version, out);
    // The code is written only together with a source; a record without a source loses its code.
    if (!record.source.empty()) {
        add_text_parameter("source", record.source, out);
        add_number_parameter("code", record.code, out);
    }
    // Without a stored timestamp the current time is used, so writing the same record twice can
    // give different texts.
    add_text_parameter("timestamp", record.timestamp.empty() ? timestamp_now() : record.timestamp, out);
    if (record.epoch != 0.0) {
        add_unit_parameter("t", record.epoch, unit_year(), out);
    }
    // An unnamed area is skipped here, so the fallback name in write_area does not come into play.
    // A named area with unusable bounds is left out without failing the record.
    if (!record.area.name.empty()) {
        wkt_object area;
        if (write_area(record.area, area)) {
            out.add_child(std::move(area));
        }
    }
    if (!record.comment.empty()) {
        add_text_parameter("comment", record.comment, out);
    }
    // Type 0 is a real type and is written; a negative one means none.
    if (record.type >= 0) {
        add_text_parameter("type", metadata_type_name(record.type), out);
    }
    node = std::move(out);
    return true;
}

// The compact forms of the three leaves below go straight to text (they are written for every
// system of a catalogue); the indented form goes through the node and its formatter.
std::string wkt_writer::write_spheroid(const datum_ellipsoid& ellipsoid) const
{
    if (pretty) {
        wkt_object node;
        return write_spheroid(ellipsoid, node) ? print(node) : std::string();
    }
    // Decimals, mode handling and order of parts repeat those of the node overload; a change to
    // one must be made in the other.
    std::string out;
    out.reserve(128);
    out += wkt::kw::SPHEROID;
    out += '[';
    append_quoted(out, ellipsoid.name);
    append_unquoted(out, mode == 1 ? format_number(ellipsoid.semi_major_axis / ellipsoid.unit.factor, 6)
                                   : format_number(ellipsoid.semi_major_axis, 4));
    append_unquoted(out, format_number(ellipsoid.inverse_flattening(), 10));
    if (mode == 1) {
        // Here pretty is false, so write_unit returns its compact form, which fits inside this
        // text.
        append_unquoted(out, write_unit(ellipsoid.unit));
    }
    append_authority(out, ellipsoid.authority);
    out += ']';
    return out;
}

std::string wkt_writer::prime_meridian_to_wkt(const datum_meridian& meridian) const
{
    if (pretty) {
        wkt_object node;
        return write_primem(meridian, node) ? print(node) : std::string();
    }
    std::string out;
    out.reserve(96);
    out += wkt::kw::PRIMEM;
    out += '[';
    append_quoted(out, meridian.name);
    if (mode == 1) {
        append_unquoted(out, format_number(meridian.longitude / meridian.unit.factor, 8));
        append_unquoted(out, write_unit(meridian.unit));
    } else {
        append_unquoted(out, format_number(meridian.longitude * degrees_per_radian, -1));
    }
    append_authority(out, meridian.authority);
    out += ']';
    return out;
}

std::string wkt_writer::write_unit(const unit_of_measure& unit) const
{
    if (pretty) {
        wkt_object node;
        return write_unit(unit, node) ? print(node) : std::string();
    }
    // Returns before the keyword is written, so the caller gets an empty text and not an empty
    // UNIT.
    if (unit.name.empty() && unit.factor == 1.0) {
        return {};
    }
    std::string out;
    out.reserve(64);
    out += wkt::kw::UNIT;
    out += '[';
    append_quoted(out, unit.name == "metre" ? std::string("meter")
                       : unit.name.empty()  ? std::string("***UNKNOWN NAME***")
                                            : unit.name);
    append_unquoted(out, format_number(unit.factor, 16));
    append_authority(out, unit.authority);
    out += ']';
    return out;
}

std::string wkt_writer::write_authority(const authority& a) const
{
    wkt_object node;
    return write_authority(a, node) ? print(node) : std::string();
}

std::string wkt_writer::write_area(const area_of_use<double>& area) const
{
    wkt_object node;
    return write_area(area, node) ? print(node) : std::string();
}

std::string wkt_writer::write_metadata(const wkt_metadata& record) const
{
    wkt_object node;
    return write_metadata(record, node) ? print(node) : std::string();
}

// --- Children ----------------------------------------------------------------------------------

void wkt_writer::add_authority(const authority& a, wkt_object& parent) const
{
    // A separate node is needed because write_authority clears what it fills; handing it the
    // parent would erase the parent.
    wkt_object node;
    if (write_authority(a, node)) {
        parent.add_child(std::move(node));
    }
}

void wkt_writer::add_unit(const unit_of_measure& unit, wkt_object& parent) const
{
    wkt_object node;
    if (write_unit(unit, node)) {
        parent.add_child(std::move(node));
    }
}

void wkt_writer::add_text_parameter(const std::string& name, const std::string& text, wkt_object& parent) const
{
    wkt_object node;
    node.keyword = wkt::kw::PARAMETER;
    node.add_value(name);
    node.add_value(text);
    parent.add_child(std::move(node));
}

// The unit sets only the precision and the UNIT child. The value is not divided by the factor, so
// it must already be expressed in that unit.
void wkt_writer::add_unit_parameter(const std::string& name, double value, const unit_of_measure& unit,
                                    wkt_object& parent) const
{
    wkt_object node;
    make_parameter(node, name, value, wkt::unit_based_precision(unit, extra_decimals));
    add_unit(unit, node);
    parent.add_child(std::move(node));
}

void wkt_writer::add_rate_parameter(const std::string& name, double value, const unit_of_measure& unit,
                                    wkt_object& parent) const
{
    wkt_object node;
    // With the default extra_decimals of 3 the policy receives 6.
    make_parameter(node, name, value, wkt::unit_based_precision(unit, extra_decimals + 3));
    add_unit(unit, node);
    parent.add_child(std::move(node));
}

void wkt_writer::add_unit_parameter_if_full(const std::string& name, double value, const unit_of_measure& unit,
                                            wkt_object& parent) const
{
    wkt_object node;
    make_parameter(node, name, value, wkt::unit_based_precision(unit, extra_decimals));
    // Outside mode 1 the unit still governs the precision, though it does not appear in the
    // output.
    if (mode == 1) {
        add_unit(unit, node);
    }
    parent.add_child(std::move(node));
}

void wkt_writer::add_number_parameter(const std::string& name, double value, wkt_object& parent) const
{
    wkt_object node;
    make_parameter(node, name, value, wkt::balanced_precision(extra_decimals));
    parent.add_child(std::move(node));
}

// When write_unit declines the unit, the PARAMETER is still appended with its name alone.
void wkt_writer::add_parameter_unit(const std::string& name, const unit_of_measure& unit, wkt_object& parent) const
{
    wkt_object node;
    node.keyword = wkt::kw::PARAMETER;
    node.add_value(name);
    add_unit(unit, node);
    parent.add_child(std::move(node));
}

void wkt_writer::add_accuracy(double value, const unit_of_measure& unit, wkt_object& parent) const
{
    // The negated test drops NaN as well as negative values; an accuracy of exactly 0 is written.
    if (!(value >= 0.0)) {
        return;
    }
    wkt_object node;
    make_parameter(node, "transformation_accuracy", value, wkt::balanced_precision(extra_decimals));
    add_unit(unit, node);
    parent.add_child(std::move(node));
}

void wkt_writer::add_axis(const std::string& name, const std::string& direction, wkt_object& parent) const
{
    wkt_object node;
    node.keyword = wkt::kw::AXIS;
    node.add_value(name);
    // The direction is a bare word, giving for example AXIS["Easting",EAST], so it must not
    // contain commas or brackets.
    node.add_unquoted_value(direction);
    parent.add_child(std::move(node));
}

// --- Numbers and units -------------------------------------------------------------------------

std::string wkt_writer::format_number(double value, int32_t decimals) const
{
    return wkt::format_number(value, decimals, extra_decimals);
}

std::string wkt_writer::format_number_text(const std::string& text) const
{
    // The text is converted to a double with 0.0 as the default, then printed afresh, so its
    // original digits and notation are not kept.
    return wkt::format_number(to_double_or_default(text, 0.0), -1, extra_decimals);
}

unit_of_measure wkt_writer::unit_of_kind(const unit_item& item, int32_t kind)
{
    return resolve_unit(item.unit, kind);
}

} // namespace Vexlo::geo2
