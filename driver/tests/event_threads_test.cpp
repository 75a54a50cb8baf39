// The driver's side of the event threads: the nodes that fire definitions register with the
// node-result cache, and the cache as the monitor reads it.
#include "driver/event_threads.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obs_def_list.h"

#include <gtest/gtest.h>

namespace event_threads_test {

TEST(EventThreads, FireDefinitionsRegisterTheirNodes)
{
    CNodeDefList nodes;
    for (int32_t id : {1, 2, 3, 4}) {
        sNodeDef n{};
        n.nId = id;
        nodes.AddCopy(n);
    }
    CObsDefList observations;
    sObsDef o{};
    o.nId = 30;
    o.nType = 20;
    o.nNodeA = 3;
    o.nNodeB = 4;
    observations.AddCopy(o);
    CEventSharedData shared;
    sEventingWrapper set;
    const struct {
        int32_t type;
        int32_t node;
        int32_t system;
    } definitions[] = {
        {1005, 1, 0},  // kind 1: its node
        {1000, 9, 0},  // kind 1 with a node that does not exist: nothing
        {1002, 0, 30}, // kind 2: the observation's two nodes
        {1001, 0, 0},  // kind 2 without an observation: nothing
    };
    for (const auto& d : definitions) {
        Vexlo::Event::CFireDef def;
        def.type = d.type;
        def.nodeId = d.node;
        def.systemId = d.system;
        set.fireDefinitions.definitions.push_back(def);
    }
    shared.EventSettings.push_back(set);
    CNodeResultCache cache;
    cache.AddMonitoredNode(2); // emptied first
    UpdateEventMonitorData(shared, cache, nullptr, nullptr, &nodes, &observations);
    EXPECT_TRUE(cache.IsMonitored(1));
    EXPECT_FALSE(cache.IsMonitored(2));
    EXPECT_TRUE(cache.IsMonitored(3));
    EXPECT_TRUE(cache.IsMonitored(4));
    EXPECT_FALSE(cache.IsMonitored(9));
    EXPECT_EQ(shared.ObservationDefinitions, &observations);
    EXPECT_EQ(shared.NodeDefinitions, &nodes);
    CEventNodeResultsOfCache view(cache);
    EventNodeResult a;
    EventNodeResult b;
    double oldest = 0.0;
    EXPECT_FALSE(view.GetBracketingResults(IEventNodeResults::kBest, 1, 10.0, a, b));
    EXPECT_FALSE(view.GetOldestTime(IEventNodeResults::kBest, 1, oldest));
}

} // namespace event_threads_test
