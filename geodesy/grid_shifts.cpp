/*
 * Shifts points between two ellipsoids through NADCON grid pairs or NTv2 grid sets, and builds
 * such shifts for a catalogue id. MakeShift resolves the id to its files and attaches the grids;
 * without attached grids both classes fall back to the Helmert calculation. The geographic and
 * geocentric entry points meet in Shift, which takes the direction from the ellipsoid the input
 * lies on and works in latitude and longitude. Failure shows as an unwritten output, so callers of
 * the entry points have to recognise it from the output point itself. An NTv2 shift with grids
 * needs Initialise first, because that settles which ellipsoid is the grid's source side.
 */
#include "geodesy/grid_shifts.h"

namespace {

// The other of a shift's two ellipsoids; null for a point on neither.
const sDatumEllipsoid* OtherSide(const sDatumEllipsoid* on, const sDatumEllipsoid* from, const sDatumEllipsoid* to)
{
    // Sides are told apart by pointer, not by axes: a point on an equal but separate ellipsoid
    // object belongs to neither side and is refused.
    if (on != nullptr && on == from) {
        return to;
    }
    if (on != nullptr && on == to) {
        return from;
    }
    return nullptr;
}

// The height is passed separately because the grids move latitude and longitude only; both callers
// hand over the height of the input point.
void StoreGeographic(const sGeoPoint& shifted, double height, const sDatumEllipsoid* side, sGeoPoint& out)
{
    double lon = shifted.longitude;
    out.latitude = shifted.latitude;
    if (BringLongitudeIntoRange(lon)) {
        out.longitude = lon;
    }
    out.height = height;
    out.ellipsoid = side;
}

} // namespace

// ---- NADCON ----

int CNadConShift::Initialise() { return pair_ ? 1 : 0; }

bool CNadConShift::Shift(const sGeoPoint& in, sGeoPoint& out)
{
    if (!pair_) {
        // The null ellipsoid is a marker: if it is still null after the call, the Helmert step
        // gave no result and out stays as it was.
        sGeoPoint r(static_cast<const sDatumEllipsoid*>(nullptr));
        HelmertGeographic(in, r);
        if (r.ellipsoid == nullptr) {
            return false;
        }
        out.latitude = r.latitude;
        out.longitude = r.longitude;
        out.height = r.height;
        out.ellipsoid = r.ellipsoid;
        return true;
    }
    const sDatumEllipsoid* other = OtherSide(in.ellipsoid, from_, to_);
    if (other == nullptr) {
        return false;
    }
    // The source side's correction grid works on a copy before the pair, with false, and the
    // target side's after it, with true. The order matters, since the pair has to see coordinates
    // that are already corrected on the source side.
    sGeoPoint p = in;
    in.ellipsoid->ApplyCorrectionGrid(p, false);
    // Direction: away from Clarke 1866, towards it backward; between others forward unless the
    // target has the WGS84 shape.
    bool forward = false;
    // The source is tested first, so two sides that both classify as 4 shift forward.
    if (ClassifyClarke1866(*in.ellipsoid) == 4) {
        forward = true;
    } else if (ClassifyClarke1866(*other) == 4) {
        forward = false;
    } else {
        forward = ClassifyWgs84(*other) == 1;
    }
    const bool shifted = forward ? pair_->Forward(p.latitude, p.longitude) : pair_->Inverse(p.latitude, p.longitude);
    if (!shifted) {
        return false; // outside the grid or unusable files: the output stays unwritten
    }
    // The point now lies on the other ellipsoid, so it is relabelled before that ellipsoid's own
    // grid is applied.
    p.ellipsoid = other;
    other->ApplyCorrectionGrid(p, true);
    StoreGeographic(p, in.height, other, out);
    return true;
}

void CNadConShift::GeographicToGeographic(const sGeoPoint& in, sGeoPoint& out) { Shift(in, out); }

void CNadConShift::GeographicToGeocentric(const sGeoPoint& in, sGeocentricPoint& out)
{
    // The local point keeps out untouched when the shift fails; on success it carries the target
    // ellipsoid, which has to do the geocentric conversion.
    sGeoPoint r(static_cast<const sDatumEllipsoid*>(nullptr));
    if (Shift(in, r)) {
        r.ellipsoid->ToGeocentric(r, out);
    }
}

void CNadConShift::GeocentricToGeographic(const sGeocentricPoint& in, sGeoPoint& out)
{
    // This has to come before the conversion, which dereferences in.ellipsoid: a null or foreign
    // ellipsoid ends here with out unwritten.
    if (OtherSide(in.ellipsoid, from_, to_) == nullptr) {
        return;
    }
    sGeoPoint p(in.ellipsoid);
    in.ellipsoid->ToGeographic(in, p);
    Shift(p, out);
}

void CNadConShift::GeocentricToGeocentric(const sGeocentricPoint& in, sGeocentricPoint& out)
{
    if (OtherSide(in.ellipsoid, from_, to_) == nullptr) {
        return;
    }
    sGeoPoint p(in.ellipsoid);
    in.ellipsoid->ToGeographic(in, p);
    sGeoPoint r(static_cast<const sDatumEllipsoid*>(nullptr));
    if (Shift(p, r)) {
        r.ellipsoid->ToGeocentric(r, out);
    }
}

// ---- NTv2 ----

int CNTv2Shift::Initialise()
{
    if (!set_ || from_ == nullptr || to_ == nullptr) {
        return 0;
    }
    // The datum pair may run against the grid file. If from_ matches the file's target, or to_ its
    // source, to_ becomes source_ and points on from_ go through Inverse. When nothing matches,
    // the pair is taken to run the file's way.
    if (set_->MatchesSource(*from_)) {
        source_ = from_;
    } else if (set_->MatchesTarget(*from_) || set_->MatchesSource(*to_)) {
        source_ = to_;
    } else {
        source_ = from_;
    }
    target_ = source_ == from_ ? to_ : from_;
    return 1;
}

void CNTv2Shift::ApplyGridShift(const sGeoPoint& in, sGeoPoint& out)
{
    if (!set_ || in.ellipsoid == nullptr || (in.ellipsoid != source_ && in.ellipsoid != target_)) {
        return;
    }
    double lat = in.latitude;
    double lon = in.longitude;
    const bool forward = in.ellipsoid == source_;
    const bool shifted = forward ? set_->Forward(lat, lon) : set_->Inverse(lat, lon);
    if (!shifted) {
        return; // outside every grid or unusable file: the output stays unwritten
    }
    sGeoPoint p(in.ellipsoid);
    p.latitude = lat;
    p.longitude = lon;
    StoreGeographic(p, in.height, forward ? target_ : source_, out);
}

bool CNTv2Shift::Shift(const sGeoPoint& in, sGeoPoint& out)
{
    // Both routes report through r, whose null ellipsoid marks failure. The input is no longer
    // read once out is written, so both may be the same point.
    sGeoPoint r(static_cast<const sDatumEllipsoid*>(nullptr));
    if (!set_) {
        HelmertGeographic(in, r);
    } else {
        ApplyGridShift(in, r);
    }
    if (r.ellipsoid == nullptr) {
        return false;
    }
    out.latitude = r.latitude;
    out.longitude = r.longitude;
    out.height = r.height;
    out.ellipsoid = r.ellipsoid;
    return true;
}

void CNTv2Shift::GeographicToGeographic(const sGeoPoint& in, sGeoPoint& out) { Shift(in, out); }

void CNTv2Shift::GeographicToGeocentric(const sGeoPoint& in, sGeocentricPoint& out)
{
    sGeoPoint r(static_cast<const sDatumEllipsoid*>(nullptr));
    if (Shift(in, r)) {
        r.ellipsoid->ToGeocentric(r, out);
    }
}

void CNTv2Shift::GeocentricToGeographic(const sGeocentricPoint& in, sGeoPoint& out)
{
    if (OtherSide(in.ellipsoid, from_, to_) == nullptr) {
        return;
    }
    sGeoPoint p(in.ellipsoid);
    in.ellipsoid->ToGeographic(in, p);
    Shift(p, out);
}

void CNTv2Shift::GeocentricToGeocentric(const sGeocentricPoint& in, sGeocentricPoint& out)
{
    if (OtherSide(in.ellipsoid, from_, to_) == nullptr) {
        return;
    }
    sGeoPoint p(in.ellipsoid);
    in.ellipsoid->ToGeographic(in, p);
    sGeoPoint r(static_cast<const sDatumEllipsoid*>(nullptr));
    if (Shift(p, r)) {
        r.ellipsoid->ToGeocentric(r, out);
    }
}

// ---- the classes of the factory ----

std::unique_ptr<CDatumShift> CGridShiftClasses::MakeShift(int32_t shift_id, int32_t shift_type, const sDatumRecord*,
                                                          const sDatumRecord*, const sDatumEllipsoid*,
                                                          const sDatumEllipsoid*) const
{
    sShiftFileEntry entry;
    const bool known = resolver_.Resolve(shift_id, entry);
    switch (shift_type) {
    case 2: {
        auto shift = std::make_unique<CNadConShift>();
        // An id that is not resolved, or whose entry has another type, still yields a shift
        // object, only without grids; it then calculates by Helmert.
        if (known && entry.type == 2) {
            shift->Attach(std::make_unique<CNadconGridPair>(entry.first_path, entry.second_path, 2));
        }
        return shift;
    }
    case 3:
        // The HARN pairs belong to the two datums' ellipsoids, attached when they are built.
        return std::make_unique<CNadConShift>();
    case 12: {
        auto shift = std::make_unique<CNTv2Shift>();
        // A grid set is opened from one file, so second_path plays no part here, unlike in the
        // NADCON pair.
        if (known && entry.type == 12) {
            shift->Attach(std::make_unique<CNtv2GridSet>(entry.first_path));
        }
        return shift;
    }
    default:
        return nullptr; // polynomial, RD and OSTN shifts are not built here
    }
}
