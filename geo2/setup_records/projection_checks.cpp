#include "geo2/setup_records/projection_checks.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace Vexlo::geo2::db {

namespace {

constexpr double pi = std::numbers::pi;
// Rounding of an angle field or a conversion from degrees: 90 degrees is a latitude, 360 a turn.
constexpr double angle_rounding = 1e-12;
// Within this of the equator or a pole (radians) a cone or a cylinder is on it.
constexpr double on_circle = 1e-10;
// A polar stereographic's standard parallel this close to the pole (pi/2 - 2e-5) is the pole,
// where the scale factor is the record's own.
constexpr double polar_parallel_limit = 1.5707763267948966;

std::string number_text(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

std::string degrees_text(double radians) { return number_text(radians * 180.0 / pi) + " degrees"; }

// The first problem found, in the order the checks are made.
class checker {
public:
    explicit checker(const double p[7]) : p_(p) {}
    const std::string& problem() const { return problem_; }

    void finite(int i, const char* what)
    {
        if (problem_.empty() && !std::isfinite(p_[i])) {
            problem_ = std::string("its ") + what + " is not a number (" + number_text(p_[i]) + ")";
        }
    }
    void latitude(int i, const char* what)
    {
        finite(i, what);
        if (problem_.empty() && std::fabs(p_[i]) > pi / 2 + angle_rounding) {
            problem_ = std::string("its ") + what + " (" + degrees_text(p_[i]) + ") lies beyond a pole";
        }
    }
    void angle(int i, const char* what)
    {
        finite(i, what);
        if (problem_.empty() && std::fabs(p_[i]) > 2 * pi + angle_rounding) {
            problem_ = std::string("its ") + what + " (" + degrees_text(p_[i]) + ") is more than a turn";
        }
    }
    void off_pole(int i, const char* what)
    {
        if (problem_.empty() && pi / 2 - std::fabs(p_[i]) < on_circle) {
            problem_ = std::string("its ") + what + " (" + degrees_text(p_[i]) + ") lies at a pole";
        }
    }
    // A cone constant of 0: one standard parallel on the equator, or two symmetric about it.
    void cone(int i, int j)
    {
        if (problem_.empty() && std::fabs(p_[i] + p_[j]) < 2 * on_circle) {
            problem_ = "its standard parallels (" + degrees_text(p_[i]) + " and " + degrees_text(p_[j]) +
                       ") lie symmetric about the equator: the cone is a cylinder";
        }
    }
    void scale(int i)
    {
        finite(i, "scale factor");
        if (problem_.empty() && !usable_scale_factor(p_[i])) {
            problem_ = "its scale factor (" + number_text(p_[i]) + ") is not from " +
                       number_text(smallest_scale_factor) + " to " + number_text(largest_scale_factor);
        }
    }
    void positive(int i, const char* what)
    {
        finite(i, what);
        if (problem_.empty() && !(p_[i] > 0.0)) {
            problem_ = std::string("its ") + what + " (" + number_text(p_[i]) + ") is not above 0";
        }
    }

private:
    const double* p_;
    std::string problem_;
};

} // namespace

bool usable_scale_factor(double k) { return k >= smallest_scale_factor && k <= largest_scale_factor; }

bool projection_kind_uses_scale_factor(int32_t kind, const double parameters[7])
{
    switch (kind) {
    case 11:
    case 18:
    case 19:
    case 22:
        return false;
    case 10:
        return !(polar_stereographic_record(kind, parameters) && std::fabs(parameters[5]) < polar_parallel_limit);
    default:
        return true;
    }
}

std::string projection_record_problem(int32_t kind, const double parameters[7])
{
    if (kind < 1 || kind > 23) {
        return {};
    }
    checker c(parameters);
    if (!polar_stereographic_record(kind, parameters)) {
        c.latitude(0, "latitude of origin");
    }
    c.angle(1, "longitude of origin");
    c.finite(2, "false easting");
    c.finite(3, "false northing");
    if (projection_kind_uses_scale_factor(kind, parameters)) {
        c.scale(4);
    }
    switch (kind) {
    case 5:
    case 20:
        // The one standard parallel is the latitude of origin, held twice: each library reads
        // one of them.
        c.latitude(5, "standard parallel");
        c.off_pole(0, "latitude of origin");
        c.off_pole(5, "standard parallel");
        c.cone(0, 0);
        c.cone(5, 5);
        break;
    case 6:
    case 21:
    case 22:
        c.latitude(5, "first standard parallel");
        c.latitude(6, "second standard parallel");
        c.off_pole(5, "first standard parallel");
        c.off_pole(6, "second standard parallel");
        c.cone(5, 6);
        break;
    case 19:
        c.latitude(5, "first standard parallel");
        c.latitude(6, "second standard parallel");
        c.cone(5, 6);
        break;
    case 7:
        c.off_pole(0, "latitude of origin");
        break;
    case 9:
    case 13:
        c.off_pole(0, "latitude of origin");
        c.angle(5, "azimuth of the initial line");
        c.angle(6, "rectified grid angle");
        break;
    case 10:
        c.latitude(5, "standard parallel");
        break;
    case 14:
    case 18:
        // Their sixth field is unused.
        break;
    case 12:
        c.finite(5, "height of origin");
        c.angle(6, "orientation");
        break;
    case 15:
    case 16:
        c.latitude(5, "standard parallel");
        c.off_pole(5, "standard parallel");
        c.positive(6, "sphere radius");
        break;
    default:
        c.finite(5, "sixth parameter");
        c.finite(6, "seventh parameter");
        break;
    }
    return c.problem();
}

} // namespace Vexlo::geo2::db
