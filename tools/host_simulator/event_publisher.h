// The host's eventing for the simulated survey: one eventing set (with a fire definition, an
// event class and an event template) in "SEvtSettings", naming an event database beside the
// Results folder with write mode 1 (always), and an event observation whose events go into the
// ring buffer "SIM_EVENTS". After the survey the event database is read back with the
// project's reader and every fired event is checked against what was fired.
#pragma once

#include "channel/ipc_record_buffer.h"
#include "tools/host_simulator/survey_setup.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host_sim {

constexpr int32_t kEventObservationId = 7; // also the eventing id: a record's key is its eventing id
constexpr int32_t kEventFireDefinitionId = 1;
constexpr char kEventBufferName[] = "SIM_EVENTS";

// Adds the event observation (type 75) to the survey; the computation does not use it.
void AddEventObservation(SurveySetup& setup);

class EventPublisher {
public:
    // `database`: the event database path the settings name.
    explicit EventPublisher(std::string database);
    // Writes the eventing settings and lays out the event ring; false when a buffer cannot be used.
    bool Prepare(CIpcRecordBuffer& event_settings);
    // Fires event `n` at the epoch time (seconds since 1970): a grid position of its own.
    bool Fire(int64_t n, double epoch_seconds);
    // Reads the event database; prints the outcome and returns the number of failures. Only the
    // events of this run count (an earlier run's events in the same database are reported).
    // Each event's latitude, longitude and heading are checked against PROJ.
    int Check() const;
    int64_t Fired() const { return static_cast<int64_t>(m_fired.size()); }

private:
    struct FiredEvent {
        int32_t aux;
        double x, y, z, heading;
        int32_t day;
        double seconds;
    };
    // The comment of event n: its number and this run's mark.
    std::string comment_of(int64_t n) const;

    std::string m_database;
    std::string m_runTag;
    std::unique_ptr<CIpcRecordBuffer> m_ring;
    std::vector<FiredEvent> m_fired;
};

} // namespace host_sim
