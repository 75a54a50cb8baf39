/*
 * Moves an object definition between its struct and an archive one field at a time, in a fixed
 * order with no tags or lengths, so each read must match its write in place and width. The reader
 * branches on the version where the layouts differ; the writer has one path. Neither function
 * touches nSize, byVersion, bySubVersion, the two flags, szName or nRefNodeId, so after a read
 * these are zero and the caller has to fill them.
 */
#include "setup/records/obj_def_archive.h"

#include "foundation/archive/archive.h"

#include <cstring>

using Vexlo::IArchive;

namespace {

// The scratch buffer is as large as the biggest count passed below, 1044; a larger count would
// write past its end.
void Skip(IArchive& archive, int32_t count)
{
    uint8_t scratch[1044];
    archive.read_bytes(scratch, count);
}

void ReadInts(IArchive& archive, int32_t* values, int count)
{
    for (int i = 0; i < count; ++i) {
        archive.read_int32(values[i]);
    }
}

void WriteInts(IArchive& archive, const int32_t* values, int count)
{
    for (int i = 0; i < count; ++i) {
        archive.write_int32(values[i]);
    }
}

} // namespace

void ReadObjectDefinition(Vexlo::IArchive& archive, uint8_t major, uint8_t minor, sObjDef& record)
{
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    const bool v3 = major == 3 && minor == 0;
    const bool v4 = major == 4 && minor == 0;
    const bool v5 = major == 5 && minor == 0;
    archive.read_int32(record.nObjectId);
    ReadInts(archive, record.anList1, 10);
    ReadInts(archive, record.anList2, 10);
    ReadInts(archive, record.anList3, 10);
    if (v3 || v4) {
        // Versions 3 and 4 hold four single values here, of which the first becomes anList4[0];
        // the other nine entries stay zero. The 1060 bytes after them are read only to reach
        // nAttr1.
        int32_t first = 0;
        int32_t second = 0;
        float third = 0.0f;
        int32_t fourth = 0;
        archive.read_int32(first).read_int32(second).read_float(third).read_int32(fourth);
        record.anList4[0] = first;
        Skip(archive, 16);
        Skip(archive, 1044);
    } else if (v5) {
        ReadInts(archive, record.anList4, 10);
    }
    archive.read_int32(record.nAttr1).read_int32(record.nAttr2).read_int32(record.nAttr3).read_int32(record.nAttr4);
    archive.read_double(record.dAttr1).read_double(record.dAttr2);
    archive.read_int32(record.nOrder).read_int32(record.nAttr5).read_int32(record.nAttr6).read_int32(record.nAttr7);
    archive.read_int32(record.nAttr8);
    archive.read_bytes(record.abyAttr, sizeof record.abyAttr);
    archive.read_int32(record.nType).read_int32(record.nAttr9).read_int32(record.nAttr10);
    archive.read_float(record.fAirPressure);
    if (v3 || v4) {
        // The older layouts store one unsigned byte, so nAttr11 ends up between 0 and 255.
        uint8_t value = 0;
        archive.read_uint8(value);
        record.nAttr11 = value;
    } else if (v5) {
        archive.read_int32(record.nAttr11);
    }
    archive.read_float(record.fWaterDensity);
    ReadInts(archive, record.anAttr, 5);
    if (v3) {
        Skip(archive, 3);
        Skip(archive, 36);
    } else if (v4) {
        // These three values are read and dropped. Both old tails leave abyReserved zero.
        float f = 0.0f;
        int32_t a = 0;
        int32_t b = 0;
        archive.read_float(f).read_int32(a).read_int32(b);
        Skip(archive, 3);
        Skip(archive, 24);
    } else if (v5) {
        archive.read_bytes(record.abyReserved, sizeof record.abyReserved);
    }
}

// Writes no version itself: the caller must keep 5 and 0 with the data, or ReadObjectDefinition
// will take another branch.
void WriteObjectDefinition(Vexlo::IArchive& archive, const sObjDef& record)
{
    archive.write_int32(record.nObjectId);
    WriteInts(archive, record.anList1, 10);
    WriteInts(archive, record.anList2, 10);
    WriteInts(archive, record.anList3, 10);
    WriteInts(archive, record.anList4, 10);
    archive.write_int32(record.nAttr1).write_int32(record.nAttr2).write_int32(record.nAttr3).write_int32(record.nAttr4);
    archive.write_double(record.dAttr1).write_double(record.dAttr2);
    archive.write_int32(record.nOrder).write_int32(record.nAttr5).write_int32(record.nAttr6).write_int32(record.nAttr7);
    archive.write_int32(record.nAttr8);
    archive.write_bytes(record.abyAttr, sizeof record.abyAttr);
    archive.write_int32(record.nType).write_int32(record.nAttr9).write_int32(record.nAttr10);
    archive.write_float(record.fAirPressure);
    archive.write_int32(record.nAttr11);
    archive.write_float(record.fWaterDensity);
    WriteInts(archive, record.anAttr, 5);
    archive.write_bytes(record.abyReserved, sizeof record.abyReserved);
}
