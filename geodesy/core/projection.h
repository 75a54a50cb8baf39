// The classic map projections: the `CProjection` interface with its numerical defaults
// (convergence, point and line scale factors, arc-to-chord corrections) and the grid-correction
// hook. The projections themselves and their factory are in geodesy/projections.
//
// Conventions: angles in radians (latitude north, longitude east, azimuths clockwise from
// north); lengths in the survey's current length unit, in which the ellipsoid holds its axes.
// Grid points hold northing before easting. A projection does not own its ellipsoid, which must
// outlive it, and must outlive the grid points that name it. After `Initialise` a projection is
// read-only; one with a grid-correction set must not be used by two threads at once.
#pragma once

#include "geodesy/core/ellipsoid.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>

// Easting and northing correction grids applied to projected coordinates (implemented by the
// grid-shift file sets). Kind below 0: the correction cannot be applied (its catalogue entry or
// files are missing), and Problem says why.
class CGridCorrection {
public:
    virtual ~CGridCorrection() = default;
    virtual int32_t Kind() const = 0;
    // Corrects (easting, northing) in place; false (unchanged) outside the grid.
    virtual bool Forward(double& easting, double& northing) = 0;
    virtual bool Inverse(double& easting, double& northing) = 0;
    // Why the correction cannot be applied; empty when it can.
    virtual std::string Problem() const { return {}; }
};

// A correction that cannot be had: it corrects nothing and says why.
class CUnavailableGridCorrection final : public CGridCorrection {
public:
    explicit CUnavailableGridCorrection(std::string problem) : problem_(std::move(problem)) {}
    int32_t Kind() const override { return -1; }
    bool Forward(double&, double&) override { return false; }
    bool Inverse(double&, double&) override { return false; }
    std::string Problem() const override { return problem_; }

private:
    std::string problem_;
};

// Opens the correction grid of a shift-catalogue entry. Supplied by the datum-shift catalogue;
// a correction whose entry or files are missing comes back with a kind below 0 and its problem.
class CGridCorrectionSource {
public:
    virtual ~CGridCorrectionSource() = default;
    virtual std::unique_ptr<CGridCorrection> Open(int16_t id, int16_t type) const = 0;
};

class CProjection {
public:
    explicit CProjection(const sDatumEllipsoid* ellipsoid) : ellipsoid_(ellipsoid) {}
    virtual ~CProjection() = default;
    CProjection(const CProjection&) = delete;
    CProjection& operator=(const CProjection&) = delete;

    // Called with a geographic point before its convergence or scale factor is asked; no effect.
    virtual void Reserved(const sGeoPoint& point) const;
    // Precomputes the constants from the parameters; called exactly once.
    virtual void Initialise() {}
    virtual const char* GetName() const = 0;
    virtual int32_t GetZone() const { return -999; }
    virtual int IsConformal() const { return 0; }
    virtual int IsLocalGrid() const { return 0; }
    // 1 when the grid's third axis is the projection's own (the tangent plane's local up): its
    // forward and inverse compute the height, which the transformation keeps rather than carry
    // the other side's height across.
    virtual int HasOwnHeight() const { return 0; }
    virtual void ApplyGridCorrection(sGridPoint& point, int forward) const;
    virtual void Forward(const sGeoPoint& in, sGridPoint& out) const = 0;
    virtual void Inverse(const sGridPoint& in, sGeoPoint& out) const = 0;
    virtual sGridPoint& GridToLocal(sGridPoint& point) const { return point; }
    virtual sGridPoint& LocalToGrid(sGridPoint& point) const { return point; }
    // Convergence (radians): the grid image of north turned counter-clockwise from grid north.
    virtual double GetConvergence(const sGeoPoint& point) const;
    // Mask bits: 1 line scale factor (out1), 2 scale across the line (out2), 16 convergence at p1
    // (out3), 32 convergence and arc-to-chord correction at p1 (out3, out4), 128 the same at p2
    // (out5, out6). Returns what was computed (1, 2, 48, 192); 0 for mask 0 or an empty line. A
    // geodesic that does not converge (near-antipodal ends) leaves its values out of the result.
    virtual int ComputeLine(int mask, const sGridPoint& p1, const sGridPoint& p2, double* out1, double* out2,
                            double* out3, double* out4, double* out5, double* out6) const;
    virtual double GetLineScaleFactor(const sGridPoint& p1, const sGridPoint& p2) const;
    virtual double GetPointScaleFactor(const sGeoPoint& point) const;
    virtual std::ostream& Print(std::ostream& out) const;

    const sDatumEllipsoid* Ellipsoid() const { return ellipsoid_; }
    void SetGridCorrection(std::unique_ptr<CGridCorrection> correction) { correction_ = std::move(correction); }
    bool HasActiveGridCorrection() const { return correction_ && correction_->Kind() >= 0; }
    // Why the last Forward or Inverse gave no point (both coordinates not a number): its grid
    // correction cannot be applied or the point lies outside its grid, or the projection has no
    // position for the point (see NoPosition); empty when it gave one.
    virtual const std::string& PointRefusal() const
    {
        return correction_refusal_.empty() ? no_position_ : correction_refusal_;
    }
    virtual void ForgetPointRefusal() const
    {
        correction_refusal_.clear();
        no_position_.clear();
    }

    double phi0 = 0.0;    // latitude of origin
    double lambda0 = 0.0; // longitude of origin
    double fe = 0.0;      // false easting
    double fn = 0.0;      // false northing
    double k0 = 1.0;      // scale factor

protected:
    // The forward correction applied last by Forward, the reverse first by Inverse. A projection
    // whose correction cannot correct the point gives no point: both coordinates not a number,
    // the reason in PointRefusal.
    void CorrectForward(sGridPoint& point) const;
    void CorrectInverse(double& easting, double& northing) const;
    // A point the projection has no position for (no finite or meaningful one): both output
    // coordinates become not a number, `why` the reason PointRefusal gives. A Forward that
    // refuses so returns without its forward correction (which would clear the reason).
    void NoPosition(double& first, double& second, const char* why) const;
    // Geographic position of a grid point through the projection that produced it.
    sGeoPoint GeographicOf(const sGridPoint& point) const;
    // Convergence at a grid point from a short step north.
    double ConvergenceAt(const sGridPoint& point) const;

    const sDatumEllipsoid* ellipsoid_;
    std::unique_ptr<CGridCorrection> correction_;

private:
    bool Correct(double& easting, double& northing, bool forward) const;

    mutable std::string correction_refusal_;
    mutable std::string no_position_;
};
