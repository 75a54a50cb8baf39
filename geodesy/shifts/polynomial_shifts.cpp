/*
 * Two datum shifts whose horizontal part is a polynomial, one for the North Sea and one for
 * Ireland. The North Sea shift goes from ED50 through an intermediate own ellipsoid to WGS84: a
 * polynomial, a northern Helmert shift or a blend of both leads to the own ellipsoid, and the base
 * class Helmert leads on from there. The Irish shift takes latitude and longitude from its
 * polynomial, solved by iteration in the reverse direction, and uses Helmert parameters for the
 * height alone. Initialise must run before a conversion, since it finds the two sides on which
 * both classes depend. A conversion that cannot be done leaves its output unwritten.
 */
#include "geodesy/shifts/polynomial_shifts.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPolyDeg = 3.14159265358979323846 / 180.0;
// 62 and 65 degrees in radians, the edges of the band in which the polynomial is blended into the
// northern Helmert shift.
constexpr double kLat62 = 1.0821041362364843;
constexpr double kLat65 = 1.1344640137963142;

// Coefficients in the order 1, a, b, a^2, ab, b^2, a^3, a^2b, ab^2, b^3, a^4, a^3b, a^2b^2, ab^3, b^4.
constexpr double kNorthSeaLat[15] = {5.56098e-6,   1.55391e-6,  4.0262e-7,   5.09693e-7, 8.19775e-7,
                                     2.47592e-7,   -1.36682e-7, -1.86198e-7, -1.2335e-7, -5.68797e-8,
                                     2.32217e-9,   7.69931e-9,  7.86953e-9,  6.12216e-9, 4.01382e-9};
constexpr double kNorthSeaLon[15] = {-1.48944e-5, -2.68191e-6, -2.4529e-6,  -2.944e-7,    -1.5226e-6,
                                     -9.10592e-7, 3.68241e-7,  8.51732e-7,  5.66713e-7,   1.85188e-7,
                                     -2.84312e-8, -6.84853e-8, -5.00828e-8, -4.15937e-8, -7.62236e-9};

// Rows L0..L3 (latitude) and K0..K3 (longitude), each the coefficients of 1, u, u^2, u^3.
constexpr double kIrishLat[4][4] = {
    {0.763, 0.123, 0.183, -0.374}, {-4.487, -0.515, 0.414, 13.11}, {0.215, -0.57, 5.703, 113.743},
    {-0.265, 2.852, -61.678, -265.898}};
constexpr double kIrishLon[4][4] = {
    {-2.81, -4.68, 0.17, 2.163}, {-0.341, -0.119, 3.913, 18.867}, {1.196, 4.877, -27.795, -284.294},
    {-0.887, -46.666, -95.377, -853.95}};

double Degree4(const double c[15], double a, double b)
{
    const double a2 = a * a;
    const double b2 = b * b;
    return c[0] + c[1] * a + c[2] * b + c[3] * a2 + c[4] * a * b + c[5] * b2 + c[6] * a2 * a + c[7] * a2 * b +
           c[8] * a * b2 + c[9] * b2 * b + c[10] * a2 * a2 + c[11] * a2 * a * b + c[12] * a2 * b2 + c[13] * a * b2 * b +
           c[14] * b2 * b2;
}

// The row index is the power of m and the column index the power of u. Each row is summed by
// Horner's rule, while mp holds 1, m, m^2, m^3 in turn.
double Cubic4x4(const double c[4][4], double m, double u)
{
    double sum = 0.0;
    double mp = 1.0;
    for (int i = 0; i < 4; ++i) {
        sum += mp * (c[i][0] + u * (c[i][1] + u * (c[i][2] + u * c[i][3])));
        mp *= m;
    }
    return sum;
}

// Takes the value by copy, so the range correction touches the target only on success. Callers
// that preset the target, mostly to the unshifted longitude, keep that value when the folding
// fails.
void Fold(double value, double& target)
{
    if (BringLongitudeIntoRange(value)) {
        target = value;
    }
}

} // namespace

// Input and results are in degrees. The latitude is counted from 55 N and the longitude from
// Greenwich, so at 55 N, 0 E only the constant terms remain: 5.56098e-6 and -1.48944e-5 degrees.
void NorthSeaPolynomial(double latitude_deg, double longitude_deg, double& p_lat, double& p_lon)
{
    const double a = latitude_deg - 55.0;
    const double b = longitude_deg;
    p_lat = Degree4(kNorthSeaLat, a, b);
    p_lon = Degree4(kNorthSeaLon, a, b);
}

// Input is in degrees, results are in seconds of arc. At 53.5 N, 7.7 W both m and u are 0, which
// leaves the constants 0.763 and -2.81.
void IrishPolynomial(double latitude_deg, double longitude_deg, double& dlat, double& dlon)
{
    // A point outside the box gets the shift of the nearest point on its edge. This keeps m within
    // about -0.21 to 0.19 and u within about -0.29 to 0.24, so the cubic terms cannot run away.
    const double lat = std::clamp(latitude_deg, 51.38333333333333, 55.416666666666664);
    const double lon = std::clamp(longitude_deg, -10.55, -5.333333333333333);
    const double m = (lat - 53.5) * 0.1;
    const double u = (lon + 7.7) * 0.1;
    dlat = Cubic4x4(kIrishLat, m, u);
    dlon = Cubic4x4(kIrishLon, m, u);
}

// ---- North Sea ----

CED50WGS84Sea::CED50WGS84Sea()
    : own_(sDatumEllipsoid::FromAxes("International 1924", 6378388.0, 6356911.946, 1.0))
{
    path_ = 1;
}

int CED50WGS84Sea::Configure(int32_t shift_id)
{
    // Variant 1 uses the polynomial up to 62 degrees, a blend up to 65 and north_a_ beyond;
    // variant 2 uses the polynomial at every latitude; variant 3 changes from the polynomial to
    // north_b_ at 62 degrees without a blend.
    variant_ = shift_id <= 1 ? 1 : (shift_id == 101 ? 2 : 3);
    return 1;
}

bool CED50WGS84Sea::IsWgs84Shaped(const sDatumEllipsoid* e) const { return e != nullptr && ClassifyWgs84(*e) >= 3; }

int CED50WGS84Sea::Initialise()
{
    // The main shift takes the own ellipsoid in place of the ED50 side: the datum ellipsoids are
    // kept from the first call, so that a second one finds them again.
    if (from_ != own_.get() && to_ != own_.get()) {
        datum_from_ = from_;
        datum_to_ = to_;
    }
    const sDatumEllipsoid* sides[2] = {datum_from_, datum_to_};
    wgs84_ = nullptr;
    ed50_ = nullptr;
    for (const sDatumEllipsoid* e : sides) {
        if (e == nullptr) {
            continue;
        }
        // The first side that matches takes each role, so the datums may come in either order.
        // With two WGS84-shaped sides ed50_ stays null and the result is 0.
        if (wgs84_ == nullptr && IsWgs84Shaped(e)) {
            wgs84_ = e;
        } else if (ed50_ == nullptr && ClassifyInternational1924(*e) == 4) {
            ed50_ = e;
        }
    }
    // The translations are metres; the geocentric coordinates are in the survey unit (the own
    // ellipsoid's axes were converted to it when it was made).
    const double k = own_->unit > 0.0 ? 1.0 / own_->unit : 1.0;
    // The main shift keeps the order of the datums: own ellipsoid to WGS84 when WGS84 is the
    // target, else WGS84 to own with the opposite parameter set. With a unit of 0.3048, k is about
    // 3.2808 and 82.981 m becomes about 272.25 units.
    if (wgs84_ != nullptr && wgs84_ == datum_to_) {
        SetEllipsoids(own_.get(), wgs84_);
        SetTranslations(-82.981 * k, -99.719 * k, -110.709 * k);
        SetRotationsRadians(0, -5.076e-7, 1.503e-7, 3.898e-7);
        SetScale(0.9999996857);
    } else if (wgs84_ != nullptr) {
        SetEllipsoids(wgs84_, own_.get());
        SetTranslations(82.981048 * k, 99.718943 * k, 110.709098 * k);
        SetRotationsRadians(0, 5.076e-7, -1.503e-7, -3.898e-7);
        SetScale(1.0000003143);
    }
    // Both northern shifts are set from ED50 to the own ellipsoid whatever the order of the
    // datums; FromOwn passes the same objects points on the own ellipsoid to go back.
    north_a_.SetEllipsoids(ed50_, own_.get());
    north_a_.SetTranslations(-1.51 * k, -0.84 * k, -3.5 * k);
    north_a_.SetRotationsRadians(0, -1.893e-6, -6.87e-7, -2.764e-6);
    north_a_.SetScale(1.000000609);
    north_b_.SetEllipsoids(ed50_, own_.get());
    north_b_.SetTranslations(-33.66 * k, 42.788 * k, 0.15 * k);
    north_b_.SetRotationsRadians(0, 4.837e-6, 4.3148e-6, -4.8355e-6);
    north_b_.SetScale(0.9999967943);
    return wgs84_ != nullptr && ed50_ != nullptr ? 1 : 0;
}

// Takes an ED50 position to geocentric coordinates on the own ellipsoid. The polynomial is
// subtracted here and added in FromOwn, so the signs of the two must stay opposite.
void CED50WGS84Sea::ToOwn(const sGeoPoint& in, sGeocentricPoint& out)
{
    const double lat = in.latitude;
    auto polynomial = [&](double latitude, double longitude, sGeoPoint& p) {
        double p_lat = 0.0;
        double p_lon = 0.0;
        NorthSeaPolynomial(latitude / kPolyDeg, longitude / kPolyDeg, p_lat, p_lon);
        p.latitude = latitude - p_lat * kPolyDeg;
        p.longitude = longitude;
        Fold(longitude - p_lon * kPolyDeg, p.longitude);
        p.height = in.height;
        p.ellipsoid = own_.get();
    };
    auto helmert = [&](CDatumShift& shift, double latitude, sGeoPoint& p) {
        sGeoPoint q(ed50_);
        q.latitude = latitude;
        q.longitude = in.longitude;
        q.height = in.height;
        sGeocentricPoint g(ed50_);
        ed50_->ToGeocentric(q, g);
        sGeocentricPoint h(own_.get());
        shift.GeocentricToGeocentric(g, h);
        own_->ToGeographic(h, p);
    };
    sGeoPoint p(own_.get());
    // Exactly 62 degrees still belongs to the polynomial in each variant. The final else is
    // reached by variant 1 alone, strictly between 62 and 65 degrees.
    if (lat <= kLat62 || variant_ == 2) {
        polynomial(lat, in.longitude, p);
    } else if (variant_ == 1 && lat >= kLat65) {
        helmert(north_a_, lat, p);
    } else if (variant_ == 3) {
        helmert(north_b_, lat, p);
    } else {
        // The blend interpolates whole positions computed at the two edges, not shifts at the
        // point's own latitude. At 63 degrees w is 1/3, and 2/3 of 62 plus 1/3 of 65 gives 63
        // again, with the edge shifts mixed in the same ratio. At either edge it meets the
        // neighbouring branch, so there is no jump.
        const double w = (lat - kLat62) / (kLat65 - kLat62);
        sGeoPoint first(own_.get());
        sGeoPoint second(own_.get());
        polynomial(kLat62, in.longitude, first);
        helmert(north_a_, kLat65, second);
        p.latitude = (1 - w) * first.latitude + w * second.latitude;
        p.longitude = (1 - w) * first.longitude + w * second.longitude;
        p.height = (1 - w) * first.height + w * second.height;
    }
    own_->ToGeocentric(p, out);
}

// The reverse of ToOwn, with the latitude branches chosen by the latitude on the own ellipsoid.
// The polynomial is evaluated at that position without iterating: near 55 N, 0 E the shift is
// about 1e-5 degrees and changes by about 1e-6 per degree, so the different evaluation point
// matters only on the order of 1e-11 degrees.
void CED50WGS84Sea::FromOwn(const sGeocentricPoint& in, sGeoPoint& out)
{
    sGeoPoint p(own_.get());
    own_->ToGeographic(in, p);
    auto polynomial = [&](double latitude, sGeoPoint& r) {
        double p_lat = 0.0;
        double p_lon = 0.0;
        NorthSeaPolynomial(latitude / kPolyDeg, p.longitude / kPolyDeg, p_lat, p_lon);
        r.latitude = latitude + p_lat * kPolyDeg;
        r.longitude = p.longitude;
        Fold(p.longitude + p_lon * kPolyDeg, r.longitude);
        r.height = p.height;
    };
    auto helmert = [&](CDatumShift& shift, double latitude, sGeoPoint& r) {
        sGeoPoint q(own_.get());
        q.latitude = latitude;
        q.longitude = p.longitude;
        q.height = p.height;
        sGeocentricPoint g(own_.get());
        own_->ToGeocentric(q, g);
        sGeocentricPoint h(ed50_);
        shift.GeocentricToGeocentric(g, h);
        ed50_->ToGeographic(h, r);
    };
    sGeoPoint r(ed50_);
    const double lat = p.latitude;
    if (lat <= kLat62 || variant_ == 2) {
        polynomial(lat, r);
    } else if (variant_ == 1 && lat >= kLat65) {
        helmert(north_a_, lat, r);
    } else if (variant_ == 3) {
        helmert(north_b_, lat, r);
    } else {
        const double w = (lat - kLat62) / (kLat65 - kLat62);
        sGeoPoint first(ed50_);
        sGeoPoint second(ed50_);
        polynomial(kLat62, first);
        helmert(north_a_, kLat65, second);
        r.latitude = (1 - w) * first.latitude + w * second.latitude;
        r.longitude = (1 - w) * first.longitude + w * second.longitude;
        r.height = (1 - w) * first.height + w * second.height;
    }
    out.latitude = r.latitude;
    Fold(r.longitude, out.longitude);
    out.height = r.height;
    out.ellipsoid = ed50_;
}

// Treats the input as an ED50 position without looking at its ellipsoid; GeographicToGeographic
// and GeocentricToGeocentric sort out the direction before they call it.
void CED50WGS84Sea::GeographicToGeocentric(const sGeoPoint& in, sGeocentricPoint& out)
{
    if (ed50_ == nullptr || wgs84_ == nullptr) {
        return;
    }
    sGeocentricPoint g(own_.get());
    ToOwn(in, g);
    // The class qualifier is essential: a virtual call would reach the override below, which calls
    // this method again and would never end.
    CDatumShift::GeocentricToGeocentric(g, out); // the main shift, own ellipsoid to WGS84
}

void CED50WGS84Sea::GeocentricToGeographic(const sGeocentricPoint& in, sGeoPoint& out)
{
    if (ed50_ == nullptr || wgs84_ == nullptr) {
        return;
    }
    sGeocentricPoint w = in;
    // The point may carry another WGS84-shaped ellipsoid object, so it is stamped with the one
    // given to the main shift. The null ellipsoid of g then serves as a marker: unless the base
    // shift sets it to the own ellipsoid, nothing is written.
    w.ellipsoid = wgs84_;
    sGeocentricPoint g(static_cast<const sDatumEllipsoid*>(nullptr));
    CDatumShift::GeocentricToGeocentric(w, g);
    if (g.ellipsoid != own_.get()) {
        return;
    }
    FromOwn(g, out);
}

void CED50WGS84Sea::GeographicToGeographic(const sGeoPoint& in, sGeoPoint& out)
{
    if (in.ellipsoid == nullptr || ed50_ == nullptr || wgs84_ == nullptr) {
        return;
    }
    // The ellipsoid of the point decides the direction: WGS84-shaped goes to ED50, anything else
    // is taken as ED50.
    if (IsWgs84Shaped(in.ellipsoid)) {
        sGeocentricPoint g(in.ellipsoid);
        in.ellipsoid->ToGeocentric(in, g);
        GeocentricToGeographic(g, out);
        return;
    }
    sGeocentricPoint g(static_cast<const sDatumEllipsoid*>(nullptr));
    GeographicToGeocentric(in, g);
    if (g.ellipsoid == wgs84_) {
        wgs84_->ToGeographic(g, out);
    }
}

void CED50WGS84Sea::GeocentricToGeocentric(const sGeocentricPoint& in, sGeocentricPoint& out)
{
    if (in.ellipsoid == nullptr || ed50_ == nullptr || wgs84_ == nullptr) {
        return;
    }
    if (IsWgs84Shaped(in.ellipsoid)) {
        sGeoPoint p(static_cast<const sDatumEllipsoid*>(nullptr));
        GeocentricToGeographic(in, p);
        if (p.ellipsoid == ed50_) {
            ed50_->ToGeocentric(p, out);
        }
        return;
    }
    sGeoPoint p(in.ellipsoid);
    in.ellipsoid->ToGeographic(in, p);
    GeographicToGeocentric(p, out);
}

// ---- Irish ----

int COSIOSNIShift::Initialise()
{
    airy_ = nullptr;
    grs80_ = nullptr;
    // The sides are told by the ellipsoids' axes, whatever their names: the Irish grid datum on
    // the Airy Modified 1849 ellipsoid, and ETRS89 on GRS 1980 or WGS 84 (which the polynomial
    // takes as ETRS89, as the geo2 reader does).
    for (const sDatumEllipsoid* e : {from_, to_}) {
        if (e == nullptr) {
            continue;
        }
        if (airy_ == nullptr && ClassifyAiryModified1849(*e) >= 3) {
            airy_ = e;
        } else if (grs80_ == nullptr && (ClassifyGrs80(*e) >= 3 || ClassifyWgs84(*e) >= 3)) {
            grs80_ = e;
        }
    }
    // Variant 1 means that the record has Helmert parameters, which Shift uses for the height;
    // with variant 0 the height passes through unchanged.
    variant_ = IsIdentity() ? 0 : 1;
    return airy_ != nullptr && grs80_ != nullptr ? 1 : 0;
}

void COSIOSNIShift::ApplyPolynomial(const sGeoPoint& in, sGeoPoint& out) const
{
    double dlat = 0.0;
    double dlon = 0.0;
    IrishPolynomial(in.latitude / kPolyDeg, in.longitude / kPolyDeg, dlat, dlon);
    out.latitude = in.latitude + dlat / 3600.0 * kPolyDeg;
    Fold(in.longitude + dlon / 3600.0 * kPolyDeg, out.longitude);
    out.height = in.height;
    out.ellipsoid = grs80_;
}

// Finds the Airy position whose forward shift gives the input. The arguments change only on
// convergence, so after a false result they still hold the input.
bool COSIOSNIShift::InversePolynomial(double& latitude, double& longitude) const
{
    double lat = latitude;
    double lon = longitude;
    for (int step = 0; step < 20; ++step) {
        double dlat = 0.0;
        double dlon = 0.0;
        IrishPolynomial(lat / kPolyDeg, lon / kPolyDeg, dlat, dlon);
        const double flat = lat + dlat / 3600.0 * kPolyDeg;
        const double flon = lon + dlon / 3600.0 * kPolyDeg;
        // The tolerance is in radians, about 0.6 mm on the ground. The longitude is compared
        // unfolded, so the difference cannot jump by a full turn.
        if (std::fabs(flat - latitude) <= 1e-10 && std::fabs(flon - longitude) <= 1e-10) {
            latitude = lat;
            longitude = lon;
            return true;
        }
        // The remaining error is subtracted from the guess. The first step removes the shift found
        // at the target itself; later ones correct for the shift being slightly different at the
        // new guess.
        lat -= flat - latitude;
        lon -= flon - longitude;
    }
    return false;
}

// Does the work for all four conversions. The result is built in a local point and copied out at
// the end, so a false return leaves the output untouched.
bool COSIOSNIShift::Shift(const sGeoPoint& in, sGeoPoint& out)
{
    if (airy_ == nullptr || grs80_ == nullptr) {
        return false;
    }
    double height = in.height;
    if (variant_ == 1) {
        sGeoPoint h(static_cast<const sDatumEllipsoid*>(nullptr));
        HelmertGeographic(in, h);
        if (h.ellipsoid != nullptr) {
            height = h.height;
        }
    }
    sGeoPoint r(in.ellipsoid);
    // The direction is told by pointer identity: only a point carrying the grs80_ object goes
    // through the inverse, any other is treated as Airy.
    if (in.ellipsoid == grs80_) {
        double lat = in.latitude;
        double lon = in.longitude;
        if (!InversePolynomial(lat, lon)) {
            return false; // did not converge: nothing written
        }
        r.latitude = lat;
        r.longitude = in.longitude;
        Fold(lon, r.longitude);
        r.ellipsoid = airy_;
    } else {
        ApplyPolynomial(in, r);
    }
    r.height = height;
    // The Helmert shift is run back from the polynomial's position, and half of the height
    // misclosure is applied. With an input height of 100, a shifted height of 45.02 and a return
    // height of 100.04, the result is 45.02 - 0.02 = 45.00. The ellipsoid and height of r must be
    // set before this step.
    if (variant_ == 1) {
        sGeoPoint back(static_cast<const sDatumEllipsoid*>(nullptr));
        HelmertGeographic(r, back);
        if (back.ellipsoid != nullptr) {
            r.height = height + (in.height - back.height) / 2.0;
        }
    }
    out.latitude = r.latitude;
    out.longitude = r.longitude;
    out.height = r.height;
    out.ellipsoid = r.ellipsoid;
    return true;
}

// The result of Shift is dropped; a caller recognises failure by the unwritten output.
void COSIOSNIShift::GeographicToGeographic(const sGeoPoint& in, sGeoPoint& out) { Shift(in, out); }

void COSIOSNIShift::GeographicToGeocentric(const sGeoPoint& in, sGeocentricPoint& out)
{
    sGeoPoint r(static_cast<const sDatumEllipsoid*>(nullptr));
    if (Shift(in, r)) {
        // The ellipsoid can be dereferenced here because Shift returns true only after setting it
        // to one of the two sides, both checked for null.
        r.ellipsoid->ToGeocentric(r, out);
    }
}

void COSIOSNIShift::GeocentricToGeographic(const sGeocentricPoint& in, sGeoPoint& out)
{
    if (in.ellipsoid == nullptr) {
        return;
    }
    sGeoPoint p(in.ellipsoid);
    in.ellipsoid->ToGeographic(in, p);
    Shift(p, out);
}

void COSIOSNIShift::GeocentricToGeocentric(const sGeocentricPoint& in, sGeocentricPoint& out)
{
    if (in.ellipsoid == nullptr) {
        return;
    }
    sGeoPoint p(in.ellipsoid);
    in.ellipsoid->ToGeographic(in, p);
    sGeoPoint r(static_cast<const sDatumEllipsoid*>(nullptr));
    if (Shift(p, r)) {
        r.ellipsoid->ToGeocentric(r, out);
    }
}
