/*
 * Builds a catalogue of named ellipsoids and finds entries in it by code or by name. The factory
 * functions share one helper that stamps the metre and the EPSG code on an entry, and the list
 * function gathers their results behind the default WGS 84. Both lookups scan that list and return
 * copies; a miss gives a marker object with axes of -1 rather than an error, so callers have to
 * test for it.
 */
#include "geo2/items/datum_ellipsoid.h"

#include "foundation/base/format.h"
#include "foundation/text/string_compare.h"

namespace Vexlo::geo2 {

namespace {
datum_ellipsoid catalogue_entry(datum_ellipsoid entry, int code)
{
    entry.set_default_unit();
    entry.set_unit(unit_meter());
    entry.authority.name = "EPSG";
    entry.authority.code = code;
    return entry;
}

datum_ellipsoid by_flattening(const char* name, double a, double inverse_flattening, int code)
{
    return catalogue_entry(datum_ellipsoid(name, a, inverse_flattening), code);
}

// For ellipsoids defined by two axes, with the flattening derived from them: Clarke 1866 has a - b
// = 21622.6 m, so its inverse flattening is 6378206.4 / 21622.6, about 294.9787.
datum_ellipsoid by_axes(const char* name, double a, double b, int code)
{
    return catalogue_entry(datum_ellipsoid(name, ellipsoid::from_axes(a, b)), code);
}

bool name_holds_all(const std::string& text, const std::vector<std::string>& parts)
{
    return contains_all_or_any(text, parts, true, true);
}

// The process-wide WGS 84, built before main and only copied afterwards.
const datum_ellipsoid wgs84_instance = datum_ellipsoid();
} // namespace

namespace {
// What the default constructor makes, made once: every transformation holds two default
// ellipsoids and every datum node starts from one, so each is a copy of this.
const datum_ellipsoid& default_ellipsoid_prototype()
{
    static const datum_ellipsoid made = [] {
        // This has to use a constructor that takes arguments: the default one copies this very
        // object and would re-enter its initialisation.
        datum_ellipsoid e("WGS 84", ellipsoid(6378137.0, 298.257223563));
        e.authority.name = "EPSG";
        e.authority.code = 7030;
        return e;
    }();
    return made;
}
} // namespace

datum_ellipsoid::datum_ellipsoid() : datum_ellipsoid(default_ellipsoid_prototype()) {}

datum_ellipsoid::datum_ellipsoid(std::string ellipsoid_name, double a, double inverse_flattening)
    : ellipsoid(a, inverse_flattening), geodetic_item(std::move(ellipsoid_name))
{
    // A virtual call inside a constructor runs this class's version, so an override in a derived
    // class has no effect here.
    set_default_unit();
}

datum_ellipsoid::datum_ellipsoid(std::string ellipsoid_name, const ellipsoid& geometry)
    : ellipsoid(geometry), geodetic_item(std::move(ellipsoid_name))
{
    set_default_unit();
}

// The class has no data members of its own, so assigning the two bases copies everything; a member
// added later must be assigned here too.
datum_ellipsoid& datum_ellipsoid::operator=(const datum_ellipsoid& other)
{
    if (this != &other) {
        ellipsoid::operator=(other);
        geodetic_item::operator=(other);
    }
    return *this;
}

bool datum_ellipsoid::matches(const std::string& text, const datum_ellipsoid& other, int mode, double tolerance) const
{
    return matches(std::vector<std::string>{text}, other, mode, tolerance);
}

bool datum_ellipsoid::matches(const std::vector<std::string>& texts, const datum_ellipsoid& other, int mode,
                              double tolerance) const
{
    // Mode 0 ignores the texts and the tolerance, 2 ignores the other ellipsoid, and 3 ignores the
    // texts. The choice matters for WGS 84 against GRS 1980: their semi-minor axes differ by about
    // 0.000105 m, just over the fixed 0.0001 m of mode 0, while mode 3 with a tolerance of 0.001
    // accepts either as the other.
    switch (mode) {
    case 0:
        return *this == other;
    case 2:
        return name_holds_all(name, texts);
    case 3:
        return axes_within(other, tolerance);
    default:
        return name_holds_all(name, texts) && axes_within(other, tolerance);
    }
}

bool datum_ellipsoid::is_wgs84(int mode, double tolerance) const
{
    return matches(std::vector<std::string>{"WGS", "84"}, wgs84_instance, mode, tolerance);
}

bool datum_ellipsoid::is_grs80(int mode, double tolerance) const
{
    return matches(std::vector<std::string>{"GRS", "80"}, grs_1980(), mode, tolerance);
}

std::string datum_ellipsoid::parameter_text(int id) const
{
    switch (id) {
    case parameter_authority_name: return authority.name;
    case parameter_authority_code: return std::to_string(authority.code);
    case parameter_name: return name;
    case parameter_semi_major_axis: return to_string_fixed(semi_major_axis, 4);
    case parameter_semi_minor_axis: return to_string_fixed(semi_minor_axis, 4);
    case parameter_flattening: return to_string_fixed(flattening, 10);
    case parameter_inverse_flattening: return to_string_fixed(inverse_flattening(), 10);
    case parameter_eccentricity: return to_string_fixed(eccentricity, 10);
    case parameter_second_eccentricity: return to_string_fixed(second_eccentricity, 10);
    case parameter_unit_name: return unit.name;
    case parameter_unit_factor: return to_string_fixed(unit.factor, 15);
    // Also the answer for the meridian identifiers 12 and 13, which share the enumeration.
    default: return "unknown parameter";
    }
}

void datum_ellipsoid::set_default_unit()
{
    unit = unit_meter();
    complete_unit();
}

void datum_ellipsoid::set_default_area()
{
    area = world_area();
    validate_area();
}

// The geometry is built from harmless values and then overwritten field by field, because the
// shape values are stored and would not follow a changed axis. Two undefined ellipsoids compare
// equal whatever their names, since equality looks at the axes alone.
datum_ellipsoid datum_ellipsoid::undefined(const std::string& text)
{
    datum_ellipsoid out(text, ellipsoid(1.0, 0.0));
    out.semi_major_axis = -1.0;
    out.semi_minor_axis = -1.0;
    out.flattening = out.eccentricity = out.second_eccentricity = 0.0;
    out.eccentricity_squared = out.second_eccentricity_squared = 0.0;
    return out;
}

datum_ellipsoid datum_ellipsoid::from_epsg_code(int code)
{
    // Codes of 0 or less skip the scan. Otherwise the whole list is built anew on each call, so
    // keep the result rather than repeating the lookup in a loop.
    if (code > 0) {
        for (datum_ellipsoid& entry : builtin_ellipsoids()) {
            if (entry.authority.code == code) {
                return entry;
            }
        }
    }
    return undefined(std::string());
}

datum_ellipsoid datum_ellipsoid::from_name(const std::string& text)
{
    if (text.empty()) {
        return undefined(text);
    }
    // The parts are looked for separately, so "WGS 1984" matches as well as "WGS 84". This test
    // comes first and wins when a text also names GRS 80.
    if (name_holds_all(text, {"WGS", "84"})) {
        return default_datum_ellipsoid();
    }
    // Names of reference frames stand for their ellipsoid here: "ETRS89" and "NAD83" give GRS
    // 1980, whereas "NAD27" passes on to the catalogue scan and ends up undefined.
    if (name_holds_all(text, {"GRS", "80"}) || contains(text, "ITRF", true) || contains(text, "ETRS", true) ||
        contains(text, "ETRF", true) || name_holds_all(text, {"NAD", "83"})) {
        return grs_1980();
    }
    // The text must contain the full catalogue name, not the reverse: "Bessel 1841 ellipsoid" is
    // found, "Bessel" alone is not.
    for (datum_ellipsoid& entry : builtin_ellipsoids()) {
        if (contains(text, entry.name, true)) {
            return entry;
        }
    }
    return undefined(text);
}

// Copies a namespace-level constant, so it must not be called from another source file's static
// initialisers; the default constructor builds its prototype on first use and has no such limit.
datum_ellipsoid default_datum_ellipsoid() { return wgs84_instance; }
datum_ellipsoid grs_1980() { return by_flattening("GRS 1980", 6378137.0, 298.257222101, 7019); }
datum_ellipsoid airy_1830() { return by_flattening("Airy 1830", 6377563.396, 299.3249646, 7001); }
datum_ellipsoid airy_modified_1849() { return by_flattening("Airy Modified 1849", 6377340.189, 299.3249646, 7002); }
datum_ellipsoid bessel_1841() { return by_flattening("Bessel 1841", 6377397.155, 299.1528128, 7004); }
datum_ellipsoid clarke_1866() { return by_axes("Clarke 1866", 6378206.4, 6356583.8, 7008); }
// The three Clarke 1880 variants differ slightly in shape, with inverse flattenings of about
// 293.4660, 293.465 and 293.4663, so a name lookup needs the bracketed part to choose one.
datum_ellipsoid clarke_1880_ign() { return by_axes("Clarke 1880 (IGN)", 6378249.2, 6356515.0, 7011); }
datum_ellipsoid clarke_1880_rgs() { return by_flattening("Clarke 1880 (RGS)", 6378249.145, 293.465, 7012); }
datum_ellipsoid clarke_1880_arc() { return by_flattening("Clarke 1880 (Arc)", 6378249.145, 293.4663077, 7013); }
datum_ellipsoid everest_1830_1967()
{
    return by_flattening("Everest 1830 (1967 Definition)", 6377298.556, 300.8017, 7016);
}
datum_ellipsoid international_1924() { return by_flattening("International 1924", 6378388.0, 297.0, 7022); }
datum_ellipsoid krassowsky_1940() { return by_flattening("Krassowsky 1940", 6378245.0, 298.3, 7024); }

// Both lookups see only what is listed here and take the first match, so a new ellipsoid has to be
// added to this list as well as given a factory function.
std::vector<datum_ellipsoid> builtin_ellipsoids()
{
    return {datum_ellipsoid(), grs_1980(),        airy_1830(),         airy_modified_1849(),
            bessel_1841(),     clarke_1866(),     clarke_1880_ign(),   clarke_1880_rgs(),
            clarke_1880_arc(), everest_1830_1967(), international_1924(), krassowsky_1940()};
}

} // namespace Vexlo::geo2
