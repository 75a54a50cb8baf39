/*
 * Describes an ellipsoid of revolution and converts points between geographic, geocentric and
 * projected grid coordinates. An ellipsoid is built from axes or flattening, scaled to one length
 * unit, and Derive then supplies the eccentricities on which the conversions depend. Point records
 * convert by construction or assignment, calling the ellipsoid or projection they point to. A
 * mutex-guarded set of process-wide defaults supplies those pointers for new points. The points
 * hold plain pointers and own nothing, so the ellipsoid or projection must outlive them.
 */
#include "geodesy/core/ellipsoid.h"

#include "foundation/units/units_library.h"
#include "geodesy/core/geodetic_records.h"
#include "geodesy/core/projection.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <mutex>
#include <numbers>
#include <ostream>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// One mutex guards all three slots. The projection's ellipsoid is set and cleared together with
// the projection, so the two stay a pair, and holding it here keeps it alive as long as that
// projection is the default.
struct DefaultSlots {
    std::mutex mutex;
    std::shared_ptr<sDatumEllipsoid> ellipsoid;
    std::shared_ptr<CProjection> projection;
    std::shared_ptr<sDatumEllipsoid> projection_ellipsoid;
};

DefaultSlots& Slots()
{
    // A function-local static is built on first use, and the language makes that thread-safe.
    // Static objects elsewhere can therefore use the defaults during start-up without depending on
    // initialisation order.
    static DefaultSlots slots;
    return slots;
}

// The DMS text of a point printer: nearest 1/36,000,000 degree.
std::string PointDms(double radians, bool latitude)
{
    double v = std::fabs(radians) * 180.0 / kPi;
    // The step equals 0.0001 seconds, the last digit printed. Rounding before the split lets a
    // carry reach the minutes and degrees: 9.99999999 degrees becomes 10, where splitting first
    // would print 9:59:60.0000.
    v = std::floor(v * 3.6e7 + 0.5) / 3.6e7;
    const double degrees = std::floor(v);
    const double minutes_full = (v - degrees) * 60.0;
    const double minutes = std::floor(minutes_full);
    const double seconds = (minutes_full - minutes) * 60.0;
    char text[64];
    // The sign was dropped above and survives only as the letter. Zero prints as N or E.
    const char letter = latitude ? (radians < 0 ? 'S' : 'N') : (radians < 0 ? 'W' : 'E');
    std::snprintf(text, sizeof text, latitude ? "%2.0f:%02.0f:%07.4f%c" : "%3.0f:%02.0f:%07.4f%c", degrees, minutes,
                  seconds, letter);
    return text;
}

const char* EllipsoidName(const sDatumEllipsoid* e)
{
    return e == nullptr ? "" : e->name.c_str();
}

} // namespace

// Stores the cosine and sine with the angle for the two Greenwich rotations. Changing the
// longitude alone would leave them out of step.
sPrimeMeridian sPrimeMeridian::FromLongitude(double radians)
{
    return sPrimeMeridian{radians, std::cos(radians), std::sin(radians)};
}

// Corrects by at most one full turn: 190 degrees becomes -170. A value beyond three half-turns
// either way is left unchanged and answered with false.
bool BringLongitudeIntoRange(double& longitude)
{
    // The small slack keeps a longitude that rounding pushed just past pi from jumping to the
    // other end of the range.
    constexpr double limit = kPi + 1e-8;
    if (longitude > limit) {
        if (longitude > 3.0 * kPi) {
            return false;
        }
        longitude -= kTwoPi;
    } else if (longitude < -limit) {
        if (longitude < -3.0 * kPi) {
            return false;
        }
        longitude += kTwoPi;
    }
    return true;
}

// Folds by one turn without slack or failure report, so a difference of 350 degrees becomes -10.
// Inputs within three half-turns end up between -pi and pi.
double FoldLongitudeDifference(double dl)
{
    if (dl > kPi) {
        return dl - kTwoPi;
    }
    if (dl < -kPi) {
        return dl + kTwoPi;
    }
    return dl;
}

// ---- ellipsoid ----

void sDatumEllipsoid::Derive()
{
    // A zero axis gives zero instead of a division by zero. Both values are stored, not computed
    // on demand, so this has to run again after a or b changes.
    e2 = a != 0.0 ? (a * a - b * b) / (a * a) : 0.0;
    ep2 = b != 0.0 ? (a * a - b * b) / (b * b) : 0.0;
}

std::unique_ptr<sDatumEllipsoid> sDatumEllipsoid::FromAxes(const char* name, double a, double b, double u)
{
    auto e = std::make_unique<sDatumEllipsoid>();
    const double c = GetConvToMeters();
    // Factor from the given unit u to the current length unit. With u = 1000 and a current factor
    // of 1, an axis of 6378.137 becomes 6378137. Units that compare equal use exactly 1, which
    // avoids a rounding error from the division.
    const double k = CompareConvToMeters(c, u) ? 1.0 : u / c;
    e->name = name == nullptr ? "" : name;
    e->a = k * a;
    e->b = k * b;
    e->f = 1.0 - e->b / e->a;
    e->unit = c == 0.0 ? 1.0 : c;
    e->Derive();
    return e;
}

std::unique_ptr<sDatumEllipsoid> sDatumEllipsoid::FromInverseFlattening(const char* name, double a, double inverse_f,
                                                                         double u, double d)
{
    auto e = std::make_unique<sDatumEllipsoid>();
    // A target unit of zero stands for the current conversion factor, which is how FromDatumRecord
    // calls this.
    if (d == 0.0) {
        d = GetConvToMeters();
    }
    const double k = CompareConvToMeters(d, u) ? 1.0 : u / d;
    e->name = name == nullptr ? "" : name;
    e->a = k * a;
    // An inverse flattening of zero denotes a sphere, so b equals a and no division takes place.
    // Otherwise, for example, a = 6378137 and 298.257223563 give b of about 6356752.3142.
    if (inverse_f == 0.0) {
        e->f = 0.0;
        e->b = e->a;
    } else {
        e->f = 1.0 / inverse_f;
        e->b = (1.0 - e->f) * e->a;
    }
    e->unit = d == 0.0 ? 1.0 : d;
    e->Derive();
    return e;
}

std::unique_ptr<sDatumEllipsoid> sDatumEllipsoid::FromDatumRecord(const void* record)
{
    sDatumRecord r;
    std::memcpy(&r, record, sizeof r);
    // The buffer starts zeroed, so a name field of 20 bytes without a terminator still ends
    // properly.
    char name[21] = {};
    std::memcpy(name, r.ellipsoid_name, sizeof r.ellipsoid_name);
    // Strips trailing white space used as padding, working back from the end. The cast matters
    // because isspace is undefined for negative char values.
    for (int i = static_cast<int>(std::strlen(name)) - 1; i >= 0 && std::isspace(static_cast<unsigned char>(name[i]));
         --i) {
        name[i] = '\0';
    }
    return FromInverseFlattening(name, r.a, r.inverse_flattening, r.unit, 0.0);
}

// Takes the sine of the latitude, not the angle. At the equator (s = 0) it gives a(1 - e2), which
// equals b*b/a; at the poles it meets the prime vertical radius at a*a/b.
double sDatumEllipsoid::MeridianRadius(double s) const
{
    return (1.0 - e2) * a / std::pow(1.0 - e2 * s * s, 1.5);
}

double sDatumEllipsoid::PrimeVerticalRadius(double s) const
{
    return a / std::sqrt(1.0 - e2 * s * s);
}

double sDatumEllipsoid::W(double s) const
{
    return std::sqrt(1.0 - e2 * s * s);
}

// Takes the cosine of the latitude, unlike W, which takes the sine. The two are tied by V = W * a
// / b.
double sDatumEllipsoid::V(double co) const
{
    return std::sqrt(1.0 + ep2 * co * co);
}

// Heights must be in the same unit as the axes. The result points to this ellipsoid without owning
// it.
void sDatumEllipsoid::ToGeocentric(const sGeoPoint& in, sGeocentricPoint& out) const
{
    double lambda = in.longitude;
    // Adding the prime meridian makes the coordinates refer to Greenwich. The sum needs no
    // folding, because only its sine and cosine are used.
    if (meridian) {
        lambda += meridian->longitude;
    }
    const double phi = in.latitude;
    const double h = in.height;
    const double sp = std::sin(phi);
    const double cp = std::cos(phi);
    const double n = a / std::sqrt(1.0 - e2 * sp * sp);
    out.x = (n + h) * cp * std::cos(lambda);
    out.y = (n + h) * cp * std::sin(lambda);
    out.z = ((1.0 - e2) * n + h) * sp;
    out.ellipsoid = this;
}

void sDatumEllipsoid::ToGeographic(const sGeocentricPoint& in, sGeoPoint& out) const
{
    const double x = in.x;
    const double y = in.y;
    const double z = in.z;
    const double p2 = x * x + y * y;
    out.ellipsoid = this;
    // Within about 0.03 units of the axis the longitude is undefined and the division by p below
    // would fail. Longitude is set to 0 and the sign of z picks the pole: 100 units above b on the
    // axis gives height 100. Close to the centre the answer is latitude 0 and height -a. The prime
    // meridian is not applied on this path.
    if (p2 < 0.001) {
        double lon = 0.0;
        BringLongitudeIntoRange(lon);
        out.longitude = lon;
        if (z > 0.001) {
            out.latitude = kPi / 2;
            out.height = std::fabs(z) - b;
        } else if (z < -0.001) {
            out.latitude = -kPi / 2;
            out.height = std::fabs(z) - b;
        } else {
            out.latitude = 0.0;
            out.height = -a;
        }
        return;
    }
    const double r = std::sqrt(z * z + p2);
    double h = r - a;
    double lon = std::atan2(y, x);
    BringLongitudeIntoRange(lon);
    const double p = std::sqrt(p2);
    const double t = z / p;
    // The fixed-point iteration phi <- atan(t / (1 - e2 N / (N + h))), h <- p / cos(phi) - N, run
    // on tan(phi) so that a step costs square roots only: cos = 1 / sqrt(1 + tan^2), and the
    // step in latitude is atan((tan' - tan) / (1 + tan' tan)), taken to first order.
    // Bowring's estimate starts it within about 1e-10 rad near the surface, with its height, so
    // that one step usually meets the tolerances.
    double tan_phi = t / (1.0 - a * e2 / r);
    // If b or the denominator is not positive, the simpler estimate above stays as the start. The
    // height is computed along with the latitude because the first pass already compares its own
    // height with it.
    if (b > 0.0) {
        const double tan_theta = z * a / (p * b);
        const double cos_theta = 1.0 / std::sqrt(1.0 + tan_theta * tan_theta);
        const double sin_theta = tan_theta * cos_theta;
        const double denominator = p - e2 * a * cos_theta * cos_theta * cos_theta;
        if (denominator > 0.0) {
            tan_phi = (z + ep2 * b * sin_theta * sin_theta * sin_theta) / denominator;
            const double sec = std::sqrt(1.0 + tan_phi * tan_phi);
            const double s = tan_phi / sec;
            h = p * sec - a / std::sqrt(1.0 - e2 * s * s);
        }
    }
    // The limit of 50 passes guarantees an end. If the tolerances are not met by then, the last
    // values are used.
    for (int i = 0; i < 50; ++i) {
        const double sec = std::sqrt(1.0 + tan_phi * tan_phi);
        const double s = tan_phi / sec;
        const double n = a / std::sqrt(1.0 - e2 * s * s);
        const double h_new = p * sec - n;
        const double tan_new = t / (1.0 - e2 * n / (n + h_new));
        const double step = (tan_new - tan_phi) / (1.0 + tan_new * tan_phi);
        // Both latitude and height must have settled. On an Earth-sized ellipsoid in metres, 2e-11
        // radians is about 0.13 mm along the surface, close to the 0.1 mm asked of the height.
        const bool done = std::fabs(step) < 2e-11 && std::fabs(h_new - h) < 1e-4;
        // The new values are taken over before the exit test, so the final pass also counts.
        tan_phi = tan_new;
        h = h_new;
        if (done) {
            break;
        }
    }
    const double phi = std::atan(tan_phi);
    // Undoes the addition in ToGeocentric. The difference can leave the range again: 179 degrees
    // with a meridian at -17 gives 196, which is folded to -164.
    if (meridian) {
        lon -= meridian->longitude;
        BringLongitudeIntoRange(lon);
    }
    out.latitude = phi;
    out.longitude = lon;
    out.height = h;
}

// Only a correction of kind 3 is applied here; with none or another kind the point stays as it is
// and the answer is true. The longitude is folded even when the shift reports failure.
bool sDatumEllipsoid::ApplyCorrectionGrid(sGeoPoint& point, bool forward) const
{
    if (!correction || correction->Kind() != 3) {
        return true;
    }
    const bool shifted = forward ? correction->Forward(point.latitude, point.longitude)
                                 : correction->Inverse(point.latitude, point.longitude);
    BringLongitudeIntoRange(point.longitude);
    return shifted;
}

// Forward adds the meridian's longitude and backward subtracts it. An ellipsoid without a meridian
// leaves the point alone.
void sDatumEllipsoid::ApplyPrimeMeridian(sGeoPoint& point, bool forward) const
{
    if (!meridian) {
        return;
    }
    point.longitude += forward ? meridian->longitude : -meridian->longitude;
    BringLongitudeIntoRange(point.longitude);
}

// All tests run even after one fails, so the stream receives the full list of problems. A sphere
// fails the two eccentricity tests, because both values are then 0.
bool sDatumEllipsoid::Validate(std::ostream& out) const
{
    bool valid = true;
    if (name.empty()) {
        out << "Invalid Name\n";
        valid = false;
    }
    if (a <= 0) {
        out << "Invalid SemiMajor Axis\n";
        valid = false;
    }
    if (b <= 0) {
        out << "Invalid SemiMinor Axis\n";
        valid = false;
    }
    if (e2 <= 0) {
        out << "Invalid First Eccentricity\n";
        valid = false;
    }
    if (ep2 <= 0) {
        out << "Invalid Second Eccentricity\n";
        valid = false;
    }
    return valid;
}

void sDatumEllipsoid::Print(std::ostream& out) const
{
    out << "Datum ellipsoid: " << name << std::endl;
    out << "Semi-major axis: " << a << std::endl;
    out << "Semi-minor axis: " << b << std::endl;
}

// ---- classification ----

int32_t CompareEllipsoidToReference(double a, double inverse_f, const char* name_prefix_test,
                                    const char* name_pattern_test, double reference_a, double reference_inverse_f,
                                    const char* prefix, const char* pattern)
{
    // The results are -1 when a parameter is zero, 1 when the figures differ, 3 when the figures
    // agree but the name does not, and 4 when both agree. Callers can thus accept an ellipsoid by
    // its figures alone.
    if (a == 0.0 || inverse_f == 0.0 || reference_a == 0.0 || reference_inverse_f == 0.0) {
        return -1;
    }
    // The flattening tolerance has to stay this tight. The WGS 84 and GRS 80 references share
    // their semi-major axis, and their inverse flattenings differ by only 0.00000146, just above
    // the limit.
    if (std::fabs(a - reference_a) > 1e-4 || std::fabs(inverse_f - reference_inverse_f) > 1e-6) {
        return 1;
    }
    const char* p = name_prefix_test == nullptr ? "" : name_prefix_test;
    const char* q = name_pattern_test == nullptr ? "" : name_pattern_test;
    // The prefix must open the name while the pattern may stand anywhere, and case counts. "WGS
    // 84" passes, "World Geodetic 84" does not.
    if (std::strncmp(p, prefix, std::strlen(prefix)) != 0 || std::strstr(q, pattern) == nullptr) {
        return 3;
    }
    return 4;
}

namespace {
// The references are in metres, so the axis is multiplied by the stored unit first. A sphere has f
// = 0 and is answered with -1 before 1 / f is formed.
int32_t Classify(const sDatumEllipsoid& e, double ra, double rf, const char* prefix, const char* pattern)
{
    if (e.a == 0.0 || e.f == 0.0) {
        return -1;
    }
    return CompareEllipsoidToReference(e.a * e.unit, 1.0 / e.f, e.name.c_str(), e.name.c_str(), ra, rf, prefix,
                                       pattern);
}
} // namespace

int32_t ClassifyWgs84(const sDatumEllipsoid& e) { return Classify(e, 6378137.0, 298.257223563, "WGS", "84"); }
int32_t ClassifyGrs80(const sDatumEllipsoid& e) { return Classify(e, 6378137.0, 298.257222101, "GRS", "80"); }
int32_t ClassifyInternational1924(const sDatumEllipsoid& e) { return Classify(e, 6378388.0, 297.0, "Int", "1924"); }
int32_t ClassifyClarke1866(const sDatumEllipsoid& e) { return Classify(e, 6378206.4, 294.9786982139, "Clarke", "1866"); }
int32_t ClassifyBessel1841(const sDatumEllipsoid& e) { return Classify(e, 6377397.155, 299.1528128, "Bessel", "1841"); }
int32_t ClassifyAiry1830(const sDatumEllipsoid& e) { return Classify(e, 6377563.396, 299.3249646, "Airy", "1830"); }
// Shares its inverse flattening with Airy 1830, so the semi-major axis, shorter by 223.207 m, is
// what separates the two.
int32_t ClassifyAiryModified1849(const sDatumEllipsoid& e) { return Classify(e, 6377340.189, 299.3249646, "Airy", "1849"); }

// ---- defaults ----

std::shared_ptr<sDatumEllipsoid> DefaultEllipsoid()
{
    // The caller gets its own share, which keeps the ellipsoid alive even if the default is
    // replaced meanwhile. Taking just the raw pointer, as the point constructors do, gives no such
    // hold.
    std::lock_guard lock(Slots().mutex);
    return Slots().ellipsoid;
}

void ClearDefaultEllipsoid()
{
    // Declared before the lock, so it is destroyed after the unlock. The ellipsoid's destructor
    // then runs without the mutex held, which matters because the mutex is not recursive.
    std::shared_ptr<sDatumEllipsoid> old;
    std::lock_guard lock(Slots().mutex);
    old.swap(Slots().ellipsoid);
}

bool SetDefaultEllipsoid(std::shared_ptr<sDatumEllipsoid> ellipsoid)
{
    std::lock_guard lock(Slots().mutex);
    // The swap moves the old default into the parameter, which outlives the lock. A null argument
    // empties the slot.
    Slots().ellipsoid.swap(ellipsoid);
    return true;
}

// The first offer wins: an existing default stays and the answer is false. Test and store happen
// under one lock, so two threads cannot both succeed.
bool OfferDefaultEllipsoid(std::shared_ptr<sDatumEllipsoid> ellipsoid)
{
    std::lock_guard lock(Slots().mutex);
    if (Slots().ellipsoid) {
        return false;
    }
    Slots().ellipsoid = std::move(ellipsoid);
    return true;
}

// Clears the slot only while it still holds this very object, compared by address. An owner can
// thus withdraw its ellipsoid without removing a default set later by someone else.
bool ReleaseDefaultEllipsoid(const sDatumEllipsoid* owned)
{
    std::shared_ptr<sDatumEllipsoid> old;
    std::lock_guard lock(Slots().mutex);
    if (owned == nullptr || Slots().ellipsoid.get() != owned) {
        return false;
    }
    old.swap(Slots().ellipsoid);
    return true;
}

std::shared_ptr<CProjection> DefaultProjection()
{
    std::lock_guard lock(Slots().mutex);
    return Slots().projection;
}

void ClearDefaultProjection()
{
    std::shared_ptr<CProjection> old;
    std::shared_ptr<sDatumEllipsoid> old_ellipsoid;
    std::lock_guard lock(Slots().mutex);
    old.swap(Slots().projection);
    old_ellipsoid.swap(Slots().projection_ellipsoid);
}

// Both slots change under one lock, so no other thread sees a projection paired with the ellipsoid
// of another.
bool SetDefaultProjection(std::shared_ptr<CProjection> projection, std::shared_ptr<sDatumEllipsoid> ellipsoid)
{
    std::lock_guard lock(Slots().mutex);
    Slots().projection.swap(projection);
    Slots().projection_ellipsoid.swap(ellipsoid);
    return true;
}

bool OfferDefaultProjection(std::shared_ptr<CProjection> projection, std::shared_ptr<sDatumEllipsoid> ellipsoid)
{
    std::lock_guard lock(Slots().mutex);
    // The projection alone decides whether the pair counts as taken.
    if (Slots().projection) {
        return false;
    }
    Slots().projection = std::move(projection);
    Slots().projection_ellipsoid = std::move(ellipsoid);
    return true;
}

bool ReleaseDefaultProjection(const CProjection* owned)
{
    std::shared_ptr<CProjection> old;
    std::shared_ptr<sDatumEllipsoid> old_ellipsoid;
    std::lock_guard lock(Slots().mutex);
    if (owned == nullptr || Slots().projection.get() != owned) {
        return false;
    }
    old.swap(Slots().projection);
    old_ellipsoid.swap(Slots().projection_ellipsoid);
    return true;
}

// ---- value records ----

sGeoPoint::sGeoPoint() : ellipsoid(DefaultEllipsoid().get()) {}

// The longitude is folded on the way in; one too far out for BringLongitudeIntoRange is stored as
// given.
sGeoPoint::sGeoPoint(double lat, double lon, double h) : ellipsoid(DefaultEllipsoid().get()), latitude(lat), height(h)
{
    BringLongitudeIntoRange(lon);
    longitude = lon;
}

sGeoPoint::sGeoPoint(const sGeocentricPoint& point)
{
    *this = point;
}

sGeoPoint::sGeoPoint(const sGridPoint& point)
{
    *this = point;
}

sGeoPoint& sGeoPoint::operator=(const sGeocentricPoint& point)
{
    // Without an ellipsoid no conversion is possible: the coordinates keep their former values and
    // the ellipsoid pointer becomes null.
    if (point.ellipsoid != nullptr) {
        point.ellipsoid->ToGeographic(point, *this);
    }
    ellipsoid = point.ellipsoid;
    return *this;
}

sGeoPoint& sGeoPoint::operator=(const sGridPoint& point)
{
    if (point.projection != nullptr) {
        point.projection->Inverse(point, *this);
    }
    // The source's ellipsoid is set after the inverse projection and so replaces whatever was
    // there before. It is taken over even when there is no projection.
    ellipsoid = point.ellipsoid;
    return *this;
}

bool sGeoPoint::ApplyCorrectionGrid(bool forward)
{
    // A point without an ellipsoid has nothing to correct and counts as success.
    return ellipsoid == nullptr || ellipsoid->ApplyCorrectionGrid(*this, forward);
}

void sGeoPoint::Print(std::ostream& out) const
{
    out << "Point: " << name << "\n";
    out << "Datum: " << EllipsoidName(ellipsoid) << "\n";
    out << "Latitude:  " << PointDms(latitude, true) << "\n";
    out << "Longitude: " << PointDms(longitude, false) << "\n";
    out << "Height:    " << height << std::endl;
}

void sGeoPoint::PrintShort(std::ostream& out) const
{
    out << "Point: " << name << "\n";
    out << "Datum: " << EllipsoidName(ellipsoid);
}

sGeocentricPoint::sGeocentricPoint() : ellipsoid(DefaultEllipsoid().get()) {}

sGeocentricPoint::sGeocentricPoint(double x_, double y_, double z_)
    : ellipsoid(DefaultEllipsoid().get()), x(x_), y(y_), z(z_)
{
}

// The name and ellipsoid are copied even when a null ellipsoid prevents the conversion.
sGeocentricPoint::sGeocentricPoint(const sGeoPoint& point) : name(point.name), ellipsoid(point.ellipsoid)
{
    if (point.ellipsoid != nullptr) {
        point.ellipsoid->ToGeocentric(point, *this);
    }
}

// Turns x and y about the z axis by the meridian's longitude. With a meridian at 90 degrees, (1,
// 0) becomes (0, 1). ToGeocentric already includes this shift in its longitude.
void sGeocentricPoint::RotateToGreenwich()
{
    if (ellipsoid == nullptr || !ellipsoid->meridian || ellipsoid->meridian->longitude == 0.0) {
        return;
    }
    const double c = ellipsoid->meridian->cos_longitude;
    const double s = ellipsoid->meridian->sin_longitude;
    // Both new values are formed before either is stored, since each needs the old x and y.
    const double nx = x * c - y * s;
    const double ny = y * c + x * s;
    x = nx;
    y = ny;
}

// The reverse turn, with the sign of the sine terms exchanged: for a meridian at 90 degrees, (0,
// 1) goes back to (1, 0).
void sGeocentricPoint::RotateFromGreenwich()
{
    if (ellipsoid == nullptr || !ellipsoid->meridian || ellipsoid->meridian->longitude == 0.0) {
        return;
    }
    const double c = ellipsoid->meridian->cos_longitude;
    const double s = ellipsoid->meridian->sin_longitude;
    const double nx = x * c + y * s;
    const double ny = y * c - x * s;
    x = nx;
    y = ny;
}

void sGeocentricPoint::Print(std::ostream& out) const
{
    out << "Point: " << name << "\n";
    out << "Datum: " << EllipsoidName(ellipsoid) << "\n";
    out << "X: " << x << "\n";
    out << "Y: " << y << "\n";
    out << "Z: " << z << std::endl;
}

sGridPoint::sGridPoint() : ellipsoid(DefaultEllipsoid().get()), projection(DefaultProjection().get()) {}

sGridPoint::sGridPoint(const sDatumEllipsoid* e) : ellipsoid(e), projection(DefaultProjection().get()) {}

sGridPoint::sGridPoint(const CProjection* p) : ellipsoid(DefaultEllipsoid().get()), projection(p) {}

sGridPoint::sGridPoint(double easting_, double northing_, double height_)
    : ellipsoid(DefaultEllipsoid().get()), northing(northing_), easting(easting_), height(height_),
      projection(DefaultProjection().get())
{
}

// The projection has to be set before the assignment, which projects through it.
sGridPoint::sGridPoint(const sGeoPoint& point) : projection(DefaultProjection().get())
{
    *this = point;
}

sGridPoint& sGridPoint::operator=(const sGeoPoint& point)
{
    name = point.name;
    // Without a projection, easting and northing keep their former values, while name, height and
    // ellipsoid are still taken over.
    if (projection != nullptr) {
        projection->Forward(point, *this);
    }
    // Height and ellipsoid are set after Forward, so the source's values stand whatever the
    // projection wrote there.
    height = point.height;
    ellipsoid = point.ellipsoid;
    return *this;
}

void sGridPoint::ApplyGridCorrection(bool forward)
{
    if (projection != nullptr) {
        projection->ApplyGridCorrection(*this, forward);
    }
}

void sGridPoint::Print(std::ostream& out) const
{
    // The fixed format and the precision persist in a stream, so the caller's settings are saved
    // here and restored at the end.
    const auto flags = out.flags();
    const auto precision = out.precision();
    out << std::fixed << std::setprecision(4);
    out << "Point: " << name << "\n";
    out << "Datum: " << EllipsoidName(ellipsoid) << "\n";
    out << "Projection: " << (projection != nullptr ? projection->GetName() : "") << "\n";
    out << "Northing:   " << northing << "\n";
    out << "Easting:    " << easting << "\n";
    out << "Height:     " << height << std::endl;
    out.flags(flags);
    out.precision(precision);
}
