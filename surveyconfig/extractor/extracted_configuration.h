// What the settings extractor makes of a recorded database setup: the vehicles with their nodes,
// systems, draft and squat, the sound-velocity profiles, the echosounder settings, one set of
// computation settings per vehicle and the system ids of the computations by priority.
#pragma once

#include "surveyconfig/computation_settings.h"
#include "surveyconfig/echosounder_settings.h"
#include "surveyconfig/vehicle.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vexlo::SurveyConfig {

struct SoundVelocityProfileEntry {
    CVEXLOTime m_Time;
    int32_t m_nProfileId = 0;
    double m_dLongitude = 0.0; // degrees
    double m_dLatitude = 0.0;  // degrees
    double m_dValue1 = 0.0;
    double m_dValue2 = 0.0;
    std::vector<std::pair<double, double>> m_Points; // depth, sound velocity; record order
};

// A system definition of the setup that gives no system (its kind is not described).
struct SkippedSystem {
    std::string m_sName;
    int32_t m_nSetupType = 0;
};

class ExtractedConfiguration {
public:
    ExtractedConfiguration() = default;

    // The first match, or null.
    Vehicle* FindVehicle(int32_t vehicle_id);
    ComputationSettings* FindComputationSettings(int32_t vehicle_id);
    // The first vehicle system with the id, vehicles in order.
    SystemBase* FindSystemInVehicles(int32_t system_id) const;
    // The first vehicle node with the id, vehicles in order.
    const NodeDef* FindNodeInVehicles(int32_t node_id) const;
    // The node of the vehicle's reference node id, or null.
    const NodeDef* GetVehicleReferenceNode(int32_t vehicle_id) const;
    // Copies of the nodes of that vehicle (0: of every vehicle), in vehicle and list order.
    std::unique_ptr<NodeDefContainer> CollectNodes(int32_t vehicle_id) const;
    // Clones of the systems of that vehicle (0: of every vehicle); a later system with an id
    // already present replaces the earlier one.
    std::unique_ptr<SystemContainer> CollectSystems(int32_t vehicle_id) const;
    // The same for the systems that own TPU parameters.
    std::unique_ptr<SystemContainer> CollectTpuSystems(int32_t vehicle_id) const;

    std::vector<Vehicle> m_Vehicles;
    std::vector<SoundVelocityProfileEntry> m_SoundVelocityProfiles;
    std::vector<EchosounderSettings> m_EchosounderSettings;
    std::vector<ComputationSettings> m_ComputationSettings;
    double m_dUnitFactor = 1.0;
    std::string m_sNote;
    std::map<int32_t, std::vector<int32_t>> m_SystemIdsByPriority;

private:
    std::unique_ptr<SystemContainer> Collect(int32_t vehicle_id, bool tpu_only) const;
};

} // namespace Vexlo::SurveyConfig
