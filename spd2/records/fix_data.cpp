/*
 * Writes and reads one numbered fix with its time and position, and sets or compares its fields.
 */
#include "spd2/records/fix_data.h"

namespace Vexlo::Spd2 {

void CFixData::serialize_to(IArchive& archive, int32_t) const
{
    archive.write_uint8(2);
    archive.write_int32(fix_number).write_double(time);
    archive.write_double(x).write_double(y).write_double(z);
}

void CFixData::serialize_from(IArchive& archive)
{
    uint8_t version = 0;
    archive.read_uint8(version);
    if (version != 1 && version != 2) {
        archive.fail(7, "SPD FIX");
    }
    archive.read_int32(fix_number).read_double(time);
    // Version 1 has no position, so an object being reused keeps its earlier x, y and z; call
    // Reset first if they must be zero.
    if (version == 2) {
        archive.read_double(x).read_double(y).read_double(z);
    }
}

void CFixData::Set(int32_t number, const CVEXLOTime& t)
{
    Set(number, t.GetTotalSeconds());
}

void CFixData::Set(int32_t number, double total_seconds)
{
    // The position is left alone.
    fix_number = number;
    time = total_seconds;
}

bool CFixData::operator==(const CFixData& other) const
{
    return fix_number == other.fix_number && time == other.time && x == other.x && y == other.y && z == other.z;
}

} // namespace Vexlo::Spd2
