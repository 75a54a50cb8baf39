/*
 * Implements the horizontal datum as a value that can be copied, compared and turned into an
 * operation. Comparison centres on the matches overload that takes a list of texts: its mode
 * selects whether names, axes, the meridian or a combination of them must agree. The is_ tests
 * call it with a built-in reference datum and then filter the outcome by the beginning of this
 * datum's own name. Of the built-in datums, WGS 84 and the default one are created on first use
 * and kept, while GRS 1980 is built anew on each call.
 */
#include "geo2/operations/geodetic_datum.h"

#include "foundation/text/number_parse.h"
#include "foundation/text/string_compare.h"
#include "geo2/operations/datum_operations.h"

#include <cmath>

namespace Vexlo::geo2 {

void datum_item::set_authority(const std::string& authority_name, const std::string& code_text)
{
    identity.authority.name = authority_name;
    identity.authority.code = to_int_or_default(code_text, -1);
}

geodetic_datum::geodetic_datum() : ellipsoid(default_datum_ellipsoid()), meridian(greenwich())
{
    set_default_unit();
}

// The one name goes to both the reference system and the datum identity; a caller that needs them
// to differ changes one afterwards, as the built-in datums do.
geodetic_datum::geodetic_datum(std::string datum_name, const datum_ellipsoid& e, const datum_meridian& m)
    : geodetic_item(datum_name), datum_item(datum_name), ellipsoid(e), meridian(m)
{
    set_default_unit();
}

geodetic_datum::geodetic_datum(const datum_ellipsoid& e, const datum_meridian& m)
    : geodetic_datum(e.name, e, m)
{
}

// The extra operation is held by a unique_ptr, so a copy needs its own clone; the two datums can
// then reset theirs independently.
geodetic_datum::geodetic_datum(const geodetic_datum& other)
    : operation_builder(), geodetic_item(other), datum_item(other), ellipsoid(other.ellipsoid),
      meridian(other.meridian), extra_operation_(other.extra_operation_ ? other.extra_operation_->clone() : nullptr)
{
}

geodetic_datum& geodetic_datum::operator=(const geodetic_datum& other)
{
    if (this == &other) {
        return *this;
    }
    operation_builder::operator=(other);
    name = other.name;
    status = other.status;
    authority.name = other.authority.name;
    authority.code = other.authority.code;
    unit = other.unit;
    area = other.area;
    identity.name = other.identity.name;
    identity.index = other.identity.index;
    identity.authority.name = other.identity.authority.name;
    identity.authority.code = other.identity.authority.code;
    ellipsoid = other.ellipsoid;
    meridian = other.meridian;
    extra_operation_ = other.extra_operation_ ? other.extra_operation_->clone() : nullptr;
    return *this;
}

std::unique_ptr<geo2::operation> geodetic_datum::create_operation()
{
    return std::make_unique<geodetic_datum_operation>(*this);
}

void geodetic_datum::set_default_unit()
{
    set_unit(unit_degree());
}

void geodetic_datum::set_default_area()
{
    area = world_area();
    validate_area();
}

bool geodetic_datum::operator==(const geodetic_datum& other) const
{
    return ellipsoid == other.ellipsoid && meridian == other.meridian;
}

bool geodetic_datum::matches(const geodetic_datum& other, int mode, double tolerance) const
{
    return matches(std::vector<std::string>{other.name}, other, mode, tolerance);
}

bool geodetic_datum::matches(const std::string& text, const geodetic_datum& other, int mode, double tolerance) const
{
    return matches(std::vector<std::string>{text}, other, mode, tolerance);
}

bool geodetic_datum::matches(const std::vector<std::string>& texts, const geodetic_datum& other, int mode,
                             double tolerance) const
{
    if (mode == 0) {
        return *this == other;
    }
    // The comparison is strict, so a tolerance of 0 rejects even identical axes. With 0.001 m, a
    // difference of 0.0001 m passes and one of 0.001 m does not.
    const bool axes = std::fabs(ellipsoid.semi_major_axis - other.ellipsoid.semi_major_axis) < tolerance &&
                      std::fabs(ellipsoid.semi_minor_axis - other.ellipsoid.semi_minor_axis) < tolerance;
    if (mode == 3) {
        return axes;
    }
    // A hit in either the datum's name or its ellipsoid's name is enough. Modes 0 and 3 have
    // returned by now and so ignore the texts.
    const bool named = contains_all_or_any(name, texts, true, true) ||
                       contains_all_or_any(ellipsoid.name, texts, true, true);
    if (mode == 2) {
        return named;
    }
    if (mode == 4) {
        return named && axes;
    }
    // Reached by mode 1 and by numbers without a branch above: the strictest of the name-based
    // modes, since the meridians must agree as well.
    return named && axes && std::fabs(meridian.longitude - other.meridian.longitude) < radian_tolerance;
}

namespace {

// Narrows a match by the start of the datum's name. Mode 0 asks nothing more, 2 accepts either
// prefix, 3 rejects everything and other modes require the first prefix. A matched datum named
// "ITRF2014" thus passes is_wgs84 in name mode 2 but not in 1.
bool reference_test(const geodetic_datum& datum, bool matched, int name_mode, const char* first, const char* second)
{
    switch (name_mode) {
    case 0:
        return matched;
    case 2:
        return matched && (starts_with(datum.name, first, true) || starts_with(datum.name, second, true));
    case 3:
        return false;
    default:
        return matched && starts_with(datum.name, first, true);
    }
}

} // namespace

bool geodetic_datum::is_wgs84(int name_mode, int match_mode, double tolerance) const
{
    if (name_mode == 3) {
        return false;
    }
    const bool matched = matches(std::vector<std::string>{"WGS", "84"}, wgs84_datum(), match_mode, tolerance);
    return reference_test(*this, matched, name_mode, "WGS", "ITRF");
}

bool geodetic_datum::is_itrf(int name_mode, int match_mode, double tolerance) const
{
    if (name_mode == 3) {
        return false;
    }
    const bool matched = matches(std::vector<std::string>{"GRS", "80"}, grs80_datum(), match_mode, tolerance);
    return reference_test(*this, matched, name_mode, "ITRF", "WGS");
}

bool geodetic_datum::is_grs80(int name_flag, int match_mode, double tolerance) const
{
    bool result = matches(std::vector<std::string>{"GRS", "80"}, grs80_datum(), match_mode, tolerance);
    if (name_flag != 0) {
        // The GRS 1980 and WGS 84 minor axes differ by only about 0.1 mm, so at a tolerance such
        // as 0.001 m the axes cannot separate them and the name has to.
        result = result && !starts_with(name, "ITRF", true) && !starts_with(name, "WGS", true);
    }
    return result;
}

namespace {
geodetic_datum make_wgs84_datum()
{
    geodetic_datum d(default_datum_ellipsoid(), greenwich());
    d.name = "WGS 84";
    // 4326 is the code of the reference system, while 6326 below belongs to the datum identity.
    d.authority.name = "EPSG";
    d.authority.code = 4326;
    d.identity.name = "World Geodetic System 1984 ensemble";
    d.set_authority("EPSG", "6326");
    return d;
}
} // namespace

// Made once: every manager that derives its WGS 84 datum takes a copy.
geodetic_datum wgs84_datum()
{
    static const geodetic_datum made = make_wgs84_datum();
    return made;
}

geodetic_datum grs80_datum()
{
    geodetic_datum d(grs_1980(), greenwich());
    d.name = "GRS 1980";
    d.authority.name = "EPSG";
    d.authority.code = 4019;
    d.identity.name = "Geodetic Reference System 1980";
    d.set_authority("EPSG", "6019");
    return d;
}

const geodetic_datum& default_geodetic_datum()
{
    static const geodetic_datum instance(default_datum_ellipsoid(), greenwich());
    return instance;
}

} // namespace Vexlo::geo2
