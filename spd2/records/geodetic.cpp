/*
 * Stores the geodetic settings as one run of fields with no tags, so the write and read sides must
 * list them in the same order. Writing uses layout 2 throughout, while reading also takes layout
 * 1.
 */
#include "spd2/records/geodetic.h"

#include "spd2/records/record_io.h"

namespace Vexlo::Spd2 {

namespace {
const char* const kGeodeticTag = "SPD GEODETIC";
} // namespace

void CGeodetic::serialize_to(IArchive& archive, int32_t) const
{
    if (values.size() > 0xFFFF) {
        archive.fail(7, kGeodeticTag);
    }
    archive.write_int32(2);
    write_mfc_string(archive, wkt);
    write_mfc_string(archive, std::string());
    archive.write_double(0.0).write_double(0.0);
    archive.write_double(metres_per_unit);
    write_mfc_string(archive, unit_name);
    archive.write_int32(0);
    // The size check above keeps this cast exact; 65536 values would otherwise be counted as 0.
    archive.write_uint16(static_cast<uint16_t>(values.size()));
    for (double v : values) {
        archive.write_double(v);
    }
}

void CGeodetic::serialize_from(IArchive& archive)
{
    archive.read_int32(version);
    if (version != 1 && version != 2) {
        archive.fail(7, kGeodeticTag);
    }
    read_mfc_string(archive, wkt);
    std::string placeholder;
    read_mfc_string(archive, placeholder);
    double unused = 0.0;
    archive.read_double(unused).read_double(unused);
    if (version == 2) {
        archive.read_double(metres_per_unit);
        read_mfc_string(archive, unit_name);
    }
    int32_t zero = 0;
    archive.read_int32(zero);
    uint16_t count = 0;
    archive.read_uint16(count);
    values.resize(CheckedCount(archive, count, 8, kGeodeticTag));
    for (double& v : values) {
        archive.read_double(v);
    }
}

void CGeodetic::Clear()
{
    // Leaves no values, whereas a new object starts with eight zeros, so the two compare unequal.
    wkt.clear();
    metres_per_unit = 1.0;
    unit_name = "Meters";
    values.clear();
}

bool CGeodetic::operator==(const CGeodetic& other) const
{
    // The version counts here, so equal settings read from layouts 1 and 2 differ.
    return version == other.version && wkt == other.wkt && metres_per_unit == other.metres_per_unit &&
           unit_name == other.unit_name && values == other.values;
}

} // namespace Vexlo::Spd2
