/*
 * Moves positions between station records and triples of doubles, and builds node definitions from
 * stations and polar offsets. A triple is latitude, longitude, height for form 0 and easting,
 * northing, height for forms 1 and 9. The raw builders need no datum set-up, while the CDatumTrafo
 * members convert to form 2 on a datum of the set-up and return false until it is set up. Refusals
 * come back as false, kRefused or kNoValue, and a refused station keeps its fields unchanged.
 */
#include "geodesy/stations.h"

#include "foundation/base/numeric_basics.h"
#include "geodesy/chart_datum.h"
#include "geodesy/datum_trafo.h"
#include "setup/records/def_records.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint8_t kStationNodeCode = 25;

// Clears the whole record first, so it must run before coordinates or deviations are stored;
// anything put in the node earlier is lost.
void FillNodeHeader(sNodeDef& node, int32_t id, const char* name, int32_t type, int32_t reference, uint8_t form,
                    int32_t selector)
{
    std::memset(static_cast<void*>(&node), 0, sizeof node);
    node.nNumber = id;
    if (name != nullptr) {
        // At most 60 characters; the record was zeroed, so the name stays terminated.
        std::memcpy(node.szName, name, strnlen(name, sizeof node.szName - 1));
    }
    node.byAttr1 = 1;
    node.byAttr2 = kStationNodeCode;
    node.byAttr3 = form;
    node.nType = type;
    node.nObjectId = reference;
    node.nAttr1 = selector;
}

// The three fields have no fixed meaning of their own: the form byte in the header tells whether X
// is a latitude, an easting or, for an unconverted polar offset, a range.
void SetCoordinates(sNodeDef& node, const double* p)
{
    node.dOffsetX = p[0];
    node.dOffsetY = p[1];
    node.dOffsetZ = p[2];
}

} // namespace

// An unknown form leaves three zeros, which look just like a real position at zero, so callers
// that convert have to check the form themselves. The radians flag affects form 0 only.
void StationGetPosition(double* t, const sStation& station, int32_t form, bool radians)
{
    t[0] = t[1] = t[2] = 0.0;
    const int32_t f = form < 0 ? station.form : form;
    if (f == 0) {
        const double k = radians ? NumericConstants::kRadPerDeg : 1.0;
        t[0] = DmsToDegrees(station.latitude) * k;
        t[1] = DmsToDegrees(station.longitude) * k;
        t[2] = station.height;
    } else if (f == 1 || f == 9) {
        t[0] = station.easting;
        t[1] = station.northing;
        t[2] = station.height;
    }
}

// Writes only the fields of the chosen form and does not touch station.form, so the other pair of
// coordinates keeps its old values. The height is shared by all forms, and an unknown form writes
// nothing.
void StationSetPosition(const double* t, sStation& station, int32_t form, bool radians)
{
    const int32_t f = form < 0 ? station.form : form;
    if (f == 0) {
        const double k = radians ? NumericConstants::kDegPerRad : 1.0;
        DegreesToDms(t[0] * k, true, station.latitude, kStationSecondsLimit);
        DegreesToDms(t[1] * k, false, station.longitude, kStationSecondsLimit);
        station.height = t[2];
    } else if (f == 1 || f == 9) {
        station.easting = t[0];
        station.northing = t[1];
        station.height = t[2];
    }
}

void StationGetPosition(double* t, const sShortStation& station, bool radians)
{
    const double k = radians ? NumericConstants::kRadPerDeg : 1.0;
    t[0] = DmsToDegrees(station.latitude) * k;
    t[1] = DmsToDegrees(station.longitude) * k;
    t[2] = station.height;
}

void StationSetPosition(const double* t, sShortStation& station, bool radians)
{
    const double k = radians ? NumericConstants::kDegPerRad : 1.0;
    DegreesToDms(t[0] * k, true, station.latitude, kStationSecondsLimit);
    DegreesToDms(t[1] * k, false, station.longitude, kStationSecondsLimit);
    station.height = t[2];
}

void StationToNodeDefinitionRaw(const sStation& station, sNodeDef& node)
{
    FillNodeHeader(node, station.id, station.name, 2, -2, static_cast<uint8_t>(station.form), station.selector);
    double p[3];
    // Passing -1 reads the station's own form, which keeps the coordinates in step with the form
    // byte just written. A form other than 0, 1 or 9 still gives a node, with zero coordinates.
    StationGetPosition(p, station, -1, false);
    SetCoordinates(node, p);
}

void StationToNodeDefinitionRaw(const sShortStation& station, sNodeDef& node)
{
    // Datum numbers start at 1 and selectors at 0, so datum 1 becomes selector 0.
    FillNodeHeader(node, station.id, station.name, 1, -2, 0, station.datum_number - 1);
    double p[3];
    StationGetPosition(p, station, false);
    SetCoordinates(node, p);
}

void StationToNodeDefinitionRaw(const sPolarOffset& offset, sNodeDef& node, bool convert)
{
    FillNodeHeader(node, 0, nullptr, 4, offset.reference, 2, -1);
    if (convert) {
        const double b = offset.bearing * NumericConstants::kRadPerDeg;
        const double sb = offset.bearing_sd * NumericConstants::kRadPerDeg;
        const double r = offset.range;
        const double s = std::sin(b);
        const double c = std::cos(b);
        // The bearing runs clockwise from north, hence sine for easting and cosine for northing:
        // range 100 at bearing 90 gives easting 100 and northing 0.
        const double p[3] = {r * s, r * c, offset.height};
        SetCoordinates(node, p);
        // Error propagation with range and bearing taken as independent; the bearing deviation
        // must be in radians here. With range 100, bearing 90, deviations 0.1 and 1 degree
        // (0.01745), easting gets 0.1 and northing about 1.745.
        node.afStdDev[0] =
            static_cast<float>(std::sqrt(s * s * offset.range_sd * offset.range_sd + r * r * c * c * sb * sb));
        node.afStdDev[1] =
            static_cast<float>(std::sqrt(c * c * offset.range_sd * offset.range_sd + r * r * s * s * sb * sb));
    } else {
        const double p[3] = {offset.range, offset.bearing, offset.height};
        SetCoordinates(node, p);
        node.afStdDev[0] = static_cast<float>(offset.range_sd);
        node.afStdDev[1] = static_cast<float>(offset.bearing_sd);
    }
    // Copies the integer's bits into a float slot without converting the value, so a reader must
    // copy them back out as an int32_t: an extra of 1 would read as a tiny float, not as 1.0.
    std::memcpy(&node.afStdDev[2], &offset.extra, sizeof offset.extra); // the word at 120
}

bool CDatumTrafo::StationToNodeDefinition(const sStation& station, sNodeDef& node)
{
    // The target is side B only when the flag bit is set and side B is the WGS 84 datum; in other
    // cases it is side A.
    const bool gnss_side_b = (working_.flags & 1) != 0 && working_.wgs84_index == index_[kB];
    const int32_t target = gnss_side_b ? index_[kB] : index_[kA];
    // Filled before anything can be refused, so a node returned with false still carries its id,
    // name and target, with zero coordinates.
    FillNodeHeader(node, station.id, station.name, 2, -2, 2, target);
    if (station.form != 0 && station.form != 1 && station.form != 9) {
        return false;
    }
    double p[3];
    StationGetPosition(p, station, -1, true);
    // The set-up test comes first so that Convert is not called without one. The closing 1 goes
    // with angles in radians, as read above; StationConvert passes 0 with degrees.
    if (!IsSetUp() || Convert(p, station.form, 2, station.selector, target, 1) == kRefused) {
        return false;
    }
    SetCoordinates(node, p);
    return true;
}

bool CDatumTrafo::StationToNodeDefinition(const sShortStation& station, sNodeDef& node)
{
    const bool gnss_side_b = (working_.flags & 1) != 0 && working_.wgs84_index == index_[kB];
    const int32_t target = gnss_side_b ? index_[kB] : index_[kA];
    FillNodeHeader(node, station.id, station.name, 1, -2, 2, target);
    double p[3];
    StationGetPosition(p, station, true);
    if (!IsSetUp() || Convert(p, 0, 2, station.datum_number - 1, target, 1) == kRefused) {
        return false;
    }
    SetCoordinates(node, p);
    return true;
}

// Fills in the form the station does not have, geographic from grid or grid from geographic. The
// same selector goes in and out, so the datum stays the same; form and height are left alone and
// the value from Convert is returned, not stored.
double CDatumTrafo::StationConvert(sStation& station)
{
    double p[3];
    StationGetPosition(p, station, -1, false);
    if (station.form == 0) {
        const double dh = Convert(p, 0, 1, station.selector, station.selector, 0);
        if (dh == kRefused) {
            return dh;
        }
        // Only selector 0 keeps grid coordinates. For another datum both are set to zero even
        // though the conversion succeeded, so no old values remain beside the new position.
        station.easting = station.selector == 0 ? p[0] : 0.0;
        station.northing = station.selector == 0 ? p[1] : 0.0;
        return dh;
    }
    if (station.form == 1 || station.form == 9) {
        const double dh = Convert(p, station.form, 0, station.selector, station.selector, 0);
        if (dh == kRefused) {
            return dh;
        }
        DegreesToDms(p[0], true, station.latitude, kStationSecondsLimit);
        DegreesToDms(p[1], false, station.longitude, kStationSecondsLimit);
        return dh;
    }
    return kRefused;
}

double CChartDatum::ReduceStationHeight(sStation* station, int32_t mode)
{
    // Negative selectors are refused, and that includes the special WGS 84 selector -2.
    if (station == nullptr || station->selector < 0) {
        return kNoValue;
    }
    double p[3];
    StationGetPosition(p, *station, -1, true);
    const double t = ReduceHeight(p, station->form, 0, station->selector, station->selector, 1, 0);
    // Mode 2 alone writes the station. The height is rebuilt from its two terms, not adjusted from
    // its old value: terms 10 and 2.5 with a reduction of 32 give 44.5.
    if (t != kNoValue && mode == 2) {
        station->height = station->height_terms[0] + station->height_terms[1] + t;
    }
    return t;
}
