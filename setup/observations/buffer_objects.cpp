/*
 * Moves serialised objects between memory and the blocks of a shared buffer. Writers serialise
 * into a private byte array first and touch the block only once that has succeeded; readers of MFC
 * objects and of ring slots likewise copy the bytes out before decoding, while a plain data record
 * is decoded from the block's own bytes. Block and record numbers are 1-based at this interface
 * and are lowered by one for the calls on the buffer beneath. The caller must already hold the
 * buffer's lock, since the functions here test it but do not take it.
 */
#include "setup/observations/buffer_objects.h"

#include "foundation/files/byte_array_file.h"
#include "platform/mfc/archive.h"
#include "platform/mfc/exceptions.h"
#include "serialization/byte_vector_archive.h"

#include <cstring>
#include <exception>
#include <limits>

using Vexlo::NIVRa::Data::NIVRaData;

namespace {

// The lock held, the block number valid and, for writing, a writer's handle.
bool usable(CIpcRecordBuffer& buffer, int block, bool writing)
{
    // The order matters: the block count is read only once the lock is known to be held, because
    // another process could otherwise change it during the test.
    auto& m = buffer.Buffer();
    if (!m.IsLocked() || (writing && !buffer.IsWriter())) {
        return false;
    }
    return block >= 1 && block <= m.GetBlockCount();
}

// Runs `work`, turning the archive, file and buffer failures into false.
template <typename Work> bool guarded(Work work)
{
    // MFC exceptions arrive as pointers and must be deleted here or they would leak. An exception
    // of a type not listed passes on to the caller.
    try {
        return work();
    } catch (const Vexlo::IArchiveException&) {
        return false;
    } catch (CException* e) {
        e->Delete();
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

namespace {

// The record's data-record form, when the buffer may be written.
bool stored_for_writing(CIpcRecordBuffer& buffer, int block, const NIVRaData& record, Vexlo::ByteVector& bytes)
{
    // The buffer is tested first, so a record is not serialised for a block that cannot take it;
    // `bytes` is then left untouched.
    return usable(buffer, block, true) && StoreDataRecord(bytes, record);
}

} // namespace

ObservationRecordHeader MakeObservationRecordHeader(const NIVRaData& record, int32_t payload_length)
{
    // Value-initialised, so the reserved fields are zero and an invalid time stays all zero.
    ObservationRecordHeader h{};
    h.nType = record.GetType();
    h.nVersion = record.GetVersion();
    h.nId = record.GetId();
    const CVEXLOTime time = record.GetTime();
    if (time.IsValid()) {
        h.tTime.day = time.GetDay();
        h.tTime.seconds = time.GetSeconds();
    }
    h.nPayloadLength = payload_length;
    return h;
}

bool StoreDataRecord(Vexlo::ByteVector& bytes, const NIVRaData& record)
{
    // Emptied before anything can fail, so that a false return does not leave an earlier record's
    // bytes behind.
    bytes.clear();
    Vexlo::ByteVector payload;
    const bool stored = guarded([&] {
        Vexlo::ByteVectorArchive archive(payload);
        record.serialize_to(archive, 0);
        // Keeps header and payload together within an int32: the largest payload accepted is
        // 2147483647 - 40 = 2147483607 bytes. The later casts of these sizes to int32_t rely on
        // this.
        return payload.size() <= static_cast<size_t>(std::numeric_limits<int32_t>::max()) - kObservationRecordHeaderSize;
    });
    if (!stored) {
        return false;
    }
    // Serialised first, so that the header can state the payload's length.
    const ObservationRecordHeader header = MakeObservationRecordHeader(record, static_cast<int32_t>(payload.size()));
    bytes.resize(kObservationRecordHeaderSize + payload.size());
    std::memcpy(bytes.data(), &header, sizeof header);
    if (!payload.empty()) {
        std::memcpy(bytes.data() + kObservationRecordHeaderSize, payload.data(), payload.size());
    }
    return true;
}

bool LoadDataRecordPayload(NIVRaData& record, const uint8_t* data, size_t size)
{
    if (!data || size <= kObservationRecordHeaderSize) {
        return false;
    }
    return guarded([&] {
        // Takes everything after the header and does not consult the header's payload length. For
        // a ring slot this can include bytes past the end of the record, so serialize_from has to
        // stop by itself.
        Vexlo::ByteVector payload(data + kObservationRecordHeaderSize, data + size);
        Vexlo::ByteVectorArchive archive(payload);
        record.serialize_from(archive);
        return true;
    });
}

bool LoadDataRecord(NIVRaData& record, const uint8_t* data, size_t size)
{
    if (!data || size < kObservationRecordHeaderSize) {
        return false;
    }
    ObservationRecordHeader header;
    std::memcpy(&header, data, sizeof header);
    // The payload length comes from outside: only what the bytes hold is copied.
    if (header.nPayloadLength <= 0 ||
        static_cast<size_t>(header.nPayloadLength) > size - kObservationRecordHeaderSize) {
        return false;
    }
    // Passes the stated length, not the block's size, so spare bytes stay out of the archive: in a
    // 210-byte block with a payload length of 100, only the first 140 bytes are handed on.
    return LoadDataRecordPayload(record, data, kObservationRecordHeaderSize + static_cast<size_t>(header.nPayloadLength));
}

bool StoreObjectToBytes(CByteArray& bytes, CObject& object, int grow_bytes)
{
    return guarded([&] {
        // A grow_bytes of zero or less falls back to steps of 1024 bytes.
        CByteArrayFile file(bytes, static_cast<UINT>(grow_bytes > 0 ? grow_bytes : 1024));
        {
            // The archive buffers its output, so it is closed, and goes out of scope, before the
            // file lets go of the array; detaching earlier would lose the bytes not yet flushed.
            CArchive archive(&file, CArchive::store, 4096);
            object.Serialize(archive);
            archive.Close();
        }
        file.Detach();
        return true;
    });
}

bool LoadObjectFromBytes(CObject& object, CByteArray& bytes)
{
    // An empty array counts as success and leaves the object as it was.
    if (bytes.GetSize() == 0) {
        return true;
    }
    return guarded([&] {
        CByteArrayFile file(4096);
        file.Attach(bytes, true);
        bool loaded = false;
        try {
            CArchive archive(&file, CArchive::load, 4096);
            object.Serialize(archive);
            archive.Close();
            loaded = true;
        } catch (...) {
            // The file must release the caller's array on the failing path too. The exception is
            // then rethrown for `guarded` to turn into false.
            file.Detach();
            throw;
        }
        file.Detach();
        return loaded;
    });
}

bool WriteObjectToBlock(CObject& object, CIpcRecordBuffer& buffer, int block, int grow_bytes)
{
    if (!usable(buffer, block, true)) {
        return false;
    }
    // Serialised into a local array first, so a Serialize that throws cannot leave half an object
    // in the block.
    CByteArray bytes;
    if (!StoreObjectToBytes(bytes, object, grow_bytes)) {
        return false;
    }
    return guarded([&] {
        const auto length = static_cast<uint32_t>(bytes.GetSize());
        auto& m = buffer.Buffer();
        if (static_cast<uint32_t>(m.GetBlockSize(block - 1)) < length && !GrowBlock(buffer, block, length)) {
            return false;
        }
        if (length > 0) {
            std::memcpy(m.GetBlockData(block - 1), bytes.GetData(), length);
        }
        return true;
    });
}

bool ReadObjectFromBlock(CObject& object, CIpcRecordBuffer& buffer, int block)
{
    if (!usable(buffer, block, false)) {
        return false;
    }
    CByteArray bytes;
    const bool copied = guarded([&] {
        const auto& m = std::as_const(buffer.Buffer());
        const int32_t size = m.GetBlockSize(block - 1);
        // Refused here, because LoadObjectFromBytes would report an empty array as loaded.
        if (size <= 0) {
            return false;
        }
        bytes.SetSize(size);
        std::memcpy(bytes.GetData(), m.GetBlockData(block - 1), static_cast<size_t>(size));
        return true;
    });
    return copied && LoadObjectFromBytes(object, bytes);
}

bool WriteDataToBlock(const NIVRaData& record, CIpcRecordBuffer& buffer, int block)
{
    Vexlo::ByteVector bytes;
    if (!stored_for_writing(buffer, block, record, bytes)) {
        return false;
    }
    return guarded([&] {
        auto& m = buffer.Buffer();
        const uint64_t needed = bytes.size();
        if (static_cast<uint64_t>(m.GetBlockSize(block - 1)) < needed) {
            // Half as much again is reserved, so that somewhat larger records later need no
            // resize: 140 bytes needed gives a block of 210. The 64-bit arithmetic cannot wrap,
            // and the limit below turns away a growth from more than 1431655765 bytes needed.
            const uint64_t grown = needed * 3 / 2;
            if (grown > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
                !GrowBlock(buffer, block, static_cast<uint32_t>(grown))) {
                return false;
            }
        }
        // The data pointer is fetched after any growth, so one obtained before a resize is not
        // used.
        std::memcpy(m.GetBlockData(block - 1), bytes.data(), bytes.size());
        m.SetRecordCount(block - 1, 1);
        return true;
    });
}

bool ReadDataFromBlock(NIVRaData& record, CIpcRecordBuffer& buffer, int block)
{
    if (!usable(buffer, block, false)) {
        return false;
    }
    return guarded([&] {
        const auto& m = std::as_const(buffer.Buffer());
        const int32_t size = m.GetBlockSize(block - 1);
        return size > 0 && LoadDataRecord(record, m.GetBlockData(block - 1), static_cast<size_t>(size));
    });
}

bool WriteDataRingRecord(const NIVRaData& record, CIpcRecordBuffer& buffer, int block)
{
    Vexlo::ByteVector bytes;
    if (!stored_for_writing(buffer, block, record, bytes)) {
        return false;
    }
    return guarded([&] {
        auto& m = buffer.Buffer();
        // A plain block is refused, as it has no ring slots to add to.
        if (!m.IsRingBlock(block - 1)) {
            return false;
        }
        m.AddRingRecord(block - 1, bytes.data(), static_cast<int32_t>(kObservationRecordHeaderSize),
                        bytes.data() + kObservationRecordHeaderSize,
                        static_cast<int32_t>(bytes.size() - kObservationRecordHeaderSize));
        return true;
    });
}

bool ReadDataRingRecord(NIVRaData& record, CIpcRecordBuffer& buffer, int block, int record_number)
{
    if (!usable(buffer, block, false)) {
        return false;
    }
    Vexlo::ByteVector bytes;
    const bool copied = guarded([&] {
        const auto& m = std::as_const(buffer.Buffer());
        // Looks at the slot size shared by the block's records. A slot of exactly 40 bytes passes
        // here but is refused by LoadDataRecordPayload, since it has no room for a payload.
        if (!m.IsRingBlock(block - 1) || m.GetRecordSize(block - 1) < static_cast<int32_t>(kObservationRecordHeaderSize)) {
            return false;
        }
        int32_t size = 0;
        const uint8_t* slot = m.FindRecord(block - 1, record_number - 1, size);
        if (!slot) {
            return false;
        }
        // The slot is copied whole, and the record is decoded from the copy.
        bytes.assign(slot, slot + size);
        return true;
    });
    return copied && LoadDataRecordPayload(record, bytes.data(), bytes.size());
}

bool GrowBlock(CIpcRecordBuffer& buffer, int block, uint32_t size)
{
    // ResizeBlock takes a signed size, so anything above the int32 maximum is turned away before
    // the cast.
    if (!usable(buffer, block, true) || size > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        return false;
    }
    return guarded([&] {
        buffer.Buffer().ResizeBlock(block - 1, static_cast<int32_t>(size), true);
        return true;
    });
}
