/*
 * Builds the catalogued spheres and finds them again by code or by free text. Both lookups walk a
 * list that is made anew for the call, so a caller gets its own copy and can change it without
 * touching the catalogue. A search without a match does not throw but gives a sphere of radius -1,
 * so callers have to test the radius before calculating with it.
 */
#include "geo2/items/datum_sphere.h"

#include "foundation/base/format.h"
#include "foundation/text/string_compare.h"

#include <cmath>

namespace Vexlo::geo2 {

// This equality is not transitive: two radii 0.00006 m either side of a third both equal it but
// not each other. A radius that is not a number equals nothing.
bool sphere::operator==(const sphere& other) const { return std::fabs(radius - other.radius) < 1e-4; }

namespace {
// The radius is given in metres whatever the unit is, as the nautical entry shows.
datum_sphere entry(const char* name, double radius, const unit_of_measure& unit, const char* authority_name,
                   int code)
{
    datum_sphere s(name, sphere(radius));
    s.set_unit(unit);
    s.authority.name = authority_name;
    s.authority.code = code;
    return s;
}
} // namespace

datum_sphere::datum_sphere(std::string sphere_name, double radius_metres)
    : sphere(radius_metres), geodetic_item(std::move(sphere_name))
{
    // During construction the virtual call stops at this class, so an override further down would
    // not run here.
    set_default_unit();
}

datum_sphere::datum_sphere(std::string sphere_name, const sphere& geometry)
    : datum_sphere(std::move(sphere_name), geometry.radius)
{
}

// Both bases are assigned by hand, so a field added to this class needs its own line here.
datum_sphere& datum_sphere::operator=(const datum_sphere& other)
{
    if (this != &other) {
        sphere::operator=(other);
        geodetic_item::operator=(other);
    }
    return *this;
}

std::string datum_sphere::parameter_text(int id) const
{
    switch (id) {
    case parameter_authority_name: return authority.name;
    case parameter_authority_code: return std::to_string(authority.code);
    case parameter_name: return name;
    case parameter_semi_major_axis:
    case parameter_semi_minor_axis: return to_string_fixed(radius, 4);
    // A sphere has no finite inverse flattening; it is written as zero, the same convention as
    // ellipsoid::inverse_flattening.
    case parameter_flattening:
    case parameter_inverse_flattening:
    case parameter_eccentricity:
    case parameter_second_eccentricity: return "0.0";
    case parameter_unit_name: return unit.name;
    case parameter_unit_factor: return to_string_fixed(unit.factor, 15);
    default: return "unknown parameter";
    }
}

void datum_sphere::set_default_unit()
{
    unit = unit_meter();
    complete_unit();
}

void datum_sphere::set_default_area()
{
    area = world_area();
    validate_area();
}

// Undefined spheres compare equal whatever their text, because equality looks at the radius alone.
datum_sphere datum_sphere::undefined(const std::string& text) { return datum_sphere(text, -1.0); }

datum_sphere datum_sphere::from_epsg_code(int code)
{
    if (code > 0) {
        for (datum_sphere& s : builtin_spheres()) {
            // The temporary list lives until the loop ends, and the return copies the entry out of
            // it.
            if (s.authority.code == code) {
                return s;
            }
        }
    }
    return undefined(std::string());
}

datum_sphere datum_sphere::from_name(const std::string& text)
{
    if (text.empty()) {
        return undefined(text);
    }
    if (contains_all_or_any(text, {"WGS", "84"}, true, true)) {
        return wgs_1984_sphere();
    }
    if (contains_all_or_any(text, {"GRS", "80"}, true, true) || contains(text, "ITRF", true)) {
        return grs_1980_sphere();
    }
    for (datum_sphere& s : builtin_spheres()) {
        if (contains(text, s.name, true)) {
            return s;
        }
    }
    return undefined(text);
}

datum_sphere earth() { return entry("Earth", 6371000.0, unit_meter(), "EPSG", 7035); }
datum_sphere grs_1980_sphere() { return entry("GRS 1980", 6371007.0, unit_meter(), "EPSG", 7048); }
datum_sphere wgs_1984_sphere() { return entry("WGS 1984", 6378137.0, unit_meter(), "EPSG", 7059); }
datum_sphere nautical_sphere() { return entry("Nautical", 6366707.0, unit_nautical_mile(), "VEXLO", 9999); }

std::vector<datum_sphere> builtin_spheres()
{
    // The order matters to from_name, where the first entry whose name is found in the text wins.
    return {earth(), grs_1980_sphere(), wgs_1984_sphere(), nautical_sphere()};
}

} // namespace Vexlo::geo2
