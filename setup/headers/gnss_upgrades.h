// The GNSS position records of the header list through their kinds (72-byte 73 and 164, 88-byte
// 181, 104-byte 199, 664-byte 205, current 712-byte 258), and small set-up utilities.
//
//   kind      size  layout
//   73, 164   72    int32 x4 at 0, float x3 at 16, name (36) at 28
//   181       88    int32 x4 at 0, int32 x3 at 16 (settings-block arguments), float x3 at 32,
//                   name (36) at 44
//   199       104   int32 x4 at 0, int32 x3 at 16, six 4-byte values at 32, name (36) at 56
//   205       664   int32 x4 at 0, settings block at 16, float x3 at 592, float x3 at 604
//                   (standard deviations in the survey unit), name (37) at 616
//   258       712   int32 mode at 0, 0 at 4, int32 x4 at 8, 0 at 24 and 28, settings block at
//                   32, float x3 at 608, float x3 at 620 (standard deviations in metres),
//                   name (37) at 632
#pragma once

#include <cstdint>

class CHdrList;
class CSysDefList;

// 73 to 205 when no record 73 is linked; otherwise nothing.
void UpgradeGnss73To205(CHdrList& headers);
// 164, 181 and 199 to 205.
void UpgradeGnssTo205(CHdrList& headers);
// 73 and 205 to 258; the number of records converted (see the mode-field rule).
int32_t UpgradeGnssTo258(CHdrList& headers);

// Appends the ASCII logger system (driver 150133) unless the list has one; new_id then gets its
// system id.
void EnsureAsciiLoggerSystem(CSysDefList& systems, int32_t& new_id);

struct sCounterState {
    int32_t nCurrent;
    int32_t nFirst;
    int32_t nSecond;
    int32_t nThird;
};
bool UpdateCounterState(sCounterState& state, int32_t* target, const int32_t* value, int32_t limit, int32_t fallback);
bool UpdateValue(int32_t& value, int32_t* target, const int32_t* new_value);
int32_t MapLegacyCode(int32_t code, bool flag);
