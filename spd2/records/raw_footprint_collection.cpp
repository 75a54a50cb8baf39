/*
 * Writes and reads the footprints of a ping, either one after another or as columns that hold one
 * field for the whole list. A common header of version, time, ping id and count comes first, and
 * the version then picks the layout. Columns are read by one of three routes, depending on whether
 * the archive stores numbers as raw bytes and on how many footprints there are. The routes must
 * agree on column order and widths with the writer, so a change to the layout touches all of them.
 */
#include "spd2/records/raw_footprint_collection.h"

#include "spd2/records/record_io.h"

#include <algorithm>
#include <cstring>

namespace Vexlo::Spd2 {

namespace {
const char* const kRawFootprintTag = "SPD PING RAW FOOTPRINT";
// Stored bytes of one footprint: raw layout 1 holds 17, layouts 2 and the columns 19.
constexpr uint64_t kBytesV1 = 17;
// In the column layout the 19 bytes are 9 for the offsets, 2 each for beam angle, tilt angle and
// roll, and 4 for the travel time.
constexpr uint64_t kBytesV2 = 19;
} // namespace

void CRawFootPrintCollection::serialize_to(IArchive& archive, int32_t version) const
{
    // Must come before the range check and the version byte, so that 0 is not refused and the
    // packet carries the real number. The reader does not accept a stored 0.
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
    // The order of these five columns is part of the format; the reader works out its byte
    // positions from it.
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
    // Checked before the resize, so a count too large for the packet does not set the size of the
    // list. With 38 bytes left, version 3 allows 2 footprints and refuses 3, which need 57.
    const size_t n = CheckedCount(archive, count, version == 1 ? kBytesV1 : kBytesV2, kRawFootprintTag);
    footprints.resize(n);
    if (version < 3) {
        for (RawFootprint& footprint : footprints) {
            footprint.serialize_from(archive, version);
        }
        return;
    }
    if (archive.numbers_are_raw_bytes()) {
        // The numbers are their little-endian bytes: the columns of up to kInOneRead footprints
        // (a model load reads a packet of a few per ping) in one read, those of more column by
        // column through the same buffer in chunks, instead of one call per value.
        constexpr size_t kInOneRead = 128;
        // Sized for 128 whole footprints, 2432 bytes. That is also enough for a chunk of any
        // single column, the widest of which takes 9 bytes per footprint.
        uint8_t buffer[kInOneRead * kBytesV2];
        if (n <= kInOneRead) {
            archive.read_bytes(buffer, static_cast<int32_t>(n * kBytesV2));
            for (size_t j = 0; j < n; ++j) {
                RawFootprint& f = footprints[j];
                std::memcpy(f.MutableOffsets().bytes, buffer + 9 * j, 9);
                // A column starts where the widths before it, times n, end. For n = 3 the columns
                // start at bytes 0, 27, 33, 39 and 45 and end at 57, so the roll of footprint 1 is
                // at 39 + 2 = 41.
                f.beam_angle = StoredNumber<int16_t>(buffer, 9 * n + 2 * j);
                f.tilt_angle = StoredNumber<int16_t>(buffer, 11 * n + 2 * j);
                f.roll = StoredNumber<int16_t>(buffer, 13 * n + 2 * j);
                f.travel_time = StoredNumber<uint32_t>(buffer, 15 * n + 4 * j);
            }
            return;
        }
        // Reads one whole column, handing take the footprint and its bytes. For n = 300 it reads
        // 128, 128 and 44 items. Every call moves the archive on to the next column, so the calls
        // below must stay in column order.
        const auto chunks = [&](size_t item_bytes, auto&& take) {
            for (size_t at = 0; at < n; at += kInOneRead) {
                const size_t count = std::min(kInOneRead, n - at);
                archive.read_bytes(buffer, static_cast<int32_t>(count * item_bytes));
                for (size_t j = 0; j < count; ++j) {
                    take(footprints[at + j], buffer + j * item_bytes);
                }
            }
        };
        chunks(9, [](RawFootprint& f, const uint8_t* bytes) { std::memcpy(f.MutableOffsets().bytes, bytes, 9); });
        chunks(2, [](RawFootprint& f, const uint8_t* bytes) { f.beam_angle = StoredNumber<int16_t>(bytes, 0); });
        chunks(2, [](RawFootprint& f, const uint8_t* bytes) { f.tilt_angle = StoredNumber<int16_t>(bytes, 0); });
        chunks(2, [](RawFootprint& f, const uint8_t* bytes) { f.roll = StoredNumber<int16_t>(bytes, 0); });
        chunks(4, [](RawFootprint& f, const uint8_t* bytes) { f.travel_time = StoredNumber<uint32_t>(bytes, 0); });
        return;
    }
    // Here the archive's numbers are not plain little-endian bytes, so every value goes through
    // the archive's own typed read, still column by column.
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
    // With the list emptied, the next read starts from new footprints, so no resolution code from
    // an earlier ping is carried into a version 3 packet.
    footprints.clear();
}

void CRawFootPrintCollection::EraseAt(size_t index)
{
    // An index past the end is ignored. Later footprints move down by one: erasing index 2 of 5
    // puts the old 3 and 4 at 2 and 3, so indices held elsewhere no longer match.
    if (index < footprints.size()) {
        footprints.erase(footprints.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

const RawFootprint& CRawFootPrintCollection::At(size_t index) const
{
    // One shared new footprint rather than one per collection: a ping holds a collection.
    static const RawFootprint kNew;
    // A reference into the list is valid only until the list is resized or erased from, while the
    // shared new footprint lives until the program ends.
    return index < footprints.size() ? footprints[index] : kNew;
}

bool CRawFootPrintCollection::operator==(const CRawFootPrintCollection& other) const
{
    return time == other.time && ping_id == other.ping_id && footprints == other.footprints;
}

} // namespace Vexlo::Spd2
