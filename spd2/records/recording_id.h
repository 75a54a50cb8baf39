// Ties a file to its recording: the recording's UUID, the split sequence number of the file
// within a recording split into several files, and whether the file is the last one.
//
// Stored form (21 bytes, no version): 16 bytes of the identifier in the memory layout of a
// Windows GUID (the RFC 4122 bytes with 0-3 reversed, 4-5 swapped and 6-7 swapped); int32 split
// sequence number; bool last of sequence (one byte).
// The host's record (settings block 16, record 1) is the 24-byte sRecordingIdRecord below.
#pragma once

#include "foundation/archive/archive.h"

#include <boost/uuid/uuid.hpp>

#include <cstddef>
#include <cstdint>

namespace Vexlo::Spd2 {

// The host's recording-identifier record; little-endian, no padding inside.
struct sRecordingIdRecord {
    uint32_t data1 = 0; // the GUID: three numbers and eight bytes
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
    int32_t split_sequence = 0;
    uint8_t last = 0;
    uint8_t padding[3] = {};
};
static_assert(sizeof(sRecordingIdRecord) == 24);
static_assert(offsetof(sRecordingIdRecord, data4) == 8 && offsetof(sRecordingIdRecord, split_sequence) == 16);
static_assert(offsetof(sRecordingIdRecord, last) == 20);

class RecordingId : public ISerializable {
public:
    RecordingId() = default;
    // The GUID's numbers are turned into RFC byte order; the rest is copied.
    explicit RecordingId(const sRecordingIdRecord& record);

    // The 21 bytes above; the version argument is not used.
    void serialize_to(IArchive& archive, int32_t version) const override;
    void serialize_from(IArchive& archive) override;

    // A new random (version 4) identifier from the operating system's generator, sequence
    // number 1, last of sequence. The generator's failure arrives as the UUID library's
    // exception.
    static RecordingId Generate();
    // The identifier of this file of the recording: nil for a nil identifier or sequence 0,
    // the identifier for sequence 1, else the name-based (version 5, SHA-1) UUID with the
    // identifier as namespace and the sequence number's four bytes, little-endian, as name.
    boost::uuids::uuid GetSequenceUuid() const;

    bool operator==(const RecordingId& other) const
    {
        return identifier == other.identifier && split_sequence == other.split_sequence && last == other.last;
    }
    bool operator!=(const RecordingId& other) const { return !(*this == other); }

    boost::uuids::uuid identifier{}; // RFC 4122 byte order
    int32_t split_sequence = 0;
    bool last = false;
};

} // namespace Vexlo::Spd2
