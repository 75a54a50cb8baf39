/*
 * Keeps a table of prime meridians in the form in which each is defined and turns its entries into
 * objects whose longitude is in radians. The unit on such an object tells how the definition was
 * written, not what the longitude field holds. The lookup by code builds the whole table and scans
 * the result, while the lookup by name scans the raw table and builds only the match. A miss gives
 * a meridian at 2 pi, which callers have to recognise.
 */
#include "geo2/items/datum_meridian.h"

#include "foundation/base/format.h"
#include "foundation/text/string_compare.h"
#include "geo2/items/dms.h"

#include <cmath>
#include <cstring>

namespace Vexlo::geo2 {

bool prime_meridian::operator==(const prime_meridian& other) const
{
    // Longitudes are not wrapped to one turn, so the undefined marker at 2 pi stays different from
    // Greenwich at 0, although both name the same direction.
    return std::fabs(longitude - other.longitude) < unit_factor_tolerance;
}

namespace {
// The process-wide Greenwich, built before main and only copied afterwards.
const datum_meridian greenwich_instance;

// Tells how a table value is read: grad_radians marks a value already converted to radians whose
// reported unit is still the grad.
enum class definition_unit { degree, grad_radians, sexagesimal };

struct meridian_entry {
    const char* name;
    double definition;
    definition_unit unit;
    const char* authority_name;
    int code;
};

// Sexagesimal values pack degrees, minutes and seconds as D.MMSSsss with trailing zeros dropped:
// Ferro's -17.4 means 17 degrees 40 minutes west, not 17.4 degrees.
const meridian_entry catalogue[] = {
    {"Greenwich", 0.0, definition_unit::degree, "EPSG", 8901},
    {"Lisbon", -9.0754862, definition_unit::sexagesimal, "EPSG", 8902},
    // Paris is defined as 2.5969213 grad and stored directly in radians.
    {"Paris", 0.04079234439015428, definition_unit::grad_radians, "EPSG", 8903},
    {"Bogota", -74.04513, definition_unit::sexagesimal, "EPSG", 8904},
    // EPSG's value since its 2020 correction (-3 41' 14.55"; it was -3 41' 16.58").
    {"Madrid", -3.411455, definition_unit::sexagesimal, "EPSG", 8905},
    {"Rome", 12.27084, definition_unit::sexagesimal, "EPSG", 8906},
    {"Bern", 7.26225, definition_unit::sexagesimal, "EPSG", 8907},
    {"Jakarta", 106.482779, definition_unit::sexagesimal, "EPSG", 8908},
    {"Ferro", -17.4, definition_unit::sexagesimal, "EPSG", 8909},
    {"Brussels", 4.220471, definition_unit::sexagesimal, "EPSG", 8910},
    {"Stockholm", 18.03298, definition_unit::sexagesimal, "EPSG", 8911},
    {"Athens", 23.4258815, definition_unit::sexagesimal, "EPSG", 8912},
    {"Oslo", 10.43225, definition_unit::sexagesimal, "EPSG", 8913},
    {"Paris RGS", 2.201395, definition_unit::sexagesimal, "EPSG", 8914},
    {"Copenhagen", 12.34399, definition_unit::sexagesimal, "EPSG", 1026},
    {"Amsterdam", 4.530195, definition_unit::sexagesimal, "VEXLO", 8920},
};

datum_meridian build(const meridian_entry& e)
{
    double longitude = 0.0;
    unit_of_measure unit = unit_degree();
    switch (e.unit) {
    case definition_unit::degree:
        // Taken without conversion; Greenwich is the one entry of this kind, and its 0 is the same
        // in degrees and radians.
        longitude = e.definition;
        break;
    case definition_unit::grad_radians:
        longitude = e.definition;
        unit = unit_grad();
        break;
    case definition_unit::sexagesimal:
        // Unpacks to decimal degrees, then divides by the degrees in a radian. Lisbon's -9.0754862
        // is 9 degrees 7 minutes 54.862 seconds west, or -9.1319061 degrees, stored as about
        // -0.1593818.
        longitude = sexagesimal_dms_to_degrees(e.definition) / 57.29577951308232;
        unit = unit_sexagesimal_dms();
        break;
    }
    datum_meridian m(e.name, prime_meridian(longitude));
    // Has to follow construction, because the constructor sets the unit to degrees.
    m.set_unit(unit);
    m.authority.name = e.authority_name;
    m.authority.code = e.code;
    return m;
}
} // namespace

unit_of_measure unit_sexagesimal_dms()
{
    // The factor is that of a plain degree, so it applies only after a packed value has been
    // unpacked to decimal degrees.
    unit_of_measure u("sexagesimal dms", "dms", 0.017453292519943295, 2);
    u.authority.name = "EPSG";
    u.authority.code = 9110;
    return u;
}

datum_meridian::datum_meridian() : datum_meridian("Greenwich", 0.0)
{
    authority.name = "EPSG";
    authority.code = 8901;
}

datum_meridian::datum_meridian(std::string meridian_name, double longitude_radians)
    : prime_meridian(longitude_radians), geodetic_item(std::move(meridian_name))
{
    set_default_unit();
}

datum_meridian::datum_meridian(std::string meridian_name, const prime_meridian& meridian)
    : datum_meridian(std::move(meridian_name), meridian.longitude)
{
}

datum_meridian& datum_meridian::operator=(const datum_meridian& other)
{
    if (this != &other) {
        prime_meridian::operator=(other);
        geodetic_item::operator=(other);
    }
    return *this;
}

std::string datum_meridian::parameter_text(int id) const
{
    // The longitude is printed in radians even when the unit reported beside it is degree, grad or
    // packed dms. The name answers to identifier 12; the general name identifier 4 falls through
    // to the unknown text.
    switch (id) {
    case parameter_authority_name: return authority.name;
    case parameter_authority_code: return std::to_string(authority.code);
    case parameter_meridian_name: return name;
    case parameter_meridian_longitude: return to_string_fixed(longitude, 10);
    case parameter_unit_name: return unit.name;
    case parameter_unit_factor: return to_string_fixed(unit.factor, 15);
    default: return "unknown parameter";
    }
}

void datum_meridian::set_default_unit()
{
    unit = unit_degree();
    complete_unit();
}

void datum_meridian::set_default_area()
{
    area = world_area();
    validate_area();
}

datum_meridian datum_meridian::undefined(const std::string& text)
{
    return datum_meridian(text, undefined_meridian_longitude);
}

datum_meridian datum_meridian::from_epsg_code(int code)
{
    // Saves building the table for codes it cannot hold. An entry with a code outside these bounds
    // would not be found until the test is widened. Only the number is compared, so 8920 finds
    // Amsterdam although its authority is not EPSG.
    if ((code > 8900 && code <= 8920) || code == 1026) {
        for (datum_meridian& entry : builtin_meridians()) {
            if (entry.authority.code == code) {
                return entry;
            }
        }
    }
    return undefined(std::string());
}

datum_meridian datum_meridian::from_name(const std::string& text)
{
    if (!text.empty()) {
        // The name itself first, else the longest catalogue name the text contains ("Paris
        // RGS" contains "Paris" as well).
        const meridian_entry* best = nullptr;
        for (const meridian_entry& entry : catalogue) {
            if (equals(text, entry.name, true)) {
                return build(entry);
            }
            // The strict comparison lets the earlier entry win a tie: a text holding both "Lisbon"
            // and "Madrid", six letters each, gives Lisbon.
            if (contains(text, entry.name, true) &&
                (best == nullptr || std::strlen(entry.name) > std::strlen(best->name))) {
                best = &entry;
            }
        }
        if (best != nullptr) {
            return build(*best);
        }
    }
    return undefined(text);
}

datum_meridian greenwich() { return greenwich_instance; }

std::vector<datum_meridian> builtin_meridians()
{
    std::vector<datum_meridian> out;
    out.reserve(std::size(catalogue));
    for (const meridian_entry& e : catalogue) {
        out.push_back(build(e));
    }
    return out;
}

} // namespace Vexlo::geo2
