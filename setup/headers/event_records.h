// The event records that recorded data keep for a device or observation header record: which
// event kind goes with a header kind and its layout version (GetEventRecId, hdr_catalogue.h),
// how long an event record is, where it keeps its time stamp, and the texts that name the layout
// versions of a header kind. For the tools that read and write raw event data.
//
// Time stamps inside event records are 16 bytes: the day-and-seconds form (int32 Modified Julian
// Day, 4 bytes zero, float64 seconds of day; all zero for no time) and, for some kinds, a
// Win32 SYSTEMTIME beside it. Records are little-endian byte images; every function that takes
// a record reads it only inside its fixed size (GetEventRecordFixedSize), which the caller must
// hand in whole.
#pragma once

#include "foundation/time/vexlo_time.h"
#include "platform/mfc/cstring.h"

#include <cstdint>
#include <span>

struct sHdrEntry;

// The event kind of a header-list entry; the version is the first int32 of the entry's data for
// the kinds that keep a mode there (65, 68, 219, 220, 221, 226, 238, 240, 243, 254, 257, 258,
// 260, 262, 265, 273), 0 for the others and for an entry shorter than 4 bytes. 0 for none.
int32_t GetEventRecIdOfEntry(const sHdrEntry* entry);

// The fixed size of an event kind (0 for a kind without a layout) and whether its records carry
// a variable part after it whose length the record states.
void GetEventRecordSize(int32_t event_rec_id, int32_t& fixed_size, bool& variable);
int32_t GetEventRecordFixedSize(int32_t event_rec_id);
// The whole length of a record: for a kind with a variable part and a record, computed from the
// counts the record holds; else the fixed size. -1 when the record's counts give a negative
// length or one beyond 2^31 - 1 (a damaged record; nothing may be copied by it).
int32_t GetEventRecordTotalSize(int32_t event_rec_id, const void* record);

// The record's time stamp; the invalid time for a kind without one. Kind 242 keeps a SYSTEMTIME
// at 48 when its int32 at 4 is 0, else the day-and-seconds form there.
CVEXLOTime GetEventRecordTime(int32_t event_rec_id, const void* record);
// Writes the day-and-seconds form (and the SYSTEMTIME form, rounded to milliseconds, where the
// kind has one); an invalid time is written as zeros. Other kinds are left untouched.
void SetEventRecordTime(int32_t event_rec_id, void* record, const CVEXLOTime& time);
// Zeroes the 16-byte field that a new record of kinds 98, 148, 165, 227, 259 and 261 must start
// with; false (nothing written) for every other kind.
bool ClearEventRecordExtraField(int32_t event_rec_id, void* record);

// The device event kinds, in the library's order: 85, 222, 145, 223, 274, 172, 224, 275, 175,
// 211, 235, 263.
std::span<const int32_t> GetDeviceEventRecIds();
bool IsDeviceEventRecId(int32_t rec_id);

// The name of a layout version of a header kind ("E8575", "Initial", ...) as "%d (%s)" for
// style 1, "%s (%d)" for style -1 and the name alone otherwise; for a kind without version names
// the decimal version whatever the style.
CString GetRecordVersionText(int32_t header_rec_id, int32_t version, int32_t style);
