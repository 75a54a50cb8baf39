// The catalogue of header-record kinds (RecIds 1 to 275): for each its short identifier, its
// name and its fixed record size; which kinds keep a name text of their own, their key fields,
// their labels for lists, three families of kinds, the 576-byte GNSS settings block that several
// kinds embed, the last-id records, and the search for the header record that defines an
// observation.
//
// Identifiers: "i", a class letter, and a four-place code. H: set-up records of the survey; S:
// the suite's own set-up records (both with a fixed size); E: event records, T: time-tagged
// records, C: comments (no header-record size). RecId 0 is the undefined kind, 263 has no entry
// and every RecId above 275 is unsupported.
#pragma once

#include "platform/mfc/cstring.h"

#include <cstddef>
#include <cstdint>

class CHdrList;
class CNodeDefList;
class CObjDefList;
class CSysDefList;
struct sHdrEntry;

// With `identifier` the short identifier; otherwise the name, taken from the record's own name
// text for the kinds that keep one (when data is given and the text is not empty).
// "Unsupported (%d)" for 263 and every RecId above 275 (and below 0).
CString GetHeaderRecordName(int32_t rec_id, bool identifier, const void* data);
// The fixed data size; 0 for E, T and C kinds, for 0, 263 and every RecId outside the list.
uint32_t GetHeaderRecordSize(int32_t rec_id);
// Up to three int32 key fields of a record; -1 for a key the kind does not have. Each output
// is optional.
void GetHeaderRecordKeys(int32_t rec_id, const void* data, int32_t* first, int32_t* second, int32_t* third);
CString GetHeaderRecordLabel(int32_t rec_id, const void* data);

// The geodetic kinds (the survey's coordinate reference system), the GNSS position kinds and the
// DGPS kinds.
bool IsGeodeticRecId(int32_t rec_id);
bool IsGnssPositionRecId(int32_t rec_id);
bool IsDgpsRecId(int32_t rec_id);

// GNSS settings block (576 bytes, the same layout as the height-model block): int32 receiver
// type at 0, first reference code at 4, geoid model id at 8, second reference code at 276, level
// model id at 280, double first value at 552, double second value at 560.
constexpr size_t kGnssSettingsBlockSize = 576;
void InitGnssSettings(void* block, int32_t receiver_type, int32_t height_model_id, double first_value,
                      double second_value);
// Height mode 0, 1, 2, 4 or 5 of a block inside a record of the RecId.
int32_t ClassifyGnssHeight(const void* block, int32_t rec_id);
int32_t NoneToZero(int32_t value);

// Add the last-id records 159, 161 and 271 when the header list has none; the last two return
// the record's data.
void EnsureLastIdRecord(CHdrList& headers, const CObjDefList& objects, const CSysDefList& systems);
void* EnsureLastIdExtension(CHdrList& headers, const CObjDefList& objects);
void* EnsureLastIdExtension2(CHdrList& headers);

// The header-list entry that defines an observation definition (240-byte record), or null.
sHdrEntry* FindObservationHeaderRecord(const void* observation, CHdrList& headers, const CSysDefList& systems,
                                       const CNodeDefList& nodes);

// The event-record kind that recorded data use for a header kind of a layout version (the first
// int32 of the header record's data for the kinds with a mode field); 0 for none.
int32_t GetEventRecId(int32_t rec_id, int32_t version);
