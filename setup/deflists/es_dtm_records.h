// The three layouts of the echosounder DTM definition record: 568 bytes (set-up versions up to
// 14), 768 bytes (versions 15 to 21) and the current 968 bytes (sEsDtmDef). Each conversion is
// a pure transformation of bytes: the source is only read, the target overwritten completely.
//
// The upgrades move every field of an older layout to its place in the current one and fold
// the older layouts' separate switches into the current flag word (offset 960). The downgrades,
// used when an older block layout is written, are their exact inverses: every field that the
// older layout holds goes back to its place, the flag bits back into their switches (1 when set,
// 0 when clear); fields that only the current layout has are dropped.
#pragma once

#include "setup/records/def_records.h"

#include <cstddef>
#include <cstdint>

constexpr size_t kEsDtmDefSize568 = 568;
constexpr size_t kEsDtmDefSize768 = 768;

// A 768-byte record: size 768 at 0, uint16 1 at 4, everything after zero.
void InitEsDtmDef768(uint8_t* record);
// A current record from a 568-byte one.
void UpgradeEsDtmDef568(sEsDtmDef& target, const uint8_t* source);
// A current record from a 768-byte one.
void UpgradeEsDtmDef768(sEsDtmDef& target, const uint8_t* source);
// The older layouts from a current record; 0 on success, non-zero (and nothing written) for a
// source whose layout version (uint16 at 4) is not 2.
int ConvertEsDtmDef968To568(uint8_t* target, const sEsDtmDef& source);
int ConvertEsDtmDef968To768(uint8_t* target, const sEsDtmDef& source);
