/*
 * Decides whether the numbers in a datum-shift record are usable, and describes the first one that
 * is not. The shift type is looked at first, because types that take no values from the record
 * pass without a field being read. For the rest, one checker walks the main record, then the
 * centre and the rates when they are given, and keeps the first problem it meets. Later checks
 * leave that text alone, so the order of the calls decides which message the caller sees. An empty
 * result means no objection.
 */
#include "geo2/setup_records/shift_checks.h"

#include "geo2/setup_records/projection_checks.h"
#include "geo2/setup_records/record_map.h"
#include "geo2/setup_records/shift_codes.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace Vexlo::geo2::db {

namespace {

std::string value_text(double v)
{
    // Ten significant digits with sign, point and exponent take at most 17 characters, so the
    // buffer holds any double.
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// The first problem found, in the order the checks are made.
class value_checker {
public:
    value_checker(double metres_per_unit, double turn) : metres_(metres_per_unit), turn_(turn) {}
    const std::string& problem() const { return problem_; }

    void translations(const std::string& r, size_t at, const char* what)
    {
        for (size_t i = 0; i < 3 && problem_.empty(); ++i) {
            const double v = field<double>(r, at + 8 * i);
            if (!std::isfinite(v)) {
                problem_ = std::string(what) + " is not a number (" + value_text(v) + ")";
            } else if (!(std::fabs(v * metres_) <= largest_shift_translation)) {
                // The limit applies in metres, so the unit matters: at 0.3048 m per unit, 3e12
                // units are 9.144e11 m and pass, while 4e12 are 1.2192e12 m and fail. A product
                // that overflows to infinity fails here too.
                problem_ = std::string(what) + " (" + value_text(v * metres_) + " m) is beyond " +
                           value_text(largest_shift_translation) + " m";
            }
        }
    }
    void rotations(const std::string& r, size_t at, const char* what)
    {
        for (size_t i = 0; i < 3 && problem_.empty(); ++i) {
            const double v = field<double>(r, at + 8 * i);
            if (!std::isfinite(v)) {
                problem_ = std::string(what) + " is not a number (" + value_text(v) + ")";
            } else if (!(std::fabs(v) <= turn_)) {
                problem_ = std::string(what) + " (" + value_text(v) + ") is more than a turn";
            }
        }
    }
    void scale(const std::string& r, size_t at, const char* what)
    {
        const double v = field<double>(r, at);
        if (!problem_.empty()) {
            return;
        }
        // The value is in parts per million: 20 gives a factor of 1.00002. A rate passes through
        // the same test, as if one year's change were applied to a factor of 1.
        if (!std::isfinite(v)) {
            problem_ = std::string(what) + " is not a number (" + value_text(v) + ")";
        } else if (!usable_scale_factor(1.0 + v * 1e-6)) {
            problem_ = std::string(what) + " (" + value_text(v) + " ppm) gives a scale factor not from " +
                       value_text(smallest_scale_factor) + " to " + value_text(largest_scale_factor);
        }
    }

private:
    double metres_;
    double turn_;
    std::string problem_;
};

} // namespace

bool shift_type_uses_values(int32_t type)
{
    // Types not listed, unknown codes included, fall to the default and have their values checked.
    switch (type) {
    case shift_north_sea:
    case shift_nadcon:
    case shift_harn:
    case shift_ostn02:
    case shift_ntv2:
    case shift_ostn15:
    case shift_pseudo_rd:
    case 4:
    case 5:
    case 8:
    case 13:
    case 14:
    case 15:
        return false;
    default:
        return true;
    }
}

std::string shift_record_problem(int32_t type, const std::string& record, const std::string* centre,
                                 const std::string* rates, double metres_per_unit)
{
    if (!shift_type_uses_values(type)) {
        return {};
    }
    // One turn in the record's rotation unit: micro-radians or arc-seconds.
    const double turn = field<int32_t>(record, 12) == 1 ? 2e6 * std::numbers::pi : 1296000.0;
    // The turn chosen from the main record's unit flag (1296000 arc-seconds or about 6283185
    // micro-radians) bounds the rotation rates as well.
    value_checker check(metres_per_unit, turn);
    check.translations(record, 32, "a translation");
    // For a Molodensky shift the companions are ignored even when the caller passes them.
    if (type != shift_molodensky) {
        check.rotations(record, 56, "a rotation");
        check.scale(record, 80, "the scale change");
        if (centre != nullptr) {
            check.translations(*centre, 16, "a coordinate of the centre");
        }
        if (rates != nullptr) {
            check.translations(*rates, 32, "a translation rate");
            check.rotations(*rates, 56, "a rotation rate");
            check.scale(*rates, 80, "the scale change's rate");
        }
    }
    return check.problem();
}

} // namespace Vexlo::geo2::db
