/*
 * Walks the pairs of blocks in the host's buffer, turns each pair's time into epoch seconds and
 * appends the results of monitored nodes to one queue per computation and node. A single rule,
 * put(), decides whether an entry is appended, dropped or a sign that time ran backwards. After
 * the pairs, the best result of each eligible monitored node is queued under kBest and the queues
 * are trimmed. The queries copy entries out under the mutex that guards the queues, and the rate
 * is worked out from such a copy. Without definition lists or monitored nodes an update stores
 * nothing.
 */
#include "driver/results/node_result_cache.h"

#include "foundation/base/numeric_basics.h"
#include "foundation/time/time_conversions.h"
#include "foundation/time/vexlo_time.h"
#include "numerics/numeric_helpers.h"
#include "setup/adjust/adjust_def_list.h"
#include "setup/deflists/def_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"

#include <algorithm>
#include <cstring>
#include <exception>

// Whole days since the epoch become seconds and the seconds of the day are added: one day and 30 s
// after it gives 86430. Since 0 is also the epoch itself, Update tests IsValid() before it relies
// on the value.
double CNodeResultCache::EpochOf(const CVEXLOTime& t)
{
    return t.IsValid() ? (t.GetDay() - kMjdUnixEpoch) * 86400.0 + t.GetSeconds() : 0.0;
}

// The three pointers change under one lock, so an update never sees a mix of old and new lists.
// Results already held stay.
void CNodeResultCache::SetDefinitionLists(const CAdjDefList* definitions, const CObjDefList* objects,
                                          const CNodeDefList* nodes)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_pDefinitions = definitions;
    m_pObjects = objects;
    m_pNodes = nodes;
}

// The best results go too, because they sit in the same map under kBest.
void CNodeResultCache::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_results.clear();
}

void CNodeResultCache::AddMonitoredNode(int32_t node_id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_monitored.insert(node_id);
}

bool CNodeResultCache::IsMonitored(int32_t node_id) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_monitored.count(node_id) != 0;
}

// Queues already filled stay readable; they just get no new entries until their node is monitored
// again.
void CNodeResultCache::ClearMonitoredNodes()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_monitored.clear();
}

// Compares the entry with the one added last. For a newest time of 20 and a tolerance of 2, a time
// above 20 is appended, 19 is appended but marks the queue unordered, 18 is skipped and 17 is
// Backwards. With tolerance 0 an equal time is skipped, which keeps repeated reads of one epoch
// from piling up.
CNodeResultCache::Put CNodeResultCache::put(NodeQueue& q, const sNodeResultEntry& entry, double tolerance)
{
    const double d = entry.dTime;
    if (!q.entries.empty()) {
        const double t = q.entries.back().dTime;
        if (!(d > t)) {
            if (d < t - tolerance) {
                return Put::Backwards;
            }
            if (!(d > t - tolerance)) {
                return Put::Skipped;
            }
            q.ordered = false;  // within the tolerance before the newest
        }
    }
    q.entries.push_back(entry);
    return Put::Added;
}

bool CNodeResultCache::Update(CIpcRecordBuffer* buffer, double tolerance)
{
    if (!buffer) {
        return false;
    }
    {
        // This early check gives the mutex back before the wait for the buffer's lock, so queries
        // are not held up by another process.
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_pDefinitions || !m_pObjects || !m_pNodes) {
            return false;
        }
    }
    CIpcRecordLock hold(*buffer, false);
    if (!hold.held()) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    try {
        const int32_t blocks = buffer->Buffer().GetBlockCount();
        // Block numbers are 1-based here and step by pairs; with 5 blocks the pairs are 1-2 and
        // 3-4, and the unpaired fifth is ignored. GetRecordCount takes the 0-based index, hence b
        // - 1.
        for (int32_t b = 1; b + 1 <= blocks; b += 2) {
            // A block that the host laid out wrongly ends the update (the record read would not
            // tell it from a missing record).
            (void)buffer->Buffer().GetRecordCount(b - 1);
            IeRecord ie;
            ie.Init();
            buffer->ReadRecord(b, 1, &ie, sizeof ie);
            const CAdjustDef* def = m_pDefinitions->FindById(ie.nAdjId);
            if (!def) {
                continue;
            }
            const CVEXLOTime time(SystemTimeToTimeValue(ie.tTime));
            if (!time.IsValid()) {
                continue;
            }
            const double d = EpochOf(time);
            const int32_t n = ReadableRecordCount(*buffer, b + 1);
            for (int32_t r = 1; r <= n; ++r) {
                sNodeResultEntry entry;
                entry.dTime = d;
                entry.result.Init();
                if (!buffer->ReadRecord(b + 1, r, &entry.result, sizeof entry.result)) {
                    continue;
                }
                const int32_t node = entry.result.nNodeId;
                if (!def->UsesNode(node, true) || m_monitored.count(node) == 0) {
                    continue;
                }
                if (put(m_results[ie.nAdjId][node], entry, tolerance) == Put::Backwards) {
                    // Time ran backwards (a replay restarted): nothing held still applies.
                    m_results.clear();
                    return true;
                }
            }
        }
        // Runs while the buffer is still locked, since the search for the best definition reads it
        // again.
        update_best_results(*buffer, tolerance);
        trim();
    } catch (const std::exception&) {
        // A buffer that changed shape under the reader ends the update; what was added stays.
    }
    return true;
}

// The caller holds both locks. A node that is undefined, or whose object is missing, gets no best
// entry at all, unlike a node without an applicable result, which gets a timeless one.
void CNodeResultCache::update_best_results(CIpcRecordBuffer& buffer, double tolerance)
{
    for (int32_t node : m_monitored) {
        const sNodeDef* n = m_pNodes->Find(node);
        if (!n || n->nObjectId <= 0 || !m_pObjects->Find(n->nObjectId)) {
            continue;
        }
        IeRecord ie;
        ie.Init();
        sNodeResultEntry entry;
        entry.result.Init();
        const CAdjustDef* def = m_pDefinitions->FindDefinitionForNode(buffer, node, &ie, &entry.result, 1);
        const CVEXLOTime time(SystemTimeToTimeValue(ie.tTime));
        if (!def || !time.IsValid()) {
            // Clears whatever the search left in the result, so that only the status and time 0
            // are stored.
            std::memset(&entry.result, 0, sizeof entry.result);
            entry.result.nStatus = sFiltNodeResult::kNoResult;
            entry.dTime = 0.0;
        } else {
            entry.dTime = EpochOf(time);
        }
        NodeQueue& q = m_results[kBest][node];
        // Only this node's queue is emptied, not the whole cache, and the entry that caused it is
        // dropped; the next update fills the queue again.
        if (put(q, entry, tolerance) == Put::Backwards) {
            q = NodeQueue{};
        }
    }
}

// Entries leave from the front, in the order in which they were added. The ordered flag is left
// alone, as dropping the front cannot break a rising order.
void CNodeResultCache::trim()
{
    for (auto& [computation, nodes] : m_results) {
        for (auto& [node, q] : nodes) {
            while (q.entries.size() > kKeepPerNode) {
                q.entries.pop_front();
            }
        }
    }
}

// Call with the lock held and use the pointer only as long as it is: an update may clear the map.
// Looking up with find() instead of [] keeps queries from creating empty queues.
const CNodeResultCache::NodeQueue* CNodeResultCache::find(int32_t computation, int32_t node) const
{
    const auto c = m_results.find(computation);
    if (c == m_results.end()) {
        return nullptr;
    }
    const auto n = c->second.find(node);
    return n == c->second.end() ? nullptr : &n->second;
}

size_t CNodeResultCache::GetCount(int32_t computation, int32_t node) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const NodeQueue* q = find(computation, node);
    return q ? q->entries.size() : 0;
}

bool CNodeResultCache::GetBracket(int32_t computation, int32_t node, double time, sNodeResultEntry& earlier,
                                  sNodeResultEntry& later) const
{
    earlier.result.nStatus = sFiltNodeResult::kNoResult;
    later.result.nStatus = sFiltNodeResult::kNoResult;
    std::lock_guard<std::mutex> guard(m_lock);
    const NodeQueue* q = find(computation, node);
    if (!q || q->entries.empty()) {
        return false;
    }
    const Queue& e = q->entries;
    const auto later_than = [time](const sNodeResultEntry& x) { return x.dTime > time; };
    // The first entry later than the time: a binary search while the times rise strictly,
    // else the walk from the oldest.
    const auto it = q->ordered
                        ? std::upper_bound(e.begin(), e.end(), time,
                                           [](double t, const sNodeResultEntry& x) { return t < x.dTime; })
                        : std::find_if(e.begin(), e.end(), later_than);
    // A bracket needs a neighbour on both sides. At begin nothing precedes the time, at end
    // nothing follows it; past this test it - 1 is a valid entry.
    if (it == e.end() || it == e.begin()) {
        return false;
    }
    later = *it;
    earlier = *(it - 1);
    return true;
}

// Checks every entry instead of stopping early, because a queue filled with a tolerance need not
// rise in time.
void CNodeResultCache::get_since(const NodeQueue& q, double time, Queue& out) const
{
    for (const sNodeResultEntry& x : q.entries) {
        if (x.dTime > time) {
            out.push_back(x);
        }
    }
}

bool CNodeResultCache::GetSince(int32_t computation, int32_t node, double time, Queue& out) const
{
    out.clear();
    std::lock_guard<std::mutex> guard(m_lock);
    if (const NodeQueue* q = find(computation, node)) {
        get_since(*q, time, out);
    }
    return !out.empty();
}

bool CNodeResultCache::GetLatest(int32_t computation, int32_t node, sNodeResultEntry& out) const
{
    out.result.nStatus = sFiltNodeResult::kNoResult;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const NodeQueue* q = find(computation, node);
        if (q && !q->entries.empty()) {
            out = q->entries.back();
        }
    }
    // The status is judged on the caller's copy, outside the lock. With nothing stored it is still
    // the -1 set above, so that case also ends here.
    const int32_t s = out.result.nStatus;
    if (s < 0) {
        return false;
    }
    const uint32_t bits = static_cast<uint32_t>(s);
    if (s == 0 || s == 1 || (bits & 0x10000000u)) {
        return true;
    }
    if (bits & (0x400000u | 0x800000u)) {
        return true;
    }
    out.result.nStatus = sFiltNodeResult::kNoResult;
    return false;
}

double CNodeResultCache::GetRate(int32_t computation, int32_t node, double now, double span) const
{
    Queue since;
    // GetSince takes the mutex itself, and std::mutex is not recursive, so this method must not
    // hold it.
    GetSince(computation, node, now - span, since);
    std::vector<double> rates;
    double previous_time = now - span;
    double previous_angle = 0.0;
    bool first = true;
    for (const sNodeResultEntry& x : since) {
        // The first entry only supplies a starting angle. Gaps that round to 0 ms or less give no
        // rate, which also avoids dividing by zero, but the entry still becomes the start of the
        // next difference.
        if (!first && RoundToDecimals(x.dTime - previous_time, 3) > 0.0) {
            rates.push_back(NormalizeAngle180(x.result.dAngle - previous_angle) / (x.dTime - previous_time));
        }
        first = false;
        previous_time = x.dTime;
        previous_angle = x.result.dAngle;
    }
    return WeightedMean(rates);
}

double CNodeResultCache::WeightedMean(const std::vector<double>& values)
{
    if (values.empty()) {
        return 0.0;
    }
    double sum = 0.0;
    double weights = 0.0;
    for (size_t i = 0; i < values.size(); ++i) {
        // Weights rise with the position, so the last value counts most: {1, 2, 3} gives (1 + 4 +
        // 9) / 6 = 2.33. Each product is rounded to two decimals before it is summed, and the mean
        // once more.
        const double k = static_cast<double>(i + 1);
        sum += RoundToDecimals(k * values[i], 2);
        weights += k;
    }
    return RoundToDecimals(sum / weights, 2);
}
