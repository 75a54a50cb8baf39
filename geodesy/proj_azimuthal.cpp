/*
 * Converts latitude and longitude, in radians, to grid coordinates and back for Lambert equal
 * area, stereographic, RD, tangent plane and New Zealand Map Grid projections. Where a class here
 * has an Initialise, it turns the projection's parameters into the constants that Forward and
 * Inverse read, so it has to run before them and again after a parameter changes. Outside the
 * tangent plane, Forward adds the false origin and then calls CorrectForward, and Inverse undoes
 * these steps in reverse order. RD wraps the stereographic code with a grid correction, taken from
 * a mutex-guarded slot when the projection is constructed.
 */
#include "geodesy/projections.h"

#include <cmath>
#include <mutex>
#include <numbers>
#include <ostream>

namespace {
constexpr double kPiAz = std::numbers::pi;

void StoreGeographicAz(double phi, double lon, double height, sGeoPoint& out)
{
    out.latitude = phi;
    // When BringLongitudeIntoRange returns false, out keeps the longitude it had; latitude and
    // height are written regardless.
    if (BringLongitudeIntoRange(lon)) {
        out.longitude = lon;
    }
    out.height = height;
}

struct RdSlot {
    std::mutex mutex;
    std::shared_ptr<const CRdCorrection> correction;
};

RdSlot& TheRdSlot()
{
    static RdSlot slot;
    return slot;
}

// New Zealand Map Grid coefficients (the published algorithm, Land Information New Zealand).
constexpr double kNzA[10] = {0.6399175073,  -0.1358797613, 0.063294409,  -0.02526853, 0.0117879,
                             -0.0055161,    0.0026906,     -0.001333,    0.00067,     -0.00034};
// Pairs of real and imaginary part; kNzB[i] goes with power i + 1, as the series has no constant
// term.
constexpr double kNzB[6][2] = {{0.7557853228, 0.0},          {0.249204646, 0.003371507},
                               {-0.001541739, 0.041058560},  {-0.10162907, 0.01727609},
                               {-0.26623489, -0.36249218},   {-0.6870983, -1.1651967}};
constexpr double kNzC[6][2] = {{1.3231270439, 0.0},          {-0.577245789, -0.007809598},
                               {0.508307513, -0.112208952},  {-0.15094762, 0.18200602},
                               {1.01418179, 1.64497696},     {1.9660549, 2.5127645}};
constexpr double kNzD[9] = {1.5627014243, 0.5185406398, -0.03333098, -0.1052906, -0.0368594,
                            0.007317,     0.01220,      0.00394,     -0.0013};
} // namespace

// ---- Lambert azimuthal equal area ----

ProjLambert::ProjLambert(const sDatumEllipsoid* ellipsoid) : CProjection(ellipsoid), e_(std::sqrt(ellipsoid->e2)) {}

// qp_ is the authalic q at the pole. The polar variants need nothing more, and their d_ = 1 lets
// Inverse use one scaling step for all variants. They have to leave before beta0: with phi0 at a
// pole, cos(phi0) and cos_b0_ both vanish and d_ would be a quotient of two near-zeros.
void ProjLambert::Initialise()
{
    qp_ = AuthalicQ(kPiAz / 2, e_);
    if (variant != 0) {
        d_ = 1.0;
        return;
    }
    const double a = ellipsoid_->a;
    rq_ = a * std::sqrt(qp_ / 2);
    inv_2rq_ = 1 / (2 * rq_);
    const double beta0 = std::asin(AuthalicQ(phi0, e_) / qp_);
    sin_b0_ = std::sin(beta0);
    cos_b0_ = std::cos(beta0);
    d_ = a * std::cos(phi0) / (ellipsoid_->W(std::sin(phi0)) * cos_b0_ * rq_);
}

void ProjLambert::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    const double dl = FoldLongitudeDifference(in.longitude - lambda0);
    const double q = AuthalicQ(in.latitude, e_);
    const double a = ellipsoid_->a;
    double x = 0.0;
    double y = 0.0;
    if (variant == 1) {
        // At the north pole q equals qp_ and rho is 0. The south case adds q, which is -qp_ at its
        // pole, and turns the sign of y, because the central meridian runs down the grid from the
        // north pole and up from the south pole.
        const double rho = a * std::sqrt(qp_ - q);
        x = rho * std::sin(dl);
        y = -rho * std::cos(dl);
    } else if (variant == 2) {
        const double rho = a * std::sqrt(qp_ + q);
        x = rho * std::sin(dl);
        y = rho * std::cos(dl);
    } else {
        const double beta = std::asin(q / qp_);
        const double sb = std::sin(beta);
        const double cb = std::cos(beta);
        // At the centre the divisor is 1 + sin^2 + cos^2 = 2, so b = rq_ and x and y are 0. At the
        // point opposite the centre it is 0, so that point has no grid position.
        const double b = rq_ * std::sqrt(2 / (1 + sin_b0_ * sb + cos_b0_ * cb * std::cos(dl)));
        x = b * d_ * cb * std::sin(dl);
        y = (b / d_) * (cos_b0_ * sb - sin_b0_ * cb * std::cos(dl));
    }
    out.easting = x + fe;
    out.northing = y + fn;
    out.height = in.height;
    out.projection = this;
    CorrectForward(out);
}

void ProjLambert::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    double e = in.easting;
    double n = in.northing;
    CorrectInverse(e, n);
    const double x = (e - fe) / d_;
    const double y = (n - fn) * d_;
    const double rho = std::sqrt(x * x + y * y);
    // Close to the centre, rho would be a divisor near zero in the oblique case, and the direction
    // of the point has no meaning; the centre itself is returned.
    if (std::fabs(rho) <= 0.0001) {
        StoreGeographicAz(phi0, lambda0, in.height, out);
        return;
    }
    const double a = ellipsoid_->a;
    double phi = 0.0;
    double dl = 0.0;
    if (variant == 1 || variant == 2) {
        // Solves rho = a * sqrt(qp_ - q) for q / qp_. For the south variant the same expression
        // gives -q / qp_, hence -beta in that branch.
        const double beta = std::asin((qp_ - (rho / a) * (rho / a)) / qp_);
        if (variant == 1) {
            phi = InverseAuthalicLatitude(beta, e_, 0);
            dl = std::atan2(x, -y);
        } else {
            phi = InverseAuthalicLatitude(-beta, e_, 0);
            dl = std::atan2(x, y);
        }
    } else {
        const double ce = 2 * std::asin(rho / (2 * rq_));
        const double beta = std::asin(std::cos(ce) * sin_b0_ + y * std::sin(ce) * cos_b0_ / rho);
        phi = InverseAuthalicLatitude(beta, e_, 0);
        dl = std::atan2(x * std::sin(ce), rho * cos_b0_ * std::cos(ce) - y * sin_b0_ * std::sin(ce));
    }
    StoreGeographicAz(phi, dl + lambda0, in.height, out);
}

// ---- stereographic ----

ProjStereo::ProjStereo(const sDatumEllipsoid* ellipsoid) : CProjection(ellipsoid), e_(std::sqrt(ellipsoid->e2)) {}

const char* ProjStereo::GetName() const
{
    if (variant == 1) {
        return "North Polar Stereographic";
    }
    if (variant == 2) {
        return "South Polar Stereographic";
    }
    return "Oblique Stereographic";
}

// The oblique case works on a conformal sphere and needs the centre's latitude on it. The polar
// cases work on the ellipsoid directly and set the centre's sine and cosine exactly, since cos(pi
// / 2) in floating point is not quite 0.
void ProjStereo::Initialise()
{
    sphere_ = std::make_unique<ConformalSphere>();
    sphere_->Setup(ellipsoid_, phi0);
    if (variant == 0) {
        sphere_->ToSphere(phi0, lambda0, &chi0_, &lambda0_sphere_);
        sin_chi0_ = std::sin(chi0_);
        cos_chi0_ = std::cos(chi0_);
        return;
    }
    sin_chi0_ = variant == 1 ? 1.0 : -1.0;
    cos_chi0_ = 0.0;
    a_polar_ = ellipsoid_->a / std::sqrt(std::pow(1 + e_, 1 + e_) * std::pow(1 - e_, 1 - e_));
    // A standard parallel short of the pole replaces the k0 given: for positive phi_c the scale on
    // it becomes 1, as rho there equals the parallel's own radius. With phi_c at the pole, k0
    // stays as set.
    if (std::fabs(phi_c) < geodesy::kPolarLimit) {
        const double s = std::sin(phi_c);
        k0 = std::cos(phi_c) * ellipsoid_->PrimeVerticalRadius(s) / (2 * a_polar_ * PolarT(phi_c, e_));
    }
}

void ProjStereo::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    const double dl = FoldLongitudeDifference(in.longitude - lambda0);
    double x = 0.0;
    double y = 0.0;
    if (variant == 1 || variant == 2) {
        // The absolute latitude lets one formula serve both poles, so a point has to be in the
        // projection's own hemisphere: 80 and -80 degrees give the same rho.
        const double rho = 2 * a_polar_ * k0 * PolarT(std::fabs(in.latitude), e_);
        x = rho * std::sin(dl);
        y = variant == 1 ? -rho * std::cos(dl) : rho * std::cos(dl);
    } else {
        double chi = 0.0;
        double l = 0.0;
        sphere_->ToSphere(in.latitude, dl, &chi, &l);
        const double b =
            2 * sphere_->radius * k0 / (1 + sin_chi0_ * std::sin(chi) + cos_chi0_ * std::cos(chi) * std::cos(l));
        x = b * std::cos(chi) * std::sin(l);
        y = b * (cos_chi0_ * std::sin(chi) - sin_chi0_ * std::cos(chi) * std::cos(l));
    }
    out.easting = x + fe;
    out.northing = y + fn;
    out.height = in.height;
    out.projection = this;
    CorrectForward(out);
}

void ProjStereo::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    double e = in.easting;
    double n = in.northing;
    CorrectInverse(e, n);
    const double x = e - fe;
    const double y = n - fn;
    const double rho = std::sqrt(x * x + y * y);
    if (std::fabs(rho) <= 0.0001) {
        StoreGeographicAz(phi0, lambda0, in.height, out);
        return;
    }
    double phi = 0.0;
    double dl = 0.0;
    if (variant == 1) {
        // phi0 stands for the pole in this formula, so it must be +90 degrees here and -90 degrees
        // in the south variant; rho near 0 gives chi near phi0.
        const double chi = phi0 - 2 * std::atan(rho / (2 * a_polar_ * k0));
        phi = InverseConformalLatitude(chi, e_);
        dl = std::atan2(x, -y);
    } else if (variant == 2) {
        const double chi = 2 * std::atan(rho / (2 * a_polar_ * k0)) + phi0;
        phi = InverseConformalLatitude(chi, e_);
        dl = std::atan2(x, y);
    } else {
        const double c = 2 * std::atan(rho / (2 * sphere_->radius * k0));
        const double sc = std::sin(c);
        const double cc = std::cos(c);
        // The sphere's latitude by atan2 of its sine and cosine (times rho): the arcsine of the
        // sine alone left the square root of its rounding near a pole (0.4 mm at 89.9999 N).
        const double east = x * sc;
        const double north = rho * cos_chi0_ * cc - y * sin_chi0_ * sc;
        const double chi = std::atan2(rho * cc * sin_chi0_ + y * sc * cos_chi0_, std::hypot(east, north));
        const double l = std::atan2(east, north);
        sphere_->FromSphere(chi, l, &phi, &dl);
    }
    StoreGeographicAz(phi, dl + lambda0, in.height, out);
}

double ProjStereo::GetConvergence(const sGeoPoint& point) const
{
    const double dl = FoldLongitudeDifference(point.longitude - lambda0);
    if (variant == 1) {
        return dl;
    }
    if (variant == 2) {
        return -dl;
    }
    double chi = 0.0;
    double l = 0.0;
    sphere_->ToSphere(point.latitude, dl, &chi, &l);
    // The mapping is conformal, so the angle found on the sphere holds on the ellipsoid. On the
    // central meridian l = 0 makes the first argument 0 and the second positive, so the
    // convergence is 0.
    return std::atan2(std::sin(l) * (sin_chi0_ + std::sin(chi)),
                      std::cos(chi) * cos_chi0_ + (1 + sin_chi0_ * std::sin(chi)) * std::cos(l));
}

double ProjStereo::GetPointScaleFactor(const sGeoPoint& point) const
{
    const double phi = point.latitude;
    if (variant == 1 || variant == 2) {
        return 2 * a_polar_ * k0 * PolarT(std::fabs(phi), e_) /
               (std::cos(phi) * ellipsoid_->PrimeVerticalRadius(std::sin(phi)));
    }
    const double dl = FoldLongitudeDifference(point.longitude - lambda0);
    double chi = 0.0;
    double l = 0.0;
    sphere_->ToSphere(phi, dl, &chi, &l);
    return 2 * sphere_->n * sphere_->radius * k0 * std::cos(chi) /
           ((1 + sin_chi0_ * std::sin(chi) + cos_chi0_ * std::cos(chi) * std::cos(l)) * std::cos(phi) *
            sphere_->PrimeVerticalRadius(phi));
}

std::ostream& ProjStereo::Print(std::ostream& out) const
{
    char buffer[24];
    CProjection::Print(out);
    out << "Standard parallel:    " << FormatDms(1, phi_c, buffer, sizeof buffer) << "\n";
    return out;
}

// ---- RD ----

void SetRdCorrection(std::shared_ptr<const CRdCorrection> correction)
{
    // A new correction reaches only projections constructed later; those already built keep their
    // own shared_ptr to the old one, so it lives at least until the last of them is gone.
    std::lock_guard lock(TheRdSlot().mutex);
    TheRdSlot().correction = std::move(correction);
}

std::shared_ptr<const CRdCorrection> GetRdCorrection()
{
    std::lock_guard lock(TheRdSlot().mutex);
    return TheRdSlot().correction;
}

ProjRDNAPTRANS::ProjRDNAPTRANS(const sDatumEllipsoid* ellipsoid) : ProjStereo(ellipsoid), rd_(GetRdCorrection()) {}

void ProjRDNAPTRANS::ApplyGridCorrection(sGridPoint& point, int forward) const
{
    // With no correction set the point passes unchanged and RD is the plain stereographic grid.
    if (!rd_) {
        return;
    }
    double e = point.easting;
    double n = point.northing;
    if ((forward & 0xFF) != 0) {
        rd_->PseudoRdToRd(point.easting, point.northing, &e, &n);
    } else {
        rd_->RdToPseudoRd(point.easting, point.northing, &e, &n);
    }
    point.easting = e;
    point.northing = n;
}

void ProjRDNAPTRANS::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    ProjStereo::Forward(in, out);
    out.projection = this;
    ApplyGridCorrection(out, 1);
}

void ProjRDNAPTRANS::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    sGridPoint copy = in;
    // Undone first, since the grid correction was the last step of Forward; it works on a copy
    // because the input is const.
    ApplyGridCorrection(copy, 0);
    ProjStereo::Inverse(copy, out);
}

// ---- tangent plane ----

void ProjTangent::Initialise()
{
    sin_t_ = std::sin(theta);
    cos_t_ = std::cos(theta);
    sl_ = std::sin(lambda0);
    cl_ = std::cos(lambda0);
    sp_ = std::sin(phi0);
    cp_ = std::cos(phi0);
    const double nu = ellipsoid_->PrimeVerticalRadius(sp_);
    // Geocentric position of the origin, h0 above the ellipsoid. For z, nu is shortened by the
    // factor 1 - e2 because the ellipsoid is flattened along that axis.
    x0_ = (nu + h0) * cp_ * cl_;
    y0_ = (nu + h0) * cp_ * sl_;
    z0_ = ((1 - ellipsoid_->e2) * nu + h0) * sp_;
}

void ProjTangent::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    sGeoPoint scaled = in;
    scaled.height *= k0;
    // The point's own ellipsoid wins if it has one, while Inverse always works on the
    // projection's.
    const sDatumEllipsoid* e = in.ellipsoid != nullptr ? in.ellipsoid : ellipsoid_;
    sGeocentricPoint xyz(e);
    e->ToGeocentric(scaled, xyz);
    const double dx = xyz.x - x0_;
    const double dy = xyz.y - y0_;
    const double dz = xyz.z - z0_;
    const double el = -sl_ * dx + cl_ * dy;
    const double nl = -sp_ * cl_ * dx - sp_ * sl_ * dy + cp_ * dz;
    const double ul = cp_ * cl_ * dx + cp_ * sl_ * dy + sp_ * dz;
    // Here fe and fn are offsets in the local plane, taken off before the turn by theta and the
    // division by k0; with theta = 0 and k0 = 1 the easting is el - fe.
    const double h = el - fe;
    const double l = nl - fn;
    out.easting = (cos_t_ * h - sin_t_ * l) / k0;
    out.northing = (cos_t_ * l + sin_t_ * h) / k0;
    out.height = ul / k0;
    out.projection = this;
}

void ProjTangent::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    const double es = k0 * in.easting;
    const double ns = k0 * in.northing;
    const double hs = k0 * in.height;
    const double el = cos_t_ * es + sin_t_ * ns + fe;
    const double nl = cos_t_ * ns - sin_t_ * es + fn;
    sGeocentricPoint xyz(ellipsoid_);
    xyz.x = x0_ - sl_ * el - sp_ * cl_ * nl + cp_ * cl_ * hs;
    xyz.y = y0_ + cl_ * el - sp_ * sl_ * nl + cp_ * sl_ * hs;
    xyz.z = z0_ + cp_ * nl + sp_ * hs;
    ellipsoid_->ToGeographic(xyz, out);
    out.ellipsoid = ellipsoid_;
    out.name.clear();
    out.height /= k0;
}

// Scale and orientation are constant over the plane, so the points are ignored. All six pointers
// are written without a check and must be valid.
int ProjTangent::ComputeLine(int, const sGridPoint&, const sGridPoint&, double* out1, double* out2, double* out3,
                             double* out4, double* out5, double* out6) const
{
    *out1 = k0;
    *out2 = k0;
    *out3 = theta;
    *out5 = theta;
    *out4 = 0.0;
    *out6 = 0.0;
    return 243;
}

std::ostream& ProjTangent::Print(std::ostream& out) const
{
    char buffer[24];
    CProjection::Print(out);
    out << "MeanSeaLevel height:  " << h0 << "\n";
    out << "Grid orientation:     " << FormatDms(4, theta, buffer, sizeof buffer) << "\n";
    return out;
}

// ---- New Zealand Map Grid ----

void ProjNZMG::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    // Converts to units of 100000 arc seconds: 1 degree is 3600 / 100000 = 0.036.
    const double dphi = (in.latitude - phi0) * 57.29577951308232 * 0.036;
    double dpsi = 0.0;
    for (int i = 9; i >= 0; --i) {
        dpsi = (dpsi + kNzA[i]) * dphi;
    }
    const double z[2] = {dpsi, in.longitude - lambda0};
    double zeta[2] = {0.0, 0.0};
    for (int i = 5; i >= 0; --i) {
        ComplexAdd(zeta, kNzB[i], zeta);
        ComplexMultiply(zeta, z, zeta);
    }
    const double a = ellipsoid_->a;
    out.northing = a * zeta[0] + fn;
    out.easting = a * zeta[1] + fe;
    out.height = in.height;
    out.projection = this;
    CorrectForward(out);
}

void ProjNZMG::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    double e = in.easting;
    double n = in.northing;
    CorrectInverse(e, n);
    const double a = ellipsoid_->a;
    const double zeta[2] = {(n - fn) / a, (e - fe) / a};
    double theta[2] = {0.0, 0.0};
    for (int i = 5; i >= 0; --i) {
        ComplexAdd(theta, kNzC[i], theta);
        ComplexMultiply(theta, zeta, theta);
    }
    // Two Newton steps refine the estimate from kNzC against the kNzB series that Forward uses.
    for (int step = 0; step < 2; ++step) {
        // Numerator zeta + sum (n - 1) B_n theta^n; denominator sum n B_n theta^(n - 1).
        double num[2] = {0.0, 0.0};
        double den[2] = {0.0, 0.0};
        // Stops at i = 1 because the factor n - 1 is 0 for the first coefficient; the
        // multiplication after the loop brings the lowest term to theta squared.
        for (int i = 5; i >= 1; --i) {
            double term[2];
            ComplexScale(kNzB[i], static_cast<double>(i), term);
            ComplexAdd(num, term, num);
            ComplexMultiply(num, theta, num);
        }
        ComplexMultiply(num, theta, num);
        ComplexAdd(num, zeta, num);
        for (int i = 5; i >= 0; --i) {
            double term[2];
            ComplexScale(kNzB[i], static_cast<double>(i + 1), term);
            ComplexAdd(den, term, den);
            if (i > 0) {
                ComplexMultiply(den, theta, den);
            }
        }
        ComplexDivide(num, den, theta);
    }
    const double dpsi = theta[0];
    double sum = 0.0;
    for (int i = 8; i >= 0; --i) {
        sum = sum * dpsi + kNzD[i];
    }
    // Dividing by 0.036 turns the series back into degrees, and the last factor turns those into
    // radians.
    const double phi = phi0 + (dpsi / 0.036) * sum * 0.017453292519943295;
    StoreGeographicAz(phi, lambda0 + theta[1], in.height, out);
}
