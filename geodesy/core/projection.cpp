/*
 * Supplies what map projections share on top of their Forward and Inverse: the grid correction of
 * plane coordinates, and convergence and scale found numerically by converting neighbouring
 * points. Correct is the gate of the conversions; it resets the refusal texts and turns a refused
 * point into NaN. ComputeLine does the line work, going back to latitude and longitude through
 * GeographicOf and comparing the grid line with the geodesic. The two scale factor methods are
 * thin callers of it.
 */
#include "geodesy/core/projection.h"

#include "foundation/units/units_library.h"
#include "geodesy/core/geodetic_series.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>

namespace {

constexpr double kPiBase = std::numbers::pi;
// About 6 m of latitude on a sphere of radius 6 371 007 m.
constexpr double kConvergenceStep = 9.417663487106513e-7;
// About 100 m on the same sphere.
constexpr double kScaleStep = 1.5696105811844187e-5;

// Takes the grid displacement of a small step north and returns its bearing with the sign
// reversed: de = -0.1 and dn = 6 give about +0.0167 rad. A component below tol counts as zero, so
// rounding noise cannot flip the sign of the angle. tol must be in the unit of de and dn. NaN
// input passes both tests and comes out as NaN.
double ConvergenceFromStep(double de, double dn, double tol)
{
    if (std::fabs(de) < tol) {
        return std::atan2(0.0, dn);
    }
    if (std::fabs(dn) < tol) {
        return -std::atan2(de, 0.0);
    }
    return -std::atan2(de, dn);
}

} // namespace

void CProjection::Reserved(const sGeoPoint&) const {}

bool CProjection::Correct(double& easting, double& northing, bool forward) const
{
    // Each Forward and Inverse comes through here (last and first): a reason left from the
    // point before goes. Only then written, so that a projection that refuses nothing is only
    // read while it converts.
    if (!correction_refusal_.empty()) {
        correction_refusal_.clear();
    }
    if (!no_position_.empty()) {
        no_position_.clear();
    }
    if (!correction_) {
        return true;
    }
    if (correction_->Kind() < 0) {
        // The text is also the record of the refusal, so an empty one gets a fallback.
        correction_refusal_ = correction_->Problem();
        if (correction_refusal_.empty()) {
            correction_refusal_ = "the projection's correction grid cannot be applied";
        }
    } else {
        // The correction grids hold metres at positions in metres; the projection works in the
        // survey's length unit.
        double e = UnitsToMeters(easting);
        double n = UnitsToMeters(northing);
        // The grid works on the copies e and n; the caller's values are replaced only on success.
        if (forward ? correction_->Forward(e, n) : correction_->Inverse(e, n)) {
            easting = MetersToUnits(e);
            northing = MetersToUnits(n);
            return true;
        }
        correction_refusal_ = "the point lies outside the correction grid of its projection";
    }
    // Never handed on uncorrected.
    easting = std::numeric_limits<double>::quiet_NaN();
    northing = std::numeric_limits<double>::quiet_NaN();
    return false;
}

// Must not be followed by Correct for the same point, since that clears no_position_ again.
void CProjection::NoPosition(double& first, double& second, const char* why) const
{
    first = std::numeric_limits<double>::quiet_NaN();
    second = std::numeric_limits<double>::quiet_NaN();
    no_position_ = why;
}

// Only the low byte of the flag counts, so 0x100 selects the inverse. The dropped result still
// shows as NaN coordinates.
void CProjection::ApplyGridCorrection(sGridPoint& point, int forward) const
{
    (void)Correct(point.easting, point.northing, (forward & 0xFF) != 0);
}

void CProjection::CorrectForward(sGridPoint& point) const { (void)Correct(point.easting, point.northing, true); }

void CProjection::CorrectInverse(double& easting, double& northing) const { (void)Correct(easting, northing, false); }

sGeoPoint CProjection::GeographicOf(const sGridPoint& point) const
{
    sGeoPoint geo(point.ellipsoid);
    // The point's own projection takes precedence; this one serves only when none is set.
    const CProjection* projection = point.projection != nullptr ? point.projection : this;
    projection->Inverse(point, geo);
    geo.ellipsoid = point.ellipsoid;
    return geo;
}

// Goes back to latitude and longitude, steps north and projects again, then measures from the
// given point. The point must therefore belong to this projection's grid, because Forward here is
// always this projection's.
double CProjection::ConvergenceAt(const sGridPoint& point) const
{
    sGeoPoint geo = GeographicOf(point);
    geo.latitude += kConvergenceStep;
    BringLongitudeIntoRange(geo.longitude);
    sGridPoint g(ellipsoid_);
    g.projection = this;
    Forward(geo, g);
    return ConvergenceFromStep(g.easting - point.easting, g.northing - point.northing, MetersToUnits(0.0001));
}

// Projects both ends of the step, so unlike ConvergenceAt it needs no Inverse.
double CProjection::GetConvergence(const sGeoPoint& point) const
{
    sGridPoint g1(ellipsoid_);
    sGridPoint g2(ellipsoid_);
    Forward(point, g1);
    sGeoPoint moved = point;
    moved.latitude += kConvergenceStep;
    Forward(moved, g2);
    return ConvergenceFromStep(g2.easting - g1.easting, g2.northing - g1.northing, MetersToUnits(0.0001));
}

// Measures a meridian line of about 200 m centred on the point. That is just above the 198 m limit
// of ComputeLine, so with a scale near 1 the line is compared with its geodesic directly.
double CProjection::GetPointScaleFactor(const sGeoPoint& point) const
{
    sGeoPoint below = point;
    sGeoPoint above = point;
    below.latitude -= kScaleStep;
    above.latitude += kScaleStep;
    sGridPoint g1(ellipsoid_);
    sGridPoint g2(ellipsoid_);
    g1.projection = this;
    g2.projection = this;
    Forward(below, g1);
    Forward(above, g2);
    g1.ellipsoid = ellipsoid_;
    g2.ellipsoid = ellipsoid_;
    double k = 1.0;
    double unused = 0.0;
    if (ComputeLine(1, g1, g2, &k, &unused, &unused, &unused, &unused, &unused) == 0) {
        return 1.0;
    }
    return k;
}

// The mask selects the outputs: 1 the scale along the line, 2 the scale across it, 16 the
// convergence at p1, 32 also the angle between grid line and geodesic there, 128 both angles at
// p2. The returned bits report what was computed; 0 means nothing was, as for coinciding points.
// Outputs not computed keep the caller's values.
int CProjection::ComputeLine(int mask, const sGridPoint& p1, const sGridPoint& p2, double* out1, double* out2,
                             double* out3, double* out4, double* out5, double* out6) const
{
    if (mask == 0 || (p1.northing == p2.northing && p1.easting == p2.easting)) {
        return 0;
    }
    const double de = p2.easting - p1.easting;
    const double dn = p2.northing - p1.northing;
    const double d = std::sqrt(dn * dn + de * de);
    const double t = std::atan2(de, dn);
    const double l = MetersToUnits(100.0);
    // On a line this short, rounding would dominate the ratio of two lengths, so the scale comes
    // from a 200 m line around the midpoint instead.
    const bool short_line = (mask & 1) != 0 && 2 * l - MetersToUnits(2.0) > d;
    int result = 0;
    double conv1 = 0.0;
    double conv2 = 0.0;
    if ((mask & (16 | 32)) != 0) {
        conv1 = ConvergenceAt(p1);
        *out3 = conv1;
        result = 48;
    }
    if ((mask & 128) != 0) {
        conv2 = ConvergenceAt(p2);
        *out5 = conv2;
        result |= 192;
    }
    if (((mask & 1) != 0 && !short_line) || (mask & 32) != 0 || (mask & 128) != 0) {
        const sGeoPoint g1 = GeographicOf(p1);
        const sGeoPoint g2 = GeographicOf(p2);
        double s = 0.0;
        double a12 = 0.0;
        double a21 = 0.0;
        // Masks 32 and 128 also come through here and write out1, so out1 must be valid for them
        // too. If the geodesic fails, out1, out4 and out6 are not written here.
        if (GeodesicInverse(*ellipsoid_, g1.latitude, g1.longitude, g2.latitude, g2.longitude,
                            geodesy::kFineTolerance, &s, &a12, &a21)) {
            *out1 = s == 0.0 ? 1.0 : d / s;
            result |= 1;
            if ((mask & 32) != 0) {
                // Grid bearing minus the geodesic's bearing on the grid, which is a12 - conv1.
                // With t = 0.5, a12 = 0.52 and conv1 = 0.0201 the result is 0.0001.
                double v = t - a12 + conv1;
                NormaliseAnglePi(v);
                *out4 = v;
            }
            if ((mask & 128) != 0) {
                // a21 points from p2 back to p1; subtracting pi turns it into the direction of
                // travel.
                double v = t - a21 - kPiBase + conv2;
                NormaliseAnglePi(v);
                *out6 = v;
            }
        }
    }
    // Scale at the midpoint in any bearing: l to each side, 2 * l on the grid over the geodesic
    // length. Copying p1 keeps its projection and ellipsoid, which GeographicOf needs.
    auto across = [&](double bearing, double* out, int bit) {
        sGridPoint m = p1;
        m.easting += de / 2;
        m.northing += dn / 2;
        sGridPoint q1 = m;
        sGridPoint q2 = m;
        q1.easting -= l * std::sin(bearing);
        q1.northing -= l * std::cos(bearing);
        q2.easting += l * std::sin(bearing);
        q2.northing += l * std::cos(bearing);
        const sGeoPoint g1 = GeographicOf(q1);
        const sGeoPoint g2 = GeographicOf(q2);
        double s = 0.0;
        double a12 = 0.0;
        double a21 = 0.0;
        if (GeodesicInverse(*ellipsoid_, g1.latitude, g1.longitude, g2.latitude, g2.longitude,
                            geodesy::kFineTolerance, &s, &a12, &a21)) {
            *out = s == 0.0 ? 1.0 : 2 * l / s;
            result |= bit;
        }
    };
    if ((mask & 1) != 0 && short_line) {
        across(t, out1, 1);
    }
    if ((mask & 2) != 0) {
        across(t + kPiBase / 2, out2, 2);
    }
    return result;
}

double CProjection::GetLineScaleFactor(const sGridPoint& p1, const sGridPoint& p2) const
{
    double k = 1.0;
    double unused = 0.0;
    // A return of 0 means the points coincide or the geodesic failed; both give a scale of 1.
    if (ComputeLine(1, p1, p2, &k, &unused, &unused, &unused, &unused, &unused) == 0) {
        return 1.0;
    }
    return k;
}

std::ostream& CProjection::Print(std::ostream& out) const
{
    char buffer[24];
    out << "Projection:           " << GetName() << "\n";
    out << "Ellipsoid:            " << (ellipsoid_ != nullptr ? ellipsoid_->name.c_str() : "") << "\n";
    out << "Latitude of origin:   " << FormatDms(1, phi0, buffer, sizeof buffer) << "\n";
    out << "Longitude of origin:  " << FormatDms(2, lambda0, buffer, sizeof buffer) << "\n";
    out << "False Easting:        " << fe << "\n";
    out << "False Northing:       " << fn << "\n";
    out << "Scale factor:         " << k0 << "\n";
    return out;
}
