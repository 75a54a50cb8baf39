/*
 * Lays a local site grid over another projection, or stands alone when there is none. Fill turns
 * twelve numbers into origins, scales and a rotation; Initialise derives from them the sine,
 * cosine, inverse scales and mean scale that the conversions read, so it has to run after any
 * change to them. Forward goes through the inner projection and then GridToLocal, while Inverse
 * starts with LocalToGrid. Convergence and scale factors are the inner projection's, adjusted by
 * the rotation and the mean scale.
 */
#include "geodesy/projections/projections.h"

#include <cmath>
#include <ostream>

CLocalGrid::CLocalGrid(const sDatumEllipsoid* ellipsoid) : CProjection(ellipsoid)
{
    Initialise();
}

// The base class is initialised before inner_, so the ellipsoid is read while the parameter still
// owns the projection.
CLocalGrid::CLocalGrid(std::unique_ptr<CProjection> inner)
    : CProjection(inner ? inner->Ellipsoid() : nullptr), inner_(std::move(inner))
{
    Initialise();
}

// w holds six local values, then six global ones. Any kind but 1001 and 1002 leaves the object
// unchanged.
void CLocalGrid::Fill(int32_t kind, const double w[12])
{
    const double* local = w;
    const double* global = w + 6;
    if (kind == 1001) {
        variant = 1;
        e_l_ = local[0];
        n_l_ = local[1];
        h_l_ = local[2];
        az_l_ = local[3];
        e_g_ = global[0];
        n_g_ = global[1];
        h_g_ = global[2];
        az_g_ = global[3];
        d_l_ = 0.0;
        d_g_ = 0.0;
        k_e_ = 1.0;
        k_n_ = 1.0;
        if (local[4] != 0.0) {
            k_e_ = local[4];
        }
        // A zero northing scale falls back on the easting scale, in the local and the global half
        // alike: local 4 and 0 over global 2 and 0 make both scales 2.
        if (local[5] != 0.0) {
            k_n_ = local[5];
        } else if (local[4] != 0.0) {
            k_n_ = local[4];
        }
        k_h_ = 1.0;
        if (global[4] != 0.0) {
            k_e_ /= global[4];
        }
        if (global[5] != 0.0) {
            k_n_ /= global[5];
        } else if (global[4] != 0.0) {
            k_n_ /= global[4];
        }
        r_ = az_g_ - az_l_;
    } else if (kind == 1002) {
        variant = 2;
        e_l_ = local[0];
        n_l_ = local[1];
        h_l_ = local[2];
        e_g_ = global[0];
        n_g_ = global[1];
        h_g_ = global[2];
        const double dn_l = local[4] - local[1];
        const double de_l = local[3] - local[0];
        d_l_ = std::sqrt(dn_l * dn_l + de_l * de_l);
        // Points closer than this have no usable direction. The zeroed d_l_ also sends the global
        // test below to its fallback of unit scale and no rotation.
        if (d_l_ > 1e-6) {
            az_l_ = std::atan2(de_l, dn_l);
        } else {
            d_l_ = 0.0;
            az_l_ = 0.0;
        }
        double dh_l = local[5] - local[2];
        if (std::fabs(dh_l) <= 1e-6) {
            dh_l = 0.0;
        }
        const double dn_g = global[4] - global[1];
        const double de_g = global[3] - global[0];
        const double d_g = std::sqrt(dn_g * dn_g + de_g * de_g);
        if (d_g > 1e-6 && d_l_ != 0.0) {
            d_g_ = d_g;
            az_g_ = std::atan2(de_g, dn_g);
            k_e_ = k_n_ = d_l_ / d_g_;
            // As easting and northing, local (0, 0) to (0, 100) has azimuth 0 and global (0, 0) to
            // (100, 0) has pi/2; r_ is then pi/2, and GridToLocal takes the second global point to
            // the second local one.
            r_ = az_g_ - az_l_;
        } else {
            d_g_ = 0.0;
            az_g_ = 0.0;
            k_e_ = k_n_ = 1.0;
            r_ = 0.0;
        }
        const double dh_g = global[5] - global[2];
        // Without a height difference in both systems there is no ratio, and heights are only
        // shifted.
        k_h_ = (std::fabs(dh_g) > 1e-6 && dh_l != 0.0) ? dh_l / dh_g : 1.0;
    } else {
        return;
    }
    Initialise();
}

void CLocalGrid::Initialise()
{
    // A zero scale would make the inverses below infinite.
    if (k_e_ == 0.0) {
        k_e_ = 1.0;
    }
    if (k_n_ == 0.0) {
        k_n_ = 1.0;
    }
    if (k_h_ == 0.0) {
        k_h_ = 1.0;
    }
    inv_k_n_ = 1.0 / k_n_;
    inv_k_e_ = 1.0 / k_e_;
    inv_k_h_ = 1.0 / k_h_;
    sin_r_ = std::sin(r_);
    cos_r_ = std::cos(r_);
    // The root mean square gives one scale for all directions: 1 and 7 give 5.
    mean_scale_ = std::sqrt((k_e_ * k_e_ + k_n_ * k_n_) / 2);
}

const char* CLocalGrid::GetName() const
{
    if (variant == 1) {
        return "Local Grid (Point and Azimuth)";
    }
    if (variant == 2) {
        return "Local Grid (Two Common Points)";
    }
    return "N/A";
}

void CLocalGrid::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    if (!inner_) {
        out.northing = 0.0;
        out.easting = 0.0;
        out.height = 0.0;
        out.projection = this;
        return;
    }
    inner_->Forward(in, out);
    GridToLocal(out);
}

void CLocalGrid::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    if (!inner_) {
        out.latitude = 0.0;
        out.longitude = 0.0;
        out.height = 0.0;
        return;
    }
    // LocalToGrid works in place and the input is const.
    sGridPoint copy = in;
    LocalToGrid(copy);
    inner_->Inverse(copy, out);
}

// Rotates about the global origin, then scales along the local axes. Both differences are taken
// before point is overwritten, since each new coordinate needs both.
sGridPoint& CLocalGrid::GridToLocal(sGridPoint& point) const
{
    const double de = point.easting - e_g_;
    const double dn = point.northing - n_g_;
    point.northing = (sin_r_ * de + cos_r_ * dn) * k_n_ + n_l_;
    point.easting = (cos_r_ * de - sin_r_ * dn) * k_e_ + e_l_;
    point.height = (point.height - h_g_) * k_h_ + h_l_;
    point.projection = this;
    return point;
}

// Undoes GridToLocal in reverse order: the scales come off before the rotation, which matters when
// k_e_ and k_n_ differ.
sGridPoint& CLocalGrid::LocalToGrid(sGridPoint& point) const
{
    const double h = (point.northing - n_l_) * inv_k_n_;
    const double l = (point.easting - e_l_) * inv_k_e_;
    point.northing = cos_r_ * h - sin_r_ * l + n_g_;
    point.easting = sin_r_ * h + cos_r_ * l + e_g_;
    point.height = (point.height - h_l_) * inv_k_h_ + h_g_;
    point.projection = this;
    return point;
}

double CLocalGrid::GetConvergence(const sGeoPoint& point) const
{
    return inner_ ? inner_->GetConvergence(point) + r_ : r_;
}

int CLocalGrid::ComputeLine(int mask, const sGridPoint& p1, const sGridPoint& p2, double* out1, double* out2,
                            double* out3, double* out4, double* out5, double* out6) const
{
    if (!inner_) {
        *out1 = mean_scale_;
        *out2 = mean_scale_;
        *out3 = r_;
        *out4 = 0.0;
        *out6 = 0.0;
        return 0;
    }
    // The first three outputs are adjusted afterwards whatever the mask, so their pointers must be
    // valid.
    const int result = inner_->ComputeLine(mask, p1, p2, out1, out2, out3, out4, out5, out6);
    *out1 *= mean_scale_;
    *out2 *= mean_scale_;
    *out3 += r_;
    return result;
}

double CLocalGrid::GetLineScaleFactor(const sGridPoint& p1, const sGridPoint& p2) const
{
    return inner_ ? inner_->GetLineScaleFactor(p1, p2) * mean_scale_ : mean_scale_;
}

double CLocalGrid::GetPointScaleFactor(const sGeoPoint& point) const
{
    return inner_ ? inner_->GetPointScaleFactor(point) * mean_scale_ : mean_scale_;
}

std::ostream& CLocalGrid::Print(std::ostream& out) const
{
    char buffer[24];
    if (inner_) {
        inner_->Print(out);
    }
    out << "Local Grid:           " << GetName() << "\n";
    out << "Local Easting:        " << e_l_ << "\n";
    out << "Local Northing:       " << n_l_ << "\n";
    out << "Local height:         " << h_l_ << "\n";
    out << "Global Easting:       " << e_g_ << "\n";
    out << "Global Northing:      " << n_g_ << "\n";
    out << "Global height:        " << h_g_ << "\n";
    out << "Scale Easting:        " << k_e_ << "\n";
    out << "Scale Northing:       " << k_n_ << "\n";
    out << "Scale height:         " << k_h_ << "\n";
    out << "Rotation angle:       " << FormatDms(4, r_, buffer, sizeof buffer) << "\n";
    return out;
}
