/*
 * Converts points between geographic, grid and geocentric form, within one datum or between two of
 * a set-up, and answers the questions that depend on it: convergence, scale, lines and geodesics.
 * Setting up selects two datum indices, builds an ellipsoid and a projection for sides A and B,
 * and links them by a chain of shifts running from B to A. Convert maps selectors to sides and
 * lets Step work in one or two passes. Step leaves the point in the sides' work points, where the
 * factor methods read it, so they must follow a conversion.
 */
#include "geodesy/datum_trafo.h"

#include "foundation/units/units_library.h"
#include "geo2/setup_records/projection_checks.h"
#include "geodesy/core/geodetic_series.h"
#include "geodesy/core/node_fields.h"
#include "geodesy/projections/projection_factory.h"
#include "geodesy/projections/projections.h"
#include "geodesy/shifts/shift_catalogue.h"
#include "setup/records/record_helpers.h"
#include "setup/records/result_records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace {

constexpr double kToDegrees = 57.29577951308232;
constexpr double kToRadians = 0.017453292519943295;
constexpr double kGeodesicTolerance = 1.5696105811844187e-14;
constexpr double kEarthRate = 7.2921151467e-5; // rad/s
// Bounds the datum entries looked at in a set-up, not the two sides of this object: indices 0 to
// 4, which are datum numbers 1 to 5.
constexpr int kMaxSides = 5;

// The point forms: 0 is geographic (latitude, longitude, height), 1 is grid (easting, northing,
// height), 2 is geocentric (x, y, z) and 9 is the map grid beneath a local grid. Convert refuses
// other values before Step sees them, whose default branches would take them for geocentric.
bool KnownForm(int32_t form) { return form == 0 || form == 1 || form == 2 || form == 9; }

} // namespace

CDatumTrafo::CDatumTrafo(const CDatumTrafoServices* services) : services_(services)
{
    // Both blocks are zeroed before Reset, because Reset copies pristine_ into working_ and would
    // otherwise copy undefined bytes.
    std::memset(&working_, 0, sizeof working_);
    std::memset(&pristine_, 0, sizeof pristine_);
    Reset();
}

CDatumTrafo::CDatumTrafo(const sGeodeticSetup& block, int32_t a, int32_t b, const CDatumTrafoServices* services)
    : CDatumTrafo(services)
{
    Setup(&block, a, b);
}

// The process-wide defaults are shared slots that this object never offered: leaving them lets
// another object that did keep using them.
CDatumTrafo::~CDatumTrafo() { FreeObjects(); }

CDatumTrafo& CDatumTrafo::operator=(const CDatumTrafo& other)
{
    if (this == &other) {
        return *this;
    }
    FreeObjects();
    // Reset copies this object's own pristine_ over working_, so it has to come before the other's
    // block is taken over. Ellipsoids, projections and shifts are built again below rather than
    // shared, since links and work points hold plain pointers into their owner. The copy starts on
    // the default pair of datums, whatever pair the other object had selected.
    Reset();
    services_ = other.services_;
    catalogue_ = other.catalogue_;
    working_ = other.working_;
    setup_refusal_ = other.setup_refusal_;
    left_aside_ = other.left_aside_;
    index_[kA] = 0;
    SelectDatums(0, -1);
    Initialise();
    AttachWorkPoints();
    return *this;
}

bool CDatumTrafo::operator==(const CDatumTrafo& other) const
{
    return std::memcmp(&working_, &other.working_, sizeof working_) == 0 && index_[kA] == other.index_[kA] &&
           index_[kB] == other.index_[kB];
}

// Goes back to the set-up as it was given. BuildLinks may turn shift records round inside
// working_, so a new selection has to start from pristine_ or it would meet records already
// reversed. The links are cleared before the ellipsoids, to which they hold plain pointers.
void CDatumTrafo::Reset()
{
    working_ = pristine_;
    links_.clear();
    between_.clear();
    for (Side& s : side_) {
        // Deleted here as well: a reset of a set-up object must not leak what it built.
        s.projection.reset();
        s.why_no_projection.clear();
        s.ellipsoid.reset();
        s.current = nullptr;
        s.local = nullptr;
        s.unusable = false;
        s.why_unusable.clear();
        s.convergence = 0.0;
        s.scale[0] = s.scale[1] = s.scale[2] = 1.0;
    }
    index_[kA] = index_[kB] = 0;
    no_shift_.clear();
    wgs84_class_index_ = grs80_name_index_ = -1;
    flags_ = 0;
    work_[0] = work_[1] = work_[2] = 0.0;
}

// Zeroes working_ but leaves pristine_ alone, so Release can follow it with Reset and have the
// set-up back with nothing built on it.
void CDatumTrafo::FreeObjects()
{
    std::memset(&working_, 0, sizeof working_);
    links_.clear();
    between_.clear();
    for (Side& s : side_) {
        s.projection.reset();
        s.current = nullptr;
        s.local = nullptr;
        s.ellipsoid.reset();
    }
}

void CDatumTrafo::Release()
{
    FreeObjects();
    Reset();
}

// Unlike Release this also wipes pristine_, before Reset copies it, so no set-up is left to go
// back to. The refusal texts belong to the set-up block and go with it; Release keeps them.
void CDatumTrafo::ClearSetup()
{
    FreeObjects();
    std::memset(&working_, 0, sizeof working_);
    std::memset(&pristine_, 0, sizeof pristine_);
    setup_refusal_.clear();
    left_aside_.clear();
    Reset();
}

// On a set-up object a null block keeps the present set-up and merely selects other datums:
// Release has just restored it from pristine_, and the refusal texts still apply. The three calls
// at the end must keep their order, since each uses what the one before has filled in: indices,
// then ellipsoids and projections, then the work points that refer to them.
void CDatumTrafo::Setup(const sGeodeticSetup* block, int32_t a, int32_t b)
{
    if (IsSetUp()) {
        Release();
    }
    if (block != nullptr) {
        working_ = *block;
        pristine_ = *block;
        setup_refusal_.clear();
        left_aside_.clear();
    }
    SelectDatums(a, b);
    Initialise();
    AttachWorkPoints();
}

void CDatumTrafo::SetupKeepSides(const sGeodeticSetup* block)
{
    if (IsSetUp()) {
        Release();
    }
    if (block != nullptr) {
        working_ = *block;
        pristine_ = *block;
        setup_refusal_.clear();
        left_aside_.clear();
    }
    const int32_t a = index_[kB];
    const int32_t b = index_[kA];
    SelectDatums(a, b);
    Initialise();
    AttachWorkPoints();
}

// Neither frees what an earlier set-up built nor hooks up the work points. It belongs on an object
// without links, because BuildLinks appends to links_, and AttachWorkPoints has to run before
// Step, which takes its ellipsoids and projections from the work points.
void CDatumTrafo::SetupNoAttach(const sGeodeticSetup* block, int32_t a, int32_t b)
{
    if (block != nullptr) {
        working_ = *block;
        pristine_ = *block;
        setup_refusal_.clear();
        left_aside_.clear();
    }
    SelectDatums(a, b);
    Initialise();
}

// Counts up to the first zero and at most five values, so an array shorter than five must end in a
// zero: 3, 7, 0, 4 gives 2.
int32_t CDatumTrafo::CountNonZero(const int32_t* values)
{
    int32_t n = 0;
    while (values != nullptr && n < 5 && values[n] != 0) {
        ++n;
    }
    return n;
}

// Any one of three things makes a height model: a geoid id from 2 to 998, a level id from 1001 to
// 1998, or an offset larger than 0.001 either way. The overload for a whole set-up looks at its
// first height model only.
bool CDatumTrafo::HasHeightModel(const sHeightModelBlock* block)
{
    return block != nullptr && ((block->geoid_id >= 2 && block->geoid_id <= 998) ||
                                (block->level_id >= 1001 && block->level_id <= 1998) ||
                                std::fabs(block->height_offset) > 0.001);
}

bool CDatumTrafo::HasHeightModel(const sGeodeticSetup* block)
{
    return block != nullptr && HasHeightModel(&block->height_models[0]);
}

// Fills in the type of a record that has an id but no type yet. The id is replaced too, by the one
// the catalogue answers with. When the lookup does not return 1 the record stays untyped, and a
// later call can try again.
void CDatumTrafo::ResolveShiftRecord(sDatumShiftRecord& record, CShiftList& catalogue)
{
    if (record.shift_id <= 0 || record.shift_type != 0) {
        return;
    }
    int32_t id = 0;
    int32_t type = 0;
    if (catalogue.FindIdAndType(record.shift_id, id, type) == 1) {
        record.shift_id = id;
        record.shift_type = type;
    }
}

// Gives a projection of kind 14 its correction grid, unless one is already set. For shift types 4,
// 5, 8 and 9 the grid's id is the shift id plus 100, so shift 23 would take grid 123; other types
// take 158. The id is stored even when the catalogue has no such grid, and then the type stays 0.
// The id is narrowed to 16 bits and must fit.
void CDatumTrafo::SetRdGridCorrection(const sDatumShiftRecord* shift, sProjectionRecord* projection,
                                      CShiftList& catalogue)
{
    if (shift == nullptr || projection == nullptr || projection->kind != 14 || projection->correction_id != 0 ||
        projection->correction_type != 0) {
        return;
    }
    const CShiftInfo* entry = catalogue.Find(shift->shift_id);
    if (entry == nullptr) {
        return;
    }
    const int32_t t = entry->type;
    const int32_t grid = (t == 4 || t == 5 || t == 8 || t == 9) ? shift->shift_id + 100 : 158;
    projection->correction_id = static_cast<int16_t>(grid);
    if (const CShiftInfo* g = catalogue.Find(grid)) {
        projection->correction_type = static_cast<int16_t>(g->type);
    }
}

void CDatumTrafo::Reinitialise()
{
    if (IsSetUp()) {
        Release();
    }
    index_[kA] = 0;
    SelectDatums(0, -1);
    Initialise();
    AttachWorkPoints();
}

// Compares with the working copy: once BuildLinks has reversed a shift record or SetGnssFlag has
// changed the flags, the block that was given may no longer match.
bool CDatumTrafo::IsWorkingSetup(const sGeodeticSetup* block) const
{
    return block != nullptr && std::memcmp(block, &working_, sizeof working_) == 0;
}

// Bit 0 decides what selector -1 means in GetSide: set, it points to the datum at wgs84_index;
// clear, to side A. pristine_ is not changed, so Reset brings back the flag of the given set-up.
void CDatumTrafo::SetGnssFlag(bool on)
{
    working_.flags = on ? (working_.flags | 1) : (working_.flags & ~1);
}

// While bit 0 is set, Step treats grid form 1 as geographic form 0. MakeSideProjection sets or
// clears the same bit from the projection kind, so a value given here has to be set after the
// set-up.
uint32_t CDatumTrafo::SetGridIsGeographic(bool on)
{
    flags_ = on ? (flags_ | 1u) : (flags_ & ~1u);
    return flags_;
}

int32_t CDatumTrafo::CountDatumEntries(const sGeodeticSetup& block)
{
    int32_t n = 0;
    while (n < kMaxSides && block.datums[n].number != 0) {
        ++n;
    }
    return n;
}

int32_t CDatumTrafo::CountShiftRecords(const sGeodeticSetup& block)
{
    int32_t n = 0;
    while (n < sGeodeticSetup::kPairSlots && block.shifts[n].from != 0 && block.shifts[n].to != 0) {
        ++n;
    }
    return n;
}

// A sphere does not pass, because its inverse flattening is 0, nor does an entry with a value that
// is not a number, for which the comparison is false. The datum's number is not looked at.
bool CDatumTrafo::IsValidDatumEntry(const sGeodeticSetup* block, int32_t index)
{
    return block != nullptr && index >= 0 && index < kMaxSides && block->datums[index].a > 1.0 &&
           block->datums[index].inverse_flattening > 0.0;
}

// Index -2 asks for the datum at wgs84_index. Other negative values give side A the first datum
// and side B the wgs84_index datum or, without one, the next datum present; an index with no entry
// falls back the same way. With datums at 0 and 2 and wgs84_index 0, the pair (0, -1) becomes 0
// and 2. When nothing else is found B ends up equal to A, and the object has one datum.
void CDatumTrafo::SelectDatums(int32_t a, int32_t b)
{
    // The set-up's datums are known by their numbers (index + 1), gaps and all: an index selects
    // a datum when the set-up has that entry (one of the first five, which the shift slots join).
    // Counting the entries up to the first gap took a datum beyond it for another one.
    const auto is_datum = [this](int32_t index) {
        return index >= 0 && index < kMaxSides && working_.datums[index].number != 0;
    };
    int32_t next = 0; // the first datum after the survey datum, 0 when none
    for (int32_t i = 1; i < kMaxSides && next == 0; ++i) {
        next = is_datum(i) ? i : 0;
    }
    const int32_t w = working_.wgs84_index;
    if (a < 0) {
        index_[kA] = a == -2 && w > 0 ? w : 0;
    } else {
        index_[kA] = is_datum(a) ? a : 0;
    }
    if (is_datum(b)) {
        index_[kB] = b;
    } else if (b == -2) {
        index_[kB] = w > 0 ? w : 0;
    } else {
        index_[kB] = w > 0 ? w : next;
    }
}

// Returns an ellipsoid even when it cannot be used, so the caller has to look at unusable and why,
// which are set afresh on each call. classify is false for datums between the two sides, so that
// the indices kept for selectors -2 and -3 refer to side A or side B.
std::unique_ptr<sDatumEllipsoid> CDatumTrafo::CreateEllipsoid(int32_t index, bool& unusable, std::string& why,
                                                              bool classify)
{
    const sDatumRecord& entry = working_.datums[index];
    auto ellipsoid = sDatumEllipsoid::FromDatumRecord(&entry);
    if (classify) {
        // The WGS 84 class is tried first and the GRS 80 name only after it, so one datum does not
        // fill both indices. Side A is built before side B, hence B's index stands when both
        // qualify.
        if (CheckGrs80Datum(&entry, 1) > 3 || CheckWgs84Datum(&entry, 2) > 3) {
            wgs84_class_index_ = index;
        } else if (CheckGrs80DatumName(&entry, true) > 3) {
            grs80_name_index_ = index;
        }
    }
    unusable = false;
    why.clear();
    // The name may fill its field without a terminating zero, so its length is bounded here, and
    // the buffer further down is one character longer and zeroed.
    const std::string datum = "datum " + std::to_string(index + 1) + " (" +
                              std::string(entry.datum_name, strnlen(entry.datum_name, sizeof entry.datum_name)) + ")";
    if (entry.shift_type == 3) {
        std::unique_ptr<CGeographicCorrection> correction;
        std::string problem = "no grid files can be looked up";
        if (services_ != nullptr) {
            correction = services_->EllipsoidCorrection(entry.shift_id, entry.a * entry.unit, entry.inverse_flattening,
                                                        problem);
        }
        ellipsoid->correction = std::move(correction);
        // Without its grid the ellipsoid would still compute, but uncorrected. Marking the side
        // unusable makes Step refuse with the reason instead.
        unusable = ellipsoid->correction == nullptr;
        if (unusable) {
            why = "the HARN grid of " + datum + " cannot be had: " + problem;
        }
    } else if (entry.shift_type == 8900) {
        double longitude = 0.0;
        char name[sizeof entry.datum_name + 1] = {};
        std::memcpy(name, entry.datum_name, sizeof entry.datum_name);
        if (services_ != nullptr && services_->PrimeMeridian(entry.shift_id, name, longitude)) {
            ellipsoid->meridian = std::make_unique<sPrimeMeridian>(sPrimeMeridian::FromLongitude(longitude));
        } else {
            unusable = true;
            why = "the prime meridian of " + datum + " (shift id " + std::to_string(entry.shift_id) +
                  ") is not in the shift catalogue";
        }
    }
    return ellipsoid;
}

void CDatumTrafo::MakeSideProjection(Side& side)
{
    flags_ = working_.projection_kind == 1000 ? (flags_ | 1u) : (flags_ & ~1u);
    side.why_no_projection = Vexlo::geo2::db::projection_record_problem(working_.projection_kind, working_.parameters);
    if (!side.why_no_projection.empty()) {
        // Values that define no projection are never computed with: grid positions are refused.
        side.why_no_projection = "the set-up's projection (kind " + std::to_string(working_.projection_kind) +
                                 ") is refused: " + side.why_no_projection;
        side.projection.reset();
        side.current = nullptr;
        side.local = nullptr;
        return;
    }
    side.projection = CreateProjection(working_.projection_kind, working_.local_grid_kind, working_.correction_id,
                                       working_.correction_type, working_.parameters, working_.local_grid,
                                       side.ellipsoid.get(), services_ ? services_->GridCorrections() : nullptr);
    // current is the projection in use: the whole one at first, or the map projection inside a
    // local grid while Switch has it turned inward. local stays null for a projection that is no
    // local grid, and Convert tests it before working with some form 9 requests.
    side.current = side.projection.get();
    side.local = nullptr;
    if (side.projection && side.projection->IsLocalGrid()) {
        side.local = dynamic_cast<const CLocalGrid*>(side.projection.get());
    }
}

void CDatumTrafo::Initialise()
{
    if (!IsValidDatumEntry(&working_, index_[kA])) {
        index_[kA] = 0;
    }
    side_[kA].ellipsoid = CreateEllipsoid(index_[kA], side_[kA].unusable, side_[kA].why_unusable);
    // Without a valid survey datum there is no ellipsoid to compute on: the side is kept (the
    // object counts as set up) but refuses its conversions.
    if (!IsValidDatumEntry(&working_, index_[kA])) {
        side_[kA].unusable = true;
    }
    MakeSideProjection(side_[kA]);
    if (!IsValidDatumEntry(&working_, index_[kB])) {
        index_[kB] = index_[kA];
    }
    // With one datum, side B gets no ellipsoid, no projection and no links. Code that might look
    // at side B has to fall back on side A, as AttachWorkPoints and the geodesic methods do.
    if (index_[kB] == index_[kA]) {
        return;
    }
    side_[kB].ellipsoid = CreateEllipsoid(index_[kB], side_[kB].unusable, side_[kB].why_unusable);
    MakeSideProjection(side_[kB]);
    BuildLinks();
}

void CDatumTrafo::BuildLinks()
{
    // Datum numbers count from 1 and indices from 0. From here on a, b, the path and the links
    // hold numbers, while working_.datums is read with number - 1.
    const int32_t b = index_[kB] + 1;
    const int32_t a = index_[kA] + 1;
    const ShiftRecordPlaces places = PlaceShiftSlots(working_);
    if (!places.problem.empty()) {
        // Which datums a slot's record joins is what its datum numbers say; records that do not
        // fit the set-up's datums join nothing for certain.
        no_shift_ = "the datum shift records of the set-up cannot be matched to its datums: " + places.problem;
        return;
    }
    // Each side's way toward datum 1, then the two joined where they meet.
    const auto way = [&](int32_t n) {
        std::vector<int32_t> w{n};
        // The walk ends at datum 1 or at a datum with no record leading on. It relies on
        // places.toward holding no circle, and the upper bound on n keeps the lookup within the
        // slots.
        while (n != 1 && n >= 2 && n <= sGeodeticSetup::kPairSlots + 1 && places.toward[n] != 0) {
            n = places.toward[n];
            w.push_back(n);
        }
        return w;
    };
    const std::vector<int32_t> from_b = way(b);
    const std::vector<int32_t> from_a = way(a);
    std::vector<int32_t> path;
    // The first datum on B's way that is also on A's is where they meet; the path follows B's way
    // to it and then A's way backwards. With 3 and 2 both joined to 1, the ways are 3, 1 and 2, 1,
    // and the path is 3, 1, 2. The reverse iterator made from meet starts at the element before
    // it, so the meeting datum appears once.
    for (size_t i = 0; i < from_b.size() && path.empty(); ++i) {
        const auto meet = std::find(from_a.begin(), from_a.end(), from_b[i]);
        if (meet != from_a.end()) {
            path.assign(from_b.begin(), from_b.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            path.insert(path.end(), std::make_reverse_iterator(meet), from_a.rend());
        }
    }
    const sDatumEllipsoid* side_a = side_[kA].ellipsoid.get();
    const sDatumEllipsoid* side_b = side_[kB].ellipsoid.get();
    if (path.size() < 2) {
        // Axes that agree to a millionth of the semi-major axis count as the same ellipsoid. For
        // 6378137 that is about 6.4, which lets near-equal definitions through but not Bessel 1841
        // against WGS 84.
        const bool same_ellipsoid = side_a != nullptr && side_b != nullptr &&
                                    std::fabs(side_a->a - side_b->a) <= 1e-6 * side_a->a &&
                                    std::fabs(side_a->b - side_b->b) <= 1e-6 * side_a->a;
        if (!same_ellipsoid || !left_aside_.empty()) {
            // No shift record joins two datums on different ellipsoids (the records of a set-up
            // whose shift could not be written, say): a zero shift in its place would move every
            // point by the difference of the ellipsoids, silently. Nor is a zero shift taken for
            // granted where the set-up's records left aside may have been meant to join them.
            no_shift_ = "no datum shift record joins datums " + std::to_string(b) + " and " + std::to_string(a);
            if (!left_aside_.empty()) {
                no_shift_ += " (datum shift records left aside: " + left_aside_ + ")";
            }
            return;
        }
        // On one ellipsoid (datums apart only by their prime meridian) the zero shift is what
        // the datums say.
        Link link;
        const sDatumShiftRecord none{};
        const sRotationCentreRecord no_centre{};
        const sDatumEpochRecord no_epochs{};
        link.from = b;
        link.to = a;
        link.from_ellipsoid = side_b;
        link.to_ellipsoid = side_a;
        link.shift = CreateShiftAtEpoch(none, &no_centre, &none, &no_epochs, &working_.datums[b - 1],
                                        &working_.datums[a - 1], side_b, side_a, working_.parameters,
                                        services_ ? services_->ShiftClasses() : nullptr);
        links_.push_back(std::move(link));
        return;
    }
    const auto ellipsoid_of = [&](int32_t n, std::string& why) -> const sDatumEllipsoid* {
        if (n == b) {
            return side_b;
        }
        if (n == a) {
            return side_a;
        }
        bool unusable = false;
        // Datums between the sides get ellipsoids of their own, kept alive in between_. Each lives
        // on the heap, so the pointers stored in the links stay good when the vector grows.
        between_.push_back(CreateEllipsoid(n - 1, unusable, why, false));
        if (!IsValidDatumEntry(&working_, n - 1)) {
            why = "datum " + std::to_string(n) + " has no ellipsoid";
        }
        return between_.back().get();
    };
    const sDatumEllipsoid* here = side_b;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        Link link;
        link.from = path[i];
        link.to = path[i + 1];
        std::string why;
        link.from_ellipsoid = here;
        link.to_ellipsoid = ellipsoid_of(link.to, why);
        here = link.to_ellipsoid;
        // A record is filed under the datum whose way toward 1 uses it. On the path 3, 1, 2 the
        // link from 3 to 1 belongs to 3, and the link from 1 to 2 belongs to 2, because toward[1]
        // does not lead to 2.
        const int32_t owner = places.toward[link.from] == link.to ? link.from : link.to;
        const int32_t slot = places.record_of[owner];
        if (working_.shifts[slot].from != link.from) {
            // Stored the other way round: made to carry points from `from` to `to`.
            ReverseShiftRecords(working_.shifts[slot], &working_.centres[slot], &working_.rates[slot],
                                &working_.epochs[slot]);
        }
        const sDatumShiftRecord& record = working_.shifts[slot];
        link.shift = CreateShiftAtEpoch(record, &working_.centres[slot], &working_.rates[slot], &working_.epochs[slot],
                                        &working_.datums[link.from - 1], &working_.datums[link.to - 1],
                                        link.from_ellipsoid, link.to_ellipsoid, working_.parameters,
                                        services_ ? services_->ShiftClasses() : nullptr);
        const std::string which = "the datum shift of type " + std::to_string(record.shift_type) + " (" +
                                  GetShiftTypeName(record.shift_type) + ", shift id " +
                                  std::to_string(record.shift_id) + ") between datums " + std::to_string(link.from) +
                                  " and " + std::to_string(link.to);
        // A problem is stored in the link and the set-up goes on. Conversions that stay on one
        // side still work, and Step reports the reason once a point has to cross.
        if (!why.empty()) {
            link.refusal = why;
        }
        switch (record.shift_type) {
        case 4:
        case 5:
        case 8:
        case 19:
            // The RD transformations end in the RD correction grid, which no shift here applies:
            // their Helmert part (at a fixed height for 19) alone gives pseudo-RD, not RD.
            if (link.shift && link.shift->Unusable().empty()) {
                link.shift->SetUnusable(which + " is not applied: its RD correction grid is not built here, and its "
                                                "Helmert part alone is no RD transformation");
            }
            break;
        case 13:
        case 14:
        case 15:
            link.shift.reset();
            link.refusal = which + " is not applied: no shift of that type is built (its record's Helmert part is no "
                                   "stand-in for its grid)";
            break;
        default:
            break;
        }
        if (!link.shift && link.refusal.empty()) {
            link.refusal = which + " is not built";
        }
        links_.push_back(std::move(link));
    }
}

// Points each side's work points at the ellipsoid and the projection in use; with a single datum,
// side B borrows those of side A. It must run again whenever these pointers change, and Step calls
// it after a crossing, which clears the ellipsoids of its output points.
void CDatumTrafo::AttachWorkPoints()
{
    const bool same = index_[kA] == index_[kB];
    for (int i = 0; i < 2; ++i) {
        const Side& owner = (i == kA || same) ? side_[kA] : side_[kB];
        Side& s = side_[i];
        s.geocentric.ellipsoid = owner.ellipsoid.get();
        s.geo.ellipsoid = owner.ellipsoid.get();
        s.grid.ellipsoid = owner.ellipsoid.get();
        s.grid.SetProjection(owner.current);
    }
}

// Turns a selector into the datum index of one of the two sides, not into kA or kB; SideOfIndex
// does that. An index that is neither side's gives A. With A = 0, B = 2 and wgs84_index = 2,
// selector -1 gives 0, or 2 when the GNSS flag is set. Selectors -2 and -3 prefer the datum
// classified while its ellipsoid was made and turn to wgs84_index if there is none.
int32_t CDatumTrafo::GetSide(int32_t selector) const
{
    const int32_t a = index_[kA];
    const int32_t b = index_[kB];
    if (selector >= 0) {
        return selector == a ? a : (selector == b ? b : a);
    }
    const int32_t w = working_.wgs84_index;
    auto pick = [&](int32_t index, int32_t fallback) {
        if (index == b) {
            return b;
        }
        if (index == a) {
            return a;
        }
        return fallback;
    };
    switch (selector) {
    case -1:
        if (w >= 0 && (working_.flags & 1) != 0) {
            return pick(w, a);
        }
        return a;
    case -2:
    case -3: {
        const int32_t c = selector == -2 ? wgs84_class_index_ : grs80_name_index_;
        if (c >= 0 && (c == a || c == b)) {
            return pick(c, a);
        }
        return w >= 0 ? pick(w, a) : a;
    }
    default:
        return a;
    }
}

// True when each link has a shift object, which does not mean that it will carry points: a shift
// marked with SetUnusable still counts, and Step tests Unusable() on its own. A single datum has
// no links and gives false.
bool CDatumTrafo::HasShift() const
{
    return !links_.empty() && std::all_of(links_.begin(), links_.end(), [](const Link& l) { return l.shift != nullptr; });
}

std::vector<int32_t> CDatumTrafo::ShiftPath() const
{
    std::vector<int32_t> path;
    for (const Link& l : links_) {
        if (path.empty()) {
            path.push_back(l.from);
        }
        path.push_back(l.to);
    }
    return path;
}

int32_t CDatumTrafo::GetSideState() const
{
    if (!IsSetUp()) {
        return 0;
    }
    return index_[kA] == index_[kB] ? 1 : 2;
}

// An index other than A's comes out as side B, so the argument should come from GetSide or have
// been compared with both indices.
int CDatumTrafo::SideOfIndex(int32_t index) const { return index == index_[kA] ? kA : kB; }

// Turns a local grid inward to its map projection, or back to the whole of it, by changing the
// projection the work point uses. Sides without a local grid are left alone, so Convert need not
// test first. An inward turn needs its turn back, or later conversions would give map grid values
// for form 1.
void CDatumTrafo::Switch(int side, bool inner)
{
    Side& s = side_[side];
    if (s.local == nullptr) {
        return;
    }
    s.current = inner ? s.local->Inner() : s.projection.get();
    if (index_[kA] == index_[kB] && side == kA) {
        side_[kB].grid.SetProjection(s.current);
    }
    s.grid.SetProjection(s.current);
}

// A conversion to or from form 9 that switches projections ends with the local grid on again, so a
// state set here does not outlast it.
void CDatumTrafo::UseLocalGrids(bool on)
{
    Switch(kA, !on);
    Switch(kB, !on);
}

void CDatumTrafo::PairToDegrees(double* pair)
{
    pair[0] *= kToDegrees;
    pair[1] *= kToDegrees;
}

void CDatumTrafo::PairToRadians(double* pair)
{
    pair[0] *= kToRadians;
    pair[1] *= kToRadians;
}

// One pass from one form to another, ending on side target; with cross it starts from the opposite
// side. Returns the new third coordinate minus the old one, which is a height change only if both
// forms hold heights. It knows nothing of form 9: Convert switches the projections beforehand and
// passes form 1.
double CDatumTrafo::Step(double* point, int32_t from_form, int32_t to_form, int target, bool cross, int32_t radians)
{
    const bool crossing = cross && index_[kA] != index_[kB];
    const int source = crossing ? 1 - target : target;
    Side& src = side_[source];
    Side& dst = side_[target];
    if (src.unusable || dst.unusable) {
        refusal_ = src.unusable ? src.why_unusable : dst.why_unusable;
        return kRefused;
    }
    if (crossing && links_.empty()) {
        // Two datums but no shift between them: converting without one would be silently wrong.
        refusal_ = !no_shift_.empty() ? no_shift_
                                      : "no datum shift joins datums " + std::to_string(index_[kA] + 1) + " and " +
                                            std::to_string(index_[kB] + 1);
        return kRefused;
    }
    // The whole chain is checked before the point is touched, so a missing second shift does not
    // show up after the first has run.
    for (size_t i = 0; crossing && i < links_.size(); ++i) {
        const Link& link = links_[i];
        if (!link.refusal.empty() || !link.shift || !link.shift->Unusable().empty()) {
            refusal_ = !link.refusal.empty() ? link.refusal
                       : link.shift         ? link.shift->Unusable()
                                            : "no datum shift joins datums " + std::to_string(link.from) + " and " +
                                                  std::to_string(link.to);
            return kRefused;
        }
    }
    if ((flags_ & 1u) != 0) {
        // On a geographic grid forms 1 and 0 mean the same and no projection is needed. The
        // radians argument then applies to these values as well.
        from_form = from_form == 1 ? 0 : from_form;
        to_form = to_form == 1 ? 0 : to_form;
    }
    const double old_third = point[2];
    const CProjection* src_projection = src.grid.projection;
    const CProjection* dst_projection = dst.grid.projection;
    if ((from_form == 1 && src_projection == nullptr) || (to_form == 1 && dst_projection == nullptr)) {
        refusal_ = (from_form == 1 && src_projection == nullptr) ? src.why_no_projection : dst.why_no_projection;
        return kRefused;
    }
    // Load the source.
    enum { kGeo, kGrid, kGeocentric } at = kGeo;
    switch (from_form) {
    case 0: {
        double lat = point[0];
        double lon = point[1];
        if (radians == 0) {
            lat *= kToRadians;
            lon *= kToRadians;
        }
        src.geo.latitude = lat;
        src.geo.longitude = lon;
        BringLongitudeIntoRange(src.geo.longitude);
        src.geo.height = point[2];
        at = kGeo;
        break;
    }
    case 1:
        src.grid.easting = point[0];
        src.grid.northing = point[1];
        src.grid.height = point[2];
        at = kGrid;
        break;
    default:
        // The earth's centre has no latitude or longitude. A geocentric point within 0.1 of it on
        // all three axes, such as 0, 0, 0, is moved out along x to the equator. The change is made
        // in the caller's array, which Convert restores if the conversion is refused.
        if (target == kA && std::fabs(point[0]) < 0.1 && std::fabs(point[1]) < 0.1 && std::fabs(point[2]) < 0.1) {
            point[0] = src.geo.ellipsoid->a;
        }
        src.geocentric.x = point[0];
        src.geocentric.y = point[1];
        src.geocentric.z = point[2];
        at = kGeocentric;
        break;
    }
    // A projection that gives no position for the point (its grid correction cannot correct it,
    // or it has none: beyond a pole it cannot reach, outside the area its series hold in) names
    // why.
    auto projection_refused = [this](const CProjection* projection) {
        if (projection == nullptr || projection->PointRefusal().empty()) {
            return false;
        }
        refusal_ = projection->PointRefusal();
        return true;
    };
    auto grid_to_geo = [&](Side& s) {
        // The projection remembers a refusal, so an old one is dropped first; otherwise it would
        // be read as this point's. The grid height is passed through unless the projection
        // supplies its own.
        s.grid.projection->ForgetPointRefusal();
        s.grid.projection->Inverse(s.grid, s.geo);
        if (s.grid.projection->HasOwnHeight() == 0) {
            s.geo.height = s.grid.height;
        }
        BringLongitudeIntoRange(s.geo.longitude);
        if (projection_refused(s.grid.projection)) {
            return false;
        }
        // A latitude beyond a pole is no position: the grid point lies beyond what the
        // projection's plane holds (the bound allows the rounding of a pole).
        if (!std::isfinite(s.geo.latitude) || !std::isfinite(s.geo.longitude) ||
            std::fabs(s.geo.latitude) > 1.5707963267948966 + 1e-12) {
            refusal_ = std::string("the grid point lies outside the plane of its projection (") +
                       s.grid.projection->GetName() + "): it has no geographic position";
            if (std::isfinite(s.geo.latitude)) {
                char degrees[40];
                std::snprintf(degrees, sizeof degrees, "%.6g", s.geo.latitude * kToDegrees);
                refusal_ += std::string(" (its latitude would be ") + degrees + " degrees)";
            }
            return false;
        }
        return true;
    };
    // Both pointers are taken now, because the crossing sets the ellipsoid of its output points to
    // null while it runs.
    const sDatumEllipsoid* src_e = src.geo.ellipsoid;
    const sDatumEllipsoid* dst_e = dst.geo.ellipsoid;
    if (crossing) {
        if (at == kGrid) {
            if (!grid_to_geo(src)) {
                return kRefused;
            }
            at = kGeo;
        }
        // Step by step from the source side's work points to the target side's, through work
        // points of the datums between them. Each step's output loses its ellipsoid until the
        // shift writes it: a shift that cannot carry the point leaves it unwritten, and the
        // conversion is refused.
        sGeoPoint* geo = &src.geo;
        sGeocentricPoint* geocentric = &src.geocentric;
        const sDatumEllipsoid* here = src_e;
        const size_t n = links_.size();
        const bool toward_a = target == kA; // the links run from side B to side A
        bool landed = true;
        for (size_t i = 0; i < n && landed; ++i) {
            // Links are stored from B to A: toward A they are taken in order, toward B from the
            // last to the first, with the ends of each link exchanged. For links 3 to 1 and 1 to
            // 2, a point going from 2 to 3 uses the second link first and heads for datum 1's
            // ellipsoid.
            const Link& link = links_[toward_a ? i : n - 1 - i];
            const sDatumEllipsoid* next = toward_a ? link.to_ellipsoid : link.from_ellipsoid;
            const bool last = i + 1 == n;
            // Two scratch points are enough because they alternate: step i writes slot i % 2 and
            // reads the slot written before it. The last step writes straight into the target
            // side.
            sGeoPoint* geo_out = last ? &dst.geo : &step_geo_[i % 2];
            sGeocentricPoint* geocentric_out = last ? &dst.geocentric : &step_geocentric_[i % 2];
            geo_out->ellipsoid = nullptr;
            geocentric_out->ellipsoid = nullptr;
            // The shift says which form it works in: non-zero for geographic, zero for geocentric.
            // The point is converted if it is in the other form, on the ellipsoid it stands on at
            // that moment.
            if (link.shift->ConversionPath() != 0) {
                if (at == kGeocentric) {
                    here->ToGeographic(*geocentric, *geo);
                }
                link.shift->GeographicToGeographic(*geo, *geo_out);
                at = kGeo;
                landed = geo_out->ellipsoid == next;
            } else {
                if (at == kGeo) {
                    here->ToGeocentric(*geo, *geocentric);
                }
                link.shift->GeocentricToGeocentric(*geocentric, *geocentric_out);
                at = kGeocentric;
                landed = geocentric_out->ellipsoid == next;
            }
            if (!landed) {
                refusal_ = "the datum shift between datums " + std::to_string(link.from) + " and " +
                           std::to_string(link.to) + " gives no position for the point (outside its grid or area)";
            }
            geo = geo_out;
            geocentric = geocentric_out;
            here = next;
        }
        // Done before the refusal is returned, so that a failed crossing does not leave the
        // target's work points without an ellipsoid for the next call.
        AttachWorkPoints();
        if (!landed) {
            return kRefused;
        }
    }
    // Bring the point to the target form on the target side.
    double result[3] = {};
    switch (to_form) {
    case 0:
        if (at == kGrid) {
            if (!grid_to_geo(dst)) {
                return kRefused;
            }
        } else if (at == kGeocentric) {
            dst_e->ToGeographic(dst.geocentric, dst.geo);
        } else {
            BringLongitudeIntoRange(dst.geo.longitude);
        }
        result[0] = radians ? dst.geo.latitude : dst.geo.latitude * kToDegrees;
        result[1] = radians ? dst.geo.longitude : dst.geo.longitude * kToDegrees;
        result[2] = dst.geo.height;
        break;
    // A point still in grid form, from form 1 to form 1 on one side, passes through without
    // dst.geo being filled. Whoever needs the geographic position too must convert to form 0
    // first, as ComputeGridFactors does.
    case 1:
        if (at == kGeocentric) {
            dst_e->ToGeographic(dst.geocentric, dst.geo);
            at = kGeo;
        }
        if (at == kGeo) {
            dst_projection->ForgetPointRefusal();
            dst_projection->Forward(dst.geo, dst.grid);
            if (dst_projection->HasOwnHeight() == 0) {
                dst.grid.height = dst.geo.height;
            }
            if (projection_refused(dst_projection)) {
                return kRefused;
            }
            if (!std::isfinite(dst.grid.easting) || !std::isfinite(dst.grid.northing)) {
                refusal_ = std::string("the projection (") + dst_projection->GetName() +
                           ") has no grid position for the point";
                return kRefused;
            }
        }
        result[0] = dst.grid.easting;
        result[1] = dst.grid.northing;
        result[2] = dst.grid.height;
        break;
    default:
        if (at == kGrid) {
            if (!grid_to_geo(dst)) {
                return kRefused;
            }
            at = kGeo;
        }
        if (at == kGeo) {
            dst_e->ToGeocentric(dst.geo, dst.geocentric);
        }
        result[0] = dst.geocentric.x;
        result[1] = dst.geocentric.y;
        result[2] = dst.geocentric.z;
        break;
    }
    // A point without a result (not a number) is refused, unchanged.
    if (!std::isfinite(result[0]) || !std::isfinite(result[1])) {
        if (refusal_.empty()) {
            refusal_ = "the conversion gives no position for the point";
        }
        return kRefused;
    }
    std::copy(result, result + 3, point);
    return point[2] - old_third;
}

// Checks the input, picks the sides and splits form 9 into passes. A side has one projection in
// use at a time, so going between a local grid and a map grid takes two passes with geographic
// coordinates in between. The first pass does the datum crossing; the second has cross false and
// stays on the target side. The changes of the third coordinate are added up. A refusal returns
// kRefused and leaves the point as given.
double CDatumTrafo::Convert(double* point, int32_t from_form, int32_t to_form, int32_t from_selector,
                            int32_t to_selector, int32_t radians)
{
    refusal_.clear();
    if (point == nullptr || !IsSetUp() || !KnownForm(from_form) || !KnownForm(to_form)) {
        return kRefused;
    }
    if (!setup_refusal_.empty()) {
        refusal_ = setup_refusal_;
        return kRefused;
    }
    // Grid forms (and the map grid beneath a local grid) need the projection the set-up refused.
    const bool grid_form = from_form == 1 || from_form == 9 || to_form == 1 || to_form == 9;
    if (grid_form && (flags_ & 1u) == 0 && !side_[kA].why_no_projection.empty()) {
        refusal_ = side_[kA].why_no_projection;
        return kRefused;
    }
    // A geographic point beyond a pole (or not a number) has no position: refused, unchanged,
    // rather than folded into a wrong one. The bound allows the rounding of a pole given in
    // degrees and converted to radians.
    if (from_form == 0) {
        const double limit = radians != 0 ? 1.5707963267948966 + 1e-12 : 90.0 + 1e-10;
        // Written as not (x <= limit) because comparisons with a value that is not a number are
        // false: x > limit would let it through. refusal_ stays empty here, so the caller gets no
        // text.
        if (!(std::fabs(point[0]) <= limit)) {
            return kRefused;
        }
    }
    const int32_t t = GetSide(to_selector);
    const int32_t s = GetSide(from_selector);
    const bool cross = s != t;
    const int target = SideOfIndex(t);
    const int other = 1 - target;
    const double saved[3] = {point[0], point[1], point[2]};
    auto restore_point = [&]() {
        point[0] = saved[0];
        point[1] = saved[1];
        point[2] = saved[2];
    };
    auto sum = [&](double first, double second) {
        if (first == kRefused || second == kRefused) {
            restore_point();
            return kRefused;
        }
        return first + second;
    };
    const bool local_target = side_[target].local != nullptr;
    const bool local_any = local_target || side_[other].local != nullptr;
    double result = kRefused;
    if (from_form != 9 && to_form != 9) {
        result = Step(point, from_form, to_form, target, cross, radians);
    } else if (from_form != 9) { // to 9
        if (from_form == 1) {
            if (!local_target) {
                return kRefused;
            }
            const double first = Step(point, 1, 0, target, cross, radians);
            double second = kRefused;
            if (first != kRefused) {
                // The switch comes after the first pass, which still had to read form 1 as the
                // local grid. The point now holds geographic coordinates on the target datum.
                Switch(target, true);
                second = Step(point, 0, 1, target, false, radians);
                Switch(target, false);
            }
            return sum(first, second);
        }
        Switch(target, true);
        result = Step(point, from_form, 1, target, cross, radians);
        Switch(target, false);
    } else if (to_form == 0 || to_form == 2) { // from 9
        Switch(kA, true);
        Switch(kB, true);
        result = Step(point, 1, to_form, target, cross, radians);
        Switch(kA, false);
        Switch(kB, false);
    } else if (to_form == 1) {
        if (!local_any) {
            return kRefused;
        }
        Switch(kA, true);
        Switch(kB, true);
        const double first = Step(point, 1, 0, target, cross, radians);
        // Switched back between the passes: the first reads the map grid, the second must write
        // the local grid.
        Switch(kA, false);
        Switch(kB, false);
        const double second = first == kRefused ? kRefused : Step(point, 0, 1, target, false, radians);
        return sum(first, second);
    } else { // 9 to 9
        if (!cross || index_[kA] == index_[kB]) {
            return kRefused;
        }
        Switch(kA, true);
        Switch(kB, true);
        const double first = Step(point, 1, 0, target, cross, radians);
        const double second = first == kRefused ? kRefused : Step(point, 0, 1, target, false, radians);
        Switch(kA, false);
        Switch(kB, false);
        return sum(first, second);
    }
    if (result == kRefused) {
        restore_point();
    }
    return result;
}

double CDatumTrafo::ConvertXYZ(double* x, double* y, double* z, int32_t from_form, int32_t to_form,
                               int32_t from_selector, int32_t to_selector, int32_t radians)
{
    refusal_.clear();
    if (x == nullptr || y == nullptr || !IsSetUp()) {
        return kRefused;
    }
    // Works on a copy, so the caller's values change only on success. A null z counts as 0, and
    // the new third coordinate is then dropped.
    work_[0] = *x;
    work_[1] = *y;
    work_[2] = z ? *z : 0.0;
    const double result = Convert(work_, from_form, to_form, from_selector, to_selector, radians);
    if (result == kRefused) {
        return result;
    }
    *x = work_[0];
    *y = work_[1];
    if (z != nullptr) {
        *z = work_[2];
    }
    return result;
}

// ---- geometry ----

const CDatumTrafo::Side& CDatumTrafo::TargetSideOf(int32_t selector) const
{
    return side_[SideOfIndex(GetSide(selector))];
}

double CDatumTrafo::ComputeConvergence(const double* point, int32_t form, int32_t grid_form, int32_t from_selector,
                                       int32_t to_selector, int32_t radians)
{
    if (point == nullptr || !IsSetUp()) {
        return 0.0;
    }
    const int t = SideOfIndex(GetSide(to_selector));
    // Cleared first, so that a refused point leaves 0 behind instead of an earlier point's
    // convergence. The conversion below is run for its side effect: it leaves the position in the
    // target side's geo, which the projection then reads.
    side_[kA].convergence = side_[kB].convergence = 0.0;
    work_[0] = point[0];
    work_[1] = point[1];
    work_[2] = point[2];
    if (Convert(work_, form, 0, from_selector, to_selector, radians) == kRefused) {
        return 0.0;
    }
    Side& s = side_[t];
    if (s.current != nullptr) {
        const bool inner = grid_form == 9 && s.local != nullptr;
        const CProjection* p = inner ? s.local->Inner() : s.current;
        s.convergence = p->GetConvergence(s.geo);
    }
    return radians ? s.convergence : s.convergence * kToDegrees;
}

double CDatumTrafo::GetConvergence(int32_t selector, int32_t radians) const
{
    const Side& s = TargetSideOf(selector);
    return radians ? s.convergence : s.convergence * kToDegrees;
}

int CDatumTrafo::ComputeGridFactors(const double* point, int32_t form, int32_t grid_form, int32_t from_selector,
                                    int32_t to_selector, int32_t radians)
{
    if (point == nullptr || !IsSetUp()) {
        return 0;
    }
    for (Side& s : side_) {
        s.scale[0] = s.scale[1] = s.scale[2] = 1.0;
        s.convergence = 0.0;
    }
    work_[0] = point[0];
    work_[1] = point[1];
    work_[2] = point[2];
    // Two conversions in this order: the first brings the point to the target datum and fills its
    // geographic work point, the second stays there and fills the grid work point.
    // ComputeGridFactorsAt needs both. After a refusal the scales of 1 and convergence of 0 set
    // above remain.
    if (Convert(work_, form, 0, from_selector, to_selector, radians) == kRefused) {
        return 0;
    }
    const int32_t grid = grid_form == 9 ? 9 : 1;
    if (Convert(work_, 0, grid, to_selector, to_selector, radians) == kRefused) {
        return 0;
    }
    return ComputeGridFactorsAt(GetSide(to_selector), grid);
}

// Needs s.geo and s.grid to hold the same point, as a conversion between forms 0 and 1 on this
// side leaves them. A conformal projection has one factor for all directions. For others the
// factors are taken over two lines of 200 m centred on the point, one along easting and one along
// northing.
int CDatumTrafo::ComputeGridFactorsAt(int32_t side_index, int32_t grid_form)
{
    const int t = SideOfIndex(side_index);
    Side& s = side_[t];
    if (s.current == nullptr) {
        return 0;
    }
    const double d = MetersToUnits(100.0);
    const bool inner = grid_form == 9 && s.local != nullptr;
    const CProjection* p = inner ? s.local->Inner() : s.current;
    if (p->IsConformal()) {
        s.scale[0] = s.scale[1] = p->GetPointScaleFactor(s.geo);
    } else {
        sGridPoint p1 = s.grid;
        sGridPoint p2 = s.grid;
        p1.SetProjection(p);
        p2.SetProjection(p);
        p1.easting = s.grid.easting - d;
        p2.easting = s.grid.easting + d;
        s.scale[0] = p->GetLineScaleFactor(p1, p2);
        p1.easting = p2.easting = s.grid.easting;
        p1.northing = s.grid.northing - d;
        p2.northing = s.grid.northing + d;
        s.scale[1] = p->GetLineScaleFactor(p1, p2);
    }
    s.convergence = p->GetConvergence(s.geo);
    for (int i = 0; i < 2; ++i) {
        // A factor this close to zero is no usable scale and is replaced by 1, which leaves
        // lengths unchanged.
        if (std::fabs(s.scale[i]) < 0.001) {
            s.scale[i] = 1.0;
        }
    }
    return 1;
}

double CDatumTrafo::GetScaleFactor(int32_t selector) const { return TargetSideOf(selector).scale[0]; }

double CDatumTrafo::GetNorthingScaleFactor(int32_t selector) const { return TargetSideOf(selector).scale[1]; }

double CDatumTrafo::GetMeanScaleFactor(int32_t selector) const
{
    const Side& s = TargetSideOf(selector);
    if (s.current != nullptr && s.current->IsConformal()) {
        return s.scale[0];
    }
    // A mean with exponent 1.5, which leans toward the larger factor: 1 and 4 become 1 and 8,
    // their mean is 4.5, and 4.5 to the power 2/3 is about 2.73, against 2.5 for the plain mean.
    // Equal factors come back unchanged.
    return std::pow((std::pow(s.scale[0], 1.5) + std::pow(s.scale[1], 1.5)) / 2.0, 2.0 / 3.0);
}

// Runs on the ellipsoid of the selected side without any datum shift, so the coordinates must
// belong to that datum. f turns angles into radians by multiplying and results back by dividing;
// with radians set it is 1. Output pointers may be null.
bool CDatumTrafo::GeodeticDirect(double latitude, double longitude, double azimuth, double distance,
                                 double* out_latitude, double* out_longitude, double* reverse_azimuth,
                                 int32_t selector, int32_t radians) const
{
    const Side& s = TargetSideOf(selector);
    if (!IsSetUp()) {
        return false;
    }
    const sDatumEllipsoid& e = s.ellipsoid ? *s.ellipsoid : *side_[kA].ellipsoid;
    const double f = radians ? 1.0 : kToRadians;
    double phi2 = 0.0;
    double lambda2 = 0.0;
    double alpha21 = 0.0;
    GeodesicDirect(e, latitude * f, longitude * f, azimuth * f, distance, kGeodesicTolerance, &phi2, &lambda2,
                   &alpha21);
    if (out_latitude) {
        *out_latitude = phi2 / f;
    }
    if (out_longitude) {
        *out_longitude = lambda2 / f;
    }
    if (reverse_azimuth) {
        *reverse_azimuth = alpha21 / f;
    }
    return true;
}

bool CDatumTrafo::GeodeticInverse(double latitude1, double longitude1, double latitude2, double longitude2,
                                  double* distance, double* azimuth, double* reverse_azimuth, int32_t selector,
                                  int32_t radians) const
{
    const Side& s = TargetSideOf(selector);
    if (!IsSetUp()) {
        return false;
    }
    const sDatumEllipsoid& e = s.ellipsoid ? *s.ellipsoid : *side_[kA].ellipsoid;
    const double f = radians ? 1.0 : kToRadians;
    double dist = 0.0;
    double a12 = 0.0;
    double a21 = 0.0;
    // A geodesic that is not found returns false before any output is written.
    if (!GeodesicInverse(e, latitude1 * f, longitude1 * f, latitude2 * f, longitude2 * f, kGeodesicTolerance, &dist,
                         &a12, &a21)) {
        return false;
    }
    if (distance) {
        *distance = dist;
    }
    if (azimuth) {
        *azimuth = a12 / f;
    }
    if (reverse_azimuth) {
        *reverse_azimuth = a21 / f;
    }
    return true;
}

// The part of the earth's rotation about the local vertical, the rate times the sine of the
// latitude: about 3.65e-5 rad/s at 30 degrees north, negative in the south. A refusal gives 0, the
// same as the equator. Without radians the result is in degrees per second.
double CDatumTrafo::GetEarthRateVertical(const double* point, int32_t form, int32_t selector, int32_t radians)
{
    if (point == nullptr || !IsSetUp()) {
        return 0.0;
    }
    work_[0] = point[0];
    work_[1] = point[1];
    work_[2] = point[2];
    if (Convert(work_, form, 0, selector, selector, radians) == kRefused) {
        return 0.0;
    }
    const double rate = kEarthRate * std::sin(radians ? work_[0] : work_[0] * kToRadians);
    return radians ? rate : rate * kToDegrees;
}

// Converts in the same form to the datum that selector -2 finds and returns the change of the
// third coordinate. For form 2 this is a difference in z and not in height.
double CDatumTrafo::GetHeightDifference(const double* point, int32_t form, int32_t selector, int32_t radians)
{
    if (point == nullptr || !IsSetUp()) {
        return kRefused;
    }
    work_[0] = point[0];
    work_[1] = point[1];
    work_[2] = point[2];
    return Convert(work_, form, form, selector, -2, radians);
}

// ---- lines, local level and grid problems ----

double AuthalicRadius(double a, double b)
{
    // The radius of the sphere with the same surface area as the ellipsoid, about 6371007.2 for
    // the WGS 84 axes in metres. For a sphere c is 0 and the formula would divide by zero, so a is
    // returned. b must not exceed a, or the root is not a number.
    const double c = std::sqrt(a * a - b * b);
    if (c == 0.0) {
        return a;
    }
    return std::sqrt((a * a + std::log((a + c) / b) * b * b * a / c) / 2.0);
}

double MeanScale(double k1, double k2) { return std::pow((std::pow(k1, 1.5) + std::pow(k2, 1.5)) / 2.0, 2.0 / 3.0); }

void ScaleArray(double factor, int n, double* values)
{
    for (int i = 0; i < n; ++i) {
        values[i] *= factor;
    }
}

// Three outcomes need telling apart: 1.0 when the side has no projection, 0.0 when input is
// missing or the line could not be computed, and otherwise the factor itself.
double CDatumTrafo::GetLineScaleFactor(const double* p1, const double* p2, int32_t form, int32_t grid_form,
                                       int32_t selector, int32_t radians)
{
    double out1 = 0.0;
    double out2 = 0.0;
    if (p1 == nullptr || p2 == nullptr || !IsSetUp()) {
        return 0.0;
    }
    const Side& s = TargetSideOf(selector);
    if (s.current == nullptr) {
        return 1.0;
    }
    if (!GetLineCorrections(p1, p2, &out1, &out2, nullptr, nullptr, nullptr, nullptr, 1, form, grid_form, selector,
                            radians)) {
        return 0.0;
    }
    return out1;
}

bool CDatumTrafo::GetLineCorrections(const double* p1, const double* p2, double* out1, double* out2, double* out3,
                                     double* out4, double* out5, double* out6, int mask, int32_t form,
                                     int32_t grid_form, int32_t selector, int32_t radians)
{
    if (p1 == nullptr || p2 == nullptr || !IsSetUp()) {
        return false;
    }
    const int t = SideOfIndex(GetSide(selector));
    Side& s = side_[t];
    double dummy[6] = {};
    double* outs[6] = {out1 ? out1 : &dummy[0], out2 ? out2 : &dummy[1], out3 ? out3 : &dummy[2],
                       out4 ? out4 : &dummy[3], out5 ? out5 : &dummy[4], out6 ? out6 : &dummy[5]};
    if (s.current == nullptr) {
        *outs[0] = *outs[1] = 1.0;
        *outs[2] = *outs[3] = *outs[4] = *outs[5] = 0.0;
        return false;
    }
    const bool inner = grid_form == 9 && s.local != nullptr;
    // The map projection is switched in for the conversions and for ComputeLine alike, so form 1
    // input is then read as map grid too.
    if (inner) {
        Switch(t, true);
    }
    double a[3] = {p1[0], p1[1], p1[2]};
    double b[3] = {p2[0], p2[1], p2[2]};
    bool ok = Convert(a, form, 1, selector, selector, radians) != kRefused;
    // Each conversion overwrites s.grid, so the first point is copied out before the second is
    // converted.
    sGridPoint g1 = s.grid;
    ok = ok && Convert(b, form, 1, selector, selector, radians) != kRefused;
    sGridPoint g2 = s.grid;
    int computed = 0;
    if (ok) {
        computed = s.current->ComputeLine(mask, g1, g2, outs[0], outs[1], outs[2], outs[3], outs[4], outs[5]);
    }
    if (inner) {
        Switch(t, false);
    }
    if (ok && radians == 0) {
        // computed tells which results were written: bit 0x10 goes with the third and fourth, bit
        // 0x40 with the fifth and sixth. These are angles and become degrees; the other two are
        // left alone.
        if (computed & 0x10) {
            *outs[2] *= kToDegrees;
            *outs[3] *= kToDegrees;
        }
        if (computed & 0x40) {
            *outs[4] *= kToDegrees;
            *outs[5] *= kToDegrees;
        }
    }
    return ok && computed != 0;
}

int CDatumTrafo::RotateToLocalLevel(const double* p1, double* p2, int32_t form, int32_t selector, int32_t radians)
{
    if (p1 == nullptr || p2 == nullptr || !IsSetUp()) {
        return 0;
    }
    work_[0] = p1[0];
    work_[1] = p1[1];
    work_[2] = p1[2];
    if (Convert(work_, form, 0, -1, selector, radians) == kRefused) {
        return 0;
    }
    const double phi = radians ? work_[0] : work_[0] * kToRadians;
    const double lambda = radians ? work_[1] : work_[1] * kToRadians;
    const double dx = p2[0] - p1[0];
    const double dy = p2[1] - p1[1];
    const double dz = p2[2] - p1[2];
    const double sp = std::sin(phi);
    const double cp = std::cos(phi);
    const double sl = std::sin(lambda);
    const double cl = std::cos(lambda);
    // A rotation to east, north and up, applied to the difference p2 - p1 and written over p2. At
    // latitude 0 and longitude 0 a difference along x is pure up and one along z pure north. The
    // difference is taken between the coordinates as given, before any datum shift, and has to be
    // geocentric for the axes to fit.
    p2[0] = -sl * dx + cl * dy;
    p2[1] = -sp * cl * dx - sp * sl * dy + cp * dz;
    p2[2] = cp * cl * dx + cp * sl * dy + sp * dz;
    return 1;
}

int CDatumTrafo::GetGridDifference(const double* p1, double* p2, int32_t form, int32_t selector, int32_t radians)
{
    if (p1 == nullptr || p2 == nullptr || !IsSetUp()) {
        return 0;
    }
    double a[3] = {p1[0], p1[1], p1[2]};
    double b[3] = {p2[0], p2[1], p2[2]};
    // Both points are converted before p2 is written, so a refusal of either leaves p2 unchanged.
    if (Convert(a, form, 1, -1, selector, radians) == kRefused || Convert(b, form, 1, -1, selector, radians) == kRefused) {
        return 0;
    }
    for (int i = 0; i < 3; ++i) {
        p2[i] = b[i] - a[i];
    }
    return 1;
}

// Goes from grid to geographic, along the geodesic and back to the grid, with radians inside
// whatever the caller uses. The azimuth is counted from geographic north, so a grid bearing must
// have the convergence taken into account first. The start's height is carried to the end point.
bool CDatumTrafo::GridDirect(double easting, double northing, double height, double azimuth, double distance,
                             double* out_easting, double* out_northing, double* out_height, int32_t selector,
                             int32_t radians)
{
    if (!IsSetUp()) {
        return false;
    }
    double p[3] = {easting, northing, height};
    if (Convert(p, 1, 0, selector, selector, 1) == kRefused) {
        return false;
    }
    double lat = 0.0;
    double lon = 0.0;
    const double az = radians ? azimuth : azimuth * kToRadians;
    if (!GeodeticDirect(p[0], p[1], az, distance, &lat, &lon, nullptr, selector, 1)) {
        return false;
    }
    double q[3] = {lat, lon, p[2]};
    if (Convert(q, 0, 1, selector, selector, 1) == kRefused) {
        return false;
    }
    if (out_easting) {
        *out_easting = q[0];
    }
    if (out_northing) {
        *out_northing = q[1];
    }
    if (out_height) {
        *out_height = q[2];
    }
    return true;
}

// The reverse of GridDirect: both grid points go to geographic form and the geodesic between them
// gives distance and azimuth, again counted from geographic north and not from grid north.
bool CDatumTrafo::GetGeodeticAzimuth(const double* p1, const double* p2, double* distance, double* azimuth,
                                     int32_t selector, int32_t radians)
{
    if (p1 == nullptr || p2 == nullptr || !IsSetUp()) {
        return false;
    }
    double a[3] = {p1[0], p1[1], p1[2]};
    double b[3] = {p2[0], p2[1], p2[2]};
    if (Convert(a, 1, 0, selector, selector, 1) == kRefused || Convert(b, 1, 0, selector, selector, 1) == kRefused) {
        return false;
    }
    double az = 0.0;
    if (!GeodeticInverse(a[0], a[1], b[0], b[1], distance, &az, nullptr, selector, 1)) {
        return false;
    }
    if (azimuth) {
        *azimuth = radians ? az : az * kToDegrees;
    }
    return true;
}

// Projection kinds 1 and 2 have a zone. With a local grid on top the zone is still filled in, from
// the inner projection, but the return value is false, so false does not mean that zone is 0.
bool CDatumTrafo::GetUtmZone(int32_t& zone) const
{
    zone = 0;
    const Side& a = side_[kA];
    if (a.current == nullptr || (working_.projection_kind != 1 && working_.projection_kind != 2)) {
        return false;
    }
    const CProjection* p = a.local != nullptr ? a.local->Inner() : a.current;
    zone = p->GetZone();
    return working_.local_grid_kind == 0;
}

// ---- node results ----

void NodeResultGetPosition(double* t, const sFiltNodeResult& node, int32_t form, bool radians)
{
    // Nodes store degrees, so radians asks for a conversion on reading. Forms other than 0 and 1
    // leave the position at zero.
    t[0] = t[1] = t[2] = 0.0;
    if (form == 0) {
        const double f = radians ? kToRadians : 1.0;
        t[0] = node_field::Get<double>(node, node_field::kLatitude) * f;
        t[1] = node_field::Get<double>(node, node_field::kLongitude) * f;
        t[2] = node_field::Get<double>(node, node_field::kEllipsoidalHeight);
    } else if (form == 1) {
        t[0] = node_field::Get<double>(node, node_field::kEasting);
        t[1] = node_field::Get<double>(node, node_field::kNorthing);
        t[2] = node_field::Get<double>(node, node_field::kGridHeight);
    }
}

void NodeResultSetPosition(const double* t, sFiltNodeResult& node, int32_t form, bool radians)
{
    // Each horizontal coordinate is held in two fields, written together so that they do not drift
    // apart. Here radians describes the input, since the node keeps degrees.
    if (form == 0) {
        const double f = radians ? kToDegrees : 1.0;
        node_field::Set(node, node_field::kLatitude, t[0] * f);
        node_field::Set(node, node_field::kLongitude, t[1] * f);
        node_field::Set(node, node_field::kLatitude2, t[0] * f);
        node_field::Set(node, node_field::kLongitude2, t[1] * f);
        node_field::Set(node, node_field::kEllipsoidalHeight, t[2]);
    } else if (form == 1) {
        node_field::Set(node, node_field::kEasting, t[0]);
        node_field::Set(node, node_field::kNorthing, t[1]);
        node_field::Set(node, node_field::kEasting2, t[0]);
        node_field::Set(node, node_field::kNorthing2, t[1]);
        node_field::Set(node, node_field::kGridHeight, t[2]);
        node_field::Set(node, node_field::kSecondReduced, t[2]);
    }
}

void NodeResultClearPosition(sFiltNodeResult& node, int32_t form)
{
    // Clearing the grid form also puts back neutral factors, convergence 0 and scale 1, because a
    // scale of 0 would wipe out a distance multiplied by it.
    const double zero[3] = {0.0, 0.0, 0.0};
    NodeResultSetPosition(zero, node, form, false);
    if (form == 1) {
        node_field::Set(node, node_field::kConvergence, 0.0f);
        node.dScale1 = 1.0;
        node.dScale2 = 1.0;
    }
}

double CDatumTrafo::NodeResultGeoToGrid(sFiltNodeResult& node, const sFiltNodeResult* second, int32_t selector)
{
    if (!IsSetUp()) {
        return 0.0;
    }
    // A non-negative selector must be one of the two sides' indices. GetSide would take side A for
    // a strange index; here the node is left as it is.
    const int32_t index = selector < 0 ? GetSide(selector) : selector;
    if (index != index_[kA] && index != index_[kB]) {
        return 0.0;
    }
    double p[3];
    NodeResultGetPosition(p, node, 0, true);
    const double dh = Convert(p, 0, 1, index, index, 1);
    if (dh == kRefused) {
        return 0.0;
    }
    NodeResultSetPosition(p, node, 1, false);
    // With a second node its convergence and scales are copied. Otherwise they are computed
    // without another conversion, because Convert has just left this point in the side's
    // geographic and grid work points.
    if (second != nullptr) {
        node_field::Set(node, node_field::kConvergence, node_field::Get<float>(*second, node_field::kConvergence));
        node.dScale1 = second->dScale1;
        node.dScale2 = second->dScale2;
    } else if (ComputeGridFactorsAt(index, 1) == 1) {
        const Side& s = side_[SideOfIndex(index)];
        node_field::Set(node, node_field::kConvergence, static_cast<float>(s.convergence * kToDegrees));
        node.dScale1 = s.scale[0];
        node.dScale2 = s.scale[1];
    }
    return dh;
}

// The mirror of NodeResultGeoToGrid. Both return 0.0 for a refusal as well as for an unchanged
// height, so the return value does not tell whether the node was written.
double CDatumTrafo::NodeResultGridToGeo(sFiltNodeResult& node, const sFiltNodeResult* second, int32_t selector)
{
    if (!IsSetUp()) {
        return 0.0;
    }
    const int32_t index = selector < 0 ? GetSide(selector) : selector;
    if (index != index_[kA] && index != index_[kB]) {
        return 0.0;
    }
    double p[3];
    NodeResultGetPosition(p, node, 1, false);
    const double dh = Convert(p, 1, 0, index, index, 1);
    if (dh == kRefused) {
        return 0.0;
    }
    NodeResultSetPosition(p, node, 0, true);
    if (second != nullptr) {
        node_field::Set(node, node_field::kConvergence, node_field::Get<float>(*second, node_field::kConvergence));
        node.dScale1 = second->dScale1;
        node.dScale2 = second->dScale2;
    } else if (ComputeGridFactorsAt(index, 1) == 1) {
        const Side& s = side_[SideOfIndex(index)];
        node_field::Set(node, node_field::kConvergence, static_cast<float>(s.convergence * kToDegrees));
        node.dScale1 = s.scale[0];
        node.dScale2 = s.scale[1];
    }
    return dh;
}

double CDatumTrafo::NodeResultConvert(sFiltNodeResult& node, int32_t from_form, int32_t to_form,
                                      int32_t from_selector, int32_t to_selector)
{
    if ((from_form != 0 && from_form != 1) || (to_form != 0 && to_form != 1)) {
        return 0.0;
    }
    // Selector -1 means side B as source and side A as target here, unlike in GetSide, so a call
    // with both at -1 converts from B to A.
    const int32_t from = from_selector == -1 ? index_[kB] : from_selector;
    const int32_t to = to_selector == -1 ? index_[kA] : to_selector;
    double p[3];
    NodeResultGetPosition(p, node, from_form, true);
    const double dh = Convert(p, from_form, to_form, from, to, 1);
    if (dh == kRefused) {
        return 0.0;
    }
    NodeResultSetPosition(p, node, to_form, true);
    return dh;
}

double CDatumTrafo::NodeResultToWgs84(sFiltNodeResult& node, int32_t form, int32_t selector)
{
    // The fields are zeroed first, so a refused conversion leaves zeros and not an earlier
    // position; the return value kRefused tells these from a real one.
    node_field::Set(node, node_field::kWgsLatitude, 0.0);
    node_field::Set(node, node_field::kWgsLongitude, 0.0);
    node_field::Set(node, node_field::kWgsHeight, 0.0);
    if (!IsSetUp() || working_.wgs84_index < 0) {
        return kRefused;
    }
    double p[3];
    NodeResultGetPosition(p, node, form, true);
    const double dh = Convert(p, form, 0, selector, -2, 1);
    if (dh == kRefused) {
        return kRefused;
    }
    node_field::Set(node, node_field::kWgsLatitude, p[0] * kToDegrees);
    node_field::Set(node, node_field::kWgsLongitude, p[1] * kToDegrees);
    node_field::Set(node, node_field::kWgsHeight, p[2]);
    return dh;
}

void LocalLevelMatrix(double latitude, double longitude, int n, bool swap_columns, bool north_first, bool radians,
                      double* m)
{
    // Starts from the identity, so for n above 3 the extra rows and columns pass values through
    // unchanged. Each (n + 1)th element is on the diagonal: 0, 4 and 8 for n = 3.
    for (int i = 0; i < n * n; ++i) {
        m[i] = (i % (n + 1)) == 0 ? 1.0 : 0.0;
    }
    if (n < 3) {
        return;
    }
    const double phi = radians ? latitude : latitude * kToRadians;
    const double lambda = radians ? longitude : longitude * kToRadians;
    const double sp = std::sin(phi);
    const double cp = std::cos(phi);
    const double sl = std::sin(lambda);
    const double cl = std::cos(lambda);
    // Rows are east, north and up, as in RotateToLocalLevel. north_first exchanges the first two
    // rows and with them the output order; swap_columns exchanges the first two columns, for input
    // vectors that hold y before x.
    double rows[3][3] = {{-sl, cl, 0.0}, {-sp * cl, -sp * sl, cp}, {cp * cl, cp * sl, sp}};
    if (north_first) {
        for (int j = 0; j < 3; ++j) {
            std::swap(rows[0][j], rows[1][j]);
        }
    }
    if (swap_columns) {
        for (auto& row : rows) {
            std::swap(row[0], row[1]);
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m[i * n + j] = rows[i][j];
        }
    }
}

void GridRotationMatrix(double angle, int n, bool transpose, bool swap_columns, bool radians, double* m)
{
    for (int i = 0; i < n * n; ++i) {
        m[i] = (i % (n + 1)) == 0 ? 1.0 : 0.0;
    }
    if (n < 2) {
        return;
    }
    const double a = radians ? angle : angle * kToRadians;
    double r[2][2] = {{std::cos(a), -std::sin(a)}, {std::sin(a), std::cos(a)}};
    // Transposing a rotation turns it the other way. It has to come before the column swap: after
    // the swap both off-diagonal elements are cos(a), and exchanging them would change nothing.
    if (transpose) {
        std::swap(r[0][1], r[1][0]);
    }
    if (swap_columns) {
        std::swap(r[0][0], r[0][1]);
        std::swap(r[1][0], r[1][1]);
    }
    m[0] = r[0][0];
    m[1] = r[0][1];
    m[n] = r[1][0];
    m[n + 1] = r[1][1];
}

void RotateCovarianceToGrid(double latitude, double longitude, double gamma, const double* packed4,
                            double* local_packed4, double* grid_packed3)
{
    // Longitude goes first in this call, the reverse of this function's own order. The result is
    // ordered north, east, up, which the matrix below relies on.
    RotateCovarianceToLocal(longitude, latitude, packed4, local_packed4);
    // The first row makes grid easting as cos(gamma) times east minus sin(gamma) times north, the
    // second makes grid northing; with gamma 0 the matrix merely swaps north and east. gamma is in
    // radians. With size 3 the transform uses the first six packed values, the position part, and
    // gives six.
    const double g[9] = {-std::sin(gamma), std::cos(gamma), 0.0, std::cos(gamma), std::sin(gamma), 0.0,
                         0.0,              0.0,             1.0};
    SymmetricTransform(3, g, local_packed4, grid_packed3);
}
