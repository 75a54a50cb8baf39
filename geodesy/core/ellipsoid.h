// The datum ellipsoid of the classic geodesy and the three value records of positions tied to
// it: a geographic point (radians, height), a geocentric point (X, Y, Z) and a grid point
// (northing, easting, height of a map projection). Lengths are in the survey's current length
// unit (the units library's GetConvToMeters: metres per unit), angles in radians.
//
// The process-wide default ellipsoid and default projection are what records take when they are
// given none. Their slots hold shared ownership under a lock: clearing a slot drops only the
// slot's reference, so an object that offered its ellipsoid or projection and still uses it keeps
// it alive, and one owner can release the slot only while it holds that owner's object.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

class CProjection;
struct sGeoPoint;
struct sGeocentricPoint;
struct sGridPoint;

// A prime meridian: its longitude east of Greenwich (radians) with cosine and sine.
struct sPrimeMeridian {
    double longitude = 0.0;
    double cos_longitude = 1.0;
    double sin_longitude = 0.0;
    static sPrimeMeridian FromLongitude(double radians);
};

// A correction of geographic coordinates attached to a datum (the NADCON grid pair of a HARN
// datum). Implemented by the grid-shift file sets; kind 3 is a HARN pair.
class CGeographicCorrection {
public:
    virtual ~CGeographicCorrection() = default;
    virtual int32_t Kind() const = 0;
    // Moves (latitude, longitude), radians, forward or back; false when the point lies outside.
    virtual bool Forward(double& latitude, double& longitude) = 0;
    virtual bool Inverse(double& latitude, double& longitude) = 0;
};

// Brings a longitude into [-pi - 1e-8, pi + 1e-8] by one turn; false (value left as it was)
// for a longitude beyond +-3 pi.
bool BringLongitudeIntoRange(double& longitude);
// One turn off a longitude difference outside [-pi, pi].
double FoldLongitudeDifference(double dl);

struct sDatumEllipsoid {
    std::string name;
    double a = 0.0;   // semi-major axis, survey unit
    double b = 0.0;   // semi-minor axis
    double e2 = 0.0;  // first eccentricity squared
    double ep2 = 0.0; // second eccentricity squared
    double f = 0.0;   // flattening
    double unit = 1.0; // metres per unit of a and b
    std::unique_ptr<CGeographicCorrection> correction;
    std::unique_ptr<sPrimeMeridian> meridian;

    sDatumEllipsoid() = default;
    // From the axes in unit u (metres per unit); converted to the survey unit.
    static std::unique_ptr<sDatumEllipsoid> FromAxes(const char* name, double a, double b, double u);
    // From a and the inverse flattening (0: sphere) in unit u; d is the target unit (0: the
    // survey unit).
    static std::unique_ptr<sDatumEllipsoid> FromInverseFlattening(const char* name, double a, double inverse_f,
                                                                  double u, double d = 0.0);
    // From a datum-ellipsoid record (RecId 13, 72 bytes): the ellipsoid name without trailing
    // blanks, a, 1/f and unit of the record, converted to the survey unit.
    static std::unique_ptr<sDatumEllipsoid> FromDatumRecord(const void* record);

    double MeridianRadius(double s) const;     // M, s = sin(latitude)
    double PrimeVerticalRadius(double s) const; // N
    double W(double s) const;
    double V(double co) const;

    void ToGeocentric(const sGeoPoint& in, sGeocentricPoint& out) const;
    void ToGeographic(const sGeocentricPoint& in, sGeoPoint& out) const;
    // Through the correction grid of kind 3 (nothing otherwise); longitude folded. False, the
    // point unchanged, when the grid cannot shift it (outside the grid): a point of a HARN datum
    // has no position on its base datum there.
    bool ApplyCorrectionGrid(sGeoPoint& point, bool forward) const;
    // Adds (forward) or subtracts the prime meridian's longitude; longitude folded.
    void ApplyPrimeMeridian(sGeoPoint& point, bool forward) const;
    // Writes what is invalid to `out` (one line each); false when anything is.
    bool Validate(std::ostream& out) const;
    void Print(std::ostream& out) const;

private:
    void Derive();
};

// -1 not comparable, 1 other parameters, 3 parameters but not the name, 4 the reference.
int32_t CompareEllipsoidToReference(double a, double inverse_f, const char* name_prefix_test,
                                    const char* name_pattern_test, double reference_a, double reference_inverse_f,
                                    const char* prefix, const char* pattern);
int32_t ClassifyWgs84(const sDatumEllipsoid& e);
int32_t ClassifyGrs80(const sDatumEllipsoid& e);
int32_t ClassifyInternational1924(const sDatumEllipsoid& e);
int32_t ClassifyClarke1866(const sDatumEllipsoid& e);
int32_t ClassifyBessel1841(const sDatumEllipsoid& e);
int32_t ClassifyAiry1830(const sDatumEllipsoid& e);
int32_t ClassifyAiryModified1849(const sDatumEllipsoid& e);

// ---- process-wide defaults (guarded) ----
std::shared_ptr<sDatumEllipsoid> DefaultEllipsoid();
void ClearDefaultEllipsoid();
bool SetDefaultEllipsoid(std::shared_ptr<sDatumEllipsoid> ellipsoid);
// Takes the ellipsoid only when no default is held; whether it was taken.
bool OfferDefaultEllipsoid(std::shared_ptr<sDatumEllipsoid> ellipsoid);
// Empties the slot only when it holds `owned`; true when it did.
bool ReleaseDefaultEllipsoid(const sDatumEllipsoid* owned);

std::shared_ptr<CProjection> DefaultProjection();
void ClearDefaultProjection();
// The slot also keeps the projection's ellipsoid alive (it must outlive the projection).
bool SetDefaultProjection(std::shared_ptr<CProjection> projection, std::shared_ptr<sDatumEllipsoid> ellipsoid);
bool OfferDefaultProjection(std::shared_ptr<CProjection> projection, std::shared_ptr<sDatumEllipsoid> ellipsoid);
bool ReleaseDefaultProjection(const CProjection* owned);

// ---- value records ----
struct sGeoPoint {
    std::string name;
    const sDatumEllipsoid* ellipsoid = nullptr; // not owned
    double latitude = 0.0;
    double longitude = 0.0;
    double height = 0.0;

    sGeoPoint(); // the default ellipsoid
    explicit sGeoPoint(const sDatumEllipsoid* e) : ellipsoid(e) {}
    sGeoPoint(double lat, double lon, double h); // the default ellipsoid, longitude folded
    explicit sGeoPoint(const sGeocentricPoint& point);
    explicit sGeoPoint(const sGridPoint& point);
    sGeoPoint& operator=(const sGeocentricPoint& point);
    sGeoPoint& operator=(const sGridPoint& point);
    // The ellipsoid's correction grid on the point; false when it cannot shift it.
    bool ApplyCorrectionGrid(bool forward);
    bool IsComplete() const { return !name.empty() && ellipsoid != nullptr; }
    void Print(std::ostream& out) const;
    void PrintShort(std::ostream& out) const;
};

struct sGeocentricPoint {
    std::string name;
    const sDatumEllipsoid* ellipsoid = nullptr;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    sGeocentricPoint();
    explicit sGeocentricPoint(const sDatumEllipsoid* e) : ellipsoid(e) {}
    sGeocentricPoint(double x_, double y_, double z_);
    explicit sGeocentricPoint(const sGeoPoint& point);
    // Rotation about Z by the ellipsoid's prime meridian.
    void RotateToGreenwich();
    void RotateFromGreenwich();
    bool IsComplete() const { return !name.empty() && ellipsoid != nullptr; }
    void Print(std::ostream& out) const;
};

struct sGridPoint {
    std::string name;
    const sDatumEllipsoid* ellipsoid = nullptr;
    double northing = 0.0;
    double easting = 0.0;
    double height = 0.0;
    const CProjection* projection = nullptr; // not owned

    sGridPoint(); // default ellipsoid and projection
    explicit sGridPoint(const sDatumEllipsoid* e);
    explicit sGridPoint(const CProjection* p);
    sGridPoint(double easting_, double northing_, double height_);
    explicit sGridPoint(const sGeoPoint& point); // through the default projection
    sGridPoint& operator=(const sGeoPoint& point); // through this point's projection
    void ApplyGridCorrection(bool forward);
    void SetProjection(const CProjection* p) { projection = p; }
    bool IsComplete() const { return !name.empty() && ellipsoid != nullptr; }
    void Print(std::ostream& out) const;
};
