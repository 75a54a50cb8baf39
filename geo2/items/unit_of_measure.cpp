/*
 * Defines how a unit is built, copied and compared, holds the catalogue of built-in units, and
 * finds the catalogue unit for a bare factor. A factor converts to the base unit of its kind:
 * metre, radian, unity or second. find_builtin_unit picks candidates by kind and compares factors,
 * returning its input when nothing fits. resolve_unit builds on that and ends with a user-defined
 * placeholder, so its result has a name or an authority to show.
 */
#include "geo2/items/unit_of_measure.h"

#include <cmath>
#include <cstring>
#include <vector>
#include <numbers>

namespace Vexlo::geo2 {

unit_of_measure::unit_of_measure(double unit_factor, int32_t unit_kind)
{
    // A factor near zero is ignored and the member keeps its default; NaN is ignored too, since
    // the comparison is then false. The absolute value lets negative factors through.
    if (std::fabs(unit_factor) > unit_factor_tolerance) {
        factor = unit_factor;
    }
    if (unit_kind != 0) {
        kind = unit_kind;
    }
}

unit_of_measure::unit_of_measure(std::string unit_name, std::string unit_alias, double unit_factor,
                                 int32_t unit_kind)
    : unit_of_measure(unit_factor, unit_kind)
{
    // A delegating constructor cannot initialise members in its list, so the texts are set here.
    name = std::move(unit_name);
    alias = std::move(unit_alias);
}

// Unlike assignment, construction copies the kind even when it is 0, as there is no earlier kind
// to keep.
unit_of_measure::unit_of_measure(const unit_of_measure& other)
    : authorized_alias_item(other), kind(other.kind), factor(other.factor)
{
}

// The move into the base takes only the base part, so kind and factor of the source can still be
// read afterwards.
unit_of_measure::unit_of_measure(unit_of_measure&& other) noexcept
    : authorized_alias_item(std::move(other)), kind(other.kind), factor(other.factor)
{
}

// Copy and move assignment share one rule: the factor always, the kind only when the
// source has one (an unclassified unit keeps the target's kind).
void unit_of_measure::assign_measure(const unit_of_measure& other) noexcept
{
    factor = other.factor;
    if (other.kind != 0) {
        kind = other.kind;
    }
}

unit_of_measure& unit_of_measure::operator=(const unit_of_measure& other)
{
    assign(other);
    assign_measure(other);
    return *this;
}

unit_of_measure& unit_of_measure::operator=(unit_of_measure&& other) noexcept
{
    move_assign(other);
    // Reading the source after move_assign works because factor and kind belong to this class and
    // the base does not touch them.
    assign_measure(other);
    return *this;
}

bool unit_of_measure::is_equivalent(const unit_of_measure& other) const
{
    // Kinds 0 and 10 on either side match any kind. The relation is therefore not transitive: a
    // unit of factor 1.0 and kind 0 is equivalent to both the metre and the radian, which are not
    // equivalent to each other.
    const bool loose = kind == 0 || kind == 10 || other.kind == 0 || other.kind == 10;
    if (!loose && kind != other.kind) {
        return false;
    }
    return std::fabs(factor - other.factor) < unit_factor_tolerance;
}

namespace {
// Kind comes before factor here, but after it in the constructor. Both are numbers that convert
// silently, so a swapped pair would compile.
unit_of_measure builtin(const char* name, const char* alias, int32_t kind, double factor, int32_t code,
                        const char* authority_name = "EPSG")
{
    unit_of_measure u(name, alias, factor, kind);
    u.authority.name = authority_name;
    u.authority.code = code;
    return u;
}
} // namespace

// One catalogue unit: made on the first call and copied out on every call, since the readers ask
// for the metre and the degree for every definition they read.
#define VEXLO_CATALOGUE_UNIT(function, ...)                                                       \
    unit_of_measure function()                                                                    \
    {                                                                                             \
        static const unit_of_measure made = builtin(__VA_ARGS__);                                 \
        return made;                                                                              \
    }

// The columns are name, alias, kind, factor and code. Each function returns by value, so a caller
// may change the result, as resolve_unit does, without altering the catalogue.
VEXLO_CATALOGUE_UNIT(unit_meter, "meter", "m", 1, 1.0, 9001)
VEXLO_CATALOGUE_UNIT(unit_foot, "foot", "ft", 1, 0.3048, 9002)
VEXLO_CATALOGUE_UNIT(unit_us_survey_foot, "US survey foot", "ftUS", 1, 0.304800609601219, 9003)
VEXLO_CATALOGUE_UNIT(unit_fathom, "fathom", "fm", 1, 1.8288, 9014)
VEXLO_CATALOGUE_UNIT(unit_nautical_mile, "nautical mile", "NM", 1, 1852.0, 9030)
VEXLO_CATALOGUE_UNIT(unit_yard, "yard", "yd", 1, 0.9144, 9096)
VEXLO_CATALOGUE_UNIT(unit_link, "link", "lk", 1, 0.201168, 9098)
VEXLO_CATALOGUE_UNIT(unit_millimeter, "millimeter", "mm", 1, 0.001, 1025)
VEXLO_CATALOGUE_UNIT(unit_unknown, "unknown", "??", 1, 0.01, 1033)
VEXLO_CATALOGUE_UNIT(unit_radian, "radian", "rad", 2, 1.0, 9101)
VEXLO_CATALOGUE_UNIT(unit_degree, "degree", "\xC2\xB0", 2, std::numbers::pi / 180.0, 9102)
VEXLO_CATALOGUE_UNIT(unit_arcminute, "arcminute", "'", 2, std::numbers::pi / 180.0 / 60.0, 9103)
VEXLO_CATALOGUE_UNIT(unit_arcsecond, "arcsecond", "\"", 2, std::numbers::pi / 180.0 / 3600.0, 9104)
VEXLO_CATALOGUE_UNIT(unit_grad, "grad", "gon", 2, std::numbers::pi / 200.0, 9105)
VEXLO_CATALOGUE_UNIT(unit_microradian, "microradian", "\xC2\xB5rad", 2, 1e-06, 9109)
VEXLO_CATALOGUE_UNIT(unit_milliarcsecond, "milliarcsecond", "mas", 2, std::numbers::pi / 648000000.0, 1031)
VEXLO_CATALOGUE_UNIT(unit_unity, "unity", " ", 3, 1.0, 9201)
VEXLO_CATALOGUE_UNIT(unit_part_per_million, "part per million", "ppm", 3, 1e-06, 9202)
VEXLO_CATALOGUE_UNIT(unit_part_per_billion, "part per billion", "ppb", 3, 1e-09, 1028)
VEXLO_CATALOGUE_UNIT(unit_second, "second", "s", 4, 1.0, 1040)
VEXLO_CATALOGUE_UNIT(unit_year, "year", "yr", 4, 31556925.445, 1029)
VEXLO_CATALOGUE_UNIT(unit_user_defined, "user defined", "user", 1, 1.0, 9999, "VEXLO")
VEXLO_CATALOGUE_UNIT(unit_survey_unit, "survey unit", "", 1, 1.0, 9000, "VEXLO")

#undef VEXLO_CATALOGUE_UNIT

bool unit_is_defined(const unit_of_measure& unit)
{
    // The sign counts here: a negative factor, which the constructor accepts, does not make a
    // defined unit.
    return unit.factor > unit_factor_tolerance && !unit.name.empty();
}

unit_of_measure find_builtin_unit(const unit_of_measure& unit, int32_t kind)
{
    // The negated comparison also catches NaN, which a test for <= would let through.
    if (!(unit.factor > unit_factor_tolerance)) {
        return unit;
    }
    using factory = unit_of_measure (*)();
    // Function pointers rather than units, so that the loop can recognise the US survey foot by
    // its address.
    std::vector<factory> candidates;
    // Only the argument is consulted, not unit.kind. Kinds such as 0 and 10 have no list and
    // return the input.
    switch (kind) {
    case 1:
    case 11:
        candidates = {unit_meter, unit_millimeter, unit_foot, unit_us_survey_foot, unit_nautical_mile,
                      unit_unknown, unit_fathom, unit_yard, unit_link};
        break;
    case 2:
    case 12:
        candidates = {unit_radian, unit_microradian, unit_degree, unit_arcminute, unit_arcsecond,
                      unit_milliarcsecond, unit_grad};
        break;
    case 3:
    case 13:
        candidates = {unit_unity, unit_part_per_million, unit_part_per_billion};
        break;
    case 4:
    case 14:
        candidates = {unit_second, unit_year};
        break;
    default:
        return unit;
    }
    for (factory make : candidates) {
        unit_of_measure candidate = make();
        // The catalogue gives the US survey foot to 15 digits, while 1200/3937 differs from it by
        // about 2e-16, so equality would miss it. The tolerance cannot reach the ordinary foot,
        // which is 6e-7 away. The other units need the identical double.
        const bool match = make == unit_us_survey_foot ? std::fabs(candidate.factor - unit.factor) < 1e-13
                                                       : candidate.factor == unit.factor;
        if (match) {
            return candidate;
        }
    }
    return unit;
}

unit_of_measure resolve_unit(const unit_of_measure& unit, int32_t kind)
{
    // A unit with an authority and an alias is already complete and is returned without looking at
    // kind or factor.
    if (unit.authority.code >= 0 && !unit.authority.name.empty() && !unit.alias.empty()) {
        return unit;
    }
    unit_of_measure found = find_builtin_unit(unit, kind);
    // A failed search returns the input, so the authority tells the cases apart. An input with an
    // authority but no alias also leaves here when nothing matched.
    if (found.authority.code >= 0 && !found.authority.name.empty()) {
        return found;
    }
    if (!unit.name.empty()) {
        return unit;
    }
    // Starts from factor 1.0 and kind 1, which remain when the input factor is near zero or the
    // kind argument is 0.
    unit_of_measure placeholder = unit_user_defined();
    if (std::fabs(unit.factor) > unit_factor_tolerance) {
        placeholder.factor = unit.factor;
    }
    if (kind != 0) {
        placeholder.kind = kind;
    }
    // Removes VEXLO 9999, so the placeholder does not pass for a catalogue unit; the name "user
    // defined" stays.
    placeholder.authority.name.clear();
    placeholder.authority.code = -1;
    return placeholder;
}

bool equals_ignore_case(const std::string& text, const char* literal, const std::locale& locale)
{
    const size_t n = std::strlen(literal);
    // Comparing lengths first also keeps literal[i] within bounds in the loop.
    if (text.size() != n) {
        return false;
    }
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    for (size_t i = 0; i < n; ++i) {
        // Folds one char at a time, so a letter that UTF-8 stores in several bytes is not folded
        // as a whole.
        if (ctype.toupper(text[i]) != ctype.toupper(literal[i])) {
            return false;
        }
    }
    return true;
}

} // namespace Vexlo::geo2
