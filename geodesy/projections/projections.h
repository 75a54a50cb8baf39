// The classes of the classic projection family. Each is built by CreateProjection from a set-up
// block, or by its constructor followed by setting phi0, lambda0, fe, fn, k0 and its own
// parameters and one call of Initialise.
#pragma once

#include "geo2/projections/projection_math.h"
#include "geodesy/core/geodetic_series.h"
#include "geodesy/core/projection.h"

#include <array>
#include <memory>

// Transverse Mercator: Krueger's series to sixth order in the third flattening n. Points beyond
// the series' reach (krueger_series_reach: where its error would pass about 7 mm, 70.5 degrees
// from the central meridian on the equator on WGS 84) have no result: Forward gives a
// not-a-number easting and northing, Inverse a not-a-number latitude and longitude, and
// CDatumTrafo refuses the conversion. A point more than 90 degrees of longitude from the central
// meridian is carried on beyond the pole; the plane ends where that puts the far side of the
// equator (xi of +-pi; for the northern UTM zone and the north orientated kinds, whose southern
// points go on beyond the north pole, up to xi = 3 pi/2): a grid point beyond has no result
// either.
class ProjTM : public CProjection {
public:
    enum Variant : int32_t { plain = 0, utm_north = 1, utm_south = 2, north_orientated = 3, south_orientated = 4 };
    explicit ProjTM(const sDatumEllipsoid* ellipsoid);
    void Initialise() override;
    const char* GetName() const override;
    int32_t GetZone() const override;
    int IsConformal() const override { return 1; }
    void Forward(const sGeoPoint& in, sGridPoint& out) const override;
    void Inverse(const sGridPoint& in, sGeoPoint& out) const override;
    double GetConvergence(const sGeoPoint& point) const override;
    double GetPointScaleFactor(const sGeoPoint& point) const override;

    int32_t variant = plain;

protected:
    void SeriesForward(double phi, double dl, double& n, double& e) const;
    // Null, or why (n, e) has no latitude and longitude (phi and dl then not a number).
    const char* SeriesInverse(double n, double e, double& phi, double& dl) const;

    double e_ = 0.0;
    double m0_ = 0.0;
    // The series' radius A, its coefficients (Cassini and Polyconic leave them unused) and its
    // reach as |eta'| in the forms Forward and Inverse test (tanh, sinh, and the grid's own eta).
    double c0_ = 0.0;
    std::array<double, 6> forward_{};
    std::array<double, 6> inverse_{};
    double inverse_c0_ = 0.0; // 1 / A
    double reach_tanh_ = 1.0;
    double reach_sinh_ = 0.0;
    double reach_grid_eta_ = 0.0;
    // Coefficients of sin 2chi .. sin 8chi of the latitude from the conformal latitude: the
    // starting value of the inverse's Newton step.
    double chi_to_phi_[4] = {};
    // tan(chi) = tan(phi) (r0 + r1 s^2 + ... + r7 s^14), s = sin(phi), for e up to 0.1; all zero
    // above, where the library's functions are used instead.
    double tangent_ratio_[8] = {};
    // phi - chi = sin(2chi) (p0 + p1 c + ... + p5 c^5), c = cos(2chi), for |n| up to 0.002 (n =
    // f / (2 - f)); all zero beyond, where Newton's method solves for phi instead.
    double latitude_poly_[6] = {};
};

// ---- cylindrical ----

class ProjMercator : public CProjection {
public:
    explicit ProjMercator(const sDatumEllipsoid* ellipsoid);
    void Initialise() override;
    const char* GetName() const override { return "Mercator"; }
    int IsConformal() const override { return 1; }
    void Forward(const sGeoPoint& in, sGridPoint& out) const override;
    void Inverse(const sGridPoint& in, sGeoPoint& out) const override;
    double GetConvergence(const sGeoPoint&) const override { return 0.0; }
    double GetPointScaleFactor(const sGeoPoint& point) const override;
    std::ostream& Print(std::ostream& out) const override;

private:
    double r0_ = 1.0;
    double e_ = 0.0;
};

class ProjOblMercator : public CProjection {
public:
    explicit ProjOblMercator(const sDatumEllipsoid* ellipsoid);
    void Initialise() override;
    const char* GetName() const override;
    int IsConformal() const override { return 1; }
    void Forward(const sGeoPoint& in, sGridPoint& out) const override;
    void Inverse(const sGridPoint& in, sGeoPoint& out) const override;
    std::ostream& Print(std::ostream& out) const override;

    int32_t variant = 0;  // 0 variant A, 1 variant B
    double alpha_c = 0.0; // azimuth of the central line
    double gamma_c = 0.0; // rectified skew angle

private:
    double e_ = 0.0;
    double ab_ = 0.0, b_ = 0.0, a_ = 0.0, d_ = 0.0, f_ = 0.0, h_ = 0.0, lambda0n_ = 0.0;
    double sin_g0_ = 0.0, cos_g0_ = 0.0, sin_gc_ = 0.0, cos_gc_ = 0.0, uc_ = 0.0;
    double ln_h_ = 0.0;                            // ln H
    double sin_half_g0_ = 0.0, cos_half_g0_ = 1.0; // of gamma0 / 2
};

class ProjCassini : public ProjTM {
public:
    explicit ProjCassini(const sDatumEllipsoid* ellipsoid);
    void Initialise() override;
    const char* GetName() const override { return "Cassini-Soldner"; }
    int IsConformal() const override { return 0; }
    void Forward(const sGeoPoint& in, sGridPoint& out) const override;
    void Inverse(const sGridPoint& in, sGeoPoint& out) const override;
    double GetConvergence(const sGeoPoint& point) const override { return CProjection::GetConvergence(point); }
    double GetPointScaleFactor(const sGeoPoint& point) const override
    {
        return CProjection::GetPointScaleFactor(point);
    }

private:
    double Arc(double phi) const { return arc_.arc(phi); }
    // The forward series without scale and false origin: x and M(phi) + the northing terms.
    void SeriesXY(double phi, double dl, double& x, double& y) const;
    // Newton's method on SeriesXY from the inverse series' estimate to the point of (x, y);
    // false when it stops more than a millimetre from it.
    bool RefineInverse(double x, double y, double& phi, double& dl) const;

    Vexlo::geo2::meridian_arc_series arc_; // metres of the ellipsoid's unit
};

class ProjPolyconic : public ProjTM {
public:
    explicit ProjPolyconic(const sDatumEllipsoid* ellipsoid);
    void Initialise() override;
    const char* GetName() const override { return "American Polyconic"; }
    int IsConformal() const override { return 0; }
    void Forward(const sGeoPoint& in, sGridPoint& out) const override;
    void Inverse(const sGridPoint& in, sGeoPoint& out) const override;
    double GetConvergence(const sGeoPoint& point) const override { return CProjection::GetConvergence(point); }
    double GetPointScaleFactor(const sGeoPoint& point) const override
    {
        return CProjection::GetPointScaleFactor(point);
    }

private:
    // M(phi) / a.
    double Ma(double phi) const { return arc_.arc(phi); }

    Vexlo::geo2::meridian_arc_series arc_; // on the scale a = 1
};

class ProjRectangular : public CProjection {
public:
    explicit ProjRectangular(const sDatumEllipsoid* ellipsoid) : CProjection(ellipsoid) {}
    // P6 (reference latitude) and P7 (radius, used when above 0).
    void SetParameters(double reference_latitude, double radius);
    void Initialise() override;
    const char* GetName() const override;
    void Forward(const sGeoPoint& in, sGridPoint& out) const override;
    void Inverse(const sGridPoint& in, sGeoPoint& out) const override;
    double GetConvergence(const sGeoPoint&) const override { return 0.0; }
    std::ostream& Print(std::ostream& out) const override;

    int32_t variant = 0; // 0 Plate Carree, 1 Equirectangular
    double radius = 6371000.0;
    double phi1 = 0.0;
    double cos_phi1 = 1.0;

private:
    double rk_ = 0.0;
    double rk_cos_ = 0.0;
};

// ---- azimuthal and special ----

class ProjLambert : public CProjection {
public:
    explicit ProjLambert(const sDatumEllipsoid* ellipsoid);
    void Initialise() override;
    const char* GetName() const override { return "Lambert Azimuthal Equal Area"; }
    void Forward(const sGeoPoint& in, sGridPoint& out) const override;
    void Inverse(const sGridPoint& in, sGeoPoint& out) const override;

    int32_t variant = 0; // 0 oblique, 1 north polar, 2 south polar

private:
    double e_ = 0.0, qp_ = 0.0, rq_ = 0.0, inv_2rq_ = 0.0, d_ = 0.0, sin_b0_ = 0.0, cos_b0_ = 1.0;
};

class ProjStereo : public CProjection {
public:
    explicit ProjStereo(const sDatumEllipsoid* ellipsoid);
    void Initialise() override;
    const char* GetName() const override;
    int IsConformal() const override { return 1; }
    void Forward(const sGeoPoint& in, sGridPoint& out) const override;
    void Inverse(const sGridPoint& in, sGeoPoint& out) const override;
    double GetConvergence(const sGeoPoint& point) const override;
    double GetPointScaleFactor(const sGeoPoint& point) const override;
    std::ostream& Print(std::ostream& out) const override;

    int32_t variant = 0; // 0 oblique, 1 north polar, 2 south polar
    double phi_c = 0.0;  // standard parallel of the polar forms

protected:
    double e_ = 0.0;
    double chi0_ = 0.0;
    double lambda0_sphere_ = 0.0;
    std::unique_ptr<ConformalSphere> sphere_;
    double sin_chi0_ = 0.0, cos_chi0_ = 1.0;
    double a_polar_ = 0.0;
};

// The correction between the pseudo-RD grid (the plain oblique stereographic) and the RD grid.
// Supplied by code built into the program that installs it; never loaded from a library found on
// a search path.
class CRdCorrection {
public:
    virtual ~CRdCorrection() = default;
    virtual void PseudoRdToRd(double easting, double northing, double* rd_easting, double* rd_northing) const = 0;
    virtual void RdToPseudoRd(double easting, double northing, double* pseudo_easting,
                              double* pseudo_northing) const = 0;
};
// The process-wide RD correction that RD projections take when they are built (guarded); null
// removes it.
void SetRdCorrection(std::shared_ptr<const CRdCorrection> correction);
std::shared_ptr<const CRdCorrection> GetRdCorrection();

class ProjRDNAPTRANS : public ProjStereo {
public:
    explicit ProjRDNAPTRANS(const sDatumEllipsoid* ellipsoid);
    void ApplyGridCorrection(sGridPoint& point, int forward) const override;
    void Forward(const sGeoPoint& in, sGridPoint& out) const override;
    void Inverse(const sGridPoint& in, sGeoPoint& out) const override;
    bool HasRdCorrection() const { return rd_ != nullptr; }

private:
    std::shared_ptr<const CRdCorrection> rd_;
};

class ProjTangent : public CProjection {
public:
    explicit ProjTangent(const sDatumEllipsoid* ellipsoid) : CProjection(ellipsoid) {}
    void Initialise() override;
    const char* GetName() const override { return "Tangent Plane"; }
    int HasOwnHeight() const override { return 1; }
    void Forward(const sGeoPoint& in, sGridPoint& out) const override;
    void Inverse(const sGridPoint& in, sGeoPoint& out) const override;
    double GetConvergence(const sGeoPoint&) const override { return theta; }
    int ComputeLine(int mask, const sGridPoint& p1, const sGridPoint& p2, double* out1, double* out2, double* out3,
                    double* out4, double* out5, double* out6) const override;
    double GetLineScaleFactor(const sGridPoint&, const sGridPoint&) const override { return k0; }
    double GetPointScaleFactor(const sGeoPoint&) const override { return k0; }
    std::ostream& Print(std::ostream& out) const override;

    double h0 = 0.0;    // height of the tangent plane
    double theta = 0.0; // grid orientation

private:
    double sin_t_ = 0.0, cos_t_ = 1.0;
    double sl_ = 0.0, cl_ = 1.0, sp_ = 0.0, cp_ = 1.0;
    double x0_ = 0.0, y0_ = 0.0, z0_ = 0.0;
};

class ProjNZMG : public CProjection {
public:
    explicit ProjNZMG(const sDatumEllipsoid* ellipsoid) : CProjection(ellipsoid) {}
    const char* GetName() const override { return "New Zealand Map Grid"; }
    int IsConformal() const override { return 1; }
    void Forward(const sGeoPoint& in, sGridPoint& out) const override;
    void Inverse(const sGridPoint& in, sGeoPoint& out) const override;
};

// ---- conic ----

class ProjLambert1 : public CProjection {
public:
    explicit ProjLambert1(const sDatumEllipsoid* ellipsoid);
    void Initialise() override;
    const char* GetName() const override;
    int IsConformal() const override { return 1; }
    void Forward(const sGeoPoint& in, sGridPoint& out) const override;
    void Inverse(const sGridPoint& in, sGeoPoint& out) const override;
    double GetConvergence(const sGeoPoint& point) const override;
    std::ostream& Print(std::ostream& out) const override;

    int32_t variant = 0; // 1 one standard parallel, 2 west orientated; ProjLambert2: 0, 4, 5
    double phi1 = 0.0;

protected:
    double e_ = 0.0, n_ = 0.0, k_ = 0.0, r0_ = 0.0, delta_ = 0.0;
};

class ProjLambert2 : public ProjLambert1 {
public:
    explicit ProjLambert2(const sDatumEllipsoid* ellipsoid) : ProjLambert1(ellipsoid) {}
    void Initialise() override;
    const char* GetName() const override;
    std::ostream& Print(std::ostream& out) const override;

    double phi2 = 0.0;
};

class ProjAlbers : public CProjection {
public:
    explicit ProjAlbers(const sDatumEllipsoid* ellipsoid);
    void Initialise() override;
    const char* GetName() const override { return "Albers Equal Area"; }
    void Forward(const sGeoPoint& in, sGridPoint& out) const override;
    void Inverse(const sGridPoint& in, sGeoPoint& out) const override;
    std::ostream& Print(std::ostream& out) const override;

    double phi1 = 0.0;
    double phi2 = 0.0;

private:
    double e_ = 0.0, qp_ = 0.0, n_ = 0.0, c_ = 0.0, a_n_ = 0.0, rho0_ = 0.0;
};

// ---- local grid ----

class CLocalGrid : public CProjection {
public:
    explicit CLocalGrid(const sDatumEllipsoid* ellipsoid);
    explicit CLocalGrid(std::unique_ptr<CProjection> inner);
    // Kind 1001 (point and azimuth) or 1002 (two common points) from the two entries of six
    // values each; then Initialise.
    void Fill(int32_t kind, const double entries[12]);
    void Initialise() override;
    const char* GetName() const override;
    int IsConformal() const override { return inner_ ? inner_->IsConformal() : 0; }
    int IsLocalGrid() const override { return 1; }
    void Forward(const sGeoPoint& in, sGridPoint& out) const override;
    void Inverse(const sGridPoint& in, sGeoPoint& out) const override;
    sGridPoint& GridToLocal(sGridPoint& point) const override;
    sGridPoint& LocalToGrid(sGridPoint& point) const override;
    double GetConvergence(const sGeoPoint& point) const override;
    int ComputeLine(int mask, const sGridPoint& p1, const sGridPoint& p2, double* out1, double* out2, double* out3,
                    double* out4, double* out5, double* out6) const override;
    double GetLineScaleFactor(const sGridPoint& p1, const sGridPoint& p2) const override;
    double GetPointScaleFactor(const sGeoPoint& point) const override;
    std::ostream& Print(std::ostream& out) const override;
    // The projection under the local grid corrects, and refuses, the points.
    const std::string& PointRefusal() const override
    {
        return inner_ ? inner_->PointRefusal() : CProjection::PointRefusal();
    }
    void ForgetPointRefusal() const override
    {
        CProjection::ForgetPointRefusal();
        if (inner_) {
            inner_->ForgetPointRefusal();
        }
    }

    const CProjection* Inner() const { return inner_.get(); }
    double Rotation() const { return r_; }
    double ScaleEasting() const { return k_e_; }
    double ScaleNorthing() const { return k_n_; }
    double ScaleHeight() const { return k_h_; }
    double MeanScale() const { return mean_scale_; }

    int32_t variant = 0;

private:
    double n_l_ = 0, e_l_ = 0, h_l_ = 0, n_g_ = 0, e_g_ = 0, h_g_ = 0;
    double d_l_ = 0, az_l_ = 0, r_ = 0, d_g_ = 0, az_g_ = 0;
    double k_n_ = 1.0, k_e_ = 1.0, k_h_ = 1.0;
    double inv_k_n_ = 1.0, inv_k_e_ = 1.0, inv_k_h_ = 1.0;
    double sin_r_ = 0.0, cos_r_ = 1.0, mean_scale_ = 1.0;
    std::unique_ptr<CProjection> inner_;
};
