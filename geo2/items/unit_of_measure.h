// Units of measure: a name, alias and authority, a kind and the factor to the base unit of
// that kind (metre, radian, unity, second), with the built-in catalogue of units.
#pragma once

#include "geo2/items/items.h"

#include <locale>
#include <string>

namespace Vexlo::geo2 {

// A factor whose magnitude is not above this counts as absent; also the tolerance of
// unit equivalence. It is the double nearest to 0.0001 / 6371007.
inline constexpr double unit_factor_tolerance = 1.5696105811844188e-11;

// Unit kinds. The selectors 11 to 14 of the lookups stand for 1 to 4.
enum unit_kind : int32_t {
    unit_kind_none = 0,
    unit_kind_linear = 1,
    unit_kind_angular = 2,
    unit_kind_scale = 3,
    unit_kind_time = 4,
    unit_kind_special = 10,
};

class unit_of_measure : public authorized_alias_item {
public:
    int32_t kind = 0;
    double factor = 1.0;

    // An unnamed unit; the factor is taken only when its magnitude exceeds the tolerance.
    explicit unit_of_measure(double unit_factor = 1.0, int32_t unit_kind = 0);
    unit_of_measure(std::string unit_name, std::string unit_alias, double unit_factor, int32_t unit_kind);
    unit_of_measure(const unit_of_measure& other);
    unit_of_measure(unit_of_measure&& other) noexcept;
    // The unit assignment rule, for copies and moves alike: the kind is taken only when the
    // source's kind is not 0.
    unit_of_measure& operator=(const unit_of_measure& other);
    unit_of_measure& operator=(unit_of_measure&& other) noexcept;
    ~unit_of_measure() override = default;

    // Compatible kinds (equal, or either 0 or 10) and factors closer than the tolerance.
    bool is_equivalent(const unit_of_measure& other) const;

private:
    void assign_measure(const unit_of_measure& other) noexcept;
};

unit_of_measure unit_meter();
unit_of_measure unit_foot();
unit_of_measure unit_us_survey_foot();
unit_of_measure unit_fathom();
unit_of_measure unit_nautical_mile();
unit_of_measure unit_yard();
unit_of_measure unit_link();
unit_of_measure unit_millimeter();
unit_of_measure unit_unknown();
unit_of_measure unit_radian();
unit_of_measure unit_degree();
unit_of_measure unit_arcminute();
unit_of_measure unit_arcsecond();
unit_of_measure unit_grad();
unit_of_measure unit_microradian();
unit_of_measure unit_milliarcsecond();
unit_of_measure unit_unity();
unit_of_measure unit_part_per_million();
unit_of_measure unit_part_per_billion();
unit_of_measure unit_second();
unit_of_measure unit_year();
unit_of_measure unit_user_defined();
// The linear unit of the survey's own coordinates: "survey unit", factor 1, "VEXLO" 9000.
unit_of_measure unit_survey_unit();

// True when the factor is above the tolerance and the name is not empty.
bool unit_is_defined(const unit_of_measure& unit);

// The built-in unit of the kind group whose factor equals the unit's, else a copy of the unit.
unit_of_measure find_builtin_unit(const unit_of_measure& unit, int32_t kind);

// A completed unit: the unit itself when it is fully identified, the matching built-in, the
// named unit as it is, or the "user defined" placeholder.
unit_of_measure resolve_unit(const unit_of_measure& unit, int32_t kind);

// Same length and every character pair equal after upper-casing with the locale.
bool equals_ignore_case(const std::string& text, const char* literal,
                        const std::locale& locale = std::locale::classic());

} // namespace Vexlo::geo2
