/*
 * Derives the shape constants of a reference ellipsoid and computes its radii of curvature and
 * mean radii. The factories turn their input into an inverse flattening and go through the one
 * constructor, so the derived fields agree with the axes. They are not recomputed later, so
 * changing an axis field directly leaves the others stale. The functions with a _sin suffix take
 * the sine of the latitude, for callers that already have it.
 */
#include "geo2/items/ellipsoid.h"

#include <cmath>

namespace Vexlo::geo2 {

ellipsoid::ellipsoid(double a, double inverse_flattening)
    : semi_major_axis(a), semi_minor_axis(a)
{
    if (!(inverse_flattening > 0.0)) {
        // Both axes are already a, and the derived constants keep their initial zeros.
        return;
    }
    flattening = 1.0 / inverse_flattening;
    semi_minor_axis = (1.0 - flattening) * a;
    const double b = semi_minor_axis;
    const double d = a * a - b * b;
    second_eccentricity_squared = d / (b * b);
    eccentricity_squared = d / (a * a);
    eccentricity = std::sqrt(eccentricity_squared);
    second_eccentricity = std::sqrt(second_eccentricity_squared);
}

// For axes 2 and 1, x is 0.5 and the inverse flattening 2. Equal axes pass 0 instead of dividing
// by zero, and a b greater than a gives a negative value, which the constructor turns into a
// sphere of radius a.
ellipsoid ellipsoid::from_axes(double a, double b)
{
    const double x = 1.0 - b / a;
    return ellipsoid(a, x == 0.0 ? 0.0 : 1.0 / x);
}

// With e2 = 0.36 the axis ratio c is 0.8, the flattening 0.2 and the inverse flattening 5.
ellipsoid ellipsoid::from_eccentricity(double a, double e2)
{
    const double c = std::sqrt(1.0 - e2);
    const double x = 1.0 - c;
    return ellipsoid(a, x == 0.0 ? 0.0 : 1.0 / x);
}

bool ellipsoid::operator==(const ellipsoid& other) const
{
    return axes_within(other, 1e-4);
}

// The comparison is strict, so a tolerance of 0 matches nothing, not even the same ellipsoid.
bool ellipsoid::axes_within(const ellipsoid& other, double tolerance) const
{
    return std::fabs(semi_major_axis - other.semi_major_axis) < tolerance &&
           std::fabs(semi_minor_axis - other.semi_minor_axis) < tolerance;
}

// Takes the sine of the latitude, while v_factor takes the cosine. It runs from 1 at the equator
// to b/a at the poles.
double ellipsoid::w_factor(double s) const { return std::sqrt(1.0 - eccentricity_squared * s * s); }

double ellipsoid::v_factor(double c) const
{
    return std::sqrt(1.0 + second_eccentricity_squared * c * c);
}

double ellipsoid::meridian_radius(double phi) const { return meridian_radius_sin(std::sin(phi)); }

// Gives b*b/a at the equator and a*a/b at the poles, where it meets the prime vertical radius.
double ellipsoid::meridian_radius_sin(double s) const
{
    const double w = w_factor(s);
    return semi_major_axis * (1.0 - eccentricity_squared) / (w * w * w);
}

double ellipsoid::prime_vertical_radius(double phi) const { return prime_vertical_radius_sin(std::sin(phi)); }

double ellipsoid::prime_vertical_radius_sin(double s) const { return semi_major_axis / w_factor(s); }

double ellipsoid::parallel_radius(double phi) const { return prime_vertical_radius(phi) * std::cos(phi); }

double ellipsoid::parallel_radius_sin(double s) const
{
    // The root stands in for the cosine of the latitude; a sine even slightly beyond 1 gives not a
    // number.
    return (semi_major_axis / w_factor(s)) * std::sqrt(1.0 - s * s);
}

double ellipsoid::curvature_ratio(double phi) const { return curvature_ratio_sin(std::sin(phi)); }

// Prime vertical radius over meridian radius, with the common factors cancelled; it is 1 at the
// poles.
double ellipsoid::curvature_ratio_sin(double s) const
{
    return (1.0 - eccentricity_squared * s * s) / (1.0 - eccentricity_squared);
}

double ellipsoid::gaussian_radius(double phi) const { return gaussian_radius_sin(std::sin(phi)); }

// The geometric mean of the meridian and prime vertical radii in closed form.
double ellipsoid::gaussian_radius_sin(double s) const
{
    return std::sqrt(1.0 - eccentricity_squared) * semi_major_axis / (1.0 - eccentricity_squared * s * s);
}

// Euler's formula blends the two curvatures: azimuth 0 gives the meridian radius, a right angle
// the prime vertical radius.
double ellipsoid::azimuth_radius(double phi, double alpha) const
{
    const double sa = std::sin(alpha);
    const double t = sa * sa;
    return 1.0 / ((1.0 - t) / meridian_radius(phi) + t / prime_vertical_radius(phi));
}

// Distance from the centre to the surface at geodetic latitude phi: a at the equator, b at the
// poles.
double ellipsoid::geocentric_radius(double phi) const
{
    const double s = std::sin(phi);
    const double c = std::cos(phi);
    const double k = 1.0 - eccentricity_squared;
    return std::sqrt(c * c + k * k * s * s) * semi_major_axis / w_factor(s);
}

double ellipsoid::height_reduction_factor(double phi, double h) const
{
    const double r = gaussian_radius(phi);
    return r / (r + h);
}

double ellipsoid::quarter_meridian() const
{
    const double x = eccentricity_squared;
    // A power series in the squared eccentricity, cut after the fourth power; the factor below is
    // 1/16384, the common denominator of its terms.
    const double series = (((11025.0 * x + 11200.0) * x + 11520.0) * x + 12288.0) * x;
    return (1.0 + series * 6.103515625e-05) * semi_major_axis * (1.0 - x) * 1.5707963267948966;
}

// Equals (a + b) / 2, while mean_radius equals (2a + b) / 3.
double ellipsoid::mean_axis_radius() const { return (1.0 - flattening / 2.0) * semi_major_axis; }

double ellipsoid::mean_radius() const { return (1.0 - flattening / 3.0) * semi_major_axis; }

double ellipsoid::authalic_radius() const
{
    const double e = eccentricity;
    const double e2 = eccentricity_squared;
    return semi_major_axis * std::sqrt(0.5 * (1.0 - ((1.0 - e2) / (2.0 * e)) * std::log((1.0 - e) / (1.0 + e))));
}

// Equals the cube root of a*a*b, the radius of the sphere with the same volume.
double ellipsoid::volumetric_radius() const
{
    return std::pow(1.0 - flattening, 0.3333333333333333) * semi_major_axis;
}

// An approximation from the axes alone, independent of the series in quarter_meridian.
double ellipsoid::rectifying_radius() const
{
    const double a = semi_major_axis;
    const double b = semi_minor_axis;
    return std::pow((std::pow(a, 1.5) + std::pow(b, 1.5)) * 0.5, 0.6666666666666666);
}

double b_from_inverse_flattening(double a, double inverse_flattening)
{
    if (inverse_flattening == 0.0) {
        return a;
    }
    return (1.0 - 1.0 / inverse_flattening) * a;
}

// The exact test for equal axes avoids a division by zero and returns the 0 that stands for a
// sphere.
double inverse_flattening_from_axes(double a, double b) { return a == b ? 0.0 : a / (a - b); }

double flattening_from_axes(double a, double b) { return a == b ? 0.0 : (a - b) / a; }

double eccentricity_from_inverse_flattening(double inverse_flattening, bool squared)
{
    if (inverse_flattening == 0.0) {
        return 1.0;
    }
    const double f = 1.0 / inverse_flattening;
    const double e2 = (2.0 - f) * f;
    return squared ? e2 : std::sqrt(e2);
}

double second_eccentricity_from_inverse_flattening(double inverse_flattening, bool squared)
{
    // Asks for the square to avoid a root that would be squared again: for 5 it is 0.36, giving
    // 0.36 / 0.64 = 0.5625.
    const double e2 = eccentricity_from_inverse_flattening(inverse_flattening, true);
    const double ep2 = e2 / (1.0 - e2);
    return squared ? ep2 : std::sqrt(ep2);
}

} // namespace Vexlo::geo2
