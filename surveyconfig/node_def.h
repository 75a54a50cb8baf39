// A node of a vehicle (a named point in the vehicle frame, with its offsets and their standard
// deviations) and the ordered list of the nodes that a vehicle holds.
//
// Stored form of a NodeDef (version 1):
//   int32 version 1, int32 id, string name, int32 vehicle id, int32 node type,
//   float64 offsets X, Y, Z, float64 standard deviations X, Y, Z
// Stored form of a NodeDefContainer (version 1):
//   int32 version 1, uint32 count, then each node's stored form in list order
#pragma once

#include "spd2/records/vehicle.h"
#include "surveyconfig/setup_base.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace Vexlo::SurveyConfig {

// Node type code of the database setup for a variable node, the type every node here gets.
constexpr int32_t kVariableNodeType = 4;
constexpr double kDefaultNodeStdDev = 0.005;

class NodeDef : public ISetupBase {
public:
    NodeDef() = default;
    // Type 4, standard deviations 0.005.
    NodeDef(int32_t id, const std::string& name, int32_t vehicle_id, double x, double y, double z);
    // The node of a processed-sounding file's vehicle description: ids, name, offsets and
    // standard deviations; type 4.
    explicit NodeDef(const Spd2::CNodeDefinition& definition);
    NodeDef(const NodeDef&) = default;
    NodeDef& operator=(const NodeDef&) = default;
    ~NodeDef() override = default;

    // Ids, vehicle id, type and name (byte for byte) equal; offsets and standard deviations
    // each within 1e-4.
    bool operator==(const NodeDef& other) const;
    bool operator!=(const NodeDef& other) const { return !(*this == other); }

    void ScaleStandardDeviations(double factor);
    // The node as a processed-sounding file describes it; the type is not carried over.
    Spd2::CNodeDefinition ToSpdNodeDefinition() const;

    // The version argument is not used: version 1 is written.
    void serialize_to(IArchive& archive, int32_t version) const override;
    void serialize_from(IArchive& archive) override;

    int32_t m_nId = 0;        // node id of the database setup
    std::string m_sName;
    int32_t m_nVehicleId = 0; // vehicle (object) that carries the node
    int32_t m_Type = kVariableNodeType;
    double m_crd[3] = {0.0, 0.0, 0.0};                                         // offsets X, Y, Z
    double m_sd[3] = {kDefaultNodeStdDev, kDefaultNodeStdDev, kDefaultNodeStdDev}; // their standard deviations
};

// "NodeDef(m_nId=1, m_sName=a, m_nVehicleId=2, m_Type=4, m_crd=0,0,0, m_sd=0.005,0.005,0.005 )"
std::ostream& operator<<(std::ostream& out, const NodeDef& node);

// Nodes in insertion order; neither ids nor names are kept unique.
class NodeDefContainer : public ISetupBase {
public:
    NodeDefContainer() = default;
    NodeDefContainer(const NodeDefContainer&) = default;
    NodeDefContainer& operator=(const NodeDefContainer&) = default;
    NodeDefContainer(NodeDefContainer&&) noexcept = default;
    NodeDefContainer& operator=(NodeDefContainer&&) noexcept = default;
    ~NodeDefContainer() override = default;

    // Same count and each node equal (NodeDef::operator==) to the one at the same place.
    bool operator==(const NodeDefContainer& other) const { return m_Nodes == other.m_Nodes; }
    bool operator!=(const NodeDefContainer& other) const { return !(*this == other); }

    void Add(const NodeDef& node) { m_Nodes.push_back(node); }
    void Clear() { m_Nodes.clear(); }
    size_t GetCount() const { return m_Nodes.size(); }
    const NodeDef& operator[](size_t index) const { return m_Nodes.at(index); }
    std::vector<NodeDef>::const_iterator begin() const { return m_Nodes.begin(); }
    std::vector<NodeDef>::const_iterator end() const { return m_Nodes.end(); }

    // The first match, or null.
    NodeDef* FindByName(const std::string& name);
    const NodeDef* FindByName(const std::string& name) const;
    NodeDef* FindById(int32_t id);
    const NodeDef* FindById(int32_t id) const;
    // Offsets exactly 0, 0, 0.
    const NodeDef* FindAtOrigin() const;
    // Offsets exactly x, y, z.
    const NodeDef* FindAtOffsets(double x, double y, double z) const;
    // The largest id; 0 for an empty list.
    int32_t GetMaxId() const;

    void serialize_to(IArchive& archive, int32_t version) const override;
    // An unknown version fails with "Node Def Container - Version unknown".
    void serialize_from(IArchive& archive) override;

private:
    std::vector<NodeDef> m_Nodes;
};

} // namespace Vexlo::SurveyConfig
