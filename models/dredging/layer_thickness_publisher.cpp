/*
 * Passes one fixed-layout record between processes through a named shared buffer, with the writing
 * and the reading side in one class. Create sets up the buffer and makes the object a writer; only
 * then does Publish encode a record and store it under the exclusive lock. Open, or a Read without
 * a buffer, attaches as a reader, and Read decodes its copy under a lock of its own. State keeps
 * the roles apart, so an object opened for reading cannot publish.
 */
#include "models/dredging/layer_thickness_publisher.h"

#include <bit>
#include <cstring>
#include <exception>

namespace Vexlo::Dredging {

static_assert(std::endian::native == std::endian::little, "the record is stored little-endian");

std::array<uint8_t, 24> encode_layer_thickness(const LayerThicknessRecord& record)
{
    std::array<uint8_t, 24> bytes{};
    // Copies field by field, so bytes 4 to 7 stay zero even when record.Reserved is not.
    std::memcpy(bytes.data(), &record.System, 4);
    std::memcpy(bytes.data() + 8, &record.Thickness1, 8);
    std::memcpy(bytes.data() + 16, &record.Thickness2, 8);
    return bytes;
}

LayerThicknessRecord decode_layer_thickness(const uint8_t* bytes)
{
    LayerThicknessRecord record;
    std::memcpy(&record.System, bytes, 4);
    std::memcpy(&record.Thickness1, bytes + 8, 8);
    std::memcpy(&record.Thickness2, bytes + 16, 8);
    return record;
}

CLayerThicknessPublisher::CLayerThicknessPublisher() : Name(kBufferName) {}

CLayerThicknessPublisher::~CLayerThicknessPublisher()
{
    Close();
}

void CLayerThicknessPublisher::Close()
{
    // Dropped is left alone, so the count runs on when the object is reopened.
    Buffer.reset();
    Name = kBufferName;
    State = kClosed;
}

bool CLayerThicknessPublisher::Create()
{
    Close();
    try {
        Buffer = std::make_unique<CIpcRecordBuffer>(CString(Name.c_str()), 1);
        if (!Buffer->Buffer().LockExclusive(kLockWaitMs)) {
            return false;
        }
        // Declared only after the lock is taken, so a timed-out wait unlocks nothing; on an
        // exception it unlocks before the catch block destroys Buffer.
        struct unlock_at_end {
            CIpcRecordBuffer& b;
            ~unlock_at_end() { b.Unlock(); }
        } unlock{*Buffer};
        auto& m = Buffer->Buffer();
        if (m.GetBlockCount() == 0) {
            m.AddBlock(1, 24, 24);
        }
        m.SetRecordCount(0, 0);
        const std::array<uint8_t, 24> zero{};
        Buffer->WriteRecord(1, 1, zero.data(), zero.size());
        State = kReady;
    } catch (const std::exception&) {
        Buffer.reset();
        State = kClosed;
    }
    return State == kReady;
}

bool CLayerThicknessPublisher::Publish(const LayerThicknessRecord& record)
{
    if (State != kReady || !Buffer) {
        return false;
    }
    CVEXLOTime now;
    // Taken before the lock wait, so the stamp can precede the write by as much as that wait.
    now.SetNowUtc();
    try {
        // A bounded wait: a reader that hangs on to the lock costs this ping's record, never
        // the writer's thread.
        if (!Buffer->Buffer().LockExclusive(kLockWaitMs)) {
            ++Dropped;
            return false;
        }
        struct unlock_at_end {
            CIpcRecordBuffer& b;
            ~unlock_at_end() { b.Unlock(); }
        } unlock{*Buffer};
        const auto bytes = encode_layer_thickness(record);
        Buffer->WriteRecord(1, 1, bytes.data(), bytes.size());
        Buffer->Buffer().SetBlockTime(0, now);
        Buffer->Buffer().SetRecordCount(0, 1);
    } catch (const std::exception&) {
        ++Dropped;
        return false;
    }
    return true;
}

bool CLayerThicknessPublisher::open_reader()
{
    try {
        if (!CIpcRecordBuffer::BufferExists(CString(Name.c_str()))) {
            return false;
        }
        Buffer = std::make_unique<CIpcRecordBuffer>(CString(Name.c_str()), 0);
        if (Buffer->Buffer().GetBlockCount() > 0) {
            State = kReading;
            return true;
        }
    } catch (const std::exception&) {
    }
    // Reached after an exception and also when the buffer has no block yet; dropping it lets a
    // later Read try to attach again.
    Buffer.reset();
    State = kClosed;
    return false;
}

bool CLayerThicknessPublisher::Open()
{
    Close();
    return open_reader();
}

void CLayerThicknessPublisher::Read(LayerThicknessRecord& record)
{
    // Zeroed first so that each early exit leaves zeros, which the caller cannot tell from a
    // published record of zeros.
    record.System = 0;
    record.Thickness1 = 0.0;
    record.Thickness2 = 0.0;
    if (!Buffer && !open_reader()) {
        return;
    }
    try {
        CIpcRecordLock lock(*Buffer, false);
        std::array<uint8_t, 24> bytes{};
        if (lock.held() && Buffer->ReadRecord(1, 1, bytes.data(), bytes.size())) {
            const LayerThicknessRecord read = decode_layer_thickness(bytes.data());
            record.System = read.System;
            record.Thickness1 = read.Thickness1;
            record.Thickness2 = read.Thickness2;
        }
    } catch (const std::exception&) {
    }
}

} // namespace Vexlo::Dredging
