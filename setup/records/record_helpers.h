// Small functions over single set-up records that the definition lists, the header list and
// the classic geodesy share: tests and comparisons of datum-ellipsoid records, their unit
// normalisation, the classification of datums as WGS84, GRS80 or ITRF, height-model ids and
// the 576-byte height-model block, and the defaults of the object definition record.
//
// Datum-ellipsoid record (header record 13, 72 bytes): int32 datum number at 0, datum name at 4
// (char[19]), ellipsoid name at 23 (char[20]), double semi-major axis a at 48 (in the record's
// unit), double metres per unit at 56, double inverse flattening at 64.
#pragma once

#include "setup/records/def_records.h"

#include <cstdint>
#include <string>
#include <vector>

// The datum classification levels: -1 no record, 1 not the ellipsoid, 3 the ellipsoid but not
// named as the datum, 4 the datum.
bool IsSameEllipsoid(const void* r1, const void* r2);
// Same ellipsoid, and every word of one's ellipsoid and datum names occurs in the other's
// (in either direction, without regard to case).
bool IsSameDatum(const void* r1, const void* r2);
bool IsSameDatumName(const void* r1, const void* r2);
// Every word of one datum name (at offset 4 of both records) occurs in the other's.
bool IsDatumNameMatch(const void* record, const void* other);
// The same datum number (int32 at 0 of a record 13 against the ellipsoid number at 16 of a GNSS
// system record 71) and IsDatumNameMatch.
bool IsSameDatumAs(const void* ellipsoid_record, const void* gnss_system_record);
// a x unit within 1e-4 m of 6378137 and 1/f within 1e-6 of 298.257223563; then by the names.
int32_t CheckWgs84Datum(const void* record, int32_t mode);
int32_t CheckGrs80Datum(const void* record, int32_t mode);
int32_t CheckGrs80DatumName(const void* record, bool exclude_itrf);
int32_t CheckItrfDatum(const void* record, const std::string& realisation);
// The number of a set-up's WGS84 datum among its datum records (each at least 72 bytes): the
// lowest-numbered one that CheckWgs84Datum (mode 2) rates above 3; with `fallback`, else the
// lowest that CheckGrs80Datum (mode 1) rates above 3, else exactly 3. 0 when none.
int32_t FindWgs84DatumNumber(const std::vector<const void*>& datum_records, bool fallback);
// A unit other than 1 with a between 6300000 and 6400000 becomes 1.
void NormaliseEllipsoidUnit(void* record);

// Height-model ids: geoid models 2-998, level models 1001-1998, 900 geoid lines, 1900 level
// lines, 1000 no level model; a combined id keeps the geoid id in the low and the level id in
// the high 16 bits.
bool IsGeoidModelId(int32_t id);
bool IsLevelModelId(int32_t id);
int32_t GetGeoidModelIdPart(int32_t id);
int32_t GetLevelModelIdPart(int32_t id);
int32_t MakeHeightModelId(int32_t geoid, int32_t level);
int32_t ResolveModelDatumSelector(int32_t selector, int32_t id);

// Height-model block (576 bytes): int32 datum selector at 0, geoid selector at 4, geoid id at 8,
// geoid file at 12 (char[261]), level selector at 276, level id at 280, level file at 284
// (char[261]), double height offset at 552, double combined standard deviation at 560.
constexpr size_t kHeightModelBlockSize = 576;
void InitHeightModelBlock(void* block, int32_t selector);
// ".pro" (any case) becomes ".sgfvom" and every separator a backslash; with name_only the last
// path component alone.
std::string HeightModelFileName(const std::string& path, bool name_only);
// Clears the file of an id out of range, turns level id 0 into 1000 and 900 into 1900, resolves
// the model datum selectors and normalises the file names.
void NormaliseHeightModelBlock(void* block, bool name_only);

// The object definition record's defaults (size 384, version 5, lists zero, attributes -1 where
// the layout says, air pressure 1.01325 bar, water density 1000 kg/m^3) and the type derived
// from the object id (-2 Earth 101, -1 Space 102, 200-299 Streamer 1, 300-399 Gun Array 2,
// 400-499 Towed Object 3).
void InitObjectDefinition(sObjDef& record);
// Size and version again, and the type from the id when it is 0.
void ResetObjectDefinitionHeader(sObjDef& record);
void DeriveObjectClass(sObjDef& record);
// Air pressure 0 or 1.01325, density 0, 1 or 1000, nAttr11 and nAttr10 0.
bool HasDefaultAtmosphere(const sObjDef& record);

// ---- further datum, height-model and angle helpers ----

// a in [6370000, 6380000] (strict) or [6300000, 6400000]; false for a missing record.
bool IsEarthSizedAxis(const void* record, bool strict);
// 13, 15, 71, 188, 200, 206, 246 and 247.
bool IsDatumRelatedRecId(int32_t rec_id);
bool IsGeoidLinesId(int32_t id);          // 900
bool IsLevelLinesId(int32_t id);          // 1900
bool IsReservedHeightModelId(int32_t id); // 0, 1, 900, 1000, 1900
int32_t GetGeoidModelIdOf(int32_t id);    // the id itself
int32_t LevelIdToHighPart(int32_t id);    // 1000 << 16 up to 1000, else id << 16
// HeightModelFileName of the block's geoid (level) file.
std::string GeoidModelFileName(const void* block, bool name_only);
std::string LevelModelFileName(const void* block, bool name_only);
// Copies the 576 bytes, then normalises the target.
void CopyHeightModelBlock(void* target, const void* source, bool name_only);
// Equal ids (and, for lines, file names without regard to case) and offsets within 1 mm.
bool IsSameHeightModelBlock(const void* b1, const void* b2);
// With equal ids, the target takes the source's file name (name only) where they differ; true
// when anything changed.
bool AdoptHeightModelFileNames(void* target, const void* source);

// Vertical datum record (header record 228, 1192 bytes): int32 0, 0, -999, 0 at 0..12, block 1 at
// 16, block 2 at 592, 24 trailing bytes.
constexpr size_t kVerticalDatumRecordSize = 1192;
void InitVerticalDatumRecord(void* record, int32_t selector);
void NormaliseVerticalDatumRecord(void* record);
void CopyVerticalDatumRecord(void* target, const void* source);
bool IsSameVerticalDatumRecord(const void* r1, const void* r2);

// The 16-byte angle field: int32 degrees, int32 minutes, float seconds, the hemisphere letter and
// three zero bytes. Degrees from it: negative for 'S' and 'W' in either case.
double AngleFieldToDegrees(const void* field);
// Degrees into the field: seconds of 59.999996 or more (the largest float below 60) carry into
// the minutes, minutes of 60 into the degrees; 'N'/'S' or 'E'/'W' by the sign.
void DegreesToAngleField(double value, bool is_longitude, void* field);

// Mode 0, pressure 1.01325, nAttr11 0, density 1000.
void SetDefaultAtmosphere(sObjDef& record);
// The first of ten channel codes above 1000000 whose channel (code / 1000000, plus code % 10 for
// the channels 30, 37, 43, 46 and 68) is `channel`; 0 when none.
int32_t FindChannelCode(const int32_t table[10], int32_t channel);
