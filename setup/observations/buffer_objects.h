// Serialised objects in the blocks and ring records of a shared buffer, in two byte forms:
//
// MFC form: exactly the bytes a CArchive writes for the object's Serialize, with no header or
// length. A reader hands the whole block to the archive, which stops where the object ends;
// bytes after it are ignored.
//
// Data-record form: a 40-byte header, then the payload that the record's serialize_to wrote
// (its version first):
//   offset  size  field
//   0       4     record type (int32; GetType)
//   4       4     record version (int32; GetVersion)
//   8       4     id (int32; GetId)
//   12      4     reserved, zero
//   16      16    time: int32 day number, 4 bytes zero, float64 seconds of day (all zero for an
//                 invalid time)
//   32      4     payload length (int32)
//   36      4     reserved, zero
//   40      n     payload
// All little-endian.
//
// Every buffer operation takes a 1-based block number and works under the buffer's lock, which
// the caller holds (shared for reading, exclusive for writing); each first checks that the lock
// is held, that the block exists and, for writing, that the handle is a writer, and returns
// false otherwise. Failures of the archives (short or undecodable data) and of the buffer are
// reported as false; nothing is logged here. A failed write leaves the block or ring as it
// was, except that WriteObjectToBlock and WriteDataToBlock may already have grown the block.
#pragma once

#include "channel/ipc_record_buffer.h"
#include "foundation/time/vexlo_time.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/object.h"
#include "serialization/byte_vector.h"
#include "setup/observations/nivra_data.h"

#include <cstddef>
#include <cstdint>

// The header of the data-record form.
struct ObservationRecordHeader {
    int32_t nType;
    int32_t nVersion;
    int32_t nId;
    uint32_t nReserved1;
    sDaySeconds tTime;
    int32_t nPayloadLength;
    uint32_t nReserved2;
};
static_assert(sizeof(ObservationRecordHeader) == 40 && offsetof(ObservationRecordHeader, nId) == 8 &&
              offsetof(ObservationRecordHeader, tTime) == 16 && offsetof(ObservationRecordHeader, nPayloadLength) == 32);
constexpr size_t kObservationRecordHeaderSize = sizeof(ObservationRecordHeader);

// The header of a record of that payload length.
ObservationRecordHeader MakeObservationRecordHeader(const Vexlo::NIVRa::Data::NIVRaData& record, int32_t payload_length);
// The record's data-record form: the header and the payload; false (bytes emptied) when the
// record cannot be serialised.
bool StoreDataRecord(Vexlo::ByteVector& bytes, const Vexlo::NIVRa::Data::NIVRaData& record);
// Reads the record from everything after a data-record header (`size` bytes at `data`, the
// header included), as from a ring slot. False, with the record partly read, when
// serialize_from fails; false without calling it when there is no payload (40 bytes or fewer).
bool LoadDataRecordPayload(Vexlo::NIVRa::Data::NIVRaData& record, const uint8_t* data, size_t size);
// Reads the record from a block's bytes: the header's payload length must be above 0 and fit
// in the `size` bytes after the header, else false without calling serialize_from.
bool LoadDataRecord(Vexlo::NIVRa::Data::NIVRaData& record, const uint8_t* data, size_t size);

// The MFC form through a memory file over the byte array (growing by grow_bytes); the array
// then holds exactly the bytes written. False on any failure.
bool StoreObjectToBytes(CByteArray& bytes, CObject& object, int grow_bytes);
// True at once for an empty array; false on any failure (the object is then partly loaded).
bool LoadObjectFromBytes(CObject& object, CByteArray& bytes);

// Stores the object and copies its bytes to the start of the block, first growing the block
// to their length when it is smaller. The rest of the block is left as it was.
bool WriteObjectToBlock(CObject& object, CIpcRecordBuffer& buffer, int block, int grow_bytes);
// False for an empty block; else loads the object from the whole block.
bool ReadObjectFromBlock(CObject& object, CIpcRecordBuffer& buffer, int block);

// Writes header and payload to the start of the block (grown to 1.5 times their size first
// when smaller) and sets its record count to 1.
bool WriteDataToBlock(const Vexlo::NIVRa::Data::NIVRaData& record, CIpcRecordBuffer& buffer, int block);
// False for a block under 40 bytes, or whose header gives a payload length of 0 or more than
// the block holds after the header; else reads the record from that payload.
bool ReadDataFromBlock(Vexlo::NIVRa::Data::NIVRaData& record, CIpcRecordBuffer& buffer, int block);
// Adds header and payload as one record of a ring block; the ring's slots grow when the record
// does not fit.
bool WriteDataRingRecord(const Vexlo::NIVRa::Data::NIVRaData& record, CIpcRecordBuffer& buffer, int block);
// Reads ring record `record` (1-based slot) of a ring block whose slots exceed 39 bytes: the
// payload read from slot offset 40 to the slot's end.
bool ReadDataRingRecord(Vexlo::NIVRa::Data::NIVRaData& record, CIpcRecordBuffer& buffer, int block, int record_number);
// Resizes the block to `size` bytes (its record size kept where it fits).
bool GrowBlock(CIpcRecordBuffer& buffer, int block, uint32_t size);
