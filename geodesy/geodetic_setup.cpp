/*
 * Builds one datum side from raw geodetic records in a fixed order. Shift ids are first resolved
 * in the catalogue, then pairs are reversed to run toward datum 1, and only then is the set-up
 * block filled from the records. From the block come the ellipsoid, the projection that uses it,
 * and last the checks for missing grid files and height models. The records are byte strings, read
 * into structs and written back whole, so changes made by the early steps reach the later ones
 * through the map. Failures end in a result with usable false, and a warning number if checking is
 * on.
 */
#include "geodesy/geodetic_setup.h"

#include "geo2/setup_records/projection_checks.h"
#include "geodesy/projections/projection_factory.h"

#include <cstring>

namespace {

// Bytes of any other size than the struct's give a zeroed value instead of a partly filled one, so
// callers see number 0 or id 0 and pass the record over. The copy also avoids reading a struct
// through an unaligned pointer.
template <typename T>
T ReadAs(const std::string& bytes)
{
    T value{};
    if (bytes.size() == sizeof(T)) {
        std::memcpy(&value, bytes.data(), sizeof(T));
    }
    return value;
}

template <typename T>
void WriteAs(std::string& bytes, const T& value)
{
    bytes.assign(reinterpret_cast<const char*>(&value), sizeof(T));
}

bool JoinsPair(int32_t from, int32_t to, int32_t a, int32_t b)
{
    return (from == a && to == b) || (from == b && to == a);
}

// Index in `list` of the first record of the pair, -1 when none.
int FindPairRecord(const std::vector<std::string>* list, int32_t a, int32_t b)
{
    if (list == nullptr) {
        return -1;
    }
    for (size_t i = 0; i < list->size(); ++i) {
        int32_t ids[2] = {0, 0};
        // The two datum numbers are the record's first eight bytes, which the rates, centre and
        // epoch records share with the shift record. Shorter records cannot hold them and are
        // skipped.
        if ((*list)[i].size() >= sizeof ids) {
            std::memcpy(ids, (*list)[i].data(), sizeof ids);
            if (JoinsPair(ids[0], ids[1], a, b)) {
                return static_cast<int>(i);
            }
        }
    }
    return -1;
}

// The pointer leads into the map itself, so edits through it change the caller's records. It is
// null when the map has no entry for that id, which callers must test.
std::vector<std::string>* ListOf(GeodeticRecordMap& records, int32_t rec_id)
{
    const auto it = records.find(rec_id);
    return it == records.end() ? nullptr : &it->second;
}

// Step 4: catalogue look-ups of the pairs, their copies into the rates, and the RD projection's
// correction grid.
void ResolveShifts(GeodeticRecordMap& records, const CGeodeticSetupServices& services)
{
    auto* shifts = ListOf(records, geodetic_rec::kDatumShift);
    if (shifts == nullptr) {
        return;
    }
    auto* rates = ListOf(records, geodetic_rec::kDatumShiftRates);
    auto* projections = ListOf(records, geodetic_rec::kProjection);
    for (std::string& bytes : *shifts) {
        auto shift = ReadAs<sDatumShiftRecord>(bytes);
        // Only records with an id but no type yet are looked up. If the catalogue does not hold
        // the id, the record stays unchanged.
        if (shift.shift_id > 0 && shift.shift_type == 0) {
            int32_t id = 0;
            int32_t type = 0;
            if (services.LookUpShift(shift.shift_id, id, type)) {
                shift.shift_id = id;
                shift.shift_type = type;
                WriteAs(bytes, shift);
            }
        }
        const int r = FindPairRecord(rates, shift.from, shift.to);
        if (r >= 0) {
            auto rate = ReadAs<sDatumShiftRecord>((*rates)[r]);
            // Bytes 16 to 31 are taken over from the shift record. The rate keeps its first 16
            // bytes, among them its own datum numbers, which may be in the opposite order because
            // FindPairRecord accepts both.
            std::memcpy(reinterpret_cast<char*>(&rate) + 16, reinterpret_cast<const char*>(&shift) + 16, 16);
            WriteAs((*rates)[r], rate);
        }
        if (projections != nullptr && !projections->empty()) {
            auto projection = ReadAs<sProjectionRecord>(projections->front());
            int32_t id = 0;
            int32_t type = 0;
            // Only a projection without any correction is given one, so the first shift that
            // resolves decides and later shifts find correction_id already set.
            if (projection.kind == 14 && projection.correction_id == 0 && projection.correction_type == 0 &&
                shift.shift_id > 0 && services.LookUpShift(shift.shift_id, id, type)) {
                // For types 4, 5, 8 and 9 the grid's id follows from the shift's: shift id 20
                // would give grid 120. Any other type gives 158.
                const int32_t grid = (type == 4 || type == 5 || type == 8 || type == 9) ? shift.shift_id + 100 : 158;
                projection.correction_id = static_cast<int16_t>(grid);
                int32_t grid_id = 0;
                int32_t grid_type = 0;
                // If the grid's own look-up fails, the id is still stored and the type stays 0.
                if (services.LookUpShift(grid, grid_id, grid_type)) {
                    projection.correction_type = static_cast<int16_t>(grid_type);
                }
                WriteAs(projections->front(), projection);
            }
        }
    }
}

// The places of the datum-shift records among the datums of the records (`wgs84`: the WGS84
// datum's number, 0 none).
ShiftRecordPlaces PlacesOf(GeodeticRecordMap& records, int32_t wgs84)
{
    // Indexed directly by datum number, which starts at 1, so element 0 is unused and the array is
    // one longer than the slots.
    bool present[sGeodeticSetup::kDatumSlots + 1] = {};
    if (const auto* datums = ListOf(records, geodetic_rec::kDatumEllipsoid)) {
        for (const std::string& bytes : *datums) {
            const int32_t n = ReadAs<sDatumRecord>(bytes).number;
            if (n >= 1 && n <= sGeodeticSetup::kDatumSlots) {
                present[n] = true;
            }
        }
    }
    const auto* shifts = ListOf(records, geodetic_rec::kDatumShift);
    return PlaceShiftRecords(shifts != nullptr ? *shifts : std::vector<std::string>{}, present, kLastLinkedDatum,
                             wgs84);
}

// Step 6: pairs stored from the datum nearer datum 1 (datum 1 itself, or the next datum of a
// chain) are reversed to run toward it, with their companions.
void ReversePairsTowardSurveyDatum(GeodeticRecordMap& records, const CGeodeticSetupServices& services,
                                   int32_t wgs84)
{
    auto* shifts = ListOf(records, geodetic_rec::kDatumShift);
    if (shifts == nullptr) {
        return;
    }
    // Worked out once, before any pair is turned. The owners are matched to the records by
    // position, so the loop must not add, remove or reorder shifts.
    const ShiftRecordPlaces places = PlacesOf(records, wgs84);
    auto* rates = ListOf(records, geodetic_rec::kDatumShiftRates);
    auto* centres = ListOf(records, geodetic_rec::kRotationCentre);
    auto* epochs = ListOf(records, geodetic_rec::kDatumEpochs);
    for (size_t i = 0; i < shifts->size(); ++i) {
        std::string& bytes = (*shifts)[i];
        auto shift = ReadAs<sDatumShiftRecord>(bytes);
        const int32_t owner = i < places.owner.size() ? places.owner[i] : 0;
        // The owner is the datum whose slot the record fills, 0 when it has no place. With owner
        // 2, a record from 2 to 1 is left alone and one from 1 to 2 is reversed.
        if (owner == 0 || shift.from == owner) {
            continue;
        }
        // The companions are found before the reversal and turned together with the shift, since
        // rates, centre and epochs left in the old direction would no longer fit it.
        const int r = FindPairRecord(rates, shift.from, shift.to);
        const int c = FindPairRecord(centres, shift.from, shift.to);
        const int e = FindPairRecord(epochs, shift.from, shift.to);
        sDatumShiftRecord rate = r >= 0 ? ReadAs<sDatumShiftRecord>((*rates)[r]) : sDatumShiftRecord{};
        sRotationCentreRecord centre = c >= 0 ? ReadAs<sRotationCentreRecord>((*centres)[c]) : sRotationCentreRecord{};
        sDatumEpochRecord epoch = e >= 0 ? ReadAs<sDatumEpochRecord>((*epochs)[e]) : sDatumEpochRecord{};
        // A null pointer marks a companion that does not exist. The local copies of those that do
        // are written back below.
        services.ReversePair(shift, r >= 0 ? &rate : nullptr, c >= 0 ? &centre : nullptr, e >= 0 ? &epoch : nullptr);
        WriteAs(bytes, shift);
        if (r >= 0) {
            WriteAs((*rates)[r], rate);
        }
        if (c >= 0) {
            WriteAs((*centres)[c], centre);
        }
        if (e >= 0) {
            WriteAs((*epochs)[e], epoch);
        }
    }
}

} // namespace

CGeodeticSide::~CGeodeticSide()
{
    // Must run while the members still hold the objects, because the release passes their
    // addresses.
    ReleaseDefaults();
}

void CGeodeticSide::ReleaseDefaults()
{
    // The projection goes first because it was created with a pointer to the ellipsoid. Clearing
    // each flag makes a repeated call harmless.
    if (projection_is_default) {
        ReleaseDefaultProjection(projection.get());
        projection_is_default = false;
    }
    if (ellipsoid_is_default) {
        ReleaseDefaultEllipsoid(ellipsoid.get());
        ellipsoid_is_default = false;
    }
}

GeodeticSetupResult AssembleGeodeticSetup(GeodeticRecordMap& records, int32_t check_mode, bool has_gnss,
                                          int32_t wgs84_index, const CGeodeticSetupServices& services,
                                          CGeodeticSide& side)
{
    GeodeticSetupResult result;
    // With check mode 0 a failure still makes the result unusable, but its warning number is 0.
    auto stop = [&](int32_t warning) {
        result.usable = false;
        result.warning = check_mode >= 1 ? warning : 0;
        return result;
    };
    // Lets the same side be assembled again. The defaults are released before the pointers are
    // reset, as the release needs the old addresses.
    side.ReleaseDefaults();
    side.ellipsoid.reset();
    side.projection.reset();
    side.notes.clear();

    ResolveShifts(records, services);
    // The index counts from 0 and datum numbers from 1, so index -1 (no WGS84 datum) becomes
    // number 0.
    ReversePairsTowardSurveyDatum(records, services, wgs84_index + 1);
    result.records = FillSetupRecords(records, side.block, &result.problem, wgs84_index + 1, &result.left_aside);
    sGeodeticSetup& block = side.block;
    if (result.records == SetupRecordResult::no_survey_datum) {
        return stop(43020);
    }
    if (result.records == SetupRecordResult::unmatched_pair) {
        return stop(43024);
    }
    if (result.records != SetupRecordResult::ok) {
        return stop(43021);
    }

    // The WGS84 datum joined to datum 1 by a record, or by a chain of them.
    const ShiftRecordPlaces places = PlacesOf(records, wgs84_index + 1);
    // Index 0 means that datum 1 is itself WGS84, which needs no record to join it.
    const bool wgs84_link = wgs84_index == 0 || (wgs84_index > 0 && places.JoinsSurveyDatum(wgs84_index + 1));
    block.wgs84_index = wgs84_index;
    if (has_gnss) {
        if (wgs84_index < 0 || !wgs84_link) {
            return stop(43028);
        }
        block.flags |= 1;
    }

    const sDatumRecord& survey = block.datums[0];
    // The negated tests also refuse NaN. A sphere given with inverse flattening 0 is refused too.
    if (!(survey.a > 1.0) || !(survey.inverse_flattening > 0.0)) {
        return stop(43021);
    }
    // The buffer is zeroed so that a name filling its whole field still ends in a terminator. This
    // needs a field of at most 20 bytes.
    char name[21] = {};
    std::memcpy(name, survey.ellipsoid_name, sizeof survey.ellipsoid_name);
    for (int i = static_cast<int>(std::strlen(name)) - 1; i >= 0 && name[i] == ' '; --i) {
        name[i] = '\0';
    }
    side.ellipsoid = sDatumEllipsoid::FromInverseFlattening(name, survey.a, survey.inverse_flattening, survey.unit,
                                                             block.metres_per_unit);
    side.ellipsoid_is_default = OfferDefaultEllipsoid(side.ellipsoid);

    if (block.projection_kind != 1000) {
        result.problem = Vexlo::geo2::db::projection_record_problem(block.projection_kind, block.parameters);
        if (!result.problem.empty()) {
            result.problem = "the set-up's projection (kind " + std::to_string(block.projection_kind) +
                             ") is refused: " + result.problem;
            // The ellipsoid may already be the process-wide default, and a refused projection must
            // not leave it there.
            side.ReleaseDefaults();
            return stop(43022);
        }
        side.projection = CreateProjection(block.projection_kind, block.local_grid_kind, block.correction_id,
                                           block.correction_type, block.parameters, block.local_grid,
                                           side.ellipsoid.get(), services.GridCorrections());
        if (!side.projection) {
            side.ReleaseDefaults();
            return stop(43022);
        }
        // The projection is offered only if its ellipsoid was taken, so this side does not supply
        // a default projection without the ellipsoid it was built on.
        if (side.ellipsoid_is_default) {
            side.projection_is_default = OfferDefaultProjection(side.projection, side.ellipsoid);
        }
    }

    if (check_mode >= 1) {
        block.missing_files = 0;
        // The correction grid of kind 14 is left out of the missing-file check.
        if (block.projection_kind != 14) {
            block.missing_files |= services.MissingFileFlags(block.correction_id);
        }
        for (const sDatumRecord& datum : block.datums) {
            // The pointer difference is the slot number, so at most the first five datums are
            // checked, ending at the first empty slot.
            if (&datum - block.datums >= 5 || datum.number == 0) {
                break;
            }
            block.missing_files |= services.MissingFileFlags(datum.shift_id);
        }
        // Every filled slot: a datum without a record of its own leaves its slot empty between
        // filled ones.
        for (const sDatumShiftRecord& shift : block.shifts) {
            if (shift.from != 0 && shift.to != 0) {
                block.missing_files |= services.MissingFileFlags(shift.shift_id);
            }
        }
        // Clears bits 0 to 3, so that the bit 2 tested below can come only from the height-model
        // check. Higher bits such as 32 or 512 are kept.
        block.missing_files &= ~0xFu;
    }

    // Made in each check mode, 0 included. Bit 2 stops the assembly when WGS84 has no way to datum
    // 1.
    block.missing_files |= services.CheckHeightModelBlock(block.height_models[0], true);
    if ((block.missing_files & 4u) != 0 && !wgs84_link) {
        block.missing_files &= ~0xFu;
        return stop(43026);
    }
    block.missing_files &= ~0xFu;
    if (check_mode == 2) {
        const uint32_t flags =
            services.CheckHeightModelBlock(block.height_models[1], (block.missing_files & 0xccc0u) == 0);
        block.missing_files |= flags;
        if ((flags & 4u) != 0 && !wgs84_link) {
            // For the second height-model block the missing link is only noted, and the set-up
            // stays usable.
            side.notes.push_back(43027);
        }
        block.missing_files &= ~0xFu;
    }
    result.usable = true;
    return result;
}
