/*
 * Stores, loads and queries a list of vehicles together with two names and a flag. Writing and
 * reading walk the same fields in the same order, and each vehicle then handles its own bytes.
 * Lookups scan from the front, so list order decides which vehicle answers when ids repeat. They
 * hand out copies, so changing a result leaves the list as it was, while the adding and renaming
 * methods edit the list itself.
 */
#include "spd2/records/configuration.h"

#include "spd2/records/record_io.h"

namespace Vexlo::Spd2 {

namespace {

constexpr const char* kConfigurationTag = "SPD CONFIGURATION";

// The smallest stored vehicle: version, an empty name, two ids and a count.
constexpr uint64_t kMinVehicleBytes = 1 + 1 + 4 + 4 + 4;

} // namespace

void CConfiguration::serialize_to(IArchive& archive, int32_t) const
{
    archive.write_uint8(1);
    write_mfc_string(archive, project_name);
    write_mfc_string(archive, user_name);
    archive.write_int32(flag ? 1 : 0);
    archive.write_int32(static_cast<int32_t>(vehicles.size()));
    for (const CSPDVehicle& vehicle : vehicles) {
        vehicle.serialize_to(archive, 0);
    }
}

void CConfiguration::serialize_from(IArchive& archive)
{
    uint8_t version = 0;
    archive.read_uint8(version);
    if (version != 1) {
        archive.fail(7, kConfigurationTag);
    }
    read_mfc_string(archive, project_name);
    read_mfc_string(archive, user_name);
    int32_t stored_flag = 0;
    archive.read_int32(stored_flag);
    flag = stored_flag != 0;
    int32_t count = 0;
    archive.read_int32(count);
    // The count is tested against the 14-byte minimum before the list is resized, so a damaged
    // count cannot ask for a huge allocation: 10 vehicles need at least 140 bytes.
    vehicles.resize(CheckedCount(archive, count, kMinVehicleBytes, kConfigurationTag));
    for (CSPDVehicle& vehicle : vehicles) {
        vehicle.serialize_from(archive);
    }
}

void CConfiguration::AddOrReplaceVehicle(const CSPDVehicle& vehicle)
{
    // Only the first match is overwritten, and it keeps its place, so replacing the front vehicle
    // leaves it the one GetFirstVehicleName reads.
    for (CSPDVehicle& present : vehicles) {
        if (present.vehicle_id == vehicle.vehicle_id) {
            present = vehicle;
            return;
        }
    }
    vehicles.push_back(vehicle);
}

CSPDVehicle CConfiguration::GetVehicle(int32_t vehicle_id) const
{
    for (const CSPDVehicle& vehicle : vehicles) {
        if (vehicle.vehicle_id == vehicle_id) {
            return vehicle;
        }
    }
    return CSPDVehicle();
}

CSPDVehicle CConfiguration::GetVehicleOfNode(int32_t node_id) const
{
    for (const CSPDVehicle& vehicle : vehicles) {
        for (const CNodeDefinition& definition : vehicle.node_definitions) {
            // An invalid definition does not end the search; a later one with the same node id can
            // still match.
            if (definition.node_id == node_id && definition.IsValid()) {
                return vehicle;
            }
        }
    }
    return CSPDVehicle();
}

std::vector<CNodeDefinition> CConfiguration::GetAllNodeDefinitions() const
{
    std::vector<CNodeDefinition> all;
    for (const CSPDVehicle& vehicle : vehicles) {
        all.insert(all.end(), vehicle.node_definitions.begin(), vehicle.node_definitions.end());
    }
    return all;
}

std::string CConfiguration::GetFirstVehicleName() const
{
    return vehicles.empty() ? std::string("Undefined") : vehicles.front().name;
}

void CConfiguration::SetFirstVehicleName(const std::string& name)
{
    if (vehicles.empty()) {
        AddDefaultVehicle(name);
    } else {
        vehicles.front().name = name;
    }
}

void CConfiguration::AddDefaultVehicle(const std::string& name)
{
    // Appends without looking for an existing vehicle 1; if there is one, GetVehicle(1) goes on
    // returning the earlier entry.
    CSPDVehicle vehicle;
    vehicle.name = name;
    vehicle.vehicle_id = 1;
    vehicle.ref_node_id = 1;
    vehicles.push_back(vehicle);
}

bool CConfiguration::HasVehicle(int32_t vehicle_id) const
{
    for (const CSPDVehicle& vehicle : vehicles) {
        if (vehicle.vehicle_id == vehicle_id) {
            return true;
        }
    }
    return false;
}

bool CConfiguration::operator==(const CConfiguration& other) const
{
    return project_name == other.project_name && user_name == other.user_name && flag == other.flag &&
           vehicles == other.vehicles;
}

} // namespace Vexlo::Spd2
