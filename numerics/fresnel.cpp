/*
 * Computes both Fresnel integrals in one call, from a power series for |x| below 1.6 and from an
 * asymptotic form beyond. Both integrals are odd, so the work is done on |x| and the sign is put
 * back at the end. The series coefficients are built on first use and shared by later calls.
 */
#include "numerics/fresnel.h"

#include <cmath>

#include "foundation/base/numeric_basics.h"

using NumericConstants::kHalfPi;

namespace {

constexpr int kSeriesTerms = 11;

// Power-series coefficients in m^4: (-1)^n (pi/2)^(2n) / ((2n)! (4n+1)) for C and
// (-1)^n (pi/2)^(2n+1) / ((2n+1)! (4n+3)) for S, rounded to double once.
struct SeriesCoefficients {
    double c[kSeriesTerms];
    double s[kSeriesTerms];
    SeriesCoefficients()
    {
        double power = 1.0;     // (pi/2)^k
        double factorial = 1.0; // k!
        // One running power and factorial serve both tables: even k fills c, odd k fills s. The
        // first values are c[0] = 1, s[0] = (pi/2) / 3 and c[1] = -(pi/2)^2 / 10.
        for (int k = 0; k < 2 * kSeriesTerms; ++k) {
            if (k > 0) {
                power *= kHalfPi;
                factorial *= k;
            }
            const int n = k / 2;
            const double sign = (n % 2 == 0) ? 1.0 : -1.0;
            if (k % 2 == 0) {
                c[n] = sign * power / (factorial * (4 * n + 1));
            } else {
                s[n] = sign * power / (factorial * (4 * n + 3));
            }
        }
    }
};

const SeriesCoefficients& Series()
{
    // A local static is initialised once, even when several threads make the first call together.
    static const SeriesCoefficients coefficients;
    return coefficients;
}

// Asymptotic auxiliary polynomials in b = 1/x^2, highest power first.
constexpr double kP[12] = {39.06207702,  -102.4339798, 118.5343352,  -78.8035274,
                           32.20380908,  -7.450551455, 0.325206461,  0.325539361,
                           0.000606222,  -0.09676631,  9.34636e-08,  0.318309844};
constexpr double kQ[12] = {-10.89968491, 22.28401942,  -15.10996796, -0.695291507,
                           7.477942354,  -5.199186089, 1.622793598,  -0.046292605,
                           -0.152068115, -4.07292e-05, 0.101321519,  0.0};

// Needs at least one coefficient, highest power first: {2, 3, 4} at x = 10 gives 234.
double Horner(const double* coefficients, int count, double x)
{
    double r = coefficients[0];
    for (int i = 1; i < count; ++i) {
        r = r * x + coefficients[i];
    }
    return r;
}

} // namespace

void FresnelIntegrals(double x, double& c, double& s)
{
    const double m = std::fabs(x);
    const double a = m * m;
    double rc;
    double rs;
    // Zero takes this branch, so the division by a below never meets it. NaN fails the test and
    // comes out as NaN through the other branch.
    if (m < 1.6) {
        const SeriesCoefficients& k = Series();
        const double a2 = a * a;
        double sc = k.c[kSeriesTerms - 1];
        double ss = k.s[kSeriesTerms - 1];
        for (int n = kSeriesTerms - 2; n >= 0; --n) {
            sc = sc * a2 + k.c[n];
            ss = ss * a2 + k.s[n];
        }
        // The sums are polynomials in m^4; C starts at m and S at m^3, so those factors are
        // applied here.
        rc = m * sc;
        rs = a * m * ss;
    } else {
        const double b = 1.0 / a;
        const double f = Horner(kP, 12, b) / m;
        const double g = Horner(kQ, 12, b) / m;
        const double theta = m * kHalfPi * m;
        const double st = std::sin(theta);
        const double ct = std::cos(theta);
        // f and g shrink as m grows, so both integrals swing ever closer around 0.5.
        rc = 0.5 + f * st - g * ct;
        rs = 0.5 - f * ct - g * st;
    }
    if (x < 0.0) {
        rc = -rc;
        rs = -rs;
    }
    c = rc;
    s = rs;
}
