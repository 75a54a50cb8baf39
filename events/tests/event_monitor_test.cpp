// The fired-event monitor: events positioned between two node results (interpolation, the
// offsets of properties 101 to 103, the definition's own node), events that carry their own
// position converted with the datum transformation and turned by this event's convergence,
// updates that wait, that can never be positioned or that have no eventing set, every record of
// an event observation read between two looks, and the published fired events.
#include "events/event_monitor.h"
#include "events/event_shared_data.h"
#include "events/tests/event_threads_support.h"
#include "foundation/time/time_conversions.h"
#include "platform/ipc/tests/ipc_test_support.h"
#include "setup/observations/buffer_objects.h"
#include "setup/deflists/obs_def_list.h"
#include <map>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace event_monitor_test {

using namespace event_test;
using Vexlo::Event::CFiredEvent;
using Vexlo::NIVRa::Data::GenericEventData;

const CVEXLOTime kDay(2024, 1, 2, 0, 0, 0.0);

// A datum transformation for the tests: grid = geographic x 100000 on the other side, and a
// convergence that depends on the point last converted (x / 1e6 degrees), so a heading shows
// which conversion's convergence it used.
class TestDatum : public Vexlo::Event::IDatumTransform {
public:
    void Setup(const uint8_t* block, size_t size, int, int) override
    {
        ++setups;
        setUp = size == kGeodeticSetupSize && block != nullptr;
    }
    bool IsSetUp() const override { return setUp; }
    double ConvertXYZ(double* x, double* y, double* z, int from, int to, int, int, int) override
    {
        if (!setUp || !x || !y) {
            return 0.0;
        }
        if (from == Vexlo::Event::kFormGrid && to == Vexlo::Event::kFormGeographic) {
            convergence = *x / 1e6;
            *x /= 100000.0;
            *y /= 100000.0;
        } else if (from == Vexlo::Event::kFormGeographic && to == Vexlo::Event::kFormGrid) {
            *x *= 100000.0;
            *y *= 100000.0;
            convergence = *x / 1e6;
            if (z) {
                *z += 1.0;
            }
        }
        return z ? 1.0 : 0.0;
    }
    double GetConvergence(int side, bool) const override { return side == 0 ? convergence : 0.0; }

    int setups = 0;
    bool setUp = false;
    double convergence = 0.0;
};

// Cached node results as the driver's cache gives them: per node a time-ordered list; the
// bracket is the first result later than the time and the one before it.
class TestNodeResults : public IEventNodeResults {
public:
    bool GetBracketingResults(int32_t key, int32_t node, double time, EventNodeResult& earlier,
                              EventNodeResult& later) const override
    {
        auto it = nodes.find(node);
        if (key != kBest || it == nodes.end() || it->second.empty()) {
            return false;
        }
        const auto& list = it->second;
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].time > time) {
                if (i == 0) {
                    return false;
                }
                earlier = list[i - 1];
                later = list[i];
                return true;
            }
        }
        return false;
    }
    bool GetOldestTime(int32_t key, int32_t node, double& time) const override
    {
        auto it = nodes.find(node);
        if (key != kBest || it == nodes.end() || it->second.empty()) {
            return false;
        }
        time = it->second.front().time;
        return true;
    }
    std::map<int32_t, std::vector<EventNodeResult>> nodes;
};

struct Epoch {
    double seconds; // after kDay
    double easting;
    double heading; // the double at 376
    int32_t status;
};

class EventMonitor : public ipc_test::PrivateFolder {
protected:
    void SetUp() override
    {
        ipc_test::PrivateFolder::SetUp();
        auto datum_owned = std::make_unique<TestDatum>();
        datum = datum_owned.get();
        monitor = std::make_unique<CEventMonitor>(shared, std::move(datum_owned));
        shared.Lock();
        sEventingWrapper set;
        set.id = 4;
        for (const auto& [id, type, node] : {std::tuple{1, 1005, 0}, std::tuple{2, 1000, 2}}) {
            Vexlo::Event::CFireDef d;
            d.id = id;
            d.type = type;
            d.nodeId = node;
            set.fireDefinitions.definitions.push_back(d);
        }
        shared.EventSettings.push_back(set);
        shared.Unlock();
        shared.NodeResults = &results;
        shared.ObservationDefinitions = &observations;
        std::vector<uint8_t> block(kGeodeticSetupSize, 1);
        shared.Lock();
        shared.SetGeodeticSetup(block.data(), block.size());
        shared.Unlock();
    }
    void TearDown() override
    {
        monitor.reset();
        ipc_test::PrivateFolder::TearDown();
    }

    // Appends one epoch of results of nodes 1 and 2 (node 2 is 1000 m further east).
    void publish(const Epoch& e)
    {
        for (int32_t node : {1, 2}) {
            EventNodeResult r;
            r.time = (kDay.GetDay() - 40587.0) * 86400.0 + e.seconds;
            r.result.Init();
            r.result.nNodeId = node;
            r.result.nStatus = e.status;
            r.result.dAngle = e.heading;
            auto* bytes = reinterpret_cast<uint8_t*>(&r.result);
            const double easting = e.easting + (node == 2 ? 1000.0 : 0.0);
            const double northing = 6000000.0;
            const double height = 2.0;
            const float quality = 0.25f;
            const float heading_offset = 1.0f;
            std::memcpy(bytes + 176, &easting, 8);
            std::memcpy(bytes + 184, &northing, 8);
            std::memcpy(bytes + 296, &height, 8);
            std::memcpy(bytes + 272, &northing, 8);
            std::memcpy(bytes + 280, &easting, 8);
            std::memcpy(bytes + 368, &quality, 4);
            std::memcpy(bytes + 24, &heading_offset, 4);
            shared.Lock();
            results.nodes[node].push_back(r);
            shared.Unlock();
        }
    }

    GenericEventData update(int32_t definition, double seconds, int32_t node = 1)
    {
        GenericEventData u;
        u.id = 4;
        u.fireDefinitionId = definition;
        u.nodeId = node;
        u.time = kDay + seconds;
        return u;
    }

    std::vector<CFiredEvent> taken()
    {
        shared.Lock();
        std::vector<CFiredEvent> out(shared.FiredEvents.begin(), shared.FiredEvents.end());
        shared.FiredEvents.clear();
        shared.Unlock();
        return out;
    }

    CObsDefList observations;
    TestNodeResults results;
    CEventSharedData shared;
    TestDatum* datum = nullptr;
    std::unique_ptr<CEventMonitor> monitor;
};

TEST_F(EventMonitor, NodeEventsAreInterpolatedBetweenTheResultsAroundTheirTime)
{
    publish({10.0, 1000.0, 359.5, 1});
    publish({20.0, 2000.0, 359.5, 0});
    // At 15 s: halfway; at 10 s exactly: that result is the earlier one; at 20 s: it waits.
    monitor->AddUpdates({update(1, 15.0), update(1, 10.0), update(1, 20.0)});
    monitor->HandleEventQueue();
    auto events = taken();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_DOUBLE_EQ(events[0].easting, 1500.0);
    EXPECT_DOUBLE_EQ(events[0].northing, 6000000.0); // equal values stay exactly
    EXPECT_EQ(events[0].nodeId, 1);
    EXPECT_EQ(events[0].nodeStatus, 1); // the earlier result's status
    EXPECT_FLOAT_EQ(static_cast<float>(events[0].quality), 0.25f);
    EXPECT_DOUBLE_EQ(events[0].heading, 358.5); // 359.5 - 1
    EXPECT_EQ(events[0].eventData.fireDefinitionId, 1);
    EXPECT_DOUBLE_EQ(events[1].easting, 1000.0);
    EXPECT_EQ(monitor->PendingUpdates(), 1u);
    publish({30.0, 3000.0, 359.5, 0});
    monitor->HandleEventQueue();
    events = taken();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_DOUBLE_EQ(events[0].easting, 2000.0);
}

TEST_F(EventMonitor, PropertyOffsetsAndTheDefinitionsOwnNode)
{
    monitor->Post(kEventSettings); // sets the datum transformation up in the first pass
    monitor->MainLoop();
    publish({10.0, 1000.0, 0.0, 0});
    publish({20.0, 1000.0, 0.0, 0});
    GenericEventData with_offsets = update(1, 12.0);
    with_offsets.SetNumberProperty(101, 1.0, true);
    with_offsets.SetNumberProperty(102, 2.0, true);
    with_offsets.SetNumberProperty(103, 3.0, true);
    GenericEventData one_zero = with_offsets;
    one_zero.SetNumberProperty(102, 0.0, true);
    GenericEventData not_a_number = with_offsets;
    not_a_number.SetTextProperty(103, "tall", true);
    GenericEventData own_node = with_offsets; // definition 2: type 1000 at node 2, no offsets
    own_node.fireDefinitionId = 2;
    own_node.nodeId = 1;
    monitor->AddUpdates({with_offsets, one_zero, not_a_number, own_node});
    monitor->HandleEventQueue();
    const auto events = taken();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_DOUBLE_EQ(events[0].easting, 1002.0);
    EXPECT_DOUBLE_EQ(events[0].northing, 6000001.0);
    EXPECT_DOUBLE_EQ(events[0].height, 5.0);
    EXPECT_DOUBLE_EQ(events[0].latitude, 1002.0 / 100000.0); // converted from the shifted grid position
    EXPECT_DOUBLE_EQ(events[0].longitude, 6000001.0 / 100000.0);
    for (int i : {1, 2}) {
        EXPECT_DOUBLE_EQ(events[i].easting, 1000.0) << i;
        EXPECT_DOUBLE_EQ(events[i].latitude, 6000000.0) << i; // the interpolated value, not converted
    }
    EXPECT_EQ(events[3].nodeId, 2);
    EXPECT_DOUBLE_EQ(events[3].easting, 2000.0);
    EXPECT_DOUBLE_EQ(events[3].height, 2.0);
}

TEST_F(EventMonitor, OwnPositionsAreConvertedAndTurnedByTheirOwnConvergence)
{
    monitor->Post(kEventSettings); // not running: the settings run in the first pass below
    monitor->MainLoop();
    ASSERT_EQ(datum->setups, 1);
    GenericEventData grid = update(1, 0.0);
    grid.positionKind = 1;
    grid.x = 500000.0;
    grid.y = 6100000.0;
    grid.z = 4.0;
    grid.heading = 0.25;
    GenericEventData geographic = update(1, 0.0);
    geographic.positionKind = 2;
    geographic.x = 3.0;  // longitude
    geographic.y = 55.0; // latitude
    geographic.z = 1.0;
    geographic.heading = 10.0;
    monitor->AddUpdates({grid, geographic});
    monitor->HandleEventQueue();
    const auto events = taken();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_DOUBLE_EQ(events[0].easting, 500000.0);
    EXPECT_DOUBLE_EQ(events[0].latitude, 5.0);
    EXPECT_DOUBLE_EQ(events[0].longitude, 61.0);
    EXPECT_DOUBLE_EQ(events[0].heading, 359.75); // 0.25 - 0.5, this event's convergence
    EXPECT_EQ(events[0].nodeId, 0);
    EXPECT_DOUBLE_EQ(events[1].latitude, 55.0);
    EXPECT_DOUBLE_EQ(events[1].longitude, 3.0);
    EXPECT_DOUBLE_EQ(events[1].easting, 5500000.0);
    EXPECT_DOUBLE_EQ(events[1].northing, 300000.0);
    EXPECT_DOUBLE_EQ(events[1].height, 2.0);
    EXPECT_DOUBLE_EQ(events[1].heading, 4.5); // 10 - 5.5
}

TEST_F(EventMonitor, UpdatesThatCanNeverBePositionedAreDropped)
{
    publish({10.0, 1000.0, 0.0, 0});
    publish({20.0, 2000.0, 0.0, 0});
    GenericEventData unknown_kind = update(1, 15.0);
    unknown_kind.positionKind = 3;
    GenericEventData no_set = update(1, 15.0);
    no_set.id = 99;
    GenericEventData no_definition = update(7, 15.0);
    monitor->AddUpdates({update(1, 5.0), unknown_kind, no_set, no_definition, update(1, 25.0)});
    monitor->HandleEventQueue();
    EXPECT_TRUE(taken().empty());
    EXPECT_EQ(monitor->PendingUpdates(), 1u); // only the one after the newest result waits
    EXPECT_EQ(monitor->DroppedUpdates(), 2u); // too old, unknown kind (the others silently)
    // Events of a node that never gets results are bounded: the oldest go first.
    std::vector<GenericEventData> waiting(CEventMonitor::kMaxPendingUpdates + 5, update(1, 15.0, 9));
    monitor->AddUpdates(waiting);
    EXPECT_EQ(monitor->PendingUpdates(), CEventMonitor::kMaxPendingUpdates);
    EXPECT_EQ(monitor->DroppedUpdates(), 2u + 6u);
}

TEST_F(EventMonitor, SettingsBeforeTheFirstInitLeaveTheTransformationAlone)
{
    CEventSharedData fresh;
    auto owned = std::make_unique<TestDatum>();
    TestDatum* d = owned.get();
    CEventMonitor m(fresh, std::move(owned));
    EXPECT_FALSE(fresh.HasGeodeticSetup());
    m.Post(kEventSettings);
    m.MainLoop();
    EXPECT_EQ(d->setups, 0);
    std::vector<uint8_t> block(kGeodeticSetupSize, 2);
    fresh.Lock();
    fresh.SetGeodeticSetup(block.data(), block.size());
    fresh.Unlock();
    m.Post(kEventSettings);
    m.MainLoop();
    EXPECT_EQ(d->setups, 1);
}

TEST_F(EventMonitor, EveryEventOfAnObservationBetweenTwoLooksIsReadAndPublished)
{
    // Event observation 4 (its records carry the eventing id 4) in buffer "EVTOBS".
    sObsDef def{};
    def.nId = 4;
    def.nType = kEventObservationType;
    std::strcpy(def.szCode3, "EVTOBS");
    observations.AddCopy(def);
    sObsDef bad{};
    bad.nId = 5;
    bad.nType = kEventObservationType;
    std::memcpy(bad.szCode3, "../../x\x01", 8); // never names a shared object
    observations.AddCopy(bad);
    CIpcRecordBuffer host(CString("EVTOBS"), 1);
    ASSERT_TRUE(host.Lock());
    host.Buffer().AddRingBlock(87, 20 * 512, 512);
    host.Unlock();
    auto write = [&](double seconds) {
        GenericEventData e = update(1, seconds);
        e.positionKind = 1;
        e.x = 100000.0;
        e.y = 200000.0;
        ASSERT_TRUE(host.Lock());
        EXPECT_TRUE(WriteDataRingRecord(e, host, 1));
        host.Unlock();
    };
    write(1.0);
    write(2.0);
    monitor->Post(kEventSettings);
    monitor->MainLoop(); // the first look: the newest only
    EXPECT_EQ(monitor->MonitorData().Count(), 2u);
    EXPECT_EQ(monitor->MonitorData().WithBuffer(), 1u); // the name with a path and a control byte opens nothing
    auto events = taken();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_DOUBLE_EQ(events[0].eventData.time.GetSeconds(), 2.0);
    for (double s : {3.0, 4.0, 5.0}) {
        write(s);
    }
    monitor->MainLoop();
    events = taken();
    ASSERT_EQ(events.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(events[i].eventData.time.GetSeconds(), 3.0 + static_cast<double>(i));
    }
    // The fired events are in "SEvt_Fired_Events", block 142, as records of 1024 bytes.
    CIpcRecordBuffer fired(CString(kFiredEventsBufferName), 0);
    ASSERT_TRUE(fired.Lock());
    const auto& m = std::as_const(fired.Buffer());
    const int32_t block = m.FindBlock(kFiredEventsBlockId);
    ASSERT_LT(block, m.GetBlockCount());
    EXPECT_EQ(m.GetRecordSize(block), kFiredEventsRecordSize);
    EXPECT_EQ(m.GetRecordCount(block), 4);
    CFiredEvent last;
    EXPECT_TRUE(ReadDataRingRecord(last, fired, block + 1, 4));
    fired.Unlock();
    EXPECT_DOUBLE_EQ(last.eventData.time.GetSeconds(), 5.0);
    EXPECT_DOUBLE_EQ(last.latitude, 1.0);
}

// A running monitor with nothing to do looks at the host's observations kIdleWaitMs apart, not
// every millisecond; the owner's Wake (new results) gets a pass at once.
TEST_F(EventMonitor, AnIdleMonitorLooksSeldomAndAtOnceWhenWoken)
{
    ASSERT_TRUE(monitor->Start());
    const uint64_t before = monitor->Passes();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(monitor->Passes() - before, 300u / CEventMonitor::kIdleWaitMs + 2);
    const uint64_t woken = monitor->Passes();
    monitor->Wake();
    EXPECT_TRUE(eventually([&] { return monitor->Passes() > woken; }));
    monitor->Stop();
}

} // namespace event_monitor_test
