// The plain reference ellipsoid: two axes in metres, the constants derived from them once at
// construction, and the radii of curvature and mean radii. Angles are radians.
#pragma once

namespace Vexlo::geo2 {

class ellipsoid {
public:
    double semi_major_axis = 0.0;
    double semi_minor_axis = 0.0;
    double flattening = 0.0;
    double eccentricity = 0.0;
    double second_eccentricity = 0.0;
    double eccentricity_squared = 0.0;
    double second_eccentricity_squared = 0.0;

    // A non-positive (or not-a-number) inverse flattening gives a sphere of radius a.
    ellipsoid(double a, double inverse_flattening);
    ellipsoid(const ellipsoid&) = default;
    ellipsoid& operator=(const ellipsoid&) = default;
    virtual ~ellipsoid() = default;

    static ellipsoid from_axes(double a, double b);
    static ellipsoid from_eccentricity(double a, double e2);

    // Both axes within 1e-4 m.
    bool operator==(const ellipsoid& other) const;
    bool operator!=(const ellipsoid& other) const { return !(*this == other); }
    bool axes_within(const ellipsoid& other, double tolerance) const;

    double inverse_flattening() const { return flattening == 0.0 ? 0.0 : 1.0 / flattening; }

    double meridian_radius(double phi) const;
    double meridian_radius_sin(double s) const;
    double prime_vertical_radius(double phi) const;
    double prime_vertical_radius_sin(double s) const;
    double parallel_radius(double phi) const;
    double parallel_radius_sin(double s) const;
    double curvature_ratio(double phi) const;
    double curvature_ratio_sin(double s) const;
    double w_factor(double s) const;
    double v_factor(double c) const;
    double gaussian_radius(double phi) const;
    double gaussian_radius_sin(double s) const;
    double azimuth_radius(double phi, double alpha) const;
    double geocentric_radius(double phi) const;
    double height_reduction_factor(double phi, double h) const;
    double quarter_meridian() const;
    double mean_axis_radius() const;
    double mean_radius() const;
    double authalic_radius() const;
    double volumetric_radius() const;
    double rectifying_radius() const;

protected:
    ellipsoid() = default;
};

double b_from_inverse_flattening(double a, double inverse_flattening);
double inverse_flattening_from_axes(double a, double b);
double flattening_from_axes(double a, double b);
// An inverse flattening of exactly 0 gives 1 here (and an infinite second eccentricity).
double eccentricity_from_inverse_flattening(double inverse_flattening, bool squared);
double second_eccentricity_from_inverse_flattening(double inverse_flattening, bool squared);

} // namespace Vexlo::geo2
