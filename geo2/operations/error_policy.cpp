/*
 * Builds the message for a position that an operation refuses and turns the policy mode into an
 * outcome, so that the message set first becomes the text of a later exception.
 */
#include "geo2/operations/error_policy.h"

#include "geo2/operations/geo_error.h"
#include "geo2/operations/operation.h"

#include <limits>

namespace Vexlo::geo2 {

void error_policy::set_input_error(const position_item& given, const position_item& expected, const operation& op)
{
    message_ = "Invalid Input in operation: ";
    message_ += operation::kind_name(op.kind());
    message_ += ", input: ";
    message_ += given.text();
    message_ += ", expected: ";
    message_ += expected.text();
}

point3 error_policy::apply(const point3& p, bool height_only) const
{
    point3 result = p;
    if (mode_ == 2) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // With height_only set, {5, 6, 7} becomes {5, 6, NaN}; otherwise all three values become
        // NaN.
        result.z = nan;
        if (!height_only) {
            result.x = nan;
            result.y = nan;
        }
    } else if (mode_ == 3) {
        throw geo_error(message_.empty() ? std::string("Unknown error") : message_);
    }
    return result;
}

} // namespace Vexlo::geo2
