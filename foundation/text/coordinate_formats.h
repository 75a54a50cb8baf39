// Geographic coordinates as texts in the fifteen numbered coordinate formats (0 to 14): the
// degrees-minutes-seconds record, conversions with the carry at 60 seconds and 60 minutes,
// formatting by format id, the ';'-separated reader and range tests.
#pragma once

#include "platform/mfc/cstring.h"

#include <cstdint>

// One angle. The sign lives only in the letter: S and W (either case) are negative.
struct sDegMinSec {
    int32_t nDegrees;   // whole degrees, never negative
    int32_t nMinutes;   // 0..59 after a conversion
    float fSeconds;
    char cHemisphere;   // N/S for a latitude, E/W for a longitude; 0 when cleared
};

// Splits decimal degrees; seconds at or above the threshold (compared in single precision)
// carry into the minutes, and 60 minutes into the degrees. Returns the letter it set.
char DegreesToDms(double degrees, bool latitude, sDegMinSec& out, float carry_threshold);
// The same split without the carry.
char DegreesToDmsParts(double degrees, bool latitude, int32_t& whole_degrees, int32_t& minutes, float& seconds,
    char& letter);
double DmsToDegrees(const sDegMinSec& value);
double DmsPartsToDegrees(int32_t degrees, int32_t minutes, float seconds, char letter);
double DmsToRadians(const sDegMinSec& value);

// The display pattern, input mask and printf output format of a format id; empty for an id
// outside 0..14. Extra precision adds two decimals to the last field (not for ids 3, 4, 12, 13).
CString GetCoordinateFormatName(int32_t id, bool latitude, bool extra_precision);
CString GetCoordinateFormatMask(int32_t id, bool latitude, bool extra_precision);
CString GetCoordinateFormatSpec(int32_t id, bool latitude, bool extra_precision);
// The carry threshold FormatCoordinate uses for an id (a value above 60 for the ids that
// print a recomposed value and never carry).
float GetCoordinateCarryThreshold(int32_t id, bool extra_precision);

CString FormatDmsText(int32_t id, const sDegMinSec& value, bool latitude, bool extra_precision);
// Latitude form when the record's letter is N or S (either case).
CString FormatDmsCoordinate(int32_t id, const sDegMinSec& value, bool extra_precision);
CString FormatCoordinate(int32_t id, double degrees, bool latitude, bool extra_precision);

// "[-]d[;m[;s]][H]": one field decimal degrees, two whole degrees and decimal minutes, three
// whole degrees, whole minutes and decimal seconds; a minus sign and an S or W cancel. Trims
// and upper-cases the caller's text. False for an empty text, another field count, a field
// that is not one number, a negative component or a value that is not finite.
bool ParseDegreesText(CString& text, double& degrees);
// ParseDegreesText into a record (threshold 59.999996); on failure a cleared record with the
// letter N or E.
bool ParseDmsText(const CString& text, sDegMinSec& out, bool latitude);

bool IsValidDmsLatitude(const sDegMinSec& value);
bool IsValidDmsLongitude(const sDegMinSec& value);
bool IsValidLatitude(double degrees);
bool IsValidLongitude(double degrees);

// The three operations of a drop-down list that the format list needs.
class ICoordinateFormatList {
public:
    virtual ~ICoordinateFormatList() = default;
    virtual void ResetContent() = 0;
    // Returns the position of the new entry.
    virtual int AddString(const CString& text) = 0;
    virtual void SetItemData(int index, uintptr_t data) = 0;
};

// Level 0: formats 0, 1, 2; any other level: 5, 0, 6, 1, 7, 2; names in the longitude form,
// with extra precision from level 2 on. A null list is left alone.
void FillCoordinateFormatList(ICoordinateFormatList* list, uint32_t level);
