// The latest layer thicknesses under the dredge heads, for the suite's other processes: one
// 24-byte record in block 1 of the shared buffer "LAYER_THICKNESS_PUBLISHER", overwritten and
// time-stamped (UTC) by every publication. Readers take the buffer's shared lock, the writer its
// exclusive lock, so a reader never sees half a record.
//
// Record (little-endian): int32 system number at 0; 4 reserved bytes at 4, always zero in the
// buffer; double thickness at the first head at 8 and at the second at 16 (metres, 0 when the
// ping has no such head).
#pragma once

#include "channel/ipc_record_buffer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Vexlo::Dredging {

struct LayerThicknessRecord {
    int32_t System = 0;
    int32_t Reserved = 0;
    double Thickness1 = 0.0;
    double Thickness2 = 0.0;
};
static_assert(sizeof(LayerThicknessRecord) == 24);

// The record's bytes as they stand in the buffer (reserved bytes zero).
std::array<uint8_t, 24> encode_layer_thickness(const LayerThicknessRecord& record);
LayerThicknessRecord decode_layer_thickness(const uint8_t* bytes);

class CLayerThicknessPublisher {
public:
    static constexpr int32_t kClosed = 1;
    static constexpr int32_t kReading = 2;
    static constexpr int32_t kReady = 3;
    static constexpr const char* kBufferName = "LAYER_THICKNESS_PUBLISHER";
    // Longest wait for the writer lock, milliseconds.
    static constexpr int32_t kLockWaitMs = 200;

    CLayerThicknessPublisher();
    virtual ~CLayerThicknessPublisher();
    CLayerThicknessPublisher(const CLayerThicknessPublisher&) = delete;
    CLayerThicknessPublisher& operator=(const CLayerThicknessPublisher&) = delete;

    void Close();
    // Opens the buffer as its writer (creating it) with its one block; true when ready.
    bool Create();
    // False when not ready, and when the writer lock could not be taken: that record is dropped
    // and counted (DroppedCount).
    bool Publish(const LayerThicknessRecord& record);
    // Opens the buffer as a reader; true when it holds a block.
    bool Open();
    // The published record, or a zeroed one when there is none.
    void Read(LayerThicknessRecord& record);

    int32_t GetState() const { return State; }
    int64_t DroppedCount() const { return Dropped; }

private:
    bool open_reader();

    std::string Name;
    std::unique_ptr<CIpcRecordBuffer> Buffer;
    int32_t State = kClosed;
    int64_t Dropped = 0;
};

} // namespace Vexlo::Dredging
