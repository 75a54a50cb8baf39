// The description of a known length unit from its factor (metres per unit): the survey-unit
// record carries a name and a factor but no abbreviation, which this lookup supplies.
#pragma once

#include <cstdint>
#include <string>

namespace Vexlo::geo2::db {

struct unit_description {
    bool matched = false;
    std::string name;
    std::string plural;
    std::string abbreviation;
    double factor = 0.0;
    int32_t code = 0;
};

// The first table entry whose factor c satisfies x * 1e-12 > |c - x|; unmatched (empty names,
// code 0) for any other factor, including zero, negative and NaN ones.
unit_description unit_description_from_factor(double metres_per_unit);

} // namespace Vexlo::geo2::db
