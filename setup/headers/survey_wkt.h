// The survey's coordinate reference system as WKT applied to the geodetic header records.
//
// Parsing WKT and writing geodetic header records from it belong to the geo2 library, which
// sits above this one; it registers that conversion here (SetSurveyWktApplier). Until it has,
// ApplySurveyWkt reports every text as not parsed and changes nothing.
#pragma once

#include <string>

class CHdrList;
class CSysDefList;

// Parses the WKT and replaces the geodetic header records of the list by the records it
// describes; false (and the list unchanged) when the text cannot be parsed.
using SurveyWktApplier = bool (*)(const std::string& wkt, CHdrList& headers);
void SetSurveyWktApplier(SurveyWktApplier applier);

// Takes the given WKT, or the list's own (GetWkt) without one, rewrites the geodetic records
// from it and keeps the records that refer to ellipsoids consistent (ellipsoid references,
// datum shift, GNSS systems; with `check` also the GNSS positions against the system
// definitions and the fixed nodes), then marks the metadata. True when the text was parsed.
bool ApplySurveyWkt(CHdrList& headers, CSysDefList& systems, bool check, const std::string* wkt = nullptr);
