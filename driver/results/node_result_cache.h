// The most recent node results per computation and node, with their epoch times, so that the
// fired-event monitor can place an event between two epochs. Filled from the host's IE result
// buffer on every result update; besides each computation's results it keeps, under the
// computation id -1, the result of the best applicable computation definition for each
// monitored node. Every operation takes the cache's lock; an update takes it after the
// buffer's cross-process lock.
#pragma once

#include "channel/ipc_record_buffer.h"
#include "setup/records/result_records.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

class CAdjDefList;
class CObjDefList;
class CNodeDefList;

// One cached result (504 bytes): the epoch in seconds since 1970-01-01 UTC (0 for no time) and
// the node result.
struct sNodeResultEntry {
    double dTime;
    sFiltNodeResult result;
};
static_assert(sizeof(sNodeResultEntry) == 504 && offsetof(sNodeResultEntry, result) == 8);

class CNodeResultCache {
public:
    using Queue = std::deque<sNodeResultEntry>;
    static constexpr int32_t kBest = -1;        // computation id of the best results
    static constexpr size_t kKeepPerNode = 50;  // entries left per node after an update

    CNodeResultCache() = default;
    ~CNodeResultCache() = default;
    CNodeResultCache(const CNodeResultCache&) = delete;
    CNodeResultCache& operator=(const CNodeResultCache&) = delete;

    // Not owned; all three are needed before an update does anything.
    void SetDefinitionLists(const CAdjDefList* definitions, const CObjDefList* objects, const CNodeDefList* nodes);
    // Empties the per-computation results (the monitored nodes stay).
    void Clear();
    void AddMonitoredNode(int32_t node_id);
    bool IsMonitored(int32_t node_id) const;
    void ClearMonitoredNodes();

    // Reads the IE result buffer (pairs of blocks: an IeRecord, then its node results) under
    // the buffer's shared lock. False when a list or the buffer is missing or the lock fails;
    // true otherwise. An epoch earlier than the newest stored one (by more than the tolerance,
    // seconds) empties every per-computation result and ends the update.
    bool Update(CIpcRecordBuffer* buffer, double tolerance);
    // The entries just before and after the time (seconds since 1970): the earlier one's time
    // is at most the time, the later one's after it. Both outputs carry status -1 first.
    bool GetBracket(int32_t computation, int32_t node, double time, sNodeResultEntry& earlier,
                    sNodeResultEntry& later) const;
    bool GetSince(int32_t computation, int32_t node, double time, Queue& out) const;
    // The newest entry when its status is usable (0, 1, bit 0x10000000, or bits 0x400000 or
    // 0x800000); otherwise false, and status -1 in the output.
    bool GetLatest(int32_t computation, int32_t node, sNodeResultEntry& out) const;
    // The weighted mean rate (degrees per second) of the angle at 376 over the last `span`
    // seconds before `now`.
    double GetRate(int32_t computation, int32_t node, double now, double span) const;
    static double WeightedMean(const std::vector<double>& values);

    // Seconds since 1970-01-01 UTC of a time; 0 for an invalid one.
    static double EpochOf(const CVEXLOTime& time);
    // The number of entries held for a computation and node (0 when none).
    size_t GetCount(int32_t computation, int32_t node) const;

private:
    struct NodeQueue {
        Queue entries;
        bool ordered = true;  // strictly increasing times: the bracket is a binary search
    };
    enum class Put { Added, Skipped, Backwards };

    static Put put(NodeQueue& q, const sNodeResultEntry& entry, double tolerance);
    const NodeQueue* find(int32_t computation, int32_t node) const;
    void update_best_results(CIpcRecordBuffer& buffer, double tolerance);
    void trim();
    void get_since(const NodeQueue& q, double time, Queue& out) const;

    mutable std::mutex m_lock;
    std::map<int32_t, std::map<int32_t, NodeQueue>> m_results;
    std::set<int32_t> m_monitored;
    const CAdjDefList* m_pDefinitions = nullptr;
    const CObjDefList* m_pObjects = nullptr;
    const CNodeDefList* m_pNodes = nullptr;
};
