// Datum shifts of a fixed polynomial in latitude and longitude combined with Helmert shifts: the
// North Sea shift between ED50 and WGS84 (type 1) and the Irish shift between the Airy Modified
// 1849 and GRS80 datums (type 7).
#pragma once

#include "geodesy/shifts/datum_shift.h"

#include <memory>

// The North Sea polynomial (degrees) at latitude and longitude in degrees.
void NorthSeaPolynomial(double latitude_deg, double longitude_deg, double& p_lat, double& p_lon);
// The Irish polynomial (arc-seconds) at latitude and longitude in degrees, clamped to its area.
void IrishPolynomial(double latitude_deg, double longitude_deg, double& dlat, double& dlon);

class CED50WGS84Sea : public CDatumShift {
public:
    CED50WGS84Sea();
    int Configure(int32_t shift_id) override;
    int Initialise() override;
    void GeographicToGeographic(const sGeoPoint& in, sGeoPoint& out) override;
    void GeographicToGeocentric(const sGeoPoint& in, sGeocentricPoint& out) override;
    void GeocentricToGeographic(const sGeocentricPoint& in, sGeoPoint& out) override;
    void GeocentricToGeocentric(const sGeocentricPoint& in, sGeocentricPoint& out) override;

    const sDatumEllipsoid* Ed50Side() const { return ed50_; }
    const sDatumEllipsoid* Wgs84Side() const { return wgs84_; }

private:
    // ED50 geographic to geocentric on the own ellipsoid, and back.
    void ToOwn(const sGeoPoint& in, sGeocentricPoint& out);
    void FromOwn(const sGeocentricPoint& in, sGeoPoint& out);
    bool IsWgs84Shaped(const sDatumEllipsoid* e) const;

    std::unique_ptr<sDatumEllipsoid> own_;
    CDatumShift north_a_;
    CDatumShift north_b_;
    const sDatumEllipsoid* wgs84_ = nullptr;
    const sDatumEllipsoid* ed50_ = nullptr;
    const sDatumEllipsoid* datum_from_ = nullptr;
    const sDatumEllipsoid* datum_to_ = nullptr;
};

class COSIOSNIShift : public CDatumShift {
public:
    COSIOSNIShift() { path_ = 1; }
    int Initialise() override;
    void GeographicToGeographic(const sGeoPoint& in, sGeoPoint& out) override;
    void GeographicToGeocentric(const sGeoPoint& in, sGeocentricPoint& out) override;
    void GeocentricToGeographic(const sGeocentricPoint& in, sGeoPoint& out) override;
    void GeocentricToGeocentric(const sGeocentricPoint& in, sGeocentricPoint& out) override;
    // The polynomial alone, forward, the output on the GRS80 side.
    void ApplyPolynomial(const sGeoPoint& in, sGeoPoint& out) const;
    // The backward polynomial: at most 20 steps to 1e-10 rad; false (nothing written) when it
    // does not converge.
    bool InversePolynomial(double& latitude, double& longitude) const;

private:
    bool Shift(const sGeoPoint& in, sGeoPoint& out);
    const sDatumEllipsoid* airy_ = nullptr;
    const sDatumEllipsoid* grs80_ = nullptr;
};
