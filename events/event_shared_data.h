// The one process-wide object through which the driver's command loop and the two event
// threads (the event-database writer and the fired-event monitor) exchange state: the eventing
// settings, the geodetic set-up the monitor positions events with, the node-result cache, the
// definition lists the monitor needs and the queue of positioned fired events that the monitor
// fills and the writer empties. One lock guards all of it; whoever needs the node-result cache
// as well takes this lock first and the cache's own second.
#pragma once

#include "events/event_data.h"
#include "events/eventing_settings.h"
#include "events/node_results.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class CNodeDefList;
class CObsDefList;

// The geodetic set-up record that the datum transformation is set up from (record 1 of block 10
// of the host's settings buffer).
constexpr size_t kGeodeticSetupSize = 3080;

class CEventSharedData {
public:
    // The process-wide object, created on the first call (thread-safe). It lives until the
    // process exits; fired events still queued then are destroyed without being written.
    static CEventSharedData& GetInstance();

    // Also for tests and tools that run the threads on an object of their own.
    CEventSharedData() = default;
    CEventSharedData(const CEventSharedData&) = delete;
    CEventSharedData& operator=(const CEventSharedData&) = delete;

    // The owner text is only a label.
    void Lock(const char* owner = "") { (void)owner; m_section.lock(); }
    void Unlock() { m_section.unlock(); }

    // Copies the geodetic set-up block (CMD_INIT); the caller holds the lock. A shorter block is
    // zero-padded, a longer one cut.
    void SetGeodeticSetup(const void* data, size_t size);
    // Whether a geodetic set-up was given; until then the block is all zero.
    bool HasGeodeticSetup() const { return m_bGeodeticSetup; }

    std::deque<Vexlo::Event::CFiredEvent> FiredEvents;
    // Set by the thread that takes the fired events (the database writer) while it runs; whoever
    // queues fired events calls it, under the lock, so that the taker need not poll the queue.
    std::function<void()> FiredEventsQueued;
    // The driver's node-result cache; not owned, null until the driver gives it.
    IEventNodeResults* NodeResults = nullptr;
    const CNodeDefList* NodeDefinitions = nullptr;   // the driver's, not owned
    const CObsDefList* ObservationDefinitions = nullptr; // the driver's, not owned
    std::array<uint8_t, kGeodeticSetupSize> GeodeticSetup{}; // zero until the first CMD_INIT
    CEventingWrapperVector EventSettings;

private:
    std::mutex m_section;
    bool m_bGeodeticSetup = false;
};
