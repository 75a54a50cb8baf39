#include "events/event_shared_data.h"

#include "setup/node_def_list.h"
#include "setup/obs_def_list.h"

#include <algorithm>
#include <cstring>

CEventSharedData& CEventSharedData::GetInstance()
{
    static CEventSharedData instance;
    return instance;
}

void CEventSharedData::SetGeodeticSetup(const void* data, size_t size)
{
    GeodeticSetup.fill(0);
    if (data != nullptr) {
        std::memcpy(GeodeticSetup.data(), data, std::min(size, GeodeticSetup.size()));
    }
    m_bGeodeticSetup = true;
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

void UpdateEventMonitorData(CEventSharedData& shared, const CAdjDefList* adjustments, const CObjDefList* objects,
                            const CNodeDefList* nodes, const CObsDefList* observations)
{
    shared.Lock();
    shared.NodeResults.SetDefinitionLists(adjustments, objects, nodes);
    shared.NodeDefinitions = nodes;
    shared.ObservationDefinitions = observations;
    shared.NodeResults.Clear();
    shared.NodeResults.ClearMonitoredNodes();
    for (const sEventingWrapper& set : shared.EventSettings) {
        for (const Vexlo::Event::CFireDef& def : set.fireDefinitions.definitions) {
            if (def.GetKind() == 1) {
                if (nodes != nullptr && nodes->Find(def.nodeId) != nullptr) {
                    shared.NodeResults.AddMonitoredNode(def.nodeId);
                }
            } else if (def.systemId > 0 && observations != nullptr) {
                if (const sObsDef* obs = observations->Find(def.systemId)) {
                    for (int32_t node : NodesOfObservation(*obs)) {
                        shared.NodeResults.AddMonitoredNode(node);
                    }
                }
            }
        }
    }
    shared.Unlock();
}
