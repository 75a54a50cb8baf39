// The archive form of the object definition record: read in the layouts of versions 3.0, 4.0
// and 5.0 (other versions give the fields the three share), written as version 5.0.
#pragma once

#include "setup/records/def_records.h"

#include <cstdint>

namespace Vexlo {
class IArchive;
}

// Zeroes the record, then reads it; a short archive throws as the archive does.
void ReadObjectDefinition(Vexlo::IArchive& archive, uint8_t major, uint8_t minor, sObjDef& record);
void WriteObjectDefinition(Vexlo::IArchive& archive, const sObjDef& record);
