/*
 * Makes the adjustment, fix and IE results of one epoch after another and writes them into the
 * host's three result buffers. Prepare lays out the blocks with sizes taken from the survey set-up
 * and must come before PublishEpoch. MakeEpoch builds an epoch in memory together with the counts
 * of what should end up stored, and PublishEpoch copies it out, one buffer at a time. The random
 * generator and the running position are shared state, so an epoch depends on the calls before it
 * and not on its index alone.
 */
#include "tools/host_simulator/result_publisher.h"

#include "foundation/time/time_conversions.h"
#include "setup/records/result_records.h"

#include <cstring>
#include <vector>

namespace host_sim {

namespace {

// Writes a field by its byte offset. The type of the value sets how many bytes are written, hence
// the casts at the calls: a float field given a plain double would overwrite the four bytes after
// it.
template <class T> void put(void* record, size_t offset, T value) { std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof value); }

// Block ids count from 1 in list order, and the write calls below refer to the blocks by these
// numbers.
void add_blocks(CIpcRecordBuffer& buffer, std::initializer_list<std::pair<int, int>> blocks)
{
    int id = 1;
    for (const auto& [size, record_size] : blocks) {
        buffer.AddBlocks(1, &id, &size, &record_size);
        ++id;
    }
}

// Status of a node result the driver stores without "Write Bad Nodes".
constexpr int32_t kGood = 0;
constexpr int32_t kBad = 2;
// The low part equals the bad status; only the high flag bit tells the two apart.
constexpr int32_t kFlaggedGood = 0x10000000 | 2;

} // namespace

// With `oversize` the observation and node records take 64 and 600 bytes in the buffer, so their
// spacing no longer comes from the structures here.
ResultPublisher::ResultPublisher(const SurveySetup& setup, uint32_t seed, bool oversize)
    : m_setup(setup), m_random(seed), m_obsSize(oversize ? 64 : static_cast<int>(sizeof(sAdjObsResult))),
      m_nodeSize(oversize ? 600 : sFiltNodeResult::kSize)
{
}

namespace {

// Writes the records of a block, each `record_size` bytes: the record, then 0xFF up to the size.
template <class T> void write_records(CIpcRecordBuffer& buffer, int block, const std::vector<T>& records, int record_size)
{
    // The record size must be at least sizeof(T), or the copy below runs past this buffer. Only
    // the first sizeof(T) bytes change from record to record; the 0xFF tail stays.
    std::vector<uint8_t> bytes(static_cast<size_t>(record_size), 0xFF);
    for (size_t k = 0; k < records.size(); ++k) {
        std::memcpy(bytes.data(), &records[k], sizeof(T));
        buffer.WriteRecord(block, static_cast<int>(k) + 1, bytes.data(), bytes.size());
    }
    // The count is set after the records, and it takes the block from 0 where WriteRecord takes it
    // from 1.
    buffer.Buffer().SetRecordCount(block - 1, static_cast<int32_t>(records.size()));
}

} // namespace

bool ResultPublisher::Prepare(HostSession& host)
{
    const int nodes = static_cast<int>(m_setup.positionNodeIds.size());
    const int observations = static_cast<int>(m_setup.observationIds.size());
    CIpcRecordBuffer* buffers[3] = {&host.AdjResults(), &host.FixResults(), &host.IeResults()};
    for (CIpcRecordBuffer* b : buffers) {
        if (!b->Lock()) {
            return false;
        }
    }
    // Block 1 holds the single adjustment record and block 2 one record per observation; the third
    // block has size 0.
    add_blocks(host.AdjResults(), {{static_cast<int>(sizeof(sAdjResultsWire)), static_cast<int>(sizeof(sAdjResultsWire))},
                                   {observations * m_obsSize, m_obsSize},
                                   {0, 1}});
    add_blocks(host.FixResults(), {{static_cast<int>(sizeof(FixHeader)), static_cast<int>(sizeof(FixHeader))},
                                   {nodes * m_nodeSize, m_nodeSize}});
    add_blocks(host.IeResults(), {{static_cast<int>(sizeof(IeRecord)), static_cast<int>(sizeof(IeRecord))},
                                  {nodes * m_nodeSize, m_nodeSize}});
    for (CIpcRecordBuffer* b : buffers) {
        b->Unlock();
    }
    return true;
}

// Call it once per epoch and in order to repeat a run: each call moves the position on and draws
// from the generator, even when the index is the same.
PublishedEpoch ResultPublisher::MakeEpoch(int64_t index)
{
    PublishedEpoch e;
    e.index = index;
    PublishedCounts& counts = e.stored;
    const CVEXLOTime base(sDaySeconds{61388, 0, 36000.0});  // 2026-12-14 10:00 UTC
    const SYSTEMTIME time = TimeValueToSystemTime(base + static_cast<double>(index) * 0.1);
    std::normal_distribution<double> noise(0.0, 0.02);
    // The noise adds up from epoch to epoch, so the track wanders. The mean step of 0.35 m east
    // and 0.20 m north is 0.40 m per 0.1 s, about 4 m/s.
    m_easting += 0.35 + noise(m_random);
    m_northing += 0.20 + noise(m_random);
    const int32_t id = m_setup.computationId;
    // Fix numbers start at 1. The adjustment and the fix header carry the same number and
    // computation id, which ties the two results together.
    const auto fix_number = static_cast<int32_t>(index + 1);
    e.fixNumber = fix_number;

    sAdjResultsWire& adjustment = e.adjustment;
    adjustment.nAdjId = id;
    put(&adjustment, 4, fix_number);
    put(&adjustment, 8, static_cast<int32_t>(m_setup.observationIds.size()));
    put(&adjustment, 48, static_cast<float>(0.8 + noise(m_random)));  // unit variance
    put(&adjustment, 56, static_cast<float>(0.03));
    put(&adjustment, 72, static_cast<uint8_t>(1));
    std::vector<sAdjObsResult>& observation_results = e.observations;
    observation_results.resize(m_setup.observationIds.size());
    for (size_t k = 0; k < observation_results.size(); ++k) {
        sAdjObsResult& o = observation_results[k];
        std::memset(&o, 0, sizeof o);
        o.nValue0 = m_setup.observationIds[k];
        put(&o, 4, noise(m_random));       // residual
        put(&o, 12, static_cast<float>(0.05));
    }
    FixHeader& header = e.header;
    header.tTime = time;
    header.nFixNumber = fix_number;
    header.nAdjId = id;
    IeRecord& ie = e.ie;
    ie.Init();
    ie.tTime = time;
    ie.nAdjId = id;
    std::vector<sFiltNodeResult>& nodes = e.nodes;
    std::vector<sFiltNodeResult>& ie_nodes = e.ieNodes;
    nodes.resize(m_setup.positionNodeIds.size());
    ie_nodes.resize(m_setup.positionNodeIds.size());
    for (size_t k = 0; k < nodes.size(); ++k) {
        // Both lists get the same position for a node, each node one metre further east and south
        // than the last, but the height at offset 294 + 2 draws its own noise for each list.
        for (auto* list : {&nodes, &ie_nodes}) {
            sFiltNodeResult& n = (*list)[k];
            n.Init();
            n.nNodeId = m_setup.positionNodeIds[k];
            put(&n, 160, m_easting + static_cast<double>(k));
            put(&n, 168, m_northing - static_cast<double>(k));
            put(&n, 296, 12.5 + noise(m_random));
            put(&n, 176, 0.02);
            put(&n, 184, 0.02);
        }
        // Every seventh node result is bad and stays out of the node file; the IE results carry
        // a status that is stored for its flag bit.
        nodes[k].nStatus = (index * 3 + static_cast<int64_t>(k)) % 7 == 3 ? kBad : kGood;
        ie_nodes[k].nStatus = kFlaggedGood;
        // One flag per node, in node order. At index 1 node 0 gives (3 + 0) % 7 = 3 and is left
        // out; at index 2 it is node 4, as (6 + 4) % 7 = 3.
        e.nodeStored.push_back(nodes[k].nStatus != kBad);
        counts.nodes += nodes[k].nStatus == kBad ? 0 : 1;
        counts.ieNodes += 1;
    }
    counts.fixes = 1;
    counts.adjustments = 1;
    counts.observations = static_cast<int64_t>(observation_results.size());
    return e;
}

// The returned counts are what the epoch should add to the stored results and come back on failure
// too, so use them only when `ok` is true. A lock that is refused midway leaves the earlier
// buffers already holding the new epoch.
PublishedCounts ResultPublisher::PublishEpoch(HostSession& host, int64_t index, bool& ok)
{
    ok = false;
    // The epoch is made before the first lock, so the locks cover only the copying.
    const PublishedEpoch e = MakeEpoch(index);
    const PublishedCounts& counts = e.stored;
    const sAdjResultsWire& adjustment = e.adjustment;
    const FixHeader& header = e.header;
    const IeRecord& ie = e.ie;
    const std::vector<sAdjObsResult>& observation_results = e.observations;
    const std::vector<sFiltNodeResult>& nodes = e.nodes;
    const std::vector<sFiltNodeResult>& ie_nodes = e.ieNodes;

    CIpcRecordBuffer& adj = host.AdjResults();
    CIpcRecordBuffer& fix = host.FixResults();
    CIpcRecordBuffer& iebuf = host.IeResults();
    if (!adj.Lock()) {
        return counts;
    }
    adj.WriteRecord(1, 1, &adjustment, sizeof adjustment);
    adj.Buffer().SetRecordCount(0, 1);
    write_records(adj, 2, observation_results, m_obsSize);
    // Each buffer is released before the next is locked, so the three do not change as one step.
    adj.Unlock();
    if (!fix.Lock()) {
        return counts;
    }
    fix.WriteRecord(1, 1, &header, sizeof header);
    fix.Buffer().SetRecordCount(0, 1);
    write_records(fix, 2, nodes, m_nodeSize);
    fix.Unlock();
    if (!iebuf.Lock()) {
        return counts;
    }
    iebuf.WriteRecord(1, 1, &ie, sizeof ie);
    iebuf.Buffer().SetRecordCount(0, 1);
    write_records(iebuf, 2, ie_nodes, m_nodeSize);
    iebuf.Unlock();
    // Reached only when all three buffers were locked and written.
    ok = true;
    return counts;
}

} // namespace host_sim
