// The echosounder DTM definition record's three forms as the set-up record helpers exchange them:
// the 568-byte common form (each switch of the flag word a field of its own), the 768-byte
// version 1 and the 968-byte version 2 (the current sEsDtmDef, with the switches packed into its
// flag word at offset 960; the version is the uint16 at offset 4). Each conversion reads its
// source only and overwrites its whole target; the steps are those of the database set-up's
// layout conversions.
#pragma once

#include "setup/records/def_records.h"

#include <cstdint>

// The 568-byte common form of a version 1 (768-byte) or version 2 (968-byte) record, chosen by
// `version`. 0 on success; for a record of another version, its version minus `version`
// (never 0), with nothing written. Any other `version` gives -1.
int32_t EsDtmDefinitionToCommon(uint8_t* common, const uint8_t* source, int32_t version);
// The 768-byte version 1 record of a common-form one: the switches packed into its flag word.
void EsDtmDefinitionFromCommon(uint8_t* version1, const uint8_t* common);
// A version 2 record as version 1; 0 on success, non-zero (nothing written) when the source is
// not of version 2. The fields that only version 2 has are dropped.
int32_t EsDtmDefinitionV2ToV1(uint8_t* version1, const sEsDtmDef& source);
