#include "events/event_monitor.h"

#include "channel/ipc_record_buffer.h"
#include "events/event_shared_data.h"
#include "foundation/base/c_number.h"
#include "foundation/base/numeric_basics.h"
#include "foundation/logging/slog.h"
#include "foundation/system/os_environment.h"
#include "numerics/numeric_helpers.h"
#include "setup/observations/buffer_objects.h"
#include "setup/observations/host_obs_rules.h"
#include "setup/deflists/obs_def_list.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

using Vexlo::Event::CFiredEvent;
using Vexlo::NIVRa::Data::GenericEventData;

namespace {

constexpr int32_t kMonitorBufferLockMs = 200;

// The buffer name of an observation definition, within its field; empty when it holds a byte
// that no buffer name has (control characters, path separators).
std::string monitor_buffer_name(const sObsDef& def)
{
    const std::string name(def.szCode3, strnlen(def.szCode3, sizeof def.szCode3));
    for (unsigned char c : name) {
        if (c < 0x20 || c >= 0x7F || c == '/' || c == '\\') {
            return {};
        }
    }
    return name;
}

double monitor_f64(const sFiltNodeResult& r, size_t offset)
{
    double v = 0.0;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + offset, sizeof v);
    return v;
}

double monitor_f32(const sFiltNodeResult& r, size_t offset)
{
    float v = 0.0f;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + offset, sizeof v);
    return v;
}

// A property's value as a decimal number; text that is not a number gives 0.
double monitor_property_number(const GenericEventData& update, int32_t key, bool& present)
{
    const auto* p = update.FindProperty(key);
    present = p != nullptr;
    if (!p) {
        return 0.0;
    }
    const char* text = p->value.c_str();
    const char* end = nullptr;
    const double v = read_c_double(text, &end); // the decimal point whatever the locale
    return end == text || !std::isfinite(v) ? 0.0 : v;
}

} // namespace

// ---- readers ----

CEventObservationReader::CEventObservationReader(const sObsDef& observation) : m_def(observation)
{
    m_recordType = HostObsRecordRules().RecordType(observation.nType);
    const std::string name = monitor_buffer_name(observation);
    if (name.empty()) {
        SLog::log_plain(SLog::Error, "Event observation %d names no usable shared buffer", observation.nId);
        return;
    }
    m_buffer = std::make_unique<CIpcRecordBuffer>(CString(name.c_str()), 0);
}

CEventObservationReader::~CEventObservationReader() = default;

void CEventObservationReader::Collect(std::vector<GenericEventData>& out)
{
    if (!m_buffer) {
        return;
    }
    Vexlo::MultiIPCBuffer& shared = m_buffer->Buffer();
    if (!shared.LockShared(kMonitorBufferLockMs)) {
        return;
    }
    try {
        const auto& b = std::as_const(shared);
        const int32_t blocks = b.GetBlockCount();
        if (static_cast<int32_t>(m_blocks.size()) != blocks) {
            m_blocks.resize(static_cast<size_t>(std::max(blocks, 0)));
        }
        for (int32_t i = 0; i < blocks; ++i) {
            if (b.GetBlockId(i) != m_recordType || !b.IsRingBlock(i)) {
                continue;
            }
            BlockState& last = m_blocks[static_cast<size_t>(i)];
            Vexlo::IpcRing::RingSnapshot now;
            now.Take(b, i);
            const bool first = !last.seen || last.id != m_recordType;
            std::vector<int32_t> slots;
            if (first) {
                if (now.count > 0 && now.newest >= 0) {
                    // The newest event of the observation: search back from the newest slot.
                    const int32_t n = std::clamp(now.count, 0, std::max(now.capacity, 0));
                    for (int32_t j = 0; j < n; ++j) {
                        slots.push_back(((now.newest - j) % n + n) % n);
                    }
                }
            } else {
                Vexlo::IpcRing::RingSnapshot previous;
                previous.change_counter = last.change_counter;
                previous.count = last.count;
                previous.capacity = last.capacity;
                previous.newest = last.newest;
                previous.written = last.written;
                Vexlo::IpcRing::CBlockIterator records(previous, now);
                if (records.Lost() > 0) {
                    SLog::log_plain(SLog::Warning, "Event observation %d: %u events were overwritten before they were read",
                                    m_def.nId, records.Lost());
                }
                for (int32_t s = records.First(); s >= 0; s = records.Next()) {
                    slots.push_back(s);
                }
            }
            for (int32_t slot : slots) {
                int32_t size = 0;
                const uint8_t* record = b.FindRecord(i, slot, size);
                if (!record || size < static_cast<int32_t>(kObservationRecordHeaderSize)) {
                    ++m_skipped;
                    continue;
                }
                int32_t key = 0;
                std::memcpy(&key, record + 8, sizeof key);
                if (key != m_def.nId) {
                    continue;
                }
                GenericEventData data;
                if (!LoadDataRecord(data, record, static_cast<size_t>(size))) {
                    ++m_skipped;
                    continue;
                }
                out.push_back(std::move(data));
                if (first) {
                    break;
                }
            }
            last = BlockState{m_recordType, now.change_counter, now.count, now.capacity, now.newest, now.written, true};
        }
    } catch (const std::exception& e) {
        SLog::log_plain(SLog::Error, "Event observation %d: the buffer cannot be read: %s", m_def.nId, e.what());
    }
    shared.Unlock();
}

bool CEventMonitorData::AddReaders(const CObsDefList& observations)
{
    bool added = false;
    for (POSITION p = observations.GetHeadPosition(); p;) {
        const sObsDef* def = observations.GetNextRecord(p);
        if (!def || def->nType != kEventObservationType) {
            continue;
        }
        const bool known = std::any_of(m_readers.begin(), m_readers.end(), [&](const auto& r) { return r->Id() == def->nId; });
        if (!known) {
            m_readers.push_back(std::make_unique<CEventObservationReader>(*def));
            added = true;
        }
    }
    return added;
}

size_t CEventMonitorData::WithBuffer() const
{
    return static_cast<size_t>(std::count_if(m_readers.begin(), m_readers.end(), [](const auto& r) { return r->HasBuffer(); }));
}

bool CEventMonitorData::FindUpdates(std::vector<GenericEventData>& out)
{
    for (auto& reader : m_readers) {
        reader->Collect(out);
    }
    return !out.empty();
}

// ---- the monitor ----

CEventMonitor::CEventMonitor(CEventSharedData& shared, std::unique_ptr<Vexlo::Event::IDatumTransform> datum)
    : CEventThread("EventMonitor"), m_shared(shared), m_datum(std::move(datum))
{
    m_firedEvents = std::make_unique<CIpcRecordBuffer>(CString(kFiredEventsBufferName), 1);
    Vexlo::MultiIPCBuffer& buffer = m_firedEvents->Buffer();
    if (buffer.LockExclusive(kMonitorBufferLockMs)) {
        try {
            if (buffer.FindBlock(kFiredEventsBlockId) >= buffer.GetBlockCount()) { // absent
                buffer.AddRingBlock(kFiredEventsBlockId, kFiredEventsBlockSize, kFiredEventsRecordSize);
            }
        } catch (const std::exception& e) {
            SLog::log_plain(SLog::Error, "The fired-event buffer cannot be laid out: %s", e.what());
        }
        buffer.Unlock();
    }
}

CEventMonitor::~CEventMonitor() = default;

void CEventMonitor::OnCommand(EventThreadCommand command)
{
    switch (command) {
    case kEventRecord:
        DebugTrace("%s EVENT RECORD\n", "CEventMonitor::MainLoop");
        break;
    case kEventStop:
        DebugTrace("%s EVENT STOP\n", "CEventMonitor::MainLoop");
        break;
    case kEventPause:
        DebugTrace("%s EVENT PAUSE\n", "CEventMonitor::MainLoop");
        break;
    case kEventSettings:
        OnCommandSettings();
        break;
    default:
        break;
    }
}

void CEventMonitor::OnCommandSettings()
{
    DebugTrace("S: %s, New OnCmdSettings\n", "CEventMonitor::OnCommandSettings");
    m_shared.Lock();
    // Before the first CMD_INIT there is no geodetic set-up: the transformation stays as it is.
    if (m_datum && m_shared.HasGeodeticSetup()) {
        m_datum->Setup(m_shared.GeodeticSetup.data(), m_shared.GeodeticSetup.size(), 0, 1);
    }
    if (m_shared.ObservationDefinitions) {
        m_monitorData.AddReaders(*m_shared.ObservationDefinitions);
    }
    m_shared.Unlock();
}

void CEventMonitor::MainLoop()
{
    // New results (the owner's Wake) may position waiting updates and come with the host's new
    // event observations; the time limit covers observations published without them.
    TakeCommands(kIdleWaitMs);
    std::vector<GenericEventData> found;
    if (m_monitorData.FindUpdates(found)) {
        DebugTrace("S: %s, found %d updates\n", "CEventMonitor::MainLoop", static_cast<int>(found.size()));
        AddUpdates(found);
    }
    HandleEventQueue();
}

void CEventMonitor::AddUpdates(const std::vector<GenericEventData>& updates)
{
    m_updates.insert(m_updates.end(), updates.begin(), updates.end());
    if (m_updates.size() > kMaxPendingUpdates) {
        const size_t excess = m_updates.size() - kMaxPendingUpdates;
        SLog::log_plain(SLog::Warning, "%zu events waited too long for node results and were dropped", excess);
        m_updates.erase(m_updates.begin(), m_updates.begin() + static_cast<std::ptrdiff_t>(excess));
        m_droppedUpdates += excess;
    }
}

void CEventMonitor::HandleEventQueue()
{
    std::vector<CFiredEvent> published;
    m_shared.Lock();
    for (auto it = m_updates.begin(); it != m_updates.end();) {
        const sEventingWrapper* set = m_shared.EventSettings.FindById(it->id);
        const Vexlo::Event::CFireDef* definition = set ? set->fireDefinitions.FindById(it->fireDefinitionId) : nullptr;
        if (!definition) {
            it = m_updates.erase(it);
            continue;
        }
        CFiredEvent fired;
        const Outcome outcome = position(fired, *it, *definition);
        if (outcome == Outcome::Wait) {
            ++it;
            continue;
        }
        if (outcome == Outcome::Drop) {
            ++m_droppedUpdates;
            it = m_updates.erase(it);
            continue;
        }
        fired.eventData = *it;
        m_shared.FiredEvents.push_back(fired);
        if (m_shared.FiredEventsQueued) {
            m_shared.FiredEventsQueued();
        }
        published.push_back(fired);
        DebugTrace("s: %s Result output added an event with obstime %s\n", "CEventMonitor::HandleEventQueue",
                   it->time.FormatTimeOfDay(3, ':').c_str());
        it = m_updates.erase(it);
    }
    m_shared.Unlock();
    if (!published.empty()) {
        publish(published);
    }
}

void CEventMonitor::publish(const std::vector<CFiredEvent>& events)
{
    Vexlo::MultiIPCBuffer& buffer = m_firedEvents->Buffer();
    if (!buffer.LockExclusive(kMonitorBufferLockMs)) {
        return; // not published; the writer has them all the same
    }
    int block = 0;
    try {
        const int32_t found = buffer.FindBlock(kFiredEventsBlockId);
        block = found < buffer.GetBlockCount() && buffer.IsRingBlock(found) ? found + 1 : 0;
    } catch (const std::exception&) {
        block = 0;
    }
    if (block > 0) {
        for (const CFiredEvent& event : events) {
            WriteDataRingRecord(event, *m_firedEvents, block);
        }
        m_firedEvents->SetBlockTimeNow(block);
    }
    buffer.Unlock();
}

bool CEventMonitor::ComputeEventPosition(CFiredEvent& fired, const GenericEventData& update, const Vexlo::Event::CFireDef& definition)
{
    return position(fired, update, definition) == Outcome::Positioned;
}

CEventMonitor::Outcome CEventMonitor::position(CFiredEvent& fired, const GenericEventData& update,
                                               const Vexlo::Event::CFireDef& definition)
{
    using namespace Vexlo::Event;
    const double t = update.time.IsValid() ? (static_cast<double>(update.time.GetDay()) - 40587.0) * 86400.0 + update.time.GetSeconds()
                                           : 0.0;
    IDatumTransform* datum = m_datum.get();
    switch (update.positionKind) {
    case 0: {
        const int32_t node = definition.type == kFireDefOwnNode ? definition.nodeId : update.nodeId;
        EventNodeResult earlier;
        EventNodeResult later;
        const IEventNodeResults* results = m_shared.NodeResults;
        if (!results || !results->GetBracketingResults(IEventNodeResults::kBest, node, t, earlier, later)) {
            // Never positioned when the time lies before every result the cache keeps.
            double oldest = 0.0;
            if (results && results->GetOldestTime(IEventNodeResults::kBest, node, oldest) && t < oldest) {
                SLog::log_plain(SLog::Warning,
                                "Event %d/%d at %s is older than the node results of node %d: dropped", update.id,
                                update.fireDefinitionId, update.time.FormatTimeOfDay(3, ':').c_str(), node);
                return Outcome::Drop;
            }
            return Outcome::Wait;
        }
        const sFiltNodeResult& a = earlier.result;
        const sFiltNodeResult& b = later.result;
        const double t0 = earlier.time;
        const double t1 = later.time;
        auto interpolate = [&](double y0, double y1) {
            if (std::fabs(y1 - y0) < 1e-10) {
                return y0;
            }
            if (std::fabs(t1 - t0) < 1e-10) {
                return (y0 + y1) / 2.0;
            }
            return InterpolateClamped(t0, t1, y0, y1, t);
        };
        auto f64 = [&](size_t offset) { return interpolate(monitor_f64(a, offset), monitor_f64(b, offset)); };
        auto f32 = [&](size_t offset) { return interpolate(monitor_f32(a, offset), monitor_f32(b, offset)); };
        fired.nodeId = node;
        // The status word and the angle at 376 as the node result's own layout has them (a
        // 32-bit status at 12, a double at 376).
        fired.nodeStatus = a.nStatus;
        fired.easting = f64(176);
        fired.northing = f64(184);
        fired.height = f64(296);
        fired.latitude = f64(272);
        fired.longitude = f64(280);
        fired.quality = f32(368);
        fired.heading = NormalizeAngle360(f64(376) - monitor_f32(a, 24));
        if (definition.type != kFireDefOwnNode) {
            bool has_length = false;
            bool has_width = false;
            bool has_height = false;
            const double length = monitor_property_number(update, Vexlo::NIVRa::Data::kPropertyLength, has_length);
            const double width = monitor_property_number(update, Vexlo::NIVRa::Data::kPropertyWidth, has_width);
            const double height = monitor_property_number(update, Vexlo::NIVRa::Data::kPropertyHeight, has_height);
            if (has_length && has_width && has_height && length != 0.0 && width != 0.0 && height != 0.0) {
                fired.easting += width;
                fired.northing += length;
                fired.height += height;
                fired.latitude = fired.easting;
                fired.longitude = fired.northing;
                if (datum) {
                    datum->ConvertXYZ(&fired.latitude, &fired.longitude, nullptr, kFormGrid, kFormGeographic, 0, -2, 0);
                }
            }
        }
        return Outcome::Positioned;
    }
    case 1:
    case 2: {
        fired.nodeId = 0;
        fired.nodeStatus = 0;
        fired.quality = 0.0;
        if (update.positionKind == 1) {
            fired.easting = update.x;
            fired.northing = update.y;
            fired.height = update.z;
            fired.latitude = update.x;
            fired.longitude = update.y;
            if (datum) {
                datum->ConvertXYZ(&fired.latitude, &fired.longitude, nullptr, kFormGrid, kFormGeographic, 0, -2, 0);
            }
        } else {
            fired.latitude = update.y;
            fired.longitude = update.x;
            fired.easting = update.y;
            fired.northing = update.x;
            fired.height = update.z;
            if (datum) {
                datum->ConvertXYZ(&fired.easting, &fired.northing, &fired.height, kFormGeographic, kFormGrid, -2, 0, 0);
            }
        }
        // The convergence of this event's own position, computed by its conversion above.
        const double convergence = datum ? datum->GetConvergence(0, false) : 0.0;
        fired.heading = NormalizeAngle360(update.heading - convergence);
        return Outcome::Positioned;
    }
    default:
        SLog::log_plain(SLog::Warning, "Event %d/%d has the unknown position kind %d: dropped", update.id,
                        update.fireDefinitionId, update.positionKind);
        return Outcome::Drop;
    }
}
