// The observation ring's AddRecord and bracket search at its 500 records, and the node-result
// cache's bracket search at the 50 entries it keeps per node, each next to a std::deque with
// std::lower_bound doing the same work in the same run:
//   - add: the record's time from its SYSTEMTIME, the order check against the newest, the store
//     and, once full, the drop of the oldest;
//   - bracket: the pair of records around a time inside the held span.
#include "driver/results/node_result_cache.h"
#include "foundation/time/time_conversions.h"
#include "platform/ipc/namespace.h"
#include "setup/adjust/adjust_def_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/records/record_helpers.h"
#include "setup/observations/ring_buffers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Times four container operations in pairs, a project class against a std::deque, through Google
// Benchmark. The ring pair builds its own container in each function, from records that start at
// first_entry() and move forward in time. The cache pair shares one CacheFixture, built on first
// use, whose deque is copied out of the cache so that both sides search identical entries. Set-up
// and query times are made before the timed loop, and the random seeds are fixed, so both sides of
// a pair get the same queries.
constexpr int kRingRecords = 500;

// The next millisecond of a SYSTEMTIME (within one day, which the runs never leave).
void next_millisecond(SYSTEMTIME& t)
{
    // Each field carries into the next only when it overflows: 00:00:59.999 becomes 00:01:00.000.
    // The hour has no carry into the day, so a run must stay within 24 hours, which is 86.4
    // million calls from midnight.
    if (++t.wMilliseconds < 1000)
        return;
    t.wMilliseconds = 0;
    if (++t.wSecond < 60)
        return;
    t.wSecond = 0;
    if (++t.wMinute < 60)
        return;
    t.wMinute = 0;
    ++t.wHour;
}

sNavBufEntry first_entry()
{
    sNavBufEntry e{};
    // SYSTEMTIME holds the day of the week before the day of the month, so the first 2 is Tuesday
    // and the second is the 2nd of January. The time starts at midnight, which leaves
    // next_millisecond() the whole day.
    e.tTime = SYSTEMTIME{2024, 1, 2, 2, 0, 0, 0, 0};
    e.nId = 7;
    e.fStdDev = 0.1f;
    return e;
}

// Keeps the ring of records as the deque holds them: the time beside the record.
struct Keyed {
    CVEXLOTime time;
    sNavBufEntry entry;
};

void RingAddRecord(benchmark::State& state)
{
    CNavRingBuffer ring(kRingRecords);
    sNavBufEntry e = first_entry();
    for (auto _ : state) {
        // The time moves on before each add, so every record is later than the one before and
        // takes the storing path, not the path for a record out of order.
        next_millisecond(e.tTime);
        e.dValue += 1.0;
        benchmark::DoNotOptimize(ring.AddRecord(e));
    }
    state.SetItemsProcessed(state.iterations());
}

void DequeAddRecord(benchmark::State& state)
{
    std::deque<Keyed> ring;
    sNavBufEntry e = first_entry();
    for (auto _ : state) {
        next_millisecond(e.tTime);
        e.dValue += 1.0;
        const CVEXLOTime t(SystemTimeToTimeValue(e.tTime));
        // Strictly later: a record with the same time as the newest is not stored. An empty deque
        // takes any record, and testing that first keeps back() from being called on it.
        const bool later = ring.empty() || t > ring.back().time;
        if (later) {
            ring.push_back({t, e});
            // Dropping after the push lets the deque reach 501 records for a moment and settle at
            // 500.
            if (ring.size() > static_cast<size_t>(kRingRecords))
                ring.pop_front();
        }
        benchmark::DoNotOptimize(later);
    }
    state.SetItemsProcessed(state.iterations());
}

// Query times spread over the held span of 500 records one second apart.
std::vector<CVEXLOTime> query_times(const CVEXLOTime& first, int count)
{
    std::mt19937 random(42);
    // Offsets are in seconds, from 0 up to but not including 499, which is the distance from the
    // first to the last of 500 records one second apart. No query therefore falls past the newest
    // record.
    std::uniform_real_distribution<double> offset(0.0, kRingRecords - 1.0);
    std::vector<CVEXLOTime> out;
    for (int i = 0; i < count; ++i)
        out.push_back(first + offset(random));
    return out;
}

void RingBracket(benchmark::State& state)
{
    CNavRingBuffer ring(kRingRecords);
    sNavBufEntry e = first_entry();
    // 623 records go in, so the 500 held are those of i = 123 to 622, with times from 00:02:03 to
    // 00:10:22.
    for (int i = 0; i < kRingRecords + 123; ++i) {  // wrapped once
        e.tTime.wSecond = static_cast<WORD>(i % 60);
        e.tTime.wMinute = static_cast<WORD>(i / 60);
        ring.AddRecord(e);
    }
    // The first time is read after the fill, because the oldest records have been dropped by then
    // and queries counted from midnight would partly miss the held span.
    const std::vector<CVEXLOTime> queries = query_times(ring.GetFirstTime(), 4096);
    size_t k = 0;
    CVEXLOTime tb;
    CVEXLOTime ta;
    const sNavBufEntry* b = nullptr;
    const sNavBufEntry* a = nullptr;
    for (auto _ : state) {
        // 4096 is a power of two, so the mask with 4095 wraps the index back to the first query
        // without a division in the timed loop.
        benchmark::DoNotOptimize(ring.FindBracket(queries[k++ & 4095], tb, ta, b, a));
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations());
}

void DequeBracket(benchmark::State& state)
{
    std::deque<Keyed> ring;
    sNavBufEntry e = first_entry();
    for (int i = 0; i < kRingRecords + 123; ++i) {
        e.tTime.wSecond = static_cast<WORD>(i % 60);
        e.tTime.wMinute = static_cast<WORD>(i / 60);
        ring.push_back({CVEXLOTime(SystemTimeToTimeValue(e.tTime)), e});
        if (ring.size() > static_cast<size_t>(kRingRecords))
            ring.pop_front();
    }
    const std::vector<CVEXLOTime> queries = query_times(ring.front().time, 4096);
    size_t k = 0;
    for (auto _ : state) {
        const CVEXLOTime& t = queries[k++ & 4095];
        // Finds the first record not earlier than t. A record exactly at t is therefore the one
        // after, and its predecessor the one before; either pointer is null when t has no record
        // on that side.
        auto it = std::lower_bound(ring.begin(), ring.end(), t,
                                   [](const Keyed& x, const CVEXLOTime& v) { return x.time < v; });
        const Keyed* after = it == ring.end() ? nullptr : &*it;
        const Keyed* before = it == ring.begin() ? nullptr : &*(it - 1);
        benchmark::DoNotOptimize(after);
        benchmark::DoNotOptimize(before);
    }
    state.SetItemsProcessed(state.iterations());
}

// The cache filled through its own update from an IE result buffer: one computation, one node,
// the 50 epochs it keeps.
struct CacheFixture {
    CacheFixture()
    {
        char tmpl[] = "/dev/shm/vexlo-results-bench-XXXXXX";
        folder = mkdtemp(tmpl);
        // Set before the record buffers below are made, so that they are created under this
        // process's own folder.
        setenv(ipc::kNamespaceEnv, (folder + "/ns").c_str(), 1);
        sObjDef object{};
        InitObjectDefinition(object);
        object.nObjectId = 1;
        objects.AddCopy(object);
        sNodeDef node{};
        node.nId = 1;
        node.nType = 3;
        node.nObjectId = 1;
        nodes.AddCopy(node);
        sObsDef o{};
        o.nId = 1;
        o.nType = 20;
        o.nNodeA = 1;
        observations.AddCopy(o);
        // The ids tie the set-up together: definition 10 takes observation 1, which is made at
        // node 1 of object 1. The results written below and the later look-ups use the same pair,
        // 10 and 1.
        auto* d = new CAdjustDef(10, "Bench");
        d->Parameters().nPriority = 0;
        d->Parameters().nLevel = 0;
        sAdjObs* e = d->MakeObservationEntry(observations.Find(1));
        d->AddObservation(e);
        definitions.AddTail(d);
        cache.SetDefinitionLists(&definitions, &objects, &nodes);
        cache.AddMonitoredNode(1);
        CIpcRecordBuffer host(CString("IE_BENCH"), 1);
        CIpcRecordBuffer reader(CString("IE_BENCH"), 0);
        host.Lock();
        host.Buffer().AddBlock(1, sizeof(IeRecord), sizeof(IeRecord));
        host.Buffer().AddBlock(2, sizeof(sFiltNodeResult), sizeof(sFiltNodeResult));
        // The record counts are set by block position from 0, while AddBlock and WriteRecord are
        // given the block numbers 1 and 2.
        host.Buffer().SetRecordCount(0, 1);
        host.Buffer().SetRecordCount(1, 1);
        host.Unlock();
        // Sixty epochs one second apart, ten more than the cache keeps, so it is full and has
        // already dropped entries when the timing starts.
        for (int i = 0; i < 60; ++i) {
            IeRecord ie;
            ie.Init();
            ie.nAdjId = 10;
            ie.tTime = SYSTEMTIME{2024, 1, 2, 2, 0, static_cast<WORD>(i / 60), static_cast<WORD>(i % 60), 0};
            sFiltNodeResult r;
            r.Init();
            r.nNodeId = 1;
            r.nStatus = 0;
            // Both records are written under one lock, so the reader cannot meet the header of one
            // epoch with the node result of another. Each epoch overwrites the last, which is why
            // the cache is updated inside the loop.
            host.Lock();
            host.WriteRecord(1, 1, &ie, sizeof ie);
            host.WriteRecord(2, 1, &r, sizeof r);
            host.Unlock();
            cache.Update(&reader, 0.0);
        }
        CNodeResultCache::Queue all;
        // The start time lies before any real one, so every entry held is returned.
        cache.GetSince(10, 1, -1e300, all);
        for (const auto& x : all)
            deque.push_back(x);
    }
    ~CacheFixture()
    {
        std::error_code ec;
        // The error_code form does not throw on a file system error, which matters in a
        // destructor.
        std::filesystem::remove_all(folder, ec);
    }
    std::vector<double> queries(int count) const
    {
        std::mt19937 random(7);
        // The upper end is excluded, so a query has an entry on both sides of it.
        std::uniform_real_distribution<double> t(deque.front().dTime, deque.back().dTime);
        std::vector<double> out;
        for (int i = 0; i < count; ++i)
            out.push_back(t(random));
        return out;
    }
    std::string folder;
    // The cache is given pointers to these lists. Members are destroyed in reverse order, so
    // declaring the lists before the cache keeps them alive for as long as it exists.
    CObsDefList observations;
    CNodeDefList nodes;
    CObjDefList objects;
    CAdjDefList definitions;
    CNodeResultCache cache;
    std::deque<sNodeResultEntry> deque;
};

CacheFixture& cache_fixture()
{
    // Built on the first call, which both callers make ahead of their timed loop, and destroyed at
    // program end.
    static CacheFixture f;
    return f;
}

void CacheBracket(benchmark::State& state)
{
    CacheFixture& f = cache_fixture();
    const std::vector<double> queries = f.queries(4096);
    size_t k = 0;
    sNodeResultEntry earlier;
    sNodeResultEntry later;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.cache.GetBracket(10, 1, queries[k++ & 4095], earlier, later));
    }
    state.counters["entries"] = static_cast<double>(f.cache.GetCount(10, 1));
    state.SetItemsProcessed(state.iterations());
}

void DequeCacheBracket(benchmark::State& state)
{
    CacheFixture& f = cache_fixture();
    const std::vector<double> queries = f.queries(4096);
    size_t k = 0;
    sNodeResultEntry earlier;
    sNodeResultEntry later;
    for (auto _ : state) {
        // The same copies out as the cache makes.
        const double t = queries[k++ & 4095];
        // Finds the first entry strictly later than t, so an entry exactly at t becomes the
        // earlier one of the pair.
        auto it = std::upper_bound(f.deque.begin(), f.deque.end(), t,
                                   [](double v, const sNodeResultEntry& x) { return v < x.dTime; });
        // A bracket needs both neighbours. At begin() there is no earlier entry and at end() no
        // later one, and the copies below would read outside the deque.
        const bool found = it != f.deque.end() && it != f.deque.begin();
        if (found) {
            later = *it;
            earlier = *(it - 1);
        }
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(later);
    }
    // Reported by both cache benchmarks, so that the output shows whether they searched the same
    // number of entries.
    state.counters["entries"] = static_cast<double>(f.deque.size());
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(RingAddRecord);
BENCHMARK(DequeAddRecord);
BENCHMARK(RingBracket);
BENCHMARK(DequeBracket);
BENCHMARK(CacheBracket);
BENCHMARK(DequeCacheBracket);

} // namespace
