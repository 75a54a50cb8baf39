// The geodetic header records of a set-up and the 3080-byte set-up block `sGeodeticSetup` that
// the classic datum transformation assembles from them, one per datum side.
//
// Every record is a plain little-endian byte image of a fixed size; the structs below are that
// image (offsets checked by static_assert beside each struct). Strings are NUL-terminated
// fixed-width character arrays; angles in parameter records are `sAngleField`s.
//
//   RecId  size  content
//   13       72  datum and ellipsoid (datum number from 1; datum 1 is the survey datum)
//   16       80  map projection: kind, unit, name, grid-correction shift
//   17       64  parameters of projection kinds 1, 2, 3, 4, 23 (Transverse Mercator family)
//   18       56  kinds 7, 11, 17 (Mercator, New Zealand Map Grid, Polyconic)
//   19       88  kinds 5, 6, 8, 19, 20, 21, 22 (Lambert family, Cassini, Albers)
//   20      104  kinds 9, 13 (Hotine oblique Mercator)
//   21       72  kind 12 (tangent plane)
//   22       72  kinds 10, 14, 18 (stereographic, RD, Lambert azimuthal)
//   237     104  kinds 15, 16 (Plate Carree, Equirectangular)
//   236     176  local grid
//   206      88  datum transformation of a datum pair; 246 (88) its rates; 188 (40) its rotation
//                centre; 247 (40) its epochs
//   228    1192  vertical datum: two 576-byte height-model blocks
//   153      48  survey unit; 139 (4) UTC-to-GPS seconds
#pragma once

#include "setup/records/shift_places.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

static_assert(std::endian::native == std::endian::little, "the records are little-endian byte images");

namespace geodetic_rec {
constexpr int32_t kDatumEllipsoid = 13;
constexpr int32_t kProjection = 16;
constexpr int32_t kTransverseMercator = 17;
constexpr int32_t kMercator = 18;
constexpr int32_t kLambert = 19;
constexpr int32_t kObliqueMercator = 20;
constexpr int32_t kTangentPlane = 21;
constexpr int32_t kStereographic = 22;
constexpr int32_t kRectangular = 237;
constexpr int32_t kLocalGrid = 236;
constexpr int32_t kDatumShift = 206;
constexpr int32_t kDatumShiftRates = 246;
constexpr int32_t kRotationCentre = 188;
constexpr int32_t kDatumEpochs = 247;
constexpr int32_t kChartDatum = 228;
constexpr int32_t kSurveyUnit = 153;
constexpr int32_t kUtcToGps = 139;

// Size in bytes of a record of that RecId (the set-up's header-record catalogue); 0 for a RecId
// that is not one of the geodetic records above.
size_t RecordSize(int32_t rec_id);
} // namespace geodetic_rec

// Angle as degrees, minutes, seconds and a hemisphere letter ('N', 'S', 'E', 'W', either case).
struct sAngleField {
    int32_t degrees;
    int32_t minutes;
    float seconds;
    char hemisphere;
    uint8_t reserved[3];
};
static_assert(sizeof(sAngleField) == 16);
static_assert(offsetof(sAngleField, seconds) == 8 && offsetof(sAngleField, hemisphere) == 12);

// (degrees + minutes / 60 + seconds / 3600) in radians, negative for 'S', 'W', 's', 'w'.
double AngleFieldToRadians(const sAngleField& field);
// Whole degrees, whole minutes and the seconds of |radians|, with 'N'/'S' (latitude) or 'E'/'W'.
sAngleField RadiansToAngleField(double radians, bool latitude);

// RecId 13: one datum and its ellipsoid.
struct sDatumRecord {
    int32_t number;          // from 1
    char datum_name[19];     // at most 18 characters
    char ellipsoid_name[20]; // at most 19 characters
    uint8_t reserved;
    int16_t shift_id;        // type 3: catalogue id of the HARN grid; type 8900: EPSG meridian code
    int16_t shift_type;      // 0 none, 3 HARN grid, 8900 prime meridian
    double a;                // semi-major axis in the record's unit
    double unit;             // metres per unit
    double inverse_flattening; // 99999999999999.0 for a sphere
};
static_assert(sizeof(sDatumRecord) == 72);
static_assert(offsetof(sDatumRecord, ellipsoid_name) == 23 && offsetof(sDatumRecord, shift_id) == 44 &&
              offsetof(sDatumRecord, shift_type) == 46 && offsetof(sDatumRecord, a) == 48 &&
              offsetof(sDatumRecord, unit) == 56 && offsetof(sDatumRecord, inverse_flattening) == 64);

// RecId 16: the map projection.
struct sProjectionRecord {
    int32_t kind; // 1..23, 1000 geographic grid (no parameter record), 0 none
    uint8_t reserved[4];
    double unit;  // metres per unit of the false origins
    char name[60];
    int16_t correction_id;   // shift-catalogue entry of a grid correction; 0 none
    int16_t correction_type; // its shift type
};
static_assert(sizeof(sProjectionRecord) == 80);
static_assert(offsetof(sProjectionRecord, unit) == 8 && offsetof(sProjectionRecord, name) == 16 &&
              offsetof(sProjectionRecord, correction_id) == 76 && offsetof(sProjectionRecord, correction_type) == 78);

// RecId 17 (kinds 1, 2, 3, 4, 23).
struct sTransverseMercatorRecord {
    int32_t utm_zone; // 1..60 for kinds 1 and 2 on a zone's central meridian, else 0
    sAngleField latitude;
    sAngleField longitude;
    uint8_t reserved[4];
    double false_northing;
    double false_easting;
    double scale;
};
static_assert(sizeof(sTransverseMercatorRecord) == 64);
static_assert(offsetof(sTransverseMercatorRecord, latitude) == 4 && offsetof(sTransverseMercatorRecord, longitude) == 20 &&
              offsetof(sTransverseMercatorRecord, false_northing) == 40 && offsetof(sTransverseMercatorRecord, scale) == 56);

// RecId 18 (kinds 7, 11, 17).
struct sMercatorRecord {
    sAngleField latitude;
    sAngleField longitude;
    double false_northing;
    double false_easting;
    double scale;
};
static_assert(sizeof(sMercatorRecord) == 56 && offsetof(sMercatorRecord, false_northing) == 32);

// RecId 19 (kinds 5, 6, 8, 19, 20, 21, 22).
struct sLambertRecord {
    sAngleField parallel1; // P6 (kinds 5, 20: the latitude of origin again)
    sAngleField parallel2; // P7 (0 for kinds 5, 20)
    sAngleField latitude;
    sAngleField longitude;
    double false_northing;
    double false_easting;
    double scale;
};
static_assert(sizeof(sLambertRecord) == 88 && offsetof(sLambertRecord, latitude) == 32 &&
              offsetof(sLambertRecord, false_northing) == 64 && offsetof(sLambertRecord, scale) == 80);

// RecId 20 (kinds 9, 13).
struct sObliqueMercatorRecord {
    sAngleField latitude;
    sAngleField longitude;
    sAngleField unused1;
    sAngleField unused2;
    double azimuth_degrees;     // P6
    double skew_angle_degrees;  // P7
    double false_northing;
    double false_easting;
    double scale;
};
static_assert(sizeof(sObliqueMercatorRecord) == 104 && offsetof(sObliqueMercatorRecord, azimuth_degrees) == 64 &&
              offsetof(sObliqueMercatorRecord, scale) == 96);

// RecId 21 (kind 12).
struct sTangentPlaneRecord {
    sAngleField latitude;
    sAngleField longitude;
    double height;              // P6
    double orientation_degrees; // P7
    double false_northing;
    double false_easting;
    double scale;
};
static_assert(sizeof(sTangentPlaneRecord) == 72 && offsetof(sTangentPlaneRecord, height) == 32 &&
              offsetof(sTangentPlaneRecord, scale) == 64);

// RecId 22 (kinds 10, 14, 18).
struct sStereographicRecord {
    sAngleField latitude;
    sAngleField longitude;
    double false_northing;
    double false_easting;
    double scale;
    sAngleField parallel; // P6: latitude of origin or standard parallel of the polar kinds, else 0
};
static_assert(sizeof(sStereographicRecord) == 72 && offsetof(sStereographicRecord, parallel) == 56);

// RecId 237 (kinds 15, 16).
struct sRectangularRecord {
    sAngleField latitude;
    sAngleField longitude;
    double false_northing;
    double false_easting;
    double scale;
    sAngleField parallel; // P6
    uint8_t reserved1[16];
    double radius;        // P7, in the projection's unit
    uint8_t reserved2[8];
};
static_assert(sizeof(sRectangularRecord) == 104 && offsetof(sRectangularRecord, radius) == 88);

// RecId 236: local grid. Kind 1001: each entry x, y, z, azimuth (degrees), scale pair; kind 1002:
// entry 1 local points 1 and 2, entry 2 global points 1 and 2 (easting, northing, height each).
struct sLocalGridRecord {
    int32_t kind; // 1001, 1002 or 1003
    uint8_t reserved1[4];
    double unit;
    char name[60];
    uint8_t reserved2[4];
    double entry1[6];
    double entry2[6];
};
static_assert(sizeof(sLocalGridRecord) == 176 && offsetof(sLocalGridRecord, entry1) == 80 &&
              offsetof(sLocalGridRecord, entry2) == 128);

// RecId 206 (and 246 with rates per year in place of the parameters).
struct sDatumShiftRecord {
    int32_t from;
    int32_t to;
    int32_t convention;    // bit 0: 1 coordinate frame
    int32_t rotation_unit; // 0 arc-seconds, 1 micro-radians
    int32_t shift_id;
    int32_t shift_type;
    int32_t rotation_form; // 0 exact, 1 small angle, 2 small angle linearised inverse, -1 linearised
    int32_t reserved;
    double translation[3]; // metres
    double rotation[3];
    double scale_ppm;
};
static_assert(sizeof(sDatumShiftRecord) == 88 && offsetof(sDatumShiftRecord, translation) == 32 &&
              offsetof(sDatumShiftRecord, rotation) == 56 && offsetof(sDatumShiftRecord, scale_ppm) == 80);

// RecId 188: rotation centre of a pair.
struct sRotationCentreRecord {
    int32_t from;
    int32_t to;
    int32_t mode; // 0 none, 1 rotations about the centre
    uint8_t reserved[4];
    double centre[3];
};
static_assert(sizeof(sRotationCentreRecord) == 40 && offsetof(sRotationCentreRecord, centre) == 16);

// RecId 247: epochs of a pair.
struct sDatumEpochRecord {
    int32_t from;
    int32_t to;
    int32_t kind; // 1, 2 or 3
    uint8_t reserved[4];
    double epoch1;
    double epoch2_kind1;
    double epoch2_kind2;
};
static_assert(sizeof(sDatumEpochRecord) == 40 && offsetof(sDatumEpochRecord, epoch1) == 16);

// Height-model block (576 bytes), two of them in RecId 228.
struct sHeightModelBlock {
    int32_t datum_selector;
    int32_t geoid_selector;
    int32_t geoid_id; // 2..998 catalogue model, 900 geoid lines, 0 none
    char geoid_file[261];
    uint8_t reserved1[3];
    int32_t level_selector;
    int32_t level_id; // 1001..1998 level model, 1900 level lines, 1000 none
    char level_file[261];
    uint8_t reserved2[7];
    double height_offset; // metres
    double standard_deviation;
    uint8_t reserved3[8];
};
static_assert(sizeof(sHeightModelBlock) == 576 && offsetof(sHeightModelBlock, level_selector) == 276 &&
              offsetof(sHeightModelBlock, level_file) == 284 && offsetof(sHeightModelBlock, height_offset) == 552 &&
              offsetof(sHeightModelBlock, standard_deviation) == 560);

// RecId 228.
struct sChartDatumRecord {
    int32_t fixed[4]; // 0, 0, -999, 0
    sHeightModelBlock block1; // models in use
    sHeightModelBlock block2; // models last defined
    uint8_t reserved[24];
};
static_assert(sizeof(sChartDatumRecord) == 1192 && offsetof(sChartDatumRecord, block1) == 16 &&
              offsetof(sChartDatumRecord, block2) == 592);

// RecId 153.
struct sSurveyUnitRecord {
    char name[36];
    uint8_t reserved[4];
    double metres_per_unit;
};
static_assert(sizeof(sSurveyUnitRecord) == 48 && offsetof(sSurveyUnitRecord, metres_per_unit) == 40);

// The set-up block of one datum side (block 10, record 1 of the host's settings buffer).
struct sGeodeticSetup {
    static constexpr int kDatumSlots = 9; // datum numbers 1..9
    static constexpr int kPairSlots = 4;

    int32_t projection_kind; // 0 none
    int32_t local_grid_kind; // 0 none
    double parameters[7];    // P1..P7, angles in radians, lengths in the survey unit
    uint8_t reserved[8];
    double local_grid[12];   // entry 1 then entry 2; W4 of kind 1001 in radians
    char name[60];           // projection name, or the local grid's
    int16_t correction_id;
    int16_t correction_type;
    sDatumRecord datums[kDatumSlots]; // datum n in datums[n - 1]
    sDatumShiftRecord shifts[kPairSlots];
    sDatumShiftRecord rates[kPairSlots];
    sRotationCentreRecord centres[kPairSlots];
    sDatumEpochRecord epochs[kPairSlots];
    sHeightModelBlock height_models[2];
    int32_t wgs84_index;     // datum number - 1 of the WGS84 datum, -1 none
    int32_t flags;           // bit 0: GNSS system present and WGS84 test passed
    uint32_t missing_files;
    float utc_to_gps;        // seconds (18.0 when missing)
    double metres_per_unit;  // of the survey unit (1.0 when missing)
};
static_assert(sizeof(sGeodeticSetup) == 3080);
static_assert(offsetof(sGeodeticSetup, parameters) == 8 && offsetof(sGeodeticSetup, local_grid) == 72 &&
              offsetof(sGeodeticSetup, name) == 168 && offsetof(sGeodeticSetup, correction_id) == 228 &&
              offsetof(sGeodeticSetup, datums) == 232 && offsetof(sGeodeticSetup, shifts) == 880 &&
              offsetof(sGeodeticSetup, rates) == 1232 && offsetof(sGeodeticSetup, centres) == 1584 &&
              offsetof(sGeodeticSetup, epochs) == 1744 && offsetof(sGeodeticSetup, height_models) == 1904 &&
              offsetof(sGeodeticSetup, wgs84_index) == 3056 && offsetof(sGeodeticSetup, flags) == 3060 &&
              offsetof(sGeodeticSetup, missing_files) == 3064 && offsetof(sGeodeticSetup, utc_to_gps) == 3068 &&
              offsetof(sGeodeticSetup, metres_per_unit) == 3072);

// The geodetic record map: RecId (ascending) to its records in list order, each a byte string of
// exactly the record's size.
using GeodeticRecordMap = std::map<int32_t, std::vector<std::string>>;

// The RecId of the parameter record of a projection kind (17, 18, 19, 20, 21, 22 or 237); 0 for
// a kind without one (0, 1000, out of range).
int32_t ParameterRecordOfKind(int32_t kind);
// P1..P7 of a projection kind from its parameter record (`record` of `size` bytes; a record of
// another size leaves them 0). False when the kind has no parameter record or the size differs.
bool ReadProjectionParameters(int32_t kind, const void* record, size_t size, double parameters[7]);
// Copies the two point entries of a local-grid record into `out` (12 values) and applies the
// set-up rules: kind 1001 W5 0 -> 1.0, W6 0 -> W5, W4 degrees -> radians; kinds 1001 and 1002 with
// `heights_from_models` drop the heights (W3, and W6 of kind 1002) of both entries.
void ReadLocalGridEntries(const sLocalGridRecord& record, bool heights_from_models, double out[12]);
// True when a height-model block puts a model or a fixed height offset (> 0.001 m) in force.
bool HeightModelsActive(const sHeightModelBlock& block);

// Where the datum-shift records of a set-up belong (`PlaceShiftRecords`, which geo2's reader
// shares): datums 2 to 5 have one pair slot each (datum n slot n - 2), holding the record that
// joins that datum to the next datum on its way to the survey datum.
constexpr int32_t kLastLinkedDatum = sGeodeticSetup::kPairSlots + 1;
static_assert(sGeodeticSetup::kDatumSlots == kHighestDatumNumber);

// The places of the records in a set-up block's pair slots (empty slots, both datum numbers 0,
// left out; `owner` and `record_of` count slots): the block's datums are its datum entries 1 to 9
// with their own number, its WGS84 datum the one at `wgs84_index`. A block filled by `FillSetupRecords` holds each record in its owner's
// slot; a block filled otherwise (the i-th record in slot i, say) is read by the records' datum
// numbers all the same.
ShiftRecordPlaces PlaceShiftSlots(const sGeodeticSetup& block);

// Result of the set-up block's record steps.
enum class SetupRecordResult {
    ok,
    no_survey_datum,   // no RecId-13 record numbered 1
    datum_out_of_range, // a datum number outside 1..9: refused, the block is not written past
    bad_record_size,
    unmatched_pair,    // datum-shift records that contradict the way the conversions use, or a WGS84
                       // datum left without its way where a record was left aside
                       // (ShiftRecordPlaces::problem)
};

// Fills the record parts of a set-up block from a geodetic record map: zeroes it, stores the UTC
// offset and survey unit, the datum records by number, each datum-shift record that has a place
// with its companions (RecIds 246, 188, 247 of the same pair, in either order) in that place
// (`PlaceShiftRecords`: the slot of its datum farther from datum 1, the record as stored), the
// projection kind, name, correction and parameters (their lengths brought from the projection
// record's unit to the survey unit), the local grid, and both height-model blocks. Unlike the
// original a geographic set-up (kind 1000) keeps its height-model blocks and a datum number above
// 9 is refused rather than written past its slots. A datum-shift record without a place is left
// out, its reason in `left_aside` when given; where that contradicts the records the conversions
// use, or leaves the WGS84 datum (number `wgs84`, 0 none) without its way to datum 1, the set-up
// is refused (`unmatched_pair`, the reason in `problem` when given) after everything else is
// filled.
SetupRecordResult FillSetupRecords(const GeodeticRecordMap& records, sGeodeticSetup& setup,
                                   std::string* problem = nullptr, int32_t wgs84 = 0,
                                   std::string* left_aside = nullptr);
