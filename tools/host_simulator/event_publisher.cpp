#include "tools/host_simulator/event_publisher.h"

#include "tools/host_simulator/read_back_file.h"

#include "events/event_db.h"
#include "events/eventing_settings.h"
#include "foundation/files/byte_array_file.h"
#include "platform/mfc/archive.h"
#include "setup/observations/buffer_objects.h"

#include "tools/host_simulator/proj_oracle.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace host_sim {

namespace {

constexpr int32_t kEventObservationType = 75;
constexpr int32_t kEventRecordType = 87; // the ring block of event observations
constexpr int32_t kEventSlots = 256;
constexpr int32_t kEventSlotSize = 512;

std::vector<uint8_t> event_object_bytes(CObject& object)
{
    CByteArray bytes;
    StoreObjectToBytes(bytes, object, 1024);
    return std::vector<uint8_t>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

} // namespace

void AddEventObservation(SurveySetup& setup)
{
    sObsDef o{};
    o.nId = kEventObservationId;
    o.nNumber = kEventObservationId;
    o.nType = kEventObservationType;
    std::strncpy(o.szName, "Events", sizeof o.szName - 1);
    std::strncpy(o.szCode3, kEventBufferName, sizeof o.szCode3 - 1);
    o.dRatioBase = 1.0;
    o.dRatioNew = 1.0;
    setup.observations.AddCopy(o);
}

EventPublisher::EventPublisher(std::string database) : m_database(std::move(database))
{
    // The run's own mark: the process and the start time, so that a database left by an earlier
    // (killed) run in the same folder does not count as this run's events.
    m_runTag = std::to_string(::getpid()) + "-" +
               std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
}

std::string EventPublisher::comment_of(int64_t n) const
{
    return "Event " + std::to_string(n) + " of run " + m_runTag;
}

bool EventPublisher::Prepare(CIpcRecordBuffer& event_settings)
{
    EventSettingsRecord record{};
    // As a host's strncpy(field, path, 260): a path that does not fit fills the field without its end.
    std::memcpy(record.eventDatabasePath, m_database.data(),
                std::min(m_database.size(), sizeof record.eventDatabasePath));
    record.setCount = 1;
    record.writeMode = 1;
    record.changeCounter = 1;
    Vexlo::Event::CFireDefCollection definitions;
    Vexlo::Event::CFireDef definition;
    definition.id = kEventFireDefinitionId;
    definition.name = "Manual event";
    definitions.definitions.push_back(definition);
    Vexlo::Event::TemplateClassCollection classes;
    Vexlo::Event::Class hazard;
    hazard.value1 = 1;
    hazard.text1 = "Hazard";
    classes.classes.push_back(hazard);
    Vexlo::Event::TemplateCollection templates;
    Vexlo::Event::Template buoy;
    buoy.id.text1 = "Buoy";
    buoy.properties.EnsureFixedProperties(0x01);
    templates.templates.push_back(buoy);
    const int32_t id = kEventObservationId;

    if (!event_settings.Lock()) {
        return false;
    }
    bool ok = true;
    try {
        auto& m = event_settings.Buffer();
        m.TruncateBlocks(0);
        int32_t b = m.AddBlock(1, sizeof record, sizeof record);
        event_settings.WriteRecord(b + 1, 1, &record, sizeof record);
        m.SetRecordCount(b, 1);
        b = m.AddBlock(2, 4, 4);
        event_settings.WriteRecord(b + 1, 1, &id, 4);
        m.SetRecordCount(b, 1);
        for (CObject* object : std::initializer_list<CObject*>{&definitions, &classes, &templates}) {
            const std::vector<uint8_t> bytes = event_object_bytes(*object);
            b = m.AddBlock(3, static_cast<int32_t>(bytes.size()), static_cast<int32_t>(bytes.size()));
            event_settings.WriteBlockData(b + 1, bytes.data(), static_cast<int>(bytes.size()));
            m.SetRecordCount(b, 1);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "host_simulator: the eventing settings cannot be written: %s\n", e.what());
        ok = false;
    }
    event_settings.Unlock();
    m_ring = std::make_unique<CIpcRecordBuffer>(CString(kEventBufferName), 1);
    if (!ok || !m_ring->Lock()) {
        return false;
    }
    try {
        m_ring->Buffer().TruncateBlocks(0);
        m_ring->Buffer().AddRingBlock(kEventRecordType, kEventSlots * kEventSlotSize, kEventSlotSize);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "host_simulator: the event ring cannot be laid out: %s\n", e.what());
        ok = false;
    }
    m_ring->Unlock();
    return ok;
}

bool EventPublisher::Fire(int64_t n, double epoch_seconds)
{
    Vexlo::NIVRa::Data::GenericEventData e;
    e.id = kEventObservationId;
    e.fireDefinitionId = kEventFireDefinitionId;
    e.time = CVEXLOTime(epoch_seconds);
    e.positionKind = 1;
    // Beside the survey, east of the zone's central meridian, where the grid convergence is
    // about a tenth of a degree.
    e.x = 512000.0 + 1.5 * static_cast<double>(n);
    e.y = 5786000.0 + 2.25 * static_cast<double>(n);
    e.z = 0.125 * static_cast<double>(n);
    e.heading = std::fmod(7.5 * static_cast<double>(n), 360.0);
    e.auxNumber = static_cast<int32_t>(n);
    e.SetTextProperty(Vexlo::NIVRa::Data::kPropertyComment, comment_of(n), true);
    if (!m_ring || !m_ring->Lock()) {
        return false;
    }
    const bool written = WriteDataRingRecord(e, *m_ring, 1);
    m_ring->Unlock();
    if (written) {
        m_fired.push_back({e.auxNumber, e.x, e.y, e.z, e.heading, e.time.GetDay(), e.time.GetSeconds()});
    }
    return written;
}

int EventPublisher::Check() const
{
    int failures = 0;
    std::printf("\nEvent database %s:\n", m_database.c_str());
    // Through the regular-file open: a FIFO or a device in the database's place is named at once,
    // not waited on.
    const ReadBackFile file(m_database);
    if (!file.IsOpen()) {
        std::printf("  CHECK FAILED: %s\n", file.Refusal().c_str());
        return 1;
    }
    Vexlo::Event::CDb db;
    if (!db.Open(CString(file.Path().c_str()), GenBin::kModeRead)) {
        std::printf("  CHECK FAILED: the event database cannot be opened\n");
        return 1;
    }
    for (const auto& [key2, type] : {std::pair{Vexlo::Event::kTemplateKey2, Vexlo::Event::kTemplateRecordType},
                                     std::pair{Vexlo::Event::kClassKey2, Vexlo::Event::kClassRecordType}}) {
        int records = 0;
        std::string damage;
        if (!db.ReadKeyRecords(kEventObservationId, key2,
                               [&, type = type](const GenBin::RecordHeader& h, const std::vector<uint8_t>&) {
                                   records += h.type == type ? 1 : 0;
                               },
                               &damage)) {
            std::printf("  CHECK FAILED: the records of type %d cannot all be read: %s\n", type, damage.c_str());
            ++failures;
        }
        if (records != 1) {
            std::printf("  CHECK FAILED: %d records of type %d, expected one\n", records, type);
            ++failures;
        }
    }
    std::map<int32_t, Vexlo::Event::CFiredEvent> found;
    int duplicates = 0;
    int unreadable = 0;
    int earlier = 0;  // events of earlier runs into the same database
    std::string damage;
    const bool whole_chain = db.ReadKeyRecords(kEventObservationId, kEventFireDefinitionId,
                      [&](const GenBin::RecordHeader& h, const std::vector<uint8_t>& payload) {
                          Vexlo::Event::CFiredEvent e;
                          CByteArray bytes;
                          bytes.SetSize(static_cast<INT_PTR>(payload.size()));
                          if (!payload.empty()) {
                              std::memcpy(bytes.GetData(), payload.data(), payload.size());
                          }
                          if (h.type != Vexlo::Event::kFiredEventRecordType || !LoadObjectFromBytes(e, bytes)) {
                              ++unreadable;
                              return;
                          }
                          const auto* comment = e.eventData.FindProperty(100);
                          if (comment == nullptr || comment->value != comment_of(e.eventData.auxNumber)) {
                              ++earlier;
                              return;
                          }
                          duplicates += found.count(e.eventData.auxNumber) ? 1 : 0;
                          found[e.eventData.auxNumber] = e;
                      },
                      &damage);
    // A survey too short to fire an event leaves the key out of the directory, which is whole.
    GenBin::RecordHeader first{};
    const bool has_events = db.ReadFirstRecordHeader(kEventObservationId, kEventFireDefinitionId, first);
    if (!whole_chain && (has_events || !m_fired.empty())) {
        std::printf("  CHECK FAILED: the fired events cannot all be read: %s\n", damage.c_str());
        ++failures;
    }
    // The geographic position and heading each event must carry: PROJ's conversion of the
    // published grid position from the survey's system to WGS 84, and the published heading less
    // PROJ's grid convergence at that position.
    int wrong = 0;
    double worst_position = 0.0;  // degrees
    double worst_heading = 0.0;   // degrees
    ProjOracle proj;
    if (!proj.Ready()) {
        std::printf("  CHECK FAILED: PROJ cannot convert from the survey's system: %s\n", proj.Error().c_str());
        ++failures;
    }
    for (const FiredEvent& f : m_fired) {
        auto it = found.find(f.aux);
        if (it == found.end()) {
            std::printf("  CHECK FAILED: event %d is missing\n", f.aux);
            ++wrong;
            continue;
        }
        const Vexlo::Event::CFiredEvent& e = it->second;
        const bool same = e.easting == f.x && e.northing == f.y && e.height == f.z && e.nodeId == 0 &&
                          e.eventData.time.GetDay() == f.day && e.eventData.time.GetSeconds() == f.seconds &&
                          e.eventData.positionKind == 1;
        if (!same) {
            std::printf("  CHECK FAILED: event %d differs from what was fired\n", f.aux);
            ++wrong;
            continue;
        }
        if (!proj.Ready()) {
            continue;
        }
        double lat = 0.0;
        double lon = 0.0;
        double convergence = 0.0;
        if (!proj.GridToWgs84(f.x, f.y, lat, lon, convergence)) {
            std::printf("  CHECK FAILED: PROJ gives no position for event %d\n", f.aux);
            ++wrong;
            continue;
        }
        const double position_error = std::max(std::fabs(e.latitude - lat), std::fabs(e.longitude - lon));
        double heading_error = std::fabs(e.heading - std::fmod(f.heading - convergence + 360.0, 360.0));
        heading_error = std::min(heading_error, 360.0 - heading_error);
        worst_position = std::max(worst_position, position_error);
        worst_heading = std::max(worst_heading, heading_error);
        // 1e-7 degrees: about a centimetre.
        if (position_error > 1e-7 || heading_error > 1e-7) {
            std::printf("  CHECK FAILED: event %d at %.9f %.9f heading %.9f; PROJ: %.9f %.9f heading %.9f\n", f.aux,
                        e.latitude, e.longitude, e.heading, lat, lon, std::fmod(f.heading - convergence + 360.0, 360.0));
            ++wrong;
        }
    }
    if (duplicates != 0 || unreadable != 0 || found.size() != m_fired.size()) {
        std::printf("  CHECK FAILED: %zu fired events of this run in the database (%d twice, %d unreadable), %zu "
                    "fired\n",
                    found.size(), duplicates, unreadable, m_fired.size());
        ++failures;
    }
    if (earlier != 0) {
        std::printf("  %d events of earlier runs in the same database, not counted\n", earlier);
    }
    if (!m_fired.empty() && proj.Ready()) {
        std::printf("  latitude and longitude (WGS 84) within %.1e degrees of PROJ's conversion from %s, headings "
                    "less the grid convergence within %.1e degrees\n",
                    worst_position, SurveyProjDefinition(), worst_heading);
    }
    failures += wrong;
    std::printf("  %zu fired events of %zu\n", found.size(), m_fired.size());
    std::printf("%s\n", failures == 0 ? "CHECK OK: the event database holds every fired event" : "CHECK FAILED");
    return failures;
}

} // namespace host_sim
