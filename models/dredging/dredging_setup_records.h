// The header records of the database setup that the dredge-head models read and write.
//
// Head-model header, header record 208 (112 bytes), the fields used here:
//   OFFSET SIZE  CONTENT
//        4    4  int32    model id
//        8    4  int32    rows
//       12    4  int32    columns
//       16    4  float    cell size along Y (row spacing)
//       20    4  float    cell size along X (column spacing)
//       24    4  float    a value carried with the model
//       28   32  char[32] name, zero-terminated
// Head-model cell, header record 210 (64 bytes): int32 model id at 4, int32 row at 8, int32
// column at 12, float value at 16, int32 flags at 20.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vexlo::Dredging {

struct HeadModelHeaderRecord {
    static constexpr int32_t rec_id = 208;

    int32_t Reserved0;
    int32_t ModelId;
    int32_t Rows;
    int32_t Columns;
    float CellSizeY;
    float CellSizeX;
    float Extra;
    char Name[32];
    uint8_t Reserved60[52];
};
static_assert(sizeof(HeadModelHeaderRecord) == 112);
static_assert(offsetof(HeadModelHeaderRecord, ModelId) == 4 && offsetof(HeadModelHeaderRecord, Rows) == 8
              && offsetof(HeadModelHeaderRecord, Columns) == 12 && offsetof(HeadModelHeaderRecord, CellSizeY) == 16
              && offsetof(HeadModelHeaderRecord, CellSizeX) == 20 && offsetof(HeadModelHeaderRecord, Extra) == 24
              && offsetof(HeadModelHeaderRecord, Name) == 28);

struct sH951n {
    static constexpr int32_t rec_id = 210;

    int32_t Reserved0;
    int32_t ModelId;
    int32_t Row;
    int32_t Column;
    float Value;
    int32_t Flags;
    uint8_t Reserved24[40];
};
static_assert(sizeof(sH951n) == 64);
static_assert(offsetof(sH951n, ModelId) == 4 && offsetof(sH951n, Row) == 8 && offsetof(sH951n, Column) == 12
              && offsetof(sH951n, Value) == 16 && offsetof(sH951n, Flags) == 20);

// The bay record (header record 217) and its size.
constexpr int32_t dredge_bay_rec_id = 217;
constexpr size_t dredge_bay_record_size = 200;

} // namespace Vexlo::Dredging
