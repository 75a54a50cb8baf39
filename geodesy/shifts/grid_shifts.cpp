/*
 * Carries points between the two ellipsoids of a datum shift by means of grid files, for the
 * NADCON, NTv2, RD and OSTN shifts. Geocentric input is made geographic first, goes through the
 * class's Shift and is turned back if the caller wants geocentric output. Helpers without a result
 * report through the ellipsoid pointer: a local point starts with null, and if it is still null
 * afterwards the point was refused and the caller's output stays as it was. A missing or
 * unreadable grid marks the shift unusable with a text instead of falling back on the Helmert
 * parameters. The RD and OSTN shifts look up their files only in Configure and LoadGrids, so they
 * need those calls after MakeShift.
 */
#include "geodesy/shifts/grid_shifts.h"

#include "geodesy/projections/projection_factory.h"
#include "geodesy/shifts/shift_catalogue.h"

#include <string>

namespace {

// The other of a shift's two ellipsoids; null for a point on neither.
const sDatumEllipsoid* OtherSide(const sDatumEllipsoid* on, const sDatumEllipsoid* from, const sDatumEllipsoid* to)
{
    // Ellipsoids are compared by address, not by content: a point must carry one of the shift's
    // own two pointers, and an equal copy is taken for a stranger.
    if (on != nullptr && on == from) {
        return to;
    }
    if (on != nullptr && on == to) {
        return from;
    }
    return nullptr;
}

// The height comes from the argument and not from the shifted point. The longitude is written only
// if it can be brought into range, and the ellipsoid is what marks the output as filled.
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

// Tells two cases apart: the catalogue has no such id, or it has the id under another type. The
// entry type is used only in the second case.
std::string MissingGridEntryText(const char* grid, int32_t shift_id, bool known, int32_t entry_type)
{
    const std::string id = std::to_string(shift_id);
    if (!known) {
        return std::string("the ") + grid + " grid of shift id " + id + " is not in the shift catalogue";
    }
    return "shift id " + id + " is a catalogue entry of type " + std::to_string(entry_type) + " (" +
           GetShiftTypeName(entry_type) + "), not a " + grid + " grid";
}

// An empty second path means a single-file grid. CNtv2GridSet keeps no error text, so its callers
// pass an empty one and get the general reason.
std::string UnusableGridFilesText(const char* grid, const sShiftFileEntry& entry, int32_t shift_id,
                                  const std::string& error)
{
    std::string files = entry.first_path;
    if (!entry.second_path.empty()) {
        files = "files " + files + " and " + entry.second_path;
    } else {
        files = "file " + files;
    }
    return std::string("the ") + grid + " grid " + files + " of shift id " + std::to_string(shift_id) +
           " cannot be used" + (error.empty() ? std::string(" (missing or unreadable)") : ": " + error);
}

// ---- NADCON ----

int CNadConShift::Initialise() { return pair_ ? 1 : 0; }

// Takes one of three ways: refusal when the grid is marked unusable, the Helmert shift when no
// pair is attached, and otherwise the pair between the two datums' own correction grids.
bool CNadConShift::Shift(const sGeoPoint& in, sGeoPoint& out)
{
    if (!unusable_.empty()) {
        return false; // the grid the record names is missing: no stand-in
    }
    // A type 3 shift whose datum record carries the HARN grid gets here, since MakeShift returns
    // it with neither a pair nor an error text.
    if (!pair_) {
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
    sGeoPoint p = in;
    // The input datum's own correction comes before the shift grid and the target's after it, with
    // the opposite flag. Changing this order would look up the shift grid at another position.
    if (!in.ellipsoid->ApplyCorrectionGrid(p, false)) {
        return false; // outside the datum's own correction grid
    }
    // Direction: away from Clarke 1866, towards it backward; between others forward unless the
    // target has the WGS84 shape. The ellipsoids are told by their shape (class 3 and up), not by
    // their names.
    bool forward = false;
    // Clarke 1866 to GRS 1980 runs the pair forward, and the same pair of ellipsoids the other way
    // round runs it inverse.
    if (ClassifyClarke1866(*in.ellipsoid) >= 3) {
        forward = true;
    } else if (ClassifyClarke1866(*other) >= 3) {
        forward = false;
    } else {
        forward = ClassifyWgs84(*other) == 1;
    }
    const bool shifted = forward ? pair_->Forward(p.latitude, p.longitude) : pair_->Inverse(p.latitude, p.longitude);
    if (!shifted) {
        return false; // outside the grid or unusable files: the output stays unwritten
    }
    // The point changes sides before the second correction, which belongs to the target ellipsoid.
    p.ellipsoid = other;
    if (!other->ApplyCorrectionGrid(p, true)) {
        return false;
    }
    // The grids move the point horizontally only, so the input height goes through unchanged.
    StoreGeographic(p, in.height, other, out);
    return true;
}

void CNadConShift::GeographicToGeographic(const sGeoPoint& in, sGeoPoint& out) { Shift(in, out); }

void CNadConShift::GeographicToGeocentric(const sGeoPoint& in, sGeocentricPoint& out)
{
    sGeoPoint r(static_cast<const sDatumEllipsoid*>(nullptr));
    // Shift returns true only with an ellipsoid set in r, so the pointer can be followed without a
    // further test.
    if (Shift(in, r)) {
        r.ellipsoid->ToGeocentric(r, out);
    }
}

void CNadConShift::GeocentricToGeographic(const sGeocentricPoint& in, sGeoPoint& out)
{
    // Also stops a null ellipsoid, which the conversion below would follow.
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
    // The point goes from geocentric to geographic, through the grid, and back on the other
    // ellipsoid, because the grid is looked up by latitude and longitude.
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
    // Decides which of the two ellipsoids is the grid file's source, because the record may name
    // them in the opposite order. ApplyGridShift relies on that choice for its direction.
    if (!set_ || from_ == nullptr || to_ == nullptr) {
        return 0;
    }
    // A file from Bessel 1841 to GRS 1980 used by a record from GRS 1980 to Bessel 1841 makes to_
    // the source, so a GRS 1980 point runs through the inverse. If no ellipsoid matches, the
    // record's order stands.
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
    // The look-up works on copies, because the input point is constant and its height is still
    // needed.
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
    // The result lies on the side opposite to the input, with the input height.
    StoreGeographic(p, in.height, forward ? target_ : source_, out);
}

bool CNTv2Shift::Shift(const sGeoPoint& in, sGeoPoint& out)
{
    if (!unusable_.empty()) {
        return false; // the grid the record names is missing: no stand-in
    }
    // ApplyGridShift returns nothing, so the null ellipsoid set here is the only way to see that
    // it refused the point.
    sGeoPoint r(static_cast<const sDatumEllipsoid*>(nullptr));
    // Without a grid set and without an error text the shift is a plain Helmert one.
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
    // A point on neither ellipsoid is dropped before the conversion, and a null ellipsoid with it.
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

std::unique_ptr<CDatumShift> CGridShiftClasses::MakeShift(int32_t shift_id, int32_t shift_type,
                                                          const sDatumRecord* from, const sDatumRecord* to,
                                                          const sDatumEllipsoid*, const sDatumEllipsoid*) const
{
    // The catalogue is asked once for all types. An entry is used only if its own type agrees with
    // the grid wanted, so an id that names another kind of grid yields an error text and not a
    // misread file.
    sShiftFileEntry entry;
    const bool known = resolver_.Resolve(shift_id, entry);
    switch (shift_type) {
    case 2: {
        auto shift = std::make_unique<CNadConShift>();
        if (known && entry.type == 2) {
            auto pair = std::make_unique<CNadconGridPair>(entry.first_path, entry.second_path, 2);
            if (pair->Kind() < 0) {
                shift->SetUnusable(UnusableGridFilesText("NADCON", entry, shift_id, pair->Error()));
            }
            // A pair that failed to load is attached too. This does no harm to the result, because
            // Shift looks at the error text before the pair.
            shift->Attach(std::move(pair));
        } else {
            shift->SetUnusable(MissingGridEntryText("NADCON", shift_id, known, entry.type));
        }
        return shift;
    }
    case 3: {
        // The HARN pairs belong to the datums' ellipsoids, attached when they are built from a
        // datum record of shift type 3. A HARN grid that the shift record alone names has no
        // datum to belong to (the record does not tell which of its two datums is the HARN
        // one), so the shift is not applied as the record says: it converts nothing rather
        // than take its Helmert part for the grid.
        auto shift = std::make_unique<CNadConShift>();
        // The datum's ellipsoid brings the HARN grid itself, so this shift needs no pair of its
        // own and stays usable.
        if ((from != nullptr && from->shift_type == 3) || (to != nullptr && to->shift_type == 3)) {
            return shift;
        }
        if (!known || entry.type != 3) {
            // From here on the shift is refused in every case; the branches only choose the text.
            // The pair is opened just to tell unreadable files from a readable grid named in the
            // wrong place, and is then dropped.
            shift->SetUnusable(MissingGridEntryText("HARN", shift_id, known, entry.type));
        } else if (const CNadconGridPair pair(entry.first_path, entry.second_path, 3); pair.Kind() < 0) {
            shift->SetUnusable(UnusableGridFilesText("HARN", entry, shift_id, pair.Error()));
        } else {
            shift->SetUnusable("the HARN grid of shift id " + std::to_string(shift_id) +
                               " is named by the datum shift record, not by the record of its HARN datum: "
                               "it is applied only as the correction of the datum it belongs to");
        }
        return shift;
    }
    case 12: {
        auto shift = std::make_unique<CNTv2Shift>();
        if (known && entry.type == 12) {
            auto set = std::make_unique<CNtv2GridSet>(entry.first_path);
            if (set->Kind() < 0) {
                // The set gives no reason for its failure, hence the empty last argument.
                shift->SetUnusable(UnusableGridFilesText("NTv2", entry, shift_id, ""));
            }
            shift->Attach(std::move(set));
        } else {
            shift->SetUnusable(MissingGridEntryText("NTv2", shift_id, known, entry.type));
        }
        return shift;
    }
    case 9:
        // The shift keeps the address of this object's resolver and uses it later in Configure, or
        // in LoadGrids for the OSTN shift, so this object must still exist then.
        return std::make_unique<CRDNAPTRANS>(&resolver_);
    case 6:
    case 16:
        return std::make_unique<COSTNShift>(&resolver_, shift_type);
    default:
        // CDatumShift::Create passes this null on to its caller.
        return nullptr;
    }
}

// ---- RD ----

int CRDNAPTRANS::Configure(int32_t shift_id)
{
    // Only ids 59 and 9282 are accepted, and both take their grid from catalogue entry 259. The
    // texts name both ids, so that a user can see which entry to repair for which shift.
    const std::string id = std::to_string(shift_id);
    if (shift_id != 59 && shift_id != 9282) {
        // No grid: the record's Helmert part alone is no RDNAPTRANS 2018 shift.
        SetUnusable("shift id " + id + " is no RDNAPTRANS 2018 shift (shift ids 59 and 9282 take the NTv2 grid of "
                    "shift id 259): the RD shift has no grid");
        return 0;
    }
    // Set even if the grid turns out to be missing: it tells Initialise to fix the heights, while
    // the error text alone decides that points are refused.
    variant_ = 1;
    sShiftFileEntry entry;
    const bool known = resolver_ != nullptr && resolver_->Resolve(259, entry);
    if (known && entry.type == 12) {
        auto set = std::make_unique<CNtv2GridSet>(entry.first_path);
        if (set->Kind() < 0) {
            SetUnusable(UnusableGridFilesText("RDNAPTRANS 2018 NTv2", entry, 259, "") + " (the grid of shift id " + id +
                        ")");
        }
        Attach(std::move(set));
    } else {
        SetUnusable(MissingGridEntryText("RDNAPTRANS 2018 NTv2", 259, known, entry.type) + " (the grid of shift id " +
                    id + ")");
    }
    return 1;
}

int CRDNAPTRANS::Initialise()
{
    // The base step comes first because it chooses source_ and target_, by which ApplyGridShift
    // tells the direction. Its result is not passed on.
    CNTv2Shift::Initialise();
    if (variant_ == 1) {
        fixed = true;
        // These heights go into the Helmert step of ApplyGridShift, which supplies the height of
        // the result.
        BesselFixedHeights(from_height, to_height);
    }
    return 1;
}

// Latitude and longitude come from the grid and the height from the Helmert shift, so both must
// succeed before anything is written.
void CRDNAPTRANS::ApplyGridShift(const sGeoPoint& in, sGeoPoint& out)
{
    if (!set_ || in.ellipsoid == nullptr || (in.ellipsoid != source_ && in.ellipsoid != target_)) {
        return;
    }
    if (IsIdentity() != 0) {
        // A record without Helmert parameters has no height step: the grid alone, the height
        // carried as the NTv2 shift carries it. A zero Helmert run between the two ellipsoids
        // would put the point at the other ellipsoid's height of the same geocentric position,
        // the ellipsoids' separation off (about 74 m between Clarke 1880 and GRS 1980 in France,
        // 700 m between GRS 1980 and Bessel 1841 in the Netherlands).
        CNTv2Shift::ApplyGridShift(in, out);
        return;
    }
    double lat = in.latitude;
    double lon = in.longitude;
    const bool shifted = in.ellipsoid == source_ ? set_->Forward(lat, lon) : set_->Inverse(lat, lon);
    if (!shifted) {
        return; // outside the grid: refused rather than the Helmert position passed on as the grid's
    }
    sGeoPoint r(static_cast<const sDatumEllipsoid*>(nullptr));
    // Only the height and the ellipsoid of r are used; its latitude and longitude are dropped in
    // favour of the grid's.
    HelmertAtFixedHeight(in, r, fixed, from_height, to_height);
    if (r.ellipsoid == nullptr) {
        return;
    }
    out.height = r.height;
    out.latitude = lat;
    // The input longitude stands in first and is replaced when the shifted one can be brought into
    // range.
    out.longitude = in.longitude;
    if (BringLongitudeIntoRange(lon)) {
        out.longitude = lon;
    }
    out.ellipsoid = r.ellipsoid;
}

// ---- OSTN ----

int COSTNShift::Configure(int32_t shift_id)
{
    // Must run before LoadGrids, which picks the grid by the variant: 1 is OSTN02 and 2 is OSTN15.
    // The known ids win over the record type, so id 55 gives 2 even with type 6, while an unlisted
    // id with type 16 gives 2 through its type.
    shift_id_ = shift_id;
    if (shift_id == 53 || shift_id == 1039) {
        variant_ = 1;
    } else if (shift_id == 55 || shift_id == 7708) {
        variant_ = 2;
    } else {
        // Another id: the record's type names the grid, as it does for the geo2 reader.
        variant_ = type_ == 6 ? 1 : type_ == 16 ? 2 : 0;
    }
    return variant_ == 1 || variant_ == 2 ? 1 : 0;
}

int COSTNShift::LoadGrids(const double parameters[7])
{
    // Dropping the old objects first means a repeated call cannot mix a new projection with a grid
    // from the earlier one.
    airy_tm_.reset();
    grs80_tm_.reset();
    pair_.reset();
    for (const sDatumEllipsoid* e : {from_, to_}) {
        if (e == nullptr) {
            continue;
        }
        // The same projection parameters are used on both ellipsoids, giving one projection for
        // each side of the grid. The record may list the ellipsoids in either order; one that is
        // neither gets no projection, and conversions are then refused.
        if (ClassifyAiry1830(*e) >= 3) {
            airy_tm_ = CreateProjection(3, 0, 0, 0, parameters, nullptr, e);
        } else if (ClassifyGrs80(*e) >= 3) {
            grs80_tm_ = CreateProjection(3, 0, 0, 0, parameters, nullptr, e);
        }
    }
    const char* grid = variant_ == 2 ? "OSTN15" : "OSTN02";
    const int32_t grid_type = variant_ == 2 ? 16 : 6;
    if (variant_ == 0) {
        SetUnusable("shift id " + std::to_string(shift_id_) +
                    " is no OSTN02 or OSTN15 shift: the OSTN shift has no grid");
        return 0;
    }
    // The entry of the record's id when it is one of this grid, else the built-in entry of the
    // grid (53 or 55), which names its fixed files.
    sShiftFileEntry entry;
    int32_t entry_id = shift_id_;
    // Two files are needed, easting and northing, so an entry without a second path is passed over
    // like one of the wrong type.
    if (resolver_ == nullptr || !resolver_->Resolve(entry_id, entry) || entry.type != grid_type ||
        entry.second_path.empty()) {
        entry_id = variant_ == 2 ? 55 : 53;
        if (resolver_ == nullptr || !resolver_->Resolve(entry_id, entry) || entry.second_path.empty()) {
            SetUnusable(MissingGridEntryText(grid, entry_id, false, 0) + " (the grid of shift id " +
                        std::to_string(shift_id_) + ")");
            return 0;
        }
    }
    // The grid type also fixes the storage order in CShiftGridPair: both 6 and 16 have their rows
    // from the north. Nodes holding -999 refuse the point.
    pair_ = std::make_unique<CShiftGridPair>(entry.first_path, entry.second_path, -999.0, grid_type);
    if (pair_->Kind() < 0) {
        SetUnusable(UnusableGridFilesText(grid, entry, entry_id, pair_->Error()) +
                    (entry_id != shift_id_ ? " (the grid of shift id " + std::to_string(shift_id_) + ")" : ""));
    }
    // One means that both projections and the grid are ready. The conversions test the objects
    // themselves and do not depend on this value.
    return airy_tm_ && grs80_tm_ && pair_->Kind() >= 0 ? 1 : 0;
}

int COSTNShift::Initialise()
{
    // Shift compares a point's ellipsoid with these two pointers to choose its direction, so they
    // must point at the very objects the points carry.
    airy_ = nullptr;
    grs80_ = nullptr;
    // The sides are told by the ellipsoids' axes (class 3 and up), whatever their names.
    for (const sDatumEllipsoid* e : {from_, to_}) {
        if (e != nullptr && ClassifyAiry1830(*e) >= 3) {
            airy_ = e;
        } else if (e != nullptr && ClassifyGrs80(*e) >= 3) {
            grs80_ = e;
        }
    }
    return airy_ != nullptr && grs80_ != nullptr ? 1 : 0;
}

double COSTNShift::GridMetresPerUnit() const
{
    // The callers divide by this value, so a missing, zero, negative or non-finite unit falls back
    // to 1.
    return grs80_ != nullptr && grs80_->unit > 0.0 && std::isfinite(grs80_->unit) ? grs80_->unit : 1.0;
}

// Projects a GRS 1980 position to grid coordinates and adds the grid's shift, which gives
// coordinates on the Airy side. On refusal the output keeps its old ellipsoid, by which Shift
// notices the failure.
void COSTNShift::GeographicToGrid(const sGeoPoint& in, sGridPoint& out)
{
    if (!pair_ || !grs80_tm_ || !airy_tm_) {
        return;
    }
    sGridPoint g(grs80_);
    grs80_tm_->Forward(in, g);
    // The projections compute in the survey unit, the grid in metres.
    const double u = GridMetresPerUnit();
    // With a unit of 0.3048 an easting of 1000 is looked up at 304.8 metres, and the result is
    // divided by the same factor afterwards.
    double e = g.easting * u;
    double n = g.northing * u;
    if (!pair_->Forward(e, n)) {
        return; // off the grid or on a no-data node: refused
    }
    out.easting = e / u;
    out.northing = n / u;
    out.height = in.height;
    out.ellipsoid = airy_;
    // The point borrows the projection owned by this shift. The pointer is valid only as long as
    // the shift lives and LoadGrids is not called again.
    out.projection = airy_tm_.get();
}

// The way back: the grid's inverse takes the Airy coordinates to the GRS 1980 projection, whose
// inverse gives latitude and longitude. The ellipsoid of the input is not tested, so the caller
// must pass Airy grid coordinates.
void COSTNShift::GridToGeographic(const sGridPoint& in, sGeoPoint& out)
{
    if (!pair_ || !grs80_tm_ || !airy_tm_) {
        return;
    }
    const double u = GridMetresPerUnit();
    double e = in.easting * u;
    double n = in.northing * u;
    if (!pair_->Inverse(e, n)) {
        return;
    }
    // The shifted coordinates now belong to the other projection, so the point is labelled with
    // the GRS 1980 ellipsoid and projection before the inverse.
    sGridPoint g(grs80_);
    g.easting = e / u;
    g.northing = n / u;
    g.height = in.height;
    g.projection = grs80_tm_.get();
    sGeoPoint r(grs80_);
    grs80_tm_->Inverse(g, r);
    out.latitude = r.latitude;
    out.longitude = r.longitude;
    out.height = in.height;
    out.ellipsoid = grs80_;
}

bool COSTNShift::Shift(const sGeoPoint& in, sGeoPoint& out)
{
    // Initialise must have set both sides; the explicit null test keeps a point without an
    // ellipsoid from matching a side that was not found.
    if (!pair_ || !grs80_tm_ || !airy_tm_ || in.ellipsoid == nullptr ||
        (in.ellipsoid != airy_ && in.ellipsoid != grs80_)) {
        return false;
    }
    sGeoPoint r(static_cast<const sDatumEllipsoid*>(nullptr));
    if (in.ellipsoid == grs80_) {
        // The null start makes the comparison with airy_ below show whether the grid served the
        // point.
        sGridPoint g(static_cast<const sDatumEllipsoid*>(nullptr));
        GeographicToGrid(in, g);
        if (g.ellipsoid != airy_) {
            return false;
        }
        r.ellipsoid = airy_;
        airy_tm_->Inverse(g, r);
        r.height = in.height;
        // The ellipsoid is set before the inverse projection and again after it, so the result
        // carries the Airy side whatever the projection leaves there.
        r.ellipsoid = airy_;
    } else {
        // From the Airy side the order is reversed: project on Airy first, then take the grid's
        // inverse, which ends in GRS 1980 latitude and longitude.
        sGridPoint g(airy_);
        airy_tm_->Forward(in, g);
        g.height = in.height;
        GridToGeographic(g, r);
        if (r.ellipsoid != grs80_) {
            return false;
        }
    }
    out.latitude = r.latitude;
    out.longitude = r.longitude;
    BringLongitudeIntoRange(out.longitude);
    // The OSTN grid used here has only easting and northing shifts, so the height is the input's
    // in both directions.
    out.height = in.height;
    out.ellipsoid = r.ellipsoid;
    return true;
}

void COSTNShift::GeographicToGeographic(const sGeoPoint& in, sGeoPoint& out) { Shift(in, out); }

void COSTNShift::GeographicToGeocentric(const sGeoPoint& in, sGeocentricPoint& out)
{
    sGeoPoint r(static_cast<const sDatumEllipsoid*>(nullptr));
    if (Shift(in, r)) {
        r.ellipsoid->ToGeocentric(r, out);
    }
}

void COSTNShift::GeocentricToGeographic(const sGeocentricPoint& in, sGeoPoint& out)
{
    // Only null is tested here, since the conversion follows the pointer. A point on a foreign
    // ellipsoid is turned away by Shift.
    if (in.ellipsoid == nullptr) {
        return;
    }
    sGeoPoint p(in.ellipsoid);
    in.ellipsoid->ToGeographic(in, p);
    Shift(p, out);
}

void COSTNShift::GeocentricToGeocentric(const sGeocentricPoint& in, sGeocentricPoint& out)
{
    if (in.ellipsoid == nullptr) {
        return;
    }
    sGeoPoint p(in.ellipsoid);
    in.ellipsoid->ToGeographic(in, p);
    sGeoPoint r(static_cast<const sDatumEllipsoid*>(nullptr));
    // The output is written only after a successful shift, on the ellipsoid that Shift has put
    // into r.
    if (Shift(p, r)) {
        r.ellipsoid->ToGeocentric(r, out);
    }
}
