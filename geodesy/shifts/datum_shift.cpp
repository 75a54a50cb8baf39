/*
 * Converts points between the two ellipsoids of a datum pair, by a Helmert transform or by the
 * abridged Molodensky formulas, and rewrites shift records for another epoch or the opposite
 * direction. The setters turn record values into signed radians, matrices and a scale, and mark
 * the backward parameters stale, so that the first backward point recomputes them. The Helmert
 * geographic path runs through geocentric coordinates, with the ellipsoids' correction grids
 * applied on the way in and out. The Molodensky class works on latitude and longitude directly and
 * uses neither rotations nor scale.
 */
#include "geodesy/shifts/datum_shift.h"

#include <cmath>
#include <cstring>
#include <ostream>

namespace {

constexpr double kArcSecondFactor = 4.84813681109536e-6; // radians per arc-second
constexpr double kMicroRadian = 1e-6;
constexpr double kDegreesPerRadian = 57.29577951308232;

using Matrix = double[3][3];

void Identity(Matrix m)
{
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m[i][j] = i == j ? 1.0 : 0.0;
        }
    }
}

void Multiply(const Matrix a, const Matrix b, Matrix out)
{
    // The product is built in a local so that `out` may be one of the inputs, as in FormMatrix's
    // `Multiply(r, x, r)`.
    double t[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            t[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        }
    }
    std::memcpy(out, t, sizeof t);
}

void Transpose(const Matrix a, Matrix out)
{
    double t[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            t[i][j] = a[j][i];
        }
    }
    std::memcpy(out, t, sizeof t);
}

void RotX(double a, Matrix m)
{
    const double c = std::cos(a);
    const double s = std::sin(a);
    const double t[3][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
    std::memcpy(m, t, sizeof t);
}

void RotY(double a, Matrix m)
{
    const double c = std::cos(a);
    const double s = std::sin(a);
    const double t[3][3] = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
    std::memcpy(m, t, sizeof t);
}

void RotZ(double a, Matrix m)
{
    const double c = std::cos(a);
    const double s = std::sin(a);
    // A positive angle turns the x axis towards y (the position-vector sense). For small angles
    // this agrees to first order with the I + K matrix of forms 1 and 2, so all forms share one
    // sign rule.
    const double t[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
    std::memcpy(m, t, sizeof t);
}

// The forward matrix of a rotation form (0..4) for angles in radians; false for another form.
bool FormMatrix(int32_t form, double rx, double ry, double rz, Matrix r)
{
    Matrix x;
    Matrix y;
    Matrix z;
    RotX(rx, x);
    RotY(ry, y);
    RotZ(rz, z);
    switch (form) {
    // r = Rz Ry Rx: the x rotation acts on the vector first. Forms 3 (Rx Ry Rz) and 4 (Rz Rx Ry)
    // differ from it only in this order, which matters from the second order of the angles on.
    case 0:
        Multiply(z, y, r);
        Multiply(r, x, r);
        return true;
    // Both linearised forms have the same forward matrix; they part in how BuildRotationMatrices
    // and the scale setters form the inverse.
    case 1:
    case 2: {
        const double t[3][3] = {{1, -rz, ry}, {rz, 1, -rx}, {-ry, rx, 1}};
        std::memcpy(r, t, sizeof t);
        return true;
    }
    case 3:
        Multiply(x, y, r);
        Multiply(r, z, r);
        return true;
    case 4:
        Multiply(z, x, r);
        Multiply(r, y, r);
        return true;
    default:
        return false;
    }
}

void Apply(const Matrix m, const double v[3], double out[3])
{
    const double x = m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2];
    const double y = m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2];
    const double z = m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Stores a longitude through the folding rule: unchanged when it cannot be folded.
void StoreLongitude(double value, double& target)
{
    if (BringLongitudeIntoRange(value)) {
        target = value;
    }
}

// The abridged Molodensky terms at one position.
struct MolodenskyTerms {
    // The terms describe the step from the from ellipsoid to the to ellipsoid: angles in radians,
    // dh in metres. A caller going backward flips their sign.
    double dphi;
    double dlambda;
    double dh;
};

// `abridged` is a*df + f*da of the ellipsoid `e`, while `da` and `t` belong to the pair. Metres
// divided by a radius of curvature give the angles directly in radians.
MolodenskyTerms MolodenskyAt(const sDatumEllipsoid& e, double abridged, double da, const double t[3], double phi,
                             double lambda)
{
    const double sp = std::sin(phi);
    const double cp = std::cos(phi);
    const double sl = std::sin(lambda);
    const double cl = std::cos(lambda);
    MolodenskyTerms r{};
    r.dphi = (-t[0] * sp * cl - t[1] * sp * sl + t[2] * cp + abridged * std::sin(2.0 * phi)) / e.MeridianRadius(sp);
    r.dlambda = (-t[0] * sl + t[1] * cl) / (e.PrimeVerticalRadius(sp) * cp);
    r.dh = t[0] * cp * cl + t[1] * cp * sl + t[2] * sp + abridged * sp * sp - da;
    return r;
}

} // namespace

CDatumShift::CDatumShift()
{
    // The matrices have no default initialiser; with the unit scale and zero translations of the
    // other fields, a new shift leaves coordinates as they are.
    Identity(r_);
    Identity(ri_);
}

// The base has no grids: these defaults report 0 and the grid conversions leave their output
// unwritten until a subclass overrides them.
int CDatumShift::LoadGrids(const double*) { return 0; }
int CDatumShift::Configure(int32_t) { return 0; }
int CDatumShift::Initialise() { return 0; }
void CDatumShift::GridToGeographic(const sGridPoint&, sGeoPoint&) {}
void CDatumShift::GeographicToGrid(const sGeoPoint&, sGridPoint&) {}
void CDatumShift::ApplyGridShift(const sGeoPoint&, sGeoPoint&) {}

void CDatumShift::GeocentricToGeocentric(const sGeocentricPoint& in, sGeocentricPoint& out)
{
    const double p[3] = {in.x, in.y, in.z};
    const sDatumEllipsoid* on = in.ellipsoid;
    double q[3];
    // The direction comes from pointer identity, so an equal ellipsoid held in another object
    // matches neither side. If both sides are the same object, the forward branch wins.
    if (on == from_) {
        // Rotation and scale act about the centre: it is subtracted first and added back with the
        // translation. In centre mode 0 it is zero and this is the plain seven-parameter formula.
        const double d[3] = {p[0] - c_[0], p[1] - c_[1], p[2] - c_[2]};
        Apply(r_, d, q);
        for (int i = 0; i < 3; ++i) {
            q[i] = s_ * q[i] + c_[i] + t_[i];
        }
        out.ellipsoid = to_;
    } else if (on == to_) {
        // The backward parameters are computed on the first backward point after a setter has
        // cleared the flag.
        if (!inverse_ready_) {
            PrepareInverse();
        }
        const double d[3] = {p[0] - ci_[0], p[1] - ci_[1], p[2] - ci_[2]};
        Apply(ri_, d, q);
        for (int i = 0; i < 3; ++i) {
            q[i] = si_ * q[i] + ci_[i] + ti_[i];
        }
        out.ellipsoid = from_;
    } else {
        // Nothing is written, not even the ellipsoid; callers here clear `out.ellipsoid`
        // beforehand and test it to detect this case.
        return;
    }
    out.x = q[0];
    out.y = q[1];
    out.z = q[2];
}

void CDatumShift::HelmertGeographic(const sGeoPoint& in, sGeoPoint& out)
{
    // Work on a copy, because the correction grid alters the point in place while `in` must stay
    // as it was.
    sGeoPoint p = in;
    // A point that a datum's correction grid cannot shift (outside it) leaves `out` unwritten.
    if (p.ellipsoid == nullptr || !p.ellipsoid->ApplyCorrectionGrid(p, false)) {
        return;
    }
    sGeocentricPoint g(p.ellipsoid);
    p.ellipsoid->ToGeocentric(p, g);
    sGeocentricPoint q = g;
    // The null ellipsoid is a marker: it stays null when the core recognises neither side.
    q.ellipsoid = nullptr;
    CDatumShift::GeocentricToGeocentric(g, q); // the Helmert core, also for subclasses
    if (q.ellipsoid == nullptr) {
        return;
    }
    sGeoPoint r(q.ellipsoid);
    q.ellipsoid->ToGeographic(q, r);
    if (!q.ellipsoid->ApplyCorrectionGrid(r, true)) {
        return;
    }
    out.ellipsoid = r.ellipsoid;
    out.latitude = r.latitude;
    // The fields are written only after both grid steps succeed. A longitude that cannot be folded
    // keeps the value `out` already had, while the other fields are still updated.
    StoreLongitude(r.longitude, out.longitude);
    out.height = r.height;
}

void CDatumShift::GeographicToGeographic(const sGeoPoint& in, sGeoPoint& out) { HelmertGeographic(in, out); }

void CDatumShift::GeographicToGeocentric(const sGeoPoint& in, sGeocentricPoint& out)
{
    sGeoPoint p = in;
    if (p.ellipsoid == nullptr || !p.ellipsoid->ApplyCorrectionGrid(p, false)) {
        return;
    }
    sGeocentricPoint g(p.ellipsoid);
    p.ellipsoid->ToGeocentric(p, g);
    // Unlike in HelmertGeographic, this call is virtual, so a subclass's own geocentric conversion
    // takes part.
    GeocentricToGeocentric(g, out);
}

void CDatumShift::GeocentricToGeographic(const sGeocentricPoint& in, sGeoPoint& out)
{
    sGeocentricPoint q = in;
    // Cleared so that an unrecognised input, which leaves q unwritten, can be told from a shifted
    // one.
    q.ellipsoid = nullptr;
    GeocentricToGeocentric(in, q);
    if (q.ellipsoid == nullptr) {
        return;
    }
    sGeoPoint r(q.ellipsoid);
    q.ellipsoid->ToGeographic(q, r);
    if (!q.ellipsoid->ApplyCorrectionGrid(r, true)) {
        return;
    }
    out.ellipsoid = r.ellipsoid;
    out.latitude = r.latitude;
    StoreLongitude(r.longitude, out.longitude);
    out.height = r.height;
}

void CDatumShift::RotateVector(const sGeocentricPoint& in, sGeocentricPoint& out)
{
    const double v[3] = {in.x, in.y, in.z};
    double q[3];
    // These cases have a backward translation of plain -t, so the vector is only negated;
    // otherwise it must also go through the inverse rotation and scale, as the translation does in
    // PrepareInverse.
    if (form_ == 2 || centre_mode_ == 1) {
        q[0] = -v[0];
        q[1] = -v[1];
        q[2] = -v[2];
    } else if (centre_mode_ == 0) {
        if (!inverse_ready_) {
            PrepareInverse();
        }
        Apply(ri_, v, q);
        for (double& c : q) {
            c *= -si_;
        }
    } else {
        return;
    }
    out.x = q[0];
    out.y = q[1];
    out.z = q[2];
    out.ellipsoid = to_;
}

// Expects `ri_` to be current, since BuildRotationMatrices makes it. UpdateInverseFlag marks form
// 2 as ready, so the lazy calls skip it; run on form 2, this would replace its linearised scale 2
// - s and translation -t with the exact ones.
int CDatumShift::PrepareInverse()
{
    inverse_ready_ = true;
    si_ = 1.0 / s_;
    if (centre_mode_ == 0) {
        // Solving p' = s R p + t for p gives the translation -(1/s) R^T t. With no rotation, s =
        // 1.000001 and t = 10 m, x = 6000000 goes to 6000016; backward, 6000016 / 1.000001 -
        // 9.99999 returns 6000000.
        Apply(ri_, t_, ti_);
        for (double& c : ti_) {
            c *= -si_;
        }
        ci_[0] = ci_[1] = ci_[2] = 0.0;
    } else {
        for (int i = 0; i < 3; ++i) {
            // About a centre the forward shift carries c to c + t, so the way back rotates about c
            // + t and then subtracts t, with no rotated translation needed.
            ti_[i] = -t_[i];
            ci_[i] = c_[i] + t_[i];
        }
    }
    return centre_mode_;
}

int CDatumShift::IsIdentity() const
{
    // The centre is not tested: without rotation and scale it is subtracted and added back and
    // cancels out. The comparisons are exact, so a tiny non-zero parameter already counts as a
    // shift.
    return s_ == 1.0 && t_[0] == 0.0 && t_[1] == 0.0 && t_[2] == 0.0 && angles_[0] == 0.0 && angles_[1] == 0.0 &&
                   angles_[2] == 0.0
               ? 1
               : 0;
}

void CDatumShift::BuildRotationMatrices(double factor, double rx, double ry, double rz)
{
    // `factor` carries both the unit and the sign of the convention, so the stored angles are
    // radians in the position-vector sense whatever the record used.
    angles_[0] = factor * rx;
    angles_[1] = factor * ry;
    angles_[2] = factor * rz;
    if (!FormMatrix(form_, angles_[0], angles_[1], angles_[2], r_)) {
        return;
    }
    // I + K is not a pure rotation, so its transpose would undo it only to first order; form 1
    // therefore gets the exact inverse.
    if (form_ == 1) {
        // Exact inverse of I + K (K the skew matrix of r): (I + r r^T - K) / (1 + |r|^2).
        const double* r = angles_;
        const double n = 1.0 + r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                const double k = r_[i][j] - (i == j ? 1.0 : 0.0);
                ri_[i][j] = ((i == j ? 1.0 : 0.0) + r[i] * r[j] - k) / n;
            }
        }
    } else {
        // For the true rotations (forms 0, 3 and 4) the transpose is the exact inverse. For form 2
        // it is I - K, the linearised inverse that goes with its scale 2 - s.
        Transpose(r_, ri_);
    }
}

void CDatumShift::SetParameters(const sDatumShiftRecord& record)
{
    t_[0] = record.translation[0];
    t_[1] = record.translation[1];
    t_[2] = record.translation[2];
    // This negated translation is what form 2 uses backward; for the other forms PrepareInverse
    // sets it again.
    for (int i = 0; i < 3; ++i) {
        ti_[i] = -t_[i];
    }
    // Codes outside 0 to 2 keep the form already set, which is 0 on a new shift. Forms 3 and 4 can
    // be chosen only through SetRotations.
    if (record.rotation_form >= 0 && record.rotation_form <= 2) {
        form_ = record.rotation_form;
    }
    if (record.rotation_unit == 0 || record.rotation_unit == 1) {
        unit_ = record.rotation_unit;
    }
    convention_ = record.convention & 1;
    double factor = unit_ == 0 ? kArcSecondFactor : kMicroRadian;
    // A coordinate-frame rotation is the position-vector one with opposite sign: 1 arc-second
    // becomes -4.848e-6 rad.
    if (convention_ == 1) {
        factor = -factor;
    }
    BuildRotationMatrices(factor, record.rotation[0], record.rotation[1], record.rotation[2]);
    const double s = 1.0 + record.scale_ppm * 1e-6;
    // A scale of zero could not be inverted, so -1000000 ppm keeps the previous scale.
    if (s != 0.0) {
        s_ = s;
    }
    // For 2 ppm, form 2 gets 2 - 1.000002 = 0.999998, where the reciprocal is 0.999998000004.
    si_ = form_ == 2 ? 2.0 - s_ : 1.0 / s_;
    // Loading a record drops an earlier rotation centre, so SetRotationCentre has to come after
    // SetParameters.
    centre_mode_ = 0;
    for (int i = 0; i < 3; ++i) {
        c_[i] = ci_[i] = 0.0;
    }
    UpdateInverseFlag();
}

// The backward centre is taken from the translations held at this moment, so set those first; form
// 2 in particular does not pass through PrepareInverse later. A mode other than 0 or 1 leaves the
// centre as it was.
void CDatumShift::SetRotationCentre(int32_t mode, double x0, double y0, double z0)
{
    if (mode == 0) {
        centre_mode_ = 0;
        c_[0] = c_[1] = c_[2] = 0.0;
        ci_[0] = ci_[1] = ci_[2] = 0.0;
    } else if (mode == 1) {
        centre_mode_ = 1;
        c_[0] = x0;
        c_[1] = y0;
        c_[2] = z0;
        for (int i = 0; i < 3; ++i) {
            ci_[i] = c_[i] + t_[i];
        }
    }
    UpdateInverseFlag();
}

void CDatumShift::SetRotationCentreFromRecord(const sRotationCentreRecord& record)
{
    SetRotationCentre(record.mode, record.centre[0], record.centre[1], record.centre[2]);
}

void CDatumShift::SetTranslations(double tx, double ty, double tz)
{
    t_[0] = tx;
    t_[1] = ty;
    t_[2] = tz;
    for (int i = 0; i < 3; ++i) {
        ti_[i] = -t_[i];
    }
    UpdateInverseFlag();
}

void CDatumShift::SetRotations(int32_t form, int32_t convention, int32_t unit, double rx, double ry, double rz)
{
    if (form >= 0 && form <= 4) {
        form_ = form;
    }
    // The form is stored first because the other overload builds the matrices and the backward
    // scale from it.
    SetRotations(convention, unit, rx, ry, rz);
}

void CDatumShift::SetRotations(int32_t convention, int32_t unit, double rx, double ry, double rz)
{
    if (unit == 0 || unit == 1) {
        unit_ = unit;
    }
    convention_ = convention & 1;
    double factor = unit_ == 0 ? kArcSecondFactor : kMicroRadian;
    if (convention_ == 1) {
        factor = -factor;
    }
    BuildRotationMatrices(factor, rx, ry, rz);
    // Recomputed although the scale is unchanged, because the form, which decides between 2 - s
    // and 1 / s, may just have changed.
    si_ = form_ == 2 ? 2.0 - s_ : 1.0 / s_;
    UpdateInverseFlag();
}

void CDatumShift::SetRotationsRadians(int32_t convention, double rx, double ry, double rz)
{
    convention_ = convention & 1;
    // The angles are already radians, so only the sign of the convention is applied and `unit_` is
    // left alone.
    BuildRotationMatrices(convention_ == 1 ? -1.0 : 1.0, rx, ry, rz);
    si_ = form_ == 2 ? 2.0 - s_ : 1.0 / s_;
    UpdateInverseFlag();
}

void CDatumShift::SetScale(double s)
{
    if (s != 0.0) {
        s_ = s;
    }
    si_ = form_ == 2 ? 2.0 - s_ : 1.0 / s_;
    UpdateInverseFlag();
}

void CDatumShift::SetScalePpm(double ppm) { SetScale(1.0 + ppm * 1e-6); }

void CDatumShift::SetEllipsoids(const sDatumEllipsoid* from, const sDatumEllipsoid* to)
{
    // The pointers are kept, not owned: the ellipsoids must outlive the shift, and points must
    // carry these same pointers to be recognised. CMolodensky::Initialise derives its constants
    // from them and so has to run afterwards.
    from_ = from;
    to_ = to;
}

void CDatumShift::SetPathFromDatumRecord(const sDatumRecord& record)
{
    // Shift type 3 selects the geographic path; other types leave the path as the constructor set
    // it.
    if (record.shift_type == 3) {
        path_ = 1;
    }
}

std::ostream& operator<<(std::ostream& out, const CDatumShift& shift)
{
    out << "Datumshift From " << (shift.from_ ? shift.from_->name : std::string()) << " To "
        << (shift.to_ ? shift.to_->name : std::string()) << '\n';
    out << " dX: " << shift.t_[0] << " dY: " << shift.t_[1] << " dZ: " << shift.t_[2] << "\n";
    double factor = 0.0;
    if (shift.convention_ == 0) {
        out << "Position Vector Rotation: ";
        // Turns radians into arc-seconds, also when the record was in micro-radians. The negative
        // factor for the coordinate frame undoes the sign change made on input, so an angle given
        // as 2 prints as 2.
        factor = kDegreesPerRadian * 3600.0;
    } else if (shift.convention_ == 1) {
        out << "Coordinate Frame Rotation: ";
        factor = -kDegreesPerRadian * 3600.0;
    }
    if (shift.convention_ == 0 || shift.convention_ == 1) {
        out << " RX: " << shift.angles_[0] * factor << '"' << " RY: " << shift.angles_[1] * factor << '"'
            << " RZ: " << shift.angles_[2] * factor << '"' << "\n";
    }
    out << "scale: " << (shift.s_ - 1.0) * 1000000.0 << " ppm" << '\n';
    return out;
}

// ---- fixed-height Helmert ----

int CFixedHeightShift::Configure(int32_t shift_id)
{
    if (shift_id == 159 || shift_id == 9281) {
        variant_ = 1;
    }
    return variant_ != 0 ? 1 : 0;
}

void CDatumShift::BesselFixedHeights(double& from_height, double& to_height) const
{
    from_height = 0.0;
    to_height = 0.0;
    // The height goes to the side opposite the matching ellipsoid: if the to ellipsoid matches,
    // points on the from side are evaluated at 43 m and those on the to side at 0. If both match,
    // the first test decides.
    if (to_ != nullptr && ClassifyBessel1841(*to_) == 4) {
        from_height = 43.0;
    } else if (from_ != nullptr && ClassifyBessel1841(*from_) == 4) {
        to_height = 43.0;
    }
}

int CFixedHeightShift::Initialise()
{
    // For other ids `fixed` stays false and the conversions run at the point's own height; the
    // shift is still reported as usable.
    if (variant_ == 1) {
        fixed = true;
        BesselFixedHeights(from_height, to_height);
    }
    return 1;
}

bool CDatumShift::HelmertAtFixedHeight(const sGeoPoint& in, sGeoPoint& out, bool fixed, double from_height,
                                       double to_height)
{
    sGeoPoint p = in;
    if (p.ellipsoid == nullptr || (p.ellipsoid != from_ && p.ellipsoid != to_)) {
        out = in;
        return false;
    }
    double residual = 0.0;
    if (fixed) {
        const double h_fixed = p.ellipsoid == from_ ? from_height : to_height;
        // The Helmert result is taken at the fixed height and the difference is added back. A
        // point at 50 m with fixed height 43 is shifted at 43; if that comes out at 0.2 m, the
        // final height is 7.2 m.
        residual = p.height - h_fixed;
        p.height = h_fixed;
    }
    // Starting from `out` keeps fields that HelmertGeographic does not set, such as the name.
    sGeoPoint r = out;
    HelmertGeographic(p, r);
    r.height += residual;
    out = r;
    return true;
}

bool CFixedHeightShift::Core(const sGeoPoint& in, sGeoPoint& out)
{
    return HelmertAtFixedHeight(in, out, fixed, from_height, to_height);
}

void CFixedHeightShift::GeographicToGeographic(const sGeoPoint& in, sGeoPoint& out) { Core(in, out); }

void CFixedHeightShift::GeographicToGeocentric(const sGeoPoint& in, sGeocentricPoint& out)
{
    sGeoPoint r(in.ellipsoid);
    if (Core(in, r) && r.ellipsoid != nullptr) {
        r.ellipsoid->ToGeocentric(r, out);
    }
}

void CFixedHeightShift::GeocentricToGeographic(const sGeocentricPoint& in, sGeoPoint& out)
{
    if (in.ellipsoid != from_ && in.ellipsoid != to_) {
        return;
    }
    sGeoPoint p(in.ellipsoid);
    in.ellipsoid->ToGeographic(in, p);
    Core(p, out);
}

void CFixedHeightShift::GeocentricToGeocentric(const sGeocentricPoint& in, sGeocentricPoint& out)
{
    if (in.ellipsoid != from_ && in.ellipsoid != to_) {
        // Unlike the base method, a point on neither ellipsoid is passed through as a copy here.
        out = in;
        return;
    }
    sGeoPoint p(in.ellipsoid);
    in.ellipsoid->ToGeographic(in, p);
    sGeoPoint r(in.ellipsoid);
    if (Core(p, r) && r.ellipsoid != nullptr) {
        r.ellipsoid->ToGeocentric(r, out);
    }
}

// ---- abridged Molodensky ----

int CMolodensky::Configure(int32_t)
{
    variant_ = 3;
    return 1;
}

int CMolodensky::Initialise()
{
    // The differences need both ellipsoids, so without either one the shift reports itself
    // unusable.
    if (from_ == nullptr || to_ == nullptr) {
        return 0;
    }
    // Differences are to minus from. ApplyShift uses them unchanged in both directions and
    // reverses the sign of the result instead.
    da_ = to_->a - from_->a;
    df_ = to_->f - from_->f;
    // The factor goes from radians to arc-seconds and back, so it equals 1 to within about 1e-11
    // and the terms stay in radians.
    k_ = (1.0 / std::sin(kArcSecondFactor)) / 3600.0 * 0.017453292519943295 * (1.0 + 3.9e-12);
    a_from_ = from_->a * df_ + from_->f * da_;
    a_to_ = to_->a * df_ + to_->f * da_;
    return 1;
}

// Evaluates the terms at the given point on its own ellipsoid, moves by them to a provisional
// point on the other ellipsoid, evaluates again there and applies the mean. This makes a forward
// and a backward shift nearly undo each other.
bool CMolodensky::ApplyShift(const sGeoPoint& in, sGeoPoint& out) const
{
    const sDatumEllipsoid* e1 = nullptr;
    const sDatumEllipsoid* e2 = nullptr;
    double abridged1 = 0.0;
    double abridged2 = 0.0;
    double sign = 1.0;
    if (in.ellipsoid != nullptr && in.ellipsoid == from_) {
        e1 = from_;
        e2 = to_;
        abridged1 = a_from_;
        abridged2 = a_to_;
    } else if (in.ellipsoid != nullptr && in.ellipsoid == to_) {
        e1 = to_;
        e2 = from_;
        abridged1 = a_to_;
        abridged2 = a_from_;
        // The terms describe the forward step, so going back subtracts them: height terms of 10.0
        // and 10.2 m add 10.1 forward and subtract 10.1 backward.
        sign = -1.0;
    } else {
        out = in;
        return false;
    }
    const double phi = in.latitude;
    const double lambda = in.longitude;
    const MolodenskyTerms first = MolodenskyAt(*e1, abridged1, da_, t_, phi, lambda);
    const double phi1 = phi + sign * k_ * first.dphi;
    const double lambda1 = lambda + sign * k_ * first.dlambda;
    const MolodenskyTerms second = MolodenskyAt(*e2, abridged2, da_, t_, phi1, lambda1);
    // Computed before `out` is written, as are the latitude and longitude copies above, so `in`
    // and `out` may be the same point.
    const double height = in.height + sign * (first.dh + second.dh) / 2.0;
    out.name = in.name;
    out.ellipsoid = e2;
    out.latitude = phi + sign * k_ * (first.dphi + second.dphi) / 2.0;
    StoreLongitude(lambda + sign * k_ * (first.dlambda + second.dlambda) / 2.0, out.longitude);
    out.height = height;
    return true;
}

void CMolodensky::GeographicToGeographic(const sGeoPoint& in, sGeoPoint& out) { ApplyShift(in, out); }

void CMolodensky::GeographicToGeocentric(const sGeoPoint& in, sGeocentricPoint& out)
{
    sGeoPoint r(in.ellipsoid);
    if (ApplyShift(in, r)) {
        r.ellipsoid->ToGeocentric(r, out);
    }
}

void CMolodensky::GeocentricToGeographic(const sGeocentricPoint& in, sGeoPoint& out)
{
    if (in.ellipsoid != from_ && in.ellipsoid != to_) {
        return;
    }
    sGeoPoint p(in.ellipsoid);
    in.ellipsoid->ToGeographic(in, p);
    ApplyShift(p, out);
}

void CMolodensky::GeocentricToGeocentric(const sGeocentricPoint& in, sGeocentricPoint& out)
{
    if (in.ellipsoid != from_ && in.ellipsoid != to_) {
        out = in;
        return;
    }
    sGeoPoint p(in.ellipsoid);
    in.ellipsoid->ToGeographic(in, p);
    sGeoPoint r(in.ellipsoid);
    if (ApplyShift(p, r)) {
        r.ellipsoid->ToGeocentric(r, out);
    }
}

// ---- epochs and reversal ----

int32_t AdjustShiftToEpoch(const sDatumShiftRecord& shift, const sDatumShiftRecord* rates,
                           const sDatumEpochRecord* epochs, sDatumShiftRecord& adjusted)
{
    // The unadjusted copy comes first, so each early return below still leaves a complete record.
    adjusted = shift;
    if (epochs == nullptr) {
        return 0;
    }
    const int32_t kind = epochs->kind;
    // Written as a negated comparison so that a NaN first epoch is refused as well.
    if ((kind != 1 && kind != 2) || !(epochs->epoch1 >= 1900.0) || rates == nullptr) {
        return kind;
    }
    // A second epoch that is not a finite year after 1900 is none: the parameters stay at the
    // first epoch rather than move by an infinite time.
    const auto usable = [](double epoch) { return std::isfinite(epoch) && epoch > 1900.0; };
    double second = 0.0;
    if (kind == 1 && usable(epochs->epoch2_kind1)) {
        second = epochs->epoch2_kind1;
    } else if (kind == 2) {
        // Kind 2 prefers its own second epoch and falls back on the one of kind 1; kind 1 has no
        // such fallback.
        if (usable(epochs->epoch2_kind2)) {
            second = epochs->epoch2_kind2;
        } else if (usable(epochs->epoch2_kind1)) {
            second = epochs->epoch2_kind1;
        }
    }
    if (second == 0.0 || second == epochs->epoch1 || !std::isfinite(epochs->epoch1)) {
        return kind;
    }
    // May be negative when the second epoch is the earlier one. From 2000 to 2010, a rate of 0.001
    // m per year adds 0.01 m. The rates are added unconverted, so they must share the shift
    // record's units and convention.
    const double dt = second - epochs->epoch1;
    for (int i = 0; i < 3; ++i) {
        adjusted.translation[i] += dt * rates->translation[i];
        adjusted.rotation[i] += dt * rates->rotation[i];
    }
    adjusted.scale_ppm += dt * rates->scale_ppm;
    return kind;
}

std::unique_ptr<CDatumShift> CreateShiftAtEpoch(const sDatumShiftRecord& shift, const sRotationCentreRecord* centre,
                                                const sDatumShiftRecord* rates, const sDatumEpochRecord* epochs,
                                                const sDatumRecord* from, const sDatumRecord* to,
                                                const sDatumEllipsoid* from_ellipsoid,
                                                const sDatumEllipsoid* to_ellipsoid, const double parameters[7],
                                                const CShiftClassSource* classes)
{
    sDatumShiftRecord adjusted;
    AdjustShiftToEpoch(shift, rates, epochs, adjusted);
    return CDatumShift::Create(adjusted.shift_id, adjusted.shift_type, adjusted, centre, from, to, from_ellipsoid,
                               to_ellipsoid, parameters, classes);
}

namespace {

// Radians per record unit, signed for the convention (position vector positive).
double RecordAngleFactor(const sDatumShiftRecord& r)
{
    const double f = r.rotation_unit == 1 ? kMicroRadian : kArcSecondFactor;
    return (r.convention & 1) ? -f : f;
}

// The angles (radians) whose matrix of the form equals `target`, found by Newton steps from
// `guess` (the negated forward angles are within second order of the answer).
void SolveAngles(int32_t form, const Matrix target, double angles[3])
{
    // InvertShiftRecord calls this only with forms 0, 3 and 4, whose transpose is their inverse;
    // the residual below relies on that. The start is close, so a few steps suffice and eight is
    // the limit.
    for (int iteration = 0; iteration < 8; ++iteration) {
        Matrix m;
        FormMatrix(form, angles[0], angles[1], angles[2], m);
        // Residual: the skew part of target * m^T (a small rotation vector).
        Matrix mt;
        Transpose(m, mt);
        Matrix d;
        Multiply(target, mt, d);
        const double w[3] = {(d[2][1] - d[1][2]) / 2.0, (d[0][2] - d[2][0]) / 2.0, (d[1][0] - d[0][1]) / 2.0};
        if (std::fabs(w[0]) + std::fabs(w[1]) + std::fabs(w[2]) < 1e-17) {
            break;
        }
        // Jacobian of the rotation vector by the angles, numerically.
        double j[3][3];
        const double h = 1e-7;
        for (int k = 0; k < 3; ++k) {
            double a[3] = {angles[0], angles[1], angles[2]};
            a[k] += h;
            Matrix mk;
            FormMatrix(form, a[0], a[1], a[2], mk);
            Matrix mkt;
            // m(angles + h) times m^T is the small extra rotation caused by changing one angle;
            // its skew part divided by h is that angle's column of the Jacobian.
            Multiply(mk, mt, mkt);
            j[0][k] = (mkt[2][1] - mkt[1][2]) / 2.0 / h;
            j[1][k] = (mkt[0][2] - mkt[2][0]) / 2.0 / h;
            j[2][k] = (mkt[1][0] - mkt[0][1]) / 2.0 / h;
        }
        // Solve j x = w (Cramer).
        const double det = j[0][0] * (j[1][1] * j[2][2] - j[1][2] * j[2][1]) -
                           j[0][1] * (j[1][0] * j[2][2] - j[1][2] * j[2][0]) +
                           j[0][2] * (j[1][0] * j[2][1] - j[1][1] * j[2][0]);
        // A singular Jacobian gives no step, so the angles reached so far are kept.
        if (det == 0.0) {
            break;
        }
        for (int k = 0; k < 3; ++k) {
            double c[3][3];
            std::memcpy(c, j, sizeof c);
            for (int i = 0; i < 3; ++i) {
                c[i][k] = w[i];
            }
            const double dk = c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) -
                              c[0][1] * (c[1][0] * c[2][2] - c[1][2] * c[2][0]) +
                              c[0][2] * (c[1][0] * c[2][1] - c[1][1] * c[2][0]);
            angles[k] += dk / det;
        }
    }
}

void InvertShiftRecord(sDatumShiftRecord& r, bool about_centre)
{
    // Done first for each form. The code below that needs the forward angles therefore negates
    // them again.
    for (double& v : r.rotation) {
        v = -v;
    }
    // These cases are reversed to first order by changing signs alone: 2 ppm becomes -2, where the
    // exact reciprocal would give -1.999996.
    if (about_centre || r.rotation_form == 1 || r.rotation_form == 2) {
        for (double& v : r.translation) {
            v = -v;
        }
        r.scale_ppm = -r.scale_ppm;
        return;
    }
    const double f = RecordAngleFactor(r);
    const double s = 1.0 + r.scale_ppm * 1e-6;
    if (r.rotation_form == -1) {
        // First order: P = (1 - ds)(I - K)(P' - T), so T' = -T + K T + ds T.
        const double w[3] = {-r.rotation[0] * f, -r.rotation[1] * f, -r.rotation[2] * f}; // forward angles
        const double t[3] = {r.translation[0], r.translation[1], r.translation[2]};
        // This is the cross product of the rotation vector and T, which equals K T.
        const double kt[3] = {w[1] * t[2] - w[2] * t[1], w[2] * t[0] - w[0] * t[2], w[0] * t[1] - w[1] * t[0]};
        const double ds = s - 1.0;
        for (int i = 0; i < 3; ++i) {
            r.translation[i] = -t[i] + kt[i] + ds * t[i];
        }
        r.scale_ppm = -r.scale_ppm;
        return;
    }
    // The exact inverse: R' = R^T, T' = -(1/s) R^T T, s' = 1/s.
    const double forward[3] = {-r.rotation[0] * f, -r.rotation[1] * f, -r.rotation[2] * f};
    Matrix m;
    // An unknown form is treated as form 0, and the choice of `form` below must agree with this so
    // that the angles are solved for the same order of rotations.
    if (!FormMatrix(r.rotation_form, forward[0], forward[1], forward[2], m)) {
        FormMatrix(0, forward[0], forward[1], forward[2], m);
    }
    Matrix mt;
    Transpose(m, mt);
    double t[3];
    Apply(mt, r.translation, t);
    for (int i = 0; i < 3; ++i) {
        r.translation[i] = -t[i] / s;
    }
    // Negated angles are not exact here, because transposing a product also reverses the order of
    // its rotations; they serve as the starting guess.
    double angles[3] = {-forward[0], -forward[1], -forward[2]};
    const int32_t form = r.rotation_form >= 0 && r.rotation_form <= 4 ? r.rotation_form : 0;
    SolveAngles(form, mt, angles);
    for (int i = 0; i < 3; ++i) {
        // Dividing by the signed factor brings the radians back to the record's own unit and
        // convention, which stay unchanged.
        r.rotation[i] = angles[i] / f;
    }
    // For 2 ppm, 1 / 1.000002 - 1 gives -1.999996 ppm.
    r.scale_ppm = (1.0 / s - 1.0) * 1e6;
}

void CleanShiftRecord(sDatumShiftRecord& r)
{
    for (double& v : r.translation) {
        // Removes rounding residue left by the inversion, and also turns the negative zero that
        // negating 0 produces into a plain zero. The limits are in record units.
        if (std::fabs(v) < 1e-6) {
            v = 0.0;
        }
    }
    for (double& v : r.rotation) {
        if (std::fabs(v) < 1e-9) {
            v = 0.0;
        }
    }
    if (std::fabs(r.scale_ppm) < 1e-9) {
        r.scale_ppm = 0.0;
    }
}

} // namespace

void ReverseShiftRecords(sDatumShiftRecord& shift, sRotationCentreRecord* centre, sDatumShiftRecord* rates,
                         sDatumEpochRecord* epochs)
{
    std::swap(shift.from, shift.to);
    if (rates != nullptr) {
        std::swap(rates->from, rates->to);
    }
    if (centre != nullptr) {
        std::swap(centre->from, centre->to);
    }
    if (epochs != nullptr) {
        std::swap(epochs->from, epochs->to);
    }
    const bool about_centre = centre != nullptr && centre->mode == 1;
    if (about_centre) {
        for (int i = 0; i < 3; ++i) {
            // Must precede InvertShiftRecord, which negates the translation. A centre at x = 100
            // with a translation of 5 becomes 105 with -5, so the reversed shift carries 105 back
            // to 100.
            centre->centre[i] += shift.translation[i];
        }
    } else if (centre != nullptr) {
        // Without centre mode 1 the coordinates play no part, so they are zeroed.
        centre->centre[0] = centre->centre[1] = centre->centre[2] = 0.0;
    }
    InvertShiftRecord(shift, about_centre);
    if (rates != nullptr) {
        // Rates are changes per year of the parameters: negated with the direction.
        for (double& v : rates->rotation) {
            v = -v;
        }
        for (double& v : rates->translation) {
            v = -v;
        }
        rates->scale_ppm = -rates->scale_ppm;
        CleanShiftRecord(*rates);
    }
    CleanShiftRecord(shift);
    if (centre != nullptr) {
        for (double& v : centre->centre) {
            if (std::fabs(v) < 1e-6) {
                v = 0.0;
            }
        }
    }
}
