// The small integer codes of the set-up's definition records (observation, system, node, object,
// coordinate, datum, height, filter and vessel-object codes): their names, the defaults that an
// observation type implies, and the predicates the roads of the program test. Every function is
// a function of its arguments; a code outside its table is never an error (names give
// "Undefined" or a numbered name, defaults their documented fallback, predicates false).
//
// Definition records are passed as raw bytes of their fixed layouts: an observation definition
// (240 bytes) has its observation type at offset 84, its to-node at 80; a node definition
// (128 bytes) its node type at 76 and offsets X, Y, Z as doubles at 88, 96, 104; system
// definitions their type at 28 and name at 80; object definitions their name at 12.
#pragma once

#include "platform/mfc/cstring.h"

#include <cstdint>

class CNodeDefList;
class CObjDefList;
class CSysDefList;

// Defaults of an observation type (single precision). -1 gives 999 for the standard deviation
// and 10 for the time limit; a type above 114 gives 1 and 10.
float GetDefaultObsStdDev(int32_t type);
// The default in another unit type (the unit-type codes of the units library); `sound_velocity`
// (the user's length unit per second, 0 for 1485 m/s) is used for time units of a Range only.
float GetDefaultObsStdDevInUnit(int32_t type, int32_t unit_type, double sound_velocity);
// Default time limit in seconds: the largest gap that a time series of the type bridges.
float GetDefaultObsTimeLimit(int32_t type);
// Second time limit: 0 for every type.
float GetDefaultObsSecondTimeLimit(int32_t type);
// Unit type of the type's values; -1 for none, for -1 and above 114.
int32_t GetObsUnitType(int32_t type);

bool IsBufferableObsType(int32_t type, bool exclude_bearings);
bool IsWrappedTo360ObsType(const void* observation);
bool IsWrappedTo180ObsType(const void* observation);
bool IsPitchRollHeaveObs(const void* observation);
// +1 for types 32, 40, 46-48, 52, 59; -1 for 50, 51, 73; 0 otherwise and for null.
int GetObsTypeSign(const void* observation);
bool IsGpsObs(const void* observation);
bool IsDifferentialCorrectionObs(const void* observation);
bool IsOffsetObs(const void* observation);
bool IsTideObs(const void* observation);
bool IsPositioningObs(const void* observation);
bool IsBundleObs(const void* observation, const CNodeDefList* nodes, const CObjDefList* objects,
                 const CSysDefList* systems);
bool IsFixedNode(const void* node);
bool IsObjectNode(const void* node);
bool IsNodeAtOrigin(const void* node);
CString GetObjectDefName(const void* object);
CString GetSystemDefName(const void* system);

CString GetCoordinateTypeName(int32_t code, bool upper_case);
CString GetCoordinateTypeShortName(int32_t code, bool upper_case);
CString GetDatumReferenceName(int32_t code, bool upper_case);
CString GetHeightReferenceName(int32_t code, bool upper_case);
CString GetFilterKindName(int32_t code);
CString GetVesselObjectReferenceName(int32_t code);
CString GetObjectTypeName(int32_t code);
CString GetSystemTypeName(int32_t code);
CString GetNodeTypeName(int32_t code);
// "???" without the own vessel; its name for reference 0 or its own id; "Vessel Object %d" for
// another positive reference; else the reference's name.
CString GetVesselObjectLabel(int32_t reference, const void* own_vessel_object);
// Grouped: a component type gives its group's name. Type 52 is "Hopper Level" on a Dredging
// Sensor (system type 36), else "ROV Altitude".
CString GetObservationTypeName(int32_t type, bool grouped, int32_t system_type);
// String-resource ids of the two code sets that the suite names through its resource library
// (the texts themselves live in that library).
uint32_t GetResourceCodeId(int32_t code);
uint32_t GetResourceCodeId2(int32_t code);
CString GetObservationDefName(const void* observation);
CString GetNodeDefName(const void* node);
CString GetDefinitionNameOr(const void* observation, const CString& fallback);
CString GetSystemDefNameOr(const void* system, const CString& fallback);
