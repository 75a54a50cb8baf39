// The node-result cache: which epochs an update keeps (tables of epochs in, entries out), the
// bracket, latest-result and rate rules, and the best results of the monitored nodes.
#include "driver/results/adjustment_results.h"
#include "driver/results/node_result_cache.h"
#include "foundation/time/time_conversions.h"
#include "platform/ipc/tests/ipc_test_support.h"
#include "setup/adjust/adjust_def_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/records/record_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The same instant as kDayUnix. Epochs are published relative to this one and checked relative to
// the other, so the two must change together.
const CVEXLOTime kEpochDay(2024, 1, 2, 0, 0, 0.0);
// 2024-01-02T00:00:00Z in seconds since the Unix epoch.
constexpr double kDayUnix = 1704153600.0;

// The fields that the tests vary; publish() leaves the rest of the node record as Init() sets it.
struct NodeResult {
    int32_t node;
    int32_t status;
    double angle;
};

// One pair of blocks: the IE record of a computation at an epoch (no time when not given), and
// its node results.
struct Pair {
    int32_t computation;
    // Counted from kEpochDay. Without a value the record keeps the time that Init() gave it, which
    // the cache must reject.
    std::optional<double> seconds;
    std::vector<NodeResult> nodes;
};

// The set-up: nodes 1 and 2 on object 1, node 3 on no object, node 4 on an undefined object;
// computation 10 (priority 0) and 20 (priority 1) use all of them.
struct CacheLists {
    CObsDefList observations;
    CNodeDefList nodes;
    CObjDefList objects;
    CAdjDefList definitions;

    CacheLists()
    {
        sObjDef object{};
        InitObjectDefinition(object);
        object.nObjectId = 1;
        objects.AddCopy(object);
        // Node 5 shares object 1 with nodes 1 and 2 but is not monitored by the fixture, so its
        // results can only be dropped by the monitoring check.
        for (const auto& [id, object_id] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 0}, std::pair{4, 9},
                                            std::pair{5, 1}}) {
            sNodeDef n{};
            n.nId = id;
            n.nType = 3;
            n.nObjectId = object_id;
            nodes.AddCopy(n);
            // Each node gets an observation of its own, numbered 101 to 105, because a definition
            // uses a node only through its observations.
            sObsDef o{};
            o.nId = 100 + id;
            o.nType = 20;
            o.nNodeA = id;
            observations.AddCopy(o);
        }
        for (const auto& [id, priority] : {std::pair{10, 0}, std::pair{20, 1}}) {
            auto* d = new CAdjustDef(id, "C");
            d->Parameters().nPriority = priority;
            d->Parameters().nLevel = 0;
            for (POSITION p = observations.GetHeadPosition(); p;) {
                // An accepted entry passes to the definition; a refused one still belongs to this
                // loop and is deleted.
                sAdjObs* e = d->MakeObservationEntry(observations.GetNextRecord(p));
                if (!d->AddObservation(e))
                    delete e;
            }
            definitions.AddTail(d);
        }
    }
};

// Joins a writing and a reading handle on the same named buffer to one cache. Tests publish pairs
// through the host handle, the cache reads them through the other, and the queues carry over from
// one publish() to the next within a test.
class NodeCache : public ipc_test::PrivateFolder {
protected:
    void SetUp() override
    {
        ipc_test::PrivateFolder::SetUp();
        host = std::make_unique<CIpcRecordBuffer>(CString("IE_RESULTS"), 1);
        reader = std::make_unique<CIpcRecordBuffer>(CString("IE_RESULTS"), 0);
        cache.SetDefinitionLists(&setup.definitions, &setup.objects, &setup.nodes);
        for (int32_t node : {1, 2, 3})
            cache.AddMonitoredNode(node);
    }
    void TearDown() override
    {
        // Both handles are released before the base class tears down, the reverse of SetUp, so no
        // buffer outlives the set-up it was made in.
        reader.reset();
        host.reset();
        ipc_test::PrivateFolder::TearDown();
    }

    // Replaces the buffer's content by the pairs, then updates the cache.
    bool publish(const std::vector<Pair>& pairs, double tolerance = 0.0)
    {
        EXPECT_TRUE(host->Lock());
        auto& m = host->Buffer();
        // Dropping the former blocks means that an update sees only the pairs of this call; older
        // epochs found afterwards come from the cache's own queues.
        m.TruncateBlocks(0);
        for (const Pair& p : pairs) {
            IeRecord ie;
            ie.Init();
            ie.nAdjId = p.computation;
            if (p.seconds)
                ie.tTime = TimeValueToSystemTime(kEpochDay + *p.seconds);
            // AddBlock returns a 0-based index, which SetRecordCount takes as it is, while
            // WriteRecord counts blocks and records from 1.
            const int32_t b = m.AddBlock(1, sizeof ie, sizeof ie);
            host->WriteRecord(b + 1, 1, &ie, sizeof ie);
            m.SetRecordCount(b, 1);
            // Room for at least one record is reserved, so a pair without nodes still gets a block
            // of non-zero size; the record count set below then says 0.
            const int32_t r = m.AddBlock(2, static_cast<int32_t>(std::max<size_t>(1, p.nodes.size()) *
                                                                   sizeof(sFiltNodeResult)),
                                         sizeof(sFiltNodeResult));
            for (size_t i = 0; i < p.nodes.size(); ++i) {
                sFiltNodeResult n;
                n.Init();
                n.nNodeId = p.nodes[i].node;
                n.nStatus = p.nodes[i].status;
                n.dAngle = p.nodes[i].angle;
                host->WriteRecord(r + 1, static_cast<int>(i + 1), &n, sizeof n);
            }
            m.SetRecordCount(r, static_cast<int32_t>(p.nodes.size()));
        }
        // Update locks the same buffer through the reader, so the host has to let go first.
        host->Unlock();
        return cache.Update(reader.get(), tolerance);
    }

    // The lower bound lies before any epoch, so the whole queue comes back in the order of its
    // entries. An entry with time 0 shows up as -kDayUnix.
    std::vector<double> times(int32_t computation, int32_t node)
    {
        std::vector<double> out;
        CNodeResultCache::Queue q;
        cache.GetSince(computation, node, -1e300, q);
        for (const auto& e : q)
            out.push_back(e.dTime - kDayUnix);
        return out;
    }

    CacheLists setup;
    CNodeResultCache cache;
    std::unique_ptr<CIpcRecordBuffer> host;
    std::unique_ptr<CIpcRecordBuffer> reader;
};

TEST_F(NodeCache, WhichEpochsAreKept)
{
    // The steps run in order on one cache, so each expected list builds on the steps before it: 15
    // counts as backwards only because 20 was stored just before, and 30 then stands alone.
    const struct {
        const char* what;
        std::vector<Pair> pairs;
        std::vector<double> computation10_node1;
        std::vector<double> computation10_node2;
    } steps[] = {
        {"an unknown computation and an epoch without time add nothing",
         {{99, 5.0, {{1, 0, 0}}}, {10, std::nullopt, {{1, 0, 0}}}}, {}, {}},
        {"the first epoch; node 5 is not monitored", {{10, 10.0, {{1, 0, 0}, {2, 0, 0}, {5, 0, 0}}}}, {10}, {10}},
        {"the same epoch again is stored once", {{10, 10.0, {{1, 0, 0}}}}, {10}, {10}},
        {"a later epoch", {{10, 20.0, {{1, 0x10000000, 0}}}, {20, 20.0, {{1, 0, 0}}}}, {10, 20}, {10}},
        {"an epoch older than the newest empties everything", {{10, 15.0, {{1, 0, 0}}}}, {}, {}},
        {"and the next update starts afresh", {{10, 30.0, {{1, 0, 0}}}}, {30}, {}},
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(publish(s.pairs)) << s.what;
        EXPECT_EQ(times(10, 1), s.computation10_node1) << s.what;
        EXPECT_EQ(times(10, 2), s.computation10_node2) << s.what;
        // Neither the unmonitored node nor the unknown computation may ever get a queue entry.
        EXPECT_EQ(cache.GetCount(10, 5), 0u);
        EXPECT_EQ(cache.GetCount(99, 1), 0u);
    }
    EXPECT_EQ(times(20, 1), std::vector<double>{});  // emptied with the rest

    // After 60 updates a node holds its 50 newest epochs.
    for (int k = 1; k <= 60; ++k)
        ASSERT_TRUE(publish({{10, 30.0 + k, {{1, 0, 0}}}}));
    // Epochs 31 to 90 join the one at 30, 61 in all; cutting the oldest down to 50 leaves 41 to
    // 90.
    const std::vector<double> kept = times(10, 1);
    ASSERT_EQ(kept.size(), 50u);
    EXPECT_EQ(kept.front(), 41.0);
    EXPECT_EQ(kept.back(), 90.0);

    // Without its lists or its buffer the cache does nothing.
    CNodeResultCache bare;
    // The reader is a working buffer here, so it is the missing lists that make this call fail.
    EXPECT_FALSE(bare.Update(reader.get(), 0.0));
    EXPECT_FALSE(cache.Update(nullptr, 0.0));
}

TEST_F(NodeCache, BracketsLatestResultsAndRates)
{
    // Published 10 s apart, at 10, 20, 30 and 40. The full-span rate checked below is (1 + 4 - 3)
    // / 6 = 0.333, rounded to 0.33. Brackets and rates ignore the status, so the different one of
    // the last entry does not matter to them.
    const double angles[] = {10, 20, 40, 30};
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(publish({{10, 10.0 * (k + 1), {{1, k == 3 ? 0x400000 : 0, angles[k]}}}}));

    // A time equal to an entry makes that entry the earlier one, so 10 has a bracket. 40 has none,
    // as nothing lies after it, and 5 has none, as nothing lies before it.
    const struct {
        double x;
        bool found;
        double earlier;
        double later;
    } brackets[] = {{5, false, 0, 0},    {10, true, 10, 20}, {15, true, 10, 20},
                    {39.5, true, 30, 40}, {40, false, 0, 0}, {45, false, 0, 0}};
    for (const auto& b : brackets) {
        sNodeResultEntry earlier{};
        sNodeResultEntry later{};
        EXPECT_EQ(cache.GetBracket(10, 1, kDayUnix + b.x, earlier, later), b.found) << b.x;
        if (b.found) {
            EXPECT_EQ(earlier.dTime - kDayUnix, b.earlier) << b.x;
            EXPECT_EQ(later.dTime - kDayUnix, b.later) << b.x;
        } else {
            // Both entries start with status 0, so -1 shows that the call itself marked them as
            // unusable.
            EXPECT_EQ(earlier.result.nStatus, -1);
            EXPECT_EQ(later.result.nStatus, -1);
        }
    }
    sNodeResultEntry e{};
    sNodeResultEntry f{};
    // Two different misses: a known computation without this node, then a computation with no
    // results at all.
    EXPECT_FALSE(cache.GetBracket(10, 2, kDayUnix + 15, e, f));
    EXPECT_FALSE(cache.GetBracket(30, 1, kDayUnix + 15, e, f));

    // Rates of the angle at 376 in degrees per second: 1, 2 and -1, weighted 1, 2, 3.
    EXPECT_DOUBLE_EQ(cache.GetRate(10, 1, kDayUnix + 40, 100), 0.33);
    // Only the entries after now - span: the first of them gives no rate.
    EXPECT_DOUBLE_EQ(cache.GetRate(10, 1, kDayUnix + 40, 15), -1.0);
    // No entries mean no rates, and the mean of an empty list is 0.
    EXPECT_EQ(cache.GetRate(10, 2, kDayUnix + 40, 100), 0.0);

    // {10, 20, -10} gives (10 + 40 - 30) / 6 = 3.33, and -0.126 is already rounded to -0.13 as a
    // product with weight 1.
    const struct {
        std::vector<double> values;
        double mean;
    } means[] = {{{}, 0.0}, {{1, 2, 3}, 2.33}, {{-0.126}, -0.13}, {{10, 20, -10}, 3.33}, {{5}, 5.0}};
    for (const auto& m : means)
        EXPECT_DOUBLE_EQ(CNodeResultCache::WeightedMean(m.values), m.mean);
}

TEST_F(NodeCache, LatestResultClasses)
{
    // The values with extra low bits, 0x10000005 and 0x800001, show that the flag bits are tested
    // by mask, whereas 0 and 1 must match exactly: 2 is refused.
    const struct {
        int32_t status;
        bool usable;
        int32_t status_out;
    } cases[] = {{0, true, 0},
                 {1, true, 1},
                 {0x10000005, true, 0x10000005},
                 {0x400000, true, 0x400000},
                 {0x800001, true, 0x800001},
                 {0x100000, false, -1},
                 {0x20000000, false, -1},
                 {2, false, -1},
                 {-1, false, -1}};
    double t = 100;
    for (const auto& c : cases) {
        ASSERT_TRUE(publish({{20, t, {{2, c.status, 0}}}}));
        // Each case needs a later epoch than the one before; at the same time it would be skipped,
        // and the previous case's status would be read again.
        t += 1;
        sNodeResultEntry out{};
        EXPECT_EQ(cache.GetLatest(20, 2, out), c.usable) << c.status;
        EXPECT_EQ(out.result.nStatus, c.status_out) << c.status;
    }
    sNodeResultEntry none{};
    // A preset value other than -1 proves that the output is overwritten even though node 3 has no
    // entry under computation 20.
    none.result.nStatus = 5;
    EXPECT_FALSE(cache.GetLatest(20, 3, none));
    EXPECT_EQ(none.result.nStatus, -1);
}

TEST_F(NodeCache, BestResultsOfTheMonitoredNodes)
{
    // Node 1 has a usable result of computation 20 only (computation 10's is refused); node 2
    // has none; node 3 lies on no object and gets no best result.
    ASSERT_TRUE(publish({{10, 10.0, {{1, 0x200000, 0}, {3, 0, 0}}}, {20, 10.0, {{1, 1, 7.5}}}}));
    sNodeResultEntry best{};
    ASSERT_TRUE(cache.GetLatest(CNodeResultCache::kBest, 1, best));
    EXPECT_EQ(best.dTime, kDayUnix + 10);
    EXPECT_EQ(best.result.nStatus, 1);
    EXPECT_EQ(best.result.dAngle, 7.5);
    // Node 3 is monitored and has a usable result, but its object id is 0, so the best-result step
    // passes over it.
    EXPECT_EQ(cache.GetCount(CNodeResultCache::kBest, 3), 0u);
    // Without a usable definition: an entry with time 0 and status -1, once.
    EXPECT_EQ(times(CNodeResultCache::kBest, 2), std::vector<double>{-kDayUnix});
    EXPECT_FALSE(cache.GetLatest(CNodeResultCache::kBest, 2, best));
    ASSERT_TRUE(publish({{10, 20.0, {{1, 0, 0}}}}));
    // The second timeless entry has the same time 0 as the stored one, and with tolerance 0 an
    // equal time is skipped.
    EXPECT_EQ(times(CNodeResultCache::kBest, 2), std::vector<double>{-kDayUnix});
    EXPECT_EQ(times(CNodeResultCache::kBest, 1), (std::vector<double>{10, 20}));
    // A queue that held real epochs is emptied by the timeless entry (it lies before them).
    ASSERT_TRUE(publish({{10, 30.0, {{2, 0, 0}}}}));
    EXPECT_EQ(times(CNodeResultCache::kBest, 1), std::vector<double>{});
    // For node 2 the order is the other way round: a real epoch lies after time 0, so it is
    // appended behind the timeless entry.
    EXPECT_EQ(times(CNodeResultCache::kBest, 2), (std::vector<double>{-kDayUnix, 30}));
}

TEST_F(NodeCache, ATolerancePermitsSlightlyEarlierEpochs)
{
    ASSERT_TRUE(publish({{10, 10.0, {{1, 0, 0}}}}, 2.0));
    ASSERT_TRUE(publish({{10, 20.0, {{1, 0, 0}}}}, 2.0));
    // 19 lies above 20 - 2 = 18, so it is appended after 20 and becomes the entry that later
    // epochs are compared with.
    ASSERT_TRUE(publish({{10, 19.0, {{1, 0, 0}}}}, 2.0));
    EXPECT_EQ(times(10, 1), (std::vector<double>{10, 20, 19}));
    // The bracket walks from the oldest: the first entry later than 19.5 is the one at 20.
    sNodeResultEntry earlier{};
    sNodeResultEntry later{};
    ASSERT_TRUE(cache.GetBracket(10, 1, kDayUnix + 19.5, earlier, later));
    EXPECT_EQ(earlier.dTime, kDayUnix + 10);
    EXPECT_EQ(later.dTime, kDayUnix + 20);
    ASSERT_TRUE(publish({{10, 17.0, {{1, 0, 0}}}}, 2.0));  // exactly the tolerance before the newest
    EXPECT_EQ(times(10, 1).size(), 3u);
    // The limit is now 19 - 2 = 17: the epoch at 17 was skipped without harm, while 16 lies below
    // it and empties the results.
    ASSERT_TRUE(publish({{10, 16.0, {{1, 0, 0}}}}, 2.0));
    EXPECT_EQ(times(10, 1), std::vector<double>{});
}

TEST(AdjustmentResults, TheHostsRecordFillsOnlyItsPart)
{
    sAdjResultsWire wire;
    // A non-zero fill makes every byte that is not carried over stand out in the comparisons
    // below.
    std::memset(&wire, 0x6B, sizeof wire);
    wire.nAdjId = 12;
    wire.ie.nAdjId = 12;
    sAdjResults r;
    r.AssignHost(wire);
    EXPECT_EQ(r.AdjustmentId(), 12);
    EXPECT_EQ(r.head.ie.nAdjId, 12);
    EXPECT_TRUE(r.obsResults.empty());
    const sAdjResultsWire back = r.ToWire();
    // The first 128 bytes must survive the trip in and out unchanged, while the array slots must
    // come back as 0 and not as the 0x6B that went in.
    EXPECT_EQ(std::memcmp(&back, &wire, 128), 0);
    for (uint8_t b : back.abyArraySlots)
        EXPECT_EQ(b, 0);
    sFiFoRecord fifo;
    EXPECT_EQ(fifo.header.nFixNumber, 0);
    EXPECT_TRUE(fifo.adjustments.empty());
}

} // namespace
