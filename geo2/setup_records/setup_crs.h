// The survey's coordinate reference system between a database set-up's header list and WKT:
// the geodetic records collected from the list, WKT built from them, the survey's WKT from the
// project, the list or the records, and the list's geodetic records replaced from a WKT text.
// Also the conversions the set-up and the project settings reach through their hooks
// (SetSurveyWktApplier, SetCrsWktDeriver), which register_setup_conversions installs.
#pragma once

#include "geo2/setup_records/record_map.h"

#include <string>

class CHdrList;
class CProjectSettings;
class CSysDefList;

namespace Vexlo::geo2::wkt {
class geoid_model_list;
class shift_model_list;
} // namespace Vexlo::geo2::wkt

namespace Vexlo::geo2::db {

// The conversions below use the shift and geoid model lists of the geodetic resources, which
// they start for the call (and release after it) when they are not up. A caller that holds
// lists of its own hands them in here; null for both returns to the resources' lists.
void set_model_lists(const wkt::geoid_model_list* geoids, const wkt::shift_model_list* shifts);

// The list's records of the geodetic kinds (11, 12, 13, 15 to 23, 139, 153, 188, 206, 228, 236,
// 237, 246, 247, 269, 270 and 272), copied, in list order per kind.
geodetic_record_map CollectGeodeticRecords(const CHdrList& headers);

// WKT of the set-up the geodetic records describe, with its datum shifts; true when not empty.
// Records whose datum shifts the reader refuses (datum_shift_refusal) give none.
bool BuildCrsWktFromHeaderRecords(const CHdrList& headers, std::string& text);
// The WKT stored with the list, else the one built from its records.
bool GetHeaderListCrsWkt(const CHdrList& headers, std::string& text);
// The project's coordinate-system text, else GetHeaderListCrsWkt.
bool GetSurveyCrsWkt(const CProjectSettings& settings, const CHdrList& headers, std::string& text);

// Parses the WKT and converts it into geodetic records. False (records unusable) when the text
// cannot be parsed or a conversion step failed on part of the set-up: a caller then keeps its
// records rather than lose projection or shift records.
bool ConvertWktToGeodeticRecords(const std::string& wkt, geodetic_record_map& records);
// Replaces the list's geodetic records (the sixteen kinds the formatter owns) by those of the
// map; RecId 228 keeps its second block (the models last defined) unless the first changed.
void ReplaceGeodeticRecords(CHdrList& headers, const geodetic_record_map& records);
// ConvertWktToGeodeticRecords then ReplaceGeodeticRecords; false and the list unchanged when
// the conversion failed.
bool ApplyWktToGeodeticRecords(const std::string& wkt, CHdrList& headers);

// The list's geodetic records from a WKT text (or its stored text) with the set-up's fix-ups of
// ApplySurveyWkt; false, the list unchanged, for an empty or unconvertible text.
bool ReplaceGeodeticRecordsFromWkt(CHdrList& headers, CSysDefList& systems, bool fix_up, const std::string& wkt);
bool ReplaceGeodeticRecordsFromStoredWkt(CHdrList& headers, CSysDefList& systems, bool fix_up);

// Builds the WKT from the records and stores it with the list. The low byte of the result is
// whether a text was built, the next byte whether it was stored.
int32_t StoreBuiltCrsWkt(CHdrList& headers);
bool StoreBuiltCrsWktInto(CHdrList& headers, std::string& text);
// Builds and stores only when the list has no stored-text record (RecId 272); true then.
bool StoreBuiltCrsWktIfMissing(CHdrList& headers);

// Whether the vertical record's two height-model blocks agree (true without the record), and
// making them agree (false without the record).
bool IsChartDatumSettled(const CHdrList& headers);
bool SettleChartDatum(CHdrList& headers);

// Guards for callers that use the geodesy library over several calls: Begin takes a reference to
// the library (starting it at `mode`, see geo2_initialize, when it is not started) and sets
// `started`; End gives that reference back when `started` is set and clears it. The reference is
// taken also when another user started the library, so that user's shut-down cannot release the
// resources between the two calls.
void BeginGeodeticLibrary(bool& started, int mode);
void EndGeodeticLibrary(bool& started);

// Writes the WKT laid out on indented lines to folder/name.wkt; false when it cannot be written.
bool WriteWktFile(const std::string& folder, const std::string& name, const std::string& wkt);

// The WKT of a database set-up file (UTF-8 path): its stored text, else its converted records.
std::string CrsWktOfSetupFile(const std::string& utf8_path);

// Installs ApplyWktToGeodeticRecords as the set-up's survey-WKT applier, CrsWktOfSetupFile as
// the project settings' coordinate-system deriver and this layer's set-up record conversion as
// the one the geodesy library's resources use (geo2_database_file_to_wkt,
// geo2_init_from_database). Called once at program start.
void register_setup_conversions();

} // namespace Vexlo::geo2::db
