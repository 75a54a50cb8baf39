// Coordinate texts outside the numbered formats: degrees and decimal minutes, degrees;minutes;
// seconds with any decimals, tolerant readers of degrees, minutes and seconds in free text, and
// readers of latitude and longitude texts with a range test.
#pragma once

#include "platform/mfc/cstring.h"

#include <cstdint>

// "dd mm.mmm H": whole degrees, minutes with the decimals, N or S. No carry: minutes that
// round up print as 60 ("52 60.00 N").
CString FormatLatitudeDm(double latitude, int32_t decimals);
// "ddd mm.mmm H" with E or W.
CString FormatLongitudeDm(double longitude, int32_t decimals);
// The two texts with two blanks between them.
CString FormatLatLonDm(double latitude, double longitude, int32_t decimals);
// "dd;mm;ss.sssH" with the seconds rounded to the decimals and carried.
CString FormatDmsDecimals(double degrees, int32_t decimals, bool latitude);
// Negative for '-', S, W, s or w.
double DmsPartsToRadians(double degrees, double minutes, double seconds, char sign);
// Up to three numbers that start at digits; the first of "nNeEsSwW+-" decides the sign.
// A null text gives 0.
double ScanDmsRadians(const char* text);
double ScanDmsDegrees(const char* text);
// "52 30 N", "52,5S", "-52.5": degrees, or degrees and minutes below 60; within -90..90.
bool ParseLatitudeText(const CString& text, double& latitude);
// As the latitude reader with W/E; the value before its sign must lie within -180..360.
bool ParseLongitudeText(const CString& text, double& longitude);
