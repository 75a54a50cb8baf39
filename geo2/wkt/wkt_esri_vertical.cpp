/*
 * Turns ESRI's vertical coordinate systems into WKT 1 nodes within a tree that is already parsed.
 * The walk over a definition descends into compound systems and hands each VERTCS to the
 * conversion, which checks name, datum, unit and parameters first and builds the new node only
 * after all of them pass. What the checks learn (the datum node, whether it is ellipsoidal, the
 * axis direction) lives in locals; failures leave through the messages string and a false result.
 */
#include "geo2/wkt/wkt_esri_vertical.h"

#include "foundation/text/number_parse.h"
#include "geo2/wkt/wkt_keywords.h"
#include "geo2/wkt/wkt_parameter.h"

#include <cmath>
#include <limits>

namespace Vexlo::geo2::wkt {

namespace {

// VERT_DATUM types of WKT 1 (OGC 01-009): heights above an ellipsoid, heights above a geoid.
const std::string type_ellipsoidal = "2002";
// Kept as text because it is written bare into the node: VERT_DATUM["name",2005].
const std::string type_geoidal = "2005";

// The first direct child of exactly that keyword; null when none.
const wkt_object* esri_child(const wkt_object& node, const std::string& keyword)
{
    for (const wkt_object& child : node.children) {
        if (child.keyword == keyword) {
            return &child;
        }
    }
    return nullptr;
}

// The value of a VERTCS parameter as a number; false for a missing or unreadable value.
bool esri_parameter_number(const wkt_object& parameter, double& number)
{
    // Value 0 is the parameter's name, value 1 its number. NaN stands for text that cannot be
    // read, so the finite test below refuses it together with infinities.
    number = to_double_or_default(parameter.value(1), std::numeric_limits<double>::quiet_NaN());
    return std::isfinite(number);
}

} // namespace

bool is_esri_vertical_system(const wkt_object& node) { return node.keyword == VERTCS; }

bool esri_vertical_to_vert_cs(const wkt_object& esri, wkt_object& vert_cs, std::string& messages)
{
    if (!is_esri_vertical_system(esri)) {
        messages += "Not of type VERTCS.";
        return false;
    }
    if (esri.values.empty()) {
        messages += "No parameters detected in VERTCS parameter list.";
        return false;
    }
    // Heights above a vertical datum, or above the ellipsoid of a geodetic datum.
    const wkt_object* datum = esri_child(esri, VDATUM);
    // VDATUM wins when both are present: the right side of the && runs only without one, and it
    // assigns datum as well as telling the kind. With neither node datum stays null for the next
    // check.
    const bool ellipsoidal = datum == nullptr && (datum = esri_child(esri, kw::DATUM)) != nullptr;
    if (datum == nullptr) {
        messages += "VERTCS " + esri.name() + " has no VDATUM or DATUM: its heights refer to nothing.";
        return false;
    }
    if (datum->values.empty()) {
        messages += "No parameters detected in " + datum->keyword + " parameter list of VERTCS.";
        return false;
    }
    // The unit's factor (metres per unit) is what the heights are read with, so it must be
    // written, finite and positive; the unit's name is not trusted over it.
    if (const wkt_object* unit = esri_child(esri, kw::UNIT); unit != nullptr) {
        const double factor = unit->values.size() < 2
                                  ? std::numeric_limits<double>::quiet_NaN()
                                  : to_double_or_default(unit->value(1), std::numeric_limits<double>::quiet_NaN());
        // Catches NaN, infinity, 0 and negative factors. A VERTCS with no UNIT at all passes, and
        // its result then has no UNIT either.
        if (!(std::isfinite(factor) && factor > 0.0)) {
            messages += "VERTCS unit " + unit->name() + " has no positive finite factor" +
                        (unit->values.size() < 2 ? std::string() : " (" + unit->value(1) + ")") + ".";
            return false;
        }
    }
    // Up unless a Direction says otherwise. Of repeated Directions the last one counts, though
    // each is checked.
    int direction = 1;
    for (const wkt_object& child : esri.children) {
        if (child.keyword != kw::PARAMETER) {
            continue;
        }
        const std::string key = wkt_parameter_key(child.name());
        double number = 0.0;
        if (key == "vertical_shift") {
            if (!esri_parameter_number(child, number) || number != 0.0) {
                messages += "VERTCS with a Vertical_Shift of " + child.value(1) +
                            " is not supported: only heights without a shift (0) are read.";
                return false;
            }
        } else if (key == "direction") {
            // Exact comparison is enough, as 1 and -1 have exact doubles: "1.0" passes, 0.5 is
            // refused.
            if (!esri_parameter_number(child, number) || (number != 1.0 && number != -1.0)) {
                messages += "VERTCS Direction " + child.value(1) + " is neither 1 (heights) nor -1 (depths).";
                return false;
            }
            direction = number > 0.0 ? 1 : -1;
        } else {
            messages += "Unknown parameter " + child.name() + " in VERTCS.";
            return false;
        }
    }

    // Built aside and moved out at the end, so a refused node leaves the caller's vert_cs as it
    // was.
    wkt_object out;
    out.keyword = kw::VERT_CS;
    out.add_value(esri.name());
    if (datum != nullptr) {
        wkt_object vert_datum;
        vert_datum.keyword = kw::VERT_DATUM;
        vert_datum.add_value(datum->name());
        vert_datum.add_unquoted_value(ellipsoidal ? type_ellipsoidal : type_geoidal);
        // Only the datum's name, type and AUTHORITY are carried over; the SPHEROID of a DATUM is
        // left behind.
        if (const wkt_object* code = esri_child(*datum, kw::AUTHORITY)) {
            vert_datum.add_child(*code);
        }
        out.add_child(std::move(vert_datum));
    }
    if (const wkt_object* unit = esri_child(esri, kw::UNIT)) {
        out.add_child(*unit);
    }
    wkt_object axis;
    axis.keyword = kw::AXIS;
    // Direction -1 gives "Depth" and DOWN for either kind of datum; only upward axes tell
    // ellipsoidal from gravity-related.
    axis.add_value(direction < 0 ? "Depth" : ellipsoidal ? "Ellipsoidal height" : "Gravity-related height");
    axis.add_unquoted_value(direction < 0 ? kw::DOWN : kw::UP);
    out.add_child(std::move(axis));
    if (const wkt_object* code = esri_child(esri, kw::AUTHORITY)) {
        out.add_child(*code);
    }
    vert_cs = std::move(out);
    return true;
}

bool esri_vertical_systems_to_vert_cs(wkt_object& root, std::string& messages)
{
    bool all = true;
    for (wkt_object& child : root.children) {
        // The recursive call stands left of the && so that it runs even after an earlier failure;
        // swapped, later compounds would stay unconverted.
        if (child.keyword == kw::COMPD_CS) {
            // A compound system written with ESRI's vertical part inside.
            all = esri_vertical_systems_to_vert_cs(child, messages) && all;
            continue;
        }
        if (!is_esri_vertical_system(child)) {
            continue;
        }
        // A separate object, because child is still being read while the result is built; it is
        // overwritten only on success.
        wkt_object vertical;
        if (esri_vertical_to_vert_cs(child, vertical, messages)) {
            child = std::move(vertical);
        } else {
            all = false;
        }
    }
    return all;
}

} // namespace Vexlo::geo2::wkt
