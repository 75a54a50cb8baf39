// The host's raw observation records by record type (the block ids of its observation buffer):
// where a record keeps its observation id and its time, how long it is, how many items it
// carries, and which record type serves an observation type of the set-up. Free functions
// without state. Records are byte images; integers are little-endian int32.
//
// The record arguments are read at fixed offsets up to the type's fixed head (the largest offset
// read is 124 + 4 bytes for type 55); callers hand in at least RecordHeadSize(type) bytes.
#pragma once

#include "foundation/time/vexlo_time.h"

#include <cstddef>
#include <cstdint>
#include <set>

// The record type that serves an observation type; 0 when none (and for types outside 1..114).
int32_t ObsTypeToRecordType(int32_t obs_type);

// The observation id that a record carries (`n` numbers the system records of type 6).
int32_t RecordObsId(int32_t record_type, const void* record, int32_t n);
// The fixed negative id of a system record type; 0 for the types that carry a real id.
int32_t PseudoObsId(int32_t record_type, int32_t a, int32_t n);
// Every observation id that the record carries (a motion record three, a position record three).
void CollectRecordIds(std::set<int32_t>& ids, int32_t record_type, const void* record, int32_t n);

// The record's time; the invalid time for a type without one.
CVEXLOTime RecordTime(int32_t record_type, const void* record);

// The record's length in bytes, from its type and, for the types of variable length, the counts
// it carries; 0 for an unknown type. Computed in 64 bits: a count from outside cannot wrap it.
int64_t RecordSize(int32_t record_type, const void* record);
// The bytes a record of the type must have for the functions here to read it.
size_t RecordHeadSize(int32_t record_type);
int32_t RecordItemCount(int32_t record_type, const void* record);

bool RecordTypeTest(int32_t record_type, const void* record);
bool IsType73Bit5Set(int32_t record_type, const void* record);
bool IsType73Bit8Set(int32_t record_type, const void* record);

// A time taken at reference point k (0, 1, 2) of three points `step` seconds apart moved to
// reference point 0, 1 or 2, plus the latency. 0 for k in 0..2; otherwise `out` = `in` and the
// result is k - 2 as an unsigned 16-bit value (never 0).
int32_t ShiftTimeToRef0(CVEXLOTime& out, int16_t k, const CVEXLOTime& in, const double& latency, const double& step);
int32_t ShiftTimeToRef1(CVEXLOTime& out, int16_t k, const CVEXLOTime& in, const double& latency, const double& step);
int32_t ShiftTimeToRef2(CVEXLOTime& out, int16_t k, const CVEXLOTime& in, const double& latency, const double& step);
