// Datum shifts of the classic geodesy: the Helmert family (7 parameters, 10 parameters about a
// rotation centre, the linearised form), a Helmert shift evaluated at a fixed height, and the
// abridged Molodensky shift, built by one factory from the set-up's shift records.
//
// A shift converts between its from and to ellipsoid. It tells the direction of a request by
// the identity of the point's ellipsoid pointer: a point on the from ellipsoid is shifted
// forward, one on the to ellipsoid backward. Translations and centres are in metres; rotations
// are stored in radians, already signed for the position-vector convention.
//
// The grid and polynomial shift classes are built by the grid-shift subsystem; the factory asks
// a `CShiftClassSource` for them and yields none when it is not given one.
#pragma once

#include "geodesy/core/ellipsoid.h"
#include "geodesy/core/geodetic_records.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>

class CDatumShift;

// Makes the shift objects of the grid types (2, 3, 6, 9, 12, 16), with
// the grid files of the catalogue id attached; null when the type is not one it builds.
class CShiftClassSource {
public:
    virtual ~CShiftClassSource() = default;
    virtual std::unique_ptr<CDatumShift> MakeShift(int32_t shift_id, int32_t shift_type, const sDatumRecord* from,
                                                   const sDatumRecord* to, const sDatumEllipsoid* from_ellipsoid,
                                                   const sDatumEllipsoid* to_ellipsoid) const = 0;
};

class CDatumShift {
public:
    CDatumShift();
    virtual ~CDatumShift() = default;
    CDatumShift(const CDatumShift&) = delete;
    CDatumShift& operator=(const CDatumShift&) = delete;

    // Projection parameters P1..P7 of the set-up; 1 when the grids were loaded.
    virtual int LoadGrids(const double parameters[7]);
    // 1 when the subclass recognises the catalogue id's variant.
    virtual int Configure(int32_t shift_id);
    // 1 when the shift is usable.
    virtual int Initialise();
    virtual void GridToGeographic(const sGridPoint& in, sGeoPoint& out);
    virtual void GeographicToGrid(const sGeoPoint& in, sGridPoint& out);
    virtual void GeographicToGeographic(const sGeoPoint& in, sGeoPoint& out);
    virtual void GeographicToGeocentric(const sGeoPoint& in, sGeocentricPoint& out);
    virtual void GeocentricToGeographic(const sGeocentricPoint& in, sGeoPoint& out);
    // The Helmert shift; a point on neither ellipsoid leaves `out` unwritten.
    virtual void GeocentricToGeocentric(const sGeocentricPoint& in, sGeocentricPoint& out);
    virtual void ApplyGridShift(const sGeoPoint& in, sGeoPoint& out);
    // The kind of the grid set the shift holds (2 NADCON, 3 HARN); -1 for none.
    virtual int32_t GridSetKind() const { return -1; }
    // Why the shift cannot carry points as its record says (the grid it stands for is missing
    // from the catalogue or from the disk, or the transformation it is part of is not built
    // whole); empty when it can. The datum transformation refuses every point across a shift
    // with a reason; the grid shifts' own point operations leave their output unwritten too.
    const std::string& Unusable() const { return unusable_; }
    void SetUnusable(std::string reason) { unusable_ = std::move(reason); }

    // The backward translation of a vector: -v for form 2 or a rotation centre, else -s' Ri v.
    void RotateVector(const sGeocentricPoint& in, sGeocentricPoint& out);
    // Computes the backward parameters; returns the centre mode.
    int PrepareInverse();
    int IsIdentity() const;

    // ---- parameter setters ----
    void SetParameters(const sDatumShiftRecord& record);
    void SetRotationCentre(int32_t mode, double x0, double y0, double z0);
    void SetRotationCentreFromRecord(const sRotationCentreRecord& record);
    void SetTranslations(double tx, double ty, double tz);
    // Angles in the unit (0 arc-seconds, 1 micro-radians) with the convention (0 position
    // vector, 1 coordinate frame); the form (0..4) only in the first overload.
    void SetRotations(int32_t form, int32_t convention, int32_t unit, double rx, double ry, double rz);
    void SetRotations(int32_t convention, int32_t unit, double rx, double ry, double rz);
    void SetRotationsRadians(int32_t convention, double rx, double ry, double rz);
    void SetScale(double s);
    void SetScalePpm(double ppm);
    void SetEllipsoids(const sDatumEllipsoid* from, const sDatumEllipsoid* to);
    void SetPathFromDatumRecord(const sDatumRecord& record);

    // 0: geocentric path; 1 or 2: geographic path.
    int32_t ConversionPath() const { return path_; }
    int32_t Variant() const { return variant_; }
    const sDatumEllipsoid* FromEllipsoid() const { return from_; }
    const sDatumEllipsoid* ToEllipsoid() const { return to_; }

    // The shift of a type (none for an unknown one, or a grid type without a `classes` source). The shift record is already at the observation epoch; `centre` and
    // the datum records may be null.
    static std::unique_ptr<CDatumShift> Create(int32_t shift_id, int32_t shift_type, const sDatumShiftRecord& shift,
                                               const sRotationCentreRecord* centre, const sDatumRecord* from,
                                               const sDatumRecord* to, const sDatumEllipsoid* from_ellipsoid,
                                               const sDatumEllipsoid* to_ellipsoid, const double parameters[7],
                                               const CShiftClassSource* classes = nullptr);

    friend std::ostream& operator<<(std::ostream& out, const CDatumShift& shift);

protected:
    // The geographic path of the base: correction grid back, geocentric, Helmert, geographic,
    // correction grid forward.
    void HelmertGeographic(const sGeoPoint& in, sGeoPoint& out);
    // The Helmert geographic path evaluated at a fixed height of the point's side (when `fixed`),
    // the point's own height carried past it; false (out a copy of in) for a point on neither side.
    bool HelmertAtFixedHeight(const sGeoPoint& in, sGeoPoint& out, bool fixed, double from_height,
                              double to_height);
    // The fixed heights of the RD shifts: 43 m on the side opposite an exact Bessel 1841 match.
    void BesselFixedHeights(double& from_height, double& to_height) const;
    void BuildRotationMatrices(double factor, double rx, double ry, double rz);
    void UpdateInverseFlag() { inverse_ready_ = form_ == 2; }

    const sDatumEllipsoid* from_ = nullptr;
    const sDatumEllipsoid* to_ = nullptr;
    int32_t variant_ = 0;
    int32_t path_ = 0;
    int32_t form_ = 0;
    int32_t unit_ = 0;
    int32_t convention_ = 0;
    int32_t centre_mode_ = 0;
    double r_[3][3];
    double ri_[3][3];
    double s_ = 1.0;
    double angles_[3] = {};
    double t_[3] = {};
    double c_[3] = {};
    bool inverse_ready_ = false;
    double si_ = 1.0;
    double ti_[3] = {};
    double ci_[3] = {};
    std::string unusable_;
};

// A Helmert shift evaluated at a fixed ellipsoidal height, the point's own height carried past
// it (catalogue ids 159 and 9281: 43 m on the side opposite the Bessel 1841 ellipsoid).
class CFixedHeightShift : public CDatumShift {
public:
    CFixedHeightShift() { path_ = 1; }
    int Configure(int32_t shift_id) override;
    int Initialise() override;
    void GeographicToGeographic(const sGeoPoint& in, sGeoPoint& out) override;
    void GeographicToGeocentric(const sGeoPoint& in, sGeocentricPoint& out) override;
    void GeocentricToGeographic(const sGeocentricPoint& in, sGeoPoint& out) override;
    void GeocentricToGeocentric(const sGeocentricPoint& in, sGeocentricPoint& out) override;

    bool fixed = false;
    double from_height = 0.0;
    double to_height = 0.0;

private:
    // False when the point lies on neither ellipsoid (then `out` is a copy).
    bool Core(const sGeoPoint& in, sGeoPoint& out);
};

// The abridged Molodensky shift, averaged over evaluations at both ends.
class CMolodensky : public CDatumShift {
public:
    CMolodensky() { path_ = 1; }
    int Configure(int32_t shift_id) override;
    int Initialise() override;
    void GeographicToGeographic(const sGeoPoint& in, sGeoPoint& out) override;
    void GeographicToGeocentric(const sGeoPoint& in, sGeocentricPoint& out) override;
    void GeocentricToGeographic(const sGeocentricPoint& in, sGeoPoint& out) override;
    void GeocentricToGeocentric(const sGeocentricPoint& in, sGeocentricPoint& out) override;
    // False (out a copy of in) for a point on neither ellipsoid.
    bool ApplyShift(const sGeoPoint& in, sGeoPoint& out) const;

private:
    double da_ = 0.0;
    double df_ = 0.0;
    double k_ = 0.0;
    double a_from_ = 0.0;
    double a_to_ = 0.0;
};

// Copies of the shift and rate records with the parameters brought from the first epoch of the
// epoch record to its second (the rates times the epoch difference); returns the epoch kind.
int32_t AdjustShiftToEpoch(const sDatumShiftRecord& shift, const sDatumShiftRecord* rates,
                           const sDatumEpochRecord* epochs, sDatumShiftRecord& adjusted);

// `AdjustShiftToEpoch`, then `CDatumShift::Create` with the record's own shift id and type.
std::unique_ptr<CDatumShift> CreateShiftAtEpoch(const sDatumShiftRecord& shift, const sRotationCentreRecord* centre,
                                                const sDatumShiftRecord* rates, const sDatumEpochRecord* epochs,
                                                const sDatumRecord* from, const sDatumRecord* to,
                                                const sDatumEllipsoid* from_ellipsoid,
                                                const sDatumEllipsoid* to_ellipsoid, const double parameters[7],
                                                const CShiftClassSource* classes = nullptr);

// Makes the four records of a pair describe the opposite direction, in place (swapped datum
// numbers, inverted parameters); records other than `shift` may be null.
void ReverseShiftRecords(sDatumShiftRecord& shift, sRotationCentreRecord* centre, sDatumShiftRecord* rates,
                         sDatumEpochRecord* epochs);
