// The host's eventing for the simulated survey: one eventing set (with a fire definition, an
// event class and an event template) in "SEvtSettings", naming an event database beside the
// Results folder with write mode 1 (always), and an event observation whose events go into the
// ring buffer "SIM_EVENTS". After the survey the event database is read back with the
// project's reader and every record of this run is compared field by field with what was
// published: the template and class records with the published eventing set, each fired event
// with the event fired.
#pragma once

#include "channel/ipc_record_buffer.h"
#include "events/event_data.h"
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
    // Reads the event database; prints the outcome and returns the number of failures. The
    // directory may list only the keys this run writes; the template and class records (one
    // each) must hold the published collections, byte for byte, with headers of their key, type
    // and version, written during this run. This run's events are the last records of the fired
    // events' chain, one per fired event in the order fired (records before them are an earlier
    // run's, reported and not compared): each record's header (key, type, version, time, links,
    // unused and reserved bytes) and every field of its payload are compared with the event
    // fired, its latitude, longitude and heading with PROJ's conversion of the fired position.
    // The file header's reserved bytes and the directory (its record header, one entry per key
    // with its chain's ends and times, zero unused slots) are checked as the driver leaves them.
    // The first difference of each record is named.
    int Check() const;
    int64_t Fired() const { return static_cast<int64_t>(m_fired.size()); }

private:
    // The comment of event n: its number and this run's mark.
    std::string comment_of(int64_t n) const;

    std::string m_database;
    std::string m_runTag;
    double m_startUnixSeconds = 0.0; // when this publisher was made: the run's collections are stored later
    bool m_databaseExisted = false;  // an earlier run's database was there before the driver started
    std::unique_ptr<CIpcRecordBuffer> m_ring;
    std::vector<Vexlo::NIVRa::Data::GenericEventData> m_fired; // as written into the ring
};

} // namespace host_sim
