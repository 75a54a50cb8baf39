/*
 * Converts a recording identifier between the host record's integers, the RFC byte order held in
 * memory and the GUID layout in the archive. Both archive directions apply the same swap to a
 * local array, so the member itself stays in RFC order. The identifier of a single split file is
 * computed on demand rather than stored.
 */
#include "spd2/records/recording_id.h"

#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/random_generator.hpp>

#include <algorithm>

namespace Vexlo::Spd2 {

namespace {

// RFC order to the GUID memory layout and back (the same swap both ways).
void swap_guid_fields(uint8_t bytes[16])
{
    std::reverse(bytes, bytes + 4);
    std::swap(bytes[4], bytes[5]);
    std::swap(bytes[6], bytes[7]);
}

} // namespace

RecordingId::RecordingId(const sRecordingIdRecord& record)
    : split_sequence(record.split_sequence), last(record.last != 0)
{
    uint8_t* b = identifier.data;
    // Shifting out the high byte first makes the result independent of the host's byte order:
    // data1 0x00112233 gives the bytes 00 11 22 33.
    b[0] = static_cast<uint8_t>(record.data1 >> 24);
    b[1] = static_cast<uint8_t>(record.data1 >> 16);
    b[2] = static_cast<uint8_t>(record.data1 >> 8);
    b[3] = static_cast<uint8_t>(record.data1);
    b[4] = static_cast<uint8_t>(record.data2 >> 8);
    b[5] = static_cast<uint8_t>(record.data2);
    b[6] = static_cast<uint8_t>(record.data3 >> 8);
    b[7] = static_cast<uint8_t>(record.data3);
    std::copy(record.data4, record.data4 + 8, b + 8);
}

void RecordingId::serialize_to(IArchive& archive, int32_t) const
{
    uint8_t bytes[16];
    std::copy(identifier.begin(), identifier.end(), bytes);
    swap_guid_fields(bytes);
    archive.write_bytes(bytes, 16);
    archive.write_int32(split_sequence);
    archive.write_bool(last);
}

void RecordingId::serialize_from(IArchive& archive)
{
    // Everything is read into locals and assigned at the end, so a read that throws leaves the
    // object unchanged.
    uint8_t bytes[16];
    archive.read_bytes(bytes, 16);
    int32_t sequence = 0;
    bool is_last = false;
    archive.read_int32(sequence);
    archive.read_bool(is_last);
    swap_guid_fields(bytes);
    std::copy(bytes, bytes + 16, identifier.begin());
    split_sequence = sequence;
    last = is_last;
}

RecordingId RecordingId::Generate()
{
    boost::uuids::random_generator_pure generate; // the operating system's entropy source
    RecordingId id;
    id.identifier = generate();
    id.split_sequence = 1;
    id.last = true;
    return id;
}

boost::uuids::uuid RecordingId::GetSequenceUuid() const
{
    if (identifier.is_nil() || split_sequence == 0) {
        return boost::uuids::uuid{};
    }
    if (split_sequence == 1) {
        return identifier;
    }
    // Sequence 2 gives the name bytes 02 00 00 00. This order is part of the result: another one
    // would yield different identifiers for the same files.
    const auto n = static_cast<uint32_t>(split_sequence);
    const uint8_t name[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                             static_cast<uint8_t>(n >> 24)};
    boost::uuids::name_generator_sha1 generate(identifier);
    return generate(name, sizeof name);
}

} // namespace Vexlo::Spd2
