// The records of the database setup that the dredge-head models and the dredge bays read, and
// the view of the setup they read them through (implemented over the setup's header-record
// list and node definitions).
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
#include <vector>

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

// Record ids and sizes of the other records read here.
constexpr int32_t dredge_bay_rec_id = 217;
constexpr size_t dredge_bay_record_size = 200;
constexpr size_t node_record_size = 128;

class IDredgingSetupRecords {
public:
    virtual ~IDredgingSetupRecords() = default;
    // Copies of every header record of that record id, in list order, each exactly size bytes
    // (a shorter stored record padded with zeros, a longer one cut).
    virtual std::vector<std::vector<uint8_t>> HeaderRecords(int32_t rec_id, size_t size) const = 0;
    // The first node definition (128 bytes) whose link number (int32 at 4) equals link; null
    // for a link of 0 or less or when none matches. Valid while the setup lives.
    virtual const uint8_t* FindNodeByLink(int32_t link) const = 0;
    // The first node definition of the object (int32 at 80) whose three offsets (doubles at
    // 88, 96, 104) are all 0.0; null for an object of 0 or less or when none matches.
    virtual const uint8_t* FindReferenceNode(int32_t object) const = 0;
};

} // namespace Vexlo::Dredging
