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
