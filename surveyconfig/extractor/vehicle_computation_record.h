// The per-vehicle computation record that a database setup's block 34 ("computation
// definitions") ends with, one per vehicle, in the form of a record version V (3, 4 or 5).
// Only the items below are kept; the others are read and dropped. Items in stored order:
//
//   item                                                         versions
//   int32 vehicle id                                             3, 4, 5
//   ten int32 codes A, ten codes B, ten codes C (raw 40 each)    3, 4, 5
//   int32 tide strategy id, int32, float32, int32, raw 16,
//     raw 1044                                                   3, 4
//   raw 40, its first int32 the tide strategy id                 5
//   four int32, two float64 (the second the value), five int32,
//     raw 40, three int32 (the third the int32 setting),
//     float32 setting A                                          3, 4, 5
//   uint8 byte setting                                           3, 4
//   int32, its low byte the byte setting                         5
//   float32 setting B, five int32                                3, 4, 5
//   raw 3, raw 36                                                3
//   float32, int32, int32, raw 3, raw 24                         4
//   raw 32                                                       5
// A record of another version holds nothing.
#pragma once

#include "foundation/archive/archive.h"

#include <cstdint>

namespace Vexlo::SurveyConfig {

struct VehicleComputationRecord {
    int32_t vehicle_id = 0;
    int32_t codes_a[10] = {};
    int32_t codes_b[10] = {};
    int32_t codes_c[10] = {};
    int32_t tide_strategy_id = 0;
    double value = 0.0;
    int32_t int_setting = 0;
    float float_setting_a = 0.0f;
    uint8_t byte_setting = 0;
    float float_setting_b = 0.0f;
};

// Stored bytes of one record of the version; 0 for a version without a form.
uint32_t VehicleComputationRecordSize(int32_t version);

// Reads one record of the version; the archive fails (code 7) when the data end first.
VehicleComputationRecord ReadVehicleComputationRecord(IArchive& archive, int32_t version);

} // namespace Vexlo::SurveyConfig
