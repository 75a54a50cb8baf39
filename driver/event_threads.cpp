#include "driver/event_threads.h"

#include "driver/brevolt.h"
#include "events/classic_datum_transform.h"
#include "foundation/logging/slog.h"
#include "setup/adjust/adjust_def_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kEventNameBlock = 2;      // the result-buffer names; record 2 is the IE buffer's
constexpr int kEventNameSize = 16;
constexpr int kGeodeticSetupBlock = 10; // record 1: the geodetic set-up
constexpr int32_t kEventSettingsLockMs = 1000;

} // namespace

bool CEventNodeResultsOfCache::GetBracketingResults(int32_t key, int32_t node, double time, EventNodeResult& earlier,
                                                   EventNodeResult& later) const
{
    sNodeResultEntry a{};
    sNodeResultEntry b{};
    if (!m_cache.GetBracket(key, node, time, a, b)) {
        return false;
    }
    earlier.time = a.dTime;
    earlier.result = a.result;
    later.time = b.dTime;
    later.result = b.result;
    return true;
}

bool CEventNodeResultsOfCache::GetOldestTime(int32_t key, int32_t node, double& time) const
{
    CNodeResultCache::Queue all;
    if (!m_cache.GetSince(key, node, -1e300, all) || all.empty()) {
        return false;
    }
    time = all.front().dTime;
    return true;
}

std::vector<int32_t> NodesOfObservation(const sObsDef& observation)
{
    std::vector<int32_t> nodes;
    for (int32_t node : {observation.nNodeA, observation.nNodeB}) {
        if (node > 0 && std::find(nodes.begin(), nodes.end(), node) == nodes.end()) {
            nodes.push_back(node);
        }
    }
    return nodes;
}

void UpdateEventMonitorData(CEventSharedData& shared, CNodeResultCache& cache, const CAdjDefList* adjustments,
                            const CObjDefList* objects, const CNodeDefList* nodes, const CObsDefList* observations)
{
    shared.Lock();
    cache.SetDefinitionLists(adjustments, objects, nodes);
    shared.NodeDefinitions = nodes;
    shared.ObservationDefinitions = observations;
    cache.Clear();
    cache.ClearMonitoredNodes();
    for (const sEventingWrapper& set : shared.EventSettings) {
        for (const Vexlo::Event::CFireDef& def : set.fireDefinitions.definitions) {
            if (def.GetKind() == 1) {
                if (nodes != nullptr && nodes->Find(def.nodeId) != nullptr) {
                    cache.AddMonitoredNode(def.nodeId);
                }
            } else if (def.systemId > 0 && observations != nullptr) {
                if (const sObsDef* obs = observations->Find(def.systemId)) {
                    for (int32_t node : NodesOfObservation(*obs)) {
                        cache.AddMonitoredNode(node);
                    }
                }
            }
        }
    }
    shared.Unlock();
}

CEventThreads::CEventThreads(CBrevolt& driver, CEventSharedData& shared) : m_driver(driver), m_shared(shared)
{
    m_shared.Lock();
    m_shared.NodeResults = &m_cacheView;
    m_shared.Unlock();
    m_writer = std::make_unique<CEventFileIO>(m_shared);
    if (!m_writer->Start()) {
        SLog::log_plain(SLog::Error, "The event-database writer thread could not start");
    }
    m_monitor = std::make_unique<CEventMonitor>(m_shared, Vexlo::Event::MakeClassicDatumTransform());
    if (!m_monitor->Start()) {
        SLog::log_plain(SLog::Error, "The fired-event monitor thread could not start");
    }
}

CEventThreads::~CEventThreads()
{
    stop();
    m_shared.Lock();
    if (m_shared.NodeResults == &m_cacheView) {
        m_shared.NodeResults = nullptr;
    }
    if (m_shared.ObservationDefinitions == &m_observations) {
        m_shared.ObservationDefinitions = nullptr;
    }
    m_shared.NodeDefinitions = nullptr;
    m_shared.Unlock();
}

void CEventThreads::stop()
{
    // The writer first, then the monitor; the writer's object closes the database.
    if (m_writer) {
        m_writer->Stop();
        m_writer.reset();
    }
    if (m_monitor) {
        m_monitor->Stop();
        m_monitor.reset();
    }
}

void CEventThreads::post(EventThreadCommand command)
{
    for (CEventThread* t : {static_cast<CEventThread*>(m_writer.get()), static_cast<CEventThread*>(m_monitor.get())}) {
        if (t && !t->Post(command)) {
            SLog::log_plain(SLog::Warning, "An event thread did not take command %d within 1000 ms", static_cast<int>(command));
        }
    }
}

void CEventThreads::OnInit(CIpcRecordBuffer& settings)
{
    std::vector<uint8_t> geodetic(kGeodeticSetupSize, 0);
    bool have_geodetic = false;
    std::string ie_name;
    if (settings.Lock()) {
        try {
            auto& m = settings.Buffer();
            const int blocks = m.GetBlockCount();
            if (blocks >= kEventNameBlock && m.GetRecordCount(kEventNameBlock - 1) >= 2) {
                char name[kEventNameSize + 1] = {};
                if (settings.ReadRecord(kEventNameBlock, 2, name, kEventNameSize)) {
                    ie_name.assign(name, strnlen(name, kEventNameSize));
                }
            }
            if (blocks >= kGeodeticSetupBlock && m.GetRecordCount(kGeodeticSetupBlock - 1) >= 1) {
                have_geodetic = settings.ReadRecord(kGeodeticSetupBlock, 1, geodetic.data(), geodetic.size());
            }
        } catch (const std::exception& e) {
            SLog::log_plain(SLog::Error, "CMD_INIT: the event set-up could not be read: %s", e.what());
        }
        settings.Unlock();
    }
    m_ieResults = ie_name.empty() ? nullptr : std::make_unique<CIpcRecordBuffer>(CString(ie_name.c_str()), 0);
    if (have_geodetic) {
        m_shared.Lock();
        m_shared.SetGeodeticSetup(geodetic.data(), geodetic.size());
        m_shared.Unlock();
    }
    m_eventSettings = std::make_unique<CIpcRecordBuffer>(CString("SEvtSettings"), 0);
}

void CEventThreads::OnSettings(CIpcRecordBuffer& /*settings*/)
{
    if (!m_eventSettings) {
        m_eventSettings = std::make_unique<CIpcRecordBuffer>(CString("SEvtSettings"), 0);
    }
    bool changed = false;
    // The host holds this buffer only while it writes it: a wait beyond a second is reported
    // and the refresh left to the next CMD_SETTINGS rather than stalling the command loop.
    auto& buffer = m_eventSettings->Buffer();
    if (!buffer.LockShared(kEventSettingsLockMs)) {
        SLog::log_plain(SLog::Warning, "CMD_SETTINGS: \"SEvtSettings\" stayed locked; the eventing settings were not read");
        return;
    }
    m_shared.Lock();
    changed = m_shared.EventSettings.UpdateFromIpc(m_eventSettings.get());
    m_shared.Unlock();
    buffer.Unlock();
    if (!changed) {
        return;
    }
    m_shared.Lock();
    m_observations.RemoveAll();
    for (POSITION p = m_driver.ObservationDefinitions().GetHeadPosition(); p;) {
        m_observations.AddCopy(*m_driver.ObservationDefinitions().GetNextRecord(p));
    }
    m_shared.Unlock();
    UpdateEventMonitorData(m_shared, m_cache, &m_driver.ComputationDefinitions(), &m_driver.ObjectDefinitions(), &m_driver.NodeDefinitions(), &m_observations);
    post(kEventSettings);
}

void CEventThreads::OnResultsUpdated()
{
    if (m_ieResults) {
        m_shared.Lock();
        m_cache.Update(m_ieResults.get(), 0.0);
        m_shared.Unlock();
    }
    // The monitor looks at once: new node results may place waiting events, and the host
    // publishes its event observations before the command.
    if (m_monitor) {
        m_monitor->Wake();
    }
}
