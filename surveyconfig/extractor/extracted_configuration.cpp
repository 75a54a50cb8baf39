/*
 * Answers lookups over the extracted vehicles by walking them in order, and gathers the nodes or
 * systems of one vehicle, or of all with id 0, into new containers. The find methods return
 * pointers and give null when nothing matches, while the collect methods return containers that
 * the caller owns and that may be empty. Both system collectors share one walk and differ only in
 * its TPU filter.
 */
#include "surveyconfig/extractor/extracted_configuration.h"

namespace Vexlo::SurveyConfig {

// The pointer leads into m_Vehicles, so adding or removing vehicles can invalidate it.
Vehicle* ExtractedConfiguration::FindVehicle(int32_t vehicle_id)
{
    for (Vehicle& v : m_Vehicles) {
        if (v.m_nVehicleId == vehicle_id) {
            return &v;
        }
    }
    return nullptr;
}

ComputationSettings* ExtractedConfiguration::FindComputationSettings(int32_t vehicle_id)
{
    for (ComputationSettings& s : m_ComputationSettings) {
        if (s.m_nVehicleId == vehicle_id) {
            return &s;
        }
    }
    return nullptr;
}

SystemBase* ExtractedConfiguration::FindSystemInVehicles(int32_t system_id) const
{
    for (const Vehicle& v : m_Vehicles) {
        if (SystemBase* s = v.FindSystem(system_id)) {
            return s;
        }
    }
    return nullptr;
}

const NodeDef* ExtractedConfiguration::FindNodeInVehicles(int32_t node_id) const
{
    for (const Vehicle& v : m_Vehicles) {
        if (const NodeDef* n = v.m_Nodes.FindById(node_id)) {
            return n;
        }
    }
    return nullptr;
}

const NodeDef* ExtractedConfiguration::GetVehicleReferenceNode(int32_t vehicle_id) const
{
    for (const Vehicle& v : m_Vehicles) {
        if (v.m_nVehicleId == vehicle_id) {
            // The search ends at the first vehicle with the id, even when that vehicle lacks its
            // reference node and the result is null.
            return v.m_Nodes.FindById(v.m_nRefNodeId);
        }
    }
    return nullptr;
}

std::unique_ptr<NodeDefContainer> ExtractedConfiguration::CollectNodes(int32_t vehicle_id) const
{
    auto nodes = std::make_unique<NodeDefContainer>();
    for (const Vehicle& v : m_Vehicles) {
        if (vehicle_id == 0 || v.m_nVehicleId == vehicle_id) {
            for (const NodeDef& n : v.m_Nodes) {
                nodes->Add(n);
            }
        }
    }
    return nodes;
}

std::unique_ptr<SystemContainer> ExtractedConfiguration::CollectSystems(int32_t vehicle_id) const
{
    return Collect(vehicle_id, false);
}

std::unique_ptr<SystemContainer> ExtractedConfiguration::CollectTpuSystems(int32_t vehicle_id) const
{
    return Collect(vehicle_id, true);
}

// Vehicles are walked in order, so when two of them hold a system with id 2207, the copy from the
// later vehicle remains.
std::unique_ptr<SystemContainer> ExtractedConfiguration::Collect(int32_t vehicle_id, bool tpu_only) const
{
    auto systems = std::make_unique<SystemContainer>();
    for (const Vehicle& v : m_Vehicles) {
        if (vehicle_id != 0 && v.m_nVehicleId != vehicle_id) {
            continue;
        }
        for (const auto& [id, system] : v.m_Systems) {
            if (!tpu_only || system->HasTpuParameters()) {
                systems->InsertSystem(*system);
            }
        }
    }
    return systems;
}

} // namespace Vexlo::SurveyConfig
