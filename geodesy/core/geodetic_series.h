// Numerical toolbox of the classic geodesy: ellipsoid parameters, the UTM zone rule, packed
// sexagesimal degrees, angle folding, geodesics (a series solution on the auxiliary sphere of
// reduced latitudes), spherical trigonometry, the intersection of two geodesics, covariance
// rotation, complex arithmetic, the latitude functions of the projections and the Gauss
// conformal sphere. Angles are radians unless a name says degrees; lengths are in the unit of
// the ellipsoid they come from.
#pragma once

#include <cstdint>

struct sDatumEllipsoid;

namespace geodesy {
// A latitude at least this far from the equator (pi/2 - 2e-5) counts as polar.
inline constexpr double kPolarLimit = 1.5707763267948966;
// 0.1 mm on a sphere of radius 6 371 007 m.
inline constexpr double kAngularTolerance = 1.5696105811844188e-11;
// 0.1 um on the same sphere: the tolerance the datum transformation passes to the geodesics.
inline constexpr double kFineTolerance = 1.5696105811844187e-14;
} // namespace geodesy

double SemiMinorAxis(double a, double inverse_f);     // a when 1/f is 0
double InverseFlattening(double a, double b);         // 0 for a sphere
double Flattening(double a, double b);                // 0 for a sphere
double FirstEccentricity(double inverse_f, int squared); // e (squared flag 0) or e^2; 1.0 for 1/f 0
double SecondEccentricity(double inverse_f, int squared); // +inf for 1/f 0
// The UTM zone (1..60) whose central meridian is lambda0 (degrees, -180..360, within 0.001 of a
// whole degree 3 + 6k); -999 otherwise. Central meridians 183..357 are zones 1..30.
int32_t UtmZoneFromCentralMeridian(double lambda0_degrees);
double CentralMeridianFromUtmZone(int32_t zone); // degrees; -999.0 outside 1..60
double PackedDmsToDegrees(double value);          // DDD.MMSSsss
void NormaliseAngle2Pi(double& angle);            // [0, 2pi), one step
void NormaliseAnglePi(double& angle);             // (-pi, pi], one step

// kind 0: arc length in units of b; kind 1: longitude correction; other kinds 0.
double GeodesicSeries(int kind, double ep2, double a_over_b, double cos_alpha0, double sigma1, double sigma2,
                      double tolerance);
void GeodesicDirect(const sDatumEllipsoid& e, double phi1, double lambda1, double alpha1, double s, double tolerance,
                    double* phi2, double* lambda2, double* alpha21);
// False when the longitude iteration does not converge within its 25 passes (near-antipodal
// points): the outputs are then left unwritten instead of holding unconverged values.
bool GeodesicInverse(const sDatumEllipsoid& e, double phi1, double lambda1, double phi2, double lambda2,
                     double tolerance, double* s, double* alpha12, double* alpha21);
void SphericalDirect(double phi1, double lambda1, double azimuth, double sigma, double* phi2, double* lambda2,
                     double* alpha21);
void SphericalInverse(double phi1, double lambda1, double phi2, double lambda2, double* sigma, double* alpha12,
                      double* alpha21);
// Line A through (a1, a2) and line B through (b1, b2), each point {latitude, longitude}; the
// selector (> 0: the first point, else the second) names each line's reference point. The
// estimate {latitude, longitude} is refined in place. Returns 0.
int GeodesicIntersection(const sDatumEllipsoid& e, const double a1[2], const double a2[2], const double b1[2],
                         const double b2[2], int selector_a, int selector_b, double estimate[2]);

double DotProduct(int n, const double* x, const double* y);
// Packed A B A^T of an n x n matrix A (row by row) and packed symmetric B (lower triangle).
void SymmetricTransform(int n, const double* a, const double* b_packed, double* result_packed);
void RotateCovarianceToLocal(double longitude, double latitude, const double* packed4, double* result_packed4);
void RotateVariancesToLocal(double longitude, double latitude, const double xyz[3], double neu[3]);

double* ComplexAdd(const double a[2], const double b[2], double result[2]);
double* ComplexSubtract(const double a[2], const double b[2], double result[2]);
double* ComplexMultiply(const double a[2], const double b[2], double result[2]);
double* ComplexDivide(const double a[2], const double b[2], double result[2]);
double* ComplexScale(const double a[2], double factor, double result[2]);

// Latitude functions (e the first eccentricity): the isometric and conformal ones and their inverses
// hold from the equator to the poles (the isometric latitude of a pole is a finite 38 in double
// precision).
double IsometricLatitudeSphere(double phi);
double IsometricLatitude(double phi, double e);
double InverseIsometricLatitudeSphere(double psi);
double InverseIsometricLatitude(double psi, double e);
double ConformalLatitude(double phi, double e);
double InverseConformalLatitude(double chi, double e);
double AuthalicLatitude(double phi, double e, int method); // method >= 6: series
double InverseAuthalicLatitude(double beta, double e, int method);
double AuthalicQ(double phi, double e);
double PolarT(double phi, double e);
// Angle as "D:MM:SS.ssss" with the sign mark of `kind` (0 none, 1 N/S after, 2 E/W after, 3
// leading -/+, 4 leading - or blank). Returns buffer.
char* FormatDms(int kind, double angle, char* buffer, int size);

// The Gauss conformal sphere of an ellipsoid at an origin latitude phi0.
struct ConformalSphere {
    const sDatumEllipsoid* ellipsoid = nullptr;
    double radius = 0.0;
    double n = 0.0;
    double k = 0.0;

    void Setup(const sDatumEllipsoid* e, double phi0);
    double PrimeVerticalRadius(double phi) const;
    void ToSphere(double phi, double lambda, double* chi, double* spherical_lambda) const;
    void FromSphere(double chi, double spherical_lambda, double* phi, double* lambda) const;
};
