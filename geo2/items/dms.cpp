/*
 * Splits an angle in degrees into fields, rounds them with carries, prints coordinate pairs and
 * converts to and from packed numbers. A dms_angle holds the magnitude at three resolutions, in
 * degrees, minutes and seconds, with the sign apart in a flag, so code that joins the fields again
 * must apply the flag last. Conversions to a packed form build such an angle, round it at the
 * matching precision and join its fields. Conversions from a packed form work on the signed number
 * itself, so degrees, minutes and seconds carry the same sign and simply add up.
 */
#include "geo2/items/dms.h"

#include "foundation/base/unicode.h"

#include <boost/format.hpp>

#include <cmath>

namespace Vexlo::geo2 {

// For 12.5078125 this gives 12 whole degrees, 30.46875 decimal minutes, 30 whole minutes and
// 28.125 decimal seconds.
dms_angle::dms_angle(double value)
{
    const double a = std::fabs(value);
    decimal_degrees = a;
    // An angle beyond the unsigned range (or not a number) keeps 0 whole degrees.
    const double whole = std::floor(a);
    degrees = (whole >= 0.0 && whole < 4294967296.0) ? static_cast<uint32_t>(whole) : 0;
    // Millionths of a second of arc; the unsigned 64-bit range holds any angle of interest,
    // and a value beyond it (or not a number) counts as 0 instead of overflowing.
    const double micro = (a - degrees) * 60.0 * 60.0 * 1000000.0;
    // Minutes and seconds are both taken from this one integer, so they cannot disagree, and the
    // decimal seconds stay at or below 59.999999.
    const uint64_t u = (micro >= 0.0 && micro < 1.8e19) ? static_cast<uint64_t>(micro) : 0;
    decimal_seconds = static_cast<double>(u % 60000000u) / 1000000.0;
    seconds = static_cast<uint32_t>(decimal_seconds);
    decimal_minutes = static_cast<double>(u) / 60000000.0;
    minutes = static_cast<uint32_t>(decimal_minutes);
    // The small threshold keeps rounding noise around zero, such as -5e-11, from being marked as
    // south or west.
    negative = value < -1e-10;
}

namespace {
// Halves go away from zero: 0.125 at two decimals becomes 12.5, then 13, then 0.13.
double round_to(double v, int32_t decimals)
{
    const double scale = std::pow(10.0, decimals);
    const double r = std::round(std::fabs(v) * scale);
    return std::copysign(r, v) / scale;
}

// Needs a value of 0 or more, since converting a negative whole number to an unsigned type is
// undefined.
uint32_t half_up(double v) { return static_cast<uint32_t>(std::floor(v + 0.5)); }
} // namespace

// All three decimal fields are rounded, but whole numbers and carries are updated just for the
// chosen precision, so the angle should then be read at that resolution. With precision 3 and
// three decimals, 10 degrees 59 minutes 59.9996 seconds carries twice and becomes 11 degrees 0
// minutes 0 seconds.
void round_dms(dms_angle& angle, int32_t decimals, int32_t precision)
{
    angle.decimal_seconds = round_to(angle.decimal_seconds, decimals);
    if (angle.decimal_seconds >= 60.0) {
        angle.decimal_seconds = 0.0;
        if (precision == 3) {
            angle.seconds = 0;
            if (++angle.minutes >= 60) {
                angle.minutes = 0;
                ++angle.degrees;
            }
            if (angle.degrees >= 360) {
                angle.degrees = 0;
            }
        }
    } else if (precision == 3) {
        angle.seconds = angle.decimal_seconds >= 59.5 ? 0 : half_up(angle.decimal_seconds);
    }

    angle.decimal_minutes = round_to(angle.decimal_minutes, decimals);
    if (angle.decimal_minutes >= 60.0) {
        angle.decimal_minutes = 0.0;
        if (precision == 2) {
            ++angle.degrees;
            angle.minutes = 0;
            if (angle.degrees >= 360) {
                angle.degrees = 0;
            }
        }
    } else if (precision == 2) {
        angle.minutes = angle.decimal_minutes >= 59.5 ? 0 : half_up(angle.decimal_minutes);
    }

    angle.decimal_degrees = round_to(angle.decimal_degrees, decimals);
    if (angle.decimal_degrees >= 360.0) {
        angle.decimal_degrees = 0.0;
        if (precision == 1) {
            angle.degrees = 0;
        }
    } else if (precision == 1) {
        // The whole degrees here are the nearest ones, not the truncated ones: 12.7 at one decimal
        // gives 13, and from 359.5 on the circle starts again at 0.
        angle.degrees = angle.decimal_degrees >= 359.5 ? 0 : half_up(angle.decimal_degrees);
    }
}

dms_point round_dms_point(const dms_point& point, int32_t decimals, int32_t precision)
{
    dms_point out = point;
    round_dms(out.x, decimals, precision);
    round_dms(out.y, decimals, precision);
    return out;
}

void truncate_dms(dms_angle& angle, int32_t decimals)
{
    // With two decimals the half unit is 0.005, so 1.239 becomes 1.234 and a later rounding gives
    // 1.23. The whole-number fields are left alone.
    const double h = 0.5 / std::pow(10.0, decimals);
    for (double* field : {&angle.decimal_degrees, &angle.decimal_minutes, &angle.decimal_seconds}) {
        // Smaller fields stay as they are, because subtracting could take them below zero.
        if (*field > h) {
            *field -= h;
        }
    }
}

dms_point truncate_dms_point(const dms_point& point, int32_t decimals)
{
    dms_point out = point;
    truncate_dms(out.x, decimals);
    truncate_dms(out.y, decimals);
    return out;
}

namespace {
// Numbers 1 to 7 are the latitude fields and 8 to 14 the longitude fields. Boost.Format by default
// throws when the count of arguments fed differs from the highest number, so 14 must stay in step
// with dms_text.
const char* const lat_lon_format = "%1$3d\xC2\xB0%3$02d'%6$06.3f\"%7$s %8$3d\xC2\xB0%10$02d'%13$06.3f\"%14$s";
const char* const lon_lat_format = "%8$3d\xC2\xB0%10$02d'%13$06.3f\"%14$s %1$3d\xC2\xB0%3$02d'%6$06.3f\"%7$s";

// The angle as the texts print it: seconds to three decimals, a rounded 60.000 carried into the
// minute and a minute of 60 into the degree (59'59.9996" prints as the next minute, never 59'60.000").
dms_angle printed(const dms_angle& angle)
{
    dms_angle out = angle;
    // Rounds to the same three decimals the patterns print, so the carry is settled before
    // formatting could show 60.000.
    const double thousandths = std::round(angle.decimal_seconds * 1000.0);
    if (thousandths >= 60000.0) {
        out.decimal_seconds = (thousandths - 60000.0) / 1000.0;
        if (++out.minutes >= 60) {
            out.minutes -= 60;
            ++out.degrees;
        }
    }
    return out;
}

std::string dms_text(const char* pattern, const dms_point& given)
{
    dms_point p = given;
    p.x = printed(given.x);
    p.y = printed(given.y);
    boost::format f(pattern);
    // The feeding order defines the numbers used in both patterns; adding or dropping a field here
    // shifts them.
    f % p.y.degrees % p.y.decimal_degrees % p.y.minutes % p.y.decimal_minutes % p.y.seconds % p.y.decimal_seconds
        % (p.y.negative ? "S" : "N") % p.x.degrees % p.x.decimal_degrees % p.x.minutes % p.x.decimal_minutes
        % p.x.seconds % p.x.decimal_seconds % (p.x.negative ? "W" : "E");
    return f.str();
}
} // namespace

std::string dms_text_lat_lon(const dms_point& point) { return dms_text(lat_lon_format, point); }
std::string dms_text_lon_lat(const dms_point& point) { return dms_text(lon_lat_format, point); }
std::u16string dms_wtext_lat_lon(const dms_point& point) { return utf8_to_utf16(dms_text_lat_lon(point)); }
std::u16string dms_wtext_lon_lat(const dms_point& point) { return utf8_to_utf16(dms_text_lon_lat(point)); }

namespace {
// The digits of a packed value are read from products such as -17.4 * 100, which comes out as
// -1739.9999999999998; truncating that would read 39 minutes and 100 seconds. A nudge far below
// any written decimal, away from zero, keeps the digits as written.
double trunc_digits(double v) { return std::trunc(v + std::copysign(1e-8, v)); }
} // namespace

// 12.3030 splits into 12, 30 and 30 and gives about 12.50833; the negative value splits into -12,
// -30 and -30.
double sexagesimal_dms_to_degrees(double x)
{
    const double d = std::trunc(x);
    const double m = trunc_digits(x * 100.0) - d * 100.0;
    const double s = x * 10000.0 - (d * 10000.0 + m * 100.0);
    return d + m / 60.0 + s / 3600.0;
}

double packed_dms_to_degrees(double x)
{
    const double d = trunc_digits(x / 10000.0);
    const double m = trunc_digits(x / 100.0) - d * 100.0;
    const double s = x - (d * 10000.0 + m * 100.0);
    return d + m / 60.0 + s / 3600.0;
}

// The minutes keep their fraction, so no digits are cut off after the degrees: 12.305 is 12
// degrees and 30.5 minutes.
double sexagesimal_dm_to_degrees(double x)
{
    const double d = std::trunc(x);
    return d + (x * 100.0 - d * 100.0) / 60.0;
}

double packed_dm_to_degrees(double x)
{
    const double d = std::trunc(x / 100.0);
    return d + (x - d * 100.0) / 60.0;
}

double degrees_to_sexagesimal_dms(double degrees, int32_t decimals)
{
    dms_angle a(degrees);
    round_dms(a, decimals, 3);
    // 12.5078125 at three decimals becomes 12 + 0.30 + 0.0028125 = 12.3028125.
    const double v = a.degrees + a.minutes / 100.0 + a.decimal_seconds / 10000.0;
    return a.negative ? -v : v;
}

// The decimals count on the seconds, not on the packed number; 12.3028125 moves four places to
// 123028.125.
double degrees_to_packed_dms(double degrees, int32_t decimals)
{
    return degrees_to_sexagesimal_dms(degrees, decimals) * 10000.0;
}

double degrees_to_sexagesimal_dm(double degrees, int32_t decimals)
{
    dms_angle a(degrees);
    // Precision 2 makes a rounded 60 minutes carry into the degrees, which the sum below relies
    // on.
    round_dms(a, decimals, 2);
    const double v = a.degrees + a.decimal_minutes / 100.0;
    return a.negative ? -v : v;
}

double degrees_to_packed_dm(double degrees, int32_t decimals)
{
    return degrees_to_sexagesimal_dm(degrees, decimals) * 100.0;
}

} // namespace Vexlo::geo2
