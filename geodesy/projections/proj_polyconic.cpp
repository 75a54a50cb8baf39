// American Polyconic: forward and iterated inverse on the transverse Mercator's meridian arc.
#include "geodesy/projections/projection_helpers.h"

#include <cmath>

using namespace classic_projection;

ProjPolyconic::ProjPolyconic(const sDatumEllipsoid* ellipsoid) : ProjTM(ellipsoid), arc_(1.0, ellipsoid->f)
{
    e_ = std::sqrt(ellipsoid->e2);
    m0_ = 0.0;
}

void ProjPolyconic::Initialise()
{
    m0_ = phi0 == 0.0 ? 0.0 : ellipsoid_->a * Ma(phi0);
    variant = phi0 >= 0 ? 1 : 2;
}

void ProjPolyconic::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    double dl = FoldLongitudeDifference(in.longitude - lambda0);
    double phi = in.latitude;
    const double a = ellipsoid_->a;
    double x = 0.0;
    double y = 0.0;
    if (std::fabs(phi) <= geodesy::kAngularTolerance) {
        x = a * dl;
    } else {
        // Every parallel is the arc of its own cone, drawn out to any longitude difference
        // (E' beyond a quarter turn bends the arc back): no point is carried over the pole.
        const double sp = std::sin(phi);
        const double cp = std::cos(phi);
        const double e1 = dl * sp;
        const double nu_cot = ellipsoid_->PrimeVerticalRadius(sp) * cp / sp;
        // sin E and 1 - cos E = 2 sin^2(E/2) from the half angle: near the equator E falls below
        // 1e-8 and 1 - cos E would round to a multiple of 1.1e-16 times a radius nu cot(phi) of
        // 1e14 m and more.
        const double sh = std::sin(e1 / 2);
        const double ch = std::cos(e1 / 2);
        x = nu_cot * 2 * sh * ch;
        y = a * arc_.arc(phi, sp, cp) + nu_cot * 2 * sh * sh;
    }
    out.easting = x * k0 + fe;
    out.northing = (y - m0_) * k0 + fn;
    out.height = in.height;
    out.projection = this;
    CorrectForward(out);
}

void ProjPolyconic::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    double e = in.easting;
    double n = in.northing;
    CorrectInverse(e, n);
    const double a = ellipsoid_->a;
    const double e2 = ellipsoid_->e2;
    const double y1 = (n - fn) / k0 + m0_;
    const double x1 = (e - fe) / k0;
    double phi = 0.0;
    double dl = 0.0;
    bool settled = true;
    if (std::fabs(y1) <= 0.0001) {
        dl = x1 / a;
    } else {
        settled = false;
        const double big_a = y1 / a;
        const double x_ratio2 = x1 * x1 / (a * a);
        phi = big_a;
        for (int i = 0; i < 50 && std::fabs(phi) >= geodesy::kAngularTolerance; ++i) {
            // One sine and cosine a step: tan, sin 2phi, the arc and its slope come from them.
            const double sp = std::sin(phi);
            const double cp = std::cos(phi);
            const double w2 = 1 - e2 * sp * sp;
            const double c = std::sqrt(w2) * sp / cp;
            const double ma = arc_.arc(phi, sp, cp);
            const double mp = (1 - e2) / (w2 * std::sqrt(w2));
            // A (C Ma + 1) - Ma - C (Ma^2 + B) / 2 written as d - C (d^2 + X^2) / 2 with d = A - Ma
            // and X^2 = B - A^2: near a pole C = W tan(phi) exceeds 1e5 and the expanded form
            // lost millimetres to the cancellation of its large terms.
            const double d = big_a - ma;
            const double h = (d * d + x_ratio2) / 2;
            const double s2 = 2 * sp * cp;
            const double den = h * e2 * s2 / (2 * c) + (mp * c - 2 / s2) * d - mp;
            if (std::fabs(den) < geodesy::kAngularTolerance) {
                break;
            }
            const double next = phi - (d - c * h) / den;
            settled = std::fabs(phi - next) < geodesy::kAngularTolerance;
            phi = next;
            if (settled) {
                break;
            }
        }
        settled = settled || std::fabs(phi) < geodesy::kAngularTolerance;
        // The longitude takes C = W tan(phi) of the final latitude: near the equator the last
        // step still moves phi by a large relative amount, and the C of the step before scaled
        // the longitude by that ratio (127 km off at 1e-8 degrees of latitude). On the equator
        // asin(x C) / sin(phi) tends to x W / cos(phi) = x.
        // E' = dl sin(phi) from both its sine C x / a and its cosine 1 - C (y / a - Ma(phi)):
        // the arcsine of the sine alone folded every E' beyond a quarter turn back.
        const double sp = std::sin(phi);
        if (sp == 0.0) {
            dl = x1 / a;
        } else {
            const double cp = std::cos(phi);
            const double c = std::sqrt(1 - e2 * sp * sp) * sp / cp;
            dl = std::atan2(c * x1 / a, 1 - c * (big_a - arc_.arc(phi, sp, cp))) / sp;
        }
    }
    // A grid point that no point of the earth maps to (Newton's method does not settle, or
    // the longitude difference it needs passes half a turn) has no position.
    if (!settled || !WithinHalfTurn(dl)) {
        NoPosition(out.latitude, out.longitude, kBeyondAntimeridian);
        out.height = in.height;
        return;
    }
    StoreGeographic(phi, dl + lambda0, in.height, out);
}
