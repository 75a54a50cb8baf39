#include "spd2/records/raw_footprint_collection.h"

#include "spd2/records/record_io.h"

namespace Vexlo::Spd2 {

namespace {
const char* const kRawFootprintTag = "SPD PING RAW FOOTPRINT";
// Stored bytes of one footprint: raw layout 1 holds 17, layouts 2 and the columns 19.
constexpr uint64_t kBytesV1 = 17;
constexpr uint64_t kBytesV2 = 19;
} // namespace

void CRawFootPrintCollection::serialize_to(IArchive& archive, int32_t version) const
{
    if (version == 0) {
        version = kCurrentVersion;
    }
    if (version < 1 || version > 3) {
        archive.fail(0, kRawFootprintTag);
    }
    archive.write_uint8(static_cast<uint8_t>(version));
    archive.write_double(time);
    archive.write_uint32(ping_id);
    archive.write_int32(static_cast<int32_t>(footprints.size()));
    if (version < 3) {
        for (const RawFootprint& footprint : footprints) {
            footprint.serialize_to(archive, version);
        }
        return;
    }
    const size_t n = footprints.size();
    write_byte_rows(archive, n, 9, [&](size_t i) { return footprints[i].Offsets().bytes; });
    write_column<int16_t>(archive, n, [&](size_t i) { return footprints[i].beam_angle; });
    write_column<int16_t>(archive, n, [&](size_t i) { return footprints[i].tilt_angle; });
    write_column<int16_t>(archive, n, [&](size_t i) { return footprints[i].roll; });
    write_column<uint32_t>(archive, n, [&](size_t i) { return footprints[i].travel_time; });
}

void CRawFootPrintCollection::serialize_from(IArchive& archive)
{
    uint8_t version = 0;
    archive.read_uint8(version);
    if (version < 1 || version > 3) {
        archive.fail(0, kRawFootprintTag);
    }
    archive.read_double(time);
    archive.read_uint32(ping_id);
    int32_t count = 0;
    archive.read_int32(count);
    const size_t n = CheckedCount(archive, count, version == 1 ? kBytesV1 : kBytesV2, kRawFootprintTag);
    footprints.resize(n);
    if (version < 3) {
        for (RawFootprint& footprint : footprints) {
            footprint.serialize_from(archive, version);
        }
        return;
    }
    for (RawFootprint& footprint : footprints) {
        archive.read_bytes(footprint.MutableOffsets().bytes, 9);
    }
    for (RawFootprint& footprint : footprints) {
        archive.read_int16(footprint.beam_angle);
    }
    for (RawFootprint& footprint : footprints) {
        archive.read_int16(footprint.tilt_angle);
    }
    for (RawFootprint& footprint : footprints) {
        archive.read_int16(footprint.roll);
    }
    for (RawFootprint& footprint : footprints) {
        archive.read_uint32(footprint.travel_time);
    }
}

void CRawFootPrintCollection::Clear()
{
    time = 0.0;
    ping_id = 0;
    footprints.clear();
}

void CRawFootPrintCollection::EraseAt(size_t index)
{
    if (index < footprints.size()) {
        footprints.erase(footprints.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

const RawFootprint& CRawFootPrintCollection::At(size_t index) const
{
    // One shared new footprint rather than one per collection: a ping holds a collection.
    static const RawFootprint kNew;
    return index < footprints.size() ? footprints[index] : kNew;
}

bool CRawFootPrintCollection::operator==(const CRawFootPrintCollection& other) const
{
    return time == other.time && ping_id == other.ping_id && footprints == other.footprints;
}

} // namespace Vexlo::Spd2
