/*
 * Builds a complete vehicle from fixed ids, names and offsets, without reading any input. Both
 * public functions hand their flag to one shared routine and differ only in the name and id of the
 * multibeam system. That routine resets the vehicle, sets the nodes and the reference node, then
 * inserts the systems, which refer to their nodes by id.
 */
#include "surveyconfig/default_configuration.h"

#include "surveyconfig/system_kinds.h"
#include "surveyconfig/vehicle.h"

#include <string>

namespace Vexlo::SurveyConfig {

namespace {

constexpr int32_t kVehicleId = 1;
constexpr int32_t kSurveyVessel = 10;
constexpr int32_t kCogNode = 40001;
constexpr int32_t kAntennaNode = 40002;
constexpr int32_t kMotionNode = 40003;
constexpr int32_t kMultibeamNode = 40004;

void fill(Vehicle& vehicle, bool single_node, const std::string& multibeam_name, int32_t multibeam_id)
{
    vehicle.Reset();
    vehicle.m_nObjectType = kSurveyVessel;
    vehicle.SetName("Default Survey Boat");
    vehicle.m_nVehicleId = kVehicleId;

    NodeDefContainer nodes;
    nodes.Add(NodeDef(kCogNode, "COG", kVehicleId, 0.0, 0.0, 0.0));
    if (!single_node) {
        nodes.Add(NodeDef(kAntennaNode, "GPS Antenna", kVehicleId, 5.0, 8.0, 13.0));
        nodes.Add(NodeDef(kMotionNode, "PRH", kVehicleId, 0.0, -1.0, -2.0));
        nodes.Add(NodeDef(kMultibeamNode, "Multibeam AC", kVehicleId, 0.0, 9.0, -6.0));
    }
    vehicle.m_Nodes = nodes;
    // The COG node exists in both variants, so the reference id resolves with single_node too.
    vehicle.m_nRefNodeId = kCogNode;

    // With single_node the other three nodes are not created, so an id such as 40002 would point
    // to nothing; each system then gets 40001 instead.
    auto node = [single_node](int32_t own) { return single_node ? kCogNode : own; };

    SystemPos position;
    position.m_sName = "Trimble";
    position.m_nSystemId = 3;
    position.m_nSlotId = 300;
    position.m_nNodeId = node(kAntennaNode);
    vehicle.m_Systems.InsertSystem(position);

    SystemMru motion;
    motion.m_sName = "Octans";
    motion.m_nSystemId = 2;
    motion.m_nSlotId = 200;
    motion.m_nNodeId = node(kMotionNode);
    vehicle.m_Systems.InsertSystem(motion);

    SystemMbe multibeam;
    multibeam.m_sName = multibeam_name;
    multibeam.m_nSystemId = multibeam_id;
    multibeam.m_nSlotId = 400;
    multibeam.m_nNodeId = node(kMultibeamNode);
    multibeam.m_bUseCombinedNode = true;
    multibeam.m_nManufacturerId = 2;
    multibeam.m_nModelId = 2045;
    multibeam.m_nMaxBeamCount = 512;
    multibeam.m_dPitchOffset[0] = multibeam.m_dRollOffset[0] = multibeam.m_dHeadingOffset[0] = 0.0;
    vehicle.m_Systems.InsertSystem(multibeam);
}

} // namespace

void CreateDefaultConfiguration(Vehicle& vehicle, bool single_node)
{
    fill(vehicle, single_node, "EM2040C", 4);
}

void CreateDefaultProcessedPointsConfiguration(Vehicle& vehicle, bool single_node)
{
    // Slot 400, maker, model and beam count stay those of the default multibeam system, so only
    // the name and id tell the two configurations apart.
    fill(vehicle, single_node, "Processed Points", 9999);
}

} // namespace Vexlo::SurveyConfig
