/*
 * Turns raw geodesy records, held as byte strings by record id, into the fixed-size setup block,
 * and reads their angles, projection parameters and local grid entries on the way.
 * FillSetupRecords drives the work: it checks record sizes, then fills the block in an order where
 * later steps use earlier results. The survey unit must be known before projection lengths are
 * scaled, the datums before shift pairs get their slots, and the height models before the local
 * grid's heights are read. PlaceShiftSlots repeats the pair placement on a block that is already
 * filled. The functions keep no state between calls; results go into the caller's objects or the
 * return value.
 */
#include "geodesy/core/geodetic_records.h"

#include "foundation/units/units_library.h"
#include "setup/headers/hdr_catalogue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;

// Copies only on an exact size match and leaves `out` as it was otherwise. The bytes go through
// memcpy because string data need not be aligned for T, so T must be trivially copyable.
template <typename T>
bool ReadRecord(const std::string& bytes, T& out)
{
    if (bytes.size() != sizeof(T)) {
        return false;
    }
    std::memcpy(&out, bytes.data(), sizeof(T));
    return true;
}

// Gives a pointer into the caller's map, good only while that map is unchanged. Null means the id
// is absent; a list that is present can still be empty, so callers that take its front or back
// test for both.
const std::vector<std::string>* RecordsOf(const GeodeticRecordMap& records, int32_t rec_id)
{
    const auto it = records.find(rec_id);
    return it == records.end() ? nullptr : &it->second;
}

// Direction is ignored: a companion record for 2 to 1 belongs to a shift from 1 to 2.
bool SamePair(int32_t from, int32_t to, const sDatumShiftRecord& shift)
{
    return (from == shift.from && to == shift.to) || (from == shift.to && to == shift.from);
}

// The first record of `rec_id` whose first two int32 name the pair (in either order).
template <typename T>
bool FindCompanion(const GeodeticRecordMap& records, int32_t rec_id, const sDatumShiftRecord& shift, T& out)
{
    const auto* list = RecordsOf(records, rec_id);
    if (list == nullptr) {
        return false;
    }
    for (const std::string& bytes : *list) {
        T record{};
        // The first match wins and later duplicates are not looked at. Without a match `out` is
        // untouched, so in FillSetupRecords the slot keeps its zeros.
        if (ReadRecord(bytes, record) && SamePair(record.from, record.to, shift)) {
            out = record;
            return true;
        }
    }
    return false;
}

// The lengths among a projection's parameters, P3 and P4 (false easting and northing), the
// tangent plane's height (P6 of kind 12) and the rectangular kinds' sphere radius (P7 of kinds
// 15 and 16), from the unit of the projection record (metres per unit) to the survey unit: the
// record gives them in its own unit, the projections compute in the survey unit. A unit that is
// not a positive number stands for the survey unit.
void ProjectionLengthsToSurveyUnit(int32_t kind, double projection_unit, double survey_unit, double p[7])
{
    // Writing the test as !(x > 0.0) also turns away NaN, which would pass a plain x <= 0.0 test.
    if (!(projection_unit > 0.0) || !std::isfinite(projection_unit) || !(survey_unit > 0.0) ||
        !std::isfinite(survey_unit) || CompareConvToMeters(projection_unit, survey_unit)) {
        return;
    }
    // With a record in metres (1.0) and a survey unit of 0.3048, k is about 3.28084, and a false
    // easting of 500000 becomes about 1640419.95. The angles and the scale factor are not lengths
    // and stay as read.
    const double k = projection_unit / survey_unit;
    p[2] *= k;
    p[3] *= k;
    if (kind == 12) {
        p[5] *= k;
    } else if (kind == 15 || kind == 16) {
        p[6] *= k;
    }
}

} // namespace

namespace geodetic_rec {

// 0 stands for an id this code does not handle; FillSetupRecords takes it to mean that the
// record's size is not checked.
size_t RecordSize(int32_t rec_id)
{
    switch (rec_id) {
    case kDatumEllipsoid: case kProjection: case kTransverseMercator: case kMercator: case kLambert:
    case kObliqueMercator: case kTangentPlane: case kStereographic: case kRectangular: case kLocalGrid:
    case kDatumShift: case kDatumShiftRates: case kRotationCentre: case kDatumEpochs: case kChartDatum:
    case kSurveyUnit: case kUtcToGps:
        return GetHeaderRecordSize(rec_id);
    default:
        return 0;
    }
}

} // namespace geodetic_rec

double AngleFieldToRadians(const sAngleField& field)
{
    const double degrees = field.degrees + field.minutes / 60.0 + static_cast<double>(field.seconds) / 3600.0;
    const char h = field.hemisphere;
    const bool negative = h == 'S' || h == 'W' || h == 's' || h == 'w';
    return (negative ? -degrees : degrees) * kDegToRad;
}

// Splits the absolute value, so floor cuts towards zero and the sign lives only in the hemisphere
// letter. That keeps small negative angles intact: half a degree south is 0 degrees 30 minutes S,
// where a signed degree field could not show the sign. Zero comes out as N or E.
sAngleField RadiansToAngleField(double radians, bool latitude)
{
    sAngleField field{};
    double degrees = std::fabs(radians) / kDegToRad;
    field.degrees = static_cast<int32_t>(std::floor(degrees));
    degrees = (degrees - field.degrees) * 60.0;
    field.minutes = static_cast<int32_t>(std::floor(degrees));
    field.seconds = static_cast<float>((degrees - field.minutes) * 60.0);
    if (latitude) {
        field.hemisphere = radians < 0 ? 'S' : 'N';
    } else {
        field.hemisphere = radians < 0 ? 'W' : 'E';
    }
    return field;
}

// Several projection kinds share one parameter layout, so the kind is still needed to interpret
// the record. An unknown kind gives 0, which ReadProjectionParameters refuses.
int32_t ParameterRecordOfKind(int32_t kind)
{
    switch (kind) {
    case 1: case 2: case 3: case 4: case 23:
        return geodetic_rec::kTransverseMercator;
    case 7: case 11: case 17:
        return geodetic_rec::kMercator;
    case 5: case 6: case 8: case 19: case 20: case 21: case 22:
        return geodetic_rec::kLambert;
    case 9: case 13:
        return geodetic_rec::kObliqueMercator;
    case 12:
        return geodetic_rec::kTangentPlane;
    case 10: case 14: case 18:
        return geodetic_rec::kStereographic;
    case 15: case 16:
        return geodetic_rec::kRectangular;
    default:
        return 0;
    }
}

// Fills p as latitude and longitude of the origin (radians), false easting, false northing and
// scale, then two values whose meaning depends on the kind. Lengths stay in the projection
// record's unit; the caller must convert them afterwards. When the kind, size or pointer is
// refused, p is not touched.
bool ReadProjectionParameters(int32_t kind, const void* record, size_t size, double p[7])
{
    const int32_t rec_id = ParameterRecordOfKind(kind);
    if (rec_id == 0 || size != geodetic_rec::RecordSize(rec_id) || record == nullptr) {
        return false;
    }
    // Kinds that lack the sixth or seventh value must leave 0 there rather than the caller's old
    // contents.
    for (int i = 0; i < 7; ++i) {
        p[i] = 0.0;
    }
    auto base = [&](const sAngleField& lat, const sAngleField& lon, double fe, double fn, double k) {
        p[0] = AngleFieldToRadians(lat);
        p[1] = AngleFieldToRadians(lon);
        p[2] = fe;
        p[3] = fn;
        p[4] = k;
    };
    switch (rec_id) {
    case geodetic_rec::kTransverseMercator: {
        sTransverseMercatorRecord r;
        std::memcpy(&r, record, sizeof r);
        base(r.latitude, r.longitude, r.false_easting, r.false_northing, r.scale);
        break;
    }
    case geodetic_rec::kMercator: {
        sMercatorRecord r;
        std::memcpy(&r, record, sizeof r);
        base(r.latitude, r.longitude, r.false_easting, r.false_northing, r.scale);
        break;
    }
    case geodetic_rec::kLambert: {
        sLambertRecord r;
        std::memcpy(&r, record, sizeof r);
        base(r.latitude, r.longitude, r.false_easting, r.false_northing, r.scale);
        // Kind 8 takes neither parallel, kinds 5 and 20 only the first, and kinds 6, 19, 21 and 22
        // both. A parallel that a kind does not take stays 0 even if the record carries one.
        if (kind != 8) {
            p[5] = AngleFieldToRadians(r.parallel1);
        }
        if (kind == 6 || kind == 19 || kind == 21 || kind == 22) {
            p[6] = AngleFieldToRadians(r.parallel2);
        }
        break;
    }
    case geodetic_rec::kObliqueMercator: {
        sObliqueMercatorRecord r;
        std::memcpy(&r, record, sizeof r);
        base(r.latitude, r.longitude, r.false_easting, r.false_northing, r.scale);
        // These two are plain decimal degrees, unlike the degree, minute and second fields of the
        // origin, so they are only multiplied: 90 becomes about 1.5708.
        p[5] = r.azimuth_degrees * kDegToRad;
        p[6] = r.skew_angle_degrees * kDegToRad;
        break;
    }
    case geodetic_rec::kTangentPlane: {
        sTangentPlaneRecord r;
        std::memcpy(&r, record, sizeof r);
        base(r.latitude, r.longitude, r.false_easting, r.false_northing, r.scale);
        // A length, still in the record's unit here; ProjectionLengthsToSurveyUnit scales it for
        // kind 12.
        p[5] = r.height;
        p[6] = r.orientation_degrees * kDegToRad;
        break;
    }
    case geodetic_rec::kStereographic: {
        sStereographicRecord r;
        std::memcpy(&r, record, sizeof r);
        base(r.latitude, r.longitude, r.false_easting, r.false_northing, r.scale);
        p[5] = AngleFieldToRadians(r.parallel);
        break;
    }
    case geodetic_rec::kRectangular: {
        sRectangularRecord r;
        std::memcpy(&r, record, sizeof r);
        base(r.latitude, r.longitude, r.false_easting, r.false_northing, r.scale);
        p[5] = AngleFieldToRadians(r.parallel);
        p[6] = r.radius;
        break;
    }
    default:
        return false;
    }
    return true;
}

// Ids 0, 1, 999 and 1000 count as no model. The offset counts by its size, so -0.5 makes the block
// active and 0.0005 does not.
bool HeightModelsActive(const sHeightModelBlock& block)
{
    return (block.geoid_id >= 2 && block.geoid_id <= 998) || (block.level_id >= 1001 && block.level_id <= 1998) ||
           std::fabs(block.height_offset) > 0.001;
}

// `out` must hold twelve doubles, two entries of six. Kinds other than 1001 and 1002 are copied
// unchanged.
void ReadLocalGridEntries(const sLocalGridRecord& record, bool heights_from_models, double out[12])
{
    std::memcpy(out, record.entry1, sizeof record.entry1);
    std::memcpy(out + 6, record.entry2, sizeof record.entry2);
    if (record.kind == 1001) {
        for (double* entry : {out, out + 6}) {
            // The order matters: the fifth value gets its default before the sixth borrows it.
            // Values of 0 and 0 become 1 and 1, while 0.9996 and 0 become 0.9996 twice.
            if (entry[4] == 0.0) {
                entry[4] = 1.0;
            }
            if (entry[5] == 0.0) {
                entry[5] = entry[4];
            }
            entry[3] *= kDegToRad;
        }
    }
    // Heights that come from the models must not be added to by the local grid too, so the
    // entries' third value is cleared. Kind 1002 also loses its sixth, which for kind 1001 is the
    // factor defaulted above and has to stay.
    if (heights_from_models && (record.kind == 1001 || record.kind == 1002)) {
        for (double* entry : {out, out + 6}) {
            entry[2] = 0.0;
            if (record.kind == 1002) {
                entry[5] = 0.0;
            }
        }
    }
}

// Packs the used pair slots into a list without gaps, has PlaceShiftRecords place them, then
// translates the answer back to slot numbers. If slots 0, 2 and 5 are in use, list index 1 means
// slot 2.
ShiftRecordPlaces PlaceShiftSlots(const sGeodeticSetup& block)
{
    bool present[sGeodeticSetup::kDatumSlots + 1] = {};
    for (int32_t n = 1; n <= sGeodeticSetup::kDatumSlots; ++n) {
        // Indexed by datum number, so element 0 is unused. A zeroed slot holds number 0 and
        // therefore counts as absent.
        present[n] = block.datums[n - 1].number == n;
    }
    std::vector<std::string> records;
    std::vector<int32_t> slot_of;
    for (int32_t s = 0; s < sGeodeticSetup::kPairSlots; ++s) {
        if (block.shifts[s].from != 0 || block.shifts[s].to != 0) {
            records.emplace_back(reinterpret_cast<const char*>(&block.shifts[s]), sizeof block.shifts[s]);
            slot_of.push_back(s);
        }
    }
    // The block keeps a zero-based index with -1 for none, while the placement takes a datum
    // number; adding 1 turns -1 into 0.
    ShiftRecordPlaces places = PlaceShiftRecords(records, present, kLastLinkedDatum, block.wgs84_index + 1);
    // Counted in slots rather than in the records found.
    std::vector<int32_t> owner(sGeodeticSetup::kPairSlots, 0);
    std::vector<std::string> left_aside(sGeodeticSetup::kPairSlots);
    for (size_t i = 0; i < records.size(); ++i) {
        owner[static_cast<size_t>(slot_of[i])] = places.owner[i];
        left_aside[static_cast<size_t>(slot_of[i])] = places.left_aside[i];
    }
    places.owner = owner;
    places.left_aside = left_aside;
    for (int32_t& r : places.record_of) {
        // Negative entries refer to no record and must not be used as an index into slot_of.
        if (r >= 0) {
            r = slot_of[static_cast<size_t>(r)];
        }
    }
    return places;
}

// Clears the block first, so after an early error return it holds only what was filled up to then.
// An unmatched pair is different: the rest of the block is still filled before that result is
// returned. `problem` is written only in that case, `left_aside` is emptied on entry, and both may
// be null.
SetupRecordResult FillSetupRecords(const GeodeticRecordMap& records, sGeodeticSetup& setup, std::string* problem,
                                   int32_t wgs84, std::string* left_aside)
{
    if (left_aside != nullptr) {
        left_aside->clear();
    }
    // Zero is the mark of an unused slot (datum number 0, pair 0 to 0), and PlaceShiftSlots
    // depends on it. The few fields whose default is not zero are set right after.
    std::memset(&setup, 0, sizeof setup);
    setup.wgs84_index = -1;
    setup.utc_to_gps = 18.0f;
    setup.metres_per_unit = 1.0;

    // Sizes are checked for the whole map before anything is copied, because the steps below
    // ignore ReadRecord's result and take front or back records as they are.
    for (const auto& [rec_id, list] : records) {
        const size_t size = geodetic_rec::RecordSize(rec_id);
        for (const std::string& bytes : list) {
            if (size != 0 && bytes.size() != size) {
                return SetupRecordResult::bad_record_size;
            }
        }
    }

    // Of several time offset or survey unit records the last one counts, whereas the chart datum,
    // projection and local grid below use the first.
    if (const auto* list = RecordsOf(records, geodetic_rec::kUtcToGps); list != nullptr && !list->empty()) {
        std::memcpy(&setup.utc_to_gps, list->back().data(), sizeof(float));
    }
    if (const auto* list = RecordsOf(records, geodetic_rec::kSurveyUnit); list != nullptr && !list->empty()) {
        sSurveyUnitRecord unit{};
        ReadRecord(list->back(), unit);
        setup.metres_per_unit = unit.metres_per_unit;
    }

    // Datums, by number. A number outside the block's nine slots is refused before anything is
    // copied, so no slot is written past.
    const auto* datums = RecordsOf(records, geodetic_rec::kDatumEllipsoid);
    bool survey_datum = false;
    if (datums != nullptr) {
        for (const std::string& bytes : *datums) {
            sDatumRecord datum{};
            ReadRecord(bytes, datum);
            if (datum.number < 1 || datum.number > sGeodeticSetup::kDatumSlots) {
                return SetupRecordResult::datum_out_of_range;
            }
            survey_datum = survey_datum || datum.number == 1;
        }
    }
    // This also covers a map with no datum records at all, so `datums` is not null in the loop
    // below.
    if (!survey_datum) {
        return SetupRecordResult::no_survey_datum;
    }
    for (const std::string& bytes : *datums) {
        sDatumRecord datum{};
        ReadRecord(bytes, datum);
        // An axis between 6300000 and 6400000 can only be an Earth radius in metres, whatever unit
        // the record names. So 6378137 with unit 0.3048 gets unit 1.0, while 20925646.3 with
        // 0.3048 is really in feet and keeps its unit.
        if (datum.unit != 1.0 && datum.a > 6300000.0 && datum.a < 6400000.0) {
            datum.unit = 1.0;
        }
        // A later record with the same number replaces the earlier one.
        setup.datums[datum.number - 1] = datum;
    }

    // Pairs: each record with its companions in the slot of its datum farther from datum 1.
    std::string unmatched;
    if (const auto* shifts = RecordsOf(records, geodetic_rec::kDatumShift); shifts != nullptr) {
        bool present[sGeodeticSetup::kDatumSlots + 1] = {};
        for (int32_t n = 1; n <= sGeodeticSetup::kDatumSlots; ++n) {
            present[n] = setup.datums[n - 1].number == n;
        }
        const ShiftRecordPlaces places = PlaceShiftRecords(*shifts, present, kLastLinkedDatum, wgs84);
        for (size_t i = 0; i < shifts->size(); ++i) {
            // Owner 0 means the record got no place, so it is not copied into the block.
            if (places.owner[i] == 0) {
                continue;
            }
            sDatumShiftRecord shift{};
            ReadRecord((*shifts)[i], shift);
            // The owner is a datum number, and datum 1 needs no slot of its own: datum 2 owns slot
            // 0, datum 3 slot 1.
            const size_t slot = static_cast<size_t>(places.owner[i] - 2);
            setup.shifts[slot] = shift;
            FindCompanion(records, geodetic_rec::kDatumShiftRates, shift, setup.rates[slot]);
            FindCompanion(records, geodetic_rec::kRotationCentre, shift, setup.centres[slot]);
            FindCompanion(records, geodetic_rec::kDatumEpochs, shift, setup.epochs[slot]);
        }
        // Held back until the end so that an unmatched pair does not stop the projection and local
        // grid from being read.
        unmatched = places.problem;
        if (left_aside != nullptr) {
            *left_aside = places.LeftAsideText();
        }
    }

    // Height models first: the local grid's heights depend on them.
    if (const auto* chart = RecordsOf(records, geodetic_rec::kChartDatum); chart != nullptr && !chart->empty()) {
        sChartDatumRecord record{};
        ReadRecord(chart->front(), record);
        setup.height_models[0] = record.block1;
        setup.height_models[1] = record.block2;
    }

    if (const auto* projections = RecordsOf(records, geodetic_rec::kProjection);
        projections != nullptr && !projections->empty()) {
        sProjectionRecord projection{};
        ReadRecord(projections->front(), projection);
        setup.projection_kind = projection.kind;
        setup.correction_id = projection.correction_id;
        setup.correction_type = projection.correction_type;
        std::memcpy(setup.name, projection.name, 59);
        // For an unknown kind this is 0, and the parameters stay at zero while the kind,
        // correction and name are still kept.
        const int32_t parameter_rec = ParameterRecordOfKind(projection.kind);
        if (const auto* params = RecordsOf(records, parameter_rec); params != nullptr && !params->empty()) {
            if (ReadProjectionParameters(projection.kind, params->front().data(), params->front().size(),
                                         setup.parameters)) {
                // Runs only after a successful read and relies on metres_per_unit having been set
                // further up.
                ProjectionLengthsToSurveyUnit(projection.kind, projection.unit, setup.metres_per_unit,
                                              setup.parameters);
            }
        }
    }

    if (const auto* grids = RecordsOf(records, geodetic_rec::kLocalGrid); grids != nullptr && !grids->empty()) {
        sLocalGridRecord grid{};
        ReadRecord(grids->front(), grid);
        setup.local_grid_kind = grid.kind;
        // When both records are present, the local grid's name takes the place of the
        // projection's.
        std::memset(setup.name, 0, sizeof setup.name);
        std::memcpy(setup.name, grid.name, 59);
        // Only the first of the two height model blocks decides whether the grid's heights are
        // dropped.
        ReadLocalGridEntries(grid, HeightModelsActive(setup.height_models[0]), setup.local_grid);
    }
    if (!unmatched.empty()) {
        if (problem != nullptr) {
            *problem = unmatched;
        }
        return SetupRecordResult::unmatched_pair;
    }
    return SetupRecordResult::ok;
}
