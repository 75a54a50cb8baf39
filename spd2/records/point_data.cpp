/*
 * Writes and reads one sounding, and converts positions from doubles to whole hundredths. Writing
 * has one layout, while reading also takes the older one and converts its wider fields to the
 * present ones. Both reading branches fill a local record that replaces this one at the end. The
 * status word is independent of the positions: SetPosition leaves it alone, and RecomputeFlags has
 * to be called separately after its bits change.
 */
#include "spd2/records/point_data.h"

#include "foundation/time/vexlo_time.h"
#include "spd2/records/record_io.h"

#include <algorithm>

namespace Vexlo::Spd2 {

void CPointData::serialize_to(IArchive& archive, int32_t) const
{
    archive.write_uint8(2);
    archive.write_double(time);
    archive.write_uint8(system_number).write_uint8(transducer_number);
    archive.write_int16(number);
    for (int32_t v : raw) {
        archive.write_int32(v);
    }
    for (int32_t v : validated) {
        archive.write_int32(v);
    }
    archive.write_int16(tide);
    archive.write_uint32(status);
}

void CPointData::serialize_from(IArchive& archive)
{
    CPointData read;
    uint8_t version = 0;
    archive.read_uint8(version);
    if (version == 2) {
        archive.read_double(read.time);
        archive.read_uint8(read.system_number).read_uint8(read.transducer_number);
        archive.read_int16(read.number);
        for (int32_t& v : read.raw) {
            archive.read_int32(v);
        }
        for (int32_t& v : read.validated) {
            archive.read_int32(v);
        }
        archive.read_int16(read.tide);
        archive.read_uint32(read.status);
    } else if (version == 1) {
        // These bytes are not used but must be consumed, or the time record behind them would be
        // read from the wrong place.
        uint8_t unused[3];
        archive.read_bytes(unused, 3);
        CVEXLOTime when;
        when.serialize_from(archive);
        read.time = when.GetTotalSeconds();
        int32_t system = 0;
        uint32_t transducer = 0;
        int32_t number = 0;
        archive.read_int32(system).read_uint32(transducer).read_int32(number);
        read.system_number = static_cast<uint8_t>(system);
        // The remainder is cut to its low byte: id 20300 gives 300, which is stored as 44.
        read.transducer_number = static_cast<uint8_t>(transducer % 10000);
        read.number = static_cast<int16_t>(number);
        // Values 0 to 2 are the raw position, 3 to 5 the validated one and 8 the tide; 6 and 7 are
        // read just to get past them.
        double values[9] = {};
        for (double& v : values) {
            archive.read_double(v);
        }
        for (int i = 0; i < 3; ++i) {
            // Truncation drops the rest toward zero: 12.349 becomes 1234 and -12.349 becomes
            // -1234.
            read.raw[i] = TruncToInt32(values[i] * 100.0);
            read.validated[i] = TruncToInt32(values[3 + i] * 100.0);
        }
        read.tide = static_cast<int16_t>(TruncToInt32(values[8] * 100.0));
        archive.read_uint32(read.status);
    } else {
        archive.fail(7, "SPD Point data");
    }
    *this = read;
}

void CPointData::SetPosition(uint32_t which, double x, double y, double z)
{
    // The two bits are tested independently, so 3 sets both positions and 0 changes nothing.
    if ((which & 1) != 0) {
        raw[0] = TruncToInt32(x * 100.0);
        raw[1] = TruncToInt32(y * 100.0);
        raw[2] = TruncToInt32(z * 100.0);
    }
    if ((which & 2) != 0) {
        validated[0] = TruncToInt32(x * 100.0);
        validated[1] = TruncToInt32(y * 100.0);
        validated[2] = TruncToInt32(z * 100.0);
    }
}

void CPointData::RecomputeFlags()
{
    // The mask 0x30000 covers 0x10000 and 0x20000 together. A status of 0 becomes 0x40000, and
    // 0x50000 becomes 0x10000; other bits stay as they are.
    if ((status & 0x30000) == 0) {
        status |= 0x40000;
    } else {
        status &= ~0x40000u;
    }
}

bool CPointData::operator==(const CPointData& other) const
{
    // Times are compared exactly, without a tolerance, so a record whose time is NaN differs even
    // from itself.
    return time == other.time && system_number == other.system_number &&
           transducer_number == other.transducer_number && number == other.number &&
           std::equal(std::begin(raw), std::end(raw), std::begin(other.raw)) &&
           std::equal(std::begin(validated), std::end(validated), std::begin(other.validated)) &&
           tide == other.tide && status == other.status;
}

} // namespace Vexlo::Spd2
