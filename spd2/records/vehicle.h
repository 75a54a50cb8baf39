// The vehicles of a survey and the nodes (reference points) on them, as a file's metadata
// describes them, so that a transducer can be tied to the node it is mounted at.
//
// CNodeDefinition, version 1 (always written):
//   uint8 1; int32 vehicle id; int32 node id; text name (MFC length prefix); 3 doubles offsets
//   x, y, z; 3 doubles standard deviations of x, y, z
// CSPDVehicle, version 1 (always written):
//   uint8 1; text name; int32 vehicle id; int32 reference node id; int32 count; count node
//   definitions in list order
// Reading accepts version 1 only: another fails the archive with code 7 and "CNodeDefinition"
// or "SPD VEHICLE"; so does a negative count or one the packet cannot hold.
#pragma once

#include "foundation/archive/archive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vexlo::Spd2 {

class CNodeDefinition : public ISerializable {
public:
    // The version argument is not used.
    void serialize_to(IArchive& archive, int32_t version) const override;
    void serialize_from(IArchive& archive) override;

    void SetVehicleId(int32_t id) { vehicle_id = id; }
    void SetNodeId(int32_t id) { node_id = id; }
    void SetName(const std::string& text) { name = text; }
    void SetOffsets(double x, double y, double z);
    void SetStandardDeviations(double x, double y, double z);

    // Both ids above 0.
    bool IsValid() const { return vehicle_id > 0 && node_id > 0; }
    void Clear() { *this = CNodeDefinition(); }

    // Ids, name, and the six doubles compared bit for bit.
    bool operator==(const CNodeDefinition& other) const;
    bool operator!=(const CNodeDefinition& other) const { return !(*this == other); }

    int32_t vehicle_id = 0;
    int32_t node_id = 0;
    std::string name;
    double offsets[3] = {0.0, 0.0, 0.0};             // position on the vehicle (x, y, z)
    double standard_deviations[3] = {0.0, 0.0, 0.0}; // of the offsets
};

class CSPDVehicle : public ISerializable {
public:
    // The version argument is not used.
    void serialize_to(IArchive& archive, int32_t version) const override;
    // The list becomes the stored count long (entries kept from the front, read in place).
    void serialize_from(IArchive& archive) override;

    void SetName(const std::string& text) { name = text; }
    void SetVehicleId(int32_t id) { vehicle_id = id; }
    void SetRefNodeId(int32_t id) { ref_node_id = id; }
    void AddNodeDefinition(const CNodeDefinition& definition) { node_definitions.push_back(definition); }
    // A copy of the first definition with the node id; a default one when there is none.
    CNodeDefinition FindNodeDefinition(int32_t node_id) const;

    // Vehicle id and reference node id above 0.
    bool IsValid() const { return vehicle_id > 0 && ref_node_id > 0; }
    void Clear() { *this = CSPDVehicle(); }

    bool operator==(const CSPDVehicle& other) const;
    bool operator!=(const CSPDVehicle& other) const { return !(*this == other); }

    std::string name;
    int32_t vehicle_id = 0;
    int32_t ref_node_id = 0;
    std::vector<CNodeDefinition> node_definitions; // in the order added
};

} // namespace Vexlo::Spd2
