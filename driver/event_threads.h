// The driver's side of the event subsystem: it starts the event-database writer and then the
// fired-event monitor, passes the record, stop, pause and settings commands to them (writer
// first), refreshes the eventing settings from "SEvtSettings", keeps the node-result cache the
// monitor positions events with, and stops both threads on CMD_EXIT.
//
// The monitor converts event positions between grid and geographic form with the classic datum
// transformation (events/classic_datum_transform.h), set up from the set-up's geodetic block.
#pragma once

#include "channel/ipc_record_buffer.h"
#include "driver/driver_listener.h"
#include "driver/results/node_result_cache.h"
#include "events/event_file_io.h"
#include "events/event_monitor.h"
#include "events/event_shared_data.h"
#include "setup/deflists/obs_def_list.h"

#include <memory>
#include <vector>

class CAdjDefList;
class CBrevolt;
class CNodeDefList;
class CObjDefList;

// The driver's node-result cache as the monitor reads it.
class CEventNodeResultsOfCache : public IEventNodeResults {
public:
    explicit CEventNodeResultsOfCache(const CNodeResultCache& cache) : m_cache(cache) {}
    bool GetBracketingResults(int32_t key, int32_t node, double time, EventNodeResult& earlier,
                              EventNodeResult& later) const override;
    bool GetOldestTime(int32_t key, int32_t node, double& time) const override;

private:
    const CNodeResultCache& m_cache;
};

// The nodes that the set-up links to an observation: its first and second node when above 0.
std::vector<int32_t> NodesOfObservation(const sObsDef& observation);

// After the eventing settings changed, under the shared lock: hands the definition lists to the
// cache, stores the node and observation lists, empties the cache and registers the nodes that
// every fire definition needs (kind 1: its node when the node exists; kind 2: the nodes linked
// to the observation whose identifier is its system id, none for 0 or less).
void UpdateEventMonitorData(CEventSharedData& shared, CNodeResultCache& cache, const CAdjDefList* adjustments,
                            const CObjDefList* objects, const CNodeDefList* nodes, const CObsDefList* observations);

class CEventThreads : public IDriverListener {
public:
    // Starts the writer, then the monitor, on `shared`.
    CEventThreads(CBrevolt& driver, CEventSharedData& shared);
    ~CEventThreads() override;

    void OnInit(CIpcRecordBuffer& settings) override;
    void OnSettings(CIpcRecordBuffer& settings) override;
    void OnRecord() override { post(kEventRecord); }
    void OnPause() override { post(kEventPause); }
    void OnStop() override { post(kEventStop); }
    void OnExit() override { stop(); }
    void OnResultsUpdated() override;

private:
    void post(EventThreadCommand command);
    void stop();

    CBrevolt& m_driver;
    CEventSharedData& m_shared;
    CNodeResultCache m_cache;
    CEventNodeResultsOfCache m_cacheView{m_cache};
    CObsDefList m_observations; // the monitor's copy, changed under the shared lock
    std::unique_ptr<CIpcRecordBuffer> m_ieResults;
    std::unique_ptr<CIpcRecordBuffer> m_eventSettings;
    std::unique_ptr<CEventFileIO> m_writer;
    std::unique_ptr<CEventMonitor> m_monitor;
};
