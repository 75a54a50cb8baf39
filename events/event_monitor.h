// The worker thread that turns event observations into positioned fired events. The suite
// publishes event observations in the ring buffers of the observation definitions of type 75;
// each record is a 40-byte data-record header and a serialised GenericEventData. The monitor
// reads every record of each such observation written since its previous look, matches it with
// its eventing set and fire definition, positions it from the node results around its time or
// from the position the event carries, queues the fired event in the shared event data for the
// writer and publishes it in the ring buffer "SEvt_Fired_Events" (block 142, 512000 bytes,
// 1024-byte records).
//
// An update waits in the monitor's queue while the node results around its time have not yet
// arrived. One that can never be positioned (its time is before the oldest result the cache
// keeps for its node, or its position kind is unknown) is dropped with a log line.
#pragma once

#include "events/datum_transform.h"
#include "events/event_data.h"
#include "events/event_thread.h"
#include "setup/records/def_records.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class CEventSharedData;
class CIpcRecordBuffer;
class CObsDefList;

namespace Vexlo::Event {
class CFireDef;
}

constexpr char kFiredEventsBufferName[] = "SEvt_Fired_Events";
constexpr int32_t kFiredEventsBlockId = 142;
constexpr int32_t kFiredEventsBlockSize = 512000;
constexpr int32_t kFiredEventsRecordSize = 1024;
// Observation type of event observations.
constexpr int32_t kEventObservationType = 75;

// The reader of one event observation's shared buffer.
class CEventObservationReader {
public:
    explicit CEventObservationReader(const sObsDef& observation);
    ~CEventObservationReader();
    int32_t Id() const { return m_def.nId; }
    // Appends the events of the observation written since the previous call, oldest first. The
    // first look takes only the newest one. Records too short for their header or whose payload
    // does not decode are skipped.
    void Collect(std::vector<Vexlo::NIVRa::Data::GenericEventData>& out);
    uint64_t Skipped() const { return m_skipped; }
    bool HasBuffer() const { return m_buffer != nullptr; }

private:
    struct BlockState {
        int32_t id = -1;
        int32_t change_counter = 0;
        int32_t count = 0;
        int32_t capacity = 0;
        int32_t newest = 0;
        uint32_t written = 0;
        bool seen = false;
    };
    sObsDef m_def;
    int32_t m_recordType = 0;
    std::unique_ptr<CIpcRecordBuffer> m_buffer;
    std::vector<BlockState> m_blocks;
    uint64_t m_skipped = 0;
};

class CEventMonitorData {
public:
    virtual ~CEventMonitorData() = default;
    // A reader for every observation of type 75 that has none yet; true when any was added.
    bool AddReaders(const CObsDefList& observations);
    // The events found since the previous call, reader by reader; true when any.
    bool FindUpdates(std::vector<Vexlo::NIVRa::Data::GenericEventData>& out);
    size_t Count() const { return m_readers.size(); }
    // Readers whose observation names a usable buffer.
    size_t WithBuffer() const;

private:
    std::vector<std::unique_ptr<CEventObservationReader>> m_readers;
};

class CEventMonitor : public CEventThread {
public:
    // Updates waiting for node results beyond this many: the oldest are dropped (with a log
    // line), so that events of a node that never gets results cannot grow the queue for ever.
    static constexpr size_t kMaxPendingUpdates = 10000;
    // The longest wait between two looks at the host's event observations; a command, the
    // owner's Wake (new results) and the stop end it earlier.
    static constexpr DWORD kIdleWaitMs = 100;

    // `datum` may be null while no datum transformation is available: events then keep their
    // positions unconverted (as a transformation that is not set up leaves them).
    CEventMonitor(CEventSharedData& shared, std::unique_ptr<Vexlo::Event::IDatumTransform> datum);
    ~CEventMonitor() override;

    void MainLoop() override;

    // The steps of one pass, for tests.
    void HandleEventQueue();
    void AddUpdates(const std::vector<Vexlo::NIVRa::Data::GenericEventData>& updates);
    bool ComputeEventPosition(Vexlo::Event::CFiredEvent& fired, const Vexlo::NIVRa::Data::GenericEventData& update,
                              const Vexlo::Event::CFireDef& definition);
    size_t PendingUpdates() const { return m_updates.size(); }
    uint64_t DroppedUpdates() const { return m_droppedUpdates; }
    const Vexlo::Event::IDatumTransform* Datum() const { return m_datum.get(); }
    const CEventMonitorData& MonitorData() const { return m_monitorData; }

protected:
    void OnCommand(EventThreadCommand command) override;
    void OnCommandSettings();

private:
    enum class Outcome { Positioned, Wait, Drop };
    Outcome position(Vexlo::Event::CFiredEvent& fired, const Vexlo::NIVRa::Data::GenericEventData& update,
                     const Vexlo::Event::CFireDef& definition);
    void publish(const std::vector<Vexlo::Event::CFiredEvent>& events);

    CEventSharedData& m_shared;
    std::unique_ptr<Vexlo::Event::IDatumTransform> m_datum;
    std::deque<Vexlo::NIVRa::Data::GenericEventData> m_updates;
    CEventMonitorData m_monitorData;
    std::unique_ptr<CIpcRecordBuffer> m_firedEvents;
    uint64_t m_droppedUpdates = 0;
};
