// The survey configuration inside a file's metadata: project and user name, a carried flag, and
// the vehicles with their node definitions.
//
// Version 1 (always written):
//   uint8 1; text project name; text user name (MFC length prefixes); int32 flag (1 or 0);
//   int32 vehicle count; the vehicles in list order (vehicle.h)
// Reading accepts version 1 only (another fails the archive with code 7, "SPD CONFIGURATION",
// as does a negative count or one the packet cannot hold); any flag value but 0 reads as true.
#pragma once

#include "foundation/archive/archive.h"
#include "spd2/records/vehicle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vexlo::Spd2 {

class CConfiguration : public ISerializable {
public:
    // The version argument is not used.
    void serialize_to(IArchive& archive, int32_t version) const override;
    // The vehicle list becomes the stored count long (kept from the front, read in place).
    void serialize_from(IArchive& archive) override;

    // Replaces name, ids and node definitions of the vehicle with the same vehicle id, or
    // appends a copy.
    void AddOrReplaceVehicle(const CSPDVehicle& vehicle);
    // A copy of the first vehicle with the id, or a default vehicle.
    CSPDVehicle GetVehicle(int32_t vehicle_id) const;
    // A copy of the first vehicle holding a valid node definition (both ids above 0) with the
    // node id, or a default vehicle.
    CSPDVehicle GetVehicleOfNode(int32_t node_id) const;
    const std::vector<CSPDVehicle>& GetVehicles() const { return vehicles; }
    // The node definitions of every vehicle, vehicle after vehicle.
    std::vector<CNodeDefinition> GetAllNodeDefinitions() const;
    // The first vehicle's name, "Undefined" without vehicles.
    std::string GetFirstVehicleName() const;
    // Renames the first vehicle; without vehicles adds the default vehicle under the name.
    void SetFirstVehicleName(const std::string& name);
    // Appends vehicle 1 with reference node 1, the name and no node definitions.
    void AddDefaultVehicle(const std::string& name);
    bool HasVehicle(int32_t vehicle_id) const;
    // Empty names, flag false, no vehicles.
    void Clear() { *this = CConfiguration(); }

    bool operator==(const CConfiguration& other) const;
    bool operator!=(const CConfiguration& other) const { return !(*this == other); }

    std::vector<CSPDVehicle> vehicles;
    std::string project_name;
    std::string user_name;
    bool flag = false; // carried, never set by this system
};

} // namespace Vexlo::Spd2
