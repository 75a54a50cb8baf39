#include "geodesy/projections/projections.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {
constexpr double kPiTm = std::numbers::pi;
constexpr double kRadToDegTm = 57.29577951308232;
constexpr const char* kBeyondReach =
    "the point lies beyond the reach of the Transverse Mercator series (where it would be more than a "
    "centimetre off)";
constexpr const char* kBeyondPlane =
    "the grid point lies beyond the plane of the Transverse Mercator (past the far side of the equator)";
// The rounding allowed at the plane's edge (radians of xi).
constexpr double kEdge = 1e-12;
} // namespace

ProjTM::ProjTM(const sDatumEllipsoid* ellipsoid) : CProjection(ellipsoid)
{
    const double a = ellipsoid->a;
    const double e2 = ellipsoid->e2;
    e_ = std::sqrt(e2);
    const double f = 1.0 - std::sqrt(1.0 - e2);
    const double n = f / (2.0 - f);
    const Vexlo::geo2::krueger_series series(n);
    c0_ = a * series.radius_factor;
    forward_ = series.forward;
    inverse_ = series.inverse;
    inverse_c0_ = 1.0 / c0_;
    // The reach depends on the ellipsoid's size in metres.
    const double a_metres = a * (ellipsoid->unit > 0.0 ? ellipsoid->unit : 1.0);
    const double reach = Vexlo::geo2::krueger_series_reach(n, a_metres);
    reach_tanh_ = std::tanh(reach);
    reach_sinh_ = std::sinh(reach);
    reach_grid_eta_ = Vexlo::geo2::krueger_grid_reach(n, a_metres);
    const double e4 = e2 * e2;
    const double e6 = e4 * e2;
    const double e8 = e4 * e4;
    chi_to_phi_[0] = e2 / 2 + 5 * e4 / 24 + e6 / 12 + 13 * e8 / 360;
    chi_to_phi_[1] = 7 * e4 / 48 + 29 * e6 / 240 + 811 * e8 / 11520;
    chi_to_phi_[2] = 7 * e6 / 120 + 81 * e8 / 1120;
    chi_to_phi_[3] = 4279 * e8 / 161280;
    if (e_ <= 0.1) {
        // With s = sin(phi) and w = e atanh(e s): tan(chi) = tan(phi) cosh(w) - sec(phi) sinh(w)
        // = tan(phi) (cosh(w) - sinh(w) / s), and the bracket is an even series in s. w = sum
        // e^(k+1) s^k / k over odd k; cosh and sinh of it from the exponential's terms w^j / j!,
        // all with positive coefficients. The bracket is kept to s^14; its coefficients fall by
        // about e^2 / 1.2 a step, so the first one left out is near 2e-21 on WGS 84 and below
        // 1e-19 for e up to 0.1.
        constexpr int kTerms = 18;
        double w[kTerms] = {};
        double e_power = e2;
        for (int k = 1; k < kTerms; k += 2) {
            w[k] = e_power / k;
            e_power *= e2;
        }
        double power[kTerms] = {1.0};
        double cosh_w[kTerms] = {1.0};
        double sinh_w[kTerms] = {};
        for (int j = 1; j < kTerms; ++j) {
            double next[kTerms] = {};
            for (int a = 0; a < kTerms; ++a) {
                for (int b = 1; a + b < kTerms; b += 2) {
                    next[a + b] += power[a] * w[b];
                }
            }
            for (int a = 0; a < kTerms; ++a) {
                power[a] = next[a] / j;
                (j % 2 == 0 ? cosh_w : sinh_w)[a] += power[a];
            }
        }
        for (int k = 0; k < 8; ++k) {
            tangent_ratio_[k] = cosh_w[2 * k] - sinh_w[2 * k + 1];
        }
    }
    if (std::fabs(n) <= 0.002) {
        // phi = chi + sum d_k sin(2k chi), k = 1..6, the series in n of Karney (2011); the first
        // term left out is of order n^7, below 1e-18 rad here. With
        // sin(2k x) = sin(2x) U_(k-1)(cos 2x), the Chebyshev polynomials of the second kind, the
        // sum becomes sin(2chi) times one polynomial in cos(2chi).
        const double n2 = n * n, n3 = n2 * n, n4 = n3 * n, n5 = n4 * n, n6 = n5 * n;
        const double d[6] = {
            2 * n - 2.0 / 3 * n2 - 2 * n3 + 116.0 / 45 * n4 + 26.0 / 45 * n5 - 2854.0 / 675 * n6,
            7.0 / 3 * n2 - 8.0 / 5 * n3 - 227.0 / 45 * n4 + 2704.0 / 315 * n5 + 2323.0 / 945 * n6,
            56.0 / 15 * n3 - 136.0 / 35 * n4 - 1262.0 / 105 * n5 + 73814.0 / 2835 * n6,
            4279.0 / 630 * n4 - 332.0 / 35 * n5 - 399572.0 / 14175 * n6,
            4174.0 / 315 * n5 - 144838.0 / 6237 * n6,
            601676.0 / 22275 * n6};
        double u_previous[6] = {};  // U_(k-1) in powers of c
        double u[6] = {1.0};        // U_k
        for (int k = 0; k < 6; ++k) {
            for (int m = 0; m < 6; ++m) {
                latitude_poly_[m] += d[k] * u[m];
            }
            double next[6] = {}; // U_(k+1) = 2 c U_k - U_(k-1)
            for (int m = 0; m < 6; ++m) {
                next[m] = (m > 0 ? 2 * u[m - 1] : 0.0) - u_previous[m];
            }
            std::copy(u, u + 6, u_previous);
            std::copy(next, next + 6, u);
        }
    }
}

const char* ProjTM::GetName() const
{
    switch (variant) {
    case utm_north:
        return "Universal Transverse Mercator (North Hemisphere)";
    case utm_south:
        return "Universal Transverse Mercator (South Hemisphere)";
    case north_orientated:
        return "Transverse Mercator (North Orientated)";
    case south_orientated:
        return "Transverse Mercator (South Orientated)";
    default:
        return "Transverse Mercator";
    }
}

int32_t ProjTM::GetZone() const
{
    return UtmZoneFromCentralMeridian(lambda0 * kRadToDegTm);
}

// The conformal latitude enters as tan(chi) = tau' (Karney 2011, eq. 7-9), which equals the
// closed form of ConformalLatitude: on the earth's ellipsoids as tan(phi) times a polynomial in
// sin^2(phi), and back by the series in n; on flatter ones by the closed form and Newton's method.
// The multiple-angle terms of the series come from one sine, cosine and exponential (or 1 / r^2)
// by the double-angle rules. This keeps a forward and an inverse pair near eight elementary
// functions.
namespace {

// atanh(x) for |x| <= 0.1 (x = e sin(phi), e of the earth's ellipsoids below 0.1) by its Taylor
// series to x^15 (relative error below 1e-17), and sinh(y) of the small result times e likewise;
// for the ellipsoids whose tangent series was not composed.
double SmallAtanh(double x)
{
    if (std::fabs(x) > 0.1) {
        return std::atanh(x);
    }
    // 1/15, 1/13, ... 1/3, 1 (Horner from the highest power; multiplications only). For
    // |x| <= 0.2 the first term left out, x^17 / 17, is below 1e-13 of x, and for the earth's
    // eccentricities (|x| < 0.083) below 1e-19.
    static constexpr double kInverseOdd[8] = {1.0 / 15, 1.0 / 13, 1.0 / 11, 1.0 / 9,
                                              1.0 / 7,  1.0 / 5,  1.0 / 3,  1.0};
    const double x2 = x * x;
    double sum = kInverseOdd[0];
    for (int k = 1; k < 8; ++k) {
        sum = sum * x2 + kInverseOdd[k];
    }
    return x * sum;
}

double SmallSinh(double y)
{
    if (std::fabs(y) > 0.1) {
        return std::sinh(y);
    }
    constexpr double c3 = 1.0 / 6, c5 = 1.0 / 120, c7 = 1.0 / 5040, c9 = 1.0 / 362880, c11 = 1.0 / 39916800;
    const double y2 = y * y;
    return y * (1 + y2 * (c3 + y2 * (c5 + y2 * (c7 + y2 * (c9 + y2 * c11)))));
}

// tan(chi) / tan(phi) as the ellipsoid's polynomial in v = sin^2(phi), in Estrin's scheme, which
// keeps the chain of dependent operations short.
inline double TangentRatio(double v, const double ratio[8])
{
    const double v2 = v * v;
    const double v4 = v2 * v2;
    return ((ratio[0] + v * ratio[1]) + v2 * (ratio[2] + v * ratio[3])) +
           v4 * ((ratio[4] + v * ratio[5]) + v2 * (ratio[6] + v * ratio[7]));
}

// tan(chi) of the sine and cosine of phi.
double ConformalTauOf(double sin_phi, double cos_phi, double e, const double ratio[8])
{
    if (ratio[0] != 0.0) {
        return sin_phi / cos_phi * TangentRatio(sin_phi * sin_phi, ratio);
    }
    const double sig = SmallSinh(e * SmallAtanh(e * sin_phi));
    return (std::sqrt(1.0 + sig * sig) * sin_phi - sig) / cos_phi;
}

// tan(chi) of tan(phi), and sqrt(1 + tan(phi)^2) in `sec`.
double ConformalTau(double tau, double e, const double ratio[8], double& sec)
{
    sec = std::sqrt(1.0 + tau * tau);
    if (ratio[0] != 0.0) {
        const double sin_phi = tau / sec;
        return tau * TangentRatio(sin_phi * sin_phi, ratio);
    }
    const double sig = SmallSinh(e * SmallAtanh(e * tau / sec));
    return std::sqrt(1.0 + sig * sig) * tau - sig * sec;
}

// atanh(x) = x (1 + x^2 / 3 + ... + x^18 / 19) for |x| <= 0.125, where the first term left out
// is below 1e-18 of the sum; in Estrin's scheme.
inline double AtanhUpToEighth(double x)
{
    const double u = x * x;
    const double u2 = u * u;
    const double u4 = u2 * u2;
    const double u8 = u4 * u4;
    const double low = ((1.0 + u * (1.0 / 3)) + u2 * ((1.0 / 5) + u * (1.0 / 7))) +
                       u4 * (((1.0 / 9) + u * (1.0 / 11)) + u2 * ((1.0 / 13) + u * (1.0 / 15)));
    const double high = u8 * ((1.0 / 17) + u * (1.0 / 19));
    return x * (low + high);
}

// tan(phi) of tan(chi) (`taup`, with `taup_sec` = sqrt(1 + taup^2)): a start from the series in
// e^2 to e^8 (error about e^10, 1e-11 rad on the earth), then Newton's method, whose first step
// already leaves an error below epsilon.
double GeodeticTau(double taup, double taup_sec, double e, const double coefficients[4], const double ratio[8])
{
    const double e2m = 1.0 - e * e;
    const double inverse_q = 1.0 / (1.0 + taup * taup);
    const double s2 = 2 * taup * inverse_q; // sin 2chi
    const double c2 = (1.0 - taup * taup) * inverse_q; // cos 2chi
    const double s4 = 2 * s2 * c2;
    const double c4 = c2 * c2 - s2 * s2;
    const double s6 = s4 * c2 + c4 * s2;
    const double c6 = c4 * c2 - s4 * s2;
    const double s8 = s6 * c2 + c6 * s2;
    const double d = coefficients[0] * s2 + coefficients[1] * s4 + coefficients[2] * s6 + coefficients[3] * s8;
    const double t = d * (1 + d * d * (1.0 / 3 + d * d * (2.0 / 15))); // tan(phi - chi)
    double tau = std::isinf(taup) ? taup : (taup + t) / (1 - taup * t);
    // Newton's convergence is quadratic: after a step below sqrt(epsilon) / 10 the error left
    // is below epsilon. The derivative takes sqrt(1 + taup^2) for sqrt(1 + taupa^2): the two
    // differ by the step's own relative size (1e-11 from the series' start), so the step's
    // error from it is of the order of the step squared, as Newton's own.
    const double stol = 1.4901161193847656e-9 * std::max(1.0, std::fabs(taup));
    for (int i = 0; i < 8; ++i) {
        double sec = 0.0;
        const double taupa = ConformalTau(tau, e, ratio, sec);
        const double dtau = (taup - taupa) * (1 + e2m * tau * tau) / (e2m * sec * taup_sec);
        tau += dtau;
        if (!(std::fabs(dtau) >= stol)) {
            break;
        }
    }
    return tau;
}

} // namespace

void ProjTM::SeriesForward(double phi, double dl, double& n, double& e) const
{
    const bool far = std::fabs(dl) > kPiTm / 2;
    if (far) {
        dl = dl >= 0 ? kPiTm - dl : -kPiTm - dl;
    }
    const double sin_phi = std::sin(phi);
    const double cos_phi = std::cos(phi);
    const double cos_dl = std::cos(dl);
    const double sin_dl = std::sin(dl);
    double taup = 0.0;    // tan(chi)
    double tan_xi = 0.0;  // tan(chi) / cos(dl)
    if (tangent_ratio_[0] != 0.0) {
        // tan(phi) / cos(dl) while the polynomial runs, so that tan(xi) is one product after it.
        const double tau_over_cos_dl = sin_phi / (cos_phi * cos_dl);
        const double ratio = TangentRatio(sin_phi * sin_phi, tangent_ratio_);
        taup = sin_phi / cos_phi * ratio;
        tan_xi = tau_over_cos_dl * ratio;
    } else {
        taup = ConformalTauOf(sin_phi, cos_phi, e_, tangent_ratio_);
        tan_xi = taup / cos_dl;
    }
    // xi = atan(tan(chi) / cos(dl)), eta = atanh(cos(chi) sin(dl)) = atanh(sin(dl) / sec(chi));
    // with r^2 = tan^2(chi) + cos^2(dl): sin(xi) = tan(chi) / r, cos(xi) = cos(dl) / r, sinh(eta)
    // = sin(dl) / r and cosh(eta) = sec(chi) / r. The double angles need 1 / r^2 only.
    // cos(dl) is not negative after the fold; atan of the quotient costs less than atan2.
    double xi = cos_dl > 0 ? std::atan(tan_xi) : std::atan2(taup, cos_dl);
    const double taup2 = taup * taup;
    const double cos2_dl = cos_dl * cos_dl;
    const double sec_chi = std::sqrt(1.0 + taup2);
    const double inverse_r2 = 1.0 / (taup2 + cos2_dl);
    const double tanh_eta = sin_dl / sec_chi;
    if (std::fabs(tanh_eta) > reach_tanh_) {
        // Beyond the reach of the series: no result.
        n = std::numeric_limits<double>::quiet_NaN();
        e = n;
        return;
    }
    double eta = 0.0;
    if (std::fabs(tanh_eta) <= 0.125) {
        eta = AtanhUpToEighth(tanh_eta);
    } else {
        // exp(+-eta) = sqrt(1 + x^2) +- x with x = sinh(eta): the sum of magnitudes, whose
        // logarithm does not cancel.
        const double x = sin_dl * std::sqrt(inverse_r2);
        eta = std::copysign(std::log(std::fabs(x) + std::sqrt(1.0 + x * x)), x);
    }
    const double two_over_r2 = 2 * inverse_r2;
    double sin2 = taup * cos_dl * two_over_r2;
    const double cos2 = (cos2_dl - taup2) * inverse_r2;
    const double sinh2 = sin_dl * sec_chi * two_over_r2;
    const double cosh2 = 1 + sin_dl * sin_dl * two_over_r2;
    // Mirrored however near the pole: a point there with xi left as it is lands on the far side
    // of the pole from its own image (2 (pi/2 - |xi|) A away: 71 m at 0.006 degrees from it).
    if (far) {
        if (xi >= 0) {
            xi = kPiTm - xi;
        } else {
            xi = (variant == utm_north || variant == north_orientated) ? kPiTm - xi : -kPiTm - xi;
        }
        // sin(2 (+-pi - xi)) = -sin(2 xi), cos unchanged.
        sin2 = -sin2;
    }
    const Vexlo::geo2::krueger_sum_result s = Vexlo::geo2::krueger_sum(forward_, sin2, cos2, sinh2, cosh2);
    n = c0_ * (xi + s.re);
    e = c0_ * (eta + s.im);
}

const char* ProjTM::SeriesInverse(double n, double e, double& phi, double& dl) const
{
    const double xi0 = n * inverse_c0_;
    const double eta0 = e * inverse_c0_;
    if (!(std::fabs(eta0) <= reach_grid_eta_)) {
        // Far beyond the reach of the series (or not a number): no result.
        phi = std::numeric_limits<double>::quiet_NaN();
        dl = phi;
        return kBeyondReach;
    }
    const double sin_xi0 = std::sin(xi0);
    const double cos_xi0 = std::cos(xi0);
    const double exp_eta0 = std::exp(eta0);
    const double exp_minus_eta0 = 1 / exp_eta0;
    const double exp_2eta0 = exp_eta0 * exp_eta0;
    const double exp_minus_2eta0 = exp_minus_eta0 * exp_minus_eta0;
    const Vexlo::geo2::krueger_sum_result s =
        Vexlo::geo2::krueger_sum(inverse_, 2 * sin_xi0 * cos_xi0, cos_xi0 * cos_xi0 - sin_xi0 * sin_xi0,
                                 (exp_2eta0 - exp_minus_2eta0) / 2, (exp_2eta0 + exp_minus_2eta0) / 2);
    const double dxi = s.re;
    const double deta = s.im;
    const double xi = xi0 - dxi;
    const bool carried_north = variant == utm_north || variant == north_orientated;
    if (!(xi >= -kPiTm - kEdge && xi <= (carried_north ? 1.5 : 1.0) * kPiTm + kEdge)) {
        phi = std::numeric_limits<double>::quiet_NaN();
        dl = phi;
        return kBeyondPlane;
    }
    const bool far = std::fabs(xi) > kPiTm / 2;
    // sin, cos of xi and exp of eta from those of xi0 and eta0: within the grid reach the
    // corrections stay below 0.02, so their Taylor series to the seventh power (first term left
    // out below 1e-18) are exact in double precision.
    const double dxi2 = dxi * dxi;
    const double sin_d = dxi * (1 - dxi2 * (1.0 / 6 - dxi2 * (1.0 / 120 - dxi2 * (1.0 / 5040))));
    const double cos_d = 1 - dxi2 * (0.5 - dxi2 * (1.0 / 24 - dxi2 * (1.0 / 720 - dxi2 * (1.0 / 40320))));
    const double sin_xi = sin_xi0 * cos_d - cos_xi0 * sin_d;
    double cos_xi = cos_xi0 * cos_d + sin_xi0 * sin_d;
    const double exp_minus_deta =
        1 - deta * (1 - deta * (0.5 - deta * (1.0 / 6 - deta * (1.0 / 24 - deta * (1.0 / 120 - deta * (1.0 / 720))))));
    const double exp_deta =
        1 + deta * (1 + deta * (0.5 + deta * (1.0 / 6 + deta * (1.0 / 24 + deta * (1.0 / 120 + deta * (1.0 / 720))))));
    const double exp_eta = exp_eta0 * exp_minus_deta;
    const double inverse_exp_eta = exp_minus_eta0 * exp_deta;
    // A point carried on beyond the pole is mirrored back (xi to +-pi - xi: the sine stays, the
    // cosine changes sign) before its latitude and longitude difference are solved; solving the
    // mirrored xi itself would give the point's mirror image.
    if (far) {
        cos_xi = -cos_xi;
    }
    const double sinh_eta = (exp_eta - inverse_exp_eta) / 2;
    const double cosh_eta = (exp_eta + inverse_exp_eta) / 2;
    if (std::fabs(sinh_eta) > reach_sinh_) {
        // The point lies beyond the reach of the series: no result.
        phi = std::numeric_limits<double>::quiet_NaN();
        dl = phi;
        return kBeyondReach;
    }
    dl = cos_xi > 0 ? std::atan(sinh_eta / cos_xi) : std::atan2(sinh_eta, cos_xi);
    // tan(chi) = sin(xi) / r and sqrt(1 + tan(chi)^2) = cosh(eta) / r, r = |(sinh(eta), cos(xi))|.
    const double r2 = sinh_eta * sinh_eta + cos_xi * cos_xi;
    const double r = std::sqrt(r2);
    if (latitude_poly_[0] != 0.0) {
        // sin(2chi) = 2 sin(xi) r / cosh^2(eta), cos(2chi) = (r^2 - sin^2(xi)) / cosh^2(eta).
        const double inverse_cosh2 = 1 / (cosh_eta * cosh_eta);
        const double sin2chi = 2 * sin_xi * r * inverse_cosh2;
        const double c = (r2 - sin_xi * sin_xi) * inverse_cosh2;
        const double c2 = c * c;
        const double c4 = c2 * c2;
        const double* p = latitude_poly_;
        const double poly = ((p[0] + c * p[1]) + c2 * (p[2] + c * p[3])) + c4 * (p[4] + c * p[5]);
        phi = std::atan(sin_xi / r) + sin2chi * poly;
    } else {
        phi = std::atan(GeodeticTau(sin_xi / r, cosh_eta / r, e_, chi_to_phi_, tangent_ratio_));
    }
    if (far) {
        dl = dl >= 0 ? kPiTm - dl : -kPiTm - dl;
    }
    return nullptr;
}

void ProjTM::Initialise()
{
    if (variant == south_orientated) {
        fe = -fe;
        fn = -fn;
    }
    m0_ = 0.0;
    if (phi0 != 0.0) {
        double e = 0.0;
        SeriesForward(phi0, 0.0, m0_, e);
    }
}

void ProjTM::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    const double dl = FoldLongitudeDifference(in.longitude - lambda0);
    double n = 0.0;
    double e = 0.0;
    SeriesForward(in.latitude, dl, n, e);
    n = (n - m0_) * k0 + fn;
    e = e * k0 + fe;
    if (variant == south_orientated) {
        n = -n;
        e = -e;
    }
    out.northing = n;
    out.easting = e;
    out.height = in.height;
    out.projection = this;
    // A point without a result (beyond the reach of the series) stays not-a-number: no
    // correction grid is looked up with it.
    if (std::isfinite(n) && std::isfinite(e)) {
        CorrectForward(out);
    } else {
        NoPosition(out.northing, out.easting, kBeyondReach);
    }
}

void ProjTM::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    double n = in.northing;
    double e = in.easting;
    CorrectInverse(e, n);
    if (variant == south_orientated) {
        n = -n;
        e = -e;
    }
    double phi = 0.0;
    double dl = 0.0;
    const char* no_result = SeriesInverse((n - fn) / k0 + m0_, (e - fe) / k0, phi, dl);
    if (no_result != nullptr || std::isnan(phi) || std::isnan(dl)) {
        // No result: both coordinates not a number.
        NoPosition(out.latitude, out.longitude, no_result != nullptr ? no_result : kBeyondReach);
        out.height = in.height;
        return;
    }
    double lon = dl + lambda0;
    out.latitude = phi;
    if (BringLongitudeIntoRange(lon)) {
        out.longitude = lon;
    }
    out.height = in.height;
}

double ProjTM::GetConvergence(const sGeoPoint& point) const
{
    double dl = FoldLongitudeDifference(point.longitude - lambda0);
    const bool far = std::fabs(dl) > kPiTm / 2;
    if (far) {
        dl = dl >= 0 ? kPiTm - dl : -kPiTm - dl;
    }
    const double phi = point.latitude;
    const double t2 = std::pow(std::tan(phi), 2);
    const double c2 = std::pow(std::cos(phi), 2);
    const double psi = 1 + ellipsoid_->ep2 * c2;
    const double w = c2 * dl * dl;
    const double p = (((11 - 24 * t2) * psi - (11 - 36 * t2)) * psi + (2 - 14 * t2)) * psi + t2;
    double gamma = std::fabs(std::sin(phi) * dl *
                             (1 + w * ((2 * psi - 1) * psi / 3 +
                                       w * (p * psi / 15 + w * (17 - 26 * t2 + 2 * t2 * t2) / 315))));
    if (gamma > kPiTm) {
        gamma = 2 * kPiTm - gamma;
    }
    if (far) {
        gamma = kPiTm - gamma;
    }
    if (dl < 0) {
        gamma = -gamma;
    }
    if (phi < 0) {
        gamma = -gamma;
    }
    return gamma;
}

double ProjTM::GetPointScaleFactor(const sGeoPoint& point) const
{
    double dl = FoldLongitudeDifference(point.longitude - lambda0);
    if (std::fabs(dl) > kPiTm / 2) {
        dl = dl >= 0 ? kPiTm - dl : -kPiTm - dl;
    }
    const double phi = point.latitude;
    const double t2 = std::pow(std::tan(phi), 2);
    const double c2 = std::pow(std::cos(phi), 2);
    const double psi = 1 + ellipsoid_->ep2 * c2;
    const double w = c2 * dl * dl;
    return k0 * (1 + w * (psi / 2 + w * ((((4 - 24 * t2) * psi + (1 + 24 * t2)) * psi - 4 * t2) * psi / 24 +
                                         w * (61 - 148 * t2 + 16 * t2 * t2) / 720)));
}
